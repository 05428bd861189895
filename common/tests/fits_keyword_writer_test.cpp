#include "common/fits_keyword_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fits_card.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::fits {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// A FITS file image: the given cards (END added when `with_end`), blank-padded to whole blocks, then `data`.
std::string fits_image(const std::vector<std::string>& cards, const std::string& data, bool with_end = true) {
  std::string bytes;
  for (const std::string& c : cards) bytes += pad_card(c);
  if (with_end) bytes += end_card();
  bytes.resize(static_cast<size_t>(round_up_to_block(static_cast<int64_t>(bytes.size()))), ' ');
  return bytes + data;
}

std::vector<std::string> image_cards(int count) {
  std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                  -32",
                                    "NAXIS   =                    2", "NAXIS1  =                    4",
                                    "NAXIS2  =                    2"};
  while (static_cast<int>(cards.size()) < count) cards.push_back("COMMENT card " + std::to_string(cards.size() + 1));
  return cards;
}

std::string data_bytes() {
  std::string data;
  for (int i = 0; i < 2880; ++i) data += static_cast<char>(i * 7 % 251);
  return data;
}

std::string card_at(const std::string& bytes, int n) { return bytes.substr(static_cast<size_t>(n - 1) * 80, 80); }

class KeywordWriterFile : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::filesystem::path path = dir / "frame.fits";
};

TEST_F(KeywordWriterFile, FullHeaderGrowsByOneBlockAndKeepsTheData) {
  write_file(path, fits_image(image_cards(35), data_bytes()));
  KeywordWriteResult r = write_keyword(PairRewrite(path), path, "EXPTIME", "300.0", false);
  ASSERT_EQ(r.status, KeywordWriteStatus::Written) << r.message;
  EXPECT_TRUE(r.grew);
  EXPECT_EQ(r.header_length, 5760);
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 5760u + 2880u);
  EXPECT_EQ(card_at(bytes, 35), pad_card("COMMENT card 35"));
  EXPECT_EQ(card_at(bytes, 36), pad_card("EXPTIME = 300.0"));
  EXPECT_EQ(card_at(bytes, 37), end_card());
  EXPECT_EQ(bytes.substr(37 * 80, 5760 - 37 * 80), std::string(5760 - 37 * 80, ' '));
  EXPECT_EQ(bytes.substr(5760), data_bytes());
  EXPECT_FALSE(std::filesystem::exists(dir / "frame.fits.tmp"));
}

// A header changed in place no longer matches the checksums another program wrote: CHECKSUM and DATASUM are blanked
// out where they stand (in a header that fills its blocks too, which grows), so that fitsverify and astropy find
// the file sound; the data stay as they were. Written on purpose, a checksum card is simply written.
TEST_F(KeywordWriterFile, ChecksumsOfAnotherProgramAreBlankedWhenTheHeaderChanges) {
  std::vector<std::string> full = image_cards(34);
  full.push_back("CHECKSUM= 'AbCdEfGhAbCdEfGh'   / HDU checksum");
  full.push_back("DATASUM = '123456'             / data unit checksum");
  write_file(path, fits_image(full, data_bytes()));
  ASSERT_TRUE(write_keyword(PairRewrite(path), path, "OBJECT", "star", true).ok());
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 3u * 2880u);  // grown by one block
  EXPECT_EQ(card_at(bytes, 35), std::string(80, ' '));
  EXPECT_EQ(card_at(bytes, 36), std::string(80, ' '));
  EXPECT_EQ(card_at(bytes, 37), pad_card("OBJECT  = 'star'"));
  EXPECT_EQ(bytes.substr(2 * 2880), data_bytes());

  std::string in_memory = fits_image({"SIMPLE  =                    T", "NAXIS   =                    0",
                                      "DATASUM = '0'"}, "");
  ASSERT_TRUE(write_keyword_in_header(in_memory, "EXPTIME", "60.", false).ok());
  EXPECT_EQ(card_at(in_memory, 3), std::string(80, ' '));
  ASSERT_TRUE(write_keyword_in_header(in_memory, "DATASUM", "7", true).ok());
  EXPECT_EQ(card_at(in_memory, 3), pad_card("DATASUM = '7'"));

  TELK_REQUIRE_PEER("fitsverify");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const auto made = telk::testing::make_foreign_fits(dir.path() / "kit");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (const char* name : {"checksum16.fits", "checksum32f.fits"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = dir.path() / "kit" / name;
    const std::string before = read_file(file);
    ASSERT_TRUE(write_keyword(PairRewrite(file), file, "EXPTIME", "600.", false).ok());
    ASSERT_TRUE(write_keyword(PairRewrite(file), file, "OBJECT", "HD 1234", true).ok());
    const auto verified = telk::testing::run({"fitsverify", "-q", file.string()});
    EXPECT_NE(verified.out.find("verification OK"), std::string::npos) << verified.out << verified.err;
    const std::string after = read_file(file);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(2880), before.substr(2880));
    const auto read = telk::testing::run_python(
        "import sys\nfrom astropy.io import fits\nh = fits.open(sys.argv[1], checksum=True)[0].header\n"
        "print('CHECKSUM' in h, 'DATASUM' in h, h['EXPTIME'], h['OBJECT'])\n",
        {file.string()});
    EXPECT_EQ(read.out, "False False 600.0 HD 1234\n") << read.err;
  }
}

