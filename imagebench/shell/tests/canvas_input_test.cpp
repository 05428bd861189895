// The canvas's mouse, keys and cut plots on the real image view, with tool stand-ins.
#include "imagebench/shell/canvas_input.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "imagebench/shell/tests/workbench_fixture.hpp"
#include "platform/profile.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "common/number_text.hpp"
#include <sstream>

namespace telk::imagebench {
namespace {

using platform::Rgb;

float zero(int, int) { return 0.0F; }

struct Bench : testing::Workbench {
  platform::MemoryClipboard clipboard;
  CanvasInput input{window, clipboard};
  // Puts the cursor on the image pixel (column, row) at steps 1 (the view position column - 1, row - 1).
  void at(int column, int row, int buttons = 0) {
    input.mouse_move(CanvasMouse{buttons, false, static_cast<float>(column - 1), static_cast<float>(row - 1)});
  }
  void key(int code) { input.key_release(CanvasKey{code, false, false}); }
  // A table of `orders` orders whose centre lines are the given constant rows.
  void table(int n1, const std::vector<float>& centres) {
    orders::ApertureTable& t = window.data().apertures;
    t.limits.resize(static_cast<std::size_t>(n1), centres.size(), 7);
    for (int c = 1; c <= n1; ++c)
      for (std::size_t o = 0; o < centres.size(); ++o)
        for (int l = 1; l <= 7; ++l) t.at(c, static_cast<int>(o) + 1, l) = centres[o] + (l - 4) * 2.0F;
    window.sync_overlays();
  }
  std::string panel(int i) { return window.status_panels()[static_cast<std::size_t>(i)]; }
};

TEST(CanvasMouse, CursorPixelAndStatusPanels) {
  Bench b;
  b.load(1024, 1024, [](int c, int r) { return c + r / 1000.0F; });
  b.input.mouse_move(CanvasMouse{0, false, 99.0F, 49.0F});
  EXPECT_EQ(b.panel(0), "X=100 (-924) Y=50 (-974)");
  EXPECT_EQ(b.panel(1), "100.05");
  EXPECT_EQ(b.window.data().input.x, 100);
  EXPECT_EQ(b.window.data().input.y, 50);
  // Outside the picture: the panel shows the raw pixel, the state keeps it within the image.
  b.input.mouse_move(CanvasMouse{0, false, 1100.0F, -3.0F});
  EXPECT_EQ(b.panel(0), "X=1101 (77) Y=-2 (-1026)");
  EXPECT_EQ(b.window.data().input.x, 1024);
  EXPECT_EQ(b.window.data().input.y, 1);

  // Steps 2: 1001 columns give a 500-pixel picture padded by 4; x = 200 maps to 401 - 4 x 200 x 4 / 1001.
  Bench s;
  s.settings.step_x = s.settings.step_y = 2;
  s.display.settings_loaded();
  s.load(1001, 40, zero);
  ASSERT_EQ(s.display.view().state().view_width_padding, 4);
  s.input.mouse_move(CanvasMouse{0, false, 200.0F, 3.0F});
  EXPECT_EQ(s.window.data().input.x, 398);
  EXPECT_EQ(s.window.data().input.y, 7);
}

TEST(CanvasMouse, TheBoxIsDrawnMovedAndRemovedExactly) {
  Bench b;
  b.load(200, 100, [](int c, int r) { return static_cast<float>((c * 7 + r * 3) % 50); });
  const QImage before = b.display.view().picture().image().copy();
  b.display.view().state().box_shown = false;
  b.input.mouse_press(CanvasMouse{1, false, 10.0F, 10.0F});
  b.input.mouse_move(CanvasMouse{1, false, 20.0F, 12.0F});
  b.input.mouse_move(CanvasMouse{1, false, 40.0F, 30.0F});
  const ImageViewState& s = b.display.view().state();
  EXPECT_EQ(s.drawn_box.x2, 41);
  EXPECT_EQ(s.drawn_box.y2, 31);
  EXPECT_EQ(s.selection.x1, 10);
  EXPECT_EQ(s.selection.x2, 41);
  EXPECT_TRUE(b.window.enabled("menuReplot"));
  b.input.mouse_release(CanvasMouse{1, false, 40.0F, 30.0F});
  EXPECT_TRUE(s.box_shown);
  // Exactly one frame of the box is on the picture: its corner is inverted, the inside untouched.
  const platform::Canvas& pic = b.display.view().picture();
  EXPECT_NE(pic.pixel(10, 10), Rgb{});
  EXPECT_NE(pic.image().pixel(10, 10), before.pixel(10, 10));
  EXPECT_EQ(pic.image().pixel(20, 20), before.pixel(20, 20));
  // Moved from inside: the frame follows by the mouse's offset.
  b.input.mouse_press(CanvasMouse{1, false, 20.0F, 20.0F});
  b.input.mouse_move(CanvasMouse{1, false, 25.0F, 23.0F});
  EXPECT_EQ(s.drawn_box.x1, 15);
  EXPECT_EQ(s.drawn_box.y1, 13);
  EXPECT_EQ(s.drawn_box.x2, 46);
  EXPECT_EQ(s.drawn_box.y2, 34);
  b.input.mouse_release(CanvasMouse{1, false, 25.0F, 23.0F});
  // A press outside removes it: the picture is as before, pixel for pixel.
  b.input.mouse_press(CanvasMouse{1, false, 150.0F, 80.0F});
  EXPECT_EQ(pic.image(), before);
  EXPECT_FALSE(s.box_shown);
  // A small box disables "&Replot" with a grey palette.
  b.input.mouse_move(CanvasMouse{1, false, 153.0F, 95.0F});
  EXPECT_FALSE(b.window.enabled("menuReplot"));
  b.input.mouse_release(CanvasMouse{1, false, 153.0F, 95.0F});
  b.input.mouse_press(CanvasMouse{1, false, 150.0F, 80.0F});
  EXPECT_EQ(pic.image(), before);
}

TEST(CanvasMouse, ReleasesByMode) {
  Bench b;
  b.load(200, 100, zero);
  ASSERT_TRUE(b.window.run("menuExtractProfile9"));
  b.at(50, 40);
  b.input.mouse_release(CanvasMouse{2, false, 49.0F, 39.0F});
  EXPECT_EQ(b.window.data().marks.mark_count, 1);
  EXPECT_EQ(b.window.data().marks.mark_x[0], 50.0F);
  EXPECT_EQ(b.window.data().marks.mark_y[0], 40.0F);
  EXPECT_EQ(b.profile9->labels, std::vector<std::string>{"Marks: 1"});
  const platform::Canvas& pic = b.display.view().picture();
  EXPECT_EQ(pic.pixel(49, 44), (Rgb{255, 255, 0}));
  EXPECT_EQ(pic.pixel(44, 39), (Rgb{255, 255, 0}));
  EXPECT_NE(pic.pixel(54, 39), (Rgb{255, 255, 0}));  // the last point of a stroke is not drawn
  b.input.mouse_release(CanvasMouse{4, false, 49.0F, 39.0F});  // middle button: nothing
  EXPECT_EQ(b.window.data().marks.mark_count, 1);
  ASSERT_TRUE(b.window.run("menuEnd"));

  // GAIN: the box goes to the gain form, and is not shown for the next press to remove.
  ASSERT_TRUE(b.window.run("menuToolsFindGain"));
  b.input.mouse_press(CanvasMouse{1, false, 10.0F, 10.0F});
  b.input.mouse_move(CanvasMouse{1, false, 29.0F, 19.0F});
  b.input.mouse_release(CanvasMouse{1, false, 29.0F, 19.0F});
  ASSERT_EQ(b.gain->boxes.size(), 1U);
  const GainBox& g = b.gain->boxes[0];
  const GainBox want = GainBoxFromSelection(10, 30, 10, 20, 1.0, 1.0);
  EXPECT_EQ(g.x1, want.x1);
  EXPECT_EQ(g.x2, want.x2);
  EXPECT_EQ(g.y1, want.y1);
  EXPECT_EQ(g.y2, want.y2);
  EXPECT_FALSE(b.display.view().state().box_shown);
}

TEST(CanvasMouse, ReplotFollowsTheNewBoxAndTheMarkListsGrow) {
  struct Case {
    int palette;
    int dx, dy;      // the box's extent [view pixels]
    bool before;     // "&Replot" before
    bool after;
  };
  const Case cases[] = {{1, 5, 20, true, false}, {3, 5, 20, true, true}, {3, 5, 20, false, false},
                        {1, 6, 6, false, true},  {2, 20, 4, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.palette) + " " + std::to_string(c.dx) + "x" + std::to_string(c.dy));
    Bench b;
    b.load(100, 100, zero);
    b.display.view().state().palette = static_cast<PaletteNumber>(c.palette);
    b.display.view().menu().replot_enabled = c.before;
    b.input.mouse_press(CanvasMouse{1, false, 10.0F, 10.0F});
    b.input.mouse_move(CanvasMouse{1, false, 10.0F + c.dx - 1, 10.0F + c.dy - 1});
    EXPECT_EQ(b.display.view().menu().replot_enabled, c.after);
    // Moving the box by (+10, -5) keeps "&Replot" as it is.
    b.input.mouse_release(CanvasMouse{1, false, 10.0F + c.dx - 1, 10.0F + c.dy - 1});
    const float px = static_cast<float>(10 + c.dx / 2), py = static_cast<float>(10 + c.dy / 2);
    b.input.mouse_press(CanvasMouse{1, false, px, py});
    const bool kept = b.display.view().menu().replot_enabled;
    const DrawnBox was = b.display.view().state().drawn_box;
    b.input.mouse_move(CanvasMouse{1, false, px + 10, py - 5});
    EXPECT_EQ(b.display.view().menu().replot_enabled, kept);
    const DrawnBox& now = b.display.view().state().drawn_box;
    EXPECT_EQ(now.x1, was.x1 + 10);
    EXPECT_EQ(now.x2, was.x2 + 10);
    EXPECT_EQ(now.y1, was.y1 - 5);
    EXPECT_EQ(now.y2, was.y2 - 5);
  }
  // 30 marks: a right-button release in "CREATE MASK" makes mark 31, the lists 40 long.
  Bench m;
  m.load(104, 100, zero);  // no padding: view column x - 1 is image column x
  ASSERT_TRUE(m.window.run("menuMaskCreate"));
  for (int i = 0; i < 30; ++i) m.window.data().marks.append(1.0F, 1.0F);
  m.at(20, 30);
  m.input.mouse_release(CanvasMouse{2, false, 19.0F, 29.0F});
  EXPECT_EQ(m.window.data().marks.mark_count, 31);
  EXPECT_EQ(m.window.data().marks.mark_x.size(), 40U);
  EXPECT_EQ(m.window.data().marks.mark_x[30], 20.0F);
  EXPECT_EQ(m.mask_tool->labels.back(), "Marks: 31");
  // In "EDIT MASK" a right-button release adds nothing.
  m.window.enter_mode("EDIT MASK", MenuSet::B, true);
  m.input.mouse_release(CanvasMouse{2, false, 19.0F, 29.0F});
  EXPECT_EQ(m.window.data().marks.mark_count, 31);
}

TEST(CanvasMouse, ActiveOrderBetweenOrdersFollowsTheSpans) {
  Bench b;
  b.settings.vshiftUp = 5;
  b.settings.vshiftDn = 5;
  b.load(100, 80, zero);
  b.table(100, {20, 40, 60});
  b.window.tools().tilt_tool = b.tilt;
  b.tilt->open = true;
  b.window.enter_mode("TILT MAP", MenuSet::B, true);
  struct Case {
    int row;
    int order;
    int offset;
  };
  // Row 30: order 1 is first at 10 rows, but 40 - 5 lies nearer than 20 - 5 (e1 15 > e2 5): order 2, dy 5.
  for (const Case& c : {Case{30, 2, 5}, Case{21, 1, -1}, Case{58, 3, 2}, Case{70, 3, -10}}) {
    SCOPED_TRACE(c.row);
    b.at(50, c.row);
    EXPECT_EQ(b.window.data().input.order, c.order);
    EXPECT_EQ(b.window.data().input.order_offset, c.offset);
    EXPECT_EQ(b.tilt->order_labels.back(),
              "Order: " + std::to_string(c.order) + " dy= " + std::to_string(c.offset) + " pxs");
  }
  // Centres 100 and 140 at the cursor's column, row 118: the first order at -18, then the second at 17.
  b.load(100, 200, zero);
  b.table(100, {100, 140});
  b.window.enter_mode("TILT MAP", MenuSet::B, true);
  b.at(50, 118);
  EXPECT_EQ(b.window.data().input.order, 2);
  EXPECT_EQ(b.window.data().input.order_offset, 17);
  // Without a table the active order stays as it was and nothing fails.
  b.window.data().apertures = orders::ApertureTable{};
  b.at(50, 30);
  EXPECT_EQ(b.window.data().input.order, 2);
}

TEST(CutPlots, HorizontalCutMaximumVertexAndFlatCut) {
  struct Case {
    std::vector<float> row;  // columns 1..
    int cursor;
    float p;
    const char* label;
  };
  const Case cases[] = {
      {{10, 20, 30, 25, 10, 5, 5, 5}, 3, 3.1667F, "max= 30"},
      {{40, 20, 30, 25, 10, 5, 5, 5}, 3, 1.0F, "max= 40"},   // the maximum at column 1 stays there
      {{1, 2, 3, 4, 5, 6, 7, 9}, 7, 8.0F, "max= 9"},        // and at column NAXIS1
      {{7, 7, 7, 7, 7, 7, 7, 7}, 4, 2.0F, "max= 8"},        // flat: max + 1, p the cut's first column
      {{0, 5, 9, 9, 5, 0, 0, 0}, 4, 3.5F, "max= 9"},        // two columns share it: the first, refined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bench b;
    b.settings.Xcut_pm = 2;
    b.load(8, 3, [&](int col, int) { return c.row[static_cast<std::size_t>(col - 1)]; });
    b.tilt->open = true;
    plotProfileInMaskTool(b.window, c.cursor, 2, -1);
    EXPECT_NEAR(b.window.data().input.maximum, c.p, 1e-4);
    ASSERT_FALSE(b.tilt->max_labels.empty());
    EXPECT_EQ(b.tilt->max_labels.back(), c.label);
    EXPECT_EQ(b.tilt->cuts, 1);
    // The markers: light blue at the maximum, light red at the gravity centre, each in its own column.
    const platform::Canvas& pic = b.tilt->cut;
    auto column_has = [&](double x, Rgb colour) {
      for (int y = 0; y < pic.height(); ++y)
        if (pic.pixel(pic.pixel_x(x), y) == colour) return true;
      return false;
    };
    EXPECT_TRUE(column_has(b.window.data().input.maximum, Rgb{0, 0, 255}));
    EXPECT_TRUE(column_has(b.window.data().input.gravity, Rgb{255, 0, 0}));
    EXPECT_FALSE(column_has(0.0, Rgb{255, 0, 0}));
  }
  // A flat cut of 7 is plotted from 6.95 at the bottom to 8.05 at the top.
  Bench f;
  f.settings.Xcut_pm = 5;
  f.load(1000, 3, [](int, int) { return 7.0F; });
  f.tilt->open = true;
  plotProfileInMaskTool(f.window, 1000, 2, -1);
  EXPECT_EQ(f.window.data().cut.lower(), 989);
  EXPECT_EQ(f.window.data().cut.upper(), 1000);
  const platform::Canvas& pic = f.tilt->cut;
  EXPECT_EQ(pic.pixel_y(8.05), 0);
  EXPECT_EQ(pic.pixel_y(6.95), pic.height());
  plotProfileInMaskTool(f.window, 3, 2, -1);
  EXPECT_EQ(f.window.data().cut.lower(), 1);
  EXPECT_EQ(f.window.data().cut.upper(), 12);
}

TEST(CutPlots, RefineMaximumKeepsThePixelWithoutATrueMaximum) {
  EXPECT_NEAR(RefineMaximum(3, 20, 30, 25), 3.16667F, 1e-5);
  EXPECT_EQ(RefineMaximum(3, 7, 7, 7), 3.0F);      // flat
  EXPECT_EQ(RefineMaximum(3, 10, 5, 10), 3.0F);    // opens upwards
  EXPECT_EQ(RefineMaximum(3, 0, 10, 100), 3.0F);     // a rising cut: no maximum between the points
  EXPECT_EQ(RefineMaximum(3, NAN, 5, 1), 3.0F);
}

TEST(CanvasKeys, MarginKeysByTheRowOfTheCursor) {
  struct Case {
    int n2;
    int key;
    int row;
    int top;     // -1: unchanged (7)
    int bottom;
  };
  const Case cases[] = {{1000, 'Y', 249, 249, -1}, {1000, 'Y', 250, -1, -1}, {1000, 'Y', 751, -1, 249},
                        {1000, 'Y', 750, -1, -1},  {1000, 'L', 899, 899, -1}, {1000, 'L', 900, -1, -1},
                        {1000, 'R', 100, -1, -1},  {1000, 'R', 101, -1, 899}, {1003, 'Y', 250, -1, -1},
                        {1003, 'Y', 249, 249, -1}, {1000, 'R', 1000, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n2) + " " + static_cast<char>(c.key) + " " + std::to_string(c.row));
    Bench b;
    b.load(50, c.n2, zero);
    ASSERT_TRUE(b.window.run("menuMaskCreate"));
    b.window.data().margin_top = 7;
    b.window.data().margin_bottom = 7;
    b.at(10, c.row);
    b.key(c.key);
    EXPECT_EQ(b.window.data().margin_top, c.top < 0 ? 7 : c.top);
    EXPECT_EQ(b.window.data().margin_bottom, c.bottom < 0 ? 7 : c.bottom);
    const platform::Profile ini = platform::Profile::load(b.settings.ini_path);
    EXPECT_EQ(ini.find("MaskCreate", "marginY1").value_or("none"), c.top < 0 ? "none" : std::to_string(c.top));
    EXPECT_EQ(ini.find("MaskCreate", "marginY2").value_or("none"), c.bottom < 0 ? "none" : std::to_string(c.bottom));
    // The bands after any margin key: yellow, a margin of 0 has none.
    const OverlayShapes& sh = b.display.view().shapes();
    ASSERT_TRUE(sh.top_band.has_value());
    EXPECT_EQ(sh.top_band->fill_colour, 14);
    EXPECT_EQ(sh.bottom_band.has_value(), c.bottom != 0);
  }
  // "PROFILE": the margin keys do nothing.
  Bench p;
  p.load(50, 1000, zero);
  ASSERT_TRUE(p.window.run("menuExtractProfile"));
  p.at(10, 100);
  p.key('Y');
  EXPECT_EQ(p.window.data().margin_top, 0);
  EXPECT_FALSE(std::filesystem::exists(p.settings.ini_path));
}

