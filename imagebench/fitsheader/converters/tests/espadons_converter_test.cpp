// The ESPaDOnS converter: order splitting, the header filter, and a product written by astropy converted and
// checked against scipy's natural cubic spline, IRAF's wavelengths and fitsverify.
#include "imagebench/fitsheader/converters/espadons_converter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/multispec_wcs.hpp"
#include "imagebench/fitsheader/converters/espadons_dialog.hpp"
#include "imagebench/fitsheader/tests/peer_checks.hpp"
#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::converters {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;

// Builds a wavelength column in which order k starts at 2000 - 100k and climbs by 1 per point. The
// only drops are therefore the order boundaries, as long as a count stays small against 100: {3,
// 4} gives 2000, 2001, 2002, 1900, 1901, 1902, 1903.
std::vector<float> ramps(const std::vector<int>& counts) {
  std::vector<float> w;
  for (std::size_t k = 0; k < counts.size(); ++k)
    for (int i = 0; i < counts[k]; ++i) w.push_back(2000.0f - 100.0f * static_cast<float>(k) + static_cast<float>(i));
  return w;
}

TEST(SplitEspadonsOrders, DropsLengthRuleAndRefusals) {
  auto five = SplitEspadonsOrders(ramps({3, 4, 5, 4, 6}), 5);
  ASSERT_TRUE(five.ok());
  ASSERT_EQ(five->size(), 5u);
  // first and last are 1-based and inclusive: the three points of order 1 take 1 to 3, so the four
  // points of order 2 take 4 to 7.
  EXPECT_EQ((*five)[1].first, 4);
  EXPECT_EQ((*five)[1].last, 7);
  EXPECT_EQ((*five)[4].count, 6);
  // The fifth ramp has k = 4, so it starts at 2000 - 400 = 1600.
  EXPECT_EQ((*five)[4].first_wavelength, 1600.0f);
  // Past 10 orders, three of length 4 in a row: the run after them without a drop closes at 4 points.
  std::vector<float> w = ramps({5, 6, 5, 6, 5, 6, 5, 6, 5, 4, 4, 4});
  for (int i = 0; i < 8; ++i) w.push_back(500.0f + static_cast<float>(i));  // two orders of 4 after one drop
  auto split = SplitEspadonsOrders(w, 13);
  ASSERT_TRUE(split.ok()) << split.message();
  // The twelve ramps give twelve orders. The points 500 to 507 rise without a drop, yet they count
  // as two orders because the run is closed after 4 points, which makes 14. The header lists 13,
  // and one order more than listed is still accepted.
  ASSERT_EQ(split->size(), 14u);
  EXPECT_EQ((*split)[12].count, 4);
  EXPECT_EQ((*split)[12].first_wavelength, 500.0f);
  EXPECT_EQ((*split)[13].first_wavelength, 504.0f);
  EXPECT_EQ(SplitEspadonsOrders(ramps({3, 4}), 0).message(), "No order list in the header");
  // A surplus of two orders is refused, and so is a shortage of one in the next check. The check
  // after that shows that a surplus of one passes, here three orders against two listed.
  EXPECT_EQ(SplitEspadonsOrders(ramps({3, 4, 5, 6}), 2).message(), "The wavelengths split into 4 orders, the header lists 2");
  EXPECT_EQ(SplitEspadonsOrders(ramps({3, 4}), 3).message(), "The wavelengths split into 2 orders, the header lists 3");
  EXPECT_TRUE(SplitEspadonsOrders(ramps({3, 4, 5}), 2).ok());
  // The middle ramp has a single point, which spans no wavelength interval. The message counts
  // orders from 1.
  EXPECT_EQ(SplitEspadonsOrders(ramps({3, 1, 5}), 3).message(), "Order 2 has fewer than 2 points");
}

