// The background of one Y cut: see scattered_light.hpp.
#include "imagebench/extraction/scattered_light.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "common/number_text.hpp"
#include "imagebench/extraction/order_sums.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/sorting.hpp"
#include "numlib/include/natural_splines.h"
#include "numlib/include/regression.h"
#include "numlib/include/spline_lsq.h"

namespace telk::extraction {
namespace {

// Rows of zones and apertures; limits far outside any image (a damaged mask) are held to a range that still
// converts to int, and the zone rules then hold them to the fit region.
int RoundRow(double v) { return static_cast<int>(text::round_half_even(std::clamp(v, -1e9, 1e9))); }
std::size_t U(long i) { return static_cast<std::size_t>(i); }

// The natural spline through points 1..count evaluated at the rows 1..result.size() (values 0-based).
void NaturalSplineAtRows(std::vector<float>& xs, std::vector<float>& ys, int count, std::vector<float>& result) {
  // SPLN clears element 150 of each work vector, so they hold at least 150 places.
  const std::size_t work = std::max<std::size_t>(static_cast<std::size_t>(count), 150);
  std::vector<float> a(work), b(work), c(work), d(work);
  std::int16_t n = static_cast<std::int16_t>(count);
  std::int16_t rows = static_cast<std::int16_t>(result.size());
  SPLN(&n, xs.data(), ys.data(), result.data(), &rows, a.data(), b.data(), c.data(), d.data());
}

// The cut's fit across the orders, with what it needs to re-judge the points.
struct CutFitter {
  const Matrix<float>& band;
  int naxis2;
  int ymin;
  int ymax;
  YCutOptions& options;
  YCutPoints& points;
  mutable int zones_off_frame = 0;  // zones partly on the frame with too little of them there (no sample)

  bool zone_used(float low, float high) const { return ymin <= ymax && low <= ymax && high >= ymin; }

  // How a background zone low..high stands: it gives a sample only where it has as much of it on the frame as an
  // aperture's line needs to have data (RowsCoverOf, the rule of the extraction methods) and lies in the fit
  // region; a zone the frame's side cuts to less is no sample of the background beside the order (a few rows at
  // the side, or none). Such a zone that still reaches the frame is counted.
  enum class Zone { Sampled, OffFrame, OutsideFitRegion };
  Zone zone(float low, float high) const {
    if (RowsCoverOf(low, high, naxis2) == LineCover::NoData) {
      zones_off_frame += ApertureCoverOf(low, high, naxis2) > 0.0;
      return Zone::OffFrame;
    }
    return zone_used(low, high) ? Zone::Sampled : Zone::OutsideFitRegion;
  }
  bool sampled(float low, float high) const { return zone(low, high) == Zone::Sampled; }

  // Adds the point of the zone low..high (rounded, held within the fit region).
  void add_zone(float low, float high, YCutPoints& into) const {
    int y1 = std::clamp(RoundRow(low), ymin, ymax);
    int y2 = std::clamp(RoundRow(high), ymin, ymax);
    if (y1 > y2) std::swap(y1, y2);
    FindInterOrderMinimum(band, options.min_method, y1, y2, into);
  }

