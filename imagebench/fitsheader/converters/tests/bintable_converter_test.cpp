// The BINTABLE converter on tables that astropy writes: order and pixel orientation, units, column types and
// places, the odd/even split, names, the wavelength solution as IRAF reads it, the FDS fallback as numpy reads it,
// the text table, and the tables it must refuse.
#include "imagebench/fitsheader/converters/bintable_converter.hpp"
#include "imagebench/fitsheader/converters/bintable_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "common/fits_header.hpp"
#include "imagebench/fitsheader/tests/peer_checks.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::converters {
namespace {

using telk::imagebench::testing::iraf_wavelengths;
using telk::testing::read_file;
using telk::testing::ScratchDir;

// The multispec card set has no CRPIX2 and CRVAL2, as IRAF's own multispec files.
void expect_fitsverify_clean(const std::filesystem::path& path) {
  using telk::imagebench::testing::missing_wcs_warning;
  telk::imagebench::testing::expect_fitsverify_clean(path, {missing_wcs_warning("CRPIX", 2), missing_wcs_warning("CRVAL", 2)});
}

// Writes a BINTABLE file with astropy and, beside it, the truth: the orders sorted by growing wavelength as
// float64 wavelengths ("<path>.w") and float32 intensities ("<path>.f"), rows x pixels.
const char* kMakeTable = R"(
import sys, numpy as np
from astropy.io import fits
path, rows, npix, wf, ff, flux_first, red_to_blue, falling, nm, kink, obj, date = sys.argv[1:13]
rows, npix = int(rows), int(npix)
p = np.arange(npix, dtype=np.float64)
W = np.empty((rows, npix)); F = np.empty((rows, npix), dtype=np.float32)
for i in range(rows):
    if wf in 'IJK':
        W[i] = 4000 + 600 * i + 2 * p
    else:
        W[i] = 4000.0 + 60.0 * i + 0.05 * p + 2.0e-5 * p * p + 1.0e-9 * p ** 3
    if kink == '1' and i == 1:
        W[i] += 0.08 * np.maximum(0.0, p - npix // 2)
    F[i] = (1000.0 + 10.0 * i + 50.0 * np.sin(p / 7.0) + 0.1 * p).astype(np.float32)
    if ff in 'IJK':
        F[i] = np.round(F[i])
W.tofile(path + '.w'); F.tofile(path + '.f')
Wt, Ft = W.copy(), F.copy()
if nm == '1': Wt = Wt / 10.0
if falling == '1': Wt, Ft = Wt[:, ::-1], Ft[:, ::-1]
if red_to_blue == '1': Wt, Ft = Wt[::-1], Ft[::-1]
types = {'D': np.float64, 'E': np.float32, 'J': np.int32, 'K': np.int64, 'I': np.int16}
wcol = fits.Column(name='WAVE', format=f'{npix}{wf}', unit='nm' if nm == '1' else 'Angstrom', array=Wt.astype(types[wf]))
fcol = fits.Column(name='FLUX', format=f'{npix}{ff}', array=Ft.astype(types[ff]))
other = fits.Column(name='ERR', format=f'{npix}E', array=np.ones((rows, npix), dtype=np.float32))
cols = [fcol, other, wcol] if flux_first == '1' else [wcol, fcol, other]
prim = fits.PrimaryHDU()
if obj: prim.header['OBJECT'] = obj
if date: prim.header['DATE-OBS'] = date
prim.header['CRVAL1'] = 1.0
fits.HDUList([prim, fits.BinTableHDU.from_columns(cols)]).writeto(path, overwrite=True)
)";

struct TableCase {
  const char* name;
  int rows = 4;
  int pixels = 512;
  const char* wave_type = "D";
  const char* flux_type = "E";
  bool flux_first = false;
  bool red_to_blue = false;
  bool falling = false;
  bool nm = false;
  bool kink = false;
  const char* object = "HD 1234/x";
  const char* date = "2008-01-01T03:04:05";
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

struct Truth {
  std::vector<double> w;  // rows x pixels, growing
  std::vector<float> f;
};

Truth make_table(const std::filesystem::path& path, const TableCase& c) {
  auto r = telk::testing::run_python(
      kMakeTable, {path.string(), std::to_string(c.rows), std::to_string(c.pixels), c.wave_type, c.flux_type,
                   c.flux_first ? "1" : "0", c.red_to_blue ? "1" : "0", c.falling ? "1" : "0", c.nm ? "1" : "0",
                   c.kink ? "1" : "0", c.object, c.date});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Truth t;
  const std::string w = read_file(path.string() + ".w"), f = read_file(path.string() + ".f");
  t.w.resize(w.size() / 8);
  t.f.resize(f.size() / 4);
  std::memcpy(t.w.data(), w.data(), w.size());
  std::memcpy(t.f.data(), f.data(), f.size());
  return t;
}

struct Converted {
  BintableOutcome outcome;
  std::vector<std::string> messages;
  bool odd_even_after = false;
};

Converted convert(const std::filesystem::path& input, int wave_column, int flux_column, double factor,
                  bool odd_even = false, bool make_table = false) {
  Converted c;
  FitsModule module([&](std::string_view t) { c.messages.emplace_back(t); });
  module.now = telk::testing::fixed_clock(2026, 1, 1);
  int16_t ok = 0;
  int32_t header = 0, naxis1 = 0, naxis2 = 0;
  std::string object, date, time;
  int16_t bitpix = 0;
  double bscale = 1, bzero = 0, exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
  module.ReadFitsHeaderInfo(ok, input, header, naxis1, naxis2, object, date, bitpix, bscale, bzero, exposure, time,
                            jd, crval1, cdelt1);
  EXPECT_EQ(ok, -1);
  BintableRequest rq;
  rq.input = input;
  rq.data_start = header;
  rq.row_width = naxis1;
  rq.row_count = naxis2;
  rq.wave_column = wave_column;
  rq.intensity_column = flux_column;
  rq.object = object;
  rq.date = date;
  rq.factor = factor;
  rq.odd_even = odd_even;
  rq.make_table = make_table;
  c.outcome = ConvertBintableFile(module, rq, module.BintableLayout, module.PrimaryHeaderLength);
  c.odd_even_after = rq.odd_even;
  return c;
}

class BintableTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(BintableTables, IntensitiesReorderedAndWavelengthsAsIrafReadsThem) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const TableCase& c = GetParam();
  ScratchDir dir;
  const auto input = dir / "s1.fits";
  const Truth truth = make_table(input, c);
  const int wave_column = c.flux_first ? 3 : 1, flux_column = c.flux_first ? 1 : 2;
  Converted got = convert(input, wave_column, flux_column, c.nm ? 10.0 : 1.0);
  ASSERT_TRUE(got.outcome.converted) << got.outcome.skipped;
  EXPECT_TRUE(got.messages.empty()) << ::testing::PrintToString(got.messages);
  // The name: prefix, object ("/" made "_"), the last table row's first and last wavelength, the date.
  const std::size_t last_row = c.red_to_blue ? 0 : static_cast<std::size_t>(c.rows - 1);
  double first = truth.w[last_row * static_cast<std::size_t>(c.pixels)];
  double last = truth.w[last_row * static_cast<std::size_t>(c.pixels) + static_cast<std::size_t>(c.pixels) - 1];
  if (c.falling) std::swap(first, last);
  const std::string expected_name = "a_HD_1234_x_" + std::to_string(std::lround(first)) + "-" +
                                    std::to_string(std::lround(last)) + "_2008-01-01T03_04_05_0s1.fits";
  EXPECT_EQ(got.outcome.output, dir / expected_name);
  telk::imagebench::testing::expect_astropy_reads(got.outcome.output, c.pixels, c.rows, truth.f);
  expect_fitsverify_clean(got.outcome.output);
  EXPECT_FALSE(std::filesystem::exists(got.outcome.output.string() + ".log"));
  EXPECT_FALSE(std::filesystem::exists(dir / (expected_name.substr(0, expected_name.size() - 5) + ".fds")));
  TELK_REQUIRE_PEER("irafcl");
  const std::vector<double> iraf = iraf_wavelengths(got.outcome.output);
  ASSERT_EQ(iraf.size(), truth.w.size());
  for (std::size_t k = 0; k < iraf.size(); ++k) ASSERT_NEAR(iraf[k] / truth.w[k], 1.0, 1e-6) << "value " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BintableTables,
    ::testing::Values(TableCase{"plain"}, TableCase{.name = "red_to_blue", .red_to_blue = true},
                      TableCase{.name = "falling_pixels", .falling = true},
                      TableCase{.name = "nanometres", .nm = true},
                      TableCase{.name = "integer_columns", .wave_type = "J", .flux_type = "I"},
                      TableCase{.name = "long_integers", .wave_type = "K", .flux_type = "J"},
                      TableCase{.name = "flux_first", .flux_first = true}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// A kinked order that no degree fits: the FDS file holds every order as round(lambda x 1e4) (numpy's view), the
// header names it, the log of the failed order stays, and no WAT2 cards are written.
TEST(BintableConverter, KinkedOrderFallsBackToAnFdsFile) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  const auto input = dir / "s1.fits";
  TableCase c{.name = "kink", .kink = true, .object = "", .date = ""};
  make_table(input, c);
  Converted got = convert(input, 1, 2, 1.0);
  ASSERT_TRUE(got.outcome.converted) << got.outcome.skipped;
  const std::string out = got.outcome.output.string();
  EXPECT_EQ(std::filesystem::path(out).filename(), "a_NoName_4180-4211_0s1.fits");
  const std::string fds = out.substr(0, out.size() - 5) + ".fds";
  ASSERT_TRUE(std::filesystem::exists(fds));
  EXPECT_EQ(std::filesystem::file_size(fds), 4u * 512u * 4u);
  EXPECT_TRUE(std::filesystem::exists(out + ".log"));
  fits::HeaderCards h = fits::read_header(out);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.quoted("TELK-FDS-FILE"), std::string("a_NoName_4180-4211_0s1.fds"));
  EXPECT_EQ(h.find("WAT2_001"), 0);
  auto r = telk::testing::run_python(R"(
import sys, numpy as np
w = np.fromfile(sys.argv[1] + '.w').reshape(4, 512)
print('same' if np.array_equal(np.fromfile(sys.argv[2], dtype='<i4').reshape(4, 512), np.round(w * 1e4).astype(np.int32)) else 'different')
)",
                                     {input.string(), fds});
  EXPECT_EQ(r.out, "same\n") << r.err;
  // The input's lone CRVAL1 stays on this path (no multispec cards replace it).
  using telk::imagebench::testing::missing_wcs_warning;
  telk::imagebench::testing::expect_fitsverify_clean(got.outcome.output,
                                                     {missing_wcs_warning("CRPIX", 1), missing_wcs_warning("CTYPE", 1)});
}

