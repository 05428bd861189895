/*
 * Functions that take a record first test the pixel range, then work on a raw column of floats in
 * which pixel p sits at index p - 1; the double arrays keep element 0 unused, so copying between
 * the two shifts the index by one. The running median and the spline fit serve both
 * SmoothByMedianFilter and the interactive run. The clipped mean supplies the scatter RemoveSpikes
 * measures against, and the array and order variants wrap that routine. In the interactive run
 * begin must come before command, each step starts again from the rounded flux, and only EXIT
 * writes to the order.
 */
#include "specbench/backend/smoothing_filters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/three_point_smoothing.hpp"
#include "numlib/gap_halving.hpp"
#include "numlib/include/profile_functions.h"
#include "numlib/include/spline_lsq.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/backend/telluric_division.hpp"

namespace telk::specbench {
namespace {

// Pixels run along the first dimension of Flux and orders along the second. The lower bounds are
// tested separately because a 0 would pass the comparison with the sizes.
bool flux_order_ok(const SpectrumRecord& r, int16_t order) {
  return order >= 1 && static_cast<std::size_t>(order) <= r.Flux.size2() && r.PixelCount >= 1 &&
         static_cast<std::size_t>(r.PixelCount) <= r.Flux.size1();
}

// Testing last against PixelCount is enough, since flux_order_ok has shown that PixelCount fits
// the matrix. An empty range is refused, so callers may count on last - first + 1 being at least
// 1.
bool range_ok(const SpectrumRecord& r, int16_t order, int32_t first, int32_t last) {
  return flux_order_ok(r, order) && first >= 1 && first <= last && last <= r.PixelCount;
}

// Makes no check of its own: the order must have passed flux_order_ok or range_ok before.
float* order_flux(SpectrumRecord& r, int16_t order) { return r.Flux.line(static_cast<std::size_t>(order)); }

// The stored value is divided by 10000, so 50000000 reads as 5000 A.
double current_wavelength_A(const SpectrumRecord& r, int32_t pixel) {
  return r.Wavelength(static_cast<std::size_t>(pixel), static_cast<std::size_t>(r.CurrentOrder)) / 10000.0;
}

// Mean and rms (divisor: count) of values[a..b].
std::pair<double, double> mean_rms(const std::vector<double>& v, int32_t a, int32_t b) {
  // Needs a <= b, or the count is not positive. Values 1 and 3 give mean 2 and rms 1; a single
  // value gives rms 0, which callers must not divide by.
  double sum = 0.0;
  for (int32_t i = a; i <= b; ++i) sum += v[static_cast<std::size_t>(i)];
  const double count = b - a + 1;
  const double mean = sum / count;
  double ss = 0.0;
  for (int32_t i = a; i <= b; ++i) ss += (v[static_cast<std::size_t>(i)] - mean) * (v[static_cast<std::size_t>(i)] - mean);
  return {mean, std::sqrt(ss / count)};
}

}  // namespace

Result SmoothOrderThreePoints(SpectrumRecord& record, int32_t first, int32_t last) {
  if (!range_ok(record, record.CurrentOrder, first, last)) return Result::failure("Range outside the order");
  if (last - first + 1 < 3) return Result::failure("At least 3 pixels are needed for this smoothing");
  // The span covers the whole order, so first and last go in as pixel numbers of the order, not
  // relative to the range.
  numerics::Smooth3Point(std::span<float>(order_flux(record, record.CurrentOrder), static_cast<std::size_t>(record.PixelCount)),
                         first, last);
  return Result::success();
}

Result SmoothOrderSevenPoints(SpectrumRecord& record, int32_t first, int32_t last) {
  if (!range_ok(record, record.CurrentOrder, first, last)) return Result::failure("Range outside the order");
  if (last - first + 1 < 7) return Result::failure("At least 7 pixels are needed for this smoothing");
  // The inner weights sum to 21 and each end row to 42, the divisors used below, so a constant
  // flux is unchanged. A lone value of 21 among zeros well inside the range becomes 7, with 6, 3
  // and -2 on either side.
  static constexpr double kInner[7] = {-2, 3, 6, 7, 6, 3, -2};
  static constexpr double kEnds[3][7] = {
      {39, 8, -4, -4, 1, 4, -2}, {8, 19, 16, 6, -4, -7, 4}, {-4, 16, 19, 12, 2, -4, 1}};
  float* f = order_flux(record, record.CurrentOrder);
  // The copy is needed because f is overwritten pixel by pixel while the following windows still
  // need the unsmoothed values.
  const std::vector<double> x(f + first - 1, f + last);  // x[k] is pixel first + k
  const int32_t m = last - first + 1;
  auto at = [&](int32_t k) { return x[static_cast<std::size_t>(k)]; };
  // Covers the pixels with three neighbours on both sides. For m = 7 that is k = 3 alone, and the
  // loop below fills the other six.
  for (int32_t k = 3; k <= m - 4; ++k) {
    double s = 0.0;
    for (int t = 0; t < 7; ++t) s += kInner[t] * at(k - 3 + t);
    f[first - 1 + k] = static_cast<float>(s / 21.0);
  }
  // Row e belongs to the pixel e places in from either end, so e = 0 is the outermost one. Both
  // sums read the copy x, never the values just written.
  for (int e = 0; e < 3; ++e) {
    double lo = 0.0, hi = 0.0;
    for (int t = 0; t < 7; ++t) {
      lo += kEnds[e][t] * at(t);
      hi += kEnds[e][t] * at(m - 1 - t);  // the same weights mirrored over the last seven
    }
    f[first - 1 + e] = static_cast<float>(lo / 42.0);
    f[last - 1 - e] = static_cast<float>(hi / 42.0);
  }
  return Result::success();
}

bool MedianFilterDouble(const std::vector<double>& data, std::vector<double>& out, int32_t n, int32_t& width) {
  // Raised before the size test, so the caller sees the odd width even when the filter refuses.
  if (width % 2 == 0) ++width;
  if (width < 1 || n < width || data.size() < static_cast<std::size_t>(n) + 1) return false;
  if (out.size() < static_cast<std::size_t>(n) + 1) out.resize(static_cast<std::size_t>(n) + 1, 0.0);
  // A width of 5 gives h = 2: windows reach two pixels to each side and their centres run from 3
  // to n - 2.
  const long h = width / 2;
  std::vector<double> window(static_cast<std::size_t>(width));
  const auto finite = [](double v) { return std::isfinite(v); };
  if (std::all_of(data.begin() + 1, data.begin() + 1 + n, finite)) {
    telk95::RunningMedianOfRun(data.data() + 1, out.data() + 1, n, h, h + 1, window.data());
    return true;
  }
  // NaN pixels (gaps a reduction left) have no place in a sorted window: each median is that of the window's
  // pixels with a value (the mean of the middle two for an even count), NaN where the window holds none.
  for (long i = h + 1; i <= n - h; ++i) {
    // Packs the finite values at the front of the window; what lies behind end is left from
    // earlier windows and must not be read.
    const auto end = std::copy_if(data.begin() + (i - h), data.begin() + (i + h + 1), window.begin(), finite);
    const auto count = end - window.begin();
    if (count == 0) {
      out[static_cast<std::size_t>(i)] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const auto middle = window.begin() + count / 2;
    // After this the upper middle value stands at count / 2 with nothing larger before it, so the
    // largest of the front part is the lower middle. For 4, 1, 3, 2 these are 3 and 2, and the
    // median is 2.5.
    std::nth_element(window.begin(), middle, end);
    double m = *middle;
    if (count % 2 == 0) m = (*std::max_element(window.begin(), middle) + m) / 2.0;
    out[static_cast<std::size_t>(i)] = m;
  }
  // The test n >= width guarantees that h + 1 and n - h are both computed centres. If such a
  // centre is NaN, the end pixels copying it are NaN too.
  for (long i = 1; i <= h; ++i) out[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(h + 1)];
  for (long i = n - h + 1; i <= n; ++i) out[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(n - h)];
  return true;
}

std::vector<double> SplineKnots(int32_t first, int32_t last, int32_t knot_count) {
  // A negative count is taken as 0, so the vector's size cannot wrap round to a huge number.
  std::vector<double> u(static_cast<std::size_t>(std::max(knot_count, 0)));
  if (knot_count < 2) return u;
  // Dividing by knot_count rather than knot_count - 1 is what makes the last interval double. For
  // 1..101 with 5 knots the step is 20 and the knots are 1, 21, 41, 61, 101.
  const double step = static_cast<double>(last - first) / knot_count;
  u.front() = first;
  for (int32_t i = 2; i <= knot_count - 1; ++i) u[static_cast<std::size_t>(i - 1)] = first + (i - 1) * step;
  u.back() = last;
  return u;
}

int32_t AskSplineKnotCount(platform::Dialogs& dialogs, int32_t first, int32_t last, int32_t& remembered) {
  // For 100 pixels the largest accepted count is 75, the same bound SmoothBySplineFit tests, so an
  // accepted answer is not refused there for its size.
  const double limit = 0.75 * (last - first + 1);
  for (;;) {
    const auto answer = dialogs.input("Spline Degree: (>2)", "Smoothing by cubic spline", text::integer_text(remembered));
    if (answer.cancelled) return 0;
    // An answer that gives no valid integer counts as 0, fails the test below and brings the
    // question back.
    const auto k = text::checked_integer<int32_t>(text::leading_number(answer.text)).value_or(0);
    if (k > 1 && k <= limit) {
      remembered = k;
      return k;
    }
  }
}

Result SmoothBySplineFit(const SpectrumRecord& record, std::vector<double>& data, int32_t first, int32_t last,
                         std::vector<double>& fit, bool fit_only, int32_t knot_count) {
  const int32_t m = last - first + 1;
  if (first < 1 || m < 2 || data.size() < static_cast<std::size_t>(last) + 1 ||
      fit.size() < static_cast<std::size_t>(last) + 1)
    return Result::failure("Range outside the spectrum");
  if (knot_count < 2 || knot_count > 0.75 * m) return Result::failure("Knot count outside 2..0.75 x range");
  std::vector<double> x(static_cast<std::size_t>(m)), y(static_cast<std::size_t>(m)), w(static_cast<std::size_t>(m), 1.0),
      resid(static_cast<std::size_t>(m));
  // A NaN pixel (a gap the reduction left) holds no measurement: it enters with weight 0, so the spline is
  // that of the other pixels; the division leaves it NaN.
  int32_t nan_pixels = 0;
  for (int32_t i = 0; i < m; ++i) {
    const auto at = static_cast<std::size_t>(i);
    x[at] = first + i;
    y[at] = data[static_cast<std::size_t>(first + i)];
    // The weight of 0 alone would not be enough, since 0 times NaN is still NaN; the value itself
    // has to be replaced as well.
    if (!std::isfinite(y[at])) {
      y[at] = 0.0;
      w[at] = 0.0;
      ++nan_pixels;
    }
  }
  if (m - nan_pixels < 4)
    return Result::failure(NanPixelsText(nan_pixels, first, last) + ": fewer than 4 pixels with a value remain for a spline");
  const std::vector<double> u = SplineKnots(first, last, knot_count);
  // s and d carry the fitted curve from VB05BD to TG01BD, which needs them together with the same
  // knots u.
  std::vector<double> s(u.size()), d(u.size()), work(2 * u.size() + 6 * static_cast<std::size_t>(m) + 13);
  const int32_t iprint = 0;
  VB05BD(&m, &knot_count, x.data(), y.data(), w.data(), resid.data(), u.data(), s.data(), d.data(), &iprint, work.data());
  // The curve is evaluated completely before fit or data is touched, so a zero found at a late
  // pixel can still refuse with both unchanged.
  std::vector<double> spline(static_cast<std::size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    const int32_t flag = i == 0 ? -1 : 0;  // a fresh interval search first, then ordered ones
    spline[static_cast<std::size_t>(i)] = TG01BD(&flag, &knot_count, u.data(), s.data(), d.data(), &x[static_cast<std::size_t>(i)]);
    if (!fit_only && spline[static_cast<std::size_t>(i)] == 0.0)
      return Result::failure("The spline is 0 at pixel " + text::integer_text(first + i));
  }
  for (int32_t i = 0; i < m; ++i) {
    const auto p = static_cast<std::size_t>(first + i);
    fit[p] = spline[static_cast<std::size_t>(i)];
    // With a ContinuumLevel of 1, a value of 50 over a spline of 100 becomes 0.5.
    if (!fit_only) data[p] = data[p] / fit[p] * record.ContinuumLevel;
  }
  return Result::success();
}

Result SmoothByMedianFilter(const SpectrumRecord& record, std::vector<double>& data, std::vector<double>& work,
                            int32_t spline_knots, int32_t& width) {
  if (width < 3) width = 3;
  const int32_t n = record.PixelCount;
  work.assign(static_cast<std::size_t>(n) + 1, 0.0);
  // The filter may raise its width argument even when it refuses, so it works on a copy and the
  // caller's width follows only after success.
  int32_t used = width;
  if (!MedianFilterDouble(data, work, n, used)) return Result::failure("The order is shorter than the median width");
  width = used;
  if (spline_knots > 0) {
    std::vector<double> curve(work.size(), 0.0);
    const Result r = SmoothBySplineFit(record, data, 1, n, curve, true, spline_knots);
    if (!r) return r;
    work = curve;
  }
  // The filter has already checked that data holds n + 1 elements, so the copy fits. Up to here
  // data is unchanged and a refusal leaves it intact.
  std::copy(work.begin() + 1, work.end(), data.begin() + 1);
  return Result::success();
}

Result ConvolveOrderWithGaussian(SpectrumRecord& record, int32_t first, int32_t last, double resolving_power) {
  if (!range_ok(record, record.CurrentOrder, first, last) || last - first < 1 ||
      record.Wavelength.size1() < static_cast<std::size_t>(record.PixelCount) ||
      record.Wavelength.size2() < static_cast<std::size_t>(record.CurrentOrder))
    return Result::failure("Range outside the order");
  // Written as a negation so that a NaN is refused too; a plain <= 0 test would let it through.
  // The step test below works the same way.
  if (!(resolving_power > 0.0)) return Result::failure("The resolving power must be above 0");
  const double lambda_first = current_wavelength_A(record, first), lambda_last = current_wavelength_A(record, last);
  // The mean spacing of the range: 101 pixels from 4000 to 4010 A give grid points 0.1 A apart.
  const double step = (lambda_last - lambda_first) / (last - first);
  if (!(step > 0.0)) return Result::failure("The wavelength scale does not rise");
  // Only the pixels first..last enter and change: a part of the order is convolved as if it were the whole.
  const int32_t n = last - first + 1;
  float* f = order_flux(record, record.CurrentOrder);
  // An FWHM divided by 2 sqrt(ln 2), about 1.665, is the w of exp(-(d / w)^2). At 5000 A and a
  // resolving power of 50000 the FWHM is 0.1 A and w about 0.06 A.
  static const double kTwoSqrtLn2 = 2.0 * std::sqrt(std::log(2.0));
  // The wavelength [A] and the Gaussian's width of every pixel of the range, formed once (lambda[k - first] for
  // pixel k) rather than at every grid point that reaches the pixel: the same values.
  thread_local std::vector<double> lambda, widths, out;
  // The buffers outlive the call and keep their memory. The loop below refills lambda and widths
  // completely, while out must be emptied because its size counts the finished grid points.
  lambda.resize(static_cast<std::size_t>(n));
  widths.resize(static_cast<std::size_t>(n));
  out.clear();
  out.reserve(static_cast<std::size_t>(n));
  for (int32_t k = first; k <= last; ++k) {
    const double lk = current_wavelength_A(record, k);
    lambda[static_cast<std::size_t>(k - first)] = lk;
    widths[static_cast<std::size_t>(k - first)] = lk / (kTwoSqrtLn2 * resolving_power);
  }
  auto lam = [&](int32_t k) { return lambda[static_cast<std::size_t>(k - first)]; };
  // Index of the first pixel at or above the grid point, or last if there is none. Grid points
  // rise, so it only moves forward and is not reset between them.
  int32_t i = first;
  // Grid point g lies at lambda(first) + g step; the small allowance keeps the last point that rounding would
  // push a hair beyond lambda(last).
  for (int32_t g = 0; out.size() < static_cast<std::size_t>(n); ++g) {
    const double l0 = lambda_first + g * step;
    if (l0 > lambda_last + 1e-9 * step) break;
    while (i < last && lam(i) < l0) ++i;
    // This is 1.5 FWHM at the grid point's wavelength: 0.15 A at 5000 A and a resolving power of
    // 50000. The Gaussian's width is instead taken at each contributing pixel.
    const double cut = 3.0 * l0 / (2.0 * resolving_power);
    // Dividing by the summed weights keeps the flux level where the kernel is cut off at the
    // range's ends or has gaps: a constant flux stays constant.
    double sum = 0.0, weights = 0.0;
    bool gap = false;
    // A NaN pixel (a gap the reduction left) holds no flux: the weighted mean is taken over the pixels with a
    // value, so the gap is bridged by its neighbours instead of spreading over the kernel. A grid point that sees
    // only such pixels stays NaN.
    auto visit = [&](int32_t k) {
      if (!std::isfinite(f[k - 1])) {
        gap = true;
        return;
      }
      const double g_w = telk95::gauss_c(std::abs(lam(k) - l0), widths[static_cast<std::size_t>(k - first)], 1.0);
      sum += f[k - 1] * g_w;
      weights += g_w;
    };
    // The two walks go outwards from i and from i - 1, so no pixel counts twice. Each stops at the
    // first pixel beyond the cut, which relies on wavelengths rising with pixel number.
    for (int32_t k = i; k <= last && std::abs(lam(k) - l0) <= cut; ++k) visit(k);
    for (int32_t k = i - 1; k >= first && std::abs(lam(k) - l0) <= cut; --k) visit(k);
    // With no weight the point is NaN if a NaN pixel was in reach, and 0 if no pixel contributed
    // at all.
    out.push_back(weights > 0.0 ? sum / weights : gap ? std::numeric_limits<double>::quiet_NaN() : 0.0);
  }
  // Written back only after the last grid point, because the kernel reads the original flux from f
  // until then. Output k goes to pixel first + k - 1, which is index first + k - 2.
  for (int32_t k = 1; k <= n; ++k)
    f[first + k - 2] =
        k <= static_cast<int32_t>(out.size()) ? static_cast<float>(out[static_cast<std::size_t>(k - 1)]) : 0.0f;
  return Result::success();
}

double SigmaClippedMean(double k, const std::vector<double>& values, int32_t& count, int16_t& iterations,
                        double& sigma) {
  // count is an input here and is overwritten below with the number kept. A negative count or one
  // beyond the array is cut to the elements that exist after the unused first one.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)),
                                              values.empty() ? 0 : values.size() - 1);
  // The pointer is moved past element 0 only when there are values, since an empty vector may have
  // a null data pointer.
  const numerics::ClippedMean c = numerics::SigmaClippedMeanR4(k, std::span<const double>(values.data() + (n ? 1 : 0), n));
  count = c.kept;
  iterations = static_cast<int16_t>(c.passes);
  sigma = c.sigma;
  return c.mean;
}

int32_t RemoveSpikes(std::span<float> x, int32_t first, int32_t last, double k, bool emission, bool absorption) {
  if (first < 1 || last > static_cast<int32_t>(x.size())) return 0;
  auto v = [&](int32_t i) -> float& { return x[static_cast<std::size_t>(i - 1)]; };
  // Strict comparisons on both sides mean that two equal neighbouring pixels at the top are no
  // spike. Comparisons with NaN are false, so neither a NaN pixel nor one beside it is ever
  // replaced.
  auto peak = [&](int32_t i) { return emission && v(i) > v(i - 1) && v(i) > v(i + 1); };
  auto dip = [&](int32_t i) { return absorption && v(i) < v(i - 1) && v(i) < v(i + 1); };
  // The smaller of the two steps keeps a sharp edge from counting as a spike: 10, 50, 12 gives 38,
  // but 10, 50, 49 gives only 1.
  auto jump = [&](int32_t i) {
    return std::min(std::abs(static_cast<double>(v(i)) - v(i - 1)), std::abs(static_cast<double>(v(i)) - v(i + 1)));
  };
  // Starts with a dummy element because SigmaClippedMean reads from element 1; a size of 1
  // therefore means no extremum was found.
  std::vector<double> jumps(1, 0.0);
  // Each test reads both neighbours, so the first and last pixel of the range are never
  // candidates.
  for (int32_t i = first + 1; i <= last - 1; ++i)
    if (peak(i) || dip(i)) jumps.push_back(jump(i));
  if (jumps.size() == 1) return 0;
  int32_t count = static_cast<int32_t>(jumps.size()) - 1;
  int16_t iterations = 0;
  double sigma = 0.0;
  // Only sigma is used; the mean is dropped. A single extremum gives sigma 0, so its jump exceeds
  // the threshold for any finite k.
  SigmaClippedMean(3.0, jumps, count, iterations, sigma);
  int32_t removed = 0;
  for (int32_t i = first + 1; i <= last - 1; ++i) {
    // Tested afresh because a replacement changes its right neighbour's surroundings: in 10, 50,
    // 12 the 50 becomes 11, and the 12 is then compared with 11.
    if ((peak(i) || dip(i)) && jump(i) > k * sigma) {
      v(i) = static_cast<float>((static_cast<double>(v(i - 1)) + v(i + 1)) / 2.0);
      ++removed;
    }
  }
  return removed;
}

Result RemoveSpikesFromArray(Matrix<float>& array, int32_t row, int32_t first, int32_t last, double k,
                             int32_t& removed, bool emission, bool absorption) {
  // A negative last turns into a huge unsigned number and is refused by the size test.
  if (row < 1 || static_cast<std::size_t>(row) > array.size2() || first < 1 || static_cast<std::size_t>(last) > array.size1())
    return Result::failure("Range outside the array");
  // Adds to removed instead of setting it, so a caller can total several rows; it must start the
  // counter itself.
  removed += RemoveSpikes(std::span<float>(array.line(static_cast<std::size_t>(row)), array.size1()), first, last, k,
                          emission, absorption);
  return Result::success();
}

Result RemoveSpikesFromOrder(SpectrumRecord& record, int16_t order, int32_t first, int32_t last, double k,
                             double edge_fraction, int32_t sr, int32_t& removed, bool emission, bool absorption,
                             bool cut_edges) {
  if (!range_ok(record, order, first, last)) return Result::failure("Range outside the order");
  const int32_t n = record.PixelCount;
  // The work runs on a copy: an edge cut that cannot be made leaves the order as it was.
  float* order_values = order_flux(record, order);
  std::vector<float> work(order_values, order_values + n);
  float* flux = work.data();
  const int32_t spikes = RemoveSpikes(std::span<float>(flux, static_cast<std::size_t>(n)), first, last, k, emission, absorption);
  // Writes the copy back and counts the spikes together, so removed grows only when the order
  // really changed.
  auto keep = [&] {
    std::copy(work.begin(), work.end(), order_values);
    removed += spikes;
  };
  if (!cut_edges) {
    keep();
    return Result::success();
  }
  if (n > 1048576) {
    keep();  // the spikes go all the same
    return Result::failure("Too long spectrum");
  }
  // The edges are found on the Fourier-smoothed flux, which one NaN pixel (a gap the reduction left) would make
  // NaN throughout: such an order keeps its spike removal and is named.
  if (const auto nan_pixels = static_cast<int32_t>(std::count_if(flux, flux + n, [](float v) { return !std::isfinite(v); }));
      nan_pixels > 0) {
    keep();
    return Result::failure("Order " + std::to_string(order) + ": " + NanPixelsText(nan_pixels, 1, n) +
                           ": the edges are cut only where every pixel has a value");
  }
  // The index of the next value equals the pixel number of the current one: 5, 5, 5, 8 ends with
  // lead = 3.
  int32_t lead = 1;
  while (lead < n && flux[lead] == flux[0]) ++lead;  // the last pixel of the run equal to pixel 1
  // For 1, 2, 3, 9, 9, 9 this ends with tail = 3. An order of one constant value ends with tail =
  // 0 and lead = n, so no window is formed below.
  int32_t tail = n - 1;
  while (tail >= 1 && flux[tail - 1] == flux[n - 1]) --tail;  // the last pixel differing from pixel n
  std::vector<double> smooth(static_cast<std::size_t>(n) + 1, 0.0);
  for (int32_t i = 1; i <= n; ++i) smooth[static_cast<std::size_t>(i)] = flux[i - 1];
  std::string message;
  if (!SmoothByFourierFilter(smooth, n, sr, &message)) {
    keep();  // a spectrum too long for the filter keeps its spike removal, as a too long order does
    return Result::failure(message);
  }
  std::vector<double> ratio(static_cast<std::size_t>(n) + 1, 0.0);
  for (int32_t i = 1; i <= n; ++i) {
    if (smooth[static_cast<std::size_t>(i)] == 0.0)
      return Result::failure("The smoothed flux is 0 at pixel " + text::integer_text(i));
    ratio[static_cast<std::size_t>(i)] = flux[i - 1] / smooth[static_cast<std::size_t>(i)];
  }
  // At least 1, since the window loop would never advance with a step of 0.
  const int32_t step = std::max(sr, 1);
  std::vector<double> quality(1, 0.0), centre(1, 0.0);
  // A window of one pixel has no scatter: its quality would read 10000 and pull the cut into the good middle
  // of the order, so the windows end where fewer than two pixels are left.
  for (int32_t m = lead; m <= tail + 1 && m < n; m += step) {
    // A window takes in both m and m + sr, so neighbours share a pixel: with sr = 50 and lead = 1
    // the first is 1..51 with centre 26, the next starts at 51. The last one is shortened at pixel
    // n.
    const auto [mean, rms] = mean_rms(ratio, m, std::min(m + sr, n));
    centre.push_back(m + sr / 2.0);
    // A window without scatter gets a fixed high quality in place of a division by zero.
    quality.push_back(rms == 0.0 ? 10000.0 : mean / rms);
  }
  const auto windows = static_cast<int32_t>(quality.size()) - 1;
  // Nothing to measure, as in a constant order: the spike removal is kept and this counts as
  // success.
  if (windows < 1) {
    keep();
    return Result::success();
  }
  if (!SmoothByFourierFilter(quality, windows, sr, &message)) return Result::failure(message);
  int32_t best = 1;
  for (int32_t w = 2; w <= windows; ++w)
    if (quality[static_cast<std::size_t>(w)] > quality[static_cast<std::size_t>(best)]) best = w;
  // With an edge_fraction of 0.2 and a best quality of 50, windows below 10 count as weak.
  const double limit = edge_fraction * quality[static_cast<std::size_t>(best)];
  // The clamp matters for the last windows, whose nominal centre m + sr / 2 can lie beyond pixel n
  // when they were shortened.
  auto centre_pixel = [&](int32_t w) {
    return std::clamp<int32_t>(static_cast<int32_t>(text::round_half_even(centre[static_cast<std::size_t>(w)])), 1, n);
  };
  // Searching outwards from the best window puts the cut at the weak window nearest to it, even if
  // quality recovers further out. If none is weak, this end stays as it is.
  for (int32_t w = best; w >= 1; --w) {
    if (quality[static_cast<std::size_t>(w)] < limit) {
      const int32_t c = centre_pixel(w);
      // Pixels 1..c take the value of pixel c, which itself stays the same; the right-hand end
      // does likewise with c..n.
      std::fill(flux, flux + c, flux[c - 1]);
      break;
    }
  }
  for (int32_t w = best; w <= windows; ++w) {
    if (quality[static_cast<std::size_t>(w)] < limit) {
      const int32_t c = centre_pixel(w);
      std::fill(flux + c - 1, flux + n, flux[c - 1]);
      break;
    }
  }
  keep();
  return Result::success();
}

Result SmoothingMacro::begin(SpectrumRecord& record) {
  if (!flux_order_ok(record, record.CurrentOrder)) return Result::failure("No order to smooth");
  const int32_t n = record.PixelCount;
  const float* f = order_flux(record, record.CurrentOrder);
  spectrum_.assign(static_cast<std::size_t>(n) + 1, 0.0);
  rounded_.assign(static_cast<std::size_t>(n) + 1, 0.0);
  curve_.assign(static_cast<std::size_t>(n) + 1, 0.0);
  // Starts far below ordinary flux so that an order of negative values still gets its own maximum.
  // A NaN pixel fails the comparison inside std::max and leaves the maximum alone.
  fmax_ = -2e9;
  for (int32_t i = 1; i <= n; ++i) {
    spectrum_[static_cast<std::size_t>(i)] = f[i - 1];
    rounded_[static_cast<std::size_t>(i)] = static_cast<double>(text::round_half_even(f[i - 1]));
    fmax_ = std::max(fmax_, static_cast<double>(f[i - 1]));
  }
  // Until the first step the quotient panel shows the rounded flux. EXIT does not store it,
  // because stepped_ is still false.
  quotient_ = rounded_;
  record.ViewFirstPixel = 1;
  record.ViewLastPixel = n;
  record.TuningState.clear();
  running_ = true;
  stepped_ = false;
  return Result::success();
}

std::string SmoothingMacro::caption(const SpectrumRecord& record) {
  return "R=" + text::general_text(record.DivisorRatio) + " S=" + text::general_text(record.DivisorShift);
}

Result SmoothingMacro::command(SpectrumRecord& record, const std::string& word, platform::Dialogs& dialogs) {
  if (!running_) return Result::failure("No smoothing run");
  const int32_t n = record.PixelCount;
  if (word == "RATIO" || word == "SHIFT") {
    // Each step starts from the rounded flux of begin, so steps do not build on each other. The
    // copy is needed because the median filter writes its result back into its input.
    std::vector<double> copy = rounded_;
    std::vector<double> smooth;
    if (word == "RATIO") {
      // The filter adjusts this local width: a ratio of 4 is used as 5, one below 3 as 3.
      auto width = static_cast<int32_t>(text::round_half_even(record.DivisorRatio));
      const Result r = SmoothByMedianFilter(record, copy, smooth, 0, width);
      if (!r) return r;
    } else {
      const int32_t knots = AskSplineKnotCount(dialogs, 1, n, remembered_knots);
      if (knots == 0) return Result::success();  // the question was cancelled: nothing done
      smooth.assign(copy.size(), 0.0);
      const Result r = SmoothBySplineFit(record, copy, 1, n, smooth, true, knots);
      if (!r) return r;
    }
    // Assigned only once the smoothing has succeeded, so a refused step leaves both panels
    // standing. The division below uses spectrum_, the unrounded flux, although the curve came
    // from rounded values.
    curve_ = smooth;
    quotient_ = smooth;
    DivideByScaledDivisor(record.DivisorRatio, false, n, spectrum_, quotient_, curve_);
    stepped_ = true;
    record.TuningState.clear();
    return Result::success();
  }
  if (word == "EXIT") {
    running_ = false;
    record.TuningState.clear();
    // Without a step there is no quotient to keep: the order stays as it was.
    if (!stepped_) return Result::success();
    std::vector<double> v(static_cast<std::size_t>(n) + 1, 0.0);
    double largest = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
      // The quotient is brought back to flux size with the order's maximum: 0.5 with a maximum of
      // 2000 gives 1000. The absolute value turns negative results positive.
      v[static_cast<std::size_t>(i)] = std::abs(quotient_[static_cast<std::size_t>(i)] * fmax_);
      largest = std::max(largest, v[static_cast<std::size_t>(i)]);
    }
    // One common factor keeps the shape of the spectrum: a largest value of 4.28e9 scales every
    // pixel by 0.5.
    const double scale = largest > 2.14e9 ? 2.14e9 / largest : 1.0;
    // The range is not checked again here. CurrentOrder and PixelCount must still be those begin
    // saw, because the run's arrays were sized then.
    float* f = order_flux(record, record.CurrentOrder);
    for (int32_t i = 1; i <= n; ++i) f[i - 1] = static_cast<float>(v[static_cast<std::size_t>(i)] * scale);
    return Result::success();
  }
  return Result::failure("Unknown smoothing command " + word);
}

}  // namespace telk::specbench
