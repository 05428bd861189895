#include "specbench/backend/ccf_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "common/number_text.hpp"
#include "common/parallel.hpp"
#include "numerics/smooth_fft.hpp"
#include "numlib/include/natural_splines.h"
#include "numlib/natural_spline_pair.hpp"
#include "numlib/include/profile_fit.h"
#include "specbench/backend/line_fit_rule.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {
namespace {

bool power_of_two(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// The kept points of one spectrum: ln(x + shift) for l1 <= x + shift, up to the first point beyond l2.
struct LnSpectrum {
  std::vector<double> ln_x;
  std::vector<double> flux;
};

// `logs`: the ln of the kept wavelengths when known (from a spectrum with the same wavelengths, shift and limits,
// which kept the same points), taken in place of their logarithms.
bool keep_points(const std::vector<double>& x, double shift, const std::vector<double>& y, double l1, double l2,
                 LnSpectrum& out, const std::vector<double>* logs = nullptr) {
  const std::size_t upper = std::min(x.size(), y.size());
  // Room for every point, cut to the kept ones at the end (no growth check per point).
  out.ln_x.resize(upper);
  out.flux.resize(upper);
  double* ln_x = out.ln_x.data();
  double* flux = out.flux.data();
  std::size_t kept = 0;
  for (std::size_t i = 1; i < upper; ++i) {
    const double w = x[i] + shift;
    if (w < l1) continue;
    if (w > l2) break;
    // ln of a non-positive wavelength, or a kept abscissa that does not grow, would give the spline a zero or
    // negative interval and a grid of non-finite values.
    if (!(w > 0)) return false;
    // A NaN pixel holds no measurement: the spline bridges it from the points beside it. (Both spectra of a shared
    // wavelength scale are free of them; see CrossCorrelateSpectra.)
    if (!std::isfinite(y[i])) continue;
    const double lw = logs != nullptr ? (*logs)[kept] : std::log(w);
    if (kept > 0 && !(lw > ln_x[kept - 1])) return false;
    ln_x[kept] = lw;
    flux[kept] = y[i];
    ++kept;
  }
  out.ln_x.resize(kept);
  out.flux.resize(kept);
  return kept >= 2;
}

void to_mode(LnSpectrum& s, int16_t mode) {
  if (mode == 1) {
    for (double& f : s.flux) f = 1.0 - f;
  } else if (mode == 2) {
    for (double& f : s.flux) f = f - 1.0;
  }
}

// This thread's work arrays of CrossCorrelateSpectra, kept from call to call: arrays of a big grid are otherwise
// fresh pages on every call, and touching them for the first time costs more than the work done in them.
struct CcfWork {
  LnSpectrum s1, s2;
  std::vector<double> spline1[4], spline2[4];  // the splines' work arrays
  std::vector<double> flux1, flux2;
  std::vector<double> r;           // the correlation
  std::vector<double> wavelength;  // the grid's wavelengths
};

CcfWork& ccf_work() {
  thread_local CcfWork work;
  return work;
}

// The spline of spectrum k (0, 1) with its work arrays, element 0 of a and d zero, its values going to
// flux(1..n), element 0 zero.
telk95::SplineOnGrid spline_of(int k, int32_t n, CcfWork& work) {
  LnSpectrum& spectrum = k == 0 ? work.s1 : work.s2;
  std::vector<double>* arrays = k == 0 ? work.spline1 : work.spline2;
  std::vector<double>& out = k == 0 ? work.flux1 : work.flux2;
  const int32_t count = static_cast<int32_t>(spectrum.ln_x.size());
  // The spline starts its elimination from zero first elements of its work arrays and writes every other element
  // before it reads it; the spline's values fill out(1..n).
  for (int w = 0; w < 4; ++w) {
    arrays[w].resize(static_cast<std::size_t>(count));
    arrays[w].front() = 0.0;
  }
  out.resize(static_cast<std::size_t>(n) + 1);
  out[0] = 0.0;
  return {count,
          spectrum.ln_x.data(),
          spectrum.flux.data(),
          arrays[0].data(),
          arrays[1].data(),
          arrays[2].data(),
          arrays[3].data(),
          out.data() + 1};
}

// The natural cubic spline through the kept points of spectrum k at lo + (i - 1) step, i = 1..n (numlib SPLINE4;
// straight lines beyond the spectrum's own range) into flux1 or flux2.
void resample_one(int k, int32_t n, double lo, double step, CcfWork& work) {
  const telk95::SplineOnGrid s = spline_of(k, n, work);
  int32_t count = s.n, first = 1, last = n;
  SPLINE4(&count, const_cast<double*>(s.x), const_cast<double*>(s.y), s.result, &first, &last, s.a, s.b, s.c, s.d,
          &lo, &step);
}

// Both at once: the same values, the two eliminations side by side.
void resample_both(int32_t n, double lo, double step, CcfWork& work) {
  const telk95::SplineOnGrid s1 = spline_of(0, n, work);
  const telk95::SplineOnGrid s2 = spline_of(1, n, work);
  telk95::SplinePairOnGrid(s1, s2, 1, n, lo, step);
}

// A grid of this many points or more has its two spectra prepared on two threads (when the process has two cores):
// each half then takes longer than starting a thread.
constexpr int32_t kTwoThreadGrid = 32768;

// first() and second(), the latter on a thread of its own when `apart` (and one can be started).
template <class First, class Second>
void run_both(bool apart, First&& first, Second&& second) {
  if (apart) {
    std::thread helper;
    try {
      helper = std::thread([&second] { second(); });
    } catch (const std::system_error&) {
      apart = false;
    }
    if (apart) {
      first();
      helper.join();
      return;
    }
  }
  first();
  second();
}

// Series y[k](1..size - 1), k < K, each to mean 0 and rms 1 (divided by 1 when the rms is 0), in loops that take
// them side by side: each sum is a chain of additions in order, and K chains run in the time of one.
template <std::size_t K>
void standardize(const std::array<double*, K>& y, std::size_t size) {
  const double count = static_cast<double>(size - 1);
  std::array<double, K> sum{}, squares{}, mean, rms;
  for (std::size_t i = 1; i < size; ++i)
    for (std::size_t k = 0; k < K; ++k) sum[k] += y[k][i];
  for (std::size_t k = 0; k < K; ++k) mean[k] = sum[k] / count;
  for (std::size_t i = 1; i < size; ++i) {
    for (std::size_t k = 0; k < K; ++k) {
      y[k][i] -= mean[k];
      squares[k] += y[k][i] * y[k][i];
    }
  }
  for (std::size_t k = 0; k < K; ++k) {
    rms[k] = std::sqrt(squares[k] / count);
    if (rms[k] == 0) rms[k] = 1;
    for (std::size_t i = 1; i < size; ++i) y[k][i] /= rms[k];
  }
}

// StandardizeSeries of both series: the same values.
void standardize_pair(std::vector<double>& y1, std::vector<double>& y2) {
  if (y1.size() != y2.size() || y1.size() < 2) {
    StandardizeSeries(y1);
    StandardizeSeries(y2);
    return;
  }
  standardize<2>({y1.data(), y2.data()}, y1.size());
}

// The largest and the smallest values as a scan in order finds them (a value replaces the one kept when it is
// greater, or smaller; NaNs never do), found in four interleaved scans whose results are then compared: the same
// values, except that the sign of a zero could differ, so an extreme that is 0 is found again by the scan in order.
struct Extremes {
  static constexpr double inf = std::numeric_limits<double>::infinity();
  double hi[4] = {-inf, -inf, -inf, -inf}, lo[4] = {inf, inf, inf, inf};
};

// to[0..n - 1] = from[0..n - 1], scanned on the way.
void copy_scanning(const double* from, int32_t n, double* to, Extremes& e) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int l = 0; l < 4; ++l) {
      const double v = from[i + l];
      to[i + l] = v;
      e.hi[l] = v > e.hi[l] ? v : e.hi[l];
      e.lo[l] = v < e.lo[l] ? v : e.lo[l];
    }
  }
  for (; i < n; ++i) {
    const double v = from[i];
    to[i] = v;
    e.hi[0] = v > e.hi[0] ? v : e.hi[0];
    e.lo[0] = v < e.lo[0] ? v : e.lo[0];
  }
}

