// The group files' join, the divide dialog's division and its conversion of a single-order spectrum and telk20t's
// image transform, beside another program that changes their input: a pair writer stopped between its two renames
// and a console tool (Plusk, Hdrmend) stopped at its rename (the writer waits for the folder, or refuses naming the
// file), and the same programs run whole while the writer is held where it takes its pair (a join that read its
// input before would write it back without the other program's change). In every trial the output is what the
// writer makes of a whole input, with the other program's change where the output replaces that input or the input
// is deleted, or the writer refuses by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/image_transform.hpp"
#include "specbench/files/merge200.hpp"
#include "specbench/shell/divide_dialog.hpp"
#include "specbench/shell/tests/pair_trial_files.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

constexpr int kBesideTrials = 20;
constexpr int kJoinPixels = 6;
constexpr int kConvertPixels = 40;

// A writer of the trials: its files, the input another program changes, its run (in a child process; what it
// said, empty when it wrote) and its output.
struct GroupWriter {
  const char* name;
  std::function<std::map<std::string, std::string>()> files;  // by name in the folder
  std::string input;                                            // the spectrum the other program changes
  // The spectrum and FDS file a pair writer puts in the input's place, as one change.
  std::function<std::pair<std::string, std::string>()> new_input;
  std::string output;
  // The console tool that changes the input (its arguments after its name, what it reads on its standard input).
  std::vector<std::string> tool;
  std::string tool_input;
  // The writer as its window has it before the other program starts (the files chosen, their headers read); the
  // run it returns says "" when it wrote, else what it said.
  std::function<std::function<std::string()>(const fs::path& dir)> prepare;
  bool removes_input = false;  // the input is deleted once the output is in place
};

// A .200 spectrum of `orders` rows of `pixels` integers (first + 10 x row + pixel), its EXPTIME quoted.
std::string file200_bytes(int pixels, int orders, int32_t first) {
  std::string b = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "2"),
                                         value_card("NAXIS1", std::to_string(pixels)),
                                         value_card("NAXIS2", std::to_string(orders)), "OBJECT  = 'HD 1234'",
                                         "EXPTIME = '300'"});
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= pixels; ++p) append_le_int32(b, first + 10 * (o - 1) + p);
  return b;
}

