// Display steps and the magnifier, headless: the "Set Step" command with its dialog SetImageStep, which changes how
// many image pixels make one view pixel and stretches the kept bitmap again (no rendering), and the magnifier
// Fabit, which shows the neighbourhood of the cursor enlarged about five times.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "imagebench/image/image_view.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/image/overlays.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

// Steps of the dialog: whole numbers 1..10 per axis.
inline constexpr int kMaxDisplayStep = 10;

// The dialog "Set Image Step": frame "X" with the options 1..10, frame "Y" likewise, "OK" and "Cancel".
class SetImageStepDialog {
 public:
  // Loading: every option cleared, then the options of the current steps (rounded) checked; a step outside 1..10
  // leaves its frame without a checked option.
  SetImageStepDialog(double step_x, double step_y);

  // The checked option of each frame (1..10), or nothing.
  std::optional<int> checked_x() const { return x_; }
  std::optional<int> checked_y() const { return y_; }
  // A click on option i of a frame (values outside 1..10 are ignored).
  void check_x(int i);
  void check_y(int i);

  // "OK": the steps to take, each the checked option of its frame, or the old step where a frame has none.
  std::array<double, 2> ok(double step_x, double step_y) const;

 private:
  std::optional<int> x_;
  std::optional<int> y_;
};

// After a step change: the picture resized to the new steps (RenderedPictureSize, the padding stored), the kept
// bitmap stretched onto it (inverted again for the inverse-grey palette), the view laid out, and the marks of the
// mode drawn again as yellow crosses: "PROFILE" and "CREATE MASK" the current marks, "PROFILE9" the three groups.
// No other overlay, band or box is drawn again (the box-shown flag is cleared, as the frame is gone). Nothing
// happens while no bitmap was rendered.
void RestretchImageView(ImageView& view, const LoadedImage& image, const OverlayInputs& overlays);

// A yellow cross of a step change for the mark (x, y) [image pixels]: the vertical line at x / step X - 1 from
// y / step Y + 5 to y / step Y - 5, the horizontal line at y / step Y - 1 from x / step X - 5 to x / step X + 5
// (coordinates rounded, halves to even; the last pixel of each line is not drawn).
void DrawStepCross(platform::Canvas& picture, double step_x, double step_y, float x, float y);

// "Set Step": `ask` shows the dialog with the current steps and returns the steps of "OK" (nothing for
// "Cancel"). The steps are stored; without an image, or when neither step changed, that is all. Otherwise the
// picture is stretched again (RestretchImageView). Returns true when it was.
bool SetStep(ImageView& view, const LoadedImage& image, const OverlayInputs& overlays,
             const std::function<std::optional<std::array<double, 2>>(double, double)>& ask);

// --- Magnifier ---------------------------------------------------------------------------------------------

// The caption the magnifier shows for its client area: "94x75".
std::string MagnifierCaption(int width_px, int height_px);

// The source block of the bitmap for a client area of w x h and the cursor (X, Y): half sizes hw = w / 10 and
// hh = h / 10 (rounded, halves to even); left X - hw, lower edge (NAXIS2 - Y) - hh counted from the bitmap's
// bottom row, width 2 hw, height 2 hh.
platform::PixelRect MagnifierSource(int width_px, int height_px, int naxis2, int column, int row);

// RefreshMagnifier onto the magnifier's picture (its size is the client area): the picture is cleared to its
// back colour (the part of the block beyond the bitmap shows that), the block around the cursor pixel stretched
// over it, and the cross-hair drawn: four segments that leave a gap around the centre, first 5 pixels wide in
// white, then 1 pixel wide in the picture's fore colour. Nothing is drawn while no bitmap was rendered.
void RefreshMagnifier(platform::Canvas& picture, const ImageViewState& view, int naxis2, int column, int row);

// Where the magnifier opens: in the main window's bottom right corner, just above its status bar
// [screen pixels].
struct MagnifierPlace {
  int left = 0;
  int top = 0;
};
MagnifierPlace MagnifierPlacement(int main_left, int main_top, int main_width, int main_height, int status_bar_height,
                                  int magnifier_width, int magnifier_height);

// The magnifier's window size when it opens [screen pixels].
inline constexpr int kMagnifierSize = 100;

}  // namespace telk::imagebench
