#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/files.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/ew_database_grid.hpp"
#include "specbench/lines/ew_database_file.hpp"
#include "specbench/lines/ew_database_window.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using platform::Answer;

// The expected bytes, packed field by field by Python's struct module.
constexpr const char* kPackTwoRows = R"PY(
import struct, sys
def text(s, w): return s.encode('latin-1')[:w].ljust(w, b' ')
def desc(count, lower): return struct.pack('<hii', 1, count, lower)
titles = ['N', 'OBJECT', 'File', 'Date', 'Time', 'MJD', 'Path', '6562.8', 'Halpha', 's/n']
b = struct.pack('<hh', 2, 10)
b += desc(10, 0) + b''.join(text(t, 20) for t in titles)
b += desc(1, 1) + text('HD 1234', 60)
b += desc(1, 1) + text('hd1234.fits', 256)
b += desc(1, 1) + text('/DATA/HD1234.FITS', 256)
b += desc(1, 1) + struct.pack('<i', 20240115)
b += desc(1, 1) + b'\0' * 8
b += desc(1, 1) + struct.pack('<d', 60324.5)
b += struct.pack('<hiiii', 2, 3, 7, 1, 1) + struct.pack('<ddd', 123.45, -1.0, 85.5)
b += struct.pack('<hhh', 0, 0, -1) + struct.pack('<ii', 0, 0) + struct.pack('<hhh', 0, 0, 0)
open(sys.argv[1], 'wb').write(b)
)PY";

EwDatabaseGrid TwoRowGrid() {
  EwDatabaseGrid g;
  g.add_columns(3);
  g.add_row();
  const char* titles[] = {"6562.8", "Halpha", "s/n"};
  for (int k = 0; k < 3; ++k) g.set_text(0, 7 + k, titles[k]);
  const char* row[] = {"1", "HD 1234", "hd1234.fits", "20240115", "", "60324.5", "/DATA/HD1234.FITS", "123.45", "",
                       "85.5"};
  for (int c = 0; c < 10; ++c) g.set_text(1, c, row[c]);
  return g;
}

TEST(EwDatabaseFile, TwoRowsTenColumnsMatchPackedBytesAndReadBack) {
  telk::testing::ScratchDir dir;
  const auto r = telk::testing::run_python(kPackTwoRows, {(dir / "expected.ewd").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string expected = telk::testing::read_file(dir / "expected.ewd");
  ASSERT_EQ(expected.size(), 928u);
  const auto bytes = EwDatabaseFile::Encode(TwoRowGrid());
  ASSERT_TRUE(bytes) << bytes.message();
  EXPECT_EQ(*bytes, expected);

  const auto back = EwDatabaseFile::Decode(expected, "x.ewd");
  ASSERT_TRUE(back) << back.message();
  ASSERT_EQ(back->rows(), 2);
  ASSERT_EQ(back->cols(), 10);
  // The empty error cell comes back as "-1", the empty time cell stays empty.
  const char* row[] = {"1", "HD 1234", "hd1234.fits", "20240115", "", "60324.5", "/DATA/HD1234.FITS", "123.45", "-1",
                       "85.5"};
  for (int c = 0; c < 10; ++c) EXPECT_EQ(back->text(1, c), row[c]) << c;
  EXPECT_EQ(back->text(0, 8), "Halpha");
}

// Long texts come back cut; a measured 0 comes back "0" (an empty cell would be saved as -1 next time).
TEST(EwDatabaseFile, LongTextsAreCutAndZeroLineValuesComeBackZero) {
  EwDatabaseGrid g = TwoRowGrid();
  g.set_text(0, 7, "123456789012345678901234");
  g.set_text(1, 1, std::string(70, 'x'));
  g.set_text(1, 4, "12:34:56:78");
  g.set_text(1, 7, "0");
  g.RestoreRow = 1;
  g.RestoreColumn = 7;
  g.RestoreEw = "5.5";
  g.RestoreEwError = "0.25";
  g.RestoreSnr = "100.0";
  const auto bytes = EwDatabaseFile::Encode(g);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 928u + 3 + 4 + 5);
  const auto back = EwDatabaseFile::Decode(*bytes, "x.ewd");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(0, 7), "12345678901234567890");
  EXPECT_EQ(back->text(1, 1), std::string(60, 'x'));
  EXPECT_EQ(back->text(1, 4), "12:34:56");
  EXPECT_EQ(back->text(1, 7), "0");
  const auto again = EwDatabaseFile::Encode(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *bytes);
  EXPECT_EQ(back->RestoreRow, 1);
  EXPECT_EQ(back->RestoreColumn, 7);
  EXPECT_EQ(back->RestoreEw, "5.5");
  EXPECT_EQ(back->RestoreEwError, "0.25");
  EXPECT_EQ(back->RestoreSnr, "100.0");
}

TEST(EwDatabaseFile, RowsFirstDescriptorIsReadAlike) {
  std::string bytes = *EwDatabaseFile::Encode(TwoRowGrid());
  // The two dimension entries of the line values swapped: (rows-1, 1) then (cols-7, 7).
  const std::size_t at = 4 + 210 + 70 + 266 + 266 + 14 + 18 + 18 + 2;
  const int32_t swapped[4] = {1, 1, 3, 7};
  std::memcpy(bytes.data() + at, swapped, sizeof swapped);
  const auto back = EwDatabaseFile::Decode(bytes, "x.ewd");
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->text(1, 9), "85.5");
}

struct Damage {
  const char* name;
  std::size_t offset;  // where a little-endian value is written
  int size;
  int32_t value;
};

TEST(EwDatabaseFile, DamagedDescriptorsAndShortFilesAreRefusedNamingTheFile) {
  const std::string good = *EwDatabaseFile::Encode(TwoRowGrid());
  const std::size_t values = 4 + 210 + 70 + 266 + 266 + 14 + 18 + 18;
  const Damage cases[] = {
      {"rows 0", 0, 2, 0},
      {"seven columns", 2, 2, 7},
      {"negative rows", 0, 2, -5},
      {"rows larger than the file", 0, 2, 30000},
      {"title dimension count", 4, 2, 2},
      {"title count", 6, 4, 11},
      {"title lower bound", 10, 4, 1},
      {"object count", 214, 4, 1000000},
      {"object lower bound", 218, 4, 0},
      {"date count", 4 + 210 + 70 + 266 + 266 + 2, 4, 2},
      {"line values dimension count", values, 2, 1},
      {"line values column count", values + 2, 4, 4},
      {"line values lower bound", values + 6, 4, 8},
      {"restore length beyond the file", 928 - 6, 2, 500},
      {"negative restore length", 928 - 4, 2, -1},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::string bytes = good;
    std::memcpy(bytes.data() + d.offset, &d.value, static_cast<std::size_t>(d.size));
    const auto back = EwDatabaseFile::Decode(bytes, "/data/bad.ewd");
    ASSERT_FALSE(back);
    EXPECT_NE(back.message().find("/data/bad.ewd"), std::string::npos) << back.message();
  }
  for (std::size_t cut : {std::size_t{1}, std::size_t{100}, std::size_t{900}, std::size_t{927}}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(EwDatabaseFile::Decode(good.substr(0, cut), "short.ewd"));
  }
}

