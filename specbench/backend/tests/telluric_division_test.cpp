// The telluric division: first shift, tuning, whole division, the ".div" records and the table, on synthetic
// stars and atmospheres whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::WriteFloatFits;

// Telluric pattern: lines 2.5 px wide (sigma) at fixed places, depths d.
double Atmosphere(double x, double depth_scale) {
  // Starts from full transmission and takes each line away from it. At depth_scale 1 a line's
  // centre falls to about 0.5.
  double t = 1.0;
  // The closest centres, 77 and 103, lie 26 px apart, more than ten sigma, so the lines do not
  // blend and each depth is known. The places are unevenly spaced, so a false shift cannot bring
  // all the lines into step.
  for (double c : {40.0, 77.0, 103.0, 150.0, 188.0, 230.0})
    t -= depth_scale * 0.5 * std::exp(-0.5 * std::pow((x - c) / 2.5, 2));
  return t;
}

// A sloping continuum with one line of its own, wider than the atmosphere's (sigma 6 against 2.5).
// At pixel 130 it is 2000 + 390 - 600 = 1790, far from zero, so the tests can use tolerances
// relative to it.
double Star(double x) { return 2000.0 + 3.0 * x - 600.0 * std::exp(-0.5 * std::pow((x - 130.0) / 6.0, 2)); }

// A star and divisor pair with a known answer. The star exists only in the record; the constructor
// writes just the divisor to disk. Both paths point into the scratch folder the fixture owns, so
// files made beside the star vanish with it.
struct DivisionFixture {
  telk::testing::ScratchDir dir;
  SpectrumRecord record;
  // One order of n pixels: the star times the atmosphere; the divisor the atmosphere shifted by s with depths / R.
  DivisionFixture(int n, int orders, double s, double R, bool identical = false) {
    record.OrderCount = static_cast<int16_t>(orders);
    record.PixelCount = n;
    record.CurrentOrder = 1;
    record.Flux.resize(n, orders);
    record.Wavelength.resize(n, orders);
    // Orders count from 1, so the flag arrays have one element more than there are orders and
    // index 0 is spare.
    record.LinearizedFlags.assign(orders + 1, 0);
    record.DividedFlags.assign(orders + 1, 0);
    std::vector<float> divisor(static_cast<std::size_t>(n) * orders);
    for (int o = 1; o <= orders; ++o) {
      for (int i = 1; i <= n; ++i) {
        record.Flux(i, o) = static_cast<float>(Star(i) * Atmosphere(i, 1.0));
        // Wavelengths are whole numbers of 0.0001 A: order 1 starts at 5000 A with 0.05 A per
        // pixel, and each further order starts 200 A higher.
        record.Wavelength(i, o) = 50000000 + 500 * (i - 1) + 2000000 * (o - 1);
        // The file array counts from 0 with pixels running fastest, so with n = 260 pixel 1 of
        // order 2 is element 260. Without `identical`, R weakens the lines: a centre of 0.5
        // becomes 1 - 0.5 / 1.6 = 0.6875 for R = 1.6. A line at pixel c of the star lies at c + s
        // in the divisor.
        divisor[static_cast<std::size_t>((o - 1) * n + i - 1)] =
            identical ? record.Flux(i, o) : static_cast<float>(1.0 - (1.0 - Atmosphere(i - s, 1.0)) / R);
      }
    }
    // No file is written under this name. The path matters because the ".div" file is named after
    // it and the divisor's recorded name depends on its folder.
    record.FilePath = (dir / "star.fits").string();
    record.DivisorPath = (dir / "hot.fits").string();
    WriteFloatFits(record.DivisorPath, n, orders, divisor);
  }
};

// Whole and fractional shifts of both signs, with the divisor's lines shallower than the star's,
// so the search must match places and not depths. It is held to 0.2 px, since it only starts the
// tuning.
TEST(TelluricDivision, FirstShiftFindsTheDivisorsShift) {
  for (double s : {2.0, -3.0, 1.4, -2.6, 0.3, 4.0}) {
    SCOPED_TRACE(s);
    DivisionFixture fx(260, 1, s, 1.6);
    TelluricTuning tuning;
    ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{}));
    EXPECT_NEAR(tuning.first_shift(), s, 0.2);
    // begin also puts the shift it found into the record, where later commands read it.
    EXPECT_DOUBLE_EQ(fx.record.DivisorShift, tuning.first_shift());
  }
}

