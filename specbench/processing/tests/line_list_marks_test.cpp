// Marks from an identification list: settings defaults, Load over all orders, Adjust, the recent-lists picker.
#include "specbench/processing/line_list_marks.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;

// The ini file holds a [Path] section alone, so the values checked here are the ones
// ReadLoadLinMarksSettings falls back on. Numeric settings are kept as text and turned into
// numbers by helpers such as AtLeast.
TEST(LineListMarks, DefaultsWithoutTheSection) {
  ScratchDir dir;
  telk::testing::write_file(dir / "t.ini", "[Path]\r\nDefaultLINDir=/x\r\n");
  const auto s = ReadLoadLinMarksSettings(dir / "t.ini");
  EXPECT_EQ(s.separation, "2");
  EXPECT_EQ(s.radius, "3");
  EXPECT_EQ(s.minEmission, "100");
  EXPECT_EQ(s.minAbsorption, "0.01");
  EXPECT_EQ(s.adjustDepth, "0.7");
  EXPECT_EQ(s.fitMethod, 2);
  EXPECT_TRUE(s.emission);
  EXPECT_TRUE(s.keepExisting);
  EXPECT_FALSE(s.allOrders);
  EXPECT_FALSE(s.skipOrders);
  EXPECT_EQ(AtLeast("", 2), 2);
  // Text that is not a number gives the lower bound instead of an error.
  EXPECT_EQ(AtLeast("abc", 0.01), 0.01);
  // The depth is held within 0.5..0.9, so 0.95 comes down to 0.9 and 0.3 goes up to 0.5.
  EXPECT_EQ(ClampAdjustDepth("0.95"), 0.9);
  EXPECT_EQ(ClampAdjustDepth("0.3"), 0.5);
}

// Declaration order matters here: slot is initialised by a call on spectra, and r binds to the
// record of that slot.
struct MarksLoadFixture {
  ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = spectra.append_slot();
  platform::ScriptedDialogs dialogs;
  SpectrumRecord& r = spectra.record(slot);
  MarksLoadFixture() {
    r.OrderCount = 3;
    r.PixelCount = 100;
    r.CurrentOrder = 2;
    r.Flux.resize(100, 3, 1.0f);
    r.Wavelength.resize(100, 3, 0);
    r.DividedFlags.assign(4, 0);
    // Order k covers 5000 + 100 k .. +99 A, one A per pixel.
    for (int k = 1; k <= 3; ++k)
      for (int p = 1; p <= 100; ++p) r.Wavelength(p, k) = (5000 + 100 * k + p - 1) * 10000;
    r.LineListFile = "lamp.lin";
    // Two lines fall in order 1, two in order 2 and one in order 3. A line's pixel is its
    // wavelength minus the order's first one, plus 1: 5120 A in order 1 is pixel 21.
    r.ListWavelengths = {5120.0, 5150.0, 5230.0, 5260.0, 5340.0};
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = 100;
  }
  std::string dcm() const { return (dir / "s.dcm").string(); }
};

TEST(LineListMarks, LoadOnAllOrdersSkipsOrdersWithMarks) {
  MarksLoadFixture f;
  const float x[] = {42.5f}, y[] = {5241.5f};
  // Order 2 gets one stored mark before the window opens; orders 1 and 3 have none.
  ASSERT_TRUE(WriteOrderMarksFile(f.dcm(), f.spectra, f.slot, 2, 1, x, y));
  std::vector<int16_t> tuned;
  LoadLinMarksWindow w(f.spectra, f.slot, f.dir / "t.ini", f.dcm(), f.dialogs, 10,
                       [&](SpectrumRecord& r, const CandidateTuning& t) {
                         // The hook sees the order being loaded as CurrentOrder, so the run over
                         // all orders changes that field and has to put it back afterwards.
                         tuned.push_back(r.CurrentOrder);
                         EXPECT_EQ(t.threshold, 100);
                         EXPECT_EQ(t.existing, 0);
                       },
                       {});
  w.load();
  w.Boxes.allOrders = true;
  w.Boxes.skipOrders = true;
  w.loadButton();
  EXPECT_TRUE(w.Closed);
  // Order 2 is skipped before the tuning hook is reached.
  EXPECT_EQ(tuned, (std::vector<int16_t>{1, 3}));
  const MarksList o1 = ReadOrderMarks(f.dcm(), 3, 1), o2 = ReadOrderMarks(f.dcm(), 3, 2), o3 = ReadOrderMarks(f.dcm(), 3, 3);
  ASSERT_EQ(o1.count, 2);
  // 5120 - 5100 + 1 = 21. Marks count from index 1; index 0 is unused.
  EXPECT_EQ(o1.x[1], 21.0f);
  EXPECT_EQ(o1.y[2], 5150.0f);
  ASSERT_EQ(o2.count, 1) << "an order with marks is left as it was";
  EXPECT_EQ(o2.x[1], 42.5f);
  ASSERT_EQ(o3.count, 1);
  EXPECT_EQ(o3.y[1], 5340.0f);
  EXPECT_EQ(f.r.CurrentOrder, 2);
  // The ini file did not exist before, so these values were written by the window, the untouched
  // defaults included.
  EXPECT_EQ(platform::read_profile_string(f.dir / "t.ini", "DispersMarksLoad", "Skip_Orders"), "1");
  EXPECT_EQ(platform::read_profile_string(f.dir / "t.ini", "DispersMarksLoad", "peak_Min_IntesityAbs"), "0.01");
}

