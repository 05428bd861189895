// The header editor's rows, rules and rewrite: see header_edit_model.hpp.
#include "common/header_edit_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "common/fits_card.hpp"

namespace telk {
namespace {

constexpr const char* kCannotClear = "This row can not be cleared";
constexpr const char* kDiscard = "Discard changes. Are you sure?";
constexpr const char* kApplyQuestion = "Apply changes in FITS file. Are you sure?";
constexpr const char* kApplyTitle = "WARNING: Unrecoverable operation!";
constexpr std::size_t kCopyChunk = 1 << 20;

bool begins_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string row_name(int kept, const std::vector<int>& kept_rows) {
  int row = kept;
  if (kept >= 1 && static_cast<std::size_t>(kept) <= kept_rows.size()) row = kept_rows[static_cast<std::size_t>(kept - 1)];
  return "row " + std::to_string(row);
}

// A whole number from a card's value, or nothing when the value is no number or not whole.
std::optional<std::int64_t> whole_value(std::string_view card) {
  fits::CardNumber n = fits::scan_card_number(card);
  if (!n.found || n.equals_column == 0) return std::nullopt;
  // The value must be the number alone (a comment may follow after blanks or "/").
  std::string_view rest = card.substr(static_cast<std::size_t>(n.end_column));
  std::size_t i = rest.find_first_not_of(' ');
  if (i != std::string_view::npos && rest[i] != '/') return std::nullopt;
  if (!std::isfinite(n.value) || n.value != std::floor(n.value) || std::fabs(n.value) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(n.value);
}

Result refuse(const std::string& why) { return Result::failure("The header was not written: " + why); }

}  // namespace

ResultOf<HeaderEditModel> HeaderEditModel::open(const std::filesystem::path& path, std::int64_t header_length,
                                                HeaderEditOptions options) {
  if (header_length < fits::kCardLength) return Result::failure(path.string() + " has no FITS header");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result::failure("cannot read " + path.string());
  std::string bytes(static_cast<std::size_t>(header_length), ' ');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
    return Result::failure("cannot read " + path.string() + ": the file is shorter than its header");
  HeaderEditModel m;
  m.path_ = path;
  m.options_ = std::move(options);
  m.caption_ = path.string();
  const std::size_t rows = static_cast<std::size_t>(header_length / fits::kCardLength);
  m.rows_.reserve(rows);
  for (std::size_t k = 0; k < rows; ++k) m.rows_.push_back(bytes.substr(k * fits::kCardLength, fits::kCardLength));
  m.initial_rows_ = static_cast<int>(rows);
  m.opening_rows_ = m.rows_;
  m.old_header_length_ = header_length;
  m.header_length_ = header_length;
  return m;
}

void HeaderEditModel::set_row(int k, std::string text) {
  if (k < 2 || k > row_count()) return;
  rows_[static_cast<std::size_t>(k - 1)] = std::move(text);
}

std::optional<int> HeaderEditModel::row_label(int k) const {
  if (!options_.row_labels || k < 1 || k > initial_rows_) return std::nullopt;
  return k;
}

bool HeaderEditModel::is_end_row(const std::string& text) const {
  if (options_.end_test == HeaderEditEndTest::Prefix) return begins_with(text, "END");
  const std::string four = fits::trim_blanks(std::string_view(text).substr(0, 4));
  return four == "END" || four == std::string("END\0", 4);
}

void HeaderEditModel::clear(int k, HeaderEditPrompts& prompts) {
  if (k < 1 || k > row_count()) return;
  std::string& text = rows_[static_cast<std::size_t>(k - 1)];
  if (k == 1 || begins_with(text, "BITPIX")) {
    prompts.message(kCannotClear);
    return;
  }
  if (begins_with(text, "NAXIS")) {
    if (prompts.ask_yes_no("Remove a row of basic importance. Are you sure?", {}, /*default_no=*/true)) text.clear();
    else prompts.message(kCannotClear);
    return;
  }
  if (is_end_row(text)) {
    prompts.message(kCannotClear);
    return;
  }
  text.clear();
}

void HeaderEditModel::insert(int k, HeaderEditPrompts& prompts) {
  if (k < 1 || k > row_count()) return;
  if (k == 1) {
    prompts.message("This row MUST be First!");
    return;
  }
  rows_.insert(rows_.begin() + (k - 1), std::string());
}

std::string HeaderEditModel::compose_header(const std::vector<std::string>& rows) {
  std::string header;
  for (const std::string& row : rows) {
    std::string card = fits::pad_card(row);
    if (fits::is_blank_card(card)) continue;
    header += card;
  }
  header.resize(static_cast<std::size_t>(fits::round_up_to_block(static_cast<std::int64_t>(header.size()))), ' ');
  return header;
}

Result HeaderEditModel::check_header(std::string_view header, std::int64_t bytes_after_header,
                                     const std::vector<int>& kept_rows) {
  std::vector<std::string_view> cards;
  for (std::size_t at = 0; at + fits::kCardLength <= header.size(); at += fits::kCardLength) {
    std::string_view card = header.substr(at, fits::kCardLength);
    if (!fits::is_blank_card(card)) cards.push_back(card);
  }
  int end = 0;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (!fits::is_end_card(cards[i])) continue;
    const int kept = static_cast<int>(i) + 1;
    if (end != 0) return refuse(row_name(kept, kept_rows) + ": a second END card");
    end = kept;
  }
  if (end == 0) return refuse("the header has no END card");
  if (end != static_cast<int>(cards.size()))
    return refuse(row_name(end + 1, kept_rows) + ": a card after the END card");
  if (fits::card_keyword(cards[0]) != "SIMPLE") return refuse(row_name(1, kept_rows) + ": the first card is not SIMPLE");

