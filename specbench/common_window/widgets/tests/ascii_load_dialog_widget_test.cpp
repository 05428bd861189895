// The ASCII load dialog offscreen: its controls fill from the logic, files are added with "=>", an entry's boxes
// show, and OK loads the datasets into the window.
#include "specbench/common_window/widgets/ascii_load_dialog_widget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QTimer>
#include <QMdiArea>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/common_window/inf_file.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Finds a control by its object name at any depth. A missing one is recorded as a failure with its
// name, but the test goes on with a null pointer, so a caller that uses the result at once will
// crash after that message.
template <class T>
T* child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

TEST(AsciiLoadDialogWidget, AddFilesAndLoad) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "a.txt", "Alpha\n1 10\n2 20\n");
  telk::testing::write_file(dir / "b.txt", "Beta\n3 30\n4 40\n5 50\n");
  // This file does not match the first pattern "*.txt". It is there to show up once "*.dat" is
  // added, which takes the list from two files to three.
  telk::testing::write_file(dir / "c.dat", "x\n");
  SpectrumSettings settings;
  // One header row, then X from column 1 and Y from column 2: b.txt gives the header "Beta", X {3,
  // 4, 5} and Y {30, 40, 50}.
  settings.HeaderRows = 1;
  settings.Column_X_No = 1;
  settings.Column_Y_No = 2;
  settings.MulKoe = 1;
  platform::ScriptedDialogs dialogs;
  DatasetFileContext ctx{settings, dialogs};
  CommonWindowRecords windows;
  const int16_t n = windows.take_slot();
  // Starts empty and is handed to the logic, so the last check can see that the edited patterns
  // came back to the caller.
  std::string patterns;
  AsciiLoadDialogLogic logic(windows, n, ctx, patterns, dir.path());
  AsciiLoadDialogWidget dialog(logic);
  // The dialog has to be shown, since isVisible() is false for a child of a hidden window and the
  // visibility checks would mean nothing.
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Select File(s) To Plot ");
  auto* files = child<QListWidget>(dialog, "List1_2");
  auto* entries = child<QListWidget>(dialog, "List1_1");
  ASSERT_EQ(files->count(), 2);  // "*.txt"
  EXPECT_EQ(files->item(0)->text(), "a.txt");
  EXPECT_TRUE(child<QToolButton>(dialog, "Picture1")->isVisible());
  EXPECT_FALSE(child<QWidget>(dialog, "Frame1")->isVisible());

  child<QLineEdit>(dialog, "Text1")->setText("*.txt;*.dat");
  // setText() does not emit textEdited, which stands for typing by the user, so the signal is sent
  // by hand.
  emit child<QLineEdit>(dialog, "Text1")->textEdited("*.txt;*.dat");
  EXPECT_EQ(files->count(), 3);
  files->item(0)->setSelected(true);
  files->item(1)->setSelected(true);
  child<QPushButton>(dialog, "Command2")->click();
  ASSERT_EQ(entries->count(), 2);
  // Files are listed by bare name, whereas the entries hold the full path.
  EXPECT_EQ(entries->item(1)->text().toStdString(), (dir / "b.txt").string());
  // Choosing an item in code would not emit itemClicked either. Item 1 is the second entry, and
  // the title below counts from one, hence " 2:".
  emit entries->itemClicked(entries->item(1));
  EXPECT_TRUE(child<QWidget>(dialog, "Frame1")->isVisible());
  EXPECT_EQ(child<QLineEdit>(dialog, "Text5")->text(), "2");
  EXPECT_TRUE(child<QPlainTextEdit>(dialog, "Text2")->toPlainText().startsWith("Beta"));
  EXPECT_EQ(dialog.windowTitle().toStdString(), " 2:" + (dir / "b.txt").string());

  child<QCheckBox>(dialog, "Check1")->setChecked(true);
  child<QPushButton>(dialog, "Command3")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const CommonWindowRecord& w = windows.record(n);
  // An ASSERT, because the lines below read datasets 1 and 2. The transcript tells what the
  // dialogs said if loading failed.
  ASSERT_EQ(w.DatasetCount, 2) << dialogs.transcript();
  EXPECT_EQ(w.dataset(1).Header, "Alpha");
  EXPECT_EQ(w.dataset(2).YData, (std::vector<double>{30, 40, 50}));
  EXPECT_TRUE(settings.AutoCommaToDot);
  EXPECT_EQ(patterns, "*.txt;*.dat");
}

