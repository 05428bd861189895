// Offscreen smoke test of the order finder window: find on a frame of bands, keys and the mouse on the plot,
// the listing shown, a screenshot saved.
#include "imagebench/orders/widgets/order_finder_widget.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "imagebench/orders/order_finder_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

TEST(OrderFinderWidgetSmoke, FindsListsAndTakesKeysOnRelease) {
  telk::testing::ensure_qt_application("orders_widget_tests");
  Matrix<float> image(300, 400, 100.0f);
  for (int x = 1; x <= 300; ++x)
    for (int y = 1; y <= 400; ++y)
      for (int k = 0; k < 12; ++k)
        image(x, y) += static_cast<float>(4000 * std::exp(-0.5 * std::pow((y - 40.0 - 29 * k) / 1.8, 2)));
  MaskMarks marks;
  MaskCreateSettings create;
  create.marginY1 = 20;
  create.marginY2 = 20;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  OrderTracingView view;
  OrderFinderWidget widget(nullptr);
  widget.open(std::make_unique<OrderFinder>(OrderFinderContext{image, marks, create, 5, {}, {}, {}}, dialogs,
                                            progress, view, widget));
  ASSERT_TRUE(widget.is_open());
  EXPECT_EQ(widget.logic()->window_text, "44");  // one and a half of the orders' 29-row spacing
  widget.logic()->window_text = "60";
  widget.refresh();
  widget.button("find")->click();
  EXPECT_EQ(widget.logic()->candidates().size(), 12u) << widget.logic()->listing;
  EXPECT_TRUE(widget.listing()->toPlainText().startsWith(" N      gC       EW       width    dx \n  1     40.0"));
  // D on release deletes the candidate nearest to the cursor; an auto-repeated release does nothing, nor does a
  // release whose press went elsewhere (a dialog closed by that key).
  widget.logic()->last_x = 41;
  QKeyEvent stray(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, "d");
  QApplication::sendEvent(widget.plot(), &stray);
  EXPECT_EQ(widget.logic()->candidates().size(), 12u);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d");
  QApplication::sendEvent(widget.plot(), &press);
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, "d", true);
  QApplication::sendEvent(widget.plot(), &repeat);
  EXPECT_EQ(widget.logic()->candidates().size(), 12u);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, "d");
  QApplication::sendEvent(widget.plot(), &release);
  EXPECT_EQ(widget.logic()->candidates().size(), 11u);
  QApplication::sendEvent(widget.plot(), &release);  // the press was spent by the first release
  EXPECT_EQ(widget.logic()->candidates().size(), 11u);
  const char* out = std::getenv("TELK_SCREENSHOT_DIR");
  if (out != nullptr) widget.grab().save(QString(out) + "/order_finder.png");
  int shown = 0;
  widget.on_show_mask_tool = [&] { ++shown; };
  widget.button("Close")->click();
  EXPECT_FALSE(widget.is_open());
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace telk::orders
