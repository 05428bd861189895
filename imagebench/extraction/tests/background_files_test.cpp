// The background image files "_sky.fits" and "s" + name: names, headers card by card, data in the layout of the
// file that was read, and the peers' view of them (astropy reads them, fitsverify finds nothing but the suite's
// long TELK- keywords).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fits_card.hpp"
#include "common/local_time.hpp"
#include "imagebench/extraction/background_files.hpp"
#include "imagebench/fitsheader/tests/peer_checks.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::card;
using telk::testing::cards_until_end;
using telk::testing::get_float;
using telk::testing::read_file;
using telk::testing::value_card;

// A fixed time, 4 March 2026 at 09:05, makes the HISTORY cards reproducible, so they can be
// compared as whole text.
std::tm Stamp() { return telk::testing::calendar_time(2026, 3, 4, 9, 5); }

// The orders and iteration counts are four different numbers (3, 2, 5 and 1), so a value written
// under the wrong keyword shows up in the comparison of cards.
BackgroundFileInfo Info() {
  BackgroundFileInfo info;
  info.object = "Vega";
  info.ycut_method = "POLY3";
  info.ycut_spline_order = 3;
  info.ycut_clip_iterations = 2;
  info.xfit_method = "SPLINE3";
  info.spline_deg_x = 5;
  info.spline_deg_x_max_iter = 1;
  info.clean_cosmics = true;
  info.clean_chunk_size = 200;
  info.clean_sigma = 3.5;
  info.now = Stamp();
  return info;
}

// A model of 3 columns and 2 rows in memory: value 10 x column + row.
Matrix<float> Small() {
  // A pixel names its own place: 21 is column 2, row 1. Any exchange of the axes can be read
  // straight from the data written.
  Matrix<float> m(3, 2);
  for (int x = 1; x <= 3; ++x)
    for (int y = 1; y <= 2; ++y) m(x, y) = static_cast<float>(10 * x + y);
  return m;
}

TEST(BackgroundFiles, NamesAndStamp) {
  struct Case {
    const char* image;
    const char* sky;
    const char* subtracted;
  };
  // The cases fix the rules for names: blanks around the path are dropped, only the last extension
  // of the file name counts, and a dot in a folder name is not an extension. A name without one
  // gains ".fits" for the background image, but stays without it for the subtracted image.
  const Case cases[] = {
      {"/obs/img.fits", "/obs/img_sky.fits", "/obs/simg.fits"},
      {" /obs/img.fits ", "/obs/img_sky.fits", "/obs/simg.fits"},
      {"/obs/raw", "/obs/raw_sky.fits", "/obs/sraw"},
      {"/d.x/a", "/d.x/a_sky.fits", "/d.x/sa"},
      {"img.b.fit", "img.b_sky.fits", "simg.b.fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    EXPECT_EQ(BackgroundImagePath(c.image), c.sky);
    EXPECT_EQ(SubtractedImagePath(c.image), c.subtracted);
  }
  // The month comes before the day in this stamp: 03-04 is the 4th of March.
  EXPECT_EQ(history_date_time(Stamp()), "03-04-2026 09:05");
}

TEST(BackgroundFiles, FreshHeaderForAnImageWithoutOneTurnedBack) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "raw_sky.fits").string();
  // The header passed is two NUL bytes and holds no cards, so the writer has to make a header of
  // its own. The flag after it says that the image was turned on reading and must be turned back.
  ASSERT_TRUE(WriteBackgroundImage(PairRewrite(path), path, Small(), std::string(2, '\0'), true, Info()).ok());
  const std::string bytes = read_file(path);
  // The 17 cards take 1360 bytes and the six floats 24, so header and data fill one block each.
  ASSERT_EQ(bytes.size(), 2u * 2880u) << "header block and one zero-padded data block";
  const std::vector<std::string> expected = {
      card("SIMPLE  =                    T          / Standard FITS format"),
      card("BITPIX  =                  -32          / # of bits storing pix values"),
      card("NAXIS   =                    2          / # of axes in frame"),
      card("NAXIS1  =                    2          / # pixels/axis"),
      card("NAXIS2  =                    3          / # pixels/axis"),
      card("BSCALE  =                  1.0          / pixel=FITS*BSCALE+BZERO"),
      card("BZERO   =                  0.0          / pixel=FITS*BSCALE+BZERO"),
      card("OBJECT  =   '      Vega'                / Star(object) name"),
      card("TELK-YCUT-METHOD= POLY3"),
      card("TELK-YCUT-SPLINE3-ORDER= 3"),
      card("TELK-YCUT-SPLINE3-MAXITER= 2"),
      card("TELK-XFIT-METHOD= SPLINE3"),
      card("TELK-XFIT-SPLINE3-ORDER= 5"),
      card("TELK-XFIT-SPLINE3-MAXITER= 1"),
      card("TELK-CLEAN-COSMICS=True"),
      card("HISTORY = BACKGROUND IMAGE MADE BY TELK95 03-04-2026 09:05"),
      card("END"),
  };
  EXPECT_EQ(cards_until_end(bytes), expected);
  // After END the rest of the header block must be blanks, here 1520 of them, while the data block
  // below is filled with zero bytes.
  EXPECT_EQ(bytes.substr(17 * 80, 2880 - 17 * 80), std::string(2880 - 17 * 80, ' '));
  // The file's rows are the memory's columns.
  const float file_order[6] = {11, 12, 21, 22, 31, 32};
  // The floats start right after the header block, four bytes apart. Memory column 1 holds 11 and
  // 12, which become the first row of the file.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(get_float(bytes, 2880 + 4 * static_cast<std::size_t>(i)), file_order[i]);
  EXPECT_EQ(bytes.substr(2880 + 24), std::string(2880 - 24, '\0'));

  TELK_REQUIRE_PEER("fitsverify");
  imagebench::testing::expect_fitsverify_clean(path);
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  imagebench::testing::expect_astropy_reads(path, 2, 3, {11, 12, 21, 22, 31, 32});
}

