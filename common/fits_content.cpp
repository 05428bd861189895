// describe_missing_primary_image: what a FITS file holds instead of a primary array of pixels.
#include "common/fits_content.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/fits_card.hpp"

namespace telk::fits {

namespace {

// Extensions listed in a message at most; a file of hundreds of them is summed up by the first ones.
constexpr int kListedExtensions = 20;
// Extensions walked at most: the walk ends there whatever the file holds.
constexpr int kWalkedExtensions = 1000;

// Reads a card's number as an integer; a missing card and an unusable number both give nothing.
// The limit of 9.0e15 lies below 2^53, where a double still holds every integer exactly, and it
// keeps llround inside its range. A fraction is rounded, halves away from zero.
std::optional<int64_t> whole(const HeaderCards& h, const std::string& keyword) {
  const std::optional<double> v = h.number(keyword);
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 9.0e15) return std::nullopt;
  return static_cast<int64_t>(std::llround(*v));
}

// A logical card's value is T.
bool is_true(const HeaderCards& h, const std::string& keyword) {
  const int n = h.find(keyword);
  if (n == 0) return false;
  const std::string& card = h.card(n);
  // Only columns 11 to 30 are looked at, and the T must stand alone there. The size test comes
  // first because substr throws when its start lies beyond the end of the card.
  return card.size() > 10 && trim_blanks(card.substr(10, 20)) == "T";
}

// The prefix chooses the set of cards: "" reads NAXIS and NAXISn, "Z" reads ZNAXIS and ZNAXISn,
// which give the size of the compressed image instead of that of the table storing it. At most 9
// axes are written, and one that cannot be read shows as 0.
std::string sizes_of(const HeaderCards& h, const char* prefix) {
  const std::optional<int64_t> naxis = whole(h, std::string(prefix) + "NAXIS");
  if (!naxis || *naxis < 1) return "without data";
  std::string text;
  for (int64_t k = 1; k <= *naxis && k <= 9; ++k) {
    if (k > 1) text += " x ";
    text += std::to_string(whole(h, std::string(prefix) + "NAXIS" + std::to_string(k)).value_or(0));
  }
  return text;
}

// Makes one entry of the list, such as "2 IMAGE 'SCI' 100 x 200". A missing XTENSION text shows as
// "?", and a blank EXTNAME is left out like a missing one.
std::string extension_text(int number, const HeaderCards& h) {
  const std::string kind = trim_blanks(h.quoted("XTENSION").value_or("?"));
  const std::optional<std::string> name = h.quoted("EXTNAME");
  const std::string named = name && !trim_blanks(*name).empty() ? " '" + trim_blanks(*name) + "'" : "";
  const std::string n = std::to_string(number) + " ";
  switch (extension_kind(h)) {
    case ExtensionKind::CompressedImage: return n + "tile-compressed image" + named + " " + sizes_of(h, "Z");
    case ExtensionKind::Image: return n + "IMAGE" + named + " " + sizes_of(h, "");
    case ExtensionKind::BinaryTable:
    case ExtensionKind::AsciiTable: return n + kind + named + " (a table)";
    case ExtensionKind::Other: break;
  }
  return n + kind + named + (kind == "A3DTABLE" ? " (a table)" : "");
}

// The extensions that follow the primary header, as the message lists them; empty when none can be read.
std::string list_extensions(const std::filesystem::path& path, const HeaderCards& primary) {
  std::optional<int64_t> data = data_unit_bytes(primary);
  if (!data) return {};
  *data = round_up_to_block(*data);
  // Each header starts where the data before it end, rounded up to a whole block. An extension at
  // 2880 with a header of 2880 bytes and 20000 bytes of data fills 20160 for the data, so the next
  // one is looked for at 25920.
  int64_t at = primary.start_offset + primary.header_length() + *data;
  std::string list;
  int count = 0;
  while (count < kWalkedExtensions && at < primary.file_size) {
    const HeaderCards h = read_header(path, at, {.require_simple = false});
    // XTENSION must be the first card. Anything else behind the last unit ends the walk, and what
    // was listed so far is kept.
    if (!h.ok() || h.find("XTENSION") != 1) break;
    ++count;
    // Listed before its size is worked out, so an extension whose size cannot be told still
    // appears, as the last one.
    if (count <= kListedExtensions) list += (count > 1 ? ", " : "") + extension_text(count, h);
    data = data_unit_bytes(h);
    if (!data) break;
    *data = round_up_to_block(*data);
    at += h.header_length() + *data;
  }
  if (count > kListedExtensions) list += ", ...";
  return list;
}

}  // namespace

ExtensionKind extension_kind(const HeaderCards& extension) {
  const std::string kind = trim_blanks(extension.quoted("XTENSION").value_or(""));
  if (kind == "IMAGE") return ExtensionKind::Image;
  if (kind == "TABLE") return ExtensionKind::AsciiTable;
  if (kind == "BINTABLE") return is_true(extension, "ZIMAGE") ? ExtensionKind::CompressedImage : ExtensionKind::BinaryTable;
  return ExtensionKind::Other;
}