// The largest and the smallest of all values scanned, which are v[0..n - 1].
std::pair<double, double> extremes(const Extremes& e, const double* v, int32_t n) {
  double maximum = e.hi[0], minimum = e.lo[0];
  for (int l = 1; l < 4; ++l) {
    maximum = e.hi[l] > maximum ? e.hi[l] : maximum;
    minimum = e.lo[l] < minimum ? e.lo[l] : minimum;
  }
  if (maximum == 0 || minimum == 0) {
    maximum = -Extremes::inf;
    minimum = Extremes::inf;
    for (int32_t i = 0; i < n; ++i) {
      if (v[i] > maximum) maximum = v[i];
      if (v[i] < minimum) minimum = v[i];
    }
  }
  return {maximum, minimum};
}

std::string real_text(double v) { return text::format_pattern(v, "#0.00000"); }
std::string int_field(int64_t v, std::size_t width) {
  return text::right_align(text::format_pattern(static_cast<double>(v), "#0"), width);
}

}  // namespace

bool CrossCorrelateSpectra(CcfResult& result, const std::string& name1, const std::vector<double>& x1,
                           double shift1, const std::vector<double>& y1, const std::string& name2,
                           const std::vector<double>& x2, double shift2, const std::vector<double>& y2, double l1,
                           double l2, int16_t mode) {
  CcfWork& work = ccf_work();
  LnSpectrum& s1 = work.s1;
  LnSpectrum& s2 = work.s2;
  bool kept1 = false, kept2 = false;
  const auto all_finite = [](const std::vector<double>& y) {
    return std::all_of(y.begin() + (y.empty() ? 0 : 1), y.end(), [](double v) { return std::isfinite(v); });
  };
  if (shift1 == shift2 && std::min(x1.size(), y1.size()) == std::min(x2.size(), y2.size()) && all_finite(y1) &&
      all_finite(y2) &&
      std::equal(x1.begin(), x1.begin() + static_cast<std::ptrdiff_t>(std::min(x1.size(), y1.size())), x2.begin())) {
    // Both on one wavelength scale (linearised orders of one setup, a spectrum against itself): the same points
    // are kept, and their logarithms are taken once.
    kept1 = keep_points(x1, shift1, y1, l1, l2, s1);
    kept2 = kept1 && keep_points(x2, shift2, y2, l1, l2, s2, &s1.ln_x);
  } else {
    const bool long_spectra = std::min(x1.size(), x2.size()) > kTwoThreadGrid / 2 && core_count() > 1;
    run_both(
        long_spectra, [&] { kept1 = keep_points(x1, shift1, y1, l1, l2, s1); },
        [&] { kept2 = keep_points(x2, shift2, y2, l1, l2, s2); });
  }
  if (!kept1 || !kept2) return false;
  const double step1 = (s1.ln_x.back() - s1.ln_x.front()) / static_cast<double>(s1.ln_x.size() - 1);
  const double step2 = (s2.ln_x.back() - s2.ln_x.front()) / static_cast<double>(s2.ln_x.size() - 1);
  const double s = std::min(step1, step2);
  const double lo = std::min(s1.ln_x.front(), s2.ln_x.front());
  const double hi = std::max(s1.ln_x.back(), s2.ln_x.back());

  // The power of two above the number of points at the finer step, doubled while the step is still coarser.
  const double m = static_cast<double>(text::round_half_even((hi - lo) / s + 1.0));
  const double exponent = std::trunc(std::log(m) / std::log(2.0)) + 1.0;
  if (exponent > 22) return false;
  int64_t n = text::round_half_even(std::pow(2.0, exponent));
  double step = (hi - lo) / static_cast<double>(n - 1);
  while (step > s) {
    n *= 2;
    if (n > kCcfMaxPointCount) return false;
    step = (hi - lo) / static_cast<double>(n - 1);
  }
  const int32_t N = static_cast<int32_t>(n);

  std::vector<double>& flux1 = work.flux1;
  std::vector<double>& flux2 = work.flux2;
  const bool big_grid = N >= kTwoThreadGrid && core_count() > 1;
  if (big_grid) {
    auto prepare = [&](int k) {
      to_mode(k == 0 ? s1 : s2, mode);
      resample_one(k, N, lo, step, work);
      StandardizeSeries(k == 0 ? flux1 : flux2);
    };
    run_both(true, [&] { prepare(0); }, [&] { prepare(1); });
  } else {
    to_mode(s1, mode);
    to_mode(s2, mode);
    resample_both(N, lo, step, work);
    standardize_pair(flux1, flux2);
  }
  std::vector<double>& r = work.r;
  std::vector<double>& wavelength = work.wavelength;
  bool correlated = false;
  run_both(
      big_grid, [&] { correlated = CorrelateByFft(flux1, flux2, N, r); },
      [&] {
        wavelength.resize(static_cast<std::size_t>(N) + 1);
        wavelength[0] = 0.0;
        for (int32_t i = 1; i <= N; ++i) wavelength[i] = std::exp(lo + (i - 1) * step);
      });
  if (!correlated) return false;

  result.Name1 = name1;
  result.Name2 = name2;
  if (mode == 1) result.IsEmission = 0;
  if (mode == 2) result.IsEmission = -1;
  result.CentreWavelength = std::exp(lo + (hi - lo) / 2.0);
  result.LnStep = step;
  result.PointCount = N;
  const std::size_t size = static_cast<std::size_t>(N) + 1;
  // The grid series and wavelengths change places with the result's old arrays, which serve the next call as work
  // arrays: no copy, and no fresh storage on either side when the caller reuses its result.
  result.Flux1.swap(flux1);
  result.Flux2.swap(flux2);
  result.GridWavelength.swap(wavelength);
  // Lag, PointIndex and Ccf are written whole below.
  for (std::vector<double>* v : {&result.Lag, &result.PointIndex, &result.Ccf}) {
    v->resize(size);
    v->front() = 0.0;
  }
  result.FittedCurve.assign(size, 0.0);
  result.Antisymmetric.assign(size, 0.0);
  const int32_t half = N / 2;
  double* index = result.PointIndex.data();
  double* lag = result.Lag.data();
  for (int32_t i = 1; i <= N; ++i) {
    index[i] = i;
    lag[i] = i - half - 1;
  }
  // Wrap-around order (lag 0 first) to negative lags first: element i + N/2 of the correlation is lag i - N/2 - 1.
  double* ccf = result.Ccf.data();
  Extremes scanned;
  copy_scanning(r.data() + 1 + half, N - half, ccf + 1, scanned);
  copy_scanning(r.data() + 1, half, ccf + 1 + (N - half), scanned);
  const auto [maximum, minimum] = extremes(scanned, ccf + 1, N);
  // The first point at the maximum: the one a scan for a greater value would stop at last.
  if (maximum > -std::numeric_limits<double>::infinity()) {
    int32_t i = 1;
    while (!(ccf[i] == maximum)) ++i;
    result.MaxIndex = i;
    result.PeakPosition = i;
  }
  if (maximum - minimum != 0) {
    const double range = maximum - minimum;
    for (int32_t i = 1; i <= N; ++i) ccf[i] = (ccf[i] - minimum) / range;
  }
  result.CcfMin = 0;
  result.CcfMax = 1;
  return true;
}