  // The first card of a keyword before END, or 0.
  auto find = [&](std::string_view keyword) {
    for (int i = 1; i < end; ++i)
      if (fits::card_has_keyword(cards[static_cast<std::size_t>(i - 1)], keyword)) return i;
    return 0;
  };
  auto value_of = [&](std::string_view keyword, std::int64_t low, std::int64_t high) -> ResultOf<std::int64_t> {
    const int at = find(keyword);
    if (at == 0) return refuse(std::string(keyword) + " is missing");
    auto v = whole_value(cards[static_cast<std::size_t>(at - 1)]);
    if (!v) return refuse(row_name(at, kept_rows) + ": " + std::string(keyword) + " is not a number");
    if (*v < low || *v > high) return refuse(row_name(at, kept_rows) + ": " + std::string(keyword) + " is out of range");
    return *v;
  };
  auto bitpix = value_of("BITPIX", -64, 64);
  if (!bitpix) return bitpix.status();
  static constexpr std::array<std::int64_t, 6> kBitpix = {8, 16, 32, 64, -32, -64};
  bool known = false;
  for (std::int64_t b : kBitpix) known = known || b == *bitpix;
  if (!known) return refuse(row_name(find("BITPIX"), kept_rows) + ": BITPIX is not 8, 16, 32, 64, -32 or -64");
  auto naxis = value_of("NAXIS", 0, 999);
  if (!naxis) return naxis.status();
  // Data bytes, refused as soon as they exceed what follows the header (which also keeps the product finite).
  std::int64_t data = *naxis == 0 ? 0 : std::abs(*bitpix) / 8;
  for (std::int64_t axis = 1; axis <= *naxis; ++axis) {
    const std::string keyword = "NAXIS" + std::to_string(axis);
    auto n = value_of(keyword, 0, std::int64_t{1} << 40);
    if (!n) return n.status();
    if (*n == 0) data = 0;
    else if (data > bytes_after_header / *n) data = bytes_after_header + 1;
    else data *= *n;
  }
  if (data > bytes_after_header)
    return refuse("the data unit this header describes is larger than the " + std::to_string(bytes_after_header) +
                  " bytes after the header");
  return Result::success();
}

bool HeaderEditModel::apply(HeaderEditPrompts& prompts, const HeaderEditWrite& write) {
  if (options_.mark_before_asking) done_ = true;
  if (!options_.silent_mode && !prompts.ask_yes_no(kApplyQuestion, kApplyTitle, /*default_no=*/false)) return false;
  // The pair is taken after the question (no program waits on the user) and held to the rename.
  const PairRewrite held(path_);
  return write_rows(held, prompts, write);
}

bool HeaderEditModel::write_rows(const PairRewrite& held, HeaderEditPrompts& prompts, const HeaderEditWrite& write) {
  if (!held) {
    prompts.message(refuse(held.problem()).message());
    return false;
  }
  std::vector<int> kept_rows;
  for (int k = 1; k <= row_count(); ++k)
    if (!fits::is_blank_card(fits::pad_card(row(k)))) kept_rows.push_back(k);
  // A header card holds printable ASCII only: a typed letter such as "é" (or one the window could not map to a
  // byte) would make a header that FITS readers refuse. A card the file already had is written back as it was.
  for (int k : kept_rows) {
    const std::string card = fits::pad_card(row(k));
    if (fits::is_header_text(card)) continue;
    const bool as_opened = std::any_of(opening_rows_.begin(), opening_rows_.end(),
                                       [&card](const std::string& r) { return fits::pad_card(r) == card; });
    if (as_opened) continue;
    prompts.message(refuse("row " + std::to_string(k) +
                           ": a FITS header card may hold only ASCII letters, digits, blanks and punctuation")
                        .message());
    return false;
  }
  const std::string header = compose_header(rows_);

  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec || static_cast<std::int64_t>(size) < old_header_length_) {
    prompts.message("The header was not written: cannot read " + path_.string());
    return false;
  }
  const std::int64_t after = static_cast<std::int64_t>(size) - old_header_length_;
  // The rows were read when the editor opened, long before: a header another program changed since then (a
  // keyword, a new spectrum in place of the old one) would be lost under them, so the file is left to that change.
  // (Only the header is the editor's content: the bytes after it are copied as they stand now, so a change of
  // them alone is kept under the new header.)
  {
    std::ifstream now(path_, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(old_header_length_), ' ');
    now.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string opened;
    for (const std::string& r : opening_rows_) opened += r;
    if (!now || now.gcount() != static_cast<std::streamsize>(bytes.size()) || bytes != opened) {
      prompts.message(refuse(changed_on_disk_text(path_.string())).message());
      return false;
    }
  }
  if (Result r = check_header(header, after, kept_rows); !r) {
    prompts.message(r.message());
    return false;
  }

