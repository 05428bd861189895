// The "CCF fit" window's logic: the list of spectra and its marks, fitting in spectrum and display mode, the
// reports, the fit window by mouse and by "+/-x0", the clipboard text and the plot.
#include "specbench/velocity/ccf_fit_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/velocity/tests/fxcor_results.hpp"
#include "specbench/window/spectrum_overlays.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

double absorption_lines(double w) {
  static const double centres[] = {6005.2, 6013.8, 6022.1, 6031.7, 6040.3, 6047.9};
  double f = 1.0;
  for (double c : centres) {
    const double d = (w - c) / 0.12;
    f -= 0.5 * std::exp(-d * d);
  }
  return f;
}

// A one-order spectrum of 1000 pixels over 6000..6050 A whose lines are moved by v km/s.
SpectrumRecord Star(const std::string& path, double v) {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = 1000;
  r.CurrentOrder = 1;
  r.Flux.resize(1000, 1);
  r.Wavelength.resize(1000, 1);
  for (int i = 1; i <= 1000; ++i) {
    const double w = 6000.0 + 0.05 * (i - 1);
    r.Wavelength(i, 1) = static_cast<int32_t>(std::lround(w * 10000));
    r.Flux(i, 1) = static_cast<float>(absorption_lines(w / (1.0 + v / kSpeedOfLightKms)));
  }
  r.FilePath = path;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 1000;
  r.HjdObs = 2459000.25;
  r.HelioCorrection = -12.5;
  return r;
}

RefspecRecord RestReference(int16_t source) {
  RefspecRecord ref;
  ref.Description = "REF at rest";
  ref.SourceWindow = source;
  ref.Wavelengths.push_back(0);
  ref.Flux.push_back(0);
  for (int i = 0; i < 2000; ++i) {
    const double w = 5990.0 + 0.035 * i;
    ref.Wavelengths.push_back(w);
    ref.Flux.push_back(absorption_lines(w));
  }
  return ref;
}

const TextMeasure kSeven = [](std::string_view s) { return static_cast<int>(7 * s.size()); };

