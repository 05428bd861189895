// Settings file, activity log, line-end conversion and project files of telk-fits.
#include <gtest/gtest.h>

#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/activity_log.hpp"
#include "specbench/shell/project_files.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::write_file;

// Month and day are given as on a calendar, not as tm offsets: month 12 comes out as 12 in the
// stamps below.
std::tm at(int year, int month, int day, int h, int m, int s) {
  return telk::testing::calendar_time(year, month, day, h, m, s);
}

// With no settings file, ReadSettings writes one with its starting values. Those are written as
// they are, without the ranges, which act only when a file is read; that is why the second read
// gives other numbers than the text holds.
TEST(Settings, FirstStartWritesTheFileAndTheSecondReadsItBack) {
  telk::testing::ScratchDir dir;
  const auto ini = dir / kSettingsFileName;
  SpectrumSettings s;
  ASSERT_TRUE(ReadSettings(s, ini));
  // The comparison is byte for byte, so the order of sections and keys, the CR LF line ends and
  // the spelling True/False are all part of what is checked. A new setting has to be added here at
  // its place.
  EXPECT_EQ(read_file(ini),
            "[Path]\r\nDefaultDir=\r\nDefaultINFDir=\r\nDefault100Dir=\r\nDefault100PrgDir=\r\nDefaultBlendDir=\r\n"
            "DefaultLINDir=\r\nDefaultVALDDir=\r\nDefaultSYNDir=\r\nDefaultFluxDir=\r\n"
            "[ASCII Files]\r\nHeaderRows=1\r\nColumn_X_No=1\r\nColumn_Y_No=2\r\nMulKoe=1\r\n"
            "[Windowing]\r\nZoom_Size=5\r\nContinuumAlwaysShown=False\r\n"
            "[Global LSQ]\r\nByOrder=0\r\nByX=0\r\n"
            "[Misc]\r\nStarNameInCaption=True\r\nLineWidth=11\r\nLSQsigmas=3\r\nREFSPECcontmarks=0\r\n"
            "GenerateContmarks=0\r\nLineMaskWidthKMS=100\r\nAutoRVshift=True\r\nShowRV=True\r\nSaveCuttedEdges=False\r\n"
            "AutoFDSload=True\r\nAutoCommaToDot=False\r\nSilentMode=False\r\nExtendedClipboard=False\r\n"
            "NormalizationMethod=\r\nHMline=True\r\nCommonLargeCross=False\r\nBlackLargeCross=False\r\n"
            "Plot_Line_Connect_100=True\r\ncw(1).xtitle=Wavelength (A)\r\nATRV_UseCorrection=HELIO\r\n"
            "[Print]\r\nLeft=0\r\nTop=0\r\nWidth=0\r\nHeight=0\r\n");
  EXPECT_TRUE(s.ApplyWholeRvShift);
  SpectrumSettings second;
  ASSERT_TRUE(ReadSettings(second, ini));
  EXPECT_EQ(second.ByOrder, 1);  // the range lifts the first start's 0
  EXPECT_EQ(second.ByX, 1);
  // A 0 that is present is kept, while an absent Height reads as 80 (see the next test).
  EXPECT_EQ(second.PrintHeight, 0);
  EXPECT_EQ(second.ZoomPercent, 5.0);
  EXPECT_EQ(second.NormalizationMethod, "WHOLE");  // present but empty
  EXPECT_EQ(second.CommonXTitle, "Wavelength (A)");
  // The file holds 0, which is below the lower limit of 2.
  EXPECT_EQ(second.REFSPECcontmarks, 2);
}

