// The spectrum plot without its window: geometry of the y range, scale, frame and position bar; the curve's pixels
// on small canvases (line-connected and histogram, halves to even); non-finite and huge values; the clean-mode
// plot leaving the spectrum unchanged; and the labels the axes print.
#include "specbench/window/spectrum_plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/window/spectrum_axes.hpp"
#include "specbench/window/tests/plot_colours.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One order of `flux`, shown whole; wavelengths 5000 A + 0.1 A per pixel.
SpectrumRecord Order(const std::vector<double>& flux) {
  SpectrumRecord r;
  r.PixelCount = static_cast<int32_t>(flux.size());
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.Flux.resize(flux.size(), 1);
  r.Wavelength.resize(flux.size(), 1);
  for (std::size_t p = 1; p <= flux.size(); ++p) {
    r.Flux(p, 1) = static_cast<float>(flux[p - 1]);
    r.Wavelength(p, 1) = static_cast<int32_t>(50000000 + 1000 * p);
  }
  r.DividedFlags = {0, 0};
  r.ContinuumLevel = 1.0;
  r.ViewFirstPixel = 1.0;
  r.ViewLastPixel = static_cast<double>(flux.size());
  return r;
}

std::vector<double> Constant(std::size_t n, double v) { return std::vector<double>(n, v); }

// --- Geometry -----------------------------------------------------------------------------------------------------

struct GeometryCase {
  const char* name;
  std::vector<double> flux;
  double first, last;
  int outer_height;
  SpectrumPlotOptions options;
  double stored_top, stored_bottom;  // PlotYMax/PlotYMin before the plot
  bool divided;
  bool drawn;
  double top, bottom, scale_left, scale_right, scale_top, scale_bottom, bar_x1, bar_x2;
};

SpectrumPlotOptions With(bool from_zero, bool fixed, bool continuum_shown) {
  SpectrumPlotOptions o;
  o.from_zero = from_zero;
  o.fixed_y_range = fixed;
  o.continuum_always_shown = continuum_shown;
  return o;
}