void StandardizeSeries(std::vector<double>& y) {
  if (y.size() < 2) return;
  standardize<1>({y.data()}, y.size());
}

namespace {

// The one complex transform of a(1..n) + i b(1..n), as split real and imaginary parts in this thread's work storage
// (kept between calls: a fresh block of this size comes from new pages every time, and their first touch costs
// more than the transform). Null when the transform refuses n.
struct SplitTransform {
  const double* re = nullptr;
  const double* im = nullptr;
};
SplitTransform TransformSum(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
  thread_local std::vector<double> re, im;
  re.resize(n);
  im.resize(n);
  if (!numerics::SplitComplexFft(std::span<const double>(a.data() + 1, n), std::span<const double>(b.data() + 1, n),
                                 re, im, static_cast<int>(n), 1)
           .ok())
    return {};
  return {re.data(), im.data()};
}

// The two transforms at frequency j (0-based) from the transform z of a + i b, both series being real:
// A(j) = (z(j) + conj z(n - j)) / 2 and B(j) = (z(j) - conj z(n - j)) / 2i.
struct TwoTransformsAt {
  double ar, ai, br, bi;
};
TwoTransformsAt Untangle(const SplitTransform& z, std::size_t n, std::size_t j) {
  const std::size_t m = j == 0 ? 0 : n - j;
  const double zr = z.re[j], zi = z.im[j], mre = z.re[m], mim = z.im[m];
  return {0.5 * (zr + mre), 0.5 * (zi - mim), 0.5 * (zi + mim), -0.5 * (zr - mre)};
}

}  // namespace

