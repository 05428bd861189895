/*
 * Turns the current order of a spectrum into clipboard text, or into a pair of wavelength and flux
 * arrays that can be pasted into an order again. The text builders and CopyOrderArray() only read
 * the record; PasteOrderArray() overwrites pixels in it. Pixels and orders count from 1, while the
 * arrays count from 0. Wavelengths are stored as whole ten-thousandths of the unit printed in the
 * text.
 */
#include "specbench/shell/order_clipboard.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "common/number_text.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {
namespace {

using text::FloatWidth;
using text::format_pattern;
using text::general_text;

// The default is an empty range: a loop from 0 to -1 never runs, so callers need no test for a
// missing order.
struct ShownRange {
  int32_t first = 0, last = -1;
};

// The shown pixels, kept inside the order (the view commands never leave it, a stale record might).
ShownRange shown_range(const SpectrumRecord& r) {
  ShownRange s;
  if (!current_order_present(r)) return s;
  // Halves round to the even pixel, so a view from 2.5 to 7.5 gives pixels 2 to 8, before the
  // limits 1 and PixelCount apply.
  s.first = static_cast<int32_t>(std::max<int64_t>(1, text::round_half_even(r.ViewFirstPixel)));
  s.last = static_cast<int32_t>(std::min<int64_t>(r.PixelCount, text::round_half_even(r.ViewLastPixel)));
  return s;
}

int32_t stored_wavelength(const SpectrumRecord& r, int32_t p) {
  return r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder));
}
std::string lambda_text(const SpectrumRecord& r, int32_t p) {
  // A stored 65628000 is printed as 6562.80000.
  return format_pattern(stored_wavelength(r, p) / 10000.0, "#0.00000");
}

void progress_begin(platform::Progress* progress) {
  if (progress) progress->begin("");
}
void progress_step(platform::Progress* progress, int32_t done, int32_t total) {
  // The long long factor keeps the product from overflowing int32_t, and the test on total
  // prevents a division by zero.
  if (progress && total > 0) progress->report(static_cast<int>(100LL * done / total));
}
void progress_end(platform::Progress* progress) {
  if (progress) progress->end();
}

}  // namespace

// Builds three lines; for order 5 with limits "100" and "200" the last one is "wave", a blank, a
// tab and "o5x100x200".
std::string ClipboardHeaderText(const SpectrumRecord& r, const std::string& file_name, const std::string& first,
                                const std::string& last) {
  return file_name + "\t" + r.ObjectName + "\r\n" + "A \t y \r\n" + "wave \to" + std::to_string(r.CurrentOrder) +
         "x" + first + "x" + last + "\r\n";
}

std::string SeenPartText(const SpectrumRecord& r, const std::string& file_name, bool extended,
                         platform::Progress* progress) {
  std::string out;
  // The header gives the view limits as stored, with their fractions, while the rows below use the
  // rounded and limited pixels.
  if (extended)
    out = ClipboardHeaderText(r, file_name, general_text(r.ViewFirstPixel, FloatWidth::Double),
                              general_text(r.ViewLastPixel, FloatWidth::Double));
  const ShownRange s = shown_range(r);
  progress_begin(progress);
  for (int32_t p = s.first; p <= s.last; ++p) {
    out += lambda_text(r, p) + "\t" +
           text::right_align(format_pattern(current_order_flux(r, p), "0.0000000E+00", FloatWidth::Single), 15) +
           "\r\n";
    progress_step(progress, p - s.first + 1, s.last - s.first + 1);
  }
  progress_end(progress);
  return out;
}

std::string WholeOrderText(const SpectrumRecord& r, const std::string& file_name, bool extended,
                           platform::Progress* progress) {
  if (!current_order_present(r)) return extended ? ClipboardHeaderText(r, file_name, "0", "0") : std::string();
  const std::span<const float> row(r.Flux.line(static_cast<std::size_t>(r.CurrentOrder)),
                                   static_cast<std::size_t>(r.PixelCount));
  // Both results are used directly as pixel numbers from 1, which leaves 0 free to mean that no
  // edge was found.
  int32_t first = FindLeadingFlatEdge(row), last = FindTrailingFlatEdge(row);
  // A constant order has no edges: it is copied whole.
  if (first == 0 || last == 0) {
    first = 1;
    last = r.PixelCount;
  }
  std::string out;
  if (extended) out = ClipboardHeaderText(r, file_name, std::to_string(first), std::to_string(last));
  progress_begin(progress);
  for (int32_t p = first; p <= last; ++p) {
    out += lambda_text(r, p) + "\t" + general_text(current_order_flux(r, p), FloatWidth::Single) + "\r\n";
    progress_step(progress, p - first + 1, last - first + 1);
  }
  progress_end(progress);
  return out;
}

