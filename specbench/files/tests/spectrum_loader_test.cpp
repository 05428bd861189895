// Loading spectra into records and moving orders between records and files.
#include "specbench/files/spectrum_loader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::card;
using telk::testing::header;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

class Loader : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  std::vector<std::string> messages;
  SpectrumSlots slots;
  SpectrumLoadContext context = make_context();
  SpectrumLoadContext make_context() {
    SpectrumLoadContext c;
    c.show = [this](std::string_view t) { messages.emplace_back(t); };
    return c;
  }

  // A -32 spectrum with flux 100 x order + pixel.
  std::filesystem::path spectrum(const std::string& name, int pixels, int orders,
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                      value_card("NAXIS", orders > 1 ? "2" : "1"),
                                      value_card("NAXIS1", std::to_string(pixels))};
    if (orders > 1) cards.push_back(value_card("NAXIS2", std::to_string(orders)));
    cards.insert(cards.end(), extra.begin(), extra.end());
    std::string bytes = header(cards);
    for (int o = 1; o <= orders; ++o)
      for (int p = 1; p <= pixels; ++p) telk::testing::put_float(bytes, static_cast<float>(100 * o + p));
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    const auto path = dir / name;
    write_file(path, bytes);
    return path;
  }
  int16_t load(const std::filesystem::path& path) {
    int16_t slot = -1;
    slots.append_slot();
    EXPECT_TRUE(LoadFitsSpectrum(slots, slot, path, context)) << path;
    return slot;
  }
};

TEST_F(Loader, FillsTheRecordFromTheHeaderAndData) {
  const auto path = spectrum("a.fits", 5, 3, {"OBJECT  = 'a rather long name'", "TELK-RVSHIFT = 12.5",
                                              "TELK-REFRVSHIFT = 'ref'", "TELK-FDS-FILE = 'b.fds'",
                                              value_card("W0", "4000."), value_card("WPC", "1.")});
  context.AutoRVshift = false;
  const int16_t slot = load(path);
  const SpectrumRecord& r = slots.record(slot);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(r.ObjectName, "a rather l");
  EXPECT_EQ(r.OrderCount, 3);
  EXPECT_EQ(r.PixelCount, 5);
  EXPECT_EQ(r.Naxis3, 1);
  EXPECT_EQ(r.CurrentOrder, 1);
  EXPECT_EQ(r.Flux(5, 3), 305.0f);
  EXPECT_EQ(r.Flux(1, 1), 101.0f);
  EXPECT_EQ(r.RvShiftInUse, 0.0);  // AutoRVshift off
  EXPECT_EQ(r.RefRvShift, "");
  EXPECT_EQ(r.FdsPath, (dir / "b.fds").string());
  // The FDS file is missing: said once, and the wavelengths are pixel numbers.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(r.Wavelength(2, 3), 20000);

  // The same slot loaded with a file without FDS: empty FDS path, wavelengths from W0/WPC, shifted by 12.5 km/s.
  messages.clear();
  context.AutoRVshift = true;
  const auto other = spectrum("c.fits", 5, 1, {value_card("W0", "4000."), value_card("WPC", "1."),
                                               "TELK-RVSHIFT = 12.5"});
  int16_t same = slot;
  ASSERT_TRUE(LoadFitsSpectrum(slots, same, other, context));
  const SpectrumRecord& s = slots.record(same);
  EXPECT_EQ(s.FdsPath, "");
  EXPECT_EQ(s.Naxis3, 0);  // one-dimensional
  EXPECT_EQ(s.OrderCount, 1);
  EXPECT_EQ(s.RvShiftInUse, 12.5);
  EXPECT_EQ(s.Wavelength(1, 1), std::lround(40000000.0 - 12.5 * 40000000.0 / 299792.458));
  EXPECT_TRUE(messages.empty());
}

