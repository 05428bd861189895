// The in-place keyword writer on a file made from the input: a refused write leaves the file as it was, a written
// one keeps the data unit byte for byte behind a header that still ends with its END card.
// Input: a flag byte, a keyword up to "\n", a value up to "\n", then the file.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "tools/fuzz/written_values.hpp"

using namespace telk;
using telk::fuzz::plain_number;
using telk::fuzz::plain_text;

namespace {

// Keywords of the characters FITS allows (and the suite's long "TELK-" ones): a card written for one of them is
// found again by it.
bool plain_keyword(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

bool well_formed(const std::string& card, const std::string& name) {
  const size_t equals = std::max<size_t>(8, name.size());
  if (card.compare(0, name.size(), name) != 0 || card.find('=') != equals) return false;
  if (card.find_first_not_of(' ', name.size()) != equals) return false;  // blanks up to "="
  for (char c : card)
    if (c < ' ' || c > '~') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const std::string keyword(in.until('\n'));
  const std::string value(in.until('\n'));
  const std::string before(in.rest());
  const auto path = fuzz::scratch_file("frame.fits", before);
  auto copy = path;
  copy += ".tmp";

  fits::KeywordWriteOptions options;
  options.blank_apostrophes_for_number = (flags & 1) != 0;
  options.add_when_missing = (flags & 2) != 0;
  const bool is_text = (flags & 4) != 0;
  const fits::KeywordWriteResult r = fits::write_keyword(telk::PairRewrite(path), path, keyword, value, is_text, options);
  const std::string after = fuzz::file_bytes(path);
  TELK_FUZZ_CHECK(!std::filesystem::exists(copy));
  if (r.status != fits::KeywordWriteStatus::Written) {
    TELK_FUZZ_CHECK(after == before);
    return 0;
  }
  // Only header text is ever written.
  TELK_FUZZ_CHECK(fits::is_header_text(keyword) && fits::is_header_text(value));
  const fits::HeaderCards old_header = fits::parse_header(before);
  const fits::HeaderCards new_header = fits::parse_header(after);
  TELK_FUZZ_CHECK(old_header.ok() && new_header.ok());
  const int64_t old_length = old_header.header_length(), new_length = new_header.header_length();
  TELK_FUZZ_CHECK(new_length == r.header_length);
  TELK_FUZZ_CHECK(new_length == old_length + (r.grew ? 2880 : 0));
  // The data unit (all behind the header, a short one included) is kept byte for byte.
  const std::string old_data = before.size() > static_cast<size_t>(old_length) ? before.substr(old_length) : "";
  const std::string new_data = after.size() > static_cast<size_t>(new_length) ? after.substr(new_length) : "";
  TELK_FUZZ_CHECK(old_data == new_data);
  // The header has one card more or the same number, and the written card is where the result says.
  TELK_FUZZ_CHECK(new_header.end_card == old_header.end_card || new_header.end_card == old_header.end_card + 1);
  TELK_FUZZ_CHECK(r.card >= 1 && r.card < new_header.end_card);
  const std::string name = fits::trim_blanks(keyword);
  if (!plain_keyword(name) || fits::is_commentary_keyword(name)) return 0;
  TELK_FUZZ_CHECK(new_header.find(name) == r.card);
  // The value reads back: a number written as a number, a short plain text as the text (into a card that was
  // missing or laid out as a writer lays it out: keyword, "=" in column 9 or right after a long keyword, printable).
  const int old_card = old_header.find(name);
  if (old_card != 0 && !well_formed(old_header.card(old_card), name)) return 0;
  if (!is_text && plain_number(value)) {
    const auto number = new_header.number(name);
    TELK_FUZZ_CHECK(number.has_value() && *number == text::leading_number(value));
  }
  if (is_text && plain_text(value) && name.size() <= 20) {
    const auto quoted = new_header.quoted(name);
    TELK_FUZZ_CHECK(quoted.has_value() && *quoted == value);
  }
  return 0;
}
