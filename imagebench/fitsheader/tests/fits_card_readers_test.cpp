/*
 * Checks the functions that read and set header cards, on literal cards and on small FITS files
 * written into a scratch directory. The parsers turn a card into a number or a word and report the
 * columns used; the finders look a keyword up in a file; the writers change a file under the
 * PairRewrite of its pair, passed as a temporary that lives for the one call. Outputs often start
 * at odd values such as 7 or 99, so that a result left as passed differs from one that was set.
 * Refused changes are checked by comparing the file's bytes before and after.
 */
#include "imagebench/fitsheader/fits_card_readers.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <utility>

#include "imagebench/fitsheader/tests/fits_test_files.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;
using namespace telk::imagebench::testing;

// The keyword writers take the held transaction of the file's pair: a call without it does not compile.
template <typename... A>
concept updates_keyword = requires(A&&... a) { UpdateFitsKeyword(std::forward<A>(a)...); };
template <typename... A>
concept sets_keyword = requires(A&&... a) { SetFitsKeyword(std::forward<A>(a)...); };
template <typename... A>
concept clears_extend = requires(A&&... a) { ClearExtendKeyword(std::forward<A>(a)...); };
using Path = const std::filesystem::path&;
// Each refusal below stands beside the same call accepted with the PairRewrite in front. Without
// the accepted twin, a wrong argument type in the list would make the refusal true for another
// reason than the missing transaction.
static_assert(updates_keyword<const PairRewrite&, uint8_t&, const std::string&, const std::string&, int16_t, Path, int32_t&>);
static_assert(!updates_keyword<uint8_t&, const std::string&, const std::string&, int16_t, Path, int32_t&>);
static_assert(sets_keyword<const PairRewrite&, uint8_t&, const std::string&, const std::string&, int16_t, Path, int32_t&>);
static_assert(!sets_keyword<uint8_t&, const std::string&, const std::string&, int16_t, Path, int32_t&>);
static_assert(clears_extend<const PairRewrite&, int16_t&, Path, int32_t>);
static_assert(!clears_extend<int16_t&, Path, int32_t>);