std::vector<GroupWriter> group_writers() {
  auto wave_file = [](double start) {
    return telk::testing::float_image(
        4, 2, [start](int p, int order) { return static_cast<float>(start + 6.0 * (order - 1) + 1.5 * (p - 1)); },
        {"OBJECT  = 'completeFDSinfo_R4'", value_card("BSCALE", "1.0"), value_card("BZERO", "0.0")});
  };
  return {
      // The join of a.fits (3 orders) and b.fits (2 orders) into a.fits: a's pair replaced by the joined one.
      {"join into its first input",
       [] {
         const int P = kJoinPixels;
         return std::map<std::string, std::string>{
             {"a.fits", pair_trial_files::spectrum_bytes(P, 3, 1000.0f, {"TELK-FDS-FILE= 'a.fds'"})},
             {"a.fds", pair_trial_files::fds_bytes(P, 3, 5000.0)},
             {"b.fits", pair_trial_files::spectrum_bytes(P, 2, 2000.0f, {"TELK-FDS-FILE= 'b.fds'"})},
             {"b.fds", pair_trial_files::fds_bytes(P, 2, 6000.0)}};
       },
       "a.fits",
       [] {
         return std::pair{pair_trial_files::spectrum_bytes(kJoinPixels, 3, 1500.0f, {"TELK-FDS-FILE= 'a.fds'"}),
                          pair_trial_files::fds_bytes(kJoinPixels, 3, 5500.0)};
       },
       "a.fits",
       {"Plusk", "1", "a.fits"},
       "",
       [](const fs::path& dir) {
         return [dir] {
           const Result r = ConcatenateFitsSpectra(dir / "a.fits", dir / "b.fits", dir / "a.fits");
           return r ? std::string() : r.message() + " ";
         };
       }},
      // telk20t's merge of a.200 (3 orders, a.fds) and b.200 (2 orders, b.fds) into a.200 with a.fds: a's pair
      // replaced by the merged one.
      {"merge of 200 files into its first input",
       [] {
         const int P = kJoinPixels;
         return std::map<std::string, std::string>{{"a.200", file200_bytes(P, 3, 1000)},
                                                   {"a.fds", pair_trial_files::fds_bytes(P, 3, 5000.0)},
                                                   {"b.200", file200_bytes(P, 2, 2000)},
                                                   {"b.fds", pair_trial_files::fds_bytes(P, 2, 6000.0)}};
       },
       "a.200",
       [] { return std::pair{file200_bytes(kJoinPixels, 3, 1500), pair_trial_files::fds_bytes(kJoinPixels, 3, 5500.0)}; },
       "a.200",
       // Hdrmend unquotes EXPTIME in the header, which the merge copies from its first input.
       {"Hdrmend"},
       "y\n",
       [](const fs::path& dir) {
         return [dir] {
           platform::ScriptedDialogs dialogs;
           const Merge200Names n{dir / "a.200", dir / "a.fds", dir / "b.200", dir / "b.fds", dir / "a.200"};
           return Merge200Files(n, dialogs) ? std::string() : dialogs.transcript() + " ";
         };
       }},
      // The divide dialog's conversion of s.fits (one order, its wavelengths in s.fds) onto the grid of a .wave
      // file: s_m.fits with s_m.fds.
      {"divide dialog's conversion",
       [wave_file] {
         return std::map<std::string, std::string>{
             {"s.fits", pair_trial_files::spectrum_bytes(kConvertPixels, 0, 1000.0f,
                                                         {"EXPTIME = '300'", "TELK-FDS-FILE= 's.fds'"})},
             {"s.fds", pair_trial_files::fds_bytes(kConvertPixels, 1, 5000.0)},
             {"grid.wave", wave_file(5004.25)}};
       },
       "s.fits",
       [] {
         return std::pair{pair_trial_files::spectrum_bytes(kConvertPixels, 0, 1500.0f,
                                                           {"EXPTIME = '300'", "TELK-FDS-FILE= 's.fds'"}),
                          pair_trial_files::fds_bytes(kConvertPixels, 1, 5001.0)};
       },
       "s_m.fits",
       // Hdrmend unquotes EXPTIME in the header, which the conversion copies.
       {"Hdrmend"},
       "y\n",
       [](const fs::path& dir) {
         auto table = std::make_shared<GroupFileTable>();
         GroupFileRow row{(dir / "s.fits").string(), {}};
         ReadGroupHeaderSummary(row.summary, dir / "s.fits");
         table->append(row);
         return [dir, table] {
           platform::ScriptedDialogs dialogs;
           DivideDialogLogic logic(kSingleToMultiJob, *table, dialogs, dir);
           logic.use_file(dir / "grid.wave");
           logic.run();
           return logic.failures() == 0 ? std::string() : logic.report() + " ";
         };
       }},
      // The divide dialog's division of s.fits (two orders, its wavelengths in s.fds, which the divided s_n.fits
      // names as well) by div.fits: the division reads the flux under the pair it writes, so a pair writer of s.fits
      // held between its renames never leaves its old flux divided under its new wavelengths.
      {"divide dialog's division",
       [] {
         return std::map<std::string, std::string>{
             {"s.fits", pair_trial_files::spectrum_bytes(kJoinPixels, 2, 1000.0f,
                                                         {"EXPTIME = '300'", "TELK-FDS-FILE= 's.fds'"})},
             {"s.fds", pair_trial_files::fds_bytes(kJoinPixels, 2, 5000.0)},
             {"div.fits", pair_trial_files::spectrum_bytes(kJoinPixels, 2, 3.0f, {})}};
       },
       "s.fits",
       [] {
         return std::pair{pair_trial_files::spectrum_bytes(kJoinPixels, 2, 1500.0f,
                                                           {"EXPTIME = '300'", "TELK-FDS-FILE= 's.fds'"}),
                          pair_trial_files::fds_bytes(kJoinPixels, 2, 5001.0)};
       },
       "s_n.fits",
       {"Plusk", "1", "s.fits"},
       "",
       [](const fs::path& dir) {
         auto table = std::make_shared<GroupFileTable>();
         GroupFileRow row{(dir / "s.fits").string(), {}};
         ReadGroupHeaderSummary(row.summary, dir / "s.fits");
         table->append(row);
         return [dir, table] {
           platform::ScriptedDialogs dialogs;
           DivideDialogLogic logic(kDivideJob, *table, dialogs, dir);
           logic.use_file(dir / "div.fits");
           logic.run();
           return logic.failures() == 0 ? std::string() : logic.report() + " ";
         };
       }},
      // telk20t's image transform of img.fits (3 rows) into img.fits.200, "Keep Original" off: the image is
      // deleted once its .200 spectrum is in place.
      {"image transform",
       [] {
         return std::map<std::string, std::string>{
             {"img.fits", pair_trial_files::spectrum_bytes(kJoinPixels, 3, 1000.0f, {})}};
       },
       "img.fits",
       [] {
         return std::pair{pair_trial_files::spectrum_bytes(kJoinPixels, 3, 1500.0f, {}),
                          pair_trial_files::fds_bytes(kJoinPixels, 3, 5500.0)};
       },
       "img.fits.200",
       {"Plusk", "1", "img.fits"},
       "",
       [](const fs::path& dir) {
         auto table = std::make_shared<GroupFileTable>();
         GroupFileRow row{(dir / "img.fits").string(), {}};
         ReadGroupHeaderSummary(row.summary, dir / "img.fits", Edition::Classic);
         table->append(row);
         return [table] {
           platform::ScriptedDialogs dialogs;
           ImageTransformOptions o;
           o.keep_original = false;
           std::string log;
           const int failed = TransformImagesTo200(*table, o, dialogs, [&](const std::string& t) { log += t + " "; });
           return failed == 0 ? std::string() : log;
         };
       },
       true},
  };
}

