// Tests of ReadMaskFile: .msk files, databases through a scripted reader (re-ordering and repairs), refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
#include "recording_view.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::orders::testing::RecordingView;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Image 100 x 80, aperture 10, zone half-width 2.
MaskReadSettings settings() {
  MaskReadSettings s;
  s.image_width = 100;
  s.image_height = 80;
  s.aperture = 10;
  s.search_min_by_y = 2;
  return s;
}

// Two orders on the lines y = 20 + 0.1 x and y = 50 + 0.1 x, five marks each.
std::string two_orders(const std::string& type, int label1 = 101, int label2 = 102) {
  return type + "\r\n 2 \r\n 5  " + std::to_string(label1) +
         " \r\n 10  21  30  23  50  25  70  27  90  29 \r\n 5 " + std::to_string(label2) +
         "\r\n10,51,30,53 50 55\r\n70 57 90 59\r\n";
}

// A table that a refused read must leave exactly as it is.
ApertureTable previous_table() {
  ApertureTable t;
  t.limits.resize(3, 1, 7, 42.0f);
  t.order_mark_count = {7};
  t.order_mark_x.resize(1, 1, 3.0f);
  t.order_mark_y.resize(1, 1, 4.0f);
  t.mask_type = "ANALIZATOR";
  t.from_database = false;
  return t;
}

void expect_same(const ApertureTable& a, const ApertureTable& b) {
  EXPECT_EQ(a.limits, b.limits);
  EXPECT_EQ(a.order_mark_count, b.order_mark_count);
  EXPECT_EQ(a.order_mark_x, b.order_mark_x);
  EXPECT_EQ(a.order_mark_y, b.order_mark_y);
  EXPECT_EQ(a.mask_type, b.mask_type);
  EXPECT_EQ(a.from_database, b.from_database);
}

TEST(ReadMaskFile, CentralMaskGivesTracesAperturesAndZonesHalfWayToTheNeighbour) {
  ScratchDir dir;
  write_file(dir / "a.msk", two_orders("CENTRAL"));
  ApertureTable table = previous_table();
  RecordingView view;
  auto r = ReadMaskFile((dir / "a.msk").string(), table, settings(), false, false, view);
  ASSERT_TRUE(r.ok) << (view.messages.empty() ? "" : view.messages[0]);
  EXPECT_EQ(r.order_count, 2);
  EXPECT_EQ(table.mask_type, "CENTRAL");
  EXPECT_FALSE(table.from_database);
  ASSERT_EQ(table.width(), 100);
  ASSERT_EQ(table.order_count(), 2);
  EXPECT_EQ(table.order_mark_count, (std::vector<int>{5, 5}));
  ASSERT_EQ(table.order_mark_x.size1(), 10u);  // NAXIS1 \ 10 places per order
  EXPECT_EQ(table.order_mark_x(3, 2), 50.0f);
  EXPECT_EQ(table.order_mark_y(3, 2), 55.0f);
  EXPECT_EQ(table.order_mark_x(6, 1), 0.0f);
  // Both centres 30 rows apart: h = 15, w = 2, A / 2 = 5; the same offsets for both orders.
  const float offsets[7] = {-17, -13, -5, 0, 5, 13, 17};
  for (int o = 1; o <= 2; ++o)
    for (int c = 1; c <= 100; ++c)
      for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(::testing::Message() << "order " << o << " column " << c << " limit " << k);
        const double centre = (o == 1 ? 20.0 : 50.0) + 0.1 * c;
        EXPECT_NEAR(table.at(c, o, k), centre + offsets[k - 1], 2e-4);
      }
  // Without `show` nothing is drawn, but the mask details and the refresh still come.
  EXPECT_TRUE(view.crosses.empty());
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.count("details"), 1);
  EXPECT_EQ(view.count("refresh"), 1);
  EXPECT_GE(view.yields, 2);
}

