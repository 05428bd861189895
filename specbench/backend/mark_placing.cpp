/*
 * Adds a mark to a 1-based list, obtains its Y value and draws it, in one call or in two.
 * PlaceMarkAtCursor takes the slot first and lowers count again when the mark is refused or
 * cancelled. In mode MAKEDISHAND with a usable line list it returns a MarkPending before any
 * sorting or drawing, and FinishPlaceMarkAtCursor must later supply the Y. Both ways end in
 * complete. CrossState has to persist between calls, because the old cross is erased from its
 * stored position.
 */
#include "specbench/backend/mark_placing.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rotated_text.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {
namespace {

// The order's bounds are tested before pixel 1 is read, since that read uses the order as its
// column.
bool list_usable(const SpectrumRecord& r) {
  static const char* kTypes[] = {"RV", "MAGNIT", "DISPERS!", "WIDTHNEW", "WIDTH", "SIMPLE"};
  if (r.LineListFile.empty() || r.Wavelength.size1() < 1 || r.CurrentOrder < 1 ||
      static_cast<std::size_t>(r.CurrentOrder) > r.Wavelength.size2())
    return false;
  if (r.Wavelength(1, static_cast<std::size_t>(r.CurrentOrder)) == 10000) return false;  // no wavelength scale
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return r.LineListType == t; });
}

// Invert mode lets a second call with the same coordinates remove the lines. The canvas stays in
// that mode, so the caller sets CopyPen before other drawing.
void cross_lines(const SpectrumRecord& r, platform::Canvas& canvas, float x, float y) {
  canvas.set_draw_mode(platform::DrawMode::Invert);
  canvas.line(r.ViewFirstPixel, y, r.ViewLastPixel, y);
  canvas.line(x, r.PlotYMax, x, r.PlotYMin);
}

// Sorting, the check of the last two marks and the drawing: the end of every placing.
void complete(SpectrumRecord& r, platform::Canvas* canvas, const MarkPlacing& placing, CrossState& cross,
              int16_t index, MarksList& marks, bool sort) {
  // The values are copied out first, because the sort can move the mark to another element while
  // index still names the old one.
  const float x = marks.x[static_cast<std::size_t>(index)], y = marks.y[static_cast<std::size_t>(index)];
  if (sort) {
    QuickSortPairsSingle(marks.count, marks.x, marks.y);
    if (marks.count > 1 && marks.x[static_cast<std::size_t>(marks.count)] == marks.x[static_cast<std::size_t>(marks.count - 1)]) {
      --marks.count;
      return;
    }
  }
  if (!canvas) return;
  if (placing.mode == "MAKECONTINUUM" || placing.mode == "CALCEWHAND") {
    // Four units of canvas width in the user scale: scale_width 2000 on a width of 800 gives 10. A
    // zero width must not reach the division.
    const double radius = canvas->width() > 0 ? 4.0 * canvas->scale_width() / canvas->width() : 0.0;
    if (placing.large_cross && cross.drawn) cross_lines(r, *canvas, cross.x, cross.y);
    canvas->set_draw_mode(platform::DrawMode::CopyPen);
    canvas->circle(x, y, radius, standard_rgb(14));
    if (placing.large_cross) {
      cross_lines(r, *canvas, x, y);
      cross.drawn = true;
      cross.x = x;
      cross.y = y;
    }
    canvas->set_draw_mode(platform::DrawMode::CopyPen);
  } else if (placing.mode == "MAKEDISHAND") {
    canvas->line(x, r.PlotYMax, x, r.PlotYMin, standard_rgb(10));
    canvas->set_fore_colour(standard_rgb(14));
    canvas->move_to(x, r.PlotYMax);
    PrintRotatedText(90, *canvas, "Arial", 9, text::integer_text(index));
    canvas->move_to(x, r.PlotYMin);
    PrintRotatedText(90, *canvas, "Arial", 9, text::general_text(y));
    canvas->set_fore_colour(standard_rgb(15));
  }
}

}  // namespace

std::optional<MarkPending> PlaceMarkAtCursor(SpectrumRecord& r, platform::Canvas* canvas, platform::Dialogs& dialogs,
                                             const MarkPlacing& placing, CrossState& cross, float& x, float& y,
                                             MarksList& marks, bool sort) {
  if (placing.alien_tuning_visible || r.PixelCount < 1) return std::nullopt;
  x = std::clamp(x, 1.0f, static_cast<float>(r.PixelCount));
  ++marks.count;
  // Element 0 is unused, so the arrays need count + 1 elements: the first mark takes them from 1
  // to 31, the 31st to 61.
  while (marks.x.size() < static_cast<std::size_t>(marks.count) + 1 || marks.y.size() < marks.x.size()) {
    marks.x.resize(marks.x.size() + 30, 0.0f);
    marks.y.resize(marks.x.size(), 0.0f);
  }
  // The comparison is exact and uses the clamped x, so two positions beyond the same end of the
  // order collide here.
  for (int16_t i = 1; i < marks.count; ++i) {
    if (marks.x[static_cast<std::size_t>(i)] == x) {
      --marks.count;
      dialogs.message("Do not place two marks on the same position!");
      return std::nullopt;
    }
  }
  const int16_t index = marks.count;
  marks.x[static_cast<std::size_t>(index)] = x;
  marks.y[static_cast<std::size_t>(index)] = y;
  if (placing.mode == "MAKEDISHAND") {
    const auto pixel = std::clamp<int32_t>(static_cast<int32_t>(text::round_half_even(x)), 1, r.PixelCount);
    double wavelength = r.Wavelength(static_cast<std::size_t>(pixel), static_cast<std::size_t>(r.CurrentOrder)) / 10000.0;
    if (list_usable(r)) {
      MarkPending pending;
      pending.index = index;
      pending.frame_label = placing.last_rv_wavelength_text.empty() ? "" : "ImportLambda";
      pending.sort = sort;
      // The choice lives on in the record's current list line and in the texts of pending. Until
      // the answer comes, the mark keeps the cursor's y.
      const ListLineShown shown = SelectListLineNearWavelength(r, wavelength);
      pending.label2 = shown.label;
      pending.text1 = shown.wavelength_box.value_or(std::string());
      r.WriteEwAnswer.clear();
      r.SubState = "WAITING";
      return pending;
    }
    for (;;) {
      const auto answer = dialogs.input("Enter mark's Wavelength in range of 0.001-1000000.000", "Creating DIS by hand",
                                        placing.last_rv_wavelength_text);
      if (answer.cancelled) {
        --marks.count;  // no wavelength, no mark
        return std::nullopt;
      }
      const double v = text::leading_number(answer.text);
      // Both bounds are exclusive, and a value that fails brings the box up again. The accepted
      // one also returns to the caller through y.
      if (v > 0.001 && v < 1000000.0) {
        y = static_cast<float>(v);
        marks.y[static_cast<std::size_t>(index)] = y;
        break;
      }
    }
  }
  complete(r, canvas, placing, cross, index, marks, sort);
  return std::nullopt;
}

void FinishPlaceMarkAtCursor(SpectrumRecord& r, platform::Canvas* canvas, const MarkPlacing& placing,
                             CrossState& cross, const MarkPending& pending, const std::string& text_box,
                             MarksList& marks) {
  r.SubState.clear();
  // The list may have become shorter during the wait, so the stored index is checked before use.
  if (pending.index < 1 || pending.index > marks.count) return;
  marks.y[static_cast<std::size_t>(pending.index)] = static_cast<float>(text::leading_number(text_box));
  complete(r, canvas, placing, cross, pending.index, marks, pending.sort);
}

}  // namespace telk::specbench
