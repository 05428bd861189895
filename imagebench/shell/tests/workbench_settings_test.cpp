/*
 * Checks how the workbench settings are read from INI text and written back to a file. Most cases
 * go through load_text, which parses a string in memory against a fixed screen size, so the window
 * defaults come out the same on every machine. The save cases work on a file in a scratch
 * directory and compare its whole text, which also pins key order, line ends and number format.
 * Together they fix the defaults, the repair of values out of range, and the survival of keys that
 * the settings do not own.
 */
#include "imagebench/shell/workbench_settings.hpp"

#include <gtest/gtest.h>

#include "platform/profile.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// The screen is 28800 x 16200 twips, at 15 twips to the pixel. The default window is placed a
// tenth in from the top and left and takes nine tenths of each side: 16200 * 0.9 = 14580 high and
// 28800 * 0.9 = 25920 wide.
const ScreenTwips kScreen{1920 * 15, 1080 * 15};

// Starts from a fresh struct on each call, so nothing carries over between two texts. The image
// width `naxis1` matters for the default of VertX2.
WorkbenchSettings load_text(const std::string& ini_text, std::int32_t naxis1 = 0) {
  WorkbenchSettings s;
  LoadWorkbenchSettings(s, platform::Profile::parse(ini_text), kScreen, naxis1);
  return s;
}

TEST(WorkbenchSettings, EmptyFileGivesEveryDefault) {
  const WorkbenchSettings s = load_text("");
  EXPECT_EQ(s.main_window.top, 1620);    // 16200 / 10
  EXPECT_EQ(s.main_window.left, 2880);   // 28800 / 10
  EXPECT_EQ(s.main_window.height, 14580);
  EXPECT_EQ(s.main_window.width, 25920);
  EXPECT_EQ(s.mask_edit_window.width, 25920);
  EXPECT_EQ(s.mask_edit_zoom, 5);
  EXPECT_EQ(s.Ycut_pm, 5);
  EXPECT_EQ(s.Xcut_pm, 5);
  EXPECT_EQ(s.TiltMapmaxLimit, 40000);
  EXPECT_EQ(s.TiltMapminLimit, 1000);
  EXPECT_EQ(s.vshiftDn, 5);
  EXPECT_EQ(s.vshiftUp, 5);
  EXPECT_EQ(s.TiltMapstp, 100);
  EXPECT_EQ(s.palette, 3);
  EXPECT_FALSE(s.extraction.MaskCentering);
  EXPECT_FALSE(s.extraction.SwapWavelengthScale);
  EXPECT_TRUE(s.SwapByte);  // standard big-endian FITS by default
  EXPECT_FALSE(s.CreateMaskByGravCent);
  EXPECT_FALSE(s.TranImage);
  EXPECT_EQ(s.extraction.OnlySaved, 3);
  EXPECT_EQ(s.extraction.LeftClip, 0);
  EXPECT_EQ(s.extraction.RightClip, 0);
  EXPECT_EQ(s.step_x, 1);
  EXPECT_EQ(s.step_y, 1);
  EXPECT_EQ(s.shift_dz, -1);
  EXPECT_EQ(s.zoom_grw, 20);
  EXPECT_EQ(s.DefaultPath, "/");
  const ExtractionSettings& e = s.extraction;
  EXPECT_EQ(e.Method, "SIMPLE");
  EXPECT_FALSE(e.GraphicOutput);
  EXPECT_EQ(e.SubstBack, "YES");
  EXPECT_EQ(e.CorrelatePie, "NO");
  EXPECT_EQ(e.OrderSegm, "NO");
  EXPECT_EQ(e.RebinProfile, "NO");
  EXPECT_EQ(e.SplineDegX, 5);
  EXPECT_EQ(e.CleanChunkSizeLimit, 200);
  EXPECT_EQ(e.Extraction_Clean_Sigma, 3);
  EXPECT_EQ(e.SplineDegXMaxIter, 1);
  EXPECT_EQ(e.OrderSegments, 1);
  EXPECT_EQ(e.ADU, 1.0f);
  EXPECT_EQ(e.NOISE, 0.0f);
  EXPECT_EQ(e.CenteringAperture, 1);
  EXPECT_EQ(e.ProfBin, 1);
  EXPECT_EQ(e.Aperture, 1);
  EXPECT_FALSE(e.SaveBackgroundImage);
  EXPECT_EQ(e.MethodOfyFit, "POLY3");
  EXPECT_EQ(e.SearchMinByY, 1);
  EXPECT_EQ(e.SearchMinByX, 0);
  EXPECT_EQ(e.DistBetweenYCuts, 10);
  EXPECT_FALSE(e.Gapless);
  EXPECT_EQ(e.VertX1, 1);
  EXPECT_EQ(e.VertX2, 0);
  EXPECT_EQ(e.ClpX1, 0);
  EXPECT_EQ(e.ClpX2, 0);
  EXPECT_FALSE(e.FlipOrders);
  EXPECT_EQ(e.ExtractionScope, "CURRENT");
  // VertX2 has no fixed default: it takes the image width handed to the load, so 0 gives 0 above
  // and 2048 gives 2048 here.
  EXPECT_EQ(load_text("", 2048).extraction.VertX2, 2048);
}