TEST(ReadMaskFile, AnalizatorAndOtherLabelsGiveTheSameTable) {
  ScratchDir dir;
  write_file(dir / "c.msk", two_orders("CENTRAL"));
  write_file(dir / "a.msk", two_orders("ANALIZATOR", 7, 9));
  ApertureTable central, analizator;
  RecordingView view;
  ASSERT_TRUE(ReadMaskFile((dir / "c.msk").string(), central, settings(), false, false, view).ok);
  ASSERT_TRUE(ReadMaskFile((dir / "a.msk").string(), analizator, settings(), false, false, view).ok);
  EXPECT_EQ(analizator.mask_type, "ANALIZATOR");
  analizator.mask_type = "CENTRAL";
  expect_same(central, analizator);
}

TEST(ReadMaskFile, ShowDrawsAYellowCrossPerMark) {
  ScratchDir dir;
  write_file(dir / "a.msk", two_orders("CENTRAL"));
  ApertureTable table;
  RecordingView view;
  ASSERT_TRUE(ReadMaskFile((dir / "a.msk").string(), table, settings(), true, false, view).ok);
  ASSERT_EQ(view.crosses.size(), 10u);
  EXPECT_EQ(view.crosses[5].x, 10.0f);
  EXPECT_EQ(view.crosses[5].y, 51.0f);
  EXPECT_EQ(view.crosses[5].colour, MarkColour::Yellow);
  EXPECT_EQ(view.count("details"), 1);
  EXPECT_TRUE(view.messages.empty());
}

TEST(ReadMaskFile, ZoneWidthZeroMakesTheZoneEdgesCoincide) {
  ScratchDir dir;
  write_file(dir / "a.msk", two_orders("CENTRAL"));
  auto s = settings();
  s.search_min_by_y = 0;
  s.aperture = 99;  // real halving: 49.5
  ApertureTable table;
  RecordingView view;
  ASSERT_TRUE(ReadMaskFile((dir / "a.msk").string(), table, s, false, false, view).ok);
  EXPECT_EQ(table.at(40, 1, 1), table.at(40, 1, 2));
  EXPECT_EQ(table.at(40, 2, 6), table.at(40, 2, 7));
  EXPECT_NEAR(table.at(40, 1, 5) - table.at(40, 1, 4), 49.5, 1e-4);
}

TEST(ReadMaskFile, OneOrderMaskIsReadWithZonesJustOutsideTheAperture) {
  ScratchDir dir;
  write_file(dir / "one.msk", "CENTRAL\r\n 1 \r\n 4  101 \r\n 10  40  40  40  60  40  90  40 \r\n");
  ApertureTable table;
  RecordingView view;
  auto r = ReadMaskFile((dir / "one.msk").string(), table, settings(), false, false, view);
  ASSERT_TRUE(r.ok) << (view.messages.empty() ? "" : view.messages[0]);
  EXPECT_EQ(r.order_count, 1);
  const float expected[7] = {31, 35, 35, 40, 45, 45, 49};  // A / 2 = 5, w = 2
  for (int c : {1, 50, 100})
    for (int k = 1; k <= 7; ++k) EXPECT_NEAR(table.at(c, 1, k), expected[k - 1], 1e-4) << c << " " << k;
}

// Marks set with the cursor on the picture's first pixels lie at column or row 0, those on its padding a few pixels
// beyond the image; the suite writes them as they are, and they are read and fitted like any other.
TEST(ReadMaskFile, MarksOnThePictureEdgesAreRead) {
  ScratchDir dir;
  write_file(dir / "edge.msk", "CENTRAL\r\n 1 \r\n 4  101 \r\n 0  0  40  20  80  40  104  52 \r\n");
  ApertureTable table;
  RecordingView view;
  auto r = ReadMaskFile((dir / "edge.msk").string(), table, settings(), true, false, view);
  ASSERT_TRUE(r.ok) << (view.messages.empty() ? "" : view.messages[0]);
  EXPECT_EQ(table.order_mark_x(1, 1), 0.0f);
  EXPECT_EQ(table.order_mark_y(4, 1), 52.0f);
  ASSERT_EQ(view.crosses.size(), 4u);
  EXPECT_EQ(view.crosses[0].x, 0.0f);
  for (int c : {1, 37, 100}) EXPECT_NEAR(table.at(c, 1, 4), 0.5 * c, 1e-4) << c;  // the marks lie on y = x / 2
}