  // Sorts the points by row, drops repeated rows, accepts them all.
  static void sort_points(YCutPoints& p) {
    std::span<float> pos(p.positions.data(), U(p.count));
    std::span<float> val(p.values.data(), U(p.count));
    numerics::ShellSortPair(pos, val);
    DropRepeatedAbscissae(pos, val, p.count);
    p.accepted.assign(U(p.count), -1);
  }
};

}  // namespace

BackgroundModel::Kind BackgroundModel::kind_of(std::string_view name) {
  if (name == kYFitPolyline) return Kind::Polyline;
  if (name == kYFitPoly3) return Kind::Poly3;
  return Kind::Spline;
}

void FindInterOrderMinimum(const Matrix<float>& band, std::string_view method, int y1, int y2, YCutPoints& points) {
  const std::size_t columns = band.size1();
  float result = 1e35F;
  bool any = false;
  if (method == "MIN") {
    for (int y = y1; y <= y2; ++y)
      for (std::size_t i = 1; i <= columns; ++i)
        if (std::isfinite(band(i, U(y)))) {
          result = std::min(result, band(i, U(y)));
          any = true;
        }
  } else {
    std::vector<float> block;
    block.reserve(columns * U(y2 - y1 + 1));
    for (int y = y1; y <= y2; ++y)
      for (std::size_t i = 1; i <= columns; ++i)
        if (std::isfinite(band(i, U(y)))) block.push_back(band(i, U(y)));
    const std::size_t n = block.size();
    any = n > 0;
    if (n > 0) {
      // The median of the block: the middle value, or the mean of the two middle values for an even count.
      auto mid = block.begin() + static_cast<std::ptrdiff_t>(n / 2);
      std::nth_element(block.begin(), mid, block.end());
      const float upper = *mid;
      if (n % 2 == 1) {
        result = upper;
      } else {
        const float lower = *std::max_element(block.begin(), mid);
        result = static_cast<float>((static_cast<double>(lower) + upper) / 2.0);
      }
    }
  }
  if (!any) return;
  const std::size_t j = U(points.count);
  if (points.positions.size() <= j) points.positions.resize(j + 1, 0.0F);
  if (points.values.size() <= j) points.values.resize(j + 1, 0.0F);
  points.values[j] = result;
  points.positions[j] = static_cast<float>(y1 + (y2 - y1) / 2.0);
  ++points.count;
}

void DropRepeatedAbscissae(std::span<float> positions, std::span<float> values, int& count) {
  if (count <= 1) return;
  int kept = 1;
  for (int j = 1; j < count; ++j) {
    if (positions[U(j)] == positions[U(kept - 1)]) continue;
    positions[U(kept)] = positions[U(j)];
    values[U(kept)] = values[U(j)];
    ++kept;
  }
  count = kept;
}

std::vector<double> AlongXKnots(double first_cut, double last_cut, int naxis1, int count) {
  std::vector<double> t(static_cast<std::size_t>(std::max(count, 0)));
  if (count < 2) return t;
  const double step = (last_cut - first_cut) / count;
  t[0] = 1.0;
  for (int j = 2; j <= count - 1; ++j) t[static_cast<std::size_t>(j - 1)] = 1.0 + (j - 1) * step;
  t[static_cast<std::size_t>(count - 1)] = naxis1;
  return t;
}

int EvaluateBackgroundModel(std::span<const float> xs, std::span<const float> ys, std::span<std::int16_t> flags,
                            float k, const BackgroundModel& model) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 2) {
    // One point cannot be judged against a spread of residuals: it stays accepted.
    for (std::size_t i = 0; i < n; ++i) flags[i] = -1;
    return static_cast<int>(n);
  }
  std::vector<float> r(n);
  const std::int32_t knots = static_cast<std::int32_t>(model.knots.size());
  double previous_x = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i];
    double value = 0.0;
    switch (model.kind) {
      case BackgroundModel::Kind::Polyline: value = model.c[0] + model.c[1] * x; break;
      case BackgroundModel::Kind::Poly3:
        value = model.c[0] + model.c[1] * x + model.c[2] * x * x + model.c[3] * x * x * x;
        break;
      case BackgroundModel::Kind::Spline: {
        // The interval search may start at the last interval only while the abscissae rise.
        const std::int32_t flag = (i == 0 || x < previous_x) ? -1 : 1;
        if (knots >= 2)
          value = TG01BD(&flag, &knots, model.knots.data(), model.values.data(), model.derivatives.data(), &x);
        break;
      }
    }
    previous_x = x;
    r[i] = static_cast<float>(std::abs(value - ys[i]));
  }
  float sum = 0.0F;
  for (float v : r) sum += v;
  const double nm1 = static_cast<double>(n - 1);
  const double mean = sum / nm1;
  double sq = 0.0;
  for (float v : r) sq += (v - mean) * (v - mean);
  double threshold = k * std::sqrt(sq / nm1);
  int previous = 0;
  for (;;) {
    int m = 0;
    double q = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const bool ok = r[i] <= threshold;
      flags[i] = ok ? -1 : 0;
      if (ok) {
        ++m;
        q += static_cast<double>(r[i]) * r[i];
      }
    }
    threshold = (m * q == 0.0) ? 3.0 : k * std::sqrt(q / m);
    if (m <= previous) return m;
    previous = m;
  }
}

