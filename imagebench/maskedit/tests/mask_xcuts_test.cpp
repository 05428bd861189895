// The background fit along the orders (Frame4): the opening's checks, the Y-cut columns, "do", and the fits along
// X against numpy and scipy.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "common/number_text.hpp"
#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "platform/profile.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

TEST(MaskEditorXCuts, OpeningChecksAndCutColumns) {
  // The cases sit on both sides of the limit: with 2048 columns the largest accepted value is 682,
  // a third of the width rounded down (2048 / 3 = 682.67), so 683 is refused for X1 and for X2
  // alike. 0 is accepted as well, and -1 covers the lower side.
  struct Case {
    const char* x1;
    const char* x2;
    const char* message;  // empty: accepted
  } cases[] = {{"0", "0", ""},
               {"682", "0", ""},
               {"683", "0", "ERROR in Backgroung Ycuts: X1 must be in range 1-682"},
               {"0", "683", "ERROR in Backgroung Ycuts: X2 must be in range 1-682"},
               {"-1", "0", "ERROR in Backgroung Ycuts: X1 must be in range 1-682"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x1) + " " + c.x2);
    // A new fixture for each case keeps the INI file, the dialog records and the cut count of one
    // case out of the next.
    EditorFixture f(2048, 40, {20}, 0.0);
    MaskEditor& e = f.open();
    e.click_option(9);
    // The answer is set before the call because the message box opens inside it.
    if (*c.message) f.dialogs.answer(platform::Answer::OK);
    e.menu_fit_background_over_crosscuts(c.x1, c.x2);
    // The mode changes and the menu is disabled even when X1 or X2 is refused; only the Y-cuts are
    // missing then, hence the count of 0 below.
    EXPECT_EQ(e.state().ToolMode, kModeFitOverCrossCuts);
    EXPECT_FALSE(e.ui().menu_enabled);
    if (*c.message) {
      ASSERT_EQ(f.dialogs.records().size(), 1u);
      EXPECT_EQ(f.dialogs.records()[0].text, c.message);
      EXPECT_EQ(f.dialogs.records()[0].caption, "Procedure can't be continued...");
      EXPECT_EQ(e.state().YCutCount, 0);
      continue;
    }
    EXPECT_TRUE(f.dialogs.records().empty());
    if (std::string(c.x1) == "0") {
      // With both ends at 0 and the distance 10: trunc((2048 - 0 - 0 - 1) / 10) + 1 = 204 + 1 =
      // 205 cuts.
      ASSERT_EQ(e.state().YCutCount, 205);
      EXPECT_EQ(platform::read_profile_string(f.ini(), "Extraction", "VertX1", ""), "0");
      EXPECT_EQ(platform::read_profile_string(f.ini(), "Extraction", "DistBetweenYCuts", ""), "10");
    } else {
      // X1 = 682 shortens the span: 1365 / 10 = 136.5, cut to 136, plus the first cut gives 137.
      EXPECT_EQ(e.state().YCutCount, static_cast<int>(std::trunc((2048 - 682 - 1) / 10.0)) + 1);
    }
    EXPECT_EQ(f.cut.x_cut_row, 20);
    EXPECT_EQ(e.state().XCutProfile.size(), 2048u);
  }
}

TEST(MaskEditorXCuts, DoStoresOnlyAcceptedValues) {
  EditorFixture f(300, 40, {20}, 0.0);
  MaskEditor& e = f.open();
  e.menu_fit_background_over_crosscuts("0", "0");
  // trunc(299 / 10) + 1 = 30 cuts at the opening; the refused distances below must leave this
  // number alone.
  ASSERT_EQ(e.state().YCutCount, 30);
  // 4 and 101 lie just outside 5-100, and "x" is no number at all; the three get the same message.
  for (const char* d : {"4", "101", "x"}) {
    f.dialogs.answer(platform::Answer::OK);
    e.xcuts_do(d, "0", "0");
    EXPECT_EQ(f.dialogs.records().back().text, "The distance between cross-cuts must be in the range 5-100 ");
    EXPECT_EQ(f.ex.DistBetweenYCuts, 10);
    EXPECT_EQ(e.state().YCutCount, 30);
  }
  e.xcuts_do("20", "5", "7");
  EXPECT_EQ(f.ex.DistBetweenYCuts, 20);
  // Both ends are now taken off: (300 - 7 - 5 - 1) / 20 = 14.35, cut to 14, plus 1 gives 15 cuts.
  EXPECT_EQ(e.state().YCutCount, static_cast<int>(std::trunc((300 - 7 - 5 - 1) / 20.0)) + 1);
  // Quit: the cross cut returns without a background.
  e.xcuts_quit();
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
  EXPECT_TRUE(e.ui().menu_enabled);
  EXPECT_EQ(f.cut.work, std::vector<float>(40, 0.0F));
  f.dialogs.answer(platform::Answer::OK);
  e.xcuts_fit_image_save();
  EXPECT_EQ(f.dialogs.records().back().text, "Not available yet");
}

