/*
 * Drives the averaging window end to end: a test writes small spectra into a scratch folder, opens
 * an AveragingWindow on several chosen files or on a single list file, calls start() and then
 * run_until_pause(), and compares the log, the files on disk and the saved profile. start() checks
 * the texts and may refuse, leaving the window idle, so nothing runs before it has succeeded. The
 * first two tests cover the naming and list-reading functions that the later runs depend on. Some
 * logs are compared in full, so blanks and line ends count.
 */
#include <gtest/gtest.h>

#include "imagebench/averaging/averaging_window.hpp"
#include "imagebench/averaging/canvas_plot_sink.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench::averaging {
namespace {

using telk::testing::card;
using telk::testing::value_card;
using testing::card_of;
using testing::fits_rows;
using testing::fits_spectrum;

// A grid result takes the folder and extension of the given path, and builds the name from the
// object, "_", the suffix and the file count. For n5_ec.fits, "HD 123", "ave" and 5 this gives
// HD_123_ave5.fits.
TEST(ResultNames, GridAndListRules) {
  EXPECT_EQ(GridResultName("/obs/n5_ec.fits", "HD 123", "ave", 5), "/obs/HD_123_ave5.fits");
  // A suffix made of blanks falls back to "ave", and the extension keeps its case.
  EXPECT_EQ(GridResultName("/obs/x.FITS", "X", "  ", 1), "/obs/X_ave1.FITS");
  EXPECT_EQ(GridResultName("/obs/x.200", "X", "s", 2), "/obs/X_s2.200");
  // Only the file name changes: a folder with a blank stays, an object with "/" cannot leave the folder.
  EXPECT_EQ(GridResultName("/my obs/a.fits", "A/B", "ave", 2), "/my obs/A_B_ave2.fits");
  // An empty object leaves nothing before the separator, and an empty suffix falls back to "ave"
  // just as blanks do.
  EXPECT_EQ(GridResultName("/obs/a.fits", "", "", 2), "/obs/_ave2.fits");
  // The separator is added whatever the parts already contain: "HD123_x00_", "_" and "_ave" give
  // three underscores in a row.
  EXPECT_EQ(ListResultName("/obs/HD123_x00_", "_ave", 3), "/obs/HD123_x00___ave3.fits");
  EXPECT_EQ(ListResultName("/obs/HD123_x00_", "ave", 3), "/obs/HD123_x00__ave3.fits");
  // An upper-case ".FITS" is taken off the list name and put back after the count. The lower-case
  // ".fits" in the next case stays inside the name and a second extension follows it.
  EXPECT_EQ(ListResultName("/obs/HD1.FITS", "ave", 3), "/obs/HD1_ave3.FITS");
  EXPECT_EQ(ListResultName("/obs/HD1.fits", "ave", 3), "/obs/HD1.fits_ave3.fits");
  // The number is padded to five digits; the run tests look for leftovers under this exact form.
  EXPECT_EQ(TemporaryName("/obs/a.fits", 3, ".fits"), "/obs/Telk20Txx00003.fits");
}

TEST(ListFile, TitleAndGroups) {
  struct Title {
    const char* line;
    bool found;
    int a, b;
  };
  // The marker is found anywhere in the line but must match in case. Digits directly behind it
  // give the two offsets, so "ODD+EVEN12+13" yields 12 and 13; without digits both stay 0.
  for (Title t : {Title{"ODD+EVEN \tOBJECT", true, 0, 0}, Title{"x ODD+EVEN2+1 y", true, 2, 1},
                  Title{"title ODD+EVEN", true, 0, 0}, Title{"ODD+EVEN12+13", true, 12, 13},
                  Title{"odd+even", false, 0, 0}}) {
    OddEvenTitle o = ParseOddEvenTitle(t.line);
    EXPECT_EQ(o.found, t.found) << t.line;
    EXPECT_EQ(o.a, t.a) << t.line;
    EXPECT_EQ(o.b, t.b) << t.line;
  }
  telk::testing::ScratchDir dir;
  // After the title, tab-indented lines are members and an unindented line names and closes their
  // group. Block C ends at a blank line and block E at the end of the file, both without a name.
  telk::testing::write_file(dir / "l.txt",
                            "title\r\n\tA a1.fits\r\n\tA a2.fits\r\nR\r\n\r\n\tB b1.fits\r\n\tB b2.fits\r\n\tB b3.fits\r\n"
                            "S\r\n\tC c1.fits\r\n\r\n\tD d1.fits\r\n\tD d2.fits\r\nsub/T\r\n\tE e.fits\r\n");
  // A missing file is reported through the flag, not by an exception.
  EXPECT_FALSE(ReadAveragingList(dir / "none.txt").readable);
  AveragingList l = ReadAveragingList(dir / "l.txt");
  EXPECT_TRUE(l.readable);
  // Members of unnamed blocks are counted too: 2 + 3 + 1 + 2 + 1 = 9.
  EXPECT_EQ(l.member_count, 9);
  ASSERT_EQ(l.groups.size(), 3u);
  // Bare names are resolved against the folder of the list file, for members as well as for the
  // group name.
  EXPECT_EQ(l.groups[0].files, (std::vector<std::string>{(dir / "a1.fits").string(), (dir / "a2.fits").string()}));
  EXPECT_EQ(l.groups[0].name, (dir / "R").string());
  EXPECT_EQ(l.groups[1].files.size(), 3u);
  // These are d1 and d2; c1 was dropped at the blank line instead of being carried into this
  // group.
  EXPECT_EQ(l.groups[2].files.size(), 2u);
  // The entries run parallel to the groups: empty for a usable name, the name itself where it
  // contains a folder part.
  EXPECT_EQ(l.bad_names, (std::vector<std::string>{"", "", "sub/T"}));
}

// Shared ground for the run tests. Member order matters: the scratch folder is declared first, so
// it is destroyed last, after the profile that was loaded from it.
class RunTest : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  FitsModule fits{[](std::string_view) {}};
  platform::ScriptedDialogs dialogs;
  platform::Profile ini;

