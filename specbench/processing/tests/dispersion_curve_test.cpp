// Dispersion curves fitted from marks and the centres of their lines, on a noiseless synthetic lamp whose line
// positions and wavelengths are known, against numpy's Chebyshev fit and IRAF's reading of the written scale.
#include "specbench/processing/dispersion_curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/processing/line_centre.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// The noiseless lamp of the synthetic instrument as a loaded spectrum: flux S_k(x), wavelengths not yet known.
struct Lamp {
  synth::Frame frame;
  SpectrumSlots records;
  int16_t slot = 0;
  Lamp() {
    synth::FrameOptions o;
    o.kind = synth::FrameKind::Lamp;
    o.noise = false;
    o.width_px = 512;
    o.height_px = 512;
    o.order_count = 6;
    frame = synth::make_frame(o);
    slot = records.append_slot();
    SpectrumRecord& r = records.record(slot);
    r.OrderCount = 6;
    r.PixelCount = 512;
    r.CurrentOrder = 1;
    r.Flux.resize(512, 6);
    r.Wavelength.resize(512, 6);
    r.DividedFlags.assign(7, 0);
    r.DispersionSigma.assign(7, 0.0f);
    for (int k = 1; k <= 6; ++k)
      for (int x = 1; x <= 512; ++x) r.Flux(x, k) = static_cast<float>(frame.counts(k, x));
    r.PlotYMin = 0.0;
    r.ContinuumLevel = 1.0;
  }
  SpectrumRecord& rec() { return records.record(slot); }
  // Lines of `order` at least `gap` pixels from every other line and 12 pixels from the ends.
  std::vector<synth::SpectralLine> isolated(int order, double gap) const {
    std::vector<synth::SpectralLine> out;
    for (const auto& a : frame.lines) {
      if (a.order != order || a.centre_px < 12 || a.centre_px > 500) continue;
      bool alone = true;
      for (const auto& b : frame.lines)
        if (&a != &b && b.order == order && std::fabs(b.centre_px - a.centre_px) < gap) alone = false;
      if (alone) out.push_back(a);
    }
    return out;
  }
};

TEST(LineCentre, IsolatedLampLinesAreCentredWithinATenthOfAPixel) {
  Lamp lamp;
  int checked = 0;
  for (int k = 1; k <= 6; ++k) {
    lamp.rec().CurrentOrder = static_cast<int16_t>(k);
    for (const auto& line : lamp.isolated(k, 12.0)) {
      SCOPED_TRACE("order " + std::to_string(k) + " line at " + std::to_string(line.centre_px));
      // Start from the whole pixel nearest to the line, as a click or a list position would.
      const double start = std::round(line.centre_px);
      EXPECT_NEAR(TuneMarkPosition(lamp.rec(), start, true, CentreMethod::GravityCentre, 11), line.centre_px, 0.1);
      EXPECT_EQ(TuneMarkPosition(lamp.rec(), start, true, CentreMethod::None, 11), start);
      ++checked;
    }
  }
  EXPECT_GE(checked, 10);
}

