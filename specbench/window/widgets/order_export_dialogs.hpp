// The dialog of the order export, thin over its logic (common_window/order_export.hpp): FormAddToAllorders (base
// name and order range of "Selected orders..."). A fixed tool window without a close box, centred on its owner;
// OK and Cancel (or Esc) run the logic's ok() and cancel() and close the dialog.
#pragma once

#include <QDialog>

#include "specbench/common_window/order_export.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace telk::specbench {

class AddToAllordersDialog : public QDialog {
 public:
  AddToAllordersDialog(AddToAllordersLogic& logic, QWidget* owner = nullptr);
  QRadioButton* object_name() const { return object_name_; }
  QRadioButton* file_name() const { return file_name_; }
  QLineEdit* base_name() const { return base_name_; }
  QLineEdit* first_order() const { return first_order_; }
  QLineEdit* last_order() const { return last_order_; }
  QCheckBox* in_pixels() const { return in_pixels_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }
  // Cancel, and Esc: the logic's cancel().
  void reject() override;

 private:
  AddToAllordersLogic& logic_;
  QRadioButton *object_name_, *file_name_;
  QLineEdit *base_name_, *first_order_, *last_order_;
  QCheckBox* in_pixels_;
  QPushButton *ok_, *cancel_;
};

}  // namespace telk::specbench
