// Offscreen smoke tests of the windows of the display steps, the magnifier, the box statistics and the surface
// plot: the statistics window's help toggle, a surface plot closed while it draws, the magnifier from the menu
// and "Set Step" answered through its dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include <array>
#include <cstring>

#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "imagebench/shell/widgets/stat_data_widget.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "platform/gui/widgets/screen_fit.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

#ifdef TELK_HAVE_WB_IMAGE
#include "imagebench/image/statistics_help.hpp"
#include "imagebench/shell/wb_image_display.hpp"
#include "imagebench/shell/widgets/magnifier_widget.hpp"
#include "imagebench/shell/widgets/set_image_step_widget.hpp"
#include "imagebench/shell/widgets/surface_plot_widget.hpp"
#endif

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

// Lets the event loop run until `done` holds or `ms` milliseconds passed.
template <class F>
bool spin_until(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(StatDataWidget, HelpTogglesBetweenTextAndPicture) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  StatDataWidget w(" X= from     2 to     4 deltaX=3\r\n Y= from     2 to     3 deltaY=2", nullptr);
  w.show();
  EXPECT_EQ(w.windowTitle().toStdString(), "Statistical data");
  EXPECT_EQ(w.size(), QSize(492, 251));
  EXPECT_EQ(w.text()->toPlainText().toStdString(),
            " X= from     2 to     4 deltaX=3\n Y= from     2 to     3 deltaY=2");
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(w.text()->isVisible());
  EXPECT_FALSE(w.help_picture()->isVisible());
  EXPECT_EQ(w.help_button()->text().toStdString(), "show help");
  w.help_button()->click();
  EXPECT_FALSE(w.text()->isVisible());
  EXPECT_TRUE(w.help_picture()->isVisible());
  EXPECT_EQ(w.help_button()->text().toStdString(), "hide help");
  const QImage help = w.help_picture()->pixmap().toImage();
  EXPECT_EQ(help.size(), QSize(480, 212));
  EXPECT_EQ(QColor(help.pixel(2, 2)), QColor(255, 255, 255));  // white ground
#ifdef TELK_HAVE_WB_IMAGE
  EXPECT_EQ(QColor(help.pixel(kSkewnessPanel.x + 2, kSkewnessPanel.y + kSkewnessPanel.height - 4)),
            QColor(192, 192, 192));  // a grey panel
#endif
  if (const char* out = std::getenv("TELK_SCREENSHOTS")) w.grab().save(QString(out) + "/frmStatData-help.png");
  w.help_button()->click();
  EXPECT_TRUE(w.text()->isVisible());
  EXPECT_EQ(w.help_button()->text().toStdString(), "show help");
  w.ok_button()->click();
  EXPECT_FALSE(w.isVisible());
}

#ifdef TELK_HAVE_WB_IMAGE

LoadedImage noisy_image(int n1, int n2) {
  LoadedImage image;
  image.path = "/data/frame.fits";
  image.naxis1 = static_cast<std::int16_t>(n1);
  image.naxis2 = static_cast<std::int16_t>(n2);
  image.pixels = Matrix<float>(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
  for (int y = 1; y <= n2; ++y)
    for (int x = 1; x <= n1; ++x)
      image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = static_cast<float>((x * 13 + y * 7) % 23);
  return image;
}

bool all_black(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) != 0) return false;
  return true;
}

TEST(SurfacePlotWidget, ClosedWhileDrawingStopsTheDrawing) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  const LoadedImage image = noisy_image(400, 400);
  auto plot = std::make_unique<SurfacePlot>(image, ImageBox{1, 400, 1, 400});
  auto w = std::make_unique<SurfacePlotWidget>(*plot, nullptr);
  w->show();
  EXPECT_EQ(w->windowTitle().toStdString(), "Surface Plot");
  EXPECT_EQ(w->label2()->text().toStdString(), "Select plot type (XY or YX)");
  EXPECT_FALSE(w->option_xy()->isChecked());
  EXPECT_FALSE(w->option_yx()->isChecked());
  w->option_xy()->click();
  EXPECT_TRUE(plot->drawing_in_progress());
  EXPECT_EQ(w->button()->text().toStdString(), "Cancel...");
  EXPECT_FALSE(w->options_frame()->isVisible());
  EXPECT_EQ(w->label2()->text().toStdString(), "Please, Wait");
  // A few turns of the event loop: slices are drawn, the window stays responsive.
  ASSERT_TRUE(spin_until([&] { return plot->cells_drawn() > 0; }, 30000));
  ASSERT_LT(plot->cells_drawn(), plot->cell_count()) << "the box is too small to catch the drawing";
  EXPECT_TRUE(all_black(w->display()->pixmap().toImage())) << "a half-drawn plot never shows";
  w->button()->click();  // "Cancel..." closes the window
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(plot->drawing_in_progress());
  const long long drawn = plot->cells_drawn();
  QApplication::processEvents();
  EXPECT_EQ(plot->cells_drawn(), drawn) << "no slice after the window closed";
  w.reset();
  plot.reset();
  QApplication::processEvents();
}

