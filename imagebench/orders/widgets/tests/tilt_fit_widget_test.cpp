// The window of the tilt fit offscreen: a fit through its buttons, the plots and order buttons it shows, and the
// way back to the settings.

#include "imagebench/orders/widgets/tilt_fit_widget.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

void ensure_application() { telk::testing::ensure_qt_application("orders_widget_tests"); }

// Builds a tilt map as text: a head line with 6 and 2048, then 72 lines of order, column and tilt,
// twelve for each of the orders 1 to 6.
std::string sample_map() {
  std::string text = " 6            2048 \r\n";
  for (int o = 1; o <= 6; ++o)
    for (int k = 0; k < 12; ++k) {
      // The columns run from 40 to 40 + 180 * 11 = 2020, inside the 2048 of the head line.
      const double column = 40 + 180.0 * k;
      // Linear in order and column, plus a repeatable ripple of at most 0.0001 in place of random
      // noise. Order 1 at column 40 gives 0.01 + 0.002 - 0.00004 + 0.000066, written as 0.012026.
      const double tilt = 0.01 + 0.002 * o - 0.000001 * column + 0.0001 * std::sin(o * 7.0 + k * 3.0);
      text += " " + std::to_string(o) + "            " + std::to_string(column) + "     " + std::to_string(tilt) + " \r\n";
    }
  return text;
}

TEST(TiltFitWidgetSmoke, FitsThroughItsButtonsAndGoesBackToTheSettings) {
  ensure_application();
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // Any question without a scripted answer gets OK, so no dialog can hold up the test.
  dialogs.set_default_answer(platform::Answer::OK);
  TiltSolutionState state;
  state.TiltMapPath = (dir / "a.tilt-map").string();
  state.TiltRezPath = (dir / "a.tilt-rez").string();
  state.TiltGlbPath = (dir / "a.tilt-glb").string();
  write_file(state.TiltMapPath, sample_map());
  TiltFitLogic logic(dialogs, state);
  logic.load();
  TiltFitWidget w(logic);
  w.resize(1200, 800);
  w.show();
  QApplication::processEvents();
  // The title has two blanks between its words at the start, but a single blank after the return
  // to the settings, as checked further down.
  EXPECT_EQ(w.windowTitle(), "Global  Fit");
  EXPECT_TRUE(w.settings_frame()->isVisible());
  EXPECT_FALSE(w.plot(TiltPlot::ByPixel)->isVisible());
  EXPECT_EQ(w.degree_x_box()->text(), "0");
  EXPECT_EQ(w.write_button()->toolTip(), "Creates FDS and update FITS Header(s)");

  // The degrees are typed before the click. The sample is linear in both variables, so degrees 3
  // and 2 can follow it down to the ripple.
  w.degree_x_box()->setText("3");
  w.degree_order_box()->setText("2");
  w.fit_button()->click();
  QApplication::processEvents();
  // On failure the dialog transcript is printed, which shows what the logic reported instead of a
  // fit.
  ASSERT_TRUE(w.plot(TiltPlot::ByOrder)->isVisible()) << dialogs.transcript();
  EXPECT_FALSE(w.settings_frame()->isVisible());
  // Six orders and the closing "ok" make seven buttons, with "ok" last.
  ASSERT_EQ(w.order_buttons().size(), 7u);
  EXPECT_EQ(w.order_buttons().back()->text(), "ok");
  EXPECT_TRUE(std::filesystem::exists(state.TiltGlbPath));

  // Index 2 is the third button and selects order 3, because orders count from 1 and indices from
  // 0.
  w.order_buttons()[2]->click();
  EXPECT_EQ(state.plotted_order, 3);
  const QImage shot = w.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  if (const char* out = std::getenv("TELK_SCREENSHOT_DIR")) shot.save(QString(out) + "/tilt_fit.png");
  // The plot shows yellow knots of the chosen order.
  const QImage plot = w.plot(TiltPlot::ByPixel)->grab().toImage();
  // Each comparison adds 1 for a pure yellow pixel. One such pixel is enough, so the check does
  // not depend on marker size or position.
  int yellow = 0;
  for (int y = 0; y < plot.height(); ++y)
    for (int x = 0; x < plot.width(); ++x) yellow += plot.pixelColor(x, y) == QColor(255, 255, 0);
  EXPECT_GT(yellow, 0);

  // The last button, "ok", leaves the plots: the order frame disappears and the settings frame
  // returns.
  w.order_buttons().back()->click();
  QApplication::processEvents();
  EXPECT_TRUE(w.settings_frame()->isVisible());
  EXPECT_FALSE(w.order_frame()->isVisible());
  EXPECT_EQ(w.windowTitle(), "Global Fit");

  // Leaving has to show on both sides: the logic counts as closed and the window is hidden.
  w.exit_button()->click();
  QApplication::processEvents();
  EXPECT_TRUE(logic.closed());
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace telk::orders
