/*
 * Finds further echelle orders from the first two, whose rows per column are given as templates,
 * and saves the result as a mask. The form edits the shared settings directly, and the sign of the
 * order count then picks the search: positive steps upward at several columns, negative traces
 * each order from the middle column. Both searches fill the stored orders and return a count,
 * which create keeps for saving. After start the object waits for an opinion: save, repeat or
 * leave. The context is held by pointer, so it must live until then.
 */
#include "imagebench/orders/auto_mask.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "common/number_text.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
#include "numerics/peak_centroid.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/sorting.hpp"

namespace telk::orders {
namespace {

using text::round_half_even;

constexpr const char* kParameterTitle = "Procedure can't be continued...";

// NaN becomes 0 and values outside 16 bits stop at the limits, since converting them directly
// would be undefined. The cast drops the fraction: 40000 gives 32767, 2.9 gives 2.
std::int16_t saturate16(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int16_t>(std::clamp<double>(v, -32768.0, 32767.0));
}

std::int16_t rounded16(double v) { return saturate16(static_cast<double>(round_half_even(std::clamp(v, -1e9, 1e9)))); }

}  // namespace

// --- the parameter window -------------------------------------------------------------------------------------

AutoMaskForm::AutoMaskForm(AutoMaskSettings& settings, int naxis1, platform::Dialogs& dialogs)
    : settings_(settings), naxis1_(naxis1), dialogs_(dialogs) {}

// Zero counts as not set and gets a default; for an image 2048 columns wide X2 becomes 1998.
// Passing the values through the change functions also fills the displayed texts.
void AutoMaskForm::load() {
  if (settings_.AutoMaskOrders == 0) settings_.AutoMaskOrders = 3;
  if (settings_.AutoMaskMarks == 0) settings_.AutoMaskMarks = 15;
  if (settings_.AutoMaskX1 == 0) settings_.AutoMaskX1 = 50;
  if (settings_.AutoMaskX2 == 0) settings_.AutoMaskX2 = saturate16(naxis1_ - 50);
  change_orders(text::integer_text(settings_.AutoMaskOrders));
  change_marks(text::integer_text(settings_.AutoMaskMarks));
  change_x1(text::integer_text(settings_.AutoMaskX1));
  change_x2(text::integer_text(settings_.AutoMaskX2));
  shown_ = true;
}

// Negative counts are kept, because create takes the sign as the choice of search. The cap of 300
// lies above the 200 that ok accepts, so 250 stays in the box and is refused there.
void AutoMaskForm::change_orders(const std::string& typed) {
  double v = static_cast<double>(round_half_even(std::clamp(text::leading_number(typed), -1e9, 1e9)));
  if (v > 300) v = 300;
  settings_.AutoMaskOrders = saturate16(v);
  texts_[0] = text::integer_text(settings_.AutoMaskOrders);
}

namespace {
// The sign has no meaning for marks and columns, so a negative entry becomes 0.
std::int16_t count_value(const std::string& typed) {
  double v = text::leading_number(typed);
  if (v < 0) v = 0;
  if (v > 32767) v = 32767;
  return rounded16(v);
}
}  // namespace

void AutoMaskForm::change_marks(const std::string& typed) {
  settings_.AutoMaskMarks = count_value(typed);
  texts_[1] = text::integer_text(settings_.AutoMaskMarks);
}
void AutoMaskForm::change_x1(const std::string& typed) {
  settings_.AutoMaskX1 = count_value(typed);
  texts_[2] = text::integer_text(settings_.AutoMaskX1);
}
void AutoMaskForm::change_x2(const std::string& typed) {
  settings_.AutoMaskX2 = count_value(typed);
  texts_[3] = text::integer_text(settings_.AutoMaskX2);
}

// A negative order count skips the checks, because the search it selects uses neither the marks
// nor X1 and X2. A refusal shows one message and leaves the form open with its values.
bool AutoMaskForm::ok() {
  AutoMaskSettings& s = settings_;
  const auto refuse = [&](const std::string& message, const char* title) {
    dialogs_.message(message, title);
    return false;
  };
  if (s.AutoMaskOrders >= 0) {
    if (s.AutoMaskOrders < 3 || s.AutoMaskOrders > 200)
      return refuse("ERROR: Orders must be in range 3-200", kParameterTitle);
    if (s.AutoMaskMarks < 3 || s.AutoMaskMarks > 30) return refuse("ERROR: MARKS must be in range 3-30", kParameterTitle);
    // The messages name the highest value accepted.
    const std::string top = text::integer_text(naxis1_ - 3);
    if (s.AutoMaskX1 < 3 || s.AutoMaskX1 > naxis1_ - 3) return refuse("ERROR: X1 must be in range 3-" + top, kParameterTitle);
    if (s.AutoMaskX2 < 3 || s.AutoMaskX2 > naxis1_ - 3) return refuse("ERROR: X2 must be in range 3-" + top, kParameterTitle);
    // Swapped before the distance test, so the columns may be typed in either order. The texts
    // must follow the settings.
    if (s.AutoMaskX2 < s.AutoMaskX1) {
      std::swap(s.AutoMaskX1, s.AutoMaskX2);
      texts_[2] = text::integer_text(s.AutoMaskX1);
      texts_[3] = text::integer_text(s.AutoMaskX2);
    }
    // The columns must be at least 31 apart: 50 and 80 are refused, 50 and 81 pass.
    if (s.AutoMaskX2 - s.AutoMaskX1 <= 30) return refuse("X1 too close to X2", "ERROR");
  }
  shown_ = false;
  return true;
}

// --- the search -----------------------------------------------------------------------------------------------

std::vector<int> OrdersWithoutFit(const std::vector<StoredOrder>& orders) {
  std::vector<int> left_out;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    // The set counts distinct columns: marks at 10, 10, 20 and 30 make three, so that order is
    // reported. The numbers returned start at 1.
    const std::set<std::int16_t> columns(orders[i].xs.begin(), orders[i].xs.end());
    if (columns.size() < 4) left_out.push_back(static_cast<int>(i) + 1);
  }
  return left_out;
}