namespace {

// The aperture limits of one column: limit(order, k) is value k of the mask at that column.
struct ColumnLimits {
  const orders::ApertureTable& apertures;
  int column;
  float operator()(int order, int which) const { return apertures.at(column, order, which); }
};

// The failure of the cut at `column` with its reason.
ResultOf<YCutReport> CutFailure(int column, const std::string& why) {
  return ResultOf<YCutReport>::failure("Y cut at column " + std::to_string(column) + ": " + why);
}

// A private copy of the columns x1..x2 around the cut (half width h, kept inside the image), all rows.
Matrix<float> CopyCutBand(const Matrix<float>& image, int x1, int x2) {
  const int naxis2 = static_cast<int>(image.size2());
  Matrix<float> band(U(x2 - x1 + 1), U(naxis2));
  for (int y = 1; y <= naxis2; ++y)
    for (int x = x1; x <= x2; ++x) band(U(x - x1 + 1), U(y)) = image(U(x), U(y));
  return band;
}

// Running median of 7 rows along each column of the band; the two rows at either end keep their values.
void SmoothBandRows(Matrix<float>& band, int naxis2) {
  std::vector<float> in(U(naxis2)), out(U(naxis2));
  for (std::size_t i = 1; i <= band.size1(); ++i) {
    for (int y = 1; y <= naxis2; ++y) in[U(y - 1)] = band(i, U(y));
    int window = 7;
    if (!numerics::RunningMedian(in, out, window)) continue;
    for (int y = 3; y <= naxis2 - 2; ++y) band(i, U(y)) = out[U(y - 1)];
  }
}

// SPLINEINTERPOL of a mask: one zone between each pair of neighbouring orders, walked from the lowest rows up, and
// the natural spline through their points (the middle point's value, 0 without points, when fewer than 3). At the
// frame's side the orders still on it are sampled beside them as the other curves sample them (below).
YCutReport FitSplineThroughMaskZones(const CutFitter& fit, const ColumnLimits& limit, int n_orders, YCutPoints& points,
                                     std::vector<float>& background) {
  const bool falling = n_orders >= 2 && limit(1, 3) > limit(2, 3);
  const int first = falling ? n_orders : 1;
  const int step = falling ? -1 : 1;
  const int last_pair = falling ? 2 : n_orders - 1;
  const int last = falling ? 1 : n_orders;
  const auto zone_off = [&](int k, int low) {
    return RowsCoverOf(limit(k, low), limit(k, low + 1), fit.naxis2) == LineCover::NoData;
  };
  if (n_orders >= 1 && fit.sampled(limit(first, 1), limit(first, 2)))
    fit.add_zone(limit(first, 1), limit(first, 2), points);
  if (n_orders >= 2) {
    for (int k = first;; k += step) {
      // The gap between order k and the next one up: from k's upper zone to the next order's lower zone.
      const int below = k, above = k + step;
      float e[4] = {limit(below, 6), limit(below, 7), limit(above, 1), limit(above, 2)};
      numerics::ShellSortValues(e);
      if (RowsCoverOf(e[0], e[3], fit.naxis2) != LineCover::NoData) {
        if (fit.sampled(e[0], e[3])) fit.add_zone(e[0], e[3], points);
      } else {
        // The frame's side cuts the gap to less than half: where the zone beside the order still on the frame has
        // enough of it there, the gap's rows on the frame sample the background beside that order, as that zone
        // does for the other curves (without a sample the spline ran on past the last point on the frame over the
        // order's whole aperture).
        if (zone_off(below, 6) && zone_off(above, 1))
          fit.zone(e[0], e[3]);  // counted as a zone off the frame
        else if (fit.zone_used(e[0], e[3]))
          fit.add_zone(e[0], e[3], points);
      }
      if (k == last_pair) break;
    }
  }
  if (n_orders >= 1 && fit.sampled(limit(last, 6), limit(last, 7)))
    fit.add_zone(limit(last, 6), limit(last, 7), points);
  // An outermost order with data whose outer zone the frame's side cuts off is sampled beside it on its inner side
  // too, where the other curves sample it: the spline would otherwise run on from the middle of the gap inward,
  // past the order's whole aperture to the side.
  const auto sample_inner = [&](int k, int outer, int inner) {
    if (RowsCoverOf(limit(k, 3), limit(k, 5), fit.naxis2) == LineCover::NoData || !zone_off(k, outer) ||
        zone_off(k, inner) || !fit.zone_used(limit(k, inner), limit(k, inner + 1)))
      return;
    fit.add_zone(limit(k, inner), limit(k, inner + 1), points);
  };
  if (n_orders >= 2) {
    sample_inner(first, 1, 6);
    sample_inner(last, 6, 1);
  }
  CutFitter::sort_points(points);
  YCutReport report;
  report.fits = 1;
  report.zones_off_frame = fit.zones_off_frame;
  if (points.count >= 3) {
    NaturalSplineAtRows(points.positions, points.values, points.count, background);
  } else {
    // Too few points for a spline: the middle point's value (0 without points) is the background.
    std::fill(background.begin(), background.end(), points.values[U(points.count / 2)]);
  }
  return report;
}

// The point of the sampled zone nearest to `from` on the side away from the frame's side (rows above `from` when
// `upward`), of any order; none when no such zone lies at least a row away.
std::optional<std::pair<float, float>> NearestZoneInward(const CutFitter& fit, const ColumnLimits& limit,
                                                         int n_orders, float from, bool upward) {
  std::optional<std::pair<float, float>> nearest;
  for (int k = 1; k <= n_orders; ++k)
    for (const int first : {1, 6}) {
      const float low = limit(k, first), high = limit(k, first + 1);
      if (RowsCoverOf(low, high, fit.naxis2) == LineCover::NoData || !fit.zone_used(low, high)) continue;
      YCutPoints one;
      fit.add_zone(low, high, one);
      if (one.count != 1) continue;
      const float distance = upward ? one.positions[0] - from : from - one.positions[0];
      if (distance < 1.0F || (nearest && distance >= std::abs(nearest->first - from))) continue;
      nearest = std::make_pair(one.positions[0], one.values[0]);
    }
  return nearest;
}

// POLYLINE: a straight line under each order between its two zones; the rows between apertures keep the column.
// An order whose one zone has too little of it on the frame (the frame's side cuts it off) takes the line through its
// other zone and the nearest zone beyond that one, away from the side (the level of its other zone when there is
// none), so that a background that rises or curves towards the side is carried on under it (counted in the report);
// an order without both zones otherwise gets background 0 on its aperture rows (counted in the report).
YCutReport FitPolylineUnderOrders(const CutFitter& fit, const ColumnLimits& limit, int n_orders, int band_column,
                                  const YCutOptions& options, YCutPoints& points, std::vector<float>& background) {
  const int naxis2 = fit.naxis2;
  YCutReport report;
  for (int y = 1; y <= naxis2; ++y) background[U(y - 1)] = fit.band(U(band_column), U(y));
  YCutPoints order_points;
  for (int k = 1; k <= n_orders; ++k) {
    order_points.positions.assign(2, 0.0F);
    order_points.values.assign(2, 0.0F);
    order_points.count = 0;
    const CutFitter::Zone lower = fit.zone(limit(k, 1), limit(k, 2));
    const CutFitter::Zone upper = fit.zone(limit(k, 6), limit(k, 7));
    if (lower == CutFitter::Zone::Sampled) {
      fit.add_zone(limit(k, 1), limit(k, 2), order_points);
      if (upper == CutFitter::Zone::Sampled) fit.add_zone(limit(k, 6), limit(k, 7), order_points);
    } else if (lower == CutFitter::Zone::OffFrame && upper == CutFitter::Zone::Sampled) {
      fit.add_zone(limit(k, 6), limit(k, 7), order_points);
    }
    if (order_points.count == 2) CutFitter::sort_points(order_points);
    const int low_row = static_cast<int>(text::truncate_toward_zero(std::clamp<double>(limit(k, 3), -1e9, 1e9)));
    const int high_row = static_cast<int>(text::truncate_toward_zero(std::clamp<double>(limit(k, 5), -1e9, 1e9)));
    const bool one_side_off = (lower == CutFitter::Zone::OffFrame) != (upper == CutFitter::Zone::OffFrame);
    if (order_points.count == 1 && one_side_off) {
      ++report.orders_one_zone;
      const bool upper_kept = upper == CutFitter::Zone::Sampled;
      const std::optional<std::pair<float, float>> inward =
          NearestZoneInward(fit, limit, n_orders, order_points.positions[0], upper_kept);
      for (int y = std::max(low_row, 1); y <= std::min(high_row, naxis2); ++y) {
        double value = order_points.values[0];
        if (inward)
          value += (order_points.values[0] - inward->second) / (order_points.positions[0] - inward->first) *
                   (y - order_points.positions[0]);
        background[U(y - 1)] = static_cast<float>(value);
      }
      continue;
    }
    if (order_points.count != 2) {
      // Without both zones there is no line: the aperture gets no background rather than losing its flux.
      ++report.orders_without_zone;
      for (int y = std::max(low_row, 1); y <= std::min(high_row, naxis2); ++y) background[U(y - 1)] = 0.0F;
      continue;
    }
    const double u[2] = {order_points.positions[0], order_points.positions[1]};
    const double v[2] = {order_points.values[0], order_points.values[1]};
    auto line = numerics::FitStraightLine(u, v);
    if (!line) {
      ++report.orders_without_zone;
      for (int y = std::max(low_row, 1); y <= std::min(high_row, naxis2); ++y) background[U(y - 1)] = 0.0F;
      continue;
    }
    ++report.fits;
    if (options.clip_iterations > 1) {
      BackgroundModel model;
      model.kind = BackgroundModel::Kind::Polyline;
      model.c = {line->intercept, line->slope, 0.0, 0.0};
      EvaluateBackgroundModel(std::span<const float>(order_points.positions.data(), 2),
                              std::span<const float>(order_points.values.data(), 2), order_points.accepted,
                              kBackgroundClipSigma, model);
    }
    for (int y = std::max(low_row, 1); y <= std::min(high_row, naxis2); ++y)
      background[U(y - 1)] = static_cast<float>(line->intercept + line->slope * y);
    // The points shown are those of the last order with both zones.
    points.count = 2;
    std::copy_n(order_points.positions.begin(), 2, points.positions.begin());
    std::copy_n(order_points.values.begin(), 2, points.values.begin());
    points.accepted = order_points.accepted;
  }
  report.zones_off_frame = fit.zones_off_frame;
  return report;
}

// The points of one curve through all zones; an order whose lower zone lies outside the fit region adds no point,
// one whose lower zone the frame's side cuts off adds its upper zone's.
void CollectZonePoints(const CutFitter& fit, const ColumnLimits& limit, int n_orders, YCutPoints& points) {
  for (int k = 1; k <= n_orders; ++k) {
    const CutFitter::Zone lower = fit.zone(limit(k, 1), limit(k, 2));
    if (lower == CutFitter::Zone::OutsideFitRegion) continue;
    if (lower == CutFitter::Zone::Sampled) fit.add_zone(limit(k, 1), limit(k, 2), points);
    if (fit.sampled(limit(k, 6), limit(k, 7))) fit.add_zone(limit(k, 6), limit(k, 7), points);
  }
  CutFitter::sort_points(points);
}

// POLY3: the parabola (a line through two points) of the accepted points u, v at every row. A singular parabola
// clears the background and fails.
Result FitParabolaAtRows(const std::vector<double>& u, const std::vector<double>& v, int naxis2,
                         std::vector<float>& background, BackgroundModel& model) {
  const int m = static_cast<int>(u.size());
  double a = 0.0, b = 0.0, c = 0.0;
  if (m == 2) {
    auto line = numerics::FitStraightLine(u, v);
    if (!line) return Result::failure("no line fits");
    a = line->intercept;
    b = line->slope;
  } else if (telk95::regr_parabolic(m, u.data(), v.data(), a, b, c) != telk95::RegressionStatus::ok) {
    std::fill(background.begin(), background.end(), 0.0F);
    return Result::failure("the parabola is singular");
  }
  for (int y = 1; y <= naxis2; ++y)
    background[U(y - 1)] = static_cast<float>(a + b * y + c * y * static_cast<double>(y));
  model.c = {a, b, c, 0.0};
  return Result::success();
}

// SPLINEINTERPOL: the accepted points become the points of the cut, and the natural spline passes through them all.
void InterpolateAcceptedPoints(const std::vector<double>& u, const std::vector<double>& v, YCutPoints& points,
                               std::vector<float>& background) {
  const int m = static_cast<int>(u.size());
  for (int j = 0; j < m; ++j) {
    points.positions[U(j)] = static_cast<float>(u[U(j)]);
    points.values[U(j)] = static_cast<float>(v[U(j)]);
  }
  points.count = m;
  numerics::ShellSortPair(std::span<float>(points.positions.data(), U(m)),
                          std::span<float>(points.values.data(), U(m)));
  points.accepted.assign(U(m), -1);
  NaturalSplineAtRows(points.positions, points.values, m, background);
}

// SPLINEAPPROACH: q knots from row 1, a step of the points' span over q, the last at NAXIS2 (32-bit running sum);
// the least-squares spline at every row. Coinciding knots lower options.spline_order; fewer than 2 left clears the
// background and fails.
Result FitApproachSplineAtRows(const std::vector<double>& u, const std::vector<double>& v, int naxis2,
                               YCutOptions& options, std::vector<float>& background, BackgroundModel& model) {
  const int m = static_cast<int>(u.size());
  std::int32_t q = options.spline_order;
  std::vector<double> knots(U(q));
  const float step = static_cast<float>((u[U(m - 1)] - u[0]) / q);
  float t = 1.0F;
  knots[0] = 1.0;
  for (int j = 2; j <= q - 1; ++j) {
    t += step;
    knots[U(j - 1)] = t;
  }
  knots[U(q - 1)] = naxis2;
  std::int32_t mm = m;
  std::vector<double> w(U(m), 1.0), r(U(m), 0.0);
  std::vector<double> s(U(q)), d(U(q)), third(U(q)), theta(U(q), 0.0);
  std::vector<double> work(U(6 * m + 2 * q + 13));
  const std::int32_t iprint = 0;
  std::vector<double> x = u, y = v;
  VB06AD(&mm, &q, x.data(), y.data(), w.data(), r.data(), knots.data(), s.data(), d.data(), third.data(),
         theta.data(), &iprint, work.data());
  options.spline_order = q;
  if (q < 2) {
    std::fill(background.begin(), background.end(), 0.0F);
    return Result::failure("too few knots for the spline");
  }
  knots.resize(U(q));
  s.resize(U(q));
  d.resize(U(q));
  for (int row = 1; row <= naxis2; ++row) {
    const std::int32_t flag = row == 1 ? -1 : 1;
    const double xr = row;
    background[U(row - 1)] = static_cast<float>(TG01BD(&flag, &q, knots.data(), s.data(), d.data(), &xr));
  }
  model.knots = std::move(knots);
  model.values = std::move(s);
  model.derivatives = std::move(d);
  return Result::success();
}

// POLY3, SPLINEINTERPOL and SPLINEAPPROACH: one curve through the accepted points, refitted on the points the
// 3-sigma clipping keeps until the clipping iterations are spent or the points stop changing.
ResultOf<YCutReport> FitCurveWithClipping(int column, int naxis2, YCutOptions& options, YCutPoints& points,
                                          std::vector<float>& background) {
  const std::string& method = options.fit_method;
  const bool poly3 = method == kYFitPoly3;
  const bool interpolation = method == kYFitSplineInterpolation;
  const bool approach = method == kYFitSplineApproach;
  YCutReport report;
  std::vector<double> u, v;
  std::vector<std::int16_t> used;  // the accept flags the last fit was made with
  const int limit_fits = std::max(options.clip_iterations, 1);
  for (;;) {
    ++report.fits;
    u.clear();
    v.clear();
    for (int j = 0; j < points.count; ++j) {
      if (points.accepted[U(j)] != -1) continue;
      u.push_back(points.positions[U(j)]);
      v.push_back(points.values[U(j)]);
    }
    numerics::ShellSortDoublePair(u, v);
    used = points.accepted;
    BackgroundModel model;
    model.kind = BackgroundModel::kind_of(method);
    if (poly3) {
      if (Result r = FitParabolaAtRows(u, v, naxis2, background, model); !r) return CutFailure(column, r.message());
    } else if (interpolation) {
      InterpolateAcceptedPoints(u, v, points, background);
      return report;  // an interpolating spline leaves nothing to judge
    } else {
      if (Result r = FitApproachSplineAtRows(u, v, naxis2, options, background, model); !r)
        return CutFailure(column, r.message());
    }
    if (report.fits >= limit_fits) break;
    points.accepted.assign(U(points.count), -1);
    const int accepted = EvaluateBackgroundModel(std::span<const float>(points.positions.data(), U(points.count)),
                                                 std::span<const float>(points.values.data(), U(points.count)),
                                                 points.accepted, kBackgroundClipSigma, model);
    // A refit needs more points than knots and than a cubic has terms; the same points would refit the same curve.
    const int q = options.spline_order;
    if (accepted <= std::max(q, 3) || (approach && accepted < q + 2) || points.accepted == used) break;
  }
  return report;
}

}  // namespace