TEST(LineCentre, CandidatesFromAListMoveOntoTheirLines) {
  Lamp lamp;
  lamp.rec().CurrentOrder = 2;
  const auto lines = lamp.isolated(2, 14.0);
  ASSERT_GE(lines.size(), 3u);
  SpectrumRecord& r = lamp.rec();
  // Candidates 2 px off their lines, plus one in empty continuum that must be dropped as too weak.
  r.MarkX = {0.0f};
  r.MarkY = {0.0f};
  for (const auto& l : lines) {
    r.MarkX.push_back(static_cast<float>(l.centre_px + 2.0));
    r.MarkY.push_back(static_cast<float>(l.lambda_obs_A));
  }
  double empty = 0;
  for (double x = 20; x < 500; x += 1) {
    bool far = true;
    for (const auto& l : lamp.frame.lines)
      if (l.order == 2 && std::fabs(l.centre_px - x) < 15) far = false;
    if (far) {
      empty = x;
      break;
    }
  }
  ASSERT_GT(empty, 0);
  r.MarkX.push_back(static_cast<float>(empty));
  r.MarkY.push_back(1234.5f);
  r.MarkCount = static_cast<int16_t>(r.MarkX.size() - 1);
  double peak_floor = 1e30;
  for (const auto& l : lines) peak_floor = std::min<double>(peak_floor, r.Flux(static_cast<size_t>(std::lround(l.centre_px)), 2));
  double background = 0;
  for (int x = static_cast<int>(empty) - 4; x <= static_cast<int>(empty) + 4; ++x) background = std::max<double>(background, r.Flux(x, 2));
  ASSERT_LT(background, peak_floor);
  TuneCandidateMarks(r, 2.0, (background + peak_floor) / 2, 4.0, true, false, 0, CentreMethod::GravityCentre, 11);
  ASSERT_EQ(r.MarkCount, static_cast<int16_t>(lines.size()));
  EXPECT_EQ(r.MarkX.size(), (lines.size() + 29) / 30 * 30 + 1);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(r.MarkX[i + 1], lines[i].centre_px, 0.1) << i;
    EXPECT_EQ(r.MarkY[i + 1], static_cast<float>(lines[i].lambda_obs_A)) << i;
  }
}

// A tiny order with hand-made profiles for the degenerate and documented cases.
struct Tiny {
  SpectrumSlots records;
  int16_t slot = 0;
  explicit Tiny(const std::vector<float>& flux) {
    slot = records.append_slot();
    SpectrumRecord& r = records.record(slot);
    r.OrderCount = 1;
    r.PixelCount = static_cast<int32_t>(flux.size());
    r.CurrentOrder = 1;
    r.Flux.resize(flux.size(), 1);
    for (size_t i = 0; i < flux.size(); ++i) r.Flux(i + 1, 1) = flux[i];
    r.DividedFlags.assign(2, 0);
    r.ContinuumLevel = 1.0;
  }
  SpectrumRecord& rec() { return records.record(slot); }
};

