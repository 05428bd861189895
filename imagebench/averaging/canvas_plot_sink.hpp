// The two plot panels of the averaging windows drawn on canvases (black background, as the panels were).
#pragma once

#include <array>

#include "imagebench/averaging/averaging_kernels.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench::averaging {

class CanvasPlotSink : public PlotSink {
 public:
  CanvasPlotSink(int width_px, int height_px);
  platform::Canvas& panel(int which) { return panels_[which == 0 ? 0 : 1]; }
  void resize(int width_px, int height_px);

  void clear(int panel, double left, double top, double right, double bottom) override;
  void polyline(int panel, int colour, std::span<const double> y) override;
  void points(int panel, int colour, std::span<const double> y) override;
  void circle(int panel, int colour, double x, double y, double radius_px) override;
  void line(int panel, int colour, double x0, double y0, double x1, double y1) override;

 private:
  std::array<platform::Canvas, 2> panels_;
  std::array<double, 2> units_per_px_{1, 1};
};

}  // namespace telk::imagebench::averaging