TEST_F(KeywordWriterFile, NewCardsGoIntoTheFirstBlankCardElseInPlaceOfEnd) {
  struct {
    int cards_before_end;
    int blank_card;  // 0: none
    int new_card;
    int end_after;
  } cases[] = {{35, 20, 20, 36}, {29, 0, 30, 31}, {29, 12, 12, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards_before_end);
    std::vector<std::string> cards = image_cards(c.cards_before_end);
    if (c.blank_card) cards[static_cast<size_t>(c.blank_card - 1)] = "";
    write_file(path, fits_image(cards, data_bytes()));
    KeywordWriteResult r = write_keyword(PairRewrite(path), path, "DATE-OBS", "2004-05-06", true);
    ASSERT_EQ(r.status, KeywordWriteStatus::Written);
    EXPECT_FALSE(r.grew);
    EXPECT_EQ(r.header_length, 2880);
    EXPECT_EQ(r.card, c.new_card);
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 2880u * 2);
    EXPECT_EQ(card_at(bytes, c.new_card), pad_card("DATE-OBS= '2004-05-06'"));
    EXPECT_EQ(card_at(bytes, c.end_after), end_card());
    EXPECT_EQ(bytes.substr(2880), data_bytes());
  }
}

TEST_F(KeywordWriterFile, ExistingCardsChangeInPlaceAndKeywordsMatchWhole) {
  std::vector<std::string> cards = image_cards(5);
  cards.push_back("UT-TIME = '01:02:03'         / start");
  cards.push_back("EXPTIME =                300.0 / exposure time");
  cards.push_back("HISTORY old history");
  write_file(path, fits_image(cards, data_bytes()));

  ASSERT_EQ(write_keyword(PairRewrite(path), path, "EXPTIME", "1200.5", false).status, KeywordWriteStatus::Written);
  ASSERT_EQ(write_keyword(PairRewrite(path), path, "UT", "04:05:06", true).status, KeywordWriteStatus::Written);
  ASSERT_EQ(write_keyword(PairRewrite(path), path, "HISTORY", "second", true).status, KeywordWriteStatus::Written);
  std::string bytes = read_file(path);
  EXPECT_EQ(card_at(bytes, 6), pad_card("UT-TIME = '01:02:03'         / start"));
  EXPECT_EQ(card_at(bytes, 7), pad_card("EXPTIME =               1200.5 / exposure time"));
  EXPECT_EQ(card_at(bytes, 8), pad_card("HISTORY old history"));
  EXPECT_EQ(card_at(bytes, 9), pad_card("UT      = '04:05:06'"));
  EXPECT_EQ(card_at(bytes, 10), pad_card("HISTORY = 'second'"));
  EXPECT_EQ(card_at(bytes, 11), end_card());
  EXPECT_EQ(bytes.size(), 5760u);
}

