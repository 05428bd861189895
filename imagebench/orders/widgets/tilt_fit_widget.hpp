// The window "Global  Fit" of the tilt surface fit: the settings frame, the report, the three residual plots and
// the order buttons, laid out over the whole screen. Every button goes to TiltFitLogic; the plots are drawn by
// the logic on a canvas of their size.
#pragma once

#include <array>
#include <vector>

#include <QDialog>

#include "imagebench/orders/tilt_fit.hpp"

class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace telk::orders {

class TiltPlotView;

class TiltFitWidget : public QDialog {
  Q_OBJECT

 public:
  explicit TiltFitWidget(TiltFitLogic& logic, QWidget* parent = nullptr);
  ~TiltFitWidget() override;

  // Shows the logic's state: caption, boxes, frames, report, order buttons; closes when the logic closed.
  void refresh();

  // Controls by role (for tests).
  QLineEdit* degree_x_box() const { return degree_x_; }
  QLineEdit* degree_order_box() const { return degree_order_; }
  QLineEdit* clip_box() const { return clip_; }
  QLineEdit* iterations_box() const { return iterations_; }
  QPushButton* fit_button() const { return fit_; }
  QPushButton* write_button() const { return write_; }
  QPushButton* exit_button() const { return exit_; }
  QGroupBox* settings_frame() const { return settings_; }
  QGroupBox* order_frame() const { return orders_; }
  QWidget* plot(TiltPlot which) const;
  const std::vector<QPushButton*>& order_buttons() const { return order_buttons_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void take_boxes();
  void layout_parts();
  void rebuild_order_buttons();

  TiltFitLogic& logic_;
  QGroupBox* settings_ = nullptr;
  QLineEdit* degree_x_ = nullptr;
  QLineEdit* degree_order_ = nullptr;
  QLineEdit* clip_ = nullptr;
  QLineEdit* iterations_ = nullptr;
  QLabel* knots_ = nullptr;
  QPushButton* fit_ = nullptr;
  QPushButton* exit_ = nullptr;
  QPushButton* write_ = nullptr;
  QGroupBox* report_frame_ = nullptr;
  QPlainTextEdit* report_ = nullptr;
  std::array<TiltPlotView*, 3> plots_{};
  QGroupBox* orders_ = nullptr;
  QGridLayout* order_grid_ = nullptr;
  std::vector<QPushButton*> order_buttons_;
  int shown_button_count_ = -1;
};

}  // namespace telk::orders