TEST(SpectrumPlotGeometry, RangeScaleAndBarFollowTheRules) {
  // Values by hand. Five pixels 2..10, outer height 184: plot height 100, span 8, 0.08 per screen pixel; scale
  // left 1 - 5/50, right 5 + 5/10, top 10 + 0.8, bottom 2 - 0.8 - 19 x 0.08; bar 1 + 0/5 x 5 .. 1 + 4/5 x 5.
  const std::vector<double> ramp{2, 4, 6, 8, 10};
  const std::vector<GeometryCase> cases{
      {"ramp", ramp, 1, 5, 184, {}, 0, 0, false, true, 10, 2, 0.9, 5.5, 10.8, -0.32, 1, 5},
      // Flat order: 32767 / -32768; with "From 0" the bottom is 0.
      {"flat", Constant(5, 7), 1, 5, 184, {}, 0, 0, false, true, 32767, -32768, 0.9, 5.5, 32767 + 6553.5,
       -32768 - 6553.5 - 19 * 655.35, 1, 5},
      {"flat_from0", Constant(5, 7), 1, 5, 184, With(true, false, false), 0, 0, false, true, 32767, 0, 0.9, 5.5,
       32767 + 3276.7, -3276.7 - 19 * 327.67, 1, 5},
      // A fixed range keeps the stored top and bottom; "From 0" has no effect then.
      {"fixed_from0", ramp, 1, 5, 184, With(true, true, false), 1.1, 0.9, false, true, 1.1, 0.9, 0.9, 5.5, 1.12,
       0.9 - 0.02 - 19 * 0.002, 1, 5},
      // Divided order below its continuum with ContinuumAlwaysShown: top 1.005 x continuum level 1.
      {"continuum_shown", {0.5, 0.7, 0.9, 0.6, 0.8}, 1, 5, 184, With(false, false, true), 0, 0, true, true, 1.005,
       0.5, 0.9, 5.5, 1.005 + 0.0505, 0.5 - 0.0505 - 19 * 0.00505, 1, 5},
      // Non-finite values take no part in the range.
      {"non_finite", {4, kNaN, kInf, -kInf, 3}, 1, 5, 184, {}, 0, 0, false, true, 4, 3, 0.9, 5.5, 4.1,
       3 - 0.1 - 19 * 0.01, 1, 5},
      // Huge finite values: top above 1.5e9 becomes 1.5e9, bottom below -1e9 becomes -1.5e9.
      {"clamped", {2e9, 0, -2e9, 0, 0}, 1, 5, 184, {}, 0, 0, false, true, 1.5e9, -1.5e9, 0.9, 5.5, 1.8e9,
       -1.8e9 - 19 * 3e7, 1, 5},
      // Zoomed: 100 pixels, shown 11..20 (width 10): bar 11 + 10/100 x 10 = 12 .. 11 + 19/100 x 10 = 12.9.
      {"zoomed", Constant(100, 1), 11, 20, 184, {}, 0, 0, false, true, 32767, -32768, 10.8, 21, 32767 + 6553.5,
       -32768 - 6553.5 - 19 * 655.35, 12, 12.9},
      // Plot height 24 is enough, 23 is not; a single shown pixel draws nothing.
      {"height_24", ramp, 1, 5, 108, {}, 0, 0, false, true, 10, 2, 0.9, 5.5, 10.8, 2 - 0.8 - 19 * 8.0 / 24, 1, 5},
      {"height_23", ramp, 1, 5, 107, {}, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"single_pixel", ramp, 3, 3, 184, {}, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpectrumRecord r = Order(c.flux);
    r.ViewFirstPixel = c.first;
    r.ViewLastPixel = c.last;
    r.PlotYMax = c.stored_top;
    r.PlotYMin = c.stored_bottom;
    if (c.divided) r.DividedFlags[1] = -1;
    const SpectrumPlotGeometry g = SpectrumPlot::geometry(r, c.outer_height, c.options);
    EXPECT_EQ(g.drawn, c.drawn);
    EXPECT_EQ(g.plot_height_px, c.outer_height - 84);
    if (!c.drawn) continue;
    const double tol = 1e-9 * std::max(1.0, std::fabs(c.top - c.bottom));
    EXPECT_DOUBLE_EQ(g.top, c.top);
    EXPECT_DOUBLE_EQ(g.bottom, c.bottom);
    EXPECT_NEAR(g.y_per_px, (c.top - c.bottom) / (c.outer_height - 84), tol);
    EXPECT_NEAR(g.scale_left, c.scale_left, 1e-12);
    EXPECT_NEAR(g.scale_right, c.scale_right, 1e-12);
    EXPECT_NEAR(g.scale_top, c.scale_top, tol);
    EXPECT_NEAR(g.scale_bottom, c.scale_bottom, tol);
    EXPECT_NEAR(g.bar_x1, c.bar_x1, 1e-12);
    EXPECT_NEAR(g.bar_x2, c.bar_x2, 1e-12);
  }
}

TEST(SpectrumPlotGeometry, CleanModeRatioRangeAndPanels) {
  // Flux 1, 2, 0, 4 and the order before cleaning 2, 2, 3, 4: ratios 2, 1, 3 (zero flux divides as 1), 1.
  SpectrumRecord r = Order({1, 2, 0, 4});
  r.WorkFlux.resize(4, 1);
  const float before[] = {2, 2, 3, 4};
  for (std::size_t p = 1; p <= 4; ++p) r.WorkFlux(p, 1) = before[p - 1];
  SpectrumPlotGeometry g = SpectrumPlot::geometry(r, 184, {}, true);
  ASSERT_TRUE(g.drawn);
  EXPECT_EQ(g.ratio_low, 1.0);
  EXPECT_EQ(g.ratio_high, 3.0);
  EXPECT_EQ(g.top, 4.0);
  EXPECT_EQ(g.bottom, 0.0);
  // Span 4, 0.04 per screen pixel: scale bottom 0 - 2 - 0.76; lower panel P = -1.6 - 0.76; B = P + |P| / 10.
  EXPECT_NEAR(g.scale_bottom, -2.76, 1e-12);
  EXPECT_NEAR(g.panel_bottom, -2.36, 1e-12);
  EXPECT_NEAR(g.ratio_base, -2.124, 1e-12);
  // Nothing cleaned yet: the constant ratio 1 gets the range 0..2.
  for (std::size_t p = 1; p <= 4; ++p) r.WorkFlux(p, 1) = r.Flux(p, 1);
  r.Flux(3, 1) = 5.0f;
  r.WorkFlux(3, 1) = 5.0f;
  g = SpectrumPlot::geometry(r, 184, {}, true);
  EXPECT_EQ(g.ratio_low, 0.0);
  EXPECT_EQ(g.ratio_high, 2.0);
  // Under a fixed y range the ratio range stays 0..0.
  g = SpectrumPlot::geometry(r, 184, With(false, true, false), true);
  EXPECT_EQ(g.ratio_low, 0.0);
  EXPECT_EQ(g.ratio_high, 0.0);
}

// --- Pixels -------------------------------------------------------------------------------------------------------
// 50 pixels shown whole on a 55-wide canvas: scale left 1 - 50/50 = 0, right 50 + 5 = 55, so column = pixel.
// Flux 0..100 with outer height 184 (plot height 100, one flux unit per screen pixel): scale top 110, bottom
// -10 - 19 = -29; on a 139-high canvas row = 110 - flux. The frame stands 4 screen pixels outside the flux range:
// rows 6 (top) .. 114 (bottom), columns 1 .. 50.

using plot_colours::kBlack;
using plot_colours::kCyan;
using plot_colours::kGreen;
using plot_colours::kGrey;

struct PixelCase {
  int x, y;
  platform::Rgb colour;
};

void ExpectPixels(const platform::Canvas& canvas, const std::vector<PixelCase>& pixels) {
  for (const PixelCase& p : pixels) {
    SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_TRUE(canvas.pixel(p.x, p.y) == p.colour);
  }
}

std::vector<double> FiftyAt50() {
  std::vector<double> f = Constant(50, 50);
  f[48] = 0;  // pixel 49 at the bottom, so that the range is 0..100
  return f;
}

TEST(SpectrumPlotPixels, LineConnectedCurveFrameAndBar) {
  std::vector<double> f = FiftyAt50();
  f[4] = 100;      // pixel 5 reaches the top row
  f[29] = kNaN;    // pixel 30 lifts the pen
  SpectrumRecord r = Order(f);
  platform::Canvas canvas(55, 139, kBlack);
  const SpectrumPlotResult result = SpectrumPlot::plot(r, canvas, 184, {});
  ASSERT_TRUE(result.geometry.drawn);
  EXPECT_EQ(r.PlotYMax, 100.0);
  EXPECT_EQ(r.PlotYMin, 0.0);
  ExpectPixels(canvas, {
                           {15, 60, kCyan}, {25, 60, kCyan},  // flux 50
                           {5, 10, kCyan},                    // the spike on the top row
                           {7, 6, kGreen}, {45, 6, kGreen},   // the bar along the top edge (bar 1..50)
                           {49, 110, kCyan},                  // the minimum on the bottom row of the range
                           {46, 110, kBlack}, {46, 114, kGrey}, // ... clear of the frame's bottom
                           {5, 8, kBlack},                    // the spike clear of the frame's top
                           {1, 30, kGrey}, {50, 30, kGrey},   // frame sides
                           // segment 28-29 stops before 29; 29-30 and 30-31 are not drawn; 31-32 is.
                           {28, 60, kCyan}, {29, 60, kBlack}, {30, 60, kBlack}, {31, 60, kCyan},
                       });
  for (int row = 11; row < 110; ++row) EXPECT_TRUE(canvas.pixel(30, row) == kBlack) << row;
}

TEST(SpectrumPlotPixels, HistogramStepsRoundHalvesToEvenAndDropRiserAtNonFinite) {
  std::vector<double> f = FiftyAt50();
  f[2] = 100;     // pixel 3 on the top row, so that the range is 0..100
  f[10] = 80;     // pixel 11: row 30
  f[20] = kNaN;   // pixel 21
  f[21] = 80;     // pixel 22: row 30
  SpectrumRecord r = Order(f);
  platform::Canvas canvas(55, 139, kBlack);
  SpectrumPlotOptions options;
  options.line_connected = false;
  SpectrumPlot::plot(r, canvas, 184, options);
  // Pixel 10: edges 9.5 -> 10 and 10.5 -> 10, riser at column 10 from row 60 up to 30 (31 drawn, 30 by the next).
  // Pixel 11: edges 10.5 -> 10 and 11.5 -> 12: step over columns 10, 11 at row 30; riser at column 12 down to 60.
  // Pixel 13: edges 12.5 -> 12, 13.5 -> 14: columns 12, 13 at row 60.
  ExpectPixels(canvas, {
                           {10, 45, kCyan}, {10, 30, kCyan}, {11, 30, kCyan}, {12, 30, kCyan}, {12, 45, kCyan},
                           {9, 30, kBlack}, {13, 30, kBlack}, {12, 60, kCyan}, {13, 60, kCyan},
                           // pixel 21 is NaN: its step and its riser are dropped, the pen rests at (22, 30)
                           {22, 30, kCyan}, {22, 45, kCyan},
                       });
  for (int row = 11; row < 110; ++row) EXPECT_TRUE(canvas.pixel(21, row) == kBlack) << row;
  // The last pixel (50) gets its riser but no step: column 50 is the frame's, nothing beyond it is cyan.
  for (int row = 0; row < 139; ++row) EXPECT_FALSE(canvas.pixel(51, row) == kCyan) << row;
}

TEST(SpectrumPlotPixels, SegmentsBeyondIntRangeAreClippedNotWrapped) {
  // Fixed range 0.9..1.1: scale top 1.12, bottom 0.842, row = 500 x (1.12 - flux): flux 1 on row 60. Pixel 25
  // at 1e8 maps to row -5e10, beyond int; the visible parts of both segments are drawn, nearly vertical.
  std::vector<double> f = Constant(50, 1.0);
  f[24] = 1e8;
  SpectrumRecord r = Order(f);
  r.PlotYMax = 1.1;
  r.PlotYMin = 0.9;
  platform::Canvas canvas(55, 139, kBlack);
  SpectrumPlot::plot(r, canvas, 184, With(false, true, false));
  EXPECT_EQ(r.PlotYMax, 1.1);
  EXPECT_EQ(r.PlotYMin, 0.9);
  for (int row = 11; row <= 59; ++row) {
    EXPECT_TRUE(canvas.pixel(24, row) == kCyan) << row;
    EXPECT_TRUE(canvas.pixel(26, row) == kCyan) << row;
    EXPECT_TRUE(canvas.pixel(25, row) == kBlack) << row;
  }
  ExpectPixels(canvas, {{20, 60, kCyan}, {30, 60, kCyan}});
}

TEST(SpectrumPlotPixels, CleanPlotLeavesZeroFluxAndDrawsTheRatioWithDivisorOne) {
  // Flux 50 with a zero at pixel 10; before cleaning 3 there: the ratio is 3 / 1 at pixel 10, 1 elsewhere.
  std::vector<double> f = Constant(50, 50);
  f[9] = 0;
  SpectrumRecord r = Order(f);
  r.WorkFlux = r.Flux;
  r.WorkFlux(10, 1) = 3.0f;
  platform::Canvas canvas(55, 179, kBlack);
  const SpectrumPlotResult result = SpectrumPlot::plot_clean(r, canvas, 184, {});
  EXPECT_EQ(r.Flux(10, 1), 0.0f);  // the spectrum is unchanged
  EXPECT_EQ(r.WorkFlux(10, 1), 3.0f);
  EXPECT_EQ(result.geometry.ratio_low, 1.0);
  EXPECT_EQ(result.geometry.ratio_high, 3.0);
  // Top 50, bottom 0, 0.5 per screen pixel: scale top 55, bottom -25 - 9.5; 179 rows: row = 2 x (55 - y).
  // P = -20 - 9.5 (row 169); B = P + 29.5 / 10 = -26.55 (row 163.1); ratio 3 at B + 0.9 x 26.55 (row 115.31).
  ExpectPixels(canvas, {
                           {10, 115, kGreen},   // the ratio's peak at pixel 10
                           {5, 163, kGreen},    // ratio 1
                           {10, 110, kCyan},    // the flux 0 drawn as 0 on the bottom row of the upper panel
                           {5, 10, kCyan},      // flux 50 on the top row
                           {1, 140, kGrey}, {50, 140, kGrey}, {20, 169, kGrey},  // the lower panel's box
                       });
}

// --- Captions, paint dispatch --------------------------------------------------------------------------------------

struct CaptionCase {
  const char* name;
  bool star, clean, classic;
  std::string mode;
  std::string caption, panel7;
};

TEST(SpectrumPlotCaptions, CaptionAndPanelSevenByTheSwitches) {
  const std::vector<CaptionCase> cases{
      {"star", true, false, false, "MAKECONTINUUM", "Vega       (vega.fits) :MAKECONTINUUM", "3: /data/vega.fits"},
      {"file", false, false, false, "MAKECONTINUUM", "vega.fits :MAKECONTINUUM", "3: Vega      "},
      {"no_mode", true, false, false, "", "Vega       (vega.fits) :", "3: /data/vega.fits"},
      {"telluric", false, false, false, "RMTELLUR", "R=1.25 S=-.5 i=2 telluric.fits", "3: Vega      "},
      // The clean-mode plot and the classic build have no telluric caption.
      {"telluric_clean", false, true, false, "RMTELLUR", "vega.fits :RMTELLUR", "3: Vega      "},
      {"telluric_classic", true, false, true, "RMTELLUR", "Vega       (vega.fits) :RMTELLUR", "3: /data/vega.fits"},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpectrumRecord r = Order(FiftyAt50());
    r.ObjectName = "Vega      ";
    r.FilePath = "/data/vega.fits";
    r.SlotIndex = 3;
    r.Mode = c.mode;
    r.DivisorRatio = 1.25;
    r.DivisorShift = -0.5;
    r.QuickStep = 2;
    r.DivisorPath = "telluric.fits";
    r.WorkFlux = r.Flux;
    SpectrumPlotOptions options;
    options.star_name_in_caption = c.star;
    options.classic = c.classic;
    std::vector<std::string> shown;
    options.show_caption = [&](const std::string& t) { shown.push_back(t); };
    platform::Canvas canvas(55, 139, kBlack);
    const SpectrumPlotResult result = c.clean ? SpectrumPlot::plot_clean(r, canvas, 184, options)
                                              : SpectrumPlot::plot(r, canvas, 184, options);
    EXPECT_EQ(result.caption, c.caption);
    EXPECT_EQ(result.panel7, c.panel7);
    EXPECT_EQ(shown, (std::vector<std::string>{c.caption, "Wait...", "Wait... Spectrum ploting",
                                               "Wait... Spectrum ploting Done", c.caption}));
  }
}

TEST(SpectrumPlotCaptions, AnObjectNameLongerThanTenCharactersIsShownWhole) {
  SpectrumRecord r = Order(FiftyAt50());
  r.ObjectName = "HD 209458 ";
  r.ObjectFullName = "HD 209458 b transit";
  r.FilePath = "/data/hd.fits";
  r.SlotIndex = 2;
  SpectrumPlotOptions options;
  options.star_name_in_caption = true;
  EXPECT_EQ(SpectrumPlotCaption(r, options, true).first, "HD 209458 b transit (hd.fits) :");
  options.star_name_in_caption = false;
  EXPECT_EQ(SpectrumPlotCaption(r, options, true).second, "2: HD 209458 b transit");
  // A name that fits keeps the 10-character field with its blanks.
  r.ObjectFullName = "Vega";
  r.ObjectName = "Vega      ";
  EXPECT_EQ(SpectrumPlotCaption(r, options, true).second, "2: Vega      ");
}

TEST(SpectrumPlotCaptions, NothingDrawnKeepsThePicture) {
  // A window too low: the caption goes through "Wait..." and back, the picture stays. A single shown pixel: no
  // caption at all.
  SpectrumRecord r = Order(FiftyAt50());
  r.FilePath = "/data/vega.fits";
  std::vector<std::string> shown;
  SpectrumPlotOptions options;
  options.show_caption = [&](const std::string& t) { shown.push_back(t); };
  platform::Canvas canvas(55, 139, kGrey);
  SpectrumPlotResult result = SpectrumPlot::plot(r, canvas, 107, options);
  EXPECT_FALSE(result.geometry.drawn);
  EXPECT_EQ(shown, (std::vector<std::string>{"vega.fits :", "Wait...", "vega.fits :"}));
  shown.clear();
  r.ViewLastPixel = r.ViewFirstPixel;
  result = SpectrumPlot::plot(r, canvas, 184, options);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(result.caption, "");
  for (int y = 0; y < 139; ++y) {
    for (int x = 0; x < 55; ++x) ASSERT_TRUE(canvas.pixel(x, y) == kGrey) << x << "," << y;
  }
}

TEST(SpectrumPlotPaint, DispatchByModeWord) {
  struct Case {
    std::string mode;
    bool classic;
    bool drawn, clean_panel, division;
  };
  const std::vector<Case> cases{{"", false, true, false, false},          {"MAKECONTINUUM", false, true, false, false},
                                {"CLEAN", false, true, true, false},      {"CLEAN", true, true, false, false},
                                {"CALCRVEXACT", false, false, false, false}, {"RMTELLUR", false, false, false, true},
                                {"SMOOTHING", false, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + (c.classic ? " classic" : ""));
    SpectrumRecord r = Order(FiftyAt50());
    r.Mode = c.mode;
    r.WorkFlux = r.Flux;
    SpectrumPlotOptions options;
    options.classic = c.classic;
    bool division = false;
    platform::Canvas canvas(55, 179, kBlack);
    const auto result = SpectrumPlot::paint(r, canvas, 184, options, [&] { division = true; });
    EXPECT_EQ(result.has_value(), c.drawn);
    EXPECT_EQ(division, c.division);
    // The clean plot's lower panel box: its bottom row (P = -29.5, row 169 on this canvas) is grey.
    EXPECT_EQ(canvas.pixel(20, 169) == kGrey, c.clean_panel);
    // Nothing at all is drawn for the words that are not plots.
    EXPECT_EQ(canvas.pixel(1, 60) == kBlack, !c.drawn);
  }
}

// --- Mode decorations and identifications ------------------------------------------------------------------------
// The 55 x 139 canvas of the pixel tests: column = pixel, row = 110 - flux (flux 0..100, outer height 184).

using plot_colours::kBlue;
using plot_colours::kMagenta;
using plot_colours::kRed;
using plot_colours::kWhite;
using plot_colours::kYellow;

SpectrumRecord FiftyAt50Top100() {
  SpectrumRecord r = Order(FiftyAt50());
  r.Flux(3, 1) = 100.0f;  // the range 0..100
  return r;
}

bool AnyOf(const platform::Canvas& canvas, int x1, int y1, int x2, int y2, platform::Rgb colour) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (canvas.pixel(x, y) == colour) return true;
    }
  }
  return false;
}

