// Programs that change a spectrum and its FDS file side by side, and pairs left waiting by a kill and then moved,
// copied, read through a link's target or from a folder that cannot be written: every update is kept or refused
// naming the file, every load is one whole pair, and the pair on disk is the last one said written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace pair_transactions {
namespace {

namespace fs = std::filesystem;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::write_file;

// Generation g of a pair with data offset v: the spectrum's values are v + pixel + 10 x row (2000 pixels, 20 rows:
// large enough that a program takes a while between reading it and putting its change in place) and its header
// says PAIRGEN = g (with `extra` cards behind it); its FDS file holds the text "g" (32 bytes).
std::string spectrum_bytes(int g, float v, const std::string& fds_name = "a.fds",
                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {"TELK-FDS-FILE= '" + fds_name + "'",
                                    telk::testing::value_card("PAIRGEN", std::to_string(g))};
  cards.insert(cards.end(), extra.begin(), extra.end());
  return telk::testing::float_image(
      2000, 20, [v](int p, int row) { return v + static_cast<float>(p + 10 * (row - 1)); }, cards);
}
std::string fds_bytes(int g) {
  std::string text = std::to_string(g);
  text.resize(32, ' ');
  return text;
}

// A pair as read: whole when the spectrum's generation is its FDS file's. A spectrum without PAIRGEN was made by a
// program from another file (its output): any FDS file goes with it.
struct Seen {
  bool read = false;   // false: the reader refused (problem says why)
  std::string problem;
  bool present = false;  // the spectrum is there
  bool tool_made = false;  // it has no PAIRGEN card
  int spectrum_g = -1, fds_g = -1;
  float offset = 0;
  bool whole() const { return read && spectrum_g >= 0 && spectrum_g == fds_g; }
  std::string text() const {
    if (!read) return "refused: " + problem;
    if (!present) return "no spectrum";
    if (tool_made) return "a program's output, fds " + std::to_string(fds_g);
    return "spectrum " + std::to_string(spectrum_g) + " fds " + std::to_string(fds_g) + " offset " +
           std::to_string(offset);
  }
};

// The card of PAIRGEN in a spectrum's header (npos: none).
size_t generation_card(const std::string& bytes) {
  for (size_t at = 0; at + 80 <= std::min<size_t>(bytes.size(), 2880); at += 80)
    if (bytes.compare(at, 9, "PAIRGEN =") == 0) return at;
  return std::string::npos;
}

Seen files_as_they_stand(const fs::path& spectrum, const fs::path& fds) {
  Seen s;
  s.read = true;
  s.present = fs::exists(spectrum);
  const std::string bytes = s.present ? read_file(spectrum) : std::string();
  const size_t card = generation_card(bytes);
  s.tool_made = s.present && card == std::string::npos;
  if (card != std::string::npos) s.spectrum_g = std::atoi(bytes.substr(card + 10, 20).c_str());
  if (card != std::string::npos && bytes.size() >= 2880 + 32) {
    s.offset = telk::testing::get_float(bytes, 2880) - 1.0f;
    for (int i = 0; i < 8; ++i) {
      const float expected = s.offset + static_cast<float>(i + 1);
      if (telk::testing::get_float(bytes, 2880 + 4 * static_cast<size_t>(i)) != expected) s.spectrum_g = -2;
    }
  }
  const std::string f = fs::exists(fds) ? read_file(fds) : std::string();
  if (f.size() == 32) s.fds_g = std::atoi(f.c_str());
  return s;
}

// What a reader of the spectrum reads: the pair under ReadSpectrumPair, or its refusal.
Seen load(const fs::path& spectrum, const fs::path& fds) {
  const telk::ReadSpectrumPair pair(spectrum);
  if (!pair) return Seen{false, pair.problem()};
  return files_as_they_stand(spectrum, fds);
}

// Outcomes of one step of a program: said done, refused naming the file, or anything else (a fault).
enum class Step { done, refused, fault };

// One update by a pair writer (as the workbench's writers make it): under the pair's rewrite the spectrum is read,
// 1000 is added and the generation counted on, and the result is written with its new FDS file as one change. The
// new spectrum is made anew with `extra` cards, or, `keeping` its header, is the one read with its PAIRGEN card and
// values changed. A spectrum moved away meanwhile is not written (a refusal); a program's output is written over as
// generation 1 + the FDS file's.
Step pair_writer_step(const fs::path& spectrum, const fs::path& fds, const std::vector<std::string>& extra = {},
                      bool keeping = false) {
  const telk::PairRewrite pair(spectrum, fds);
  if (!pair) return pair.problem().find(spectrum.string()) != std::string::npos ? Step::refused : Step::fault;
  const Seen s = files_as_they_stand(spectrum, fds);
  if (!s.present) return Step::refused;
  if (!s.whole() && !(s.tool_made && s.fds_g >= 0)) return Step::fault;
  const int g = s.fds_g + 1;
  std::string bytes = spectrum_bytes(g, s.tool_made ? 0.0f : s.offset + 1000, fds.filename().string(), extra);
  if (keeping && !s.tool_made) {
    bytes = read_file(spectrum);
    std::string card = telk::testing::value_card("PAIRGEN", std::to_string(g));
    card.resize(80, ' ');
    bytes.replace(generation_card(bytes), 80, card);
    for (size_t at = 2880; at + 4 <= 2880 + 4 * 2000 * 20; at += 4) {
      std::string value;
      telk::testing::put_float(value, telk::testing::get_float(bytes, at) + 1000);
      bytes.replace(at, 4, value);
    }
  }
  const telk::Result r = telk::replace_spectrum_and_fds(pair, spectrum, fds, fds_bytes(g), [&](const fs::path& pending) {
    return telk::write_file_atomically(pending, bytes);
  });
  return r ? Step::done : Step::fault;
}

// A console program's step: exit 0 is done; another exit that names the file on its standard error is a refusal.
Step program_step(const std::vector<std::string>& argv, const fs::path& folder, const std::string& file,
                  const std::string& input = {}) {
  std::vector<std::string> a = argv;
  a[0] = built_program(a[0]).string();
  const auto r = telk::testing::run(a, folder, input);
  if (r.exit_code == 0) return Step::done;
  return r.exit_code > 0 && (r.err + r.out).find(file) != std::string::npos ? Step::refused : Step::fault;
}

struct Tally {
  int done = 0, refused = 0;
  std::string fault;
};

// Runs each of `programs` `trials` times, each in a process of its own, all side by side; after each step the
// process loads the pair through `check` (empty: what it read is sound, else what was wrong). Returns their tallies
// (a fault: a step that failed otherwise than by a refusal, or a load `check` found wrong).
std::vector<Tally> side_by_side(const fs::path& dir, int trials, const std::vector<std::function<Step()>>& programs,
                                const std::function<std::string()>& check) {
  std::vector<pid_t> children;
  for (size_t n = 0; n < programs.size(); ++n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      Tally t;
      for (int k = 0; k < trials; ++k) {
        const Step s = programs[n]();
        (s == Step::done ? t.done : t.refused) += s == Step::fault ? 0 : 1;
        if (s == Step::fault && t.fault.empty()) t.fault = "step " + std::to_string(k + 1) + " failed";
        if (const std::string wrong = check(); !wrong.empty() && t.fault.empty())
          t.fault = "load after step " + std::to_string(k + 1) + ": " + wrong;
      }
      std::ofstream(dir / ("tally" + std::to_string(n))) << t.done << " " << t.refused << "\n" << t.fault;
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::vector<Tally> tallies;
  for (size_t n = 0; n < children.size(); ++n) {
    int status = 0;
    ::waitpid(children[n], &status, 0);
    Tally t;
    std::ifstream in(dir / ("tally" + std::to_string(n)));
    in >> t.done >> t.refused;
    std::getline(in >> std::ws, t.fault);
    if (!WIFEXITED(status)) t.fault = "the process did not end by itself";
    tallies.push_back(t);
  }
  for (size_t n = 0; n < children.size(); ++n) fs::remove(dir / ("tally" + std::to_string(n)));
  return tallies;
}

// A load of a pair that must be whole (or refused naming the spectrum): empty when so, else what was read.
std::string whole_or_refused(const fs::path& spectrum, const fs::path& fds) {
  const Seen seen = load(spectrum, fds);
  const bool refused_by_name = !seen.read && seen.problem.find(spectrum.string()) != std::string::npos;
  return seen.whole() || refused_by_name ? std::string() : seen.text();
}

// A program run in a loop beside a pair writer (ProgramBesideAPairWriter below).
struct ToolBesideAWriter {
  const char* name;
  std::vector<std::string> argv;   // the program and its arguments, run in the scratch folder
  const char* target;              // the spectrum the pair writer writes and the program changes, writes or moves
  const char* moved_to = nullptr;  // where a mover puts it (null: it stays)
  float added = 0;                 // what a run of a program that changes it in place adds to its values
  bool output = false;             // the program writes the target from another file
  std::vector<std::string> cards = {};  // further cards of the pair writer's spectra
  const char* input = "";          // the program's standard input
  // Files a mover goes through before the target ("1000" and on before its name, headers without OBJECT: they
  // keep the mover busy between taking the folder and moving the target); `fillers_move`: it moves them as the
  // target (and they go back with it).
  int fillers = 0;
  bool fillers_move = false;
};
void PrintTo(const ToolBesideAWriter& c, std::ostream* out) { *out << c.name; }

const std::vector<ToolBesideAWriter> kToolsBesideAWriter = {
    {"Plusk", {"Plusk", "1", "a.fits"}, "a.fits", nullptr, 1},
    // Hdrmend finds EXPTIME quoted in each spectrum the pair writer made and takes the quotes away.
    {"Hdrmend", {"Hdrmend"}, "a.fits", nullptr, 0, false, {"EXPTIME = '1800.0'"}, "y\n"},
    {"baryfix", {"baryfix", "a.fits", "sigdra"}, "a.fits", nullptr, 0, false,
     {"DATE-OBS= '2020-02-28T23:50:00'", "EXPTIME =               1800.0"}},
    {"Pixcalc", {"Pixcalc", "in.fits", "+", "1", "a.fits"}, "a.fits", nullptr, 0, true},
    {"Realfy", {"Realfy", "big.fits"}, "big_r4.fits", nullptr, 0, true},
    {"Formup", {"Formup", "star.100"}, "star.200", nullptr, 0, true},
    {"Dividra", {"Dividra", "in.fits", "sec.txt"}, "x01_in.fits", nullptr, 0, true},
    {"Renamo", {"Renamo", "*.fits"}, "a b.fits", "a_b.fits", 0, false, {}, "", 400, true},
    {"Nimblet", {"Nimblet", "*.fits", "X"}, "aXb.fits", "ab.fits", 0, false, {}, "", 400, true},
    {"Foldrun", {"Foldrun", "OBJECT", "*.fits"}, "a.fits", "BIAS/a.fits", 0, false, {"OBJECT  = 'BIAS'"}, "", 400},
    {"Stashup", {"Stashup", "*.fits"}, "a.fits", "bias_a.fits", 0, false, {"OBJECT  = 'BIAS'"}, "", 400},
};

class ProgramBesideAPairWriter : public ::testing::TestWithParam<ToolBesideAWriter> {};

// A program beside a pair writer on one spectrum, each run 30 times in a loop of its own: a program that changes
// the spectrum in place, one that writes it from another file, or one that renames or moves it (and then puts it
// back). Every run is done or refused naming the file; every load is a whole pair (or the program's output beside
// any FDS file, or, while moved, no spectrum); no update is lost: the pair writer's generation counts each of its
// writes said done, and the values carry every addition said done (1000 by the pair writer, the program's own).
TEST_P(ProgramBesideAPairWriter, KeepsEveryUpdateOrRefusesItByName) {
  constexpr int kTrials = 30;
  const ToolBesideAWriter& c = GetParam();
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / c.target, fds = telk::fds_name_for(spectrum);
  write_file(spectrum, spectrum_bytes(0, 0, fds.filename().string(), c.cards));
  write_file(fds, fds_bytes(0));
  // What the programs that write the target from another file read: in.fits (a spectrum without PAIRGEN) and a
  // section of it; for the copies, whose writing must take a while, big.fits and star.100 (an object name, 50
  // orders of 4000 pixels, little-endian counts and values).
  auto values = [](int p, int row) { return static_cast<float>(p + 10 * row); };
  write_file(dir / "in.fits", telk::testing::float_image(2000, 20, values));
  write_file(dir / "sec.txt", "1 4 1 2\n");
  if (std::string(c.target) == "big_r4.fits")
    write_file(dir / "big.fits", telk::testing::float_image(4000, 50, values));
  if (std::string(c.target) == "star.200") {
    std::string s100 = "STAR      ";
    for (int i = 0; i < 2 + 4000 * 50; ++i)
      telk::testing::put16(s100, static_cast<std::int16_t>(i == 0 ? 50 : i == 1 ? 4000 : i % 300), false);
    write_file(dir / "star.100", s100);
  }
  const std::string filler = telk::testing::header({"SIMPLE  =                    T", "BITPIX  =                    8",
                                                    "NAXIS   =                    0"});
  auto filler_name = [](int i, const char* name) { return std::to_string(1000 + i) + name; };
  for (int i = 0; i < c.fillers; ++i) write_file(dir / filler_name(i, c.target), filler);
  auto writer = [&] { return pair_writer_step(spectrum, fds, c.cards); };
  auto program = [&] {
    const Step s = program_step(c.argv, dir.path(), c.target, c.input);
    if (!c.moved_to || s == Step::fault) return s;
    // Under the folder's pairs: the spectrum is where the mover put it or (refused) where it was, never in both
    // places or in neither, whole beside the FDS file it left; it goes back for the next run.
    const telk::PairRewrite pairs(dir.path(), telk::PairRewrite::WholeFolder{});
    const fs::path moved = dir / c.moved_to;
    if (!pairs || fs::exists(spectrum) == (s == Step::done) || fs::exists(moved) != (s == Step::done))
      return Step::fault;
    if (s == Step::done) {
      if (!files_as_they_stand(moved, fds).whole()) return Step::fault;
      fs::rename(moved, spectrum);
      for (int i = 0; i < c.fillers && c.fillers_move; ++i)
        fs::rename(dir / filler_name(i, c.moved_to), dir / filler_name(i, c.target));
    }
    return s;
  };
  auto check = [&]() -> std::string {
    const Seen seen = load(spectrum, fds);
    if (!seen.read) return seen.problem.find(spectrum.string()) != std::string::npos ? "" : seen.text();
    const bool sound = seen.whole() || (c.output && seen.tool_made) || (c.moved_to && !seen.present);
    return sound ? "" : seen.text();
  };
  const std::vector<Tally> t = side_by_side(dir.path(), kTrials, {writer, program}, check);
  ASSERT_EQ(t.size(), 2u);
  for (size_t n = 0; n < t.size(); ++n) {
    SCOPED_TRACE(n == 0 ? "the pair writer" : c.name);
    EXPECT_EQ(t[n].fault, "");
    EXPECT_EQ(t[n].done + t[n].refused, kTrials);
  }
  EXPECT_GT(t[0].done, 0);
  EXPECT_GT(t[1].done, 0);
  const Seen last = load(spectrum, fds);
  EXPECT_EQ(last.fds_g, t[0].done);
  if (c.output && last.tool_made) return;
  if (!last.whole()) {
    ADD_FAILURE() << "the last pair: " << last.text();
    return;
  }
  EXPECT_EQ(last.offset, 1000.0f * static_cast<float>(t[0].done) + c.added * static_cast<float>(t[1].done));
}

INSTANTIATE_TEST_SUITE_P(Tools, ProgramBesideAPairWriter, ::testing::ValuesIn(kToolsBesideAWriter),
                         [](const ::testing::TestParamInfo<ToolBesideAWriter>& info) { return info.param.name; });

// A program held between its read and its rename (at the rename that puts its change in place), a second program
// started on the same spectrum meanwhile, then the first let go: both changes are kept (the second waits for the
// first's pair and then works on its change), and the pair is whole.
TEST(PairTransactions, AProgramHeldBeforeItsRenameLosesNoChangeOfAnother) {
  struct Case {
    const char* name;
    std::vector<std::string> held;  // the program held, run in the scratch folder
    const char* input;              // its standard input
    bool second_is_plusk;           // the second program: Plusk adding 1, else a pair writer keeping the header
    float offset;                   // the values' offset at the end
    int generation;                 // the pair's generation at the end
  };
  const std::vector<Case> cases = {
      {"Plusk, then Plusk", {"Plusk", "1", "a.fits"}, "", true, 2, 0},
      {"Plusk, then a pair writer", {"Plusk", "1", "a.fits"}, "", false, 1001, 1},
      // Hdrmend takes the quotes from EXPTIME's value: the two edits of the header are both kept.
      {"Hdrmend, then a pair writer", {"Hdrmend"}, "y\n", false, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
    write_file(spectrum, spectrum_bytes(0, 0, "a.fds", {"EXPTIME = '1800.0'"}));
    write_file(fds, fds_bytes(0));
    std::vector<std::string> argv = c.held;
    argv[0] = built_program(argv[0]).string();
    telk::testing::ProgramHeldAtRename held(argv, dir.path().string(), "a.fits", c.input);
    TELK_REQUIRE(held.traced(), telk::testing::kNoProcessTracing);
    ASSERT_TRUE(held.held()) << "the program ended before its rename of a.fits";
    const pid_t second = ::fork();
    if (second == 0) {
      const Step s = c.second_is_plusk ? program_step({"Plusk", "1", "a.fits"}, dir.path(), "a.fits")
                                       : pair_writer_step(spectrum, fds, {}, true);
      ::_exit(s == Step::done ? 0 : 1);
    }
    // The second program waits for the pair (at the folder's turnstile) or ends; 3 s at most.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!ended && !fs::exists(dir / ".telk-pair-writer") && std::chrono::steady_clock::now() < deadline) {
      ended = ::waitpid(second, &status, WNOHANG) == second;
      ::usleep(2000);
    }
    EXPECT_EQ(held.release(), 0);
    if (!ended) ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Seen last = load(spectrum, fds);
    if (!last.whole()) {
      ADD_FAILURE() << "the last pair: " << last.text();
      continue;
    }
    EXPECT_EQ(last.spectrum_g, c.generation);
    EXPECT_EQ(last.offset, c.offset);
    const std::string header = read_file(spectrum).substr(0, 2880);
    const bool mended = header.find("EXPTIME =  1800.0 ") != std::string::npos;
    EXPECT_EQ(mended, c.held[0] == "Hdrmend") << header;
  }
}

// A reader loading a pair beside a mover that renames the files of its folder and a pair writer: every load one
// whole pair (or a refusal naming the spectrum), and the last pair the last one written.
TEST(PairTransactions, AReaderBesideAMoverReadsWholePairs) {
  constexpr int kTrials = 20;
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
  write_file(spectrum, spectrum_bytes(0, 0));
  write_file(fds, fds_bytes(0));
  write_file(dir / "bXc.fits", spectrum_bytes(0, 0, "bXc.fds"));
  // The mover renames bXc.fits to bc.fits (Nimblet, which holds the folder's pairs meanwhile) and back; the pair
  // writer goes on beside them.
  auto mover = [&] {
    const Step s = program_step({"Nimblet", "bXc.fits", "X"}, dir.path(), "bXc.fits");
    if (s == Step::done) fs::rename(dir / "bc.fits", dir / "bXc.fits");
    return s;
  };
  auto writer = [&] { return pair_writer_step(spectrum, fds); };
  auto reader = [&] {
    const Seen s = load(spectrum, fds);
    return s.whole() ? Step::done : !s.read && s.problem.find(spectrum.string()) != std::string::npos ? Step::refused
                                                                                                   : Step::fault;
  };
  const std::vector<Tally> t = side_by_side(dir.path(), kTrials, {reader, mover, writer},
                                             [&] { return whole_or_refused(spectrum, fds); });
  ASSERT_EQ(t.size(), 3u);
  for (const Tally& one : t) EXPECT_EQ(one.fault, "");
  EXPECT_GT(t[0].done, 0);
  const Seen last = load(spectrum, fds);
  ASSERT_TRUE(last.whole()) << last.text();
  EXPECT_EQ(last.spectrum_g, t[2].done);
  EXPECT_EQ(last.offset, static_cast<float>(1000 * t[2].done));
}

// The pair a.fits, a.fds of generation 1 in `dir` replaced by generation 2 (offset 1000) as one change, with
// `inside` run while the new spectrum is made (a failure of it fails the replacement): the replacement's result.
telk::Result replacement_with_inside(const fs::path& dir, const std::function<telk::Result()>& inside) {
  const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
  write_file(spectrum, spectrum_bytes(1, 0));
  write_file(fds, fds_bytes(1));
  const telk::PairRewrite held(spectrum, fds);
  return telk::replace_spectrum_and_fds(held, spectrum, fds, fds_bytes(2), [&](const fs::path& pending) {
    if (telk::Result r = inside(); !r) return r;
    return telk::write_file_atomically(pending, spectrum_bytes(2, 1000));
  });
}

// A program that changes the spectrum without taking its pair (as none of the suite's does) while a pair writer
// writes: the writer's pair is not put over that change, and the writer says it was not written.
TEST(PairTransactions, AWriterWhosePairCouldNotBePutInPlaceFails) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
  const telk::Result r = replacement_with_inside(dir.path(), [&] {
    write_file(dir / "other", spectrum_bytes(1, 5));
    fs::rename(dir / "other", spectrum);  // the other program's change, made meanwhile
    return telk::Result::success();
  });
  EXPECT_FALSE(r);
  EXPECT_NE(r.message().find(spectrum.string() + " not written"), std::string::npos) << r.message();
  const Seen s = load(spectrum, fds);
  EXPECT_TRUE(s.whole()) << s.text();
  EXPECT_EQ(s.offset, 5.0f);  // the other change kept, beside the FDS file it was made with
}

// A writer stopped between its two renames (its new FDS file in place, its new spectrum not yet) and kept there
// for longer than the others wait: every program that would change the pair, rename or move its files refuses,
// names the file and changes nothing; a reader refuses naming the spectrum; once the writer goes on, its new pair is
// read whole.
TEST(PairTransactions, AWriterStoppedBetweenItsRenamesIsNeverMixedWith) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
  write_file(spectrum, spectrum_bytes(1, 0));
  write_file(fds, fds_bytes(1));
  write_file(dir / "sec.txt", "1 4 1 2\n");
  write_file(dir / "b c.fits", spectrum_bytes(1, 0, "b c.fds"));
  // A .100 spectrum for Formup to convert into star.200 of the same folder: an object name and 1 order of 3 pixels.
  write_file(dir / "star.100", std::string("STAR      \x01\0\x03\0\x07\0\xfe\xff\x2c\x01", 20));
  telk::testing::StalledPairWriter writer([&] { return pair_writer_step(spectrum, fds) == Step::done; });
  ASSERT_TRUE(writer.stalled());
  ASSERT_EQ(read_file(fds), fds_bytes(2));  // the new FDS file in place already
  const std::string folder_before = [&] {
    std::string all;
    for (const auto& e : fs::directory_iterator(dir.path())) all += e.path().filename().string() + "\n";
    return all;
  }();
  const std::string spectrum_before = read_file(spectrum);
  // Each program with the file it must name.
  const std::vector<std::pair<std::vector<std::string>, std::string>> programs = {
      {{"Plusk", "1", "a.fits"}, "a.fits"},
      {{"Pixcalc", "a.fits", "+", "1", "b.fits"}, "a.fits"},
      {{"Realfy", "a.fits"}, "a.fits"},
      {{"Formup", "star.100"}, "star.200"},
      {{"Dividra", "a.fits", "sec.txt"}, "a.fits"},
      {{"Renamo", "b c.fits"}, "b c.fits"},
      {{"Nimblet", "a.fits", "a."}, "a.fits"},
      {{"Foldrun", "PAIRGEN", "a.fits"}, "a.fits"},
      {{"Hdrpeek", "PAIRGEN", "a.fits"}, "a.fits"},
      {{"Inskeys", "a.fits"}, "a.fits"}};
  for (const auto& [argv, file] : programs) {
    SCOPED_TRACE(argv[0]);
    std::vector<std::string> a = argv;
    a[0] = built_program(a[0]).string();
    const auto r = telk::testing::run(a, dir.path(), {}, {"TELK_TEST_PAIR_LOCK_WAIT_MS=300"});
    EXPECT_NE(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE((r.err + r.out).find(file + " not"), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(read_file(spectrum), spectrum_before);
  ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "300", 1);
  const Seen during = load(spectrum, fds);
  ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
  EXPECT_FALSE(during.read) << during.text();
  EXPECT_NE(during.problem.find(spectrum.string()), std::string::npos) << during.problem;
  std::string folder_after;
  for (const auto& e : fs::directory_iterator(dir.path())) folder_after += e.path().filename().string() + "\n";
  EXPECT_EQ(folder_after, folder_before);
  EXPECT_TRUE(writer.release());
  const Seen after = load(spectrum, fds);
  ASSERT_TRUE(after.whole()) << after.text();
  EXPECT_EQ(after.spectrum_g, 2);
  EXPECT_EQ(after.offset, 1000.0f);
}

void copy_folder(const fs::path& from, const fs::path& to) {
  const auto r = telk::testing::run({"cp", "-a", from.string(), to.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// A pair writer of the next generation over (`spectrum`, `fds`) killed between its two renames: its new FDS file is
// in place, its new spectrum waits.
void kill_a_writer_between_its_renames(const fs::path& spectrum, const fs::path& fds) {
  telk::testing::StalledPairWriter writer([&] { return pair_writer_step(spectrum, fds) == Step::done; });
  ASSERT_TRUE(writer.stalled());
  writer.kill();
}

// A night: the folder `night` made with the pair a.fits and a.fds of generation 1, and a writer of generation 2
// killed between its renames (the new FDS file beside the old spectrum).
void night_with_a_writer_killed_between_its_renames(const fs::path& night) {
  fs::create_directory(night);
  const fs::path spectrum = night / "a.fits", fds = night / "a.fds";
  write_file(spectrum, spectrum_bytes(1, 0));
  write_file(fds, fds_bytes(1));
  ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(spectrum, fds));
  ASSERT_EQ(read_file(fds), fds_bytes(2));
  ASSERT_EQ(files_as_they_stand(spectrum, fds).spectrum_g, 1);
}

// A writer killed between its two renames, then the night's folder moved or copied (mv, cp -a) before anything
// reads it: the pair read in the moved folder, in the copy and in the original is one whole pair, and settling one
// folder leaves the other's files alone.
TEST(PairTransactions, AKilledWritersFolderMovedOrCopiedSettlesToOneWholePair) {
  for (const char* how : {"mv", "cp -a"}) {
    SCOPED_TRACE(how);
    telk::testing::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(night_with_a_writer_killed_between_its_renames(dir / "night"));
    std::vector<fs::path> folders;
    if (std::string(how) == "mv") {
      fs::rename(dir / "night", dir / "night2");
      folders = {dir / "night2"};
    } else {
      copy_folder(dir / "night", dir / "night2");
      folders = {dir / "night2", dir / "night"};  // the copy is read first
    }
    for (const fs::path& folder : folders) {
      SCOPED_TRACE(folder.filename().string());
      const Seen s = load(folder / "a.fits", folder / "a.fds");
      EXPECT_TRUE(s.whole()) << s.text();
      // Nothing of the journal is left to be put in place later.
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".telk-pair"), std::string::npos) << e.path();
    }
    if (std::string(how) == "mv") {
      EXPECT_EQ(load(dir / "night2" / "a.fits", dir / "night2" / "a.fds").spectrum_g, 2);
    }
  }
}

// A work folder L whose star.fits is a link to ../R/star.fits, with L's own star.fds (and R with its own pair): a
// write through L killed between its renames, then a reader of R/star.fits, then the load through L: L's pair is
// one whole pair, R's pair is untouched by the reader, and R's FDS file was never L's.
TEST(PairTransactions, APairThroughALinkAndThroughItsTargetSettleToTheSameWholePair) {
  telk::testing::ScratchDir dir;
  fs::create_directory(dir / "L");
  fs::create_directory(dir / "R");
  const fs::path l_spectrum = dir / "L" / "a.fits", l_fds = dir / "L" / "a.fds";
  const fs::path r_spectrum = dir / "R" / "a.fits", r_fds = dir / "R" / "a.fds";
  write_file(r_spectrum, spectrum_bytes(1, 0));
  write_file(r_fds, fds_bytes(1));
  write_file(l_fds, fds_bytes(1));
  fs::create_symlink("../R/a.fits", l_spectrum);
  ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(l_spectrum, l_fds));
  ASSERT_EQ(read_file(l_fds), fds_bytes(2));
  // The reader of the target reads R's own pair as it stands: the write through L is L's to settle.
  const Seen through_target = load(r_spectrum, r_fds);
  EXPECT_TRUE(through_target.whole()) << through_target.text();
  EXPECT_EQ(read_file(r_fds), fds_bytes(1));
  const Seen through_link = load(l_spectrum, l_fds);
  EXPECT_TRUE(through_link.whole()) << through_link.text();
  EXPECT_EQ(through_link.spectrum_g, 2);
  EXPECT_TRUE(fs::is_symlink(l_spectrum));
  // And once more in the other order: the link's reader first.
  ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(l_spectrum, l_fds));
  const Seen again = load(l_spectrum, l_fds);
  EXPECT_TRUE(again.whole()) << again.text();
  EXPECT_EQ(again.spectrum_g, 3);
  EXPECT_EQ(read_file(r_fds), fds_bytes(1));
}

