// The automatic order finder: the candidate search and listing, the keys and the mouse on the plot, and Accept
// writing the mask and the aperture database, checked against echelle_synth frames with known traces.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/orders/mask_file_writer.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/immutable_file.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::ScratchDir;

struct CountingHost : OrderFinderHost {
  int replots = 0, closes = 0, mask_tool = 0;
  std::vector<bool> visible;
  void replot() override { ++replots; }
  void set_visible(bool shown) override { visible.push_back(shown); }
  void show_mask_tool() override { ++mask_tool; }
  void close() override { ++closes; }
};

// Horizontal Gaussian orders of sigma 1.6 rows on a base of 100, each order present over its own columns.
struct Band {
  double row;
  int first = 1, last = 1 << 30;
};
Matrix<float> BandImage(int width, int height, const std::vector<Band>& bands) {
  Matrix<float> image(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 100.0f);
  for (const Band& b : bands)
    for (int x = std::max(1, b.first); x <= std::min(width, b.last); ++x)
      for (int y = 1; y <= height; ++y)
        image(x, y) += static_cast<float>(5000.0 * std::exp(-0.5 * std::pow((y - b.row) / 1.6, 2)));
  return image;
}

struct FinderFixture {
  explicit FinderFixture(Matrix<float> img) : image(std::move(img)) {}
  Matrix<float> image;
  MaskMarks marks;
  MaskCreateSettings create;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  testing::RecordingView view;
  CountingHost host;
  OrderFinderContext context() { return OrderFinderContext{image, marks, create, 5, {}, {}, {}}; }
};

// The final fit's passes end only when the last pass moved the trace by less than the limit at every followed
// column: a move of the limit itself, or one that is no number (a fitted curve that is not a number there), settles
// nothing; columns outside the followed ones do not count.
TEST(FinalFitSettled, EveryFollowedColumnMovedLessThanTheLimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> curve;
    bool settled;
  };
  // Column c is element c; columns 1..3 are followed; set_about 10, 20, 30 (element 0 and 4 lie outside).
  const std::vector<double> set_about{0.0, 10.0, 20.0, 30.0, 40.0};
  const Case cases[] = {
      {"all within", {0.0, 10.009, 19.991, 30.0, 40.0}, true},
      {"one at the limit", {0.0, 10.0, 20.01, 30.0, 40.0}, false},
      {"one beyond", {0.0, 10.0, 20.0, 30.5, 40.0}, false},
      {"no number at a followed column", {0.0, 10.0, nan, 30.0, 40.0}, false},
      {"no number at the first followed column", {0.0, nan, 20.0, 30.0, 40.0}, false},
      {"no number outside the followed columns", {nan, 10.0, 20.0, 30.0, nan}, true},
      {"far off outside the followed columns", {5.0, 10.0, 20.0, 30.0, 45.0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FinalFitSettled(c.curve, set_about, 1, 3, 0.01), c.settled);
  }
}

TEST(OrderFinder, CandidateLineAndListing) {
  EXPECT_EQ(OrderFinder::CandidateLine(2, 150.1, 12345.6, 14, -50.1), "  2    150.1  1.235E+004   14.0  -50.1");
  EXPECT_EQ(OrderFinder::CandidateLine(1, 100.0, 12345.6, 14, 0.0), "  1    100.0  1.235E+004   14.0    0.0");
  FinderFixture f(BandImage(200, 2048, {}));
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  EXPECT_EQ(finder.window_text, "102");
  EXPECT_EQ(finder.ycut_x, 100);
  EXPECT_EQ(finder.ycut_label, "Ycut=100");
  EXPECT_EQ(finder.listing, OrderFinder::HelpText());
  EXPECT_EQ(OrderFinder::HelpText().substr(0, 33), "FREE - click left mouse button,\r\n");
  finder.candidates() = {{12345.6, 100.0, 14}, {12345.6, 150.1, 14}};
  finder.prof_max = 777;
  finder.list_candidates();
  EXPECT_EQ(finder.listing, " N      gC       EW       width    dx \r\n"
                            "  1    100.0  1.235E+004   14.0    0.0\r\n"
                            "  2    150.1  1.235E+004   14.0  -50.1\r\n\r\n" +
                                OrderFinder::HelpText());
  EXPECT_EQ(finder.smoo_prof()[99], 777);
  EXPECT_EQ(finder.smoo_prof()[149], 777);
}

// Ten orders 44 rows apart on a 512-row cut (the demo night's flat): a window of 5 % of the cut (26 rows) keeps
// most of the orders' own period, the smoothed cut dips below the gaps and a candidate stands in every gap. The
// window the finder starts with spans one and a half spacings, and "find" gives the ten orders alone.
TEST(OrderFinder, TheStartingWindowSpansTheOrdersSpacing) {
  std::vector<Band> bands;
  for (int k = 0; k < 10; ++k) bands.push_back({40.0 + 44 * k});
  FinderFixture f(BandImage(200, 512, bands));
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  EXPECT_EQ(OrderFinder::OrderSpacing(finder.prof()), 44);
  EXPECT_EQ(finder.window_text, "66");
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 10u) << finder.listing;
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(finder.candidates()[static_cast<std::size_t>(k)].gc, 40.0 + 44 * k, 0.05);
  // A window of 5 % keeps most of the orders' period: the smoothed cut dips below the flat gaps and a run of excess
  // stands in each of the nine gaps, halfway between two orders. The gaps hold no peak of the cut, so none of those
  // runs is a candidate: the ten orders stay the candidates.
  finder.window_text = "26";
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 10u) << finder.listing;
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(finder.candidates()[static_cast<std::size_t>(k)].gc, 40.0 + 44 * k, 0.05);
  int gap_runs = 0;
  for (int k = 0; k < 9; ++k) {
    const auto gap = static_cast<std::size_t>(62 + 44 * k - 1);
    gap_runs += finder.prof()[gap] > finder.smoo_prof()[gap];
  }
  EXPECT_EQ(gap_runs, 9);
  // A cut without orders, or with one, has no spacing; the window stays 5 % of the cut.
  EXPECT_EQ(OrderFinder::OrderSpacing(std::vector<double>(512, 100.0)), 0);
  FinderFixture one(BandImage(200, 512, {{250.0}}));
  OrderFinder single(one.context(), one.dialogs, one.progress, one.view, one.host);
  single.load();
  EXPECT_EQ(single.window_text, "26");
}

