// telk20t's own windows over their logic: the ASCII converter ("Select ASCII File(s) To Transform "), the merging
// of two .200 files (" Merge two 200 files") and the batch transformation of FITS images ("Image(s) Transform").
#pragma once

#include <array>

#include <QDialog>

#include "specbench/common_window/ascii_converter.hpp"
#include "specbench/files/image_transform.hpp"
#include "specbench/files/merge200.hpp"

// Only pointers to these Qt classes appear below, so declarations are enough here; a source that
// calls their methods must include the Qt headers itself.
class QCheckBox;
class QFileSystemModel;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;
class QTreeView;
class QTreeWidget;

namespace telk::specbench {

// The dialog keeps references to the logic, the dialogs service and the pattern string, not
// copies, so all three must outlive it. The folder is held by value.
class AsciiConverterWidget : public QDialog {
 public:
  AsciiConverterWidget(AsciiConverterLogic& logic, platform::Dialogs& dialogs, const std::filesystem::path& folder,
                       std::string& patterns, QWidget* parent = nullptr);
  QListWidget* folder_files() const { return files_; }
  QListWidget* chosen() const { return chosen_; }
  QPushButton* ok_button() const { return ok_; }
  void refresh();

 private:
  void fill_folder();
  platform::Dialogs& logic_dialogs();
  AsciiConverterLogic& logic_;
  platform::Dialogs& dialogs_;
  std::filesystem::path folder_;
  std::string& patterns_;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLineEdit* pattern_ = nullptr;
  QListWidget *files_ = nullptr, *chosen_ = nullptr;
  QTextEdit* preview_ = nullptr;
  QFrame* params_ = nullptr;
  QLineEdit *rows_ = nullptr, *colx_ = nullptr, *coly_ = nullptr, *mul_ = nullptr, *object_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class Merge200Widget : public QDialog {
 public:
  Merge200Widget(platform::Dialogs& dialogs, QWidget* parent = nullptr);
  // The five name boxes (Text1..Text5); a box still showing its prompt counts as not set.
  QLineEdit* box(int k) const { return boxes_[static_cast<size_t>(k - 1)]; }
  QPushButton* merge_button() const { return merge_; }

 protected:
  // Qt calls this only for objects that had this dialog installed as their event filter; returning
  // true stops the event there, false lets it go on to the watched object.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Merge200Names names() const;
  platform::Dialogs& dialogs_;
  // box(k) counts from 1: box(1) is boxes_[0] and box(5) is boxes_[4]. The index is not checked,
  // so k must stay within 1 to 5.
  std::array<QLineEdit*, 5> boxes_{};
  QPushButton* merge_ = nullptr;
};

class ImageTransformWidget : public QDialog {
 public:
  ImageTransformWidget(const GroupFileTable& files, platform::Dialogs& dialogs, QWidget* parent = nullptr);
  QPushButton* run_button() const { return run_; }
  QTextEdit* log() const { return log_; }
  QCheckBox* create_fds() const { return fds_; }

 private:
  // Held by reference: the table must stay alive as long as the dialog does, and const keeps the
  // dialog from changing it through this member.
  const GroupFileTable& files_;
  platform::Dialogs& dialogs_;
  QTreeWidget* tree_ = nullptr;
  QCheckBox *swap_ = nullptr, *keep_ = nullptr, *fds_ = nullptr, *last_ = nullptr, *per_cm_ = nullptr;
  QLineEdit* coeff_ = nullptr;
  QPushButton *run_ = nullptr, *cancel_ = nullptr;
  QTextEdit* log_ = nullptr;
};

}  // namespace telk::specbench
