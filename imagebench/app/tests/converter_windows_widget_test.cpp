// The converter windows and the header editor are attached to the program's menu commands; the windows run
// offscreen over their logic, and pictures of them are saved for a look.
#include "imagebench/shell/widgets/converter_windows_widget.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagebench/app/tests/program_on_a_frame.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

// A picture that cannot be written fails the test, but the rest of the test still runs.
void save_picture(QWidget& w, const char* name) {
  const auto path = telk::testing::build_dir() / name;
  EXPECT_TRUE(w.grab().save(QString::fromStdString(path.string())));
}

// The program is constructed but not started, so the tools must already be attached by the
// constructor.
TEST(ConverterWindowsSmoke, MenuCommandsHaveTheirTools) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  WorkbenchApp wb;
  for (const char* command : {"menuBINTABLE2FITS", "menuESPADONS", "menuKeckTBL", "menuToolsFITSedit"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(wb.logic().available(command));
  }
}

// Runs two tables through the window's logic without the menus, and checks the window before the
// run and the report, files and button after it.
TEST(ConverterWindowsSmoke, KeckWindowRunsAndReports) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  telk::testing::ScratchDir dir;
  // Builds 200 data lines under one header line. The fifth column rises by 0.25 per line from
  // `first`, so 5000 ends at 5000 + 0.25 * 199 = 5049.75, and 5100 at 5149.75. These ends appear
  // in the output names expected below.
  auto table = [](double first) {
    std::string s = "header line\r\n";
    for (int i = 1; i <= 200; ++i)
      s += std::to_string(i) + " 0 0 0 " + std::to_string(first + 0.25 * (i - 1)) + " " + std::to_string(100 + i) +
           " 0 0 0 0 7\r\n";
    return s;
  };
  telk::testing::write_file(dir / "k1.tbl", table(5000));
  telk::testing::write_file(dir / "k2.tbl", table(5100));
  ChosenFiles chosen;
  for (const char* n : {"k1.tbl", "k2.tbl"}) chosen.files.push_back({(dir / n).string(), "", 0, 0, 0, 0, 1, 0});
  std::vector<std::string> messages;
  FitsModule module([&](std::string_view t) { messages.emplace_back(t); });
  converters::KeckDialog logic(module, chosen, dir / "telk.log");
  KeckWidget w(logic);
  w.show();
  EXPECT_EQ(w.windowTitle(), "KECKTBL -> FITS");
  // The 200 data lines and the header line make 201.
  EXPECT_EQ(w.files()->item(0, 1)->text(), "201");
  EXPECT_EQ(w.box("wave")->text(), "5");
  EXPECT_TRUE(w.echelle_box()->isEnabled());
  // With this box ticked the run must also leave one file over both tables, named from the first
  // value of k1 (5000.000) to the last of k2 (5149.750).
  w.echelle_box()->setChecked(true);
  w.run();
  EXPECT_TRUE(messages.empty());
  const std::string report = w.report_box()->toPlainText().toStdString();
  EXPECT_NE(report.find("k1_5000.000-5049.750.fits No fit Needed"), std::string::npos) << report;
  EXPECT_NE(report.find("2 file(s) done."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "k1_5000.000-5149.750ALL.fits"));
  EXPECT_FALSE(w.run_button()->isEnabled());
  save_picture(w, "keck_window.png");
}

