// Tests of the Apertures WorkShop window's logic on three prepared images: loading and closing with telk.ini,
// the grid, the keys and the mouse, the margin fit's wait, the reference copy and the write report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imagebench/apertures/tests/workshop_fixture.hpp"
#include "imagebench/apertures/database_rewrite.hpp"
#include "imagebench/apertures/workshop_window.hpp"
#include "imagebench/orders/tilt_files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "common/number_text.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/in_place_rewrite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

using platform::Answer;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;
namespace keys = workshop_keys;

class Workshop : public ::testing::Test {
 protected:
  // Three images, the third without a database; the cross-cut at column 100.
  void open(const std::string& ini = "", std::vector<int> without = {3}) {
    data = testing::make_workshop_frames(dir.path(), 3, 0.0, 256, 200, 5, "100", without);
    ASSERT_EQ(data.group.count(), 3);
    write_file(dir / "telk.ini", ini);
    WorkshopContext c;
    c.group = &data.group;
    c.chosen = &data.chosen;
    c.shared = &shared;
    c.dialogs = &dialogs;
    c.ini_path = (dir / "telk.ini").string();
    c.plot_spectrum = [this](const std::vector<float>& s) { spectra.push_back(s); };
    c.empty_graph = [this] { ++emptied; };
    window = std::make_unique<WorkshopWindow>(std::move(c));
    place = window->load();
    window->resize_picture(800, 300, 304);
  }
  WorkshopWindowState& s() { return window->state(); }
  WorkshopImageRecord& rec(int i) { return data.group.image(i); }
  float L(int order, int limit) { return rec(s().ActiveImage).L(order, limit, 100); }
  void move(double x, double y) { window->mouse_move(x, y); }
  void release(int code, int shift = 0) { window->key_up({code, shift, false}); }
  void press(int code, int shift = 0) { window->key_down({code, shift, false}); }

  ScratchDir dir;
  testing::WorkshopFrames data;
  imagebench::WorkshopSharedValues shared;
  platform::ScriptedDialogs dialogs;
  std::unique_ptr<WorkshopWindow> window;
  WorkshopPlace place;
  std::vector<std::vector<float>> spectra;
  int emptied = 0;
};

TEST_F(Workshop, LoadingReadsTheSettingsWithTheirDefaultsAndLimits) {
  struct Case {
    const char* ini;
    bool block;
    float yfrac;
    double zoom;
    int margin1, margin2;
    bool width_only;
  };
  const Case cases[] = {
      {"", true, 0.01f, 1.0, 0, 0, false},
      {"[Windowing]\r\nAperturesWidth=9000\r\n[ApertureZoom]\r\nZoom=0.5\r\n", true, 0.01f, 1.0, 0, 0, true},
      {"[Block4key]\nBlock4key=False\n[ApertureResize]\nYfrac=0.05\n[ApertureZoom]\nZoom=7\n", false, 0.05f, 7.0, 0,
       0, false},
      {"[MaskCreate]\nmarginY1=5\nmarginY2=10\n", true, 0.01f, 1.0, 0, 0, false},
      {"[MaskCreate]\nmarginY1=10\nmarginY2=5\n", true, 0.01f, 1.0, 10, 5, false},
      {"[MaskCreate]\nmarginY1=3000\nmarginY2=-4\n", true, 0.01f, 1.0, 100, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    shared = {};
    open(c.ini);
    EXPECT_EQ(shared.Block4key, c.block);
    EXPECT_FLOAT_EQ(s().ResizeYFrac, c.yfrac);
    EXPECT_DOUBLE_EQ(shared.Zoom, c.zoom);
    EXPECT_EQ(shared.marginY1, c.margin1);
    EXPECT_EQ(shared.marginY2, c.margin2);
    EXPECT_EQ(place.width.has_value(), c.width_only);
    EXPECT_FALSE(place.top.has_value());
    EXPECT_FALSE(shared.FixedYScale);
  }
  EXPECT_EQ(s().Text1, ".01");
  EXPECT_EQ(s().Panels[1], "SINGLE");
  EXPECT_EQ(s().Panels[2], "1");
  EXPECT_EQ(s().Panels[3], "1%");
  EXPECT_EQ(s().ProfileLength, 200);
  EXPECT_DOUBLE_EQ(s().PlotXMax, 200);
  EXPECT_EQ(s().OrderMarks.size(), 5u);
  EXPECT_EQ(window->pixels().pixels_image(), 1);
  EXPECT_EQ(s().Caption, data.chosen.entry(1).path);
}

TEST_F(Workshop, GridListsTheImages) {
  open();
  ASSERT_EQ(s().Grid.size(), 4u);
  EXPECT_EQ(s().Grid[0], (std::array<std::string, 6>{"N", "File", "Exists", "Max", "Sel", "Object"}));
  EXPECT_EQ(s().Grid[1][kColN], "1");
  EXPECT_EQ(s().Grid[2][kColFile], data.chosen.entry(2).path);
  EXPECT_EQ(s().Grid[2][kColExists], "5");
  EXPECT_EQ(s().Grid[3][kColExists], "0");
  EXPECT_EQ(s().Grid[3][kColSel], "X");
  EXPECT_EQ(s().Grid[3][kColObject], "Obj3");
  EXPECT_EQ(s().Grid[1][kColMax], text::general_text(rec(1).cross_cut_max, text::FloatWidth::Single));
}

TEST_F(Workshop, ClosingAsksAboutEditsAndStoresTheSettings) {
  open("[Windowing]\nAperturesTop=100\n");
  // Nothing edited: no question; the place and the settings are stored.
  shared.Block4key = false;
  ASSERT_TRUE(window->query_unload(WorkshopPlace{1500, 300, 9000, 6000}));
  EXPECT_TRUE(dialogs.records().empty());
  platform::Profile ini = platform::Profile::load(dir / "telk.ini");
  EXPECT_EQ(ini.get("Windowing", "AperturesTop"), "1500");
  EXPECT_EQ(ini.get("Windowing", "AperturesWidth"), "9000");
  EXPECT_EQ(ini.get("ApertureResize", "Yfrac"), ".01");
  EXPECT_EQ(ini.get("Block4key", "Block4key"), "False");

  // A Space zoom still on: its size is stored, not its negative sign.
  open("[ApertureZoom]\nZoom=4\n");
  move(100, 1);
  release(keys::kSpace);
  ASSERT_LT(shared.Zoom, 0);
  // An edit not written: the question; No keeps the window and stores nothing.
  rec(2).changed = true;
  dialogs.answer(Answer::No);
  EXPECT_FALSE(window->query_unload(WorkshopPlace{1, 2, 3, 4}));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "The mask is modified but not saved. Are you sure?");
  EXPECT_EQ(dialogs.records()[0].caption, "Exit Procedure");
  EXPECT_EQ(platform::Profile::load(dir / "telk.ini").get("ApertureZoom", "Zoom"), "4");
  dialogs.answer(Answer::Yes);
  EXPECT_TRUE(window->query_unload(WorkshopPlace{1, 2, 3, 4}));
  EXPECT_EQ(platform::Profile::load(dir / "telk.ini").get("ApertureZoom", "Zoom"), "4");
  // Maximised (no normal place): nothing stored.
  open("");
  EXPECT_TRUE(window->query_unload(std::nullopt));
  EXPECT_EQ(read_file(dir / "telk.ini"), "");
}

