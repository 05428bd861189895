// telk20t's printed Common window: the layout boxes as "OK" reads them, the picture held to the page, and the
// shown range landing at the chosen millimetres on the picture.
#include "specbench/common_window/classic_print.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace telk::specbench {
namespace {

TEST(ClassicPrint, BoxesAreReadClampedAndReducedToThePage) {
  const double mm_twips = 56.7 / (1440.0 / 25.4);  // the picture's millimetre
  const struct {
    const char* boxes[4];  // top, left, width, height
    int top, left, width, height;
    const char* message;
  } rows[] = {
      {{"20", "20", "90", "90"}, 20, 20, 90, 90, nullptr},
      {{"-1", "200", "9", "500"}, 0, 0, 10, 10, nullptr},
      {{"-0.9", "199.4", "9.5", "abc"}, -1, 199, 10, 10, nullptr},  // -0.9 is taken, rounded; 199 + 10 fits 210
      {{"12.5", "0", "x", "499.6"}, 10, 0, 10, 287, "Top and Height values are too large. Reduced."},
      {{"0", "150", "100", "50"}, 0, 10, 200, 50, "Left and Width values are too large. Reduced."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.boxes[0] + std::string(",") + r.boxes[1] + "," + r.boxes[2] + "," + r.boxes[3]);
    platform::ScriptedDialogs dialogs;
    const ClassicPrintLayout l = ReadClassicPrintBoxes(r.boxes[0], r.boxes[1], r.boxes[2], r.boxes[3], 210, 297, dialogs);
    EXPECT_EQ(l.top, r.top);
    EXPECT_EQ(l.left, r.left);
    EXPECT_EQ(l.width, r.width);
    EXPECT_EQ(l.height, r.height);
    if (r.message) {
      ASSERT_EQ(dialogs.records().size(), 1u);
      EXPECT_EQ(dialogs.records()[0].text, r.message);
    } else {
      EXPECT_TRUE(dialogs.records().empty());
    }
  }
  platform::ScriptedDialogs dialogs;
  const ClassicPrintLayout l = ReadClassicPrintBoxes("20", "30", "90", "60", 210, 297, dialogs);
  EXPECT_NEAR(l.picture_width_mm, 135 * mm_twips, 1e-9);
  EXPECT_NEAR(l.picture_height_mm, 95 * mm_twips, 1e-9);
}

TEST(ClassicPrint, TheShownRangeLandsAtTheChosenMillimetres) {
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
  w.ViewXMin = 6552;
  w.ViewXMax = 6568;
  w.ViewYMin = 0.3;
  w.ViewYMax = 1.1;
  RecomputeSpans(w);
  platform::ScriptedDialogs dialogs;
  const ClassicPrintLayout l = ReadClassicPrintBoxes("20", "30", "90", "60", 210, 297, dialogs);
  const std::array<double, 4> s = ClassicPictureScale(w, l);
  // Independent mapping: x = ViewXMin at 30 mm, ViewXMax at 120 mm; y = ViewYMax at 20 mm, ViewYMin at 80 mm.
  auto mm_x = [&](double x) { return (x - s[0]) / (s[2] - s[0]) * l.picture_width_mm; };
  auto mm_y = [&](double y) { return (s[1] - y) / (s[1] - s[3]) * l.picture_height_mm; };
  EXPECT_NEAR(mm_x(6552), 30, 1e-9);
  EXPECT_NEAR(mm_x(6568), 120, 1e-9);
  EXPECT_NEAR(mm_y(1.1), 20, 1e-9);
  EXPECT_NEAR(mm_y(0.3), 80, 1e-9);

  // Drawn at 10 pixels per mm: the light-grey frame's left and right columns on the middle row.
  platform::Canvas picture(static_cast<int>(std::lround(l.picture_width_mm * 10)),
                           static_cast<int>(std::lround(l.picture_height_mm * 10)));
  const CommonDrawing drawn = DrawClassicPrintPicture(picture, w, l, false, false, dialogs);
  ASSERT_TRUE(drawn.drawn);
  EXPECT_TRUE(dialogs.records().empty());
  const platform::Rgb grey = *platform::standard_colour(7);
  std::vector<int> columns;
  for (int x = 0; x < picture.width(); ++x)
    if (picture.pixel(x, 500) == grey) columns.push_back(x);
  ASSERT_GE(columns.size(), 2u);
  EXPECT_NEAR(columns.front(), 300, 1.5);
  EXPECT_NEAR(columns.back(), 1200, 1.5);
  // The dataset number "1" is printed left of the frame.
  ASSERT_FALSE(drawn.texts.empty());
  EXPECT_EQ(drawn.texts.front().text, "1");
  EXPECT_LT(drawn.texts.front().x, 6552);

  // No range to draw: the failure message, the range kept.
  w.ViewXMax = w.ViewXMin;
  const CommonDrawing failed = DrawClassicPrintPicture(picture, w, l, false, false, dialogs);
  EXPECT_TRUE(failed.failed);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "ERROR: PlotFree2 module crashed...");
  EXPECT_EQ(w.ViewXMax, 6552);
}

}  // namespace
}  // namespace telk::specbench
