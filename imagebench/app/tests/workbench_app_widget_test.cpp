#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <functional>
#include <set>

#include "imagebench/orders/widgets/tilt_fit_widget.hpp"
#ifdef TELK_HAVE_APERTURES
#include <QTableWidget>

#include "imagebench/apertures/tests/workshop_fixture.hpp"
#include "imagebench/apertures/widgets/prepare_data_widget.hpp"
#include "imagebench/apertures/widgets/workshop_window_widget.hpp"
#endif
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// One application for all widget tests of this program (whichever test runs first makes it).
StartupEnvironment scratch_environment(const ScratchDir& dir) {
  StartupEnvironment env;
  env.current_folder = dir.path();
  env.program_folder = telk::testing::build_dir() / "bin";
  env.beside_program_folder = dir.path();
  return env;
}

TEST(WorkbenchAppSmoke, StartsWithMenusPanelsAndCaption) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  ScratchDir dir;
  write_file(dir / "telk.ini", "[Windowing]\r\nTop=1500\r\nLeft=3000\r\nHeight=9000\r\nWidth=12000\r\n");
  WorkbenchApp wb;
  ASSERT_EQ(wb.start(scratch_environment(dir)), StartupOutcome::run);
  MainWindowWidget& w = wb.window();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle().toStdString(), "TELK95 0.1.0");
  EXPECT_EQ(w.geometry().width(), 800);
  EXPECT_EQ(w.geometry().height(), 600);
  const char* panels[] = {"Current XY position", "Data Value", "Current Frame (X1:X2,Y1:Y2)", "Time", "MinMaxStep"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w.panel(i)->text().toStdString(), panels[i]);

  // The eight menus and their items with the captions of the tree; Exit closes and writes the settings.
  QStringList tops;
  for (QAction* a : w.menuBar()->actions())
    if (a->isVisible()) tops << a->text();
  EXPECT_EQ(tops.join("|").toStdString(), "&File|&Replot|&Mask|&Extraction|&Tools|&View|&Window|&About");
  ASSERT_NE(w.action("menuEditStat"), nullptr);
  EXPECT_EQ(w.action("menuEditStat")->text().toStdString(), "Statistical data");
  EXPECT_EQ(w.action("menuEditStat")->shortcut().toString().toStdString(), "Ctrl+S");
  EXPECT_TRUE(w.action("menuEditStat")->isEnabled());  // its tool is attached; without an image it does nothing
  EXPECT_TRUE(w.action("menuFileOpen")->isEnabled());
  EXPECT_FALSE(w.action("menuMask")->isEnabled());
  EXPECT_FALSE(w.action("menuEnd")->isVisible());
  EXPECT_TRUE(w.action("menuPaletteLog")->isChecked());

  w.action("menuFileExit")->trigger();
  EXPECT_FALSE(w.isVisible());
  const std::string ini = read_file(dir / "telk.ini");
  EXPECT_NE(ini.find("SwapByte=True\r\n"), std::string::npos);
  EXPECT_NE(ini.find("Width=12000\r\n"), std::string::npos) << ini;
}

// The tilt map's key Z compares the sums along a vertical and a tilted slit in the measure picture: the program
// fills that slot with the graph routine, which draws the first sum in the palette's blue (0,0,128) and the second in its red (128,0,0).
TEST(WorkbenchAppSmoke, TiltMapKeyZPlotsBothSlitSums) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  ScratchDir dir;
  WorkbenchApp wb;
  ASSERT_EQ(wb.start(scratch_environment(dir)), StartupOutcome::run);
  auto& tilt = wb.logic().tools().tilt;
  ASSERT_TRUE(tilt.plot_two_vectors);
  EXPECT_TRUE(tilt.sum_vertical_slit && tilt.sum_tilted_slit);
  const std::vector<float> vertical = {1, 3, 9, 3, 1, 1, 2, 1}, tilted = {1, 2, 6, 6, 2, 1, 1, 1};
  platform::Canvas picture(200, 120);
  tilt.plot_two_vectors(11, 18, vertical, tilted, picture);
  int blue = 0, red = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const platform::Rgb c = picture.pixel(x, y);
      blue += c.r == 0 && c.g == 0 && c.b == 128;
      red += c.r == 128 && c.g == 0 && c.b == 0;
    }
  EXPECT_GT(blue, 100);  // each polyline crosses the 200-pixel-wide frame
  EXPECT_GT(red, 100);
  wb.window().close();
}