TEST(SurfacePlotWidget, FinishedPlotReachesTheDisplay) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  const LoadedImage image = noisy_image(40, 40);
  SurfacePlot plot(image, ImageBox{5, 30, 8, 25});
  SurfacePlotWidget w(plot, nullptr);
  w.show();
  w.option_yx()->click();
  ASSERT_TRUE(spin_until([&] { return !plot.drawing_in_progress(); }, 30000));
  QApplication::processEvents();
  EXPECT_FALSE(all_black(w.display()->pixmap().toImage()));
  EXPECT_TRUE(w.options_frame()->isVisible());
  EXPECT_FALSE(w.label2()->isVisible());
  EXPECT_EQ(w.button()->text().toStdString(), "OK");
  EXPECT_EQ(w.label1()->text().toStdString(), "X = 5 to 30 (26)\nY = 8 to 25 (18)\nMax= 22 in (8:8)");
  if (const char* out = std::getenv("TELK_SCREENSHOTS")) w.grab().save(QString(out) + "/frm3Dplot.png");
  w.close();
}

// A frame on the command line, then the magnifier and "Set Step" from the menu.
void write_vega_frame(const std::filesystem::path& path, int n1, int n2) {
  std::string header;
  for (std::string c : {std::string("SIMPLE  =                    T"), std::string("BITPIX  =                  -32"),
                        std::string("NAXIS   =                    2"),
                        "NAXIS1  = " + std::string(20 - std::to_string(n1).size(), ' ') + std::to_string(n1),
                        "NAXIS2  = " + std::string(20 - std::to_string(n2).size(), ' ') + std::to_string(n2),
                        std::string("OBJECT  = 'Vega'"), std::string("END")}) {
    c.resize(80, ' ');
    header += c;
  }
  header.resize(2880, ' ');
  std::string data;
  for (int r = 0; r < n2; ++r)
    for (int c = 0; c < n1; ++c) {
      const float v = static_cast<float>((c * 37 + r * 11) % 256);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
    }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  write_file(path, header + data);
}

// A start of the workbench in `folder` with its settings there, as "telk95 <words>".
StartupEnvironment start_in(const std::filesystem::path& folder, std::vector<std::string> words) {
  StartupEnvironment env;
  env.current_folder = folder;
  env.program_folder = telk::testing::build_dir() / "bin";
  env.beside_program_folder = folder;
  env.words = std::move(words);
  return env;
}

// On a small screen the main window's default place (1440x900 at 160,100) and the magnifier beside it are fitted
// into the available geometry; a stored place that fits is kept.
TEST(ViewToolsSmoke, WindowsFitSmallScreens) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  for (const QRect& screen : {QRect(0, 32, 1366, 736), QRect(0, 32, 1024, 568)}) {
    SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
    QObject* watcher = platform::keep_windows_on_screen(*qApp, [screen](const QWidget&) { return screen; });
    ScratchDir dir;
    write_vega_frame(dir / "frame.fits", 120, 80);
    {
      WorkbenchApp wb;
      ASSERT_EQ(wb.start(start_in(dir.path(), {"frame.fits"})), StartupOutcome::run);
      MainWindowWidget& w = wb.window();
      ASSERT_TRUE(w.isVisible());
      EXPECT_TRUE(screen.contains(w.frameGeometry()))
          << w.frameGeometry().x() << "," << w.frameGeometry().y() << " " << w.frameGeometry().width() << "x"
          << w.frameGeometry().height();
      w.action("menuFabit")->trigger();
      auto* tool = dynamic_cast<MagnifierTool*>(wb.logic().tools().magnifier.get());
      ASSERT_NE(tool, nullptr);
      ASSERT_TRUE(tool->is_open());
      EXPECT_TRUE(screen.contains(tool->window()->frameGeometry()))
          << tool->window()->frameGeometry().x() << "," << tool->window()->frameGeometry().y();
      w.action("menuFabit")->trigger();
    }
    // A stored place that fits the screen (in twips, 15 a pixel) is kept as it is.
    write_file(dir / "telk.ini", "[Windowing]\r\nLeft=1500\r\nTop=1200\r\nWidth=9000\r\nHeight=6000\r\n");
    {
      WorkbenchApp wb;
      ASSERT_EQ(wb.start(start_in(dir.path(), {})), StartupOutcome::run);
      EXPECT_EQ(wb.window().geometry(), QRect(100, 80, 600, 400));
    }
    delete watcher;
  }
}

