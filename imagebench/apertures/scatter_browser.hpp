// ScatterBrowser: the logic of the "Scattered Light Browser" (FormShowScatter), without Qt widgets.
//
// It compares the image loaded in the workbench with its scattered-light model, the "_sky.fits" image that the
// extraction writes beside it: one cut through both, a Y-cut along the rows at a column (the default) or an
// X-cut along the columns at a row, drawn as two curves (image light cyan, model light red) on a canvas. Keys
// move the cut (Up/Down, accelerating while one direction is held), step the shown range (Left/Right with
// Shift/Ctrl), zoom around the cursor (Space) and fix the top of the value axis (Shift+T); the mouse reads values
// with a cross-hair and picks a range in FREE mode. Nothing is written.
//
// The model is read raw (32-bit big-endian floats, no scaling) in the orientation the image is stored on disk and
// turned like the image when the image was loaded rotated. A model whose size (after that turn) is not the
// image's is refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/shell/workshop_shared_values.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::apertures {

struct ScatterBrowserState {
  int CutPosition = 0;
  int CutLength = 0;
  double CutXMin = 1, CutXMax = 1;
  double SavedCutXMin = 1, SavedCutXMax = 1;
  double CutYMax = 0, CutYMin = 0;
  double CutZoomPercent = 1;
  std::string CutPlotMode, PreviousCutPlotMode;
  int CutClickCount = 0;
  float FreeStartX = 0;
  float CutMouseX = 0, CutMouseY = 0;
  float CutCrossX = 0, CutCrossY = 0;
  double ArrowStep = 1;
  int LastArrowKey = 0;
  bool YCut = true;  // "Y-cut" checked (else "X-cut")
  bool MenusEnabled = true;  // "FULL", "FREE" and "Menu"
  std::string Label1;        // "CROSS CUT: X=1024"
  int Label1LeftPx = 0;      // the label's left edge follows CutXMin
  std::string Panel1;        // the cursor position
  std::vector<float> CutProfile, CutBackground;  // [i - 1], i = 1..CutLength
};

// What the browser reaches of the workbench.
struct ScatterBrowserContext {
  const Matrix<float>* image = nullptr;  // the loaded image (column 1..NX, row 1..NY), after its rotation
  bool rotated = false;                  // the image was turned by 90 degrees when read
  std::function<std::string()> workbench_mode;  // a FREE pick's first click is marked outside the empty mode
  imagebench::WorkshopSharedValues* shared = nullptr;  // FixedYScale (the fixed top), CrossHairShown
  platform::Dialogs* dialogs = nullptr;
};

class ScatterBrowser {
 public:
  explicit ScatterBrowser(ScatterBrowserContext context);

  // Opening: reads the model `sky_path`; false (and a message for a model that exists but cannot be used) when
  // the window must close at once.
  bool open(const std::string& sky_path);
  // readsky: the model's data unit into SkyPixels, turned like the image. Refused for another size.
  Result readsky(const std::string& bname, std::int32_t fhl, std::int32_t fx, std::int32_t fy);
  void preparecurves(int newp);
  void plotFREE();

  // Events. Key codes as the workshop's (workshop_keys); shift: 1 Shift, 2 Ctrl, 4 Alt, added.
  bool key_down(int code, int shift);   // true: the picture changed
  bool key_up(int code, int shift);
  bool mouse_move(double x, double y);  // plot coordinates
  bool mouse_up(int button, int shift, double x, double y);
  bool label1_click();
  bool menu(const std::string& name);   // "Y-cut", "X-cut", "FULL", "FREE"; "Finish" releases the arrays
  bool resize_picture(int width_px, int height_px, int outer_height_px);

  ScatterBrowserState& state() { return s_; }
  const Matrix<float>& SkyPixels() const { return sky_; }
  platform::Canvas& picture() { return picture_; }
  int nx() const { return c_.image ? static_cast<int>(c_.image->size1()) : 0; }
  int ny() const { return c_.image ? static_cast<int>(c_.image->size2()) : 0; }

 private:
  void end_space_zoom() {
    if (s_.CutZoomPercent < 0) s_.CutZoomPercent = -s_.CutZoomPercent;
  }
  void set_label();
  bool fixed() const { return c_.shared != nullptr && c_.shared->FixedYScale; }

  ScatterBrowserContext c_;
  ScatterBrowserState s_;
  Matrix<float> sky_;
  platform::Canvas picture_{600, 400, {0, 0, 0}};
  int outer_height_px_ = 400;
};

}  // namespace telk::apertures
