/*
 * Computes the geometry of a message box from text measurements supplied by the caller, without
 * drawing. The label comes first and gives a provisional window width, which sets how far a row of
 * buttons may reach. Buttons are then placed left to right and broken into rows, the window is
 * widened if they need it, and only then is each row centred. The check box and the window height
 * follow from the last row.
 */
#include "platform/gui/message_box_layout.hpp"

#include <algorithm>
#include <cmath>

namespace telk::platform {

namespace {
constexpr int kLabelTop = 240;
constexpr int kButton0Left = 345;
constexpr int kButtonHeight = 375;
constexpr int kGap = 120;
constexpr int kCheckLeft = 360;
constexpr int kCheckWidth = 2175;
constexpr int kCheckHeight = 195;
}  // namespace

std::vector<std::string> MsgBoxCaptions(int buttons) {
  switch (buttons) {
    case 1: return {"Ok", "Cancel"};
    case 2: return {"Abort", "Retry", "Ignore"};
    case 3: return {"Yes", "No", "Cancel"};
    case 4: return {"Yes", "No"};
    case 5: return {"Retry", "Cancel"};
    default: return {"Ok"};
  }
}

MsgBoxLayout LayOutMsgBox(const std::string& prompt, std::vector<std::string> captions, int icon, int default_button,
                          bool show_dont_ask, const MsgBoxMetrics& m) {
  // The code below reads buttons[0] and buttons.back(), so there must be at least one caption.
  if (captions.empty()) captions = {"Ok"};
  MsgBoxLayout L;
  const int screen = m.screen_width;
  L.label.left = icon != 0 ? 780 : 180;
  L.label.top = kLabelTop;
  L.label.width = m.text_width(prompt);
  L.label.height = m.text_height(prompt);
  L.window_width = std::max(L.label.left + L.label.width + 240, 3330);
  // With a screen of 12000 and no icon, a text 9000 wide needs 9420, more than 9000; the label is
  // cut to 8700 and the window takes the full screen width.
  if (L.label.left + L.label.width + 240 > 0.75 * screen) {
    L.wrap = true;
    L.label.width = static_cast<int>(std::lround(0.75 * screen)) - (L.label.left + 120);
    L.label.height = m.wrapped_height(prompt, L.label.width);
    L.window_width = screen;
  }
  int top0 = static_cast<int>(std::lround(L.label.height + 2.0 * L.label.top));
  if (icon != 0) top0 = std::max(top0, 900);
  // A window 3330 wide on a screen of 12000 falls in the middle case, so rows may reach 6000.
  const double factor = L.window_width < screen * 0.25 ? 0.25 : L.window_width < screen * 0.5 ? 0.5 : 0.75;
  const int limit = static_cast<int>(std::lround(screen * factor));

  struct Row {
    std::vector<size_t> members;
    int total = 0;
  };
  std::vector<Row> rows(1);
  size_t reference = 0;
  bool reference_moved = false;
  for (size_t i = 0; i < captions.size(); ++i) {
    TwipRect b;
    b.width = m.text_width(captions[i] + "WW");
    b.height = kButtonHeight;
    if (i == 0) {
      b.left = kButton0Left;
      b.top = top0;
    } else {
      const TwipRect& prev = L.buttons.back();
      b.left = prev.right() + kGap;
      b.top = prev.top;
      // The first button skips this test, so one wider than the limit still gets a place.
      if (b.left + b.width + kGap > limit) {
        // prev closes its row here. Rows all start at the same left at this stage, so right edges
        // compare directly.
        if (prev.right() > L.buttons[reference].right()) {
          reference = i - 1;
          reference_moved = true;
        }
        b.left = kButton0Left;
        b.top = prev.top + prev.height + kGap;
        rows.emplace_back();
      }
    }
    L.buttons.push_back(b);
    L.row_of.push_back(static_cast<int>(rows.size()) - 1);
    rows.back().members.push_back(i);
    rows.back().total += b.width + kGap;
  }
  // Must be read before the centring loop, which changes the left positions.
  const TwipRect& ref = reference_moved ? L.buttons[reference] : L.buttons.back();
  if (L.window_width < ref.right() + L.buttons[0].left) L.window_width = ref.right() + L.buttons[0].left;
  for (const Row& r : rows) {
    // total counts a gap after every button, so one is taken off. Two buttons of 900 in a window
    // of 3330 span 1920 and start at 675 and 1695.
    int left = static_cast<int>(std::lround((L.window_width - (r.total - kGap)) / 2.0 - 30));
    for (size_t i : r.members) {
      L.buttons[i].left = left;
      left += L.buttons[i].width + kGap;
    }
  }
  L.rows = static_cast<int>(rows.size());
  const TwipRect& last = L.buttons.back();
  L.show_dont_ask = show_dont_ask;
  if (show_dont_ask) {
    L.dont_ask = {kCheckLeft, last.top + last.height + kGap, kCheckWidth, kCheckHeight};
    L.window_height = L.dont_ask.top + L.dont_ask.height + 630;
  } else {
    L.window_height = last.top + last.height + 630;
  }
  const int n = static_cast<int>(captions.size());
  // Among three buttons, 5 becomes 3, and 0 or a negative number becomes 1.
  L.default_button = default_button > n ? n : default_button <= 0 ? 1 : default_button;
  return L;
}

}  // namespace telk::platform
