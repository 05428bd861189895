#include "common/fits_header.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tools/testsupport/test_support.hpp"

namespace telk::fits {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

std::string block(const std::vector<std::string>& cards) {
  std::string bytes;
  for (const std::string& c : cards) bytes += pad_card(c);
  bytes.resize(static_cast<size_t>(round_up_to_block(static_cast<int64_t>(bytes.size()))), ' ');
  return bytes;
}

TEST(FitsHeaderFile, PrimaryAndExtensionHeaders) {
  ScratchDir dir;
  std::string primary = block({"SIMPLE  =                    T", "NAXIS   =                    0", "EXTEND  =                    T", "END"});
  std::vector<std::string> ext_cards = {"XTENSION= 'BINTABLE'"};
  for (int i = 0; i < 40; ++i) ext_cards.push_back("TTYPE" + std::to_string(i + 1) + " = 'c'");
  ext_cards.push_back("END");
  std::string extension = block(ext_cards);
  write_file(dir / "t.fits", primary + extension + std::string(2880, '\0'));

  HeaderCards h = read_header(dir / "t.fits");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.header_length(), 2880);
  EXPECT_EQ(h.end_card, 4);
  EXPECT_EQ(h.file_size, 4 * 2880);

  HeaderCards e = read_header(dir / "t.fits", 2880, {.require_simple = false});
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.end_card, 42);
  EXPECT_EQ(e.header_length(), 5760);
  EXPECT_EQ(e.quoted("XTENSION").value_or(""), "BINTABLE");
  EXPECT_EQ(e.find("TTYPE1"), 2);
  EXPECT_EQ(e.find("TTYPE10"), 11);
  // Looking for the extension where there is none: the end of the file comes first.
  EXPECT_EQ(read_header(dir / "t.fits", 4 * 2880, {.require_simple = false}).status, HeaderStatus::NoEnd);
}

TEST(FitsHeaderFile, StatusOfUnusableFiles) {
  ScratchDir dir;
  write_file(dir / "empty.fits", "");
  write_file(dir / "text.fits", "hello world");
  write_file(dir / "noend.fits", block({"SIMPLE  =                    T", "NAXIS   =                    0"}));
  std::filesystem::create_directory(dir / "folder.fits");
  EXPECT_EQ(read_header(dir / "missing.fits").status, HeaderStatus::Empty);
  EXPECT_EQ(read_header(dir / "empty.fits").status, HeaderStatus::Empty);
  EXPECT_EQ(read_header(dir / "text.fits").status, HeaderStatus::NotSimple);
  HeaderCards no_end = read_header(dir / "noend.fits");
  EXPECT_EQ(no_end.status, HeaderStatus::NoEnd);
  EXPECT_EQ(no_end.reads, 37);  // 36 cards and the read that met the end of the file
  EXPECT_EQ(no_end.header_length(), 0);
  EXPECT_EQ(read_header(dir / "folder.fits").status, HeaderStatus::ReadError);
}

TEST(FitsHeaderImage, CardsDroppedOrBlankedBeforeEndOnly) {
  const std::string header = block({"SIMPLE  =                    T", "BITPIX  =                   16",
                                    "BLANK   =               -32768", "NAXIS   =                    0",
                                    "END", "BLANK   =                    1"});
  auto blank = [](std::string_view keyword) { return keyword == "BLANK"; };
  // Dropped: the cards behind it move up, END ends the header and blanks fill its block; a card after END is never
  // chosen, and it does not stay behind END either.
  std::string expected = block({"SIMPLE  =                    T", "BITPIX  =                   16",
                                "NAXIS   =                    0", "END"});
  EXPECT_EQ(without_cards(header, blank), expected);
  // Blanked: every other card keeps its place.
  std::string blanked = header;
  blank_out_cards(blanked, blank);
  expected = block({"SIMPLE  =                    T", "BITPIX  =                   16", "",
                    "NAXIS   =                    0", "END", "BLANK   =                    1"});
  EXPECT_EQ(blanked, expected);
}

// A header whose END lies in a later block than the cards left need: the header ends with the block of the new
// END, so that the data unit follows it (a header kept at its old length put the data a block late). END on card
// 36, 37 and 72, with one card or two dropped.
TEST(FitsHeaderImage, DroppedCardsShortenTheHeaderToTheBlockOfEnd) {
  auto header_of = [](int end_card, int scaling_at) {
    std::vector<std::string> cards = {"SIMPLE  =                    T"};
    while (static_cast<int>(cards.size()) < end_card - 1) {
      const int n = static_cast<int>(cards.size()) + 1;
      cards.push_back(n == scaling_at       ? "BSCALE  =                  2.0"
                      : n == scaling_at + 1 ? "BZERO   =                 10.0"
                                            : "FILL" + std::to_string(n) + " =                    " + std::to_string(n));
    }
    cards.push_back("END");
    return block(cards);
  };
  auto scaling = [](std::string_view keyword) { return keyword == "BSCALE" || keyword == "BZERO"; };
  struct Case {
    int end_card, scaling_at;
    std::size_t length;
    int new_end;
  } const cases[] = {
      {36, 5, 2880, 34},   // END on the last card of a block: it moves up, the length stays
      {37, 5, 2880, 35},   // END alone in its block: that block goes
      {37, 35, 2880, 35},  // the cards dropped stand right in front of END
      {72, 40, 5760, 70},  // two blocks: END moves up within the second
      {74, 2, 5760, 72},   // three blocks with END on card 74: it ends on the last card of the second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end_card);
    const std::string header = header_of(c.end_card, c.scaling_at);
    ASSERT_EQ(parse_header(header).end_card, c.end_card);
    const std::string dropped = without_cards(header, scaling);
    ASSERT_EQ(dropped.size(), c.length);
    const HeaderCards h = parse_header(dropped);
    EXPECT_EQ(h.end_card, c.new_end);
    EXPECT_EQ(h.header_length(), static_cast<int64_t>(c.length));
    EXPECT_EQ(h.find("BSCALE") + h.find("BZERO"), 0);
    EXPECT_EQ(dropped.substr(static_cast<std::size_t>(c.new_end) * 80), std::string(c.length - c.new_end * 80u, ' '));
    // Every other card in its order.
    std::string others;
    for (std::size_t at = 0; at < header.size(); at += 80)
      if (!scaling(card_keyword(std::string_view(header).substr(at, 80)))) others += header.substr(at, 80);
    others.resize(c.length, ' ');
    EXPECT_EQ(dropped, others);
  }
  // Without END, an image keeps its length.
  const std::string no_end(2 * 2880, ' ');
  EXPECT_EQ(without_cards(no_end, scaling).size(), no_end.size());
}

}  // namespace
}  // namespace telk::fits
