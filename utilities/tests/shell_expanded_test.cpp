// The utilities as a Linux shell runs them: an unquoted pattern reaches a utility as the names the shell expanded
// it into, and the utility does the same as for the quoted pattern; "--help" prints the usage, exits 0 and
// touches nothing; a pattern that finds nothing fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/fits_files.hpp"

namespace tt = telk::testing;
namespace fs = std::filesystem;
using namespace telk::utilities::testing;

namespace {

tt::RunResult shell(const fs::path& dir, const std::string& line) {
  return tt::run({"/bin/sh", "-c", line}, dir, {},
                 {"LC_ALL=C", "PATH=" + tt::built_program("baryfix").parent_path().string() + ":/usr/bin:/bin"});
}

// Every file below the folder with its bytes, by relative path.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = tt::read_file(e.path());
  return out;
}

// A run in scratch folder `a` and one in `b` print the same (each folder written "<dir>": Dividra names each file
// with its folder), end the same and leave the same files.
void expect_same_runs(const fs::path& a, const tt::RunResult& in_a, const fs::path& b, const tt::RunResult& in_b) {
  auto local = [](std::string text, const fs::path& dir) {
    const std::string folder = dir.string();
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder))
      text.replace(at, folder.size(), "<dir>");
    return text;
  };
  EXPECT_EQ(local(in_b.out, b), local(in_a.out, a));
  EXPECT_EQ(in_b.exit_code, in_a.exit_code) << in_a.out;
  EXPECT_EQ(tree(b), tree(a));
}

void seed(const fs::path& dir) {
  const char* objects[] = {"HD 1", "HD 2", "FLAT", "HD 1"};
  for (int k = 0; k < 4; ++k)
    tt::write_file(dir / ("x" + std::to_string(k + 1) + ".fits"),
                   image16(6, 4, {"OBJECT  = '" + std::string(objects[k]) + "'", "DATE-OBS= '2022-10-10T01:02:0" +
                                                                                    std::to_string(k) + "'"}));
  tt::write_file(dir / "longer_name_one.fits", image16(2, 2));
  tt::write_file(dir / "sections.txt", "2 4 1 3\r\n");
}