TEST(TelluricDivision, TuningAtTheTrueRatioAndShiftReturnsTheStar) {
  // Whole-pixel shifts need no interpolation between pixels, which is what lets the star come back
  // to within 1e-5.
  for (int s : {3, -2}) {
    SCOPED_TRACE(s);
    const double R = 1.6;
    DivisionFixture fx(260, 2, s, R);
    fx.record.CurrentOrder = 2;
    platform::ScriptedDialogs dialogs;
    TelluricTuning tuning;
    ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{}));
    EXPECT_EQ(fx.record.DivisorRatio, 1.0) << "a first run derives R = 1";
    // The known answer replaces the shift found by begin, so the check of the division does not
    // hang on the precision of the search. Commands take their values from the record, so the
    // field is set before the command is sent.
    fx.record.DivisorShift = s;
    fx.record.TuningState = "SHIFT";
    ASSERT_TRUE(tuning.command(fx.record, "SHIFT", dialogs));
    fx.record.DivisorRatio = R;
    ASSERT_TRUE(tuning.command(fx.record, "RATIO", dialogs));
    // The RATIO command keeps R for later runs and clears the tuning state that was set above.
    EXPECT_EQ(fx.record.KeptDivisorRatio, R);
    EXPECT_EQ(fx.record.TuningState, "");
    ASSERT_TRUE(tuning.command(fx.record, "EXIT", dialogs));
    EXPECT_FALSE(tuning.running());
    for (int i = 1; i <= 260; ++i) {
      // Pixel i needs the divisor at i + s. For s = 3 that runs past the end for pixels 258 to
      // 260, and for s = -2 it falls before the start for pixels 1 and 2. Those pixels become 0
      // instead of keeping undivided flux.
      const bool uncovered = s > 0 ? i > 260 - s : i <= -s;
      if (uncovered)
        EXPECT_EQ(fx.record.Flux(i, 2), 0.0f) << i;
      else
        EXPECT_NEAR(fx.record.Flux(i, 2), Star(i), 1e-5 * Star(i)) << i;
    }
    // Order 1 was not the current order, so its values are compared exactly: they must not have
    // been touched, not even by rounding.
    for (int i = 1; i <= 260; ++i) ASSERT_EQ(fx.record.Flux(i, 1), static_cast<float>(Star(i) * Atmosphere(i, 1.0)));
    // The ".div" record of order 2: R, S and the bare divisor name (it lies beside the spectrum).
    const auto rec = ReadDivisorRecord(fx.dir / "star.div", 2);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->ratio, R);
    EXPECT_EQ(rec->shift_px, s);
    EXPECT_EQ(rec->divisor, "hot.fits");
    // The file has a record of 272 bytes for each order, although only order 2 was divided.
    EXPECT_EQ(std::filesystem::file_size(fx.dir / "star.div"), 2u * 272u);
  }
}

TEST(TelluricDivision, IdenticalInputsGiveAFlatOrderAtTheMaximum) {
  DivisionFixture fx(260, 1, 0.0, 1.0, true);
  double m = 0;
  // The maximum is taken before the run, because EXIT puts the result over the flux.
  for (int i = 1; i <= 260; ++i) m = std::max(m, static_cast<double>(fx.record.Flux(i, 1)));
  platform::ScriptedDialogs dialogs;
  TelluricTuning tuning;
  ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{}));
  EXPECT_EQ(tuning.first_shift(), 0.0);
  EXPECT_EQ(fx.record.DivisorRatio, 1.0);
  // begin has already divided once, as step i=0, before any command is sent.
  ASSERT_EQ(tuning.captions().size(), 1u);
  EXPECT_EQ(tuning.captions()[0], "R=1 S=0 i=0 " + fx.record.DivisorPath);
  ASSERT_TRUE(tuning.command(fx.record, "EXIT", dialogs));
  // Star over itself is 1 everywhere, and the result is scaled back by the order's maximum, so
  // each pixel comes out near m and not near 1.
  for (int i = 1; i <= 260; ++i) EXPECT_NEAR(fx.record.Flux(i, 1), m, 1e-4 * m) << i;
}

TEST(TelluricDivision, OnTheWavelengthGridTheOrderIsLinearizedAndTheRatioStoredNegative) {
  DivisionFixture fx(260, 3, 0.0, 1.0, true);
  fx.record.CurrentOrder = 3;
  // A slightly curved scale: the run puts both onto the even grid between the order's end wavelengths.
  for (int i = 1; i <= 260; ++i) fx.record.Wavelength(i, 3) = 54000000 + 500 * (i - 1) + (i - 1) * (i - 1);
  platform::ScriptedDialogs dialogs;
  TelluricTuning tuning;
  // The false asks for the wavelength grid instead of plain pixels; the two zeros give no preset
  // ratio or shift.
  ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{false, 0, 0}));
  platform::ScriptedProgress progress;
  ASSERT_TRUE(tuning.command(fx.record, "EXIT", dialogs, &progress));
  EXPECT_EQ(progress.percents(), (std::vector<int>{33, 67, 100})) << "the new .div file's three records";
  EXPECT_EQ(fx.record.LinearizedFlags[3], -1);
  EXPECT_EQ(fx.record.Wavelength(1, 3), 54000000);
  EXPECT_EQ(fx.record.Wavelength(260, 3), 54000000 + 500 * 259 + 259 * 259);
  // The even step is 500 + 259 = 759 units. Pixel 101 therefore moves from 54060000 to 54000000 +
  // 75900 = 54075900, while both end wavelengths stay as they were.
  const double step = (500.0 * 259 + 259.0 * 259) / 259;
  EXPECT_EQ(fx.record.Wavelength(101, 3), static_cast<int32_t>(std::nearbyint(54000000 + 100 * step)));
  const auto rec = ReadDivisorRecord(fx.dir / "star.div", 3);
  ASSERT_TRUE(rec.has_value());
  // The minus sign exists only in the file, where it marks a division made on the wavelength grid.
  // Code that reads a record must take the sign off before using the value as a ratio.
  EXPECT_EQ(rec->ratio, -1.0);
  EXPECT_EQ(fx.record.DivisorRatio, 1.0) << "R itself stays positive";
}

