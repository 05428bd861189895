/*
 * Checks how averaging settings are read from a profile, validated when a run starts, written back
 * and replaced by presets, and how a table of files becomes an averaging list. The larger tests
 * loop over tables of cases and use SCOPED_TRACE to name the failing one. Settings work on
 * profiles held in memory, while the list window test needs a scratch directory because its list
 * file and its stored name are both read back from disk.
 */
#include <gtest/gtest.h>

#include "imagebench/averaging/averaging_settings.hpp"
#include "imagebench/averaging/list_maker.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::averaging {
namespace {

// The profile has a section, but not the one these settings live in, so the values below come from
// the loader's defaults.
TEST(AveragingSettings, DefaultsWithoutTheSection) {
  platform::Profile ini = platform::Profile::parse("[Other]\r\nA=1\r\n");
  AveragingSettings s = LoadAveragingSettings(ini, AveragingVariant::Current);
  EXPECT_EQ(s.median_window, 21);
  EXPECT_EQ(s.n_sigma, 2);
  EXPECT_EQ(s.median_window_thar, 31);
  EXPECT_EQ(s.n_sigma_thar, 10);
  EXPECT_EQ(s.ave_coe, 1);
  EXPECT_EQ(s.suffix, "ave");
  EXPECT_EQ(s.fixed_star_name, "SomeObject");
  EXPECT_FALSE(s.show_plot || s.keep_cleaned || s.three_sigma_clean || s.quick);
  AveragingSettings n = LoadAveragingSettings(ini, AveragingVariant::Window2022);
  EXPECT_EQ(n.median_window, 21);
  EXPECT_EQ(n.n_sigma, 2);
  EXPECT_FALSE(n.clean_by_cut);
  EXPECT_EQ(LoadAveragingPattern(ini), "*ec.*");
}

// One stored key with the settings expected after loading. Fields the key does not concern hold
// their defaults, so a row also shows that the key changes nothing else.
struct StoredCase {
  const char* key;
  const char* stored;
  double median_window, n_sigma;
  int ave_coe;
  bool three_sigma;
};

// Out-of-range numbers are moved to a limit: SigCoe 10 becomes 5, MedWin 60 becomes 51, and the
// non-number "abc" ends at 3. AveCoe is rounded before it is judged, so 1.6 counts as 2, while 3
// falls back to 1. For 3sigmaClipFitsAM the text "0" means off and the word "False" reads as on.
TEST(AveragingSettings, ClampsAndBooleansOnRead) {
  const StoredCase cases[] = {
      {"SigCoe", "10", 21, 5, 1, false},   {"SigCoe", "1", 21, 1, 1, false},
      {"MedWin", "60", 51, 2, 1, false},   {"MedWin", "abc", 3, 2, 1, false},
      {"AveCoe", "3", 21, 2, 1, false},    {"AveCoe", "1.6", 21, 2, 2, false},
      {"3sigmaClipFitsAM", "False", 21, 2, 1, true}, {"3sigmaClipFitsAM", "0", 21, 2, 1, false},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    // The section name is in lower case here and in mixed case below; both must be found, or these
    // rows would see only defaults.
    platform::Profile ini =
        platform::Profile::parse(std::string("[averagevectors]\r\n") + c.key + "=" + c.stored + "\r\n");
    AveragingSettings s = LoadAveragingSettings(ini, AveragingVariant::Current);
    EXPECT_EQ(s.median_window, c.median_window);
    EXPECT_EQ(s.n_sigma, c.n_sigma);
    EXPECT_EQ(s.ave_coe, c.ave_coe);
    EXPECT_EQ(s.three_sigma_clean, c.three_sigma);
  }
  // The plot flag is one key whatever its spelling.
  platform::Profile ini = platform::Profile::parse("[AverageVectors]\r\nShowPlot=True\r\n");
  EXPECT_TRUE(LoadAveragingSettings(ini, AveragingVariant::Current).show_plot);
}

// The fields are texts as typed, because parsing and rounding belong to the check. `rounded` is
// compared only for accepted rows, so its 0 in the refused ones is a filler.
struct FieldCase {
  AveragingVariant variant;
  AveragingRunKind run;
  const char* median_window;
  const char* n_sigma;
  const char* message;  // empty: accepted
  double rounded;
};

TEST(AveragingSettings, StartChecksTheFields) {
  using V = AveragingVariant;
  using R = AveragingRunKind;
  const char* mw = "Median Window must be an odd number in range of 3-51";
  const FieldCase cases[] = {
      {V::Current, R::Grid, "2.5", "3", mw, 0},
      {V::Current, R::Grid, "3.5", "3", "", 4},
      {V::Current, R::Grid, "50.5", "3", "", 50},
      {V::Current, R::Grid, "51", "20", "", 51},
      {V::Current, R::Grid, "51.6", "3", mw, 0},
      {V::Current, R::Grid, "21", "20.1", "SigmaCoeff (times) must be in range of 2-20", 0},
      {V::Current, R::List, "21", "1.99", "SigmaCoeff (times) must be in range of 2-20", 0},
      {V::Window2022, R::Grid, "21", "50", "", 21},
      {V::Window2022, R::Grid, "21", "50.01", "SigmaCoeff (times) must be in range of 2-50", 0},
      {V::Window2022, R::List, "21", "1", "", 21},
      {V::Window2022, R::List, "21", "6", "SigmaCoeff (times) must be in range of 1-5", 0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.median_window) + " " + c.n_sigma);
    std::string message;
    auto f = ValidateAveragingFields(c.median_window, c.n_sigma, c.variant, c.run, message);
    EXPECT_EQ(message, c.message);
    // A value comes back exactly when the message is empty, so a caller may test either one.
    EXPECT_EQ(f.has_value(), std::string(c.message).empty());
    if (f) {
      EXPECT_EQ(f->median_window, c.rounded);
    }
  }
}

