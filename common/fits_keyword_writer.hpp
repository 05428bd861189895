// Setting one keyword card in the header of a FITS file on disk.
//
// The card that holds the keyword (whole-keyword match) is changed in place; a missing keyword gets a new card
// in the first blank card before END, else in the place of END (END moving one card down), else, when END is the
// last card of a full header, in a header grown by one 2880-byte block. HISTORY and COMMENT always get a card of
// their own. The data behind the header are never changed; a growing header moves them by 2880 bytes through a
// copy of the file named after it with ".tmp" appended (".tmp1", ".tmp2", ... when a file of that name exists, which
// is never touched), which takes the original's name only once it is complete, so an interruption or a full disk
// leaves the original file as it was. CHECKSUM and DATASUM cards, which no longer hold for the changed header, are
// blanked out in their places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/spectrum_pair.hpp"

namespace telk::fits {

enum class KeywordWriteStatus {
  Written,    // the card was changed or added
  NotAdded,   // the keyword is absent and the options forbid adding it; the file is unchanged
  Empty,      // missing or empty file; unchanged
  NotSimple,  // the file does not begin with "SIMPLE"; unchanged
  NoEnd,      // no END card before the end of the file; unchanged
  IoError,    // the file could not be opened, written or grown; unchanged (see `message`)
  BadKeyword, // the keyword is empty, names the END card, is too long for a card or leaves no room for the
              // whole number value; unchanged
  NotText,    // the keyword or the value holds a character that a header cannot hold (anything but ASCII codes
              // 32 to 126, fits::is_header_text); unchanged, `message` names the text
};

struct KeywordWriteOptions {
  // A number replacing the value of an existing card first turns every apostrophe of that card into a blank, so
  // a number once written as a text ('300.0') is found and replaced as a number.
  bool blank_apostrophes_for_number = false;
  // A missing keyword gets a new card; when false the call changes only existing cards.
  bool add_when_missing = true;
  // A number replacing the number of an existing card is written from the column right after "=" (column 11 for
  // a standard keyword whose "= " stands in columns 9-10), not right-justified to the old number's last column;
  // the old number's columns are blanked and a comment stays in its columns unless the value would reach it, when
  // it moves right behind the value (the console utilities' way).
  bool number_from_equals = false;
};

struct KeywordWriteResult {
  KeywordWriteStatus status = KeywordWriteStatus::Empty;
  int64_t header_length = 0;  // header length after the call (before it when nothing was written); 0 for a file
                              // that does not begin with "SIMPLE", unchanged state otherwise
  bool grew = false;          // the header grew by one block
  int card = 0;               // 1-based number of the card written, 0 when none
  std::string message;        // what failed, for IoError, BadKeyword and NotText
  bool ok() const { return status == KeywordWriteStatus::Written || status == KeywordWriteStatus::NotAdded; }
};

// Sets `keyword` to `value` (a text written between apostrophes when `is_text`, else the number text exactly as
// given) in the header of the file at `path`, under `held`: the writer's PairRewrite of `path` (or of the spectrum
// whose private copy `path` is), taken before it read what it changes and kept to its last rename, so that no other
// program's change of the pair is lost under it (a write without it does not compile). A `held` that is false
// writes nothing: IoError with its problem as the message. The keyword "" and every keyword whose card would read as the END
// card (END, also in lower case or followed by a NUL, after trimming blanks), and one of more than 76 characters
// (no room left on its card for "= " and a value), are refused before the file is opened: a valued END card would end the header early and a second END would follow it, so the
// header would no longer end where the data begin.
KeywordWriteResult write_keyword(const PairRewrite& held, const std::filesystem::path& path, std::string_view keyword,
                                 std::string_view value, bool is_text, const KeywordWriteOptions& options = {});
// The same in the spectrum `held` names (held.spectrum()): the file and the transaction cannot differ.
KeywordWriteResult write_keyword(const PairRewrite& held, std::string_view keyword, std::string_view value,
                                 bool is_text, const KeywordWriteOptions& options = {});

// The same rules on a header image held in memory (the cards through END in whole 2880-byte blocks, as a writer
// builds it before the file exists): a full header grows by one blank block in place. Never an IoError.
KeywordWriteResult write_keyword_in_header(std::string& header_image, std::string_view keyword,
                                           std::string_view value, bool is_text, const KeywordWriteOptions& options = {});

// HeaderCardEditor - many keyword writes into one header image held in memory, each by write_keyword_in_header's
// rules and with its result, the image parsed once: the editor keeps where each keyword's cards, the blank cards
// and END are, so that a writer setting a card for every order (APNUMn of each of thousands of rows) takes time in
// proportion to its cards, not to their square. The image is changed at each set(), as the single write changes it;
// nothing else may change it while the editor lives.
class HeaderCardEditor {
 public:
  explicit HeaderCardEditor(std::string& header_image);
  KeywordWriteResult set(std::string_view keyword, std::string_view value, bool is_text,
                         const KeywordWriteOptions& options = {});
  // The cards (1-based) the last set() rewrote or blanked, in rising order; after a set() that grew the header the
  // whole image is new (see KeywordWriteResult::grew).
  const std::vector<int>& changed_cards() const { return changed_; }

 private:
  std::string_view card(int n) const;
  void put(int n, std::string_view bytes);  // one card; its keyword moves in the index
  void blank(int n);
  void blank_stale_checksums(const std::string& name);

  std::string& image_;
  KeywordWriteResult initial_;  // Empty, NotSimple or NoEnd for a header that cannot take a card
  bool usable_ = false;
  int end_ = 0;  // 1-based card number of END
  std::unordered_map<std::string, std::set<int>> cards_of_;  // keyword -> its cards before END
  std::set<int> blanks_;                                      // the blank cards before END
  std::vector<int> changed_;
};

// What the workbenches' keyword entry points hand back for a write: after a write that succeeded (or left a
// missing keyword out as asked) `header_length` takes the header length; any failure clears `status` and leaves
// `header_length` alone.
void report_keyword_write(const KeywordWriteResult& result, uint8_t& status, int32_t& header_length);

// The in-place change of one existing card (80 columns; its trimmed text is used, so a card that began with
// blanks moves to column 1):
//  - a text value goes between the card's apostrophes when it fits there (blank-padded, closing apostrophe and
//    comment kept), else the card ends with the value and a closing apostrophe (comment dropped); a card without
//    a quoted value gets "= " and the quoted value after its keyword, keeping a comment that still fits;
//  - a number blanks the old number from the column after "=" to the old number's last column and is written to
//    end in that last column (at most column 67), or from the second column after "=" when it is longer; a longer
//    value that would run over the characters behind the old number (a comment) is written there with the old
//    comment moved behind it, or dropped when it no longer fits; a card without a number gets the value
//    right-justified to column 30 (or after "= " when it is longer).
// A keyword or value that is no header text is refused (fits::not_header_text), the card left as it was.
ResultOf<std::string> updated_card(std::string_view card, std::string_view keyword, std::string_view value,
                                   bool is_text, const KeywordWriteOptions& options = {});

}  // namespace telk::fits
