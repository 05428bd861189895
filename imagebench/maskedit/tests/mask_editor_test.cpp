// The mask editor's frame, keys and mouse, driven through its logic.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "common/number_text.hpp"
#include "platform/profile.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;
using testing::kOffsets;

std::string ini_value(const EditorFixture& f, const char* section, const char* key) {
  return platform::read_profile_string(f.ini(), section, key, "<missing>");
}

// --- loading, finishing and the frame -------------------------------------------------------------------------

TEST(MaskEditorLoad, ReadsSettingsAndSetsTheWindow) {
  EditorFixture f(600, 2048, {300, 700});
  telk::testing::write_file(f.ini(),
                            "[MaskCreate]\r\nmarginY1=600\r\nmarginY2=-3\r\n[MaskEditWindow]\r\nSplineDeg_L=4.50\r\n"
                            "SearchMinMethod=xyz\r\n[Extraction]\r\nSearchMinByX=-2\r\nMethodOfxFit=POLY3\r\n");
  f.shared.marginY1 = 7;
  f.shared.Zoom = -3;
  MaskEditor& e = f.open();
  // A margin above a quarter of NAXIS2 and a negative one both become 0, each on its own.
  EXPECT_EQ(f.shared.marginY1, 0);
  EXPECT_EQ(f.shared.marginY2, 0);
  EXPECT_EQ(e.ui().label14, "Y1 Y2 margins: 0 0");
  EXPECT_EQ(e.ui().text3, "4.5");
  EXPECT_EQ(e.ui().text4, "3");
  EXPECT_TRUE(f.shared.Block4key);  // missing: True
  EXPECT_TRUE(e.ui().block4key_checked);
  EXPECT_FALSE(e.ui().recenter_enabled);
  EXPECT_EQ(f.ex.SearchMinMethod, "MIN");
  EXPECT_TRUE(e.ui().search_min_is_min);
  EXPECT_EQ(f.ex.SearchMinByX, 0);
  EXPECT_EQ(f.ex.SearchMinByY, 1);
  EXPECT_EQ(f.ex.MethodOfxFit, "POLY3");
  EXPECT_EQ(e.ui().x_method_option, 6);
  EXPECT_EQ(f.ex.MethodOfyFit, "POLY3");
  EXPECT_EQ(e.ui().y_method_option, 9);
  EXPECT_EQ(f.shared.Zoom, 1.0);  // 0 or less becomes 1
  const std::array<std::string, 6> panels{"x : y", "SINGLE", "1", "1%", "1", "CENTRAL"};
  EXPECT_EQ(e.ui().panels, panels);
  EXPECT_EQ(e.ui().panel3_tip, "Active Order");
  EXPECT_EQ(e.ui().label1, "CROSS CUT: X=300");
  EXPECT_EQ(e.ui().top_twips, 150);
  EXPECT_EQ(e.ui().width_twips, 9000);
  EXPECT_EQ(e.state().PlotFrom, 1.0);
  EXPECT_EQ(e.state().PlotTo, 2048.0);
  EXPECT_EQ(e.state().OrderCount, 2);
  EXPECT_EQ(e.state().OrderMarked, (std::vector<std::int16_t>{0, 0}));
  EXPECT_EQ(e.state().YCutKnotKept.size(), 2U);
  EXPECT_FALSE(e.state().Modified);
}

TEST(MaskEditorLoad, MarginsInRangeAreKept) {
  EditorFixture f(200, 400, {150});
  telk::testing::write_file(f.ini(), "[MaskCreate]\nmarginY1=12.5\nmarginY2=100\n[Block4key]\nBlock4key=0\n");
  MaskEditor& e = f.open();
  EXPECT_EQ(f.shared.marginY1, 12);   // halves to even
  EXPECT_EQ(f.shared.marginY2, 100);  // exactly a quarter is kept
  EXPECT_FALSE(f.shared.Block4key);
  EXPECT_TRUE(e.ui().recenter_enabled);
}

TEST(MaskEditorCrossCut, SetNewCPClampsRepaintsAndRecentres) {
  EditorFixture f(600, 2048, {300, 700});
  f.shared.Zoom = 5;
  MaskEditor& e = f.open();
  const int paints = e.paint_count();
  double x = 300;
  e.setnewCP(x);  // the column it has: nothing, not even a repaint
  EXPECT_EQ(e.paint_count(), paints);
  x = 5000;
  e.setnewCP(x);
  EXPECT_EQ(x, 600);  // clamped in place
  EXPECT_EQ(f.cut.column, 600);
  EXPECT_EQ(e.ui().label1, "CROSS CUT: X=600");
  EXPECT_EQ(f.cut.image_column[299], f.image(600, 300));
  EXPECT_EQ(e.paint_count(), paints + 1);
  EXPECT_EQ(e.state().PlotFrom, 1.0);  // no modifier: the range stays
  // With Shift held a window of Zoom % of NAXIS2 is centred on the active order: w = 102, h = 51.
  e.state().ShiftHeld = true;
  e.state().ActiveOrder = 2;
  x = 400.4;
  e.setnewCP(x);
  EXPECT_EQ(f.cut.column, 400);
  const double c = f.table.at(400, 2, 4);
  EXPECT_DOUBLE_EQ(e.state().PlotFrom, c - 51);
  EXPECT_DOUBLE_EQ(e.state().PlotTo, c + 51);
  // Near the image's end the window is shifted inside 1..NAXIS2.
  f.table.at(200, 2, 4) = 2030;
  x = 200;
  e.setnewCP(x);
  EXPECT_EQ(e.state().PlotTo, 2048);
  EXPECT_EQ(e.state().PlotFrom, 2048 - 102);
}