TEST(CanvasKeys, MarkKeys) {
  Bench b;
  b.load(200, 100, zero);
  ASSERT_TRUE(b.window.run("menuExtractProfile"));
  orders::MaskMarks& m = b.window.data().marks;
  const float xs[] = {10, 50, 90, 130, 170};
  for (float x : xs) m.append(x, 50);
  b.window.sync_overlays();
  // D near mark 2: mark 5 takes its place.
  b.at(52, 51);
  b.key('D');
  EXPECT_EQ(m.mark_count, 4);
  EXPECT_EQ(m.mark_x[1], 170.0F);
  EXPECT_EQ(b.mask_tool->labels.back(), "Marks: 4");
  // Equally near two marks: the lower index goes.
  m.mark_count = 0;
  m.append(100, 50);
  m.append(120, 50);
  b.at(110, 50);
  b.key('D');
  EXPECT_EQ(m.mark_count, 1);
  EXPECT_EQ(m.mark_x[0], 120.0F);
  // W with the gravity centre at 0: nothing; M there stores Y = 0; I stores the cursor "as is".
  const std::size_t labels = b.mask_tool->labels.size();
  b.window.data().input.gravity = 0.0F;
  b.key('W');
  EXPECT_EQ(m.mark_count, 1);
  EXPECT_EQ(b.mask_tool->labels.size(), labels);
  b.key('M');
  EXPECT_EQ(m.mark_count, 2);
  EXPECT_EQ(m.mark_y[1], 0.0F);
  b.at(60, 30);
  b.key('i' - 32);
  EXPECT_EQ(m.mark_count, 3);
  EXPECT_EQ(m.mark_x[2], 60.0F);
  EXPECT_EQ(m.mark_y[2], 30.0F);
  EXPECT_EQ(b.display.view().picture().pixel(59, 34), (Rgb{255, 255, 0}));
  // An auto-repeated release and an unknown key do nothing.
  b.input.key_release(CanvasKey{'I', true, false});
  b.key('Q');
  EXPECT_EQ(m.mark_count, 3);
}

