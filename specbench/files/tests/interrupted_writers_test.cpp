// Writers that update a file in place or write a pair of files, killed (SIGKILL) at every file-changing system
// call in turn: what is left is always the old state or the new one, or for the .200/.fds pair a spectrum
// without FDS file, never a mixture.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/files/file200.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/files/spectrum_record.hpp"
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
  if (seen.empty()) GTEST_SKIP() << "a child process cannot be traced here";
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

TEST(InterruptedWriters, SpectrumAndFdsFileAreNeverOfTwoStates) {
  telk::testing::ScratchDir dir;
  const BinaryOutput out = BinaryOutputFor(dir / "star.200");
  const fits::LocalTimeSource now = [] {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mday = 1;
    return t;
  };
  ASSERT_TRUE(WriteFitsOr200(orders_starting_at(5000.0), "S", out, now));
  const std::string old_pair = state_of(out.path) + "|" + state_of(out.fds);
  const std::string old200 = read_file(out.path), old_fds = read_file(out.fds);
  const std::vector<std::string> seen = telk::testing::kill_trials(
      [&] {
        write_file(out.path, old200);
        write_file(out.fds, old_fds);
      },
      [&] { (void)WriteFitsOr200(orders_starting_at(6000.0), "S", out, now); },
      [&] { return state_of(out.path) + "|" + state_of(out.fds); });
  if (seen.empty()) GTEST_SKIP() << "a child process cannot be traced here";
  const std::string new_pair = seen.back();
  ASSERT_NE(new_pair, old_pair);
  const std::string new200 = new_pair.substr(0, new_pair.find('|'));
  ASSERT_EQ(new200.size(), old200.size());  // the same sizes: only the contents tell the states apart
  ASSERT_EQ(read_file(out.fds).size(), old_fds.size());
  int without_fds = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const bool spectrum_alone = seen[k] == old200 + "|<none>" || seen[k] == new200 + "|<none>";
    EXPECT_TRUE(seen[k] == old_pair || seen[k] == new_pair || spectrum_alone);
    without_fds += spectrum_alone ? 1 : 0;
  }
  EXPECT_GE(seen.size(), 5u);
  EXPECT_GT(without_fds, 0);  // the narrow window in which the loader reports the FDS file missing was hit
}

}  // namespace
}  // namespace telk::specbench
