// The spectrum plot on an echelle spectrum that IRAF extracted (tools/testsupport: mkechelle, mknoise, apall,
// sapertures give ech.ec.fits, 50 orders of 4096 pixels with linear multispec scales): the loader's wavelengths
// against IRAF's listpixels, its flux against astropy's data, and the picture of a 1000 x 560 client: frame,
// curve, position bar, a one-pixel spike, labels and caption. Expected rows and columns come from the geometry
// of the redraw, mapped to screen pixels as the canvas maps them; colours are checked outside the tick columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QString>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/window/spectrum_axes.hpp"
#include "specbench/window/spectrum_plot.hpp"
#include "specbench/window/tests/plot_colours.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;
using telk::testing::kIrafEchTestOrders;
using telk::testing::kIrafEchTestPixels;
using telk::testing::read_file;

constexpr int kClientWidth = 1000, kClientHeight = 560;
// The window's outer height: the client under a title bar and the window's menu bar (30 + 22 pixels here).
constexpr int kOuterHeight = kClientHeight + 52;
constexpr int kSpikeOrder = 25, kSpikePixel = 2222;

using plot_colours::kBlack;
using plot_colours::kCyan;
using plot_colours::kGreen;
using plot_colours::kGrey;

// IRAF's world coordinates, astropy's data and the spiked copy: made once for the whole suite.
class IrafEchSpectrum : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto& made = telk::testing::iraf_echelle_spectrum();
    if (made.path.empty()) return;
    const std::filesystem::path folder = made.path.parent_path();
    std::filesystem::remove(folder / "world.txt");  // IRAF does not overwrite a file with ">"
    listed_ = telk::testing::run_iraf("noao\nonedspec\nlistpix ech.ec wcs=world formats=\"%.12g\" > world.txt",
                                      folder);
    std::istringstream lines(read_file(folder / "world.txt"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      double w = 0, aperture = 0;
      if (words >> w >> aperture) iraf_world_.push_back(w);
    }
    // astropy: the data as float32 texts that read back exactly, then the copy with one pixel of order 25
    // raised to twice the order's maximum.
    astropy_ = telk::testing::run_python(R"(
import sys
import numpy as np
from astropy.io import fits
with fits.open(sys.argv[1]) as h:
    d = h[0].data
    print(h[0].header['BITPIX'], d.shape[0], d.shape[1])
    sys.stdout.write(' '.join('%.9g' % v for v in d.ravel()))
    o, p = int(sys.argv[3]) - 1, int(sys.argv[4]) - 1
    d = d.copy()
    d[o, p] = 2.0 * d[o].max()
    fits.PrimaryHDU(d, h[0].header).writeto(sys.argv[2], overwrite=True)
)",
                                         {made.path.string(), (folder / "spike.fits").string(),
                                          std::to_string(kSpikeOrder), std::to_string(kSpikePixel)});
    std::istringstream words(astropy_.out);
    words >> bitpix_ >> naxis2_ >> naxis1_;
    for (float v; words >> v;) astropy_flux_.push_back(v);
  }

  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
    const auto& made = telk::testing::iraf_echelle_spectrum();
    ASSERT_FALSE(made.path.empty()) << made.run.out << made.run.err;
    ASSERT_EQ(listed_.exit_code, 0) << listed_.err;
    ASSERT_EQ(astropy_.exit_code, 0) << astropy_.err;
  }

  // The spectrum (or its spiked copy) loaded as a window loads it, the current order shown whole.
  static SpectrumRecord load(const std::string& name, int16_t order) {
    const std::filesystem::path path = telk::testing::iraf_echelle_spectrum().path.parent_path() / name;
    SpectrumSlots table;
    int16_t slot = table.append_slot();
    std::vector<std::string> messages;
    SpectrumLoadContext context;
    context.show = [&](std::string_view t) { messages.emplace_back(t); };
    EXPECT_TRUE(LoadFitsSpectrum(table, slot, path, context)) << path;
    EXPECT_TRUE(messages.empty()) << messages.front();
    SpectrumRecord r = table.record(slot);
    r.SlotIndex = slot;
    r.CurrentOrder = order;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = r.PixelCount;
    r.ContinuumLevel = 1.0;
    return r;
  }

  static telk::testing::RunResult listed_, astropy_;
  static std::vector<double> iraf_world_;
  static std::vector<float> astropy_flux_;
  static int bitpix_, naxis1_, naxis2_;
};
telk::testing::RunResult IrafEchSpectrum::listed_, IrafEchSpectrum::astropy_;
std::vector<double> IrafEchSpectrum::iraf_world_;
std::vector<float> IrafEchSpectrum::astropy_flux_;
int IrafEchSpectrum::bitpix_ = 0, IrafEchSpectrum::naxis1_ = 0, IrafEchSpectrum::naxis2_ = 0;

