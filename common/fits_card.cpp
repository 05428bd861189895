/*
 * Takes FITS header cards apart into keyword, quoted text or number, and lays out new ones.
 * Reading works on views of the caller's card, which may be shorter than 80 characters; positions
 * are found as indexes from 0 and reported as columns from 1. Writing runs through compose_card,
 * which refuses anything but printable ASCII, has text quoted and shortened by quote_text_fitting,
 * and lets pad_card bring the result to 80 columns. The functions share no state, so they may be
 * called in any order.
 */
#include "common/fits_card.hpp"

#include <algorithm>
#include <cctype>

#include "common/number_text.hpp"

namespace telk::fits {

std::string trim_blanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string pad_card(std::string_view text) {
  std::string card(text.substr(0, kCardLength));
  card.resize(kCardLength, ' ');
  return card;
}

int64_t round_up_to_block(int64_t bytes) {
  if (bytes <= 0) return 0;
  // Integer division drops the remainder, so adding one byte less than a block first rounds up:
  // 2881 gives 5760, while 2880 stays 2880.
  return (bytes + kBlockLength - 1) / kBlockLength * kBlockLength;
}

bool is_end_card(std::string_view card, bool ignore_case) {
  // Called for every card of every header scan: no copies, and most cards are told apart by their first letter.
  const size_t first = card.find_first_not_of(' ');
  // Past this test a non-blank character exists, so the search for the last one below cannot fail.
  if (first == std::string_view::npos) return false;
  const auto letter = [ignore_case](char c) {
    return ignore_case ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
  };
  if (letter(card[first]) != 'E') return false;
  const std::string_view trimmed = card.substr(first, card.find_last_not_of(' ') - first + 1);
  if (trimmed.size() < 3 || letter(trimmed[1]) != 'N' || letter(trimmed[2]) != 'D') return false;
  return trimmed.size() == 3 || trimmed[3] == ' ' || trimmed[3] == '\0';
}

bool is_blank_card(std::string_view card) { return card.find_first_not_of(' ') == std::string_view::npos; }

namespace {

// The keyword of a card as a view into it (see card_keyword).
std::string_view card_keyword_view(std::string_view card) {
  size_t first = card.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // The search starts at the first non-blank character, so a card that begins with "=" has an
  // empty keyword.
  size_t last = card.find_first_of(" =", first);
  if (last == std::string_view::npos) last = card.size();
  return card.substr(first, last - first);
}

std::string_view trimmed_view(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string card_keyword(std::string_view card) { return std::string(card_keyword_view(card)); }

bool card_has_keyword(std::string_view card, std::string_view keyword) {
  // Called for every card of every header search: compared as views, without copies.
  const std::string_view wanted = trimmed_view(keyword);
  // An empty `keyword` matches nothing; without this test it would equal the empty keyword of
  // every blank card.
  return !wanted.empty() && card_keyword_view(card) == wanted;
}

bool card_begins_with_keyword(std::string_view card, std::string_view keyword) {
  const std::string k = trim_blanks(keyword);
  if (k.empty() || card.compare(0, k.size(), k) != 0) return false;
  const std::string_view rest = card.substr(k.size());
  if (rest.empty() || rest.front() == '=') return true;
  if (rest.front() != ' ') return false;
  const size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return true;
  // Between the keyword and the first "=" only blanks may stand. Any other character there belongs
  // to a longer keyword of several words.
  return rest.substr(0, equals).find_first_not_of(' ') == std::string_view::npos;
}

bool is_commentary_keyword(std::string_view keyword) {
  std::string k = trim_blanks(keyword);
  return k == "HISTORY" || k == "COMMENT";
}

std::optional<QuotedValue> find_quoted_value(std::string_view card) {
  size_t open = card.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  std::string text;
  for (size_t i = open + 1; i < card.size(); ++i) {
    if (card[i] != '\'') {
      text += card[i];
      continue;
    }
    // Looked at before the apostrophe is taken as the closing one. In "'O''Neil'" the pair at
    // columns 3 and 4 adds one apostrophe, the text is O'Neil and the value closes at column 9.
    if (i + 1 < card.size() && card[i + 1] == '\'') {
      text += '\'';
      ++i;
      continue;
    }
    QuotedValue value;
    value.open_column = static_cast<int>(open) + 1;
    value.close_column = static_cast<int>(i) + 1;
    // The trimmed copy must be made before the next line moves `text` away.
    value.text = trim_blanks(text);
    value.raw = std::move(text);
    return value;
  }
  return std::nullopt;
}

bool is_header_text(std::string_view text) {
  // Bytes above 127 fail whether char is signed or not: they are either negative, so below " ", or
  // greater than "~".
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

Result not_header_text(std::string_view what, std::string_view text) {
  return Result::failure(std::string(what) + " '" + std::string(text) +
                         "' cannot stand in a FITS header, which holds ASCII text only (codes 32 to 126)");
}

ResultOf<std::string> quote_text(std::string_view text) {
  if (!is_header_text(text)) return not_header_text("the text", text);
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

ResultOf<std::string> quote_text_fitting(std::string_view text, int width) {
  ResultOf<std::string> made = quote_text(text);
  if (!made) return made;
  std::string& quoted = made.value();
  if (static_cast<int>(quoted.size()) <= width) return made;
  // Two of the `width` characters are kept for the enclosing apostrophes. The cut is made in the
  // text already doubled, so it can fall inside a pair.
  std::string inner = quoted.substr(1, static_cast<size_t>(std::max(0, width - 2)));
  size_t quotes = 0;
  for (auto it = inner.rbegin(); it != inner.rend() && *it == '\''; ++it) ++quotes;
  // Apostrophes come only in pairs here, so an odd run at the end means that the cut split one,
  // and its half must go. For ab'c the quoted form is 'ab''c'; width 5 leaves ab' inside, one
  // apostrophe is dropped, and the result is 'ab'.
  if (quotes % 2 == 1) inner.pop_back();
  return "'" + inner + "'";
}

namespace {

bool is_number_character(char c, PlusSign plus) {
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '.': case '-': case 'E': case 'e': case 'D': case 'd':
      return true;
    case '+':
      return plus == PlusSign::Taken;
    default:
      return false;
  }
}

}  // namespace

CardNumber scan_card_number(std::string_view card, PlusSign plus) {
  CardNumber number;
  size_t equals = card.find('=');
  // `p` serves twice: as the column of "=" counted from 1 and as the index from 0 of the character
  // after it. With no "=" it is 0 and the field is the whole card.
  int p = equals == std::string_view::npos ? 0 : static_cast<int>(equals) + 1;
  number.equals_column = p;
  std::string_view field = card.substr(static_cast<size_t>(p));
  field = field.substr(0, static_cast<size_t>(std::max(0, kCardLength - p)));
  int b = 0;
  while (b < static_cast<int>(field.size()) && field[static_cast<size_t>(b)] == ' ') ++b;
  number.leading_blanks = b;
  std::string_view value_text = field.substr(static_cast<size_t>(b));
  // Holds when the run reaches the end of the card; the loop replaces it when another character
  // stops the run.
  number.end_column = static_cast<int>(card.size());
  std::string run;
  for (size_t i = 0; i < value_text.size(); ++i) {
    // Where a leading "+" is not a number character, one right after an exponent letter still is: "1.5E+03" is
    // 1500, not 1.5.
    bool exponent_sign = value_text[i] == '+' && i > 0 && std::string_view("EeDd").find(value_text[i - 1]) !=
                                                              std::string_view::npos;
    if (!exponent_sign && !is_number_character(value_text[i], plus)) {
      // For "KEY     = 12 / c", p is 9, b is 1 and the run stops at i = 2, so the number ends at
      // column 12; its first column is 9 + 1 + 1 = 11.
      number.end_column = p + static_cast<int>(i) + b;  // the column before this character
      break;
    }
    run += value_text[i];
  }
  if (!run.empty()) {
    number.found = true;
    number.first_column = p + b + 1;
    number.value = text::leading_number(run);
  }
  return number;
}

std::string first_value_word(std::string_view card) {
  size_t equals = card.find('=');
  size_t p = equals == std::string_view::npos ? 0 : equals + 1;
  std::string_view field = card.substr(std::min(p, card.size()));
  field = field.substr(0, static_cast<size_t>(std::max<int>(0, kCardLength - static_cast<int>(p))));
  size_t b = field.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::string word;
  for (char c : field.substr(b)) {
    // A "/" does not end the word, so "T/x" comes back whole.
    if (c == ' ' || c == '\t' || c == '\0') break;
    if (c != '\'') word += c;
  }
  return word;
}

ResultOf<std::string> compose_card(std::string_view keyword, std::string_view value, bool is_text) {
  if (!is_header_text(keyword)) return not_header_text("the keyword", keyword);
  std::string text(keyword);
  // The test keeps resize from cutting a keyword longer than 8 characters.
  if (text.size() < 8) text.resize(8, ' ');
  text += "= ";
  if (is_text) {
    // The width is what remains of the 80 columns, 70 after a keyword of up to 8 characters. The
    // text is shortened here, because a cut by pad_card would take the closing apostrophe.
    ResultOf<std::string> quoted = quote_text_fitting(value, kCardLength - static_cast<int>(text.size()));
    if (!quoted) return not_header_text("the value of " + std::string(keyword), value);
    text += quoted.value();
  } else {
    if (!is_header_text(value)) return not_header_text("the value of " + std::string(keyword), value);
    text += value;
  }
  return pad_card(text);
}

std::string end_card() { return pad_card("END"); }

}  // namespace telk::fits
