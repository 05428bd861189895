// The grids of texts that several windows of the spectrum workbench show (tables of measurements, datasets,
// correlation fits) as their logic keeps them: the cells, column widths fitted to the texts, coloured rows and
// columns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/colours.hpp"

namespace telk::specbench {

// A grid of texts as the windows' logic keeps it: cells[row][column], the first fixed_rows rows and fixed_cols
// columns being the fixed (header) cells; column widths in twips; a background colour per cell.
struct TextGrid {
  int32_t fixed_rows = 1;
  int32_t fixed_cols = 0;
  std::vector<std::vector<std::string>> cells;
  std::vector<int32_t> col_width_twips;
  std::vector<std::vector<platform::Rgb>> back;

  int32_t rows() const { return static_cast<int32_t>(cells.size()); }
  int32_t cols() const { return cells.empty() ? 0 : static_cast<int32_t>(cells.front().size()); }
  // rows x cols empty cells, white backgrounds, widths 0.
  void resize(int32_t rows, int32_t cols);
};

// The width in screen pixels of a text in the grid's font.
using TextMeasure = std::function<int(std::string_view)>;

// AutoFitGridColumns - sets the width of columns first..last (last -1: the grid's last column) to the widest text
// of the column's cells (the fixed rows included when include_fixed_rows; starting from 0 when start_from_zero,
// else from the present width) plus margin_px pixels, in twips (15 a pixel). Every caller passes true, true,
// 0, -1 and 8, or a column range.
void AutoFitGridColumns(TextGrid& grid, const TextMeasure& measure_px, bool include_fixed_rows,
                        bool start_from_zero, int32_t first_col, int32_t last_col, int32_t margin_px);

// ColorGridColumn, ColorGridRow - the background of the non-fixed cells of one column (rows from the first
// non-fixed one) or one row (columns from the first non-fixed one); an index beyond the grid does nothing.
void ColorGridColumn(TextGrid& grid, int32_t col, platform::Rgb colour);
void ColorGridRow(TextGrid& grid, int32_t row, platform::Rgb colour);

}  // namespace telk::specbench
