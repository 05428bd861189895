// Exports into common windows, recorded by a stand-in window.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/common_export.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"

namespace telk::specbench {
namespace {

// Records what the exports do to it, in order.
class RecordingCommon : public CommonWindowTarget {
 public:
  // The resolution is plain state that an export can read and replace. Changes to it don't enter
  // `calls`, so the tests check its final value rather than when it was set.
  double XResolution() const override { return resolution; }
  void SetXResolution(double r) override { resolution = r; }
  // Keeps a copy of the whole entry, so a test can still inspect it after the export has returned;
  // the log gets just the caption, which is enough to check the order.
  void AppendCommonDataset(const CommonDatasetEntry& d) override {
    datasets.push_back(d);
    calls.push_back("append " + d.Caption);
  }
  void SetXAxisTitle(const std::string& t) override { calls.push_back("title " + t); }
  void ShowShiftMenus() override { calls.push_back("menus"); }
  void MarkAndRecompute() override { calls.push_back("mark"); }
  void ShowFull() override { calls.push_back("full"); }
  // Starts far above the pixel and wavelength steps used here, so the small values the tests
  // expect can come only from an export.
  double resolution = 1e300;
  std::vector<CommonDatasetEntry> datasets;
  std::vector<std::string> calls;
};

// A record whose flux equals its pixel number, so that an exported Y value tells which pixel it
// came from. The view limits are fractional on purpose: 100.6 and 200.2 round to 101 and 200,
// which makes 200 - 101 + 1 = 100 shown pixels out of 300.
SpectrumRecord Shown(const std::string& object) {
  SpectrumRecord r = fixtures::OneOrder(std::vector<double>(300, 0.0), 5000.0, 0.05);
  for (int i = 1; i <= 300; ++i) r.Flux(i, 1) = static_cast<float>(i);
  r.ObjectName = object;
  r.FilePath = "/d/star.fits";
  r.ViewFirstPixel = 100.6;  // rounds to 101
  r.ViewLastPixel = 200.2;
  return r;
}

TEST(CommonExport, ShownPixelsInPixelsAndInWavelengths) {
  platform::ScriptedDialogs dialogs;
  RecordingCommon pixels;
  // The trailing blanks must not reach the caption, which is the trimmed name plus the order
  // number: "HD1234.1".
  SpectrumRecord r = Shown("HD1234    ");
  ASSERT_TRUE(AddOrderToCommonWindow(r, pixels, dialogs, false, false, true));
  ASSERT_EQ(pixels.datasets.size(), 1u);
  const CommonDatasetEntry& d = pixels.datasets[0];
  EXPECT_EQ(d.PointCount, 100);
  // The arrays count from 1, so the first shown pixel is at index 1 and the last at index 100.
  EXPECT_EQ(d.XValues[1], 101.0);
  EXPECT_EQ(d.XValues[100], 200.0);
  EXPECT_EQ(d.YValues[100], 200.0);
  EXPECT_EQ(d.Caption, "HD1234.1");
  EXPECT_EQ(d.FileName, "/d/star.fits_1.txt");
  EXPECT_EQ(d.HeaderRows, 1);
  EXPECT_EQ(d.XColumn, 1);
  EXPECT_EQ(d.YColumn, 2);
  EXPECT_EQ(d.YFactor, 1.0);
  EXPECT_EQ(d.SavedToFile, 0);
  EXPECT_EQ(pixels.resolution, 1.0) << "smallest step 1; log10 0.5 rounds to 0";
  EXPECT_EQ(pixels.calls, (std::vector<std::string>{"append HD1234.1", "menus", "mark", "full"}));
  RecordingCommon angstrom;
  ASSERT_TRUE(AddOrderToCommonWindow(r, angstrom, dialogs, false, true, false));
  // Pixel 101 lies 100 steps after the first: 5000 + 100 * 0.05 = 5005 A.
  EXPECT_NEAR(angstrom.datasets[0].XValues[1], 5005.0, 1e-9);
  EXPECT_DOUBLE_EQ(angstrom.resolution, 0.01) << "step 0.05 A: log10 0.025 rounds to -2";
  // With the last argument false the export neither marks nor shows the full range, so several
  // orders can be added before one final redraw.
  EXPECT_EQ(angstrom.calls, (std::vector<std::string>{"append HD1234.1", "menus"}));
}

TEST(CommonExport, AskedHeaderAndAllWindows) {
  platform::ScriptedDialogs dialogs;
  RecordingCommon common;
  SpectrumRecord r = Shown("Vega");
  dialogs.answer_text("");
  // An empty header cancels the export: it returns false and the window receives no call.
  EXPECT_FALSE(AddOrderToCommonWindow(r, common, dialogs, true, false, true));
  EXPECT_TRUE(common.calls.empty());
  EXPECT_EQ(dialogs.records()[0].text, "Enter Header:");
  EXPECT_EQ(dialogs.records()[0].caption, "Add Dataset To Common Graph");
  EXPECT_EQ(dialogs.records()[0].default_text, "Vega.1");
  dialogs.answer_text("mine");
  ASSERT_TRUE(AddOrderToCommonWindow(r, common, dialogs, true, false, false));
  EXPECT_EQ(common.datasets[0].Caption, "mine");

  SpectrumSlots slots;
  const int16_t a = slots.append_slot(), b = slots.append_slot(), c = slots.append_slot();
  slots.record(a) = Shown("A");
  slots.record(b) = Shown("B");
  slots.record(c) = Shown("C");
  // Leaves a gap between two used slots; the export must skip it and go on to C.
  slots.release(b);
  RecordingCommon all;
  AddAllWindowsToCommon(slots, all, dialogs, true);
  // The menus follow each append, but title, mark and full come once, after the last order.
  EXPECT_EQ(all.calls, (std::vector<std::string>{"append A.1", "menus", "append C.1", "menus", "title Wavelength (A)",
                                                 "mark", "full"}));
}

TEST(CommonExport, FluxCalibrationFillsTwoNewWindows) {
  FluxCalibrationResult f;
  f.StarName = "HR7001";
  f.StandardName = "BD+28";
  f.PointCount = 3;
  // Index 0 is padding in these arrays; the three points are at 1..3.
  f.Wavelengths = {0, 4000, 4000.5, 4002};
  f.Ratio = {0, 1, 2, 3};
  f.RatioNoExtinction = {0, 4, 5, 6};
  f.HasRatioNoExtinction = true;
  f.StandardPhotons = {0, 7, 8, 9};
  f.StarPhotons = {0, 10, 11, 12};
  // A deque keeps references to its elements valid when `emplace_back` adds another, so the first
  // window handed out survives the creation of the second. A vector could move it.
  std::deque<RecordingCommon> windows;
  AddFluxCalibrationToCommon(f, AsciiColumns{2, 1, 3}, [&]() -> CommonWindowTarget& { return windows.emplace_back(); });
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].calls, (std::vector<std::string>{"append HR7001/Std.Star (%)", "append HR7001_NoExt/Std.Star (%)",
                                                        "menus", "title Wavelength (A)", "mark", "full"}));
  EXPECT_EQ(windows[0].datasets[1].FileName, "HR7001_flx_NoExt_ratio.txt");
  EXPECT_EQ(windows[0].datasets[0].HeaderRows, 2);
  EXPECT_EQ(windows[0].datasets[0].YColumn, 3);
  // The steps are 0.5 and 1.5, and the smaller one decides.
  EXPECT_DOUBLE_EQ(windows[0].resolution, 0.1) << "step 0.5: log10 0.25 rounds to -1";
  // Unlike the ratio window, this one is marked after each append.
  EXPECT_EQ(windows[1].calls,
            (std::vector<std::string>{"append Std.Star (photons per 1A, per 1 m^2, per 1sec)", "mark",
                                      "append Star (photons per 1A, per 1 m^2, per 1sec)", "mark", "menus",
                                      "title Wavelength (A)", "full"}));
  EXPECT_EQ(windows[1].datasets[0].FileName, "BD+28_Std_p.txt");
  EXPECT_EQ(windows[1].datasets[1].FileName, "HR7001_p.txt");
  EXPECT_EQ(windows[1].datasets[1].YValues[3], 12.0);
}

}  // namespace
}  // namespace telk::specbench
