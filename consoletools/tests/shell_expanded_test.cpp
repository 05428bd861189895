// The console image tools as a Linux shell runs them: an unquoted pattern reaches a tool as the names the shell
// expanded it into, and the tool does the same as for the quoted pattern (and for an "@list"); "--help" prints
// the usage and touches nothing; files that are missing, empty, text or cut short end the run with a non-zero
// exit status and a message saying what they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "consoletools/tests/fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using namespace telk::consoletools::testing;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::write_file;
namespace fs = std::filesystem;

// Runs a command line through the shell in `dir`, with byte order for the shell's sorting of expanded names.
telk::testing::RunResult shell(const fs::path& dir, const std::string& line) {
  return run({"/bin/sh", "-c", line}, dir, {}, {"LC_ALL=C", "PATH=" + built_program("Nullav").parent_path().string() + ":/usr/bin:/bin"});
}

std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path());
  return out;
}

// The .100 spectrum file: 10-character object, 16-bit order and pixel counts, 16-bit counts, little-endian.
std::string spectrum100(const std::string& object, int orders, int pixels) {
  std::string f = object;
  f.resize(10, ' ');
  auto put = [&](int v) {
    f += static_cast<char>(v & 0xFF);
    f += static_cast<char>((v >> 8) & 0xFF);
  };
  put(orders);
  put(pixels);
  for (int i = 0; i < orders * pixels; ++i) put(100 + i);
  return f;
}

void seed(const fs::path& dir) {
  for (int k = 1; k <= 4; ++k) {
    std::vector<int> values;
    for (int i = 0; i < 6; ++i) values.push_back(1000 + 37 * k + 11 * i);
    write_file(dir / ("b" + std::to_string(k) + ".fits"),
               image16(3, 2, values, true, {"OBJECT  = 'Bias " + std::to_string(k) + "'", "EXPTIME =                  0.0"}));
  }
  write_file(dir / "s1.fits", image_float(2, 2, {1.5f, 2.5f, 3.5f, 4.5f}));
  write_file(dir / "s2.fits", image_float(2, 2, {5.5f, 6.5f, 7.5f, 8.5f}));
  write_file(dir / "a.100", spectrum100("Vega", 2, 3));
  write_file(dir / "c.100", spectrum100("Deneb", 1, 2));
  write_file(dir / "blist", "b1.fits\nb2.fits\nb3.fits\nb4.fits\n");
  write_file(dir / "slist", "s1.fits\ns2.fits\n");
}

struct Case {
  const char* tool;
  std::string quoted, expanded, listed;  // command lines; `listed` empty when the tool has no "@list"
  bool title_differs = false;            // the first console line shows the argument as typed
};

