// The two small dialogs of the order export, thin over their logic (common_window/order_export.hpp):
// FormAddToAllorders (base name and order range of "Selected orders...") and FormAddToInRVscale (header and
// corrections of the velocity-scale export). Both are fixed tool windows without a close box, centred on their
// owner; OK and Cancel (or Esc) run the logic's ok() and cancel() and close the dialog.
#pragma once

#include <QDialog>

#include "specbench/common_window/order_export.hpp"

class QCheckBox;
class QLabel;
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

class AddToInRVscaleDialog : public QDialog {
 public:
  AddToInRVscaleDialog(AddToInRVscaleLogic& logic, QWidget* owner = nullptr);
  QLabel* whole_shift_label() const { return whole_shift_; }
  QCheckBox* apply_it() const { return apply_it_; }
  QCheckBox* apply_helio() const { return apply_helio_; }
  QCheckBox* apply_lsr() const { return apply_lsr_; }
  QLineEdit* header() const { return header_; }
  QCheckBox* all_windows() const { return all_windows_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }
  // Cancel, and Esc: the logic's cancel(); in the clipboard variant, which has no Cancel, Esc answers as OK.
  void reject() override;

 private:
  void show_checks();
  AddToInRVscaleLogic& logic_;
  QLabel *whole_shift_, *helio_, *lsr_;
  QCheckBox *apply_it_, *apply_helio_, *apply_lsr_, *all_windows_;
  QLineEdit* header_;
  QPushButton *ok_, *cancel_;
};

}  // namespace telk::specbench