// A cut through pixels that are no number (a saturated pixel flagged infinite, a dead one NaN) reads each as the
// mean of the pixels above and below it: the plot is scaled to the order's light (an infinite pixel set the scale's
// top) and re-centring on the cut finds the order.
TEST(MaskEditorCrossCut, PixelsThatAreNoNumberAreReadFromTheRowsBesideThem) {
  EditorFixture f(600, 2048, {300, 700});
  f.image(450, 300) = std::numeric_limits<float>::infinity();
  f.image(450, 710) = std::numeric_limits<float>::quiet_NaN();
  MaskEditor& e = f.open();
  double x = 450;
  e.setnewCP(x);
  EXPECT_EQ(f.cut.image_column[299], (f.image(450, 299) + f.image(450, 301)) / 2);
  EXPECT_EQ(f.cut.image_column[709], (f.image(450, 709) + f.image(450, 711)) / 2);
  EXPECT_GT(e.state().PlotYTop, 900.0);
  EXPECT_LT(e.state().PlotYTop, 1011.0);
}

TEST(MaskEditorCrossCut, Label1PromptAndMedian) {
  EditorFixture f(100, 200, {100});
  MaskEditor& e = f.open();
  f.dialogs.answer_cancel();
  e.click_label1();  // Cancel reads as 0: the cut goes to column 1
  ASSERT_EQ(f.dialogs.records().size(), 1U);
  EXPECT_EQ(f.dialogs.records()[0].text, "New CrossCut Position X=");
  EXPECT_EQ(f.dialogs.records()[0].caption, "TELK95");
  EXPECT_EQ(f.dialogs.records()[0].default_text, "50");
  EXPECT_EQ(f.cut.column, 1);
  f.dialogs.answer_text("73.5");
  e.click_label11();
  EXPECT_EQ(f.dialogs.records()[1].text, "New Cut along X-axe in the range 1-200");
  EXPECT_EQ(f.cut.x_cut_row, 74);
  EXPECT_EQ(e.state().XCutProfile.size(), 100U);
  // A typed column or row outside the image is refused with the range; the cut stays.
  for (const char* typed : {"0", "100.6", "99999999"}) {
    SCOPED_TRACE(typed);
    f.dialogs.answer_text(typed);
    f.dialogs.answer(platform::Answer::OK);
    e.click_label1();
    EXPECT_EQ(f.dialogs.records().back().text, "The cross-cut position must be in range 1-100");
    EXPECT_EQ(f.dialogs.records().back().caption, "TELK95");
    EXPECT_EQ(f.cut.column, 1);
    f.dialogs.answer_text(typed == std::string("100.6") ? "200.6" : typed);
    f.dialogs.answer(platform::Answer::OK);
    e.click_label11();
    EXPECT_EQ(f.dialogs.records().back().text, "The cut row must be in range 1-200");
    EXPECT_EQ(f.cut.x_cut_row, 74);
  }
  f.dialogs.answer_text("100");
  e.click_label1();
  EXPECT_EQ(f.cut.column, 100);
  f.dialogs.answer_text("200");
  e.click_label11();
  EXPECT_EQ(f.cut.x_cut_row, 200);
  const std::vector<float> v{5, 1, 4, 2, 3, 9};
  EXPECT_EQ(e.GetMedianVal_R4(v, 1, 5), 3);  // odd count: the middle
  EXPECT_EQ(e.GetMedianVal_R4(v, 1, 6), 4);  // even count: the upper of the two middle values
  EXPECT_EQ(e.GetMedianVal_R4(v, 2, 2), 1);
}

TEST(MaskEditorFrame, StatusPanelsAndMenus) {
  EditorFixture f(100, 2048, {500});
  MaskEditor& e = f.open();
  for (int i = 0; i < 4; ++i) e.click_panel(5);
  EXPECT_EQ(e.state().NumberOfPeaks, 1);  // 2, 3, 4, 1
  EXPECT_EQ(e.ui().panels[4], "1");
  e.click_panel(6);
  EXPECT_EQ(f.table.mask_type, "ANALIZATOR");
  EXPECT_TRUE(e.ui().analyzator_checked);
  e.click_panel(6);
  EXPECT_EQ(f.table.mask_type, "CENTRAL");
  e.click_panel(2);
  EXPECT_EQ(e.ui().panels[1], "ALL");
  EXPECT_TRUE(e.state().EditAll);
  e.menu_all_orders();
  EXPECT_EQ(e.ui().panels[1], "SINGLE");
  f.dialogs.answer_text("12");
  e.click_panel(4);
  EXPECT_EQ(f.shared.Zoom, 12);
  EXPECT_EQ(e.ui().panels[3], "12.0%");
  f.dialogs.answer_text("25");
  e.click_panel(4);
  EXPECT_EQ(f.shared.Zoom, 12);  // above 20: unchanged, the panel rewritten
  EXPECT_EQ(f.dialogs.records()[1].text, "Enter Zoom region (1-20%)");
  EXPECT_EQ(f.dialogs.records()[1].caption, "Telk95");
  e.menu_mode_from0();
  e.menu_full();
  EXPECT_TRUE(e.ui().mode_from0);  // stays checked across redraws
  EXPECT_EQ(e.state().PlotYBottom, 0);
  e.menu_mode_minmax();
  EXPECT_FALSE(e.ui().mode_from0);
  e.menu_free();
  EXPECT_EQ(e.state().ToolMode, "FREE");
  EXPECT_FALSE(e.ui().full_enabled || e.ui().free_enabled || e.ui().menu_enabled);
  e.menu_block4key();
  EXPECT_FALSE(f.shared.Block4key);
  EXPECT_TRUE(e.ui().recenter_enabled);
}