bool TransformTwoRealSeries(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& f1,
                            std::vector<double>& f2, int32_t n) {
  const std::size_t un = static_cast<std::size_t>(n);
  if (!power_of_two(n) || a.size() < un + 1 || b.size() < un + 1) return false;
  const SplitTransform z = TransformSum(a, b, un);
  if (z.re == nullptr) return false;
  f1.assign(2 * un + 1, 0.0);
  f2.assign(2 * un + 1, 0.0);
  // Frequencies 0..n/2, each mirrored into n - j as its conjugate.
  for (std::size_t j = 0; j <= un / 2; ++j) {
    const TwoTransformsAt t = Untangle(z, un, j);
    const std::size_t jr = 2 * j + 1, mr = 2 * ((un - j) % un) + 1;
    f1[jr] = t.ar;
    f1[jr + 1] = t.ai;
    f2[jr] = t.br;
    f2[jr + 1] = t.bi;
    if (j == 0) continue;
    f1[mr] = t.ar;
    f1[mr + 1] = -t.ai;
    f2[mr] = t.br;
    f2[mr + 1] = -t.bi;
  }
  return true;
}

bool CorrelateByFft(const std::vector<double>& a, const std::vector<double>& b, int32_t n, std::vector<double>& r) {
  const std::size_t un = static_cast<std::size_t>(n);
  if (!power_of_two(n) || n < 2 || a.size() < un + 1 || b.size() < un + 1) return false;
  // A conj(B) at frequencies 0..n/2 from the one transform of a + i b (without the two untangled arrays), with
  // A = (z(j) + conj z(n - j)) / 2 and B = (z(j) - conj z(n - j)) / 2i; the factors 1/4 of the two halves and 1/n^2
  // of the inverse and of the mean are powers of two, applied at once.
  const SplitTransform z = TransformSum(a, b, un);
  if (z.re == nullptr) return false;
  const std::size_t half = un / 2;
  thread_local std::vector<double> product;
  product.resize(2 * (half + 1));
  double* pr = product.data();
  double* pi = pr + half + 1;
  const double scale = 0.25 / (static_cast<double>(n) * static_cast<double>(n));
  // Frequency 0 is its own mirror: A = Re z(0), B = Im z(0).
  pr[0] = scale * (4.0 * z.re[0] * z.im[0]);
  pi[0] = 0.0;
  for (std::size_t j = 1; j <= half; ++j) {
    const std::size_t m = un - j;
    const double zr = z.re[j], zi = z.im[j], mr = z.re[m], mi = z.im[m];
    // 2A = (zr + mr) + i (zi - mi), 2B = (zi + mi) - i (zr - mr).
    const double ar = zr + mr, ai = zi - mi, br = zi + mi, bi = mr - zr;
    pr[j] = scale * (ar * br + ai * bi);
    pi[j] = scale * (ai * br - ar * bi);
  }
  r.resize(un + 1);
  r[0] = 0.0;
  return numerics::RealSeriesFromSpectrum(std::span<const double>(pr, half + 1), std::span<const double>(pi, half + 1),
                                          std::span<double>(r.data() + 1, un), n, -1)
      .ok();
}

bool FitGaussianToCcf(CcfResult& result, double params[3]) {
  params[0] = params[1] = params[2] = 0;
  const int32_t N = result.PointCount;
  if (N < 3) return false;
  if (result.FitLast < result.FitFirst) std::swap(result.FitFirst, result.FitLast);
  if (result.FitFirst > N) return false;
  if (result.FitFirst < 1) result.FitFirst = 1;
  if (result.FitLast > N) result.FitLast = N;
  const int32_t count = result.FitLast - result.FitFirst + 1;
  if (count < 3) return false;

  std::vector<double> x(count), y(count), sig(count, 0.001), yfit(count), work1(count), work2(count);
  for (int32_t k = 0; k < count; ++k) {
    x[k] = result.FitFirst + k;
    y[k] = result.Ccf[result.FitFirst + k];
  }
  std::vector<double> y1(count + 1, 0.0);
  std::copy(y.begin(), y.end(), y1.begin() + 1);
  double a0[3] = {MaxOfDoubleArray(y1), x[static_cast<std::size_t>(text::round_half_even(count / 2.0)) - 1],
                  count / 4.0};
  const int32_t ia[3] = {1, 1, 1};
  double a[3] = {0, 0, 0}, covar[9] = {0}, area[1] = {0};
  int32_t iter = -1;
  double chisq = 0;
  const telk95::FitStatus status = telk95::curve_fit(count, 3, x.data(), y.data(), sig.data(), a0, ia, a, covar,
                                                     yfit.data(), 1, iter, chisq, area, work1.data(),
                                                     work2.data(), 0.0);
  result.FitPointCount = count;
  result.FitX.assign(static_cast<std::size_t>(count) + 1, 0.0);
  result.FitResidual.assign(static_cast<std::size_t>(count) + 1, 0.0);
  for (int32_t k = 1; k <= count; ++k) {
    result.FitX[k] = x[k - 1];
    result.FitResidual[k] = y[k - 1] - 1.0 + yfit[k - 1];  // yfit is 1 - the Gaussian
  }
  for (int i = 0; i < 3; ++i) params[i] = a[i];
  const bool finite = std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
  if (!finite) params[0] = params[1] = params[2] = 0;
  if (result.FittedCurve.size() < static_cast<std::size_t>(N) + 1) result.FittedCurve.assign(N + 1, 0.0);
  // Beyond 33 half widths exp(-t^2) is 0 (below the smallest double): the product is then taken with 0 without
  // the exponential's slow path for results that underflow. Only the points within that reach of the centre (and
  // a point more for rounding) are computed; the others are that product with 0 as they stand.
  const double reach = std::sqrt(746.0) / 0.832554611158 * std::fabs(params[2]) * (1.0 + 1e-9) + 1.0;
  const double from = std::max(1.0, std::floor(params[1] - reach));
  const double to = std::min<double>(N, std::ceil(params[1] + reach));
  const int32_t first = params[2] != 0 && from <= to ? static_cast<int32_t>(from) : 1;
  const int32_t last = params[2] != 0 && from <= to ? static_cast<int32_t>(to) : 0;
  const double far = params[2] != 0 ? params[0] * 0.0 : 0.0;
  std::fill(result.FittedCurve.begin() + 1, result.FittedCurve.begin() + first, far);
  for (int32_t i = first; i <= last; ++i) {
    const double t = 0.832554611158 * (i - params[1]) / params[2];
    const double tt = t * t;
    result.FittedCurve[i] = params[0] * (tt > 746.0 ? 0.0 : std::exp(-tt));
  }
  std::fill(result.FittedCurve.begin() + std::max(first, last + 1), result.FittedCurve.begin() + N + 1, far);
  return status == telk95::FitStatus::ok && finite;
}

