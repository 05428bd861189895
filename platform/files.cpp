#include "platform/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/atomic_write.hpp"

namespace telk::platform {
namespace fs = std::filesystem;

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

// Length in bytes of the UTF-8 character starting at `at` (1 for a stray byte).
std::size_t char_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = 1;
  if ((lead >> 5) == 0x6) n = 2;
  else if ((lead >> 4) == 0xE) n = 3;
  else if ((lead >> 3) == 0x1E) n = 4;
  return at + n <= text.size() ? n : 1;
}

bool match_plain(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += char_length(name, n);
    } else if (p < pattern.size() && fold(pattern[p]) == fold(name[n])) {
      ++p;
      ++n;
    } else if (star_p != std::string_view::npos) {
      // Let the last "*" swallow one more character and try again from there.
      p = star_p;
      star_n += char_length(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view trim_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

fs::path within(const fs::path& working_folder, const fs::path& name) {
  if (working_folder.empty() || name.is_absolute()) return name;
  return working_folder / name;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::optional<fs::path>& override_folder() {
  static std::optional<fs::path> folder;
  return folder;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (match_plain(pattern, name)) return true;
  // A final ".*" also matches a name without any extension, so "*.*" lists every file.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return name.find('.') == std::string_view::npos && match_plain(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::vector<std::string> find_files(const fs::path& folder, std::string_view pattern) {
  fs::path search = folder.empty() ? fs::path(".") : folder;
  std::string_view name_pattern = pattern;
  if (const std::size_t slash = pattern.rfind('/'); slash != std::string_view::npos) {
    search = slash == 0 ? fs::path("/") : search / std::string(pattern.substr(0, slash));
    name_pattern = pattern.substr(slash + 1);
  }
  std::vector<std::string> names;
  if (name_pattern.empty()) return names;
  std::error_code ec;
  for (fs::directory_iterator it(search, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!wildcard_match(name_pattern, name)) continue;
    std::error_code status_ec;
    if (it->is_regular_file(status_ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = folded(a), fb = folded(b);
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

std::vector<std::string> list_files(const fs::path& folder, std::string_view patterns) {
  constexpr std::size_t kMaxPatterns = 10;
  std::vector<std::string> names;
  std::size_t taken = 0;
  std::size_t start = 0;
  while (start < patterns.size() && taken < kMaxPatterns) {
    const std::size_t first = patterns.find_first_not_of(";,", start);
    if (first == std::string_view::npos) break;
    std::size_t stop = patterns.find_first_of(";,", first);
    if (stop == std::string_view::npos) stop = patterns.size();
    ++taken;
    const std::string_view pattern = trim_blanks(patterns.substr(first, stop - first));
    if (!pattern.empty()) {
      const std::vector<std::string> found = find_files(folder, pattern);
      names.insert(names.end(), found.begin(), found.end());
    }
    start = stop;
  }
  return names;
}

FileArgument expand_file_argument(std::string_view argument, const fs::path& working_folder) {
  FileArgument result;
  if (!argument.empty() && argument.front() == '@') {
    std::string bytes;
    result.error = detail::read_whole_file(within(working_folder, std::string(argument.substr(1))), bytes);
    if (result.error) return result;
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string_view name = trim_trailing_blanks(line);
      if (name.empty()) break;  // an empty or blank line ends the list
      result.names.emplace_back(name);
    }
    return result;
  }

  const std::string_view pattern = trim_trailing_blanks(argument);
  if (pattern.empty()) return result;
  const std::size_t slash = pattern.rfind('/');
  const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
  const std::string_view name_pattern = pattern.substr(prefix.size());
  const fs::path search = within(working_folder, std::string(prefix));
  if (!has_wildcards(name_pattern)) {
    std::error_code ec;
    if (fs::is_regular_file(search / std::string(name_pattern), ec)) {
      result.names.emplace_back(pattern);
      return result;
    }
  }
  for (const std::string& name : find_files(search, name_pattern)) result.names.push_back(std::string(prefix) + name);
  return result;
}

FileArguments expand_file_arguments(const std::vector<std::string>& arguments, const fs::path& working_folder) {
  FileArguments result;
  for (const std::string& argument : arguments) {
    FileArgument one = expand_file_argument(argument, working_folder);
    if (one.error) {
      result.error = one.error;
      result.failed_argument = argument;
      return result;
    }
    result.names.insert(result.names.end(), one.names.begin(), one.names.end());
  }
  return result;
}

bool file_exists(const fs::path& name) {
  if (name.empty()) return false;
  const std::string last = name.filename().string();
  if (has_wildcards(last)) return !find_files(name.parent_path(), last).empty();
  std::error_code ec;
  return fs::is_regular_file(name, ec);
}

bool folder_exists(const fs::path& name) {
  std::string text = name.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return false;
  std::error_code ec;
  return fs::exists(text, ec);
}

std::error_code copy_file_to(const fs::path& from, const fs::path& to, IfExists if_exists) {
  return detail::copy_file_atomically(from, to, if_exists == IfExists::replace);
}

std::error_code rename_file(const fs::path& from, const fs::path& to) { return detail::rename_no_replace(from, to); }

std::error_code move_file(const fs::path& from, const fs::path& to, IfExists if_exists) {
  std::error_code ec;
  if (if_exists == IfExists::replace) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    ec = last_error();
  } else {
    ec = detail::rename_no_replace(from, to);
    if (!ec) return {};
  }
  if (ec != std::errc::cross_device_link) return ec;
  // Another file system: copy whole, and delete the original only once the copy is in place.
  ec = detail::copy_file_atomically(from, to, if_exists == IfExists::replace);
  if (ec) return ec;
  if (::unlink(from.c_str()) != 0) return last_error();
  return {};
}

std::error_code create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  return ec;
}

fs::path program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path();
  return fs::current_path(ec);
}

fs::path beside_program_dir_for(const fs::path& program_folder) {
  std::error_code ec;
  if (!program_folder.empty() && fs::is_directory(program_folder, ec) &&
      ::faccessat(AT_FDCWD, program_folder.c_str(), W_OK, AT_EACCESS) == 0) {
    return program_folder;
  }
  fs::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = home != nullptr ? home : "";
    if (home_dir.empty()) {
      // No HOME: the password database knows the user's home folder.
      passwd entry{};
      passwd* found = nullptr;
      char buffer[4096];
      if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        home_dir = found->pw_dir;
      }
    }
    config = fs::path(home_dir) / ".config";
  }
  const fs::path folder = config / "telk";
  fs::create_directories(folder, ec);
  return folder;
}

fs::path beside_program_dir() {
  if (override_folder()) return *override_folder();
  return beside_program_dir_for(program_dir());
}

void set_beside_program_dir_override(std::optional<fs::path> folder) { override_folder() = std::move(folder); }

}  // namespace telk::platform
