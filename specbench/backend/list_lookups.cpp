#include "specbench/backend/list_lookups.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"

namespace telk::specbench {
namespace {

double wavelength_a(const SpectrumRecord& r, int32_t pixel, int16_t order) {
  return r.Wavelength(static_cast<std::size_t>(pixel), static_cast<std::size_t>(order)) / 10000.0;
}

bool order_ok(const SpectrumRecord& r, int16_t order) {
  return order >= 1 && static_cast<std::size_t>(order) <= r.Wavelength.size2() && r.PixelCount >= 1 &&
         static_cast<std::size_t>(r.PixelCount) <= r.Wavelength.size1();
}

std::string field(double value, const char* pattern, std::size_t width,
                  text::FloatWidth float_width = text::FloatWidth::Double) {
  return text::right_align(text::format_pattern(value, pattern, float_width), width);
}

}  // namespace

int32_t FindNearestIndex(const std::function<double(int32_t)>& at, int32_t first, int32_t last, double value) {
  if (last < first) return 1;
  const bool ascending = at(last) >= at(first);
  auto before = [&](double a, double b) { return ascending ? a < b : a > b; };  // a comes before b in the scale
  int32_t lo = first, hi = last;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const double here = at(mid);
    if (here == value) return mid;
    if (mid < last) {
      const double next = at(mid + 1);
      if (before(here, value) && before(value, next))
        return std::fabs(value - here) < std::fabs(next - value) ? mid : mid + 1;
    }
    if (hi == mid) return mid < 1 ? 1 : mid;
    if (before(value, here))
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 1;
}

int32_t FindPixelOfWavelength(const SpectrumRecord& r, int16_t order, int32_t w) {
  if (!order_ok(r, order)) return 1;
  return FindNearestIndex(
      [&](int32_t p) { return static_cast<double>(r.Wavelength(static_cast<std::size_t>(p), order)); }, 1,
      r.PixelCount, static_cast<double>(w));
}

void WavelengthToPixel(const SpectrumRecord& r, int16_t order, double lambda, double& pixel) {
  if (!order_ok(r, order) || !(pixel >= 1.0) || pixel > r.PixelCount) return;
  const int32_t n_pixels = r.PixelCount;
  const int32_t k = static_cast<int32_t>(std::floor(pixel));
  const double wk = wavelength_a(r, k, order);
  int32_t n = k;
  if (lambda > wk) {
    int32_t p = k + 1;
    while (p <= n_pixels && wavelength_a(r, p, order) <= lambda) ++p;
    if (p > n_pixels) {
      pixel = n_pixels;
      return;
    }
    n = p - 1;
  } else if (lambda < wk) {
    int32_t p = k - 1;
    while (p >= 1 && wavelength_a(r, p, order) >= lambda) --p;
    if (p < 1) {
      pixel = 1;
      return;
    }
    n = p;
  } else {
    pixel = k;
    return;
  }
  const double wn = wavelength_a(r, n, order);
  pixel = n + (lambda - wn) / (wavelength_a(r, n + 1, order) - wn);
}

int32_t FindNearestListIndex(const SpectrumRecord& r, double wavelength) {
  const auto& w = r.ListWavelengths;
  if (w.empty()) return 0;
  return FindNearestIndex([&](int32_t i) { return w[static_cast<std::size_t>(i - 1)]; }, 1,
                          static_cast<int32_t>(w.size()), wavelength);
}

std::optional<PickRangePending> BeginPickListLinesInRange(const SpectrumRecord& r, platform::Canvas* canvas,
                                                          double& x1, double& x2) {
  if (canvas) {
    const platform::Rgb green = *platform::standard_colour(10);
    canvas->line(x1, r.PlotYMin, x1, r.PlotYMax, green);
    canvas->line(x2, r.PlotYMin, x2, r.PlotYMax, green);
  }
  x1 = static_cast<double>(text::round_half_even(x1));
  x2 = static_cast<double>(text::round_half_even(x2));
  if (x1 == x2) return std::nullopt;
  const int16_t order = r.CurrentOrder;
  if (!order_ok(r, order) || x1 < 1 || x2 < 1 || x1 > r.PixelCount || x2 > r.PixelCount) return std::nullopt;
  PickRangePending p;
  p.order = order;
  p.x1 = x1;
  p.x2 = x2;
  p.lambda1 = wavelength_a(r, static_cast<int32_t>(x1), order);
  p.lambda2 = wavelength_a(r, static_cast<int32_t>(x2), order);
  const auto& w = r.ListWavelengths;
  const std::size_t n = w.size();
  std::size_t i = 0;
  while (i < n && !(w[i] > p.lambda1)) ++i;
  if (i == n || w[i] > p.lambda2) return std::nullopt;
  std::size_t j = i;
  while (j + 1 < n && w[j + 1] <= p.lambda2) ++j;
  p.first_line = static_cast<int32_t>(i + 1);
  p.last_line = static_cast<int32_t>(j + 1);
  return p;
}

std::string FinishPickListLinesInRange(SpectrumRecord& r, const PickRangePending& p, const std::string& answer) {
  if (answer != "YES" || r.LineListType != "VALD") return {};
  if (p.first_line < 1 || p.last_line < p.first_line ||
      static_cast<std::size_t>(p.last_line) > r.ListWavelengths.size())
    return {};
  std::string out = field(p.last_line - p.first_line + 1, "##0", 3) + " " + field(p.order, "##0", 3) + " " +
                    field(p.lambda1, "#0000.000", 9) + " " + field(p.lambda2, "#0000.000", 9) + " " +
                    field(p.x1, "########0", 9) + " " + field(p.x2, "########0", 9) + "\r\n";
  for (int32_t k = p.first_line; k <= p.last_line; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    const double b = i < r.ListColumnB.size() ? r.ListColumnB[i] : 0.0;
    const double a = i < r.ListColumnA.size() ? r.ListColumnA[i] : 0.0;
    out += field(r.ListWavelengths[i], "#0000.000", 9) + " " + field(b, "#0.000", 6, text::FloatWidth::Single) + " " +
           field(a, "#0.000", 6, text::FloatWidth::Single) +
           " " + text::right_align(text::trim_blanks(r.ListNames[i]), 4) + "\r\n";
    if (i < r.ListLabels.size()) r.ListLabels[i] = "@";
  }
  return out;
}

}  // namespace telk::specbench