// The raw frame's header: 16-bit data with BZERO, an old HISTORY card.
std::string RawHeader(int extra_cards = 0) {
  // Thirteen cards, to which header() adds END. BLANK, CHECKSUM and DATASUM are there to be
  // dropped, while DATE-OBS and HISTORY are there to be kept.
  std::vector<std::string> cards = {
      "SIMPLE  =                    T / conforms to FITS",
      value_card("BITPIX", "16"),
      value_card("NAXIS", "2"),
      value_card("NAXIS1", "3"),
      value_card("NAXIS2", "2"),
      value_card("BZERO", "32768"),
      value_card("BSCALE", "1"),
      "OBJECT  = 'HD 1234 '",
      "DATE-OBS= '2026-03-14'",
      "HISTORY  raw frame",
      value_card("BLANK", "-32768"),
      "CHECKSUM= 'hcHjjc9ghcEghc9g'",
      "DATASUM = '1234567'",
  };
  // The extra cards only make the header longer, so that a test can place END where it wants it in
  // a block.
  for (int i = 0; i < extra_cards; ++i) cards.push_back(value_card("EXTRA" + std::to_string(i), std::to_string(i)));
  return telk::testing::header(cards);
}

TEST(BackgroundFiles, SkyImageKeepsTheImageHeaderWithTheBackgroundRecord) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "img_sky.fits").string();
  // With a header at hand its cards are edited instead of made anew, so the record's text values
  // come out in quotes, unlike the plain ones of the fresh header above.
  ASSERT_TRUE(WriteBackgroundImage(PairRewrite(path), path, Small(), RawHeader(), false, Info()).ok());
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size() % 2880, 0u);
  const std::vector<std::string> cards = cards_until_end(bytes);
  // Compares against the card filled to its full length, so a card that merely begins with the
  // text does not count.
  auto has = [&](const std::string& text) {
    return std::find(cards.begin(), cards.end(), card(text)) != cards.end();
  };
  EXPECT_TRUE(has("BITPIX  =                  -32"));
  EXPECT_TRUE(has("BZERO   =                  0.0"));
  EXPECT_TRUE(has("BSCALE  =                  1.0"));
  EXPECT_TRUE(has("OBJECT  = '      Vega'"));
  EXPECT_TRUE(has("DATE-OBS= '2026-03-14'"));
  EXPECT_TRUE(has("HISTORY  raw frame")) << "the old HISTORY card stays";
  EXPECT_TRUE(has("TELK-YCUT-METHOD= 'POLY3'"));
  EXPECT_TRUE(has("TELK-YCUT-SPLINE3-ORDER= '3'"));
  EXPECT_TRUE(has("TELK-XFIT-SPLINE3-MAXITER= '1'"));
  EXPECT_TRUE(has("TELK-CLEAN-COSMICS= 'True'"));
  EXPECT_TRUE(has("TELK-CLEAN-CHUNKSIZE= 200"));
  EXPECT_TRUE(has("TELK-CLEAN-SIGMA= 3.5"));
  // rfind from position 0 returns 0 only when the card begins with the name, so the same word
  // further along a card does no harm. The blank in "BLANK " keeps longer keywords that start
  // alike out of the test.
  for (const std::string& c : cards)
    for (const char* gone : {"BLANK ", "CHECKSUM", "DATASUM"}) EXPECT_NE(c.rfind(gone, 0), 0u) << c;
  // HISTORY is a card of its own, after the old one, as the keyword writer adds it.
  EXPECT_EQ(cards[cards.size() - 2], card("HISTORY = 'BACKGROUND IMAGE BY TELK95 03-04-2026 09:05'"));
  EXPECT_EQ(cards.back(), card("END"));

  TELK_REQUIRE_PEER("fitsverify");
  imagebench::testing::expect_fitsverify_clean(path);
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  // Not turned this time: the file has 3 columns and 2 rows, and memory columns run along the
  // file's rows.
  imagebench::testing::expect_astropy_reads(path, 3, 2, {11, 21, 31, 12, 22, 32});
}

