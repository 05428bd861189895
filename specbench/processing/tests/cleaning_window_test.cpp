// The cleaning window: turbo passes, the minimum parameters, the settings written only by an effective run, the
// comparison box, restore, and a real pass over a spike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/cleaning_window.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Drives the cleaning window on synthetic spectra held only in memory. The helper here adds a slot
// with a smooth, repeatable continuum and flags that say "saved", so that a run's effect on them
// shows. One test feeds scripted counts to the turbo loop, one replaces the window's pass with a
// recorder to check orders, limits and settings, and the last lets the real pass remove a spike. A
// window is loaded before it is run, and the settings reach the ini file through a run, from where
// the next load takes them.
int16_t AddSpectrum(SpectrumSlots& spectra, int orders, int pixels) {
  const int16_t s = spectra.append_slot();
  SpectrumRecord& r = spectra.record(s);
  r.OrderCount = static_cast<int16_t>(orders);
  r.PixelCount = pixels;
  r.CurrentOrder = 1;
  r.Flux.resize(pixels, orders);
  r.Wavelength.resize(pixels, orders);
  r.SavedFlags.assign(static_cast<size_t>(orders) + 1, -1);
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = pixels;
  for (int o = 1; o <= orders; ++o) {
    for (int i = 1; i <= pixels; ++i) {
      // A smooth continuum with a little deterministic noise.
      r.Flux(i, o) = static_cast<float>(1000.0 + 20.0 * std::sin(i * 0.05) + 3.0 * std::sin(i * 2.7 + o));
      // Wavelengths are integers in ten-thousandths of an angstrom: pixel 1 is 5000.1 A and each
      // further pixel adds 0.1 A.
      r.Wavelength(i, o) = 50000000 + 1000 * i;
    }
  }
  return s;
}

TEST(CleaningWindow, TurboStopsWhenTheCountRepeats) {
  struct Case {
    std::vector<int32_t> counts;
    int32_t passes;
  };
  // Thirty different counts, 100 down to 71, never repeat, so only the cap of 21 passes can end
  // the loop; the list is longer than the cap to keep the index inside it.
  std::vector<int32_t> never(30);
  for (size_t i = 0; i < never.size(); ++i) never[i] = static_cast<int32_t>(100 - i);
  // A count of 0 ends at once, and otherwise two equal counts in a row do: 5, 3, 3 takes three
  // passes.
  const Case cases[] = {{{0}, 1}, {{5, 3, 3}, 3}, {{2, 2}, 2}, {never, 21}};
  for (const Case& c : cases) {
    size_t at = 0;
    const int32_t passes = RepeatCleaningPasses(true, 1, 1, 10, [&](int16_t, int32_t, int32_t) { return c.counts[at++]; });
    EXPECT_EQ(passes, c.passes);
    // The number of calls must equal the number reported, so no pass goes uncounted.
    EXPECT_EQ(static_cast<int32_t>(at), c.passes);
  }
  int calls = 0;
  // Without turbo one pass is made, although its count of 1 is not zero.
  EXPECT_EQ(RepeatCleaningPasses(false, 1, 1, 10, [&](int16_t, int32_t, int32_t) { return ++calls; }), 1);
}