TEST(SpectrumPlotDecorations, ContinuumMarksCurveAndHandMeasurement) {
  SpectrumRecord r = FiftyAt50Top100();
  r.Mode = "CALCEWHAND";
  r.HandFwhmLeftPixel = 20;
  r.HandFwhmRightPixel = 30;
  r.HandFwhmLevel = 70;  // row 40; the continuum level 1 is row 109
  const std::vector<float> marks_x = {0, 20, 100};  // the second mark clamped into the shown pixels (50) ...
  const std::vector<float> marks_y = {0, 50, 500};  // ... and the range (100)
  std::vector<float> curve(51, 80.0f);
  curve[40] = 1000.0f;  // clamped to the top
  SpectrumPlotDecorations d;
  d.continuum_count = 2;
  d.continuum_x = marks_x;
  d.continuum_y = marks_y;
  d.continuum_curve = curve;
  d.hand_first = 5;
  d.hand_last = 45;
  d.bisector_count = 2;
  d.bisector_x = {0, 35, 36};
  d.bisector_y = {0, 60, 90};
  SpectrumPlotOptions options;
  options.decorations = &d;
  int yields = 0;
  options.yield = [&] { ++yields; };
  platform::Canvas canvas(55, 139, kBlack);
  SpectrumPlot::plot(r, canvas, 184, options);
  EXPECT_EQ(yields, 1);
  ExpectPixels(canvas, {
                           {46, 114, kGrey},                   // the frame stays grey outside "MAKECONTINUUM"
                           {5, 50, kRed}, {45, 80, kRed},      // the hand range, bottom to top
                           {20, 60, kYellow}, {24, 60, kYellow}, {16, 60, kYellow},  // mark, radius 4 px
                           {50, 10, kYellow},                  // the clamped mark
                           {10, 30, kGreen}, {40, 10, kGreen}, // the continuum curve at 80, clamped at pixel 40
                           {22, 40, kGreen}, {28, 40, kGreen}, // the half-maximum line
                           {25, 80, kGreen},                   // from the continuum level up to it at the middle
                           {35, 45, kWhite},                   // the bisector (Check1 off: bright white)
                       });
  // Without the curve's middle element there is no continuum curve; in "MAKECONTINUUM" the frame is magenta and
  // no hand-measurement parts are drawn.
  curve[25] = 0.0f;
  r.Mode = "MAKECONTINUUM";
  platform::Canvas plain(55, 139, kBlack);
  SpectrumPlot::plot(r, plain, 184, options);
  ExpectPixels(plain, {{46, 114, kStandardPalette[5]}, {20, 60, kYellow}, {10, 30, kBlack}, {5, 30, kBlack},
                       {22, 40, kBlack}, {35, 45, kBlack}});
}