AutoMask::AutoMask(AutoMaskSettings& settings, platform::Dialogs& dialogs, OrderTracingView& view, AutoMaskHost& host)
    : settings_(settings), dialogs_(dialogs), view_(view), host_(host) {}

// At each sampled column the search climbs from order 2, predicting the next row from the last
// spacing and correcting it within a window. A break ends just that column, so higher orders can
// end up with fewer marks than lower ones.
int AutoMask::find_mode_a(AutoMaskContext& c) {
  const int naxis1 = static_cast<int>(c.image.size1());
  const int naxis2 = static_cast<int>(c.image.size2());
  const int orders = settings_.AutoMaskOrders;
  const int marks = settings_.AutoMaskMarks;
  // Fewer than two marks would divide by zero in the step below. On refusal the stored orders stay
  // as they are, and at most the two starting orders are reported.
  if (orders < 3 || marks < 2 || c.first_template.size() < static_cast<std::size_t>(naxis1) ||
      c.second_template.size() < static_cast<std::size_t>(naxis1))
    return std::min<int>(static_cast<int>(c.marks.stored_orders.size()), 2);
  c.marks.stored_orders.resize(static_cast<std::size_t>(orders));
  // Orders 3.. are found afresh: only the marks actually found are kept.
  for (int k = 3; k <= orders; ++k) c.marks.stored_orders[static_cast<std::size_t>(k - 1)] = StoredOrder{};
  // Whole-number step: 50 to 1998 with 15 marks gives 1948 / 14 = 139, so the last column is 1996,
  // not 1998.
  const int dx = (settings_.AutoMaskX2 - settings_.AutoMaskX1) / (marks - 1);
  const bool analizator = c.mask_type == "ANALIZATOR";

  for (int j = 1; j <= marks; ++j) {
    const int x = settings_.AutoMaskX1 + (j - 1) * dx;
    if (x < 1 || x > naxis1) continue;
    // The templates are indexed from 0 while columns count from 1. Both d and m start again from
    // them at each column, so an error does not carry over to the next.
    int d = c.second_template[static_cast<std::size_t>(x - 1)] - c.first_template[static_cast<std::size_t>(x - 1)];
    int m = c.second_template[static_cast<std::size_t>(x - 1)];
    for (int k = 3; k <= orders; ++k) {
      const int p = m + d;
      // For the brightest-row search the half width is a quarter of the spacing: m = 160 and d =
      // 40 predict row 200 and search 190 to 210.
      const int half = analizator ? 2 : (c.gravity_centre ? c.ycut_pm : d / 4);
      int lo = p - half, hi = p + half;
      // A window holding no rows (negative spacing) or lying wholly outside the image ends this column.
      if (lo > hi || hi < 1 || lo > naxis2) break;
      lo = std::max(lo, 1);
      hi = std::min(hi, naxis2);
      int t = 0;
      if (analizator) {
        // A two-beam mask has its centre where the beams meet, so the darkest row is taken. NaN
        // pixels fail the comparison and are passed over.
        float best = 1e38f;
        for (int r = lo; r <= hi; ++r)
          if (c.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) < best)
            best = c.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)), t = r;
      } else if (c.gravity_centre) {
        if (lo == hi) break;  // the window collapsed on an edge row
        float level = 0.0f;
        const float centre = numerics::ImageColumnCentroid(c.image, x, lo, hi, level);
        t = std::clamp<int>(static_cast<int>(round_half_even(centre)), 1, naxis2);
      } else {
        float best = -1e38f;
        for (int r = lo; r <= hi; ++r)
          if (c.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) > best)
            best = c.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)), t = r;
      }
      if (t == 0) break;  // only blank pixels in the window
      StoredOrder& order = c.marks.stored_orders[static_cast<std::size_t>(k - 1)];
      order.xs.push_back(static_cast<std::int16_t>(x));
      order.ys.push_back(static_cast<std::int16_t>(t));
      view_.draw_circle(static_cast<float>(x), static_cast<float>(t), 3, MarkColour::Yellow);
      // The spacing follows the rows found: from 160 to 203 gives d = 43 and predicts 246. The
      // floor of 5 keeps the search moving upward.
      d = (t - m >= 5) ? t - m : 5;
      m = t;
    }
  }
  view_.refresh();
  // The requested count is returned even if some orders got few marks; save_mask drops those.
  return orders;
}

