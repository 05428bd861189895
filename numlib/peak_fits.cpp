// Gaussian peak fits (TELKFIT, GAUFIT) and the column-by-column cut fits of an echelle order.

#include "numlib/include/peak_fits.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/parallel.hpp"
#include "numlib/gaussian_area.hpp"
#include "numlib/include/regression.h"
#include "numlib/include/telk95.h"

namespace telk95 {

namespace {

// Turns cuts through an image strip, one per column, into peak areas. A cut is copied into a
// CutWork, its highest points supply the starting amplitudes and centres, and telkfit refines
// these and derives the areas. The smoothed variant needs its stages in order: free fits with
// gaufit, smoothing of widths and centres by array_sigma_clean, then fits of the amplitude alone.
// Failures travel as a status per column and kMissing fluxes, and the extern "C" entry points
// gather them into one message. Work storage is local to each call, which lets several orders run
// in parallel.
constexpr double kStartHalfWidth = 2.5;
// A converged fit whose amplitude or half width exceeds its limit in absolute value yields flux 0
// instead of its area. A value exactly on the limit still passes.
constexpr double kAmplitudeLimit = 100000;
constexpr double kHalfWidthLimit = 10;

// Work storage of one call of a cut fit: the cut and the fit's matrices, allocated once per call.
struct CutWork {
  // x holds the positions 1 .. maxpt, so a fitted centre is a 1-based position within the cut, not
  // an image row. The unit sig gives the points equal weight. Entries of y beyond the current cut
  // keep values of earlier columns, so the length from build_cut must go along with the arrays.
  explicit CutWork(int32_t maxpt)
      : x(static_cast<size_t>(maxpt)), y(static_cast<size_t>(maxpt)), sig(static_cast<size_t>(maxpt), 1.0),
        yfit(static_cast<size_t>(maxpt)) {
    for (int32_t k = 0; k < maxpt; ++k) x[static_cast<size_t>(k)] = k + 1;
  }
  std::vector<double> x, y, sig, yfit;
};

// Copies column i's cut (rows lo .. hi) into y; its length m, or 0 when the cut leaves the work arrays or strip.
int32_t build_cut(int32_t i, int32_t ncol, int32_t maxpt, const int16_t* lo, const int16_t* hi, const double* img,
                  int32_t r1, int32_t r2, CutWork& w, CutLayout layout = CutLayout::band) {
  const int32_t first = lo[i], last = hi[i];
  const int32_t m = last - first + 1;
  if (m < 1 || m > maxpt) return 0;
  if (layout == CutLayout::band && (first < r1 || last > r2)) return 0;
  // In the band layout row 0 of img is image row r1; otherwise row 0 is already the cut's first
  // row in each column. With lo = 12, hi = 18 and r1 = 10 the cut has 7 points, and a band is read
  // from its row 2 on.
  const int32_t start = layout == CutLayout::band ? first - r1 : 0;
  for (int32_t k = 0; k < m; ++k)
    w.y[static_cast<size_t>(k)] = img[static_cast<size_t>(start + k) * ncol + static_cast<size_t>(i)];
  return m;
}

// Largest value of cut points k1 .. k2 (1-based) and its position; the first of equal maxima wins.
struct MaxSearch {
  // If no point exceeds this start, as when all are NaN, kmax stays 0, which is not a cut
  // position.
  double ymax = -1e21;
  int32_t kmax = 0;
  double sum = 0;
};
// The same loop totals the range; ext_two_peaks uses that sum to decide whether the halves of a
// cut are fitted at all.
MaxSearch search_max(const std::vector<double>& y, int32_t k1, int32_t k2) {
  MaxSearch s;
  for (int32_t k = k1; k <= k2; ++k) {
    const double v = y[static_cast<size_t>(k - 1)];
    if (v > s.ymax) {
      s.ymax = v;
      s.kmax = k;
    }
    s.sum += v;
  }
  return s;
}

// Shared by TELKFIT and GAUFIT: the two-pass fit of Gaussians with the curve fitted in yw.
FitStatus fit_gaussians(int32_t n, int32_t ma, const double* x, const double* y, const double* sig,
                        const double* a0, const int32_t* ia, double* a, double* yw, int32_t& iter, double* work1,
                        double* work2) {
  // Starting values and data are copied before the arguments are checked, so a and yw are filled
  // even when bad_arguments is returned.
  for (int32_t j = 0; j < ma; ++j) a[j] = a0[j];
  for (int32_t i = 0; i < n; ++i) yw[i] = y[i];
  // The fits share the limit of 400 parameters with CURVEFIT; beyond it the two ma x ma matrices alone would
  // take memory without bound.
  if (ma < 3 || ma % 3 != 0 || ma > kMaxFitParameters || n < 1) {
    iter = 0;
    return FitStatus::bad_arguments;
  }
  // Small fits (the cut fits: 3 or 6 parameters) keep their two matrices on the stack.
  double small[2 * 36];
  std::vector<double> big;
  double* alpha = small;
  if (ma > 6) {
    big.assign(2 * static_cast<size_t>(ma) * ma, 0.0);
    alpha = big.data();
  }
  // One block holds both matrices back to back: with ma = 3, alpha takes entries 0 .. 8 and covar
  // 9 .. 17; with ma = 6 they fill the 72 stack entries exactly.
  double* covar = alpha + static_cast<size_t>(ma) * ma;
  double chisq = 0;
  return levenberg_marquardt_fit(n, ma, x, yw, sig, a, ia, covar, alpha, fgauss, work1, work2, -1.0, iter, chisq);
}

std::string column_failure(const char* routine, int32_t failed, int32_t first_column, FitStatus first_status) {
  return std::string(routine) + ": " + std::to_string(failed) + (failed == 1 ? " column has" : " columns have") +
         " no fit (first: column " + std::to_string(first_column) + ", " + fit_status_text(first_status) + ")";
}

// Records one failure text for all failed columns of a call.
void record_columns(const char* routine, const std::vector<FitStatus>& status) {
  int32_t failed = 0, first = 0;
  FitStatus first_status = FitStatus::ok;
  for (size_t i = 0; i < status.size(); ++i)
    if (status[i] != FitStatus::ok) {
      // The post-increment lets only the first failure through, while later ones are just counted.
      // The stored column number is 1-based, so index 0 is reported as column 1.
      if (failed++ == 0) {
        first = static_cast<int32_t>(i) + 1;
        first_status = status[i];
      }
    }
  if (failed > 0) fail(column_failure(routine, failed, first, first_status));
}

}  // namespace

// What the outputs hold depends on the status. With bad_arguments the areas are not written, with
// singular they are kMissing, and with any other status, ok or not, yfit receives the fitted curve
// and area the computed areas. A caller must therefore test for ok before using an area. Amplitude
// 100 with width -2.5 gives 250 x kSqrtPiOverLn2; only a negative amplitude makes an area
// negative.
FitStatus telkfit(int32_t n, int32_t ma, const double* x, const double* y, const double* sig, const double* a0,
                  const int32_t* ia, double* a, double* yfit, int32_t& iter, double* area, double* work1,
                  double* work2) {
  const FitStatus status = fit_gaussians(n, ma, x, y, sig, a0, ia, a, yfit, iter, work1, work2);
  const int32_t peaks = ma / 3;
  // This return has to come before area is written: for a refused ma, peaks says nothing reliable
  // about the size of the caller's array.
  if (status == FitStatus::bad_arguments) return status;
  if (status == FitStatus::singular) {
    for (int32_t k = 0; k < peaks; ++k) area[k] = kMissing;
    return status;
  }
  // work1 holds the sum of the peaks of the returned parameters.
  for (int32_t i = 0; i < n; ++i) yfit[i] = work1[i];
  // The peak depends on w only through w^2: a fit that ends with a negative width has the area of |w|.
  for (int32_t k = 0; k < peaks; ++k) area[k] = a[3 * k] * std::fabs(a[3 * k + 2]) * kSqrtPiOverLn2;
  return status;
}

// Stops at the parameters: the curve is not copied out of work1 and no areas are formed. The width
// may come back negative, so a caller that needs its size takes the absolute value.
FitStatus gaufit(int32_t n, int32_t ma, const double* x, const double* y, const double* sig, const double* a0,
                 const int32_t* ia, double* a, double* yw, int32_t& iter, double* work1, double* work2) {
  return fit_gaussians(n, ma, x, y, sig, a0, ia, a, yw, iter, work1, work2);
}

// Replaces v by a smooth curve of at most third degree, fitted to the values that survive
// clipping. The clipping is one-sided: only values too far above the mean are dropped, while low
// ones stay for a positive kappa. usable masks entries out of the statistics and the fit, but they
// still receive curve values. On any status but ok, v is unchanged.
FitStatus array_sigma_clean(int32_t nv, float* v, float kappa, const bool* usable) {
  auto use = [&](int32_t i) { return usable == nullptr || usable[i]; };
  int32_t nu = 0;
  float sum = 0;
  for (int32_t i = 0; i < nv; ++i)
    if (use(i)) {
      sum += v[i];
      ++nu;
    }
  // Without a usable value there is no mean to divide out. ext_one_peak_smooth arrives here when
  // none of its free fits succeeded.
  if (nu == 0) return FitStatus::nothing_kept;
  float mean = sum / static_cast<float>(nu);
  float ss = 0;
  for (int32_t i = 0; i < nv; ++i)
    if (use(i)) ss += (v[i] - mean) * (v[i] - mean);
  float t = kappa * std::sqrt(ss / static_cast<float>(nu));

  std::vector<int32_t> kept, candidate;
  size_t previous = 0;
  // Example with kappa = 1 and values 1, 1, 1, 1, 10: the mean is 2.8 and the threshold 3.6, so 10
  // (7.2 above) is dropped. The mean becomes 1 and the threshold 0. In the next pass nothing lies
  // below 0, the loop ends with the four ones kept, and the curve is 1 at all five positions.
  for (;;) {
    float s = 0;
    int32_t c = 0;
    for (int32_t i = 0; i < nv; ++i)
      if (use(i) && v[i] - mean < t) {
        s += v[i];
        ++c;
      }
    if (c == 0) break;  // nothing below the threshold: keep the last set
    mean = s / static_cast<float>(c);
    candidate.clear();
    float dev = 0;
    // This scan pairs the new mean with the old threshold, so the set can differ from the values
    // that formed the mean. Only this set enters the spread and, later, the fit.
    for (int32_t i = 0; i < nv; ++i)
      if (use(i) && v[i] - mean < t) {
        candidate.push_back(i);
        dev += (v[i] - mean) * (v[i] - mean);
      }
    if (candidate.empty()) break;
    t = kappa * std::sqrt(dev / static_cast<float>(candidate.size()));
    kept.swap(candidate);
    // Going on requires a strictly larger set, and its size cannot exceed nv, so the loop ends.
    // The swap comes before this test, so the latest set is the one fitted even if it has shrunk.
    if (kept.size() <= previous) break;
    previous = kept.size();
  }

  // A single usable value also ends here, because its spread is 0, and gives a flat curve.
  if (kept.empty()) {
    // Equal values leave a zero spread that nothing passes; they are their own smooth curve.
    float first = 0;
    bool found = false, equal = true;
    for (int32_t i = 0; i < nv; ++i)
      if (use(i)) {
        if (!found) {
          first = v[i];
          found = true;
        } else if (v[i] != first) {
          equal = false;
        }
      }
    if (!equal) return FitStatus::nothing_kept;
    for (int32_t i = 0; i < nv; ++i) v[i] = first;
    return FitStatus::ok;
  }

  // The number of terms never exceeds the number of points: four or more give a cubic, three a
  // parabola, one a constant. The coefficients start at 0 for the terms left out.
  const int32_t nt = kept.size() >= 4 ? 4 : static_cast<int32_t>(kept.size());
  const int32_t np = static_cast<int32_t>(kept.size());
  std::vector<float> px(kept.size()), py(kept.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    // Positions are 1-based here and must match fi in the evaluation below, or the curve would be
    // shifted by one entry.
    px[k] = static_cast<float>(kept[k] + 1);
    py[k] = v[kept[k]];
  }
  constexpr int32_t kLeading = 8;
  double c[4] = {0, 0, 0, 0}, a[kLeading * 4], b[4] = {0, 0, 0, 0}, p[7] = {0, 0, 0, 0, 0, 0, 0};
  std::vector<double> work(kept.size());
  if (polyfit(nt, kLeading, np, px.data(), py.data(), c, a, b, p, work.data()) != RegressionStatus::ok)
    return FitStatus::singular;
  const float c1 = static_cast<float>(c[0]), c2 = static_cast<float>(c[1]), c3 = static_cast<float>(c[2]),
              c4 = static_cast<float>(c[3]);
  // The curve goes to all nv entries, including masked and clipped ones. This is how columns
  // without a free fit obtain a centre and a width.
  for (int32_t i = 0; i < nv; ++i) {
    const float fi = static_cast<float>(i + 1);
    v[i] = c1 + c2 * fi + c3 * fi * fi + c4 * fi * fi * fi;
  }
  return FitStatus::ok;
}

void ext_one_peak(int32_t ncol, int32_t maxpt, const int16_t* lo, const int16_t* hi, const double* img, int32_t r1,
                  int32_t r2, double* flux, double scale, FitStatus* column_status) {
  CutWork w(maxpt > 0 ? maxpt : 0);
  std::vector<double> work1(w.x.size()), work2(w.x.size());
  const int32_t ia[3] = {1, 1, 1};
  for (int32_t i = 0; i < ncol; ++i) {
    // These defaults stand for a column whose cut is unusable. They also make kMissing the flux of
    // any fit that does not end with ok, although telkfit may have computed an area for it.
    FitStatus status = FitStatus::bad_arguments;
    double value = kMissing;
    const int32_t m = build_cut(i, ncol, maxpt, lo, hi, img, r1, r2, w);
    if (m > 0) {
      const MaxSearch top = search_max(w.y, 1, m);
      const double a0[3] = {top.ymax, static_cast<double>(top.kmax), kStartHalfWidth};
      double a[3], area[1];
      int32_t iter = 0;
      status = telkfit(m, 3, w.x.data(), w.y.data(), w.sig.data(), a0, ia, a, w.yfit.data(), iter, area,
                       work1.data(), work2.data());
      if (status == FitStatus::ok) {
        double ar = area[0];
        // A rejected result is 0 with status ok, which stays distinct from kMissing, the mark of a
        // column without a fit.
        if (ar < 0 || std::fabs(a[0]) > kAmplitudeLimit || std::fabs(a[2]) > kHalfWidthLimit) ar = 0;
        value = ar * scale;
      }
    }
    flux[i] = value;
    if (column_status) column_status[i] = status;
  }
}

void ext_two_peaks(int32_t ncol, int32_t maxpt, const int16_t* lo, const int16_t* hi, const double* img, int32_t r1,
                   int32_t r2, double* flux1, double* flux2, int16_t* split, double scale, FitStatus* column_status,
                   CutLayout layout) {
  CutWork w(maxpt > 0 ? maxpt : 0);
  std::vector<double> work1(w.x.size()), work2(w.x.size());
  const int32_t ia[6] = {1, 1, 1, 1, 1, 1};
  for (int32_t i = 0; i < ncol; ++i) {
    FitStatus status = FitStatus::bad_arguments;
    double v1 = kMissing, v2 = kMissing;
    int16_t valley = 0;
    const int32_t m = build_cut(i, ncol, maxpt, lo, hi, img, r1, r2, w, layout);
    // Six is the shortest cut whose valley window stays inside it: m = 6 gives h = 3 and positions
    // 1 .. 5, whereas m = 5 would start at position 0. Shorter cuts report split 0 and missing
    // fluxes.
    if (m >= 6) {
      const int32_t h = m / 2;
      double ymin = 1e21;
      // The valley is the lowest of the five points around the middle, the first one on a tie; m =
      // 11 searches positions 3 .. 7. It is a position in the cut, not an image row.
      int32_t kv = h - 2;
      for (int32_t k = h - 2; k <= h + 2; ++k)
        if (w.y[static_cast<size_t>(k - 1)] < ymin) {
          ymin = w.y[static_cast<size_t>(k - 1)];
          kv = k;
        }
      valley = static_cast<int16_t>(kv);
      // The valley point belongs to both halves, so neither search range is ever empty.
      const MaxSearch left = search_max(w.y, 1, kv);
      const MaxSearch right = search_max(w.y, kv, m);
      status = FitStatus::ok;
      // A negative total on either side sets both fluxes to 0 without a fit, and the status
      // remains ok.
      if (left.sum < 0 || right.sum < 0) {
        v1 = v2 = 0;
      } else {
        const double a0[6] = {left.ymax,  static_cast<double>(left.kmax),  kStartHalfWidth,
                              right.ymax, static_cast<double>(right.kmax), kStartHalfWidth};
        double a[6], area[2];
        int32_t iter = 0;
        status = telkfit(m, 6, w.x.data(), w.y.data(), w.sig.data(), a0, ia, a, w.yfit.data(), iter, area,
                         work1.data(), work2.data());
        if (status == FitStatus::ok) {
          double ar1 = area[0], ar2 = area[1];
          // The two peaks are judged separately, so one can become 0 while the other keeps its
          // area.
          if (ar1 < 0 || std::fabs(a[0]) > kAmplitudeLimit || std::fabs(a[2]) > kHalfWidthLimit) ar1 = 0;
          if (ar2 < 0 || std::fabs(a[3]) > kAmplitudeLimit || std::fabs(a[5]) > kHalfWidthLimit) ar2 = 0;
          v1 = ar1 * scale;
          v2 = ar2 * scale;
        }
      }
    }
    flux1[i] = v1;
    flux2[i] = v2;
    split[i] = valley;
    if (column_status) column_status[i] = status;
  }
}

void ext_one_peak_smooth(int32_t ncol, int32_t maxpt, const int16_t* lo, const int16_t* hi, const double* img,
                         int32_t r1, int32_t r2, double* flux, double scale, float kappa,
                         FitStatus* column_status, CutLayout layout) {
  // Must precede the allocations, because a negative count converted to size_t would become a huge
  // size.
  if (ncol <= 0) return;
  CutWork w(maxpt > 0 ? maxpt : 0);
  std::vector<double> work1(w.x.size()), work2(w.x.size());
  const size_t nc = static_cast<size_t>(ncol);
  std::vector<float> amplitude(nc), centre(nc), width(nc);
  std::vector<int32_t> length(nc);
  // bool array for the smoothing's mask (std::vector<bool> has no data()).
  std::unique_ptr<bool[]> free_fit_ok(new bool[nc]);
  const int32_t all_free[3] = {1, 1, 1};

  // First pass: free fits give each column's centre and width.
  for (int32_t i = 0; i < ncol; ++i) {
    const int32_t m = build_cut(i, ncol, maxpt, lo, hi, img, r1, r2, w, layout);
    length[static_cast<size_t>(i)] = m;
    // The flag array is not initialised by new, so each flag is set here, before the continue for
    // columns without a cut.
    free_fit_ok[static_cast<size_t>(i)] = false;
    if (m == 0) continue;
    const MaxSearch top = search_max(w.y, 1, m);
    // Stored before the fit, so a column whose free fit fails still has a starting amplitude for
    // the second pass.
    amplitude[static_cast<size_t>(i)] = static_cast<float>(top.ymax);
    const double a0[3] = {top.ymax, static_cast<double>(top.kmax), kStartHalfWidth};
    double a[3];
    int32_t iter = 0;
    const FitStatus status = gaufit(m, 3, w.x.data(), w.y.data(), w.sig.data(), a0, all_free, a, w.yfit.data(),
                                    iter, work1.data(), work2.data());
    // A failed free fit says nothing about the order's profile; the smooth curves are fitted without it.
    if (status == FitStatus::ok) {
      centre[static_cast<size_t>(i)] = static_cast<float>(a[1]);
      width[static_cast<size_t>(i)] = static_cast<float>(std::fabs(a[2]));  // the sign of w means nothing
      free_fit_ok[static_cast<size_t>(i)] = true;
    }
  }

  // Centres are fitted in cut units, and the cut's first row steps by whole rows along a tilted order: smoothed
  // as they stand they would form a saw-tooth. They are smoothed as rows relative to the first usable cut's start
  // (small numbers, so 32-bit floats keep their precision) and taken back into cut units afterwards.
  int32_t reference_row = 0;
  for (int32_t i = 0; i < ncol; ++i)
    if (free_fit_ok[static_cast<size_t>(i)]) {
      reference_row = lo[i];
      break;
    }
  auto offset = [&](int32_t i) { return static_cast<float>(lo[i] - reference_row); };
  // Example: first rows 20, 20, 21 with cut centres 5, 5, 4 become 5, 5, 5 relative to row 20, a
  // straight line. Only columns with a good free fit have a centre to shift.
  for (int32_t i = 0; i < ncol; ++i)
    if (free_fit_ok[static_cast<size_t>(i)]) centre[static_cast<size_t>(i)] += offset(i);
  FitStatus smoothing = array_sigma_clean(ncol, width.data(), kappa, free_fit_ok.get());
  if (smoothing == FitStatus::ok) smoothing = array_sigma_clean(ncol, centre.data(), kappa, free_fit_ok.get());
  // The offset is removed from every column that has a cut, not just those with a good free fit,
  // because the smoothing has given the others a centre as well.
  if (smoothing == FitStatus::ok)
    for (int32_t i = 0; i < ncol; ++i)
      if (length[static_cast<size_t>(i)] > 0) centre[static_cast<size_t>(i)] -= offset(i);
  // Without both curves no column can be fitted, so the whole call yields kMissing. Columns
  // without a cut keep their own reason, bad_arguments.
  if (smoothing != FitStatus::ok) {
    for (int32_t i = 0; i < ncol; ++i) {
      flux[i] = kMissing;
      if (column_status) column_status[i] = length[static_cast<size_t>(i)] == 0 ? FitStatus::bad_arguments : smoothing;
    }
    return;
  }

  // Second pass: only the amplitude moves; centre and width follow the smooth curves.
  const int32_t amplitude_only[3] = {1, 0, 0};
  for (int32_t i = 0; i < ncol; ++i) {
    FitStatus status = FitStatus::bad_arguments;
    double value = kMissing;
    // The cut is copied again because w holds one column at a time and now contains the last one
    // of the first pass.
    const int32_t m = build_cut(i, ncol, maxpt, lo, hi, img, r1, r2, w, layout);
    if (m > 0) {
      const size_t ci = static_cast<size_t>(i);
      const double a0[3] = {amplitude[ci], centre[ci], width[ci]};
      double a[3], area[1];
      int32_t iter = 0;
      status = telkfit(m, 3, w.x.data(), w.y.data(), w.sig.data(), a0, amplitude_only, a, w.yfit.data(), iter,
                       area, work1.data(), work2.data());
      if (status == FitStatus::ok) {
        double ar = area[0];
        // No width limit is tested here, since the width is held at the smooth curve and is not a
        // result of this fit.
        if (ar < 0 || std::fabs(a[0]) > kAmplitudeLimit) ar = 0;
        value = ar * scale;
      }
    }
    flux[i] = value;
    if (column_status) column_status[i] = status;
  }
}

// Each order allocates its own work arrays inside the call, but the output arrays of different
// orders must not overlap. No failure text is recorded here; failures show only in column_status,
// if given, and as kMissing fluxes.
void ext_one_peak_smooth_orders(std::span<const CutFitOrder> orders, double scale, float kappa) {
  telk::for_each_in_parallel(orders.size(), [&](size_t k) {
    const CutFitOrder& o = orders[k];
    ext_one_peak_smooth(o.ncol, o.maxpt, o.lo, o.hi, o.img, o.r1, o.r2, o.flux, scale, kappa, o.column_status);
  });
}

void ext_two_peaks_orders(std::span<const CutFitOrder> orders, double scale) {
  telk::for_each_in_parallel(orders.size(), [&](size_t k) {
    const CutFitOrder& o = orders[k];
    ext_two_peaks(o.ncol, o.maxpt, o.lo, o.hi, o.img, o.r1, o.r2, o.flux, o.flux2, o.split, scale, o.column_status);
  });
}

}  // namespace telk95

