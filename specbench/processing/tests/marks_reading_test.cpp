// Reading marks files of both layouts and converting old .dis/.con files.
#include "specbench/processing/marks_reading.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;

// An old file: one record per order of `room` marks, each a float count and (x, y) float pairs, little-endian.
std::string old_file(const std::vector<std::vector<std::pair<float, float>>>& orders, int room) {
  std::string out;
  for (const auto& marks : orders) {
    std::string rec;
    telk::testing::put_float(rec, static_cast<float>(marks.size()), false);
    for (const auto& [x, y] : marks) {
      telk::testing::put_float(rec, x, false);
      telk::testing::put_float(rec, y, false);
    }
    rec.resize(static_cast<std::size_t>(8 * room + 4), '\0');
    out += rec;
  }
  return out;
}

TEST(MarksReading, OldFileOfThreeOrdersBecomesA136ByteMarksFile) {
  ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  spectra.record(slot).OrderCount = 3;
  telk::testing::write_file(dir / "s.dis",
                            old_file({{{10, 5000}, {20, 5001}}, {}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5.5f, 5}}}, 30));
  const MarksList third = ReadOrderMarks((dir / "s.dcm").string(), 3, 3);
  const std::string bytes = telk::testing::read_file(dir / "s.dcm");
  EXPECT_EQ(bytes.size(), 136u);
  ASSERT_EQ(third.count, 5);
  EXPECT_EQ(third.x[5], 5.5f);
  EXPECT_EQ(third.y[1], 1.0f);
  const MarksList second = ReadOrderMarks((dir / "s.dcm").string(), 3, 2);
  EXPECT_EQ(second.count, 0);
  EXPECT_EQ(second.x.size(), 31u) << "30 empty slots after the unused index 0";
  const MarksList first = ReadOrderMarks((dir / "s.dcm").string(), 3, 1);
  ASSERT_EQ(first.count, 2);
  EXPECT_EQ(first.x[2], 20.0f);
  EXPECT_EQ(first.y[2], 5001.0f);
  EXPECT_TRUE(std::filesystem::exists(dir / "s.dis")) << "the old file stays";
}

TEST(MarksReading, RecordsOfTwentyOrdersAndOfOneOrder) {
  ScratchDir dir;
  std::vector<std::vector<std::pair<float, float>>> orders(20);
  orders[19] = {{7, 6000}, {9, 6001}};
  const std::string twenty = old_file(orders, 30);
  ASSERT_EQ(twenty.size(), 20u * 244u);
  EXPECT_EQ(telk::testing::get_float(twenty, 4636, false), 2.0f) << "order 20's record starts at byte 4636";
  telk::testing::write_file(dir / "t.dis", twenty);
  auto m = ReadAnyMarksFile((dir / "t.dis").string(), 30, 20);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(m->y[2], 6001.0f);
  EXPECT_EQ(OldMarksCapacity(20), 30);
  EXPECT_EQ(OldMarksCapacity(1), 100);
  EXPECT_EQ(old_file({{{1, 2}}}, 100).size(), 804u);
  // Another extension: nothing read.
  EXPECT_FALSE(ReadAnyMarksFile((dir / "t.txt").string(), 30, 1));
  // A missing file: no marks.
  auto none = ReadAnyMarksFile((dir / "missing.dcm").string(), 30, 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0);
}

TEST(MarksReading, OwnFileUsesTheSpectrumsOrderCountAnyFileItsOwn) {
  ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t two = spectra.append_slot();
  spectra.record(two).OrderCount = 2;
  const float x[] = {11, 12, 13}, y[] = {5011, 5012, 5013};
  ASSERT_TRUE(WriteOrderMarksFile(dir / "a.dcm", spectra, two, 1, 3, x, y));
  const int16_t five = spectra.append_slot();
  spectra.record(five).OrderCount = 5;
  auto any = ReadAnyMarksFile((dir / "a.dcm").string(), 30, 1);
  ASSERT_TRUE(any);
  ASSERT_EQ(any->count, 3);
  EXPECT_EQ(any->x[3], 13.0f);
  // Read as if laid out for five orders: the count of order 1 is the same, the marks' places are not, and the
  // file is too short for them, so the order has no marks rather than wrong ones.
  const MarksList own = ReadOrderMarks((dir / "a.dcm").string(), 5, 1);
  EXPECT_EQ(own.count, 0);
}

TEST(MarksReading, BadCountsAreNoMarksAndBlanksAreTrimmed) {
  ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  spectra.record(slot).OrderCount = 2;
  // Order 1 claims 31 marks in a record with room for 30; order 2 claims 1e9.
  std::string old = old_file({{}, {}}, 30);
  std::string c31, cbig;
  telk::testing::put_float(c31, 31.0f, false);
  telk::testing::put_float(cbig, 1e9f, false);
  old.replace(0, 4, c31);
  old.replace(244, 4, cbig);
  telk::testing::write_file(dir / "b.CON", old);
  std::string path = "  " + (dir / "b.CCM").string() + " ";
  EXPECT_EQ(ConvertOldMarksFile(path, 2), 1);
  EXPECT_EQ(path, (dir / "b.CCM").string());
  EXPECT_EQ(ReadOrderMarks(path, 2, 1).count, 0);
  EXPECT_EQ(ReadOrderMarks(path, 2, 2).count, 0);
  std::string none = (dir / "c.ccm").string();
  EXPECT_EQ(ConvertOldMarksFile(none, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

TEST(MarksReading, DispersionMarksOfTheCurrentOrderFillTheRecordKeepingItsSlots) {
  ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  SpectrumRecord& r = spectra.record(slot);
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  const float x[] = {40.5f, 7.0f}, y[] = {6562.8f, 4861.3f};
  ASSERT_TRUE(WriteOrderMarksFile(dir / "s.dcm", spectra, slot, 1, 2, x, y));
  r.MarkX.assign(101, 0.0f);  // the 100 places of a single-order spectrum
  r.MarkY.assign(101, 0.0f);
  EXPECT_EQ(ReadDispersionMarks(r, (dir / "s.dcm").string()), 2);
  EXPECT_EQ(r.MarkCount, 2);
  EXPECT_EQ(r.MarkX.size(), 101u);
  EXPECT_EQ(r.MarkX[1], 40.5f);
  EXPECT_EQ(r.MarkY[2], 4861.3f);
  EXPECT_EQ(r.MarkX[3], 0.0f);
  // No file (and no old file to convert): no marks, the places stay.
  r.MarkX[5] = 9.0f;
  EXPECT_EQ(ReadDispersionMarks(r, (dir / "none.dcm").string()), 0);
  EXPECT_EQ(r.MarkCount, 0);
  EXPECT_EQ(r.MarkX.size(), 101u);
  EXPECT_EQ(r.MarkX[5], 0.0f);
}

}  // namespace
}  // namespace telk::specbench
