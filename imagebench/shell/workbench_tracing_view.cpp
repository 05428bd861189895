/*
 * Carries the drawing and message requests of order tracing over to the image picture, the dialogs
 * and a few optional callbacks. Image coordinates are divided by the display steps and shifted by
 * one to reach picture coordinates. Overlays are drawn from the shared OverlayInputs, whose
 * aperture limits are pointed at the table just before each draw. A missing view or an unset
 * callback turns the request into a no-op.
 */
#include "imagebench/shell/workbench_tracing_view.hpp"

#include <cmath>

#include "platform/gui/colours.hpp"

namespace telk::imagebench {

// Keeps references and pointers only, so the dialogs, view, overlays, image and table must outlive
// this object.
WorkbenchTracingView::WorkbenchTracingView(platform::Dialogs& dialogs, ImageView* view, OverlayInputs* overlays,
                                           const LoadedImage* image, const orders::ApertureTable& table)
    : dialogs_(dialogs), view_(view), overlays_(overlays), image_(image), table_(table) {}

void WorkbenchTracingView::message(std::string_view text) { dialogs_.message(std::string(text)); }

void WorkbenchTracingView::draw_cross(const orders::MarkCross& c) {
  if (view_ == nullptr || image_ == nullptr) return;
  const ImageViewState& s = view_->state();
  // Image pixels count from 1 and picture positions from 0: at step 2, x = 10 lands on u = 4. The
  // arms below are not divided by the step, so their lengths are in picture units.
  const double u = c.x / s.step_x - 1.0;
  const double v = c.y / s.step_y - 1.0;
  const platform::Rgb colour = platform::kStandardPalette[static_cast<std::size_t>(c.colour)];
  platform::Canvas& p = view_->picture();
  p.set_draw_mode(platform::DrawMode::CopyPen);
  p.line(u, v + c.arm_down, u, v - c.arm_up, colour);
  p.line(u - c.arm_left, v, u + c.arm_right, v, colour);
  if (refreshed) refreshed();
}

// Does not call refreshed, unlike the cross, so a caller can draw a run of points and announce
// them with one refresh().
void WorkbenchTracingView::draw_point(float x, float y, orders::MarkColour colour) {
  if (view_ == nullptr) return;
  const ImageViewState& s = view_->state();
  view_->picture().set_pixel(round_view(x / s.step_x - 1.0), round_view(y / s.step_y - 1.0),
                             platform::kStandardPalette[static_cast<std::size_t>(colour)]);
}

void WorkbenchTracingView::marks_label(std::string_view text) {
  if (marks_label_sink) marks_label_sink(std::string(text));
}

void WorkbenchTracingView::draw_mask_details() {
  if (view_ == nullptr || overlays_ == nullptr || image_ == nullptr) return;
  // Set anew before each draw because the table may have been filled or emptied since. The pointer
  // stays in the shared overlays afterwards and refers to the table's own limits, not to a copy.
  overlays_->aperture_limits = table_.empty() ? nullptr : &table_.limits;
  DrawMaskDetails(view_->picture(), view_->view_scale(*image_), *overlays_);
  if (refreshed) refreshed();
}

void WorkbenchTracingView::draw_tilt_overlay() {
  if (view_ == nullptr || overlays_ == nullptr || image_ == nullptr) return;
  overlays_->aperture_limits = table_.empty() ? nullptr : &table_.limits;
  DrawTiltMapOverlay(view_->picture(), view_->view_scale(*image_), *overlays_);
  if (refreshed) refreshed();
}

void WorkbenchTracingView::show_wait_window(bool shown) {
  if (wait_window) wait_window(shown);
}

void WorkbenchTracingView::refresh() {
  if (refreshed) refreshed();
}

void WorkbenchTracingView::yield() {
  if (events) events();
}

}  // namespace telk::imagebench
