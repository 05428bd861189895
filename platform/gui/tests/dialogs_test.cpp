// The dialog vocabulary and the scripted dialogs tests use to answer a window's questions.
#include "platform/gui/dialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"

namespace telk::platform {
namespace {

using ::testing::ElementsAre;

// The casts to int pin the numeric values, so inserting or reordering an enumerator fails here
// even where every use by name still compiles.
TEST(MessageButtons, SetsAndAnswersKeepTheirNumbers) {
  EXPECT_EQ(static_cast<int>(Answer::OK), 1);
  EXPECT_EQ(static_cast<int>(Answer::Cancel), 2);
  EXPECT_EQ(static_cast<int>(Answer::Abort), 3);
  EXPECT_EQ(static_cast<int>(Answer::Retry), 4);
  EXPECT_EQ(static_cast<int>(Answer::Ignore), 5);
  EXPECT_EQ(static_cast<int>(Answer::Yes), 6);
  EXPECT_EQ(static_cast<int>(Answer::No), 7);
  EXPECT_EQ(static_cast<int>(MessageButtons::YesNo), 4);
  EXPECT_EQ(static_cast<int>(MessageButtons::YesNoCancel), 3);
  EXPECT_EQ(static_cast<int>(MessageIcon::Exclamation), 48);

  // The order in each set matters as well as its members, because answer_at turns a button
  // position into an answer by this order.
  EXPECT_THAT(buttons_of(MessageButtons::OK), ElementsAre(Answer::OK));
  EXPECT_THAT(buttons_of(MessageButtons::OKCancel), ElementsAre(Answer::OK, Answer::Cancel));
  EXPECT_THAT(buttons_of(MessageButtons::AbortRetryIgnore), ElementsAre(Answer::Abort, Answer::Retry, Answer::Ignore));
  EXPECT_THAT(buttons_of(MessageButtons::YesNoCancel), ElementsAre(Answer::Yes, Answer::No, Answer::Cancel));
  EXPECT_THAT(buttons_of(MessageButtons::YesNo), ElementsAre(Answer::Yes, Answer::No));
  EXPECT_THAT(buttons_of(MessageButtons::RetryCancel), ElementsAre(Answer::Retry, Answer::Cancel));
}

TEST(MessageButtons, DefaultAndCloseAnswers) {
  // Positions count from 1: in Yes, No the second button is No.
  EXPECT_EQ(answer_at(MessageButtons::YesNo, 2), Answer::No);
  EXPECT_EQ(answer_at(MessageButtons::YesNoCancel, 3), Answer::Cancel);
  EXPECT_EQ(answer_at(MessageButtons::YesNo, 3), Answer::Yes);  // beyond the set: the first button
  // Position 0 lies outside the set too and falls back to the first button, just as a position
  // beyond the end does.
  EXPECT_EQ(answer_at(MessageButtons::OKCancel, 0), Answer::OK);
  // Closing gives Cancel when the set has one, even though the default here is button 1, Yes. A
  // Yes/No set has no Cancel, so closing it gives its default button, here button 2, No.
  EXPECT_EQ(close_answer(MessageButtons::YesNoCancel, 1), Answer::Cancel);
  EXPECT_EQ(close_answer(MessageButtons::OK, 1), Answer::OK);
  EXPECT_EQ(close_answer(MessageButtons::YesNo, 2), Answer::No);
}

TEST(FileFilter, SplitsTheBarSeparatedForm) {
  // Descriptions and pattern lists alternate between the bars. Semicolons split only the pattern
  // lists, so those inside the second description stay, and the blank before the last pattern is
  // trimmed.
  const auto f = parse_file_filter("All Files (*.*)|*.*|SYN Files(*.syn;*.gau;*.rot)|*.syn;*.gau; *.rot");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].description, "All Files (*.*)");
  EXPECT_THAT(f[0].patterns, ElementsAre("*.*"));
  EXPECT_EQ(f[1].description, "SYN Files(*.syn;*.gau;*.rot)");
  EXPECT_THAT(f[1].patterns, ElementsAre("*.syn", "*.gau", "*.rot"));
  EXPECT_TRUE(parse_file_filter("").empty());
  // Three pieces make one full pair; the description left without patterns is dropped and adds no
  // entry.
  EXPECT_EQ(parse_file_filter("A|*.a|Dangling").size(), 1u);
}

