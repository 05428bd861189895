// The header editor's model with the rules of both workbenches: rows, clear and insert, the questions, the
// rewrite of the file and its refusals.
#include "common/header_edit_model.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

using telk::testing::card;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::value_card;
using telk::testing::write_file;

// Answers questions from a queue and records every text shown.
struct FakePrompts : HeaderEditPrompts {
  std::deque<bool> answers;
  std::vector<std::string> shown;  // "M:" message, "Q:" question (+ " [title]" and " (No)" for a No default)
  void message(const std::string& text) override { shown.push_back("M:" + text); }
  bool ask_yes_no(const std::string& text, const std::string& title, bool default_no) override {
    shown.push_back("Q:" + text + (title.empty() ? "" : " [" + title + "]") + (default_no ? " (No)" : ""));
    if (answers.empty()) {
      ADD_FAILURE() << "unanswered question: " << text;
      return false;
    }
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

HeaderEditOptions telk95_options() { return HeaderEditOptions{}; }

HeaderEditOptions telk_fits_options(bool silent = false) {
  HeaderEditOptions o;
  o.silent_mode = silent;
  o.mark_before_asking = true;
  o.end_test = HeaderEditEndTest::FirstFourCards;
  o.row_labels = false;
  o.loading_caption = " FITS header Edit";
  return o;
}

// A 2-D image of 16-bit pixels (naxis1 x naxis2) with `extra` more cards (COMMENT k), then `blank_before_end`
// blank cards before END when asked, padded; then its data unit padded and an image extension after it.
struct Fixture {
  std::string header;
  std::string data_and_more;  // everything after the primary header
  std::string file() const { return header + data_and_more; }
};

std::vector<std::string> basic_cards(int naxis1 = 10, int naxis2 = 3) {
  return {value_card("SIMPLE", "T"), value_card("BITPIX", "16"), value_card("NAXIS", "2"),
          value_card("NAXIS1", std::to_string(naxis1)), value_card("NAXIS2", std::to_string(naxis2))};
}

Fixture make_fixture(int extra_cards, int naxis1 = 10, int naxis2 = 3) {
  std::vector<std::string> cards = basic_cards(naxis1, naxis2);
  cards.push_back(value_card("EXTEND", "T"));
  for (int k = static_cast<int>(cards.size()) + 1; k <= extra_cards; ++k)
    cards.push_back("COMMENT card " + std::to_string(k));
  Fixture f;
  f.header = telk::testing::header(cards);
  std::string data;
  for (int i = 0; i < naxis1 * naxis2; ++i) telk::testing::put16(data, static_cast<std::int16_t>(i * 37 - 500));
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  std::string ext = telk::testing::header({"XTENSION= 'IMAGE   '", value_card("BITPIX", "-32"),
                                           value_card("NAXIS", "1"), value_card("NAXIS1", "5"),
                                           value_card("PCOUNT", "0"), value_card("GCOUNT", "1")});
  for (int i = 0; i < 5; ++i) telk::testing::put_float(ext, 1.5f * static_cast<float>(i) - 2.25f);
  ext.resize((ext.size() + 2879) / 2880 * 2880, '\0');
  f.data_and_more = data + ext;
  return f;
}

HeaderEditModel open_model(const std::filesystem::path& path, std::int64_t length, HeaderEditOptions o) {
  auto m = HeaderEditModel::open(path, length, std::move(o));
  EXPECT_TRUE(m.ok()) << m.message();
  return std::move(m).value();
}

int non_blank_rows(const HeaderEditModel& m) {
  int n = 0;
  for (int k = 1; k <= m.row_count(); ++k) n += m.row(k).find_first_not_of(' ') != std::string::npos;
  return n;
}

// 4.106: a header of two blocks shows 72 rows; 40 non-blank cards give two blocks, 36 give one, and every byte
// after the old header (data and the image extension) follows unchanged.
TEST(HeaderEditModel, RowsAndBlockRoundingKeepEveryByteAfterTheHeader) {
  TELK_REQUIRE_PEER("fitsverify");
  struct Case { int cards; int rows_removed; std::int64_t expected_header; };
  // 43 cards and END -> 2 blocks; leaving 40 cards -> 5760; leaving 36 -> 2880.
  for (Case c : {Case{43, 4, 5760}, Case{43, 8, 2880}}) {
    SCOPED_TRACE(c.rows_removed);
    ScratchDir dir;
    Fixture f = make_fixture(c.cards);
    ASSERT_EQ(f.header.size(), 5760u);
    write_file(dir / "a.fits", f.file());
    HeaderEditModel m = open_model(dir / "a.fits", 5760, telk95_options());
    EXPECT_EQ(m.row_count(), 72);
    EXPECT_EQ(m.caption(), (dir / "a.fits").string());
    EXPECT_EQ(m.row(2), card(value_card("BITPIX", "16")));
    FakePrompts p;
    for (int k = 0; k < c.rows_removed; ++k) m.clear(10 + k, p);
    EXPECT_EQ(non_blank_rows(m), 44 - c.rows_removed);
    p.answers = {true};
    ASSERT_TRUE(m.apply(p));
    EXPECT_EQ(p.shown, (std::vector<std::string>{
                           "Q:Apply changes in FITS file. Are you sure? [WARNING: Unrecoverable operation!]"}));
    const std::string out = read_file(dir / "a.fits");
    EXPECT_EQ(m.header_length(), c.expected_header);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.expected_header) + f.data_and_more.size());
    EXPECT_EQ(out.substr(static_cast<std::size_t>(c.expected_header)), f.data_and_more);
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(c.expected_header)), m.header_bytes());
    // The cards in order without the cleared ones, END last, blanks after it.
    EXPECT_EQ(out.substr(0, 80 * 9), f.header.substr(0, 80 * 9));
    EXPECT_EQ(out.substr(80 * 9, 80), f.header.substr(80 * (9 + c.rows_removed), 80));
    EXPECT_EQ(out.substr(80 * static_cast<std::size_t>(43 - c.rows_removed), 80), card("END"));
    EXPECT_TRUE(m.done());
    EXPECT_TRUE(m.written());
    auto r = telk::testing::run({"fitsverify", "-q", (dir / "a.fits").string()});
    EXPECT_EQ(r.out.rfind("verification OK", 0), 0u) << r.out << r.err;
  }
}

