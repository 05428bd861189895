#if defined(TELK_HAVE_FITSHEADER)
#include "imagebench/shell/widgets/files_group_widget.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QTreeView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/fitsheader_access.hpp"
#include "imagebench/shell/tests/shell_fakes.hpp"
#include "imagebench/shell/widgets/tests/folder_tree_probe.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

TEST(FilesGroupWidgetSmoke, AddRemoveAndOk) {
  telk::testing::ensure_qt_application("wb_shell_widget_tests");
  ScratchDir dir;
  for (const char* n : {"a.fits", "b.fits"})
    write_file(dir / n, testing::header_block({"SIMPLE  =                    T", "BITPIX  =                   16",
                                               "NAXIS   =                    2", "NAXIS1  =                    4",
                                               "NAXIS2  =                    3"}) +
                            std::string(2880, '\0'));
  write_file(dir / "c.txt", "x");
  platform::ScriptedDialogs dialogs;
  FitsModule module([&](std::string_view t) { dialogs.message(std::string(t)); });
  FitsPickerHeaders headers(module);
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  settings.DefaultPath = dir.path().string() + "/";
  ChosenFiles chosen;
  chosen.job = std::string(kJobStatistics);
  chosen.pattern = "*.fits";
  FilePickerLogic logic(chosen, headers, dialogs, settings);
  FilesGroupWidget w(logic);
  w.show();
  EXPECT_EQ(w.windowTitle().toStdString(), "Select File(s) to get Statistic");
  EXPECT_EQ(w.height(), 277);
  ASSERT_EQ(w.file_list()->count(), 2);
  // OK with nothing chosen leaves the dialog open.
  w.button("Command3")->click();
  EXPECT_TRUE(w.isVisible());
  w.file_list()->selectAll();
  w.button("Command6")->click();
  ASSERT_EQ(w.chosen_list()->count(), 2);
  w.chosen_list()->setCurrentRow(0);
  emit w.chosen_list()->itemClicked(w.chosen_list()->item(0));
  EXPECT_EQ(w.windowTitle().toStdString(), "1:" + (dir / "a.fits").string());
  EXPECT_EQ(w.findChild<QLineEdit*>("Text4")->text().toStdString(), "4");
  EXPECT_NE(w.header_box()->toPlainText().toStdString().find("NAXIS1  ="), std::string::npos);
  w.grab().save(QString::fromStdString((telk::testing::build_dir() / "files_group_smoke.png").string()));
  w.button("Command5")->click();
  ASSERT_EQ(w.chosen_list()->count(), 1);
  EXPECT_EQ(w.chosen_list()->item(0)->text().toStdString(), (dir / "b.fits").string());
  w.pattern_box()->setText("*.txt");
  EXPECT_EQ(w.file_list()->count(), 1);
  w.button("Command3")->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.pattern, "*.txt");
  // The dialog's place went to the settings file.
  EXPECT_NE(telk::testing::read_file(settings.ini_path).find("FilesGroupWidth="), std::string::npos);
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
}

// The folder tree opens on the data folder and keeps it in view while the folders above it are listed; a folder
// the user then opens elsewhere stays in view (the tree does not jump back to the data folder).
TEST(FilesGroupWidgetSmoke, FolderTreeShowsTheDataFolderAndThenFollowsTheUser) {
  telk::testing::ensure_qt_application("wb_shell_widget_tests");
  ScratchDir dir;
  for (int k = 0; k < 80; ++k) std::filesystem::create_directories(dir / ("f" + std::to_string(100 + k)) / "sub");
  const std::filesystem::path data = dir / "zz" / "night1";
  std::filesystem::create_directories(data);
  platform::ScriptedDialogs dialogs;
  FitsModule module([&](std::string_view t) { dialogs.message(std::string(t)); });
  FitsPickerHeaders headers(module);
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  settings.DefaultPath = data.string() + "/";
  ChosenFiles chosen;
  chosen.job = std::string(kJobStatistics);
  chosen.pattern = "*.fits";
  FilePickerLogic logic(chosen, headers, dialogs, settings);
  FilesGroupWidget w(logic);
  w.show();
  auto* tree = w.findChild<QTreeView*>("Dir1");
  ASSERT_NE(tree, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  // Every folder above the data folder listed (and sorted), so that no row moves under the user's scroll below.
  ASSERT_TRUE(testing::spin_until(
      [&] { return testing::listed_down_to(*model, tree->currentIndex(), dir.path().string(), 81); }, 30000));
  EXPECT_EQ(model->filePath(tree->currentIndex()).toStdString(), data.string());
  EXPECT_TRUE(testing::in_view(*tree, tree->currentIndex())) << testing::where(*tree, tree->currentIndex());

  // The user scrolls to the first folder and opens it.
  const QModelIndex first = model->index(QString::fromStdString((dir / "f100").string()));
  tree->scrollTo(first, QAbstractItemView::PositionAtTop);
  tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderNoAction);
  tree->expand(first);
  ASSERT_TRUE(testing::spin_until([&] { return model->rowCount(first) == 1; }, 30000));
  // The folders above the scratch folder (the system's temporary folder) are shared with tests running beside this
  // one, whose folders come and go there and move every row below them by a row or two; a jump back to the data
  // folder would put the opened folder some eighty rows out of view.
  const int row_height = tree->visualRect(first).height();
  const int y = tree->visualRect(first).y();
  EXPECT_TRUE(y > -4 * row_height && y < tree->viewport()->height()) << "row at y " << y;
  EXPECT_EQ(model->filePath(tree->currentIndex()).toStdString(), data.string());
}

}  // namespace
}  // namespace telk::imagebench
#endif
