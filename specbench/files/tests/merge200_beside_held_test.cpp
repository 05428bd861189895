// The merge of two .200 spectra beside another program that holds the pair of the output it replaces (merged.200
// with merged.fds): a pair writer stopped between its two renames and Plusk stopped at its rename. In every trial
// the merge waits and puts its whole pair in place after the other change, or refuses naming the file; a reader
// never loads the other program's spectrum under the merged FDS file.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/merge200.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/pair_state.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace merge200_beside_held {

namespace fs = std::filesystem;
using telk::testing::PairBytes;
using telk::testing::write_file;

constexpr int kTrials = 20;
constexpr int32_t kPixels = 8;

// A .200 spectrum of `orders` rows (base + 1000 x row + pixel) and its FDS file's bytes.
std::string merge_spectrum(int32_t orders, int32_t base) {
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  std::vector<int32_t> v;
  for (int32_t k = 1; k <= orders; ++k)
    for (int32_t j = 1; j <= kPixels; ++j) v.push_back(base + 1000 * k + j);
  return LittleEndianRows(v, Spectrum200Header(kPixels, orders, "Star", false, now));
}
std::string merge_fds(int32_t orders, int32_t base) {
  std::vector<int32_t> w;
  for (int32_t k = 1; k <= orders; ++k)
    for (int32_t j = 1; j <= kPixels; ++j) w.push_back(40000000 + base + 1000 * k + j);
  return LittleEndianRows(w);
}

enum class Second { PairWriter, Plusk };
class Merge200BesideHeldOutput : public ::testing::TestWithParam<Second> {};

TEST_P(Merge200BesideHeldOutput, PutsItsWholePairAfterTheOtherOrRefusesByName) {
  telk::testing::ScratchDir scratch;
  // The inputs in a folder of their own: reading them waits for nothing the other program holds.
  const fs::path dir = scratch / "merge", in = scratch / "inputs";
  const fs::path target = dir / "merged.200", fds = dir / "merged.fds";
  fs::create_directories(in);
  write_file(in / "a.200", merge_spectrum(2, 0));
  write_file(in / "a.fds", merge_fds(2, 0));
  write_file(in / "b.200", merge_spectrum(1, 500000));
  write_file(in / "b.fds", merge_fds(1, 500000));
  auto prepare = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_file(target, merge_spectrum(3, 9000000));
    write_file(fds, merge_fds(3, 9000000));
  };
  auto merge = [&] {
    platform::ScriptedDialogs dialogs;
    const bool merged = Merge200Files({in / "a.200", in / "a.fds", in / "b.200", in / "b.fds", target}, dialogs);
    std::string said;
    for (const std::string& t : dialogs.texts()) said += t + "\n";
    return merged ? std::string() : said + " ";
  };
  telk::testing::HeldSecondProgram second;
  if (GetParam() == Second::PairWriter) {
    second.pair_writer = [target, fds] {
      const PairRewrite held(target, fds);
      return static_cast<bool>(replace_spectrum_and_fds(held, target, fds, merge_fds(3, 7000000),
                                                        [&](const fs::path& pending) {
                                                          return write_file_atomically(pending,
                                                                                       merge_spectrum(3, 7000000));
                                                        }));
    };
  } else {
    second.argv = {telk::testing::built_program("Plusk").string(), "1", "merged.200"};
    second.name = "merged.200";
  }
  // The pairs: as put, the merge's alone, the other program's alone, and the merge's after the other's.
  prepare();
  const PairBytes old_pair = telk::testing::read_pair_bytes(target);
  ASSERT_EQ(merge(), "");
  const PairBytes merged = telk::testing::read_pair_bytes(target);
  ASSERT_NE(merged.fds, old_pair.fds);
  prepare();
  ASSERT_TRUE(telk::testing::run_second_program_whole(dir, second));
  const PairBytes other = telk::testing::read_pair_bytes(target);
  ASSERT_NE(other.data, old_pair.data);
  const std::vector<std::pair<std::string, PairBytes>> known = {
      {"the merged pair", merged}, {"the other program's pair", other}, {"the old pair", old_pair}};
  auto state = [&] { return telk::testing::pair_label(telk::testing::read_pair_bytes(target), known); };
  const std::string after_other = state();
  ASSERT_EQ(merge(), "");
  ASSERT_EQ(state(), "the merged pair");

  auto work = [&] {
    const std::string said = merge();
    return said.empty() ? 0 : said.find(target.string()) != std::string::npos ? 1 : 2;
  };
  const telk::testing::HeldTrialTally tally = telk::testing::trials_beside_held_pair(
      kTrials, dir, prepare, work, second, state, "the merged pair", after_other);
  TELK_REQUIRE(!tally.untraced, telk::testing::kNoProcessTracing);
  std::cout << "Merge200: wrote " << tally.wrote << ", refused by name " << tally.refused << ", faults "
            << tally.faults.size() << " of " << kTrials << "\n";
  EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " of " << kTrials << " trials:\n"
                                    << ::testing::PrintToString(tally.faults);
  EXPECT_EQ(tally.wrote + tally.refused, kTrials);
  EXPECT_GT(tally.wrote, 0);
}

INSTANTIATE_TEST_SUITE_P(Merge200, Merge200BesideHeldOutput, ::testing::Values(Second::PairWriter, Second::Plusk),
                         [](const ::testing::TestParamInfo<Second>& info) {
                           return std::string(info.param == Second::PairWriter ? "beside_a_pair_writer"
                                                                               : "beside_Plusk");
                         });

}  // namespace merge200_beside_held
}  // namespace telk::specbench
