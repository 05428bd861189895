// The line tools offscreen: the EW database window over a file (table, edits, menus, close question) and the line
// generator opened from a Common window's "Generate Profile", driven through its buttons.
#include "specbench/lines/widgets/ew_database_window_widget.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "platform/files.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/gui/widgets/msg_box_widget.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/lines/ew_database_file.hpp"
#include "specbench/lines/widgets/line_tool_windows.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/app/common_window_tools.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// The data takes a full round trip: one grid is encoded to a file, the window's logic loads that
// file into a second, empty grid, and the widget shows the second. What the table displays has
// therefore passed through the file format.
TEST(LineToolWidgets, EwDatabaseWindowShowsEditsAndAsksAtClose) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  platform::set_beside_program_dir_override(dir.path());
  EwDatabaseGrid g;
  // A line occupies three columns, appended after the seven a new grid already has, so this one
  // uses columns 7 to 9 and the table later counts 10.
  g.add_columns(3);
  g.add_row();
  // Row 0 of the grid is the header: the line's wavelength, its name and s/n. Data starts at row
  // 1.
  for (int c = 7; c < 10; ++c) g.set_text(0, c, c == 7 ? "6562.8" : c == 8 ? "Halpha" : "s/n");
  g.set_text(1, 1, "HD 1234");
  g.set_text(1, 7, "123.45");
  telk::testing::write_file(dir / "a.ewd", *EwDatabaseFile::Encode(g));
  // The path handed to the logic starts empty, so Load has to take the database name from this ini
  // entry.
  telk::testing::write_file(dir / "telk-fits.ini", "[EWdatabase]\r\nFileName=" + (dir / "a.ewd").string() + "\r\n");

  EwDatabaseGrid grid;
  std::filesystem::path path;
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  platform::MemoryClipboard clipboard;
  EwDatabaseWindow logic(grid, path, dir / "telk-fits.ini", dialogs, clipboard);
  logic.Load();
  {
    EwDatabaseWindowWidget w(logic);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(grid.visible);
    EXPECT_EQ(w.windowTitle().toStdString(), "EW database: " + (dir / "a.ewd").string());
    QTableWidget* t = w.table();
    // The table's header takes grid row 0, so table row r is grid row r + 1: two grid rows give
    // one table row.
    ASSERT_EQ(t->rowCount(), 1);
    ASSERT_EQ(t->columnCount(), 10);
    EXPECT_EQ(t->horizontalHeaderItem(7)->text().toStdString(), "6562.8");
    EXPECT_EQ(t->item(0, 1)->text().toStdString(), "HD 1234");
    // Column 8 of this row was never given a value, and such a cell shows -1.
    EXPECT_EQ(t->item(0, 8)->text().toStdString(), "-1");
    EXPECT_EQ(w.panel(3)->text().toStdString(), "WriteProfile OFF");
    // An edit of a cell reaches the grid and marks it changed.
    t->item(0, 7)->setText("99.5");
    EXPECT_EQ(grid.text(1, 7), "99.5");
    // IsSaved is 0 while there are unsaved changes and -1 once the grid has been written.
    EXPECT_EQ(grid.IsSaved, 0);
    w.action("menuAddRow")->trigger();
    EXPECT_EQ(t->rowCount(), 2);
    w.action("menuWriteProfile")->trigger();
    EXPECT_EQ(w.panel(3)->text().toStdString(), "WriteProfile ON");
    EXPECT_TRUE(w.action("menuWriteProfile")->isChecked());
    // Save runs under the wait window: the database window hides meanwhile and is back afterwards.
    const auto wait_shown = [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (dynamic_cast<platform::WaitWindow*>(top) && top->isVisible()) return true;
      return false;
    };
    std::vector<std::string> seen;
    // Keep the callback already installed, so the wrapper below can run it first and then record
    // which windows are visible.
    auto wait = logic.wait;
    ASSERT_TRUE(wait);
    logic.wait = [&](bool shown) {
      wait(shown);
      seen.push_back(std::string(w.isVisible() ? "window" : "hidden") + (wait_shown() ? " + wait" : ""));
    };
    w.action("menuUpdate")->trigger();
    // One entry per call: the first, with shown true, hides the window and raises the wait window;
    // the second reverses both.
    EXPECT_EQ(seen, (std::vector<std::string>{"hidden + wait", "window"}));
    EXPECT_EQ(grid.IsSaved, -1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(wait_shown());
    // The wrapper refers to locals of this block, so the original callback goes back before they
    // end.
    logic.wait = wait;
    w.action("menuAddRow")->trigger();  // changed again, for the close question
    // Close asks; No keeps the window, Yes closes it.
    dialogs.answer(platform::Answer::No);
    // The answer is queued beforehand because close() asks before it returns; a question without
    // one would fail the test through on_unanswered.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    dialogs.answer(platform::Answer::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(dialogs.records().back().text, "Database is changed but not saved. Quit anyway?");
  }
  // The override is global to the process, so it is cleared for the tests that follow.
  platform::set_beside_program_dir_override(std::nullopt);
}

