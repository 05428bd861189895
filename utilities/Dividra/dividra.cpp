#include "utilities/Dividra/dividra.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "common/checked_integer.hpp"
#include "common/fits_card.hpp"
#include "common/fits_content.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/list_file.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "utilities/shared/header_cards.hpp"
#include "utilities/shared/header_routines.hpp"

namespace telk::utilities::dividra {

namespace fs = std::filesystem;

namespace {

void print(ConsoleIo& console, const std::string& line) { console.write(line + kCrLf); }

constexpr size_t kMaxSections = 255;
constexpr int kMaxExtensions = 10;  // extension files are named a... to j...

bool begins_with_end(const std::string& card) { return trim(card).starts_with("END"); }

// The value of the first card (before END) that holds the keyword whole, read as GetNumber reads it.
bool header_number(const std::vector<std::string>& cards, std::string_view keyword, double& value) {
  int end = 0;
  for (size_t i = 0; i < cards.size(); ++i) {
    if (begins_with_end(cards[i])) {
      end = static_cast<int>(i) + 1;
      break;
    }
  }
  int n = find_card(cards, end, keyword);
  if (n == 0) return false;
  std::string stroke = cards[static_cast<size_t>(n - 1)];
  value = get_number(stroke).value;
  return true;
}

int64_t whole(double value) {
  if (!(value > -9e15 && value < 9e15)) return 0;
  return text::round_half_even(value);
}

// The first word of a card's value, when the header (up to END) has a card of the keyword.
std::string header_word(const std::vector<std::string>& cards, std::string_view keyword) {
  int end = 0;
  for (size_t i = 0; i < cards.size() && end == 0; ++i) {
    if (begins_with_end(cards[i])) end = static_cast<int>(i) + 1;
  }
  const int n = find_card(cards, end, keyword);
  return n == 0 ? std::string() : fits::first_value_word(cards[static_cast<size_t>(n - 1)]);
}

// The cards of a header image held in memory, read as an extension's (no SIMPLE needed).
fits::HeaderCards parsed(std::string_view header_text) {
  return fits::parse_header(header_text, {.require_simple = false});
}

// Bytes of the data unit a header describes, its padding left out; -1 when the sizes are not sane.
int64_t data_unit_bytes(std::string_view header_text) {
  return fits::data_unit_bytes(parsed(header_text)).value_or(-1);
}

// Whether the header (up to END) has a card of the keyword.
bool has_card(std::string_view header_text, std::string_view keyword) {
  double v = 0;
  return header_number(cards_of_header_text(header_text), keyword, v);
}

std::string format_two_digits(int k) { return text::format_pattern(k, "00"); }

// "EXTEND = T" in the primary header: "X" not FITS, "T" extensions, "F" none.
char get_extend_flag(const std::string& bytes, int64_t header_length) {
  if (bytes.size() < 2880 || bytes.compare(0, 6, "SIMPLE") != 0 || header_length == 0) return 'X';
  const std::vector<std::string> cards = cards_of_header_text(std::string_view(bytes).substr(0, header_length));
  for (size_t i = 1; i < cards.size(); ++i) {
    if (begins_with_end(cards[i])) break;
    if (!card_matches_keyword(cards[i], "EXTEND")) continue;
    size_t equals = cards[i].find('=');
    if (equals == std::string::npos) return 'F';
    size_t value = cards[i].find_first_not_of(' ', equals + 1);
    return value != std::string::npos && cards[i][value] == 'T' ? 'T' : 'F';
  }
  return 'F';
}

// CHECKSUM and DATASUM hold the sums of the header and data unit they came with; a new header (and a section's
// fewer pixels) no longer has them, so the cards are not carried over.
bool is_checksum_card(std::string_view card) { return fits::is_checksum_keyword(fits::card_keyword(card)); }

// A real number as a FITS value that stays real: "-3." rather than "-3".
std::string real_value_text(double value) {
  std::string text = shortest_text(value);
  if (text.find_first_of(".eE") == std::string::npos) text += '.';
  return text;
}

// Whether the header gives its pixels world coordinates (or IRAF's physical ones) that a section must carry along.
bool has_coordinate_cards(const std::vector<std::string>& cards) {
  for (const std::string& c : cards) {
    if (begins_with_end(c)) break;
    const std::string key = fits::card_keyword(c);
    for (const char* prefix : {"CTYPE", "CRVAL", "CRPIX", "CDELT", "CD", "PC", "LTV", "LTM", "WAT"}) {
      const std::string_view p(prefix);
      if (key.starts_with(p) && key.size() > p.size() && std::isdigit(static_cast<unsigned char>(key[p.size()]))) {
        return true;
      }
    }
    if (key == "WCSDIM") return true;
  }
  return false;
}

// The header of a section whose first pixel was pixel (1 + dx, 1 + dy) of the image: the reference pixel of each
// cut axis (CRPIXn) and IRAF's logical-to-physical offset (LTVn) move by the cut, so that every pixel keeps its
// world coordinates and its physical pixel number, as IRAF's own copy of an image section does (a missing card
// counts as 0 and is added). A header without any such card stays as it is.
std::string shift_world_coordinates(std::string header, int64_t dx, int64_t dy) {
  const std::vector<std::string> cards = cards_of_header_text(header);
  if (!has_coordinate_cards(cards)) return header;
  const int64_t offsets[2] = {dx, dy};
  for (int axis = 1; axis <= 2; ++axis) {
    const int64_t offset = offsets[axis - 1];
    if (offset == 0) continue;
    for (const char* keyword : {"CRPIX", "LTV"}) {
      const std::string key = keyword + std::to_string(axis);
      double value = 0;
      header_number(cards_of_header_text(header), key, value);
      header = set_header_number(header, key, real_value_text(value - static_cast<double>(offset)));
    }
  }
  return header;
}

// The quoted value of the header's first card of `keyword` (a long keyword such as TELK-FDS-FILE too); empty when
// there is none.
std::string quoted_value(std::string_view header_text, std::string_view keyword) {
  const fits::HeaderCards h = parsed(header_text);
  for (int n = 1; h.ok() && n < h.end_card; ++n) {
    if (fits::card_keyword(h.card(n)) != keyword) continue;
    const auto q = fits::find_quoted_value(h.card(n));
    return q ? fits::trim_blanks(q->text) : std::string();
  }
  return {};
}

// Whether an axis of the header takes its coordinates from a table (CTYPEn '....-TAB'), which lies in an
// extension of the file.
bool has_table_axis(std::string_view header_text) {
  const fits::HeaderCards h = parsed(header_text);
  for (int n = 1; h.ok() && n < h.end_card; ++n) {
    const std::string key = fits::card_keyword(h.card(n));
    if (!key.starts_with("CTYPE")) continue;
    const auto q = fits::find_quoted_value(h.card(n));
    if (q && fits::trim_blanks(q->text).ends_with("-TAB")) return true;
  }
  return false;
}

std::string padded_to_block(std::string bytes) {
  bytes.resize(static_cast<size_t>(fits::round_up_to_block(static_cast<int64_t>(bytes.size()))), '\0');
  return bytes;
}

// False when the file, or one of its sections, could not be handled.
// Both jobs run under `held`, the input's pair held from before it is read to the last rename of its pieces (and,
// for the split, the input's removal).
bool run_sections(const PairRewrite& held, ConsoleIo& console, const std::string& name,
                  const std::vector<ImageSection>& sections) {
  if (!held) return false;
  const int64_t length = get_fits_header_length(name);
  if (length == 0) {
    print(console, " file is not FITS");
    return false;
  }
  auto bytes = read_file_bytes(name);
  if (!bytes) {
    print(console, " " + bytes.message());
    return false;
  }
  const std::string header = bytes->substr(0, static_cast<size_t>(length));
  ImageSizes sizes = get_image_sizes(header);
  // What is no image is named as such before its BITPIX is judged: a header-only file or the empty primary of a
  // file of extensions has BITPIX 8, which would hide the real reason.
  if (sizes.naxis <= 0) {
    print(console, " the primary header describes no image (NAXIS = " + std::to_string(sizes.naxis) +
                       "); no section written");
    return false;
  }
  if (fits::holds_random_groups(parsed(header))) {
    print(console, " random groups (GROUPS = T, NAXIS1 = 0) are no image; no section written");
    return false;
  }
  int64_t element = sizes.bitpix == -32 ? 4 : sizes.bitpix == 16 ? 2 : 0;
  if (element == 0) {
    print(console, "Bitpix=" + std::to_string(sizes.bitpix) + " does not supported. ");
    return false;
  }
  if (sizes.naxis1 <= 0 || sizes.naxis2 <= 0) {
    print(console, " the image holds no pixels (NAXIS1 = " + std::to_string(sizes.naxis1) + ", NAXIS2 = " +
                       std::to_string(sizes.naxis2) + "); no section written");
    return false;
  }
  // A section takes its columns and rows from every plane of a cube (IRAF's bands of apall: spectrum, raw,
  // background, sigma), which keeps its further axes.
  int64_t planes = 1;
  {
    const std::vector<std::string> cards = cards_of_header_text(header);
    for (int64_t axis = 3; axis <= sizes.naxis; ++axis) {
      const std::string key = "NAXIS" + std::to_string(axis);
      double v = 0;
      const int64_t n = header_number(cards, key, v) ? whole(v) : 0;
      if (axis > 999 || n < 1 || n > (1 << 24) || planes * n > (1 << 24)) {
        print(console, " " + key + " = " + std::to_string(n) + ": the image holds no planes to cut; no section written");
        return false;
      }
      planes *= n;
    }
  }
  // The image must be all there before any section of it is cut.
  if (sizes.naxis1 > (1 << 24) || sizes.naxis2 > (1 << 24) ||
      static_cast<int64_t>(bytes->size()) < length + sizes.naxis1 * sizes.naxis2 * planes * element) {
    print(console, planes == 1 ? " the data unit is shorter than NAXIS1 x NAXIS2; no section written"
                               : " the data unit is shorter than its NAXISn say; no section written");
    return false;
  }
  const char* data = bytes->data() + length;
  // The wavelengths of a spectrum whose header names an FDS file are in that file, pixel j of line k at byte
  // 4 x (NAXIS1 x (k - 1) + j - 1): each section takes its own part of them into an FDS file of its own, since
  // the frame's file read at the section's pixel numbers would give other pixels' wavelengths.
  const std::string fds_keyword = quoted_value(header, "TELK-FDS-FILE");
  std::string frame_fds;
  bool frame_fds_whole = false;
  const std::string frame_fds_path = fds_keyword.empty() ? std::string() : fds_path_for(name, fds_keyword);
  if (!frame_fds_path.empty()) {
    if (auto fds = read_file_bytes(frame_fds_path)) {
      frame_fds = std::move(*fds);
      frame_fds_whole = static_cast<int64_t>(frame_fds.size()) >= 4 * sizes.naxis1 * sizes.naxis2;
    }
  }
  // A coordinate axis given by a table keeps it: the extensions behind the primary data unit go along.
  std::string extensions;
  if (has_table_axis(header)) {
    const int64_t behind = length + fits::round_up_to_block(std::max<int64_t>(data_unit_bytes(header), 0));
    if (behind < static_cast<int64_t>(bytes->size())) extensions = bytes->substr(static_cast<size_t>(behind));
  }
  bool ok = true;
  int k = 0;
  for (const ImageSection& s : sections) {
    ++k;
    const int64_t dx = int64_t{s.x2} - s.x1 + 1, dy = int64_t{s.y2} - s.y1 + 1;
    const std::string out_name = "x" + format_two_digits(k) + "_" + name;
    print(console, out_name + " dx/dy=" + std::to_string(dx) + " " + std::to_string(dy));
    print(console, " section:" + std::to_string(s.x1) + " " + std::to_string(s.x2) + " " + std::to_string(s.y1) + " " +
                       std::to_string(s.y2));
    if (s.x1 < 1 || s.y1 < 1 || s.x2 > sizes.naxis1 || s.y2 > sizes.naxis2 || dx < 1 || dy < 1 || dx > 32767 ||
        dy > 32767) {
      print(console, " the section reaches outside the image; " + out_name + " not written");
      ok = false;
      continue;
    }
    std::string out = set_header_number(header, "NAXIS1", std::to_string(dx));
    // A one-dimensional image has no NAXIS2 card and may not get one (dy is 1 there): FITS allows no axis card
    // beyond NAXIS.
    if (sizes.naxis != 1 || has_card(out, "NAXIS2")) out = set_header_number(out, "NAXIS2", std::to_string(dy));
    fits::blank_out_cards(out, fits::is_checksum_keyword);  // every other card keeps its place
    out = shift_world_coordinates(std::move(out), s.x1 - 1, sizes.naxis >= 2 ? s.y1 - 1 : 0);
    const size_t row_bytes = static_cast<size_t>(dx * element);
    out.reserve(out.size() + static_cast<size_t>(dy * planes) * row_bytes + 2880);
    const int64_t plane_pixels = sizes.naxis1 * sizes.naxis2;
    for (int64_t plane = 0; plane < planes; ++plane) {
      for (int64_t y = s.y1; y <= s.y2; ++y) {
        out.append(data + (plane * plane_pixels + (y - 1) * sizes.naxis1 + (s.x1 - 1)) * element, row_bytes);
      }
    }
    // A piece beside its input is a spectrum of the same folder: a change of it that a kill cut short is settled
    // before it is written over (inside the input's transaction).
    const PairRewrite piece(out_name);
    if (!piece) {
      print(console, " " + piece.problem());
      ok = false;
      continue;
    }
    if (!frame_fds_path.empty() && !frame_fds_whole) {
      // No wavelengths to give the section: it is not left naming the frame's file, and says so.
      fits::blank_out_cards(out, [](std::string_view keyword) { return keyword == "TELK-FDS-FILE"; });
      print(console, " the FDS file " + frame_fds_path + " named by TELK-FDS-FILE is missing or shorter than " +
                         std::to_string(sizes.naxis1) + " x " + std::to_string(sizes.naxis2) + " wavelengths: " +
                         out_name + " has none of its own");
    }
    std::string section_fds;
    if (frame_fds_whole) {
      section_fds.reserve(static_cast<size_t>(4 * dx * dy));
      for (int64_t y = s.y1; y <= s.y2; ++y)
        section_fds.append(frame_fds, static_cast<size_t>(4 * (sizes.naxis1 * (y - 1) + (s.x1 - 1))),
                           static_cast<size_t>(4 * dx));
      fits::KeywordWriteOptions options;
      options.add_when_missing = false;
      // A section's FDS name that a header cannot hold (the input's name is no ASCII text) would leave the
      // section naming the frame's FDS file: it is not written, and the refusal names the file.
      const fits::KeywordWriteResult named =
          fits::write_keyword_in_header(out, "TELK-FDS-FILE", fds_name_for(out_name).filename().string(), true, options);
      if (!named.ok()) {
        print(console, " " + out_name + " not written: " + named.message);
        ok = false;
        continue;
      }
    }
    std::string whole_file = padded_to_block(std::move(out)) + extensions;
    const Result written =
        section_fds.empty()
            ? write_output(piece, out_name, whole_file)
            : replace_spectrum_and_fds(piece, out_name, fds_name_for(out_name), section_fds,
                                       [&](const fs::path& pending) { return write_file_atomically(pending, whole_file); });
    if (!written) {
      print(console, " " + written.message());
      ok = false;
    }
  }
  return ok;
}

// Why an extension is not split into a file of its own; empty for an image extension with pixels.
std::string reason_not_split(std::string_view extension_header) {
  const std::vector<std::string> cards = cards_of_header_text(extension_header);
  switch (fits::extension_kind(parsed(extension_header))) {
    case fits::ExtensionKind::CompressedImage:
      return "a tile-compressed image (a binary table of compressed tiles), which is not decompressed";
    case fits::ExtensionKind::BinaryTable: return "a binary table, not an image";
    case fits::ExtensionKind::AsciiTable: return "an ASCII table, not an image";
    case fits::ExtensionKind::Other:
      return "an extension of type '" + (cards.empty() ? std::string() : fits::first_value_word(cards[0])) +
             "', not an image";
    case fits::ExtensionKind::Image: break;
  }
  const ImageSizes sizes = get_image_sizes(extension_header);
  if (sizes.naxis <= 0) return "an image extension without data (NAXIS = " + std::to_string(sizes.naxis) + ")";
  double v = 0;
  for (int64_t axis = 1; axis <= std::min<int64_t>(sizes.naxis, 999); ++axis) {
    const std::string key = "NAXIS" + std::to_string(axis);
    if (header_number(cards, key, v) && whole(v) == 0) return "an image extension without data (" + key + " = 0)";
  }
  return {};
}

// False when the file could not be split, or only partly. `pieces` counts the files written.
bool run_split(const PairRewrite& held, ConsoleIo& console, const std::string& name, bool kill, int& pieces) {
  if (!held) return false;
  const int64_t length = get_fits_header_length(name);
  auto bytes = read_file_bytes(name);
  console.write(name);
  if (!bytes) {
    print(console, " " + bytes.message());
    return false;
  }
  const char flag = get_extend_flag(*bytes, length);
  if (flag == 'X') {
    print(console, " is not a FITS file");
    return false;
  }
  const std::string primary = bytes->substr(0, static_cast<size_t>(length));
  const int64_t file_length = static_cast<int64_t>(bytes->size());
  // The extensions follow the primary data unit (normally empty), which is skipped whole.
  const int64_t primary_data = data_unit_bytes(primary);
  int64_t position = length + fits::round_up_to_block(std::max<int64_t>(primary_data, 0));
  // EXTEND = T says that extensions may follow, not that they do: a single image with nothing behind its data (as
  // many programs write them) has none, just as one with EXTEND = F.
  if (flag == 'F' || (primary_data >= 0 && position >= file_length && length + primary_data <= file_length)) {
    print(console, " no extensions found.");
    return true;
  }
  print(console, " ");
  if (primary_data < 0 || length + primary_data > file_length) {
    print(console, " the primary data unit is shorter than its header says; nothing split");
    return false;
  }
  bool complete = false;
  int written = 0, passed = 0;
  for (int k = 1; position < file_length; ++k) {
    if (k > kMaxExtensions) {
      print(console, " more than " + std::to_string(kMaxExtensions) + " extensions; the rest is not split");
      return false;
    }
    const int64_t extension_length = get_fits_header_length(name, position);
    if (extension_length == 0) {
      if (k == 1) {
        print(console, " no extensions found. ERR1");
      } else {
        print(console, " extension " + std::to_string(k) + " has no header with an END card; the split stops after " +
                           std::to_string(written) + " file(s)");
      }
      return false;
    }
    const std::string extension = bytes->substr(static_cast<size_t>(position), static_cast<size_t>(extension_length));
    const ImageSizes sizes = get_image_sizes(extension);
    const int64_t data_length = data_unit_bytes(extension);
    if (data_length < 0 || position + extension_length + data_length > file_length) {
      print(console, " the extension's data unit is shorter than its header says; the split stops here");
      return false;
    }
    // Only images are split: a table, a compressed image (a table of compressed tiles) or an empty extension is
    // passed by, named, and the split goes on behind its data.
    if (const std::string reason = reason_not_split(extension); !reason.empty()) {
      const std::string extname = header_word(cards_of_header_text(extension), "EXTNAME");
      print(console, "     extension " + std::to_string(k) + (extname.empty() ? "" : " " + extname) + " passed by: " +
                         reason);
      ++passed;
    } else {
      const std::string header = build_extension_header(primary, extension);
      const std::string out_name = std::string(1, static_cast<char>(96 + k)) + name;
      print(console, "     " + out_name + " " + std::to_string(header.size()) + " " + std::to_string(sizes.bitpix) +
                         " " + std::to_string(sizes.naxis1) + " " + std::to_string(sizes.naxis2));
      std::string out = header;
      out.append(*bytes, static_cast<size_t>(position + extension_length), static_cast<size_t>(data_length));
      const PairRewrite piece(out_name);
      if (!piece) {
        print(console, " " + piece.problem());
        return false;
      }
      if (Result result = write_output(piece, out_name, padded_to_block(std::move(out))); !result) {
        print(console, " " + result.message());
        return false;
      }
      ++written;
      ++pieces;
    }
    position += extension_length + fits::round_up_to_block(data_length);
    complete = position >= file_length;
  }
  if (written == 0) {
    // Every extension was passed by (a table-only or a compressed file): nothing was split.
    print(console, "     nothing written: " + name + " holds no image extension to split");
    return false;
  }
  if (!kill || !complete) return complete;
  // The parent goes only when everything it held now lies in the files written above.
  if (primary_data > 0) {
    print(console, "     " + name + " keeps its primary data; not deleted");
    return true;
  }
  if (passed > 0) {
    print(console, "     " + name + " keeps " + std::to_string(passed) + " extension(s) that were not split; not deleted");
    return true;
  }
  std::error_code error;
  if (!fs::remove(name, error)) {
    print(console, "     " + name + " could not be deleted: " + error.message());
    return false;
  }
  print(console, "     " + name + " deleted");
  return true;
}

}  // namespace

std::vector<ImageSection> parse_sections(const std::vector<std::string>& lines) {
  std::vector<ImageSection> sections;
  for (const std::string& raw : lines) {
    const std::string line = trim(raw);
    if (line.size() < 7) continue;
    std::vector<std::string> fields = get_command_line(line, 10);
    if (fields.size() != 4) continue;
    int32_t v[4] = {};
    bool numbers = true;
    for (size_t i = 0; i < 4; ++i) {
      const text::LeadingNumber n = text::parse_leading_number(fields[i]);
      const std::optional<int32_t> whole = text::checked_integer<int32_t>(n.value);
      if (!n.found || n.length != fields[i].size() || !whole) {
        numbers = false;
        break;
      }
      v[i] = *whole;
    }
    if (!numbers) continue;
    if (sections.size() >= kMaxSections) break;
    sections.push_back({v[0], v[1], v[2], v[3]});
  }
  return sections;
}

ImageSizes get_image_sizes(std::string_view header_text) {
  const std::vector<std::string> cards = cards_of_header_text(header_text);
  ImageSizes sizes;
  double v = 0;
  if (!header_number(cards, "NAXIS", v)) return sizes;
  sizes.naxis = whole(v);
  if (sizes.naxis <= 0) return sizes;
  if (header_number(cards, "NAXIS1", v)) sizes.naxis1 = whole(v);
  if (sizes.naxis == 1) {
    sizes.naxis2 = 1;
  } else if (header_number(cards, "NAXIS2", v)) {
    sizes.naxis2 = whole(v);
  }
  if (header_number(cards, "BITPIX", v)) sizes.bitpix = whole(v);
  return sizes;
}

std::string build_extension_header(std::string_view primary_header, std::string_view extension_header) {
  std::vector<std::string> cards;
  for (const std::string& c : cards_of_header_text(primary_header)) {
    if (begins_with_end(c)) break;
    if (fits::is_blank_card(c)) continue;
    // The primary's scaling (BZERO, BSCALE) and null value (BLANK) describe the primary array, not the
    // extension's pixels: only the extension's own cards, or none, may describe those.
    if (!cards.empty() && (card_matches_keyword(c, "BZERO") || card_matches_keyword(c, "BSCALE") ||
                           card_matches_keyword(c, "BLANK") || is_checksum_card(c))) {
      continue;
    }
    cards.push_back(fits::pad_card(c));
  }
  for (size_t i = 1; i < cards.size(); ++i) {
    if (!card_matches_keyword(cards[i], "EXTEND")) continue;
    size_t equals = cards[i].find('=');
    size_t t = equals == std::string::npos ? std::string::npos : cards[i].find('T', equals);
    if (t != std::string::npos) cards[i][t] = 'F';
  }
  const std::vector<std::string> extension = cards_of_header_text(extension_header);
  std::vector<std::string> appended;
  for (size_t i = 1; i + 1 < extension.size(); ++i) {
    const std::string c = fits::pad_card(extension[i]);
    if (begins_with_end(c)) break;
    if (fits::is_blank_card(c) || card_matches_keyword(c, "INHERIT") || is_checksum_card(c)) continue;
    // PCOUNT = 0 and GCOUNT = 1 of an image extension have no place in a primary header (FITS forbids them there).
    if (card_matches_keyword(c, "PCOUNT") || card_matches_keyword(c, "GCOUNT")) {
      std::string stroke = c;
      const double v = get_number(stroke).value;
      if ((card_matches_keyword(c, "PCOUNT") && v == 0) || (card_matches_keyword(c, "GCOUNT") && v == 1)) continue;
    }
    size_t equals = c.find('=');
    if (equals == std::string::npos) {
      appended.push_back(c);
      continue;
    }
    const std::string keyword = trim(std::string_view(c).substr(0, equals));
    bool replaced = false;
    for (size_t p = 1; p < cards.size() && !replaced; ++p) {
      if (card_matches_keyword(cards[p], keyword)) {
        cards[p] = c;
        replaced = true;
      }
    }
    if (!replaced) appended.push_back(c);
  }
  cards.insert(cards.end(), appended.begin(), appended.end());
  // NAXIS1 ... NAXISn must follow NAXIS directly in a primary header.
  auto naxis = std::find_if(cards.begin(), cards.end(), [](const std::string& c) { return card_matches_keyword(c, "NAXIS"); });
  if (naxis != cards.end()) {
    std::vector<std::string> axes;
    for (int i = 1; i <= 999; ++i) {
      const std::string key = "NAXIS" + std::to_string(i);
      auto it = std::find_if(cards.begin(), cards.end(), [&key](const std::string& c) { return card_matches_keyword(c, key); });
      if (it == cards.end()) break;
      axes.push_back(*it);
      cards.erase(it);
    }
    naxis = std::find_if(cards.begin(), cards.end(), [](const std::string& c) { return card_matches_keyword(c, "NAXIS"); });
    // Axes of the primary array beyond the extension's NAXIS (a primary cube before a two-dimensional extension)
    // do not describe the extension's data: they are left out.
    std::string stroke = *naxis;
    const double extension_axes = get_number(stroke).value;
    const int kept = extension_axes >= 0 && extension_axes <= 999 ? static_cast<int>(extension_axes) : 999;
    if (axes.size() > static_cast<size_t>(kept)) axes.resize(static_cast<size_t>(kept));  // axes[i] is NAXISi+1
    cards.insert(naxis + 1, axes.begin(), axes.end());
  }
  std::string header;
  for (const auto& c : cards) header += c;
  header += fits::end_card();
  header.resize(static_cast<size_t>(fits::round_up_to_block(static_cast<int64_t>(header.size()))), ' ');
  return header;
}

std::string set_header_number(std::string_view header, std::string_view keyword, std::string_view value) {
  fits::HeaderReadOptions options;
  options.require_simple = false;
  fits::HeaderCards cards = fits::parse_header(header, options);
  std::string result(header);
  if (!cards.ok()) return result;
  auto put = [&result](int n, const std::string& card) { result.replace(static_cast<size_t>(n - 1) * 80, 80, card); };
  if (int n = find_card(cards.cards, cards.end_card, keyword); n != 0) {
    fits::KeywordWriteOptions write_options;
    write_options.blank_apostrophes_for_number = true;
    const ResultOf<std::string> updated = fits::updated_card(cards.card(n), keyword, value, false, write_options);
    if (updated) put(n, updated.value());
    return result;
  }
  const ResultOf<std::string> made = fits::compose_card(trim(keyword), value, false);
  if (!made) return result;
  const std::string& card = made.value();
  const int end = cards.end_card;
  if (cards.first_blank_card != 0) {
    put(cards.first_blank_card, card);
  } else if ((static_cast<int64_t>(end) * 80) % 2880 != 0) {
    put(end, card);
    put(end + 1, fits::end_card());
  } else {
    result.resize(static_cast<size_t>(cards.header_length()), ' ');
    result.append(2880, ' ');
    put(end, card);
    put(end + 1, fits::end_card());
  }
  return result;
}

int run_dividra(ConsoleRun& run) {
  ConsoleIo& console = run.console;
  std::vector<std::string> args = run_arguments(run, 10);
  if (args.empty()) {
    const std::string stars(79, '*');
    for (const std::string& line :
         {stars,
          std::string(" Dividra V.1.1 (2019) Program extracts FITS-extensions to the separate files or get&store the "
                      "sections"),
          std::string("         (like TRIM command in IRAF) using provided x1 x2 y1 y2 coordinates taken from a "
                      "specified file."),
          stars, std::string(" Usage: Dividra *.fits [KILL]          ! split the multiheader type files"),
          std::string("        Dividra *.fits <sections.txt>  ! trim the regular FITS files     "),
          std::string("        KILL - (optional) delete the parent file "), std::string(" "), std::string(" Note: "),
          std::string("  sections.txt must be like this: "), std::string("  1124 1633 266 1700              "),
          std::string("  where number are x1 x2 y1 y2    ")}) {
      print(console, line);
    }
    return 1;
  }
  const bool kill = args.size() >= 2 && upper_case(args[1]) == "KILL";
  const bool sections_job = args.size() >= 2 && !kill;
  std::vector<ImageSection> sections;
  if (sections_job) {
    if (!file_exists(args[1])) {
      print(console, "File " + args[1] + " not found.");
      return 1;
    }
    // A section file that is no regular file (/dev/zero) or has a line longer than any could be is refused.
    auto lines = read_list_lines(args[1]);
    if (!lines) {
      print(console, " " + lines.message());
      return 1;
    }
    sections = parse_sections(*lines);
    if (sections.empty()) {
      print(console, "File " + args[1] + " holds no line of four numbers x1 x2 y1 y2.");
      return 1;
    }
  }
  std::vector<std::string> files = files_of_run(run, trim(args[0]));
  if (files.empty()) {
    show_message(" No files found.");
    return 1;
  }
  std::error_code error;
  std::string folder = fs::current_path(error).string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  int failures = 0;
  int pieces = 0;
  for (const std::string& name : files) {
    print(console, folder + name + ": ");
    // The spectrum's pair is held from before it is read to the last rename of its pieces.
    const PairRewrite pair(name);
    if (!pair) {
      print(console, pair.problem());
      ++failures;
      continue;
    }
    const bool ok =
        sections_job ? run_sections(pair, console, name, sections) : run_split(pair, console, name, kill, pieces);
    if (!ok) ++failures;
  }
  if (failures > 0) {
    print(console, " " + std::to_string(failures) + " of " + std::to_string(files.size()) +
                       " file(s) could not be handled completely.");
    return 1;
  }
  if (!sections_job && pieces == 0) {
    // Files without extensions only: a run that splits nothing says so and fails.
    print(console, " No file written: no extension to split.");
    return 1;
  }
  return 0;
}

}  // namespace telk::utilities::dividra
