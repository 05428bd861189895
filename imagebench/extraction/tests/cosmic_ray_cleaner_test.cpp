// Tests of the cosmic-ray cleaner: chunks, marking, repair, the files of the menu command, and a synthetic
// night frame whose hits are known.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;

// One order per entry: centre(x) and the half-width of its aperture.
orders::ApertureTable table_of(int columns, const std::vector<std::function<float(int)>>& centres, float half) {
  orders::ApertureTable t;
  t.limits.resize(static_cast<std::size_t>(columns), centres.size(), 7);
  for (int o = 1; o <= static_cast<int>(centres.size()); ++o)
    for (int x = 1; x <= columns; ++x) {
      const float c = centres[static_cast<std::size_t>(o - 1)](x);
      for (int k = 1; k <= 7; ++k) t.at(x, o, k) = c + static_cast<float>(k - 4) * half / 1.0f;
      t.at(x, o, 3) = c - half;
      t.at(x, o, 5) = c + half;
    }
  return t;
}

TEST(SplitOrderIntoChunks, BreaksAtTheLimitAndWhereTheCentreCrossesARow) {
  const auto flat = table_of(1000, {[](int) { return 100.4f; }}, 5);
  std::int16_t limit = 200;
  EXPECT_EQ(SplitOrderIntoChunks(flat, 1, limit),
            (std::vector<std::pair<int, int>>{{1, 201}, {202, 403}, {404, 605}, {606, 807}, {808, 1000}}));
  const auto rising = table_of(120, {[](int x) { return x <= 50 ? 100.9f : 101.1f; }}, 5);
  const auto chunks = SplitOrderIntoChunks(rising, 1, limit);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], std::make_pair(1, 50));
  EXPECT_EQ(chunks[1], std::make_pair(51, 120));
  std::int16_t small = 5;
  SplitOrderIntoChunks(flat, 1, small);
  EXPECT_EQ(small, 10);
}

TEST(RepairMarkedPixels, StraightLinesAndTheEnds) {
  Matrix<float> px(8, 3);
  for (int x = 1; x <= 8; ++x)
    for (int y = 1; y <= 3; ++y) px(x, y) = static_cast<float>(10 * x + y);
  Matrix<std::uint8_t> bad(8, 3, 0);
  bad(1, 1) = bad(2, 1) = bad(3, 1) = 1;  // row 1: columns 1..3 take column 4
  bad(7, 2) = bad(8, 2) = 1;              // row 2: the last two take column 6
  bad(4, 3) = 1;                          // row 3: one pixel, the mean of its neighbours
  bad(5, 3) = 1;                          // ... two in a run: the line through 33 and 63
  bad(6, 3) = 0;
  int calls = 0;
  RepairMarkedPixels(px, bad, [&](int) { ++calls; });
  EXPECT_EQ(px(1, 1), 41.0f);
  EXPECT_EQ(px(3, 1), 41.0f);
  EXPECT_EQ(px(7, 2), 62.0f);
  EXPECT_EQ(px(8, 2), 62.0f);
  EXPECT_EQ(px(4, 3), 43.0f);  // 33 + (63 - 33) / 3
  EXPECT_EQ(px(5, 3), 53.0f);
  EXPECT_EQ(calls, 0);
  Matrix<float> all(3, 1, 7.0f);
  Matrix<std::uint8_t> all_bad(3, 1, 1);
  all(2, 1) = 9.0f;
  RepairMarkedPixels(all, all_bad);
  EXPECT_EQ(all(2, 1), 9.0f);  // a row marked whole stays
}

