/*
 * Keeps the marks of a spectrum in files: one order's marks in a binary file, and a text list of
 * wavelengths loaded into a spectrum record. The binary writer and reader compute the same
 * offsets, with the marks interleaved by order, so an order gains marks without moving those of
 * another. Those offsets depend on the order count N, so both sides must use the N that the file
 * was laid out with. The binary functions report through their results, while the text loader
 * changes the record and reports through a message sink.
 */
#include "specbench/files/marks_files.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

namespace {

// Puts the low byte first whatever the host's byte order: 1.0f, bits 3F800000, goes out as 00 00
// 80 3F. A failed seek or write stays in the stream's state, which the caller tests after its last
// write.
void put_le(std::fstream& f, int64_t offset, uint32_t u) {
  char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
  f.seekp(offset);
  f.write(b, 4);
}

}  // namespace

Result WriteOrderMarksFile(const std::filesystem::path& path, const SpectrumSlots& records, int16_t slot,
                           int16_t order, float markCount, std::span<const float> x, std::span<const float> y) {
  const int32_t N = records.record(slot).OrderCount;
  if (order < 1 || order > N) return Result::failure(path.string() + ": order " + std::to_string(order) + " out of range");
  const double rounded = std::nearbyint(static_cast<double>(markCount));
  // NaN has to go here: it compares false with everything, so it would pass the size check below
  // and reach the integer conversion, which is undefined for it.
  if (std::isnan(rounded)) return Result::failure(path.string() + ": the mark count is not a number");
  // Compared as numbers before it becomes an integer: a huge count is refused, never converted.
  if (rounded > static_cast<double>(std::min(x.size(), y.size())))
    return Result::failure(path.string() + ": fewer mark values than the mark count");
  const int64_t marks = rounded < 0 ? 0 : static_cast<int64_t>(rounded);
  // Updated in place as the layout says, created when missing, never shortened; the update is made on a copy that
  // replaces the file only when complete, so that a kill never leaves an order half new, half old.
  return edit_file_atomically(
      path,
      [&](const std::filesystem::path& copy) {
        std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
        if (!f) return Result::failure("cannot write " + path.string());
        put_le(f, 0, static_cast<uint32_t>(N));
        // Every order's count is in the file, 0 for orders never written: a reader refuses a file whose counts
        // are cut off.
        if (f.seekp(0, std::ios::end); static_cast<int64_t>(f.tellp()) < 4 + 4 * static_cast<int64_t>(N))
          put_le(f, 4 * static_cast<int64_t>(N), 0);
        // The counts form a table right behind N: order 2 has its count at byte 8.
        put_le(f, 4 + 4 * static_cast<int64_t>(order - 1), std::bit_cast<uint32_t>(markCount));
        for (int64_t i = 1; i <= marks; ++i) {
          // Block i holds mark i of the N orders, 8 bytes each. With N = 3, order 2 and mark 2
          // this is 4 + 12 + 24 + 8 = 48, so x goes to byte 48 and y to byte 52.
          const int64_t at = 4 + 4 * static_cast<int64_t>(N) + 8 * static_cast<int64_t>(N) * (i - 1) + 8 * (order - 1);
          put_le(f, at, std::bit_cast<uint32_t>(x[static_cast<size_t>(i - 1)]));
          put_le(f, at + 4, std::bit_cast<uint32_t>(y[static_cast<size_t>(i - 1)]));
        }
        // Buffered bytes go out now, so that a full disk shows in the stream's state before the
        // result is chosen.
        f.flush();
        return f ? Result::success() : Result::failure("cannot write " + path.string());
      },
      true);
}

