// Dataset arithmetic of the Common window on spectra that IRAF made, against onedspec.sarith on the same files:
// a star (mk1dspec lines on a black body, mknoise) divided by a smooth response on the same grid, where neither
// program resamples, and by a response on another grid (another start and step), where both resample the operands
// over their overlap. The spectra are exported into the Common window from orders read by the suite's loader, as
// "Whole Order" does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/dataset_arithmetic.hpp"
#include "specbench/common_window/order_export.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

SpectrumRecord load(const std::filesystem::path& path) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  EXPECT_TRUE(LoadFitsSpectrum(records, slot, path, {})) << path;
  return records.record(slot);
}

// y of a dataset at x by linear interpolation between its points (x inside its range).
double at(const CommonDataset& d, double x) {
  const auto it = std::lower_bound(d.XData.begin(), d.XData.end(), x);
  const std::size_t j = std::clamp<std::size_t>(static_cast<std::size_t>(it - d.XData.begin()), 1, d.XData.size() - 1);
  const double t = (x - d.XData[j - 1]) / (d.XData[j] - d.XData[j - 1]);
  return d.YData[j - 1] + t * (d.YData[j] - d.YData[j - 1]);
}

TEST(DatasetArithmeticOnIrafSpectra, DivisionEqualsSarith) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "lines.dat", "5010.0 -0.6 gaussian 0.3\n5021.3 -0.3 gaussian 0.5\n");
  const std::string smooth =
      " ap=1 rv=0 z=no ncols=1000 naps=1 header=\"\" continuum=5000 slope=0 temperature=4500 fnu=no lines=\"\""
      " nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no";
  const std::string script =
      "artdata\n"
      "mk1dspec star output=\"\" title=\"star\" ap=1 rv=0 z=no ncols=1000 naps=1 header=\"\" wstart=5000"
      " wend=5039.96 continuum=10000 slope=0 temperature=6000 fnu=no lines=\"lines.dat\" nlines=0"
      " profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
      "mknoise star output=\"\" background=0 gain=1 rdnoise=5 poisson=yes seed=3 cosrays=\"\" ncosrays=0"
      " comments=no\n"
      "mk1dspec same output=\"\" title=\"same\" wstart=5000 wend=5039.96" + smooth + "\n" +
      "mk1dspec other output=\"\" title=\"other\" wstart=4995.013 wend=5045.0" + smooth + "\n" +
      "bye\nnoao\nonedspec\n"
      "sarith star / same q_same\n"
      "sarith star / other q_other\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());

  struct Case {
    const char* divisor;
    const char* quotient;
    double tolerance;  // relative
  };
  // Same grid: each point divided as it stands (single-precision rounding). Another grid: the response (smooth)
  // resampled by each program's own rule, the star's lines too; compared where both lie, on the line-free stretch
  // between 5025 and 5035 A, away from the ends (measured: 1.3e-7).
  const Case cases[] = {{"same", "q_same", 1e-6}, {"other", "q_other", 2e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    const SpectrumRecord star = load(dir / "star.fits");
    const SpectrumRecord divisor = load(dir / (std::string(c.divisor) + ".fits"));
    const SpectrumRecord quotient = load(dir / (std::string(c.quotient) + ".fits"));
    ASSERT_EQ(star.PixelCount, 1000) << iraf.out << iraf.err;
    ASSERT_GT(quotient.PixelCount, 0) << iraf.out << iraf.err;
    CommonWindowRecord w;
    ASSERT_EQ(AddOrderDataset(star, 1, w, "star", false), 1);
    ASSERT_EQ(AddOrderDataset(divisor, 1, w, c.divisor, false), 2);
    ASSERT_EQ(AddOrderDataset(quotient, 1, w, c.quotient, false), 3);
    platform::ScriptedDialogs dialogs;
    ASSERT_TRUE(DatasetArithmetic(w, 1, 2, "/", AsciiColumns{}, dialogs)) << dialogs.transcript();
    const CommonDataset& ours = w.Datasets.at(3);  // "star_div_<divisor>"
    const CommonDataset& theirs = w.Datasets.at(2);
    ASSERT_EQ(ours.Header, std::string("star_div_") + c.divisor);
    double worst = 0.0;
    int compared = 0;
    const bool same = std::string(c.divisor) == "same";
    for (std::size_t j = 0; j < ours.XData.size(); ++j) {
      const double x = ours.XData[j];
      if (same ? (x < theirs.XData.front() || x > theirs.XData.back()) : (x < 5025.0 || x > 5035.0)) continue;
      worst = std::max(worst, std::fabs(ours.YData[j] / at(theirs, x) - 1.0));
      ++compared;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3g over %d", worst, compared);
    RecordProperty(std::string(c.divisor) + "_worst", text);
    EXPECT_GT(compared, same ? 990 : 200);
    EXPECT_LT(worst, c.tolerance);
  }
}

}  // namespace
}  // namespace telk::specbench
