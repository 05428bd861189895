// The program demo-reduce on a small synthetic night (bias-free frames, as after bias subtraction): the orders it
// finds against the night's truth file, the mask and aperture database, the extracted orders against the true
// counts, the batch log and the combined spectra per object; its answers to wrong arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::ScratchDir;

// An extracted spectrum file in memory. It stays empty, with both sizes 0, when the header could
// not be read.
struct Orders {
  int naxis1 = 0, naxis2 = 0;
  std::vector<float> v;  // row-major, one row per order
  // Both x and o count from 1, as the orders and columns of the synthetic truth do: with 300
  // columns, at(1, 2) is element 300, the first of the second row. There is no range check, so
  // tests assert the sizes first.
  float at(int x, int o) const { return v[static_cast<std::size_t>((o - 1) * naxis1 + (x - 1))]; }
};

// Uses EXPECT and an early return, because a fatal assertion is not possible in a function that
// returns a value. The caller's ASSERT on the sizes then stops the test.
Orders read_orders(const std::filesystem::path& path) {
  Orders r;
  const fits::HeaderCards h = fits::read_header(path);
  EXPECT_TRUE(h.ok()) << path;
  if (!h.ok()) return r;
  EXPECT_EQ(h.number("BITPIX").value_or(0), -32) << path;
  r.naxis1 = static_cast<int>(h.number("NAXIS1").value_or(0));
  r.naxis2 = static_cast<int>(h.number("NAXIS2").value_or(0));
  const std::string bytes = read_file(path);
  // The pixels are 4-byte floats directly after the header, so pixel k starts at header length +
  // 4k; the BITPIX check above covers that assumption.
  for (int k = 0; k < r.naxis1 * r.naxis2; ++k)
    r.v.push_back(telk::testing::get_float(bytes, static_cast<std::size_t>(h.header_length()) + 4u * k));
  return r;
}

// The number of orders the truth file of a frame describes ("# order <k> <m> ..." lines).
int truth_order_count(const std::filesystem::path& traces) {
  std::ifstream in(traces);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string hash, word;
    int k = 0;
    // The number must parse as well: "# order 3 45" counts, while "# order of columns" does not. A
    // missing file gives 0, which the test's ASSERT_EQ turns into a failure.
    if (words >> hash >> word >> k && hash == "#" && word == "order") ++n;
  }
  return n;
}

// Writes one flat and three star frames into a scratch folder for each test and keeps the star
// frames in memory, so that their true counts can be compared with what the program extracts.
class DemoNight : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::vector<synth::Frame> stars;

  // Small frames keep the run short. No bias, because the program expects bias-subtracted input,
  // and no cosmic rays, because their counts would be missing from the truth the sums are compared
  // with.
  synth::FrameOptions options(synth::FrameKind kind, std::uint64_t seed) {
    synth::FrameOptions o;
    o.kind = kind;
    o.width_px = 300;
    o.height_px = 256;
    o.order_count = 6;
    o.seed = seed;
    o.bitpix = -32;
    o.bias_adu = 0;
    o.cosmic_count = 0;
    return o;
  }
  void SetUp() override {
    std::string error;
    // An empty result from write_frame means failure, with the reason in error. A fatal failure in
    // SetUp keeps the test body from running.
    ASSERT_FALSE(synth::write_frame(synth::make_frame(options(synth::FrameKind::Flat, 1)), dir.path(), "flat",
                                    &error).empty())
        << error;
    // Two frames of one object and one of another, so that a single run covers both averaging and
    // the plain copy of a group of one.
    const char* objects[] = {"StarA", "StarA", "StarB"};
    for (int i = 0; i < 3; ++i) {
      // Seeds 10, 11 and 12 give each star frame its own, all different from the flat's seed 1.
      synth::FrameOptions o = options(synth::FrameKind::Star, 10 + i);
      o.object = objects[i];
      stars.push_back(synth::make_frame(o));
      ASSERT_FALSE(
          synth::write_frame(stars.back(), dir.path(), "star0" + std::to_string(i + 1), &error).empty())
          << error;
    }
  }
  // Runs the real program inside the scratch folder, so the tests can pass bare file names, while
  // the program's messages show full paths.
  telk::testing::RunResult reduce(std::vector<std::string> args) {
    args.insert(args.begin(), built_program("demo-reduce").string());
    return run(args, dir.path());
  }
};

