// Smoke tests of Lumisift's window offscreen: the controls show the logic, the menu runs its commands, a
// double-click opens a spectrum; and the program's --help.
#include "companions/Lumisift/lumisift_widget.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::lumisift {
namespace {

using telk::testing::header;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// One window carries the whole sequence, so the order matters: the menu command writes the list
// file that the later search reads, and the row found by that search is the one double-clicked.
TEST(LumisiftWidget, MenuCommandsAndDoubleClick) {
  telk::testing::ensure_qt_application("lumisift_widget_tests");
  telk::testing::ScratchDir dir;
  const std::string root = (dir / "data").string();
  std::filesystem::create_directories(root + "/night1");
  // Vega lies one folder down and Deneb at the root, so a count of two shows that the search
  // descends into subfolders.
  write_file(root + "/night1/vega.fits", header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
                                                   value_card("NAXIS1", "4"), "OBJECT  = 'Vega'"}));
  write_file(root + "/deneb.fits", header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
                                                   value_card("NAXIS1", "4"), "OBJECT  = 'Deneb'"}));
  platform::ScriptedDialogs dialogs;
  // A dialog that has no queued answer fails the test and names its text.
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  std::vector<std::string> opened;
  // The launcher callback records the program with its first argument and reports success through
  // an empty error code; at(0) throws if no argument is passed.
  Lumisift logic(dialogs, dir / "Lumisift.ini", [&](const std::string& program, const std::vector<std::string>& a) {
    opened.push_back(program + " " + a.at(0));
    return std::error_code();
  });
  LumisiftWidget window(logic);
  logic.start();
  window.sync();
  window.show();
  EXPECT_EQ(window.windowTitle(), "Lumisift 1.0.12");
  QStringList captions;
  for (QAction* a : window.file_menu()->actions())
    if (!a->isSeparator()) captions << a->text();
  // Captions are compared exactly and in menu order: the double space in the disc search and the
  // trailing space in "Load all files " belong to them.
  EXPECT_EQ(captions, (QStringList{"Make list of All spectra", "Find *.fits  in Disc (slow)", "Find in List",
                                   "Save findings in *.p20", "Load all files ", "Exit"}));
  EXPECT_EQ(window.find_button()->text(), "Find Files");
  EXPECT_EQ(window.path_box()->text(), "");

  window.path_box()->setText(QString::fromStdString(root));
  window.action("Make list of All spectra")->trigger();
  // The expected list is a count, then one quoted path and object name per line with CRLF ends;
  // 'Vega' in the header comes out as "VEGA " in upper case with a trailing blank.
  EXPECT_EQ(read_file(root + "/all-spectra.txt"), "2\r\n\"" + root + "/deneb.fits\",\"DENEB \"\r\n\"" + root +
                                                      "/night1/vega.fits\",\"VEGA \"\r\n");
  // The whole list, not its last stage (which found no *.200 file): two spectra in two folders.
  EXPECT_EQ(window.summary()->text().toStdString(), "2 Files found in 2 Directories");

  window.names_box()->setPlainText("vega");
  // The answer is queued before the click because the search asks for its list file while the
  // click is being handled.
  dialogs.answer_path(root + "/all-spectra.txt");
  window.find_button()->click();
  // ASSERT ends the test on an empty list, since item(0) would then be null.
  ASSERT_EQ(window.paths()->count(), 1);
  EXPECT_EQ(window.names()->item(0)->text(), "VEGA ");
  EXPECT_EQ(window.list_label()->text(), QString::fromStdString(root + "/all-spectra.txt"));
  // Qt reports a child as visible only while its window is shown, so the checks on the path box
  // rely on show() above.
  EXPECT_FALSE(window.progress()->isVisible());
  EXPECT_TRUE(window.path_box()->isVisible());
  EXPECT_TRUE(window.file_menu()->isEnabled());

  window.names()->setCurrentRow(0);
  EXPECT_EQ(window.paths()->currentRow(), 0);
  // Emitting the signal directly tests what is connected to it without depending on mouse
  // positions.
  emit window.names()->itemDoubleClicked(window.names()->item(0));
  EXPECT_EQ(opened, std::vector<std::string>{"telk-fits " + root + "/night1/vega.fits"});
  window.close();
}

// The display variables are emptied, so --help must answer without a window system, and the
// scratch folder must stay empty.
TEST(LumisiftProgram, HelpPrintsTheUsageAndStartsNothing) {
  telk::testing::ScratchDir dir;
  const auto r = telk::testing::run({telk::testing::built_program("Lumisift").string(), "--help"}, dir.path(), {},
                                    {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(r.out.rfind("Usage: Lumisift\n", 0), 0u) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace telk::lumisift

namespace telk::lumisift {
namespace {

TEST(LumisiftWidget, PathBoxHasALabelAndAFolderChooser) {
  telk::testing::ensure_qt_application("lumisift_widget_tests");
  telk::testing::ScratchDir dir;
  std::filesystem::create_directories(dir / "spectra");
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  Lumisift logic(dialogs, dir / "Lumisift.ini", [](const std::string&, const std::vector<std::string>&) {
    return std::error_code();
  });
  LumisiftWidget window(logic);
  logic.start();
  window.sync();
  window.show();
  // The path box is named by a label whose buddy it is.
  bool labelled = false;
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->buddy() == window.path_box()) labelled = !label->text().isEmpty();
  EXPECT_TRUE(labelled);
  auto* choose = window.findChild<QPushButton*>("chooseFolder");
  ASSERT_NE(choose, nullptr);
  dialogs.answer_path(dir / "spectra");
  choose->click();
  // The chosen folder reaches the box with a slash appended.
  EXPECT_EQ(window.path_box()->text().toStdString(), (dir / "spectra").string() + "/");
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].kind, platform::DialogKind::Folder);
  EXPECT_EQ(dialogs.records()[0].caption, "Where are your spectra? Set the Directory");
}

}  // namespace
}  // namespace telk::lumisift