// Odd/even: 40 rows give two spectra of 20 rows (odd rows 1, 3, ... and even rows); 41 rows warn, name the count,
// clear the request and give one spectrum. The table holds all orders.
TEST(BintableConverter, OddEvenSplitAndTable) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  TableCase c{.name = "split", .rows = 40, .pixels = 64, .object = "", .date = ""};
  const Truth truth = make_table(dir / "e.fits", c);
  Converted even = convert(dir / "e.fits", 1, 2, 1.0, /*odd_even=*/true, /*make_table=*/true);
  ASSERT_TRUE(even.outcome.converted) << even.outcome.skipped;
  ASSERT_EQ(even.outcome.spectra.size(), 2u);
  const std::string base = (dir / "a_NoName_6340-6343_0e.").string();
  EXPECT_EQ(even.outcome.spectra[0], base + "_odd.fits");
  EXPECT_EQ(even.outcome.spectra[1], base + "_even.fits");
  for (int parity = 0; parity < 2; ++parity) {
    std::vector<float> rows;
    for (int k = 0; k < 20; ++k)
      for (int p = 0; p < 64; ++p) rows.push_back(truth.f[static_cast<std::size_t>((2 * k + parity) * 64 + p)]);
    telk::imagebench::testing::expect_astropy_reads(even.outcome.spectra[static_cast<std::size_t>(parity)], 64, 20,
                                                    rows);
  }
  // The text table: all 40 orders, one line per pixel.
  const std::string table = read_file((dir / "a_NoName_6340-6343_0e.fits.tab").string());
  std::istringstream lines(table);
  std::string title;
  std::getline(lines, title);
  EXPECT_EQ(title.substr(0, 24), "WIWI y1 WIWI y2 WIWI y3 ");
  EXPECT_EQ(title.back(), '\r');
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first.substr(0, 12), " 4000 1000 4");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 65);

  TableCase odd{.name = "odd", .rows = 41, .pixels = 64, .object = "", .date = ""};
  make_table(dir / "o.fits", odd);
  Converted one = convert(dir / "o.fits", 1, 2, 1.0, /*odd_even=*/true);
  ASSERT_TRUE(one.outcome.converted);
  EXPECT_EQ(one.messages, (std::vector<std::string>{"WARNING: SEPARATE ODD/EVEN ORDERS = OFF because NAXIS2 is odd -> 41"}));
  EXPECT_FALSE(one.odd_even_after);
  ASSERT_EQ(one.outcome.spectra.size(), 1u);
  EXPECT_EQ(one.outcome.output, dir / "a_NoName_6400-6403_0o.fits");
}