TEST_F(Workshop, DigitKeysSetTheLimitOnTheMouseSideAndNeverTurnAZoneInsideOut) {
  open();
  const float l4 = L(1, 4);
  struct Case {
    int digit;
    float offset;  // mouse - L4
    int limit_set;
  };
  // Key 1 above L2 sets L2; key 2 below L1 sets L1; 3 above L5 sets 5; 5 below L3 sets 3; 6 above L7 sets 7;
  // 7 below L6 sets 6; the others their own limit.
  const float l1 = L(1, 1) - l4, l2 = L(1, 2) - l4, l3 = L(1, 3) - l4, l5 = L(1, 5) - l4, l6 = L(1, 6) - l4,
              l7 = L(1, 7) - l4;
  const Case cases[] = {{1, l2 + 0.5f, 2}, {1, l1 - 1.0f, 1}, {2, l1 - 0.5f, 1}, {2, l2 + 0.25f, 2},
                        {3, l5 + 0.5f, 5}, {3, l3 - 0.5f, 3}, {5, l3 - 0.5f, 3}, {5, l5 + 0.75f, 5},
                        {6, l7 + 0.5f, 7}, {6, l6 - 0.5f, 6}, {7, l6 - 0.5f, 6}, {7, l7 + 0.5f, 7}};
  for (const auto& c : cases) {
    open();
    SCOPED_TRACE(std::to_string(c.digit) + " at " + std::to_string(c.offset));
    s().MouseX = l4 + c.offset;
    release(keys::kDigit1 + c.digit - 1);
    EXPECT_NEAR(L(1, c.limit_set), l4 + c.offset, 1e-3);
    EXPECT_TRUE(rec(1).changed);
    EXPECT_NEAR(rec(1).L(1, c.limit_set, 1), rec(1).L(1, 4, 1) + c.offset, 1e-3) << "every column";
  }
  // The mouse on the centre: nothing edited; numpad digits do nothing.
  open();
  s().MouseX = l4;
  release(keys::kDigit1);
  release(97);
  EXPECT_FALSE(rec(1).changed);
  // 4 is blocked by default, moves the aperture when unblocked; Shift+4 moves like 4.
  s().MouseX = l4 + 1.5f;
  release(keys::kDigit1 + 3);
  EXPECT_FLOAT_EQ(L(1, 4), l4);
  shared.Block4key = false;
  release(keys::kDigit1 + 3, kShiftMask);
  EXPECT_NEAR(L(1, 4), l4 + 1.5f, 1e-4);
  EXPECT_NEAR(L(1, 1), l4 + l1 + 1.5f, 1e-4);
  EXPECT_NE(s().ApertureSumChange, 0.0);
  // An image without orders ignores the keys.
  s().ActiveImage = 3;
  s().MouseX = 50;
  release(keys::kDigit1);
  EXPECT_FALSE(rec(3).changed);
}

TEST_F(Workshop, ScopeAllEditsEveryOrderAndKey8SharesZones) {
  open();
  window->menu("menuAllOrders");
  EXPECT_EQ(s().Panels[1], "ALL");
  EXPECT_TRUE(s().AllOrdersChecked);
  s().MouseX = L(1, 4) - 6.0f;
  release(keys::kDigit1 + 2);
  for (int o = 1; o <= 5; ++o) EXPECT_NEAR(L(o, 3), L(o, 4) - 6.0f, 1e-3) << o;
  window->panel_click(2);
  EXPECT_EQ(s().Panels[1], "SINGLE");
  // Key 8 above the centre: the upper zone of order 2 becomes the lower zone of order 3.
  s().ActiveOrder = 2;
  s().MouseX = L(2, 4) + 2.0f;
  release(keys::kDigit1 + 7);
  EXPECT_FLOAT_EQ(L(2, 6), L(3, 1));
  EXPECT_FLOAT_EQ(L(2, 7), L(3, 2));
}