TEST_F(Loader, FdsNamesAreBareFileNamesInTheSpectrumFolder) {
  EXPECT_EQ(FdsPathFor("/d/a.fits", "b.fds"), "/d/b.fds");
  EXPECT_EQ(FdsPathFor("a.fits", "b.fds"), "b.fds");
  EXPECT_EQ(FdsPathFor("/d/a.fits", "../../etc/passwd"), "/d/passwd");
  EXPECT_EQ(FdsPathFor("/d/a.fits", "C:\\data\\x.fds"), "/d/x.fds");
  EXPECT_EQ(FdsPathFor("/d/a.fits", "sub/"), "");
  EXPECT_EQ(FdsPathFor("/d/a.fits", ""), "");

  // A short FDS file is read as far as it goes; the rest are pixel numbers, and the user is told.
  std::string fds;
  for (int i = 1; i <= 7; ++i) telk::testing::put32(fds, static_cast<uint32_t>(50000000 + i), false);
  write_file(dir / "s.fds", fds);
  const auto path = spectrum("s.fits", 5, 2, {"TELK-FDS-FILE = 's.fds'"});
  const int16_t slot = load(path);
  const SpectrumRecord& r = slots.record(slot);
  EXPECT_EQ(r.Wavelength(5, 1), 50000005);
  EXPECT_EQ(r.Wavelength(2, 2), 50000007);
  EXPECT_EQ(r.Wavelength(3, 2), 30000);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("s.fds"), std::string::npos);
}

TEST_F(Loader, RefusesFilesThatDoNotHoldTheirData) {
  const auto path = spectrum("big.fits", 5, 2);
  std::string bytes = read_file(path);
  write_file(path, bytes.substr(0, 2880 + 20));  // 5 of 10 values
  int16_t slot = -1;
  slots.append_slot();
  slots.record(1).ObjectName = "before";
  EXPECT_FALSE(LoadFitsSpectrum(slots, slot, path, context));
  EXPECT_EQ(slots.record(1).ObjectName, "before");
  ASSERT_EQ(messages.size(), 1u);

  // A header without a pixel type, or with a wrong one, is refused before anything is sized after it.
  for (const char* bad : {"0", "12"}) {
    messages.clear();
    write_file(dir / "b.fits", header({value_card("SIMPLE", "T"), value_card("BITPIX", bad), value_card("NAXIS", "2"),
                                       value_card("NAXIS1", "2000000000"), value_card("NAXIS2", "30000")}));
    int16_t s = 1;
    EXPECT_FALSE(LoadFitsSpectrum(slots, s, dir / "b.fits", context));
    EXPECT_EQ(messages.size(), 1u);
  }

  // BITPIX 16 is refused with the file and the reason, before the record is touched: its flux would otherwise be
  // shown as zeros.
  messages.clear();
  std::string h = header({value_card("SIMPLE", "T"), value_card("BITPIX", "16"), value_card("NAXIS", "2"),
                          value_card("NAXIS1", "4"), value_card("NAXIS2", "2")});
  write_file(dir / "i16.fits", h + std::string(2880, '\x01'));
  int16_t s16 = 1;
  EXPECT_FALSE(LoadFitsSpectrum(slots, s16, dir / "i16.fits", context));
  EXPECT_EQ(messages, std::vector<std::string>{(dir / "i16.fits").string() +
                                               ": BITPIX = 16: spectra are read from 32-bit float arrays (BITPIX "
                                               "-32, or 32, which is converted to it); it was not opened"});
  EXPECT_EQ(slots.record(1).ObjectName, "before");
  // The order routines refuse a record of another BITPIX with the fixed message.
  const int16_t s32 = load(spectrum("f.fits", 4, 2));
  slots.record(s32).Bitpix = 16;
  messages.clear();
  EXPECT_FALSE(WriteSpectrumOrder(telk::PairRewrite(dir / "f.fits"), dir / "f.fits", slots, s32, 1, 4, context.show));
  EXPECT_EQ(messages, std::vector<std::string>{"Cannot write Bitpix=16 data"});
}

