// The version of a pair that a window read, and the transaction made from it: held over the files as they were
// read, refused naming the file that changed since (its bytes, its presence), whatever the clock and the inode
// say; and the files a transaction names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "tools/testsupport/in_place_rewrite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::write_file;

using telk::testing::rewrite_in_place_keeping_the_time;

struct Change {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  const char* changed;  // the file the refusal names; nullptr: the transaction is had
};

// Each change of the pair after its version was read, and what the transaction made from that version does.
TEST(PairVersion, TheTransactionFromAVersionRefusesAChangedFileByName) {
  const std::vector<Change> changes = {
      {"nothing", [](const fs::path&) {}, nullptr},
      {"the spectrum's bytes, in place, its size, inode and time as they were",
       [](const fs::path& dir) { rewrite_in_place_keeping_the_time(dir / "s.fits", std::string(2880, 'B')); },
       "s.fits"},
      {"the FDS file's bytes, in place, its size, inode and time as they were",
       [](const fs::path& dir) { rewrite_in_place_keeping_the_time(dir / "s.fds", "wxyz"); }, "s.fds"},
      {"the spectrum replaced by another (rename)",
       [](const fs::path& dir) { ASSERT_TRUE(write_file_atomically(dir / "s.fits", std::string(5760, 'C'))); },
       "s.fits"},
      {"the FDS file removed", [](const fs::path& dir) { fs::remove(dir / "s.fds"); }, "s.fds"},
      // The same bytes under another inode and time: nothing the window could lose.
      {"the spectrum rewritten with the same bytes",
       [](const fs::path& dir) { ASSERT_TRUE(write_file_atomically(dir / "s.fits", std::string(2880, 'A'))); },
       nullptr},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    write_file(dir / "s.fits", std::string(2880, 'A'));
    write_file(dir / "s.fds", "abcd");
    PairVersion read = read_pair_version(dir / "s.fits", {});
    ASSERT_EQ(read.fds.path, dir / "s.fds");
    c.make(dir.path());
    const std::string spectrum = read_file(dir / "s.fits");
    const PairRewrite held(read);
    if (!c.changed) {
      EXPECT_TRUE(held) << held.problem();
      EXPECT_FALSE(held.changed());
      continue;
    }
    EXPECT_FALSE(held);
    EXPECT_TRUE(held.changed());
    EXPECT_EQ(held.problem(), (dir / c.changed).string() +
                                  " changed on disk since it was opened: reload it or save it under another name");
    // Every writer given it writes nothing.
    EXPECT_FALSE(replace_spectrum_and_fds(held, "efgh", [](const fs::path& pending) {
      return write_file_atomically(pending, std::string(2880, 'W'));
    }));
    EXPECT_EQ(read_file(dir / "s.fits"), spectrum);
  }
}

// Two windows on one pair: the first writes back under the transaction of its version, which then is the version
// that write left (its next write goes through); the second window's version is older, and it is refused.
TEST(PairVersion, TwoWindowsOnOnePairTheSecondWriteIsRefused) {
  telk::testing::ScratchDir dir;
  write_file(dir / "s.fits", std::string(2880, 'A'));
  write_file(dir / "s.fds", "abcd");
  PairVersion first = read_pair_version(dir / "s.fits", dir / "s.fds");
  PairVersion second = read_pair_version(dir / "s.fits", dir / "s.fds");
  for (const char fill : {'F', 'G'}) {
    const PairRewrite held(first);
    ASSERT_TRUE(held) << held.problem();
    ASSERT_TRUE(replace_spectrum_and_fds(held, "efgh", [&](const fs::path& pending) {
      return write_file_atomically(pending, std::string(2880, fill));
    }));
  }
  const PairRewrite late(second);
  EXPECT_FALSE(late);
  EXPECT_EQ(late.problem(), (dir / "s.fits").string() +
                                " changed on disk since it was opened: reload it or save it under another name");
  EXPECT_EQ(read_file(dir / "s.fits"), std::string(2880, 'G'));
  EXPECT_EQ(read_file(dir / "s.fds"), "efgh");
}