TEST(TelluricDivision, TheDivisorsOwnFdsFileGivesItsWavelengthsAndAShortOneIsRefused) {
  DivisionFixture fx(100, 2, 0.0, 1.0, true);
  std::vector<float> divisor(200);
  for (int o = 1; o <= 2; ++o)
    for (int i = 1; i <= 100; ++i) divisor[(o - 1) * 100 + i - 1] = fx.record.Flux(i, o);
  std::string fds_card = "TELK-FDS-FILE = '/elsewhere/hot.fds'";
  // A FITS header card is exactly 80 characters, so the text is padded with blanks.
  fds_card.resize(80, ' ');
  WriteFloatFits(fx.record.DivisorPath, 100, 2, divisor, -32, fds_card);
  // The FDS file is taken beside the divisor whatever folder the card names; order 2 needs 800 bytes.
  std::string fds;
  for (int o = 1; o <= 2; ++o)
    for (int i = 1; i <= 100; ++i) {
      const int32_t w = fx.record.Wavelength(i, o);
      // The FDS file holds bare 32-bit integers, lowest byte first, order after order: 400 bytes
      // for each order of 100 pixels.
      for (int b = 0; b < 4; ++b) fds += static_cast<char>(w >> (8 * b));
    }
  // 700 bytes hold order 1 whole but only 300 of the 400 bytes of order 2, the current order.
  telk::testing::write_file(fx.dir / "hot.fds", fds.substr(0, 700));
  fx.record.CurrentOrder = 2;
  TelluricTuning tuning;
  EXPECT_EQ(tuning.begin(fx.record, TelluricStart{false, 0, 0}).message(),
            "The FDS file " + (fx.dir / "hot.fds").string() + " of the divisor is too short");
  telk::testing::write_file(fx.dir / "hot.fds", fds);
  // The same tuning object is used again: a refused begin must leave it able to start once the
  // file is whole.
  ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{false, 0, 0}));
  EXPECT_EQ(tuning.first_shift(), 0.0) << "the same star on the same scale";
}

TEST(TelluricDivision, QuickModeRunsThePresetsAndAKeptRatioStartsTheNextRun) {
  DivisionFixture fx(260, 3, 1.0, 1.0);
  TelluricTuning tuning;
  // Presets make begin go through three steps at once, i=0 to i=2, each with its caption. The last
  // one shows both presets in force, with .8 written without its leading zero.
  ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{true, 0.8, -1.25}));
  ASSERT_EQ(tuning.captions().size(), 3u);
  EXPECT_NE(tuning.captions()[1].find(" i=1 "), std::string::npos) << tuning.captions()[1];
  EXPECT_EQ(tuning.captions()[2], "R=.8 S=-1.25 i=2 " + fx.record.DivisorPath);
  EXPECT_TRUE(tuning.running()) << "it waits for Finish";
  // The next run, on another order, starts with the kept R.
  fx.record.CurrentOrder = 2;
  // A new tuning object knows nothing of the earlier run, so the 0.8 can only have come through
  // the record. It was kept although the first run was never finished with EXIT.
  TelluricTuning next;
  ASSERT_TRUE(next.begin(fx.record, TelluricStart{}));
  EXPECT_EQ(fx.record.DivisorRatio, 0.8);
}

TEST(TelluricDivision, RefusesDivisorsOfAnotherSizeOrWithoutLight) {
  DivisionFixture fx(100, 2, 0, 1.0);
  WriteFloatFits(fx.record.DivisorPath, 99, 2, std::vector<float>(198, 1.0f));
  TelluricTuning tuning;
  EXPECT_EQ(tuning.begin(fx.record, TelluricStart{}).message(), "Not valid Divisor (Xsize not equal)");
  WriteFloatFits(fx.record.DivisorPath, 100, 3, std::vector<float>(300, 1.0f));
  EXPECT_EQ(tuning.begin(fx.record, TelluricStart{}).message(), "Not valid Divisor (Orders number not equal)");
  std::vector<float> dark(200, 1.0f);
  // Only order 1 is dark. Order 2 is all ones, so a check of the whole file's maximum alone would
  // let this divisor through.
  for (int i = 0; i < 100; ++i) dark[i] = -1.0f;
  WriteFloatFits(fx.record.DivisorPath, 100, 2, dark);
  // This copy shows that the refusals below leave the flux as it was, both in the tuning and in
  // the whole division.
  const Matrix<float> before = fx.record.Flux;
  EXPECT_EQ(tuning.begin(fx.record, TelluricStart{}).message(), "Divisor order 1 has no value above 0");
  EXPECT_EQ(DivideWholeSpectrum(fx.record, "WHOLE", false).message(), "Divisor order 1 has no value above 0");
  WriteFloatFits(fx.record.DivisorPath, 100, 2, std::vector<float>(200, 1.0f), 16);
  EXPECT_EQ(tuning.begin(fx.record, TelluricStart{}).message(),
            fx.record.DivisorPath + ": Cannot read Bitpix=16 data (a divisor is read from 32-bit float spectra, BITPIX -32)");
  EXPECT_FALSE(tuning.running());
  EXPECT_TRUE(std::equal(before.data(), before.data() + 200, fx.record.Flux.data()));
}

