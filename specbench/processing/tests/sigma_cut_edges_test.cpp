// The cut of noisy order edges of telk20t's "Bad pixels > Auto": the segment noise on a hand-computed case, the
// cut pixels and fill values on orders whose edges are noisy by construction, an order without noisy edges left
// alone, the order range, the record of the cuts, and the boxes refused with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/cut_edges.hpp"
#include "specbench/processing/savgol_window.hpp"
#include "specbench/processing/sigma_cut_edges.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kSigmaCutPixels = 200;

// Uniform deviates in [-1, 1) from a fixed linear congruential sequence.
struct Deviates {
  uint32_t state = 12345u;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// Three orders of 200 pixels (segments of 20 pixels with the default 10 segments):
//  1: 1000 + 0.5 i with noise +-1, but +-30 on pixels 1..40 and 181..200 (two noisy segments left, one right);
//  2: the same slope with noise +-1 everywhere, a deep line at pixel 100 and a single spike at pixel 5;
//  3: divided by its continuum (level 10000.4), 10000 with noise +-3, but +-200 on pixels 1..20.
SpectrumRecord ThreeOrders() {
  SpectrumRecord r;
  r.OrderCount = 3;
  r.PixelCount = kSigmaCutPixels;
  r.CurrentOrder = 1;
  r.Flux.resize(kSigmaCutPixels, 3);
  r.Wavelength.resize(kSigmaCutPixels, 3);
  Deviates u;
  for (int i = 1; i <= kSigmaCutPixels; ++i) {
    const double a1 = i <= 40 || i > 180 ? 30.0 : 1.0;
    r.Flux(i, 1) = static_cast<float>(1000.0 + 0.5 * i + a1 * u.next());
    const double line = 600.0 * std::exp(-0.5 * std::pow((i - 100) / 2.5, 2));
    r.Flux(i, 2) = static_cast<float>(1000.0 + 0.5 * i - line + u.next() + (i == 5 ? 900.0 : 0.0));
    r.Flux(i, 3) = static_cast<float>(10000.0 + (i <= 20 ? 200.0 : 3.0) * u.next());
    for (int o = 1; o <= 3; ++o) r.Wavelength(i, o) = 50000000 + 1000 * o * kSigmaCutPixels + 500 * i;
  }
  r.ContinuumLevel = 10000.4;
  r.DividedFlags = {0, 0, 0, -1};
  r.LinearizedFlags.assign(4, 0);
  r.SavedFlags.assign(4, -1);
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = kSigmaCutPixels;
  r.FilePath = "/data/star.200";
  return r;
}

TEST(SegmentNoise, ScaledMadOfFirstDifferencesBlindToASlope) {
  // Segment 1: differences 1, -1, 3, -3, median 0, deviations 1, 1, 3, 3, MAD 2; segment 2 (the last, with the
  // remainder) rises by 2 a pixel: every difference 2, MAD 0.
  const std::vector<float> flux = {0, 1, 0, 3, 0, 2, 4, 6, 8, 10, 12};
  const std::vector<double> noise = SegmentNoise(flux, 2);
  ASSERT_EQ(noise.size(), 2u);
  EXPECT_NEAR(noise[0], 1.4826 * 2.0 / std::sqrt(2.0), 1e-12);
  EXPECT_EQ(noise[1], 0.0);
}

TEST(SigmaCutEdges, NoisyEdgesCutAndFilledCleanOrderLeftAlone) {
  struct Case {
    int16_t first, last;
    double sigma;
    std::vector<EdgeCut> cuts;
  } cases[] = {
      {1, 3, 3.0, {{1, -41}, {1, 180}, {3, -21}}},
      {2, 3, 3.0, {{3, -21}}},
      {1, 2, 3.0, {{1, -41}, {1, 180}}},
      {1, 3, 1000.0, {}},  // nothing is that noisy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " sigma " + std::to_string(c.sigma));
    const SpectrumRecord before = ThreeOrders();
    SpectrumRecord r = before;
    std::vector<int16_t> told;
    const std::vector<EdgeCut> cuts =
        SigmaCutEdges(r, {c.sigma, 10, c.first, c.last}, [&](int16_t o) { told.push_back(o); });
    ASSERT_EQ(cuts.size(), c.cuts.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      EXPECT_EQ(cuts[k].order, c.cuts[k].order) << k;
      EXPECT_EQ(cuts[k].pixel, c.cuts[k].pixel) << k;
    }
    EXPECT_EQ(told.size(), static_cast<std::size_t>(c.last - c.first + 1));
    // Every pixel: cut ones take the flux at the cut pixel (the rounded level 10000 in the divided order 3), all
    // others keep theirs; an order is unsaved exactly when it was cut.
    for (int16_t o = 1; o <= 3; ++o) {
      int32_t left = 0, right = kSigmaCutPixels + 1;
      for (const EdgeCut& e : c.cuts) {
        if (e.order != o) continue;
        if (e.pixel < 0)
          left = -e.pixel;
        else
          right = e.pixel;
      }
      for (int i = 1; i <= kSigmaCutPixels; ++i) {
        float want = before.Flux(i, o);
        if (i <= left) want = o == 3 ? 10000.0f : before.Flux(left, o);
        if (i >= right) want = o == 3 ? 10000.0f : before.Flux(right, o);
        ASSERT_EQ(r.Flux(i, o), want) << "order " << o << " pixel " << i;
      }
      EXPECT_EQ(r.SavedFlags[o], left > 0 || right <= kSigmaCutPixels ? 0 : -1) << o;
    }
  }
}

class SigmaCutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    slot = spectra.append_slot();
    spectra.record(slot) = ThreeOrders();
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
  }
  SpectrumRecord& r() { return spectra.record(slot); }
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
};

