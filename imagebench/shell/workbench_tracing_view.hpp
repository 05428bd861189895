// The order-tracing logic's view of the workbench: messages go to the message boxes, crosses and points onto
// the image picture at the display steps, the marks label into the open mark tool, the mask details and the
// tilt overlay onto the picture from the aperture table.
#pragma once

#include <functional>
#include <string>

#include "imagebench/image/image_view.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/order_tracing_view.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

class WorkbenchTracingView : public orders::OrderTracingView {
 public:
  // `view` and `overlays` may be null (no image view in this build): drawing then does nothing.
  WorkbenchTracingView(platform::Dialogs& dialogs, ImageView* view, OverlayInputs* overlays,
                       const LoadedImage* image, const orders::ApertureTable& table);

  std::function<void(const std::string&)> marks_label_sink;  // the open mark tool's `Label2`
  std::function<void(bool)> wait_window;                     // the small wait window
  std::function<void()> events;                              // pending window events
  std::function<void()> refreshed;                           // the picture changed

  void message(std::string_view text) override;
  void draw_cross(const orders::MarkCross& cross) override;
  void draw_point(float x, float y, orders::MarkColour colour) override;
  void marks_label(std::string_view text) override;
  void draw_mask_details() override;
  void draw_tilt_overlay() override;
  void show_wait_window(bool shown) override;
  void refresh() override;
  void yield() override;

 private:
  platform::Dialogs& dialogs_;
  ImageView* view_;
  OverlayInputs* overlays_;
  const LoadedImage* image_;
  const orders::ApertureTable& table_;
};

}  // namespace telk::imagebench
