// The print page of a Common window: layout fractions and clamps, where the frame lands, the labels and titles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/common_print.hpp"

namespace telk::specbench {
namespace {

CommonWindowRecord a_window() {
  CommonWindowRecord w;
  CommonDataset d;
  for (int j = 0; j <= 100; ++j) {
    d.XData.push_back(6550 + 0.2 * j);
    d.YData.push_back(1.0 - 0.6 * std::exp(-std::pow((j - 50) / 6.0, 2)));
  }
  d.PointCount = 101;
  d.Header = "HD 1234 order 7";
  w.Datasets = {d};
  w.ListCount = w.DatasetCount = 1;
  w.ActiveDataset = 1;
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  return w;
}

TEST(CommonPrint, LayoutFromTheBoxes) {
  PrintBoxes b = PrintBoxesFromSettings(0, -3, 10, 80, "");
  EXPECT_EQ(b.top, "20");
  EXPECT_EQ(b.left, "20");
  EXPECT_EQ(b.width, "90");
  EXPECT_EQ(b.height, "80");
  EXPECT_EQ(b.x_title, "Wavelength (A)");
  b.height = "90";
  const PrintLayout l = PreparePicturesForPlot(b, 210, 297);
  EXPECT_NEAR(l.FracLeft, 20.0 / 210, 1e-7);                        // 0.095238
  EXPECT_NEAR(l.FracRight - l.FracLeft, 0.8 * (90.0 / 210), 1e-7);  // 0.342857
  EXPECT_NEAR(l.FracTop, 1 - 20.0 / 297, 1e-7);
  EXPECT_NEAR(l.FracTop - l.FracBottom, 0.8 * (90.0 / 297), 1e-7);
  EXPECT_EQ(l.PrintDrawWidth, 1);

  PrintBoxes c;
  c.factor_x = "1.5";
  c.factor_y = "0.05";
  c.draw_width = "-2";
  c.font_size = "1";
  c.width = "4";
  c.left = "-5";
  const PrintLayout m = PreparePicturesForPlot(c, 210, 297);
  EXPECT_EQ(m.FactorX, 1.0);
  EXPECT_EQ(c.factor_x, "1");
  EXPECT_DOUBLE_EQ(m.FactorY, 0.1);
  EXPECT_EQ(c.factor_y, "0.1");
  EXPECT_EQ(m.PrintDrawWidth, 1);
  EXPECT_EQ(c.draw_width, "1");
  EXPECT_EQ(m.PrintFontSize, 3);
  EXPECT_EQ(m.PlotWidthMM, 10);
  EXPECT_EQ(m.MarginLeft, 0);
  EXPECT_EQ(c.width, "4");  // the boxes keep what was typed
}

TEST(CommonPrint, LabelsOfTheYAxis) {
  EXPECT_EQ(PrintYLabel(2.2e-16), "0");
  EXPECT_EQ(PrintYLabel(-3e-16), "0");
  EXPECT_EQ(PrintYLabel(0.75), ".75");
  EXPECT_EQ(PrintYLabel(1.0000001), "1.0000001");
}

TEST(CommonPrint, PrinterChoicesAlwaysOfferPdf) {
  platform::ScriptedDialogs dialogs;
  EXPECT_EQ(PrinterChoices({"lp0"}, dialogs), (std::vector<std::string>{"lp0", "PDF file..."}));
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_EQ(PrinterChoices({}, dialogs), (std::vector<std::string>{"PDF file..."}));
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "There is not installed Printer");
}

TEST(CommonPrint, FrameAndTitlesOnTheA4Page) {
  const CommonWindowRecord w = a_window();
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape);
    const double pw = landscape ? 297 : 210, ph = landscape ? 210 : 297, dpi = 150;
    PrintBoxes b;
    b.x_title = "Wavelength (A)";
    b.landscape = landscape;
    const PrintLayout l = PreparePicturesForPlot(b, pw, ph);
    platform::Canvas page(static_cast<int>(std::lround(pw / 25.4 * dpi)), static_cast<int>(std::lround(ph / 25.4 * dpi)));
    const PrintedPage p = MakePrintPage(page, w, l, b, dpi);
    if (const char* keep = std::getenv("TELK_KEEP_PRINT_PAGE")) page.image().save(QString(keep) + (landscape ? "_l.png" : "_p.png"));
    const double mm = dpi / 25.4;
    // The page spans 1.01 times the scaled range: the frame starts at FracLeft / 1.01 of the page.
    EXPECT_NEAR(p.frame_left / mm, pw * l.FracLeft / 1.01, 0.3);
    EXPECT_NEAR((p.frame_right - p.frame_left) / mm, pw * (l.FracRight - l.FracLeft + 0.01) / 1.01, 0.3);
    if (!landscape) {
      EXPECT_NEAR(p.frame_left / mm, 19.8, 0.3);
      EXPECT_NEAR((p.frame_right - p.frame_left) / mm, 73.4, 0.3);
    }
    EXPECT_EQ(page.pixel(p.frame_left, (p.frame_top + p.frame_bottom) / 2), (platform::Rgb{0, 0, 0}));
    // The Y title: centred on the vertical middle of the data area, left of the frame.
    const double middle = ((1 - l.FracTop) + (1 - l.FracBottom)) / 2 * page.height();
    EXPECT_NEAR(p.y_title_centre_y, middle, 1.0);
    EXPECT_LT(p.y_title_centre_x, p.frame_left);
    // Its ink lies in a tall narrow box around that centre.
    int top = page.height(), bottom = -1;
    for (int y = p.frame_top; y <= p.frame_bottom; ++y)
      for (int x = p.y_title_centre_x - 6; x <= p.y_title_centre_x + 6; ++x)
        if (page.pixel(x, y) != platform::Rgb{255, 255, 255}) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(bottom, 0);
    EXPECT_GT(bottom - top, 100);  // "Relative Intensity" upward at 10 points, 150 dpi
    EXPECT_NEAR((top + bottom) / 2.0, middle, 6.0);
    // The X labels lie under the frame, the Y labels right of it; the X title under the labels.
    bool x_label = false, y_label = false;
    for (const PlotText& t : p.texts) {
      if (t.text == "6560") {
        x_label = true;
        EXPECT_GT(t.y, p.frame_bottom);
      }
      if (t.text == ".6") {
        y_label = true;
        EXPECT_GT(t.x, p.frame_right);
      }
    }
    EXPECT_TRUE(x_label);
    EXPECT_TRUE(y_label);
  }
}

}  // namespace
}  // namespace telk::specbench