TEST(LineCentre, DocumentedCasesOfTheCentreFinders) {
  // A symmetric emission line on whole pixels: its centre pixel exactly; r = 0 cuts at half height and is
  // handed back as 0.5; a window from pixel 1 to the last is searched from 2 to the last but one.
  Tiny t({0, 0, 1, 4, 9, 4, 1, 0, 0});
  float x1 = 1, x2 = 9;
  double r = 0;
  EXPECT_DOUBLE_EQ(LocateEmissionLineCentre(t.rec(), x1, x2, r), 5.0);
  EXPECT_EQ(x1, 2.0f);
  EXPECT_EQ(x2, 8.0f);
  EXPECT_EQ(r, 0.5);
  // A flat window: its middle.
  Tiny flat({3, 3, 3, 3, 3, 3});
  x1 = 2;
  x2 = 5;
  r = 0.7;
  flat.rec().PlotYMin = 3;
  EXPECT_DOUBLE_EQ(LocateEmissionLineCentre(flat.rec(), x1, x2, r), 3.5);

  // A symmetric absorption line: its centre; the core limits come back (depths .22, .67, 1, .67, .22 of the
  // deepest). A core of one pixel (level .7) gives the middle of its limits.
  Tiny abs({1, 1, 1, .8f, .4f, .1f, .4f, .8f, 1, 1, 1});
  x1 = 4;
  x2 = 9;
  EXPECT_NEAR(LocateAbsorptionLineCentre(abs.rec(), x1, x2, 0.5), 6.0, 1e-6);
  EXPECT_EQ(x1, 5.0f);
  EXPECT_EQ(x2, 7.0f);
  x1 = 4;
  x2 = 9;
  EXPECT_EQ(LocateAbsorptionLineCentre(abs.rec(), x1, x2, 0.7), 6.0);
  EXPECT_EQ(x1, 6.0f);
  EXPECT_EQ(x2, 6.0f);
  // A core that reaches the order's first pixel takes that pixel as its crossing there and still gives a centre
  // inside the order.
  Tiny edge({.1f, .3f, .8f, 1, 1, 1, 1});
  x1 = 1;
  x2 = 4;
  const double c = LocateAbsorptionLineCentre(edge.rec(), x1, x2, 0.7);
  EXPECT_GE(c, 1.0);
  EXPECT_LT(c, 2.0);

  // The peak-position method of an absorption line lands on x - 1 + a multiple of 0.1, of an emission line on a
  // multiple of 0.05. The three values are taken at the rounded pixels but placed at x - 1, x, x + 1, so equal
  // outer values put the vertex at x itself: (5.3, .4), (6.3, .1), (7.3, .4) and (3.9, 4), (4.9, 9), (5.9, 4).
  const double pa = TuneMarkPosition(abs.rec(), 6.3, false, CentreMethod::PeakPosition, 11);
  EXPECT_NEAR((pa - 5.3) / 0.1, std::round((pa - 5.3) / 0.1), 1e-9);
  EXPECT_NEAR(pa, 6.3, 1e-9);
  const double pe = TuneMarkPosition(t.rec(), 4.9, true, CentreMethod::PeakPosition, 11);
  EXPECT_NEAR((pe - 3.9) / 0.05, std::round((pe - 3.9) / 0.05), 1e-9);
  EXPECT_NEAR(pe, 4.9, 1e-9);
  // A vertex between grid points: (4, 4), (5, 9), (6, 7) peaks at 5 + 3/14, sampled to the nearest 0.05 grid point.
  Tiny skew({0, 0, 1, 4, 9, 7, 1, 0, 0});
  EXPECT_NEAR(TuneMarkPosition(skew.rec(), 5.0, true, CentreMethod::PeakPosition, 11), 5.2, 1e-9);
}

// The peak position far along a long order (merged spectra run to tens of thousands of pixels): the values 4, 9, 7
// at x - 1, x, x + 1 peak at x + 3/14 (by hand), which the 0.05 grid from x - 1 takes as x + 0.2 wherever the
// line lies. The uncentred sums moved it to x + 0.5 at pixel 8000 and left x - 1 from about pixel 12000 on.
TEST(LineCentre, PeakPositionFarAlongALongOrder) {
  for (int x : {5, 4000, 8000, 20000, 60000}) {
    SCOPED_TRACE(x);
    std::vector<float> flux(static_cast<size_t>(x) + 3, 0.0f);
    flux[static_cast<size_t>(x) - 2] = 4;
    flux[static_cast<size_t>(x) - 1] = 9;
    flux[static_cast<size_t>(x)] = 7;
    Tiny t(flux);
    EXPECT_NEAR(TuneMarkPosition(t.rec(), x, true, CentreMethod::PeakPosition, 11), x + 0.2, 1e-9);
    const double xs[3] = {x - 1.0, static_cast<double>(x), x + 1.0}, ys[3] = {4, 9, 7};
    double a0 = 0, a1 = 0, a2 = 0;
    FitQuadraticLsq(3, xs, ys, a0, a1, a2);
    EXPECT_NEAR(a2, -3.5, 1e-9);
    EXPECT_NEAR(-a1 / (2 * a2), x + 3.0 / 14.0, 1e-9);
  }
}

