// Dividra: splits multi-extension FITS files into one file per extension, or cuts rectangular sections out of
// FITS images. Pixel bytes are copied unchanged, never converted or swapped.
//
// A section keeps the wavelengths of its pixels: the world and physical coordinates move with the cut (CRPIXn,
// LTVn); a spectrum whose header names an FDS file (TELK-FDS-FILE) gives each section an FDS file of its own
// ("x01_<name up to its last period>.fds", the section's pixels of the frame's file), written with the section as
// one change of the pair; when the frame's FDS file is missing or short the section loses the card and the run
// says that it has no wavelengths of its own; an axis given by a table (CTYPEn '...-TAB') keeps the extensions
// that hold it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utilities/shared/console_frame.hpp"

namespace telk::utilities::dividra {

// One line of the sections file: 1-based inclusive pixel ranges, x along NAXIS1.
struct ImageSection {
  int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// The sections of a sections file: lines of at least 7 characters (after trimming) that split into exactly four
// numbers; the numbers are rounded to whole ones (halves to even). At most 255.
std::vector<ImageSection> parse_sections(const std::vector<std::string>& lines);

struct ImageSizes {
  int64_t naxis = 0, naxis1 = 0, naxis2 = 0, bitpix = 0;
};
ImageSizes get_image_sizes(std::string_view header_text);

// The header of a file made of one extension: the primary header's cards without blank cards, END, BZERO, BSCALE
// and BLANK (they describe the primary array only), EXTEND set to F, the extension's cards (without XTENSION,
// INHERIT, blank cards, PCOUNT = 0 and GCOUNT = 1) replacing primary cards of the same keyword in place or following
// them; no CHECKSUM or DATASUM of either (they no longer hold); NAXISn directly after NAXIS as FITS requires; END;
// padded to 2880.
std::string build_extension_header(std::string_view primary_header, std::string_view extension_header);

// The header with a numeric keyword set: an existing card gets the new number in its value field; a missing
// keyword gets a card in the first blank card before END, in END's place, or in one more 2880-byte block. A keyword
// or number that a header cannot hold (fits::is_header_text; a keyword of a damaged header) leaves it as it was.
std::string set_header_number(std::string_view header, std::string_view keyword, std::string_view value);

int run_dividra(ConsoleRun& run);

}  // namespace telk::utilities::dividra
