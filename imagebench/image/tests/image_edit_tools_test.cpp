// The arithmetic form and the erase box on small images: every operation with its refusals, the overflow check
// before any change, and the erase rectangle from the selection, sorted, limited and rendered.
#include "imagebench/image/image_edit_tools.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"

namespace telk::imagebench {
namespace {

Matrix<float> pixels_of(int n1, int n2, const std::vector<float>& values) {
  Matrix<float> m(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
  std::copy(values.begin(), values.end(), m.begin());
  return m;
}

struct ArithmeticCase {
  const char* name;
  ArithmeticOption option;
  const char* constant;
  std::vector<float> expected;  // empty: refused
  const char* message;          // the refusal
};

// The frame: 1, a blank pixel, -2 and 0.1; every result as double arithmetic rounded to float gives it.
const std::vector<float> kFrame = {1.0f, 1e30f, -2.0f, 0.1f};

const ArithmeticCase kArithmetic[] = {
    {"AddOne", ArithmeticOption::AddOrSubtract, "1.0", {2.0f, 1e30f, -1.0f, 1.1f}, ""},
    {"SubtractTwoAndAHalf", ArithmeticOption::AddOrSubtract, "-2.5", {-1.5f, 1e30f, -4.5f, -2.4f}, ""},
    {"AddZero", ArithmeticOption::AddOrSubtract, "0", {}, "ERROR: +0 is useless"},
    {"TimesZero", ArithmeticOption::Multiply, "0", {0.0f, 0.0f, -0.0f, 0.0f}, ""},
    {"TimesThree", ArithmeticOption::Multiply, "3xyz", {3.0f, static_cast<float>(1e30f * 3.0), -6.0f, static_cast<float>(0.1f * 3.0)}, ""},
    {"TimesOne", ArithmeticOption::Multiply, "1.0", {}, "ERROR: *1 is useless"},
    {"ByZero", ArithmeticOption::Divide, "0", {}, "ERROR: division by zero"},
    {"ByText", ArithmeticOption::Divide, "abc", {}, "ERROR: division by zero"},
    {"ByOne", ArithmeticOption::Divide, "1", {}, "ERROR: division by 1 is useless"},
    {"ByFour", ArithmeticOption::Divide, "4", {0.25f, 2.5e29f, -0.5f, static_cast<float>(0.1f / 4.0)}, ""},
    // The blank pixel times 1e9 is beyond the float range: refused before anything changed.
    {"Overflow", ArithmeticOption::Multiply, "1e9", {},
     "ERROR: the result at column 2, row 1 (1.00000001504747E+39) is beyond the range of 32-bit floats; the image "
     "was not changed"},
};

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(Arithmetic, AppliesOrRefusesWithTheImageUntouched) {
  const ArithmeticCase& c = GetParam();
  Matrix<float> pixels = pixels_of(2, 2, kFrame);
  platform::ScriptedDialogs dialogs;
  ArithmeticForm form(pixels, dialogs);
  form.option = c.option;
  form.constant_text = c.constant;
  const bool closed = form.ok();
  if (c.expected.empty()) {
    EXPECT_FALSE(closed);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], c.message);
    EXPECT_EQ(std::vector<float>(pixels.begin(), pixels.end()), kFrame);
  } else {
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_EQ(std::vector<float>(pixels.begin(), pixels.end()), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Arithmetic, ::testing::ValuesIn(kArithmetic),
                         [](const ::testing::TestParamInfo<ArithmeticCase>& i) { return std::string(i.param.name); });

class EraseBox : public ::testing::Test {
 protected:
  EraseBox() {
    image.path = "/data/frame.fits";
    image.naxis1 = 20;
    image.naxis2 = 12;
    image.pixels = Matrix<float>(20, 12, 5.0f);
  }
  LoadedImage image;
  ImageView view;
  OverlayInputs overlays;
  platform::ScriptedDialogs dialogs;
};

TEST_F(EraseBox, LoadTakesTheSelectionAtTheDisplayStepsLimitedToTheImage) {
  view.state().step_x = 2;
  view.state().step_y = 2;
  view.state().selection = {7, 2, 3, 9};  // x1 > x2: sorted; rows 6..18 run past the 12 rows
  EraseBoxForm form(image, view, overlays, dialogs);
  form.load();
  EXPECT_EQ(form.corner_texts, (std::array<std::string, 4>{"4", "14", "6", "12"}));
  // The Change rules of the boxes.
  EXPECT_EQ(form.change_corner(0, "-3"), "1");
  EXPECT_EQ(form.change_corner(1, "25"), "20");
  EXPECT_EQ(form.change_corner(2, ""), "1");
  EXPECT_EQ(form.change_corner(3, "13"), "12");
  EXPECT_EQ(form.change_corner(3, "7"), "7");
}

TEST_F(EraseBox, WritesTheSortedRectangleAfterYesAndNothingAfterNo) {
  EraseBoxForm form(image, view, overlays, dialogs);
  form.corner_texts = {"10", "3", "2", "4"};
  form.value_text = "5e40";
  dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(form.do_it());
  EXPECT_EQ(form.value_text, "1E+38");
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Are you sure?");
  EXPECT_EQ(dialogs.records()[0].caption, "Image (Not the File) will be modified with <1E+38>");
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](float v) { return v == 5.0f; }));