struct CcfFitFixture {
  SpectrumSlots spectra;
  CcfResult ccf;
  platform::ScriptedDialogs dialogs;
  double last_velocity = -999;
  RefspecRecord ref;
  CcfFitFixture(int count, int16_t reference_source) {
    for (int k = 0; k < count; ++k) {
      const int16_t s = spectra.append_slot();
      spectra.record(s) = Star("/d/star" + std::to_string(s) + ".fits", 10.0 * s);
    }
    ref = RestReference(reference_source);
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Spectrum mode: the list leaves out the reference's window, marks the opener, and the load's fit measures the
// opener's shift against the reference (c ln(1 + v/c)); the single report shows the names, the window and the fit.
TEST(CcfFitWindow, SpectrumModeListsFitsTheOpenerAndReports) {
  CcfFitFixture f(3, 1);
  CcfFitWindow w(f.ccf, f.spectra, f.ref, f.dialogs, f.last_velocity, kSeven);
  f.ccf.FitFirst = f.ccf.FitLast = 0;  // as the REFSPEC command leaves them
  w.load(100, 3);
  EXPECT_EQ(w.caption(), "REF at rest");
  ASSERT_EQ(w.grid().rows(), 3);
  EXPECT_EQ(w.grid().cells[1], (std::vector<std::string>{"2", "/d/star2.fits", ""}));
  EXPECT_EQ(w.grid().cells[2], (std::vector<std::string>{"3", "/d/star3.fits", "x"}));
  EXPECT_EQ(w.grid().col_width_twips[1], (17 * 7 + 8) * 15);  // "FileName & Object" is the widest text
  EXPECT_TRUE(w.prev_next_visible());
  EXPECT_TRUE(w.fit_buttons_visible());
  // The empty window 0..0 fits nothing: the report claims no velocity, says why, and the global keeps its value.
  std::vector<std::string> lines = Lines(w.report());
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Template  : REF at rest");
  EXPECT_EQ(lines[1], "Spectrum  : /d/star3.fits");
  EXPECT_EQ(lines[2], "FitRange dx = 0 (1:0)");
  EXPECT_EQ(lines[8], "   Shift  = no valid fit");
  EXPECT_EQ(lines[9], "   Why    : nothing was fitted (the fit range holds fewer than 3 points of the correlation)");
  EXPECT_EQ(f.last_velocity, -999);

  // "Auto" chooses the window; "+/-x0" then fits around the maximum.
  w.auto_fit();
  EXPECT_EQ(Lines(w.report())[0], " Iter dx    lim1    lim2   Ampl     X0       FWHM   Shift(units) Shift(km/s)+/-err");
  ASSERT_TRUE(f.ccf.FitValid);
  w.plus_minus_x0("6");
  ASSERT_TRUE(f.ccf.FitValid);
  EXPECT_NEAR(f.ccf.Velocity, kSpeedOfLightKms * std::log(1 + 30.0 / kSpeedOfLightKms), 0.3);
  EXPECT_EQ(f.last_velocity, f.ccf.Velocity);
  lines = Lines(w.report());
  ASSERT_EQ(lines.size(), 10u);
  const int32_t c = static_cast<int32_t>(std::lround(f.ccf.MaxIndex));
  EXPECT_EQ(lines[2], "FitRange dx = 13 (" + std::to_string(c - 6) + ":" + std::to_string(c + 6) + ")");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4].substr(0, 12), "Amplitude = ");
  EXPECT_NEAR(std::stod(lines[5].substr(12)), f.ccf.PeakPosition, 5e-6);
  EXPECT_EQ(lines[5].substr(lines[5].size() - 4), " bin");
  EXPECT_EQ(lines[6].substr(lines[6].size() - 7), " (km/s)");
  std::istringstream shift(lines[8].substr(12));
  double v = 0, e = 0;
  std::string pm, unit;
  shift >> v >> pm >> e >> unit;
  EXPECT_NEAR(v, f.ccf.Velocity, 5e-6);
  EXPECT_EQ(pm, "+/-");
  EXPECT_NEAR(e, f.ccf.VelocityError, 5e-6);
  EXPECT_EQ(unit, "km/s");
  EXPECT_EQ(lines[9], "");
}

// Marks: the header marks every row when "<" ">" show, then only the opener's; ">" and "<" wrap around; a table
// of several spectra has one line per marked window with its HJD and heliocentric value.
TEST(CcfFitWindow, MarksAndTableOfSeveralSpectra) {
  CcfFitFixture f(3, 0);
  CcfFitWindow w(f.ccf, f.spectra, f.ref, f.dialogs, f.last_velocity, kSeven);
  w.load(100, 2);
  ASSERT_EQ(w.grid().rows(), 4);
  w.click_grid(0, 2);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(w.grid().cells[r][2], "x");
  EXPECT_FALSE(w.prev_next_visible());
  w.fit_selected();
  std::vector<std::string> lines = Lines(w.report());
  ASSERT_EQ(lines.size(), 4u + 3u + 1u);
  EXPECT_EQ(lines[0], "Template  : REF at rest");
  EXPECT_EQ(lines[1], std::string(140, '-'));
  EXPECT_EQ(lines[2],
            " Amplitude    X0(bin)      FWHM(km/s)     HJD       HelioCorr(km/s)    ShiftCCF(units)    ShiftCCF(km/s)"
            "   ShiftCCF+Helio(km/s)      n/File");
  EXPECT_EQ(lines[4].substr(lines[4].size() - 17), "  1//d/star1.fits");
  // HJD and the correction in fields of 13, with no blank between them.
  EXPECT_EQ(lines[5].substr(8 + 1 + 13 + 1 + 13 + 1, 26), "2459000.25000    -12.50000");
  w.click_grid(0, 2);
  EXPECT_EQ(w.grid().cells[1][2], "");
  EXPECT_EQ(w.grid().cells[2][2], "x");
  EXPECT_EQ(w.grid().cells[3][2], "");
  EXPECT_TRUE(w.prev_next_visible());
  w.next();
  w.next();
  EXPECT_EQ(w.grid().cells[1][2], "x");
  w.prev();
  EXPECT_EQ(w.grid().cells[3][2], "x");
  w.click_grid(2, 2);
  EXPECT_EQ(w.grid().cells[2][2], "x");
  EXPECT_EQ(w.grid().cells[3][2], "");
  w.click_grid(1, 1);  // outside "Do fit": nothing
  EXPECT_EQ(w.grid().cells[2][2], "x");
}