TEST(ScriptedDialogs, RecordsEveryDialogAndAnswersInOrder) {
  // The answers are queued before any dialog opens and are taken from the front, so the calls
  // below must come in the same order: message, input, open, save, choice.
  ScriptedDialogs d;
  d.answer(Answer::No);
  d.answer_text("-12.5");
  d.answer_path("/data/night1/star.fits");
  d.answer_cancel();
  d.answer_choice(3, true);

  EXPECT_EQ(d.message("Discard changes. Are you sure?", "", MessageButtons::YesNo, MessageIcon::None, 2), Answer::No);
  // The offered default "-1" differs from the queued text, which shows that the script's answer
  // wins; the default survives only in the record.
  const InputAnswer zero = d.input("Enter Zero level (negative) to plot in Log2 scale ", "LOG2 plot", "-1");
  EXPECT_EQ(zero.text, "-12.5");
  EXPECT_FALSE(zero.cancelled);
  const FileAnswer file = d.open_file({"Select File", "/data", "All Files (*.*)|*.*|TXT files (*.txt)|*.txt", 2, "", true, false});
  EXPECT_EQ(file.path, "/data/night1/star.fits");
  // The queued answer held only a path, so the filter index comes back as the request gave it, 2.
  EXPECT_EQ(file.filter_index, 2);
  // answer_cancel is not tied to one kind of dialog: here it closes a save dialog, and in the next
  // test an input box.
  EXPECT_TRUE(d.save_file({"Create TAB file", "", "", 1, "telk30.tab", false, true}).cancelled());
  const ChoiceAnswer choice = d.choose({"Pick", "Select a button", {"a", "b", "c", "d"}, MessageIcon::Question, 1, true});
  EXPECT_EQ(choice.button, 3);
  EXPECT_TRUE(choice.dont_ask);

  // The count is asserted, not just expected, because the lines below index the records up to 4.
  ASSERT_EQ(d.records().size(), 5u);
  EXPECT_EQ(d.unanswered_count(), 0u);
  EXPECT_EQ(d.pending_answers(), 0u);
  const DialogRecord& m = d.records()[0];
  EXPECT_EQ(m.kind, DialogKind::Message);
  EXPECT_EQ(m.text, "Discard changes. Are you sure?");
  EXPECT_EQ(m.buttons, MessageButtons::YesNo);
  EXPECT_EQ(m.default_button, 2);
  // A record keeps its answer as text: the button's name for a message, and "<cancel>" for the
  // cancelled save dialog below.
  EXPECT_EQ(m.answer, "No");
  EXPECT_EQ(d.records()[1].caption, "LOG2 plot");
  EXPECT_EQ(d.records()[1].default_text, "-1");
  EXPECT_EQ(d.records()[2].filter, "All Files (*.*)|*.*|TXT files (*.txt)|*.txt");
  EXPECT_EQ(d.records()[3].kind, DialogKind::SaveFile);
  EXPECT_EQ(d.records()[3].default_text, "telk30.tab");
  EXPECT_EQ(d.records()[3].answer, "<cancel>");
  EXPECT_THAT(d.records()[4].button_texts, ElementsAre("a", "b", "c", "d"));
  // Five dialogs give three texts: the open and save dialogs contribute none, and the choice
  // contributes its first string, not its second.
  EXPECT_THAT(d.texts(), ElementsAre("Discard changes. Are you sure?", "Enter Zero level (negative) to plot in Log2 scale ", "Pick"));
}