// A NaN or infinite MJD or line value would load as a cell that no save accepts: the file is refused, named.
TEST(EwDatabaseFile, NonFiniteValuesAreRefusedAsTheWriterWouldRefuseThem) {
  const std::string good = *EwDatabaseFile::Encode(TwoRowGrid());
  const std::size_t mjd = 4 + 210 + 70 + 266 + 266 + 14 + 18 + 10;
  const std::size_t values = mjd + 8 + 18;
  struct Case { std::size_t offset; double value; const char* why; };
  const Case cases[] = {
      {mjd, std::nan(""), "row 1: the MJD value is not a number"},
      {mjd, -std::numeric_limits<double>::infinity(), "row 1: the MJD value is not a number"},
      {values, std::numeric_limits<double>::infinity(), "row 1, value 1 is not a number"},
      {values + 16, -std::nan(""), "row 1, value 3 is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = good;
    std::memcpy(bytes.data() + c.offset, &c.value, 8);
    const auto back = EwDatabaseFile::Decode(bytes, "/data/nan.ewd");
    ASSERT_FALSE(back);
    EXPECT_EQ(back.message(), std::string("Not an EW database: /data/nan.ewd (") + c.why + ")");
  }
  // The largest finite value loads, saves and loads again as the same text.
  std::string bytes = good;
  const double big = std::numeric_limits<double>::max();
  std::memcpy(bytes.data() + values, &big, 8);
  const auto back = EwDatabaseFile::Decode(bytes, "big.ewd");
  ASSERT_TRUE(back) << back.message();
  const auto again = EwDatabaseFile::Encode(*back);
  ASSERT_TRUE(again) << again.message();
  const auto twice = EwDatabaseFile::Decode(*again, "big.ewd");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->text(1, 7), back->text(1, 7));
}

TEST(EwDatabaseFile, CellsThatCannotBeStoredRefuseTheSaveNamingTheCell) {
  struct Case { int col; const char* text; const char* column; };
  const Case cases[] = {{3, "2024-01-15", "Date"}, {3, "20240115.5", "Date"}, {3, "99999999999", "Date"},
                        {5, "abc", "MJD"},          {8, "1.5x", "Halpha"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EwDatabaseGrid g = TwoRowGrid();
    g.set_text(1, c.col, c.text);
    const auto bytes = EwDatabaseFile::Encode(g);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.message().find(std::string("row 1, column ") + c.column), 0u) << bytes.message();
  }
}

// The window over a scratch program folder.
class EwWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_beside_program_dir_override(dir.path());
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  }
  void TearDown() override { platform::set_beside_program_dir_override(std::nullopt); }
  EwDatabaseWindow make() { return EwDatabaseWindow(grid, path, dir / "telk-fits.ini", dialogs, clipboard); }
  void write_database(const fs::path& p, const EwDatabaseGrid& g) {
    telk::testing::write_file(p, *EwDatabaseFile::Encode(g));
  }

  telk::testing::ScratchDir dir;
  EwDatabaseGrid grid;
  fs::path path = "telk-fits.ewd";
  platform::ScriptedDialogs dialogs;
  platform::MemoryClipboard clipboard;
};

TEST_F(EwWindowTest, LoadWithoutSettingsTakesNewDatabaseBesideTheProgram) {
  EwDatabaseWindow w = make();
  w.Load();
  EXPECT_EQ(path, dir / "NewDatabase.ewd");
  EXPECT_EQ(w.caption(), "EW database: " + (dir / "NewDatabase.ewd").string());
  EXPECT_TRUE(fs::exists(dir / "NewDatabase.ewd"));
  EXPECT_EQ(grid.rows(), 1);
  EXPECT_EQ(grid.cols(), 7);
  EXPECT_EQ(grid.status[1], "AlwaysOnTop OFF");
  EXPECT_EQ(grid.status[2], "WriteProfile OFF");
}

TEST_F(EwWindowTest, LoadTakesTheStoredFileAndChecks) {
  write_database(dir / "a.ewd", TwoRowGrid());
  telk::testing::write_file(dir / "telk-fits.ini",
                            "[EWdatabase]\r\nFileName=" + (dir / "a.ewd").string() +
                                "\r\nCol(2).Width=1500\r\nCol(3).Width=1e30\r\nCol(4).Width=-1e30\r\n"
                                "[Windowing]\r\nEWDatabase.AlwaysOnTop=1\r\n"
                                "EWDatabase.WriteProfile=1\r\nEWDatabase.Top=1e30\r\nEWDatabase.Left=-2147483649\r\n"
                                "EWDatabase.Height=nan\r\nEWDatabase.Width=4500\r\n");
  EwDatabaseWindow w = make();
  w.Load();
  EXPECT_EQ(path, dir / "a.ewd");
  EXPECT_EQ(grid.text(1, 1), "HD 1234");
  EXPECT_TRUE(w.always_on_top());
  EXPECT_TRUE(grid.write_profile);
  EXPECT_EQ(grid.status[2], "WriteProfile ON");
  ASSERT_EQ(w.stored_layout().column_widths.size(), 10u);
  EXPECT_EQ(w.stored_layout().column_widths[2], 1500);
  EXPECT_FALSE(w.stored_layout().column_widths[1].has_value());
  // Stored numbers that no screen measure can be leave the default in force.
  EXPECT_FALSE(w.stored_layout().column_widths[3].has_value());
  EXPECT_FALSE(w.stored_layout().column_widths[4].has_value());
  EXPECT_FALSE(w.stored_layout().top.has_value());
  EXPECT_FALSE(w.stored_layout().left.has_value());
  EXPECT_EQ(w.stored_layout().height, std::optional<int>(0));  // "nan" has no leading number: 0, as any word
  EXPECT_EQ(w.stored_layout().width, std::optional<int>(4500));
  EXPECT_EQ(grid.IsSaved, -1);
}