// Checks the filtered block card by card, so the order of the surviving cards matters as well as
// their text.
TEST(FilterEspadonsHeader, CardsKeptRenamedAndDropped) {
  const std::vector<std::string> in = {
      "SIMPLE  =                    T", "EXPTIME = '600.0   '           / quoted", "EXPTIME1=                 300.",
      "MJD-OBS1= '54000.5'", "DATE-OB1= '2008-01-01'", "TIME-OB1= '03:04:05'",
      "COL1    = 'Wavelength'         / nm", "COL2    = 'Intensity'", "COL3    = 'Error   '",
      "COMMENT Order # 22", "COMMENT Order # 23", "COMMENT other", "END"};
  std::string header;
  for (const auto& c : in) header += fits::pad_card(c);
  // The 13 cards fill 1040 bytes; blanks bring the header to one full 2880-byte block.
  header.resize(2880, ' ');
  // With 1 and 3 passed as columns, COL1 and COL3 come back under TELK- names while COL2 is gone.
  // The two "Order #" comments are dropped, but the unrelated comment stays.
  const std::string out = FilterEspadonsHeader(header, 1, 3, 3);
  ASSERT_EQ(out.size(), 2880u);
  // Numbers held as quoted text lose their apostrophes to blanks, so the comment behind EXPTIME
  // keeps its column. The dates keep their quotes because they are text. EXPTIME1 is renamed even
  // though an EXPTIME card is already there, which leaves two of them in this order.
  const std::vector<std::string> expected = {
      "SIMPLE  =                    T", "EXPTIME =  600.0               / quoted", "EXPTIME =                 300.",
      "MJD-OBS =  54000.5 ", "DATE-OBS= '2008-01-01'", "TIME-OBS= '03:04:05'",
      "TELK-COL1    = 'Wavelength'         / nm", "TELK-COL3    = 'Error   '", "COMMENT other", "END"};
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(out.substr(k * 80, 80), fits::pad_card(expected[k])) << k;
  // Ten cards are left, so the 2080 bytes behind END must be blank; leftovers of the longer input
  // would show up here.
  EXPECT_EQ(out.substr(expected.size() * 80), std::string(2880 - expected.size() * 80, ' '));
}

// An ESPaDOnS product in nm with five orders of different lengths.
const char* kMakeProduct = R"(
import sys, numpy as np
from astropy.io import fits
path, airmass = sys.argv[1], sys.argv[2]
counts = [300, 310, 290, 305, 300]
w, f = [], []
for m, n in enumerate(counts):
    i = np.arange(n, dtype=np.float64)
    w.append(430.0 - 5.0 * m + 0.01 * i + 2.0e-6 * i * i)
    f.append(1000.0 + 80.0 * np.sin(i / 9.0 + m) + 0.2 * i)
w = np.concatenate(w).astype('>f4'); f = np.concatenate(f).astype('>f4')
data = np.vstack([w, f, np.ones_like(f)]).astype('>f4')
h = fits.PrimaryHDU(data)
h.header['OBJECT'] = 'HD 20010'
h.header['DATE-OB1'] = '2008-01-01'
h.header['EXPTIME'] = '600.0'
if airmass: h.header['AIRMASS'] = float(airmass)
for k, (name, comment) in enumerate([('Wavelength', 'nm'), ('Intensity', ''), ('Error', 'sigma')], start=1):
    h.header[f'COL{k}'] = (name, comment)
for o in range(5):
    h.header.add_comment(f'Order # {o + 22:3d}')
for o in range(5):
    h.header.add_comment(f'spec/ccd SNR order {o + 22} / {100 + o}')
h.writeto(path, overwrite=True)
)";

// scipy's natural cubic spline of each order on the converter's grid, as float32, orders after each other.
const char* kScipyExpected = R"(
import sys, numpy as np
from astropy.io import fits
from scipy.interpolate import CubicSpline
with fits.open(sys.argv[1]) as h:
    raw = h[0].data.astype(np.float32)
w = (raw[0].astype(np.float64) * 10.0).astype(np.float32)
f = raw[1]
starts = [0] + [i for i in range(1, len(w)) if w[i] < w[i - 1]]
ends = starts[1:] + [len(w)]
P = ends[-1] - starts[-1]
out = []
for s, e in zip(starts, ends):
    x = w[s:e].astype(np.float64); y = f[s:e].astype(np.float64)
    first, last = float(x[0]), float(x[-1])
    step = (last - first) / (P - 1)
    grid = first + np.arange(P) * step
    out.append(CubicSpline(x, y, bc_type='natural')(grid))
np.array(out, dtype='<f4').tofile(sys.argv[2])
print(P, len(out), float(np.abs(f).max()))
)";

