/*
 * Splits FITS header bytes into numbered 80-character cards, answers keyword lookups on them, and
 * drops or blanks cards in header images held in memory. read_header fetches bytes from a file
 * through FileReader, while parse_header starts from bytes in memory; both feed take_cards, which
 * appends to one HeaderCards and notes where END stands. An end_card still 0 afterwards becomes
 * NoEnd. The lookups rely on that number to know where to stop, whereas without_cards and
 * blank_out_cards walk the raw image themselves.
 */
#include "common/fits_header.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telk::fits {

namespace {

// No real header comes near this; it keeps a file without END from being read whole into memory.
constexpr int kMaxCards = 100000;

// Owns one descriptor for its lifetime; copying is deleted because two owners would close the same
// descriptor twice. A failed open leaves fd_ negative, so fd() must be checked before reading.
class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  int fd() const { return fd_; }

  // Reads up to `size` bytes at `offset`; -1 on error.
  int64_t read_at(char* buffer, int64_t size, int64_t offset) const {
    int64_t done = 0;
    // pread may deliver less than asked. Looping until it returns 0 makes a short total mean end
    // of file, which read_header depends on.
    while (done < size) {
      ssize_t got = ::pread(fd_, buffer + done, static_cast<size_t>(size - done), offset + done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  int fd_;
};

// Splits `bytes` into cards and looks for END; used by both the file and the in-memory reader.
void take_cards(HeaderCards& header, std::string_view bytes, bool at_end_of_data, const HeaderReadOptions& options) {
  size_t pos = 0;
  while (pos < bytes.size() && header.end_card == 0) {
    if (static_cast<int>(header.cards.size()) >= kMaxCards) return;
    size_t length = std::min<size_t>(kCardLength, bytes.size() - pos);
    // A partial card counts only when no more bytes can follow. read_header's full buffer is 23040
    // bytes, exactly 288 cards, so no card is split between two reads.
    if (length < static_cast<size_t>(kCardLength) && !at_end_of_data) return;
    header.cards.push_back(pad_card(bytes.substr(pos, length)));
    ++header.reads;
    pos += length;
    int n = static_cast<int>(header.cards.size());
    const std::string& card = header.cards.back();
    if (is_end_card(card, options.end_ignore_case)) {
      header.end_card = n;
    } else if (header.first_blank_card == 0 && is_blank_card(card)) {
      header.first_blank_card = n;
    }
  }
}

}  // namespace

int64_t HeaderCards::header_length() const {
  // END as card 36 gives 2880 bytes; as card 37 it gives 2960, rounded up to 5760.
  return end_card > 0 ? round_up_to_block(static_cast<int64_t>(end_card) * kCardLength) : 0;
}

int HeaderCards::find(std::string_view keyword, int from) const {
  int last = end_card > 0 ? end_card : static_cast<int>(cards.size());
  for (int n = std::max(from, 1); n <= last; ++n) {
    const std::string& c = card(n);
    // The first test also stops at a lower-case "end" accepted while reading, which the
    // case-sensitive second test would pass over.
    if (n == end_card || is_end_card(c, false)) return 0;
    if (card_has_keyword(c, keyword)) return n;
  }
  return 0;
}

std::vector<int> HeaderCards::find_all(std::string_view keyword) const {
  std::vector<int> found;
  for (int n = find(keyword); n != 0; n = find(keyword, n + 1)) found.push_back(n);
  return found;
}

std::optional<double> HeaderCards::number(std::string_view keyword) const {
  int n = find(keyword);
  if (n == 0) return std::nullopt;
  // Nothing is returned only for an absent keyword; a card without a number still yields whatever
  // value the scan gives.
  return scan_card_number(trim_blanks(card(n))).value;
}

std::optional<std::string> HeaderCards::quoted(std::string_view keyword) const {
  int n = find(keyword);
  if (n == 0) return std::nullopt;
  auto value = find_quoted_value(card(n));
  if (!value) return std::nullopt;
  return value->text;
}

HeaderCards read_header(const std::filesystem::path& path, int64_t start_offset, HeaderReadOptions options) {
  HeaderCards header;
  header.start_offset = start_offset;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return header;  // Empty
  FileReader file(path);
  struct stat info {};
  // Opening a folder read-only can succeed, so its type is tested separately.
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || S_ISDIR(info.st_mode)) {
    header.status = HeaderStatus::ReadError;
    return header;
  }
  header.file_size = info.st_size;
  if (header.file_size == 0) return header;  // Empty
  if (options.require_simple) {
    char signature[6] = {};
    // The signature is read from byte 0 whatever start_offset is, so it tests the file, not the
    // header being read.
    if (file.read_at(signature, 6, 0) != 6 || std::string_view(signature, 6) != "SIMPLE") {
      header.status = HeaderStatus::NotSimple;
      return header;
    }
  }
  std::string buffer(static_cast<size_t>(kBlockLength) * 8, '\0');
  int64_t offset = start_offset;
  while (header.end_card == 0 && static_cast<int>(header.cards.size()) < kMaxCards) {
    int64_t got = file.read_at(buffer.data(), static_cast<int64_t>(buffer.size()), offset);
    if (got < 0) {
      header.status = HeaderStatus::ReadError;
      return header;
    }
    offset += got;
    bool at_end = got < static_cast<int64_t>(buffer.size());
    take_cards(header, std::string_view(buffer.data(), static_cast<size_t>(got)), at_end, options);
    if (at_end) break;
  }
  // For 160 bytes without END, two cards were counted and the read that met the end makes 3; for
  // 200 bytes the padded third card already was that read.
  if (header.end_card == 0) {
    // The read that met the end of the file, unless a short last card already was that read.
    if (offset <= start_offset || (offset - start_offset) % kCardLength == 0) ++header.reads;
    header.status = HeaderStatus::NoEnd;
    return header;
  }
  header.status = HeaderStatus::Ok;
  return header;
}

HeaderCards parse_header(std::string_view bytes, HeaderReadOptions options) {
  HeaderCards header;
  header.file_size = static_cast<int64_t>(bytes.size());
  if (bytes.empty()) return header;
  if (options.require_simple && bytes.substr(0, 6) != "SIMPLE") {
    header.status = HeaderStatus::NotSimple;
    return header;
  }
  take_cards(header, bytes, true, options);
  if (header.end_card == 0) {
    ++header.reads;
    header.status = HeaderStatus::NoEnd;
    return header;
  }
  header.status = HeaderStatus::Ok;
  return header;
}

std::string without_cards(std::string_view header, const KeywordChoice& drop) {
  std::string kept;
  size_t at = 0;
  for (; at + kCardLength <= header.size(); at += kCardLength) {
    const std::string_view card = header.substr(at, kCardLength);
    if (is_end_card(card)) break;
    if (!drop(card_keyword(card))) kept.append(card);
  }
  // Stopping at END leaves a whole card at `at`; running out of cards does not, which tells the
  // two cases apart.
  if (at + kCardLength > header.size()) {
    // No END card: what there is keeps its length, as it came.
    kept.append(header.substr(at));
    kept.resize(header.size(), ' ');
    return kept;
  }
  // The header ends with the block that holds END: the data unit begins right behind it.
  kept.append(header.substr(at, kCardLength));
  // With END as card 38 the header takes 5760 bytes; dropping three cards leaves 35, or 2800
  // bytes, padded to 2880.
  kept.resize(static_cast<size_t>(round_up_to_block(static_cast<int64_t>(kept.size()))), ' ');
  return kept;
}

void blank_out_cards(std::string& header, const KeywordChoice& choose) {
  for (size_t at = 0; at + kCardLength <= header.size(); at += kCardLength) {
    const std::string_view card = std::string_view(header).substr(at, kCardLength);
    if (is_end_card(card)) break;
    // Replacing 80 characters by 80 blanks keeps later offsets valid, and stopping at END protects
    // any data behind the header.
    if (choose(card_keyword(card))) header.replace(at, kCardLength, kCardLength, ' ');
  }
}

bool is_checksum_keyword(std::string_view keyword) { return keyword == "CHECKSUM" || keyword == "DATASUM"; }

}  // namespace telk::fits
