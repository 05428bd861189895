// The layout of the suite's own message box (frmMsgBox of both workbenches): any number of buttons with the
// caller's captions, an optional icon, an optional "Don't ask me again" box, sized to its message and wrapped at
// three quarters of the screen. The layout is computed here, without widgets, in twips (1/1440 inch); the Qt box
// places its controls from it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace telk::platform {

// The captions of the standard sets: 1 "Ok", "Cancel"; 2 "Abort", "Retry", "Ignore"; 3 "Yes", "No", "Cancel";
// 4 "Yes", "No"; 5 "Retry", "Cancel"; any other "Ok".
std::vector<std::string> MsgBoxCaptions(int buttons);

struct TwipRect {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }
  bool operator==(const TwipRect&) const = default;
};

// How texts measure in the box's font (twips).
struct MsgBoxMetrics {
  std::function<int(const std::string&)> text_width;                  // one line
  std::function<int(const std::string&)> text_height;                 // the text as it stands (its own line breaks)
  std::function<int(const std::string&, int width)> wrapped_height;   // the text wrapped at words to `width`
  int screen_width = 19200;                                           // twips
};

struct MsgBoxLayout {
  int window_width = 0, window_height = 0;  // the window's inner size
  TwipRect label;
  bool wrap = false;
  std::vector<TwipRect> buttons;            // one per caption, in order
  std::vector<int> row_of;                  // the row (from 0) of each button
  int rows = 0;
  bool show_dont_ask = false;
  TwipRect dont_ask;
  int default_button = 1;                   // clamped to 1 .. number of buttons
};

// Lays the box out. `icon`: 0 none, any other value leaves room for an icon at the left. `default_button` is
// clamped as the box clamps it (above the count: the last button; 0 or less: the first). No captions give one "Ok".
MsgBoxLayout LayOutMsgBox(const std::string& prompt, std::vector<std::string> captions, int icon, int default_button,
                          bool show_dont_ask, const MsgBoxMetrics& metrics);

}  // namespace telk::platform