ResultOf<OrderMarks> ReadOrderMarksFile(const std::filesystem::path& path, int16_t order, int32_t layoutOrders) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result::failure("Cannot read " + path.string());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each byte passes through unsigned char because a plain char may be signed, and 0x80 would then
  // spread ones over the higher bytes. There is no bounds check here: the size must be tested
  // before each call.
  auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 4) return Result::failure(path.string() + ": no order count");
  // A stored count of 2^31 or more turns negative here and is refused by the comparison with the
  // order.
  const auto N = layoutOrders > 0 ? layoutOrders : static_cast<int32_t>(u32(0));
  if (order < 1 || N < order || N > 32767) return Result::failure(path.string() + ": order " + std::to_string(order) +
                                                                   " not in the file");
  const std::size_t n = static_cast<std::size_t>(N);
  if (bytes.size() < 4 + 4 * n) return Result::failure(path.string() + ": the mark counts are cut off");
  OrderMarks marks;
  marks.count = std::bit_cast<float>(u32(4 + 4 * static_cast<std::size_t>(order - 1)));
  const double count = marks.count;
  // Written as a negated comparison so that NaN is refused as well. Infinity equals its own
  // rounding and passes, but the comparison with the room in the file stops it.
  if (!(count >= 0.0) || count != std::nearbyint(count))
    return Result::failure(path.string() + ": the mark count of order " + std::to_string(order) + " is not valid");
  // Checked as a number against what the file holds before it sizes anything.
  const double room = static_cast<double>(bytes.size() - 4 - 4 * n) / (8.0 * static_cast<double>(n));
  // The last block may end right after this order's mark, hence the extra 1. With N = 3 and two
  // marks of order 2 the file can be 56 bytes long: the room is 40 / 24 = 1.67 blocks, yet both
  // marks are there. The loop makes the exact check.
  if (count > room + 1.0)
    return Result::failure(path.string() + ": fewer marks than the mark count of order " + std::to_string(order));
  const auto k = static_cast<std::size_t>(count);
  for (std::size_t i = 1; i <= k; ++i) {
    const std::size_t at = 4 + 4 * n + 8 * n * (i - 1) + 8 * static_cast<std::size_t>(order - 1);
    if (at + 8 > bytes.size())
      return Result::failure(path.string() + ": fewer marks than the mark count of order " + std::to_string(order));
    marks.x.push_back(std::bit_cast<float>(u32(at)));
    marks.y.push_back(std::bit_cast<float>(u32(at + 4)));
  }
  return marks;
}

bool LoadLineMarksFile(SpectrumSlots& records, int16_t slot, const fits::MessageSink& show) {
  SpectrumRecord& r = records.record(slot);
  // Every failure leaves through here, so that a record never keeps a file name without its marks.
  // The mark index is left as it was.
  auto fail = [&](const char* text) {
    if (show) show(text);
    r.LineMarksPath.clear();
    r.LineMarks.clear();
    return false;
  };
  std::error_code ec;
  if (r.LineMarksPath.empty() || !std::filesystem::is_regular_file(r.LineMarksPath, ec))
    return fail("Bad file name or path");
  std::ifstream in(r.LineMarksPath, std::ios::binary);
  if (!in) return fail("File access error");
  std::vector<float> marks;
  std::string refused;  // the lines whose number a mark cannot hold
  int refused_count = 0, line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    // The stream is binary, so a line ending in CR LF still carries its CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto fields = SplitBlankFieldsCommaToDot(line, 1);
    if (fields.empty()) continue;
    const double v = text::leading_number(fields[0]);
    // Zero, negative and NaN values are passed over without a message, unlike the values out of
    // range below, which are counted.
    if (!(v > 0)) continue;
    // A mark is a 32-bit float: a wavelength below its smallest normal number would become 0 (or lose its digits)
    // and one above its largest would become infinite, so such a line is refused and named.
    if (v < std::numeric_limits<float>::min() || v > std::numeric_limits<float>::max()) {
      // Counts each refused line but quotes just the first five, which keeps the message short for
      // a long unsuitable file.
      if (++refused_count <= 5)
        refused += "\r\nline " + std::to_string(line_number) + ": " + std::string(text::trim_blanks_tabs(line));
      continue;
    }
    marks.push_back(static_cast<float>(v));
  }
  // Comes before the test for an empty list: a file with nothing but refused lines still gets them
  // named, and the path in the message has not yet been cleared by the failure.
  if (refused_count > 0 && show) {
    show(r.LineMarksPath + ": " + std::to_string(refused_count) + " line(s) refused, their wavelength is beyond " +
         "what a mark holds (1.2e-38 to 3.4e+38 A):" + refused + (refused_count > 5 ? "\r\n..." : ""));
  }
  if (marks.empty()) return fail("File access error");
  std::sort(marks.begin(), marks.end());
  r.LineMarks = std::move(marks);
  r.LineMarkIndex = 1;
  return true;
}

void FindFirstMatchingEntry(const std::filesystem::path& folder, const std::string& pattern, std::string& result) {
  std::error_code ec;
  std::vector<std::string> names;
  // The error code replaces exceptions: a folder that cannot be opened gives no names and leaves
  // the result alone.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (wildcard_match(pattern, name)) names.push_back(name);
  }
  if (names.empty()) return;
  // A directory lists its entries in no particular order, so sorting makes the choice repeatable.
  // The comparison is by character code: "Z.dcm" comes before "a.dcm".
  std::sort(names.begin(), names.end());
  std::string f = folder.string();
  if (!f.empty() && f.back() != '/') f += '/';
  result = f + names.front();
}

}  // namespace telk::specbench