TEST(ViewToolsSmoke, MagnifierAndSetStepFromTheMenu) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  ScratchDir dir;
  write_vega_frame(dir / "frame.fits", 120, 80);
  write_file(dir / "telk.ini", "[Misc]\r\nPalette(1-BW;2-IBW;3-LOG)=1\r\n");
  WorkbenchApp wb;
  ASSERT_EQ(wb.start(start_in(dir.path(), {"frame.fits"})), StartupOutcome::run);
  MainWindowWidget& w = wb.window();
  auto* display = dynamic_cast<WbImageDisplay*>(&wb.display());
  ASSERT_NE(display, nullptr);
  QWidget* canvas = w.picture_canvas();
  const auto send = [canvas](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(canvas->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  };

  // The magnifier: opened and closed by the menu item, whose check mark follows.
  ASSERT_TRUE(w.action("menuFabit")->isEnabled());
  w.action("menuFabit")->trigger();
  auto* tool = dynamic_cast<MagnifierTool*>(wb.logic().tools().magnifier.get());
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(tool->is_open());
  EXPECT_TRUE(w.action("menuFabit")->isChecked());
  MagnifierWidget* mag = tool->window();
  EXPECT_TRUE(mag->isVisible());
  EXPECT_TRUE(mag->windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(mag->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(mag->parentWidget(), &w);
  // A mouse move over view pixel (59, 39) without a button refreshes it around image pixel (60, 40).
  send(QEvent::MouseMove, QPoint(59, 39), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(mag->windowTitle().toStdString(), MagnifierCaption(mag->width(), mag->height()));
  // The cursor pixel shows under the gap of the cross-hair.
  const std::uint8_t v = display->view().state().bitmap.at_top_down(59, 39);
  const int cx = mag->width() / 2 - 3;
  EXPECT_EQ(mag->picture().pixel(cx, cx), (platform::Rgb{v, v, v}));
  if (const char* out = std::getenv("TELK_SCREENSHOTS")) mag->grab().save(QString(out) + "/Fabit.png");
  w.action("menuFabit")->trigger();
  EXPECT_FALSE(tool->is_open());
  EXPECT_FALSE(w.action("menuFabit")->isChecked());

  // "Set Step": the dialog opens with the current steps; X := 2 and OK stretches the picture to 64 x 80.
  ASSERT_EQ(display->picture().width(), 120);
  bool answered = false;
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<SetImageStepWidget*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return;
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Set Image Step");
    EXPECT_TRUE(dlg->option_x(1)->isChecked());
    EXPECT_TRUE(dlg->option_y(1)->isChecked());
    dlg->option_x(2)->click();
    answered = true;
    dlg->accept();
  });
  const int repainted = w.picture_canvas()->repainted_pixels();
  w.action("menuWindowSetStep")->trigger();
  ASSERT_TRUE(answered);
  // The whole picture area is repainted, not only the new picture's pixels.
  EXPECT_GE(w.picture_canvas()->repainted_pixels() - repainted,
            w.picture_canvas()->width() * w.picture_canvas()->height());
  EXPECT_EQ(display->picture().width(), 64);
  EXPECT_EQ(display->picture().height(), 80);
  // The window shows the narrower picture, and nothing of the wider one stays beside it.
  const QImage shown = w.picture_canvas()->grab().toImage();
  const QColor ground = w.picture_canvas()->palette().color(QPalette::Window);
  EXPECT_EQ(QColor(shown.pixel(100, 40)), ground);
  EXPECT_EQ(QColor(shown.pixel(30, 40)), QColor(display->picture().pixel(30, 40)));
  EXPECT_EQ(wb.settings().step_x, 2.0);
  EXPECT_EQ(display->view().state().view_width_padding, 4);
  if (const char* out = std::getenv("TELK_SCREENSHOTS")) w.grab().save(QString(out) + "/TELK95-step2.png");

  // A box drawn from view (10, 5) to (20, 15) at steps 2 and 1 is image columns 20..40 and rows 5..15:
  // "Statistical data" shows its report, "&3D plot" its surface.
  // The box is drawn with the mouse: pressed at (10, 5), dragged to (19, 14) (the corner follows one pixel
  // beyond the pointer), released.
  send(QEvent::MouseButtonPress, QPoint(10, 5), Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(19, 14), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(19, 14), Qt::LeftButton, Qt::NoButton);
  const SelectionBox box = display->view().state().selection;
  EXPECT_EQ((std::array<int, 4>{box.x1, box.x2, box.y1, box.y2}), (std::array<int, 4>{10, 20, 5, 15}));
  std::string report;
  QTimer::singleShot(0, [&] {
    auto* stat = dynamic_cast<StatDataWidget*>(QApplication::activeModalWidget());
    if (stat == nullptr) return;
    report = stat->text()->toPlainText().toStdString();
    stat->ok_button()->click();
  });
  w.action("menuEditStat")->trigger();
  EXPECT_EQ(report.substr(0, 67), " X= from    20 to    40 deltaX=21\n Y= from     5 to    15 deltaY=11");
  bool plotted = false;
  QTimer::singleShot(0, [&] {
    auto* plot = dynamic_cast<SurfacePlotWidget*>(QApplication::activeModalWidget());
    if (plot == nullptr) return;
    EXPECT_EQ(plot->label1()->text().toStdString().substr(0, 18), "X = 20 to 40 (21)\n");
    plot->option_xy()->click();
    plotted = spin_until([&] { return plot->button()->text() == "OK"; }, 30000);
    plot->close();
  });
  w.action("menu3D")->trigger();
  EXPECT_TRUE(plotted);
  w.close();
}

#endif

}  // namespace
}  // namespace telk::imagebench
