/*
 * Works out what a spectrum window shows for the pointer: which popup menu a mode gets, the status
 * panel texts, and the cross, rubber band and cut lines drawn over the plot. The moving marks are
 * drawn in invert mode, so drawing the same line twice removes it; the last position therefore
 * lives in CrossDrawing or RubberBand between calls. The spectrum record is only read here, while
 * the cut functions write their result into the caller's CutState. Plotcut2 runs ComputeCut
 * itself, so the centre it draws is the one just computed.
 */
#include "specbench/window/spectrum_mouse.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/window/spectrum_keys.hpp"

namespace telk::specbench {

namespace {

// Draws in invert mode and goes back to copy mode and a solid line.
template <typename F>
void inverted(platform::Canvas& canvas, F draw) {
  const platform::DrawMode mode = canvas.draw_mode();
  canvas.set_draw_mode(platform::DrawMode::Invert);
  draw();
  // A canvas that was already inverting is left in copy mode, so these calls must not be nested:
  // the rest of an outer draw would no longer invert. The line style always ends solid, which lets
  // a draw set a dotted line without resetting it.
  canvas.set_draw_mode(mode == platform::DrawMode::Invert ? platform::DrawMode::CopyPen : mode);
  canvas.set_line_style(platform::LineStyle::Solid);
}

}  // namespace

PopupChoice PopupFor(const std::string& mode, std::size_t curve1, std::size_t curve2, std::size_t gauss,
                     bool hand_present, int32_t refspec_points) {
  PopupChoice p;
  if (mode.empty() || mode == "CUTBAD" || mode == "MAKEPOLARMASK" || mode == "MAKETAKEDAMASK" ||
      mode == "MAKESIMPLEMASK" || mode == "MAKECCFMASK") {
    p.menu = PopupMenu::Main;
  } else if (mode == "MAKECONTINUUM") {
    p.menu = PopupMenu::Continuum;
    p.curve1_enabled = curve1 > 1;
    p.curve2_enabled = curve2 > 1;
  } else if (mode == "CALCEWGAUSS") {
    // With fewer than two, the choice stays as constructed, as it does for a mode that no branch
    // names.
    if (gauss >= 2) p.menu = PopupMenu::Gauss;
  } else if (mode == "CALCEWHAND") {
    if (hand_present) {
      p.menu = PopupMenu::EwHand;
      p.add_to_profile_visible = true;
    }
  } else if (mode == "CALCBISECTOR") {
    p.menu = PopupMenu::EwHand;
    p.bisector_items_visible = true;
  } else if (mode == "CALCRV") {
    p.menu = PopupMenu::Velocity;
    p.refspec_items_enabled = refspec_points > 2;
  } else if (mode == "MAKEDISHAND") {
    p.menu = PopupMenu::Dispersion;
  }
  return p;
}

CursorStatus CursorStatusTexts(const SpectrumRecord& r, double x, double y, double zoom_shown, bool star_name) {
  CursorStatus s;
  const bool div = current_order_flagged(r);
  // In a flagged order y is shown relative to the continuum: at level 2, y = 1.5 gives 75.000%
  // here and a depth of 25.000 % in panel2.
  s.panel1 = text::format_pattern(x, "#####0.000") + " x " +
             (div ? text::format_pattern(100.0 * y / r.ContinuumLevel, "##0.000") + "%"
                  : text::format_pattern(y, "#####0.000"));
  s.panel3 = "Order: " + std::to_string(r.CurrentOrder) + " (" + std::to_string(r.OrderCount) + ")";
  s.panel6 = text::general_text_leading_zero(zoom_shown);
  s.lambda = WavelengthAtPosition(r, x);
  // Zero leaves panel2 empty and keeps the wavenumber division below defined; 5000 A gives 1e8 /
  // 5000 = 20000 cm^-1.
  if (s.lambda != 0.0) {
    // An order read without a wavelength scale holds pixel numbers in its wavelengths: no A nor wavenumber then.
    const std::string scale = !OrderHasWavelengthScale(r, r.CurrentOrder)
                                  ? std::string("no wavelength scale")
                                  : text::format_pattern(s.lambda, "#####0.000 A") +
                                        text::format_pattern(1e8 / s.lambda, " (#####0.000 cm^-1)");
    s.panel2 = div ? text::format_pattern(100.0 * (r.ContinuumLevel - y) / r.ContinuumLevel, "##0.000 ") + "% " + scale
                   : scale;
  }
  if (r.Mode != "CALCRVEXACT" && r.Mode != "MAKEDISHANDEXACT") {
    s.panel7 = text::format_pattern(r.SlotIndex, "###: ") + (star_name ? r.FilePath : CaptionObjectName(r));
  }
  s.panel5 = text::general_text_leading_zero(text::round_to_decimals_half_even(r.SignalToNoise, 1));
  s.panel4 = SavedStateText(r);
  return s;
}

std::string SavedStateText(const SpectrumRecord& r) {
  const auto o = static_cast<size_t>(r.CurrentOrder);
  // Only -1 counts as saved; an order outside the flags, including a negative one that the cast
  // makes huge, reads as not saved.
  return o < r.SavedFlags.size() && r.SavedFlags[o] == -1 ? "saved" : "not saved";
}

void DrawLargeCross(const SpectrumRecord& r, platform::Canvas& canvas, double x, double y) {
  inverted(canvas, [&] {
    canvas.line(r.ViewFirstPixel, y, r.ViewLastPixel, y, palette_rgb(15));
    canvas.line(x, r.PlotYMax, x, r.PlotYMin, palette_rgb(15));
  });
}

void MoveLargeCross(const SpectrumRecord& r, platform::Canvas& canvas, CrossDrawing& cross, double x, double y) {
  // Erases the old cross by inverting it again. This works only while the view limits and the
  // picture are those it was drawn with; after a repaint, shown must be false or a stray cross
  // appears.
  if (cross.shown) DrawLargeCross(r, canvas, cross.x, cross.y);
  DrawLargeCross(r, canvas, x, y);
  cross = {true, x, y};
}

void MoveRubberBand(platform::Canvas& canvas, RubberBand& band, double x, double y) {
  // The first call only sets the fixed end; lines appear from the second call on. Nothing here
  // clears started, so a new band needs a fresh RubberBand.
  if (!band.started) {
    band.started = true;
    band.x0 = x;
    band.y0 = y;
    return;
  }
  inverted(canvas, [&] {
    if (band.drawn) canvas.line(band.x0, band.y0, band.x1, band.y1, palette_rgb(15));
    canvas.line(band.x0, band.y0, x, y, palette_rgb(15));
  });
  band.x1 = x;
  band.y1 = y;
  band.drawn = true;
}

double RangeLineDepth(const SpectrumRecord& r, int32_t first, int32_t last) {
  double best = 0.0;
  // Pixels are 1-based and the range is clamped to the order; an empty range gives 0. The absolute
  // difference makes emission count like absorption.
  for (int32_t p = std::max(1, first); p <= std::min(last, r.PixelCount); ++p) {
    best = std::max(best, std::fabs(r.Flux(p, r.CurrentOrder) - r.ContinuumLevel));
  }
  return best;
}

void ComputeCut(CutState& c, int method) {
  ExactState& e = c.e;
  ScoreMirror(e);
  switch (method) {
    // With Start 90, Origin 100 and End 110, method 1 gives 105 and method 3 gives 100. Another
    // method number sets no centre here.
    case 1: e.Centre = e.Origin + (e.End - e.Origin) / 2.0f; break;
    case 3: e.Centre = e.Start + (e.End - e.Start) / 2.0f; break;
    case 2: e.Centre = c.reference_offset + e.Origin - e.Start; break;
    default: break;
  }
}

void Plotcut2(const SpectrumRecord& r, platform::Canvas* canvas, CutState& c, int method) {
  const ExactState& e = c.e;
  // The pixel distance between neighbouring Mirror elements: 3 sub-steps give 0.25, grid mode 1 a
  // whole pixel.
  const double step = e.GridMode == 1 ? 1.0 : 1.0 / (e.SubSteps + 1);
  const bool drawn = e.AutoFlag != "A" && canvas != nullptr;
  if (drawn) {
    inverted(*canvas, [&] {
      std::size_t b = 0;
      // The 1e-9 keeps the last segment when the repeated additions overshoot slightly; the size
      // test stops a short Mirror from being read past its end.
      for (double p = e.Start; p <= e.End - step + 1e-9 && b + 1 < e.Mirror.size(); p += step, ++b) {
        canvas->line(p, e.Mirror[b], p + step, e.Mirror[b + 1], palette_rgb(15));
      }
    });
  }
  // Runs even when nothing is drawn, and must precede the dotted line, which reads the new Centre
  // through e.
  ComputeCut(c, method);
  if (drawn) {
    inverted(*canvas, [&] {
      canvas->set_line_style(platform::LineStyle::Dot);
      canvas->line(e.Centre, r.PlotYMax, e.Centre, r.PlotYMin, palette_rgb(15));
    });
  }
}

}  // namespace telk::specbench
