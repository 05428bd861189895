// Tests of the graph window's logic: selection and zoom, signal-to-noise, y limits, mirror, the saves (text table,
// clipboard, FITS read back by astropy), frame borders, zoom width and the stored window place.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "imagebench/orders/graph_window.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using platform::ScriptedDialogs;
using platform::ScriptedProgress;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Takes the place of the real window: it counts the shows and keeps the last place and caption, so
// a test can check what GraphWindow asked for without opening anything on screen.
class RecordingWindow : public GraphWindowView {
 public:
  void show_window() override { ++shows; }
  void place_window(std::optional<double> top, std::optional<double> height, std::optional<double> width,
                    std::optional<double> left) override {
    // The order is top, height, width, left, as in the parameters. It differs from
    // GraphWindowPlace (top, left, width, height), which matters when placed is read by index.
    placed = {top, height, width, left};
  }
  void set_caption(const std::string& c) override { caption = c; }
  int outer_height_px() const override { return 400; }
  int shows = 0;
  std::vector<std::optional<double>> placed;
  std::string caption;
};

// One graph window with its collaborators replaced by scripted or in-memory ones. The graph is
// declared last because its constructor is handed the other members, and C++ builds members in the
// order they are declared. A member the graph needs has to stay above it.
struct Fixture {
  ScratchDir dir;
  GraphCurves curves;
  GraphViewState view;
  ScriptedDialogs dialogs;
  ScriptedProgress progress;
  RecordingWindow window;
  platform::MemoryClipboard clipboard;
  // Read through a lambda at the time of the call, so a test can switch to "PROFILE9" after the
  // fixture is built. That has to happen before add(), which passes the mode on with the curve.
  std::string mode = "PROFILE";
  bool mask_tool_shown = true;
  // Holds the changes in the order they came. A hide followed by a show ends at the value it began
  // with, so mask_tool_shown alone could not tell it from no change.
  std::vector<bool> mask_tool_changes;
  imagebench::FitsModule fits{[this](std::string_view t) { messages.emplace_back(t); }};
  std::vector<std::string> messages;
  GraphWindow graph;

  Fixture()
      : graph(curves, view,
              GraphWindowContext{[this] { return mode; }, dir.path() / "telk.ini", dir.path(),
                                 [this] { return dir.path().string() + "/"; }, [] { return std::string("HD 1234"); },
                                 [] { return std::string("CENTRAL"); }, [] { return std::int16_t{7}; }, &fits,
                                 [this] { return mask_tool_shown; },
                                 [this](bool v) {
                                   mask_tool_shown = v;
                                   mask_tool_changes.push_back(v);
                                 },
                                 {}, &clipboard},
              dialogs, progress, window) {
    // A dialog the test has not scripted an answer for becomes a test failure that quotes its
    // text, so an unexpected question cannot go unnoticed.
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    // A fixed clock for the FITS module. tm_year counts from 1900 and tm_mon stays 0, so this is 1
    // January 2026.
    fits.now = [] {
      std::tm t{};
      t.tm_year = 126;
      t.tm_mday = 1;
      return t;
    };
    // Tests that click at bare pixel positions, such as (400, 300) for the middle of the canvas,
    // rely on this size.
    graph.resize(800, 600);
  }

  // A curve over first..last with value f(x), then the whole range shown.
  void add(int first, int last, const std::function<float(int)>& f) {
    std::vector<float> v;
    for (int x = first; x <= last; ++x) v.push_back(f(x));
    // ASSERT_TRUE returns from add() alone. If the curve is refused, the view is not set and
    // nothing is plotted, but the calling test runs on.
    ASSERT_TRUE(AddGraphCurve(curves, v, first, last, mode));
    // The range comes from the table and not from first and last, because the table may already
    // hold other curves.
    view.ViewXFrom = curves.first_x;
    view.ViewXTo = curves.last_x;
    PlotGraphCurves(curves, view, graph);
  }
  // Pointer position (plot units) to canvas pixels.
  double px(double x) { return graph.graph_canvas().to_px_x(x); }
  double py(double y) { return graph.graph_canvas().to_px_y(y); }
};

