// The slit's tilt as the cosmic-ray cleaner follows it: see slit_tilt.hpp.
#include "imagebench/extraction/slit_tilt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "numerics/robust_statistics.hpp"

namespace telk::extraction {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The columns a row's continuum is taken over (a running median): a line of a few columns stands out of it.
constexpr int kContinuumHalf = 10;
// The columns of a stretch of an order whose rows are compared: a few lines fall into each.
constexpr int kStretch = 128;
// The least correlation of a row's structure with the centre's for a shift to count: noise alone, independent from
// row to row, correlates near 0; the lines of a lamp or a star's absorption lines near 1.
constexpr double kLeastCorrelation = 0.5;
// The fewest shifts (stretches times rows compared) an order's tilt is the median of.
constexpr int kFewestShifts = 3;
// A marked pixel of the frame that stands above its repaired value by less than this many sigma of its own noise
// keeps its value (see SlitShear::carry_back). A plain pixel's value less its estimate exceeds one sigma one time
// in six, and a hit's pixels the cleaner is meant to take stand out by several.
constexpr double kNeighbourSigmas = 3.0;
// The steepest tilt looked for [columns per row].
constexpr double kSteepest = 0.6;

// The value at a fractional place p in [1, n] of the samples value(1..n): linear between the two samples about it.
template <class Value>
double between_samples(double p, int n, const Value& value) {
  if (n == 1) return value(1);
  const int i = std::min(static_cast<int>(std::floor(p)), n - 1);
  const double f = p - i;
  return (1.0 - f) * value(i) + f * value(i + 1);
}

// The frame's value at column x and fractional row y (linear between the rows); no value off the frame.
double at_row(const Matrix<float>& px, int x, double y) {
  const int naxis2 = static_cast<int>(px.size2());
  if (!(y >= 1.0) || y > naxis2) return kNoValue;
  const auto cx = static_cast<std::size_t>(x);
  return between_samples(y, naxis2, [&](int r) { return px(cx, static_cast<std::size_t>(r)); });
}

// The bins of the centre's fraction of a row a row's structure is freed of its sampling pattern in.
constexpr int kPhaseBins = 10;

// A row's structure: its values over their running median, less 1 (no value where fewer than half the window has
// one or the median is not above 0). Where the order crosses the rows, the values at a fixed distance from its
// centre, taken between two rows, rise and fall with the centre's fraction of a row (`phase`) alike in every row
// of the order: that pattern, the median structure at each tenth of a row of the phase, is taken off, and what is
// left is the spectrum's own (lines fall at any phase).
std::vector<double> structure(const std::vector<double>& v, const std::vector<double>& phase) {
  const int n = static_cast<int>(v.size());
  std::vector<double> out(v.size(), kNoValue), window;
  std::vector<int> bin(v.size(), 0);
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[static_cast<std::size_t>(i)])) continue;
    window.clear();
    for (int j = std::max(0, i - kContinuumHalf); j <= std::min(n - 1, i + kContinuumHalf); ++j)
      if (std::isfinite(v[static_cast<std::size_t>(j)])) window.push_back(v[static_cast<std::size_t>(j)]);
    if (static_cast<int>(window.size()) <= kContinuumHalf) continue;
    const double continuum = numerics::MedianInPlace(window);
    if (!(continuum > 0.0)) continue;
    out[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i)] / continuum - 1.0;
    const double p = phase[static_cast<std::size_t>(i)] - std::floor(phase[static_cast<std::size_t>(i)]);
    bin[static_cast<std::size_t>(i)] = std::clamp(static_cast<int>(p * kPhaseBins), 0, kPhaseBins - 1);
  }
  for (int b = 0; b < kPhaseBins; ++b) {
    window.clear();
    for (int i = 0; i < n; ++i)
      if (bin[static_cast<std::size_t>(i)] == b && std::isfinite(out[static_cast<std::size_t>(i)]))
        window.push_back(out[static_cast<std::size_t>(i)]);
    if (window.empty()) continue;
    const double pattern = numerics::MedianInPlace(window);
    for (int i = 0; i < n; ++i)
      if (bin[static_cast<std::size_t>(i)] == b && std::isfinite(out[static_cast<std::size_t>(i)]))
        out[static_cast<std::size_t>(i)] -= pattern;
  }
  return out;
}