// The order finders can write more marks than the table has places (NAXIS1 \ 10, here 10): the trace goes through
// all of them, the table keeps the first ten. The first ten marks lie in three columns only, so a trace through
// them alone could not be fitted; with the eleventh all lie on y = 20 + 0.1 x.
TEST(ReadMaskFile, MarksBeyondTheTablesPlacesGoIntoTheTraceOnly) {
  ScratchDir dir;
  write_file(dir / "many.msk", "CENTRAL\r\n 1 \r\n 11  101 \r\n 10  21  10  21  10  21  10  21  30  23  30  23  30  23 "
                               " 50  25  50  25  50  25  90  29 \r\n");
  ApertureTable table = previous_table();
  RecordingView view;
  auto r = ReadMaskFile((dir / "many.msk").string(), table, settings(), true, false, view);
  ASSERT_TRUE(r.ok) << (view.messages.empty() ? "" : view.messages[0]);
  EXPECT_EQ(table.order_mark_count, (std::vector<int>{10}));
  ASSERT_EQ(table.order_mark_x.size1(), 10u);
  EXPECT_EQ(table.order_mark_x(10, 1), 50.0f);
  EXPECT_EQ(view.crosses.size(), 11u);
  for (int c : {1, 50, 100}) EXPECT_NEAR(table.at(c, 1, 4), 20.0 + 0.1 * c, 1e-4) << c;
}

struct BadMask {
  const char* name;
  const char* text;   // nullptr: no file at all
  const char* fault;  // part of the message
};

const BadMask kBadMasks[] = {
    {"Missing", nullptr, "cannot be read"},
    {"EndsEarly", "CENTRAL\n2\n5 101\n10 21 30 23 50 25 70 27 90 29\n5 102\n10 51 30 53\n", "ends before"},
    {"NonNumericMark", "CENTRAL\n1\n4 101\n10 21 30 x23 50 25 70 27\n", "is not a number"},
    {"NonNumericCount", "CENTRAL\ntwo\n", "is not a number"},
    {"FractionalCount", "CENTRAL\n1.5\n", "whole number"},
    {"NoOrders", "CENTRAL\n0\n", "order count 0"},
    {"MoreOrdersThanRows", "CENTRAL\n81\n", "order count 81"},
    {"TooFewMarks", "CENTRAL\n1\n3 101\n10 21 30 23 50 25\n", "has 3 marks"},
    {"RepeatedColumns", "CENTRAL\n1\n4 101\n10 21 10 22 50 25 50 26\n", "only 2 distinct columns"},
    // Centres 4e38 apart: the half-distance to the neighbour, and so the zones, lie beyond the float range.
    {"ZonesBeyondFloatRange",
     "CENTRAL\n2\n4 101\n10 2e38 30 2e38 50 2e38 70 2e38\n4 102\n10 -2e38 30 -2e38 50 -2e38 70 -2e38\n",
     "leave the number range"},
    {"EmptyItem", "CENTRAL\n1\n4,,101\n10 21 30 23 50 25 70 27\n", "is not a number"},
    // Lines ended by a lone CR are counted as lines in the message too.
    {"CrOnlyLineEnds", "CENTRAL\r1\r4 101\r10 21 30 x23 50 25 70 27\r", "(\"x23\", line 4)"},
    {"MixedLineEnds", "CENTRAL\r\n1\n4 101\r\r10 21 30 23 50 25 70 1e39\r", "(\"1e39\", line 5)"},
};

class RefusedMask : public ::testing::TestWithParam<BadMask> {};