TEST(OrderFinder, AHitOnTheCutIsNoCandidateButIsListedAsANarrowPeak) {
  // Three orders and a cosmic-ray hit on the cut's column (three columns, rows 149..151) halfway between the first
  // two: the hit rose above the smoothed cut as the strongest "order" of all. The columns beside the cut do not
  // show it, so it is no candidate; the listing names its row below the candidates.
  FinderFixture f(BandImage(200, 400, {{100.0}, {200.0}, {300.0}}));
  for (int x = 99; x <= 101; ++x) {
    f.image(x, 149) += 3000.0f;
    f.image(x, 150) += 30000.0f;
    f.image(x, 151) += 3000.0f;
  }
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 3u) << finder.listing;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(finder.candidates()[static_cast<std::size_t>(k)].gc, 100.0 + 100 * k, 0.05);
  ASSERT_EQ(finder.narrow_peaks, std::vector<double>{150.0});
  const std::string tail = "\r\n\r\nNot taken, narrower than an order (a cosmic-ray hit?):\r\n  row 150.0\r\n\r\n" +
                           OrderFinder::HelpText();
  ASSERT_GE(finder.listing.size(), tail.size());
  EXPECT_EQ(finder.listing.substr(finder.listing.size() - tail.size()), tail);
  // The window and the smoothed cut are made without the hit: the orders keep the excess they have without it.
  FinderFixture clean(BandImage(200, 400, {{100.0}, {200.0}, {300.0}}));
  OrderFinder without(clean.context(), clean.dialogs, clean.progress, clean.view, clean.host);
  without.load();
  without.find();
  ASSERT_EQ(without.candidates().size(), 3u);
  EXPECT_EQ(finder.window_text, without.window_text);
  for (int k = 0; k < 3; ++k)
    EXPECT_DOUBLE_EQ(finder.candidates()[static_cast<std::size_t>(k)].ew,
                     without.candidates()[static_cast<std::size_t>(k)].ew);
  EXPECT_TRUE(without.narrow_peaks.empty());
  EXPECT_EQ(without.listing.find("Not taken"), std::string::npos);
  // F on the hit's row finds no excess of an order there.
  f.dialogs.answer(platform::Answer::OK);
  finder.mouse_move(0, 150.0f);
  finder.key_up('F');
  EXPECT_EQ(finder.candidates().size(), 3u);
  EXPECT_NE(f.dialogs.transcript().find("Insert Aperture in Sp>Smoo area"), std::string::npos)
      << f.dialogs.transcript();
}

TEST(OrderFinder, AFaintOrderSunkInTheNoiseOfTheCutsColumnIsJudgedOnTheColumnsAboutIt) {
  // Three faint orders (peaks of 40 over a read noise of 5) where the cut's own column shows the middle one at
  // 40 % of its height, as the noise of one column can: that column alone did not show it above four sigmas of
  // its noise and the order was lost, while the columns about the cut show it plainly. The noise is the same
  // on every run (Box-Muller over the standard Mersenne twister's numbers).
  Matrix<float> image(200, 400, 0.0f);
  std::mt19937 random(7);
  auto uniform = [&] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
  for (int x = 1; x <= 200; ++x)
    for (int y = 1; y <= 400; ++y) {
      double v = 0.0;
      for (double row : {100.0, 200.0, 300.0}) v += 40.0 * std::exp(-0.5 * std::pow((y - row) / 2.12, 2));
      if (x == 100 && std::fabs(y - 200.0) < 8) v *= 0.4;
      const double noise = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
      image(x, y) = static_cast<float>(v + 5.0 * noise);
    }
  FinderFixture f(std::move(image));
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 3u) << finder.listing;
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(finder.candidates()[static_cast<std::size_t>(k)].gc, 100.0 + 100 * k, 1.5) << finder.listing;
  EXPECT_TRUE(finder.narrow_peaks.empty()) << finder.listing;
}

// The median of the fifteen columns about the cut judges a run against the same bar as the cut itself: four sigmas
// of its noise, and never less than a thousandth of its range. A noiseless frame with three bright orders (5000 over
// a base of 100) and a bump of 3 far above them, below that thousandth (about 5): the bump is a run of excess that
// stands between two troughs on both cuts but not above the bar, so it is no candidate. (Before, the first run judged
// on the median cut was judged against a bar of 0 when the median cut had not yet been made, with the compiler that
// read the bar before making the cut: the bump was taken for an order.)
TEST(OrderFinder, TheMedianCutsBarIsAThousandthOfItsRangeOnANoiselessFrame) {
  Matrix<float> image(200, 1024, 100.0f);
  for (int x = 1; x <= 200; ++x)
    for (int y = 1; y <= 1024; ++y) {
      double v = 3.0 * std::exp(-0.5 * std::pow((y - 200.0) / 1.6, 2));
      for (double row : {700.0, 780.0, 860.0}) v += 5000.0 * std::exp(-0.5 * std::pow((y - row) / 1.6, 2));
      image(x, y) += static_cast<float>(v);
    }
  FinderFixture f(std::move(image));
  f.create.marginY1 = 150;  // the search starts below the smoothing's ringing at the frame's first rows
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 3u) << finder.listing;
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(finder.candidates()[static_cast<std::size_t>(k)].gc, 700.0 + 80 * k, 0.05) << finder.listing;
  // The bump is a run of excess: it is judged, and the bar alone refuses it.
  const auto bump = static_cast<std::size_t>(200 - 1);
  EXPECT_GT(finder.prof()[bump], finder.smoo_prof()[bump]);
}

TEST(OrderFinder, FindSearchesBetweenTheDeadZonesRefinesAndDropsDuplicates) {
  // Orders every 29 rows from row 6 (in the low dead zone) to 296 (in the high dead zone), the second at 35.3.
  std::vector<Band> bands;
  for (int k = 0; k <= 10; ++k) bands.push_back({6.0 + 29 * k + (k == 1 ? 0.3 : 0.0)});
  FinderFixture f(BandImage(200, 300, bands));
  f.create.marginY1 = 10;
  f.create.marginY2 = 20;
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  EXPECT_EQ(finder.window_text, "44");  // one and a half spacings: 5 % of the cut (15 rows) is less than one
  finder.window_text = "60";
  finder.find();
  EXPECT_EQ(finder.prof_max, f.image(100, 64));  // the maximum over rows 11 .. 280 only
  ASSERT_EQ(finder.candidates().size(), 9u) << finder.listing;
  // Refined on the image over +-5 rows above the stretch's minimum and rounded to a tenth.
  EXPECT_DOUBLE_EQ(finder.candidates()[0].gc, 35.3);
  EXPECT_DOUBLE_EQ(finder.candidates()[1].gc, 64.0);
  EXPECT_DOUBLE_EQ(finder.candidates()[8].gc, 267.0);
  EXPECT_EQ(f.host.replots, 2);

  // A run still open at the last searched row gives no candidate.
  f.create.marginY2 = 300 - 267;
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 8u) << finder.listing;

  // With Ycut_pm 0 no centre is refined or rounded.
  OrderFinderContext raw = f.context();
  raw.ycut_pm = 0;
  f.create.marginY2 = 20;
  OrderFinder unrefined(raw, f.dialogs, f.progress, f.view, f.host);
  unrefined.load();
  unrefined.window_text = "60";
  unrefined.find();
  ASSERT_EQ(unrefined.candidates().size(), 9u);
  EXPECT_NE(unrefined.candidates()[0].gc * 10, std::round(unrefined.candidates()[0].gc * 10));

  // Two orders 1.5 rows apart are one run or two whose refined centres round to the same tenth: one candidate.
  std::vector<Band> pairs = bands;
  pairs.push_back({151.5});
  FinderFixture g(BandImage(200, 300, pairs));
  OrderFinder twin(g.context(), g.dialogs, g.progress, g.view, g.host);
  twin.load();
  twin.window_text = "60";
  twin.find();
  ASSERT_EQ(twin.candidates().size(), 11u) << twin.listing;
  EXPECT_NEAR(twin.candidates()[5].gc, 151.25, 0.1);

  // SigmaClip with a single candidate keeps it.
  FinderFixture h(BandImage(200, 300, {{150}}));
  h.create.marginY1 = 120;
  h.create.marginY2 = 120;
  OrderFinder single(h.context(), h.dialogs, h.progress, h.view, h.host);
  single.load();
  single.window_text = "60";
  single.sigma_clip = true;
  single.find();
  EXPECT_EQ(single.candidates().size(), 1u) << single.listing;
}

