/*
 * Drives the load dialog and the manual size window as a user would, with scripted message boxes
 * and canned headers in place of the real ones. The load tests build a scratch folder, open the
 * logic object first and then put the widget on it, and compare the widgets with the session's
 * result. The size test cannot act after the call that shows its window, since that call blocks,
 * so it queues its clicks beforehand. The folder tree is filled in the background and needs a wait
 * with the event loop running.
 */
#include "imagebench/shell/widgets/load_dialog_widget.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QTreeView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "imagebench/shell/tests/shell_fakes.hpp"
#include "imagebench/shell/widgets/tests/folder_tree_probe.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

// Follows one dialog from the first listing through two changes of pattern to a loaded file; each
// step starts from the list the step before left behind.
TEST(LoadDialogWidgetSmoke, ShowsFilesHeaderAndObjectAndLoads) {
  telk::testing::ensure_qt_application("wb_shell_widget_tests");

  ScratchDir dir;
  const std::string path = (dir / "a.fits").string();
  // The cards describe 2 x 2 pixels of 32-bit floating point, 16 bytes of data; the 2880 zero
  // bytes appended below are one full FITS block holding them.
  std::string bytes = testing::header_block({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                             "NAXIS   =                    2", "NAXIS1  =                    2",
                                             "NAXIS2  =                    2", "OBJECT  = 'Vega'"});
  write_file(path, bytes + std::string(2880, '\0'));
  write_file(dir / "b.txt", "text");
  platform::ScriptedDialogs dialogs;
  testing::CannedHeaders headers;
  HeaderFacts f;
  f.accepted = true;
  f.header_length = 2880;
  f.naxis1 = 2;
  f.naxis2 = 2;
  f.bitpix = -32;
  f.object = "Vega";
  // The facts are looked up by path, so the key has to be the same string that the dialog forms
  // from the folder and the file name.
  headers.facts[path] = f;
  testing::FakeDisplay display;
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  settings.DefaultPath = dir.path().string() + "/";
  ImageSession session(dialogs, headers, display, settings);
  // Set before the dialog opens, so that the first listing already leaves out b.txt.
  session.file_pattern() = "*.fits";

  LoadDialog logic(session);
  logic.open();
  LoadDialogWidget w(logic);
  w.show();
  EXPECT_EQ(w.windowTitle().toStdString(), "Select File to Load");
  EXPECT_EQ(w.pattern_box()->text().toStdString(), "*.fits");
  ASSERT_EQ(w.file_list()->count(), 1);
  EXPECT_EQ(w.file_list()->item(0)->text().toStdString(), "a.fits");
  EXPECT_TRUE(w.findChild<QCheckBox*>("Check1")->isChecked());
  EXPECT_EQ(w.findChild<QCheckBox*>("Check1")->text().toStdString(), "Native FITS");

  // Typing a pattern lists the folder again.
  w.pattern_box()->setText("*.*");
  // setText does not emit textEdited, which Qt sends only for the user's typing, so the test emits
  // it by hand.
  emit w.pattern_box()->textEdited("*.*");
  ASSERT_EQ(w.file_list()->count(), 2);

  // Enter in the pattern box applies the pattern and keeps the dialog open; nothing is loaded.
  w.pattern_box()->setText("*.txt");
  w.pattern_box()->setFocus();
  // The new pattern was set without textEdited, so the list still holds two files here. That it
  // shrinks to b.txt alone proves that Enter applied the pattern.
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(w.pattern_box(), &enter);
  }
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(logic.accepted());
  ASSERT_EQ(w.file_list()->count(), 1);
  EXPECT_EQ(w.file_list()->item(0)->text().toStdString(), "b.txt");
  w.pattern_box()->setText("*.*");
  emit w.pattern_box()->textEdited("*.*");
  ASSERT_EQ(w.file_list()->count(), 2);

  w.file_list()->setCurrentRow(0);
  // Changing the current row does not emit itemClicked, so the click is emitted separately. Row 0
  // has to be a.fits, the file with canned facts.
  emit w.file_list()->itemClicked(w.file_list()->item(0));
  EXPECT_EQ(w.object_label()->text().toStdString(), "Vega");
  EXPECT_EQ(w.findChild<QLineEdit*>("Text2")->text().toStdString(), "-32");
  EXPECT_TRUE(w.header_view()->toPlainText().startsWith("SIMPLE  =                    T"));

  w.findChild<QPushButton*>("Command1")->click();
  EXPECT_TRUE(logic.accepted());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(session.image().path, path);
}