ResultOf<YCutReport> FitScatteredLightYCuts(const Matrix<float>& image, const orders::ApertureTable& apertures,
                                            int column, YCutOptions& options, YCutPoints& points,
                                            std::vector<float>& background) {
  const int naxis1 = static_cast<int>(image.size1());
  const int naxis2 = static_cast<int>(image.size2());
  background.assign(U(naxis2), 0.0F);
  points.positions.assign(U(naxis2), 0.0F);
  points.values.assign(U(naxis2), 0.0F);
  points.accepted.clear();
  points.count = 0;
  if (options.min_method.empty()) options.min_method = "MEDIAN";
  if (column < 1 || column > naxis1 || column > apertures.width())
    return CutFailure(column, "outside the image or mask");

  // The band of columns around the cut, smoothed along the rows when asked.
  const int h = std::max(options.half_width, 0);
  const int x1 = std::max(column - h, 1);
  const int x2 = std::min(x1 + 2 * h, naxis1);
  Matrix<float> band = CopyCutBand(image, x1, x2);
  if (options.smooth7 && naxis2 >= 7) SmoothBandRows(band, naxis2);

  const int n_orders = apertures.order_count();
  const ColumnLimits limit{apertures, column};
  CutFitter fit{band, naxis2, options.clip_low + 1, naxis2 - options.clip_high, options, points, 0};
  const std::string& method = options.fit_method;
  if (method == kYFitSplineInterpolationMsk) return FitSplineThroughMaskZones(fit, limit, n_orders, points, background);
  if (method == kYFitPolyline)
    return FitPolylineUnderOrders(fit, limit, n_orders, column - x1 + 1, options, points, background);
  if (method != kYFitPoly3 && method != kYFitSplineInterpolation && method != kYFitSplineApproach)
    return YCutReport{};  // unknown method: no points, background 0

  CollectZonePoints(fit, limit, n_orders, points);
  const int zones_off_frame = fit.zones_off_frame;
  const bool approach = method == kYFitSplineApproach;
  const int q0 = options.spline_order;
  const int needed = approach ? q0 + 2 : 2;
  if (approach && q0 < 2) return CutFailure(column, "the spline needs at least 2 knots");
  if (points.count < needed)
    return CutFailure(column, std::to_string(points.count) + " background points, the " + method + " fit needs " +
                                  std::to_string(needed));
  ResultOf<YCutReport> report = FitCurveWithClipping(column, naxis2, options, points, background);
  if (report) report->zones_off_frame = zones_off_frame;
  return report;
}

}  // namespace telk::extraction
