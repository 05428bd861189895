/*
 * Reads values out of FITS header cards, turns date and time texts into a Modified Julian Date,
 * and changes single cards of a file. The readers work either on a card already in memory or on a
 * path, and each call with a path opens the file anew, so nothing is remembered between calls.
 * Functions that change a file need the PairRewrite held for it. Results come back mostly through
 * reference parameters, and a failure shows as an empty text, a zero or a status value.
 */
#include "imagebench/fitsheader/fits_card_readers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <vector>

#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"

namespace telk::imagebench {

namespace detail {

ParsedNumber parse_card_number(const std::string& card) {
  fits::CardNumber n = fits::scan_card_number(card, fits::PlusSign::Taken);
  ParsedNumber parsed{};
  parsed.value = n.value;
  parsed.found = n.found;
  // The start column is the one right after "=", so that a writer that blanks from there clears any leading
  // blanks of the old value too.
  parsed.start = static_cast<int16_t>(n.equals_column + 1);
  parsed.end = static_cast<int16_t>(n.end_column);
  return parsed;
}

}  // namespace detail

// Works in two ways, chosen by the columns passed in. If both are nonzero, they delimit the text
// to cut out; if either is 0, the first word behind "=" is looked up and its columns are handed
// back. For "OBJECT  = 'M31'" the lookup gives start 11 and end 15, the two apostrophes, and a
// second call with these columns cuts out M31 again.
void ParseFitsCardText(std::string& result, const std::string& card, int16_t& start, int16_t& end) {
  if (start != 0 && end != 0) {
    // start is a 1-based column, so used as a 0-based index it already points one character past
    // that column. Columns 11 and 15 give index 11 and a count of 3.
    int from = start;  // characters strictly between the two columns
    int count = end - start - 1;
    result.clear();
    if (count > 0 && from >= 0 && static_cast<size_t>(from) < card.size()) {
      result = card.substr(static_cast<size_t>(from), static_cast<size_t>(count));
    }
    return;
  }
  // Without "=" the search begins at the first character of the card.
  size_t equals = card.find('=');
  int p = equals == std::string::npos ? 0 : static_cast<int>(equals) + 1;
  std::string field = card.substr(std::min(static_cast<size_t>(p), card.size()));
  field = field.substr(0, static_cast<size_t>(std::max(0, fits::kCardLength - p)));
  int b = 0;
  while (b < static_cast<int>(field.size()) && field[static_cast<size_t>(b)] == ' ') ++b;
  // Stands when the word runs to the end of the field with no blank behind it.
  end = static_cast<int16_t>(card.size());
  result.clear();
  for (int i = 1; b + i - 1 < static_cast<int>(field.size()); ++i) {
    char c = field[static_cast<size_t>(b + i - 1)];
    // The word ends at the first blank even inside apostrophes, so 'HD 20010' yields HD.
    if (c == ' ' || c == '\t' || c == '\0') {
      end = static_cast<int16_t>(p + i + b - 1);
      break;
    }
    // start is set again until a character has been kept, which carries it past an opening
    // apostrophe.
    if (result.empty()) start = static_cast<int16_t>(p + i);
    if (c != '\'') result += c;
  }
}

// startOffset counts bytes from 0, while endPosition is a 1-based position that is still included.
// With 2880 and 5760 the cards at positions 2881 to 5681 are looked at, 36 in all. The first card
// with the keyword decides; an empty result can mean a missing keyword or an empty value.
std::string FindCardValueInRange(const std::filesystem::path& path, int32_t startOffset, int32_t endPosition,
                                 const std::string& keyword, int16_t quotedForm) {
  std::ifstream file(path, std::ios::binary);
  if (!file || startOffset < 0) return {};
  std::string card(fits::kCardLength, ' ');
  for (int64_t position = static_cast<int64_t>(startOffset) + 1; position <= endPosition;
       position += fits::kCardLength) {
    file.seekg(position - 1);
    file.read(card.data(), fits::kCardLength);
    std::streamsize got = file.gcount();
    if (got <= 0) break;
    std::string image = fits::pad_card(std::string_view(card.data(), static_cast<size_t>(got)));
    // A short read at the end of the file sets the stream's fail state, and later seeks and reads
    // would fail without this reset.
    file.clear();
    if (!fits::card_has_keyword(image, keyword)) continue;
    // A card without a quoted value falls through to its first plain word.
    if (quotedForm != 0) {
      if (auto quoted = fits::find_quoted_value(image)) return quoted->text;
    }
    return fits::trim_blanks(fits::first_value_word(image));
  }
  return {};
}

void ReadFitsKeywordValue(int16_t& found, const std::filesystem::path& path, const std::string& keyword,
                          double& value) {
  // Both results are reset first, so each early return leaves 0 and "not found".
  value = 0.0;
  found = 0;
  fits::HeaderCards header = fits::read_header(path);
  if (!header.ok()) return;
  int n = header.find(keyword);
  if (n == 0) return;
  value = detail::parse_card_number(fits::trim_blanks(header.card(n))).value;
  found = 1;
}

// Only the first EXTEND card within length bytes is replaced. changed becomes -1 once the whole
// card has been written and stays 0 otherwise.
void ClearExtendKeyword(const PairRewrite& held, int16_t& changed, const std::filesystem::path& path, int32_t length) {
  changed = 0;
  // In place, and only under the transaction of the file's own pair (another pair's does not hold it).
  if (!held.holds(path)) return;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  std::string card(fits::kCardLength, ' ');
  for (int64_t position = 1; position <= length; position += fits::kCardLength) {
    ssize_t got = ::pread(fd, card.data(), card.size(), position - 1);
    if (got <= 0) break;
    if (!fits::card_has_keyword(std::string_view(card.data(), static_cast<size_t>(got)), "EXTEND")) continue;
    // The full 80 characters are replaced, so the old comment of the card goes too, and no other
    // card moves.
    std::string replacement = fits::pad_card("EXTEND  =                    F / FITS dataset may contain extensions");
    if (::pwrite(fd, replacement.data(), replacement.size(), position - 1) ==
        static_cast<ssize_t>(replacement.size())) {
      changed = -1;
    }
    break;
  }
  ::close(fd);
}

namespace {

// Splits a date or time text into at most `max_fields` fields at "-", "/", " ", ":", "_" and "T"; runs of
// separators count as one and leading separators are skipped.
std::vector<std::string> split_date_time_text(const std::string& text, size_t max_fields) {
  std::vector<std::string> fields;
  std::string current;
  auto is_separator = [](char c) { return c == '-' || c == '/' || c == ' ' || c == ':' || c == '_' || c == 'T'; };
  for (char c : text) {
    if (is_separator(c)) {
      if (!current.empty()) {
        fields.push_back(current);
        current.clear();
        // Stops at the wanted number of fields, so "2008-01-02T03:04:05" with a limit of 3 gives
        // 2008, 01 and 02, and the time of day is ignored.
        if (fields.size() == max_fields) return fields;
      }
      continue;
    }
    current += c;
  }
  if (!current.empty() && fields.size() < max_fields) fields.push_back(current);
  return fields;
}

// A field read as a whole number; nothing when it is not a plain decimal number.
bool field_number(const std::string& field, double& number) {
  bool digit = false;
  for (char c : field) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c != '.' && c != '+' && c != '-') {
      return false;
    }
  }
  // Signs and points alone are no number.
  if (!digit) return false;
  number = text::leading_number(field);
  return true;
}