TEST_F(Loader, OrderIoFollowsAGrownHeader) {
  std::vector<std::string> cards;
  for (int k = 0; k < 30; ++k) cards.push_back(value_card("KEY" + std::to_string(k), "1"));
  const auto path = spectrum("g.fits", 4, 2, cards);  // 35 cards + END: one full block
  const int16_t slot = load(path);
  uint8_t status = 1;
  int32_t length = 0;
  SetFitsKeyword(telk::PairRewrite(path), status, "NEWKEY", "2", 0, path, length);
  ASSERT_EQ(length, 5760);
  SpectrumRecord& r = slots.record(slot);
  r.Flux(3, 2) = -7.5f;
  ASSERT_TRUE(WriteSpectrumOrder(telk::PairRewrite(path), path, slots, slot, 2, 4, context.show));
  EXPECT_EQ(r.HeaderBytes, 5760);
  EXPECT_EQ(telk::testing::get_float(read_file(path), 5760 + 4 * (4 + 2)), -7.5f);
  r.Flux(3, 2) = 0.0f;
  ASSERT_TRUE(ReadSpectrumOrder(path, slots, slot, 2, 4, context.show));
  EXPECT_EQ(r.Flux(3, 2), -7.5f);
  EXPECT_EQ(r.Flux(1, 1), 101.0f);  // other orders untouched
}