// The folder tree opens on the data folder: the folder is current and in view once the folders above it are
// listed, though it lies below many others (the tree starts at "/", and the folders of every level above it are
// listed in the background).
TEST(LoadDialogWidgetSmoke, FolderTreeShowsTheDataFolder) {
  telk::testing::ensure_qt_application("wb_shell_widget_tests");
  ScratchDir dir;
  // Makes f100 to f179, which sort before zz and push it far down the tree. With zz the scratch
  // folder holds 81 folders, the row count awaited below.
  for (int k = 0; k < 80; ++k) std::filesystem::create_directories(dir / ("f" + std::to_string(100 + k)));
  const std::filesystem::path data = dir / "zz" / "night1";
  std::filesystem::create_directories(data);
  platform::ScriptedDialogs dialogs;
  testing::CannedHeaders headers;
  testing::FakeDisplay display;
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  settings.DefaultPath = data.string() + "/";
  ImageSession session(dialogs, headers, display, settings);
  LoadDialog logic(session);
  logic.open();
  LoadDialogWidget w(logic);
  w.show();
  auto* tree = w.findChild<QTreeView*>("Dir1");
  ASSERT_NE(tree, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  // The data folder is current at once, before the listing is complete; the same check after the
  // wait shows that the rows added meanwhile did not move the selection.
  EXPECT_EQ(model->filePath(tree->currentIndex()).toStdString(), data.string());
  // Until every folder above it is listed (a few seconds at most), and a little longer for the view to follow.
  ASSERT_TRUE(testing::spin_until(
      [&] { return testing::listed_down_to(*model, tree->currentIndex(), dir.path().string(), 81); }, 30000));
  EXPECT_EQ(model->filePath(tree->currentIndex()).toStdString(), data.string());
  EXPECT_TRUE(testing::in_view(*tree, tree->currentIndex())) << testing::where(*tree, tree->currentIndex());
}

// The size window of a file without header: 99999999 x 99999999 is refused with the range of X and the window
// stays; sizes inside close it with them.
TEST(ManualSizeWidgetSmoke, AHugeSizeIsRefusedWithItsRangeAndTheWindowStays) {
  telk::testing::ensure_qt_application("wb_shell_widget_tests");
  platform::ScriptedDialogs dialogs;
  // The refusal's message box gets this answer, so the test does not have to script one.
  dialogs.set_default_answer(platform::Answer::OK);
  std::int32_t n1 = 0, n2 = 0;
  ManualSizeDialog sizes(2048, n1, n2, &dialogs);
  bool stayed = false;
  std::string label;
  // Queued before the window exists: run_manual_size_widget blocks in its own event loop, which
  // then runs this code with the window as the active modal widget. The captured locals outlive it
  // because that call returns first.
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->objectName().toStdString(), "frmManualXY");
    for (auto* l : w->findChildren<QLabel*>())
      if (l->text().startsWith("File has")) label = l->text().toStdString();
    w->findChild<QLineEdit*>("Text1")->setText("99999999");
    w->findChild<QLineEdit*>("Text2")->setText("99999999");
    QPushButton* ok = nullptr;
    for (auto* b : w->findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    ok->click();
    // click() runs its slots before it returns, so the refusal has already happened when
    // visibility is read.
    stayed = w->isVisible();
    if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS")) w->grab().save(QString(keep) + "/manual_size.png");
    // Both sizes now lie within 2 to 32766, so this OK closes the window and lets the blocked call
    // return.
    w->findChild<QLineEdit*>("Text1")->setText("32");
    w->findChild<QLineEdit*>("Text2")->setText("16");
    ok->click();
  });
  run_manual_size_widget(sizes, nullptr);
  EXPECT_EQ(label, "File has 2048 bytes");
  EXPECT_TRUE(stayed);
  // Both numbers were too large, yet exactly one message is expected, the one for X. The accepted
  // sizes add none.
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"X must be in range 2-32766"});
  EXPECT_EQ(n1, 32);
  EXPECT_EQ(n2, 16);
}

}  // namespace
}  // namespace telk::imagebench
