// The PeakFit window on screen: a modal window over PeakFitWindow (peak_fit_window.hpp) with its menus, the peak
// grid (a QTableWidget whose header is the title row), the resolution / virtual-pixel frame, the plot the logic
// draws and two status panels. It forwards every event to the logic and shows what the logic holds.
#pragma once

#include <functional>

#include <QDialog>

#include "platform/gui/canvas.hpp"
#include "specbench/lines/peak_fit_window.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace telk::specbench {

struct SpectrumActions;
class PeakFitPlotView;

class PeakFitWindowWidget : public QDialog {
 public:
  // `logic` must outlive the widget; load() runs the logic's load and shows the result.
  explicit PeakFitWindowWidget(PeakFitWindow& logic, QWidget* owner = nullptr);
  void load();
  // Takes the logic's state into the controls and redraws the plot.
  void sync();

  QTableWidget* grid() const { return grid_; }
  QAction* action(const char* object_name) const;
  const platform::Canvas& canvas() const { return canvas_; }
  PeakFitPlotView* plot() const { return plot_; }
  // The popup of the right button, built with the logic's enables (the widget's right click opens it).
  void show_popup(const QPoint& global);

 private:
  void show_status();  // the two status panels from the logic
  void plot_mouse(int kind, int buttons, double x, double y, const QPoint& global);
  void choose(const char* word);
  bool eventFilter(QObject* watched, QEvent* event) override;

  PeakFitWindow& logic_;
  platform::Canvas canvas_;
  PeakFitPlotView* plot_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QLineEdit *text1_ = nullptr, *text2_ = nullptr;
  QLabel *label1_ = nullptr, *panel1_ = nullptr, *panel2_ = nullptr;
};

// What the B key of a spectrum window opens the PeakFit window with, asked at the time of the key.
struct PeakFitKeyTarget {
  PeakFitShared* shared = nullptr;  // lives as long as the program
  PeakFitServices services;
  bool whole_rv_shift_applied = false;     // "Apply It" of the corrections dialog
  std::string velocity_correction_kind;   // the correction it chose: "HELIO", "LSR" or empty
  QWidget* owner = nullptr;
};

// Fills the spectrum window's deblending action: the hand-over from the key's request, then the window, modal.
void JoinPeakFitKey(SpectrumActions& actions, std::function<PeakFitKeyTarget()> target);

}  // namespace telk::specbench
