// telk20t's CCF velocity window: the menu command's checks, the settings of section "CCF", the alignment of the
// template on the spectrum, the lag window, the correlation against numpy's corrcoef on the same rebinned series,
// the measured shift of a shifted copy, the skipped lags of a window wider than the data, the tick rule and the
// plot.
#include "specbench/velocity/classic_ccf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/rv_support.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// A normalised spectrum on 5000 + step (j - 1), j = 1..n: continuum 1 with Gaussian absorption lines (sigma
// 0.08 A) at the given rest wavelengths, Doppler-shifted by v km/s.
CommonDataset normalised(double first, double step, int n, double v, const std::string& name) {
  const double lines[] = {5003.1, 5007.4, 5011.9, 5016.2, 5020.8, 5024.3, 5027.7};
  const double depth[] = {0.5, 0.3, 0.6, 0.25, 0.45, 0.35, 0.55};
  CommonDataset d;
  for (int j = 1; j <= n; ++j) {
    const double x = first + step * (j - 1);
    double y = 1.0;
    for (int k = 0; k < 7; ++k) {
      const double c = lines[k] * (1.0 + v / kSpeedOfLightKms);
      y -= depth[k] * std::exp(-0.5 * std::pow((x - c) / 0.08, 2));
    }
    d.XData.push_back(x);
    d.YData.push_back(y);
  }
  d.PointCount = n;
  d.Header = name;
  d.Saved = true;
  return d;
}

CommonWindowRecord two_datasets(CommonDataset t, CommonDataset s) {
  CommonWindowRecord w;
  w.Datasets = {std::move(t), std::move(s)};
  w.ListCount = w.DatasetCount = 2;
  w.ActiveDataset = 2;
  return w;
}

TEST(ClassicCcf, MenuCommandChecksModeCountOrderAndUnsavedData) {
  CommonWindowRecord w = two_datasets(normalised(5000, 0.02, 50, 0, "T"), normalised(5000, 0.02, 50, 0, "S"));
  {
    platform::ScriptedDialogs d;
    CommonWindowRecord free = w;
    free.Mode = "FREE";
    EXPECT_FALSE(CalculateCcfCommand(free, d));
    EXPECT_TRUE(d.records().empty());
  }
  {
    platform::ScriptedDialogs d;
    CommonWindowRecord three = w;
    three.Datasets.push_back(w.Datasets[0]);
    three.ListCount = 3;
    d.answer(platform::Answer::OK);
    EXPECT_FALSE(CalculateCcfCommand(three, d));
    ASSERT_EQ(d.records().size(), 1u);
    EXPECT_EQ(d.records()[0].text, "This procedure may be performed only if 2 datasets are presented");
  }
  {
    platform::ScriptedDialogs d;
    d.answer(platform::Answer::No);
    d.answer(platform::Answer::OK);
    EXPECT_FALSE(CalculateCcfCommand(w, d));
    ASSERT_EQ(d.records().size(), 2u);
    EXPECT_EQ(d.records()[0].text, "TEMPLATE is First and SPECTRUM is second\nIs this correct?");
    EXPECT_EQ(d.records()[0].caption, "Telk20T");
    EXPECT_EQ(d.records()[1].text, "Swap datasets at first");
  }
  {
    // Saved datasets: no warning.
    platform::ScriptedDialogs d;
    d.answer(platform::Answer::Yes);
    EXPECT_TRUE(CalculateCcfCommand(w, d));
    EXPECT_EQ(d.records().size(), 1u);
  }
  for (const auto answer : {platform::Answer::Yes, platform::Answer::No}) {
    platform::ScriptedDialogs d;
    CommonWindowRecord changed = w;
    changed.dataset(2).Saved = false;
    d.answer(platform::Answer::Yes);
    d.answer(answer);
    EXPECT_EQ(CalculateCcfCommand(changed, d), answer == platform::Answer::Yes);
    ASSERT_EQ(d.records().size(), 2u);
    EXPECT_EQ(d.records()[1].text, "Datasets will be modified\nContinue anyway?");
    EXPECT_EQ(d.records()[1].caption, "WARNING: unrecoverable operation");
  }
}

