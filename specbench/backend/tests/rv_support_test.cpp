// The velocity readout, the ".rv" list lines, templates, line models and the mean of velocities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::OneOrder;

// Records with hand-set fields go through the velocity code, and its text, numbers and refusals
// are compared with values worked out by hand. The builder here holds one finished measurement,
// which the list test formats and appends under two list types. Later tests cover the readout at a
// fractional pixel, the template and line-model curves, the mean with its error, and the
// correlation of a shifted line with a template built from the record. Vectors of templates and
// mean inputs start at element 1, while the line-model curve starts at 0.
SpectrumRecord Measured(const std::string& path) {
  SpectrumRecord r = OneOrder(std::vector<double>(200, 1.0), 5000.0, 0.1);
  r.FilePath = path;
  r.RvPixel = 123.456;
  r.RvWavelength = 5001.234;
  r.RvHelio = 14.81;
  r.HelioCorrection = -12.3456;
  r.ObjectName = "HD1234    ";
  r.CurrentOrder = 1;
  r.RvLineWidth = 0.345;
  r.QualityWord = "good ";
  r.CurrentListPlo = 1.5f;
  r.CurrentListLande = 1.2f;
  r.CurrentListName8 = " FeIsomething";
  return r;
}

TEST(RvList, TitleRuleAndGoldenLinesForWidthAndRvLists) {
  telk::testing::ScratchDir dir;
  SpectrumRecord r = Measured((dir / "star.fits").string());
  EXPECT_EQ(RvListPath(r.FilePath), dir / "star.rv");
  // The dot in the directory name must not be taken for the start of an extension, so ".rv" is
  // added to the whole path.
  EXPECT_EQ(RvListPath("/a.b/star"), "/a.b/star.rv");
  // The dLambda column is derived: 5001.234 - 5000.987 = 0.247.
  const std::string common =
      "  123.456  5001.234  5000.987     0.247    14.81     0.8123    -12.3456       0.000              "
      "    HD1234   1     0.3450";
  r.LineListType = "WIDTH";
  EXPECT_EQ(RvMeasurementLine(r, 5000.987, 0.8123f), common + std::string(30, ' ') + "good ");
  ASSERT_TRUE(AppendRvMeasurement(r, 5000.987, 0.8123f));
  r.LineListType = "RV";
  // An RV list fills the columns that a WIDTH list leaves as 30 blanks. The long element name is
  // cut to "FeIso", and the blank after "good" is dropped here although the WIDTH line keeps it.
  EXPECT_EQ(RvMeasurementLine(r, 5000.987, 0.8123f), common + "    1.500      1.200    FeIso good");
  ASSERT_TRUE(AppendRvMeasurement(r, 5000.987, 0.8123f));
  const std::string title =
      "  X(pix)  Lambda(A)  Lambda0   dLambda  Rv(km/s)   Intens    Va(km/s)  RVScaleShift RVSS-REF Obj./Name   NO"
      "  LineWidth(A) PLo(Mlt)  Mlt(Lande) Elem. Quality";
  ASSERT_EQ(title.size(), 156u);
  // Two appends give one title and one rule: the second call finds the file begun and adds just
  // its line. The rule is 157 dashes, one more than the title's 156 characters.
  EXPECT_EQ(telk::testing::read_file(dir / "star.rv"),
            title + "\r\n" + std::string(157, '-') + "\r\n" + common + std::string(30, ' ') + "good \r\n" + common +
                "    1.500      1.200    FeIso good\r\n");
  r.FilePath = (dir / "missing" / "star.fits").string();
  EXPECT_EQ(AppendRvMeasurement(r, 5000.987, 0.8123f).message(), "Cannot write " + (dir / "missing" / "star.rv").string());
}

