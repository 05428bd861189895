// The header summary of a spectrum or image file: sizes, scaling, object, dispersion file, and the suite's own
// time and velocity keywords. Both workbenches read spectra through it (the image workbench for its multispec
// writer, the spectrum workbench for every spectrum it opens).
//
// Numbers are read with `get_card_number`: apostrophes are blanked first (a quoted number '12.5' reads), a leading
// "+" is not part of a number (+5 reads 0), and "-" is (a date 2012-03-15 reads 2012).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/fits_card.hpp"

namespace telk::fits {

// Where a routine shows a message box text (the program wires it to its message boxes; tests record the texts).
using MessageSink = std::function<void(std::string_view text)>;

// The number of a card the way the spectrum workbench reads every header number: every apostrophe of `card` is
// replaced by a blank in place, then the card is scanned with PlusSign::NotTaken.
CardNumber get_card_number(std::string& card);

// The values getFitsHeaderInfo reads. Fields marked in/out keep the caller's value when the header has no such card;
// the others get their default when absent.
struct FitsHeaderInfo {
  uint8_t ok = 0;             // 1 valid, 0 not
  int32_t header_length = 0;  // bytes before the data (0 for a file not beginning with "SIMPLE")
  int32_t naxis1 = 0;
  int32_t naxis2 = 0;         // 1 when NAXIS is 1
  uint8_t naxis3 = 0;         // in/out; the planes NAXIS3 x NAXIS4 x ...; 0 becomes 1 for NAXIS >= 2; above 255
                              // refused (ok 0)
  std::string object;         // in/out; "NoName" for an unquoted OBJECT
  std::string fds_file;       // in/out; TELK-FDS-FILE, empty for an unquoted card
  int16_t bitpix = 0;         // kept when absent (the reading stops there)
  double bscale = 0.0;        // 1 when absent or 0
  double bzero = 0.0;
  double helio_correction_kms = 0.0;  // TELK-HELIOCORRECTION
  double lsr_correction_kms = 0.0;    // TELK-LSR-CORR
  double jd_obs = 0.0;                // TELK-JD-OBS
  double hjd_obs = 0.0;               // TELK-HJD-OBS
  double resvel = 0.0;                // RESVEL, -1 when absent
  int16_t autoreplot_lin = 0;         // TELK-AUTOREPLOT-LIN: -1 when its card holds TRUE (any case) from column 21
  int32_t date_obs = 0;               // TELK-DATE-OBS, year x 10000 + month x 100 + day
  std::string time_obs;               // in/out; TELK-TIME-OBS, empty for an unquoted card
  double rv_shift_kms = 0.0;          // TELK-RVSHIFT
  std::string ref_rv_shift;           // in/out; TELK-REFRVSHIFT; an unquoted card gives its number as text
};

// getFitsHeaderInfo - reads the summary of the primary header of `path` into `info`
// Messages: path + ": SIMPLE keyword ? (the file does not begin with a FITS header)" for a file not beginning with
//   "SIMPLE"; path + " END keyword ? " + the number of
//   80-byte reads made for a header without END; "Cannot read " + path for a file that exists but cannot be read.
//   A missing or empty file, or a header without a usable NAXIS, NAXIS1, NAXIS2 or NAXIS3, gives ok 0 silently.
void getFitsHeaderInfo(FitsHeaderInfo& info, const std::filesystem::path& path, const MessageSink& show = {});

struct HeaderCards;

// getFitsHeaderInfo on cards the caller has read from `path` with read_header(path, 0, {.require_simple = true,
// .end_ignore_case = true}) (a caller that reads the header once for several uses); the same values and messages.
void getFitsHeaderInfo(FitsHeaderInfo& info, const HeaderCards& header, const std::filesystem::path& path,
                       const MessageSink& show = {});

}  // namespace telk::fits