TEST_F(KeywordWriterFile, AbsentKeywordIsNotAddedWhenAddingIsOff) {
  std::string original = fits_image(image_cards(5), data_bytes());
  write_file(path, original);
  KeywordWriteResult r = write_keyword(PairRewrite(path), path, "NAXIS3", "1", false, {.add_when_missing = false});
  EXPECT_EQ(r.status, KeywordWriteStatus::NotAdded);
  EXPECT_EQ(r.header_length, 2880);
  EXPECT_EQ(read_file(path), original);
}

TEST_F(KeywordWriterFile, UnusableFilesAreLeftAlone) {
  struct {
    const char* name;
    std::string bytes;  // empty string with `create` false: no file
    bool create;
    KeywordWriteStatus status;
  } cases[] = {
      {"missing", "", false, KeywordWriteStatus::Empty},
      {"empty", "", true, KeywordWriteStatus::Empty},
      {"not FITS", std::string(2880, 'x'), true, KeywordWriteStatus::NotSimple},
      {"no END", fits_image(image_cards(5), "", false), true, KeywordWriteStatus::NoEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path p = dir / c.name;
    if (c.create) write_file(p, c.bytes);
    KeywordWriteResult r = write_keyword(PairRewrite(p), p, "OBJECT", "M31", true);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header_length, 0);
    if (c.create) {
      EXPECT_EQ(read_file(p), c.bytes);
    } else {
      EXPECT_FALSE(std::filesystem::exists(p));
    }
  }
}

