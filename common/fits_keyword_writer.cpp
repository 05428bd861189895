#include "common/fits_keyword_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"

namespace telk::fits {

namespace {

// Index of the comment's "/" after index `after` (outside a quoted text), npos when none.
size_t comment_index(const std::string& card, size_t after) {
  bool in_quote = false;
  for (size_t i = after + 1; i < card.size(); ++i) {
    if (card[i] == '\'') in_quote = !in_quote;
    if (card[i] == '/' && !in_quote) return i;
  }
  return std::string::npos;
}

// `head` followed by the old comment of `card` (found after index `after`) when it still fits on the card.
std::string with_old_comment(std::string head, const std::string& card, size_t after) {
  size_t slash = comment_index(card, after);
  if (slash != std::string::npos) {
    std::string comment = card.substr(slash);
    comment.erase(comment.find_last_not_of(' ') + 1);
    size_t column = std::max(head.size() + 1, slash);
    if (column + comment.size() <= static_cast<size_t>(kCardLength)) {
      head.resize(column, ' ');
      head += comment;
    }
  }
  return pad_card(head);
}

void write_into(std::string& card, size_t index, std::string_view text) {
  for (size_t i = 0; i < text.size() && index + i < card.size(); ++i) card[index + i] = text[i];
}

class File {
 public:
  File() = default;
  File(const std::filesystem::path& path, int flags, mode_t mode = 0644)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}
  void open(const std::filesystem::path& path, int flags, mode_t mode) {
    close();
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  }
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool close() {
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }
  bool write_at(std::string_view bytes, int64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<int64_t>(done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<size_t>(put);
    }
    return true;
  }
  int64_t read_at(char* buffer, size_t size, int64_t offset) {
    for (;;) {
      ssize_t got = ::pread(fd_, buffer, size, offset);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

 private:
  int fd_ = -1;
};

std::string errno_text(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// Writes `new_header` followed by the original's bytes after `old_header_length` into a copy named after the
// file ("<path>.tmp", or "<path>.tmp1", "<path>.tmp2", ... when that name is taken), then renames the copy over the
// original. The copy is created exclusively, so a file the user keeps under such a name is never touched. On any
// failure the copy is removed and the original is left untouched.
bool replace_with_grown_copy(File& original, const std::filesystem::path& path, const std::string& new_header,
                             int64_t old_header_length, std::string& message) {
  struct stat info {};
  if (::fstat(original.fd(), &info) != 0) {
    message = errno_text("cannot examine", path);
    return false;
  }
  std::filesystem::path copy_path;
  File copy;
  for (int n = 0; n < 1000; ++n) {
    copy_path = path;
    copy_path += n == 0 ? std::string(".tmp") : ".tmp" + std::to_string(n);
    copy.open(copy_path, O_WRONLY | O_CREAT | O_EXCL, info.st_mode & 07777);
    if (copy.is_open() || errno != EEXIST) break;
  }
  if (!copy.is_open()) {
    message = errno_text("cannot create", copy_path);
    return false;
  }
  auto fail = [&](const char* what, const std::filesystem::path& where) {
    message = errno_text(what, where);
    copy.close();
    ::unlink(copy_path.c_str());
    return false;
  };
  if (!copy.write_at(new_header, 0)) return fail("cannot write", copy_path);
  std::string buffer(1 << 20, '\0');
  int64_t from = old_header_length;
  int64_t to = static_cast<int64_t>(new_header.size());
  for (;;) {
    int64_t got = original.read_at(buffer.data(), buffer.size(), from);
    if (got < 0) return fail("cannot read", path);
    if (got == 0) break;
    if (!copy.write_at(std::string_view(buffer.data(), static_cast<size_t>(got)), to)) {
      return fail("cannot write", copy_path);
    }
    from += got;
    to += got;
  }
  if (::fchmod(copy.fd(), info.st_mode & 07777) != 0 || ::fsync(copy.fd()) != 0) return fail("cannot flush", copy_path);
  if (!copy.close()) {
    message = errno_text("cannot close", copy_path);
    ::unlink(copy_path.c_str());
    return false;
  }
  // rename() replaces the original in one step: there is never a moment without a complete file at `path`.
  if (::rename(copy_path.c_str(), path.c_str()) != 0) {
    message = errno_text("cannot rename over", path);
    ::unlink(copy_path.c_str());
    return false;
  }
  return true;
}

}  // namespace

ResultOf<std::string> updated_card(std::string_view card_in, std::string_view keyword, std::string_view value,
                                   bool is_text, const KeywordWriteOptions& options) {
  if (!is_header_text(keyword)) return not_header_text("the keyword", keyword);
  if (!is_header_text(value)) return not_header_text("the value of " + trim_blanks(keyword), value);
  std::string card = pad_card(trim_blanks(card_in));
  if (is_text) {
    std::string inner = quote_text(value).value();
    inner = inner.substr(1, inner.size() - 2);
    // Only apostrophes that open the value field make a quoted value; two apostrophes in the comment of a card
    // holding a number ("300.0 / it's Bob's") would otherwise receive the text, leaving the old value in place.
    const auto found = find_quoted_value(card);
    // The columns are taken at once (the optional is not consulted again).
    const int open_column = found ? found->open_column : 0;
    const int close_column = found ? found->close_column : 0;
    bool quoted = found.has_value();
    if (quoted) {
      size_t equals = card.find('=');
      if (equals != std::string::npos &&
          card.find_first_not_of(' ', equals + 1) != static_cast<size_t>(open_column - 1)) {
        quoted = false;
      }
    }
    if (quoted) {
      size_t open = static_cast<size_t>(open_column - 1);
      size_t close = static_cast<size_t>(close_column - 1);
      size_t room = close - open - 1;
      if (inner.size() <= room) {
        std::fill(card.begin() + static_cast<std::ptrdiff_t>(open + 1),
                  card.begin() + static_cast<std::ptrdiff_t>(close), ' ');
        write_into(card, open + 1, inner);
        return card;
      }
      return pad_card(card.substr(0, open) + quote_text_fitting(value, kCardLength - static_cast<int>(open)).value());
    }
    size_t equals = card.find('=');
    if (equals == std::string::npos) return compose_card(keyword, value, true);
    std::string head = card.substr(0, equals + 1) + " ";
    head += quote_text_fitting(value, kCardLength - static_cast<int>(head.size())).value();
    return with_old_comment(head, card, equals);
  }
  if (options.blank_apostrophes_for_number) {
    // The apostrophes of the old value go, from "=" on; the keyword keeps whatever it holds.
    const size_t equals = card.find('=');
    const size_t from = equals == std::string::npos ? std::min<size_t>(8, card.size()) : equals;
    std::replace(card.begin() + static_cast<std::ptrdiff_t>(from), card.end(), '\'', ' ');
  }
  CardNumber number = scan_card_number(card);
  int p = number.equals_column;
  int length = static_cast<int>(value.size());
  // A word value that merely begins with a letter a number may hold ("ERROR", "DARK") is no number to write over:
  // the card then takes the layout of a card without a number, instead of keeping the rest of the word.
  if (number.found && number.end_column >= number.first_column &&
      !text::has_leading_number(std::string_view(card).substr(
          static_cast<size_t>(number.first_column - 1),
          static_cast<size_t>(number.end_column - number.first_column + 1))))
    number.found = false;
  // A card without "=" has no value to write over: the number found on it is its keyword ("17") or part of its
  // text, and writing over it would lose the keyword. Such a card is laid out anew.
  if (p == 0) number.found = false;
  // Likewise a value that goes on after its number characters with something other than a comment ("01:02:03",
  // "300 s"): writing over the number alone would leave the rest behind ("7:02:03").
  if (number.found) {
    const size_t next = card.find_first_not_of(' ', static_cast<size_t>(std::max(number.end_column, 0)));
    if (next != std::string::npos && card[next] != '/') number.found = false;
  }
  if (number.found) {
    int s = p + 1;  // the old value is cleared from the column right after "="
    int t = number.end_column;
    for (int column = s; column <= t && column <= kCardLength; ++column) card[static_cast<size_t>(column - 1)] = ' ';
    t = std::min(t, 67);
    int start = t - length + 1;
    // A number never touches "=": FITS needs the blank of "= " in front of the value.
    int earliest = p > 0 ? p + 2 : 1;
    if (start < earliest) start = earliest;
    // The utilities' layout: from the column after "=", keeping "= " of a standard keyword.
    if (options.number_from_equals && p > 0) start = p == 9 ? 11 : p + 1;
    // A value longer than the old one's columns must not be written over what follows them: over a comment it
    // would eat the "/" and leave a value no reader can parse ("= 1234.56789posure time"). Such a card is laid
    // out anew instead: the value, then the old comment when it still fits.
    const int stop = std::min(start + length - 1, kCardLength);
    for (int column = start; column <= stop; ++column) {
      if (card[static_cast<size_t>(column - 1)] != ' ') {
        return with_old_comment(card.substr(0, static_cast<size_t>(start - 1)) + std::string(value), card,
                                static_cast<size_t>(std::max(p - 1, 0)));
      }
    }
    write_into(card, static_cast<size_t>(start - 1), value);
    return card;
  }
  if (p == 0) return compose_card(keyword, value, false);
  std::string head = card.substr(0, static_cast<size_t>(p));
  if (p == 9 && length <= 20) {
    head += std::string(static_cast<size_t>(30 - 9 - length), ' ');
  } else {
    head += ' ';
  }
  head += value;
  return with_old_comment(head, card, static_cast<size_t>(p - 1));
}

namespace {

// The keyword without the blanks around it, or the reason it cannot be written (status BadKeyword).
bool checked_keyword(std::string_view keyword, std::string_view value, bool is_text, std::string& name,
                     KeywordWriteResult& result) {
  // The keyword without the blanks around it: "TELK-RA " is TELK-RA, and a card made from a keyword with a long
  // tail of blanks would be cut before its "=".
  name = trim_blanks(keyword);
  // Any keyword whose card a reader takes for END ("END", "end" where readers ignore case, "END" and a NUL).
  if (name.empty() || is_end_card(pad_card(name), true)) {
    result.status = KeywordWriteStatus::BadKeyword;
    result.message = name.empty() ? "an empty keyword cannot be written" : "the keyword END cannot be written";
    return false;
  }
  // A header holds ASCII text only: a card with any other byte is invalid, and readers read another text from it.
  if (!is_header_text(name) || !is_header_text(value)) {
    result.status = KeywordWriteStatus::NotText;
    result.message = (is_header_text(name) ? not_header_text("the value of " + name, value)
                                           : not_header_text("the keyword", name)).message();
    return false;
  }
  // A card holds the keyword, "= " and at least the two columns of the shortest value; a longer keyword would be
  // cut with its "=" and could never be found again, so every write would add one more such card.
  if (name.size() > static_cast<size_t>(kCardLength - 4)) {
    result.status = KeywordWriteStatus::BadKeyword;
    result.message = "the keyword " + name.substr(0, 20) + "... is too long for a card";
    return false;
  }
  // A number is written whole or not at all: cut to the card's end it would read back as another number (a
  // keyword of 74 characters leaves "1200.5" as "12"). A text is cut at a character, as the card layout allows.
  const size_t digits = trim_blanks(value).size();
  if (!is_text && std::max<size_t>(name.size(), 8) + 2 + digits > static_cast<size_t>(kCardLength)) {
    result.status = KeywordWriteStatus::BadKeyword;
    result.message = "the keyword " + name.substr(0, 20) + "... leaves no room in a card for the value " +
                     std::string(trim_blanks(value));
    return false;
  }
  return true;
}

// The header's state as a write result (false when no card can be written into it).
bool usable_header(const HeaderCards& header, const std::string& where, KeywordWriteResult& result) {
  switch (header.status) {
    case HeaderStatus::Ok:
      result.header_length = header.header_length();
      return true;
    case HeaderStatus::Empty:
      result.status = KeywordWriteStatus::Empty;
      return false;
    case HeaderStatus::NotSimple:
      result.status = KeywordWriteStatus::NotSimple;
      return false;
    case HeaderStatus::NoEnd:
      result.status = KeywordWriteStatus::NoEnd;
      return false;
    case HeaderStatus::ReadError:
      result.status = KeywordWriteStatus::IoError;
      result.message = "cannot read " + where;
      return false;
  }
  return false;
}

int64_t card_offset(int n) { return static_cast<int64_t>(n - 1) * kCardLength; }

}  // namespace

HeaderCardEditor::HeaderCardEditor(std::string& header_image) : image_(header_image) {
  const HeaderCards header = parse_header(image_);
  usable_ = usable_header(header, "the header", initial_);
  if (!usable_) return;
  initial_ = {};
  end_ = header.end_card;
  for (int n = 1; n < end_; ++n) {
    const std::string& c = header.card(n);
    if (is_blank_card(c)) {
      blanks_.insert(n);
    } else {
      cards_of_[card_keyword(c)].insert(n);
    }
  }
}

std::string_view HeaderCardEditor::card(int n) const {
  return std::string_view(image_).substr(static_cast<size_t>(card_offset(n)), kCardLength);
}

void HeaderCardEditor::put(int n, std::string_view bytes) {
  const size_t at = static_cast<size_t>(card_offset(n));
  if (image_.size() < at + kCardLength) image_.resize(at + kCardLength, ' ');
  if (const std::string old = card_keyword(card(n)); !old.empty()) {
    if (auto it = cards_of_.find(old); it != cards_of_.end()) it->second.erase(n);
  }
  image_.replace(at, kCardLength, pad_card(bytes));
  if (n < end_ || bytes != end_card()) {
    if (const std::string now = card_keyword(card(n)); !now.empty()) cards_of_[now].insert(n);
  }
  changed_.push_back(n);
}

void HeaderCardEditor::blank(int n) {
  put(n, std::string(kCardLength, ' '));
  blanks_.insert(n);
}

// Checksums that other software wrote no longer hold once a header changes: a reader would call the file corrupt.
// Their cards are blanked out in their places, unless they are what is being written.
void HeaderCardEditor::blank_stale_checksums(const std::string& name) {
  if (is_checksum_keyword(name)) return;
  for (const char* keyword : {"CHECKSUM", "DATASUM"}) {
    auto it = cards_of_.find(keyword);
    if (it == cards_of_.end()) continue;
    const std::set<int> cards = it->second;
    for (int k : cards) blank(k);
  }
}

KeywordWriteResult HeaderCardEditor::set(std::string_view keyword, std::string_view value, bool is_text,
                                         const KeywordWriteOptions& options) {
  changed_.clear();
  KeywordWriteResult result;
  std::string name;
  if (!checked_keyword(keyword, value, is_text, name, result)) return result;
  if (!usable_) return initial_;
  const int64_t old_length = round_up_to_block(static_cast<int64_t>(end_) * kCardLength);
  result.header_length = old_length;
  int target = 0;
  if (!is_commentary_keyword(name)) {
    if (auto it = cards_of_.find(name); it != cards_of_.end() && !it->second.empty()) target = *it->second.begin();
  }
  if (target != 0) {
    put(target, updated_card(card(target), name, value, is_text, options).value());
  } else if (!options.add_when_missing) {
    result.status = KeywordWriteStatus::NotAdded;
    return result;
  } else if (!blanks_.empty()) {
    // A new card takes the first blank card before END.
    target = *blanks_.begin();
    blanks_.erase(blanks_.begin());
    put(target, compose_card(name, value, is_text).value());
  } else {
    // Else the place of END, END moving one card down; END the last card of a full header moves into a new
    // blank block (the image beyond the old header, if the caller kept any, stays behind it).
    target = end_;
    if (old_length % kBlockLength == 0 && static_cast<int64_t>(end_) * kCardLength == old_length) {
      if (static_cast<int64_t>(image_.size()) < old_length) image_.resize(static_cast<size_t>(old_length), ' ');
      image_.insert(static_cast<size_t>(old_length), static_cast<size_t>(kBlockLength), ' ');
      result.header_length = old_length + kBlockLength;
      result.grew = true;
    }
    ++end_;
    put(target, compose_card(name, value, is_text).value());
    put(end_, end_card());
  }
  blank_stale_checksums(name);
  std::sort(changed_.begin(), changed_.end());
  result.status = KeywordWriteStatus::Written;
  result.card = target;
  return result;
}

KeywordWriteResult write_keyword(const PairRewrite& held, std::string_view keyword, std::string_view value,
                                 bool is_text, const KeywordWriteOptions& options) {
  return write_keyword(held, held.spectrum(), keyword, value, is_text, options);
}

KeywordWriteResult write_keyword(const PairRewrite& held, const std::filesystem::path& path, std::string_view keyword,
                                 std::string_view value, bool is_text, const KeywordWriteOptions& options) {
  KeywordWriteResult result;
  if (Result h = held.holds(path); !h) {
    result.status = KeywordWriteStatus::IoError;
    result.message = h.message();
    return result;
  }
  std::string name;
  if (!checked_keyword(keyword, value, is_text, name, result)) return result;
  const HeaderCards header = read_header(path);
  if (!usable_header(header, path.string(), result)) return result;
  const int64_t old_length = result.header_length;
  std::string image;
  image.reserve(static_cast<size_t>(old_length));
  for (int n = 1; n <= header.end_card; ++n) image += header.card(n);
  image.resize(static_cast<size_t>(old_length), ' ');
  HeaderCardEditor editor(image);
  result = editor.set(name, value, is_text, options);
  if (result.status != KeywordWriteStatus::Written) return result;

  File file(path, O_RDWR);
  auto failed = [&](std::string message) {
    result.status = KeywordWriteStatus::IoError;
    result.message = std::move(message);
    result.header_length = old_length;
    result.grew = false;
    result.card = 0;
    return result;
  };
  if (!file.is_open()) return failed(errno_text("cannot open for writing", path));
  if (result.grew) {
    std::string message;
    if (!replace_with_grown_copy(file, path, image, old_length, message)) return failed(message);
    return result;
  }
  for (int k : editor.changed_cards()) {
    if (!file.write_at(std::string_view(image).substr(static_cast<size_t>(card_offset(k)), kCardLength),
                       card_offset(k))) {
      const bool blanked = k != result.card && is_blank_card(std::string_view(image).substr(
                                                   static_cast<size_t>(card_offset(k)), kCardLength));
      return failed(errno_text(blanked ? "cannot blank out a checksum card of" : "cannot write", path));
    }
  }
  return result;
}

KeywordWriteResult write_keyword_in_header(std::string& header_image, std::string_view keyword,
                                           std::string_view value, bool is_text, const KeywordWriteOptions& options) {
  return HeaderCardEditor(header_image).set(keyword, value, is_text, options);
}

void report_keyword_write(const KeywordWriteResult& result, uint8_t& status, int32_t& header_length) {
  if (result.ok())
    header_length = static_cast<int32_t>(result.header_length);
  else
    status = 0;
}

}  // namespace telk::fits
