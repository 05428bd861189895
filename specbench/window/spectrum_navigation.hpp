// Moving through a spectrum window: the next and previous order, the five quarter views "1" to "5", the whole
// order, the zoom at the cursor and back, the jump to a wavelength and "Go To" an order or a wavelength.
//
// The shown range is the record's ViewFirstPixel .. ViewLastPixel. The zoom width is the ZoomPercent setting (its
// absolute value, percent of the order); whether a window is zoomed in, and the range to go back to, belong to the
// window (`ViewState`), so that a zoom in one window never makes Space in another restore a range it never had.
// The functions change the record and the view state only; the caller redraws and writes the status bar.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "specbench/files/edition.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// The navigation state of one window.
struct ViewState {
  bool zoomed = false;                    // zoomed in at the cursor; the saved range can be restored
  double saved_first = 0.0, saved_last = 0.0;
  std::array<std::string, 5> zoom_captions = {"1", "2", "3", "4", "5"};
  void plain_captions() { zoom_captions = {"1", "2", "3", "4", "5"}; }
};

// Counters a view command clears (the two-click gesture and the range key); the hand profile it drops.
struct ViewCounters {
  int16_t* click_count = nullptr;
  int16_t* range_key_count = nullptr;
};

// "Order: <n> (<count>)" of status-bar panel 3.
std::string OrderPanelText(const SpectrumRecord& record);

// Whether "<" and ">" (and the paging keys) act in a mode.
bool OrderPagingMode(const std::string& mode);

// The order after (`direction` +1) or before (-1) the current one, wrapping round.
int16_t NeighbourOrder(int16_t current, int16_t count, int direction);

// menuNext_Click / menuPrev_Click: false (nothing changed) in other modes and on a spectrum of one order;
// otherwise the new order shown whole, zoom state and counters cleared, the list search start reset.
bool StepOrder(SpectrumRecord& record, ViewState& view, const ViewCounters& counters, int direction);

// The range of zoom item k (1..5) of an order of n pixels.
struct PixelRange {
  double first = 0.0, last = 0.0;
};
// telk20t starts items 3 and 4 at (k - 1) x n / 5 + 1 (the product divided) instead of (k - 1) x (n / 5) + 1.
PixelRange ZoomItemRange(int k, int32_t n, Edition edition = Edition::Telk30);
// menuN_Click: the range of item k; the item's caption becomes "<k>", the others plain.
void ApplyZoomItem(SpectrumRecord& record, ViewState& view, const ViewCounters& counters, int k,
                   Edition edition = Edition::Telk30);
// menuFull_Click: the whole order, zoom state cleared, captions plain (the caller clears the fixed y range).
void ShowWholeOrder(SpectrumRecord& record, ViewState& view, const ViewCounters& counters);

// DoZoom: at cursor pixel `c`, |zoom_percent| of the order wide, or back to the range before the last zoom.
// False when c lies outside 1 .. n - 1 (nothing changes).
bool DoZoom(SpectrumRecord& record, ViewState& view, double zoom_percent, double c);
// Space: back to the saved range when zoomed in, else DoZoom at c.
void ToggleZoom(SpectrumRecord& record, ViewState& view, double zoom_percent, double c);

// gotoLINEMARK: the first order whose scale holds |lambda| (A) becomes current (the current one stays when none
// does), and the view zooms in at its pixel. `lambda` becomes |lambda|; the cursor pixel becomes that pixel.
// Returns true when the view changed and wants a redraw (false when the pixel is below 2).
bool GoToWavelength(SpectrumRecord& record, ViewState& view, double zoom_percent, double& lambda, double& cursor_x);

// "Go To" with the answer v: an order (v > 0) or a wavelength -v (v <= 0; Cancel and an empty answer read as 0).
enum class GoToResult { Nothing, Zoomed, OrderShown };
GoToResult GoToOrderOrWavelength(SpectrumRecord& record, ViewState& view, const ViewCounters& counters,
                                 double zoom_percent, double v, double& cursor_x);

}  // namespace telk::specbench
