/*
 * Finds the position of a line by sliding the reversed copy of a splined profile along the profile
 * and correlating the two. CalcPOS must run first: it draws the stretch and fills the ExactState
 * with Profile, Mirror, Origin and Span. MoveMirror and SearchMirror then change only Start and
 * End and go through Plotcut2, which scores the overlap with ScoreMirror and derives Centre; RVP
 * turns the result into panel texts. The mirror is drawn by inversion, so a second Plotcut2 at an
 * unchanged Start erases it, and Start must not change between the two calls.
 */
#include "specbench/common_window/exact_position.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "numlib/include/regression.h"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {

namespace {

using platform::Canvas;

// Point is 1-based and must lie within 1..PointCount, as nothing is checked here. ShiftY stacks
// the datasets: dataset 1 is drawn as it is, dataset 3 is raised by 2 * ShiftY.
double y_of(const CommonWindowRecord& w, long point) {
  const CommonDataset& d = w.dataset(w.ActiveDataset);
  return d.YData[static_cast<std::size_t>(point - 1)] + w.ShiftY * (w.ActiveDataset - 1);
}

// The stretch's polyline between whole point numbers, drawn in `colour` (the erase draws it again in the back
// colour at the same coordinates).
void stretch_polyline(Canvas& c, const CommonWindowRecord& w, long first, long last, platform::Rgb colour) {
  // Each pass draws from i to i + 1, so the loop stops before last. After clamping, a stretch of
  // one point or one wholly outside the dataset draws nothing.
  const long n = w.dataset(w.ActiveDataset).PointCount;
  first = std::max(1L, first);
  last = std::min(n, last);
  for (long i = first; i < last; ++i) c.line(i, y_of(w, i), i + 1, y_of(w, i + 1), colour);
}

}  // namespace

bool PlotActiveByPointNumber(Canvas& c, CommonWindowRecord& w, double first, double last, int outer_height_px,
                             std::vector<PlotText>* texts) {
  // The height is a divisor in the bottom margin below, so small windows are refused before
  // anything is drawn.
  const double h = outer_height_px - 84;
  if (h < 24) return false;
  const double d = last - first;
  const double top = w.ViewYMax + w.ViewYSpan / 20.0;
  // The last term reserves room for the axis in proportion to 24 pixels of the height. With
  // ViewYMin 0, ViewYMax 1, ViewYSpan 1 and h 240 the top is 1.05 and the bottom -0.1 - 0.1 * 1.15
  // = -0.215.
  const double bottom = w.ViewYMin - w.ViewYSpan / 10.0 -
                        24.0 / h * (w.ViewYMax + w.ViewYSpan / 20.0 - w.ViewYMin + w.ViewYSpan / 10.0);
  // Points 100 to 200 give a scale from 98 to 210. For an empty or reversed stretch right does not
  // exceed left, and the canvas keeps its previous scale.
  const double left = first - d / 50.0, right = last + d / 10.0;
  if (right > left) c.set_scale(left, top, right, bottom);
  c.set_draw_mode(platform::DrawMode::CopyPen);
  c.clear();
  c.box(first, w.ViewYMin, last, w.ViewYMax, platform::kStandardPalette[7]);
  const CommonDataset& ds = w.dataset(w.ActiveDataset);
  const platform::Rgb pen = platform::standard_colour(ds.ColorCode).value_or(platform::kStandardPalette[0]);
  const std::string number = text::integer_text(w.ActiveDataset);
  platform::CanvasFont f = c.font();
  // The canvas font is changed only to measure the label in the face and size passed to
  // PrintRotatedText, then put back for the axes.
  const platform::CanvasFont keep = f;
  f.face = "Arial";
  f.size_pt = 6;
  c.set_font(f);
  const double tw = std::fabs(c.text_width(" " + number));
  const double th = std::fabs(c.text_height(number));
  c.set_font(keep);
  c.set_fore_colour(pen);
  c.move_to(first - tw, 1.0 + w.ShiftY * (w.ActiveDataset - 1) + th / 2.0);
  PrintRotatedText(0, c, "Arial", 6, number);
  if (texts) texts->push_back({number, first - tw, 1.0 + w.ShiftY * (w.ActiveDataset - 1) + th / 2.0});
  stretch_polyline(c, w, text::round_half_even(first), text::round_half_even(last), pen);
  c.set_fore_colour(platform::kStandardPalette[0]);
  double lo = w.ViewYMin, hi = w.ViewYMax;
  DrawCommonAxis(c, w, lo, hi, "YY", first, last, false, 8.25, texts);
  lo = first;
  hi = last;
  DrawCommonAxis(c, w, lo, hi, "XX", 0, 0, false, 8.25, texts);
  return true;
}