// The keys do not share one repair rule. Some fall back to the default (CleanChunkSizeLimit=9
// gives 200), others move to the nearest limit (DistBetweenYCuts=3 gives 5, although the default
// is 10). A change to one rule must therefore not be applied to all keys.
TEST(WorkbenchSettings, ChecksReplaceValuesOutOfRange) {
  const WorkbenchSettings s = load_text(
      "[Misc]\nPalette(1-BW;2-IBW;3-LOG)=0\nZoom-grw=4.9\nOnlySaved=0\nDefaultPath=/data\n"
      "Step-ByX=2.5abc\nStep-ByY=\nShift-DZ=-2.5\nSwapByte=false\nTranImage=1\nMaskCentering=yes\n"
      "[Extraction]\nCleanChunkSizeLimit=9\nExtraction_Clean_Sigma=2\nSplineDegX=1.5\nDistBetweenYCuts=3\n"
      "SearchMinByY=-2\nADU=0.5\nNOISE=-1\nSplineDegXMaxIter=0.5\nOrderSegments=0\nCenteringAperture=0.9\n"
      "ProfBin=-1\nAperture=0\nSearchMinByX=-1\nVertX1=0\nClpX1=-3\nClpX2=-3\nVertX2=77\n"
      "[Windowing]\nTop=100.5\nLeft=101.5\n[MaskEditWindow]\nYcut_pm=99999\n");
  // 0 and 7 lie on either side of the range 1 to 3, and both give the default 3; the 2 inside it
  // is kept.
  EXPECT_EQ(s.palette, 3);
  EXPECT_EQ(load_text("[Misc]\nPalette(1-BW;2-IBW;3-LOG)=7\n").palette, 3);
  EXPECT_EQ(load_text("[Misc]\nPalette(1-BW;2-IBW;3-LOG)=2\n").palette, 2);
  // 4.9 is just under the limit of 5 and goes to the default 20, not up to 5; 5 itself is
  // accepted.
  EXPECT_EQ(s.zoom_grw, 20);
  EXPECT_EQ(load_text("[Misc]\nZoom-grw=5\n").zoom_grw, 5);
  // 0 is raised to the limit 1 instead of going back to the default 3.
  EXPECT_EQ(s.extraction.OnlySaved, 1);
  // The missing slash at the end is added, so that a file name can be appended directly.
  EXPECT_EQ(s.DefaultPath, "/data/");
  // The number is taken from the start of the text: "2.5abc" reads as 2.5.
  EXPECT_EQ(s.step_x, 2.5);
  EXPECT_EQ(s.step_y, 1);      // empty value: the default
  EXPECT_EQ(s.shift_dz, -2);   // halves to even
  EXPECT_FALSE(s.SwapByte);
  EXPECT_TRUE(s.TranImage);
  // "yes" does not count as true, while the "1" of TranImage above does.
  EXPECT_FALSE(s.extraction.MaskCentering);
  // Window positions are whole twips, and halves go to the even neighbour: 100.5 gives 100 and
  // 101.5 gives 102.
  EXPECT_EQ(s.main_window.top, 100);
  EXPECT_EQ(s.main_window.left, 102);
  EXPECT_EQ(s.Ycut_pm, 32767);  // held at the end of a 16-bit key
  const ExtractionSettings& e = s.extraction;
  EXPECT_EQ(e.CleanChunkSizeLimit, 200);
  // Raised to the limit 2.5, not set to the default 3.
  EXPECT_EQ(e.Extraction_Clean_Sigma, 2.5);
  EXPECT_EQ(e.SplineDegX, 2);
  EXPECT_EQ(e.DistBetweenYCuts, 5);
  EXPECT_EQ(e.SearchMinByY, 0);
  // A gain below 1 is one the options window accepts and stores: it is kept; only 0 or less is replaced.
  EXPECT_EQ(e.ADU, 0.5f);
  EXPECT_EQ(load_text("[Extraction]\nADU=0\n").extraction.ADU, 1.0f);
  EXPECT_EQ(load_text("[Extraction]\nADU=-2\n").extraction.ADU, 1.0f);
  EXPECT_EQ(load_text("[Extraction]\nADU=2.25\n").extraction.ADU, 2.25f);
  EXPECT_EQ(e.NOISE, 0.0f);
  EXPECT_EQ(e.SplineDegXMaxIter, 1);
  EXPECT_EQ(e.OrderSegments, 1);
  EXPECT_EQ(e.CenteringAperture, 1);
  EXPECT_EQ(e.ProfBin, 1);
  EXPECT_EQ(e.Aperture, 1);
  EXPECT_EQ(e.SearchMinByX, 0);
  EXPECT_EQ(e.VertX1, 1);
  EXPECT_EQ(e.ClpX1, 0);
  EXPECT_EQ(e.ClpX2, 0);
  // A value in the file wins over the image width, which is 0 in this load.
  EXPECT_EQ(e.VertX2, 77);
}

