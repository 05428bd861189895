#include "common/fits_long_string.hpp"

#include "common/fits_card.hpp"

namespace telk::fits {
namespace {

// The text between the first apostrophe of the card's value field and the next single one, doubled apostrophes
// read as one, every blank kept; nothing without both apostrophes. `from` is the first column (0-based) searched.
std::optional<std::string> quoted_text(std::string_view card, std::size_t from) {
  if (from > card.size()) return std::nullopt;
  std::optional<QuotedValue> value = find_quoted_value(card.substr(from));
  if (!value) return std::nullopt;
  return std::move(value->raw);
}

void trim_right(std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
}

// A CONTINUE card: the keyword in columns 1-8 and no "= " in columns 9-10.
bool is_continue_card(std::string_view card) {
  return card.substr(0, 8) == "CONTINUE" && (card.size() <= 8 || card[8] == ' ') &&
         (card.size() <= 9 || card[9] == ' ');
}

// The string a CONTINUE card goes on with: it begins in column 11, after blanks only; a card whose columns 11-80
// hold anything else first (no string, a comment with an apostrophe in it) holds no piece of the value.
std::optional<std::string> continued_text(std::string_view card) {
  const std::size_t first = card.find_first_not_of(' ', 10);
  if (first == std::string_view::npos || card[first] != '\'') return std::nullopt;
  return quoted_text(card, first);
}

}  // namespace

std::optional<LongString> long_string_value(const std::vector<std::string>& cards, std::size_t index) {
  if (index >= cards.size()) return std::nullopt;
  const std::string_view first = cards[index];
  const std::size_t equals = first.find('=');
  std::optional<std::string> piece = quoted_text(first, equals == std::string_view::npos ? 0 : equals + 1);
  if (!piece) return std::nullopt;
  LongString value;
  trim_right(*piece);
  for (std::size_t next = index + 1;; ++next) {
    const bool goes_on = !piece->empty() && piece->back() == '&' && next < cards.size() &&
                         is_continue_card(cards[next]);
    std::optional<std::string> more = goes_on ? continued_text(cards[next]) : std::nullopt;
    if (!more) {
      value.text += *piece;
      return value;
    }
    piece->pop_back();
    value.text += *piece;
    ++value.cards;
    piece = std::move(more);
    trim_right(*piece);
  }
}

}  // namespace telk::fits