TEST_P(RefusedMask, LeavesTheTableUnchangedWithAMessage) {
  ScratchDir dir;
  const auto path = (dir / "bad.msk").string();
  if (GetParam().text != nullptr) write_file(path, GetParam().text);
  ApertureTable table = previous_table();
  RecordingView view;
  auto r = ReadMaskFile(path, table, settings(), true, false, view);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.order_count, 0);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find(path), std::string::npos) << view.messages[0];
  EXPECT_NE(view.messages[0].find(GetParam().fault), std::string::npos) << view.messages[0];
  EXPECT_TRUE(view.crosses.empty());
  EXPECT_EQ(view.count("details"), 0);
  expect_same(table, previous_table());
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedMask, ::testing::ValuesIn(kBadMasks),
                         [](const auto& info) { return std::string(info.param.name); });

// A database reader that hands out fixed offsets from fixed centres, so that the repairs can be checked apart
// from the file format.
class ScriptedReader : public ApertureDatabaseReader {
 public:
  struct Record {
    float centre_at_1;   // centre at column 1; the centre rises 0.01 row per column
    float offsets[7];    // limits minus centre (offset 4 is 0)
  };
  std::vector<Record> records;
  bool fail = false;
  bool last_swap = false;

  int count_records(const std::string&) override { return static_cast<int>(records.size()); }
  Result read(const std::string& path, bool swap, int width, int orders, float* limits) override {
    last_swap = swap;
    if (fail) return Result::failure(path + ": record 2 ends within the record");
    for (int k = 1; k <= 7; ++k)
      for (int o = 1; o <= orders; ++o)
        for (int c = 1; c <= width; ++c)
          limits[(c - 1) + width * ((o - 1) + orders * (k - 1))] =
              records[o - 1].centre_at_1 + 0.01f * (c - 1) + records[o - 1].offsets[k - 1];
    return Result::success();
  }
};

TEST(ReadMaskFile, DatabaseOrdersAreReversedWhenTheyRunDownward) {
  ScratchDir dir;
  write_file(dir / "apx", "# any\nbegin\n");
  ScriptedReader reader;
  reader.records = {{60, {-9, -7, -3, 0, 3, 7, 9}}, {30, {-9, -7, -3, 0, 3, 7, 9}}};
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    ApertureTable table = previous_table();
    RecordingView view;
    auto r = ReadMaskFile((dir / "apx").string(), table, settings(), show, false, view, reader);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.order_count, 2);
    EXPECT_TRUE(table.from_database);
    EXPECT_EQ(table.mask_type, "CENTRAL");
    EXPECT_EQ(table.order_mark_count, (std::vector<int>{0, 0}));
    EXPECT_FLOAT_EQ(table.at(1, 1, 4), 30.0f);
    EXPECT_FLOAT_EQ(table.at(100, 2, 4), 60.99f);
    EXPECT_FLOAT_EQ(table.at(100, 2, 7), 69.99f);
    if (show) {
      EXPECT_EQ(view.messages, (std::vector<std::string>{"Orders sequence rearranged!"}));
      EXPECT_EQ(view.events, (std::vector<std::string>{"message", "wait+", "details", "wait-", "refresh"}));
    } else {
      EXPECT_TRUE(view.messages.empty());
      EXPECT_TRUE(view.events.empty());  // neither overlay nor refresh without `show`
    }
  }
}