// Comparing the whole text pins the order of the keys as well as their values. An empty suffix is
// stored as "ave", the star name loses its outer blanks, and `quick` appears as
// GroupAverageOnly=1. The list run leaves out the star name, KeepCleaned, 3sigmaClipFitsAM and
// GroupAverageOnly.
TEST(AveragingSettings, RunsWriteTheirKeys) {
  AveragingSettings s;
  s.median_window = 20;
  s.n_sigma = 2.5;
  s.ave_coe = 2;
  s.suffix = "";
  s.fixed_star_name = "  Vega ";
  s.quick = true;
  platform::Profile grid;
  StoreAveragingSettings(s, grid, AveragingVariant::Current, AveragingRunKind::Grid, false);
  EXPECT_EQ(grid.text(),
            "[AverageVectors]\r\nMedWin=20\r\nSigCoe=2.5\r\nMedWinThAr=31\r\nSigCoeThAr=10\r\nAveCoe=2\r\n"
            "FixedStarName=Vega\r\nShowPlot=False\r\nKeepCleaned=False\r\n3sigmaClipFitsAM=0\r\n"
            "GroupAverageOnly=1\r\nPrefix=ave\r\n");
  platform::Profile list;
  StoreAveragingSettings(s, list, AveragingVariant::Current, AveragingRunKind::List, true);
  EXPECT_EQ(list.text(),
            "[AverageVectors]\r\nMedWin=20\r\nSigCoe=2.5\r\nMedWinThAr=31\r\nSigCoeThAr=10\r\nAveCoe=2\r\n"
            "ShowPlot=False\r\nPrefix=ave\r\n");
}

// The flags are switched on first so that the spectra preset has something to clear. The ThAr
// preset then runs on that cleared state, which proves that it sets keep_cleaned and
// three_sigma_clean itself.
TEST(AveragingSettings, Presets) {
  AveragingSettings s;
  s.keep_cleaned = s.three_sigma_clean = s.quick = true;
  s.ave_coe = 2;
  ApplySpectraPreset(s);
  EXPECT_EQ(s.median_window, 21);
  EXPECT_EQ(s.n_sigma, 3);
  EXPECT_EQ(s.ave_coe, 1);
  EXPECT_FALSE(s.keep_cleaned || s.three_sigma_clean || s.quick);
  ApplyThArPreset(s);
  EXPECT_TRUE(s.keep_cleaned && s.three_sigma_clean);
  EXPECT_FALSE(s.quick);
  EXPECT_EQ(s.median_window_thar, 31);
  EXPECT_EQ(s.n_sigma_thar, 10);
}

// ---------------------------------------------------------------------------------------------------------------

struct ListCase {
  const char* name;
  std::string table;
  ListMakerOptions options;
  std::string list;
  ListMakerOutcome outcome;
};