// Locates each order by centroid at the middle column, traces it with AddOrderMark and fits the
// marks. The first order that fails ends the search, because the next prediction depends on it.
int AutoMask::find_mode_b(AutoMaskContext& c) {
  const int naxis1 = static_cast<int>(c.image.size1());
  const int naxis2 = static_cast<int>(c.image.size2());
  const int orders = std::abs(settings_.AutoMaskOrders);
  // The sign has done its work once this search runs; the count is stored positive, so the form
  // shows it that way when the search is repeated.
  settings_.AutoMaskOrders = static_cast<std::int16_t>(orders);
  const int xm = naxis1 / 2;
  if (orders < 3 || xm < 1 || c.first_template.size() < static_cast<std::size_t>(naxis1) ||
      c.second_template.size() < static_cast<std::size_t>(naxis1))
    return std::min<int>(static_cast<int>(c.marks.stored_orders.size()), 2);
  int g = c.second_template[static_cast<std::size_t>(xm - 1)] - c.first_template[static_cast<std::size_t>(xm - 1)];
  int m = c.second_template[static_cast<std::size_t>(xm - 1)];
  c.marks.stored_orders.resize(static_cast<std::size_t>(orders));
  int produced = 2;
  for (int k = 3; k <= orders; ++k) {
    int p = m + g;
    bool left_image = false;
    // The second pass centres the window on the first result: a prediction of 200 with ycut_pm 5
    // searches 195 to 205, and a centroid at 203 then searches 198 to 208.
    for (int pass = 0; pass < 2; ++pass) {
      const int lo = std::clamp(p - c.ycut_pm, 1, naxis2);
      const int hi = std::clamp(p + c.ycut_pm, 1, naxis2);
      // Both ends are clamped, so a window beyond the image shrinks to one edge row: around 310 in
      // 300 rows both ends become 300.
      if (lo >= hi) {
        left_image = true;
        break;
      }
      float level = 0.0f;
      const float centre = numerics::ImageColumnCentroid(c.image, xm, lo, hi, level);
      p = std::clamp<int>(static_cast<int>(round_half_even(centre)), 1, naxis2);
    }
    if (left_image) break;
    // The working marks hold one order at a time; without the reset the previous order's marks
    // would enter this fit.
    c.marks.mark_count = 0;
    if (!AddOrderMark(c.image, c.marks, xm, p, c.tracing, false, view_)) break;
    const std::size_t n = static_cast<std::size_t>(c.marks.mark_count);
    numerics::QuickSortPair(std::span<float>(c.marks.mark_x.data(), n), std::span<float>(c.marks.mark_y.data(), n));
    auto fitted = numerics::FitPolynomialOverImageWidth(3, std::span<const float>(c.marks.mark_x.data(), n),
                                                         std::span<const float>(c.marks.mark_y.data(), n), naxis1);
    if (!fitted) break;  // an order that cannot be fitted ends the search
    c.marks.trace_curve = std::move(*fitted);
    for (int x = 1; x <= naxis1; ++x)
      view_.draw_point(static_cast<float>(x), c.marks.trace_curve[static_cast<std::size_t>(x - 1)], MarkColour::Yellow);
    StoredOrder& order = c.marks.stored_orders[static_cast<std::size_t>(k - 1)];
    order = StoredOrder{};
    for (std::size_t i = 0; i < n; ++i) {
      order.xs.push_back(rounded16(c.marks.mark_x[i]));
      order.ys.push_back(rounded16(c.marks.mark_y[i]));
    }
    produced = k;
    // Here m is still the previous order's row, so this must come before m = p. A curve value of
    // 203.4 above row 160 gives a spacing of 43.
    g = static_cast<int>(round_half_even(c.marks.trace_curve[static_cast<std::size_t>(xm - 1)] - m));
    m = p;
  }
  c.marks.mark_count = 0;
  // Cuts off the places reserved for orders that were not reached; with none found the two
  // starting orders remain.
  c.marks.stored_orders.resize(static_cast<std::size_t>(produced));
  view_.refresh();
  return produced;
}

