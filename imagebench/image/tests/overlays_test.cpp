// Overlays on the picture: exact pixels of the crosses, the mask details, the tilt lines and the invert-mode
// marks, and the small services (gain box, plot range stepping).
#include "imagebench/image/overlays.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "platform/gui/colours.hpp"

namespace telk::imagebench {
namespace {

using platform::Canvas;
using platform::Rgb;

using platform::colour::kBlack;
using platform::colour::kLightBlue;
using platform::colour::kLightGreen;
using platform::colour::kLightRed;
using platform::colour::kLightMagenta;
using platform::colour::kYellow;

// Every pixel of the canvas that is not `background`, with its colour.
std::map<std::pair<int, int>, Rgb> drawn(const Canvas& c, Rgb background = kBlack) {
  std::map<std::pair<int, int>, Rgb> out;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (!(c.pixel(x, y) == background)) out[{x, y}] = c.pixel(x, y);
  return out;
}

std::map<std::pair<int, int>, Rgb> vertical(int x, int y_from, int y_to, Rgb colour) {
  std::map<std::pair<int, int>, Rgb> out;
  for (int y = y_from; y <= y_to; ++y) out[{x, y}] = colour;
  return out;
}

std::map<std::pair<int, int>, Rgb> horizontal(int y, int x_from, int x_to, Rgb colour) {
  std::map<std::pair<int, int>, Rgb> out;
  for (int x = x_from; x <= x_to; ++x) out[{x, y}] = colour;
  return out;
}

std::map<std::pair<int, int>, Rgb> merged(std::map<std::pair<int, int>, Rgb> a,
                                          const std::map<std::pair<int, int>, Rgb>& b) {
  for (const auto& [k, v] : b) a[k] = v;
  return a;
}

TEST(ModeOverlays, TracedMarkCrossAfterRenderingAndAfterRedraw) {
  // A mark at image (100, 200) at step 2: after a rendering the vertical arm runs from (49, 103) towards
  // (49, 95), the horizontal one from (45, 99) towards (55, 99); each line stops one pixel short of its end.
  OverlayInputs in;
  in.mode = "CREATE MASK";
  in.traced_orders = {{MarkPoint{100.0F, 200.0F}}};
  const ViewScale view{400, 600, 2.0, 2.0};
  Canvas after_render(200, 300, kBlack);
  DrawModeOverlays(after_render, view, in);
  EXPECT_EQ(drawn(after_render), merged(vertical(49, 96, 103, kYellow), horizontal(99, 45, 54, kYellow)));

  // The repaint without rendering draws the vertical arm from (49, 105).
  Canvas after_redraw(200, 300, kBlack);
  DrawRedrawCrosses(after_redraw, view, in);
  EXPECT_EQ(drawn(after_redraw), merged(vertical(49, 96, 105, kYellow), horizontal(99, 45, 54, kYellow)));
}

TEST(ModeOverlays, CurrentMarksAreMagentaAndReachLower) {
  OverlayInputs in;
  in.mode = "PROFILE";
  in.current_marks = {MarkPoint{21.0F, 31.0F}};  // view (21, 31) at step 1: vertical arm x 20, y 36 .. 25
  Canvas c(60, 60, kBlack);
  DrawModeOverlays(c, ViewScale{60, 60, 1.0, 1.0}, in);
  EXPECT_EQ(drawn(c), merged(vertical(20, 25, 36, kLightMagenta), horizontal(30, 16, 25, kLightMagenta)));
}

TEST(ModeOverlays, Profile9GroupsAndOtherModes) {
  OverlayInputs in;
  in.mode = "PROFILE9";
  in.profile9_groups[2] = {MarkPoint{21.0F, 31.0F}};
  Canvas c(60, 60, kBlack);
  DrawModeOverlays(c, ViewScale{60, 60, 1.0, 1.0}, in);
  EXPECT_EQ(drawn(c), merged(vertical(20, 27, 36, kYellow), horizontal(30, 16, 25, kYellow)));

  // Marks of mask creation are not drawn in another mode.
  in.mode = "";
  in.current_marks = {MarkPoint{21.0F, 31.0F}};
  Canvas none(60, 60, kBlack);
  DrawModeOverlays(none, ViewScale{60, 60, 1.0, 1.0}, in);
  EXPECT_TRUE(drawn(none).empty());
}

TEST(ModeOverlays, MarginBandsInViewPixels) {
  OverlayInputs in;
  in.mode = "CREATE MASK";
  in.top_margin = 40;
  in.bottom_margin = 100;
  Canvas c(10, 10, kBlack);
  const OverlayShapes shapes = DrawModeOverlays(c, ViewScale{1000, 800, 2.0, 4.0}, in);
  ASSERT_TRUE(shapes.top_band && shapes.bottom_band);
  EXPECT_DOUBLE_EQ(shapes.top_band->left, 0.0);
  EXPECT_DOUBLE_EQ(shapes.top_band->top, 0.0);
  EXPECT_DOUBLE_EQ(shapes.top_band->width, 500.0);
  EXPECT_DOUBLE_EQ(shapes.top_band->height, 10.0);
  EXPECT_DOUBLE_EQ(shapes.bottom_band->top, 175.0);  // (800 - 100) / 4
  EXPECT_DOUBLE_EQ(shapes.bottom_band->height, 25.0);
  in.top_margin = 0;
  in.bottom_margin = 0;
  const OverlayShapes none = DrawModeOverlays(c, ViewScale{1000, 800, 2.0, 4.0}, in);
  EXPECT_FALSE(none.top_band || none.bottom_band);
}

// An aperture table of `orders` orders over `columns` columns, centre of order k at row 10 k + 0.4, the other
// limits at fixed offsets from it.
Array3<float> table(std::size_t columns, std::size_t orders) {
  Array3<float> t(columns, orders, 7);
  const float offsets[7] = {-4, -3, -2, 0, 2, 3, 4};
  for (std::size_t k = 1; k <= orders; ++k)
    for (std::size_t i = 1; i <= columns; ++i)
      for (std::size_t l = 1; l <= 7; ++l) t(i, k, l) = static_cast<float>(10.0 * k + 0.4) + offsets[l - 1];
  return t;
}

TEST(MaskDetails, AllSevenLimitsInTheirColours) {
  const Array3<float> limits = table(4, 1);
  OverlayInputs in;
  in.aperture_limits = &limits;
  in.show_mask_details = true;
  Canvas c(10, 30, kBlack);
  DrawMaskDetails(c, ViewScale{4, 30, 1.0, 1.0}, in);
  // Columns 1..4 at x 0..3; centre 10.4 - 1 rounds to 9; limits 1..7 at rows 5, 6, 7, 9, 11, 12, 13.
  std::map<std::pair<int, int>, Rgb> expected;
  const std::pair<int, Rgb> rows[] = {{5, kLightBlue},      {6, kLightBlue}, {7, kYellow}, {9, kYellow},
                                      {11, kYellow}, {12, kLightRed}, {13, kLightRed}};
  for (int x = 0; x < 4; ++x)
    for (const auto& [y, colour] : rows) expected[{x, y}] = colour;
  EXPECT_EQ(drawn(c), expected);
}

TEST(MaskDetails, EveryFifthOrderIsNumberedOnItsCentreLine) {
  const Array3<float> limits = table(41, 10);
  OverlayInputs in;
  in.aperture_limits = &limits;
  in.show_mask_details = false;
  int events = 0;
  in.process_events = [&] { ++events; };
  Canvas c(200, 160, kBlack);
  DrawMaskDetails(c, ViewScale{41, 120, 1.0, 1.0}, in);
  EXPECT_EQ(events, 2);  // after the labels of orders 5 and 10

  // Without details only the centre lines are set: rows 10k + 0.4 - 1 -> 10k - 1 (rounded) in columns 0..40.
  // Apart from them, yellow label pixels appear only right of the middle column (m = 20.5 -> 20, x = 19) and
  // around the centre lines of orders 5 and 10.
  std::set<int> label_rows;
  for (const auto& [xy, colour] : drawn(c)) {
    const auto [x, y] = xy;
    ASSERT_EQ(colour, kYellow);
    const bool centre_line = x <= 40 && (y + 1) % 10 == 0 && y <= 99;
    if (centre_line) continue;
    EXPECT_GE(x, 19) << x << "," << y;
    label_rows.insert(y);
  }
  ASSERT_FALSE(label_rows.empty());
  // Centred on the lines at rows 49 and 99: some label pixels of each lie above and some below its line.
  bool above49 = false, below49 = false, above99 = false, below99 = false;
  for (int y : label_rows) {
    above49 |= y < 49 && y > 40;
    below49 |= y > 49 && y < 58;
    above99 |= y < 99 && y > 90;
    below99 |= y > 99 && y < 108;
    EXPECT_TRUE((y > 40 && y < 58) || (y > 90 && y < 108)) << y;
  }
  EXPECT_TRUE(above49 && below49 && above99 && below99);
}

// The events let run after a label may read another mask into the same table: the drawing goes on only over a
// table of the extents it started with, never through the old table's freed storage.
TEST(MaskDetails, TableReplacedWhileEventsRunIsNotReadBeyondItsNewExtents) {
  // The new mask is smaller (the old storage is freed), or has more orders, all of them on row 140.4.
  for (const Array3<float>& next : {table(3, 2), Array3<float>(60, 20, 7, 140.4F)}) {
    SCOPED_TRACE(next.size2());
    Array3<float> limits = table(60, 10);
    OverlayInputs in;
    in.aperture_limits = &limits;
    in.show_mask_details = false;
    int events = 0;
    in.process_events = [&] {
      if (++events == 1) limits = next;
    };
    Canvas c(100, 160, kBlack);
    DrawMaskDetails(c, ViewScale{60, 150, 1.0, 1.0}, in);
    EXPECT_EQ(events, 1);
    // Orders 1 to 5 were drawn from the old table (centre rows 9 .. 49); nothing more after the table changed.
    for (const auto& [xy, colour] : drawn(c)) EXPECT_LT(xy.second, 58) << xy.first << "," << xy.second;
  }
}

TEST(TiltOverlay, KnotLineOfWidthThreeAndSpans) {
  Array3<float> limits(600, 1, 7, 300.0F);
  OverlayInputs in;
  in.aperture_limits = &limits;
  in.span_up = 40;
  in.span_down = 0;
  in.tilt_knots = {TiltKnot{1, 500.0, 0.1}};
  Canvas c(620, 400, kBlack);
  c.set_line_width(1);
  DrawTiltMapOverlay(c, ViewScale{600, 400, 1.0, 1.0}, in);
  // Centre line (row 299) in yellow, span up (row 259) in light blue, span down 0 in light red over the centre.
  EXPECT_EQ(c.pixel(10, 299), kLightRed);
  EXPECT_EQ(c.pixel(10, 259), kLightBlue);
  // The knot: a yellow line from (499, 299) to (495, 259), three pixels wide with round ends.
  for (const auto& [x, y] : {std::pair{499, 298}, std::pair{497, 279}, std::pair{495, 259}, std::pair{494, 260},
                             std::pair{496, 261}})
    EXPECT_EQ(c.pixel(x, y), kYellow) << x << "," << y;
  EXPECT_EQ(c.pixel(492, 259), kLightBlue);
  EXPECT_EQ(c.line_width(), 1);

  // The solution is drawn only when its file exists, in light green.
  in.tilt_knots.clear();
  in.tilt_solution = {TiltSolutionEntry{1, 100.0F, 0.0F}};
  Canvas without(620, 400, kBlack);
  DrawTiltMapOverlay(without, ViewScale{600, 400, 1.0, 1.0}, in);
  EXPECT_EQ(without.pixel(99, 280), kBlack);
  in.tilt_solution_file_exists = true;
  Canvas with(620, 400, kBlack);
  DrawTiltMapOverlay(with, ViewScale{600, 400, 1.0, 1.0}, in);
  EXPECT_EQ(with.pixel(99, 280), kLightGreen);
}

TEST(TiltOverlay, KnotsOutsideTheTableAreSkipped) {
  Array3<float> limits(10, 1, 7, 5.0F);
  OverlayInputs in;
  in.aperture_limits = &limits;
  in.tilt_knots = {TiltKnot{2, 5.0, 0.0}, TiltKnot{1, 50.0, 0.0}, TiltKnot{-1, 5.0, 0.0}};
  Canvas c(20, 20, kBlack);
  DrawTiltMapOverlay(c, ViewScale{10, 10, 1.0, 1.0}, in);
  for (const auto& [xy, colour] : drawn(c)) EXPECT_EQ(xy.second, 4) << xy.first;  // only the centre line
}

// A picture with some structure, so that inversion shows.
Canvas patterned() {
  Canvas c(40, 30, kBlack);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      c.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8), 77});
  return c;
}

