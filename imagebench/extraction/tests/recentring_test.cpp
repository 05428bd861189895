// Re-centring of apertures: the three-point vertex on a cross cut (mask editor) and the batch run's re-centring
// with its "art.msk". Expected centres are worked out by hand from the profiles built here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "imagebench/extraction/recentring.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

// One order at `column` 1 with the given seven limits.
orders::ApertureTable OneOrder(std::vector<float> limits) {
  orders::ApertureTable t;
  t.limits.resize(1, 1, 7);
  for (int k = 1; k <= 7; ++k) t.at(1, 1, k) = limits[static_cast<std::size_t>(k - 1)];
  return t;
}

// A sloping background 20 + 0.5 y with a parabolic peak 100 - (y - c)^2 added where it is positive.
std::vector<float> Profile(int naxis2, double c) {
  std::vector<float> p(static_cast<std::size_t>(naxis2));
  for (int y = 1; y <= naxis2; ++y) {
    const double peak = 100.0 - (y - c) * (y - c);
    p[static_cast<std::size_t>(y - 1)] = static_cast<float>(20.0 + 0.5 * y + (peak > 0 ? peak : 0.0));
  }
  return p;
}

TEST(RecenterOrderAtCrossCut, VertexAboveTheZoneLine) {
  // Zones 30..34 and 66..70 see only the background line; the three top points lie on the exact parabola.
  const auto table = OneOrder({30, 34, 42, 50, 58, 66, 70});
  EXPECT_FLOAT_EQ(RecenterOrderAtCrossCut(table, 1, 1, Profile(100, 50.3)), 50.3F);
  EXPECT_FLOAT_EQ(RecenterOrderAtCrossCut(table, 1, 1, Profile(100, 47.75)), 47.75F);
  // Limits are rounded (halves to even): 29.5 -> 30, 70.5 -> 70 give the same zones.
  EXPECT_FLOAT_EQ(RecenterOrderAtCrossCut(OneOrder({29.5F, 34, 42, 50, 58, 66, 70.5F}), 1, 1, Profile(100, 50.3)),
                  50.3F);
}