// The fits along X against the peers: POLY3 vs numpy polyfit, SPLINEINTERPOL vs scipy's natural CubicSpline between
// the end cuts, one SPLINE3 pass vs scipy's LSQUnivariateSpline on the same knots with bbox [1, NAXIS1].
TEST(MaskEditorXCuts, FitsAlongXAgreeWithThePeers) {
  TELK_REQUIRE_PYTHON_MODULE("numpy, scipy");
  struct Case {
    int option;
    const char* method;
    const char* knots;
    const char* passes;
  } cases[] = {{6, "POLY3", "5", "1"}, {4, "SPLINEINTERPOL", "5", "1"}, {7, "SPLINE3", "6", "1"},
               {7, "SPLINE3", "19", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.knots);
    EditorFixture f(400, 40, {20}, 0.0);
    MaskEditor& e = f.open();
    e.menu_fit_background_over_crosscuts("0", "0");
    // trunc(399 / 10) + 1 = 40 cuts, at columns 1, 11, ... 391, which is the x computed in the
    // loop below.
    ASSERT_EQ(e.state().YCutCount, 40);
    // Values of a smooth curve with some wiggle at the shown row.
    const int row = f.cut.x_cut_row;
    std::ostringstream xs, ys;
    for (int k = 1; k <= 40; ++k) {
      const double x = 1 + 10 * (k - 1);
      // The last term repeats every five cuts (0.6, 1.2, 0.3, 0.9, 0), so the points don't lie on
      // a smooth curve and the fits have real residuals, yet each run sees the same data.
      const float v = static_cast<float>(50 + 0.05 * x + 8 * std::sin(x / 60.0) + ((k * 7) % 5) * 0.3);
      // Written after the opening and before the fit, so that the fit works on these values. The
      // cut index k counts from 1.
      e.state().YCutValues(static_cast<std::size_t>(row), static_cast<std::size_t>(k)) = v;
      xs << x << ",";
      // The value is printed from the float, not from the double expression, so Python starts from
      // the same rounded numbers as the editor.
      ys << text::general_text(v, text::FloatWidth::Single) << ",";
    }
    e.click_option(c.option);
    e.xcuts_fit(c.knots, c.passes);
    EXPECT_EQ(f.ex.MethodOfxFit, c.method);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "Extraction", "MethodOfxFit", ""), c.method);
    if (std::string(c.knots) == "19") {
      EXPECT_EQ(platform::read_profile_string(f.ini(), "Extraction", "SplineDegX", ""), "19");
      EXPECT_EQ(e.ui().text_spline_deg, "19");
    }
    ASSERT_EQ(e.state().XCutBackground.size(), 400u);
    const int nk = std::min(std::atoi(c.knots), 19);
    // For SPLINE3 the script builds the inner knots itself: with nk = 6 the step is (391 - 1) / 6
    // = 65 and the knots are 66, 131, 196 and 261. It does no sigma clipping, which is why the
    // cases use a single pass.
    auto py = telk::testing::run_python(
        "import sys, numpy as np\nfrom scipy.interpolate import CubicSpline, LSQUnivariateSpline\n"
        "x = np.array([float(v) for v in sys.argv[1].split(',') if v]); y = np.array([float(v) for v in sys.argv[2].split(',') if v])\n"
        "m = sys.argv[3]; nk = int(sys.argv[4]); cols = np.arange(1, 401, dtype=float)\n"
        "if m == 'POLY3':\n  v = np.polyval(np.polyfit(x, y, 3), cols); lo, hi = 1, 400\n"
        "elif m == 'SPLINEINTERPOL':\n  lo, hi = int(x[0]), int(x[-1]); v = np.zeros(400); v[lo-1:hi] = CubicSpline(x, y, bc_type='natural')(cols[lo-1:hi])\n"
        "else:\n  step = (x[-1] - x[0]) / nk; t = [1.0 + (i - 1) * step for i in range(2, nk)]\n"
        "  v = LSQUnivariateSpline(x, y, t, bbox=[1, 400], k=3)(cols); lo, hi = 1, 400\n"
        "print(lo, hi, ' '.join(repr(float(a)) for a in v))\n",
        {xs.str(), ys.str(), c.method, std::to_string(nk)});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::istringstream in(py.out);
    int lo = 0, hi = 0;
    in >> lo >> hi;
    for (int col = 1; col <= 400; ++col) {
      double v = 0;
      ASSERT_TRUE(in >> v);
      // Skipped only after the value is read, or the stream would fall out of step with col. For
      // SPLINEINTERPOL this leaves out columns 392-400, beyond the last cut, where the script
      // prints zeros.
      if (col < lo || col > hi) continue;
      // The tolerance is relative: a background of 50 may differ by 0.0005.
      EXPECT_NEAR(e.state().XCutBackground[static_cast<std::size_t>(col - 1)], v, 1e-5 * std::fabs(v)) << col;
    }
  }
}

