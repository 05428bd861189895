// Reading of the library's text files (tables, IRAF databases): lines, items and leading numbers.
#pragma once

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telk95::text {

// The lines of a whole file, without their line ends (LF or CR LF); false when the file cannot be read.
inline bool read_lines(const std::filesystem::path& path, std::vector<std::string>& lines) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string all;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) all.append(chunk, got);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ok) return false;
  lines.clear();
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::size_t stop = end;
    if (stop > start && all[stop - 1] == '\r') --stop;
    lines.emplace_back(all, start, stop - start);
    start = end + 1;
  }
  return true;
}

inline bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// Items of a line: runs of characters other than blanks, tabs and commas.
inline std::vector<std::string_view> items(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_separator(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The number at the start of an item, read up to the first character that cannot continue it; a Fortran "D"
// exponent is read as "E". Empty when the item does not begin with a number.
inline std::optional<double> leading_number(std::string_view item) {
  std::string text(item);
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'e';
  std::size_t skip = (!text.empty() && text[0] == '+') ? 1 : 0;
  if (skip == 1 && text.size() > 1 && text[1] == '-') return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data() + skip, text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + skip) return std::nullopt;
  return value;
}

}  // namespace telk95::text
