// Programs that change a spectrum and its FDS file side by side, and pairs left waiting by a kill and then moved,
// copied, read through a link's target or from a folder that cannot be written: every update is kept or refused
// naming the file, every load is one whole pair, and the pair on disk is the last one said written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
// says PAIRGEN = g; its FDS file holds the text "g" (32 bytes).
std::string spectrum_bytes(int g, float v, const std::string& fds_name = "a.fds") {
  return telk::testing::float_image(
      2000, 20, [v](int p, int row) { return v + static_cast<float>(p + 10 * (row - 1)); },
      {"TELK-FDS-FILE= '" + fds_name + "'", telk::testing::value_card("PAIRGEN", std::to_string(g))});
}
std::string fds_bytes(int g) {
  std::string text = std::to_string(g);
  text.resize(32, ' ');
  return text;
}

// A pair as read: whole when the spectrum's generation is its FDS file's.
struct Seen {
  bool read = false;   // false: the reader refused (problem says why)
  std::string problem;
  int spectrum_g = -1, fds_g = -1;
  float offset = 0;
  bool whole() const { return read && spectrum_g >= 0 && spectrum_g == fds_g; }
  std::string text() const {
    if (!read) return "refused: " + problem;
    return "spectrum " + std::to_string(spectrum_g) + " fds " + std::to_string(fds_g) + " offset " +
           std::to_string(offset);
  }
};