TEST(CcfFitWindow, OneListedSpectrumHasNoButtonsAndIgnoresClicks) {
  CcfFitFixture f(2, 1);
  CcfFitWindow w(f.ccf, f.spectra, f.ref, f.dialogs, f.last_velocity, kSeven);
  w.load(100, 1);  // the opener is the reference's window: row 1 is taken instead
  ASSERT_EQ(w.grid().rows(), 2);
  EXPECT_EQ(w.opener(), 2);
  EXPECT_EQ(w.grid().cells[1][2], "x");
  EXPECT_FALSE(w.prev_next_visible());
  w.click_grid(0, 2);
  w.click_grid(1, 2);
  EXPECT_EQ(w.grid().cells[1][2], "x");
}

// A reference that does not cover the shown part: "Data do not match!", no fit under the new name.
TEST(CcfFitWindow, DataThatDoNotMatchAreNotFitted) {
  CcfFitFixture f(2, 0);
  f.ref.Wavelengths = {0, 7000, 7001, 7002, 7003};
  f.ref.Flux = {0, 1, 0.5, 1, 1};
  f.ccf.PointCount = 0;
  CcfFitWindow w(f.ccf, f.spectra, f.ref, f.dialogs, f.last_velocity, kSeven);
  w.load(200, 1);
  ASSERT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_EQ(f.dialogs.records()[0].text, "Data do not match!");
  EXPECT_EQ(w.report(), "Data do not match! /d/star1.fits\r\n\r\n");
  EXPECT_EQ(f.ccf.PointCount, 0);
  EXPECT_EQ(f.last_velocity, -999);
}

// A spectrum whose order holds pixel numbers, or a reference taken from such an order, is not correlated: the
// window says which and why, fits nothing and offers no velocity.
TEST(CcfFitWindow, PixelNumbersAreRefusedByName) {
  for (bool reference_side : {false, true}) {
    SCOPED_TRACE(reference_side ? "reference" : "spectrum");
    CcfFitFixture f(2, 0);
    if (reference_side) {
      f.ref.PixelNumbers = true;
    } else {
      for (int i = 1; i <= 1000; ++i) f.spectra.record(1).Wavelength(i, 1) = i * 10000;
    }
    f.ccf.PointCount = 0;
    CcfFitWindow w(f.ccf, f.spectra, f.ref, f.dialogs, f.last_velocity, kSeven);
    w.load(100, 1);
    const std::string why = (reference_side ? std::string("REFSPEC REF at rest") : "/d/star1.fits (order 1)") +
                            " has no wavelength scale: its wavelengths are pixel numbers, and no velocity is measured"
                            " on them";
    ASSERT_EQ(f.dialogs.records().size(), 1u);
    EXPECT_EQ(f.dialogs.records()[0].text, why);
    EXPECT_EQ(w.report(), why + "\r\n\r\n");
    EXPECT_EQ(f.ccf.PointCount, 0);
    EXPECT_EQ(f.last_velocity, -999);
    EXPECT_FALSE(w.fit_buttons_visible());
  }
}

