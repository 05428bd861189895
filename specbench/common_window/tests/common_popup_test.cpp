// The active-dataset commands of the Common window's popup: delete, reset of the X shift, header edit, clipboard
// text.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/common_popup.hpp"

namespace telk::specbench {
namespace {

// Calls the popup's commands for the active dataset directly on window records, with no canvas,
// and checks the records, the returned value and the questions asked. Appending a dataset makes it
// the active one, so after the setup a command acts on the last one added unless a test changes
// ActiveDataset. Dialog answers are queued before the call and used up in the order in which the
// command asks. Datasets start as saved, which makes it visible when a command clears that flag.
CommonDataset make(const std::string& header, std::vector<double> x, std::vector<double> y, int16_t xcol) {
  CommonDataset d;
  d.Header = header;
  d.FileName = header + ".dat";
  d.XColumn = xcol;
  d.PointCount = static_cast<int32_t>(x.size());
  d.XData = std::move(x);
  d.YData = std::move(y);
  d.Saved = true;
  return d;
}

// The datasets differ in header and X column, so a test can tell which one moved. The third is
// active on return.
CommonWindowRecord three() {
  CommonWindowRecord w;
  AppendCommonDataset(w, make("a", {1, 2}, {0, 1}, 1));
  AppendCommonDataset(w, make("b", {3, 4}, {0, 1}, 2));
  AppendCommonDataset(w, make("c", {5, 6}, {0, 1}, 3));
  return w;
}

TEST(CommonPopup, DeleteActiveDataset) {
  {
    CommonWindowRecord w = three();
    w.ActiveDataset = 2;
    ASSERT_TRUE(DeleteActiveDataset(w));
    ASSERT_EQ(w.ListCount, 2);
    EXPECT_EQ(w.DatasetCount, 2);
    // The active number stays 2, which now means the dataset that moved down into the gap, and
    // that one takes the active colour 12.
    EXPECT_EQ(w.ActiveDataset, 2);
    EXPECT_EQ(w.dataset(2).Header, "c");
    EXPECT_EQ(w.dataset(2).XColumn, 3);  // the moved dataset keeps its own columns
    EXPECT_EQ(w.dataset(2).ColorCode, 12);
    EXPECT_EQ(w.dataset(1).ColorCode, 0);
  }
  {
    CommonWindowRecord w = three();
    // A mode that is not empty means a procedure is running, and deletion is then refused.
    w.Mode = "FREE";
    EXPECT_FALSE(DeleteActiveDataset(w));
    EXPECT_EQ(w.ListCount, 3);
  }
  {
    CommonWindowRecord w;
    AppendCommonDataset(w, make("only", {4000, 4001}, {1, 2}, 1));
    ASSERT_TRUE(DeleteActiveDataset(w));
    EXPECT_EQ(w.ListCount, 0);
    // Removing the last dataset sets the view limits to 0 instead of keeping 4000..4001; a further
    // delete finds nothing and returns false.
    EXPECT_EQ(w.ViewXMin, 0.0);
    EXPECT_EQ(w.ViewXMax, 0.0);
    EXPECT_FALSE(DeleteActiveDataset(w));
  }
}

TEST(CommonPopup, ResetShiftAndEditHeader) {
  CommonWindowRecord w = three();
  w.dataset(3).ShiftX = 2.5;
  w.dataset(1).ShiftX = 1.0;
  ASSERT_TRUE(ResetActiveShiftX(w));
  EXPECT_EQ(w.dataset(3).ShiftX, 0.0);
  // Only the active dataset, number 3, is reset.
  EXPECT_EQ(w.dataset(1).ShiftX, 1.0);

  struct Case {
    bool cancel;
    const char* typed;
    const char* header;
    bool saved;
  };
  // Cancelling and confirming an empty text have the same outcome: the old header "c" stays, the
  // dataset still counts as saved and the call returns false.
  const Case cases[] = {{false, "Vega 2026", "Vega 2026", false}, {false, "", "c", true}, {true, "", "c", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CommonWindowRecord v = three();
    platform::ScriptedDialogs d;
    if (c.cancel) {
      d.answer_cancel();
    } else {
      d.answer_text(c.typed);
    }
    EXPECT_EQ(EditActiveHeader(v, d), !c.cancel && *c.typed != '\0');
    EXPECT_EQ(v.dataset(3).Header, c.header);
    EXPECT_EQ(v.dataset(3).Saved, c.saved);
    ASSERT_EQ(d.records().size(), 1u);
    EXPECT_EQ(d.records()[0].text, "New Header:");
    EXPECT_EQ(d.records()[0].caption, "Edit Header");
    EXPECT_EQ(d.records()[0].default_text, "c");
  }
}

TEST(CommonPopup, ClipboardTextIsTheDrawnPoints) {
  CommonWindowRecord w;
  AppendCommonDataset(w, make("a", {1, 2}, {0, 1}, 1));
  AppendCommonDataset(w, make("b", {4000.12344, 4000.5, 4001}, {1, -0.00004, -2.25}, 1));
  w.ShiftY = 0.5;
  w.dataset(2).ShiftX = 1.5;
  // X includes the dataset's own shift and Y one ShiftY, since this is the second dataset:
  // 4000.12344 + 1.5 gives 4001.6234, and -0.00004 + 0.5 = 0.49996 rounds to 0.5000. Fields are
  // separated by a tab, and the last row ends with a line break too.
  EXPECT_EQ(ActiveDatasetClipboardText(w), "4001.6234\t1.5000\r\n4002.0000\t0.5000\r\n4002.5000\t-1.7500\r\n");
  EXPECT_EQ(ActiveDatasetClipboardText(CommonWindowRecord{}), "");
}

TEST(CommonPopup, GeneratedMarksTakeTheMiddlePeakOfEachDataset) {
  CommonWindowRecord w;
  // Ten points: the search runs over points 2..8; the peak at point 10 lies outside, the equal values at 4 and 6
  // give the first.
  AppendCommonDataset(w, make("a", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0.5, 0.2, 0.9, 0.1, 0.9, 0.3, 0.4, 0.2, 5},
                              1));
  // Five points: 1..4; every Y at or below -1 gives no mark.
  AppendCommonDataset(w, make("b", {1, 2, 3, 4, 5}, {-1, -2, -1, -3, 7}, 1));
  // The Y compared at single precision: 1 + 1e-9 equals 1 as a float, so the first stays.
  AppendCommonDataset(w, make("c", {10, 20, 30, 40, 50}, {0, 1, 1 + 1e-9, 0, 0}, 1));
  w.dataset(3).ShiftX = 0.5;
  // Three datasets give two marks, because the second has no peak. The mark of the third includes
  // its X shift, 20 + 0.5.
  const std::vector<std::pair<double, double>> want = {{4, 0.9}, {20.5, 1}};
  EXPECT_EQ(GeneratedMarks(w), want);
}

// Two windows: the first holds two datasets with "b" active, the second is empty. The column,
// header row and coefficient values of "b" are distinctive, so a field lost in copying shows up.
struct CopyFixture {
  CommonWindowRecords windows;
  CopyFixture() {
    uint8_t open = 0;
    CreateCommonWindow(windows, open);
    CreateCommonWindow(windows, open);
    CommonWindowRecord& s = windows.record(1);
    AppendCommonDataset(s, make("a", {1, 2}, {0, 1}, 1));
    CommonDataset b = make("b", {6562.8, 6563.8}, {0.5, 0.25}, 2);
    b.HeaderRows = 3;
    b.YColumn = 4;
    b.MultCoeff = 10;
    AppendCommonDataset(s, b);
    // Makes the drawn X 6563.8 and 6564.8 while the stored X stay 6562.8 and 6563.8, so the cases
    // can tell which of the two a copy uses.
    s.dataset(2).ShiftX = 1.0;
    s.XTitle = "Wavelength (nm)";
    s.XStep = 0.01;
  }
};

TEST(CommonPopup, CopyToAnotherWindow) {
  // The speed of light in km/s.
  constexpr double c = 299792.458;
  struct Case {
    const char* name;
    // True asks about conversion and moves the dataset: the source loses it once the copy
    // succeeds, and keeps it when the copy is refused.
    bool shift;
    std::vector<std::string> answers;  // "Yes", "No", "Cancel", or the typed wavelength after "="
    int16_t target;                    // 0: nothing copied
    std::vector<double> x;
    int16_t source_left;
  };
  // Conversions start from the shifted X. To velocity, 6563.8 about 6563.8 gives 0 and 6564.8
  // gives c / 6563.8, about 45.7 km/s. To Angstroms, a velocity v gives 3000 + 3000 * v / c, so
  // 6563.8 becomes about 3065.7. Without conversion the stored X are copied as they are.
  const Case cases[] = {
      {"plain copy keeps the stored X", false, {}, 2, {6562.8, 6563.8}, 2},
      {"to velocities about 6563.8", true, {"Yes", "=6563.8"}, 2, {0.0, c / 6563.8}, 1},
      {"to Angstroms refused", true, {"No", "=1", "No"}, 0, {}, 2},
      {"to Angstroms confirmed", true, {"No", "=3000", "Yes"}, 2, {3000 + 6563.8 * 3000 / c, 3000 + 6564.8 * 3000 / c}, 1},
      {"no conversion, moved", true, {"Cancel"}, 2, {6562.8, 6563.8}, 1},
      {"velocities about 0 are refused", true, {"Yes", "=0"}, 0, {}, 2},
      {"Angstroms about 0 are refused", true, {"No", "=0", "Yes"}, 0, {}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CopyFixture f;
    platform::ScriptedDialogs d;
    for (const std::string& a : k.answers) {
      if (a[0] == '=') d.answer_text(a.substr(1));
      else d.answer(a == "Yes" ? platform::Answer::Yes : a == "No" ? platform::Answer::No : platform::Answer::Cancel);
    }
    EXPECT_EQ(CopyActiveDatasetTo(f.windows, 1, "02 Comm_2", k.shift, d), k.target);
    EXPECT_EQ(f.windows.record(1).ListCount, k.source_left);
    const CommonWindowRecord& t = f.windows.record(2);
    if (k.target == 0) {
      EXPECT_EQ(t.ListCount, 0);
      // Separates the two kinds of refusal: a wavelength of 0 must bring this message, while a
      // "No" to the last question does not. The size test guards the index for cases with fewer
      // answers.
      if (k.answers.size() > 1 && k.answers[1] == "=0") {
        EXPECT_EQ(d.records().back().text, "The laboratory wavelength can't be 0: nothing is copied.");
      }
      continue;
    }
    ASSERT_EQ(t.ListCount, 1);
    const CommonDataset& got = t.dataset(1);
    ASSERT_EQ(got.XData.size(), k.x.size());
    for (std::size_t i = 0; i < k.x.size(); ++i) EXPECT_NEAR(got.XData[i], k.x[i], 1e-9) << i;
    EXPECT_EQ(got.YData, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(got.Header, "b");
    EXPECT_EQ(got.HeaderRows, 3);
    EXPECT_EQ(got.XColumn, 2);
    EXPECT_EQ(got.YColumn, 4);
    EXPECT_EQ(got.MultCoeff, 10);
    // The copy starts with no shift of its own: a conversion has already worked it into X, and a
    // plain copy leaves it behind.
    EXPECT_EQ(got.ShiftX, 0.0);
    EXPECT_FALSE(got.Saved);
    EXPECT_EQ(got.ColorCode, 12);
    EXPECT_EQ(t.ActiveDataset, 1);
    EXPECT_EQ(t.XTitle, "Wavelength (nm)");
    EXPECT_EQ(t.XStep, 0.01);
    // The target was empty, so its view opens on the copied data. The wide tolerance leaves room
    // for single precision, whose step near 6563 is about 0.0005.
    EXPECT_NEAR(t.ViewXMin, static_cast<float>(k.x[0]), 1e-3);
  }
  // The questions as asked.
  CopyFixture f;
  platform::ScriptedDialogs d;
  d.answer(platform::Answer::No);
  d.answer_text("1");
  d.answer(platform::Answer::No);
  CopyActiveDatasetTo(f.windows, 1, "02 Comm_2", true, d);
  ASSERT_EQ(d.records().size(), 3u);
  EXPECT_EQ(d.records()[0].text,
            "Copy with wavelength scale conversion?\r\n YES - to Radial Velocity scale \r\n NO - to Angstroms scale "
            "\r\n CANCEL - no conversion needed");
  EXPECT_EQ(d.records()[0].caption, "WARNING!");
  EXPECT_EQ(d.records()[1].text, "Input Lab. Wavelength");
  EXPECT_EQ(d.records()[1].caption, "Wavelength conversion...");
  EXPECT_EQ(d.records()[1].default_text, "0.0");
  EXPECT_EQ(d.records()[2].text, "Convert to Angstroms - ARE YOU SURE?");
  EXPECT_EQ(d.records()[2].caption, "Warning!");
  // The second button is preselected, so plain confirmation does not pick the first.
  EXPECT_EQ(d.records()[2].default_button, 2);
}

TEST(CommonPopup, CopyToAWindowWithDatasetsKeepsItsView) {
  CopyFixture f;
  CommonWindowRecord& t = f.windows.record(2);
  AppendCommonDataset(t, make("t", {4000, 4001}, {1, 2}, 1));
  platform::ScriptedDialogs d;
  ASSERT_EQ(CopyActiveDatasetTo(f.windows, 1, "02 Comm_2", false, d), 2);
  EXPECT_EQ(t.ListCount, 2);
  EXPECT_EQ(t.ActiveDataset, 2);
  EXPECT_EQ(t.dataset(1).ColorCode, 0);
  // The copied points lie near 6563, outside this view, yet neither the view nor the full range
  // changes when the target already has data.
  EXPECT_EQ(t.ViewXMin, 4000.0);
  EXPECT_EQ(t.FullXMax, 4001.0);
  // No window has this caption, so nothing is copied and 0 comes back.
  EXPECT_EQ(CopyActiveDatasetTo(f.windows, 1, "09 Comm_9", false, d), 0);
  EXPECT_TRUE(d.records().empty());
}

}  // namespace
}  // namespace telk::specbench
