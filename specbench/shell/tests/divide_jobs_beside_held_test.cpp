// The divide dialog's divide jobs (a group of FITS spectra, and telk20t's .200 files) beside another program that
// holds the pair of the output they replace: a pair writer stopped between its two renames and Plusk stopped at
// its rename. In every trial the job waits and puts its output in place after the other change, or refuses naming
// the file; it never says it wrote an output that the other program's rename then replaces.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/shell/divide_dialog.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/pair_state.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace divide_jobs_beside_held {

namespace fs = std::filesystem;
using telk::testing::PairBytes;
using telk::testing::write_file;

constexpr int kTrials = 20;
constexpr int kPixels = 8, kOrders = 2;

// A float spectrum of two orders (first + pixel + 10 x order) with extra cards.
std::string float_spectrum(float first, const std::vector<std::string>& extra) {
  return telk::testing::float_image(
      kPixels, kOrders,
      [first](int p, int order) { return first + static_cast<float>(p) + 10.0f * static_cast<float>(order); }, extra);
}
std::vector<int32_t> integer_rows(int32_t first) {
  std::vector<int32_t> v;
  for (int o = 1; o <= kOrders; ++o)
    for (int p = 1; p <= kPixels; ++p) v.push_back(first + 37 * p + 1000 * o);
  return v;
}
std::string header_200() {
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  return Spectrum200Header(kPixels, kOrders, "Vega", false, now);
}
std::string spectrum_200(int32_t first) { return LittleEndianRows(integer_rows(first), header_200()); }
std::string trial_fds(std::uint32_t start) {
  std::string b;
  for (std::uint32_t k = 0; k < kPixels * kOrders; ++k) telk::testing::put32(b, start + 5000u * k, false);
  return b;
}

// A divide job: the files of its folder, the target it writes (whose pair the other program holds) with its FDS
// file, the pair writer's new spectrum of the target, and the job's run in the folder (its report; "" when it wrote).
struct DivideJob {
  const char* name;
  std::function<void(const fs::path& dir)> put;
  std::string input, target, target_fds;
  std::function<std::string()> new_target;
  Edition edition;
};

std::vector<DivideJob> divide_jobs() {
  return {
      {"FITS_division",
       [](const fs::path& dir) {
         write_file(dir / "s.fits", float_spectrum(500.0f, {"TELK-FDS-FILE= 's.fds'"}));
         write_file(dir / "s.fds", trial_fds(60000000u));
         write_file(dir / "div.fits", float_spectrum(2.0f, {}));
         write_file(dir / "s_n.fits", float_spectrum(100.0f, {"TELK-FDS-FILE= 's_n.fds'"}));
         write_file(dir / "s_n.fds", trial_fds(70000000u));
       },
       "s.fits", "s_n.fits", "s_n.fds",
       [] { return float_spectrum(900.0f, {"TELK-FDS-FILE= 's_n.fds'"}); }, Edition::Telk30},
      {"200_division",
       [](const fs::path& dir) {
         write_file(dir / "s.200", spectrum_200(50000));
         write_file(dir / "div.200", spectrum_200(20));
         write_file(dir / "s_n.200", spectrum_200(10000));
         write_file(dir / "s_n.fds", trial_fds(70000000u));
       },
       "s.200", "s_n.200", "s_n.fds", [] { return spectrum_200(90000); }, Edition::Classic},
  };
}

// The dialog as the window has it before RUN: the group's summaries read and the divisor chosen.
struct ReadyDivide {
  GroupFileTable table;
  platform::ScriptedDialogs dialogs;
  std::unique_ptr<DivideDialogLogic> logic;
  ReadyDivide(const DivideJob& job, const fs::path& dir) {
    GroupFileRow row{(dir / job.input).string(), {}};
    ReadGroupHeaderSummary(row.summary, dir / job.input, job.edition);
    table.append(row);
    logic = std::make_unique<DivideDialogLogic>(kDivideJob, table, dialogs, dir, job.edition);
    logic->use_file(dir / (job.edition == Edition::Classic ? "div.200" : "div.fits"));
  }
  // RUN: "" when the file was written, else the report.
  std::string run() {
    logic->run();
    return logic->failures() == 0 ? std::string() : logic->report();
  }
};

