/*
 * Reads, checks and rewrites FITS header cards, and holds a few small path and date helpers. A
 * keyword lookup parses the header through the fits layer, finds the card with find_card and reads
 * it with get_number or fits::find_quoted_value. A write first passes card_takes_value, then goes
 * to the fits writer, whose status put_outcome turns into a message and a bool. get_number changes
 * its argument, so the callers here hand it a copy of the card. Nothing is kept between calls.
 */
#include "utilities/shared/header_routines.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/fits_long_string.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "utilities/shared/console_frame.hpp"
#include "utilities/shared/header_cards.hpp"

namespace telk::utilities {

namespace fs = std::filesystem;

int64_t get_fits_header_length(const fs::path& file, int64_t offset) {
  fits::HeaderReadOptions options;
  // An offset other than 0 may point at an extension, whose header begins with XTENSION and not
  // with SIMPLE.
  options.require_simple = false;
  fits::HeaderCards header = fits::read_header(file, offset, options);
  return header.ok() ? header.header_length() : 0;
}

std::optional<std::string> read_header_text(const fs::path& file, int64_t length) {
  std::ifstream in(file, std::ios::binary);
  // The negative length is turned away before the cast below, which would make a huge size of it.
  if (!in || length < 0) return std::nullopt;
  std::string text(static_cast<size_t>(length), '\0');
  in.read(text.data(), static_cast<std::streamsize>(length));
  // Reaching the end of the file early sets the eof and fail bits but not bad, so a short file
  // still gives its text, cut to the bytes that were read.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

GetNumberResult get_number(std::string& stroke) {
  // Blanking keeps the column numbers as they are and lets a number in quotes be read: '36030.5'
  // gives 36030.5.
  std::replace(stroke.begin(), stroke.end(), '\'', ' ');
  fits::CardNumber number = fits::scan_card_number(stroke, fits::PlusSign::NotTaken);
  GetNumberResult result;
  result.found = number.found;
  // Set whether or not a number was found; first_of_sign and value keep their defaults when none
  // was.
  result.last_of_sign = number.end_column;
  if (number.found) {
    result.value = number.value;
    result.first_of_sign = number.equals_column + 1;
  }
  return result;
}

std::string shortest_text(double value) {
  // Catches negative zero too, which to_chars would write as "-0".
  if (value == 0) return "0";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

namespace {

std::string blanked_card(std::string card) {
  std::replace(card.begin(), card.end(), '\'', ' ');
  return fits::pad_card(card);
}

void show_card_error(const std::string& card) {
  show_message(std::string("Error in FITS header ") + kCrLf + blanked_card(card));
}

bool is_date_obs(std::string_view keyword) { return trim(keyword) == "TELK-DATE-OBS"; }

}  // namespace

// The fallback stands for a header or keyword that is not there. A text card without a quoted
// value gives the empty text instead, so a caller can't take the two cases for one another.
std::string get_header_keyword(const fs::path& file, std::string_view keyword, bool is_text,
                               const std::string& fallback) {
  fits::HeaderCards header = fits::read_header(file);
  if (!header.ok()) return fallback;
  int n = find_card(header.cards, header.end_card, keyword);
  if (n == 0) return fallback;
  const std::string& card = header.card(n);
  if (is_text) {
    auto quoted = fits::find_quoted_value(card);
    return quoted ? quoted->text : std::string();
  }
  std::string stroke = card;
  GetNumberResult number = get_number(stroke);
  if (number.found) return shortest_text(number.value);
  // Must come before the error display: an unreadable TELK-DATE-OBS is passed over silently, with
  // an empty result and not the fallback.
  if (is_date_obs(keyword)) return {};
  show_card_error(card);
  return fallback;
}

namespace {

// Whether `key` may take the value: a card of it that must take a number but holds none shows the card error.
bool card_takes_value(const fits::HeaderCards& header, const std::string& key, bool is_text) {
  // A keyword the header lacks passes, since there is no old value to object to. Texts pass as
  // well: only a number must find a number in the card it replaces.
  const int n = find_card(header.cards, header.end_card, key);
  if (n != 0 && !is_text) {
    std::string stroke = header.card(n);
    // TELK-DATE-OBS is exempt, so a card of it that holds no number can still be given one.
    if (!get_number(stroke).found && !is_date_obs(key)) {
      show_card_error(header.card(n));
      return false;
    }
  }
  return true;
}

fits::KeywordWriteOptions put_options() {
  fits::KeywordWriteOptions options;
  options.blank_apostrophes_for_number = true;
  options.number_from_equals = true;
  return options;
}

// Three statuses are failures the user is told about. Any other status but Written returns false
// without a message, so false alone does not mean that an error was shown.
bool put_outcome(const fits::KeywordWriteResult& written) {
  if (written.status == fits::KeywordWriteStatus::IoError || written.status == fits::KeywordWriteStatus::BadKeyword ||
      written.status == fits::KeywordWriteStatus::NotText) {
    show_message(written.message);
    return false;
  }
  return written.status == fits::KeywordWriteStatus::Written;
}

}  // namespace

bool put_header_keyword(const PairRewrite& held, const fs::path& file, std::string_view keyword, std::string_view value,
                        bool is_text) {
  const std::string key = trim(keyword);
  // These cards serve the check only; write_keyword gets the path and not this copy. The check
  // comes first so that a refused card leaves the file unwritten.
  fits::HeaderCards header = fits::read_header(file);
  if (!header.ok() || !card_takes_value(header, key, is_text)) return false;
  return put_outcome(fits::write_keyword(held, file, key, trim(value), is_text, put_options()));
}

bool put_header_keyword_in_header(std::string& header_image, std::string_view keyword, std::string_view value,
                                  bool is_text) {
  const std::string key = trim(keyword);
  // Parsed from the image as it stands before the change; the write below alters header_image
  // itself, after which these cards no longer describe it.
  fits::HeaderCards header = fits::parse_header(header_image);
  if (!header.ok() || !card_takes_value(header, key, is_text)) return false;
  return put_outcome(fits::write_keyword_in_header(header_image, key, trim(value), is_text, put_options()));
}

namespace {

// The value of a card as a whole number of the given range; `fallback` when it does not fit.
int64_t whole_number(const std::string& card, int64_t low, int64_t high, bool* found = nullptr) {
  std::string stroke = card;
  GetNumberResult number = get_number(stroke);
  if (found) *found = number.found;
  // Infinity and NaN have no whole number to round to, so they give 0 before any rounding. A card
  // without a number has the value 0 as well.
  if (!std::isfinite(number.value)) return 0;
  int64_t v = text::round_half_even(number.value);
  // Values out of range stop at the nearest limit: with limits 0 and 255, 300 gives 255 and -5
  // gives 0. Halves go to the even neighbour, so 2.5 gives 2.
  return std::clamp(v, low, high);
}

// A card without a number gives 0 and shows no error.
double real_number(const std::string& card) {
  std::string stroke = card;
  return get_number(stroke).value;
}

}  // namespace

std::string why_not_a_fits_file(const fs::path& file) {
  // Read as the keyword routines read it: a header they cannot use is no header for the caller either.
  switch (fits::read_header(file).status) {
    case fits::HeaderStatus::Ok:
      return {};
    case fits::HeaderStatus::Empty:
      // The Empty status covers a missing file as well as one without content, so the name is
      // looked up to tell them apart.
      return file_exists(file) ? "is empty, not a FITS file" : "does not exist";
    case fits::HeaderStatus::NotSimple:
      return "is not a FITS file (it does not begin with SIMPLE)";
    case fits::HeaderStatus::NoEnd:
      return "is not a FITS file (its header has no END card)";
    case fits::HeaderStatus::ReadError:
      return "cannot be read";
  }
  return {};
}

// Fills the summary step by step and returns at the first structural keyword that is missing, so
// the fields after that point keep their defaults. flag tells whether the image dimensions were
// reached.
FitsHeaderInfo get_fits_header_info(const fs::path& file) {
  FitsHeaderInfo info;
  fits::HeaderReadOptions options;
  options.end_ignore_case = true;
  fits::HeaderCards header = fits::read_header(file, 0, options);
  auto finish = [&info]() {
    // Each return goes through here. Pixel values are bzero + bscale * stored value, so a scale of
    // 0 would make all pixels equal.
    if (info.bscale == 0) info.bscale = 1;
    return info;
  };
  switch (header.status) {
    case fits::HeaderStatus::Ok:
      break;
    case fits::HeaderStatus::Empty:
      return finish();
    case fits::HeaderStatus::NotSimple:
      show_message(file.filename().string() + " SIMPLE keyword ? the file does not begin with SIMPLE: not a FITS file");
      return finish();
    case fits::HeaderStatus::NoEnd:
      show_message(file.filename().string() + " END keyword ? " + std::to_string(header.reads));
      return finish();
    case fits::HeaderStatus::ReadError:
      show_message(file.string() + " cannot be read");
      return finish();
  }
  // Set before the dimensions are checked: a header without image data reports its length although
  // flag stays 0.
  info.header_length = header.header_length();
  const auto& cards = header.cards;
  const int end = header.end_card;
  auto card_of = [&](std::string_view keyword) { return find_card(cards, end, keyword); };

  int n = card_of("NAXIS");
  if (n == 0) return finish();
  int64_t naxis = whole_number(header.card(n), -32768, 32767);
  // NAXIS = 0 is a header without a data array; it ends here with flag 0.
  if (naxis <= 0) return finish();
  if ((n = card_of("NAXIS1")) == 0) return finish();
  info.naxis1 = static_cast<int32_t>(whole_number(header.card(n), INT32_MIN, INT32_MAX));
  if (naxis == 1) {
    info.naxis2 = 1;
  } else {
    if ((n = card_of("NAXIS2")) == 0) return finish();
    info.naxis2 = static_cast<int32_t>(whole_number(header.card(n), INT32_MIN, INT32_MAX));
    // Only three axes give a band count. With two, or with more than three, bands is still 0 here
    // and becomes 1 below.
    if (naxis == 3) {
      if ((n = card_of("NAXIS3")) == 0) return finish();
      info.bands = static_cast<int>(whole_number(header.card(n), 0, 255));
    }
  }
  if (info.bands == 0) info.bands = 1;
  // Set before BITPIX is looked up: a header without BITPIX returns flag 1 with bitpix 0 and the
  // remaining values at their defaults.
  info.flag = 1;

  if ((n = card_of("BITPIX")) == 0) return finish();
  info.bitpix = static_cast<int>(whole_number(header.card(n), -32768, 32767));
  auto real_of = [&](std::string_view keyword, double fallback) {
    int c = card_of(keyword);
    // The fallback is for a missing card only; a card that is there but holds no number gives 0.
    // For BSCALE, finish then turns that 0 into 1.
    return c == 0 ? fallback : real_number(header.card(c));
  };
  info.bscale = real_of("BSCALE", 1);
  info.bzero = real_of("BZERO", 0);
  info.jd = real_of("TELK-JD-OBS", 0);
  info.hjd = real_of("TELK-HJD-OBS", 0);
  if ((n = card_of("TELK-DATE-OBS")) != 0) {
    info.telk_date_obs = static_cast<int32_t>(whole_number(header.card(n), INT32_MIN, INT32_MAX));
  }
  if ((n = card_of("TELK-AUTOREPLOT-LIN")) != 0) {
    std::string upper = upper_case(header.card(n));
    // The keyword is 19 characters long, so the search from index 20 begins behind it. The word
    // TRUE anywhere after that, in any letter case, sets the flag.
    info.autoreplot_lin = upper.find("TRUE", 20) != std::string::npos;
  }
  info.helio_correction = real_of("TELK-HELIOCORRECTION", 0);
  info.lsr_correction = real_of("TELK-LSR-CORR", 0);
  info.resvel = real_of("RESVEL", -1);
  info.rv_shift = real_of("TELK-RVSHIFT", 0);

  // Texts: every card of the keyword up to END, a later quoted value overriding an earlier one; a card without
  // a quoted value ends the search with its own reading.
  auto text_of = [&](std::string_view keyword, std::string& out, auto unquoted) {
    // Continuing at c + 1 moves past the card just read, so the loop ends when find_card returns
    // 0. Without any card, out keeps its default.
    for (int c = card_of(keyword); c != 0; c = find_card(cards, end, keyword, c + 1)) {
      if (auto quoted = fits::find_quoted_value(header.card(c))) {
        out = quoted->text;
      } else {
        out = unquoted(header.card(c));
        return;
      }
    }
  };
  text_of("TELK-REFRVSHIFT", info.ref_rv_shift, [](const std::string& card) {
    std::string stroke = card;
    // The reference shift may be a bare number; it is kept as text, "0" when the card holds no
    // number.
    return shortest_text(get_number(stroke).value);
  });
  // NoName marks an OBJECT card without a quoted value; a header without the card leaves the name
  // empty.
  text_of("OBJECT", info.object_name, [](const std::string&) { return std::string("NoName"); });
  text_of("TELK-TIME-OBS", info.telk_time_obs, [](const std::string&) { return std::string(); });
  text_of("TELK-FDS-FILE", info.fds_file, [](const std::string&) { return std::string(); });
  return finish();
}

std::string get_card_string_value(std::string_view card_in) {
  // Padding puts blanks behind a short card's last word, so the search for the closing blank below
  // finds one.
  std::string card = fits::pad_card(card_in);
  if (card.find('\'') != std::string::npos) {
    // A string value read as every reader of the suite reads it (doubled apostrophes are one, a comment behind
    // the closing apostrophe is no part of it); an apostrophe that opens no closed string gives "-".
    const auto quoted = fits::find_quoted_value(card);
    return quoted ? quoted->text : "-";
  }
  size_t equals = card.find('=');
  // Without "=" the reading starts at the first column. "EXPTIME =  60.0 / s" gives 60.0, as the
  // word ends at the first blank.
  size_t from = equals == std::string::npos ? 0 : equals + 1;
  size_t s = card.find_first_not_of(' ', from);
  if (s == std::string::npos) return "-";
  size_t e = card.find(' ', s);
  if (e == std::string::npos) return "-";
  return trim(std::string_view(card).substr(s, e - s));
}

std::string get_card_string_value(const std::vector<std::string>& cards, int n) {
  // A card number out of range gives the empty text, unlike the "-" of a card without a value.
  if (n < 1 || static_cast<size_t>(n) > cards.size()) return {};
  // n counts from 1, the index from 0. A string on a single card falls through to the one-card
  // reading.
  if (const auto long_string = fits::long_string_value(cards, static_cast<size_t>(n - 1));
      long_string && long_string->cards > 1)
    return trim(long_string->text);
  return get_card_string_value(cards[static_cast<size_t>(n - 1)]);
}

bool file_exists(const fs::path& name) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing. With the error argument a failed lookup gives false and does not throw.
  return !name.empty() && fs::exists(fs::symlink_status(name, error));
}

bool check_folder_path(std::string_view path) {
  // Also answers for "/" and ".", which would otherwise go on to the lookup.
  if (path.size() <= 1) return false;
  std::string folder(path);
  if (folder.back() == '/') folder.pop_back();
  return platform::folder_exists(folder);
}

// Runs of separators count as one and never make an empty field, so a leading sign is lost:
// "-05:03" gives 05 and 03.
std::vector<std::string> split_date_time(std::string_view text, int max_fields) {
  std::vector<std::string> fields;
  bool open = false;
  for (char c : text) {
    if (c == '-' || c == '/' || c == ' ' || c == ':' || c == 'T') {
      open = false;
      continue;
    }
    if (!open) {
      // Text beyond the last allowed field is dropped, not joined to it: "2020-02-28T23:50:00"
      // with 3 fields gives 2020, 02 and 28.
      if (static_cast<int>(fields.size()) >= max_fields) break;
      fields.emplace_back();
      open = true;
    }
    fields.back() += c;
  }
  return fields;
}

// Century years count only when 400 divides them: 2000 is a leap year, 1900 is not.
bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace telk::utilities
