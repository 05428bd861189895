// Item-by-item reading of print-form text files: see input_items.hpp.
#include "common/input_items.hpp"

#include <algorithm>

#include "common/number_text.hpp"

namespace telk::text {
namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }
}  // namespace

void InputItemReader::skip_to_item() {
  while (pos_ < text_.size() && (is_blank(text_[pos_]) || is_line_end(text_[pos_]))) ++pos_;
}

// Line ends are left for the next skip_to_item, so a comma that opens the following line is not
// joined to this item: "1", line end, ",2" reads as 1, 0, 2.
void InputItemReader::finish_item() {
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
}

bool InputItemReader::at_end() {
  // This moves the reading position, so a line_number() call afterwards gives the line of the next
  // item, not of the one just read.
  skip_to_item();
  return pos_ >= text_.size();
}

std::optional<double> InputItemReader::next_number() {
  skip_to_item();
  if (pos_ >= text_.size()) return std::nullopt;
  std::size_t start = pos_;
  while (pos_ < text_.size() && !is_blank(text_[pos_]) && !is_line_end(text_[pos_]) && text_[pos_] != ',') ++pos_;
  double value = leading_number(std::string_view(text_).substr(start, pos_ - start));
  finish_item();
  return value;
}

std::optional<std::string> InputItemReader::next_text() {
  skip_to_item();
  if (pos_ >= text_.size()) return std::nullopt;
  std::string item;
  if (text_[pos_] == '"') {
    std::size_t close = text_.find('"', pos_ + 1);
    if (close == std::string::npos) close = text_.size();
    item = text_.substr(pos_ + 1, close - pos_ - 1);
    // Without a closing quote the item runs to the end of the text, line ends included, and the
    // cap keeps pos_ from passing text_.size().
    pos_ = std::min(close + 1, text_.size());
  } else {
    std::size_t start = pos_;
    while (pos_ < text_.size() && !is_line_end(text_[pos_]) && text_[pos_] != ',') ++pos_;
    item = std::string(trim_blanks_tabs(std::string_view(text_).substr(start, pos_ - start)));
  }
  // Text between a closing quote and the comma is not dropped: "a" b,c yields a, then b, then c.
  finish_item();
  return item;
}

std::size_t InputItemReader::line_number() const {
  std::size_t line = 1;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    // A CR followed by LF is not counted, its LF is, so CR LF adds one line and a lone CR also
    // adds one.
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line;
  }
  return line;
}

}  // namespace telk::text
