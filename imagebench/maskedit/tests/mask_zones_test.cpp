// The six commands that place the background zones and re-centre or resize the apertures.
#include <cmath>

#include <gtest/gtest.h>

#include "imagebench/maskedit/tests/editor_fixture.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

// Sets limits 3, 4, 5 of order k at every column: centre + slope (x - 1), edges at -lo and +hi.
void set_order(orders::ApertureTable& t, int k, float centre, float lo, float hi, float slope = 0) {
  for (int x = 1; x <= t.width(); ++x) {
    const float c = centre + slope * static_cast<float>(x - 1);
    t.at(x, k, 3) = c - lo;
    t.at(x, k, 4) = c;
    t.at(x, k, 5) = c + hi;
  }
}

TEST(MaskEditorZones, WidthPromptsAndEdges) {
  struct Case {
    const char* answer;
    float width;
    bool message;
  } cases[] = {{"4", 4, false}, {"0", 1, true}, {"", 1, true}, {"2.5x", 2.5F, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EditorFixture f(40, 200, {50, 100, 150}, 0.02);
    MaskEditor& e = f.open();
    f.dialogs.answer_text(c.answer);
    if (c.message) f.dialogs.answer(platform::Answer::OK);
    e.menu_move_minima_edges();
    ASSERT_GE(f.dialogs.records().size(), 1u);
    EXPECT_EQ(f.dialogs.records()[0].text, "Enter width of minima-zone (in pixels)");
    EXPECT_EQ(f.dialogs.records()[0].caption, "TELK95: Mask Edit");
    EXPECT_EQ(f.dialogs.records()[0].default_text, "1");  // 0 at load becomes 1
    EXPECT_EQ(f.dialogs.records().size(), c.message ? 2u : 1u);
    if (c.message) {
      EXPECT_EQ(f.dialogs.records()[1].text, "Minima width must be >= 1");
    }
    EXPECT_EQ(e.state().ZoneWidth, c.width);
    EXPECT_TRUE(e.state().Modified);
    for (int k = 1; k <= 3; ++k)
      for (int x = 1; x <= 40; x += 13) {
        EXPECT_FLOAT_EQ(f.table.at(x, k, 1), f.table.at(x, k, 3) - c.width);
        EXPECT_EQ(f.table.at(x, k, 2), f.table.at(x, k, 3));
        EXPECT_EQ(f.table.at(x, k, 6), f.table.at(x, k, 5));
        EXPECT_FLOAT_EQ(f.table.at(x, k, 7), f.table.at(x, k, 5) + c.width);
      }
  }
  // The other two prompts.
  EditorFixture f(40, 200, {50, 100, 150});
  MaskEditor& e = f.open();
  f.dialogs.answer_text("3");
  e.menu_center_minima();
  f.dialogs.answer_text("3");
  e.menu_move_minima_minima();
  ASSERT_EQ(f.dialogs.records().size(), 2u);
  EXPECT_EQ(f.dialogs.records()[0].text, "Enter width of minima-zone(in pixels)");
  EXPECT_EQ(f.dialogs.records()[1].text, "Enter width of Background-zone (in pixels)");
  EXPECT_EQ(f.dialogs.records()[1].default_text, "3");
}

TEST(MaskEditorZones, TelkModeFillsTheGaps) {
  EditorFixture f(40, 500, {110, 210, 310}, 0.0);
  for (int k = 1; k <= 3; ++k) set_order(f.table, k, 100.0F * static_cast<float>(k) + 10, 10, 10);
  MaskEditor& e = f.open();
  e.menu_move_minima_telk();
  const float expect[4][4] = {{}, {20, 100, 120, 200}, {120, 200, 220, 300}, {220, 300, 320, 400}};
  for (int k = 1; k <= 3; ++k)
    for (int x : {1, 20, 40}) {
      const int limits[4] = {1, 2, 6, 7};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(f.table.at(x, k, limits[i]), expect[k][i]) << k << " " << limits[i];
    }
  EXPECT_TRUE(e.state().Modified);
}

// One order: Middle and TELK mode have no neighbour; a message and nothing changed.
TEST(MaskEditorZones, OneOrderHasNoNeighbour) {
  EditorFixture f(40, 200, {100});
  MaskEditor& e = f.open();
  const Array3<float> before = f.table.limits;
  f.dialogs.answer(platform::Answer::OK);
  f.dialogs.answer(platform::Answer::OK);
  e.menu_move_minima_telk();
  e.menu_center_minima();
  ASSERT_EQ(f.dialogs.records().size(), 2u);
  EXPECT_NE(f.dialogs.records()[0].text.find("at least two orders"), std::string::npos);
  EXPECT_EQ(f.table.limits, before);
  EXPECT_FALSE(e.state().Modified);
}

// Minima: the zones keep at every column the distance of the cross cut's darkest row from the centre; a zone that
// would reach into the aperture is put half a row outside its edge (for every order).
TEST(MaskEditorZones, MinimaCases) {
  struct Case {
    const char* name;
    int lower_min_row;    // darkest row below order 2 at the cross cut (0: none set)
    float l3_offset;      // aperture's low edge below the centre
    float l2_at_c, l1_at_c;
    float l2_at_slope, l1_at_slope;  // at the column where the centre is 2 rows higher
  } cases[] = {
      {"nine rows below", 141, 4.7F, 143, 139, 145, 141},
      {"into the aperture", 145, 4.7F, 144.8F, 140.8F, 146.8F, 142.8F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Centres 100, 150, 200 at the cross cut (column 21), rising by 0.1 per column: 152 at column 41.
    EditorFixture f(41, 260, {98, 148, 198}, 0.1);
    for (int k = 1; k <= 3; ++k) set_order(f.table, k, 48.0F + 50.0F * static_cast<float>(k), c.l3_offset, 4.7F, 0.1F);
    f.cut.column = 21;
    std::vector<float>& p = f.cut.image_column;
    std::fill(p.begin(), p.end(), 100.0F);
    p[static_cast<std::size_t>(c.lower_min_row - 1)] = 5;
    MaskEditor& e = f.open();
    f.dialogs.answer_text("4");
    e.menu_move_minima_minima();
    EXPECT_NEAR(f.table.at(21, 2, 2), c.l2_at_c, 1e-4);
    EXPECT_NEAR(f.table.at(21, 2, 1), c.l1_at_c, 1e-4);
    EXPECT_NEAR(f.table.at(41, 2, 2), c.l2_at_slope, 1e-4);
    EXPECT_NEAR(f.table.at(41, 2, 1), c.l1_at_slope, 1e-4);
    EXPECT_TRUE(e.state().Modified);
  }
  // Equal minima: the lower row wins. One order: the rows below it and above it (within the margins) apply; the
  // upper range of an order with no room gets the aperture's half width.
  EditorFixture f(41, 120, {60}, 0.0);
  set_order(f.table, 1, 60, 5, 5);
  f.shared.marginY1 = 10;
  f.shared.marginY2 = 10;
  std::vector<float>& p = f.cut.image_column;
  std::fill(p.begin(), p.end(), 100.0F);
  p[19] = p[29] = 5;  // rows 20 and 30
  p[4] = 1;           // row 5, inside the low margin
  p[89] = 3;          // row 90
  p[115] = 1;         // row 116, inside the high margin
  MaskEditor& e = f.open();
  f.dialogs.answer_text("2");
  e.menu_move_minima_minima();
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 1), 19);  // row 20, 40 rows below: 60 - 40 -+ 1
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 2), 21);
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 6), 89);
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 7), 91);
  // No row in range (the profile is shorter than the image): the zones at the aperture's half width, outside it.
  f.cut.image_column.assign(1, 0.0F);
  f.dialogs.answer_text("2");
  e.menu_move_minima_minima();
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 2), 54.5F);
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 1), 52.5F);
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 6), 65.5F);
  EXPECT_FLOAT_EQ(f.table.at(1, 1, 7), 67.5F);
}

