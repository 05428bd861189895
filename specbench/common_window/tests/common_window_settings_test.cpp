// The Common window's own settings: placement and SynShift read at the first window's load, written with the X
// title of window 1 at every close, the project "noname.p20" while spectrum windows are open, and the placement
// bookkeeping of a moved or resized window.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/profile.hpp"
#include "specbench/common_window/common_window_settings.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Each case writes a small settings file, loads it as the first Common window would, and compares
// the placement keys and SynShift.
TEST(CommonWindowSettings, FirstLoadReadsPlacementAndSynShift) {
  struct Case {
    const char* file;
    // An empty optional means that the file has no such key, which the loader must keep apart from
    // a stored 0.
    std::optional<int32_t> top, height, left, width;
    float syn_shift;
  };
  // SynShift is held within plus or minus 1000000: 2e7 loads as 1000000 and -5000000 as -1000000.
  // A missing, blank or non-numeric value loads as 0.
  const Case cases[] = {
      {"[Windowing]\r\nMainTop=720\r\nMainHeight=5430\r\nMainLeft=135\r\nMainWidth=8610\r\n[Misc]\r\nSynShift=12.5\r\n",
       720, 5430, 135, 8610, 12.5f},
      // Only the keys present move the window; the other sides stay as designed.
      {"[Windowing]\r\nMainLeft=300\r\n", std::nullopt, std::nullopt, 300, std::nullopt, 0.0f},
      {"[Misc]\r\nSynShift=2e7\r\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1000000.0f},
      {"[Misc]\r\nSynShift=-5000000\r\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, -1000000.0f},
      {"[Misc]\r\nSynShift=\r\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.0f},
      {"[Misc]\r\nSynShift=abc\r\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    telk::testing::ScratchDir dir;
    const auto ini = dir / kSettingsFileName;
    telk::testing::write_file(ini, c.file);
    SpectrumSettings s;
    // A starting value that no case expects shows that the load sets SynShift in each case, also
    // when the key is missing.
    s.SynShift = 99.0f;
    const CommonPlacementKeys k = LoadFirstCommonWindowSettings(s, ini);
    EXPECT_EQ(k.top, c.top);
    EXPECT_EQ(k.height, c.height);
    EXPECT_EQ(k.left, c.left);
    EXPECT_EQ(k.width, c.width);
    EXPECT_EQ(s.SynShift, c.syn_shift);
  }
}

// Two open windows and an existing settings file. Window 1 and the settings hold different X
// titles on purpose, so the title found in the file after a close tells which of the two was
// written.
struct CloseFixture {
  telk::testing::ScratchDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::filesystem::path ini = dir / kSettingsFileName;
  CommonWindowRecords windows;
  SpectrumSettings s;
  CloseFixture() {
    telk::testing::write_file(ini, "[Windowing]\r\nZoom_Size=5\r\n");
    uint8_t count = 0;
    CreateCommonWindow(windows, count);
    CreateCommonWindow(windows, count);
    windows.record(1).XTitle = "Velocity (km/s)";
    s.CommonXTitle = "Wavelength (A)";
    // Agrees with the Zoom_Size=5 already in the file, which the close test expects to find again
    // in front of the placement keys.
    s.ZoomPercent = 5.0;
    s.SynShift = -3.25f;
  }
};

TEST(CommonWindowSettings, CloseWritesPlacementSynShiftAndTitle) {
  CloseFixture f;
  CommonWindowRecord& w = f.windows.record(2);
  // The arguments are state, left, top, width and height in pixels, and the record keeps 15 units
  // per pixel: 10, 48, 574 and 362 become 150, 720, 8610 and 5430.
  NoteCommonWindowPlacement(w, 0, 10, 48, 574, 362);
  std::vector<std::filesystem::path> saved;
  ASSERT_TRUE(CloseCommonWindowSettings(f.s, f.ini, f.windows, w, 0, [&](const std::filesystem::path& p) {
    saved.push_back(p);
    return Result();
  }));
  EXPECT_TRUE(saved.empty());  // no spectrum window open: no project
  const std::string bytes = telk::testing::read_file(f.ini);
  // Searches the raw bytes, so the order of the keys and the CRLF line ends count as well as the
  // values.
  EXPECT_NE(bytes.find("[Windowing]\r\nZoom_Size=5\r\nMainTop=720\r\nMainHeight=5430\r\nMainLeft=150\r\n"
                       "MainWidth=8610\r\n"),
            std::string::npos)
      << bytes;
  const platform::Profile p = platform::Profile::load(f.ini);
  EXPECT_EQ(p.find("Misc", "SynShift"), "-3.25");
  EXPECT_EQ(p.find("Misc", "cw(1).xtitle"), "Velocity (km/s)");
  // The close also copies the title of window 1 into the settings in memory, although the window
  // being closed is number 2.
  EXPECT_EQ(f.s.CommonXTitle, "Velocity (km/s)");
  // The next start reads back what the close wrote.
  SpectrumSettings next;
  ASSERT_TRUE(ReadSettings(next, f.ini));
  const CommonPlacementKeys k = LoadFirstCommonWindowSettings(next, f.ini);
  EXPECT_EQ(k.top, 720);
  EXPECT_EQ(k.height, 5430);
  EXPECT_EQ(k.left, 150);
  EXPECT_EQ(k.width, 8610);
  EXPECT_EQ(next.SynShift, -3.25f);
  EXPECT_EQ(next.CommonXTitle, "Velocity (km/s)");
}

TEST(CommonWindowSettings, MaximisedCloseKeepsPlacementAndSavesProject) {
  CloseFixture f;
  CommonWindowRecord& w = f.windows.record(2);
  NoteCommonWindowPlacement(w, 0, 10, 48, 574, 362);
  // State 2 brings the full-screen rectangle. Taking it over would turn the width into 1000 * 15 =
  // 15000 and lose the size to return to.
  NoteCommonWindowPlacement(w, 2, 0, 0, 1000, 800);
  EXPECT_EQ(w.WinState, 2);
  EXPECT_EQ(w.WinWidth, 8610);  // a maximised window keeps its normal placement
  std::vector<std::filesystem::path> saved;
  // The 1 is the number of open spectrum windows; with 0 the close above saved no project. The
  // callback records the path instead of writing a file.
  ASSERT_TRUE(CloseCommonWindowSettings(f.s, f.ini, f.windows, w, 1, [&](const std::filesystem::path& p) {
    saved.push_back(p);
    return Result();
  }));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], f.dir / "noname.p20");
  const platform::Profile p = platform::Profile::load(f.ini);
  // The file had neither key at the start, so their absence shows that this close wrote no
  // placement and no SynShift.
  EXPECT_FALSE(p.find("Windowing", "MainTop"));
  EXPECT_FALSE(p.find("Misc", "SynShift"));
  // The settings are still written, with the title they held.
  EXPECT_EQ(p.find("Misc", "cw(1).xtitle"), "Wavelength (A)");
  EXPECT_EQ(p.find("Windowing", "ContinuumAlwaysShown"), "False");
}

TEST(CommonWindowSettings, FailedProjectIsReportedAndSettingsStillWritten) {
  CloseFixture f;
  // The save callback fails, and its message must reach the caller without stopping the settings
  // from being written afterwards.
  const Result r = CloseCommonWindowSettings(f.s, f.ini, f.windows, f.windows.record(2), 2,
                                             [](const std::filesystem::path&) { return Result::failure("disk full"); });
  EXPECT_FALSE(r);
  EXPECT_EQ(r.message(), "disk full");
  EXPECT_EQ(platform::Profile::load(f.ini).find("Misc", "cw(1).xtitle"), "Velocity (km/s)");
}

TEST(CommonWindowSettings, ProjectEntriesRoundTrip) {
  CloseFixture f;
  // The fixture counted its two windows in a local variable, so the count is taken up at 2 here
  // before the third window is made.
  uint8_t count = 2;
  CreateCommonWindow(f.windows, count);
  f.windows.record(2).InfFile = "/data/a.inf";
  f.windows.record(2).LabelFile = "/data/fe.lin";
  NoteCommonWindowPlacement(f.windows.record(2), 0, 20, 30, 400, 300);
  NoteCommonWindowPlacement(f.windows.record(3), 1, 5, 5, 5, 5);
  // With slot 1 released, the entries must come from windows 2 and 3, and window 2 keeps its own
  // number in the caption.
  f.windows.release_slot(1);
  const std::vector<CommonWindowEntry> entries = CommonProjectEntries(f.windows);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Caption, "02 Comm_2");
  // Saving and loading get the same fixed time, so the result does not depend on the day of the
  // run.
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  SpectrumSlots spectra;
  const auto project = f.dir / "noname.p20";
  ASSERT_TRUE(SaveProject(project, spectra, entries, "", now));
  const ProjectPlan plan = LoadProject(project, now);
  ASSERT_EQ(plan.common.size(), 2u);
  EXPECT_EQ(plan.common[0].InfFile, "/data/a.inf");
  EXPECT_EQ(plan.common[0].LinFile, "/data/fe.lin");
  // Window 2 was placed at 20, 30, 400, 300 pixels; times 15 that is 300, 450, 6000 and 4500 after
  // the trip through the file.
  EXPECT_EQ(plan.common[0].placement.WinLeft, 300);
  EXPECT_EQ(plan.common[0].placement.WinTop, 450);
  EXPECT_EQ(plan.common[0].placement.WinWidth, 6000);
  EXPECT_EQ(plan.common[0].placement.WinHeight, 4500);
  EXPECT_EQ(plan.common[1].placement.WinState, 1);
}

}  // namespace
}  // namespace telk::specbench
