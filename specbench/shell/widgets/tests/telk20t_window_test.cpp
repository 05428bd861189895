// telk20t's main window offscreen, and the program as a process: its captions and its own settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/process.hpp"
#include "specbench/shell/widgets/telk_fits_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

TEST(Telk20tWindow, ClassicCaptionAndItsOwnSettingsFile) {
  // QApplication keeps a reference to argc and goes on using argv, so both are declared ahead of
  // it and are destroyed after it.
  int argc = 1;
  char arg0[] = "telk20t";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  TelkFitsMainWindow window(dialogs, settings, dir / "telk20t.ini", Edition::Classic);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle().toStdString(), "Telk20T 3.0.12");
  EXPECT_EQ(window.edition(), Edition::Classic);
  auto* toolbar = window.findChild<QToolBar*>("Toolbar1");
  ASSERT_NE(toolbar, nullptr);
  // The answer is queued first because trigger() runs the action before it returns, and the
  // question comes up inside that call.
  dialogs.answer(platform::Answer::Yes);
  toolbar->actions()[6]->trigger();  // EndProgram
  EXPECT_FALSE(window.isVisible());
  // The path given to the constructor is the one written by the time the window has closed. The
  // second check would catch settings saved under telk-fits's name in the same folder.
  EXPECT_TRUE(std::filesystem::exists(dir / "telk20t.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "telk-fits.ini"));
}

}  // namespace
}  // namespace telk::specbench