TEST_F(Workshop, LetterKeysFixTheRangeSetMarginsAndEmptyTheGraph) {
  open();
  s().MouseX = 40.4f;
  s().MouseY = 123.0f;
  release('B');
  release('B', kShiftMask | kCtrlMask);
  EXPECT_FALSE(shared.FixedYScale);
  release('T', kShiftMask);
  EXPECT_TRUE(shared.FixedYScale);
  EXPECT_DOUBLE_EQ(s().PlotYMax, 123.0);
  release('L');
  EXPECT_EQ(shared.marginY1, 40);
  release('R', kCtrlMask);
  EXPECT_EQ(shared.marginY2, 160);  // 200 - 40.4, rounded
  release('E');
  EXPECT_EQ(emptied, 1);
  window->menu("menuFull");
  EXPECT_FALSE(shared.FixedYScale);
  // Auto-repeated releases are ignored.
  window->key_up({'L', 0, true});
  s().MouseX = 80;
  window->key_up({'L', 0, true});
  EXPECT_EQ(shared.marginY1, 40);
}

TEST_F(Workshop, SpaceZoomsAroundTheMouseAndTheArrowsEndIt) {
  open("[ApertureZoom]\nZoom=10\n");
  s().MouseX = 5;
  release(keys::kSpace);
  EXPECT_DOUBLE_EQ(s().PlotXMin, 1);
  EXPECT_DOUBLE_EQ(s().PlotXMax, 21);  // w = 20
  EXPECT_DOUBLE_EQ(shared.Zoom, -10);
  release(keys::kSpace);
  EXPECT_DOUBLE_EQ(s().PlotXMin, 1);
  EXPECT_DOUBLE_EQ(s().PlotXMax, 200);
  s().MouseX = 199;
  release(keys::kSpace);
  EXPECT_DOUBLE_EQ(s().PlotXMin, 180);
  EXPECT_DOUBLE_EQ(s().PlotXMax, 200);
  press(keys::kLeft);
  EXPECT_DOUBLE_EQ(shared.Zoom, 10);
  EXPECT_DOUBLE_EQ(s().PlotXMin, 176);
  EXPECT_DOUBLE_EQ(s().PlotXMax, 196);
}

TEST_F(Workshop, UpAndDownStepThroughTheGridAndKeepOnlyAnOrderTheImageHas) {
  open();
  s().ActiveOrder = 4;
  press(keys::kDown);
  EXPECT_EQ(s().ActiveImage, 2);
  EXPECT_EQ(s().ActiveOrder, 4);
  EXPECT_EQ(window->pixels().pixels_image(), 2);
  press(keys::kDown);  // image 3 has no orders: order 1
  EXPECT_EQ(s().ActiveImage, 3);
  EXPECT_EQ(s().ActiveOrder, 1);
  press(keys::kDown);
  EXPECT_EQ(s().ActiveImage, 1);
  press(keys::kUp);
  EXPECT_EQ(s().ActiveImage, 3);
  // After a sort the step follows the rows: "N" descending puts 3, 2, 1.
  window->sort_grid(kColN);
  window->sort_grid(kColN);
  EXPECT_EQ(s().Grid[1][kColN], "3");
  press(keys::kDown);
  EXPECT_EQ(s().ActiveImage, 2);
}

TEST_F(Workshop, TheMarginFitWaitsForOneKeyOrClickThatDoesNothingElse) {
  open();
  for (int o : {1, 3, 5}) s().OrderMarks[std::size_t(o - 1)] = 1;
  const float l3_2 = L(2, 3), l4_2 = L(2, 4);
  dialogs.answer_text("2");
  s().MouseX = L(1, 4) + 1;
  release(keys::kDigit1 + 2, kShiftMask);
  ASSERT_TRUE(window->fit_waiting());
  EXPECT_FALSE(s().InputArrived);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Enter the Polynomial Degree between 1 and 3");
  // Meanwhile the mouse does not move the cursor values, a second fit is refused and releases do nothing.
  move(2.5, 0.01);
  EXPECT_FLOAT_EQ(s().MouseX, L(1, 4) + 1);
  release(keys::kDigit1 + 2, kShiftMask);
  release(16);
  EXPECT_EQ(dialogs.records().size(), 1u);
  EXPECT_FALSE(rec(1).changed);
  // The next press applies the fit (order 2 lies between the marked ones) and its release edits nothing.
  press('L');
  EXPECT_FALSE(window->fit_waiting());
  EXPECT_TRUE(rec(1).changed);
  EXPECT_NE(L(2, 3), l3_2);
  EXPECT_FLOAT_EQ(L(2, 4), l4_2);
  const std::int16_t margin = shared.marginY1;
  release('L');
  EXPECT_EQ(shared.marginY1, margin);

  // A click ends a wait the same way: no order chosen, no mark toggled.
  dialogs.answer_text("1");
  release(keys::kDigit1 + 5, kAltMask);
  ASSERT_TRUE(window->fit_waiting());
  s().ActiveOrder = 1;
  window->mouse_up(1, L(4, 4), 1e9);
  EXPECT_FALSE(window->fit_waiting());
  EXPECT_EQ(s().ActiveOrder, 1);
  EXPECT_EQ(s().OrderMarks[3], 0);
}

TEST_F(Workshop, AShortcutsReleaseIsNotAKey) {
  open();
  const float l3 = L(1, 3);
  window->note_shortcut_press('A');
  window->menu("menuAllOrders");
  release('A', kCtrlMask);
  EXPECT_FLOAT_EQ(L(1, 3), l3);
  EXPECT_FALSE(rec(1).changed);
  release('A');
  EXPECT_TRUE(rec(1).changed);
}

