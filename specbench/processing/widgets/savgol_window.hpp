// formSavGol, "Smoothing Filters": a thin modal window over SavGolWindow. The picture shows the unsmoothed copy
// (black) and the last preview (light red) in a box with the ticks of AxisTicks.
#pragma once

#include <QDialog>

#include "specbench/processing/savgol_window.hpp"

class QAction;
class QFrame;
class QLineEdit;
class QPushButton;

namespace telk::specbench {

class SavGolPicture;

class SavGolWidget : public QDialog {
 public:
  explicit SavGolWidget(SavGolWindow& logic, QWidget* parent = nullptr);
  QPushButton* preview_button() const { return preview_; }
  QPushButton* apply_current_button() const { return apply_current_; }
  QPushButton* apply_all_button() const { return apply_all_; }
  QPushButton* close_button() const { return close_; }
  QAction* function_item(int k) const { return functions_[k - 1]; }
  SavGolPicture* picture() const { return picture_; }

 private:
  friend class SavGolPicture;
  void pull();
  void push();
  void show_frame();
  void apply(bool all_orders);
  SavGolWindow& logic_;
  QAction* functions_[4];
  QFrame* frames_[4];
  QLineEdit *nl_, *nr_, *m_, *median_, *gauss_, *fourier_;
  QPushButton *preview_, *apply_current_, *apply_all_, *close_;
  SavGolPicture* picture_;
};

}  // namespace telk::specbench