TEST(TelluricDivision, WholeDivisionByGlobalAndOrderMaximum) {
  DivisionFixture fx(50, 2, 0, 1.0);
  std::vector<float> divisor(100);
  // Pixel 8 of order 1 is zero, to show that a zero divisor counts as 1 and does not give an
  // infinite flux.
  for (int i = 0; i < 100; ++i) divisor[i] = i == 7 ? 0.0f : 0.5f + 0.015f * i;
  // The ramp alone would end at 0.5 + 0.015 * 99 = 1.985, so 2 is the maximum of the file as well
  // as of order 2.
  divisor[99] = 2.0f;  // the largest value, in order 2
  WriteFloatFits(fx.record.DivisorPath, 50, 2, divisor);
  const Matrix<float> flux = fx.record.Flux;
  for (const char* method : {"WHOLE", "", "ORDER"}) {
    for (bool multiply : {false, true}) {
      SCOPED_TRACE(std::string(method) + (multiply ? " multiply" : ""));
      // The division works in place, so each combination must start from the saved flux.
      fx.record.Flux = flux;
      ASSERT_TRUE(DivideWholeSpectrum(fx.record, method, multiply));
      const bool whole = std::string(method) != "ORDER";
      for (int o = 1; o <= 2; ++o) {
        for (int i = 1; i <= 50; ++i) {
          const double d = divisor[(o - 1) * 50 + i - 1] == 0.0f ? 1.0 : divisor[(o - 1) * 50 + i - 1];
          // The whole method scales both orders by 2. By order, order 1 uses its own maximum, 0.5
          // + 0.015 * 49 = 1.235, at its last pixel.
          const double m = whole ? 2.0 : (o == 1 ? 0.5f + 0.015f * 49 : 2.0f);
          const double f = flux(i, o);
          // The multiply flag counts only for the whole method; by order the result is a division
          // either way. At the zero pixel d = 1 and m = 2, so the whole method gives 2f when
          // dividing and f / 2 when multiplying.
          const double want = whole ? (multiply ? f * d / m : f / d * m) : m * f / d;
          EXPECT_NEAR(fx.record.Flux(i, o), want, 1e-6 * std::abs(want)) << o << " " << i;
        }
      }
    }
  }
  fx.record.Flux = flux;
  // An unknown method name is not an error: the call succeeds and changes nothing.
  ASSERT_TRUE(DivideWholeSpectrum(fx.record, "OTHER", false));
  EXPECT_TRUE(std::equal(flux.data(), flux.data() + 100, fx.record.Flux.data()));
}

TEST(TelluricDivision, AClassic200DivisorIsReadAsLittleEndianIntegers) {
  // A .200 flat field: a header saying BITPIX 32 over little-endian integer rows. Read as FITS it would be
  // byte-swapped nonsense; by its name it is read as the integers it holds, order 2's rows after order 1's.
  DivisionFixture fx(40, 2, 0, 1.0);
  std::vector<int32_t> flat(80);
  // The values rise through both orders, so each order has its own maximum in its last pixel: 1000
  // + 37 * 39 = 2443 for order 1 and 3923 for order 2. Rows swapped or read out of step would show
  // in the quotient.
  for (int i = 0; i < 80; ++i) flat[i] = 1000 + 37 * i;
  // A zeroed time keeps the header independent of the clock.
  std::tm now{};
  fx.record.DivisorPath = (fx.dir / "flat.200").string();
  ASSERT_TRUE(Write200File(telk::PairRewrite(fx.record.DivisorPath), fx.record.DivisorPath, Spectrum200Header(40, 2, "flat", false, now), flat));
  const Matrix<float> flux = fx.record.Flux;
  ASSERT_TRUE(DivideWholeSpectrum(fx.record, "ORDER", false));
  for (int o = 1; o <= 2; ++o)
    for (int i = 1; i <= 40; ++i) {
      const double m = 1000 + 37 * (o * 40 - 1), d = flat[(o - 1) * 40 + i - 1];
      EXPECT_NEAR(fx.record.Flux(i, o), m * flux(i, o) / d, 1e-6 * flux(i, o) * m / d) << o << " " << i;
    }
  // The same bytes under a FITS name stay refused: only the name makes them a .200 file.
  std::filesystem::copy_file(fx.record.DivisorPath, fx.dir / "flat.fits");
  fx.record.DivisorPath = (fx.dir / "flat.fits").string();
  EXPECT_EQ(DivideWholeSpectrum(fx.record, "ORDER", false).message(),
            fx.record.DivisorPath + ": Cannot read Bitpix=32 data (a divisor is read from 32-bit float spectra, BITPIX -32)");
}

