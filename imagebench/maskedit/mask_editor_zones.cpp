// The mask editor's commands that place the background zones of every order (middle of the gaps, next to the
// aperture edges, TELK mode, on the cross cut's minima) and re-centre or resize the apertures at the cross cut.
#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/extraction/aperture_resize.hpp"
#include "imagebench/extraction/recentring.hpp"
#include "imagebench/maskedit/mask_editor.hpp"
#include "imagebench/orders/mark_geometry.hpp"

namespace telk::maskedit {

namespace {

constexpr const char* kTitle = "TELK95: Mask Edit";
constexpr const char* kNeedsTwoOrders = "This command needs at least two orders: the zones are placed between neighbours.";

// The clamp to plus or minus 1e9 keeps a far-off table value inside the range of int, beyond which
// the cast would be undefined. Halves go to the even row: 2.5 gives 2 and 3.5 gives 4.
int round_row(double v) { return static_cast<int>(text::round_half_even(std::clamp(v, -1.0e9, 1.0e9))); }

}  // namespace

// Leaves ZoneWidth at 1 or more whatever is typed: an entry below 1 or not finite brings a message
// and is replaced by 1. Nothing is returned, so the calling command goes on after a refusal and
// places its zones with width 1.
void MaskEditor::ask_zone_width(const char* prompt) {
  if (s_.ZoneWidth < 1) s_.ZoneWidth = 1;
  const platform::InputAnswer a =
      dialogs_.input({.prompt = prompt, .title = kTitle, .default_text = text::general_text(s_.ZoneWidth, text::FloatWidth::Single)});
  const double v = text::leading_number(a.text);
  if (v >= 1 && std::isfinite(v)) {
    s_.ZoneWidth = static_cast<float>(std::min(v, 1.0e6));
  } else {
    s_.ZoneWidth = 1;
    dialogs_.message(std::string("Minima width must be >= 1"));
  }
}

void MaskEditor::menu_center_minima() {
  if (s_.OrderCount < 2) {
    dialogs_.message(std::string(kNeedsTwoOrders));
    return;
  }
  ask_zone_width("Enter width of minima-zone(in pixels)");
  if (orders::CentreBackgroundZones(s_.ZoneWidth, c_.table->limits).ok()) s_.Modified = true;
  paint();
}

// Needs no neighbouring order, so a single order is enough. Limits 3 and 5 are the aperture edges,
// 1 and 2 bound the lower zone, 6 and 7 the upper one. With edges 100 and 120 and width 4 the
// zones become 96..100 and 120..124, at each column from that column's own edges.
void MaskEditor::menu_move_minima_edges() {
  ask_zone_width("Enter width of minima-zone (in pixels)");
  orders::ApertureTable& t = *c_.table;
  const float w = s_.ZoneWidth;
  for (int k = 1; k <= s_.OrderCount; ++k)
    for (int x = 1; x <= t.width(); ++x) {
      t.at(x, k, 1) = t.at(x, k, 3) - w;
      t.at(x, k, 2) = t.at(x, k, 3);
      t.at(x, k, 6) = t.at(x, k, 5);
      t.at(x, k, 7) = t.at(x, k, 5) + w;
    }
  if (s_.OrderCount > 0) s_.Modified = true;
  paint();
}

// Lets each zone fill the whole gap up to the neighbouring aperture, so no width is asked for.
// Limits 3 and 5 are read but not written here, hence the order in which the orders are treated
// does not matter.
void MaskEditor::menu_move_minima_telk() {
  const int n = s_.OrderCount;
  if (n < 2) {
    dialogs_.message(std::string(kNeedsTwoOrders));
    return;
  }
  orders::ApertureTable& t = *c_.table;
  const int c = std::clamp<int>(c_.cut->column, 1, t.width());
  // The first and last order have no neighbour on their outer side, so they borrow the width of
  // the nearest gap, measured once at the cross cut. With order 1 ending at 120 and order 2
  // starting at 150, g1 is 30 and order 1's lower zone begins 30 rows below its lower edge at
  // every column.
  const float g1 = std::fabs(t.at(c, 2, 3) - t.at(c, 1, 5));
  const float gn = std::fabs(t.at(c, n, 3) - t.at(c, n - 1, 5));
  for (int x = 1; x <= t.width(); ++x) {
    // With two orders this loop is empty and the lines after it do all the work; k - 1 and k + 1
    // therefore stay inside 1..n.
    for (int k = 2; k <= n - 1; ++k) {
      t.at(x, k, 1) = t.at(x, k - 1, 5);
      t.at(x, k, 2) = t.at(x, k, 3);
      t.at(x, k, 6) = t.at(x, k, 5);
      t.at(x, k, 7) = t.at(x, k + 1, 3);
    }
    t.at(x, 1, 1) = t.at(x, 1, 3) - g1;
    t.at(x, 1, 2) = t.at(x, 1, 3);
    t.at(x, 1, 6) = t.at(x, 1, 5);
    t.at(x, 1, 7) = t.at(x, 2, 3);
    t.at(x, n, 1) = t.at(x, n - 1, 5);
    t.at(x, n, 2) = t.at(x, n, 3);
    t.at(x, n, 6) = t.at(x, n, 5);
    t.at(x, n, 7) = t.at(x, n, 5) + gn;
  }
  s_.Modified = true;
  paint();
}

// Finds the darkest row on either side of each order at the cross cut, turns it into a distance
// from the centre (limit 4), and applies that distance at every column, so the zones follow the
// trace although one column was searched.
void MaskEditor::menu_move_minima_minima() {
  ask_zone_width("Enter width of Background-zone (in pixels)");
  orders::ApertureTable& t = *c_.table;
  const int n = s_.OrderCount, n2 = naxis2();
  if (n < 1) return;
  const int c = std::clamp<int>(c_.cut->column, 1, t.width());
  const float w = s_.ZoneWidth;
  const std::vector<float>& profile = c_.cut->image_column;
  // The darkest row of a..b on the cross cut (the lowest of equal minima); 0 when the range holds none.
  const auto darkest = [&](int a, int b) {
    float least = 1e10F;
    int row = 0;
    // Clipping to 1..n2 and stopping at the end of the profile keep the index valid when the edges
    // lie outside the image or the cross cut holds fewer values than rows.
    for (int r = std::max(a, 1); r <= std::min(b, n2); ++r) {
      if (static_cast<std::size_t>(r) > profile.size()) break;
      if (profile[static_cast<std::size_t>(r - 1)] < least) {
        least = profile[static_cast<std::size_t>(r - 1)];
        row = r;
      }
    }
    return row;
  };
  for (int k = 1; k <= n; ++k) {
    // Lower zone: between the previous aperture (or the low margin) and this one.
    const int a1 = k == 1 ? (c_.shared->marginY1 < 1 ? 1 : c_.shared->marginY1) : round_row(t.at(c, k - 1, 5));
    const int b1 = round_row(t.at(c, k, 3));
    const int p1 = darkest(a1, b1);
    // An empty range puts the zone at the aperture's half width from the centre.
    const float d1 = p1 > 0 ? std::fabs(static_cast<float>(p1) - t.at(c, k, 4)) : std::fabs(t.at(c, k, 4) - t.at(c, k, 3));
    // Upper zone: between this aperture and the next one (or the high margin).
    const int a2 = round_row(t.at(c, k, 5));
    const int b2 = k == n ? (c_.shared->marginY2 < 1 ? n2 : n2 - c_.shared->marginY2) : round_row(t.at(c, k + 1, 3));
    const int p2 = darkest(a2, b2);
    const float d2 = p2 > 0 ? std::fabs(static_cast<float>(p2) - t.at(c, k, 4)) : std::fabs(t.at(c, k, 5) - t.at(c, k, 4));
    for (int x = 1; x <= t.width(); ++x) {
      const float l4 = t.at(x, k, 4);
      // With centre 110, darkest row 92 and width 4, d1 is 18 and the zone is 90..94. Had the
      // darkest row been 99 with the lower edge at 100, the zone 97..101 would overlap the
      // aperture and be moved to 95.5..99.5, its width kept.
      t.at(x, k, 1) = l4 - d1 - w / 2;
      t.at(x, k, 2) = l4 - d1 + w / 2;
      // A zone reaching into the aperture is put half a row outside its edge.
      if (t.at(x, k, 2) > t.at(x, k, 3)) {
        t.at(x, k, 2) = t.at(x, k, 3) - 0.5F;
        t.at(x, k, 1) = t.at(x, k, 2) - w;
      }
      t.at(x, k, 6) = l4 + d2 - w / 2;
      t.at(x, k, 7) = l4 + d2 + w / 2;
      if (t.at(x, k, 6) < t.at(x, k, 5)) {
        t.at(x, k, 6) = t.at(x, k, 5) + 0.5F;
        t.at(x, k, 7) = t.at(x, k, 6) + w;
      }
    }
  }
  s_.Modified = true;
  paint();
}

// Moves each order as a rigid body: the shift found at the cross cut is added to all seven limits
// at every column, so widths and curvature stay as they were.
void MaskEditor::menu_ap_recenter() {
  if (!ui_.recenter_enabled) return;
  orders::ApertureTable& t = *c_.table;
  const int c = std::clamp<int>(c_.cut->column, 1, t.width());
  bool moved = false;
  for (int k = 1; k <= s_.OrderCount; ++k) {
    const float z = extraction::RecenterOrderAtCrossCut(t, c, k, c_.cut->image_column);
    // Written as a negation so that NaN is skipped along with zero and negative results; such an
    // order stays where it is.
    if (!(z > 0)) continue;
    // Taken before the loop, because the loop also changes limit 4 at column c. A new centre of
    // 112.5 against 110 moves the order by 2.5 rows.
    const float shift = z - t.at(c, k, 4);
    for (int x = 1; x <= t.width(); ++x)
      for (int j = 1; j <= 7; ++j) t.at(x, k, j) += shift;
    moved = true;
  }
  if (moved) s_.Modified = true;
  paint();
}

void MaskEditor::menu_ap_resize() {
  const int n2 = naxis2();
  const std::vector<float>& bg = c_.cut->work;
  // A zero in the middle row is taken as the sign that no background was fitted. The size tests
  // come first because the index needs them: with n2 = 1 it would be -1.
  if (static_cast<int>(bg.size()) < n2 || n2 < 2 || bg[static_cast<std::size_t>(n2 / 2 - 1)] == 0) {
    dialogs_.message(std::string("Do the Background Fit at first!"));
    return;
  }
  if (s_.ResizeLevel < 0.001F) s_.ResizeLevel = 0.001F;
  const platform::InputAnswer a = dialogs_.input(
      {.prompt = "THE BACKGROUND CURVE IS USED AS VISIBLE!!!\r\nEnter limit criteria (percent of the order's maxima) ",
       .title = kTitle,
       .default_text = text::general_text(s_.ResizeLevel, text::FloatWidth::Single)});
  const double v = text::leading_number(a.text);
  // A refused entry does not end the command: the level becomes 0.001 percent and the resizing
  // below still runs with it.
  if (v < 0.001 || !std::isfinite(v)) {
    s_.ResizeLevel = 0.001F;
    dialogs_.message(std::string("must be >= 0.001"));
  } else {
    s_.ResizeLevel = static_cast<float>(std::min(v, 1.0e6));
  }
  if (extraction::ResizeAperturesAtCrossCut(*c_.table, s_.OrderCount, c_.cut->column, s_.ResizeLevel,
                                            c_.cut->image_column, bg)
          .ok())
    s_.Modified = true;
  paint();
}

}  // namespace telk::maskedit