TEST(ClassicCcf, SettingsDefaultsStoredOptionAndNarrowWindow) {
  telk::testing::ScratchDir dir;
  const auto ini = dir / "telk20t.ini";
  CommonWindowRecord w = two_datasets(normalised(5000, 0.02, 50, 0, "T"), normalised(5000, 0.02, 50, 0, "S"));
  platform::ScriptedDialogs d;
  {
    ClassicCcfWindow c(w, ini, d, nullptr);
    c.load();
    EXPECT_EQ(c.option, 2);
    EXPECT_EQ(c.from_text, "-100");
    EXPECT_EQ(c.to_text, "100");
    EXPECT_EQ(c.position_label(), "");
    // P = 100 over -100..100: 200 < 500, refused before anything is written.
    c.option = 0;
    d.answer(platform::Answer::OK);
    EXPECT_FALSE(c.start());
    ASSERT_EQ(d.records().size(), 1u);
    EXPECT_EQ(d.records()[0].text, "Window is too narrow. Enlarge it or decrease Bin-factor");
    EXPECT_TRUE(c.start_enabled());
    EXPECT_FALSE(std::filesystem::exists(ini));
    EXPECT_EQ(w.dataset(1).PointCount, 50);
  }
  struct Case {
    const char* stored;
    int option;
  };
  for (const Case& k : {Case{"100", 0}, Case{"10", 1}, Case{"1", 2}, Case{"0.1", 3}, Case{"0.05", 4},
                        Case{"0.01", 5}, Case{".1", 2}, Case{"0.10", 2}, Case{"5", 2}}) {
    telk::testing::write_file(ini, std::string("[CCF]\r\nPrecision=") + k.stored + "\r\nFrom=-40\r\nTo=60\r\n");
    ClassicCcfWindow c(w, ini, d, nullptr);
    c.load();
    EXPECT_EQ(c.option, k.option) << k.stored;
    EXPECT_EQ(c.from_text, "-40");
    EXPECT_EQ(c.to_text, "60");
  }
}

TEST(ClassicCcf, LagWindowFromLimitsAndStep) {
  struct Case {
    double from, to, step;
    int32_t lo, hi;
    double v_lo, v_hi;
  };
  for (const Case& k : {Case{-100, 100, 10, -11, 11, -120, 100}, Case{20, 100, 10, 3, 11, 20, 100},
                        Case{-100, 100, 1, -101, 101, -102, 100}, Case{-0.5, 0.5, 0.1, -6, 6, -0.7, 0.5}}) {
    const int32_t lo = CcfLowestLag(k.from, k.step), hi = CcfHighestLag(k.to, k.step);
    EXPECT_EQ(lo, k.lo) << k.from << " " << k.step;
    EXPECT_EQ(hi, k.hi) << k.to << " " << k.step;
    EXPECT_NEAR((lo - 1) * k.step, k.v_lo, 1e-12);
    EXPECT_NEAR((hi - 1) * k.step, k.v_hi, 1e-12);
  }
}

