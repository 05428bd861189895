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

std::string CutAtNull(std::string_view text) {
  const auto at = text.find('\0');
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

bool FileExists(std::string_view name) { return !name.empty() && platform::file_exists(std::string(name)); }

bool FolderExists(std::string_view name) {
  if (name.size() <= 1) return false;
  return platform::folder_exists(std::string(name));
}

std::string DrawProgressPercent(platform::Canvas& picture, int value) {
  const double width = picture.scale_width();
  const double height = picture.scale_height();
  const double done = value <= width ? value : width;
  const std::int64_t percent = width == 0 ? 0 : text::round_half_even(done / width * 100.0);
  const std::string label = text::integer_text(percent) + "%";
  picture.clear();
  const double x = (width - picture.text_width(label)) / 2.0;
  const double y = static_cast<double>(
      text::truncate_toward_zero(static_cast<double>(height - text::round_half_even(picture.text_height(label))) / 2.0));
  picture.move_to(picture.scale_left() + x, picture.scale_top() + y);
  picture.print(label);
  const platform::DrawMode mode = picture.draw_mode();
  picture.set_draw_mode(platform::DrawMode::NotXorPen);
  picture.box(picture.scale_left(), picture.scale_top(), picture.scale_left() + done, picture.scale_top() + height, true);
  picture.set_draw_mode(mode);
  return label;
}

}  // namespace telk::imagebench