// The overlap is cut to whole points and then counted in grid steps. With Origin 100, Span 20,
// Start 102 and End 122 it is 18 points, or 72 samples at step 0.25. The offset j is 8, and 72 + 8
// + 1 = 81 just fits the 81 elements of Mirror.
void ScoreMirror(ExactState& e) {
  const double s = e.GridMode == 1 ? 1.0 : 1.0 / (e.SubSteps + 1);
  const std::size_t M = e.Mirror.size();
  e.Correlation = 0.0;
  const bool mirror_later = e.Origin > e.Start;
  const double m = mirror_later ? std::trunc(static_cast<double>(e.End) - e.Origin)
                                : std::trunc(e.Origin + e.Span - e.Start);
  const int32_t samples = static_cast<int32_t>(s == 1.0 ? m : m * (1 + e.SubSteps));
  // Here a is the start of the overlap and b the start of whichever array begins earlier. That
  // array goes first into ARRR, which keeps the offset (a - b) / step from being negative.
  float a = mirror_later ? e.Origin : e.Start;
  float b = mirror_later ? e.Start : e.Origin;
  float step = static_cast<float>(s);
  // ARRR reads its first array up to element samples + trunc((a - b) / step) + 1; the overlap rule keeps that
  // inside the profile, and a rounding at the edge counts as no overlap rather than a read beyond it.
  const int32_t j = static_cast<int32_t>(std::trunc((a - b) / step));
  if (samples < 3 || j < 0 || static_cast<std::size_t>(samples) + static_cast<std::size_t>(j) + 1 > M) {
    e.Correlation = kNoCorrelation;
  } else {
    e.Work.assign(static_cast<std::size_t>(samples), 0.0f);
    if (mirror_later)
      ARRR(e.Mirror.data(), e.Profile.data(), e.Work.data(), &a, &b, &samples, &step, &e.Correlation);
    else
      ARRR(e.Profile.data(), e.Mirror.data(), e.Work.data(), &a, &b, &samples, &step, &e.Correlation);
  }
}

void Plotcut2(Canvas& c, const CommonWindowRecord& w, ExactState& e) {
  const double s = e.GridMode == 1 ? 1.0 : 1.0 / (e.SubSteps + 1);
  const std::size_t M = e.Mirror.size();
  if (e.AutoFlag != "A" && M >= 2) {
    c.set_draw_mode(platform::DrawMode::Invert);
    std::size_t j = 0;
    // The small tolerance keeps the last segment when repeated additions of s overshoot slightly;
    // the test on j keeps the index inside Mirror.
    for (double x = e.Start; x <= e.End - s + 1e-9 && j + 1 < M; x += s, ++j)
      c.line(x, e.Mirror[j], x + s, e.Mirror[j + 1]);
    c.set_draw_mode(platform::DrawMode::CopyPen);
  }
  ScoreMirror(e);
  // A mirror value at x comes from the profile at Origin + End - x, so the two are symmetric about
  // half that sum. Origin 100 and End 122 give 111.
  e.Centre = e.Origin + (e.End - e.Origin) / 2.0f;
  if (e.AutoFlag != "A") {
    c.set_draw_mode(platform::DrawMode::Invert);
    c.set_line_style(platform::LineStyle::Dot);
    c.line(e.Centre, w.ViewYMax, e.Centre, w.ViewYMin);
    c.set_line_style(platform::LineStyle::Solid);
    c.set_draw_mode(platform::DrawMode::CopyPen);
  }
}

