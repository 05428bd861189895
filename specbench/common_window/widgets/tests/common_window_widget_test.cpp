// Common windows offscreen: made in an MDI area with their Tag and name, drawn, driven by keys and the mouse,
// closed; and the printed page as a PDF read back by poppler's pdfinfo and pdftoppm.
#include "specbench/common_window/widgets/common_window_widget.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/common_window/widgets/common_print_window.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

CommonDataset line_dataset(const std::string& header) {
  CommonDataset d;
  for (int j = 0; j <= 200; ++j) {
    d.XData.push_back(6550 + 0.1 * j);
    d.YData.push_back(1.0 - 0.6 * std::exp(-std::pow((j - 100) / 12.0, 2)));
  }
  d.PointCount = 201;
  d.Header = header;
  d.FileName = "/data/" + header + ".txt";
  return d;
}

int count_colour(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
  return n;
}

TEST(CommonWindowWidgets, MadeDrawnDrivenAndClosed) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  CommonHostSetUp setup(QSize(1000, 700));
  auto& [mdi, dialogs, settings, open, host] = setup;
  settings.ZoomPercent = 5;
  settings.CommonLargeCross = true;
  std::map<int, std::string> panels;
  host.set_panel = [&](int k, const std::string& t) { panels[k] = t; };

  ASSERT_EQ(host.create(true), 1);
  QApplication::processEvents();
  QMdiSubWindow* sub = mdi.subWindowList().front();
  EXPECT_EQ(sub->property("Tag").toString(), "C1");
  EXPECT_EQ(sub->windowTitle(), "01 Comm_1[]");
  EXPECT_EQ(open, 1);
  CommonWindowWidget* w = host.widget(1);
  ASSERT_NE(w, nullptr);
  // Empty: the mode-bar menus are hidden and nothing is drawn.
  EXPECT_FALSE(w->action("menuFull")->isVisible());

  // An exporter fills it; the window draws the dataset in light red.
  AppendCommonDataset(host.records().record(1), line_dataset("HD 1234 order 7"));
  w->replot();
  QApplication::processEvents();
  EXPECT_TRUE(w->action("menuFull")->isVisible());
  EXPECT_EQ(sub->windowTitle(), "01 Comm_1[]HD 1234 order 7");
  EXPECT_GT(count_colour(w->picture().image(), qRgb(255, 0, 0)), 100);
  EXPECT_EQ(panels[3], "HD 1234 order 7");
  if (const char* folder = std::getenv("TELK_KEEP_SCREENSHOT_DIR")) mdi.grab().save(QString(folder) + "/common_window.png");

  // The mouse: read-outs in panels 1 and 2; Space zooms around the cursor.
  const platform::Canvas& c = w->picture();
  const int top = w->height() - c.height();
  const QPointF at(c.to_px_x(6560.0), c.to_px_y(0.7) + top);
  QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  EXPECT_EQ(panels[1].substr(0, 3), "X= ");
  EXPECT_EQ(panels[2].substr(0, 3), "Y= ");
  QKeyEvent space_down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(w, &space_down);
  QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(w, &space);
  const CommonWindowRecord& r = host.records().record(1);
  EXPECT_NEAR(r.ViewXMax - r.ViewXMin, 1.0, 1e-9);  // 5 % of 20 A
  EXPECT_NEAR((r.ViewXMax + r.ViewXMin) / 2, 6560.0, 0.1);

  // A second window; its close asks, the last one cannot be closed by its close box.
  ASSERT_EQ(host.create(true), 2);
  EXPECT_EQ(host.records().captions(), (std::vector<std::string>{"01 Comm_1", "02 Comm_2"}));
  dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(host.close(2, true));
  dialogs.answer(platform::Answer::Yes);
  EXPECT_TRUE(host.close(2, true));
  EXPECT_EQ(open, 1);
  EXPECT_EQ(host.records().captions(), (std::vector<std::string>{"01 Comm_1"}));
  const std::size_t asked = dialogs.records().size();
  EXPECT_FALSE(host.close(1, true));
  EXPECT_EQ(dialogs.records().size(), asked);  // refused silently
  EXPECT_EQ(dialogs.records().back().text, "Are you sure?");
  EXPECT_EQ(dialogs.records().back().caption, "Close this Window ?");
}