TEST(ClassicCcf, TemplateCutOrPaddedOntoTheSpectrum) {
  struct Case {
    double t_first;  // the template's first X, step 0.5; the spectrum spans 5000..5010 in steps of 0.5
    int t_points;
    std::size_t points;           // the template's points afterwards
    std::vector<double> front_y;  // fluxes of its first points afterwards
    double last_y;                // flux of its last point afterwards
  };
  const std::vector<Case> cases = {
      // 2.5 steps later: 3 points of flux 1.0 in front; its end 5009.75 half a step short: 1 point at the end.
      {5001.25, 18, 18 + 3 + 1, {1.0, 1.0, 1.0, 0.5}, 1.0},
      // 2.5 steps earlier: 2 points fewer in front; its end 5010.75 1.5 steps beyond: 1 point fewer at the end.
      {4998.75, 25, 25 - 2 - 1, {0.5, 0.5}, 0.5},
      // the same ends: nothing changes.
      {5000.0, 21, 21, {0.5}, 0.5},
  };
  for (const Case& k : cases) {
    CommonDataset t, s;
    for (int j = 0; j < k.t_points; ++j) {
      t.XData.push_back(k.t_first + 0.5 * j);
      t.YData.push_back(0.5);
    }
    for (int j = 0; j <= 20; ++j) {
      s.XData.push_back(5000.0 + 0.5 * j);
      s.YData.push_back(0.7);
    }
    ASSERT_TRUE(AlignCcfEnds(t, s, 0.5));
    SCOPED_TRACE(k.t_first);
    EXPECT_EQ(t.XData.size(), k.points);
    EXPECT_EQ(t.PointCount, static_cast<int32_t>(k.points));
    for (std::size_t j = 0; j < k.front_y.size(); ++j) EXPECT_EQ(t.YData[j], k.front_y[j]) << j;
    EXPECT_EQ(s.XData.front(), t.XData.front());
    EXPECT_EQ(s.XData.back(), t.XData.back());
    for (std::size_t j = 1; j < t.XData.size(); ++j) EXPECT_NEAR(t.XData[j] - t.XData[j - 1], 0.5, 1e-9);
    EXPECT_EQ(t.YData.back(), k.last_y);
  }
}

TEST(ClassicCcf, LagCountsNeverExceedTheSeriesAndShortLagsAreSkipped) {
  const std::vector<double> t = {0.1, 0.5, 0.2, 0.9, 0.3, 0.4}, s = {0.3, 0.1, 0.5, 0.2, 0.9};
  const CcfLags l = CorrelateCcfLags(t, s, -6, 7, 1.0);
  ASSERT_EQ(l.lags.size(), 14u);
  for (const CcfLag& lag : l.lags) {
    const int32_t want = std::min(5 - std::abs(lag.index) + 1, 5);
    EXPECT_EQ(lag.count, std::max(want, 0)) << lag.index;
    EXPECT_EQ(lag.skipped, want < 2) << lag.index;
    EXPECT_LE(lag.count, 5);
    if (lag.skipped) {
      EXPECT_EQ(lag.r, 0.0);
    }
  }
  // Lag 0 uses nmin points (not nmin + 1): C = 0, S'(1..4).
  EXPECT_EQ(l.lags[6].index, 0);
  EXPECT_EQ(l.lags[6].count, 5);
  // Lag 2 is the copy one bin on: T'(j) against S'(j + 1).
  EXPECT_EQ(l.lags[8].index, 2);
  EXPECT_NEAR(l.lags[8].r, 1.0, 1e-12) << "t(1..4) = s(2..5) up to the first point";

  // Two equal largest coefficients: the lower lag keeps the peak; a flat curve gets rmax = rmin + 1.
  const std::vector<double> flat(8, 1.0);
  const CcfLags f = CorrelateCcfLags(flat, flat, -2, 3, 1.0);
  EXPECT_EQ(f.peak, 0);
  EXPECT_EQ(f.rmin, 0.0);
  EXPECT_EQ(f.rmax, 1.0);
  const std::vector<double> periodic = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  const CcfLags p = CorrelateCcfLags(periodic, periodic, 1, 3, 1.0);
  EXPECT_EQ(p.lags[static_cast<std::size_t>(p.peak)].index, 1);
  EXPECT_NEAR(p.lags[2].r, p.lags[0].r, 1e-12);
}

