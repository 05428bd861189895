// Hdrmend: mends the headers of the FITS and .200 files of the current folder in place, keeping ".old" copies:
// drops empty cards, moves keywords that stand right of column 1 back to it (commentary cards with a blank keyword
// field stay as they are), takes OBJECT from the observation name and unquotes EXPTIME, CRVAL, CDELT and CRPIX
// values.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

namespace {

const char* const kPatterns[] = {"*.FITS", "*.FTS", "*.200"};
const char* const kEndings[] = {"FITS", "Fits", "fits", ".FTS", ".fts", ".Fts", ".200"};
const std::string kPlaceholder = "'OBJECT,POINT'";

std::string without_leading_blanks(const std::string& c) {
  auto start = c.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : c.substr(start);
}

// A card whose keyword field (columns 1 to 8) is blank and which holds text behind it is a valid commentary card
// (plate-scan headers are full of them): moving its text left would make the text an invalid keyword, so it stays
// as it is. Any other card loses its leading blanks, and a card of blanks only becomes empty.
std::string mended_position(const std::string& c) {
  const bool blank_keyword = c.size() > 8 && c.find_first_not_of(' ') >= 8;
  if (blank_keyword && c.find_first_not_of(' ') != std::string::npos) return c;
  return without_leading_blanks(c);
}

bool begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The OBJECT keyword is matched whole: an "OBJECTRA" card neither counts as the object name nor gets replaced.
bool is_object_card(const std::string& c) { return telk::fits::card_begins_with_keyword(c, "OBJECT"); }

// The new OBJECT card, laid out as standard FITS ("=" in column 9, the text quoted with its apostrophes doubled
// and cut so that the closing apostrophe always fits).
telk::ResultOf<std::string> object_card(const std::string& name) {
  return telk::fits::compose_card("OBJECT", name.substr(0, 70), true);
}

// The mended cards of a header, up to and including END.
// A name that a header cannot hold (fits::is_header_text) leaves the OBJECT card as it was; `refused` then says why.
std::vector<std::string> mend_cards(const std::vector<std::string>& old_cards, bool has_object, std::string& refused) {
  std::vector<std::string> table;
  for (const std::string& stored : old_cards) {
    std::string c = mended_position(stored);
    if (std::string(ct::trim_right(c)).empty()) continue;
    c = ct::card(c);
    if (begins(c, "CRVAL") || begins(c, "CDELT") || begins(c, "CRPIX") || begins(c, "EXPTIME")) {
      auto q1 = c.find('\'');
      if (q1 != std::string::npos) {
        c[q1] = ' ';
        c[c.rfind('\'') == std::string::npos ? q1 : c.rfind('\'')] = ' ';
      }
    }
    table.push_back(c);
    // The same END test as the reader's: a card such as "ENDTIME = 5" is an ordinary card, and stopping there
    // would drop the cards behind it and leave the header without END.
    if (telk::fits::is_end_card(c)) break;
    const std::string trimmed(ct::trim_right(c));
    if (trimmed.size() > 26 &&
        (telk::fits::card_begins_with_keyword(c, "HIERARCH TNG OBS TARG NAME") ||
         telk::fits::card_begins_with_keyword(c, "HIERARCH ESO OBS NAME"))) {
      // A proper quoted value gives the name itself (doubled apostrophes undone); otherwise the tools' rule.
      const auto quoted = telk::fits::find_quoted_value(c);
      const telk::ResultOf<std::string> made = object_card(quoted ? quoted->text : ct::card_value_text(c));
      if (!made) {
        refused = "the OBJECT card is left as it was: " + made.message();
        continue;
      }
      const std::string& fresh = made.value();
      if (!has_object) {
        table.back() = fresh;
      } else {
        for (size_t i = 0; i + 1 < table.size(); ++i) {
          if (!is_object_card(table[i])) continue;
          if (table[i].find(kPlaceholder) != std::string::npos) {
            table[i] = fresh;
            table.pop_back();
          }
          break;
        }
      }
    }
  }
  return table;
}

bool accepted_ending(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string last4 = name.substr(name.size() - 4);
  for (const char* e : kEndings)
    if (last4 == e) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool help = telk::platform::asks_for_help(args);
  for (const char* line : {"Program fixes the following mistakes in FITS headers:", "1. Empty rows within a header body",
                           "2. Leading space symbols in rows", "3. Replace the OBJECT field with value from HIERARCH ESO OBS NAME",
                           "4. Remove the primes (those are attributes of STRING) from EXPTIME keyword",
                           " Process all *.FITS and *.FTS files existing in the current folder!"})
    std::cout << ' ' << line << '\n';
  // A request for the usage only explains: it never asks, and never touches a file.
  if (help) return 0;
  std::cout << "  Continue? [y/n]" << '\n';
  std::cout.flush();
  std::string answer;
  std::cin >> answer;
  if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) {
    ct::wait_for_enter_if_terminal();
    return 0;
  }
  std::cout << " Doing job..." << '\n';
  int failures = 0;
  int skipped = 0;
  int seen = 0;
  for (const char* pattern : kPatterns) {
    for (const std::string& name : ct::search_pattern(pattern)) {
      ++seen;
      // The spectrum's pair is held from before it is read to its rename.
      const telk::PairRewrite pair(name);
      if (!pair) {
        std::cerr << ' ' << pair.problem() << '\n';
        ++failures;
        continue;
      }
      if (!accepted_ending(name)) {
        std::cerr << " File " << name << " can not be processed" << '\n';
        ++skipped;
        continue;
      }
      // Cards are looked at without their leading blanks, so a SIMPLE card moved right (one of the faults mended
      // here) still marks a FITS file.
      telk::fits::HeaderReadOptions options;
      options.require_simple = false;
      telk::fits::HeaderCards header = telk::fits::read_header(name, 0, options);
      if (header.status != telk::fits::HeaderStatus::Ok || !begins(without_leading_blanks(header.cards.front()), "SIMPLE")) {
        std::cerr << " File " << name << " is not a FITS-file" << '\n';
        ++skipped;
        continue;
      }
      bool has_object = false;
      for (const auto& c : header.cards)
        if (is_object_card(mended_position(c))) has_object = true;
      const double bitpix = ct::keyword_number(header.cards, "BITPIX");
      const int n = static_cast<int>(header.cards.size());
      bool whole_axes = true;
      double data_bytes = 0.0;
      if (ct::find_card(header.cards, "NAXIS", 1, n) != 0) {
        // The data size as FITS defines it, from the axes the header announces: a spectrum of one axis, a
        // header without data (NAXIS 0, extensions behind it), an axis of length 0 and random groups are all
        // headers to mend like any other, their data (or none) kept as they are.
        const double axes = ct::keyword_number(header.cards, "NAXIS");
        whole_axes = axes >= 0 && axes <= 999 && axes == std::floor(axes);
        const int groups_card = ct::find_card(header.cards, "GROUPS", 1, n);
        const bool groups = groups_card != 0 && ct::card_value_text(header.cards[static_cast<size_t>(groups_card - 1)]) == "T";
        bool missing_axis = false;
        double pixels = axes > 0 ? 1.0 : 0.0;
        for (int k = 1; whole_axes && k <= static_cast<int>(axes); ++k) {
          const std::string keyword = "NAXIS" + std::to_string(k);
          const double side = ct::keyword_number(header.cards, keyword);
          missing_axis = missing_axis || ct::find_card(header.cards, keyword, 1, n) == 0;
          whole_axes = side >= 0 && side == std::floor(side);
          if (!(groups && k == 1)) pixels *= side;  // the first axis of random groups is 0 by definition
        }
        if (missing_axis) {
          std::cerr << " No NAXIS Info. File " << name << " can not be processed" << '\n';
          ++skipped;
          continue;
        }
        if (groups) {
          const double gcount = ct::find_card(header.cards, "GCOUNT", 1, n) != 0
                                    ? ct::keyword_number(header.cards, "GCOUNT") : 1.0;
          pixels = gcount * (ct::keyword_number(header.cards, "PCOUNT") + pixels);
        }
        data_bytes = std::fabs(bitpix) / 8 * pixels;
      } else {
        // Without the NAXIS card, the two sides and any third one give the size.
        const double naxis1 = ct::keyword_number(header.cards, "NAXIS1");
        const double naxis2 = ct::keyword_number(header.cards, "NAXIS2");
        double naxis3 = ct::keyword_number(header.cards, "NAXIS3");
        if (naxis3 < 1) naxis3 = 1;
        if (naxis1 == 0 || naxis2 == 0) {
          std::cerr << " No NAXIS Info. File " << name << " can not be processed" << '\n';
          ++skipped;
          continue;
        }
        whole_axes = naxis1 > 0 && naxis2 > 0 && naxis1 == std::floor(naxis1) && naxis2 == std::floor(naxis2) &&
                     naxis3 == std::floor(naxis3);
        data_bytes = std::fabs(bitpix) / 8 * naxis1 * naxis2 * naxis3;
      }
      const std::int64_t old_length = ct::fits_header_size(static_cast<std::int64_t>(header.cards.size()));
      auto content = ct::read_whole_file(name);
      // Only a known pixel type and axes that are whole, not negative and present in the file give the data size;
      // anything else (no BITPIX, BITPIX 4, negative axes) would cut the data from the file and its copy alike,
      // so such a file is left as it is.
      const bool known_type = bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
                              bitpix == -64;
      if (!content || !known_type || !whole_axes ||
          data_bytes > static_cast<double>(content->size()) - static_cast<double>(old_length)) {
        std::cerr << " File " << name << " can not be processed: its data size is unknown or the file is short" << '\n';
        ++failures;
        continue;
      }
      const auto data_size = static_cast<std::int64_t>(data_bytes);
      const std::string data = content->substr(static_cast<size_t>(old_length), static_cast<size_t>(data_size));
      // A FITS file ends with a whole block; the little-endian .200 files keep their plain layout.
      const bool is_fits = name.size() < 4 || name.substr(name.size() - 4) != ".200";
      // Units behind the padded data unit (extensions) are carried over whole into the copy and the new file;
      // with nothing but padding behind the data, the copy ends with the data.
      std::string rest;
      if (is_fits) {
        const auto block = static_cast<size_t>(ct::kBlockBytes);
        const size_t unit_end = static_cast<size_t>(old_length) + (data.size() + block - 1) / block * block;
        if (content->size() > unit_end) rest = content->substr(unit_end);
      }
      std::string refused;
      std::vector<std::string> table = mend_cards(header.cards, has_object, refused);
      if (!refused.empty()) std::cerr << " File " << name << ": " << refused << '\n';
      auto header_of = [](const std::vector<std::string>& cards) {
        std::string bytes;
        for (const auto& c : cards) bytes += c;
        bytes.resize(static_cast<size_t>(ct::fits_header_size(static_cast<std::int64_t>(cards.size()))), ' ');
        return bytes;
      };
      std::string mended_header = header_of(table);
      // A header with nothing to mend leaves the file as it is: no rewrite, no copy.
      if (mended_header == content->substr(0, static_cast<size_t>(old_length))) continue;
      // The sums of CHECKSUM and DATASUM cover the old header: they go with it.
      std::erase_if(table, [](const std::string& c) { return telk::fits::is_checksum_keyword(telk::fits::card_keyword(c)); });
      mended_header = header_of(table);
      // The copy is the file byte for byte, padding and all.
      // A write-protected file is left alone, before a copy of it is made.
      if (!ct::may_write(name, std::cerr)) {
        ++failures;
        continue;
      }
      const auto old_copy = ct::fresh_old_copy_name(name);
      if (!ct::write_whole_file(pair, old_copy, *content, std::cerr)) {
        ++failures;
        continue;
      }
      std::string bytes = mended_header;
      bytes += data;
      if (is_fits) ct::pad_to_block(bytes);
      bytes += rest;
      if (!ct::write_whole_file(pair, name, bytes, std::cerr)) {
        ++failures;
        continue;
      }
      std::cout << " The input file saved as " << old_copy.string() << '\n';
    }
  }
  ct::wait_for_enter_if_terminal();
  if (seen == 0) std::cerr << " No FITS file found" << '\n';
  if (skipped > 0) std::cerr << ' ' << skipped << " file(s) skipped" << '\n';
  if (failures > 0) std::cerr << ' ' << failures << " file(s) failed" << '\n';
  return failures > 0 || skipped > 0 || seen == 0 ? 1 : 0;
}
