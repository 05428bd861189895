// The window "Surface Plot" (frm3Dplot) on Qt Widgets. The surface is drawn by SurfacePlot in slices, one per turn
// of the event loop, so the window stays responsive on large boxes; closing the window (its "Cancel..." button or
// the title bar's close box) stops a drawing. Only a finished plot reaches the display picture.
#pragma once

#include <QDialog>

#include "imagebench/image/surface_plot.hpp"

class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class QFrame;

namespace telk::imagebench {

class SurfacePlotWidget : public QDialog {
 public:
  SurfacePlotWidget(SurfacePlot& logic, QWidget* parent);

  QRadioButton* option_yx() const { return option1_; }
  QRadioButton* option_xy() const { return option2_; }
  QPushButton* button() const { return command1_; }
  QLabel* label1() const { return label1_; }
  QLabel* label2() const { return label2_; }
  QLabel* display() const { return picture2_; }
  QFrame* options_frame() const { return frame1_; }

  // Milliseconds one slice of drawing may take before the event loop gets its turn.
  static constexpr int kSliceMilliseconds = 15;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void choose(SurfacePlotType type);
  void slice();
  void show_state();

  SurfacePlot& logic_;
  QLabel* picture2_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QPushButton* command1_ = nullptr;
  QFrame* frame1_ = nullptr;
  QRadioButton* option1_ = nullptr;
  QRadioButton* option2_ = nullptr;
  QTimer* timer_ = nullptr;
};

// Shows the window modally over `parent`; returns when it closed.
void ShowSurfacePlotWindow(QWidget* parent, SurfacePlot& logic);

}  // namespace telk::imagebench