void ComputeCcfError(CcfResult& result) {
  const int32_t N = result.PointCount;
  const double x0 = result.PeakPosition;
  double squares = 0;
  // Both x0 + i and x0 - i lie in 1..N only for i up to the nearer end's distance from x0: beyond it (with a
  // step to spare for the rounding of x0 +- i) every point is 0 and adds nothing to the squares.
  const double reach = std::floor(std::min(x0, N - x0)) + 2.0;
  const int32_t last = !(reach >= 0) ? 0 : reach >= N ? N : static_cast<int32_t>(reach);  // none for a NaN x0
  for (int32_t i = 1; i <= last; ++i) {
    const double up = x0 + i, down = x0 - i;
    double v = 0;
    if (up >= 1 && up <= N && down >= 1 && down <= N) {
      v = InterpolateAtFractionalIndex(result.Ccf, up) - InterpolateAtFractionalIndex(result.Ccf, down);
    }
    result.Antisymmetric[i] = v;
    squares += v * v;
  }
  if (last < N) std::fill(result.Antisymmetric.begin() + last + 1, result.Antisymmetric.begin() + N + 1, 0.0);
  const double sigma_a = N > 0 ? std::sqrt(squares / (2.0 * N)) : 0.0;
  result.TonryDavisR = sigma_a != 0 ? result.PeakHeight / (1.4142135623731 * sigma_a) : -2.0;
  result.ErrorUnscaled = 3.0 * result.FwhmKms / 8.0 / (1.0 + result.TonryDavisR);
}