TEST(MaskEditorFinish, AsksAboutEditsAndWritesSettings) {
  EditorFixture f(200, 400, {100, 250});
  f.shared.Zoom = 5;
  MaskEditor& e = f.open();
  f.shared.Block4key = false;
  f.point(f.table.at(100, 1, 4) - 5);
  f.key('3');
  ASSERT_TRUE(e.state().Modified);
  f.dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(e.finish());
  EXPECT_FALSE(e.ui().closed);
  EXPECT_EQ(f.finished, 0);
  EXPECT_EQ(ini_value(f, "MaskEditWindow", "Zoom"), "<missing>");  // nothing written before the answer
  ASSERT_EQ(f.dialogs.records().size(), 1U);
  EXPECT_EQ(f.dialogs.records()[0].text, "The mask is modified but not saved. Are you sure?");
  EXPECT_EQ(f.dialogs.records()[0].caption, "Exit Procedure");
  EXPECT_EQ(f.dialogs.records()[0].buttons, platform::MessageButtons::YesNo);
  // A Space zoom in force: the stored Zoom is its size, not the negative state.
  f.point(200);
  f.key(key::kSpace);
  ASSERT_LT(f.shared.Zoom, 0);
  f.shared.marginY1 = 11;
  e.set_window_state(false, false, 10, 20, 3000, 2000);
  f.dialogs.answer(platform::Answer::Yes);
  EXPECT_TRUE(e.finish());
  EXPECT_TRUE(e.ui().closed);
  EXPECT_EQ(f.finished, 1);
  EXPECT_EQ(ini_value(f, "MaskEditWindow", "Zoom"), "5");
  EXPECT_EQ(ini_value(f, "Block4key", "Block4key"), "False");
  EXPECT_EQ(ini_value(f, "MaskCreate", "marginY1"), "11");
  EXPECT_EQ(ini_value(f, "MaskCreate", "marginY2"), "0");
  EXPECT_EQ(ini_value(f, "MaskEditWindow", "Top"), "20");
  EXPECT_EQ(ini_value(f, "MaskEditWindow", "Left"), "10");
  EXPECT_EQ(ini_value(f, "MaskEditWindow", "Width"), "3000");
  EXPECT_EQ(ini_value(f, "MaskEditWindow", "Height"), "2000");
  EXPECT_EQ(f.top, 20);
  EXPECT_TRUE(e.finish());  // a close runs the finish once
  EXPECT_EQ(f.finished, 1);
}

TEST(MaskEditorFinish, MaximisedKeepsPlacementAndSaveDialogKeepsEdits) {
  EditorFixture f(200, 400, {100, 250});
  MaskEditor& e = f.open();
  f.point(f.table.at(100, 1, 4) + 6);
  f.key('5');
  ASSERT_TRUE(e.state().Modified);
  e.menu_save_iraf();
  EXPECT_EQ(e.state().ToolMode, "FITALL");
  EXPECT_TRUE(e.ui().frame1_visible);
  EXPECT_FALSE(e.ui().status_visible);
  EXPECT_EQ(e.ui().text1, "3");  // polypower missing: 3
  EXPECT_EQ(e.ui().text2, "2");
  EXPECT_EQ(f.poly_power, 3);
  EXPECT_TRUE(e.state().Modified);  // only a save clears it
  e.fit_dialog_cancel();
  EXPECT_EQ(e.state().ToolMode, "");
  EXPECT_TRUE(e.ui().menu_enabled);
  e.set_window_state(false, true, 1, 2, 3, 4);
  f.dialogs.answer(platform::Answer::Yes);
  EXPECT_TRUE(e.finish());
  EXPECT_EQ(ini_value(f, "MaskEditWindow", "Top"), "<missing>");
  EXPECT_EQ(f.top, 150);
}

// --- aperture keys ---------------------------------------------------------------------------------------------

TEST(MaskEditorKeys, AllScopeSetsLimitOfEveryOrderAlongItsCentre) {
  EditorFixture f(120, 400, {100, 180, 260});
  MaskEditor& e = f.open();
  e.menu_all_orders();
  const int cc = f.cut.column;
  f.point(f.table.at(cc, 1, 4) - 4.5F);
  f.key('3');
  for (int k = 1; k <= 3; ++k)
    for (int x : {1, 60, 120}) {
      SCOPED_TRACE(k * 1000 + x);
      EXPECT_EQ(f.table.at(x, k, 3), f.centre(k, x) - 4.5F);
    }
  EXPECT_TRUE(e.state().Modified);
}

