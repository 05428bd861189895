// The load dialog "Select File to Load", the size window for files without FITS header and the wait window, on
// Qt Widgets. They show the state of their logic and forward every user action to it.
#pragma once

#include <QDialog>

#include "imagebench/shell/image_session.hpp"

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;
class QTreeView;

namespace telk::imagebench {

class LoadDialogWidget : public QDialog {
 public:
  LoadDialogWidget(LoadDialog& logic, QWidget* parent = nullptr);
  void show_state();

  QLineEdit* pattern_box() const { return pattern_; }
  QListWidget* file_list() const { return list_; }
  QTextEdit* header_view() const { return header_; }
  QLabel* object_label() const { return object_; }

 protected:
  void reject() override;  // Escape and the close box count as "Cancel"

 private:
  void show_list();
  void do_load();

  LoadDialog& logic_;
  QLineEdit* pattern_ = nullptr;
  QTreeView* folders_ = nullptr;
  QFileSystemModel* model_ = nullptr;
  QListWidget* list_ = nullptr;
  QTextEdit* header_ = nullptr;
  QLabel* object_ = nullptr;
  QCheckBox* native_ = nullptr;
  QCheckBox* rotate_ = nullptr;
  QLineEdit* length_ = nullptr;
  QLineEdit* bitpix_ = nullptr;
  QLineEdit* bscale_ = nullptr;
  QLineEdit* bzero_ = nullptr;
  bool closing_ = false;
};

// Runs the size window modally over `sizes`.
void run_manual_size_widget(ManualSizeDialog& sizes, QWidget* parent);

// The wait window "PLEASE WAIT...", shown without blocking while an image is read.
class WaitWindow {
 public:
  explicit WaitWindow(QWidget* owner) : owner_(owner) {}
  ~WaitWindow();
  void show(bool on);

 private:
  QWidget* owner_;
  QDialog* dialog_ = nullptr;
};

}  // namespace telk::imagebench