TEST(CanvasKeys, AKeyDuringAnotherKeysYieldIsRefused) {
  Bench b;
  b.load(50, 1000, zero);
  ASSERT_TRUE(b.window.run("menuMaskCreate"));
  int yields = 0;
  b.window.process_events = [&] {
    ++yields;
    b.key('L');  // arrives while Y waits
  };
  b.at(10, 200);
  b.key('Y');
  EXPECT_EQ(yields, 1);
  EXPECT_EQ(b.window.data().margin_top, 200);
  EXPECT_EQ(b.window.data().margin_bottom, 0);
}

TEST(CanvasKeys, TiltPairsGiveKnots) {
  struct Case {
    int x1, y1, x2, y2;
    bool knot;
    double column, tilt;
  };
  const Case cases[] = {{500, 300, 502, 340, true, 501, 0.05},
                        {500, 300, 500, 340, true, 500, 0.0},
                        {500, 300, 510, 300, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x2);
    Bench b;
    b.load(600, 400, zero);
    b.table(600, {320});
    b.window.enter_mode("TILT MAP", MenuSet::B, true);
    b.at(c.x1, c.y1);
    b.key('M');
    EXPECT_EQ(b.window.data().input.pair_count, 1);
    b.at(c.x2, c.y2);
    b.key('M');
    EXPECT_EQ(b.window.data().input.pair_count, 0);
    ASSERT_EQ(b.window.data().knots.count(), c.knot ? 1 : 0);
    if (c.knot) {
      EXPECT_EQ(b.window.data().knots.knot(1).order, 1);
      EXPECT_EQ(b.window.data().knots.knot(1).column, c.column);
      EXPECT_DOUBLE_EQ(b.window.data().knots.knot(1).tilt, c.tilt);
      EXPECT_EQ(b.tilt->knot_labels.back(), "Tilt Map: 1 knots");
      EXPECT_EQ(b.tilt->save_map_enabled, 1);
      EXPECT_TRUE(b.tilt->visible || !b.tilt->open);
    }
  }
}