TEST(ReadMaskFile, DatabaseZonesAreSwappedAndMovedBelowTheCentre) {
  ScratchDir dir;
  write_file(dir / "apx", "# any\nbegin\n");
  ScriptedReader reader;
  reader.records = {
      // Upper range given first, each range upside down, and the aperture edges exchanged.
      {20, {9, 7, 3, 0, -3, -7, -9}},
      // The lower zone lies wholly above the centre (offsets 4..6): mirrored below with its width kept.
      {50, {4, 6, -3, 0, 3, 7, 9}},
      // The upper zone lies below the centre.
      {80, {-9, -7, -3, 0, 3, -6, -2}},
  };
  ApertureTable table;
  RecordingView view;
  ASSERT_TRUE(ReadMaskFile((dir / "apx").string(), table, settings(), true, true, view, reader).ok);
  const float expected[3][7] = {{-9, -7, -3, 0, 3, 7, 9}, {-6, -4, -3, 0, 3, 7, 9}, {-9, -7, -3, 0, 3, 2, 6}};
  for (int o = 1; o <= 3; ++o)
    for (int c : {1, 37, 100})
      for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(::testing::Message() << o << " " << c << " " << k);
        EXPECT_NEAR(table.at(c, o, k) - table.at(c, o, 4), expected[o - 1][k - 1], 1e-4);
      }
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.count("tilt"), 1);  // the overlay asked for instead of the mask details
  EXPECT_EQ(view.count("details"), 0);
}

TEST(ReadMaskFile, SingleDatabaseRecordStaysAsRead) {
  ScratchDir dir;
  write_file(dir / "apx", "# any\nbegin\n");
  ScriptedReader reader;
  reader.records = {{50, {9, 7, 3, 0, -3, -7, -9}}};
  auto s = settings();
  s.rotated = true;
  ApertureTable table;
  RecordingView view;
  ASSERT_TRUE(ReadMaskFile((dir / "apx").string(), table, s, false, false, view, reader).ok);
  EXPECT_TRUE(reader.last_swap);
  EXPECT_FLOAT_EQ(table.at(1, 1, 1) - table.at(1, 1, 4), 9.0f);
  EXPECT_FLOAT_EQ(table.at(1, 1, 7) - table.at(1, 1, 4), -9.0f);
}

TEST(ReadMaskFile, UnknownOrUnreadableDatabaseLeavesTheTable) {
  ScratchDir dir;
  // "central" in lower case is not a mask type: the file goes the database way and is no database either.
  write_file(dir / "lower.msk", two_orders("central"));
  ApertureTable table = previous_table();
  RecordingView view;
  auto r = ReadMaskFile((dir / "lower.msk").string(), table, settings(), false, false, view);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.order_count, 0);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"Unknown file-type"}));
  expect_same(table, previous_table());

  ScriptedReader reader;
  reader.records = {{20, {-9, -7, -3, 0, 3, 7, 9}}, {50, {-9, -7, -3, 0, 3, 7, 9}}};
  reader.fail = true;
  RecordingView view2;
  r = ReadMaskFile((dir / "lower.msk").string(), table, settings(), true, false, view2, reader);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(view2.messages.size(), 1u);
  EXPECT_NE(view2.messages[0].find("record 2 ends within the record"), std::string::npos);
  expect_same(table, previous_table());

  // More records than the image has rows.
  reader.fail = false;
  reader.records.assign(81, {20, {-9, -7, -3, 0, 3, 7, 9}});
  RecordingView view3;
  r = ReadMaskFile((dir / "lower.msk").string(), table, settings(), true, false, view3, reader);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(view3.messages.size(), 1u);
  EXPECT_NE(view3.messages[0].find("81 records"), std::string::npos);
  expect_same(table, previous_table());
}

#if TELK_ORDERS_HAVE_LIBRARY_READER
// One database record as IRAF and the suite write it: centre, low and high pairs, the "sample" ranges, a Chebyshev
// trace of two terms on 1..100 with the coefficients 0 and 4.95 (the centre plus 0.1 x - 5.05).
std::string database_record(int number, const char* centre, const char* low, const char* high, const char* sample) {
  const std::string n = std::to_string(number);
  return "begin\taperture x " + n + " " + centre + "\n\timage\tx\n\taperture\t" + n + "\n\tbeam\t" + n +
         "\n\tcenter\t" + centre + "\n\tlow\t" + low + "\n\thigh\t" + high +
         "\n\tbackground\n\t\txmin -9.\n\t\txmax 9.\n\t\tfunction chebyshev\n\t\torder 1\n\t\tsample " + sample +
         "\n\t\tnaverage -3\n\t\tniterate 0\n\t\tlow_reject 3.\n\t\thigh_reject 3.\n\t\tgrow 0.\n\taxis\t1\n"
         "\tcurve\t6\n\t\t1.\n\t\t2.\n\t\t1.\n\t\t100.\n\t\t0.\n\t\t4.95\n\n";
}