// END and the empty keyword name no card that may be written: a valued END card followed by a second END would
// end the header before the data begin. Blanks around a keyword do not make it another one.
TEST_F(KeywordWriterFile, EndAndEmptyKeywordsAreRefused) {
  const std::string original = fits_image(image_cards(5), data_bytes());
  struct Case { std::string keyword; bool is_text; KeywordWriteStatus status; std::string card6; };
  const Case cases[] = {
      {"END", false, KeywordWriteStatus::BadKeyword, "END"},
      {std::string("END\0", 4), false, KeywordWriteStatus::BadKeyword, "END"},  // read as END all the same
      {"end", false, KeywordWriteStatus::BadKeyword, "END"},  // END to the readers that ignore case
      {"END ", false, KeywordWriteStatus::BadKeyword, "END"},
      {"  END", true, KeywordWriteStatus::BadKeyword, "END"},
      {"", true, KeywordWriteStatus::BadKeyword, "END"},
      {"        ", false, KeywordWriteStatus::BadKeyword, "END"},
      // A keyword that leaves no room on its card for "= " and a value could never be found again.
      {std::string(77, 'K'), false, KeywordWriteStatus::BadKeyword, "END"},
      // A number is written whole or not at all: cut at the card's end, 300.5 would read back as 30 (found by
      // fuzzing with a keyword of 74 characters and 1200.5).
      {std::string(76, 'K'), false, KeywordWriteStatus::BadKeyword, "END"},
      {std::string(74, 'K'), false, KeywordWriteStatus::BadKeyword, "END"},
      {std::string(73, 'K'), false, KeywordWriteStatus::Written, std::string(73, 'K') + "= 300.5"},
      // Longer words that begin with END are keywords like any other.
      {"ENDX", false, KeywordWriteStatus::Written, "ENDX    = 300.5"},
      {"TELK-RA ", false, KeywordWriteStatus::Written, "TELK-RA = 300.5"},
      // Found by fuzzing: the blanks around a keyword are not part of its card.
      {"  OBJAT" + std::string(100, ' '), true, KeywordWriteStatus::Written, "OBJAT   = '300.5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.keyword + "'");
    write_file(path, original);
    const KeywordWriteResult r = write_keyword(PairRewrite(path), path, c.keyword, "300.5", c.is_text && c.status == KeywordWriteStatus::Written);
    EXPECT_EQ(r.status, c.status) << r.message;
    const std::string bytes = read_file(path);
    EXPECT_EQ(card_at(bytes, 6), pad_card(c.card6));
    if (c.status == KeywordWriteStatus::BadKeyword) {
      EXPECT_EQ(bytes, original);
      EXPECT_FALSE(r.message.empty());
    } else {
      EXPECT_EQ(card_at(bytes, 7), end_card());
      EXPECT_EQ(bytes.substr(2880), data_bytes());
    }
  }
}

// A growth whose copy cannot be made must leave the original exactly as it was, with no copy lying about.
// A text that a header cannot hold is refused by name, on a file (existing card, new card, full header) and in a
// header in memory alike, and nothing changes.
TEST_F(KeywordWriterFile, TextsAHeaderCannotHoldAreRefusedAndChangeNothing) {
  const std::string name = "my star \xc3\xbc.fds";
  for (int cards : {6, 35}) {
    for (const char* keyword : {"TELK-FDS-FILE", "OBJECT"}) {
      SCOPED_TRACE(std::to_string(cards) + " " + keyword);
      std::vector<std::string> c = image_cards(cards);
      c.push_back("OBJECT  = 'M31'");
      const std::string before = fits_image(c, data_bytes());
      write_file(path, before);
      const KeywordWriteResult r = write_keyword(PairRewrite(path), path, keyword, name, true);
      EXPECT_EQ(r.status, KeywordWriteStatus::NotText);
      EXPECT_FALSE(r.ok());
      EXPECT_NE(r.message.find("'" + name + "' cannot stand in a FITS header"), std::string::npos) << r.message;
      EXPECT_EQ(read_file(path), before);
      std::string header = before.substr(0, before.size() - 2880);
      const std::string header_before = header;
      EXPECT_EQ(write_keyword_in_header(header, keyword, name, true).status, KeywordWriteStatus::NotText);
      EXPECT_EQ(header, header_before);
    }
  }
  write_file(path, fits_image(image_cards(6), data_bytes()));
  EXPECT_EQ(write_keyword(PairRewrite(path), path, "K\xc3\x9c", "1", false).status, KeywordWriteStatus::NotText);
  EXPECT_EQ(write_keyword(PairRewrite(path), path, "EXPTIME", "3\t0", false).status, KeywordWriteStatus::NotText);
}

TEST_F(KeywordWriterFile, FailedCopyLeavesTheOriginalIntact) {
  std::string original = fits_image(image_cards(35), data_bytes() + data_bytes() + data_bytes());
  write_file(path, original);

  // Files and folders the user keeps under the copy's names are never touched: the copy takes the next free name.
  write_file(dir / "frame.fits.tmp", "the user's notes");
  std::filesystem::create_directory(dir / "frame.fits.tmp1");
  KeywordWriteResult r = write_keyword(PairRewrite(path), path, "KEPT", "1", false);
  EXPECT_EQ(r.status, KeywordWriteStatus::Written) << r.message;
  EXPECT_EQ(read_file(dir / "frame.fits.tmp"), "the user's notes");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "frame.fits.tmp1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "frame.fits.tmp2"));
  EXPECT_EQ(read_file(path).size(), original.size() + 2880);
  std::filesystem::remove(dir / "frame.fits.tmp");
  std::filesystem::remove(dir / "frame.fits.tmp1");
  write_file(path, original);

  // The disk fills up in the middle of the copy: a file-size limit below the copy's size makes the write fail.
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = original.size() + 1000;  // the grown copy needs 2880 more
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  r = write_keyword(PairRewrite(path), path, "EXPTIME", "300.0", false);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.status, KeywordWriteStatus::IoError);
  EXPECT_EQ(read_file(path), original);
  EXPECT_FALSE(std::filesystem::exists(dir / "frame.fits.tmp"));

  // With room again the same call succeeds.
  r = write_keyword(PairRewrite(path), path, "EXPTIME", "300.0", false);
  EXPECT_EQ(r.status, KeywordWriteStatus::Written);
  EXPECT_EQ(read_file(path).size(), original.size() + 2880);
}

