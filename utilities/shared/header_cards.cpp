/*
 * Finds cards by whole keyword and cuts header text into cards; card numbers count from 1, so 0
 * can mean not found.
 */
#include "utilities/shared/header_cards.hpp"

#include <algorithm>

#include "common/fits_card.hpp"
#include "utilities/shared/console_frame.hpp"

namespace telk::utilities {

bool card_matches_keyword(std::string_view card, std::string_view keyword) {
  return fits::card_begins_with_keyword(trim(card), keyword);
}

int find_card(const std::vector<std::string>& cards, int end_card, std::string_view keyword, int from) {
  // END itself is left out: with end_card 36 the last card searched is 35.
  int last = end_card > 0 ? end_card - 1 : static_cast<int>(cards.size());
  for (int n = std::max(from, 1); n <= last; ++n) {
    if (card_matches_keyword(cards[static_cast<size_t>(n - 1)], keyword)) return n;
  }
  return 0;
}

std::vector<std::string> cards_of_header_text(std::string_view header_text) {
  std::vector<std::string> cards;
  // 200 characters give pieces of 80, 80 and 40.
  for (size_t at = 0; at < header_text.size(); at += 80) cards.emplace_back(header_text.substr(at, 80));
  return cards;
}

}  // namespace telk::utilities
