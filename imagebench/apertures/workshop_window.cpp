// The logic of the Apertures WorkShop window: see workshop_window.hpp.
#include "imagebench/apertures/workshop_window.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "imagebench/apertures/aperture_operations.hpp"
#include "imagebench/apertures/database_rewrite.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/shell/shell_helpers.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::apertures {

namespace {

// Carries out the window's events: handlers change the window state or the group's records and
// return flags for what has to be refreshed. load prepares the state the others work on, and
// query_unload stores the settings on the way out. Grid rows can be sorted, so handlers go from a
// row to its image through row_image, not by position. Edits mark a record as changed, which
// query_unload and write_report consult. A digit key with a modifier can leave a margin fit
// waiting; the next key, click or menu choice then applies that fit instead of doing its usual
// work.
constexpr WorkshopEffects kPicture{true, false, true, false};
// Handlers join these with |= when a step touches both picture and grid. All three set the third
// flag; the fourth is set by menuClose alone.
constexpr WorkshopEffects kGrid{false, true, true, false};
constexpr WorkshopEffects kControls{false, false, true, false};

std::string general(double v) { return text::general_text(v, text::FloatWidth::Double); }
std::string general_single(double v) { return text::general_text(static_cast<float>(v), text::FloatWidth::Single); }

// A boolean setting as text: "True"/"False" in any case, or a number (non-zero is true).
bool boolean_value(const std::string& t) { return text::settings_truth(text::trim_blanks(t)).value_or(false); }

std::int16_t clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// Cells compare as numbers when both read wholly as numbers, else as texts.
bool read_number(const std::string& t, double& v) {
  const std::string_view s = text::trim_blanks(t);
  // The number must take up the whole trimmed text, so "12a" and a blank cell are not numbers. On
  // failure v is left as it was, and callers rely on the 0 they set beforehand.
  if (s.empty() || text::leading_number_length(s) != s.size()) return false;
  v = text::leading_number(s);
  return true;
}

}  // namespace

WorkshopWindow::WorkshopWindow(WorkshopContext context) : c_(std::move(context)) {}

// ---------------------------------------------------------------------------------------------------------
// Loading and closing
// ---------------------------------------------------------------------------------------------------------

WorkshopPlace WorkshopWindow::load() {
  const platform::Profile ini = platform::Profile::load(c_.ini_path);
  auto& sh = shared();
  WorkshopPlace place;
  // A missing key stays apart from a stored 0, so that each setting can choose its own default and
  // a missing window coordinate is left unset.
  auto number = [&](const char* section, const char* key) -> std::optional<double> {
    if (auto v = ini.find(section, key)) return text::leading_number(*v);
    return std::nullopt;
  };
  place.top = number("Windowing", "AperturesTop");
  place.width = number("Windowing", "AperturesWidth");
  place.left = number("Windowing", "AperturesLeft");
  place.height = number("Windowing", "AperturesHeight");

  const auto block = ini.find("Block4key", "Block4key");
  // A missing key blocks the 4 key; a value that is there but cannot be read as a truth value does
  // not.
  sh.Block4key = block ? boolean_value(*block) : true;
  const auto yfrac = number("ApertureResize", "Yfrac");
  s_.ResizeYFrac = static_cast<float>(yfrac ? *yfrac : 0.01);
  const auto zoom = number("ApertureZoom", "Zoom");
  sh.Zoom = zoom ? *zoom : 1.0;
  s_.Text1 = general_single(s_.ResizeYFrac);

  fill_grid();
  int largest = 0;
  // The order marks are shared by all images and indexed by order number, so their list is made as
  // long as the largest order count.
  for (const auto& r : group().images) largest = std::max(largest, r.order_count);

  // read_whole_image skips the read when the held image number equals the active one, so pixels of
  // an earlier load must go before image 1 is asked for.
  pixels_.clear();
  s_.ActiveImage = 1;
  s_.ProfileLength = group().count() > 0 ? group().image(1).profile_length() : 0;

  // Reads one margin and holds it between 0 and the profile length less 100: with 1024 rows, 1000
  // becomes 924. A missing key leaves the shared margin as it is. It needs ProfileLength, so it
  // runs after that has been set.
  auto margin = [&](const char* key, std::int16_t& target) {
    const auto v = ini.find("MaskCreate", key);
    if (!v) return;
    int m = text::round_to_int(text::leading_number(*v));
    if (m < 0) m = 0;
    if (m > s_.ProfileLength - 100) m = s_.ProfileLength - 100;
    target = clamp16(m);
  };
  margin("marginY1", sh.marginY1);
  margin("marginY2", sh.marginY2);
  // Such a pair is dropped as a whole: 10 and 20 become 0 and 0, while 20 and 10 stay.
  if (sh.marginY1 < sh.marginY2) sh.marginY1 = sh.marginY2 = 0;

  s_.PlotXMin = 1.0;
  s_.PlotXMax = s_.ProfileLength;
  s_.PlotMode.clear();
  // Written as a negation so that a NaN is replaced too. The value has to start positive, because
  // space_zoom takes a negative sign to mean that its zoom is on.
  if (!(sh.Zoom >= 1.0)) sh.Zoom = 1.0;
  s_.ActiveOrder = 1;
  s_.PreviousOrder = 1;
  sh.FixedYScale = false;

  // Panels counts from 0: element 0 takes the mouse position, 1 the order mode, 2 the active order
  // and 3 the zoom.
  s_.Panels[1] = "SINGLE";
  s_.Panels[3] = general(sh.Zoom) + "%";
  s_.Panels[2] = text::integer_text(s_.ActiveOrder);
  s_.GridRow = 1;
  s_.OrderMarks.assign(static_cast<std::size_t>(largest), 0);
  // Comes after ActiveImage is set, which tells it what to read.
  read_whole_image();
  s_.TiltSolutionPath.clear();
  s_.ExtractionWithTiltEnabled = false;
  loaded_ = true;
  return place;
}