// Each case writes a file with at most one key, reads it and checks the one field that belongs to
// that key. The last part checks that a changed title survives writing and reading.
TEST(Settings, RangesDefaultsAndBadValues) {
  telk::testing::ScratchDir dir;
  const auto ini = dir / kSettingsFileName;
  struct Case {
    const char* section;
    const char* key;
    // An empty string is a different case from nullptr: the key is there with nothing after the
    // equals sign, and Zoom_Size then reads as 1.
    const char* value;  // nullptr: key absent
    double expected;
  };
  // A number outside the range goes to the nearer limit: LineWidth 2 becomes 3 and 60 becomes 51.
  // An absent key and a value that is no number can give different results: LineWidth is 51 when
  // absent but 11 for "wide". Zoom_Size loses its sign before the limits apply, so -20 gives 20
  // and not 1.
  const Case cases[] = {
      {"Misc", "REFSPECcontmarks", "1", 2},    {"Misc", "REFSPECcontmarks", "500", 100},
      {"Misc", "LineWidth", "2", 3},           {"Misc", "LineWidth", "60", 51},
      {"Misc", "LineWidth", nullptr, 51},      {"Misc", "LineWidth", "wide", 11},
      {"Misc", "LSQsigmas", "0.5", 1},         {"Windowing", "Zoom_Size", "-20", 20},
      {"Windowing", "Zoom_Size", "0", 1},      {"Windowing", "Zoom_Size", "", 1},
      {"Windowing", "Zoom_Size", "75", 50},    {"Misc", "LineMaskWidthKMS", "300", 300},
      {"Misc", "LineMaskWidthKMS", "x", 100},  {"Misc", "GenerateContmarks", nullptr, 100},
      {"ASCII Files", "HeaderRows", "abc", 1}, {"ASCII Files", "Column_Y_No", nullptr, 2},
      {"Global LSQ", "ByOrder", nullptr, 7},   {"Global LSQ", "ByX", "20", 11},
      {"Print", "Height", nullptr, 80},         {"Misc", "LineMaskWidthKMS", "10000", 10000},
      {"Misc", "LineMaskWidthKMS", "20000", 10000}, {"Misc", "LineMaskWidthKMS", "1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(absent)"));
    // The absent case still writes a [Misc] section, because with no file at all ReadSettings
    // would take the first-start path instead.
    write_file(ini, c.value ? std::string("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n" : "[Misc]\r\n");
    SpectrumSettings s;
    ASSERT_TRUE(ReadSettings(s, ini));
    const std::string key = c.key;
    // A key without a branch here falls through to PrintHeight, so a case for a new key needs its
    // own branch or it checks the wrong field.
    double got = key == "REFSPECcontmarks"    ? s.REFSPECcontmarks
                 : key == "LineWidth"         ? s.LineWidth
                 : key == "LSQsigmas"         ? s.LSQsigmas
                 : key == "Zoom_Size"         ? s.ZoomPercent
                 : key == "LineMaskWidthKMS"  ? s.LineMaskWidthKMS
                 : key == "GenerateContmarks" ? s.GenerateContmarks
                 : key == "HeaderRows"        ? s.HeaderRows
                 : key == "Column_Y_No"       ? s.Column_Y_No
                 : key == "ByOrder"           ? s.ByOrder
                 : key == "ByX"               ? s.ByX
                                              : s.PrintHeight;
    EXPECT_EQ(got, c.expected);
  }
  // The X-axis title comes back after a restart; other sections of the file are kept.
  write_file(ini, "[EWclipboard]\r\nEW=1\r\n");
  SpectrumSettings s;
  ASSERT_TRUE(ReadSettings(s, ini));
  s.CommonXTitle = "Velocity (km/s)";
  ASSERT_TRUE(WriteSettings(s, ini));
  SpectrumSettings back;
  // Read into a fresh object, so the title can only have come from the file.
  ASSERT_TRUE(ReadSettings(back, ini));
  EXPECT_EQ(back.CommonXTitle, "Velocity (km/s)");
  EXPECT_EQ(platform::read_profile_string(ini, "EWclipboard", "EW"), "1");
}

