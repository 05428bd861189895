/*
 * Loads an identification line list from disk into the List arrays of a SpectrumRecord and puts
 * VALD and Takeda lists in wavelength order. LoadLineList reads the whole file, lets
 * LineListTypeOf pick the format and hands the bytes to the binary loader, driven by the layout
 * table, or, cut into lines, to one of three text loaders. The VALD and Takeda loaders size the
 * arrays from a row count, fill them, cut them to the lines found and sort them. The arrays are
 * parallel: element k of each filled one belongs to the same line, so sizing, cutting and swapping
 * go through shared helpers.
 */
#include "specbench/backend/line_lists.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numlib/include/image_arithmetic.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {
namespace {

// Records count from 1 with the headers included, so first_data_record is header_records + 1 in
// each row: the first IDENTIFY line is record 7 and begins at byte (7 - 1) * 8 = 48.
// DecodeLinRecord reads fixed offsets within these lengths, so a change here needs a matching one
// there.
constexpr LinLayout kLayouts[] = {
    {"WIDTH", 68, 1, 2},    {"WIDTHNEW", 122, 1, 2}, {"ERMAK1", 80, 1, 2},   {"RV", 24, 1, 2},
    {"MAGNIT", 24, 1, 2},   {"IDENTIFY", 8, 6, 7},   {"DISPERS!", 18, 3, 4},
};

template <typename T>
T read_le(std::string_view bytes, std::size_t offset) {
  T value{};
  // Copied, not read through a cast pointer, because fields sit at unaligned offsets such as byte
  // 58 of a WIDTH record. The caller must pass bytes that reach offset + sizeof(T).
  std::memcpy(&value, bytes.data() + offset, sizeof(T));  // the workbench runs on little-endian machines only
  return value;
}

std::string name_field(std::string_view text) { return text::fixed_width(text, 10); }

// The list arrays sized to n lines (all zero / empty).
void size_list(SpectrumRecord& r, std::size_t n, bool columns) {
  r.ListWavelengths.assign(n, 0.0);
  r.ListNames.assign(n, std::string());
  r.ListLabels.assign(n, std::string());
  r.ListColumnA.assign(columns ? n : 0, 0.0f);
  r.ListColumnB.assign(columns ? n : 0, 0.0f);
  // Emptied for every format, so a Takeda list loaded earlier leaves nothing behind; load_takeda
  // sizes these three again after this call.
  r.ListColumnC.clear();
  r.ListColumnD.clear();
  r.ListCodes.clear();
}

void clear_list(SpectrumRecord& r) {
  size_list(r, 0, false);
  r.LineListFile.clear();
}

void resize_list(SpectrumRecord& r, std::size_t n) {
  r.ListWavelengths.resize(n);
  r.ListNames.resize(n);
  r.ListLabels.assign(n, std::string());
  // An empty optional column means the format has none. It must stay empty, or zeros would pass
  // for data that was read.
  if (!r.ListColumnA.empty()) r.ListColumnA.resize(n);
  if (!r.ListColumnB.empty()) r.ListColumnB.resize(n);
  if (!r.ListColumnC.empty()) r.ListColumnC.resize(n);
  if (!r.ListColumnD.empty()) r.ListColumnD.resize(n);
  if (!r.ListCodes.empty()) r.ListCodes.resize(n);
}

// The lines of the file that hold at least one item (the numerical library's count of text-table rows).
int32_t count_file_rows(const std::string& path) {
  int32_t rows = 0;
  // Counts from the file on disk, not from the lines in memory, so LineListFile must still name
  // the file while a VALD or Takeda list loads.
  COUNTFILEROWS(&rows, path.data(), static_cast<int32_t>(path.size()));
  return rows;
}

// The leading number of a substring given by 1-based character positions (0 when the line is shorter).
double number_at(const std::string& line, std::size_t first, std::size_t last) {
  // Without this test substr would throw on a line that ends well before the field. For positions
  // 8 to 15 the field is the 8 characters from offset 7.
  if (line.size() < first) return 0.0;
  return text::leading_number(std::string_view(line).substr(first - 1, last - first + 1));
}

// A field read strictly as a number: the whole field (blanks around it aside) must be one.
bool strict_number(std::string_view field, double& value) {
  std::string_view t = text::trim_blanks_tabs(field);
  text::LeadingNumber n = text::parse_leading_number(t);
  // Text left over after the number refuses the field: "1.5x" gives a number of length 3 in a
  // field of 4. The output is written only on success.
  if (!n.found || n.length != t.size()) return false;
  value = n.value;
  return true;
}

void load_binary(SpectrumRecord& r, const LinLayout& layout, const std::string& bytes) {
  // Must be above 0, which LoadLineList tests first: a negative count would become a huge size in
  // the cast below.
  const int64_t n = LinDataRecordCount(layout, static_cast<int64_t>(bytes.size()));
  size_list(r, static_cast<std::size_t>(n), false);
  for (int64_t k = 0; k < n; ++k) {
    const std::size_t offset =
        static_cast<std::size_t>(layout.first_data_record - 1 + k) * static_cast<std::size_t>(layout.record_length);
    LinRecord line = DecodeLinRecord(layout, std::string_view(bytes).substr(offset, layout.record_length));
    r.ListWavelengths[k] = line.wavelength;
    r.ListNames[k] = name_field(line.name);
  }
}

// The items of a plain list: each line cut at commas; segments holding nothing but blanks are no items.
std::vector<std::string> simple_items(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  for (const std::string& line : lines) {
    std::size_t start = 0;
    // The text "5000.1 Fe 1,,5001.2 Fe 2," gives two items, as the segment between the double
    // commas and the one after the last comma are dropped.
    while (true) {
      std::size_t comma = line.find(',', start);
      std::string_view item = std::string_view(line).substr(start, comma == std::string::npos ? std::string::npos
                                                                                              : comma - start);
      if (!text::trim_blanks_tabs(item).empty()) items.emplace_back(item);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return items;
}

// Returns false when the list holds no item.
bool load_simple(SpectrumRecord& r, const std::vector<std::string>& lines) {
  std::vector<std::string> items = simple_items(lines);
  if (items.empty()) return false;
  size_list(r, items.size(), false);
  for (std::size_t k = 0; k < items.size(); ++k) {
    std::vector<std::string> f = SplitBlankFieldsCommaToDot(items[k], 3);
    r.ListWavelengths[k] = f.empty() ? 0.0 : text::leading_number(f[0]);
    // Fields two and three, say "Fe" and "1", become the name "Fe 1". No sort follows, so a plain
    // list keeps the order of its text.
    r.ListNames[k] = name_field((f.size() > 1 ? f[1] : std::string()) + " " + (f.size() > 2 ? f[2] : std::string()));
  }
  return true;
}

// Returns false when the file holds no data line.
bool load_vald(SpectrumRecord& r, const std::vector<std::string>& lines,
               platform::Dialogs& dialogs, const CaptionSink& caption) {
  int32_t count = count_file_rows(r.LineListFile);
  // The row count still includes the header, so the arrays start larger than needed and the reader
  // stays inside them. The max keeps a negative count from turning into a huge size.
  size_list(r, static_cast<std::size_t>(std::max(count, 0)), true);
  if (caption) caption("Loading VALD file... ");
  ReadValdLineList(r, r.LineListFile, lines, count, dialogs);
  if (caption) caption("");
  if (count <= 0) return false;
  // Once it finds the header, the reader takes the lines up to it off count, so this drops the
  // spare elements at the end.
  resize_list(r, static_cast<std::size_t>(count));
  SortLineListByWavelength(r, count);
  return true;
}

bool load_takeda(SpectrumRecord& r, const std::vector<std::string>& lines,
                 const CaptionSink& caption) {
  // The first row is a heading, so the count loses 1 and the loop below starts at lines[1].
  const int32_t n = count_file_rows(r.LineListFile) - 1;
  if (n <= 0) return false;
  size_list(r, static_cast<std::size_t>(n), true);
  r.ListColumnC.assign(n, 0.0);
  r.ListColumnD.assign(n, 0.0);
  r.ListCodes.assign(n, std::string());
  if (caption) caption("Loading Takeda file... ");
  // Falls behind i when a line is skipped, so the kept lines stand without gaps, and cannot pass
  // n, the size of the arrays.
  std::size_t added = 0;
  for (std::size_t i = 1; i <= static_cast<std::size_t>(n) && i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The length test has to come before the fixed positions below, the last of which is character
    // 80. A blank or short line ends the list, while a line starting with X is only passed over.
    if (text::trim_blanks(line).empty() || line.size() < 80) break;
    if (line[0] == 'X') continue;
    const std::string code = line.substr(1, 5);
    r.ListWavelengths[added] = number_at(line, 8, 15);
    r.ListColumnC[added] = number_at(line, 17, 21);
    r.ListColumnD[added] = number_at(line, 22, 27);
    r.ListColumnA[added] = static_cast<float>(number_at(line, 48, 52));
    r.ListColumnB[added] = static_cast<float>(number_at(line, 77, 80));
    r.ListCodes[added] = code;
    r.ListNames[added] = name_field(code == "26.00" ? "Fe 1" : code == "26.01" ? "Fe 2" : "?? ?");
    ++added;
  }
  if (caption) caption("");
  if (added == 0) return false;
  resize_list(r, added);
  SortTakedaLineListByWavelength(r, static_cast<int32_t>(added));
  return true;
}

// The quicksort of the lists: a stack of index ranges, the pivot at the middle index (halves to even), every
// exchange applied to all carried arrays by `exchange` (1-based indices).
template <typename Exchange>
void sort_by_wavelength(std::vector<double>& w, int32_t count, Exchange exchange) {
  // A count beyond the wavelengths leaves the list as it is, since the index ranges would run past
  // the array.
  if (count < 2 || static_cast<std::size_t>(count) > w.size()) return;
  auto at = [&](int32_t i) -> double& { return w[static_cast<std::size_t>(i - 1)]; };
  std::vector<std::pair<int32_t, int32_t>> stack{{1, count}};
  while (!stack.empty()) {
    auto [first, last] = stack.back();
    stack.pop_back();
    while (first < last) {
      // The value is copied because the swaps may move the pivot's element. For 1..4 the middle
      // 2.5 rounds to 2, for 3..4 the middle 3.5 rounds to 4, so the index stays inside the range.
      const double pivot = at(static_cast<int32_t>(text::round_half_even((first + last) / 2.0)));
      int32_t i = first, j = last;
      // For 3, 1, 2 the pivot is 1: i stays at 1, j walks back to 2, and the swap gives 1, 3, 2
      // with i = 2 and j = 1. Range 2..3 is then stacked and sorted to 1, 2, 3. The scans stop at
      // values equal to the pivot, which holds them inside the range but lets equal wavelengths
      // change places.
      while (i <= j) {
        while (at(i) < pivot) ++i;
        while (at(j) > pivot) --j;
        if (i <= j) {
          if (i != j) {
            std::swap(at(i), at(j));
            // The callback gets 0-based element numbers, one less than i and j, and must not touch
            // the wavelengths, which are already swapped.
            exchange(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1));
          }
          ++i;
          --j;
        }
      }
      // The right part waits on the stack while the left part goes on in this loop, so a long list
      // costs heap memory and no call depth.
      if (i < last) stack.emplace_back(i, last);
      last = j;
    }
  }
}

template <typename T>
void swap_if(std::vector<T>& v, std::size_t a, std::size_t b) {
  // An index past the end means the list does not carry this column, so one exchange serves lists
  // with and without the optional columns.
  if (a < v.size() && b < v.size()) std::swap(v[a], v[b]);
}

// The columns every list sort carries with the wavelengths.
void swap_list_columns(SpectrumRecord& r, std::size_t a, std::size_t b) {
  swap_if(r.ListNames, a, b);
  swap_if(r.ListLabels, a, b);
  swap_if(r.ListColumnA, a, b);
  swap_if(r.ListColumnB, a, b);
}

}  // namespace

std::optional<LinLayout> LinLayoutOfType(std::string_view type) {
  for (const LinLayout& l : kLayouts)
    if (type == l.type) return l;
  // LoadLineList takes the empty result as the sign of a text format.
  return std::nullopt;
}

std::string LineListTypeOf(std::string_view path, std::string_view first_bytes) {
  // The ending is tested before the content, so a file ending in VLD counts as VALD even if it
  // begins with a binary tag.
  const std::string tail = text::upper_ascii(path.size() >= 3 ? path.substr(path.size() - 3) : path);
  if (tail == "VLD") return "VALD";
  if (tail == "TKI") return "TAKEDA";
  // Tags shorter than nine characters must be followed by blanks to match.
  const std::string_view nine = first_bytes.substr(0, std::min<std::size_t>(9, first_bytes.size()));
  if (nine == "ABUNDANCE") return "WIDTH";
  if (nine == "WIDTHNEW ") return "WIDTHNEW";
  if (nine == "ERMAK1   ") return "ERMAK1";
  if (nine == "RADIAL   ") return "RV";
  if (nine == "MAGNIT   ") return "MAGNIT";
  // An IDENTIFY record is 8 bytes long, so the ninth byte already belongs to the next record and
  // cannot be part of the tag.
  const std::string_view eight = first_bytes.substr(0, std::min<std::size_t>(8, first_bytes.size()));
  if (eight == "IDENTIFY") return "IDENTIFY";
  if (eight == "DISPERS!") return "DISPERS!";
  return "SIMPLE";
}

int64_t LinDataRecordCount(const LinLayout& layout, int64_t file_length) {
  // The integer division drops a cut last record: an IDENTIFY file of 60 bytes has 60 / 8 = 7
  // whole records, less 6 headers, so 1 line.
  return file_length / layout.record_length - layout.header_records;
}

LinRecord DecodeLinRecord(const LinLayout& layout, std::string_view rec) {
  LinRecord out;
  // Wavelengths stored as integers are scaled by type: 500012 in a WIDTH record is 5000.12, and
  // 50001234 in an IDENTIFY record is 5000.1234.
  const std::string_view type = layout.type;
  if (type == "WIDTH" || type == "ERMAK1") {
    out.wavelength = read_le<int32_t>(rec, 58) / 100.0;
    out.name = std::string(rec.substr(64, 4));
  } else if (type == "WIDTHNEW") {
    out.wavelength = read_le<double>(rec, 106);
    const float depth = read_le<float>(rec, 114);
    out.value = depth;
    out.name = std::string(rec.substr(118, 4)) + " " + text::general_text(depth, text::FloatWidth::Single);
  } else if (type == "RV" || type == "MAGNIT") {
    out.wavelength = read_le<double>(rec, 0);
    out.plo = read_le<float>(rec, 8);
    out.lande = read_le<float>(rec, 12);
    out.name = std::string(rec.substr(16, 8));
  } else if (type == "IDENTIFY") {
    out.name = std::string(rec.substr(0, 4));
    out.wavelength = read_le<int32_t>(rec, 4) / 10000.0;
  } else if (type == "DISPERS!") {
    out.wavelength = read_le<int32_t>(rec, 0) / 10000.0;
    out.value = read_le<float>(rec, 4);
    out.name = std::string(rec.substr(8, 10));
  }
  return out;
}

void ReadValdLineList(SpectrumRecord& r, const std::string& path, const std::vector<std::string>& lines,
                      int32_t& line_count, platform::Dialogs& dialogs) {
  // Code 62 means the lines ran out, 9 that a field is missing and 13 that a field is not a
  // number.
  auto fail = [&](int code) {
    dialogs.message(" Error " + std::to_string(code) + "  Check file " + path);
  };
  std::size_t next = 0;  // lines read so far
  std::string header;
  while (true) {
    if (next >= lines.size()) return fail(62);
    if (next == 99) {  // a 100th line would be read: the header is too far down
      dialogs.message("VALD file Error: 1");
      return;
    }
    const std::string& line = lines[next++];
    if (text::upper_ascii(text::trim_blanks(line)).rfind("ELM", 0) == 0) {
      header = line;
      break;
    }
  }
  line_count -= static_cast<int32_t>(next);
  // The position of FACTOR among the blank-separated header words serves as the field number in
  // the comma-separated data lines.
  std::vector<std::string> head = SplitBlankFields(text::upper_ascii(header), 10);
  std::size_t a = 0;  // 1-based field number of FACTOR; 0 = none
  for (std::size_t k = 0; k < head.size(); ++k)
    if (head[k] == "FACTOR") {
      a = k + 1;
      break;
    }
  for (int32_t k = 0; k < line_count; ++k) {
    if (next >= lines.size()) return fail(62);
    std::vector<std::string> f = SplitCommaFields(lines[next++], 10);
    auto field = [&](std::size_t number, double& value) -> int {
      if (number < 1 || number > f.size()) return 9;
      return strict_number(f[number - 1], value) ? 0 : 13;
    };
    if (f.empty()) return fail(9);
    r.ListNames[k] = name_field(f[0]);
    double value = 0.0;
    if (int e = field(2, value)) return fail(e);
    r.ListWavelengths[k] = value;
    // The field before FACTOR goes to column B and FACTOR itself to column A. With a = 0 the
    // unsigned a - 1 wraps to a huge number, which the lambda refuses, so the call may run before
    // a is tested.
    if (int e = field(a - 1, value); a == 0 || e) return fail(a == 0 ? 9 : e);
    r.ListColumnB[k] = static_cast<float>(value);
    if (int e = field(a, value)) return fail(e);
    r.ListColumnA[k] = static_cast<float>(value);
  }
}

void SortLineListByWavelength(SpectrumRecord& r, int32_t count) {
  sort_by_wavelength(r.ListWavelengths, count, [&](std::size_t a, std::size_t b) { swap_list_columns(r, a, b); });
}

void SortTakedaLineListByWavelength(SpectrumRecord& r, int32_t count) {
  sort_by_wavelength(r.ListWavelengths, count, [&](std::size_t a, std::size_t b) {
    swap_list_columns(r, a, b);
    swap_if(r.ListColumnC, a, b);
    swap_if(r.ListColumnD, a, b);
    swap_if(r.ListCodes, a, b);
  });
}

void LoadLineList(SpectrumRecord& r, platform::Dialogs& dialogs, const CaptionSink& caption) {
  const std::string path = r.LineListFile;
  auto fail = [&] {
    const std::string folder = folder_of(path);
    std::error_code ec;
    // The error_code form yields false where the other form would throw. A bare file name has no
    // folder to miss, so it leads to the access message.
    const bool folder_there = folder.empty() || std::filesystem::is_directory(folder, ec);
    dialogs.message(folder_there ? "File access error" : "Bad file name or path");
    clear_list(r);
  };
  ResultOf<std::string> bytes = read_file_bytes(path);
  if (!bytes.ok() || path.empty()) return fail();
  // Set before a loader can fail, so the word found survives the clearing; a file that cannot be
  // read leaves the earlier word in place.
  r.LineListType = LineListTypeOf(path, *bytes);
  if (std::optional<LinLayout> layout = LinLayoutOfType(r.LineListType)) {
    if (LinDataRecordCount(*layout, static_cast<int64_t>(bytes->size())) <= 0) return fail();
    load_binary(r, *layout, *bytes);
    return;
  }
  const std::vector<std::string> lines = split_lines(*bytes);
  bool loaded = false;
  if (r.LineListType == "VALD")
    loaded = load_vald(r, lines, dialogs, caption);
  else if (r.LineListType == "TAKEDA")
    loaded = load_takeda(r, lines, caption);
  else
    loaded = load_simple(r, lines);
  if (!loaded) fail();
}

}  // namespace telk::specbench