  // Loading from an empty file means no stored setting influences a run. Tests reload the same
  // file from disk to see what start() saved.
  void SetUp() override {
    telk::testing::write_file(dir / "telk.ini", "");
    ini = platform::Profile::load(dir / "telk.ini");
  }
  // Writes a spectrum of two identical rows with a 300 s exposure and returns its full path. List
  // tests ignore the path because their lists use bare names.
  std::string spectrum(const std::string& name, const std::string& object, float level, const char* mjd) {
    std::vector<float> row;
    // Level 100 gives 100, 101, 102, 103, 100 and so on, so an averaged pixel can be predicted
    // from its index.
    for (int i = 0; i < 25; ++i) row.push_back(level + static_cast<float>(i % 4));
    telk::testing::write_file(dir / name,
                              fits_spectrum({row, row}, {value_card("OBJECT", "'" + object + "'"),
                                                         value_card("EXPTIME", "300."), value_card("MJD-OBS", mjd)}));
    return (dir / name).string();
  }
  // Builds the selection without reading the disk, so it also serves for list files and for paths
  // that don't exist. The 25 and 2 repeat the row length and row count written by spectrum().
  ChosenFiles chosen(const std::vector<std::pair<std::string, std::string>>& files) {
    ChosenFiles c;
    c.job = "Select Extracted Spectra to Average";
    for (auto& [path, object] : files) c.files.push_back({path, object, 5760, 25, 2, 0, 1, -32});
    return c;
  }
};