// Display mode: no list; the correlation present is fitted once at load. Then the window by mouse and "+/-x0".
TEST(CcfFitWindow, DisplayModeMouseWindowAndPlusMinusX0) {
  CcfFitFixture f(1, 0);
  const SpectrumRecord& r = f.spectra.record(1);
  std::vector<double> x(1001), y(1001), rx(f.ref.Wavelengths), ry(f.ref.Flux);
  for (int i = 1; i <= 1000; ++i) {
    x[i] = r.Wavelength(i, 1) / 10000.0;
    y[i] = r.Flux(i, 1);
  }
  ASSERT_TRUE(CrossCorrelateSpectra(f.ccf, "star", x, 0, y, "ref", rx, 0, ry, 6000, 6050, 1));
  f.ccf.FitFirst = static_cast<int32_t>(f.ccf.MaxIndex) - 8;
  f.ccf.FitLast = static_cast<int32_t>(f.ccf.MaxIndex) + 8;
  CcfFitWindow w(f.ccf, f.spectra, f.ref, f.dialogs, f.last_velocity, kSeven);
  w.load(0, 0);
  EXPECT_FALSE(w.grid_visible());
  ASSERT_TRUE(f.ccf.FitValid);
  EXPECT_NEAR(f.ccf.Velocity, kSpeedOfLightKms * std::log(1 + 10.0 / kSpeedOfLightKms), 0.3);
  EXPECT_EQ(f.last_velocity, f.ccf.Velocity);
  const int32_t n = f.ccf.PointCount;
  ASSERT_EQ(n, 2048);

  w.mouse_up(3);
  w.mouse_up(1);
  EXPECT_EQ(f.ccf.FitFirst, 1);
  EXPECT_EQ(f.ccf.FitLast, 5);
  f.ccf.FitFirst = 100;
  f.ccf.FitLast = 200;
  w.mouse_up(150.4);  // 150..200
  w.mouse_up(150);    // 150..150: the whole correlation
  EXPECT_EQ(f.ccf.FitFirst, 1);
  EXPECT_EQ(f.ccf.FitLast, n);
  w.set_ccf_view(false);
  w.mouse_up(50);
  EXPECT_EQ(f.ccf.FitLast, n);  // the spectra view takes no clicks
  w.set_ccf_view(true);

  const double max_index = f.ccf.MaxIndex;
  w.plus_minus_x0("-2");
  EXPECT_EQ(f.ccf.FitFirst, static_cast<int32_t>(max_index) - 2);
  EXPECT_EQ(f.ccf.FitLast, static_cast<int32_t>(max_index) + 2);
  f.ccf.MaxIndex = 1;
  w.plus_minus_x0("2");
  EXPECT_EQ(f.ccf.FitFirst, 1);
  EXPECT_EQ(f.ccf.FitLast, 5);
  f.dialogs.clear();
  w.plus_minus_x0("0");
  w.plus_minus_x0("684");
  ASSERT_EQ(f.dialogs.records().size(), 2u);
  EXPECT_EQ(f.dialogs.records()[0].text, "Must be Integer positive value between 1 and 683");
  EXPECT_EQ(f.ccf.FitLast, 5);
  w.close();
  EXPECT_EQ(f.ccf.PeakPosition, 0);
}