TEST(BackgroundFiles, SubtractedImageReplacesAnOlderOneAndGrowsAFullHeader) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "simg.fits").string();
  // The older file is longer than the new one will be, 50000 bytes against 8640, so anything left
  // of it would show in the size.
  telk::testing::write_file(path, std::string(50000, 'x'));
  // 35 cards and END fill the block exactly; without BLANK, CHECKSUM and DATASUM the keywords still need a second
  // block.
  const std::string header = RawHeader(22);
  // 36 cards of 80 bytes are exactly 2880; the test depends on there being no free card left.
  ASSERT_EQ(header.size(), 2880u);
  ASSERT_TRUE(WriteSubtractedImage(PairRewrite(path), path, Small(), header, false, Info()).ok());
  const std::string bytes = read_file(path);
  // Two header blocks and one data block; the data therefore start at byte 5760 in the check
  // below.
  ASSERT_EQ(bytes.size(), 3u * 2880u);
  const std::vector<std::string> cards = cards_until_end(bytes);
  EXPECT_EQ(cards[1], card("BITPIX  =                  -32"));
  EXPECT_EQ(cards[3], card(value_card("NAXIS1", "3"))) << "NAXIS untouched";
  EXPECT_EQ(cards[7], card("OBJECT  = 'HD 1234 '")) << "OBJECT untouched";
  EXPECT_EQ(cards[cards.size() - 2], card("HISTORY = 'SCATTERED LIGHT REMOVED BY TELK95 03-04-2026 09:05'"));
  // The matrix stores x fastest, as the file does, so without turning both run in the same order.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(get_float(bytes, 5760 + 4 * static_cast<std::size_t>(i)), Small().data()[i]);
  // No partial file may be left beside the target once the write has succeeded.
  EXPECT_FALSE(std::filesystem::exists(path + ".telk-part"));

  TELK_REQUIRE_PEER("fitsverify");
  imagebench::testing::expect_fitsverify_clean(path);
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  imagebench::testing::expect_astropy_reads(path, 3, 2, {11, 21, 31, 12, 22, 32});
}