// A run whose end is a pixel that is no number (a dead column flagged NaN beside a hit) takes its other end, and
// a run between two such pixels stays: no finite pixel becomes NaN (before, the hit beside the column did).
// An estimate from a column's profile replaces the straight line, but a hit only adds light: an estimate above the
// pixel's own value is held at that value, and one that is no number leaves the straight line. (A blob fitted to a
// hit's marks once put estimates millions of counts below nothing; the cleaner's own guards keep them out, this
// keeps the repair from adding light.)
TEST(RepairMarkedPixels, AnEstimateIsHeldAtThePixelsOwnValue) {
  Matrix<float> px(5, 1, 10.0f);
  Matrix<std::uint8_t> bad(5, 1, 0);
  px(2, 1) = 50.0f;
  px(3, 1) = 60.0f;
  px(4, 1) = 70.0f;
  bad(2, 1) = bad(3, 1) = bad(4, 1) = 1;
  RepairMarkedPixels(px, bad,
                     {{2, 1, 20.0f}, {3, 1, 80.0f}, {4, 1, std::numeric_limits<float>::quiet_NaN()}});
  EXPECT_EQ(px(2, 1), 20.0f);  // below its own 50: taken
  EXPECT_EQ(px(3, 1), 60.0f);  // above its own 60: held there
  EXPECT_EQ(px(4, 1), 10.0f);  // no number: the straight line between 10 and 10
}

TEST(RepairMarkedPixels, AnEndThatIsNoNumberIsNotDrawnFrom) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Matrix<float> px(6, 4, 5.0f);
  Matrix<std::uint8_t> bad(6, 4, 0);
  px(2, 1) = nan;  // row 1: columns 3..4 between the NaN and 7 take 7
  px(3, 1) = px(4, 1) = 100.0f;
  px(5, 1) = 7.0f;
  bad(3, 1) = bad(4, 1) = 1;
  px(1, 2) = 100.0f;  // row 2: a run from column 1 ending on a NaN stays
  px(2, 2) = nan;
  bad(1, 2) = 1;
  px(5, 3) = 9.0f;  // row 3: a run to the last column after a NaN stays; after 9 it takes 9
  px(6, 3) = 100.0f;
  bad(6, 3) = 1;
  px(3, 4) = nan;  // row 4: the run 4..5 after a NaN takes column 6
  px(4, 4) = px(5, 4) = 100.0f;
  px(6, 4) = 8.0f;
  bad(4, 4) = bad(5, 4) = 1;
  Matrix<float> last(3, 1, 100.0f);
  Matrix<std::uint8_t> last_bad(3, 1, 0);
  last(2, 1) = nan;
  last_bad(3, 1) = 1;
  RepairMarkedPixels(px, bad);
  RepairMarkedPixels(last, last_bad);
  EXPECT_EQ(px(3, 1), 7.0f);
  EXPECT_EQ(px(4, 1), 7.0f);
  EXPECT_EQ(px(1, 2), 100.0f);
  EXPECT_EQ(px(6, 3), 9.0f);
  EXPECT_EQ(px(4, 4), 8.0f);
  EXPECT_EQ(px(5, 4), 8.0f);
  EXPECT_EQ(last(3, 1), 100.0f);
  long nans = 0;
  for (std::size_t i = 0; i < px.size(); ++i) nans += std::isnan(px.data()[i]);
  EXPECT_EQ(nans, 3);
}

