// Modes, mouse and keys of the Common window, its S/N band and the exact position.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/common_interaction.hpp"
#include "specbench/shell/text_window.hpp"

namespace telk::specbench {
namespace {

namespace keys = common_keys;

// Drives a CommonInteraction with simulated clicks, drags and keys over small synthetic datasets,
// then checks what it leaves in the window record, the dialog log, the report text and the canvas
// image. The fixture's open must run first in a test, because it creates the interaction that the
// input helpers call. Positions are given in data units, not pixels. Tests also change the record
// directly between events, and the interaction works on that same record. The rotation line and
// the S/N row are also checked by direct calls, and the last test looks up image files with no
// window at all.
CommonDataset ramp(int n, double x0, double dx, double y, const std::string& name = "set") {
  CommonDataset d;
  for (int j = 0; j < n; ++j) {
    d.XData.push_back(x0 + dx * j);
    d.YData.push_back(y);
  }
  d.PointCount = n;
  d.Header = name;
  d.FileName = name + ".txt";
  return d;
}

class CommonWindowInteraction : public ::testing::Test {
 protected:
  // Can be called again within a test to start a new case. It replaces the datasets and the
  // interaction, but the canvas, the scripted dialogs and the report carry over, so tests that
  // count dialogs or compare the report clear those themselves. The limits are computed before the
  // full range is shown, and both before the first redraw.
  void open(std::vector<CommonDataset> sets, double shift_y = 0.0) {
    w.Datasets = std::move(sets);
    // The counts are fields of their own beside the vector and have to be set to match it.
    w.ListCount = w.DatasetCount = static_cast<int16_t>(w.Datasets.size());
    w.ActiveDataset = 1;
    w.ShiftY = shift_y;
    w.XTitle = "Wavelength (A)";
    w.Caption = "01 Comm_1";
    w.ZoomSize = 5;
    MarkActiveDataset(w);
    RecomputeCommonLimits(w);
    ShowCommonFullRange(w);
    CommonInteractionOptions o;
    o.draw.outer_width_px = 400;
    // The outer height is 84 more than the 300 pixel rows of the canvas.
    o.draw.outer_height_px = 384;
    ix = std::make_unique<CommonInteraction>(w, canvas, dialogs, &report, o);
    ix->redraw();
  }
  // The spans are stored separately from the limits, so they are recomputed before the redraw;
  // otherwise the picture would use the old scale.
  void set_view(double x1, double x2, double y1, double y2) {
    w.ViewXMin = x1;
    w.ViewXMax = x2;
    w.ViewYMin = y1;
    w.ViewYMax = y2;
    RecomputeSpans(w);
    ix->redraw();
  }
  // Sends only the button release: the click procedures act on mouse_up and need no mouse_down
  // before it.
  void click(double x, double y, bool shift = false) {
    MouseInput m;
    m.button = kLeftButton;
    m.x = x;
    m.y = y;
    m.shift = shift;
    ix->mouse_up(m);
  }
  // Moves without a button. Keys that act at the cursor use the position of the last move, so this
  // comes before key.
  void cursor(double x, double y) {
    MouseInput m;
    m.x = x;
    m.y = y;
    ix->mouse_move(m);
  }
  // Sends the release of a key, which triggers the zoom, stepping and edit commands; press sends
  // the key going down, which the exact position mode listens to.
  void key(int k, bool ctrl = false, bool alt = false) {
    KeyInput in;
    in.key = k;
    in.ctrl = ctrl;
    in.alt = alt;
    ix->key_up(in);
  }
  void press(int k) {
    KeyInput in;
    in.key = k;
    ix->key_down(in);
  }

