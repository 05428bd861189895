// The "Scattered Light Browser": see scatter_browser.hpp.
#include "imagebench/apertures/scatter_browser.hpp"

#include <algorithm>
#include <cmath>

#include "common/fits_header_info.hpp"
#include "common/number_text.hpp"
#include "numlib/include/fits_io.h"
#include "imagebench/apertures/workshop_window.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/orders/graph_plot.hpp"
#include "platform/gui/dialogs.hpp"
#include "numlib/include/telk95.h"

namespace telk::apertures {

namespace {

using platform::Rgb;
using platform::colour::kLightGrey;
using platform::colour::kLightCyan;
using platform::colour::kLightRed;
using platform::colour::kYellow;
using platform::colour::kBrightWhite;

}  // namespace

ScatterBrowser::ScatterBrowser(ScatterBrowserContext context) : c_(std::move(context)) {}

// Sets the cut through the middle of the image over its full length, checks and reads the model,
// then fills the curves. Nothing is drawn here; the picture appears with the next plotFREE, for
// instance from resize_picture.
bool ScatterBrowser::open(const std::string& sky_path) {
  if (c_.image == nullptr || nx() < 1 || ny() < 1) return false;
  fits::FitsHeaderInfo info;
  fits::getFitsHeaderInfo(info, sky_path);
  if (info.ok == 0) return false;
  s_.CutXMin = 1;
  if (s_.YCut) {
    s_.CutXMax = ny();
    s_.CutPosition = nx() / 2;
  } else {
    s_.CutXMax = nx();
    s_.CutPosition = ny() / 2;
  }
  // Has to be set before preparecurves, which sizes both curves by it.
  s_.CutLength = static_cast<int>(s_.CutXMax);
  if (c_.shared != nullptr) c_.shared->FixedYScale = false;
  s_.CutClickCount = 0;
  s_.CutPlotMode.clear();
  // The size is the zoom width in percent of the cut length, the sign is the state: positive means
  // unzoomed, negative means a Space zoom is active (see key_up).
  s_.CutZoomPercent = 1;
  if (info.bitpix != -32) {
    if (c_.dialogs) c_.dialogs->message(sky_path + ": the model is not an image of 32-bit floats (BITPIX -32)");
    return false;
  }
  if (Result r = readsky(sky_path, info.header_length, info.naxis1, info.naxis2); !r) {
    if (c_.dialogs) c_.dialogs->message(r.message());
    return false;
  }
  set_label();
  preparecurves(s_.CutPosition);
  return true;
}

Result ScatterBrowser::readsky(const std::string& bname, std::int32_t fhl, std::int32_t fx, std::int32_t fy) {
  const int NX = nx(), NY = ny();
  // The model must cover the image exactly: a model of another size would be read past its array.
  const bool fits = c_.rotated ? (fx == NY && fy == NX) : (fx == NX && fy == NY);
  if (!fits)
    return Result::failure(bname + ": the model has " + std::to_string(fx) + " x " + std::to_string(fy) +
                           " pixels, the image " + std::to_string(c_.rotated ? NY : NX) + " x " +
                           std::to_string(c_.rotated ? NX : NY));
  // The reader takes the row count as a 16-bit integer, so more than 32767 rows cannot be passed
  // on.
  if (fy > 32767 || fhl < 0) return Result::failure(bname + ": the model is too large");
  Matrix<float> work(static_cast<std::size_t>(fx), static_cast<std::size_t>(fy));
  const double bscale = 1.0, bzero = 0.0;
  const std::int32_t n1 = fx;
  const std::int16_t n2 = static_cast<std::int16_t>(fy);
  // The failure state outlives a call, so it is cleared first; otherwise an earlier error could be
  // reported as one of this read.
  telk95_clear_failure();
  UNIXFITSBODYIO_R4(&fhl, work.data(), &n1, &n2, &bscale, &bzero, "R", 1, bname.data(),
                    static_cast<std::int32_t>(bname.size()));
  if (telk95_failed()) return Result::failure(telk95_failure_text());
  // The pixels go to sky_ only after a successful read, so a failed one leaves the previous model
  // as it was.
  if (!c_.rotated) {
    sky_ = std::move(work);
    return Result::success();
  }
  // A rotated image has its axes exchanged against the file, so the model is transposed to match:
  // a file of 2048 x 512 becomes 512 columns by 2048 rows, and sky_(i, j) is the file's pixel (j,
  // i).
  sky_ = Matrix<float>(static_cast<std::size_t>(NX), static_cast<std::size_t>(NY));
  for (int i = 1; i <= NX; ++i)
    for (int j = 1; j <= NY; ++j)
      sky_(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) =
          work(static_cast<std::size_t>(j), static_cast<std::size_t>(i));
  return Result::success();
}

// Takes any position and holds it to the image, so callers such as key_down and label1_click pass
// theirs on unchecked: on an axis of 2048 pixels, 5000 becomes 2048 and 0 becomes 1. The caller
// redraws.
void ScatterBrowser::preparecurves(int newp) {
  s_.CutPosition = newp;
  s_.CutProfile.assign(static_cast<std::size_t>(std::max(s_.CutLength, 0)), 0.0f);
  s_.CutBackground.assign(s_.CutProfile.size(), 0.0f);
  const Matrix<float>& image = *c_.image;
  // Without a model of the image's size, as after "Finish" has emptied sky_, the background curve
  // is all zeros instead of a read past the array.
  const bool sky = sky_.size1() == image.size1() && sky_.size2() == image.size2();
  if (s_.YCut) {
    s_.CutPosition = std::min(s_.CutPosition, nx());
    if (s_.CutPosition <= 0) s_.CutPosition = 1;
    for (int i = 1; i <= ny() && i <= s_.CutLength; ++i) {
      const auto col = static_cast<std::size_t>(s_.CutPosition), row = static_cast<std::size_t>(i);
      s_.CutProfile[static_cast<std::size_t>(i - 1)] = image(col, row);
      s_.CutBackground[static_cast<std::size_t>(i - 1)] = sky ? sky_(col, row) : 0.0f;
    }
  } else {
    s_.CutPosition = std::min(s_.CutPosition, ny());
    if (s_.CutPosition <= 0) s_.CutPosition = 1;
    for (int i = 1; i <= nx() && i <= s_.CutLength; ++i) {
      const auto col = static_cast<std::size_t>(i), row = static_cast<std::size_t>(s_.CutPosition);
      s_.CutProfile[static_cast<std::size_t>(i - 1)] = image(col, row);
      s_.CutBackground[static_cast<std::size_t>(i - 1)] = sky ? sky_(col, row) : 0.0f;
    }
  }
  set_label();
}

void ScatterBrowser::set_label() {
  s_.Label1 = std::string(s_.YCut ? "CROSS CUT: X=" : "CROSS CUT: Y=") +
              text::general_text(s_.CutPosition, text::FloatWidth::Double);
}

// The outer height is stored before the redraw because plotFREE derives the usable plot height
// from it.
bool ScatterBrowser::resize_picture(int width_px, int height_px, int outer_height_px) {
  picture_.resize(std::max(width_px, 1), std::max(height_px, 1));
  outer_height_px_ = outer_height_px;
  plotFREE();
  return true;
}

void ScatterBrowser::plotFREE() {
  platform::Canvas& p = picture_;
  p.reset_scale();
  // The redraw wipes the cross-hair. With the flag left up, the next mouse_move would try to erase
  // a cross that is gone and so draw a stray one.
  if (c_.shared) c_.shared->CrossHairShown = false;
  p.set_line_style(platform::LineStyle::Solid);
  p.set_draw_mode(platform::DrawMode::CopyPen);
  if (s_.CutXMin == s_.CutXMax) return;
  const double h = outer_height_px_ - 24 - 60;
  if (h < 24) return;
  const double npts = s_.CutXMax - s_.CutXMin + 1;
  const int i1 = text::round_to_int(s_.CutXMin), i2 = text::round_to_int(s_.CutXMax);
  // The plotted range may reach beyond the curve; such points come back empty and are skipped.
  auto at = [&](const std::vector<float>& v, int i) -> std::optional<float> {
    if (i < 1 || i > static_cast<int>(v.size())) return std::nullopt;
    return v[static_cast<std::size_t>(i - 1)];
  };
  // The automatic scale follows the image profile alone, so a background far above or below it can
  // run out of the box.
  if (!fixed()) {
    s_.CutYMax = -2e9;
    s_.CutYMin = 2e9;
    for (int i = i1; i <= i2; ++i)
      if (auto v = at(s_.CutProfile, i)) {
        s_.CutYMax = std::max(s_.CutYMax, static_cast<double>(*v));
        s_.CutYMin = std::min(s_.CutYMin, static_cast<double>(*v));
      }
    // A flat profile has no height to scale by and gets a fixed range instead.
    if (s_.CutYMax == s_.CutYMin) {
      s_.CutYMax = 32767;
      s_.CutYMin = -32768;
    }
  }
  double dy = s_.CutYMax - s_.CutYMin;
  if (!(dy > 0)) {  // a top fixed below the data: shown the right way up
    if (dy < 0) std::swap(s_.CutYMax, s_.CutYMin);
    else s_.CutYMax = s_.CutYMin + 1;
    dy = s_.CutYMax - s_.CutYMin;
  }
  // q is the height of one pixel in data units, so the 19 * q below reserves 19 pixels under the
  // plot whatever the scale.
  const double q = dy / h;
  p.set_back_colour({0, 0, 0});
  p.clear();
  // For a range of 1 to 1000 the picture runs from -19 to 1100: a fiftieth of the points is left
  // free on the left and a tenth on the right.
  const double left = s_.CutXMin - npts / 50, right = s_.CutXMax + npts / 10;
  p.set_scale(left, s_.CutYMax + dy / 10, right, s_.CutYMin - dy / 10 - 19 * q);
  // Needs the scale set just above, since it turns the left end of the range into a pixel position
  // for the label.
  s_.Label1LeftPx = p.pixel_x(s_.CutXMin);
  p.box(s_.CutXMin, s_.CutYMin, s_.CutXMax, s_.CutYMax, kLightGrey);
  for (const auto* curve : {&s_.CutProfile, &s_.CutBackground}) {
    p.set_fore_colour(curve == &s_.CutProfile ? kLightCyan : kLightRed);
    bool started = false;
    for (int i = i1; i <= i2; ++i) {
      auto v = at(*curve, i);
      if (!v) continue;
      if (started) p.line_to(i, *v);
      else p.move_to(i, *v);
      started = true;
    }
  }
  p.set_fore_colour(kBrightWhite);
  orders::DrawAxisTicks(p, s_.CutXMin, s_.CutXMax, s_.CutYMin, s_.CutYMax, "X");
  orders::DrawAxisTicks(p, s_.CutXMin, s_.CutXMax, s_.CutYMin, s_.CutYMax, "Y");
  set_label();
  const int N = s_.YCut ? nx() : ny();
  const double w = right - left;
  if (N > 0) {
    // The yellow tick on the left edge shows where the cut lies across the image, as a fraction of
    // the plot height: position 512 of 2048 sits a quarter of the way up.
    const double y = s_.CutYMin + dy * s_.CutPosition / N;
    p.line(s_.CutXMin - w / 100, y, s_.CutXMin + w / 100, y, kYellow);
  }
}

bool ScatterBrowser::key_down(int code, int shift) {
  using namespace workshop_keys;
  if (code == kLeft || code == kRight) {
    end_space_zoom();
    imagebench::StepPlotRange(s_.CutXMin, s_.CutXMax, code == kLeft ? -1 : 1, shift, s_.CutLength);
    plotFREE();
    return true;
  }
  if (code == kUp || code == kDown) {
    end_space_zoom();
    // Repeating the same arrow lengthens the step by one each time, so three presses of Up from
    // 100 go to 101, 103 and 106. The other vertical arrow starts again at 1.
    if (code == s_.LastArrowKey) {
      s_.ArrowStep += 1;
    } else {
      s_.ArrowStep = 1;
      s_.LastArrowKey = code;
    }
    preparecurves(text::round_to_int(s_.CutPosition + (code == kUp ? s_.ArrowStep : -s_.ArrowStep)));
    plotFREE();
    return true;
  }
  return false;
}

// Space toggles between the full view and a narrow window around the mouse; the sign of
// CutZoomPercent tells which way to go, and the range saved on zooming in is restored on zooming
// out.
bool ScatterBrowser::key_up(int code, int shift) {
  if (code == workshop_keys::kSpace) {
    if (s_.CutZoomPercent < 0) {
      s_.CutZoomPercent = -s_.CutZoomPercent;
      s_.CutXMin = s_.SavedCutXMin;
      s_.CutXMax = s_.SavedCutXMax;
    } else if (s_.CutZoomPercent > 0) {
      s_.SavedCutXMin = s_.CutXMin;
      s_.SavedCutXMax = s_.CutXMax;
      // At 1 percent of a cut of 2048 pixels e is 20, so with the mouse at 500 the window is 490
      // to 510.
      const int e = text::round_to_int(s_.CutLength / 100.0 * s_.CutZoomPercent);
      s_.CutXMin = s_.CutMouseX - e / 2;
      s_.CutXMax = s_.CutMouseX + e / 2;
      // At the ends the window is moved, not cut: the mouse at 5 would give -5 to 15 and gets 1 to
      // 21; at 2045 it gets 2028 to 2048.
      if (s_.CutXMin < 1) {
        s_.CutXMin = 1;
        s_.CutXMax = e + 1;
      }
      if (s_.CutXMax > s_.CutLength) {
        s_.CutXMax = s_.CutLength;
        s_.CutXMin = s_.CutLength - e;
      }
      if (s_.CutXMin < 1) s_.CutXMin = 1;
      s_.CutZoomPercent = -s_.CutZoomPercent;
    }
    plotFREE();
    return true;
  }
  // Makes the mouse height the top of the plot. The flag is raised before the redraw so that the
  // automatic scale does not replace the value; "FULL" lowers it again.
  if (code == 'T' && shift == 1) {
    s_.CutYMax = s_.CutMouseY;
    if (c_.shared) c_.shared->FixedYScale = true;
    plotFREE();
    return true;
  }
  return false;
}

bool ScatterBrowser::mouse_move(double x, double y) {
  // Stored even when the mouse is outside the box, because the Space zoom and the T key work from
  // the last position.
  s_.CutMouseX = static_cast<float>(x);
  s_.CutMouseY = static_cast<float>(y);
  if (!(s_.CutXMin < x && x < s_.CutXMax && s_.CutYMin < y && y < s_.CutYMax)) return false;
  platform::Canvas& p = picture_;
  // Inverting the same pixels twice restores them, so the old cross is erased by drawing it again,
  // without replotting the curves.
  p.set_draw_mode(platform::DrawMode::Invert);
  auto cross = [&](double cx, double cy) {
    p.line(s_.CutXMin, cy, s_.CutXMax, cy, kBrightWhite);
    p.line(cx, s_.CutYMax, cx, s_.CutYMin, kBrightWhite);
  };
  bool& shown = c_.shared->CrossHairShown;
  if (shown) cross(s_.CutCrossX, s_.CutCrossY);
  shown = true;
  cross(x, y);
  s_.CutCrossX = static_cast<float>(x);
  s_.CutCrossY = static_cast<float>(y);
  // Back to normal drawing, or the marker line of mouse_up would be inverted as well.
  p.set_draw_mode(platform::DrawMode::CopyPen);
  s_.Panel1 = text::general_text(static_cast<float>(x), text::FloatWidth::Single) + " : " +
              text::general_text(static_cast<float>(y), text::FloatWidth::Single);
  return true;
}

// Picks a new range with two clicks after "FREE": the first stores the start, the second the end.
// The result tells whether something was drawn.
bool ScatterBrowser::mouse_up(int button, int shift, double x, double /*y*/) {
  if (button != 1 || s_.CutPlotMode != "FREE") return false;
  auto held = [&](double v) { return static_cast<float>(text::round_to_int(std::clamp(v, 1.0, static_cast<double>(s_.CutLength)))); };
  ++s_.CutClickCount;
  if (s_.CutClickCount == 1) {
    s_.FreeStartX = held(x);
    const bool marked = (c_.workbench_mode && !c_.workbench_mode().empty()) || shift != 0;
    if (marked) picture_.line(s_.FreeStartX, s_.CutYMin, s_.FreeStartX, s_.CutYMax, kLightRed);
    return marked;
  }
  s_.CutClickCount = 0;
  const float e = held(x);
  // The end must lie more than 2 pixels to the right of the start: from 100, a second click at 102
  // is dropped and 103 is taken. After a dropped pair the mode stays "FREE" and the next click is
  // a first one again.
  if (e - s_.FreeStartX > 2) {
    s_.CutXMin = s_.FreeStartX;
    s_.CutXMax = e;
    s_.CutPlotMode = s_.PreviousCutPlotMode;
    s_.MenusEnabled = true;
    plotFREE();
    return true;
  }
  return false;
}

bool ScatterBrowser::label1_click() {
  if (c_.dialogs == nullptr) return false;
  const auto answer = c_.dialogs->input(s_.YCut ? "New CrossCut Position X=" : "New CrossCut Position Y=", "TELK95",
                                        text::general_text(s_.CutPosition, text::FloatWidth::Double));
  const double v = answer.cancelled ? 0.0 : text::leading_number(answer.text);
  preparecurves(text::round_to_int(v));
  plotFREE();
  return true;
}

bool ScatterBrowser::menu(const std::string& name) {
  if (name == "Y-cut" || name == "X-cut") {
    s_.YCut = name == "Y-cut";
    // A Space zoom ends with the direction: its saved range belongs to the other cut.
    end_space_zoom();
    s_.CutXMin = 1;
    s_.CutXMax = s_.YCut ? ny() : nx();
    s_.CutPosition = s_.YCut ? nx() / 2 : ny() / 2;
    // The two directions can differ in length, so this comes before preparecurves, which sizes the
    // curves by it.
    s_.CutLength = static_cast<int>(s_.CutXMax);
    preparecurves(s_.CutPosition);
    plotFREE();
    return true;
  }
  if (name == "FULL") {
    s_.CutXMin = 1;
    s_.CutXMax = s_.CutLength;
    s_.CutClickCount = 0;
    end_space_zoom();
    if (c_.shared) c_.shared->FixedYScale = false;
    plotFREE();
    return true;
  }
  // Only arms the selection: the plot stays as it is, and the mode in force is kept so that
  // mouse_up can restore it, and the menus, once a range is accepted.
  if (name == "FREE") {
    s_.MenusEnabled = false;
    s_.PreviousCutPlotMode = s_.CutPlotMode;
    s_.CutPlotMode = "FREE";
    s_.CutClickCount = 0;
    return true;
  }
  // Releases the curves and the model; a later open() reads and fills them again.
  if (name == "Finish") {
    s_.CutProfile.clear();
    s_.CutBackground.clear();
    sky_ = Matrix<float>();
    return true;
  }
  return false;
}

}  // namespace telk::apertures
