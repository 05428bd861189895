/*
 * Sizes a grid, fits its column widths to the measured texts and paints the backgrounds of whole
 * columns or rows. The three vectors of the grid are parallel, so resize() sets them together, and
 * the colouring functions index the backgrounds by the limits they take from the cells.
 */
#include "specbench/shell/text_grid.hpp"

#include <algorithm>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::specbench {

using platform::kStandardPalette;

void TextGrid::resize(int32_t row_count, int32_t col_count) {
  // A negative count is taken as 0.
  const auto r = static_cast<std::size_t>(std::max(0, row_count));
  const auto c = static_cast<std::size_t>(std::max(0, col_count));
  cells.assign(r, std::vector<std::string>(c));
  back.assign(r, std::vector<platform::Rgb>(c, kStandardPalette[15]));
  col_width_twips.assign(c, 0);
}

void AutoFitGridColumns(TextGrid& grid, const TextMeasure& measure_px, bool include_fixed_rows,
                        bool start_from_zero, int32_t first_col, int32_t last_col, int32_t margin_px) {
  if (last_col == -1) last_col = grid.cols() - 1;
  const int32_t first_row = include_fixed_rows ? 0 : grid.fixed_rows;
  // Cells may have been assigned without resize(), so missing widths are added as 0.
  if (grid.col_width_twips.size() < static_cast<std::size_t>(grid.cols())) grid.col_width_twips.resize(grid.cols(), 0);
  for (int32_t c = std::max(0, first_col); c <= last_col && c < grid.cols(); ++c) {
    double widest = start_from_zero ? 0.0 : grid.col_width_twips[c] / static_cast<double>(platform::kTwipsPerPixel);
    for (int32_t r = first_row; r < grid.rows(); ++r) {
      widest = std::max(widest, static_cast<double>(measure_px(grid.cells[r][c])));
    }
    // Rounding undoes the division above: 100 twips are 6.67 pixels and must come back as 100. A
    // text of 14 pixels with a margin of 8 gives 210 + 120 = 330 twips.
    const auto twips = text::round_half_even(widest * platform::kTwipsPerPixel);
    grid.col_width_twips[c] = static_cast<int32_t>(twips + int64_t{margin_px} * platform::kTwipsPerPixel);
  }
}

void ColorGridColumn(TextGrid& grid, int32_t col, platform::Rgb colour) {
  if (col < 0 || col >= grid.cols()) return;
  for (int32_t r = grid.fixed_rows; r < grid.rows(); ++r) grid.back[r][col] = colour;
}

void ColorGridRow(TextGrid& grid, int32_t row, platform::Rgb colour) {
  if (row < 0 || row >= grid.rows()) return;
  for (int32_t c = grid.fixed_cols; c < grid.cols(); ++c) grid.back[row][c] = colour;
}

}  // namespace telk::specbench