// The card a longer number leaves behind is still one that a FITS reader takes apart: astropy reads the new
// value and the old comment.
TEST_F(KeywordWriterFile, LongerNumberLeavesAReadableCard) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  std::vector<std::string> cards = image_cards(5);
  cards.push_back("EXPTIME = 300.0 / Exposure time");
  write_file(path, fits_image(cards, data_bytes()));
  ASSERT_EQ(write_keyword(PairRewrite(path), path, "EXPTIME", "1234.56789", false).status, KeywordWriteStatus::Written);
  auto r = telk::testing::run_python(
      "import sys, warnings\n"
      "warnings.simplefilter('error')\n"
      "from astropy.io import fits\n"
      "h = fits.getheader(sys.argv[1])\n"
      "print(repr(h['EXPTIME']), h.comments['EXPTIME'])\n",
      {path.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1234.56789 Exposure time\n");
}

struct UpdateCase {
  const char* name;
  const char* card;
  const char* value;
  bool is_text;
  bool blank_apostrophes;
  const char* expected;
};

const UpdateCase kUpdateCases[] = {
    // Found by fuzzing: a card without "=" whose keyword reads as a number lost its keyword to the value.
    {"a card without '=' gets a new card, its numeric keyword kept", "            17", "04:05:06", false, true,
     "17      = 04:05:06"},
    {"a word that begins like a number is replaced whole", "OBSTYPE = ERROR              / kind", "12.5", false,
     false, "OBSTYPE =                 12.5 / kind"},
    {"a word value beginning with D is no number either", "IMAGETYP= DARK", "3", false, false,
     "IMAGETYP=                    3"},
    {"number ends where the old one ended", "EXPTIME =                300.0 / exposure time", "1200.5", false,
     false, "EXPTIME =               1200.5 / exposure time"},
    {"number beyond column 67 is pulled back to 67",
     "LONGNUM =                                                                1234567", "42", false, false,
     "LONGNUM =                                                        42"},
    {"number longer than the room starts after '= '", "NAXIS1  =                 1024", "123456789012345678901234",
     false, false, "NAXIS1  = 123456789012345678901234"},
    {"text inside the old quotes keeps the comment", "OBJECT  = 'M31     '           / name", "NGC224", true,
     false, "OBJECT  = 'NGC224  '           / name"},
    {"longer text drops the comment", "OBJECT  = 'M31     '           / name", "Andromeda Galaxy", true, false,
     "OBJECT  = 'Andromeda Galaxy'"},
    {"text with an apostrophe is doubled", "OBJECT  = 'M31     '", "O'Brien", true, false,
     "OBJECT  = 'O''Brien'"},
    {"text into a card without quotes", "EXPTIME =                300.0 / exposure time", "abc", true, false,
     "EXPTIME = 'abc'                / exposure time"},
    // Apostrophes in the comment are no quoted value: the text replaces the number, not part of the comment.
    {"text over a number whose comment holds two apostrophes", "EXPTIME =                300.0 / it's Bob's",
     "abc", true, false, "EXPTIME = 'abc'                / it's Bob's"},
    // A value that only begins with number characters ("01:02:03", "5 km") is not a number to write over: writing
    // the new number over its first characters would leave " 7:02:03" behind, a value no reader can take.
    {"number over a time text when apostrophes are blanked", "TIME-OBS= '01:02:03'         / start", "7", false,
     true, "TIME-OBS=                    7 / start"},
    {"number over a number followed by a word", "EXPTIME =                  300 s / exposure", "1200.5", false,
     false, "EXPTIME =               1200.5   / exposure"},
    {"number over a quoted number when apostrophes are blanked", "EXPTIME = '300.0'", "1200.5", false, true,
     "EXPTIME = 1200.5"},
    {"number over a quoted number otherwise", "EXPTIME = '300.0'", "1200.5", false, false,
     "EXPTIME =               1200.5"},
    {"number over T", "EXTEND  =                    T / extensions", "1", false, false,
     "EXTEND  =                    1 / extensions"},
    {"card that began with blanks moves to column 1", "   BZERO   =        32768.0", "0.0", false, false,
     "BZERO   =            0.0"},
    // A longer number never runs over the comment behind the old one: the comment moves behind the new value.
    {"longer number after a left-justified one keeps the comment", "EXPTIME = 300.0 / Exposure time",
     "1234.56789", false, false, "EXPTIME = 1234.56789 / Exposure time"},
    {"number that fits before the comment stays in place", "EXPTIME = 300.0 / Exposure time", "12.5", false,
     false, "EXPTIME =  12.5 / Exposure time"},
    {"longer number would reach the comment's slash", "EXPTIME =                300.0 / exposure time",
     "-1.23456789012345E-005", false, false, "EXPTIME = -1.23456789012345E-005 / exposure time"},
    {"comment that no longer fits is dropped",
     "TELK-RVSHIFT = 0.0 / a very long comment that fills the card up to its very last column ...", "-12.3456789",
     false, false, "TELK-RVSHIFT = -12.3456789"},
};

// Blanking the apostrophes of an old text value before a number is written over it leaves the keyword field alone,
// whatever it holds (before, a keyword with an apostrophe lost it and the card no longer had its keyword).
TEST(FitsCardUpdate, BlankedApostrophesLeaveTheKeyword) {
  for (const char* old : {"A'B     = '300.0'", "CDEL''  = 'x'", "CDEL''  = -Y"}) {
    SCOPED_TRACE(old);
    const std::string keyword(card_keyword(pad_card(old)));
    const std::string updated =
        updated_card(pad_card(old), keyword, "7", false, {.blank_apostrophes_for_number = true}).value();
    EXPECT_EQ(card_keyword(updated), keyword);
    EXPECT_EQ(scan_card_number(updated).value, 7.0);
  }
}

TEST(FitsCardUpdate, WholeCards) {
  for (const UpdateCase& c : kUpdateCases) {
    SCOPED_TRACE(c.name);
    std::string keyword = card_keyword(c.card);
    EXPECT_EQ(updated_card(pad_card(c.card), keyword, c.value, c.is_text,
                           {.blank_apostrophes_for_number = c.blank_apostrophes})
                  .value(),
              pad_card(c.expected));
  }
}

}  // namespace
}  // namespace telk::fits