// A writer killed between its renames in a folder that the reader cannot write (another user's, read-only media):
// the reader reads no mixed pair; it refuses naming the spectrum.
TEST(PairTransactions, AReaderOfAFolderItCannotWriteReadsNoHalfPutPair) {
  TELK_REQUIRE_UNPRIVILEGED();
  telk::testing::ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(night_with_a_writer_killed_between_its_renames(dir / "night"));
  const fs::path spectrum = dir / "night" / "a.fits", fds = dir / "night" / "a.fds";
  fs::permissions(dir / "night", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const Seen s = load(spectrum, fds);
  EXPECT_TRUE(s.whole() || (!s.read && s.problem.find(spectrum.string()) != std::string::npos)) << s.text();
  const auto r = telk::testing::run({built_program("Hdrpeek").string(), "PAIRGEN", "a.fits"}, dir / "night");
  EXPECT_NE(r.exit_code, 0) << r.out;
  EXPECT_NE(r.err.find("a.fits"), std::string::npos) << r.err;
  fs::permissions(dir / "night", fs::perms::owner_write, fs::perm_options::add);
  const Seen writable = load(spectrum, fds);
  EXPECT_TRUE(writable.whole()) << writable.text();
  EXPECT_EQ(writable.spectrum_g, 2);
}

// A writer killed while it waited for the folder (another held it), and a file of an earlier version naming a
// waiting writer by the id of a living process: neither holds up the next load, which is read at once (well within
// the lock's wait) and whole.
TEST(PairTransactions, AWaitingWriterKilledLeavesNothingThatHoldsUpALoad) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
  write_file(spectrum, spectrum_bytes(1, 0));
  write_file(fds, fds_bytes(1));
  {
    telk::testing::StalledPairWriter holder([&] { return pair_writer_step(spectrum, fds) == Step::done; });
    ASSERT_TRUE(holder.stalled());
    const pid_t waiting = ::fork();
    if (waiting == 0) {
      (void)pair_writer_step(spectrum, fds);
      ::_exit(0);
    }
    // The waiting writer has said so at the folder's turnstile; then it is killed, and the holder ends its write.
    telk::testing::wait_at_turnstile(dir.path(), 10);
    ::kill(waiting, SIGKILL);
    int status = 0;
    ::waitpid(waiting, &status, 0);
    EXPECT_TRUE(holder.release());
  }
  // As an earlier version left it: the id of a living process (this one's parent) in the folder's writer file.
  write_file(dir / ".telk-pair-writer", std::to_string(::getppid()) + "\n");
  const auto start = std::chrono::steady_clock::now();
  const Seen s = load(spectrum, fds);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(s.whole()) << s.text();
  EXPECT_EQ(s.spectrum_g, 2);
  EXPECT_LT(waited, telk::kPairLockWait / 4);
}


