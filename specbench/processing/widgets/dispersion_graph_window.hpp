// frmLSQgraph, the dispersion graph window ("Dispersion curve approach"): the report of a dispersion fit in a text
// box, the departure plot (Picture1) and the residual plot (Picture2) drawn by the logic, and "OK". A mouse move
// over a plot shows its coordinates in the caption.
#pragma once

#include <QDialog>

#include "platform/gui/canvas.hpp"
#include "specbench/processing/dispersion_curve.hpp"

class QTextEdit;

namespace telk::specbench {

class DispersionGraphPicture;

class DispersionGraphWindow : public QDialog {
 public:
  explicit DispersionGraphWindow(const DispersionGraph& graph, QWidget* parent = nullptr);
  ~DispersionGraphWindow() override;

  // The pictures as drawn (tests read them).
  const platform::Canvas& upper() const { return upper_; }
  const platform::Canvas& lower() const { return lower_; }
  // A mouse move at device pixel (x, y) of picture 1 or 2: the caption " X=.. Y=..".
  void mouse_moved(int picture, int x_px, int y_px);

 private:
  platform::Canvas upper_, lower_;
  QTextEdit* report_ = nullptr;
};

// The host that shows the window modally over `parent` for every shown fit.
DispersionGraphHost DispersionGraphWindowHost(QWidget* parent, std::function<void(bool busy)> set_busy = {});

}  // namespace telk::specbench
