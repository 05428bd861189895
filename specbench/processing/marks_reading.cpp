/*
 * Turns marks files of two layouts into arrays counted from 1, and rebuilds a missing or empty
 * marks file from its older fixed-record form. Conversion reads the old records of all orders
 * first, because the size of the new file depends on the longest list, and then writes the file in
 * one go. ReadOrderMarks converts on demand and so needs the spectrum's order count, while
 * ReadAnyMarksFile reads what is there and writes nothing. Bad or short data ends as an empty list
 * and not as an error, so callers test the count.
 */
#include "specbench/processing/marks_reading.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/text_file.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

// Reads four bytes without a length check, so the caller must compare the offset with the size
// first, as old_record does.
float float_at(const std::string& bytes, std::size_t at) { return std::bit_cast<float>(le_int32_at(bytes.data() + at)); }

// Stores the low byte first whatever the machine's own byte order; the string must already reach
// at + 4.
void put_u32(std::string& bytes, std::size_t at, uint32_t u) {
  for (int b = 0; b < 4; ++b) bytes[at + static_cast<std::size_t>(b)] = static_cast<char>(u >> (8 * b));
}

MarksList no_marks() {
  MarksList m;
  m.count = 0;
  m.x.assign(31, 0.0f);
  m.y.assign(31, 0.0f);
  return m;
}

// One old record: its count and pairs, or no marks when the count is not a whole number within the room or the
// file ends before the pairs it counts.
std::vector<std::pair<float, float>> old_record(const std::string& bytes, std::size_t start, int16_t capacity) {
  std::vector<std::pair<float, float>> marks;
  if (start + 4 > bytes.size()) return marks;
  const double c = float_at(bytes, start);
  // A NaN count fails the first test and a fraction such as 2.5 the second. Checking the room
  // before the cast keeps the later size sums small.
  if (!(c > 0.0) || c != std::nearbyint(c) || c > capacity) return marks;
  const auto count = static_cast<std::size_t>(c);
  if (start + 4 + 8 * count > bytes.size()) return marks;
  for (std::size_t i = 0; i < count; ++i)
    marks.emplace_back(float_at(bytes, start + 4 + 8 * i), float_at(bytes, start + 8 + 8 * i));
  return marks;
}

// Cuts only the space character, so tabs stay; a string of nothing but spaces becomes empty.
std::string trimmed_of_spaces(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

int16_t OldMarksCapacity(int32_t orderCount) { return orderCount == 1 ? 100 : 30; }

std::string OldMarksPath(const std::string& marksPath) {
  const std::string ext = extension(marksPath);
  std::string old;
  if (equals_ignore_case(ext, "dcm")) old = "dis";
  else if (equals_ignore_case(ext, "ccm")) old = "con";
  else return {};
  // The old name keeps the letter case of the new one's extension.
  if (!ext.empty() && std::isupper(static_cast<unsigned char>(ext[0])))
    for (char& ch : old) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return replace_extension(marksPath, old);
}

// The caller keeps the trimmed path even when 0 comes back. A result of 1 does not promise marks:
// if no old record was usable, the new file holds only zero counts.
int ConvertOldMarksFile(std::string& path, int32_t orderCount) {
  path = trimmed_of_spaces(path);
  const std::string old = OldMarksPath(path);
  std::error_code ec;
  if (old.empty() || !std::filesystem::is_regular_file(old, ec)) return 0;
  const int32_t N = orderCount;
  // Orders are passed around as int16_t, which sets the upper limit.
  if (N < 1 || N > 32767) return 0;
  const int16_t capacity = OldMarksCapacity(N);
  const std::size_t R = 8 * static_cast<std::size_t>(capacity) + 4;
  const std::string bytes = file_bytes_or_empty(old);
  std::vector<std::vector<std::pair<float, float>>> orders(static_cast<std::size_t>(N));
  std::size_t most = 0;
  for (int32_t k = 1; k <= N; ++k) {
    orders[static_cast<std::size_t>(k - 1)] = old_record(bytes, R * static_cast<std::size_t>(k - 1), capacity);
    most = std::max(most, orders[static_cast<std::size_t>(k - 1)].size());
  }
  const std::size_t n = static_cast<std::size_t>(N);
  // The file is N, then N counts stored as floats, then `most` rows of N pairs; shorter lists
  // leave zeros in their rows. Two orders with 1 and 3 marks take 4 + 8 + 48 = 60 bytes.
  std::string out(4 + 4 * n + 8 * n * most, '\0');
  put_u32(out, 0, static_cast<uint32_t>(N));
  for (std::size_t k = 1; k <= n; ++k) {
    const auto& marks = orders[k - 1];
    put_u32(out, 4 * k, std::bit_cast<uint32_t>(static_cast<float>(marks.size())));
    for (std::size_t i = 1; i <= marks.size(); ++i) {
      // Row i holds the i-th mark of each order side by side. With n = 2, the third mark of order
      // 2 goes to byte 12 + 8 * (2 * 2 + 1) = 52.
      const std::size_t at = 4 + 4 * n + 8 * (n * (i - 1) + (k - 1));
      put_u32(out, at, std::bit_cast<uint32_t>(marks[i - 1].first));
      put_u32(out, at + 4, std::bit_cast<uint32_t>(marks[i - 1].second));
    }
  }
  if (!write_file_atomically(path, out)) return 0;
  return 1;
}

bool MarksFileWithContent(std::string& path, int32_t orderCount) {
  std::error_code ec;
  // Something else of that name (a folder) is neither removed nor written over.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) return false;
  // For a missing file this sets ec, so it takes the same way to the rebuild as an empty one.
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > 0) return true;
  std::filesystem::remove(path, ec);
  return ConvertOldMarksFile(path, orderCount) == 1;
}