TEST(InvertMarks, SelectionBoxIsDottedAndVanishesWhenDrawnTwice) {
  Canvas c = patterned();
  const Canvas before = c;
  c.set_draw_mode(platform::DrawMode::CopyPen);
  DrawSelectionBox(c, 5, 4, 20, 15);
  EXPECT_EQ(c.draw_mode(), platform::DrawMode::CopyPen);
  // The corner is inverted, nothing outside the frame changed.
  const Rgb corner = before.pixel(5, 4);
  EXPECT_EQ(c.pixel(5, 4), (Rgb{static_cast<std::uint8_t>(255 - corner.r), static_cast<std::uint8_t>(255 - corner.g),
                                static_cast<std::uint8_t>(255 - corner.b)}));
  EXPECT_EQ(c.pixel(10, 10), before.pixel(10, 10));
  // Dotted: along the top edge some pixels are untouched.
  int changed = 0;
  for (int x = 5; x <= 20; ++x) changed += c.pixel(x, 4) == before.pixel(x, 4) ? 0 : 1;
  EXPECT_GT(changed, 0);
  EXPECT_LT(changed, 16);
  DrawSelectionBox(c, 5, 4, 20, 15);
  EXPECT_EQ(c.image(), before.image());
}

TEST(InvertMarks, RubberLineAndAreaCursorRemoveThemselves) {
  Canvas c = patterned();
  const Canvas before = c;
  Canvas viewport(50, 50, Rgb{255, 255, 255});
  // First draw (the previous point equals the anchor: nothing to remove), then move, then remove.
  DrawTiltRubberLine(c, &viewport, 10, 5, 10, 5, 12, 25);
  EXPECT_NE(c.image(), before.image());
  DrawTiltRubberLine(c, &viewport, 10, 5, 12, 25, 10, 5);
  EXPECT_EQ(c.image(), before.image());
  // The viewport shows the solid line to the previous point only.
  EXPECT_EQ(viewport.pixel(10, 5), kLightMagenta);
  EXPECT_EQ(viewport.pixel(11, 15), kLightMagenta);

  const ViewScale view{80, 60, 2.0, 2.0};
  DrawTiltAreaCursor(c, view, 10, 20, 15);  // three rows 14..16 from x 15 to 25
  EXPECT_NE(c.pixel(15, 14), before.pixel(15, 14));
  EXPECT_EQ(c.pixel(15, 13), before.pixel(15, 13));
  EXPECT_EQ(c.pixel(26, 15), before.pixel(26, 15));
  DrawTiltAreaCursor(c, view, 10, 20, 15);
  EXPECT_EQ(c.image(), before.image());
}

