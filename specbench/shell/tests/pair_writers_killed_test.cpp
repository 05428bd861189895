// Writers of a spectrum and its FDS file killed (SIGKILL) at every file-changing system call in turn: the group
// files' join into either of its inputs and the divide dialog's conversion of a single-order spectrum to a
// multi-order one. What the loader then reads is always the old spectrum with its old wavelengths or the new one
// with its new wavelengths.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/divide_dialog.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "specbench/shell/tests/pair_trial_files.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;


// Runs the kill trials of `work` over files restored to `old_files` before each run, and checks that every
// state that `state` reports is the old one (that before the first run) or the new one (that of the run that ended
// by itself). Returns false when the child process could not be traced.
bool old_or_new_at_every_kill(const std::map<fs::path, std::string>& old_files, const fs::path& folder,
                              const std::function<void()>& work, const std::function<std::string()>& state) {
  auto restore = [&] {
    std::vector<fs::path> there;
    for (const auto& e : fs::directory_iterator(folder)) there.push_back(e.path());
    for (const fs::path& p : there) fs::remove(p);
    for (const auto& [path, bytes] : old_files) write_file(path, bytes);
  };
  restore();
  const std::string old_state = state();
  const std::vector<std::string> seen = telk::testing::kill_trials(restore, work, state);
  if (seen.empty()) return false;
  const std::string new_state = seen.back();
  EXPECT_NE(new_state, old_state);
  EXPECT_EQ(new_state.find("not loaded"), std::string::npos);
  EXPECT_GE(seen.size(), 8u);
  int old_count = 0, new_count = 0;
  for (std::size_t k = 0; k + 1 < seen.size(); ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k + 1) + " of " + std::to_string(seen.size() - 1));
    EXPECT_TRUE(seen[k] == old_state || seen[k] == new_state) << seen[k].substr(0, 300);
    old_count += seen[k] == old_state ? 1 : 0;
    new_count += seen[k] == new_state ? 1 : 0;
  }
  EXPECT_GT(old_count, 0);
  EXPECT_GT(new_count, 0);  // kills after the new pair was decided, finished by the reader
  return true;
}

// The join of a (3 orders, wavelengths from 5000 A) and b (2 orders, from 6000 A), both naming FDS files, into
// one of them: that input and its FDS file are replaced as one pair, the other input stays as it was.
TEST(PairWritersKilled, TheJoinIntoEitherInputReplacesItsPairAsOne) {
  telk::testing::ScratchDir dir;
  const int P = 6;
  const fs::path a = dir / "a.fits", b = dir / "b.fits";
  const std::map<fs::path, std::string> old_files = {
      {a, pair_trial_files::spectrum_bytes(P, 3, 1000.0f, {"TELK-FDS-FILE= 'a.fds'"})},
      {dir / "a.fds", pair_trial_files::fds_bytes(P, 3, 5000.0)},
      {b, pair_trial_files::spectrum_bytes(P, 2, 2000.0f, {"TELK-FDS-FILE= 'b.fds'"})},
      {dir / "b.fds", pair_trial_files::fds_bytes(P, 2, 6000.0)}};
  for (const bool into_first : {true, false}) {
    SCOPED_TRACE(into_first ? "into the first input" : "into the second input");
    const fs::path output = into_first ? a : b, other = into_first ? b : a;
    const bool traced = old_or_new_at_every_kill(
        old_files, dir.path(), [&] { (void)ConcatenateFitsSpectra(a, b, output); },
        [&] { return pair_trial_files::loaded(output) + " | " + pair_trial_files::loaded(other); });
    TELK_REQUIRE(traced, telk::testing::kNoProcessTracing);
    // The whole join: 5 orders, the first input's wavelengths first; the other input unchanged.
    const std::string joined = pair_trial_files::loaded(output);
    EXPECT_EQ(joined.substr(0, 4), "5x6:");
    EXPECT_NE(joined.find(" 1001.000000@50005000 "), std::string::npos);
    EXPECT_NE(joined.find(" 2001.000000@60005000 "), std::string::npos);
    EXPECT_EQ(read_file(other), old_files.at(other));
    EXPECT_EQ(read_file(dir / (into_first ? "a.fds" : "b.fds")), pair_trial_files::fds_bytes(P, 3, 5000.0) + pair_trial_files::fds_bytes(P, 2, 6000.0));
  }
}

