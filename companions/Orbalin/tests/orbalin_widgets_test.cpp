// Smoke tests of Orbalin's windows offscreen: files picked and checked in the selection window, "OK" opening the
// conversion window, a run through the depth range dialog to the report; and the program's --help.
#include "companions/Orbalin/orbalin_widgets.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orbalin {
namespace {

using telk::testing::read_file;
using telk::testing::write_file;

// Text of a small VALD extract with CR LF line ends: a heading that begins with "Elm Ion", the
// signature the selection window looks for, one data line and "end". `depth` lands in the tenth
// comma-separated field, which is the depth column number the conversion window is expected to
// show.
std::string vald(const std::string& wl, const std::string& depth) {
  return "Elm Ion       WL_air(A)   Excit(eV) Vmic log gf*\r\n'Fe 1',       " + wl +
         ",  2.3450,  1.0, -1.234, 7.000,-6.000,-7.000, 1.000, " + depth + ", 'ref'\r\nend\r\n";
}

TEST(OrbalinWidgets, SelectThenConvert) {
  // Qt needs an application object before the first widget is built, so this comes ahead of
  // OrbalinApp.
  telk::testing::ensure_qt_application("orbalin_widget_tests");
  telk::testing::ScratchDir dir;
  // The two depths differ so that the range found later has two distinct ends, 0.250 from b.vald
  // and 0.500 from a.vald. c.txt lacks the signature and has to be refused.
  write_file(dir / "a.vald", vald("5000.1234", "0.500"));
  write_file(dir / "b.vald", vald("6000.5000", "0.250"));
  write_file(dir / "c.txt", "not a VALD file\r\n");
  std::filesystem::create_directory(dir / "sub");
  platform::ScriptedDialogs dialogs;
  // A dialog nobody scripted an answer for fails the test with its text.
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  OrbalinApp app(dialogs, dir.path());
  app.show();
  SelectionWidget& selection = app.selection_window();
  EXPECT_EQ(selection.windowTitle(), "Select VALD files to make LIN-type  one");
  EXPECT_EQ(selection.signature()->text(), "Elm Ion");
  // The three files count, the folder "sub" does not: it is looked up in the folder list on the
  // next line.
  ASSERT_EQ(selection.files()->count(), 3);
  EXPECT_NE(selection.folders()->findItems("sub", Qt::MatchExactly).size(), 0);
  selection.pattern()->setText("*.vald");
  // setText() does not emit editingFinished, which Qt sends on Return or loss of focus, so the
  // test emits it to have the pattern applied.
  emit selection.pattern()->editingFinished();
  EXPECT_EQ(selection.files()->count(), 2);
  // An emptied pattern comes back as "*.*", which lists c.txt again; the report below depends on
  // that.
  selection.pattern()->setText("");
  emit selection.pattern()->editingFinished();
  EXPECT_EQ(selection.pattern()->text(), "*.*");
  // All three entries are selected, c.txt included, so one press of "=>" covers both accepting and
  // refusing.
  for (int k = 0; k < selection.files()->count(); ++k) selection.files()->item(k)->setSelected(true);
  selection.button("=>")->click();
  ASSERT_EQ(selection.chosen()->count(), 2);
  // The selection's report joins its lines with CR LF; read back from the text box they are parted
  // by LF alone.
  EXPECT_EQ(selection.results()->toPlainText().toStdString(),
            (dir / "a.vald").string() + "\n" + (dir / "b.vald").string() + "\nFile " + (dir / "c.txt").string() +
                "\n is not VALD file\n");
  selection.button("OK")->click();

  ConversionWidget* conversion = app.conversion_window();
  // An ASSERT, since the pointer is dereferenced from here on.
  ASSERT_NE(conversion, nullptr);
  EXPECT_TRUE(conversion->isVisible());
  EXPECT_FALSE(selection.isVisible());
  EXPECT_EQ(conversion->windowTitle(), "Make LIN (\"WIDTH\"-type) file from VALD data");
  EXPECT_EQ(conversion->files()->count(), 2);
  EXPECT_TRUE(conversion->new_layout()->isChecked());
  EXPECT_EQ(conversion->setting("Depth - Column Number")->text(), "10");
  EXPECT_FALSE(conversion->go_button()->isEnabled());
  // The answer is queued before choose_output() asks for the path. Until an output file is named
  // the go button stays disabled, as checked just above.
  dialogs.answer_path(dir / "out.lin");
  conversion->choose_output();
  EXPECT_TRUE(conversion->go_button()->isEnabled());
  EXPECT_EQ(conversion->output_label()->text().toStdString(), " To be saved as: " + (dir / "out.lin").string());

  // The first click does not finish the run: it stops with the continue button showing and the
  // depth limits filled in from the two files.
  conversion->go_button()->click();
  EXPECT_TRUE(conversion->continue_button()->isVisible());
  EXPECT_EQ(conversion->min_depth()->text(), "0.250");
  EXPECT_EQ(conversion->max_depth()->text(), "0.500");
  EXPECT_EQ(conversion->close_button()->text(), "close");
  // The limits are left as found, so the run goes on with the range 0.250 to 0.500.
  conversion->continue_button()->click();
  EXPECT_FALSE(conversion->continue_button()->isVisible());
  EXPECT_EQ(conversion->status_label()->text(), "Done");
  // The size alone is compared, 3 times 122 = 366 bytes.
  EXPECT_EQ(read_file(dir / "out.lin").size(), 122u * 3);
  // Just the end of the text is compared, so what the run printed earlier may change without
  // failing here.
  EXPECT_TRUE(conversion->text()->toPlainText().endsWith(
      QString::fromStdString("All Done. File " + (dir / "out.lin").string() + " created")));
  conversion->close_button()->click();
  EXPECT_FALSE(conversion->isVisible());
}

// Orbalin's two windows, as main starts them (OrbalinApp, then "OK" with a file), are driven by buttons alone: no
// menu bar, no menu and no popup of their own, so the programs' table of menu items has no row for Orbalin. A menu
// added to either window fails here until it gets its rows.
TEST(OrbalinWidgets, NeitherWindowHasMenusOrPopups) {
  telk::testing::ensure_qt_application("orbalin_widget_tests");
  telk::testing::ScratchDir dir;
  write_file(dir / "a.vald", vald("5000.1234", "0.500"));
  platform::ScriptedDialogs dialogs;
  OrbalinApp app(dialogs, dir.path());
  app.show();
  // Lists what would count as a menu among the window's descendants, at any depth. A popup built
  // on demand is no child widget beforehand, so the two context menu policies by which a program
  // supplies its own popup are checked as well. Qt's default policy, under which text fields show
  // their standard edit menu, is not counted.
  auto menus_of = [](QWidget* window) {
    std::vector<std::string> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (qobject_cast<QMenuBar*>(w) || qobject_cast<QMenu*>(w)) found.push_back("menu " + w->objectName().toStdString());
      if (w->contextMenuPolicy() == Qt::ActionsContextMenu || w->contextMenuPolicy() == Qt::CustomContextMenu)
        found.push_back("popup of " + std::string(w->metaObject()->className()));
    }
    return found;
  };
  SelectionWidget& selection = app.selection_window();
  EXPECT_EQ(menus_of(&selection), std::vector<std::string>{});
  // a.vald is the sole file in the folder, hence entry 0. It has to be chosen first, because "OK"
  // with an empty list is refused and opens no second window.
  selection.files()->item(0)->setSelected(true);
  selection.button("=>")->click();
  selection.button("OK")->click();
  ASSERT_NE(app.conversion_window(), nullptr);
  EXPECT_EQ(menus_of(app.conversion_window()), std::vector<std::string>{});
  app.conversion_window()->close();
}

TEST(OrbalinProgram, HelpPrintsTheUsageAndStartsNothing) {
  telk::testing::ScratchDir dir;
  // The display variables are passed empty, so the usage has to be printed without a display to
  // connect to.
  const auto r = telk::testing::run({telk::testing::built_program("Orbalin").string(), "-h"}, dir.path(), {},
                                    {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // rfind() with start position 0 can match at the very beginning only, which makes this a test of
  // the first line.
  EXPECT_EQ(r.out.rfind("Usage: Orbalin\n", 0), 0u) << r.out;
  // The scratch folder is the working folder of the run; it must still be empty afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace telk::orbalin