TEST(GraphWindow, PlottingOpensTheWindowOnce) {
  Fixture f;
  f.add(1, 100, [](int x) { return static_cast<float>(x); });
  EXPECT_TRUE(f.view.GraphWindowShown);
  EXPECT_EQ(f.window.shows, 1);
  // add() has already plotted once and opened the window. A second plot must draw into it without
  // calling show_window() again.
  PlotGraphCurves(f.curves, f.view, f.graph);
  EXPECT_EQ(f.window.shows, 1);
}

TEST(GraphWindow, SpaceZoomsAroundThePointerAndRestoresExactly) {
  Fixture f;
  f.add(1, 2048, [](int x) { return static_cast<float>(x % 17); });
  // A range unlike the table's 1..2048, so that going back to the earlier view can be told apart
  // from showing the whole table.
  f.view.ViewXFrom = 3;
  f.view.ViewXTo = 1999;
  f.graph.redraw();
  struct Case {
    double pointer;
    int from, to;
  };
  // The width is 20, so the zoom reaches 10 to each side of the rounded pointer: 100.4 gives
  // 90..110. Where that passes an end of the table the range is moved, not cut: 5 would give
  // -5..15 and becomes 1..21, 2040 would give 2030..2050 and becomes 2028..2048. A pointer beyond
  // the last x ends at the same place. The limits are the table's, since 1 and 2048 lie outside
  // the view set above.
  for (const Case& c : {Case{100.4, 90, 110}, Case{5.0, 1, 21}, Case{2040.0, 2028, 2048}, Case{3000.0, 2028, 2048}}) {
    SCOPED_TRACE(c.pointer);
    f.graph.mouse_move(f.px(c.pointer), f.py(5));
    // 32 is the key code of Space.
    f.graph.key_up(32, false);
    EXPECT_EQ(f.view.ViewXFrom, c.from);
    EXPECT_EQ(f.view.ViewXTo, c.to);
    // The sign of ZoomWidth carries the state: negative while zoomed in, positive otherwise. Its
    // size is still the width for the next zoom.
    EXPECT_EQ(f.view.ZoomWidth, -20);
    f.graph.key_up(32, false);
    EXPECT_EQ(f.view.ViewXFrom, 3);
    EXPECT_EQ(f.view.ViewXTo, 1999);
    EXPECT_EQ(f.view.ZoomWidth, 20);
  }
}

// 301 with 10 to each side would be 291..311. The lower limit is the table's first x, 300, and not
// 1, so the range moves to 300..320.
TEST(GraphWindow, ZoomStaysWithinATableThatDoesNotStartAtOne) {
  Fixture f;
  f.add(300, 400, [](int x) { return static_cast<float>(x); });
  f.graph.mouse_move(f.px(301), f.py(350));
  f.graph.key_up(32, false);
  EXPECT_EQ(f.view.ViewXFrom, 300);
  EXPECT_EQ(f.view.ViewXTo, 320);
}

TEST(GraphWindow, FreeSelectionClampsToTheTable) {
  Fixture f;
  f.add(1, 500, [](int x) { return static_cast<float>(x); });
  f.graph.menu_free();
  EXPECT_FALSE(f.graph.free_and_full_enabled());
  f.graph.mouse_up(kLeftButton, false, f.px(100), f.py(10));
  f.graph.mouse_up(kLeftButton, false, f.px(102), f.py(10));  // 2 units: stays armed
  EXPECT_TRUE(f.graph.free_selecting());
  // The pair 100 and 102 was too close and has been dropped, so 300 counts as a new first click.
  // Had 100 been kept, this click would have ended the selection at 100..300. The next one, at
  // 120, lies left of the first, and the two are put in order.
  f.graph.mouse_up(kLeftButton, false, f.px(300), f.py(10));
  f.graph.mouse_up(kLeftButton, false, f.px(120), f.py(10));
  EXPECT_FALSE(f.graph.free_selecting());
  EXPECT_TRUE(f.graph.free_and_full_enabled());
  EXPECT_EQ(f.view.ViewXFrom, 120);
  EXPECT_EQ(f.view.ViewXTo, 300);
  EXPECT_EQ(f.view.left(1), 120);
  // The y limits follow the selected stretch: the curve is f(x) = x, so 120..300 in x gives
  // 120..300 in y.
  EXPECT_EQ(f.curves.ymin, 120.0);
  EXPECT_EQ(f.curves.ymax, 300.0);
  // Both clicks beyond the last x: the whole table.
  f.graph.menu_free();
  f.graph.mouse_up(kLeftButton, false, f.px(510), f.py(10));
  f.graph.mouse_up(kLeftButton, false, f.px(530), f.py(10));
  EXPECT_EQ(f.view.ViewXFrom, 1);
  EXPECT_EQ(f.view.ViewXTo, 500);
  // FULL after a zoom: the whole table, zoom state left.
  f.graph.mouse_move(f.px(250), f.py(10));
  f.graph.key_up(32, false);
  f.graph.menu_full();
  // Space had made it -20. FULL turns the sign back, so the next Space zooms in instead of
  // restoring a range from before.
  EXPECT_EQ(f.view.ZoomWidth, 20);
  EXPECT_EQ(f.view.ViewXFrom, 1);
  EXPECT_EQ(f.view.ViewXTo, 500);
}

