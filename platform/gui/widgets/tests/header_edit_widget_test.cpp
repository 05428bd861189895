// The header editor's window offscreen: rows from the model, the buttons and menus acting through it, the
// file written by "Apply&Exit", and a picture of the window.
#include "platform/gui/widgets/header_edit_widget.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "platform/gui/header_edit_prompts.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

using telk::testing::value_card;

// One header block and one data block of 2880 bytes each. OBJECT is row 6 and EXPTIME row 7, which
// the tests below rely on. The single non-zero data byte lets a comparison notice data that was
// lost or shifted.
std::string sample_file() {
  std::vector<std::string> cards = {value_card("SIMPLE", "T"),  value_card("BITPIX", "16"),
                                    value_card("NAXIS", "2"),   value_card("NAXIS1", "4"),
                                    value_card("NAXIS2", "2"),  "OBJECT  = 'HD 12345'",
                                    "EXPTIME =                 600."};
  std::string data(2880, '\0');
  data[1] = 7;
  return telk::testing::header(cards) + data;
}

TEST(HeaderEditWidget, RowsButtonsAndApply) {
  telk::testing::ensure_qt_application("platform_widget_tests");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "star.fits", sample_file());
  auto opened = HeaderEditModel::open(dir / "star.fits", 2880);
  ASSERT_TRUE(opened.ok());
  HeaderEditModel model = std::move(opened).value();
  ScriptedDialogs dialogs;
  // A question with no answer queued fails the test instead of passing unnoticed.
  dialogs.on_unanswered([](const DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  DialogHeaderEditPrompts prompts(dialogs);
  HeaderEditWidget w(model, prompts);
  w.show();
  EXPECT_EQ(w.windowTitle().toStdString(), (dir / "star.fits").string());
  // A header block of 2880 bytes holds 36 cards of 80 characters.
  ASSERT_EQ(w.shown_rows(), 36);
  EXPECT_TRUE(w.row_box(1)->isReadOnly());
  EXPECT_EQ(w.row_box(6)->text().toStdString(), telk::testing::card("OBJECT  = 'HD 12345'"));
  EXPECT_EQ(w.row_label(36)->text(), "36");
  EXPECT_EQ(w.clear_button(3)->toolTip(), "Clear this Rows Row");
  EXPECT_EQ(w.insert_button(3)->toolTip(), "Insert a Row BEFORE this Row");
  // Qt shows a doubled ampersand as a single one; a lone one would mark a shortcut letter.
  EXPECT_EQ(w.apply_action()->text(), "Apply&&Exit");

  // NAXIS2 asked and kept; a new row before OBJECT typed in; EXPTIME cleared.
  dialogs.answer(Answer::No);
  // Answers are queued before the click that uses them: No goes to the question, OK to the notice
  // that follows it.
  dialogs.answer(Answer::OK);
  w.clear_button(5)->click();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Remove a row of basic importance. Are you sure?",
                                                       "This row can not be cleared"}));
  EXPECT_EQ(dialogs.records()[0].default_button, 2);
  w.insert_button(6)->click();
  ASSERT_EQ(w.shown_rows(), 37);
  // The insertion makes a 37th row, but the row numbers stop at 36.
  EXPECT_EQ(w.row_label(37), nullptr);
  EXPECT_EQ(w.row_box(6)->text(), "");
  EXPECT_EQ(w.row_box(7)->text().toStdString(), telk::testing::card("OBJECT  = 'HD 12345'"));
  w.row_box(6)->setFocus();
  w.row_box(6)->insert("OBSERVER= 'me'");  // typed: textEdited reaches the model
  EXPECT_EQ(model.row(6), "OBSERVER= 'me'");
  // EXPTIME was row 7 and has moved to 8 with the insertion before OBJECT.
  w.clear_button(8)->click();
  EXPECT_EQ(w.row_box(8)->text(), "");
  w.apply_font(QFont("Courier", 14));
  // Row 20 was not edited, so this shows that the font reaches the other rows too.
  EXPECT_EQ(w.row_box(20)->font().pointSize(), 14);

  const QString shot = QString::fromStdString((telk::testing::build_dir() / "header_edit_widget.png").string());
  EXPECT_TRUE(w.grab().save(shot));

  // Yes accepts the warning that comes before the file is overwritten.
  dialogs.answer(Answer::Yes);
  w.apply_action()->trigger();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(dialogs.records().back().caption, "WARNING: Unrecoverable operation!");
  const std::string out = telk::testing::read_file(dir / "star.fits");
  // Still one header block and one data block: the inserted card and the cleared one leave the
  // header within 2880 bytes.
  ASSERT_EQ(out.size(), 5760u);
  // Row n starts at byte (n - 1) * 80, so row 6 is at 400 and row 7 at 480.
  EXPECT_EQ(out.substr(400, 80), telk::testing::card("OBSERVER= 'me'"));
  EXPECT_EQ(out.substr(480, 80), telk::testing::card("OBJECT  = 'HD 12345'"));
  // END follows OBJECT directly at row 8, so the cleared EXPTIME card leaves no blank card behind.
  EXPECT_EQ(out.substr(560, 80), telk::testing::card("END"));
  // The data after the header must come through byte for byte.
  EXPECT_EQ(out.substr(2880), sample_file().substr(2880));
}

