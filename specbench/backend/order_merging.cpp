/*
 * Reworks the pixels of spectrum orders: merges two overlapping orders, puts an order on an even
 * wavelength step, computes line bisectors and reads an order back from disk. Merging interpolates
 * both orders onto one common grid, cross-fades the overlap and writes the result over the first
 * order. ComputeBisectorOfRange prepares a flux copy for ComputeLineBisector, and both must use
 * the same reference level. Stored wavelengths are integers of 0.0001 A and pixels count from 1.
 */
#include "specbench/backend/order_merging.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/spline_resampling.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/files/order_wavelengths.hpp"
#include "specbench/files/spectrum_loader.hpp"

namespace telk::specbench {
namespace {

// A part of an order: wavelengths (0.0001 A) and flux as 32-bit floats, 0-based.
struct Part {
  // w and f run in parallel. A 32-bit float near 50000000 (5000 A) has a spacing of 4, so w
  // resolves 0.0004 A there.
  std::vector<float> w, f;
};

Part data_range(const Matrix<float>& flux, const Matrix<int32_t>& wl, int16_t order, int32_t first, int32_t last) {
  Part p;
  for (int32_t i = first; i <= last; ++i) {
    p.w.push_back(static_cast<float>(wl(as_index(i), as_index(order))));
    p.f.push_back(flux(as_index(i), as_index(order)));
  }
  return p;
}

// Five-point Lagrange interpolation of a part on an even grid from `start` in steps of `step` while the grid
// stays within the part; the node window moves forward as the grid passes its fourth node.
std::vector<double> lagrange_grid(const Part& p, double start, double step, double stop, std::vector<double>& grid) {
  std::vector<double> out;
  // i is the first of the five nodes in use. The part needs at least five, because i + 4 must meet
  // last before the window can run off the end.
  std::size_t i = 0;
  const std::size_t last = p.w.size() - 1;
  for (std::size_t L = 0;; ++L) {
    const double g = start + static_cast<double>(L) * step;
    if (g > stop) break;
    while (g > p.w[i + 3] && i + 4 != last) ++i;
    // y is the distance from the middle node in mean node spacings: nodes 100 to 140 in tens and g
    // = 125 give y = 0.5. At y = 0 the weights leave just the middle node's flux.
    const double y = (g - p.w[i + 2]) / ((static_cast<double>(p.w[i + 4]) - p.w[i]) / 4.0);
    const double y2 = y * y;
    const double v = p.f[i] * (y2 - 1) * y * (y - 2) / 24 - p.f[i + 1] * y * (y - 1) * (y2 - 4) / 6 +
                     p.f[i + 2] * (y2 - 1) * (y2 - 4) / 4 - p.f[i + 3] * y * (y + 1) * (y2 - 4) / 6 +
                     p.f[i + 4] * (y2 - 1) * y * (y + 2) / 24;
    grid.push_back(g);
    out.push_back(v);
  }
  return out;
}

double depth(const std::vector<double>& flux, double e, int32_t p) { return std::abs(flux[as_index(p)] - e); }

}  // namespace

// Returns 0 when a check fails before flux or wl is changed, and -1 once the merged run exists.
// The result replaces order a; order b is only read.
int16_t MergeOverlappingOrders(const SpectrumRecord& record, platform::Dialogs& dialogs, int16_t a, int16_t b,
                               Matrix<float>& flux, Matrix<int32_t>& wl) {
  if (b < 1 || b > record.OrderCount || a < 1 || a > record.OrderCount) return 0;
  const int32_t n = record.PixelCount;
  if (n < 5 || flux.size1() < as_index(n) || wl.size1() < as_index(n) || flux.size2() < as_index(std::max(a, b)) ||
      wl.size2() < as_index(std::max(a, b)))
    return 0;
  const std::span<const float> row_a(flux.line(as_index(a)), as_index(n)), row_b(flux.line(as_index(b)), as_index(n));
  const int32_t ca = FindLeadingFlatEdge(row_a), ea = FindTrailingFlatEdge(row_a);
  const int32_t cb = FindLeadingFlatEdge(row_b), eb = FindTrailingFlatEdge(row_b);
  // A constant order has no data range, and the interpolation needs five nodes.
  if (ca == 0 || cb == 0 || ea - ca + 1 < 5 || eb - cb + 1 < 5) return 0;
  auto w = [&](int16_t o, int32_t i) { return static_cast<double>(wl(as_index(i), as_index(o))); };
  // The finer of the two mean spacings: 100 for a and 80 for b give 80. Order a is averaged over
  // all its pixels, b over its data range.
  const double step = std::min((w(a, n) - w(a, 1)) / (n - 1), (w(b, eb) - w(b, cb)) / (eb - cb));
  // A scale that does not rise stops here; with a step of 0 the loop in lagrange_grid would never
  // pass its stop value.
  if (!(step > 0.0)) return 0;
  const bool a_is_red = w(a, n) > w(b, eb);
  const Part blue = a_is_red ? data_range(flux, wl, b, cb, eb) : data_range(flux, wl, a, ca, ea);
  const Part red = a_is_red ? data_range(flux, wl, a, ca, ea) : data_range(flux, wl, b, cb, eb);
  std::vector<double> blue_grid;
  const std::vector<double> blue_flux = lagrange_grid(blue, blue.w.front(), step, blue.w.back(), blue_grid);
  const auto k_count = blue_grid.size();
  std::size_t j = 0;
  while (j < k_count && blue_grid[j] < red.w.front()) ++j;
  if (j == k_count) return 0;  // no overlap
  std::vector<double> red_grid;
  // Starting the red grid on blue_grid[j] with the same step makes both grids coincide through the
  // overlap, so the fluxes can be mixed index by index.
  const std::vector<double> red_flux = lagrange_grid(red, blue_grid[j], step, red.w.back(), red_grid);
  std::vector<double> run_w(blue_grid.begin(), blue_grid.begin() + static_cast<std::ptrdiff_t>(j));
  std::vector<double> run_f(blue_flux.begin(), blue_flux.begin() + static_cast<std::ptrdiff_t>(j));
  // The cross-fade: the blue weight falls from (W - 1) / W to 0, the red one rises from 1 / W to 1. A red part
  // that ends inside the blue one shortens the overlap to its own length.
  const std::size_t overlap = std::min(k_count - j, red_flux.size());
  // With an overlap of 4 the red weight runs 0.25, 0.5, 0.75, 1.
  for (std::size_t q = 1; q <= overlap; ++q) {
    const double wq = static_cast<double>(q) / static_cast<double>(overlap);
    run_w.push_back(blue_grid[j + q - 1]);
    // Where one order has a NaN gap (left by the reduction) the other one alone gives the flux.
    const double fb = blue_flux[j + q - 1], fr = red_flux[q - 1];
    run_f.push_back(!std::isfinite(fb) ? fr : !std::isfinite(fr) ? fb : fb * (1.0 - wq) + fr * wq);
  }
  for (std::size_t q = overlap; q < red_flux.size(); ++q) {
    run_w.push_back(red_grid[q]);
    run_f.push_back(red_flux[q]);
  }
  // The run is cut to begin at order a's first wavelength, which is read from wl and so must be
  // looked up before the copy below overwrites it.
  std::size_t r = 0;
  while (r < run_w.size() && run_w[r] < w(a, 1)) ++r;
  if (r == run_w.size()) {
    dialogs.message("Oops... Something is wrong :) No merger. ");
    return -1;
  }
  // Order a keeps its pixel count, so whatever the run holds beyond n pixels is dropped.
  for (int32_t p = 1; p <= n && r < run_w.size(); ++p, ++r) {
    flux(as_index(p), as_index(a)) = static_cast<float>(run_f[r]);
    wl(as_index(p), as_index(a)) = static_cast<int32_t>(text::round_half_even(run_w[r]));
  }
  return -1;
}

// Resamples pixels first to last so that the end wavelengths stay and those between are evenly
// spaced: 5000.0, 5000.1 and 5000.4 A become 5000.0, 5000.2 and 5000.4. A last of 0 means the end
// of the order.
bool LinearizeOrder(SpectrumRecord& record, int16_t order, int32_t first, int32_t last) {
  if (last == 0) last = record.PixelCount;
  const int32_t n = last - first + 1;
  if (order < 1 || as_index(order) > record.Flux.size2() || first < 1 || n < 2 ||
      as_index(last) > record.Flux.size1() || last > record.PixelCount)
    return false;
  std::vector<double> x(as_index(n)), y(as_index(n));
  for (int32_t i = 1; i <= n; ++i) {
    x[as_index(i - 1)] = record.Wavelength(as_index(first + i - 1), as_index(order));
    y[as_index(i - 1)] = record.Flux(as_index(first + i - 1), as_index(order));
  }
  const double l1 = x.front() / 10000.0, ln = x.back() / 10000.0;
  const double step = (ln - l1) / (n - 1);
  // The spline runs in units of 0.0001 A relative to the first wavelength, which keeps 32-bit abscissae exact.
  const std::vector<float> v = RunSpline2(x, y, x.front(), step * 10000.0, n);
  // An empty result ends the work before the record has been touched.
  if (v.empty()) return false;
  for (int32_t k = 1; k <= n; ++k) {
    record.Flux(as_index(first + k - 1), as_index(order)) = v[as_index(k - 1)];
    record.Wavelength(as_index(first + k - 1), as_index(order)) =
        static_cast<int32_t>(text::round_half_even((l1 + step * (k - 1)) * 10000.0));
  }
  return true;
}

// Collects the midpoints between blue and red wing at equal depth, either at 5 percent levels or
// at the level of each blue pixel. Both positions are rounded to whole pixels in place. flux is
// 1-based with at least PixelCount + 1 elements. Bad input gives an empty result, while a valid
// range ends with the deepest pixel itself.
Bisector ComputeLineBisector(const SpectrumRecord& record, platform::Canvas* canvas, double& x1d, double& x2d,
                             const std::vector<double>& flux, bool five_percent_steps) {
  Bisector out;
  x1d = static_cast<double>(text::round_half_even(x1d));
  x2d = static_cast<double>(text::round_half_even(x2d));
  const auto x1 = static_cast<int32_t>(x1d), x2 = static_cast<int32_t>(x2d);
  const int32_t n = record.PixelCount;
  const auto order = record.CurrentOrder;
  if (x1 < 1 || x2 > n || x1 > x2 || flux.size() < as_index(n) + 1 || order < 1 ||
      as_index(order) > record.Wavelength.size2())
    return out;
  const bool divided = as_index(order) < record.DividedFlags.size() && record.DividedFlags[as_index(order)] != 0;
  const double e = divided ? record.ContinuumLevel : record.PlotYMax;
  auto lambda = [&](int32_t p) { return static_cast<double>(record.Wavelength(as_index(p), as_index(order))); };
  int32_t m = x1;
  for (int32_t p = x1 + 1; p <= x2; ++p)
    if (depth(flux, e, p) > depth(flux, e, m)) m = p;
  const double F = depth(flux, e, m);
  auto add = [&](double w, double pos, double level) {
    out.wavelength_A.push_back(w);
    out.position_px.push_back(pos);
    out.level.push_back(level);
  };
  if (F > 0.0 && five_percent_steps) {
    const double radius = canvas && canvas->width() > 0 ? 4.0 * canvas->scale_width() / canvas->width() : 0.0;
    // The starting level is the depth at x1 rounded down to a multiple of 5: 12 percent starts at
    // 10. If x1 is itself the deepest pixel this is 100 and the loop does not run.
    const int first_off = 5 * static_cast<int>(std::floor(depth(flux, e, x1) / F * 100.0 / 5.0));
    for (int off = first_off, levels = 0; off <= 95 && levels < 20; off += 5, ++levels) {
      const double v = e - F * off / 100.0;
      // Blue wing.
      double bw = 0, bp = 0;
      bool found = false;
      for (int32_t p = x1; p <= m - 1; ++p) {
        const double pct = depth(flux, e, p) / F * 100.0;
        if (pct < off) continue;
        // Pixel 1 has no left neighbour to interpolate from.
        if (pct == off || p == 1) {
          bw = lambda(p);
          bp = p;
        } else {
          // Linear interpolation between p - 1 and p: depths 2 and 6 with a level of 4 give d = 2
          // and the position p - 0.5. For p = x1 this reads one pixel outside the range.
          const double s = depth(flux, e, p - 1), d = F * off / 100.0 - s;
          bw = lambda(p - 1) + (lambda(p) - lambda(p - 1)) * d / (depth(flux, e, p) - s);
          bp = (p - 1) + d / (depth(flux, e, p) - s);
        }
        found = true;
        break;
      }
      if (!found) continue;
      if (canvas) canvas->circle(bp, v, radius, *platform::standard_colour(14));
      // Red wing.
      const double J = std::abs(v - e);
      // The search comes in from x2, so the outermost pixel that reaches the level counts.
      for (int32_t p = x2; p >= m; --p) {
        const double K = depth(flux, e, p);
        if (K < J) continue;
        double rw = lambda(p), rp = p;
        if (K > J && p < n) {
          const double Q = depth(flux, e, p + 1);
          if (K == Q) {
            rp = m;
          } else {
            // Depths 6 at p and 2 at p + 1 with a level of 4 give p + 0.5.
            rw = lambda(p) + (lambda(p + 1) - lambda(p)) * (K - J) / (K - Q);
            rp = p + (K - J) / (K - Q);
          }
          if (canvas) canvas->circle(rp, v, radius, *platform::standard_colour(14));
        }
        add((bw + rw) / 2.0 / 10000.0, (bp + rp) / 2.0, v);
        break;
      }
    }
  } else if (F > 0.0) {
    // Here each blue pixel sets its own level and only the red side is interpolated. A pixel
    // deeper than the whole red wing adds no point.
    for (int32_t p = x1; p <= m; ++p) {
      const double J = depth(flux, e, p);
      for (int32_t r = x2; r >= m + 1; --r) {
        const double K = depth(flux, e, r);
        if (K < J) continue;
        if (K == J || r == n) {
          add((lambda(p) + lambda(r)) / 2.0 / 10000.0, (p + r) / 2.0, flux[as_index(p)]);
        } else {
          const double Q = depth(flux, e, r + 1);
          const double t = K == Q ? 0.0 : (K - J) / (K - Q);
          add((lambda(p) + lambda(r) + (lambda(r + 1) - lambda(r)) * t) / 2.0 / 10000.0, K == Q ? m : (p + r + t) / 2.0,
              flux[as_index(p)]);
        }
        break;
      }
    }
  }
  add(lambda(m) / 10000.0, m, flux[as_index(m)]);
  return out;
}

Bisector ComputeBisectorOfRange(const SpectrumRecord& record, platform::Canvas* canvas, double& x1, double& x2,
                                bool five_percent_steps) {
  const int32_t n = record.PixelCount;
  const auto order = record.CurrentOrder;
  if (order < 1 || as_index(order) > record.Flux.size2() || n < 1) return {};
  const bool divided = as_index(order) < record.DividedFlags.size() && record.DividedFlags[as_index(order)] != 0;
  const double e = divided ? record.ContinuumLevel : record.PlotYMax;
  // Outside the range the copy holds the reference level, that is depth 0. One extra pixel on each
  // side gets its real flux, because the wing interpolation looks at x1 - 1 and x2 + 1.
  std::vector<double> work(as_index(n) + 1, e);
  const auto a = std::max<int32_t>(1, static_cast<int32_t>(text::round_half_even(x1)) - 1);
  const auto b = std::min<int32_t>(n, static_cast<int32_t>(text::round_half_even(x2)) + 1);
  for (int32_t i = a; i <= b; ++i) work[as_index(i)] = record.Flux(as_index(i), as_index(order));
  return ComputeLineBisector(record, canvas, x1, x2, work, five_percent_steps);
}

// Returns false only when the read fails; declining the shift still counts as success. With ask
// false a stored shift is applied without a question.
bool RestoreOrderFromDisk(SpectrumSlots& records, int16_t slot, int16_t order, bool ask, platform::Dialogs& dialogs,
                          Edition edition) {
  SpectrumRecord& r = records.record(slot);
  // The flags belong to the order that is read back, whichever order the window shows.
  if (as_index(order) < r.DividedFlags.size()) r.DividedFlags[as_index(order)] = 0;
  const bool read = ReadSpectrumOrder(r.FilePath, records, slot, order, r.PixelCount,
                                      [&](std::string_view t) { dialogs.message(std::string(t)); });
  if (!read) return false;
  LoadOrderWavelengths(records, slot, order);
  if (as_index(order) < r.LinearizedFlags.size()) r.LinearizedFlags[as_index(order)] = 0;
  if (r.StoredRvShift == 0.0) {
    r.RvShiftInUse = 0.0;
    return true;
  }
  if (ask) {
    const auto answer = dialogs.message("Spectrum was Shifted for RV=" + text::general_text(r.StoredRvShift) +
                                            "\r\nShift it anew?",
                                        NamesOf(edition).title_word, platform::MessageButtons::YesNo);
    if (answer != platform::Answer::Yes) return true;
  }
  r.RvShiftInUse = r.StoredRvShift;
  ShiftOrderWavelengthsByRv(records, slot, order);
  return true;
}

}  // namespace telk::specbench
