// Calculate of the measurement window on beams built from a Zeeman-split line with a known field, and the
// polarimetry projects.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/polarimetry_windows.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kPolarimetryPixels = 400;
constexpr double kLambda0 = 5004.0;  // A, pixel 201
constexpr double kSigma = 0.08;      // A

// One beam: an absorption line of depth 0.5 centred at `centre` A on a continuum of 1, 0.02 A per pixel from
// 5000 A.
SpectrumRecord Beam(const std::string& path, double centre) {
  SpectrumRecord r;
  r.FilePath = path;
  r.OrderCount = 1;
  r.PixelCount = kPolarimetryPixels;
  r.CurrentOrder = 1;
  r.ContinuumLevel = 1.0;
  r.Flux.resize(kPolarimetryPixels, 1);
  r.Wavelength.resize(kPolarimetryPixels, 1);
  for (int i = 1; i <= kPolarimetryPixels; ++i) {
    r.Wavelength(i, 1) = 50000000 + 200 * (i - 1);
    const double l = r.Wavelength(i, 1) / 10000.0;
    r.Flux(i, 1) = static_cast<float>(1.0 - 0.5 * std::exp(-(l - centre) * (l - centre) / (2 * kSigma * kSigma)));
  }
  return r;
}

const std::string kBlock = "  1   1 5003.500 5004.500       176       226";

TEST(LongitudinalField, KnownFieldFromShiftedBeamsAndTheRowsThatAreLeftOut) {
  const telk::testing::ScratchDir scratch;
  const auto dir = scratch.path();
  const double g = 1.2, b_true = 2000.0;
  const double shift = 4.67e-13 * g * kLambda0 * kLambda0 * b_true;  // A, the sigma components' offset
  // I + V and I - V of a line whose components sit at -shift and +shift; the signs swap between -45 and +45.
  const SpectrumRecord m45a = Beam("/d/m45a.fits", kLambda0 - shift), m45b = Beam("/d/m45b.fits", kLambda0 + shift);
  const SpectrumRecord p45a = Beam("/d/p45a.fits", kLambda0 + shift), p45b = Beam("/d/p45b.fits", kLambda0 - shift);
  const auto mask = dir / "star.pol";
  telk::testing::write_file(mask, kBlock + "\r\n5004.000  1.200  0.500 Fe 1\r\n" +
                      // order 5 lies outside every beam
                      "  1   5 5003.500 5004.500       176       226\r\n5004.000  1.200  0.500 Fe 1\r\n" +
                      // the window runs off the order's end
                      "  1   1 5008.400 5008.800       420       440\r\n5008.500  1.200  0.500 Fe 1\r\n" +
                      // no line depth there: every weight is 0
                      "  1   1 5001.000 5001.400        51        71\r\n5001.200  1.200  0.500 Fe 1\r\n" +
                      // Lande factor 0: Z = 0
                      "  1   1 5003.500 5004.500       176       226\r\n5004.000  0.000  0.500 Fe 1\r\n" +
                      // every line without a Lande factor
                      "  2   1 5003.500 5004.500       176       226\r\n5004.000 99.000  0.500 Fe 1\r\n"
                      "5004.100 99.000  0.300 Fe 1\r\n"
                      // pixel columns that no order has, down to the most negative 32-bit integer
                      "  1   1 5003.500 5004.500 -2147483648 226\r\n5004.000  1.200  0.500 Fe 1\r\n"
                      "  1   1 5003.500 5004.500       176 2147483647\r\n5004.000  1.200  0.500 Fe 1\r\n"
                      "  1   1 5003.500 5004.500     -1e30      1e30\r\n5004.000  1.200  0.500 Fe 1\r\n");
  const FieldReport r = CalculateLongitudinalField({&m45a, &m45b, &p45a, &p45b}, mask.string());
  ASSERT_TRUE(r.measured) << r.message;
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.blocks, 1);
  EXPECT_EQ(r.kept, 1);
  EXPECT_NEAR(r.rows[0].b_l, b_true, 0.01 * b_true);
  EXPECT_NEAR(r.rows[0].dl1, shift, 0.01 * shift);
  EXPECT_NEAR(r.rows[0].dl2, -shift, 0.01 * shift);
  EXPECT_NEAR(r.rows[0].g_eff, 1.2, 1e-12);
  EXPECT_NEAR(r.mean, r.rows[0].b_l, 1e-9);
  EXPECT_EQ(r.sigma, 0.0);
  EXPECT_EQ(r.mask_path, mask.string());
  // The text: four file lines, the title, one row, the total line.
  const std::string expected_head = " -45a = /d/m45a.fits\r\n -45b = /d/m45b.fits\r\n +45a = /d/p45a.fits\r\n"
                                    " +45b = /d/p45b.fits\r\n n_l ordr lambda1 lambda2        x1        x2     L_mean"
                                    "      dL1      dL2      ll/lr    Land_eff B_l\r\n" +
                                    kBlock + "  5004.000  0000.028 -0000.028  50| 50   1.200E+00 ";
  ASSERT_EQ(r.text.substr(0, expected_head.size()), expected_head);
  EXPECT_NE(r.text.find("\r\n Total B_l =  "), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("+/- 0 n= 1 of  1  Iterations= "), std::string::npos) << r.text;
  EXPECT_EQ(r.text.substr(r.text.size() - 4), "\r\n\r\n");

  // Identical beams (four files) give no field and centres at the line.
  const SpectrumRecord a = Beam("/d/a.fits", kLambda0), b = Beam("/d/b.fits", kLambda0),
                       c = Beam("/d/c.fits", kLambda0), d = Beam("/d/d.fits", kLambda0);
  telk::testing::write_file(mask, kBlock + "\r\n5004.000  1.200  0.500 Fe 1\r\n");
  const FieldReport zero = CalculateLongitudinalField({&a, &b, &c, &d}, mask.string());
  ASSERT_EQ(zero.rows.size(), 1u);
  EXPECT_EQ(zero.rows[0].b_l, 0.0);
  EXPECT_NEAR(zero.rows[0].l_mean, kLambda0, 1e-6);
  EXPECT_NE(zero.text.find(" 0.0\r\n"), std::string::npos);

  // No usable block: a total line of zeros, no row.
  telk::testing::write_file(mask, kBlock + "\r\n5004.000 99.000  0.500 Fe 1\r\n");
  const FieldReport none = CalculateLongitudinalField({&a, &b, &c, &d}, mask.string());
  ASSERT_TRUE(none.measured);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_NE(none.text.find(" Total B_l =  0+/- 0 n= 0 of  0  Iterations= 0\r\n\r\n"), std::string::npos) << none.text;
}

