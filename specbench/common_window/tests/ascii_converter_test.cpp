// The ASCII converter of telk20t: the chosen list and its parameters, reading (reduced points, missing files) and
// the save dialog that leads to the written .200 spectrum.
#include "specbench/common_window/ascii_converter.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/file200.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using ConverterBox = AsciiConverterLogic::Box;

// A table of one header line and `n` rows "wavelength intensity"; rows listed in `repeat` repeat the previous X.
void write_table(const fs::path& p, double w0, int n, std::vector<int> repeat = {}) {
  std::string t = "# lambda flux\n";
  double x = w0;
  for (int k = 1; k <= n; ++k) {
    if (std::find(repeat.begin(), repeat.end(), k) == repeat.end()) x = w0 + 0.05 * k;
    t += std::to_string(x) + " " + std::to_string(1.0 + k / 1000.0) + "\n";
  }
  telk::testing::write_file(p, t);
}

TEST(AsciiConverter, ChosenListAndParameters) {
  SpectrumSettings s;
  s.HeaderRows = 1;
  s.Column_X_No = 1;
  s.Column_Y_No = 2;
  s.MulKoe = 1000;
  platform::ScriptedDialogs dialogs;
  AsciiConverterLogic c(s, dialogs, {});
  c.add({"/d/a.txt", "/d/b.txt"});
  c.add({"/d/a.txt"});  // listed once
  ASSERT_EQ(c.chosen().size(), 2u);
  c.select(2);
  EXPECT_EQ(c.type(ConverterBox::HeaderRows, "3"), "3");
  EXPECT_EQ(c.chosen()[0].header_rows, 1);
  EXPECT_EQ(c.chosen()[1].header_rows, 3);
  EXPECT_EQ(s.HeaderRows, 3);
  c.remove_selected();
  EXPECT_EQ(c.selected(), 0);
  c.add({"/d/c.txt"});  // takes the boxes' values, 3 header rows
  ASSERT_EQ(c.chosen().size(), 2u);
  EXPECT_EQ(c.chosen()[1].path, "/d/c.txt");
  EXPECT_EQ(c.chosen()[1].header_rows, 3);
  EXPECT_EQ(c.chosen()[1].multiplier, 1000);
  c.clear();
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Select at least 1 file"});
}

TEST(AsciiConverter, ReadsSavesAndOpensTheResult) {
  telk::testing::ScratchDir dir;
  write_table(dir / "o1.txt", 5000, 1000, {10, 20});
  write_table(dir / "o2.TXT", 4000, 800);
  SpectrumSettings s;
  s.HeaderRows = 1;
  s.Column_X_No = 1;
  s.Column_Y_No = 2;
  s.MulKoe = 0;  // becomes 1 at reading
  s.DefaultDir = dir.path().string();
  platform::ScriptedDialogs dialogs;
  std::vector<BinaryOutput> opened;
  AsciiConverterLogic c(s, dialogs, [&](const BinaryOutput& o) { opened.push_back(o); });
  c.object = "HD 1";
  c.add({dir / "o1.txt", dir / "o2.TXT"});
  dialogs.answer(platform::Answer::OK);     // the reduced-points message
  dialogs.answer_cancel();                  // the save dialog: nothing written, the window stays
  EXPECT_FALSE(c.ok());
  ASSERT_GE(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[0].text, "There is reduced marks: 1000 > 998");
  EXPECT_EQ(dialogs.records()[0].caption, (dir / "o1.txt").string());
  EXPECT_EQ(dialogs.records()[1].caption, "Save as binary (FITS or 200) spectrum");
  EXPECT_EQ(dialogs.records()[1].default_text, (dir / "o1").string());
  EXPECT_EQ(dialogs.records()[1].filter_index, 2);
  EXPECT_EQ(c.chosen().size(), 2u);

  s.SilentMode = true;
  dialogs.answer_path(dir / "out" / "star");
  fs::create_directories(dir / "out");
  EXPECT_TRUE(c.ok());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, dir / "out" / "star.200");
  EXPECT_EQ(opened[0].fds, dir / "out" / "star.fds");
  EXPECT_EQ(s.DefaultDir, (dir / "out").string());
  Spectrum200Data d;
  ASSERT_TRUE(Read200Data(dir / "out" / "star.200", 2 * 998, d).ok());
  EXPECT_EQ(d.values[0], 1);          // row 1: the 4000 A order, 1.001 x 1
  EXPECT_EQ(d.values[800], 0);        // its 800 points end there
  EXPECT_EQ(d.values[998], 1);        // row 2: the 5000 A order
  EXPECT_EQ(fs::file_size(dir / "out" / "star.fds"), 2u * 998u * 4u);
}

TEST(AsciiConverter, AMissingFileEmptiesTheListAndWritesNothing) {
  telk::testing::ScratchDir dir;
  write_table(dir / "o1.txt", 5000, 10);
  SpectrumSettings s;
  s.HeaderRows = 1;
  s.Column_X_No = 1;
  s.Column_Y_No = 2;
  platform::ScriptedDialogs dialogs;
  AsciiConverterLogic c(s, dialogs, [](const BinaryOutput&) { ADD_FAILURE() << "nothing to open"; });
  c.add({dir / "o1.txt", dir / "gone.txt"});
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"ERROR: File " + (dir / "gone.txt").string() + " not found"});
  EXPECT_TRUE(c.chosen().empty());
}

}  // namespace
}  // namespace telk::specbench
