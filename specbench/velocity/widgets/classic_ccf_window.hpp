// telk20t's window "CCF" (frmCCF) over a Common window: the controls of ClassicCcfWindow, its log and the picture
// of the correlation curve. "Calculate RV (CCF method)" of the Common window's Processing menu opens it modally.
#pragma once

#include <functional>

#include <QDialog>

#include "platform/gui/canvas.hpp"
#include "specbench/velocity/classic_ccf.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace telk::specbench {


class ClassicCcfDialog : public QDialog {
 public:
  // `help` (may be empty) opens the help at the window's context; `changed` (may be empty) redraws the Common
  // window after a run changed its datasets.
  ClassicCcfDialog(ClassicCcfWindow& logic, std::function<void()> help, std::function<void()> changed,
                   QWidget* parent = nullptr);
  QRadioButton* option(int k) const { return options_[k]; }
  QLineEdit* from_edit() const { return from_; }
  QLineEdit* to_edit() const { return to_; }
  QCheckBox* emission_box() const { return emission_; }
  QPushButton* start_button() const { return start_; }
  QPlainTextEdit* log_box() const { return log_; }
  QLabel* position_label() const { return position_; }
  const platform::Canvas& picture() const { return canvas_; }
  // The mouse over the picture at pixel (x, y).
  void picture_mouse(int x, int y);

 private:
  void run();

  ClassicCcfWindow& logic_;
  std::function<void()> changed_;
  platform::Canvas canvas_;
  QRadioButton* options_[6] = {};
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QCheckBox* emission_ = nullptr;
  QPushButton* start_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QLabel* position_ = nullptr;
  QWidget* view_ = nullptr;
};

}  // namespace telk::specbench
