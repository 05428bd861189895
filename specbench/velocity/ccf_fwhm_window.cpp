/*
 * Draws a spectrum and its Gaussian template over one wavelength axis and lets the user change the
 * template's width. An accepted width goes into the slot's record, and then the handed-in
 * correlation runs on that record. Painting asks a second callback for the arrays, so no curve
 * data is kept here. load() has to run before restore(), which writes back the width kept at
 * loading. The window's place is read from and stored in one profile section.
 */
#include "specbench/velocity/ccf_fwhm_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/rotated_text.hpp"
#include "specbench/common_window/common_plot.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/lines/report_text.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kWindowing = "Windowing";

// Narrowing to float rounds the value to about seven significant digits, so a place read back can
// differ slightly from the one stored.
std::string twips(double v) { return TrimmedGeneralText(static_cast<float>(v)); }

}  // namespace

// The frame is fitted to y1 alone, so a taller y2 runs past the box. With no points the function
// returns before touching the canvas. A y2 shorter than the n points in use is left out, even when
// two arrays are asked for.
std::vector<CcfPlotLabel> DrawCcfCurves(platform::Canvas& target, const std::vector<double>& x,
                                        const std::vector<double>& y1, const std::vector<double>& y2, int arrays,
                                        const std::string& label, bool emission) {
  std::vector<CcfPlotLabel> labels;
  const std::size_t n = std::min(x.size(), y1.size());
  if (n == 0) return labels;
  const double s = emission ? 1.0 : -1.0;
  const double xmin = x.front(), xmax = x[n - 1];
  double ymin = s * y1[0], ymax = s * y1[0];
  for (std::size_t i = 0; i < n; ++i) {
    ymin = std::min(ymin, s * y1[i]);
    ymax = std::max(ymax, s * y1[i]);
  }
  const double b = std::fabs(ymax - ymin), d = std::fabs(xmax - xmin);
  target.set_scale(xmin - d / 50, ymax + b / 20, xmax + d / 10, ymin - b / 5);
  target.clear();
  target.box(xmin, ymin, xmax, ymax, platform::kStandardPalette[0]);
  // Two arrays give colour 9 and one gives 10; the clamp keeps other counts inside the 16 colours
  // indexed here.
  const platform::Rgb first = platform::kStandardPalette[static_cast<std::size_t>(std::clamp(11 - arrays, 0, 15))];
  target.move_to(x[0], s * y1[0]);
  for (std::size_t i = 1; i < n; ++i) target.line_to(x[i], s * y1[i], first);
  if (arrays >= 2 && y2.size() >= n) {
    target.move_to(x[0], s * y2[0]);
    for (std::size_t i = 1; i < n; ++i) target.line_to(x[i], s * y2[i], platform::kStandardPalette[12]);
  }

  // The X axis: ticks of the axis rule, labels rounded to 6 decimals, upright Arial 8 points.
  double lo = xmin, hi = xmax;
  if (lo == hi) hi = lo + 1;
  if (lo > hi) std::swap(lo, hi);
  const platform::CanvasFont keep = target.font();
  platform::CanvasFont arial = keep;
  arial.face = "Arial";
  arial.size_pt = 8;
  target.set_font(arial);
  const TickSpacing ticks = CommonAxisTicks(lo, hi);
  if (ticks.step > 0 && std::isfinite(ticks.step)) {
    for (int k = 0; k < 10000; ++k) {
      const double t = ticks.first + ticks.step * k;
      // Each tick is computed from k rather than summed, so rounding errors do not build up. The
      // slack of a billionth of a step keeps a last tick that lands on hi but comes out a hair
      // above it.
      if (t > hi + ticks.step * 1e-9) break;
      target.line(t, ymin, t, ymin + (ymax - ymin) / 70, platform::kStandardPalette[0]);
      const std::string text = TrimmedGeneralText(text::round_to_decimals_half_even(t, 6));
      const double ax = t - target.text_width(" " + text) / 2;
      const double ay = ymin - target.text_height(text) / 4;
      target.move_to(ax, ay);
      PrintRotatedText(0, target, "Arial", 8, text);
      labels.push_back({text, ax, ay});
    }
  }
  if (!label.empty()) {
    // The title is centred on the whole scale, not on the frame. The right margin is wider than
    // the left (d/10 against d/50), so it sits 0.04 d right of the frame's centre.
    const double ax = target.scale_left() + target.scale_width() / 2 - target.text_width(label) / 2;
    const double ay = ymin - target.text_height(label);
    target.draw_text(ax, ay, label);
    labels.push_back({label, ax, ay});
  }
  target.set_font(keep);
  return labels;
}

