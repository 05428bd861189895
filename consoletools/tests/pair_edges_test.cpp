// Pairs of a spectrum and its FDS file at the edges of the folder lock: a folder that cannot be locked or written,
// an FDS file or a spectrum kept in another folder through a link when one of the folders is moved after a kill,
// and writes through a link and through its target both cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace pair_edges {
namespace {

namespace fs = std::filesystem;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::write_file;

// Generation g of a pair: the spectrum's values are 1000 g + pixel + 10 x row and its header says PAIRGEN = g; its
// FDS file holds the text "g" (32 bytes).
std::string spectrum_bytes(int g, const std::string& fds_name = "a.fds") {
  return telk::testing::float_image(
      200, 4, [g](int p, int row) { return 1000.0f * static_cast<float>(g) + static_cast<float>(p + 10 * (row - 1)); },
      {"TELK-FDS-FILE= '" + fds_name + "'", telk::testing::value_card("PAIRGEN", std::to_string(g))});
}
std::string fds_bytes(int g) {
  std::string text = std::to_string(g);
  text.resize(32, ' ');
  return text;
}

// A pair as read: the generation of the spectrum (-2 when its data are not those of its header's generation) and
// of its FDS file (-1 when missing).
struct Seen {
  bool read = false;  // false: the reader refused (problem says why)
  std::string problem;
  int spectrum_g = -1, fds_g = -1;
  bool whole() const { return read && spectrum_g >= 0 && spectrum_g == fds_g; }
  std::string text() const {
    if (!read) return "refused: " + problem;
    return "spectrum " + std::to_string(spectrum_g) + " fds " + std::to_string(fds_g);
  }
};

Seen files_as_they_stand(const fs::path& spectrum, const fs::path& fds) {
  Seen s;
  s.read = true;
  const std::string bytes = read_file(spectrum);
  const size_t card = bytes.find("PAIRGEN =");
  if (card != std::string::npos && card < 2880) s.spectrum_g = std::atoi(bytes.substr(card + 10, 20).c_str());
  if (bytes.size() < 2880 + 4 || telk::testing::get_float(bytes, 2880) != 1000.0f * s.spectrum_g + 1.0f)
    s.spectrum_g = -2;
  const std::string f = read_file(fds);
  if (f.size() == 32) s.fds_g = std::atoi(f.c_str());
  return s;
}

Seen load(const fs::path& spectrum, const fs::path& fds) {
  const telk::ReadSpectrumPair pair(spectrum);
  if (!pair) return Seen{false, pair.problem()};
  return files_as_they_stand(spectrum, fds);
}

bool refused_naming(const Seen& s, const fs::path& spectrum) {
  return !s.read && s.problem.find(spectrum.string()) != std::string::npos;
}

// A pair writer (as the workbench's writers make it) that writes generation g.
bool write_generation(const fs::path& spectrum, const fs::path& fds, int g) {
  const telk::PairRewrite pair(spectrum, fds);
  if (!pair) return false;
  return static_cast<bool>(telk::replace_spectrum_and_fds(pair, spectrum, fds, fds_bytes(g),
      [&](const fs::path& pending) { return telk::write_file_atomically(pending, spectrum_bytes(g)); }));
}

// A writer of generation g killed between its two renames (its new FDS file in place, its new spectrum not).
void kill_between_renames(const fs::path& spectrum, const fs::path& fds, int g) {
  telk::testing::StalledPairWriter writer([&] { return write_generation(spectrum, fds, g); });
  ASSERT_TRUE(writer.stalled());
  writer.kill();
}

// Every file below `folder`, hidden ones too, with its size and a hash of its bytes (links as "-> target").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (e.is_symlink()) {
      all[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      const std::string bytes = read_file(e.path());
      all[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    } else {
      all[name] = "(folder)";
    }
  }
  return all;
}

bool journal_left(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".telk-pair") != std::string::npos) return true;
  return false;
}