// A split whose even spectrum cannot be written after the odd one was: the line names the spectrum written and the
// one not written, never the file as skipped whole; an odd spectrum that cannot be written leaves nothing written.
TEST(BintableConverter, ASplitWrittenInPartNamesWhatWasWritten) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  struct Case {
    const char* blocked;  // the output made a folder, so that it cannot be written
    std::vector<std::string> written;
  };
  for (const Case& c : {Case{"_even.fits", {"_odd.fits"}}, Case{"_odd.fits", {}}}) {
    SCOPED_TRACE(c.blocked);
    ScratchDir dir;
    make_table(dir / "e.fits", TableCase{.name = "split", .rows = 40, .pixels = 64, .object = "", .date = ""});
    const std::string base = (dir / "a_NoName_6340-6343_0e.").string();
    std::filesystem::create_directory(base + c.blocked);
    Converted split = convert(dir / "e.fits", 1, 2, 1.0, /*odd_even=*/true);
    EXPECT_FALSE(split.outcome.converted);
    std::vector<std::filesystem::path> written;
    for (const std::string& w : c.written) written.emplace_back(base + w);
    EXPECT_EQ(split.outcome.spectra, written);
    for (const auto& w : written) EXPECT_TRUE(std::filesystem::is_regular_file(w)) << w;
    const std::string line = split.outcome.skipped;
    const std::string start = c.written.empty() ? (dir / "e.fits").string() + " skipped. "
                                                : (dir / "e.fits").string() + ": " + base + "_odd.fits saved, " +
                                                      base + "_even.fits not written. ";
    EXPECT_EQ(line.substr(0, start.size()), start) << line;
    EXPECT_NE(line.find(base + c.blocked), std::string::npos) << line;
  }
}

