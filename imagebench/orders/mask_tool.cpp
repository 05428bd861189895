/*
 * Turns the marks set on an image into a fitted trace, and the trace into either a stored order of
 * a mask or a summed profile in a graph. degree_button sorts and fits the marks, then ProfilePlot
 * draws the curve and hands over to store_order in "CREATE MASK" or to extract_profile otherwise.
 * The steps share the marks and `trace_curve` behind ctx_, whose references write straight into
 * the workbench's own values. `trace_curve` must hold the current trace before ProfilePlot runs,
 * because extract_profile overwrites it with sums. Storing the second order can start the
 * automatic mask, and while that waits the degree, C and A buttons do nothing.
 */
#include "imagebench/orders/mask_tool.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>

#include "common/number_text.hpp"
#include "imagebench/orders/mark_geometry.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/sorting.hpp"
#include "platform/profile.hpp"

namespace telk::orders {
namespace {

using text::round_half_even;

}  // namespace

// --- the tool -----------------------------------------------------------------------------------------------------

MaskTool::MaskTool(MaskToolContext context, platform::Dialogs& dialogs, OrderTracingView& view, MaskToolHost& host)
    : ctx_(std::move(context)), dialogs_(dialogs), view_(view), host_(host), auto_(ctx_.auto_mask, dialogs, view, host) {}

bool MaskTool::creating() const { return ctx_.workbench_mode && ctx_.workbench_mode() == "CREATE MASK"; }

int MaskTool::checked_option() const {
  if (ctx_.table.mask_type == "AUTO") return 1;
  if (ctx_.table.mask_type == "MANUAL") return 2;
  if (ctx_.table.mask_type == "ANALIZATOR") return 3;
  return 0;
}

void MaskTool::update_marks_label() {
  texts_.marks_label = "Marks: " + text::integer_text(ctx_.marks.mark_count);
  view_.marks_label(texts_.marks_label);
}

void MaskTool::load() {
  // Without a settings file the values already in `create` stand, and the texts below show those.
  if (!ctx_.settings_file.empty()) ctx_.create.load_finding(platform::Profile::load(ctx_.settings_file));
  texts_.finding_step = text::integer_text(ctx_.create.FindingStep);
  texts_.exit_criterion = text::general_text_leading_zero(ctx_.create.FindingExitCriteria);
  open_ = true;
  caption_ = ctx_.workbench_mode ? ctx_.workbench_mode() : std::string();
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& ch : caption_) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  texts_.aperture = text::integer_text(ctx_.aperture);
  texts_.cross_cut = text::integer_text(ctx_.ycut_pm);
  update_marks_label();
  if (ctx_.table.mask_type.empty()) ctx_.table.mask_type = "AUTO";
}

void MaskTool::query_unload() {
  if (ctx_.settings_file.empty()) return;
  // The margins must be fetched before store(), or the tool's old copies would overwrite what the
  // main window's keys have set since.
  if (ctx_.refresh_margins) ctx_.refresh_margins(ctx_.create);
  platform::Profile ini = platform::Profile::load(ctx_.settings_file);
  ctx_.create.store(ini);
  if (Result r = ini.save(); !r) dialogs_.message(r.message(), "ERROR");
}

void MaskTool::option(int index) {
  static const char* kKinds[] = {"AUTO", "MANUAL", "ANALIZATOR"};
  if (index < 1 || index > 3) return;
  ctx_.table.mask_type = kKinds[index - 1];
}

void MaskTool::change_finding_step(const std::string& typed) {
  // The inner clamp keeps a huge number within range for the rounding; the outer one holds the
  // step to 5..100. Typing 250 sets 100 while the text box keeps "250".
  ctx_.create.FindingStep =
      static_cast<std::int16_t>(std::clamp<std::int64_t>(round_half_even(std::clamp(text::leading_number(typed), -1e9, 1e9)), 5, 100));
  texts_.finding_step = typed;
}

void MaskTool::change_exit_criterion(const std::string& typed) {
  texts_.exit_criterion = typed;
  // Text that does not begin with a number leaves the criterion as it was, so a half-typed entry
  // does no harm; 0.95 is taken as 0.8.
  if (text::has_leading_number(typed)) ctx_.create.FindingExitCriteria = std::clamp(text::leading_number(typed), 0.2, 0.8);
}

