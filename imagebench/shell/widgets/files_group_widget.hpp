// The file-group picker "Select Files to Process" (frmFilesGroup) on Qt Widgets: the folder tree, the pattern box,
// the files of the folder, the chosen files with "=>", "<-", "<=", "<- Check File ->", the header box and the
// number boxes. It shows the state of FilePickerLogic and forwards every action to it. The dialog keeps a fixed
// height of 277 pixels; its controls share the width as the window is widened.
#pragma once

#include <QDialog>

#include "imagebench/shell/file_picker.hpp"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTreeView;

namespace telk::imagebench {

class FilesGroupWidget : public QDialog {
 public:
  FilesGroupWidget(FilePickerLogic& logic, QWidget* parent = nullptr);

  QLineEdit* pattern_box() const { return pattern_; }
  QListWidget* file_list() const { return files_; }
  QListWidget* chosen_list() const { return chosen_; }
  QTextEdit* header_box() const { return header_; }
  QPushButton* button(const char* name) const;
  void show_state();

 protected:
  void reject() override;  // Escape and the close box: the group stays as it is
  void done(int result) override;

 private:
  FilePickerLogic& logic_;
  QLineEdit* pattern_ = nullptr;
  QTreeView* folders_ = nullptr;
  QFileSystemModel* model_ = nullptr;
  QListWidget* files_ = nullptr;
  QListWidget* chosen_ = nullptr;
  QTextEdit* header_ = nullptr;
  QLineEdit* boxes_[3] = {};
  QLabel* box_labels_[3] = {};
  QProgressBar* progress_ = nullptr;
};

// Runs the picker modally on `chosen` (the RunFilePicker of the tool registry).
void run_files_group_widget(ChosenFiles& chosen, PickerHeaderReader& headers, platform::Dialogs& dialogs,
                            const WorkbenchSettings& settings, QWidget* parent);

}  // namespace telk::imagebench