TEST(RecenterOrderAtCrossCut, NoCentreCases) {
  struct Case {
    const char* what;
    std::vector<float> limits;
    int naxis2;
    double peak;
    float expected;
  };
  const Case cases[] = {
      {"lower zone above the last row", {101, 104, 42, 50, 58, 66, 70}, 100, 50.3, -1.0F},
      {"upper zone above the last row", {30, 34, 42, 50, 58, 101, 104}, 100, 50.3, -1.0F},
      {"both zone medians on one row", {50, 50, 50, 50, 50, 50, 50}, 100, 50.0, -1.0F},
      {"column or order outside the table", {30, 34, 42, 50, 58, 66, 70}, 100, 50.3, -1.0F},
      {"a damaged mask far above the image", {1e30F, 1e30F, 1e30F, 1e30F, 1e30F, 1e30F, 1e30F}, 100, 50.3, -1.0F},
      {"a damaged mask far below the image", {-1e30F, -1e30F, -1e30F, -1e30F, -1e30F, -1e30F, -1e30F}, 100, 50.3,
       -1.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool outside = std::string(c.what).find("outside") != std::string::npos;
    EXPECT_EQ(RecenterOrderAtCrossCut(OneOrder(c.limits), 1, outside ? 2 : 1, Profile(c.naxis2, c.peak)), c.expected);
  }
  // The peak on the last row: the upper zone is that row alone and everything between lies below the line.
  std::vector<float> edge(100, 0.0F);
  const float lower[5] = {50, 40, 30, 20, 10};
  for (int y = 30; y <= 34; ++y) edge[static_cast<std::size_t>(y - 1)] = lower[y - 30];
  for (int y = 35; y <= 99; ++y) edge[static_cast<std::size_t>(y - 1)] = static_cast<float>(30.0 - 20.0 * (y - 32) / 68.0 - 5.0);
  edge[99] = 10.0F;
  EXPECT_EQ(RecenterOrderAtCrossCut(OneOrder({30, 34, 42, 50, 58, 100, 104}), 1, 1, edge), -1.0F);
  // The same one row higher up is an ordinary centre.
  EXPECT_GT(RecenterOrderAtCrossCut(OneOrder({30, 34, 42, 50, 58, 99, 104}), 1, 1, edge), 0.0F);
  // A ramp rising past the zone's inner edge: the peak is the last row scanned (66) and its three points are
  // collinear, so there is no vertex.
  std::vector<float> ramp(100, 20.0F);
  for (int y = 40; y <= 100; ++y) ramp[static_cast<std::size_t>(y - 1)] = static_cast<float>(20 + 3 * (y - 40));
  for (int y = 64; y <= 70; ++y) ramp[static_cast<std::size_t>(y - 1)] = static_cast<float>(20 + 3 * (y - 40));
  EXPECT_EQ(RecenterOrderAtCrossCut(OneOrder({1, 3, 42, 50, 58, 66, 66}), 1, 1, ramp), -1.0F);
}

TEST(RecenterOrderAtCrossCut, TheFirstOfEqualValuesWins) {
  // Equal corrected values on rows 45 and 55: row 45 is the peak. Points (44, 50), (45, 100), (46, 90):
  // vertex 45 + 20 / 60.
  std::vector<float> q(100, 0.0F);
  q[43] = 50;
  q[44] = 100;
  q[45] = 90;
  q[53] = 95;
  q[54] = 100;
  q[55] = 60;
  EXPECT_NEAR(RecenterOrderAtCrossCut(OneOrder({20, 24, 40, 50, 60, 76, 80}), 1, 1, q), 45.0 + 1.0 / 3.0, 1e-5);
}

// A pixel that is no number on the cut is read from the rows beside it. At the peak (row 50 of the profile about
// 50.3, corrected values 98.31, 98.91 with row 50 filled as the mean of rows 49 and 51, 99.51, 97.11) the vertex of
// the three points about row 51 is 51 - 0.9 / 3 = 50.7; an infinite pixel was the peak itself and gave no number.
// In a background zone the filled row lies on the zone's line, and the centre is the untouched profile's.
TEST(RecenterOrderAtCrossCut, APixelThatIsNoNumberIsReadFromTheRowsBesideIt) {
  const auto table = OneOrder({30, 34, 42, 50, 58, 66, 70});
  for (const float flag : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(flag);
    std::vector<float> peak = Profile(100, 50.3);
    peak[49] = flag;
    EXPECT_NEAR(RecenterOrderAtCrossCut(table, 1, 1, peak), 50.7, 1e-4);
    std::vector<float> zone = Profile(100, 50.3);
    zone[30] = flag;
    zone[67] = flag;
    EXPECT_FLOAT_EQ(RecenterOrderAtCrossCut(table, 1, 1, zone), 50.3F);
  }
  // Three rows without a number about the peak leave the middle one without a value. Rows 49 and 51 take rows 48's
  // and 52's values; the peak is row 51 (row 52's value over a background half a count lower), and its three points
  // hold no number: no centre.
  std::vector<float> dead = Profile(100, 50.3);
  for (int y = 49; y <= 51; ++y) dead[static_cast<std::size_t>(y - 1)] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(RecenterOrderAtCrossCut(table, 1, 1, dead), -1.0F);
}

// Three orders on a 60 x 200 image: the brightest rows 50, 80 and 102 at every column, two-beam gaps at 51, 81
// and 103.
struct BatchCase {
  Matrix<float> image{60, 200, 10.0F};
  orders::ApertureTable table;
  BatchCase() {
    const float centres[3] = {49.0F, 80.6F, 100.3F};
    const int bright[3] = {50, 80, 102};
    table.limits.resize(60, 3, 7);
    for (int k = 1; k <= 3; ++k)
      for (int x = 1; x <= 60; ++x) {
        const float offsets[7] = {-10, -7, -4, 0, 4, 7, 10};
        for (int l = 1; l <= 7; ++l) table.at(x, k, l) = centres[k - 1] + offsets[l - 1];
        image(x, bright[k - 1]) = 1000.0F;
        image(x, bright[k - 1] + 1) = 1.0F;
      }
  }
};

TEST(RecenterAperturesForBatch, OneOrderMovesByWholeRowsAndItsTraceGoesToArtMsk) {
  BatchCase c;
  telk::testing::ScratchDir dir;
  BatchRecentringOptions o;
  o.image_path = (dir / "star7.fits").string();
  o.mask_type = "CENTRAL";
  o.centering_aperture = 2.5;  // rows -2..+2 (2.5 rounds to 2)
  o.first_order = o.last_order = 3;
  const orders::ApertureTable before = c.table;
  std::string notes = " Mask read is done. NAXIS2=3\r\n";
  auto path = RecenterAperturesForBatch(c.image, c.table, o, notes);
  ASSERT_TRUE(path.ok()) << path.message();
  EXPECT_EQ(*path, (dir / "star7art.msk").string());
  EXPECT_EQ(notes, " Mask read is done. NAXIS2=3\r\n Mask centerering done\r\n");
  // Limit 4 100.3, trace 102: shift Round(-1.7) = -2, so every limit rises by 2 and keeps its fraction.
  for (int x : {1, 30, 60}) {
    EXPECT_FLOAT_EQ(c.table.at(x, 3, 4), 102.3F);
    EXPECT_FLOAT_EQ(c.table.at(x, 3, 1), 92.3F);
    EXPECT_FLOAT_EQ(c.table.at(x, 3, 7), 112.3F);
  }
  for (int k = 1; k <= 2; ++k)
    for (int l = 1; l <= 7; ++l) EXPECT_EQ(c.table.at(7, k, l), before.at(7, k, l)) << "only order 3 moves";
  // Marks at Round((m - 1) 60 / 29) and the last at 60, all on row 102; label 101, count 1.
  std::string marks;
  for (int x : {0, 2, 4, 6, 8, 10, 12, 14, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 46, 48, 50, 52,
                54, 56, 58, 60})
    marks += " " + std::to_string(x) + "  102 ";
  EXPECT_EQ(telk::testing::read_file(*path), "CENTRAL\r\n 1 \r\n 30  101 \r\n" + marks + "\r\n");

  // With 1.5 the search is the same +-2 rows (1.5 rounds to 2); with 1 it cannot reach row 102 from 100.3.
  BatchCase d;
  o.centering_aperture = 1.5;
  ASSERT_TRUE(RecenterAperturesForBatch(d.image, d.table, o, notes).ok());
  EXPECT_FLOAT_EQ(d.table.at(5, 3, 4), 102.3F);
  BatchCase e;
  o.centering_aperture = 1;
  ASSERT_TRUE(RecenterAperturesForBatch(e.image, e.table, o, notes).ok());
  EXPECT_FLOAT_EQ(e.table.at(5, 3, 4), 99.3F) << "rows 99..101 are equal: the lowest one wins";
}

TEST(RecenterAperturesForBatch, TwoBeamMasksLookForTheGapAndAllOrdersGoToTheFile) {
  BatchCase c;
  telk::testing::ScratchDir dir;
  BatchRecentringOptions o;
  o.image_path = (dir / "pol").string();
  o.mask_type = "ANALIZATOR ";
  o.centering_aperture = 2;
  o.first_order = 1;
  o.last_order = 3;
  o.left_clip = 5;
  o.right_clip = 6;
  std::string notes;
  auto path = RecenterAperturesForBatch(c.image, c.table, o, notes);
  ASSERT_TRUE(path.ok()) << path.message();
  EXPECT_EQ(*path, (dir / "polart.msk").string());
  // Gaps at 51 and 81 within +-2 rows: limit 4 49 -> 51, 80.6 stays (Round(80.6 - 81) = 0); the gap at 103 lies
  // beyond 100.3 + 2, so the darkest of the equal rows 98..101 is the lowest, 98.
  EXPECT_FLOAT_EQ(c.table.at(9, 1, 4), 51.0F);
  EXPECT_FLOAT_EQ(c.table.at(9, 2, 4), 80.6F);
  EXPECT_FLOAT_EQ(c.table.at(9, 3, 4), 98.3F);
  const std::string text = telk::testing::read_file(*path);
  EXPECT_EQ(text.substr(0, 21), "ANALIZATOR \r\n 3 \r\n 30");
  // Clipped ends: marks from column 5 to 60 - 6 = 54 (w = 49, step 49 / 29).
  EXPECT_EQ(text.substr(text.find("\r\n 30  101 \r\n") + 13, 17), " 5  51  7  51  8 ");
  EXPECT_NE(text.find(" 54  51 \r\n 30  102 \r\n"), std::string::npos);

  // An order beyond the mask fails and changes nothing.
  const orders::ApertureTable before = c.table;
  o.first_order = o.last_order = 4;
  auto refused = RecenterAperturesForBatch(c.image, c.table, o, notes);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "re-centring: order 4 of a mask with 3 orders");
  EXPECT_TRUE(c.table.limits == before.limits);
}

