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
  // Dropped: the cards behind it (END and what follows) move up and blank fills the end, the length stays; a card
  // after END is never chosen.
  std::string expected = block({"SIMPLE  =                    T", "BITPIX  =                   16",
                                "NAXIS   =                    0", "END", "BLANK   =                    1"});
  EXPECT_EQ(without_cards(header, blank), expected);
  // Blanked: every other card keeps its place.
  std::string blanked = header;
  blank_out_cards(blanked, blank);
  expected = block({"SIMPLE  =                    T", "BITPIX  =                   16", "",
                    "NAXIS   =                    0", "END", "BLANK   =                    1"});
  EXPECT_EQ(blanked, expected);
}

}  // namespace
}  // namespace telk::fits
