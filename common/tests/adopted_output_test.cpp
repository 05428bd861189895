// An output its writer made whole in a working file beside the target is put in place as that very file
// (commit_output of a temporary, AtomicFileWriter::adopt), under the checks of an output written through
// write_output: the transaction must hold the target, a spectrum or an FDS file is replaced only through the pair's
// path, the FDS file of a replaced spectrum is kept aside the same way, and on a refusal the temporary goes and
// every other file stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "common/temporary_files.hpp"
#include "common/tests/pair_folder_files.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace adopted_output_test {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

using pair_folder_files::files_in;
using pair_folder_files::fits_naming;

std::uint64_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool has_working_file(const fs::path& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".telk-") != std::string::npos) return true;
  return false;
}

// The folder of the pair a.fits (naming a.fds) and b.fits (naming b.fds), with a backup of a.fits beside them.
void make_pairs(const fs::path& dir) {
  write_file(dir / "a.fits", fits_naming("a.fds", "a"));
  write_file(dir / "a.fds", "wavelengths of a");
  write_file(dir / "b.fits", fits_naming("b.fds", "b"));
  write_file(dir / "b.fds", "wavelengths of b");
  write_file(dir / "a.fits.old", "an earlier copy");
}

const std::string kNew = fits_naming("", "new");

enum class Lands { itself, copied, refused };

struct AdoptCase {
  const char* name;
  const char* target;     // in the folder of the pairs
  const char* temporary;  // a name in the pairs' folder, or under "elsewhere/" (another folder)
  // How the temporary is put in place of `target` (a PairRewrite of `held` when the case names one).
  std::function<Result(const fs::path& temporary, const fs::path& target, const fs::path& held)> put;
  const char* held;  // the file whose transaction is given ("" none)
  Lands lands;
  std::string refusal;  // the failure's text, with {target} and {held} for the paths
};

Result through_the_pair(const fs::path& temporary, const fs::path& target, const fs::path& held) {
  return commit_output(PairRewrite(held), temporary, target, ReplacedFds::kept_aside);
}

Result plain_commit(const fs::path& temporary, const fs::path& target, const fs::path&) {
  AtomicFileWriter file;
  if (Result r = file.adopt(temporary, target); !r) return r;
  return file.commit();
}

std::string filled(std::string text, const fs::path& target, const fs::path& held) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{target}", target.string()},
                                   {"{held}", held.string()}})
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

TEST(AdoptedOutput, TheWritersTemporaryIsPutInPlaceUnderTheChecksOfWriteOutput) {
  const std::string refused_spectrum =
      "cannot write {target}: it is a spectrum, replaced only by the save of its pair (the spectrum with its FDS "
      "file); use the spectrum's save";
  const std::vector<AdoptCase> cases = {
      {"a held target", "a.fits", ".a.fits.telk-part-0", through_the_pair, "a.fits", Lands::itself, ""},
      {"a held new file", "c.fits", ".c.fits.telk-join", through_the_pair, "c.fits", Lands::itself, ""},
      {"a held backup", "a.fits.old", ".a.fits.old.telk-x", through_the_pair, "a.fits", Lands::itself, ""},
      {"another file's transaction", "a.fits", ".a.fits.telk-part-0", through_the_pair, "b.fits", Lands::refused,
       "{target} not changed: the transaction it was given holds {held} and its FDS file, not this file"},
      {"a temporary in another folder", "a.fits", "elsewhere/.a.fits.telk-asc", through_the_pair, "a.fits",
       Lands::copied, ""},
      {"another folder and another file's transaction", "a.fits", "elsewhere/.a.fits.telk-asc", through_the_pair,
       "b.fits", Lands::refused,
       "{target} not changed: the transaction it was given holds {held} and its FDS file, not this file"},
      {"a spectrum without the pair's path", "a.fits", ".a.fits.telk-200", plain_commit, "", Lands::refused,
       refused_spectrum},
      {"an FDS file without the pair's path", "a.fds", ".a.fds.telk-div", plain_commit, "", Lands::refused,
       "cannot write {target}: it is an FDS file, replaced only by the save of its pair (the spectrum with its FDS "
       "file); use the spectrum's save"},
      {"a plain file without the pair's path", "notes.txt", ".notes.txt.telk-1", plain_commit, "", Lands::itself, ""},
      {"a plain file from another folder", "notes.txt", "elsewhere/.notes.txt.telk-1", plain_commit, "",
       Lands::copied, ""},
  };
  for (const AdoptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path pairs = dir / "pairs", elsewhere = dir / "elsewhere";
    fs::create_directories(pairs);
    fs::create_directories(elsewhere);
    make_pairs(pairs);
    const fs::path target = pairs / c.target;
    const std::string temporary_name = c.temporary;
    const fs::path temporary = temporary_name.starts_with("elsewhere/")
                                   ? elsewhere / temporary_name.substr(std::string("elsewhere/").size())
                                   : pairs / temporary_name;
    const std::string bytes = std::string(c.target).ends_with(".fits") ? kNew : std::string("new bytes");
    write_file(temporary, bytes);
    const std::uint64_t temporary_inode = inode_of(temporary);
    // The folder as it must stay on a refusal: without the temporary, which goes.
    std::map<std::string, std::string> before = files_in(pairs);
    before.erase(temporary.filename().string());

    // The same output through write_output, in a folder of its own: the files that must come of it.
    ScratchDir twin;
    make_pairs(twin.path());
    if (c.lands != Lands::refused) {
      if (c.held[0])
        ASSERT_TRUE(write_output(PairRewrite(twin / c.held), twin / c.target, bytes, ReplacedFds::kept_aside));
      else
        ASSERT_TRUE(write_file_atomically(twin / c.target, bytes));
    }

    const Result r = c.put(temporary, target, c.held[0] ? pairs / c.held : fs::path());
    EXPECT_FALSE(fs::exists(temporary)) << "the temporary is left";
    EXPECT_FALSE(has_working_file(pairs)) << "a working file is left beside the target";
    EXPECT_FALSE(has_working_file(elsewhere)) << "a working file is left in the other folder";
    if (c.lands == Lands::refused) {
      EXPECT_FALSE(r);
      EXPECT_EQ(r.message(), filled(c.refusal, target, c.held[0] ? pairs / c.held : fs::path()));
      EXPECT_EQ(files_in(pairs), before) << "the folder changed";
      continue;
    }
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(read_file(target), bytes);
    // The temporary itself is the file that lands: its bytes were not written again. From another folder it is a
    // copy beside the target, renamed in one step.
    if (c.lands == Lands::itself) {
      EXPECT_EQ(inode_of(target), temporary_inode);
    } else {
      EXPECT_NE(inode_of(target), temporary_inode);
    }
    // Every file of the folder as write_output leaves it: the replaced spectrum's FDS file kept aside the same way.
    EXPECT_EQ(files_in(pairs), files_in(twin.path()));
  }
}

