// The two float widths by one letter, for the tables of the number-text tests.
#pragma once

#include "common/number_text.hpp"

namespace telk::text::width_letters {

inline constexpr FloatWidth S = FloatWidth::Single;
inline constexpr FloatWidth D = FloatWidth::Double;

}  // namespace telk::text::width_letters
