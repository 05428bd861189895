// The converter windows and the header editor are attached to the program's menu commands; the windows run
// offscreen over their logic, and pictures of them are saved for a look.
#include "imagebench/shell/widgets/converter_windows_widget.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include "imagebench/app/workbench_app_widget.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

void save_picture(QWidget& w, const char* name) {
  const auto path = telk::testing::build_dir() / name;
  EXPECT_TRUE(w.grab().save(QString::fromStdString(path.string())));
}

TEST(ConverterWindowsSmoke, MenuCommandsHaveTheirTools) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  WorkbenchApp wb;
  for (const char* command : {"menuBINTABLE2FITS", "menuESPADONS", "menuKeckTBL", "menuToolsFITSedit"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(wb.logic().available(command));
  }
}

TEST(ConverterWindowsSmoke, KeckWindowRunsAndReports) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  telk::testing::ScratchDir dir;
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
  EXPECT_EQ(w.files()->item(0, 1)->text(), "201");
  EXPECT_EQ(w.box("wave")->text(), "5");
  EXPECT_TRUE(w.echelle_box()->isEnabled());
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

TEST(ConverterWindowsSmoke, BintableAndEspadonsWindowsOpen) {
  telk::testing::ensure_qt_application("wb_app_widget_tests");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "plain.fits", std::string(2880, ' '));
  ChosenFiles chosen;
  chosen.files.push_back({(dir / "plain.fits").string(), "NoName", 5760, 8192, 40, 0, 1, 8});
  FitsModule module([](std::string_view) {});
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
  EXPECT_EQ(w.tree()->topLevelItem(0)->child(2)->text(0), "X=8192");
  EXPECT_EQ(w.grid()->item(0, 1)->text(), "WAVE");
  EXPECT_EQ(w.box("factor")->text(), "1");
  save_picture(w, "bintable_window.png");
  w.run();
  EXPECT_EQ(w.report_box()->toPlainText().toStdString(),
            (dir / "plain.fits").string() + " is not BINTABLE. Skipped.\n1 file(s) done.\n1 file(s) skipped.\n");
  EXPECT_EQ(w.cancel_button()->text(), "Done");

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
