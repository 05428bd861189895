// The dialog "Set Image Step" on Qt Widgets: frames "X" and "Y" with the options 1..10, "OK" and "Cancel". The
// state is SetImageStepDialog's; the widget only forwards the clicks.
#pragma once

#include <array>
#include <optional>

#include <QDialog>

#include "imagebench/image/display_steps.hpp"

class QRadioButton;

namespace telk::imagebench {

class SetImageStepWidget : public QDialog {
 public:
  SetImageStepWidget(SetImageStepDialog& logic, QWidget* parent);

  QRadioButton* option_x(int i) const { return x_[static_cast<std::size_t>(i - 1)]; }
  QRadioButton* option_y(int i) const { return y_[static_cast<std::size_t>(i - 1)]; }

 private:
  SetImageStepDialog& logic_;
  std::array<QRadioButton*, kMaxDisplayStep> x_{};
  std::array<QRadioButton*, kMaxDisplayStep> y_{};
};

// Shows the dialog modally over `parent` with the current steps; the steps of "OK", nothing for "Cancel".
std::optional<std::array<double, 2>> AskImageStep(QWidget* parent, double step_x, double step_y);

}  // namespace telk::imagebench
