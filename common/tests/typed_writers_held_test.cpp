// The typed writers of the pair's write path write only a file that the transaction they are given holds: the
// file itself, its FDS file, its backups beside it. Given another file's transaction they refuse, naming the file,
// and leave every file of the folder as it was (no temporary file left behind either).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "common/tests/pair_folder_files.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::write_file;

using pair_folder_files::files_in;
using pair_folder_files::fits_naming;

struct WriterCase {
  const char* name;
  const char* target;  // the file written, in the folder of a.fits
  std::function<Result(const PairRewrite&, const fs::path&)> write;
  std::vector<const char*> also_written;  // files the writer changes beside the target under its own transaction
};

const std::string kNew = fits_naming("", "new");

TEST(TypedWriters, AnotherFilesTransactionIsRefusedByNameAndItsOwnWrites) {
  const std::vector<WriterCase> cases = {
      {"write_output", "a.fits", [](const PairRewrite& held, const fs::path& to) { return write_output(held, to, kNew); },
       {}},
      {"commit_output of a file written in pieces", "a.fits",
       [](const PairRewrite& held, const fs::path& to) {
         AtomicFileWriter file;
         if (Result r = file.open(to); !r) return r;
         (void)file.write(kNew.substr(0, 1000));
         (void)file.write(kNew.substr(1000));
         return commit_output(held, file);
       },
       {}},
      {"commit_output keeping the replaced spectrum's FDS file aside", "a.fits",
       [](const PairRewrite& held, const fs::path& to) {
         AtomicFileWriter file;
         if (Result r = file.open(to); !r) return r;
         (void)file.write(kNew);
         return commit_output(held, file, ReplacedFds::kept_aside);
       },
       {"a.fds", "a.fds.old"}},
      {"edit_output",
       "a.fits",
       [](const PairRewrite& held, const fs::path& to) {
         return edit_output(held, to, [](const fs::path& copy) {
           std::ofstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
           f.seekp(80 * 3 + 11);
           f << "edited";
           return f ? Result::success() : Result::failure("cannot edit " + copy.string());
         });
       },
       {}},
      {"replace_spectrum_and_fds", "a.fits",
       [](const PairRewrite& held, const fs::path& to) {
         return replace_spectrum_and_fds(held, to, fds_name_for(to), "wave", [](const fs::path& pending) {
           return write_file_atomically(pending, kNew);
         });
       },
       {"a.fds"}},
      {"write_output of the backup a tool keeps", "a.fits.old",
       [](const PairRewrite& held, const fs::path& to) { return write_output(held, to, "copy"); }, {}},
      {"write_output of a later backup", "a.fits.old2",
       [](const PairRewrite& held, const fs::path& to) { return write_output(held, to, "copy"); }, {}},
      {"write_output of the FDS file's backup", "a.fds.old",
       [](const PairRewrite& held, const fs::path& to) { return write_output(held, to, "copy"); }, {}},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::ScratchDir dir;
    const fs::path a = dir / "a.fits", b = dir / "b.fits", target = dir / c.target;
    write_file(a, fits_naming("a.fds", "a"));
    write_file(dir / "a.fds", "wavelengths of a");
    write_file(b, fits_naming("b.fds", "b"));
    write_file(dir / "b.fds", "wavelengths of b");
    write_file(dir / "a.fits.old", "an earlier copy");
    const std::map<std::string, std::string> before = files_in(dir.path());
    {
      const PairRewrite other(b);
      ASSERT_TRUE(other) << other.problem();
      const Result r = c.write(other, target);
      EXPECT_FALSE(r);
      EXPECT_EQ(r.message(), target.string() + " not changed: the transaction it was given holds " + b.string() +
                                 " and its FDS file, not this file");
    }
    EXPECT_EQ(files_in(dir.path()), before);
    {
      const PairRewrite own(a);
      ASSERT_TRUE(own) << own.problem();
      const Result r = c.write(own, target);
      EXPECT_TRUE(r) << r.message();
    }
    std::map<std::string, std::string> after = files_in(dir.path());
    EXPECT_NE(after[c.target], before.count(c.target) ? before.at(c.target) : std::string()) << "not written";
    // The other pair is as it was; so is every file the writer does not write.
    std::map<std::string, std::string> untouched = before;
    untouched.erase(c.target);
    for (const char* f : c.also_written) {
      untouched.erase(f);
      after.erase(f);
    }
    after.erase(c.target);
    EXPECT_EQ(after, untouched);
    if (std::string(c.name).find("aside") != std::string::npos) {
      EXPECT_FALSE(fs::exists(dir / "a.fds"));
      EXPECT_EQ(read_file(dir / "a.fds.old"), "wavelengths of a");
    }
  }
}

}  // namespace
}  // namespace telk