TEST(SpectrumPlotDecorations, DispersionMarksFlaggedOnlyOnceTheOrderIsFitted) {
  // Mark 1 at 10.5, 5001.05 A: on the scale (5001.0 .. 5001.1 between pixels 10 and 11). Mark 2 at pixel 30,
  // 5004.0 A where the scale says 5003.0: residual 1 A, beyond 3 x 0.1 A once the fit's RMS is 0.1.
  for (float rms : {0.0f, 0.1f}) {
    SCOPED_TRACE(rms);
    SpectrumRecord r = FiftyAt50Top100();
    r.Mode = "MAKEDISHAND";
    r.MarkCount = 2;
    r.MarkX = {0, 10.5f, 30.0f};
    r.MarkY = {0, 5001.05f, 5004.0f};
    r.DispersionSigma = {0, rms};
    SpectrumPlotDecorations d;
    d.lsq_sigmas = 3;
    SpectrumPlotOptions options;
    options.decorations = &d;
    platform::Canvas canvas(55, 139, kBlack);
    SpectrumPlot::plot(r, canvas, 184, options);
    EXPECT_TRUE(canvas.pixel(11, 50) == kGreen);
    EXPECT_TRUE(canvas.pixel(30, 50) == (rms > 0 ? kMagenta : kGreen));
    // The numbers go up from the top and the wavelengths up from the bottom (rotated by 90 degrees, right of
    // their line), in red when flagged, else in light yellow.
    EXPECT_EQ(AnyOf(canvas, 31, 0, 45, 9, kRed), rms > 0);
    EXPECT_EQ(AnyOf(canvas, 31, 70, 45, 109, kRed), rms > 0);
    EXPECT_EQ(AnyOf(canvas, 31, 70, 45, 109, kYellow), rms == 0);
    EXPECT_TRUE(AnyOf(canvas, 12, 0, 25, 9, kYellow));
    EXPECT_TRUE(AnyOf(canvas, 12, 70, 25, 109, kYellow));
  }
}

