// HeaderEditModel: the card-by-card header editor of both workbenches (telk95's "Edit Fits Header" on the
// loaded image, telk-fits's "Edit FITS header" on a spectrum), without any window.
//
// The editor shows every 80-character card of a file's header blocks (the blank cards after END included) as
// one editable row; rows can be cleared and empty rows inserted; "Apply&Exit" writes the non-blank rows, cut or
// padded to 80 characters and padded to whole 2880-byte blocks, in front of every byte that followed the old
// header. The two programs differ in a few rules, chosen through `HeaderEditOptions`.
//
// Questions and messages go through `HeaderEditPrompts`, so the widget answers them with real boxes and tests
// with scripted answers. The model never changes the file except in apply(), and apply() never leaves a partly
// written file: the new file is built beside the old one and renamed over it only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/result.hpp"
#include "common/spectrum_pair.hpp"

namespace telk {

// How the user is asked.
class HeaderEditPrompts {
 public:
  virtual ~HeaderEditPrompts() = default;
  // A message box with an OK button.
  virtual void message(const std::string& text) = 0;
  // A Yes/No question; true for Yes. `default_no` makes No the default button.
  virtual bool ask_yes_no(const std::string& text, const std::string& title, bool default_no) = 0;
};

// When "clear" refuses a row as the END card.
enum class HeaderEditEndTest {
  Prefix,         // the row's text begins "END" (telk95)
  FirstFourCards, // the first four characters, trimmed, read "END" or "END" + NUL (telk-fits)
};

struct HeaderEditOptions {
  // telk-fits: "Cancel", "Apply&Exit" and the close box ask nothing; "Cancel" and the close box close at once.
  bool silent_mode = false;
  // telk-fits: "Cancel" and "Apply&Exit" set the leaving mark before asking, so that after a No the close box
  // closes without a question. telk95 sets its done flag only after a Yes.
  bool mark_before_asking = false;
  HeaderEditEndTest end_test = HeaderEditEndTest::Prefix;
  // telk95: the rows that exist at opening carry their row number as a label (inserted rows carry none).
  bool row_labels = true;
  // The caption while the window loads (telk-fits: " FITS header Edit"); afterwards it is the file's path.
  std::string loading_caption;
};

// The writer seam of apply(): writes one piece of the new file. Tests inject failures here.
using HeaderEditWrite = std::function<Result(AtomicFileWriter& writer, std::string_view bytes)>;

class HeaderEditModel {
 public:
  // Opens the editor on the first `header_length` bytes of the file (header_length / 80 rows). Fails, naming the
  // file, when it cannot be read or is shorter than the header length, or when the length is below 80.
  static ResultOf<HeaderEditModel> open(const std::filesystem::path& path, std::int64_t header_length,
                                        HeaderEditOptions options = {});

  // --- what the window shows ---
  const std::string& caption() const { return caption_; }
  int row_count() const { return static_cast<int>(rows_.size()); }
  // Row k (1-based) as it stands.
  const std::string& row(int k) const { return rows_.at(static_cast<std::size_t>(k - 1)); }
  // The user typed into row k (row 1 is read-only: ignored there).
  void set_row(int k, std::string text);
  bool row_read_only(int k) const { return k == 1; }
  // The number label of row k: k for the rows that existed at opening (when the options want labels).
  std::optional<int> row_label(int k) const;
  // Rows at opening.
  int initial_row_count() const { return initial_rows_; }
  const HeaderEditOptions& options() const { return options_; }
  void set_silent_mode(bool on) { options_.silent_mode = on; }

  // --- commands; each returns true when the window is to close ---
  // "clear" on row k: refusals of row 1, BITPIX and END; NAXIS cards only after a Yes.
  void clear(int k, HeaderEditPrompts& prompts);
  // "insert" before row k: row 1 is refused; else an empty row k, the rows from k on moving down one.
  void insert(int k, HeaderEditPrompts& prompts);
  // "Apply&Exit". After the confirmation (none in silent mode) the rows must describe the file (refused with a
  // message naming the row otherwise: see check_header; a card changed or added must hold printable ASCII
  // only); then the new header and every byte after the old
  // header replace the file. True when written (the window closes); false when the user said No, the header was
  // refused or the write failed (the message names the cause; the file is as it was).
  // The file is written under its pair (PairRewrite), taken after the question: a folder that stays busy is a
  // refusal naming the file, and so is a header that another program changed since the editor read it.
  bool apply(HeaderEditPrompts& prompts, const HeaderEditWrite& write = {});
  // apply() after its question: the rewrite itself, under `held`, the PairRewrite of the file held by the caller
  // to this call's end (a write without it does not compile; one that is not held writes nothing and says why).
  bool write_rows(const PairRewrite& held, HeaderEditPrompts& prompts, const HeaderEditWrite& write = {});
  // "Cancel": true when the window closes (nothing is written).
  bool cancel(HeaderEditPrompts& prompts);
  // The close box: true when the window may close.
  bool query_close(HeaderEditPrompts& prompts);

  // --- after a successful apply ---
  bool written() const { return written_; }
  std::int64_t header_length() const { return header_length_; }   // the new length after apply
  const std::string& header_bytes() const { return written_header_; }
  bool done() const { return done_; }
  const std::filesystem::path& path() const { return path_; }

  // The header apply() would write from these rows: each cut or padded to 80 characters, blank rows dropped,
  // blank-padded to whole 2880-byte blocks.
  static std::string compose_header(const std::vector<std::string>& rows);
  // Whether a header (80-character cards, as compose_header makes them) can describe a file that has
  // `bytes_after_header` bytes after its header: exactly one END card, the last non-blank card; SIMPLE first;
  // BITPIX (8, 16, 32, 64, -32, -64), NAXIS (0..999) and NAXIS1..NAXISn (whole numbers, not negative) present
  // and numbers; the data unit they describe no larger than the bytes that follow. The failure text names the
  // row (as numbered among the kept cards: `kept_rows` maps them back to the editor's rows, when given).
  static Result check_header(std::string_view header, std::int64_t bytes_after_header,
                             const std::vector<int>& kept_rows = {});

 private:
  HeaderEditModel() = default;
  bool is_end_row(const std::string& text) const;

  std::filesystem::path path_;
  HeaderEditOptions options_;
  std::string caption_;
  std::vector<std::string> rows_;
  std::vector<std::string> opening_rows_;  // the cards as the file had them
  int initial_rows_ = 0;
  std::int64_t old_header_length_ = 0;
  std::int64_t header_length_ = 0;
  std::string written_header_;
  bool done_ = false;
  bool written_ = false;
};

}  // namespace telk