TEST(CommonWindowWidgets, TheProgramStartsWithWindowOneAndItsExitEndsIt) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  settings.ZoomPercent = 5;
  settings.SilentMode = true;
  settings.CommonXTitle = "Velocity (km/s)";
  ProgramState state;
  SpectrumSlots spectra;
  TelkFitsMainWindow window(dialogs, settings, dir / "telk-fits.ini");
  window.attach(state, spectra);
  window.resize(1000, 600);
  window.show();
  window.open_first_common_window();
  QApplication::processEvents();
  ASSERT_EQ(window.mdi()->subWindowList().size(), 1);
  EXPECT_EQ(window.mdi()->subWindowList()[0]->windowTitle().toStdString(), "01 Comm_1[]");
  EXPECT_EQ(state.OpenWindowCount, 1);
  EXPECT_EQ(window.common_windows().records().record(1).XTitle, "Velocity (km/s)");
  window.common_windows().records().record(1).XTitle = "Channel";
  // "&Exit" in silent mode: no question; the settings are written with window 1's title.
  window.common_windows().widget(1)->action("menuFileExit")->trigger();
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_FALSE(window.isVisible());
  const std::string ini = telk::testing::read_file(dir / "telk-fits.ini");
  EXPECT_NE(ini.find("cw(1).xtitle=Channel"), std::string::npos);
}

// telk20t: the last Common window's close box asks like any other; "No" keeps it, "Yes" closes it and the
// program ends without a further question, writing its settings. telk-fits refuses that close silently.
TEST(CommonWindowWidgets, ClosingTheLastCommonWindowEndsTelk20t) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  for (const Edition edition : {Edition::Classic, Edition::Telk30}) {
    SCOPED_TRACE(NamesOf(edition).program);
    telk::testing::ScratchDir dir;
    platform::ScriptedDialogs dialogs;
    SpectrumSettings settings;
    settings.ZoomPercent = 5;
    settings.SilentMode = false;
    settings.edition = edition;
    ProgramState state;
    SpectrumSlots spectra;
    TelkFitsMainWindow window(dialogs, settings, dir / NamesOf(edition).settings_file, edition);
    window.attach(state, spectra);
    window.resize(1000, 600);
    window.show();
    window.open_first_common_window();
    QApplication::processEvents();
    ASSERT_EQ(window.mdi()->subWindowList().size(), 1);
    QMdiSubWindow* sub = window.mdi()->subWindowList()[0];
    dialogs.answer(platform::Answer::No);
    sub->close();
    QApplication::processEvents();
    ASSERT_EQ(window.mdi()->subWindowList().size(), 1);
    EXPECT_TRUE(window.isVisible());
    if (edition == Edition::Telk30) {
      EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();  // refused without a question
      window.finish_program();
      continue;
    }
    ASSERT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].caption, "Close this Window ?");
    dialogs.answer(platform::Answer::Yes);
    sub->close();
    QApplication::processEvents();
    EXPECT_TRUE(window.mdi()->subWindowList().empty());
    EXPECT_EQ(state.OpenWindowCount, 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dialogs.records().size(), 2u) << dialogs.transcript();  // no "end the program?" question
    EXPECT_TRUE(std::filesystem::exists(dir / "telk20t.ini"));
  }
}

