#include "platform/atomic_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>

namespace telk::platform::detail {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// The file that a write to `file` must replace: the target of a symbolic link, else the name itself.
fs::path replacement_target(const fs::path& file) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    fs::path resolved = fs::weakly_canonical(file, ec);
    if (!ec) return resolved;
  }
  return file;
}

// Creates a fresh temporary file beside `target`, lets `fill` write it, and renames it to `target` (over it when
// `replace`, else only when `target` does not exist).
std::error_code replace_through_temporary(const fs::path& file, const std::function<std::error_code(int)>& fill,
                                          bool replace = true) {
  static std::atomic<unsigned> counter{0};
  const fs::path target = replacement_target(file);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)));
    // 0666 lets the umask decide the bits of a new file, as for any file the program creates.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return last_error();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);

  std::error_code ec = fill(fd);
  struct stat old_stat {};
  if (!ec && ::stat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode)) {
    if (::fchmod(fd, old_stat.st_mode & 07777) != 0) ec = last_error();
  }
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec) {
    if (replace) {
      if (::rename(temp.c_str(), target.c_str()) != 0) ec = last_error();
    } else {
      ec = rename_no_replace(temp, target);
    }
  }
  if (ec) {
    ::unlink(temp.c_str());
    return ec;
  }
  // Make the rename itself durable; a failure here no longer endangers the data.
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace

std::error_code read_whole_file(const fs::path& file, std::string& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec.assign(errno, std::generic_category());
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ec;
}

std::error_code write_file_atomically(const fs::path& file, std::string_view bytes) {
  return replace_through_temporary(file, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); });
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
  // The file system cannot rename without replacing: a hard link fails on an existing name just as well.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) {
        std::error_code ec = last_error();
        ::unlink(to.c_str());
        return ec;
      }
      return {};
    }
    if (errno == EEXIST) return last_error();
  }
  // Neither is possible (a folder, or a file system without links): look first, then rename.
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code copy_file_atomically(const fs::path& from, const fs::path& to, bool replace) {
  struct stat existing {};
  if (!replace && ::lstat(to.c_str(), &existing) == 0) return std::make_error_code(std::errc::file_exists);
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    std::error_code ec = last_error();
    ::close(in);
    return ec;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
  }
  std::error_code ec = replace_through_temporary(to, [&](int out) -> std::error_code {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (n == 0) return {};
      if (auto wec = write_all(out, buffer, static_cast<std::size_t>(n))) return wec;
    }
  }, replace);
  ::close(in);
  return ec;
}

}  // namespace telk::platform::detail
