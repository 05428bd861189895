// Main window logic of telk-fits: captions, the zoom panel rules and the end of the program.
#include "specbench/shell/main_window.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"

namespace telk::specbench {
namespace {

TEST(MainWindow, Captions) {
  EXPECT_EQ(ProgramTitle(), "Telk30 spectra processing V.3.0.12");
  EXPECT_EQ(MainWindowCaption(), "Telk30 3.0.12");
  EXPECT_TRUE(ToolbarButtonAvailable("EndProgram"));
  EXPECT_TRUE(ToolbarButtonAvailable("LoadFits"));
  EXPECT_TRUE(ToolbarButtonAvailable("CCFchunks"));
  EXPECT_TRUE(ToolbarButtonAvailable("NewCommon"));
}

TEST(MainWindow, ZoomPanelOfASpectrumWindow) {
  struct Case {
    const char* typed;
    std::optional<double> result;
    bool refused;
  };
  // A typed text ends in one of three ways: a value comes back, a second message refuses it, or
  // nothing comes back and nothing is said. 50 is still accepted while 50.5 is refused; -3 is
  // refused, yet 0.4 and abc end quietly.
  const Case cases[] = {{"0.4", std::nullopt, false}, {"0.7", 0.7, false},        {"50", 50.0, false},
                        {"50.5", std::nullopt, true}, {"-3", std::nullopt, true}, {"abc", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    platform::ScriptedDialogs dialogs;
    dialogs.answer_text(c.typed);
    // Only the typed text is queued, so the refusal message of 50.5 and -3 is answered by this
    // default.
    dialogs.set_default_answer(platform::Answer::OK);
    EXPECT_EQ(AskSpectrumZoom(dialogs, 2, 1, 100, 1000, -7.5), c.result);
    // Stops the test here when no dialog came up, because the next lines index the first record.
    ASSERT_GE(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].caption, "100 Window #2 Current Zoom=-7.5");
    EXPECT_EQ(dialogs.texts()[0], " Enter zoom size (1-50%) ");
    EXPECT_EQ(dialogs.records().size(), c.refused ? 2u : 1u);
    if (c.refused) {
      EXPECT_EQ(dialogs.texts()[1], "ZoomSize must be in the 1-50% range");
    }
  }
  // The whole order shown (zoom above 50 %): the stored width is offered.
  platform::ScriptedDialogs dialogs;
  dialogs.answer_cancel();
  EXPECT_EQ(AskSpectrumZoom(dialogs, 1, 1, 1000, 1000, -7.5), std::nullopt);
  EXPECT_EQ(dialogs.records()[0].default_text, "7.5");
  platform::ScriptedDialogs narrow;
  narrow.answer_cancel();
  // Pixels 11 to 110 are 100 of 1000, so 10 % is offered and not the stored 5.
  AskSpectrumZoom(narrow, 1, 11, 110, 1000, 5);
  EXPECT_EQ(narrow.records()[0].default_text, "10");
}

TEST(MainWindow, EndProgramAsksWithNoAsDefault) {
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(ConfirmEndProgram(dialogs));
  dialogs.answer(platform::Answer::Yes);
  EXPECT_TRUE(ConfirmEndProgram(dialogs));
  EXPECT_EQ(dialogs.records()[0].caption, "Exit Telk30 ?");
  // The second button is No, so a stray Enter keeps the program running.
  EXPECT_EQ(dialogs.records()[0].default_button, 2);
}

}  // namespace
}  // namespace telk::specbench
