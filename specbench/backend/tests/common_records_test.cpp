// Records of the Common window: slots, names, the caption list, limits, deletes, nearest dataset, the exporters'
// closing sequence.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/common_records.hpp"

namespace telk::specbench {
namespace {

// PointCount comes from XData after the move, because x itself may be empty by then. Nothing
// compares the lengths of x and y, so a caller has to pass equally long lists.
CommonDataset make_dataset(std::vector<double> x, std::vector<double> y, const std::string& name = "d") {
  CommonDataset d;
  d.XData = std::move(x);
  d.YData = std::move(y);
  d.PointCount = static_cast<int32_t>(d.XData.size());
  d.Header = name;
  d.FileName = name + ".txt";
  return d;
}

// The caption is built from the slot number, two digits and then "Comm_" with the plain number, so
// slot 3 gives "03 Comm_3". The counter passed by reference reads 3 after the third creation.
TEST(CommonRecords, SlotsAreReusedLowestFirstAndNamesStayUnique) {
  CommonWindowRecords windows;
  uint8_t open = 0;
  std::vector<CaptionEvent> events;
  windows.on_caption_change([&](const CaptionEvent& e) { events.push_back(e); });
  EXPECT_EQ(CreateCommonWindow(windows, open), 1);
  EXPECT_EQ(CreateCommonWindow(windows, open), 2);
  EXPECT_EQ(CreateCommonWindow(windows, open), 3);
  EXPECT_EQ(windows.record(3).Caption, "03 Comm_3");
  EXPECT_EQ(open, 3);

  windows.notify_closed(2);
  windows.release_slot(2);
  EXPECT_EQ(windows.open_count(), 2);
  // Slot 2 is the lowest free one after the release, so it is handed out before a new slot 4, and
  // the caption follows the slot, not the count of windows ever created.
  EXPECT_EQ(CreateCommonWindow(windows, open), 2);
  EXPECT_EQ(windows.record(2).Caption, "02 Comm_2");
  EXPECT_EQ(windows.CurrentWindowNumber, 2);

  // Window 2 renamed "05 Comm_5"; a new slot 5 (after 4) then gets "05 Comm_5_", in the caption list too.
  platform::ScriptedDialogs dialogs;
  ASSERT_TRUE(RenameCommonWindow(windows, 2, "05 Comm_5", dialogs));
  EXPECT_EQ(CreateCommonWindow(windows, open), 4);
  EXPECT_EQ(CreateCommonWindow(windows, open), 5);
  EXPECT_EQ(windows.record(5).Caption, "05 Comm_5_");
  // The list keeps creation order, not slot order. Window 2 was closed and created again after
  // window 3, so it stands behind it, and its renaming replaced the text in place. Slots 4 and 5
  // then joined at the end.
  const std::vector<std::string> expected = {"01 Comm_1", "03 Comm_3", "05 Comm_5", "04 Comm_4", "05 Comm_5_"};
  EXPECT_EQ(windows.captions(), expected);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().change, CaptionChange::Created);
  EXPECT_EQ(events.back().caption, "05 Comm_5_");
  EXPECT_EQ(windows.find_by_caption("05 Comm_5"), 2);
  EXPECT_EQ(windows.find_by_caption("05 Comm_5_"), 5);
  // Lookups match the whole caption and return the slot number, with 0 for no match. The name
  // window 2 had before its renaming must no longer be found.
  EXPECT_EQ(windows.find_by_caption("02 Comm_2"), 0);