TEST(SpectrumPlotDecorations, CcfChunksSimpleMaskAndWorkCurve) {
  // Pixel p is 5000 + 0.1 p A; mid height 50 (row 60), ticks 5 high.
  SpectrumRecord r = FiftyAt50Top100();
  r.Mode = "MAKECCFMASK";
  r.MaskEntryCount = 5;
  // Around the whole range (not drawn), from before the range to pixel 5, pixels 10..20, from pixel 40 beyond
  // the range, beyond the range (ends the drawing).
  r.MaskLambda1 = {4990.0f, 4999.0f, 5001.0f, 5004.0f, 5020.0f};
  r.MaskLambda2 = {5010.0f, 5000.5f, 5002.0f, 5010.0f, 5030.0f};
  platform::Canvas canvas(55, 139, kBlack);
  SpectrumPlot::plot(r, canvas, 184, {});
  ExpectPixels(canvas, {
                           {15, 60, kBlue}, {10, 57, kBlue}, {20, 57, kBlue},  // pixels 10..20
                           {3, 60, kBlue}, {1, 57, kRed}, {5, 57, kBlue},      // cut at the start
                           {45, 60, kBlue}, {40, 57, kBlue}, {50, 57, kRed},   // cut at the end
                           {35, 60, kCyan},                                    // the first chunk is not drawn
                       });
  // The simple mask: dotted light magenta lines from the bottom up to mid height (row 60), three pixels on and
  // three off. 5001.375 A lies between pixels 13 and 14, nearer 14: pixel 13.75, column 14; 5001.25 A halfway
  // between 12 and 13 (the search gives 13): pixel 12.5, column 13; 5002.0 A is pixel 20.
  r.Mode = "MAKESIMPLEMASK";
  r.MaskEntryCount = 3;
  r.MaskLambda1 = {5001.25f, 5001.375f, 5002.0f};
  platform::Canvas simple(55, 139, kBlack);
  SpectrumPlot::plot(r, simple, 184, {});
  for (int x : {13, 14, 20}) {
    SCOPED_TRACE(x);
    ExpectPixels(simple, {{x, 108, kMagenta}, {x, 106, kBlack}, {x, 102, kMagenta}, {x, 61, kMagenta},
                          {x, 40, kBlack}});
  }
  EXPECT_FALSE(AnyOf(simple, 11, 61, 12, 109, kMagenta));
  EXPECT_FALSE(AnyOf(simple, 15, 61, 19, 109, kMagenta));
  EXPECT_EQ(simple.line_style(), platform::LineStyle::Solid);
  // "CONTI": the work curve in light green; the classic build draws none of the three.
  r.Mode = "CONTI";
  r.WorkFlux = r.Flux;
  for (std::size_t p = 1; p <= 50; ++p) r.WorkFlux(p, 1) = 80.0f;
  for (bool classic : {false, true}) {
    SpectrumPlotOptions options;
    options.classic = classic;
    platform::Canvas conti(55, 139, kBlack);
    SpectrumPlot::plot(r, conti, 184, options);
    EXPECT_TRUE(conti.pixel(20, 30) == (classic ? kBlack : kGreen));
  }
}