// A file replaced since loading by a spectrum of another shape (extracted again, another spectrum copied over it)
// is neither written nor read: before, an order went by the record's sizes into the other spectrum's data, and a
// restore took that spectrum's pixels as this one's, without a word. A file of the same shape still takes it.
TEST_F(Loader, OrderIoRefusesAFileOfAnotherShape) {
  const auto path = dir / "s.fits";
  std::filesystem::copy_file(spectrum("orig.fits", 4, 2), path);
  const int16_t slot = load(path);
  SpectrumRecord& r = slots.record(slot);
  struct Case {
    const char* trace;
    int pixels, orders;
    std::vector<std::string> extra;
    const char* shape;  // the header's sizes as the message gives them
  };
  const std::vector<Case> cases = {
      {"one order of 8 pixels", 8, 1, {}, "NAXIS1 = 8, NAXIS2 = 1, BITPIX = -32"},
      {"three orders of 4 pixels", 4, 3, {}, "NAXIS1 = 4, NAXIS2 = 3, BITPIX = -32"},
      {"2 x 2 pixels", 2, 2, {}, "NAXIS1 = 2, NAXIS2 = 2, BITPIX = -32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    std::filesystem::remove(path);
    std::filesystem::copy_file(spectrum("other.fits", c.pixels, c.orders, c.extra), path);
    const std::string before = read_file(path);
    messages.clear();
    r.Flux(1, 2) = -1.0f;
    EXPECT_FALSE(WriteSpectrumOrder(telk::PairRewrite(path), path, slots, slot, 2, 4, context.show));
    EXPECT_FALSE(ReadSpectrumOrder(path, slots, slot, 2, 4, context.show));
    EXPECT_FALSE(WriteSpectrumFlux(telk::PairRewrite(path), path, slots, slot, 2, 4, context.show));
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(r.Flux(1, 2), -1.0f);
    const std::string text = path.string() + " no longer holds this spectrum: its header gives " + c.shape +
                             ", the window holds 4 pixels in 2 orders; nothing was ";
    EXPECT_EQ(messages, (std::vector<std::string>{text + "written", text + "read", text + "written"}));
  }
  // The same shape (the spectrum written anew by another program) is written and read as before.
  std::filesystem::remove(path);
  std::filesystem::copy_file(spectrum("same.fits", 4, 2), path);
  messages.clear();
  r.Flux(1, 2) = -2.0f;
  ASSERT_TRUE(WriteSpectrumOrder(telk::PairRewrite(path), path, slots, slot, 2, 4, context.show));
  EXPECT_EQ(telk::testing::get_float(read_file(path), 2880 + 4 * 4), -2.0f);
  EXPECT_TRUE(messages.empty());
}

// A BITPIX 32 spectrum is rewritten once as BITPIX -32 with BZERO 0 and BSCALE 1; the original stays as ".old".
TEST_F(Loader, Bitpix32FileIsConvertedOnce) {
  TELK_REQUIRE_PEER("fitsverify");
  const std::vector<std::string> cards = {value_card("SIMPLE", "T"),  value_card("BITPIX", "32"),
                                          value_card("NAXIS", "2"),   value_card("NAXIS1", "3"),
                                          value_card("NAXIS2", "2"),  value_card("BZERO", "32768"),
                                          value_card("BSCALE", "1"),  value_card("BLANK", "-2147483648"),
                                          "OBJECT  = 'int star'",     value_card("CTYPE1", "'PIXEL'")};
  std::string bytes = header(cards);
  const int32_t values[6] = {1, -2, 100000, std::numeric_limits<int32_t>::min(), 0, 7};
  for (int32_t v : values) telk::testing::put32(bytes, static_cast<uint32_t>(v));
  bytes.resize(2 * 2880, '\0');
  const auto path = dir / "i32.fits";
  write_file(path, bytes);
  const int16_t slot = load(path);
  const std::string blank_note =
      path.string() + ": 1 pixel holds no number (NaN or infinite): order 2 pixel 1; the flux is kept as it is";
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "File with BITPIX=32 " + path.string() + " converted to BITPIX=-32 one", blank_note}));
  EXPECT_EQ(read_file(dir / "i32.fits.old"), bytes);
  const std::string converted = read_file(path);
  ASSERT_EQ(converted.size(), bytes.size());
  std::string expected_header = header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                        value_card("NAXIS", "2"), value_card("NAXIS1", "3"),
                                        value_card("NAXIS2", "2"), value_card("BZERO", "0"),
                                        value_card("BSCALE", "1"), "OBJECT  = 'int star'",
                                        value_card("CTYPE1", "'PIXEL'")});
  EXPECT_EQ(converted.substr(0, 2880), expected_header);
  const SpectrumRecord& r = slots.record(slot);
  EXPECT_EQ(r.Bitpix, -32);
  EXPECT_EQ(r.Bzero, 0.0);
  EXPECT_EQ(r.Flux(1, 1), 32769.0f);
  EXPECT_EQ(r.Flux(3, 1), 132768.0f);
  EXPECT_TRUE(std::isnan(r.Flux(1, 2)));
  EXPECT_EQ(telk::testing::get_float(converted, 2880 + 4 * 5), 32775.0f);

  // Loaded again: read directly, no conversion message (the BLANK pixel, now NaN, is named again), same flux.
  messages.clear();
  const int16_t again = load(path);
  EXPECT_EQ(messages, std::vector<std::string>{blank_note});
  EXPECT_EQ(slots.record(again).Flux(2, 1), 32766.0f);

  TELK_REQUIRE_PYTHON_MODULE("astropy");
  auto py = telk::testing::run_python(R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as f, fits.open(sys.argv[2]) as old:
    new = f[0].data
    ref = old[0].data  # astropy applies BZERO and BLANK itself
    print(f[0].header['BITPIX'], 'BLANK' in f[0].header)
    print(' '.join(repr(float(v)) for v in new.ravel()))
    print(' '.join(repr(float(v)) for v in ref.ravel()))
)",
                                      {path.string(), path.string() + ".old"});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream lines(py.out);
  std::string first, ours_line, theirs_line;
  std::getline(lines, first);
  std::getline(lines, ours_line);
  std::getline(lines, theirs_line);
  EXPECT_EQ(first, "-32 False");
  EXPECT_EQ(ours_line, theirs_line);
  auto v = telk::testing::run({"fitsverify", "-q", path.string()});
  EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
}

