// Placing continuum and dispersion marks: clamping, refusals, sorting, the wavelength question and the wait on
// the record-writer frame.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/mark_placing.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"

namespace telk::specbench {
namespace {

using fixtures::OneOrder;

// PlaceMarkAtCursor returns a value only when it must wait for a frame. Here each mark is finished
// in one call, so the result is empty.
TEST(MarkPlacing, ClampsRefusesDuplicatesAndKeepsTheListSorted) {
  SpectrumRecord r = OneOrder(std::vector<double>(100, 1.0));
  platform::ScriptedDialogs dialogs;
  MarkPlacing placing;
  placing.mode = "MAKECONTINUUM";
  CrossState cross;
  MarksList marks;
  // The marks arrive out of order. Only x is held to pixels 1 to 100: 120 becomes 100 but keeps
  // its y of 12, and -3 becomes 1 with y -0.3. Each y must move with its x when the list is
  // sorted.
  for (float at : {120.0f, 80.0f, 40.5f, -3.0f}) {
    float x = at, y = at / 10;
    EXPECT_FALSE(PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, true).has_value());
  }
  ASSERT_EQ(marks.count, 4);
  EXPECT_EQ(marks.x.size(), 31u) << "grown by a block of 30";
  EXPECT_EQ(std::vector<float>(marks.x.begin() + 1, marks.x.begin() + 5), (std::vector<float>{1, 40.5f, 80, 100}));
  EXPECT_EQ(std::vector<float>(marks.y.begin() + 1, marks.y.begin() + 5), (std::vector<float>{-0.3f, 4.05f, 8, 12}));
  float x = 80, y = 5;
  PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, true);
  EXPECT_EQ(marks.count, 4);
  ASSERT_EQ(dialogs.texts(), std::vector<std::string>{"Do not place two marks on the same position!"});
  // With this flag set, even the free position 50 takes no mark.
  placing.alien_tuning_visible = true;
  x = 50;
  PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, true);
  EXPECT_EQ(marks.count, 4);
}

TEST(MarkPlacing, LargeCrossIsErasedAndRedrawnInInvertMode) {
  SpectrumRecord r = OneOrder(std::vector<double>(100, 1.0));
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 100;
  r.PlotYMin = 0;
  r.PlotYMax = 2;
  platform::Canvas canvas(200, 100, {0, 0, 0});
  canvas.set_scale(1, 2, 100, 0);
  platform::ScriptedDialogs dialogs;
  MarkPlacing placing;
  placing.mode = "CALCEWHAND";
  placing.large_cross = true;
  // The same CrossState goes through both calls, because the second must know where the first
  // cross stands to remove it.
  CrossState cross;
  MarksList marks;
  float x = 30, y = 1;
  PlaceMarkAtCursor(r, &canvas, dialogs, placing, cross, x, y, marks, false);
  EXPECT_TRUE(cross.drawn);
  EXPECT_EQ(cross.x, 30.0f);
  // The cross stands at x = 30, far left of canvas column 150 on a scale of 1 to 100 over 200
  // columns. Column 150 of this row is therefore touched by the horizontal line alone.
  const int row = canvas.pixel_y(1.0);
  EXPECT_NE(canvas.image().pixelColor(150, row), QColor(0, 0, 0)) << "the horizontal line of the cross";
  x = 70;
  y = 0.5f;
  // Inverting the same pixels twice restores them. The new cross lies at y = 0.5, so the old row
  // must be black again.
  PlaceMarkAtCursor(r, &canvas, dialogs, placing, cross, x, y, marks, false);
  EXPECT_EQ(canvas.image().pixelColor(150, row), QColor(0, 0, 0)) << "the old cross is erased";
  EXPECT_EQ(cross.x, 70.0f);
}

TEST(MarkPlacing, DispersionMarkAsksItsWavelengthOrWaitsForTheFrame) {
  SpectrumRecord r = OneOrder(std::vector<double>(100, 1.0));
  platform::ScriptedDialogs dialogs;
  // All three answers are used up: an empty text and 1000000 are each followed by another
  // question, and 5002.125 is taken.
  dialogs.answer_text("");
  dialogs.answer_text("1000000");
  dialogs.answer_text("5002.125");
  MarkPlacing placing;
  placing.mode = "MAKEDISHAND";
  placing.last_rv_wavelength_text = "5001.5";
  CrossState cross;
  MarksList marks;
  float x = 41.2f, y = 0.7f;
  EXPECT_FALSE(PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, false).has_value());
  // The answer replaces the cursor's y, both in the caller's variable and in the mark. 5002.125 is
  // exact in 32 bits, so plain equality holds.
  EXPECT_EQ(y, 5002.125f);
  EXPECT_EQ(marks.y[1], 5002.125f);
  ASSERT_EQ(dialogs.records().size(), 3u);
  EXPECT_EQ(dialogs.records()[0].text, "Enter mark's Wavelength in range of 0.001-1000000.000");
  EXPECT_EQ(dialogs.records()[0].caption, "Creating DIS by hand");
  EXPECT_EQ(dialogs.records()[0].default_text, "5001.5");
  dialogs.answer_cancel();
  x = 60;
  PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, false);
  EXPECT_EQ(marks.count, 1) << "Cancel withdraws the mark";

  // With a list of lines and a wavelength scale the frame answers.
  r.LineListFile = "lines.lst";
  r.LineListType = "SIMPLE";
  r.ListWavelengths = {5000.5, 5003.0};
  r.ListNames = {"Fe I", "Ni I"};
  r.ListLabels = {"", ""};
  x = 61;
  // No dialog opens this time. The call returns what FinishPlaceMarkAtCursor will need, and
  // SubState stays "WAITING" until that second call clears it.
  const auto pending = PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, true);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->frame_label, "ImportLambda");
  EXPECT_EQ(pending->write_caption, "ok");
  EXPECT_EQ(r.SubState, "WAITING");
  EXPECT_EQ(r.CurrentListLine, 2) << "the list line nearest 5003.0 A";
  // The text from the frame becomes the mark's y. At x = 61 the mark sorts behind the one at 41.2,
  // so it is number 2.
  FinishPlaceMarkAtCursor(r, nullptr, placing, cross, *pending, "5003.000", marks);
  EXPECT_EQ(r.SubState, "");
  EXPECT_EQ(marks.count, 2);
  EXPECT_EQ(marks.y[2], 5003.0f);
  // A list of type IDENTIFY, or an order without a wavelength scale, uses the input box.
  r.LineListType = "IDENTIFY";
  dialogs.answer_text("5004");
  x = 80;
  EXPECT_FALSE(PlaceMarkAtCursor(r, nullptr, dialogs, placing, cross, x, y, marks, true).has_value());
  EXPECT_EQ(marks.y[3], 5004.0f);
}

}  // namespace
}  // namespace telk::specbench