// The tuning of one order reads that order's row of a .200 divisor: each of five orders holds the atmosphere
// shifted by its own amount, and the first shift found is the one of the current order. A file cut after row 4
// still serves orders 1..4; order 5 is refused as too short.
TEST(TelluricDivision, TheTuningReadsTheCurrentOrdersRowOfAClassic200Divisor) {
  const int n = 260;
  // No two shifts are closer than 1 px, well beyond the tolerance of 0.2, so reading a neighbour's
  // row cannot pass.
  const double shifts[] = {-3.0, 2.0, 0.0, 4.0, -2.0};
  DivisionFixture fx(n, 5, 0, 1.0);
  std::vector<int32_t> flat;
  for (int o = 0; o < 5; ++o)
    for (int i = 1; i <= n; ++i)
      flat.push_back(static_cast<int32_t>(std::lround(10000.0 * (1.0 - (1.0 - Atmosphere(i - shifts[o], 1.0)) / 1.6))));
  std::tm now{};
  fx.record.DivisorPath = (fx.dir / "hot.200").string();
  ASSERT_TRUE(Write200File(telk::PairRewrite(fx.record.DivisorPath), fx.record.DivisorPath, Spectrum200Header(n, 5, "hot", false, now), flat));
  for (int16_t o = 1; o <= 5; ++o) {
    SCOPED_TRACE(o);
    fx.record.CurrentOrder = o;
    TelluricTuning tuning;
    ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{}));
    EXPECT_NEAR(tuning.first_shift(), shifts[o - 1], 0.2);
  }
  // Only the data are cut, to 4 * 260 = 1040 values; the header written next still promises five
  // orders.
  flat.resize(static_cast<std::size_t>(4 * n));
  ASSERT_TRUE(Write200File(telk::PairRewrite(fx.record.DivisorPath), fx.record.DivisorPath, Spectrum200Header(n, 5, "hot", false, now), flat));
  fx.record.CurrentOrder = 4;
  TelluricTuning tuning;
  // Order 4 ends exactly where the data end, so the length check must count up to the current
  // order's last pixel and not the whole size in the header.
  ASSERT_TRUE(tuning.begin(fx.record, TelluricStart{}));
  EXPECT_NEAR(tuning.first_shift(), 4.0, 0.2);
  fx.record.CurrentOrder = 5;
  EXPECT_EQ(tuning.begin(fx.record, TelluricStart{}).message(),
            fx.record.DivisorPath + ": the data are shorter than NAXIS1 x NAXIS2 say");
}

TEST(DivisorRecords, ThirtyOrdersAndANegativeRatioOnTheGrid) {
  telk::testing::ScratchDir dir;
  const auto div = DivisorRecordPath(dir / "night.v2.fits");
  EXPECT_EQ(div.filename(), "night.v2.div");
  // Only a dot in the file name starts an extension. The one in the folder a.b must not cut the
  // path.
  EXPECT_EQ(DivisorRecordPath("/a.b/star").filename(), "star.div");
  ASSERT_TRUE(WriteDivisorRecord(div, 30, 3, DivisorRecord{-0.9, 1.25, "hot.fits"}));
  const std::string bytes = telk::testing::read_file(div);
  // Writing order 3 into a missing file lays out all 30 records: 30 * 272 = 8160 bytes.
  ASSERT_EQ(bytes.size(), 8160u);
  double r;
  // Record 3 starts at 2 * 272 = 544. The ratio takes 8 bytes there, the shift the next 8, and the
  // name 256 from byte 560, padded with blanks up to 816.
  std::memcpy(&r, bytes.data() + 544, 8);
  EXPECT_EQ(r, -0.9);
  EXPECT_EQ(bytes.substr(560, 8), "hot.fits");
  EXPECT_EQ(bytes.substr(568, 248), std::string(248, ' '));
  // Records not yet written have zeros for both numbers and blanks for the name. Their ratio of 0
  // means nothing has been recorded for that order.
  EXPECT_EQ(bytes.substr(0, 16), std::string(16, '\0'));
  EXPECT_EQ(bytes.substr(16, 256), std::string(256, ' '));
  // A longer name is refused with a message naming the file; the record stays as it was.
  auto refused = WriteDivisorRecord(div, 30, 3, DivisorRecord{1, 0, std::string(257, 'x')});
  EXPECT_EQ(refused.message(), "Cannot record the divisor in " + div.string() + ": its path is longer than 256 characters");
  EXPECT_EQ(ReadDivisorRecord(div, 3)->divisor, "hot.fits");
  auto unwritable = WriteDivisorRecord(dir / "missing" / "x.div", 30, 1, DivisorRecord{1, 0, "a"});
  EXPECT_EQ(unwritable.message(), "Cannot write " + (dir / "missing" / "x.div").string());
}