// Closes the same window twice, answering No and then Yes. The first close must leave it open, the
// second must hide it, and each has to ask again. Neither may touch the file.
TEST(HeaderEditWidget, CloseBoxAsksAndMayStay) {
  telk::testing::ensure_qt_application("platform_widget_tests");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "star.fits", sample_file());
  HeaderEditModel model = HeaderEditModel::open(dir / "star.fits", 2880).value();
  ScriptedDialogs dialogs;
  DialogHeaderEditPrompts prompts(dialogs);
  HeaderEditWidget w(model, prompts);
  w.show();
  dialogs.answer(Answer::No);
  w.close();
  EXPECT_TRUE(w.isVisible());
  dialogs.answer(Answer::Yes);
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Discard changes. Are you sure?", "Discard changes. Are you sure?"}));
  EXPECT_EQ(telk::testing::read_file(dir / "star.fits"), sample_file());
}

// A letter typed into a card that a FITS header cannot hold: "Apply&Exit" says so and the window stays open with
// the file as it was; a letter without a Latin-1 byte (Cyrillic here) is not turned into "?" on the way. With the
// row corrected in ASCII the card is written.
TEST(HeaderEditWidget, TypedLettersBeyondAsciiAreRefused) {
  telk::testing::ensure_qt_application("platform_widget_tests");
  // The two texts differ in kind: the accented letter has a Latin-1 byte, the Cyrillic ones have
  // none, so a check working on converted bytes could treat them differently.
  for (const QString& typed : {QString::fromUtf8("OBJECT  = 'Caf\u00e9'"), QString::fromUtf8("OBJECT  = '\u0412\u0435\u0433\u0430'")}) {
    SCOPED_TRACE(typed.toStdString());
    telk::testing::ScratchDir dir;
    telk::testing::write_file(dir / "star.fits", sample_file());
    HeaderEditModel model = HeaderEditModel::open(dir / "star.fits", 2880).value();
    ScriptedDialogs dialogs;
    dialogs.on_unanswered([](const DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    DialogHeaderEditPrompts prompts(dialogs);
    HeaderEditWidget w(model, prompts);
    w.show();
    // With the whole row selected, insert replaces the old card instead of adding to it.
    w.row_box(6)->selectAll();
    w.row_box(6)->insert(typed);
    // Two dialogs follow the trigger: Yes accepts the overwrite warning, OK dismisses the message
    // that the header was not written.
    dialogs.answer(Answer::Yes);
    dialogs.answer(Answer::OK);
    w.apply_action()->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(dialogs.texts().back(), "The header was not written: row 6: a FITS header card may hold only ASCII "
                                      "letters, digits, blanks and punctuation");
    // The refusal must come before anything is written, so the file still equals the sample.
    EXPECT_EQ(telk::testing::read_file(dir / "star.fits"), sample_file());
    w.row_box(6)->selectAll();
    w.row_box(6)->insert("OBJECT  = 'Vega'");
    // Only one answer is queued this time; a second refusal would find none and fail the test
    // through on_unanswered.
    dialogs.answer(Answer::Yes);
    w.apply_action()->trigger();
    EXPECT_FALSE(w.isVisible());
    // The same window and model are used again, so this also shows that a refused attempt does not
    // block a later one. Byte 400 is the start of row 6.
    EXPECT_EQ(telk::testing::read_file(dir / "star.fits").substr(400, 80), telk::testing::card("OBJECT  = 'Vega'"));
  }
}

}  // namespace
}  // namespace telk::platform