// Modified Julian Date of 0 h of a Gregorian calendar date; false for an invalid date (two-digit years expand
// to 1950-2049 as calendar routines of that family do).
bool calendar_to_mjd(int64_t year, int64_t month, int64_t day, double& mjd) {
  if (year >= 0 && year <= 49) year += 2000;
  else if (year >= 50 && year <= 99) year += 1900;
  // The lower limit keeps the sums divided below positive, where integer division rounds down as
  // the formula needs.
  if (year < -4699 || year > 1000000) return false;
  if (month < 1 || month > 12) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int64_t days = kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
  if (day < 1 || day > days) return false;
  // 1 for January and February, 0 from March on: the formula counts years from March, so the leap
  // day falls at the end.
  int64_t m = (12 - month) / 10;
  // For 2000-01-01 m is 1 and the terms are 2451192 + 306 - 51 + 1 - 2399904 = 51544.
  mjd = static_cast<double>((1461 * (year - m + 4712)) / 4 + (306 * ((month + 9) % 12) + 5) / 10 -
                            (3 * ((year - m + 4900) / 100)) / 4 + day - 2399904);
  return true;
}

}  // namespace

// result stays 0.0 for any text that cannot be read, which is also the value of 1858-11-17 at 0 h.
// The date must be in the order year, month, day.
void DateTimeToMjd(double& result, const std::string& date, const std::string& time) {
  result = 0.0;
  if (date.empty() || time.empty()) return;
  std::vector<std::string> d = split_date_time_text(date, 3);
  if (d.size() != 3) return;
  double year = 0, month = 0, day = 0;
  if (!field_number(d[0], year) || !field_number(d[1], month) || !field_number(d[2], day)) return;
  double mjd = 0.0;
  if (!calendar_to_mjd(text::round_half_even(year), text::round_half_even(month), text::round_half_even(day), mjd)) {
    return;
  }
  std::vector<std::string> t = split_date_time_text(time, 3);
  if (t.size() != 3) return;
  double hours = 0, minutes = 0, seconds = 0;
  if (!field_number(t[0], hours) || !field_number(t[1], minutes) || !field_number(t[2], seconds)) return;
  // Hours, minutes or seconds beyond a billion are no time of any observation; their sums would overflow.
  constexpr double kLargestTimeField = 1e9;
  // Written as a negated comparison so that NaN is refused as well.
  for (double field : {hours, minutes, seconds})
    if (!(std::fabs(field) <= kLargestTimeField)) return;
  // Hours and minutes are rounded to whole numbers; only the seconds keep their fraction.
  int64_t h = text::round_half_even(hours);
  int64_t m = text::round_half_even(minutes);
  // 06:00:30 adds 21630 / 86400 = 0.25035 days. Hours past 24 run on into the following days, so
  // 36:00:00 adds 1.5.
  result = (static_cast<double>(h * 60 + m) * 60.0 + seconds) / 86400.0 + mjd;
}

