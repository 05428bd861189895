// OrderTracingView: how the order-tracing logic reaches the user and the image view.
//
// The logic never draws or shows a window itself; the workbench passes an implementation that draws on its image
// view and shows message boxes, tests pass one that records the calls. Every method has a do-nothing default, so
// a headless caller (the batch extraction) passes OrderTracingView itself.
#pragma once

#include <string_view>

namespace telk::orders {

// Colours of the standard 16-colour palette used for marks.
enum class MarkColour { Red = 12, LightMagenta = 13, Yellow = 14 };

// A cross at an image point; the arms are lengths in view pixels (the view maps the point with its display steps).
struct MarkCross {
  float x = 0;  // image column
  float y = 0;  // image row
  MarkColour colour = MarkColour::Yellow;
  int arm_up = 5, arm_down = 5, arm_left = 5, arm_right = 5;
};

class OrderTracingView {
 public:
  virtual ~OrderTracingView() = default;

  // A message box with the OK button only.
  virtual void message(std::string_view /*text*/) {}
  virtual void draw_cross(const MarkCross& /*cross*/) {}
  // A single point of a fitted curve (image column and row).
  virtual void draw_point(float /*x*/, float /*y*/, MarkColour /*colour*/) {}
  // A circle around an image point; the radius in view pixels.
  virtual void draw_circle(float /*x*/, float /*y*/, int /*radius_px*/, MarkColour /*colour*/) {}
  // The mask tool's marks label ("Marks: " and the count).
  virtual void marks_label(std::string_view /*text*/) {}
  // The overlays of the aperture table: the seven limits of every order, or the slit-tilt map.
  virtual void draw_mask_details() {}
  virtual void draw_tilt_overlay() {}
  // The small wait window without controls.
  virtual void show_wait_window(bool /*shown*/) {}
  // Repaint of the image picture after drawing.
  virtual void refresh() {}
  // Let pending window events run.
  virtual void yield() {}
};

}  // namespace telk::orders
