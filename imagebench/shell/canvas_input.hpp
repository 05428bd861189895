// CanvasInput: the image canvas's mouse, keys, scroll bars and focus, as functions of the workbench's state.
//
// Mouse: a move keeps the cursor pixel and the mouse position, writes the first two status panels, plots the cut
// under the cursor in the open mark tool or the tilt tool, finds the active order in the tilt mode, draws its
// rubber marks and feeds the magnifier; the left button draws or moves the selection box; a release puts a mark
// (right button in the three mark modes) or hands the box to the gain form.
// Keys: the arrows move the screen cursor by one pixel (a virtual cursor where the system refuses); every other
// key acts on its release, by mode: margins and marks of mask creation, knots of the tilt map, the cut to the
// clipboard. Auto-repeated releases and keys that arrive while another key waits for pending events are refused.
//
// Every step that would call a tool absent from the registry, or that needs an aperture table, an image or an
// order that is not there, does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imagebench/shell/main_window.hpp"
#include "platform/gui/clipboard.hpp"

namespace telk::imagebench {

// Mouse buttons as a mask: 1 left, 2 right, 4 middle.
struct CanvasMouse {
  int buttons = 0;
  bool shift = false;
  float x = 0.0F;  // view pixels on the picture
  float y = 0.0F;
};

// Key codes: the letters' upper-case codes (A 65 ... Z 90), the main keyboard's digits (48..57), the arrows
// Left 37, Up 38, Right 39, Down 40.
struct CanvasKey {
  int code = 0;
  bool auto_repeat = false;  // a release the system's key repeat generated
  bool keypad = false;       // from the numeric keypad
};

namespace keys {
inline constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
}

// The cut plots: `plotProfileInMaskTool` and `ProfileCutBuffer`'s filling. xo, yo: the cursor pixel; linecut 0
// plots the vertical cut in the mask tool, another value the horizontal cut in the tilt tool. Sets g (and p for
// the horizontal cut) in the canvas state. Nothing without an image.
void plotProfileInMaskTool(MainWindowLogic& window, int xo, int yo, int linecut);

// The vertex of the parabola through (p - 1, y0), (p, y1), (p + 1, y2) as the horizontal cut refines its
// maximum with REGRPARABOLIC; p itself when the parabola opens upwards or is flat, or its vertex is not finite or
// lies outside [p - 1, p + 1].
float RefineMaximum(int p, float y0, float y1, float y2);

class CanvasInput {
 public:
  CanvasInput(MainWindowLogic& window, platform::Clipboard& clipboard);

  // Moves the screen cursor by (dx, dy) screen pixels; false where the system refuses. The canvas sends itself
  // the mouse move at the new place in any case (a virtual cursor where the pointer cannot move).
  std::function<bool(int dx, int dy)> move_screen_cursor;
  // The canvas's mouse pointer: true cross-hair, false arrow.
  std::function<void(bool cross)> set_cross_cursor;

  void mouse_press(const CanvasMouse& m);
  void mouse_move(const CanvasMouse& m);
  void mouse_release(const CanvasMouse& m);
  void key_press(const CanvasKey& k);
  void key_release(const CanvasKey& k);
  void focus(bool gained);
  void horizontal_scroll(int value);
  void vertical_scroll(int value);

  bool busy() const { return busy_; }

 private:
  LoadedImage* image() const;
  bool has_image() const;
  void draw_cross(double u, double v, int colour);
  void margin_key(int code);
  void mark_key(int code);
  void tilt_key(int code);
  void knots_changed(bool replot);
  void add_current_mark(float x, float y);
  void marks_label();
  void active_order(int x, double y_before_limit);
  void refresh();

  MainWindowLogic& w_;
  platform::Clipboard& clipboard_;
  bool busy_ = false;
  bool box_on_canvas_ = false;
};

}  // namespace telk::imagebench