TEST(CcfFitWindow, ClipboardReadoutAndPlot) {
  CcfFitFixture f(1, 0);
  CcfResult& c = f.ccf;
  // A hand-made correlation of 8 points.
  c.PointCount = 8;
  c.LnStep = 1e-5;
  c.CentreWavelength = 6000;
  c.IsEmission = 0;
  c.PointIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  c.Ccf = {0, 0, 0.1, 0.4, 0.9, 1, 0.5, 0.2, 0.2};
  c.FittedCurve = {0, 0, 0.05, 0.3, 0.8, 0.95, 0.6, 0.25, 0.01};
  c.GridWavelength = {0, 6000, 6000.06, 6000.12, 6000.18, 6000.24, 6000.3, 6000.36, 6000.42};
  c.Flux1 = {0, 1, -1, 0.5, 0, 0, 0, 0, 0};
  c.Flux2 = {0, -1, 1, 0, 0, 0, 0, 0, 0};
  c.FitFirst = 3;
  c.FitLast = 7;
  CcfFitWindow w(f.ccf, f.spectra, f.ref, f.dialogs, f.last_velocity, kSeven);
  std::vector<std::string> lines = Lines(w.clipboard_text());
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Shift(km/s) Correlation FitGauss  BinN");
  // Point 1: lag -4, c * -4 * 1e-5 = -11.99169832 km/s.
  EXPECT_EQ(lines[1], "-11.9917 0.0000 0.0000 1");
  EXPECT_EQ(lines[5], "0.0000 1.0000 0.9500 5");
  EXPECT_EQ(lines[8], "8.9938 0.2000 0.0100 8");
  w.set_ccf_view(false);
  lines = Lines(w.clipboard_text());
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "6000.0000\t-1.0000\t1.0000");  // absorption: drawn and copied times -1
  w.set_ccf_view(true);
  const CcfMouseReadout m = w.readout(6, 0.25, true);
  EXPECT_EQ(m.x, "6.0000");
  EXPECT_EQ(m.y, "0.2500");
  EXPECT_EQ(m.velocity, "2.9979 km/s");
  w.set_ccf_view(false);
  EXPECT_EQ(w.readout(6, 0, true).velocity, "2.9979 A");
  EXPECT_EQ(w.readout(6, 0, false).velocity, "2.9979 km/s");
  w.set_ccf_view(true);

  // The plot: x 1..8, y 0..1 (with the fitted curve); green lines at the fit window, light blue correlation.
  c.FitPointCount = 5;
  c.FitX = {0, 3, 4, 5, 6, 7};
  c.FitResidual = {0, 0.1, 0.1, 0.05, -0.1, -0.05};
  c.PeakHeight = 0.95;
  c.PeakPosition = 5;
  c.FwhmSteps = 2;
  platform::Canvas p1(400, 300), p2(400, 150);
  w.paint(p1, p2);
  EXPECT_NEAR(p1.scale_left(), 1 - 7.0 / 50, 1e-12);
  EXPECT_NEAR(p1.scale_top(), 1 + 1.0 / 20, 1e-12);
  using platform::kStandardPalette;
  EXPECT_EQ(p1.pixel(p1.pixel_x(3), p1.pixel_y(0.5)), kStandardPalette[2]);
  EXPECT_EQ(p1.pixel(p1.pixel_x(7), p1.pixel_y(0.7)), kStandardPalette[2]);
  EXPECT_EQ(p1.pixel(p1.pixel_x(7.5), p1.pixel_y(0.2)), kStandardPalette[9]);  // Ccf flat from point 7 to 8
  EXPECT_EQ(p1.pixel(p1.pixel_x(4.5), p1.pixel_y(1.0)), kStandardPalette[0]);  // frame top
  EXPECT_NEAR(p2.scale_top(), 0.1 + 0.2 / 20, 1e-12);  // residuals -0.1..0.1
}

// ccfPolyFit3: a cubic is reproduced exactly by 4 Chebyshev terms, at the fit points and beyond them.
TEST(CcfFitWindow, PolyFit3ReproducesACubic) {
  CcfResult c;
  c.FitFirst = 10;
  c.FitLast = 30;
  auto cubic = [](double x) { return 0.5 + 0.02 * x - 0.003 * (x - 20) * (x - 20) + 1e-5 * x * x * x; };
  std::vector<double> y(41, 0.0), fitted;
  for (int i = 1; i <= 40; ++i) y[i] = cubic(i);
  CcfPolyFit3(c, 40, y, fitted);
  ASSERT_EQ(fitted.size(), 41u);
  double best = -1e300;
  for (int i = 1; i <= 40; ++i) {
    EXPECT_NEAR(fitted[i], cubic(i), 1e-9) << i;
    best = std::max(best, cubic(i));
  }
  EXPECT_EQ(c.FitPointCount, 21);
  EXPECT_EQ(c.FitX[1], 10);
  EXPECT_NEAR(c.FitResidual[21], 0, 1e-9);
  EXPECT_NEAR(c.PeakHeight, best, 1e-9);
  CcfResult few;
  few.FitFirst = 1;
  few.FitLast = 4;
  std::vector<double> untouched;
  CcfPolyFit3(few, 4, y, untouched);
  EXPECT_TRUE(untouched.empty());
  EXPECT_EQ(few.FitPointCount, 0);
}