enum class Second { PairWriter, Tool };

std::vector<std::string> tool_argv(const GroupWriter& w) {
  std::vector<std::string> argv = w.tool;
  argv[0] = telk::testing::built_program(argv[0]).string();
  return argv;
}

// The output as a reader sees it: its flux and wavelengths (or why it was not read) and its EXPTIME card.
std::string output_state(const fs::path& path) {
  const std::string bytes = read_file(path);
  // A .200 spectrum: its bytes.
  if (path.extension() == ".200") return bytes;
  const size_t at = bytes.substr(0, 2880).find("EXPTIME =");
  return pair_trial_files::loaded(path) + " | " + (at == std::string::npos ? "" : bytes.substr(at, 30));
}

// The second program's whole change of the input (in this process, or the console tool), with nothing else running.
bool second_change(const GroupWriter& w, const fs::path& dir, Second second) {
  if (second == Second::Tool) {
    telk::testing::ProgramHeldAtRename tool(tool_argv(w), dir.string(), w.input, w.tool_input);
    const bool held = tool.held();
    const int code = tool.release();
    if (!held || code != 0) ADD_FAILURE() << w.tool[0] << (held ? " exited with " + std::to_string(code) : " was not held at its rename");
    return held && code == 0;
  }
  const auto made = w.new_input();
  const std::string& spectrum = made.first;
  const fs::path input = dir / w.input, input_fds = fs::path(input).replace_extension("fds");
  const PairRewrite held(input, input_fds);
  return static_cast<bool>(replace_spectrum_and_fds(held, input, input_fds, made.second, [&](const fs::path& pending) {
    return write_file_atomically(pending, spectrum);
  }));
}

void put_files(const fs::path& dir, const GroupWriter& w) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : w.files()) write_file(dir / name, bytes);
}

// How the trial runs the writer beside the second program.
enum class Beside {
  Held,          // the second program holds the input's pair (stopped at its rename) when the writer starts
  WhileItTakes,  // the writer is held where it takes its pair while the second program makes its whole change
};

using BesideCase = std::tuple<int, Second, Beside>;
class GroupWriterBesideAnotherProgram : public ::testing::TestWithParam<BesideCase> {};