// A Gaussian order (sigma 2.5 rows) centred on row centre(x), brightness(x) x 5000 counts at its peak over 100, with
// a bounded noise of 1 %: k = 3 sigma then lies beyond every noise excursion (a uniform spread reaches only 1.7
// sigma), so only real hits stand out, and counts of marked pixels are exact.
Matrix<float> order_frame(int cols, int rows, const std::function<double(int)>& centre,
                          const std::function<double(int)>& brightness) {
  Matrix<float> px(static_cast<std::size_t>(cols), static_cast<std::size_t>(rows));
  unsigned s = 12345u;
  for (int x = 1; x <= cols; ++x)
    for (int y = 1; y <= rows; ++y) {
      s = s * 1103515245u + 12345u;
      const double u = static_cast<double>((s >> 8) % 20001) / 10000.0 - 1.0;
      const double d = (y - centre(x)) / 2.5;
      const double model = 100.0 + 5000.0 * brightness(x) * std::exp(-0.5 * d * d);
      px(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = static_cast<float>(model * (1.0 + 0.01 * u));
    }
  return px;
}

// The order centred on row 50.3, its brightness varying along the columns.
Matrix<float> smooth_order(int cols, int rows) {
  return order_frame(cols, rows, [](int) { return 50.3; }, [](int x) { return 1.0 + 0.2 * std::sin(x / 40.0); });
}

// A cleaning of pixels in memory at k = 3 sigma, nothing written.
CleanRequest in_memory(Matrix<float>& px, const orders::ApertureTable& table, std::int16_t& limit) {
  CleanRequest rq;
  rq.pixels = &px;
  rq.table = &table;
  rq.chunk_limit = &limit;
  rq.sigma = 3.0;
  return rq;
}

TEST(CleanCosmicRayHits, MarksABrightPixelAndReplacesItByItsNeighboursMean) {
  Matrix<float> px = smooth_order(300, 100);
  const float left = px(150, 52), right = px(152, 52);
  px(151, 52) += 20000.0f;
  const auto table = table_of(300, {[](int) { return 50.3f; }}, 6);
  std::int16_t limit = 200;
  testing::RecordingRunView view;
  CleanRequest rq = in_memory(px, table, limit);
  rq.view = &view;
  auto out = CleanCosmicRayHits(rq);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out->hits, 1);
  EXPECT_EQ(out->bad(151, 52), 1);
  EXPECT_FLOAT_EQ(px(151, 52), static_cast<float>((static_cast<double>(left) + right) / 2));
  EXPECT_EQ(view.captions, (std::vector<std::string>{"Finding the Chuncks...", "CLEAN..."}));
  EXPECT_EQ(view.ranges, (std::vector<int>{1, 100}));
  EXPECT_EQ(view.progress, (std::vector<int>{0, 1, 0, 50, 100, 0}));
}

// A hit in the core of a deep narrow line (column 151 at 10 % of the continuum, its neighbours at 55 %) is repaired
// from its own column's profile, not by the straight line along the row from the line's wings (5.5 times the core);
// a hit in the continuum keeps the straight line (the mean of its neighbours). A hot detector line (row 47 raised by
// 3000 along the whole order, which crosses rows 46 to 54) is neither marked nor a reference: a hit beside it is
// marked as elsewhere.
TEST(CleanCosmicRayHits, RepairsALinesCoreFromItsColumnAndLeavesAHotLine) {
  for (const bool hot : {false, true}) {
    SCOPED_TRACE(hot);
    const int width = 300;
    // The order rises from row 46.3 to 54.3 across the frame, so that its windows cross row 47 at different offsets;
    // a bounded noise of 1 % as smooth_order's.
    auto centre = [](int x) { return static_cast<float>(46.3 + 8.0 * (x - 1) / 299.0); };
    Matrix<float> px = order_frame(width, 100, centre, [](int x) {
      return x == 151 ? 0.1 : (x == 150 || x == 152) ? 0.55 : 1.0;  // a line
    });
    if (hot)
      for (int x = 1; x <= width; ++x) px(static_cast<std::size_t>(x), 47) += 3000.0f;
    const Matrix<float> truth = px;
    const auto core_row = static_cast<std::size_t>(std::lround(centre(151)));
    px(151, core_row) += 3000.0f;
    px(40, 49) += 20000.0f;  // beside the hot line (two rows above it), where the order's centre is 47.3
    const auto table = table_of(width, {centre}, 6);
    std::int16_t limit = 200;
    CleanRequest rq = in_memory(px, table, limit);
    auto out = CleanCosmicRayHits(rq);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->bad(151, core_row), 1);
    EXPECT_NEAR(px(151, core_row), truth(151, core_row), 0.05 * truth(151, core_row));
    EXPECT_EQ(out->bad(40, 49), 1);
    EXPECT_FLOAT_EQ(px(40, 49), static_cast<float>((static_cast<double>(truth(39, 49)) + truth(41, 49)) / 2));
    long on_the_line = 0;
    for (std::size_t x = 1; x <= 300; ++x) on_the_line += out->bad(x, 47);
    EXPECT_EQ(on_the_line, 0);
    EXPECT_LE(out->hits, 4);
  }
}

