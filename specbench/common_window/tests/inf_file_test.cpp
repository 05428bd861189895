// INF files: the bytes written, the reading of both forms, the folder of a blank DIR, appending, and the pre-save
// of Make *.INF.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/inf_file.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::write_file;

// The writer stamps this time as Date=03-07-2026 and Time=09:05, month first and zero-padded, so a
// fixed clock is needed for a byte-for-byte comparison.
std::tm clock_2026_03_07() { return telk::testing::calendar_time(2026, 3, 7, 9, 5); }

// ctx is built from settings and dialogs, so both must stay declared above it. It sees later
// changes too: tests alter f.settings after construction and expect the reader to use the new
// values.
struct InfFixture {
  telk::testing::ScratchDir dir;
  SpectrumSettings settings;
  platform::ScriptedDialogs dialogs;
  DatasetFileContext ctx{settings, dialogs};
  CommonWindowRecords windows;
  InfFixture() {
    settings.HeaderRows = 1;
    settings.Column_X_No = 1;
    settings.Column_Y_No = 2;
    settings.MulKoe = 1.0;
    settings.AutoCommaToDot = true;
    ctx.clock = clock_2026_03_07;
  }
  // The caption is set before notify_created, so the window is announced under its final name. The
  // returned slot number is what ReadInfFile and record() take.
  int16_t open_window(const std::string& caption) {
    const int16_t n = windows.take_slot();
    windows.record(n).Caption = caption;
    windows.notify_created(n);
    return n;
  }
};

// The points held in memory, (1, 3) and (2, 4), differ from those in the text files the tests
// write, so a check on XData or YData shows whether the points came from disk. Saved is true, as
// for a dataset that already has its file.
CommonDataset dataset(const std::string& file, const std::string& header, double shift_x, double mult) {
  CommonDataset d;
  d.FileName = file;
  d.Header = header;
  d.ShiftX = shift_x;
  d.HeaderRows = 1;
  d.XColumn = 1;
  d.YColumn = 2;
  d.MultCoeff = mult;
  d.XData = {1, 2};
  d.YData = {3, 4};
  d.PointCount = 2;
  d.Saved = true;
  return d;
}

// The expected bytes, with the test's folder put in for "{D}".
std::string with_folder(std::string bytes, const std::string& folder) {
  // Each pass searches from the start again, so the folder must not itself contain "{D}", or the
  // loop would not end.
  for (std::size_t at; (at = bytes.find("{D}")) != std::string::npos;) bytes.replace(at, 3, folder);
  return bytes;
}

