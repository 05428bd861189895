#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;
using Names = std::vector<std::string>;

class FolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.fits", "A.fits", "C.FITS", "c.fit", "list.txt", "noext"}) write_file(dir / name, "x");
    fs::create_directory(dir / "d.fits");  // a folder never shows among files
    fs::create_directory(dir / "raw");
    write_file(dir / "raw" / "r1.fits", "x");
    write_file(dir / "raw" / "R0.FITS", "x");
  }
  ScratchDir dir;
};

TEST_F(FolderFixture, ListsFilesByPatternsInNameOrder) {
  const struct {
    const char* patterns;
    Names expected;
  } cases[] = {
      {"*.fits", {"A.fits", "b.fits", "C.FITS"}},
      {"*.FITS , *.fit", {"A.fits", "b.fits", "C.FITS", "c.fit"}},
      {"*.fit;*.fit", {"c.fit", "c.fit"}},
      {";,;b.fits,,", {"b.fits"}},
      {"*.fits; ;*.fit", {"A.fits", "b.fits", "C.FITS", "c.fit"}},
      {"1,2,3,4,5,6,7,8,9,10,noext", {}},  // an 11th pattern is ignored
      {"1,2,3,4,5,6,7,8,9,noext", {"noext"}},
      {"*.*", {"A.fits", "b.fits", "c.fit", "C.FITS", "list.txt", "noext"}},
      {"raw/*.fits", {"R0.FITS", "r1.fits"}},
      {"?.FITS", {"A.fits", "b.fits", "C.FITS"}},
      {"B.Fits", {"b.fits"}},
      {"*.fi", {}},
      {"", {}},
      {"*.xyz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patterns);
    EXPECT_EQ(list_files(dir.path(), c.patterns), c.expected);
  }
  EXPECT_TRUE(list_files(dir / "missing", "*").empty());
}

TEST_F(FolderFixture, HiddenFilesAreFoundOnlyByName) {
  // A hidden file and the leftover of an interrupted write beside the data: "*" and "*.*" must not hand them to a
  // batch; a pattern or a name that begins with "." still finds them.
  write_file(dir / ".hidden.fits", "x");
  write_file(dir / ".b.fits.telk-tmp-12-3", "partial");
  EXPECT_EQ(list_files(dir.path(), "*"), (Names{"A.fits", "b.fits", "c.fit", "C.FITS", "list.txt", "noext"}));
  EXPECT_EQ(list_files(dir.path(), "*.*"), (Names{"A.fits", "b.fits", "c.fit", "C.FITS", "list.txt", "noext"}));
  EXPECT_EQ(list_files(dir.path(), "*.fits"), (Names{"A.fits", "b.fits", "C.FITS"}));
  EXPECT_EQ(list_files(dir.path(), ".*"), (Names{".b.fits.telk-tmp-12-3", ".hidden.fits"}));
  EXPECT_EQ(expand_file_argument("*", dir.path()).names,
            (Names{"A.fits", "b.fits", "c.fit", "C.FITS", "list.txt", "noext"}));
  EXPECT_EQ(expand_file_argument(".hidden.fits", dir.path()).names, Names{".hidden.fits"});
  EXPECT_EQ(expand_file_argument(".HIDDEN.fits", dir.path()).names, Names{".hidden.fits"});
  EXPECT_FALSE(file_exists(dir / "*.telk-tmp-*"));
  EXPECT_TRUE(file_exists(dir / ".b.fits.*"));
}

TEST_F(FolderFixture, ExpandsPatternsAndPlainNames) {
  const struct {
    const char* argument;
    Names expected;
  } cases[] = {
      {"*.fits", {"A.fits", "b.fits", "C.FITS"}},
      {"raw/*.FITS", {"raw/R0.FITS", "raw/r1.fits"}},
      {"b.fits", {"b.fits"}},
      {"b.fits   ", {"b.fits"}},
      {"B.FITS", {"b.fits"}},  // a name differing only in case finds the real file
      {"raw/r0.fits", {"raw/R0.FITS"}},
      {"missing.fits", {}},
      {"d.fits", {}},  // a folder is no file
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const FileArgument result = expand_file_argument(c.argument, dir.path());
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.names, c.expected);
  }
}

