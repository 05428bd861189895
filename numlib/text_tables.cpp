// Two-column text tables of the spectrum workbenches: counting their rows and reading two columns.

#include <algorithm>
#include <string>
#include <vector>

#include "numlib/include/image_arithmetic.h"
#include "numlib/include/telk95.h"
#include "numlib/text_items.hpp"

namespace {

std::string where(const std::string& path, std::size_t line) {
  return path + ", line " + std::to_string(line + 1);
}

}  // namespace

extern "C" {

void COUNTFILEROWS(int32_t* count, const char* file, int32_t file_length) {
  const std::string path = telk95::text_argument(file, file_length);
  std::vector<std::string> lines;
  if (!telk95::text::read_lines(path, lines)) {
    *count = 0;
    telk95::fail("cannot read the table " + path);
    return;
  }
  int32_t n = 0;
  for (const auto& line : lines)
    if (!telk95::text::items(line).empty()) ++n;
  *count = n;
}

void READASC2FILE(double* X, double* Y, const int32_t* line_count, int32_t* kept, const int16_t* header,
                  const int16_t* x_column, const int16_t* y_column, const int16_t* columns, const char* file,
                  int32_t file_length, char* line, int32_t line_length) {
  const std::string path = telk95::text_argument(file, file_length);
  const int32_t ncols = *columns, xcol = *x_column, ycol = *y_column, head = *header, count = *line_count;
  auto refuse = [&](const std::string& message) {
    *kept = 0;
    telk95::fail(message);
  };
  if (ncols < 1 || xcol < 0 || xcol > ncols || ycol < 1 || ycol > ncols || head < 0)
    return refuse("columns " + std::to_string(xcol) + " and " + std::to_string(ycol) + " are not among the " +
                  std::to_string(ncols) + " items of a row of " + path);
  std::vector<std::string> lines;
  if (!telk95::text::read_lines(path, lines)) return refuse("cannot read the table " + path);
  if (lines.size() < static_cast<std::size_t>(head))
    return refuse(path + " ends within its " + std::to_string(head) + " header lines");

  // Column titles after the header: lines that begin with "W", "!" or "#", looked for among the `count` lines
  // that follow the header. (Taking the header lines off `count` a second time would stop the search early in a
  // short table, whose title line then counts as a row and stops the reading at its words.)
  std::size_t pos = static_cast<std::size_t>(head);
  int32_t extra = 0;
  const std::string* first_plain = nullptr;  // the line that ends the titles
  for (int32_t tried = 0; tried < count && pos < lines.size(); ++tried, ++pos) {
    const std::string& l = lines[pos];
    if (l.empty() || (l[0] != 'W' && l[0] != '!' && l[0] != '#')) {
      first_plain = &l;
      break;
    }
    ++extra;
  }
  // The callers take the line buffer, trimmed, as the table's title: it holds the last header line, or without
  // header lines the first line that is no column title.
  const std::string* title = head > 0 ? &lines[static_cast<std::size_t>(head) - 1] : first_plain;
  pos = static_cast<std::size_t>(head + extra);

  std::vector<double> xs, ys;
  double last_x = -1e20;
  const int32_t rows = count - extra;
  for (int32_t k = 1; k <= rows; ++k) {
    // A row is `ncols` items, continued on the next lines when its line holds fewer; blank lines are skipped.
    std::vector<std::string_view> row;
    std::size_t first_line = pos;
    while (pos < lines.size() && telk95::text::items(lines[pos]).empty()) ++pos;
    first_line = pos;
    while (static_cast<int32_t>(row.size()) < ncols && pos < lines.size()) {
      auto found = telk95::text::items(lines[pos]);
      ++pos;
      if (row.empty() && !found.empty() && (found[0][0] == '#' || found[0][0] == '!')) {
        row = found;  // a comment row is dropped whole
        break;
      }
      for (auto item : found) {
        if (static_cast<int32_t>(row.size()) == ncols) break;
        row.push_back(item);
      }
    }
    if (row.empty() || (static_cast<int32_t>(row.size()) < ncols && row[0][0] != '#' && row[0][0] != '!'))
      return refuse(path + " ends before row " + std::to_string(k) + " of " + std::to_string(rows));
    if (row[0][0] == '#' || row[0][0] == '!') continue;
    double x = k;
    if (xcol > 0) {
      auto v = telk95::text::leading_number(row[xcol - 1]);
      if (!v) return refuse("no number in item " + std::to_string(xcol) + " of " + where(path, first_line));
      x = *v;
    }
    auto y = telk95::text::leading_number(row[ycol - 1]);
    if (!y) return refuse("no number in item " + std::to_string(ycol) + " of " + where(path, first_line));
    if (x != last_x) {
      xs.push_back(x);
      ys.push_back(*y);
      last_x = x;
    }
  }
  std::copy(xs.begin(), xs.end(), X);
  std::copy(ys.begin(), ys.end(), Y);
  *kept = static_cast<int32_t>(xs.size());
  if (title != nullptr && line != nullptr && line_length > 0) {
    // As a fixed-length text: cut to the buffer, or padded with blanks.
    const std::size_t n = static_cast<std::size_t>(line_length);
    const std::size_t take = std::min(n, title->size());
    std::copy_n(title->data(), take, line);
    std::fill(line + take, line + n, ' ');
  }
}

}  // extern "C"