// The original's copy replaces an earlier ".old" of the same name, itself a spectrum, which the conversion holds
// with the file it converts.
TEST_F(Loader, Bitpix32ConversionReplacesAnEarlierOldCopy) {
  std::string bytes = header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "1"),
                              value_card("NAXIS1", "2"), value_card("CTYPE1", "'PIXEL'")});
  for (int32_t v : {5, -9}) telk::testing::put32(bytes, static_cast<uint32_t>(v));
  bytes.resize(2 * 2880, '\0');
  const auto path = dir / "i32.fits";
  write_file(path, bytes);
  write_file(dir / "i32.fits.old", header({value_card("SIMPLE", "T"), value_card("BITPIX", "8"),
                                            value_card("NAXIS", "0")}));
  const int16_t slot = load(path);
  EXPECT_EQ(messages, std::vector<std::string>{"File with BITPIX=32 " + path.string() + " converted to BITPIX=-32 one"});
  EXPECT_EQ(read_file(dir / "i32.fits.old"), bytes);
  EXPECT_EQ(slots.record(slot).Bitpix, -32);
  EXPECT_EQ(slots.record(slot).Flux(2, 1), -9.0f);
}

// A BLANK that names no 32-bit value (1E30, 2.5, 2^31) matches no pixel: it is dropped with a note and every
// pixel converted; a BLANK of the data's range still marks its pixels.
TEST_F(Loader, Bitpix32BlankOutsideTheIntegersIsIgnored) {
  const int32_t values[3] = {5, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  for (const char* blank : {"1E30", "2.5", "2147483648", "-1E300"}) {
    SCOPED_TRACE(blank);
    std::string bytes = header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "1"),
                                value_card("NAXIS1", "3"), value_card("BLANK", blank),
                                value_card("CTYPE1", "'PIXEL'")});
    for (int32_t v : values) telk::testing::put32(bytes, static_cast<uint32_t>(v));
    bytes.resize(2 * 2880, '\0');
    const auto path = dir / "blank.fits";
    write_file(path, bytes);
    messages.clear();
    const SpectrumRecord& r = slots.record(load(path));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "File with BITPIX=32 " + path.string() + " converted to BITPIX=-32 one");
    EXPECT_EQ(messages[1], path.string() + ": BLANK = " + blank + " is not a 32-bit integer and is ignored");
    EXPECT_EQ(r.Flux(1, 1), 5.0f);
    EXPECT_EQ(r.Flux(2, 1), 2147483647.0f);
    EXPECT_EQ(r.Flux(3, 1), -2147483648.0f);
  }
}

// Pixels that hold no number are named once when the spectrum loads, by count and first runs, and kept as they
// are; a spectrum without them loads without a word. The file is written by astropy (NaN, +inf and -inf in a
// float32 image of 3 orders).
TEST_F(Loader, NanAndInfinitePixelsAreNamedOnceAndKept) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const auto path = dir / "gaps.fits";
  auto py = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
