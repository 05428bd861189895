// Header routines of the spectrum workbench under the names its modules call them by. They are thin adapters over
// the suite's card and header core (common/fits_card, fits_header, fits_header_info, fits_keyword_writer): keywords
// match whole, a header that must grow goes through "<file>.tmp", and numbers are read as `fits::get_card_number`
// reads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/fits_header.hpp"
#include "common/fits_header_info.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "specbench/files/edition.hpp"

namespace telk::specbench {

class SpectrumSlots;

// GetNumber - the number of one card, stored into the caller's variable (integers: nearest, halves to even,
// clamped to the type's range)
// Given/Returned: card   its apostrophes become blanks (in the caller's text)
//                 first  the column of the number's first character; untouched when the card holds no number
// Returned:       last   the column of its last character (the card's length when it runs to the end)
template <typename T>
void GetNumber(T& result, std::string& card, int16_t& first, int16_t& last) {
  const fits::CardNumber n = fits::get_card_number(card);
  if (n.found) first = static_cast<int16_t>(n.first_column);
  last = static_cast<int16_t>(n.end_column);
  if constexpr (std::is_floating_point_v<T>) {
    result = static_cast<T>(n.value);
  } else {
    int64_t whole = text::round_half_even(n.value);
    if (whole < static_cast<int64_t>(std::numeric_limits<T>::min())) whole = std::numeric_limits<T>::min();
    if (whole > static_cast<int64_t>(std::numeric_limits<T>::max())) whole = std::numeric_limits<T>::max();
    result = static_cast<T>(whole);
  }
}

// FitsHeaderLength - header length in bytes (cards up to END, x 80, rounded up to 2880); 0 without END.
int32_t FitsHeaderLength(const std::filesystem::path& path);

// FindFitsCardPosition - byte position (from 1) of the first of cards 1 .. headerLength / 80 - 1 that begins,
// in column 1, with `keyword` as a whole keyword; 0 when none does.
int32_t FindFitsCardPosition(const std::filesystem::path& path, int32_t headerLength, const std::string& keyword);

// StartsLikeFits - whether the file begins as a FITS file does: "SIMPLE  =" in columns 1-9 of its first card
// (a tile-compressed ".fz" file, a spectrum named ".fts" or ".dat" alike).
bool StartsLikeFits(const std::filesystem::path& path);

// Check100File - whether the open dialogs and the command line accept a file as a spectrum
// Returned: verdict -1 when the name ends in "fits" or ".200" (any case) or the file starts like FITS
//   (StartsLikeFits), the header is valid, NAXIS2 >= 1 and NAXIS1 >= 2; else 0 (another file is not read). headerLength, object, naxis2, naxis1 as read.
//   telk20t (Edition::Classic) accepts only names whose last three characters are "200" and does not test NAXIS2
//   (its loader refuses a file without orders).
void Check100File(const std::filesystem::path& path, int32_t& headerLength, std::string& object, int32_t& naxis2,
                  int32_t& naxis1, int16_t& verdict, const fits::MessageSink& show = {},
                  Edition edition = Edition::Telk30);

// SpectrumRefusal - the message that refuses `path` as a spectrum, naming the file and the reason; "" when its
// header describes an array the loader reads (NAXIS1 x NAXIS2 pixels, BITPIX -32, or 32, which is converted)
// Given:   info    what getFitsHeaderInfo read from `header`; header  the primary header (read_header)
//          minimum_pixels  the fewest pixels of an order the caller takes (2 for the command line and the open
//          dialog, which want a spectrum to plot; 1 for the loader)
// Returns: "" also for a header the reader could not read: its own message (no SIMPLE, no END) has said why.
//          Otherwise path + ": " and, first match: what the file holds instead of a primary array
//          (fits::describe_missing_primary_image: extensions, random groups, no data, "NAXIS1 = 0: no pixels");
//          "BITPIX = <n>: spectra are read from 32-bit float arrays (BITPIX -32, or 32, which is converted to
//          it); it was not opened"; a one-column image whose CTYPE2 is a spectral axis ("its spectrum runs along
//          axis 2 (CTYPE2 = 'WAVE', NAXIS1 = 1, NAXIS2 = 3000); spectra are read along axis 1, one order a line;
//          it was not opened"); "NAXIS1 = 1: a spectrum needs at least 2 pixels"; for a header without
//          TELK-FDS-FILE whose wavelength scale is in units that are no wavelengths, has a line whose entry cannot
//          be read, or wavelengths beyond fits::kLargestHeldWavelength_A (every line is evaluated when the file
//          holds the lines its header gives), fits::WavelengthScaleRefusal's text + "; it was not opened".
std::string SpectrumRefusal(const std::filesystem::path& path, const fits::FitsHeaderInfo& info,
                            const fits::HeaderCards& header, int minimum_pixels);
// The same after reading the header of `path` (no message of the reader is shown).
std::string SpectrumRefusal(const std::filesystem::path& path, int minimum_pixels);

// SetFitsKeyword - sets one keyword of a file's header in place (text between apostrophes when textFlag is not 0)
// Given:    held  the PairRewrite of `path` (or of the spectrum whose private copy `path` is), taken by the caller
//                 before it read what it changes and kept to its last rename (fits::write_keyword)
// Returned: status 0 when the file is missing or empty, has no "SIMPLE", no END, or could not be written, or when
//   `held` is false; unchanged otherwise. headerLength the header length after the change. NAXIS3 is never added.
void SetFitsKeyword(const PairRewrite& held, uint8_t& status, const std::string& keyword, const std::string& value,
                    int16_t textFlag, const std::filesystem::path& path, int32_t& headerLength, int16_t spare = 0);

// SetSpectrumFitsKeyword - the same on the file of a spectrum record (keyword and value trimmed) under `held`, the
// window's PairRewrite of that file; a header that grows raises the record's header length. A numeric keyword
// whose card holds no number (TELK-DATE-OBS excepted) shows "Error in FITS header " + CR LF + the card and writes
// nothing; a `held` that is false shows its problem (naming the file) and writes nothing (status 0).
void SetSpectrumFitsKeyword(const PairRewrite& held, uint8_t& status, SpectrumSlots& records, int16_t slot,
                            const std::string& keyword, const std::string& value, int16_t textFlag,
                            const fits::MessageSink& show = {});
// SetRecordFitsKeyword - SetSpectrumFitsKeyword for a value that is no content the window read (a value the user
// typed, a setting of the window): a keyword set on the file as it stands, under the pair of the record's own
// file, taken here after any question and before the header is read, so that the transaction and the file
// written cannot differ.
void SetRecordFitsKeyword(uint8_t& status, SpectrumSlots& records, int16_t slot, const std::string& keyword,
                          const std::string& value, int16_t textFlag, const fits::MessageSink& show = {});

// GetFitsKeyword - reads one keyword: value becomes the quoted text (textFlag not 0; trimmed, empty without a pair
// of apostrophes) or the number's characters as they stand on the card; an absent keyword leaves value unchanged.
// A numeric read from a card without a number shows "Error in FITS header " + CR LF + the card (TELK-DATE-OBS
// excepted). status 0 when the header cannot be read. Writes go through SetFitsKeyword, under the pair.
void GetFitsKeyword(const std::filesystem::path& path, uint8_t& status, const std::string& keyword, std::string& value,
                    int16_t textFlag, const fits::MessageSink& show = {});

}  // namespace telk::specbench
