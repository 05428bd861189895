// Offscreen smoke test of the graph window: a plot opens it, menus reach the logic, closing empties the table.
#include "imagebench/orders/widgets/graph_window_widget.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

void ensure_app() { telk::testing::ensure_qt_application("orders_widget_tests"); }

TEST(GraphWindowWidgetSmoke, PlotShowsTheWindowAndMenusDriveTheLogic) {
  ensure_app();
  telk::testing::ScratchDir dir;
  GraphCurves curves;
  GraphViewState view;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  QWidget owner;
  GraphWindowWidget widget(&owner);
  GraphWindowContext context;
  context.workbench_mode = [] { return std::string("PROFILE"); };
  context.settings_file = dir / "telk.ini";
  context.program_folder = dir.path();
  // The logic takes the widget as its host and attach() gives the widget its logic; both
  // directions must be in place before the first plot or menu action.
  GraphWindow logic(curves, view, context, dialogs, progress, widget);
  widget.attach(logic);
  widget.resize(700, 500);

  std::vector<float> a(400), b(400);
  for (int i = 0; i < 400; ++i) {
    // A bell curve on a level of 1000: 1800 at i = 200 and about 1485 at i = 220, where the
    // exponent is -0.5.
    a[static_cast<std::size_t>(i)] = 1000.0f + 800.0f * static_cast<float>(std::exp(-0.5 * (i - 200) * (i - 200) / 400.0));
    // A plain ramp from 600 to 799.5, well below the peak of the first curve.
    b[static_cast<std::size_t>(i)] = 600.0f + 0.5f * static_cast<float>(i);
  }
  ASSERT_TRUE(AddGraphCurve(curves, a, 1, 400, "PROFILE"));
  ASSERT_TRUE(AddGraphCurve(curves, b, 1, 400, "PROFILE"));
  // The view spans both curves in full, from column 1 to 400, the range they were added with.
  view.ViewXFrom = 1;
  view.ViewXTo = 400;
  PlotGraphCurves(curves, view, logic);
  QApplication::processEvents();
  EXPECT_TRUE(widget.isVisible());
  EXPECT_TRUE(widget.is_open());
  // An assertion that stops the test, since the next lines dereference the actions they look up.
  ASSERT_NE(widget.action("menuOver"), nullptr);
  EXPECT_EQ(widget.action("menuSaveToClipboard")->text(), "to Clipboard (the last curve only)");
  EXPECT_FALSE(widget.action("menuRow1")->isVisible());  // single-plot kind
  widget.grab().save(QString::fromStdString((dir / "graph.png").string()));
  if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS")) widget.grab().save(QString(keep) + "/graph_window.png");

  // Free selection disables its own menu item and leaves the logic in selecting mode, so the
  // action is seen to reach the logic as well as the menu.
  widget.action("menuFREE")->trigger();
  EXPECT_FALSE(widget.action("menuFREE")->isEnabled());
  EXPECT_TRUE(logic.free_selecting());
  widget.action("menuFull")->trigger();
  // Closing has three effects checked below: the shown flag falls, the curve table is emptied, and
  // the window width is written to the settings file.
  widget.close();
  EXPECT_FALSE(view.GraphWindowShown);
  EXPECT_EQ(curves.count, 0);
  EXPECT_NE(telk::testing::read_file(dir / "telk.ini").find("GraphWindowWidth="), std::string::npos);
}

}  // namespace
}  // namespace telk::orders