// The shift [columns] at which `row` (k rows from the centre) best matches `centre` over columns [a, b), to a
// fraction of a column; no value where the best correlation is weak or at the end of the lags looked at.
double best_shift(const std::vector<double>& row, const std::vector<double>& centre, int a, int b, int most_lag) {
  const int n = static_cast<int>(row.size());
  std::vector<double> c(static_cast<std::size_t>(2 * most_lag + 1), 0.0);
  double best = -std::numeric_limits<double>::infinity();
  int best_lag = 0;
  double norm_at_best = 0.0;
  for (int lag = -most_lag; lag <= most_lag; ++lag) {
    double sum = 0.0, rr = 0.0, cc = 0.0;
    for (int i = a; i < b; ++i) {
      const int j = i + lag;
      if (j < 0 || j >= n) continue;
      const double u = row[static_cast<std::size_t>(j)], v = centre[static_cast<std::size_t>(i)];
      if (!std::isfinite(u) || !std::isfinite(v)) continue;
      sum += u * v;
      rr += u * u;
      cc += v * v;
    }
    c[static_cast<std::size_t>(lag + most_lag)] = sum;
    if (sum > best) {
      best = sum;
      best_lag = lag;
      norm_at_best = std::sqrt(rr * cc);
    }
  }
  if (best_lag == -most_lag || best_lag == most_lag || !(norm_at_best > 0.0) ||
      best / norm_at_best < kLeastCorrelation)
    return kNoValue;
  const double y0 = c[static_cast<std::size_t>(best_lag + most_lag - 1)];
  const double y1 = c[static_cast<std::size_t>(best_lag + most_lag)];
  const double y2 = c[static_cast<std::size_t>(best_lag + most_lag + 1)];
  const double bend = y0 - 2.0 * y1 + y2;
  return best_lag + (bend < 0.0 ? 0.5 * (y0 - y2) / bend : 0.0);
}

}  // namespace

std::vector<std::optional<double>> MeasureSlitTilt(const Matrix<float>& pixels, const orders::ApertureTable& table) {
  const int naxis1 = std::min(static_cast<int>(pixels.size1()), table.width());
  std::vector<std::optional<double>> tilts(static_cast<std::size_t>(table.order_count()));
  if (naxis1 < 2 * kContinuumHalf + 1 || pixels.size2() < 2) return tilts;
  constexpr int kRows[] = {-3, -2, 2, 3};
  std::vector<double> values(static_cast<std::size_t>(naxis1)), phase(static_cast<std::size_t>(naxis1)), shifts;
  for (int o = 1; o <= table.order_count(); ++o) {
    auto row_structure = [&](int k) {
      for (int x = 1; x <= naxis1; ++x) {
        const double y = static_cast<double>(table.at(x, o, 4)) + k;
        values[static_cast<std::size_t>(x - 1)] = at_row(pixels, x, y);
        phase[static_cast<std::size_t>(x - 1)] = std::isfinite(y) ? y : 0.0;
      }
      return structure(values, phase);
    };
    const std::vector<double> centre = row_structure(0);
    shifts.clear();
    for (const int k : kRows) {
      const std::vector<double> row = row_structure(k);
      const int most_lag = 1 + static_cast<int>(std::ceil(kSteepest * std::abs(k)));
      for (int a = 0; a < naxis1; a += kStretch) {
        const int b = std::min(naxis1, a + kStretch);
        if (b - a < kStretch / 2) continue;
        const double s = best_shift(row, centre, a, b, most_lag);
        if (std::isfinite(s)) shifts.push_back(s / k);
      }
    }
    if (static_cast<int>(shifts.size()) >= kFewestShifts)
      tilts[static_cast<std::size_t>(o - 1)] = numerics::MedianInPlace(shifts);
  }
  return tilts;
}

std::vector<double> SlitTiltField(const Matrix<float>& pixels, const orders::ApertureTable& table,
                                  std::span<const std::int32_t> tilt_e4, double least) {
  const int naxis1 = static_cast<int>(pixels.size1());
  const int n = table.order_count();
  std::vector<double> field(static_cast<std::size_t>(naxis1) * static_cast<std::size_t>(n), 0.0);
  if (n < 1 || naxis1 < 1) return {};
  if (tilt_e4.size() >= field.size()) {
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = tilt_e4[i] / 10000.0;
  } else {
    // One tilt for the frame, the median of the orders' (the slit is the same for every order, and an order's own
    // measurement is the noisier the closer its neighbours lie or the fewer lines it holds), when at least half of
    // the orders show one: an order's light crossing a hot or dead detector line leaves a step in the rows beside
    // its centre that one order alone may take for a tilt.
    std::vector<double> measured;
    for (const std::optional<double>& t : MeasureSlitTilt(pixels, table))
      if (t) measured.push_back(*t);
    if (measured.empty() || 2 * measured.size() < static_cast<std::size_t>(n)) return {};
    std::fill(field.begin(), field.end(), numerics::MedianInPlace(measured));
  }
  double steepest = 0.0;
  for (const double t : field) steepest = std::max(steepest, std::fabs(t));
  if (!(steepest >= least)) return {};
  return field;
}