void MaskTool::change_cross_cut(const std::string& typed) {
  // The sign is dropped and the result held to 3..32767, the upper end being the int16 limit: -7
  // gives 7, and 1 gives 3.
  std::int64_t v = std::llabs(round_half_even(std::clamp(text::leading_number(typed), -1e9, 1e9)));
  if (v < 3) v = 3;
  ctx_.ycut_pm = static_cast<std::int16_t>(std::min<std::int64_t>(v, 32767));
  texts_.cross_cut = typed;
}

void MaskTool::degree_button(int degree) {
  if (auto_.waiting()) return;  // the automatic mask waits for its opinion
  MaskMarks& marks = ctx_.marks;
  // A polynomial of degree d has d + 1 coefficients and needs at least as many marks: the cubic
  // button does nothing below four.
  if (degree < 1 || marks.mark_count < degree + 1) return;
  // An even whole number is raised to the next odd one, so that aperture / 2 pixels lie on either
  // side of the centre: 8 becomes 9, four on each side.
  double a = std::clamp(text::leading_number(texts_.aperture), 1.0, 999.0);
  while (a == std::floor(a) && std::fmod(a, 2.0) == 0.0) a += 1.0;
  ctx_.aperture = static_cast<std::int16_t>(round_half_even(a));
  texts_.aperture = text::integer_text(ctx_.aperture);

  const std::size_t n = static_cast<std::size_t>(marks.mark_count);
  // The spans cover only the marks set. The lists are longer, and their unused places would
  // otherwise be sorted and fitted as points.
  std::span<float> xs(marks.mark_x.data(), n), ys(marks.mark_y.data(), n);
  numerics::QuickSortPair(xs, ys);
  const std::string orientation = GetMarksOrientation(marks);
  if (orientation == "Vertical") {
    // For a vertical trace the roles are exchanged: the column is fitted as a function of the row,
    // giving one value for each of the NAXIS2 rows.
    auto fitted = numerics::FitPolynomialOverImageWidth(degree, ys, xs, naxis2());
    if (!fitted) {
      dialogs_.message(fitted.message(), "ERROR");
      return;
    }
    marks.trace_curve = std::move(*fitted);
  } else {
    auto fitted = numerics::FitPolynomialOverImageWidth(degree, xs, ys, naxis1());
    // Returning here skips ProfilePlot, so a failed fit stores no order and leaves the previous
    // curve in place.
    if (!fitted) {
      dialogs_.message(fitted.message(), "ERROR");
      return;
    }
    marks.trace_curve = std::move(*fitted);
    if (ctx_.table.mask_type == "ANALIZATOR") {
      // The whole state is copied because SnapMarksToBeamGap replaces the user's marks with one
      // per column; a failed refit puts them back.
      const MaskMarks before = marks;
      SnapMarksToBeamGap();
      // SnapMarksToBeamGap fills the lists but leaves the count alone, so it is set here to match.
      marks.mark_count = naxis1();
      auto refit = numerics::FitPolynomialOverImageWidth(
          degree, std::span<const float>(marks.mark_x.data(), static_cast<std::size_t>(naxis1())),
          std::span<const float>(marks.mark_y.data(), static_cast<std::size_t>(naxis1())), naxis1());
      if (!refit) {
        marks = before;  // a failed fit stores nothing
        dialogs_.message(refit.message(), "ERROR");
        return;
      }
      marks.trace_curve = std::move(*refit);
      // This must follow the refit, whose curve it samples. It also brings the marks down from one
      // per column to 30 before the order is stored.
      ReDefinerepers();
    }
  }
  ProfilePlot(orientation);
}