TEST_F(EwWindowTest, EditsAndRestoreMarkChangedSortDoesNotAndCloseAsks) {
  write_database(dir / "a.ewd", TwoRowGrid());
  path = dir / "a.ewd";
  EwDatabaseWindow w = make();
  w.FillTheGrid();
  grid.add_row();
  grid.set_text(2, 1, "HD 5");
  grid.IsSaved = -1;
  // Enter with the same text: still saved; the next cell is to the right.
  auto next = w.CommitEdit(1, 1, "HD 1234");
  EXPECT_EQ(grid.IsSaved, -1);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, std::make_pair(1, 2));
  w.SortRowsByColumn(1);
  EXPECT_EQ(grid.IsSaved, -1);
  w.CommitEdit(1, 7, "99.5");
  EXPECT_EQ(grid.IsSaved, 0);
  // Close asks; No keeps the window.
  dialogs.answer(Answer::No);
  EXPECT_FALSE(w.Close({}));
  EXPECT_EQ(dialogs.records().back().text, "Database is changed but not saved. Quit anyway?");

  grid.IsSaved = -1;
  grid.RestoreRow = 1;
  grid.RestoreColumn = 7;
  grid.RestoreEw = "1.00";
  grid.RestoreEwError = "0.10";
  grid.RestoreSnr = "50.0";
  dialogs.answer(Answer::Yes);
  w.Restore();
  EXPECT_EQ(dialogs.records().back().text, "Restore old data in cell " + grid.text(1, 0) + " : 6562.8?");
  EXPECT_EQ(grid.text(1, 7), "1.00");
  EXPECT_EQ(grid.status[3], "1.00+/-0.10 SNR=50.0");
  EXPECT_EQ(grid.RestoreRow, 0);
  EXPECT_EQ(grid.IsSaved, 0);
}

TEST_F(EwWindowTest, SortingTwiceReversesAndMovesTheMarker) {
  path = dir / "a.ewd";
  EwDatabaseWindow w = make();
  EwDatabaseGrid g = TwoRowGrid();
  g.add_row();
  g.add_row();
  g.set_text(2, 7, "9.5");
  g.set_text(3, 7, "10");
  g.renumber();
  write_database(path, g);
  w.FillTheGrid();
  w.SortRowsByColumn(7);
  EXPECT_EQ(grid.text(0, 7), "> 6562.8");
  EXPECT_EQ(grid.text(1, 7), "9.5");
  EXPECT_EQ(grid.text(2, 7), "10");
  EXPECT_EQ(grid.text(3, 7), "123.45");
  w.SortRowsByColumn(7);
  EXPECT_EQ(grid.text(0, 7), "< 6562.8");
  EXPECT_EQ(grid.text(1, 7), "123.45");
  w.SortRowsByColumn(0);
  EXPECT_EQ(grid.text(0, 7), "6562.8");
  EXPECT_EQ(grid.text(0, 0), "> N");
  EXPECT_EQ(grid.text(1, 7), "123.45");
  EXPECT_EQ(grid.text(3, 7), "10");
}

TEST_F(EwWindowTest, RefusedOpenKeepsGridPathAndCaption) {
  path = dir / "a.ewd";
  write_database(path, TwoRowGrid());
  EwDatabaseWindow w = make();
  w.Load();  // no settings: the new database
  path = dir / "a.ewd";
  w.FillTheGrid();
  const std::string caption_before = w.caption();
  const fs::path before = path;
  telk::testing::write_file(dir / "b.txt", "not a database at all");
  dialogs.answer_path(dir / "b.txt");
  dialogs.answer(Answer::OK);
  w.Open();
  EXPECT_EQ(path, before);
  EXPECT_EQ(w.caption(), caption_before);
  EXPECT_EQ(grid.text(1, 1), "HD 1234");
  EXPECT_NE(dialogs.records().back().text.find((dir / "b.txt").string()), std::string::npos);

  // A good file opens: path, caption and grid follow.
  EwDatabaseGrid other = TwoRowGrid();
  other.set_text(1, 1, "HD 99");
  write_database(dir / "c.ewd", other);
  dialogs.answer_path(dir / "c.ewd");
  w.Open();
  EXPECT_EQ(path, dir / "c.ewd");
  EXPECT_EQ(w.caption(), "EW database: " + (dir / "c.ewd").string());
  EXPECT_EQ(grid.text(1, 1), "HD 99");
}

TEST_F(EwWindowTest, FailedSaveAsKeepsPathAndUnsavedState) {
  path = dir / "a.ewd";
  write_database(path, TwoRowGrid());
  EwDatabaseWindow w = make();
  w.FillTheGrid();
  w.CommitEdit(1, 7, "77");
  ASSERT_EQ(grid.IsSaved, 0);
  dialogs.answer_path(dir / "no-such-folder" / "x.ewd");
  dialogs.answer(Answer::OK);
  w.SaveAs();
  EXPECT_EQ(path, dir / "a.ewd");
  EXPECT_EQ(grid.IsSaved, 0);
  EXPECT_NE(dialogs.records().back().text.find("not saved"), std::string::npos);

  // A good Save As writes the grid there and takes the path.
  dialogs.answer_path(dir / "b.ewd");
  w.SaveAs();
  EXPECT_EQ(path, dir / "b.ewd");
  EXPECT_EQ(grid.IsSaved, -1);
  const auto back = EwDatabaseFile::Decode(telk::testing::read_file(dir / "b.ewd"), "b.ewd");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(1, 7), "77");
}