TEST(SpectrumPlotDecorations, IdentificationsNeedAListAutoReplotAndAScale) {
  SpectrumRecord r = FiftyAt50Top100();
  r.LineListFile = "lines.lin";
  r.ListWavelengths = {5001.0, 5003.0};
  r.ListNames = {"Fe I      ", "Ca I      "};
  r.ListLabels = {"a           ", "@b          "};
  SpectrumPlotOptions options;
  options.auto_replot_identification = true;
  bool drawing = false;
  int yields = 0;
  options.identification_drawing = &drawing;
  options.yield = [&] {
    EXPECT_TRUE(drawing);
    ++yields;
  };
  std::vector<std::string> shown;
  options.show_caption = [&](const std::string& t) { shown.push_back(t); };
  platform::Canvas canvas(55, 139, kBlack);
  SpectrumPlotResult result = SpectrumPlot::plot(r, canvas, 184, options);
  EXPECT_EQ(result.identifications, (std::vector<double>{10, 30}));
  EXPECT_EQ(yields, 2);
  EXPECT_FALSE(drawing);
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[4], "Wait... LIN file ploting...");
  EXPECT_EQ(shown[5], "Wait... LIN file ploting Done");
  EXPECT_TRUE(canvas.pixel(10, 103) == kGreen);  // the dotted line at the first list line
  EXPECT_TRUE(canvas.pixel(30, 103) == kGreen);

  // A click during the drawing stops it: the caption says so.
  options.yield = [&] { r.StopLabelDrawing = -1; };
  shown.clear();
  result = SpectrumPlot::plot(r, canvas, 184, options);
  EXPECT_EQ(result.identifications, (std::vector<double>{10}));
  EXPECT_EQ(shown[5], "Wait... LIN file ploting Canceled");

  // No automatic replot, no list, or no scale (pixel 1 at 1.0000 A): no identifications, no captions of them.
  options.yield = {};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    SpectrumRecord q = r;
    SpectrumPlotOptions o = options;
    if (k == 0) o.auto_replot_identification = false;
    if (k == 1) q.LineListFile.clear();
    if (k == 2) {
      for (std::size_t p = 1; p <= 50; ++p) q.Wavelength(p, 1) = static_cast<int32_t>(10000 * p);
      q.ListWavelengths = {10.0, 30.0};
    }
    shown.clear();
    EXPECT_TRUE(SpectrumPlot::plot(q, canvas, 184, o).identifications.empty());
    EXPECT_EQ(shown.size(), 5u);
  }
}