TEST_F(Workshop, MouseChoosesTheNearestOrderTiesToTheLowerAndMarksAboveTheFrame) {
  open();
  window->mouse_up(1, (L(2, 4) + L(3, 4)) / 2.0, s().PlotYMin);
  EXPECT_EQ(s().ActiveOrder, 2);
  EXPECT_EQ(s().Panels[2], "2");
  window->mouse_up(1, L(4, 4) + 0.2, s().PlotYMax + 1);
  EXPECT_EQ(s().ActiveOrder, 4);
  EXPECT_EQ(s().OrderMarks[3], 1);
  window->mouse_up(1, L(4, 4), s().PlotYMax + 1);
  EXPECT_EQ(s().OrderMarks[3], 0);
  window->mouse_up(2, L(1, 4), 0);
  EXPECT_EQ(s().ActiveOrder, 4);
  // FREE: two clicks more than 2 rows apart give the range; closer clicks start over.
  window->menu("menuFree");
  EXPECT_FALSE(s().FullFreeEnabled);
  window->mouse_up(1, -5, 0);
  window->mouse_up(1, 2.6, 0);
  EXPECT_EQ(s().PlotMode, "FREE");
  window->mouse_up(1, 50.4, 0);
  window->mouse_up(1, 120.6, 0);
  EXPECT_EQ(s().PlotMode, "");
  EXPECT_TRUE(s().FullFreeEnabled);
  EXPECT_DOUBLE_EQ(s().PlotXMin, 50);
  EXPECT_DOUBLE_EQ(s().PlotXMax, 121);
  // Moves outside the frame keep the values but draw no cross-hair.
  move(10, s().PlotYMax + 5);
  EXPECT_FALSE(shared.CrossHairShown);
  EXPECT_FLOAT_EQ(s().MouseX, 10);
  move(60, (s().PlotYMin + s().PlotYMax) / 2);
  EXPECT_TRUE(shared.CrossHairShown);
  EXPECT_EQ(s().Panels[0].substr(0, 5), "60 : ");
}

TEST_F(Workshop, GridClicksMarksReferenceAndSort) {
  open();
  window->grid_click(2, kColSel);
  EXPECT_EQ(s().Grid[2][kColSel], "");
  EXPECT_EQ(s().ActiveImage, 1);
  window->grid_click(2, kColSel);
  EXPECT_EQ(s().Grid[2][kColSel], "X");
  // "N" of an image without orders asks nothing; with a database, Yes makes it the reference.
  window->grid_click(3, kColN);
  EXPECT_TRUE(dialogs.records().empty());
  dialogs.answer(Answer::Yes);
  window->grid_click(2, kColN);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Set File " + data.chosen.entry(2).path + " as Ref?");
  EXPECT_EQ(dialogs.records()[0].caption, " Set as Reference");
  EXPECT_EQ(s().ReferenceImage, 2);
  EXPECT_EQ(s().Label1, "Ref: " + data.chosen.entry(2).path);
  EXPECT_TRUE(s().Command10Enabled);
  // Its database gone: the error, the reference stays.
  std::filesystem::remove(rec(1).database_path);
  dialogs.answer(Answer::Yes);
  window->grid_click(1, kColN);
  EXPECT_EQ(dialogs.records().back().text, "ERROR: There is no mask file.");
  EXPECT_EQ(s().ReferenceImage, 2);
  window->label1_click();
  EXPECT_EQ(s().Label1, "Ref:");
  EXPECT_EQ(s().ReferenceImage, 2);

  // Sorting: markers, numbers compared as numbers, the selection by image number.
  s().Grid[1][kColMax] = "9";
  s().Grid[2][kColMax] = "10";
  s().Grid[3][kColMax] = "9.5";
  window->grid_mouse_up(0, kColFile);
  EXPECT_EQ(s().Grid[0][kColFile], "> File");
  window->grid_mouse_up(0, kColFile);
  EXPECT_EQ(s().Grid[0][kColFile], "< File");
  EXPECT_EQ(s().Grid[1][kColN], "3");
  window->grid_mouse_up(0, kColMax);
  EXPECT_EQ(s().Grid[0][kColFile], "File");
  EXPECT_EQ(s().Grid[0][kColMax], "> Max");
  EXPECT_EQ(s().Grid[0][kColN], "N");
  EXPECT_EQ(s().Grid[1][kColN], "1");
  EXPECT_EQ(s().Grid[2][kColN], "3");
  EXPECT_EQ(s().Grid[3][kColN], "2");
  // Row 1 holds image 1, the active one: selecting it changes nothing; row 3 holds image 2.
  s().ActiveOrder = 3;
  window->grid_selection_changed(1);
  EXPECT_EQ(s().ActiveOrder, 3);
  window->grid_selection_changed(3);
  EXPECT_EQ(s().ActiveImage, 2);
  EXPECT_EQ(s().ActiveOrder, 1);
  window->grid_click(2, kColObject);
  EXPECT_EQ(s().ActiveImage, 3);
}