TEST(LineCentre, QuadraticFitMatchesNumpyPolyfit) {
  const double x[5] = {101, 102, 103.5, 104, 106}, y[5] = {3.2, 5.9, 7.1, 6.8, 2.2};
  double a0 = 0, a1 = 0, a2 = 0;
  FitQuadraticLsq(5, x, y, a0, a1, a2);
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  auto p = telk::testing::run_python(
      "import numpy as np\n"
      "c = np.polyfit([101, 102, 103.5, 104, 106], [3.2, 5.9, 7.1, 6.8, 2.2], 2)\n"
      "print(repr(c[2]), repr(c[1]), repr(c[0]))\n");
  ASSERT_EQ(p.exit_code, 0) << p.err;
  std::istringstream in(p.out);
  double b0 = 0, b1 = 0, b2 = 0;
  in >> b0 >> b1 >> b2;
  // Coefficients of x near 100 are large and cancel each other: compare with a relative tolerance.
  EXPECT_NEAR(a2, b2, 1e-7 * std::fabs(b2));
  EXPECT_NEAR(a1, b1, 1e-7 * std::fabs(b1));
  EXPECT_NEAR(a0, b0, 1e-7 * std::fabs(b0));
}

TEST(LineCentre, CloseCandidatesKeepTheLeftOneAndEdgeExtremesAreDropped) {
  // Two emission peaks 1.5 px apart after tuning with the method "no tune": only the left one stays. A candidate
  // whose extreme is the order's last pixel is dropped.
  std::vector<float> f(40, 0.0f);
  f[9] = 5;    // pixel 10
  f[11] = 6;   // pixel 12: "no tune" keeps the extreme found, so use 1.5 px apart through X below
  f[39] = 9;   // pixel 40, the last
  Tiny t(f);
  SpectrumRecord& r = t.rec();
  r.MarkX = {0, 10, 12, 39};
  r.MarkY = {0, 5000, 5001, 5002};
  r.MarkCount = 3;
  TuneCandidateMarks(r, 2.5, 1.0, 0.4, true, false, 0, CentreMethod::None, 11);
  ASSERT_EQ(r.MarkCount, 1);
  EXPECT_EQ(r.MarkX[1], 10.0f);
  EXPECT_EQ(r.MarkY[1], 5000.0f);
  EXPECT_EQ(r.MarkX.size(), 31u);
}

// ---- dispersion curves -------------------------------------------------------------------------------------

TEST(DispersionCurve, DegreeTwoFromTruthMarksGivesTheTruthScaleAndNumpysCurve) {
  Lamp lamp;
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  for (int k : {1, 4, 6}) {
    SCOPED_TRACE("order " + std::to_string(k));
    std::vector<float> X, Y;
    for (const auto& l : lamp.frame.lines) {
      if (l.order != k) continue;
      X.push_back(static_cast<float>(l.centre_px));
      Y.push_back(static_cast<float>(l.lambda_obs_A));
    }
    ASSERT_GE(X.size(), 5u);
    int16_t degree = 2;
    std::vector<std::string> messages;
    ASSERT_TRUE(FitOrderDispersionCurve(lamp.records, lamp.slot, static_cast<int16_t>(k), static_cast<int32_t>(X.size()), X, Y,
                                        degree, true, 3.0f, [&](std::string_view t) { messages.emplace_back(t); }, {}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(LsqErrorFlag, 0);
    for (int p = 1; p <= 512; ++p)
      ASSERT_NEAR(lamp.rec().Wavelength(p, k) / 1e4, lamp.frame.wavelength_A[static_cast<size_t>((k - 1) * 512 + p - 1)], 5e-4) << p;
    // numpy's Chebyshev fit of the same 32-bit marks on the same normalisation, at every pixel.
    std::string xs, ys;
    for (size_t i = 0; i < X.size(); ++i) {
      xs += (i ? "," : "") + text::general_text_leading_zero(X[i], text::FloatWidth::Double);
      ys += (i ? "," : "") + text::general_text_leading_zero(Y[i], text::FloatWidth::Double);
    }
    auto py = telk::testing::run_python(
        "import numpy as np\n"
        "x = np.array([" + xs + "]); y = np.array([" + ys + "])\n"
        "c = np.polynomial.chebyshev.chebfit((x - 256.5) / 255.5, y, 2)\n"
        "p = np.arange(1, 513)\n"
        "print(' '.join('%.6f' % v for v in np.polynomial.chebyshev.chebval((p - 256.5) / 255.5, c)))\n");
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::istringstream in(py.out);
    for (int p = 1; p <= 512; ++p) {
      double v = 0;
      ASSERT_TRUE(in >> v);
      // Stored as whole 0.0001 A: within half a unit plus the solvers' rounding.
      ASSERT_NEAR(lamp.rec().Wavelength(p, k), v * 1e4, 0.5 + 1e-3) << p;
    }
  }
  // The other orders were not touched, and a quiet fit keeps the sigma.
  EXPECT_EQ(lamp.rec().Wavelength(100, 2), 0);
  EXPECT_EQ(lamp.rec().DispersionSigma[1], 0.0f);
}

class SingleOrder : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  SpectrumSlots records;
  int16_t slot = -1;
  std::vector<std::string> messages;
  fits::MessageSink sink = [this](std::string_view t) { messages.emplace_back(t); };

  void load(int pixels) {
    std::string bytes = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                               value_card("NAXIS", "2"), value_card("NAXIS1", std::to_string(pixels)),
                                               value_card("NAXIS2", "1"),
                                               "OBJECT  = 'lamp'"});
    for (int p = 1; p <= pixels; ++p) telk::testing::put_float(bytes, static_cast<float>(p));
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    write_file(dir / "one.fits", bytes);
    records.append_slot();
    SpectrumLoadContext c;
    c.show = sink;
    ASSERT_TRUE(LoadFitsSpectrum(records, slot, dir / "one.fits", c));
  }
};