  CommonWindowRecord w;
  platform::Canvas canvas{400, 300};
  platform::ScriptedDialogs dialogs;
  // Takes the dialogs at construction, so it has to be declared after them.
  TextWindowLogic report{dialogs, nullptr, 0};
  // Declared last so that it is destroyed first, while the record, canvas, dialogs and report it
  // was given still exist.
  std::unique_ptr<CommonInteraction> ix;
};

TEST_F(CommonWindowInteraction, FreeClicksGiveTheNewRange) {
  struct Case {
    double x1, y1, x2, y2;
    // Shift is held on the second click alone. It decides whether the clicked heights become the
    // new Y range; without it only X changes.
    bool shift;
    double xmin, xmax, ymin, ymax;
  };
  // Data X 0..100, Y 0..2 (two datasets stacked by 1).
  const std::vector<Case> cases = {
      {10, 0.5, 20, 1.2, false, 10, 20, 0, 2},
      {20, 0.5, 10, 1.2, false, 10, 20, 0, 2},
      {10, 0.5, 150, 1.2, false, 10, 100, 0, 2},  // beyond the right edge counts as the edge
      {10, 0.5, 20, 1.2, true, 10, 20, 0.5, 1.2},
      {10, 0.7, 20, 0.7, true, 10, 20, 0, 2},     // equal Y: the Y range stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x2);
    open({ramp(101, 0, 1, 0), ramp(101, 0, 1, 1)}, 1.0);
    ix->menu_free(false);
    EXPECT_EQ(w.Mode, "FREE");
    EXPECT_FALSE(ix->menus().File);
    click(c.x1, c.y1);
    EXPECT_EQ(w.ClickCount, 1);
    click(c.x2, c.y2, c.shift);
    // The second click ends the procedure: the count returns to 0, the mode empties and the menus
    // are enabled again.
    EXPECT_EQ(w.ClickCount, 0);
    EXPECT_DOUBLE_EQ(w.ViewXMin, c.xmin);
    EXPECT_DOUBLE_EQ(w.ViewXMax, c.xmax);
    EXPECT_DOUBLE_EQ(w.ViewYMin, c.ymin);
    EXPECT_DOUBLE_EQ(w.ViewYMax, c.ymax);
    EXPECT_EQ(w.Mode, "");
    EXPECT_TRUE(ix->menus().File);
    EXPECT_TRUE(ix->menus().Free);
  }
}

TEST_F(CommonWindowInteraction, ScalingClicksAndTheirRefusedFirstClicks) {
  open({ramp(11, 0, 1, 0.8)});
  set_view(0, 10, 0, 2);
  ix->menu_enter("SHIFTYREAL");
  click(2, 0.8);
  click(5, 1.0);
  // SHIFTYREAL multiplies the data by the second height over the first, here 1.0 / 0.8, which
  // brings the flat 0.8 to 1.
  EXPECT_DOUBLE_EQ(w.dataset(1).YData[3], 0.8 * 1.0 / 0.8);
  EXPECT_FALSE(w.dataset(1).Saved);

  open({ramp(3, 0, 1, 0.8)});
  w.dataset(1).YData = {0.8, 1.0, 0.6};
  set_view(0, 2, 0, 2);
  // SHIFTYREAL2 scales the depth below 1 instead of Y itself. The clicks give the factor (1 - 0.9)
  // / (1 - 0.8) = 0.5, so Y = 0.6 with depth 0.4 ends at depth 0.2, which is 0.8.
  ix->menu_enter("SHIFTYREAL2");
  click(0.5, 0.8);
  click(1.5, 0.9);
  EXPECT_NEAR(w.dataset(1).YData[0], 0.9, 1e-15);  // a depth of 0.2 becomes 0.1
  EXPECT_DOUBLE_EQ(w.dataset(1).YData[1], 1.0);     // the continuum stays
  EXPECT_NEAR(w.dataset(1).YData[2], 0.8, 1e-15);

  // First heights that each mode must turn down. For SHIFTYREAL a height of 0 would be the
  // divisor, and for SHIFTYREAL2 a height of 1 has depth 0, which is its divisor.
  struct Refused {
    const char* mode;
    double y1;
  };
  for (const Refused r : {Refused{"SHIFTYREAL", 0.0}, Refused{"ROTATE", 0.0}, Refused{"SHIFTYREAL2", 1.0}}) {
    SCOPED_TRACE(r.mode);
    open({ramp(11, 0, 1, 0.5)});
    set_view(0, 10, -1, 2);
    dialogs.clear();
    // A deep copy, so that later drawing on the canvas cannot change the picture compared against.
    const QImage before = canvas.image().copy();
    ix->menu_enter(r.mode);
    click(3, r.y1);
    EXPECT_EQ(w.ClickCount, 0);
    EXPECT_EQ(canvas.image(), before);  // no green line
    ASSERT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(w.dataset(1).YData, std::vector<double>(11, 0.5));
    // The procedure waits for a new first click.
    click(3, 0.25);
    click(7, 0.75);
    EXPECT_EQ(w.Mode, "");
    for (double y : w.dataset(1).YData) EXPECT_TRUE(std::isfinite(y));
  }
}

TEST_F(CommonWindowInteraction, RotateTiltsByTheLineInDoubles) {
  // Points 5 A apart near 6560 A with a rise of 0.1: the slope is 0.02 (a single-precision least-squares line
  // through the same points gives 0.03125).
  open({ramp(11, 6555, 1, 1.0)});
  set_view(6555, 6565, 0, 2);
  ix->menu_enter("ROTATE");
  // Only the height of this click counts: it is applied at the left edge of the view, 6555.
  // Measured from the clicked 6557 the slope would be 0.1 / 3 = 0.033 and not 0.02.
  click(6557, 1.0);
  click(6560, 1.1);  // 5 from the left edge, 5 from the right: the line from (6555, 1)
  const std::vector<double>& y = w.dataset(1).YData;
  for (int j = 0; j < 11; ++j) {
    SCOPED_TRACE(j);
    EXPECT_FLOAT_EQ(static_cast<float>(y[static_cast<std::size_t>(j)]), 1.0f + 0.02f * j);
  }
  EXPECT_NEAR((y[10] - y[0]) / 10.0, 0.02, 1e-6);

  // 2.3 A apart: still a finite tilt.
  open({ramp(47, 6555.7, 0.1, 1.0)});
  set_view(6555.7, 6560.3, 0, 2);
  ix->menu_enter("ROTATE");
  click(6557, 1.0);
  // The view is 4.6 wide and this click lies at its middle, so the line runs from (6555.7, 1) to
  // (6558, 1.1) and point 23 must land on 1.1.
  click(6558.0, 1.1);
  for (double v : w.dataset(1).YData) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(w.dataset(1).YData[23], 1.1, 1e-6);  // X = 6558.0
  double a = 0, b = 0;
  ASSERT_TRUE(RotationLine(6555, 1.0, 6560, 1.1, a, b));
  EXPECT_NEAR(b, 0.02, 1e-12);
  // Two points with the same X have no slope, and the function reports that by returning false.
  EXPECT_FALSE(RotationLine(1, 1, 1, 2, a, b));
}

TEST_F(CommonWindowInteraction, ZoomKeys) {
  open({ramp(1001, 0, 1, 1.0)});
  cursor(500, 1.2);
  key(keys::Space);
  // A zoom size of 5 percent of the extent 1000 is a width of 50, centred on the cursor at 500.
  // The sign of ZoomSize flips while zoomed in, which is how the next Space knows to go back to
  // the full range.
  EXPECT_DOUBLE_EQ(w.ViewXMin, 475);
  EXPECT_DOUBLE_EQ(w.ViewXMax, 525);
  EXPECT_EQ(w.ZoomSize, -5);
  key(keys::Space);
  EXPECT_DOUBLE_EQ(w.ViewXMin, 0);
  EXPECT_DOUBLE_EQ(w.ViewXMax, 1000);
  EXPECT_EQ(w.ZoomSize, 5);
  cursor(10, 1.2);
  key(keys::Space);
  // Centring on 10 would start at -15. The view is moved to the edge with its width of 50 kept,
  // not cut to 0..35.
  EXPECT_DOUBLE_EQ(w.ViewXMin, 0);
  EXPECT_DOUBLE_EQ(w.ViewXMax, 50);
  key(keys::Space);

  // W: a view of one third of the extent.
  set_view(300, 633.3333333333334, 0, 2);
  dialogs.clear();
  key(keys::W);
  // The share 33.3333 percent is kept to two decimals, while the message shows one.
  EXPECT_DOUBLE_EQ(w.ZoomSize, 33.33);
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "Zoom set to 33.3 %");
  set_view(0, 1000, 0, 2);
  key(keys::W);
  // The full view would be 100 percent, but the stored size is held at 50.
  EXPECT_EQ(w.ZoomSize, 50);
  EXPECT_EQ(dialogs.texts().back(), "Zoom set to 50.0 %");

