// Aperture operations of the workshop: see aperture_operations.hpp.
#include "imagebench/apertures/aperture_operations.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/number_text.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/sorting.hpp"
#include "numerics/three_point_smoothing.hpp"
#include "numlib/include/regression.h"

namespace telk::apertures {

namespace {

// Start value of the searches for a minimum or, negated, a maximum. A result still equal to it
// tells ResizeApertures that a side had no row to offer.
constexpr double kHuge = 1e30;

// A limit rounded half to even, held to a range that whole-row arithmetic cannot overflow.
int rounded(float v) {
  // Zone edges that both become 0 span no row from 1 up, so ZoneMedian comes back empty for them.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(text::round_half_even(v), -1000000, 1000000));
}

// Turns a 1-based row into a vector index without a range check, so callers must keep row within
// 1..size.
float P(const std::vector<float>& profile, int row) { return profile[static_cast<std::size_t>(row - 1)]; }

}  // namespace

// The result is an entry of the zone itself, not a mean of the middle two: rows 10..13 give place
// 4 / 2 + 1 = 3, the third entry in sort order, with the row it came from.
std::optional<ZonePoint> ZoneMedian(const std::vector<float>& profile, int from, int to) {
  const int n = static_cast<int>(profile.size());
  std::vector<float> values, positions;
  for (int x = std::max(from, 1); x <= to; ++x) {
    if (x > n) break;
    values.push_back(P(profile, x));
    positions.push_back(static_cast<float>(x));
  }
  if (values.empty()) return std::nullopt;
  // The positions travel with their values, so the chosen value still knows its row.
  numerics::ShellSortPair(values, positions);
  const int m = static_cast<int>(values.size());
  int place = (to - from + 1) / 2 + 1;
  // Happens when the profile ends inside the zone. Rows 8..17 of a 10-row profile ask for place 6
  // but collect 3 entries, so place 3 / 2 + 1 = 2 serves.
  if (place > m) place = m / 2 + 1;
  return ZonePoint{positions[static_cast<std::size_t>(place - 1)], values[static_cast<std::size_t>(place - 1)]};
}

Line LineThrough(double x1, double y1, double x2, double y2) {
  if (x1 == x2) return Line{0.0, (y1 + y2) / 2.0};
  Line line;
  line.slope = (y2 - y1) / (x2 - x1);
  // Both points yield the same offset apart from rounding; averaging the two favours neither.
  line.offset = ((y1 - line.slope * x1) + (y2 - line.slope * x2)) / 2.0;
  return line;
}

// The weights make the width covered L5 - L3 + 1. With L3 = 10.25 and L5 = 14.5, row 10 counts
// 0.75, rows 11 to 14 count fully and row 15 counts 0.5, 5.25 rows in total.
double Sum1_ME(WorkshopImageRecord& record, int order, int c, bool remove_background) {
  if (order < 1 || order > record.order_count || c < 1 || c > record.columns) return 0.0;
  const int n = record.profile_length();
  const auto& p = record.cross_cut;
  // ZoneMedian walks upwards only and would find no rows between reversed edges.
  if (record.L(order, 2, c) < record.L(order, 1, c)) std::swap(record.L(order, 1, c), record.L(order, 2, c));
  Line line;  // no background without a lower zone
  if (auto lower = ZoneMedian(p, rounded(record.L(order, 1, c)), rounded(record.L(order, 2, c)))) {
    if (record.L(order, 7, c) < record.L(order, 6, c)) std::swap(record.L(order, 6, c), record.L(order, 7, c));
    ZonePoint upper;  // (0, 0) when the upper zone lies outside the profile
    if (auto u = ZoneMedian(p, rounded(record.L(order, 6, c)), rounded(record.L(order, 7, c)))) upper = *u;
    line = LineThrough(lower->position, lower->value, upper.position, upper.value);
  }
  // The line is dropped only here, so the zone edges are put in order whether or not the
  // background is subtracted.
  if (!remove_background) line = Line{};
  const float l3 = record.L(order, 3, c);
  const float l5 = record.L(order, 5, c);
  // Must come before the truncations: a NaN or infinite limit has no row number to convert to.
  if (!std::isfinite(l3) || !std::isfinite(l5)) return 0.0;
  auto net = [&](double row) { return P(p, static_cast<int>(row)) - line.at(row); };
  double j3 = std::trunc(static_cast<double>(l3));
  double low = 0.0;
  // Outside this range low stays 0 and j3 is held at 1 or n, so the full rows begin at row 2, or
  // at n + 1, where there are none.
  if (j3 > 1 && j3 < n)
    low = net(j3) * (1.0 - (static_cast<double>(l3) - j3));
  else
    j3 = j3 > 1 ? n : 1;
  double j5 = std::trunc(static_cast<double>(l5));
  double high = 0.0;
  // The strict j5 < n keeps row j5 + 1 inside the profile. A limit at or beyond the end leaves
  // high at 0 and lets the full rows run to n.
  if (j5 > 1 && j5 < n)
    high = net(j5 + 1) * (static_cast<double>(l5) - j5);
  else
    j5 = j5 > 1 ? n : 1;
  double mid = 0.0;
  for (double i = j3 + 1; i <= j5; ++i) mid += net(i);
  return low + mid + high;
}

void SetApertureLimit(WorkshopImageRecord& record, int active_order, int c, LimitScope scope, int k, float d,
                      bool remove_background, double& sum_change) {
  const int N = record.order_count;
  const int a = active_order;
  if (N < 1 || a < 1 || a > N) return;
  const bool all = scope == LimitScope::AllOrders;
  const int first = all ? 1 : a;
  const int last = all ? N : a;
  const int columns = record.columns;
  if (k >= 1 && k <= 7) {
    // Limits 3 and 5 bound the quick sum and an edit of 4 shifts both, so only these edits measure
    // the change.
    const bool measured = !all && (k == 3 || k == 4 || k == 5);
    // Has to be taken before the loop below overwrites the limits.
    const double s0 = measured ? Sum1_ME(record, a, c, remove_background) : 0.0;
    record.changed = true;
    for (int o = first; o <= last; ++o)
      for (int j = 1; j <= columns; ++j) {
        if (k == 4) {
          // The centre is among the seven, so the distances of the other limits from it stay the
          // same.
          for (int m = 1; m <= 7; ++m) record.L(o, m, j) += d;
        } else {
          // d replaces the old distance rather than adding to it: centre 120 and d = -5.5 put the
          // limit at 114.5. Limit 4 is not written on this path.
          record.L(o, k, j) = record.L(o, 4, j) + d;
        }
      }
    sum_change = 0.0;
    if (measured) {
      const double s1 = Sum1_ME(record, a, c, remove_background);
      // A sum going from 200 to 210 gives 0.05.
      const double ratio = s0 != 0.0 ? s1 / s0 - 1.0 : 0.0;
      sum_change = std::isfinite(ratio) ? ratio : 0.0;
    }
    return;
  }
  // For k = 8 only the sign of d matters; it picks the neighbour.
  if (k != 8 || d == 0.0f) return;
  if (d > 0) {
    if (a == N) return;
    // The last order has no upper neighbour, so the run ends at N - 1. Limits 6 and 7 are written
    // and 1 and 2 read, so no order picks up a zone copied in this same loop.
    for (int o = all ? 1 : a; o <= (all ? N - 1 : a); ++o)
      for (int j = 1; j <= columns; ++j) {
        record.L(o, 6, j) = record.L(o + 1, 1, j);
        record.L(o, 7, j) = record.L(o + 1, 2, j);
      }
  } else {
    if (a == 1) return;
    // Mirror case: order 1 has no lower neighbour, and limits 1 and 2 are taken from 6 and 7 of
    // the order below.
    for (int o = all ? 2 : a; o <= (all ? N : a); ++o)
      for (int j = 1; j <= columns; ++j) {
        record.L(o, 1, j) = record.L(o - 1, 6, j);
        record.L(o, 2, j) = record.L(o - 1, 7, j);
      }
  }
  record.changed = true;
}

void RecenterApertures(WorkshopImageRecord& record, int c) {
  const int H = record.profile_length();
  if (c < 1 || c > record.columns) return;
  const auto& p = record.cross_cut;
  for (int i = 1; i <= record.order_count; ++i) {
    int R[8];
    for (int k = 1; k <= 7; ++k) R[k] = rounded(record.L(i, k, c));
    const auto lower = ZoneMedian(p, R[1], R[2]);
    if (!lower) continue;
    const auto upper = ZoneMedian(p, R[6], R[7]);
    if (!upper) continue;
    const Line line = LineThrough(lower->position, lower->value, upper->position, upper->value);
    auto v = [&](int x) { return static_cast<float>(P(p, x) - line.at(x)); };
    double best = -kHuge;
    int peak = 0;
    // Starting at row 2 guarantees a row below the peak for the three-point fit. The strict
    // comparison keeps the lowest row among equal maxima.
    for (int x = std::max(R[2], 2); x <= std::min(R[6], H); ++x)
      if (v(x) > best) {
        best = v(x);
        peak = x;
      }
    // A peak on the last row has no upper neighbour to fit.
    if (peak == 0 || peak >= H) continue;
    const std::int16_t three = 3;
    const float xs[3] = {static_cast<float>(peak - 1), static_cast<float>(peak), static_cast<float>(peak + 1)};
    const float ys[3] = {v(peak - 1), v(peak), v(peak + 1)};
    double a0 = 0, a1 = 0, a2 = 0;
    REGRPARABOLIC(&three, xs, ys, &a0, &a1, &a2);
    if (a2 == 0.0 || !std::isfinite(a2)) continue;
    // The vertex of a0 + a1 x + a2 x² lies at -a1 / (2 a2). Net values 4, 10, 8 at rows 19, 20, 21
    // give 20.25, a quarter row towards the higher neighbour.
    const float vertex = static_cast<float>(-0.5 * a1 / a2);
    if (std::isfinite(vertex)) record.L(i, 4, c) = vertex;
  }
}

void SmoothOneOftheMaskLimits(WorkshopImageRecord& record, int limit, int c) {
  const int n = record.order_count;
  if (n < 3 || limit < 1 || limit > 7 || c < 1 || c > record.columns) return;
  std::vector<float> X(static_cast<std::size_t>(n)), Y(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    X[static_cast<std::size_t>(i - 1)] = static_cast<float>(i);
    // Distances from the centre are fitted instead of positions, so the smoothed limit still
    // follows each order's own centre. They are negative for a limit above the centre.
    Y[static_cast<std::size_t>(i - 1)] = record.L(i, 4, c) - record.L(i, limit, c);
  }
  auto first = numerics::FitPolynomialCoefficients(2, X, Y);
  if (!first) return;
  auto value = [](const std::vector<double>& a, int i) { return a[0] + a[1] * i + a[2] * i * static_cast<double>(i); };
  std::vector<float> f(static_cast<std::size_t>(n));
  std::vector<double> R(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    f[static_cast<std::size_t>(i - 1)] = static_cast<float>(value(*first, i));
    R[static_cast<std::size_t>(i - 1)] = static_cast<double>(f[static_cast<std::size_t>(i - 1)]) - Y[static_cast<std::size_t>(i - 1)];
  }
  const double sigma = numerics::SigmaClippedMeanR4(3.0, R).sigma;
  std::vector<float> kx, ky;
  for (int i = 1; i <= n; ++i) {
    const auto s = static_cast<std::size_t>(i - 1);
    // The strict comparison also drops an order whose residual is NaN.
    if (3.0 * sigma > std::fabs(static_cast<double>(Y[s]) - f[s])) {
      kx.push_back(X[s]);
      ky.push_back(Y[s]);
    }
  }
  std::vector<double> g = *first;
  if (kx.size() >= 3)
    if (auto second = numerics::FitPolynomialCoefficients(2, kx, ky)) g = *second;
  // The final curve is applied to all orders, including those rejected from the second fit; a
  // result that is not finite leaves the old limit standing.
  for (int i = 1; i <= n; ++i) {
    const float v = record.L(i, 4, c) - static_cast<float>(value(g, i));
    if (std::isfinite(v)) record.L(i, limit, c) = v;
  }
}

void ResizeApertures(WorkshopImageRecord& record, int c, float y_frac, int first, int last, bool remove_background,
                     bool readjust) {
  const int N = record.order_count;
  const int H = record.profile_length();
  record.changed = true;
  if (N < 1 || H < 3 || c < 1 || c > record.columns) return;
  const auto& P0 = record.cross_cut;
  // The smoothed copy serves only to find the background level; peak and flux come from the raw
  // profile.
  std::vector<float> S = P0;
  numerics::Smooth3Point(S, 1, H);
  auto raw = [&](int k) { return static_cast<double>(P0[static_cast<std::size_t>(k - 1)]); };
  auto smooth = [&](int k) { return static_cast<double>(S[static_cast<std::size_t>(k - 1)]); };
  auto cent = [&](int j) { return rounded(record.L(j, 4, c)); };
  // Row 1 is left out along with the rows outside the profile, which also keeps raw() within
  // bounds.
  auto usable = [&](int k) { return k > 1 && k <= H; };
  const int from = std::max(first, 1);
  const int to = std::min(last, N);
  for (int i = from; i <= to; ++i) {
    int R[8];
    for (int k = 1; k <= 7; ++k) R[k] = rounded(record.L(i, k, c));
    // The rows below and above the order as far as its neighbours: for the first and last order the distance to
    // the one neighbour, mirrored; a lone order reaches the ends of the profile.
    const int below = i > 1 ? cent(i - 1) : N > 1 ? std::max(1, R[4] - std::abs(cent(2) - R[4])) : 1;
    double B = 0.0;
    // With several orders the background is local: the smoothed minimum on each side of the
    // centre, averaged, so 80 and 100 give 90. A single order takes the lowest value of the whole
    // profile, raw or smoothed.
    if (first != last) {
      const int a = std::clamp(below, 1, H);
      const int b = std::clamp(i == last ? (i > 1 ? std::min(H, R[4] + std::abs(cent(i - 1) - R[4])) : H)
                                         : cent(i + 1),
                               1, H);
      const int r4 = std::clamp(R[4], 1, H);
      double m1 = kHuge, m2 = kHuge;
      for (int k = r4; k >= a; --k) m1 = std::min(m1, smooth(k));
      for (int k = r4; k <= b; ++k) m2 = std::min(m2, smooth(k));
      // A side without a minimum borrows the other's; with neither, the background is 0.
      if (m1 == kHuge) m1 = m2;
      if (m2 == kHuge) m2 = m1;
      B = m1 == kHuge ? 0.0 : (m1 + m2) * 0.5;
    } else {
      double m = kHuge;
      for (int k = 1; k <= H; ++k) m = std::min({m, raw(k), smooth(k)});
      B = m;
    }
    if (!remove_background) B = 0.0;
    auto net = [&](int k) { return raw(k) - B; };
    double best = -kHuge;
    int peak = 0;
    for (int k = std::max(R[3], 2); k <= std::min(R[5], H); ++k)
      if (net(k) > best) {
        best = net(k);
        peak = k;
      }
    // When no row qualifies as peak, the core stays the span between the old edges.
    if (peak != 0) {
      R[3] = peak - 1;
      R[5] = peak + 1;
    }
    double T = 0.0;
    for (int k = R[3]; k <= R[5]; ++k)
      if (usable(k)) T += net(k);
    // Orders are handled upwards, so this is the previous order's new high edge if that order was
    // resized in this call. The limit hi below reads the next order's low edge before it is
    // resized.
    const int lo = i == 1 ? (N > 1 ? std::max(1, R[4] - std::abs(cent(2) - R[4])) : 1) : rounded(record.L(i - 1, 5, c));
    int new_low = R[3];
    if (R[3] >= lo) {
      double sum = T;
      new_low = lo - 1;
      for (int k = R[3]; k >= lo; --k) {
        if (!usable(k)) continue;
        // With y_frac 0.1 and 500 enclosed, a row of 50 stops the growth and becomes the edge; a
        // row of 60 is added and the sum becomes 560.
        if (y_frac * sum >= net(k)) {
          new_low = k;
          break;
        }
        sum += net(k);
      }
    }
    const int hi = i < N ? rounded(record.L(i + 1, 3, c))
                         : (N > 1 ? std::min(H, R[4] + std::abs(cent(i - 1) - R[4])) : H);
    int new_high = R[5];
    if (R[5] <= hi) {
      // Starts again from the core flux, so the two sides grow independently of each other.
      double sum = T;
      new_high = hi + 1;
      for (int k = R[5]; k <= hi; ++k) {
        if (!usable(k)) continue;
        if (y_frac * sum >= net(k)) {
          new_high = k;
          break;
        }
        sum += net(k);
      }
    }
    record.L(i, 3, c) = static_cast<float>(new_low);
    record.L(i, 5, c) = static_cast<float>(new_high);
  }
  // Runs after the loop because the fit needs the new edges of all orders. The two calls do not
  // affect each other: each reads limit 4 and the limit it writes.
  if (N > 5 && readjust && first == 1 && last == N) {
    SmoothOneOftheMaskLimits(record, 3, c);
    SmoothOneOftheMaskLimits(record, 5, c);
  }
}

// The lower zone of the first order and the upper zone of the last border no gap and keep their
// values.
void MoveMinimaToCenter(WorkshopImageRecord& record, float w) {
  const int N = record.order_count;
  for (int i = 1; i <= N - 1; ++i)
    for (int j = 1; j <= record.columns; ++j) {
      // A high edge at 40 and the next low edge at 50 give 45; with w = 4 the zone runs from 43 to
      // 47.
      const float mid = (record.L(i + 1, 3, j) - record.L(i, 5, j)) / 2.0f + record.L(i, 5, j);
      record.L(i, 6, j) = mid - w / 2.0f;
      record.L(i, 7, j) = mid + w / 2.0f;
    }
  for (int i = 2; i <= N; ++i)
    for (int j = 1; j <= record.columns; ++j) {
      // The same midpoint seen from the upper order, so both neighbours hold the same zone.
      const float mid = (record.L(i, 3, j) - record.L(i - 1, 5, j)) / 2.0f + record.L(i - 1, 5, j);
      record.L(i, 1, j) = mid - w / 2.0f;
      record.L(i, 2, j) = mid + w / 2.0f;
    }
  record.changed = true;
}

// Uses each order's own edges and no neighbour, so it also serves an image with one order.
void MoveMinimaToEdges(WorkshopImageRecord& record, float w) {
  for (int i = 1; i <= record.order_count; ++i)
    for (int j = 1; j <= record.columns; ++j) {
      record.L(i, 1, j) = record.L(i, 3, j) - w;
      record.L(i, 2, j) = record.L(i, 3, j);
      record.L(i, 6, j) = record.L(i, 5, j);
      record.L(i, 7, j) = record.L(i, 5, j) + w;
    }
  record.changed = true;
}

// Reads limits 3 and 5 and writes only 1, 2, 6 and 7, so the order of the three blocks does not
// matter.
void MoveMinimaTelkMode(WorkshopImageRecord& record, int c) {
  const int N = record.order_count;
  record.changed = true;
  if (N < 2 || c < 1 || c > record.columns) return;
  const int M = record.columns;
  for (int i = 2; i <= N - 1; ++i)
    for (int j = 1; j <= M; ++j) {
      record.L(i, 1, j) = record.L(i - 1, 5, j);
      record.L(i, 2, j) = record.L(i, 3, j);
      record.L(i, 6, j) = record.L(i, 5, j);
      record.L(i, 7, j) = record.L(i + 1, 3, j);
    }
  // The first order has no gap below it, so it borrows the width of the gap above, measured at
  // column c and used at every column. Edges 40 and 52 give 12, and a low edge at 30 gets the zone
  // 18 to 30. The absolute value keeps the width positive where apertures overlap.
  const float g1 = std::fabs(record.L(2, 3, c) - record.L(1, 5, c));
  for (int j = 1; j <= M; ++j) {
    record.L(1, 1, j) = record.L(1, 3, j) - g1;
    record.L(1, 2, j) = record.L(1, 3, j);
    record.L(1, 6, j) = record.L(1, 5, j);
    record.L(1, 7, j) = record.L(2, 3, j);
  }
  // With two orders this is the same gap as g1, so both outer zones are equally wide.
  const float gN = std::fabs(record.L(N, 3, c) - record.L(N - 1, 5, c));
  for (int j = 1; j <= M; ++j) {
    record.L(N, 1, j) = record.L(N - 1, 5, j);
    record.L(N, 2, j) = record.L(N, 3, j);
    record.L(N, 6, j) = record.L(N, 5, j);
    record.L(N, 7, j) = record.L(N, 5, j) + gN;
  }
}

}  // namespace telk::apertures