std::tm curve_write_time() { return telk::testing::calendar_time(2026, 3, 14); }

TEST_F(SingleOrder, ShownFitReportsLowersTheDegreeAndWritesTheScale) {
  load(5);
  const std::vector<float> X = {1, 3, 5}, Y = {5000, 5000.5f, 5001};
  int16_t degree = 5;
  std::vector<DispersionGraph> shown;
  std::vector<bool> busy;
  DispersionGraphHost host{[&](const DispersionGraph& g) { shown.push_back(g); }, [&](bool b) { busy.push_back(b); }};
  ASSERT_TRUE(FitOrderDispersionCurve(records, slot, 1, 3, X, Y, degree, false, 3.0f, sink, host, curve_write_time));
  EXPECT_EQ(degree, 2);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  const SpectrumRecord& r = records.record(slot);
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(r.Wavelength(p, 1), 50000000 + 2500 * (p - 1));
  // Exactly degree + 1 marks: sigma 0, nothing flagged. Mean (W(5) - W(1)) / 5 = .2 A; R = W(2) / .4.
  // The third coefficient is 0 up to the rounding of the solve (about 1e-12).
  const std::string& rep = shown[0].report;
  const size_t c3 = rep.find("3   ");
  ASSERT_NE(c3, std::string::npos);
  const size_t c3_end = rep.find("\r\n", c3);
  EXPECT_NEAR(text::leading_number(rep.substr(c3 + 4)), 0.0, 1e-9);
  EXPECT_EQ(rep.substr(0, c3),
            "Degree=2\r\nRepers: 3\r\nSigma: 0.0000E+000\r\nMean: .2 A/pix \r\nR (Lcentral/2Mean): 12501\r\n"
            "Polynomial Coefficients: \r\n1   5000.5\r\n2   .5\r\n");
  EXPECT_EQ(rep.substr(c3_end + 2), "Knots: \r\n"
            "  1     1.000  5000.000 0.0000E+000\r\n  2     3.000  5000.500 0.0000E+000\r\n"
            "  3     5.000  5001.000 0.0000E+000\r\n");
  EXPECT_EQ(shown[0].flagged, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(r.DispersionSigma[1], 0.0f);
  EXPECT_EQ(r.SavedFlags.at(1), -1);  // the single order's scale went into its file
  const std::string wat = fits::JoinWat2Cards(dir / "one.fits", r.HeaderBytes, 1, 0);
  EXPECT_EQ(wat.rfind("wtype=multispec spec1 = \"1 120 2 5000 .25 5 0. 10.05 15.05 1. 0. 1 3 1. 5. 5000.5 .5 ", 0), 0u) << wat;
}

TEST_F(SingleOrder, IrafReadsTheWrittenCurveAsTheStoredWavelengths) {
  TELK_REQUIRE_PEER("irafcl");
  load(300);
  // A cubic scale sampled at irregular marks; degree 3 recovers it.
  std::vector<float> X, Y;
  for (double x : {1.0, 17.25, 60.5, 98.0, 151.75, 203.0, 250.5, 299.0, 300.0}) {
    X.push_back(static_cast<float>(x));
    Y.push_back(static_cast<float>(6000.0 + 0.031 * x + 2.2e-5 * x * x - 3e-8 * x * x * x));
  }
  int16_t degree = 3;
  ASSERT_TRUE(FitOrderDispersionCurve(records, slot, 1, static_cast<int32_t>(X.size()), X, Y, degree, true, 3.0f, sink,
                                      {}, curve_write_time));
  const std::vector<double> world = telk::testing::listpixels_world(dir.path(), "one.fits");
  ASSERT_EQ(world.size(), 300u) << read_file(dir / "world.txt");
  for (int p = 1; p <= 300; ++p)
    EXPECT_NEAR(world[static_cast<size_t>(p - 1)], records.record(slot).Wavelength(p, 1) / 1e4, 0.6e-4) << p;
}

TEST(DispersionCurve, SingularMarksChangeNothing) {
  Lamp lamp;
  const std::vector<float> X = {100, 100, 100}, Y = {5000, 5001, 5002};
  int16_t degree = 2;
  std::vector<std::string> messages;
  lamp.rec().Wavelength(10, 3) = 77;
  EXPECT_FALSE(FitOrderDispersionCurve(lamp.records, lamp.slot, 3, 3, X, Y, degree, false, 3.0f,
                                       [&](std::string_view t) { messages.emplace_back(t); }, {}));
  EXPECT_EQ(LsqErrorFlag, -1);
  EXPECT_EQ(messages, std::vector<std::string>{"OverLSQ3: ERROR  Deg=  3"});
  EXPECT_EQ(lamp.rec().Wavelength(10, 3), 77);
}

TEST(DispersionCurve, FlaggedMarksAndPlots) {
  // One mark 0.05 A off a straight scale, among nine good ones: with k = 2 it is flagged in the graph.
  Lamp lamp;
  std::vector<float> X, Y;
  for (int i = 0; i < 10; ++i) {
    X.push_back(static_cast<float>(20 + 50 * i));
    Y.push_back(static_cast<float>(5000 + 0.05 * (20 + 50 * i) + (i == 4 ? 0.05 : 0.0)));
  }
  int16_t degree = 1;
  DispersionGraph graph;
  DispersionGraphHost host{[&](const DispersionGraph& g) { graph = g; }, {}};
  lamp.rec().SavedFlags.assign(7, -1);
  ASSERT_TRUE(FitOrderDispersionCurve(lamp.records, lamp.slot, 2, 10, X, Y, degree, false, 2.0f, {}, host));
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(graph.flagged[i], i == 4) << i;
  // The new scale of a multi-order spectrum is in memory only: the order is not saved, the others are.
  EXPECT_EQ(lamp.rec().SavedFlags[2], 0);
  EXPECT_EQ(lamp.rec().SavedFlags[1], -1);
  EXPECT_GT(lamp.rec().DispersionSigma[2], 0.0f);
  EXPECT_EQ(graph.report.rfind("Degree=1\r\nRepers: 10\r\n", 0), 0u);

  // Lower plot: the flagged mark's circle is filled light red, the others yellow, on black.
  platform::Canvas lower(600, 200);
  DrawDispersionResidualPlot(lower, graph);
  EXPECT_EQ(lower.pixel(599, 1), (platform::Rgb{0, 0, 0}));
  EXPECT_EQ(lower.pixel(300, lower.pixel_y(0.0)), (platform::Rgb{255, 255, 0}));  // the zero line
  const double r4 = graph.residual[4];
  platform::Canvas& probe = lower;
  // Just right of the flagged circle's centre (left of the number text), the fill shows.
  EXPECT_EQ(probe.pixel(probe.pixel_x(X[4]) - 2, probe.pixel_y(r4)), (platform::Rgb{255, 0, 0}));
  EXPECT_EQ(probe.pixel(probe.pixel_x(X[0]) - 2, probe.pixel_y(graph.residual[0])), (platform::Rgb{255, 255, 0}));
  // Upper plot of a degree-1 fit: the range -2 .. 1 and the marks as circles.
  platform::Canvas upper(600, 200);
  DrawDispersionDeparturePlot(upper, graph);
  EXPECT_DOUBLE_EQ(upper.scale_top(), 1.0);
  EXPECT_DOUBLE_EQ(upper.scale_top() + upper.scale_height(), -2.0);
  EXPECT_EQ(DispersionGraphCaption(12.5, -0.25), " X=12.5 Y=-.25");
}

TEST(DispersionCurve, KnotBesideItsLineIsFlaggedWithItsDistanceInTheKnotList) {
  // Knots on the true centres of isolated lamp lines of order 2, one of them put 4 px beside its line (as the I
  // key leaves a mark where the cursor was): only that knot's line carries the flag, with about 4 px.
  Lamp lamp;
  lamp.rec().CurrentOrder = 2;
  const std::vector<synth::SpectralLine> lines = lamp.isolated(2, 12.0);
  ASSERT_GE(lines.size(), 4u);
  std::vector<float> X, Y;
  for (const auto& l : lines) {
    X.push_back(static_cast<float>(l.centre_px + (X.size() == 1 ? 4.0 : 0.0)));
    Y.push_back(static_cast<float>(l.lambda_obs_A));
  }
  int16_t degree = 1;
  DispersionGraph graph;
  DispersionGraphHost host{[&](const DispersionGraph& g) { graph = g; }, {}};
  host.line_width = 11;
  ASSERT_TRUE(FitOrderDispersionCurve(lamp.records, lamp.slot, 2, static_cast<int32_t>(X.size()), X, Y, degree, false,
                                      3.0f, {}, host));
  const std::string& rep = graph.report;
  const size_t knots = rep.find("Knots: \r\n");
  ASSERT_NE(knots, std::string::npos);
  std::istringstream in(rep.substr(knots + 9));
  std::string line;
  for (size_t i = 0; i < X.size(); ++i) {
    ASSERT_TRUE(std::getline(in, line));
    SCOPED_TRACE(line);
    const size_t flag = line.find("  <- ");
    if (i != 1) {
      EXPECT_EQ(flag, std::string::npos);
      continue;
    }
    ASSERT_NE(flag, std::string::npos);
    EXPECT_NEAR(text::leading_number(line.substr(flag + 5)), 4.0, 0.15);
    EXPECT_EQ(line.substr(line.size() - 25), " px from the line centre\r");
  }
  // Without the setting nothing is compared.
  host.line_width = 0;
  ASSERT_TRUE(FitOrderDispersionCurve(lamp.records, lamp.slot, 2, static_cast<int32_t>(X.size()), X, Y, degree, false,
                                      3.0f, {}, host));
  EXPECT_EQ(graph.report.find("<-"), std::string::npos);
}

}  // namespace
}  // namespace telk::specbench