// Tools > KECK TBL to FITS from telk95's menus, as a user runs it: a pixel table (first wavelength -1) picked in the
// file-group window, whose ThAr file's name a folder takes. RUN writes the pixels file and reports it saved, and
// reports the ThAr file not written, never as saved.
TEST(ConverterWindowsMenus, KeckPixelTableWhoseThArFileCannotBeWrittenIsReportedSo) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "frame.fits",
                            telk::testing::float_image(64, 48, [](int x, int y) { return static_cast<float>(x + y); }));
  std::string table = "header line\r\n";
  // Only the first line holds -1 in the wavelength column; the others hold their own number.
  for (int i = 1; i <= 60; ++i)
    table += std::to_string(i) + " 0 0 0 " + std::to_string(i == 1 ? -1 : i) + " " + std::to_string(100 + i) +
             " 0 0 0 0 7\r\n";
  telk::testing::write_file(dir / "pix.tbl", table);
  // A folder under the output's name makes writing that file fail, while pix_p.fits beside it can
  // still be written.
  std::filesystem::create_directory(dir / "pix_ThAr.fits");
  std::unique_ptr<WorkbenchApp> app;
  ASSERT_EQ(start_program_on_frame(app, dir.path()), StartupOutcome::run);
  std::string e, listed, report;
  auto click_later = [](QPushButton* b) { QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); }); };
  const std::vector<std::string> shown = telk::testing::WindowWatch(true).run(
      [&] { e = telk::testing::choose(app->window().menuBar(), "Tools > KECK TBL to FITS"); },
      [&](QWidget* m) {
        if (m->objectName() == "frmFilesGroup") {
          auto* files = m->findChild<QListWidget*>("List1_2");
          auto* add = m->findChild<QPushButton*>("Command6");
          auto* ok = m->findChild<QPushButton*>("Command3");
          if (!files || !add || !ok) return false;
          // The list may hold other files of the folder, so only pix.tbl is picked; every name
          // seen is kept for the failure message.
          for (int k = 0; k < files->count(); ++k) {
            listed += files->item(k)->text().toStdString() + " ";
            if (files->item(k)->text() != "pix.tbl") continue;
            // List items are not widgets, so the click goes to the viewport at the centre of the
            // item's rectangle.
            QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::NoModifier,
                              files->visualItemRect(files->item(k)).center());
            QTest::mouseClick(add, Qt::LeftButton);
          }
          // OK is pressed only after this step has returned; the window that follows could
          // otherwise open inside the click and keep the watch from handling it.
          click_later(ok);
          return true;
        }
        if (auto* keck = dynamic_cast<KeckWidget*>(m)) {
          QTest::mouseClick(keck->run_button(), Qt::LeftButton);
          // Read straight after the click, so the run has to finish within it.
          report = keck->report_box()->toPlainText().toStdString();
          return false;  // closed by the watch, as a user closes it
        }
        return false;
      });
  // Stopped before the assertions, since a failing ASSERT leaves the test at once.
  stop_program(app);
  ASSERT_EQ(e, "");
  ASSERT_FALSE(report.empty()) << "windows: " << telk::testing::joined(shown) << "; files listed: " << listed;
  const std::string pixels = (dir / "pix_p.fits").string(), thar = (dir / "pix_ThAr.fits").string();
  // Compares only the start of the report: both paths plus 40 characters. The first line's text
  // takes 19 of them, leaving 21 for " ThAr not written. ca", so the wording of the cause is not
  // compared in full.
  EXPECT_EQ(report.substr(0, pixels.size() + thar.size() + 40),
            (pixels + " pixels file saved\n" + thar + " ThAr not written. cannot write " + thar)
                .substr(0, pixels.size() + thar.size() + 40))
      << report;
  // Searches the whole report, as a false "saved" could also stand beyond the compared start.
  EXPECT_EQ(report.find(" ThAr saved"), std::string::npos) << report;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "pix_p.fits"));
}

TEST(ConverterWindowsSmoke, BintableAndEspadonsWindowsOpen) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  telk::testing::ScratchDir dir;
  // One FITS block of blanks, without a single header card, so the run has to skip it.
  telk::testing::write_file(dir / "plain.fits", std::string(2880, ' '));
  ChosenFiles chosen;
  chosen.files.push_back({(dir / "plain.fits").string(), "NoName", 5760, 8192, 40, 0, 1, 8});
  FitsModule module([](std::string_view) {});
  // Filled by hand before the dialog is built: the blank file has no columns to read, yet the
  // window must show WAVE in its grid.
  module.BintableLayout.found = "TRUE";
  module.BintableLayout.column_count = 2;
  module.BintableLayout.names = {"WAVE", "FLUX"};
  module.BintableLayout.units = {"Angstrom", "n/a"};
  module.BintableLayout.type_codes = {-64, -32};
  module.BintableLayout.value_counts = {4096, 4096};
  converters::BintableDialog logic(module, chosen);
  BintableWidget w(logic);
  w.show();
  EXPECT_EQ(w.windowTitle(), "BINTABLE -> FITS");
  // The 8192 comes from the ChosenFile entry above, not from the file, which is only 2880 bytes
  // long.
  EXPECT_EQ(w.tree()->topLevelItem(0)->child(2)->text(0), "X=8192");
  EXPECT_EQ(w.grid()->item(0, 1)->text(), "WAVE");
  EXPECT_EQ(w.box("factor")->text(), "1");
  save_picture(w, "bintable_window.png");
  w.run();
  // A skipped file counts as done too, so the single file appears in both totals.
  EXPECT_EQ(w.report_box()->toPlainText().toStdString(),
            (dir / "plain.fits").string() + " is not BINTABLE. Skipped.\n1 file(s) done.\n1 file(s) skipped.\n");
  EXPECT_EQ(w.cancel_button()->text(), "Done");

  // Uses the same module and file group as the window before, but its factor starts at 10 instead
  // of 1. It is only opened, not run.
  converters::EspadonsDialog e(module, chosen);
  EspadonsWidget ew(e);
  ew.show();
  EXPECT_EQ(ew.windowTitle(), "ESPADONS -> FITS");
  EXPECT_EQ(ew.files()->horizontalHeaderItem(3)->text(), "ON");
  EXPECT_EQ(ew.box("factor")->text(), "10");
  save_picture(ew, "espadons_window.png");
}

}  // namespace
}  // namespace telk::imagebench
