// The surface plot: its label, the pixels of a one-cell plot, the checkerboard of the cells for even and odd
// boxes, blanks and huge values, drawing in slices and cancelling, and the command's refusals.
#include "imagebench/image/surface_plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "imagebench/image/tests/blank_images.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace telk::imagebench {
namespace {

using platform::Rgb;

using telk::testing::blank_image;
using telk::testing::set_pixel;

int count_non_black(const platform::Canvas& c) {
  int n = 0;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) n += c.pixel(x, y) == kSurfaceBackground ? 0 : 1;
  return n;
}

TEST(SurfacePlot, LabelDescribesTheBoxAndItsFirstMaximum) {
  LoadedImage image = blank_image(30, 20, 0.0F);
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 30; ++x) set_pixel(image, x, y, static_cast<float>(x + 100 * y));
  set_pixel(image, 12, 6, 2000.5F);
  set_pixel(image, 15, 8, 2000.5F);  // a later equal maximum keeps the first place
  SurfacePlot plot(image, ImageBox{10, 19, 5, 9});
  EXPECT_EQ(plot.label1(), "X = 10 to 19 (10)\r\nY = 5 to 9 (5)\r\nMax= 2000.5 in (12:6)");
  EXPECT_EQ(plot.label2(), "Select plot type (XY or YX)");
  EXPECT_EQ(plot.plot_type(), SurfacePlotType::None);
  EXPECT_TRUE(plot.options_visible());
  EXPECT_EQ(plot.minimum(), 510.0F);
  EXPECT_EQ(count_non_black(plot.display()), 0);
}

// A flat 2 x 2 box in "XY": one cell, a diamond. L = 2, range 0, top0 = 2, bottom0 = -2, margin 1, so the picture
// spans Y = 3 .. -3 over its 321 rows and X = 1 .. 3 over its 545 columns. The corners (k, m) = (1, 2), (2, 2),
// (2, 1), (1, 1) lie at (X, Y) = (2, 1), (3, 0), (2, -1), (1, 0): pixels (272, 107), (545, 160), (272, 214) and
// (0, 160) (272.5 and 160.5 round to even).
TEST(SurfacePlot, FlatTwoByTwoBoxDrawsOneDiamond) {
  const LoadedImage image = blank_image(8, 8, 7.0F);
  SurfacePlot plot(image, ImageBox{3, 4, 5, 6});
  EXPECT_EQ(plot.max_column(), 3);
  EXPECT_EQ(plot.max_row(), 5);
  int cells = 0;
  std::pair<int, int> first_corner;
  plot.on_cell = [&](int c, int r, Rgb colour) {
    ++cells;
    first_corner = {c, r};
    EXPECT_EQ(colour, kSurfaceCellFirst);
  };
  ASSERT_TRUE(plot.choose(SurfacePlotType::XY));
  EXPECT_TRUE(plot.drawing_in_progress());
  EXPECT_EQ(plot.button_caption(), "Cancel...");
  EXPECT_EQ(plot.label2(), "Please, Wait");
  EXPECT_FALSE(plot.options_visible());
  plot.finish();
  EXPECT_EQ(cells, 1);
  EXPECT_EQ(first_corner, std::make_pair(3, 6));  // the back corner (frX1, frY2)
  const platform::Canvas& d = plot.display();
  EXPECT_EQ(d.pixel(272, 107), kSurfaceCellFirst);
  EXPECT_EQ(d.pixel(272, 214), kSurfaceCellFirst);
  EXPECT_EQ(d.pixel(0, 160), kSurfaceCellFirst);
  EXPECT_EQ(d.pixel(544, 160), kSurfaceCellFirst);  // the last column before the right corner (545, 160)
  EXPECT_EQ(d.pixel(272, 160), kSurfaceBackground);  // inside: nothing is filled
  EXPECT_EQ(d.pixel(272, 106), kSurfaceBackground);
  EXPECT_EQ(plot.button_caption(), "OK");
  EXPECT_FALSE(plot.label2_visible());
  EXPECT_TRUE(plot.options_visible());
}