// Puts one mark in each column, on the faintest pixel within about a row of the fitted trace.
// `trace_curve` must already hold NAXIS1 values.
void MaskTool::SnapMarksToBeamGap() {
  MaskMarks& marks = ctx_.marks;
  const int w = naxis1(), h = naxis2();
  marks.mark_x.assign(static_cast<std::size_t>(w), 0.0f);
  marks.mark_y.assign(static_cast<std::size_t>(w), 0.0f);
  for (int i = 1; i <= w; ++i) {
    const float t = marks.trace_curve[static_cast<std::size_t>(i - 1)];
    marks.mark_x[static_cast<std::size_t>(i - 1)] = static_cast<float>(i);
    marks.mark_y[static_cast<std::size_t>(i - 1)] = t;
    double running = 1000000000.0;
    // For a trace at 100.3 the rows tried are 99, 100 and 101. If no row qualifies, the mark stays
    // on the trace itself, with its fraction.
    const std::int64_t j1 = round_half_even(t - 1.0), j2 = round_half_even(t + 1.0);
    for (std::int64_t j = j1; j <= j2; ++j) {
      if (!(j > 0 && j < h)) continue;
      const float v = ctx_.image(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
      if (v < running) {
        running = static_cast<double>(round_half_even(v));
        marks.mark_y[static_cast<std::size_t>(i - 1)] = static_cast<float>(j);
      }
    }
  }
}

// Replaces the marks with 30 evenly spaced points of the curve. Dividing the width by 31 keeps
// them off both edges: 3100 columns give marks at 100, 200, ... 3000.
void MaskTool::ReDefinerepers() {
  MaskMarks& marks = ctx_.marks;
  marks.mark_count = 30;
  marks.mark_x.assign(30, 0.0f);
  marks.mark_y.assign(30, 0.0f);
  const int w = naxis1();
  for (int i = 1; i <= 30; ++i) {
    const float x = static_cast<float>(w) / 31.0f * static_cast<float>(i);
    marks.mark_x[static_cast<std::size_t>(i - 1)] = x;
    // On a very narrow image the first position can round to 0, which would index before the
    // curve; the clamp holds it to column 1.
    const int column = std::clamp<int>(static_cast<int>(round_half_even(x)), 1, w);
    marks.mark_y[static_cast<std::size_t>(i - 1)] =
        static_cast<float>(round_half_even(marks.trace_curve[static_cast<std::size_t>(column - 1)]));
  }
}

void MaskTool::store_order() {
  MaskMarks& marks = ctx_.marks;
  // Bringing the list to order_count first makes the push below land at the element that belongs
  // to the new order.
  marks.stored_orders.resize(static_cast<std::size_t>(marks.order_count));
  StoredOrder order;
  for (int i = 0; i < marks.mark_count; ++i) {
    order.xs.push_back(text::round_to_int16(marks.mark_x[static_cast<std::size_t>(i)]));
    order.ys.push_back(text::round_to_int16(marks.mark_y[static_cast<std::size_t>(i)]));
  }
  marks.stored_orders.push_back(std::move(order));
  ++marks.order_count;
  // Only the count is cleared, which starts the next order. `trace_curve` must survive, since the
  // templates below are made from it.
  marks.mark_count = 0;
  update_marks_label();
  const std::string& kind = ctx_.table.mask_type;
  if (kind != "AUTO" && kind != "ANALIZATOR") return;
  auto make_template = [&] {
    std::vector<std::int16_t> t;
    for (float v : marks.trace_curve) t.push_back(text::round_to_int16(v));
    return t;
  };
  if (marks.order_count == 1) {
    first_template_ = make_template();
  } else if (marks.order_count == 2) {
    // The test is for exactly two orders, so a third does not start the search again, but removing
    // the second with C and storing another does, with a fresh second template.
    second_template_ = make_template();
    if (ctx_.refresh_margins) ctx_.refresh_margins(ctx_.create);
    TracingSettings tracing;
    tracing.step = ctx_.create.FindingStep;
    tracing.half_width = ctx_.ycut_pm;
    tracing.exit_criterion = static_cast<float>(ctx_.create.FindingExitCriteria);
    tracing.margins = TracingMargins{ctx_.create.marginY1, ctx_.create.marginY2};
    // The context is kept in a member so that it outlives this call, as the automatic mask can
    // still be waiting for its opinion afterwards.
    auto_context_.reset();
    auto_context_.emplace(AutoMaskContext{ctx_.image, marks, ctx_.table.mask_type, first_template_, second_template_,
                                          tracing, ctx_.ycut_pm, ctx_.gravity_centre, ctx_.mask_path});
    auto_.start(*auto_context_);
  }
}

// Replaces each trace position in `trace_curve` with the image's sum over the aperture there. The
// positions are lost, so a second call needs a new fit.
void MaskTool::extract_profile(bool vertical) {
  MaskMarks& marks = ctx_.marks;
  const int h = ctx_.aperture / 2;
  const int along = vertical ? naxis2() : naxis1();  // positions of the profile
  const int across = vertical ? naxis1() : naxis2(); // the aperture runs over these
  const auto pixel = [&](int pos, int cross) {
    return vertical ? ctx_.image(static_cast<std::size_t>(cross), static_cast<std::size_t>(pos))
                    : ctx_.image(static_cast<std::size_t>(pos), static_cast<std::size_t>(cross));
  };
  for (int p = 1; p <= along && p <= static_cast<int>(marks.trace_curve.size()); ++p) {
    float& t = marks.trace_curve[static_cast<std::size_t>(p - 1)];
    if (h < 1) {
      const std::int64_t r = round_half_even(t);
      if (r >= 1 && r <= across) t = pixel(p, static_cast<int>(r));
      continue;
    }
    // The aperture is clipped to the image, so sums near an edge cover fewer pixels. With h = 4, a
    // trace at 100.3 sums rows 96..104, while one at 2.3 sums only 1..6.
    const std::int64_t r1 = std::max<std::int64_t>(round_half_even(t - h), 1);
    const std::int64_t r2 = std::min<std::int64_t>(round_half_even(t + h), across);
    double sum = 0.0;
    for (std::int64_t r = r1; r <= r2; ++r) sum += pixel(p, static_cast<int>(r));
    t = static_cast<float>(sum);
  }
}

void MaskTool::ProfilePlot(const std::string& orientation) {
  MaskMarks& marks = ctx_.marks;
  const int h = ctx_.aperture / 2;
  const bool vertical = orientation == "Vertical";
  if (!vertical && orientation != "Normal") return;
  // Stored orders are read as one row per column, which a vertical trace cannot give, so it is
  // refused before anything is drawn.
  if (vertical && creating()) {
    dialogs_.message("MASK must be horizontal ", "ERROR");
    return;
  }
  const int along = vertical ? naxis2() : naxis1();
  if (marks.trace_curve.size() < static_cast<std::size_t>(along)) return;
  for (int p = 1; p <= along; ++p) {
    const float t = marks.trace_curve[static_cast<std::size_t>(p - 1)];
    // Draws the lower edge, centre and upper edge. This has to come before extract_profile, which
    // turns the positions into light sums.
    for (float c : {t - static_cast<float>(h), t, t + static_cast<float>(h)}) {
      if (vertical)
        view_.draw_point(c, static_cast<float>(p), MarkColour::Yellow);
      else
        view_.draw_point(static_cast<float>(p), c, MarkColour::Yellow);
    }
  }
  view_.refresh();
  if (!vertical && creating()) {
    store_order();
    return;
  }
  extract_profile(vertical);
  const std::string mode = ctx_.workbench_mode ? ctx_.workbench_mode() : std::string();
  if (Result r = AddGraphCurve(ctx_.curves, std::span<const float>(marks.trace_curve.data(), static_cast<std::size_t>(along)), 1,
                               along, mode);
      !r) {
    dialogs_.message(r.message(), "ERROR");
    return;
  }
  // The graph's range is reset to the curves' full extent, so an earlier zoom does not hide the
  // new profile.
  ctx_.graph_view.ViewXFrom = ctx_.curves.first_x;
  ctx_.graph_view.ViewXTo = ctx_.curves.last_x;
  PlotGraphCurves(ctx_.curves, ctx_.graph_view, ctx_.graph);
}

void MaskTool::button_y() {
  MaskMarks& marks = ctx_.marks;
  if (marks.mark_count < 1) return;
  const std::int16_t kept = ctx_.aperture;
  // With an aperture of 1 the half-width is 0, so extract_profile takes single pixels and the plot
  // is the bare image column. The user's aperture is put back afterwards.
  ctx_.aperture = 1;
  marks.trace_curve.assign(static_cast<std::size_t>(naxis2()), marks.mark_x[static_cast<std::size_t>(marks.mark_count - 1)]);
  ProfilePlot("Vertical");
  ctx_.aperture = kept;
}

void MaskTool::button_c() {
  if (auto_.waiting()) return;
  MaskMarks& marks = ctx_.marks;
  // Works in two stages: the first press drops the marks of the order in progress, and only a
  // press with no marks removes the last stored order.
  if (marks.mark_count != 0) {
    marks.mark_count = 0;
  } else if (marks.order_count > 0) {
    --marks.order_count;
    marks.stored_orders.resize(static_cast<std::size_t>(marks.order_count));
  }
  update_marks_label();
  host_.redraw_image_view();
}

void MaskTool::button_a() {
  if (auto_.waiting()) return;
  host_.set_tool_visible(false);
  host_.show_order_finder();
}

}  // namespace telk::orders