// The files of a folder whose names hold the journal of a pair (".telk-pair"), one a line.
std::string journal_left(const fs::path& folder) {
  std::string names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".telk-pair") != std::string::npos &&
        e.path().filename() != ".telk-pair-writer")
      names += e.path().filename().string() + "\n";
  return names;
}

// A writer of a.fits killed between its renames, then transactions nested inside one of another spectrum of the
// same folder (as a program that writes its output beside its input holds the output's pair while it reads the
// input): each settles the pair it reads or writes, so what it reads is one whole pair, the new one. Inside a
// reader of the folder (a shared lock) the waiting pair cannot be settled: that read or change is refused by name,
// never mixed or made under the shared lock. A writer's own replacement under way is left alone by the readers and writers nested in it.
TEST(PairTransactions, NestedTransactionsSettleEveryPairTheyReadOrWrite) {
  enum class Outer { writer, several, reader };
  enum class Inner { reader, writer, whole_folder };
  struct Case {
    const char* name;
    Outer outer;
    Inner inner;
  };
  const std::vector<Case> cases = {
      {"a reader inside the output's writer", Outer::writer, Inner::reader},
      {"a writer inside the output's writer", Outer::writer, Inner::writer},
      {"a folder's mover inside the output's writer", Outer::writer, Inner::whole_folder},
      {"a reader inside several pairs held together", Outer::several, Inner::reader},
      {"a reader inside a reader of the folder", Outer::reader, Inner::reader},
      {"a writer inside a reader of the folder", Outer::reader, Inner::writer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(night_with_a_writer_killed_between_its_renames(dir / "night"));
    const fs::path night = dir / "night", spectrum = night / "a.fits", fds = night / "a.fds";
    write_file(night / "b.fits", spectrum_bytes(1, 0, "b.fds"));
    write_file(night / "b.fds", fds_bytes(1));
    std::optional<telk::PairRewrite> outer_writer;
    std::optional<telk::ReadSpectrumPair> outer_reader;
    if (c.outer == Outer::writer) outer_writer.emplace(night / "o.fits");
    if (c.outer == Outer::several)
      outer_writer.emplace(std::vector<fs::path>{night / "b.fits", night / "o.fits"}, telk::PairRewrite::Together{});
    if (c.outer == Outer::reader) outer_reader.emplace(night / "b.fits");
    ASSERT_TRUE(outer_writer ? static_cast<bool>(*outer_writer) : static_cast<bool>(*outer_reader));
    std::string problem;
    if (c.inner == Inner::reader) {
      const telk::ReadSpectrumPair inner(spectrum);
      problem = inner.problem();
    } else if (c.inner == Inner::writer) {
      const telk::PairRewrite inner(spectrum);
      problem = inner.problem();
    } else {
      const telk::PairRewrite inner(night, telk::PairRewrite::WholeFolder{});
      problem = inner.problem();
    }
    const Seen s = files_as_they_stand(spectrum, fds);
    if (c.outer == Outer::reader) {
      const std::string refusal = spectrum.string() + (c.inner == Inner::reader ? " not read" : " not changed");
      EXPECT_NE(problem.find(refusal), std::string::npos) << problem << " / " << s.text();
      EXPECT_EQ(s.spectrum_g, 1);  // nothing settled under the reader's shared lock
    } else {
      EXPECT_EQ(problem, "");
      EXPECT_TRUE(s.whole()) << s.text();
      EXPECT_EQ(s.spectrum_g, 2);
      EXPECT_EQ(journal_left(night), "");
    }
    outer_writer.reset();
    outer_reader.reset();
    const Seen after = load(spectrum, fds);
    EXPECT_TRUE(after.whole()) << after.text();
    EXPECT_EQ(after.spectrum_g, 2);
  }
  // A writer's own replacement under way: a reader of its spectrum and a writer of another spectrum of the folder
  // nested in it leave it alone, and it is put in place.
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
  const telk::Result r = replacement_with_inside(dir.path(), [&] {
    const telk::ReadSpectrumPair reading(spectrum);
    const telk::PairRewrite other(dir / "b.fits");
    if (!reading || !other || files_as_they_stand(spectrum, fds).spectrum_g != 1)
      return telk::Result::failure("nested: " + reading.problem() + other.problem());
    return telk::Result::success();
  });
  EXPECT_TRUE(r) << r.message();
  const Seen s = load(spectrum, fds);
  EXPECT_TRUE(s.whole()) << s.text();
  EXPECT_EQ(s.spectrum_g, 2);
  EXPECT_EQ(journal_left(dir.path()), "");
}

// A program that writes its output beside its input, where a pair writer of that output was killed at each of its
// file-changing calls in turn: the program settles the output's waiting pair before it writes, says done, and
// leaves no journal of a change cut short under its output; the output then read is the program's own.
TEST(PairTransactions, ProgramsWritingBesideTheirInputSettleTheOutputsWaitingPair) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"Pixcalc", {"Pixcalc", "in.fits", "+", "1", "o.fits"}, "o.fits"},
      {"Realfy", {"Realfy", "in.fits"}, "in_r4.fits"},
      {"Dividra", {"Dividra", "in.fits", "sec.txt"}, "x01_in.fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    const fs::path output = dir / c.output, output_fds = telk::fds_name_for(output);
    const std::string fds_name = output_fds.filename().string();
    auto prepare = [&] {
      std::vector<fs::path> there;
      for (const auto& e : fs::directory_iterator(dir.path())) there.push_back(e.path());
      for (const fs::path& p : there) fs::remove(p);
      write_file(dir / "in.fits", telk::testing::float_image(200, 4, [](int p, int row) {
                   return static_cast<float>(p + 10 * row);
                 }));
      write_file(dir / "sec.txt", "1 4 1 2\n");
      write_file(output, spectrum_bytes(1, 0, fds_name));
      write_file(output_fds, fds_bytes(1));
    };
    auto work = [&] { (void)pair_writer_step(output, output_fds); };
    auto snapshot = [&] {
      std::vector<std::string> a = c.argv;
      a[0] = built_program(a[0]).string();
      const auto r = telk::testing::run(a, dir.path());
      std::string state = "exit " + std::to_string(r.exit_code);
      if (const std::string left = journal_left(dir.path()); !left.empty()) state += ", journal left: " + left;
      const Seen seen = load(output, output_fds);
      if (!seen.tool_made) state += ", output: " + seen.text();
      return state;
    };
    const std::vector<std::string> seen = telk::testing::kill_trials(prepare, work, snapshot);
    TELK_REQUIRE(!seen.empty(), telk::testing::kNoProcessTracing);
    EXPECT_GE(seen.size(), 8u);
    for (std::size_t k = 0; k < seen.size(); ++k) {
      SCOPED_TRACE("writer killed at call " + std::to_string(k + 1));
      EXPECT_EQ(seen[k], "exit 0");
    }
  }
}

