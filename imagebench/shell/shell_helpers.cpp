#include "imagebench/shell/shell_helpers.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

namespace {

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
  return split(text, limit,
               [](char c) { return c == '-' || c == '/' || c == ' ' || c == ':' || c == '_' || c == 'T'; });
}

bool FileExists(std::string_view name) { return !name.empty() && platform::file_exists(std::string(name)); }

bool FolderExists(std::string_view name) {
  if (name.size() <= 1) return false;
  return platform::folder_exists(std::string(name));
}

}  // namespace telk::imagebench
