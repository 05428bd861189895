// Background zones and mark geometry: see mark_geometry.hpp.
#include "imagebench/orders/mark_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace telk::orders {

// Compares the extents of the marks' bounding box. Without marks both differences come from the
// same start values and are equal, which selects "Vertical".
std::string GetMarksOrientation(const MaskMarks& marks) {
  float max_x = -1e30f, min_x = 1e30f, max_y = -1e30f, min_y = 1e30f;
  for (int k = 0; k < marks.mark_count; ++k) {
    max_x = std::max(max_x, marks.mark_x[static_cast<std::size_t>(k)]);
    min_x = std::min(min_x, marks.mark_x[static_cast<std::size_t>(k)]);
    max_y = std::max(max_y, marks.mark_y[static_cast<std::size_t>(k)]);
    min_y = std::min(min_y, marks.mark_y[static_cast<std::size_t>(k)]);
  }
  return (max_x - min_x) > (max_y - min_y) ? "Normal" : "Vertical";
}

// Only limits 3, 4 and 5 are read and only 1, 2, 6 and 7 written, so no step depends on zones set
// by an earlier one. The signs assume that rows grow with the order number.
Result CentreBackgroundZones(float zone_width, Array3<float>& limits) {
  const int width = static_cast<int>(limits.size1());
  const int n = static_cast<int>(limits.size2());
  if (n < 2 || width < 1 || limits.size3() != 7)
    return Result::failure("background zones need at least two orders");
  auto L = [&](int c, int o, int k) -> float& {
    return limits(static_cast<std::size_t>(c), static_cast<std::size_t>(o), static_cast<std::size_t>(k));
  };
  // A table one column wide would give 0, but the indices start at 1.
  const int middle = std::max(1, width / 2);
  const float half = zone_width / 2.0f;
  // Between orders 1 and 2, by the centres.
  float h = std::fabs(L(middle, 2, 4) - L(middle, 1, 4)) / 2.0f;
  // Centres at rows 100 and 140 with a zone width of 10 give h = 20: order 1 gets its upper zone
  // and order 2 its lower one at 115..125, and order 1's outer zone is 75..85.
  for (int c = 1; c <= width; ++c) {
    L(c, 1, 1) = L(c, 1, 4) - h - half;
    L(c, 1, 2) = L(c, 1, 4) - h + half;
    L(c, 1, 6) = L(c, 1, 4) + h - half;
    L(c, 1, 7) = L(c, 1, 4) + h + half;
    L(c, 2, 1) = L(c, 2, 4) - h - half;
    L(c, 2, 2) = L(c, 2, 4) - h + half;
  }
  // Inner pairs, by the aperture edges.
  for (int j = 2; j <= n - 1; ++j) {
    // With edges at 150 and 170, h is 10 and both zones are centred on row 160. Two orders alone
    // skip this loop.
    h = std::fabs(L(middle, j + 1, 3) - L(middle, j, 5)) / 2.0f;
    for (int c = 1; c <= width; ++c) {
      L(c, j, 6) = L(c, j, 5) + h - half;
      L(c, j, 7) = L(c, j, 5) + h + half;
      L(c, j + 1, 1) = L(c, j + 1, 3) - h - half;
      L(c, j + 1, 2) = L(c, j + 1, 3) - h + half;
    }
  }
  // The upper zone of the last order, by the centres.
  h = std::fabs(L(middle, n - 1, 4) - L(middle, n, 4)) / 2.0f;
  for (int c = 1; c <= width; ++c) {
    L(c, n, 6) = L(c, n, 4) + h - half;
    L(c, n, 7) = L(c, n, 4) + h + half;
  }
  return Result::success();
}

// Marks beyond the shorter of the two spans are ignored, and an empty coefficient list counts as
// the zero polynomial.
ResultOf<double> PolynomialResidualSpread(std::span<const float> xs, std::span<const float> ys,
                                          std::vector<float>& residuals, std::span<const double> coefficients) {
  const std::size_t m = std::min(xs.size(), ys.size());
  if (m < 2) return Result::failure("the residual spread needs at least two marks");
  residuals.assign(m, 0.0f);
  double sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    double p = coefficients.empty() ? 0.0 : coefficients[0];
    for (std::size_t k = 1; k < coefficients.size(); ++k)
      p += coefficients[k] * std::pow(static_cast<double>(xs[i]), static_cast<double>(k));
    residuals[i] = static_cast<float>(std::fabs(p - ys[i]));
    sum += residuals[i];
  }
  // Because of the m - 1 divisor, equal residuals do not give a spread of 0: for 1, 1, 1 the mean
  // is 1.5 and the spread sqrt(0.75 / 2), about 0.61.
  const double mean = sum / static_cast<double>(m - 1);
  double sq = 0.0;
  for (std::size_t i = 0; i < m; ++i) sq += (residuals[i] - mean) * (residuals[i] - mean);
  const double spread = std::sqrt(sq / static_cast<double>(m - 1));
  if (!std::isfinite(spread)) return Result::failure("the residual spread is not finite");
  return spread;
}

}  // namespace telk::orders