TEST(UtilitiesShellExpanded, SameFilesAndConsoleAsTheQuotedPattern) {
  struct Case {
    const char* what;
    std::string quoted, expanded;
  };
  const Case cases[] = {
      {"baryfix", "baryfix 'x*.fits' sigdra", "baryfix x*.fits sigdra"},
      {"baryfix with coordinates", "baryfix 'x*.fits' 2000.0 1 2 3 +4 5 6 SAO", "baryfix x*.fits 2000.0 1 2 3 +4 5 6 SAO"},
      {"Foldrun", "Foldrun OBJECT 'x*.fits'", "Foldrun OBJECT x*.fits"},
      {"Foldrun with a value", "Foldrun OBJECT 'HD 1' 'x*.fits'", "Foldrun OBJECT 'HD 1' x*.fits"},
      {"Stashup", "Stashup 'x*.fits'", "Stashup x*.fits"},
      {"Nimblet", "Nimblet '*.fits' _name", "Nimblet *.fits _name"},
      {"Dividra sections", "Dividra 'x*.fits' sections.txt", "Dividra x*.fits sections.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tt::ScratchDir a, b;
    seed(a.path());
    seed(b.path());
    const auto quoted = shell(a.path(), c.quoted);
    const auto expanded = shell(b.path(), c.expanded);
    expect_same_runs(a.path(), quoted, b.path(), expanded);
    EXPECT_NE(tree(a.path()), [&] {
      tt::ScratchDir fresh;
      seed(fresh.path());
      return tree(fresh.path());
    }()) << "the run did something";
  }
}

// A file name holding a blank, a comma or a semicolon is one file, whether the shell expanded a pattern into it or
// the user quoted it: it is never cut into words that then pose as the utility's other arguments (a piece of text
// for Nimblet to remove, an object for baryfix, a sections file for Dividra).
TEST(UtilitiesShellExpanded, NamesWithBlanksCommasAndSemicolonsAreOneFile) {
  struct Case {
    const char* line;
    int exit_code;
    std::vector<std::string> files_after;  // every file of the folder afterwards
    const char* printed;                   // a line the run prints
  };
  const std::vector<std::string> seeded = {"a b.fits", "c,d.fits", "e;f.fits", "my sections.txt"};
  const Case cases[] = {
      // Before, "a b.fits" put the word "b.fits" among the pieces to remove, and the file was renamed "a ".
      {"Nimblet *.fits x", 0, seeded, "a b.fits: nothing to be shortened \n"},
      {"Nimblet 'a b.fits' a", 0, {" b.fits", "c,d.fits", "e;f.fits", "my sections.txt"}, "a b.fits ->  b.fits\n"},
      {"Nimblet 'c,d.fits' d", 0, {"a b.fits", "c,.fits", "e;f.fits", "my sections.txt"}, "c,d.fits -> c,.fits\n"},
      {"Foldrun OBJECT 'e;f.fits'", 0, {"HD1/e;f.fits", "a b.fits", "c,d.fits", "my sections.txt"}, " ->HD1/\n"},
      {"Foldrun OBJECT 'HD 1' *.fits", 0, {"HD1/a b.fits", "HD1/c,d.fits", "HD1/e;f.fits", "my sections.txt"},
       "e;f.fits   HD 1 \n"},
      {"Dividra 'a b.fits' 'my sections.txt'", 0,
       {"a b.fits", "c,d.fits", "e;f.fits", "my sections.txt", "x01_a b.fits"}, "x01_a b.fits dx/dy=2 1\n"},
      // One pattern and no kind of frame to name the file by: nothing is moved, and the run fails saying so.
      {"Stashup 'c,d.fits'", 1, {"Stashup.keywords", "Stashup.log", "a b.fits", "c,d.fits", "e;f.fits",
       "my sections.txt"}, "c,d.fits\n1 pattern(s) found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    tt::ScratchDir dir;
    for (const std::string& name : seeded)
      tt::write_file(dir / name, name.ends_with(".txt") ? "1 2 3 3\n" : image16(4, 3, {"OBJECT  = 'HD 1'"}));
    const auto r = shell(dir.path(), c.line);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    std::vector<std::string> files;
    for (const auto& [name, bytes] : tree(dir.path())) files.push_back(name);
    EXPECT_EQ(files, c.files_after);
  }
  // baryfix on a quoted name with a blank corrects that file (before, "b.fits" stood where the object belongs and
  // the run ended with the usage).
  tt::ScratchDir dir;
  tt::write_file(dir / "a b.fits", image16(4, 3, {"DATE-OBS= '2020-02-28T23:50:00'"}));
  const auto r = shell(dir.path(), "baryfix 'a b.fits' sigdra </dev/null");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("a b.fits 2020/02/28 23h50m00s "), std::string::npos) << r.out;
  EXPECT_NE(tt::read_file(dir / "a b.fits").find("TELK-DATE-OBS= 20200228"), std::string::npos);
}

// "*" expands to the folders of the working folder too (FLAT and HD1 after a Foldrun): they belong to the run of
// names, so the run does what the quoted pattern does (before, the first folder ended the run and the other names
// posed as objects or pieces: baryfix printed its usage, Nimblet found no file). A folder named like the object
// after the names stays the object.
TEST(UtilitiesShellExpanded, FoldersAmongTheNamesBelongToTheRun) {
  struct Case {
    const char* what;
    std::string quoted, expanded;
  };
  const Case cases[] = {
      {"baryfix", "baryfix '*' sigdra", "baryfix * sigdra"},
      {"baryfix, object named like a folder", "baryfix '*.fits' sigdra", "baryfix *.fits sigdra"},
      {"Nimblet", "Nimblet '*' _name", "Nimblet * _name"},
      {"Dividra", "Dividra '*' sections.txt", "Dividra * sections.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tt::ScratchDir a, b;
    for (const fs::path& dir : {a.path(), b.path()}) {
      seed(dir);
      fs::create_directory(dir / "FLAT");
      fs::create_directory(dir / "HD1");
      fs::create_directory(dir / "sigdra");
    }
    const auto quoted = shell(a.path(), c.quoted + " </dev/null");
    const auto expanded = shell(b.path(), c.expanded + " </dev/null");
    expect_same_runs(a.path(), quoted, b.path(), expanded);
    EXPECT_EQ(quoted.out.find("Usage"), std::string::npos) << quoted.out;
  }
}

// Dividra *.fits where the last file the shell lists is empty (a download cut short): that file is one more file of
// the run, reported as not FITS, not a sections file that stops the whole run before any file is split.
TEST(UtilitiesShellExpanded, DividraTakesABrokenLastFileAsOneMoreFile) {
  auto fill = [](const fs::path& dir) {
    tt::write_file(dir / "a.fits", image16(2, 2, {"EXTEND  =                    F"}));
    tt::write_file(dir / "zz.fits", "");
  };
  tt::ScratchDir quoted_dir, expanded_dir;
  fill(quoted_dir.path());
  fill(expanded_dir.path());
  const auto quoted = shell(quoted_dir.path(), "Dividra '*.fits'");
  const auto expanded = shell(expanded_dir.path(), "Dividra *.fits");
  auto expected = [](const fs::path& dir) {
    return dir.string() + "/a.fits: \na.fits no extensions found.\n" + dir.string() +
           "/zz.fits: \nzz.fits is not a FITS file\n 1 of 2 file(s) could not be handled completely.\n";
  };
  EXPECT_EQ(quoted.out, expected(quoted_dir.path()));
  EXPECT_EQ(expanded.out, expected(expanded_dir.path()));
  EXPECT_EQ(expanded.exit_code, 1);
  EXPECT_EQ(expanded.err, "");
  // A sections file is still told from the files before it by its kind of name.
  tt::write_file(expanded_dir / "sections.txt", "1 2 1 1\n");
  const auto sections = shell(expanded_dir.path(), "Dividra a.fits sections.txt");
  EXPECT_EQ(sections.exit_code, 0) << sections.out;
  EXPECT_TRUE(fs::exists(expanded_dir / "x01_a.fits"));
}

// Foldrun's value is what the user quoted: 'LAMP,FLAT' is one value (before, the comma cut it into two words, the
// run lost its value and moved every file into the folder of its own OBJECT).
TEST(UtilitiesShellExpanded, FoldrunValueWithACommaIsOneValue) {
  tt::ScratchDir dir;
  tt::write_file(dir / "flat.fits", image16(2, 2, {"OBJECT  = 'LAMP,FLAT'"}));
  tt::write_file(dir / "star.fits", image16(2, 2, {"OBJECT  = 'HD 1'"}));
  tt::write_file(dir / "wave.fits", image16(2, 2, {"OBJECT  = 'LAMP,WAVE'"}));
  const auto r = shell(dir.path(), "Foldrun OBJECT 'LAMP,FLAT' *.fits");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out,
            " Looking for [OBJECT] =  [LAMP,FLAT]\n"
            "flat.fits   LAMP,FLAT \n   LAMP,FLAT vs LAMP,FLAT move \n ->LAMPFLAT/\n"
            "star.fits   HD 1 \n   LAMP,FLAT vs HD 1 do not move \n"
            "wave.fits   LAMP,WAVE \n   LAMP,FLAT vs LAMP,WAVE do not move \n");
  std::vector<std::string> files;
  for (const auto& [name, bytes] : tree(dir.path())) files.push_back(name);
  EXPECT_EQ(files, (std::vector<std::string>{"LAMPFLAT/flat.fits", "star.fits", "wave.fits"}));
}

TEST(UtilitiesHelp, PrintsTheUsageExitsZeroAndTouchesNothing) {
  for (const char* tool : {"baryfix", "Dividra", "Stashup", "Foldrun", "Nimblet"}) {
    for (const char* word : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool) + " " + word);
      tt::ScratchDir dir;
      seed(dir.path());
      const auto before = tree(dir.path());
      auto r = tt::run({tt::built_program(tool).string(), word}, dir.path());
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Press enter"), std::string::npos);
      EXPECT_EQ(tree(dir.path()), before);
    }
  }
}

