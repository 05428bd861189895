/*
 * Sets which order and which pixel range of a spectrum record are shown. The views other than the
 * cursor zoom clear the counters and the zoomed flag, set the range and reset the captions. DoZoom
 * is a toggle: it saves the range in ViewState on the way in and puts it back on the way out, so
 * jumps clear the flag before calling it. Stored wavelengths are in units of 0.0001 A, and pixels
 * and orders count from 1.
 */
#include "specbench/window/spectrum_navigation.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "specbench/backend/list_lookups.hpp"

namespace telk::specbench {

namespace {

void clear_counters(const ViewCounters& c) {
  if (c.click_count) *c.click_count = 0;
  if (c.range_key_count) *c.range_key_count = 0;
}

void show_whole(SpectrumRecord& r) {
  r.ViewFirstPixel = 1.0;
  r.ViewLastPixel = static_cast<double>(r.PixelCount);
}

// The first order (from 1) whose scale holds lambda (A) between its first and last pixel; 0 when none does.
int16_t order_holding(const SpectrumRecord& r, double lambda) {
  // Where orders overlap, the lowest-numbered one wins. The test needs wavelengths that rise with
  // the pixel: 5005 A fits an order stored as 50000000 to 50100000.
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    const double w1 = r.Wavelength(1, o) / 10000.0;
    const double wn = r.Wavelength(r.PixelCount, o) / 10000.0;
    if (w1 <= lambda && lambda <= wn) return o;
  }
  return 0;
}

}  // namespace

std::string OrderPanelText(const SpectrumRecord& r) {
  return "Order: " + std::to_string(r.CurrentOrder) + " (" + std::to_string(r.OrderCount) + ")";
}

bool OrderPagingMode(const std::string& mode) {
  static const char* const kModes[] = {"", "CUTBAD", "MAKEPOLARMASK", "MAKETAKEDAMASK", "MAKESIMPLEMASK",
                                       "MAKECCFMASK", "CLEAN", "CONTI"};
  return std::any_of(std::begin(kModes), std::end(kModes), [&](const char* m) { return mode == m; });
}

int16_t NeighbourOrder(int16_t current, int16_t count, int direction) {
  if (count < 1) return current;
  // Forward from 5 of 5 gives 6 and wraps to 1; backward from 1 gives 0 and wraps to 5. A single
  // order comes back to itself, which StepOrder takes as nothing to do.
  int next = current + (direction > 0 ? 1 : -1);
  if (next > count) next = 1;
  if (next < 1) next = count;
  return static_cast<int16_t>(next);
}

bool StepOrder(SpectrumRecord& r, ViewState& view, const ViewCounters& counters, int direction) {
  if (!OrderPagingMode(r.Mode)) return false;
  const int16_t next = NeighbourOrder(r.CurrentOrder, r.OrderCount, direction);
  if (next == r.CurrentOrder) return false;
  view.zoomed = false;
  clear_counters(counters);
  r.CurrentOrder = next;
  show_whole(r);
  r.ListSearchStart = -1;
  view.plain_captions();
  return true;
}

PixelRange ZoomItemRange(int k, int32_t n, Edition edition) {
  // For n = 2048 these are 512 and 409: item 1 is 1..513, item 2 is 410..922, item 5 is
  // 1536..2048. Item 3 starts at 819, in the Classic edition at 820.
  const int32_t quarter = n / 4, fifth = n / 5;
  if (k <= 1) return {1.0, static_cast<double>(quarter + 1)};
  if (k >= 5) return {static_cast<double>(n - quarter), static_cast<double>(n)};
  // telk20t divides the product for items 3 and 4, so their starts do not lose the remainder of n / 5 twice.
  const int64_t first = edition == Edition::Classic && k >= 3 ? (k - 1) * int64_t{n} / 5 + 1 : (k - 1) * int64_t{fifth} + 1;
  return {static_cast<double>(first), static_cast<double>(first + quarter)};
}

void ApplyZoomItem(SpectrumRecord& r, ViewState& view, const ViewCounters& counters, int k, Edition edition) {
  k = std::clamp(k, 1, 5);
  clear_counters(counters);
  // Ends the cursor zoom, so that a later Space zooms in afresh instead of restoring the older
  // saved range.
  view.zoomed = false;
  const PixelRange range = ZoomItemRange(k, r.PixelCount, edition);
  r.ViewFirstPixel = range.first;
  r.ViewLastPixel = range.last;
  view.plain_captions();
  view.zoom_captions[static_cast<size_t>(k - 1)] = "<" + std::to_string(k) + ">";
}

