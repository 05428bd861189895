// Line tilt in a block: see line_tilt.hpp.
#include "imagebench/orders/line_tilt.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "numerics/polynomial_fit.hpp"

namespace telk::orders {

// Works in three stages: find the brightest pixel of the block on the centre row, follow that peak
// through the offsets to collect (offset, column) pairs, then fit a line to the pairs with
// repeated clipping. Columns and rows count from 1.
ResultOf<LineTiltKnot> MeasureLineTiltInBlock(const Matrix<float>& image, const std::function<float(int)>& centre,
                                              const LineTiltSettings& s, std::vector<std::pair<double, double>>* points) {
  const int naxis1 = static_cast<int>(image.size1());
  const int naxis2 = static_cast<int>(image.size2());
  const int w = s.half_width;
  const Result out_of_image = Result::failure(" Out of image ");
  auto centre_row = [&](int x) { return static_cast<int>(text::round_half_even(centre(x))); };
  auto px = [&](int x, int y) { return static_cast<double>(image(static_cast<std::size_t>(x), static_cast<std::size_t>(y))); };

  int xm = 0;
  double best = -1e300;
  for (int x = std::max(1, s.x1); x <= std::min(naxis1, s.x2); ++x) {
    const int r = centre_row(x);
    if (r < 1 || r > naxis2) return out_of_image;
    if (px(x, r) > best) {
      best = px(x, r);
      xm = x;
    }
  }
  // An empty column range leaves xm at 0, which is refused here too. With 100 columns and w = 5,
  // xm must lie in 6..94.
  if (xm < w + 1 || xm > naxis1 - w - 1) return out_of_image;
  // The window is carried from row to row, so a slanted line can drift further than w from xm
  // overall. A row skipped before the recentring leaves it where it was.
  int xa = xm - w, xb = xm + w;
  std::vector<double> ds, positions;
  for (int d = -s.span_up; d <= s.span_down; ++d) {
    double lo = 1e300, hi = -1e300;
    int peak = 0;
    bool inside = true;
    for (int x = xa; x <= xb && inside; ++x) {
      const int y = centre_row(x) + d;
      if (y < 1 || y > naxis2 || x < 1 || x > naxis1) {
        inside = false;
        break;
      }
      const double v = px(x, y);
      if (v < lo) lo = v;
      if (v > hi) {
        hi = v;
        peak = x;
      }
    }
    // A maximum on the window's border may belong to something outside it, and a flat row has no
    // peak; hi - lo would also be a zero divisor in the gravity branch.
    if (!inside || lo == hi || peak == xa || peak == xb) continue;
    if (!s.interactive && (hi < s.min_level || hi > s.max_level)) continue;
    if (peak < w + 1 || peak > naxis1 - w - 1) continue;
    xa = peak - w;
    xb = peak + w;
    double position = 0;
    if (s.gravity) {
      double sq = 0, sqx = 0;
      bool ok = true;
      // Only rows are tested here, since the peak check above already keeps the recentred window
      // inside the columns.
      for (int x = xa; x <= xb; ++x) {
        const int y = centre_row(x) + d;
        if (y < 1 || y > naxis2) {
          ok = false;
          break;
        }
        const double q = (px(x, y) - lo) / (hi - lo);
        sq += q;
        sqx += q * x;
      }
      if (!ok) continue;
      position = sqx / (sq == 0 ? 1.0 : sq);
    } else {
      const int y0 = centre_row(peak - 1) + d, y1 = centre_row(peak) + d, y2 = centre_row(peak + 1) + d;
      if (y0 < 1 || y0 > naxis2 || y1 < 1 || y1 > naxis2 || y2 < 1 || y2 > naxis2) continue;
      const double a = px(peak - 1, y0), b = px(peak, y1), c = px(peak + 1, y2);
      const double curvature = a - 2 * b + c;
      if (curvature == 0) continue;  // three points on a line have no vertex
      // Values 10, 20, 14 give a curvature of -16 and a shift of 0.5 * (10 - 14) / -16 = +0.125
      // columns, towards the brighter neighbour.
      position = peak + 0.5 * (a - c) / curvature;
    }
    ds.push_back(d);
    positions.push_back(position);
  }
  const std::size_t k = ds.size();
  // The default spans give 11 offsets, so a single skipped row is enough to fail here.
  if (k <= 10) return Result::failure(" Line is too weak ");

  auto line = numerics::FitStraightLine(ds, positions);
  if (!line) return Result::failure("");
  std::vector<double> kept_d = ds, kept_p = positions;
  std::size_t previous = k;
  for (int refit = 0; refit < 9; ++refit) {
    double sum = 0;
    for (std::size_t i = 0; i < kept_d.size(); ++i)
      sum += std::abs(kept_p[i] - (line->intercept + line->slope * kept_d[i]));
    const double mean_residual = sum / static_cast<double>(kept_d.size());
    if (mean_residual == 0) break;  // every point lies on the line
    std::vector<double> nd, np;
    // Clipping tests all k original points against the newest line, so a point dropped in one pass
    // can return in a later one.
    for (std::size_t i = 0; i < k; ++i)
      if (std::abs(positions[i] - (line->intercept + line->slope * ds[i])) < 3 * mean_residual) {
        nd.push_back(ds[i]);
        np.push_back(positions[i]);
      }
    kept_d = std::move(nd);
    kept_p = std::move(np);
    if (kept_d.size() < 2) break;
    auto refitted = numerics::FitStraightLine(kept_d, kept_p);
    if (!refitted) break;
    line = refitted;
    // Stops once the set no longer shrinks; the line has already been refitted to the points just
    // kept.
    if (kept_d.size() < 10 || kept_d.size() >= previous) break;
    previous = kept_d.size();
  }
  if (kept_d.size() <= 9) return Result::failure("");
  if (points != nullptr) {
    points->clear();
    for (std::size_t i = 0; i < kept_d.size(); ++i) points->emplace_back(kept_d[i], kept_p[i]);
  }
  return LineTiltKnot{line->intercept, line->slope};
}

}  // namespace telk::orders
