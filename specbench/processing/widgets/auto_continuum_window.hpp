// FormConti, "Continuum Normalization by a PolyLine": a thin tool window (stays on top, not modal) over
// AutoContinuumWindow.
#pragma once

#include <functional>

#include <QWidget>

#include "specbench/processing/auto_continuum_window.hpp"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace telk::specbench {

class AutoContinuumWidget : public QWidget {
 public:
  // `show_owner` repaints the spectrum window; `end` ends the mode "CONTI" of that window (which unloads this
  // window); `repaint_all` repaints every spectrum window after a run over all windows.
  AutoContinuumWidget(AutoContinuumWindow& logic, std::function<void()> show_owner, std::function<void()> end,
                      std::function<void()> repaint_all, QWidget* parent = nullptr);
  QPushButton* do_it_button() const { return do_it_; }
  QPushButton* restore_button() const { return restore_; }
  QLineEdit* segment_box() const { return segment_; }

 private:
  void pull();
  void push();
  AutoContinuumWindow& logic_;
  std::function<void()> show_owner_, end_, repaint_all_;
  QLineEdit *segment_, *line_, *smoothing_;
  QCheckBox *make_marks_, *all_windows_;
  QRadioButton *all_orders_, *visible_;
  QPushButton *do_it_, *end_button_, *defaults_, *restore_;
  QProgressBar* progress_;
};

}  // namespace telk::specbench
