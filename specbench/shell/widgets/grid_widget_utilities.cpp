/*
 * Lets a QTableWidget use the width fitting written for TextGrid: texts and widths are copied into
 * a grid, fitted there, and only the widths come back. Colouring skips the grid and works on the
 * table's own items.
 */
#include "specbench/shell/widgets/grid_widget_utilities.hpp"

#include <QFontMetrics>
#include <QTableWidget>

#include "platform/gui/canvas.hpp"
#include "specbench/shell/text_grid.hpp"

namespace telk::specbench {
namespace {

// The table's texts as the logic's grid: row 0 the header.
TextGrid texts_of(const QTableWidget& t) {
  TextGrid g;
  // One row more than the table has, so table row r lands in grid row r + 1.
  g.resize(t.rowCount() + 1, t.columnCount());
  for (int c = 0; c < t.columnCount(); ++c) {
    if (const QTableWidgetItem* h = t.horizontalHeaderItem(c)) g.cells[0][c] = h->text().toStdString();
    for (int r = 0; r < t.rowCount(); ++r) {
      if (const QTableWidgetItem* i = t.item(r, c)) g.cells[r + 1][c] = i->text().toStdString();
    }
    g.col_width_twips[c] = t.columnWidth(c) * platform::kTwipsPerPixel;
  }
  return g;
}

// A cell that was never filled has no item and so nothing to hold a background; the table owns the
// one made here.
QTableWidgetItem* item_at(QTableWidget& t, int r, int c) {
  QTableWidgetItem* i = t.item(r, c);
  if (i == nullptr) {
    i = new QTableWidgetItem;
    t.setItem(r, c, i);
  }
  return i;
}

}  // namespace

void AutoFitGridColumns(QTableWidget& grid, bool include_fixed_rows, bool start_from_zero, int32_t first_col,
                        int32_t last_col, int32_t margin_px) {
  TextGrid g = texts_of(grid);
  const QFontMetrics metrics(grid.font());
  AutoFitGridColumns(
      g, [&metrics](std::string_view s) { return metrics.horizontalAdvance(QString::fromUtf8(s.data(), static_cast<int>(s.size()))); },
      include_fixed_rows, start_from_zero, first_col, last_col, margin_px);
  // Back from twips to pixels, the inverse of the product in texts_of, so a column the fit left
  // alone keeps its width.
  for (int c = 0; c < grid.columnCount(); ++c) grid.setColumnWidth(c, g.col_width_twips[c] / platform::kTwipsPerPixel);
}

void ColorGridColumn(QTableWidget& grid, int32_t col, platform::Rgb colour) {
  if (col < 0 || col >= grid.columnCount()) return;
  for (int r = 0; r < grid.rowCount(); ++r) item_at(grid, r, col)->setBackground(QColor(colour.r, colour.g, colour.b));
}

void ColorGridRow(QTableWidget& grid, int32_t row, platform::Rgb colour) {
  if (row < 0 || row >= grid.rowCount()) return;
  for (int c = 0; c < grid.columnCount(); ++c) item_at(grid, row, c)->setBackground(QColor(colour.r, colour.g, colour.b));
}

}  // namespace telk::specbench