TEST(ShellExpandedPatterns, SameFilesAndConsoleAsTheQuotedPattern) {
  const Case cases[] = {
      {"Hdrpeek", "Hdrpeek OBJECT '(EXPTIME)' 'b*.fits'", "Hdrpeek OBJECT '(EXPTIME)' b*.fits",
       "Hdrpeek OBJECT '(EXPTIME)' @blist", true},
      {"Nullav", "Nullav 'b*.fits' 3 Z.fits", "Nullav b*.fits 3 Z.fits", "Nullav @blist 3 Z.fits"},
      {"Realfy", "Realfy 'b*.fits' TXT", "Realfy b*.fits TXT", "Realfy @blist TXT"},
      {"Pixcalc", "Pixcalc 's*.fits' + 10 x", "Pixcalc s*.fits + 10 x", "Pixcalc @slist + 10 x"},
      {"Plusk", "Plusk -200.5 's*.fits'", "Plusk -200.5 s*.fits", ""},
      {"Inskeys", "Inskeys 'b*.fits'", "Inskeys b*.fits", ""},
      {"Formup", "Formup '*.100'", "Formup *.100", ""},
      {"Renamo", "Renamo '*.fits'", "Renamo *.fits", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::vector<std::string> lines{c.quoted, c.expanded};
    if (!c.listed.empty()) lines.push_back(c.listed);
    std::vector<telk::testing::RunResult> results;
    std::vector<std::map<std::string, std::string>> outputs;
    for (const std::string& line : lines) {
      ScratchDir dir;
      seed(dir.path());
      if (std::string(c.tool) == "Renamo") write_file(dir / "my b,5.fits", "x");
      results.push_back(shell(dir.path(), line));
      outputs.push_back(files_of(dir.path()));
    }
    for (std::size_t k = 1; k < results.size(); ++k) {
      SCOPED_TRACE(lines[k]);
      EXPECT_EQ(results[k].exit_code, results[0].exit_code) << results[k].out << results[k].err;
      std::string first = results[0].out, other = results[k].out;
      if (c.title_differs) {
        first = first.substr(first.find('\n') + 1);
        other = other.substr(other.find('\n') + 1);
      }
      // An "@list" has no pattern, so its runs print no count of found files.
      auto without_count = [](std::string s) {
        const auto at = s.find(" files found");
        if (at == std::string::npos) return s;
        const auto begin = s.rfind('\n', at);
        return s.erase(begin == std::string::npos ? 0 : begin + 1, s.find('\n', at) - (begin == std::string::npos ? 0 : begin + 1) + 1);
      };
      if (lines[k] == c.listed) first = without_count(first), other = without_count(other);
      EXPECT_EQ(other, first);
      // Nullav stamps its output with the time of the run; the rest of each file is compared byte for byte.
      for (auto& [name, bytes] : outputs[k]) {
        if (name == "Z.fits") continue;
        ASSERT_TRUE(outputs[0].count(name)) << name;
        EXPECT_EQ(bytes, outputs[0][name]) << name;
      }
      EXPECT_EQ(outputs[k].size(), outputs[0].size());
    }
    EXPECT_EQ(results[0].exit_code, 0) << results[0].out << results[0].err;
  }
}

TEST(ShellExpandedPatterns, ExpandedRunsKeepTheOtherArgumentsInPlace) {
  ScratchDir dir;
  seed(dir.path());
  // Hdrpeek: the run is taken from the end, so the keywords stay keywords and every file gets its row.
  auto r = shell(dir.path(), "Hdrpeek OBJECT b*.fits");
  EXPECT_EQ(r.out,
            "\tOBJECT\tb1.fits\n\tBias 1\tb1.fits\n\tBias 2\tb2.fits\n\tBias 3\tb3.fits\n\tBias 4\tb4.fits\n");
  // Nullav: the group size after the run, groups in the order given.
  r = shell(dir.path(), "Nullav b*.fits 3 Z.fits");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(" 4 files found\n"), std::string::npos) << r.out;
  // An even group size becomes the next odd one and the run goes on with it.
  write_file(dir / "b5.fits", read_file(dir / "b1.fits"));
  write_file(dir / "b6.fits", read_file(dir / "b2.fits"));
  r = shell(dir.path(), "Nullav b*.fits 4 Z4.fits");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(" Group size: 5\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "Z4.fits"));
  // Realfy: the option word after the run is an option, not a file.
  r = shell(dir.path(), "Realfy s*.fits TXT");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir / "s1.txt"));
  EXPECT_TRUE(fs::exists(dir / "s2.txt"));
}

TEST(ConsoleToolHelp, PrintsTheUsageExitsZeroAndTouchesNothing) {
  for (const char* tool : {"Nullav", "Pixcalc", "Realfy", "Formup", "Hdrpeek", "Renamo", "Inskeys", "Plusk"}) {
    for (const char* word : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool) + " " + word);
      ScratchDir dir;
      seed(dir.path());
      const auto before = files_of(dir.path());
      auto r = run({built_program(tool).string(), word}, dir.path());
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_NE(r.out.find(tool), std::string::npos) << r.out;
      EXPECT_EQ(files_of(dir.path()), before);
    }
  }
}

