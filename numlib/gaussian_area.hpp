#pragma once

namespace telk95 {

// sqrt(pi / ln 2): the area of a Gaussian is its height times its half width at half maximum times this.
inline constexpr double kSqrtPiOverLn2 = 2.12893403886252;

}  // namespace telk95