// The bound between a hot detector line and a streak of hits along a row: a raised run is a line when the order's
// centre crosses at least two whole rows over it. The order rises from row 46.3 by 8 rows over 300 columns, its
// centre's whole row 46 up to column 27, 47 over 28..64, 48 over 65..101 and 49 from 102. A run on row 47 over
// columns 20..40 sees the centre in rows 46 and 47 (one row crossed): hits, every pixel marked and repaired. A run
// on row 49 over columns 60..105 sees rows 47 to 49 (two crossed): a line, none of it marked or changed.
TEST(CleanCosmicRayHits, ARunAlongARowIsALineOnlyWhereTheOrderCrossesTwoRowsOverIt) {
  const int width = 300;
  auto centre = [](int x) { return static_cast<float>(46.3 + 8.0 * (x - 1) / 299.0); };
  ASSERT_EQ(static_cast<int>(centre(27)), 46);
  ASSERT_EQ(static_cast<int>(centre(28)), 47);
  ASSERT_EQ(static_cast<int>(centre(101)), 48);
  ASSERT_EQ(static_cast<int>(centre(102)), 49);
  Matrix<float> px = order_frame(width, 100, centre, [](int) { return 1.0; });
  const Matrix<float> truth = px;
  for (std::size_t x = 20; x <= 40; ++x) px(x, 47) += 3000.0f;
  for (std::size_t x = 60; x <= 105; ++x) px(x, 49) += 3000.0f;
  const Matrix<float> raised = px;
  const auto table = table_of(width, {centre}, 6);
  std::int16_t limit = 200;
  auto out = CleanCosmicRayHits(in_memory(px, table, limit));
  ASSERT_TRUE(out.ok()) << out.message();
  for (std::size_t x = 20; x <= 40; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(out->bad(x, 47), 1);
    EXPECT_NEAR(px(x, 47), truth(x, 47), 0.05 * truth(x, 47));
  }
  long on_the_line = 0;
  for (std::size_t x = 60; x <= 105; ++x) {
    on_the_line += out->bad(x, 49);
    EXPECT_EQ(px(x, 49), raised(x, 49)) << x;
  }
  EXPECT_EQ(on_the_line, 0);
}

// Apertures a row or two wide (the order finder's mask at the extraction's default Aperture): after its minimum is
// taken off, a window of two rows is 0 and 2 times its mean whatever it holds, so a hit on the order's centre was
// never marked. The cleaner looks across the whole profile and marks it, and nothing else.
TEST(CleanCosmicRayHits, ANarrowApertureIsJudgedOverTheOrdersProfile) {
  for (const float half : {0.5f, 1.0f}) {
    SCOPED_TRACE(half);
    Matrix<float> px = smooth_order(300, 100);
    const float left = px(150, 50), right = px(152, 50);
    px(151, 50) += 20000.0f;
    const auto table = table_of(300, {[](int) { return 50.3f; }}, half);
    std::int16_t limit = 200;
    auto out = CleanCosmicRayHits(in_memory(px, table, limit));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->hits, 1);
    EXPECT_EQ(out->bad(151, 50), 1);
    EXPECT_FLOAT_EQ(px(151, 50), static_cast<float>((static_cast<double>(left) + right) / 2));
  }
}