// Two Pixcalc runs that cross two folders (d1/a.fits -> d2/o.fits beside d2/b.fits -> d1/p.fits): the first is
// held while it holds its folders (at the settling of d1/a.fits's waiting pair), the second is started meanwhile
// and waits; once the first goes on, both finish, instead of each holding one folder and waiting for the other until
// one of them refuses.
TEST(PairTransactions, ProgramsCrossingTwoFoldersSerialise) {
  telk::testing::ScratchDir dir;
  fs::create_directory(dir / "d1");
  fs::create_directory(dir / "d2");
  write_file(dir / "d1" / "a.fits", spectrum_bytes(1, 0));
  write_file(dir / "d1" / "a.fds", fds_bytes(1));
  write_file(dir / "d2" / "b.fits", spectrum_bytes(1, 0, "b.fds"));
  write_file(dir / "d2" / "b.fds", fds_bytes(1));
  // A pair of d1/a.fits waiting to be settled (its new FDS file in place): the first run's settling renames its
  // new spectrum onto a.fits, where it is held.
  ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(dir / "d1" / "a.fits", dir / "d1" / "a.fds"));
  const auto runs =
      telk::testing::run_crossing({built_program("Pixcalc").string(), "d1/a.fits", "+", "1", "d2/o.fits"}, "a.fits",
                                  {built_program("Pixcalc").string(), "d2/b.fits", "+", "1", "d1/p.fits"},
                                  dir.path(), dir / "d1");
  TELK_REQUIRE(runs.traced, telk::testing::kNoProcessTracing);
  ASSERT_TRUE(runs.held) << "Pixcalc did not settle d1/a.fits's waiting pair";
  EXPECT_TRUE(runs.second_waited) << "the second run did not wait for d1";
  EXPECT_EQ(runs.first_exit, 0) << "the first run refused";
  EXPECT_EQ(runs.second_exit, 0) << "the second run refused";
  EXPECT_TRUE(fs::exists(dir / "d2" / "o.fits"));
  EXPECT_TRUE(fs::exists(dir / "d1" / "p.fits"));
  const Seen a = load(dir / "d1" / "a.fits", dir / "d1" / "a.fds");
  EXPECT_TRUE(a.whole()) << a.text();
}