#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
// A frame given on the command line is read, rendered and shown under its caption.
TEST(WorkbenchAppSmoke, StartsWithAFrameAndShowsIt) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  ScratchDir dir;
  // 64 x 48 big-endian 32-bit floats, a ramp from 1 to about 30000 so that every Log2 colour appears.
  std::string header;
  for (const char* c : {"SIMPLE  =                    T", "BITPIX  =                  -32",
                        "NAXIS   =                    2", "NAXIS1  =                   64",
                        "NAXIS2  =                   48", "OBJECT  = 'Vega'", "END"}) {
    std::string card = c;
    card.resize(80, ' ');
    header += card;
  }
  header.resize(2880, ' ');
  std::string data;
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 64; ++c) {
      const float v = 1.0F + static_cast<float>(r * 64 + c) * 9.8F;
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
    }
  data.resize(2880 * 5, '\0');
  const std::string path = (dir / "frame.fits").string();
  write_file(path, header + data);

  WorkbenchApp wb;
  StartupEnvironment env = scratch_environment(dir);
  env.words = {"frame.fits"};
  ASSERT_EQ(wb.start(env), StartupOutcome::run);
  MainWindowWidget& w = wb.window();
  EXPECT_EQ(w.windowTitle().toStdString(), path + " [Vega]");
  EXPECT_TRUE(w.action("menuMask")->isEnabled());
  EXPECT_TRUE(w.action("menuPaletteLog")->isChecked());
  EXPECT_TRUE(w.action("menuReplot")->isEnabled());
  EXPECT_EQ(w.panel(2)->text().toStdString(), "1:64,1:48");  // the whole frame is visible
  EXPECT_EQ(w.panel(4)->text().toStdString(), "-1");         // the Log2 zero level
  const QImage shown = w.picture_canvas()->grab().toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_GE(shown.width(), 64);
  EXPECT_GE(shown.height(), 48);
  std::set<QRgb> colours;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) colours.insert(shown.pixel(x, y));
  EXPECT_GE(colours.size(), 8u);  // not blank: the ramp shows many of the 16 colours
  w.close();
}
#endif

#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
// A FITS file of no pixels named on the command line: one message box names the file and says why, and no image
// is shown (the window keeps its caption and its image menus stay off).
TEST(WorkbenchAppSmoke, StartsWithAFileOfNoPixelsAndSaysSo) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  ScratchDir dir;
  const auto made = telk::testing::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::vector<std::string> boxes;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&boxes] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    boxes.push_back(box->text().toStdString());
    box->done(QMessageBox::Ok);
  });
  poll.start();
  WorkbenchApp wb;
  StartupEnvironment env = scratch_environment(dir);
  env.words = {"zero_axis.fits"};
  ASSERT_EQ(wb.start(env), StartupOutcome::run);
  poll.stop();
  EXPECT_EQ(boxes, std::vector<std::string>{(dir / "zero_axis.fits").string() + ": NAXIS1 = 0: no pixels"});
  MainWindowWidget& w = wb.window();
  EXPECT_EQ(w.windowTitle().toStdString(), "TELK95 0.1.0");
  EXPECT_FALSE(w.action("menuMask")->isEnabled());
  EXPECT_FALSE(wb.session().loaded());
  w.close();
}
#endif

TEST(WorkbenchAppSmoke, SolveTiltSurfaceShowsTheFitWindowMaximised) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  ScratchDir dir;
  WorkbenchApp wb;
  ASSERT_EQ(wb.start(scratch_environment(dir)), StartupOutcome::run);
  const std::string image = (dir / "n1.fits").string();
  wb.session().image().path = image;
  wb.session().image().companions = companion_paths(image);
  write_file(dir / "n1.tilt-map", " 2 100\r\n 1 10 .01\r\n 1 90 .02\r\n 2 10 .015\r\n 2 90 .026\r\n 2 50 .02\r\n");
  wb.logic().image_read();
  ASSERT_TRUE(wb.logic().enabled("menuMaskSolveTiltSurface"));
  bool seen = false;
  // Polled: the main window lets events run before the fit window opens, so a single shot could fire too early.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* w = qobject_cast<orders::TiltFitWidget*>(QApplication::activeModalWidget());
    if (w == nullptr) return;
    poll.stop();
    seen = true;
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w->windowTitle().toStdString(), "Global  Fit");
    w->exit_button()->click();
  });
  poll.start();
  wb.logic().run("menuMaskSolveTiltSurface");
  EXPECT_TRUE(seen);
}