TEST(GraphWindow, ShiftClicksMeasureSignalToNoise) {
  Fixture f;
  f.add(1, 5, [](int x) { return static_cast<float>(x); });
  // CalculateSN takes the limits by reference and writes the corrected ones back, so they must be
  // std::int16_t variables and not constants.
  std::int16_t x1 = 1, x2 = 5;
  const auto ratio = f.graph.CalculateSN(x1, x2);
  ASSERT_TRUE(ratio);
  EXPECT_DOUBLE_EQ(*ratio, 1.9);  // mean 3, sigma sqrt(2.5) = 1.5811, 1.897
  EXPECT_EQ(f.graph.last_sn_text(), "S/N=1.9");
  // Limits are kept within the curve and exchanged.
  x1 = 9;
  x2 = -4;
  ASSERT_TRUE(f.graph.CalculateSN(x1, x2));
  // 9 is cut to 5 and -4 is raised to 1; the pair (5, 1) is then exchanged to run upwards.
  EXPECT_EQ(x1, 1);
  EXPECT_EQ(x2, 5);
  // A single point has no scatter to divide by, so no ratio comes back.
  x1 = 3;
  x2 = 3;
  EXPECT_FALSE(f.graph.CalculateSN(x1, x2));
  // Two Shift-clicks at least 3 apart measure.
  f.graph.mouse_up(kLeftButton, true, f.px(1), f.py(3));
  f.graph.mouse_up(kLeftButton, true, f.px(4), f.py(3));
  // Over 1..4 the mean is 2.5 and the squared deviations add up to 5. Divided by n - 1 = 3 that
  // gives a sigma of 1.291 and a ratio of 1.936, shown as 1.9.
  EXPECT_EQ(f.graph.last_sn_text(), "S/N=" + text::general_text(std::round(2.5 / std::sqrt(5.0 / 3.0) * 10) / 10));
}

TEST(GraphWindow, ConstantStretchPrintsNoNan) {
  Fixture f;
  f.add(1, 10, [](int) { return 4.0f; });
  std::int16_t x1 = 2, x2 = 8;
  // Equal values have a sigma of 0, so there is no ratio: the result is empty and the text reads
  // n/a instead of a number.
  EXPECT_FALSE(f.graph.CalculateSN(x1, x2));
  EXPECT_EQ(f.graph.last_sn_text(), "S/N=n/a");
  // Several curves: nothing.
  f.add(1, 10, [](int) { return 5.0f; });
  EXPECT_FALSE(f.graph.CalculateSN(x1, x2));
}

TEST(GraphWindow, NineFrameShiftClickChoosesTheFrame) {
  Fixture f;
  f.mode = "PROFILE9";
  // The slope differs from curve to curve, so the nine do not look alike.
  for (int n = 1; n <= 9; ++n) f.add(1, 100, [n](int x) { return static_cast<float>(x * n); });
  for (int k = 1; k <= 9; ++k) f.view.left(k) = 1, f.view.right(k) = 100;
  // The frame chosen must depend on the click and not on the frame that was active, so the same
  // click is tried from three starting frames.
  for (int active : {1, 3, 9}) {
    f.view.ActiveFrame = static_cast<std::uint8_t>(active);
    // Starts as if zoomed in. Choosing a frame has to end that state, or the next Space would
    // restore a range where it should zoom in.
    f.view.ZoomWidth = -20;
    f.graph.redraw();
    f.graph.mouse_up(kLeftButton, true, 400, 300);
    EXPECT_EQ(f.view.ActiveFrame, 5) << active;
    EXPECT_EQ(f.view.ZoomWidth, 20);
  }
  // The frames are numbered row by row from the top left, and pixel y grows downwards. The middle
  // of the 800 x 600 canvas is therefore frame 5, and its lower left corner is frame 7.
  f.graph.mouse_up(kLeftButton, true, 10, 590);
  EXPECT_EQ(f.view.ActiveFrame, 7);
}