MarksList ReadOrderMarks(std::string path, int32_t orderCount, int16_t order) {
  std::error_code ec;
  // The path is a copy, so the trimming done by the conversion does not reach the caller. A file
  // that exists but is empty is not converted here, unlike in MarksFileWithContent.
  if (!std::filesystem::exists(path, ec) && ConvertOldMarksFile(path, orderCount) == 0) return no_marks();
  const auto read = ReadOrderMarksFile(path, order, orderCount);
  if (!read || read.value().x.empty()) return no_marks();
  MarksList m;
  // The count is 16 bits wide, so longer lists are cut to 32767 marks.
  m.count = static_cast<int16_t>(std::min<std::size_t>(read.value().x.size(), 32767));
  m.x.assign(1, 0.0f);
  m.y.assign(1, 0.0f);
  m.x.insert(m.x.end(), read.value().x.begin(), read.value().x.begin() + m.count);
  m.y.insert(m.y.end(), read.value().y.begin(), read.value().y.begin() + m.count);
  return m;
}

int ReadDispersionMarks(SpectrumRecord& r, const std::string& dcmPath) {
  const MarksList m = ReadOrderMarks(dcmPath, r.OrderCount, r.CurrentOrder);
  // Taking the largest size means the arrays never shrink; the zero fill then clears marks left
  // from another order.
  const std::size_t places = std::max({r.MarkX.size(), r.MarkY.size(), m.x.size()});
  r.MarkX.assign(places, 0.0f);
  r.MarkY.assign(places, 0.0f);
  std::copy(m.x.begin(), m.x.end(), r.MarkX.begin());
  std::copy(m.y.begin(), m.y.begin() + static_cast<std::ptrdiff_t>(std::min(m.y.size(), m.x.size())), r.MarkY.begin());
  r.MarkCount = m.count;
  return m.count;
}

std::optional<MarksList> ReadAnyMarksFile(const std::string& path, int16_t capacity, int16_t order) {
  const std::string ext = extension(path);
  const bool old = equals_ignore_case(ext, "dis") || equals_ignore_case(ext, "con");
  if (!old && !equals_ignore_case(ext, "dcm") && !equals_ignore_case(ext, "ccm")) return std::nullopt;
  MarksList m = no_marks();
  // Order 0 would make order - 1 wrap to a huge offset once it is unsigned.
  if (order < 1) return m;
  if (old) {
    const std::string bytes = file_bytes_or_empty(path);
    const std::size_t R = 8 * static_cast<std::size_t>(std::max<int16_t>(capacity, 0)) + 4;
    const auto marks = old_record(bytes, R * static_cast<std::size_t>(order - 1), capacity);
    m.x.assign(static_cast<std::size_t>(std::max<int16_t>(capacity, 30)) + 1, 0.0f);
    m.y.assign(m.x.size(), 0.0f);
    m.count = static_cast<int16_t>(marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
      m.x[i + 1] = marks[i].first;
      m.y[i + 1] = marks[i].second;
    }
    return m;
  }
  const auto read = ReadOrderMarksFile(path, order);
  if (!read) return m;
  const std::size_t count = std::min<std::size_t>(read.value().x.size(), 32767);
  m.count = static_cast<int16_t>(count);
  // Grown by 30 slots at a time until the count fits.
  std::size_t room = 30;
  while (room < count) room += 30;
  // A count of 45 gives room 60, so 61 entries with the unused index 0.
  m.x.assign(room + 1, 0.0f);
  m.y.assign(room + 1, 0.0f);
  std::copy_n(read.value().x.begin(), count, m.x.begin() + 1);
  std::copy_n(read.value().y.begin(), count, m.y.begin() + 1);
  return m;
}

}  // namespace telk::specbench