// Writers killed between their renames over spectra whose names hold a newline, a tab, a leading dash or bytes that
// are no UTF-8 (their FDS files named alike): each pair settles as a plain one does, to the new pair whole, with
// no journal left.
TEST(PairTransactions, AnyFileNameSettlesAsAPlainOne) {
  const std::vector<std::string> stems = {"a\nb", "a\tb", "-a", "--x", std::string("a\xff\xfe", 3), "a\n\nb c"};
  for (const std::string& stem : stems) {
    SCOPED_TRACE(::testing::PrintToString(stem));
    telk::testing::ScratchDir dir;
    const fs::path spectrum = dir / (stem + ".fits"), fds = dir / (stem + ".fds");
    write_file(spectrum, spectrum_bytes(1, 0, fds.filename().string()));
    write_file(fds, fds_bytes(1));
    ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(spectrum, fds));
    ASSERT_EQ(read_file(fds), fds_bytes(2));
    const Seen s = load(spectrum, fds);
    EXPECT_TRUE(s.whole()) << s.text();
    EXPECT_EQ(s.spectrum_g, 2);
    EXPECT_EQ(journal_left(dir.path()), "");
    // And once more, settled by a mover of the folder instead of a reader.
    ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(spectrum, fds));
    EXPECT_TRUE(telk::PairRewrite(dir.path(), telk::PairRewrite::WholeFolder{}));
    const Seen moved = files_as_they_stand(spectrum, fds);
    EXPECT_TRUE(moved.whole()) << moved.text();
    EXPECT_EQ(moved.spectrum_g, 3);
    EXPECT_EQ(journal_left(dir.path()), "");
  }
}

