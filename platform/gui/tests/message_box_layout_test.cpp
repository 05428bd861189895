// The layout of the own message box: sizes, rows and centring in twips, with a font of fixed pitch.
#include "platform/gui/message_box_layout.hpp"

#include <gtest/gtest.h>

namespace telk::platform {
namespace {

MsgBoxMetrics fixed_pitch() {
  MsgBoxMetrics m;
  m.text_width = [](const std::string& t) { return static_cast<int>(t.size()) * 90; };
  m.text_height = [](const std::string&) { return 195; };
  m.wrapped_height = [](const std::string& t, int width) {
    const int w = static_cast<int>(t.size()) * 90;
    // The division rounds up to whole lines: 200 characters are 18000 wide, which at a width of
    // 13500 takes 2 lines, or 390.
    return (w + width - 1) / width * 195;
  };
  m.screen_width = 19200;
  return m;
}

TEST(MsgBoxLayout, Table) {
  struct Case {
    const char* name;
    std::string prompt;
    std::vector<std::string> captions;
    int icon, default_button;
    bool dont_ask;
    // expected
    int window_width, window_height, rows, first_top, default_after;
    std::vector<int> lefts;
  };
  const std::string c13 = "Caption no. 1";  // 13 characters: 1350 twips with "WW"
  // Button widths follow the "WW" rule with gaps of 120: "Yes" is 450 wide, so from 1170 the next
  // button starts at 1170 + 450 + 120 = 1740. A default outside the buttons moves to the nearest
  // one: 0 becomes 1, and 7 of three becomes 3.
  const Case cases[] = {
      {"question icon, short message", "Save the text ?", {"Yes", "No"}, 4, 1, false, 3330, 1905, 1, 900, 1, {1170, 1740}},
      {"no icon: the buttons follow the label", "Save the text ?", {"Yes", "No"}, 0, 0, false, 3330, 1680, 1, 675, 1,
       {1170, 1740}},
      {"default beyond the buttons, and the check box", "x", MsgBoxCaptions(3), 2, 7, true, 3330, 2220, 1, 900, 3,
       {750, 1320, 1800}},
      // Three fit in the row limit of a quarter screen (4800); the widest row's end widens the window.
      {"ten long captions in rows", "Pick one", std::vector<std::string>(10, c13), 0, 1, false, 4980,
       675 + 3 * 495 + 375 + 630, 4, 675, 1, {315, 1785, 3255, 315, 1785, 3255, 315, 1785, 3255, 1785}},
      {"no captions: one Ok", "x", {}, 0, 1, false, 3330, 1680, 1, 675, 1, {1455}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MsgBoxLayout L = LayOutMsgBox(c.prompt, c.captions, c.icon, c.default_button, c.dont_ask, fixed_pitch());
    EXPECT_EQ(L.window_width, c.window_width);
    EXPECT_EQ(L.window_height, c.window_height);
    EXPECT_EQ(L.rows, c.rows);
    EXPECT_EQ(L.buttons.front().top, c.first_top);
    EXPECT_EQ(L.row_of.front(), 0);
    EXPECT_EQ(L.default_button, c.default_after);
    std::vector<int> lefts;
    for (const auto& b : L.buttons) lefts.push_back(b.left);
    EXPECT_EQ(lefts, c.lefts);
    // Every row is centred: equal margins but for the box's 30-twip shift to the left.
    for (int r = 0; r < L.rows; ++r) {
      int first = -1, last = -1;
      for (size_t i = 0; i < L.buttons.size(); ++i)
        if (L.row_of[i] == r) (first < 0 ? first : last) = static_cast<int>(i), last = static_cast<int>(i);
      // Each row must hold at least one button, or first would still be -1 here.
      const int left_margin = L.buttons[first].left;
      const int right_margin = L.window_width - L.buttons[last].right();
      // A shift of 30 to the left takes 30 from one margin and adds it to the other, hence 60: Yes
      // and No leave 1170 and 1230. The tolerance of 1 allows for integer halving.
      EXPECT_NEAR(right_margin - left_margin, 60, 1) << "row " << r;
    }
  }
}

TEST(MsgBoxLayout, WideMessagesWrapAtThreeQuartersOfTheScreen) {
  // 200 characters need 18000 twips, more than the 14400 limit, so the label wraps.
  const std::string prompt(200, 'm');
  const MsgBoxLayout L = LayOutMsgBox(prompt, {"Ok"}, 1, 1, false, fixed_pitch());
  EXPECT_TRUE(L.wrap);
  EXPECT_EQ(L.window_width, 19200);
  EXPECT_EQ(L.label.left, 780);
  EXPECT_EQ(L.label.width, 14400 - 900);
  EXPECT_EQ(L.label.height, 390);
  // 150 characters need 13500, which stays under the limit, so the window takes its width from the
  // unwrapped text plus the margins.
  const MsgBoxLayout S = LayOutMsgBox(std::string(150, 'm'), {"Ok"}, 0, 1, false, fixed_pitch());
  EXPECT_FALSE(S.wrap);
  EXPECT_EQ(S.window_width, 180 + 13500 + 240);
}

TEST(MsgBoxLayout, StandardCaptions) {
  EXPECT_EQ(MsgBoxCaptions(1), (std::vector<std::string>{"Ok", "Cancel"}));
  EXPECT_EQ(MsgBoxCaptions(2), (std::vector<std::string>{"Abort", "Retry", "Ignore"}));
  EXPECT_EQ(MsgBoxCaptions(3), (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(MsgBoxCaptions(4), (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(MsgBoxCaptions(5), (std::vector<std::string>{"Retry", "Cancel"}));
  // A number outside the known sets falls back to a single Ok button.
  EXPECT_EQ(MsgBoxCaptions(9), (std::vector<std::string>{"Ok"}));
}

}  // namespace
}  // namespace telk::platform