namespace {

// The index of the foot of the peak at `a` on one side (step -1 or +1): walking outwards, the flank falls
// steeply and the pedestal (or the floor) beyond it slowly. The foot is the first index from which the mean fall
// over the next two steps is below a fifth of the steepest fall of the flank so far, or where the correlation
// rises again; the end of the grid when neither comes first.
int64_t PeakFoot(const std::vector<double>& ccf, int64_t a, int64_t step, int32_t n) {
  double steepest = 0;
  for (int64_t i = a;; i += step) {
    const int64_t j = i + 2 * step;
    if (j < 1 || j > n) return i;
    const double fall = (ccf[i] - ccf[j]) / 2;
    steepest = std::max(steepest, fall);
    if (steepest > 0 && fall < 0.2 * steepest) return i;
  }
}

std::string kms_text(double v) { return text::format_pattern(v, "#0.00") + " km/s"; }

// [km/s] the velocity of a fractional grid index, and a width in grid steps as a velocity.
double index_velocity(const CcfResult& r, double x) {
  return kCcfSpeedOfLightKms * (x - r.PointCount / 2 - 1) * r.LnStep;
}
double steps_kms(const CcfResult& r, double steps) { return kCcfSpeedOfLightKms * steps * r.LnStep; }

// A narrow peak of the correlation: the local maximum at `index` (0: none), the higher of its two feet and its
// height above that foot.
struct NarrowPeak {
  int32_t index = 0;
  double foot = 0;
  double height = -1;
};

// The highest narrow peak among the local maxima strictly inside first..last (first >= 1, last <= n): each is
// measured against its own feet (PeakFoot on each side, over the whole correlation), and the highest is the one
// that stands highest above the higher of its feet (the first of equal ones). So a small bump on top of a broad
// pedestal is not taken for the lines' peak on the pedestal's flank, though the bump may hold the correlation's
// maximum.
NarrowPeak highest_narrow_peak(const std::vector<double>& ccf, int32_t first, int32_t last, int32_t n) {
  NarrowPeak best;
  for (int32_t i = first + 1; i < last; ++i) {
    if (!(ccf[i] > ccf[i - 1] && ccf[i] >= ccf[i + 1])) continue;
    // A peak stands no higher above the higher foot than above its left one: most need no right foot.
    const double left = ccf[PeakFoot(ccf, i, -1, n)];
    if (!(ccf[i] - left > best.height)) continue;
    const double foot = std::max(left, ccf[PeakFoot(ccf, i, +1, n)]);
    if (ccf[i] - foot > best.height) best = {i, foot, ccf[i] - foot};
  }
  return best;
}

// The middle and the half width [grid steps] of a narrow peak: those of the run of points above the level halfway
// between its top and its foot, the run's ends interpolated.
struct PeakExtent {
  double middle = 0, half_width = 0;
};

PeakExtent peak_extent(const std::vector<double>& ccf, const NarrowPeak& peak, int32_t n) {
  const int32_t m = peak.index;
  const double level = (ccf[m] + peak.foot) / 2.0;
  int32_t left = m, right = m;
  while (left > 1 && ccf[left - 1] > level) --left;
  while (right < n && ccf[right + 1] > level) ++right;
  // Each point outside the run lies at or below the level, each inside above it: the denominators are positive.
  const double xl = left > 1 ? left - (ccf[left] - level) / (ccf[left] - ccf[left - 1]) : 1.0;
  const double xr = right < n ? right + (ccf[right] - level) / (ccf[right] - ccf[right + 1]) : n;
  return {(xl + xr) / 2.0, (xr - xl) / 2.0};
}

// The highest narrow peak of the whole correlation of a result (none without a whole correlation).
NarrowPeak highest_narrow_peak(const CcfResult& result) {
  const int32_t N = result.PointCount;
  if (N < 3 || static_cast<int64_t>(result.Ccf.size()) <= N) return {};
  return highest_narrow_peak(result.Ccf, 1, N, N);
}

// Where a fitted centre x0 lies: `why` says why it lies on no peak of the correlation ("" when it does), `lesser`
// (with why "") that the peak is a lesser one than the correlation's highest narrow peak (`whole`,
// highest_narrow_peak over the whole grid), which the fit range leaves out. A centre is on a peak when the fit
// range holds the peak inside it (the correlation's highest when the range holds that one, else the range's own
// highest) and the centre lies within a grid step and a tenth of the peak's width of its middle, and within its
// half width (peak_extent). So a broad pedestal under the peak (the blaze of orders not divided by their continuum
// correlated with itself, above half the correlation's height over thousands of km/s) is never taken for a peak: a
// Gaussian fitted over a wide range follows the pedestal, and its centre, far from the lines' peak, is refused. A
// range without a maximum inside it (its highest correlation at one of its ends) is a flank, not a peak. A range a
// user set around a lesser narrow peak (the secondary of a double-lined binary, a bump of the pedestal) gives the
// velocity of that peak, marked as a lesser one.
struct PeakPlace {
  std::string why, lesser;
};

PeakPlace place_on_peak(const CcfResult& result, double x0, const NarrowPeak& whole) {
  const int32_t N = result.PointCount;
  const int32_t first = std::max<int32_t>(result.FitFirst, 1);
  const int32_t last = std::min<int32_t>(result.FitLast, N);
  if (first > last || static_cast<int64_t>(result.Ccf.size()) <= N) return {"no correlation in the fit range", {}};
  if (!(x0 >= first && x0 <= last))
    return {"the fitted centre (" + kms_text(index_velocity(result, x0)) + ") lies outside the fit range", {}};
  const auto& ccf = result.Ccf;
  // The range's highest peak is the correlation's when the range holds that one inside it.
  const bool holds_whole = whole.index > first && whole.index < last;
  const NarrowPeak in_range = holds_whole ? whole : highest_narrow_peak(ccf, first, last, N);
  if (in_range.index == 0) {
    const bool falling = ccf[first] >= ccf[last];
    return {"the highest correlation of the fit range lies at its " + std::string(falling ? "first" : "last") +
                " point (a flank, not a peak)",
            {}};
  }
  const PeakExtent e = peak_extent(ccf, in_range, N);
  // Within a grid step and a tenth of the peak's width of its middle, and never beyond its half width.
  const double off = std::fabs(x0 - e.middle);
  if (off > std::min(e.half_width, 1.0 + 0.2 * e.half_width))
    return {"the fitted centre (" + kms_text(index_velocity(result, x0)) + ") lies " +
                kms_text(steps_kms(result, off)) + " off the highest narrow peak of the range, at " +
                kms_text(index_velocity(result, e.middle)) + " (half width " +
                kms_text(steps_kms(result, e.half_width)) + ")",
            {}};
  if (holds_whole || whole.index == 0) return {};
  const PeakExtent w = peak_extent(ccf, whole, N);
  return {{},
          "the fitted centre (" + kms_text(index_velocity(result, x0)) +
              ") lies on a lesser peak: the fit range leaves out the correlation's highest narrow peak, at " +
              kms_text(index_velocity(result, w.middle)) + " (half width " +
              kms_text(steps_kms(result, w.half_width)) + ")"};
}

// FitCcfPeak with the highest narrow peak of the correlation as it stands (`whole`), which a caller that fits one
// correlation many times finds once.
void fit_ccf_peak(CcfResult& result, const NarrowPeak& whole) {
  double p[3];
  const bool fitted = FitGaussianToCcf(result, p);
  // Both modes correlate the lines as positive signals (1 - F for absorption, F - 1 for emission), so a peak the
  // data have is fitted with a positive amplitude, centred on the highest peak of the range.
  const int32_t N = result.PointCount;
  const bool nothing_fitted =
      N < 3 || result.FitFirst > N || std::min(result.FitLast, N) - std::max(result.FitFirst, 1) + 1 < 3;
  std::string why;
  if (nothing_fitted)
    why = "nothing was fitted (the fit range holds fewer than 3 points of the correlation)";
  else if (!fitted)
    why = "the Gaussian fit failed";
  else if (!(p[0] > 0))
    why = "the fitted amplitude is not positive (a dip, not a peak)";
  PeakPlace place;
  if (why.empty()) {
    place = place_on_peak(result, p[1], whole);
    why = place.why;
  }
  // The rule every fit that reports a line obeys, in km/s: centre inside the fit range (place_on_peak has said so
  // when not), a half width above a grid step and no wider than the range, standing above the residuals. A Gaussian
  // through the top few points of a broad peak or of a bump of the pedestal, or through a spike of one grid step,
  // has no width the correlation shows: its centre is no velocity.
  if (why.empty()) {
    LineFitCandidate c;
    c.converged = true;
    c.centre = index_velocity(result, p[1]);
    c.half_width = steps_kms(result, std::fabs(p[2]));
    c.depth = p[0];
    double squares = 0;
    for (int32_t k = 1; k <= result.FitPointCount; ++k) squares += result.FitResidual[k] * result.FitResidual[k];
    c.noise = result.FitPointCount > 3 ? std::sqrt(squares / (result.FitPointCount - 3)) : 0.0;
    c.window_first = index_velocity(result, std::max(result.FitFirst, 1));
    c.window_last = index_velocity(result, std::min(result.FitLast, N));
    c.sampling = steps_kms(result, 1.0);
    const LineFitVerdict verdict = JudgeLineFit(c);
    if (verdict != LineFitVerdict::line) {
      why = "the Gaussian fit " + LineFitReason(c, verdict, LineFitUnit{"km/s", 2});
      // Where the correlation's peak lies, when the range leaves it out.
      if (!place.lesser.empty()) why += "; " + place.lesser;
      place.lesser.clear();
    }
  }
  double a = p[0], x0 = p[1], hw = p[2];
  if (x0 < 0) x0 = 0;
  if (x0 > N) x0 = N;
  if (hw > N / 2.0) hw = N / 2.0;
  if (hw < 1e-10) hw = 1e-10;
  result.PeakHeight = a;
  result.PeakPosition = x0;
  result.FwhmSteps = 2 * hw;
  result.FwhmKms = kCcfSpeedOfLightKms * 2 * hw * result.LnStep;
  // ComputeCcfError writes every point 1..N.
  result.Antisymmetric.resize(static_cast<std::size_t>(N) + 1);
  result.Antisymmetric[0] = 0.0;
  ComputeCcfError(result);
  result.Velocity = kCcfSpeedOfLightKms * (x0 - N / 2 - 1) * result.LnStep;
  // 3/8 FWHM / (1 + r) is already in km/s (the width is FwhmKms); scaling it again by 2 c LnStep would make the
  // error shrink with the grid step and carry the wrong unit, so the error is taken as it is.
  result.VelocityError = result.ErrorUnscaled;
  if (why.empty() && result.TonryDavisR == -2.0)
    why = "the correlation is symmetric about the centre (no antisymmetric noise to give an error)";
  else if (why.empty() && !(1.0 + result.TonryDavisR > 0))
    why = "the Tonry-Davis r is -1 or below";
  else if (why.empty() && !(std::isfinite(result.VelocityError) && result.VelocityError != 0 &&
                            std::isfinite(result.Velocity)))
    why = "no finite velocity and error";
  result.FitValid = why.empty();
  result.LesserPeak = result.FitValid && !place.lesser.empty();
  result.FitNote = result.FitValid ? place.lesser : why;
}

}  // namespace

