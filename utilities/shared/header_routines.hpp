// The FITS header routines of the console utilities, on top of the suite's card and header layer
// (common/fits_card.hpp, common/fits_header.hpp, common/fits_keyword_writer.hpp).
//
// Every routine opens the file itself, reads or writes through byte positions and closes it before it returns.
// Keywords are matched whole: "UT" never finds "UT-START", "TELK-DATE-OBS" never finds "TELK-DATE-OBS-MID". A
// header that must grow for a new card is written to "<file>.tmp" and renamed over the file only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/spectrum_pair.hpp"

namespace telk::utilities {

// Header length of the header that begins at byte `offset`: cards up to and including END, times 80, rounded up to
// 2880; 0 when the file ends (or cannot be read) before an END card.
int64_t get_fits_header_length(const std::filesystem::path& file, int64_t offset = 0);

// The first `length` bytes of the file (fewer when the file is shorter): the header text of a file whose header
// length is known. Only the header is read, however large the data behind it; nothing when the file cannot be read.
std::optional<std::string> read_header_text(const std::filesystem::path& file, int64_t length);

// The number after a card's "=" as the utilities read it.
struct GetNumberResult {
  double value = 0.0;   // 0 when no number is found
  bool found = false;
  int first_of_sign = 0;  // the column right after "=" (0 when no number, or no "=")
  int last_of_sign = 0;   // column of the number's last character; the card's length when there is no number
};
// Turns every apostrophe of `stroke` into a blank (the caller's card keeps the change), then reads the run of
// digits, ".", "-", "E", "e", "D", "d" after the "=" ("+" is not part of it: "+5" gives no number).
GetNumberResult get_number(std::string& stroke);

// The value of `keyword` in the primary header: for a text, the text between the card's first two apostrophes
// (trimmed; empty without two apostrophes); for a number, its shortest decimal text ("1200.5", "20200229").
// `fallback` when the file is not FITS, has no END, lacks the keyword, or (for a number) the card holds no number;
// that last case shows "Error in FITS header " + CR LF + the card, except for TELK-DATE-OBS, which gives "".
std::string get_header_keyword(const std::filesystem::path& file, std::string_view keyword, bool is_text,
                               const std::string& fallback = {});

// Sets `keyword` in the primary header. A card that holds a number gets the new number in its value field; a card
// of a numeric keyword without any number shows "Error in FITS header " with the card and nothing is written (a
// TELK-DATE-OBS card is rewritten instead). Returns true when the file was changed. `held`: the pair of `file`,
// held from before the caller read what it changes (fits::write_keyword).
bool put_header_keyword(const PairRewrite& held, const std::filesystem::path& file, std::string_view keyword,
                        std::string_view value, bool is_text);
// The same on a header image held in memory (the cards through END in whole 2880-byte blocks); a full header grows
// by one blank block. Returns true when the image was changed.
bool put_header_keyword_in_header(std::string& header_image, std::string_view keyword, std::string_view value,
                                  bool is_text);

// The main values of a primary header.
struct FitsHeaderInfo {
  int flag = 0;               // 1 when a usable header with NAXIS, NAXIS1 (and NAXIS2, NAXIS3) was read
  int64_t header_length = 0;  // FITSlngth
  int32_t naxis1 = 0;         // fxsize
  int32_t naxis2 = 0;         // fysize
  int bands = 0;              // NAXIS3 (0 becomes 1)
  std::string object_name;    // objname
  std::string fds_file;       // f_fds
  int bitpix = 0;
  double bscale = 1.0;
  double bzero = 0.0;
  double helio_correction = 0.0;  // HelioC
  double lsr_correction = 0.0;    // vc_lsr
  double jd = 0.0;
  double hjd = 0.0;
  double resvel = -1.0;
  bool autoreplot_lin = false;
  int32_t telk_date_obs = 0;
  std::string telk_time_obs;
  double rv_shift = 0.0;          // LrvShift
  std::string ref_rv_shift;       // REFrvShift
};
// Reads the header summary; problems are shown as messages naming the file ("<name> SIMPLE keyword ? the file does
// not begin with SIMPLE: not a FITS file", "<name> END keyword ? <cards>").
FitsHeaderInfo get_fits_header_info(const std::filesystem::path& file);

// Why the file has no primary header that the utilities can read: "does not exist", "is empty, not a FITS file",
// "is not a FITS file (it does not begin with SIMPLE)", "is not a FITS file (its header has no END card)" or
// "cannot be read"; empty when it has one.
std::string why_not_a_fits_file(const std::filesystem::path& file);

// The value of one card as text: its quoted string (fits::find_quoted_value: from the first apostrophe to the one
// that closes it, doubled apostrophes read as one); "-" when no string is closed; without
// apostrophes the first word after "=" ("-" when there is none or it runs to column 80); trimmed.
std::string get_card_string_value(std::string_view card);

// The value of card `n` (1-based) of `cards` as get_card_string_value reads it, or, for a string that goes on over
// CONTINUE cards, the whole string (fits::long_string_value), trimmed.
std::string get_card_string_value(const std::vector<std::string>& cards, int n);

// True when the name exists (file or folder).
bool file_exists(const std::filesystem::path& name);
// True when a folder (or a file, which blocks a folder just as well) of that name exists; one trailing "/" is
// ignored; a name of one character or less gives false.
bool check_folder_path(std::string_view path);

// Splits a date or time text at "-", "/", blank, ":" and "T" into at most `max_fields` fields.
std::vector<std::string> split_date_time(std::string_view text, int max_fields);

bool is_leap_year(int year);

// Shortest decimal text that reads back as the same double ("41.44125", "2458909.5", "0").
std::string shortest_text(double value);

}  // namespace telk::utilities
