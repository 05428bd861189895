// Text files as lines; writing goes through the atomic whole-file replacement.
#include "common/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/atomic_file.hpp"

namespace telk {

// start marks the first byte of the line still open. The bytes a, CR, LF, LF, b give three lines:
// a, an empty one and b.
std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(bytes.substr(start, i - start));
      // Steps over the LF of a CR LF pair; left in place it would end a second, empty line.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  // After a closing line end start equals the size, so no empty line is added behind it.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines, LineEnd end) {
  const std::string_view eol = end == LineEnd::CrLf ? "\r\n" : "\n";
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size() + eol.size();
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += eol;
  }
  return out;
}

ResultOf<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return ResultOf<std::string>::failure("cannot open " + path.string() + ": " +
                                          std::generic_category().message(errno));
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before it got any bytes, so the same read is repeated.
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself.
      int err = errno;
      ::close(fd);
      return ResultOf<std::string>::failure("cannot read " + path.string() + ": " +
                                            std::generic_category().message(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

ResultOf<std::vector<std::string>> read_text_lines(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes.status();
  return split_lines(*bytes);
}

Result write_text_lines(const std::filesystem::path& path, const std::vector<std::string>& lines, LineEnd end) {
  return write_file_atomically(path, join_lines(lines, end));
}

Result append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  // Judged as the whole-file writers judge their target: the file a link points to, by its name and the link's.
  std::error_code ec;
  // Stays the path as given when that is no link or cannot be resolved.
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec))
    if (std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec); !ec) target = resolved;
  if (std::string refusal = pair_file_refusal(target, path); !refusal.empty()) return Result::failure(refusal);
  // O_APPEND puts each write at the end the file has at that moment, even when another process has
  // added to it since.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Result::failure("cannot write " + path.string() + ": " + std::generic_category().message(errno));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked for, so p and left move on by what it took. A failure
  // part way leaves the earlier bytes in the file.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Result::failure("cannot write " + path.string() + ": " + std::generic_category().message(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) {
    return Result::failure("cannot write " + path.string() + ": " + std::generic_category().message(errno));
  }
  return Result::success();
}

namespace {

// A word is opened at its first character, so separators in a row or at either end make no empty
// words.
template <class IsSeparator>
std::vector<std::string> split(std::string_view text, std::int16_t limit, IsSeparator is_separator) {
  std::vector<std::string> out;
  bool in_word = false;
  for (char c : text) {
    if (is_separator(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      // Checked only when another word would begin, so the last one allowed is kept whole: "a b c"
      // with limit 2 gives a and b. The signed comparison lets a negative limit yield no words, as
      // 0 does.
      if (static_cast<std::int64_t>(out.size()) >= limit) break;
      out.emplace_back();
      in_word = true;
    }
    out.back().push_back(c);
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitIntoWords(std::string_view line, std::int16_t limit) {
  return split(line, limit, [](char c) { return c == ' ' || c == '\t'; });
}

std::vector<std::string> SplitDateTimeText(std::string_view text, std::int16_t limit) {
  // A capital T separates wherever it stands, so "Tue" gives "ue"; a point does not, so "06.5"
  // stays one field.
  return split(text, limit,
               [](char c) { return c == '-' || c == '/' || c == ' ' || c == ':' || c == '_' || c == 'T'; });
}

}  // namespace telk