TEST(GraphWindow, NineFrameZoomActsOnTheActiveFrame) {
  Fixture f;
  f.mode = "PROFILE9";
  for (int n = 1; n <= 3; ++n) f.add(1, 300, [n](int x) { return static_cast<float>(x + n); });
  for (int k = 1; k <= 9; ++k) f.view.left(k) = 1, f.view.right(k) = 300;
  // Frame 5 gets a range unlike its neighbours', so a zoom that used or restored the wrong frame's
  // limits would show.
  f.view.left(5) = 50;
  f.view.right(5) = 250;
  f.view.ActiveFrame = 5;
  f.graph.load();
  EXPECT_FALSE(f.graph.over_last_vector_visible());
  f.graph.mouse_down(kRightButton, 0, 0);
  EXPECT_TRUE(f.graph.nine_frame_items_visible());
  // Draws with the frame ranges set above before px() is used, because px() reads the scale of the
  // last drawing.
  f.graph.redraw();
  // The pointer in the active frame's units: x = 120.
  f.graph.mouse_move(f.px(120), f.py(100));
  f.graph.key_up(32, false);
  EXPECT_EQ(f.view.left(5), 110);
  EXPECT_EQ(f.view.right(5), 130);
  // The neighbouring frame keeps its range; the zoom changes the active frame's limits.
  EXPECT_EQ(f.view.left(4), 1);
  f.graph.key_up(32, false);
  EXPECT_EQ(f.view.left(5), 50);
  EXPECT_EQ(f.view.right(5), 250);
  // Item 9 of the pop-up menu ends an armed FREE selection.
  f.graph.menu_free();
  f.graph.menu_set_active(9);
  EXPECT_EQ(f.view.ActiveFrame, 9);
  EXPECT_FALSE(f.graph.free_selecting());
}

TEST(GraphWindow, ShiftBAndTSetTheYLimits) {
  Fixture f;
  f.add(1, 100, [](int x) { return static_cast<float>(x); });
  f.graph.mouse_move(f.px(50), f.py(20));
  // The limit is compared exactly, so the expected value goes through the same steps: plot units
  // to pixels, back again, then to float. The plain number 20 could differ from it in the last
  // digits.
  const float y = static_cast<float>(f.graph.graph_canvas().from_px_y(f.py(20)));
  f.graph.key_up(66, true);
  EXPECT_EQ(f.curves.ymin, y);
  // The new lower limit has changed the y scale, so the pixel for 80 has to be worked out now and
  // not together with the first one.
  f.graph.mouse_move(f.px(50), f.py(80));
  const float top = static_cast<float>(f.graph.graph_canvas().from_px_y(f.py(80)));
  f.graph.key_up(84, true);
  EXPECT_EQ(f.curves.ymax, top);
  f.graph.key_up(84, false);  // without Shift nothing
  EXPECT_EQ(f.curves.ymax, top);
  // rfind with position 0 tests the start of the caption; the rest depends on the pointer.
  EXPECT_EQ(f.window.caption.rfind("Vector: X=", 0), 0u);
}

TEST(GraphWindow, CaptionShowsThePointer) {
  Fixture f;
  f.add(0, 100, [](int x) { return static_cast<float>(3 * x); });
  f.graph.mouse_move(f.px(12.5), f.py(300));
  // x is shown with its fraction although the curve has whole x values, and no space stands
  // between the number and "Y=".
  EXPECT_EQ(f.graph.caption(), "Vector: X=12.5Y=300");
}

TEST(GraphWindow, MirrorReversesTheLastCurveOverItsOwnRange) {
  Fixture f;
  f.add(11, 15, [](int x) { return static_cast<float>(x); });
  f.graph.menu_over_last_vector();
  std::vector<float> got;
  for (int x = 11; x <= 15; ++x) got.push_back(f.curves.value(x, 1));
  // The value at x moves to first + last - x: the 15 that stood at x = 15 now stands at 11 + 15 -
  // 15 = 11. The curve begins at 11, so a reversal counted from 1 would fail here.
  EXPECT_EQ(got, (std::vector<float>{15, 14, 13, 12, 11}));
  EXPECT_EQ(f.view.ViewXFrom, 11);
  EXPECT_EQ(f.view.ViewXTo, 15);
}

