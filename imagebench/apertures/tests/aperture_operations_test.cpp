// Tests of the workshop's aperture operations: quick sums, keyboard edits, re-centring, resizing and background
// zones, on small records whose results are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagebench/apertures/aperture_operations.hpp"

namespace telk::apertures {
namespace {

// A record of `columns` columns whose orders have the given seven limits at every column, and a profile.
WorkshopImageRecord make_record(const std::vector<std::vector<float>>& limits, std::vector<float> profile,
                                int columns = 5) {
  WorkshopImageRecord r;
  r.columns = columns;
  r.order_count = static_cast<int>(limits.size());
  r.cross_cut = std::move(profile);
  r.limits.resize(limits.size(), 7, static_cast<std::size_t>(columns));
  for (int o = 1; o <= r.order_count; ++o)
    for (int k = 1; k <= 7; ++k)
      for (int c = 1; c <= columns; ++c) r.L(o, k, c) = limits[std::size_t(o - 1)][std::size_t(k - 1)];
  return r;
}

std::vector<float> ramp(int n, float a, float b) {
  std::vector<float> p;
  for (int i = 1; i <= n; ++i) p.push_back(a + b * i);
  return p;
}

// Independent sum: the weight of row y is the overlap of [y - 0.5, y + 0.5] shifted by half a row (rows L3..L5
// both counted), as the weights of the quick sum are described.
double weighted(const std::vector<float>& p, const std::vector<std::pair<int, double>>& weights) {
  double s = 0;
  for (auto [row, w] : weights) s += p[std::size_t(row - 1)] * w;
  return s;
}

TEST(Sum1ME, EdgeWeightsZonesAndDegenerateLines) {
  std::vector<float> p;
  for (int i = 1; i <= 40; ++i) p.push_back(float(i * i % 17) + 1.0f);
  // L3 = 10.25, L5 = 20.75, background off: rows 10 and 21 weigh 0.75, rows 11..20 fully (11.5 in all).
  auto r = make_record({{2, 4, 10.25f, 15.5f, 20.75f, 30, 33}}, p);
  std::vector<std::pair<int, double>> w{{10, 0.75}, {21, 0.75}};
  for (int y = 11; y <= 20; ++y) w.push_back({y, 1.0});
  EXPECT_DOUBLE_EQ(Sum1_ME(r, 1, 3, false), weighted(p, w));
  std::vector<float> ones(40, 1.0f);
  r.cross_cut = ones;
  EXPECT_DOUBLE_EQ(Sum1_ME(r, 1, 3, false), 11.5);
  // Whole edges: rows 10..20 (11 rows), row 21 with weight 0.
  auto whole = make_record({{2, 4, 10, 15, 20, 30, 33}}, ones);
  EXPECT_DOUBLE_EQ(Sum1_ME(whole, 1, 3, false), 11.0);
  // L3 in [1, 2): row 1 never counts; L5 beyond the end: no high term, rows to n.
  auto ends = make_record({{1, 1, 1.5f, 20, 45, 50, 50}}, ones);
  EXPECT_DOUBLE_EQ(Sum1_ME(ends, 1, 3, false), 39.0);
  // A straight profile with the background on: both medians lie on it, the sum is 0.
  for (float slope : {2.5f, -1.5f}) {
    auto line = make_record({{2, 6, 10.25f, 15.5f, 20.75f, 30, 34}}, ramp(40, 100, slope));
    EXPECT_NEAR(Sum1_ME(line, 1, 3, true), 0.0, 1e-9) << slope;
  }
  // Zone of four rows: the third smallest value; limit 2 below limit 1 is put right in the record.
  std::vector<float> q(40, 0.0f);
  q[4] = 7, q[5] = 1, q[6] = 5, q[7] = 3;  // rows 5..8: sorted 1 3 5 7, place 3 -> 5 at row 7
  for (int y = 30; y <= 33; ++y) q[std::size_t(y - 1)] = 5.0f;
  q[19] = 100.0f;  // row 20
  auto zone = make_record({{8, 5, 20, 20, 20, 33, 30}}, q);
  // Line through (7, 5) and the upper zone's median (31 or 32, 5): level at 5. Rows 20 (w 1) and 21 (w 0).
  EXPECT_DOUBLE_EQ(Sum1_ME(zone, 1, 3, true), 95.0);
  EXPECT_EQ(zone.L(1, 1, 3), 5.0f);
  EXPECT_EQ(zone.L(1, 2, 3), 8.0f);
  EXPECT_EQ(zone.L(1, 6, 3), 30.0f);
  EXPECT_EQ(zone.L(1, 7, 3), 33.0f);
  EXPECT_EQ(zone.L(1, 1, 2), 8.0f);  // only column c is put right
  // Upper zone outside the profile: the line runs from the lower median to (0, 0).
  std::vector<float> u(40, 0.0f);
  u[9] = 10.0f;   // row 10: lower zone of one row, median (10, 10); line y = x
  u[19] = 50.0f;  // row 20
  auto outside = make_record({{10, 10, 20, 20, 20, 60, 70}}, u);
  EXPECT_DOUBLE_EQ(Sum1_ME(outside, 1, 3, true), 50.0 - 20.0 - 21.0 * 0.0 + 0.0 * 0);
  // Lower zone outside the profile: nothing subtracted. Both medians on one row: a level line at their mean.
  auto no_lower = make_record({{-9, -5, 20, 20, 20, 10, 10}}, u);
  EXPECT_DOUBLE_EQ(Sum1_ME(no_lower, 1, 3, true), 50.0);
  auto same_row = make_record({{10, 10, 20, 20, 20, 10, 10}}, u);
  EXPECT_DOUBLE_EQ(Sum1_ME(same_row, 1, 3, true), 40.0);
  for (auto* rec : {&outside, &no_lower, &same_row}) EXPECT_TRUE(std::isfinite(Sum1_ME(*rec, 1, 3, true)));
}

std::vector<std::vector<float>> nine_orders() {
  std::vector<std::vector<float>> l;
  for (int o = 1; o <= 9; ++o) {
    const float c = 20.0f * o;
    l.push_back({c - 9, c - 7, c - 4, c, c + 4, c + 7, c + 9});
  }
  return l;
}

TEST(SetApertureLimit, ScopesKeysAndSumChange) {
  const std::vector<float> profile(200, 3.0f);
  {
    auto r = make_record(nine_orders(), profile);
    r.L(5, 4, 2) = 101.0f;  // another centre at column 2: the limit follows each column's centre
    double change = 0.7;
    const double s0 = Sum1_ME(r, 5, 3, false);
    EXPECT_DOUBLE_EQ(s0, 27.0);
    SetApertureLimit(r, 5, 3, LimitScope::ActiveOrder, 3, -6.5f, false, change);
    EXPECT_TRUE(r.changed);
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(r.L(5, 3, j), r.L(5, 4, j) - 6.5f);
    EXPECT_EQ(r.L(4, 3, 3), 76.0f);
    EXPECT_EQ(r.L(5, 5, 3), 104.0f);
    EXPECT_DOUBLE_EQ(change, 34.5 / 27.0 - 1.0);
  }
  {
    auto r = make_record(nine_orders(), profile);
    double change = 0.7;
    SetApertureLimit(r, 5, 3, LimitScope::AllOrders, 3, -6.5f, true, change);
    for (int o = 1; o <= 9; ++o) EXPECT_EQ(r.L(o, 3, 4), 20.0f * o - 6.5f);
    EXPECT_EQ(change, 0.0);
    change = 0.7;
    SetApertureLimit(r, 5, 3, LimitScope::AllOrders, 4, 3.0f, true, change);
    for (int o = 1; o <= 9; ++o) EXPECT_EQ(r.L(o, 7, 1), 20.0f * o + 12.0f);
    change = 0.7;
    SetApertureLimit(r, 5, 3, LimitScope::ActiveOrder, 1, -8.0f, true, change);
    EXPECT_EQ(change, 0.0);
  }
  {
    // Key 8 above the last order: nothing, not even the changed mark; below order 3: order 2's upper zone.
    auto r = make_record(nine_orders(), profile);
    double change = 0.25;
    SetApertureLimit(r, 9, 3, LimitScope::AllOrders, 8, 2.0f, true, change);
    EXPECT_FALSE(r.changed);
    SetApertureLimit(r, 3, 3, LimitScope::ActiveOrder, 8, -2.0f, true, change);
    EXPECT_TRUE(r.changed);
    for (int j = 1; j <= 5; ++j) {
      EXPECT_EQ(r.L(3, 1, j), 47.0f);
      EXPECT_EQ(r.L(3, 2, j), 49.0f);
    }
    EXPECT_EQ(r.L(4, 1, 3), 71.0f);
    EXPECT_EQ(change, 0.25);
  }
  {
    // A sum of 0 before the edit: no ratio, no NaN.
    auto r = make_record(nine_orders(), std::vector<float>(200, 0.0f));
    double change = 0.7;
    SetApertureLimit(r, 5, 3, LimitScope::ActiveOrder, 5, 6.0f, true, change);
    EXPECT_EQ(change, 0.0);
  }
}

TEST(RecenterApertures, PeakParabolaAndOrdersLeftAlone) {
  std::vector<float> p(100, 100.0f);
  p[60] = 600, p[62] = 600, p[61] = 1100;  // rows 61, 63 and 62
  auto r = make_record({{40, 44, 55, 58.3f, 66, 80, 84}, {-10, -5, 55, 58.3f, 66, 80, 84}}, p);
  RecenterApertures(r, 3);
  EXPECT_EQ(r.L(1, 4, 3), 62.0f);
  EXPECT_EQ(r.L(1, 3, 3), 55.0f);
  EXPECT_EQ(r.L(1, 5, 3), 66.0f);
  EXPECT_EQ(r.L(1, 4, 2), 58.3f);
  EXPECT_EQ(r.L(2, 4, 3), 58.3f);  // lower zone below row 1
  // Sloped background removed; the greater net value of two equal ones is the lower row.
  std::vector<float> s = ramp(100, 0, 10);
  s[49] += 50, s[50] += 80, s[51] += 60;  // rows 50..52 above the slope
  auto sloped = make_record({{30, 34, 40, 45, 60, 66, 70}}, s);
  RecenterApertures(sloped, 3);
  const double a = 50, b = 80, c = 60;  // vertex of the parabola through (50, a), (51, b), (52, c)
  EXPECT_NEAR(sloped.L(1, 4, 3), 51 + 0.5 * (a - c) / (a - 2 * b + c), 1e-4);
  // Peak on the last row, collinear points, no qualifying row: unchanged, never NaN.
  std::vector<float> last(50, 0.0f);
  last[49] = 10.0f;
  auto at_end = make_record({{30, 32, 40, 45, 50, 60, 62}}, last);
  RecenterApertures(at_end, 3);
  EXPECT_EQ(at_end.L(1, 4, 3), 45.0f);
  std::vector<float> tri(50, 0.0f);
  tri[19] = 5, tri[20] = 5, tri[21] = 5;
  auto flat = make_record({{1, 3, 10, 20.5f, 30, 45, 48}}, std::vector<float>(50, 0.0f));
  RecenterApertures(flat, 3);
  EXPECT_EQ(flat.L(1, 4, 3), 20.5f);
  auto nothing = make_record({{30, 34, 40, 45, 50, 20, 25}}, std::vector<float>(100, 1.0f));
  RecenterApertures(nothing, 3);
  EXPECT_EQ(nothing.L(1, 4, 3), 45.0f);
}

TEST(ZoneMedian, PlaceOfTheZoneSizeAndShortZones) {
  const std::vector<float> p{9, 4, 7, 1, 8, 2};
  auto m = ZoneMedian(p, 1, 4);  // 9 4 7 1 sorted 1 4 7 9: place 3 -> 7 at row 3
  ASSERT_TRUE(m);
  EXPECT_EQ(m->position, 3.0f);
  EXPECT_EQ(m->value, 7.0f);
  // Rows -3..2 (size 6, place 4) collect only rows 1 and 2: the median of those two, place 2 -> 9 at row 1.
  m = ZoneMedian(p, -3, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->position, 1.0f);
  EXPECT_FALSE(ZoneMedian(p, 7, 9));
  EXPECT_FALSE(ZoneMedian(p, 3, 2));
}

TEST(MoveMinima, CentreEdgesAndTelkMode) {
  const std::vector<float> profile(100, 1.0f);
  auto r = make_record({{0, 0, 10, 15, 20, 0, 0}, {0, 0, 30, 35, 40, 0, 0}, {0, 0, 38, 45, 50, 0, 0}}, profile);
  r.L(2, 3, 4) = 32.0f;  // at column 4 the gap differs
  MoveMinimaToCenter(r, 2.5f);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.L(1, 6, 1), 23.75f);
  EXPECT_EQ(r.L(1, 7, 1), 26.25f);
  EXPECT_EQ(r.L(2, 1, 1), 23.75f);
  EXPECT_EQ(r.L(1, 6, 4), 24.75f);
  EXPECT_EQ(r.L(2, 6, 1), 37.75f);  // overlap of orders 2 and 3: the middle lies at 39
  EXPECT_EQ(r.L(1, 1, 1), 0.0f);
  EXPECT_EQ(r.L(3, 7, 1), 0.0f);
  MoveMinimaToEdges(r, 2.5f);
  EXPECT_EQ(r.L(1, 1, 1), 7.5f);
  EXPECT_EQ(r.L(3, 7, 2), 52.5f);
  auto t = make_record({{0, 0, 10, 15, 20, 0, 0}, {0, 0, 30, 35, 40, 0, 0}, {0, 0, 46, 48, 50, 0, 0}}, profile);
  t.L(2, 3, 5) = 28.0f;
  MoveMinimaTelkMode(t, 3);
  EXPECT_EQ(t.L(1, 1, 5), 0.0f);  // 10 - gap at column c (10)
  EXPECT_EQ(t.L(1, 7, 5), 28.0f);
  EXPECT_EQ(t.L(2, 1, 1), 20.0f);
  EXPECT_EQ(t.L(2, 2, 5), 28.0f);
  EXPECT_EQ(t.L(2, 7, 1), 46.0f);
  EXPECT_EQ(t.L(3, 7, 1), 56.0f);  // 50 + gap 6
  // One order: zones kept, the record marked.
  auto one = make_record({{1, 2, 10, 15, 20, 22, 23}}, profile);
  MoveMinimaTelkMode(one, 3);
  EXPECT_TRUE(one.changed);
  EXPECT_EQ(one.L(1, 1, 3), 1.0f);
  EXPECT_EQ(one.L(1, 7, 3), 23.0f);
}

// The resize walks on a profile of Gaussian orders, checked against a plain re-statement of the growth rule
// would only restate the code; these cases pin the rules the description states instead.
TEST(ResizeApertures, CoreWalksBoundsAndBackground) {
  struct Case {
    const char* what;
    std::vector<float> profile;
    std::vector<std::vector<float>> limits;
    int first, last;
    bool background;
    float y_frac;
    float low, high;  // order 1's new edges
  };
  // A peak at 20 (core 19..21) falling to a floor of 10 beyond 17 and 23.
  std::vector<float> peak(40, 10.0f);
  peak[17] = 30, peak[18] = 60, peak[19] = 100, peak[20] = 60, peak[21] = 30;  // rows 18..22
  std::vector<float> twin = peak;
  twin[18] = 100;  // rows 19 and 20 both 100: the lower is the peak
  std::vector<float> flat(40, 10.0f);
  flat[19] = 11;
  const std::vector<Case> cases{
      // One order: background = global minimum 10; net 20 at 18 and 22 > 0.01 x 150, net 0 at 17 and 23 stops.
      {"single order", peak, {{1, 2, 15, 20, 25, 38, 39}}, 1, 1, true, 0.01f, 17, 23},
      // Without the background, raw 10 > 0.01 x sum: the walks run to the bounds 1 and 40 and end one beyond.
      {"no background", peak, {{1, 2, 15, 20, 25, 38, 39}}, 1, 1, false, 0.01f, 0, 41},
      // A large y_frac stops at the core's own edge pixels, around the lower of two equal peaks.
      {"equal peaks", twin, {{1, 2, 15, 20, 25, 38, 39}}, 1, 1, true, 0.9f, 18, 20},
      {"flat", flat, {{1, 2, 15, 20, 25, 38, 39}}, 1, 1, true, 0.01f, 19, 21},
  };
  for (const auto& c : cases) {
    auto r = make_record(c.limits, c.profile);
    ResizeApertures(r, 3, c.y_frac, c.first, c.last, c.background, false);
    EXPECT_EQ(r.L(1, 3, 3), c.low) << c.what;
    EXPECT_EQ(r.L(1, 5, 3), c.high) << c.what;
    EXPECT_EQ(r.L(1, 4, 3), c.limits[0][3]) << c.what;
    EXPECT_EQ(r.L(1, 3, 2), c.limits[0][2]) << c.what;
    EXPECT_TRUE(r.changed);
  }
  // Neighbours: order 2's low bound is order 1's new high edge; the bound inside the core keeps peak +- 1.
  std::vector<float> two(60, 10.0f);
  for (int y : {18, 19, 20, 21, 22}) two[std::size_t(y - 1)] = y == 20 ? 90.0f : 40.0f;
  for (int y : {26, 27, 28, 29, 30}) two[std::size_t(y - 1)] = y == 28 ? 100.0f : 40.0f;
  // Order 2's low edge (20) lies inside order 1's core 19..21: order 1's high edge stays at 21.
  auto r = make_record({{1, 2, 16, 20, 24, 24, 25}, {24, 25, 20, 28, 30, 40, 45}}, two);
  ResizeApertures(r, 3, 0.01f, 1, 2, true, false);
  EXPECT_EQ(r.L(1, 3, 3), 17.0f);
  EXPECT_EQ(r.L(1, 5, 3), 21.0f);
  EXPECT_EQ(r.L(2, 3, 3), 25.0f);
  EXPECT_EQ(r.L(2, 5, 3), 31.0f);
  // Order 2 alone with a low bound one row below its core: the walk runs through and ends beyond the bound.
  auto near = make_record({{1, 2, 16, 20, 26, 24, 25}, {24, 25, 20, 28, 30, 40, 45}}, two);
  ResizeApertures(near, 3, 0.01f, 2, 2, true, false);
  EXPECT_EQ(near.L(2, 3, 3), 25.0f);
  // An image without orders: only the changed mark.
  WorkshopImageRecord none;
  none.columns = 5;
  none.cross_cut = peak;
  ResizeApertures(none, 3, 0.01f, 1, 0, true, false);
  EXPECT_TRUE(none.changed);
}

// "Re-adjust (parabolic)": no effect with five orders or for a single order; with six orders resized together the
// new edges are those of a plain resize smoothed across the orders.
TEST(ResizeApertures, ParabolicReadjustment) {
  auto build = [](int orders) {
    std::vector<float> p(40 * orders + 40, 10.0f);
    std::vector<std::vector<float>> limits;
    for (int o = 1; o <= orders; ++o) {
      const int peak = 40 * o;
      const float wing = 20.0f + 7.0f * float(o % 3);  // edges that differ from order to order
      p[std::size_t(peak - 3)] = wing, p[std::size_t(peak - 2)] = 60, p[std::size_t(peak - 1)] = 100;
      p[std::size_t(peak)] = 60, p[std::size_t(peak + 1)] = wing + 5.0f;
      const float c = float(peak);
      limits.push_back({c - 15, c - 12, c - 4, c, c + 4, c + 12, c + 15});
    }
    return make_record(limits, p);
  };
  for (int orders : {5, 6}) {
    auto plain = build(orders), adjusted = build(orders), single = build(orders);
    ResizeApertures(plain, 3, 0.05f, 1, orders, true, false);
    ResizeApertures(adjusted, 3, 0.05f, 1, orders, true, true);
    auto one = build(orders);
    ResizeApertures(single, 3, 0.2f, 2, 2, true, true);
    ResizeApertures(one, 3, 0.2f, 2, 2, true, false);
    EXPECT_EQ(single.limits, one.limits) << orders;
    if (orders == 5) {
      EXPECT_EQ(adjusted.limits, plain.limits);
    } else {
      SmoothOneOftheMaskLimits(plain, 3, 3);
      SmoothOneOftheMaskLimits(plain, 5, 3);
      EXPECT_EQ(adjusted.limits, plain.limits);
      bool whole = true;
      for (int o = 1; o <= orders; ++o) whole = whole && adjusted.L(o, 3, 3) == std::round(adjusted.L(o, 3, 3));
      EXPECT_FALSE(whole) << "the smoothing changed nothing";
    }
  }
}

TEST(SmoothOneOftheMaskLimits, FarOrderLeftOutButRefitted) {
  std::vector<std::vector<float>> l;
  for (int o = 1; o <= 30; ++o) {
    const float c = 30.0f * o;
    const float d = 5.0f + 0.1f * o + 0.01f * o * o + (o % 2 ? 0.01f : -0.01f);
    l.push_back({c - 12, c - 9, c - d, c, c + d, c + 9, c + 12});
  }
  l[14][2] = l[14][3] - 25.0f;  // order 15 far off
  auto r = make_record(l, std::vector<float>(1000, 1.0f));
  SmoothOneOftheMaskLimits(r, 3, 3);
  for (int o = 1; o <= 30; ++o) {
    const double truth = 5.0 + 0.1 * o + 0.01 * o * o;
    EXPECT_NEAR(r.L(o, 4, 3) - r.L(o, 3, 3), truth, 0.02) << o;
  }
  // Distances exactly on a parabola (sigma 0): the first fit is kept, no NaN.
  std::vector<std::vector<float>> exact;
  for (int o = 1; o <= 8; ++o) exact.push_back({0, 0, 100.0f * o - (4.0f + o * o * 0.5f), 100.0f * o, 0, 0, 0});
  auto e = make_record(exact, std::vector<float>(1000, 1.0f));
  SmoothOneOftheMaskLimits(e, 3, 3);
  for (int o = 1; o <= 8; ++o) EXPECT_NEAR(e.L(o, 3, 3), exact[std::size_t(o - 1)][2], 1e-3) << o;
}

}  // namespace
}  // namespace telk::apertures