TEST(RvReadout, VelocityAtAFractionalPixel) {
  SpectrumRecord r = OneOrder(std::vector<double>(200, 1.0), 5000.0, 0.1);
  r.HelioCorrection = -12.3456;
  r.LsrCorrection = 1.5;
  r.StoredRvShift = 0;
  double lab = 5000.0;
  // The shift is 5009.925 - 5000 = 9.925 A, so the instrumental velocity is c x 9.925 / 5000 =
  // 595.088 km/s. The heliocentric and LSR values each add their own correction to that: 595.088 -
  // 12.346 = 582.742 and 595.088 + 1.5 = 596.588.
  const auto shown = ShowRadialVelocityReadout(r, lab, 100.25, 1.0);
  ASSERT_TRUE(shown.has_value());
  EXPECT_NEAR(r.RvWavelength, 5009.925, 1e-12) << "W(100) + 0.025";
  EXPECT_EQ(shown->label1,
            " RV_helio=582.742 km/s  RV_instr=595.088 km/s  RV_LSR=596.588 km/s  X=100.25 with  RVshiftWhole=0 km/s ");
  EXPECT_EQ(shown->status, "L= 5009.925 (L0= 5000.000) dL=9.925 Va=-12.3456 ");
  EXPECT_EQ(shown->wavelength_text, "5009.925");
  EXPECT_NEAR(r.RvInstrumental, 595.0880291300109, 1e-9);
  EXPECT_EQ(r.RvPixel, 100.25);
  lab = 0;
  // The velocity divides by the laboratory wavelength, so 0 yields no readout.
  EXPECT_FALSE(ShowRadialVelocityReadout(r, lab, 100.25, 1.0).has_value());
  lab = 5000;
  EXPECT_FALSE(ShowRadialVelocityReadout(r, lab, 200.5, 1.0).has_value()) << "beyond the last pixel";
  EXPECT_TRUE(ShowRadialVelocityReadout(r, lab, 200.0, -1.0).has_value()) << "the last pixel itself";
  // Pixel 200 lies at 5000 + 199 x 0.1 = 5019.9 A, and the last argument of -1 turns the
  // velocity's sign.
  EXPECT_NEAR(r.RvInstrumental, -299792.458 * 19.9 / 5000, 1e-6);
}

TEST(RvTemplates, GaussianTemplateAndLineModel) {
  std::vector<double> x, y;
  // One point spans no step between the two ends, so it is refused.
  EXPECT_FALSE(BuildGaussianTemplate(5000, 5001, 1, x, y, 0.5f, 0.2, 5000.5, false));
  ASSERT_TRUE(BuildGaussianTemplate(5000, 5001, 11, x, y, 0.5f, 0.2, 5000.5, false));
  EXPECT_DOUBLE_EQ(x[11], 5001.0);
  EXPECT_DOUBLE_EQ(y[6], 0.5) << "the full depth at the centre";
  EXPECT_NEAR(y[5], 1.0 - 0.5 * 0.5, 1e-9) << "half depth 0.1 A (half the FWHM) from the centre";
  // The last argument turns the dip into an emission line: 1 + 0.5 at the centre instead of 1 -
  // 0.5.
  ASSERT_TRUE(BuildGaussianTemplate(5000, 5001, 11, x, y, 0.5f, 0.2, 5000.5, true));
  EXPECT_DOUBLE_EQ(y[6], 1.5);

  SpectrumRecord r = OneOrder(std::vector<double>(100, 1.0));
  r.ContinuumLevel = 1.0;
  std::vector<float> curve(3, -1.0f);
  // An edge equal to the centre leaves a line of no width.
  EXPECT_FALSE(BuildGaussianLineModel(r, 50, 50, 0.4, curve, 9));
  EXPECT_FALSE(BuildGaussianLineModel(r, 46, 50, 1.0, curve, 9)) << "no depth";
  // The line is mirrored about its centre: from edge 2 and centre 60 the far edge is 118, past the
  // 100 pixels.
  EXPECT_FALSE(BuildGaussianLineModel(r, 2, 60, 0.4, curve, 9)) << "the mirror lies beyond the order";
  EXPECT_EQ(curve, std::vector<float>(3, -1.0f));
  ASSERT_TRUE(BuildGaussianLineModel(r, 46, 50, 0.4, curve, 17));
  // Points every half pixel from 46 on; the peak reaches 0.4 at pixel 50 (point 9).
  EXPECT_FLOAT_EQ(curve[8], 0.4f);
  EXPECT_FLOAT_EQ(curve[0], curve[16]);
  // The edge lies 50 - 46 = 4 pixels from the centre, which gives a sigma of about 0.969 pixel.
  // Element 6 is pixel 49, one pixel off the centre, and the depth is 1.0 - 0.4 = 0.6, so the
  // curve there is about 0.648.
  const double sigma = 0.607 * 4 / std::sqrt(2 * M_PI);
  EXPECT_FLOAT_EQ(curve[6], static_cast<float>(1.0 - 0.6 * std::exp(-1.0 / (2 * sigma * sigma))));
}

