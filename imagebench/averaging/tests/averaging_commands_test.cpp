/*
 * Runs the averaging commands without widgets: lambdas stand for the file picker and the averaging
 * window, and scripted dialogs supply answers and record what was shown. The checks compare what
 * the command handed to these services, and what it left in the profile, with the expected texts.
 */
#include <gtest/gtest.h>

#include "imagebench/averaging/averaging_commands.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench::averaging {
namespace {

TEST(AveragingCommands, PickerPatternAndTheEmptyChoice) {
  platform::Profile ini = platform::Profile::parse("[AverageVectors]\r\nAveVectorsPattern=\r\n");
  platform::ScriptedDialogs dialogs;
  std::vector<std::string> seen;
  int shown = 0;
  AveragingCommandServices s;
  s.ini = &ini;
  s.dialogs = &dialogs;
  // The picker edits the choice in place; its changed pattern must reach the profile even though
  // no file was picked.
  s.pick_files = [&](ChosenFiles& c) {
    seen.push_back(c.job + "|" + c.pattern);
    c.pattern = "*_ec.fits";  // the user changed the pattern and picked nothing
  };
  s.show_window = [&](AveragingVariant, const ChosenFiles&) { ++shown; };
  AverageVectorsCommand(s, AveragingVariant::Current);
  EXPECT_EQ(seen, (std::vector<std::string>{"Select Extracted Spectra to Average|*ec.*"}));
  EXPECT_EQ(ini.get("AverageVectors", "AveVectorsPattern"), "*_ec.fits");
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"At least 1 file must be selected"}));
  EXPECT_EQ(shown, 0);
  s.pick_files = [&](ChosenFiles& c) {
    ChosenFile f;
    f.path = "/d/a.fits";
    c.files.push_back(f);
  };
  // Starts at the other variant, so the check below passes only if the command hands its own
  // variant on.
  AveragingVariant opened = AveragingVariant::Current;
  s.show_window = [&](AveragingVariant v, const ChosenFiles& c) {
    opened = v;
    // Adding the file count to the earlier zero lets a result of 1 prove both that the window
    // opened and that it got one file.
    shown += c.count();
  };
  AverageVectorsCommand(s, AveragingVariant::Window2022);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(opened, AveragingVariant::Window2022);
}

TEST(AveragingCommands, ByListOpensTheListModeOrNothing) {
  platform::Profile ini;
  platform::ScriptedDialogs dialogs;
  std::vector<std::string> paths;
  AveragingCommandServices s;
  s.ini = &ini;
  s.dialogs = &dialogs;
  s.default_path = "/data";
  s.show_window = [&](AveragingVariant, const ChosenFiles& c) { paths.push_back(c.entry(1).path); };
  dialogs.answer_cancel();
  AverageByListCommand(s);
  EXPECT_TRUE(paths.empty());
  dialogs.answer_path("/data/a_files_to_average.txt");
  AverageByListCommand(s);
  EXPECT_EQ(paths, (std::vector<std::string>{"/data/a_files_to_average.txt"}));
  // The cancelled dialog is recorded too, so the accepted one is at index 1; the assertion stops
  // the test before a missing record is indexed.
  ASSERT_EQ(dialogs.records().size(), 2u);
  const platform::DialogRecord& r = dialogs.records()[1];
  EXPECT_EQ(r.caption, "Select File");
  EXPECT_EQ(r.filter, "All Files (*.*)|*.*|TXT files (*.txt)|*.txt");
  EXPECT_EQ(r.filter_index, 2);
  EXPECT_EQ(r.folder, "/data");
}

}  // namespace
}  // namespace telk::imagebench::averaging
