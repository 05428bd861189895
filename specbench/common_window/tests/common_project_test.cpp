// Common windows of a project file open through the dispatcher's Common-window service.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Feeds a project with two Common windows to the dispatcher and follows each entry through the
// open_common_window callback into a window record. The second section has neither LinFile nor
// placement keys, so a project that gives just a caption and a file must open too.
TEST(CommonWindowProjects, OpenThroughCreation) {
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "a.p20",
                            "[100_files_Project]\r\nItems=0\r\nCommon_Windows=2\r\n"
                            "[CommonWin1]\r\nCaption=05 Comm_5\r\nFile=/d/x.inf\r\nLinFile=/d/y.lin\r\nWinState=0\r\n"
                            "WinLeft=150\r\nWinTop=300\r\nWinWidth=9000\r\nWinHeight=6000\r\n"
                            "[CommonWin2]\r\nCaption=other\r\nFile=/d/z.inf\r\n");
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots spectrum_slots;
  platform::ScriptedDialogs dialogs;
  CommonWindowRecords windows;
  DispatchServices services;
  // Creation comes first because it returns the slot number that the second call fills. Both
  // windows are created against the shared state.OpenWindowCount, which must agree with the record
  // list at 2 when the command line is done.
  services.open_common_window = [&](const ProjectCommonWindow& c) {
    const int16_t n = CreateCommonWindow(windows, state.OpenWindowCount);
    TakeProjectCommonWindow(windows.record(n), c.InfFile, c.LinFile, c.placement.WinState, c.placement.WinLeft,
                            c.placement.WinTop, c.placement.WinWidth, c.placement.WinHeight);
  };
  CommandDispatcher dispatcher(state, settings, spectrum_slots, dialogs, services);
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"a.p20"}));
  // An unexpected dialog fails the test here, and its transcript then tells what the dispatcher
  // complained about.
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  ASSERT_EQ(windows.open_count(), 2);
  EXPECT_EQ(state.OpenWindowCount, 2);
  const CommonWindowRecord& w = windows.record(1);
  EXPECT_EQ(w.Caption, "01 Comm_1");  // a new name, not the project's
  EXPECT_EQ(w.InfFile, "/d/x.inf");
  EXPECT_EQ(w.LabelFile, "/d/y.lin");
  EXPECT_EQ(w.RefreshLabels, -1);
  EXPECT_EQ(w.WinLeft, 150);
  EXPECT_EQ(w.WinHeight, 6000);
  EXPECT_EQ(windows.record(2).InfFile, "/d/z.inf");
}

}  // namespace
}  // namespace telk::specbench