// The proof: a copy shifted by +15 km/s, template shorter than the spectrum (padded with 1.0 at both ends),
// P = 1 km/s: the peak is at 15 km/s, and every lag's r equals numpy's corrcoef of T'(1..n) and C(1..n) built
// from the same rebinned series.
TEST(ClassicCcf, ShiftedCopyPeaksAtItsVelocityAndMatchesNumpyAtEveryLag) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  telk::testing::ScratchDir dir;
  const auto ini = dir / "telk20t.ini";
  CommonWindowRecord w =
      two_datasets(normalised(5001.0, 0.02, 1401, 0, "T"), normalised(5000.0, 0.02, 1501, 15.0, "S"));
  platform::ScriptedDialogs d;
  double last = 0;
  ClassicCcfWindow c(w, ini, d, &last);
  c.load();
  c.from_text = "-60";
  c.to_text = "60";
  ASSERT_TRUE(c.start());
  EXPECT_TRUE(d.records().empty());
  EXPECT_FALSE(c.start_enabled());
  EXPECT_TRUE(c.datasets_changed());
  // The settings of the run.
  const platform::Profile p = platform::Profile::load(ini);
  EXPECT_EQ(p.get("CCF", "Precision"), "1");
  EXPECT_EQ(p.get("CCF", "From"), "-60");
  EXPECT_EQ(p.get("CCF", "To"), "60");

  const CcfLags& l = c.lags();
  ASSERT_GE(l.peak, 0);
  EXPECT_EQ(l.lags[static_cast<std::size_t>(l.peak)].velocity, 15.0);
  EXPECT_EQ(l.lags.front().velocity, -62.0);
  EXPECT_EQ(l.lags.back().velocity, 60.0);
  EXPECT_EQ(w.dataset(2).ShiftX, -15.0);
  EXPECT_EQ(last, 15.0);
  EXPECT_EQ(c.caption(), "Shift: 15 km/s");
  EXPECT_EQ(w.XTitle, "Radial Velocity (km/s)");
  // Both datasets are their rebinned curves from 0 km/s in steps of 1 km/s.
  for (int k : {1, 2}) {
    const CommonDataset& ds = w.dataset(k);
    EXPECT_EQ(ds.XData.front(), 0.0);
    EXPECT_EQ(ds.XData[1], 1.0);
    EXPECT_EQ(static_cast<std::size_t>(ds.PointCount), ds.YData.size());
    EXPECT_FALSE(ds.Saved);
  }
  // The template's padding is flux 1.0, correlated as 1 - Y = 0.
  EXPECT_NEAR(c.template_bins().front(), 0.0, 1e-9);
  EXPECT_NEAR(c.template_bins().back(), 0.0, 1e-9);

  // The log: conversion, rebinning, the lag lines, the report.
  const std::string& log = c.log();
  EXPECT_EQ(log.rfind("Converting the data to RV scale...\r\nTemplate Done\r\nSpectrum Done\r\nRebinning to 1 km/s ...\r\n"
                      "Template Done\r\nSpectrum Done\r\nCalculating CCF...\r\n\r\nPlease wait...\r\n-62 ",
                      0),
            0u);
  EXPECT_NE(log.find("\r\nDone\r\n\r\nMax Value: \r\nx(km/s)   R\r\n15    0."), std::string::npos) << log;
  const double lambda_mid = 5000.0 + 0.02 * (1501 / 2 - 1);
  const std::string tail = "      dL(A)           Lambda0\r\n    " +
                           text::format_pattern(15.0 * lambda_mid / kSpeedOfLightKms, "0.##### A") + "    " +
                           text::format_pattern(lambda_mid, "0000.#### A");
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  EXPECT_EQ(text::format_pattern(lambda_mid, "0000.#### A"), "5014.98 A");
  EXPECT_EQ(log.find("Skipped"), std::string::npos);

  // numpy: the same lags from the rebinned series.
  std::ostringstream data;
  data.precision(17);
  for (double v : c.template_bins()) data << v << " ";
  data << "\n";
  for (double v : c.spectrum_bins()) data << v << " ";
  data << "\n";
  for (const CcfLag& lag : l.lags) data << lag.index << " " << lag.count << " " << lag.r << "\n";
  telk::testing::write_file(dir / "ccf.txt", data.str());
  const telk::testing::RunResult r = telk::testing::run_python(R"(
import sys, numpy as np
lines = open(sys.argv[1]).read().split("\n")
t = np.array([float(v) for v in lines[0].split()])
s = np.array([float(v) for v in lines[1].split()])
nmin = min(len(t), len(s))
worst = 0.0
best = None
for row in lines[2:]:
    if not row.strip():
        continue
    i, n, r = row.split()
    i, n, r = int(i), int(n), float(r)
    want_n = min(nmin - abs(i) + 1, nmin)
    assert n == want_n, (i, n, want_n)
    c = np.array([s[j + i - 2] if j + i - 1 >= 1 else 0.0 for j in range(1, n + 1)])
    ref = np.corrcoef(t[:n], c)[0, 1]
    worst = max(worst, abs(ref - r))
    if best is None or ref > best[1]:
        best = (i, ref)
print(worst, best[0])
)",
                                                               {(dir / "ccf.txt").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  double worst = 1;
  int best = 0;
  std::istringstream(r.out) >> worst >> best;
  EXPECT_LT(worst, 1e-12);
  EXPECT_EQ(best, 16);  // v = (16 - 1) x 1 km/s
}

