// FITS header cards: the card functions of common/ and the card readers of the image workbench, on any card text.
// Input: a flag byte, a keyword up to "\n", a value up to "\n", then the card.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/fits_card.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "tools/fuzz/written_values.hpp"

using namespace telk;
using telk::fuzz::plain_number;
using telk::fuzz::plain_text;

namespace {

// A card as a writer lays it out: its keyword from column 1, "=" in column 9 (or right after a long keyword), all
// printable. No FITS keyword holds an apostrophe: on a card whose keyword did, the keyword's apostrophe would be
// taken for the opening quote of a text value.
bool well_formed(const std::string& card, const std::string& name) {
  if (name.empty() || name.find_first_of(" ='") != std::string::npos) return false;
  const size_t equals = std::max<size_t>(8, name.size());
  if (card.size() > 80 || card.compare(0, name.size(), name) != 0 || card.find('=') != equals) return false;
  if (card.find_first_not_of(' ', name.size()) != equals) return false;  // blanks up to "="
  for (char c : card)
    if (c < ' ' || c > '~') return false;
  return fits::card_keyword(card) == name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const std::string keyword(in.until('\n'));
  const std::string value(in.until('\n'));
  const std::string card(in.rest());
  const int length = static_cast<int>(card.size());

  TELK_FUZZ_CHECK(fits::pad_card(card).size() == 80);
  (void)fits::trim_blanks(card);
  (void)fits::is_end_card(card, (flags & 1) != 0);
  (void)fits::is_blank_card(card);
  (void)fits::card_keyword(card);
  (void)fits::card_has_keyword(card, keyword);
  (void)fits::card_begins_with_keyword(card, keyword);
  (void)fits::is_commentary_keyword(keyword);
  if (auto q = fits::find_quoted_value(card)) {
    TELK_FUZZ_CHECK(q->open_column >= 1 && q->open_column < q->close_column && q->close_column <= length);
    TELK_FUZZ_CHECK(card[static_cast<size_t>(q->open_column - 1)] == '\'');
    TELK_FUZZ_CHECK(card[static_cast<size_t>(q->close_column - 1)] == '\'');
  }
  for (auto plus : {fits::PlusSign::Taken, fits::PlusSign::NotTaken}) {
    const fits::CardNumber n = fits::scan_card_number(card, plus);
    TELK_FUZZ_CHECK(n.equals_column >= 0 && n.equals_column <= length);
    if (n.found) TELK_FUZZ_CHECK(n.first_column >= 1 && n.first_column <= n.end_column && n.end_column <= length);
  }
  (void)fits::first_value_word(card);

  // A text that a header cannot hold is refused by every card maker; any other makes a card.
  const bool text = fits::is_header_text(value) && fits::is_header_text(keyword);
  const ResultOf<std::string> quoted = fits::quote_text(value);
  TELK_FUZZ_CHECK(quoted.ok() == fits::is_header_text(value));
  if (quoted) TELK_FUZZ_CHECK(quoted->size() >= 2 && quoted->front() == '\'' && quoted->back() == '\'');
  const int width = 2 + (flags >> 1) % 79;
  const ResultOf<std::string> fitting = fits::quote_text_fitting(value, width);
  TELK_FUZZ_CHECK(fitting.ok() == fits::is_header_text(value));
  if (fitting)
    TELK_FUZZ_CHECK(static_cast<int>(fitting->size()) <= width && fitting->front() == '\'' && fitting->back() == '\'');
  const ResultOf<std::string> composed = fits::compose_card(keyword, value, (flags & 2) != 0);
  TELK_FUZZ_CHECK(composed.ok() == text);
  if (composed) TELK_FUZZ_CHECK(composed->size() == 80 && fits::is_header_text(*composed));
  fits::KeywordWriteOptions options;
  options.blank_apostrophes_for_number = (flags & 4) != 0;
  const ResultOf<std::string> made = fits::updated_card(card, keyword, value, (flags & 8) != 0, options);
  TELK_FUZZ_CHECK(made.ok() == text);
  const std::string updated = made ? made.value() : fits::pad_card(card);
  TELK_FUZZ_CHECK(updated.size() == 80);
  // A well-formed card keeps its keyword and holds the value that was written, readable as such.
  if (made && well_formed(card, keyword) && keyword.size() <= 20) {
    TELK_FUZZ_CHECK(fits::card_keyword(updated) == keyword);
    if ((flags & 8) == 0 && plain_number(value))
      TELK_FUZZ_CHECK(fits::scan_card_number(updated).value == text::leading_number(value));
    if ((flags & 8) != 0 && plain_text(value)) {
      const auto q = fits::find_quoted_value(updated);
      TELK_FUZZ_CHECK(q.has_value() && q->text == value);
    }
  }

  // The workbench's readers of a card's number (in every variable type) and first word.
  int16_t start = 0, end = 0;
  int16_t i16 = 0;
  imagebench::ParseFitsCardNumber(i16, card, start, end);
  int32_t i32 = 0;
  imagebench::ParseFitsCardNumber(i32, card, start, end);
  float f = 0;
  imagebench::ParseFitsCardNumber(f, card, start, end);
  double d = 0;
  imagebench::ParseFitsCardNumber(d, card, start, end);
  std::string word;
  start = 0, end = 0;
  imagebench::ParseFitsCardText(word, card, start, end);
  start = static_cast<int16_t>(static_cast<int8_t>(flags)), end = static_cast<int16_t>(flags % 90);
  imagebench::ParseFitsCardText(word, card, start, end);
  return 0;
}