TEST(MaskEditorKeys, LimitKeysActOnTheirSideOnly) {
  struct Case {
    int key;
    float offset;     // pointer row minus the centre at the cross cut
    int moved;        // limit set at the cursor; 0: none
  };
  const Case cases[] = {
      {'1', -5, 2},  {'1', -8, 1},  {'2', -10, 1}, {'2', -8, 2}, {'3', -3, 3}, {'3', 0, 0},
      {'5', -3, 0},  {'5', 2, 5},   {'6', 10, 7},  {'6', 5, 6},  {'7', 5, 6},  {'7', 8, 7},
      {'1', 3, 0},   {'A', -5.5, 2}, {'A', 8.5, 7}, {'A', -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + " at " + std::to_string(c.offset));
    EditorFixture f(100, 300, {150});
    MaskEditor& e = f.open();
    const orders::ApertureTable before = f.table;
    const int paints = e.paint_count();
    const float cen = f.table.at(f.cut.column, 1, 4);
    f.point(cen + c.offset);
    f.key(c.key);
    EXPECT_EQ(e.paint_count(), paints + 1);  // each of these keys ends with a redraw
    for (int j = 1; j <= 7; ++j)
      for (int x : {1, 50, 100}) {
        const float want = j == c.moved ? f.centre(1, x) + c.offset : before.at(x, 1, j);
        EXPECT_EQ(f.table.at(x, 1, j), want) << "limit " << j << " column " << x;
      }
    EXPECT_EQ(e.state().Modified, c.moved != 0);
  }
}

TEST(MaskEditorKeys, Key4MovesWholeApertureUnlessBlocked) {
  EditorFixture f(100, 300, {100, 200});
  MaskEditor& e = f.open();
  const orders::ApertureTable before = f.table;
  f.point(f.table.at(50, 1, 4) + 2.5F);
  f.key('4');  // blocked: nothing and no message
  EXPECT_EQ(f.table.limits.data()[0], before.limits.data()[0]);
  EXPECT_FALSE(e.state().Modified);
  EXPECT_TRUE(f.dialogs.records().empty());
  e.menu_block4key();
  f.key('4', key::kShift);  // Shift+4 acts as 4
  for (int j = 1; j <= 7; ++j) EXPECT_EQ(f.table.at(7, 1, j), before.at(7, 1, j) + 2.5F);
  EXPECT_EQ(f.table.at(7, 2, 4), before.at(7, 2, 4));
  EXPECT_TRUE(e.state().Modified);
}

TEST(MaskEditorKeys, Key8SharesZonesWithTheNeighbour) {
  EditorFixture f(100, 300, {100, 200});
  MaskEditor& e = f.open();
  int paints = e.paint_count();
  f.point(f.table.at(50, 1, 4) - 3);
  f.key('8');  // below the centre of order 1: nothing at all
  EXPECT_EQ(e.paint_count(), paints);
  EXPECT_FALSE(e.state().Modified);
  f.point(f.table.at(50, 1, 4) + 3);
  f.key('8');
  EXPECT_EQ(f.table.at(9, 1, 6), f.table.at(9, 2, 1));
  EXPECT_EQ(f.table.at(9, 1, 7), f.table.at(9, 2, 2));
  EXPECT_TRUE(e.state().Modified);
  paints = e.paint_count();
  e.state().ActiveOrder = 2;
  f.point(f.table.at(50, 2, 4) + 3);
  f.key('8');  // above the last order: nothing
  EXPECT_EQ(e.paint_count(), paints);
}

TEST(MaskEditorKeys, ModifiersAndModes) {
  EditorFixture f(100, 300, {150});
  MaskEditor& e = f.open();
  std::vector<int> fits;
  e.fit_order_margins = [&](int selector) { fits.push_back(selector); };
  f.point(f.table.at(50, 1, 4) - 3);
  const orders::ApertureTable before = f.table;
  f.key('3', key::kShift);
  f.key('8', key::kAlt);
  f.key('1', key::kCtrl);
  EXPECT_EQ(fits, (std::vector<int>{3, 8, 1}));
  EXPECT_EQ(f.table.at(5, 1, 3), before.at(5, 1, 3));
  // Any digit in another tool mode: nothing.
  e.state().ToolMode = "FITBACKG";
  const int paints = e.paint_count();
  for (int code = '0'; code <= '8'; ++code) f.key(code);
  EXPECT_EQ(e.paint_count(), paints);
  EXPECT_EQ(f.table.at(5, 1, 3), before.at(5, 1, 3));
  // Every press, even of a key without action, sets InputArrived.
  e.state().InputArrived = false;
  e.key_down('Q', 0);
  EXPECT_TRUE(e.state().InputArrived);
  e.key_down('Q', key::kShift | key::kCtrl);
  EXPECT_TRUE(e.state().ShiftHeld && e.state().CtrlHeld);
}

TEST(MaskEditorKeys, MenuShortcutReleasesAreNotKeys) {
  EditorFixture f(100, 300, {150});
  MaskEditor& e = f.open();
  e.menu_block4key();  // M would move the centre
  const orders::ApertureTable before = f.table;
  f.point(f.table.at(50, 1, 4) - 2);
  e.menu_shortcut_pressed('M');  // Ctrl+M ran "Move Backgr Zones to the Middle"
  e.key_up('M', 0);              // Ctrl let go first: still the shortcut's release
  e.key_up('M', key::kCtrl);
  e.key_down('A', key::kCtrl);
  e.key_up('A', key::kCtrl);
  EXPECT_EQ(f.table.order_mark_count[0], 0);
  for (int j = 1; j <= 7; ++j) EXPECT_EQ(f.table.at(50, 1, j), before.at(50, 1, j));
  EXPECT_FALSE(e.state().Modified);
  f.key('M');  // a plain M afterwards acts
  EXPECT_EQ(f.table.order_mark_count[0], 1);
}