TEST(ClassicCcf, WindowWiderThanTheDataSkipsAndReportsShortLags) {
  // 40 points of 0.02 A at 5000 A span about 47 km/s: P = 10 gives 5 bins, the window -100..100 lags -11..11.
  CommonWindowRecord w =
      two_datasets(normalised(5005.0, 0.02, 40, 0, "T"), normalised(5005.0, 0.02, 40, 10.0, "S"));
  platform::ScriptedDialogs d;
  ClassicCcfWindow c(w, {}, d, nullptr);
  c.option = 1;
  ASSERT_TRUE(c.start());
  const CcfLags& l = c.lags();
  const auto nmin = static_cast<int32_t>(std::min(c.template_bins().size(), c.spectrum_bins().size()));
  ASSERT_GE(nmin, 2);
  int skipped = 0;
  for (const CcfLag& lag : l.lags) {
    EXPECT_LE(lag.count, nmin);
    if (lag.skipped) ++skipped;
  }
  EXPECT_GT(skipped, 0);
  EXPECT_NE(c.log().find("Skipped " + std::to_string(skipped) + " lags beyond the data (fewer than 2 points): -120 "),
            std::string::npos)
      << c.log();
  EXPECT_NE(c.log().find(" 100 km/s\r\nDone\r\n"), std::string::npos) << c.log();
}

TEST(ClassicCcf, WindowsBeyondAMillionBinsOrNotFiniteAreRefusedUntouched) {
  // At 0.01 km/s a million bins reach 10000 km/s; an end beyond (or beyond any double) is refused, changing nothing.
  const struct {
    const char *from, *to;
    bool accepted;
  } cases[] = {{"-10000", "10000", true}, {"-10000.02", "0", false}, {"0", "1e15", false},
               {"-1e400", "100", false}};
  for (const auto& k : cases) {
    CommonWindowRecord w =
        two_datasets(normalised(5001.0, 0.02, 60, 0, "T"), normalised(5001.0, 0.02, 60, 5.0, "S"));
    const std::vector<double> before = w.dataset(2).XData;
    platform::ScriptedDialogs d;
    ClassicCcfWindow c(w, {}, d, nullptr);
    c.option = 5;
    c.from_text = k.from;
    c.to_text = k.to;
    EXPECT_EQ(c.start(), k.accepted) << k.from << " " << k.to;
    if (!k.accepted) {
      EXPECT_EQ(d.texts(), (std::vector<std::string>{"Window is too wide. Narrow it or increase Bin-factor"}));
      EXPECT_EQ(w.dataset(2).XData, before);
    }
  }
}

TEST(ClassicCcf, EmissionTypeCorrelatesFluxesAsTheyAre) {
  // Absorption data correlated as emission: 1 - Y is not taken, the bins are the fluxes themselves.
  for (bool emission : {false, true}) {
    CommonWindowRecord w =
        two_datasets(normalised(5001.0, 0.02, 500, 0, "T"), normalised(5001.0, 0.02, 500, 5.0, "S"));
    platform::ScriptedDialogs d;
    ClassicCcfWindow c(w, {}, d, nullptr);
    c.emission = emission;
    c.from_text = "-20";
    c.to_text = "20";
    ASSERT_TRUE(c.start());
    EXPECT_NEAR(c.template_bins()[3], emission ? 1.0 : 0.0, 1e-6);
    // Correlation is invariant under y -> 1 - y of both series only where no zeros are padded in: the peak stays.
    EXPECT_EQ(c.lags().lags[static_cast<std::size_t>(c.lags().peak)].velocity, 5.0);
  }
}

