// The grid services of text_grid.hpp for a QTableWidget on screen: column widths fitted to the texts in the
// table's own font, and coloured rows and columns. The header row counts as the fixed row.
#pragma once

#include <cstdint>

#include "platform/gui/colours.hpp"

class QTableWidget;

namespace telk::specbench {

// AutoFitGridColumns - columns first..last (-1: the last column) as wide as their widest text (the header's too
// when include_fixed_rows) plus margin_px pixels; from 0 when start_from_zero, else never narrower than now.
void AutoFitGridColumns(QTableWidget& grid, bool include_fixed_rows, bool start_from_zero, int32_t first_col,
                        int32_t last_col, int32_t margin_px);

// ColorGridColumn, ColorGridRow - the background of every cell of one column or one row (the header is apart);
// an index beyond the table does nothing; the current cell and the selection stay.
void ColorGridColumn(QTableWidget& grid, int32_t col, platform::Rgb colour);
void ColorGridRow(QTableWidget& grid, int32_t row, platform::Rgb colour);

}  // namespace telk::specbench