TEST(ScriptedDialogs, CancelIsToldApartFromAnEmptyText) {
  ScriptedDialogs d;
  d.answer_text("");
  d.answer_cancel();
  const InputAnswer empty = d.input("Prompt", "Title");
  // A cancelled box returns an empty text and not the default it was offered, so the flag is the
  // sole difference between the two answers.
  const InputAnswer cancelled = d.input("Prompt", "Title", "default");
  EXPECT_EQ(empty.text, "");
  EXPECT_FALSE(empty.cancelled);
  EXPECT_EQ(cancelled.text, "");
  EXPECT_TRUE(cancelled.cancelled);
}

TEST(ScriptedDialogs, UnansweredDialogsGetTheDefaultAndAreReported) {
  ScriptedDialogs d;
  std::vector<std::string> reported;
  // The callback receives the whole record; the texts gathered here are compared in order at the
  // end of the test.
  d.on_unanswered([&](const DialogRecord& r) { reported.push_back(r.text); });

  // Empty queue: the box's default button, Cancel for an input box, 0 for a choice.
  EXPECT_EQ(d.message("Are you sure?", "Exit Telk30 ?", MessageButtons::YesNo, MessageIcon::None, 2), Answer::No);
  EXPECT_TRUE(d.input("Name?", "T", "x").cancelled);
  EXPECT_EQ(d.choose({"Which?", "", {"a", "b"}, MessageIcon::None, 1, false}).button, 0);
  // The folder dialog's record has an empty text, which is the "" in the reported list below.
  EXPECT_TRUE(d.choose_folder({"Folder", "/tmp"}).empty());

  // A queued answer of another kind is not taken by the wrong dialog.
  d.answer_text("hello");
  // The queued text stays in place while this box falls back to OK, its first button, since no
  // default position is passed.
  EXPECT_EQ(d.message("Proceed?", "", MessageButtons::OKCancel), Answer::OK);
  EXPECT_EQ(d.pending_answers(), 1u);
  EXPECT_EQ(d.input("Greeting?", "T").text, "hello");

  // A configured default replaces the default button.
  d.set_default_answer(Answer::Cancel);
  // Without the configured default this box would give Yes, its first button. The box still counts
  // as unanswered.
  EXPECT_EQ(d.message("Again?", "", MessageButtons::YesNoCancel), Answer::Cancel);

  // Seven dialogs have run since the start, counting the folder one. Only "Greeting?" took a
  // queued answer, which leaves six.
  EXPECT_EQ(d.unanswered_count(), 6u);
  EXPECT_THAT(reported, ElementsAre("Are you sure?", "Name?", "Which?", "", "Proceed?", "Again?"));
  const std::string transcript = d.transcript();
  EXPECT_NE(transcript.find("message [Exit Telk30 ?] \"Are you sure?\" -> No  UNANSWERED"), std::string::npos) << transcript;
  // The line break straight after the answer proves that an answered dialog carries no UNANSWERED
  // mark.
  EXPECT_NE(transcript.find("input [T] \"Greeting?\" -> hello\n"), std::string::npos) << transcript;
}