// The first window takes its placement and SynShift from the settings; moves and resizes by hand are kept in
// the record; a close writes the placement, saves noname.p20 while spectrum windows are open; the S/N report
// shows in the text window.
TEST(CommonWindowWidgets, PlacementSettingsAndReport) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  const auto ini = dir / "telk-fits.ini";
  telk::testing::write_file(ini,
                            "[Windowing]\r\nMainTop=600\r\nMainLeft=300\r\nMainWidth=6000\r\nMainHeight=4500\r\n"
                            "[Misc]\r\nSynShift=7\r\n");
  CommonHostSetUp setup(QSize(1000, 700));
  auto& [mdi, dialogs, settings, open, host] = setup;
  settings.ZoomPercent = 5;
  settings.SilentMode = true;
  host.ini = ini;
  host.open_spectrum_windows = [] { return int16_t{1}; };
  std::vector<std::filesystem::path> projects;
  host.save_project = [&](const std::filesystem::path& p) {
    projects.push_back(p);
    return Result();
  };
  ASSERT_EQ(host.create(true), 1);
  QApplication::processEvents();
  QMdiSubWindow* first = mdi.subWindowList().front();
  EXPECT_EQ(first->geometry(), QRect(20, 40, 400, 300));
  EXPECT_EQ(settings.SynShift, 7.0f);
  first->move(50, 60);
  QApplication::processEvents();
  EXPECT_EQ(host.records().record(1).WinLeft, 750);
  EXPECT_EQ(host.records().record(1).WinTop, 900);
  EXPECT_EQ(host.records().record(1).WinWidth, 6000);

  ASSERT_EQ(host.create(true), 2);
  QMdiSubWindow* second = mdi.subWindowList().back();
  second->setGeometry(10, 10, 500, 400);
  QApplication::processEvents();
  EXPECT_EQ(host.records().record(2).WinHeight, 6000);
  settings.SynShift = -2.5f;
  ASSERT_TRUE(host.close(2, true));
  const platform::Profile p = platform::Profile::load(ini);
  EXPECT_EQ(p.find("Windowing", "MainTop"), "150");
  EXPECT_EQ(p.find("Windowing", "MainLeft"), "150");
  EXPECT_EQ(p.find("Windowing", "MainWidth"), "7500");
  EXPECT_EQ(p.find("Windowing", "MainHeight"), "6000");
  EXPECT_EQ(p.find("Misc", "SynShift"), "-2.5");
  EXPECT_EQ(projects, (std::vector<std::filesystem::path>{dir / "noname.p20"}));

  host.report().caption = kMeasurementCaption;
  host.report().append("*** Calculate S/N, EW, etc ***");
  host.show_report();
  ASSERT_NE(host.report_window(), nullptr);
  EXPECT_TRUE(host.report_window()->isVisible());
  EXPECT_EQ(host.report_window()->windowTitle().toStdString(), kMeasurementCaption);
  EXPECT_EQ(host.report_window()->editor()->toPlainText().toStdString(), "*** Calculate S/N, EW, etc ***");
}

// The frame's left and right columns: dark over 60 rows around `row` (labels and the red curve are not).
struct Frame {
  int left = -1, right = -1;
};
Frame frame_on_row(const QImage& img, int row) {
  Frame f;
  for (int x = 0; x < img.width(); ++x) {
    bool line = true;
    for (int y = row - 30; y <= row + 30 && line; ++y) line = qGray(img.pixel(x, y)) < 60;
    if (line) {
      if (f.left < 0) f.left = x;
      f.right = x;
    }
  }
  return f;
}

TEST(CommonWindowWidgets, PrintsToPdf) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  TELK_REQUIRE_PEER("pdfinfo");
  TELK_REQUIRE_PEER("pdftoppm");
  telk::testing::ScratchDir dir;
  CommonWindowRecord w;
  AppendCommonDataset(w, line_dataset("HD 1234 order 7"));
  w.XTitle = "Wavelength (A)";
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape);
    PrintBoxes b;  // A4 and the boxes 20, 20, 90, 90 set explicitly, whatever the settings or the locale say
    b.top = "20";
    b.left = "20";
    b.width = "90";
    b.height = "90";
    b.x_title = w.XTitle;
    b.landscape = landscape;
    const std::string pdf = (dir.path() / (landscape ? "l.pdf" : "p.pdf")).string();
    ASSERT_TRUE(PrintCommonPageToPdf(pdf, w, b));
    const telk::testing::RunResult info = telk::testing::run({"pdfinfo", pdf});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Title:           HD 1234 order 7\n"), std::string::npos) << info.out;
    const bool wide = info.out.find(landscape ? "842 x 595 pts" : "595 x 842 pts") != std::string::npos;
    EXPECT_TRUE(wide) << info.out;

    const telk::testing::RunResult ppm = telk::testing::run(
        {"pdftoppm", "-r", "300", "-png", "-singlefile", pdf, (dir.path() / (landscape ? "l" : "p")).string()});
    ASSERT_EQ(ppm.exit_code, 0) << ppm.err;
    const QImage img(QString::fromStdString((dir.path() / (landscape ? "l.png" : "p.png")).string()));
    ASSERT_FALSE(img.isNull());
    const double pw = landscape ? 297 : 210, ph = landscape ? 210 : 297, mm = 300 / 25.4;
    PrintBoxes copy = b;
    const PrintLayout l = PreparePicturesForPlot(copy, pw, ph);
    // The data area's vertical middle, in pixels from the top of the page.
    const double middle = ((1 - l.FracTop) + (1 - l.FracBottom)) / 2 * ph * mm;
    const Frame f = frame_on_row(img, static_cast<int>(middle));
    ASSERT_GE(f.left, 0);
    EXPECT_NEAR(f.left / mm, pw * l.FracLeft / 1.01, 0.3);
    EXPECT_NEAR((f.right - f.left) / mm, pw * (l.FracRight - l.FracLeft + 0.01) / 1.01, 0.3);
    if (!landscape) {
      EXPECT_NEAR(f.left / mm, 19.8, 0.3);
      EXPECT_NEAR((f.right - f.left) / mm, 73.4, 0.3);
    }
    // The Y title: ink left of the frame, centred on the data area's middle.
    int top = img.height(), bottom = -1;
    const int frame_top = static_cast<int>((1 - l.FracTop) * ph * mm * 0.99), frame_bottom = static_cast<int>((1 - l.FracBottom) * ph * mm);
    for (int y = frame_top; y < frame_bottom; ++y)
      for (int x = f.left - 90; x < f.left - 8; ++x)
        if (qGray(img.pixel(x, y)) < 128) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(bottom, 0);
    EXPECT_NEAR((top + bottom) / 2.0, middle, 0.5 * mm);
  }
}