TEST(ConsoleToolExitStatus, MissingEmptyTextAndTruncatedFilesFailTheRun) {
  ScratchDir dir;
  write_file(dir / "empty.fits", "");
  write_file(dir / "text.fits", "just some notes\n");
  std::string cut = image_float(4, 4, std::vector<float>(16, 1.0f));
  write_file(dir / "cut.fits", cut.substr(0, 2880 + 20));
  struct Expect {
    std::vector<std::string> argv;
    std::string message;  // on standard error
  };
  const Expect cases[] = {
      {{"Hdrpeek", "OBJECT", "missing.fits"}, " File not found: missing.fits"},
      {{"Hdrpeek", "OBJECT", "empty.fits"}, " File empty.fits is empty"},
      {{"Hdrpeek", "OBJECT", "text.fits"}, " File text.fits is not a FITS file (no SIMPLE card)"},
      {{"Inskeys", "missing.fits"}, " File not found: missing.fits"},
      {{"Inskeys", "empty.fits"}, " File empty.fits is empty"},
      {{"Realfy", "missing.fits"}, ""},
      {{"Realfy", "empty.fits"}, " >> empty.fits is empty. Skipped"},
      {{"Realfy", "text.fits"}, " >> text.fits is not a FITS file (no SIMPLE card). Skipped"},
      {{"Realfy", "cut.fits"}, ""},
      {{"Plusk", "5", "missing.fits"}, " File not found: missing.fits"},
      {{"Plusk", "5", "text.fits"}, " File text.fits is not FITS"},
      {{"Plusk", "5", "cut.fits"}, ""},
      {{"Formup", "missing.100"}, " File not found: missing.100"},
      {{"Renamo", "missing*.fits"}, " File not found: missing*.fits"},
  };
  for (const Expect& c : cases) {
    std::vector<std::string> argv = c.argv;
    SCOPED_TRACE(argv[0] + " " + argv.back());
    argv[0] = built_program(argv[0]).string();
    auto r = run(argv, dir.path());
    EXPECT_NE(r.exit_code, 0) << r.out << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out.find("not found"), std::string::npos) << "messages go to standard error: " << r.out;
  }
  EXPECT_EQ(read_file(dir / "cut.fits").size(), 2900u) << "a truncated file is left as it was";
}

TEST(ConsoleToolInputChecks, ConstantsAreWholeFiniteNumbersAndOverflowLeavesFilesUnchanged) {
  ScratchDir dir;
  const std::string big = image_float(2, 1, {3e38f, 1.0f});
  write_file(dir / "big.fits", big);
  write_file(dir / "s.fits", image_float(2, 1, {1.0f, 2.0f}));
  for (const char* constant : {"abc", "nan", "1e39", "inf", "5x"}) {
    auto r = run({built_program("Plusk").string(), constant, "*.fits"}, dir.path());
    EXPECT_NE(r.exit_code, 0) << constant;
    EXPECT_NE(r.err.find("is not a number finite in 32 bits. Nothing done"), std::string::npos) << constant << r.err;
  }
  EXPECT_EQ(files_of(dir.path()).size(), 2u) << "no file was read or copied";
  // "1,5" reads 1: the item ends at the comma.
  {
    ScratchDir one;
    write_file(one / "s.fits", image_float(2, 1, {1.0f, 2.0f}));
    auto comma = run({built_program("Plusk").string(), "1,5", "s.fits"}, one.path());
    EXPECT_EQ(comma.exit_code, 0) << comma.out << comma.err;
    EXPECT_EQ(get_float(read_file(one / "s.fits"), 2880), 2.0f);
  }
  auto r = run({built_program("Plusk").string(), "1e38", "*.fits"}, dir.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find(" File big.fits: the sums exceed the range of 32-bit floats. Left unchanged\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find(" File s.fits done\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "big.fits"), big);
  EXPECT_FALSE(fs::exists(dir / "big.fits.old"));

  for (const char* operand : {"1e39", "nan", "text.fits"}) {
    write_file(dir / "text.fits", "notes");
    auto p = run({built_program("Pixcalc").string(), "s.fits", "*", operand, "out.fits"}, dir.path());
    EXPECT_NE(p.exit_code, 0) << operand;
    EXPECT_FALSE(fs::exists(dir / "out.fits")) << operand;
  }
  auto p = run({built_program("Pixcalc").string(), "big.fits", "*", "10", "out.fits"}, dir.path());
  EXPECT_NE(p.exit_code, 0);
  EXPECT_NE(p.err.find("exceed the range of 32-bit floats"), std::string::npos) << p.err;
  EXPECT_FALSE(fs::exists(dir / "out.fits"));
}