TEST(DivisorRecords, FirstFillingShowsItsProgress) {
  telk::testing::ScratchDir dir;
  const auto div = DivisorRecordPath(dir / "star.fits");
  using Kind = platform::ScriptedProgress::Event::Kind;
  platform::ScriptedProgress progress;
  ASSERT_TRUE(WriteDivisorRecord(div, 8, 5, DivisorRecord{0.8, -0.5, "hot.fits"}, &progress));
  ASSERT_FALSE(progress.events().empty());
  EXPECT_EQ(progress.events().front().kind, Kind::Begin);
  EXPECT_EQ(progress.events().front().text, "Initialize *.div...");
  // One report per record written: 100 r / 8 with halves to even (12.5 -> 12, 37.5 -> 38, 62.5 -> 62).
  EXPECT_EQ(progress.percents(), (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
  ASSERT_GE(progress.events().size(), 2u);
  // The caption goes back to its usual text before the window is hidden, so the next user of the
  // window does not inherit this one's.
  EXPECT_EQ(progress.events()[progress.events().size() - 2].kind, Kind::Caption);
  EXPECT_EQ(progress.events()[progress.events().size() - 2].text, "Processing...");
  EXPECT_EQ(progress.events().back().kind, Kind::End);
  EXPECT_FALSE(progress.shown());
  EXPECT_EQ(telk::testing::read_file(div).size(), 8u * 272u);
  EXPECT_EQ(ReadDivisorRecord(div, 5)->ratio, 0.8);
  // The blank padding is stripped on reading, so a record without a divisor gives an empty name.
  EXPECT_EQ(ReadDivisorRecord(div, 4)->divisor, "");

  // A file that already holds its records is written in place without the progress window.
  platform::ScriptedProgress again;
  ASSERT_TRUE(WriteDivisorRecord(div, 8, 2, DivisorRecord{1.1, 0.0, "hot.fits"}, &again));
  EXPECT_TRUE(again.events().empty());
  // Writing order 2 in place must leave the record of order 5 alone.
  EXPECT_EQ(ReadDivisorRecord(div, 5)->ratio, 0.8);

  // A file that cannot be made still hides the window and says so.
  platform::ScriptedProgress failed;
  auto refused = WriteDivisorRecord(dir / "missing" / "x.div", 8, 1, DivisorRecord{1, 0, "a"}, &failed);
  EXPECT_EQ(refused.message(), "Cannot write " + (dir / "missing" / "x.div").string());
  EXPECT_FALSE(failed.shown());
}

TEST(DivisorRecords, BareNameOnlyForTheSpectrumsOwnFolder) {
  EXPECT_EQ(DivisorRecordName("/data/night/star.fits", "/data/night/hot.fits"), "hot.fits");
  // The spectrum's path begins with the divisor's folder, but it lies in a sub-folder: full path.
  EXPECT_EQ(DivisorRecordName("/data/night/sub/star.fits", "/data/night/hot.fits"), "/data/night/hot.fits");
  // Folder names are compared with regard to case, so Night and night are different folders and
  // the full path is kept.
  EXPECT_EQ(DivisorRecordName("/data/Night/star.fits", "/data/night/hot.fits"), "/data/night/hot.fits");
}

TEST(TelluricDivision, TableOfTheViewAndItsFailures) {
  DivisionFixture fx(20, 1, 0, 1.0);
  // The arrays count from 1 like the pixels: 21 elements for 20 pixels, with element 0 spare.
  std::vector<double> spectrum(21), quotient(21), shifted(21);
  for (int i = 1; i <= 20; ++i) {
    spectrum[i] = 100 + i;
    quotient[i] = 0.5 + i / 4.0;
    shifted[i] = 2.0 * i;
  }
  platform::ScriptedDialogs dialogs;
  dialogs.answer_path(fx.dir / "view.tab");
  std::string name = "telk30.tab";
  int32_t x1 = 0, x2 = 2;  // clamped to 1..3
  ASSERT_TRUE(SaveDivisionTable(fx.record, dialogs, name, 20, x1, x2, spectrum, quotient, shifted));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].caption, "Create TAB file");
  EXPECT_EQ(dialogs.records()[0].default_text, "telk30.tab");
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|TAB Files (*.tab)|*.tab");
  EXPECT_EQ(dialogs.records()[0].filter_index, 2);
  // The chosen path comes back through the name argument, which also supplied the default shown in
  // the dialog.
  EXPECT_EQ(name, (fx.dir / "view.tab").string());
  // The columns are wavelength, quotient, spectrum and shifted divisor, not the order of the
  // arguments. Pixel 1 gives 5000.0000, 0.5 + 1 / 4 = .75, 100 + 1 = 101 and 2 * 1 = 2. Lines end
  // in CR LF.
  EXPECT_EQ(telk::testing::read_file(fx.dir / "view.tab"),
            "WII\t rez \t div \t orig \r\n"
            "  5000.0000\t.75\t101\t2\r\n"
            "  5000.0500\t1\t102\t4\r\n"
            "  5000.1000\t1.25\t103\t6\r\n");
  dialogs.answer_path(fx.dir / "no-such-folder" / "view.tab");
  auto failed = SaveDivisionTable(fx.record, dialogs, name, 20, x1, x2, spectrum, quotient, shifted);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find((fx.dir / "no-such-folder" / "view.tab").string()), std::string::npos);
  // Cancelling the dialog counts as success, so the caller has no error to show.
  dialogs.answer_cancel();
  EXPECT_TRUE(SaveDivisionTable(fx.record, dialogs, name, 20, x1, x2, spectrum, quotient, shifted));
}