void FitCcfPeak(CcfResult& result) { fit_ccf_peak(result, highest_narrow_peak(result)); }

std::string CcfReportHeader() {
  return " Iter dx    lim1    lim2   Ampl     X0       FWHM   Shift(units) Shift(km/s)+/-err\r\n";
}

std::string CcfReportLine(const CcfResult& r, const std::string& prefix) {
  std::string line = prefix + "  ";
  line += int_field(text::round_half_even((r.FitLast - r.FitFirst) / 2.0), 3) + " ";
  line += int_field(r.FitFirst, 7) + " " + int_field(r.FitLast, 7) + " ";
  line += real_text(r.PeakHeight) + " " + real_text(r.PeakPosition) + " " + real_text(r.FwhmKms) + " ";
  if (!r.FitValid) return line + "no valid fit";
  line += real_text(r.Velocity * r.CentreWavelength / kCcfSpeedOfLightKms) + " " + real_text(r.Velocity) + " +/- " +
          real_text(r.VelocityError) + " km/s";
  if (r.LesserPeak) line += " (lesser peak)";
  return line;
}


std::string RefineCcfPeak(CcfResult& result, bool with_report) {
  const int32_t N = result.PointCount;
  if (N < 1) return {};
  // The correlation of orders that are not divided by their continuum is a sharp peak (the lines) standing on a
  // broad pedestal (the blaze and the continuum's slope correlated with themselves), which the Gaussian alone
  // would take for the peak: the running sums of the thresholds then reach far down the pedestal and the fit
  // follows it (a width of hundreds of km/s and a velocity pulled towards zero lag). So the window is chosen and
  // fitted on the peak above its base: the straight line fitted to the correlation on both sides of the peak,
  // beyond the nearer of its two feet, is set aside while the peak is fitted, and put back into the correlation
  // and the fitted curve afterwards. On a correlation without a pedestal the feet lie about 2.5 sigmas
  // out, far down towards the floor, and no base is set aside: the fits are those of the plain correlation.
  // The search starts from the correlation's highest narrow peak, the one a fit must lie on to be valid, not from
  // its maximum: on a pedestal the maximum may be a small bump near zero lag while the lines' peak stands on the
  // pedestal's flank, hundreds of km/s away. A correlation without a maximum inside the grid starts from MaxIndex.
  const bool whole = static_cast<std::size_t>(N) + 1 <= result.Ccf.size();
  const NarrowPeak start = highest_narrow_peak(result);
  const int64_t a = start.index != 0 ? start.index : std::clamp<int64_t>(text::round_half_even(result.MaxIndex), 1, N);
  const int64_t half =
      whole ? std::min(a - PeakFoot(result.Ccf, a, -1, N), PeakFoot(result.Ccf, a, +1, N) - a) : 0;
  std::vector<double> base;
  if (half >= 2 && whole) {
    const double y1 = result.Ccf[a - half], y2 = result.Ccf[a + half];
    // Only a peak that stands on a pedestal (its feet above half the correlation's range; the Ccf runs 0..1) gets
    // a base: the feet of a peak on the correlation's floor may be a neighbour's shoulder, and a line through it
    // would tilt the peak instead of levelling it.
    if (std::min(y1, y2) >= 0.5) {
      // The line is fitted by least squares to both flanks of the pedestal, from the feet out to four times their
      // distance (as far on both sides, within the grid), not drawn through the two feet alone: each foot is one
      // point of the wiggles that the other lines' correlation leaves on the pedestal, and a line through two of
      // them tilts by their size over the peak's width, which moves the fitted centre (by up to 0.9 km/s on the
      // demo night's orders, whose peaks are 6 grid steps wide; fitted to the flanks, 0.13 km/s at most).
      const int64_t reach = std::min<int64_t>({4 * half, a - 1, N - a});
      double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
      for (int64_t d = half; d <= reach; ++d) {
        for (const int64_t i : {a - d, a + d}) {
          const double x = static_cast<double>(i - a), y = result.Ccf[static_cast<std::size_t>(i)];
          n += 1;
          sx += x;
          sy += y;
          sxx += x * x;
          sxy += x * y;
        }
      }
      double level = (y1 + y2) / 2.0, slope = (y2 - y1) / (2.0 * half);
      const double det = n * sxx - sx * sx;
      if (n >= 4 && det > 0) {
        slope = (n * sxy - sx * sy) / det;
        level = (sy - slope * sx) / n;
      }
      base.assign(static_cast<std::size_t>(N) + 1, 0.0);
      for (int32_t i = 1; i <= N; ++i) base[i] = level + slope * static_cast<double>(i - a);
    }
  }
  if (base.empty()) {
    // No base: the peak is fitted on the correlation as it is. The fitted curve still takes the base's 0 added,
    // which makes a -0 of a negative amplitude's far points +0 as the levelled fit's do.
    std::string report = RefineCcfPeakWindow(result, with_report, a);
    for (int32_t i = 1; i <= N && static_cast<std::size_t>(i) < result.FittedCurve.size(); ++i)
      result.FittedCurve[i] += 0.0;
    return report;
  }
  std::vector<double> unlevelled = result.Ccf;
  for (int32_t i = 1; i <= N && static_cast<std::size_t>(i) < result.Ccf.size(); ++i) result.Ccf[i] -= base[i];
  std::string report = RefineCcfPeakWindow(result, with_report, a);
  result.Ccf.swap(unlevelled);
  for (int32_t i = 1; i <= N && static_cast<std::size_t>(i) < result.FittedCurve.size(); ++i)
    result.FittedCurve[i] += base[i];
  return report;
}

