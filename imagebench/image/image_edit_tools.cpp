// The arithmetic form and the erase box: see image_edit_tools.hpp.
#include "imagebench/image/image_edit_tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/number_text.hpp"

namespace telk::imagebench {

// Two tools change the pixels in memory. ArithmeticForm::ok hands the typed constant to
// ApplyImageArithmetic, whose returned text decides the outcome: empty means applied, anything
// else is shown as the refusal. The erase box keeps its corners as texts: load fills them from the
// view's selection, change_corner corrects them as they are typed, and do_it reads them again
// through ReadCornerBox, fills the rectangle and renders. The arithmetic form renders nothing
// itself.
int BoxInteger(const std::string& text) {
  const double v = text::leading_number(text);
  if (!(v > -32768.5)) return -32768;  // also a NaN, which the rule cannot give but a caller might pass
  if (v > 32767.5) return 32767;
  return static_cast<int>(text::round_half_even(v));
}

// Checks one side per box only: in an image 100 columns wide, an X1 of 500 or an X2 of -3 stays as
// typed, and ReadCornerBox deals with it later. An empty X1 reads 0 and so becomes "1".
std::string CornerBoxText(int index, const std::string& typed, int naxis1, int naxis2) {
  const double v = text::leading_number(typed);
  if ((index == 0 || index == 2) && v < 1) return "1";
  if (index == 1 && v > naxis1) return text::integer_text(naxis1);
  if (index == 3 && v > naxis2) return text::integer_text(naxis2);
  return typed;
}

// Orders each pair before limiting it: 50 and -3 in an image 40 columns wide become -3 and 50,
// then 1 and 40. A pair wholly outside, such as 60 and 70, shrinks to the single column 40.
CornerBox ReadCornerBox(const std::array<std::string, 4>& corner_texts, int naxis1, int naxis2) {
  int x1 = BoxInteger(corner_texts[0]), x2 = BoxInteger(corner_texts[1]);
  int y1 = BoxInteger(corner_texts[2]), y2 = BoxInteger(corner_texts[3]);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // std::clamp needs its lower bound not above its upper one, so a size of 0 has to count as 1.
  const int n1 = std::max(naxis1, 1), n2 = std::max(naxis2, 1);
  return {std::clamp(x1, 1, n1), std::clamp(x2, 1, n1), std::clamp(y1, 1, n2), std::clamp(y2, 1, n2)};
}

std::string ApplyImageArithmetic(Matrix<float>& pixels, ArithmeticOption option, double c) {
  switch (option) {
    case ArithmeticOption::AddOrSubtract:
      if (c == 0) return "ERROR: +0 is useless";
      break;
    case ArithmeticOption::Multiply:
      if (c == 1) return "ERROR: *1 is useless";
      break;
    case ArithmeticOption::Divide:
      if (c == 0) return "ERROR: division by zero";
      if (c == 1) return "ERROR: division by 1 is useless";
      break;
  }
  // Both passes below use this one function, so the values checked are the values stored.
  auto result = [option, c](float p) {
    const double v = p;
    switch (option) {
      case ArithmeticOption::AddOrSubtract: return v + c;
      case ArithmeticOption::Multiply: return v * c;
      case ArithmeticOption::Divide: return v / c;
    }
    return v;
  };
  // The whole image is checked first: a finite pixel whose result does not fit a 32-bit float refuses the
  // operation before anything changes. (Pixels that are already infinite or NaN stay what the operation makes
  // of them.)
  const std::size_t n1 = pixels.size1(), n2 = pixels.size2();
  for (std::size_t y = 1; y <= n2; ++y) {
    const float* row = pixels.line(y);
    for (std::size_t x = 0; x < n1; ++x) {
      if (!std::isfinite(row[x])) continue;
      const double r = result(row[x]);
      // The test is on the narrowed value: 1e39 is finite as a double but beyond the largest
      // float, about 3.4e38.
      if (!std::isfinite(static_cast<float>(r)))
        return "ERROR: the result at column " + text::integer_text(static_cast<std::int64_t>(x + 1)) + ", row " +
               text::integer_text(static_cast<std::int64_t>(y)) + " (" + text::general_text(r) +
               ") is beyond the range of 32-bit floats; the image was not changed";
    }
  }
  for (std::size_t y = 1; y <= n2; ++y) {
    float* row = pixels.line(y);
    for (std::size_t x = 0; x < n1; ++x) row[x] = static_cast<float>(result(row[x]));
  }
  return {};
}

// A constant without a leading number reads 0, which adding and dividing refuse; multiplying
// accepts it and turns finite pixels into 0.
bool ArithmeticForm::ok() {
  const std::string refused = ApplyImageArithmetic(pixels_, option, text::leading_number(constant_text));
  if (refused.empty()) return true;
  dialogs_.message(refused);
  return false;
}

// --- erase box ------------------------------------------------------------------------------------------------

EraseBoxForm::EraseBoxForm(LoadedImage& image, ImageView& view, const OverlayInputs& overlays,
                           platform::Dialogs& dialogs, EraseBoxHooks hooks)
    : image_(image), view_(view), overlays_(overlays), dialogs_(dialogs), hooks_(std::move(hooks)) {}

void EraseBoxForm::load() {
  const ImageViewState& s = view_.state();
  const GainBox box = GainBoxFromSelection(s.selection.x1, s.selection.x2, s.selection.y1, s.selection.y2,
                                           s.step_x, s.step_y);
  // GainBoxFromSelection is not given the image's sizes, so the upper limits are applied here. The
  // order X1, X2, Y1, Y2 is that of corner_texts.
  const int values[4] = {std::min(box.x1, static_cast<int>(image_.naxis1)),
                         std::min(box.x2, static_cast<int>(image_.naxis1)),
                         std::min(box.y1, static_cast<int>(image_.naxis2)),
                         std::min(box.y2, static_cast<int>(image_.naxis2))};
  for (int i = 0; i < 4; ++i) change_corner(i, text::integer_text(values[i]));
}

// The result refers to the stored text, so a later change of the same box shows through it.
// `index` must be 0 to 3.
const std::string& EraseBoxForm::change_corner(int index, const std::string& text) {
  std::string& box = corner_texts[static_cast<std::size_t>(index)];
  box = CornerBoxText(index, text, image_.naxis1, image_.naxis2);
  return box;
}

bool EraseBoxForm::do_it() {
  const auto [x1, x2, y1, y2] = ReadCornerBox(corner_texts, image_.naxis1, image_.naxis2);

  double v = text::leading_number(value_text);
  // 1e38 lies below the largest float, so the cast to float further down stays finite.
  if (v > 1e38) v = 1e38;
  if (v < -1e38) v = -1e38;
  // Written back before the question, so the box shows the limited value even after No.
  value_text = text::general_text(v);
  if (dialogs_.message("Are you sure?", "Image (Not the File) will be modified with <" + value_text + ">",
                       platform::MessageButtons::YesNo) != platform::Answer::Yes)
    return false;

  ImageViewState& s = view_.state();
  // Must be set before RenderImage, which puts both scroll bars at 0 and restores the saved
  // position only when the marker is set.
  s.replot_marker = true;
  s.saved_scroll.horizontal = view_.layout().horizontal.value;
  s.saved_scroll.vertical = view_.layout().vertical.value;
  if (hooks_.busy) hooks_.busy(true);
  if (hooks_.process_events) hooks_.process_events();
  // The corners are at least 1 even for an empty image, so without this test the loop would write
  // outside the array. RenderImage then refuses, and its message is shown.
  if (!image_.pixels.empty()) {
    const float f = static_cast<float>(v);
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) image_.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = f;
  }
  // In the grey palettes the rectangle also sets the grey range. Filled with 0, it has equal
  // extremes, so ComputeGreyRange lowers the minimum to -1 and the step is 1/256. A failed
  // rendering does not undo the pixels.
  if (Result r = view_.RenderImage(image_, x1, x2, y1, y2, overlays_); !r) dialogs_.message(r.message());
  if (hooks_.picture_changed) hooks_.picture_changed();
  if (hooks_.busy) hooks_.busy(false);
  return true;
}

}  // namespace telk::imagebench
