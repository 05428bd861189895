// Nimblet, Foldrun and Stashup run as programs in a scratch folder: console lines, moves, renames and data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/dividra_runs.hpp"
#include "utilities/tests/fits_files.hpp"

namespace tt = telk::testing;
namespace fs = std::filesystem;
using telk::utilities::testing::image16;
using telk::utilities::testing::lf_lines;
using Names = std::set<std::string>;

namespace {

// Starts the built program with `cwd` as its working folder, so relative patterns and the files a
// utility writes both belong to the test's scratch folder. `args` is a copy, so putting the
// program path in front leaves the caller's list alone. `input` is what the program can read as an
// answer; left out, it is empty.
tt::RunResult run_utility(const std::string& name, const fs::path& cwd, std::vector<std::string> args,
                          const std::string& input = {}) {
  args.insert(args.begin(), tt::built_program(name).string());
  return tt::run(args, cwd, input);
}

// Every file below `folder`, as paths relative to it.
Names files_below(const fs::path& folder) {
  Names names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // Folders themselves are not listed, so an empty folder left behind by a run would not show in
    // a comparison. A file one level down appears with its folder, as "VEGA/b.fits".
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).string());
  }
  return names;
}

// Stashup's keyword file and log end their lines with a carriage return and a line feed, while
// console text ends with a line feed alone; use this for the files and lf_lines for the output.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace

