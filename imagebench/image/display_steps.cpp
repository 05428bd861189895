/*
 * Stretches the kept bitmap again when the display steps change and paints the enlarged view
 * around the cursor. SetStep gets new steps from its callback, stores them in the view's state and
 * calls RestretchImageView, which reads them there for the picture size and the mark crosses.
 * RefreshMagnifier reads the same bitmap through MagnifierSource but draws on the canvas it is
 * given. Both painting functions put the canvas's pen settings back when done.
 */
#include "imagebench/image/display_steps.hpp"

#include <cmath>

#include "common/number_text.hpp"

namespace telk::imagebench {

namespace {

using platform::colour::kYellow;
using platform::colour::kBrightWhite;

// The finite test comes first because NaN and infinity have no integer to round to. The range is
// checked after rounding, so 10.5 still gives option 10, while 0.5 becomes 0 and gives none.
std::optional<int> option_of(double step) {
  if (!std::isfinite(step)) return std::nullopt;
  const std::int64_t i = text::round_half_even(step);
  if (i < 1 || i > kMaxDisplayStep) return std::nullopt;
  return static_cast<int>(i);
}

}  // namespace

SetImageStepDialog::SetImageStepDialog(double step_x, double step_y) : x_(option_of(step_x)), y_(option_of(step_y)) {}

void SetImageStepDialog::check_x(int i) {
  if (i >= 1 && i <= kMaxDisplayStep) x_ = i;
}

void SetImageStepDialog::check_y(int i) {
  if (i >= 1 && i <= kMaxDisplayStep) y_ = i;
}

// The fallback is the caller's step, unrounded: 12 checks no option and comes back as 12, while
// 2.5 was checked as 2 and comes back as 2.
std::array<double, 2> SetImageStepDialog::ok(double step_x, double step_y) const {
  return {x_ ? static_cast<double>(*x_) : step_x, y_ ? static_cast<double>(*y_) : step_y};
}

// The offsets are in view pixels, so the cross keeps its size whatever the steps, which must not
// be zero. A mark at (100, 60) with steps 2 and 3 gives u = 50 and v = 20: a vertical line in
// column 49 from 25 to 15, a horizontal one in row 19 from 45 to 55.
void DrawStepCross(platform::Canvas& picture, double step_x, double step_y, float x, float y) {
  const double u = x / step_x;
  const double v = y / step_y;
  picture.line_px(round_view(u - 1.0), round_view(v + 5.0), round_view(u - 1.0), round_view(v - 5.0), kYellow);
  picture.line_px(round_view(u - 5.0), round_view(v - 1.0), round_view(u + 5.0), round_view(v - 1.0), kYellow);
}

void RestretchImageView(ImageView& view, const LoadedImage& image, const OverlayInputs& overlays) {
  ImageViewState& s = view.state();
  if (s.bitmap.width() == 0 || image.naxis1 < 1 || image.naxis2 < 1) return;
  const PictureSize size = RenderedPictureSize(image.naxis1, image.naxis2, s.step_x, s.step_y);
  s.view_width_padding = static_cast<std::int16_t>(size.padding);
  platform::Canvas& picture = view.picture();
  picture.resize(size.width, size.height);
  const platform::PixelRect dest{0, 0, size.width, size.height};
  const platform::PixelRect source{0, 0, s.row_width(), s.row_count()};
  picture.stretch_bitmap(s.bitmap, dest, source, platform::RasterOp::SrcCopy);
  // DstInvert works on what the picture already holds, so the plain copy has to come first.
  if (view.menu().checked == PaletteNumber::InverseGrey)
    picture.stretch_bitmap(s.bitmap, dest, source, platform::RasterOp::DstInvert);
  view.LayoutImageView(image);
  // The new picture holds no box frame: the next box must not "remove" the old one by drawing it in invert mode.
  s.box_shown = false;

  // The crosses need a thin solid pen in copy mode, whatever the canvas was left with.
  const platform::DrawMode mode = picture.draw_mode();
  const platform::LineStyle style = picture.line_style();
  const int width = picture.line_width();
  picture.set_draw_mode(platform::DrawMode::CopyPen);
  picture.set_line_style(platform::LineStyle::Solid);
  picture.set_line_width(1);
  if (overlays.mode == "PROFILE" || overlays.mode == "CREATE MASK") {
    for (const MarkPoint& m : overlays.current_marks) DrawStepCross(picture, s.step_x, s.step_y, m.x, m.y);
  } else if (overlays.mode == "PROFILE9") {
    for (const auto& group : overlays.profile9_groups)
      for (const MarkPoint& m : group) DrawStepCross(picture, s.step_x, s.step_y, m.x, m.y);
  }
  picture.set_draw_mode(mode);
  picture.set_line_style(style);
  picture.set_line_width(width);
}

bool SetStep(ImageView& view, const LoadedImage& image, const OverlayInputs& overlays,
             const std::function<std::optional<std::array<double, 2>>(double, double)>& ask) {
  ImageViewState& s = view.state();
  // Taken before the chosen steps overwrite the state, since s refers to the view's own.
  const double old_x = static_cast<double>(text::round_half_even(s.step_x));
  const double old_y = static_cast<double>(text::round_half_even(s.step_y));
  if (!ask) return false;
  const std::optional<std::array<double, 2>> chosen = ask(s.step_x, s.step_y);
  if (!chosen) return false;
  s.step_x = (*chosen)[0];
  s.step_y = (*chosen)[1];
  if (!image.loaded()) return false;
  if (s.step_x == old_x && s.step_y == old_y) return false;
  RestretchImageView(view, image, overlays);
  return true;
}

std::string MagnifierCaption(int width_px, int height_px) {
  return text::integer_text(width_px) + "x" + text::integer_text(height_px);
}

// A 94 x 75 area gives hw = 9 and hh = 8 (from 7.5), so a block of 18 x 16. With naxis2 = 200,
// column 5 and row 30 it starts at -4 and 162: it is not clipped to the bitmap.
platform::PixelRect MagnifierSource(int width_px, int height_px, int naxis2, int column, int row) {
  const int hw = round_view(width_px / 10.0);
  const int hh = round_view(height_px / 10.0);
  return platform::PixelRect{column - hw, (naxis2 - row) - hh, 2 * hw, 2 * hh};
}

void RefreshMagnifier(platform::Canvas& picture, const ImageViewState& view, int naxis2, int column, int row) {
  if (view.bitmap.width() == 0) return;
  const int w = picture.width();
  const int h = picture.height();
  picture.clear();
  picture.stretch_bitmap(view.bitmap, platform::PixelRect{0, 0, w, h}, MagnifierSource(w, h, naxis2, column, row),
                         platform::RasterOp::SrcCopy);

  const platform::DrawMode mode = picture.draw_mode();
  const platform::LineStyle style = picture.line_style();
  const int width = picture.line_width();
  picture.set_draw_mode(platform::DrawMode::CopyPen);
  picture.set_line_style(platform::LineStyle::Solid);
  // The segments in floating point as written, each end rounded to the nearest pixel (halves to even).
  const double cx = w / 2.0;
  const double cy = h / 2.0;
  // In a 100 x 100 picture the horizontal segments lie in row 47, from 0 to 40 and from 60 to 100;
  // the vertical ones use the same numbers in column 47.
  const auto segments = [&](platform::Rgb colour) {
    picture.line_px(0, round_view(cy - 3), round_view(cx - w / 10.0), round_view(cy - 3), colour);
    picture.line_px(round_view(cx + w / 10.0), round_view(cy - 3), w, round_view(cy - 3), colour);
    picture.line_px(round_view(cx - 3), 0, round_view(cx - 3), round_view(cy - h / 10.0), colour);
    picture.line_px(round_view(cx - 3), round_view(cy + h / 10.0), round_view(cx - 3), h, colour);
  };
  picture.set_line_width(5);
  segments(kBrightWhite);
  // Drawn second, so that the thin line lies on the white one and keeps a light rim on dark and
  // bright pixels alike.
  picture.set_line_width(1);
  segments(picture.fore_colour());
  picture.set_draw_mode(mode);
  picture.set_line_style(style);
  picture.set_line_width(width);
}

MagnifierPlace MagnifierPlacement(int main_left, int main_top, int main_width, int main_height, int status_bar_height,
                                  int magnifier_width, int magnifier_height) {
  return MagnifierPlace{main_left + main_width - magnifier_width,
                        main_top + main_height - magnifier_height - status_bar_height};
}

}  // namespace telk::imagebench