TEST(OrderFinder, KeysEditCandidatesZonesAndTheWindow) {
  FinderFixture f(BandImage(200, 2048, {{300}, {700}}));
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.candidates() = {{1000, 300, 7}, {1000, 700, 7}};
  // I at 500.4: a candidate at row 500, EW 1 and width 1, sorted in.
  finder.last_x = 500.4f;
  finder.key_up('I');
  ASSERT_EQ(finder.candidates().size(), 3u);
  EXPECT_EQ(finder.candidates()[1].gc, 500);
  EXPECT_EQ(finder.candidates()[1].ew, 1);
  // D near 480 deletes it again and smooths its marker away.
  finder.last_x = 480;
  finder.key_up(finder_keys::kDelete);
  ASSERT_EQ(finder.candidates().size(), 2u);
  EXPECT_NE(finder.smoo_prof()[499], finder.prof_max);
  // Out of range: the message, nothing added, no redraw.
  const int replots = f.host.replots;
  finder.last_x = 2044;
  finder.key_up('W');
  EXPECT_EQ(f.dialogs.texts().back(), "Insert Aperture in the range 5 2043");
  // F on the order's wing finds its centre.
  finder.candidates().clear();
  finder.last_x = 301.2f;
  finder.key_up('F');
  ASSERT_EQ(finder.candidates().size(), 1u);
  EXPECT_NEAR(finder.candidates()[0].gc, 300.0, 0.05);
  finder.last_x = 306;
  finder.key_up('F');
  EXPECT_EQ(f.dialogs.texts().back(), "Insert Aperture in Sp>Smoo area");
  EXPECT_GT(f.host.replots, replots);
  // Dead zones: L, R, Y (nearer end, nothing in the middle half).
  finder.last_x = 50.5f;
  finder.key_up('L');
  EXPECT_EQ(f.create.marginY1, 50);
  finder.last_x = 2000.4f;
  finder.key_up('R');
  EXPECT_EQ(f.create.marginY2, 48);
  finder.last_x = 9;
  finder.key_up('L');
  EXPECT_EQ(f.create.marginY1, 50);
  finder.last_x = 1000;
  finder.key_up('Y');
  EXPECT_EQ(f.create.marginY1, 50);
  EXPECT_EQ(f.create.marginY2, 48);
  finder.last_x = 2040;
  finder.key_up('Y');
  EXPECT_EQ(f.create.marginY2, 8);
  // Space zooms 10 % around the cursor and back; at the low end the window starts at row 1.
  finder.last_x = 1000;
  finder.key_up(finder_keys::kSpace);
  EXPECT_EQ(finder.plot_x1, 898);
  EXPECT_EQ(finder.plot_x2, 1102);
  finder.key_up(finder_keys::kRight);
  EXPECT_EQ(finder.plot_x1, 1082);  // 1102 - 20.4 rounded
  EXPECT_EQ(finder.plot_x2, 1286);
  finder.key_up(finder_keys::kLeft);
  EXPECT_EQ(finder.plot_x2, 1062);
  EXPECT_EQ(finder.plot_x1, 858);
  EXPECT_EQ(finder.saved_x1, 0);
  finder.key_up(finder_keys::kSpace);  // zooms in again
  finder.key_up(finder_keys::kSpace);  // and back
  EXPECT_EQ(finder.plot_x1, 858);
  finder.last_x = 20;
  finder.key_up(finder_keys::kSpace);
  EXPECT_EQ(finder.plot_x1, 1);
  EXPECT_EQ(finder.plot_x2, 205);
  // Z repairs the profile and the image row.
  f.image(7, 1500) = 1e6f;
  finder.prof()[1499] = 1e6;
  finder.last_x = 1500;
  finder.key_up('Z');
  EXPECT_EQ(f.image(7, 1500), 100.0f);
  EXPECT_EQ(finder.prof()[1499], 100.0);
}

// The labels "Ycut=" and "Zoom=": a column typed in range is taken and the candidates and the zoom start afresh
// (the label saying so); one out of range, or an empty answer, is refused with the message and the middle column
// taken; a zoom is held to 1..30 %. Cancel changes nothing: the column, the zoom and the candidates the user has
// edited stay.
TEST(OrderFinder, ColumnAndZoomLabels) {
  struct Case {
    const char* name;
    bool zoom;             // the "Zoom=" label, else "Ycut="
    const char* answer;    // nullptr: Cancel
    int ycut;              // the column afterwards
    double zoom_frac;      // the zoom afterwards
    bool kept;             // the candidates of "find" kept, else none
    std::vector<std::string> messages;  // after the prompt
  };
  const std::string refused = "Incorrect Value. Ycut is set to the default value";
  const std::vector<Case> cases = {
      {"column taken", false, "150", 150, 0.1, false, {}},
      {"column below 10", false, "9", 100, 0.1, false, {refused}},
      {"column beyond NAXIS1 - 10", false, "190", 100, 0.1, false, {refused}},
      {"empty column", false, "", 100, 0.1, false, {refused}},
      {"column cancelled", false, nullptr, 60, 0.2, true, {}},
      {"zoom taken", true, "25", 60, 0.25, true, {}},
      {"zoom above 30 %", true, "80", 60, 0.3, true, {}},
      {"zoom below 1 %", true, "0", 60, 0.01, true, {}},
      {"zoom cancelled", true, nullptr, 60, 0.2, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinderFixture f(BandImage(200, 512, {{100.0}, {200.0}, {300.0}}));
    OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
    finder.load();
    f.dialogs.answer_text("60");
    finder.click_ycut_label();
    f.dialogs.answer_text("20");
    finder.click_zoom_label();
    finder.find();
    const std::size_t found = finder.candidates().size();
    ASSERT_GE(found, 3u) << finder.listing;
    const std::size_t before = f.dialogs.texts().size();
    if (c.answer) f.dialogs.answer_text(c.answer);
    else f.dialogs.answer_cancel();
    if (c.zoom) finder.click_zoom_label();
    else finder.click_ycut_label();
    EXPECT_EQ(finder.ycut_x, c.ycut);
    EXPECT_EQ(finder.ycut_label, "Ycut=" + std::to_string(c.ycut));
    EXPECT_DOUBLE_EQ(finder.zoom_frac, c.zoom_frac);
    EXPECT_EQ(finder.zoom_label, "Zoom=" + std::to_string(static_cast<int>(std::lround(c.zoom_frac * 100))) + "%");
    EXPECT_EQ(finder.candidates().size(), c.kept ? found : 0u);
    const std::vector<std::string> texts = f.dialogs.texts();
    ASSERT_GE(texts.size(), before + 1);
    EXPECT_EQ(texts[before], c.zoom ? "Enter Zoom value (1-30%)" : "Enter Y cut coordinate between 10 and 190");
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before) + 1, texts.end()),
              c.messages);
  }
}

