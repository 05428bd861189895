// The VALD file test and the selection window's list: signature within the first 1000 lines, case and line ends,
// adding, refusing and removing files.
#include "companions/Orbalin/vald_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orbalin {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

// `before` filler lines, then the signature line written as given, with the line end `end`.
std::string vald_text(int before, const std::string& signature_line, const std::string& end) {
  std::string s;
  for (int k = 0; k < before; ++k) s += "filler line " + std::to_string(k) + end;
  return s + signature_line + end + "'Fe 1', 5000.1234, 2.345" + end;
}

TEST(HasValdSignature, FirstThousandLinesCaseAndLineEnds) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool vald;
  };
  const std::vector<Case> cases = {
      {"line 1000", vald_text(999, "Elm Ion  WL_air(A)", "\r\n"), true},
      {"line 1001", vald_text(1000, "Elm Ion  WL_air(A)", "\r\n"), false},
      {"small letters", vald_text(3, "elm ion  WL_air(A)", "\r\n"), false},
      {"indented", vald_text(3, " Elm Ion  WL_air(A)", "\r\n"), false},
      {"LF line ends, line 1000", vald_text(999, "Elm Ion", "\n"), true},
      {"CR line ends, line 1000", vald_text(999, "Elm Ion", "\r"), true},
      {"last line without end", std::string("x\r\nElm Ion"), true},
      {"empty file", std::string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so no case depends on an earlier one.
    write_file(dir / "f.txt", c.bytes);
    EXPECT_EQ(HasValdSignature(dir / "f.txt", "Elm Ion"), c.vald);
  }
  // A file that cannot be opened gives false, not an exception.
  EXPECT_FALSE(HasValdSignature(dir / "missing.txt", "Elm Ion"));
}

// Each test gets its own scratch folder with three files that pass the signature test and one that
// fails it, and a selection with nothing chosen.
class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "a.vald", vald_text(2, "Elm Ion", "\r\n"));
    write_file(dir / "b.vald", vald_text(0, "Elm Ion", "\n"));
    write_file(dir / "c.vald", vald_text(5, "Elm Ion", "\r\n"));
    write_file(dir / "notes.txt", "nothing here\r\n");
  }
  std::string path(const char* name) const { return (dir / name).string(); }
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // Declared after `dialogs`, to which it keeps a reference: members are destroyed in reverse
  // order, so the dialogs outlive it.
  ValdFileSelection selection{dialogs};
};

TEST_F(Selection, AddSelectedTakesTheVaLdFilesAndReportsTheOther) {
  // The refused file stands in the middle to show that the loop goes on after it.
  selection.add_selected({path("a.vald"), path("notes.txt"), path("b.vald")});
  EXPECT_EQ(selection.chosen(), (std::vector<std::string>{path("a.vald"), path("b.vald")}));
  EXPECT_EQ(selection.report(),
            path("a.vald") + "\r\nFile " + path("notes.txt") + "\r\n is not VALD file\r\n" + path("b.vald") + "\r\n");
  // Pressing "=>" again adds nothing twice.
  selection.add_selected({path("a.vald"), path("c.vald")});
  EXPECT_EQ(selection.chosen(), (std::vector<std::string>{path("a.vald"), path("b.vald"), path("c.vald")}));
  // A refused file is noted in the report alone; no message box is opened for it.
  EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(Selection, CheckingAFileAgainPrintsItsPathOnce) {
  // The click makes the file current and empties the report, so the report holds just what the two
  // checks below add.
  selection.click_file(path("a.vald"));
  selection.signature = "Elm Ion";
  EXPECT_TRUE(selection.check_current());
  EXPECT_TRUE(selection.check_current());
  EXPECT_EQ(selection.report(), path("a.vald") + "\r\n");
}

TEST_F(Selection, DoubleClickTwiceAddsOnce) {
  selection.double_click_file(path("a.vald"));
  selection.double_click_file(path("a.vald"));
  // notes.txt becomes the current file and is tested, but the failed test keeps it off the list.
  selection.double_click_file(path("notes.txt"));
  EXPECT_EQ(selection.chosen(), std::vector<std::string>{path("a.vald")});
}

TEST_F(Selection, RemovingTheMiddleEntryKeepsTheOrderAndTheCaption) {
  selection.add_selected({path("a.vald"), path("b.vald"), path("c.vald")});
  // Index 1 is b.vald; the caption counts from 1 and so begins with "2:".
  selection.click_chosen(1);
  EXPECT_EQ(selection.caption(), "2:" + path("b.vald"));
  EXPECT_EQ(selection.current_file(), path("b.vald"));
  // Besides the entry itself, its traces go: the caption returns to the default, and the current
  // file and the report that click_chosen() had filled become empty.
  selection.remove_selected();
  EXPECT_EQ(selection.chosen(), (std::vector<std::string>{path("a.vald"), path("c.vald")}));
  EXPECT_EQ(selection.caption(), "Select VALD files to make LIN-type  one");
  EXPECT_EQ(selection.current_file(), "");
  EXPECT_EQ(selection.report(), "");
  selection.remove_all();
  EXPECT_TRUE(selection.chosen().empty());
}

TEST_F(Selection, MessagesForEmptySignatureNoFileAndEmptyList) {
  // One answer for each of the three messages provoked below.
  for (int k = 0; k < 3; ++k) dialogs.answer(platform::Answer::OK);
  // The default signature is still set and no file is current, so the missing file is what gets
  // reported.
  EXPECT_FALSE(selection.check_current());
  // With the signature empty the message is about the signature although a file is now current,
  // and the file is not added.
  selection.signature.clear();
  selection.double_click_file(path("a.vald"));
  EXPECT_TRUE(selection.chosen().empty());
  EXPECT_FALSE(selection.accept());
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"ERROR: No File selected", "Enter VALD Signature at first",
                                                       "Select at Least One File"}));
  // Together with the three texts this shows that every message found a queued answer.
  EXPECT_EQ(dialogs.unanswered_count(), 0u);
}

}  // namespace
}  // namespace telk::orbalin