TEST(InfFile, WritesAndReadsBack) {
  InfFixture f;
  // The slash at the end belongs to the folder part: a path is split after it, giving DIR={D}/ and
  // File=a.txt, and joining the two gives FileName back.
  const std::string d = f.dir.path().string() + "/";
  write_file(f.dir / "a.txt", "h\n1 10\n2 20\n");
  write_file(f.dir / "b.dat", "x y\n5 50\n6 60\n7 70\n");
  CommonWindowRecord w;
  w.Caption = "Vega set";
  w.ShiftY = 0.25;
  // The second dataset covers the edge cases of the text form: an empty header still gets its
  // HeaderTitle= line, and a tiny shift is written with an exponent, -1.25E-06, where 0.5 becomes
  // .5 without the leading zero.
  testing::SetDatasets(w,
                       {dataset(d + "a.txt", "Comm 1: alpha Lyr", 0.5, 1.0), dataset(d + "b.dat", "", -1.25e-6, 10.0)});
  ASSERT_TRUE(WriteInfFile(f.dir / "v.inf", w, f.ctx));
  const std::string expected =
      "\"This file is ONLY for using with TELK20T ver. 1.0.19+\"\r\n"
      "\"DO NOT MODIFY THIS FILE !!!\"\r\n"
      "[INFO]\r\nVERSION=TRUE\r\nCaption=Vega set\r\nFILES=2\r\nShiftY=.25\r\nDate=03-07-2026\r\nTime=09:05\r\n"
      "[Item1]\r\nDIR={D}/\r\nFile=a.txt\r\nShiftX=.5\r\nHeaderTitle=Comm 1: alpha Lyr\r\nHeaderRows=1\r\n"
      "HeaderXcol=1\r\nHeaderYcol=2\r\nMultCoeff=1\r\n"
      "[Item2]\r\nDIR={D}/\r\nFile=b.dat\r\nShiftX=-1.25E-06\r\nHeaderTitle=\r\nHeaderRows=1\r\n"
      "HeaderXcol=1\r\nHeaderYcol=2\r\nMultCoeff=10\r\n";
  EXPECT_EQ(read_file(f.dir / "v.inf"), with_folder(expected, f.dir.path().string()));

  const int16_t n = f.open_window("01 Comm_1");
  // The window holds no datasets yet, so no answer to the append question is queued here.
  ASSERT_EQ(ReadInfFile(f.windows, n, f.dir / "v.inf", false, f.ctx), InfReadOutcome::Read) << f.dialogs.transcript();
  const CommonWindowRecord& r = f.windows.record(n);
  EXPECT_EQ(r.Caption, "Vega set");
  EXPECT_EQ(r.ShiftY, 0.25);
  ASSERT_EQ(r.DatasetCount, 2);
  EXPECT_EQ(r.dataset(1).FileName, d + "a.txt");
  EXPECT_EQ(r.dataset(1).ShiftX, 0.5);
  EXPECT_EQ(r.dataset(1).Header, "h");  // the reader's header: the file's last header row
  EXPECT_EQ(r.dataset(2).ShiftX, -1.25e-6);
  EXPECT_EQ(r.dataset(2).MultCoeff, 10.0);
  // Column 1 of b.dat holds 5, 6, 7 and MultCoeff 10 multiplies X, giving 50, 60, 70. Three
  // points, where the written record held two, show that they were read from the file.
  EXPECT_EQ(r.dataset(2).XData, (std::vector<double>{50, 60, 70}));
  EXPECT_EQ(r.ActiveDataset, 1);
  EXPECT_EQ(r.dataset(1).ColorCode, 12);

  // A second window from the same file gets "Vega set_".
  const int16_t n2 = f.open_window("02 Comm_2");
  // Window n is still open under "Vega set", which is what makes the caption a duplicate.
  ASSERT_EQ(ReadInfFile(f.windows, n2, f.dir / "v.inf", true, f.ctx), InfReadOutcome::Read);
  EXPECT_EQ(f.windows.record(n2).Caption, "Vega set_");
  EXPECT_EQ(f.windows.record(n2).dataset(1).PointCount, 0);  // append without asking: records only

  CommonWindowRecord empty;
  EXPECT_FALSE(WriteInfFile(f.dir / "e.inf", empty, f.ctx));
  EXPECT_EQ(f.dialogs.texts().back(), "The common window is too empty :)");
  // The refusal has to leave nothing on disk, not even an empty file.
  EXPECT_FALSE(std::filesystem::exists(f.dir / "e.inf"));
}

// A blank DIR: the INF file's folder when the file lies there, else the working folder; a zero column or a
// missing multiplier takes the defaults.
TEST(InfFile, BlankFolderColumnsAndMultiplier) {
  InfFixture f;
  std::filesystem::create_directory(f.dir / "work");
  f.ctx.working_folder = f.dir / "work";
  // Defaults of 2 and 3 differ from the fixture's 1 and 2, so a column taken from the settings can
  // be told from one left unchanged.
  f.settings.Column_X_No = 2;
  f.settings.Column_Y_No = 3;
  f.settings.MulKoe = 7.0;
  write_file(f.dir / "here.txt", "h\n1 2 3\n");
  // The two cases of the multiplier differ: Item1 has no MultCoeff line, Item2 has MultCoeff=0,
  // and both must end up with 7 from MulKoe. Item2's columns 4 and 5 are nonzero and are kept.
  // There is no Caption line, and the two quoted lines need not carry the writer's wording.
  // there.txt exists nowhere, yet the read succeeds, because this mode loads no points.
  write_file(f.dir / "o.inf",
             "\"x\"\r\n\"y\"\r\n[INFO]\r\nVERSION=TRUE\r\nFILES=2\r\nShiftY=0\r\n"
             "[Item1]\r\nDIR= \r\nFile=here.txt\r\nShiftX=0\r\nHeaderRows=1\r\nHeaderXcol=0\r\nHeaderYcol=0\r\n"
             "[Item2]\r\nDIR= \r\nFile=there.txt\r\nShiftX=.5\r\nHeaderRows=2\r\nHeaderXcol=4\r\nHeaderYcol=5\r\n"
             "MultCoeff=0\r\n");
  const int16_t n = f.open_window("01 Comm_1");
  ASSERT_EQ(ReadInfFile(f.windows, n, f.dir / "o.inf", true, f.ctx), InfReadOutcome::Read);
  const CommonWindowRecord& w = f.windows.record(n);
  ASSERT_EQ(w.DatasetCount, 2);
  EXPECT_EQ(w.dataset(1).FileName, (f.dir / "here.txt").string());
  EXPECT_EQ(w.dataset(2).FileName, (f.dir / "work" / "there.txt").string());
  EXPECT_EQ(w.dataset(1).XColumn, 2);
  EXPECT_EQ(w.dataset(1).YColumn, 3);
  EXPECT_EQ(w.dataset(1).MultCoeff, 7.0);
  EXPECT_EQ(w.dataset(2).XColumn, 4);
  EXPECT_EQ(w.dataset(2).MultCoeff, 7.0);
  EXPECT_EQ(w.dataset(2).ShiftX, 0.5);
}