// --- Axes ---------------------------------------------------------------------------------------------------------

TEST(SpectrumAxes, TickSteps) {
  const std::vector<std::pair<double, double>> cases{{100, 25}, {7, 1}, {0.3, 0.05}, {49, 10}, {0, 0}, {kNaN, 0}};
  for (const auto& [span, step] : cases) EXPECT_DOUBLE_EQ(AxisTickStep(span), step) << span;
}

std::vector<AxisLabel> Only(const std::vector<AxisLabel>& labels, std::size_t from, std::size_t count) {
  return std::vector<AxisLabel>(labels.begin() + static_cast<long>(from),
                                labels.begin() + static_cast<long>(from + count));
}

void ExpectLabels(const std::vector<AxisLabel>& got, const std::vector<AxisLabel>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].text);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9);
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9);
  }
}

TEST(SpectrumAxes, LabelsOfASmallOrder) {
  // 50 pixels, 5000.1 .. 5005.0 A, flux 0..100, outer height 184 (one flux unit per screen pixel). X span 49: step
  // 10, ticks 10..50, each with its pixel number on the frame's bottom edge (t, -4) and its wavelength 13 screen
  // pixels above the frame's top edge (104).
  SpectrumRecord r = Order(FiftyAt50());
  r.Flux(5, 1) = 100.0f;
  platform::Canvas canvas(55, 139, kBlack);
  const SpectrumPlotResult result = SpectrumPlot::plot(r, canvas, 184, {});
  ASSERT_EQ(result.labels.size(), 2u * 5 + 1 + 5 + 1);
  ExpectLabels(Only(result.labels, 0, 10), {{"10", 10, -4},
                                            {" 5001.000", 10, 117},
                                            {"20", 20, -4},
                                            {" 5002.000", 20, 117},
                                            {"30", 30, -4},
                                            {" 5003.000", 30, 117},
                                            {"40", 40, -4},
                                            {" 5004.000", 40, 117},
                                            {"50", 50, -4},
                                            {" 5005.000", 50, 117}});
  EXPECT_EQ(result.labels[10].text, "Channel");
  // Y span 100: step 25, labels right of the frame at (50, t).
  ExpectLabels(Only(result.labels, 11, 5), {{"0", 50, 0}, {"25", 50, 25}, {"50", 50, 50}, {"75", 50, 75},
                                            {"100", 50, 100}});
  EXPECT_EQ(result.labels.back().text, "Channel");
  // Labels are drawn where they are anchored: some pixel right of the "25" anchor is lit.
  bool lit = false;
  for (int x = 50; x < 55; ++x) {
    for (int y = 85; y < 100; ++y) lit = lit || !(canvas.pixel(x, y) == kBlack);
  }
  EXPECT_TRUE(lit);
}