#ifdef TELK_HAVE_APERTURES
// A workbench started in a scratch folder whose file picker chooses `count` frames made for the apertures workshop.
struct WorkshopBench {
  explicit WorkshopBench(int count)
      : frames((telk::testing::ensure_qt_application("wb_app_widget_tests"),
                apertures::testing::make_workshop_frames(dir.path(), count, 0.0, 128, 120, 4))) {
    started = wb.start(scratch_environment(dir)) == StartupOutcome::run;
    if (started) wb.logic().tools().pick_files = [this](ChosenFiles& chosen) { chosen.files = frames.chosen.files; };
  }
  ScratchDir dir;
  apertures::testing::WorkshopFrames frames;
  WorkbenchApp wb;
  bool started = false;
};

// "Apertures Workshop": the picker's files prepared by "Prepare Data", the workshop shown while the main window
// hides, and the main window back when the workshop closes.
TEST(WorkbenchAppSmoke, AperturesWorkshopHidesTheMainWindowUntilItCloses) {
  WorkshopBench bench(3);
  ASSERT_TRUE(bench.started);
  MainWindowWidget& w = bench.wb.window();
  ASSERT_TRUE(w.action("menuMaskAperturesWorkShop")->isEnabled());
  // "Prepare Data" is modal: OK is clicked once it shows.
  QTimer ok;
  QObject::connect(&ok, &QTimer::timeout, [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<apertures::PrepareDataDialog*>(top); d && d->isVisible() && d->ok_button()->isEnabled())
        d->ok_button()->click();
  });
  ok.start(20);
  w.action("menuMaskAperturesWorkShop")->trigger();
  ok.stop();
  apertures::WorkshopWindowWidget* workshop = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* ws = qobject_cast<apertures::WorkshopWindowWidget*>(top); ws && ws->isVisible()) workshop = ws;
  ASSERT_NE(workshop, nullptr);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(workshop->grid()->rowCount(), 3);
  EXPECT_EQ(workshop->windowTitle().toStdString(), bench.frames.chosen.entry(1).path);
  workshop->action("menuClose")->trigger();
  EXPECT_FALSE(workshop->isVisible());
  EXPECT_TRUE(w.isVisible());
  EXPECT_NE(read_file(bench.dir / "telk.ini").find("[ApertureZoom]"), std::string::npos);
}

// Esc in "Prepare Data", reached through the menu: the workshop does not open and nothing is said (a cancel is
// not an error); the main window stays. A cross cut outside the images is refused with its range.
TEST(WorkbenchAppSmoke, EscInPrepareDataCancelsWithoutAMessage) {
  WorkshopBench bench(2);
  ASSERT_TRUE(bench.started);
  MainWindowWidget& w = bench.wb.window();
  // The item as the user reaches it: in the menu bar's "&Tools" menu (or one of its submenus), which is open to
  // the user without an image.
  QAction* item = nullptr;
  std::function<void(QMenu*)> look = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->objectName() == "menuMaskAperturesWorkShop" && a->isVisible()) item = a;
      if (a->menu() != nullptr) look(a->menu());
    }
  };
  for (QAction* top : w.menuBar()->actions())
    if (top->text() == "&Tools" && top->menu() != nullptr && top->isEnabled() && top->isVisible())
      look(top->menu());
  ASSERT_NE(item, nullptr) << "Apertures Workshop is not in the Tools menu";
  ASSERT_TRUE(item->isEnabled());
  std::vector<std::string> messages;
  int dialogs_seen = 0;
  bool typed = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        messages.push_back(box->text().toStdString());
        if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS"))
          box->grab().save(QString(keep) + "/prepare_data_refusal_box.png");
        box->accept();
      } else if (auto* d = qobject_cast<apertures::PrepareDataDialog*>(top); d && d->isVisible()) {
        if (!typed) {
          ++dialogs_seen;
          typed = true;
          d->cross_cut_box()->setText("99999999");
          // Queued: the refusal's box runs its own loop, in which this timer must fire again to close it.
          QMetaObject::invokeMethod(d->ok_button(), "click", Qt::QueuedConnection);  // refused; the dialog stays
        } else if (messages.size() == 1) {
          if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS"))
            d->grab().save(QString(keep) + "/prepare_data_after_refusal.png");
          QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(d, &esc);
        }
      }
    }
  });
  answer.start(20);
  item->trigger();
  answer.stop();
  EXPECT_EQ(dialogs_seen, 1);
  EXPECT_EQ(messages, std::vector<std::string>{"Crosscut position must be in range 1-127"});
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* ws = qobject_cast<apertures::WorkshopWindowWidget*>(top)) {
      EXPECT_FALSE(ws->isVisible());
    }
  }
  EXPECT_TRUE(w.isVisible());
}
#endif

}  // namespace
}  // namespace telk::imagebench
