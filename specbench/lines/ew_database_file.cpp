/*
 * Converts an equivalent-width grid to a packed little-endian byte string and back. Encode parses
 * the date, MJD and line cells into arrays first, so a bad cell stops it before any output, then
 * emits the blocks through Out. Decode walks the same sequence through In, checking descriptors
 * and sizes and noting offsets, and fills a grid only after the layout has held. Block order and
 * field widths are shared knowledge: a change on one side needs the same change on the other.
 */
#include "specbench/lines/ew_database_file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "common/number_text.hpp"
#include "specbench/lines/whole_text_number.hpp"

namespace telk::specbench {

namespace {

constexpr int kTitleWidth = 20, kObjectWidth = 60, kFileWidth = 256, kTimeWidth = 8;

// Little-endian writer.
struct Out {
  std::string bytes;
  template <class T>
  void put(T v) {
    // Values go out one at a time as raw bytes, so no struct padding or alignment enters the file.
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
    bytes.append(reinterpret_cast<const char*>(b), sizeof(T));
  }
  // Ten bytes ahead of each one-dimensional block: dimension count 1, element count, lower bound.
  void descriptor(int32_t count, int32_t lower) {
    put<int16_t>(1);
    put<int32_t>(count);
    put<int32_t>(lower);
  }
  void text(std::string_view s, std::size_t width) { bytes += text::fixed_width(s, width); }
  void counted(const std::string& s) {
    // The cut keeps the length within a positive Int16; anything past 32767 bytes is dropped.
    const std::string cut = s.substr(0, 32767);
    put<int16_t>(static_cast<int16_t>(cut.size()));
    bytes += cut;
  }
};

// Little-endian reader over the file's bytes; every read checks the bytes left.
struct In {
  // A view only: the caller's bytes must stay alive while the reader is used.
  std::string_view bytes;
  std::size_t at = 0;
  // The subtraction cannot wrap as long as the reader starts within the bytes, because get and
  // skip move the position only after checking what is left.
  std::size_t left() const { return bytes.size() - at; }
  template <class T>
  std::optional<T> get() {
    if (left() < sizeof(T)) return std::nullopt;
    unsigned char b[sizeof(T)];
    std::memcpy(b, bytes.data() + at, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
    T v;
    std::memcpy(&v, b, sizeof(T));
    at += sizeof(T);
    return v;
  }
  bool skip(std::size_t n) {
    // Comparing with the bytes left, rather than adding to the position first, keeps a huge count
    // from overflowing.
    if (left() < n) return false;
    at += n;
    return true;
  }
};

// A stored text field: trailing zero bytes (a field never filled) dropped, then blanks trimmed.
std::string stored_text(std::string_view field) {
  while (!field.empty() && field.back() == '\0') field.remove_suffix(1);
  // Blanks come second because those in front of the zero bytes are trailing only once the zeros
  // are gone: "HD 1" followed by two blanks and two zeros becomes "HD 1".
  return std::string(text::trim_blanks(field));
}

}  // namespace

ResultOf<std::string> EwDatabaseFile::Encode(const EwDatabaseGrid& g) {
  const int rows = g.rows(), cols = g.cols();
  auto bad = [&](int r, int c, const char* what) {
    return ResultOf<std::string>::failure("row " + std::to_string(r) + ", column " + g.text(0, c) + ": \"" +
                                          g.text(r, c) + "\" is not " + what);
  };
  // Cells are checked before anything is written.
  std::vector<int32_t> dates(static_cast<std::size_t>(rows), 0);
  // These arrays are indexed by grid row, so slot 0, the title row, stays unused and is not
  // written.
  std::vector<double> mjds(static_cast<std::size_t>(rows), 0.0);
  // The prefill of -1 marks a cell without a value; 0 would read back as a measured zero.
  std::vector<double> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), -1.0);
  for (int r = 1; r < rows; ++r) {
    if (!g.text(r, 3).empty()) {
      const auto d = WholeTextNumber(g.text(r, 3));
      // The range is tested before the cast because converting an out-of-range double to Int32 is
      // undefined. A fraction such as 20240131.5 differs from its floor and is refused.
      if (!d || *d != std::floor(*d) || *d < std::numeric_limits<int32_t>::min() ||
          *d > std::numeric_limits<int32_t>::max())
        return bad(r, 3, "a whole number");
      dates[static_cast<std::size_t>(r)] = static_cast<int32_t>(*d);
    }
    if (!g.text(r, 5).empty()) {
      const auto m = WholeTextNumber(g.text(r, 5));
      if (!m) return bad(r, 5, "a number");
      mjds[static_cast<std::size_t>(r)] = *m;
    }
    for (int c = 7; c < cols; ++c) {
      if (g.text(r, c).empty()) continue;
      const auto v = WholeTextNumber(g.text(r, c));
      if (!v) return bad(r, c, "a number");
      values[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] = *v;
    }
  }
  Out o;
  o.put<int16_t>(static_cast<int16_t>(rows));
  o.put<int16_t>(static_cast<int16_t>(cols));
  o.descriptor(cols, 0);
  for (int c = 0; c < cols; ++c) o.text(g.text(0, c), kTitleWidth);
  // Data rows are counted without the title row, hence rows - 1 elements with lower bound 1.
  o.descriptor(rows - 1, 1);
  for (int r = 1; r < rows; ++r) o.text(g.text(r, 1), kObjectWidth);
  o.descriptor(rows - 1, 1);
  for (int r = 1; r < rows; ++r) o.text(g.text(r, 2), kFileWidth);
  o.descriptor(rows - 1, 1);
  // The path, grid column 6, is written ahead of the date in column 3: file order differs from
  // column order here.
  for (int r = 1; r < rows; ++r) o.text(g.text(r, 6), kFileWidth);
  o.descriptor(rows - 1, 1);
  for (int r = 1; r < rows; ++r) o.put<int32_t>(dates[static_cast<std::size_t>(r)]);
  o.descriptor(rows - 1, 1);
  for (int r = 1; r < rows; ++r) {
    // An empty time cell leaves its field unfilled: zero bytes.
    if (g.text(r, 4).empty()) {
      o.bytes.append(kTimeWidth, '\0');
    } else {
      o.text(g.text(r, 4), kTimeWidth);
    }
  }
  o.descriptor(rows - 1, 1);
  for (int r = 1; r < rows; ++r) o.put<double>(mjds[static_cast<std::size_t>(r)]);
  // Line values: the column dimension (from 7) first, then the row dimension (from 1); row by row.
  o.put<int16_t>(2);
  // A grid of 4 rows and 9 columns writes 2, 7, 3, 1 here, followed by 3 x 2 doubles, 48 bytes.
  o.put<int32_t>(cols - 7);
  o.put<int32_t>(7);
  o.put<int32_t>(rows - 1);
  o.put<int32_t>(1);
  for (int r = 1; r < rows; ++r)
    for (int c = 7; c < cols; ++c)
      o.put<double>(values[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)]);
  // These three Int16 make up the six bytes that Decode skips.
  o.put<int16_t>(static_cast<int16_t>(g.LastCellRow));
  o.put<int16_t>(static_cast<int16_t>(g.LastCellColumn));
  o.put<int16_t>(static_cast<int16_t>(g.IsSaved));
  o.put<int32_t>(g.RestoreRow);
  o.put<int32_t>(g.RestoreColumn);
  o.counted(g.RestoreEw);
  o.counted(g.RestoreEwError);
  o.counted(g.RestoreSnr);
  // The explicit move is needed because a member of a local is not moved implicitly on return;
  // without it the whole string would be copied.
  return std::move(o.bytes);
}