// Every save runs under the wait window, and the window is back before any message of the save: written, refused
// for want of data rows, refused for too few columns, and a write that fails.
TEST_F(EwWindowTest, SaveRunsUnderTheWaitWindowAndShowsTheWindowBeforeItsMessage) {
  path = dir / "a.ewd";
  write_database(path, TwoRowGrid());
  EwDatabaseWindow w = make();
  w.FillTheGrid();
  std::vector<std::string> events;
  w.wait = [&](bool shown) {
    events.push_back(std::string(shown ? "wait " : "window ") + std::to_string(dialogs.records().size()));
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    fs::path target;
    EwDatabaseWindow::SaveOutcome outcome;
    std::size_t messages;
  };
  const std::vector<Case> cases = {
      {"written", [] {}, {}, EwDatabaseWindow::SaveOutcome::Written, 0},
      {"failed write", [] {}, dir / "no-such-folder" / "x.ewd", EwDatabaseWindow::SaveOutcome::Failed, 1},
      {"seven columns", [&] {
         grid = TwoRowGrid();
         w.DeleteColumns(7);
       }, {},
       EwDatabaseWindow::SaveOutcome::TooFewColumns, 1},
      {"no data rows", [&] { grid = EwDatabaseGrid{}; }, {}, EwDatabaseWindow::SaveOutcome::NoDataRows, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    if (c.messages > 0) dialogs.answer(Answer::OK);
    events.clear();
    const std::size_t before = dialogs.records().size();
    EXPECT_EQ(w.FileUpdate(c.target), c.outcome);
    // Shown and closed with no message between; the message (if any) comes after the window is back.
    EXPECT_EQ(events, (std::vector<std::string>{"wait " + std::to_string(before), "window " + std::to_string(before)}));
    EXPECT_EQ(dialogs.records().size(), before + c.messages);
  }
}

TEST_F(EwWindowTest, SaveAsWithoutDataRowsTakesThePathWithoutWriting) {
  EwDatabaseWindow w = make();
  w.New();
  grid.IsSaved = 0;
  dialogs.answer_path(dir / "empty.ewd");
  dialogs.answer(Answer::OK);
  w.SaveAs();
  EXPECT_EQ(dialogs.records().back().text, "ERROR: No EW data in this Database.");
  EXPECT_FALSE(fs::exists(dir / "empty.ewd"));
  EXPECT_EQ(path, dir / "empty.ewd");
  EXPECT_EQ(grid.IsSaved, -1);
  // Data rows but seven columns: the path is taken, the changed state stays.
  w.AddRow();
  dialogs.answer_path(dir / "seven.ewd");
  dialogs.answer(Answer::OK);
  w.SaveAs();
  EXPECT_EQ(path, dir / "seven.ewd");
  EXPECT_EQ(grid.IsSaved, 0);
}

TEST_F(EwWindowTest, DeletingRowsAndTriplesKeepsTheRestoreOnItsCells) {
  path = dir / "a.ewd";
  EwDatabaseGrid g = TwoRowGrid();
  g.add_columns(3);
  g.set_text(0, 10, "6600.0");
  g.add_row();
  g.set_text(2, 1, "HD 2");
  g.renumber();
  write_database(path, g);
  EwDatabaseWindow w = make();
  w.FillTheGrid();
  grid.RestoreRow = 2;
  grid.RestoreColumn = 10;
  const auto popup = w.PopupFor(2, 11);
  EXPECT_EQ(popup.row_caption, "Delete Row 2");
  EXPECT_EQ(popup.triple_column, 10);
  EXPECT_EQ(popup.column_caption, "Delete Columns 6600.0 and  and ");
  w.DeleteColumns(7);
  EXPECT_EQ(grid.cols(), 10);
  EXPECT_EQ(grid.text(0, 7), "6600.0");
  EXPECT_EQ(grid.RestoreColumn, 7);
  EXPECT_EQ(grid.IsSaved, 0);
  w.DeleteRow(1);
  EXPECT_EQ(grid.rows(), 2);
  EXPECT_EQ(grid.text(1, 1), "HD 2");
  EXPECT_EQ(grid.text(1, 0), "1");
  EXPECT_EQ(grid.RestoreRow, 1);
  dialogs.answer(Answer::OK);
  w.DeleteRow(1);
  EXPECT_EQ(dialogs.records().back().text, "The last row can not be removed");
  w.DeleteColumns(7);  // the restore's triple goes: nothing left to restore into
  EXPECT_EQ(grid.RestoreRow, 0);
  EXPECT_EQ(grid.RestoreColumn, 0);
}

TEST_F(EwWindowTest, AsciiExportAndSelectionCopy) {
  path = dir / "a.ewd";
  write_database(path, TwoRowGrid());
  EwDatabaseWindow w = make();
  w.FillTheGrid();
  w.AddColumns();
  dialogs.answer_path(dir / "out.txt");
  w.ExportToAscii();
  // Fields right-aligned, each followed by a blank; the titles' numeric values ("Halpha" and "s/n" read 0).
  const std::string expected = std::string("#     OBJECT         ") + "  DATE   " + "  TIME   " + "     MJD     " +
                               "    6562.8 " + "         0 " + "         0 " + "         0 " + "         0 " +
                               "         0 " + "    PATH    \r\n" + "             HD 1234 " + "20240115 " +
                               "         " + "60324.500000 " + "    123.45 " + "     -1.00 " + "      85.5 " +
                               "     -1.00 " + "     -1.00 " + "      -1.0 " + "/DATA/HD1234.FITS\r\n";
  EXPECT_EQ(telk::testing::read_file(dir / "out.txt"), expected);
  w.SelectionToClipboard(0, 7, 1, 8);
  EXPECT_EQ(clipboard.text(), "6562.8\tHalpha\r123.45\t-1");
}

// A width recorded as the measurements record it (the window never opened), into the database in use.
void Record(EwDatabaseGrid& grid, double ew_A) {
  SpectrumRecord r;
  r.ObjectName = "HD 1234";
  r.FilePath = "/data/n1/hd1234.fits";
  r.JdObs = 2460325.0;  // MJD 60324.5, the row of TwoRowGrid
  r.CurrentListWavelength = 6562.8f;
  r.CurrentListName = "Halpha";
  r.SignalToNoise = 85.5f;
  ASSERT_TRUE(StoreEwInDatabaseGrid(grid, r, 10, 20, ew_A, 0.002));
}

// The database file in use as the next start of the program finds it: its window's Load over a fresh grid.
EwDatabaseGrid Reopened(const fs::path& program_dir, platform::ScriptedDialogs& dialogs,
                        platform::MemoryClipboard& clipboard) {
  EwDatabaseGrid grid;
  fs::path path;
  EwDatabaseWindow w(grid, path, program_dir / "telk-fits.ini", dialogs, clipboard);
  w.Load();
  return grid;
}

// The program about to end with widths recorded into the database in use (its window never opened) but not in its
// file: the question, and each answer's file on disk as the next start reads it.
TEST_F(EwWindowTest, ProgramEndAsksToSaveRecordedWidthsAndEachAnswerKeepsItsWord) {
  const std::string question = "Database is changed but not saved:\r\n" + (dir / "NewDatabase.ewd").string() +
                               "\r\n\r\nSave it before the program ends?";
  struct Case {
    const char* name;
    int button;  // 0: the box closed without a button
    bool ends;
    int rows_on_disk;
    int is_saved_after;
  };
  const Case cases[] = {
      {"Save", 1, true, 2, -1},
      {"Discard", 2, true, 1, -1},
      {"Cancel", 3, false, 1, 0},
      {"closed", 0, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "NewDatabase.ewd");
    grid = EwDatabaseGrid{};
    EwDatabaseWindow w = make();
    w.Load();
    Record(grid, 0.12345);
    ASSERT_EQ(grid.IsSaved, 0);
    const std::size_t before = dialogs.records().size();
    dialogs.answer_choice(c.button);
    EXPECT_EQ(w.SettleBeforeProgramEnd(), c.ends);
    ASSERT_EQ(dialogs.records().size(), before + 1);
    const platform::DialogRecord& asked = dialogs.records().back();
    EXPECT_EQ(asked.text, question);
    EXPECT_EQ(asked.caption, "Exit Telk30 ?");
    EXPECT_EQ(asked.button_texts, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
    EXPECT_EQ(grid.IsSaved, c.is_saved_after);
    const EwDatabaseGrid disk = Reopened(dir.path(), dialogs, clipboard);
    ASSERT_EQ(disk.rows(), c.rows_on_disk);
    if (c.rows_on_disk == 2) {
      EXPECT_EQ(disk.text(1, 1), "HD 1234");
      EXPECT_EQ(disk.text(1, 6), "/data/n1/hd1234.fits");
      EXPECT_EQ(disk.text(0, 7), "6562.8");
      EXPECT_EQ(disk.text(1, 7), "123.45");
      EXPECT_EQ(disk.text(1, 8), "2");
      EXPECT_EQ(disk.text(1, 9), "85.5");
    }
    // Once answered Save or Discard, nothing is left to ask.
    if (c.ends) {
      EXPECT_TRUE(w.SettleBeforeProgramEnd());
      EXPECT_EQ(dialogs.records().size(), before + 1);
    }
  }
}

// Nothing recorded, or all of it saved: the program ends without the question.
TEST_F(EwWindowTest, ProgramEndWithNothingUnsavedAsksNothing) {
  EwDatabaseWindow w = make();
  w.Load();
  EXPECT_TRUE(w.SettleBeforeProgramEnd());
  Record(grid, 0.05);
  ASSERT_EQ(w.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  EXPECT_TRUE(w.SettleBeforeProgramEnd());
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
}

// Save answered where the file cannot be written: the failure is named and the program stays, the widths still
// unsaved in memory; a later Save into a writable place ends it.
TEST_F(EwWindowTest, ProgramEndWhoseSaveFailsKeepsTheProgramAndTheWidths) {
  path = dir / "gone" / "a.ewd";
  EwDatabaseWindow w = make();
  Record(grid, 0.12345);
  dialogs.answer_choice(1);
  dialogs.answer(Answer::OK);
  EXPECT_FALSE(w.SettleBeforeProgramEnd());
  EXPECT_NE(dialogs.records().back().text.find("The EW database was not saved: "), std::string::npos)
      << dialogs.transcript();
  EXPECT_EQ(grid.IsSaved, 0);
  EXPECT_EQ(grid.text(1, 7), "123.45");
  fs::create_directory(dir / "gone");
  dialogs.answer_choice(1);
  EXPECT_TRUE(w.SettleBeforeProgramEnd());
  const auto back = EwDatabaseFile::Decode(telk::testing::read_file(dir / "gone" / "a.ewd"), "a.ewd");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(1, 7), "123.45");
}

// The grid as text: one line per row, cells joined by "|".
std::string Dump(const EwDatabaseGrid& g) {
  std::ostringstream s;
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols(); ++c) s << (c ? "|" : "") << g.text(r, c);
    s << "\n";
  }
  return s.str();
}