// Tables that cannot be read as rows of orders are skipped with a line naming the file, and nothing is written.
TEST(BintableConverter, RefusesTablesThatDoNotFit) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  // A table of one value per row (TFORM 1E): the header reader takes the row count as the value count.
  auto r = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
cols = [fits.Column(name='WAVE', format='1D', array=np.arange(100, dtype=float) + 5000),
        fits.Column(name='FLUX', format='1E', array=np.ones(100, dtype=np.float32))]
fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(cols)]).writeto(sys.argv[1])
)",
                                     {(dir / "scalar.fits").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Converted scalar = convert(dir / "scalar.fits", 1, 2, 1.0);
  EXPECT_FALSE(scalar.outcome.converted);
  EXPECT_EQ(scalar.outcome.skipped, (dir / "scalar.fits").string() + " skipped. Column 1 does not fit in a table row");
  // A truncated file.
  TableCase c{.name = "cut", .rows = 4, .pixels = 64};
  make_table(dir / "cut.fits", c);
  std::string bytes = read_file(dir / "cut.fits");
  telk::testing::write_file(dir / "cut.fits", bytes.substr(0, bytes.size() - 2880));
  Converted cut = convert(dir / "cut.fits", 1, 2, 1.0);
  EXPECT_EQ(cut.outcome.skipped, (dir / "cut.fits").string() + " skipped. The table is longer than the file");
  int fits_files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) fits_files += e.path().extension() == ".fits";
  EXPECT_EQ(fits_files, 2);
}