// A saturated line along the dispersion flagged infinite (row 100, within the search about 100.3) is no brightest
// row: it is read as the mean of rows 99 and 101, and the order goes onto its brightest row, 102, as without it.
// (Taken as the brightest, it held limit 4 at 100.3.)
TEST(RecenterAperturesForBatch, APixelFlaggedInfiniteIsNoBrightestRow) {
  BatchCase c;
  for (int x = 1; x <= 60; ++x) c.image(static_cast<std::size_t>(x), 100) = std::numeric_limits<float>::infinity();
  c.image(30, 102) = std::numeric_limits<float>::quiet_NaN();
  telk::testing::ScratchDir dir;
  BatchRecentringOptions o;
  o.image_path = (dir / "sat").string();
  o.mask_type = "CENTRAL";
  o.centering_aperture = 2;
  o.first_order = o.last_order = 3;
  std::string notes;
  ASSERT_TRUE(RecenterAperturesForBatch(c.image, c.table, o, notes).ok());
  for (int x : {1, 30, 60}) EXPECT_FLOAT_EQ(c.table.at(x, 3, 4), 102.3F) << x;
}

TEST(RecenterAperturesForBatch, ArtMskName) {
  EXPECT_EQ(RecenteredMaskPath("/obs/star7.fits"), "/obs/star7art.msk");
  EXPECT_EQ(RecenteredMaskPath(" /obs.d/raw "), "/obs.d/rawart.msk");
  EXPECT_EQ(RecenteredMaskPath("a.b.fit"), "a.bart.msk");
}

}  // namespace
}  // namespace telk::extraction
