// ASCII column files of the Common window: both reading paths, the dataset-by-dataset reread, and the two writers
// whose files must read back as written.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::write_file;

// Checks that column files load into a window record with the expected points, header, Saved flag
// and message boxes, and that files written from a record load back with the same numbers. A test
// writes small files into a scratch folder, queues the dialog answers, places unread datasets in a
// CommonWindowRecord and calls the reader or a writer on it. AutoCommaToDot picks the reading
// path: true reads line by line, false takes the other reader, so several tests run both. The
// context holds references to the fixture's settings and dialogs, so a setting changed in mid-test
// counts from the next call on. Answers must be queued before the call that shows the box.
struct DatasetsFixture {
  telk::testing::ScratchDir dir;
  SpectrumSettings settings;
  platform::ScriptedDialogs dialogs;
  DatasetFileContext ctx{settings, dialogs};
  DatasetsFixture() {
    settings.HeaderRows = 1;
    settings.Column_X_No = 1;
    settings.Column_Y_No = 2;
    settings.MulKoe = 1.0;
    settings.SilentMode = false;
  }
};

// Gives a dataset that names its file and how to read it but holds no points yet; ReadAsciiDataset
// fills in the rest. The multiplier acts on X alone: with 10, the row "656.28 0.95" becomes X
// 6562.8 and Y 0.95.
CommonDataset file_dataset(const std::filesystem::path& path, int16_t header_rows, int16_t xcol, int16_t ycol,
                           double mult) {
  CommonDataset d;
  d.FileName = path.string();
  d.HeaderRows = header_rows;
  d.XColumn = xcol;
  d.YColumn = ycol;
  d.MultCoeff = mult;
  return d;
}

TEST(AsciiDatasets, NumberFormat) {
  const std::vector<std::pair<double, std::string>> cases = {
      {6563.28, "6.56328E+003"}, {0.00123, "1.23E-003"}, {1.0, "1.E+000"},
      {-0.5, "-5.E-001"},        {1e-6, "1.E-006"},      {123456789.123, "1.23456789E+008"}};
  for (const auto& [v, t] : cases) EXPECT_EQ(ExpNumberText(v), t) << v;
}

// One file read by both paths: what each gives for X, Y, the header, Saved and the messages.
struct ReadCase {
  const char* name;
  const char* bytes;
  // Selects the reading path as well as the comma handling. Cases with "_lib" in their name set it
  // to false and mostly repeat the bytes of a case that sets it to true, so both paths are held to
  // the same points.
  bool comma_to_dot;
  int16_t header_rows, xcol, ycol;
  double mult;
  std::vector<double> x, y;
  // False when the points in memory no longer match the file row for row, as after dropping a
  // repeated X, and also when X descends, as in desc.txt, where the three points themselves are
  // kept in file order.
  bool saved;
  // The last header row, not the first: spec.adp skips six rows and keeps "6th".
  std::string header;
  std::vector<std::string> messages;  // boxes shown (the equal-X question answered Yes)
};

