// File-name rules: see file_names.hpp.
#include "common/file_names.hpp"

namespace telk {
namespace {

// Only A to Z change, whatever the locale. A byte of a UTF-8 letter passes as it is, so "Ä" and
// "ä" stay different in every comparison built on this.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t name_start(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the "." that starts the extension, or npos. A "." at the start of the file name does not count.
std::size_t extension_dot(std::string_view path) {
  std::size_t start = name_start(path);
  std::size_t dot = path.rfind('.');
  // One test covers two cases, as the last "." must stand after the first character of the file
  // name. In "/d.x/a" the name starts at 5 and the "." is at 2, in a folder; in ".hidden" both are
  // 0. Neither has an extension.
  if (dot == std::string_view::npos || dot <= start) return std::string_view::npos;
  return dot;
}

// Drops one leading "." at most. The result is a view into the caller's text and must not outlive
// it.
std::string_view without_dot(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  return ext;
}

}  // namespace

std::string file_name(std::string_view path) { return std::string(path.substr(name_start(path))); }

std::string folder_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string join_path(std::string_view folder, std::string_view name) {
  // An empty folder returns the name untouched, so a leading "/" survives here. With a folder
  // given, the name's leading "/" are dropped and even an absolute name lands below that folder.
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  out.append(name);
  return out;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string extension(std::string_view path) {
  std::size_t dot = extension_dot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string stem(std::string_view path) {
  std::size_t dot = extension_dot(path);
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string name_stem(std::string_view path) { return file_name(stem(path)); }

std::string replace_extension(std::string_view path, std::string_view ext) {
  std::string out = stem(path);
  ext = without_dot(ext);
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return out;
}

std::string append_suffix_before_extension(std::string_view path, std::string_view suffix) {
  std::size_t dot = extension_dot(path);
  // Without an extension the suffix goes to the end. A name ending in "." has an empty extension,
  // so "a." with "_sky" becomes "a_sky.".
  if (dot == std::string_view::npos) return std::string(path) + std::string(suffix);
  return std::string(path.substr(0, dot)) + std::string(suffix) + std::string(path.substr(dot));
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool extension_equals(std::string_view path, std::string_view ext) {
  std::size_t dot = extension_dot(path);
  // "No extension" and an empty one are the same here: "a" and "a." both match an `ext` of "" or
  // ".".
  std::string_view own = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  return equals_ignore_case(own, without_dot(ext));
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Iterative match with back-tracking to the last "*": linear in practice, no recursion.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    // A "*" in the pattern is kept out of the literal comparison; otherwise it would be used up by
    // a "*" in the name instead of opening a run.
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && lower(pattern[p]) == lower(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" takes one character more and matching restarts behind it. For
      // "*ab" on "aab", "a" matches at 0, "b" fails at 1, the "*" then takes the first "a", and
      // "ab" matches the rest. Earlier "*" need no second try, because a longer run for them opens
      // no match that the last one cannot reach.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ResultOf<std::string> safe_name_from_header(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Compared as unsigned: where char is signed, bytes above 127 would be negative, count as
    // below 32 and turn UTF-8 letters into "_".
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || u < 32 || u == 127) c = '_';
  }
  // Tested after the replacement, on the name that will be used: "/" has become "_" by now and is
  // accepted.
  if (out.empty() || out == "." || out == "..") {
    return ResultOf<std::string>::failure("\"" + std::string(text) + "\" cannot be used as a file name");
  }
  return out;
}

std::string aperture_database_stem(std::string_view image_path) {
  std::string s = name_stem(image_path);
  for (char& ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '[' || ch == ':' || ch == ',' || ch == ']' || ch == '*' || ch == ' ' || ch == '/' || u < 32 ||
        u == 127)
      ch = '_';
  }
  return s;
}

std::string CutAtNull(std::string_view text) {
  const auto at = text.find('\0');
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

}  // namespace telk