// The table named over an existing spectrum: it replaces the spectrum through the pair's write path, and an FDS file
// the spectrum names beside it is kept aside whole (star.fds.old), not left beside a table; a spectrum naming no FDS
// file, or an FDS file that is not there, keeps nothing aside.
TEST(GraphWindow, TableOverASpectrumKeepsItsFdsFileAside) {
  for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
    Fixture f;
    const telk::testing::SpectrumNamingFds star(f.dir.path(), c);
    f.add(1, 3, [](int x) { return static_cast<float>(x); });
    // Answers are queued before the command, since the menu call opens its dialog and takes the
    // answer before it returns.
    f.dialogs.answer_path(star.spectrum());
    f.graph.menu_save_txt();
    EXPECT_EQ(read_file(star.spectrum()), f.graph.table_text());
    star.expect_kept_aside("table");
  }
}

TEST(GraphWindow, TextTableAndClipboard) {
  Fixture f;
  // One negative fraction among larger positive values shows the number format: a positive number
  // has a space where the sign would stand, and -0.5 loses the zero before its point.
  f.add(1, 3, [](int x) { return x == 2 ? -0.5f : static_cast<float>(x) * 1000.5f; });
  EXPECT_EQ(f.graph.table_text(),
            "\"WII N3\"\r\n"
            " 1             1000.5 \r\n"
            " 2            -.5 \r\n"
            " 3             3001.5 \r\n");
  // A second curve changes the layout and not just the column count. The heading loses its quotes
  // and names the curves N1 and N2, where the single curve's heading gave the number of rows, and
  // the columns move closer together.
  f.add(1, 3, [](int x) { return static_cast<float>(x); });
  EXPECT_EQ(f.graph.table_text(),
            "WII N1 N2\r\n"
            " 1  1000.5  1 \r\n"
            " 2 -.5  2 \r\n"
            " 3  3001.5  3 \r\n");

  f.dialogs.answer_path(f.dir.path() / "t.tab");
  f.graph.menu_save_txt();
  EXPECT_EQ(read_file(f.dir.path() / "t.tab"), f.graph.table_text());
  EXPECT_EQ(f.dialogs.records().back().filter, "All Files (*.*)|*.*|TAB (*.tab)|*.tab");
  // The index counts from 1, so 2 preselects the TAB entry.
  EXPECT_EQ(f.dialogs.records().back().filter_index, 2);
  // The mask tool is hidden for the save and shown again afterwards, in that order.
  EXPECT_EQ(f.mask_tool_changes, (std::vector<bool>{false, true}));
  // Cancel: shown again too.
  f.dialogs.answer_cancel();
  f.graph.menu_save_txt();
  EXPECT_TRUE(f.mask_tool_shown);

  // Assigning an empty table clears f.curves in place, so the graph goes on working with the same
  // object.
  GraphCurves one;
  f.curves = one;
  f.add(10, 14, [](int x) { return x == 12 ? 3.14159f : -1.0f; });
  f.view.ViewXFrom = 11;
  f.view.ViewXTo = 12;
  f.graph.menu_to_clipboard();
  // The clipboard gets just the shown range, 11..12, with one decimal for x and four for the
  // value: 3.14159 becomes 3.1416. The text table below still covers the whole curve, five rows.
  EXPECT_EQ(f.clipboard.text(), "11.0\t-1.0000\r\n12.0\t3.1416\r\n");
  // A table whose first x is 10: the text save starts there.
  EXPECT_EQ(f.graph.table_text().substr(0, 10), "\"WII N5\"\r\n");
  EXPECT_EQ(f.graph.table_text().substr(10, 3), " 10");
}