ChosenFiles chosen_of(const std::vector<std::filesystem::path>& paths) {
  ChosenFiles c;
  c.job = std::string(kJobBintable);
  for (const auto& p : paths) c.files.push_back({p.string(), "NoName", 5760, 40, 4, 0.0, 1.0, 8.0});
  return c;
}

// The window's run: a file without a table, the factor and column boxes, the empty prefix, a split asked for a
// file of odd rows and then one of even rows, and the report lines.
TEST(BintableDialog, RunReportsSkippedFilesAndTakesTheBoxes) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  make_table(dir / "t41.fits", TableCase{.name = "41", .rows = 41, .pixels = 32, .object = "", .date = ""});
  make_table(dir / "t40.fits", TableCase{.name = "40", .rows = 40, .pixels = 32, .object = "", .date = ""});
  telk::testing::write_file(dir / "image.fits", std::string(2880 * 2, ' '));
  std::vector<std::string> messages;
  FitsModule module([&](std::string_view t) { messages.emplace_back(t); });
  const ChosenFiles chosen = chosen_of({dir / "t41.fits", dir / "image.fits", dir / "t40.fits"});
  BintableDialog d(module, chosen);
  ASSERT_EQ(d.tree().size(), 3u);
  EXPECT_EQ(d.tree()[0].lines, (std::vector<std::string>{"Object: NoName", "H=5760", "X=40", "Y=4", "BITPIX=8",
                                                          "BZERO=0", "BSCALE=1"}));
  d.factor_text = "0.5";
  d.prefix_text = "";
  d.odd_even = true;
  int progress = 0;
  d.run([&](int i) { progress = i; });
  EXPECT_EQ(progress, 3);
  EXPECT_EQ(messages, (std::vector<std::string>{"Wavelength coefficient must be >=1",
                                                "WARNING: SEPARATE ODD/EVEN ORDERS = OFF because NAXIS2 is odd -> 41"}));
  EXPECT_EQ(d.report(), (dir / "image.fits").string() + " is not BINTABLE. Skipped.\r\n3 file(s) done.\r\n1 file(s) skipped.\r\n");
  EXPECT_EQ(d.written(), (std::vector<std::filesystem::path>{dir / "a_NoName_6400-6402_0t41.fits",
                                                             dir / "a_NoName_6340-6342_0t40._odd.fits",
                                                             dir / "a_NoName_6340-6342_0t40._even.fits"}));
  EXPECT_EQ(d.cancel_caption(), "Done");
  EXPECT_FALSE(d.run_enabled());

  // Intensity column 5 of a table of 3 columns; wavelength column 1.5 is column 2 (halves to even).
  BintableDialog columns(module, chosen_of({dir / "t40.fits"}));
  columns.intensity_column_text = "5";
  columns.run();
  EXPECT_EQ(columns.report(), (dir / "t40.fits").string() + " skipped. Intensity column problem\r\n1 file(s) done.\r\n1 file(s) skipped.\r\n");
  BintableDialog lengths(module, chosen_of({dir / "t40.fits"}));
  lengths.wave_column_text = "1.5";
  lengths.intensity_column_text = "2";
  lengths.run();
  EXPECT_TRUE(lengths.report().find("skipped. The length") == std::string::npos) << lengths.report();

  // A column box that is no number: the message, no file touched, the window can be closed.
  messages.clear();
  BintableDialog wrong(module, chosen_of({dir / "t40.fits"}));
  wrong.wave_column_text = "abc";
  const auto before = std::filesystem::last_write_time(dir / "a_NoName_6340-6342_0t40._odd.fits");
  wrong.run();
  EXPECT_EQ(messages, (std::vector<std::string>{"Wrong Wavelength or Intensity Column number"}));
  EXPECT_EQ(wrong.report(), "");
  EXPECT_TRUE(wrong.cancel_enabled());
  EXPECT_EQ(std::filesystem::last_write_time(dir / "a_NoName_6340-6342_0t40._odd.fits"), before);
}

}  // namespace
}  // namespace telk::imagebench::converters
