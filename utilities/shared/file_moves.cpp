#include "utilities/shared/file_moves.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "utilities/shared/header_routines.hpp"

namespace telk::utilities {

namespace {

namespace fs = std::filesystem;

// Who a file is: device, inode, size and modification time ("" when it is not there).
std::string identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(st.st_mtim.tv_nsec);
}

// Which file a name holds: device and inode ("" when it is not there).
std::string inode_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

fs::path hidden_beside(const fs::path& target, const char* suffix) {
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

// A move to another file system: the copy is made whole under a hidden name beside the target, a record of the
// move says which original it copies and which file the copy is, the copy is renamed to the target, and only then
// is the original removed. A kill at any step leaves the original whole under its name and never a partial file
// under the target's; one after the copy was put in place leaves both whole, and the next move of the same file
// to the same target ends it by removing the original (which it recognises by the record) instead of refusing.
Result move_across_file_systems(const fs::path& from, const fs::path& to) {
  const fs::path copy = hidden_beside(to, ".telk-move"), record = hidden_beside(to, ".telk-move-of");
  auto failure = [&](const std::string& why) {
    return Result::failure("cannot move " + from.string() + " to " + to.string() + ": " + why);
  };
  if (const ResultOf<std::string> text = read_file_bytes(record); text) {
    const size_t cut = text->find('\n');
    const std::string original = text->substr(0, cut);
    std::string copied = cut == std::string::npos ? std::string() : text->substr(cut + 1);
    copied = copied.substr(0, copied.find('\n'));
    if (!original.empty() && original == identity_of(from) && !copied.empty() && copied == inode_of(to)) {
      // The copy of this very file is in place already: the move that a kill cut short ends here.
      if (::unlink(from.c_str()) != 0) return failure(std::generic_category().message(errno));
      ::unlink(record.c_str());
      return Result::success();
    }
  }
  // What a move cut short left that is not this one's (a partial copy, a record of another original) goes.
  ::unlink(copy.c_str());
  ::unlink(record.c_str());
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return failure(std::generic_category().message(errno));
  if (std::error_code ec = platform::copy_file_to(from, copy); ec) return failure(ec.message());
  // The copy keeps the original's permission bits and times, as a rename would.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::chmod(copy.c_str(), st.st_mode & 07777) != 0 || ::utimensat(AT_FDCWD, copy.c_str(), times, 0) != 0) {
    const std::string why = std::generic_category().message(errno);
    ::unlink(copy.c_str());
    return failure(why);
  }
  if (Result r = write_file_atomically(record, identity_of(from) + "\n" + inode_of(copy) + "\n"); !r) {
    ::unlink(copy.c_str());
    return failure(r.message());
  }
  if (std::error_code ec = platform::rename_file(copy, to); ec) {
    ::unlink(copy.c_str());
    ::unlink(record.c_str());
    if (ec == std::errc::file_exists)
      return Result::failure(to.string() + " exists already; " + from.string() + " not moved");
    return failure(ec.message());
  }
  sync_folder(to.has_parent_path() ? to.parent_path() : fs::path("."));
  if (::unlink(from.c_str()) != 0) return failure(std::generic_category().message(errno));
  sync_folder(from.has_parent_path() ? from.parent_path() : fs::path("."));
  ::unlink(record.c_str());
  return Result::success();
}

}  // namespace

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

Result move_into_folder(const std::string& name, const std::string& folder, const std::string& target) {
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
  if (std::error_code error = platform::rename_file(name, to)) {
    if (error == std::errc::cross_device_link) return move_across_file_systems(name, to);
    if (error == std::errc::file_exists) return Result::failure(to.string() + " exists already; " + name + " not moved");
    return Result::failure("cannot move " + name + " to " + to.string() + ": " + error.message());
  }
  return Result::success();
}

}  // namespace telk::utilities
