/*
 * Runs one save from dialog to closing message, with every service but `dialogs` optional.
 */
#include "specbench/shell/project_save_as.hpp"

#include "platform/gui/dialogs.hpp"

namespace telk::specbench {

bool SaveProjectAs(std::string& name, const ProjectSaveServices& s) {
  platform::FileRequest request;
  request.title = "Save FITS project";
  request.folder = s.project_folder ? *s.project_folder : std::string();
  request.filter = "All Files (*.*)|*.*|p20 Files(*.p20)|*.p20";
  request.filter_index = 2;
  request.default_name = name.empty() ? "telk30.p20" : name;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = s.dialogs->save_file(request);
  if (answer.cancelled()) return false;
  if (s.wait) s.wait(true);
  const std::filesystem::path& path = answer.path;
  // Folder and name are taken over before the write, so they keep the user's choice even when it
  // fails.
  if (s.project_folder) *s.project_folder = path.parent_path().string();
  name = path.filename().string();
  const Result written = s.save ? s.save(path) : Result::failure("no project writer");
  if (written && s.log) s.log(path, "WRITE");
  // The wait window goes before the message box, which would otherwise open while it is still
  // shown.
  if (s.wait) s.wait(false);
  if (!written) s.dialogs->message("The project was not saved: " + written.message());
  return static_cast<bool>(written);
}

}  // namespace telk::specbench