TEST(MaskEditorKeys, MarksAddReplaceDeleteAndBlock) {
  EditorFixture f(100, 300, {150});
  MaskEditor& e = f.open();
  const int cc = f.cut.column;
  f.dialogs.answer(platform::Answer::OK);
  f.key('M');  // blocked: the message, nothing else
  ASSERT_EQ(f.dialogs.texts(), (std::vector<std::string>{"Move is blocked. Uncheck the necessary item"}));
  EXPECT_EQ(f.table.order_mark_count[0], 0);
  e.menu_block4key();
  const float c = f.table.at(cc, 1, 4);
  e.canvas().move_to(17, 0);  // the last drawing position is not where the centre goes
  f.point(c + 1.5F);
  f.key('M');
  EXPECT_EQ(f.table.order_mark_count[0], 1);
  EXPECT_EQ(f.table.order_mark_x(1, 1), cc);
  EXPECT_EQ(f.table.order_mark_y(1, 1), c + 1.5F);
  EXPECT_EQ(f.table.at(cc, 1, 4), c + 1.5F);  // the centre at this column follows the pointer
  EXPECT_EQ(f.table.at(cc, 1, 1), c + 1.5F + kOffsets[1]);
  EXPECT_EQ(f.table.at(cc + 1, 1, 4), f.centre(1, cc + 1));  // other columns untouched
  EXPECT_TRUE(e.state().Modified);
  f.point(c + 3);
  f.key('M');  // a mark at this column already: its Y is replaced
  EXPECT_EQ(f.table.order_mark_count[0], 1);
  EXPECT_EQ(f.table.order_mark_y(1, 1), c + 3);
  // A full list (NAXIS1 \ 10 = 10 marks) without a mark at the cross cut: nothing.
  f.table.order_mark_count[0] = 10;
  for (int m = 1; m <= 10; ++m) f.table.order_mark_x(static_cast<std::size_t>(m), 1) = static_cast<float>(m);
  const float centre_before = f.table.at(cc, 1, 4);
  f.key('M');
  EXPECT_EQ(f.table.order_mark_count[0], 10);
  EXPECT_EQ(f.table.at(cc, 1, 4), centre_before);
  // D on marks 1..5 with mark 2 nearest to the cross cut: 1, 5, 3, 4.
  f.table.order_mark_count[0] = 5;
  const float xs[] = {10, 49, 30, 80, 90};
  for (int m = 1; m <= 5; ++m) {
    f.table.order_mark_x(static_cast<std::size_t>(m), 1) = xs[m - 1];
    f.table.order_mark_y(static_cast<std::size_t>(m), 1) = 100.0F + m;
  }
  f.key('D');
  EXPECT_EQ(f.table.order_mark_count[0], 4);
  const float want[] = {10, 90, 30, 80};
  for (int m = 1; m <= 4; ++m) EXPECT_EQ(f.table.order_mark_x(static_cast<std::size_t>(m), 1), want[m - 1]);
  EXPECT_EQ(f.table.order_mark_y(2, 1), 105.0F);
  f.key('0', key::kShift);  // Shift+0 acts as 0
  EXPECT_EQ(f.table.order_mark_count[0], 0);
  f.key(key::kDelete);  // no marks: nothing
  EXPECT_EQ(f.table.order_mark_count[0], 0);
}

// --- keys of the cut and the view ------------------------------------------------------------------------------

TEST(MaskEditorViewKeys, SpaceZoomsAndRestores) {
  EditorFixture f(600, 2048, {500});
  f.shared.Zoom = 5;
  MaskEditor& e = f.open();
  f.point(30);
  f.key(key::kSpace);
  EXPECT_EQ(e.state().PlotFrom, 1);
  EXPECT_EQ(e.state().PlotTo, 103);
  EXPECT_EQ(f.shared.Zoom, -5);
  f.key(key::kSpace);
  EXPECT_EQ(e.state().PlotFrom, 1);
  EXPECT_EQ(e.state().PlotTo, 2048);
  EXPECT_EQ(f.shared.Zoom, 5);
  f.point(2040);
  f.key(key::kSpace);
  EXPECT_EQ(e.state().PlotFrom, 1946);
  EXPECT_EQ(e.state().PlotTo, 2048);
  // After Left the next Space zooms again around the pointer.
  e.key_down(key::kLeft, 0);
  EXPECT_EQ(f.shared.Zoom, 5);
  f.point(1000);
  f.key(key::kSpace);
  EXPECT_EQ(e.state().PlotFrom, 949);
  EXPECT_EQ(e.state().PlotTo, 1051);
  // Zoom 0: nothing changes.
  f.shared.Zoom = 0;
  f.key(key::kSpace);
  EXPECT_EQ(e.state().PlotFrom, 949);
}

TEST(MaskEditorViewKeys, ZoomAboveTheWholeCutStaysInside) {
  EditorFixture f(100, 300, {150});
  f.shared.Zoom = 150;  // stored by hand in telk.ini
  MaskEditor& e = f.open();
  for (float at : {1.0F, 150.0F, 300.0F}) {
    f.shared.Zoom = 150;
    f.point(at);
    f.key(key::kSpace);
    EXPECT_GE(e.state().PlotFrom, 1) << at;
    EXPECT_LE(e.state().PlotTo, 300) << at;
    EXPECT_LT(e.state().PlotFrom, e.state().PlotTo) << at;
  }
}