// The exact text of a save with nothing but defaults: CRLF line ends, True and False for flags,
// and a key with nothing after "=" for an empty string. The [Extraction] values are not part of
// what is saved.
constexpr const char* kDefaultsWritten =
    "[Misc]\r\n"
    "DefaultPath=/\r\n"
    "DefaultTiltMaskPath=\r\n"
    "Palette(1-BW;2-IBW;3-LOG)=3\r\n"
    "MaskCentering=False\r\n"
    "SwapWavelengthScale=False\r\n"
    "SwapByte=True\r\n"
    "CreateMaskByGravCent=False\r\n"
    "TranImage=False\r\n"
    "Step-ByX=1\r\n"
    "Step-ByY=1\r\n"
    "Shift-DZ=-1\r\n"
    "Zoom-grw=20\r\n"
    "LeftClip=0\r\n"
    "RightClip=0\r\n"
    "OnlySaved=3\r\n"
    "[MaskEditWindow]\r\n"
    "Ycut_pm=5\r\n"
    "Xcut_pm=5\r\n"
    "vshiftUp=5\r\n"
    "vshiftDn=5\r\n"
    "TiltMapmaxLimit=40000\r\n"
    "TiltMapminLimit=1000\r\n"
    "TiltMapstp=100\r\n"
    "referenceRule=\r\n";

TEST(WorkbenchSettings, SaveWritesTheKeysInOrderAndWindowOnlyWhenNormal) {
  ScratchDir dir;
  WorkbenchSettings s;
  s.ini_path = dir / "telk.ini";
  // Nothing has written telk.ini at this point, so the load has to supply the defaults by itself.
  LoadWorkbenchSettings(s, kScreen, 0);
  ASSERT_TRUE(SaveWorkbenchSettings(s, /*window_normal=*/false));
  EXPECT_EQ(read_file(s.ini_path), kDefaultsWritten);

  // Saving again over the first file must leave the earlier text byte for byte the same and add
  // [Windowing] at the end.
  ASSERT_TRUE(SaveWorkbenchSettings(s, /*window_normal=*/true));
  EXPECT_EQ(read_file(s.ini_path), std::string(kDefaultsWritten) +
                                       "[Windowing]\r\nTop=1620\r\nHeight=14580\r\nLeft=2880\r\nWidth=25920\r\n");
}

