// The tilt map's save (bytes, duplicates, read back, refusals) and the blocks of the automatic search.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "imagebench/orders/tilt_files.hpp"
#include "imagebench/orders/tilt_map.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::ScratchDir;

TEST(TiltMap, SaveWritesSortedZonedKnotsWithoutDuplicatesAndReadsThemBack) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-map").string();
  TiltMapKnots knots;
  knots.append({4, 1199.6, 0.02});
  knots.append({3, 1023.5, -0.0123});
  knots.append({4, 1200.4, 0.03});
  knots.append({5, 1200.4, 0.04});
  knots.append({4, 10.123456, 0.012345678});
  FileVersion map = read_file_version(path);
  auto saved = SaveTiltMap(map, 12, 2048, knots);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(*saved, 4);
  EXPECT_EQ(telk::testing::read_file(path),
            " 12            2048 \r\n"
            " 3            1023.5000     -0.0123\r\n"
            " 4            10.1235       0.0123\r\n"
            " 4            1199.6000     0.0200\r\n"
            " 5            1200.4000     0.0400\r\n");
  ASSERT_EQ(knots.count(), 4);
  EXPECT_EQ(knots.knot(2).column, 10.1235);
  EXPECT_EQ(knots.knot(2).tilt, 0.0123);
  // The global fit reads the same file.
  auto read = ReadTiltMap(path);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->orders, 12);
  EXPECT_EQ(read->pixels, 2048);
  EXPECT_EQ(read->knots.size(), 4u);

  // No knots: the header alone, which loads as an empty map.
  TiltMapKnots none;
  ASSERT_TRUE(SaveTiltMap(map, 12, 2048, none).ok());
  EXPECT_EQ(telk::testing::read_file(path), " 12            2048 \r\n");
  TiltMapKnots loaded;
  loaded.append({1, 1, 1});
  EXPECT_TRUE(LoadTiltMapKnots(path, loaded).ok());
  EXPECT_EQ(loaded.count(), 0);
}

// A knot order that a 16-bit order cannot hold refuses the file; orders at the limits load.
TEST(TiltMap, LoadRefusesKnotOrdersOutsideSixteenBits) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-map").string();
  for (const char* order : {"61107", "32768", "-32769", "1E300"}) {
    SCOPED_TRACE(order);
    telk::testing::write_file(path, std::string(" 12 2048 \r\n 3 100.0000 .0100\r\n ") + order + " 5.0 .02\r\n");
    TiltMapKnots knots;
    knots.append({1, 1, 1});
    const Result r = LoadTiltMapKnots(path, knots);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "The tilt map " + path + " holds a knot whose order is out of range: it was not loaded.");
    EXPECT_EQ(knots.count(), 0);
  }
  telk::testing::write_file(path, " 12 2048 \r\n 32767 100.0 .01\r\n -32768 5.0 .02\r\n");
  TiltMapKnots knots;
  ASSERT_TRUE(LoadTiltMapKnots(path, knots).ok());
  ASSERT_EQ(knots.count(), 2);
  EXPECT_EQ(knots.knot(1).order, 32767);
  EXPECT_EQ(knots.knot(2).order, -32768);
}

// Knots of orders outside the mask's 1..n are kept and sorted by X within their order like the others, so the
// bytes do not depend on where the knots stood and a second save of what was read back gives the same bytes.
TEST(TiltMap, KnotsOfOrdersOutsideTheMaskSaveTheSameBytesEveryTime) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-map").string();
  const std::vector<TiltMapKnot> given{{5, 30.0, 0.1}, {5, 10.0, 0.2}, {5, 20.0, 0.3}, {1, 50.0, 0.4}, {0, 40.0, 0.5},
                                       {0, 12.0, 0.6}, {-3, 7.0, 0.7}, {5, 10.2, 0.8}, {5, 25.0, 0.9}};
  const std::string expected =
      " 2             100 \r\n"
      "-3            7.0000        0.7000\r\n"
      " 0            12.0000       0.6000\r\n"
      " 0            40.0000       0.5000\r\n"
      " 1            50.0000       0.4000\r\n"
      " 5            10.0000       0.2000\r\n"  // 10.2 rounds to the same column: a duplicate
      " 5            20.0000       0.3000\r\n"
      " 5            25.0000       0.9000\r\n"
      " 5            30.0000       0.1000\r\n";
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    TiltMapKnots knots;
    knots.assign(reversed ? std::vector<TiltMapKnot>(given.rbegin(), given.rend()) : given);
    FileVersion map = read_file_version(path);
    auto saved = SaveTiltMap(map, 2, 100, knots);
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(*saved, 8);
    EXPECT_EQ(telk::testing::read_file(path), expected);
    TiltMapKnots loaded;
    ASSERT_TRUE(LoadTiltMapKnots(path, loaded, &map).ok());
    ASSERT_TRUE(SaveTiltMap(map, 2, 100, loaded).ok());
    EXPECT_EQ(telk::testing::read_file(path), expected);
  }
}

