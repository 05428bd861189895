// Whether two spectra sample one wavelength grid, pixel by pixel. Every operation that pairs the pixels of two
// spectra (averages, sums, differences, ratios) asks this first, over the whole grid: equal lengths and equal ends
// are not enough, since a linear and a log-linear scale with the same ends and length lie several pixels apart in
// the middle. Both workbenches and the console tools compare grids with it, so one tolerance holds everywhere.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/fits_header.hpp"

namespace telk {

// Two grids agree when no pixel's wavelengths differ by more than this fraction of the local pixel step: well below
// anything a pixel-by-pixel combination could show, well above the rounding of wavelengths held in 32 bits or
// written with four decimals.
inline constexpr double kGridTolerance_px = 0.01;

struct GridComparison {
  enum class Verdict {
    same,            // every pixel within the tolerance
    other_length,    // the grids hold different numbers of pixels
    other_grid,      // some pixel lies farther apart than the tolerance (or is no number in one grid only)
  };
  Verdict verdict = Verdict::same;
  std::size_t length_a = 0, length_b = 0;
  std::size_t pixel = 0;        // 1-based pixel of the largest difference (other_grid)
  double wavelength_a = 0;      // a and b at that pixel [the grids' unit]
  double wavelength_b = 0;
  double difference_px = 0;     // |b - a| there in pixels of the local step; +inf where the step is 0 or not known
  explicit operator bool() const { return verdict == Verdict::same; }
};

// CompareGrids - whether a and b are one grid within tolerance_px of the local step
// Given:    a, b          the wavelength of every pixel, in one unit (Angstrom, or pixel numbers, or km/s)
//           tolerance_px  the largest difference, in pixels of the local step (the smaller of a's and b's steps
//                         between the pixel and its neighbour)
// Returns:  the verdict, and for other_grid the pixel where the grids lie farthest apart (in local steps).
// Note: a pixel that is no number in both grids counts as agreeing; in one grid only, as lying apart.
GridComparison CompareGrids(std::span<const double> a, std::span<const double> b,
                            double tolerance_px = kGridTolerance_px);

// GridDifferenceText - why b cannot be paired pixel by pixel with a, naming both ("" when they agree):
// "<b> holds 2000 points, <a> 2001" or
// "<b> lies on another grid than <a>: 5049.7525 against 5050.0000 at pixel 1001 (4.95 pixels apart; one grid
// agrees within 0.01 pixel)".
std::string GridDifferenceText(const GridComparison& comparison, std::string_view name_a, std::string_view name_b);

// ScaledLinesProblem - whether lines 1..lines (`pixels` each) of two FITS headers may be paired pixel by pixel as
// far as their wavelength scales go (the suite's reader of the scale keywords, common/wavelength_keywords)
// Given:    a, b        the two headers; name_a, name_b how the answer names them
// Note:     only the pixels holding data in both lines are compared (a multispec aperture shorter than the image
//           gives the rest no wavelengths).
// Returns:  "" when every line's grids agree (CompareGrids), or when either line has no wavelength scale (none
//           in its header, or one that gives the pixel numbers themselves): a divisor or an operand in pixels (a
//           flat field, a response) is meant to meet each pixel as it stands.
//           Otherwise the first line whose grids differ ("<b> line 3 lies on another grid than <a> line 3: ..."), or
//           why a line's scale cannot be read ("<a>: ..." with the reader's reason).
std::string ScaledLinesProblem(const fits::HeaderCards& a, std::string_view name_a, const fits::HeaderCards& b,
                               std::string_view name_b, long pixels, long lines);

}  // namespace telk