// Cells sharing an edge always differ, whatever the parity of the box, and the first cell has the first colour.
TEST(SurfacePlot, CellsFormACheckerboard) {
  const std::pair<int, int> sizes[] = {{2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 6}, {7, 2}};
  LoadedImage image = blank_image(20, 20, 0.0F);
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 20; ++x) set_pixel(image, x, y, static_cast<float>((x * 7 + y * 3) % 5));
  for (const auto& [nx, ny] : sizes) {
    for (SurfacePlotType type : {SurfacePlotType::XY, SurfacePlotType::YX}) {
      SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny) + (type == SurfacePlotType::XY ? " XY" : " YX"));
      const ImageBox box{4, 4 + nx - 1, 2, 2 + ny - 1};
      SurfacePlot plot(image, box);
      // Key: the cell's lower-left grid position (column, row), whatever corner the drawing starts from.
      std::map<std::pair<int, int>, Rgb> colour;
      bool first = true;
      plot.on_cell = [&](int c, int r, Rgb rgb) {
        const std::pair<int, int> key = type == SurfacePlotType::XY ? std::make_pair(c, r - 1) : std::make_pair(c - 1, r);
        if (first) {
          EXPECT_EQ(rgb, kSurfaceCellFirst);
          EXPECT_EQ(key, type == SurfacePlotType::XY ? std::make_pair(box.x1, box.y2 - 1)
                                                      : std::make_pair(box.x2 - 1, box.y1));
          first = false;
        }
        EXPECT_TRUE(colour.emplace(key, rgb).second) << "a cell drawn twice";
      };
      ASSERT_TRUE(plot.choose(type));
      plot.finish();
      ASSERT_EQ(colour.size(), static_cast<std::size_t>((nx - 1) * (ny - 1)));
      for (const auto& [key, rgb] : colour) {
        EXPECT_TRUE(rgb == kSurfaceCellFirst || rgb == kSurfaceCellSecond);
        for (const auto& next : {std::make_pair(key.first + 1, key.second), std::make_pair(key.first, key.second + 1)}) {
          auto it = colour.find(next);
          if (it != colour.end()) {
            EXPECT_NE(it->second, rgb) << key.first << "," << key.second;
          }
        }
      }
    }
  }
}

TEST(SurfacePlot, SameTypeTwiceDrawsOnceAndSwitchingRedraws) {
  const LoadedImage image = blank_image(8, 8, 1.0F);
  SurfacePlot plot(image, ImageBox{1, 3, 1, 3});
  ASSERT_TRUE(plot.choose(SurfacePlotType::YX));
  EXPECT_FALSE(plot.choose(SurfacePlotType::XY)) << "no second drawing while one runs";
  plot.finish();
  const QImage yx = plot.display().image();
  EXPECT_FALSE(plot.choose(SurfacePlotType::YX));
  ASSERT_TRUE(plot.choose(SurfacePlotType::XY));
  plot.finish();
  EXPECT_NE(plot.display().image(), yx);
  ASSERT_TRUE(plot.choose(SurfacePlotType::YX));
  plot.finish();
  // The labels of a later plot take the colour of the last cell before: only they may differ.
  EXPECT_EQ(count_non_black(plot.display()), [&] {
    int n = 0;
    for (int y = 0; y < yx.height(); ++y)
      for (int x = 0; x < yx.width(); ++x) n += QColor(yx.pixel(x, y)) == QColor(0, 0, 0) ? 0 : 1;
    return n;
  }());
}