// Rows stay in one group while their active words are the same text, and the group ends with a
// line made of the prefix and those words: A and 600 give x00_A_600. A blank line separates
// groups, and no line end follows the last name. Since words are compared as text, 12.0 and 12
// form two groups; rows with different word counts are split too, even if both would be named
// x00_A_1.
TEST(ListMaker, WritesTheListByteForByte) {
  const std::string title = "\tOBJECT\tEXPTIME\tFILE\r\n";
  ListMakerOptions merge;
  merge.merge_odd_even = true;
  ListMakerOptions none;
  // With no column active, rows cannot differ, so A and B share one group whose name is the bare
  // prefix x00_.
  none.active = {false, false, false, false, false};
  const ListCase cases[] = {
      {"one row", title + "\tA\t600\ta.fits\r\n", {}, title + "\tA\t600\ta.fits\r\nx00_A_600",
       ListMakerOutcome::Done},
      {"two groups", title + "\tA\t600\ta.fits\r\n\tA\t600\tb.fits\r\n\tA\t900\tc.fits\r\n\tA\t900\td.fits\r\n", {},
       title + "\tA\t600\ta.fits\r\n\tA\t600\tb.fits\r\nx00_A_600\r\n\r\n\tA\t900\tc.fits\r\n\tA\t900\td.fits\r\n"
               "x00_A_900",
       ListMakerOutcome::Done},
      {"no box", title + "\tA\t1\ta.fits\r\n\tB\t2\tb.fits\r\n", none,
       title + "\tA\t1\ta.fits\r\n\tB\t2\tb.fits\r\nx00_", ListMakerOutcome::Done},
      {"merge", title + "\tS1_odd1\t600\tS1_odd1.fits\r\n\tS1_even2\t600\tS1_even2.fits\r\n", merge,
       "ODD+EVEN " + title + "\tS1_odd1\t600\tS1_odd1.fits\r\n\tS1_even2\t600\tS1_even2.fits\r\nx00_S1_600",
       ListMakerOutcome::Done},
      // A marker inside a word is dropped without leaving blanks, so the name line stays one word.
      {"merge inside", title + "\tS1_odd1.fits\t600\tf.fits\r\n", merge,
       "ODD+EVEN " + title + "\tS1_odd1.fits\t600\tf.fits\r\nx00_S1.fits_600", ListMakerOutcome::Done},
      {"values as written", title + "\tA\t12.0\ta.fits\r\n\tA\t12\tb.fits\r\n", {},
       title + "\tA\t12.0\ta.fits\r\nx00_A_12.0\r\n\r\n\tA\t12\tb.fits\r\nx00_A_12", ListMakerOutcome::Done},
      {"word count", title + "\tA\t1\ta.fits\r\n\tA\t1\tx\tb.fits\r\n", {},
       title + "\tA\t1\ta.fits\r\nx00_A_1\r\n\r\n\tA\t1\tx\tb.fits\r\nx00_A_1", ListMakerOutcome::Done},
      {"no rows", title, {}, title, ListMakerOutcome::NoEntries},
      {"empty", "", {}, "", ListMakerOutcome::Incorrect},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value that no case expects, so a call that forgets to set the outcome fails.
    ListMakerOutcome outcome = ListMakerOutcome::WriteFailed;
    EXPECT_EQ(MakeAveragingListText(c.table, c.options, outcome), c.list);
    EXPECT_EQ(outcome, c.outcome);
  }
  EXPECT_EQ(ListMakerMessage(ListMakerOutcome::NoEntries), "No entries. Check Hdrpeek parameters.");
  EXPECT_EQ(ListMakerMessage(ListMakerOutcome::Incorrect), "ERROR: File is incorrect.");
  // The digit after the marker goes with it.
  EXPECT_EQ(DropOddEvenMarkers("HD1_even2"), "HD1");
}

// Follows the window from its default name through a cancelled and a successful choice to the
// written list. Each dialog answer is queued before the call that asks for it.
TEST(ListMaker, WindowWritesBesideTheTableAndStoresTheName) {
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "peek.txt", "\tOBJ\tFILE\r\n\tA\ta.fits\r\n");
  telk::testing::write_file(dir / "telk.ini", "");
  platform::Profile ini = platform::Profile::load(dir / "telk.ini");
  platform::ScriptedDialogs dialogs;
  ListMakerWindow w(dialogs, ini);
  EXPECT_EQ(w.options.result_name, "a_files_to_average.txt");
  // Without a table the call must do nothing visible, not even show a message.
  w.make_list();  // nothing chosen yet
  EXPECT_TRUE(dialogs.texts().empty());
  dialogs.answer_cancel();
  w.choose_table();
  EXPECT_EQ(w.label(), "Select a Hdrpeek' result file to be analised");
  dialogs.answer_path(dir / "peek.txt");
  w.choose_table();
  EXPECT_EQ(w.label(), (dir / "peek.txt").string());
  // The blanks are kept in the name of the file written but trimmed in the stored name, as the
  // last two checks show.
  w.options.result_name = " mylist.txt ";
  w.make_list();
  EXPECT_TRUE(w.closed());
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "Done");
  EXPECT_EQ(telk::testing::read_file(dir / " mylist.txt "), "\tOBJ\tFILE\r\n\tA\ta.fits\r\nx00_A_a.fits");
  // The profile is loaded again from disk, because looking at `ini` would not prove that the name
  // was saved.
  EXPECT_EQ(platform::Profile::load(dir / "telk.ini").get("MakeListAverageClean", "ResultingFileName"),
            "mylist.txt");
}

}  // namespace
}  // namespace telk::imagebench::averaging
