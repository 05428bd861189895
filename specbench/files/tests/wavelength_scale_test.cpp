// Wavelength scales read from headers: the keyword rules, checked by hand-made headers, and the dispersion
// functions of IRAF's onedspec and multispec systems, checked against IRAF's own reading (listpix) and astropy.wcs.
#include "specbench/files/wavelength_scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/fits_header.hpp"
#include "specbench/files/order_wavelengths.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/files/tests/spectrum_load_context.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::header;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::wat2_cards;
using telk::testing::write_file;

// A BITPIX -32 file of `orders` rows of `pixels` values (flux = pixel number) with the given extra cards.
std::string spectrum_file(int pixels, int orders, const std::vector<std::string>& extra) {
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                    value_card("NAXIS", orders > 1 ? "2" : "1"),
                                    value_card("NAXIS1", std::to_string(pixels))};
  if (orders > 1) cards.push_back(value_card("NAXIS2", std::to_string(orders)));
  cards.insert(cards.end(), extra.begin(), extra.end());
  std::string bytes = header(cards);
  for (int o = 1; o <= orders; ++o) {
    for (int p = 1; p <= pixels; ++p) telk::testing::put_float(bytes, static_cast<float>(p + 1000 * o));
  }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

std::vector<int32_t> read_scale(const std::filesystem::path& path, int pixels, int order, int16_t& function_order,
                                uint8_t wavenumber = 0) {
  std::vector<int32_t> w(static_cast<size_t>(pixels), -1);
  (void)ReadFitsWavelengthScale(w, path, pixels, static_cast<int16_t>(order), wavenumber, function_order);
  return w;
}

struct ScaleCase {
  const char* name;
  std::vector<std::string> cards;
  double first_A, second_A;  // wavelengths of pixels 1 and 2
  uint8_t wavenumber = 0;
};

TEST(WavelengthScale, KeywordRules) {
  telk::testing::ScratchDir dir;
  const ScaleCase cases[] = {
      {"extracted orders: equispec pixel numbers",
       {value_card("CRVAL1", "1."), value_card("CRPIX1", "1."), value_card("CD1_1", "1."),
        "WAT0_001= 'system=equispec'"},
       1.0, 2.0},
      {"W0 and WPC", {value_card("W0", "4000."), value_card("WPC", "0.05")}, 4000.0, 4000.05},
      {"CRVAL1 and CDELT1", {value_card("CRVAL1", "5000."), value_card("CDELT1", "0.1"), value_card("CRPIX1", "1.")},
       5000.0, 5000.1},
      {"CRVAL1 and CD1_1", {value_card("CRVAL1", "5000."), value_card("CD1_1", "0.1"), value_card("CRPIX1", "1.")},
       5000.0, 5000.1},
      {"CRPIX1 moves the reference pixel",
       {value_card("CRVAL1", "5000."), value_card("CDELT1", "0.1"), value_card("CRPIX1", "11.")}, 4999.0, 4999.1},
      {"linear WAT1 is not multispec",
       {"WAT0_001= 'system=multispec'", "WAT1_001= 'wtype=linear label=Wavelength'",
        "WAT2_001= 'wtype=multispec spec1 = \"1 1 0 6000. 2. 10 0. 1. 2.\"'"},
       1.0, 2.0},
      {"APNUM1 without onedspec gives pixel numbers",
       {"APNUM1  = '1 1 10.0 20.0'", value_card("W0", "4000."), value_card("WPC", "0.05")}, 1.0, 2.0},
      {"APNUM1 with APFORMAT onedspec reads W0",
       {"APNUM1  = '1 1 10.0 20.0'", "APFORMAT= 'onedspec'", value_card("W0", "4000."), value_card("WPC", "0.05")},
       4000.0, 4000.05},
      {"HISTORY coefficients add to the scale",
       {value_card("W0", "4000."), value_card("WPC", "0.05"),
        "HISTORY            D1,2,3: 4000.              0.05                0.001"},
       4000.0, 4000.051},
      {"wavenumbers", {value_card("W0", "20000."), value_card("WPC", "10.")}, 5000.0, 1e8 / 20010.0, 1},
      {"equispec log-linear", {"WAT0_001= 'system=equispec'", value_card("CRVAL1", "3.6"),
                               value_card("CD1_1", "0.0001"), value_card("CRPIX1", "1."), value_card("DC-FLAG", "1")},
       std::pow(10.0, 3.6), std::pow(10.0, 3.6001)},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "s.fits";
    write_file(path, spectrum_file(10, 1, c.cards));
    int16_t function_order = 77;
    const std::vector<int32_t> w = read_scale(path, 10, 1, function_order, c.wavenumber);
    EXPECT_EQ(w[0], std::lround(c.first_A * 10000.0));
    EXPECT_EQ(w[1], std::lround(c.second_A * 10000.0));
    EXPECT_EQ(function_order, 77);
  }
}

