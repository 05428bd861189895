#include "imagebench/image/image_box.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/number_text.hpp"

namespace telk::imagebench {

namespace {

// A product of a 16-bit view position and a step, as a 16-bit integer (saturated; NaN counts as 0).
int to_int16(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(text::round_half_even(v), INT16_MIN, INT16_MAX));
}

}  // namespace

ImageBox ImageBoxFromSelection(const SelectionBox& s, double step_x, double step_y, int naxis1, int naxis2) {
  ImageBox b{to_int16(s.x1 * step_x), to_int16(s.x2 * step_x), to_int16(s.y1 * step_y), to_int16(s.y2 * step_y)};
  if (b.x2 < b.x1) std::swap(b.x1, b.x2);
  if (b.y2 < b.y1) std::swap(b.y1, b.y2);
  for (int* v : {&b.x1, &b.y1, &b.x2, &b.y2})
    if (*v < 1) *v = 1;
  b.x1 = std::min(b.x1, naxis1);
  b.x2 = std::min(b.x2, naxis1);
  b.y1 = std::min(b.y1, naxis2);
  b.y2 = std::min(b.y2, naxis2);
  return b;
}

}  // namespace telk::imagebench