int AutoMask::create(AutoMaskContext& c) {
  AutoMaskForm form(settings_, static_cast<int>(c.image.size1()), dialogs_);
  form.load();
  host_.run_form(form);
  produced_ = settings_.AutoMaskOrders > 0 ? find_mode_a(c) : find_mode_b(c);
  c.marks.order_count = produced_;
  return produced_;
}

void AutoMask::start(AutoMaskContext& c) {
  context_ = &c;
  create(c);
  // Set before the question is shown, because opinion ignores an answer while waiting_ is false.
  waiting_ = true;
  host_.show_opinion();
}

// Works on a copy limited to the orders produced, so the stored orders stay complete for another
// attempt. The kept orders close up: if order 2 is dropped, the former order 3 takes the second
// place, while the message uses the numbers from before.
Result AutoMask::save_mask(AutoMaskContext& c) {
  std::vector<StoredOrder> orders(c.marks.stored_orders.begin(),
                                  c.marks.stored_orders.begin() +
                                      std::min<std::ptrdiff_t>(produced_, static_cast<std::ptrdiff_t>(c.marks.stored_orders.size())));
  const std::vector<int> left_out = OrdersWithoutFit(orders);
  std::vector<StoredOrder> kept;
  for (std::size_t i = 0; i < orders.size(); ++i)
    if (std::find(left_out.begin(), left_out.end(), static_cast<int>(i) + 1) == left_out.end())
      kept.push_back(orders[i]);
  if (!left_out.empty()) {
    std::string list;
    for (int n : left_out) list += (list.empty() ? "" : ", ") + text::integer_text(n);
    dialogs_.message("Orders " + list + " have fewer than 4 marks at distinct columns and are left out of the mask.",
                     "Save Mask");
  }
  const std::string type = c.mask_type == "ANALIZATOR" ? "ANALIZATOR" : "CENTRAL";
  Result r = WriteMaskFile(c.mask_path.string(), type, kept);
  if (!r) dialogs_.message(r.message(), "ERROR");
  return r;
}

// Save, Repeat and Leave clear waiting_ before they call the host, so a second answer arriving
// meanwhile is ignored. A failed save and a repeated search set it again.
void AutoMask::opinion(Opinion answer) {
  if (!waiting_ || context_ == nullptr) return;
  AutoMaskContext& c = *context_;
  switch (answer) {
    case Opinion::Save:
      waiting_ = false;
      c.marks.order_count = produced_;
      if (!save_mask(c)) {
        // Not written: the user may try again.
        waiting_ = true;
        host_.show_opinion();
        break;
      }
      host_.end_mask_creation();
      break;
    case Opinion::Repeat:
      waiting_ = false;
      // The view is redrawn before the search starts, since the search draws its new marks on it.
      host_.redraw_image_view();
      start(c);
      break;
    case Opinion::Leave:
      waiting_ = false;
      // A count of 0 marks the creation as abandoned; the stored orders themselves are not cleared
      // here.
      c.marks.order_count = 0;
      host_.end_mask_creation();
      break;
    case Opinion::Waiting:
      break;
  }
}

}  // namespace telk::orders
