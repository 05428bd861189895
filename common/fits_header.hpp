// FITS header blocks as they lie in a file: the cards from a start position up to the END card.
//
// Reading is tolerant: cards are kept as their raw 80-character images, values are parsed on demand with the
// card functions of fits_card.hpp. Keyword searches use the whole-keyword rule and stop at the END card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fits_card.hpp"

namespace telk::fits {

// Why a header could not be read.
enum class HeaderStatus {
  Ok,
  Empty,      // the file is missing or has no bytes
  NotSimple,  // the first six bytes are not "SIMPLE" (only checked when asked for)
  NoEnd,      // the end of the file (or of the sane maximum of 100000 cards) came before the END card
  ReadError,  // the file exists but could not be opened or read (a folder, no permission)
};

// Cards of one header as read from a file.
struct HeaderCards {
  HeaderStatus status = HeaderStatus::Empty;
  int64_t start_offset = 0;        // bytes of the file before the first card
  int64_t file_size = 0;           // bytes in the file
  std::vector<std::string> cards;  // each exactly 80 characters; a short last card is blank-padded
  int end_card = 0;                // 1-based number of the END card within `cards`, 0 when none
  int first_blank_card = 0;        // 1-based number of the first all-blank card before END, 0 when none
  int reads = 0;                   // 80-byte reads made, the one that met the end of the file included

  bool ok() const { return status == HeaderStatus::Ok; }
  // Cards up to and including END, times 80, rounded up to 2880 (0 when there is no END card).
  int64_t header_length() const;
  // Card n (1-based) as read.
  const std::string& card(int n) const { return cards.at(static_cast<size_t>(n - 1)); }
  // The first card at or after card `from` whose keyword is `keyword` (whole match), searching up to END;
  // 0 when END (or the last card read) comes first.
  int find(std::string_view keyword, int from = 1) const;
  // Every such card up to END, in order.
  std::vector<int> find_all(std::string_view keyword) const;
  // The number of the first such card (scan_card_number), nothing when the keyword is absent.
  std::optional<double> number(std::string_view keyword) const;
  // The quoted value of the first such card; nothing when absent or when that card has no quoted value.
  std::optional<std::string> quoted(std::string_view keyword) const;
};

struct HeaderReadOptions {
  bool require_simple = true;   // the file must begin with "SIMPLE" (primary headers)
  bool end_ignore_case = false; // also accept "end" as the END card
};

// Reads the cards that begin at byte `start_offset` of the file, up to and including the END card.
HeaderCards read_header(const std::filesystem::path& path, int64_t start_offset = 0,
                        HeaderReadOptions options = {});

// The cards of an in-memory header image (for example a header copy kept by a caller).
HeaderCards parse_header(std::string_view bytes, HeaderReadOptions options = {});

// Chooses cards of a header image by their keyword (card_keyword).
using KeywordChoice = std::function<bool(std::string_view keyword)>;

// The header image without the cards before END that `drop` chooses: the cards behind them move up, END stays the
// last card and blank cards fill the block that holds it, so that the header ends with that block (it is shorter
// by a block, or more, when the cards dropped held END over a block edge). Whatever stood behind END goes. An
// image without an END card keeps its length.
std::string without_cards(std::string_view header, const KeywordChoice& drop);

// Turns every card before END that `choose` chooses into a blank card, in place: the header keeps its length and
// every other card its place.
void blank_out_cards(std::string& header, const KeywordChoice& choose);

// CHECKSUM and DATASUM: sums over a header and its data unit, which no longer hold once either changes (every
// checker then reports the file as corrupted), so a writer that changes them drops these cards.
bool is_checksum_keyword(std::string_view keyword);

}  // namespace telk::fits