extern "C" {

// The peak count argument is ignored; the number of areas follows from ma / 3.
void TELKFIT(const int32_t* n, int32_t* ma, const double* x, const double* y, const double* sig, const double* a0,
             const int32_t* ia, double* a, double* yfit, int32_t* iter, double* area, const int16_t* /*npeak*/,
             double* work1, double* work2) {
  const telk95::FitStatus status = telk95::telkfit(*n, *ma, x, y, sig, a0, ia, a, yfit, *iter, area, work1, work2);
  if (status != telk95::FitStatus::ok) telk95::fail(std::string("TELKFIT: ") + telk95::fit_status_text(status));
}

// The caller's work arrays are not used. The status vector is empty for a count of 0 or less, in
// which case no column is processed and nothing is recorded.
void EXTONEPEAK(const int16_t* ncol, const int16_t* maxpt, const int16_t* lo, const int16_t* hi, const double* img,
                const int16_t* r1, const int16_t* r2, double* flux, const double* scale, double* /*work1*/,
                double* /*work2*/) {
  std::vector<telk95::FitStatus> status(*ncol > 0 ? static_cast<size_t>(*ncol) : 0);
  telk95::ext_one_peak(*ncol, *maxpt, lo, hi, img, *r1, *r2, flux, *scale, status.data());
  telk95::record_columns("EXTONEPEAK", status);
}

void EXTTWOPEAKS(const int16_t* ncol, const int16_t* maxpt, const int16_t* lo, const int16_t* hi, const double* img,
                 const int16_t* r1, const int16_t* r2, double* flux1, double* flux2, int16_t* split,
                 const double* scale, double* /*work1*/, double* /*work2*/) {
  std::vector<telk95::FitStatus> status(*ncol > 0 ? static_cast<size_t>(*ncol) : 0);
  telk95::ext_two_peaks(*ncol, *maxpt, lo, hi, img, *r1, *r2, flux1, flux2, split, *scale, status.data());
  telk95::record_columns("EXTTWOPEAKS", status);
}

void EXTONEPKSMOO(const int16_t* ncol, const int16_t* maxpt, const int16_t* lo, const int16_t* hi,
                  const double* img, const int16_t* r1, const int16_t* r2, double* flux, const double* scale,
                  const float* kappa, double* /*work1*/, double* /*work2*/) {
  std::vector<telk95::FitStatus> status(*ncol > 0 ? static_cast<size_t>(*ncol) : 0);
  telk95::ext_one_peak_smooth(*ncol, *maxpt, lo, hi, img, *r1, *r2, flux, *scale, *kappa, status.data());
  telk95::record_columns("EXTONEPKSMOO", status);
}

}  // extern "C"
