/*
 * Runs the two header readers of FitsModule on files made card by card and on files written by
 * astropy, and compares returned values, module values and message texts. The fixture writes a
 * file, calls ReadFitsHeaderInfo with recognisable starting values and returns what came out, so a
 * test can tell a default from a value left as passed. Messages go into a list that lasts for one
 * test, and the module's layout structures describe the last file read, so they are checked before
 * the next read. The astropy tests take their expected positions, names and units from astropy's
 * own reading of the file.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/tests/fits_test_files.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;
using namespace telk::imagebench::testing;

// Outputs of one ReadFitsHeaderInfo call, with the values a caller passed in.
struct Header {
  // 55 is no status the reader sets, so it shows when ok was left alone. The scale starts at 0 to
  // show that it is replaced by 1.0, and the zero point at 123 to show whether it is kept.
  int16_t ok = 55;
  int32_t header_length = -7;
  int32_t naxis1 = -7, naxis2 = -7;
  std::string object = "caller object", date = "caller date", time = "caller time";
  int16_t bitpix = -7;
  double bscale = 0.0, bzero = 123.0, exposure = -7, jd = -7, crval1 = -7, cdelt1 = -7;
};

// Googletest builds a fresh fixture for each test, so the directory, the messages and the module
// values do not carry over from one test to the next; within a test they do.
class HeaderReader : public ::testing::Test {
 protected:
  // The file name is the same by default, so each call replaces the file of the call before.
  Header read(const std::vector<std::string>& cards, const std::string& data = {}, const std::string& name = "f.fits") {
    auto path = dir / name;
    write_file(path, fits_image(cards, data));
    return read_path(path);
  }
  Header read_path(const std::filesystem::path& path) {
    Header h;
    module.ReadFitsHeaderInfo(h.ok, path, h.header_length, h.naxis1, h.naxis2, h.object, h.date, h.bitpix, h.bscale,
                              h.bzero, h.exposure, h.time, h.jd, h.crval1, h.cdelt1);
    return h;
  }
  // Five cards that make a readable image; the extra ones follow in the order given, which matters
  // where a keyword stands twice.
  static std::vector<std::string> image(std::vector<std::string> more = {}) {
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                      "NAXIS   =                    2", "NAXIS1  =                 2048",
                                      "NAXIS2  =                  512"};
    cards.insert(cards.end(), more.begin(), more.end());
    return cards;
  }

  ScratchDir dir;
  std::vector<std::string> messages;
  // The sink writes into `messages` through `this`, so the list is declared in front of the
  // module: it exists before the module and is destroyed after it.
  FitsModule module{[this](std::string_view text) { messages.emplace_back(text); }};
};

// CRVAL1 and CDELT1 of a frame are its wavelength scale only on a spectral axis: a sky image's (astropy.wcs's
// 'RA---TAN', in degrees or without a unit), a galactic one's and a linear axis in degrees give none, which the
// extracted orders would otherwise carry as a scale near 150 A. Spectra in the FITS types keep theirs.
TEST_F(HeaderReader, ScaleOfAFrameOnlyFromASpectralAxis) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const telk::testing::RunResult made = telk::testing::make_axis_types(dir.path());
  // Without the generated files the reads below would only report missing files, so the test stops
  // here and shows the script's error text.
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const struct {
    const char* file;
    double crval1, cdelt1;
  } cases[] = {{"sky.fits", 0, 0},         {"skybare.fits", 0, 0},   {"galactic.fits", 0, 0},
               {"lineardeg.fits", 0, 0},   {"time.fits", 0, 0},      {"wavenm.fits", 500.0, 0.01},
               {"awavA.fits", 6000.0, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Header h = read_path(dir / c.file);
    // An axis that is not spectral does not make the image unusable: only its scale is returned as
    // 0.
    EXPECT_EQ(h.ok, 1);
    EXPECT_EQ(h.crval1, c.crval1);
    EXPECT_EQ(h.cdelt1, c.cdelt1);
  }
}

TEST_F(HeaderReader, ImageValuesKeepFullPrecision) {
  Header h = read(image({"BSCALE  =                  1.0", "BZERO   =              32768.0",
                         "EXPTIME =            1234.5678 / s", "JD      =          2450000.456",
                         "CRVAL1  =        5000.12345678", "CDELT1  =     0.0123456789012e0",
                         "OBJECT  = 'HD 12345'", "DATE-OBS= '2004-05-06T01:02:03'", "UT      = '01:02:03'"}));
  EXPECT_EQ(h.ok, 1);
  // The 14 cards and END take 1200 bytes, which are padded to one block of 2880.
  EXPECT_EQ(h.header_length, 2880);
  // With no extension read, the module value equals the returned header length; for a binary table
  // the two differ.
  EXPECT_EQ(module.PrimaryHeaderLength, 2880);
  EXPECT_EQ(h.naxis1, 2048);
  EXPECT_EQ(h.naxis2, 512);
  EXPECT_EQ(h.bitpix, 16);
  EXPECT_EQ(h.bscale, 1.0);
  EXPECT_EQ(h.bzero, 32768.0);
  EXPECT_EQ(h.exposure, 1234.5678);
  EXPECT_EQ(h.jd, 2450000.456);  // a 32-bit path would give 2450000.5, three hours off
  // Exact comparison is meant: any detour through a 32-bit float would change the digits of this
  // value and of the step below.
  EXPECT_EQ(h.crval1, 5000.12345678);
  EXPECT_EQ(h.cdelt1, 0.0123456789012);
  // The blank inside the name becomes "_", and in the date and time only the colons do; the
  // hyphens and the T stay.
  EXPECT_EQ(h.object, "HD_12345");
  EXPECT_EQ(h.date, "2004-05-06T01_02_03");
  EXPECT_EQ(h.time, "01_02_03");
  // Both descriptions are marked as not found after a plain image, so a caller cannot take the
  // columns of an earlier file for this one's.
  EXPECT_EQ(module.BintableLayout.found, "FALSE");
  EXPECT_EQ(module.EspadonsTableInfo.found, "FALSE");
  EXPECT_TRUE(messages.empty());
}

// A header of n cards takes n x 80 bytes rounded up to a multiple of 2880: 36 cards fill one block
// exactly, and 37 need 2960 bytes and so two blocks.
TEST_F(HeaderReader, HeaderLengthByCardCount) {
  struct {
    int cards;  // END included
    int32_t length;
  } cases[] = {{36, 2880}, {37, 5760}, {72, 5760}, {73, 8640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards);
    // The filling stops one card short of the count because END is added when the file is built.
    std::vector<std::string> cards = image();
    while (static_cast<int>(cards.size()) < c.cards - 1) cards.push_back("COMMENT filler");
    EXPECT_EQ(read(cards).header_length, c.length);
  }
}

TEST_F(HeaderReader, DefaultsAndFallbacks) {
  // NAXIS = 1: NAXIS2 is 1 whatever the header says; BSCALE 0 from the caller becomes 1; BZERO stays.
  Header h = read({"SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    1",
                   "NAXIS1  =                  100", "NAXIS2  =                   77"});
  EXPECT_EQ(h.ok, 1);
  EXPECT_EQ(h.naxis2, 1);
  EXPECT_EQ(h.bscale, 1.0);
  EXPECT_EQ(h.bzero, 123.0);
  EXPECT_EQ(h.exposure, 0.0);
  EXPECT_EQ(h.jd, 0.0);
  EXPECT_EQ(h.object, "NoName");
  // Without OBJECT and IDENT the reader stops before the date and time.
  EXPECT_EQ(h.date, "caller date");
  EXPECT_EQ(h.time, "caller time");

  struct {
    const char* name;
    // The entry with the NUL is built with an explicit length; from a plain literal the string
    // would end at the NUL and lose the closing apostrophe. The reader drops the NUL and the outer
    // blanks, which leaves "M_31".
    std::vector<std::string> more;
    const char* object;
    // An empty text means that the reader looked for the card and found none; "caller date" means
    // that it stopped before looking, as it does when no quoted OBJECT gave a name.
    const char* date;
    const char* time;
  } cases[] = {
      {"the later OBJECT decides", {"OBJECT  = 'first'", "OBJECT  = 'second'"}, "second", "", ""},
      {"a later OBJECT without quotes empties it", {"OBJECT  = 'first'", "OBJECT  = second"}, "NoName", "caller date",
       "caller time"},
      {"IDENT keeps its blank; date and time stay as passed",
       {"IDENT   = 'two words'", "DATE-OBS= '2004-05-06'", "UT      = '01:02:03'"}, "two words", "caller date",
       "caller time"},
      {"unquoted DATE-OBS falls back to DATE-OB1",
       {"OBJECT  = 'x'", "DATE-OBS= 2004-05-06", "DATE-OB1= '2004-05-07'", "UT-DATE = '2004-05-08'"}, "x",
       "2004-05-07", ""},
      {"then to UT-DATE", {"OBJECT  = 'x'", "UT-DATE = '2004:05:08'"}, "x", "2004_05_08", ""},
      {"UTSTART is no time card", {"OBJECT  = 'x'", "UTSTART = '01:02:03'"}, "x", "", ""},
      {"UT= is a time card", {"OBJECT  = 'x'", "UT= '04:05:06'"}, "x", "", "04_05_06"},
      {"the first of UT-TIME and UT decides", {"OBJECT  = 'x'", "UT      = '01:00:00'", "UT-TIME = '02:00:00'"}, "x",
       "", "01_00_00"},
      {"object with a NUL and blanks", {std::string("OBJECT  = ' M 31\0 '", 20)}, "M_31", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Header r = read(image(c.more));
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.object, c.object);
    EXPECT_EQ(r.date, c.date);
    EXPECT_EQ(r.time, c.time);
  }
}

TEST_F(HeaderReader, UnusableFiles) {
  struct {
    const char* name;
    std::string bytes;
    // Three outcomes are told apart: as passed when the file is empty or END is missing, 0 when
    // the file does not begin with SIMPLE, and 2880 when the header was measured but lacks a card
    // the reader needs.
    int32_t header_length;  // -7: as passed
  } cases[] = {
      {"empty", "", -7},
      {"not FITS", std::string(2880, 'x'), 0},
      {"no END", std::string(card("SIMPLE  =                    T") + card("NAXIS   =                    2")), -7},
      {"no NAXIS", fits_image({"SIMPLE  =                    T", "BITPIX  =                   16"}), 2880},
      {"no NAXIS2", fits_image({"SIMPLE  =                    T", "NAXIS   =                    2",
                                "NAXIS1  =                    2", "BITPIX  =                   16"}),
       2880},
      {"no BITPIX", fits_image({"SIMPLE  =                    T", "NAXIS   =                    2",
                                "NAXIS1  =                    2", "NAXIS2  =                    2"}),
       2880},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "u.fits", c.bytes);
    Header h = read_path(dir / "u.fits");
    EXPECT_EQ(h.ok, 0);
    EXPECT_EQ(h.header_length, c.header_length);
    EXPECT_EQ(h.object, "caller object");
    // The scale is raised from 0 to 1.0 even for a refused file, while the object name stays the
    // caller's.
    EXPECT_EQ(h.bscale, 1.0);
  }
  // A missing file is refused silently, so the list of messages is still empty on the next line.
  EXPECT_EQ(read_path(dir / "missing.fits").ok, 0);
  EXPECT_TRUE(messages.empty());
  // A file that exists but cannot be read is refused with a message naming it.
  std::filesystem::create_directory(dir / "folder.fits");
  // A directory stands in for a file that exists but cannot be read.
  EXPECT_EQ(read_path(dir / "folder.fits").ok, 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Cannot read " + (dir / "folder.fits").string()});
}

// Builds the cards of a first extension. The row width and the row count are fixed and do not
// follow from the columns passed in; `naxis` decides whether the reader takes the sizes from these
// cards or from the first column.
std::vector<std::string> bintable_extension(const std::vector<std::string>& columns, int naxis = 2) {
  std::vector<std::string> cards = {"XTENSION= 'BINTABLE'           / binary table extension",
                                    "BITPIX  =                    8"};
  cards.push_back("NAXIS   =                    " + std::to_string(naxis));
  cards.push_back("NAXIS1  =                  328");
  cards.push_back("NAXIS2  =                   40");
  cards.insert(cards.end(), columns.begin(), columns.end());
  return cards;
}

TEST_F(HeaderReader, BinaryTableLayout) {
  const std::vector<std::string> primary = {"SIMPLE  =                    T", "BITPIX  =                    8",
                                            "NAXIS   =                    0", "EXTEND  =                    T",
                                            "OBJECT  = 'HD 1'", "EXPTIME =                 60.5"};
  std::vector<std::string> columns = {"TFIELDS =                    2", "TTYPE1  = 'wave    '",
                                      "TFORM1  = '1D      '",           "TUNIT1  = 'Angstrom'",
                                      "TTYPE2  = 'flux    '",           "TFORM2  = 'D       '"};
  std::vector<std::string> ext = bintable_extension(columns);
  std::string ext_bytes = fits_image(ext);
  write_file(dir / "t.fits", fits_image(primary) + ext_bytes + std::string(2880, '\0'));
  Header h = read_path(dir / "t.fits");
  EXPECT_EQ(h.ok, -1);
  // Primary header and extension header take one block each, and the data begin behind both;
  // PrimaryHeaderLength stays at the end of the first.
  EXPECT_EQ(h.header_length, 5760);
  EXPECT_EQ(module.PrimaryHeaderLength, 2880);
  EXPECT_EQ(h.naxis1, 328);
  EXPECT_EQ(h.naxis2, 40);
  EXPECT_EQ(h.bitpix, -7);  // not set with NAXIS = 2
  EXPECT_EQ(h.bscale, 1.0);
  // For a table the zero point is set to 0, unlike an image without a BZERO card, which keeps the
  // caller's 123.
  EXPECT_EQ(h.bzero, 0.0);
  // Object and exposure come from the primary header; the extension built here has neither card.
  EXPECT_EQ(h.object, "HD_1");
  EXPECT_EQ(h.exposure, 60.5);
  const BintableLayoutInfo& t = module.BintableLayout;
  EXPECT_EQ(t.found, "TRUE");
  EXPECT_EQ(t.column_count, 2);
  EXPECT_EQ(t.names, (std::vector<std::string>{"wave", "flux"}));
  // The second column has no TUNIT2 card, so "n/a" holds its place and the lists keep one element
  // for each column.
  EXPECT_EQ(t.units, (std::vector<std::string>{"Angstrom", "n/a"}));
  EXPECT_EQ(t.type_codes, (std::vector<int16_t>{-64, -64}));
  EXPECT_EQ(t.value_counts, (std::vector<int32_t>{40, 1}));
  EXPECT_EQ(t.offsets, (std::vector<int32_t>{0, 320}));
  EXPECT_EQ(t.extension_bitpix, 8);

  // Without NAXIS = 2 in the extension the first column lies right after the headers in the file.
  write_file(dir / "t1.fits", fits_image(primary) + fits_image(bintable_extension(
                                                        {"TFIELDS =                    2", "TFORM1  = '100E    '",
                                                         "TFORM2  = '100J    '"},
                                                        1)));
  h = read_path(dir / "t1.fits");
  EXPECT_EQ(h.ok, -1);
  // The 100 is the count in TFORM1 = '100E', not the 328 of the NAXIS1 card, and the single row
  // goes with it.
  EXPECT_EQ(h.naxis1, 100);
  EXPECT_EQ(h.naxis2, 1);
  // The -32 is the type code of the first column (E), not the 8 of the extension's BITPIX card.
  EXPECT_EQ(h.bitpix, -32);
  // Positions count from the start of the file here: the first column begins behind the headers at
  // 5760, and its 100 values of 4 bytes put the second at 6160.
  EXPECT_EQ(module.BintableLayout.offsets, (std::vector<int32_t>{5760, 6160}));
  EXPECT_TRUE(messages.empty());
}

// Each bad extension must give status 0 and exactly one message. The compressed image also has a
// column of an unsupported type, so its case proves that ZIMAGE is reported in place of the TFORM1
// complaint.
TEST_F(HeaderReader, BinaryTableProblems) {
  const std::vector<std::string> primary = {"SIMPLE  =                    T", "BITPIX  =                    8",
                                            "NAXIS   =                    0", "EXTEND  =                    T"};
  struct {
    const char* name;
    std::vector<std::string> ext;
    const char* message;  // after the file's name
  } cases[] = {
      {"image extension", {"XTENSION= 'IMAGE   '", "NAXIS   =                    2"},
       "extension 1 is an IMAGE, not a BINTABLE table; images in extensions are not read"},
      {"ascii table", {"XTENSION= 'TABLE   '", "NAXIS   =                    2"},
       "extension 1 is an ASCII TABLE, not a BINTABLE table"},
      {"compressed image",
       bintable_extension({"TFIELDS =                    1", "TFORM1  = '1PB(60) '", "ZIMAGE  =                    T"}),
       "extension 1 is a tile-compressed image (ZIMAGE = T), not a BINTABLE table; compressed images are not read"},
      {"no TFIELDS", bintable_extension({}), "No TFIELDS found in the FITS-header Extension"},
      {"missing TFORM2", bintable_extension({"TFIELDS =                    2", "TFORM1  = '1D      '"}),
       "There is no entry for TFORM2 field in the FITS-header Extension"},
      {"character column", bintable_extension({"TFIELDS =                    1", "TFORM1  = '20A     '"}),
       "Not Supported type of TFORM1 in BINTABLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list gathers over the whole test, so it is emptied before each file to compare one
    // message at a time.
    messages.clear();
    write_file(dir / "p.fits", fits_image(primary) + fits_image(c.ext));
    Header h = read_path(dir / "p.fits");
    EXPECT_EQ(h.ok, 0);
    EXPECT_EQ(messages, std::vector<std::string>{(dir / "p.fits").string() + ": " + c.message});
  }
  // EXTEND other than T: refused without a message.
  messages.clear();
  std::vector<std::string> no_extend = primary;
  // Element 3 is the EXTEND card of the primary header above; with F in it the extension is not
  // examined, although a table header follows.
  no_extend[3] = "EXTEND  =                    F";
  write_file(dir / "p.fits", fits_image(no_extend) + fits_image(bintable_extension({"TFIELDS =  1"})));
  EXPECT_EQ(read_path(dir / "p.fits").ok, 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(HeaderReader, HundredFilesOnlyForTheAveragingJob) {
  // The layout is 10 bytes of name, then two 16-bit numbers with the low byte first: 03 00 is 3,
  // and 00 02 is 0x0200 = 512. Together they make the 14 bytes returned as the header length.
  std::string bytes = "Vega      ";
  // The length is given because these bytes hold a NUL, at which a plain literal would be cut off.
  bytes += std::string("\x03\x00", 2);  // 3 orders
  bytes += std::string("\x00\x02", 2);  // 512 pixels
  bytes += std::string(100, '\0');
  write_file(dir / "spec.100", bytes);
  // The same file is read under two job texts. Under this one it is refused and the sizes stay as
  // passed.
  module.ChosenFilesJob = "Select File(s) to get Statistic";
  Header h = read_path(dir / "spec.100");
  EXPECT_EQ(h.ok, 0);
  EXPECT_EQ(h.naxis1, -7);

  module.ChosenFilesJob = "Select Extracted Spectra to Average";
  h = read_path(dir / "spec.100");
  // Success leaves ok alone, so a caller of the averaging job has to set it before the call.
  EXPECT_EQ(h.ok, 55);  // left as passed
  EXPECT_EQ(h.object, "Vega");
  EXPECT_EQ(h.naxis2, 3);
  EXPECT_EQ(h.naxis1, 512);
  EXPECT_EQ(h.header_length, 14);
  // Four bytes are too few for the 14-byte header, and this is reported with 0, as is the missing
  // file below.
  write_file(dir / "short.100", "Vega");
  EXPECT_EQ(read_path(dir / "short.100").ok, 0);
  EXPECT_EQ(read_path(dir / "none.100").ok, 0);
}

// The "# Order" comments are counted as orders, and the signal-to-noise is taken from the first
// order past half of them: with 3 orders that is the second, 123. Other comments between these
// cards must not disturb the count.
TEST_F(HeaderReader, ColumnTableProduct) {
  std::vector<std::string> cards = {
      "SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    2",
      "NAXIS1  =                 1000", "NAXIS2  =                    3", "OBJECT  = 'Vega'",
      "COL1    = 'Wavelength'         / nm",
      "COL2    = 'Intensity'",
      "COL3    = 'Error   '           / sigma",
      "COMMENT # Order  1", "COMMENT # Order  2", "COMMENT # Order  3", "COMMENT something else",
      "COMMENT spec/ccd SNR order 1 /   55", "COMMENT I> ignored", "COMMENT spec/ccd SNR order 2 /  123",
      "COMMENT spec/ccd SNR order 3 /  99"};
  Header h = read(cards);
  EXPECT_EQ(h.ok, 1);
  const EspadonsTableDescription& e = module.EspadonsTableInfo;
  EXPECT_EQ(e.found, "TRUE");
  EXPECT_EQ(e.header_length, 2880);
  EXPECT_EQ(e.points_per_column, 1000);
  EXPECT_EQ(e.column_count, 3);
  // Blanks at the end of the quoted name are trimmed before the card comment is appended, so
  // 'Error   ' gives "Error/ sigma"; a card without a comment gives the bare name.
  EXPECT_EQ(e.names, (std::vector<std::string>{"Wavelength/ nm", "Intensity", "Error/ sigma"}));
  EXPECT_EQ(e.order_count, 3);
  EXPECT_EQ(e.signal_to_noise, 123);

  // Fewer than three order lines: no signal-to-noise.
  cards.erase(cards.begin() + 9);
  read(cards);
  EXPECT_EQ(module.EspadonsTableInfo.order_count, 2);
  EXPECT_EQ(module.EspadonsTableInfo.signal_to_noise, 0);
}

// getFitsHeaderInfo: the header summary that the multispec writer uses.
struct Summary {
  // The numbers start at -7 because the defaults to be checked are 0 and -1; a default that was
  // not stored would otherwise go unnoticed.
  uint8_t ok = 9;
  int32_t header_length = -7, naxis1 = -7, naxis2 = -7;
  uint8_t naxis3 = 0;
  std::string object = "caller", fds = "caller.fds";
  int16_t bitpix = -7;
  double bscale = 0, bzero = -7, helio = -7, lsr = -7, jd = -7, hjd = -7, resvel = -7, shift = -7;
  std::string ref = "caller ref";
};

TEST_F(HeaderReader, SummaryValuesAndMessages) {
  // Fresh starting values for each file, so nothing from an earlier summary can pass for a result
  // of this one.
  auto summarize = [&](const std::filesystem::path& path) {
    Summary s;
    module.getFitsHeaderInfo(s.ok, path, s.header_length, s.naxis1, s.naxis2, s.naxis3, s.object, s.fds, s.bitpix,
                             s.bscale, s.bzero, s.helio, s.lsr, s.jd, s.hjd, s.resvel, s.shift, s.ref);
    return s;
  };
  write_file(dir / "a.fits", fits_image(image({"TELK-JD-OBS = 2453131.54309027778", "TELK-HELIOCORRECTION = -12.5",
                                               "TELK-REFRVSHIFT = 0.5", "TELK-REFRVSHIFT = 'ignored'",
                                               "OBJECT  = 'a'", "OBJECT  = 'b b'", "TELK-FDS-FILE = 'x.fds'",
                                               "TELK-RVSHIFT-X = 7"})));
  Summary s = summarize(dir / "a.fits");
  EXPECT_EQ(s.ok, 1);
  EXPECT_EQ(s.header_length, 2880);
  EXPECT_EQ(s.naxis1, 2048);
  EXPECT_EQ(s.naxis2, 512);
  // The header has no NAXIS3 card; with two axes the 0 becomes one plane.
  EXPECT_EQ(s.naxis3, 1);
  EXPECT_EQ(s.bitpix, 16);
  EXPECT_EQ(s.bscale, 1.0);
  EXPECT_EQ(s.bzero, 0.0);
  EXPECT_EQ(s.jd, 2453131.54309027778);
  EXPECT_EQ(s.hjd, 0.0);
  EXPECT_EQ(s.helio, -12.5);
  EXPECT_EQ(s.resvel, -1.0);
  EXPECT_EQ(s.shift, 0.0);  // TELK-RVSHIFT-X is another keyword
  // The first of the two TELK-REFRVSHIFT cards decides. It is an unquoted number, returned as text
  // without the leading zero.
  EXPECT_EQ(s.ref, ".5");
  // Of two quoted OBJECT cards the later one decides, and its inner blank is kept;
  // ReadFitsHeaderInfo would return "b_b".
  EXPECT_EQ(s.object, "b b");
  EXPECT_EQ(s.fds, "x.fds");

  write_file(dir / "b.fits", fits_image(image({"OBJECT  = unquoted", "OBJECT  = 'later'"})));
  s = summarize(dir / "b.fits");
  // An unquoted OBJECT card settles the name as "NoName", and the quoted one after it does not
  // replace it. Absent file and reference texts stay the caller's.
  EXPECT_EQ(s.object, "NoName");
  EXPECT_EQ(s.fds, "caller.fds");
  EXPECT_EQ(s.ref, "caller ref");
  EXPECT_TRUE(messages.empty());

  write_file(dir / "c.fits", "NOT A FITS FILE");
  s = summarize(dir / "c.fits");
  EXPECT_EQ(s.ok, 0);
  EXPECT_EQ(s.header_length, 0);
  // Two cards and no END: the third read of 80 bytes finds the end of the file, which is the 3 in
  // the expected message.
  write_file(dir / "d.fits", card("SIMPLE  =                    T") + card("NAXIS   =                    2"));
  s = summarize(dir / "d.fits");
  EXPECT_EQ(s.ok, 0);
  EXPECT_EQ(messages, (std::vector<std::string>{(dir / "c.fits").string() +
                                                    ": SIMPLE keyword ? (the file does not begin with a FITS header)",
                                                (dir / "d.fits").string() + " END keyword ? 3"}));
}

}  // namespace
}  // namespace telk::imagebench

namespace telk::imagebench {
namespace {

// A one-row spectrum table as astropy writes it (every column an array, many header cards, a primary header with
// its own keywords): the layout we read gives astropy's own byte offsets of the columns within the row, its row
// width, its data position, names, units and types.
TEST_F(HeaderReader, BinaryTableLayoutAsAstropyWritesIt) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const std::filesystem::path path = dir / "table.fits";
  // Each column holds 1234 values in a single row, which takes 1234 x (8 + 4 + 4 + 4 + 2 + 1 + 8)
  // = 38254 bytes; FLUX starts at 9872 and ERR at 14808. The 40 and 30 extra keywords push both
  // headers past 36 cards, so the data position is right only if each header is measured over more
  // than one block.
  auto r = telk::testing::run_python(R"(
import sys
import numpy as np
from astropy.io import fits
n = 1234
cols = [fits.Column(name='WAVE', format=f'{n}D', unit='Angstrom', array=np.arange(n, dtype='f8')[None, :]),
        fits.Column(name='FLUX', format=f'{n}E', array=np.ones((1, n), dtype='f4')),
        fits.Column(name='ERR', format=f'{n}E', unit='erg/s/cm2/A', array=np.ones((1, n), dtype='f4')),
        fits.Column(name='QUAL', format=f'{n}J', array=np.zeros((1, n), dtype='i4')),
        fits.Column(name='MASK', format=f'{n}I', array=np.zeros((1, n), dtype='i2')),
        fits.Column(name='FLAG', format=f'{n}B', array=np.zeros((1, n), dtype='u1')),
        fits.Column(name='SEQ', format=f'{n}K', array=np.zeros((1, n), dtype='i8'))]
primary = fits.PrimaryHDU()
primary.header['OBJECT'] = 'HD 20010'
primary.header['EXPTIME'] = 900.0
for k in range(40):
    primary.header[f'HIERARCH ESO DUMMY{k}'] = k
table = fits.BinTableHDU.from_columns(cols)
for k in range(30):
    table.header[f'XKEY{k}'] = k
fits.HDUList([primary, table]).writeto(sys.argv[1], overwrite=True)
with fits.open(sys.argv[1]) as f:
    info = f.fileinfo(1)
    print(info['datLoc'], f[1].header['NAXIS1'], f[1].header['NAXIS2'])
    fields = f[1].data.dtype.fields
    for c in f[1].columns:
        print(c.name, fields[c.name][1], c.unit or 'n/a', c.format)
)",
                                     {path.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  int64_t data_location = 0, row_width = 0, rows = 0;
  lines >> data_location >> row_width >> rows;
  Header h = read_path(path);
  // The checks that index the lists make sense only after a table was read, so a failure ends the
  // test here and prints what astropy found.
  ASSERT_EQ(h.ok, -1) << r.out;
  EXPECT_EQ(h.header_length, data_location);
  EXPECT_EQ(h.naxis1, row_width);
  EXPECT_EQ(h.naxis2, rows);
  EXPECT_EQ(h.object, "HD_20010");
  EXPECT_EQ(h.exposure, 900.0);
  const BintableLayoutInfo& t = module.BintableLayout;
  ASSERT_EQ(t.column_count, 7);
  // Codes in the order of the columns D, E, E, J, I, B, K: the bits of one value, negative for the
  // floating-point types. E and J both take 4 bytes, and only the sign tells them apart.
  const std::vector<int16_t> codes = {-64, -32, -32, 32, 16, 8, 64};
  for (size_t k = 0; k < 7; ++k) {
    std::string name, unit, format;
    int64_t offset = -1;
    // Reading with >> splits at blanks, so this works because the names and units hold none and
    // the script prints "n/a" for a missing unit.
    lines >> name >> offset >> unit >> format;
    SCOPED_TRACE(name);
    EXPECT_EQ(t.names[k], name);
    EXPECT_EQ(t.offsets[k], offset);
    EXPECT_EQ(t.units[k], unit);
    EXPECT_EQ(t.value_counts[k], 1234);
    EXPECT_EQ(t.type_codes[k], codes[k]) << format;
  }
}

}  // namespace
}  // namespace telk::imagebench

namespace telk::imagebench {
namespace {

// A column table product as astropy writes it, its header running over several blocks: the description we read
// has astropy's data position, array shape, column names with their comments, 40 order lines and the
// signal-to-noise of the 21st order (the first past half of them).
TEST_F(HeaderReader, ColumnTableProductAsAstropyWritesIt) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const std::filesystem::path path = dir / "product.fits";
  // The array shape (4, 777) is rows first, so NAXIS1 is 777 and NAXIS2 is 4, and the script
  // prints shape[1] before shape[0]. The signal-to-noise cards count up from 100 for the first
  // order, and a further comment follows each of them.
  auto r = telk::testing::run_python(R"(
import sys
import numpy as np
from astropy.io import fits
h = fits.PrimaryHDU(np.zeros((4, 777), dtype='f4'))
h.header['OBJECT'] = 'HD 20010'
for k, (name, comment) in enumerate([('Wavelength', 'nm'), ('Intensity', ''), ('Polarisation', 'Stokes V'),
                                     ('Error', 'sigma')], start=1):
    h.header[f'COL{k}'] = (name, comment)
for o in range(40):
    h.header.add_comment(f'# Order {o + 22:3d}')
for o in range(40):
    h.header.add_comment(f'spec/ccd SNR order {o + 22} / {100 + o}')
    h.header.add_comment('I> peak line of the order')
h.writeto(sys.argv[1], overwrite=True)
with fits.open(sys.argv[1]) as f:
    print(f.fileinfo(0)['datLoc'], f[0].data.shape[1], f[0].data.shape[0])
    for k in range(1, 5):
        c = f[0].header.comments[f'COL{k}']
        print(f[0].header[f'COL{k}'] + ('/ ' + c if c else ''))
)",
                                     {path.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  int64_t data_location = 0, points = 0, columns = 0;
  lines >> data_location >> points >> columns;
  std::string rest;
  // Takes the line end that >> left behind; without this the first name read below would be an
  // empty line.
  std::getline(lines, rest);
  std::vector<std::string> names;
  // Names are read as whole lines because the appended comments hold blanks, as in "Polarisation/
  // Stokes V".
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  Header h = read_path(path);
  ASSERT_EQ(h.ok, 1) << r.out;
  // Makes sure the product really has a header of more than one block; otherwise the comparison
  // below would prove less than intended.
  EXPECT_GT(data_location, 2880);
  EXPECT_EQ(h.header_length, data_location);
  const EspadonsTableDescription& e = module.EspadonsTableInfo;
  EXPECT_EQ(e.found, "TRUE");
  EXPECT_EQ(e.header_length, data_location);
  EXPECT_EQ(e.points_per_column, points);
  EXPECT_EQ(e.column_count, columns);
  EXPECT_EQ(e.names, names);
  EXPECT_EQ(e.order_count, 40);
  // Half of 40 is 20, so the 21st order counts; the first has 100, which makes this one 100 + 20.
  EXPECT_EQ(e.signal_to_noise, 120);
}

}  // namespace
}  // namespace telk::imagebench