void CalcPOS(Canvas& c, CommonWindowRecord& w, ExactState& e, float& k1, float& k2, int outer_width_px,
             int outer_height_px) {
  c.clear();
  if (k1 > k2) std::swap(k1, k2);
  PlotActiveByPointNumber(c, w, k1, k2, outer_height_px, nullptr);
  e.SubSteps = 3;
  e.Start = e.Origin = static_cast<float>(text::round_half_even(k1));
  e.End = static_cast<float>(text::round_half_even(k2));
  e.Span = e.End - e.Start;
  const int32_t n = static_cast<int32_t>(text::round_half_even(e.Span + 1));
  // Four sub-steps lie between neighbouring points, with none after the last. Points 100 to 120
  // give n = 21 and M = 81, with the spline knots at 1, 5, 9 and so on up to 81.
  const int32_t M = 4 * n - 3;
  std::vector<float> kx(static_cast<std::size_t>(n)), ky(static_cast<std::size_t>(n));
  for (int32_t j = 1; j <= n; ++j) {
    kx[static_cast<std::size_t>(j - 1)] = static_cast<float>(1 + 4 * (j - 1));
    ky[static_cast<std::size_t>(j - 1)] = static_cast<float>(y_of(w, static_cast<long>(e.Start) + j - 1));
  }
  // The stretch drawn against point numbers is replaced by its splined profile.
  stretch_polyline(c, w, static_cast<long>(e.Start), static_cast<long>(e.End), c.back_colour());
  // A single point cannot be splined, so the profile starts out filled with the first value and
  // SPLINES replaces it from two points on.
  e.Profile.assign(static_cast<std::size_t>(std::max(M, 1)), n >= 1 ? ky[0] : 0.0f);
  if (n >= 2) {
    std::vector<float> wa(static_cast<std::size_t>(n), 0.0f), wb = wa, wc = wa, wd = wa;
    int32_t nn = n, first = 1, last = M;
    SPLINES(&nn, kx.data(), ky.data(), e.Profile.data(), &first, &last, wa.data(), wb.data(), wc.data(), wd.data());
  }
  const platform::Rgb green = platform::kStandardPalette[10];
  std::size_t k = 0;
  for (double x = e.Start; x <= e.End - 0.25 + 1e-9 && k + 1 < e.Profile.size(); x += 0.25, ++k)
    c.line(x, e.Profile[k], x + 0.25, e.Profile[k + 1], green);
  e.Mirror.assign(e.Profile.rbegin(), e.Profile.rend());
  e.Work.assign(e.Profile.size(), 0.0f);
  e.GridMode = 2;
  // The flag must be empty here so that Plotcut2 draws the mirror; that drawing is what the next
  // move or search erases.
  e.AutoFlag.clear();
  Plotcut2(c, w, e);
  const int outer_w = outer_width_px > 0 ? outer_width_px : c.width();
  // A stretch of 20 points in a window 800 pixels wide gives a step of 0.05 points.
  e.KeyStep = 2.0 * (k2 - k1) / outer_w;
  e.StepFactor = 1;
}

StatusPanels RVP(const CommonWindowRecord& w, const ExactState& e) {
  const CommonDataset& d = w.dataset(w.ActiveDataset);
  const double p = e.Centre;
  const long n = d.PointCount;
  // Centre falls between 1-based points, so x is interpolated linearly. At p = 111.25 it lies a
  // quarter of the way from XData[110] to XData[111]. Positions outside the dataset take its first
  // or last x.
  long t = static_cast<long>(std::trunc(p));
  double x;
  if (t < 1) {
    x = d.XData.front();
  } else if (t >= n) {
    x = d.XData[static_cast<std::size_t>(n - 1)];
  } else if (p == static_cast<double>(t)) {
    x = d.XData[static_cast<std::size_t>(t - 1)];
  } else {
    const double a = d.XData[static_cast<std::size_t>(t - 1)], b = d.XData[static_cast<std::size_t>(t)];
    x = a + (b - a) * (p - t);
  }
  x += d.ShiftX;
  StatusPanels s;
  s.set(2, "R=" + text::format_pattern(e.Correlation, "#0.000"));
  s.set(3, "p=" + text::format_pattern(e.Centre, "#0.00000", text::FloatWidth::Single));
  s.set(5, "");
  s.set(4, "");
  s.set(7, "<Wave|RV>=" + text::format_pattern(x, "#0.00000"));
  return s;
}

// The first Plotcut2 erases the mirror at the old Start, the second draws it at the new one. End
// is recomputed from Start, so rounding cannot change the mirror's width over many moves.
void MoveMirror(Canvas& c, const CommonWindowRecord& w, ExactState& e, int direction) {
  Plotcut2(c, w, e);
  e.Start = static_cast<float>(e.Start + direction * e.KeyStep * e.StepFactor);
  e.End = static_cast<float>(e.Start + e.Span);
  Plotcut2(c, w, e);
}

// The mirror is erased before AutoFlag turns drawing off, and the flag is cleared before the final
// Plotcut2 so that the best position is drawn. With Origin 100 and Span 20 the starts run from 90
// to 110, which moves Centre from 105 to 115.
void SearchMirror(Canvas& c, const CommonWindowRecord& w, ExactState& e) {
  Plotcut2(c, w, e);
  e.AutoFlag = "A";
  // This lies below kNoCorrelation, so even a start without enough overlap replaces it. The strict
  // comparison keeps the earliest of equal scores.
  double best = -9.9999e201;
  float best_start = e.Start;
  for (double x = e.Origin - e.Span / 2.0; x <= e.Origin + e.Span / 2.0 + 1e-9; x += 0.1) {
    e.Start = static_cast<float>(x);
    e.End = static_cast<float>(e.Start + e.Span);
    Plotcut2(c, w, e);
    if (e.Correlation > best) {
      best = e.Correlation;
      best_start = e.Start;
    }
  }
  e.Start = best_start;
  e.End = static_cast<float>(e.Start + e.Span);
  e.AutoFlag.clear();
  Plotcut2(c, w, e);
}

}  // namespace telk::specbench