  // W with all X equal: no box, the zoom size stays.
  open({ramp(5, 42, 0, 1.0)});
  dialogs.clear();
  key(keys::W);
  EXPECT_EQ(w.ZoomSize, 5);
  EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(CommonWindowInteraction, DatasetSteppingWraps) {
  open({ramp(5, 0, 1, 1), ramp(5, 0, 1, 2), ramp(5, 0, 1, 3)});
  // Set by hand without marking, so the colour code 12 checked below can only come from the
  // stepping.
  w.ActiveDataset = 3;
  key(keys::Up);
  EXPECT_EQ(w.ActiveDataset, 1);
  key(keys::Down);
  EXPECT_EQ(w.ActiveDataset, 3);
  EXPECT_EQ(w.dataset(3).ColorCode, 12);
  w.ShiftY = -1;
  key(keys::Up);  // drawn above is the lower number now
  EXPECT_EQ(w.ActiveDataset, 2);
  const double before = w.ViewYMax;
  key(keys::Up, false, true);  // Alt+Up pans
  // Panning moves both limits by half the span, so the span read here is still the one from before
  // the key.
  EXPECT_DOUBLE_EQ(w.ViewYMax, before + w.ViewYSpan / 2.0);
}

TEST_F(CommonWindowInteraction, MarksAndPointEdits) {
  open({ramp(200, 0, 1, 1)});
  ix->menu_create_curve();
  for (int k = 0; k < 100; ++k) ASSERT_TRUE(ix->add_mark(k, 1.0));
  // The limit is 100 marks: the 101st is refused with a message and the count stays.
  EXPECT_FALSE(ix->add_mark(150, 1.0));
  EXPECT_EQ(w.MarkCount, 100);
  EXPECT_EQ(dialogs.texts().back(), "Marks limit exceeded");
  ix->menu_end_procedure();
  ix->menu_create_curve();
  ASSERT_TRUE(ix->add_mark(3, 1));
  // The position is X alone: a different height at X = 3 is still a duplicate.
  EXPECT_FALSE(ix->add_mark(3, 2));
  EXPECT_EQ(dialogs.texts().back(), "Do not place two marks on same position!");
  EXPECT_EQ(w.MarkCount, 1);
  ix->menu_end_procedure();

  struct Cut {
    int key;
    double cursor_x;
    std::vector<double> xs;
  };
  // With the cursor at 3.5 the cut falls on the point at X = 4. F4 removes everything up to and
  // including it, F5 keeps it and removes what follows. A cursor before the first point or after
  // the last one leaves the data whole.
  const std::vector<Cut> cuts = {
      {keys::F4, 3.5, {5, 6, 7, 8, 9, 10}},
      {keys::F5, 3.5, {1, 2, 3, 4}},
      {keys::F5, 0.5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {keys::F5, 10.5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {keys::F4, 0.5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.cursor_x);
    open({ramp(10, 1, 1, 1)});
    set_view(0, 11, 0, 2);
    cursor(c.cursor_x, 1.5);
    key(c.key);
    EXPECT_EQ(w.dataset(1).XData, c.xs);
    EXPECT_EQ(w.dataset(1).PointCount, static_cast<int32_t>(c.xs.size()));
  }
  // Z smooths the point nearest the cursor; F2 twice interpolates between two points.
  open({ramp(10, 1, 1, 1)});
  w.dataset(1).YData = {1, 1, 1, 5, 1, 1, 1, 1, 1, 1};
  set_view(0, 11, 0, 6);
  cursor(4.2, 1.5);
  key(keys::Z);
  // The result is the value of the neighbours, not the mean (1 + 5 + 1) / 3 that would include the
  // spike.
  EXPECT_DOUBLE_EQ(w.dataset(1).YData[3], 1.0);
  w.dataset(1).YData = {0, 1, 2, 9, 9, 9, 6, 7, 8, 9};
  cursor(3.1, 1);
  key(keys::F2);
  cursor(6.9, 1);
  // The cursors pick the points at X = 3 and X = 7, with Y 2 and 6, so the three 9s between them
  // become 3, 4 and 5.
  key(keys::F2);
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(CommonWindowInteraction, SignalToNoiseRows) {
  // The all-ones row.
  open({ramp(20, 1, 1, 1.0, "ones")});
  set_view(0, 21, 0, 2);
  ix->menu_calculate_sn();
  EXPECT_EQ(w.Mode, "FREESN");
  MouseInput m;
  m.button = kLeftButton;
  m.x = 4.5;
  m.y = 1.0;
  ix->mouse_down(m);
  m.x = 15.5;
  ix->mouse_move(m);
  ix->mouse_up(m);
  // The band takes X = 5 to 15, hence 11 pixels. With no spread in the data the row shows 0.0 for
  // S/N and 1.00000 for stdev.
  const std::string expected = std::string("*** Calculate S/N, EW, etc ***\r\n") +
                               "  #  Pixels     lam1       lam2         S/N      EW(A)      mean       +/-      stdev \r\n" +
                               "  1)     11 (    4.5000:   15.5000)  " + "      0.0 " + "  0.00000 " + "  1.00000 " +
                               "  0.00000 " + "  1.00000 " + "ones.txt\r\n";
  EXPECT_EQ(report.text(), expected);
  EXPECT_EQ(report.caption, "S/N, EW, etc...");
  EXPECT_FALSE(report.saved());

  // A band of one point: the error of the mean shows 0.
  CommonDataset one = ramp(20, 1, 1, 2.0, "one");
  // Starts as true so that the check shows the call has written it.
  bool none = true;
  const std::string row = SignalToNoiseRow(one, 4, 4.5, 5.5, &none);
  EXPECT_FALSE(none);
  EXPECT_EQ(row, std::string("  4)      1 (    4.5000:    5.5000)  ") + "      0.0 " + "  1.00000 " + "  2.00000 " +
                     "  0.00000 " + "  1.00000 " + "one.txt\r\n");

  // A noisy band against numbers computed by hand: Y = 1, 0.9, 1.1, 0.8 at X = 2..5.
  CommonDataset n4 = ramp(6, 1, 1, 1.0, "n4");
  // The band 1.5..5.5 holds the points at X = 2 to 5; the point at X = 6 lies outside but closes
  // the last EW interval with depth 0.
  n4.YData = {1.0, 1.0, 0.9, 1.1, 0.8, 1.0};
  // mean 0.95; stdev sqrt((0.0025 + 0.0025 + 0.0225 + 0.0225) / 4) = 0.1118034; S/N 8.4971;
  // error 0.1118034 / sqrt(3) = 0.0645497; EW over the signed depths 0, 0.1, -0.1, 0.2, 0:
  // (0 + 0.1)/2 + (0.1 - 0.1)/2 + (-0.1 + 0.2)/2 + (0.2 + 0)/2 = 0.2 (the point above the continuum gives back)
  EXPECT_EQ(SignalToNoiseRow(n4, 2, 1.5, 5.5, &none), std::string("  2)      4 (    1.5000:    5.5000)  ") +
                                                           "      8.5 " + "  0.20000 " + "  0.95000 " + "  0.06455 " +
                                                           "  0.11180 " + "n4.txt\r\n");
}

TEST_F(CommonWindowInteraction, SignalToNoiseRowsFollowTheScreenOrder) {
  // With a positive shift the last dataset is drawn on top, so its row comes first; with no shift
  // the rows follow the dataset numbers.
  for (double shift : {0.5, 0.0}) {
    SCOPED_TRACE(shift);
    report.clear_all();
    open({ramp(101, 6555, 0.2, 1.0, "a"), ramp(101, 6555, 0.2, 1.0, "b"), ramp(101, 6555, 0.2, 1.0, "c")}, shift);
    ix->menu_calculate_sn();
    MouseInput m;
    m.button = kLeftButton;
    m.x = 6560;
    m.y = w.ViewYMin + w.ViewYSpan / 2;
    ix->mouse_down(m);
    m.x = 6565;
    ix->mouse_move(m);
    ix->mouse_up(m);
    const std::string& t = report.text();
    const std::size_t pa = t.find("a.txt"), pc = t.find("c.txt");
    ASSERT_NE(pa, std::string::npos);
    ASSERT_NE(pc, std::string::npos);
    if (shift > 0)
      EXPECT_LT(pc, pa);
    else
      EXPECT_LT(pa, pc);
  }
  // A band reaching beyond the last point leaves that dataset out (here: all, so nothing is written).
  report.clear_all();
  open({ramp(11, 0, 1, 1.0)});
  // Widened so that the band's end at 11.5 is inside the view yet beyond the last point at X = 10.
  set_view(-1, 12, 0, 2);
  ix->menu_calculate_sn();
  MouseInput m;
  m.button = kLeftButton;
  m.x = 5;
  m.y = 1;
  ix->mouse_down(m);
  m.x = 11.5;
  ix->mouse_move(m);
  ix->mouse_up(m);
  EXPECT_EQ(report.text(), "");
}

TEST_F(CommonWindowInteraction, ExactPositionKeysAndSearch) {
  // A symmetric Gaussian line centred on point 50.3 of 101 points spaced 0.1 A.
  CommonDataset g = ramp(101, 6500, 0.1, 1.0, "gauss");
  for (int j = 1; j <= 101; ++j) g.YData[static_cast<std::size_t>(j - 1)] = 1.0 - 0.5 * std::exp(-std::pow((j - 50.3) / 4.0, 2));
  open({g});
  set_view(6502, 6508, 0, 1.2);
  cursor(6505.1, 0.9);
  key(keys::B);
  ASSERT_EQ(w.Mode, "EXACTPOS");
  const ExactState& e = ix->exact();
  // The view 6502..6508 covers points 21 to 81 counted from 1: a span of 60 and 61 points. The
  // profile holds four samples per interval, 4 * 60 + 1 = 241.
  EXPECT_EQ(e.Origin, 21.0f);
  EXPECT_EQ(e.Span, 60.0);
  EXPECT_EQ(e.Profile.size(), 4u * 61 - 3);
  EXPECT_FALSE(ix->menus().File);
  const float start = e.Start;
  press(keys::Digit0 + 4);
  press(keys::Right);
  // The digit sets the step size: 4 gives 8 key steps, and 1 gives a single one, so Right and then
  // Left leave a net 7.
  EXPECT_NEAR(e.Start - start, 8 * e.KeyStep, 1e-4);
  press(keys::Digit0 + 1);
  press(keys::Left);
  EXPECT_NEAR(e.Start - start, 7 * e.KeyStep, 1e-4);

  press(keys::A);
  // The tolerance of 0.25 point is the sample spacing of the profile.
  EXPECT_NEAR(e.Centre, 50.3, 0.25);
  const float found = e.Start;
  press(keys::A);
  EXPECT_EQ(e.Start, found);  // the same start twice in a row
  press(keys::Escape);
  EXPECT_EQ(w.Mode, "");
  EXPECT_TRUE(ix->menus().Full);
}

// The image is matched by the stem of the text file's name. The text files are never created and
// star.fits is empty, so only the presence of the image counts. A text file with another stem
// gives an empty string.
TEST(CommonParentImage, FitsBesideTheFileOrOneFolderUp) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "telk_parent_image_test";
  // Clears what an interrupted earlier run may have left behind.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "orders");
  const std::string up = (dir / "star.fits").string();
  FILE* f = std::fopen(up.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(ThisTXTparentImage((dir / "orders" / "star.txt").string()), up);
  EXPECT_EQ(ThisTXTparentImage((dir / "star.txt").string()), up);
  EXPECT_EQ(ThisTXTparentImage((dir / "orders" / "other.txt").string()), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace telk::specbench