  // The new header, then every byte that followed the old one (data and any further units), streamed.
  const HeaderEditWrite put = write ? write : [](AtomicFileWriter& w, std::string_view b) { return w.write(b); };
  AtomicFileWriter writer;
  Result r = writer.open(path_);
  if (r) r = put(writer, header);
  std::ifstream in(path_, std::ios::binary);
  if (r && !in) r = Result::failure("cannot read " + path_.string());
  if (r) {
    in.seekg(old_header_length_);
    std::string chunk(kCopyChunk, '\0');
    std::int64_t copied = 0;
    while (r && in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const std::streamsize got = in.gcount();
      if (got <= 0) break;
      r = put(writer, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
      copied += got;
    }
    if (r && copied != after) r = Result::failure("cannot read " + path_.string() + ": the file changed while read");
  }
  in.close();
  // The file is a spectrum: it goes in place through the pair's write path, under `held`.
  if (r) r = commit_output(held, writer);
  if (!r) {
    writer.discard();
    prompts.message("The header was not written: " + r.message());
    return false;
  }
  done_ = true;
  written_ = true;
  header_length_ = static_cast<std::int64_t>(header.size());
  written_header_ = header;
  return true;
}

bool HeaderEditModel::cancel(HeaderEditPrompts& prompts) {
  if (options_.mark_before_asking) done_ = true;
  if (options_.silent_mode) {
    done_ = true;
    return true;
  }
  if (!prompts.ask_yes_no(kDiscard, {}, /*default_no=*/false)) return false;
  done_ = true;
  return true;
}

bool HeaderEditModel::query_close(HeaderEditPrompts& prompts) {
  if (done_) return true;
  return cancel(prompts);
}

}  // namespace telk