TEST(GainBox, FromSelectionScaledOrderedAtLeastOne) {
  // A box drawn from (10, 20) to (4, 2) at step 2: columns 8..20, rows 4..40.
  const GainBox b = GainBoxFromSelection(10, 4, 20, 2, 2.0, 2.0);
  EXPECT_EQ(b.x1, 8);
  EXPECT_EQ(b.x2, 20);
  EXPECT_EQ(b.y1, 4);
  EXPECT_EQ(b.y2, 40);
  // Rounding halves to even, and no value below 1.
  const GainBox c = GainBoxFromSelection(0, 5, -3, 1, 0.5, 2.5);
  EXPECT_EQ(c.x1, 1);
  EXPECT_EQ(c.x2, 2);  // 2.5 -> 2
  EXPECT_EQ(c.y1, 1);  // -7.5 -> -8 -> 1
  EXPECT_EQ(c.y2, 2);  // 2.5 -> 2
}

TEST(GainBox, FileLabelsForTheNamesGiven) {
  const auto labels = GainFileLabels({"b1.fits", "", "flat1.fits", "flat2.fits"});
  EXPECT_EQ(labels[0], std::optional<std::string>(" BIAS1: b1.fits"));
  EXPECT_FALSE(labels[1].has_value());
  EXPECT_EQ(labels[2], std::optional<std::string>(" FF1: flat1.fits"));
  EXPECT_EQ(labels[3], std::optional<std::string>(" FF2: flat2.fits"));
}