TEST(Nimblet, UsageAndShortenedNames) {
  tt::ScratchDir dir;
  const std::string usage = lf_lines({std::string(78, '='), " Nimblet V1.1 (2019) Program to shorten the filenames ",
                                        std::string(78, '='), "   Usage: Nimblet *.fits [SYM1 SYM2 ...]",
                                        " Example: Nimblet *.fits VES. %3A"});
  // Neither an empty command line nor a pattern without a text to remove is enough to work on;
  // both print the usage.
  EXPECT_EQ(run_utility("Nimblet", dir.path(), {}).out, usage);
  EXPECT_EQ(run_utility("Nimblet", dir.path(), {"*.fits"}).out, usage);

  // Each file holds its own first name, so its content still tells which file it was after a
  // rename.
  for (const char* name : {"AVES.2019-03-01T10%3A20%3A30.fits", "aaaa.fits", "abc", "Bves.1.fits"}) {
    tt::write_file(dir / name, name);
  }
  // Every occurrence of each text goes, case included: "aaaa.fits" loses "aa" twice and becomes
  // ".fits", and the long name loses "VES." and both "%3A". "Bves.1.fits" has no capital "VES."
  // and stays. "abc" would lose its whole name, so it is left as it is. The expected lines come in
  // an order that ignores case, with AVES after abc.
  auto r = run_utility("Nimblet", dir.path(), {"*", "VES.", "%3A", "aa", "abc"});
  EXPECT_EQ(r.out, lf_lines({"aaaa.fits -> .fits", "abc: nothing to be shortened ",
                               "AVES.2019-03-01T10%3A20%3A30.fits -> A2019-03-01T102030.fits",
                               "Bves.1.fits: nothing to be shortened "}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(files_below(dir.path()), (Names{".fits", "A2019-03-01T102030.fits", "abc", "Bves.1.fits"}));
  EXPECT_EQ(tt::read_file(dir / "A2019-03-01T102030.fits"), "AVES.2019-03-01T10%3A20%3A30.fits");
  // A pattern that matches nothing is reported on the error stream, not among the normal output.
  EXPECT_EQ(run_utility("Nimblet", dir.path(), {"*.none", "a"}).err, " No files found.\n");
}

TEST(Nimblet, NeverReplacesAnExistingFile) {
  tt::ScratchDir dir;
  tt::write_file(dir / "x.fits", "old x");
  tt::write_file(dir / "xa.fits", "xa");
  auto r = run_utility("Nimblet", dir.path(), {"*.fits", "a"});
  // The line with the arrow is printed before the clash is found, so it announces a rename that
  // the next line takes back. Both files must keep their contents, and the one failure sets the
  // exit code to 1.
  EXPECT_EQ(r.out, lf_lines({"x.fits: nothing to be shortened ", "xa.fits -> x.fits",
                               "   x.fits exists already; xa.fits not renamed", " 1 file(s) could not be renamed."}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(tt::read_file(dir / "x.fits"), "old x");
  EXPECT_EQ(tt::read_file(dir / "xa.fits"), "xa");
}

TEST(Foldrun, UsageAndMovesByOwnValue) {
  tt::ScratchDir dir;
  const std::string usage = lf_lines({std::string(78, '*'),
                                        " Foldrun V.2.0 * Program moves FITS files to new directories using keywords",
                                        std::string(78, '*'), " Usage: Foldrun *.fits ",
                                        " Example: Foldrun OBJECT *.fits ", "          Foldrun OBJECT FLAT *.fits ",
                                        "          Foldrun OBJECT FLAT* *.fits "});
  // Foldrun needs at least a keyword and a pattern, so a lone pattern also prints the usage.
  EXPECT_EQ(run_utility("Foldrun", dir.path(), {}).out, usage);
  EXPECT_EQ(run_utility("Foldrun", dir.path(), {"*.fits"}).out, usage);

  // One file for each way a value can turn out. Folder names are upper case without blanks, so 'HD
  // 1234' gives HD1234; an empty string gives NONE; OBJECTS must not be taken for OBJECT; "short"
  // is no FITS file; and '..' leaves no folder name at all, so that file must stay and never reach
  // the parent folder.
  tt::write_file(dir / "a.fits", image16(2, 2, {"OBJECT  = 'HD 1234'"}));
  tt::write_file(dir / "b.fits", image16(2, 2, {"OBJECT  = 'Vega'"}));
  tt::write_file(dir / "c.fits", image16(2, 2, {"OBJECT  = ''"}));
  tt::write_file(dir / "d.fits", image16(2, 2, {"OBJECTS = 'not this one'"}));
  tt::write_file(dir / "e.fits", "short");
  tt::write_file(dir / "f.fits", image16(2, 2, {"OBJECT  = '..'"}));
  // Read before the run, since b.fits is no longer at this path afterwards.
  const std::string b_bytes = tt::read_file(dir / "b.fits");
  auto r = run_utility("Foldrun", dir.path(), {"OBJECT", "*.fits"});
  EXPECT_EQ(r.out, lf_lines({" Looking for images with [OBJECT]",
                               "a.fits   HD 1234 ", "2 OBJECT found.  Move  value=", " ->HD1234/",
                               "b.fits   Vega ", "2 OBJECT found.  Move  value=", " ->VEGA/",
                               "c.fits   None ", "2 OBJECT found.  Move  value=", " ->NONE/",
                               "d.fits    ",
                               "e.fits   is not a FITS file",
                               "f.fits   .. ", "2 OBJECT found.  Move  value=", " ->/"}));
  // Files left in place for want of a keyword, a FITS header or a usable folder name do not count
  // as failures.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(files_below(dir.path()), (Names{"HD1234/a.fits", "VEGA/b.fits", "NONE/c.fits", "d.fits", "e.fits",
                                            "f.fits"}));
  EXPECT_EQ(tt::read_file(dir / "VEGA" / "b.fits"), b_bytes);
}

// Files another program wrote (astropy's: extensions, tables, compressed images, random groups, a header alone,
// blank-keyword commentary): each one whose primary header has an OBJECT (astropy's reading) is moved, whole, into
// a folder of its own; the others stay where they are.
TEST(Foldrun, FilesOfOtherSoftwareMoveWholeByTheirObject) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  tt::ScratchDir dir;
  const auto made = tt::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The contents before the run, by file name, to prove afterwards that each file is whole
  // wherever it ended up.
  std::map<std::string, std::string> bytes;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".fits") {
      names.push_back(e.path().filename().string());
      bytes[names.back()] = tt::read_file(e.path());
    }
  // The script takes the folder as its first argument and the file names after it.
  std::vector<std::string> python_args = names;
  python_args.insert(python_args.begin(), dir.path().string());
  // Prints one line per file: the name, True or False for the presence of OBJECT, and the expected
  // folder name. That name is the value in upper case with only letters, digits and the characters
  // . _ + - kept, which repeats Foldrun's rule independently of its code.
  const auto objects = tt::run_python(
      "import sys, os\nfrom astropy.io import fits\n"
      "for name in sys.argv[2:]:\n"
      "    h = fits.getheader(os.path.join(sys.argv[1], name))\n"
      "    print(name, 'OBJECT' in h, ''.join(c for c in h.get('OBJECT', '').upper() if c.isalnum() or c in '._+-'))\n",
      python_args);
  ASSERT_EQ(objects.exit_code, 0) << objects.err;
  // The names are passed one by one instead of as a pattern, so the run covers exactly the files
  // astropy was asked about.
  std::vector<std::string> args = {"OBJECT"};
  args.insert(args.end(), names.begin(), names.end());
  const auto r = run_utility("Foldrun", dir.path(), args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const Names after = files_below(dir.path());
  std::set<std::string> folders;
  int moved = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto line = objects.out.find(name + " True ");
    const bool has_object = line != std::string::npos;
    std::string where;
    // File names are unique in the kit folder, so the name alone finds the file again, moved or
    // not.
    for (const std::string& f : after)
      if (fs::path(f).filename() == name) where = f;
    ASSERT_FALSE(where.empty());
    // A relative path has a parent only when the file lies in a subfolder, so this fails both for
    // a file that should have moved and for one that should have stayed.
    EXPECT_EQ(fs::path(where).has_parent_path(), has_object) << where;
    if (has_object) {
      folders.insert(fs::path(where).parent_path().string());
      ++moved;
      // The folder is named after the whole OBJECT as astropy reads it, a long string over CONTINUE cards too.
      const std::size_t from = line + name.size() + 6;
      EXPECT_EQ(fs::path(where).parent_path().string(), objects.out.substr(from, objects.out.find('\n', from) - from));
    }
    EXPECT_EQ(tt::read_file(dir / where), bytes[name]);
  }
  // Without a lower bound the loop would also pass if no file had an OBJECT and nothing moved.
  EXPECT_GE(moved, 7);
  EXPECT_EQ(static_cast<int>(folders.size()), moved);  // every OBJECT of the kit differs
}

