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
#include "specbench/common_window/dataset_averaging.hpp"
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


// A linear spectrum (mk1dspec, 5000..5100 A in 2001 pixels) and the same spectrum resampled by dispcor onto a
// log-linear grid with the same ends and length, loaded by the suite's loader: the grids lie 0.25 A (4.95 pixels)
// apart in the middle, while counts, ends and mean steps agree. scombine averages and sums them onto the linear grid.
// "Average&&Clean" pairs points one by one, so it must refuse the pair by name (its averages on one grid are
// scombine's); "+" must resample both and give scombine's sum.
TEST(DatasetArithmeticOnIrafSpectra, MixedGridsAreResampledOrRefusedAsScombineJudges) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "lines.dat",
                            "5010.0 -0.5 gaussian 1.0\n5030.2 -0.3 gaussian 1.2\n5049.8 -0.6 gaussian 0.8\n"
                            "5052.0 -0.4 gaussian 1.0\n5072.0 -0.5 gaussian 1.0\n5090.5 -0.4 gaussian 0.8\n");
  const std::string grid = "w1=5000. w2=5100. dw=INDEF nw=2001";
  const std::string script =
      "artdata\n"
      "mk1dspec lin output=\"\" title=\"lin\" ap=1 rv=0 z=no ncols=2001 naps=1 header=\"\" wstart=5000"
      " wend=5100 continuum=1000 slope=0 temperature=6000 fnu=no lines=\"lines.dat\" nlines=0"
      " profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
      "bye\nimarith lin * 0.9 lin9\nnoao\nonedspec\n"
      "dispcor lin log linearize=yes database=database table=\"\" " + grid +
      " log+ flux- samedisp- global- ignoreaps+ confirm- listonly- verbose-\n"
      "scombine lin,log avg group=all combine=average reject=none first- " + grid +
      " log- scale=none zero=none weight=none blank=0.\n"
      "scombine lin,log sum group=all combine=sum reject=none first- " + grid +
      " log- scale=none zero=none weight=none blank=0.\n"
      "scombine lin,lin9 avg9 group=all combine=average reject=none first- " + grid +
      " log- scale=none zero=none weight=none blank=0.\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());
  for (const char* name : {"lin", "log", "lin9", "avg", "sum", "avg9"})
    ASSERT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".fits"))) << name << iraf.out << iraf.err;
  CommonWindowRecord w;
  for (const char* name : {"lin", "log", "lin9", "avg", "sum", "avg9"})
    ASSERT_GT(AddOrderDataset(load(dir / (std::string(name) + ".fits")), 1, w, name, false), 0) << name;
  const CommonDataset lin = w.Datasets.at(0), log = w.Datasets.at(1), lin9 = w.Datasets.at(2);
  const CommonDataset avg = w.Datasets.at(3), sum = w.Datasets.at(4), avg9 = w.Datasets.at(5);
  ASSERT_EQ(lin.PointCount, 2001);
  ASSERT_EQ(log.PointCount, 2001);
  // What let the pixels be paired before: the same count and the same ends, to the loader's 0.0001 A.
  ASSERT_EQ(lin.XData.front(), log.XData.front());
  ASSERT_EQ(lin.XData.back(), log.XData.back());
  auto window_of = [](std::vector<CommonDataset> sets) {
    CommonWindowRecord r;
    r.Datasets = std::move(sets);
    r.DatasetCount = r.ListCount = static_cast<int16_t>(r.Datasets.size());
    r.ActiveDataset = 1;
    r.ViewXMin = 5000;
    r.ViewXMax = 5100;
    return r;
  };

  // Average&Clean: refused by name on the mixed pair, nothing appended.
  {
    CommonWindowRecord mixed = window_of({lin, log});
    platform::ScriptedDialogs dialogs;
    dialogs.answer_text("21");
    dialogs.answer_text("3");
    dialogs.answer_text("mean");
    EXPECT_EQ(AverageCleanCommand(mixed, dialogs), 0);
    EXPECT_EQ(mixed.ListCount, 2);
    std::vector<std::string> shown;
    for (const auto& r : dialogs.records())
      if (r.kind == platform::DialogKind::Message) shown.push_back(r.text);
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Not all Datasets are equal (grid): dataset 2 lies on another grid than dataset 1: 5048.9026 "
                         "against 5049.1500 at pixel 984 (4.96 pixels apart; one grid agrees within 0.01 pixel)"});
  }
  // On one grid its average is scombine's (a spectrum and 0.9 of it: nothing to clean).
  {
    CommonWindowRecord same = window_of({lin, lin9});
    platform::ScriptedDialogs dialogs;
    dialogs.answer_text("21");
    dialogs.answer_text("3");
    dialogs.answer_text("mean");
    ASSERT_EQ(AverageCleanCommand(same, dialogs), 3) << dialogs.transcript();
    const CommonDataset& mean = same.Datasets.at(2);
    ASSERT_EQ(mean.PointCount, avg9.PointCount);
    double worst = 0;
    for (std::size_t j = 0; j < mean.YData.size(); ++j) {
      ASSERT_NEAR(mean.XData[j], avg9.XData[j], 1e-9);
      worst = std::max(worst, std::fabs(mean.YData[j] / avg9.YData[j] - 1.0));
    }
    EXPECT_LT(worst, 1e-6);
  }
  // "+": both resampled onto the linear grid, as scombine does; compared away from the two ends.
  {
    CommonWindowRecord mixed = window_of({lin, log});
    platform::ScriptedDialogs dialogs;
    ASSERT_TRUE(DatasetArithmetic(mixed, 1, 2, "+", AsciiColumns{}, dialogs)) << dialogs.transcript();
    const CommonDataset& ours = mixed.Datasets.at(2);
    ASSERT_EQ(ours.Header, "lin_+_log");
    double worst = 0, worst_pixel_pairs = 0;
    int compared = 0;
    for (std::size_t j = 0; j < ours.XData.size(); ++j) {
      const double x = ours.XData[j];
      if (x < 5000.5 || x > 5099.5) continue;
      worst = std::max(worst, std::fabs(ours.YData[j] - at(sum, x)) / 2000.0);
      ++compared;
    }
    // What pairing pixel by pixel gives against the same judge (the fault this guards against): 0.38 of the
    // continuum of the sum.
    for (std::size_t j = 0; j < lin.YData.size(); ++j)
      worst_pixel_pairs = std::max(worst_pixel_pairs, std::fabs(lin.YData[j] + log.YData[j] - sum.YData[j]) / 2000.0);
    char text[96];
    std::snprintf(text, sizeof text, "%.3g over %d (pixel pairs: %.3g)", worst, compared, worst_pixel_pairs);
    RecordProperty("mixed_sum_worst", text);
    EXPECT_GT(compared, 1950);
    EXPECT_GT(worst_pixel_pairs, 0.1);
    EXPECT_LT(worst, 1e-3) << text;
    // scombine's average is half its sum: the same judge for the mean.
    EXPECT_NEAR(avg.YData[1000] * 2, sum.YData[1000], 1e-3 * sum.YData[1000]);
  }
}

}  // namespace
}  // namespace telk::specbench