TEST(CleaningWindow, RunRaisesTheMinimumsAndWritesTheSettings) {
  const telk::testing::ScratchDir scratch;
  const auto ini = scratch / "telk-fits.ini";
  SpectrumSlots spectra;
  const int16_t s = AddSpectrum(spectra, 3, 200);
  CleaningWindow w(spectra, s, ini);
  w.load();
  // Missing settings: 21, 4, 35 %, both spikes boxes on.
  EXPECT_EQ(w.block_text, "21");
  EXPECT_EQ(w.sigma_text, "4");
  EXPECT_EQ(w.slider_percent, 35);
  EXPECT_TRUE(w.emissions && w.absorptions && !w.all_orders && !w.cut_edges && !w.turbo);
  EXPECT_EQ(w.label, "the cut criteria (% of the central S/N): 35%");
  EXPECT_FALSE(w.comparison_enabled);
  EXPECT_EQ(spectra.record(s).WorkFlux.size1(), 200u);

  std::vector<std::tuple<int16_t, int32_t, int32_t>> passes;
  // The recorder stands in for the cleaning, so the flux stays as it is and only the requested
  // orders and limits are seen.
  w.pass = [&](int16_t o, int32_t a, int32_t b) {
    passes.emplace_back(o, a, b);
    return 0;
  };
  // All three boxes off: nothing runs, nothing is written.
  w.emissions = w.absorptions = w.cut_edges = false;
  EXPECT_FALSE(w.run());
  EXPECT_TRUE(passes.empty());
  EXPECT_FALSE(std::filesystem::exists(ini));

  w.emissions = true;
  w.block_text = "10";
  w.sigma_text = "1";
  w.slider_moved(42);
  // The view limits are fractional, and the pass must get whole pixels: 20.4 becomes 20 and 150.5
  // becomes 150, not 151.
  spectra.record(s).ViewFirstPixel = 20.4;
  spectra.record(s).ViewLastPixel = 150.5;
  spectra.record(s).CurrentOrder = 2;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.block_text, "20");
  EXPECT_EQ(w.sigma_text, "2");
  EXPECT_EQ(passes, (std::vector<std::tuple<int16_t, int32_t, int32_t>>{{2, 20, 150}}));
  // Entry 0 belongs to no order. Only order 2 loses its saved mark, and it does so even though the
  // recorder reported no cleaned pixel.
  EXPECT_EQ(spectra.record(s).SavedFlags, (std::vector<int16_t>{-1, -1, 0, -1}));
  // The whole file is compared, so the order of the keys counts too. The raised minimums are
  // written, not the typed 10 and 1, and the slider's 42 percent is stored as the fraction .42.
  EXPECT_EQ(telk::testing::read_file(ini),
            "[FormClean]\r\nkoeSigma=2\r\nBlockWidth=20\r\nEdgeBadPixelsPercentage=.42\r\nremoveEmissions=1\r\n"
            "removeAbsorptions=0\r\nProcess_All_Orders=0\r\nCutEdges=0\r\nturbo=0\r\nComparisonMode=0\r\nleft=0\r\n"
            "top=0\r\n");

  // All orders, then "Restore Sp." rereads every order; restore defaults proposes 50.
  passes.clear();
  w.all_orders = true;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(passes.size(), 3u);
  std::vector<int16_t> restored;
  w.restore_spectrum([&](int16_t o) {
    restored.push_back(o);
    return true;
  });
  EXPECT_EQ(restored, (std::vector<int16_t>{1, 2, 3}));
  w.restore_defaults();
  // The button proposes 50, whereas a load without settings gives 21; the label's space before the
  // percent sign also differs from that of the load.
  EXPECT_EQ(w.block_text, "50");
  EXPECT_EQ(w.label, "the cut criteria (% of the central S/N): 35 %");
  // The next load reads what the run wrote.
  CleaningWindow again(spectra, s, ini);
  again.load();
  // 20 and 42 come from the last run, so restoring the defaults changed the window but not the
  // file.
  EXPECT_EQ(again.block_text, "20");
  EXPECT_EQ(again.slider_percent, 42);
  EXPECT_TRUE(again.all_orders);
  EXPECT_FALSE(again.absorptions);
}

TEST(CleaningWindow, ComparisonOnlyWithTwoEqualSpectraAndARealSpike) {
  const telk::testing::ScratchDir scratch;
  SpectrumSlots spectra;
  const int16_t a = AddSpectrum(spectra, 2, 300);
  const int16_t b = AddSpectrum(spectra, 2, 300);
  CleaningWindow w(spectra, a, scratch / "t.ini");
  w.load();
  EXPECT_TRUE(w.comparison_enabled);
  w.comparison_clicked(true);
  EXPECT_TRUE(w.comparison);
  EXPECT_EQ(spectra.record(b).WorkFlux.size1(), 300u);
  // Comparison leaves the spectrum as it is.
  const Matrix<float> before = spectra.record(a).Flux;
  ASSERT_TRUE(w.run());
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(spectra.record(a).Flux(i, 1), before(i, 1));
  AddSpectrum(spectra, 2, 300);
  // With a third spectrum the comparison has no single partner, so the click switches it off. The
  // spike test below depends on that, because a comparison run leaves the flux alone.
  w.comparison_clicked(true);
  EXPECT_FALSE(w.comparison_enabled);
  EXPECT_FALSE(w.comparison);

  // The default pass removes a one-pixel emission spike with turbo.
  spectra.record(a).Flux(150, 1) = 5000.0f;
  w.turbo = true;
  ASSERT_TRUE(w.run());
  // The spike must fall to the mean of its neighbours, taken from the copy made before it was
  // planted.
  EXPECT_NEAR(spectra.record(a).Flux(150, 1), (before(149, 1) + before(151, 1)) / 2.0, 1.0);
  // The first pass finds the spike, and a count above zero needs at least one more pass before
  // turbo can stop.
  EXPECT_GE(w.last_passes, 2);
}

}  // namespace
}  // namespace telk::specbench