// The identity line of a record (its first line, with its end).
std::string identity_line(const fs::path& record) {
  const std::string text = read_file(record);
  return text.substr(0, text.find('\n') + 1);
}

// Records as an earlier version wrote them, plain lines: the FDS file's name (two lines), and for a write through a
// link into another folder the new spectrum's name beside the target (three lines). Each is settled as before.
TEST(PairTransactions, RecordsOfAnEarlierVersionStillSettle) {
  {
    SCOPED_TRACE("two lines");
    telk::testing::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(night_with_a_writer_killed_between_its_renames(dir / "night"));
    const fs::path record = dir / "night" / ".a.fits.telk-pair-of";
    write_file(record, identity_line(record) + "a.fds\n");
    const Seen s = load(dir / "night" / "a.fits", dir / "night" / "a.fds");
    EXPECT_TRUE(s.whole()) << s.text();
    EXPECT_EQ(s.spectrum_g, 2);
    EXPECT_EQ(journal_left(dir / "night"), "");
  }
  {
    SCOPED_TRACE("three lines");
    telk::testing::ScratchDir dir;
    fs::create_directory(dir / "L");
    fs::create_directory(dir / "R");
    write_file(dir / "R" / "a.fits", spectrum_bytes(1, 0));
    write_file(dir / "L" / "a.fds", fds_bytes(1));
    fs::create_symlink("../R/a.fits", dir / "L" / "a.fits");
    ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(dir / "L" / "a.fits", dir / "L" / "a.fds"));
    std::string pending;
    for (const auto& e : fs::directory_iterator(dir / "R"))
      if (e.path().filename().string().rfind(".a.fits.telk-pair-", 0) == 0) pending = e.path().filename().string();
    ASSERT_NE(pending, "");
    const fs::path record = dir / "L" / ".a.fits.telk-pair-of";
    write_file(record, identity_line(record) + "a.fds\n" + pending + "\n");
    const Seen s = load(dir / "L" / "a.fits", dir / "L" / "a.fds");
    EXPECT_TRUE(s.whole()) << s.text();
    EXPECT_EQ(s.spectrum_g, 2);
    EXPECT_EQ(journal_left(dir / "L") + journal_left(dir / "R"), "");
  }
}