// telk20t's reading: no equispec system, no CD1_1, "system=physical " only with its blank, and a log-linear
// scale it cannot read gives pixel numbers; telk-fits reads each of these headers.
TEST(WavelengthScale, ClassicKeywordRules) {
  telk::testing::ScratchDir dir;
  const struct {
    const char* name;
    std::vector<std::string> cards;
    double telk30_A, classic_A;  // wavelength of pixel 2
  } cases[] = {
      {"equispec linear with CDELT1",
       {"WAT0_001= 'system=equispec'", value_card("CRVAL1", "5000."), value_card("CDELT1", "0.1"),
        value_card("CRPIX1", "1.")},
       5000.1, 5000.1},
      // Without a step CRVAL1 counts on in steps of 1 A, as for any header without one.
      {"CD1_1 alone", {value_card("CRVAL1", "5000."), value_card("CD1_1", "0.1"), value_card("CRPIX1", "1.")}, 5000.1,
       5001.0},
      {"equispec log-linear",
       {"WAT0_001= 'system=equispec'", value_card("CRVAL1", "3.6"), value_card("CDELT1", "0.0001"),
        value_card("CRPIX1", "1."), value_card("DC-FLAG", "1")},
       std::pow(10.0, 3.6001), 2.0},
      // The physical system sets APNUM1 aside, so W0 and WPC are read.
      {"physical without its blank",
       {"WAT0_001= 'system=physical'", "APNUM1  = '1 1 10.0 20.0'", value_card("W0", "4000."),
        value_card("WPC", "0.05")},
       4000.05, 2.0},
      {"physical with its blank",
       {"WAT0_001= 'system=physical '", "APNUM1  = '1 1 10.0 20.0'", value_card("W0", "4000."),
        value_card("WPC", "0.05")},
       4000.05, 4000.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "s.fits";
    write_file(path, spectrum_file(10, 1, c.cards));
    for (const Edition e : {Edition::Telk30, Edition::Classic}) {
      std::vector<int32_t> w(10, -1);
      int16_t function_order = 0;
      (void)ReadFitsWavelengthScale(w, path, 10, 1, 0, function_order, e);
      EXPECT_EQ(w[1], std::lround((e == Edition::Classic ? c.classic_A : c.telk30_A) * 10000.0))
          << (e == Edition::Classic ? "telk20t" : "telk-fits");
    }
  }
}

TEST(WavelengthScale, MultispecChebyshevAndUnknownTypes) {
  telk::testing::ScratchDir dir;
  const int n = 11;
  // Chebyshev of 4 terms over pixels 1..11: x runs from -1 to +1.
  const std::string text = "wtype=multispec spec1 = \"1 1 2 5000. 1. 11 0. 1. 2. 1. 0. 1 4 1. 11. 5000. 10. 1. 0.5\""
                           " spec2 = \"2 2 2 5000. 1. 11 0. 1. 2. 1. 0. 7 4 1. 11. 5000. 10. 1. 0.5\"";
  std::vector<std::string> cards = {"WAT0_001= 'system=multispec'", "WAT1_001= 'wtype=multispec label=Wavelength'"};
  for (const auto& c : wat2_cards(text)) cards.push_back(c);
  const auto path = dir / "m.fits";
  write_file(path, spectrum_file(n, 2, cards));
  int16_t function_order = 0;
  std::vector<int32_t> w = read_scale(path, n, 1, function_order);
  EXPECT_EQ(function_order, 4);
  for (int p = 1; p <= n; ++p) {
    const double x = (2.0 * p - 12.0) / 10.0;
    const double expected = 5000.0 + 10.0 * x + 1.0 * (2 * x * x - 1) + 0.5 * (4 * x * x * x - 3 * x);
    EXPECT_EQ(w[static_cast<size_t>(p - 1)], std::lround(expected * 10000.0)) << p;
  }
  w = read_scale(path, n, 2, function_order);  // function type 7: pixel numbers
  EXPECT_EQ(w[0], 10000);
  EXPECT_EQ(w[10], 110000);
  w = read_scale(path, n, 3, function_order);  // no third entry
  EXPECT_EQ(w[4], 50000);
}

TEST(WavelengthScale, ALoadTakesEveryOrderFromOneReadingOfTheHeader) {
  // The loader reads the header once for all orders: its wavelengths and function orders are those of the
  // per-order reader, order by order (Chebyshev, linear, Legendre, an entry without its closing quote),
  // also when the header ends at a lower-case "end", which the per-order reader does not take for END.
  telk::testing::ScratchDir dir;
  const int n = 11;
  const std::string text = "wtype=multispec spec1 = \"1 1 2 5000. 1. 11 0. 1. 2. 1. 0. 1 4 1. 11. 5000. 10. 1. 0.5\""
                           " spec2 = \"2 2 0 6000. 0.5 11 0. 1. 2.\""
                           " spec3 = \"3 3 2 5000. 1. 11 0. 1. 2. 1. 0. 2 4 1. 11. 5000. 10. 1. 0.5\""
                           " spec4 = \"4 4 2 7000. 1. 11 0. 1. 2. 1. 0. 2 3 1. 11. 7000. 5. 0.25";
  std::vector<std::string> cards = {"WAT0_001= 'system=multispec'", "WAT1_001= 'wtype=multispec label=Wavelength'"};
  for (const auto& c : wat2_cards(text)) cards.push_back(c);
  for (bool lower_end : {false, true}) {
    SCOPED_TRACE(lower_end);
    std::string bytes = spectrum_file(n, 4, cards);
    if (lower_end) {
      const size_t end = bytes.find("END     ");
      ASSERT_NE(end, std::string::npos);
      bytes.replace(end, 3, "end");
    }
    const auto path = dir / (lower_end ? "lower.fits" : "m.fits");
    write_file(path, bytes);
    SpectrumSlots slots;
    int16_t slot = slots.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(slots, slot, path, context_showing({})));
    const SpectrumRecord& r = slots.record(slot);
    for (int order = 1; order <= 4; ++order) {
      SCOPED_TRACE(order);
      int16_t function_order = 0;
      const std::vector<int32_t> w = read_scale(path, n, order, function_order);
      EXPECT_EQ(std::vector<int32_t>(r.Wavelength.line(static_cast<size_t>(order)),
                                     r.Wavelength.line(static_cast<size_t>(order)) + n),
                w);
      EXPECT_EQ(r.WatFunctionOrder[static_cast<size_t>(order)], function_order);
    }
    // The values themselves: order 2 linear from 6000 A by 0.5 A (pixel numbers after the lower-case end).
    EXPECT_EQ(r.Wavelength(3, 2), lower_end ? 30000 : 60010000);
  }
}