// Yes appends and reads only the new datasets; No replaces; Cancel changes nothing; a bad file changes nothing.
TEST(InfFile, AppendQuestionAndRefusals) {
  InfFixture f;
  const std::string d = f.dir.path().string() + "/";
  write_file(f.dir / "a.txt", "h\n1 10\n2 20\n");
  CommonWindowRecord src;
  testing::SetDatasets(src, {dataset(d + "a.txt", "a", 0, 1)});
  ASSERT_TRUE(WriteInfFile(f.dir / "one.inf", src, f.ctx));
  // Here the count is not a number; old_bad.inf below has neither an [INFO] section nor the
  // leading number of the older form.
  write_file(f.dir / "bad.inf", "[INFO]\r\nVERSION=TRUE\r\nFILES=x\r\n");
  write_file(f.dir / "old_bad.inf", "abc\r\n");
  // No Average.txt is written in this test, so the values 7, 8 exist in memory alone. Rereading
  // the old datasets while appending would lose them.
  CommonDataset computed = dataset("Average.txt", "Average", 0, 1);
  computed.Saved = false;
  computed.YData = {7, 8};
  struct Case {
    platform::Answer answer;
    const char* file;
    InfReadOutcome outcome;
    int count;
  };
  // Each case starts with three datasets and one.inf brings one: Yes gives 3 + 1 = 4, No leaves
  // just the new 1, and Cancel or a refused file keeps the 3.
  for (const Case& c : {Case{platform::Answer::Yes, "one.inf", InfReadOutcome::Read, 4},
                        Case{platform::Answer::No, "one.inf", InfReadOutcome::Read, 1},
                        Case{platform::Answer::Cancel, "one.inf", InfReadOutcome::Cancelled, 3},
                        Case{platform::Answer::Yes, "bad.inf", InfReadOutcome::NotValid, 3},
                        Case{platform::Answer::Yes, "old_bad.inf", InfReadOutcome::NotValid, 3},
                        Case{platform::Answer::Yes, "none.inf", InfReadOutcome::NotFound, 3}}) {
    SCOPED_TRACE(c.file);
    // The checks below take the first record and the last text, which must belong to this case and
    // not to the one before.
    f.dialogs.clear();
    const int16_t n = f.open_window("w");
    testing::SetDatasets(f.windows.record(n), {computed, computed, computed});
    // Yes is queued for the refused files as well, so the test does not settle whether the
    // question comes before the refusal.
    f.dialogs.answer(c.answer);
    EXPECT_EQ(ReadInfFile(f.windows, n, f.dir / c.file, false, f.ctx), c.outcome);
    const CommonWindowRecord& w = f.windows.record(n);
    ASSERT_EQ(w.DatasetCount, c.count);
    if (c.count == 4) {
      EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{7, 8}));  // the computed datasets stay as they were
      EXPECT_EQ(w.dataset(4).YData, (std::vector<double>{10, 20}));
      EXPECT_EQ(w.ActiveDataset, 4);
    }
    if (c.count == 1) {
      EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{10, 20}));
    }
    if (c.outcome == InfReadOutcome::NotValid) {
      EXPECT_EQ(f.dialogs.texts().back(), "Not Valid *.INF file");
    }
    if (c.outcome == InfReadOutcome::NotFound) {
      EXPECT_EQ(f.dialogs.texts().back(), "File " + (f.dir / "none.inf").string() + " not found");
    }
    if (c.outcome != InfReadOutcome::NotFound && c.outcome != InfReadOutcome::NotValid) {
      EXPECT_EQ(f.dialogs.records()[0].text, "Append the selected dataset to the existing data?");
      EXPECT_EQ(f.dialogs.records()[0].buttons, platform::MessageButtons::YesNoCancel);
      EXPECT_EQ(f.dialogs.records()[0].default_button, 2);
    }
    f.windows.release_slot(n);
  }
}