a = np.arange(1, 3 * 40 + 1, dtype=np.float32).reshape(3, 40)
a[0, 4:7] = np.nan        # order 1 pixels 5..7
a[0, 39] = np.inf         # order 1 pixel 40
a[1, 0] = -np.inf         # order 2 pixel 1
a[2, 10:20] = np.nan      # order 3 pixels 11..20
a[2, 30] = np.nan         # order 3 pixel 31
fits.PrimaryHDU(a, header=fits.Header([('CTYPE1', 'PIXEL')])).writeto(sys.argv[1])
print(int(np.count_nonzero(~np.isfinite(a))))
)",
                                      {path.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out, "16\n");
  messages.clear();
  const SpectrumRecord& r = slots.record(load(path));
  EXPECT_EQ(messages, std::vector<std::string>{path.string() +
                                               ": 16 pixels hold no number (NaN or infinite): order 1 pixels 5..7, "
                                               "order 1 pixel 40, order 2 pixel 1 and 2 more runs; the flux is kept "
                                               "as it is"});
  EXPECT_EQ(r.Flux(4, 1), 4.0f);
  EXPECT_TRUE(std::isnan(r.Flux(5, 1)));
  EXPECT_EQ(r.Flux(40, 1), std::numeric_limits<float>::infinity());
  EXPECT_EQ(r.Flux(1, 2), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(r.Flux(20, 3)));
  EXPECT_EQ(r.Flux(21, 3), 101.0f);

  // One run alone; then none at all.
  for (const auto& [fill, expected] : std::vector<std::pair<std::string, std::string>>{
           {"a[1, 2:4] = np.nan", ": 2 pixels hold no number (NaN or infinite): order 2 pixels 3..4; the flux is "
                                  "kept as it is"},
           {"pass", ""}}) {
    SCOPED_TRACE(fill);
    const auto one = dir / ("one" + std::to_string(expected.size()) + ".fits");
    py = telk::testing::run_python("import sys, numpy as np\nfrom astropy.io import fits\n"
                                   "a = np.ones((2, 8), dtype=np.float32)\n" + fill +
                                   "\nh = fits.Header([('CTYPE1', 'PIXEL')])"
                                   "\nfits.PrimaryHDU(a, header=h).writeto(sys.argv[1])\n",
                                   {one.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    messages.clear();
    load(one);
    EXPECT_EQ(messages, expected.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{one.string() + expected});
  }
}

// An order written back into a linear spectrum: astropy reads the new flux and the same wavelengths as ours.
TEST_F(Loader, OrderWrittenBackIsWhatAstropyReads) {
  const auto path = spectrum("lin.fits", 6, 1, {value_card("CRVAL1", "6000."), value_card("CDELT1", "0.5"),
                                                value_card("CRPIX1", "2."), "CTYPE1  = 'WAVE'",
                                                value_card("BSCALE", "2."), value_card("BZERO", "10.")});
  const int16_t slot = load(path);
  SpectrumRecord& r = slots.record(slot);
  EXPECT_EQ(r.Flux(1, 1), 101.0f * 2 + 10);  // scaled on reading
  for (int p = 1; p <= 6; ++p) r.Flux(static_cast<size_t>(p), 1) = 0.25f * static_cast<float>(p);
  ASSERT_TRUE(WriteSpectrumOrder(telk::PairRewrite(path), path, slots, slot, 1, 6, context.show));
  EXPECT_EQ(r.Flux(2, 1), 0.5f);  // the record keeps its values
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  auto py = telk::testing::run_python(R"(
import sys
from astropy.io import fits
from astropy.wcs import WCS
import numpy as np
with fits.open(sys.argv[1]) as f:
    print(' '.join(repr(float(v)) for v in f[0].data))
    print(' '.join('%.4f' % v for v in WCS(f[0].header).all_pix2world(np.arange(6), 0)[0]))
)",
                                      {path.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out, "0.25 0.5 0.75 1.0 1.25 1.5\n5999.5000 6000.0000 6000.5000 6001.0000 6001.5000 6002.0000\n");
  for (int p = 1; p <= 6; ++p) EXPECT_EQ(r.Wavelength(static_cast<size_t>(p), 1), 59995000 + 5000 * (p - 1));
}

// CHECKSUM and DATASUM that astropy wrote no longer hold once the suite changes the data: the BITPIX 32 rewrite
// drops them, and an order or the whole spectrum written back blanks them out where they stand. astropy's check
// of the sums and fitsverify then find nothing wrong, and astropy reads the values written.
TEST_F(Loader, ChecksumsOfAnotherProgramAreNotLeftStale) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  const auto made = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
flux = (np.arange(12).reshape(2, 6) * 37 + 1000)
fits.PrimaryHDU(flux.astype(np.int32)).writeto(sys.argv[1], checksum=True)
fits.PrimaryHDU(flux.astype(np.float32)).writeto(sys.argv[2], checksum=True)
)",
                                              {(dir / "sum32.fits").string(), (dir / "sumf.fits").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // astropy's judgement of a file: its warnings when it checks the sums, and the values it reads.
  auto judged = [&](const std::filesystem::path& path) {
    const auto py = telk::testing::run_python(R"(
import sys, warnings
from astropy.io import fits
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    with fits.open(sys.argv[1], checksum=True) as f:
        values = ' '.join('%g' % v for v in f[0].data.ravel())
        sums = [k for k in ('CHECKSUM', 'DATASUM') if k in f[0].header]
print(len(caught), sums, values)
)",
                                              {path.string()});
    return py.out + py.err;
  };
  auto verified = [&](const std::filesystem::path& path) {
    const auto v = telk::testing::run({"fitsverify", "-q", path.string()});
    return std::to_string(v.exit_code) + " " + v.out + v.err;
  };
  ASSERT_EQ(judged(dir / "sum32.fits"),
            "0 ['CHECKSUM', 'DATASUM'] 1000 1037 1074 1111 1148 1185 1222 1259 1296 1333 1370 1407\n");

  // The rewrite of BITPIX 32 as -32.
  const int16_t converted = load(dir / "sum32.fits");
  ASSERT_EQ(slots.record(converted).Bitpix, -32);
  EXPECT_EQ(judged(dir / "sum32.fits"), "0 [] 1000 1037 1074 1111 1148 1185 1222 1259 1296 1333 1370 1407\n");
  EXPECT_EQ(verified(dir / "sum32.fits").substr(0, 2), "0 ");

  // One order written back, then the whole spectrum.
  const int16_t slot = load(dir / "sumf.fits");
  SpectrumRecord& r = slots.record(slot);
  for (int p = 1; p <= 6; ++p) r.Flux(static_cast<size_t>(p), 1) = 0.5f * static_cast<float>(p);
  ASSERT_TRUE(WriteSpectrumOrder(telk::PairRewrite(dir / "sumf.fits"), dir / "sumf.fits", slots, slot, 1, 6, context.show));
  EXPECT_EQ(judged(dir / "sumf.fits"), "0 [] 0.5 1 1.5 2 2.5 3 1222 1259 1296 1333 1370 1407\n");
  EXPECT_EQ(verified(dir / "sumf.fits").substr(0, 2), "0 ");
  const auto astropy_f32 = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