TEST(PluskBackup, OldCopyIsTheOriginalByteForByte) {
  struct Shape {
    int naxis1, naxis2;
    char padding;
  };
  for (Shape s : {Shape{1, 7, '\0'}, Shape{2, 3, '\x55'}, Shape{3, 5, '\x7f'}, Shape{1, 1500, '\x01'}}) {
    SCOPED_TRACE(std::to_string(s.naxis1) + "x" + std::to_string(s.naxis2));
    ScratchDir dir;
    std::vector<int> values;
    for (int i = 0; i < s.naxis1 * s.naxis2; ++i) values.push_back(30000 + i % 1000);
    std::string original = image16(s.naxis1, s.naxis2, values);
    // Non-zero bytes after the data, up to the end of the block.
    const std::size_t data_end = 2880 + 2 * static_cast<std::size_t>(s.naxis1 * s.naxis2);
    for (std::size_t i = data_end; i < original.size(); ++i) original[i] = s.padding;
    write_file(dir / "x.fits", original);
    auto r = run({built_program("Plusk").string(), "3", "x.fits"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "x.fits.old"), original);
    const std::string now = read_file(dir / "x.fits");
    EXPECT_EQ(now.size() % 2880, 0u);
    // The constant is added to the physical values (stored -2768 plus BZERO 32768 is 30000), and the float file
    // keeps no BZERO card that a reader would add a second time.
    EXPECT_EQ(get_float(now, 2880), 30003.0f);
    EXPECT_EQ(get_float(now, 2880 + 4 * static_cast<std::size_t>(s.naxis1 * s.naxis2 - 1)),
              30003.0f + static_cast<float>((s.naxis1 * s.naxis2 - 1) % 1000));
    EXPECT_EQ(now.substr(0, 2880).find("BZERO"), std::string::npos);
    EXPECT_EQ(now.substr(0, 2880).find("BSCALE"), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(TableCells, HeaderValuesNeverBreakRowsOrColumns) {
  ScratchDir dir;
  std::string object = "OBJECT  = 'O''Brien";
  object += '\t';
  object += "x";
  object += '\r';
  object += "y";
  object += '\n';
  object += "z'";
  write_file(dir / "a.fits", image_float(1, 1, {1.0f}, true, {object, "HIERARCH ESO OBS NAME = 'it''s'"}));
  auto r = run({built_program("Hdrpeek").string(), "OBJECT", "a.fits"}, dir.path());
  EXPECT_EQ(r.out, "\tOBJECT\ta.fits\n\tO'Brien x y z\ta.fits\n");
  r = run({built_program("Inskeys").string(), "a.fits"}, dir.path());
  const auto second = r.out.substr(r.out.find('\n') + 1);
  EXPECT_EQ(second.substr(0, 15), "\tO'Brien x y z\t");
  EXPECT_NE(second.find("\tit's\t"), std::string::npos) << second;
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1);
}

}  // namespace

namespace {

TEST(ConsoleToolInputChecks, RealfyRefusesNegativeAxesAndFormupNeverTakesAnOutputAsInput) {
  ScratchDir dir;
  std::string negative = header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                  "NAXIS   =                    2", "NAXIS1  =                    2",
                                  "NAXIS2  =                   -5"});
  negative.resize(5760, '\0');
  write_file(dir / "n.fits", negative);
  auto r = run({built_program("Realfy").string(), "n.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" >> n.fits announces a negative NAXIS1 or NAXIS2. Skipped\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "n_r4.fits"));

  // "*" matches the converted files of an earlier run and the user's own files with "2" in that place: neither is
  // taken as an input, so none is written over.
  write_file(dir / "b.1xy", spectrum100("Vega", 1, 2));
  write_file(dir / "b.2xy", "the user's file");
  write_file(dir / "c.100", spectrum100("Deneb", 1, 2));
  r = run({built_program("Formup").string(), "*"}, dir.path());
  EXPECT_EQ(read_file(dir / "b.2xy").substr(0, 6), "SIMPLE");  // the output of b.1xy, as the rule names it
  EXPECT_TRUE(fs::exists(dir / "c.200"));
  write_file(dir / "b.2xy", "the user's file");
  r = run({built_program("Formup").string(), "*.2*"}, dir.path());
  EXPECT_EQ(read_file(dir / "b.2xy"), "the user's file");
  // A file shorter than its counts announce gets no output.
  std::string cut = spectrum100("Altair", 2, 3);
  cut.resize(cut.size() - 1);
  write_file(dir / "short.100", cut);
  r = run({built_program("Formup").string(), "short.100"}, dir.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(fs::exists(dir / "short.200"));
}

}  // namespace