TEST(OrderFinder, MouseDragsZoomAndRightClickShowsAll) {
  FinderFixture f(BandImage(200, 2048, {}));
  OrderFinder finder(f.context(), f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.mouse_move(1, 812.6f);
  finder.mouse_move(1, 700);
  finder.mouse_move(1, 640.2f);
  const int replots = f.host.replots;
  finder.mouse_up(1, 640.2f);
  EXPECT_EQ(finder.plot_x1, 640);
  EXPECT_EQ(finder.plot_x2, 813);
  EXPECT_EQ(f.host.replots, replots + 1);
  finder.mouse_move(1, 100.2f);
  finder.mouse_move(1, 101.9f);
  finder.mouse_up(1, 101.9f);
  EXPECT_EQ(finder.plot_x1, 100);
  EXPECT_EQ(finder.plot_x2, 102);
  EXPECT_EQ(f.host.replots, replots + 1);
  finder.mouse_up(1, 500);  // a click: nothing
  EXPECT_EQ(finder.plot_x1, 100);
  finder.mouse_up(2, 5);
  EXPECT_EQ(finder.plot_x1, 1);
  EXPECT_EQ(finder.plot_x2, 2048);
}

// The finder of a flat "flat.fits" in `dir` as Accept needs it: step 10, dead zones of 20 rows, its database
// in dir/database.
OrderFinderContext flat_context(FinderFixture& f, const ScratchDir& dir) {
  f.create.FindingStep = 10;
  f.create.marginY1 = f.create.marginY2 = 20;
  OrderFinderContext ctx = f.context();
  ctx.files.image_path = dir / "flat.fits";
  ctx.files.image_name = "flat.fits";
  ctx.files.database_path = dir / "database" / "apflat";
  return ctx;
}

TEST(OrderFinder, AcceptWritesOnlyTracedOrdersWithoutGaps) {
  // Twelve orders; the fifth exists only over columns 145 .. 165, so the tracer cannot follow it.
  std::vector<Band> bands;
  for (int k = 0; k < 12; ++k) bands.push_back({30.0 + 20 * k + 0.3});
  // (window 40: two order spacings)
  bands[4].first = 145;
  bands[4].last = 165;
  FinderFixture f(BandImage(300, 280, bands));
  ScratchDir dir;
  OrderFinderContext ctx = flat_context(f, dir);
  ctx.files.log_path = dir / "flat.log";
  OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.window_text = "40";
  finder.write_log = true;
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 12u);
  ASSERT_TRUE(finder.accept().ok());
  EXPECT_EQ(finder.marks_written, 11);
  const std::string mask = telk::testing::read_file(dir / "flat.msk");
  EXPECT_EQ(mask.substr(0, 15), "CENTRAL\r\n 11 \r\n");
  EXPECT_NE(mask.find(" 50  111 \r\n"), std::string::npos);
  EXPECT_EQ(mask.find(" 50  112 "), std::string::npos);
  // The marks of an order: columns 50, 54, ..., 246 ((300 - 100) \ 49 = 4), rows as floats.
  const std::size_t first = mask.find(" 50  101 \r\n") + 11;
  std::istringstream marks(mask.substr(first, mask.find("\r\n", first) - first));
  for (int j = 1; j <= 50; ++j) {
    double x = 0, y = 0;
    ASSERT_TRUE(marks >> x >> y);
    EXPECT_EQ(x, 50 + (j - 1) * 4);
    EXPECT_NEAR(y, 30.3, 0.05);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "flat.msk.fixed"));
  const std::string db = telk::testing::read_file(dir / "database" / "apflat");
  int records = 0;
  for (std::size_t p = db.find("begin"); p != std::string::npos; p = db.find("begin", p + 1)) ++records;
  EXPECT_EQ(records, 11);
  EXPECT_EQ(f.dialogs.texts().back().substr(0, 28), "11 orders found and saved to");
  // The candidate left out is named in the message and in the log.
  const std::string said = f.dialogs.texts().back();
  EXPECT_NE(said.find("\r\nLeft out (fewer than four marks):\r\norder 5 (row 110, "), std::string::npos) << said;
  const std::string log = telk::testing::read_file(dir / "flat.log");
  EXPECT_EQ(log.substr(0, 16), "FindRepersAuto\r\n");
  EXPECT_NE(log.find(" order= 1  x0= 150  y0=  30 FindingStep= 10  Ycut_pm= 5  begin  Repers="), std::string::npos);
  EXPECT_NE(log.find("Fit_Aperture \r\n  order= 1 begin 1 end\r\n"), std::string::npos);
  EXPECT_NE(log.find(" order  5  left out: "), std::string::npos) << log;
  EXPECT_NE(log.find("  order= 11 begin 11 end\r\n"), std::string::npos);
  EXPECT_EQ(f.host.closes, 1);
  EXPECT_EQ(f.host.mask_tool, 1);
  EXPECT_EQ(f.marks.mark_count, 0);
}

TEST(OrderFinder, AcceptTakesTheBackgroundDistanceFromTracedOrdersOnly) {
  // A short streak 12 rows below the first of ten orders 20 rows apart: it is a candidate the tracer cannot
  // follow. The background zones lie half-way between traced orders (10 rows), not half-way to the streak.
  std::vector<Band> bands{{38.0, 145, 165}};
  for (int k = 0; k < 10; ++k) bands.push_back({50.0 + 20 * k});
  FinderFixture f(BandImage(300, 280, bands));
  ScratchDir dir;
  OrderFinderContext ctx = flat_context(f, dir);
  OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.window_text = "40";
  finder.find();
  ASSERT_EQ(finder.candidates().size(), 11u) << finder.listing;
  ASSERT_TRUE(finder.accept().ok());
  EXPECT_EQ(finder.marks_written, 10);
  const std::string db = telk::testing::read_file(dir / "database" / "apflat");
  EXPECT_NE(db.find("\t\tsample -10.50000:-9.50000 9.50000:10.50000\n"), std::string::npos) << db;
  EXPECT_NE(f.dialogs.texts().back().find("order 1 (row 38, "), std::string::npos) << f.dialogs.texts().back();
}

