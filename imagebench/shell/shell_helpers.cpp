/*
 * Answers existence questions by handing the name to the platform layer, after turning away names
 * too short to ask about.
 */
#include "imagebench/shell/shell_helpers.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

bool FileExists(std::string_view name) { return !name.empty() && platform::file_exists(std::string(name)); }

bool FolderExists(std::string_view name) {
  if (name.size() <= 1) return false;
  return platform::folder_exists(std::string(name));
}

}  // namespace telk::imagebench
