// "Save Project": asks for the project file and writes it with SaveProject, logging the write.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct ProjectSaveServices {
  platform::Dialogs* dialogs = nullptr;
  std::string* project_folder = nullptr;  // [Path] Default100PrgDir (no final "/"); set to the folder chosen
  std::function<Result(const std::filesystem::path&)> save;  // SaveProject on the full path
  std::function<void(const std::filesystem::path&, const std::string&)> log;  // AppendToLog(file, action)
  std::function<void(bool)> wait;  // shows (true) or unloads (false) the wait window
};

// SaveProjectAs - the save dialog "Save FITS project" (filter p20 files, the project folder, the proposed `name`
// or "telk30.p20", overwrite prompt), then SaveProject under the wait window and the log record "WRITE"
// Given/Returned: name  the proposed name in; the bare file name chosen out (unchanged on Cancel)
// Returns: true when the project was written. Cancel writes and logs nothing; a failed write is shown and not
//   logged.
bool SaveProjectAs(std::string& name, const ProjectSaveServices& services);

}  // namespace telk::specbench