// The caller passes the time in, so both the records and the name of the renamed log can be
// predicted exactly.
TEST(ActivityLog, RecordsAndRollOver) {
  telk::testing::ScratchDir dir;
  const auto log = dir / kLogFileName;
  const std::tm t = at(2024, 12, 31, 23, 59, 7);
  // The time part has dashes as well, not colons; the same text ends the name of the renamed log
  // below.
  EXPECT_EQ(LogTimeStamp(t), "12-31-2024T23-59-07");
  ASSERT_TRUE(AppendToLog(log, "/data/a.fits", "OPEN", t));
  ASSERT_TRUE(AppendToLog(log, "/data/b.fits", "WRITE", t));
  EXPECT_EQ(read_file(log), "\"/data/a.fits\",\"OPEN\",\"12-31-2024T23-59-07\"\r\n"
                            "\"/data/b.fits\",\"WRITE\",\"12-31-2024T23-59-07\"\r\n");
  // Exactly 1,000,000 bytes: appended to; the next record renames it.
  write_file(log, std::string(1000000, 'x'));
  ASSERT_TRUE(AppendToLog(log, "c", "OPEN", t));
  // The record is 34 bytes: 3 for the quoted "c", 6 for "OPEN", 21 for the quoted 19-character
  // stamp, 2 commas and CR LF.
  EXPECT_EQ(std::filesystem::file_size(log), 1000000u + 34u);
  ASSERT_TRUE(AppendToLog(log, "d", "OPEN", t));
  // The size is checked before the record is added, and only a log above 1,000,000 bytes is
  // renamed. At exactly the limit "c" was still appended; at 1,000,034 the log moves away whole
  // and "d" opens a new one.
  EXPECT_EQ(std::filesystem::file_size(dir / "telk-fits.log12-31-2024T23-59-07"), 1000034u);
  EXPECT_EQ(read_file(log), "\"d\",\"OPEN\",\"12-31-2024T23-59-07\"\r\n");
}

TEST(ActivityLog, LineEndConversion) {
  telk::testing::ScratchDir dir;
  struct Case {
    std::string in;
    // 1 writes CR LF line ends, 0 writes LF.
    int mode;
    std::string out;
  };
  // LF, CR LF and a lone CR each count as one line end on input, so text that already has the
  // wanted ends passes unchanged instead of gaining a second CR. A last line without an end is
  // given one ("a\rb" ends in CR LF), blank lines stay, and an empty file stays empty.
  const Case cases[] = {
      {"a\nb\n", 1, "a\r\nb\r\n"},      {"a\r\nb\r\n", 1, "a\r\nb\r\n"}, {"a\r\nb\r\n", 0, "a\nb\n"},
      {"a\nb\n", 0, "a\nb\n"},          {"a\rb", 1, "a\r\nb\r\n"},       {"", 1, ""},
      {"a\n\nb", 0, "a\n\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    write_file(dir / "src.txt", c.in);
    write_file(dir / "dst.txt", std::string(100, 'z'));  // a longer old target leaves no tail
    std::vector<std::string> messages;
    ConvertTextFileLineEnds(dir / "src.txt", dir / "dst.txt", c.mode, 0, [&](std::string_view t) { messages.emplace_back(t); });
    EXPECT_EQ(read_file(dir / "dst.txt"), c.out);
    EXPECT_TRUE(messages.empty());
  }
  // The -1 asks for the source to be deleted after the conversion; the loop above passes 0.
  ConvertTextFileLineEnds(dir / "src.txt", dir / "dst.txt", 1, -1, {});
  EXPECT_FALSE(std::filesystem::exists(dir / "src.txt"));
  std::vector<std::string> messages;
  ConvertTextFileLineEnds(dir / "missing.txt", dir / "dst.txt", 1, -1, [&](std::string_view t) { messages.emplace_back(t); });
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests that the message begins with
  // "Error: ".
  EXPECT_EQ(messages[0].rfind("Error: ", 0), 0u);
  EXPECT_NE(messages[0].find("\r\nNumber: 2"), std::string::npos);
}

// A target named over an existing spectrum (a Telfit file saved over star.fits): the text replaces the spectrum
// through the pair's write path, and an FDS file the spectrum names beside it is kept aside whole (star.fds.old), not
// left beside a text file; a spectrum naming no FDS file, or an FDS file that is not there, keeps nothing aside.
TEST(LineEnds, TargetOverASpectrumKeepsItsFdsFileAside) {
  for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
    // A new folder for each case, so an FDS file kept aside in one cannot satisfy the check of the
    // next.
    telk::testing::ScratchDir dir;
    const telk::testing::SpectrumNamingFds star(dir.path(), c);
    write_file(dir / "star.fits.dos", "a\r\nb\r\n");
    std::vector<std::string> messages;
    // The CR LF text beside the spectrum is converted to LF over it, and the source is deleted.
    ConvertTextFileLineEnds(dir / "star.fits.dos", star.spectrum(), 0, -1,
                            [&](std::string_view t) { messages.emplace_back(t); });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(read_file(star.spectrum()), "a\nb\n");
    star.expect_kept_aside("text file");
  }
}