fits.PrimaryHDU(np.full((2, 6), 7, dtype=np.float32)).writeto(sys.argv[1], checksum=True)
)",
                                                     {(dir / "whole.fits").string()});
  ASSERT_EQ(astropy_f32.exit_code, 0) << astropy_f32.err;
  const int16_t w = load(dir / "whole.fits");
  for (int k = 1; k <= 2; ++k)
    for (int p = 1; p <= 6; ++p) slots.record(w).Flux(static_cast<size_t>(p), static_cast<size_t>(k)) = 10.0f * k + p;
  ASSERT_TRUE(WriteSpectrumFlux(telk::PairRewrite(dir / "whole.fits"), dir / "whole.fits", slots, w, 2, 6, context.show));
  EXPECT_EQ(judged(dir / "whole.fits"), "0 [] 11 12 13 14 15 16 21 22 23 24 25 26\n");
  EXPECT_EQ(verified(dir / "whole.fits").substr(0, 2), "0 ");
  EXPECT_EQ(read_file(dir / "whole.fits").size(), 2u * 2880) << "the header keeps its length";
}

TEST(SpectrumSlots, TakeReuseAndRelease) {
  SpectrumSlots slots;
  EXPECT_EQ(slots.append_slot(), 1);
  EXPECT_EQ(slots.append_slot(), 2);
  EXPECT_EQ(slots.append_slot(), 3);
  slots.record(2).DivisorPath = "old divisor";
  slots.record(2).Flux.resize(3, 3, 1.0f);
  slots.release(2);
  EXPECT_FALSE(slots.in_use(2));
  EXPECT_EQ(slots.open_count(), 2);
  EXPECT_EQ(slots.slot_count(), 3);
  EXPECT_EQ(slots.take_slot_for_dialog(), 2);
  EXPECT_EQ(slots.record(2).DivisorPath, "");  // nothing of the former spectrum
  EXPECT_TRUE(slots.record(2).Flux.empty());
  slots.release(1);
  slots.release(2);
  slots.release(3);
  EXPECT_EQ(slots.take_slot_for_dialog(), 1);
  EXPECT_EQ(slots.slot_count(), 1);
}

}  // namespace
}  // namespace telk::specbench
