// The grids of texts: column widths fitted to the widest text, and coloured rows and columns.
#include "specbench/shell/text_grid.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/gui/colours.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;

TEST(GridUtilities, ColumnsFitTheirWidestTextPlusTheMargin) {
  TextGrid g;
  g.resize(3, 3);
  g.cells = {{"n", "FileName & Object", "Do fit"}, {"1", "/a.fits", "x"}, {"12", "/data/longer/name.fits", ""}};
  // A measure of 7 pixels a character (the widget measures in the grid's font).
  const TextMeasure seven = [](std::string_view s) { return static_cast<int>(7 * s.size()); };
  AutoFitGridColumns(g, seven, true, true, 0, -1, 8);
  EXPECT_EQ(g.col_width_twips, (std::vector<int32_t>{(14 + 8) * 15, (22 * 7 + 8) * 15, (6 * 7 + 8) * 15}));
  // Without the fixed row the header no longer counts; "Do fit" is wider than "x".
  AutoFitGridColumns(g, seven, false, true, 2, 2, 8);
  EXPECT_EQ(g.col_width_twips[2], (7 + 8) * 15);
  // Starting from the present width never shrinks a column.
  AutoFitGridColumns(g, seven, false, false, 2, 2, 0);
  EXPECT_EQ(g.col_width_twips[2], (7 + 8) * 15);
}

TEST(GridUtilities, ColouringSkipsFixedCellsAndIndexesBeyondTheGrid) {
  TextGrid g;
  g.resize(3, 3);
  g.fixed_cols = 1;
  const platform::Rgb yellow = kStandardPalette[14], white = kStandardPalette[15];
  ColorGridColumn(g, 1, yellow);
  EXPECT_EQ(g.back[0][1], white);  // header row fixed
  EXPECT_EQ(g.back[1][1], yellow);
  EXPECT_EQ(g.back[2][1], yellow);
  ColorGridRow(g, 2, kStandardPalette[12]);
  EXPECT_EQ(g.back[2][0], white);  // fixed column
  EXPECT_EQ(g.back[2][2], kStandardPalette[12]);
  const auto before = g.back;
  ColorGridColumn(g, 3, yellow);
  ColorGridRow(g, 7, yellow);
  EXPECT_EQ(g.back, before);
}

}  // namespace
}  // namespace telk::specbench
