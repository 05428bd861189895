/*
 * Changes which pixels of a spectrum are shown and draws extra curves over them. Panning and range
 * matching write ViewFirstPixel and ViewLastPixel of a SpectrumRecord, and the in-view curve
 * functions read these two back to clip what they draw. Curve arrays and wavelength scales are
 * indexed from 1, with element 0 as padding, whereas a band read from file starts at 0 and is
 * shifted before drawing. Wavelengths in the scale matrices are integers in units of 0.0001 A.
 */
#include "specbench/backend/view_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/number_text.hpp"
#include "numlib/include/fits_io.h"
#include "platform/gui/canvas.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"

namespace telk::specbench {

void PanSpectrumView(SpectrumRecord& r, int direction, int shift_state, double* zoom_percent) {
  if (zoom_percent) *zoom_percent = std::fabs(*zoom_percent);
  const double s = r.ViewLastPixel - r.ViewFirstPixel;
  // For a view of 100..200 the step is 20: state 4 with direction -1 gives 80..200, state 2 with
  // -1 gives 100..180, and the plain pan, a quarter of the span, gives 75..175.
  const double e = s / 5.0;
  if (shift_state == 4) {
    if (direction < 0)
      r.ViewFirstPixel = std::max(1.0, r.ViewFirstPixel - e);
    else
      r.ViewLastPixel = std::min(static_cast<double>(r.PixelCount), r.ViewLastPixel + e);
  } else if (shift_state == 2) {
    if (direction < 0)
      r.ViewLastPixel = std::max(r.ViewFirstPixel + 5.0, r.ViewLastPixel - e);
    else
      r.ViewFirstPixel = std::min(r.ViewLastPixel - 5.0, r.ViewFirstPixel + e);
  } else {
    double first = std::max(1.0, r.ViewFirstPixel + direction * s / 4.0);
    double last = first + s;
    // Moving both edges keeps the span at the right end: with 1000 pixels, 880..980 would go to
    // 905..1005 and becomes 900..1000.
    if (last > r.PixelCount) {
      last = r.PixelCount;
      first = last - s;
    }
    r.ViewFirstPixel = first;
    r.ViewLastPixel = last;
  }
}

namespace {

// values[p] belongs to pixel p, so the last drawable pixel is size - 1: 1001 elements with a view
// of 900..1200 stop at pixel 1000. Fewer than two pixels left, or an empty vector (last is then
// -1), draws nothing.
template <class T>
void curve_in_view(const SpectrumRecord& r, platform::Canvas& canvas, const std::vector<T>& values, platform::Rgb colour) {
  const int32_t first = std::max(1, rounded_even(r.ViewFirstPixel));
  const int32_t last = std::min(rounded_even(r.ViewLastPixel), static_cast<int32_t>(values.size()) - 1);
  if (last <= first) return;
  canvas.move_to(first, values[as_index(first)]);
  for (int32_t p = first + 1; p <= last; ++p) canvas.line_to(p, values[as_index(p)], colour);
}

}  // namespace

void PlotDoubleCurveInView(const SpectrumRecord& record, platform::Canvas& canvas, const std::vector<double>& values) {
  curve_in_view(record, canvas, values, *platform::standard_colour(14));
}

void PlotSingleCurveInView(const SpectrumRecord& record, platform::Canvas& canvas, const std::vector<float>& values,
                           platform::Rgb colour) {
  if (values.size() < 2) return;
  curve_in_view(record, canvas, values, colour);
}

void PlotXYCurve(platform::Canvas& canvas, const std::vector<double>& x, const std::vector<double>& y, int32_t count,
                 bool highlighted) {
  // Element 0 is unused, so the shorter array's size less 1 is the highest index both arrays have;
  // empty arrays give -1 and return below.
  count = std::min<int32_t>(count, static_cast<int32_t>(std::min(x.size(), y.size())) - 1);
  if (count < 1) return;
  const auto colour = *platform::standard_colour(highlighted ? 14 : 15);
  canvas.move_to(x[1], y[1]);
  for (int32_t i = 2; i <= count; ++i) canvas.line_to(x[as_index(i)], y[as_index(i)], colour);
}

Result PlotBandFromFile(SpectrumRecord& r, platform::Canvas* canvas, int band, std::vector<float>& values) {
  if (r.Bitpix != -32)
    return Result::failure(r.FilePath + ": Cannot read Bitpix=" + std::to_string(r.Bitpix) +
                           " data (bands are read from 32-bit float spectra, BITPIX -32)");
  // NAXIS3 of 0 means there is no third axis, which still counts as one plane, so band 1 is
  // accepted.
  const int planes = r.Naxis3 == 0 ? 1 : r.Naxis3;
  if (band < 1 || band > planes || r.CurrentOrder < 1 || r.CurrentOrder > r.OrderCount || r.PixelCount < 1)
    return Result::failure("No band " + std::to_string(band) + " in " + r.FilePath);
  // Filled apart from values and moved there after success, so a failed read leaves the caller's
  // data and the plot limits as they were.
  std::vector<float> read(as_index(r.PixelCount));
  // Rows of 4-byte floats follow order by order, then band by band. With 1000 pixels, 50 orders,
  // order 3 and band 2 the row index is 3 + 50 - 1 = 52, which is 208000 bytes past the header.
  // The 64-bit factors keep large files from overflowing the product.
  const int64_t offset =
      r.HeaderBytes + int64_t{4} * r.PixelCount * (r.CurrentOrder + int64_t{r.OrderCount} * (band - 1) - 1);
  const auto io = telk95::fits_body_io(r.FilePath, offset, read, r.Bscale == 0.0 ? 1.0 : r.Bscale, r.Bzero,
                                       telk95::DataMode::ReadScaled);
  if (!io) return Result::failure(io.message);
  values = std::move(read);
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  r.PlotYMin = std::min(r.PlotYMin, static_cast<double>(*lo));
  r.PlotYMax = std::max(r.PlotYMax, static_cast<double>(*hi));
  if (canvas) {
    // curve_in_view looks up pixel p at index p, so the 0-based band moves up by one.
    std::vector<float> by_pixel(values.size() + 1, 0.0f);
    std::copy(values.begin(), values.end(), by_pixel.begin() + 1);
    curve_in_view(r, *canvas, by_pixel, *platform::standard_colour(12));
  }
  return Result::success();
}

std::vector<int16_t> SetTheSameRange(SpectrumSlots& records, int16_t slot) {
  std::vector<int16_t> changed;
  if (records.open_count() < 2 || !records.in_use(slot)) return changed;
  const SpectrumRecord& me = records.record(slot);
  const auto order = static_cast<std::size_t>(me.CurrentOrder);
  const int32_t p1 = rounded_even(me.ViewFirstPixel), p2 = rounded_even(me.ViewLastPixel);
  // The scale is read at both rounded view edges, as (pixel, order) from 1, so these must lie
  // inside the matrix first.
  if (order < 1 || order > me.Wavelength.size2() || p1 < 1 || p2 > static_cast<int32_t>(me.Wavelength.size1()))
    return changed;
  const int32_t a = me.Wavelength(as_index(p1), order), b = me.Wavelength(as_index(p2), order);
  // A scale that is the pixel numbering holds 10000 * p at pixel p, for example 2500000 at pixel
  // 250.
  const bool pixel_mode = a == 10000 * p1 && b == 10000 * p2;
  for (int16_t s = 1; s <= records.slot_count(); ++s) {
    if (s == slot || !records.in_use(s)) continue;
    SpectrumRecord& other = records.record(s);
    if (pixel_mode) {
      if (other.OrderCount < me.CurrentOrder) continue;
      other.CurrentOrder = me.CurrentOrder;
      // A shorter window takes over the order but keeps its own pixel range, and is still reported
      // as changed.
      if (other.PixelCount >= me.PixelCount) {
        other.ViewFirstPixel = me.ViewFirstPixel;
        other.ViewLastPixel = me.ViewLastPixel;
      }
      changed.push_back(s);
      continue;
    }
    const int32_t n = other.PixelCount;
    if (n < 1 || other.Wavelength.size1() < as_index(n)) continue;
    // The scale may rise or fall with the pixel, so the two ends are sorted before they are
    // compared.
    auto ends = [&](int16_t o) {
      const int32_t u = other.Wavelength(1, as_index(o)), v = other.Wavelength(as_index(n), as_index(o));
      return std::pair<int32_t, int32_t>{std::min(u, v), std::max(u, v)};
    };
    std::vector<int16_t> tried;
    const bool inner = other.CurrentOrder > 1 && other.CurrentOrder < other.OrderCount;
    if (inner) tried.push_back(other.CurrentOrder);
    for (int16_t o = 1; o <= other.OrderCount && as_index(o) <= other.Wavelength.size2(); ++o)
      if (!inner || o != other.CurrentOrder) tried.push_back(o);
    int16_t chosen = 0;
    for (int16_t o : tried) {
      const auto [lo, hi] = ends(o);
      if (lo <= std::min(a, b) && hi >= std::max(a, b)) {
        chosen = o;
        break;
      }
    }
    // No order holds the whole range, so the one whose central pixel lies nearest the range's
    // middle is taken among those covering that middle. For 50000000..50500000 the middle is
    // 50250000. The strict comparison leaves a tie with the lower order.
    if (chosen == 0) {
      const double middle = (static_cast<double>(a) + b) / 2.0;
      double best = 0.0;
      for (int16_t o = 1; o <= other.OrderCount && as_index(o) <= other.Wavelength.size2(); ++o) {
        const auto [lo, hi] = ends(o);
        if (middle < lo || middle > hi) continue;
        const double d = std::abs(middle - other.Wavelength(as_index((n + 1) / 2), as_index(o)));
        if (chosen == 0 || d < best) {
          chosen = o;
          best = d;
        }
      }
    }
    if (chosen == 0) continue;
    other.CurrentOrder = chosen;
    other.ViewFirstPixel = FindPixelOfWavelength(other, chosen, a);
    other.ViewLastPixel = FindPixelOfWavelength(other, chosen, b);
    changed.push_back(s);
  }
  return changed;
}

int32_t FindPixelOfWavelengthInArray(int32_t n, const Matrix<int32_t>& scale, int32_t row, int32_t w) {
  if (row < 1 || as_index(row) > scale.size2()) return 1;
  // n may exceed the scale's columns, so it is cut to what the matrix holds before the search.
  n = std::min<int32_t>(n, static_cast<int32_t>(scale.size1()));
  return FindNearestIndex([&](int32_t c) { return static_cast<double>(scale(as_index(c), as_index(row))); }, 1, n, w);
}

int32_t FindIndexOfWavelength(int32_t w, const std::vector<double>& scale) {
  // Size 3 is the least that holds two usable elements beside the padding. The scale is in A, so
  // 5000.25 is compared as 50002500.
  if (scale.size() < 3) return 0;
  return FindNearestIndex([&](int32_t i) { return scale[as_index(i)] * 10000.0; }, 1,
                          static_cast<int32_t>(scale.size()) - 1, w);
}

}  // namespace telk::specbench
