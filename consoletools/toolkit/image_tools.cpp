/*
 * Reads FITS headers and pixels for the console tools and writes their output. Header cards go
 * from read_header_cards through find_card and numeric_field into the ImageKeys that get_fits_info
 * fills, and those keys steer the pixel readers: read_data_unit takes an image in one go,
 * check_data_unit followed by read_data_rows takes it in bands. Both readers end in to_physical,
 * which picks one conversion loop by BITPIX and byte order. Output is built in memory and leaves
 * through write_whole_file, which, like rename_without_replacing, first asks whether its
 * PairRewrite is held. Card numbers are 1-based, so indexing a card vector subtracts one.
 */
#include "consoletools/toolkit/image_tools.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <type_traits>

#include "common/atomic_file.hpp"
#include "common/fits_content.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"

namespace telk::consoletools {

namespace fs = std::filesystem;

// The sum runs in 64 bits and narrows only at the end. 36 cards are 2880 bytes and stay one block;
// 37 cards are 2960 bytes and give 5760.
std::int32_t fits_header_size(std::int64_t cards) {
  std::int64_t bytes = cards * static_cast<std::int64_t>(kCardBytes);
  std::int64_t blocks = (bytes + static_cast<std::int64_t>(kBlockBytes) - 1) / static_cast<std::int64_t>(kBlockBytes);
  return static_cast<std::int32_t>(blocks * static_cast<std::int64_t>(kBlockBytes));
}

// NUL bytes count as trailing blanks too. The result is a view into the caller's text, so that
// text must outlive it.
std::string_view trim_right(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

// `keys` must come from this same header, since the card is found by its number and not sought
// again: card 5 starts at byte 320. Keys of a float image, or a card number beyond the header,
// leave the header as it is.
void blank_out_blank_card(std::string& header, const ImageKeys& keys) {
  if (keys.blank_card <= 0 || keys.bitpix < 0) return;
  const size_t at = static_cast<size_t>(keys.blank_card - 1) * kCardBytes;
  if (at + kCardBytes <= header.size()) header.replace(at, kCardBytes, kCardBytes, ' ');
}

// An unreadable header, or a NAXIS that is absent or not 0, gives an empty text, which leaves the
// verdict to the checks made on the image keys.
std::string primary_unit_problem(const fs::path& path) {
  const fits::HeaderCards primary = fits::read_header(path);
  if (!primary.ok()) return {};
  if (fits::holds_random_groups(primary)) return "holds random groups (GROUPS = T), not an image";
  const std::optional<double> axes = primary.number("NAXIS");
  if (!axes || *axes != 0.0) return {};
  // Nothing follows a header without data but the extensions, if any: the first one says what the file holds.
  fits::HeaderReadOptions options;
  // An extension begins with XTENSION instead of SIMPLE, so the reader must not insist on SIMPLE
  // here.
  options.require_simple = false;
  const fits::HeaderCards next = fits::read_header(path, primary.header_length(), options);
  if (!next.ok() || !fits::card_begins_with_keyword(next.card(1), "XTENSION"))
    return "holds a header only (NAXIS = 0), no image";
  std::string what;
  switch (fits::extension_kind(next)) {
    case fits::ExtensionKind::CompressedImage: what = "a compressed image"; break;
    case fits::ExtensionKind::BinaryTable: what = "a binary table"; break;
    case fits::ExtensionKind::AsciiTable: what = "an ASCII table"; break;
    case fits::ExtensionKind::Image: what = "an image"; break;
    case fits::ExtensionKind::Other: what = "an extension of type " + fits::first_value_word(next.card(1)); break;
  }
  std::string text = "has no image in its primary unit (NAXIS = 0); the extension behind it, " + what + ", is not read";
  // The first extension is itself the image and the text already says so; a search further back
  // would add nothing.
  if (fits::extension_kind(next) == fits::ExtensionKind::Image) return text;
  // The image the user may be looking for can lie in a later extension (a table first, then the image): it is
  // named too, with its number, so that the refusal does not read as if the file held no image at all.
  std::error_code ec;
  // When the size cannot be had, `ec` keeps the loop below from running and the text goes out
  // without an extension number.
  const int64_t file_bytes = static_cast<int64_t>(fs::file_size(path, ec));
  int64_t at = primary.header_length();
  fits::HeaderCards unit = next;
  // Extension 1 is already described in the text, so it is only stepped over; the test for an
  // image starts with number 2.
  for (int number = 1; !ec && number <= 999 && unit.ok(); ++number) {
    if (number > 1 && fits::extension_kind(unit) == fits::ExtensionKind::Image) {
      // An image extension without axes holds no pixels, so the search goes on behind it.
      const std::optional<double> naxis = unit.number("NAXIS");
      if (naxis && *naxis > 0.0) return text + "; nor is the image in extension " + std::to_string(number);
    }
    // Without the size of this data unit the start of the next header is unknown, and the walk has
    // to end.
    const std::optional<int64_t> data = fits::data_unit_bytes(unit);
    if (!data) break;
    // Data fill whole blocks of 2880 bytes: 5000 bytes of data move `at` on by (5000 + 2879) /
    // 2880 = 2 blocks, 5760 bytes, besides the header.
    at += unit.header_length() + (*data + 2879) / 2880 * 2880;
    if (at >= file_bytes) break;
    unit = fits::read_header(path, at, options);
    if (!unit.ok() || !fits::card_begins_with_keyword(unit.card(1), "XTENSION")) break;
  }
  return text;
}

std::string card(std::string_view text) {
  std::string c(text.substr(0, kCardBytes));
  c.resize(kCardBytes, ' ');
  return c;
}

HeaderCards read_header_cards(const fs::path& path) {
  HeaderCards result;
  // Only plain files are read: opening a named pipe (a FIFO in the folder, a process substitution) would wait for
  // a writer that may never come, and its bytes could not be read a second time for the data unit anyway.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A path that does not exist, or whose status cannot be read, passes on to fits::read_header,
  // whose own status then decides.
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
    result.problem = HeaderProblem::Missing;
    return result;
  }
  fits::HeaderCards header = fits::read_header(path);
  switch (header.status) {
    case fits::HeaderStatus::Ok: break;
    case fits::HeaderStatus::Empty:
    case fits::HeaderStatus::ReadError: result.problem = HeaderProblem::Missing; return result;
    case fits::HeaderStatus::NotSimple: result.problem = HeaderProblem::NotSimple; return result;
    // The one problem that does not return early: the cards read so far are still handed over
    // below, beside the problem.
    case fits::HeaderStatus::NoEnd: result.problem = HeaderProblem::NoEnd; break;
  }
  result.cards = std::move(header.cards);
  return result;
}

// Both bounds are clamped to the cards there are, so a range too wide is harmless and an empty one
// gives 0. Of duplicate keywords the lowest card number wins.
int find_card(const std::vector<std::string>& cards, std::string_view keyword, int first, int last) {
  last = std::min<int>(last, static_cast<int>(cards.size()));
  for (int k = std::max(first, 1); k <= last; ++k)
    if (fits::card_begins_with_keyword(cards[static_cast<size_t>(k - 1)], keyword)) return k;
  return 0;
}

// Index 9 is column 10, behind the eight keyword columns and the "=". Blanks around the number
// stay in the view, which points into the caller's card; a card of nine characters or fewer gives
// an empty view.
std::string_view numeric_field(std::string_view card_text) {
  if (card_text.size() <= 9) return {};
  std::string_view rest = card_text.substr(9);
  if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
  return rest;
}

std::string card_value_text(std::string_view c) {
  auto q1 = c.find('\'');
  if (q1 != std::string_view::npos) {
    // Searching from the end keeps doubled apostrophes inside the value: 'O''Brien  ' gives
    // O''Brien, with the pair still doubled. table_value_text relies on this when it folds pairs.
    auto q2 = c.rfind('\'');
    if (q1 == q2) return "-";
    return std::string(trim_right(c.substr(q1 + 1, q2 - q1 - 1)));
  }
  size_t start = 0;
  if (auto eq = c.find('='); eq != std::string_view::npos) start = eq + 1;
  while (start < c.size() && c[start] == ' ') ++start;
  // Only blanks were left behind the "=", so there is no word to show.
  if (start >= c.size()) return "-";
  auto end = c.find(' ', start);
  if (end == std::string_view::npos) return "-";  // runs to column 80 without a blank after it
  return std::string(c.substr(start, end - start));
}

std::string table_value_text(std::string_view c) {
  std::string value = card_value_text(c);
  const auto q1 = c.find('\'');
  // The same test by which card_value_text takes a value as quoted. Only then do two apostrophes
  // stand for one.
  if (q1 != std::string_view::npos && c.rfind('\'') != q1) {
    std::string undoubled;
    for (std::size_t i = 0; i < value.size(); ++i) {
      undoubled += value[i];
      // Skips the second of a pair just copied, so four apostrophes in a row become two, not one.
      if (value[i] == '\'' && i + 1 < value.size() && value[i + 1] == '\'') ++i;
    }
    value = std::move(undoubled);
  }
  for (char& ch : value)
    if (ch == '\t' || ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
  return value;
}

// Unlike get_fits_info, this searches the first and last cards too and goes through
// card_value_text, so a number written between apostrophes arrives without them.
double keyword_number(const std::vector<std::string>& cards, std::string_view keyword) {
  const int k = find_card(cards, keyword, 1, static_cast<int>(cards.size()));
  return k == 0 ? 0.0 : text::leading_number(card_value_text(cards[static_cast<size_t>(k - 1)]));
}

namespace {

// A header number as an integer field. Values beyond the field saturate, so that a BITPIX of 65552 never passes
// for 16 nor a NAXIS of 1e12 for a small side; the callers refuse both as they stand.
template <class T>
T integer_field(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast because converting a double outside the integer's range
  // is undefined. For a 16-bit field 65552 becomes 32767, which is no accepted BITPIX.
  if (value <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

}  // namespace

// Each early return leaves status at -1, so callers can tell a failed read from a header without
// the keywords. A header that does not begin with SIMPLE returns without a line, while a missing
// END is printed whatever `report_missing` says.
ImageKeys get_fits_info(const fs::path& path, bool report_missing, std::ostream& out) {
  ImageKeys keys;
  HeaderCards header = read_header_cards(path);
  if (header.problem == HeaderProblem::Missing) {
    if (report_missing) {
      // A file that is there but cannot be read (no permission, a folder, a pipe) is named for what it is.
      const std::string problem = fits_file_problem(path);
      // The file is examined a second time for its reason, so an empty answer is possible if it
      // has become readable meanwhile; it then gets the general line.
      if (problem == "not found" || problem.empty())
        out << " >> Cannot find file " << path.string() << '\n';
      else
        out << " >> " << path.string() << ' ' << problem << '\n';
    }
    return keys;
  }
  if (header.problem == HeaderProblem::NotSimple) return keys;
  if (header.problem == HeaderProblem::NoEnd) {
    out << " >> No END card in " << path.string() << '\n';
    return keys;
  }
  const auto& cards = header.cards;
  const int n = static_cast<int>(cards.size());
  keys.status = 0;
  keys.end_card = n;
  keys.header_length = fits_header_size(n);
  // The searches leave out the first card and the END card, so fewer than three cards leave
  // nothing to search and the defaults stand.
  if (n >= 3) {
    auto number = [&](int k) { return text::leading_number(numeric_field(cards[static_cast<size_t>(k - 1)])); };
    if (int k = find_card(cards, "BITPIX", 2, n - 1)) {
      keys.bitpix = integer_field<std::int16_t>(number(k));
      keys.bitpix_card = k;
    }
    if (int k = find_card(cards, "BSCALE", 2, n - 1)) {
      keys.bscale = number(k);
      keys.bscale_card = k;
    }
    // A factor of 0 would turn every pixel into BZERO. The card number is kept, so the card can
    // still be found.
    if (keys.bscale == 0.0) keys.bscale = 1.0;
    if (int k = find_card(cards, "BZERO", 2, n - 1)) {
      keys.bzero = number(k);
      keys.bzero_card = k;
    }
    if (int k = find_card(cards, "NAXIS1", 2, n - 1)) keys.naxis1 = integer_field<std::int32_t>(number(k));
    if (int k = find_card(cards, "NAXIS2", 2, n - 1)) keys.naxis2 = integer_field<std::int32_t>(number(k));
    if (int k = find_card(cards, "BLANK", 2, n - 1)) {
      keys.blank = number(k);
      keys.blank_card = k;
    }
    // Planes of the further axes: the tools handle one image of two axes, and a file with more would lose them.
    if (int k = find_card(cards, "NAXIS", 2, n - 1)) {
      // NAXIS = 4 with NAXIS3 = 2 and NAXIS4 = 3 gives 6 planes. An axis whose card is absent
      // counts as 1, and a side of 0 or less makes the whole product 0.
      const int axes = integer_field<std::int16_t>(number(k));
      for (int j = 3; j <= std::min(axes, 999); ++j) {
        const int kj = find_card(cards, "NAXIS" + std::to_string(j), 2, n - 1);
        const std::int64_t side = kj ? integer_field<std::int32_t>(number(kj)) : 1;
        keys.planes = side <= 0 ? 0 : std::min<std::int64_t>(keys.planes * side, std::int64_t{1} << 40);
        if (keys.planes == 0) break;
      }
    }
  }
  return keys;
}

namespace {

// One conversion loop per pixel type and byte order, without a branch per value, so that the compiler turns each
// into vector code: raw x BSCALE + BZERO in 64 bits, rounded once to 32. With `Blanks`, raw integers equal to the
// header's BLANK value give NaN.
template <class Raw, bool Swap, bool Blanks>
void raw_to_physical(const char* raw, std::size_t count, double bscale, double bzero, double blank, float* values) {
  using Bits = std::conditional_t<sizeof(Raw) == 2, std::uint16_t, std::uint32_t>;
  for (std::size_t i = 0; i < count; ++i) {
    Bits bits;
    // Copied bytewise because a char buffer promises no alignment for wider types. The bytes are
    // swapped while still an integer, so a float is never formed from bytes in the wrong order.
    std::memcpy(&bits, raw + i * sizeof(Raw), sizeof(Raw));
    if constexpr (Swap) {
      if constexpr (sizeof(Raw) == 2)
        bits = static_cast<Bits>(__builtin_bswap16(bits));
      else
        bits = __builtin_bswap32(bits);
    }
    // `v` is the raw value, and BLANK is compared with it before scaling. Big-endian bytes 00 64
    // are raw 100; with BSCALE 0.5 and BZERO 10 the pixel becomes 60.
    const double v = static_cast<double>(std::bit_cast<Raw>(bits));
    const float physical = static_cast<float>(v * bscale + bzero);
    if constexpr (Blanks)
      values[i] = v == blank ? std::numeric_limits<float>::quiet_NaN() : physical;
    else
      values[i] = physical;
  }
}

template <class Raw, bool Blanks>
void raw_to_physical(const char* raw, std::size_t count, ByteOrder order, double bscale, double bzero, double blank,
                     float* values) {
  // True when the data's byte order differs from the machine's: big-endian data on a little-endian
  // machine are swapped, and so are little-endian data on a big-endian one.
  if ((order == ByteOrder::Big) == (std::endian::native == std::endian::little))
    raw_to_physical<Raw, true, Blanks>(raw, count, bscale, bzero, blank, values);
  else
    raw_to_physical<Raw, false, Blanks>(raw, count, bscale, bzero, blank, values);
}

// Raw values of BITPIX 16, 32 or -32 to physical values: raw x BSCALE + BZERO in 64 bits, rounded once to 32.
// With `blank_to_nan`, raw integers equal to the header's BLANK value give NaN.
void to_physical(const char* raw, std::size_t count, const ImageKeys& keys, ByteOrder order, float* values,
                 bool blank_to_nan = false) {
  const double bscale = keys.bscale, bzero = keys.bzero, blank = keys.blank;
  // The card number must be tested because `blank` is 0.0 without a card, and each raw 0 would
  // otherwise become NaN.
  const bool blanks = blank_to_nan && keys.blank_card > 0 && keys.bitpix > 0;
  switch (keys.bitpix) {
    case 16:
      if (blanks)
        raw_to_physical<std::int16_t, true>(raw, count, order, bscale, bzero, blank, values);
      else
        raw_to_physical<std::int16_t, false>(raw, count, order, bscale, bzero, blank, values);
      break;
    case 32:
      if (blanks)
        raw_to_physical<std::int32_t, true>(raw, count, order, bscale, bzero, blank, values);
      else
        raw_to_physical<std::int32_t, false>(raw, count, order, bscale, bzero, blank, values);
      break;
    // Takes whatever is neither 16 nor 32 as 32-bit floats, so callers must have let through only
    // -32 besides those two.
    default:
      raw_to_physical<float, false>(raw, count, order, bscale, bzero, blank, values);
      break;
  }
}

}  // namespace

namespace {

// An image the tools can work on has both sides: a header without NAXIS1 or NAXIS2 (or with 0) gives no pixels
// to combine, and its output would be a header without data.
bool sizes_present(const fs::path& path, const ImageKeys& keys, std::ostream& out) {
  // Tested before the sides are cast to unsigned, where a negative side would become a huge count.
  if (keys.naxis1 > 0 && keys.naxis2 > 0) return true;
  out << " >> NAXIS1 or NAXIS2 missing or not positive in " << path.string() << '\n';
  return false;
}

}  // namespace

bool read_data_unit(const fs::path& path, const ImageKeys& keys, ByteOrder order, FloatImage& image,
                    std::string* header, std::ostream& out) {
  int bytes_per_value = 0;
  switch (keys.bitpix) {
    case 16: bytes_per_value = 2; break;
    case 32: case -32: bytes_per_value = 4; break;
    default:
      out << "ERROR: BITPIX ALLOWED 16 or 32 or -32 " << path.string() << '\n';
      return false;
  }
  if (!sizes_present(path, keys, out)) return false;
  // Multiplied in 64 bits: 100000 x 100000 pixels already exceed 32 bits. Even two saturated sides
  // of 2147483647 at 4 bytes, plus the header, stay below 2^64, so the length test below cannot
  // wrap.
  const std::uint64_t count = static_cast<std::uint64_t>(keys.naxis1) * static_cast<std::uint64_t>(keys.naxis2);
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // Comes before any buffer is sized, so a header that announces too much is refused without
  // claiming the memory. 100 x 50 pixels of 2 bytes behind a 2880-byte header need 12880 bytes;
  // the padding after the data is not demanded.
  if (!in || ec || size < keys.header_length + count * static_cast<std::uint64_t>(bytes_per_value)) {
    out << " >> File " << path.string() << " is shorter than its header announces" << '\n';
    return false;
  }
  // Read even when the caller wants no header, since this also moves the stream to the first
  // pixel.
  std::string head(static_cast<size_t>(keys.header_length), '\0');
  in.read(head.data(), keys.header_length);
  // One buffer for the raw values of every read: fresh pages are slow to touch, and tools read many frames.
  static std::vector<char> raw;
  const size_t raw_bytes = count * static_cast<size_t>(bytes_per_value);
  // The buffer only grows and keeps the size of the largest image so far. It is shared by all
  // calls, so this function must not run in two threads at once; read_data_rows is the one for
  // that.
  if (raw.size() < raw_bytes) raw.resize(raw_bytes);
  in.read(raw.data(), static_cast<std::streamsize>(raw_bytes));
  // A failed header read leaves the stream failed, so this one test covers both reads. `image` and
  // `header` are changed only after it.
  if (!in) {
    out << " >> Cannot read " << path.string() << '\n';
    return false;
  }
  image.resize(count);
  to_physical(raw.data(), count, keys, order, image.data(), true);
  if (header) *header = std::move(head);
  return true;
}

// Makes the same tests as read_data_unit, from the file's size alone. It must come before
// read_data_rows, which takes BITPIX and the sides on trust.
bool check_data_unit(const fs::path& path, const ImageKeys& keys, std::ostream& out) {
  int bytes_per_value = keys.bitpix == 16 ? 2 : (keys.bitpix == 32 || keys.bitpix == -32) ? 4 : 0;
  if (bytes_per_value == 0) {
    out << "ERROR: BITPIX ALLOWED 16 or 32 or -32 " << path.string() << '\n';
    return false;
  }
  if (!sizes_present(path, keys, out)) return false;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  const std::uint64_t count = static_cast<std::uint64_t>(keys.naxis1) * static_cast<std::uint64_t>(keys.naxis2);
  if (ec || size < keys.header_length + count * static_cast<std::uint64_t>(bytes_per_value)) {
    out << " >> File " << path.string() << " is shorter than its header announces" << '\n';
    return false;
  }
  return true;
}

bool read_data_rows(int fd, const ImageKeys& keys, ByteOrder order, std::int64_t first_row, std::int64_t rows,
                    float* values) {
  const int bytes_per_value = keys.bitpix == 16 ? 2 : 4;
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(keys.naxis1);
  // One raw buffer per thread: the tools read bands of rows from several threads at once.
  thread_local std::vector<char> raw;
  if (raw.size() < count * static_cast<size_t>(bytes_per_value)) raw.resize(count * static_cast<size_t>(bytes_per_value));
  if (fd < 0) return false;
  // Row 10 of an image 100 pixels wide with 2-byte values and a 2880-byte header starts at 2880 +
  // 10 x 100 x 2 = 4880. The casts come first so that the product is formed in off_t.
  const off_t offset = static_cast<off_t>(keys.header_length) +
                       static_cast<off_t>(first_row) * keys.naxis1 * bytes_per_value;
  size_t done = 0;
  const size_t wanted = count * static_cast<size_t>(bytes_per_value);
  // pread may return fewer bytes than asked, so the loop goes on from `done`. It takes the offset
  // as an argument and leaves the descriptor's position alone, which lets threads share `fd`.
  while (done < wanted) {
    ssize_t got = ::pread(fd, raw.data() + done, wanted - done, offset + static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  // Too few bytes: `values` has not been touched yet.
  if (done < wanted) return false;
  to_physical(raw.data(), count, keys, order, values, true);
  return true;
}

// Grows the string once and writes behind what it already holds, so a header can stand in front.
// The bit pattern is copied, not converted: 1.0 in big-endian order becomes 3F 80 00 00.
void append_floats(std::string& bytes, const float* values, std::size_t count, ByteOrder order) {
  const size_t start = bytes.size();
  bytes.resize(start + count * 4);
  char* p = bytes.data() + start;
  const bool swap = (order == ByteOrder::Big) == (std::endian::native == std::endian::little);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t u = std::bit_cast<std::uint32_t>(values[i]);
    if (swap) u = __builtin_bswap32(u);
    std::memcpy(p, &u, 4);
    p += 4;
  }
}

void append_floats(std::string& bytes, const FloatImage& values, ByteOrder order) {
  append_floats(bytes, values.data(), values.size(), order);
}

// Counts from the start of `bytes`, so the string must hold the file from its first byte. 5000
// bytes leave a rest of 2120 and get 760 zeros; a length that is already a multiple gets none.
void pad_to_block(std::string& bytes) {
  if (size_t rest = bytes.size() % kBlockBytes) bytes.append(kBlockBytes - rest, '\0');
}

std::string write_failure_line(const Result& failure) {
  std::string line = failure.message();
  // Only an ASCII small letter is raised, by arithmetic, so the result does not depend on the
  // locale.
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return " >> " + line;
}

bool may_write(const fs::path& path, std::ostream& out) {
  // The order matters: errno is looked at only after the W_OK call has failed. Causes other than
  // EACCES pass as writable here and are left for the write itself to report.
  if (::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), W_OK) == 0 || errno != EACCES) return true;
  out << " >> Cannot write " << path.string() << ": Permission denied" << '\n';
  return false;
}

bool write_whole_file(const PairRewrite& held, const fs::path& path, const std::string& bytes, std::ostream& out) {
  if (!held) {
    out << " >> " << held.problem() << '\n';
    return false;
  }
  // Asked only once the transaction is known to be held, and before write_output, because
  // replacing by rename needs no write permission on the old file.
  if (!may_write(path, out)) return false;
  auto result = write_output(held, path, bytes);
  if (!result.ok()) {
    out << write_failure_line(result) << '\n';
    return false;
  }
  return true;
}

// An empty file gives an empty string, not nullopt, so callers can tell it from one that does not
// open.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// Only the names are passed on. The error of the expansion is dropped; list_of_files is the one
// that reports it.
std::vector<std::string> search_pattern(std::string_view pattern) {
  return platform::expand_file_argument(trim_right(pattern)).names;
}

FileArgument list_of_files(std::string_view argument) {
  FileArgument result;
  // Whatever does not begin with "@" counts as a pattern, a plain name and an empty argument
  // included.
  result.is_pattern = argument.empty() || argument.front() != '@';
  platform::FileArgument expanded = platform::expand_file_argument(argument.substr(0, 256));
  result.names = std::move(expanded.names);
  result.list_missing = static_cast<bool>(expanded.error);
  return result;
}

// An empty run gives no names but still counts as a pattern. With several words an "@list" among
// them is not opened; it stays a name.
FileArgument files_of_run(const std::vector<std::string>& run) {
  if (run.size() == 1) return list_of_files(run.front());
  FileArgument result;
  result.is_pattern = true;
  result.names = run;
  return result;
}

namespace {

// A word that stands for a file of the shell's matches: a plain file, or any other entry that exists.
bool names_an_entry(const std::string& word, const std::vector<std::string>& stop) {
  std::error_code ec;
  // Asked before the stop words, so that a stop word which is also a plain file still joins the
  // run.
  if (fs::is_regular_file(word, ec)) return true;
  if (std::find(stop.begin(), stop.end(), word) != stop.end()) return false;
  // symlink_status does not follow the link, so a link to nothing still counts as an entry. `ec`
  // is tested last because this call sets it anew.
  return !word.empty() && fs::symlink_status(word, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

platform::WordRun names_forward(const std::vector<std::string>& words, std::size_t at,
                                const std::vector<std::string>& stop) {
  return platform::run_forward(words, at, [&stop](const std::string& word) { return names_an_entry(word, stop); });
}

// No stop words are given here, so a word such as "/" joins the run as the folder it is.
platform::WordRun names_backward(const std::vector<std::string>& words, std::size_t keep_before) {
  return platform::run_backward(words, keep_before, [](const std::string& word) { return names_an_entry(word, {}); });
}

// The order gives the most exact reason: a folder or an empty file would otherwise end as "cannot
// be read". When the size cannot be had, file_size returns its largest value, not 0, and the
// header read decides.
std::string fits_file_problem(const std::filesystem::path& name) {
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) return "not found";
  if (!std::filesystem::is_regular_file(name, ec)) return "is not a file";
  if (std::filesystem::file_size(name, ec) == 0) return "is empty";
  switch (read_header_cards(name).problem) {
    case HeaderProblem::None: return {};
    case HeaderProblem::Missing: return "cannot be read";
    case HeaderProblem::NotSimple: return "is not a FITS file (no SIMPLE card)";
    case HeaderProblem::NoEnd: return "has no END card";
  }
  return {};
}

// Makes no existence test of its own: refusing a target that exists is left to
// platform::rename_file, whose error comes back as text for the caller to print.
std::string rename_without_replacing(const PairRewrite& held, const std::string& from, const std::string& to) {
  if (!held) return held.problem();
  std::error_code ec = platform::rename_file(held, from, to);
  return ec ? ec.message() : std::string();
}

// A minus sign takes a column: -32 fits a width of 3 but gives "**" in a width of 2. In 6 columns
// 2880 gets two leading blanks and 1234567 becomes six asterisks.
std::string int_field(std::int64_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

// One decimal makes the pattern "0.0", so 32768 in 8 columns is one blank and 32768.0. With 0
// decimals the pattern has no point at all.
std::string fixed_field(double value, int width, int decimals) {
  std::string s = text::format_pattern(value, decimals > 0 ? "0." + std::string(static_cast<size_t>(decimals), '0') : "0");
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

std::string image_line(std::string_view name, const ImageKeys& keys, int bitpix_width, int naxis_width) {
  return std::string(trim_right(name)) + " " + int_field(keys.header_length, 6) + " " +
         int_field(keys.bitpix, bitpix_width) + " " + int_field(keys.naxis1, naxis_width) + " " +
         int_field(keys.naxis2, naxis_width) + " " + fixed_field(keys.bscale, 5, 1) + " " + fixed_field(keys.bzero, 8, 1);
}

std::string free_number(double value) { return text::general_text_leading_zero(value, text::FloatWidth::Double); }

void wait_for_enter_if_terminal() {
  // With input from a pipe or a file the tool neither stops nor swallows a line meant for
  // something else.
  if (!isatty(STDIN_FILENO)) return;
  std::cout << " Press Enter to continue" << std::flush;
  std::string line;
  std::getline(std::cin, line);
}

void print_usage(const std::vector<std::string>& lines, bool wait_for_enter, std::ostream& out) {
  for (const auto& line : lines) out << ' ' << line << '\n';
  // The prompt goes to std::cout, which need not be `out`; flushing first puts the usage lines on
  // the screen before the wait.
  out.flush();
  if (wait_for_enter) wait_for_enter_if_terminal();
}

// With "a.fits.old" and "a.fits.old2" present the result is "a.fits.old3", in the same folder. The
// name is only found, not reserved, so it should be used at once.
fs::path fresh_old_copy_name(const fs::path& name) {
  fs::path candidate = name.string() + ".old";
  std::error_code ec;
  for (int k = 2; fs::exists(candidate, ec); ++k) candidate = name.string() + ".old" + std::to_string(k);
  return candidate;
}

}  // namespace telk::consoletools