// A mask made on a wider frame (the extraction takes one): the columns past the image are not judged, read or
// marked (the debug and sanitizer builds stop at any index outside the image), and the image's own hit is cleaned.
TEST(CleanCosmicRayHits, AMaskWiderThanTheImageJudgesOnlyTheImagesColumns) {
  Matrix<float> px = smooth_order(300, 100);
  const Matrix<float> before = px;
  px(298, 52) += 20000.0f;
  const auto table = table_of(340, {[](int) { return 50.3f; }}, 6);
  std::int16_t limit = 200;
  auto out = CleanCosmicRayHits(in_memory(px, table, limit));
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out->hits, 1);
  ASSERT_EQ(out->bad.size1(), 300u);
  EXPECT_EQ(out->bad(298, 52), 1);
  for (std::size_t y = 1; y <= 100; ++y)
    for (std::size_t x = 1; x <= 300; ++x)
      if (!(x == 298 && y == 52)) {
        ASSERT_EQ(px(x, y), before(x, y)) << x << "," << y;
      }
}

// The mask reader takes any finite value: a limit far off every image (1e20 would not fit an int) is refused by
// the order, column and limit that hold it, and the pixels are not touched. Chunks of such an order are still
// split (the mask editor splits them too) with the row held at the edge of every image.
TEST(CleanCosmicRayHits, RefusesAMaskWithALimitOffEveryImage) {
  struct Case {
    int order, column, limit;
    float value;
    const char* message;
  };
  const Case cases[] = {
      {1, 5, 4, 1e20f, "cleaning: the mask puts order 1 at row 1E+20 in column 5 (limit 4), off every image; "
                       "nothing was cleaned"},
      {2, 300, 3, -3e38f, "cleaning: the mask puts order 2 at row -3E+38 in column 300 (limit 3), off every image; "
                          "nothing was cleaned"},
      {1, 1, 5, 2e9f, "cleaning: the mask puts order 1 at row 2E+09 in column 1 (limit 5), off every image; "
                      "nothing was cleaned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Matrix<float> px = smooth_order(300, 100);
    px(151, 52) += 20000.0f;
    const Matrix<float> before = px;
    auto table = table_of(300, {[](int) { return 50.3f; }, [](int) { return 80.3f; }}, 6);
    table.at(c.column, c.order, c.limit) = c.value;
    std::int16_t limit = 200;
    auto out = CleanCosmicRayHits(in_memory(px, table, limit));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), c.message);
    for (std::size_t y = 1; y <= 100; ++y)
      for (std::size_t x = 1; x <= 300; ++x) ASSERT_EQ(px(x, y), before(x, y)) << x << "," << y;
  }
  auto far = table_of(30, {[](int x) { return x <= 12 ? 50.3f : 1e20f; }}, 6);
  std::int16_t limit = 200;
  EXPECT_EQ(SplitOrderIntoChunks(far, 1, limit), (std::vector<std::pair<int, int>>{{1, 12}, {13, 30}}));
}

