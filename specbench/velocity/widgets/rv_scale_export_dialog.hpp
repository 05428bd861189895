// The dialog of the velocity-scale export ("seen Part in Radial Velocity scale"), thin over its logic
// (common_window/order_export.hpp): FormAddToInRVscale, the header and the corrections of the exported dataset. A
// fixed tool window without a close box, centred on its owner; OK and Cancel (or Esc) run the logic's ok() and
// cancel() and close the dialog.
#pragma once

#include <QDialog>

#include "specbench/common_window/order_export.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telk::specbench {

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