namespace {

void write_keyword_for_workbench(const PairRewrite& held, uint8_t& status, const std::string& keyword,
                                 const std::string& value, int16_t textFlag, const std::filesystem::path& path,
                                 int32_t& headerLength, bool blank_apostrophes) {
  fits::KeywordWriteOptions options;
  options.blank_apostrophes_for_number = blank_apostrophes;
  // An existing NAXIS3 card can be changed, but a missing one is not added.
  options.add_when_missing = fits::trim_blanks(keyword) != "NAXIS3";
  fits::KeywordWriteResult r = fits::write_keyword(held, path, keyword, value, textFlag != 0, options);
  // A file that is no FITS file at all reports a header length of 0 besides the failure.
  if (r.status == fits::KeywordWriteStatus::NotSimple) headerLength = 0;
  fits::report_keyword_write(r, status, headerLength);
}

}  // namespace

void UpdateFitsKeyword(const PairRewrite& held, uint8_t& status, const std::string& keyword, const std::string& value,
                       int16_t textFlag, const std::filesystem::path& path, int32_t& headerLength, int16_t /*unused*/) {
  status = 1;
  write_keyword_for_workbench(held, status, keyword, value, textFlag, path, headerLength, true);
}

// Differs from UpdateFitsKeyword in two ways: apostrophes are not blanked for numbers, and status
// is not set to 1 beforehand.
void SetFitsKeyword(const PairRewrite& held, uint8_t& status, const std::string& keyword, const std::string& value,
                    int16_t textFlag, const std::filesystem::path& path, int32_t& headerLength, int16_t /*unused*/) {
  write_keyword_for_workbench(held, status, keyword, value, textFlag, path, headerLength, false);
}

}  // namespace telk::imagebench
