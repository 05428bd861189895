#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "consoletools/tests/fixtures.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/pair_held_elsewhere.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using namespace telk::consoletools::testing;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::write_file;

std::string nullav() { return built_program("Nullav").string(); }

// Pixel values of five 2x2 bias frames; per pixel the medians of (1,2,3), (2,3,4), (3,4,5) are averaged.
const std::vector<std::vector<int>> kFrames = {
    {100, 10, 500, 7}, {102, 20, 501, 9}, {101, 1000, 499, 8}, {110, 30, 498, 6}, {90, 40, 502, 5}};

void write_frames(const ScratchDir& dir, bool big = true) {
  for (size_t i = 0; i < kFrames.size(); ++i)
    write_file(dir / ("b" + std::to_string(i + 1) + ".fits"), image16(2, 2, kFrames[i], big));
}

TEST(Nullav, UsageIsPrintedAndNothingWritten) {
  ScratchDir dir;
  auto r = run({nullav()}, dir.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, 81), " " + std::string(79, '*') + "\n");
  EXPECT_NE(r.out.find("\n NULLAV * Program creates a combined image using a median filter\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n Usage: Nullav @imageslist|*.fits N [OutputFileName] [DOS]\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n " + std::string(49, ' ') + "By default is Zero.fits\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n    Nullav *.fits 5 superbias.fits\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Nullav, FiveFramesInGroupsOfThreeAverageTheRunningMedians) {
  ScratchDir dir;
  write_frames(dir);
  auto r = run({nullav(), "*.fits", "3"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Medians by hand: pixel 1: 101, 102, 101 -> 101.333; pixel 2: 20, 30, 40 -> 30 (the 1000 never shows);
  // pixel 3: 500, 499, 499 -> 499.333; pixel 4: 8, 8, 6 -> 7.333.
  const float expected[] = {304.0f / 3, 30.0f, 1498.0f / 3, 22.0f / 3};
  std::string out = read_file(dir / "Zero.fits");
  ASSERT_EQ(out.size(), 5760u);  // 2880 header + 16 data bytes, padded to a whole block
  for (int p = 0; p < 4; ++p) EXPECT_NEAR(get_float(out, 2880 + 4 * p), expected[p], 1e-4) << p;
  EXPECT_TRUE(std::all_of(out.begin() + 2896, out.end(), [](char c) { return c == '\0'; }));

  auto cardAt = [&](int k) { return out.substr(static_cast<size_t>(k - 1) * 80, 80); };
  EXPECT_EQ(cardAt(1), card("SIMPLE  =                    T / simple fits format"));
  EXPECT_EQ(cardAt(2), card("BITPIX  =                  -32 /"));
  EXPECT_EQ(cardAt(3), card("NAXIS   =                    2 / 2-dimensional image"));
  EXPECT_EQ(cardAt(4), card("NAXIS1  =                    2 / number of pixels/order"));
  EXPECT_EQ(cardAt(5), card("NAXIS2  =                    2 / number orders"));
  EXPECT_EQ(cardAt(6), card("BZERO   =                 0.00 / real = tape*bscale + bzero"));
  EXPECT_EQ(cardAt(7), card("BSCALE  =             1.000000 / real = tape*bscale + bzero"));
  EXPECT_TRUE(std::regex_match(cardAt(8), std::regex(
      R"(TELK-HISTORY NULLAVMIX: DATE \d{8} TIME:\d{6}\.\d{3} TZONE:[+-]\d{4} *)")))
      << cardAt(8);
  EXPECT_EQ(cardAt(9), card("TELK-HISTORY IMAGES IN TOTAL  :    5"));
  EXPECT_EQ(cardAt(10), card("TELK-HISTORY NUMBER OF GROUPS :    3"));
  EXPECT_EQ(cardAt(11), card("TELK-HISTORY IMAGES IN GROUP  :    3"));
  double mean = (expected[0] + expected[1] + expected[2] + expected[3]) / 4.0;
  char line[81];
  std::snprintf(line, sizeof line, "TELK-HISTORY  MEAN : %12.3f", mean);
  EXPECT_EQ(cardAt(12), card(line));
  EXPECT_EQ(cardAt(14), card("END"));
  EXPECT_EQ(out.substr(14 * 80, 2880 - 14 * 80), std::string(2880 - 14 * 80, ' '));

  EXPECT_EQ(r.out.substr(0, r.out.find("b1.fits")),
            " Group size: 3\n  Output file:Zero.fits\n 5 files found\n");
  EXPECT_NE(r.out.find("b1.fits   2880  16     2     2   1.0  32768.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n Mean  = "), std::string::npos);
  EXPECT_NE(r.out.find("\n StDev = "), std::string::npos);
}

TEST(Nullav, ArgumentRules) {
  struct Case {
    std::vector<std::string> args;
    std::string output;       // file expected, "" for none
    bool little;
    std::string message;      // a line the run prints on standard output
    std::string error = {};   // a line it prints on standard error
  };
  const Case cases[] = {
      {{"*.fits", "3", "DOS", "s.fits"}, "s.fits", true, "  Output file:s.fits\n"},
      {{"*.fits", "3", "s.fits", "DOS"}, "s.fits", true, "  Output file:s.fits\n"},
      {{"*.fits", "3", "a.b"}, "Zero.fits", false, "  Output file:Zero.fits\n"},  // three characters: a flag
      {{"*.fits", "3", "dos"}, "Zero.fits", false, "  Output file:Zero.fits\n"},  // only upper-case DOS counts
      {{"*.fits", "4"}, "Zero.fits", false, " Group size: 5\n", " N must be an odd number. Changed to N+1 \n"},
      {{"*.fits", "123"}, "", false, "", "Wrong sequence of parameters\n"},
      {{"*.fits", "x"}, "", false, "", " Wrong N\n"},
      {{"*.fits", "7"}, "", false, "", "Number of images in group is > than the total number of images\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    ScratchDir dir;
    write_frames(dir, !c.little);
    std::vector<std::string> argv{nullav()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run(argv, dir.path());
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Wrong"), std::string::npos) << r.out;
    if (c.output.empty()) {
      EXPECT_NE(r.exit_code, 0);
      EXPECT_FALSE(std::filesystem::exists(dir / "Zero.fits"));
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string out = read_file(dir / c.output);
    const int n = c.args[1] == "4" ? 5 : 3;
    // With N = 5 the single group's median is the median image of all five frames.
    const float first = n == 5 ? 101.0f : 304.0f / 3;
    EXPECT_NEAR(get_float(out, 2880, !c.little), first, 1e-4);
    EXPECT_EQ(out.size(), c.little ? 2896u : 5760u);  // little-endian output keeps its plain layout
  }
}

TEST(Nullav, FailuresWriteNoOutput) {
  ScratchDir dir;
  write_frames(dir);
  write_file(dir / "list", "b1.fits\r\nb2.fits\r\n   \r\n# b3.fits\r\n");
  auto r = run({nullav(), "@list", "3"}, dir.path());
  EXPECT_NE(r.err.find("Number of images is < 3\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ERROR!"), std::string::npos);

  write_file(dir / "list", "b1.fits\nmissing.fits\nb3.fits\n");
  r = run({nullav(), "@list", "3"}, dir.path());
  EXPECT_NE(r.err.find(" >> Cannot find file missing.fits\nERROR!\n"), std::string::npos) << r.err;
  EXPECT_NE(r.exit_code, 0);

  write_file(dir / "wide.fits", image16(3, 2, {1, 2, 3, 4, 5, 6}));
  write_file(dir / "list", "b1.fits\nwide.fits\nb3.fits\n");
  r = run({nullav(), "@list", "3"}, dir.path());
  EXPECT_NE(r.err.find("ERROR: Check NAXIS1 wide.fits\nERROR!\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "Zero.fits"));

  // An output that cannot be written is named once, with the cause.
  r = run({nullav(), "b?.fits", "3", "nofolder/z.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> Cannot write nofolder/z.fits: No such file or directory\nERROR!\n");
  EXPECT_NE(r.exit_code, 0);
  r = run({built_program("Pixcalc").string(), "b1.fits", "+", "1", "nofolder/z.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> Cannot write nofolder/z.fits: No such file or directory\nERROR! 1 file(s) failed\n");
  EXPECT_NE(r.exit_code, 0);
}

// Frames whose headers announce sizes that the data cannot back, or no sizes at all, are refused with a line
// naming the file before any image memory is taken; no output is written and the run ends with "ERROR!".
TEST(Nullav, FramesWithBadSizesAreRefusedBeforeAnyMemoryIsTaken) {
  struct Case {
    const char* what;
    std::vector<std::string> size_cards;
    const char* message;
  };
  const Case cases[] = {
      // 2e6 x 2e6 pixels would be a sum image of 16 TB.
      {"huge", {"NAXIS1  =              2000000", "NAXIS2  =              2000000"},
       " >> File b1.fits is shorter than its header announces\nERROR!\n"},
      {"no NAXIS1", {"NAXIS2  =                    2"}, " >> NAXIS1 or NAXIS2 missing or not positive in b1.fits\nERROR!\n"},
      {"no NAXIS2", {"NAXIS1  =                    2"}, " >> NAXIS1 or NAXIS2 missing or not positive in b1.fits\nERROR!\n"},
      {"NAXIS1 0", {"NAXIS1  =                    0", "NAXIS2  =                    2"},
       " >> NAXIS1 or NAXIS2 missing or not positive in b1.fits\nERROR!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                      "NAXIS   =                    2"};
    cards.insert(cards.end(), c.size_cards.begin(), c.size_cards.end());
    std::string frame = header(cards);
    for (int v : {1, 2, 3, 4}) put16(frame, static_cast<std::int16_t>(v));
    for (int i = 1; i <= 3; ++i) write_file(dir / ("b" + std::to_string(i) + ".fits"), frame);
    auto r = run({nullav(), "*.fits", "3"}, dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "Zero.fits"));
  }
}

// A side wider than the four columns of the NAXIS cards widens the value to the left, so the card stays a valid
// integer ending in column 30 instead of a field of asterisks.
TEST(Nullav, SidesAboveFourDigitsKeepValidNaxisCards) {
  ScratchDir dir;
  for (int i = 0; i < 3; ++i) {
    std::vector<int> values(10000, 100 + i);
    values[9999] = 7 * (i + 1);
    write_file(dir / ("w" + std::to_string(i) + ".fits"), image16(10000, 1, values));
  }
  auto r = run({nullav(), "*.fits", "3", "wide.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string out = read_file(dir / "wide.fits");
  EXPECT_EQ(out.substr(3 * 80, 80), card("NAXIS1  =                10000 / number of pixels/order"));
  EXPECT_EQ(out.substr(4 * 80, 80), card("NAXIS2  =                    1 / number orders"));
  ASSERT_EQ(out.size(), 2880u + 40320u);  // 40000 data bytes padded to 14 blocks
  EXPECT_EQ(get_float(out, 2880), 101.0f);
  EXPECT_EQ(get_float(out, 2880 + 4 * 9999), 14.0f);
}

TEST(Nullav, OutputIsReadByAstropyAsTheMedianMean) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  write_frames(dir);
  ASSERT_EQ(run({nullav(), "*.fits", "3"}, dir.path()).exit_code, 0);
  // numpy computes the running medians independently from the frames astropy reads.
  auto r = telk::testing::run_python(R"(
import sys, glob, numpy as np
from astropy.io import fits
frames = [fits.getdata(f"{sys.argv[1]}/b{i}.fits").astype(np.float64) for i in range(1, 6)]
want = np.mean([np.median(frames[k:k+3], axis=0) for k in range(3)], axis=0)
got = fits.getdata(f"{sys.argv[1]}/Zero.fits")
print(got.dtype.name, got.shape, float(np.max(np.abs(got - want))) < 1e-4)
)", {dir.path().string()});
  EXPECT_EQ(r.out, "float32 (2, 2) True\n") << r.err;
}

TEST(Nullav, OutputPassesFitsverifyApartFromTheHistoryCards) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  write_frames(dir);
  ASSERT_EQ(run({nullav(), "*.fits", "3"}, dir.path()).exit_code, 0);
  auto v = run({"fitsverify", (dir / "Zero.fits").string()});
  EXPECT_NE(v.out.find("**** Verification found 5 warning(s) and 0 error(s). ****"), std::string::npos) << v.out;
  // The only findings are the suite's own history cards, whose first eight characters repeat.
  size_t warnings = 0;
  for (size_t at = v.out.find("*** Warning:"); at != std::string::npos; at = v.out.find("*** Warning:", at + 1)) {
    ++warnings;
    EXPECT_EQ(v.out.compare(at, 34, "*** Warning: Keyword TELK-HIS is d"), 0) << v.out.substr(at, 80);
  }
  EXPECT_EQ(warnings, 5u);
}

}  // namespace

namespace {

// Float frames with NaN pixels: NaN takes the top places of the sorted values (as numpy's sort puts it), so a
// frame without data in a pixel neither spreads its NaN over the others nor pushes a number out of the sort.
// Groups of three run the sorting network; groups of 17 the selection.
TEST(Nullav, NanPixelsSortAboveEveryNumber) {
  struct Case {
    int n;
    std::vector<std::vector<float>> frames;
    std::vector<float> expected;
  };
  const float nan = NAN;
  std::vector<std::vector<float>> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back({i < 4 ? nan : static_cast<float>(i), static_cast<float>(16 - i)});
  const std::vector<Case> cases = {
      // np.sort(frames, axis=0)[1] -> 2, 3, 2, 6; the last pixel has two NaN of three.
      {3, {{nan, 1, 1, 5, nan}, {1, nan, 2, 6, nan}, {2, 3, nan, 7, 4}}, {2, 3, 2, 6, nan}},
      // Numbers 4..16 below four NaN: the ninth value is 12; the second pixel holds 0..16, median 8.
      {17, seventeen, {12, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ScratchDir dir;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".fits";
      write_file(dir / name, image_float(static_cast<int>(c.frames[i].size()), 1, c.frames[i]));
    }
    auto r = run({nullav(), "*.fits", std::to_string(c.n)}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string out = read_file(dir / "Zero.fits");
    for (size_t p = 0; p < c.expected.size(); ++p) {
      const float got = get_float(out, 2880 + 4 * p);
      if (std::isnan(c.expected[p]))
        EXPECT_TRUE(std::isnan(got)) << p;
      else
        EXPECT_EQ(got, c.expected[p]) << p;
    }
    if (c.n == 3) {
      // Mean and StDev are those of the four pixels with data, 2, 3, 2 and 6: 13 / 4 and sqrt(10.75 / 3) =
      // 1.89297, never NaN because one pixel has none.
      EXPECT_NE(r.out.find(" Mean  = 3.25\n StDev = 1.8929694486"), std::string::npos) << r.out;
      EXPECT_EQ(out.substr(11 * 80, 80), card("TELK-HISTORY  MEAN :        3.250"));
      EXPECT_EQ(out.substr(12 * 80, 80), card("TELK-HISTORY STDEV :        1.893"));
    }
  }
  // The BLANK value of integer frames marks a pixel without data, as in the other tools, never the number
  // -32768: a pixel blank in every frame is NaN in the zero image and stays out of its statistics.
  {
    ScratchDir blank;
    const int raw[3] = {10, 20, 30};
    for (int k = 0; k < 3; ++k) {
      std::string f = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                              "NAXIS   =                    2", "NAXIS1  =                    2",
                              "NAXIS2  =                    1", "BLANK   =               -32768"});
      put16(f, -32768);
      put16(f, static_cast<std::int16_t>(raw[k]));
      f.resize(5760, '\0');
      write_file(blank / ("b" + std::to_string(k) + ".fits"), f);
    }
    auto r = run({nullav(), "*.fits", "1"}, blank.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string out = read_file(blank / "Zero.fits");
    EXPECT_TRUE(std::isnan(get_float(out, 2880)));
    EXPECT_EQ(get_float(out, 2884), 20.0f);
    EXPECT_NE(r.out.find(" Mean  = 20\n StDev = 0\n"), std::string::npos) << r.out;
  }
  // A combined image without any pixel that holds data has no statistics: the run ends without output.
  ScratchDir dir;
  for (const char* name : {"a.fits", "b.fits", "c.fits"}) write_file(dir / name, image_float(2, 1, {nan, nan}));
  auto r = run({nullav(), "*.fits", "3"}, dir.path());
  EXPECT_EQ(r.err, " >> No pixel of the combined image holds data\nERROR!\n");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "Zero.fits"));
}

}  // namespace

namespace {

// Frames tall enough to be combined in many bands of rows, shared out among threads: every pixel's result is the
// average of its groups' medians exactly as one pass in list order gives it (the medians taken here by a full sort
// with NaN above numbers, summed in 32 bits group by group), for every pixel type and byte order read and for
// small and large groups.
TEST(Nullav, BandsCombinedOnManyThreadsGiveTheMediansOfOnePass) {
  constexpr int kWidth = 37, kHeight = 700, kFrames = 15;
  std::uint32_t state = 2024;
  auto next = [&] {
    state = state * 1664525U + 1013904223U;
    return state >> 8;
  };
  std::vector<std::vector<float>> values(kFrames, std::vector<float>(kWidth * kHeight));
  for (auto& frame : values)
    for (float& v : frame) v = static_cast<float>(1000 + next() % 400);  // integers: every type holds them
  struct Case {
    std::string label;
    bool floats, big;
    std::vector<int> groups;
  };
  const std::vector<Case> cases = {{"16-bit big-endian", false, true, {3, 15, 45}},
                                   {"16-bit little-endian (DOS)", false, false, {5}},
                                   {"float big-endian", true, true, {7, 17, 31}},
                                   {"float little-endian (DOS)", true, false, {9}}};
  for (const Case& c : cases) {
    for (int n : c.groups) {
      SCOPED_TRACE(c.label + ", N=" + std::to_string(n));
      const int frames = std::max(kFrames, n);
      ScratchDir dir;
      std::vector<std::vector<float>> used;
      for (int i = 0; i < frames; ++i) {
        std::vector<float> frame = values[static_cast<size_t>(i % kFrames)];
        if (i >= kFrames) frame[static_cast<size_t>(i)] += 1;  // the repeated frames differ a little
        // Pixels without data (NaN) in the float frames, a few per frame.
        if (c.floats)
          for (int k = 0; k < 5; ++k) frame[(next() % frame.size())] = NAN;
        const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".fits";
        if (c.floats) {
          write_file(dir / name, image_float(kWidth, kHeight, frame, c.big));
        } else {
          std::vector<int> ints(frame.begin(), frame.end());
          write_file(dir / name, image16(kWidth, kHeight, ints, c.big));
        }
        used.push_back(std::move(frame));
      }
      std::vector<std::string> argv = {nullav(), "*.fits", std::to_string(n), "zero.fits"};
      if (!c.big) argv.push_back("DOS");
      auto r = run(argv, dir.path());
      ASSERT_EQ(r.exit_code, 0) << r.out;
      const std::string out = read_file(dir / "zero.fits");
      ASSERT_GE(out.size(), 2880u + 4u * kWidth * kHeight);
      const int groups = frames - n + 1;
      int mismatches = 0;
      for (size_t p = 0; p < static_cast<size_t>(kWidth * kHeight); ++p) {
        float sum = 0.0f;
        for (int g = 0; g < groups; ++g) {
          std::vector<float> v;
          for (int j = 0; j < n; ++j) v.push_back(used[static_cast<size_t>(g + j)][p]);
          std::sort(v.begin(), v.end(), [](float a, float b) { return a < b || (b != b && a == a); });
          sum += v[static_cast<size_t>(n / 2)];
        }
        const float want = sum / static_cast<float>(groups);
        const float got = get_float(out, 2880 + 4 * p, c.big);
        const bool same = std::isnan(want) ? std::isnan(got) : std::bit_cast<std::uint32_t>(got) ==
                                                                   std::bit_cast<std::uint32_t>(want);
        if (!same && ++mismatches <= 3) ADD_FAILURE() << "pixel " << p << ": " << got << " instead of " << want;
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

}  // namespace

namespace nullav_over_a_spectrum {

namespace fs = std::filesystem;

// A spectrum whose header names `fds_name` as its FDS file (none when empty).
std::string spectrum_naming(const std::string& fds_name) {
  std::vector<std::string> cards;
  if (!fds_name.empty()) cards.push_back("TELK-FDS-FILE= '" + fds_name + "'");
  return telk::testing::float_image(6, 2, [](int k, int row) { return static_cast<float>(k + 10 * row); }, cards);
}

// Nullav's zero image put over an existing spectrum (s.fits): the spectrum's pair is taken, so a pair that another
// program holds refuses the run, naming the file, and leaves both files as they were; a spectrum replaced leaves
// its own FDS file (the one its header names beside it) under a fresh ".old" name, never beside the zero image,
// which does not name it; any other FDS file stays where it is.
TEST(Nullav, OutputOverASpectrumTakesItsPair) {
  struct Case {
    const char* name;
    std::string names;          // the FDS file the old s.fits names ("" for none; no s.fits when "-")
    bool held_elsewhere;
    bool old_copy_there;        // s.fds.old exists already
    bool written;
    const char* fds_kept_as;    // where the old s.fds is afterwards ("" : still s.fds)
  };
  const Case cases[] = {
      {"held by another process", "s.fds", true, false, false, ""},
      {"own FDS file kept aside", "s.fds", false, false, true, "s.fds.old"},
      {"an earlier copy is never replaced", "s.fds", false, true, true, "s.fds.old2"},
      {"FDS file of another name stays", "t.fds", false, false, true, ""},
      {"spectrum without an FDS card", "", false, false, true, ""},
      {"no spectrum there", "-", false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_frames(dir);
    write_file(dir / "list", "b1.fits\nb2.fits\nb3.fits\nb4.fits\nb5.fits\n");
    const fs::path spectrum = dir / "s.fits";
    const std::string old_spectrum = spectrum_naming(c.names == "-" ? "" : c.names);
    if (c.names != "-") write_file(spectrum, old_spectrum);
    write_file(dir / "s.fds", "old wavelengths");
    write_file(dir / "t.fds", "other wavelengths");
    if (c.old_copy_there) write_file(dir / "s.fds.old", "an earlier copy");
    telk::testing::RunResult r;
    {
      std::optional<telk::testing::PairHeldElsewhere> elsewhere;
      if (c.held_elsewhere) elsewhere.emplace(spectrum, dir / "s.fds");
      r = run({nullav(), "@list", "3", "s.fits"}, dir.path(), {}, {"TELK_TEST_PAIR_LOCK_WAIT_MS=200"});
    }
    if (!c.written) {
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_NE(r.err.find("s.fits"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("ERROR!"), std::string::npos) << r.err;
      EXPECT_TRUE(read_file(spectrum) == old_spectrum) << "s.fits was written over";
      EXPECT_EQ(read_file(dir / "s.fds"), "old wavelengths");
      EXPECT_FALSE(fs::exists(dir / "s.fds.old"));
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string zero = read_file(spectrum);
    ASSERT_EQ(zero.size(), 5760u);
    EXPECT_NEAR(get_float(zero, 2880 + 4), 30.0f, 1e-4);
    EXPECT_EQ(read_file(dir / "t.fds"), "other wavelengths");
    if (std::string(c.fds_kept_as).empty()) {
      EXPECT_EQ(read_file(dir / "s.fds"), "old wavelengths");
      EXPECT_EQ(r.out.find("kept as"), std::string::npos) << r.out;
    } else {
      EXPECT_FALSE(fs::exists(dir / "s.fds"));
      EXPECT_EQ(read_file(dir / c.fds_kept_as), "old wavelengths");
      EXPECT_NE(r.out.find(" The FDS file of the replaced spectrum is kept as s.fds.old"), std::string::npos) << r.out;
      if (c.old_copy_there) {
        EXPECT_EQ(read_file(dir / "s.fds.old"), "an earlier copy");
      }
    }
  }
}

}  // namespace nullav_over_a_spectrum