// telk20t's "Print...": the smaller window; "apply" sets the X title, "OK" on "PDF file..." keeps the four values
// in the [Print] settings and puts the picture on the page with the frame at the chosen millimetres.
TEST(CommonWindowWidgets, ClassicPrintWindowPrintsThePictureToPdf) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  TELK_REQUIRE_PEER("pdftoppm");
  telk::testing::ScratchDir dir;
  CommonHostSetUp setup(QSize(1000, 700));
  auto& [mdi, dialogs, settings, open, host] = setup;
  settings.ZoomPercent = 5;
  settings.PrintTop = 20;
  settings.PrintLeft = 30;
  settings.PrintWidth = 90;
  settings.PrintHeight = 600;  // above 499: read as 10
  host.edition = Edition::Classic;
  ASSERT_EQ(host.create(true), 1);
  CommonWindowRecord& r = host.records().record(1);
  AppendCommonDataset(r, line_dataset("HD 1234 order 7"));
  MarkActiveDataset(r);
  RecomputeCommonLimits(r);
  host.widget(1)->datasets_loaded();
  const std::filesystem::path pdf = dir.path() / "c.pdf";
  dialogs.answer_path(pdf);
  std::string caption, height_box;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || dialog->objectName() != "frmPrint") {
      ADD_FAILURE() << "no modal print window";
      return;
    }
    caption = dialog->windowTitle().toStdString();
    height_box = dialog->findChild<QLineEdit*>("txtHeight")->text().toStdString();
    dialog->findChild<QLineEdit*>("txtHeight")->setText("60");
    dialog->findChild<QLineEdit*>("txtTitle")->setText("Channel");
    dialog->findChild<QPushButton*>("cmdApply")->click();
    dialog->findChild<QComboBox*>("Combo1")->setCurrentText(kPdfFileChoice);
    dialog->findChild<QPushButton*>("cmdOK")->click();
  });
  host.widget(1)->action("mnuFilePrint")->trigger();
  EXPECT_EQ(caption, "To print Common window...");
  EXPECT_EQ(height_box, "600");
  EXPECT_EQ(r.XTitle, "Channel");
  EXPECT_EQ(settings.PrintHeight, 60);
  EXPECT_EQ(settings.PrintLeft, 30);
  for (const std::string& t : dialogs.texts())  // at most "There is not installed Printer" on a bare machine
    EXPECT_TRUE(t == "There is not installed Printer") << dialogs.transcript();
  const telk::testing::RunResult ppm =
      telk::testing::run({"pdftoppm", "-r", "300", "-png", "-singlefile", pdf.string(), (dir.path() / "c").string()});
  ASSERT_EQ(ppm.exit_code, 0) << ppm.err;
  const QImage img(QString::fromStdString((dir.path() / "c.png").string()));
  ASSERT_FALSE(img.isNull());
  const double mm = 300 / 25.4;
  EXPECT_NEAR(img.width() / mm, 210, 0.5);  // A4 portrait
  // The light-grey frame on the row 50 mm from the top: at 30 mm and 120 mm.
  std::vector<int> columns;
  const int row = static_cast<int>(50 * mm);
  for (int x = 0; x < img.width(); ++x) {
    const QRgb p = img.pixel(x, row);
    if (std::abs(qRed(p) - 192) < 30 && std::abs(qGreen(p) - 192) < 30 && std::abs(qBlue(p) - 192) < 30) columns.push_back(x);
  }
  ASSERT_GE(columns.size(), 2u);
  EXPECT_NEAR(columns.front() / mm, 30, 0.3);
  EXPECT_NEAR(columns.back() / mm, 120, 0.3);
}

}  // namespace
}  // namespace telk::specbench