TEST(CleanCosmicRayHits, PassesOverWhatCannotBeComparedAndWritesNothingInsideTheExtraction) {
  ScratchDir dir;
  // A chunk of a single usable column is judged with the columns of the chunks beside it, as a steep order's are:
  // the order's centre crosses rows so that column 1 is a chunk of its own, and its hit is marked, alone (before,
  // such a chunk was judged by itself and marked nothing). An order wholly off the image has no usable chunk (one
  // that crosses the image's edge is judged over its rows inside); a flat order cannot be normalised.
  Matrix<float> px = order_frame(40, 100, [](int x) { return x == 1 ? 49.3 : 50.3; },
                                 [](int x) { return 1.0 + 0.2 * std::sin(x / 40.0); });
  px(1, 52) += 20000.0f;
  for (int x = 1; x <= 40; ++x)
    for (int y = 80; y <= 99; ++y) px(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = 7.0f;
  const auto table = table_of(40, {[](int x) { return x == 1 ? 49.3f : 50.3f; }, [](int) { return 89.5f; },
                                   [](int) { return 130.0f; }},
                              6);
  std::int16_t limit = 200;
  CleanRequest rq;
  rq.image_path = dir / "star.fits";
  rq.pixels = &px;
  rq.table = &table;
  rq.chunk_limit = &limit;
  auto out = CleanCosmicRayHits(rq);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out->bad(1, 52), 1);
  EXPECT_EQ(out->hits, 1);
  EXPECT_EQ(out->skipped_columns, 40);  // the flat order
  EXPECT_EQ(out->skipped_chunks, 2);    // the flat order's only chunk and the order off the image
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The menu command: the three files, the closing message, and what astropy and fitsverify make of the images.
TEST(CleanCosmicRayHits, TheMenuCommandWritesChunksCleanedAndBadPixelFiles) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  Matrix<float> px = smooth_order(300, 100);
  px(151, 52) += 20000.0f;
  px(20, 48) += 15000.0f;
  const auto table = table_of(300, {[](int) { return 50.3f; }}, 6);
  std::string header;
  for (const char* c : {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
                        "NAXIS1  =                  300", "NAXIS2  =                  100", "BZERO   =                32768",
                        "BSCALE  =                    1", "BLANK   =                -32768", "OBJECT  = 'HD 1'", "END"}) {
    std::string card = c;
    card.resize(80, ' ');
    header += card;
  }
  header.resize(2880, ' ');
  std::int16_t limit = 200;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  CleanRequest rq;
  rq.image_path = dir / "star.fits";
  rq.header = header;
  rq.pixels = &px;
  rq.table = &table;
  rq.chunk_limit = &limit;
  rq.write_cleaned = rq.write_bad_pixels = true;
  rq.run_kind = "1";
  rq.dialogs = &dialogs;
  rq.progress = &progress;
  auto out = CleanCosmicRayHits(rq);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out->hits, 2);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Done. Badpixels_N=2");
  // Order 1: limits 44.3, 50.3, 56.3 give dLow 6 and dHigh 7, rows 44..57; two chunks of 201 and 99 columns.
  EXPECT_EQ(read_file(dir / "star.chunks"),
            "Aperture=" + std::string(5, ' ') + " 1 " + std::string(11, ' ') + "Width=" + std::string(8, ' ') +
                " 13 \r\n"
            "N   X1   X2  length, Y1   Y2\r\n"
            "1,1,201,201,44,57\r\n"
            "2,202,300,99,44,57\r\n");
  const std::string cleaned = read_file(dir / "star_cl.fits");
  const std::string bad = read_file(dir / "star_badpixels.fits");
  EXPECT_EQ(cleaned.size(), 2880u + ((300u * 100u * 4u + 2879u) / 2880u) * 2880u);
  EXPECT_EQ(bad.size(), 2880u + ((300u * 100u + 2879u) / 2880u) * 2880u);
  auto hc = fits::parse_header(cleaned);
  EXPECT_EQ(hc.number("BITPIX"), -32.0);
  EXPECT_EQ(hc.number("BZERO"), 0.0);
  EXPECT_EQ(hc.find("BLANK"), 0);
  EXPECT_EQ(fits::parse_header(bad).number("BITPIX"), 8.0);
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  auto r = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\nc = fits.getdata(sys.argv[1]); b = fits.getdata(sys.argv[2])\n"
      "print(c.shape, b.shape, int(b.sum()), int(b[51, 150]), int(b[47, 19]))\n"
      "print(repr(float(c[51, 150])), repr(float(c[0, 0])))\n",
      {(dir / "star_cl.fits").string(), (dir / "star_badpixels.fits").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream got(r.out);
  std::string line1, line2;
  std::getline(got, line1);
  std::getline(got, line2);
  EXPECT_EQ(line1, "(100, 300) (100, 300) 2 1 1");
  std::istringstream nums(line2);
  double a = 0, b = 0;
  nums >> a >> b;
  EXPECT_EQ(a, static_cast<double>(px(151, 52)));
  EXPECT_EQ(b, static_cast<double>(px(1, 1)));
  for (const char* f : {"star_cl.fits", "star_badpixels.fits"}) {
    auto fv = telk::testing::run({"fitsverify", "-q", (dir / f).string()});
    EXPECT_EQ(fv.exit_code, 0) << f << fv.out << fv.err;
  }
}