// A failure before the rename (the target is a folder) leaves the target as it was and removes the temporary.
TEST(AdoptedOutput, AFailureBeforeTheRenameRemovesTheTemporary) {
  for (const bool same_folder : {true, false}) {
    SCOPED_TRACE(same_folder ? "beside the target" : "in another folder");
    ScratchDir dir;
    fs::create_directories(dir / "out" / "inside");
    fs::create_directories(dir / "other");
    const fs::path temporary = (same_folder ? dir / "out" : dir / "other") / ".inside.telk-part";
    write_file(temporary, "new");
    const Result r = commit_output(PairRewrite(dir / "out" / "inside"), temporary, dir / "out" / "inside");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message(), "cannot write " + (dir / "out" / "inside").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "out" / "inside"));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(has_working_file(dir / "out"));
  }
}

// A temporary on another file system (where one is mounted apart, as /dev/shm often is) cannot be renamed over the
// target at all: it is copied beside the target, put in place in one step, and removed.
TEST(AdoptedOutput, ATemporaryOnAnotherFileSystemIsCopiedBesideTheTarget) {
  ScratchDir dir;
  struct stat here {}, there {};
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no other file system at /dev/shm";
  const fs::path target = dir / "star.fits";
  write_file(target, fits_naming("", "old"));
  const fs::path temporary = fs::path("/dev/shm") / (".star.fits.telk-asc-" + std::to_string(::getpid()));
  write_file(temporary, kNew);
  const Result r = commit_output(PairRewrite(target), temporary, target);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(read_file(target), kNew);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(has_working_file(dir.path()));
}

// A replaced file keeps its permission bits, as one written through write_output does.
TEST(AdoptedOutput, AReplacedFileKeepsItsPermissionBits) {
  ScratchDir dir;
  const fs::path target = dir / "notes.txt", temporary = dir / ".notes.txt.telk-1";
  write_file(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file(temporary, "new");
  fs::permissions(temporary, fs::perms::owner_all | fs::perms::others_all);
  AtomicFileWriter file;
  ASSERT_TRUE(file.adopt(temporary, target));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Only a working file of the target is taken over: any other file is refused and left as it is (a writer's slip
// never moves or removes a file of the user's).
TEST(AdoptedOutput, AFileThatIsNoWorkingFileOfTheTargetIsLeftAlone) {
  ScratchDir dir;
  make_pairs(dir.path());
  write_file(dir / "notes.txt", "the user's notes");
  write_file(dir / ".b.fits.telk-part", "another target's working file");
  const std::map<std::string, std::string> before = files_in(dir.path());
  for (const char* name : {"notes.txt", ".b.fits.telk-part", "b.fits"}) {
    SCOPED_TRACE(name);
    const Result r = commit_output(PairRewrite(dir / "a.fits"), dir / name, dir / "a.fits");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message(), "cannot write " + (dir / "a.fits").string() + ": " + (dir / name).string() +
                               " is not a working file of it");
    EXPECT_EQ(files_in(dir.path()), before);
  }
}

// Through a link into another folder the file the link points to is replaced (the link stays): the working file
// beside the link lies in another folder than that file, so its bytes are copied beside it.
TEST(AdoptedOutput, ThroughALinkTheLinkedFileIsReplacedAndTheLinkStays) {
  ScratchDir dir;
  fs::create_directories(dir / "data");
  write_file(dir / "data" / "star.txt", "old");
  fs::create_symlink("data/star.txt", dir / "link.txt");
  const fs::path temporary = dir / ".link.txt.telk-asc";
  write_file(temporary, "new");
  AtomicFileWriter file;
  ASSERT_TRUE(file.adopt(temporary, dir / "link.txt"));
  ASSERT_TRUE(file.commit());
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_file(dir / "data" / "star.txt"), "new");
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(has_working_file(dir / "data"));
}

}  // namespace
}  // namespace adopted_output_test
}  // namespace telk
