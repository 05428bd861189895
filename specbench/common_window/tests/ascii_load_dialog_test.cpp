// The ASCII load dialog's logic: the entry list, the boxes, Cancel and OK with an INF file among the entries.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/ascii_load_dialog.hpp"
#include "specbench/common_window/inf_file.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::write_file;

// Drives the load dialog's logic without a window: files are picked into an entry list, the boxes
// edit how an entry is read, and OK or Cancel decides what the window record keeps. The fixture
// takes a window slot and writes sample files whose Y values tell them apart, 10 and 20 for a.txt,
// 50 and 60 for c.txt. The dialog works on the shared window records, so the tests compare its
// entries with the record's ListCount. The patterns string belongs to the fixture and outlives a
// dialog, which is how the last patterns reach the next opening.
struct LoadDialogFixture {
  telk::testing::ScratchDir dir;
  SpectrumSettings settings;
  platform::ScriptedDialogs dialogs;
  DatasetFileContext ctx{settings, dialogs};
  CommonWindowRecords windows;
  std::string patterns;
  int16_t n = 0;
  LoadDialogFixture() {
    settings.HeaderRows = 1;
    settings.Column_X_No = 1;
    settings.Column_Y_No = 2;
    settings.MulKoe = 1.0;
    settings.AutoCommaToDot = true;
    n = windows.take_slot();
    windows.notify_created(n);
    write_file(dir / "a.txt", "a\n1 10\n2 20\n");
    write_file(dir / "c.txt", "c\n5 50\n6 60\n");
    write_file(dir / "d.adp", "1\n2\n3\n4\n5\n6\n1 2\n");
    write_file(dir / "e.TAB", "WIWI e\n1 2\n");
    write_file(dir / "notes.dat", "x\n");
  }
  CommonWindowRecord& w() { return windows.record(n); }
};

TEST(AsciiLoadDialog, EntriesBoxesAndCancel) {
  LoadDialogFixture f;
  // Its reading values (3, 2, 4, 10) differ from the fixture's settings, so a box shows which of
  // the two it was filled from.
  CommonDataset old;
  old.FileName = "/old/x.txt";
  old.HeaderRows = 3;
  old.XColumn = 2;
  old.YColumn = 4;
  old.MultCoeff = 10;
  f.w().Datasets = {old};
  f.w().DatasetCount = f.w().ListCount = 1;
  AsciiLoadDialogLogic d(f.windows, f.n, f.ctx, f.patterns, f.dir.path());
  EXPECT_EQ(d.caption(), "Select File(s) To Plot ");
  EXPECT_EQ(d.patterns(), "*.txt");
  EXPECT_EQ(d.files(), (std::vector<std::string>{"a.txt", "c.txt"}));
  ASSERT_EQ(d.entries().size(), 1u);
  EXPECT_EQ(d.selected(), -1);
  // With nothing selected the box shows the setting, 1, and not the 3 of the listed dataset.
  EXPECT_EQ(d.box(AsciiLoadDialogLogic::kHeaderRows), "1");

  // Patterns are separated by semicolons and ignore case: "*.tab" finds e.TAB.
  d.set_patterns("*.adp;*.tab");
  EXPECT_EQ(d.files(), (std::vector<std::string>{"d.adp", "e.TAB"}));
  d.add_files({"d.adp"});
  EXPECT_EQ(d.box(AsciiLoadDialogLogic::kHeaderRows), "6");
  d.add_files({"e.TAB", "d.adp"});  // a path already listed is not added twice
  ASSERT_EQ(d.entries().size(), 3u);
  EXPECT_EQ(d.entries()[1].HeaderRows, 6);
  EXPECT_EQ(d.entries()[2].HeaderRows, 1);
  // The window's ListCount follows the list while the dialog is still open: the old dataset, d.adp
  // and e.TAB make 3.
  EXPECT_EQ(f.w().ListCount, 3);

  // Entries are clicked by an index from 0, while the caption numbers them from 1.
  d.click_entry(0);
  EXPECT_EQ(d.caption(), " 1:/old/x.txt");
  EXPECT_TRUE(d.entry_frame_shown());
  EXPECT_EQ(d.box(AsciiLoadDialogLogic::kXColumn), "2");
  // An X column of 0 is turned into 1, in the box and in the entry alike.
  d.edit_box(AsciiLoadDialogLogic::kXColumn, "0");
  EXPECT_EQ(d.box(AsciiLoadDialogLogic::kXColumn), "1");
  EXPECT_EQ(d.entries()[0].XColumn, 1);
  EXPECT_EQ(f.settings.Column_X_No, 1);
  d.edit_box(AsciiLoadDialogLogic::kMultiplier, "0.1");
  EXPECT_EQ(d.entries()[0].MultCoeff, 0.1);
  // The box text drops the zero before the point; the stored value is still 0.1.
  EXPECT_EQ(d.box(AsciiLoadDialogLogic::kMultiplier), ".1");

  // Takes out the old dataset, the one the window had before the dialog opened, so that Cancel has
  // something to bring back. With no entry selected the caption is the number of entries, 2.
  d.remove_selected();
  EXPECT_EQ(d.caption(), "2");
  EXPECT_FALSE(d.entry_frame_shown());
  EXPECT_EQ(f.w().ListCount, 2);
  d.cancel();
  EXPECT_EQ(f.w().ListCount, 1);
  EXPECT_EQ(f.w().dataset(1).FileName, "/old/x.txt");
  EXPECT_EQ(f.patterns, "*.adp;*.tab");  // kept for the next opening
  d.remove_all();
  EXPECT_EQ(d.caption(), "0");
  EXPECT_TRUE(d.entries().empty());
}