// A width of `object` (its file in /data/n1) as the measurements record it; `snr` 0: a spectrum without S/N.
void RecordWidth(EwDatabaseGrid& grid, const std::string& object, double jd, float lambda, const std::string& line,
                 float snr, double ew_A, double error_A, int32_t date = 0, const std::string& time = {}) {
  SpectrumRecord r;
  r.ObjectName = object;
  std::string file = object;
  for (char& ch : file) ch = ch == ' ' ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  file.erase(std::remove(file.begin(), file.end(), '\0'), file.end());
  r.FilePath = "/data/n1/" + file + ".fits";
  r.JdObs = jd;
  r.DateObs = date;
  r.TimeObs = time;
  r.CurrentListWavelength = lambda;
  r.CurrentListName = line;
  r.LineListFile = "/data/lines.lst";
  r.SignalToNoise = snr;
  ASSERT_TRUE(StoreEwInDatabaseGrid(grid, r, 10, 20, ew_A, error_A));
}

// The line values of a saved database as Python's struct module reads them from the file (rows, cols, then the
// doubles of item 10 row by row), independent of the suite's reader.
constexpr const char* kUnpackLineValues = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
rows, cols = struct.unpack_from('<hh', b, 0)
at = 4 + 10 + 20 * cols + 3 * 10 + (60 + 256 + 256) * (rows - 1) + 10 + 4 * (rows - 1) + 10 + 8 * (rows - 1)
at += 10 + 8 * (rows - 1) + 18
n = (cols - 7) * (rows - 1)
print(rows, cols, ' '.join(repr(v) for v in struct.unpack_from('<%dd' % n, b, at)))
)PY";

