// The back end's order export into a real Common window record: the dataset's points and fields, the window's
// spacing, limits and active dataset, and the shift menus of its mode state.
#include "specbench/common_window/common_window_target.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"

namespace telk::specbench {
namespace {

TEST(CommonWindowTarget, AnOrderExportLandsInTheWindowsRecord) {
  SpectrumRecord r = fixtures::OneOrder(std::vector<double>(300, 0.0), 5000.0, 0.05);
  for (int i = 1; i <= 300; ++i) r.Flux(i, 1) = static_cast<float>(i);
  r.ObjectName = "Vega";
  r.FilePath = "/d/vega.fits";
  r.ViewFirstPixel = 101;
  r.ViewLastPixel = 200;
  CommonWindowRecord w;
  CommonMenus menus;
  CommonWindowRecordTarget target(w, &menus);
  platform::ScriptedDialogs dialogs;
  ASSERT_TRUE(AddOrderToCommonWindow(r, target, dialogs, false, true, true));
  ASSERT_EQ(w.ListCount, 1);
  EXPECT_EQ(w.DatasetCount, 1);
  EXPECT_EQ(w.ActiveDataset, 1);
  const CommonDataset& d = w.Datasets.at(0);
  EXPECT_EQ(d.PointCount, 100);
  ASSERT_EQ(d.XData.size(), 100u);
  EXPECT_NEAR(d.XData.front(), 5005.0, 1e-9);
  EXPECT_NEAR(d.XData.back(), 5009.95, 1e-9);
  EXPECT_EQ(d.YData.front(), 101.0);
  EXPECT_EQ(d.YData.back(), 200.0);
  EXPECT_EQ(d.Header, "Vega.1");
  EXPECT_EQ(d.FileName, "/d/vega.fits_1.txt");
  EXPECT_EQ(d.MultCoeff, 1.0);
  EXPECT_FALSE(d.Saved);
  EXPECT_DOUBLE_EQ(w.XStep, 0.01) << "step 0.05 A: log10 0.025 rounds to -2";
  EXPECT_TRUE(menus.Full && menus.Free && menus.ShiftX && menus.ShiftYmain);
  // Shown in full: the limits are the dataset's.
  EXPECT_NEAR(w.FullXMin, 5005.0, 1e-3);
  EXPECT_NEAR(w.FullXMax, 5009.95, 1e-3);
  EXPECT_EQ(w.FullYMin, 101.0);
  EXPECT_EQ(w.FullYMax, 200.0);
}

}  // namespace
}  // namespace telk::specbench