TEST(LongitudinalField, RefusalsAndTheBlankLine) {
  const telk::testing::ScratchDir scratch;
  const auto dir = scratch.path();
  const SpectrumRecord a = Beam("/d/a.fits", kLambda0), b = Beam("/d/b.fits", kLambda0),
                       c = Beam("/d/c.fits", kLambda0), a2 = Beam("/d/a.fits", kLambda0);
  EXPECT_EQ(CalculateLongitudinalField({&a, &b, &c, &c}, kNoMaskCaption).message, "ERROR: Mask File is not set");
  struct Case {
    std::array<const SpectrumRecord*, 4> beams;
    const char* message;
  };
  const Case cases[] = {{{&a, &a2, &b, &c}, "Files are not properly set 1=2"},
                        {{&a, &b, &a2, &c}, "Files are not properly set 1=3"},
                        {{&b, &a, &c, &a2}, "Files are not properly set 2=4"},
                        {{&a, &b, &c, &c}, "Files are not properly set 3=4"}};
  for (const Case& k : cases) EXPECT_EQ(CalculateLongitudinalField(k.beams, "/no/such.pol").message, k.message);
  const SpectrumRecord d = Beam("/d/d.fits", kLambda0);
  EXPECT_EQ(CalculateLongitudinalField({&a, &b, &c, &d}, "/no/such.pol").message, "Mask file /no/such.pol not found");
  // A blank line ends the calculation: nothing for the box.
  const auto mask = dir / "blank.pol";
  telk::testing::write_file(
      mask, kBlock + "\r\n5004.000  1.200  0.500 Fe 1\r\n\r\n" + kBlock + "\r\n5004.000  1.200  0.500 Fe 1\r\n");
  const FieldReport r = CalculateLongitudinalField({&a, &b, &c, &d}, mask.string());
  EXPECT_FALSE(r.measured);
  EXPECT_TRUE(r.text.empty());
  EXPECT_EQ(r.message, "Blank line 3 in the mask " + mask.string() + ": no result");
}

TEST(PolarimetryProjects, CombosWrapAndTheLinearProjectHasEightItems) {
  const telk::testing::ScratchDir scratch;
  const auto dir = scratch.path();
  SpectrumSlots spectra;
  EXPECT_EQ(MeasurementWindowRefusal(spectra), "ERROR: At least 4 spectra should be loaded");
  for (const char* f : {"/d/one.fits", "/d/two.fits"}) {
    const int16_t s = spectra.append_slot();
    spectra.record(s).FilePath = f;
    spectra.record(s).OrderCount = 1;
  }
  const BeamChoices c = LoadBeamChoices(spectra, 8);
  EXPECT_EQ(c.selected, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(c.chosen_slots(), (std::vector<int16_t>{1, 2, 1, 2, 1, 2, 1, 2}));
  // An older, longer file is replaced whole.
  const auto path = dir / "lin.p20";
  telk::testing::write_file(path, std::string(5000, 'x'));
  std::tm now{};
  now.tm_year = 124;
  now.tm_mon = 0;
  now.tm_mday = 2;
  ASSERT_TRUE(MakeProjectLinearPol(path, spectra, c, {}, now));
  const platform::Profile p = platform::Profile::load(path);
  EXPECT_EQ(p.get("100_files_Project", "Items"), "8");
  EXPECT_EQ(p.get("Item7", "File"), "/d/one.fits");
  EXPECT_EQ(p.get("Item8", "File"), "/d/two.fits");
  EXPECT_FALSE(p.has_section("Item9"));
  EXPECT_EQ(p.text().find('x'), std::string::npos);
}

}  // namespace
}  // namespace telk::specbench