// The order of the keys matters: the top is tested against the height in `current`, because the
// stored height is read last, while the left is tested against the stored width. With a current
// height of 6000, a stored top of 7000 or of -6500 becomes 0.
WindowPlace PlaceCcfFwhmWindow(const platform::Profile& settings, WindowPlace current, double screen_width) {
  WindowPlace p = current;
  if (auto v = settings.find(kWindowing, "CCFFWHMTop")) {
    p.top = text::leading_number(*v);
    if (p.top + p.height < 0 || p.top > p.height) p.top = 0;
  }
  if (auto v = settings.find(kWindowing, "CCFFWHMWidth")) p.width = text::leading_number(*v);
  if (auto v = settings.find(kWindowing, "CCFFWHMLeft")) {
    p.left = text::leading_number(*v);
    if (p.left + p.width < 0 || p.left > screen_width) p.left = 0;
  }
  if (auto v = settings.find(kWindowing, "CCFFWHMHeight")) p.height = text::leading_number(*v);
  return p;
}

// The records, dialogs and settings are held by reference and must outlive the window. Either
// callback may be empty; each is tested before it is called.
CcfFwhmWindow::CcfFwhmWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs,
                             platform::Profile& settings, CorrelateTemplate correlate, CcfArrays arrays)
    : records_(records), slot_(slot), dialogs_(dialogs), settings_(settings), correlate_(std::move(correlate)),
      arrays_(std::move(arrays)) {}

void CcfFwhmWindow::load() {
  const SpectrumRecord& r = records_.record(slot_);
  width = TrimmedGeneralText(r.TemplateFwhm);
  loaded_fwhm_ = r.TemplateFwhm;
  loaded_depth_ = r.TemplateDepth;
}

// The comparison is written as !(w > 0) so that NaN is refused too. A refused text such as "0" or
// "-3" shows the message and leaves the record and the last correlation as they were.
bool CcfFwhmWindow::modify_profile() {
  const double w = text::leading_number(text::trim_blanks(width));
  // The template divides by its width: no Gaussian has a width of 0 or less.
  if (!(w > 0) || !std::isfinite(w) || w >= std::numeric_limits<double>::max()) {
    dialogs_.message("The width must be a number above 0 (box \"Width\"): \"" + width + "\"");
    return false;
  }
  records_.record(slot_).TemplateFwhm = w;
  if (correlate_) correlate_(records_, slot_);
  return true;
}

// The record gets the number kept by load(), not the text put in the box, so rounding in the text
// cannot alter the restored width.
void CcfFwhmWindow::restore() {
  width = TrimmedGeneralText(loaded_fwhm_);
  records_.record(slot_).TemplateFwhm = loaded_fwhm_;
  if (correlate_) correlate_(records_, slot_);
}

std::vector<CcfPlotLabel> CcfFwhmWindow::paint(platform::Canvas& target) const {
  if (!arrays_) return {};
  const CcfPlotArrays a = arrays_();
  return DrawCcfCurves(target, a.x, a.y1, a.y2, 2, "Wavelength", a.emission);
}

// In any other window state nothing is stored, so the last normal place survives. The four values
// are set before the save, and a failed save is reported in a message.
void CcfFwhmWindow::close_box(bool normal_state, const WindowPlace& place) {
  if (!normal_state) return;
  settings_.set(kWindowing, "CCFFWHMTop", twips(place.top));
  settings_.set(kWindowing, "CCFFWHMHeight", twips(place.height));
  settings_.set(kWindowing, "CCFFWHMLeft", twips(place.left));
  settings_.set(kWindowing, "CCFFWHMWidth", twips(place.width));
  if (Result r = settings_.save(); !r) dialogs_.message(r.message());
}

}  // namespace telk::specbench
