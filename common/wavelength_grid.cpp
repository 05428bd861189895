/*
 * Decides whether two wavelength scales agree pixel for pixel, measuring each difference in steps
 * of the grid rather than in wavelength. CompareGrids finds the pixel that lies furthest apart,
 * and GridDifferenceText turns its result into a message, empty when the grids agree.
 * ScaledLinesProblem builds on both: it works out the wavelengths of each image line from two
 * headers, compares the stretch that holds data in both, and stops at the first line that is
 * refused or differs.
 */
#include "common/wavelength_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/number_text.hpp"
#include "common/wavelength_keywords.hpp"

namespace telk {

namespace {

// The step of a grid between pixel i (0-based) and its neighbour (the one before it at the last pixel).
double local_step(std::span<const double> g, std::size_t i) {
  // 0 stands for a grid without a step, which CompareGrids turns into an infinite difference.
  if (g.size() < 2) return 0;
  const std::size_t j = i + 1 < g.size() ? i + 1 : i - 1;
  return std::fabs(g[j] - g[i]);
}

}  // namespace

GridComparison CompareGrids(std::span<const double> a, std::span<const double> b, double tolerance_px) {
  GridComparison c;
  c.length_a = a.size();
  c.length_b = b.size();
  if (a.size() != b.size()) {
    c.verdict = GridComparison::Verdict::other_length;
    return c;
  }
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool na = std::isnan(a[i]), nb = std::isnan(b[i]);
    // Equal values never reach the division, so a grid that stands still agrees with itself. NaN
    // in both needs its own test because NaN does not equal NaN.
    if ((na && nb) || a[i] == b[i]) continue;
    double apart;
    if (na || nb) {
      apart = std::numeric_limits<double>::infinity();
    } else {
      const double d = std::fabs(b[i] - a[i]);
      // The finer of the two steps gives the stricter measure: 0.001 apart with steps of 0.05 and
      // 0.04 counts as 0.025 pixels, not 0.02.
      const double step = std::min(local_step(a, i), local_step(b, i));
      apart = step > 0 && std::isfinite(step) ? d / step : std::numeric_limits<double>::infinity();
    }
    if (apart > worst) {
      worst = apart;
      // Counted from 1, which leaves 0 to mean that no pixel differed.
      c.pixel = i + 1;
      c.wavelength_a = a[i];
      c.wavelength_b = b[i];
      c.difference_px = apart;
    }
  }
  if (c.pixel != 0 && worst > tolerance_px) c.verdict = GridComparison::Verdict::other_grid;
  return c;
}

std::string GridDifferenceText(const GridComparison& c, std::string_view name_a, std::string_view name_b) {
  switch (c.verdict) {
    case GridComparison::Verdict::same:
      return {};
    case GridComparison::Verdict::other_length:
      return std::string(name_b) + " holds " + std::to_string(c.length_b) + " points, " + std::string(name_a) + " " +
             std::to_string(c.length_a);
    case GridComparison::Verdict::other_grid:
      break;
  }
  auto number = [](double v) { return std::isfinite(v) ? text::format_pattern(v, "0.0000") : std::string("no number"); };
  // The difference is infinite when one number is missing or there is no step to divide by; the
  // text then gives no count of pixels.
  const std::string apart = std::isfinite(c.difference_px) ? text::format_pattern(c.difference_px, "0.00") + " pixels apart"
                                                           : std::string("apart");
  return std::string(name_b) + " lies on another grid than " + std::string(name_a) + ": " + number(c.wavelength_b) +
         " against " + number(c.wavelength_a) + " at pixel " + std::to_string(c.pixel) + " (" + apart +
         "; one grid agrees within " + text::format_pattern(kGridTolerance_px, "0.00") + " pixel)";
}

std::string ScaledLinesProblem(const fits::HeaderCards& a, std::string_view name_a, const fits::HeaderCards& b,
                               std::string_view name_b, long pixels, long lines) {
  // Comes before the casts below, where a negative count would become a huge size.
  if (pixels < 1 || lines < 1) return {};
  const fits::WavelengthKeywords ka = fits::ReadWavelengthKeywords(a), kb = fits::ReadWavelengthKeywords(b);
  std::vector<double> wa(static_cast<std::size_t>(pixels)), wb(static_cast<std::size_t>(pixels)),
      pixel_numbers(static_cast<std::size_t>(pixels));
  for (std::size_t p = 0; p < pixel_numbers.size(); ++p) pixel_numbers[p] = static_cast<double>(p + 1);
  for (long line = 1; line <= lines; ++line) {
    std::int16_t order = 0;
    std::string problem;
    const fits::LineReading ra = fits::LineWavelengths(wa, ka, line, pixels, 0, order, &problem);
    if (ra.scale == fits::LineScale::refused) {
      // A refusal found while reading the header's keywords takes precedence over the problem
      // reported for this line.
      return std::string(name_a) + ": " + (ka.refusal.empty() ? problem : ka.refusal);
    }
    const fits::LineReading rb = fits::LineWavelengths(wb, kb, line, pixels, 0, order, &problem);
    if (rb.scale == fits::LineScale::refused) {
      return std::string(name_b) + ": " + (kb.refusal.empty() ? problem : kb.refusal);
    }
    if (ra.scale != fits::LineScale::wavelengths || rb.scale != fits::LineScale::wavelengths) continue;
    // Only the pixels that hold data in both lines are paired: an aperture shorter than the image (IRAF's nw)
    // leaves the rest without wavelengths.
    const long first = std::max(ra.first, rb.first), last = std::min(ra.last, rb.last);
    if (last < first) continue;
    // first and last count from 1 and are both included: 3 to 5 gives offset 2 and 3 values.
    const auto common = [&](const std::vector<double>& w) {
      return std::span<const double>(w).subspan(static_cast<std::size_t>(first - 1),
                                                static_cast<std::size_t>(last - first + 1));
    };
    // A header without scale cards reads as the pixel numbers themselves: such a line is in pixels.
    if (CompareGrids(common(wa), common(pixel_numbers)) || CompareGrids(common(wb), common(pixel_numbers))) continue;
    if (GridComparison c = CompareGrids(common(wa), common(wb)); !c) {
      // CompareGrids counts within the common stretch: its pixel 4, with first at 11, is pixel 14
      // of the line.
      c.pixel += static_cast<std::size_t>(first - 1);
      const std::string at = " line " + std::to_string(line);
      return GridDifferenceText(c, std::string(name_a) + at, std::string(name_b) + at);
    }
  }
  return {};
}

}  // namespace telk