ResultOf<EwDatabaseGrid> EwDatabaseFile::Decode(std::string_view bytes, const std::filesystem::path& file) {
  if (bytes.empty()) return EwDatabaseGrid{};
  const std::string name = file.string();
  auto refuse = [&](const std::string& why) {
    return ResultOf<EwDatabaseGrid>::failure("Not an EW database: " + name + " (" + why + ")");
  };
  In in{bytes};
  const auto rows16 = in.get<int16_t>();
  const auto cols16 = in.get<int16_t>();
  if (!rows16 || !cols16) return refuse("too short");
  const int rows = *rows16, cols = *cols16;
  // A file with the title row alone passes. The limits keep the row count n from going negative
  // and leave at least one line value per row.
  if (rows < 1 || cols <= 7) return refuse("rows " + std::to_string(rows) + ", columns " + std::to_string(cols));
  const auto n = static_cast<std::size_t>(rows - 1);

  // Pass 1: every descriptor against the counts and every block against the bytes left; offsets remembered.
  auto descriptor = [&](int32_t count, int32_t lower, std::size_t width, const char* what) -> std::optional<std::size_t> {
    const auto dims = in.get<int16_t>();
    const auto c = in.get<int32_t>();
    const auto lb = in.get<int32_t>();
    // The stored count must equal the one from the file's head before it is used as a size, so a
    // block stays below 32768 elements.
    if (!dims || !c || !lb || *dims != 1 || *c != count || *lb != lower) return std::nullopt;
    const std::size_t start = in.at;
    if (!in.skip(static_cast<std::size_t>(count) * width)) return std::nullopt;
    (void)what;
    return start;
  };
  struct Block { const char* what; int32_t count, lower; std::size_t width; };
  // The position in this table is the index k used for the offsets and by field below, so entries
  // must stay in file order: 4 is the dates, 6 the MJD values.
  const Block blocks[] = {{"column titles", cols, 0, kTitleWidth}, {"object names", rows - 1, 1, kObjectWidth},
                          {"file names", rows - 1, 1, kFileWidth},   {"paths", rows - 1, 1, kFileWidth},
                          {"dates", rows - 1, 1, 4},                {"times", rows - 1, 1, kTimeWidth},
                          {"MJD values", rows - 1, 1, 8}};
  std::size_t at[7];
  for (int k = 0; k < 7; ++k) {
    const auto s = descriptor(blocks[k].count, blocks[k].lower, blocks[k].width, blocks[k].what);
    if (!s) return refuse(std::string("damaged ") + blocks[k].what);
    at[k] = *s;
  }
  const auto dims = in.get<int16_t>();
  const auto c1 = in.get<int32_t>(), l1 = in.get<int32_t>(), c2 = in.get<int32_t>(), l2 = in.get<int32_t>();
  if (!dims || !c1 || !l1 || !c2 || !l2 || *dims != 2) return refuse("damaged line values");
  // Either order of the two dimensions is accepted: for 4 rows and 9 columns, 2, 7, 3, 1 or 3, 1,
  // 2, 7.
  const bool columns_first = *l1 == 7 && *c1 == cols - 7 && *l2 == 1 && *c2 == rows - 1;
  const bool rows_first = *l1 == 1 && *c1 == rows - 1 && *l2 == 7 && *c2 == cols - 7;
  if (!columns_first && !rows_first) return refuse("damaged line values");
  const std::size_t values_at = in.at;
  const std::size_t per_row = static_cast<std::size_t>(cols - 7);
  // Dividing the bytes left avoids a product that could overflow, and the test of n avoids
  // dividing by zero. With 3 rows of 2 values, 47 bytes give 5 / 3 = 1 and are refused, while 48
  // give 6 / 3 = 2 and pass.
  if (n != 0 && in.left() / 8 / n < per_row) return refuse("damaged line values");
  in.skip(8 * per_row * n);
  if (!in.skip(6 + 0)) return refuse("too short");
  const auto restore_row = in.get<int32_t>(), restore_col = in.get<int32_t>();
  if (!restore_row || !restore_col) return refuse("too short");
  std::string restore[3];
  for (auto& s : restore) {
    const auto len = in.get<int16_t>();
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    if (!len || *len < 0 || in.left() < static_cast<std::size_t>(*len)) return refuse("damaged restore texts");
    s.assign(bytes.substr(in.at, static_cast<std::size_t>(*len)));
    in.skip(static_cast<std::size_t>(*len));
  }

  // Pass 2: the grid.
  EwDatabaseGrid g;
  // A new grid already has its title row and seven fixed columns, so only the surplus is added.
  g.add_columns(cols - 7);
  for (int r = 1; r < rows; ++r) g.add_row();
  auto field = [&](int k, std::size_t index) {
    return bytes.substr(at[k] + index * blocks[k].width, blocks[k].width);
  };
  auto value_at = [&](std::size_t pos) {
    In v{bytes, pos};
    // The optional is read unchecked because the positions passed in lie inside blocks that pass 1
    // has measured.
    return *v.get<double>();
  };
  // A value the writer would refuse (NaN, an infinity) makes a database that could never be saved again: such a
  // file is refused whole, as Encode would refuse the cell.
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(value_at(at[6] + 8 * i)))
      return refuse("row " + std::to_string(i + 1) + ": the MJD value is not a number");
    for (std::size_t c = 0; c < per_row; ++c)
      if (!std::isfinite(value_at(values_at + 8 * (i * per_row + c))))
        return refuse("row " + std::to_string(i + 1) + ", value " + std::to_string(c + 1) + " is not a number");
  }
  for (int c = 0; c < cols; ++c) g.set_text(0, c, stored_text(field(0, static_cast<std::size_t>(c))));
  for (std::size_t i = 0; i < n; ++i) {
    const int r = static_cast<int>(i) + 1;
    g.set_text(r, 1, stored_text(field(1, i)));
    g.set_text(r, 2, stored_text(field(2, i)));
    // Block 3 holds the paths and fills column 6; columns 3 to 5 come from blocks 4 to 6.
    g.set_text(r, 6, stored_text(field(3, i)));
    In d{bytes, at[4] + 4 * i};
    if (const int32_t date = *d.get<int32_t>(); date != 0) g.set_text(r, 3, std::to_string(date));
    const std::string_view time = field(5, i);
    // Only a field made wholly of zero bytes counts as empty. Unlike the other texts, a time is
    // set with its eight bytes as stored, untrimmed.
    if (time.find_first_not_of('\0') != std::string_view::npos) g.set_text(r, 4, std::string(time));
    if (const double mjd = value_at(at[6] + 8 * i); mjd != 0.0) g.set_text(r, 5, text::general_text(mjd));
    // Every line value shows, a measured 0 too ("0"): the writer stores a cell without a value as -1, never as 0.
    for (std::size_t c = 0; c < per_row; ++c) {
      const std::size_t index = i * per_row + c;  // row by row whatever the descriptor's order
      // With two values per row, the second value of the second data row has index 1 x 2 + 1 = 3,
      // so it lies 24 bytes into the block and goes to column 8.
      g.set_text(r, static_cast<int>(c) + 7, text::general_text(value_at(values_at + 8 * index)));
    }
  }
  // The row numbers in column 0 are not stored, so they are rebuilt once the rows exist.
  g.renumber();
  g.RestoreRow = *restore_row;
  g.RestoreColumn = *restore_col;
  g.RestoreEw = restore[0];
  g.RestoreEwError = restore[1];
  g.RestoreSnr = restore[2];
  return g;
}

}  // namespace telk::specbench
