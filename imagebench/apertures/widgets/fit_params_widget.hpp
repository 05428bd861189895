// "Fit Marks (Deg=2 - linear fit)": the small tool window, above the other windows and centred on the mask
// editor, that sets the number of coefficients and the residual display of the editor's fit of marks and gives
// the "Fit" and "Leave Procedure" commands (through FitMarksControl).
#pragma once

#include <QDialog>

#include "imagebench/apertures/fit_marks_control.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace telk::apertures {

class FitParamsWindow : public QDialog {
  Q_OBJECT
 public:
  FitParamsWindow(FitMarksControl& control, QWidget* editor);

  QLineEdit* degree_box() const { return degree_; }
  QCheckBox* residual_box() const { return residual_; }
  QPushButton* fit_button() const { return fit_; }
  QPushButton* leave_button() const { return leave_; }

 private:
  FitMarksControl& control_;
  QLineEdit* degree_ = nullptr;
  QCheckBox* residual_ = nullptr;
  QPushButton* fit_ = nullptr;
  QPushButton* leave_ = nullptr;
};

}  // namespace telk::apertures