  dialogs.answer(platform::Answer::Yes);
  form.corner_texts = {"10", "3", "2", "40"};  // rows beyond the image are limited to it
  EXPECT_TRUE(form.do_it());
  for (int y = 1; y <= 12; ++y)
    for (int x = 1; x <= 20; ++x)
      EXPECT_EQ(image.pixels(x, y), (x >= 3 && x <= 10 && y >= 2) ? 1e38f : 5.0f) << x << "," << y;
  // Rendered with the rectangle as the grey box; the scroll position kept for that rendering.
  EXPECT_EQ(view.state().bitmap.height(), 12);
  EXPECT_FALSE(view.state().replot_marker);
}

TEST(BoxInteger, LeadingNumberRoundedHalvesToEvenWithinSixteenBits) {
  EXPECT_EQ(BoxInteger("2.5"), 2);
  EXPECT_EQ(BoxInteger("3.5px"), 4);
  EXPECT_EQ(BoxInteger("x"), 0);
  EXPECT_EQ(BoxInteger("1e9"), 32767);
  EXPECT_EQ(BoxInteger("-1e9"), -32768);
}

TEST(CornerBox, ReadSortedAndHeldWithinTheImage) {
  struct Case { std::array<std::string, 4> texts; int n1, n2; int x1, x2, y1, y2; };
  const Case cases[] = {
      {{"3", "8", "2", "5"}, 20, 12, 3, 8, 2, 5},
      {{"8", "3", "5", "2"}, 20, 12, 3, 8, 2, 5},       // pairs typed the wrong way round
      {{"-4", "99", "0", "13.5"}, 20, 12, 1, 20, 1, 12},  // beyond the image on every side
      {{"2.5", "3.5", "1", "1"}, 20, 12, 2, 4, 1, 1},    // halves to even
      {{"5", "9", "5", "9"}, 0, 0, 1, 1, 1, 1},          // an empty image counts as one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0] + " " + c.texts[1] + " " + c.texts[2] + " " + c.texts[3]);
    const CornerBox b = ReadCornerBox(c.texts, c.n1, c.n2);
    EXPECT_EQ(b.x1, c.x1);
    EXPECT_EQ(b.x2, c.x2);
    EXPECT_EQ(b.y1, c.y1);
    EXPECT_EQ(b.y2, c.y2);
  }
  EXPECT_EQ(CornerBoxText(0, "0.4", 20, 12), "1");
  EXPECT_EQ(CornerBoxText(2, "7", 20, 12), "7");
  EXPECT_EQ(CornerBoxText(1, "20.5", 20, 12), "20");
  EXPECT_EQ(CornerBoxText(3, "12abc", 20, 12), "12abc");  // not beyond: kept as typed
}

}  // namespace
}  // namespace telk::imagebench