std::string run_divide(const DivideJob& job, const fs::path& dir) { return ReadyDivide(job, dir).run(); }

enum class Second { PairWriter, Plusk };

using DivideCase = std::tuple<int, Second>;
class DivideJobBesideHeldTarget : public ::testing::TestWithParam<DivideCase> {};

TEST_P(DivideJobBesideHeldTarget, PutsItsOutputAfterTheOtherOrRefusesByName) {
  const DivideJob job = divide_jobs()[static_cast<size_t>(std::get<0>(GetParam()))];
  telk::testing::ScratchDir scratch;
  const fs::path dir = scratch / "group";
  const fs::path target = dir / job.target, fds = dir / job.target_fds;
  std::unique_ptr<ReadyDivide> ready;
  auto prepare = [&] {
    ready.reset();
    fs::remove_all(dir);
    fs::create_directories(dir);
    job.put(dir);
    ready = std::make_unique<ReadyDivide>(job, dir);
  };
  telk::testing::HeldSecondProgram second;
  if (std::get<1>(GetParam()) == Second::PairWriter) {
    const std::string spectrum = job.new_target();
    second.pair_writer = [target, fds, spectrum] {
      const PairRewrite held(target, fds);
      auto write = [&](const fs::path& pending) { return write_file_atomically(pending, spectrum); };
      return static_cast<bool>(replace_spectrum_and_fds(held, target, fds, trial_fds(90000000u), write));
    };
  } else {
    second.argv = {telk::testing::built_program("Plusk").string(), "1", job.target};
    second.name = job.target;
  }
  // The pairs: as put, the job's alone, the other program's alone, and the job's after the other's.
  prepare();
  const PairBytes old_pair = telk::testing::read_pair_bytes(target);
  ASSERT_EQ(run_divide(job, dir), "");
  const PairBytes divided = telk::testing::read_pair_bytes(target);
  prepare();
  ASSERT_TRUE(telk::testing::run_second_program_whole(dir, second));
  const PairBytes other = telk::testing::read_pair_bytes(target);
  ASSERT_NE(other.data, old_pair.data);
  const std::vector<std::pair<std::string, PairBytes>> known = {
      {"the division", divided}, {"the other program's pair", other}, {"the old pair", old_pair}};
  auto state = [&] { return telk::testing::pair_label(telk::testing::read_pair_bytes(target), known); };
  const std::string after_other = state();
  ASSERT_EQ(run_divide(job, dir), "");
  const std::string after_divide = state();
  ASSERT_EQ(after_divide.rfind("flux of the division", 0) == 0 || after_divide == "the division", true) << after_divide;

  auto work = [&] {
    const std::string said = ready->run();
    return said.empty() ? 0 : said.find(target.string()) != std::string::npos ? 1 : 2;
  };
  // The .200 division reads its input as a reader of the folder first: it waits there, not at the writers'
  // turnstile, and is let go after a second (it reads within milliseconds of its start).
  const telk::testing::HeldTrialTally tally = telk::testing::trials_beside_held_pair(
      kTrials, dir, prepare, work, second, state, after_divide, after_other,
      job.edition == Edition::Classic ? 1000 : 3000);
  TELK_REQUIRE(!tally.untraced, telk::testing::kNoProcessTracing);
  std::cout << job.name << ": wrote " << tally.wrote << ", refused by name " << tally.refused << ", faults "
            << tally.faults.size() << " of " << kTrials << "\n";
  EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " of " << kTrials << " trials:\n"
                                    << ::testing::PrintToString(tally.faults);
  EXPECT_EQ(tally.wrote + tally.refused, kTrials);
  EXPECT_GT(tally.wrote, 0);
}

INSTANTIATE_TEST_SUITE_P(DivideJobs, DivideJobBesideHeldTarget,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(divide_jobs().size())),
                                            ::testing::Values(Second::PairWriter, Second::Plusk)),
                         [](const ::testing::TestParamInfo<DivideCase>& info) {
                           return std::string(divide_jobs()[static_cast<size_t>(std::get<0>(info.param))].name) +
                                  (std::get<1>(info.param) == Second::PairWriter ? "_beside_a_pair_writer"
                                                                                 : "_beside_Plusk");
                         });

}  // namespace divide_jobs_beside_held
}  // namespace telk::specbench