// OK with a.txt, an INF file of two datasets and c.txt gives a, the INF file's two, c, in that order.
TEST(AsciiLoadDialog, OkExpandsInfEntries) {
  LoadDialogFixture f;
  // The INF file lists c.txt before a.txt, the reverse of the dialog's own order, so the result
  // shows whether its inner order is kept.
  CommonWindowRecord src;
  CommonDataset one, two;
  one.FileName = (f.dir / "c.txt").string();
  two.FileName = (f.dir / "a.txt").string();
  for (CommonDataset* d : {&one, &two}) {
    d->HeaderRows = 1;
    d->XColumn = 1;
    d->YColumn = 2;
    d->MultCoeff = 1;
  }
  src.Datasets = {one, two};
  src.DatasetCount = src.ListCount = 2;
  ASSERT_TRUE(WriteInfFile(f.dir / "b.inf", src, f.ctx));

  AsciiLoadDialogLogic d(f.windows, f.n, f.ctx, f.patterns, f.dir.path());
  // An empty list is refused with a message, and the same dialog goes on being used below.
  EXPECT_FALSE(d.accept());
  EXPECT_EQ(f.dialogs.texts().back(), "Select at least 1 file");
  d.double_click_file("a.txt");
  EXPECT_FALSE(d.preview().empty());
  // A click only selects, so the path must be added by a separate call; the double click above
  // added a.txt by itself.
  d.click_file("b.inf");
  d.add_selected_path();
  d.add_files({"c.txt"});
  // The INF file counts as one entry until OK, which replaces it by its two datasets: 1 + 2 + 1 =
  // 4.
  ASSERT_EQ(d.entries().size(), 3u);
  ASSERT_TRUE(d.accept()) << f.dialogs.transcript();
  const CommonWindowRecord& w = f.w();
  ASSERT_EQ(w.DatasetCount, 4);
  EXPECT_EQ(w.ListCount, 4);
  // a.txt and c.txt each appear twice: the rule against listing a path twice does not reach into
  // an INF file.
  const std::vector<std::vector<double>> y = {{10, 20}, {50, 60}, {10, 20}, {50, 60}};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(w.dataset(i).YData, y[static_cast<std::size_t>(i - 1)]) << i;
  EXPECT_EQ(w.ActiveDataset, 1);
  EXPECT_EQ(w.dataset(1).ColorCode, 12);
  // The range spans all four datasets, from X = 1 in a.txt to X = 6 in c.txt.
  EXPECT_EQ(w.ViewXMin, 1.0);
  EXPECT_EQ(w.ViewXMax, 6.0);
  EXPECT_EQ(f.settings.DefaultDir, f.dir.path().string());
}

// The dialog's placement in twips: missing keys leave the dialog as it is; a top that puts the dialog wholly above
// the screen, or lies beyond the dialog's height, becomes 0; the left likewise with the (stored) width.
TEST(AsciiDialogPlacement, ReadWithTheClampsAndStored) {
  struct Case {
    const char* ini;
    // An empty optional means the dialog keeps its present value; a key with an empty or blank
    // value counts as missing too.
    std::optional<double> top, left, width;
  };
  const double height = 6300, width = 12000;
  // The limits themselves are allowed: with a height of 6300, a top of -6300 stays, while -6400
  // and 6301 become 0. In the stored-width case 9500 would fit the dialog's own 12000 but exceeds
  // the stored 9000, so the left becomes 0.
  for (const Case& k : {
           Case{"", std::nullopt, std::nullopt, std::nullopt},
           Case{"[Windowing]\nFilesASCIITop=1200\nFilesASCIILeft=300\nFilesASCIIWidth=9000\n", 1200, 300, 9000},
           Case{"[Windowing]\nFilesASCIITop=-6400\nFilesASCIILeft=-12001\n", 0, 0, std::nullopt},
           Case{"[Windowing]\nFilesASCIITop=-6300\nFilesASCIILeft=-12000\n", -6300, -12000, std::nullopt},
           Case{"[Windowing]\nFilesASCIITop=6301\nFilesASCIILeft=12001\n", 0, 0, std::nullopt},
           // The left is measured against the stored width, not the dialog's own.
           Case{"[Windowing]\nFilesASCIILeft=9500\nFilesASCIIWidth=9000\n", std::nullopt, 0, 9000},
           Case{"[Windowing]\nFilesASCIITop=\nFilesASCIILeft= \n", std::nullopt, std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(k.ini);
    const StoredPlacement p = ReadAsciiDialogPlacement(platform::Profile::parse(k.ini), height, width);
    EXPECT_EQ(p.top, k.top);
    EXPECT_EQ(p.left, k.left);
    EXPECT_EQ(p.width, k.width);
  }
  // Storing adds the three placement keys to a section already in use and must leave its other
  // keys, here Zoom_Size, untouched.
  platform::Profile ini = platform::Profile::parse("[Windowing]\nZoom_Size=100\n");
  StoreAsciiDialogPlacement(ini, 1500, 45, 10500.5);
  EXPECT_EQ(ini.get("Windowing", "FilesASCIITop"), "1500");
  EXPECT_EQ(ini.get("Windowing", "FilesASCIILeft"), "45");
  EXPECT_EQ(ini.get("Windowing", "FilesASCIIWidth"), "10500.5");
  EXPECT_EQ(ini.get("Windowing", "Zoom_Size"), "100");
}

}  // namespace
}  // namespace telk::specbench