// Stashup's log holds the whole long strings of a header (astropy's readings), a key of the keyword file and the
// object name behind it.
TEST(Stashup, LongStringsWhole) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  tt::ScratchDir kit, dir;
  const auto made = tt::make_foreign_fits(kit.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::copy_file(kit / "continue.fits", dir / "continue.fits");
  const auto astropy = tt::run_python(
      "import sys\nfrom astropy.io import fits\nh = fits.getheader(sys.argv[1])\n"
      "print(h['OBSERVER'] + h['OBJECT'] + 'continue.fits', end='')\n",
      {(dir / "continue.fits").string()});
  ASSERT_EQ(astropy.exit_code, 0) << astropy.err;
  // Two values of 74 and 110 characters and the 13 of "continue.fits". A single card holds at most
  // 68 characters of a string, so both values must run on over CONTINUE cards, and a reader that
  // stops at the first card fails here.
  ASSERT_EQ(astropy.out.size(), 74u + 110u + 13u);
  tt::write_file(dir / "Stashup.keywords", "OBSERVER\r\n");
  const auto r = run_utility("Stashup", dir.path(), {"continue.fits"});
  // A log line is the key, the object name and the file name with nothing between them, closed by
  // a carriage return and a line feed.
  EXPECT_EQ(tt::read_file(dir / "Stashup.log"), astropy.out + "\r\n");
  EXPECT_TRUE(fs::exists(dir / "continue.fits")) << r.out;
}

