/*
 * Finds the sub-pixel centre of a spectral line and uses it to refine candidate marks. The two
 * locators share one scheme: find the extreme pixel, scale the profile to 1 there, interpolate
 * where it crosses a cut level on both sides, resample the part between with a spline and take the
 * flux-weighted mean position. When a step finds no usable profile they fall back to the middle of
 * the window. A faster choice fits a parabola to three pixels. The candidate routine searches
 * around each mark, drops weak ones, refines the rest by the chosen method, then sorts and thins
 * the list.
 */
#include "specbench/processing/line_centre.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "specbench/files/order_utilities.hpp"
#include "specbench/backend/spline_resampling.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {
namespace {

// Whole pixel of a position, halves to the even neighbour, kept inside 1 .. n so that a window touching the order's
// edge never reads beyond it.
int32_t pixel_of(double v, int32_t n) {
  const auto p = static_cast<int32_t>(text::round_half_even(v));
  return std::clamp<int32_t>(p, 1, std::max<int32_t>(n, 1));
}

double flux_at_pixel(const SpectrumRecord& r, int32_t j) {
  return r.Flux(static_cast<size_t>(j), static_cast<size_t>(r.CurrentOrder));
}

// Flux is indexed by pixel first and order second, both from 1. The callers test this before
// reading flux, since the order and pixel count come from the record and need not match the array.
bool current_order_usable(const SpectrumRecord& r) {
  return r.PixelCount >= 2 && r.CurrentOrder >= 1 && static_cast<size_t>(r.CurrentOrder) <= r.Flux.size2() &&
         static_cast<size_t>(r.PixelCount) <= r.Flux.size1();
}

// The crossing of the level r on the outer side of pixel j (step -1: left of j, +1: right of j), interpolated
// towards the outer neighbour. False on a flat pair. At the order's edge the pixel itself is the crossing.
bool crossing(const std::vector<double>& v, int32_t j, int step, double r, int32_t n, double& at) {
  const double vj = v[static_cast<size_t>(j)];
  if (vj == r) {
    at = j;
    return true;
  }
  const int32_t o = j + step;
  if (o < 1 || o > n) {
    at = j;
    return true;
  }
  const double vo = v[static_cast<size_t>(o)];
  if (vo == vj) return false;
  // Linear interpolation: at j = 100 with value 0.9, a left neighbour of 0.5 and a level of 0.7,
  // the crossing is 100 - 0.2 / 0.4 = 99.5.
  at = j + step * (std::fabs(vj - r) / std::fabs(vj - vo));
  return true;
}

// The abscissae L + (k - 1) h, k = 1 .. 10 n, of the resampled core.
double weighted_mean(double L, double R, const std::vector<double>& s, const std::vector<double>& w) {
  // Only the length of s is used here, and it must be at least 2 for the step to exist. A zero
  // weight sum gives NaN, which both callers turn into the middle of the window.
  const auto m = static_cast<int32_t>(s.size());
  const double h = (R - L) / (m - 1);
  double sw = 0.0, swx = 0.0;
  for (int32_t k = 1; k <= m; ++k) {
    const double xk = L + (k - 1) * h;
    sw += w[static_cast<size_t>(k - 1)];
    swx += w[static_cast<size_t>(k - 1)] * xk;
  }
  return sw == 0.0 ? std::nan("") : swx / sw;
}

}  // namespace

