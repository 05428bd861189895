// The main window runs the display-step, magnifier, statistics, export and surface-plot commands through their
// registry slots; the magnifier's check mark turns over and the magnifier follows it.
#include <gtest/gtest.h>

#include <memory>

#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/tests/shell_fakes.hpp"
#include "imagebench/shell/tests/tool_fakes.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace telk::imagebench {
namespace {

struct Window {
  platform::ScriptedDialogs dialogs;
  testing::CannedHeaders headers;
  testing::FakeDisplay display;
  WorkbenchSettings settings;
  ImageSession session{dialogs, headers, display, settings};
  MainWindowLogic logic{dialogs, settings, session, display};
  Window() { logic.load_window(); }
};

TEST(ViewToolCommands, EachCommandCallsItsSlot) {
  Window w;
  std::vector<std::string> calls;
  WorkbenchTools& t = w.logic.tools();
  t.set_step = [&] { calls.push_back("step"); };
  t.statistics = [&] { calls.push_back("stat"); };
  t.export_table = [&] { calls.push_back("table"); };
  t.surface_plot = [&] { calls.push_back("3d"); };
  for (const char* c : {"menuWindowSetStep", "menuEditStat", "menuEditCreateTable", "menu3D"})
    EXPECT_TRUE(w.logic.run(c)) << c;
  EXPECT_EQ(calls, (std::vector<std::string>{"step", "stat", "table", "3d"}));
}

TEST(ViewToolCommands, MagnifierFollowsItsCheckMark) {
  Window w;
  EXPECT_FALSE(w.logic.run("menuFabit")) << "no magnifier in the build: the item is disabled";
  auto mag = std::make_shared<testing::FakeMagnifier>();
  w.logic.tools().magnifier = mag;
  EXPECT_FALSE(w.logic.checked("menuFabit"));
  ASSERT_TRUE(w.logic.run("menuFabit"));
  EXPECT_TRUE(w.logic.checked("menuFabit"));
  EXPECT_TRUE(mag->open);
  ASSERT_TRUE(w.logic.run("menuFabit"));  // opened twice through the menu: the second click closes it
  EXPECT_FALSE(w.logic.checked("menuFabit"));
  EXPECT_FALSE(mag->open);
}

}  // namespace
}  // namespace telk::imagebench