// A quoted OBJECT (astropy writes 'HD 1234 ''A''') is read once, as astropy reads it, by Foldrun's listing,
// Stashup's log and the folder name alike; a CONTINUE card without a string ends a long string.
TEST(Foldrun, QuotedValuesAreReadAsAstropyReadsThem) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  // Foldrun moves its files into subfolders, so Stashup gets copies of its own in `stash`, and
  // `kit` keeps the originals.
  tt::ScratchDir kit, dir, stash;
  const auto made = tt::make_foreign_spectra(kit.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const auto astropy = tt::run_python("import sys\nfrom astropy.io import fits\nprint(fits.getheader(sys.argv[1])['OBJECT'], end='')\n",
                                      {(kit / "quoted.fits").string()});
  // Fixes the expected reading first: the doubled quotes inside the string stand for single ones,
  // and undoing them a second time would change the value.
  ASSERT_EQ(astropy.out, "HD 1234 'A'") << astropy.err;
  for (const char* name : {"quoted.fits", "badcont.fits"}) {
    fs::copy_file(kit / name, dir / name);
    fs::copy_file(kit / name, stash / name);
  }
  const auto r = run_utility("Foldrun", dir.path(), {"OBJECT", "*.fits"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The line feed in front ties the match to the start of a listing line.
  EXPECT_NE(r.out.find("\nquoted.fits   " + astropy.out + " \n"), std::string::npos) << r.out;
  // The & at the end would announce a CONTINUE string; as none follows, it stays part of the
  // value. Folder names drop it, and the quotes too, hence ABC and HD1234A below.
  EXPECT_NE(r.out.find("\nbadcont.fits   abc& \n"), std::string::npos) << r.out;
  EXPECT_EQ(files_below(dir.path()), (Names{"ABC/badcont.fits", "HD1234A/quoted.fits"}));
  tt::write_file(stash / "Stashup.keywords", "OBJECT\r\n");
  run_utility("Stashup", stash.path(), {"*.fits"});
  // The value stands twice in each line, first as the key, because OBJECT is the only keyword in
  // the file, and then as the object name.
  EXPECT_EQ(tt::read_file(stash / "Stashup.log"),
            "abc&abc&badcont.fits\r\n" + astropy.out + astropy.out + "quoted.fits\r\n");
}

TEST(Foldrun, MovesMatchingValuesIntoOneFolder) {
  struct Case {
    std::vector<std::string> args;
    Names moved;  // files in FLAT/ afterwards
  };
  // A plain value must equal the whole string, in either case. "FLAT*" also finds FLAT inside
  // 'LAMP,FLAT' and 'FLATFIELD'. With "*FL*AT*" the inner star must stand for something, so 'fl
  // at' matches and 'FLAT' does not. The folder is the searched value in upper case without its
  // stars. HIERARCH keywords match whole: field.fits has only the shorter ESO DPR and stays.
  const Case cases[] = {
      {{"OBJECT", "FLAT", "*.fits"}, {"FLAT/flat.fits", "FLAT/lower.fits"}},
      {{"OBJECT", "FLAT*", "*.fits"}, {"FLAT/flat.fits", "FLAT/lower.fits", "FLAT/lamp.fits", "FLAT/field.fits"}},
      {{"OBJECT", "*FL*AT*", "*.fits"}, {"FLAT/spaced.fits"}},
      {{"HIERARCH ESO DPR TYPE", "flat", "*.fits"}, {"FLAT/lamp.fits"}},
      {{"object", "FLAT", "*.fits"}, {}},  // keywords compare exactly, case included
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // A fresh folder for each case, since the run before has moved files away.
    tt::ScratchDir dir;
    tt::write_file(dir / "flat.fits", image16(2, 2, {"OBJECT  = 'FLAT'"}));
    tt::write_file(dir / "lower.fits", image16(2, 2, {"OBJECT  = 'flat'"}));
    tt::write_file(dir / "lamp.fits", image16(2, 2, {"OBJECT  = 'LAMP,FLAT'", "HIERARCH ESO DPR TYPE = 'FLAT'"}));
    tt::write_file(dir / "field.fits", image16(2, 2, {"OBJECT  = 'FLATFIELD'", "HIERARCH ESO DPR = 'FLAT'"}));
    tt::write_file(dir / "spaced.fits", image16(2, 2, {"OBJECT  = 'fl at'"}));
    tt::write_file(dir / "star.fits", image16(2, 2, {"OBJECT  = 'HD 1'"}));
    auto r = run_utility("Foldrun", dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    Names moved;
    // Files in any subfolder are collected, not only those in FLAT, so a file moved to a wrong
    // folder fails the comparison as well.
    for (const auto& f : files_below(dir.path())) {
      if (f.find('/') != std::string::npos) moved.insert(f);
    }
    EXPECT_EQ(moved, c.moved) << r.out;
  }
  tt::ScratchDir dir;
  tt::write_file(dir / "flat.fits", image16(2, 2, {"OBJECT  = 'FLAT'"}));
  tt::write_file(dir / "star.fits", image16(2, 2, {"OBJECT  = 'HD 1'"}));
  auto r = run_utility("Foldrun", dir.path(), {"OBJECT", "FLAT", "*.fits"});
  // A file that does not match is still listed with its value, but gets no folder line.
  EXPECT_EQ(r.out, lf_lines({" Looking for [OBJECT] =  [FLAT]", "flat.fits   FLAT ", "   FLAT vs FLAT move ",
                               " ->FLAT/", "star.fits   HD 1 ", "   FLAT vs HD 1 do not move "}));
}

TEST(Foldrun, NeverReplacesAFileInTheTargetFolder) {
  tt::ScratchDir dir;
  // The object 'Vega' leads to the folder VEGA, where a file of the same name is already waiting.
  fs::create_directories(dir / "VEGA");
  tt::write_file(dir / "VEGA" / "b.fits", "already there");
  tt::write_file(dir / "b.fits", image16(2, 2, {"OBJECT  = 'Vega'"}));
  auto r = run_utility("Foldrun", dir.path(), {"OBJECT", "b.fits"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("   VEGA/b.fits exists already; b.fits not moved\n 1 file(s) could not be moved.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(tt::read_file(dir / "VEGA" / "b.fits"), "already there");
  EXPECT_TRUE(fs::exists(dir / "b.fits"));
}

namespace {

// A raw frame of an ESO-style spectrograph with the five setting keywords of the tests.
std::string raw_frame(const std::string& object, const std::string& slit, const std::string& mirror = "FREE") {
  // The slit width is written without quotes, as a number, and its text returns unchanged in
  // Stashup's keys. The object and the mirror decide the kind of frame, which shows in the prefix
  // of the new name.
  return image16(2, 2, {"OBJECT  = '" + object + "'", "HIERARCH ESO INS SLIT1 WID = " + slit + " / slit width",
                        "HIERARCH ESO INS FILT1 NAME = 'HER_5'", "HIERARCH ESO INS FILT2 NAME = 'SHP700'",
                        "HIERARCH ESO INS GRAT1 NAME = 'CD#3'", "HIERARCH ESO INS GRAT1 WLEN = 390",
                        "HIERARCH ESO INS MIRR1 NAME = '" + mirror + "'"});
}

// The empty line in the middle must be passed over without ending the list. The mirror keyword is
// read but adds no part to the key, so these lines give keys of five parts.
const char* const kKeywords =
    "HIERARCH ESO INS SLIT1 WID\r\nHIERARCH ESO INS FILT1 NAME\r\n\r\nHIERARCH ESO INS FILT2 NAME\r\n"
    "HIERARCH ESO INS GRAT1 NAME\r\nHIERARCH ESO INS GRAT1 WLEN\r\nHIERARCH ESO INS MIRR1 NAME\r\n";

}  // namespace

TEST(Stashup, UsageDefaultKeywordsAndOnePattern) {
  tt::ScratchDir dir;
  EXPECT_EQ(run_utility("Stashup", dir.path(), {}).out,
            lf_lines({std::string(78, '*'), " Stashup V.1.1 (2019) Program moves FITS files using selected keywords",
                        std::string(78, '*'), " Usage: Stashup *.fits "}));
  // Printing the usage must not leave a default keyword file behind.
  EXPECT_FALSE(fs::exists(dir / "Stashup.keywords"));

  // Four kinds of frame with one setting. r3 is no lamp by its object, but its mirror SPHERE makes
  // it a flat. bias_x already carries its prefix.
  tt::write_file(dir / "r1.fits", raw_frame("BIAS", "0.4"));
  tt::write_file(dir / "bias_x.fits", raw_frame("BIAS", "0.4"));
  tt::write_file(dir / "r2.fits", raw_frame("LAMP,FLAT", "0.4"));
  tt::write_file(dir / "r3.fits", raw_frame("HD 1", "0.4", "SPHERE"));
  tt::write_file(dir / "r4.fits", raw_frame("LAMP,FMTCHK", "0.4"));
  auto r = run_utility("Stashup", dir.path(), {"*.fits"});
  EXPECT_EQ(r.out, lf_lines({"bias_x.fits", "r1.fits", "r2.fits", "r3.fits", "r4.fits", "1 pattern(s) found"}));
  EXPECT_EQ(tt::read_file(dir / "Stashup.keywords"),
            crlf_lines({"HIERARCH ESO INS SLIT1 WID", "HIERARCH ESO INS SLIT2 WID", "HIERARCH ESO INS SLIT3 WID",
                        "HIERARCH ESO INS FILT1 NAME", "HIERARCH ESO INS FILT2 NAME", "HIERARCH ESO INS FILT3 NAME",
                        "HIERARCH ESO INS GRAT1 WLEN", "HIERARCH ESO INS GRAT2 WLEN", "HIERARCH ESO INS GRAT3 WLEN",
                        "HIERARCH ESO INS MIRR1 NAME", "HIERARCH ESO INS MIRR2 NAME", "HIERARCH ESO INS MIRR3 NAME"}));
  // One part for each default slit, filter and grating keyword, in the order of the file, with ***
  // where the header has none: slits 0.4 *** ***, filters HER_5 SHP700 ***, gratings 390 *** ***.
  // The three mirror keywords add nothing.
  const std::string key = "0.4 *** *** HER_5 SHP700 *** 390 *** ***";
  // The log puts the prefix before every name, even bias_x.fits, which on disk is not given a
  // second one. The format check r4 is logged without its key and keeps its name.
  EXPECT_EQ(tt::read_file(dir / "Stashup.log"),
            crlf_lines({key + "bias_bias_x.fits", key + "bias_r1.fits", key + "ff_r2.fits", key + "ff_r3.fits",
                        "skipfmtchkr4.fits"}));
  EXPECT_EQ(files_below(dir.path()), (Names{"Stashup.keywords", "Stashup.log", "bias_x.fits", "bias_r1.fits",
                                            "ff_r2.fits", "ff_r3.fits", "r4.fits"}));
  EXPECT_EQ(r.exit_code, 0);
  // The second run reads the keyword file the first one wrote; every file is already named for its kind, so it
  // moves nothing and fails, saying why.
  r = run_utility("Stashup", dir.path(), {"*.fits"});
  // The first 36 characters are this whole line with its line feed; the list of files follows.
  EXPECT_EQ(r.out.substr(0, 36), " Keywords are taken from the file. \n");
  EXPECT_TRUE(r.out.ends_with("\n1 pattern(s) found\n No file moved: every file is already where its pattern puts it.\n"))
      << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST(Stashup, TwoSettingsGoToFoldersNamedAfterTheirKeys) {
  // A refusal, a consent and an input that ends without an answer; only the consent may move
  // anything.
  for (const char* answer : {"n\n", "Y\n", ""}) {
    SCOPED_TRACE(answer);
    tt::ScratchDir dir;
    tt::write_file(dir / "Stashup.keywords", kKeywords);
    tt::write_file(dir / "a.fits", raw_frame("HD 1", "0.4"));
    tt::write_file(dir / "b.fits", raw_frame("LAMP,WAVE", "0.4"));
    tt::write_file(dir / "c.fits", raw_frame("HD 1", "1.2"));
    tt::write_file(dir / "d.fits", image16(2, 2, {"OBJECT  = 'BIAS'"}));  // no setting keywords at all
    tt::write_file(dir / "e.fits", "not FITS");
    auto r = run_utility("Stashup", dir.path(), {"*.fits"}, answer);
    // The same text for all three answers, as the question is printed whatever the reply. The
    // three patterns are the two slit widths and the frame without settings; e.fits is no FITS
    // file and counts for none.
    EXPECT_EQ(r.out, lf_lines({" Keywords are taken from the file. ", "a.fits", "b.fits", "c.fits", "d.fits", "e.fits",
                                 "   is not a FITS file", "3 pattern(s) found",
                                 "Move files to the separate directories (DataXX)? (y/n) "}));
    if (answer[0] == 'Y') {
      // Keys in ascending order: "*** *** *** *** ***" (group 1), "0.4 ..." (2), "1.2 ..." (3).
      EXPECT_EQ(files_below(dir.path()),
                (Names{"Stashup.keywords", "Stashup.log", "0.4HER_5SHP700CD3390/a.fits",
                       "0.4HER_5SHP700CD3390/thar_b.fits", "1.2HER_5SHP700CD3390/c.fits", "Data1/bias_d.fits",
                       "e.fits"}));
    } else {
      // Without consent the files are not even renamed: b.fits gets no thar_ and d.fits no bias_.
      // The log is written all the same.
      EXPECT_EQ(files_below(dir.path()),
                (Names{"Stashup.keywords", "Stashup.log", "a.fits", "b.fits", "c.fits", "d.fits", "e.fits"}));
    }
  }
}

TEST(Stashup, KeywordFileWithoutKeywordsAndMirrorOnlyKeys) {
  tt::ScratchDir dir;
  tt::write_file(dir / "a.fits", raw_frame("HD 1", "0.4"));
  // Lines that are empty or hold only blanks count as no keyword. The program then stops before
  // writing a log, and its message has no line feed at the end.
  tt::write_file(dir / "Stashup.keywords", "\r\n   \r\n");
  auto r = run_utility("Stashup", dir.path(), {"*.fits"});
  EXPECT_EQ(r.out, " NO KEYWORDS FOUND. ERR1");
  EXPECT_FALSE(fs::exists(dir / "Stashup.log"));
  // The frame does have this keyword, but a mirror never makes a pattern by itself.
  tt::write_file(dir / "Stashup.keywords", "HIERARCH ESO INS MIRR1 NAME\r\n");
  r = run_utility("Stashup", dir.path(), {"*.fits"});
  // Nothing to sort by: nothing moved, and the run says so and fails.
  EXPECT_EQ(r.out, lf_lines({" Keywords are taken from the file. ", "a.fits", "0 pattern(s) found",
                             " No file moved: no file gives a pattern of the keywords."}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(fs::exists(dir / "a.fits"));
}

TEST(Foldrun, ReadsOnlyTheHeadersOfLargeFrames) {
  // Frames whose data run to 64 GiB (sparse files, nothing on disk): Foldrun and Stashup look at the header only,
  // so they finish at once and move the files whole. (Run with two seconds of processor time: reading the data
  // would take far more.)
  tt::ScratchDir dir;
  const std::string vega = image16(2, 2, {"OBJECT  = 'Vega'"});
  const std::string bias = raw_frame("BIAS", "0.4");
  tt::write_file(dir / "big.fits", vega);
  tt::write_file(dir / "raw.fits", bias);
  // 64 times 2^30 bytes. The type is given because the same shift of a plain int would overflow.
  const std::uintmax_t huge = std::uintmax_t{64} << 30;
  // Growing the file leaves the header at its start untouched and adds only zeros behind it.
  fs::resize_file(dir / "big.fits", huge);
  fs::resize_file(dir / "raw.fits", huge);
  // The limit wraps the whole command, so the program path is put in by hand; run_utility would
  // set it in front of the wrapper.
  auto r = tt::run(tt::with_cpu_limit(2, {tt::built_program("Foldrun").string(), "OBJECT", "big.fits"}), dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, lf_lines({" Looking for images with [OBJECT]", "big.fits   Vega ",
                               "2 OBJECT found.  Move  value=", " ->VEGA/"}));
  // Asserted first, because file_size throws when the file is missing.
  ASSERT_TRUE(fs::exists(dir / "VEGA" / "big.fits"));
  EXPECT_EQ(fs::file_size(dir / "VEGA" / "big.fits"), huge);
  r = tt::run(tt::with_cpu_limit(2, {tt::built_program("Stashup").string(), "raw.fits"}), dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, lf_lines({"raw.fits", "1 pattern(s) found"}));
  ASSERT_TRUE(fs::exists(dir / "bias_raw.fits"));
  EXPECT_EQ(fs::file_size(dir / "bias_raw.fits"), huge);
}