TEST_F(IrafEchSpectrum, LoadsWithIrafsWavelengthsAndAstropysFlux) {
  EXPECT_EQ(bitpix_, -32);
  EXPECT_EQ(naxis1_, kIrafEchTestPixels);
  EXPECT_EQ(naxis2_, kIrafEchTestOrders);
  ASSERT_EQ(iraf_world_.size(), static_cast<std::size_t>(kIrafEchTestOrders * kIrafEchTestPixels));
  ASSERT_EQ(astropy_flux_.size(), iraf_world_.size());
  const SpectrumRecord r = load(telk::testing::kIrafEchTestFile, 1);
  EXPECT_EQ(r.ObjectName, "ECH TEST  ");
  ASSERT_EQ(r.PixelCount, kIrafEchTestPixels);
  ASSERT_EQ(r.OrderCount, kIrafEchTestOrders);
  double worst = 0.0;
  for (int o = 1; o <= kIrafEchTestOrders; ++o) {
    SCOPED_TRACE("order " + std::to_string(o));
    // The scale the apidtable gave this aperture, seen through IRAF.
    const std::size_t at = static_cast<std::size_t>((o - 1) * kIrafEchTestPixels);
    EXPECT_NEAR(iraf_world_[at], telk::testing::iraf_ech_test_w1_A(o), 1e-9);
    int wrong_flux = 0;
    for (int p = 1; p <= kIrafEchTestPixels; ++p) {
      const std::size_t i = at + static_cast<std::size_t>(p - 1);
      const double ours = r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(o)) / 10000.0;
      worst = std::max(worst, std::fabs(ours - iraf_world_[i]));
      ASSERT_NEAR(ours, iraf_world_[i], 1e-4) << "pixel " << p;
      if (r.Flux(static_cast<std::size_t>(p), static_cast<std::size_t>(o)) != astropy_flux_[i]) ++wrong_flux;
    }
    EXPECT_EQ(wrong_flux, 0);
  }
  std::printf("loader against listpixels: worst wavelength difference %.6f A\n", worst);
}

// Screen pixels of user coordinates, as the canvas maps the frame, the bar and the labels.
struct Screen {
  const SpectrumPlotGeometry& g;
  int column(double x) const {
    return static_cast<int>(std::floor(kClientWidth * (x - g.scale_left) / (g.scale_right - g.scale_left) + 0.5));
  }
  int row(double y) const {
    return static_cast<int>(std::floor(kClientHeight * (y - g.scale_top) / (g.scale_bottom - g.scale_top) + 0.5));
  }
};

// The columns of the grey X ticks, which start on the top and bottom rows of the frame.
std::set<int> TickColumns(const std::vector<AxisLabel>& labels, const Screen& s) {
  std::set<int> columns;
  bool x_axis = true;
  for (const AxisLabel& l : labels) {
    if (l.text == "Channel") x_axis = false;
    if (x_axis) columns.insert(s.column(l.x));
  }
  return columns;
}

struct DrawnSpectrum {
  explicit DrawnSpectrum(SpectrumRecord r) : record(std::move(r)) {}
  SpectrumRecord record;
  platform::Canvas canvas{kClientWidth, kClientHeight, {0, 0, 0}};
  SpectrumPlotResult result;
  std::vector<std::string> captions;
};

void Plot(DrawnSpectrum& d, const SpectrumPlotOptions& base = {}) {
  SpectrumPlotOptions options = base;
  options.star_name_in_caption = true;
  options.show_caption = [&](const std::string& c) { d.captions.push_back(c); };
  d.result = SpectrumPlot::plot(d.record, d.canvas, kOuterHeight, options);
}

