// Reading text files item by item, the counterpart of the print form (PrintLine): items are separated by blanks,
// commas and line ends, so the spacing and line breaks of a file do not matter to its reader.
//
// - Before an item, blanks, tabs and line ends (CR, LF) are skipped.
// - A number item ends at a blank, a tab, a comma or a line end; its value is the leading number of its text
//   (0 when it does not begin with a number).
// - A text item ends at a comma or a line end (blanks inside it are kept, trailing blanks dropped); a text item
//   that begins with a double quote ends at the next double quote and may hold commas.
// - After an item, blanks and tabs and then one comma are passed over; so "1 , 2" holds two items and "1,,2"
//   holds three, the middle one empty (0 as a number, "" as a text).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace telk::text {

class InputItemReader {
 public:
  explicit InputItemReader(std::string text) : text_(std::move(text)) {}

  // The next item as a number; nullopt when no item is left.
  std::optional<double> next_number();
  // The next item as a text; nullopt when no item is left.
  std::optional<std::string> next_text();
  // True when only blanks and line ends are left.
  bool at_end();
  // 1-based line number of the reading position (for messages naming the place of a bad item).
  std::size_t line_number() const;

 private:
  void skip_to_item();
  void finish_item();

  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace telk::text