TEST(WavelengthScale, HostileMultispecEntriesGivePixelNumbers) {
  telk::testing::ScratchDir dir;
  const char* entries[] = {
      "1 1 2 5000. 1. 5 0. 1. 2. 1. 0. 1e300 4 1. 5. 1 2 3 4",
      "1 1 2 5000. 1. 5 0. 1. 2. 1. 0. 1 99999999999 1. 5. 1 2 3 4",
      "1 1 2 5000. 1. 5 0. 1. 2. 1. 0. 3 2000000000 1. 5. 1 2 3 4",
      "1 1 2 5000. 1. 5 0. 1. 2. 1. 0. 1 4 1. 1. 1 2 3 4",  // pmin = pmax
      "1 1 2 5000. 1. 5 -1. 1. 2. 1. 0. 1 2 1. 5. 1 2",     // 1 + z = 0
  };
  for (const char* e : entries) {
    SCOPED_TRACE(e);
    std::vector<std::string> cards = {"WAT0_001= 'system=multispec'", "WAT1_001= 'wtype=multispec'"};
    for (const auto& c : wat2_cards(std::string("wtype=multispec spec1 = \"") + e + "\"")) cards.push_back(c);
    write_file(dir / "h.fits", spectrum_file(5, 1, cards));
    int16_t fo = 0;
    const std::vector<int32_t> w = read_scale(dir / "h.fits", 5, 1, fo);
    EXPECT_EQ(w, (std::vector<int32_t>{10000, 20000, 30000, 40000, 50000}));
  }
}

// --- IRAF and astropy as judges ------------------------------------------------------------------------------

using telk::testing::listpixels_world;

