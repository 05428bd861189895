/*
 * Draws curves, points, circles and lines on two canvases; panel 0 is the first and other numbers
 * pick the second. A call of clear sets the panel's scale and stores its data units per pixel, so
 * it must come before the drawing that uses that scale. After a resize the stored value stays as
 * it was until the next clear.
 */
#include "imagebench/averaging/canvas_plot_sink.hpp"

#include <cmath>

#include "platform/gui/colours.hpp"

namespace telk::imagebench::averaging {
namespace {
// An index without a standard colour is drawn white.
platform::Rgb colour_of(int index) { return platform::standard_colour(index).value_or(platform::Rgb{255, 255, 255}); }
platform::Canvas& pick(std::array<platform::Canvas, 2>& p, int which) { return p[which == 0 ? 0 : 1]; }
}  // namespace

CanvasPlotSink::CanvasPlotSink(int width_px, int height_px)
    : panels_{platform::Canvas(width_px, height_px, {0, 0, 0}), platform::Canvas(width_px, height_px, {0, 0, 0})} {}

void CanvasPlotSink::resize(int width_px, int height_px) {
  for (platform::Canvas& c : panels_) c.resize(width_px, height_px);
}

void CanvasPlotSink::clear(int panel, double left, double top, double right, double bottom) {
  platform::Canvas& c = pick(panels_, panel);
  // A range of 0 cannot be scaled: such a curve is drawn in the middle of a unit range.
  if (!(right > left)) right = left + 1;
  if (top == bottom || !std::isfinite(top) || !std::isfinite(bottom)) top = bottom + 1;
  c.set_scale(left, top, right, bottom);
  c.clear();
  // Horizontal units per pixel: 2000 units across 500 pixels give 4, so a circle of 3 pixels gets
  // a radius of 12 units.
  units_per_px_[panel == 0 ? 0 : 1] = c.width() > 0 ? (right - left) / c.width() : 1;
}

void CanvasPlotSink::polyline(int panel, int colour, std::span<const double> y) {
  platform::Canvas& c = pick(panels_, panel);
  const platform::Rgb rgb = colour_of(colour);
  // y[0] lies at x = 1, so this segment runs from x = i to i + 1. A NaN or infinite value leaves a
  // gap on both its sides.
  for (std::size_t i = 1; i < y.size(); ++i) {
    if (std::isfinite(y[i - 1]) && std::isfinite(y[i])) {
      c.line(static_cast<double>(i), y[i - 1], static_cast<double>(i + 1), y[i], rgb);
    }
  }
}

void CanvasPlotSink::points(int panel, int colour, std::span<const double> y) {
  platform::Canvas& c = pick(panels_, panel);
  const platform::Rgb rgb = colour_of(colour);
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (std::isfinite(y[i])) c.point(static_cast<double>(i + 1), y[i], rgb);
  }
}

void CanvasPlotSink::circle(int panel, int colour, double x, double y, double radius_px) {
  pick(panels_, panel).circle(x, y, radius_px * units_per_px_[panel == 0 ? 0 : 1], colour_of(colour));
}

void CanvasPlotSink::line(int panel, int colour, double x0, double y0, double x1, double y1) {
  pick(panels_, panel).line(x0, y0, x1, y1, colour_of(colour));
}

}  // namespace telk::imagebench::averaging