namespace telk::fits {
namespace {

// The header built in memory is the header the same writes give on a file: cards replaced, blank cards and END's
// place taken, the full header grown, HISTORY added each time, bad keywords refused.
TEST_F(KeywordWriterFile, InMemoryHeaderTakesTheSameWritesAsTheFile) {
  const std::string start = fits_image(image_cards(30), "");
  write_file(path, start + data_bytes());
  std::string memory = start;
  struct Write {
    const char* keyword;
    const char* value;
    bool text;
  };
  const Write writes[] = {{"EXPTIME", "300.0", false}, {"OBJECT", "Vega", true},     {"NAXIS1", " 5", false},
                          {"HISTORY", "one", true},    {"HISTORY", "two", true},     {"TELK-MASK", "/a/b.msk", true},
                          {"OBJECT", "HD 1", true},    {"CDELT1", "1.", false},      {"CRVAL1", "1.", false},
                          {"CTYPE1", "PIXEL", true},   {"END", "1", false},          {"APNUM1", "1 1", true}};
  KeywordWriteOptions options;
  options.blank_apostrophes_for_number = true;
  for (const Write& w : writes) {
    SCOPED_TRACE(w.keyword);
    const KeywordWriteResult on_file = write_keyword(PairRewrite(path), path, w.keyword, w.value, w.text, options);
    const KeywordWriteResult in_memory = write_keyword_in_header(memory, w.keyword, w.value, w.text, options);
    EXPECT_EQ(in_memory.status, on_file.status);
    EXPECT_EQ(in_memory.header_length, on_file.header_length);
    EXPECT_EQ(in_memory.grew, on_file.grew);
    EXPECT_EQ(in_memory.card, on_file.card);
  }
  const std::string bytes = read_file(path);
  ASSERT_EQ(memory.size(), 5760u);  // grown once
  EXPECT_EQ(bytes.substr(0, memory.size()), memory);
  EXPECT_EQ(bytes.substr(memory.size()), data_bytes());
  // A header image that is no FITS header is refused.
  std::string plain = "not a header";
  EXPECT_EQ(write_keyword_in_header(plain, "A", "1", false).status, KeywordWriteStatus::NotSimple);
  EXPECT_EQ(plain, "not a header");
}


// One editor for many writes must leave exactly what a parse of the header before every write leaves
// (write_keyword_in_header), card for card and result for result: new cards in blank cards and in place of END across
// several grown blocks, stale checksums blanked and their cards then taken, the first of two cards of a keyword
// changed, a keyword whose card cannot be found again (an inner blank) added anew each time, refusals.
TEST(HeaderCardEditor, ManyWritesLeaveWhatAParseBeforeEachWriteLeaves) {
  std::vector<std::string> cards = image_cards(5);
  cards.insert(cards.end(), {"OBJECT  = 'first'", "", "CHECKSUM= 'abc'", "DATASUM = '12'", "OBJECT  = 'second'",
                             "", "  EXPTIME =   300", "TELK-LONG-KEYWORD = 4", "HISTORY one"});
  std::string tail = "behind the header";
  const std::string start = fits_image(cards, tail);
  struct Write {
    std::string keyword, value;
    bool text;
    bool add;
  };
  std::vector<Write> writes = {{"OBJECT", "Vega", true, true},  {"EXPTIME", "1200.5", false, true},
                               {"A B", "1", false, true},       {"A B", "2", false, true},
                               {"NOTHERE", "1", false, false},  {"TELK-LONG-KEYWORD", "5", false, true},
                               {"END", "1", false, true},       {"", "1", false, true},
                               {"CHECKSUM", "xyz", true, true}, {"HISTORY", "two", true, true}};
  // Thousands of rows' cards, as the extraction's writer sets them, with some changed again on the way.
  for (int k = 1; k <= 300; ++k) {
    writes.push_back({"APNUM" + std::to_string(k), std::to_string(k) + " " + std::to_string(k), true, true});
    if (k % 50 == 0) writes.push_back({"APNUM" + std::to_string(k / 2), "changed", true, true});
    if (k == 120) writes.push_back({"DATASUM", "7", true, true});
  }
  std::string one = start, each = start;
  HeaderCardEditor editor(one);
  int grown = 0;
  for (const Write& w : writes) {
    SCOPED_TRACE(w.keyword + " = " + w.value);
    KeywordWriteOptions options;
    options.blank_apostrophes_for_number = true;
    options.add_when_missing = w.add;
    const KeywordWriteResult a = editor.set(w.keyword, w.value, w.text, options);
    const KeywordWriteResult b = write_keyword_in_header(each, w.keyword, w.value, w.text, options);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.header_length, b.header_length);
    EXPECT_EQ(a.grew, b.grew);
    EXPECT_EQ(a.card, b.card);
    ASSERT_EQ(one, each);
    grown += a.grew ? 1 : 0;
  }
  EXPECT_GE(grown, 8);
  // The data behind the header stayed behind it; the first new card took the first blank card (card 7).
  EXPECT_EQ(one.substr(one.size() - tail.size()), tail);
  EXPECT_EQ(card_at(one, 7), pad_card("A B     = 1"));
  EXPECT_EQ(card_at(one, 6), pad_card("OBJECT  = 'Vega '"));
  EXPECT_EQ(card_at(one, 10), pad_card("OBJECT  = 'second'"));
  // A header that takes no card: every write says so and changes nothing.
  std::string plain = "not a header";
  HeaderCardEditor refusing(plain);
  EXPECT_EQ(refusing.set("A", "1", false).status, KeywordWriteStatus::NotSimple);
  EXPECT_EQ(refusing.set("B", "1", false).status, KeywordWriteStatus::NotSimple);
  EXPECT_EQ(plain, "not a header");
}

}  // namespace
}  // namespace telk::fits