// The table named over an existing spectrum that names its FDS file beside it (star.fits with star.fds): the table
// replaces the spectrum through the pair's write path, and the FDS file is kept aside (star.fds.old, whole), not left
// beside a text file.
TEST(TelluricDivision, TableOverASpectrumKeepsItsFdsFileAside) {
  DivisionFixture fx(20, 1, 0, 1.0);
  std::vector<double> spectrum(21, 1.0), quotient(21, 1.0), shifted(21, 1.0);
  const std::filesystem::path star = fx.dir / "star.fits";
  telk::testing::write_file(star, telk::testing::float_image(4, 1, [](int p, int) { return 1.0f * p; },
                                                             {"TELK-FDS-FILE= 'star.fds'"}));
  // Four pixels of 4 bytes each, the size that belongs to the 4 by 1 image above.
  const std::string fds(16, '\x01');
  telk::testing::write_file(fx.dir / "star.fds", fds);
  platform::ScriptedDialogs dialogs;
  dialogs.answer_path(star);
  std::string name;
  int32_t x1 = 1, x2 = 3;
  ASSERT_TRUE(SaveDivisionTable(fx.record, dialogs, name, 20, x1, x2, spectrum, quotient, shifted));
  // rfind from position 0 asks whether the file begins with the table's heading.
  EXPECT_EQ(telk::testing::read_file(star).rfind("WII\t rez \t div \t orig \r\n", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(fx.dir / "star.fds")) << "the FDS file is left beside a text file";
  EXPECT_EQ(std::filesystem::exists(fx.dir / "star.fds.old") ? telk::testing::read_file(fx.dir / "star.fds.old") : "",
            fds);
}

TEST(TelluricDivision, PanelsClampTheViewAndSetThePlotScale) {
  DivisionFixture fx(20, 1, 0, 1.0);
  std::vector<double> spectrum(21), quotient(21), shifted(21);
  for (int i = 1; i <= 20; ++i) {
    spectrum[i] = 100 + i;
    quotient[i] = 1.0;
    shifted[i] = 50 + i;
  }
  platform::Canvas canvas(120, 80, {255, 255, 255});
  // Both ends are passed by reference and come back corrected, in rising order and inside the 20
  // pixels.
  int32_t x1 = 25, x2 = 0;  // x1 beyond the order, x2 below 3
  PlotDivisionPanels(fx.record, &canvas, 20, x1, x2, spectrum, quotient, shifted);
  EXPECT_EQ(x1, 3);
  EXPECT_EQ(x2, 18);
  // Lower panel over 3..18: h = 118 (spectrum), g = 53 (shifted divisor).
  EXPECT_EQ(fx.record.PlotYMax, 118.0 + 65.0);
  EXPECT_EQ(fx.record.PlotYMin, 53.0);
  // The upper panel's flat quotient is framed (lo = hi - 1) and filled black inside.
  EXPECT_EQ(canvas.image().pixelColor(60, 10), QColor(0, 0, 0));
  // Equal ends would make a view without width, so the second end moves on by one pixel.
  int32_t a = 7, b = 7;
  ClampDivisionView(20, a, b);
  EXPECT_EQ(b, 8);
  // With Auto Replot the loaded list's line at pixel 10 (5000.45 A) is labelled over the panels.
  fx.record.LineListFile = "lines.lst";
  fx.record.LineListType = "SIMPLE";
  fx.record.ListWavelengths = {5000.45};
  fx.record.ListNames = {"Fe I"};
  fx.record.ListLabels = {""};
  for (int i = 1; i <= 20; ++i) fx.record.Wavelength(i, 1) = 50000000 + 500 * (i - 1);
  // The two canvases get the same call except for the last flag, so any difference between the
  // images comes from the labels.
  platform::Canvas plain(120, 80, {255, 255, 255}), labelled(120, 80, {255, 255, 255});
  x1 = 1;
  x2 = 20;
  PlotDivisionPanels(fx.record, &plain, 20, x1, x2, spectrum, quotient, shifted, false);
  PlotDivisionPanels(fx.record, &labelled, 20, x1, x2, spectrum, quotient, shifted, true);
  EXPECT_NE(plain.image(), labelled.image());
}

TEST(TelluricDivision, ShiftCorrelationAndParabolaPieces) {
  std::vector<double> v = {0, 1, 4, 9, 16, 25};
  // A shift of k puts the old value at i + k into element i. Element 5 would need element 6, which
  // does not exist, and becomes 0. Element 0 is spare and stays out of it.
  ShiftArrayByPixels(1.0f, 5, v);
  EXPECT_EQ(v, (std::vector<double>{0, 4, 9, 16, 25, 0}));
  std::vector<double> w = {0, 1, 4, 9, 16, 25};
  ShiftArrayByPixels(-0.5f, 5, w);  // a parabola is reproduced by three-point interpolation
  // Element 1 would need the value at 0.5, before the first element, so it is 0. Element 2 takes
  // the value at 1.5, which is 1.5 squared = 2.25.
  EXPECT_EQ(w[1], 0.0);
  EXPECT_DOUBLE_EQ(w[2], 2.25);
  EXPECT_DOUBLE_EQ(w[5], 20.25);
  std::vector<double> a = {0, 1, 2, 3}, b = {0, 3, 2, 1};
  float k = 0;
  EXPECT_DOUBLE_EQ(*CorrelationAtShift(k, 3, a, b), -1.0);
  // A shift of 2 leaves a single overlapping pair out of three, too few for a correlation. The
  // function returns nothing and sets k to the array length, so k must not be relied on after the
  // call.
  k = 2;
  EXPECT_FALSE(CorrelationAtShift(k, 3, a, b).has_value());
  EXPECT_EQ(k, 3.0f);
  std::vector<double> x = {0, -1, 0, 1, 2}, y = {0, 6, 3, 2, 3};  // y = 3 - 2x + x^2
  double a0, a1, a2;
  // All four points lie on the parabola, so the least-squares fit must return its coefficients up
  // to rounding.
  FitParabolaLsq(4, x, y, a0, a1, a2);
  EXPECT_NEAR(a0, 3, 1e-12);
  EXPECT_NEAR(a1, -2, 1e-12);
  EXPECT_NEAR(a2, 1, 1e-12);
}

TEST(TelluricDivision, OrderByReferenceSpectrumNeedsThirtyPoints) {
  for (int points : {30, 29}) {
    SCOPED_TRACE(points);
    DivisionFixture fx(40, 1, 0, 1.0);
    for (int i = 1; i <= 40; ++i) fx.record.Flux(i, 1) = 500.0f;
    // Reference points every 0.0625 A inside 5000.0 .. 5001.95, two outside on each side.
    std::vector<double> lambda(1, 0.0), flux(1, 0.0);
    for (int k = -2; k < points + 2; ++k) {
      const bool inside = k >= 0 && k < points;
      // The order covers 5000.0 to 5001.95 A. Thirty points end at 5000.001 + 29 * 0.0625 =
      // 5001.8135, still inside. The outer points, such as 4997 and 5033, must not count towards
      // the thirty, and the list stays in rising order.
      lambda.push_back(inside ? 5000.0 + 0.001 + 0.0625 * k : (k < 0 ? 4999.0 + k : 5003.0 + k));
      flux.push_back(250.0);
    }
    // 7 is a value the function never sets in these cases, so the test can tell -1 (divided), 0
    // (too few points) and left alone apart.
    int16_t ok = 7;
    DivideOrderByRefspec(fx.record, 1, lambda, flux, ok);
    if (points == 30) {
      EXPECT_EQ(ok, -1);
      // The quotient is scaled by 10000: 500 / 250 * 10000 = 20000. It also holds for the last
      // pixels, beyond the last reference point inside the order.
      for (int i = 1; i <= 40; ++i) EXPECT_NEAR(fx.record.Flux(i, 1), 20000.0f, 1e-2) << i;
      EXPECT_EQ(fx.record.Wavelength(40, 1), 50000000 + 500 * 39);
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(fx.record.Flux(5, 1), 500.0f);
    }
  }
  DivisionFixture fx(40, 1, 0, 1.0);
  int16_t ok = 7;
  DivideOrderByRefspec(fx.record, 1, {0, 6000, 6001, 6002}, {0, 1, 1, 1}, ok);
  EXPECT_EQ(ok, 7) << "no overlap leaves ok alone";
}

// The divisor's reader and the group picker's header reader finish a replacement of a spectrum and its FDS file
// that a kill cut short between the two renames (as the loaders do), so that they never read the old spectrum
// beside the new wavelengths.
TEST(InterruptedPair, DivisorAndGroupReadersFinishItBeforeTheyRead) {
  telk::testing::ScratchDir dir;
  const BinaryOutput out = BinaryOutputFor(dir / "star.200");
  // Builds two orders of 8 pixels whose wavelengths and fluxes both depend on the starting
  // wavelength, so the pairs from 5000 and 6000 A differ in both files.
  auto orders_from = [](double first_A) {
    std::vector<AsciiOrderFile> orders(2);
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 8; ++j) {
        orders[k].x.push_back(first_A + 100.0 * k + 0.5 * j);
        orders[k].y.push_back(first_A / 5.0 + j + 10 * k);
      }
    return orders;
  };
  // The old pair is written and read back, then replaced by the new one, which gives the exact
  // bytes of both states for the comparisons below.
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(out.path, out.fds), orders_from(5000.0), "S", out, {}));
  const std::string old200 = telk::testing::read_file(out.path), old_fds = telk::testing::read_file(out.fds);
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(out.path, out.fds), orders_from(6000.0), "S", out, {}));
  const std::string new200 = telk::testing::read_file(out.path), new_fds = telk::testing::read_file(out.fds);
  // Without a difference in the data after the 2880-byte header, the later comparison could not
  // tell a finished replacement from one never made.
  ASSERT_NE(new200.substr(2880), old200.substr(2880));
  const std::filesystem::path pending = dir / ".star.200.telk-pair";
  const std::vector<std::pair<const char*, std::function<void()>>> readers = {
      {"divisor",
       [&] {
         SpectrumRecord r;
         r.DivisorPath = out.path.string();
         // The size matches the pair on disk, 8 pixels by 2 orders, since a divisor of another
         // size is not valid for the spectrum.
         r.PixelCount = 8;
         r.OrderCount = 2;
         EXPECT_TRUE(OpenDivisor(r));
       }},
      {"group header",
       [&] {
         GroupHeaderSummary s;
         ReadGroupHeaderSummary(s, out.path, Edition::Telk30);
         EXPECT_EQ(s.valid, 1);
       }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    // A writer killed after the FDS file's rename: the old .200 file in place, the new one waiting.
    telk::testing::write_file(out.path, old200);
    // The previous reader has already finished the replacement, so both old files are put back for
    // each reader in turn.
    telk::testing::write_file(out.fds, old_fds);
    {
      telk::testing::StalledPairWriter writer(
          [&] { return WriteFitsOr200(telk::PairRewrite(out.path, out.fds), orders_from(6000.0), "S", out, {}).ok(); });
      ASSERT_TRUE(writer.stalled());
      writer.kill();
    }
    // Makes sure that a replacement really is waiting; otherwise the reader would have nothing to
    // finish and the checks would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(pending));
    read();
    EXPECT_EQ(telk::testing::read_file(out.path).substr(2880), new200.substr(2880));
    EXPECT_EQ(telk::testing::read_file(out.fds), new_fds);
    // The waiting file has been moved into place and not merely copied, so a later reader finds
    // nothing left to do.
    EXPECT_FALSE(std::filesystem::exists(pending));
  }
}

}  // namespace
}  // namespace telk::specbench
