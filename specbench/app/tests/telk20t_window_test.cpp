// telk20t's main window offscreen, and the program as a process: its captions and its own settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QMouseEvent>
#include <QTextEdit>
#include <QToolBar>
#include <QLineEdit>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/process.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/app/classic_windows.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Each test builds its own QApplication and drives the real window classes with ScriptedDialogs in
// place of the user. An answer is queued first, then the button, action or event that asks for it
// is fired, and the result is read from the widgets and from the files left in the scratch folder.
// This test ends the program through its toolbar and checks which settings file that leaves
// behind.
TEST(Telk20tWindow, ClassicCaptionAndItsOwnSettingsFile) {
  int argc = 1;
  char arg0[] = "telk20t";
  char* argv[] = {arg0, nullptr};
  // QApplication keeps references to argc and argv, so both must outlive it; as the first object
  // built it is also destroyed after the widgets.
  QApplication app(argc, argv);
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  TelkFitsMainWindow window(dialogs, settings, dir / "telk20t.ini", Edition::Classic);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle().toStdString(), "Telk20T 3.0.12");
  EXPECT_EQ(window.edition(), Edition::Classic);
  auto* toolbar = window.findChild<QToolBar*>("Toolbar1");
  ASSERT_NE(toolbar, nullptr);
  dialogs.answer(platform::Answer::Yes);
  // The action is picked by its position, so adding or moving a toolbar entry before it changes
  // what is triggered here.
  toolbar->actions()[6]->trigger();  // EndProgram
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(std::filesystem::exists(dir / "telk20t.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "telk-fits.ini"));
}

// The three .200 jobs in a Common window's File menu, and their windows offscreen.
TEST(Telk20tWindow, ClassicJobsAndTheirWindows) {
  int argc = 1;
  char arg0[] = "telk20t";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // A question nobody scripted fails the test and shows its text.
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << r.text; });
  SpectrumSettings settings;
  // Declared before the window, so that both are destroyed after it.
  ProgramState state;
  SpectrumSlots records;
  TelkFitsMainWindow window(dialogs, settings, dir / "telk20t.ini", Edition::Classic);
  window.attach(state, records);
  window.open_first_common_window();
  QApplication::processEvents();
  // value(0) gives a null pointer on an empty list, which the assertion below then reports.
  QMdiSubWindow* common = window.mdi()->subWindowList().value(0);
  ASSERT_NE(common, nullptr);
  QStringList captions;
  for (const char* name : {"menuTransformASCII", "menuMerge200", "menuTransformFITS"}) {
    auto* a = common->findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name;
    captions << a->text();
  }
  EXPECT_EQ(captions.join("|").toStdString(),
            "Transform ASCII to 200 or FITS|Merge two 200 files|Transform FITS files to 200...");

  // The merge window: boxes set by their file dialogs, Merge writes and closes.
  std::vector<int32_t> v(4 * 3, 7);
  // 4 pixels by 3 orders, matching the 12 values in v.
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "a.200"), dir / "a.200", Spectrum200Header(4, 3, "A", false, std::tm{}), v).ok());
  Merge200Widget merge(dialogs);
  merge.show();
  EXPECT_EQ(merge.windowTitle().toStdString(), " Merge two 200 files");
  // Boxes 1 and 3 take the same input and box 5 the output; box 2 is left alone so that its prompt
  // can be checked afterwards.
  for (auto [k, path] : {std::pair{1, dir / "a.200"}, {3, dir / "a.200"}, {5, dir / "m.200"}}) {
    dialogs.answer_path(path);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers the event before it returns, so each queued path is used up before the
    // next round queues another.
    QApplication::sendEvent(merge.box(k), &click);
  }
  EXPECT_EQ(merge.box(2)->text().toStdString(), "Double click here to set the first file's FDS");
  merge.merge_button()->click();
  // One 2880-byte header, then 3 + 3 orders of 4 pixels at 4 bytes: 2880 + 96 = 2976 bytes, with
  // no padding after the data.
  EXPECT_EQ(std::filesystem::file_size(dir / "m.200"), 2880u + 6u * 4u * 4u);

  // The transform window: RUN over one float image, the log, Close.
  std::vector<AsciiOrderFile> orders(1);
  orders[0].path = "o";
  orders[0].x = {5000, 5001, 5002};
  orders[0].y = {1.5, 2.5, 3.5};
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(dir / "s.fits"), orders, "S", BinaryOutputFor(dir / "s.fits")).ok());
  GroupFileTable files;
  GroupFileRow row{(dir / "s.fits").string(), {}};
  // Reads the header of s.fits, so the file has to be written before this.
  ReadGroupHeaderSummary(row.summary, row.path, Edition::Classic);
  files.append(row);
  ImageTransformWidget transform(files, dialogs);
  transform.show();
  transform.run_button()->click();
  EXPECT_FALSE(transform.run_button()->isEnabled());
  EXPECT_NE(transform.log()->toPlainText().toStdString().find(" Writing Done "), std::string::npos);
  // The suffix is appended to the full name, not put in place of .fits.
  EXPECT_TRUE(std::filesystem::exists(dir / "s.fits.200"));

  // The ASCII converter window lists a folder's files by the pattern.
  telk::testing::write_file(dir / "o1.txt", "5000 1\n5001 2\n");
  AsciiConverterLogic logic(settings, dialogs, {});
  std::string patterns = "*.txt";
  AsciiConverterWidget ascii(logic, dialogs, dir.path(), patterns);
  ascii.show();
  // The folder also holds the .200 and .fits files made above, so a count of 1 shows the pattern
  // at work; it also guards item(0) below.
  ASSERT_EQ(ascii.folder_files()->count(), 1);
  // Raises the list's own signal instead of synthesizing mouse events at the item's position.
  emit ascii.folder_files()->itemDoubleClicked(ascii.folder_files()->item(0));
  EXPECT_EQ(logic.chosen().size(), 1u);
  EXPECT_EQ(ascii.chosen()->count(), 1);
}

}  // namespace
}  // namespace telk::specbench