SlitShear::SlitShear(const orders::ApertureTable& table, int naxis1, int naxis2, std::vector<double> tilt)
    : naxis1_(naxis1), naxis2_(naxis2),
      shift_(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2), 0.0) {
  const int n = table.order_count();
  std::vector<std::pair<double, double>> centres;  // (centre row, tilt) of the orders at a column
  std::vector<double> t_of_row(static_cast<std::size_t>(naxis2) + 1, 0.0);
  double farthest = 0.0;
  for (int x = 1; x <= naxis1; ++x) {
    centres.clear();
    for (int o = 1; o <= n; ++o)
      centres.emplace_back(table.at(x, o, 4), tilt[static_cast<std::size_t>(o - 1) * naxis1 + (x - 1)]);
    std::sort(centres.begin(), centres.end());
    std::size_t next = 0;
    for (int r = 1; r <= naxis2; ++r) {
      while (next < centres.size() && centres[next].first < r) ++next;
      double t;
      if (next == 0) {
        t = centres.front().second;
      } else if (next == centres.size()) {
        t = centres.back().second;
      } else {
        const auto& [c0, t0] = centres[next - 1];
        const auto& [c1, t1] = centres[next];
        t = c1 > c0 ? t0 + (t1 - t0) * (r - c0) / (c1 - c0) : t1;
      }
      t_of_row[static_cast<std::size_t>(r)] = t;
    }
    // The shift is the tilt summed over the rows from the frame's middle row (trapezoids), so that a line whose
    // slope is the tilt at every row keeps one sheared column.
    const int middle = (naxis2 + 1) / 2;
    const auto cx = static_cast<std::size_t>(x);
    shift_(cx, static_cast<std::size_t>(middle)) = 0.0;
    for (int r = middle + 1; r <= naxis2; ++r)
      shift_(cx, static_cast<std::size_t>(r)) =
          shift_(cx, static_cast<std::size_t>(r - 1)) +
          0.5 * (t_of_row[static_cast<std::size_t>(r - 1)] + t_of_row[static_cast<std::size_t>(r)]);
    for (int r = middle - 1; r >= 1; --r)
      shift_(cx, static_cast<std::size_t>(r)) =
          shift_(cx, static_cast<std::size_t>(r + 1)) -
          0.5 * (t_of_row[static_cast<std::size_t>(r + 1)] + t_of_row[static_cast<std::size_t>(r)]);
    for (int r = 1; r <= naxis2; ++r) farthest = std::max(farthest, std::fabs(shift_(cx, static_cast<std::size_t>(r))));
  }
  pad_ = static_cast<int>(std::ceil(farthest)) + 1;
}

double SlitShear::shift(int x, int r) const {
  return shift_(static_cast<std::size_t>(std::clamp(x, 1, naxis1_)), static_cast<std::size_t>(std::clamp(r, 1, naxis2_)));
}

double SlitShear::source(int x, int r) const { return (x - pad_) + shift(x - pad_, r); }

Matrix<float> SlitShear::shear(const Matrix<float>& pixels) const {
  Matrix<float> out(static_cast<std::size_t>(width()), static_cast<std::size_t>(naxis2_), 0.0f);
  for (int r = 1; r <= naxis2_; ++r) {
    const auto cr = static_cast<std::size_t>(r);
    for (int x = 1; x <= width(); ++x) {
      const double p = source(x, r);
      float v;
      if (p <= 1.0) {
        v = pixels(1, cr);
      } else if (p >= naxis1_) {
        v = pixels(static_cast<std::size_t>(naxis1_), cr);
      } else {
        v = static_cast<float>(
            between_samples(p, naxis1_, [&](int i) { return pixels(static_cast<std::size_t>(i), cr); }));
      }
      out(static_cast<std::size_t>(x), cr) = v;
    }
  }
  return out;
}

Matrix<std::uint8_t> SlitShear::off_frame() const {
  Matrix<std::uint8_t> out(static_cast<std::size_t>(width()), static_cast<std::size_t>(naxis2_), 0);
  for (int r = 1; r <= naxis2_; ++r)
    for (int x = 1; x <= width(); ++x) {
      const double p = source(x, r);
      out(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) = p < 1.0 - 1e-9 || p > naxis1_ + 1e-9;
    }
  return out;
}