struct RangeCase {
  double x1, x2;
  int n, mode;
  double want1, want2;
};

TEST(StepPlotRange, Table) {
  const RangeCase cases[] = {
      {100, 200, 1, 1, 100, 220},   {100, 200, -1, 1, 80, 200},  {100, 200, -1, 2, 100, 180},
      {100, 200, 1, 2, 120, 200},   {100, 200, -1, 0, 80, 180},  {100, 990, 1, 0, 110, 1000},
      {100, 990, 1, 2, 278, 990},   {5, 990, 1, 1, 5, 1000},     {5, 105, -1, 1, 1, 105},
      {100, 103, 1, 2, 98, 103},    {100, 103, -1, 2, 100, 105}, {3, 50, -1, 7, 1, 48},
  };
  for (const RangeCase& rc : cases) {
    SCOPED_TRACE(::testing::Message() << rc.x1 << ".." << rc.x2 << " n " << rc.n << " mode " << rc.mode);
    double x1 = rc.x1, x2 = rc.x2;
    StepPlotRange(x1, x2, rc.n, rc.mode, 1000);
    EXPECT_DOUBLE_EQ(x1, rc.want1);
    EXPECT_DOUBLE_EQ(x2, rc.want2);
  }
}

}  // namespace
}  // namespace telk::imagebench