TEST_F(DemoNight, OrdersExtractionAndCombinationMatchTheTruth) {
  const int orders = truth_order_count(dir / "flat.traces.txt");
  ASSERT_EQ(orders, 6);
  // The window, step, aperture and background all differ from the program's defaults, so a setting
  // that got lost on its way would show in the report or in the sums.
  const auto r = reduce({"--window", "40", "--step", "20", "--aperture", "21", "--background", "POLY3", "flat.fits",
                         "star01.fits", "star02.fits", "star03.fits"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string d = dir.path().string();
  const std::string n = std::to_string(orders);
  EXPECT_NE(r.out.find(d + "/flat.fits: " + n + " orders found (smoothing window 40 rows, sigma clip off), " + n +
                       " traced every 20 columns and accepted\n"),
            std::string::npos)
      << r.out;
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(r.out.find("star0" + std::to_string(i) + ".fits -> star0" + std::to_string(i) +
                         "_v.fits: " + n + " orders of 300 columns\n"),
              std::string::npos)
        << r.out;
  // The second line is the batch's closing message, flattened to one line by the program.
  EXPECT_NE(r.out.find("3 of 3 frames extracted (POLY3 background); batch log " + d + "/log\nAll done\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("->" + d + "/StarA_ave2.fits\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("StarB 1 file - Copied\n"), std::string::npos) << r.out;

  // The mask and the aperture database of the accepted orders.
  EXPECT_EQ(read_file(dir / "flat.msk").rfind("CENTRAL\r\n " + n + " \r\n", 0), 0u);
  const std::string database = read_file(dir / "database" / "apflat");
  std::size_t begins = 0;
  // Each aperture has one "begin" record in the database, so counting the word counts the
  // apertures.
  for (std::size_t p = database.find("begin"); p != std::string::npos; p = database.find("begin", p + 1)) ++begins;
  EXPECT_EQ(begins, static_cast<std::size_t>(orders));

  // The extracted orders hold the true counts of every order (the apertures cover +-3.5 sigma).
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const Orders e = read_orders(dir / ("star0" + std::to_string(i) + "_v.fits"));
    ASSERT_EQ(e.naxis2, orders);
    ASSERT_EQ(e.naxis1, 300);
    for (int k = 1; k <= orders; ++k) {
      double sum = 0, truth = 0;
      for (int x = 1; x <= 300; ++x) {
        // Checked pixel by pixel, so that a failure names the order and column; in the sum a NaN
        // would hide where it came from.
        ASSERT_TRUE(std::isfinite(e.at(x, k))) << k << " " << x;
        sum += e.at(x, k);
        // counts() takes the order first and then the column, the reverse of at().
        truth += stars[static_cast<std::size_t>(i - 1)].counts(k, x);
      }
      // Whole orders are compared, since the noise of single pixels largely cancels over 300
      // columns; the total has to agree within 1 %.
      EXPECT_NEAR(sum / truth, 1.0, 0.01) << "order " << k;
    }
  }
  const std::string log = read_file(dir / "log");
  // The log opens with the number of files in the batch.
  EXPECT_EQ(log.rfind(" 3 \r\n", 0), 0u) << log;
  EXPECT_EQ(log.find("Mask not exists"), std::string::npos) << log;
  EXPECT_EQ(log.find("Extraction failed"), std::string::npos) << log;

  // One result per object: the two StarA frames averaged (the demo's choice), StarB copied.
  const Orders a = read_orders(dir / "StarA_ave2.fits");
  const Orders a1 = read_orders(dir / "star01_v.fits");
  const Orders a2 = read_orders(dir / "star02_v.fits");
  ASSERT_EQ(a.naxis2, orders);
  ASSERT_EQ(a.naxis1, 300);
  for (int k = 1; k <= orders; ++k) {
    double s = 0, t = 0;
    for (int x = 1; x <= 300; ++x) {
      s += a.at(x, k);
      // Dividing by 2 tells the average from the sum: had the spectra been added up, the ratio
      // below would be near 2 and not 1.
      t += (a1.at(x, k) + a2.at(x, k)) / 2;
    }
    EXPECT_NEAR(s / t, 1.0, 0.005) << "order " << k;
  }
  // A copy must match exactly, so the pixels are compared without a tolerance.
  EXPECT_EQ(read_orders(dir / "StarB_ave1.fits").v, read_orders(dir / "star03_v.fits").v);

  // The average is dated at the mean of the frames' mid-exposures, the copy at its frame's start.
  auto mid_of = [&](const char* frame) {
    const fits::HeaderCards h = fits::read_header(dir / frame);
    // EXPTIME is in seconds and MJD in days: an exposure of 600 s adds 300 / 86400, about 0.00347
    // days, to the start.
    return h.number("MJD-OBS").value_or(0) + h.number("EXPTIME").value_or(0) / 2 / 86400;
  };
  const fits::HeaderCards ave = fits::read_header(dir / "StarA_ave2.fits");
  // 1e-9 days is just under 0.1 ms.
  EXPECT_NEAR(ave.number("MJD-OBS").value_or(0), (mid_of("star01.fits") + mid_of("star02.fits")) / 2, 1e-9);
  EXPECT_EQ(ave.number("MJD-OBS"), ave.number("TELK-MJD-OBS-MID"));
  EXPECT_EQ(ave.quoted("UT"), ave.quoted("TELK-TIME-OBS-MID"));
  const fits::HeaderCards copy = fits::read_header(dir / "StarB_ave1.fits");
  const fits::HeaderCards raw = fits::read_header(dir / "star03.fits");
  for (const char* keyword : {"UT", "MJD-OBS"}) {
    // find() must give a position above 0 before card() may use it; the whole cards are then
    // compared, so value, layout and comment all have to agree.
    ASSERT_GT(copy.find(keyword), 0) << keyword;
    ASSERT_GT(raw.find(keyword), 0) << keyword;
    EXPECT_EQ(copy.card(copy.find(keyword)), raw.card(raw.find(keyword)));
  }
}

// Each case must end with its exit code and its message. The flat and star01 do exist, so in the
// cases with a bad option the refusal comes from the option and not from a missing file.
TEST_F(DemoNight, WrongArgumentsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* err;
  };
  // The last case has a correct command line but names a star frame that does not exist, hence
  // code 1 where the others give 2.
  for (const Case& c : {Case{{}, 2, "usage: demo-reduce"}, Case{{"flat.fits"}, 2, "usage: demo-reduce"},
                        Case{{"--aperture", "0", "flat.fits", "star01.fits"}, 2, "--aperture wants"},
                        Case{{"--background", "YES", "flat.fits", "star01.fits"}, 2, "--background is NO or POLY3"},
                        Case{{"--window", "x", "flat.fits", "star01.fits"}, 2, "--window wants"},
                        Case{{"--step", "4", "flat.fits", "star01.fits"}, 2, "--step wants 5 to 100 columns, not 4"},
                        Case{{"--bogus", "flat.fits", "star01.fits"}, 2, "usage: demo-reduce"},
                        Case{{"flat.fits", "none.fits"}, 1, "demo-reduce: no file "}}) {
    const auto r = reduce(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Looked at once after all cases: the flat was valid in most of them, so a mask would be here
  // had one of them got as far as the order finder.
  EXPECT_FALSE(std::filesystem::exists(dir / "flat.msk"));
  EXPECT_FALSE(std::filesystem::exists(dir / "log"));
}

}  // namespace
}  // namespace telk