bool holds_random_groups(const HeaderCards& header) {
  // An absent NAXIS1 is not equal to 0 here, so the card must really be there with the value 0.
  return is_true(header, "GROUPS") && whole(header, "NAXIS").value_or(0) >= 1 && whole(header, "NAXIS1") == 0;
}

std::optional<int64_t> data_unit_bytes(const HeaderCards& h) {
  const std::optional<int64_t> bitpix = whole(h, "BITPIX");
  const std::optional<int64_t> naxis = whole(h, "NAXIS");
  if (!bitpix || (*bitpix != 8 && *bitpix != 16 && *bitpix != 32 && *bitpix != 64 && *bitpix != -32 &&
                  *bitpix != -64))
    return std::nullopt;
  if (!naxis || *naxis < 0 || *naxis > 999) return std::nullopt;
  const bool groups = holds_random_groups(h);
  // Without axes the count stays 0; the product below starts from 1 only when there is an axis to
  // multiply.
  int64_t values = 0;
  if (*naxis > 0) {
    values = 1;
    // Random groups have NAXIS1 = 0 as a mark, not as a side. Counting it would make the whole
    // product 0, so they start at axis 2.
    for (int64_t k = groups ? 2 : 1; k <= *naxis; ++k) {
      const std::optional<int64_t> side = whole(h, "NAXIS" + std::to_string(k));
      // Checked by division before multiplying, so the product never passes 2^50 and cannot
      // overflow. A side of 0 skips the division and makes the count 0.
      if (!side || *side < 0 || (*side > 0 && values > (int64_t{1} << 50) / *side)) return std::nullopt;
      values *= *side;
    }
  }
  const int64_t pcount = whole(h, "PCOUNT").value_or(0);
  const int64_t gcount = whole(h, "GCOUNT").value_or(1);
  if (pcount < 0 || gcount < 0 || pcount > (int64_t{1} << 50) || gcount > (int64_t{1} << 30)) return std::nullopt;
  // Only an extension of data (or random groups) has parameters and groups; an empty one has no bytes.
  const int64_t per_group = values + pcount;
  // With at most 2^59 values in all groups and at most 8 bytes for each, the result stays within
  // 2^62 and fits int64_t.
  if (per_group > 0 && gcount > (int64_t{1} << 59) / per_group) return std::nullopt;
  // The sign of BITPIX only tells floating point from integer, so its absolute value gives the
  // size: -32 with 100 x 50 values and one group is 4 * 1 * 5000 = 20000 bytes, not yet rounded to
  // a block.
  return *naxis == 0 && pcount == 0 ? 0 : std::llabs(*bitpix) / 8 * gcount * per_group;
}

// An empty answer means that there is nothing to report: either the header itself was not read
// well, or every axis has pixels. Otherwise the first reason found is returned.
std::string describe_missing_primary_image(const std::filesystem::path& path, const HeaderCards& primary) {
  if (!primary.ok()) return {};
  const std::optional<int64_t> naxis = whole(primary, "NAXIS");
  // Must come before the axis loop, which would report the NAXIS1 = 0 of random groups as an image
  // without pixels.
  if (holds_random_groups(primary))
    return "random groups (GROUPS = T, NAXIS1 = 0), not an image";
  if (!naxis) return "the header has no NAXIS card: the size of the array is unknown";
  if (*naxis < 1) {
    const std::string extensions = list_extensions(path, primary);
    if (extensions.empty()) return "a header without data (NAXIS = 0) and without extensions: there is nothing to show";
    return "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: " + extensions;
  }
  for (int64_t k = 1; k <= *naxis && k <= 999; ++k) {
    const std::string key = "NAXIS" + std::to_string(k);
    const std::optional<int64_t> side = whole(primary, key);
    if (!side)
      return "NAXIS = " + std::to_string(*naxis) + " but no " + key + " card: the size of the array is unknown";
    if (*side < 1) return key + " = " + std::to_string(*side) + ": no pixels";
  }
  return {};
}

std::string units_behind_primary(std::string_view content, uint64_t header_length, uint64_t data_bytes) {
  const uint64_t data_end = header_length + data_bytes;
  // An unsigned sum that wrapped around is smaller than either of its parts; such lengths give no
  // units.
  if (data_end < header_length) return {};
  const uint64_t unit_end = (data_end + kBlockLength - 1) / kBlockLength * kBlockLength;
  // Content that ends at or before the block boundary has nothing behind the primary unit. With a
  // header of 2880 and 100 bytes of data, the copy starts at 5760.
  return content.size() > unit_end ? std::string(content.substr(static_cast<size_t>(unit_end))) : std::string();
}

}  // namespace telk::fits