TEST(MaskEditorViewKeys, ArrowsStepTheCutAndTheRange) {
  EditorFixture f(1000, 2048, {500});
  MaskEditor& e = f.open();
  f.cut.column = 500;
  for (int want : {501, 503, 506}) {
    e.key_down(key::kUp, 0);
    e.key_up(key::kUp, 0);
    EXPECT_EQ(f.cut.column, want);
  }
  e.key_down(key::kDown, 0);
  EXPECT_EQ(f.cut.column, 505);
  EXPECT_EQ(e.ui().label1, "CROSS CUT: X=505");
  // Ctrl+Left narrows from the right: 108, 106.4, 105.12, then 105 where it stays.
  e.state().PlotFrom = 100;
  e.state().PlotTo = 110;
  const double want[] = {108, 106.4, 105.12, 105, 105};
  for (double w : want) {
    e.key_down(key::kLeft, key::kCtrl);
    EXPECT_NEAR(e.state().PlotTo, w, 1e-9);
    EXPECT_EQ(e.state().PlotFrom, 100);
  }
  // Shift+Right widens to the right, not beyond the cut; plain Right shifts by a fifth.
  e.state().PlotFrom = 1900;
  e.state().PlotTo = 2000;
  e.key_down(key::kRight, key::kShift);
  EXPECT_EQ(e.state().PlotTo, 2020);
  e.key_down(key::kRight, 0);
  EXPECT_EQ(e.state().PlotFrom, 1924);
  EXPECT_EQ(e.state().PlotTo, 2044);
  e.key_down(key::kRight, 0);  // would pass the end: the range keeps its width against it
  EXPECT_EQ(e.state().PlotTo, 2048);
  EXPECT_EQ(e.state().PlotFrom, 2048 - 120);
}

TEST(MaskEditorViewKeys, CtrlUpStepsThroughMarks) {
  EditorFixture f(1000, 2048, {500});
  f.shared.Zoom = 5;
  MaskEditor& e = f.open();
  f.table.order_mark_count[0] = 3;
  f.table.order_mark_x(1, 1) = 100;
  f.table.order_mark_x(2, 1) = 400;
  f.table.order_mark_x(3, 1) = 800;
  e.state().ActiveMark = 3;
  e.key_down(key::kUp, key::kCtrl);
  EXPECT_EQ(e.state().ActiveMark, 1);
  EXPECT_EQ(f.cut.column, 100);
  const double c = f.table.at(100, 1, 4);
  EXPECT_DOUBLE_EQ(e.state().PlotFrom, c - 51);
  EXPECT_DOUBLE_EQ(e.state().PlotTo, c + 51);
  // Without marks Ctrl+Up takes the growing step.
  f.table.order_mark_count[0] = 0;
  e.key_down(key::kUp, key::kCtrl);
  EXPECT_EQ(f.cut.column, 101);
}

TEST(MaskEditorViewKeys, MarginsScaleAndRowRepair) {
  EditorFixture f(50, 400, {200});
  MaskEditor& e = f.open();
  f.point(12.5F);
  f.key('L');
  EXPECT_EQ(f.shared.marginY1, 12);
  f.point(390.4F);
  f.key('R');
  EXPECT_EQ(f.shared.marginY2, 10);
  const int paints = e.paint_count();
  f.point(200);
  f.key('Y');  // the middle half: nothing, no redraw
  EXPECT_EQ(e.paint_count(), paints);
  f.point(30);
  f.key('Y');
  EXPECT_EQ(f.shared.marginY1, 30);
  f.point(350);
  f.key('Y');
  EXPECT_EQ(f.shared.marginY2, 50);
  // Shift+B and Shift+T freeze the scale at the pointer; Shift+Ctrl+B does nothing.
  f.point(10, 123.5F);
  f.key('B', key::kShift | key::kCtrl);
  EXPECT_FALSE(f.shared.FixedYScale);
  f.key('B', key::kShift);
  f.point(10, 900);
  f.key('T', key::kShift);
  EXPECT_TRUE(f.shared.FixedYScale);
  EXPECT_EQ(e.state().PlotYBottom, 123.5);
  EXPECT_EQ(e.state().PlotYTop, 900);
  f.key('T');  // without Shift: nothing
  e.menu_full();
  EXPECT_FALSE(f.shared.FixedYScale);
  // Z repairs one row in memory from its neighbours; at the first row nothing.
  f.image(7, 201) = 5000;
  const float up = f.image(7, 202), down = f.image(7, 200);
  f.point(1.4F);
  f.key('Z');
  EXPECT_EQ(f.image(7, 201), 5000);
  f.point(200.6F);
  f.key('Z');
  EXPECT_EQ(f.image(7, 201), (down + up) / 2);
  EXPECT_EQ(f.cut.image_column[200], (f.cut.image_column[199] + f.cut.image_column[201]) / 2);
}

// --- mouse -----------------------------------------------------------------------------------------------------