TEST_F(Workshop, PanelsAndMenusOfTheFrame) {
  open();
  struct Case {
    const char* answer;
    double zoom;
    const char* panel;
    bool refused;  // a number outside is refused with the range (it was dropped without a word)
  };
  const Case cases[] = {{"0.5", 0.5, ".5%", false}, {"25", 0.5, ".5%", true},        {"0", 0.5, ".5%", true},
                        {"abc", 0.5, ".5%", false}, {"99999999", 0.5, ".5%", true}, {"12", 12, "12.0%", false}};
  for (const auto& c : cases) {
    dialogs.answer_text(c.answer);
    const std::size_t before = dialogs.records().size();
    window->panel_click(4);
    EXPECT_DOUBLE_EQ(shared.Zoom, c.zoom) << c.answer;
    EXPECT_EQ(s().Panels[3], c.panel) << c.answer;
    ASSERT_EQ(dialogs.records().size(), before + (c.refused ? 2 : 1)) << c.answer;
    if (c.refused) {
      EXPECT_EQ(dialogs.records().back().text, "Zoom region must be in range 1-20") << c.answer;
    }
  }
  EXPECT_EQ(dialogs.records().back().text, "Enter Zoom region (1-20%)");
  EXPECT_EQ(dialogs.records().back().caption, "Telk95");
  // Recenter is blocked while the block item is checked.
  const float l4 = L(1, 4);
  window->menu("menuRecenter");
  EXPECT_FALSE(rec(1).changed);
  window->menu("menuBlock4key");
  EXPECT_FALSE(shared.Block4key);
  window->menu("menuRecenter");
  EXPECT_TRUE(rec(1).changed);
  EXPECT_NE(L(1, 4), l4);
  // Resize refuses a step below 0.001.
  s().Text1 = "0.0005";
  window->menu("menuResize");
  EXPECT_EQ(dialogs.records().back().text, "yFrac must be >= 0.001");
  // The width question: an answer below 1 gives 1 and the message, and the zones still move.
  rec(2).changed = false;
  dialogs.answer_text("0");
  window->menu("menuMinimaToCenterAll");
  EXPECT_FLOAT_EQ(s().MinimaWidth, 1);
  EXPECT_EQ(dialogs.records().back().text, "Minima width must be >= 1");
  EXPECT_TRUE(rec(2).changed);
  EXPECT_NEAR(rec(2).L(2, 7, 100) - rec(2).L(2, 6, 100), 1.0, 1e-3);
  // A huge width is named with the range, not said to be below 1.
  dialogs.answer_text("99999999");
  window->menu("menuMinimaToCenterAll");
  EXPECT_FLOAT_EQ(s().MinimaWidth, 1);
  EXPECT_EQ(dialogs.records().back().text, "Minima width must be in range 1-999999");
  // Unselect all, then the commands on marked images touch nothing.
  window->menu("menuUnselectAll");
  rec(2).changed = false;
  window->menu("menuSetZonesTELKselected");
  EXPECT_FALSE(rec(2).changed);
  // The quick extraction goes to the graph, one value per column.
  window->menu("menuSimpleExtraction");
  ASSERT_EQ(spectra.size(), 1u);
  EXPECT_EQ(spectra[0].size(), 256u);
  window->menu("menuExtractionWithTilt");  // disabled: no tilt solution
  EXPECT_EQ(spectra.size(), 1u);
}

TEST_F(Workshop, ATiltSolutionIsReadCheckedOrRefused) {
  open();
  orders::TiltTable t;
  t.orders = 5;
  t.pixels = 256;
  t.values.assign(5 * 256, 0);
  write_file(dir / "good.tilt-fds", orders::TiltFdsBytes(t));
  std::string bad = orders::TiltFdsBytes(t);
  bad.replace(0, 5, "40000");  // more orders than the file holds
  write_file(dir / "bad.tilt-fds", bad);
  dialogs.answer_path(dir / "good.tilt-fds");
  window->label3_click();
  EXPECT_EQ(dialogs.records().back().caption, " Set the Tilt Solution file name");
  EXPECT_EQ(dialogs.records().back().filter, "All Files (*.*)|*.*|Tilt Solution Files(*.tilt-fds)|*.tilt-fds");
  EXPECT_EQ(dialogs.records().back().filter_index, 2);
  EXPECT_EQ(s().Label3, (dir / "good.tilt-fds").string());
  EXPECT_TRUE(s().ExtractionWithTiltEnabled);
  window->menu("menuExtractionWithTilt");
  ASSERT_EQ(spectra.size(), 1u);
  // With tilt 0 the tilted sum is the straight one away from the order's edges.
  window->menu("menuSimpleExtraction");
  ASSERT_EQ(spectra.size(), 2u);
  EXPECT_NEAR(spectra[0][127], spectra[1][127], 1e-3 * std::fabs(spectra[1][127]));

  dialogs.answer_path(dir / "bad.tilt-fds");
  window->label3_click();
  EXPECT_EQ(s().Label3, "Tilt Solution:");
  EXPECT_FALSE(s().ExtractionWithTiltEnabled);
  EXPECT_NE(dialogs.records().back().text.find("bad.tilt-fds"), std::string::npos) << dialogs.records().back().text;
  dialogs.answer_cancel();
  window->label3_click();
  EXPECT_EQ(s().Label3, "Tilt Solution:");
}

