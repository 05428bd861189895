// "Default Settings" of a Common window: disabled without the main window's hook; with it, the hook gets the
// window's number and the window is redrawn with the X title the dialog left.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/common_window/widgets/tests/common_host_setup.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::specbench {
namespace {

TEST(CommonWindowOptionsItem, ReachesTheHookWithTheWindowNumber) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  {
    CommonHostSetUp without_hook;
    ASSERT_EQ(without_hook.host.create(true), 1);
    EXPECT_FALSE(without_hook.host.widget(1)->action("menuOptionsDefault")->isEnabled());
  }
  CommonHostSetUp setup;
  CommonWindowHost& host = setup.host;
  std::vector<int16_t> asked;
  host.default_settings = [&](int16_t n) {
    asked.push_back(n);
    host.records().record(n).XTitle = "km/s";
  };
  ASSERT_EQ(host.create(true), 1);
  ASSERT_EQ(host.create(true), 2);
  QAction* item = host.widget(2)->action("menuOptionsDefault");
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->text(), "Default Settings");
  item->trigger();
  EXPECT_EQ(asked, std::vector<int16_t>{2});
  EXPECT_EQ(host.records().record(2).XTitle, "km/s");
  EXPECT_NE(host.records().record(1).XTitle, "km/s");
}

}  // namespace
}  // namespace telk::specbench
