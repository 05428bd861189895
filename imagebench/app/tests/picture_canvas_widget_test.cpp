// The image view of the main window offscreen: scroll bars that agree with the frame panel, the canvas's mouse
// and keys reaching the logic, and repaints of only what changed.
#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

#include <cstring>

#include "imagebench/shell/tests/tool_fakes.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

// A FITS frame of 32-bit floats with value (column + row) % 97.
void write_frame(const std::filesystem::path& path, int n1, int n2) {
  std::string header;
  auto card = [&](std::string c) {
    c.resize(80, ' ');
    header += c;
  };
  card("SIMPLE  =                    T");
  card("BITPIX  =                  -32");
  card("NAXIS   =                    2");
  std::string a = std::to_string(n1), b = std::to_string(n2);
  card("NAXIS1  = " + std::string(20 - a.size(), ' ') + a);
  card("NAXIS2  = " + std::string(20 - b.size(), ' ') + b);
  card("END");
  header.resize(2880, ' ');
  std::string data;
  data.reserve(static_cast<std::size_t>(n1) * n2 * 4);
  for (int r = 1; r <= n2; ++r)
    for (int c = 1; c <= n1; ++c) {
      const float v = static_cast<float>((c + r) % 97);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
    }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  write_file(path, header + data);
}

struct Started {
  // The application exists before the program's windows (a test run alone has none yet).
  struct AppFirst {
    AppFirst() { telk::testing::ensure_qt_application("wb_app_widget_tests"); }
  } app_first;
  ScratchDir dir;
  WorkbenchApp wb;
  explicit Started(int n1, int n2, const char* ini = "[Misc]\r\nPalette(1-BW;2-IBW;3-LOG)=1\r\n") {
    write_file(dir / "telk.ini", std::string("[Windowing]\r\nTop=1500\r\nLeft=1500\r\nHeight=7500\r\nWidth=9000\r\n") +
                                     ini);
    write_frame(dir / "f.fits", n1, n2);
    StartupEnvironment env;
    env.current_folder = dir.path();
    env.program_folder = telk::testing::build_dir() / "bin";
    env.beside_program_folder = dir.path();
    env.words = {"f.fits"};
    EXPECT_EQ(wb.start(env), StartupOutcome::run);
    QApplication::processEvents();
  }
  MainWindowWidget& w() { return wb.window(); }
  std::string panel(int i) { return w().panel(i)->text().toStdString(); }
};

TEST(PictureCanvasSmoke, ScrollBarsAgreeWithTheFrameOfAWideImage) {
  Started s(2000, 300);
  QScrollBar* h = s.w().horizontal_bar();
  ASSERT_TRUE(h->isVisible());
  const int viewport = s.w().picture_canvas()->width();
  EXPECT_EQ(h->value(), 0);
  EXPECT_EQ(h->maximum(), 2000 - viewport);
  EXPECT_EQ(s.panel(2).substr(0, s.panel(2).find(',')), "0:" + std::to_string(viewport));
  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(h->value(), 1);
  EXPECT_EQ(s.panel(2).substr(0, s.panel(2).find(',')), "1:" + std::to_string(viewport + 1));
  // Page by page to the end: never beyond column 2000.
  for (int i = 0; i < 100 && h->value() < h->maximum(); ++i) {
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const std::string p = s.panel(2);
    const int b = std::stoi(p.substr(p.find(':') + 1));
    EXPECT_LE(b, 2000);
    EXPECT_EQ(std::stoi(p.substr(0, p.find(':'))), h->value());
  }
  EXPECT_EQ(h->value(), h->maximum());
  EXPECT_EQ(s.panel(2).substr(0, s.panel(2).find(',')), std::to_string(h->maximum()) + ":2000");
  s.w().close();
}

TEST(PictureCanvasSmoke, RightClickAndReleasedKeysAddMarks) {
  Started s(300, 200);
  auto tool = std::make_shared<testing::FakeMaskTool>();
  s.wb.logic().tools().mask_tool = tool;
  s.w().refresh();
  s.w().action("menuExtractProfile")->trigger();
  ASSERT_EQ(s.wb.logic().mode(), "PROFILE");
  PictureCanvas* c = s.w().picture_canvas();
  const QPointF at(40, 30);
  QMouseEvent move(QEvent::MouseMove, at, c->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(c, &move);
  // 300 columns are padded to 304 view pixels: x = 40 maps to 41 - 4 x 40 / 300, rounded 40.
  EXPECT_EQ(s.panel(0), "X=40 (-260) Y=31 (-169)");
  const int before = c->repainted_pixels();
  QMouseEvent press(QEvent::MouseButtonPress, at, c->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(c, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, c->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(c, &release);
  EXPECT_EQ(s.wb.logic().data().marks.mark_count, 1);
  EXPECT_EQ(tool->labels.back(), "Marks: 1");
  // The cross was repainted, not the whole picture.
  EXPECT_GT(c->repainted_pixels(), before);
  EXPECT_LE(c->repainted_pixels() - before, 11 * 11);
  // M on release adds a mark; its auto-repeated releases and its press do nothing.
  QKeyEvent press_m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
  QApplication::sendEvent(c, &press_m);
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, "m", true);
  QApplication::sendEvent(c, &repeat);
  EXPECT_EQ(s.wb.logic().data().marks.mark_count, 1);
  QKeyEvent release_m(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, "m");
  QApplication::sendEvent(c, &release_m);
  EXPECT_EQ(s.wb.logic().data().marks.mark_count, 2);
  EXPECT_EQ(tool->labels.back(), "Marks: 2");
  // A release whose press went elsewhere (a message box answered with its key, an input box closed by Enter or
  // Escape: the window system sends the release to the picture once the box is gone) is no key of the picture.
  QKeyEvent stray_m(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, "m");
  QApplication::sendEvent(c, &stray_m);
  EXPECT_EQ(s.wb.logic().data().marks.mark_count, 2);
  // The arrow moves the cursor (a virtual one offscreen): the panel follows.
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(c, &right);
  EXPECT_EQ(s.panel(0), "X=41 (-259) Y=31 (-169)");
  s.w().action("menuEnd")->trigger();
  EXPECT_FALSE(tool->open);
  const QImage shot = s.w().grab().toImage();
  shot.save(QString::fromStdString((telk::testing::build_dir() / "picture_canvas_smoke.png").string()));
  s.w().close();
}

}  // namespace
}  // namespace telk::imagebench
#endif