// A distance from a damaged INI file is refused at the opening; "Fit" without Y-cuts does nothing; SPLINE3 with
// more knots than points fits nothing and says why.
TEST(MaskEditorXCuts, RefusedDistanceNoCutsAndTooFewPoints) {
  EditorFixture f(300, 40, {20}, 0.0);
  // Set before the editor opens, as a value loaded from the INI file would be.
  f.ex.DistBetweenYCuts = 0;
  MaskEditor& e = f.open();
  f.dialogs.answer(platform::Answer::OK);
  e.menu_fit_background_over_crosscuts("0", "0");
  ASSERT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_EQ(f.dialogs.records()[0].text, "The distance between cross-cuts must be in the range 5-100 ");
  EXPECT_EQ(e.state().YCutCount, 0);
  e.click_option(7);
  e.xcuts_fit("5", "1");
  // The count is still 1, so the fit without cuts raised no second box.
  EXPECT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_EQ(e.state().XCutBackground.size(), 2u);  // still no fit
  // "Do" recovers from the refused opening: trunc(299 / 100) + 1 = 3 cuts, fewer than the 5 knots
  // asked for next.
  e.xcuts_do("100", "0", "0");
  ASSERT_EQ(e.state().YCutCount, 3);
  f.dialogs.answer(platform::Answer::OK);
  e.xcuts_fit("5", "1");
  ASSERT_EQ(f.dialogs.records().size(), 2u);
  EXPECT_EQ(f.dialogs.records()[1].text,
            "The spline along X needs at least 2 knots and as many kept points as knots: 5 knots, 3 points.");
  EXPECT_EQ(e.state().XCutBackground.size(), 2u);
}

// Knots or passes outside the ranges the extraction keeps are refused with the range: nothing is fitted or stored
// (25 knots became 19 without a word).
TEST(MaskEditorXCuts, KnotsAndPassesOutOfRangeAreRefused) {
  EditorFixture f(300, 40, {20}, 0.0);
  MaskEditor& e = f.open();
  e.menu_fit_background_over_crosscuts("0", "0");
  e.click_option(7);
  // Known values that are themselves in range, so a refused entry that was stored after all would
  // show up in the checks below.
  f.ex.SplineDegX = 5;
  f.ex.SplineDegXMaxIter = 1;
  // The first three pairs break the knot range; the last has valid knots and breaks only the pass
  // range, so it reaches the second message.
  const std::pair<const char*, const char*> typed[] = {{"25", "1"}, {"0", "1"}, {"99999999", "1"}, {"5", "11"}};
  const char* knots = "X direction spline order must be in range 1-19";
  const char* want[] = {knots, knots, knots, "X direction 3*SigmaClip Iters must be in range 1-10"};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(typed[k].first + std::string("/") + typed[k].second);
    f.dialogs.answer(platform::Answer::OK);
    e.xcuts_fit(typed[k].first, typed[k].second);
    ASSERT_FALSE(f.dialogs.records().empty());
    EXPECT_EQ(f.dialogs.records().back().text, want[k]);
    EXPECT_EQ(f.ex.SplineDegX, 5);
    EXPECT_EQ(f.ex.SplineDegXMaxIter, 1);
    EXPECT_EQ(e.state().XCutBackground.size(), 2u);  // nothing fitted
  }
  EXPECT_EQ(f.dialogs.records().size(), 4u);
  // "none" is the default handed to the read, so getting it back shows that no refused entry wrote
  // the key.
  EXPECT_EQ(platform::read_profile_string(f.ini(), "Extraction", "SplineDegX", "none"), "none");
}

}  // namespace
}  // namespace telk::maskedit