TEST(OrderFinder, AcceptCentresAndWidensAnApertureSetBesideABrightNeighbour) {
  // A bright order on row 60 and a faint one on row 72 (sigma 1.6 rows: FWHM 3.77). The faint order's candidate is
  // one a user's F makes beside the bright neighbour: 3 rows wide and centred 1.4 rows off. Accept centres its
  // aperture on the traced order and widens it to the typical candidate's 6 rows (wider than the FWHM), names the
  // order, and the database record holds an aperture symmetric about the centre.
  Matrix<float> image(300, 140, 100.0f);
  for (int x = 1; x <= 300; ++x)
    for (int y = 1; y <= 140; ++y)
      image(x, y) += static_cast<float>(20000.0 * std::exp(-0.5 * std::pow((y - 60.0) / 1.6, 2)) +
                                        1500.0 * std::exp(-0.5 * std::pow((y - 72.0) / 1.6, 2)));
  FinderFixture f(std::move(image));
  ScratchDir dir;
  OrderFinderContext ctx = flat_context(f, dir);
  OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
  finder.load();
  finder.candidates() = {{50000.0, 60.0, 6.0}, {3000.0, 73.4, 3.0}};
  ASSERT_TRUE(finder.accept().ok());
  const std::string said = f.dialogs.texts().back();
  EXPECT_NE(said.find("\r\nApertures set from the orders' profiles:\r\norder 2 (row 73): aperture moved -1.4 rows onto "
                      "the order's centre; aperture widened from 3 to 6 rows (profile FWHM 3.7"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("order 1 (row 60): aperture"), std::string::npos) << said;
  // The second record's low and high (the second value of each line, not rotated).
  const std::string db = telk::testing::read_file(dir / "database" / "apflat");
  const std::size_t second = db.find("begin", db.find("begin") + 1);
  ASSERT_NE(second, std::string::npos);
  auto value = [&](const std::string& key) {
    std::istringstream in(db.substr(db.find("\t" + key, second) + key.size() + 1));
    double a = 0, b = 0;
    in >> a >> b;
    return b;
  };
  EXPECT_DOUBLE_EQ(value("low"), -value("high"));
  EXPECT_GE(value("high") - value("low"), 6.0);
}

// Fibres close together (Gaussian profiles on a pedestal of 100 counts): three fibres 10 rows apart (sigma 2 rows,
// FWHM 4.71) take apertures whose edges lie where the profile falls to a quarter of its peak, FWHM / sqrt(2) = 3.33
// rows from the centre, whatever their candidates' widths; three fibres 7 rows apart (sigma 2.5 rows, FWHM 5.89),
// whose quarter levels lie 4.16 rows out, past the midpoints between them, have their edges held at the midpoints
// (3.5 rows out), and the closing message says which. An order 40 rows from the bundle keeps its candidate's width.
// (Before, every aperture was as wide as its candidate.)
TEST(OrderFinder, AcceptSetsCloseFibresAperturesFromTheProfileWidth) {
  struct Case {
    double sigma, gap;
    double half_edge;  // the database's high (and -low) of the bundle's apertures
    const char* held;  // the closing message's words for an aperture held at the midpoints ("": none held)
  };
  for (const Case& k : {Case{2.0, 10.0, 2.0 * 2.3548 / std::sqrt(2.0), ""},
                        Case{2.5, 7.0, 3.5, "aperture held to 7 rows, its edges at the midpoints to its neighbours"}}) {
    SCOPED_TRACE(k.gap);
    Matrix<float> image(300, 140, 100.0f);
    const double rows[] = {40.0, 40.0 + k.gap, 40.0 + 2 * k.gap, 100.0};
    for (int x = 1; x <= 300; ++x)
      for (int y = 1; y <= 140; ++y)
        for (double r : rows)
          image(x, y) += static_cast<float>(5000.0 * std::exp(-0.5 * std::pow((y - r) / k.sigma, 2)));
    FinderFixture f(std::move(image));
    ScratchDir dir;
    OrderFinderContext ctx = flat_context(f, dir);
    OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
    finder.load();
    finder.candidates() = {{20000.0, rows[0], 9.0}, {20000.0, rows[1], 4.0}, {20000.0, rows[2], 9.0},
                           {20000.0, rows[3], 9.0}};
    ASSERT_TRUE(finder.accept().ok()) << f.dialogs.texts().back();
    const std::string said = f.dialogs.texts().back();
    ASSERT_NE(said.find("4 orders found"), std::string::npos) << said;
    EXPECT_NE(said.find("\r\nApertures set from the orders' profiles:\r\norders within 3 FWHM of a neighbour: "
                        "apertures "),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("order 4 (row 100): aperture"), std::string::npos) << said;
    for (int o = 1; o <= 3; ++o) {
      const std::string held = "order " + std::to_string(o) + " (row " + std::to_string(static_cast<int>(rows[o - 1])) +
                               "): aperture held";
      EXPECT_EQ(said.find(held) != std::string::npos, *k.held != 0) << said;
      if (*k.held) {
        EXPECT_NE(said.find(held + std::string(k.held + 13)), std::string::npos) << said;
      }
    }
    const std::string db = telk::testing::read_file(dir / "database" / "apflat");
    std::size_t at = 0;
    for (int o = 1; o <= 4; ++o) {
      SCOPED_TRACE(o);
      at = db.find("begin", at + 1);
      ASSERT_NE(at, std::string::npos);
      auto value = [&](const std::string& key) {
        std::istringstream in(db.substr(db.find("\t" + key, at) + key.size() + 1));
        double a = 0, b = 0;
        in >> a >> b;
        return b;
      };
      if (o <= 3) {
        EXPECT_NEAR(value("high"), k.half_edge, 0.05);
        EXPECT_NEAR(value("low"), -k.half_edge, 0.05);
      } else {
        EXPECT_DOUBLE_EQ(value("high") - value("low"), 10.0);  // the candidate's 9 rows, each edge half a row out
      }
    }
  }
}

TEST(OrderFinder, AcceptRefusesNarrowImagesAndReportsAFailedWrite) {
  FinderFixture f(BandImage(148, 100, {{50}}));
  OrderFinder narrow(f.context(), f.dialogs, f.progress, f.view, f.host);
  narrow.load();
  narrow.candidates() = {{1000, 50, 7}};
  EXPECT_FALSE(narrow.accept().ok());
  EXPECT_NE(f.dialogs.texts().back().find("149"), std::string::npos);

  FinderFixture g(BandImage(300, 100, {{50}}));
  g.create.FindingStep = 10;
  ScratchDir dir;
  OrderFinderContext ctx = g.context();
  ctx.files.image_path = dir / "x.fits";
  ctx.files.mask_path = dir / "missing" / "x.msk";
  OrderFinder finder(ctx, g.dialogs, g.progress, g.view, g.host);
  finder.load();
  finder.candidates() = {{1000, 50, 7}};
  EXPECT_FALSE(finder.accept().ok());
  EXPECT_NE(g.dialogs.texts().back().find(ctx.files.mask_path.string()), std::string::npos)
      << g.dialogs.texts().back();
  EXPECT_EQ(g.host.closes, 0);
  EXPECT_EQ(g.host.visible.back(), true);
}

// Accept puts the mask, the log and the database in place one after the other: when one of them cannot replace its
// file, the message names the files that were written and those that were not, never all of them as saved.
TEST(OrderFinder, AcceptNamesTheFilesWrittenWhenOneOfThemCannotBePutInPlace) {
  enum class Held { mask, log, database };
  struct Case {
    Held held;
    std::vector<std::string> written, not_written;  // names within the folder
  };
  const std::vector<Case> cases = {
      {Held::database, {"flat.msk", "flat.log"}, {"database/apflat"}},
      {Held::log, {"flat.msk"}, {"flat.log", "database/apflat"}},
      {Held::mask, {}, {"flat.msk", "flat.log", "database/apflat"}},
  };
  std::vector<Band> bands;
  for (int k = 0; k < 6; ++k) bands.push_back({30.0 + 20 * k + 0.3});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.held));
    FinderFixture f(BandImage(300, 180, bands));
    ScratchDir dir;
    OrderFinderContext ctx = flat_context(f, dir);
    ctx.files.log_path = dir / "flat.log";
    std::filesystem::create_directories(dir / "database");
    const std::filesystem::path held = c.held == Held::mask  ? dir / "flat.msk"
                                       : c.held == Held::log ? dir / "flat.log"
                                                             : dir / "database" / "apflat";
    telk::testing::write_file(held, "old\n");
    const telk::testing::ImmutableFile kept(held);
    if (!kept) GTEST_SKIP() << "the immutable flag cannot be set here";
    OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
    finder.load();
    finder.window_text = "40";
    finder.write_log = true;
    finder.find();
    ASSERT_EQ(finder.candidates().size(), 6u);
    EXPECT_FALSE(finder.accept().ok());
    const std::string said = f.dialogs.texts().back();
    const std::string why = "cannot write " + held.string() + ": Operation not permitted";
    std::string expected;
    if (c.written.empty()) {
      expected = "The mask and the aperture database could not be put in place: " + why;
    } else {
      expected = "Written:";
      for (const std::string& n : c.written) expected += "\r\n" + (dir / n).string();
      expected += "\r\nNot written:";
      for (const std::string& n : c.not_written) expected += "\r\n" + (dir / n).string();
      expected += "\r\n" + why;
    }
    EXPECT_EQ(said, expected);
    // What the message says was written is the new file; what it says was not is as it was.
    for (const std::string& n : c.written) EXPECT_NE(telk::testing::read_file(dir / n), "old\n") << n;
    for (const std::string& n : c.not_written)
      EXPECT_TRUE(dir / n == held ? telk::testing::read_file(held) == "old\n" : !std::filesystem::exists(dir / n)) << n;
    EXPECT_EQ(f.host.closes, 0);
  }
}

