// Offscreen smoke tests of the datasets table and the "Arithmetics..." dialog: real widgets driven like a user.
#include "specbench/common_window/widgets/dataset_table_window.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using testing::MakeDataset;


TEST(DatasetTableWindow, SortsNumbersAsNumbersAndMovesMarkedRows) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  CommonWindowRecords windows;
  uint8_t open = 0;
  const int16_t s1 = CreateCommonWindow(windows, open);
  const int16_t s2 = CreateCommonWindow(windows, open);
  CommonWindowRecord& w = windows.record(s1);
  for (int k = 1; k <= 11; ++k) w.Datasets.push_back(MakeDataset("d" + std::to_string(k), {1000, 1001, 1002}, {1, 2, 3}));
  w.ListCount = w.DatasetCount = 11;
  w.ActiveDataset = 1;
  int changed = 0;
  DatasetTableContext ctx;
  ctx.dialogs = &dialogs;
  ctx.windows = &windows;
  ctx.source = s1;
  ctx.chain_file = dir / "telk-fits.cxy";
  ctx.changed = [&] { ++changed; };
  DatasetTableWindow table(TableMode::DataInfo, DataInfoTable(windows, s1), ctx);
  EXPECT_EQ(table.windowTitle(), "Datasets info...");
  EXPECT_EQ(table.targets()->count(), 3);  // "null" and both windows
  QTableWidget* g = table.grid();
  ASSERT_EQ(g->rowCount(), 11);
  // A title click sorts: numbers as numbers (2 before 10), then back by column 0.
  table.title_clicked(2);  // by file name, as text: d1, d10, d11, d2, ...
  EXPECT_EQ(g->item(1, 0)->text(), "10");
  table.title_clicked(0);
  EXPECT_EQ(g->item(1, 0)->text(), "2");
  EXPECT_EQ(g->item(9, 0)->text(), "10");
  // Title click on the mark column inverts every mark; a cell click toggles one.
  table.title_clicked(4);
  table.cell_clicked(0, 4);
  EXPECT_EQ(table.marked().size(), 10u);
  table.title_clicked(4);
  EXPECT_EQ(table.marked(), (std::vector<int16_t>{1}));
  table.cell_clicked(9, 4);
  // Copy both into window 2, keeping the source as it was.
  table.targets()->setCurrentText("02 Comm_2");
  table.add_to();
  EXPECT_EQ(windows.record(s2).ListCount, 2);
  EXPECT_EQ(windows.record(s2).dataset(2).Header, "d10");
  EXPECT_EQ(w.ListCount, 11);
  EXPECT_GT(changed, 0);
  // Move: both copied again, then deleted from the source; the table closes.
  table.move_to();
  EXPECT_EQ(w.ListCount, 9);
  EXPECT_EQ(windows.record(s2).ListCount, 4);
  EXPECT_EQ(table.result(), QDialog::Accepted);
}

TEST(DatasetTableWindow, WindowsTableActivatesTheClickedRow) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  platform::ScriptedDialogs dialogs;
  CommonWindowRecords windows;
  uint8_t open = 0;
  CreateCommonWindow(windows, open);
  SpectrumSlots spectra;
  const int16_t sp = spectra.append_slot();
  spectra.record(sp).FilePath = "/d/x.fits";
  DatasetTableContext ctx;
  ctx.dialogs = &dialogs;
  ctx.windows = &windows;
  ctx.spectra = &spectra;
  std::pair<bool, int16_t> shown{false, 0};
  ctx.activate = [&](bool s, int16_t n) { shown = {s, n}; };
  DatasetTableWindow table(TableMode::WindowsInfo, WindowsInfoTable(windows, spectra), ctx);
  table.title_clicked(2);  // sorted by file: "/d/x.fits" before "01 Comm_1[]"
  ASSERT_EQ(table.grid()->item(0, 2)->text(), "/d/x.fits");
  dialogs.answer(platform::Answer::Yes);
  table.cell_clicked(0, 0);
  EXPECT_EQ(dialogs.records().back().text, "Set Window #1 /d/x.fits as active?");
  EXPECT_EQ(shown, (std::pair<bool, int16_t>{true, 1}));  // the sorted row's own window
}

TEST(ArithDialogWidget, DoItOnTheChosenOperands) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  platform::ScriptedDialogs dialogs;
  CommonWindowRecord w;
  w.Datasets = {MakeDataset("A", {1, 2, 3, 4, 5}, {2, 4, 6, 8, 10}), MakeDataset("B", {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1})};
  w.ListCount = w.DatasetCount = 2;
  w.ActiveDataset = 2;
  ArithDialog d(w, AsciiColumns{}, dialogs);
  EXPECT_FALSE(d.process_all()->isEnabled());  // two datasets: the order cannot be changed
  EXPECT_EQ(d.operands()->count(), 2);
  d.do_it();  // nothing selected
  EXPECT_EQ(dialogs.records().back().text, "+,-,/,* operations are valid only");
  d.operations()->setCurrentRow(2);  // "/"
  d.operands()->setCurrentRow(1);    // Dataset_1
  d.do_it();
  ASSERT_EQ(w.ListCount, 5);
  EXPECT_EQ(w.dataset(3).Header, "A_div_B");
  EXPECT_EQ(w.dataset(3).YData, (std::vector<double>{2, 4, 6, 8, 10}));
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace telk::specbench