TEST(LineListMarks, LoadOnTheCurrentOrderKeepsHandMarks) {
  MarksLoadFixture f;
  f.r.MarkCount = 1;
  // Pixel 77 of order 2 is 5276 A, 16 pixels from the nearest list line at 5260 A, so neither list
  // line collides with the hand mark.
  f.r.MarkX = {0.0f, 77.0f};
  f.r.MarkY = {0.0f, 5276.0f};
  CandidateTuning seen;
  LoadLinMarksWindow w(f.spectra, f.slot, f.dir / "t.ini", f.dcm(), f.dialogs, 10,
                       [&](SpectrumRecord&, const CandidateTuning& t) { seen = t; }, {});
  w.load();
  w.loadButton();
  ASSERT_EQ(f.r.MarkCount, 3);
  EXPECT_EQ(f.r.MarkX[1], 77.0f) << "the hand mark stays first";
  EXPECT_EQ(f.r.MarkY[2], 5230.0f);
  // The tuning gets the number of marks present before the load, not the three there are
  // afterwards.
  EXPECT_EQ(seen.existing, 1);
  EXPECT_TRUE(seen.keepExisting);
  EXPECT_FALSE(std::filesystem::exists(f.dcm())) << "nothing is written for the current order";
}

TEST(LineListMarks, AdjustRecentresAtTheAdjustDepthLevel) {
  MarksLoadFixture f;
  f.r.MarkCount = 2;
  f.r.MarkX = {0.0f, 3.2f, 50.6f};
  f.r.MarkY = {0.0f, 5202.0f, 5250.0f};
  std::vector<std::pair<double, double>> windows;
  double level = 0;
  LoadLinMarksWindow w(f.spectra, f.slot, f.dir / "t.ini", f.dcm(), f.dialogs, 10, {},
                       [&](const SpectrumRecord&, int16_t, double a, double b, double l, bool) {
                         windows.emplace_back(a, b);
                         level = l;
                         return (a + b) / 2;
                       });
  w.load();
  w.Boxes.adjustDepth = "0.8";
  w.adjustButton();
  // 50.6 rounds to 51 and gives 46..56. Five pixels either side of 3 would begin at -2, so near
  // the left end the window becomes 1..11 and stays ten pixels across.
  EXPECT_EQ(windows, (std::vector<std::pair<double, double>>{{1, 11}, {46, 56}}));
  EXPECT_EQ(level, 0.8);
  EXPECT_EQ(f.r.MarkX[2], 51.0f);
  EXPECT_EQ(platform::read_profile_string(f.dir / "t.ini", "DispersMarksLoad", "AdjustDepth"), "0.8");
  // All orders: a log line per order, the marks written back sorted.
  const float x[] = {60.0f, 20.0f}, y[] = {5360.0f, 5320.0f};
  ASSERT_TRUE(WriteOrderMarksFile(f.dcm(), f.spectra, f.slot, 3, 2, x, y));
  w.Boxes.allOrders = true;
  w.adjustButton();
  // Order 2 reports 0 although the record still holds two marks for it: with all orders chosen,
  // the marks come from the file.
  EXPECT_EQ(w.AdjustLog, "Adjust lines (by Gravity Center)\r\n order= 1 knots   0\r\n order= 2 knots   0\r\n"
                         " order= 3 knots   2\r\n");
  const MarksList o3 = ReadOrderMarks(f.dcm(), 3, 3);
  ASSERT_EQ(o3.count, 2);
  // The windows 15..25 and 55..65 have their middles at 20 and 60, so the positions stay and the
  // changed sequence comes from sorting.
  EXPECT_EQ(o3.x[1], 20.0f);
  EXPECT_EQ(o3.y[2], 5360.0f);
}

TEST(LineListMarks, ElevenListsDropTheOldestRecentEntry) {
  ScratchDir dir;
  const auto ini = dir / "t.ini";
  for (int i = 1; i <= 10; ++i)
    platform::write_profile_string(ini, "LastLIN", "Item" + std::to_string(i), "/lists/l" + std::to_string(i) + ".lin");
  SpectrumRecord r;
  LoadLinPicker p(r, ini);
  p.load();
  ASSERT_EQ(p.Recent.size(), 10u);
  EXPECT_FALSE(p.ok()) << "no choice yet";
  p.clickRecent("/lists/l3.lin");
  ASSERT_TRUE(p.ok());
  // The list is not moved to the end either: after the next choice l10 still directly precedes the
  // new entry.
  EXPECT_EQ(p.Recent.size(), 10u) << "a known list is not added again";
  LoadLinPicker q(r, ini);
  q.load();
  q.Folder = "/lists";
  q.clickFile("new.lin");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(r.LineListFile, "/lists/new.lin");
  // With ten places filled, l1 is dropped and the others move down by one, so l2 becomes Item1 and
  // the new list Item10.
  EXPECT_EQ(platform::read_profile_string(ini, "LastLIN", "Item1"), "/lists/l2.lin");
  EXPECT_EQ(platform::read_profile_string(ini, "LastLIN", "Item9"), "/lists/l10.lin");
  EXPECT_EQ(platform::read_profile_string(ini, "LastLIN", "Item10"), "/lists/new.lin");
  // Both pickers share the record r. The caption still names the list chosen through p, even after
  // ok() has stored the new one.
  EXPECT_EQ(q.Caption, "LinFile: /lists/l3.lin");
}

}  // namespace
}  // namespace telk::specbench