// Runs one product through the dialog and then checks the same output file from several sides. The
// checks that need only astropy come first; scipy and IRAF are asked for later, just before their
// own parts.
TEST(ConvertEspadonsTable, SplineIrafAndHeader) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  const auto input = dir / "product.fits";
  auto made = telk::testing::run_python(kMakeProduct, {input.string(), "1.2345"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::vector<std::string> messages;
  FitsModule module([&](std::string_view t) { messages.emplace_back(t); });
  ChosenFiles chosen;
  // 1505 is the number of table points, 300 + 310 + 290 + 305 + 300, and 3 the number of columns
  // in the product made above.
  chosen.files.push_back({input.string(), "HD_20010", 0, 1505, 3, 0, 1, -32});
  EspadonsDialog d(module, chosen);
  ASSERT_EQ(d.file_rows().size(), 2u);
  // The five orders come from the "Order #" comments. The SNR comments run from 100 to 104, and
  // 102 is their middle value.
  EXPECT_EQ(d.file_rows()[1], (std::array<std::string, 6>{"1", "1505", "3", "5", "102", input.string()}));
  EXPECT_EQ(d.columns_of(1)[0], (std::array<std::string, 2>{"1", "Wavelength/ nm"}));
  d.write_text = true;
  d.run();
  EXPECT_EQ(d.report(), "1 file(s) done.\r\n");
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
  ASSERT_EQ(d.written().size(), 1u);
  const std::filesystem::path out = d.written()[0];
  // The name carries the wavelengths of the first and the last table point in Angstrom. The first
  // is 430.0 nm, hence 4300; the last is 410 + 2.99 + 0.18 = 413.17 nm, hence 4132. The SNR, the
  // date and the airmass follow, with 1.2345 shown as 1.234.
  EXPECT_EQ(out, dir / "a_HD_20010_4300-4132_2008-01-01_(102)_A(1.234)product.fits");
  // The text copy: one line per table point in print zones.
  const std::string txt = read_file(out.string() + ".txt");
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 1505);
  // At i = 0 of the first order the wavelength is 430.0 nm times 10 and the intensity is 1000 + 80
  // sin 0, so both print as whole numbers. The search stops at the carriage return of the line
  // end.
  EXPECT_EQ(txt.substr(0, txt.find('\r')), " 4300          1000 ");
  // The header.
  fits::HeaderCards h = fits::read_header(out);
  ASSERT_TRUE(h.ok());
  // Every order is resampled to the length of the last one, 300 points, so the second order goes
  // from 310 points down to 300 and the third from 290 up to 300.
  EXPECT_EQ(h.number("NAXIS1"), 300.0);
  EXPECT_EQ(h.number("NAXIS2"), 5.0);
  EXPECT_EQ(h.number("SNR"), 102.0);
  // The product stores EXPTIME as the text '600.0'; reading it back as a number shows that the
  // apostrophes were removed.
  EXPECT_EQ(h.number("EXPTIME"), 600.0);
  EXPECT_NE(h.find("TELK-COL1"), 0);
  EXPECT_NE(h.find("TELK-COL2"), 0);
  // Only the wavelength and intensity columns are used, so the Error column must leave neither its
  // old card nor a renamed one.
  EXPECT_EQ(h.find("TELK-COL3"), 0);
  EXPECT_EQ(h.find("COL3"), 0);
  // Entries spec1..spec5 in row order.
  int32_t length = static_cast<int32_t>(h.header_length());
  const std::string wat = fits::JoinWat2Cards(out, length, 5, 0);
  for (int k = 1; k <= 5; ++k) EXPECT_NE(wat.find(" spec" + std::to_string(k) + " = "), std::string::npos) << wat;
  EXPECT_FALSE(std::filesystem::exists(out.string() + ".log"));
  telk::imagebench::testing::expect_fitsverify_clean(
      out, {telk::imagebench::testing::missing_wcs_warning("CRPIX", 2), telk::imagebench::testing::missing_wcs_warning("CRVAL", 2)});

  // Intensities against scipy's natural spline, within a few float32 steps of the largest intensity.
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  auto expected = telk::testing::run_python(kScipyExpected, {input.string(), (dir / "scipy.f4").string()});
  ASSERT_EQ(expected.exit_code, 0) << expected.err;
  std::istringstream facts(expected.out);
  int P = 0, M = 0;
  double max_abs = 0;
  facts >> P >> M >> max_abs;
  ASSERT_EQ(P, 300);
  ASSERT_EQ(M, 5);
  const std::string scipy = read_file(dir / "scipy.f4");
  const std::string ours = read_file(out);
  const std::size_t data = static_cast<std::size_t>(h.header_length());
  // One float32 step is about 2^-23 of the value. For a largest intensity near 1100 the tolerance
  // is 8 * 1100 / 8388608, or about 0.001.
  const double tolerance = 8.0 * max_abs * std::ldexp(1.0, -23);
  for (int k = 0; k < P * M; ++k) {
    float s = 0;
    // The script writes little-endian floats, so copying the bytes directly needs a little-endian
    // host.
    std::memcpy(&s, scipy.data() + 4 * k, 4);
    std::uint32_t u = 0;
    // FITS data is big-endian, so the value is put together from its most significant byte down.
    for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<unsigned char>(ours[data + 4 * static_cast<std::size_t>(k) + static_cast<std::size_t>(b)]);
    float o = 0;
    std::memcpy(&o, &u, 4);
    ASSERT_NEAR(o, s, tolerance) << "value " << k;
  }
  // IRAF's wavelengths: the regular grid of each order within 0.001 A.
  TELK_REQUIRE_PEER("irafcl");
  ScratchDir iraf_dir;
  std::filesystem::copy_file(out, iraf_dir / "spectrum.fits");
  const std::vector<double> world = telk::testing::listpixels_world(iraf_dir.path(), "spectrum.fits");
  // Five rows of 300 pixels, listed row after row, which the index m * 300 + p below relies on.
  ASSERT_EQ(world.size(), 1500u);
  // Zero-based index of the first point of each order, the running sum of the counts: 300 + 310 =
  // 610, 610 + 290 = 900.
  const std::vector<int> starts = {0, 300, 610, 900, 1205};
  const std::vector<int> counts = {300, 310, 290, 305, 300};
  const std::string in_bytes = read_file(input);
  // Finds the data from the end of the file, which works because the product has a single data
  // unit. Its 3 * 1505 * 4 = 18060 bytes are rounded up to 7 blocks, or 20160 bytes.
  const std::size_t in_data = in_bytes.size() - 2880 * ((3 * 1505 * 4 + 2879) / 2880);
  auto raw_w = [&](int i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<unsigned char>(in_bytes[in_data + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(b)]);
    float f = 0;
    std::memcpy(&f, &u, 4);
    // The product is formed in double and then rounded to float32, the same steps as in the scipy
    // script, so both checks start from the same end wavelengths.
    return static_cast<float>(static_cast<double>(f) * 10.0);
  };
  for (int m = 0; m < 5; ++m) {
    const double first = raw_w(starts[static_cast<std::size_t>(m)]);
    const double last = raw_w(starts[static_cast<std::size_t>(m)] + counts[static_cast<std::size_t>(m)] - 1);
    // 300 points span 299 intervals: p = 0 gives the first wavelength of the order and p = 299 the
    // last.
    for (int p = 0; p < 300; ++p)
      ASSERT_NEAR(world[static_cast<std::size_t>(m * 300 + p)], first + p * (last - first) / 299.0, 0.001) << m << " " << p;
  }
}

TEST(EspadonsDialog, SkipsFilesThatAreNotProducts) {
  ScratchDir dir;
  telk::testing::write_file(dir / "x.fits", std::string(2880, ' '));
  std::vector<std::string> messages;
  FitsModule module([&](std::string_view t) { messages.emplace_back(t); });
  ChosenFiles chosen;
  chosen.files.push_back({(dir / "x.fits").string(), "", 0, 0, 0, 0, 1, 0});
  EspadonsDialog d(module, chosen);
  // Text that is no number draws the same message as a coefficient below 1, and the run still goes
  // on to the files.
  d.factor_text = "abc";
  d.run();
  EXPECT_EQ(messages, (std::vector<std::string>{"Wavelength coefficient must be >=1"}));
  // The skipped file is also counted as done, so both totals are 1.
  EXPECT_EQ(d.report(), (dir / "x.fits").string() + " is not ESPADONS one. Skipped.\r\n1 file(s) done.\r\n1 file(s) skipped.\r\n");
  EXPECT_EQ(d.cancel_caption(), "Done");
}

}  // namespace
}  // namespace telk::imagebench::converters