TEST_F(SigmaCutWindow, DefaultsCutEveryOrderAndAreWrittenBack) {
  SavGolWindow window(spectra, slot, dialogs, dir / "telk20t.ini");
  EXPECT_EQ(window.texts.sigma_clip, "3");
  EXPECT_EQ(window.texts.segments, "10");
  EXPECT_EQ(window.texts.ord1, "1");
  EXPECT_EQ(window.texts.ord2, "3");
  window.texts.ord2 = " ";  // empty: the last order
  std::string caption;
  ASSERT_TRUE(
      window.cut_noisy_edges([&](int16_t o, int16_t n) { caption = std::to_string(o) + "/" + std::to_string(n); }));
  EXPECT_EQ(caption, "3/3");
  ASSERT_EQ(window.last_cuts().size(), 3u);
  EXPECT_EQ(r().Flux(1, 1), r().Flux(41, 1));
  EXPECT_EQ(r().Flux(200, 1), r().Flux(180, 1));
  EXPECT_EQ(r().Flux(1, 3), 10000.0f);
  const auto ini = platform::Profile::load(dir / "telk20t.ini");
  EXPECT_EQ(ini.get("Smoothing", "Sigma_Clip"), "3");
  EXPECT_EQ(ini.get("Smoothing", "Sigma_Segments"), "10");
  EXPECT_EQ(ini.get("Smoothing", "Ord_2"), "");
}

TEST_F(SigmaCutWindow, BadBoxesRefusedWithNothingChanged) {
  struct Case {
    const char *sigma, *segments, *ord1, *ord2, *message;
  } cases[] = {
      {"0", "10", "1", "3", "Sigma must be a number above 0"},
      {"-2", "10", "1", "3", "Sigma must be a number above 0"},
      {"x", "10", "1", "3", "Sigma must be a number above 0"},
      {"3", "1", "1", "3", "The number of segments must be from 2 to 50"},
      {"3", "51", "1", "3", "The number of segments must be from 2 to 50"},
      {"3", "", "1", "3", "The number of segments must be from 2 to 50"},
      {"3", "10", "0", "3", "Orders must be from 1 to 3, the first not above the last"},
      {"3", "10", "1", "4", "Orders must be from 1 to 3, the first not above the last"},
      {"3", "10", "3", "2", "Orders must be from 1 to 3, the first not above the last"},
      {"3", "10", "", "3", "Orders must be from 1 to 3, the first not above the last"},
  };
  const SpectrumRecord before = r();
  for (const Case& c : cases) {
    SavGolWindow window(spectra, slot, dialogs, dir / "telk20t.ini");
    window.texts.sigma_clip = c.sigma;
    window.texts.segments = c.segments;
    window.texts.ord1 = c.ord1;
    window.texts.ord2 = c.ord2;
    dialogs.answer(platform::Answer::OK);
    EXPECT_FALSE(window.cut_noisy_edges()) << c.message;
    EXPECT_EQ(dialogs.texts().back(), c.message);
    EXPECT_TRUE(window.last_cuts().empty());
  }
  for (int o = 1; o <= 3; ++o)
    for (int i = 1; i <= kSigmaCutPixels; ++i) ASSERT_EQ(r().Flux(i, o), before.Flux(i, o));
  EXPECT_FALSE(std::filesystem::exists(dir / "telk20t.ini")) << "a refused cut writes no settings";

  // Orders too short for two segments of four pixels.
  SpectrumRecord& s = r();
  s.PixelCount = 7;
  SavGolWindow window(spectra, slot, dialogs, dir / "telk20t.ini");
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(window.cut_noisy_edges());
  EXPECT_EQ(dialogs.texts().back(), "Orders of 7 pixels are too short to be split into segments");
}

// The cuts as the cut-edges file records them replay to the same spectrum.
TEST_F(SigmaCutWindow, RecordedCutsReplayToTheSameOrders) {
  SpectrumRecord cut = r();
  const std::vector<EdgeCut> cuts = SigmaCutEdges(cut, {3.0, 10, 1, 3});
  ASSERT_FALSE(cuts.empty());
  for (const EdgeCut& c : cuts) ASSERT_TRUE(AppendCutEdgesRecord(dir / "auto.cut", c.order, c.pixel, r().FilePath));
  EXPECT_EQ(telk::testing::read_file(dir / "auto.cut"),
            "1,-41,\"/data/star.200\"\r\n1,180,\"/data/star.200\"\r\n3,-21,\"/data/star.200\"\r\n");
  EXPECT_EQ(ApplyCutEdgesFile(r(), dir / "auto.cut"), 3);
  for (int o = 1; o <= 3; ++o)
    for (int i = 1; i <= kSigmaCutPixels; ++i) ASSERT_EQ(r().Flux(i, o), cut.Flux(i, o)) << o << " " << i;
}

}  // namespace
}  // namespace telk::specbench
