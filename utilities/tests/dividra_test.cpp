// Dividra: sections cut from images and multi-extension files split, checked byte for byte and with fitsverify.
#include "utilities/Dividra/dividra.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/dividra_runs.hpp"
#include "utilities/tests/fits_files.hpp"

namespace tt = telk::testing;
namespace fs = std::filesystem;
namespace td = telk::utilities::dividra;
using telk::utilities::testing::card;
using telk::utilities::testing::dividra;
using telk::utilities::testing::header;
using telk::utilities::testing::image16;
using telk::utilities::testing::lf_lines;
using telk::utilities::testing::value_card;

namespace {

std::string padded(std::string bytes) {
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

// An image extension of naxis1 x naxis2 16-bit pixels whose bytes start at `seed`.
std::string extension16(int naxis1, int naxis2, const std::string& name, char seed, std::string& data) {
  std::string h = header({"XTENSION= 'IMAGE   '", value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                          value_card("NAXIS1", std::to_string(naxis1)), value_card("NAXIS2", std::to_string(naxis2)),
                          value_card("PCOUNT", "0"), value_card("GCOUNT", "1"), "EXTNAME = '" + name + "'",
                          "INHERIT =                    T"});
  data.clear();
  for (int i = 0; i < naxis1 * naxis2 * 2; ++i) data += static_cast<char>(seed + i);
  return h + padded(data);
}

const std::vector<std::string> kPrimary = {"SIMPLE  =                    T", value_card("BITPIX", "8"),
                                           value_card("NAXIS", "0"), "EXTEND  =                    T / has ext",
                                           "", "OBJECT  = 'M 31'"};

}  // namespace

TEST(Dividra, UsageAndMissingFiles) {
  tt::ScratchDir dir;
  auto r = dividra(dir.path(), {});
  EXPECT_EQ(r.out,
            lf_lines({std::string(79, '*'),
                        " Dividra V.1.1 (2019) Program extracts FITS-extensions to the separate files or get&store the "
                        "sections",
                        "         (like TRIM command in IRAF) using provided x1 x2 y1 y2 coordinates taken from a "
                        "specified file.",
                        std::string(79, '*'), " Usage: Dividra *.fits [KILL]          ! split the multiheader type files",
                        "        Dividra *.fits <sections.txt>  ! trim the regular FITS files     ",
                        "        KILL - (optional) delete the parent file ", " ", " Note: ",
                        "  sections.txt must be like this: ", "  1124 1633 266 1700              ",
                        "  where number are x1 x2 y1 y2    "}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  fs::create_directories(dir / "folder.fits");
  EXPECT_EQ(dividra(dir.path(), {"*.fits"}).err, " No files found.\n");
  tt::write_file(dir / "a.fits", image16(4, 4));
  EXPECT_EQ(dividra(dir.path(), {"*.fits", "nosuch.txt"}).out, "File nosuch.txt not found.\n");
  // A sections file without one usable line is said to be so, and the run fails with nothing written.
  tt::write_file(dir / "empty.txt", "x1 x2 y1 y2\r\n1 2 3\r\n");
  const auto before = tt::read_file(dir / "a.fits");
  const auto no_sections = dividra(dir.path(), {"*.fits", "empty.txt"});
  EXPECT_EQ(no_sections.out, "File empty.txt holds no line of four numbers x1 x2 y1 y2.\n");
  EXPECT_EQ(no_sections.exit_code, 1);
  EXPECT_EQ(tt::read_file(dir / "a.fits"), before);
  // A section file that never ends is refused, named, before anything is cut: a line longer than any could be.
  tt::write_file(dir / "endless.txt", "1 2 1 2\n" + std::string(10000, '0'));
  const auto endless = dividra(dir.path(), {"*.fits", "endless.txt"});
  EXPECT_EQ(endless.out, " endless.txt: line 2 is longer than 4096 characters\n");
  EXPECT_EQ(endless.exit_code, 1);
  EXPECT_EQ(tt::read_file(dir / "a.fits"), before);
}

TEST(Dividra, SectionsFileLines) {
  auto sections = td::parse_sections({"1 2 3", "100,200;10 20", "1 2 3 4 5", "  5 6 7", "1 2 3 4x", "10 20 30 40.5",
                                      "1 2 3 1e30", "1 2 -2147483649 4", "  7  8  9  10  "});
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].x1, 100);
  EXPECT_EQ(sections[0].x2, 200);
  EXPECT_EQ(sections[0].y1, 10);
  EXPECT_EQ(sections[0].y2, 20);
  EXPECT_EQ(sections[1].y2, 40);  // 40.5 rounds to the even 40
  EXPECT_EQ(sections[2].x1, 7);
}

TEST(Dividra, NumberCardsKeepTheirColumns) {
  // "=" in column 9, 4096 in columns 27..30 and a comment: 512 ends in column 30, columns 10..27 blank.
  const std::string h = header({"SIMPLE  =                    T", "NAXIS1  =                 4096    / width"});
  const std::string out = td::set_header_number(h, "NAXIS1", "512");
  EXPECT_EQ(out.substr(80, 80), card("NAXIS1  =                  512    / width"));
  EXPECT_EQ(out.size(), h.size());
  // A missing card in a full header: one more block, the card where END was.
  std::vector<std::string> cards = {"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "1"),
                                    value_card("NAXIS1", "10")};
  for (int i = 0; i < 31; ++i) cards.push_back(value_card("K" + std::to_string(i), "1"));
  const std::string full = header(cards);
  ASSERT_EQ(full.size(), 2880u);
  const std::string grown = td::set_header_number(full, "NAXIS2", "3");
  ASSERT_EQ(grown.size(), 5760u);
  EXPECT_EQ(grown.substr(0, 35 * 80), full.substr(0, 35 * 80));
  EXPECT_EQ(grown.substr(35 * 80, 80), card("NAXIS2  = 3"));
  EXPECT_EQ(grown.substr(36 * 80, 80), card("END"));
  EXPECT_EQ(grown.substr(37 * 80), std::string(5760 - 37 * 80, ' '));
}

TEST(Dividra, CutsSectionsByteForByte) {
  tt::ScratchDir dir;
  const std::string image = image16(6, 5, {"OBJECT  = 'flat'"});
  tt::write_file(dir / "a.fits", image);
  tt::write_file(dir / "sections.txt", "2 4 1 2\r\n6,6;5 5\r\nshort\r\n0 3 1 1\r\n");
  tt::write_file(dir / "x01_a.fits", std::string(20000, 'z'));  // an older, longer file of the same name
  auto r = dividra(dir.path(), {"a.fits", "sections.txt"});
  EXPECT_EQ(r.out, lf_lines({fs::canonical(dir.path()).string() + "/a.fits: ", "x01_a.fits dx/dy=3 2",
                               " section:2 4 1 2", "x02_a.fits dx/dy=1 1", " section:6 6 5 5", "x03_a.fits dx/dy=4 1",
                               " section:0 3 1 1", " the section reaches outside the image; x03_a.fits not written",
                               " 1 of 1 file(s) could not be handled completely."}));
  EXPECT_EQ(r.exit_code, 1);
  // The input header with NAXIS1 and NAXIS2 replaced in their columns, then the pixels x1..x2 of rows y1..y2.
  auto expected = [&image](int x1, int x2, int y1, int y2) {
    std::string h = image.substr(0, 2880);
    h.replace(3 * 80, 80, value_card("NAXIS1", std::to_string(x2 - x1 + 1)) + std::string(50, ' '));
    h.replace(4 * 80, 80, value_card("NAXIS2", std::to_string(y2 - y1 + 1)) + std::string(50, ' '));
    std::string data;
    for (int y = y1; y <= y2; ++y) data += image.substr(2880 + static_cast<size_t>(((y - 1) * 6 + x1 - 1) * 2),
                                                         static_cast<size_t>((x2 - x1 + 1) * 2));
    return h + padded(data);
  };
  EXPECT_EQ(tt::read_file(dir / "x01_a.fits"), expected(2, 4, 1, 2));
  EXPECT_EQ(tt::read_file(dir / "x02_a.fits"), expected(6, 6, 5, 5));
  EXPECT_FALSE(fs::exists(dir / "x03_a.fits"));
  EXPECT_EQ(tt::read_file(dir / "a.fits"), image);
}

TEST(Dividra, SplitsExtensionsAndDeletesTheParentOnlyWhenAllAreWritten) {
  tt::ScratchDir dir;
  std::string d1, d2, d3;
  const std::string mef = header(kPrimary) + extension16(4, 3, "ONE", 1, d1) + extension16(2, 2, "TWO", 60, d2) +
                          extension16(3, 1, "THREE", 90, d3);
  tt::write_file(dir / "m.fits", mef);
  tt::write_file(dir / "single.fits", image16(2, 2, {"EXTEND  =                    F / FITS dataset may contain extensions"}));
  auto r = dividra(dir.path(), {"*.fits", "kill"});
  const std::string folder = fs::canonical(dir.path()).string() + "/";
  EXPECT_EQ(r.out, lf_lines({folder + "m.fits: ", "m.fits ", "     am.fits 2880 16 4 3", "     bm.fits 2880 16 2 2",
                               "     cm.fits 2880 16 3 1", "     m.fits deleted", folder + "single.fits: ",
                               "single.fits no extensions found."}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(fs::exists(dir / "m.fits"));
  EXPECT_TRUE(fs::exists(dir / "single.fits"));
  auto expected = [](int naxis1, int naxis2, const std::string& name, const std::string& data) {
    return header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                   value_card("NAXIS1", std::to_string(naxis1)), value_card("NAXIS2", std::to_string(naxis2)),
                   "EXTEND  =                    F / has ext", "OBJECT  = 'M 31'", "EXTNAME = '" + name + "'"}) +
           padded(data);
  };
  EXPECT_EQ(tt::read_file(dir / "am.fits"), expected(4, 3, "ONE", d1));
  EXPECT_EQ(tt::read_file(dir / "bm.fits"), expected(2, 2, "TWO", d2));
  EXPECT_EQ(tt::read_file(dir / "cm.fits"), expected(3, 1, "THREE", d3));
}

// An empty extension is passed by, named, and the split goes on to the image after it; the parent is kept, since
// the passed extension lies in no file written.
TEST(Dividra, ExtensionWithoutDataIsPassedByAndTheSplitGoesOn) {
  tt::ScratchDir dir;
  std::string d1, d3;
  const std::string mef = header(kPrimary) + extension16(4, 3, "ONE", 1, d1) +
                          header({"XTENSION= 'IMAGE   '", value_card("BITPIX", "16"), value_card("NAXIS", "0"),
                                  "EXTNAME = 'EMPTY'"}) +
                          extension16(3, 1, "THREE", 90, d3) +
                          header({"XTENSION= 'IMAGE   '", value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                                  value_card("NAXIS1", "0"), value_card("NAXIS2", "7")});
  tt::write_file(dir / "m.fits", mef);
  auto r = dividra(dir.path(), {"m.fits", "KILL"});
  EXPECT_EQ(r.out, lf_lines({fs::canonical(dir.path()).string() + "/m.fits: ", "m.fits ", "     am.fits 2880 16 4 3",
                               "     extension 2 EMPTY passed by: an image extension without data (NAXIS = 0)",
                               "     cm.fits 2880 16 3 1",
                               "     extension 4 passed by: an image extension without data (NAXIS1 = 0)",
                               "     m.fits keeps 2 extension(s) that were not split; not deleted"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tt::read_file(dir / "m.fits"), mef);
  EXPECT_EQ(tt::read_file(dir / "cm.fits"),
            header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                    value_card("NAXIS1", "3"), value_card("NAXIS2", "1"), "EXTEND  =                    F / has ext",
                    "OBJECT  = 'M 31'", "EXTNAME = 'THREE'"}) +
                padded(d3));
  EXPECT_TRUE(fs::exists(dir / "am.fits"));
  EXPECT_FALSE(fs::exists(dir / "bm.fits"));
  EXPECT_FALSE(fs::exists(dir / "dm.fits"));
  // A header that breaks off after files were written says so, and how many were written: it is no file without
  // extensions.
  tt::ScratchDir cut;
  tt::write_file(cut / "m.fits", header(kPrimary) + extension16(4, 3, "ONE", 1, d1) + std::string(2880, 'x'));
  r = dividra(cut.path(), {"m.fits", "KILL"});
  EXPECT_EQ(r.out, lf_lines({fs::canonical(cut.path()).string() + "/m.fits: ", "m.fits ", "     am.fits 2880 16 4 3",
                               " extension 2 has no header with an END card; the split stops after 1 file(s)",
                               " 1 of 1 file(s) could not be handled completely."}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(fs::exists(cut / "m.fits"));
}

// A primary array with data of its own is skipped to reach the extensions, and then the parent is kept, since those
// data were not written anywhere else.
TEST(Dividra, PrimaryDataAreSkippedAndKept) {
  std::string d1;
  tt::ScratchDir dir2;
  std::string with_data = image16(2, 2, {"EXTEND  =                    T"}) + extension16(4, 3, "ONE", 1, d1);
  tt::write_file(dir2 / "p.fits", with_data);
  const auto r = dividra(dir2.path(), {"p.fits", "KILL"});
  EXPECT_NE(r.out.find("     ap.fits 2880 16 4 3\n     p.fits keeps its primary data; not deleted\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(tt::read_file(dir2 / "p.fits"), with_data);
}

// The primary's scaling and null value describe the primary array only; an extension's pixels are described by its
// own cards or by none. Checksums of the parent's units do not hold for the new file.
TEST(Dividra, ExtensionFileTakesOnlyItsOwnScalingAndNoChecksum) {
  const std::string primary = header({"SIMPLE  =                    T", value_card("BITPIX", "16"),
                                      value_card("NAXIS", "0"), "EXTEND  =                    T",
                                      value_card("BZERO", "32768"), value_card("BSCALE", "1"),
                                      value_card("BLANK", "-32768"), "CHECKSUM= 'hcHjjc9ghcEghc9g'",
                                      "DATASUM = '0       '", "OBJECT  = 'M 31'"});
  auto extension = [](std::vector<std::string> own) {
    std::vector<std::string> cards = {"XTENSION= 'IMAGE   '", value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                                      value_card("NAXIS1", "4"), value_card("NAXIS2", "3"), value_card("PCOUNT", "0"),
                                      value_card("GCOUNT", "1")};
    cards.insert(cards.end(), own.begin(), own.end());
    return header(cards);
  };
  const std::vector<std::string> image = {"SIMPLE  =                    T", value_card("BITPIX", "16"),
                                          value_card("NAXIS", "2"), value_card("NAXIS1", "4"),
                                          value_card("NAXIS2", "3"), "EXTEND  =                    F",
                                          "OBJECT  = 'M 31'"};
  EXPECT_EQ(td::build_extension_header(primary, extension({"EXTNAME = 'SCI'", "CHECKSUM= 'AbCdEfGhIjKlMnOp'"})),
            header({image[0], image[1], image[2], image[3], image[4], image[5], image[6], "EXTNAME = 'SCI'"}));
  EXPECT_EQ(td::build_extension_header(primary, extension({value_card("BSCALE", "2.5"), value_card("BZERO", "10")})),
            header({image[0], image[1], image[2], image[3], image[4], image[5], image[6], value_card("BSCALE", "2.5"),
                    value_card("BZERO", "10")}));
}

TEST(Dividra, NothingToSplitOrSizesBeyondReasonAreReported) {
  tt::ScratchDir dir;
  // EXTEND = T but no extension behind the primary header (as many programs write every single image): nothing to
  // split, as with EXTEND = F, and no failure.
  const std::string lonely = header(kPrimary);
  tt::write_file(dir / "lonely.fits", lonely);
  // An extension whose axes multiply beyond any file (2^32 x 2^32 wraps to 0 in 64 bits).
  const std::string huge = header(kPrimary) +
                           header({"XTENSION= 'IMAGE   '", value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                                   value_card("NAXIS1", "4294967296"), value_card("NAXIS2", "4294967296")}) +
                           std::string(2880, '\0');
  tt::write_file(dir / "m.fits", huge);
  auto r = dividra(dir.path(), {"*.fits", "KILL"});
  const std::string folder = fs::canonical(dir.path()).string() + "/";
  EXPECT_EQ(r.out, lf_lines({folder + "lonely.fits: ", "lonely.fits no extensions found.", folder + "m.fits: ",
                               "m.fits ", " the extension's data unit is shorter than its header says; the split stops here",
                               " 1 of 2 file(s) could not be handled completely."}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(tt::read_file(dir / "lonely.fits"), lonely);
  EXPECT_EQ(tt::read_file(dir / "m.fits"), huge);
  EXPECT_FALSE(fs::exists(dir / "am.fits"));
}

TEST(Dividra, WrittenFilesPassFitsverify) {
  TELK_REQUIRE_PEER("fitsverify");
  tt::ScratchDir dir;
  std::string d1, d2;
  tt::write_file(dir / "m.fits", header(kPrimary) + extension16(4, 3, "ONE", 1, d1) + extension16(2, 2, "TWO", 60, d2));
  tt::write_file(dir / "img.fits", image16(40, 30));
  tt::write_file(dir / "s.txt", "3 20 5 25\r\n");
  ASSERT_EQ(dividra(dir.path(), {"m.fits"}).exit_code, 0);
  ASSERT_EQ(dividra(dir.path(), {"img.fits", "s.txt"}).exit_code, 0);
  for (const char* name : {"m.fits", "am.fits", "bm.fits", "img.fits", "x01_img.fits"}) {
    SCOPED_TRACE(name);
    auto v = tt::run({"fitsverify", "-q", name}, dir.path());
    EXPECT_NE(v.out.find("verification OK"), std::string::npos) << v.out;
  }
}

// A section of a cube is cut from its first plane; the section file says so (NAXIS3 = 1), so it never claims more
// data than it holds.
TEST(Dividra, SectionOfACubeKeepsEveryPlane) {
  tt::ScratchDir dir;
  std::string cube = header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "3"),
                             value_card("NAXIS1", "60"), value_card("NAXIS2", "50"), value_card("NAXIS3", "3")});
  std::string data;
  for (int i = 0; i < 60 * 50 * 3; ++i) {
    data += static_cast<char>(i >> 8);
    data += static_cast<char>(i & 0xFF);
  }
  cube += padded(data);
  tt::write_file(dir / "c.fits", cube);
  tt::write_file(dir / "s.txt", "2 59 3 50\r\n");
  auto r = dividra(dir.path(), {"c.fits", "s.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string expected = cube.substr(0, 2880);
  expected.replace(3 * 80, 80, value_card("NAXIS1", "58") + std::string(50, ' '));
  expected.replace(4 * 80, 80, value_card("NAXIS2", "48") + std::string(50, ' '));
  // Columns 2..59 and rows 3..50 of each of the three planes, plane after plane; NAXIS3 stays 3.
  std::string section;
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 2; y < 50; ++y) section += data.substr(static_cast<size_t>((plane * 3000 + y * 60 + 1) * 2), 58 * 2);
  EXPECT_EQ(tt::read_file(dir / "x01_c.fits"), expected + padded(section));
  TELK_REQUIRE_PEER("fitsverify");
  auto v = tt::run({"fitsverify", "-q", "x01_c.fits"}, dir.path());
  EXPECT_NE(v.out.find("verification OK"), std::string::npos) << v.out;
}

// A cube whose data unit holds fewer planes than NAXIS3 says is refused, with nothing written.
TEST(Dividra, CubeShorterThanItsPlanesIsRefused) {
  tt::ScratchDir dir;
  std::string cube = header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "3"),
                             value_card("NAXIS1", "60"), value_card("NAXIS2", "50"), value_card("NAXIS3", "3")});
  cube += padded(std::string(60 * 50 * 2 * 2, '\1'));
  tt::write_file(dir / "c.fits", cube);
  tt::write_file(dir / "s.txt", "2 59 3 50\r\n");
  auto r = dividra(dir.path(), {"c.fits", "s.txt"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.out.find(" the data unit is shorter than its NAXISn say; no section written"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "x01_c.fits"));
}

// A primary cube before a two-dimensional extension: the extension file takes the extension's two axes only; the
// primary's NAXIS3 would describe data the file does not hold.
TEST(Dividra, ExtensionFileHasNoAxesBeyondItsOwnNaxis) {
  tt::ScratchDir dir;
  std::string primary = header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "3"),
                                value_card("NAXIS1", "2"), value_card("NAXIS2", "2"), value_card("NAXIS3", "2"),
                                "EXTEND  =                    T"});
  primary += padded(std::string(2 * 2 * 2 * 2, '\7'));
  std::string d1;
  tt::write_file(dir / "p.fits", primary + extension16(4, 3, "ONE", 1, d1));
  auto r = dividra(dir.path(), {"p.fits"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(tt::read_file(dir / "ap.fits"),
            header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                    value_card("NAXIS1", "4"), value_card("NAXIS2", "3"), "EXTEND  =                    F",
                    "EXTNAME = 'ONE'"}) +
                padded(d1));
  TELK_REQUIRE_PEER("fitsverify");
  auto v = tt::run({"fitsverify", "-q", "ap.fits"}, dir.path());
  EXPECT_NE(v.out.find("verification OK"), std::string::npos) << v.out;
}

// A section of a one-dimensional image: NAXIS1 is set, and no NAXIS2 card is added to a header with NAXIS = 1.
TEST(Dividra, SectionOfASpectrumAddsNoSecondAxis) {
  tt::ScratchDir dir;
  std::string line = header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "1"),
                             value_card("NAXIS1", "50"), "OBJECT  = 'sky'"});
  std::string data;
  for (int i = 0; i < 100; ++i) data += static_cast<char>(i);
  line += padded(data);
  tt::write_file(dir / "l.fits", line);
  tt::write_file(dir / "s.txt", "3 20 1 1\r\n");
  auto r = dividra(dir.path(), {"l.fits", "s.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(tt::read_file(dir / "x01_l.fits"),
            header({"SIMPLE  =                    T", value_card("BITPIX", "16"), value_card("NAXIS", "1"),
                    value_card("NAXIS1", "18"), "OBJECT  = 'sky'"}) +
                padded(data.substr(4, 36)));
  TELK_REQUIRE_PEER("fitsverify");
  auto v = tt::run({"fitsverify", "-q", "x01_l.fits"}, dir.path());
  EXPECT_NE(v.out.find("verification OK"), std::string::npos) << v.out;
}