TEST(OrderFinder, MaskTextHasWholeColumnsAndFloatRows) {
  EXPECT_EQ(FinderMaskText({{{50, 89}, {512.3457f, 513.0112f}}, {{50, 89}, {700.5f, 701}}}),
            "CENTRAL\r\n 2 \r\n 2  101 \r\n 50  512.3457  89  513.0112 \r\n 2  102 \r\n 50  700.5  89  701 \r\n");
}

TEST(OrderFinder, DefaultMaskPath) {
  EXPECT_EQ(DefaultMaskPath("/obs/star.fits"), "/obs/star.msk");
  EXPECT_EQ(DefaultMaskPath("/obs/star"), "/obs/star.msk");
  EXPECT_EQ(DefaultMaskPath("/obs.d/star"), "/obs.d/star.msk");
}

// Accept on echelle_synth frames: every order found once and each database trace (centre + curve, evaluated
// from the file text by numpy) within 0.1 px of the truth between the first and the last mark column.
void CheckSynthFrame(int size, int orders, bool noise, bool sigma_clip, const char* window, int dead_zone,
                     const std::function<void(Matrix<float>&, const synth::Frame&)>& spoil = {}, int cut_column = 0) {
  SCOPED_TRACE(std::to_string(size) + (noise ? " noisy" : " noise-free"));
  synth::FrameOptions options;
  options.kind = synth::FrameKind::Flat;
  options.width_px = options.height_px = size;
  options.order_count = orders;
  options.noise = noise;
  const synth::Frame frame = synth::make_frame(options);
  Matrix<float> image(static_cast<std::size_t>(size), static_cast<std::size_t>(size));
  for (int y = 1; y <= size; ++y)
    for (int x = 1; x <= size; ++x) image(x, y) = frame.pixel(x, y);
  if (spoil) spoil(image, frame);
  FinderFixture f(std::move(image));
  f.create.FindingStep = 20;
  f.create.marginY1 = dead_zone;
  ScratchDir dir;
  OrderFinderContext ctx = f.context();
  ctx.files.image_path = dir / "flat.fits";
  ctx.files.image_name = "flat.fits";
  ctx.files.database_path = dir / "database" / "apflat";
  OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
  finder.load();
  if (cut_column > 0) {
    finder.ycut_x = cut_column;
    finder.set_params();
  }
  finder.sigma_clip = sigma_clip;
  finder.window_text = window;
  finder.find();
  ASSERT_EQ(static_cast<int>(finder.candidates().size()), orders) << finder.listing;
  ASSERT_TRUE(finder.accept().ok()) << f.dialogs.texts().back();
  ASSERT_EQ(finder.marks_written, orders);
  const int step = (size - 100) / 49;
  const int last = 50 + 49 * step;
  auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "recs = open(sys.argv[1]).read().split('begin')[1:]\n"
      "for rec in recs:\n"
      "    lines = [l.strip() for l in rec.split('\\n')]\n"
      "    centre = float([l for l in lines if l.startswith('center')][0].split()[2])\n"
      "    i = lines.index([l for l in lines if l.startswith('curve')][0])\n"
      "    n = int(lines[i].split()[1])\n"
      "    c = [float(v) for v in lines[i + 1:i + 1 + n]]\n"
      "    k, lo, hi, coef = int(c[1]), c[2], c[3], c[4:]\n"
      "    x = np.arange(int(sys.argv[2]), int(sys.argv[3]) + 1)\n"
      "    t = (2 * x - (hi + lo)) / (hi - lo)\n"
      "    print(' '.join(repr(float(v)) for v in centre + np.polynomial.chebyshev.chebval(t, coef)))\n",
      {(dir / "database" / "apflat").string(), "50", std::to_string(last)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  double worst = 0;
  for (int o = 1; o <= orders; ++o)
    for (int x = 50; x <= last; ++x) {
      double y = 0;
      ASSERT_TRUE(in >> y);
      worst = std::max(worst, std::abs(y - frame.geometry.centre_y(o, x)));
    }
  EXPECT_LT(worst, 0.1);
}

TEST(OrderFinder, FindsAndTracesEveryOrderOfSyntheticFrames) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // As a user would: a window of about two order spacings; the low edge of the big frame, where the cut rises
  // from the frame's border, cut off by a dead zone or by the clipping of the candidates' widths.
  CheckSynthFrame(512, 10, false, false, "80", 0);
  CheckSynthFrame(512, 10, true, true, "80", 0);
  CheckSynthFrame(2048, 40, false, false, "100", 40);
  CheckSynthFrame(2048, 40, true, true, "100", 0);
}