namespace {

// A file named with its folder, a blank in its name, or a path longer than 80 characters is the file the shell
// passed, whole: each tool that takes a name or pattern finds it as it finds a bare name.
TEST(ConsoleToolPaths, FoldersBlanksAndLongPathsNameTheFileWhole) {
  ScratchDir dir;
  const std::string folder = "frames_of_the_night_of_the_fifteenth_of_december/raw_frames_of_the_echelle_spectrograph";
  fs::create_directories(dir / folder);
  const std::string deep = folder + "/b.fits";
  ASSERT_GT(deep.size(), 80u);
  const std::string frame = image_float(2, 1, {1.0f, 2.0f});
  struct Case {
    std::string what;
    std::vector<std::string> args;  // behind the program's name
    std::string file;               // written before the run
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Hdrpeek, long path", {"Hdrpeek", "NAXIS1", deep}, deep, "\tNAXIS1\t" + deep + "\n\t2\t" + deep + "\n"},
      {"Hdrpeek, two long paths", {"Hdrpeek", "NAXIS2", deep, folder + "/c.fits"}, folder + "/c.fits",
       "\tNAXIS2\t" + deep + "\n\t1\t" + deep + "\n\t1\t" + folder + "/c.fits\n"},
      {"Renamo, long path with a blank", {"Renamo", folder + "/x y.fits"}, folder + "/x y.fits",
       " " + folder + "/x_y.fits\n"},
      {"Plusk, long path", {"Plusk", "1", deep}, deep, " File " + deep + " done\n"},
      {"Plusk, folder", {"Plusk", "1", "sub/a.fits"}, "sub/a.fits", " File sub/a.fits done\n"},
      {"Plusk, blank in the name", {"Plusk", "1", "my star.fits"}, "my star.fits", " File my star.fits done\n"},
      {"Plusk, pattern with a folder", {"Plusk", "1", "sub/*.fits"}, "sub/a.fits", " File sub/a.fits done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(dir / "sub");
    write_file(dir / deep, frame);
    write_file(dir / c.file, frame);
    std::vector<std::string> argv = c.args;
    argv[0] = built_program(argv[0]).string();
    auto r = run(argv, dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    if (c.args[0] == "Plusk") {
      const std::string sums = read_file(dir / c.file);
      ASSERT_EQ(sums.size(), 2880u * 2);
      EXPECT_EQ(get_float(sums, 2880), 2.0f);
      EXPECT_EQ(get_float(sums, 2884), 3.0f);
      EXPECT_EQ(read_file(dir / (c.file + ".old")), frame);
      fs::remove(dir / (c.file + ".old"));
    }
  }
  EXPECT_TRUE(fs::exists(dir / folder / "x_y.fits"));
  EXPECT_FALSE(fs::exists(dir / folder / "x y.fits"));
}

}  // namespace

namespace {

// A folder, a named pipe or an unreadable file where a FITS file is expected is named for what it is, never "not found" (it
// is there) nor "neither a FITS image nor a number" (the user named an image).
TEST(ConsoleToolPaths, FoldersAndUnreadableFilesAreNamedForWhatTheyAre) {
  ScratchDir dir;
  write_file(dir / "a.fits", image_float(2, 1, {1.0f, 2.0f}));
  fs::create_directories(dir / "sub.fits");
  auto r = run({built_program("Plusk").string(), "1", "a.fits", "sub.fits"}, dir.path());
  EXPECT_EQ(r.out, " File a.fits done\n");
  EXPECT_EQ(r.err, " File sub.fits is not a file\n 1 file(s) failed\n");
  EXPECT_EQ(r.exit_code, 1);
  r = run({built_program("Pixcalc").string(), "a.fits", "+", "sub.fits", "o.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> sub.fits is not a file\nERROR!\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir / "o.fits"));
  // A named pipe is no file to read: opening it would wait for a writer that never comes.
  ASSERT_EQ(::mkfifo((dir / "p.fits").c_str(), 0644), 0);
  r = run({built_program("Plusk").string(), "1", "a.fits", "p.fits"}, dir.path());
  EXPECT_EQ(r.out, " File a.fits done\n");
  EXPECT_EQ(r.err, " File p.fits is not a file\n 1 file(s) failed\n");
  r = run({built_program("Pixcalc").string(), "a.fits", "+", "p.fits", "o.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> p.fits is not a file\nERROR!\n");
  write_file(dir / "list", "a.fits\np.fits\na.fits\n");
  r = run({built_program("Nullav").string(), "@list", "3"}, dir.path());
  EXPECT_EQ(r.err, " >> p.fits is not a file\nERROR!\n");
  EXPECT_FALSE(fs::exists(dir / "o.fits"));
  EXPECT_FALSE(fs::exists(dir / "Zero.fits"));
  TELK_REQUIRE_UNPRIVILEGED();
  write_file(dir / "s.fits", image_float(2, 1, {1.0f, 2.0f}));
  fs::permissions(dir / "s.fits", fs::perms::none);
  r = run({built_program("Pixcalc").string(), "a.fits", "+", "s.fits", "o.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> s.fits cannot be read\nERROR!\n");
  r = run({built_program("Plusk").string(), "1", "s.fits"}, dir.path());
  EXPECT_EQ(r.err, " File s.fits cannot be read\n 1 file(s) failed\n");
  write_file(dir / "list", "a.fits\ns.fits\na.fits\n");
  r = run({built_program("Nullav").string(), "@list", "3"}, dir.path());
  EXPECT_EQ(r.err, " >> s.fits cannot be read\nERROR!\n");
  fs::permissions(dir / "s.fits", fs::perms::owner_all);
}

}  // namespace

namespace {

// A folder among the names an unquoted pattern became stays one of the names: it is reported for what it is,
// and the names behind it are still processed, never taken for the tool's other arguments. The division sign,
// itself a folder, still ends Pixcalc's run of inputs.
TEST(ShellExpandedPatterns, AFolderAmongTheMatchesKeepsTheRunWhole) {
  ScratchDir dir;
  for (const char* name : {"a.fits", "b.fits", "d.fits"}) write_file(dir / name, image_float(2, 1, {4.0f, 6.0f}));
  fs::create_directories(dir / "c.fits");
  auto r = shell(dir.path(), "Realfy *.fits");
  EXPECT_EQ(r.err, " >> c.fits is not a file. Skipped\n 1 file(s) failed\n");
  EXPECT_EQ(r.exit_code, 1);
  for (const char* name : {"a_r4.fits", "b_r4.fits", "d_r4.fits"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
  for (const char* name : {"a_r4.fits", "b_r4.fits", "d_r4.fits"}) fs::remove(dir / name);

  r = shell(dir.path(), "Hdrpeek NAXIS1 *.fits");
  EXPECT_EQ(r.out, "\tNAXIS1\ta.fits\n\t2\ta.fits\n\t2\tb.fits\n\t2\td.fits\n");
  EXPECT_EQ(r.err, " File c.fits is not a file\n");

  r = shell(dir.path(), "Nullav *.fits 3 z.fits");
  EXPECT_NE(r.out.find(" 4 files found\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, " >> c.fits is not a file\nERROR!\n");
  EXPECT_FALSE(fs::exists(dir / "z.fits"));

  r = shell(dir.path(), "Pixcalc a.fits / b.fits q.fits");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(get_float(read_file(dir / "q.fits"), 2880), 1.0f);
}

}  // namespace

namespace {

// A write-protected file (raw frames kept read-only) is never replaced, neither in place by Plusk and Hdrmend
// nor as an output of Pixcalc and Nullav, although its folder would allow the rename that replaces it; no copy
// of it is made either.
TEST(ConsoleToolPaths, WriteProtectedFilesAreNotReplaced) {
  TELK_REQUIRE_UNPRIVILEGED();
  ScratchDir dir;
  const std::string frame = image_float(2, 1, {1.0f, 2.0f}, true, {"", "OBJECT  = 'star'"});
  for (const char* name : {"a.fits", "b.fits", "c.fits", "r.fits", "out.fits"}) write_file(dir / name, frame);
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* name : {"r.fits", "out.fits"}) fs::permissions(dir / name, read_only);

  auto r = run({built_program("Plusk").string(), "1", "r.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> Cannot write r.fits: Permission denied\n 1 file(s) failed\n");
  EXPECT_EQ(r.exit_code, 1);
  r = run({built_program("Pixcalc").string(), "a.fits", "+", "1", "out.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> Cannot write out.fits: Permission denied\nERROR! 1 file(s) failed\n");
  EXPECT_EQ(r.exit_code, 1);
  r = run({built_program("Nullav").string(), "a.fits", "b.fits", "c.fits", "3", "out.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> Cannot write out.fits: Permission denied\nERROR!\n");
  EXPECT_EQ(r.exit_code, 1);
  // Hdrmend would drop the blank card of every file: the protected one stays as it is.
  r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  EXPECT_NE(r.err.find(" >> Cannot write r.fits: Permission denied\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" The input file saved as a.fits.old\n"), std::string::npos) << r.out;

  EXPECT_TRUE(read_file(dir / "r.fits") == frame) << "r.fits was replaced";
  EXPECT_TRUE(read_file(dir / "out.fits") == frame) << "out.fits was replaced";
  EXPECT_FALSE(fs::exists(dir / "r.fits.old"));
  EXPECT_FALSE(fs::exists(dir / "out.fits.old"));
  for (const char* name : {"r.fits", "out.fits"}) fs::permissions(dir / name, fs::perms::owner_all);
}

}  // namespace
