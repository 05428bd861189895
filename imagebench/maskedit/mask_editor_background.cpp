// The mask editor's background fit across the orders (Frame2): its settings, "Fit Current" at the cross cut and
// "Quit".
#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/extraction/scattered_light.hpp"
#include "imagebench/maskedit/mask_editor.hpp"

namespace telk::maskedit {

namespace {

int round_whole(double v) { return static_cast<int>(text::round_half_even(std::clamp(v, -2.0e9, 2.0e9))); }

}  // namespace

void MaskEditor::menu_fit_background() {
  if (s_.ToolMode != kModeEdit) return;
  canvas_.reset_scale();
  ui_.frame2_visible = true;
  s_.ToolMode = kModeFitBackground;
  ui_.menu_enabled = false;
}

void MaskEditor::read_ycut_settings(const std::string& text3, const std::string& text4) {
  extraction::ExtractionSettings& ex = *c_.extraction;
  switch (ui_.y_method_option) {
    case 1: ex.MethodOfyFit = extraction::kYFitSplineApproach; break;
    case 2: ex.MethodOfyFit = extraction::kYFitSplineInterpolation; break;
    case 3: ex.MethodOfyFit = extraction::kYFitSplineInterpolationMsk; break;
    case 9: ex.MethodOfyFit = extraction::kYFitPoly3; break;
    case 10: ex.MethodOfyFit = extraction::kYFitPolyline; break;
    default: break;
  }
  ex.Smoo7BeforeFindingMinOrMed = ui_.check2;
  write_ini("MaskEditWindow", "Smoo7BeforeFindingMinOrMed", ex.Smoo7BeforeFindingMinOrMed ? "True" : "False");
  ex.SearchMinMethod = ui_.search_min_is_min ? "MIN" : "MEDIAN";
  write_ini("MaskEditWindow", "SearchMinMethod", ex.SearchMinMethod);
  // A fit needs two chunks at least: a smaller entry becomes 2, and the box says so.
  ui_.text3 = text3;
  s_.YCutChunks = round_whole(text::leading_number(text3));
  if (s_.YCutChunks < 2) {
    s_.YCutChunks = 2;
    ui_.text3 = "2";
  }
  ui_.text4 = text4;
  s_.YCutCleanIterations = round_whole(text::leading_number(text4));
  if (s_.YCutCleanIterations < 1) {
    s_.YCutCleanIterations = 1;
    ui_.text4 = "1";
  }
  write_ini("MaskEditWindow", "SplineDeg_L", text::integer_text(s_.YCutChunks));
  write_ini("MaskEditWindow", "MaxIt", text::integer_text(s_.YCutCleanIterations));
  write_ini("Extraction", "MethodOfyFit", std::string(text::trim_blanks(ex.MethodOfyFit)));
  write_ini("Extraction", "SearchMinByY", text::integer_text(ex.SearchMinByY));
  write_ini("Extraction", "SearchMinByX", text::integer_text(ex.SearchMinByX));
}

bool MaskEditor::fit_ycut(int column, int half_width) {
  const extraction::ExtractionSettings& ex = *c_.extraction;
  extraction::YCutOptions o;
  o.min_method = ex.SearchMinMethod;
  o.smooth7 = ex.Smoo7BeforeFindingMinOrMed;
  o.fit_method = ex.MethodOfyFit;
  o.spline_order = s_.YCutChunks;
  o.clip_iterations = s_.YCutCleanIterations;
  o.clip_low = c_.shared->marginY1;
  o.clip_high = c_.shared->marginY2;
  o.half_width = half_width;
  extraction::YCutPoints points;
  std::vector<float> background;
  const auto r = extraction::FitScatteredLightYCuts(*c_.image, *c_.table, column, o, points, background);
  s_.YCutKnotCount = points.count;
  s_.YCutKnotX.assign(points.positions.begin(), points.positions.begin() + std::min<std::ptrdiff_t>(points.count, static_cast<std::ptrdiff_t>(points.positions.size())));
  s_.YCutKnotY.assign(points.values.begin(), points.values.begin() + std::min<std::ptrdiff_t>(points.count, static_cast<std::ptrdiff_t>(points.values.size())));
  s_.YCutKnotKept.assign(static_cast<std::size_t>(points.count) + 1, false);
  for (int j = 1; j <= points.count && j <= static_cast<int>(points.accepted.size()); ++j)
    s_.YCutKnotKept[static_cast<std::size_t>(j)] = points.accepted[static_cast<std::size_t>(j - 1)] != 0;
  background.resize(static_cast<std::size_t>(naxis2()), 0.0F);
  c_.cut->work = std::move(background);
  return r.ok();
}

void MaskEditor::background_fit_current(const std::string& text3, const std::string& text4) {
  if (s_.ToolMode != kModeFitBackground) return;
  ui_.frame2_visible = false;
  ui_.menu_enabled = true;
  read_ycut_settings(text3, text4);
  if (!fit_ycut(c_.cut->column, c_.extraction->SearchMinByX))
    dialogs_.message("The background of column " + text::integer_text(c_.cut->column) +
                     " could not be fitted: too few background points for " + c_.extraction->MethodOfyFit + ".");
  s_.ToolMode = kModeEdit;
  plotFREE();
}

void MaskEditor::background_quit() {
  ui_.frame2_visible = false;
  ui_.menu_enabled = true;
  s_.ToolMode = kModeEdit;
}

}  // namespace telk::maskedit