TEST(ClassicCcf, TickRule) {
  struct Case {
    double a, b;
    std::vector<double> ticks;
  };
  const std::vector<Case> cases = {
      // span 220: e = 2, h = 2.2 -> step 50, 4 steps -> 25; Fix(-4.8) + 1 = -3 -> first tick -75
      {-120, 100, {-75, -50, -25, 0, 25, 50, 75, 100}},
      // span 1: 0.5 -> 0.25 -> 0.125
      {0, 1, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}},
      // span 0.7: e = 0, h = 0.7 -> e = -1, h = 7, step 0.1; the last tick survives the sum's rounding
      {0.9, 0.2, {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}},
      // a = b: b = a + 1
      {3, 3, {3, 3.125, 3.25, 3.375, 3.5, 3.625, 3.75, 3.875, 4}},
      // span 60: e = 2 (1.78 rounds up), h = 0.6 -> e = 1, h = 6 -> step 10, 6 steps; -10 is a whole step
      {-10, 50, {-10, 0, 10, 20, 30, 40, 50}},
      // span 100: 50 -> 25 -> 12.5; Fix(-2.4) + 1 = -1 -> first tick -12.5
      {-30, 70, {-12.5, 0, 12.5, 25, 37.5, 50, 62.5}},
      // span 0.6: e = -1, h = 6 -> step 0.1; -0.3 / 0.1 is -2.9999... in doubles, yet a whole number of steps
      {-0.3, 0.3, {-0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3}},
  };
  for (const Case& k : cases) {
    const std::vector<double> t = CcfAxisTicks(k.a, k.b);
    ASSERT_EQ(t.size(), k.ticks.size()) << k.a << " " << k.b;
    for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR(t[j], k.ticks[j], 1e-12) << k.a << " " << j;
  }
}

TEST(ClassicCcf, PlotFrameCurveAndTicks) {
  CcfLags l;
  for (int i = -2; i <= 8; ++i) {
    CcfLag lag;
    lag.index = i;
    lag.velocity = (i - 1) * 10.0;
    lag.count = 100;
    lag.r = 0.5 - 0.004 * (i - 4) * (i - 4);
    l.lags.push_back(lag);
  }
  l.peak = 6;
  l.rmax = 0.5;
  l.rmin = 0.5 - 0.004 * 36;
  CcfFrame f{-30, 70, l.rmin, l.rmax, 100, l.rmax - l.rmin};
  platform::Canvas pic(440, 260);
  PlotCcf(pic, l, f);
  // The frame's corners are black; the peak's dot is light green; the scale leaves the margins of the Part.
  const platform::Rgb black{0, 0, 0};
  EXPECT_EQ(pic.pixel(pic.pixel_x(-30), pic.pixel_y(l.rmax)), black);
  EXPECT_EQ(pic.pixel(pic.pixel_x(70), pic.pixel_y(l.rmin)), black);
  EXPECT_EQ(pic.pixel(pic.pixel_x(30), pic.pixel_y(0.5)), platform::kStandardPalette[10]);
  EXPECT_NEAR(pic.scale_left(), -32, 1e-12);
  EXPECT_NEAR(pic.scale_left() + pic.scale_width(), 80, 1e-12);
  EXPECT_NEAR(pic.scale_top(), 0.5 + f.dy / 20, 1e-12);
  // The curve between two dots is light red.
  const int mid_x = (pic.pixel_x(-30) + pic.pixel_x(-20)) / 2;
  bool red = false;
  for (int y = 0; y < pic.height(); ++y) red = red || pic.pixel(mid_x, y) == platform::kStandardPalette[12];
  EXPECT_TRUE(red);
  // An X tick (span 100: step 12.5 from -12.5) rises from the frame's foot.
  const int tx = pic.pixel_x(25), foot = pic.pixel_y(l.rmin);
  EXPECT_EQ(pic.pixel(tx, foot - 1), black);
  EXPECT_EQ(pic.pixel(tx + 3, foot - 1), (platform::Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace telk::specbench