TEST(HeaderEditModel, RowsAreCutOrPaddedAndBlankRowsDroppedWherever) {
  ScratchDir dir;
  Fixture f = make_fixture(9);
  write_file(dir / "a.fits", f.file());
  HeaderEditModel m = open_model(dir / "a.fits", 2880, telk95_options());
  ASSERT_EQ(m.row_count(), 36);
  const std::string long_card = "OBJECT  = 'a very long name'" + std::string(70, 'x');  // 98 characters
  m.set_row(7, "        ");        // a blank row before END
  m.set_row(8, long_card);
  m.set_row(9, "TELESCOP= 'T'");   // short
  m.set_row(1, "garbage");         // row 1 is read-only
  FakePrompts p;
  p.answers = {true};
  ASSERT_TRUE(m.apply(p)) << ::testing::PrintToString(p.shown);
  const std::string out = read_file(dir / "a.fits");
  EXPECT_EQ(out.substr(0, 480), f.header.substr(0, 480));
  EXPECT_EQ(out.substr(480, 80), long_card.substr(0, 80));
  EXPECT_EQ(out.substr(560, 80), card("TELESCOP= 'T'"));
  EXPECT_EQ(out.substr(640, 80), card("END"));
  EXPECT_EQ(out.substr(720, 2880 - 720), std::string(2880 - 720, ' '));
  EXPECT_EQ(out.substr(2880), f.data_and_more);
}