// Pixels that are no number, as other software flags them: a dead column NaN from top to bottom (the finder's cut
// column too), a dead row through an order, a NaN at each order's peak in the cut and away from it, an infinite
// (saturated) one. Each order is found and traced
// as on the plain frame (before: Accept wrote nothing, "the samples are not finite", over one such pixel in an
// aperture).
TEST(OrderFinder, TracesEveryOrderAroundPixelsThatAreNoNumber) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(Matrix<float>&, const synth::Frame&)> spoil;
  };
  auto at_peak = [](Matrix<float>& image, const synth::Frame& frame, int order, int x, float value) {
    image(static_cast<std::size_t>(x), static_cast<std::size_t>(std::lround(frame.geometry.centre_y(order, x)))) =
        value;
  };
  const Case cases[] = {
      {"dead column", [&](Matrix<float>& image, const synth::Frame&) {
         for (std::size_t y = 1; y <= image.size2(); ++y) image(301, y) = nan;
       }},
      {"dead column on the cut", [&](Matrix<float>& image, const synth::Frame&) {
         for (std::size_t y = 1; y <= image.size2(); ++y) image(256, y) = nan;
       }},
      {"dead row through an order", [&](Matrix<float>& image, const synth::Frame& frame) {
         const auto y = static_cast<std::size_t>(std::lround(frame.geometry.centre_y(5, 256)));
         for (std::size_t x = 1; x <= image.size1(); ++x) image(x, y) = nan;
       }},
      {"peaks", [&](Matrix<float>& image, const synth::Frame& frame) {
         for (int o = 1; o <= 10; ++o) {
           at_peak(image, frame, o, 256, nan);  // the finder's cut
           at_peak(image, frame, o, 131, nan);
           at_peak(image, frame, o, 401, inf);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSynthFrame(512, 10, true, true, "80", 0, c.spoil);
  }
  // The finder starts its cut beside such a column; a cut the user puts on the NaN peaks finds every order there.
  SCOPED_TRACE("the cut typed onto the NaN peaks");
  CheckSynthFrame(512, 10, true, true, "80", 0, cases[3].spoil, 256);
}

// Accept told to share the candidates' traces and the orders' fits out among the cores: the files it writes, its
// message, what it draws and the progress it reports are those of a run held to one core (the finder reads the cores
// from the affinity mask, as taskset sets it).
// What Accept wrote, said, drew and reported on a frame.
struct FinderAcceptRun {
  std::string mask, database, log, said, drawn;
  std::vector<int> percents;
};

// Accept on an echelle_synth frame (FindingStep 20, the given window or null for the finder's own, the traces shared
// among `threads` threads, 0 for one per core), with one pixel of the frame set to `spoiled` when `spoil` is given.
FinderAcceptRun AcceptOnSynthFrame(const synth::Frame& frame, const char* window, std::size_t threads,
                                   const std::pair<int, int>* spoil = nullptr, float spoiled = 0.0f) {
  const int width = frame.options.width_px, height = frame.options.height_px;
  Matrix<float> image(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  for (int y = 1; y <= height; ++y)
    for (int x = 1; x <= width; ++x) image(x, y) = frame.pixel(x, y);
  if (spoil != nullptr) image(static_cast<std::size_t>(spoil->first), static_cast<std::size_t>(spoil->second)) = spoiled;
  FinderFixture f(std::move(image));
  f.create.FindingStep = 20;
  ScratchDir dir;
  OrderFinderContext ctx = f.context();
  ctx.files.image_path = dir / "frame.fits";
  ctx.files.image_name = "frame.fits";
  ctx.files.database_path = dir / "database" / "apframe";
  ctx.files.log_path = dir / "frame.log";
  OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
  finder.load();
  if (window != nullptr) finder.window_text = window;
  finder.write_log = true;
  finder.accept_threads = threads;
  finder.find();
  FinderAcceptRun run;
  if (!finder.accept().ok()) return run;
  run.mask = telk::testing::read_file(dir / "frame.msk");
  // The database without its records' clock lines ("# 10:40 2026-12-16"), which a minute's turn changes.
  std::istringstream records(telk::testing::read_file(dir / "database" / "apframe"));
  for (std::string line; std::getline(records, line);)
    if (line.rfind("# ", 0) != 0) run.database += line + '\n';
  run.log = telk::testing::read_file(dir / "frame.log");
  run.said = f.dialogs.texts().back();  // with the scratch folder's name taken out
  const std::string folder = dir.path().string();
  for (std::size_t at = run.said.find(folder); at != std::string::npos; at = run.said.find(folder, at))
    run.said.replace(at, folder.size(), "DIR");
  std::ostringstream drawn;
  drawn.precision(9);
  for (const MarkCross& c : f.view.crosses)
    drawn << c.x << ' ' << c.y << ' ' << static_cast<int>(c.colour) << ' ' << c.arm_up << c.arm_down << c.arm_left
          << c.arm_right << '\n';
  for (const auto& [x, y] : f.view.points) drawn << x << ' ' << y << '\n';
  for (const std::string& l : f.view.labels) drawn << l << '\n';
  for (const std::string& e : f.view.events) drawn << e << '\n';
  drawn << f.view.yields << " yields\n";
  run.drawn = drawn.str();
  run.percents = f.progress.percents();
  return run;
}

TEST(OrderFinder, AcceptOnAllCoresWritesAndDrawsWhatOneCoreDoes) {
  using Run = FinderAcceptRun;
  auto accept_on = [](const synth::Frame& frame, const char* window) { return AcceptOnSynthFrame(frame, window, 0); };
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core: nothing to share out";
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  // A star frame (lines that darken steps, hits that pull centroids) and a flat of 20 orders, noisy both.
  struct Case {
    synth::FrameKind kind;
    int orders;
    const char* window;
  };
  for (const Case c : {Case{synth::FrameKind::Star, 10, "60"}, Case{synth::FrameKind::Flat, 20, "50"}}) {
    SCOPED_TRACE(c.orders);
    synth::FrameOptions options;
    options.kind = c.kind;
    options.width_px = options.height_px = 512;
    options.order_count = c.orders;
    options.cosmic_count = 60;
    const synth::Frame frame = synth::make_frame(options);
    const Run shared = accept_on(frame, c.window);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const Run alone = accept_on(frame, c.window);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_FALSE(alone.database.empty());
    EXPECT_GT(std::count(alone.drawn.begin(), alone.drawn.end(), '\n'), 100);
    EXPECT_EQ(shared.mask, alone.mask);
    EXPECT_EQ(shared.database, alone.database);
    EXPECT_EQ(shared.log, alone.log);
    EXPECT_EQ(shared.said, alone.said);
    EXPECT_EQ(shared.drawn, alone.drawn);
    EXPECT_EQ(shared.percents, alone.percents);
  }
}

// Accept takes shortcuts that are sure only on a frame of finite pixels (a block of columns or a bright order told
// from part of its columns): on a frame with one NaN or infinite pixel in a corner, away from every order, it
// measures every column and must write, say and draw the same. Frames whose orders fade towards their ends and
// into lines (a star), a hit-strewn flat, and a lamp frame (its orders followed only where lines light them).
TEST(OrderFinder, AcceptWritesOnAFrameWithANonFinitePixelWhatItWritesOnAFiniteOne) {
  struct Case {
    synth::FrameKind kind;
    int size, orders;
    const char* window;
  };
  for (const Case c : {Case{synth::FrameKind::Star, 512, 10, "60"}, Case{synth::FrameKind::Flat, 512, 20, "50"},
                       Case{synth::FrameKind::Lamp, 1024, 20, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.orders));
    synth::FrameOptions options;
    options.kind = c.kind;
    options.width_px = options.height_px = c.size;
    options.order_count = c.orders;
    options.cosmic_count = 60;
    const synth::Frame frame = synth::make_frame(options);
    const FinderAcceptRun finite = AcceptOnSynthFrame(frame, c.window, 1);
    ASSERT_FALSE(finite.database.empty());
    const std::pair<int, int> corner{1, 1};
    for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
      SCOPED_TRACE(bad);
      const FinderAcceptRun spoiled = AcceptOnSynthFrame(frame, c.window, 1, &corner, bad);
      EXPECT_EQ(spoiled.mask, finite.mask);
      EXPECT_EQ(spoiled.database, finite.database);
      EXPECT_EQ(spoiled.log, finite.log);
      EXPECT_EQ(spoiled.said, finite.said);
      EXPECT_EQ(spoiled.drawn, finite.drawn);
    }
  }
}

// The database's traces (centre + curve) at columns 1..width, order by order, evaluated by numpy.
std::vector<std::vector<double>> DatabaseTraces(const std::filesystem::path& database, int width) {
  auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "recs = open(sys.argv[1]).read().split('begin')[1:]\n"
      "for rec in recs:\n"
      "    lines = [l.strip() for l in rec.split('\\n')]\n"
      "    centre = float([l for l in lines if l.startswith('center')][0].split()[2])\n"
      "    i = lines.index([l for l in lines if l.startswith('curve')][0])\n"
      "    n = int(lines[i].split()[1])\n"
      "    c = [float(v) for v in lines[i + 1:i + 1 + n]]\n"
      "    k, lo, hi, coef = int(c[1]), c[2], c[3], c[4:]\n"
      "    x = np.arange(1, int(sys.argv[2]) + 1)\n"
      "    t = (2 * x - (hi + lo)) / (hi - lo)\n"
      "    print(' '.join(repr(float(v)) for v in centre + np.polynomial.chebyshev.chebval(t, coef)))\n",
      {database.string(), std::to_string(width)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::vector<double>> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<double> t;
    for (double v = 0; words >> v;) t.push_back(v);
    out.push_back(t);
  }
  return out;
}

// Steep order ends: echelle_synth flats narrow for their height (160 x 768 and 200 x 1024, 8 orders), whose orders
// climb 0.56 and 0.59 rows per column at their ends (0.42 to 0.47 where the finder measures the tilt), noiseless and
// noisy (seeds 1..3), found and accepted with a user's FindingStep of 100. Every order is traced and its database
// trace lies within 0.05 row of the generator's truth at every column, the ten at either end included (0.008 to
// 0.019 row measured at the ends, 0.006 to 0.013 in the middle).
TEST(OrderFinder, TracesSteepOrderEndsOfSyntheticFrames) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  for (const auto& [width, height] : {std::pair{160, 768}, std::pair{200, 1024}}) {
    for (int seed = 0; seed <= 3; ++seed) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", seed " + std::to_string(seed));
      synth::FrameOptions options;
      options.kind = synth::FrameKind::Flat;
      options.width_px = width;
      options.height_px = height;
      options.order_count = 8;
      options.noise = seed > 0;
      options.seed = static_cast<std::uint64_t>(seed);
      const synth::Frame frame = synth::make_frame(options);
      Matrix<float> image(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
      for (int y = 1; y <= height; ++y)
        for (int x = 1; x <= width; ++x) image(x, y) = frame.pixel(x, y);
      FinderFixture f(std::move(image));
      f.create.FindingStep = 100;
      ScratchDir dir;
      OrderFinderContext ctx = f.context();
      ctx.files.image_path = dir / "flat.fits";
      ctx.files.image_name = "flat.fits";
      ctx.files.database_path = dir / "database" / "apflat";
      OrderFinder finder(ctx, f.dialogs, f.progress, f.view, f.host);
      finder.load();
      finder.window_text = "80";
      finder.find();
      ASSERT_EQ(static_cast<int>(finder.candidates().size()), 8) << finder.listing;
      f.dialogs.answer(platform::Answer::OK);
      ASSERT_TRUE(finder.accept().ok()) << f.dialogs.transcript();
      double steepest = 0.0;
      for (int o = 1; o <= 8; ++o)
        for (int x = 2; x <= width; ++x)
          steepest =
              std::max(steepest, std::fabs(frame.geometry.centre_y(o, x) - frame.geometry.centre_y(o, x - 1)));
      EXPECT_GE(steepest, 0.5);  // the family is as steep as meant
      const std::vector<std::vector<double>> traces = DatabaseTraces(dir / "database" / "apflat", width);
      ASSERT_EQ(traces.size(), 8u);
      double ends = 0.0, middle = 0.0;
      for (int o = 1; o <= 8; ++o) {
        const std::vector<double>& t = traces[static_cast<std::size_t>(o - 1)];
        ASSERT_EQ(t.size(), static_cast<std::size_t>(width));
        for (int x = 1; x <= width; ++x) {
          const double off = std::fabs(t[static_cast<std::size_t>(x - 1)] - frame.geometry.centre_y(o, x));
          EXPECT_LE(off, 0.05) << "order " << o << ", column " << x;
          double& worst = x <= 10 || x > width - 10 ? ends : middle;
          worst = std::max(worst, off);
        }
      }
      std::printf("[steep %d x %d seed %d] %.2f rows per column at the steepest; traces off the truth by %.3f row "
                  "at the ends, %.3f in the middle\n",
                  width, height, seed, steepest, ends, middle);
    }
  }
}

}  // namespace
}  // namespace telk::orders