// For a repeated X the first row wins: "2 20" stays, "2 21" goes, and four rows leave three
// points, hence "4 > 3". The line-by-line path also asks about the pair, naming point 2, while the
// other path shows only the final count. A new case needs its boxes listed in the order they
// appear.
TEST(AsciiDatasets, ReadTable) {
  const std::vector<ReadCase> cases = {
      {"comma.txt", "title\r\n6562,80 0,95\r\n6563,1\t1,5\r\n", true, 1, 1, 2, 1.0, {6562.8, 6563.1}, {0.95, 1.5},
       true, "title", {}},
      {"mult.txt", "nm flux\r\n656.28 0.95\r\n656.29 0.97\r\n", true, 1, 1, 2, 10.0, {6562.8, 6562.9},
       {0.95, 0.97}, true, "nm flux", {}},
      {"mult_lib.txt", "nm flux\r\n656.28 0.95\r\n656.29 0.97\r\n", false, 1, 1, 2, 10.0, {6562.8, 6562.9},
       {0.95, 0.97}, true, "nm flux", {}},
      {"equal.txt", "h\n1 10\n2 20\n2 21\n3 30\n", true, 1, 1, 2, 1.0, {1, 2, 3}, {10, 20, 30}, false, "h",
       {"equal.txt\r\nEqual(in wavelength) points #: 2 X=2 Y=20\r\nShow this warning always (on this dataset)?",
        "There is reduced marks: 4 > 3"}},
      {"equal_lib.txt", "h\n1 10\n2 20\n2 21\n3 30\n", false, 1, 1, 2, 1.0, {1, 2, 3}, {10, 20, 30}, false, "h",
       {"There is reduced marks: 4 > 3"}},
      {"desc.txt", "h\n3 1\n2 2\n1 3\n", true, 1, 1, 2, 1.0, {3, 2, 1}, {1, 2, 3}, false, "h", {}},
      // A blank line inside the data costs no row, on either path.
      {"blank.txt", "h\n1 10\n\n  \n2 20\n3 30\n", true, 1, 1, 2, 1.0, {1, 2, 3}, {10, 20, 30}, true, "h", {}},
      {"blank_lib.txt", "h\n1 10\n\n2 20\n3 30\n", false, 1, 1, 2, 1.0, {1, 2, 3}, {10, 20, 30}, true, "h", {}},
      // Column 0: the running number; a missing field reads 0.
      {"xcol0.txt", "h\n5 7\n6 8\n", true, 1, 0, 2, 1.0, {1, 2}, {7, 8}, true, "h", {}},
      {"missing.txt", "h\n5 7 1\n6\n", true, 1, 1, 3, 1.0, {5, 6}, {1, 0}, true, "h", {}},
      // Names ending in ADP and TAB take 6 and 1 header rows whatever the entry says.
      {"spec.adp", "1\n2\n3\n4\n5\n6th\n1 2\n3 4\n", true, 1, 1, 2, 1.0, {1, 3}, {2, 4}, true, "6th", {}},
      {"t.TAB", "WIWI a\n1 2\n3 4\n", true, 3, 1, 2, 1.0, {1, 3}, {2, 4}, true, "WIWI a", {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case keeps the boxes and queued answers of one file out of the next
    // one's transcript.
    DatasetsFixture f;
    f.settings.AutoCommaToDot = c.comma_to_dot;
    write_file(f.dir / c.name, c.bytes);
    // One Yes is queued per expected box, the reduced-marks box included. For equal.txt that makes
    // two, and Yes to the question keeps the warnings on.
    for (std::size_t k = 0; k < c.messages.size(); ++k) f.dialogs.answer(platform::Answer::Yes);
    CommonWindowRecord w;
    testing::SetDatasets(w, {file_dataset(f.dir / c.name, c.header_rows, c.xcol, c.ycol, c.mult)});
    ReadAsciiDataset(w, 1, f.ctx);
    // Stops here if the file was dropped, since dataset(1) below would have nothing to refer to.
    ASSERT_EQ(w.DatasetCount, 1) << f.dialogs.transcript();
    const CommonDataset& d = w.dataset(1);
    ASSERT_EQ(d.PointCount, static_cast<int32_t>(c.x.size()));
    for (std::size_t k = 0; k < c.x.size(); ++k) {
      // X has the wider tolerance because it has been multiplied, and a product such as 656.28 x
      // 10 may be rounded.
      EXPECT_NEAR(d.XData[k], c.x[k], 1e-9);
      EXPECT_NEAR(d.YData[k], c.y[k], 1e-12);
    }
    EXPECT_EQ(d.Saved, c.saved);
    EXPECT_EQ(d.Header, c.header);
    std::vector<std::string> texts = f.dialogs.texts();
    // The equal-X question names the file by its full path.
    for (std::string& t : texts)
      if (t.rfind((f.dir / "").string(), 0) == 0) t.erase(0, (f.dir / "").string().size());
    EXPECT_EQ(texts, c.messages);
  }
}

// The smallest gap is 0.03 in the first table (6500 to 6500.03) and 0.2 in the second; the
// expected steps, 0.01 and 0.1, are the powers of ten just below them. The shown X range runs from
// the first point to the last, here 6500 to 6500.2 and 1 to 1.4.
TEST(AsciiDatasets, ShownRangeAndStepOfTheLineByLinePath) {
  const std::vector<std::tuple<const char*, double>> cases = {{"h\n6500 1\n6500.03 2\n6500.2 0.5\n", 0.01},
                                                              {"h\n1 1\n1.2 2\n1.4 3\n", 0.1}};
  for (const auto& [bytes, step] : cases) {
    DatasetsFixture f;
    f.settings.AutoCommaToDot = true;
    write_file(f.dir / "a.txt", bytes);
    CommonWindowRecord w;
    testing::SetDatasets(w, {file_dataset(f.dir / "a.txt", 1, 1, 2, 1.0)});
    ReadAsciiDataset(w, 1, f.ctx);
    EXPECT_DOUBLE_EQ(w.XStep, step);
    EXPECT_EQ(w.ViewXMin, w.dataset(1).XData.front());
    EXPECT_EQ(w.ViewXMax, w.dataset(1).XData.back());
  }
}

// The file has two equal pairs, at X = 1 and X = 2. No to the first question silences the second,
// yet the second pair is still reduced, so five rows give three points. SilentMode does not
// suppress the question itself.
TEST(AsciiDatasets, EqualXQuestionStopsAfterNo) {
  DatasetsFixture f;
  f.settings.AutoCommaToDot = true;
  f.settings.SilentMode = true;
  write_file(f.dir / "a.txt", "h\n1 1\n1 2\n2 3\n2 4\n3 5\n");
  f.dialogs.answer(platform::Answer::No);
  CommonWindowRecord w;
  testing::SetDatasets(w, {file_dataset(f.dir / "a.txt", 1, 1, 2, 1.0)});
  ReadAsciiDataset(w, 1, f.ctx);
  ASSERT_EQ(f.dialogs.records().size(), 1u);  // asked once; SilentMode keeps the reduced-marks box away
  EXPECT_EQ(f.dialogs.records()[0].caption, "Warning!");
  EXPECT_EQ(f.dialogs.records()[0].default_button, 2);
  EXPECT_EQ(w.dataset(1).XData, (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(w.dataset(1).Saved);
}

// A reread starting at a later dataset leaves the earlier ones alone (a computed dataset without a file, an
// edited saved one); a file that fails drops only its own dataset.
TEST(AsciiDatasets, RereadKeepsOthersAndDropsOnlyTheFailingFile) {
  for (bool comma : {true, false}) {
    DatasetsFixture f;
    f.settings.AutoCommaToDot = comma;
    write_file(f.dir / "saved.txt", "h\n1 1\n2 2\n");
    write_file(f.dir / "new.txt", "h\n5 50\n6 60\n");
    write_file(f.dir / "empty.txt", "only a header\n");
    CommonWindowRecord w;
    // No file of this name exists in the scratch folder, so reading this dataset again would lose
    // it.
    CommonDataset computed;
    computed.FileName = "Average.txt";
    computed.Header = "Average";
    computed.XData = {1, 2};
    computed.YData = {3, 4};
    computed.PointCount = 2;
    // The file holds Y 1 and 2 while memory holds 9 and 9, so a needless reread would show up as
    // changed values.
    CommonDataset edited = file_dataset(f.dir / "saved.txt", 1, 1, 2, 1.0);
    edited.XData = {1, 2};
    edited.YData = {9, 9};  // edited after it was read
    edited.PointCount = 2;
    edited.Saved = true;
    testing::SetDatasets(
        w, {computed, edited, file_dataset(f.dir / "missing.txt", 1, 1, 2, 1.0),
            file_dataset(f.dir / "new.txt", 1, 1, 2, 1.0), file_dataset(f.dir / "empty.txt", 1, 1, 2, 1.0)});
    // Datasets 3 to 5 are read: missing.txt fails, new.txt loads and empty.txt has no data rows.
    // Five datasets become three, and new.txt moves from place 4 to place 3, so the loop must cope
    // with places shifting under it.
    ReadAsciiDataset(w, 3, f.ctx);
    ASSERT_EQ(w.DatasetCount, 3) << f.dialogs.transcript();
    EXPECT_EQ(w.ListCount, 3);
    EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{3, 4}));
    EXPECT_EQ(w.dataset(2).YData, (std::vector<double>{9, 9}));
    EXPECT_EQ(w.dataset(3).YData, (std::vector<double>{50, 60}));
    const std::vector<std::string> texts = f.dialogs.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "ERROR: File " + (f.dir / "missing.txt").string() + " not found");
    // Only the start of the message is compared; the rest is free to differ between the two paths.
    EXPECT_EQ(texts[1].rfind(" Error 9 in ReadFromDisk", 0), 0u) << texts[1];
  }
}

// The file written before the load dialog reads back as it was, whatever reading settings the dataset had.
TEST(AsciiDatasets, WiwiFileReadsBackUnchanged) {
  DatasetsFixture f;
  CommonWindowRecord w;
  // Four header rows, columns 3 and 5 and a multiplier of 10 do not describe the two-column file
  // about to be written. Were they kept after saving, the reread below would not give these points
  // back.
  CommonDataset d = file_dataset(f.dir / "old.dat", 4, 3, 5, 10.0);
  d.Header = "Vega\r\nsecond line";
  d.XData = {6562.5, 6563.25};
  d.YData = {0.5, 1e-6};
  d.PointCount = 2;
  d.Saved = false;
  testing::SetDatasets(w, {d});
  f.dialogs.answer_path(f.dir / "vega.tab");
  ASSERT_TRUE(SaveUnsavedDatasets(w, f.ctx)) << f.dialogs.transcript();
  // Only the first line of the header goes into the file, since a second one would be taken for a
  // data row. X is written as held in memory, without the multiplier.
  EXPECT_EQ(read_file(f.dir / "vega.tab"), "WIWI Vega\r\n6.5625E+003\t5.E-001\r\n6.56325E+003\t1.E-006\r\n");
  EXPECT_EQ(f.dialogs.records()[0].caption, "Save: Vega\r\nsecond line");
  EXPECT_EQ(f.settings.DefaultDir, f.dir.path().string());
  for (bool comma : {true, false}) {
    f.settings.AutoCommaToDot = comma;
    // Reads into a copy, so both passes start from the same saved record and w stays as it was for
    // the checks after the loop.
    CommonWindowRecord again = w;
    ReadAsciiDataset(again, 1, f.ctx);
    ASSERT_EQ(again.DatasetCount, 1);
    EXPECT_EQ(again.dataset(1).XData, (std::vector<double>{6562.5, 6563.25}));
    EXPECT_EQ(again.dataset(1).YData, (std::vector<double>{0.5, 1e-6}));
    EXPECT_TRUE(again.dataset(1).Saved);
    // The tag word is part of the header line and comes back with it.
    EXPECT_EQ(again.dataset(1).Header, "WIWI Vega");
  }
  // A blank header is written and kept as "Intensity"; Cancel ends the command.
  w.dataset(1).Saved = false;
  w.dataset(1).Header = "  ";
  f.dialogs.answer_path(f.dir / "i.tab");
  ASSERT_TRUE(SaveUnsavedDatasets(w, f.ctx));
  EXPECT_EQ(w.dataset(1).Header, "Intensity");
  EXPECT_EQ(read_file(f.dir / "i.tab").substr(0, 16), "WIWI Intensity\r\n");
  // Cleared again because the save before it marked the dataset as saved, and a saved one would
  // not bring up the dialog.
  w.dataset(1).Saved = false;
  f.dialogs.answer_cancel();
  EXPECT_FALSE(SaveUnsavedDatasets(w, f.ctx));
  EXPECT_FALSE(w.dataset(1).Saved);
}

TEST(AsciiDatasets, SaveActiveDatasetKeepsSmallFluxes) {
  DatasetsFixture f;
  CommonWindowRecord w;
  CommonDataset d = file_dataset(f.dir / "x.dat", 2, 4, 7, 10.0);
  d.Header = "Star";
  d.XData = {6562.8, 6562.85};
  d.YData = {1e-6, 2.5e-7};
  d.PointCount = 2;
  // The shift stays out of the file: X is written as 6562.8, not 6565.8.
  d.ShiftX = 3.0;
  testing::SetDatasets(w, {d});
  std::string last;
  f.dialogs.answer_path(f.dir / "out.txt");
  ASSERT_TRUE(SaveActiveDatasetAsAscii(w, last, f.ctx));
  EXPECT_EQ(f.dialogs.records()[0].default_text, "telk30.txt");
  EXPECT_EQ(last, (f.dir / "out.txt").string());
  // HeaderRows is 2, so the caption is written twice and the reader skips just as many rows as
  // were written.
  EXPECT_EQ(read_file(f.dir / "out.txt"), "#Star\r\n#Star\r\n6.5628E+003\t1.E-006\r\n6.56285E+003\t2.5E-007\r\n");
  const CommonDataset& s = w.dataset(1);
  EXPECT_TRUE(s.Saved);
  EXPECT_EQ(s.FileName, (f.dir / "out.txt").string());
  // Columns 4 and 7 and the multiplier 10 give way to the layout of the new file, which the
  // dataset now names. With the old values a reread would look for columns the file does not have.
  EXPECT_EQ(s.XColumn, 1);
  EXPECT_EQ(s.YColumn, 2);
  EXPECT_EQ(s.MultCoeff, 1.0);
  for (bool comma : {true, false}) {
    f.settings.AutoCommaToDot = comma;
    CommonWindowRecord again = w;
    ReadAsciiDataset(again, 1, f.ctx);
    ASSERT_EQ(again.DatasetCount, 1);
    EXPECT_EQ(again.dataset(1).YData, (std::vector<double>{1e-6, 2.5e-7}));
    EXPECT_EQ(again.dataset(1).XData, (std::vector<double>{6562.8, 6562.85}));
  }
  // HeaderRows 0 writes no "#" line; an empty window says so.
  w.dataset(1).HeaderRows = 0;
  f.dialogs.answer_path(f.dir / "out0.txt");
  ASSERT_TRUE(SaveActiveDatasetAsAscii(w, last, f.ctx));
  // The first character is already the "6" of 6.5628E+003, so the data start on the first line.
  EXPECT_EQ(read_file(f.dir / "out0.txt").substr(0, 1), "6");
  CommonWindowRecord empty;
  EXPECT_FALSE(SaveActiveDatasetAsAscii(empty, last, f.ctx));
  EXPECT_EQ(f.dialogs.texts().back(), "Nothing produces nothing... :)");
}

}  // namespace
}  // namespace telk::specbench
