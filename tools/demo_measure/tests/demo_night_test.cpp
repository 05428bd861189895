// The demo's reduction steps (tools/demo-night, what tools/run-demo runs after the build) on a small synthetic
// night: every step runs, the spectra get a wavelength scale, and the closing table meets the targets against the
// truth the generator wrote (the wavelength solution's rms, the velocity of each star against the other, the
// equivalent widths of isolated lines). The velocity truth is taken here from the raw frames' headers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

using telk::testing::built_program;
using telk::testing::run;
using telk::testing::ScratchDir;

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

double synvelo(const std::filesystem::path& frame) {
  const fits::HeaderCards h = fits::read_header(frame);
  EXPECT_TRUE(h.ok()) << frame;
  return h.number("SYNVELO").value_or(1e30);
}

TEST(DemoNight, ReducedToWavelengthsVelocitiesAndWidthsWithinTheTargets) {
  ScratchDir dir;
  const std::filesystem::path night = dir / "night";
  const auto r = run({"sh", TELK_DEMO_NIGHT_SCRIPT, built_program("demo-measure").parent_path().string(),
                      night.string(), "--size", "600x400", "--orders", "8"},
                     dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // The lamp and star spectra were extracted, averaged and given the global fit's scale.
  for (const char* name : {"ThAr_ave2.fits", "SynStarA_ave2.fits", "SynStarB_ave1.fits"}) {
    SCOPED_TRACE(name);
    const fits::HeaderCards h = fits::read_header(night / name);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.number("NAXIS2").value_or(0), 8);
    const int wat = h.find("WAT2_001");
    ASSERT_GT(wat, 0);
    EXPECT_NE(h.card(wat).find("multispec"), std::string::npos) << h.card(wat);
  }
  EXPECT_TRUE(std::filesystem::exists(night / "ThAr_ave2.glb"));

  const std::size_t table = r.out.find("== Closing table");
  ASSERT_NE(table, std::string::npos) << r.out;
  std::istringstream rows(r.out.substr(table));
  const double truth_ab =
      (synvelo(night / "star01.fits") + synvelo(night / "star02.fits")) / 2 - synvelo(night / "star03.fits");
  int rms_rows = 0, rv_rows = 0, ew_rows = 0;
  for (std::string line; std::getline(rows, line);) {
    SCOPED_TRACE(line);
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    if (line.rfind("wavelength solution rms [A]", 0) == 0) {
      ++rms_rows;
      // The target is 0.005 A (about 0.025 px here).
      const double rms = std::stod(w[7]);
      EXPECT_GT(rms, 0.0);
      EXPECT_LT(rms, 0.005);
      EXPECT_EQ(w.back(), "ok");
    } else if (line.rfind("RV SynStar", 0) == 0) {
      ++rv_rows;
      // "RV SynStarA - SynStarB [km/s] (8 orders) measured +- error truth difference |d| < 0.5 ok"
      const double measured = std::stod(w[7]);
      const double sign = w[1] == "SynStarA" ? 1.0 : -1.0;
      EXPECT_NEAR(std::stod(w[10]), sign * truth_ab, 1e-3);
      EXPECT_NEAR(measured, sign * truth_ab, 0.5);
      EXPECT_EQ(w.back(), "ok");
    } else if (line.rfind("EW SynStarA", 0) == 0) {
      ++ew_rows;
      // "EW SynStarA order k lambda A [mA] measured truth difference % |d| < 5 % ok"
      const double measured = std::stod(w[7]), truth = std::stod(w[8]);
      EXPECT_GT(truth, 10.0);
      EXPECT_NEAR(measured / truth, 1.0, 0.05);
      EXPECT_EQ(w.back(), "ok");
    }
  }
  EXPECT_EQ(rms_rows, 1) << r.out;
  EXPECT_EQ(rv_rows, 2) << r.out;
  EXPECT_GE(ew_rows, 2) << r.out;
}

}  // namespace
}  // namespace telk
