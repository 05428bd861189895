// FITSedit of telk-fits: the header editor's own cases on a spectrum record's file, with telk-fits's options.
#include "specbench/shell/fits_edit.hpp"

#include <gtest/gtest.h>

#include "platform/gui/header_edit_prompts.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::Answer;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// Builds a small FITS file on disk, opens its header in the editor model, edits rows, and then
// compares the file's bytes and the dialogs shown. make() writes the file and fills a slot's
// record, and open() reads that slot, so make() has to run first. Questions are answered from a
// script, so an answer is queued before the call that asks. Editor rows count from 1 while file
// offsets count from 0: row 3 starts at byte 160.
class FitsEdit : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // Built from dialogs, so it has to be declared after it: members are initialised in the order of
  // declaration.
  platform::DialogHeaderEditPrompts prompts{dialogs};
  SpectrumSlots spectrum_slots;
  int16_t slot = 0;
  // One full FITS block of the letter A, though 4 x 2 floats need only 32 bytes. It differs from
  // header blanks, so data moved by a wrong amount shows in the comparison.
  std::string data = std::string(2880, '\x41');

  // A spectrum of 4 x 2 floats whose header has `cards` non-blank cards (END included) and `blanks` after END.
  void make(int cards, int blanks) {
    std::vector<std::string> c = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                  value_card("NAXIS1", "4"), value_card("NAXIS2", "2")};
    while (static_cast<int>(c.size()) < cards - 1) c.push_back(value_card("K" + std::to_string(c.size()), "1"));
    std::string h;
    for (auto& s : c) h += telk::testing::card(s);
    h += telk::testing::card("END");
    h += std::string(80 * blanks, ' ');
    // Rounds up to whole blocks of 2880 bytes, 36 cards each: 37 cards are 2960 bytes, (2960 +
    // 2879) / 2880 gives 2, and the header becomes 5760 bytes.
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    write_file(dir / "s.fits", h + data);
    // A second make() overwrites the same file but takes a new slot, so open() then works on the
    // newest record.
    slot = spectrum_slots.append_slot();
    spectrum_slots.record(slot).FilePath = (dir / "s.fits").string();
    spectrum_slots.record(slot).HeaderBytes = static_cast<int32_t>(h.size());
  }
  HeaderEditModel open(bool silent = false) {
    auto m = OpenSpectrumHeaderEditor(spectrum_slots, slot, silent);
    EXPECT_TRUE(m.ok()) << m.message();
    return std::move(m).value();
  }
};

TEST_F(FitsEdit, UnchangedHeaderDropsItsBlankCards) {
  make(16, 20);
  HeaderEditModel m = open();
  // 16 cards and 20 blanks are 1280 + 1600 = 2880 bytes, exactly one block, so padding adds no
  // further rows.
  EXPECT_EQ(m.row_count(), 36);
  EXPECT_EQ(m.caption(), (dir / "s.fits").string());
  EXPECT_FALSE(m.row_label(2).has_value());
  dialogs.answer(Answer::Yes);
  ASSERT_TRUE(m.apply(prompts));
  EXPECT_EQ(dialogs.records().back().caption, "WARNING: Unrecoverable operation!");
  const std::string bytes = read_file(dir / "s.fits");
  ASSERT_EQ(bytes.size(), 2880u + 2880u);
  EXPECT_EQ(bytes.substr(15 * 80, 3), "END");
  EXPECT_EQ(bytes.substr(16 * 80, 2880 - 16 * 80), std::string(2880 - 16 * 80, ' '));
  EXPECT_EQ(bytes.substr(2880), data);
  TakeEditedHeader(m, spectrum_slots, slot);
  EXPECT_EQ(spectrum_slots.record(slot).HeaderBytes, 2880);
}

