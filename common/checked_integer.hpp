// The one conversion of numbers from outside (files, settings, typed boxes) to integers: a value that does not fit
// is refused, never wrapped or saturated, so that a reader can say so and change nothing.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace telk::text {

// How checked_integer makes a whole number of x.
enum class ToInteger { HalfEven, TowardZero };

// x made whole (half to even, or its fraction dropped toward zero) when that whole number lies in [lo, hi];
// nothing for NaN, the infinities and anything outside: checked_integer(1e30, 0, 100) is empty, (-2.5, -10, 10) is
// -2, (-2.7, -10, 10, ToInteger::TowardZero) is -2.
std::optional<std::int64_t> checked_integer(double x, std::int64_t lo, std::int64_t hi,
                                            ToInteger how = ToInteger::HalfEven);

// The same over the whole range of the integer type T.
template <class T>
std::optional<T> checked_integer(double x, ToInteger how = ToInteger::HalfEven) {
  const auto v = checked_integer(x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), how);
  return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
}

}  // namespace telk::text