// Two knots of one order are one when their columns, as the file keeps them (four decimals), fall on one pixel:
// -0.50002 and -0.5 both read back as -0.5000, and 2.49996 and 2.50004 both as 2.5000, so the first save already
// writes what a second save of the read-back knots writes. Of two such knots the one of lower X is kept.
TEST(TiltMap, DuplicatesAreJudgedOnTheColumnsAsWritten) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-map").string();
  const struct {
    double first, second;
    const char* expected;
  } cases[] = {
      {-0.5, -0.50002, " 12            2048 \r\n 3            -0.5000       0.2000\r\n"},  // the lower X first
      {2.49996, 2.50004, " 12            2048 \r\n 3            2.5000        0.1000\r\n"},
      {2.4, 2.6, " 12            2048 \r\n 3            2.4000        0.1000\r\n 3            2.6000        0.2000\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    TiltMapKnots knots;
    knots.append({3, c.first, 0.1});
    knots.append({3, c.second, 0.2});
    FileVersion map = read_file_version(path);
    auto saved = SaveTiltMap(map, 12, 2048, knots);
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(telk::testing::read_file(path), c.expected);
    EXPECT_EQ(*saved, knots.count());
    auto again = SaveTiltMap(map, 12, 2048, knots);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *saved);
    EXPECT_EQ(telk::testing::read_file(path), c.expected);
  }
}

TEST(TiltMap, NoMaskOrNoBlockWidthWritesNothing) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-map").string();
  telk::testing::write_file(path, " 12           2048 \r\n 3  100.0000  .0100\r\n");
  TiltMapKnots knots;
  knots.append({3, 100, 0.01});
  FileVersion map = read_file_version(path);
  EXPECT_FALSE(SaveTiltMap(map, 0, 2048, knots).ok());
  int measured = 0;
  auto measure = [&](int, int, int) { ++measured; };
  EXPECT_FALSE(FindAndSaveTiltMap(map, 0, 2048, 100, measure, knots).ok());
  EXPECT_FALSE(FindAndSaveTiltMap(map, 12, 2048, 0, measure, knots).ok());
  EXPECT_FALSE(FindAndSaveTiltMap(map, 12, 2048, -5, measure, knots).ok());
  EXPECT_EQ(measured, 0);
  EXPECT_EQ(telk::testing::read_file(path), " 12           2048 \r\n 3  100.0000  .0100\r\n");
}

TEST(TiltMap, SearchBlocksAndFindAndSave) {
  const auto blocks = TiltSearchBlocks(2048, 100);
  ASSERT_EQ(blocks.size(), 21u);
  EXPECT_EQ(blocks.front(), (std::pair{1, 100}));
  EXPECT_EQ(blocks[1], (std::pair{101, 200}));
  EXPECT_EQ(blocks[19], (std::pair{1901, 2000}));
  EXPECT_EQ(blocks.back(), (std::pair{1948, 2048}));
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-map").string();
  TiltMapKnots knots;
  std::vector<std::tuple<int, int, int>> calls;
  auto measure = [&](int x1, int x2, int order) {
    calls.emplace_back(x1, x2, order);
    if (x1 == 101) knots.append({static_cast<std::int16_t>(order), (x1 + x2) / 2.0, 0.001 * order});
  };
  FileVersion map = read_file_version(path);
  auto found = FindAndSaveTiltMap(map, 3, 2048, 100, measure, knots);
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(*found, 3);
  EXPECT_EQ(calls.size(), 63u);
  EXPECT_EQ(calls.back(), (std::tuple{1948, 2048, 3}));
  EXPECT_EQ(telk::testing::read_file(path), " 3             2048 \r\n"
                                            " 1            150.5000      0.0010\r\n"
                                            " 2            150.5000      0.0020\r\n"
                                            " 3            150.5000      0.0030\r\n");
}

}  // namespace
}  // namespace telk::orders
