// The slit-tilt map window redrawing the image view in the program ("Initialize"): under the Log2 palette the
// zero level is asked through the window's dialogs and the image is rendered again with it; under the grey
// palette nothing is asked.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include <cstdint>
#include <string>

#include "imagebench/shell/tests/workbench_fixture.hpp"
#include "imagebench/shell/widgets/order_tracing_tools.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::imagebench {
namespace {

TEST(TiltMapRefresh, InitializeRendersTheViewAskingTheLog2ZeroLevel) {
  telk::testing::ensure_qt_application("wb_shell_widget_tests");
  struct Case {
    bool log2;
    std::int16_t box_size;  // the view's selection box, from (0, 0)
    bool drawn;
  };
  // Under Log2 even an empty box is drawn; under grey a box under 6 x 6 pixels is not.
  for (const Case c : {Case{true, 0, true}, Case{false, 100, true}, Case{false, 4, false}}) {
    const bool log2 = c.log2;
    SCOPED_TRACE(std::string(log2 ? "Log2, box " : "grey, box ") + std::to_string(c.box_size));
    testing::Workbench wb;
    platform::ScriptedDialogs dialogs;
    OrderTracingTools tools(wb.window, wb.settings, wb.display, nullptr, dialogs, nullptr);
    wb.load(300, 120, [](int c, int r) { return static_cast<float>((c * 7 + r * 13) % 400); });
    ImageView& view = wb.display.view();
    view.set_palette(log2 ? PaletteNumber::Log2 : PaletteNumber::Grey);
    view.state().selection = SelectionBox{0, c.box_size, 0, c.box_size};
    // The picture wiped: whatever shows after "Initialize" was rendered by it.
    view.picture().clear();
    const QImage before = view.picture().image().copy();
    ASSERT_TRUE(wb.window.tools().tilt_tool != nullptr);
    wb.window.tools().tilt_tool->show();
    ASSERT_TRUE(tools.tilt_widget().is_open());
    QPushButton* initialize = nullptr;
    for (QPushButton* b : tools.tilt_widget().findChildren<QPushButton*>())
      if (b->text() == "Initialize") initialize = b;
    ASSERT_NE(initialize, nullptr);
    dialogs.clear();
    if (log2) dialogs.answer_text("-50");
    initialize->click();

    if (log2) {
      ASSERT_EQ(dialogs.records().size(), 1u) << dialogs.transcript();
      const platform::DialogRecord& r = dialogs.records().front();
      EXPECT_EQ(r.text, "Enter Zero level (negative) to plot in Log2 scale ");
      EXPECT_EQ(r.caption, "LOG2 plot");
      EXPECT_EQ(r.default_text, "-1");
      EXPECT_FALSE(r.unanswered);
      EXPECT_EQ(view.state().zero_level, -50);
      EXPECT_EQ(view.state().palette, PaletteNumber::Log2);
      // The display keeps the new level for the next start.
      EXPECT_EQ(wb.settings.shift_dz, -50);
      EXPECT_EQ(view.picture().image() != before, c.drawn);
    } else {
      EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
      EXPECT_EQ(view.state().palette, PaletteNumber::Grey);
      EXPECT_EQ(view.picture().image() != before, c.drawn);
    }
    tools.tilt_widget().unload();
  }
}

}  // namespace
}  // namespace telk::imagebench
