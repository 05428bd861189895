/*
 * Runs the graph window: it turns mouse, key and menu events into changes of the shared curve
 * table and view state, then redraws through the plotting routines, passing itself as their host.
 * The workbench mode is asked afresh whenever it matters and decides between the single plot and
 * the nine frames. Handlers that pick a new x-window store it, let SetGraphRange find the y range,
 * and then draw. Free selection and the S/N measurement share one click counter, so handlers that
 * change the mode or frame set it back to 0. The sign of ZoomWidth records whether a zoom is
 * shown, and the last pointer position feeds the key commands. Saving, clipboard and border files
 * work from the same table and view.
 */
#include "imagebench/orders/graph_window.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"

namespace telk::orders {
namespace {

using text::FloatWidth;
using text::round_half_even;

using platform::colour::kLightRed;

// Saturates instead of wrapping: 40000 becomes 32767.
std::int16_t to_int16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

}  // namespace

GraphWindow::GraphWindow(GraphCurves& curves, GraphViewState& view, GraphWindowContext context,
                         platform::Dialogs& dialogs, platform::Progress& progress, GraphWindowView& window)
    : curves_(curves),
      view_(view),
      context_(std::move(context)),
      dialogs_(dialogs),
      progress_(progress),
      window_(window) {}

// Without a workbench_mode callback the window behaves as the single plot.
bool GraphWindow::nine_frame_kind() const {
  return context_.workbench_mode && context_.workbench_mode() == "PROFILE9";
}

// load comes first so that the stored position is applied before the window is shown.
void GraphWindow::show_graph_window() {
  load();
  window_.show_window();
}

// Marks the window as shown before anything else, so the plotting routines do not ask for it
// again. Without a settings file the placement step is skipped.
void GraphWindow::load() {
  view_.GraphWindowShown = true;
  free_selecting_ = false;
  over_visible_ = !nine_frame_kind();
  window_.menus_changed();
  if (context_.settings_file.empty()) return;
  const platform::Profile ini = platform::Profile::load(context_.settings_file);
  // An empty value becomes nullopt instead of 0, which lets place_window tell an unset number from
  // a real one.
  const auto read = [&](const char* key) -> std::optional<double> {
    const std::string value = ini.get("Windowing", key);
    if (value.empty()) return std::nullopt;
    return text::leading_number(value);
  };
  const auto top = read("GraphWindowTop");
  const auto height = read("GraphWindowHeight");
  const auto width = read("GraphWindowWidth");
  const auto left = read("GraphWindowLeft");
  window_.place_window(top, height, width, left);
}

void GraphWindow::resize(int width_px, int height_px) {
  canvas_.resize(width_px, height_px);
  redraw();
}

void GraphWindow::redraw() {
  if (nine_frame_kind()) {
    // Ascending order matters: frame 1 clears the canvas for all nine.
    for (int k = 1; k <= 9; ++k) PlotProfile9Curve(k, curves_, view_, *this);
  } else {
    PlotGraphCurves(curves_, view_, *this);
  }
  window_.refresh();
}

// Converts pixels with the scale left by the last plot, so in the nine-frame kind the values are
// in the active frame's units. key_up uses the stored position as zoom centre and as new y limit.
void GraphWindow::mouse_move(double px, double py) {
  last_mouse_x_ = static_cast<float>(canvas_.from_px_x(px));
  last_mouse_y_ = static_cast<float>(canvas_.from_px_y(py));
  caption_ = "Vector: X=" + text::general_text(last_mouse_x_, FloatWidth::Single) +
             "Y=" + text::general_text(last_mouse_y_, FloatWidth::Single);
  window_.set_caption(caption_);
}

void GraphWindow::mouse_down(int buttons, double /*px*/, double /*py*/) {
  if ((buttons & kRightButton) == 0) return;
  nine_items_visible_ = nine_frame_kind();
  window_.menus_changed();
}

// Serves three gestures, tried in this order: a free selection of an x-window by two clicks, an
// S/N measurement by two shift-clicks in the single plot, and the choice of the active frame by a
// shift-click in the nine-frame kind. An armed free selection takes a click with any button before
// shift is looked at.
void GraphWindow::mouse_up(int buttons, bool shift_alone, double px, double py) {
  const double x = canvas_.from_px_x(px);
  const double y = canvas_.from_px_y(py);
  if (buttons != 0 && free_selecting_) {
    ++click_count_;
    const std::int32_t c = static_cast<std::int32_t>(round_half_even(x));
    if (click_count_ == 1) {
      first_click_x_ = c;
      return;
    }
    // After a first click at 100, a second at 102 starts the selection over, while one at 103 is
    // accepted.
    if (std::abs(c - first_click_x_) <= 2) {
      click_count_ = 0;  // too close: two more clicks are needed
      return;
    }
    std::int32_t start = std::min(c, first_click_x_);
    std::int32_t end = std::max(c, first_click_x_);
    // Selection mode ends and the menus are enabled again before the table is checked, so an empty
    // table cannot leave the window armed.
    free_selecting_ = false;
    click_count_ = 0;
    free_full_enabled_ = true;
    window_.menus_changed();
    if (!has_curves()) return;
    const int first = table_first(), last = table_last();
    // A selection wholly outside the table turns into the full range. For a table of 1..500,
    // clicks at 600 and 700 give start = 1 and end = 500, and clicks at -20 and -5 give the same.
    if (start < first) start = first;
    if (start >= last) start = first;
    if (end > last) end = last;
    if (end < first) end = last;
    // The window goes to the single plot's range and to the active frame alike, so either kind of
    // plot picks it up.
    view_.ViewXFrom = to_int16(start);
    view_.ViewXTo = to_int16(end);
    view_.left(view_.ActiveFrame) = to_int16(start);
    view_.right(view_.ActiveFrame) = to_int16(end);
    SetGraphRange(start, end, view_.ActiveFrame, curves_, view_);
    redraw();
    return;
  }
  if (!shift_alone) return;
  if (!nine_frame_kind()) {
    ++click_count_;
    const std::int32_t c = static_cast<std::int32_t>(round_half_even(x));
    if (click_count_ == 1) {
      first_click_x_ = c;
      return;
    }
    if (std::abs(c - first_click_x_) >= 3) {
      // CalculateSN takes its borders by reference and may move them into the table, hence the
      // named copies. Its return value is not needed here, because it draws the result itself.
      std::int16_t x1 = to_int16(std::min(c, first_click_x_));
      std::int16_t x2 = to_int16(std::max(c, first_click_x_));
      CalculateSN(x1, x2);
    }
    click_count_ = 0;
    return;
  }
  // Gives the 1-based third of the extent that the offset falls in: offset 150 in an extent of 360
  // gives d = 120, 150 / 120 truncated is 1, so cell 2. The absolute value makes the result
  // independent of the direction of the scale. An extent whose third rounds to 0 yields no cell
  // and so no division by zero.
  const auto cell = [](double offset, double extent) -> std::optional<std::int64_t> {
    const std::int64_t d = round_half_even(extent / 3.0);
    if (d == 0) return std::nullopt;
    // Held first: |INT64_MIN| does not exist.
    return std::llabs(text::divide_truncating(round_half_even(std::clamp(offset, -1e15, 1e15)), d)) + 1;
  };
  const auto column = cell(x - canvas_.scale_left(), canvas_.scale_width());
  const auto row = cell(y - canvas_.scale_top(), canvas_.scale_height());
  if (!column || !row) return;
  // Column 3 in row 2 gives frame 3 + 3 * 1 = 6. A pointer outside the grid can give a number
  // beyond 9 and is ignored.
  const std::int64_t k = *column + 3 * (*row - 1);
  if (k < 1 || k > 9) return;
  view_.ActiveFrame = static_cast<std::uint8_t>(k);
  click_count_ = 0;
  // A positive width ends the zoom state, so the next press of key 32 zooms the new frame instead
  // of putting the old frame's saved borders into it.
  view_.ZoomWidth = std::abs(view_.ZoomWidth);
  redraw();
}

void GraphWindow::draw_after_range_change() {
  if (nine_frame_kind()) {
    for (int k = 1; k <= 9; ++k) PlotProfile9Curve(k, curves_, view_, *this);
    window_.refresh();
  } else {
    PlotGraphCurves(curves_, view_, *this);
    window_.refresh();
  }
}

// Key 32 switches the zoom on and off. With shift, key 66 takes the last pointer y as the lower y
// limit and key 84 takes it as the upper one.
void GraphWindow::key_up(int key_code, bool shift_alone) {
  if (key_code == 32) {
    const bool nine = nine_frame_kind();
    const int active = view_.ActiveFrame;
    // A negative width means that a zoom is shown: make it positive again and bring back the
    // x-window saved when the zoom began.
    if (view_.ZoomWidth < 0) {
      view_.ZoomWidth = -view_.ZoomWidth;
      const std::int16_t from = to_int16(round_half_even(saved_from_));
      const std::int16_t to = to_int16(round_half_even(saved_to_));
      if (nine) {
        view_.left(active) = from;
        view_.right(active) = to;
      } else {
        view_.ViewXFrom = from;
        view_.ViewXTo = to;
      }
      SetGraphRange(from, to, active, curves_, view_);
      draw_after_range_change();
      return;
    }
    // Zero has no usable sign, so a zoom of width 0 could not be switched off again.
    if (view_.ZoomWidth == 0 || !has_curves()) return;
    free_selecting_ = false;
    click_count_ = 0;
    // Must be saved before the window below overwrites these borders; they are what the next press
    // restores.
    saved_from_ = nine ? view_.left(active) : view_.ViewXFrom;
    saved_to_ = nine ? view_.right(active) : view_.ViewXTo;
    const double zoom = view_.ZoomWidth;
    // With a width of 20 and the pointer at 100, h is 10 and the window 90..110. Truncation gives
    // a width of 21 the same window.
    const std::int64_t h = text::divide_truncating(round_half_even(zoom), 2);
    std::int64_t from = round_half_even(last_mouse_x_ - static_cast<double>(h));
    std::int64_t to = round_half_even(last_mouse_x_ + static_cast<double>(h));
    // Kept within the stored curves, whose first x need not be 1.
    const int first = table_first(), last = table_last();
    // At the left end the window is shifted, not cut: with the pointer at 5 and a table starting
    // at 1, from = -5 becomes 1 and to becomes 21.
    if (from < first) {
      from = first;
      to = round_half_even(first + zoom);
    }
    if (from > last) {
      to = last;
      from = round_half_even(last - zoom);
    }
    if (to > last) {
      to = last;
      from = round_half_even(last - zoom);
    }
    // Needed when the table is narrower than the zoom. For a table of 1..15, width 20 and the
    // pointer at 8, the steps above give to = 15 and from = -5, which ends as 1..15.
    if (from < first) from = first;
    view_.ZoomWidth = -view_.ZoomWidth;
    if (nine) {
      view_.left(active) = to_int16(from);
      view_.right(active) = to_int16(to);
    } else {
      view_.ViewXFrom = to_int16(from);
      view_.ViewXTo = to_int16(to);
    }
    SetGraphRange(static_cast<int>(from), static_cast<int>(to), active, curves_, view_);
    draw_after_range_change();
    return;
  }
  if (!shift_alone) return;
  if (key_code == 66) {
    curves_.ymin = last_mouse_y_;
  } else if (key_code == 84) {
    curves_.ymax = last_mouse_y_;
  } else {
    return;
  }
  // Drawn without SetGraphRange, which would compute the y range from the data and overwrite the
  // limit just set.
  PlotGraphCurves(curves_, view_, *this);
  window_.refresh();
}

// Empties the table's x range, the highlight and the title whether or not a position can be
// stored. Without a normal placement the stored one is left alone.
void GraphWindow::query_unload(const std::optional<GraphWindowPlace>& normal_place) {
  curves_.first_x = GraphCurves::kEmptyFirstX;
  curves_.last_x = 0;
  view_.HighlightLastTwo = false;
  view_.GraphTitle = " ";
  if (!normal_place || context_.settings_file.empty()) return;
  platform::Profile ini = platform::Profile::load(context_.settings_file);
  // Narrowed to float first, so the text holds the digits of a single and not the long tail of a
  // double.
  const auto number = [](double v) { return text::general_text_leading_zero(static_cast<float>(v), FloatWidth::Single); };
  ini.set("Windowing", "GraphWindowTop", number(normal_place->top));
  ini.set("Windowing", "GraphWindowLeft", number(normal_place->left));
  ini.set("Windowing", "GraphWindowWidth", number(normal_place->width));
  ini.set("Windowing", "GraphWindowHeight", number(normal_place->height));
  // A failed save is reported but does not hold up the closing, as nothing is returned to the
  // caller.
  if (Result r = ini.save(); !r) dialogs_.message(r.message());
}

// With the flag cleared, the next plot call opens the window again through show_graph_window.
void GraphWindow::unload() {
  view_.GraphWindowShown = false;
  curves_.reset();
}

// Leaves free selection and zoom even when the table is empty; the return to the full x range
// needs curves. The saved zoom borders are not restored, since the full range replaces them.
void GraphWindow::menu_full() {
  free_selecting_ = false;
  click_count_ = 0;
  view_.ZoomWidth = std::abs(view_.ZoomWidth);
  free_full_enabled_ = true;
  window_.menus_changed();
  if (!has_curves()) return;
  view_.ViewXFrom = to_int16(table_first());
  view_.ViewXTo = to_int16(table_last());
  SetGraphRange(table_first(), table_last(), view_.ActiveFrame, curves_, view_);
  redraw();
}

// Arms the two-click selection that mouse_up completes. free_full_enabled_ stays false until the
// second click is accepted or menu_full ends the mode.
void GraphWindow::menu_free() {
  free_selecting_ = true;
  click_count_ = 0;
  free_full_enabled_ = false;
  window_.menus_changed();
}

// Changes the table itself and not just the picture, so later saves and clipboard copies contain
// the reversed curve. Calling it a second time restores the order.
void GraphWindow::menu_over_last_vector() {
  if (!has_curves()) return;
  const int n = curves_.count;
  const int first = table_first(), last = table_last();
  // Reverses the last curve over the stored x range.
  for (int x = first, y = last; x < y; ++x, --y) std::swap(curves_.at(x, n), curves_.at(y, n));
  free_selecting_ = false;
  click_count_ = 0;
  SetGraphRange(first, last, view_.ActiveFrame, curves_, view_);
  view_.ViewXFrom = to_int16(first);
  view_.ViewXTo = to_int16(last);
  redraw();
}

std::filesystem::path GraphWindow::start_folder() const {
  if (!context_.default_path) return {};
  return context_.default_path();
}

void GraphWindow::menu_save_fits() {
  if (!has_curves()) return;
  platform::FileRequest request;
  request.folder = start_folder();
  request.filter = "All Files (*.*)|*.*| Real*4 FITS file (*.fits)|*.fits";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  const platform::FileAnswer file = dialogs_.save_file(request);
  if (file.cancelled()) return;
  const std::string default_object = context_.object_name ? context_.object_name() : std::string();
  const platform::InputAnswer answer =
      dialogs_.input("Enter Object name (to be used in the Header)\r\n Note: No more than 10 symbols",
                     "STAR(OBJECT) name", default_object);
  // Cancelling this question does not cancel the save: the file is then written under the name
  // NoName. The name is brought to a width of 10 below.
  std::string object = answer.cancelled || answer.text.empty() ? std::string("NoName") : answer.text;
  object = text::fixed_width(object, 10);

  const int first = table_first(), last = table_last();
  const int pixels = last - first + 1;
  // One row per curve, x running fastest. With 100 pixels, the point first + 3 of curve 2 lies at
  // 1 * 100 + 3 = 103.
  std::vector<float> data(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(curves_.count));
  for (int n = 1; n <= curves_.count; ++n)
    for (int x = first; x <= last; ++x)
      data[static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(pixels) + static_cast<std::size_t>(x - first)] =
          curves_.value(x, n);
  if (context_.fits == nullptr) return;
  imagebench::ExtractionFitsSettings& settings = context_.fits->extraction.settings;
  // These settings are shared with other users of the context, so they are switched off for this
  // one write and put back before its outcome is reported.
  const bool only_order = settings.OnlyOrderToSave, each_strip = settings.SaveEachStrip;
  settings.OnlyOrderToSave = false;
  settings.SaveEachStrip = false;
  std::int32_t header_bytes = 0;
  // Written under the file's pair: a program that holds it makes the save wait (or refuse, naming the file).
  const PairRewrite held(file.path);
  const bool written = context_.fits->WriteExtractedOrdersFits(
      held, file.path, header_bytes, pixels, curves_.count, context_.aperture ? context_.aperture() : 1, data, object,
      context_.mask_type ? context_.mask_type() : std::string(), "NO", "SIMPLE", false, "", 0);
  settings.OnlyOrderToSave = only_order;
  settings.SaveEachStrip = each_strip;
  window_.yield();
  if (!written) dialogs_.message("File " + file.path.string() + " was not written.", "ERROR");
}

// Builds the text of the whole stored x range, not of the visible part. A single curve gets a
// quoted header with the number of points and one x, value pair per line; several curves get a
// header naming N1, N2 and so on, with one line per x holding all their values.
std::string GraphWindow::table_text() const {
  if (!has_curves()) return {};
  const int first = table_first(), last = table_last();
  std::string out;
  if (curves_.count == 1) {
    // A table over 1..500 gives the quoted header WII N500.
    out += "\"WII N" + text::integer_text(last - first + 1) + "\"\r\n";
    for (int x = first; x <= last; ++x) {
      text::PrintLine line;
      line.add_zoned_integer(x);
      line.add_zoned(curves_.value(x, 1), FloatWidth::Single);
      out += line.text() + "\r\n";
    }
    return out;
  }
  out += "WII";
  for (int n = 1; n <= curves_.count; ++n) out += " N" + text::integer_text(n);
  out += "\r\n";
  for (int x = first; x <= last; ++x) {
    text::PrintLine line;
    line.add_joined_integer(x);
    for (int n = 1; n <= curves_.count; ++n) line.add_joined(curves_.value(x, n), FloatWidth::Single);
    out += line.text() + "\r\n";
  }
  return out;
}

// Reports the earlier state through was_visible, which the caller must hand to
// show_mask_tool_again when its work is done. Without the visibility callback the tool counts as
// hidden.
void GraphWindow::hide_mask_tool(bool& was_visible) {
  was_visible = context_.mask_tool_visible && context_.mask_tool_visible();
  if (was_visible && context_.set_mask_tool_visible) context_.set_mask_tool_visible(false);
  window_.yield();
}

void GraphWindow::show_mask_tool_again(bool was_visible) {
  // Shown again only when it was shown before (and never over the mask editor).
  const bool editing = context_.workbench_mode && context_.workbench_mode() == "EDIT MASK";
  if (was_visible && !editing && context_.set_mask_tool_visible) context_.set_mask_tool_visible(true);
  window_.yield();
}

void GraphWindow::menu_save_txt() {
  if (!has_curves()) return;
  bool was_visible = false;
  hide_mask_tool(was_visible);
  platform::FileRequest request;
  request.folder = start_folder();
  request.filter = "All Files (*.*)|*.*|TAB (*.tab)|*.tab";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  const platform::FileAnswer file = dialogs_.save_file(request);
  if (!file.cancelled()) {
    // The name is the user's: over an existing spectrum the table goes through the pair's write path, and an FDS
    // file that spectrum named beside it is kept aside.
    if (Result r = write_output(PairRewrite(file.path), file.path, table_text(), ReplacedFds::kept_aside); !r)
      dialogs_.message(r.message(), "ERROR");
  }
  // Reached after a cancelled dialog and after a failed write too, so the mask tool does not stay
  // hidden.
  show_mask_tool_again(was_visible);
}

// Copies the last curve only, over the part of the single plot's x range that lies inside the
// table. A range wholly outside gives an empty text.
std::string GraphWindow::clipboard_text() const {
  if (!has_curves()) return {};
  const int n = curves_.count;
  const int from = std::max<int>(view_.ViewXFrom, table_first());
  const int to = std::min<int>(view_.ViewXTo, table_last());
  std::string out;
  for (int x = from; x <= to; ++x)
    out += text::format_pattern(x, "0.0") + "\t" +
           text::format_pattern(curves_.value(x, n), "0.0000", FloatWidth::Single) + "\r\n";
  return out;
}

void GraphWindow::menu_to_clipboard() {
  if (!has_curves()) return;
  bool was_visible = false;
  hide_mask_tool(was_visible);
  progress_.begin("Processing...");
  const int from = view_.ViewXFrom, to = view_.ViewXTo;
  const std::string text = clipboard_text();
  const int span = std::max(1, to - from + 1);
  // A range of 1..500 advances by 5 and makes 100 reports, from 0 to 99 percent. The inner max
  // keeps the step at 1 for spans under 100, where the division gives 0 and the loop would never
  // end.
  for (int x = from; x <= to; x += std::max(1, span / 100))
    progress_.report(static_cast<int>(100.0 * (x - from) / span));
  if (context_.clipboard != nullptr) context_.clipboard->set_text(text);
  progress_.end();
  show_mask_tool_again(was_visible);
}

void GraphWindow::menu_empty() {
  curves_.empty();
  // Cleared here directly, because the plotting routines return before clearing when the table has
  // no curves.
  canvas_.clear();
  window_.refresh();
}

// Like the shift-click in mouse_up, drops a half-finished pair of clicks and the zoom state, both
// of which belong to the frame left behind.
void GraphWindow::menu_set_active(int frame) {
  if (frame < 1 || frame > 9) return;
  view_.ActiveFrame = static_cast<std::uint8_t>(frame);
  click_count_ = 0;
  view_.ZoomWidth = std::abs(view_.ZoomWidth);
  if (frame == 9) free_selecting_ = false;
  redraw();
}

// Writes nine lines in frame order, left border then right, which is the order menu_load_borders
// relies on.
void GraphWindow::menu_save_borders() {
  std::string out;
  for (int k = 1; k <= 9; ++k) {
    text::PrintLine line;
    line.add_zoned_integer(view_.left(k));
    line.add_zoned_integer(view_.right(k));
    out += line.text() + "\r\n";
  }
  if (Result r = write_file_atomically(borders_file(), out); !r) dialogs_.message(r.message(), "ERROR");
}

// Checks the whole file before touching the view, so a missing, unreadable, short or malformed
// file leaves all borders as they were.
void GraphWindow::menu_load_borders() {
  const std::filesystem::path path = borders_file();
  if (!platform::file_exists(path)) {
    dialogs_.message("No saved borders...");
    return;
  }
  const auto bytes = read_file_bytes(path);
  if (!bytes) {
    dialogs_.message(bytes.message());
    return;
  }
  // All eighteen numbers are read before any frame changes. Items are separated by blanks, tabs, commas and
  // line ends.
  std::vector<std::int16_t> numbers;
  std::string item;
  bool bad = false;
  // Ends the current item. After the first bad item or the eighteenth number, further items are
  // dropped, so one message at most comes from here and trailing text does no harm.
  const auto take = [&] {
    if (item.empty() || numbers.size() >= 18 || bad) {
      item.clear();
      return;
    }
    const text::LeadingNumber number = text::parse_leading_number(item);
    // The length test refuses an item such as 12abc, whose leading number parses; the floor test
    // refuses 3.5; the range test protects the cast to 16 bits.
    if (!number.found || number.length != item.size() || number.value != std::floor(number.value) ||
        number.value < -32768 || number.value > 32767) {
      dialogs_.message(path.string() + ": \"" + item + "\" is not a frame border; the borders stay as they are.");
      bad = true;
    } else {
      numbers.push_back(static_cast<std::int16_t>(number.value));
    }
    item.clear();
  };
  for (const char ch : *bytes) {
    if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n')
      take();
    else
      item += ch;
  }
  // Takes the final number when the file does not end in a separator.
  take();
  if (bad) return;
  if (numbers.size() < 18) {
    dialogs_.message(path.string() + " holds " + std::to_string(numbers.size()) +
                     " numbers instead of 18; the borders stay as they are.");
    return;
  }
  for (int k = 1; k <= 9; ++k) {
    // Frame 5 takes the numbers at positions 8 and 9, counted from 0.
    view_.left(k) = numbers[static_cast<std::size_t>(2 * (k - 1))];
    view_.right(k) = numbers[static_cast<std::size_t>(2 * (k - 1) + 1)];
  }
  for (int k = 1; k <= 9; ++k) {
    SetGraphRange(view_.left(k), view_.right(k), k, curves_, view_);
    PlotProfile9Curve(k, curves_, view_, *this);
  }
  window_.refresh();
}

void GraphWindow::menu_zoom_width() {
  const int width = has_curves() ? table_last() - table_first() + 1 : curves_.last_x;
  const platform::InputAnswer answer = dialogs_.input(
      "Input the Zoom width in pixels. Must be in the range  (5 - " + text::integer_text(width / 2) + ")",
      "Telk95:GraphWindow", text::general_text(view_.ZoomWidth));
  // 5 is also the result of a cancelled or empty answer; the earlier width is not kept. The stored
  // value is positive in each case, which ends a zoom state.
  double zoom = 5.0;
  if (!answer.cancelled && !answer.text.empty()) {
    zoom = std::abs(text::leading_number(answer.text));
    if (zoom < 5.0) zoom = 5.0;
    // Half the table is the upper limit: 500 points allow 250. With 7 points the limit is 3.5, and
    // the next line lifts it back to 5.
    if (zoom > width / 2.0) zoom = width / 2.0;
    if (zoom < 5.0) zoom = 5.0;  // a table narrower than ten points
  }
  view_.ZoomWidth = zoom;
  if (context_.zoom_width_changed) context_.zoom_width_changed(zoom);
}

// Measures mean over standard deviation of a single curve between two borders, draws the borders
// and levels, and prints the ratio below the box. The borders are moved into the curve and put in
// ascending order in the caller's variables. Gives nullopt when the table does not hold exactly
// one curve, when the borders coincide, or when there is no finite ratio.
std::optional<double> GraphWindow::CalculateSN(std::int16_t& x1, std::int16_t& x2) {
  if (curves_.count != 1) return std::nullopt;
  const int first = table_first();
  const int last = std::min<int>(curves_.curve_last_x[0], table_last());
  if (x1 < first) x1 = to_int16(first);
  if (x2 < first) x2 = to_int16(first);
  if (x1 > last) x1 = to_int16(last);
  if (x2 > last) x2 = to_int16(last);
  // Two different borders guarantee at least two points, so the division by x2 - x1 below is never
  // by zero.
  if (x1 == x2) return std::nullopt;
  if (x2 < x1) std::swap(x1, x2);
  const double ymin = curves_.ymin, ymax = curves_.ymax;

  canvas_.set_line_style(platform::LineStyle::Dot);
  canvas_.line(x1, ymin, x1, ymax, kLightRed);
  canvas_.line(x2, ymin, x2, ymax, kLightRed);
  double sum = 0.0;
  for (int x = x1; x <= x2; ++x) sum += curves_.value(x, 1);
  const double mean = sum / (x2 - x1 + 1);
  double squares = 0.0;
  for (int x = x1; x <= x2; ++x) squares += (curves_.value(x, 1) - mean) * (curves_.value(x, 1) - mean);
  // The sample deviation, dividing by one less than the number of points. Values 9, 10, 11 have
  // mean 10 and squares 2, so sigma is 1 and the ratio 10.
  const double sigma = std::sqrt(squares / (x2 - x1));
  for (double level : {mean + sigma, mean, mean - sigma}) canvas_.line(x1, level, x2, level, kLightRed);
  // Back to solid, or the next curves and ticks would be dotted.
  canvas_.set_line_style(platform::LineStyle::Solid);

  // c is the bottom margin of the single plot, a tenth of the y range; p turns pixels into y
  // units, so b is 19 pixels expressed in the plot's units. A zero divisor gives p = 0.
  const double c = (ymax - ymin) / 10.0;
  const int height_px = window_.outer_height_px() > 0 ? window_.outer_height_px() : canvas_.height();
  const double p = height_px - 24 - 60 != 0 ? (ymax - ymin) / (height_px - 24 - 60) : 0.0;
  const double b = 19.0 * p;
  // Fills the strip in the background colour so that an earlier, differently long result does not
  // show through the new one.
  canvas_.box(x1, ymin - (c + b) / 4.0, x2, ymin - c - b, canvas_.back_colour(), true);
  canvas_.move_to(x1, ymin - (c + b) / 4.0);
  std::optional<double> ratio;
  // A constant stretch has sigma 0; it is shown as n/a and returned as nullopt instead of an
  // infinite ratio.
  if (sigma > 0.0 && std::isfinite(mean / sigma)) {
    // Rounded to one decimal: 12.34 becomes 123 and then 12.3. Text and return value use the same
    // rounded number.
    ratio = static_cast<double>(round_half_even(mean / sigma * 10.0)) / 10.0;
    last_sn_text_ = "S/N=" + text::general_text(*ratio);
  } else {
    last_sn_text_ = "S/N=n/a";
  }
  PrintRotatedText(0, canvas_, "Arial", 8.0f, last_sn_text_);
  window_.refresh();
  return ratio;
}

}  // namespace telk::orders