// Recenter: a mask 1.3 rows off comes back within 0.1 row of the orders; the whole order moves.
TEST(MaskEditorZones, RecenterMovesEveryOrderToItsPeak) {
  EditorFixture f(300, 140, {30, 70, 110}, 0.01);
  for (int k = 1; k <= 3; ++k)
    for (int x = 1; x <= 300; ++x)
      for (int j = 1; j <= 7; ++j) f.table.at(x, k, j) += 1.3F;
  const Array3<float> before = f.table.limits;
  MaskEditor& e = f.open();
  ASSERT_FALSE(e.ui().recenter_enabled);  // "Do not move aperture" is on by default
  e.menu_ap_recenter();
  EXPECT_EQ(f.table.limits, before);
  e.menu_block4key();
  e.menu_ap_recenter();
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(f.table.at(150, k, 4), f.centre(k, 150), 0.1) << k;
    const float shift = f.table.at(150, k, 4) - before(150, k, 4);
    for (int x : {1, 77, 300})
      for (int j = 1; j <= 7; ++j) EXPECT_NEAR(f.table.at(x, k, j) - before(x, k, j), shift, 3e-5);
  }
  EXPECT_TRUE(e.state().Modified);
  // Blocked by "Do not move aperture": the command is off.
  e.menu_block4key();
  for (int x = 1; x <= 300; ++x)
    for (int j = 1; j <= 7; ++j) f.table.at(x, 1, j) += 1.0F;
  const Array3<float> now = f.table.limits;
  e.menu_ap_recenter();
  EXPECT_EQ(f.table.limits, now);
}

// Resize needs a fitted background; the level prompt keeps 0.001 at least.
TEST(MaskEditorZones, ResizeNeedsTheBackgroundFit) {
  EditorFixture f(100, 140, {30, 70, 110}, 0.0);
  MaskEditor& e = f.open();
  const Array3<float> before = f.table.limits;
  f.dialogs.answer(platform::Answer::OK);
  e.menu_ap_resize();
  EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"Do the Background Fit at first!"});
  EXPECT_EQ(f.table.limits, before);
  std::fill(f.cut.work.begin(), f.cut.work.end(), 10.0F);
  f.dialogs.answer_text("0");
  f.dialogs.answer(platform::Answer::OK);
  e.menu_ap_resize();
  ASSERT_EQ(f.dialogs.records().size(), 3u);
  EXPECT_EQ(f.dialogs.records()[1].text,
            "THE BACKGROUND CURVE IS USED AS VISIBLE!!!\r\nEnter limit criteria (percent of the order's maxima) ");
  EXPECT_EQ(f.dialogs.records()[1].default_text, ".001");
  EXPECT_EQ(f.dialogs.records()[2].text, "must be >= 0.001");
  EXPECT_FLOAT_EQ(e.state().ResizeLevel, 0.001F);
  // Sigma 1.5 rows: with 0.001 of the flux the edges open to where the order has faded, beyond the old +-4.
  EXPECT_LT(f.table.at(1, 2, 3), 66.0F);
  EXPECT_GT(f.table.at(1, 2, 5), 74.0F);
  EXPECT_TRUE(e.state().Modified);
}

}  // namespace
}  // namespace telk::maskedit