// The loader's wavelengths of every order against IRAF's, within 1e-6 relative.
void expect_same_as_iraf(const std::filesystem::path& folder, const std::string& image, int pixels, int orders) {
  const std::vector<double> iraf = listpixels_world(folder, image);
  ASSERT_EQ(iraf.size(), static_cast<size_t>(pixels * orders)) << read_file(folder / "world.txt");
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  std::vector<std::string> messages;
  ASSERT_TRUE(LoadFitsSpectrum(slots, slot, folder / image,
                               context_showing([&](std::string_view t) { messages.emplace_back(t); })));
  EXPECT_TRUE(messages.empty());
  const SpectrumRecord& r = slots.record(slot);
  for (int o = 1; o <= orders; ++o) {
    for (int p = 1; p <= pixels; ++p) {
      const double ours = r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) / 10000.0;
      const double theirs = iraf[static_cast<size_t>((o - 1) * pixels + (p - 1))];
      ASSERT_NEAR(ours, theirs, 1e-6 * theirs) << image << " order " << o << " pixel " << p;
    }
  }
}

TEST(WavelengthScaleIraf, OnedspecLinearAndLogLinear) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  std::string table;
  for (int p = 1; p <= 50; ++p) table += std::to_string(4000.0 + 0.25 * (p - 1)) + " " + std::to_string(p) + "\n";
  // rspectext "interp" takes the wavelengths of the table and writes a linear scale.
  write_file(dir / "lin.txt", table);
  auto r = telk::testing::run_iraf(
      "noao\nonedspec\nrspectext lin.txt lin.fits dtype=interp\ndispcor lin.fits logd.fits linearize=yes log=yes",
      dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_same_as_iraf(dir.path(), "lin.fits", 50, 1);
  EXPECT_NEAR(listpixels_world(dir.path(), "lin.fits")[0], 4000.0, 1e-6);  // the table's own scale, not pixels

  // Log-linear (DC-FLAG = 1): IRAF's world coordinate is the decimal logarithm of the wavelength.
  const std::vector<double> logs = listpixels_world(dir.path(), "logd.fits");
  ASSERT_EQ(logs.size(), 50u);
  std::vector<int32_t> ours(50);
  int16_t fo = 0;
  (void)ReadFitsWavelengthScale(ours, dir / "logd.fits", 50, 1, 0, fo);
  EXPECT_NEAR(ours[0] / 10000.0, 4000.0, 1e-3);
  for (int p = 1; p <= 50; ++p) {
    const double wave = std::pow(10.0, logs[static_cast<size_t>(p - 1)]);
    EXPECT_NEAR(ours[static_cast<size_t>(p - 1)] / 10000.0, wave, 1e-6 * wave) << p;
  }

  // astropy reads the linear one alike.
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  auto py = telk::testing::run_python(R"(
import sys
from astropy.io import fits
from astropy.wcs import WCS
import numpy as np
h = fits.getheader(sys.argv[1])
w = WCS(h).all_pix2world(np.arange(50), 0)[0]
print(' '.join('%.10f' % v for v in w))
)",
                                      {(dir / "lin.fits").string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream words(py.out);
  (void)ReadFitsWavelengthScale(ours, dir / "lin.fits", 50, 1, 0, fo);
  for (int p = 1; p <= 50; ++p) {
    double v = 0;
    words >> v;
    EXPECT_NEAR(ours[static_cast<size_t>(p - 1)] / 10000.0, v, 1e-6 * v) << p;
  }
}

// The world coordinate cards of a multispec spectrum as IRAF's tasks write and read them, with `text` as WAT2.
std::vector<std::string> iraf_multispec_cards(const std::string& text) {
  std::vector<std::string> cards = {value_card("WCSDIM", "2"), "CTYPE1  = 'MULTISPE'", "CTYPE2  = 'MULTISPE'",
                                    value_card("CD1_1", "1."), value_card("CD2_2", "1."), value_card("LTM1_1", "1."),
                                    value_card("LTM2_2", "1."), "WAT0_001= 'system=multispec'",
                                    "WAT1_001= 'wtype=multispec label=Wavelength units=angstroms'"};
  for (const auto& c : wat2_cards(text)) cards.push_back(c);
  return cards;
}

TEST(WavelengthScaleIraf, MultispecTypesAndFunctionsThroughScopyAndDopcor) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  const int n = 64;
  const std::string text =
      "wtype=multispec"
      " spec1 = \"1 1 0 4000. 0.05 64 0. 1. 2.\""
      " spec2 = \"2 2 1 3.65 2.0E-5 64 0. 1. 2.\""
      " spec3 = \"3 3 2 5000. 0.05 64 0. 1. 2. 1. 0. 1 4 1. 64. 5025. 25. 0.3 0.02\""
      " spec4 = \"4 4 2 5500. 0.05 64 0. 1. 2. 1. 0. 2 3 1. 64. 5525. 25. 0.2\""
      " spec5 = \"5 5 2 6000. 0.6 64 0. 1. 2. 1. 0. 3 2 1. 64. 6000. 6012. 6020. 6031. 6040.\""
      " spec6 = \"6 6 2 6500. 1.5 64 0. 1. 2. 1. 0. 4 2 1. 64. 6500. 6550. 6620.\""
      // Weighted functions: IRAF takes their weighted mean (the sum over the sum of the weights).
      " spec7 = \"7 7 2 7000. 0.05 64 0. 1. 2. 2. 1.5 1 3 1. 64. 7025. 25. 0.1\""
      " spec8 = \"8 8 2 7500. 0.05 64 0. 1. 2. 1. 3. 1 2 1. 64. 7525. 25. 0.5 7. 2 3 1. 64. 7525. 25.5 0.2\"";
  const std::vector<std::string> cards = iraf_multispec_cards(text);
  write_file(dir / "hand.fits", spectrum_file(n, 8, cards));
  auto r = telk::testing::run_iraf(
      "noao\nonedspec\nscopy hand.fits ms.fits\ndopcor ms.fits msz.fits redshift=0.01 isvelocity=no flux=no",
      dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_same_as_iraf(dir.path(), "ms.fits", n, 8);
  expect_same_as_iraf(dir.path(), "msz.fits", n, 8);
  // The shifted scale really differs from the unshifted one.
  EXPECT_NE(listpixels_world(dir.path(), "ms.fits")[0], listpixels_world(dir.path(), "msz.fits")[0]);
}

// Scales over more pixels than are computed together (hundreds), in physical pixels that differ from the file's
// own: a section of every second column from column 11 on (LTV1 and LTM1_1 set by imcopy), with Chebyshev (with a
// zero point), linear (with a redshift of its own), log-linear, cubic spline and Legendre scales, and the whole
// file shifted by dopcor. Every wavelength is IRAF's to the stored digit (0.0001 A, rounded).
TEST(WavelengthScaleIraf, LongOrdersThroughASteppedSectionAgreeToTheStoredDigit) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  const int n = 700;
  const std::string text =
      "wtype=multispec"
      " spec1 = \"1 1 2 4500. 0.05 700 0. 1. 2. 1. 3. 1 5 1. 700. 4517.5 17.25 0.31 -0.0213 0.0042\""
      " spec2 = \"2 2 0 5000.125 0.0125 700 0.0002 1. 2.\""
      " spec3 = \"3 3 1 3.71 1.5E-6 700 0. 1. 2.\""
      " spec4 = \"4 4 2 6000. 0.03 700 0. 1. 2. 1. 0. 3 3 1. 700. 6000. 6007.5 6013. 6021.25 6029. 6032.5\""
      " spec5 = \"5 5 2 6500. 0.05 700 0. 1. 2. 1. 0. 2 4 1. 700. 6517.5 17.25 -0.125 0.0625\"";
  const std::vector<std::string> cards = iraf_multispec_cards(text);
  write_file(dir / "long.fits", spectrum_file(n, 5, cards));
  auto r = telk::testing::run_iraf("imcopy long.fits[11:700:2,*] sect.fits verbose=no\n"
                                   "noao\nonedspec\ndopcor sect.fits sectz.fits redshift=0.003 isvelocity=no flux=no",
                                   dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const int pixels = 345;
  const fits::HeaderCards section = fits::read_header(dir / "sect.fits");
  EXPECT_EQ(section.number("LTM1_1").value_or(0.0), 0.5);
  EXPECT_EQ(section.number("LTV1").value_or(0.0), -4.5);
  for (const char* image : {"sect.fits", "sectz.fits"}) {
    const std::vector<double> iraf = listpixels_world(dir.path(), image);
    ASSERT_EQ(iraf.size(), static_cast<size_t>(pixels * 5)) << read_file(dir / "world.txt");
    SpectrumSlots slots;
    int16_t slot = slots.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(slots, slot, dir / image, context_showing({})));
    const SpectrumRecord& rec = slots.record(slot);
    ASSERT_EQ(rec.PixelCount, pixels);
    for (int o = 1; o <= 5; ++o) {
      for (int p = 1; p <= pixels; ++p) {
        const double theirs = iraf[static_cast<size_t>((o - 1) * pixels + (p - 1))];
        const int32_t ours = rec.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o));
        ASSERT_LE(std::fabs(ours - theirs * 10000.0), 0.5 + 1e-3) << image << " order " << o << " pixel " << p;
      }
    }
  }
}

}  // namespace
}  // namespace telk::specbench