// Clicks the button `name` of the modal dialog once it is shown.
void click_in_modal(const std::vector<std::string>& names) {
  // Call this before opening the dialog: the zero timer fires inside the dialog's own event loop,
  // while the opening call is still blocked. The names are captured by value because the lambda
  // runs after this function has returned. The last name should close the dialog, or the opening
  // call does not return.
  QTimer::singleShot(0, [names] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    for (const std::string& n : names) {
      auto* b = modal->findChild<QPushButton*>(QString::fromStdString(n));
      ASSERT_NE(b, nullptr) << n;
      b->click();
    }
  });
}

TEST(LineToolWidgets, GenerateProfileOfACommonWindowAddsTheSpectrum) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  CommonHostSetUp setup(QSize(900, 600));
  auto& [mdi, dialogs, settings, open, host] = setup;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  AttachCommonWindowTools(host);
  // The scratch directory reaches the host only through this path; the line list checked below is
  // read from the same directory.
  host.ini = dir / "telk-fits.ini";
  bool busy = false;
  // The host holds the address of this local, so the test can read the flag during and after the
  // dialog.
  host.modal_busy = &busy;
  const int16_t slot = host.create(true);
  CommonWindowWidget* w = host.widget(slot);
  ASSERT_NE(w, nullptr);
  QAction* item = w->action("menuFileGenerateProfile");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->text().toStdString(), "Generate Profile");
  bool busy_while_open = false;
  // Queued ahead of the clicks so that it samples the flag while the dialog is still open.
  QTimer::singleShot(0, [&] { busy_while_open = busy; });
  click_in_modal({"Command4", "Command1", "Command2"});  // example, calc, Close
  item->trigger();
  EXPECT_TRUE(busy_while_open);
  EXPECT_FALSE(busy);
  const CommonWindowRecord& r = host.records().record(slot);
  ASSERT_EQ(r.DatasetCount, 1);
  EXPECT_EQ(r.dataset(1).Header, "Lines_2_spectrum");
  EXPECT_EQ(r.dataset(1).XData.size(), 401u);
  EXPECT_EQ(r.ActiveDataset, 1);
  // The list and the boxes were kept.
  EXPECT_EQ(telk::testing::read_file(dir / "LastGenerateLineList.txt"),
            "6000.000  -1.0 1.0 g  !abs gauss\n6005.000   0.5 0.5 l  !emiss Lorentz");
  // "Rm. last curve" removes it again.
  click_in_modal({"Command5", "Command2"});
  // This is a second run of the dialog, so the removal has to find a curve that an earlier run
  // added: the count goes from 1 back to 0.
  item->trigger();
  EXPECT_EQ(host.records().record(slot).DatasetCount, 0);
  host.program_ending = true;
  host.close(slot, false);
}

}  // namespace
}  // namespace telk::specbench