// Saves slots with a gap and a vanished file, compares the project text byte for byte and loads it
// back as a plan. Further files then check a compact project, a missing one, names with "*" and
// the polarimetry variant, which reuses the slots made here.
TEST(Projects, SaveInSlotOrderAndLoadThePlan) {
  telk::testing::ScratchDir dir;
  SpectrumSlots spectrum_slots;
  for (int i = 1; i <= 4; ++i) {
    const int16_t s = spectrum_slots.append_slot();
    SpectrumRecord& r = spectrum_slots.record(s);
    // The trailing blanks are there to show that Object= is written without trimming.
    r.ObjectName = "star" + std::to_string(i) + "     ";
    r.FilePath = (dir / ("s" + std::to_string(i) + ".fits")).string();
    // Each record gets its own order number, so an item that came from the wrong slot shows up in
    // the comparison.
    r.CurrentOrder = static_cast<int16_t>(i);
    r.WinWidth = 6000;
    r.WinHeight = 4000;
    write_file(r.FilePath, "x");
  }
  // Leaves a gap between slots 1 and 3. Items are numbered without it: star3 becomes Item2 and
  // star4 becomes Item3.
  spectrum_slots.release(2);
  // Only the file on disk goes; the slot stays in use. Saving therefore still lists s4 as Item3,
  // and it is the loading that finds it missing.
  std::filesystem::remove(spectrum_slots.record(4).FilePath);
  // The placement is in the order state, left, top, width, height.
  const std::vector<CommonWindowEntry> common = {{"01 Comm_1", "", "", {2, 0, 0, 9000, 7000}}};
  const auto p20 = dir / "a.p20";
  ASSERT_TRUE(SaveProject(p20, spectrum_slots, common, "", at(2024, 12, 31, 23, 59, 7)));
  const std::string s1 = (dir / "s1.fits").string(), s3 = (dir / "s3.fits").string(), s4 = (dir / "s4.fits").string();
  // Builds the text expected for one item. The window size is fixed in it because the loop above
  // gives the records the same one.
  auto item = [](int n, const std::string& object, const std::string& file, int order) {
    return "[Item" + std::to_string(n) + "]\r\nObject=" + object + "\r\nFile=" + file + "\r\nFDS=\r\nFF=\r\nLinFile=\r\n" +
           "CurrentOrder=" + std::to_string(order) +
           "\r\nWinState=0\r\nWinLeft=0\r\nWinTop=0\r\nWinWidth=6000\r\nWinHeight=4000\r\n";
  };
  EXPECT_EQ(read_file(p20), "[100_files_Project]\r\nItems=3\r\nCommon_Windows=1\r\nDate=12/31/24\r\nTime=23:59\r\n"
                            "Polar_Mask_in_Project=\r\n" +
                                item(1, "star1     ", s1, 1) + item(2, "star3     ", s3, 3) +
                                item(3, "star4     ", s4, 4) +
                                "[CommonWin1]\r\nCaption=01 Comm_1\r\nFile=\r\nLinFile=\r\nWinState=2\r\nWinLeft=0\r\n"
                                "WinTop=0\r\nWinWidth=9000\r\nWinHeight=7000\r\n");
  const ProjectPlan plan = LoadProject(p20, at(2024, 12, 31, 23, 59, 7));
  ASSERT_TRUE(plan.found);
  ASSERT_EQ(plan.spectra.size(), 2u);  // s4 is missing
  // Index 1 is Item2, the spectrum of slot 3.
  EXPECT_EQ(plan.spectra[1].File, s3);
  EXPECT_EQ(plan.spectra[1].CurrentOrder, 3);
  // True because the item carries WinWidth and WinHeight; the compact project below has neither
  // and gives false.
  EXPECT_TRUE(plan.spectra[0].has_size);
  // The log sits beside the project, named by adding ".log" to its full name, and has seconds in
  // its time, which the project's own Time= leaves out.
  EXPECT_EQ(read_file(dir / "a.p20.log"), "File not found: " + s4 + " 12/31/24 23:59:07\r\n");
  // This window has an empty File=, which is not treated as a missing file: it is in the plan and
  // adds no line to the log.
  ASSERT_EQ(plan.common.size(), 1u);
  EXPECT_EQ(plan.common[0].placement.WinState, 2);

  // Lumisift's compact project: no Common_Windows, order 0 opens order 1, odd states stay normal.
  write_file(dir / "l.p20", "[100_files_Project]\r\nItems=2\r\n[Item1]\r\nFile=" + s1 +
                                "\r\nCurrentOrder=0\r\nWinState=5\r\n[Item2]\r\nObject=x\r\n");
  const ProjectPlan lumisift = LoadProject(dir / "l.p20", at(2024, 1, 1, 0, 0, 0));
  // Items says 2, but Item2 has no File= and so yields no spectrum.
  ASSERT_EQ(lumisift.spectra.size(), 1u);
  EXPECT_EQ(lumisift.spectra[0].CurrentOrder, 1);
  // The file says 5, outside the states taken over, so the window falls back to 0; the 2 saved
  // above was kept.
  EXPECT_EQ(lumisift.spectra[0].placement.WinState, 0);
  EXPECT_FALSE(lumisift.spectra[0].has_size);
  EXPECT_TRUE(lumisift.common.empty());
  EXPECT_EQ(LoadProject(dir / "none.p20", {}).message, "Project file " + (dir / "none.p20").string() + " not found...");
  // File= is a name: a pattern that matches s1.fits is a missing file, and a name with "*" in it is found.
  const std::string pattern = (dir / "s*fits").string(), starred = (dir / "x*y.fits").string();
  write_file(starred, "x");
  write_file(dir / "w.p20", "[100_files_Project]\r\nItems=2\r\n[Item1]\r\nFile=" + pattern + "\r\n[Item2]\r\nFile=" +
                                starred + "\r\n");
  const ProjectPlan wild = LoadProject(dir / "w.p20", at(2024, 1, 2, 3, 4, 5));
  // s1.fits and s3.fits are both on disk and match the pattern, so a lookup that expanded "*"
  // would have found a file for Item1 as well.
  ASSERT_EQ(wild.spectra.size(), 1u);
  EXPECT_EQ(wild.spectra[0].File, starred);
  // The pattern is logged as it was written, and the date has the month first, padded to two
  // digits.
  EXPECT_EQ(read_file(dir / "w.p20.log"), "File not found: " + pattern + " 01/02/24 03:04:05\r\n");

  // The polarimetry variant names its four sections in Items.
  ASSERT_TRUE(SavePolarimetryProject(dir / "pol.p20", spectrum_slots, std::array<int16_t, 4>{1, 3, 4, 1}, {},
                                     at(2024, 12, 31, 23, 59, 7)));
  // Counts sections and not different spectra: slot 1 is given twice and still makes four items.
  EXPECT_EQ(platform::read_profile_string(dir / "pol.p20", "100_files_Project", "Items"), "4");
  // The fourth section is slot 1 again, so it names the same file as the first.
  EXPECT_EQ(platform::read_profile_string(dir / "pol.p20", "Item4", "File"), s1);
  // A key that the items of an ordinary project, compared in full above, do not have.
  EXPECT_EQ(platform::read_profile_string(dir / "pol.p20", "Item2", "ShiftWave(RVscale)"), "0");
}

}  // namespace
}  // namespace telk::specbench
