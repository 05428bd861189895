/*
 * One left-to-right scan does the work of every splitter here; the public functions only choose
 * its separator set and whether commas become points.
 */
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

namespace {

std::vector<std::string> split(std::string_view line, int limit, std::string_view separators, bool comma_to_dot) {
  std::vector<std::string> fields;
  bool inside = false;
  for (char c : line) {
    if (separators.find(c) != std::string_view::npos) {
      inside = false;
      continue;
    }
    if (!inside) {
      // Tested only where a new field would start, so the last field taken is still read to its
      // end; a limit of zero or less gives an empty list.
      if (static_cast<int>(fields.size()) >= limit) break;
      fields.emplace_back();
      inside = true;
    }
    fields.back() += (comma_to_dot && c == ',') ? '.' : c;
  }
  return fields;
}

}  // namespace

std::vector<std::string> SplitBlankFields(std::string_view line, int limit) {
  return split(line, limit, " \t", false);
}
std::vector<std::string> SplitBlankFieldsCommaToDot(std::string_view line, int limit) {
  return split(line, limit, " \t", true);
}
std::vector<std::string> SplitDateTimeFields(std::string_view line, int limit, Edition edition) {
  // "2024-01-02T03:04" gives five fields, but four for Classic, whose third is "02T03".
  return split(line, limit, edition == Edition::Classic ? "/- :" : "/- :T", false);
}
std::vector<std::string> SplitCommaFields(std::string_view line, int limit) {
  return split(line, limit, ",;", false);
}

}  // namespace telk::specbench