TEST(MaskEditorMouse, CrossHairPanelAndPicks) {
  EditorFixture f(100, 300, {100, 110, 200});
  MaskEditor& e = f.open();
  const QImage before = e.canvas().image();
  const MaskEditorState& s = e.state();
  // Outside the frame: the panel and the pointer, no cross-hair.
  e.mouse_move(0, 0, 50.5F, static_cast<float>(s.PlotYTop + 10));
  EXPECT_EQ(e.ui().panels[0], "50.5 : " + text::general_text(static_cast<float>(s.PlotYTop + 10), text::FloatWidth::Single));
  EXPECT_EQ(s.MouseX, 50.5F);
  EXPECT_TRUE(e.canvas().image() == before);
  // Inside: a cross-hair; a second move erases it and draws the new one; the same place twice restores.
  const float y = static_cast<float>((s.PlotYTop + s.PlotYBottom) / 2);
  e.mouse_move(0, 0, 60, y);
  EXPECT_FALSE(e.canvas().image() == before);
  EXPECT_TRUE(f.shared.CrossHairShown);
  const QImage one = e.canvas().image();
  e.mouse_move(0, 0, 70, y);
  e.mouse_move(0, 0, 60, y);
  EXPECT_TRUE(e.canvas().image() == one);
  e.paint();
  EXPECT_FALSE(f.shared.CrossHairShown);
  // A click halfway between the centres of orders 1 and 2 picks order 1; above the frame it marks the order.
  const int cc = f.cut.column;
  const float mid = (f.table.at(cc, 1, 4) + f.table.at(cc, 2, 4)) / 2;
  e.state().ActiveOrder = 3;
  e.mouse_up(1, 0, mid, y);
  EXPECT_EQ(s.ActiveOrder, 1);
  EXPECT_EQ(e.ui().panels[2], "1");
  e.mouse_up(1, 0, f.table.at(cc, 3, 4), static_cast<float>(s.PlotYTop + 1));
  EXPECT_EQ(s.ActiveOrder, 3);
  EXPECT_EQ(s.OrderMarked, (std::vector<std::int16_t>{0, 0, 1}));
  e.mouse_up(1, 0, f.table.at(cc, 3, 4), static_cast<float>(s.PlotYTop + 1));
  EXPECT_EQ(s.OrderMarked[2], 0);
  // Right and middle buttons only set InputArrived.
  e.state().InputArrived = false;
  e.mouse_up(2, 0, f.table.at(cc, 2, 4), y);
  EXPECT_TRUE(s.InputArrived);
  EXPECT_EQ(s.ActiveOrder, 3);
  // In another tool mode a move does nothing at all.
  e.state().ToolMode = "FITBACKG";
  e.mouse_move(0, 0, 11, 12);
  EXPECT_EQ(s.MouseX, 60);
}

TEST(MaskEditorMouse, FreeRangePick) {
  EditorFixture f(100, 300, {150});
  MaskEditor& e = f.open();
  e.menu_free();
  e.mouse_up(1, 0, -20, 0);  // clamped to row 1
  EXPECT_EQ(e.state().FreeFirstClick, 1);
  e.mouse_up(1, 0, 3, 0);  // only two rows beyond: no pick, still FREE
  EXPECT_EQ(e.state().ToolMode, "FREE");
  EXPECT_EQ(e.state().FreeClickCount, 0);
  e.mouse_up(1, 0, 120.4F, 0);
  e.mouse_up(1, 0, 999, 0);  // clamped to the last row
  EXPECT_EQ(e.state().ToolMode, "");
  EXPECT_EQ(e.state().PlotFrom, 120);
  EXPECT_EQ(e.state().PlotTo, 300);
  EXPECT_TRUE(e.ui().full_enabled && e.ui().free_enabled && e.ui().menu_enabled);
}

// --- drawing ---------------------------------------------------------------------------------------------------

bool is(const platform::Canvas& c, int x, int y, platform::Rgb rgb) {
  const platform::Rgb p = c.pixel(x, y);
  return p.r == rgb.r && p.g == rgb.g && p.b == rgb.b;
}

TEST(MaskEditorDrawing, CrossCutViewPixels) {
  EditorFixture f(40, 60, {20, 40}, 0.0);
  MaskEditor& e = f.open(200, 150, 260);
  const platform::Canvas& c = e.canvas();
  const MaskEditorState& s = e.state();
  EXPECT_EQ(e.ui().caption, "Edit Mask");
  // Scale: rows 1..60 from PlotFrom - n/50 to PlotTo + n/10; values rounded to integers.
  EXPECT_EQ(s.PlotYTop, std::round(f.image(20, 20)));
  EXPECT_EQ(s.PlotYBottom, 10);
  EXPECT_DOUBLE_EQ(c.scale_left(), 1 - 60.0 / 50);
  // The frame's corners in light grey.
  EXPECT_TRUE(is(c, c.pixel_x(33.3), c.pixel_y(s.PlotYTop), {192, 192, 192}));
  EXPECT_TRUE(is(c, c.pixel_x(60), c.pixel_y(s.PlotYBottom + 0.41 * (s.PlotYTop - s.PlotYBottom)), {192, 192, 192}));
  // The profile: device pixels rounded halves to even from the unrounded position.
  const auto px = [&](double x) { return static_cast<int>(text::round_half_even(c.to_px_x(x))); };
  const auto py = [&](double y) { return static_cast<int>(text::round_half_even(c.to_px_y(y))); };
  EXPECT_TRUE(is(c, px(22), py(f.cut.image_column[21]), {0, 255, 255}));
  EXPECT_TRUE(is(c, px(27), py(f.cut.image_column[26]), {0, 255, 255}));
  // Glyphs: the active order (1) in yellow, order 2 in light grey, at 95 % and 5 % of the span.
  const double span = s.PlotYTop - s.PlotYBottom;
  EXPECT_TRUE(is(c, c.pixel_x(18), c.pixel_y(s.PlotYBottom + 0.95 * span), {255, 255, 0}));
  EXPECT_TRUE(is(c, c.pixel_x(38), c.pixel_y(s.PlotYBottom + 0.05 * span), {192, 192, 192}));
  // The cross-cut position on the left edge at column 20 of 40: half the span.
  EXPECT_TRUE(is(c, c.pixel_x(1), c.pixel_y(s.PlotYBottom + 0.5 * span), {255, 255, 0}));
}