// A writer of a.fits (new flux and new wavelengths) killed at each of its file-changing calls in turn, then the join
// of a.fits and b.fits into a third file of the same folder: the join settles the input's waiting pair inside its
// own output's transaction, so what it joins is the old a.fits with its old wavelengths or the new one with its new
// ones, never old flux under new wavelengths.
TEST(PairWritersKilled, TheJoinIntoAThirdFileOfTheFolderReadsWholeInputs) {
  telk::testing::ScratchDir dir;
  const int P = 6;
  const fs::path a = dir / "a.fits", b = dir / "b.fits", output = dir / "o.fits";
  const std::map<fs::path, std::string> old_files = {
      {a, pair_trial_files::spectrum_bytes(P, 3, 1000.0f, {"TELK-FDS-FILE= 'a.fds'"})},
      {dir / "a.fds", pair_trial_files::fds_bytes(P, 3, 5000.0)},
      {b, pair_trial_files::spectrum_bytes(P, 2, 2000.0f, {"TELK-FDS-FILE= 'b.fds'"})},
      {dir / "b.fds", pair_trial_files::fds_bytes(P, 2, 6000.0)}};
  auto writer = [&] {
    const PairRewrite held(a, dir / "a.fds");
    (void)replace_spectrum_and_fds(held, a, dir / "a.fds", pair_trial_files::fds_bytes(P, 3, 5500.0), [&](const fs::path& pending) {
      return write_file_atomically(pending, pair_trial_files::spectrum_bytes(P, 3, 1500.0f, {"TELK-FDS-FILE= 'a.fds'"}));
    });
  };
  auto joined = [&] {
    const Result r = ConcatenateFitsSpectra(a, b, output);
    return (r ? std::string() : "not joined: " + r.message()) + pair_trial_files::loaded(output);
  };
  const bool traced = old_or_new_at_every_kill(old_files, dir.path(), writer, joined);
  TELK_REQUIRE(traced, telk::testing::kNoProcessTracing);
  // The last join: the new a.fits (flux from 1501, wavelengths from 5500 A) before b.fits.
  const std::string made = joined();
  EXPECT_EQ(made.substr(0, 4), "5x6:");
  EXPECT_NE(made.find(" 1501.000000@55005000 "), std::string::npos) << made.substr(0, 300);
  EXPECT_NE(made.find(" 2001.000000@60005000 "), std::string::npos) << made.substr(0, 300);
}

// The divide dialog's conversion of a single-order spectrum (its wavelengths in s.fds) onto the grid of a .wave
// file, over the output of an earlier conversion onto another grid: s_m.fits and s_m.fds are replaced as one pair.
TEST(PairWritersKilled, TheDivideDialogsConversionReplacesItsOutputPairAsOne) {
  telk::testing::ScratchDir dir;
  const int N = 4, P = 40;
  // A single-order spectrum 5000 .. 5019.5 A (s.fds), flux 1001 ..; grids of 2 orders inside it.
  auto wave_file = [&](double start) {
    return telk::testing::float_image(
        N, 2, [start](int p, int order) { return static_cast<float>(start + 6.0 * (order - 1) + 1.5 * (p - 1)); },
        {"OBJECT  = 'completeFDSinfo_R4'", value_card("BSCALE", "1.0"), value_card("BZERO", "0.0")});
  };
  const fs::path input = dir / "s.fits", output = dir / "s_m.fits";
  std::map<fs::path, std::string> files = {
      {input, pair_trial_files::spectrum_bytes(P, 0, 1000.0f, {"TELK-FDS-FILE= 's.fds'"})},
      {dir / "s.fds", pair_trial_files::fds_bytes(P, 1, 5000.0)},
      {dir / "old.wave", wave_file(5002.0)},
      {dir / "new.wave", wave_file(5004.25)}};
  for (const auto& [path, bytes] : files) write_file(path, bytes);
  GroupFileTable table;
  GroupFileRow row{input.string(), {}};
  ReadGroupHeaderSummary(row.summary, input);
  table.append(row);
  platform::ScriptedDialogs dialogs;
  // The earlier output, onto the old grid.
  {
    DivideDialogLogic logic(kSingleToMultiJob, table, dialogs, dir.path());
    logic.use_file(dir / "old.wave");
    logic.run();
    ASSERT_EQ(logic.failures(), 0) << logic.report();
  }
  files[output] = read_file(output);
  files[dir / "s_m.fds"] = read_file(dir / "s_m.fds");
  DivideDialogLogic logic(kSingleToMultiJob, table, dialogs, dir.path());
  logic.use_file(dir / "new.wave");
  const bool traced = old_or_new_at_every_kill(files, dir.path(), [&] { logic.run(); }, [&] { return pair_trial_files::loaded(output); });
  TELK_REQUIRE(traced, telk::testing::kNoProcessTracing);
  // The new output: the grid's wavelengths, the flux of the straight spectrum there (1000 + 2 (w - 5000)).
  const std::string made = pair_trial_files::loaded(output);
  EXPECT_EQ(made.substr(0, 4), "2x4:");
  EXPECT_NE(made.find(" 1008.500000@50042500 "), std::string::npos) << made;
}

}  // namespace
}  // namespace telk::specbench