// A folder with the pair a.fits / a.fds (generation 1) and the other files the programs below work on.
void fill_folder(const fs::path& dir) {
  write_file(dir / "a.fits", spectrum_bytes(1));
  write_file(dir / "a.fds", fds_bytes(1));
  write_file(dir / "sec.txt", "1 4 1 2\n");
  write_file(dir / "b c.fits", spectrum_bytes(1, "b c.fds"));
  // A .100 spectrum for Formup to convert into star.200: an object name and 1 order of 3 pixels.
  write_file(dir / "star.100", std::string("STAR      \x01\0\x03\0\x07\0\xfe\xff\x2c\x01", 20));
}

// Each program that changes a spectrum, its FDS file or their names, with the file it must name when it refuses.
const std::vector<std::pair<std::vector<std::string>, std::string>>& writers() {
  static const std::vector<std::pair<std::vector<std::string>, std::string>> all = {
      {{"Plusk", "1", "a.fits"}, "a.fits"},
      {{"Pixcalc", "a.fits", "+", "1", "b.fits"}, "a.fits"},
      {{"Realfy", "a.fits"}, "a.fits"},
      {{"Formup", "star.100"}, "star.200"},
      {{"Dividra", "a.fits", "sec.txt"}, "a.fits"},
      {{"Renamo", "b c.fits"}, "b c.fits"},
      {{"Nimblet", "a.fits", "a."}, "a.fits"},
      {{"Foldrun", "PAIRGEN", "a.fits"}, "a.fits"}};
  return all;
}

telk::testing::RunResult run_in(const fs::path& dir, std::vector<std::string> argv, const std::vector<std::string>& env) {
  argv[0] = built_program(argv[0]).string();
  return telk::testing::run(argv, dir, {}, env);
}