// Recorded, shown, exported, saved, reloaded, shown and exported again: a width with its error and S/N, a
// spectrum without S/N (its error and S/N unknown), a line new to the database (the other spectrum's cells), a
// measured 0.00 and a row added by hand; every cell without a value reads "-1" from the start, as the file holds
// it, and the text export of the reloaded database is the export of the database as recorded, byte for byte.
TEST_F(EwWindowTest, RecordedWidthsReadTheSameShownSavedReloadedAndExported) {
  EwDatabaseWindow w = make();
  w.Load();
  RecordWidth(grid, "HD 1234", 2460325.0, 6562.8f, "Halpha", 85.5f, 0.12345, 0.002, 20240115, "23:01:05");
  RecordWidth(grid, "VEGA", 2460326.25, 5000.123f, "Fe 1", 0.0f, 0.05, 0.0);
  RecordWidth(grid, "HD 1234", 2460325.0, 5000.123f, "Fe 1", 85.5f, 0.000004, 0.0000001, 20240115, "23:01:05");
  w.AddRow();
  const std::string head = "N|OBJECT|File|Date|Time|MJD|Path|5000.123|Fe 1|s/n|6562.8|Halpha|s/n\n";
  EXPECT_EQ(Dump(grid), head +
                            "1|HD 1234|hd1234.fits|20240115|23:01:05|60324.500000|/data/n1/hd1234.fits|0.00|0.00|85.5|"
                            "123.45|2.00|85.5\n"
                            "2|VEGA|vega.fits|||60325.750000|/data/n1/vega.fits|50.00|-1|-1|-1|-1|-1\n"
                            "|||||||-1|-1|-1|-1|-1|-1\n");
  EXPECT_EQ(grid.status[3], "0.00 (-1) +/- 0.00 (-1) SNR: 85.5 (-1)");
  // A cell emptied by hand has no value: exported and saved as -1, as the others.
  w.CommitEdit(2, 8, "");

  const std::string export_head = std::string("#     OBJECT         ") + "  DATE   " + "  TIME   " + "     MJD     " +
                                   "  5000.123 " + "         0 " + "         0 " + "    6562.8 " + "         0 " +
                                   "         0 " + "    PATH    \r\n";
  const std::string unknown3 = "     -1.00      -1.00       -1.0 ";
  const std::string expected_export =
      export_head + "             HD 1234 20240115 23:01:05 60324.500000 " + "      0.00       0.00       85.5 " +
      "    123.45       2.00       85.5 " + "/data/n1/hd1234.fits\r\n" +
      "                VEGA        0          60325.750000 " + "     50.00      -1.00       -1.0 " + unknown3 +
      "/data/n1/vega.fits\r\n" + std::string(21, ' ') + "       0          " + "    0.000000 " + unknown3 + unknown3 +
      "\r\n";
  dialogs.answer_path(dir / "recorded.txt");
  w.ExportToAscii();
  EXPECT_EQ(telk::testing::read_file(dir / "recorded.txt"), expected_export);

  ASSERT_EQ(w.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  const auto unpacked = telk::testing::run_python(kUnpackLineValues, {(dir / "NewDatabase.ewd").string()});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out,
            "4 13 0.0 0.0 85.5 123.45 2.0 85.5 50.0 -1.0 -1.0 -1.0 -1.0 -1.0 -1.0 -1.0 -1.0 -1.0 -1.0 -1.0\n");

  // The next start: the same values, each in the general number form; the overwritten -1s still to restore.
  EwDatabaseGrid again;
  fs::path again_path;
  EwDatabaseWindow reopened(again, again_path, dir / "telk-fits.ini", dialogs, clipboard);
  reopened.Load();
  EXPECT_EQ(Dump(again), head +
                             "1|HD 1234|hd1234.fits|20240115|23:01:05|60324.5|/data/n1/hd1234.fits|0|0|85.5|"
                             "123.45|2|85.5\n"
                             "2|VEGA|vega.fits|||60325.75|/data/n1/vega.fits|50|-1|-1|-1|-1|-1\n"
                             "3|||||||-1|-1|-1|-1|-1|-1\n");
  EXPECT_EQ(again.RestoreRow, 1);
  EXPECT_EQ(again.RestoreColumn, 7);
  EXPECT_EQ(again.RestoreEw + "|" + again.RestoreEwError + "|" + again.RestoreSnr, "-1|-1|-1");
  dialogs.answer_path(dir / "reloaded.txt");
  reopened.ExportToAscii();
  EXPECT_EQ(telk::testing::read_file(dir / "reloaded.txt"), expected_export);
}

// One program of several on one database file.
struct Program {
  Program(const fs::path& dir) : window(grid, path, dir / "telk-fits.ini", dialogs, clipboard) {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    window.Load();
  }
  EwDatabaseGrid grid;
  fs::path path;
  platform::ScriptedDialogs dialogs;
  platform::MemoryClipboard clipboard;
  EwDatabaseWindow window;
};

// The database of TwoRowGrid, then VEGA's width on a new line (program A) and HD 1234's Halpha measured again
// (program B).
const char* const kBothWidths =
    "N|OBJECT|File|Date|Time|MJD|Path|5000.123|Fe 1|s/n|6562.8|Halpha|s/n\n"
    "1|HD 1234|hd1234.fits|20240115||60324.5|/DATA/HD1234.FITS|-1|-1|-1|200|2|85.5\n"
    "2|VEGA|vega.fits|||60325.75|/data/n1/vega.fits|50|-1|-1|-1|-1|-1\n";

std::string ChangedQuestion(const fs::path& file, bool at_end, const std::string& widths, const std::string& rows,
                            bool by_hand = false) {
  return (at_end ? "Database is changed but not saved:\r\n" : "") + file.string() + "\r\n\r\n" +
         "Another program has saved this EW database since it was read here.\r\n\r\n"
         "Reload and Add: the file will hold the database as it is now, with the " + widths +
         " recorded here entered into it." +
         (by_hand ? " The other changes made here (edits, rows and columns added or deleted, sorting) are not kept."
                  : "") +
         "\r\nOverwrite: the file will hold this table alone (" + rows +
         "); what the other program saved is lost.\r\n"
         "Save As...: this table goes to another file; this one stays as it is." +
         (at_end ? "\r\nDiscard: the changes made here are given up; the file stays as it is."
                   "\r\nCancel: nothing is saved and the program goes on."
                 : "\r\nCancel: nothing is saved.");
}

