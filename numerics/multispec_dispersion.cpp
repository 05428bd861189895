// Chebyshev dispersion solution and multispec text: see multispec_dispersion.hpp.
#include "numerics/multispec_dispersion.hpp"

#include <algorithm>

#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "numlib/include/surface.h"

namespace telk::numerics {

// Builds the matrix of Chebyshev terms at each point and lets OVERLSQ solve for the coefficients.
// Extra elements of the longer input are ignored. half_width must not be zero, since every x is
// divided by it.
ResultOf<std::vector<double>> FitChebyshevCoefficients(std::span<const double> x, std::span<const double> y, int m,
                                                       double centre, double half_width) {
  const std::size_t n = std::min(x.size(), y.size());
  auto refusal = [m] { return Result::failure("OverLSQ3: ERROR  Deg= " + text::signed_text(std::int64_t{m})); };
  // The upper bound on m exists because the term count is handed over as a 16-bit integer.
  if (n < 2 || m < 1 || m > 32767) return refusal();
  // Design matrix, point index fastest; at least two columns, as T(2) is always formed.
  const std::size_t columns = static_cast<std::size_t>(std::max(m, 2));
  // Element k * n + i holds term k + 1 at point i; with n = 3 the values of T(2) fill elements 3
  // to 5.
  std::vector<double> a(n * columns);
  for (std::size_t i = 0; i < n; ++i) {
    const double u = (x[i] - centre) / half_width;
    a[i] = 1.0;
    a[n + i] = u;
    // Each term follows from the two before it: u = 0.5 gives 1, 0.5, -0.5, -1. With m of 1 or 2
    // the loop does not run.
    for (std::size_t k = 2; k < static_cast<std::size_t>(m); ++k)
      a[k * n + i] = 2.0 * u * a[(k - 1) * n + i] - a[(k - 2) * n + i];
  }
  std::vector<double> yy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double> c(columns, 0.0);
  auto terms = static_cast<std::int16_t>(m);
  auto points = static_cast<std::int32_t>(n);
  std::int16_t status = 0;
  OVERLSQ(a.data(), yy.data(), c.data(), &terms, &points, &status);
  if (status != 0) return refusal();
  // For m = 1 this drops the padding element that came with the second column.
  c.resize(static_cast<std::size_t>(m));
  return c;
}

ResultOf<MultispecDispersion> BuildMultispecDispersion(std::span<const float> x, std::span<const float> y,
                                                       std::int32_t pixel_count, int& degree, int order_number) {
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 2) return Result::failure("dispersion: fewer than two points");
  if (pixel_count < 2) return Result::failure("dispersion: fewer than two pixels");
  // The cap keeps the number of terms at or below the number of points: 3 points with degree 5
  // give degree 2 and m = 3. The caller's variable is changed even if the fit then fails.
  if (degree > static_cast<int>(n) - 1) degree = static_cast<int>(n) - 1;
  if (degree < 0) return Result::failure("dispersion: negative degree");
  const int m = degree + 1;
  // Maps pixels 1..N onto -1..+1: for N = 5 the centre is 3 and the half width 2. The check for
  // two pixels above keeps the half width from being zero.
  const double centre = (pixel_count + 1) * 0.5;
  const double half_width = (pixel_count - 1) * 0.5;
  std::vector<double> xs(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double> ys(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
  auto fit = FitChebyshevCoefficients(xs, ys, m, centre, half_width);
  if (!fit) return fit.status();

  MultispecDispersion out;
  out.coefficients = std::move(*fit);
  out.wavelengths.resize(static_cast<std::size_t>(pixel_count));
  // Two elements at least, because t[1] is written even when m is 1.
  std::vector<double> t(static_cast<std::size_t>(std::max(m, 2)));
  for (std::int32_t p = 1; p <= pixel_count; ++p) {
    const double u = (p - centre) / half_width;
    t[0] = 1.0;
    t[1] = u;
    // Must stay the same recurrence and the same u as in the fit, or the coefficients would not
    // reproduce the fitted curve.
    for (std::size_t k = 2; k < static_cast<std::size_t>(m); ++k) t[k] = 2.0 * u * t[k - 1] - t[k - 2];
    double w = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(m); ++k) w += out.coefficients[k] * t[k];
    out.wavelengths[static_cast<std::size_t>(p - 1)] = static_cast<float>(w);
  }

  const float first = out.wavelengths.front();
  // Mean step between the end pixels, taken from the wavelengths already rounded to 32 bits, so it
  // agrees with w1 and the returned array rather than with the unrounded polynomial.
  const double step = (static_cast<double>(out.wavelengths.back()) - static_cast<double>(first)) / (pixel_count - 1);
  fits::ChebyshevEntry entry(fits::ApertureLength::OfData(pixel_count));
  entry.spec = order_number;
  entry.w1 = first;
  entry.w1_width = text::FloatWidth::Single;
  entry.dw = step;
  entry.coefficients = out.coefficients;
  std::string s = fits::MultispecChebyshevEntry(entry);
  out.text = std::move(s);
  return out;
}

// Copies the points and passes SPLINE2 the addresses of its arguments, with result as the output
// buffer.
std::vector<float> SplineOnRegularGrid(std::span<const float> x, std::span<const float> y, std::int32_t first,
                                       std::int32_t last, double start, double step) {
  auto n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
  // Both ends count: first = 3 and last = 7 give 5 elements. A last below first gives an empty
  // result, and no points at all give zeros.
  std::vector<float> result(last >= first ? static_cast<std::size_t>(last - first + 1) : 0);
  if (n < 1 || result.empty()) return result;
  std::vector<float> xs(x.begin(), x.begin() + n), ys(y.begin(), y.begin() + n);
  std::vector<float> a(static_cast<std::size_t>(n) + 1), b(a.size()), c(a.size()), d(a.size());
  SPLINE2(&n, xs.data(), ys.data(), result.data(), &first, &last, a.data(), b.data(), c.data(), d.data(), &start,
          &step);
  return result;
}

}  // namespace telk::numerics
