/*
 * Drives two averaging menu commands with stub tools and scripted dialogs, so no real averaging
 * runs. The stubs note what they are handed, and the checks compare those notes with the profile
 * and the dialog log. In each test the second run builds on state left by the first.
 */
#include <gtest/gtest.h>

#include "imagebench/shell/average_menu_commands.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench {
namespace {

TEST(AverageMenuCommands, PickerPatternAndTheEmptyChoice) {
  platform::Profile ini = platform::Profile::parse("[AverageVectors]\r\nAveVectorsPattern=\r\n");
  platform::ScriptedDialogs dialogs;
  std::vector<std::string> seen;
  int current = 0, newer = 0;
  WorkbenchTools tools;
  tools.pick_files = [&](ChosenFiles& c) {
    seen.push_back(c.job + "|" + c.pattern);
    c.pattern = "*_ec.fits";  // the user changed the pattern and picked nothing
  };
  tools.average_vectors = [&](const ChosenFiles& c) { current += c.count(); };
  tools.average_vectors_2022 = [&](const ChosenFiles& c) { newer += c.count(); };
  // An empty stored pattern makes the picker start from "*ec.*"; the edited pattern is saved
  // although nothing was picked.
  RunAverageVectorsCommand(tools, ini, dialogs, false);
  EXPECT_EQ(seen, (std::vector<std::string>{"Select Extracted Spectra to Average|*ec.*"}));
  EXPECT_EQ(ini.get("AverageVectors", "AveVectorsPattern"), "*_ec.fits");
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"At least 1 file must be selected"}));
  EXPECT_EQ(current, 0);
  tools.pick_files = [&](ChosenFiles& c) {
    EXPECT_EQ(c.pattern, "*_ec.fits");
    ChosenFile f;
    f.path = "/d/a.fits";
    c.files.push_back(f);
  };
  // The last argument picks the tool: with true, the one chosen file goes to average_vectors_2022,
  // so newer becomes 1.
  RunAverageVectorsCommand(tools, ini, dialogs, true);
  EXPECT_EQ(newer, 1);
  EXPECT_EQ(current, 0);
}

TEST(AverageMenuCommands, ByListOpensTheListModeOrNothing) {
  platform::ScriptedDialogs dialogs;
  std::vector<std::string> paths;
  WorkbenchTools tools;
  // Entries count from 1; the path handed over is the list file itself.
  tools.average_vectors = [&](const ChosenFiles& c) { paths.push_back(c.entry(1).path); };
  dialogs.answer_cancel();
  RunAverageByListCommand(tools, dialogs, "/data");
  EXPECT_TRUE(paths.empty());
  dialogs.answer_path("/data/a_files_to_average.txt");
  RunAverageByListCommand(tools, dialogs, "/data");
  EXPECT_EQ(paths, (std::vector<std::string>{"/data/a_files_to_average.txt"}));
  // The cancelled dialog is recorded too, so the answered one is at index 1.
  ASSERT_EQ(dialogs.records().size(), 2u);
  const platform::DialogRecord& r = dialogs.records()[1];
  EXPECT_EQ(r.caption, "Select File");
  EXPECT_EQ(r.filter, "All Files (*.*)|*.*|TXT files (*.txt)|*.txt");
  EXPECT_EQ(r.filter_index, 2);
  EXPECT_EQ(r.folder, "/data");
}

}  // namespace
}  // namespace telk::imagebench