  // Renaming to a name in use appends "_" until unique; an empty name asks, and an empty answer keeps the name.
  ASSERT_TRUE(RenameCommonWindow(windows, 1, "04 Comm_4", dialogs));
  EXPECT_EQ(windows.record(1).Caption, "04 Comm_4_");
  dialogs.answer_text("");
  EXPECT_FALSE(RenameCommonWindow(windows, 1, "", dialogs));
  EXPECT_EQ(windows.record(1).Caption, "04 Comm_4_");
  // One dialog in total proves that the two renamings with a given name asked nothing. The
  // question offers the current caption as its default, which is why "04 Comm_4_" is expected
  // there.
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Enter new window Title");
  EXPECT_EQ(dialogs.records()[0].caption, "Rename");
  EXPECT_EQ(dialogs.records()[0].default_text, "04 Comm_4_");
}

// Every field set here differs from its expected reset value, so a value surviving the release and
// the new creation would show up in the checks.
TEST(CommonRecords, AReusedSlotStartsClean) {
  CommonWindowRecords windows;
  uint8_t open = 0;
  CreateCommonWindow(windows, open);
  const int16_t n = CreateCommonWindow(windows, open);
  CommonWindowRecord& w = windows.record(n);
  w.Mode = "CREATECURVE";
  w.PreviousMode = "FREESN";
  w.MarkCount = 7;
  w.MarkX.assign(100, 3.0);
  w.LabelFile = "/lists/fe.lin";
  w.LabelListType = "WIDTH";
  w.LabelFilter = "Fe";
  w.InfFile = "/d/x.inf";
  w.XTitle = "Velocity";
  w.ViewXMin = 5;
  w.Datasets.push_back(make_dataset({1, 2}, {1, 1}));
  w.ListCount = w.DatasetCount = 1;
  windows.release_slot(n);
  // Getting the same slot back is asserted first, since the checks below would say nothing about
  // leftovers if they looked at a record that was never filled.
  ASSERT_EQ(CreateCommonWindow(windows, open), n);
  const CommonWindowRecord& r = windows.record(n);
  EXPECT_EQ(r.Mode, "");
  EXPECT_EQ(r.PreviousMode, "");
  EXPECT_EQ(r.MarkCount, 0);
  EXPECT_TRUE(r.MarkX.empty());
  EXPECT_EQ(r.LabelFile, "");
  EXPECT_EQ(r.LabelListType, "");
  EXPECT_EQ(r.LabelFilter, "");
  EXPECT_EQ(r.InfFile, "");
  EXPECT_EQ(r.XTitle, "");  // becomes "Wavelength (A)" when the window loads
  EXPECT_EQ(r.ViewXMin, 0.0);
  EXPECT_EQ(r.ListCount, 0);
  EXPECT_TRUE(r.Datasets.empty());
  EXPECT_EQ(r.XStep, kXStepUnknown);
  EXPECT_EQ(r.Caption, "02 Comm_2");  // named after the reset, so the name stays
}

TEST(CommonRecords, LimitsOfStackedAndDegenerateDatasets) {
  struct Case {
    const char* name;
    std::vector<CommonDataset> sets;
    double shift_y;
    double xmin, xmax, ymin, ymax, xspan, yspan, fullxmax;
  };
  // In the stacked case dataset k is raised by (k - 1) times the shift, so the third one's highest
  // value, 1, is drawn at 1 + 2 * 2 = 5. When all values of an axis are equal, the view's upper
  // limit becomes the lower one plus 1, as in 0.7 to 1.7. FullXMax is not widened: it stays at
  // 6562.5 while the view reaches 6563.5.
  const std::vector<Case> cases = {
      {"three stacked by 2",
       {make_dataset({1, 2, 3}, {0, 0.5, 1}), make_dataset({1, 2, 3}, {0, 1, 0.2}),
        make_dataset({1, 2, 3}, {1, 0, 0.7})},
       2.0, 1, 3, 0, 5, 2, 5, 3},
      {"all Y equal", {make_dataset({10, 20}, {0.7, 0.7})}, 0.0, 10, 20, 0.7, 1.7, 10, 1, 20},
      {"all X equal", {make_dataset({6562.5, 6562.5}, {1, 2})}, 0.0, 6562.5, 6563.5, 1, 2, 1, 1, 6562.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonWindowRecord w;
    w.Datasets = c.sets;
    w.ListCount = w.DatasetCount = static_cast<int16_t>(c.sets.size());
    w.ShiftY = c.shift_y;
    RecomputeCommonLimits(w);
    // The X values in the table are all exact in single precision, so the strict comparison holds
    // although X limits are narrowed to float. New cases need such values too. Y limits keep
    // double precision, as 0.7 shows.
    EXPECT_DOUBLE_EQ(w.ViewXMin, c.xmin);
    EXPECT_DOUBLE_EQ(w.ViewXMax, c.xmax);
    EXPECT_DOUBLE_EQ(w.ViewYMin, c.ymin);
    EXPECT_NEAR(w.ViewYMax, c.ymax, 1e-12);
    EXPECT_DOUBLE_EQ(w.ViewXSpan, c.xspan);
    EXPECT_NEAR(w.ViewYSpan, c.yspan, 1e-12);
    EXPECT_DOUBLE_EQ(w.FullXMax, c.fullxmax);
  }
}

TEST(CommonRecords, XLimitsTakenAtSinglePrecision) {
  CommonWindowRecord w;
  w.Datasets = {make_dataset({6562.123456789}, {1})};
  w.ListCount = w.DatasetCount = 1;
  RecomputeCommonLimits(w);
  // Floats near 6562 are 1/2048 apart, so the limit becomes 6562.12353515625 instead of
  // 6562.123456789. A limit kept in double precision would fail this exact comparison.
  EXPECT_EQ(w.ViewXMin, static_cast<double>(6562.123456789f));
}

// Each dataset gets its own value in every field, derived from i, so a delete that shifted only
// some of the fields would leave a visible mixture.
TEST(CommonRecords, DeletesMoveWholeRecords) {
  auto three = [] {
    CommonWindowRecord w;
    for (int i = 1; i <= 3; ++i) {
      CommonDataset d = make_dataset({1.0 * i, 2.0 * i}, {1, 2}, "set" + std::to_string(i));
      d.HeaderRows = static_cast<int16_t>(10 * i);
      d.XColumn = static_cast<int16_t>(i);
      d.YColumn = static_cast<int16_t>(i + 1);
      d.MultCoeff = 1.5 * i;
      d.ParentImage = "img" + std::to_string(i) + ".fits";
      w.Datasets.push_back(d);
    }
    w.ListCount = w.DatasetCount = 3;
    w.ActiveDataset = 1;
    return w;
  };
  {
    CommonWindowRecord w = three();
    int16_t k = 3;
    // The index is passed by reference and corrected by the call: after deleting the last of three
    // it points to the new last one, 2. That dataset also becomes the active one, although 1 was
    // active before.
    EXPECT_FALSE(DeleteCommonDataset(w, k));
    EXPECT_EQ(k, 2);
    EXPECT_EQ(w.ActiveDataset, 2);
    EXPECT_EQ(w.ListCount, 2);
    EXPECT_EQ(w.DatasetCount, 2);
  }
  {
    CommonWindowRecord w = three();
    int16_t k = 1;
    EXPECT_FALSE(DeleteCommonDataset(w, k));
    // Deleting from the front leaves the index at 1, which now means the former second dataset.
    EXPECT_EQ(k, 1);
    ASSERT_EQ(w.Datasets.size(), 2u);
    // The followers keep their own rows, columns, multiplier and parent image.
    EXPECT_EQ(w.dataset(1).Header, "set2");
    EXPECT_EQ(w.dataset(1).HeaderRows, 20);
    EXPECT_EQ(w.dataset(1).XColumn, 2);
    EXPECT_EQ(w.dataset(1).YColumn, 3);
    EXPECT_EQ(w.dataset(1).MultCoeff, 3.0);
    EXPECT_EQ(w.dataset(1).ParentImage, "img2.fits");
    EXPECT_EQ(w.dataset(2).Header, "set3");
    EXPECT_EQ(w.dataset(2).MultCoeff, 4.5);
    EXPECT_EQ(w.dataset(2).XData, (std::vector<double>{3, 6}));
  }
  {
    CommonWindowRecord w;
    w.Datasets = {make_dataset({1}, {1})};
    w.ListCount = w.DatasetCount = 1;
    int16_t k = 1;
    // A result of true means this delete removed the last dataset. False therefore covers two
    // cases, datasets remaining and a window that was already empty.
    EXPECT_TRUE(DeleteCommonDataset(w, k));
    EXPECT_EQ(w.ListCount, 0);
    EXPECT_EQ(w.ActiveDataset, 0);
    int16_t again = 1;
    EXPECT_FALSE(DeleteCommonDataset(w, again));  // an empty window: nothing
  }
}

TEST(CommonRecords, NearestDatasetKeepsTheFirstOfEqualDistances) {
  CommonWindowRecord w;
  w.Datasets = {make_dataset({0, 1}, {0, 0}), make_dataset({0, 1}, {2, 2})};
  w.ListCount = w.DatasetCount = 2;
  w.ActiveDataset = 2;
  // The point lies exactly midway between the two datasets, at Y 0 and Y 2. Dataset 2 is active
  // beforehand, so the expected 1 can only come from the search itself.
  SelectNearestDataset(w, 0.5, 1.0);
  EXPECT_EQ(w.ActiveDataset, 1);
  SelectNearestDataset(w, 0.5, 1.5);
  EXPECT_EQ(w.ActiveDataset, 2);
  w.ShiftY = -3;  // dataset 2 drawn at Y - 3: (0,-1), (1,-1)
  // Without the shift dataset 1 would win, being 0.9 away against 2.9. With it dataset 2 is only
  // 0.1 away, so the distances must use the drawn positions.
  SelectNearestDataset(w, 0.0, -0.9);
  EXPECT_EQ(w.ActiveDataset, 2);
}

TEST(CommonRecords, AppendingMarksLimitsAndStep) {
  CommonWindowRecord w;
  std::vector<double> x, y;
  for (int i = 0; i < 10; ++i) {
    x.push_back(5000 + 0.03 * i);
    y.push_back(1.0);
  }
  EXPECT_EQ(AppendCommonDataset(w, make_dataset(x, y, "a")), 1);
  // Half the spacing is taken, and its logarithm is rounded to the nearest whole number, not down:
  // -1.3 gives -1 further below. The step is ten to that power, and it follows the dataset
  // appended last.
  EXPECT_DOUBLE_EQ(w.XStep, 0.01);  // log10(0.015) = -1.82 -> -2
  EXPECT_EQ(AppendCommonDataset(w, make_dataset({1, 1, 2}, {0, 1, 2}, "b")), 2);
  EXPECT_DOUBLE_EQ(w.XStep, 0.1);  // a zero spacing counts as 0.1: log10(0.05) = -1.3 -> -1
  EXPECT_EQ(w.ActiveDataset, 2);
  EXPECT_EQ(w.dataset(2).ColorCode, 12);
  EXPECT_EQ(w.dataset(1).ColorCode, 0);
  EXPECT_EQ(w.ListCount, 2);
  EXPECT_EQ(w.DatasetCount, 2);
  // The full range spans both datasets, the lower end coming from "b" and the upper from "a", 5000
  // + 0.03 * 9. The tolerance covers single precision, where values near 5000 are about 0.0005
  // apart.
  EXPECT_DOUBLE_EQ(w.FullXMin, 1);
  EXPECT_NEAR(w.FullXMax, 5000.27, 1e-3);
  EXPECT_EQ(XStepExponent(0.03), -2);
  EXPECT_EQ(XStepExponent(0.2), -1);  // log10(0.1) = -1 exactly
  EXPECT_EQ(XStepExponent(0.0), -1);
}

}  // namespace
}  // namespace telk::specbench
