// "Save Project": the dialog, the project written under the wait window and the log record.
#include "specbench/shell/project_save_as.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/project_files.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Runs SaveProjectAs against scripted dialogs and callbacks that append to `events`, so a test
// compares the whole call order in one go. No test fills the slots, so a written project holds
// just the common window given in services().
class SaveAs : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // SaveProjectAs gets a pointer to this string: it is the folder the dialog starts in, and it
  // moves to the chosen file's folder once a path is accepted.
  std::string folder = "/projects";
  std::vector<std::string> events;  // wait, save and log calls in order
  SpectrumSlots spectrum_slots;
  bool fail_save = false;

  SaveAs() {
    // A dialog with no scripted answer fails the test, so an additional message box cannot slip in
    // unnoticed.
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text << r.caption; });
  }

  // The result points into the fixture and its callbacks capture `this`, so it must not outlive
  // the test. `fail_save` is read when the save runs, not here.
  ProjectSaveServices services() {
    ProjectSaveServices s;
    s.dialogs = &dialogs;
    s.project_folder = &folder;
    s.save = [this](const std::filesystem::path& p) {
      // Recorded before the failure branch, so a refused save still shows its place in the order.
      events.push_back("save " + p.string());
      if (fail_save) return Result::failure("cannot write " + p.string() + ": Permission denied");
      std::tm now{};
      // tm_year counts from 1900 and a zero tm_mon is January, but tm_mday counts from 1, so the
      // zeroed day has to be set.
      now.tm_year = 126;
      now.tm_mday = 1;
      return SaveProject(p, spectrum_slots, {CommonWindowEntry{"01 Comm_1", "/d/a.inf", "", {}}}, "", now);
    };
    s.log = [this](const std::filesystem::path& p, const std::string& a) { events.push_back("log " + p.string() + " " + a); };
    s.wait = [this](bool shown) { events.push_back(shown ? "wait shown" : "wait unloaded"); };
    return s;
  }
};

TEST_F(SaveAs, CancelWritesNothing) {
  std::string name;
  dialogs.answer_cancel();
  EXPECT_FALSE(SaveProjectAs(name, services()));
  EXPECT_EQ(name, "");
  // Cancelling comes before any service is called: not even the wait window is shown.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(folder, "/projects");
  const platform::DialogRecord& r = dialogs.records().at(0);
  EXPECT_EQ(r.kind, platform::DialogKind::SaveFile);
  EXPECT_EQ(r.caption, "Save FITS project");
  EXPECT_EQ(r.default_text, "telk30.p20");
  EXPECT_EQ(r.filter, "All Files (*.*)|*.*|p20 Files(*.p20)|*.p20");
  // The index counts from 1, so 2 picks the second pair of the filter, the p20 files.
  EXPECT_EQ(r.filter_index, 2);
  EXPECT_EQ(r.folder, std::filesystem::path("/projects"));
}

TEST_F(SaveAs, WritesLogsAndReturnsTheBareName) {
  std::string name = "night3.p20";
  dialogs.answer_path(dir / "night4.p20");
  ASSERT_TRUE(SaveProjectAs(name, services()));
  EXPECT_EQ(dialogs.records().at(0).default_text, "night3.p20");
  EXPECT_EQ(name, "night4.p20");
  EXPECT_EQ(folder, dir.path().string());
  const std::string path = (dir / "night4.p20").string();
  // The log record is written after the save has succeeded and while the wait window is still up;
  // unloading the window comes last.
  EXPECT_EQ(events, (std::vector<std::string>{"wait shown", "save " + path, "log " + path + " WRITE", "wait unloaded"}));
  const std::string p20 = telk::testing::read_file(dir / "night4.p20");
  EXPECT_NE(p20.find("[CommonWin1]"), std::string::npos) << p20;
  EXPECT_NE(p20.find("File=/d/a.inf"), std::string::npos) << p20;
}

// A failed write is reported and not logged.
TEST_F(SaveAs, FailedWriteIsShown) {
  std::string name;
  fail_save = true;
  dialogs.answer_path(dir / "p.p20");
  // Answers the message box that reports the failure; the path above answers the file dialog.
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(SaveProjectAs(name, services()));
  const std::string path = (dir / "p.p20").string();
  // The wait window is unloaded on the failure path too, or it would stay up behind the message.
  EXPECT_EQ(events, (std::vector<std::string>{"wait shown", "save " + path, "wait unloaded"}));
  EXPECT_EQ(dialogs.records().back().text, "The project was not saved: cannot write " + path + ": Permission denied");
}

}  // namespace
}  // namespace telk::specbench