// Blanks are in the label's maximum but drawn on the floor and left out of the range: the plot of a flat box
// with a blank is the plot of the flat box.
TEST(SurfacePlot, BlanksStayInTheLabelAndLieOnTheFloor) {
  const LoadedImage flat = blank_image(6, 6, 10.0F);
  SurfacePlot reference(flat, ImageBox{2, 4, 2, 4});
  reference.choose(SurfacePlotType::XY);
  reference.finish();
  for (float blank : {1e30F, -1e30F, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(blank);
    LoadedImage image = flat;
    set_pixel(image, 3, 3, blank);
    SurfacePlot plot(image, ImageBox{2, 4, 2, 4});
    if (blank == 1e30F) {
      EXPECT_EQ(plot.label1(), "X = 2 to 4 (3)\r\nY = 2 to 4 (3)\r\nMax= 1E+30 in (3:3)");
    }
    ASSERT_TRUE(plot.choose(SurfacePlotType::XY));
    plot.finish();
    EXPECT_EQ(plot.display().image(), reference.display().image());
  }
}

// Values whose heights and range lie beyond 32 bits are held there; the drawing ends with pixels on the picture.
TEST(SurfacePlot, HugeValuesAreClampedTo32Bits) {
  LoadedImage image = blank_image(6, 6, 0.0F);
  set_pixel(image, 2, 2, 3e9F);
  set_pixel(image, 3, 3, -3e9F);
  set_pixel(image, 4, 2, 9e29F);
  SurfacePlot plot(image, ImageBox{2, 4, 2, 4});
  for (SurfacePlotType type : {SurfacePlotType::XY, SurfacePlotType::YX}) {
    ASSERT_TRUE(plot.choose(type));
    plot.finish();
    EXPECT_EQ(plot.cells_drawn(), 4);
    EXPECT_GT(count_non_black(plot.display()), 20);
  }
}

TEST(SurfacePlot, DrawingRunsInSlicesAndCancelStopsIt) {
  LoadedImage image = blank_image(80, 80, 0.0F);
  for (int y = 1; y <= 80; ++y)
    for (int x = 1; x <= 80; ++x) set_pixel(image, x, y, static_cast<float>((x * y) % 17));
  SurfacePlot plot(image, ImageBox{1, 80, 1, 80});
  ASSERT_TRUE(plot.choose(SurfacePlotType::XY));
  EXPECT_FALSE(plot.draw_some(100));
  EXPECT_EQ(plot.cells_drawn(), 100);
  EXPECT_FALSE(plot.draw_some(1000));
  EXPECT_EQ(plot.cells_drawn(), 1100);
  EXPECT_EQ(count_non_black(plot.display()), 0) << "a half-drawn plot never shows";
  plot.cancel();
  EXPECT_FALSE(plot.drawing_in_progress());
  EXPECT_TRUE(plot.draw_some(100));
  EXPECT_EQ(plot.cells_drawn(), 1100);
  EXPECT_EQ(count_non_black(plot.display()), 0);
}

TEST(RunSurfacePlot, TooSmallBoxNoImageAndAWindow) {
  LoadedImage image = blank_image(10, 10, 1.0F);
  platform::ScriptedDialogs dialogs;
  int shown = 0;
  const auto show = [&](SurfacePlot& plot) {
    ++shown;
    EXPECT_EQ(plot.cell_count(), 1);
  };
  EXPECT_FALSE(RunSurfacePlot(image, SelectionBox{3, 3, 1, 9}, 1, 1, dialogs, show));  // one column
  ASSERT_EQ(dialogs.records().size(), 1U);
  EXPECT_EQ(dialogs.records()[0].text, "Too small box");
  EXPECT_EQ(dialogs.records()[0].buttons, platform::MessageButtons::OK);
  EXPECT_FALSE(RunSurfacePlot(image, SelectionBox{1, 9, 4, 4}, 1, 1, dialogs, show));  // one row
  EXPECT_EQ(dialogs.records().size(), 2U);
  EXPECT_TRUE(RunSurfacePlot(image, SelectionBox{3, 4, 5, 6}, 1, 1, dialogs, show));
  EXPECT_EQ(shown, 1);
  image.path.clear();
  EXPECT_FALSE(RunSurfacePlot(image, SelectionBox{3, 4, 5, 6}, 1, 1, dialogs, show));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(dialogs.records().size(), 2U);
}

}  // namespace
}  // namespace telk::imagebench