TEST(SpectrumAxes, DividedOrderLabelsAreRatiosWithoutLeadingZero) {
  struct Case {
    double continuum;
    std::vector<double> flux;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases{
      // Range 0.5..1 (step 0.1), continuum 1.
      {1.0, {0.5, 0.7, 1.0, 0.8, 0.6}, {".5", ".6", ".7", ".8", ".9", "1"}},
      // Range 1..2 (step 0.25), continuum 2: the ticks divided by 2.
      {2.0, {1.0, 1.5, 2.0, 1.2, 1.7}, {".5", ".625", ".75", ".875", "1"}},
  };
  for (const Case& c : cases) {
    SpectrumRecord r = Order(c.flux);
    r.DividedFlags[1] = -1;
    r.ContinuumLevel = c.continuum;
    platform::Canvas canvas(60, 140, kBlack);
    const SpectrumPlotResult result = SpectrumPlot::plot(r, canvas, 184, {});
    std::vector<std::string> y_texts;
    bool after_channel = false;
    for (const AxisLabel& l : result.labels) {
      if (l.text == "Channel") {
        after_channel = true;
      } else if (after_channel) {
        y_texts.push_back(l.text);
        EXPECT_EQ(l.x, 5.0);
      }
    }
    EXPECT_EQ(y_texts, c.texts);
  }
}

TEST(SpectrumAxes, VelocitiesOfTheShownEnds) {
  // Middle pixel round(1 + 49 / 2) = 26 (a half to even), 5002.6 A: pixel 1 at 5000.1 A is
  // 299792458 x (-2.5) / 5002.6 m/s = -149818 m/s, pixel 50 at 5005.0 A +143826 m/s.
  SpectrumRecord r = Order(FiftyAt50());
  platform::Canvas canvas(55, 139, kBlack);
  canvas.set_scale(0, 110, 55, -29);
  r.PlotYMax = 100;
  r.PlotYMin = 0;
  AxisOptions options;
  options.show_width_in_rv = true;
  const std::vector<AxisLabel> labels = DrawSpectrumAxes(canvas, r, 1, 50, "X", 100, 1, 50, options);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, "-149.818");
  EXPECT_EQ(labels[0].x, 1.0);
  EXPECT_EQ(labels[1].text, "143.826");
}

}  // namespace
}  // namespace telk::specbench