TEST(ScriptedDialogs, AnAnswerTheBoxCannotGiveIsNotTaken) {
  ScriptedDialogs d;
  std::vector<std::string> reported;
  d.on_unanswered([&](const DialogRecord& r) { reported.push_back(r.text); });

  // A Yes queued for an OK box: the real box has no Yes, so the box is unanswered, gives OK and leaves the Yes for
  // the Yes/No box that follows.
  d.answer(Answer::Yes);
  EXPECT_EQ(d.message("Done.", "", MessageButtons::OK), Answer::OK);
  EXPECT_EQ(d.pending_answers(), 1u);
  // The default position is 2, No, so getting Yes proves that the kept answer was used.
  EXPECT_EQ(d.message("Overwrite?", "", MessageButtons::YesNo, MessageIcon::None, 2), Answer::Yes);

  // Button 3 of a two-button choice does not exist either; 0 (closed) and 2 do.
  d.answer_choice(3);
  EXPECT_EQ(d.choose({"Which?", "", {"a", "b"}, MessageIcon::None, 1, false}).button, 0);
  EXPECT_EQ(d.pending_answers(), 1u);
  // The refused 3 would otherwise stay at the front of the queue, ahead of the 2 and the 0.
  // Clearing also resets the unanswered count, which is 0 below, but keeps the callback, which
  // still reports the last box.
  d.clear();
  d.answer_choice(2);
  d.answer_choice(0);
  EXPECT_EQ(d.choose({"Which?", "", {"a", "b"}, MessageIcon::None, 1, false}).button, 2);
  EXPECT_EQ(d.choose({"Which?", "", {"a", "b"}, MessageIcon::None, 1, false}).button, 0);
  EXPECT_EQ(d.unanswered_count(), 0u);

  // A configured default the box cannot give is not given either: the box's own default button is.
  d.set_default_answer(Answer::Cancel);
  EXPECT_EQ(d.message("Yes or no?", "", MessageButtons::YesNo, MessageIcon::None, 2), Answer::No);

  // "Which?" was asked three times but is reported once, because the two later calls found answers
  // they could give.
  EXPECT_THAT(reported, ElementsAre("Done.", "Which?", "Yes or no?"));
}

TEST(ScriptedDialogs, DontAskIsOnlyReportedWhenOffered) {
  ScriptedDialogs d;
  // The script ticks the check box, but the last field of the request below is false, so no check
  // box is offered and the tick is dropped.
  d.answer_choice(2, true);
  EXPECT_FALSE(d.choose({"x", "", {"a", "b"}, MessageIcon::None, 1, false}).dont_ask);
}

TEST(ScriptedProgress, RecordsTheRun) {
  ScriptedProgress p;
  p.begin("Processing...");
  p.report(25);
  p.set_caption("Reading Binary Spectrum...");
  // A value above 100 is recorded as 100, so the percents below are 25 and 100.
  p.report(140, "order 3");
  EXPECT_TRUE(p.shown());
  p.end();
  EXPECT_FALSE(p.shown());
  EXPECT_THAT(p.percents(), ElementsAre(25, 100));
  // The five events are begin, report, caption change, report and end. Only the two reports add a
  // percent, while every call adds an event, hence the indices 2 and 3 below.
  ASSERT_EQ(p.events().size(), 5u);
  EXPECT_EQ(p.events()[2].text, "Reading Binary Spectrum...");
  EXPECT_EQ(p.events()[3].text, "order 3");
}

}  // namespace
}  // namespace telk::platform

namespace telk::platform {
namespace {

TEST(FilterExtension, FirstPlainPatternOfTheEntry) {
  // Entries count from 1. Only the second starts with a plain "*.ext" pattern, and of its two
  // patterns the first gives "fits", without the dot. A wildcard in the extension, a bare "*" or a
  // letter before the star gives an empty result.
  const std::string filter = "All Files (*.*)|*.*|FITS (*.fits;*.fit)|*.fits;*.fit|Any|*|Odd|*.f?ts|Two|a*.txt";
  EXPECT_EQ(filter_extension(filter, 1), "");
  EXPECT_EQ(filter_extension(filter, 2), "fits");
  EXPECT_EQ(filter_extension(filter, 3), "");
  EXPECT_EQ(filter_extension(filter, 4), "");
  EXPECT_EQ(filter_extension(filter, 5), "");
  // With five entries, 0 and 6 are both out of range and give an empty result, not the nearest
  // entry.
  EXPECT_EQ(filter_extension(filter, 0), "");
  EXPECT_EQ(filter_extension(filter, 6), "");
  EXPECT_EQ(filter_extension("", 1), "");
}

}  // namespace
}  // namespace telk::platform