TEST_F(RunTest, GridRunLogsEveryStepAndWritesOneResultPerObject) {
  std::string v1 = spectrum("v1.fits", "Vega", 100, "53000.1");
  std::string v2 = spectrum("v2.fits", "Vega", 100, "53000.2");
  std::string v3 = spectrum("v3.fits", "Vega", 100, "53000.3");
  std::string w1 = spectrum("w1.fits", "vega", 200, "53000.4");
  // The files are given out of order on purpose. Grouping is case-sensitive, so "Vega" and "vega"
  // remain two objects, and the log lists "Vega" first.
  AveragingWindow w(AveragingVariant::Current, chosen({{w1, "vega"}, {v3, "Vega"}, {v1, "Vega"}, {v2, "Vega"}}),
                    ini, dialogs, fits);
  EXPECT_FALSE(w.list_mode());
  w.n_sigma_text = "3";
  w.start();
  ASSERT_EQ(w.state(), RunState::Running);
  w.run_until_pause();
  EXPECT_EQ(w.state(), RunState::Done);
  const std::string d = dir.path().string() + "/";
  // Three files take two progress steps, while an object with a single file is copied without any.
  EXPECT_EQ(w.log_text(),
            "Files=4\r\nMedian Window=21\r\nClip (Sigma)=3\r\n\r\nObjects= 2\r\n1 Vega 3\r\n2 vega 1\r\n"
            "... begin (AveCoe=1)\r\n"
            "1 Vega 3 files averaged\r\n 1 of 3\r\n 2 of 3\r\n->" + d + "Vega_ave3.fits\r\n=================\r\n"
            "2 vega 1 file - Copied\r\n=================\r\n+++ All Done +++\r\n");
  // Column 1 of a level 100 spectrum holds 101, and averaging three equal spectra must leave it
  // unchanged.
  EXPECT_EQ(fits_rows(d + "Vega_ave3.fits", 25, 2)[0][1], 101.0f);
  // Exposure times add up: 3 x 300 s = 900 s.
  EXPECT_EQ(card_of(d + "Vega_ave3.fits", "EXPTIME"), card(value_card("EXPTIME", "900")));
  // The one-file copy keeps its EXPTIME and gets the mid-exposure keywords.
  EXPECT_EQ(card_of(d + "vega_ave1.fits", "EXPTIME"), card(value_card("EXPTIME", "300.")));
  // MJD 53000.4 is 27 December 2003 at 09:36:00; half of the 300 s exposure adds 2 min 30 s, which
  // gives 09:38:30.
  EXPECT_EQ(card_of(d + "vega_ave1.fits", "TELK-DATE-OBS-MID"), card("TELK-DATE-OBS-MID= 20031227"));
  EXPECT_EQ(card_of(d + "vega_ave1.fits", "TELK-TIME-OBS-MID"), card("TELK-TIME-OBS-MID= '09:38:30.00'"));
  // The temporary files are gone; the settings were written.
  EXPECT_FALSE(std::filesystem::exists(d + "Telk20Txx00001.fits"));
  EXPECT_EQ(platform::Profile::load(dir / "telk.ini").get("AverageVectors", "SigCoe"), "3");
  EXPECT_FALSE(w.start_visible());
  EXPECT_TRUE(w.close_visible());
}

// With three one-file objects the run stops after the first and second, and run_until_pause()
// returns each time with the state Paused until press_continue() is called.
TEST_F(RunTest, PauseBetweenObjectsAndCancel) {
  std::string a = spectrum("a.fits", "A", 100, "53000.1");
  std::string b = spectrum("b.fits", "B", 100, "53000.1");
  std::string c = spectrum("c.fits", "C", 100, "53000.1");
  AveragingWindow w(AveragingVariant::Current, chosen({{a, "A"}, {b, "B"}, {c, "C"}}), ini, dialogs, fits);
  w.settings.pause_with_new_object = true;
  w.start();
  w.run_until_pause();
  EXPECT_EQ(w.state(), RunState::Paused);
  EXPECT_TRUE(w.continue_visible());
  w.press_continue();
  w.run_until_pause();
  EXPECT_EQ(w.state(), RunState::Paused);  // after group 2
  w.press_continue();
  w.run_until_pause();
  EXPECT_EQ(w.state(), RunState::Done);  // not after the last group
  AveragingWindow x(AveragingVariant::Current, chosen({{a, "A"}, {b, "B"}}), ini, dialogs, fits);
  x.settings.pause_with_new_object = true;
  x.start();
  x.run_until_pause();
  // Cancelling while paused closes the window at once; no further run_until_pause() is needed.
  x.press_cancel();
  EXPECT_EQ(x.state(), RunState::Closed);
}