TEST(CanvasKeys, TiltKeysMeasureRemoveCompareAndCopy) {
  Bench b;
  b.settings.Xcut_pm = 5;
  b.load(1000, 60, [](int c, int) { return static_cast<float>(c % 17); });
  b.table(1000, {30});
  std::vector<std::pair<int, int>> windows;
  b.window.tools().tilt.measure_line_tilt = [&](int x1, int x2, int order, const Matrix<float>&,
                                                const orders::ApertureTable&, int, int, double, double, bool,
                                                platform::Canvas*, std::vector<TiltKnot>& knots) {
    windows.emplace_back(x1, x2);
    if (x1 > 500) return std::string(" Line is too weak ");
    knots.push_back(TiltKnot{static_cast<std::int16_t>(order), x1 + 2.4, 0.1});
    return std::string();
  };
  std::vector<std::pair<int, int>> sums;
  b.window.tools().tilt.sum_vertical_slit = [&](int x1, int x2, int, const Matrix<float>&,
                                                const orders::ApertureTable&, int, int) {
    sums.emplace_back(x1, x2);
    return std::vector<float>(static_cast<std::size_t>(x2 - x1 + 1), 1.0F);
  };
  b.window.tools().tilt.sum_tilted_slit = [&](int x1, int x2, int, const Matrix<float>&,
                                              const orders::ApertureTable&, int, int, double) {
    return std::vector<float>(static_cast<std::size_t>(x2 - x1 + 1), 2.0F);
  };
  int plots = 0;
  b.window.tools().tilt.plot_two_vectors = [&](int, int, const std::vector<float>&, const std::vector<float>&,
                                               platform::Canvas&) { ++plots; };
  // C before any cut: nothing on the clipboard.
  b.window.enter_mode("TILT MAP", MenuSet::B, true);
  b.key('C');
  EXPECT_EQ(b.clipboard.writes(), 0);
  b.tilt->show();
  b.at(3, 30);
  b.key('A');
  b.at(999, 30);
  b.key('A');
  EXPECT_EQ(windows, (std::vector<std::pair<int, int>>{{1, 12}, {989, 1000}}));
  ASSERT_EQ(b.window.data().knots.count(), 1);
  EXPECT_EQ(b.tilt->knot_labels, (std::vector<std::string>{"Tilt Map: 1 knots", " Line is too weak "}));
  // Z with the knot at column 3.4: the window is 1..11.
  b.at(5, 30);
  b.key('Z');
  EXPECT_EQ(sums, (std::vector<std::pair<int, int>>{{1, 11}}));
  EXPECT_EQ(plots, 1);
  // C: the last horizontal cut, columns 95..106 under the cursor at column 100.
  b.at(100, 30);
  b.key('C');
  const std::string& text = b.clipboard.text();
  EXPECT_EQ(text.substr(0, 7), "95\t10\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  EXPECT_NE(text.find("\r\n106\t4\r\n"), std::string::npos);
  // The keypad's 3 does nothing; the main keyboard's 3 takes the maximum.
  b.input.key_release(CanvasKey{'3', false, true});
  EXPECT_EQ(b.window.data().input.pair_count, 0);
  b.key('3');
  EXPECT_EQ(b.window.data().input.pair_count, 1);
  // D removes the knot of the active order nearest to the cursor.
  b.window.data().input.pair_count = 0;
  b.at(200, 30);
  b.key('D');
  EXPECT_EQ(b.window.data().knots.count(), 0);
  b.key('Z');
  EXPECT_EQ(b.tilt->knot_labels.back(), "There are no knots in the Order");
  // Without a table the tilt keys do nothing.
  b.window.data().apertures = orders::ApertureTable{};
  b.at(3, 30);
  b.key('A');
  EXPECT_EQ(windows.size(), 2U);
}

TEST(CanvasKeys, ArrowsMoveAVirtualCursorWhereTheSystemRefuses) {
  Bench b;
  b.load(100, 100, zero);
  b.at(10, 10);
  int asked = 0;
  b.input.move_screen_cursor = [&](int, int) {
    ++asked;
    return false;
  };
  b.input.key_press(CanvasKey{keys::kRight, false, false});
  b.input.key_press(CanvasKey{keys::kDown, true, false});  // the system's repeat moves on
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(b.window.data().input.x, 11);
  EXPECT_EQ(b.window.data().input.y, 11);
  b.input.key_press(CanvasKey{'A', false, false});  // other keys: nothing on press
  EXPECT_EQ(b.window.data().input.x, 11);
}

}  // namespace
}  // namespace telk::imagebench

