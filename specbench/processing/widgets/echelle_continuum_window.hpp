// " Automatic continuum normalization" (frmContAuto): telk20t's modal window over EchelleContinuumWindow.
#pragma once

#include <QDialog>

#include "specbench/processing/echelle_continuum.hpp"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace telk::specbench {

class EchelleContinuumDialog : public QDialog {
 public:
  // The path and object are shown as labels and not kept.
  EchelleContinuumDialog(EchelleContinuumWindow& logic, const std::string& path, const std::string& object,
                         QWidget* parent = nullptr);
  QPushButton* start_button() const { return start_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* advanced_button() const { return advanced_; }
  QPlainTextEdit* log_box() const { return log_; }
  QLineEdit* box(const char* name) const;

 private:
  // Controls into the logic, needed before a run.
  void pull();
  // Logic into the controls, button visibility and Cancel caption included.
  void push();
  void show_log();
  // Not owned.
  EchelleContinuumWindow& logic_;
  QPlainTextEdit* log_ = nullptr;
  QGroupBox* parameters_ = nullptr;
  // These have no initial value; the constructor must create them all before its first push().
  QLineEdit *median_, *along_, *width_, *step_, *power_, *x1_, *x2_, *marks_;
  QCheckBox *done_ff_, *improve_, *save_, *skip_;
  QRadioButton *whole_, *each_;
  QPushButton *start_, *cancel_, *advanced_;
  // Height in pixels with the parameters hidden, measured once by the constructor and used as the
  // base for both sizes of the Advanced switch.
  int load_height_ = 0;
};

}  // namespace telk::specbench
