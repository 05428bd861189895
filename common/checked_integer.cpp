#include "common/checked_integer.hpp"

#include <cmath>

namespace telk::text {

std::optional<std::int64_t> checked_integer(double x, std::int64_t lo, std::int64_t hi, ToInteger how) {
  if (!std::isfinite(x)) return std::nullopt;
  // nearbyint rounds in the default mode, which takes a half to the even neighbour.
  const double whole = how == ToInteger::HalfEven ? std::nearbyint(x) : std::trunc(x);
  // Compared as doubles first: only a value inside the int64 range may be converted at all.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(whole >= -kLimit && whole < kLimit)) return std::nullopt;
  const auto v = static_cast<std::int64_t>(whole);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace telk::text