std::string RefineCcfPeakWindow(CcfResult& result, bool with_report, int64_t start) {
  static constexpr int kThresholds[] = {1, 3, 5, 10, 20, 30, 40, 50, 60, 70};
  const int32_t N = result.PointCount;
  std::string report;
  if (N < 1) return report;
  const auto& ccf = result.Ccf;
  const int64_t a = std::clamp<int64_t>(start, 1, N);
  // Every fit below is of this one correlation: its highest narrow peak is found once.
  const NarrowPeak peak = highest_narrow_peak(result);
  int accepted = -1;
  for (int t : kThresholds) {
    double sum = 0, dl = 0, dr = 0;
    int64_t left = 0, right = 0;
    for (int64_t i = a; i >= 1; --i) {
      sum += ccf[i];
      if (sum == 0) break;
      if (ccf[i] / sum * 100.0 < t) {
        left = i + 1;
        dl = result.Lag[left];
        break;
      }
    }
    sum = 0;
    for (int64_t i = a; i <= N; ++i) {
      sum += ccf[i];
      if (sum == 0) break;
      if (ccf[i] / sum * 100.0 < t) {
        right = i - 1;
        dr = result.Lag[right];
        break;
      }
    }
    if (dl * dr == 0) continue;
    const double wl = static_cast<double>(a - left + 1), wr = static_cast<double>(right - a + 1);
    if (wl / wr < 1.5 && wr / wl < 1.5) {
      result.FitFirst = static_cast<int32_t>(left);
      result.FitLast = static_cast<int32_t>(right);
      accepted = t;
      break;
    }
  }
  fit_ccf_peak(result, peak);
  if (with_report) {
    // No accepted threshold: the window set before is fitted, and the threshold column says so with "-".
    report += CcfReportHeader();
    report += CcfReportLine(result, "%" + (accepted >= 0 ? int_field(accepted, 3) : std::string("  -"))) + "\r\n";
  }
  int iteration = 1;
  bool valid = result.FitValid;
  while (valid && iteration + 1 <= 20) {
    ++iteration;
    const int32_t prev_first = result.FitFirst, prev_last = result.FitLast;
    const double prev_fwhm = result.FwhmKms;
    // The width in km/s over 5 taken as a number of grid steps: the window shrinks with the peak, but never below
    // the peak's half width, which a fit needs inside its range to count (on grids finer than 1.25 km/s a step, the
    // fifth would leave the range narrower than that).
    const double reach = std::max(result.FwhmKms / 5.0, result.FwhmSteps / 4.0 + 0.5);
    result.FitFirst = static_cast<int32_t>(text::round_half_even(result.PeakPosition - reach));
    result.FitLast = static_cast<int32_t>(text::round_half_even(result.PeakPosition + reach));
    if (result.FitFirst < 1 || result.FitLast > N) {
      result.FitFirst = 1;
      result.FitLast = N;
    }
    fit_ccf_peak(result, peak);
    const bool failed = !result.FitValid;
    if (!failed && (result.FwhmKms <= 0 || result.PeakPosition <= 0)) break;
    if (!failed && with_report) report += CcfReportLine(result, "  " + int_field(iteration, 2)) + "\r\n";
    if (failed || std::trunc(result.FwhmKms * 1000) >= std::trunc(prev_fwhm * 1000)) {
      result.FitFirst = prev_first;
      result.FitLast = prev_last;
      ++iteration;
      fit_ccf_peak(result, peak);
      if (with_report) report += CcfReportLine(result, "  " + int_field(iteration, 2)) + "\r\n";
      break;
    }
  }
  return report;
}

void ScaleByRms(std::vector<double>& y, int32_t count, int16_t mode) {
  const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(y.size()) - 1);
  if (n < 1) return;
  double squares = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const double v = mode == 1 ? 1.0 - y[i] : mode == 2 ? y[i] - 1.0 : y[i];
    squares += v * v;
  }
  const double rms = std::sqrt(squares / n);
  if (rms == 0) return;
  for (int32_t i = 1; i <= n; ++i) y[i] /= rms;
}

}  // namespace telk::specbench
