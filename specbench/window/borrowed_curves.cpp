/*
 * Fills one of the window's two borrowed curves from another order's continuum marks and gives the
 * curve back as it is to be drawn. The edition decides where the factor goes: Classic stores the
 * bare spline and multiplies on drawing, otherwise the stored values are scaled already and are
 * drawn unchanged.
 */
#include "specbench/window/borrowed_curves.hpp"

#include <optional>

#include "specbench/backend/view_helpers.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_window.hpp"

namespace telk::specbench {
namespace {

bool classic(const SpectrumWindow& w) {
  return w.context().settings && w.context().settings->edition == Edition::Classic;
}

}  // namespace

bool TakeBorrowedCurve(SpectrumWindow& w, int16_t tuned) {
  if ((tuned != kBorrowedCurve1 && tuned != kBorrowedCurve2) || !w.context().dialogs) return false;
  platform::Dialogs& dialogs = *w.context().dialogs;
  const SpectrumRecord& r = w.record();
  // Both steps that can fail come before the first change to the window, so a refusal leaves the
  // old curve and tuning intact.
  const std::optional<int16_t> from = AskGuideCurveOrder(r, dialogs);
  if (!from) return false;
  const std::optional<GuideCurve> g = MakeGuideCurve(r, *from, dialogs);
  if (!g) return false;
  const bool bar = classic(w);
  const std::vector<float>& values = bar ? g->spline : g->values;
  std::vector<float>& curve = tuned == kBorrowedCurve1 ? w.borrowed_curve1 : w.borrowed_curve2;
  // Element 0 is a filler that puts pixel p at index p.
  curve.assign(1, 0.0f);
  curve.insert(curve.end(), values.begin(), values.end());
  ClassicCurveTuning& t = w.curve_tuning;
  (tuned == kBorrowedCurve1 ? t.factor1 : t.factor2) = g->factor;
  t.mode = tuned;
  w.input().state().tuned_curve = tuned;
  if (bar) t.step = 0.01;
  return true;
}

std::vector<float> BorrowedCurveAsDrawn(const SpectrumWindow& w, int curve) {
  std::vector<float> drawn = curve == 2 ? w.borrowed_curve2 : w.borrowed_curve1;
  // One element or none means an empty curve, with nothing to scale.
  if (!classic(w) || drawn.size() < 2) return drawn;
  const double factor = curve == 2 ? w.curve_tuning.factor2 : w.curve_tuning.factor1;
  for (std::size_t p = 1; p < drawn.size(); ++p) drawn[p] = static_cast<float>(drawn[p] * factor);
  return drawn;
}

void DrawBorrowedCurve(const SpectrumWindow& w, platform::Canvas& canvas, int curve, platform::Rgb colour) {
  PlotSingleCurveInView(w.record(), canvas, BorrowedCurveAsDrawn(w, curve), colour);
}

}  // namespace telk::specbench
