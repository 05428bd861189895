// The active-dataset commands of the Common window's popup: delete, reset of the X shift, header edit, clipboard
// text.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/common_popup.hpp"

namespace telk::specbench {
namespace {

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
    EXPECT_EQ(w.ActiveDataset, 2);
    EXPECT_EQ(w.dataset(2).Header, "c");
    EXPECT_EQ(w.dataset(2).XColumn, 3);  // the moved dataset keeps its own columns
    EXPECT_EQ(w.dataset(2).ColorCode, 12);
    EXPECT_EQ(w.dataset(1).ColorCode, 0);
  }
  {
    CommonWindowRecord w = three();
    w.Mode = "FREE";
    EXPECT_FALSE(DeleteActiveDataset(w));
    EXPECT_EQ(w.ListCount, 3);
  }
  {
    CommonWindowRecord w;
    AppendCommonDataset(w, make("only", {4000, 4001}, {1, 2}, 1));
    ASSERT_TRUE(DeleteActiveDataset(w));
    EXPECT_EQ(w.ListCount, 0);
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
  EXPECT_EQ(w.dataset(1).ShiftX, 1.0);

  struct Case {
    bool cancel;
    const char* typed;
    const char* header;
    bool saved;
  };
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
  EXPECT_EQ(ActiveDatasetClipboardText(w), "4001.6234\t1.5000\r\n4002.0000\t0.5000\r\n4002.5000\t-1.7500\r\n");
  EXPECT_EQ(ActiveDatasetClipboardText(CommonWindowRecord{}), "");
}

}  // namespace
}  // namespace telk::specbench
