// Panning, the band of a three-plane spectrum against astropy, the same range in every window, searches.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/backend/view_helpers.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::OneOrder;

// The steps build on each other: each pan starts from the range the one before left, except where
// the test sets both ends anew. Pixels count from 1 and the order has 1000, so results must stay
// in 1..1000.
TEST(PanView, ShiftWidenAndNarrowStayInsideTheOrder) {
  SpectrumRecord r = OneOrder(std::vector<double>(1000, 1.0));
  r.ViewFirstPixel = 850;
  r.ViewLastPixel = 950;
  PanSpectrumView(r, +1, 0);  // a quarter of the span of 100
  EXPECT_EQ(r.ViewFirstPixel, 875);
  EXPECT_EQ(r.ViewLastPixel, 975);
  PanSpectrumView(r, +1, 0);
  // The first of these two pans reaches 900..1000 exactly. The second would end at 1025, so both
  // ends must stay put; holding the last pixel alone would shrink the span.
  PanSpectrumView(r, +1, 0);
  EXPECT_EQ(r.ViewFirstPixel, 900);
  EXPECT_EQ(r.ViewLastPixel, 1000) << "the span is kept at the end";
  PanSpectrumView(r, -1, 0);
  EXPECT_EQ(r.ViewFirstPixel, 875);
  EXPECT_EQ(r.ViewLastPixel, 975);
  PanSpectrumView(r, +1, 4);
  EXPECT_EQ(r.ViewLastPixel, 995);
  // A span of 6 sits just above the floor. The floor is on last minus first, so 10..15 meets it
  // although it holds six pixels.
  r.ViewFirstPixel = 10;
  r.ViewLastPixel = 16;
  PanSpectrumView(r, -1, 2);
  EXPECT_EQ(r.ViewLastPixel, 15) << "never narrower than 5 pixels";
  PanSpectrumView(r, +1, 2);
  EXPECT_EQ(r.ViewFirstPixel, 10);
  r.ViewFirstPixel = 3;
  r.ViewLastPixel = 23;
  PanSpectrumView(r, -1, 4);
  EXPECT_EQ(r.ViewFirstPixel, 1);
}

// The sign of the zoom size is the flag and its magnitude the size: panning must turn -12.5 into
// 12.5, so that the size survives while the pending restore is dropped.
TEST(PanView, EndsATemporaryZoomWhateverTheKeys) {
  SpectrumRecord r = OneOrder(std::vector<double>(1000, 1.0));
  for (const int shift_state : {0, 2, 4}) {
    r.ViewFirstPixel = 400;
    r.ViewLastPixel = 500;
    double zoom = -12.5;  // zoomed in: the next Space would restore the range before the zoom
    PanSpectrumView(r, +1, shift_state, &zoom);
    EXPECT_EQ(zoom, 12.5) << shift_state;
    PanSpectrumView(r, -1, shift_state, &zoom);
    EXPECT_EQ(zoom, 12.5) << "a positive size stays as it is";
  }
}

TEST(Band, BothPlanesEqualAstropysForFloatAndConvertedIntegerFiles) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const int n = 40, orders = 3, planes = 2;
  // Pixels run fastest, then orders, then planes, so order 2 starts at element 40 in the first
  // plane and at 160 in the second.
  std::vector<float> floats(n * orders * planes);
  std::vector<int32_t> ints(floats.size());
  for (std::size_t i = 0; i < floats.size(); ++i) {
    floats[i] = 0.25f * static_cast<float>(i) - 7.0f;
    // The BZERO and BSCALE cards give 0.5 * stored + 2.5: element 40 is stored as 31000 and reads
    // 15502.5. A band read without the scaling could not match.
    ints[i] = static_cast<int32_t>(i * 1000) - 9000;
  }
  struct Case {
    const char* name;
    int bitpix;
    std::string data;
    std::string cards;
  };
  for (const Case& c : {Case{"f.fits", -32, fixtures::BigEndian32(floats), ""},
                        Case{"i.fits", 32, fixtures::BigEndian32(ints), fixtures::Card("BZERO", "2.5") + fixtures::Card("BSCALE", "0.5")}}) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    fixtures::WriteFitsBytes(path, c.bitpix, {n, orders, planes}, c.cards, c.data);
    // astropy reads the file as written (the integer file before our loader converts it).
    auto py = telk::testing::run_python(
        "import sys\nfrom astropy.io import fits\n"
        "d = fits.getdata(sys.argv[1])\n"
        "print(' '.join(repr(float(v)) for p in (0, 1) for v in d[p, 1, :]))\n",
        {path.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    SpectrumSlots spectrum_slots;
    int16_t slot = spectrum_slots.append_slot();
    SpectrumLoadContext context;
    std::vector<std::string> shown;
    context.show = [&](std::string_view t) { shown.emplace_back(t); };
    ASSERT_TRUE(LoadFitsSpectrum(spectrum_slots, slot, path, context));
    SpectrumRecord& r = spectrum_slots.record(slot);
    // Order 2 counts from 1 and is index 1 in astropy's d[p, 1, :], whose axes run in the reverse
    // of the file's.
    r.CurrentOrder = 2;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = n;
    // One stream serves both bands: astropy printed the first plane's 40 values and then the
    // second's, so the bands must be read in that order.
    std::istringstream in(py.out);
    for (int band : {1, 2}) {
      std::vector<float> values;
      ASSERT_TRUE(PlotBandFromFile(r, nullptr, band, values));
      ASSERT_EQ(values.size(), static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k) {
        double want;
        ASSERT_TRUE(in >> want);
        EXPECT_FLOAT_EQ(values[k], static_cast<float>(want)) << band << " " << k + 1;
      }
    }
    // The file has two planes, so a third band must be refused.
    EXPECT_FALSE(PlotBandFromFile(r, nullptr, 3, *std::make_unique<std::vector<float>>()));
  }
  // The refusal must leave the caller's state alone: PlotYMax is set to 5 beforehand to show a
  // change, and the output vector must stay empty.
  SpectrumRecord r16 = OneOrder({1, 2, 3});
  r16.Bitpix = 16;
  r16.PlotYMax = 5;
  std::vector<float> values;
  r16.FilePath = "/data/i16.fits";
  EXPECT_EQ(PlotBandFromFile(r16, nullptr, 1, values).message(),
            "/data/i16.fits: Cannot read Bitpix=16 data (bands are read from 32-bit float spectra, BITPIX -32)");
  EXPECT_EQ(r16.PlotYMax, 5);
  EXPECT_TRUE(values.empty());
}

