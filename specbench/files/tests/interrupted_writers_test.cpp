// Writers that update a file in place or write a pair of files, killed (SIGKILL) at every file-changing system
// call in turn: what is left is always the old state or the new one (for the .200/.fds pair as a reader finds it),
// never a mixture.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/files/file200.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::write_file;

std::string state_of(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) ? read_file(path) : std::string("<none>");
}

TEST(InterruptedWriters, MarksFileKeepsTheOldOrTheNewMarksOfTheOrder) {
  telk::testing::ScratchDir dir;
  const fs::path path = dir / "star.dcm";
  SpectrumSlots slots;
  const int16_t slot = slots.append_slot();
  slots.record(slot).OrderCount = 3;
  ASSERT_TRUE(WriteOrderMarksFile(path, slots, slot, 2, 3.0f, std::vector<float>{1, 2, 3},
                                  std::vector<float>{4, 5, 6}));
  const std::string old_marks = read_file(path);
  const std::vector<float> x = {11, 12, 13, 14}, y = {15, 16, 17, 18};
  const std::vector<std::string> seen = telk::testing::kill_trials(
      [&] { write_file(path, old_marks); },
      [&] { (void)WriteOrderMarksFile(path, slots, slot, 2, 4.0f, x, y); }, [&] { return state_of(path); });
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  const std::string new_marks = seen.back();
  ASSERT_NE(new_marks, old_marks);
  ASSERT_TRUE(ReadOrderMarksFile(path, 2, 0));
  EXPECT_EQ(ReadOrderMarksFile(path, 2, 0)->x, x);
  EXPECT_GE(seen.size(), 5u);  // killed at several steps of the write
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_TRUE(seen[k] == old_marks || seen[k] == new_marks);
  }
}

std::vector<AsciiOrderFile> orders_starting_at(double first_A) {
  std::vector<AsciiOrderFile> orders(2);
  for (int k = 0; k < 2; ++k) {
    orders[k].path = "o" + std::to_string(k) + ".txt";
    for (int j = 0; j < 8; ++j) {
      orders[k].x.push_back(first_A + 100.0 * k + 0.5 * j);
      orders[k].y.push_back(1000.0 + j + 10 * k);
    }
  }
  return orders;
}

// The pair as a reader finds it: settled, as every reader does first.
std::string pair_as_read(const BinaryOutput& out) {
  EXPECT_TRUE(settle_spectrum_pair(out.path));
  return state_of(out.path) + "|" + state_of(out.fds);
}

TEST(InterruptedWriters, SpectrumAndFdsFileAreNeverOfTwoStates) {
  telk::testing::ScratchDir dir;
  const BinaryOutput out = BinaryOutputFor(dir / "star.200");
  const fits::LocalTimeSource now = telk::testing::fixed_clock(2026, 1, 1);
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(out.path, out.fds), orders_starting_at(5000.0), "S", out, now));
  const std::string old_pair = state_of(out.path) + "|" + state_of(out.fds);
  const std::string old200 = read_file(out.path), old_fds = read_file(out.fds);
  // The files on disk at each kill, and the pair as a reader then finds it.
  std::vector<std::string> on_disk;
  const std::vector<std::string> seen = telk::testing::kill_trials(
      [&] {
        write_file(out.path, old200);
        write_file(out.fds, old_fds);
      },
      [&] { (void)WriteFitsOr200(telk::PairRewrite(out.path, out.fds), orders_starting_at(6000.0), "S", out, now); },
      [&] {
        on_disk.push_back(state_of(out.path) + "|" + state_of(out.fds));
        return pair_as_read(out);
      });
  TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
  const std::string new_pair = seen.back();
  ASSERT_NE(new_pair, old_pair);
  const std::string new200 = new_pair.substr(0, new_pair.find('|'));
  ASSERT_EQ(new200.size(), old200.size());  // the same sizes: only the contents tell the states apart
  ASSERT_EQ(read_file(out.fds).size(), old_fds.size());
  int finished_by_reader = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_TRUE(seen[k] == old_pair || seen[k] == new_pair) << seen[k].substr(0, 200);
    finished_by_reader += on_disk[k] != seen[k] ? 1 : 0;
  }
  EXPECT_GE(seen.size(), 5u);
  // The old pair stays whole until the new one is complete: no kill leaves the old .200 file without its FDS file.
  for (const std::string& s : on_disk) EXPECT_EQ(s.find("|<none>"), std::string::npos);
  // The kills between the two renames were hit, and the reader finished those replacements.
  EXPECT_GT(finished_by_reader, 0);
  for (const char* name : {".star.200.telk-pair", ".star.fds.telk-pair"}) EXPECT_FALSE(fs::exists(dir / name));
}

// A reader of the .200 file finishes an interrupted replacement before it reads: the spectrum loaded after a kill
// between the two renames is the new one with its new wavelengths.
TEST(InterruptedWriters, TheLoaderFinishesAnInterruptedPairReplacement) {
  telk::testing::ScratchDir dir;
  const BinaryOutput out = BinaryOutputFor(dir / "star.200");
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(out.path, out.fds), orders_starting_at(5000.0), "S", out, {}));
  const std::string old200 = read_file(out.path), old_fds = read_file(out.fds);
  // A writer killed after the FDS file's rename: the old .200 file, the new FDS file, the new .200 file waiting
  // under its pair name.
  {
    telk::testing::StalledPairWriter writer([&] { return WriteFitsOr200(telk::PairRewrite(out.path, out.fds), orders_starting_at(6000.0), "S", out, {}).ok(); });
    ASSERT_TRUE(writer.stalled());
    writer.kill();
  }
  ASSERT_EQ(read_file(out.path), old200);
  const std::string new200 = read_file(dir / ".star.200.telk-pair"), new_fds = read_file(out.fds);
  ASSERT_NE(new_fds, old_fds);
  Spectrum200Data data;
  ASSERT_TRUE(Read200Data(out.path, 16, data));
  EXPECT_EQ(read_file(out.path), new200);
  EXPECT_FALSE(fs::exists(dir / ".star.200.telk-pair"));
  // Only the record of the replacement and the new FDS file complete (killed while the new .200 file was
  // written): they are dropped, the old pair stays.
  write_file(dir / ".star.200.telk-pair-of", "none\n" + out.fds.string() + "\n");
  write_file(dir / ".star.fds.telk-pair", "xxxx");
  ASSERT_TRUE(Read200Data(out.path, 16, data));
  EXPECT_EQ(read_file(out.fds), new_fds);
  EXPECT_FALSE(fs::exists(dir / ".star.fds.telk-pair"));
  EXPECT_FALSE(fs::exists(dir / ".star.200.telk-pair-of"));
  // A new FDS file waiting without that record is another spectrum's (star.fits naming star.fds): left to it.
  write_file(dir / ".star.fds.telk-pair", "yyyy");
  ASSERT_TRUE(Read200Data(out.path, 16, data));
  EXPECT_EQ(read_file(out.fds), new_fds);
  EXPECT_EQ(read_file(dir / ".star.fds.telk-pair"), "yyyy");
}

}  // namespace
}  // namespace telk::specbench