TEST_F(Workshop, WriteReportLinesAndCopyFromTheReference) {
  open();
  // Row 1 marked and edited, row 2 unmarked, row 3 marked, edited, without a database.
  s().MouseX = L(1, 4) + 3.5f;
  release(keys::kDigit1 + 4);
  window->grid_click(2, kColSel);
  rec(3).changed = true;
  window->menu("menuWriteSelected");
  EXPECT_TRUE(s().ReportShown);
  EXPECT_FALSE(s().GridShown);
  EXPECT_EQ(s().Text2, rec(1).database_path + "\tsaved. \r\n" + rec(2).database_path + "\tNo marked to save. \r\n" +
                           rec(3).database_path +
                           "\tnot saved: there is no database file to rebuild (choose a reference)\r\n");
  EXPECT_FALSE(rec(1).changed);
  EXPECT_TRUE(rec(3).changed);
  window->command6_click();
  EXPECT_FALSE(s().ReportShown);
  EXPECT_TRUE(s().GridShown);
  window->menu("menuWriteSelected");
  EXPECT_EQ(s().Text2.substr(0, rec(1).database_path.size() + 20), rec(1).database_path + "\tNo need to save. \r\n");

  // A reference without orders is refused; with orders its apertures go to the other marked images.
  s().ReferenceImage = 3;
  window->command10_click();
  EXPECT_EQ(dialogs.records().back().text, "The reference image has no apertures to copy.");
  dialogs.answer(Answer::Yes);
  window->grid_click(1, kColN);
  window->grid_click(2, kColSel);  // mark image 2 again
  window->sort_grid(kColN);
  window->sort_grid(kColN);  // rows 3, 2, 1
  window->command10_click();
  EXPECT_EQ(rec(3).order_count, 5);
  EXPECT_EQ(s().Grid[1][kColExists], "5");
  EXPECT_FLOAT_EQ(rec(3).L(2, 5, 77), rec(1).L(2, 5, 77));
  EXPECT_TRUE(rec(2).changed);
  // The write from the reference creates image 3's database and reports the label.
  window->menu("menuWriteSelected");
  const std::string label = "Ref: " + data.chosen.entry(1).path;
  EXPECT_EQ(s().Text2, rec(3).database_path + "\tsaved. " + label + "\r\n" + rec(2).database_path + "\tsaved. " +
                           label + "\r\n" + rec(1).database_path + "\tsaved. " + label + "\r\n");
  EXPECT_TRUE(std::filesystem::exists(rec(3).database_path));
  EXPECT_FALSE(rec(3).changed);
  WorkshopImageRecord back;
  back.columns = 256;
  back.database_path = rec(3).database_path;
  ASSERT_TRUE(ReadWorkshopLimits(back, false).ok());
  EXPECT_NEAR(back.L(4, 3, 30), rec(1).L(4, 3, 30), 1e-3);
}

TEST_F(Workshop, AFailedWriteSaysSoAndKeepsTheEdit) {
  open();
  s().MouseX = L(1, 4) + 3.5f;
  release(keys::kDigit1 + 4);
  // A database the rewrite refuses: a begin line without an aperture number.
  write_file(rec(1).database_path, "# x\nbegin\taperture frame1\n");
  // As if the workshop had found it so (a file changed since is refused by name before it is read).
  rec(1).loaded = read_file_version(rec(1).database_path);
  window->menu("menuWriteSelected");
  const std::string first = s().Text2.substr(0, s().Text2.find("\r\n") + 2);
  EXPECT_EQ(first.rfind(rec(1).database_path + "\tnot saved: ", 0), 0u) << first;
  EXPECT_EQ(first.find("changed on disk"), std::string::npos) << first;
  EXPECT_TRUE(rec(1).changed);
}


// Rewrites `path` in place (same inode, same size) with other bytes and puts its modification time back: only the
// bytes tell the change.
void scramble_in_place_keeping_the_time(const std::string& path) {
  std::string bytes = read_file(path);
  for (char& ch : bytes)
    if (ch == '5') ch = '6';
  telk::testing::rewrite_in_place_keeping_the_time(path, bytes);
}

// "Write selected" puts an edited image's apertures back over its database only when the database is still the one
// the workshop read: after another writer changed it since (a second workshop's save, another process such as
// IRAF's apall rewriting it, a direct write of another size, other bytes in place at the same size and time, the
// file removed) the row says "not saved: <file> changed on disk since it was opened: ..." and the file keeps the
// other writer's bytes; with nothing changed the row is saved, and saved again after a further edit. Both the
// image's own rewrite and the write from a reference image.
TEST_F(Workshop, WriteSelectedRefusesADatabaseChangedSinceTheLoadByName) {
  struct Change {
    const char* name;
    std::function<void(const std::string& database, WorkshopGroup& group)> make;
  };
  const std::vector<Change> changes = {
      {"nothing", {}},
      {"a second workshop's save",
       [](const std::string& database, WorkshopGroup& group) {
         WorkshopGroup second = group;
         WorkshopImageRecord& theirs = second.image(1);
         theirs.loaded = read_file_version(database);
         ASSERT_TRUE(ReadWorkshopLimits(theirs, false).ok());
         for (int o = 1; o <= theirs.order_count; ++o)
           for (int c = 1; c <= theirs.columns; ++c) theirs.L(o, 5, c) += 2.0f;
         const Result r = SaveMask(database, theirs.loaded, second, 1);
         ASSERT_TRUE(r.ok()) << r.message();
       }},
      {"another process (apall rewriting it)",
       [](const std::string& database, WorkshopGroup&) {
         const auto r = telk::testing::run({"/bin/sh", "-c", "printf '# apall\\n' >> \"$0\"", database});
         ASSERT_EQ(r.exit_code, 0) << r.err;
       }},
      {"a direct write of another size",
       [](const std::string& database, WorkshopGroup&) { write_file(database, read_file(database) + "# more\n"); }},
      {"other bytes in place at the same size and time",
       [](const std::string& database, WorkshopGroup&) { scramble_in_place_keeping_the_time(database); }},
      {"the file removed",
       [](const std::string& database, WorkshopGroup&) { ASSERT_TRUE(std::filesystem::remove(database)); }},
  };
  for (const bool from_reference : {false, true}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(from_reference ? "from the reference" : "its own rewrite") + " after " + c.name);
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
      open();
      const std::string database = rec(1).database_path;
      if (from_reference) {
        // Image 2 the reference, its apertures copied to the marked images 1 and 3.
        dialogs.answer(Answer::Yes);
        window->grid_click(2, kColN);
        ASSERT_EQ(s().ReferenceImage, 2);
        window->command10_click();
      } else {
        s().MouseX = L(1, 4) + 3.5f;
        release(keys::kDigit1 + 4);
      }
      ASSERT_TRUE(rec(1).changed);
      if (c.make) c.make(database, data.group);
      if (HasFatalFailure()) return;
      const bool there = std::filesystem::exists(database);
      const std::string before = there ? read_file(database) : std::string();
      window->menu("menuWriteSelected");
      std::string row;
      for (std::size_t at = 0; at < s().Text2.size();) {
        const std::size_t end = s().Text2.find("\r\n", at);
        const std::string line = s().Text2.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(database + "\t", 0) == 0) row = line;
        at = end == std::string::npos ? s().Text2.size() : end + 2;
      }
      if (!c.make) {
        EXPECT_EQ(row.rfind(database + "\tsaved.", 0), 0u) << s().Text2;
        EXPECT_FALSE(rec(1).changed);
        EXPECT_NE(read_file(database), before);
        // The version is what the save left: a further edit saves again.
        s().MouseX = L(1, 4) + 2.5f;
        release(keys::kDigit1 + 4);
        rec(1).changed = true;
        window->menu("menuWriteSelected");
        EXPECT_NE(s().Text2.find(database + "\tsaved."), std::string::npos) << s().Text2;
        continue;
      }
      if (!from_reference && !there) {
        // Its own rewrite needs the file as its template: gone, nothing is written either way.
        EXPECT_EQ(row, database + "\tnot saved: there is no database file to rebuild (choose a reference)");
      } else {
        EXPECT_EQ(row, database + "\tnot saved: " + changed_on_disk_text(database)) << s().Text2;
      }
      EXPECT_TRUE(rec(1).changed);
      EXPECT_EQ(std::filesystem::exists(database), there);
      if (there) {
        EXPECT_EQ(read_file(database), before);
      }
    }
  }
}


