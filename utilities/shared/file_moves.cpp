#include "utilities/shared/file_moves.hpp"

#include <unistd.h>

#include <algorithm>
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

namespace {

// The folders of `wanted` that can be held: made where missing, never a symbolic link or a file.
std::vector<std::filesystem::path> folders_to_hold(const std::vector<std::string>& wanted,
                                                   std::vector<std::string>& made) {
  std::vector<std::filesystem::path> folders{"."};
  for (const std::string& folder : wanted) {
    if (folder.empty()) continue;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(folder, ec);
    if (std::filesystem::is_symlink(st)) continue;
    if (!std::filesystem::exists(st)) {
      if (platform::create_folders(folder)) continue;
      made.push_back(folder);
    } else if (!std::filesystem::is_directory(st)) {
      continue;
    }
    folders.emplace_back(folder);
  }
  return folders;
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  return names;
}

}  // namespace

MoverFolders hold_mover_folders(const std::function<std::vector<std::string>()>& plan) {
  MoverFolders out;
  std::vector<std::string> made;
  std::vector<std::string> held;  // the target folders asked for in the hold now taken
  // The problem is taken by value: it is often the held transaction's own, which the reset below frees.
  auto refused = [&](std::string problem) {
    out.problem = std::move(problem);
    out.held.reset();
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());  // only while still empty
    return std::move(out);
  };
  for (int round = 0; round < 3; ++round) {
    out.held = std::make_unique<PairRewrite>(folders_to_hold(held, made), PairRewrite::WholeFolder{});
    if (!*out.held) return refused(out.held->problem());
    const std::vector<std::string> wanted = sorted_unique(plan());
    if (std::includes(held.begin(), held.end(), wanted.begin(), wanted.end())) {
      for (const std::string& folder : made)
        if (!std::binary_search(wanted.begin(), wanted.end(), folder)) ::rmdir(folder.c_str());
      return out;
    }
    // Let go first: the folders are taken again all together, in their one order.
    out.held.reset();
    std::vector<std::string> all;
    std::set_union(held.begin(), held.end(), wanted.begin(), wanted.end(), std::back_inserter(all));
    held = all;
  }
  return refused("the files kept changing while the folders were taken; run again.");
}

}  // namespace telk::utilities