double LocateEmissionLineCentre(const SpectrumRecord& rec, float& x1, float& x2, double& r) {
  // These adjustments go back to the caller through the references: a window edge on the order's
  // first or last pixel moves one pixel inward, and a level of 0 becomes 0.5.
  if (x1 == 1.0f) x1 = 2.0f;
  if (x2 == static_cast<float>(rec.PixelCount)) x2 = static_cast<float>(rec.PixelCount - 1);
  if (r == 0.0) r = 0.5;
  const double middle = x1 + (x2 - x1) / 2.0;
  if (!current_order_usable(rec)) return middle;
  const int32_t n = rec.PixelCount;
  const int32_t i1 = pixel_of(x1, n), i2 = pixel_of(x2, n);
  if (i1 > i2) return middle;
  const double B = rec.PlotYMin;
  int32_t p = i1;
  double top = -1e30;
  for (int32_t j = i1; j <= i2; ++j) {
    // The strict comparison keeps the leftmost of equally high pixels.
    if (flux_at_pixel(rec, j) > top) {
      top = flux_at_pixel(rec, j);
      p = j;
    }
  }
  const double H = flux_at_pixel(rec, p) - B;
  if (H == 0.0 || !std::isfinite(H)) return middle;
  std::vector<double> v(static_cast<size_t>(n) + 1, 0.0);
  // Heights are scaled from the plot's lower limit to the peak: with a limit of 10 and a peak of
  // 110, a flux of 60 becomes 0.5. The cut level is therefore a fraction of the peak height.
  for (int32_t j = 1; j <= n; ++j) v[static_cast<size_t>(j)] = (flux_at_pixel(rec, j) - B) / H;

  double L = 0.0, R = 0.0;
  // Both scans run from the window's edges inward and stop at the peak at the latest. The peak's
  // value is 1, so the tests after the loops only fail for a level above 1.
  int32_t j = i1;
  while (j < p && v[static_cast<size_t>(j)] < r) ++j;
  if (v[static_cast<size_t>(j)] < r) return middle;
  if (!crossing(v, j, -1, r, n, L)) return middle;
  j = i2;
  while (j > p && v[static_cast<size_t>(j)] < r) --j;
  if (v[static_cast<size_t>(j)] < r) return middle;
  if (!crossing(v, j, +1, r, n, R)) return middle;
  if (R <= L) return middle;

  // The nodes are the two crossings and the whole pixels strictly between them. L = 99.5 and R =
  // 103.25 give 99.5, 100 .. 103, 103.25: six nodes and 60 samples.
  const auto a = static_cast<int32_t>(std::floor(L)) + 1, b = static_cast<int32_t>(std::floor(R));
  std::vector<double> xs{L}, ys{0.0};
  for (int32_t k = a; k <= b; ++k) {
    xs.push_back(k);
    ys.push_back(v[static_cast<size_t>(k)] - r);
  }
  if (R != b) {
    xs.push_back(R);
    ys.push_back(0.0);
  } else {
    // R is itself a whole pixel and already in the list, so its value is set to the crossing's
    // instead of adding the same abscissa twice, which a spline cannot take.
    ys.back() = 0.0;
  }
  auto count = static_cast<int32_t>(xs.size());
  int32_t first = 1, last = 10 * count;
  std::vector<double> s(static_cast<size_t>(last)), wa(xs.size(), 0.0), wb(xs.size(), 0.0), wc(xs.size(), 0.0),
      wd(xs.size(), 0.0);
  double start = L, step = (R - L) / (last - 1);
  SPLINE4(&count, xs.data(), ys.data(), s.data(), &first, &last, wa.data(), wb.data(), wc.data(), wd.data(), &start,
          &step);
  std::vector<double> w(s.size());
  // The spline ran on heights above the cut level; adding r and scaling by H turns them back into
  // flux above the plot's lower limit, which is the weight.
  for (size_t k = 0; k < s.size(); ++k) w[k] = (s[k] + r) * H;
  const double c = weighted_mean(L, R, s, w);
  return std::isfinite(c) ? c : middle;
}