// A database of a rotated image read through the numerical library: the first values of the pairs count, the
// records (centres 60 and 30) are put in ascending order, and the zones of the record that gives its upper range
// first are exchanged. Worked by hand: centre of order 1 = 30 + 0.1 x - 5.05, every order's offsets -9 -7 -3 0 3 7 9
// in the file; the aperture's edges -3 and 3 give the sum's first and last rows -2.5 and 2.5.
TEST(ReadMaskFile, RotatedDatabaseThroughTheLibraryIsReversedAndRepaired) {
  ScratchDir dir;
  write_file(dir / "apx", "# 10:00 13.12.2026\n" + database_record(1, "60. 50.", "-3. -1.", "3. 1.", "7:9 -9:-7") +
                              database_record(2, "30. 70.", "-3. -1.", "3. 1.", "-9:-7,7:9"));
  auto s = settings();
  s.rotated = true;
  ApertureTable table = previous_table();
  RecordingView view;
  auto r = ReadMaskFile((dir / "apx").string(), table, s, true, false, view);
  ASSERT_TRUE(r.ok) << (view.messages.empty() ? "" : view.messages[0]);
  EXPECT_EQ(r.order_count, 2);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"Orders sequence rearranged!"}));
  const float offsets[7] = {-9, -7, -2.5, 0, 2.5, 7, 9};
  for (int o = 1; o <= 2; ++o)
    for (int c : {1, 50, 100})
      for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(::testing::Message() << o << " " << c << " " << k);
        EXPECT_NEAR(table.at(c, o, k), (o == 1 ? 30.0 : 60.0) + 0.1 * c - 5.05 + offsets[k - 1], 2e-4);
      }
}

// Hostile databases read through the library: each is refused with a message naming the fault, and the table
// stays as it was. A curve count that is not a number used to end the program with an exception from the library,
// and a curve of no known type used to give an order whose seven limits all lay at row 0.
TEST(ReadMaskFile, HostileDatabasesThroughTheLibraryAreRefused) {
  const std::string good = database_record(1, "50. 20.", "-1. -3.", "1. 3.", "-9:-7,7:9");
  auto with_curve = [](const std::string& record, const std::string& curve) {
    return record.substr(0, record.find("\tcurve\t")) + "\tcurve\t" + curve;
  };
  const struct {
    const char* name;
    std::string text;
    const char* fault;
  } cases[] = {
      {"curve count not a number", "# 10:00\n" + good + with_curve(good, "nan\n\t\t1.\n"), "cannot be read"},
      {"curve count huge", "# 10:00\n" + with_curve(good, "2000000000\n\t\t1.\n"), "curve count outside"},
      {"unknown curve type",
       "# 10:00\n" + good + with_curve(good, "6\n\t\t5.\n\t\t2.\n\t\t1.\n\t\t100.\n\t\t0.\n\t\t1.\n"),
       "record 2 gives no aperture"},
      {"curve type zero", "# 10:00\n" + with_curve(good, "6\n\t\t0.\n\t\t2.\n\t\t1.\n\t\t100.\n\t\t0.\n\t\t1.\n"),
       "record 1 gives no aperture"},
      {"truncated", "# 10:00\n" + good + good.substr(0, good.size() - 12), "aperture record 2"},
      {"centre not a number", "# 10:00\n" + database_record(1, "50. nan", "-1. -3.", "1. 3.", "-9:-7,7:9"),
       "record 1 gives no aperture"},
      {"centre not finite", "# 10:00\n" + database_record(1, "50. inf", "-1. -3.", "1. 3.", "-9:-7,7:9"),
       "record 1 gives no aperture"},
      {"centre beyond float", "# 10:00\n" + database_record(1, "50. 1e39", "-1. -3.", "1. 3.", "-9:-7,7:9"),
       "record 1 gives no aperture"},
      // Finite at column 1, beyond the float range further on: the whole table's check refuses it.
      {"trace beyond float",
       "# 10:00\n" + with_curve(good, "6\n\t\t1.\n\t\t2.\n\t\t1.\n\t\t100.\n\t\t3e38\n\t\t3e38\n"),
       "leave the number range"},
      {"lone CR line ends", "# 10:00\r" + [&] {
         std::string g = good;
         std::replace(g.begin(), g.end(), '\n', '\r');
         return g;
       }(), "Unknown file-type"},
      {"begin lines only", "# 10:00\nbegin\nbegin\nbegin\n", "record 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "apx", c.text);
    ApertureTable table = previous_table();
    RecordingView view;
    auto r = ReadMaskFile((dir / "apx").string(), table, settings(), true, false, view);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.order_count, 0);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find(c.fault), std::string::npos) << view.messages[0];
    EXPECT_EQ(view.count("details"), 0);
    expect_same(table, previous_table());
  }
  // The same record with a good curve is read.
  ScratchDir dir;
  write_file(dir / "apx", "# 10:00\n" + good);
  ApertureTable table = previous_table();
  RecordingView view;
  auto r = ReadMaskFile((dir / "apx").string(), table, settings(), false, false, view);
  ASSERT_TRUE(r.ok) << (view.messages.empty() ? "" : view.messages[0]);
  EXPECT_NEAR(table.at(50, 1, 4), 20.0 + 0.1 * 50 - 5.05, 1e-4);
}
#endif

