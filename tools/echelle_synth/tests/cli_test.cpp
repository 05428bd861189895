// The program echelle-synth: options, files written, messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::synth {
namespace {

using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::ScratchDir;

// Puts the built program's path in front of the options, since run() takes the whole command line
// as one list.
std::vector<std::string> synth(std::vector<std::string> args) {
  args.insert(args.begin(), built_program("echelle-synth").string());
  return args;
}

TEST(SynthProgram, WithoutArgumentsItPrintsItsUsageAndWritesNothing) {
  ScratchDir dir;
  auto result = run({built_program("echelle-synth").string()}, dir.path());
  EXPECT_EQ(result.exit_code, 2);
  // rfind with start 0 can match only at position 0, so this tests that stderr begins with the
  // usage text.
  EXPECT_EQ(result.err.rfind("usage: echelle-synth [options]\n", 0), 0u) << result.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SynthProgram, SingleFrameEqualsTheLibrarysFrame) {
  ScratchDir dir;
  // The values -32 and -7.25 begin with a dash and must still be read as values, not as options.
  auto result = run(synth({"--kind", "star", "--size", "120x80", "--orders", "3", "--seed", "5", "--bitpix", "-32",
                           "--velocity", "-7.25", "--exptime", "450", "--object", "HD 4", "--date", "2025-12-31",
                           "--ut", "23:00:00", "--cosmics", "2", "--out", (dir / "out").string(), "--name", "x"}));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The same options set by hand. Whatever is not set here keeps the library's default, so equal
  // bytes also show that the command line brings in no differing default that reaches the files.
  FrameOptions o;
  o.kind = FrameKind::Star;
  o.width_px = 120;
  o.height_px = 80;
  o.order_count = 3;
  o.seed = 5;
  o.bitpix = -32;
  o.velocity_kms = -7.25;
  o.exposure_s = 450;
  o.object = "HD 4";
  o.date_obs = "2025-12-31";
  o.ut = "23:00:00";
  o.cosmic_count = 2;
  Frame f = make_frame(o);
  EXPECT_EQ(read_file(dir / "out" / "x.fits"), fits_bytes(f));
  EXPECT_EQ(read_file(dir / "out" / "x.spectra.txt"), spectra_text(f));
  EXPECT_EQ(read_file(dir / "out" / "x.cosmics.txt"), cosmics_text(f));
  EXPECT_NE(result.out.find("x.fits"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("1 frame(s)"), std::string::npos) << result.out;

  // Noiseless, and the default stem.
  result = run(synth({"--kind", "flat", "--size", "64x64", "--orders", "2", "--noiseless", "--out", dir.path()}));
  // No seed or name is given, so the default seed and the stem flat01 are tested here.
  ASSERT_EQ(result.exit_code, 0) << result.err;
  FrameOptions flat;
  flat.kind = FrameKind::Flat;
  flat.width_px = 64;
  flat.height_px = 64;
  flat.order_count = 2;
  flat.noise = false;
  EXPECT_EQ(read_file(dir / "flat01.fits"), fits_bytes(make_frame(flat)));
}

TEST(SynthProgram, NightWritesElevenFramesAndASummary) {
  ScratchDir dir;
  auto result = run(synth({"--size", "96x64", "--orders", "2", "--out", (dir / "night1").string()}));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  int fits = 0, files = 0;  // five files a frame, the dispersion marks and nothing else
  for (const auto& entry : std::filesystem::directory_iterator(dir / "night1")) {
    // The comparison adds 1 for a FITS file and 0 for any other.
    fits += entry.path().extension() == ".fits";
    ++files;
  }
  EXPECT_EQ(fits, 11);
  // 11 frames with 5 files each, plus thar.marks.txt: 11 * 5 + 1 = 56.
  EXPECT_EQ(files, 56);
  EXPECT_TRUE(std::filesystem::exists(dir / "night1" / "thar.marks.txt"));
  for (const char* stem : {"bias01", "flat03", "thar01", "star01", "star03", "thar02"}) {
    SCOPED_TRACE(stem);
    for (const char* suffix : {".fits", ".traces.txt", ".spectra.txt", ".lines.txt", ".cosmics.txt"})
      EXPECT_TRUE(std::filesystem::exists(dir / "night1" / (std::string(stem) + suffix)));
  }
  // One summary row per frame: name, bytes, size, type, object, date, time, exposure, velocity.
  EXPECT_NE(result.out.find("star03.fits"), std::string::npos) << result.out;
  // The spacing is part of the check: a changed column width in the summary fails here.
  EXPECT_NE(result.out.find("object   SynStarB   2026-03-14 20:25:00   1200.0    -31.5"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("11 frame(s)"), std::string::npos) << result.out;
}

TEST(SynthProgram, BadOptionsAreRefusedWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each row breaks one rule, and the message must name it. --kind star goes with ../escape
  // because without a kind the program makes a night, where --name is refused for a different
  // reason, as the next row shows.
  const Case cases[] = {
      {{"--kind", "dark"}, "bad value for --kind: dark"},
      {{"--size", "100"}, "bad value for --size: 100"},
      {{"--size", "100x"}, "bad value for --size: 100x"},
      {{"--orders", "3.5"}, "bad value for --orders: 3.5"},
      {{"--bitpix", "8"}, "BITPIX must be 16 or -32"},
      {{"--orders", "40", "--size", "64x64"}, "too low for 40 orders"},
      {{"--kind", "star", "--name", "../escape"}, "not a plain file name"},
      {{"--name", "x"}, "--name applies to a single frame"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--seed"}, "missing value after --seed"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    // The case's own options come last: they override the small size, and "--seed" lacks its value.
    std::vector<std::string> args = {"--out", (dir / "o").string(), "--size", "64x48", "--orders", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front());
    auto result = run(synth(args));
    EXPECT_EQ(result.exit_code, 2);
    // Only a piece of the message is compared, so the wording around it may change.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // ../escape taken from the folder o would land here, beside it.
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.fits"));

  // Help that was asked for goes to stdout with code 0; a call without arguments prints its usage
  // to stderr with code 2.
  auto help = run(synth({"--help"}));
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: echelle-synth [options]\n", 0), 0u) << help.out;
}

}  // namespace
}  // namespace telk::synth