// A folder whose lock the kernel refuses (as on a file system without locks): every writer and mover refuses,
// names the file and changes nothing; a reader reads a pair that nothing waits on, and refuses, naming the
// spectrum and changing nothing, where a write cut short waits to be settled; with locks back, it is settled.
TEST(PairEdges, AFolderThatCannotBeLockedIsNotChangedUnlocked) {
  telk::testing::ScratchDir dir;
  fill_folder(dir.path());
  const std::vector<std::string> fail = {"TELK_TEST_LOCK_FAILS=1"};
  const auto before = snapshot(dir.path());
  for (const auto& [argv, file] : writers()) {
    SCOPED_TRACE(argv[0]);
    const auto r = run_in(dir.path(), argv, fail);
    EXPECT_NE(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE((r.err + r.out).find(file + " not"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(snapshot(dir.path()), before);
  }
  for (const char* reader : {"Hdrpeek", "Inskeys"}) {
    SCOPED_TRACE(reader);
    const auto r = run_in(dir.path(), reader == std::string("Hdrpeek") ? std::vector<std::string>{reader, "PAIRGEN", "a.fits"}
                                                                       : std::vector<std::string>{reader, "a.fits"},
                          fail);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  kill_between_renames(dir / "a.fits", dir / "a.fds", 2);
  const auto waiting = snapshot(dir.path());
  for (const char* reader : {"Hdrpeek", "Inskeys"}) {
    SCOPED_TRACE(reader);
    const auto r = run_in(dir.path(), reader == std::string("Hdrpeek") ? std::vector<std::string>{reader, "PAIRGEN", "a.fits"}
                                                                       : std::vector<std::string>{reader, "a.fits"},
                          fail);
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_NE(r.err.find("a.fits not read"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir.path()), waiting);
  }
  const Seen s = load(dir / "a.fits", dir / "a.fds");
  EXPECT_TRUE(s.whole()) << s.text();
  EXPECT_EQ(s.spectrum_g, 2);
  EXPECT_FALSE(journal_left(dir.path()));
}

// The same for a user's folders that cannot be locked or written (run as a user that permissions bind): one it
// may write but not list (no read permission: it cannot be opened, so not locked) and a read-only one. Every writer
// and mover exits non-zero naming the file, and the folder is as it was.
TEST(PairEdges, AFolderThatCannotBeOpenedOrWrittenIsNotChanged) {
  TELK_REQUIRE_UNPRIVILEGED();
  for (const fs::perms mode : {fs::perms::owner_write | fs::perms::owner_exec,
                               fs::perms::owner_read | fs::perms::owner_exec}) {
    SCOPED_TRACE(static_cast<int>(mode));
    telk::testing::ScratchDir dir;
    fs::create_directory(dir / "night");
    const fs::path night = dir / "night";
    fill_folder(night);
    const auto before = snapshot(night);
    const bool opened = mode == (fs::perms::owner_read | fs::perms::owner_exec);
    {
      fs::permissions(night, mode);
      const telk::PairRewrite pair(night / "a.fits");
      fs::permissions(night, fs::perms::owner_all);
      // Unopened, the folder is refused; read-only, it is locked (and the write fails at its first change).
      EXPECT_EQ(static_cast<bool>(pair), opened) << pair.problem();
      if (!opened) {
        EXPECT_NE(pair.problem().find((night / "a.fits").string() + " not changed"), std::string::npos);
      }
    }
    for (const auto& [argv, file] : writers()) {
      SCOPED_TRACE(argv[0]);
      fs::permissions(night, mode);
      const auto r = run_in(night, argv, {});
      fs::permissions(night, fs::perms::owner_all);
      EXPECT_NE(r.exit_code, 0) << r.out << r.err;
      // (A program that looks its files up by listing the folder finds none in the one it cannot list.)
      const bool unlisted = !opened && (r.err + r.out).find("No files found") != std::string::npos;
      EXPECT_TRUE(unlisted || (r.err + r.out).find(file) != std::string::npos) << r.out << r.err;
      EXPECT_EQ(snapshot(night), before);
    }
  }
}

// An FDS file kept in another folder F through a link (S/a.fds -> ../F/a.fds), a writer killed between its
// renames, then one of the folders moved: the pair is never dropped or mixed. F moved away: the load refuses
// naming the spectrum and changes nothing; F moved back: the new pair, whole, and nothing of the journal is left.
// S moved beside it (the link still reaches F): the new pair, whole, and F keeps nothing of the journal.
TEST(PairEdges, AnFdsFileInAnotherFolderSettlesToOneWholePairWhenAFolderIsMoved) {
  for (const char* moved : {"F", "S"}) {
    SCOPED_TRACE(moved);
    telk::testing::ScratchDir dir;
    fs::create_directory(dir / "S");
    fs::create_directory(dir / "F");
    write_file(dir / "S" / "a.fits", spectrum_bytes(1));
    write_file(dir / "F" / "a.fds", fds_bytes(1));
    fs::create_symlink("../F/a.fds", dir / "S" / "a.fds");
    kill_between_renames(dir / "S" / "a.fits", dir / "S" / "a.fds", 2);
    ASSERT_EQ(read_file(dir / "F" / "a.fds"), fds_bytes(2));
    if (std::string(moved) == "F") {
      fs::rename(dir / "F", dir / "F2");
      const auto s_before = snapshot(dir / "S"), f_before = snapshot(dir / "F2");
      const Seen away = load(dir / "S" / "a.fits", dir / "S" / "a.fds");
      EXPECT_TRUE(refused_naming(away, dir / "S" / "a.fits")) << away.text();
      const auto r = run_in(dir / "S", {"Plusk", "1", "a.fits"}, {});
      EXPECT_NE(r.exit_code, 0);
      EXPECT_NE(r.err.find("a.fits not"), std::string::npos) << r.err;
      EXPECT_EQ(snapshot(dir / "S"), s_before);
      EXPECT_EQ(snapshot(dir / "F2"), f_before);
      fs::rename(dir / "F2", dir / "F");
    } else {
      fs::rename(dir / "S", dir / "S2");
    }
    const fs::path s = dir / (std::string(moved) == "S" ? "S2" : "S");
    const Seen back = load(s / "a.fits", s / "a.fds");
    EXPECT_TRUE(back.whole()) << back.text();
    EXPECT_EQ(back.spectrum_g, 2);
    EXPECT_FALSE(journal_left(s));
    EXPECT_FALSE(journal_left(dir / "F"));
  }
}

// A spectrum kept in another folder R through a link (L/a.fits -> ../R/a.fits, with L's own a.fds), a write
// through L killed between its renames, then R moved away and back: while R is away the load through L refuses
// and changes nothing (L keeps its old FDS file aside); with R back it reads the new pair, whole.
TEST(PairEdges, ASpectrumInAnotherFolderSettlesToOneWholePairWhenItsFolderIsMovedAndBack) {
  telk::testing::ScratchDir dir;
  fs::create_directory(dir / "L");
  fs::create_directory(dir / "R");
  write_file(dir / "R" / "a.fits", spectrum_bytes(1));
  write_file(dir / "L" / "a.fds", fds_bytes(1));
  fs::create_symlink("../R/a.fits", dir / "L" / "a.fits");
  kill_between_renames(dir / "L" / "a.fits", dir / "L" / "a.fds", 2);
  fs::rename(dir / "R", dir / "R2");
  const auto l_before = snapshot(dir / "L"), r_before = snapshot(dir / "R2");
  const Seen away = load(dir / "L" / "a.fits", dir / "L" / "a.fds");
  EXPECT_TRUE(refused_naming(away, dir / "L" / "a.fits")) << away.text();
  EXPECT_EQ(snapshot(dir / "L"), l_before);
  EXPECT_EQ(snapshot(dir / "R2"), r_before);
  fs::rename(dir / "R2", dir / "R");
  const Seen back = load(dir / "L" / "a.fits", dir / "L" / "a.fds");
  EXPECT_TRUE(back.whole()) << back.text();
  EXPECT_EQ(back.spectrum_g, 2);
  EXPECT_FALSE(journal_left(dir / "L"));
  EXPECT_FALSE(journal_left(dir / "R"));
}

// Two writers, one through a link L (L/a.fits -> ../R/a.fits, with L's a.fds) writing generation 2 and one on the
// target R (with R's a.fds) writing generation 3, both killed between their renames. Then loads through L and
// through R, in either order: one write is put in place and the other dropped, so each name reads its own FDS
// file's generation beside a spectrum of that generation, or its old FDS file (1) beside the other write's
// spectrum, as after that write alone; a new FDS file is never beside the other write's spectrum, and nothing of
// either journal is left. So too with the link and its target in one folder (a.fits -> b.fits, with a.fds and b.fds).
TEST(PairEdges, WritesThroughALinkAndItsTargetBothCutShortSettleWhole) {
  for (int k = 0; k < 4; ++k) {
    const bool one_folder = k >= 2, link_first = k % 2 == 0;
    SCOPED_TRACE(one_folder ? "one folder" : "two folders");
    SCOPED_TRACE(link_first ? "the link's load first" : "the target's load first");
    telk::testing::ScratchDir dir;
    fs::create_directory(dir / "L");
    fs::create_directory(dir / "R");
    const fs::path l = dir / "L" / "a.fits", l_fds = dir / "L" / "a.fds";
    const fs::path r = one_folder ? dir / "L" / "b.fits" : dir / "R" / "a.fits";
    const fs::path r_fds = one_folder ? dir / "L" / "b.fds" : dir / "R" / "a.fds";
    write_file(r, spectrum_bytes(1));
    write_file(r_fds, fds_bytes(1));
    write_file(l_fds, fds_bytes(1));
    fs::create_symlink(one_folder ? "b.fits" : "../R/a.fits", l);
    kill_between_renames(l, l_fds, 2);
    kill_between_renames(r, r_fds, 3);
    Seen through_l, through_r;
    if (link_first) {
      through_l = load(l, l_fds);
      through_r = load(r, r_fds);
    } else {
      through_r = load(r, r_fds);
      through_l = load(l, l_fds);
    }
    const int winner = link_first ? 2 : 3;
    EXPECT_EQ(through_l.spectrum_g, winner) << through_l.text();
    EXPECT_EQ(through_r.spectrum_g, winner) << through_r.text();
    EXPECT_EQ(through_l.fds_g, winner == 2 ? 2 : 1) << through_l.text();
    EXPECT_EQ(through_r.fds_g, winner == 3 ? 3 : 1) << through_r.text();
    // Read again, the same: nothing is left to be settled later.
    EXPECT_EQ(load(l, l_fds).text(), through_l.text());
    EXPECT_EQ(load(r, r_fds).text(), through_r.text());
    EXPECT_FALSE(journal_left(dir / "L"));
    EXPECT_FALSE(journal_left(dir / "R"));
  }
}

}  // namespace
}  // namespace pair_edges
