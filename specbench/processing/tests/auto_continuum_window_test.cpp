// The PolyLine continuum window: the limits of its three numbers, the [FormConti] settings, marks written for the
// processed orders, the flags of a run, and the restore from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/processing/auto_continuum_window.hpp"
#include "specbench/processing/continuum_commands.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Checks the continuum window end to end without widgets. The first test covers the limiting of
// the three typed numbers by a pure function. The fixture writes a two-order spectrum to a real
// FITS file and loads it into a slot. Its tests then build the window from the slot and an ini
// path, run it, and look at the flux, the flags, the marks file and the saved settings. The order
// matters: a run fixes which orders a later restore rereads, and the restore takes them from the
// FITS file.
TEST(PolyLineLimits, SegmentLineWidthAndSmoothing) {
  struct Case {
    const char *segment, *line, *smoothing;
    // The line width is held to nine tenths of the limited segment: "10" becomes 20, so a width of
    // 20 drops to 18. Smoothing stays within 3 to 20, fractions are cut off (300.9 gives 300), and
    // text that is no number counts as 0, which the segment's minimum then raises to 20.
    int32_t s, l, m;
  } cases[] = {{"10", "20", "7", 20, 18, 7},   {"100", "100", "7", 100, 90, 7}, {"300", "20", "2", 300, 20, 3},
               {"300", "20", "30", 300, 20, 20}, {"abc", "0", "7", 20, 0, 0},   {"300.9", "20.7", "7.9", 300, 20, 7}};
  for (const Case& c : cases) {
    const PolyLineParameters p = LimitPolyLineParameters(c.segment, c.line, c.smoothing);
    EXPECT_EQ(p.segment, c.s) << c.segment;
    EXPECT_EQ(p.line_width, c.l) << c.line;
    EXPECT_EQ(p.smoothing, c.m) << c.smoothing;
  }
}

class Conti : public ::testing::Test {
 protected:
  void SetUp() override {
    const int n = 400;
    std::vector<float> values(2 * n);
    for (int o = 0; o < 2; ++o) {
      for (int i = 0; i < n; ++i) {
        // The blaze peaks at i = 250 and the absorption line sits at i = 150 or 200, so pixel 300
        // is far from the line in both orders. Its undivided flux is about 1240 and 1540, which
        // lets the tests tell divided (near 1) from reread (above 100).
        const double blaze = 1000.0 + 2.0 * i - 0.004 * i * i + 300.0 * o;
        const double line = 1.0 - 0.5 * std::exp(-0.5 * std::pow((i - 150 - 50 * o) / 3.0, 2));
        values[o * n + i] = static_cast<float>(blaze * line);
      }
    }
    path = dir / "star.fits";
    // The values go through a file because the restore rereads it; a record filled only in memory
    // would have nothing to come back to.
    fixtures::WriteFloatFits(path, n, 2, values);
    slot = spectra.append_slot();
    SpectrumLoadContext context;
    ASSERT_TRUE(LoadFitsSpectrum(spectra, slot, path, context));
    r().CurrentOrder = 1;
    r().ViewFirstPixel = 1;
    r().ViewLastPixel = n;
    ini = dir / "telk-fits.ini";
    // A message box without a scripted answer fails the test, so runs that script none are also
    // shown to be silent.
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
  }
  // Looks the record up by slot at each use, so no reference is kept while slots change.
  SpectrumRecord& r() { return spectra.record(slot); }
  telk::testing::ScratchDir dir;
  std::filesystem::path path, ini;
  SpectrumSlots spectra;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
};

