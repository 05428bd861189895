// The Tools-menu commands that open the averaging windows through the tool registry:
//   "Average(clean) vectors..."        the file-group picker with the stored pattern, then `average_vectors`
//   "Average(clean) vectors 2022"      the same with `average_vectors_2022` (its entry is hidden and disabled)
//   "Average(clean) vectors by list"   an open-file dialog "Select File"; the chosen list goes to `average_vectors`
#pragma once

#include <filesystem>

#include "imagebench/shell/workbench_tools.hpp"

namespace telk::platform {
class Dialogs;
class Profile;
}  // namespace telk::platform

namespace telk::imagebench {

// Reads "AveVectorsPattern" of [AverageVectors] ("*ec.*" when absent or empty), runs the picker with the job
// "Select Extracted Spectra to Average", writes the picker's pattern back (and saves `ini`), and opens the window
// when at least one file was chosen, else shows "At least 1 file must be selected".
void RunAverageVectorsCommand(const WorkbenchTools& tools, platform::Profile& ini, platform::Dialogs& dialogs,
                              bool window_2022);

// The dialog "Select File" in `default_path` with text files preselected; Cancel does nothing; a chosen file is the
// one file of the group and opens the current window in list mode.
void RunAverageByListCommand(const WorkbenchTools& tools, platform::Dialogs& dialogs,
                             const std::filesystem::path& default_path);

}  // namespace telk::imagebench