TEST(SameRange, AnotherWindowTakesTheOrderHoldingTheRangeOrTheNearestMiddle) {
  SpectrumSlots spectrum_slots;
  const int16_t a = spectrum_slots.append_slot(), b = spectrum_slots.append_slot();
  // Window a: one order 5000.0 .. 5009.9 A, showing pixels 21..41 (5002.0 .. 5004.0 A).
  spectrum_slots.record(a) = OneOrder(std::vector<double>(100, 1.0), 5000.0, 0.1);
  spectrum_slots.record(a).ViewFirstPixel = 21;
  spectrum_slots.record(a).ViewLastPixel = 41;
  // Window b: three orders of 50 pixels, 4995.0.., 5001.5.., 5003.5.. in steps of 0.05 A.
  SpectrumRecord& w = spectrum_slots.record(b);
  w.OrderCount = 3;
  w.PixelCount = 50;
  w.CurrentOrder = 1;
  w.Flux.resize(50, 3);
  w.Wavelength.resize(50, 3);
  const double starts[3] = {4995.0, 5001.5, 5003.5};
  // Wavelengths are stored as whole 1e-4 A, so 5001.5 A becomes 50015000; rounding keeps a product
  // just below a whole number from losing a unit.
  for (int o = 1; o <= 3; ++o)
    for (int i = 1; i <= 50; ++i) w.Wavelength(i, o) = static_cast<int32_t>(std::lround((starts[o - 1] + 0.05 * (i - 1)) * 10000));
  // No order holds 5002.0 .. 5004.0 whole; order 2 (to 5003.95) and order 3 (from 5003.5) hold the middle
  // 5003.0 only in order 2.
  EXPECT_EQ(SetTheSameRange(spectrum_slots, a), std::vector<int16_t>{b});
  EXPECT_EQ(w.CurrentOrder, 2);
  // 5002.0 A lies 0.5 A, or ten steps, into order 2, hence pixel 11. The far end, 5004.0 A, is
  // past the order's last 5003.95 A and is cut to pixel 50.
  EXPECT_EQ(w.ViewFirstPixel, 11);
  EXPECT_EQ(w.ViewLastPixel, 50);
  // A range that order 3 holds whole.
  spectrum_slots.record(a).ViewFirstPixel = 37;
  // Pixels 37..45 are 5003.6 .. 5004.4 A, which lie 0.1 and 0.9 A into order 3: two and eighteen
  // steps, so pixels 3 and 19. Order 2 is current from the step before, so the order must change.
  spectrum_slots.record(a).ViewLastPixel = 45;
  SetTheSameRange(spectrum_slots, a);
  EXPECT_EQ(w.CurrentOrder, 3);
  EXPECT_EQ(w.ViewFirstPixel, 3);
  EXPECT_EQ(w.ViewLastPixel, 19);
}

TEST(Searches, IndexOfAWavelengthInOtherScales) {
  EXPECT_EQ(FindIndexOfWavelength(50000000, {0.0, 5000.0}), 0);
  // Element 0 is a filler, as pixels count from 1; the scale is in A while the wavelength sought
  // is in 1e-4 A. A scale with a single pixel gives 0, and wavelengths beyond either end give the
  // end pixel.
  const std::vector<double> scale = {0.0, 5000.0, 5000.1, 5000.2, 5000.3};
  EXPECT_EQ(FindIndexOfWavelength(50001490, scale), 2);
  EXPECT_EQ(FindIndexOfWavelength(50001500, scale), 3) << "halfway gives the later";
  EXPECT_EQ(FindIndexOfWavelength(49000000, scale), 1);
  EXPECT_EQ(FindIndexOfWavelength(51000000, scale), 4);
  Matrix<int32_t> m(5, 2, 0);
  // Column 2 holds 900, 800, 700, 600, 500. The value 640 is 40 from 600 and 60 from 700, so pixel
  // 4 wins; 2000 lies above them all and gives pixel 1.
  for (int c = 1; c <= 5; ++c) m(c, 2) = 1000 - 100 * c;  // descending
  EXPECT_EQ(FindPixelOfWavelengthInArray(5, m, 2, 640), 4);
  EXPECT_EQ(FindPixelOfWavelengthInArray(5, m, 2, 2000), 1);
}

}  // namespace
}  // namespace telk::specbench