// Both files behind a header whose END is card 36, 37, 72 or 73: astropy's frames (scaled 16-bit data with
// CHECKSUM and DATASUM), and an image whose scattered light is removed a second time (its header holds the record
// cards already and gains only HISTORY, so dropping BLANK and the checksums takes END back over a block edge). The
// header ends with the block of its END card and the data follow it, as astropy and fitsverify read them.
TEST(BackgroundFiles, HeaderEndsWithTheBlockOfItsEndCard) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const auto made = telk::testing::make_foreign_fits(dir / "kit");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  Matrix<float> frame(40, 30);
  std::vector<float> rows;
  // Collects the pixels row by row, the order in which the file holds them, while filling the
  // matrix in the same step.
  for (int y = 1; y <= 30; ++y)
    for (int x = 1; x <= 40; ++x) rows.push_back(frame(x, y) = static_cast<float>(100 * y + x));
  // The header of a first subtraction, as the second one reads it.
  const std::string raw = telk::testing::header(
      {"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "2"), value_card("NAXIS1", "40"),
       value_card("NAXIS2", "30"), value_card("BZERO", "32768"), value_card("BSCALE", "1"), "OBJECT  = 'HD 1234 '",
       value_card("BLANK", "-32768"), "CHECKSUM= 'hcHjjc9ghcEghc9g'", "DATASUM = '1234567'"});
  ASSERT_TRUE(WriteSubtractedImage(PairRewrite(dir / "s1.fits"), (dir / "s1.fits").string(), frame, raw, false, Info()).ok());
  std::vector<std::string> once = cards_until_end(read_file(dir / "s1.fits"));
  // END comes off so that further cards can be added behind the last one; header() puts it back.
  once.pop_back();  // END
  struct Case {
    // END on card 36 or 72 is the last of its block, and on card 37 or 73 the first of the next.
    // An error of one in the header's length would show at these places.
    const char* name;
    int end_card;
  } const cases[] = {{"edge36.fits", 36}, {"edge37.fits", 37}, {"edge72.fits", 72}, {"edge73.fits", 73},
                     {"again", 37},       {"again", 73}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.end_card);
    std::string header_copy;
    if (std::string(c.name) == "again") {
      std::vector<std::string> cards = once;
      // Fills up to end_card - 4, which leaves room for the three cards below and END. For 37 that
      // is 33 cards. When the writer drops the three and adds HISTORY, END moves from card 37 to
      // 35, back into the first block.
      for (int k = 1; static_cast<int>(cards.size()) + 4 < c.end_card; ++k)
        cards.push_back(value_card("FILL" + std::to_string(k), std::to_string(k)));
      for (const char* text : {"BLANK   =               -32768", "CHECKSUM= 'hcHjjc9ghcEghc9g'", "DATASUM = '1234567'"})
        cards.push_back(text);
      header_copy = telk::testing::header(cards);
    } else {
      const std::string file = read_file(dir / "kit" / c.name);
      // Cuts the file after the block that holds END: card 37 ends at byte 2960, which rounds up
      // to 5760.
      header_copy = file.substr(0, static_cast<std::size_t>(fits::round_up_to_block(c.end_card * 80)));
    }
    // Confirms that END really stands where the case wants it; otherwise the block edge would go
    // untested without notice.
    ASSERT_EQ(cards_until_end(header_copy).size(), static_cast<std::size_t>(c.end_card));
    for (const bool sky : {false, true}) {
      SCOPED_TRACE(sky ? "_sky" : "subtracted");
      const std::string path = (dir / (sky ? "img_sky.fits" : "simg.fits")).string();
      ASSERT_TRUE((sky ? WriteBackgroundImage(PairRewrite(path), path, frame, header_copy, false, Info())
                       : WriteSubtractedImage(PairRewrite(path), path, frame, header_copy, false, Info()))
                      .ok());
      const std::string bytes = read_file(path);
      // The length is worked out from the END card of the file just written, since the number of
      // cards differs between the cases and the two writers.
      const std::size_t header_length =
          static_cast<std::size_t>(fits::round_up_to_block(static_cast<int64_t>(cards_until_end(bytes).size()) * 80));
      EXPECT_EQ(bytes.size(), header_length + 2 * 2880u);  // 1200 floats: two blocks
      TELK_REQUIRE_PEER("fitsverify");
      imagebench::testing::expect_fitsverify_clean(path);
      imagebench::testing::expect_astropy_reads(path, 40, 30, rows);
    }
  }
}

TEST(BackgroundFiles, SubtractedImageNeedsAHeaderAndTurnsBack) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "sraw.fits").string();
  // Unlike the background image, a subtracted image is not given a fresh header: the call fails,
  // and it must not leave a file behind.
  Result refused = WriteSubtractedImage(PairRewrite(path), path, Small(), std::string(2, '\0'), false, Info());
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(std::filesystem::exists(path));
  // A turned image: the header read describes the file (2 x 3), and so does the data written.
  std::string header = RawHeader();
  // The two axis cards are replaced in place by cards of the same 80 bytes, so the positions of
  // the others stay as they were. The header now describes 2 columns and 3 rows, as a file turned
  // on reading would.
  const std::string naxis1 = card(value_card("NAXIS1", "3")), naxis2 = card(value_card("NAXIS2", "2"));
  header.replace(header.find(naxis1), 80, card(value_card("NAXIS1", "2")));
  header.replace(header.find(naxis2), 80, card(value_card("NAXIS2", "3")));
  ASSERT_TRUE(WriteSubtractedImage(PairRewrite(path), path, Small(), header, true, Info()).ok());
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  imagebench::testing::expect_astropy_reads(path, 2, 3, {11, 12, 21, 22, 31, 32});
}

}  // namespace
}  // namespace telk::extraction