TEST_F(FolderFixture, ExpandsListFiles) {
  write_file(dir / "crlf.lst", "b.fits\r\n  lead.fits  \r\nraw/r1.fits\t\r\n   \r\nafter.fits\r\n");
  write_file(dir / "lf.lst", "one\ntwo");
  write_file(dir / "empty.lst", "");
  write_file(dir / "blank_first.lst", "\nx.fits\n");
  write_file(dir / "comments.lst", "# night 1\r\n  # flat fields\r\na.fits\r\n\r\n\tb#1.fits\r\n#c.fits\r\n");
  const struct {
    const char* argument;
    Names expected;
  } cases[] = {
      {"@crlf.lst", {"b.fits", "  lead.fits", "raw/r1.fits", "after.fits"}},
      {"@lf.lst", {"one", "two"}},
      {"@empty.lst", {}},
      {"@blank_first.lst", {"x.fits"}},
      {"@comments.lst", {"a.fits", "\tb#1.fits"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const FileArgument result = expand_file_argument(c.argument, dir.path());
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.names, c.expected);
  }
  const FileArgument missing = expand_file_argument("@nolist.lst", dir.path());
  EXPECT_EQ(expand_file_argument("@raw", dir.path()).error, std::errc::is_a_directory);
  EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(missing.names.empty());
  // Lists that never end are refused before they are read: a device, a pipe without a writer (not waited for), a
  // line longer than any name.
  ASSERT_EQ(::mkfifo((dir / "pipe.lst").c_str(), 0600), 0);
  write_file(dir / "long.lst", "a.fits\n" + std::string(5000, 'x') + "\nb.fits\n");
  write_file(dir / "longest.lst", std::string(4096, 'y') + "\r\n");
  for (const char* list : {"@/dev/zero", "@pipe.lst"}) {
    SCOPED_TRACE(list);
    const FileArgument refused = expand_file_argument(list, dir.path());
    EXPECT_EQ(refused.error, std::errc::invalid_argument);
    EXPECT_TRUE(refused.names.empty());
  }
  EXPECT_EQ(expand_file_argument("@long.lst", dir.path()).error, std::errc::filename_too_long);
  EXPECT_EQ(expand_file_argument("@longest.lst", dir.path()).names, Names{std::string(4096, 'y')});

  const FileArguments joined = expand_file_arguments({"@lf.lst", "*.fit", "@nolist.lst", "b.fits"}, dir.path());
  EXPECT_EQ(joined.names, (Names{"one", "two", "c.fit"}));
  EXPECT_EQ(joined.error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(joined.failed_argument, "@nolist.lst");
}

TEST_F(FolderFixture, ExistenceTests) {
  const fs::path d = dir.path();
  write_file(d / "target", "x");
  fs::create_symlink(d / "target", d / "link");
  const struct {
    fs::path name;
    bool file;
    bool folder;
  } cases[] = {
      {d / "b.fits", true, true},  // a file of the name also counts as a folder
      {d / "B.fits", false, false},
      {d / "raw", false, true},
      {d / "raw/", false, true},
      {d / "b.fits/", false, true},  // one trailing "/" is ignored
      {d / "link", true, true},
      {d / "*.FITS", true, false},
      {d / "raw" / "r?.fits", true, false},
      {d / "*.none", false, false},
      {d / "missing", false, false},
      {"", false, false},
      {"/", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.string());
    EXPECT_EQ(file_exists(c.name), c.file);
    EXPECT_EQ(folder_exists(c.name), c.folder);
  }
}

TEST(FileOps, NeverReplaceAnExistingTargetUnlessAsked) {
  ScratchDir dir;
  const auto a = dir / "a.fits";
  const auto b = dir / "b.fits";
  write_file(a, "AAAA");
  write_file(b, "BB");
  // The moves hold the folder's pairs, as every mover of a spectrum does.
  const PairRewrite held(dir.path(), PairRewrite::WholeFolder{});
  ASSERT_TRUE(held) << held.problem();
  EXPECT_EQ(rename_file(held, a, b), std::errc::file_exists);
  EXPECT_EQ(move_file(held, a, b), std::errc::file_exists);
  EXPECT_EQ(copy_file_to(held, a, b), std::errc::file_exists);
  EXPECT_EQ(read_file(a), "AAAA");
  EXPECT_EQ(read_file(b), "BB");

  EXPECT_FALSE(copy_file_to(held, a, b, IfExists::replace));
  EXPECT_EQ(read_file(b), "AAAA");
  write_file(b, "BB");
  EXPECT_FALSE(move_file(held, b, a, IfExists::replace));
  EXPECT_EQ(read_file(a), "BB");
  EXPECT_FALSE(fs::exists(b));

  EXPECT_FALSE(rename_file(held, a, dir / "c.fits"));
  EXPECT_EQ(read_file(dir / "c.fits"), "BB");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(copy_file_to(held, dir / "c.fits", a));
  EXPECT_EQ(read_file(a), "BB");
  EXPECT_EQ(read_file(dir / "c.fits"), "BB");
  EXPECT_FALSE(move_file(held, a, dir / "d.fits"));
  EXPECT_EQ(read_file(dir / "d.fits"), "BB");

  EXPECT_EQ(move_file(held, dir / "missing", dir / "e"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(copy_file_to(held, dir / "missing", dir / "e"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(copy_plain_file_to(dir / "missing", dir / "e"), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir / "e"));
  EXPECT_EQ(copy_file_to(held, dir.path(), dir / "e"), std::errc::is_a_directory);
  EXPECT_EQ(copy_plain_file_to(dir.path(), dir / "e"), std::errc::is_a_directory);

  // Folders rename too, and are refused the same way.
  fs::create_directory(dir / "f1");
  fs::create_directory(dir / "f2");
  EXPECT_EQ(rename_plain_file(dir / "f1", dir / "f2"), std::errc::file_exists);
  EXPECT_FALSE(rename_plain_file(dir / "f1", dir / "f3"));
  EXPECT_TRUE(fs::is_directory(dir / "f3"));
  // Nothing but the files named above is left (no temporary copies).
  Names left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Names{"c.fits", "d.fits", "f2", "f3"}));
}

TEST(FileOps, ReplacingCopyFollowsLinkAndKeepsMode) {
  ScratchDir dir;
  write_file(dir / "chosen.dcf", "[Misc]\r\nPalette=1\r\n");
  write_file(dir / "real.ini", "old settings, longer than the new ones\r\n");
  ASSERT_EQ(::chmod((dir / "real.ini").c_str(), 0640), 0);
  fs::create_symlink(dir / "real.ini", dir / "telk.ini");
  EXPECT_FALSE(copy_plain_file_to(dir / "chosen.dcf", dir / "telk.ini", IfExists::replace));
  EXPECT_TRUE(fs::is_symlink(dir / "telk.ini"));
  EXPECT_EQ(read_file(dir / "real.ini"), "[Misc]\r\nPalette=1\r\n");  // no stale tail of the longer old file
  struct stat st {};
  ASSERT_EQ(::stat((dir / "real.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The copy without a pair's transaction is for files that are no spectrum and no FDS file: onto a name that the
// workbenches read as one (by its extension, in any case, or through a link to such a file) it copies nothing and
// says why; other names, a spectrum's ".old" copy among them, are copied.
TEST(FileOps, PlainCopyRefusesSpectrumAndFdsTargets) {
  ScratchDir dir;
  write_file(dir / "chosen.dcf", "[Misc]\r\nPalette=1\r\n");
  write_file(dir / "x.fits", "SPECTRUM");
  fs::create_symlink(dir / "x.fits", dir / "telk.ini");
  struct Target {
    const char* name;
    bool refused;
  };
  const Target targets[] = {{"a.fits", true}, {"A.FITS", true}, {"b.fit", true},     {"c.Fts", true},
                            {"d.fds", true},  {"e.200", true},  {"telk.ini", true},  {"x.fits", true},
                            {"a.fits.old", false}, {"notes.txt", false}, {"fits", false}, {"b.fds.bak", false}};
  for (const Target& t : targets) {
    for (IfExists how : {IfExists::refuse, IfExists::replace}) {
      SCOPED_TRACE(std::string(t.name) + (how == IfExists::replace ? " replace" : " refuse"));
      const fs::path to = dir / t.name;
      const bool was = fs::exists(to);
      const std::string before = was ? read_file(to) : std::string();
      const std::error_code ec = copy_plain_file_to(dir / "chosen.dcf", to, how);
      if (t.refused) {
        EXPECT_EQ(ec, make_error_code(SpectrumCopyError::needs_the_pair));
        EXPECT_EQ(ec.message(), "a spectrum or an FDS file is copied or renamed only under the transaction of its pair");
        EXPECT_EQ(fs::exists(to), was);
        if (was) {
          EXPECT_EQ(read_file(to), before);
        }
      } else if (how == IfExists::refuse && was) {
        EXPECT_EQ(ec, std::errc::file_exists);
      } else {
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(read_file(to), "[Misc]\r\nPalette=1\r\n");
      }
    }
  }
  EXPECT_EQ(read_file(dir / "x.fits"), "SPECTRUM");
  // Under the pair's transaction the copy onto a spectrum is made.
  const PairRewrite held(dir / "a.fits");
  ASSERT_TRUE(held) << held.problem();
  EXPECT_FALSE(copy_file_to(held, dir / "x.fits", dir / "a.fits"));
  EXPECT_EQ(read_file(dir / "a.fits"), "SPECTRUM");
}

// The copies onto a file that is a spectrum or an FDS file whatever its name (a FITS header; a file a spectrum
// beside it names in TELK-FDS-FILE): the plain copy and rename refuse it, and so does the copy under the
// transaction of another pair, which does not hold it; each such file keeps its bytes. Under the transaction of
// its own pair the copy replaces it; a text file or a new name is written under its own transaction only.
TEST(FileOps, CopiesOntoASpectrumOrFdsFileNeedItsOwnPair) {
  ScratchDir dir;
  const std::string fits = telk::testing::header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                                  "NAXIS   =                    0"});
  const std::string naming = telk::testing::header({"SIMPLE  =                    T",
                                                    "BITPIX  =                  -32", "NAXIS   =                    0",
                                                    "TELK-FDS-FILE= 'star.wl'"});
  write_file(dir / "from.txt", "copied bytes");
  struct Case {
    const char* to;
    std::string bytes;  // empty: not there
    bool spectrum_or_fds;
  };
  const Case cases[] = {
      {"vega.dat", fits, true},                   // a spectrum by its header
      {"star.wl", std::string(8, '\x11'), true},  // the FDS file star.200 names
      {"STAR.FDS", std::string(8, '\x22'), true},
      {"notes.wl", "notes", false},
      {"new.dat", "", false},
  };
  for (const Case& c : cases) {
    for (const int how : {0, 1, 2, 3}) {  // plain copy, plain rename, copy under another pair's, under its own
      SCOPED_TRACE(std::string(c.to) + " by way " + std::to_string(how));
      const fs::path to = dir / c.to;
      fs::remove(to);
      if (!c.bytes.empty()) write_file(to, c.bytes);
      write_file(dir / "star.200", naming);
      write_file(dir / "other.fits", fits);
      std::error_code ec;
      if (how == 0) ec = copy_plain_file_to(dir / "from.txt", to, IfExists::replace);
      if (how == 1) {
        write_file(dir / "moved.txt", "copied bytes");
        ec = rename_plain_file(dir / "moved.txt", to);
        if (!c.bytes.empty() && !c.spectrum_or_fds) {
          EXPECT_EQ(ec, std::errc::file_exists);  // the rename never replaces a file
          continue;
        }
      }
      if (how == 2) {
        const PairRewrite other(dir / "other.fits");
        ASSERT_TRUE(other) << other.problem();
        ec = copy_file_to(other, dir / "from.txt", to, IfExists::replace);
      }
      if (how == 3) {
        const PairRewrite own(to);
        ASSERT_TRUE(own) << own.problem();
        ec = copy_file_to(own, dir / "from.txt", to, IfExists::replace);
      }
      if (c.spectrum_or_fds && how != 3) {
        EXPECT_EQ(ec, make_error_code(SpectrumCopyError::needs_the_pair));
        EXPECT_EQ(read_file(to), c.bytes);
      } else if (how == 2) {
        EXPECT_EQ(ec, make_error_code(SpectrumCopyError::not_held));
        EXPECT_EQ(fs::exists(to), !c.bytes.empty());
        if (!c.bytes.empty()) {
          EXPECT_EQ(read_file(to), c.bytes);
        }
      } else {
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(read_file(to), "copied bytes");
      }
    }
  }
}

// The rename without a pair's transaction is for files and folders that are no spectrum and no FDS file: from or
// onto a name the workbenches read as one it renames nothing and says why; under the pair's transaction the
// spectrum is renamed.
TEST(FileOps, PlainRenameRefusesSpectraAndFdsFiles) {
  ScratchDir dir;
  write_file(dir / "x.fits", "SPECTRUM");
  write_file(dir / "y.FDS", "FDS");
  write_file(dir / "log.txt", "LOG");
  fs::create_symlink(dir / "x.fits", dir / "link");
  struct Case {
    const char* from;
    const char* to;
    bool refused;
  };
  const Case cases[] = {{"x.fits", "z.txt", true}, {"y.FDS", "z.txt", true}, {"log.txt", "a.200", true},
                        {"log.txt", "b.Fit", true}, {"link", "z.txt", true}, {"log.txt", "log.txt.old", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string before = read_file(dir / c.from);
    const std::error_code ec = rename_plain_file(dir / c.from, dir / c.to);
    if (c.refused) {
      EXPECT_EQ(ec, make_error_code(SpectrumCopyError::needs_the_pair));
      EXPECT_EQ(ec.message(), "a spectrum or an FDS file is copied or renamed only under the transaction of its pair");
      EXPECT_EQ(read_file(dir / c.from), before);
      EXPECT_FALSE(fs::exists(dir / c.to));
    } else {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(read_file(dir / c.to), before);
      EXPECT_FALSE(fs::exists(dir / c.from));
    }
  }
  {
    const PairRewrite held({dir / "x.fits", dir / "w.fits"}, PairRewrite::Together{});
    ASSERT_TRUE(held) << held.problem();
    EXPECT_FALSE(rename_file(held, dir / "x.fits", dir / "w.fits"));
    EXPECT_EQ(read_file(dir / "w.fits"), "SPECTRUM");
  }
}

// Every entry under a folder (its sub-folders' too) with its bytes ("/" for a folder).
std::map<std::string, std::string> entries_under(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    entries[fs::relative(e.path(), dir).string()] = e.is_directory() ? std::string("/") : read_file(e.path());
  return entries;
}

// The copy, the rename and the move under a transaction change only files it holds: given another file's
// transaction each changes nothing, whatever the file (a spectrum's backup, a text file, a new name), and says
// so; given the transaction of the files it changes each is made.
TEST(FileOps, CopyRenameAndMoveUnderAnotherFilesTransactionChangeNothing) {
  const std::string fits = telk::testing::header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                                  "NAXIS   =                    0"});
  struct Case {
    const char* name;
    std::function<std::error_code(const PairRewrite&, const fs::path& dir)> change;
    std::function<std::unique_ptr<PairRewrite>(const fs::path& dir)> own;
    std::map<std::string, std::string> made;  // entries that differ once it is made ("" : gone)
  };
  const std::vector<Case> cases = {
      {"copy of a spectrum to its backup",
       [](const PairRewrite& held, const fs::path& d) {
         return copy_file_to(held, d / "a.fits", d / "a.fits.old", IfExists::replace);
       },
       [](const fs::path& d) { return std::make_unique<PairRewrite>(d / "a.fits"); },
       {{"a.fits.old", fits}}},
      {"copy of a text file to a new name",
       [](const PairRewrite& held, const fs::path& d) { return copy_file_to(held, d / "notes.txt", d / "copy.txt"); },
       [](const fs::path& d) {
         return std::make_unique<PairRewrite>(std::vector<fs::path>{d / "copy.txt"}, PairRewrite::Together{});
       },
       {{"copy.txt", "notes"}}},
      {"copy over a text file",
       [](const PairRewrite& held, const fs::path& d) {
         return copy_file_to(held, d / "a.fits", d / "notes.txt", IfExists::replace);
       },
       [](const fs::path& d) {
         return std::make_unique<PairRewrite>(std::vector<fs::path>{d / "a.fits", d / "notes.txt"},
                                              PairRewrite::Together{});
       },
       {{"notes.txt", fits}}},
      {"rename of a spectrum",
       [](const PairRewrite& held, const fs::path& d) { return rename_file(held, d / "a.fits", d / "c.fits"); },
       [](const fs::path& d) { return std::make_unique<PairRewrite>(d, PairRewrite::WholeFolder{}); },
       {{"a.fits", ""}, {"c.fits", fits}}},
      {"move of a spectrum into a sub-folder",
       [](const PairRewrite& held, const fs::path& d) { return move_file(held, d / "a.fits", d / "sub" / "a.fits"); },
       [](const fs::path& d) {
         return std::make_unique<PairRewrite>(std::vector<fs::path>{d / "a.fits", d / "sub" / "a.fits"},
                                              PairRewrite::Together{});
       },
       {{"a.fits", ""}, {"sub/a.fits", fits}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "a.fits", fits);
    write_file(dir / "b.fits", fits + "b");
    write_file(dir / "notes.txt", "notes");
    fs::create_directory(dir / "sub");
    const std::map<std::string, std::string> before = entries_under(dir.path());
    {
      const PairRewrite other(dir / "b.fits");
      ASSERT_TRUE(other) << other.problem();
      const std::error_code ec = c.change(other, dir.path());
      EXPECT_EQ(ec, make_error_code(SpectrumCopyError::not_held));
      EXPECT_EQ(ec.message(), "the transaction it was given holds other files, not this one");
    }
    EXPECT_EQ(entries_under(dir.path()), before);
    {
      const std::unique_ptr<PairRewrite> own = c.own(dir.path());
      ASSERT_TRUE(*own) << own->problem();
      const std::error_code ec = c.change(*own, dir.path());
      EXPECT_FALSE(ec) << ec.message();
    }
    std::map<std::string, std::string> expected = before;
    for (const auto& [name, bytes] : c.made) {
      if (bytes.empty()) expected.erase(name);
      else expected[name] = bytes;
    }
    EXPECT_EQ(entries_under(dir.path()), expected);
  }
}

TEST(FileOps, MoveAcrossFileSystemsCopiesThenDeletes) {
  ScratchDir dir;
  const fs::path other = "/dev/shm";
  struct stat a {}, b {};
  TELK_REQUIRE(::stat(dir.path().c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev != b.st_dev &&
                   ::access(other.c_str(), W_OK) == 0,
               "missing here: /dev/shm as a second writable file system");
  const fs::path target = other / ("telk-move-" + std::to_string(::getpid()));
  write_file(dir / "a.fits", "payload");
  write_file(target, "old");
  // Both folders held as one, as a mover holds them.
  const PairRewrite held({dir / "a.fits", target, dir / "back.fits"}, PairRewrite::Together{});
  ASSERT_TRUE(held) << held.problem();
  EXPECT_EQ(move_file(held, dir / "a.fits", target), std::errc::file_exists);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(read_file(dir / "a.fits"), "payload");
  EXPECT_FALSE(move_file(held, dir / "a.fits", target, IfExists::replace));
  EXPECT_EQ(read_file(target), "payload");
  EXPECT_FALSE(fs::exists(dir / "a.fits"));
  EXPECT_FALSE(move_file(held, target, dir / "back.fits"));
  EXPECT_EQ(read_file(dir / "back.fits"), "payload");
  EXPECT_FALSE(fs::exists(target));
}

TEST(FileOps, CreateFolders) {
  ScratchDir dir;
  EXPECT_FALSE(create_folders(dir / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_FALSE(create_folders(dir / "a"));
  write_file(dir / "file", "x");
  EXPECT_TRUE(create_folders(dir / "file"));
  EXPECT_TRUE(create_folders(dir / "file" / "sub"));
}

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(BesideProgram, ProgramFolderWhenWritableElseConfigFolder) {
  ScratchDir dir;
  const fs::path program = dir / "bin";
  fs::create_directory(program);
  const fs::path config = dir / "config";
  ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  ScopedEnv home("HOME", (dir / "home").c_str());

  EXPECT_EQ(beside_program_dir_for(program), program);
  EXPECT_FALSE(fs::exists(config));

  // A program folder that cannot be written (here: one that is not there) sends the files to the config folder,
  // which is created.
  EXPECT_EQ(beside_program_dir_for(dir / "gone"), config / "telk");
  EXPECT_TRUE(fs::is_directory(config / "telk"));

  {
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
    EXPECT_EQ(beside_program_dir_for(dir / "gone"), dir / "home" / ".config" / "telk");
  }
  {
    ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(beside_program_dir_for(dir / "gone"), dir / "home" / ".config" / "telk");
    EXPECT_TRUE(fs::is_directory(dir / "home" / ".config" / "telk"));
  }
}

// A program folder that is there but read-only sends the files to the config folder too. Root may write anywhere,
// so only another user sees the folder as read-only (CI runs this case again as such a user).
TEST(BesideProgram, ReadOnlyProgramFolderSendsToConfigFolder) {
  TELK_REQUIRE_UNPRIVILEGED();
  ScratchDir dir;
  const fs::path program = dir / "bin";
  fs::create_directory(program);
  const fs::path config = dir / "config";
  ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  ScopedEnv home("HOME", (dir / "home").c_str());
  ASSERT_EQ(::chmod(program.c_str(), 0555), 0);
  EXPECT_EQ(beside_program_dir_for(program), config / "telk");
  EXPECT_TRUE(fs::is_directory(config / "telk"));
  ::chmod(program.c_str(), 0755);
  // Writable again, it is the program folder once more.
  EXPECT_EQ(beside_program_dir_for(program), program);
}

TEST(BesideProgram, ProgramDirIsTheExecutablesFolderAndOverrideWins) {
  EXPECT_EQ(program_dir(), fs::canonical(telk::testing::build_dir() / "bin"));
  ScratchDir dir;
  set_beside_program_dir_override(dir.path());
  EXPECT_EQ(beside_program_dir(), dir.path());
  set_beside_program_dir_override(std::nullopt);
  EXPECT_EQ(beside_program_dir(), program_dir());  // the build folder is writable
}

}  // namespace
}  // namespace telk::platform