// The transaction made from the version of one file a window read (a mask, a tilt map, a database): refused by
// name where the file changed since (bytes in place, made where it was not, removed), had where it is as it was
// (the same bytes under another inode and time too); once had, the version is what the write under it left.
TEST(FileVersion, TheTransactionFromASingleFilesVersionRefusesAChangeByName) {
  const std::vector<Change> changes = {
      {"nothing", [](const fs::path&) {}, nullptr},
      {"its bytes, in place, its size, inode and time as they were",
       [](const fs::path& dir) { rewrite_in_place_keeping_the_time(dir / "a.msk", "WXYZ"); }, "a.msk"},
      {"removed", [](const fs::path& dir) { fs::remove(dir / "a.msk"); }, "a.msk"},
      {"rewritten with the same bytes",
       [](const fs::path& dir) { ASSERT_TRUE(write_file_atomically(dir / "a.msk", "abcd")); }, nullptr},
      {"made where none was at the read", [](const fs::path& dir) { write_file(dir / "b.msk", "new"); }, "b.msk"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    write_file(dir / "a.msk", "abcd");
    const fs::path file = dir / (c.changed && std::string(c.changed) == "b.msk" ? "b.msk" : "a.msk");
    FileVersion read = read_file_version(file);
    c.make(dir.path());
    if (!c.changed) {
      {
        const PairRewrite held(read);
        ASSERT_TRUE(held) << held.problem();
        ASSERT_TRUE(write_file_atomically(file, "efghij"));
      }
      // The version is the one the write left: a second transaction from it is had.
      EXPECT_EQ(read.size, 6u);
      EXPECT_TRUE(PairRewrite(read));
      continue;
    }
    const PairRewrite held(read);
    EXPECT_FALSE(held);
    EXPECT_TRUE(held.changed());
    EXPECT_EQ(held.problem(), (dir / c.changed).string() +
                                  " changed on disk since it was opened: reload it or save it under another name");
  }
}

// The files a transaction holds: its spectrum, its FDS file, their working copies and their backups beside them;
// not another spectrum of the folder, another name that merely begins like a backup, nor a file of another folder.
// A folder's transaction holds every file in the folder.
TEST(PairRewriteHolds, ItsOwnFilesOnly) {
  telk::testing::ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const PairRewrite pair(dir / "a" / "x.fits");
  ASSERT_TRUE(pair) << pair.problem();
  EXPECT_EQ(pair.spectrum(), dir / "a" / "x.fits");
  EXPECT_EQ(pair.fds(), dir / "a" / "x.fds");
  for (const fs::path& held : {dir / "a" / "x.fits", dir / "a" / "x.fds", dir / "a" / ".x.fits.telk-tmp-12-3",
                               dir / "a" / "..x.fits.telk-pair.telk-tmp-12-4", dir / "a" / "." / "x.fits",
                               dir / "a" / "x.fits.old", dir / "a" / "x.fits.old2", dir / "a" / "x.fits.old17",
                               dir / "a" / "x.fds.old", dir / "a" / ".x.fits.old.telk-tmp-12-5"}) {
    SCOPED_TRACE(held.string());
    EXPECT_TRUE(pair.holds(held));
  }
  for (const fs::path& other : {dir / "a" / "y.fits", dir / "b" / "x.fits", dir / "a" / "x.fits.bak",
                                dir / "a" / ".y.fits.telk-tmp-12-3", dir / "a" / "y.fits.old", dir / "b" / "x.fits.old",
                                dir / "a" / "x.fits.old.old", dir / "a" / "x.fits.older", dir / "a" / "x.fits.old1",
                                dir / "a" / "x.fits.old02", dir / "a" / "x.fits.old2x", dir / "a" / "x.old",
                                dir / "a" / ".old", dir / "a" / ".y.fits.old.telk-tmp-12-5"}) {
    SCOPED_TRACE(other.string());
    const Result r = pair.holds(other);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message(), other.string() + " not changed: the transaction it was given holds " +
                               (dir / "a" / "x.fits").string() + " and its FDS file, not this file");
  }
  const PairRewrite folder(dir / "b", PairRewrite::WholeFolder{});
  EXPECT_TRUE(folder.holds(dir / "b" / "any.fits"));
  EXPECT_FALSE(folder.holds(dir / "a" / "x.fits"));
}

}  // namespace
}  // namespace telk