// ---------------------------------------------------------------------------------------------------------
// The plot
// ---------------------------------------------------------------------------------------------------------

TEST_F(Workshop, PlotTextsAndGravityCentres) {
  EXPECT_EQ(WorkshopWindow::width_text(0.5), ".5");
  EXPECT_EQ(WorkshopWindow::width_text(12.25), "12.3");
  EXPECT_EQ(WorkshopWindow::relative_width_text(0.85), "85%");
  EXPECT_EQ(WorkshopWindow::relative_width_text(0.05), "05%");
  EXPECT_EQ(WorkshopWindow::relative_width_text(1.0), "100%");
  EXPECT_EQ(WorkshopWindow::sum_change_text(0.0123), "1.2 %");
  EXPECT_EQ(WorkshopWindow::sum_change_text(-0.05), "-5.0 %");
  EXPECT_EQ(WorkshopWindow::ratio_text(85.0f, 100.0f), "m/M= 85 %");
  EXPECT_EQ(WorkshopWindow::ratio_text(1.0f, 8.0f), "m/M= 12 %");  // 12.5 to the even neighbour
  EXPECT_DOUBLE_EQ(WorkshopWindow::number_font_size(4.0, 4.0, 10.0, 9.0), 0.8 * 9.0);
  EXPECT_DOUBLE_EQ(WorkshopWindow::number_font_size(10.0, 4.0, 10.0, 9.0), 1.5 * 9.0);
  EXPECT_DOUBLE_EQ(WorkshopWindow::number_font_size(7.0, 4.0, 10.0, 9.0), 1.15 * 9.0);
  EXPECT_DOUBLE_EQ(WorkshopWindow::number_font_size(6.0, 6.0, 6.0, 9.0), 9.0);

  open();
  auto set = [&](float a, float b) {
    rec(1).L(1, 3, 100) = a;
    rec(1).L(1, 5, 100) = b;
    return window->GRAV_CENT3(1, 1);
  };
  EXPECT_DOUBLE_EQ(set(10.2f, 10.8f), 10.5);
  EXPECT_DOUBLE_EQ(set(33.25f, 33.25f), 33.25);
  EXPECT_DOUBLE_EQ(set(-1.5f, 0.5f), 1.0);
  // Otherwise the centroid of the cross-cut with the aperture's weights, computed here independently.
  const auto& p = rec(1).cross_cut;
  const double a = 20.3, b = 26.6;
  double sum = 0, moment = 0;
  auto add = [&](int row, double w) {
    sum += w * p[std::size_t(row - 1)];
    moment += w * row * p[std::size_t(row - 1)];
  };
  add(20, 0.7);
  for (int r = 21; r <= 26; ++r) add(r, 1.0);
  add(27, 0.6);
  EXPECT_NEAR(set(float(a), float(b)), moment / sum, 1e-4);
}