// A night N whose a.fds is a link to the FDS file of a sibling folder S, a writer killed between its renames (the
// new FDS file in place in S, the new spectrum waiting in N), then N copied (cp -a) and the copy read first: the
// copy settles to a whole pair without touching S's files, and N then settles to its new pair.
TEST(PairTransactions, ACopiedFolderIsSettledWithoutTouchingASiblingsFiles) {
  telk::testing::ScratchDir dir;
  fs::create_directory(dir / "N");
  fs::create_directory(dir / "S");
  write_file(dir / "N" / "a.fits", spectrum_bytes(1, 0));
  write_file(dir / "S" / "a.fds", fds_bytes(1));
  fs::create_symlink("../S/a.fds", dir / "N" / "a.fds");
  ASSERT_NO_FATAL_FAILURE(kill_a_writer_between_its_renames(dir / "N" / "a.fits", dir / "N" / "a.fds"));
  ASSERT_EQ(read_file(dir / "S" / "a.fds"), fds_bytes(2));
  auto files_of_s = [&] {
    std::string all;
    for (const auto& e : fs::directory_iterator(dir / "S"))
      all += e.path().filename().string() + " " + read_file(e.path()) + "\n";
    return all;
  };
  const std::string s_before = files_of_s();
  copy_folder(dir / "N", dir / "N2");
  const Seen copy = load(dir / "N2" / "a.fits", dir / "N2" / "a.fds");
  EXPECT_TRUE(copy.whole()) << copy.text();
  EXPECT_EQ(files_of_s(), s_before);
  EXPECT_EQ(journal_left(dir / "N2"), "");
  const Seen original = load(dir / "N" / "a.fits", dir / "N" / "a.fds");
  EXPECT_TRUE(original.whole()) << original.text();
  EXPECT_EQ(original.spectrum_g, 2);
  EXPECT_EQ(journal_left(dir / "N") + journal_left(dir / "S"), "");
}

}  // namespace
}  // namespace pair_transactions