// Run as the menu runs it: placed from the settings file, OK reads with the "Reading data..." bar, and the
// placement goes back to the file on closing.
TEST(AsciiLoadDialogWidget, PlacedFromTheSettingsAndReadingShown) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "a.txt", "Alpha\n1 10\n2 20\n");
  telk::testing::write_file(dir / "b.txt", "Beta\n3 30\n4 40\n5 50\n");
  const auto ini = dir / "telk-fits.ini";
  // At 15 twips to the pixel these are top 100, left 200 and width 700. No height is given, so the
  // file is also an example of a placement stored in part.
  telk::testing::write_file(ini, "[Windowing]\nFilesASCIITop=1500\nFilesASCIILeft=3000\nFilesASCIIWidth=10500\n");
  SpectrumSettings settings;
  settings.HeaderRows = 1;
  settings.Column_X_No = 1;
  settings.Column_Y_No = 2;
  settings.MulKoe = 1;
  platform::ScriptedDialogs dialogs;
  DatasetFileContext ctx{settings, dialogs};
  ctx.working_folder = dir.path();
  CommonWindowRecords windows;
  const int16_t n = windows.take_slot();
  std::string patterns;
  // Filled inside the modal loop and checked after it, when the dialog can no longer be asked. The
  // starting values differ from the expected ones, so a step that did not run is noticed.
  int width = 0, x = 0, y = 0, bar_value = -1, bar_maximum = -1;
  bool reading = false;
  // Queued before the dialog runs, because RunAsciiLoadDialog() does not return until the dialog
  // closes. The timer fires in the dialog's own event loop and plays the user.
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<AsciiLoadDialogWidget*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      // ADD_FAILURE and a return, so that a missing dialog is reported instead of being
      // dereferenced.
      ADD_FAILURE() << "no modal ASCII load dialog";
      return;
    }
    width = dialog->width();
    x = dialog->x();
    y = dialog->y();
    auto* files = dialog->findChild<QListWidget*>("List1_2");
    for (int k = 0; k < files->count(); ++k) files->item(k)->setSelected(true);
    dialog->findChild<QPushButton*>("Command2")->click();
    // The bar must not show while files are merely being added; it belongs to the reading that OK
    // starts.
    EXPECT_FALSE(dialog->reading_shown());
    dialog->findChild<QPushButton*>("Command3")->click();
    // Read straight after the click, which returns when the loading is over: both files are
    // counted, so value and maximum are 2.
    reading = dialog->reading_shown();
    bar_value = dialog->findChild<QProgressBar*>("ProgressBar1")->value();
    bar_maximum = dialog->findChild<QProgressBar*>("ProgressBar1")->maximum();
    // If OK did not close the dialog, it is rejected here; otherwise the modal loop would go on
    // and the test would hang.
    if (dialog->isVisible()) dialog->reject();
  });
  ASSERT_TRUE(RunAsciiLoadDialog(windows, n, ctx, patterns, ini, nullptr, {}));
  EXPECT_EQ(width, 700);  // 10500 twips
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 100);
  EXPECT_TRUE(reading);
  EXPECT_EQ(bar_maximum, 2);
  EXPECT_EQ(bar_value, 2);
  EXPECT_EQ(windows.record(n).DatasetCount, 2);
  // Loaded afresh from the disk, so the check covers what was really written. 700 pixels times 15
  // gives 10500 again, with nothing lost in the conversion both ways.
  const platform::Profile back = platform::Profile::load(ini);
  EXPECT_EQ(back.get("Windowing", "FilesASCIIWidth"), "10500");
  EXPECT_EQ(back.get("Windowing", "FilesASCIILeft"), "3000");
  EXPECT_EQ(back.get("Windowing", "FilesASCIITop"), "1500");
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// A table named on the command line joins the first Common window and is read alone: a computed dataset and an
// edited saved one stay as they are. An INF file opens in a new window; a project's window reads its INF file.
TEST(DatasetFileCommands, CommandLineAndProjectFiles) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  // The Y values on disk are 1 and 2, while the dataset made from this file below holds 9 and 9. A
  // reload would therefore be seen at once.
  telk::testing::write_file(dir / "saved.txt", "s\n1 1\n2 2\n");
  telk::testing::write_file(dir / "new.txt", "n\n5 50\n6 60\n");
  CommonHostSetUp setup;
  // The names are bound to the members of the set-up by position, so they must follow the order in
  // which it declares them.
  auto& [mdi, dialogs, settings, open, host] = setup;
  settings.HeaderRows = 1;
  settings.Column_X_No = 1;
  settings.Column_Y_No = 2;
  settings.MulKoe = 1;
  settings.AutoCommaToDot = true;
  const int16_t n = host.create(true);
  CommonWindowRecord& w = host.records().record(n);
  CommonDataset computed;
  // No such file is written to the folder, so this dataset could not be restored if the command
  // read the window's files again.
  computed.FileName = "Average.txt";
  computed.Header = "Average";
  computed.XData = {1, 2};
  computed.YData = {7, 8};
  computed.PointCount = 2;
  // A copy of the computed dataset, with the fields changed that make it one saved to a file.
  CommonDataset edited = computed;
  edited.FileName = (dir / "saved.txt").string();
  edited.YData = {9, 9};
  edited.Saved = true;
  edited.HeaderRows = 1;
  edited.XColumn = 1;
  edited.YColumn = 2;
  AppendCommonDataset(w, computed);
  AppendCommonDataset(w, edited);

  // The new table must come third, with the first two keeping their values in memory.
  OpenDatasetFile(host, dir / "new.txt", DatasetFileKind::Ascii);
  ASSERT_EQ(w.DatasetCount, 3) << dialogs.transcript();
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{7, 8}));
  EXPECT_EQ(w.dataset(2).YData, (std::vector<double>{9, 9}));
  EXPECT_EQ(w.dataset(3).YData, (std::vector<double>{50, 60}));
  EXPECT_TRUE(host.widget(n)->action("menuShiftX")->isVisible());

  DatasetFileContext ctx{settings, dialogs};
  w.Caption = "stars";
  ASSERT_TRUE(WriteInfFile(dir / "s.inf", w, ctx));  // names Average.txt, which has no file: it is dropped
  OpenDatasetFile(host, dir / "s.inf", DatasetFileKind::Inf);
  // The caption "stars" is already taken by the first window, so the new one is looked up as
  // "stars_". Zero means that no window was found.
  const int16_t m = host.records().find_by_caption("stars_");
  ASSERT_NE(m, 0);
  // Three datasets were in the window when the file was written, and the two with a file behind
  // them come back.
  EXPECT_EQ(host.records().record(m).DatasetCount, 2);
  EXPECT_EQ(host.records().record(m).InfFile, (dir / "s.inf").string());
  const int16_t p = host.open_project_window((dir / "s.inf").string(), "", 0, 0, 0, 0, 0, false);
  EXPECT_EQ(host.records().record(p).DatasetCount, 2);
  // The dropped dataset leaves no gap: the table that was third is now second.
  EXPECT_EQ(host.records().record(p).dataset(2).YData, (std::vector<double>{50, 60}));
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// The File menu's file items: TAB tables made and loaded through their dialogs, "Load Project" handing the chosen
// file to the program, and the items of the main window's dialogs handed over by name.
TEST(DatasetFileCommands, FileMenuItems) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "p.p20", "[x]\n");
  CommonHostSetUp setup;
  auto& [mdi, dialogs, settings, open, host] = setup;
  settings.MulKoe = 1;
  // Both callbacks write to the same list, so one comparison at the end checks the values and also
  // the order of the calls.
  std::vector<std::string> handed;
  host.main_window_command = [&](const std::string& name) { handed.push_back(name); };
  host.open_project = [&](const std::filesystem::path& p) { handed.push_back(p.string()); };
  std::string tab_folder;
  host.tab_folder = &tab_folder;
  const int16_t n = host.create(true);
  CommonWindowWidget* widget = host.widget(n);
  CommonDataset d;
  d.Header = "Vega";
  d.XData = {1, 2, 3};
  d.YData = {4, 5, 6};
  AppendCommonDataset(host.records().record(n), d);

  // The answer has to be queued before the item is triggered, because the path is asked for during
  // the trigger.
  dialogs.answer_path(dir / "v.tab");
  widget->action("menuMakeDATasIs")->trigger();
  EXPECT_TRUE(std::filesystem::exists(dir / "v.tab")) << dialogs.transcript();
  // A second, empty window takes the file, so its one dataset can only have come from the table
  // just written.
  const int16_t m = host.create(true);
  dialogs.answer_path(dir / "v.tab");
  host.widget(m)->action("menuFileLoadDAT")->trigger();
  ASSERT_EQ(host.records().record(m).DatasetCount, 1) << dialogs.transcript();
  EXPECT_EQ(host.records().record(m).dataset(1).YData, (std::vector<double>{4, 5, 6}));
  // The host writes the folder of the chosen table through the pointer set above.
  EXPECT_EQ(tab_folder, dir.path().string());
  EXPECT_TRUE(host.widget(m)->action("menuFull")->isVisible());

  dialogs.answer_path(dir / "p.p20");
  widget->action("menuLoad100Project")->trigger();
  for (const char* name : {"menuFileLoad100", "menuFile200Normalize", "menuFileSingleOrdersToMulti", "menuFileDatabase"})
    widget->action(name)->trigger();
  // The project arrives as its full path through its own callback, and the other items by their
  // action names, in the order triggered.
  EXPECT_EQ(handed, (std::vector<std::string>{(dir / "p.p20").string(), "menuFileLoad100", "menuFile200Normalize",
                                              "menuFileSingleOrdersToMulti", "menuFileDatabase"}));
  // Loading a project also leaves the folder of the chosen file in the settings.
  EXPECT_EQ(settings.Default100PrgDir, dir.path().string());
}

}  // namespace
}  // namespace telk::specbench