// Cancel arrives from inside the run, through the yield callback, so the window has to unwind a
// half-finished group itself and leave neither temporary files nor a result.
TEST_F(RunTest, CancelDuringAGroupRemovesItsTemporaryFiles) {
  std::string a = spectrum("a.fits", "A", 100, "53000.1");
  std::string b = spectrum("b.fits", "A", 100, "53000.2");
  std::string c = spectrum("c.fits", "A", 100, "53000.3");
  AveragingWindow w(AveragingVariant::Current, chosen({{a, "A"}, {b, "A"}, {c, "A"}}), ini, dialogs, fits);
  // The moment of the cancel depends on how often the run yields. If yields are added or removed
  // before the first pair is finished, the count of 3 has to be adjusted.
  int yields = 0;
  w.on_yield = [&] {
    // "Cancel" pressed while the first pair is being cleaned.
    if (++yields == 3) w.press_cancel();
  };
  w.start();
  w.run_until_pause();
  EXPECT_EQ(w.state(), RunState::Closed);
  EXPECT_FALSE(std::filesystem::exists(dir / "Telk20Txx00001.fits"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Telk20Txx00002.fits"));
  EXPECT_FALSE(std::filesystem::exists(dir / "A_ave3.fits"));
  // Without this check the cancel could slip past the first pair unnoticed; the missing progress
  // line shows that the pair was not completed.
  EXPECT_EQ(w.log_text().find(" 1 of 3"), std::string::npos);
}

TEST_F(RunTest, PlotProcessingDrawsThePanels) {
  std::string a = spectrum("a.fits", "A", 100, "53000.1");
  std::string b = spectrum("b.fits", "A", 300, "53000.2");
  // The levels 100 and 300 differ so that the two spectra don't coincide in the plot.
  AveragingWindow w(AveragingVariant::Current, chosen({{a, "A"}, {b, "A"}}), ini, dialogs, fits);
  CanvasPlotSink plots(200, 100);
  w.plot_sink = &plots;
  w.settings.show_plot = true;
  w.start();
  EXPECT_TRUE(w.plots_visible());
  w.run_until_pause();
  // Counts the pixels that are not black, which proves that something was drawn without fixing the
  // exact picture.
  auto lit = [](const platform::Canvas& c) {
    int n = 0;
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x) n += c.pixel(x, y) != platform::Rgb{0, 0, 0};
    return n;
  };
  EXPECT_GT(lit(plots.panel(0)), 100);  // the two spectra and their sum
  EXPECT_GT(lit(plots.panel(1)), 100);  // the ratio and its running median
}

// A refusal shows one message, saves no settings and keeps the window usable, so that a corrected
// text can be started in the same window.
TEST_F(RunTest, RefusedStartLeavesTheWindowIdle) {
  std::string a = spectrum("a.fits", "A", 100, "53000.1");
  std::string b = spectrum("b.fits", "B", 100, "53000.1");
  AveragingWindow w(AveragingVariant::Current, chosen({{a, "A"}, {b, "B"}}), ini, dialogs, fits);
  w.set_fixed_star_name(true);
  // 2.5 breaks the rule twice: it is not an odd whole number and lies below 3.
  w.median_window_text = "2.5";
  w.start();
  EXPECT_EQ(w.state(), RunState::Idle);
  EXPECT_FALSE(w.fixed_star_controls_visible());
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "Median Window must be an odd number in range of 3-51");
  // The key is absent from the file on disk, so the texts are checked before anything is saved.
  EXPECT_EQ(platform::Profile::load(dir / "telk.ini").find("AverageVectors", "MedWin"), std::nullopt);
  // The next Start still uses the fixed star name.
  w.median_window_text = "21";
  w.fixed_star_text = "HD 1";
  w.start();
  w.run_until_pause();
  // The fixed name replaces both objects, so A and B fall into one group of two instead of two
  // groups of one.
  EXPECT_TRUE(std::filesystem::exists(dir / "HD_1_ave2.fits"));
}

// The paths don't exist: listing, sorting and deleting rows work on the selection alone.
TEST_F(RunTest, GridRowsSortAndDelete) {
  AveragingWindow w(AveragingVariant::Current, chosen({{"/x/b", "B"}, {"/x/a", "A"}, {"/x/c", "C"}}), ini, dialogs,
                    fits);
  w.click_heading(1);
  EXPECT_EQ(w.rows()[0][1], "A");
  // Column 0 keeps the number from the original order, so A, chosen second, still shows 2 after
  // sorting.
  EXPECT_EQ(w.rows()[0][0], "2");
  w.key_down(true, false, true, false, 1);  // Ctrl+D removes nothing
  w.key_down(true, false, false, true, 1);
  EXPECT_EQ(w.rows().size(), 3u);
  // The second flag doesn't block the deletion, unlike the third and fourth flags above.
  w.key_down(true, true, false, false, 1);
  EXPECT_EQ(w.rows().size(), 2u);
  EXPECT_TRUE(w.start_enabled());
  w.key_down(true, false, false, false, 2);
  EXPECT_EQ(w.rows().size(), 1u);
  // Start needs at least two rows in the grid; with one left it is disabled.
  EXPECT_FALSE(w.start_enabled());
}

