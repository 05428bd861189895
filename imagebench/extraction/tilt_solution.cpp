// Reading of ".tilt-fds" files: see tilt_solution.hpp.
#include "imagebench/extraction/tilt_solution.hpp"

#include <fstream>
#include <iterator>
#include <string>

#include "common/number_text.hpp"

namespace telk::extraction {

namespace {

// A count field: its text without surrounding blanks must be a whole number in 1..32767.
bool parse_count(const std::string& field, std::int16_t& out) {
  const std::string_view t = text::trim_blanks(field);
  // Five characters at most keep v at 99999 or below, so the sum cannot overflow before the range
  // test. "00012" gives 12, but "000012" and "+12" are refused.
  if (t.empty() || t.size() > 5) return false;
  long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 32767) return false;
  out = static_cast<std::int16_t>(v);
  return true;
}

}  // namespace

ResultOf<TiltSolution> ReadTiltSolution(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result::failure("cannot read the tilt solution " + path.string());
  std::string head(80, '\0');
  // A read that ends early sets the stream's fail state, so a short file is caught here and again
  // at the table.
  if (!in.read(head.data(), 80)) return Result::failure(path.string() + ": shorter than its two count fields");
  TiltSolution s;
  if (!parse_count(head.substr(0, 40), s.order_count) || !parse_count(head.substr(40, 40), s.pixel_count))
    return Result::failure(path.string() + ": the order and pixel counts are not whole numbers in 1..32767");
  // The largest table is 32767 x 32767 values, 4294705156 bytes, which still fits an unsigned
  // 32-bit size.
  const std::size_t values = static_cast<std::size_t>(s.order_count) * static_cast<std::size_t>(s.pixel_count);
  std::string bytes(values * 4, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return Result::failure(path.string() + ": shorter than its " + std::to_string(s.order_count) + " x " +
                           std::to_string(s.pixel_count) + " table");
  s.table.resize(values);
  for (std::size_t i = 0; i < values; ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
    // The bytes are joined as unsigned values, so the result does not depend on the host's byte
    // order and a set top bit is shifted without overflow. Bytes 10 27 00 00 (hex) give 10000, and
    // FF FF FF FF gives -1.
    s.table[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                           static_cast<std::uint32_t>(b[2]) << 16 |
                                           static_cast<std::uint32_t>(b[3]) << 24);
  }
  return s;
}

}  // namespace telk::extraction