// Row 0 holds the headings. Row i starts out as image i, but a sort moves whole rows, so the
// number in the first column is what ties a row to its image. All images start marked with "X".
void WorkshopWindow::fill_grid() {
  s_.Grid.clear();
  s_.Grid.push_back({"N", "File", "Exists", "Max", "Sel", "Object"});
  for (int i = 1; i <= group().count(); ++i) {
    const auto& r = group().image(i);
    // Without the list of chosen files the rows are still made, with empty path and object cells.
    const bool has_entry = c_.chosen != nullptr && i <= c_.chosen->count();
    s_.Grid.push_back({text::integer_text(i), has_entry ? c_.chosen->entry(i).path : std::string(),
                       text::integer_text(r.order_count), general_single(r.cross_cut_max), "X",
                       has_entry ? c_.chosen->entry(i).object : std::string()});
  }
}

// Returns false to keep the window open, and in that case nothing has been stored or reset yet.
// Without a place the settings are not written, but the zoom and the waiting fit are still
// cleared.
bool WorkshopWindow::query_unload(const std::optional<WorkshopPlace>& normal_place) {
  auto& sh = shared();
  const bool edited = std::any_of(group().images.begin(), group().images.end(),
                                  [](const WorkshopImageRecord& r) { return r.changed; });
  // Any answer other than Yes keeps the window open. Without a dialogs object the question is
  // skipped and closing goes on.
  if (edited && c_.dialogs != nullptr &&
      c_.dialogs->message(std::string(imagebench::kMaskModifiedQuestion), std::string(imagebench::kMaskModifiedTitle),
                          platform::MessageButtons::YesNo, platform::MessageIcon::Question) != platform::Answer::Yes)
    return false;
  if (normal_place) {
    // Loaded again instead of being kept from load(), so the save starts from what the settings
    // file holds now.
    platform::Profile ini = platform::Profile::load(c_.ini_path);
    // A coordinate without a value leaves its key untouched; the others are written as whole
    // numbers.
    auto put = [&](const char* section, const char* key, const std::optional<double>& v) {
      if (v) ini.set(section, key, text::trim_blanks(text::integer_text(text::round_to_int(*v))));
    };
    put("Windowing", "AperturesTop", normal_place->top);
    put("Windowing", "AperturesHeight", normal_place->height);
    put("Windowing", "AperturesLeft", normal_place->left);
    put("Windowing", "AperturesWidth", normal_place->width);
    ini.set("ApertureResize", "Yfrac", general_single(s_.ResizeYFrac));
    // A Space zoom still on leaves the zoom negative: the setting keeps its size.
    ini.set("ApertureZoom", "Zoom", general(std::fabs(sh.Zoom)));
    ini.set("Block4key", "Block4key", sh.Block4key ? "True" : "False");
    // A failed save is reported but does not hold the window open.
    if (Result r = ini.save(); !r && c_.dialogs != nullptr) c_.dialogs->message(r.message());
  }
  if (sh.Zoom < 0) sh.Zoom = -sh.Zoom;
  // A fit still waiting is dropped here, not applied to the record.
  pending_fit_.reset();
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Picture
// ---------------------------------------------------------------------------------------------------------

WorkshopEffects WorkshopWindow::resize_picture(int width_px, int height_px, int outer_height_px) {
  // The picture keeps at least one pixel each way, even when the window is shrunk to nothing.
  picture_.resize(std::max(width_px, 1), std::max(height_px, 1));
  outer_height_px_ = outer_height_px;
  // A repaint would replace the margin plot while the user is still looking at it, so the redraw
  // is left to end_fit_wait.
  if (pending_fit_) return {};
  return repaint();
}

WorkshopEffects WorkshopWindow::paint() { return repaint(); }

WorkshopEffects WorkshopWindow::repaint() {
  // The redraw wipes the cross hair. With the flag left on, the next mouse_move would invert the
  // old lines to remove them and so draw a stray cross.
  shared().CrossHairShown = false;
  plotFREE();
  return kPicture;
}

// Reads the active image unless its pixels are already held. A failure is shown but not returned,
// so a caller that needs the pixels must compare pixels_image() with the active image, as
// quick_extraction does.
void WorkshopWindow::read_whole_image() {
  if (c_.chosen == nullptr || group().count() == 0) return;
  if (pixels_.pixels_image() == s_.ActiveImage) return;
  if (c_.show_wait) c_.show_wait(true);
  Result r = pixels_.ReadWholeImage(group(), *c_.chosen, s_.ActiveImage);
  // Switched off before the result is looked at, so a failed read does not leave the wait sign on.
  if (c_.show_wait) c_.show_wait(false);
  if (!r && c_.dialogs != nullptr) c_.dialogs->message(r.message());
}

// Makes image n the active one, starting again at order 1. This differs from the Up and Down keys,
// which keep the order number where they can. A number outside the group changes nothing.
WorkshopEffects WorkshopWindow::activate_image(int n) {
  if (n < 1 || n > group().count()) return {};
  s_.ActiveOrder = 1;
  s_.ActiveImage = n;
  s_.Panels[2] = "1";
  read_whole_image();
  yield();
  // The image's row is looked up by its number, since a sort may have moved it.
  for (int r = 1; r < static_cast<int>(s_.Grid.size()); ++r)
    if (row_image(r) == n) s_.GridRow = r;
  WorkshopEffects e = repaint();
  e |= kGrid;
  return e;
}

// ---------------------------------------------------------------------------------------------------------
// The margin fit's wait
// ---------------------------------------------------------------------------------------------------------

WorkshopEffects WorkshopWindow::end_fit_wait() {
  // The caller must have checked that a fit is waiting. It is moved out and cleared first, so the
  // window is no longer in the waiting state when the repaint runs.
  MarginFit fit = std::move(*pending_fit_);
  pending_fit_.reset();
  s_.InputArrived = true;
  // Uses the image noted when the fit was made, and checks it against the present count before it
  // is used as an index.
  if (pending_fit_image_ >= 1 && pending_fit_image_ <= group().count())
    ApplyOrderMarginsFit(group().image(pending_fit_image_), fit, column());
  return repaint();
}

// ---------------------------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------------------------

WorkshopEffects WorkshopWindow::key_down(const WorkshopKey& key) {
  using namespace workshop_keys;
  // The key that ends the wait has no other effect. Its code is kept because commands act on
  // release: without that, ending the wait with "5" would also move limit 5.
  if (pending_fit_) {
    swallow_release_ = key.code;
    return end_fit_wait();
  }
  s_.InputArrived = true;
  auto& sh = shared();
  if (key.code == kLeft || key.code == kRight) {
    // An arrow ends a Space zoom without bringing back the saved range, so the step starts from
    // the range now on show.
    sh.Zoom = std::fabs(sh.Zoom);
    imagebench::StepPlotRange(s_.PlotXMin, s_.PlotXMax, key.code == kLeft ? -1 : 1, key.shift, s_.ProfileLength);
    return repaint();
  }
  // Moves through the rows in the order shown and wraps round: with 5 rows, Up from row 1 gives 0
  // and so 5, Down from row 5 gives 6 and so 1.
  if (key.code == kUp || key.code == kDown) {
    const int n = group().count();
    if (n < 1) return {};
    // Step from the row that shows the active image (rows may be sorted).
    int row = s_.GridRow;
    for (int r = 1; r <= n; ++r)
      if (row_image(r) == s_.ActiveImage) row = r;
    int p = key.code == kUp ? row - 1 : row + 1;
    if (p < 1) p = n;
    if (p > n) p = 1;
    s_.GridRow = p;
    const int image = row_image(p);
    // A row without a readable number keeps the present image active.
    if (image >= 1) s_.ActiveImage = image;
    // The order number stays unless the new image lacks it.
    if (s_.ActiveOrder > group().image(s_.ActiveImage).order_count || s_.ActiveOrder < 1) {
      s_.ActiveOrder = 1;
      s_.Panels[2] = "1";
    }
    read_whole_image();
    yield();
    WorkshopEffects e = repaint();
    e |= kGrid;
    return e;
  }
  return {};
}

WorkshopEffects WorkshopWindow::key_up(const WorkshopKey& key) {
  using namespace workshop_keys;
  // Repeats of a held key are passed over, so that holding a key down does not run its command
  // again and again.
  if (key.repeat) return {};
  if (swallow_release_ != 0 && key.code == swallow_release_) {
    swallow_release_ = 0;
    return {};
  }
  // A release that matches shortcut_key_ is used up once, in the same way as the key that ended a
  // wait.
  if (shortcut_key_ != 0 && key.code == shortcut_key_) {
    shortcut_key_ = 0;
    return {};
  }
  if (pending_fit_) return {};  // releases (of the modifiers, say) do not end the wait
  if (group().count() == 0) return {};
  WorkshopImageRecord& rec = active();
  const int N = rec.order_count;
  if (N < 1) return {};
  // The order may be out of range for this record, and the limits read below are indexed by it.
  if (s_.ActiveOrder < 1 || s_.ActiveOrder > N) s_.ActiveOrder = 1;
  const int c = column();
  auto L = [&](int k) { return rec.L(s_.ActiveOrder, k, c); };
  // Limits are set by their distance from the centre: with the centre at 100 and the mouse at
  // 106.5, d is 6.5. The pointer position is the one mouse_move stored last.
  const float d = s_.MouseX - L(4);
  s_.InputArrived = true;
  auto& sh = shared();
  const int code = key.code;
  const bool modifier = key.shift != 0;

  // Covers the digits 1 to 8; 1 to 7 are the limit numbers, with 4 the centre.
  if (code >= kDigit1 && code <= kDigit1 + 7) {
    const int digit = code - kDigit1 + 1;
    if (digit == 4) {
      // Digit 4 is settled before the modifier is looked at, so it does not start a margin fit.
      if (sh.Block4key) return {};
      if (d != 0.0f) SetApertureLimit(rec, s_.ActiveOrder, c, scope(), 4, d, s_.RemoveBackground, s_.ApertureSumChange);
      return repaint();
    }
    // With a modifier the digit fits that margin instead of moving it. The result is not applied
    // yet: it is plotted and held in pending_fit_ until end_fit_wait.
    if (modifier) {
      if (pending_fit_) return {};
      auto fit = PrepareOrderMarginsFit(rec, s_.OrderMarks, digit, c, s_.FitDegree, *c_.dialogs);
      s_.ChebyshevDegree = s_.FitDegree - 1;
      if (!fit) return repaint();
      pending_fit_ = std::move(fit);
      // Kept apart from ActiveImage, so that the fit goes to the record it was made from.
      pending_fit_image_ = s_.ActiveImage;
      s_.InputArrived = false;
      PlotFree_margins(digit, pending_fit_->first, pending_fit_->last, pending_fit_->x, pending_fit_->y,
                       pending_fit_->curve);
      // Returns without repaint(), which would draw over the margin plot just made.
      return kPicture;
    }
    if (digit == 8) {
      if (d != 0.0f) SetApertureLimit(rec, s_.ActiveOrder, c, scope(), 8, d, s_.RemoveBackground, s_.ApertureSumChange);
      return repaint();
    }
    if (d == 0.0f) return repaint();
    const float mx = s_.MouseX;
    int k = digit;
    // The limits form the pairs 1/2, 3/5 and 6/7. A key pressed beyond its partner moves the
    // partner, so the pair stays in rising order. With limit 1 at 80 and limit 2 at 90, key 1 at
    // 95 sets limit 2 and gives 80 to 95; key 2 at 70 sets limit 1 and gives 70 to 90.
    switch (digit) {
      case 1: k = mx > L(2) ? 2 : 1; break;
      case 2: k = mx >= L(1) ? 2 : 1; break;
      case 3: k = mx > L(5) ? 5 : 3; break;
      case 5: k = mx >= L(3) ? 5 : 3; break;
      case 6: k = mx > L(7) ? 7 : 6; break;
      case 7: k = mx >= L(6) ? 7 : 6; break;
      default: break;
    }
    SetApertureLimit(rec, s_.ActiveOrder, c, scope(), k, d, s_.RemoveBackground, s_.ApertureSumChange);
    return repaint();
  }
  // Does the same as digit 4, including the block.
  if (code == kF4) {
    if (sh.Block4key) return {};
    if (d != 0.0f) SetApertureLimit(rec, s_.ActiveOrder, c, scope(), 4, d, s_.RemoveBackground, s_.ApertureSumChange);
    return repaint();
  }
  switch (code) {
    case 'A':
      return key_resize_active();
    case 'B':
    case 'T':
      // Shift must be the sole modifier. The mouse height becomes the lower (B) or upper (T) end
      // of the value scale, which is flagged as fixed until menuFull clears the flag.
      if (key.shift != kShiftMask) return {};
      (code == 'B' ? s_.PlotYMin : s_.PlotYMax) = s_.MouseY;
      sh.FixedYScale = true;
      return repaint();
    case 'E':
      if (c_.empty_graph) c_.empty_graph();
      return {};
    case 'L':
      sh.marginY1 = clamp16(text::round_to_int(s_.MouseX));
      return repaint();
    case 'R':
      // Measured back from the far end: with 1024 rows and the mouse at 1000 the margin is 24. The
      // L key stores the mouse row itself.
      sh.marginY2 = clamp16(text::round_to_int(s_.ProfileLength - s_.MouseX));
      return repaint();
    case kSpace:
      return space_zoom();
    default:
      return {};
  }
}

WorkshopEffects WorkshopWindow::key_resize_active() {
  // With a stored fraction below 0.001 this press just takes over the value from Text1 and resizes
  // nothing; a valid value is used from the next press on.
  if (s_.ResizeYFrac < 0.001f) {
    s_.ResizeYFrac = static_cast<float>(text::leading_number(s_.Text1));
    if (s_.ResizeYFrac < 0.001f && c_.dialogs != nullptr) c_.dialogs->message("yFrac must be >= 0.001");
    return kControls;
  }
  // The stored fraction wins over what stands in Text1 here, whereas resize_menu reads the text
  // first.
  s_.Text1 = general_single(s_.ResizeYFrac);
  active().changed = true;
  // The active order is both first and last of the range, so the other orders keep their limits.
  ResizeApertures(active(), column(), s_.ResizeYFrac, s_.ActiveOrder, s_.ActiveOrder, s_.RemoveBackground,
                  s_.Readjust);
  return repaint();
}

// Switches the zoom round the mouse on and off. The sign of Zoom is the state: positive means off,
// negative on, and the size is the window width in percent of the profile. At 0 neither branch
// runs.
WorkshopEffects WorkshopWindow::space_zoom() {
  auto& sh = shared();
  const int n = s_.ProfileLength;
  if (sh.Zoom > 0) {
    s_.SavedPlotXMin = s_.PlotXMin;
    s_.SavedPlotXMax = s_.PlotXMax;
    // With 2048 rows and a zoom of 5 the width is 102 and the half 51, so the mouse at 1000 shows
    // 949 to 1051.
    const int w = text::round_to_int(n / 100.0 * sh.Zoom);
    const int h = w / 2;
    s_.PlotXMin = s_.MouseX - h;
    s_.PlotXMax = s_.MouseX + h;
    // At an end the window is moved, not cut: for a width of 102 the mouse at 20 gives 1 to 103,
    // and at 2040 it gives 1946 to 2048.
    if (s_.PlotXMin < 1) {
      s_.PlotXMin = 1;
      s_.PlotXMax = w + 1;
    }
    if (s_.PlotXMax > n) {
      s_.PlotXMax = n;
      s_.PlotXMin = s_.PlotXMax - w;
    }
    // A zoom window as wide as the cut: the range stays within it.
    if (s_.PlotXMin < 1) s_.PlotXMin = 1;
    sh.Zoom = -sh.Zoom;
  } else if (sh.Zoom < 0) {
    // Goes back to the range saved when the zoom was switched on.
    sh.Zoom = -sh.Zoom;
    s_.PlotXMin = s_.SavedPlotXMin;
    s_.PlotXMax = s_.SavedPlotXMax;
  }
  return repaint();
}

// ---------------------------------------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------------------------------------

WorkshopEffects WorkshopWindow::mouse_move(double x, double y) {
  if (pending_fit_) return {};  // the picture shows the margin plot: its coordinates are not rows and values
  // Stored before the test for the plot area, because key_up works from these values even when the
  // pointer is outside it.
  s_.MouseX = static_cast<float>(x);
  s_.MouseY = static_cast<float>(y);
  if (!(s_.PlotXMin < x && x < s_.PlotXMax && s_.PlotYMin < y && y < s_.PlotYMax)) return {};
  auto& sh = shared();
  // Inverting the same line twice restores what was below it. So the old cross is drawn once more
  // to remove it, and then the new one is drawn.
  picture_.set_draw_mode(platform::DrawMode::Invert);
  auto cross = [&](double cx, double cy) {
    picture_.line(s_.PlotXMin, cy, s_.PlotXMax, cy, platform::Rgb{255, 255, 255});
    picture_.line(cx, s_.PlotYMin, cx, s_.PlotYMax, platform::Rgb{255, 255, 255});
  };
  if (sh.CrossHairShown) cross(s_.CursorLineX, s_.CursorLineY);
  sh.CrossHairShown = true;
  cross(s_.MouseX, s_.MouseY);
  // The next move needs the exact place of this cross to take it away again.
  s_.CursorLineX = s_.MouseX;
  s_.CursorLineY = s_.MouseY;
  // Without this, later drawing, such as the line of the first free click, would be inverted as
  // well.
  picture_.set_draw_mode(platform::DrawMode::CopyPen);
  s_.Panels[0] = general_single(s_.MouseX) + " : " + general_single(s_.MouseY);
  return kPicture;
}

// Outside FREE mode a click picks the order whose centre is nearest. In FREE mode two clicks set
// the new plot range. During a fit's wait any button ends the wait.
WorkshopEffects WorkshopWindow::mouse_up(int button, double x, double y) {
  if (pending_fit_) return end_fit_wait();
  s_.InputArrived = true;
  if (button != 1 || group().count() == 0) return {};
  const int n = s_.ProfileLength;
  if (s_.PlotMode != "FREE") {
    const auto& rec = active();
    double best = 1e30;
    for (int o = 1; o <= rec.order_count; ++o) {
      const double dist = std::fabs(rec.L(o, 4, column()) - x);
      // The test is strict, so of two centres equally near the lower order number wins.
      if (dist < best) {
        best = dist;
        s_.PreviousOrder = s_.ActiveOrder;
        s_.ActiveOrder = o;
      }
    }
    // A click above the plot also switches the mark of the order just picked: |0 - 1| is 1 and |1
    // - 1| is 0.
    if (y > s_.PlotYMax && s_.ActiveOrder >= 1 && s_.ActiveOrder <= static_cast<int>(s_.OrderMarks.size())) {
      int& m = s_.OrderMarks[static_cast<std::size_t>(s_.ActiveOrder - 1)];
      m = std::abs(m - 1);
    }
    s_.Panels[2] = text::integer_text(s_.ActiveOrder);
    return repaint();
  }
  // Brings a click to a whole row within the profile: 0.3 becomes 1, and a click past the end
  // becomes the last row.
  auto held = [&](double v) { return static_cast<float>(text::round_to_int(std::clamp(v, 1.0, static_cast<double>(n)))); };
  ++s_.FreeClickCount;
  if (s_.FreeClickCount == 1) {
    s_.FreeFirstClick = held(x);
    picture_.line(s_.FreeFirstClick, s_.PlotYMax, s_.FreeFirstClick, s_.PlotYMin, platform::Rgb{0, 255, 255});
    // Returned without repaint(), which would wipe the line that marks the first click.
    return kPicture;
  }
  s_.FreeClickCount = 0;
  const float e = held(x);
  // The second click must lie more than 2 rows to the right: after 100, row 102 is refused and 103
  // accepted. After a refusal the mode is still FREE and the count is back at 0, so the next click
  // counts as the first.
  if (e - s_.FreeFirstClick > 2) {
    s_.PlotXMin = s_.FreeFirstClick;
    s_.PlotXMax = e;
    s_.PlotMode = s_.PreviousPlotMode;
    s_.FullFreeEnabled = true;
    return repaint();
  }
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// Grid
// ---------------------------------------------------------------------------------------------------------

int WorkshopWindow::row_image(int row) const {
  // Gives 0 for the heading row, a row outside the grid or a cell without a number, so callers
  // must test for at least 1 before using the result as an image.
  if (row < 1 || row >= static_cast<int>(s_.Grid.size())) return 0;
  double v = 0;
  if (!read_number(s_.Grid[static_cast<std::size_t>(row)][kColN], v)) return 0;
  return static_cast<int>(v);
}

bool WorkshopWindow::row_marked(int row) const {
  return row >= 1 && row < static_cast<int>(s_.Grid.size()) && s_.Grid[static_cast<std::size_t>(row)][kColSel] == "X";
}

WorkshopEffects WorkshopWindow::grid_mouse_down() {
  s_.GridMouseDown = true;
  return {};
}

WorkshopEffects WorkshopWindow::grid_key_down(int shift) {
  if (pending_fit_) return end_fit_wait();
  s_.InputArrived = true;
  // GridKeyDown is set by a key press with Shift held and cleared by a release that no longer
  // reports Shift.
  if (shift & kShiftMask) s_.GridKeyDown = true;
  return {};
}

WorkshopEffects WorkshopWindow::grid_key_up(int shift) {
  if (!(shift & kShiftMask)) s_.GridKeyDown = false;
  return {};
}

// The column decides: the mark column switches the mark, the number column offers the image as
// reference, and the others make the row's image active.
WorkshopEffects WorkshopWindow::grid_click(int row, int column) {
  if (pending_fit_) return end_fit_wait();
  s_.InputArrived = true;
  const int rows = static_cast<int>(s_.Grid.size());
  if (column == kColSel && row > 0 && row < rows) {
    std::string& cell = s_.Grid[static_cast<std::size_t>(row)][kColSel];
    cell = cell.empty() ? "X" : "";
    return kGrid;
  }
  if (column == kColN && row > 0 && row < rows) {
    const int n = row_image(row);
    double exists = 0;
    // The order count is taken from the cell; an image without orders cannot become the reference.
    read_number(s_.Grid[static_cast<std::size_t>(row)][kColExists], exists);
    if (n < 1 || n > group().count() || exists <= 0) return {};
    const std::string path(text::trim_blanks(c_.chosen != nullptr ? c_.chosen->entry(n).path : std::string()));
    if (c_.dialogs->message("Set File " + path + " as Ref?", " Set as Reference", platform::MessageButtons::YesNo) !=
        platform::Answer::Yes)
      return {};
    // The file itself is needed, not just the limits in memory, because write_report later saves
    // from the reference's database file.
    if (imagebench::FileExists(group().image(n).database_path)) {
      s_.ReferenceImage = n;
      // A label other than the bare "Ref:" is what write_report takes as the sign that a reference
      // is chosen.
      s_.Label1 = "Ref: " + path;
      s_.Command10Enabled = true;
    } else {
      c_.dialogs->message("ERROR: There is no mask file.");
    }
    return kControls;
  }
  s_.GridMouseDown = false;
  if (row < 1 || row >= rows) return {};
  s_.GridRow = row;
  const int n = row_image(row);
  if (n > 0 && n != s_.ActiveImage) return activate_image(n);
  // The image is already active, so there is nothing to read or redraw in the picture.
  return kGrid;
}

WorkshopEffects WorkshopWindow::grid_mouse_up(int row, int column) {
  if (pending_fit_) return {};
  s_.InputArrived = true;
  // Row 0 holds the headings; releasing the mouse there sorts by that column.
  if (row == 0) return sort_grid(column);
  return {};
}

WorkshopEffects WorkshopWindow::grid_selection_changed(int row) {
  if (pending_fit_) return {};
  if (row < 1 || row >= static_cast<int>(s_.Grid.size())) return {};
  s_.GridRow = row;
  // The row's image, by its number: after a sort a row's position says nothing about its image.
  const int n = row_image(row);
  if (n > 0 && n != s_.ActiveImage) return activate_image(n);
  return {};
}

WorkshopEffects WorkshopWindow::sort_grid(int column) {
  if (column < 0 || column >= kGridColumns || s_.Grid.size() < 2) return {};
  // A second sort by the same column turns it to falling order and a third back to rising; another
  // column starts with rising order.
  const int order = (column == s_.SortColumn && s_.SortOrder == 1) ? 2 : 1;
  s_.SortOrder = order;
  auto less = [column](const std::array<std::string, kGridColumns>& a, const std::array<std::string, kGridColumns>& b) {
    const auto& x = a[static_cast<std::size_t>(column)];
    const auto& y = b[static_cast<std::size_t>(column)];
    double u = 0, v = 0;
    // Numbers compare by value, so 9 comes before 10, where the texts would sort the other way
    // round.
    if (read_number(x, u) && read_number(y, v)) return u < v;
    return x < y;
  };
  // The falling order swaps the arguments instead of negating the result, so equal rows compare as
  // equal and the stable sort keeps their sequence. The heading row is left out of both sorts.
  if (order == 1)
    std::stable_sort(s_.Grid.begin() + 1, s_.Grid.end(), less);
  else
    std::stable_sort(s_.Grid.begin() + 1, s_.Grid.end(), [&](const auto& a, const auto& b) { return less(b, a); });
  auto& header = s_.Grid[0];
  // Removes the two-character sign from the column sorted before, "> File" becoming "File". This
  // has to come before the new sign is added, or signs would pile up when the same column is
  // sorted again.
  if (s_.SortColumn >= 0) {
    std::string& h = header[static_cast<std::size_t>(s_.SortColumn)];
    h = h.size() >= 2 ? h.substr(2) : std::string();
  }
  std::string& h = header[static_cast<std::size_t>(column)];
  h = (order == 1 ? "> " : "< ") + h;
  s_.SortColumn = column;
  // The selected row follows the active image to its new place.
  for (int r = 1; r < static_cast<int>(s_.Grid.size()); ++r)
    if (row_image(r) == s_.ActiveImage) s_.GridRow = r;
  return kGrid;
}

// ---------------------------------------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------------------------------------

void WorkshopWindow::set_progress(bool shown, int max, int value) {
  s_.ProgressShown = shown;
  s_.ProgressMax = max;
  s_.ProgressValue = value;
}

// Runs op for the marked rows in the order shown, handing it the image number and not the row.
// With need_orders, images without orders are passed over.
WorkshopEffects WorkshopWindow::on_marked(const std::function<void(int)>& op, bool need_orders) {
  const int n = group().count();
  set_progress(true, n, 0);
  yield();
  for (int r = 1; r <= n; ++r) {
    const int image = row_image(r);
    if (row_marked(r) && image >= 1 && image <= n && (!need_orders || group().image(image).order_count > 0)) op(image);
    s_.ProgressValue = std::max(0, image);
    yield();
  }
  set_progress(false, n, 0);
  WorkshopEffects e = repaint();
  e |= kGrid;
  return e;
}

bool WorkshopWindow::ask_minima_width() {
  if (s_.MinimaWidth < 1) s_.MinimaWidth = 1;
  const auto answer = c_.dialogs->input("Enter minima width (in pixels)", "TELK95: Mask Edit",
                                        general_single(s_.MinimaWidth));
  // A cancelled question counts as 0, so the width becomes 1 with the message, and the calling
  // menu still goes on.
  const double v = answer.cancelled ? 0.0 : text::leading_number(answer.text);
  if (v >= 1 && std::isfinite(v) && v < 1e6) {
    s_.MinimaWidth = static_cast<float>(v);
  } else {
    s_.MinimaWidth = 1;
    // A huge width is named with the whole range, not told that it is below 1.
    c_.dialogs->message(v < 1 ? std::string("Minima width must be >= 1")
                              : text::OutOfRange("Minima width", v, 1, 999999));
  }
  return true;
}

WorkshopEffects WorkshopWindow::zones_menu(int kind, bool selected) {
  if (group().count() == 0) return {};
  // Kind 3 works from the column instead of a width, so nothing is asked.
  if (kind != 3) ask_minima_width();
  const float w = s_.MinimaWidth;
  const int c = column();
  // Width and column are captured by value, so all images of one run get the same ones although
  // on_marked yields between them.
  auto op = [this, kind, w, c](int image) {
    WorkshopImageRecord& r = group().image(image);
    if (kind == 1) MoveMinimaToCenter(r, w);
    else if (kind == 2) MoveMinimaToEdges(r, w);
    else MoveMinimaTelkMode(r, c);
  };
  if (selected) return on_marked(op, true);
  op(s_.ActiveImage);
  return repaint();
}

WorkshopEffects WorkshopWindow::resize_menu(bool selected) {
  if (group().count() == 0) return {};
  // The value is stored before it is tested, so after a refusal key_resize_active finds a fraction
  // below 0.001 and reads Text1 again.
  s_.ResizeYFrac = static_cast<float>(text::leading_number(s_.Text1));
  if (s_.ResizeYFrac < 0.001f) {
    c_.dialogs->message("yFrac must be >= 0.001");
    return kControls;
  }
  s_.Text1 = general_single(s_.ResizeYFrac);
  auto op = [this](int image) {
    WorkshopImageRecord& r = group().image(image);
    r.changed = true;
    // Takes in all orders of the image, where the A key resizes just the active one.
    ResizeApertures(r, column(), s_.ResizeYFrac, 1, r.order_count, s_.RemoveBackground, s_.Readjust);
  };
  if (selected) return on_marked(op, true);
  op(s_.ActiveImage);
  return repaint();
}

WorkshopEffects WorkshopWindow::quick_extraction(bool tilted) {
  if (group().count() == 0) return {};
  const WorkshopImageRecord& rec = active();
  if (rec.order_count < 1) return {};
  if (s_.ActiveOrder < 1 || s_.ActiveOrder > rec.order_count) s_.ActiveOrder = 1;
  read_whole_image();
  // After a failed read the held pixels can belong to another image, and summing them with this
  // record's limits would give a false spectrum.
  if (pixels_.pixels_image() != s_.ActiveImage) return {};
  ResultOf<std::vector<float>> spectrum = Result::failure("");
  if (tilted) {
    const auto& t = s_.TiltSolution;
    // The extraction takes its table as (pixel, order), both from 1, while the solution is read as
    // (order, pixel).
    Matrix<std::int32_t> table(static_cast<std::size_t>(t.pixels), static_cast<std::size_t>(t.orders));
    for (int o = 1; o <= t.orders; ++o)
      for (int x = 1; x <= t.pixels; ++x) table(static_cast<std::size_t>(x), static_cast<std::size_t>(o)) = t.at(o, x);
    spectrum = calcSimpleSum1dlocal_tilted(rec, s_.ActiveOrder, pixels_.pixels(), table);
  } else {
    spectrum = calcSimpleSum1local(rec, s_.ActiveOrder, pixels_.pixels());
  }
  if (!spectrum) {
    c_.dialogs->message(spectrum.message());
    return {};
  }
  if (c_.plot_spectrum) c_.plot_spectrum(*spectrum);
  return {};
}

// Choices that work without images come first; those after the check on `images` use the active
// record or the group. An unknown name does nothing.
WorkshopEffects WorkshopWindow::menu(const std::string& name) {
  if (pending_fit_) return end_fit_wait();
  auto& sh = shared();
  const bool images = group().count() > 0;
  if (name == "menuFull") {
    s_.PlotXMin = 1;
    s_.PlotXMax = s_.ProfileLength;
    s_.FreeClickCount = 0;
    // Drops a Space zoom without restoring its saved range, since the full range has just been
    // set.
    sh.Zoom = std::fabs(sh.Zoom);
    sh.FixedYScale = false;
    return repaint();
  }
  if (name == "menuFree") {
    s_.FullFreeEnabled = false;
    // The second free click puts this mode back once a range is accepted.
    s_.PreviousPlotMode = s_.PlotMode;
    s_.PlotMode = "FREE";
    s_.FreeClickCount = 0;
    return kControls;
  }
  if (name == "menuMinMax" || name == "menu0max") {
    // One flag serves both entries, so choosing one unchecks the other.
    s_.MinMaxChecked = name == "menuMinMax";
    return repaint();
  }
  if (name == "menuBlock4key") {
    sh.Block4key = !sh.Block4key;
    return kControls;
  }
  if (name == "menuSelectAll" || name == "menuUnselectAll") {
    for (std::size_t r = 1; r < s_.Grid.size(); ++r) s_.Grid[r][kColSel] = name == "menuSelectAll" ? "X" : "";
    return kGrid;
  }
  if (name == "menuAllOrders") return panel_click(2);
  // Asks for the window to be closed by the fourth flag; nothing is saved or checked at this
  // point.
  if (name == "menuClose") return WorkshopEffects{false, false, false, true};
  if (!images) return {};
  if (name == "menuRecenter") {
    // Recentering moves the centres, so the block on the 4 key covers it as well.
    if (sh.Block4key) return {};
    active().changed = true;
    RecenterApertures(active(), column());
    return repaint();
  }
  if (name == "menuResenterSelected") {
    if (sh.Block4key) return {};
    return on_marked(
        [this](int image) {
          RecenterApertures(group().image(image), column());
          group().image(image).changed = true;
        },
        true);
  }
  if (name == "menuResize") return resize_menu(false);
  if (name == "menuResizeSelected") return resize_menu(true);
  if (name == "menuMinimaToCenter") return zones_menu(1, false);
  if (name == "menuMinimaToCenterAll") return zones_menu(1, true);
  if (name == "menuMinimaToEdges") return zones_menu(2, false);
  if (name == "menuMinimaToEdgesAll") return zones_menu(2, true);
  if (name == "menuSetZonesTELK") return zones_menu(3, false);
  if (name == "menuSetZonesTELKselected") return zones_menu(3, true);
  if (name == "menuSimpleExtraction") return quick_extraction(false);
  if (name == "menuExtractionWithTilt") return s_.ExtractionWithTiltEnabled ? quick_extraction(true) : WorkshopEffects{};
  if (name == "menuWriteSelected") return write_report();
  return {};
}

// Panels are numbered from 1 here but from 0 in Panels: panel 2 is Panels[1] and panel 4 is
// Panels[3].
WorkshopEffects WorkshopWindow::panel_click(int panel) {
  if (panel == 2) {
    const bool all = s_.Panels[1] != "ALL";
    s_.Panels[1] = all ? "ALL" : "SINGLE";
    s_.AllOrdersChecked = all;
    return kControls;
  }
  if (panel == 4) {
    auto& sh = shared();
    const auto answer = c_.dialogs->input("Enter Zoom region (1-20%)", "Telk95", general(sh.Zoom));
    // A cancelled question or a text without a number keeps the present zoom and shows no message.
    if (!answer.cancelled && text::has_leading_number(answer.text)) {
      const double v = text::leading_number(answer.text);
      if (v > 0 && v <= 20)
        sh.Zoom = v;
      else
        c_.dialogs->message(text::OutOfRange("Zoom region", v, 1, 20), "Telk95");
    }
    s_.Panels[3] = text::format_pattern(sh.Zoom, "#.0") + "%";
    return kControls;
  }
  return {};
}

WorkshopEffects WorkshopWindow::label1_click() {
  // The bare label ends the reference mode of write_report. ReferenceImage stays set, so
  // command10_click can still copy from it.
  s_.Label1 = "Ref:";
  return kControls;
}

WorkshopEffects WorkshopWindow::label3_click() {
  // Forgets the loaded solution and switches tilted extraction off, so that the label, the flag
  // and the table agree.
  auto fail = [this] {
    s_.Label3 = "Tilt Solution:";
    s_.ExtractionWithTiltEnabled = false;
    s_.TiltSolution = orders::TiltTable{};
    return kControls;
  };
  platform::FileRequest req;
  req.title = " Set the Tilt Solution file name";
  req.folder = c_.tilt_folder ? c_.tilt_folder() : std::string();
  req.filter = "All Files (*.*)|*.*|Tilt Solution Files(*.tilt-fds)|*.tilt-fds";
  req.filter_index = 2;
  req.must_exist = true;
  const auto answer = c_.dialogs->open_file(req);
  // Cancelling the file dialog also drops a solution loaded earlier.
  if (answer.cancelled()) return fail();
  const std::string path = answer.path.string();
  s_.TiltSolutionPath = path;
  const std::size_t slash = path.rfind('/');
  if (c_.set_tilt_folder && slash != std::string::npos) c_.set_tilt_folder(path.substr(0, slash));
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size == 0) {
    s_.Label3 = "Tilt Solution:";
    return kControls;
  }
  auto table = orders::ReadTiltFds(path);
  if (!table) {
    // The state is cleared before the message is shown, so the window no longer offers the old
    // solution while the message is open.
    fail();
    c_.dialogs->message(table.message());
    return kControls;
  }
  s_.TiltSolution = std::move(*table);
  s_.Label3 = path;
  s_.ExtractionWithTiltEnabled = true;
  return kControls;
}

// ---------------------------------------------------------------------------------------------------------
// Reference copy and write report
// ---------------------------------------------------------------------------------------------------------

WorkshopEffects WorkshopWindow::command10_click() {
  // Copies the limits of the reference image to the marked images, in memory alone; the files are
  // written later by write_report.
  if (pending_fit_) return end_fit_wait();
  const int n = group().count();
  const int ref = s_.ReferenceImage;
  if (ref < 1 || ref > n) return {};
  const WorkshopImageRecord& source = group().image(ref);
  if (source.order_count < 1) {
    c_.dialogs->message("The reference image has no apertures to copy.");
    return {};
  }
  // Hidden while the loop runs and shown again after it, as the loop yields between images.
  s_.Command10Visible = false;
  yield();
  set_progress(true, n, 0);
  for (int r = 1; r <= n; ++r) {
    const int image = row_image(r);
    // The reference itself is left out, so the limits being copied are not replaced during the
    // loop.
    if (row_marked(r) && image >= 1 && image <= n && image != ref) {
      WorkshopImageRecord& target = group().image(image);
      target.order_count = source.order_count;
      target.changed = true;
      Array3<float> limits(static_cast<std::size_t>(source.order_count), 7, static_cast<std::size_t>(target.columns));
      // The new array has the target's own column count, and the smaller of the two counts keeps
      // the indexes inside both arrays: from 2048 to 1024 columns, columns 1 to 1024 are copied.
      const int columns = std::min(target.columns, source.columns);
      for (int k = 1; k <= 7; ++k)
        for (int o = 1; o <= source.order_count; ++o)
          for (int col = 1; col <= columns; ++col)
            limits(static_cast<std::size_t>(o), static_cast<std::size_t>(k), static_cast<std::size_t>(col)) =
                source.L(o, k, col);
      target.limits = std::move(limits);
      // grid_click reads this cell to decide whether an image may be the reference, so it must
      // follow the new count.
      s_.Grid[static_cast<std::size_t>(r)][kColExists] = text::integer_text(target.order_count);
      yield();
    }
    s_.ProgressValue = r;
    yield();
  }
  // The list is enlarged but not cut, so marks already set are kept.
  if (static_cast<int>(s_.OrderMarks.size()) < source.order_count)
    s_.OrderMarks.resize(static_cast<std::size_t>(source.order_count), 0);
  set_progress(false, n, 0);
  s_.Command10Visible = true;
  yield();
  // Row 0 fits none of the branches for marks, references or images, so this call just notes the
  // input and clears GridMouseDown.
  WorkshopEffects e = grid_click(0, 0);
  e |= repaint();
  e |= kGrid;
  return e;
}

// Saves the marked images and builds a report with one line for each row that names an image, in
// the order shown. The report takes the place of the grid until command6_click.
WorkshopEffects WorkshopWindow::write_report() {
  const int n = group().count();
  s_.GridShown = false;
  s_.Text2.clear();
  s_.ReportShown = true;
  yield();
  const bool reference_mode = s_.Label1 != "Ref:";
  for (int r = 1; r <= n; ++r) {
    const int image = row_image(r);
    if (image < 1 || image > n) continue;
    WorkshopImageRecord& rec = group().image(image);
    s_.Text2 += rec.database_path;
    if (!row_marked(r)) {
      s_.Text2 += "\tNo marked to save. \r\n";
    } else if (reference_mode) {
      // With a reference, marked images are saved whether changed or not, starting from the
      // reference's database file. rec.loaded is the version of the image's own file that the save
      // may replace.
      const Result w = SaveMask(group().image(s_.ReferenceImage).database_path, rec.loaded, group(), image);
      if (w) {
        s_.Text2 += "\tsaved. " + s_.Label1 + "\r\n";
        // Cleared only after a successful save, so a failed one still makes query_unload ask
        // before closing.
        rec.changed = false;
      } else {
        s_.Text2 += "\tnot saved: " + w.message() + "\r\n";
      }
    } else if (rec.changed) {
      // Without a reference the image's own database file is the starting point, so it has to
      // exist.
      if (imagebench::FileExists(rec.database_path)) {
        const Result w = SaveMask(rec.database_path, rec.loaded, group(), image);
        if (w) {
          s_.Text2 += "\tsaved. \r\n";
          rec.changed = false;
        } else {
          s_.Text2 += "\tnot saved: " + w.message() + "\r\n";
        }
      } else {
        s_.Text2 += "\tnot saved: there is no database file to rebuild (choose a reference)\r\n";
      }
    } else {
      s_.Text2 += "\tNo need to save. \r\n";
    }
    yield();
  }
  return kGrid;
}

WorkshopEffects WorkshopWindow::command6_click() {
  s_.ReportShown = false;
  s_.GridShown = true;
  return kGrid;
}

}  // namespace telk::apertures
