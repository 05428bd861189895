// Finding a keyword's card among header cards, the way the console utilities look keywords up: whole keywords only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace telk::utilities {

// True when the card, without its leading blanks, holds `keyword` (its own surrounding blanks removed) whole: the
// keyword is followed by the end of the card, by "=", or by blanks up to "=" (or up to a card without "=").
// So "UT" never finds "UT-START" or "UTC", "TELK-DATE-OBS" never finds "TELK-DATE-OBS-MID", and
// "HIERARCH ESO INS" never finds "HIERARCH ESO INS SLIT1 WID = ...".
bool card_matches_keyword(std::string_view card, std::string_view keyword);

// The 1-based number of the first card from `from` on that holds the keyword, searching the cards before the END
// card (`end_card`, 1-based; 0 searches all cards); 0 when there is none.
int find_card(const std::vector<std::string>& cards, int end_card, std::string_view keyword, int from = 1);

// A header held as text, cut into 80-character cards (a short last piece is kept as it is).
std::vector<std::string> cards_of_header_text(std::string_view header_text);

}  // namespace telk::utilities