double LocateAbsorptionLineCentre(const SpectrumRecord& rec, float& x1, float& x2, double r) {
  if (!current_order_usable(rec)) return x1 + (x2 - x1) / 2.0;
  const int32_t n = rec.PixelCount;
  const double C = rec.ContinuumLevel;
  // The deepest pixel of the window, compared as the equivalent-width measurement compares depths (32 bits).
  const int32_t from = pixel_of(x1, n), to = pixel_of(x2 - 1.0f, n);
  int32_t q = from;
  float deepest = 0.0f;
  for (int32_t j = from; j <= to; ++j) {
    const auto depth = static_cast<float>(std::fabs(C - flux_at_pixel(rec, j)));
    if (depth > deepest) {
      deepest = depth;
      q = j;
    }
  }
  const double D = std::fabs(C - flux_at_pixel(rec, q));
  if (D == 0.0) return x1 + (x2 - x1) / 2.0;
  std::vector<double> d(static_cast<size_t>(n) + 1, 0.0);
  for (int32_t j = 1; j <= n; ++j) d[static_cast<size_t>(j)] = std::fabs(C - flux_at_pixel(rec, j)) / D;
  // The window is redrawn around the deepest pixel, out to the last pixel on each side that still
  // reaches the cut level, and may grow beyond the given one. With r = 0.7 and depths 1, 0.8, 0.6
  // at pixels 200 .. 202, x2 becomes 201. A side that never drops below the level keeps its given
  // edge. The new edges are returned through the references.
  for (int32_t j = q + 1; j <= n; ++j) {
    if (d[static_cast<size_t>(j)] < r) {
      x2 = static_cast<float>(j - 1);
      break;
    }
  }
  for (int32_t j = q - 1; j >= 1; --j) {
    if (d[static_cast<size_t>(j)] < r) {
      x1 = static_cast<float>(j + 1);
      break;
    }
  }
  const double middle = x1 + (x2 - x1) / 2.0;
  // A line only one pixel wide at the cut level, or one filling the whole order, has no usable
  // flanks.
  if (x1 >= x2 || (x1 == 1.0f && x2 == static_cast<float>(n))) return middle;

  double L = 0.0, R = 0.0;
  int32_t j = pixel_of(x1, n);
  if (j > q) return middle;
  while (j < q && d[static_cast<size_t>(j)] < r) ++j;
  if (d[static_cast<size_t>(j)] < r) return middle;
  if (!crossing(d, j, -1, r, n, L)) return middle;
  j = pixel_of(x2, n);
  if (j < q) return middle;
  while (j > q && d[static_cast<size_t>(j)] < r) --j;
  if (d[static_cast<size_t>(j)] < r) return middle;
  if (!crossing(d, j, +1, r, n, R)) return middle;
  if (R <= L) return middle;

  // The crossings carry the flux of the cut level below a continuum of 1, as in a continuum-divided order.
  const double level = 1.0 - D * r;
  const auto a = static_cast<int32_t>(std::floor(L)) + 1, b = static_cast<int32_t>(std::floor(R));
  std::vector<double> xs{L}, ys{level};
  for (int32_t k = a; k <= b; ++k) {
    xs.push_back(k);
    ys.push_back(flux_at_pixel(rec, k));
  }
  if (R != b) {
    xs.push_back(R);
    ys.push_back(level);
  } else {
    ys.back() = level;
  }
  const auto m = static_cast<int32_t>(10 * xs.size());
  const std::vector<float> s = RunSpline2(xs, ys, L, (R - L) / (m - 1), m, NanPoints::Bridge);
  if (s.size() != static_cast<size_t>(m)) return middle;
  std::vector<double> sd(s.begin(), s.end()), w(s.size());
  // The spline ran on the flux itself, so the weight is its distance below the continuum and
  // deeper parts count more.
  for (size_t k = 0; k < s.size(); ++k) w[k] = C - sd[k];
  const double c = weighted_mean(L, R, sd, w);
  return std::isfinite(c) ? c : middle;
}

