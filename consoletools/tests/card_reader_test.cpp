// The card reader and file arguments shared by the console image tools, on headers built card by card.
#include <gtest/gtest.h>

#include <sstream>

#include "consoletools/tests/fixtures.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

namespace ct = telk::consoletools;
using namespace telk::consoletools::testing;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::write_file;

std::vector<std::string> with_fillers(std::vector<std::string> cards, int total_before_end) {
  while (static_cast<int>(cards.size()) < total_before_end) cards.push_back("COMMENT filler");
  return cards;
}

TEST(CardReader, KeysOfHeaders) {
  const std::vector<std::string> base = {"SIMPLE  =                    T", "BITPIX  =                  -32",
                                         "NAXIS   =                    2", "NAXIS1  =                    2",
                                         "NAXIS2  =                    1"};
  struct Case {
    const char* what;
    std::vector<std::string> cards;  // END follows
    std::int32_t length;
    int bitpix;
    double bscale, bzero;
  };
  auto plus = [&](std::vector<std::string> extra) {
    auto c = base;
    c.insert(c.end(), extra.begin(), extra.end());
    return c;
  };
  const std::vector<Case> cases = {
      {"35 cards and END fill one block", with_fillers(base, 35), 2880, -32, 1.0, 0.0},
      {"36 cards and END take two blocks", with_fillers(base, 36), 5760, -32, 1.0, 0.0},
      {"the first of two BITPIX cards", plus({"BITPIX  =                   16"}), 2880, -32, 1.0, 0.0},
      {"BSCALE 0 reads as 1", plus({"BSCALE  =                    0", "BZERO   =                 -5.5"}), 2880, -32,
       1.0, -5.5},
      {"a comment behind the value", {"SIMPLE  =                    T", "BITPIX  =                   16 / 2-byte ints",
                                      "BSCALE  =                  2.5 / 3 / 4"}, 2880, 16, 2.5, 0.0},
      // A keyword that merely begins with END (a time of the end of the exposure) does not end the header.
      {"ENDTIME is a keyword", plus({"ENDTIME = '12:00:00'", "BZERO   =                 10.0"}), 2880, -32, 1.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir / "a.fits", header(c.cards));
    std::ostringstream out;
    const ct::ImageKeys keys = ct::get_fits_info(dir / "a.fits", true, out);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(keys.status, 0);
    EXPECT_EQ(keys.header_length, c.length);
    EXPECT_EQ(keys.bitpix, c.bitpix);
    EXPECT_EQ(keys.bscale, c.bscale);
    EXPECT_EQ(keys.bzero, c.bzero);
  }
}

// The data unit of a header of 37 cards begins at byte 5760: Pixcalc and Realfy read it there.
TEST(CardReader, DataBehindALongHeader) {
  ScratchDir dir;
  std::string f = header(with_fillers({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                       "NAXIS   =                    2", "NAXIS1  =                    2",
                                       "NAXIS2  =                    1"},
                                      36));
  ASSERT_EQ(f.size(), 5760u);
  put_float(f, 1.25f);
  put_float(f, -3.0f);
  write_file(dir / "a.fits", f);
  ASSERT_EQ(run({built_program("Pixcalc").string(), "a.fits", "*", "2", "p.fits"}, dir.path()).exit_code, 0);
  ASSERT_EQ(run({built_program("Realfy").string(), "a.fits"}, dir.path()).exit_code, 0);
  for (const char* name : {"p.fits", "a_r4.fits"}) {
    SCOPED_TRACE(name);
    const std::string out = read_file(dir / name);
    ASSERT_EQ(out.size(), 8640u);  // two header blocks and one padded data block
    const float scale = std::string(name) == "p.fits" ? 2.0f : 1.0f;
    EXPECT_EQ(get_float(out, 5760), 1.25f * scale);
    EXPECT_EQ(get_float(out, 5764), -3.0f * scale);
  }
}

// A list file skips empty and blank lines and "#" comments; CR LF line ends, trailing blanks and blanks inside names
// are handled as names.
TEST(CardReader, ListFilesSkipBlankLinesAndComments) {
  ScratchDir dir;
  write_file(dir / "a b.fits", image_float(1, 1, {1.0f}));
  write_file(dir / "c.fits", image_float(1, 1, {2.0f}));
  write_file(dir / "d.fits", image_float(1, 1, {3.0f}));
  write_file(dir / "l.lst", "a b.fits  \r\nc.fits\r\n   \r\n# d.fits\r\n");
  auto r = run({built_program("Realfy").string(), "@l.lst"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "a b_r4.fits"));
  EXPECT_TRUE(std::filesystem::exists(dir / "c_r4.fits"));
  EXPECT_FALSE(std::filesystem::exists(dir / "d_r4.fits"));
  write_file(dir / "l.lst", "\r\n\r\nd.fits\r\n");
  r = run({built_program("Realfy").string(), "@l.lst"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "d_r4.fits"));
}

}  // namespace