// A faint star of the synthetic night with its known cosmic-ray hits: every hit inside the cleaner's rows that
// stands out of its pixel's noise is marked, and repaired to within a few noise sigma of the noiseless model.
TEST(CleanCosmicRayHits, FindsTheHitsOfASyntheticFaintStar) {
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Star;
  o.width_px = 1024;
  o.height_px = 400;
  o.order_count = 8;
  o.flux_scale = 0.3;
  o.cosmic_count = 400;
  o.seed = 77;
  const synth::Frame f = synth::make_frame(o);
  Matrix<float> px(1024, 400);
  for (int x = 1; x <= 1024; ++x)
    for (int y = 1; y <= 400; ++y) px(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = f.pixel(x, y);
  orders::ApertureTable table;
  table.limits.resize(1024, 8, 7);
  for (int k = 1; k <= 8; ++k)
    for (int x = 1; x <= 1024; ++x) {
      const float c = static_cast<float>(f.geometry.centre_y(k, x));
      const float w = static_cast<float>(3.0 * f.geometry.sigma(k, x));
      for (int l = 1; l <= 7; ++l) table.at(x, k, l) = c + static_cast<float>(l - 4) * w / 3.0f;
      table.at(x, k, 3) = c - w;
      table.at(x, k, 5) = c + w;
    }
  std::int16_t limit = 200;
  auto out = CleanCosmicRayHits(in_memory(px, table, limit));
  ASSERT_TRUE(out.ok()) << out.message();
  int inside = 0, strong = 0, marked = 0, isolated = 0, repaired = 0;
  for (const auto& hit : f.cosmics) {
    // The cleaner's rows of the hit's column, as its chunks take them (offsets from column 1).
    bool in_window = false;
    for (int k = 1; k <= 8 && !in_window; ++k) {
      const int d_low = static_cast<int>(table.at(1, k, 4) - table.at(1, k, 3));
      const int d_high = static_cast<int>(table.at(1, k, 5) - table.at(1, k, 4)) + 1;
      const int y1 = static_cast<int>(table.at(hit.x_px, k, 4) - static_cast<float>(d_low));
      const int y2 = static_cast<int>(static_cast<float>(d_high) + table.at(hit.x_px, k, 4));
      in_window = hit.y_px >= y1 && hit.y_px <= y2;
    }
    if (!in_window) continue;
    ++inside;
    const double model = f.model(hit.x_px, hit.y_px);
    const double noise = std::sqrt(model - o.bias_adu + o.read_noise_adu * o.read_noise_adu);
    // Near the peak rows the normalised profile varies across a chunk as the centre moves within its whole row:
    // a hit is sure to stand out when it exceeds 5 noise sigma plus half the net signal of its pixel.
    if (hit.adu < 5.0 * noise + 0.5 * (model - o.bias_adu)) continue;
    ++strong;
    if (out->bad(static_cast<std::size_t>(hit.x_px), static_cast<std::size_t>(hit.y_px)) != 0) ++marked;
    // A single marked pixel becomes the mean of its row neighbours; a longer run is a straight line, which
    // cannot follow a spectral line it crosses, so only single marks are held to the noise.
    const auto x = static_cast<std::size_t>(hit.x_px), y = static_cast<std::size_t>(hit.y_px);
    const bool left_marked = x > 1 && out->bad(x - 1, y) != 0;
    const bool right_marked = x < out->bad.cols() && out->bad(x + 1, y) != 0;
    if (left_marked || right_marked) continue;
    ++isolated;
    if (std::fabs(static_cast<double>(px(x, y)) - model) < 5.0 * noise) ++repaired;
  }
  std::printf("hits inside the windows %d, strong %d, marked %d, single %d, repaired %d; markings %ld\n", inside,
              strong, marked, isolated, repaired, out->hits);
  EXPECT_GT(strong, 20);
  EXPECT_EQ(marked, strong);
  EXPECT_GT(isolated, strong / 2);
  EXPECT_EQ(repaired, isolated);
}

}  // namespace
}  // namespace telk::extraction
