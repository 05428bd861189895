// The mask editor's background fit along the orders (Frame4): Y-cut fits at spaced columns and, at the row shown,
// a spline through their values or a least-squares spline with passes of 3-sigma clipping.
#include <algorithm>
#include <cmath>

#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "imagebench/extraction/scattered_light.hpp"
#include "imagebench/image/missing_pixels.hpp"
#include "imagebench/maskedit/mask_editor.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"
#include "numlib/include/natural_splines.h"
#include "numlib/include/spline_lsq.h"

namespace telk::maskedit {

namespace {

constexpr const char* kCannotContinue = "Procedure can't be continued...";

// The clamp comes before the cast, since a double beyond the range of int has no defined result;
// 1e9 still fits.
int whole(double v) { return static_cast<int>(text::round_half_even(std::clamp(v, -1.0e9, 1.0e9))); }

}  // namespace

std::vector<int> MaskEditor::xcut_columns() const {
  const extraction::ExtractionSettings& ex = *c_.extraction;
  std::vector<int> columns;
  if (ex.DistBetweenYCuts < 1) return columns;
  // The columns start just after the left margin and stop at or before NAXIS1 - VertX2. With 2048
  // columns, margins of 10 and a distance of 50, 2027 / 50 gives 40, so there are 41 cuts, from
  // column 11 to 2011.
  const int count =
      static_cast<int>(std::trunc((naxis1() - ex.VertX2 - ex.VertX1 - 1) / static_cast<double>(ex.DistBetweenYCuts))) + 1;
  for (int k = 1; k <= count; ++k) columns.push_back(ex.VertX1 + 1 + (k - 1) * ex.DistBetweenYCuts);
  return columns;
}

// A margin from its box: refused (with the message) above NAXIS1 \ 3 or below 0; the field keeps its old value then.
bool MaskEditor::check_xcut_margin(const std::string& text, const char* name, std::int16_t& field) {
  const int v = whole(text::leading_number(text));
  const int limit = naxis1() / 3;
  if (v > limit || v < 0) {
    dialogs_.message("ERROR in Backgroung Ycuts: " + std::string(name) + " must be in range 1-" + text::integer_text(limit),
                     kCannotContinue);
    return false;
  }
  field = static_cast<std::int16_t>(v);
  return true;
}

void MaskEditor::menu_fit_background_over_crosscuts(const std::string& text5, const std::string& text6) {
  if (s_.ToolMode != kModeEdit) return;
  ui_.text5 = text5;
  ui_.text6 = text6;
  extraction::ExtractionSettings& ex = *c_.extraction;
  canvas_.reset_scale();
  ui_.menu_enabled = false;
  // The mode changes before the checks. If one of them refuses a value, the editor stays in this
  // mode with the menu off; xcuts_do can then take new values, and xcuts_quit gives the menu back.
  s_.ToolMode = kModeFitOverCrossCuts;
  s_.XCutBackground.assign(2, 0.0F);
  // An accepted X1 goes into the settings at once, even when X2 is refused next. The INI file is
  // written after all three values have passed.
  if (!check_xcut_margin(ui_.text5, "X1", ex.VertX1)) return;
  if (!check_xcut_margin(ui_.text6, "X2", ex.VertX2)) return;
  // A distance refused earlier, or one from a damaged INI file, does not place Y-cuts.
  if (ex.DistBetweenYCuts < 5 || ex.DistBetweenYCuts > 100) {
    dialogs_.message(std::string("The distance between cross-cuts must be in the range 5-100 "), kCannotContinue);
    return;
  }
  write_ini({{"Extraction", "DistBetweenYCuts", text::integer_text(ex.DistBetweenYCuts)},
             {"Extraction", "VertX1", text::integer_text(ex.VertX1)},
             {"Extraction", "VertX2", text::integer_text(ex.VertX2)}});
  ui_.text8 = text::integer_text(ex.VertX1);
  ui_.text9 = text::integer_text(ex.VertX2);
  Xcuts_PrepareDataToBeShown();
  s_.PlotFrom = 1;
  s_.PlotTo = naxis1();
  s_.FreeClickCount = 0;
  // The sign of Zoom marks a zoomed window. It is cleared because the window saved with it may
  // belong to the other axis and must not come back over this one.
  c_.shared->Zoom = std::fabs(c_.shared->Zoom);
  c_.shared->FixedYScale = false;
  plotFREE_Xcut();
}

void MaskEditor::Xcuts_PrepareDataToBeShown() {
  extraction::ExtractionSettings& ex = *c_.extraction;
  // The Y-cut settings as the frame shows them; nothing is written here.
  take_ycut_choices();
  // An entry below the minimum is raised without a message: at least 2 chunks and 1 cleaning pass.
  s_.YCutChunks = std::max(whole(text::leading_number(ui_.text3)), 2);
  s_.YCutCleanIterations = std::max(whole(text::leading_number(ui_.text4)), 1);
  ex.Smoo7alongXbckg = ui_.check3;
  const std::vector<int> columns = xcut_columns();
  const int n1 = naxis1(), n2 = naxis2();
  s_.YCutCount = static_cast<std::int16_t>(columns.size());
  // One row for each image row and one column for each Y-cut, both counted from 1, while the work
  // array counts from 0.
  s_.YCutValues = Matrix<float>(static_cast<std::size_t>(n2), columns.size(), 0.0F);
  if (c_.progress) c_.progress->begin("");
  for (std::size_t k = 0; k < columns.size(); ++k) {
    (void)fit_ycut(columns[k], ex.SearchMinByX);
    // Each fit leaves its curve in the shared work array, which the next one uses again, so the
    // values are copied out before the loop goes on.
    for (int r = 1; r <= n2; ++r) s_.YCutValues(static_cast<std::size_t>(r), k + 1) = c_.cut->work[static_cast<std::size_t>(r - 1)];
    if (c_.progress) c_.progress->report(static_cast<int>(100 * (k + 1) / columns.size()));
  }
  if (c_.progress) c_.progress->end();
  // The middle row is the one shown, row 1024 of 2048, and xcuts_fit later reads the Y-cut values
  // at this same row.
  c_.cut->x_cut_row = static_cast<std::int16_t>(n2 / 2);
  s_.XCutProfile.assign(static_cast<std::size_t>(n1), 0.0F);
  for (int x = 1; x <= n1; ++x) s_.XCutProfile[static_cast<std::size_t>(x - 1)] = pixel(x, c_.cut->x_cut_row);
  s_.PlotFrom = 1;
  s_.PlotTo = n1;
}

void MaskEditor::xcuts_do(const std::string& text7, const std::string& text8, const std::string& text9) {
  extraction::ExtractionSettings& ex = *c_.extraction;
  ui_.text7 = text7;
  ui_.text8 = text8;
  ui_.text9 = text9;
  // Only accepted values are stored: a refused one would place the next Y-cuts.
  const int dist = whole(text::leading_number(text7));
  if (dist < 5 || dist > 100) {
    dialogs_.message(std::string("The distance between cross-cuts must be in the range 5-100 "), kCannotContinue);
    return;
  }
  // The margins are checked in copies, so the distance and both margins change together or not at
  // all.
  std::int16_t x1 = ex.VertX1, x2 = ex.VertX2;
  if (!check_xcut_margin(text8, "X1", x1) || !check_xcut_margin(text9, "X2", x2)) return;
  ex.DistBetweenYCuts = static_cast<std::int16_t>(dist);
  ex.VertX1 = x1;
  ex.VertX2 = x2;
  write_ini({{"Extraction", "DistBetweenYCuts", text::integer_text(ex.DistBetweenYCuts)},
             {"Extraction", "VertX1", text::integer_text(ex.VertX1)},
             {"Extraction", "VertX2", text::integer_text(ex.VertX2)}});
  // The stored Y-cut values belong to the old columns, so they must be computed again before
  // anything is plotted or fitted.
  Xcuts_PrepareDataToBeShown();
  plotFREE_Xcut();
}

void MaskEditor::xcuts_fit(const std::string& spline_deg, const std::string& max_iter) {
  extraction::ExtractionSettings& ex = *c_.extraction;
  ui_.text_spline_deg = spline_deg;
  ui_.text_spline_deg_max_iter = max_iter;
  // The knots and passes the extraction keeps (1-19, 1-10): a number outside is refused with the range and nothing
  // is fitted or stored.
  if (refused(text::OutOfRange("X direction spline order", text::leading_number(spline_deg), 1, 19)) ||
      refused(text::OutOfRange("X direction 3*SigmaClip Iters", text::leading_number(max_iter), 1, 10)))
    return;
  // The frame is hidden during the fit, and both ways out below show it again. The refusals above
  // return before this point.
  ui_.frame4_visible = false;
  ex.SplineDegX = text::leading_number(spline_deg);
  ex.SplineDegXMaxIter = text::leading_number(max_iter);
  // Any other option number keeps the method already in the settings.
  if (ui_.x_method_option == 4) ex.MethodOfxFit = "SPLINEINTERPOL";
  else if (ui_.x_method_option == 7) ex.MethodOfxFit = "SPLINE3";
  else if (ui_.x_method_option == 6) ex.MethodOfxFit = "POLY3";
  ex.Smoo7alongXbckg = ui_.check3;
  write_ini({{"MaskEditWindow", "Smoo7alongXbckg", ex.Smoo7alongXbckg ? "True" : "False"},
             {"Extraction", "MethodOfxFit", ex.MethodOfxFit},
             {"Extraction", "SplineDegX", text::general_text(ex.SplineDegX)},
             {"Extraction", "SplineDegXMaxIter", text::general_text(ex.SplineDegXMaxIter)},
             {"Extraction", "SearchMinByY", text::integer_text(ex.SearchMinByY)},
             {"Extraction", "SearchMinByX", text::integer_text(ex.SearchMinByX)}});

  const int n = s_.YCutCount, n1 = naxis1();
  const int row = c_.cut->x_cut_row;
  // Without Y-cuts there is nothing to fit.
  if (n < 1 || s_.YCutValues.size2() < static_cast<std::size_t>(n) || row < 1 ||
      static_cast<std::size_t>(row) > s_.YCutValues.size1()) {
    plotFREE_Xcut();
    ui_.frame4_visible = true;
    return;
  }
  // The columns are worked out again from the settings and paired with the stored values by index,
  // so the distance and margins must still be those the Y-cuts were made with.
  const std::vector<int> columns = xcut_columns();
  std::vector<float> x(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(n)), y;
  for (int k = 1; k <= n; ++k) {
    x[static_cast<std::size_t>(k - 1)] = static_cast<float>(columns[static_cast<std::size_t>(k - 1)]);
    v[static_cast<std::size_t>(k - 1)] = s_.YCutValues(static_cast<std::size_t>(row), static_cast<std::size_t>(k));
  }
  y = v;
  // The median needs at least 7 cuts. The two points at each end get their own values back, so
  // with exactly 7 cuts only points 3 to 5 keep the smoothed ones.
  if (ex.Smoo7alongXbckg && n >= 7) {
    int window = 7;
    if (numerics::RunningMedian(v, y, window).ok()) {
      y[0] = v[0];
      y[1] = v[1];
      y[static_cast<std::size_t>(n - 2)] = v[static_cast<std::size_t>(n - 2)];
      y[static_cast<std::size_t>(n - 1)] = v[static_cast<std::size_t>(n - 1)];
    }
  }
  std::vector<float> background(static_cast<std::size_t>(n1), 0.0F);
  // This spline goes through every point without clipping, so the number of knots and the passes
  // play no part. With a single cut the earlier background stays.
  if (ex.MethodOfxFit == "SPLINEINTERPOL") {
    if (n >= 2) {
      std::int32_t count = n, first = 1, last = n1;
      std::vector<float> a(static_cast<std::size_t>(n)), b(a), c(a), d(a);
      SPLINES(&count, x.data(), y.data(), background.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
      s_.XCutBackground = std::move(background);
    }
  } else if (ex.MethodOfxFit == "SPLINE3" || ex.MethodOfxFit == "POLY3") {
    const bool poly = ex.MethodOfxFit == "POLY3";
    // Zero means rejected; any other value keeps the point, so the first pass uses them all.
    std::vector<std::int16_t> kept(static_cast<std::size_t>(n), -1);
    const int nk = whole(ex.SplineDegX);
    bool fitted = false;
    std::string refusal;
    // Each pass fits the kept points and then clips against that fit. With a limit of 3 passes
    // there are three fits and two clippings; a limit of 1 means no clipping at all.
    for (int pass = 1;; ++pass) {
      std::vector<std::pair<double, double>> points;
      for (int k = 0; k < n; ++k)
        if (kept[static_cast<std::size_t>(k)] != 0) points.emplace_back(x[static_cast<std::size_t>(k)], y[static_cast<std::size_t>(k)]);
      // The first and last points are used below as the ends of the knot range, so they must be
      // the outermost kept columns.
      std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      extraction::BackgroundModel model;
      if (poly) {
        // A cubic, or the polynomial through fewer kept points.
        const int degree = std::min<int>(3, static_cast<int>(points.size()) - 1);
        std::vector<float> fx, fy;
        for (const auto& [a, b] : points) {
          fx.push_back(static_cast<float>(a));
          fy.push_back(static_cast<float>(b));
        }
        const auto c = degree >= 0 ? numerics::FitPolynomialCoefficients(degree, fx, fy)
                                   : ResultOf<std::vector<double>>::failure("no points");
        if (!c.ok()) {
          refusal = "The cubic along X could not be fitted: " + c.message();
          break;
        }
        model.kind = extraction::BackgroundModel::Kind::Poly3;
        for (std::size_t j = 0; j < c.value().size() && j < 4; ++j) model.c[j] = c.value()[j];
        for (int col = 1; col <= n1; ++col) {
          const double at = numerics::EvaluatePolynomial(c.value(), col);
          // The clamp keeps the value inside the range of float, which ends near 3.4e38, before
          // the cast.
          background[static_cast<std::size_t>(col - 1)] = static_cast<float>(std::clamp(at, -1e38, 1e38));
        }
      } else {
        // A least-squares spline needs two knots and as many points as knots; else the last good pass stands.
        if (nk < 2 || static_cast<int>(points.size()) < nk) {
          refusal = "The spline along X needs at least 2 knots and as many kept points as knots: " +
                    text::integer_text(nk) + " knots, " + text::integer_text(static_cast<int>(points.size())) +
                    " points.";
          break;
        }
        std::vector<double> px, py;
        for (const auto& [a, b] : points) {
          px.push_back(a);
          py.push_back(b);
        }
        std::vector<double> u = extraction::AlongXKnots(px.front(), px.back(), n1, nk);
        std::vector<double> w(px.size(), 1.0), r(px.size()), sv(u.size()), dv(u.size());
        std::vector<double> work(6 * px.size() + 2 * u.size() + 13);
        const std::int32_t m = static_cast<std::int32_t>(px.size()), nn = nk, print = 0;
        VB05BD(&m, &nn, px.data(), py.data(), w.data(), r.data(), u.data(), sv.data(), dv.data(), &print, work.data());
        for (int col = 1; col <= n1; ++col) {
          // The knots are new in each pass, so the first column passes -1 to make TG01BD search
          // among all of them; with 1 it can go on from the interval of the column before, which
          // suits rising columns.
          const std::int32_t flag = col == 1 ? -1 : 1;
          const double at = col;
          background[static_cast<std::size_t>(col - 1)] =
              static_cast<float>(TG01BD(&flag, &nn, u.data(), sv.data(), dv.data(), &at));
        }
        model.kind = extraction::BackgroundModel::Kind::Spline;
        model.knots = u;
        model.values = sv;
        model.derivatives = dv;
      }
      // The background is stored only after a complete pass, so a refusal in a later pass leaves
      // the last good curve in place.
      s_.XCutBackground = background;
      fitted = true;
      if (pass >= ex.SplineDegXMaxIter) break;
      // All points are judged again by the newest curve, so one rejected in an earlier pass can
      // come back.
      std::fill(kept.begin(), kept.end(), static_cast<std::int16_t>(-1));
      const int kept_count = extraction::EvaluateBackgroundModel(x, y, kept, 3.0F, model);
      // Another pass needs more kept points than SplineDegX and more than 3: with 8 knots, 9
      // points go on and 8 stop. The curve just fitted stands then.
      if (!(kept_count > ex.SplineDegX && kept_count > 3)) break;
    }
    // The refusal is shown only when not even the first pass gave a curve.
    if (!fitted && !refusal.empty()) dialogs_.message(refusal);
  }
  plotFREE_Xcut();
  ui_.frame4_visible = true;
}

void MaskEditor::xcuts_quit() {
  const int n2 = naxis2();
  c_.cut->image_column.assign(static_cast<std::size_t>(n2), 0.0F);
  // The fits left the curve of another column in the work array, so it is cleared and the cut of
  // the current column is read from the image again.
  c_.cut->work.assign(static_cast<std::size_t>(n2), 0.0F);
  s_.XCutBackground.clear();
  for (int r = 1; r <= n2; ++r) c_.cut->image_column[static_cast<std::size_t>(r - 1)] = pixel(c_.cut->column, r);
  c_.cut->image_column = imagebench::CutAcrossTheOrder(c_.cut->image_column);
  s_.ToolMode = kModeEdit;
  s_.YCutKnotCount = 0;
  ui_.frame4_visible = false;
  // The window was in columns and now counts rows again, so it goes back to the whole cut.
  s_.PlotFrom = 1;
  s_.PlotTo = n2;
  ui_.menu_enabled = true;
  plotFREE();
}

void MaskEditor::xcuts_fit_image_save() { dialogs_.message(std::string("Not available yet")); }

}  // namespace telk::maskedit