TEST(WorkbenchSettings, RoundTripKeepsValuesAndTheToolSections) {
  ScratchDir dir;
  const auto ini = dir / "telk.ini";
  // [MaskCreate], AveVectorsPattern and GraphTop belong to other tools. They must keep their
  // values and places: known keys are updated where they stand, and new ones go to the end of
  // their section, so DefaultTiltMaskPath lands after AveVectorsPattern.
  write_file(ini,
             "[MaskCreate]\r\nAuto=1\r\n[Misc]\r\nDefaultPath=/old/\r\nAveVectorsPattern=*ec.*\r\n"
             "[Windowing]\r\nTop=7\r\nHeight=8\r\nLeft=9\r\nWidth=10\r\nGraphTop=3\r\n");
  WorkbenchSettings s;
  s.ini_path = ini;
  LoadWorkbenchSettings(s, kScreen, 0);
  s.DefaultPath = "/data/night 1/";
  s.extraction.DefaultTiltMaskPath = "/data/a.tilt-rez";
  s.palette = 1;
  s.SwapByte = false;
  s.TranImage = true;
  s.step_x = 0.5;
  s.step_y = 2.25;
  s.shift_dz = -300;
  s.zoom_grw = -35.5;  // zoomed graph: the file keeps the width
  s.extraction.OnlySaved = 4;
  // Written as "0.25", whereas the step of 0.5 above is written as ".5" without the leading zero;
  // both forms must read back to the same number.
  s.TiltMapmaxLimit = 0.25;
  // The spaces at both ends are lost on the way to the file, which gets "rule 1".
  s.extraction.referenceRule = "  rule 1  ";
  // The members run top, left, height, width, while the file lists Top, Height, Left, Width.
  s.main_window = {15, 30, 4500, 6000};
  ASSERT_TRUE(SaveWorkbenchSettings(s, true));
  EXPECT_EQ(read_file(ini),
            "[MaskCreate]\r\nAuto=1\r\n"
            "[Misc]\r\nDefaultPath=/data/night 1/\r\nAveVectorsPattern=*ec.*\r\n"
            "DefaultTiltMaskPath=/data/a.tilt-rez\r\nPalette(1-BW;2-IBW;3-LOG)=1\r\nMaskCentering=False\r\n"
            "SwapWavelengthScale=False\r\nSwapByte=False\r\nCreateMaskByGravCent=False\r\nTranImage=True\r\n"
            "Step-ByX=.5\r\nStep-ByY=2.25\r\nShift-DZ=-300\r\nZoom-grw=35.5\r\nLeftClip=0\r\nRightClip=0\r\n"
            "OnlySaved=4\r\n"
            "[Windowing]\r\nTop=15\r\nHeight=4500\r\nLeft=30\r\nWidth=6000\r\nGraphTop=3\r\n"
            "[MaskEditWindow]\r\nYcut_pm=5\r\nXcut_pm=5\r\nvshiftUp=5\r\nvshiftDn=5\r\nTiltMapmaxLimit=0.25\r\n"
            "TiltMapminLimit=1000\r\nTiltMapstp=100\r\nreferenceRule=rule 1\r\n");

  // A second struct makes sure that the values come from the file and not from what `s` still
  // holds.
  WorkbenchSettings back;
  back.ini_path = ini;
  LoadWorkbenchSettings(back, kScreen, 0);
  EXPECT_EQ(back.DefaultPath, "/data/night 1/");
  EXPECT_EQ(back.palette, 1);
  EXPECT_FALSE(back.SwapByte);
  EXPECT_TRUE(back.TranImage);
  EXPECT_EQ(back.step_x, 0.5);
  EXPECT_EQ(back.step_y, 2.25);
  EXPECT_EQ(back.shift_dz, -300);
  // The minus sign set before saving does not come back, because the file holds only the size
  // 35.5.
  EXPECT_EQ(back.zoom_grw, 35.5);
  EXPECT_EQ(back.extraction.OnlySaved, 4);
  EXPECT_EQ(back.TiltMapmaxLimit, 0.25);
  EXPECT_EQ(back.main_window.top, 15);
  EXPECT_EQ(back.main_window.width, 6000);
}

}  // namespace
}  // namespace telk::imagebench