TEST(RvMean, PlainAndWeighted) {
  double mean = 0, error = 0;
  bool weighted = false;
  ASSERT_TRUE(ComputeWeightedMean({0, 10, 12}, {0, 1, 1}, 2, mean, error, weighted));
  EXPECT_EQ(mean, 11.0);
  // The standard deviation of 10 and 12 is sqrt(2), and dividing by sqrt(2) values gives 1.
  EXPECT_EQ(error, 1.0);
  weighted = true;
  ASSERT_TRUE(ComputeWeightedMean({0, 10, 12}, {0, 1, 1}, 2, mean, error, weighted));
  EXPECT_EQ(mean, 11.0);
  EXPECT_EQ(error, 0.0) << "fewer than three values";
  weighted = true;
  ASSERT_TRUE(ComputeWeightedMean({0, 10, 12, 20}, {0, 1, 2, 2}, 3, mean, error, weighted));
  // Weights 1, 1/4, 1/4: mean (10 + 3 + 5) / 1.5 = 12.
  EXPECT_EQ(mean, 12.0);
  // The squared deviations are weighted too: 4 x 1, 0 and 64 / 4 = 16.
  EXPECT_EQ(error, 2.581989) << "sqrt((4 + 0 + 16) / 2) / sqrt(1.5) to 6 decimals";
  // The flag is both input and output, and the call below clears it, so it is set again before
  // each weighted call.
  weighted = true;
  ASSERT_TRUE(ComputeWeightedMean({0, 10, 12}, {0, 0, 1}, 2, mean, error, weighted));
  EXPECT_FALSE(weighted) << "an error of 0 falls back to the plain mean";
  EXPECT_FALSE(ComputeWeightedMean({0}, {0}, 0, mean, error, weighted));
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// A line at 5010 A moved by +30 km/s, against the template rebuilt at rest from the record's values: the
// correlation's velocity is c ln(lambda / L0), the window the middle third of the grid, and a line above the
// continuum of a divided order correlates in emission mode.
TEST(GaussianTemplateCorrelation, MeasuresTheLineAgainstItsTemplate) {
  const double c = 299792.458, l0 = 5010.0, observed = l0 * (1.0 + 30.0 / c);
  for (bool emission : {false, true}) {
    SCOPED_TRACE(emission);
    std::vector<double> flux(400);
    for (std::size_t i = 0; i < flux.size(); ++i) {
      // The factor turns a FWHM into the half-width at 1/e: 0.4 A becomes about 0.240 A, and 0.2 A
      // from the centre the exponential is 0.5.
      const double w = 5000.0 + 0.05 * static_cast<double>(i), d = (w - observed) / (0.60056120439322 * 0.4);
      flux[i] = 1.0 + (emission ? 0.5 : -0.5) * std::exp(-d * d);
    }
    SpectrumRecord r = fixtures::OneOrder(flux);
    r.FilePath = "/data/star.fits";
    r.ViewFirstPixel = 1.4;
    r.ViewLastPixel = 399.6;
    r.DividedFlags[1] = -1;
    r.TemplateDepth = 0.5f;
    r.TemplateFwhm = 0.4;
    r.TemplateCentre = l0;
    r.TemplatePixel = 201;  // 5010.00 A
    CcfResult ccf;
    // A value that is neither outcome shows that the call sets the field for absorption as well.
    ccf.IsEmission = 7;
    ASSERT_TRUE(CorrelateWithGaussianTemplate(r, "REFSPEC name", ccf));
    EXPECT_EQ(ccf.IsEmission, emission ? -1 : 0);
    EXPECT_EQ(ccf.Name1, "/data/star.fits");
    EXPECT_EQ(ccf.Name2, "REFSPEC name");
    // 400 shown pixels and 2000 template points on the same range: the template's step is the finer one.
    EXPECT_EQ(ccf.PointCount, 2048);
    // The thirds of 2048 are 682.67 and 1365.33, rounded to 683 and 1365.
    EXPECT_EQ(ccf.FitFirst, 683);
    EXPECT_EQ(ccf.FitLast, 1365);
    RefineCcfPeak(ccf, false);
    ASSERT_TRUE(ccf.FitValid);
    EXPECT_NEAR(ccf.Velocity, c * std::log(observed / l0), 0.1);
  }
  SpectrumRecord narrow = fixtures::OneOrder(std::vector<double>(10, 1.0));
  // A view of a single pixel has no wavelength range to correlate, and the refusal must leave the
  // result as it was.
  narrow.ViewFirstPixel = narrow.ViewLastPixel = 4;
  narrow.TemplatePixel = 4;
  CcfResult untouched;
  EXPECT_FALSE(CorrelateWithGaussianTemplate(narrow, "x", untouched));
  EXPECT_EQ(untouched.PointCount, 0);
}

}  // namespace
}  // namespace telk::specbench