// The rules of "clear" in both programs, row by row.
TEST(HeaderEditModel, ClearRules) {
  ScratchDir dir;
  std::vector<std::string> cards = {"XSIMPLE =                    T", value_card("BITPIX", "16"),
                                    value_card("NAXIS", "2"),        value_card("NAXIS1", "10"),
                                    value_card("NAXIS2", "3"),       "ENDX    = 'not the end'",
                                    std::string("END\0", 4) + "  x", "OBJECT  = 'M31'"};
  write_file(dir / "a.fits", telk::testing::header(cards) + std::string(2880, '\0'));
  struct Case {
    const char* name;
    HeaderEditOptions options;
    int row;
    std::deque<bool> answers;
    bool emptied;
    std::vector<std::string> shown;
  };
  const std::string refused = "M:This row can not be cleared";
  const std::string naxis_q = "Q:Remove a row of basic importance. Are you sure? (No)";
  const std::vector<Case> cases = {
      {"row 1 not SIMPLE, telk95", telk95_options(), 1, {}, false, {refused}},
      {"row 1, telk-fits", telk_fits_options(), 1, {}, false, {refused}},
      {"BITPIX", telk95_options(), 2, {}, false, {refused}},
      {"BITPIX, telk-fits", telk_fits_options(), 2, {}, false, {refused}},
      {"NAXIS1 Yes", telk95_options(), 4, {true}, true, {naxis_q}},
      {"NAXIS No", telk95_options(), 3, {false}, false, {naxis_q, refused}},
      {"NAXIS1 No, telk-fits", telk_fits_options(), 4, {false}, false, {naxis_q, refused}},
      {"ENDX by prefix, telk95", telk95_options(), 6, {}, false, {refused}},
      {"ENDX is no END card, telk-fits", telk_fits_options(), 6, {}, true, {}},
      {"END + NUL, telk-fits", telk_fits_options(), 7, {}, false, {refused}},
      {"END card, telk95", telk95_options(), 9, {}, false, {refused}},
      {"END card, telk-fits", telk_fits_options(), 9, {}, false, {refused}},
      {"OBJECT", telk95_options(), 8, {}, true, {}},
      {"blank row", telk_fits_options(), 20, {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderEditModel m = open_model(dir / "a.fits", 2880, c.options);
    const std::string before = m.row(c.row);
    FakePrompts p;
    p.answers = c.answers;
    m.clear(c.row, p);
    EXPECT_EQ(m.row(c.row), c.emptied ? std::string() : before);
    EXPECT_EQ(p.shown, c.shown);
    EXPECT_EQ(m.row_count(), 36);
  }
}

TEST(HeaderEditModel, InsertShiftsRowsAndKeepsTheOpeningLabels) {
  ScratchDir dir;
  Fixture f = make_fixture(30);
  write_file(dir / "a.fits", f.file());
  HeaderEditModel m = open_model(dir / "a.fits", 2880, telk95_options());
  ASSERT_EQ(m.row_count(), 36);
  std::vector<std::string> old;
  for (int k = 1; k <= 36; ++k) old.push_back(m.row(k));
  FakePrompts p;
  m.insert(1, p);
  EXPECT_EQ(p.shown, (std::vector<std::string>{"M:This row MUST be First!"}));
  EXPECT_EQ(m.row_count(), 36);
  m.insert(5, p);
  ASSERT_EQ(m.row_count(), 37);
  EXPECT_EQ(m.row(5), "");
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(m.row(k), old[static_cast<std::size_t>(k - 1)]);
  for (int k = 6; k <= 37; ++k) EXPECT_EQ(m.row(k), old[static_cast<std::size_t>(k - 2)]) << k;
  EXPECT_EQ(m.row_label(5), 5);
  EXPECT_EQ(m.row_label(36), 36);
  EXPECT_EQ(m.row_label(37), std::nullopt);
  HeaderEditModel fits_model = open_model(dir / "a.fits", 2880, telk_fits_options());
  EXPECT_EQ(fits_model.row_label(3), std::nullopt);
}

// No to the apply question: nothing written, rows kept; telk95 still asks on closing, telk-fits closes silently.
TEST(HeaderEditModel, NoToApplyAndTheCloseBox) {
  ScratchDir dir;
  Fixture f = make_fixture(12);
  write_file(dir / "a.fits", f.file());
  for (bool fits_rules : {false, true}) {
    SCOPED_TRACE(fits_rules ? "telk-fits" : "telk95");
    HeaderEditModel m = open_model(dir / "a.fits", 2880, fits_rules ? telk_fits_options() : telk95_options());
    m.set_row(9, "OBJECT  = 'changed'");
    FakePrompts p;
    p.answers = {false};
    EXPECT_FALSE(m.apply(p));
    EXPECT_EQ(m.row(9), "OBJECT  = 'changed'");
    EXPECT_EQ(read_file(dir / "a.fits"), f.file());
    p.shown.clear();
    if (fits_rules) {
      EXPECT_TRUE(m.query_close(p));
      EXPECT_TRUE(p.shown.empty());
    } else {
      p.answers = {false, true};
      EXPECT_FALSE(m.query_close(p));
      EXPECT_TRUE(m.query_close(p));
      EXPECT_EQ(p.shown, (std::vector<std::string>{"Q:Discard changes. Are you sure?",
                                                   "Q:Discard changes. Are you sure?"}));
    }
    EXPECT_EQ(read_file(dir / "a.fits"), f.file());
  }
}

// telk-fits: the close box answered No keeps the editor; a second use closes it without a question.
TEST(HeaderEditModel, TelkFitsCloseBoxTwiceAndSilentMode) {
  ScratchDir dir;
  Fixture f = make_fixture(12);
  write_file(dir / "a.fits", f.file());
  HeaderEditModel m = open_model(dir / "a.fits", 2880, telk_fits_options());
  FakePrompts p;
  p.answers = {false};
  EXPECT_FALSE(m.query_close(p));
  EXPECT_TRUE(m.query_close(p));
  EXPECT_EQ(p.shown, (std::vector<std::string>{"Q:Discard changes. Are you sure?"}));

  HeaderEditModel silent = open_model(dir / "a.fits", 2880, telk_fits_options(/*silent=*/true));
  FakePrompts q;
  EXPECT_TRUE(silent.cancel(q));
  HeaderEditModel silent_apply = open_model(dir / "a.fits", 2880, telk_fits_options(/*silent=*/true));
  silent_apply.set_row(9, "OBJECT  = 'silent'");
  EXPECT_TRUE(silent_apply.apply(q));
  EXPECT_TRUE(q.shown.empty());
  EXPECT_EQ(read_file(dir / "a.fits").substr(640, 80), card("OBJECT  = 'silent'"));
  // telk95's Cancel: No keeps the window and its done flag clear.
  HeaderEditModel t95 = open_model(dir / "a.fits", 2880, telk95_options());
  FakePrompts r;
  r.answers = {false};
  EXPECT_FALSE(t95.cancel(r));
  EXPECT_FALSE(t95.done());
}

// 11.121: 36 cards with 20 blank cards after END written back unchanged in length; three cleared cards of 37
// shrink the file by a block; an inserted card that crosses a block boundary grows it by one.
TEST(HeaderEditModel, BlockCountFollowsTheCards) {
  struct Case { int cards; int clear; int insert; std::int64_t header_before; std::int64_t header_after; };
  for (Case c : {Case{15, 0, 0, 2880, 2880}, Case{36, 3, 0, 5760, 2880}, Case{35, 0, 1, 2880, 5760}}) {
    SCOPED_TRACE(c.cards);
    ScratchDir dir;
    Fixture f = make_fixture(c.cards);
    write_file(dir / "a.fits", f.file());
    HeaderEditModel m = open_model(dir / "a.fits", c.header_before, telk_fits_options());
    FakePrompts p;
    for (int k = 0; k < c.clear; ++k) m.clear(20 + k, p);
    if (c.insert) {
      m.insert(10, p);
      m.set_row(10, "OBSERVER= 'someone'");
    }
    p.answers = {true};
    ASSERT_TRUE(m.apply(p)) << ::testing::PrintToString(p.shown);
    const std::string out = read_file(dir / "a.fits");
    EXPECT_EQ(m.header_length(), c.header_after);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(c.header_after) + f.data_and_more.size());
    EXPECT_EQ(out.substr(static_cast<std::size_t>(c.header_after)), f.data_and_more);
    if (c.cards == 15) {
      EXPECT_EQ(out, f.file());
    }
  }
}

// Headers that cannot describe the file are refused with the row named, and neither file nor rows change.
TEST(HeaderEditModel, RefusesHeadersThatCannotDescribeTheFile) {
  struct Case {
    const char* name;
    std::function<void(HeaderEditModel&, FakePrompts&)> edit;
    std::string message;
  };
  const std::string no = "M:The header was not written: ";
  const std::vector<Case> cases = {
      {"no END", [](HeaderEditModel& m, FakePrompts&) { m.set_row(11, ""); }, no + "the header has no END card"},
      {"two ENDs", [](HeaderEditModel& m, FakePrompts&) { m.set_row(8, "END"); }, no + "row 11: a second END card"},
      {"card after END", [](HeaderEditModel& m, FakePrompts&) { m.set_row(14, "OBJECT  = 'late'"); },
       no + "row 14: a card after the END card"},
      {"BITPIX not a number", [](HeaderEditModel& m, FakePrompts&) { m.set_row(2, "BITPIX  = 'sixteen'"); },
       no + "row 2: BITPIX is not a number"},
      {"BITPIX unknown", [](HeaderEditModel& m, FakePrompts&) { m.set_row(2, "BITPIX  = 12"); },
       no + "row 2: BITPIX is not 8, 16, 32, 64, -32 or -64"},
      {"NAXIS1 cleared",
       [](HeaderEditModel& m, FakePrompts& p) {
         p.answers = {true};
         m.clear(4, p);
         p.shown.clear();
       },
       no + "NAXIS1 is missing"},
      {"NAXIS2 text", [](HeaderEditModel& m, FakePrompts&) { m.set_row(5, "NAXIS2  = 3x"); },
       no + "row 5: NAXIS2 is not a number"},
      {"NAXIS3 missing", [](HeaderEditModel& m, FakePrompts&) { m.set_row(3, "NAXIS   = 3"); },
       no + "NAXIS3 is missing"},
      {"data too large", [](HeaderEditModel& m, FakePrompts&) { m.set_row(5, "NAXIS2  = 1000"); },
       no + "the data unit this header describes is larger than the 8640 bytes after the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Fixture f = make_fixture(10);
    write_file(dir / "a.fits", f.file());
    for (HeaderEditOptions o : {telk95_options(), telk_fits_options()}) {
      HeaderEditModel m = open_model(dir / "a.fits", 2880, o);
      FakePrompts p;
      c.edit(m, p);
      std::vector<std::string> rows;
      for (int k = 1; k <= m.row_count(); ++k) rows.push_back(m.row(k));
      p.answers = {true};
      EXPECT_FALSE(m.apply(p));
      ASSERT_EQ(p.shown.size(), 2u);
      EXPECT_EQ(p.shown[1], c.message);
      EXPECT_EQ(read_file(dir / "a.fits"), f.file());
      EXPECT_FALSE(m.written());
      for (int k = 1; k <= m.row_count(); ++k) EXPECT_EQ(m.row(k), rows[static_cast<std::size_t>(k - 1)]);
    }
  }
  // A first card that is not SIMPLE (row 1 itself cannot be edited: a file that never had one).
  ScratchDir dir;
  std::vector<std::string> cards = basic_cards();
  cards[0] = "SIMPLEX =                    T";
  write_file(dir / "b.fits", telk::testing::header(cards) + std::string(2880, '\0'));
  HeaderEditModel m = open_model(dir / "b.fits", 2880, telk95_options());
  FakePrompts p;
  p.answers = {true};
  EXPECT_FALSE(m.apply(p));
  EXPECT_EQ(p.shown.back(), no + "row 1: the first card is not SIMPLE");
  // Edits that still describe the data are written: NAXIS2 lowered.
  Fixture f = make_fixture(10);
  write_file(dir / "c.fits", f.file());
  HeaderEditModel ok = open_model(dir / "c.fits", 2880, telk95_options());
  ok.set_row(5, value_card("NAXIS2", "2"));
  FakePrompts q;
  q.answers = {true};
  EXPECT_TRUE(ok.apply(q));
}

// Only printable ASCII goes into a card: a typed "é", a TAB or a DEL (which the window puts for a character it
// has no byte for) is refused naming the row, and the file is as it was; fitsverify judges the header written
// without them. A card the file already had with such a byte is written back unchanged when another row is edited.
TEST(HeaderEditModel, TypedCardsHoldPrintableAsciiOnly) {
  TELK_REQUIRE_PEER("fitsverify");
  struct Case {
    const char* name;
    std::string typed;  // row 8 (after the six cards of the fixture and COMMENT card 7)
    bool written;
  };
  const std::vector<Case> cases = {
      {"Latin-1 letter", "OBJECT  = 'Caf\xe9'", false},
      {"character without a byte", "OBSERVER= '\x7f\x7f'", false},
      {"TAB", "OBJECT  = 'a\tb'", false},
      {"NUL", std::string("OBJECT  = 'a") + '\0' + "b'", false},
      {"printable ASCII, every one", "COMMENT  !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Fixture f = make_fixture(10);
    write_file(dir / "a.fits", f.file());
    for (HeaderEditOptions o : {telk95_options(), telk_fits_options()}) {
      HeaderEditModel m = open_model(dir / "a.fits", 2880, o);
      m.set_row(8, c.typed);
      FakePrompts p;
      p.answers = {true};
      EXPECT_EQ(m.apply(p), c.written);
      EXPECT_EQ(m.written(), c.written);
      if (c.written) {
        EXPECT_EQ(read_file(dir / "a.fits").substr(7 * 80, 80), telk::testing::card(c.typed));
        const telk::testing::RunResult v = telk::testing::run({"fitsverify", (dir / "a.fits").string()});
        EXPECT_EQ(v.out.find("*** Error"), std::string::npos) << v.out << v.err;
        EXPECT_NE(v.out.find("0 error(s)"), std::string::npos) << v.out << v.err;
        write_file(dir / "a.fits", f.file());
        continue;
      }
      ASSERT_EQ(p.shown.size(), 2u);
      EXPECT_EQ(p.shown[1], "M:The header was not written: row 8: a FITS header card may hold only ASCII letters, "
                            "digits, blanks and punctuation");
      EXPECT_EQ(read_file(dir / "a.fits"), f.file());
    }
  }
  // The file's own card with a byte beyond ASCII: kept as it is when a row is added before END.
  ScratchDir dir;
  std::vector<std::string> cards = basic_cards();
  cards.push_back("OBJECT  = 'Caf\xe9'");
  const std::string data(2880, '\0');
  write_file(dir / "b.fits", telk::testing::header(cards) + data);
  HeaderEditModel m = open_model(dir / "b.fits", 2880, telk95_options());
  FakePrompts p;
  m.insert(7, p);
  m.set_row(7, "OBSERVER= 'me'");
  p.answers = {true};
  EXPECT_TRUE(m.apply(p));
  const std::string out = read_file(dir / "b.fits");
  EXPECT_EQ(out.substr(5 * 80, 80), telk::testing::card("OBJECT  = 'Caf\xe9'"));
  EXPECT_EQ(out.substr(6 * 80, 80), telk::testing::card("OBSERVER= 'me'"));
}

// A write that fails part-way (after the header, in the data) leaves the original file and no temporary file.
TEST(HeaderEditModel, FailedWriteLeavesTheOriginal) {
  ScratchDir dir;
  Fixture f = make_fixture(40);
  write_file(dir / "a.fits", f.file());
  HeaderEditModel m = open_model(dir / "a.fits", 5760, telk95_options());
  FakePrompts none;
  m.clear(20, none);
  int calls = 0;
  HeaderEditWrite failing = [&](AtomicFileWriter& w, std::string_view bytes) {
    if (++calls == 2) return Result::failure("cannot write " + w.target().string() + ": No space left on device");
    return w.write(bytes);
  };
  FakePrompts p;
  p.answers = {true};
  EXPECT_FALSE(m.apply(p, failing));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(p.shown.back(),
            "M:The header was not written: cannot write " + (dir / "a.fits").string() + ": No space left on device");
  EXPECT_EQ(read_file(dir / "a.fits"), f.file());
  EXPECT_FALSE(m.done());
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  // The same model then writes when the disk is back.
  p.answers = {true};
  EXPECT_TRUE(m.apply(p));
  EXPECT_EQ(read_file(dir / "a.fits").substr(5760), f.data_and_more);
}

TEST(HeaderEditModel, OpenFailures) {
  ScratchDir dir;
  write_file(dir / "short.fits", std::string(1000, ' '));
  auto missing = HeaderEditModel::open(dir / "none.fits", 2880);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "cannot read " + (dir / "none.fits").string());
  auto short_file = HeaderEditModel::open(dir / "short.fits", 2880);
  EXPECT_FALSE(short_file.ok());
  EXPECT_EQ(HeaderEditModel::open(dir / "short.fits", 0).message(), (dir / "short.fits").string() + " has no FITS header");
}

}  // namespace
}  // namespace telk