// Pixels of colour `rgb` in the band of columns around plot x `x` above the frame's top line.
int count_above_frame(const platform::Canvas& c, double x, double top, platform::Rgb rgb) {
  int n = 0;
  for (int px = c.pixel_x(x) - 8; px <= c.pixel_x(x) + 8; ++px)
    for (int py = 0; py < c.pixel_y(top); ++py) n += is(c, px, py, rgb) ? 1 : 0;
  return n;
}

TEST(MaskEditorDrawing, MarkedOrdersShowTheirNumbersInMagenta) {
  EditorFixture f(40, 60, {20, 40}, 0.0);
  MaskEditor& e = f.open(300, 240, 400);
  e.state().OrderMarked = {0, 1};
  e.paint();
  const platform::Canvas& c = e.canvas();
  const double top = e.state().PlotYTop;
  // Order 1: its number white, its reversed number light grey; order 2: light magenta and magenta.
  EXPECT_GT(count_above_frame(c, 20, top, {255, 255, 255}), 0);
  EXPECT_EQ(count_above_frame(c, 20, top, {255, 0, 255}), 0);
  EXPECT_GT(count_above_frame(c, 20, top, {192, 192, 192}), 0);
  EXPECT_GT(count_above_frame(c, 40, top, {255, 0, 255}), 0);
  EXPECT_GT(count_above_frame(c, 40, top, {128, 0, 128}), 0);
  EXPECT_EQ(count_above_frame(c, 40, top, {255, 255, 255}), 0);
}

TEST(MaskEditorDrawing, MarginsInvertAndEarlyEnds) {
  EditorFixture f(40, 60, {20, 40}, 0.0);
  MaskEditor& e = f.open(200, 150, 260);
  const QImage plain = e.canvas().image();
  f.shared.marginY1 = 8;
  e.paint();
  const QImage banded = e.canvas().image();
  const platform::Canvas& c = e.canvas();
  const int inside = c.pixel_x(5), outside = c.pixel_x(30), yy = c.pixel_y((e.state().PlotYTop + e.state().PlotYBottom) / 2);
  EXPECT_EQ(banded.pixel(inside, yy) & 0xFFFFFF, (~plain.pixel(inside, yy)) & 0xFFFFFF);
  EXPECT_EQ(banded.pixel(outside, yy), plain.pixel(outside, yy));
  // The band inverted once more gives the plain picture back.
  e.canvas().set_draw_mode(platform::DrawMode::Invert);
  e.canvas().box(e.state().PlotFrom, e.state().PlotYBottom, 8, e.state().PlotYTop, true);
  EXPECT_TRUE(e.canvas().image() == plain);
  // A window below 108 pixels: nothing is redrawn.
  const int paints = e.paint_count();
  e.resize(200, 150, 107);
  EXPECT_EQ(e.paint_count(), paints);
  EXPECT_TRUE(e.canvas().image() == plain);
  e.resize(200, 150, 108);
  EXPECT_EQ(e.paint_count(), paints + 1);
  // PlotFrom = PlotTo: nothing is drawn, the caption stays.
  e.state().PlotFrom = e.state().PlotTo = 10;
  e.paint();
  EXPECT_EQ(e.paint_count(), paints + 1);
  EXPECT_EQ(e.ui().caption, "Edit Mask");
}

TEST(MaskEditorDrawing, FlatProfileAndFixedScale) {
  EditorFixture f(40, 60, {20}, 0.0);
  MaskEditor& e = f.open(200, 150, 260);
  e.state().PlotFrom = 50;
  e.state().PlotTo = 60;  // only the flat background of 10
  e.paint();
  EXPECT_EQ(e.state().PlotYTop, 32767);
  EXPECT_EQ(e.state().PlotYBottom, -32768);
  f.shared.FixedYScale = true;
  e.state().PlotYTop = 55;
  e.state().PlotYBottom = 5;
  e.state().PlotFrom = 1;
  e.paint();
  EXPECT_EQ(e.state().PlotYTop, 55);
}

TEST(MaskEditorDrawing, XDirectionViewClampsRowAndScale) {
  EditorFixture f(40, 60, {20}, 0.0);
  MaskEditor& e = f.open(200, 150, 260);
  e.state().ToolMode = "FITBACKGOVERCROSSCUTS";
  e.state().PlotFrom = 1;
  e.state().PlotTo = 40;
  f.cut.x_cut_row = 0;
  e.paint();
  EXPECT_EQ(f.cut.x_cut_row, 1);
  EXPECT_EQ(e.ui().label11, "X=1");
  EXPECT_EQ(e.state().PlotYTop, 32767);  // no Y-cuts yet
  EXPECT_TRUE(e.ui().frame4_visible);
  f.cut.x_cut_row = 99;
  e.state().PlotTo = 1;
  e.paint();
  EXPECT_TRUE(e.ui().frame4_visible);
}

}  // namespace
}  // namespace telk::maskedit
