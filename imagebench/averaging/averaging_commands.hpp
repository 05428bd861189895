// The Tools-menu commands of the image workbench that open the averaging windows:
//   "Average(clean) vectors..."        the file-group picker with the stored pattern, then the current window
//   "Average(clean) vectors 2022"      the same with the 2022 window (its menu entry is hidden and disabled)
//   "Average(clean) vectors by list"   an open-file dialog "Select File"; the chosen list opens the current window
//   "Make List"                        the list maker
#pragma once

#include <filesystem>
#include <functional>

#include "imagebench/averaging/averaging_settings.hpp"
#include "imagebench/shell/chosen_files.hpp"

namespace telk::platform {
class Dialogs;
class Profile;
}  // namespace telk::platform

namespace telk::imagebench::averaging {

struct AveragingCommandServices {
  platform::Profile* ini = nullptr;     // telk.ini (saved after the pattern is written back)
  platform::Dialogs* dialogs = nullptr;
  RunFilePicker pick_files;             // the file-group picker, modal
  std::filesystem::path default_path;   // the workbench's default folder
  // Shows an averaging window modally on the chosen files.
  std::function<void(AveragingVariant, const ChosenFiles&)> show_window;
};

// "Average(clean) vectors..." (and the 2022 entry): reads "AveVectorsPattern" ("*ec.*" when absent or empty),
// runs the picker with the job "Select Extracted Spectra to Average", writes the picker's pattern back, and opens
// the window when at least one file was chosen, else shows "At least 1 file must be selected".
void AverageVectorsCommand(const AveragingCommandServices& services, AveragingVariant variant);

// "Average(clean) vectors by list": the dialog "Select File" (text files preselected) in the default folder;
// Cancel does nothing; a chosen file opens the current window in list mode.
void AverageByListCommand(const AveragingCommandServices& services);

}  // namespace telk::imagebench::averaging