TEST_F(RunTest, ListRunWithNamesAndSkips) {
  spectrum("a1.fits", "A", 100, "53000.1");
  spectrum("a2.fits", "A", 100, "53000.2");
  spectrum("a3.fits", "A", 100, "53000.3");
  spectrum("b1.fits", "B", 100, "53000.1");
  // Group 2 pairs this .200 file with a .fits file, which makes the run skip the whole group.
  telk::testing::write_file(dir / "b2.200", testing::int200_spectrum({{1, 2}}));
  telk::testing::write_file(dir / "list.txt",
                            "\tOBJECT\tFILE\r\n\tA\ta1.fits\r\n\tA\ta2.fits\r\n\tA\ta3.fits\r\nHD123_x00_\r\n\r\n"
                            "\tB\tb1.fits\r\n\tB\tb2.200\r\nx00_B\r\n\r\n\tA\ta1.fits\r\nHD1.fits\r\n");
  // One chosen file with an empty object is what puts the window into list mode.
  AveragingWindow w(AveragingVariant::Current, chosen({{(dir / "list.txt").string(), ""}}), ini, dialogs, fits);
  ASSERT_TRUE(w.list_mode());
  w.suffix_text = "";
  w.n_sigma_text = "3";
  w.start();
  w.run_until_pause();
  const std::string d = dir.path().string() + "/";
  // Group 1 is averaged, group 2 skipped and group 3 copied, so one of three is reported as not
  // written. The name "HD1.fits" keeps its lower-case extension and becomes HD1.fits__ave1.fits.
  EXPECT_EQ(w.log_text(),
            d + "list.txt\r\nFiles= 6\r\nMedian Window= 21\r\nClip (Sigma)= 3\r\n\r\nGroups= 3\r\n"
            "... begin (AveCoe=1)\r\n"
            " --- 1: 3 files to be averaged\r\n" + d + "a1.fits\r\n" + d + "a2.fits\r\n" + d + "a3.fits\r\n"
            " 1 of 3\r\n 2 of 3\r\n->" + d + "HD123_x00___ave3.fits\r\n3 files averaged\r\n" + d +
            "HD123_x00___ave3.fits\r\n============================\r\n"
            " --- 2:  2 files to be averaged\r\n" + d + "b1.fits\r\n" + d + "b2.200\r\n" + d +
            "b1.fits unknown type  - skipped\r\n============================\r\n"
            " --- 3:  1 file to be copied\r\n" + d + "a1.fits\r\n 1 file copied\r\n" + d +
            "HD1.fits__ave1.fits\r\n============================\r\n1 of 3 groups not written\r\n+++ All Done +++\r\n");
  // The emptied suffix is filled in and shown in the window. In this variant the replacement is
  // "_ave", hence the doubled underscore in the names.
  EXPECT_EQ(w.suffix_text, "_ave");
  EXPECT_TRUE(std::filesystem::exists(d + "HD123_x00___ave3.fits"));
}

// A spectrum or a folder picked alone where the list is expected is refused by name; the window stays idle and
// nothing is written.
TEST_F(RunTest, ListRunRefusesAFitsFileOrAFolderAsTheList) {
  const std::string star = spectrum("star.fits", "A", 100, "53000.1");
  std::filesystem::create_directory(dir / "night");
  const std::string folder = (dir / "night").string();
  const std::pair<std::string, std::string> cases[] = {
      {star, star + " is a FITS file, not a list of spectra"},
      {folder, folder + " is a folder, not a list of spectra"}};
  for (const auto& [picked, message] : cases) {
    SCOPED_TRACE(picked);
    // A fresh dialog script per case keeps the earlier message out of the comparison, which
    // expects exactly one text.
    platform::ScriptedDialogs d;
    AveragingWindow w(AveragingVariant::Current, chosen({{picked, ""}}), ini, d, fits);
    ASSERT_TRUE(w.list_mode());
    w.start();
    EXPECT_EQ(w.state(), RunState::Idle);
    EXPECT_EQ(d.texts(), std::vector<std::string>{message});
    EXPECT_EQ(w.log_text().find("Files="), std::string::npos);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}),
            3);  // telk.ini, star.fits and the folder
}

