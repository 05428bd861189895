#include "utilities/shared/file_moves.hpp"

#include <filesystem>
#include <system_error>

#include "common/file_names.hpp"
#include "platform/files.hpp"
#include "utilities/shared/header_routines.hpp"

namespace telk::utilities {


std::string folder_name_from_value(std::string_view text) {
  std::string name;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '+' || c == '-') {
      name += c;
    }
  }
  // A name beginning with "." would be hidden (or climb up: ".."), one beginning with "-" would read as an option
  // to the next command that meets it.
  if (name.empty() || !safe_name_from_header(name)) return {};
  if (name.front() == '.' || name.front() == '-') name.front() = '_';
  return name;
}

Result move_into_folder(const PairRewrite& held, const std::string& name, const std::string& folder,
                        const std::string& target) {
  if (!held) return Result::failure(name + " not moved: " + held.problem());
  std::filesystem::path to = folder.empty() ? std::filesystem::path(target) : std::filesystem::path(folder) / target;
  if (to == std::filesystem::path(name)) return Result::success();
  // Files are sorted inside the working folder only: a folder that is a symbolic link may lead anywhere.
  std::error_code link_error;
  if (!folder.empty() && std::filesystem::is_symlink(std::filesystem::path(folder), link_error))
    return Result::failure(folder + " is a symbolic link; " + name + " not moved");
  if (!folder.empty() && !check_folder_path(folder)) {
    if (std::error_code error = platform::create_folders(folder)) {
      return Result::failure("cannot create folder " + folder + ": " + error.message());
    }
  }
  // (Into a folder on another file system: see platform::move_file.)
  if (std::error_code error = platform::move_file(held, name, to)) {
    if (error == std::errc::file_exists) return Result::failure(to.string() + " exists already; " + name + " not moved");
    return Result::failure("cannot move " + name + " to " + to.string() + ": " + error.message());
  }
  return Result::success();
}

}  // namespace telk::utilities
