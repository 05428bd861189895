// Lists the user names, read with a guard against files that never end.
#include "common/list_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text_file.hpp"

namespace telk {

// On a read error or an overlong line, `bytes` keeps what was read so far; read_list_lines needs
// it to find the line number.
std::error_code read_list_bytes(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  // Opened without waiting, so that a pipe without a writer is refused rather than waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {errno, std::generic_category()};
  struct stat st {};
  // The type is taken from the open descriptor, so the file checked is the one read. When fstat
  // fails, the zeroed `st` is no folder and the result is invalid_argument.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
  }
  std::error_code ec;
  // Kept across reads, so a line split between two buffers is measured whole.
  std::size_t line_start = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = {errno, std::generic_category()};
      break;
    }
    if (n == 0) break;
    const std::size_t from = bytes.size();
    bytes.append(buf, static_cast<std::size_t>(n));
    bool too_long = false;
    for (std::size_t i = from; i < bytes.size() && !too_long; ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\n') continue;
      too_long = i - line_start > kListLineLimit;
      line_start = i + 1;
    }
    // The second test measures the line still unfinished, so a file without line ends is given up
    // after at most one buffer beyond the limit. A line of exactly 4096 bytes passes.
    if (too_long || bytes.size() - line_start > kListLineLimit) {
      ec = std::make_error_code(std::errc::filename_too_long);
      break;
    }
  }
  ::close(fd);
  return ec;
}

ResultOf<std::vector<std::string>> read_list_lines(const std::filesystem::path& path) {
  std::string bytes;
  const std::error_code ec = read_list_bytes(path, bytes);
  if (ec == std::errc::invalid_argument || ec == std::errc::is_a_directory)
    return Result::failure(path.string() + " is not a regular file");
  if (ec == std::errc::filename_too_long) {
    const std::vector<std::string> lines = split_lines(bytes);
    std::size_t n = 1;
    while (n < lines.size() && lines[n - 1].size() <= kListLineLimit) ++n;
    return Result::failure(path.string() + ": line " + std::to_string(n) + " is longer than " +
                           std::to_string(kListLineLimit) + " characters");
  }
  if (ec) return Result::failure("cannot open " + path.string() + ": " + ec.message());
  return split_lines(bytes);
}

}  // namespace telk
