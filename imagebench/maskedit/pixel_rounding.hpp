// Rounding of a drawing or pixel position as the mask editor does it: to the nearest integer, halves to even.
#pragma once

#include "common/number_text.hpp"

namespace telk::maskedit {

inline int round_even(double v) { return static_cast<int>(text::round_half_even(v)); }

}  // namespace telk::maskedit