// Solves the normal equations by elimination. At least three different abscissae are needed; with
// fewer the divisors vanish and the coefficients are meaningless.
void FitQuadraticLsq(int n, const double* x, const double* y, double& a0, double& a1, double& a2) {
  // The sums are formed about the mean abscissa and the coefficients moved back to x afterwards: the same
  // parabola, but the raw powers of pixel numbers in the thousands cancel in the elimination (three points
  // around pixel 8000 put the vertex a third of a pixel off, and from about pixel 12000 on no parabola was left).
  double shift = 0;
  for (int i = 0; i < n; ++i) shift += x[i];
  if (n > 0) shift /= n;
  if (!std::isfinite(shift)) shift = 0;
  double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
  for (int i = 0; i < n; ++i) {
    const double xi = x[i] - shift, x2 = xi * xi;
    sx += xi;
    sx2 += x2;
    sx3 += x2 * xi;
    sx4 += x2 * x2;
    sy += y[i];
    sxy += xi * y[i];
    sx2y += x2 * y[i];
  }
  const double m = sx / n;
  const double e = (sx3 - sx2 * sx / n) / (sx2 - m * sx);
  const double c2 = (sx2y - sx2 * sy / n - (sxy - m * sy) * e) / (sx4 - sx2 * sx2 / n - (sx3 - m * sx2) * e);
  const double c1 = (sxy - m * sy - (sx3 - m * sx2) * c2) / (sx2 - m * sx);
  const double c0 = (sy - sx * c1 - sx2 * c2) / n;
  // y = c0 + c1 (x - shift) + c2 (x - shift)^2
  a2 = c2;
  // Expanding the shifted parabola gives the coefficients in x. For x = 99, 100, 101 and y = 1, 3,
  // 1 the shift is 100, c2 = -2, c1 = 0 and c0 = 3, so a1 = 400 and a0 = -19997, with the vertex
  // at 100.
  a1 = c1 - 2 * c2 * shift;
  a0 = c0 - c1 * shift + c2 * shift * shift;
}

double TuneMarkPosition(const SpectrumRecord& rec, double x, bool emission, CentreMethod method, int lineWidth) {
  if (method == CentreMethod::GravityCentre) {
    const double half = lineWidth / 2.0;
    auto x1 = static_cast<float>(x - half), x2 = static_cast<float>(x + half);
    // The window is shifted inside the order in the same way as for marks set by hand, keeping its
    // width.
    if (x1 < 1.0f) {
      x1 = 1.0f;
      x2 = static_cast<float>(1 + lineWidth);
    }
    if (x2 > static_cast<float>(rec.PixelCount)) {
      x2 = static_cast<float>(rec.PixelCount);
      x1 = static_cast<float>(rec.PixelCount - lineWidth);
    }
    double level = 0.7;
    return emission ? LocateEmissionLineCentre(rec, x1, x2, level) : LocateAbsorptionLineCentre(rec, x1, x2, level);
  }
  if (method != CentreMethod::PeakPosition || !current_order_usable(rec)) return x;
  const int32_t n = rec.PixelCount;
  const double xs[3] = {x - 1.0, x, x + 1.0};
  // At the order's ends pixel_of repeats the edge pixel's flux, while the abscissae stay one pixel
  // apart.
  const double ys[3] = {flux_at_pixel(rec, pixel_of(x - 1.0, n)), flux_at_pixel(rec, pixel_of(x, n)),
                        flux_at_pixel(rec, pixel_of(x + 1.0, n))};
  double a0 = 0, a1 = 0, a2 = 0;
  FitQuadraticLsq(3, xs, ys, a0, a1, a2);
  const double step = emission ? 0.05 : 0.1;
  const int steps = emission ? 40 : 20;
  double best = x - 1.0, best_value = 0.0;
  // The parabola is sampled rather than solved for its vertex, so the result stays within one
  // pixel of x even when the fit is flat or bends the wrong way. Both grids span two pixels: 40
  // steps of 0.05 or 20 of 0.1. The first of equal values wins.
  for (int k = 0; k <= steps; ++k) {
    const double t = x - 1.0 + k * step;
    const double v = a0 + a1 * t + a2 * t * t;
    if (k == 0 || (emission ? v > best_value : v < best_value)) {
      best_value = v;
      best = t;
    }
  }
  return best;
}

