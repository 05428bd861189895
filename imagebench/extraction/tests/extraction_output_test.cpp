// The files of the batch extraction: names, which files the output options ask for and which rows they hold.
#include "imagebench/extraction/extraction_output.hpp"

#include <gtest/gtest.h>

#include "common/fits_header.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;

// The name is the path without outer blanks and without ".fits", then "_", "cl" when cleaned, "i"
// when tilted or "v" when not, and "_ThAr" for a lamp. A tilted, cleaned star7.fits thus becomes
// star7_cli.fits.
TEST(ExtractionOutputName, SuffixesByTiltCleaningAndLamp) {
  struct Case {
    const char* path;
    bool tilt, cleaned, thar;
    const char* name;
    const char* stem;
  };
  // The last two rows hold the edge cases: blanks around a path without an extension, and dots in
  // folder names, which must not be taken for the start of an extension.
  const Case cases[] = {
      {"/obs/star7.fits", false, false, false, "/obs/star7_v.fits", "/obs/star7_v"},
      {"/obs/star7.fits", true, true, false, "/obs/star7_cli.fits", "/obs/star7_cli"},
      {"/obs/star7.fits", false, true, false, "/obs/star7_clv.fits", "/obs/star7_clv"},
      {"/obs/lamp3.fits", false, false, true, "/obs/lamp3_v_ThAr.fits", "/obs/lamp3_v_ThAr"},
      {"  /obs/star7  ", true, false, false, "/obs/star7_i.fits", "/obs/star7_i"},
      {"/obs.d/run.2/star7", false, false, false, "/obs.d/run.2/star7_v.fits", "/obs.d/run.2/star7_v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string name = ExtractionOutputName(c.path, c.tilt, c.cleaned, c.thar);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ExtractionOutputStem(name), c.stem);
  }
}

// Rows whose value at column x of order o is 100 o + x.
Matrix<float> numbered_rows(int naxis1, int n, float offset = 0) {
  // Columns come first and orders second, both counted from 1, so m(x, o) is column x of order o.
  Matrix<float> m(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(n));
  for (int o = 1; o <= n; ++o)
    for (int x = 1; x <= naxis1; ++x) m(x, o) = offset + static_cast<float>(100 * o + x);
  // The value tells where it came from: 304 is order 3, column 4. This holds while a row has fewer
  // than 100 columns. The 0.5 offset used for a second beam is exact in a float, so the tests can
  // compare with equality.
  return m;
}

struct Written {
  int naxis1 = 0, naxis2 = 0;
  std::string object;
  std::vector<float> values;  // row-major, as stored
};

// The checks here are EXPECTs because the ASSERT macros need a function that returns void. An
// unreadable header therefore fails the test and gives back an empty Written.
Written read_back(const std::filesystem::path& path) {
  Written w;
  const fits::HeaderCards h = fits::read_header(path);
  EXPECT_TRUE(h.ok()) << path;
  if (!h.ok()) return w;
  w.naxis1 = static_cast<int>(*h.number("NAXIS1"));
  w.naxis2 = static_cast<int>(*h.number("NAXIS2"));
  const std::string bytes = read_file(path);
  // A FITS file is made of 2880-byte blocks, so data left unpadded at the end shows up here.
  EXPECT_EQ(bytes.size() % 2880, 0u);
  // The pixels are 4-byte floats that start right after the header. Row r, counted from 1, begins
  // at index (r - 1) * naxis1 of the values.
  for (int k = 0; k < w.naxis1 * w.naxis2; ++k)
    w.values.push_back(telk::testing::get_float(bytes, static_cast<std::size_t>(h.header_length()) + 4u * k));
  // The whole card is kept, with its quotes and padding, so the tests search in it instead of
  // comparing it.
  for (const std::string& card : telk::testing::cards_until_end(bytes))
    if (card.rfind("OBJECT  =", 0) == 0) w.object = card;
  return w;
}

// The defaults describe a single-beam image of five orders with no output option chosen. Each test
// switches on what it needs before it writes.
class OutputFiles : public ::testing::Test {
 protected:
  ScratchDir dir;
  imagebench::FitsModule fits{[](std::string_view) {}};
  ExtractionFiles files;

  void SetUp() override {
    // With the clock fixed, nothing written from the module's time depends on when the test runs.
    fits.now = telk::testing::fixed_clock(2026, 3, 14);
    files.output_name = (dir / "star7_v.fits").string();
    files.object = "Vega";
    files.mask_type = "CENTRAL";
    files.subst_back = "NO";
    files.method = "SIMPLE";
    // This has to agree with the rows passed in: the tests give five orders, and the merge test
    // lowers the count to 3 along with its matrix.
    files.orders = 5;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
};

// Orders 1, 3 and 5 make the three rows of the odd file, and 2 and 4 the two rows of the even one.
// The rows are packed without gaps, so row 2 of the odd file is order 3.
TEST_F(OutputFiles, OddAndEvenOrdersGoToTwoFilesAndNoOther) {
  files.odd_even = true;
  const Matrix<float> rows = numbered_rows(4, 5);
  auto written = WriteExtractionFiles(fits, files, rows, Matrix<float>(), Matrix<float>());
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_FALSE(exists("star7_v.fits"));
  const Written odd = read_back(dir / "star7_v_odd1.fits");
  EXPECT_EQ(odd.naxis2, 3);
  EXPECT_EQ(odd.values, (std::vector<float>{101, 102, 103, 104, 301, 302, 303, 304, 501, 502, 503, 504}));
  EXPECT_NE(odd.object.find("Vega_odd1"), std::string::npos);
  const Written even = read_back(dir / "star7_v_even2.fits");
  EXPECT_EQ(even.naxis2, 2);
  EXPECT_EQ(even.values, (std::vector<float>{201, 202, 203, 204, 401, 402, 403, 404}));
}

TEST_F(OutputFiles, TwoBeamMasksWriteTheAAndBFiles) {
  files.mask_type = "ANALIZATOR";
  files.odd_even = true;  // two beams win over odd/even
  // The second matrix is the other beam, equal to the first but 0.5 higher, so a swap of the two
  // files would show in the values.
  auto written = WriteExtractionFiles(fits, files, numbered_rows(3, 5), numbered_rows(3, 5, 0.5f), Matrix<float>());
  ASSERT_TRUE(written.ok()) << written.message();
  ASSERT_EQ(written->size(), 2u);
  EXPECT_FALSE(exists("star7_v.fits"));
  EXPECT_FALSE(exists("star7_v_odd1.fits"));
  const Written a = read_back(dir / "star7_v_a.fits");
  const Written b = read_back(dir / "star7_v_b.fits");
  EXPECT_EQ(a.naxis2, 5);
  // With three columns, index 3 is the first value of the second row: order 2, column 1, which is
  // 201 in the first beam and 201.5 in the second.
  EXPECT_EQ(a.values[3], 201.0f);
  EXPECT_EQ(b.values[3], 201.5f);
  EXPECT_NE(a.object.find("Vega_a"), std::string::npos);
  EXPECT_NE(b.object.find("Vega_b"), std::string::npos);
}

// Two files of one image, the second of which cannot be written (a folder under its name): the failure names the
// first file as written; when the first cannot be, the failure is that file's alone and nothing is written.
TEST_F(OutputFiles, ASecondFileThatCannotBeWrittenLeavesTheFirstNamedAsWritten) {
  struct Case {
    const char* mask_type;
    const char* first;
    const char* second;
    bool first_blocked;
  };
  const Case cases[] = {
      {"CENTRAL", "star7_v_odd1.fits", "star7_v_even2.fits", false},
      {"ANALIZATOR", "star7_v_a.fits", "star7_v_b.fits", false},
      {"ANALIZATOR", "star7_v_a.fits", "star7_v_b.fits", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask_type) + (c.first_blocked ? " first" : " second"));
    // A new folder for each case keeps the files of the case before from passing for this one's.
    ScratchDir here;
    files.output_name = (here / "star7_v.fits").string();
    files.mask_type = c.mask_type;
    // This picks the odd and even pair for the CENTRAL case. The ANALIZATOR cases still get their
    // two beam files, since two beams take precedence.
    files.odd_even = true;
    const char* blocked = c.first_blocked ? c.first : c.second;
    // A folder under the file's name makes the write fail without any change of permissions.
    std::filesystem::create_directory(here / blocked);
    auto written = WriteExtractionFiles(fits, files, numbered_rows(3, 5), numbered_rows(3, 5, 0.5f), Matrix<float>());
    ASSERT_FALSE(written.ok());
    const std::string prefix = c.first_blocked ? "" : (here / c.first).string() + " was written; ";
    EXPECT_EQ(written.message().substr(0, prefix.size()), prefix) << written.message();
    EXPECT_NE(written.message().find("Cannot write " + (here / blocked).string()), std::string::npos)
        << written.message();
    // A plain existence check would not do, because the blocking folder exists under that name
    // too.
    EXPECT_EQ(std::filesystem::is_regular_file(here / c.first), !c.first_blocked);
    EXPECT_FALSE(std::filesystem::is_regular_file(here / c.second));
  }
}

// Column 1 holds 1, 2 and 4 over the three orders and gives 7; column 2 holds only 0.5. The result
// is a single row.
TEST_F(OutputFiles, MergeAddsTheOrdersColumnByColumn) {
  files.merge_all_orders = true;
  files.orders = 3;
  Matrix<float> merge(2, 3);
  merge(1, 1) = 1;
  merge(1, 2) = 2;
  merge(1, 3) = 4;
  merge(2, 1) = 0.5f;
  // The ordinary rows are all zero, so the sums can only come from the merge matrix in the last
  // argument.
  auto written = WriteExtractionFiles(fits, files, Matrix<float>(2, 3, 0.0f), Matrix<float>(), merge);
  ASSERT_TRUE(written.ok()) << written.message();
  const Written w = read_back(dir / "star7_v.fits");
  EXPECT_EQ(w.naxis2, 1);
  EXPECT_EQ(w.values, (std::vector<float>{7, 0.5f}));
}

TEST_F(OutputFiles, OneOrderWritesThatOrdersRow) {
  files.save_one_order = true;
  // The option is set in both places, in the files' description and in the module's settings,
  // which also hold the order number. Order 4 gives 401 to 403.
  fits.extraction.settings.OnlyOrderToSave = true;
  fits.extraction.settings.OnlySaved = 4;
  auto written = WriteExtractionFiles(fits, files, numbered_rows(3, 5), Matrix<float>(), Matrix<float>());
  ASSERT_TRUE(written.ok()) << written.message();
  const Written w = read_back(dir / "star7_v.fits");
  EXPECT_EQ(w.naxis2, 1);
  EXPECT_EQ(w.values, (std::vector<float>{401, 402, 403}));
}

// Each order takes a block of aperture rows: strip k fills rows 7 * (k - 1) + 1 to 7 * k, and 20
// strips make the 140 rows passed to WriteStrip.
TEST_F(OutputFiles, StripsFillTheirBlockOfRows) {
  files.aperture = 7;
  fits.extraction.settings.SaveEachStrip = true;
  const int naxis1 = 3;
  // Window rows 2..8 (7 rows) of a band whose value is 10 x row + column.
  Matrix<float> pixels(naxis1, 20);
  for (int r = 1; r <= 20; ++r)
    for (int c = 1; c <= naxis1; ++c) pixels(c, r) = static_cast<float>(10 * r + c);
  OrderBand band;
  FillOrderBand(band, pixels, 1, 20);
  OrderWindow window;
  window.low.assign(naxis1, 2);
  window.high.assign(naxis1, 8);
  Matrix<float> strip;
  for (int index = 1; index <= 20; ++index) {
    // The factor 2.0 multiplies the pixels, which is why the values expected below are doubled.
    ASSERT_TRUE(BuildStrip(window, band, naxis1, 7, 2.0, FinishSettings{}, strip).ok());
    // The mark goes in after the strip is built, since building fills the matrix anew for each
    // order.
    if (index == 3) strip(1, 1) = -1;  // marks the strip of order 3
    ASSERT_TRUE(WriteStrip(fits, telk::PairRewrite(dir / "star7_v.fits"), files, strip, index, 140).ok()) << index;
  }
  const Written w = read_back(dir / "star7_v.fits");
  EXPECT_EQ(w.naxis2, 140);
  // Strip 3 fills rows 15..21; its first row's first value was marked.
  EXPECT_EQ(w.values[14 * naxis1], -1.0f);
  // Index 13 * naxis1 is the start of row 14. Image row 8, column 1 holds 81, so the file holds
  // 162.
  EXPECT_EQ(w.values[13 * naxis1], 2.0f * 81);  // row 14: strip 2's last row (image row 8), column 1
  EXPECT_EQ(w.values[15 * naxis1 + 1], 2.0f * 32);  // row 16 = strip 3's second row (image row 3), column 2
}

// Column 1 spans rows 2 to 8, exactly the 7 that fit. Column 2 spans 2 to 9, which is 8 rows, so
// the strip is refused with that column named.
TEST(BuildStrip, AWindowTallerThanTheStripFailsTheImage) {
  Matrix<float> pixels(2, 20, 1.0f);
  OrderBand band;
  FillOrderBand(band, pixels, 1, 20);
  OrderWindow window;
  window.low = {2, 2};
  window.high = {8, 9};
  Matrix<float> strip;
  const Result r = BuildStrip(window, band, 2, 7, 1.0, FinishSettings{}, strip);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "The window of column 2 holds 8 rows, more than the strip height of 7 rows");
}

}  // namespace
}  // namespace telk::extraction
