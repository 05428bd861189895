// The ASCII load dialog ("Select File(s) To Plot ") as a Qt dialog over AsciiLoadDialogLogic: a folder tree on
// QFileSystemModel (starting in the working folder; Picture1's button switches to DefaultDir and back), the
// patterns box, the file list, the entry list with its four boxes, the preview, "auto Comma to Dot", OK and
// Cancel. Controls carry the names of the dialog's design (Text1, Dir1, List1_2, ...) for tests.
#pragma once

#include <functional>

#include <QDialog>

#include "specbench/common_window/ascii_load_dialog.hpp"

class QCheckBox;
class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTreeView;
class QWidget;
class QProgressBar;
class QToolButton;

namespace telk::specbench {

class AsciiLoadDialogWidget : public QDialog {
 public:
  AsciiLoadDialogWidget(AsciiLoadDialogLogic& logic, QWidget* parent = nullptr);
  // Shows the logic's state in the controls.
  void refresh();
  // The frame "Reading data..." with its bar at `done` of `total` datasets, shown while OK reads them.
  void show_reading(int done, int total);
  bool reading_shown() const;

 private:
  void fill_files();
  void show_folder();

  AsciiLoadDialogLogic& logic_;
  QFileSystemModel* folders_ = nullptr;
  QTreeView* dir_ = nullptr;
  QLineEdit* patterns_ = nullptr;
  QListWidget* files_ = nullptr;
  QListWidget* entries_ = nullptr;
  QPlainTextEdit* preview_ = nullptr;
  QWidget* frame1_ = nullptr;
  QToolButton* picture1_ = nullptr;
  QLineEdit* boxes_[4] = {};
  QCheckBox* comma_ = nullptr;
  QWidget* reading_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

// "&Load File(s) (ASCII-1set)" of Common window `n`: the unsaved datasets are written first, then the dialog runs
// modally over `parent`, placed as the settings file `ini` keeps it (none when empty); after OK `write_settings`
// (may be empty) stores the changed settings, and on closing in the normal state the placement goes to `ini`.
// True after OK.
bool RunAsciiLoadDialog(CommonWindowRecords& windows, int16_t n, DatasetFileContext& ctx, std::string& patterns,
                        const std::filesystem::path& ini, QWidget* parent, const std::function<void()>& write_settings);

}  // namespace telk::specbench