Seen files_as_they_stand(const fs::path& spectrum, const fs::path& fds) {
  Seen s;
  s.read = true;
  const std::string bytes = read_file(spectrum);
  const size_t card = bytes.find("PAIRGEN =");
  if (card != std::string::npos && card < 2880) s.spectrum_g = std::atoi(bytes.substr(card + 10, 20).c_str());
  if (bytes.size() >= 2880 + 32) {
    s.offset = telk::testing::get_float(bytes, 2880) - 1.0f;
    for (int i = 0; i < 8; ++i) {
      const float expected = s.offset + static_cast<float>(i + 1);
      if (telk::testing::get_float(bytes, 2880 + 4 * static_cast<size_t>(i)) != expected) s.spectrum_g = -2;
    }
  }
  const std::string f = read_file(fds);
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
// 1000 is added and the generation counted on, and the result is written with its new FDS file as one change.
Step pair_writer_step(const fs::path& spectrum, const fs::path& fds) {
  const telk::PairRewrite pair(spectrum, fds);
  if (!pair) return pair.problem().find(spectrum.string()) != std::string::npos ? Step::refused : Step::fault;
  const Seen s = files_as_they_stand(spectrum, fds);
  if (!s.whole()) return Step::fault;
  const telk::Result r = telk::replace_spectrum_and_fds(spectrum, fds, fds_bytes(s.spectrum_g + 1),
                                                         [&](const fs::path& pending) {
                                                           return telk::write_file_atomically(
                                                               pending, spectrum_bytes(s.spectrum_g + 1, s.offset + 1000));
                                                         });
  return r ? Step::done : Step::fault;
}

// A console program's step: exit 0 is done; another exit that names the file on its standard error is a refusal.
Step program_step(const std::vector<std::string>& argv, const fs::path& folder, const std::string& file) {
  std::vector<std::string> a = argv;
  a[0] = built_program(a[0]).string();
  const auto r = telk::testing::run(a, folder);
  if (r.exit_code == 0) return Step::done;
  return r.exit_code > 0 && (r.err + r.out).find(file) != std::string::npos ? Step::refused : Step::fault;
}

struct Tally {
  int done = 0, refused = 0;
  std::string fault;
};

// Runs `first` and `second` `trials` times each, in two processes side by side, each loading the pair after each
// of its steps; returns their tallies (a fault: a step that failed otherwise than by a refusal, or a load that was
// neither a whole pair nor a refusal naming the spectrum).
std::vector<Tally> side_by_side(const fs::path& dir, const fs::path& spectrum, const fs::path& fds, int trials,
                                const std::vector<std::function<Step()>>& programs) {
  std::vector<pid_t> children;
  for (size_t n = 0; n < programs.size(); ++n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      Tally t;
      for (int k = 0; k < trials; ++k) {
        const Step s = programs[n]();
        (s == Step::done ? t.done : t.refused) += s == Step::fault ? 0 : 1;
        if (s == Step::fault && t.fault.empty()) t.fault = "step " + std::to_string(k + 1) + " failed";
        const Seen seen = load(spectrum, fds);
        const bool refused_by_name = !seen.read && seen.problem.find(spectrum.string()) != std::string::npos;
        if (!seen.whole() && !refused_by_name && t.fault.empty())
          t.fault = "load after step " + std::to_string(k + 1) + ": " + seen.text();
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
  return tallies;
}

// Two programs on one pair, 20 updates each: none lost (the offset counts every update said done: 1000 for the pair
// writer's, 1 for Plusk's), the generation is the pair writer's count, and every load read one whole pair.
TEST(PairTransactions, TwoProgramsOnOnePairKeepEveryUpdateOrRefuseItByName) {
  constexpr int kTrials = 20;
  struct Case {
    const char* name;
    bool first_is_pair_writer;
  };
  for (const Case& c : {Case{"pair writer beside Plusk", true}, Case{"Plusk beside Plusk", false}}) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
    write_file(spectrum, spectrum_bytes(0, 0));
    write_file(fds, fds_bytes(0));
    auto plusk = [&] { return program_step({"Plusk", "1", "a.fits"}, dir.path(), "a.fits"); };
    auto writer = [&] { return pair_writer_step(spectrum, fds); };
    const std::vector<Tally> t =
        side_by_side(dir.path(), spectrum, fds, kTrials,
                     {c.first_is_pair_writer ? std::function<Step()>(writer) : std::function<Step()>(plusk), plusk});
    ASSERT_EQ(t.size(), 2u);
    for (const Tally& one : t) {
      EXPECT_EQ(one.fault, "");
      EXPECT_EQ(one.done + one.refused, kTrials);
    }
    const Seen last = load(spectrum, fds);
    ASSERT_TRUE(last.whole()) << last.text();
    const int writer_done = c.first_is_pair_writer ? t[0].done : 0;
    const int plusk_done = c.first_is_pair_writer ? t[1].done : t[0].done + t[1].done;
    EXPECT_EQ(last.spectrum_g, writer_done);
    EXPECT_EQ(last.offset, static_cast<float>(1000 * writer_done + plusk_done));
    EXPECT_GT(writer_done + plusk_done, 0);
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
  const std::vector<Tally> t = side_by_side(dir.path(), spectrum, fds, kTrials, {reader, mover, writer});
  ASSERT_EQ(t.size(), 3u);
  for (const Tally& one : t) EXPECT_EQ(one.fault, "");
  EXPECT_GT(t[0].done, 0);
  const Seen last = load(spectrum, fds);
  ASSERT_TRUE(last.whole()) << last.text();
  EXPECT_EQ(last.spectrum_g, t[2].done);
  EXPECT_EQ(last.offset, static_cast<float>(1000 * t[2].done));
}

// A program that changes the spectrum without taking its pair (as none of the suite's does) while a pair writer
// writes: the writer's pair is not put over that change, and the writer says it was not written.
TEST(PairTransactions, AWriterWhosePairCouldNotBePutInPlaceFails) {
  telk::testing::ScratchDir dir;
  const fs::path spectrum = dir / "a.fits", fds = dir / "a.fds";
  write_file(spectrum, spectrum_bytes(1, 0));
  write_file(fds, fds_bytes(1));
  const telk::Result r = telk::replace_spectrum_and_fds(spectrum, fds, fds_bytes(2), [&](const fs::path& pending) {
    write_file(dir / "other", spectrum_bytes(1, 5));
    fs::rename(dir / "other", spectrum);  // the other program's change, made meanwhile
    return telk::write_file_atomically(pending, spectrum_bytes(2, 1000));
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

// A writer killed between its two renames, then the night's folder moved or copied (mv, cp -a) before anything
// reads it: the pair read in the moved folder, in the copy and in the original is one whole pair, and settling one
// folder leaves the other's files alone.
TEST(PairTransactions, AKilledWritersFolderMovedOrCopiedSettlesToOneWholePair) {
  for (const char* how : {"mv", "cp -a"}) {
    SCOPED_TRACE(how);
    telk::testing::ScratchDir dir;
    fs::create_directory(dir / "night");
    const fs::path spectrum = dir / "night" / "a.fits", fds = dir / "night" / "a.fds";
    write_file(spectrum, spectrum_bytes(1, 0));
    write_file(fds, fds_bytes(1));
    {
      telk::testing::StalledPairWriter writer([&] { return pair_writer_step(spectrum, fds) == Step::done; });
      ASSERT_TRUE(writer.stalled());
      writer.kill();
    }
    ASSERT_EQ(read_file(fds), fds_bytes(2));
    ASSERT_EQ(files_as_they_stand(spectrum, fds).spectrum_g, 1);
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
  {
    telk::testing::StalledPairWriter writer([&] { return pair_writer_step(l_spectrum, l_fds) == Step::done; });
    ASSERT_TRUE(writer.stalled());
    writer.kill();
  }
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
  {
    telk::testing::StalledPairWriter writer([&] { return pair_writer_step(l_spectrum, l_fds) == Step::done; });
    ASSERT_TRUE(writer.stalled());
    writer.kill();
  }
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
  fs::create_directory(dir / "night");
  const fs::path spectrum = dir / "night" / "a.fits", fds = dir / "night" / "a.fds";
  write_file(spectrum, spectrum_bytes(1, 0));
  write_file(fds, fds_bytes(1));
  {
    telk::testing::StalledPairWriter writer([&] { return pair_writer_step(spectrum, fds) == Step::done; });
    ASSERT_TRUE(writer.stalled());
    writer.kill();
  }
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir / ".telk-pair-writer") && std::chrono::steady_clock::now() < deadline)
      ::usleep(2000);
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

}  // namespace
}  // namespace pair_transactions