orders::ApertureTable SlitShear::shear(const orders::ApertureTable& table) const {
  orders::ApertureTable out = table;
  const int n = table.order_count();
  const int columns = std::min(naxis1_, table.width());
  out.limits = Array3<float>(static_cast<std::size_t>(width()), static_cast<std::size_t>(n), 7, 0.0f);
  // An order's centre at a fractional column of the frame (linear between columns, held beyond the ends).
  auto centre_at = [&](double p, int o) {
    return between_samples(std::clamp(p, 1.0, static_cast<double>(columns)), columns,
                           [&](int i) { return table.at(i, o, 4); });
  };
  for (int o = 1; o <= n; ++o)
    for (int x = 1; x <= width(); ++x) {
      // The sheared frame's centre c: the frame's point (source at row c, c) lies on the order's trace.
      const int column = x - pad_;
      double c = centre_at(column, o);
      double p = column;
      for (int pass = 0; pass < 6; ++pass) {
        const int r = static_cast<int>(std::lround(c));
        p = column + shift(column, r);
        c = centre_at(p, o);
      }
      const int near = std::clamp(static_cast<int>(std::lround(p)), 1, columns);
      const float offset_base = table.at(near, o, 4);
      for (int k = 1; k <= 7; ++k)
        out.at(x, o, k) = static_cast<float>(c + (table.at(near, o, k) - offset_base));
    }
  return out;
}

long SlitShear::carry_back(const Matrix<float>& sheared_cleaned, const Matrix<std::uint8_t>& sheared_bad,
                           double gain, double read_variance, Matrix<float>& pixels,
                           Matrix<std::uint8_t>& bad) const {
  long marked = 0;
  std::vector<int> nearest(static_cast<std::size_t>(naxis1_) + 2, 0);
  std::vector<double> value(static_cast<std::size_t>(naxis1_) + 2, 0.0);
  for (int r = 1; r <= naxis2_; ++r) {
    const auto cr = static_cast<std::size_t>(r);
    // Each pixel's nearest sample, and its mark.
    for (int x = 1; x <= naxis1_; ++x) {
      int s = static_cast<int>(std::lround(x - shift(x, r))) + pad_;
      s = static_cast<int>(std::lround(x - shift(s - pad_, r))) + pad_;
      s = std::clamp(s, 1, width());
      nearest[static_cast<std::size_t>(x)] = s;
      bad(static_cast<std::size_t>(x), cr) = sheared_bad(static_cast<std::size_t>(s), cr);
    }
    // A marked pixel's value: the sample holds (1 - |d|) of this pixel and |d| of its neighbour q; with q's own
    // value known (unmarked), this pixel's part is what is left of the repaired sample, else the repaired sample.
    for (int x = 1; x <= naxis1_; ++x) {
      const auto cx = static_cast<std::size_t>(x);
      if (!bad(cx, cr)) continue;
      const int s = nearest[static_cast<std::size_t>(x)];
      const double repaired = sheared_cleaned(static_cast<std::size_t>(s), cr);
      const double d = std::clamp(source(s, r), 1.0, static_cast<double>(naxis1_)) - x;
      const int q = x + (d > 0.0 ? 1 : -1);
      double v = repaired;
      if (std::fabs(d) > 1e-6 && q >= 1 && q <= naxis1_ && !bad(static_cast<std::size_t>(q), cr)) {
        const double w = 1.0 - std::fabs(d);
        v = (repaired - (1.0 - w) * pixels(static_cast<std::size_t>(q), cr)) / w;
      }
      value[static_cast<std::size_t>(x)] = std::isfinite(v) ? v : repaired;
    }
    // A hit's light spreads over the two samples it feeds, and the second one's nearest pixel is the hit's
    // neighbour: a marked pixel that stands above its repaired value by less than kNeighbourSigmas of its own noise
    // is no hit's.
    for (int x = 1; x <= naxis1_; ++x) {
      const auto cx = static_cast<std::size_t>(x);
      if (!bad(cx, cr)) continue;
      const double v = value[static_cast<std::size_t>(x)];
      const double noise = std::sqrt(std::max(v, 0.0) / gain + read_variance);
      if (!std::isfinite(v) || pixels(cx, cr) - v < kNeighbourSigmas * noise) {
        bad(cx, cr) = 0;
        continue;
      }
      ++marked;
      pixels(cx, cr) = static_cast<float>(v);
    }
  }
  return marked;
}

}  // namespace telk::extraction
