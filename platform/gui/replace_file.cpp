/*
 * Builds the new content beside the target under a unique name and makes the rename the last step,
 * so whoever opens the target finds either the old content or the complete new one.
 */
#include "platform/gui/replace_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace telk::platform {
namespace {

std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// Takes the permission bits of an existing target, else works out the default: a umask of 022
// gives 0644. umask reports the old mask only by setting a new one, so the second call puts it
// back.
mode_t new_file_mode(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  // A new file gets what open(..., 0666) would give it under the process's umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string replace_file_contents(const std::filesystem::path& target, std::string_view bytes) {
  if (target.empty() || !target.has_filename()) return "No file name given";
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  // The temporary file lies in the target's folder so that the final rename never crosses file systems.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return system_error("Cannot create a temporary file beside", target);
  const std::filesystem::path temp = pattern;

  // The message is built first because close and unlink may overwrite errno.
  auto fail = [&](const std::string& what) {
    std::string message = system_error(what, target);
    ::close(fd);
    ::unlink(temp.c_str());
    return message;
  };

  std::size_t done = 0;
  // write may take fewer bytes than asked for, so the loop resumes at `done`.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates its file readable by the owner alone; the rename would carry that over to the
  // target.
  if (::fchmod(fd, new_file_mode(target)) != 0) return fail("Cannot set the permissions of");
  if (::fsync(fd) != 0) return fail("Cannot flush");
  // Not sent through `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    std::string message = system_error("Cannot close", target);
    ::unlink(temp.c_str());
    return message;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string message = system_error("Cannot replace", target);
    ::unlink(temp.c_str());
    return message;
  }
  return {};
}

}  // namespace telk::platform