// Two programs on one database, each saving at its end in either order: the second is told that the file changed
// and what each answer leaves in it; its default answer (Reload and Add) keeps the first one's widths and adds its
// own. Answered from the window's Save: Overwrite keeps this table alone, as the question said, and Cancel nothing.
TEST_F(EwWindowTest, TwoProgramsSavingOneDatabaseLoseNoWidth) {
  const fs::path file = dir / "NewDatabase.ewd";
  struct Case {
    const char* name;
    bool a_first;
  };
  for (const Case c : {Case{"A then B", true}, Case{"B then A", false}}) {
    SCOPED_TRACE(c.name);
    write_database(file, TwoRowGrid());
    Program a(dir.path()), b(dir.path());
    RecordWidth(a.grid, "VEGA", 2460326.25, 5000.123f, "Fe 1", 0.0f, 0.05, 0.0);
    RecordWidth(b.grid, "HD 1234", 2460325.0, 6562.8f, "Halpha", 85.5f, 0.2, 0.002);
    Program& first = c.a_first ? a : b;
    Program& second = c.a_first ? b : a;
    first.dialogs.answer_choice(1);
    ASSERT_TRUE(first.window.SettleBeforeProgramEnd());
    ASSERT_EQ(first.dialogs.records().size(), 1u);
    EXPECT_EQ(first.dialogs.records().back().button_texts, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
    second.dialogs.answer_choice(1);
    ASSERT_TRUE(second.window.SettleBeforeProgramEnd());
    ASSERT_EQ(second.dialogs.records().size(), 1u);
    const platform::DialogRecord& asked = second.dialogs.records().back();
    EXPECT_EQ(asked.caption, "Exit Telk30 ?");
    EXPECT_EQ(asked.text, ChangedQuestion(file, true, "1 width", c.a_first ? "1 row" : "2 rows"));
    EXPECT_EQ(asked.button_texts,
              (std::vector<std::string>{"Reload and Add", "Overwrite", "Save As...", "Discard", "Cancel"}));
    EXPECT_EQ(asked.default_button, 1);
    const auto disk = EwDatabaseFile::Decode(telk::testing::read_file(file), file);
    ASSERT_TRUE(disk) << disk.message();
    EXPECT_EQ(Dump(*disk), kBothWidths);
    // The second program's table is what it saved: the file as it was read, its own width as recorded.
    EXPECT_EQ(second.grid.IsSaved, -1);
    EXPECT_EQ(second.grid.text(2, 7), c.a_first ? "50" : "50.00");
    EXPECT_EQ(second.grid.text(1, 10), c.a_first ? "200.00" : "200");
  }

  // The window's Save after another program saved: Cancel writes nothing, Overwrite this table alone.
  write_database(file, TwoRowGrid());
  Program a(dir.path()), b(dir.path());
  RecordWidth(a.grid, "VEGA", 2460326.25, 5000.123f, "Fe 1", 0.0f, 0.05, 0.0);
  RecordWidth(b.grid, "HD 1234", 2460325.0, 6562.8f, "Halpha", 85.5f, 0.2, 0.002);
  b.window.CommitEdit(1, 1, "HD 1234 A");  // a change made by hand: the default keeps every width elsewhere
  ASSERT_EQ(a.window.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  const std::string after_a = telk::testing::read_file(file);
  b.dialogs.answer_choice(4);
  EXPECT_EQ(b.window.FileUpdate(), EwDatabaseWindow::SaveOutcome::Kept);
  ASSERT_EQ(b.dialogs.records().size(), 1u);
  const platform::DialogRecord& asked = b.dialogs.records().back();
  EXPECT_EQ(asked.caption, "EW database");
  EXPECT_EQ(asked.text, ChangedQuestion(file, false, "1 width", "1 row", true));
  EXPECT_EQ(asked.button_texts, (std::vector<std::string>{"Reload and Add", "Overwrite", "Save As...", "Cancel"}));
  EXPECT_EQ(asked.default_button, 3);
  EXPECT_EQ(telk::testing::read_file(file), after_a);
  EXPECT_EQ(b.grid.IsSaved, 0);
  b.dialogs.answer_choice(2);
  EXPECT_EQ(b.window.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  const auto disk = EwDatabaseFile::Decode(telk::testing::read_file(file), file);
  ASSERT_TRUE(disk);
  EXPECT_EQ(Dump(*disk), "N|OBJECT|File|Date|Time|MJD|Path|6562.8|Halpha|s/n\n"
                         "1|HD 1234 A|hd1234.fits|20240115||60324.5|/DATA/HD1234.FITS|200|2|85.5\n");
  // Saved and read back as this program wrote it: the next save asks nothing.
  b.window.CommitEdit(1, 9, "90.0");
  EXPECT_EQ(b.window.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  EXPECT_EQ(b.dialogs.unanswered_count(), 0u) << b.dialogs.transcript();
}

// Two saves at once take turns under the file's lock: the second waits while the first is between reading the
// file and replacing it, then finds the file changed and adds its width (a save that read the file before the
// first one replaced it would put its own table over the first one's width without a question).
TEST_F(EwWindowTest, SavesAtOnceTakeTurnsUnderTheLock) {
  const fs::path file = dir / "NewDatabase.ewd";
  for (const bool a_slow : {true, false}) {
    SCOPED_TRACE(a_slow ? "A holds the lock" : "B holds the lock");
    write_database(file, TwoRowGrid());
    Program a(dir.path()), b(dir.path());
    RecordWidth(a.grid, "VEGA", 2460326.25, 5000.123f, "Fe 1", 0.0f, 0.05, 0.0);
    RecordWidth(b.grid, "HD 1234", 2460325.0, 6562.8f, "Halpha", 85.5f, 0.2, 0.002);
    Program& slow = a_slow ? a : b;
    Program& other = a_slow ? b : a;
    std::atomic<bool> locked{false};
    slow.window.while_locked = [&] {
      locked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    other.dialogs.answer_choice(1);  // Reload and Add, if asked
    EwDatabaseWindow::SaveOutcome slow_outcome{}, other_outcome{};
    std::thread t([&] { slow_outcome = slow.window.FileUpdate(); });
    while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other_outcome = other.window.FileUpdate();
    t.join();
    EXPECT_EQ(slow_outcome, EwDatabaseWindow::SaveOutcome::Written);
    EXPECT_EQ(other_outcome, EwDatabaseWindow::SaveOutcome::Written);
    EXPECT_TRUE(slow.dialogs.records().empty()) << slow.dialogs.transcript();
    ASSERT_EQ(other.dialogs.records().size(), 1u) << other.dialogs.transcript();
    const auto disk = EwDatabaseFile::Decode(telk::testing::read_file(file), file);
    ASSERT_TRUE(disk) << disk.message();
    EXPECT_EQ(Dump(*disk), kBothWidths);
  }
}

// A database that could not be read when it was loaded (cut short) stays as it is unless Overwrite is chosen: the
// end's question says so and what Overwrite would leave; its default answer is Save As, whose Cancel keeps the
// program, and a closed box or Cancel keeps the file too. The window's Save asks the same.
TEST_F(EwWindowTest, DamagedDatabaseIsNeverReplacedByTheDefaultAnswer) {
  const fs::path file = dir / "NewDatabase.ewd";
  const std::string damaged = EwDatabaseFile::Encode(TwoRowGrid())->substr(0, 500);
  telk::testing::write_file(file, damaged);
  dialogs.answer(Answer::OK);
  EwDatabaseWindow w = make();
  w.Load();
  const std::string why = "Not an EW database: " + file.string() + " (damaged file names)";
  EXPECT_EQ(dialogs.records().back().text, why);
  RecordWidth(grid, "VEGA", 2460326.25, 5000.123f, "Fe 1", 0.0f, 0.05, 0.0);
  const std::string question = "Database is changed but not saved:\r\n" + file.string() + "\r\n\r\n" +
                               "This file cannot be read as an EW database: " + why + "\r\n\r\n" +
                               "Overwrite: the file will hold this table alone (1 row); what it holds now is lost." +
                               "\r\nSave As...: this table goes to another file; this one stays as it is." +
                               "\r\nDiscard: the changes made here are given up; the file stays as it is." +
                               "\r\nCancel: nothing is saved and the program goes on.";
  // The default button, then the file dialog cancelled; the box closed; Cancel.
  dialogs.answer_choice(1);
  dialogs.answer_cancel();
  EXPECT_FALSE(w.SettleBeforeProgramEnd());
  const platform::DialogRecord asked = dialogs.records()[dialogs.records().size() - 2];
  EXPECT_EQ(asked.text, question);
  EXPECT_EQ(asked.caption, "Exit Telk30 ?");
  EXPECT_EQ(asked.button_texts, (std::vector<std::string>{"Save As...", "Overwrite", "Discard", "Cancel"}));
  EXPECT_EQ(asked.default_button, 1);
  EXPECT_EQ(dialogs.records().back().kind, platform::DialogKind::SaveFile);
  for (const int button : {0, 4}) {
    dialogs.answer_choice(button);
    EXPECT_FALSE(w.SettleBeforeProgramEnd());
  }
  EXPECT_EQ(telk::testing::read_file(file), damaged);
  EXPECT_EQ(grid.IsSaved, 0);

  // The window's Save: the same question without Discard; Save As to another file keeps this one.
  dialogs.answer_choice(1);
  dialogs.answer_path(dir / "kept.ewd");
  EXPECT_EQ(w.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  EXPECT_EQ(dialogs.records()[dialogs.records().size() - 2].button_texts,
            (std::vector<std::string>{"Save As...", "Overwrite", "Cancel"}));
  EXPECT_EQ(telk::testing::read_file(file), damaged);
  EXPECT_EQ(path, dir / "kept.ewd");
  const auto kept = EwDatabaseFile::Decode(telk::testing::read_file(dir / "kept.ewd"), "kept.ewd");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text(1, 1), "VEGA");

  // Overwrite, chosen by name, replaces it.
  telk::testing::write_file(file, damaged);
  grid = EwDatabaseGrid{};
  dialogs.answer(Answer::OK);
  EwDatabaseWindow again = make();
  again.Load();
  RecordWidth(grid, "VEGA", 2460326.25, 5000.123f, "Fe 1", 0.0f, 0.05, 0.0);
  dialogs.answer_choice(2);
  EXPECT_TRUE(again.SettleBeforeProgramEnd());
  const auto over = EwDatabaseFile::Decode(telk::testing::read_file(file), file);
  ASSERT_TRUE(over) << over.message();
  EXPECT_EQ(over->rows(), 2);
  EXPECT_EQ(dialogs.unanswered_count(), 0u) << dialogs.transcript();
}

// New takes NewDatabase.ewd beside the program, but never what that file holds for its own: a table another run
// saved there is replaced by the new table's save only after the question (Cancel keeps it, Reload and Add keeps
// its rows and adds the new width). A New over NewDatabase.ewd as this window last wrote it saves without asking.
TEST_F(EwWindowTest, NewAsksBeforeItsSaveReplacesAnotherRunsNewDatabase) {
  const fs::path file = dir / "NewDatabase.ewd";
  path = dir / "mine.ewd";
  write_database(path, TwoRowGrid());
  EwDatabaseWindow w = make();
  w.FillTheGrid();
  write_database(file, TwoRowGrid());  // another run's table
  const std::string other = telk::testing::read_file(file);
  w.New();
  EXPECT_EQ(path, file);
  EXPECT_EQ(grid.rows(), 1);
  RecordWidth(grid, "VEGA", 2460326.25, 5000.123f, "Fe 1", 0.0f, 0.05, 0.0);
  dialogs.answer_choice(4);
  EXPECT_EQ(w.FileUpdate(), EwDatabaseWindow::SaveOutcome::Kept);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records().back().button_texts,
            (std::vector<std::string>{"Reload and Add", "Overwrite", "Save As...", "Cancel"}));
  EXPECT_EQ(telk::testing::read_file(file), other);
  EXPECT_EQ(grid.IsSaved, 0);
  dialogs.answer_choice(1);
  EXPECT_EQ(w.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  const auto both = EwDatabaseFile::Decode(telk::testing::read_file(file), file);
  ASSERT_TRUE(both) << both.message();
  ASSERT_EQ(both->rows(), 3);
  EXPECT_EQ(both->text(1, 1) + " " + both->text(2, 1), "HD 1234 VEGA");

  // New again over the file this window has just written: its save asks nothing and holds the new table alone.
  w.New();
  RecordWidth(grid, "HD 1234", 2460325.0, 6562.8f, "Halpha", 85.5f, 0.2, 0.002);
  EXPECT_EQ(w.FileUpdate(), EwDatabaseWindow::SaveOutcome::Written);
  EXPECT_EQ(dialogs.records().size(), 2u);
  const auto alone = EwDatabaseFile::Decode(telk::testing::read_file(file), file);
  ASSERT_TRUE(alone) << alone.message();
  ASSERT_EQ(alone->rows(), 2);
  EXPECT_EQ(alone->text(1, 1), "HD 1234");
  EXPECT_EQ(dialogs.unanswered_count(), 0u) << dialogs.transcript();
}

// "Quit anyway?" answered Yes gives the changes up: the grid, which the measurements go on filling, holds the file
// again, and the program's end has nothing to ask about them.
TEST_F(EwWindowTest, CloseAnsweredQuitAnywayGivesTheRecordedWidthsUp) {
  write_database(dir / "a.ewd", TwoRowGrid());
  path = dir / "a.ewd";
  EwDatabaseWindow w = make();
  w.FillTheGrid();
  Record(grid, 0.2);
  ASSERT_EQ(grid.text(1, 7), "200.00");
  dialogs.answer(Answer::Yes);
  ASSERT_TRUE(w.Close({}));
  EXPECT_EQ(grid.text(1, 7), "123.45");
  EXPECT_EQ(grid.IsSaved, -1);
  EXPECT_TRUE(w.SettleBeforeProgramEnd());
  EXPECT_EQ(dialogs.records().size(), 1u) << dialogs.transcript();
}

TEST_F(EwWindowTest, CloseWritesTheSettings) {
  EwDatabaseWindow w = make();
  w.Load();
  w.ToggleWriteProfile();
  EwDatabaseLayout layout;
  layout.top = 100;
  layout.width = 9000;
  layout.column_widths = {300, std::nullopt, 1200};
  ASSERT_TRUE(w.Close(layout));
  const platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_EQ(ini.get("EWdatabase", "FileName"), (dir / "NewDatabase.ewd").string());
  EXPECT_EQ(ini.get("EWDataBase", "Col(0).Width"), "300");
  EXPECT_EQ(ini.get("EWDataBase", "Col(2).Width"), "1200");
  EXPECT_EQ(ini.get("Windowing", "EWDataBase.Top"), "100");
  EXPECT_EQ(ini.get("Windowing", "EWDatabase.WriteProfile"), "1");
  EXPECT_EQ(ini.get("Windowing", "EWDatabase.AlwaysOnTop"), "0");
}

}  // namespace
}  // namespace telk::specbench