std::string SeenPartPixelsText(const SpectrumRecord& r, const std::string& file_name, bool extended) {
  std::string out;
  if (extended)
    out = ClipboardHeaderText(r, file_name, general_text(r.ViewFirstPixel, FloatWidth::Double),
                              general_text(r.ViewLastPixel, FloatWidth::Double));
  const ShownRange s = shown_range(r);
  for (int32_t p = s.first; p <= s.last; ++p)
    out += std::to_string(p) + "\t" + general_text(current_order_flux(r, p), FloatWidth::Single) + "\r\n";
  return out;
}

void CopyOrderToClipboard(OrderCopy what, const SpectrumRecord& r, const std::string& file_name, bool extended,
                          platform::Clipboard& clipboard, platform::Progress* progress) {
  switch (what) {
    case OrderCopy::SeenPart: clipboard.set_text(SeenPartText(r, file_name, extended, progress)); break;
    case OrderCopy::WholeOrder: clipboard.set_text(WholeOrderText(r, file_name, extended, progress)); break;
    case OrderCopy::SeenPartPixels: clipboard.set_text(SeenPartPixelsText(r, file_name, extended)); break;
  }
}

// The old contents go first, so copying a missing order leaves both arrays empty.
void CopyOrderArray(const SpectrumRecord& r, OrderArrayClipboard& array) {
  array.wavelength.clear();
  array.flux.clear();
  const ShownRange s = shown_range(r);
  for (int32_t p = s.first; p <= s.last; ++p) {
    array.wavelength.push_back(static_cast<float>(stored_wavelength(r, p)));
    array.flux.push_back(current_order_flux(r, p));
  }
}

// Writes rows to consecutive pixels without interpolating, replacing wavelength and flux. With
// stored wavelengths 100, 110, 120, 130 and rows at 110 and 120, p1 is 2 (the pixel before the
// first one above 110) and p2 is 3 (the pixel before the first one above 120), so the rows return
// to pixels 2 and 3.
PasteOutcome PasteOrderArray(SpectrumRecord& r, const OrderArrayClipboard& array) {
  const auto n = static_cast<int64_t>(array.rows());
  if (n == 0 || !current_order_present(r)) return PasteOutcome::NothingPasted;
  const int32_t P = r.PixelCount;
  auto w = [&](int64_t k) { return static_cast<double>(array.wavelength[static_cast<std::size_t>(k - 1)]); };
  auto lam = [&](int32_t p) { return static_cast<double>(stored_wavelength(r, p)); };
  if (lam(P) < w(1) || w(n) < lam(1)) return PasteOutcome::OutOfRange;
  int64_t i = 1;
  // Rows that lie before the order are skipped: i moves to the first row strictly above the first
  // pixel's wavelength.
  if (w(1) < lam(1)) {
    for (int64_t k = 1; k <= n; ++k)
      if (w(k) > lam(1)) {
        i = k;
        break;
      }
  }
  const double a = static_cast<double>(text::round_half_even(w(i)));
  double b = w(n);
  // Likewise, when the rows run past the order's end, b becomes the last row strictly below the
  // last pixel's wavelength.
  if (lam(P) < w(n)) {
    for (int64_t k = n; k >= i; --k)
      if (w(k) < lam(P)) {
        b = w(k);
        break;
      }
  }
  int32_t p1 = 1;
  if (lam(1) <= a) {
    for (int32_t p = 1; p <= P; ++p)
      if (lam(p) > a) {
        p1 = p > 1 ? p - 1 : 1;
        break;
      }
  }
  int32_t p2 = 0;
  for (int32_t p = p1; p <= P; ++p)
    if (lam(p) > b) {
      p2 = p - 1;
      break;
    }
  if (p2 == 0) return PasteOutcome::NothingPasted;
  bool changed = false;
  const auto o = static_cast<std::size_t>(r.CurrentOrder);
  // Stops at whichever runs out first, the pixels up to p2 or the rows, so surplus rows are
  // dropped and surplus pixels keep their values.
  for (int32_t p = p1; p <= p2 && i <= n; ++p, ++i) {
    const auto wl = static_cast<int32_t>(text::round_half_even(w(i)));
    const float f = array.flux[static_cast<std::size_t>(i - 1)];
    auto& wref = r.Wavelength(static_cast<std::size_t>(p), o);
    auto& fref = r.Flux(static_cast<std::size_t>(p), o);
    // Flux is compared by its bytes, because a NaN never equals itself and would count as a change
    // even when the same NaN is pasted.
    if (wref != wl || std::memcmp(&fref, &f, sizeof f) != 0) changed = true;
    wref = wl;
    fref = f;
  }
  // Pasting identical data leaves the order's flag as it was; the size test guards a flag list
  // shorter than the order number.
  if (changed && o < r.SavedFlags.size()) r.SavedFlags[o] = 0;
  return PasteOutcome::Pasted;
}

}  // namespace telk::specbench
