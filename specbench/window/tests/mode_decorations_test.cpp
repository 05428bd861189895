// The modes' decorations over the plot on a small canvas, from the window's mode work state: dispersion marks coloured by their residual once the
// order is fitted, continuum marks kept inside the frame, the hand measurement's range and half-maximum lines.
#include "specbench/window/spectrum_window.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;

// Ten pixels, flux 1..10, wavelengths 5000.0 + 0.1 (p - 1) A.
SpectrumRecord Order() {
  SpectrumRecord r;
  r.PixelCount = 10;
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.Flux.resize(10, 1);
  r.Wavelength.resize(10, 1);
  for (size_t p = 1; p <= 10; ++p) {
    r.Flux(p, 1) = static_cast<float>(p);
    r.Wavelength(p, 1) = static_cast<int32_t>(50000000 + 1000 * (p - 1));
  }
  r.DividedFlags = {0, 0};
  r.ContinuumLevel = 1.0;
  r.ViewFirstPixel = 1.0;
  r.ViewLastPixel = 10.0;
  r.DispersionSigma = {0.0f, 0.0f};
  return r;
}

struct Drawn {
  platform::Canvas canvas{300, 200, {0, 0, 0}};
  SpectrumPlotGeometry g;
  // The canvas's own rule: the nearest pixel, halves up.
  int col(double x) const { return static_cast<int>(std::floor(300.0 * (x - g.scale_left) / (g.scale_right - g.scale_left) + 0.5)); }
  int row(double y) const { return static_cast<int>(std::floor(200.0 * (g.scale_top - y) / (g.scale_top - g.scale_bottom) + 0.5)); }
  // How many pixels of column x between the frame's rows have the colour.
  int in_column(int x, platform::Rgb c) const {
    int n = 0;
    for (int y = row(g.top) + 1; y < row(g.bottom); ++y) n += canvas.pixel(x, y) == c;
    return n;
  }
};

Drawn Plot(SpectrumRecord& r, const ModeWorkState& work, double sigmas = 3.0) {
  Drawn d;
  const SpectrumPlotDecorations decorations = PlotDecorationsOf(work, static_cast<float>(sigmas));
  SpectrumPlotOptions options;
  options.decorations = &decorations;
  options.outer_width_px = 300;
  d.g = SpectrumPlot::plot(r, d.canvas, 284, options).geometry;
  return d;
}

TEST(ModeDecorations, DispersionMarksByResidual) {
  SpectrumRecord r = Order();
  r.Mode = "MAKEDISHAND";
  r.MarkCount = 2;
  r.MarkX = {0.0f, 3.0f, 7.5f};
  r.MarkY = {0.0f, 5000.2f, 5000.70f};  // on the scale; 0.05 A off (the scale gives 5000.65 at 7.5)
  const ModeWorkState work;
  {
    // Not fitted yet (RMS 0): both marks light green.
    Drawn d = Plot(r, work);
    ASSERT_TRUE(d.g.drawn);
    const int frame_rows = d.row(d.g.bottom) - d.row(d.g.top) - 1;
    EXPECT_GT(d.in_column(d.col(3.0), kStandardPalette[10]), frame_rows / 2);
    EXPECT_GT(d.in_column(d.col(7.5), kStandardPalette[10]), frame_rows / 2);
    EXPECT_EQ(d.in_column(d.col(7.5), kStandardPalette[13]), 0);
  }
  {
    // Fitted with an RMS of 0.01 A: the mark 0.05 A off exceeds 3 sigmas, the one on the scale does not.
    r.DispersionSigma = {0.0f, 0.01f};
    Drawn d = Plot(r, work);
    const int frame_rows = d.row(d.g.bottom) - d.row(d.g.top) - 1;
    EXPECT_GT(d.in_column(d.col(3.0), kStandardPalette[10]), frame_rows / 2);
    EXPECT_GT(d.in_column(d.col(7.5), kStandardPalette[13]), frame_rows / 2);
    // Texts: light yellow for the good mark, light red for the outlier, beside the lines.
    auto has = [&](int x0, platform::Rgb c) {
      for (int x = x0 - 15; x <= x0 + 15; ++x) {
        for (int y = 0; y < 200; ++y) {
          if (d.canvas.pixel(x, y) == c) return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(has(d.col(3.0), kStandardPalette[14]));
    EXPECT_TRUE(has(d.col(7.5), kStandardPalette[12]));
    EXPECT_FALSE(has(d.col(3.0), kStandardPalette[12]));
    // With 6 sigmas allowed it is no outlier.
    Drawn wide = Plot(r, work, 6.0);
    EXPECT_EQ(wide.in_column(wide.col(7.5), kStandardPalette[13]), 0);
  }
}

TEST(ModeDecorations, ContinuumMarksInsideTheFrameAndHandLines) {
  SpectrumRecord r = Order();
  r.Mode = "MAKECONTINUUM";
  ModeWorkState work;
  work.cont_count = 2;
  work.cont_x = {0.0f, 5.0f, -3.0f};
  work.cont_y = {0.0f, 1e6f, 4.0f};  // far above the top; left of the shown range
  Drawn d = Plot(r, work);
  const platform::Rgb yellow = kStandardPalette[14];
  EXPECT_EQ(d.canvas.pixel(d.col(5.0), d.row(d.g.top)), yellow);
  EXPECT_EQ(d.canvas.pixel(d.col(1.0), d.row(4.0)), yellow);
  // The radius is 4 screen pixels of the window's width: the centre's neighbour 2 pixels off is inside.
  EXPECT_EQ(d.canvas.pixel(d.col(5.0) + 2, d.row(d.g.top) + 2), yellow);
  EXPECT_NE(d.canvas.pixel(d.col(5.0) + 7, d.row(d.g.top) + 7), yellow);

  // The hand measurement: red range ends, the half-maximum line and its middle riser from the continuum level.
  r.Mode = "CALCEWHAND";
  work.cont_count = 0;
  work.hand_first = 2;
  work.hand_last = 9;
  r.HandFwhmLeftPixel = 4.0;
  r.HandFwhmRightPixel = 8.0;
  r.HandFwhmLevel = 6.0;
  r.ContinuumLevel = 2.0;
  Drawn h = Plot(r, work);
  const int frame_rows = h.row(h.g.bottom) - h.row(h.g.top) - 1;
  EXPECT_EQ(h.in_column(h.col(2.0), kStandardPalette[12]), frame_rows);
  EXPECT_EQ(h.in_column(h.col(9.0), kStandardPalette[12]), frame_rows);
  for (int x = h.col(4.0); x < h.col(8.0); ++x) EXPECT_EQ(h.canvas.pixel(x, h.row(6.0)), kStandardPalette[10]) << x;
  for (int y = h.row(6.0) + 1; y < h.row(2.0); ++y) EXPECT_EQ(h.canvas.pixel(h.col(6.0), y), kStandardPalette[10]) << y;
  // No half-maximum line while a position is 0.
  r.HandFwhmLeftPixel = 0.0;
  Drawn none = Plot(r, work);
  EXPECT_NE(none.canvas.pixel(none.col(5.0), none.row(6.0)), kStandardPalette[10]);
}

}  // namespace
}  // namespace telk::specbench