TEST_F(Workshop, PlotDrawsFrameProfileSegmentsAndInvertedBands) {
  open();
  s().ActiveOrder = 2;
  window->paint();
  auto& pic = window->picture();
  const platform::Rgb grey{192, 192, 192}, cyan{0, 255, 255}, yellow{255, 255, 0};
  const double r = s().PlotYMax - s().PlotYMin;
  auto y_at = [&](double f) { return s().PlotYMin + f * r; };
  // The frame's left edge.
  EXPECT_EQ(pic.pixel(pic.pixel_x(1), pic.pixel_y(y_at(0.6))), grey);
  EXPECT_EQ(pic.pixel(pic.pixel_x(200), pic.pixel_y(y_at(0.3))), grey);
  // The profile: device pixels computed from the scale, rounded halves to even.
  const auto& prof = rec(1).cross_cut;
  int checked = 0;
  for (int row = 2; row < 199; ++row) {
    const double f = (prof[std::size_t(row - 1)] - s().PlotYMin) / r;
    if (f < 0.3 || f > 0.7) continue;
    const int xp = int(text::round_half_even((row - pic.scale_left()) * pic.width() / pic.scale_width()));
    const int yp = int(text::round_half_even((pic.scale_top() - prof[std::size_t(row - 1)]) * pic.height() /
                                             std::fabs(pic.scale_height())));
    EXPECT_EQ(pic.pixel(xp, yp), cyan) << "row " << row;
    ++checked;
  }
  EXPECT_GT(checked, 5);
  // The aperture bars at the top: yellow for the active order, grey for the others; the zone bar at 2 %.
  for (int o = 1; o <= 5; ++o) {
    const double mid = (L(o, 3) + L(o, 4)) / 2;
    EXPECT_EQ(pic.pixel(pic.pixel_x(mid), pic.pixel_y(y_at(0.95))), o == 2 ? yellow : grey) << o;
    EXPECT_EQ(pic.pixel(pic.pixel_x((L(o, 6) + L(o, 7)) / 2), pic.pixel_y(y_at(0.02))), o == 2 ? yellow : grey) << o;
  }
  if (const char* folder = std::getenv("TELK_SCREENSHOTS")) pic.image().save(QString(folder) + "/workshop_plot.png");
  // A margin band inverts the picture under it, so that drawing it twice would restore it.
  const QImage plain = pic.image().copy();
  shared.marginY1 = 30;
  window->paint();
  const int x = pic.pixel_x(15), y = pic.pixel_y(y_at(0.5));
  const QRgb before = plain.pixel(x, y), after = pic.image().pixel(x, y);
  EXPECT_EQ(qRed(after), 255 - qRed(before));
  EXPECT_EQ(qGreen(after), 255 - qGreen(before));
  EXPECT_EQ(qBlue(after), 255 - qBlue(before));
  EXPECT_EQ(pic.image().pixel(pic.pixel_x(100), y), plain.pixel(pic.pixel_x(100), y));
  // Nothing is drawn in a picture below 108 pixels.
  window->resize_picture(800, 100, 104);
  EXPECT_EQ(pic.pixel(pic.pixel_x(1), 50), (platform::Rgb{}));
}

TEST_F(Workshop, PlotValueRangeRules) {
  open();
  window->paint();
  float lo = 1e30f, hi = -1e30f;
  for (float v : rec(1).cross_cut) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_DOUBLE_EQ(s().PlotYMax, hi);
  EXPECT_DOUBLE_EQ(s().PlotYMin, lo);
  window->menu("menu0max");
  EXPECT_DOUBLE_EQ(s().PlotYMin, 0);
  // A range fixed by Shift+T stays for the next image; "0 -  Max" still puts the bottom at 0.
  s().MouseY = 5;
  release('T', kShiftMask);
  press(keys::kDown);
  EXPECT_DOUBLE_EQ(s().PlotYMax, 5);
  window->menu("menuMinMax");
  s().MouseY = 2;
  release('B', kShiftMask);
  window->paint();
  EXPECT_DOUBLE_EQ(s().PlotYMin, 2);
  // A flat profile gives -32768..32767.
  window->menu("menuFull");
  std::fill(rec(2).cross_cut.begin(), rec(2).cross_cut.end(), 7.0f);
  window->paint();
  EXPECT_DOUBLE_EQ(s().PlotYMin, -32768);
  EXPECT_DOUBLE_EQ(s().PlotYMax, 32767);
}

TEST_F(Workshop, MarginPlotShowsPointsCurveAndRange) {
  open();
  for (int o : {1, 2, 4}) s().OrderMarks[std::size_t(o - 1)] = 1;
  dialogs.answer_text("1");
  release(keys::kDigit1 + 2, kShiftMask);
  ASSERT_TRUE(window->fit_waiting());
  auto& pic = window->picture();
  // All distances equal (the database's apertures are +-3 sigma of one width): distance +- 0.1.
  double d = L(1, 3) - L(1, 4);
  double lo = 1e9, hi = -1e9;
  for (int o = 1; o <= 4; ++o) lo = std::min(lo, double(L(o, 3) - L(o, 4))), hi = std::max(hi, double(L(o, 3) - L(o, 4)));
  const double top = hi + (hi - lo) * 0.1, bottom = lo - (top - lo) * 0.1;
  EXPECT_NEAR(s().PlotYMax, top == bottom ? d + 0.1 : top, 1e-9);
  EXPECT_NEAR(s().PlotYMin, top == bottom ? d - 0.1 : bottom, 1e-9);
  // The frame in light grey and a yellow circle at a fitted point (order 2), a white one at order 3.
  EXPECT_EQ(pic.pixel(pic.pixel_x(1), pic.pixel_y((s().PlotYMin + s().PlotYMax) / 2)), (platform::Rgb{192, 192, 192}));
  const double radius = pic.scale_width() / 500;
  const int r_px = int(std::lround(radius * pic.width() / pic.scale_width()));
  const double d2 = L(2, 3) - L(2, 4), d3 = L(3, 3) - L(3, 4);
  bool yellow = false, white = false;
  for (int dx = -r_px - 1; dx <= r_px + 1; ++dx)
    for (int dy = -r_px - 1; dy <= r_px + 1; ++dy) {
      yellow = yellow || pic.pixel(pic.pixel_x(2) + dx, pic.pixel_y(d2) + dy) == platform::Rgb{255, 255, 0};
      white = white || pic.pixel(pic.pixel_x(3) + dx, pic.pixel_y(d3) + dy) == platform::Rgb{255, 255, 255};
    }
  EXPECT_TRUE(yellow);
  EXPECT_TRUE(white);
  press('A');
  EXPECT_FALSE(window->fit_waiting());
}

}  // namespace
}  // namespace telk::apertures
