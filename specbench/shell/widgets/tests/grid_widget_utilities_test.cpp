// The grid services on a QTableWidget: a header wider than every cell sets the column's width (plus 8 pixels), and
// colouring leaves other cells and indexes beyond the table alone.
#include "specbench/shell/widgets/grid_widget_utilities.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTableWidget>

#include "tools/testsupport/qt_test_app.hpp"

namespace telk::specbench {
namespace {

TEST(GridWidgetUtilities, HeaderWidthAndColours) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  QTableWidget t(2, 2);
  t.setHorizontalHeaderItem(0, new QTableWidgetItem("a rather long header"));
  t.setHorizontalHeaderItem(1, new QTableWidgetItem("n"));
  t.setItem(0, 0, new QTableWidgetItem("x"));
  t.setItem(1, 1, new QTableWidgetItem("a longer cell text"));
  AutoFitGridColumns(t, true, true, 0, -1, 8);
  const QFontMetrics m(t.font());
  EXPECT_EQ(t.columnWidth(0), m.horizontalAdvance("a rather long header") + 8);
  EXPECT_EQ(t.columnWidth(1), m.horizontalAdvance("a longer cell text") + 8);
  ColorGridRow(t, 1, {255, 255, 0});
  ColorGridColumn(t, 5, {255, 0, 0});
  EXPECT_EQ(t.item(1, 0)->background().color(), QColor(255, 255, 0));
  EXPECT_EQ(t.item(0, 0)->background().style(), Qt::NoBrush);
}

}  // namespace
}  // namespace telk::specbench