void ShowWholeOrder(SpectrumRecord& r, ViewState& view, const ViewCounters& counters) {
  clear_counters(counters);
  show_whole(r);
  view.zoomed = false;
  view.plain_captions();
}

bool DoZoom(SpectrumRecord& r, ViewState& view, double zoom_percent, double c) {
  const int32_t n = r.PixelCount;
  // Checked before the flag flips, so a refused call leaves both zoom state and range alone.
  if (c < 1.0 || c > static_cast<double>(n - 1)) return false;
  view.zoomed = !view.zoomed;
  if (!view.zoomed) {
    r.ViewFirstPixel = view.saved_first;
    r.ViewLastPixel = view.saved_last;
  } else {
    view.saved_first = r.ViewFirstPixel;
    view.saved_last = r.ViewLastPixel;
    // With n = 2000 and 10 percent, w is 200 and half is 100, so a cursor at 500 shows 400..600.
    const int64_t w = text::round_half_even(static_cast<double>(n) / 100.0 * std::fabs(zoom_percent));
    const double half = static_cast<double>(w / 2);
    r.ViewFirstPixel = c - half;
    r.ViewLastPixel = c + half;
  }
  // The ends are clipped, not shifted, so the view narrows near an edge: a cursor at 50 with half
  // 100 shows 1..150.
  if (r.ViewFirstPixel < 1.0) r.ViewFirstPixel = 1.0;
  if (r.ViewLastPixel > static_cast<double>(n)) r.ViewLastPixel = static_cast<double>(n);
  return true;
}

void ToggleZoom(SpectrumRecord& r, ViewState& view, double zoom_percent, double c) {
  // Going back skips DoZoom's check of c, so it works with the cursor outside the order too.
  if (view.zoomed) {
    view.zoomed = false;
    r.ViewFirstPixel = view.saved_first;
    r.ViewLastPixel = view.saved_last;
    return;
  }
  DoZoom(r, view, zoom_percent, c);
}

bool GoToWavelength(SpectrumRecord& r, ViewState& view, double zoom_percent, double& lambda, double& cursor_x) {
  lambda = std::fabs(lambda);
  if (const int16_t o = order_holding(r, lambda); o > 0) r.CurrentOrder = o;
  const int32_t p = FindPixelOfWavelength(
      r, r.CurrentOrder, static_cast<int32_t>(text::round_half_even(std::fabs(lambda * 10000.0))));
  if (p < 2) return false;
  cursor_x = p;
  // With the flag still set, DoZoom would restore the saved range instead of zooming in at the new
  // pixel.
  view.zoomed = false;
  DoZoom(r, view, zoom_percent, cursor_x);
  return true;
}

GoToResult GoToOrderOrWavelength(SpectrumRecord& r, ViewState& view, const ViewCounters& counters,
                                 double zoom_percent, double v, double& cursor_x) {
  if (v > 0.0) {
    // With 40 orders, 2.5 gives 2 (halves go to even), 0.3 gives 1 and 99 gives 40.
    const auto order = static_cast<int16_t>(std::clamp<int64_t>(text::round_half_even(v), 1, r.OrderCount));
    if (order == r.CurrentOrder) return GoToResult::Nothing;
    r.CurrentOrder = order;
  } else if (r.OrderCount == 1) {
    const int32_t p = FindPixelOfWavelength(r, 1, static_cast<int32_t>(text::round_half_even(std::fabs(v) * 10000.0)));
    if (p > 1) {
      cursor_x = p;
      view.zoomed = false;
      DoZoom(r, view, zoom_percent, cursor_x);
      return GoToResult::Zoomed;
    }
  } else if (const int16_t o = order_holding(r, std::fabs(v)); o > 0) {
    r.CurrentOrder = o;
  }
  // Also reached when no wavelength matched; the current order is then shown whole.
  view.zoomed = false;
  clear_counters(counters);
  r.ListSearchStart = -1;
  show_whole(r);
  view.plain_captions();
  return GoToResult::OrderShown;
}

}  // namespace telk::specbench
