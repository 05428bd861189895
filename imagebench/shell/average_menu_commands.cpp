/*
 * Collects the files to average, from the group picker or as a single list file, and hands them to
 * a window callback of the tool registry. Callbacks that are not set are skipped.
 */
#include "imagebench/shell/average_menu_commands.hpp"

#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench {

void RunAverageVectorsCommand(const WorkbenchTools& tools, platform::Profile& ini, platform::Dialogs& dialogs,
                              bool window_2022) {
  ChosenFiles chosen;
  chosen.job = std::string(kJobAverage);
  chosen.pattern = ini.get_nonempty("AverageVectors", "AveVectorsPattern", "*ec.*");
  if (tools.pick_files) tools.pick_files(chosen);
  // Stored before the count is checked, so a changed pattern is kept even when no file was chosen.
  ini.set("AverageVectors", "AveVectorsPattern", chosen.pattern);
  (void)ini.save();
  if (chosen.count() < 1) {
    dialogs.message("At least 1 file must be selected");
    return;
  }
  const auto& window = window_2022 ? tools.average_vectors_2022 : tools.average_vectors;
  // The window gets the whole choice, job and pattern included.
  if (window) window(chosen);
}

void RunAverageByListCommand(const WorkbenchTools& tools, platform::Dialogs& dialogs,
                             const std::filesystem::path& default_path) {
  platform::FileRequest request;
  request.title = "Select File";
  request.folder = default_path;
  request.filter = "All Files (*.*)|*.*|TXT files (*.txt)|*.txt";
  // The index counts from 1, so 2 selects the TXT filter.
  request.filter_index = 2;
  request.must_exist = true;
  platform::FileAnswer a = dialogs.open_file(request);
  if (a.cancelled()) return;
  ChosenFiles chosen;
  chosen.job = std::string(kJobAverage);
  ChosenFile f;
  f.path = a.path.string();
  chosen.files.push_back(f);
  if (tools.average_vectors) tools.average_vectors(chosen);
}

}  // namespace telk::imagebench