TEST_F(IrafEchSpectrum, FullViewFrameCurveBarLabelsAndCaption) {
  DrawnSpectrum d(load(telk::testing::kIrafEchTestFile, kSpikeOrder));
  Plot(d);
  const SpectrumPlotGeometry& g = d.result.geometry;
  ASSERT_TRUE(g.drawn);
  const Screen s{g};
  const int left = s.column(g.first), right = s.column(g.last), top = s.row(g.top), bottom = s.row(g.bottom);
  // The frame stands 4 screen pixels outside the flux range.
  const int frame_top = s.row(g.top + 4.0 * g.y_per_px), frame_bottom = s.row(g.bottom - 4.0 * g.y_per_px);
  EXPECT_NEAR(frame_top, top - 4, 1);  // the range's rows are rounded apart from the frame's
  EXPECT_NEAR(frame_bottom, bottom + 4, 1);
  const std::set<int> ticks = TickColumns(d.result.labels, s);
  EXPECT_EQ(g.plot_height_px, kOuterHeight - 84);

  // The y range is the order's own.
  float lo = 1e30f, hi = -1e30f;
  int64_t lo_p = 0, hi_p = 0;
  for (int p = 1; p <= kIrafEchTestPixels; ++p) {
    const float f = d.record.Flux(static_cast<std::size_t>(p), kSpikeOrder);
    if (f > hi) hi = f, hi_p = p;
    if (f < lo) lo = f, lo_p = p;
  }
  EXPECT_EQ(g.top, hi);
  EXPECT_EQ(g.bottom, lo);

  // Frame: the corners and most of each edge are light grey (the bar starts on the top left corner and ends
  // before the top right one); no part of the curve lies outside the flux range, so none touches the top or bottom
  // edge.
  for (auto [x, y] : {std::pair{right, frame_top}, {left, frame_bottom}, {right, frame_bottom}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_TRUE(d.canvas.pixel(x, y) == kGrey);
  }
  EXPECT_TRUE(d.canvas.pixel(left, frame_top) == kGreen);
  if (const char* keep = std::getenv("TELK_KEEP_PLOTS")) d.canvas.image().save(QString(keep) + "/ech_full.png");
  int grey_bottom = 0, grey_sides = 0;
  for (int x = left; x <= right; ++x) {
    const platform::Rgb c = d.canvas.pixel(x, frame_bottom);
    EXPECT_TRUE(c == kGrey) << x;
    grey_bottom += c == kGrey;
  }
  for (int y = frame_top; y <= frame_bottom; ++y) {
    for (int x : {left, right}) {
      const platform::Rgb c = d.canvas.pixel(x, y);
      EXPECT_TRUE(c == kGrey || c == kCyan || (y == frame_top && c == kGreen)) << x << "," << y;
      grey_sides += c == kGrey;
    }
  }
  EXPECT_EQ(grey_bottom, right - left + 1);
  EXPECT_GT(grey_sides, (frame_bottom - frame_top) * 2 * 9 / 10);
  for (int y = 0; y < kClientHeight; ++y) {
    for (int x = 0; x < kClientWidth; ++x) {
      if (x >= left && x <= right && y >= top && y <= bottom) continue;
      ASSERT_FALSE(d.canvas.pixel(x, y) == kCyan) << "curve outside the flux range at " << x << "," << y;
    }
  }

  // The curve in every column inside the frame; its extremes on the top and bottom rows.
  for (int x = left + 1; x < right; ++x) {
    if (ticks.count(x)) continue;
    bool found = false;
    for (int y = top; y <= bottom && !found; ++y) found = d.canvas.pixel(x, y) == kCyan;
    EXPECT_TRUE(found) << "no curve in column " << x;
  }
  EXPECT_TRUE(d.canvas.pixel(s.column(static_cast<double>(hi_p)), top) == kCyan);
  EXPECT_TRUE(d.canvas.pixel(s.column(static_cast<double>(lo_p)), bottom) == kCyan);

  // The position bar spans the whole top edge at full view, above the highest point of the curve.
  EXPECT_EQ(s.column(g.bar_x1), left);
  EXPECT_EQ(s.column(g.bar_x2), right);
  for (int x = left; x < right; ++x) {
    if (ticks.count(x)) continue;
    EXPECT_TRUE(d.canvas.pixel(x, frame_top) == kGreen) << x;
  }

  // Labels: 4095 pixels take ticks every 500 pixels; the wavelength above each is IRAF's, "####0.000".
  std::vector<std::string> pixel_texts, wave_texts, want_pixels, want_waves;
  std::size_t i = 0;
  for (; i < d.result.labels.size() && d.result.labels[i].text != "Channel"; ++i) {
    (i % 2 == 0 ? pixel_texts : wave_texts).push_back(d.result.labels[i].text);
  }
  for (int t = 500; t <= 4000; t += 500) {
    want_pixels.push_back(std::to_string(t));
    char w[32];
    std::snprintf(w, sizeof w, "%9.3f",
                  iraf_world_[static_cast<std::size_t>((kSpikeOrder - 1) * kIrafEchTestPixels + t - 1)]);
    want_waves.push_back(w);
  }
  EXPECT_EQ(pixel_texts, want_pixels);
  EXPECT_EQ(wave_texts, want_waves);
  // The y labels stand at multiples of the tick step of the range, right of the frame, each saying its value.
  const double step = AxisTickStep(g.top - g.bottom);
  std::vector<std::string> y_texts, want_y;
  for (++i; i < d.result.labels.size() && d.result.labels[i].text != "Channel"; ++i) {
    y_texts.push_back(d.result.labels[i].text);
    EXPECT_EQ(d.result.labels[i].x, g.last);
  }
  for (double t = std::ceil(g.bottom / step) * step; t <= g.top; t += step) {
    want_y.push_back(std::to_string(static_cast<int64_t>(t)));
  }
  EXPECT_EQ(y_texts, want_y);
  EXPECT_GE(y_texts.size(), 4u);
  // Every label has lit pixels where it is anchored (just right of and below its top left corner).
  for (const AxisLabel& l : d.result.labels) {
    SCOPED_TRACE(l.text);
    const int x0 = s.column(l.x), y0 = s.row(l.y);
    bool lit = false;
    for (int y = y0 + 1; y <= y0 + 13 && !lit; ++y) {
      for (int x = x0 + 1; x <= x0 + 8 * static_cast<int>(l.text.size()) + 8 && !lit; ++x) {
        if (y > frame_top && y < frame_bottom && x > left && x < right) continue;  // the plot itself
        const platform::Rgb c = d.canvas.pixel(x, y);
        lit = !(c == kBlack) && !(c == kCyan) && !(c == kGreen);
      }
    }
    EXPECT_TRUE(lit);
  }

  // Caption: the object, the file name and the mode word (none); panel 7 the slot and the path.
  EXPECT_EQ(d.result.caption, "ECH TEST   (ech.ec.fits) :");
  EXPECT_EQ(d.result.panel7, "1: " + d.record.FilePath);
  EXPECT_EQ(d.captions, (std::vector<std::string>{"ECH TEST   (ech.ec.fits) :", "Wait...", "Wait... Spectrum ploting",
                                                  "Wait... Spectrum ploting Done", "ECH TEST   (ech.ec.fits) :"}));
}

TEST_F(IrafEchSpectrum, OnePixelSpikeReachesTheTopAtFullView) {
  DrawnSpectrum d(load("spike.fits", kSpikeOrder));
  Plot(d);
  const SpectrumPlotGeometry& g = d.result.geometry;
  const float spike = d.record.Flux(kSpikePixel, kSpikeOrder);
  EXPECT_EQ(g.top, spike);
  const Screen s{g};
  const int x = s.column(kSpikePixel), top = s.row(g.top);
  ASSERT_EQ(TickColumns(d.result.labels, s).count(x), 0u);
  // The spike's column is cyan from the top row down to the neighbours' level: no point was left out.
  const int neighbour = std::min(s.row(d.record.Flux(kSpikePixel - 1, kSpikeOrder)),
                                 s.row(d.record.Flux(kSpikePixel + 1, kSpikeOrder)));
  ASSERT_GT(neighbour, top + 100);
  for (int y = top; y < neighbour - 1; ++y) {
    const bool here = d.canvas.pixel(x, y) == kCyan || d.canvas.pixel(x - 1, y) == kCyan ||
                      d.canvas.pixel(x + 1, y) == kCyan;
    ASSERT_TRUE(here) << "row " << y;
  }
  EXPECT_TRUE(d.canvas.pixel(x, top) == kCyan);
  if (const char* keep = std::getenv("TELK_KEEP_PLOTS")) d.canvas.image().save(QString(keep) + "/ech_spike.png");
}

TEST_F(IrafEchSpectrum, ZoomedBarOnlyOverItsPart) {
  DrawnSpectrum d(load(telk::testing::kIrafEchTestFile, kSpikeOrder));
  d.record.ViewFirstPixel = 1001;
  d.record.ViewLastPixel = 2000;
  Plot(d);
  const SpectrumPlotGeometry& g = d.result.geometry;
  const Screen s{g};
  // By hand: x1 = 1001 + 1000 / 4096 x 1000, x2 = 1001 + 1999 / 4096 x 1000.
  EXPECT_NEAR(g.bar_x1, 1001 + 1000.0 / 4096 * 1000, 1e-9);
  EXPECT_NEAR(g.bar_x2, 1001 + 1999.0 / 4096 * 1000, 1e-9);
  const int left = s.column(g.first), right = s.column(g.last), top = s.row(g.top + 4.0 * g.y_per_px);
  const int x1 = s.column(g.bar_x1), x2 = s.column(g.bar_x2);
  const std::set<int> ticks = TickColumns(d.result.labels, s);
  int green_inside = 0;
  for (int x = left; x <= right; ++x) {
    if (ticks.count(x)) continue;
    const platform::Rgb c = d.canvas.pixel(x, top);
    if (x >= x1 && x < x2) {
      EXPECT_TRUE(c == kGreen || c == kCyan) << x;
      green_inside += c == kGreen;
    } else {
      EXPECT_FALSE(c == kGreen) << x;
    }
  }
  EXPECT_GT(green_inside, (x2 - x1) * 9 / 10);
  if (const char* keep = std::getenv("TELK_KEEP_PLOTS")) d.canvas.image().save(QString(keep) + "/ech_zoom.png");
}

}  // namespace
}  // namespace telk::specbench