TEST_F(FitsEdit, ClearingAndInsertingMoveTheDataByBlocks) {
  make(37, 0);
  EXPECT_EQ(spectrum_slots.record(slot).HeaderBytes, 5760);
  HeaderEditModel m = open(/*silent=*/true);
  // Rows 6 to 8 hold K5 to K7. Going from the highest down, each number names the intended card
  // even if clearing moves later rows up. 34 cards remain, 2720 bytes, which fit one block.
  for (int k : {8, 7, 6}) m.clear(k, prompts);
  EXPECT_TRUE(dialogs.records().empty());  // ordinary cards clear without a question
  ASSERT_TRUE(m.apply(prompts));  // SilentMode: no question
  EXPECT_EQ(read_file(dir / "s.fits").size(), 2880u + 2880u);
  TakeEditedHeader(m, spectrum_slots, slot);
  EXPECT_EQ(spectrum_slots.record(slot).HeaderBytes, 2880);

  // 36 cards; an inserted card crosses the block boundary: the file grows by one block.
  make(36, 0);
  HeaderEditModel g = open(true);
  g.insert(3, prompts);
  g.set_row(3, "ORIGIN  = 'telk'" + std::string(100, 'x'));  // longer than a card: cut to 80
  ASSERT_TRUE(g.apply(prompts));
  const std::string bytes = read_file(dir / "s.fits");
  ASSERT_EQ(bytes.size(), 5760u + 2880u);
  // The text has 16 + 100 = 116 characters, so the card keeps the first 64 of the x's and the next
  // card still starts at byte 240.
  EXPECT_EQ(bytes.substr(160, 80), ("ORIGIN  = 'telk'" + std::string(100, 'x')).substr(0, 80));
  EXPECT_EQ(bytes.substr(5760), data);
}

TEST_F(FitsEdit, RefusalsQuestionsAndTheCloseBox) {
  make(10, 0);
  HeaderEditModel m = open();
  m.clear(1, prompts);
  m.clear(2, prompts);
  dialogs.answer(Answer::No);
  m.clear(4, prompts);  // NAXIS1: asks first
  m.clear(10, prompts); // END
  m.insert(1, prompts);
  // Five calls give six texts: answering No to the NAXIS1 question is followed by the same refusal
  // as for a protected row.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"This row can not be cleared", "This row can not be cleared",
                                                       "Remove a row of basic importance. Are you sure?",
                                                       "This row can not be cleared", "This row can not be cleared",
                                                       "This row MUST be First!"}));
  EXPECT_EQ(m.row(4).substr(0, 6), "NAXIS1");
  // The close box with No keeps the editor and its edits; the second use closes without a question.
  m.set_row(6, "EDITED  = 1");
  dialogs.clear();
  dialogs.answer(Answer::No);
  EXPECT_FALSE(m.query_close(prompts));
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Discard changes. Are you sure?"});
  EXPECT_EQ(m.row(6), "EDITED  = 1");
  EXPECT_TRUE(m.query_close(prompts));
  EXPECT_EQ(dialogs.records().size(), 1u);
  EXPECT_FALSE(m.written());

  // No to Apply&Exit sets the mark too.
  HeaderEditModel a = open();
  dialogs.clear();
  dialogs.answer(Answer::No);
  EXPECT_FALSE(a.apply(prompts));
  EXPECT_TRUE(a.query_close(prompts));
  EXPECT_EQ(dialogs.records().size(), 1u);
}

TEST_F(FitsEdit, HeadersThatCannotDescribeTheFileAreRefused) {
  make(10, 0);
  const std::string before = read_file(dir / "s.fits");
  // The file holds 2880 data bytes, while NAXIS1 = 4000 with NAXIS2 = 2 asks for 4000 x 2 x 4 =
  // 32000.
  struct Case {
    const char* name;
    int row;
    std::string text;
  } cases[] = {{"no END", 10, ""}, {"BITPIX not a number", 2, "BITPIX  = 'abc'"},
               {"a second END", 7, "END"}, {"more data than the file holds", 4, value_card("NAXIS1", "4000")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new editor for each case keeps one edit from reaching the next, and silent mode leaves the
    // refusal as the only text.
    HeaderEditModel m = open(true);
    m.set_row(c.row, c.text);
    dialogs.clear();
    EXPECT_FALSE(m.apply(prompts));
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(read_file(dir / "s.fits"), before);
    EXPECT_EQ(m.row(c.row), c.text);  // the editor keeps the user's rows
  }
  EXPECT_FALSE(OpenSpectrumHeaderEditor(spectrum_slots, 9, false).ok());
}

}  // namespace
}  // namespace telk::specbench
