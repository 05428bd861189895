/*
 * Turns the marks of a trace into a summed profile and keeps up to three such traces as groups.
 * While a group is empty, click_app sorts the current marks, fits them and plots one profile; once
 * the three are filled it writes them out and replays each through the same fit and plot. trace_
 * links the two steps and changes its meaning on the way: fit_trace fills it with rows, and
 * ProfilePlot overwrites these with sums, so each plot needs a fresh fit before it. The marks,
 * groups, aperture and curves are reached through the context's pointers and belong to the caller.
 */
#include "imagebench/maskedit/profile9_tool.hpp"

#include <algorithm>
#include <cmath>

#include "common/atomic_file.hpp"
#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "imagebench/maskedit/pixel_rounding.hpp"
#include "imagebench/orders/mark_geometry.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/sorting.hpp"

namespace telk::maskedit {

// The dialogs are held by reference and the context's objects by pointer, so they must outlive the
// tool.
Profile9Tool::Profile9Tool(Profile9Context context, platform::Dialogs& dialogs)
    : c_(std::move(context)), dialogs_(dialogs) {}

void Profile9Tool::load() {
  aperture_text_ = text::integer_text(c_.aperture ? *c_.aperture : 99);
  marks_label_ = "Marks: " + text::integer_text(c_.marks ? c_.marks->mark_count : 0);
  // Each stored trace keeps its own group: a new set, or one loaded from "Profile9.pos", starts at group 1.
  counter_ = 0;
}

// On failure trace_ keeps its former content, which after a plot is a profile and not a curve of
// rows; callers must therefore not plot when this returns false.
bool Profile9Tool::fit_trace() {
  const orders::MaskMarks& m = *c_.marks;
  const std::span<const float> xs(m.mark_x.data(), static_cast<std::size_t>(m.mark_count));
  const std::span<const float> ys(m.mark_y.data(), static_cast<std::size_t>(m.mark_count));
  auto fit = numerics::FitPolynomialOverImageWidth(2, xs, ys, naxis1());
  if (!fit) {
    dialogs_.message("The marks do not fix a parabola: " + fit.message());
    return false;
  }
  trace_ = std::move(*fit);
  return true;
}

void Profile9Tool::click_app() {
  double a = text::leading_number(aperture_text_);
  // A number outside 1..999 is refused with the range; the box shows the aperture in use again. A text without a
  // number reads as 1.
  if (const std::string refusal = text::OutOfRange("Aperture", a, 1, 999);
      !refusal.empty() && text::has_leading_number(aperture_text_)) {
    dialogs_.message(refusal);
    if (c_.aperture) aperture_text_ = text::integer_text(*c_.aperture);
    return;
  }
  if (a < 1) a = 1;
  // An even number is raised to the next odd one so that the aperture has a centre row with
  // equally many rows on both sides: 10 becomes 11, five rows each way. The largest even entry,
  // 998, becomes 999 and stays in range.
  if (a == std::floor(a) && std::fmod(a, 2.0) == 0) a += 1;
  const int ap = round_even(a);
  if (c_.aperture) *c_.aperture = static_cast<std::int16_t>(ap);
  aperture_text_ = text::integer_text(ap);
  std::array<Profile9Group, 3>& groups = *c_.groups;
  orders::MaskMarks& marks = *c_.marks;
  const bool incomplete = std::any_of(groups.begin(), groups.end(), [](const Profile9Group& g) { return g.empty(); });
  if (incomplete) {
    // A parabola has three coefficients, so fewer than three marks cannot fix it; the aperture
    // entered above is kept all the same.
    if (marks.mark_count < 3) return;
    // Sorts by X and carries each Y along, so the orientation test and the fit see the marks from
    // left to right in whatever order they were placed.
    numerics::QuickSortPair(std::span<float>(marks.mark_x.data(), static_cast<std::size_t>(marks.mark_count)),
                              std::span<float>(marks.mark_y.data(), static_cast<std::size_t>(marks.mark_count)));
    if (orders::GetMarksOrientation(marks) != "Normal") {
      dialogs_.message("MASK must be horizontal ", "ERROR");
      return;
    }
    if (fit_trace()) ProfilePlot();
    return;
  }
  // All three traces are stored: write them, then redo their profiles from the stored marks.
  const std::array<Profile9Group, 3> stored = groups;
  const bool whole = std::all_of(stored.begin(), stored.end(), [](const Profile9Group& g) { return g.size() >= 3; });
  // The file is written (or, for a short set, removed) only over the version the mode read.
  const auto over_the_version_read = [this](const std::function<Result(const std::filesystem::path&)>& change) {
    if (c_.pos_file == nullptr || c_.pos_file->path.empty()) return;
    // held has to be tested before the change runs and stay alive until it is done; on a refusal
    // its message is shown and the file is not touched.
    const PairRewrite held(*c_.pos_file);
    if (!held) {
      dialogs_.message(held.problem());
      return;
    }
    if (Result r = change(c_.pos_file->path); !r)
      dialogs_.message("Cannot write " + c_.pos_file->path.string() + ": " + r.message());
  };
  if (whole)
    over_the_version_read([&](const std::filesystem::path& file) { return write_file_atomically(file, pos_file_text(stored)); });
  // Starting from 0 sends the three replayed traces back into groups 1, 2 and 3, and lets the
  // third one trigger the panels.
  counter_ = 0;
  for (const Profile9Group& g : stored) {
    // With group sizes 3, 2 and 4 nothing was written above; the first trace is replotted, then
    // the second removes the file and ends the replay. The error code is not looked at, so a file
    // that is already gone brings no message.
    if (g.size() < 3) {
      over_the_version_read([](const std::filesystem::path& file) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return Result::success();
      });
      return;
    }
    marks.mark_count = 0;
    for (const auto& [x, y] : g) marks.append(x, y);
    if (!fit_trace()) return;
    ProfilePlot();
  }
}