TEST(GraphWindow, FitsSaveIsReadByAstropy) {
  Fixture f;
  f.add(1, 300, [](int x) { return static_cast<float>(x) * 0.25f; });
  f.add(1, 300, [](int x) { return static_cast<float>(1000 - x); });
  const auto path = f.dir.path() / "curves.fits";
  // Set beforehand so that a save which changed this setting and did not put it back would show.
  f.fits.extraction.settings.SaveEachStrip = true;
  f.dialogs.answer_path(path);
  f.dialogs.answer_text("");
  f.graph.menu_save_fits();
  EXPECT_TRUE(f.fits.extraction.settings.SaveEachStrip);  // restored
  ASSERT_EQ(f.dialogs.records().size(), 2u);
  EXPECT_EQ(f.dialogs.records()[0].filter, "All Files (*.*)|*.*| Real*4 FITS file (*.fits)|*.fits");
  EXPECT_EQ(f.dialogs.records()[1].text, "Enter Object name (to be used in the Header)\r\n Note: No more than 10 symbols");
  EXPECT_EQ(f.dialogs.records()[1].default_text, "HD 1234");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const char* code = R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as f:
    d = f[0].data
    h = f[0].header
    print(d.shape, d.dtype, d[0, 0], d[0, 299], d[1, 0], d[1, 299], repr(h['OBJECT']))
)";
  const auto r = telk::testing::run_python(code, {path.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The curves are the rows of the image and x runs along them, so the shape is (2, 300). The
  // corners are 1 * 0.25, 300 * 0.25, 1000 - 1 and 1000 - 300, stored as big-endian 4-byte floats.
  EXPECT_EQ(r.out, "(2, 300) >f4 0.25 75.0 999.0 700.0 'NoName'\n") << r.err;
}

TEST(GraphWindow, ZoomWidthAnswers) {
  Fixture f;
  f.add(1, 2047, [](int x) { return static_cast<float>(x); });
  struct Case {
    const char* answer;  // nullptr: Cancel
    double zoom;
  };
  // The sign of an answer is dropped, so -30 gives 30. The lower limit is 5, which Cancel gives
  // too. The upper limit is half the table, 2047 / 2 = 1023.5; the prompt shows it without the
  // fraction, but the stored width keeps it.
  for (const Case& c : {Case{"-30", 30}, Case{"3", 5}, Case{nullptr, 5}, Case{"", 5}, Case{"5000", 1023.5}}) {
    SCOPED_TRACE(c.answer ? c.answer : "cancel");
    if (c.answer)
      f.dialogs.answer_text(c.answer);
    else
      f.dialogs.answer_cancel();
    // Set anew for each answer, so a result cannot be left over from the round before.
    f.view.ZoomWidth = -20;
    f.graph.menu_zoom_width();
    EXPECT_EQ(f.view.ZoomWidth, c.zoom);
  }
  EXPECT_EQ(f.dialogs.records().front().text, "Input the Zoom width in pixels. Must be in the range  (5 - 1023)");
  EXPECT_EQ(f.dialogs.records().front().caption, "Telk95:GraphWindow");
  EXPECT_EQ(f.dialogs.records().front().default_text, "-20");
}

TEST(GraphWindow, BordersFile) {
  Fixture f;
  f.mode = "PROFILE9";
  f.add(1, 2048, [](int x) { return static_cast<float>(x); });
  // Different numbers for each frame, so limits stored under the wrong frame, or left exchanged
  // with right, would be noticed.
  for (int k = 1; k <= 9; ++k) f.view.left(k) = static_cast<std::int16_t>(k), f.view.right(k) = static_cast<std::int16_t>(100 * k);
  f.view.left(9) = -5;
  f.graph.menu_save_borders();
  const std::string bytes = read_file(f.graph.borders_file());
  // One line per frame, left and then right. A positive number starts with a space, and a negative
  // one has its sign in that place, as the -5 of frame 9 shows.
  EXPECT_EQ(bytes.substr(0, 42), " 1             100 \r\n 2             200 \r\n");
  EXPECT_NE(bytes.find("\r\n-5             900 \r\n"), std::string::npos);
  const GraphViewState saved = f.view;
  // Cleared first, so that equal limits afterwards can only have come from the file.
  for (int k = 1; k <= 9; ++k) f.view.left(k) = 0, f.view.right(k) = 0;
  f.graph.menu_load_borders();
  EXPECT_EQ(f.view.FrameLeft, saved.FrameLeft);
  EXPECT_EQ(f.view.FrameRight, saved.FrameRight);

  // Commas read the same.
  write_file(f.graph.borders_file(), "1,10\r\n2,20\r\n3,30\r\n4,40\r\n5,50\r\n6,60\r\n7,70\r\n8,80\r\n9,90\r\n");
  f.graph.menu_load_borders();
  EXPECT_EQ(f.view.left(4), 4);
  EXPECT_EQ(f.view.right(9), 90);

  // Fewer than 18 numbers, or text: said so, frames kept.
  const GraphViewState before = f.view;
  // The first text has 4 numbers, the second a letter where the fourth number belongs. The numbers
  // before the letter are good, yet they must not reach the frames: a load takes over the whole
  // set or nothing.
  for (const char* bad : {"1 10\r\n2 20\r\n", "1 10 2 x 3 30 4 40 5 50 6 60 7 70 8 80 9 90\r\n"}) {
    write_file(f.graph.borders_file(), bad);
    f.dialogs.answer(platform::Answer::OK);
    f.graph.menu_load_borders();
    EXPECT_EQ(f.view.FrameLeft, before.FrameLeft);
    EXPECT_EQ(f.view.FrameRight, before.FrameRight);
  }
  // Index 0 is the message for the first bad file, because the save and the good loads before it
  // opened no dialog.
  EXPECT_NE(f.dialogs.texts()[0].find("holds 4 numbers instead of 18"), std::string::npos) << f.dialogs.transcript();
  std::filesystem::remove(f.graph.borders_file());
  f.dialogs.answer(platform::Answer::OK);
  f.graph.menu_load_borders();
  EXPECT_EQ(f.dialogs.texts().back(), "No saved borders...");
}

TEST(GraphWindow, PlaceIsStoredAndClosingEmptiesTheTable) {
  Fixture f;
  f.add(1, 100, [](int x) { return static_cast<float>(x); });
  // Both values are moved away from what closing leaves behind, so the reset can be seen.
  f.view.HighlightLastTwo = true;
  f.view.GraphTitle = "Spatial Profile";
  // Closing takes two steps: query_unload stores the window's place, then unload clears the table
  // and the view's state.
  f.graph.query_unload(GraphWindowPlace{1500, 2250, 9000, 6000});
  f.graph.unload();
  EXPECT_EQ(read_file(f.dir.path() / "telk.ini"),
            "[Windowing]\r\nGraphWindowTop=1500\r\nGraphWindowLeft=2250\r\nGraphWindowWidth=9000\r\n"
            "GraphWindowHeight=6000\r\n");
  EXPECT_FALSE(f.view.GraphWindowShown);
  EXPECT_FALSE(f.view.HighlightLastTwo);
  EXPECT_EQ(f.view.GraphTitle, " ");
  EXPECT_EQ(f.curves.count, 0);
  // The marker for an empty table. If the old first x of 1 stayed, the curve added below, which
  // starts at 5, would not give a range of its own.
  EXPECT_EQ(f.curves.first_x, GraphCurves::kEmptyFirstX);
  // The next plot opens the window in the stored place, with the x range of its own curve.
  f.add(5, 50, [](int x) { return static_cast<float>(x); });
  EXPECT_EQ(f.curves.first_x, 5);
  ASSERT_EQ(f.window.placed.size(), 4u);
  EXPECT_EQ(f.window.placed[0], 1500.0);
  EXPECT_EQ(f.window.placed[1], 6000.0);
  EXPECT_EQ(f.window.placed[2], 9000.0);
  EXPECT_EQ(f.window.placed[3], 2250.0);
  // A minimised window keeps the stored place.
  f.graph.query_unload(std::nullopt);
  // With no place given, the earlier entries must stay in the ini file and not be overwritten or
  // removed.
  EXPECT_NE(read_file(f.dir.path() / "telk.ini").find("GraphWindowTop=1500"), std::string::npos);
}

TEST(GraphWindow, EmptyCommandsDoNothing) {
  Fixture f;
  f.add(1, 10, [](int x) { return static_cast<float>(x); });
  f.graph.menu_empty();
  EXPECT_EQ(f.curves.count, 0);
  // Emptying takes the curves away but leaves the x range, unlike closing the window, which resets
  // first_x too.
  EXPECT_EQ(f.curves.last_x, 10);
  f.graph.menu_save_fits();
  f.graph.menu_save_txt();
  f.graph.menu_to_clipboard();
  f.graph.menu_over_last_vector();
  // With no curve in the table the commands return before they ask for a file or a name. A
  // question would also fail through on_unanswered.
  EXPECT_TRUE(f.dialogs.records().empty());
}

}  // namespace
}  // namespace telk::orders