TEST(InfFile, OlderSequentialForm) {
  InfFixture f;
  // The older form carries no header row count, so the setting applies. a.txt has no header, and
  // with the fixture's 1 its first point (1, 10) would be skipped.
  f.settings.HeaderRows = 0;
  write_file(f.dir / "a.txt", "1 10\n2 20\n");
  // The shifts are quoted strings here, ".5" and "-2", and must still be read as numbers. No
  // window caption is stored, so the window keeps "w".
  write_file(f.dir / "old.inf", "1,\".5\"\r\n1,\"" + (f.dir / "a.txt").string() + "\",\"-2\",\"Old star\"\r\n");
  const int16_t n = f.open_window("w");
  ASSERT_EQ(ReadInfFile(f.windows, n, f.dir / "old.inf", false, f.ctx), InfReadOutcome::Read)
      << f.dialogs.transcript();
  const CommonWindowRecord& w = f.windows.record(n);
  EXPECT_EQ(w.ShiftY, 0.5);
  ASSERT_EQ(w.DatasetCount, 1);
  EXPECT_EQ(w.dataset(1).ShiftX, -2.0);
  EXPECT_EQ(w.dataset(1).XData, (std::vector<double>{1, 2}));
  EXPECT_EQ(w.Caption, "w");
}

// Make *.INF: unsaved datasets are written first (dataset 1 through its dialog, the others beside it); an
// existing file of a later dataset is replaced only after Yes.
TEST(InfFile, MakeInfPreSave) {
  InfFixture f;
  f.settings.DefaultINFDir = f.dir.path().string();
  CommonDataset first = dataset("Average.txt", "Average", 0, 1);
  first.Saved = false;
  CommonDataset second = dataset("/elsewhere/spec.txt", "Spec", 0, 10);
  // These columns and header rows, like the multiplier 10, describe the former source file. The
  // saved spec.tab has one header row and two columns, so the INF file must describe that layout
  // instead; a multiplier left at 10 would turn 6562.81 into 65628.1 on reading back.
  second.XColumn = 3;
  second.YColumn = 5;
  second.HeaderRows = 4;
  second.XData = {6562.81, 6562.82};
  second.YData = {1e-6, 0.5};
  second.Saved = false;
  write_file(f.dir / "spec.tab", "precious\r\n");
  // No has to run first: it must leave "precious" in spec.tab, and the Yes pass then overwrites
  // it.
  for (platform::Answer replace : {platform::Answer::No, platform::Answer::Yes}) {
    SCOPED_TRACE(platform::answer_name(replace));
    f.dialogs.clear();
    // A fresh record for each pass, since saving changes the datasets' names and Saved flags.
    CommonWindowRecord w;
    testing::SetDatasets(w, {first, second});
    std::string last;
    // Answers are queued in the order the dialogs appear: the path for dataset 1, the replace
    // question for dataset 2, then the INF path. The last is queued just for Yes, because No ends
    // the command before that dialog.
    f.dialogs.answer_path(f.dir / "avg.tab");
    f.dialogs.answer(replace);
    if (replace == platform::Answer::Yes) f.dialogs.answer_path(f.dir / "set.inf");
    const std::filesystem::path inf = MakeInfFile(w, last, f.ctx);
    EXPECT_EQ(f.dialogs.records()[1].text, "File " + (f.dir / "spec.tab").string() + " already exists.\r\nReplace it?");
    if (replace == platform::Answer::No) {
      // An empty path tells the caller that no INF file was made; dataset 2 stays unsaved, so a
      // later attempt would write it again.
      EXPECT_TRUE(inf.empty());
      EXPECT_EQ(read_file(f.dir / "spec.tab"), "precious\r\n");
      EXPECT_FALSE(w.dataset(2).Saved);
      continue;
    }
    ASSERT_EQ(inf, f.dir / "set.inf") << f.dialogs.transcript();
    EXPECT_EQ(w.InfFile, (f.dir / "set.inf").string());
    EXPECT_EQ(f.dialogs.records()[2].default_text, "@telk30.inf");
    // The second dataset keeps its stem "spec" but lands beside avg.tab, not in /elsewhere. X and
    // Y are written with three exponent digits and a kept decimal point, as in 1.E-006.
    EXPECT_EQ(read_file(f.dir / "spec.tab"), "WIWI Spec\r\n6.56281E+003\t1.E-006\r\n6.56282E+003\t5.E-001\r\n");
    // Reading the INF file back gives the same points: X not multiplied again, both columns found.
    const int16_t n = f.open_window("w");
    ASSERT_EQ(ReadInfFile(f.windows, n, inf, false, f.ctx), InfReadOutcome::Read) << f.dialogs.transcript();
    const CommonWindowRecord& r = f.windows.record(n);
    ASSERT_EQ(r.DatasetCount, 2);
    EXPECT_EQ(r.dataset(2).XData, (std::vector<double>{6562.81, 6562.82}));
    EXPECT_EQ(r.dataset(2).YData, (std::vector<double>{1e-6, 0.5}));
    EXPECT_EQ(r.dataset(1).FileName, (f.dir / "avg.tab").string());
  }
}

}  // namespace
}  // namespace telk::specbench
