// formSavGol, "Smoothing Filters": a thin modal window over SavGolWindow. The picture shows the unsmoothed copy
// (black) and the last preview (light red) in a box with the ticks of AxisTicks. Opened with `cut_bad_pixels`
// (telk20t's "Bad pixels > Auto") it is "Cut noisy edges using Sigma-Clip" instead: only the sigma, segment and
// order boxes and the buttons "Apply" (the cut; the window then closes) and "Close" are shown.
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
  explicit SavGolWidget(SavGolWindow& logic, QWidget* parent = nullptr, bool cut_bad_pixels = false);
  QPushButton* preview_button() const { return preview_; }
  QPushButton* apply_current_button() const { return apply_current_; }
  QPushButton* apply_all_button() const { return apply_all_; }
  QPushButton* close_button() const { return close_; }
  QAction* function_item(int k) const { return functions_[k - 1]; }
  QFrame* frame(int k) const { return frames_[k - 1]; }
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
  bool cut_bad_pixels_;
  QLineEdit *sigma_ = nullptr, *segments_ = nullptr, *ord1_ = nullptr, *ord2_ = nullptr;
  QPushButton *preview_, *apply_current_, *apply_all_, *close_;
  SavGolPicture* picture_;
};

}  // namespace telk::specbench