void Profile9Tool::click_clear() {
  if (c_.marks) c_.marks->mark_count = 0;
  for (Profile9Group& g : *c_.groups) g.clear();
  counter_ = 0;
  marks_label_ = "Marks: 0";
  if (c_.redraw_image_view) c_.redraw_image_view();
}

// Expects trace_ to hold one row per image column, and leaves it holding one profile value per
// column. A length that does not match the image returns before the counter, groups or marks
// change.
void Profile9Tool::ProfilePlot() {
  const int n1 = naxis1(), n2 = naxis2();
  const int aperture = c_.aperture ? *c_.aperture : 1;
  const int h = aperture / 2;
  if (static_cast<int>(trace_.size()) != n1 || n1 == 0) return;
  // 1.
  if (c_.draw_trace) c_.draw_trace(trace_, h);
  // 2. The current marks become the next group.
  orders::MaskMarks& marks = *c_.marks;
  ++counter_;
  if (counter_ > 3) counter_ = 1;
  Profile9Group& g = (*c_.groups)[static_cast<std::size_t>(counter_ - 1)];
  g.clear();
  for (int i = 0; i < marks.mark_count; ++i)
    g.emplace_back(static_cast<std::int16_t>(round_even(marks.mark_x[static_cast<std::size_t>(i)])),
                   static_cast<std::int16_t>(round_even(marks.mark_y[static_cast<std::size_t>(i)])));
  marks.mark_count = 0;
  marks_label_ = "Marks: 0";
  // 3. The sums across the aperture, rows outside the image left out.
  const Matrix<float>& img = *c_.image;
  for (int x = 1; x <= n1; ++x) {
    float& t = trace_[static_cast<std::size_t>(x - 1)];
    if (h < 1) {
      const int r = round_even(t);
      // A curve row outside the image has no pixel: its profile value is 0.
      t = (r >= 1 && r <= n2) ? img(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) : 0.0F;
    } else {
      // With h = 5 and a curve row of 100.4 the rows are 95 to 105, eleven in all. If the curve
      // runs far outside the image, r1 exceeds r2 and the sum stays 0.
      const int r1 = std::max(1, round_even(t - h)), r2 = std::min(n2, round_even(t + h));
      float s = 0;
      for (int r = r1; r <= r2; ++r) s += img(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
      t = s;
    }
  }
  // 4.
  if (c_.curves) (void)orders::AddGraphCurve(*c_.curves, trace_, 1, n1, "PROFILE9");
  // 5.
  if (counter_ == 3) {
    if (c_.graph_view && c_.graph_host && c_.curves) {
      orders::GraphViewState& v = *c_.graph_view;
      for (int k = 1; k <= 9; ++k) {
        // A limit of 0 counts as not set and is opened to the full image width; other limits are
        // kept. The nine are filled in before the first panel is drawn.
        if (v.left(k) == 0) v.left(k) = 1;
        if (v.right(k) == 0) v.right(k) = static_cast<std::int16_t>(n1);
      }
      for (int k = 1; k <= 9; ++k) orders::PlotProfile9Curve(k, *c_.curves, v, *c_.graph_host);
    }
    counter_ = 0;
  }
}

// Each count line tells how many mark lines follow it, and an empty group still writes its count
// of 0. Groups of 3, 3 and 4 marks give 13 lines.
std::string Profile9Tool::pos_file_text(const std::array<Profile9Group, 3>& groups) {
  std::string out;
  for (const Profile9Group& g : groups) {
    out += text::print_text(static_cast<int>(g.size())) + "\r\n";
    for (const auto& [x, y] : g) {
      text::PrintLine line;
      line.add_zoned_integer(x);
      line.add_zoned_integer(y);
      out += line.text() + "\r\n";
    }
  }
  return out;
}

}  // namespace telk::maskedit