TEST_P(GroupWriterBesideAnotherProgram, KeepsTheOtherChangeOrRefusesByName) {
  const std::vector<GroupWriter> writers = group_writers();
  const GroupWriter& w = writers[static_cast<size_t>(std::get<0>(GetParam()))];
  const Second second = std::get<1>(GetParam());
  const Beside beside = std::get<2>(GetParam());
  telk::testing::ScratchDir scratch;
  const fs::path dir = scratch / "group";
  // What the writer makes after the second program's change, one after the other.
  put_files(dir, w);
  ASSERT_TRUE(second_change(w, dir, second));
  const std::string changed_input = output_state(dir / w.input);
  ASSERT_EQ(w.prepare(dir)(), "");
  const std::string wanted = output_state(dir / w.output);
  ASSERT_EQ(wanted.find("not loaded"), std::string::npos);
  // A writer whose output is not its input may as well have made it before the other change.
  put_files(dir, w);
  ASSERT_EQ(w.prepare(dir)(), "");
  const std::string made_before = w.output == w.input ? wanted : output_state(dir / w.output);
  int written = 0;
  const fs::path said_file = scratch / "said";
  for (int trial = 1; trial <= kBesideTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    put_files(dir, w);
    const std::string before = output_state(dir / w.output);
    const std::function<std::string()> run = w.prepare(dir);
    auto writer = [&] {
      const std::string said = run();
      write_file(said_file, said);
      return said.empty() ? 0 : said.find(dir.string()) != std::string::npos ? 1 : 2;
    };
    int exit_code = -1;
    bool other_done = false;
    if (beside == Beside::WhileItTakes) {
      telk::testing::HeldAtFirstExclusiveLock held(writer);
      TELK_REQUIRE(held.held(), telk::testing::kNoProcessTracing);
      other_done = second_change(w, dir, second);
      exit_code = held.release();
    } else if (second == Second::PairWriter) {
      telk::testing::StalledPairWriter other([&] { return second_change(w, dir, second); });
      TELK_REQUIRE(other.stalled(), telk::testing::kNoProcessTracing);
      const telk::testing::BesideHeld run =
          telk::testing::run_beside_held(writer, dir.string(), [&] { return other.release(); });
      exit_code = run.exit_code;
      other_done = run.other_done;
    } else {
      telk::testing::ProgramHeldAtRename other(tool_argv(w), dir.string(), w.input, w.tool_input);
      TELK_REQUIRE(other.held(), telk::testing::kNoProcessTracing);
      const telk::testing::BesideHeld run =
          telk::testing::run_beside_held(writer, dir.string(), [&] { return other.release() == 0; });
      exit_code = run.exit_code;
      other_done = run.other_done;
    }
    ASSERT_TRUE(other_done) << "the second program did not make its change";
    ASSERT_TRUE(exit_code == 0 || exit_code == 1) << "the writer: " << exit_code << " " << read_file(said_file);
    written += exit_code == 0 ? 1 : 0;
    const std::string output = output_state(dir / w.output);
    if (exit_code == 0) {
      EXPECT_TRUE(output == wanted || (output == made_before && !w.removes_input))
          << "the writer's output is made from no whole input (or the other change is lost): " << output.substr(0, 300);
    } else if (w.output != w.input) {
      EXPECT_EQ(output, before) << "refused, but the output changed";
    }
    if (w.output != w.input && !(w.removes_input && exit_code == 0)) {
      EXPECT_EQ(output_state(dir / w.input), changed_input) << "the other change is lost";
    }
  }
  EXPECT_GT(written, 0);
}

std::string beside_name(const ::testing::TestParamInfo<BesideCase>& info) {
  std::string name = group_writers()[static_cast<size_t>(std::get<0>(info.param))].name;
  for (char& c : name)
    if (c == ' ' || c == '\'') c = '_';
  name += std::get<1>(info.param) == Second::PairWriter
              ? "_beside_a_pair_writer"
              : "_beside_" + group_writers()[static_cast<size_t>(std::get<0>(info.param))].tool[0];
  return name + (std::get<2>(info.param) == Beside::Held ? "_held" : "_while_it_takes_the_pair");
}

INSTANTIATE_TEST_SUITE_P(GroupWriters, GroupWriterBesideAnotherProgram,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(group_writers().size())),
                                            ::testing::Values(Second::PairWriter, Second::Tool),
                                            ::testing::Values(Beside::Held, Beside::WhileItTakes)),
                         beside_name);

}  // namespace
}  // namespace telk::specbench