TEST(UtilitiesExitStatus, APatternThatFindsNothingFailsTheRun) {
  tt::ScratchDir dir;
  seed(dir.path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"baryfix", "none*.fits", "sigdra"}, {"Dividra", "none*.fits"},
        {"Stashup", "none*.fits"}, {"Foldrun", "OBJECT", "none*.fits"}, {"Nimblet", "none*.fits", "a"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> argv = args;
    argv[0] = tt::built_program(argv[0]).string();
    auto r = tt::run(argv, dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find(" No files found."), std::string::npos) << r.err;
  }
}

// Files of another folder are not handled (outputs and target folders are named after bare names in the working
// folder); the run says why instead of only " No files found." while the files plainly exist.
TEST(UtilitiesExitStatus, FilesOfAnotherFolderAreRefusedWithTheReason) {
  tt::ScratchDir dir;
  fs::create_directory(dir / "raw");
  seed(dir / "raw");
  const auto before = tree(dir.path());
  const std::string why =
      ": not a file of the current folder; the utilities work on the files of the folder they run in (change to "
      "that folder first)\n No files found.\n";
  struct Case {
    const char* line;
    const char* named;
  };
  const Case cases[] = {
      {"baryfix raw/x*.fits sigdra", " raw/x1.fits"},          {"baryfix 'raw/x*.fits' sigdra", " raw/x*.fits"},
      {"Dividra raw/x1.fits", " raw/x1.fits"},                 {"Stashup raw/*.fits", " raw/longer_name_one.fits"},
      {"Foldrun OBJECT raw/x*.fits", " raw/x1.fits"},          {"Nimblet raw/*.fits _name", " raw/longer_name_one.fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto r = shell(dir.path(), c.line);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.named + why);
    EXPECT_EQ(tree(dir.path()), before);
  }
}

}  // namespace

namespace {

// Header values never lead a file out of the working folder: not through a symbolic link standing where the folder
// would be made, nor through names that begin with "." or "-".
TEST(UtilitiesMoves, FilesStayInTheWorkingFolder) {
  tt::ScratchDir dir, outside;
  tt::write_file(dir / "a.fits", image16(2, 2, {"OBJECT  = 'HD 1'"}));
  tt::write_file(dir / "b.fits", image16(2, 2, {"OBJECT  = '..EVIL'"}));
  tt::write_file(dir / "c.fits", image16(2, 2, {"OBJECT  = '-RF'"}));
  fs::create_directory_symlink(outside.path(), dir / "HD1");
  auto r = tt::run({tt::built_program("Foldrun").string(), "OBJECT", "*.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("HD1 is a symbolic link; a.fits not moved"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_TRUE(fs::exists(dir / "a.fits"));
  EXPECT_TRUE(fs::exists(dir / "_.EVIL" / "b.fits"));
  EXPECT_TRUE(fs::exists(dir / "_RF" / "c.fits"));
  EXPECT_FALSE(fs::exists(dir / "..EVIL"));
  EXPECT_FALSE(fs::exists(dir / "-RF"));
}

}  // namespace