// A folder named as a member is skipped by name, in a group of one (copied otherwise) as in a group of two; the
// run goes on with the next group.
TEST_F(RunTest, ListRunSkipsAFolderNamedAsAMember) {
  spectrum("a1.fits", "A", 100, "53000.1");
  spectrum("a2.fits", "A", 100, "53000.2");
  // The folder carries a .fits name, so looking at the extension would not be enough to recognise
  // it.
  std::filesystem::create_directory(dir / "sub.fits");
  telk::testing::write_file(dir / "list.txt",
                            "\tOBJECT\tFILE\r\n\tA\tsub.fits\r\nONE\r\n\r\n\tA\ta1.fits\r\n\tA\tsub.fits\r\nTWO\r\n\r\n"
                            "\tA\ta1.fits\r\n\tA\ta2.fits\r\nTHREE\r\n");
  AveragingWindow w(AveragingVariant::Current, chosen({{(dir / "list.txt").string(), ""}}), ini, dialogs, fits);
  w.start();
  w.run_until_pause();
  const std::string d = dir.path().string() + "/";
  const std::string log = w.log_text();
  EXPECT_NE(log.find(" --- 1: " + d + "sub.fits is a folder, not a spectrum - skipped\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" --- 2: " + d + "sub.fits is a folder, not a spectrum - skipped\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("2 of 3 groups not written\r\n+++ All Done +++\r\n"), std::string::npos) << log;
  int written = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    EXPECT_NE(name.rfind("ONE", 0), 0u) << name;
    EXPECT_NE(name.rfind("TWO", 0), 0u) << name;
    written += name.rfind("THREE", 0) == 0;
  }
  EXPECT_EQ(written, 1);
}

// The 2022 variant differs from the current one in its log wording, its default suffix and its own
// profile section.
TEST_F(RunTest, Window2022ListRun) {
  spectrum("a1.fits", "A", 100, "53000.1");
  spectrum("a2.fits", "A", 100, "53000.2");
  telk::testing::write_file(dir / "b1.200", testing::int200_spectrum({{1, 2}}));
  telk::testing::write_file(dir / "b2.200", testing::int200_spectrum({{1, 2}}));
  // The digits in the title switch on the odd/even mode and supply the offsets 12 and 13. The name
  // "star.FITS" has its extension moved behind the count.
  telk::testing::write_file(dir / "list.txt", "ODD+EVEN12+13 title\r\n\tA\ta1.fits\r\n\tA\ta2.fits\r\nstar.FITS\r\n\r\n"
                                              "\tB\tb1.200\r\n\tB\tb2.200\r\nx00_B\r\n");
  AveragingWindow w(AveragingVariant::Window2022, chosen({{(dir / "list.txt").string(), ""}}), ini, dialogs, fits);
  w.suffix_text = "";
  w.n_sigma_text = "5";
  w.start();
  // The list has already been read when start() returns, so the mode can be checked before any
  // group is processed.
  EXPECT_TRUE(w.list().odd_even_mode);
  EXPECT_EQ(w.list().odd_offset, 12);
  EXPECT_EQ(w.list().even_offset, 13);
  w.run_until_pause();
  const std::string d = dir.path().string() + "/";
  EXPECT_EQ(w.log_text(),
            d + "list.txt\r\nFiles= 4\r\nMedian Window= 21\r\nClip (Sigma)= 5\r\n\r\nGroups= 2\r\n"
            "WARNING: In the EVEN+ODD mode KEEP-CLEAN option is not available \r\n... begin (AveCoe=1)\r\n"
            " --- 1:  2 files to be averaged\r\n" + d + "a1.fits\r\n" + d + "a2.fits\r\n->" + d +
            "star_ave2.FITS\r\n 2 file averaged\r\n" + d + "star_ave2.FITS\r\n============================\r\n"
            " --- 2:  2 files to be averaged\r\n" + d + "b1.200\r\n" + d + "b2.200\r\n" + d +
            "b1.200 unknown type  - skipped\r\n============================\r\n1 of 2 groups not written\r\n"
            "+++ All Done +++\r\n");
  // The emptied suffix becomes "ave" here, without the leading underscore of the current variant.
  EXPECT_EQ(w.suffix_text, "ave");
  EXPECT_EQ(platform::Profile::load(dir / "telk.ini").get("AverageVectors2", "CleanByCut"), "False");
}

