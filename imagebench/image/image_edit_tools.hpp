// The two small tools that change the pixels of the image in memory, never its file: the arithmetic form
// `formArith` ("Arithmetics": add, multiply or divide every pixel by a constant) and the erase box
// `formSetEraseBox` ("Write in the image!": one value into every pixel of a rectangle).
//
// Both are window logic without widgets: the boxes are texts the widget shows and edits, the buttons are calls,
// and messages and questions go through platform::Dialogs. Numbers in the boxes follow the leading-number rule
// (a text without a leading number reads 0).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "imagebench/image/image_view.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/image/overlays.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// The operation of the arithmetic form: the option array `Option1`.
enum class ArithmeticOption { AddOrSubtract = 0, Multiply = 1, Divide = 2 };

// ApplyImageArithmetic - every pixel p becomes p + c, p * c or p / c, computed in double precision and stored as a
// 32-bit float; rows 1..NAXIS2, within a row columns 1..NAXIS1.
// Returns: the message shown for a refused operation, the image unchanged: "ERROR: +0 is useless",
//          "ERROR: *1 is useless", "ERROR: division by zero", "ERROR: division by 1 is useless", or, when the
//          result of some finite pixel is beyond the range of 32-bit floats (a blank 1e30 times 1e9), a message
//          naming the first such pixel; an empty text when the operation was applied. Overflow is looked for
//          before any pixel changes, so a refused operation leaves no half-changed image.
std::string ApplyImageArithmetic(Matrix<float>& pixels, ArithmeticOption option, double constant);

// formArith.
class ArithmeticForm {
 public:
  ArithmeticForm(Matrix<float>& pixels, platform::Dialogs& dialogs) : pixels_(pixels), dialogs_(dialogs) {}

  ArithmeticOption option = ArithmeticOption::AddOrSubtract;  // "+/-" selected at start
  std::string constant_text = "1.0";                           // Text1

  // "OK": applies the operation; true when the window closes (applied), false after a refusal (message shown).
  bool ok();

 private:
  Matrix<float>& pixels_;
  platform::Dialogs& dialogs_;
};

// What the erase box asks of the main window while it writes.
struct EraseBoxHooks {
  std::function<void(bool)> busy;           // hourglass on (true) and back (false)
  std::function<void()> process_events;     // pending window events, once
  std::function<void()> picture_changed;    // the view shows the picture again after RenderImage
};

// formSetEraseBox.
class EraseBoxForm {
 public:
  EraseBoxForm(LoadedImage& image, ImageView& view, const OverlayInputs& overlays, platform::Dialogs& dialogs,
               EraseBoxHooks hooks = {});

  // The boxes Text1..Text4 (X1, X2, Y1, Y2) and Text5 (the value).
  std::array<std::string, 4> corner_texts{"1", "10", "1", "10"};
  std::string value_text = "0";

  // Load: the boxes from the selection box of the view, in image pixels (steps applied, halves to even),
  // sorted, at least 1 and at most the image's sizes.
  void load();
  // The Change rule of box `index` (0..3 for Text1..Text4) after the user typed `text`: Text1 and Text3 below 1
  // become "1", Text2 above NAXIS1 and Text4 above NAXIS2 become that size; the box's text afterwards.
  const std::string& change_corner(int index, const std::string& text);
  // "Do It!": sorts and limits the rectangle, limits the value to +-1e38 (written back into Text5), asks
  // "Are you sure?", writes the value into the rectangle and renders the image with the rectangle as its grey
  // box, keeping the scroll position. Returns true when the image was changed (false after No).
  bool do_it();

 private:
  LoadedImage& image_;
  ImageView& view_;
  const OverlayInputs& overlays_;
  platform::Dialogs& dialogs_;
  EraseBoxHooks hooks_;
};

// A number typed into a box of these tools: the leading-number rule, rounded to the nearest integer with halves
// to even, held within the 16-bit range the coordinates live in.
int BoxInteger(const std::string& text);

// The text a corner box keeps after `typed` was entered into box `index` (0..3: X1, X2, Y1, Y2) of an image of
// naxis1 x naxis2 pixels: a first corner below 1 becomes "1", a last corner beyond the image the image's size;
// anything else stays as typed.
std::string CornerBoxText(int index, const std::string& typed, int naxis1, int naxis2);

// The box the four corner texts give: each read by BoxInteger, each pair put in order, held within 1..naxis1 and
// 1..naxis2 (a size below 1 counts as 1). Pixels x1..x2, y1..y2, 1-based and inclusive.
struct CornerBox {
  int x1 = 1, x2 = 1, y1 = 1, y2 = 1;
};
CornerBox ReadCornerBox(const std::array<std::string, 4>& corner_texts, int naxis1, int naxis2);

}  // namespace telk::imagebench