void TuneCandidateMarks(SpectrumRecord& rec, double minSeparation, double minIntensity, double findRadius,
                        bool emission, bool keepExisting, int32_t existingCount, CentreMethod method, int lineWidth) {
  if (rec.MarkCount <= 0 || !current_order_usable(rec)) return;
  const int32_t n = rec.PixelCount;
  const int32_t count = std::min<int32_t>(rec.MarkCount, static_cast<int32_t>(std::min(rec.MarkX.size(), rec.MarkY.size())) - 1);
  // With keepExisting the first existingCount marks are neither searched nor tested, but they do
  // take part in the sorting and thinning below.
  const int32_t start = keepExisting ? std::clamp<int32_t>(existingCount, 0, count) + 1 : 1;
  const bool divided = static_cast<size_t>(rec.CurrentOrder) < rec.DividedFlags.size() &&
                       rec.DividedFlags[static_cast<size_t>(rec.CurrentOrder)] == -1;
  int32_t kept = start - 1;
  for (int32_t j = start; j <= count; ++j) {
    const double c = static_cast<double>(text::round_half_even(rec.MarkX[static_cast<size_t>(j)]));
    const int32_t lo = std::max<int32_t>(1, static_cast<int32_t>(text::round_half_even(c - findRadius)));
    const int32_t hi = std::min<int32_t>(n, static_cast<int32_t>(text::round_half_even(c + findRadius)));
    if (lo > hi) continue;
    int32_t at = lo;
    // P becomes the extreme flux in the search range and Q the highest, which stands in for the
    // continuum when judging absorption depth.
    double P = flux_at_pixel(rec, lo), Q = flux_at_pixel(rec, lo);
    for (int32_t p = lo; p <= hi; ++p) {
      const double f = flux_at_pixel(rec, p);
      if (emission ? f > P : f < P) {
        P = f;
        at = p;
      }
      Q = std::max(Q, f);
    }
    // In an order divided by its continuum the continuum is 1, so no local estimate is needed.
    if (divided) Q = 1.0;
    // An extreme on the order's first or last pixel has no neighbour on one side, so it cannot be
    // told from a line cut off by the edge.
    if (at == 1 || at == n) continue;
    const bool strong = emission ? minIntensity < std::fabs(P) : minIntensity < std::fabs(P - Q);
    if (!strong) continue;
    // Survivors are packed towards the front in place. This is sound because kept never passes j,
    // so no mark is overwritten before it is read.
    ++kept;
    const float y = rec.MarkY[static_cast<size_t>(j)];
    rec.MarkX[static_cast<size_t>(kept)] = static_cast<float>(TuneMarkPosition(rec, at, emission, method, lineWidth));
    rec.MarkY[static_cast<size_t>(kept)] = y;
  }
  rec.MarkCount = static_cast<int16_t>(kept);
  if (kept > 0) {
    // Cut to the surviving marks plus the unused element 0, so that leftovers of dropped marks do
    // not stay behind the list.
    rec.MarkX.resize(static_cast<size_t>(kept) + 1);
    rec.MarkY.resize(static_cast<size_t>(kept) + 1);
    // The suite's pair sort works on 1-based lists.
    QuickSortPairsSingle(kept, rec.MarkX, rec.MarkY);
    std::vector<float> xs{0.0f}, ys{0.0f};
    for (int32_t j = 1; j <= kept; ++j) {
      const float xj = rec.MarkX[static_cast<size_t>(j)];
      // The gap is measured to the previous entry of the sorted list, whether or not that one was
      // kept.
      if (j > 1 && std::fabs(xj - rec.MarkX[static_cast<size_t>(j - 1)]) < minSeparation) continue;
      xs.push_back(xj);
      ys.push_back(rec.MarkY[static_cast<size_t>(j)]);
    }
    rec.MarkX = std::move(xs);
    rec.MarkY = std::move(ys);
    rec.MarkCount = static_cast<int16_t>(rec.MarkX.size() - 1);
  }
  // Storage is rounded up to a multiple of 30 plus the unused element 0: 30 marks give 31
  // elements, 31 marks give 61, and no marks leave just one.
  const size_t room = (static_cast<size_t>(rec.MarkCount) + 29) / 30 * 30;
  rec.MarkX.resize(room + 1, 0.0f);
  rec.MarkY.resize(room + 1, 0.0f);
}

}  // namespace telk::specbench
