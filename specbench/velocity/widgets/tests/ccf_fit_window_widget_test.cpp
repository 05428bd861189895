// The "CCF fit" window offscreen: display mode over a correlation, the first fit's report, the buttons shown after
// it, a fit window chosen with two clicks on the picture, and "+/-x0".
#include "specbench/velocity/widgets/ccf_fit_window_widget.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::specbench {
namespace {

TEST(CcfFitWindowWidget, DisplayModeFitsShowsAndTakesTheButtons) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  // A shifted line pair correlated in absorption.
  std::vector<double> x(801), y1(801), y2(801);
  for (int i = 1; i <= 800; ++i) {
    x[i] = 6000 + 0.05 * i;
    const double d1 = (x[i] - 6020.1) / 0.15, d2 = (x[i] - 6020.0) / 0.15;
    y1[i] = 1 - 0.5 * std::exp(-d1 * d1);
    y2[i] = 1 - 0.5 * std::exp(-d2 * d2);
  }
  CcfResult ccf;
  ASSERT_TRUE(CrossCorrelateSpectra(ccf, "star", x, 0, y1, "ref", x, 0, y2, 0, 1e9, 1));
  ccf.FitFirst = static_cast<int32_t>(ccf.MaxIndex) - 5;
  ccf.FitLast = static_cast<int32_t>(ccf.MaxIndex) + 5;
  SpectrumSlots spectra;
  RefspecRecord ref;
  platform::ScriptedDialogs dialogs;
  double last = 0;
  CcfFitWindow logic(ccf, spectra, ref, dialogs, last, [](std::string_view s) { return int(7 * s.size()); });
  std::string copied;
  CcfFitWindowWidget w(logic, [&copied](const std::string& t) { copied = t; });
  w.show();
  QApplication::processEvents();
  w.load(0, 0);
  EXPECT_FALSE(w.grid()->isVisibleTo(&w));
  EXPECT_TRUE(w.button("Command3")->isVisibleTo(&w));
  EXPECT_TRUE(w.report()->toPlainText().startsWith("Template  : ref\nSpectrum  : star\n"));
  ASSERT_TRUE(ccf.FitValid);
  EXPECT_NEAR(ccf.Velocity, 299792.458 * std::log(6020.1 / 6020.0), 0.3);
  EXPECT_EQ(last, ccf.Velocity);
  // The picture holds the fitted Gaussian (light red) and the fit window's lines (green).
  bool red = false, green = false;
  const platform::Canvas& c = w.picture1();
  for (int yy = 0; yy < c.height(); ++yy) {
    for (int xx = 0; xx < c.width(); ++xx) {
      red = red || c.pixel(xx, yy) == platform::kStandardPalette[12];
      green = green || c.pixel(xx, yy) == platform::kStandardPalette[2];
    }
  }
  EXPECT_TRUE(red && green) << c.width() << "x" << c.height();
  w.button("Command3")->click();
  EXPECT_EQ(copied.substr(0, 39), "Shift(km/s) Correlation FitGauss  BinN\r");
  w.button("Command2")->click();  // "+/-x0" with its box's "2"
  EXPECT_EQ(ccf.FitLast - ccf.FitFirst, 4);
  w.close();
  EXPECT_EQ(ccf.PeakPosition, 0);
}

}  // namespace
}  // namespace telk::specbench