namespace telk::imagebench {
namespace {

// W on a noise-free synthetic flat: each mark's row equals a numpy centroid of the same cut, computed by the
// walk described for the cut's gravity centre, to float32, and lies within 0.3 rows of the true trace.
TEST(CanvasKeys, WMarksAgreeWithNumpyAndTheTrueTrace) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Flat;
  o.width_px = 304;  // a multiple of 8: the picture has no padding, view column x - 1 is image column x
  o.height_px = 240;
  o.order_count = 6;
  o.noise = false;
  o.bitpix = -32;
  const synth::Frame f = synth::make_frame(o);
  Bench b;
  b.load(304, 240, [&](int c, int r) { return f.pixel(c, r); });
  ASSERT_TRUE(b.window.run("menuMaskCreate"));
  std::string args;
  std::vector<double> truth;
  for (int k = 2; k <= 5; ++k)
    for (int x : {40, 150, 260}) {
      const double centre = f.geometry.centre_y(k, x);
      b.at(x, static_cast<int>(std::lround(centre)));
      b.key('W');
      args += std::to_string(x) + " " + std::to_string(std::lround(centre)) + " ";
      truth.push_back(centre);
    }
  const orders::MaskMarks& m = b.window.data().marks;
  ASSERT_EQ(m.mark_count, 12);
  EXPECT_EQ(m.mark_x[1], 150.0F);
  // The image's columns as text for numpy: one line per column.
  std::string columns;
  for (int c = 1; c <= 304; ++c) {
    for (int r = 1; r <= 240; ++r) columns += text::general_text(f.pixel(c, r), text::FloatWidth::Double) + " ";
    columns += "\n";
  }
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "columns.txt", columns);
  const auto py = telk::testing::run_python(
      "import sys, numpy as np\n"
      "img = np.loadtxt(sys.argv[1], dtype=np.float64).astype(np.float32)  # img[c-1, r-1]\n"
      "a = [int(v) for v in sys.argv[2].split()]\n"
      "W, n2 = 5, img.shape[1]\n"
      "out = []\n"
      "for x, y in zip(a[0::2], a[1::2]):\n"
      "    y1 = max(1, int(np.round(min(y, n2) - W))); y2 = y1 + 2 * W + 1\n"
      "    if y2 > n2: y2 = n2; y1 = n2 - 2 * W - 1\n"
      "    cut = {r: img[x - 1, r - 1] for r in range(y1, y2 + 1)}\n"
      "    level = min(cut.values()); start = max(cut, key=lambda r: (cut[r], -r))\n"
      "    if start == y2: start = y2 - 1\n"
      "    tot = np.float32(0); mom = np.float32(0); prev = np.float32(0)\n"
      "    def walk(j, step, end):\n"
      "        global tot, mom, prev\n"
      "        while (j >= end) if step < 0 else (j <= end):\n"
      "            if not (1 < j <= n2 and y1 <= j <= y2): j += step; continue\n"
      "            d = np.float32(cut[j] - level)\n"
      "            if not d >= 0: prev = tot; return\n"
      "            tot = np.float32(tot + d); mom = np.float32(mom + np.float32(d * np.float32(j)))\n"
      "            if np.float32(np.float32(1.005) * prev) < tot: prev = tot; j += step; continue\n"
      "            return\n"
      "    walk(start, -1, y1); walk(start + 1, 1, y2)\n"
      "    out.append(repr(float(np.float32(mom / tot))))\n"
      "print(' '.join(out))\n",
      {(dir / "columns.txt").string(), args});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::vector<double> numpy;
  std::istringstream in(py.out);
  for (double v; in >> v;) numpy.push_back(v);
  ASSERT_EQ(numpy.size(), 12U);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.mark_y[i], static_cast<float>(numpy[i]));
    EXPECT_NEAR(m.mark_y[i], truth[i], 0.3);
  }
}

}  // namespace
}  // namespace telk::imagebench