TEST(ParseFitsCardNumber, ValueAndColumns) {
  struct {
    const char* card;
    double value;
    int16_t start;  // expected; 77 stands for "as passed"
    // Columns count from 1: in the first card "=" is column 9, the value field begins at 10 and
    // "1.5D3" fills 26 to 30. The SIMPLE card holds no number: the value becomes 0, the start is
    // not touched, and the end is 29, the column before the T.
    int16_t end;
  } cases[] = {
      {"X       =                1.5D3", 1500, 10, 30},
      // A lower-case exponent letter is an exponent too (the number ends in column 30, not 28).
      {"X       =                1.5e3", 1500, 10, 30},
      {"X       =                1.5e3 / comment", 1500, 10, 30},
      {"EXPTIME =                300.0 / exposure", 300, 10, 30},
      {"SIMPLE  =                    T", 0, 77, 29},
      {"JD      =           2450000.456", 2450000.456, 10, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    double value = -1;
    int16_t start = 77, end = 0;
    ParseFitsCardNumber(value, c.card, start, end);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

// Each card goes through both integer overloads. 2.5 and 3.5 both lie halfway and go to the even
// neighbours 2 and 4, where rounding up would give 3 and 4. 1E6 does not fit 16 bits and is held
// at 32767 instead of wrapping, while the 32-bit result keeps 1000000.
TEST(ParseFitsCardNumber, IntegerVariablesRoundHalvesToEven) {
  struct {
    const char* card;
    int16_t as_int16;
    int32_t as_int32;
  } cases[] = {{"A = 2.5", 2, 2}, {"A = 3.5", 4, 4}, {"A = -2.5", -2, -2}, {"A = 1E6", 32767, 1000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    int16_t small = 0, start = 0, end = 0;
    int32_t wide = 0;
    ParseFitsCardNumber(small, c.card, start, end);
    ParseFitsCardNumber(wide, c.card, start, end);
    EXPECT_EQ(small, c.as_int16);
    EXPECT_EQ(wide, c.as_int32);
  }
}

// The columns passed in select the mode. With both at 0 the first word of the value is taken and
// its bounds are returned; with bounds given, the text strictly between them is cut out and the
// bounds stay.
TEST(ParseFitsCardText, FirstWordOrColumns) {
  std::string result;
  int16_t start = 0, end = 0;
  ParseFitsCardText(result, "XTENSION= 'BINTABLE'           / binary table extension", start, end);
  EXPECT_EQ(result, "BINTABLE");
  EXPECT_EQ(start, 11);  // after the skipped apostrophe
  EXPECT_EQ(end, 20);
  // The assignments inside the call reset the bounds; left at 11 and 20 from the call before, they
  // would ask for a cut by columns instead of the first word.
  ParseFitsCardText(result, "OBJECT  = 'two words'", start = 0, end = 0);
  EXPECT_EQ(result, "two");
  start = 10;
  end = 20;
  ParseFitsCardText(result, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", start, end);
  // K is letter 11 and S is letter 19, so columns 10 and 20 themselves are left out.
  EXPECT_EQ(result, "KLMNOPQRS");
  EXPECT_EQ(start, 10);
  EXPECT_EQ(end, 20);
}

TEST(FindCardValueInRange, WholeKeywordWithinTheRange) {
  ScratchDir dir;
  auto path = dir / "table.fits";
  write_file(path, fits_image({"SIMPLE  =                    T", "TFORM10 = '40E     '", "TFORM1  = '1D      '",
                               "TUNIT1  = 'Angstrom'           / unit", "EXTEND  =                    T"}));
  // TFORM10 stands in front of TFORM1 in this header, so a search that compared only the beginning
  // of the keyword would return "40E" here.
  EXPECT_EQ(FindCardValueInRange(path, 0, 2880, "TFORM1", 0), "1D");
  EXPECT_EQ(FindCardValueInRange(path, 0, 2880, "TFORM10", 0), "40E");
  EXPECT_EQ(FindCardValueInRange(path, 0, 2880, "TUNIT1", 1), "Angstrom");
  EXPECT_EQ(FindCardValueInRange(path, 0, 2880, "EXTEND", 0), "T");
  EXPECT_EQ(FindCardValueInRange(path, 0, 2880, "TTYPE1", 0), "");
  // The range ends at the last position where a card may begin: card 3 begins at byte 161.
  EXPECT_EQ(FindCardValueInRange(path, 0, 160, "TFORM1", 0), "");
  // The end of the range is inclusive: 161 is just enough for card 3, whose text may run on past
  // it.
  EXPECT_EQ(FindCardValueInRange(path, 80, 161, "TFORM1", 0), "1D");
}

TEST(ReadFitsKeywordValue, FullPrecisionAndFailures) {
  ScratchDir dir;
  auto path = dir / "a.fits";
  write_file(path, fits_image({"SIMPLE  =                    T", "JD      =      2450000.456     / julian",
                               "GAIN    =                1.5d0"}));
  int16_t found = 7;
  double value = 0;
  ReadFitsKeywordValue(found, path, "JD", value);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(value, 2450000.456);
  ReadFitsKeywordValue(found, path, "GAIN", value);
  EXPECT_EQ(value, 1.5);
  // An absent keyword sets the value to 0; the 1.5 of the call before must not survive as if it
  // had been read.
  ReadFitsKeywordValue(found, path, "RDNOISE", value);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(value, 0);
  write_file(dir / "b.fits", "NOT FITS AT ALL");
  // The status is set to 9 again before each failing call, since the 0 left by the previous one
  // would hide a call that does not report.
  ReadFitsKeywordValue(found = 9, dir / "b.fits", "JD", value);
  EXPECT_EQ(found, 0);
  ReadFitsKeywordValue(found = 9, dir / "missing.fits", "JD", value);
  EXPECT_EQ(found, 0);
}

TEST(ClearExtendKeyword, OnlyWithinTheGivenLength) {
  ScratchDir dir;
  const std::string extend_f = card("EXTEND  =                    F / FITS dataset may contain extensions");
  std::vector<std::string> cards = {"SIMPLE  =                    T", "EXTEND  =                    T"};
  write_file(dir / "a.fits", fits_image(cards, std::string(2880, '\0')));
  int16_t changed = 0;
  // Under another pair's transaction the file is not changed.
  write_file(dir / "other.fits", fits_image(cards, std::string(2880, '\0')));
  const std::string before = read_file(dir / "a.fits");
  // The status goes from 5 to 0, so a refused call still reports that nothing was changed.
  ClearExtendKeyword(telk::PairRewrite(dir / "other.fits"), changed = 5, dir / "a.fits", 2880);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(read_file(dir / "a.fits"), before);
  ClearExtendKeyword(telk::PairRewrite(dir / "a.fits"), changed, dir / "a.fits", 2880);
  // -1 is the status for a card that was changed.
  EXPECT_EQ(changed, -1);
  EXPECT_EQ(card_at(read_file(dir / "a.fits"), 2), extend_f);

  // SIMPLE and fillers now take 36 cards, 36 x 80 = 2880 bytes, so the EXTEND card that follows
  // begins just behind the length given to the call and must stay T.
  cards.erase(cards.begin() + 1);
  while (cards.size() < 36) cards.push_back("COMMENT filler");
  cards.push_back("EXTEND  =                    T");  // card 37
  std::string original = fits_image(cards);
  write_file(dir / "b.fits", original);
  ClearExtendKeyword(telk::PairRewrite(dir / "b.fits"), changed, dir / "b.fits", 2880);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(read_file(dir / "b.fits"), original);
}

// 01:02:03 is 3723 s, and 3723 / 86400 = 0.0430902778 of a day after MJD 53131. A time inside the
// date text is passed over for the separate time, a two-digit 04 means 2004, and a refused field
// gives 0. An hour of 25 is not refused but runs into the next day.
TEST(DateTimeToMjd, Table) {
  struct {
    std::string date;
    std::string time;
    double mjd;
  } cases[] = {
      {"2004-05-06", "01:02:03", 53131.04309027778},
      {"2004-05-06", "01_02_03", 53131.04309027778},
      {"2004-05-06T01_02_03", "01:02:03", 53131.04309027778},
      {"2004/05/06", "01 02 03.5", 53131.04309027778 + 0.5 / 86400},
      {"04-05-06", "01:02:03", 53131.04309027778},
      {"2000-02-29", "00:00:00", 51603.0},
      {"2001-02-29", "00:00:00", 0},
      {"2004-05-06", "01:02", 0},
      {"2004-13-06", "01:02:03", 0},
      {"2004-05", "01:02:03", 0},
      {"", "01:02:03", 0},
      {"2004-05-06", "", 0},
      {"2004-O5-06", "01:02:03", 0},
      // Fields whose size would overflow the sums are refused, not computed with.
      {"2004-05-06", "99999999999999999999:02:03", 0},
      {"2004-05-06", "01:99999999999999999999:03", 0},
      {"2004-05-06", "01:02:99999999999999999999", 0},
      {"2004-05-06", "-99999999999999999999:00:00", 0},
      {"2004-05-06", "01:02:1000000001", 0},
      {"2004-05-06", "01:02:" + std::string(400, '9'), 0},
      {"99999999999999999999-05-06", "01:02:03", 0},
      {"2004-05-99999999999999999999", "01:02:03", 0},
      // Large but sane fields are still times: 1e9 seconds are 11574 days and 1 h 46 min 40 s.
      {"2004-05-06", "00:00:1000000000", 53131.0 + 1e9 / 86400},
      {"2004-05-06", "25:00:00", 53132.04166666667},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date + " " + c.time);
    double mjd = -1;
    DateTimeToMjd(mjd, c.date, c.time);
    // 1e-9 day is about 0.09 ms, far below the half second that one of the cases adds.
    EXPECT_NEAR(mjd, c.mjd, 1e-9);
  }
}

TEST(KeywordWriters, StatusAndHeaderLength) {
  ScratchDir dir;
  auto path = dir / "a.fits";
  const std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                          "NAXIS   =                    2", "EXPTIME = '300.0'"};
  write_file(path, fits_image(cards, std::string(2880, '\0')));

  uint8_t status = 7;
  int32_t length = -5;
  UpdateFitsKeyword(telk::PairRewrite(path), status, "EXPTIME", "1200.5", 0, path, length);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(length, 2880);
  // UpdateFitsKeyword replaces the quoted '300.0' in place, so the new value starts near the "="
  // and not right-aligned to column 30, as SetFitsKeyword leaves it below.
  EXPECT_EQ(card_at(read_file(path), 4), card("EXPTIME = 1200.5"));

  write_file(path, fits_image(cards, std::string(2880, '\0')));
  status = 7;
  SetFitsKeyword(telk::PairRewrite(path), status, "EXPTIME", "1200.5", 0, path, length);
  EXPECT_EQ(status, 7);  // left as passed on success
  // Without blanking the apostrophes there is no number to replace: the value is written in the fixed format.
  EXPECT_EQ(card_at(read_file(path), 4), card("EXPTIME =               1200.5"));

  std::string before = read_file(path);
  status = 7;
  // With 0 as the fifth argument a keyword the header lacks is not added; the call still counts as
  // done and returns 1. The OBJECT calls further down pass 1 and do add the card.
  UpdateFitsKeyword(telk::PairRewrite(path), status, "NAXIS3", "1", 0, path, length);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(path), before);

  // END is no keyword to set: both writers fail and leave the file as it was.
  for (const char* keyword : {"END", "END     ", ""}) {
    SCOPED_TRACE(std::string("'") + keyword + "'");
    status = 7;
    length = 2880;
    UpdateFitsKeyword(telk::PairRewrite(path), status, keyword, "300.5", 0, path, length);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(path), before);
    status = 7;
    SetFitsKeyword(telk::PairRewrite(path), status, keyword, "300.5", 0, path, length);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(length, 2880);
    EXPECT_EQ(read_file(path), before);
  }

  // A header that must grow but whose ".tmp" copy cannot be written (the disk is full: a file-size limit below
  // the copy's size): status 0, the file as it was; a file of the user's named "a.fits.tmp" is never touched.
  std::vector<std::string> full = cards;
  while (full.size() < 35) full.push_back("COMMENT filler");
  // 35 cards and END fill the 36 places of one block, so one more card forces a second block and
  // the data must move.
  const std::string full_file = fits_image(full, std::string(2880, '\0'));
  write_file(path, full_file);
  write_file(dir / "a.fits.tmp", "the user's notes");
  status = 7;
  length = 2880;
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring SIGXFSZ turns a write past the limit into an ordinary write error; its default action
  // would end the test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // The file is 5760 bytes and its grown copy would be 8640, so a limit of 6760 lets the original
  // be written but stops the copy partway.
  small.rlim_cur = full_file.size() + 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  UpdateFitsKeyword(telk::PairRewrite(path), status, "OBJECT", "M31", 1, path, length);
  // The limit and the signal handler are put back before the results are checked, as later writes
  // in this process would otherwise fail too.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(length, 2880);
  EXPECT_EQ(read_file(path), full_file);
  EXPECT_EQ(read_file(dir / "a.fits.tmp"), "the user's notes");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.fits.tmp1"));
  std::filesystem::remove(dir / "a.fits.tmp");
  UpdateFitsKeyword(telk::PairRewrite(path), status, "OBJECT", "M31", 1, path, length);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(length, 5760);
  // The data unit moved from byte 2880 to 5760 and came through whole.
  EXPECT_EQ(read_file(path).substr(5760), std::string(2880, '\0'));

  write_file(dir / "x.fits", "XIMPLE");
  length = 99;
  UpdateFitsKeyword(telk::PairRewrite(dir / "x.fits"), status, "OBJECT", "M31", 1, dir / "x.fits", length);
  EXPECT_EQ(status, 0);
  // A file that opens but does not begin with SIMPLE sets the length to 0, whereas the missing
  // file below leaves the 99 as passed.
  EXPECT_EQ(length, 0);
  length = 99;
  SetFitsKeyword(telk::PairRewrite(dir / "missing.fits"), status = 5, "OBJECT", "M31", -1, dir / "missing.fits", length);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(length, 99);
}

}  // namespace
}  // namespace telk::imagebench
