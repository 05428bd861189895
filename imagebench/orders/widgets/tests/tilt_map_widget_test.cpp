// Offscreen smoke test of the slit-tilt map window: load, the width box's handler, Initialize, Save map refused
// without a mask, a screenshot.
#include "imagebench/orders/widgets/tilt_map_widget.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

// Drives the window through its own controls, so the signal path from box or button to the logic
// and back to the labels is covered. The widget is declared after the variables its context refers
// to and is therefore destroyed before them.
TEST(TiltMapWidgetSmoke, LoadsTheMapAndTakesTheButtons) {
  telk::testing::ensure_qt_application("orders_widget_tests");
  telk::testing::ScratchDir dir;
  const std::string map = (dir / "a.tilt-map").string();
  // Two lines go in but one knot is expected after loading, the one of order 1.
  telk::testing::write_file(map, " 2             400 \r\n 1            80.5000       0.0400\r\n");
  Matrix<float> image(400, 300, 1.0f);
  ApertureTable none;
  TiltMapKnots knots;
  std::int16_t xcut = 5, up = 5, down = 5, stp = 100;
  double lo = 1000, hi = 40000;
  platform::ScriptedDialogs dialogs;
  int refreshed = 0;
  TiltMapWidget widget(nullptr);
  widget.open(std::make_unique<TiltMapWindow>(
      TiltMapWindowContext{image, none, knots, {xcut, up, down, lo, hi, stp}, map, "", [&] { ++refreshed; }, {}},
      dialogs));
  ASSERT_TRUE(widget.is_open());
  EXPECT_EQ(widget.box(11)->text().toStdString(), "1000");
  EXPECT_EQ(knots.count(), 1);
  EXPECT_FALSE(widget.button("Save map")->isEnabled());
  // setText() emits textChanged, which runs the width handler; the minus sign is dropped and 7
  // arrives in the caller's `xcut`.
  widget.box(5)->setText("-7");
  EXPECT_EQ(xcut, 7);
  // Save map starts disabled, and a click on a disabled button does nothing, so it has to be
  // enabled first.
  widget.enable_save_map();
  EXPECT_TRUE(widget.button("Save map")->isEnabled());
  widget.button("Save map")->click();  // no mask: refused, the map stays
  EXPECT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(telk::testing::read_file(map), " 2             400 \r\n 1            80.5000       0.0400\r\n");
  const char* out = std::getenv("TELK_SCREENSHOT_DIR");
  if (out != nullptr) widget.grab().save(QString(out) + "/tilt_map.png");
  // Initialize takes the count from 1 to 0 and calls the refresh callback once.
  widget.button("Initialize")->click();
  EXPECT_EQ(knots.count(), 0);
  EXPECT_EQ(refreshed, 1);
  widget.unload();
  EXPECT_FALSE(widget.is_open());
}

}  // namespace
}  // namespace telk::orders