// A .msk file with lone CR line ends gives the same table as one with CR LF.
TEST(ReadMaskFile, LoneCrLineEndsGiveTheSameTable) {
  ScratchDir dir;
  std::string cr = two_orders("CENTRAL");
  cr.erase(std::remove(cr.begin(), cr.end(), '\n'), cr.end());
  write_file(dir / "crlf.msk", two_orders("CENTRAL"));
  write_file(dir / "cr.msk", cr);
  ApertureTable a, b;
  RecordingView view;
  ASSERT_TRUE(ReadMaskFile((dir / "crlf.msk").string(), a, settings(), false, false, view).ok);
  ASSERT_TRUE(ReadMaskFile((dir / "cr.msk").string(), b, settings(), false, false, view).ok);
  expect_same(a, b);
}

TEST(WriteMaskFile, WritesWholeMarksInPrintFormAndReadsBack) {
  const std::vector<StoredOrder> orders{{{10, 40, 60, 90}, {40, 41, 41, 40}}};
  EXPECT_EQ(MaskFileText("CENTRAL", orders), "CENTRAL\r\n 1 \r\n 4  101 \r\n 10  40  40  41  60  41  90  40 \r\n");
  EXPECT_EQ(MaskFileText("ANALIZATOR", {{{1, 2}, {-3, 4}}, {{5}, {6}}}),
            "ANALIZATOR\r\n 2 \r\n 2  101 \r\n 1 -3  2  4 \r\n 1  102 \r\n 5  6 \r\n");
  // A one-order mask as the suite writes it is read.
  ScratchDir dir;
  const auto path = (dir / "one.msk").string();
  ASSERT_TRUE(WriteMaskFile(path, "CENTRAL", orders).ok());
  ApertureTable table;
  RecordingView view;
  auto r = ReadMaskFile(path, table, settings(), false, false, view);
  ASSERT_TRUE(r.ok) << (view.messages.empty() ? "" : view.messages[0]);
  EXPECT_EQ(r.order_count, 1);
  EXPECT_EQ(table.order_mark_count, (std::vector<int>{4}));
  EXPECT_EQ(table.order_mark_y(2, 1), 41.0f);
}

}  // namespace
}  // namespace telk::orders