// The window's placement keys: the clamps of a top above the screen or beyond the window's height, of a left left
// of the screen or beyond its width (the stored sizes count), and the 32-bit float texts written back.
TEST(CcfFitPlacement, ReadWithTheClampsAndStored) {
  struct Case {
    const char* ini;
    std::optional<double> top, height, left, width;
  };
  const double height = 9750, width = 15000, screen = 28800;
  for (const Case& k : {
           Case{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
           Case{"[Windowing]\nCCFTop=600\nCCFHeight=9000\nCCFLeft=20000\nCCFWidth=12000\n", 600, 9000, 20000, 12000},
           Case{"[Windowing]\nCCFTop=-9751\nCCFLeft=-15001\n", 0, std::nullopt, 0, std::nullopt},
           Case{"[Windowing]\nCCFTop=-9750\nCCFLeft=-15000\n", -9750, std::nullopt, -15000, std::nullopt},
           // Beyond the window's own height (the stored one when there is one), beyond the screen's width.
           Case{"[Windowing]\nCCFTop=9751\nCCFLeft=28801\n", 0, std::nullopt, 0, std::nullopt},
           Case{"[Windowing]\nCCFTop=5000\nCCFHeight=4000\n", 0, 4000, std::nullopt, std::nullopt},
           Case{"[Windowing]\nCCFTop=9750\nCCFLeft=28800\n", 9750, std::nullopt, 28800, std::nullopt}}) {
    SCOPED_TRACE(k.ini);
    const StoredPlacement p = ReadCcfFitPlacement(platform::Profile::parse(k.ini), height, width, screen);
    EXPECT_EQ(p.top, k.top);
    EXPECT_EQ(p.height, k.height);
    EXPECT_EQ(p.left, k.left);
    EXPECT_EQ(p.width, k.width);
  }
  platform::Profile ini = platform::Profile::parse("[Windowing]\ntxTop=5\n");
  StoreCcfFitPlacement(ini, 1500, 9750.5, 45, 0.1);
  EXPECT_EQ(ini.get("Windowing", "CCFTop"), "1500");
  EXPECT_EQ(ini.get("Windowing", "CCFHeight"), "9750.5");
  EXPECT_EQ(ini.get("Windowing", "CCFLeft"), "45");
  EXPECT_EQ(ini.get("Windowing", "CCFWidth"), ".1");  // the 32-bit float's plain text, not 0.100000001
  EXPECT_EQ(ini.get("Windowing", "txTop"), "5");
}

// IRAF: mkechelle makes five extracted echelle orders as an observer gets them (profile "extracted": the blaze
// and the lamp's slope left in, not normalised), a template at rest and an object at +25 km/s, both with
// Poisson and read noise; sapertures gives each order a linear scale, and rv.fxcor measures every order with the
// defaults a user gets. Ours is the road a user takes with the defaults: the template's order set as REFSPEC,
// "CCF with REFSPEC" (absorption), the CCF fit window's load and its "Auto". Fxcor's VREL is c z, ours
// c ln(1 + z): ours converted by c (e^(v/c) - 1) lies within 0.5 km/s of fxcor in every order. The correlation
// of such orders is a sharp peak on the broad pedestal of the blaze; "Auto" must fit the peak, not the pedestal.
TEST(CcfFitWindow, AutoOnBlazeShapedIrafOrdersAgreesWithFxcor) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  std::string table;
  for (int k = 1; k <= 5; ++k) {
    // Echelle order 109 + k; the blaze wavelength and dispersion of mkechelle's grating in that order.
    const int m = 109 + k;
    const double dw = 0.0704227 * 112.0 / m, centre = 5007.49 * 112.0 / m;
    char line[128];
    std::snprintf(line, sizeof line, "%d %d 0 %.6f %.8f 0. INDEF INDEF\n", k, m, centre - 1023.5 * dw, dw);
    table += line;
  }
  telk::testing::write_file(dir / "apid.txt", table);
  const std::string order =
      "ncols=100, nlines=2048, norders=5, profile=\"extracted\", nrandom=400, sigma=0.1, seed=3, make=yes, "
      "list=no, comments=no";
  const std::string noise = "background=0., gain=1., rdnoise=5., poisson=yes, ncosrays=0, comments=no";
  const std::string script =
      "artdata\n"
      "mkechelle (\"tmpl\", title=\"tmpl\", rv=0., " + order + ")\n" +
      "mkechelle (\"obj\", title=\"obj\", rv=25., " + order + ")\n" +
      "mknoise (\"tmpl\", output=\"\", seed=11, " + noise + ")\n" +
      "mknoise (\"obj\", output=\"\", seed=12, " + noise + ")\n" +
      "bye\nnoao\nonedspec\n"
      "sapertures (\"tmpl,obj\", apertures=\"\", apidtable=\"apid.txt\", wcsreset=no, verbose=no)\n"
      "hedit (\"tmpl,obj\", \"WAT1_001\", \"wtype=multispec label=Wavelength units=angstroms\", add=no, addonly=no,"
      " delete=no, verify=no, show=no, update=yes)\n"
      "bye\nrv\n"
      "fxcor obj tmpl apertures=\"*\" cursor=\"\" output=\"fx\" verbose=\"long\" imupdate=no graphics=\"stdgraph\""
      " interactive=no autowrite=yes autodraw=yes ccftype=\"image\" observatory=\"kpno\"\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());
  ASSERT_TRUE(std::filesystem::exists(dir / "fx.txt")) << iraf.out << iraf.err;
  // fxcor's VREL, one per aperture.
  const std::vector<double> vrel = testing::FxcorRelativeVelocities(dir / "fx.txt");
  ASSERT_EQ(vrel.size(), 5u);
  for (double v : vrel) ASSERT_TRUE(std::isfinite(v));

  SpectrumSlots spectra;
  SpectrumLoadContext context;
  std::vector<std::string> messages;
  context.show = [&](std::string_view t) { messages.emplace_back(t); };
  int16_t tmpl = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, tmpl, dir / "tmpl.fits", context)) << ::testing::PrintToString(messages);
  int16_t obj = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, obj, dir / "obj.fits", context)) << ::testing::PrintToString(messages);
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("aperture " + std::to_string(k));
    for (int16_t s : {tmpl, obj}) {
      SpectrumRecord& r = spectra.record(s);
      r.CurrentOrder = static_cast<int16_t>(k);
      r.ViewFirstPixel = 1;
      r.ViewLastPixel = r.PixelCount;
    }
    RefspecRecord reference;
    SetAsRefspec(spectra.record(tmpl), tmpl, reference, nullptr);
    ASSERT_FALSE(reference.PixelNumbers);
    CcfResult ccf;
    platform::ScriptedDialogs dialogs;
    double last_velocity = 0;
    CcfFitWindow w(ccf, spectra, reference, dialogs, last_velocity, kSeven);
    w.load(100, obj);
    ASSERT_GT(ccf.PointCount, 0) << w.report();
    w.auto_fit();
    ASSERT_TRUE(ccf.FitValid) << w.report();
    const double ours = kSpeedOfLightKms * (std::exp(ccf.Velocity / kSpeedOfLightKms) - 1.0);
    RecordProperty("aperture" + std::to_string(k) + "_ours_vs_fxcor",
                   std::to_string(ours) + " " + std::to_string(vrel[k - 1]));
    EXPECT_NEAR(ours, vrel[k - 1], 0.5) << w.report();
    // The fit is the sharp peak of the lines (fxcor's FWHM is 60..120 km/s here), not the blaze's pedestal.
    EXPECT_LT(ccf.FwhmKms, 200.0) << w.report();
  }
}

}  // namespace
}  // namespace telk::specbench