TEST_F(RunTest, OddEvenListUnticksKeepCleaned) {
  spectrum("s_odd1.fits", "S", 100, "53000.1");
  spectrum("s_even2.fits", "S", 100, "53000.1");
  // The last line has no line end, yet "x00_S" must still be taken as the group name.
  telk::testing::write_file(dir / "list.txt", "ODD+EVEN \tOBJECT\tFILE\r\n\tS\ts_odd1.fits\r\n\tS\ts_even2.fits\r\nx00_S");
  AveragingWindow w(AveragingVariant::Current, chosen({{(dir / "list.txt").string(), ""}}), ini, dialogs, fits);
  w.settings.keep_cleaned = true;
  w.start();
  // start() itself clears the setting, before the first group runs, and logs the warning ahead of
  // the "begin" line.
  EXPECT_FALSE(w.settings.keep_cleaned);
  EXPECT_NE(w.log_text().find("WARNING: In the EVEN+ODD mode KEEP-CLEAN option is not available \r\n"
                              "... begin (AveCoe=1)"),
            std::string::npos);
  w.run_until_pause();
  EXPECT_NE(w.log_text().find(" WARNING: In ODDplusEVEN mode the Normalization is not supported!\r\n"),
            std::string::npos);
  // The suffix was not touched in this test, so the initial "ave" applies and a single underscore
  // separates it from the name.
  EXPECT_TRUE(std::filesystem::exists(dir / "x00_S_ave2.fits"));
  // The setting cleared by the mode is not stored, so a list title doesn't alter the user's saved
  // choice.
  EXPECT_EQ(platform::Profile::load(dir / "telk.ini").find("AverageVectors", "KeepCleaned"), std::nullopt);
}

// In this mode the inputs disappear from their folder, so the test checks both halves together:
// the file is gone and a copy of the same name exists under Orig.
TEST_F(RunTest, Window2022KeepCleanedDeletesOnlyInputsWithAVerifiedOriginal) {
  std::string a = spectrum("a.fits", "A", 100, "53000.1");
  std::string b = spectrum("b.fits", "A", 100, "53000.2");
  std::string c = spectrum("c.fits", "A", 100, "53000.3");
  AveragingWindow w(AveragingVariant::Window2022, chosen({{a, "A"}, {b, "A"}, {c, "A"}}), ini, dialogs, fits);
  w.settings.keep_cleaned = true;
  w.start();
  w.run_until_pause();
  EXPECT_EQ(w.state(), RunState::Done) << w.log_text();
  for (const char* f : {"a.fits", "b.fits", "c.fits"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
    EXPECT_TRUE(std::filesystem::exists(dir / "Orig" / f)) << f;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "b_cl.fits"));
  EXPECT_TRUE(std::filesystem::exists(dir / "A_ave3.fits"));
  // A refused pair deletes nothing and skips the group.
  std::string d1 = spectrum("d1.fits", "D", 100, "53000.1");
  // Rows of 30 values cannot be paired with rows of 25. chosen() still claims 25 for this file, so
  // the mismatch shows up only when the data are compared during the run.
  std::vector<float> longer(30, 5.0f);
  telk::testing::write_file(dir / "d2.fits", fits_spectrum({longer, longer}, {}));
  std::string d3 = spectrum("d3.fits", "D", 100, "53000.3");
  AveragingWindow x(AveragingVariant::Window2022, chosen({{d1, "D"}, {(dir / "d2.fits").string(), "D"}, {d3, "D"}}),
                    ini, dialogs, fits);
  x.settings.keep_cleaned = true;
  x.start();
  x.run_until_pause();
  // One refused pair gives up the whole group, even though d1 and d3 would fit together.
  EXPECT_NE(x.log_text().find(" ERROR: Sizes of files not equal. Skipped\r\n1 D pair cleaning failed - skipped\r\n"),
            std::string::npos)
      << x.log_text();
  EXPECT_TRUE(std::filesystem::exists(d1));
  EXPECT_FALSE(std::filesystem::exists(dir / "D_ave3.fits"));
  // The failure path has to clear its temporary files as well, just as a cancel does.
  EXPECT_FALSE(std::filesystem::exists(dir / "Telk20Txx00001.fits"));
}

}  // namespace
}  // namespace telk::imagebench::averaging