TEST_F(Conti, AllOrdersWithMarksDividesFlagsAndWritesTheSettings) {
  telk::testing::write_file(ini, "[FormConti]\r\nSegmentWidth=120\r\nLineWidthPix=30\r\nsmoo_n_pt=5\r\n"
                                 "Process_All_Orders=True\r\nMakeCCM=1\r\n");
  AutoContinuumWindow w(spectra, slot, dialogs, ini);
  EXPECT_EQ(w.segment, "120");
  EXPECT_EQ(w.line_width, "30");
  EXPECT_TRUE(w.all_orders);
  EXPECT_TRUE(w.make_marks);
  EXPECT_FALSE(w.all_windows);
  ASSERT_EQ(r().WorkFlux.size2(), 2u);
  std::vector<int16_t> told;
  // False means that the window stays open; the callback hears of each order as it is processed.
  EXPECT_FALSE(w.do_it([&](int16_t o, int16_t) { told.push_back(o); }));
  EXPECT_EQ(told, (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(r().CurrentOrder, 1);
  for (int o = 1; o <= 2; ++o) {
    // The flags are indexed by order from 1. A run sets divided to -1 and saved to 0, since the
    // flux now differs from the file.
    EXPECT_EQ(r().DividedFlags[o], -1);
    EXPECT_EQ(r().SavedFlags[o], 0);
    const auto marks = ReadOrderMarksFile(r().CcmPath, static_cast<int16_t>(o));
    ASSERT_TRUE(marks) << marks.status().message();
    EXPECT_GE(marks.value().count, 2.0f) << o;
    // Away from the line the divided flux lies near 1.
    EXPECT_NEAR(r().Flux(300, o), 1.0, 0.03) << o;
  }
  const auto saved = platform::Profile::load(ini);
  // This setting is stored as the words True and False, while the check boxes beside it are stored
  // as 1 and 0; both spellings must survive a rewrite.
  EXPECT_EQ(saved.get("FormConti", "Process_All_Orders"), "True");
  EXPECT_EQ(saved.get("FormConti", "MakeCCM"), "1");
  EXPECT_EQ(saved.get("FormConti", "AllWindows"), "0");
  EXPECT_EQ(saved.get("FormConti", "SegmentWidth"), "120");
  EXPECT_EQ(saved.get("FormConti", "smoo_n_pt"), "5");
  // Use Continuum then skips the orders: they are divided.
  const Matrix<float> before = r().Flux;
  std::vector<float> curve;
  EXPECT_TRUE(UseContinuum(r(), true, ContinuumUse{&dialogs, nullptr, false, {}}, curve));
  EXPECT_TRUE(std::equal(before.data(), before.data() + 800, r().Flux.data()));
  // Restore Sp. after an all-orders run rereads both orders and clears their flags.
  w.restore();
  EXPECT_EQ(r().DividedFlags[1], 0);
  EXPECT_EQ(r().DividedFlags[2], 0);
  EXPECT_GT(r().Flux(300, 2), 100.0f);
}

TEST_F(Conti, RestoreBeforeAnyRunRestoresOnlyTheCurrentOrderAndDefaults) {
  AutoContinuumWindow w(spectra, slot, dialogs, ini);
  EXPECT_EQ(w.segment, "300");
  EXPECT_FALSE(w.all_orders);
  w.all_orders = true;  // only a run takes the option
  // A flat 1 in both orders shows which of them the restore reread: order 1 returns to its large
  // flux, order 2 keeps the 1.
  for (int o = 1; o <= 2; ++o)
    for (int i = 1; i <= 400; ++i) r().Flux(i, o) = 1.0f;
  w.restore();
  EXPECT_GT(r().Flux(300, 1), 100.0f);
  EXPECT_EQ(r().Flux(300, 2), 1.0f);
  w.segment = "10";
  w.line_width = "100";
  w.smoothing = "2";
  w.all_orders = false;
  // Pixel 50 lies left of the shown range 101 to 300, so the run must not alter it.
  r().ViewFirstPixel = 101;
  r().ViewLastPixel = 300;
  const float outside = r().Flux(50, 1);
  EXPECT_FALSE(w.do_it());
  EXPECT_EQ(w.segment, "20");
  EXPECT_EQ(w.smoothing, "3");
  EXPECT_EQ(r().Flux(50, 1), outside) << "only the shown pixels are normalised";
  EXPECT_EQ(platform::Profile::load(ini).get("FormConti", "Process_All_Orders"), "False");
  w.all_windows = true;
  EXPECT_FALSE(w.restore_enabled());
  EXPECT_TRUE(w.do_it()) << "all windows: the window closes itself";
  w.defaults();
  // The three texts joined: "300", "20" and "7".
  EXPECT_EQ(w.segment + w.line_width + w.smoothing, "300207");
}

}  // namespace
}  // namespace telk::specbench
