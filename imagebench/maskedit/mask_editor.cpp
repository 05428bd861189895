// The mask editor's frame: loading and finishing, the settings it reads and writes, the cross-cut position, the
// menus, the status bar and the small handlers of the background-fit frames; and the single-order commands.
#include "common/checked_integer.hpp"
#include "imagebench/image/missing_pixels.hpp"
#include "imagebench/maskedit/mask_editor.hpp"

#include <algorithm>
#include <cmath>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/number_range.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/extraction/order_sums.hpp"
#include "imagebench/maskedit/pixel_rounding.hpp"
#include "imagebench/maskedit/single_order.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "platform/profile.hpp"

namespace telk::maskedit {

namespace {

constexpr const char* kMissing = "\x01";  // fallback that no stored value equals

// A Boolean key: "True"/"False" or a number (nonzero is True).
bool read_bool(const platform::Profile& ini, const char* section, const char* key, bool fallback) {
  // The fallback covers a missing key only. A key that is present but cannot be read as a truth
  // value gives false, even where the fallback is true.
  const std::string v = ini.get(section, key, kMissing);
  if (v == kMissing) return fallback;
  return text::settings_truth(text::trim_blanks(v)).value_or(false);
}

// Returns nullopt only for a missing key, so that callers can tell "not stored" from a stored 0.
std::optional<double> read_number(const platform::Profile& ini, const char* section, const char* key) {
  const std::string v = ini.get(section, key, kMissing);
  if (v == kMissing) return std::nullopt;
  return text::leading_number(v);
}

}  // namespace

// The canvas starts at 0 x 0 and gets its real size from the resize() at the end of load().
MaskEditor::MaskEditor(MaskEditorContext context, platform::Dialogs& dialogs)
    : c_(std::move(context)), dialogs_(dialogs), canvas_(0, 0, platform::Rgb{0, 0, 0}) {}

// Without an image both sizes are 0, which makes pixel() answer 0 for every position.
int MaskEditor::naxis1() const { return c_.image ? static_cast<int>(c_.image->size1()) : 0; }
int MaskEditor::naxis2() const { return c_.image ? static_cast<int>(c_.image->size2()) : 0; }

// Columns and orders count from 1. A position outside the table gives 0 instead of an access out
// of range; k is passed on unchecked, so the caller must give a valid limit number.
float MaskEditor::limit(int column, int order, int k) const {
  const orders::ApertureTable& t = *c_.table;
  if (column < 1 || column > t.width() || order < 1 || order > t.order_count()) return 0.0F;
  return t.at(column, order, k);
}

float MaskEditor::pixel(int column, int row) const {
  if (column < 1 || column > naxis1() || row < 1 || row > naxis2()) return 0.0F;
  return (*c_.image)(static_cast<std::size_t>(column), static_cast<std::size_t>(row));
}

// An empty ini path switches storing off altogether.
void MaskEditor::write_ini(std::initializer_list<IniKey> keys) {
  if (c_.ini_path.empty()) return;
  // Read once, write once; a value already stored leaves the file untouched, as a key a name could not be set for.
  platform::Profile ini = platform::Profile::load(c_.ini_path);
  bool changed = false;
  for (const IniKey& k : keys) {
    if (auto current = ini.find(k.section, k.key, std::string::npos); current && *current == k.value) continue;
    // set() stands to the left of || on purpose: the other way round, the first change would
    // short-circuit the rest and the later keys would never be set.
    changed = ini.set(k.section, k.key, k.value) || changed;
  }
  if (changed) (void)ini.save();
}

void MaskEditor::write_ini(const char* section, const char* key, const std::string& value) {
  write_ini({{section, key, value}});
}

void MaskEditor::set_panel_zoom_general() { ui_.panels[3] = text::general_text(c_.shared->Zoom) + "%"; }

void MaskEditor::set_label1() { ui_.label1 = "CROSS CUT: X=" + text::integer_text(c_.cut->column); }

// --- loading ---------------------------------------------------------------------------------------------------

void MaskEditor::load(int client_w, int client_h, int outer_h) {
  // The order of the steps matters: settings are read first, the editor state is then reset, the
  // boxes and options are filled from both, and resize() comes last because it paints with all of
  // it.
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  extraction::ExtractionSettings& ex = *c_.extraction;
  const platform::Profile ini = platform::Profile::load(c_.ini_path);
  const int n2 = naxis2();
  // 1. Margins of order finding; each one checked on its own.
  for (auto [key, field] : {std::pair{"marginY1", &sh.marginY1}, std::pair{"marginY2", &sh.marginY2}}) {
    if (const auto v = read_number(ini, "MaskCreate", key)) {
      // A margin that is negative or above a quarter of the image height becomes 0; it is not cut
      // to the nearest allowed value. With 2048 rows, 512 is kept and 513 gives 0. A missing key
      // leaves the shared value as it was.
      int m = text::round_to_int16(*v);
      if (m < 0) m = 0;
      if (static_cast<double>(n2) / 4.0 < m) m = 0;
      *field = static_cast<std::int16_t>(m);
    }
  }
  // 2.
  ui_.label14 = "Y1 Y2 margins: " + text::integer_text(sh.marginY1) + " " + text::integer_text(sh.marginY2);
  // 3.
  const auto v3 = read_number(ini, "MaskEditWindow", "SplineDeg_L");
  ui_.text3 = v3 ? text::general_text(*v3) : "3";
  const auto v4 = read_number(ini, "MaskEditWindow", "MaxIt");
  ui_.text4 = v4 ? text::general_text(*v4) : "3";
  // 4.
  sh.Block4key = read_bool(ini, "Block4key", "Block4key", true);
  ui_.block4key_checked = sh.Block4key;
  ui_.recenter_enabled = !sh.Block4key;
  // 5.
  {
    const std::string m = ini.get("Extraction", "MethodOfxFit", kMissing);
    // Only a missing key gives SPLINE3. An unknown stored name is kept, and step 15 then selects
    // no option for it.
    ex.MethodOfxFit = m == kMissing ? "SPLINE3" : m;
  }
  // 6.
  ex.Smoo7BeforeFindingMinOrMed = read_bool(ini, "MaskEditWindow", "Smoo7BeforeFindingMinOrMed", false);
  ui_.check2 = ex.Smoo7BeforeFindingMinOrMed;
  ex.Smoo7alongXbckg = read_bool(ini, "MaskEditWindow", "Smoo7alongXbckg", false);
  ui_.check3 = ex.Smoo7alongXbckg;
  // 7.
  {
    const std::string m = ini.get("MaskEditWindow", "SearchMinMethod", kMissing);
    // Any stored word other than MEDIAN counts as MIN, while a missing key keeps the method
    // already in the settings.
    if (m != kMissing) ex.SearchMinMethod = (m == "MEDIAN" || m == "MIN") ? m : "MIN";
    ui_.search_min_is_min = ex.SearchMinMethod == "MIN";
  }
  // 8.
  for (auto [key, field] : {std::pair{"SearchMinByY", &ex.SearchMinByY}, std::pair{"SearchMinByX", &ex.SearchMinByX}}) {
    const auto v = read_number(ini, "Extraction", key);
    // Missing gives 1, negative gives 0.
    int m = v ? text::round_to_int16(*v) : 1;
    if (m < 0) m = 0;
    *field = static_cast<std::int16_t>(m);
  }
  ui_.text11 = text::integer_text(ex.SearchMinByY);
  ui_.text10 = text::integer_text(ex.SearchMinByX);
  // 9.
  s_ = MaskEditorState{};
  // The plot runs along a column, so the full range is 1 to the number of rows.
  s_.PlotFrom = 1.0;
  s_.PlotTo = n2;
  s_.NumberOfPeaks = 1;
  s_.ToolMode = kModeEdit;
  // A negative Zoom marks a Space zoom in force. A freshly loaded editor has none, so zero and
  // negative values both start again at 1.
  if (sh.Zoom <= 0) sh.Zoom = 1.0;
  s_.OrderCount = static_cast<std::int16_t>(c_.table->order_count());
  s_.ActiveOrder = 1;
  s_.ActiveMark = 1;
  sh.FixedYScale = false;
  // 10.
  s_.EditAll = false;
  ui_.panels[1] = "SINGLE";
  set_panel_zoom_general();
  ui_.panel3_tip = "Active Order";
  ui_.panels[2] = text::integer_text(s_.ActiveOrder);
  ui_.panels[4] = text::integer_text(s_.NumberOfPeaks);
  ui_.panels[5] = c_.table->mask_type;
  ui_.analyzator_checked = c_.table->mask_type == orders::kMaskTypeAnalizator;
  // 11.
  set_label1();
  // 12.
  if (c_.place_top) {
    // Only place_top is tested, so the four place pointers must be set together or not at all.
    ui_.top_twips = *c_.place_top;
    ui_.left_twips = *c_.place_left;
    ui_.height_twips = *c_.place_height;
    ui_.width_twips = *c_.place_width;
  }
  // 13.
  ui_.frame1_visible = false;
  ui_.frame_cmd_visible = false;
  s_.Modified = false;
  // 14.
  ui_.text_spline_deg = text::general_text(ex.SplineDegX);
  ui_.text_spline_deg_max_iter = text::general_text(ex.SplineDegXMaxIter);
  ui_.text7 = text::integer_text(ex.DistBetweenYCuts);
  ui_.text8 = ui_.text5 = text::integer_text(ex.VertX1);
  ui_.text9 = ui_.text6 = text::integer_text(ex.VertX2);
  // 15. Choosing an option from code runs its handler.
  ui_.x_method_option = 0;
  ui_.label17_visible = false;
  if (ex.MethodOfxFit == "POLY3") click_option(6);
  else if (ex.MethodOfxFit == "SPLINE3") click_option(7);
  else if (ex.MethodOfxFit == "SPLINEINTERPOL") click_option(4);
  // 16.
  const std::string& y = ex.MethodOfyFit;
  if (y == "SPLINEINTERPOLATION") click_option(2);
  else if (y == "SPLINEINTERPOLATIONTELKSTYLE") click_option(3);
  else if (y == "SPLINEAPPROACH") click_option(1);
  else if (y == "POLYLINE") click_option(10);
  else {
    // y refers to this very string, so it may be overwritten only after the comparisons are done.
    // The assignment is needed because click_option(9) sets the option on screen but does not
    // touch MethodOfyFit.
    ex.MethodOfyFit = "POLY3";
    click_option(9);
  }
  // 17.
  s_.YCutKnotKept.assign(2, false);
  // A negative count would turn into a huge size in the conversion, hence the lower bound of 0.
  s_.OrderMarked.assign(static_cast<std::size_t>(std::max<int>(s_.OrderCount, 0)), 0);
  if (c_.cut->x_cut_row < 1) c_.cut->x_cut_row = 1;
  ui_.closed = false;
  resize(client_w, client_h, outer_h);
}

// The canvas is resized only when its size really changes, and a minimized window is not painted.
// outer_h is kept for later use.
void MaskEditor::resize(int client_w, int client_h, int outer_h, bool minimized) {
  outer_h_ = outer_h;
  minimized_ = minimized;
  if (client_w != canvas_.width() || client_h != canvas_.height()) canvas_.resize(client_w, client_h);
  if (!minimized) paint();
}

// Records the geometry without painting; finish_steps() later stores it, unless the window is
// minimized or maximized at that time.
void MaskEditor::set_window_state(bool minimized, bool maximized, int left, int top, int width, int height) {
  minimized_ = minimized;
  maximized_ = maximized;
  ui_.left_twips = left;
  ui_.top_twips = top;
  ui_.width_twips = width;
  ui_.height_twips = height;
}

// --- the cross-cut position --------------------------------------------------------------------------------------

void MaskEditor::setnewCP(double& new_x) {
  // new_x is a reference, so the caller sees the value after it has been limited to 1..n1.
  const int n1 = naxis1();
  if (new_x < 1) new_x = 1;
  if (new_x > n1) new_x = n1;
  // The comparison comes before rounding: with column 100 current, 100 returns without a repaint,
  // while 100.4 goes on, rounds to 100 and paints again.
  if (new_x == c_.cut->column) return;
  c_.cut->column = static_cast<std::int16_t>(round_even(new_x));
  const int n2 = naxis2();
  c_.cut->image_column.resize(static_cast<std::size_t>(n2));
  // Must follow the change of the column, since pixel() reads at the new position. Row r, counted
  // from 1, is stored at index r - 1.
  for (int r = 1; r <= n2; ++r) c_.cut->image_column[static_cast<std::size_t>(r - 1)] = pixel(c_.cut->column, r);
  c_.cut->image_column = imagebench::CutAcrossTheOrder(c_.cut->image_column);
  set_label1();
  // With Shift or Ctrl held the plotted range follows the active order to its centre at the new
  // column; otherwise the range stays where it is.
  if (s_.ShiftHeld || s_.CtrlHeld) recentre_zoom_on_active_order();
  paint();
}

void MaskEditor::recentre_zoom_on_active_order() {
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  // The sign only marks a Space zoom; the width below needs the size.
  sh.Zoom = std::fabs(sh.Zoom);
  const int n2 = naxis2();
  // The window is Zoom percent of the rows. With 2048 rows and Zoom 10, w is 205 and h is 102, so
  // a centre at row 500 gives the range 398..602.
  const int w = round_even(n2 / 100.0 * sh.Zoom);
  const int h = w / 2;
  const double c = limit(c_.cut->column, s_.ActiveOrder, 4);
  s_.PlotFrom = c - h;
  s_.PlotTo = c + h;
  // At an edge the window is shifted, not cut, so it keeps its width: in the example above a
  // centre at 50 gives 1..206 and one at 2000 gives 1843..2048.
  if (s_.PlotFrom < 1) {
    s_.PlotFrom = 1;
    s_.PlotTo = w + 1;
  }
  if (s_.PlotTo > n2) {
    s_.PlotTo = n2;
    s_.PlotFrom = n2 - w;
  }
}

// k1 and k2 count from 1 and are both included; an invalid range gives 0. The work is done on a
// copy because nth_element reorders its input. For an even count the upper of the two middle
// values is returned, with no averaging: 1, 2, 3, 4 gives 3.
float MaskEditor::GetMedianVal_R4(const std::vector<float>& values, int k1, int k2) const {
  if (k1 < 1 || k2 > static_cast<int>(values.size()) || k2 < k1) return 0.0F;
  std::vector<float> v(values.begin() + (k1 - 1), values.begin() + k2);
  const std::size_t n = v.size();
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end());
  return v[n / 2];
}

// An empty text means there is nothing to refuse. Otherwise the text is shown and true comes back,
// which lets a caller test and leave in one condition.
bool MaskEditor::refused(const std::string& refusal) {
  if (refusal.empty()) return false;
  dialogs_.message(refusal, "TELK95");
  return true;
}

void MaskEditor::click_label1() {
  const platform::InputAnswer a =
      dialogs_.input("New CrossCut Position X=", "TELK95", text::integer_text(c_.cut->column));
  // Cleared before setnewCP(), which would otherwise move the plotted range to the active order as
  // if the key were still down.
  s_.ShiftHeld = false;
  s_.CtrlHeld = false;
  double x = text::leading_number(a.text);
  // A typed column outside the image is refused with its range; a cancelled box reads as 0 and goes to column 1.
  if (!a.cancelled && text::has_leading_number(a.text) &&
      refused(text::OutOfRange("The cross-cut position", static_cast<double>(text::round_half_even(x)), 1, naxis1())))
    return;
  setnewCP(x);
  // The knots are dropped even when the column turns out unchanged; a refused entry has returned
  // above and keeps them.
  s_.YCutKnotCount = 0;
}

void MaskEditor::click_label11() {
  const int n2 = naxis2();
  const platform::InputAnswer a = dialogs_.input("New Cut along X-axe in the range 1-" + text::integer_text(n2),
                                                 "TELK95", text::integer_text(c_.cut->x_cut_row));
  // A typed row outside the image is refused with the range the prompt names.
  if (!a.cancelled && text::has_leading_number(a.text) &&
      refused(text::OutOfRange("The cut row", static_cast<double>(text::round_half_even(text::leading_number(a.text))),
                               1, n2)))
    return;
  // The limits below also catch input that skipped the refusal above, such as a cancelled box: a
  // row under 1 becomes 1.
  int row = text::round_to_int16(text::leading_number(a.text));
  c_.shared->Zoom = std::fabs(c_.shared->Zoom);
  if (row < 1) row = 1;
  if (row > n2) row = n2;
  c_.cut->x_cut_row = static_cast<std::int16_t>(row);
  const int n1 = naxis1();
  // The profile is rebuilt at the full image width before plotFREE_Xcut() is called; column x sits
  // at index x - 1.
  s_.XCutProfile.assign(static_cast<std::size_t>(n1), 0.0F);
  for (int x = 1; x <= n1; ++x) s_.XCutProfile[static_cast<std::size_t>(x - 1)] = pixel(x, row);
  plotFREE_Xcut();
}

// --- menus ---------------------------------------------------------------------------------------------------

void MaskEditor::menu_full() {
  // In this mode the horizontal axis runs over columns, so the full range ends at naxis1; in the
  // other modes it runs over rows and ends at naxis2. The frame belonging to the mode is hidden
  // while paint() runs and shown again afterwards.
  if (s_.ToolMode == kModeFitOverCrossCuts) {
    ui_.frame4_visible = false;
    s_.PlotFrom = 1.0;
    s_.PlotTo = naxis1();
  } else {
    s_.PlotFrom = 1.0;
    s_.PlotTo = naxis2();
    if (s_.ToolMode == kModeFitBackground) ui_.frame2_visible = false;
  }
  s_.FreeClickCount = 0;
  // Showing the full range ends a Space zoom, so the sign that marks it is removed, and a fixed y
  // scale is released as well.
  c_.shared->Zoom = std::fabs(c_.shared->Zoom);
  c_.shared->FixedYScale = false;
  paint();
  if (s_.ToolMode == kModeFitOverCrossCuts) ui_.frame4_visible = true;
  if (s_.ToolMode == kModeFitBackground) ui_.frame2_visible = true;
}

void MaskEditor::menu_free() {
  if (s_.ToolMode == kModeFitOverCrossCuts) ui_.frame4_visible = false;
  if (s_.ToolMode == kModeFitBackground) ui_.frame2_visible = false;
  // With these entries disabled the command cannot be chosen again while free mode is on, which
  // would store kModeFree as the mode to go back to.
  ui_.full_enabled = ui_.free_enabled = ui_.menu_enabled = false;
  // Must be saved before ToolMode is overwritten on the next line.
  s_.PreviousToolMode = s_.ToolMode;
  s_.ToolMode = kModeFree;
  s_.FreeClickCount = 0;
}

// The two scale modes exclude each other, so each handler sets its own flag and clears the other
// before painting.
void MaskEditor::menu_mode_minmax() {
  ui_.mode_minmax = true;
  ui_.mode_from0 = false;
  paint();
}

void MaskEditor::menu_mode_from0() {
  ui_.mode_from0 = true;
  ui_.mode_minmax = false;
  paint();
}

// The check mark, the shared flag and the recenter entry change together, the entry being enabled
// only while the block is off. The ini file receives the flag in finish_steps().
void MaskEditor::menu_block4key() {
  ui_.block4key_checked = !ui_.block4key_checked;
  c_.shared->Block4key = ui_.block4key_checked;
  ui_.recenter_enabled = !ui_.block4key_checked;
}

// EditAll, the check mark and the second status panel show the same state. click_panel(2) toggles
// from EditAll and this handler from the check mark, so both have to be kept equal.
void MaskEditor::menu_all_orders() {
  ui_.all_orders_checked = !ui_.all_orders_checked;
  s_.EditAll = ui_.all_orders_checked;
  ui_.panels[1] = s_.EditAll ? "ALL" : "SINGLE";
}

// The mask type decides how the extraction commands work: the analyzator type gives two curves per
// order, the other type one.
void MaskEditor::menu_mask_type_analyzator() {
  ui_.analyzator_checked = !ui_.analyzator_checked;
  c_.table->mask_type = ui_.analyzator_checked ? orders::kMaskTypeAnalizator : orders::kMaskTypeCentral;
  ui_.panels[5] = c_.table->mask_type;
}

void MaskEditor::click_panel(int panel) {
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  // Panels are numbered from 1 here but stored from 0, so panel 4 writes panels[3].
  switch (panel) {
    case 2:
      s_.EditAll = !s_.EditAll;
      ui_.all_orders_checked = s_.EditAll;
      ui_.panels[1] = s_.EditAll ? "ALL" : "SINGLE";
      break;
    case 4: {
      if (s_.ShiftHeld) {
        // With Shift held the zoom is taken from the range now plotted, without asking.
        const double v = (s_.PlotTo - s_.PlotFrom) / naxis1() * 100;
        if (v > 0 && v <= 20) sh.Zoom = v;
      } else {
        const platform::InputAnswer a =
            dialogs_.input("Enter Zoom region (1-20%)", "Telk95", text::general_text(sh.Zoom));
        const double v = text::leading_number(a.text);
        // A value outside 0 < v <= 20, which includes the 0 of a cancelled box, is dropped without
        // a message. The old Zoom stays and the panel is written again from it.
        if (v > 0 && v <= 20) sh.Zoom = v;
      }
      ui_.panels[3] = text::format_pattern(sh.Zoom, "#.0") + "%";
      break;
    }
    case 5: {
      // Each click steps through 1, 2, 3, 4 and back to 1. A panel showing "3" gives 4; "4" lies
      // outside the accepted 0..3, falls back to 0 and gives 1. Unusable text also leads to 1.
      int p = text::checked_integer(text::leading_number(ui_.panels[4]), 0, 3, text::ToInteger::TowardZero)
                  .value_or(0) + 1;
      if (p > 4 || p < 1) p = 1;
      s_.NumberOfPeaks = static_cast<std::int16_t>(p);
      ui_.panels[4] = text::integer_text(p);
      break;
    }
    case 6: {
      // The panel text is what gets tested: anything other than the analyzator type switches to
      // it.
      const bool to_two_beams = ui_.panels[5] != orders::kMaskTypeAnalizator;
      c_.table->mask_type = to_two_beams ? orders::kMaskTypeAnalizator : orders::kMaskTypeCentral;
      ui_.analyzator_checked = to_two_beams;
      ui_.panels[5] = c_.table->mask_type;
      break;
    }
    default: break;
  }
}

// Nothing is written here: the command clears the canvas, locks the menus, switches to kModeFitAll
// and opens the fit dialog with its degrees filled in. fit_dialog_cancel() takes the window back
// to editing.
void MaskEditor::menu_save_iraf() {
  // 1. The frame centred in the window (client size in twips).
  constexpr int kFrameWidth = 4935, kFrameHeight = 2535;  // twips
  canvas_.clear();
  ui_.frame1_left_twips = 0;
  ui_.frame1_top_twips = 0;
  const int sw = canvas_.width() * platform::kTwipsPerPixel, shh = canvas_.height() * platform::kTwipsPerPixel;
  // On a canvas smaller than the frame the centred position would be negative; the frame then
  // stays at 0, so its top left corner remains visible.
  const int left = round_even(sw / 2.0 - kFrameWidth / 2.0), top = round_even(shh / 2.0 - kFrameHeight / 2.0);
  if (left > 0) ui_.frame1_left_twips = left;
  if (top > 0) ui_.frame1_top_twips = top;
  // 2.
  ui_.full_enabled = ui_.free_enabled = ui_.menu_enabled = false;
  ui_.label1_visible = false;
  ui_.frame_background = true;
  ui_.cross_cursor = false;
  s_.ToolMode = kModeFitAll;
  ui_.status_visible = false;
  // 3.
  const platform::Profile ini = platform::Profile::load(c_.ini_path);
  if (c_.poly_power) {
    std::int32_t& pp = *c_.poly_power;
    // 0 means that no degree has been chosen in this session, and only then is the ini file read.
    // pp refers to the caller's variable, so the choice lasts beyond this dialog.
    if (pp == 0) {
      const auto v = read_number(ini, "MaskEditWindow", "polypower");
      // A missing key gives 3. The clamp bounds a wild stored number, and the check below turns
      // what is still zero or negative into 1, so a stored -4 ends as 1.
      pp = v ? std::clamp(round_even(*v), -1000000, 1000000) : 3;
    }
    if (pp <= 0) pp = 1;
    ui_.text1 = text::integer_text(pp);
  }
  // 4.
  const auto b = read_number(ini, "MaskEditWindow", "polypower_bckgr");
  // Unlike the degree above, this one is read from the ini file each time the dialog opens; a
  // missing, zero or negative value gives 2.
  s_.BackgroundFitDegree = b ? std::clamp(round_even(*b), -1000000, 1000000) : 2;
  if (s_.BackgroundFitDegree <= 0) s_.BackgroundFitDegree = 2;
  ui_.text2 = text::integer_text(s_.BackgroundFitDegree);
  // 5.
  ui_.label14 =
      "Y1 Y2 margins: " + text::integer_text(c_.shared->marginY1) + " " + text::integer_text(c_.shared->marginY2);
  // 6. The changes stay unsaved until the dialog saves them, so `Modified` is kept.
  ui_.frame1_visible = true;
}

// Reverses the screen changes made by menu_save_iraf() and paints, because that command left the
// canvas cleared. The mask and the Modified flag are not touched.
void MaskEditor::fit_dialog_cancel() {
  ui_.frame1_visible = false;
  ui_.full_enabled = ui_.free_enabled = ui_.menu_enabled = true;
  ui_.frame_background = false;
  s_.ToolMode = kModeEdit;
  ui_.label1_visible = true;
  ui_.status_visible = true;
  ui_.cross_cursor = true;
  paint();
}

// --- finishing -------------------------------------------------------------------------------------------------

bool MaskEditor::finish() {
  // A second call on a closed editor succeeds at once, without asking again or running the closing
  // steps twice.
  if (ui_.closed) return true;
  if (s_.Modified) {
    const platform::Answer a =
        dialogs_.message(std::string(imagebench::kMaskModifiedQuestion), std::string(imagebench::kMaskModifiedTitle),
                         platform::MessageButtons::YesNo);
    // Any answer but Yes keeps the editor open with its changes still marked as unsaved.
    if (a != platform::Answer::Yes) return false;
    // The mask itself is not written on this path; finish_steps() stores settings and the window
    // position only.
    s_.Modified = false;
  }
  finish_steps();
  return true;
}

void MaskEditor::finish_steps() {
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  // A Space zoom in force leaves Zoom negative; the stored setting is its size.
  sh.Zoom = std::fabs(sh.Zoom);
  write_ini({{"MaskEditWindow", "Zoom", text::general_text(sh.Zoom)},
             {"Block4key", "Block4key", sh.Block4key ? "True" : "False"},
             {"MaskCreate", "marginY1", text::integer_text(sh.marginY1)},
             {"MaskCreate", "marginY2", text::integer_text(sh.marginY2)}});
  // A minimized or maximized window does not have its normal geometry, so the position stored
  // earlier is left alone in that case.
  if (!minimized_ && !maximized_) {
    write_ini({{"MaskEditWindow", "Top", text::integer_text(ui_.top_twips)},
               {"MaskEditWindow", "Height", text::integer_text(ui_.height_twips)},
               {"MaskEditWindow", "Left", text::integer_text(ui_.left_twips)},
               {"MaskEditWindow", "Width", text::integer_text(ui_.width_twips)}});
    // Hands the geometry back to the owner's variables, the ones load() starts from.
    if (c_.place_top) {
      *c_.place_top = ui_.top_twips;
      *c_.place_height = ui_.height_twips;
      *c_.place_left = ui_.left_twips;
      *c_.place_width = ui_.width_twips;
    }
  }
  // Set before the callback, so that a finish() called from inside it returns immediately. The
  // callback has to stay the last step.
  ui_.closed = true;
  if (c_.finished) c_.finished();
}

// --- frame handlers ----------------------------------------------------------------------------------------------

void MaskEditor::click_option(int option) {
  // The three groups behave differently: the x options write MethodOfxFit at once, while the y
  // options and the minimum search options change only what is selected on screen.
  extraction::ExtractionSettings& ex = *c_.extraction;
  switch (option) {
    case 1:
      ui_.y_method_option = 1;
      ui_.text3_visible = true;
      break;
    case 2:
    case 3:
      ui_.y_method_option = option;
      ui_.text3_visible = false;
      break;
    // These two leave the visibility of text3 as the previous choice set it.
    case 9:
    case 10: ui_.y_method_option = option; break;
    case 4:
    case 6:
    case 7:
      ex.MethodOfxFit = option == 4 ? "SPLINEINTERPOL" : option == 6 ? "POLY3" : "SPLINE3";
      ui_.x_method_option = option;
      ui_.label17_visible = true;
      break;
    // Option 8 selects the minimum, option 5 the other search method; SearchMinMethod in the
    // settings is not changed here.
    case 5:
    case 8: ui_.search_min_is_min = option == 8; break;
    default: break;
  }
}

void MaskEditor::text10_changed(const std::string& t) {
  // The box keeps the text exactly as typed while the setting takes its rounded number. Only a
  // negative number rewrites the box: "-3" becomes "0" in both places.
  int v = text::round_to_int16(text::leading_number(t));
  ui_.text10 = t;
  if (v < 0) {
    v = 0;
    ui_.text10 = "0";
  }
  c_.extraction->SearchMinByX = static_cast<std::int16_t>(v);
}

void MaskEditor::text11_changed(const std::string& t) {
  // Same rule as for box 10, but this box feeds the Y distance; load() fills the two boxes in the
  // same pairing.
  int v = text::round_to_int16(text::leading_number(t));
  ui_.text11 = t;
  if (v < 0) {
    v = 0;
    ui_.text11 = "0";
  }
  c_.extraction->SearchMinByY = static_cast<std::int16_t>(v);
}

void MaskEditor::click_check4(bool checked) {
  ui_.check4 = checked;
  // The frame is hidden while the cut is drawn and is visible afterwards, whatever its state was
  // before.
  ui_.frame4_visible = false;
  plotFREE_Xcut();
  ui_.frame4_visible = true;
}

// Changes the check marks only and does not copy them to the extraction settings; other numbers
// are ignored.
void MaskEditor::set_check(int check, bool checked) {
  if (check == 2) ui_.check2 = checked;
  if (check == 3) ui_.check3 = checked;
  if (check == 4) ui_.check4 = checked;
}

// --- single order ------------------------------------------------------------------------------------------------

void MaskEditor::show_graph(bool emphasis) {
  // Drawing needs the curves, the view and a host. Without one of them the call does nothing, so
  // curves can be collected with no graph window attached.
  if (c_.curves == nullptr || c_.graph_view == nullptr || c_.graph_host == nullptr) return;
  // The flag stays in the view after the call. The extraction commands pass its current value back
  // in and so keep the emphasis as it was.
  c_.graph_view->HighlightLastTwo = emphasis;
  orders::PlotGraphCurves(*c_.curves, *c_.graph_view, *c_.graph_host);
}

namespace {

// The extraction's curves cover the columns 1..n1; a table of another x range (a spatial profile's rows) cannot
// take them, so it is emptied first.
void make_room_for_columns(orders::GraphCurves& curves, int n1) {
  if (curves.count > 0 && (curves.first_x != 1 || curves.last_x != n1)) curves.reset();
}

}  // namespace

void MaskEditor::menu_extract_simple() {
  if (c_.curves == nullptr || c_.image == nullptr) return;
  const int n1 = naxis1();
  const std::string mode = c_.workbench_mode ? c_.workbench_mode() : std::string();
  // Has to run before the first curve is added, while the table can still be emptied without
  // losing the new result.
  make_room_for_columns(*c_.curves, n1);
  // A mask of the analyzator type yields two sums from one call, and each becomes a curve of its
  // own.
  if (c_.table->mask_type != orders::kMaskTypeAnalizator) {
    const std::vector<float> s = extraction::ExtractOrderSimple(*c_.image, *c_.table, s_.ActiveOrder);
    (void)orders::AddGraphCurve(*c_.curves, s, 1, n1, mode);
  } else {
    const extraction::TwoBeamSums sums = extraction::ExtractOrderSimpleTwoBeams(*c_.image, *c_.table, s_.ActiveOrder);
    const std::vector<float>& s1 = sums.first;
    const std::vector<float>& s2 = sums.second;
    (void)orders::AddGraphCurve(*c_.curves, s1, 1, n1, mode);
    (void)orders::AddGraphCurve(*c_.curves, s2, 1, n1, mode);
  }
  c_.graph_view->ViewXFrom = 1;
  c_.graph_view->ViewXTo = c_.curves->last_x;
  show_graph(c_.graph_view->HighlightLastTwo);
}

void MaskEditor::menu_extract_gauss() {
  if (c_.curves == nullptr || c_.image == nullptr) return;
  const int n1 = naxis1();
  const bool two_beam = c_.table->mask_type == orders::kMaskTypeAnalizator;
  if (c_.progress) c_.progress->begin("Processing...");
  if (two_beam && s_.NumberOfPeaks != 2 && s_.NumberOfPeaks != 4) {
    // The progress display was started above, so this early return has to end it as well.
    if (c_.progress) c_.progress->end();
    dialogs_.message("Change peaks number!");
    return;
  }
  std::vector<float> s1(static_cast<std::size_t>(n1), 0.0F), s2(static_cast<std::size_t>(n1), 0.0F);
  // Three parameters per peak. fitPeaktoAperture() only writes them and does not hand them to the
  // fit, so no column starts from the result of the one before.
  std::vector<double> params(static_cast<std::size_t>(3 * s_.NumberOfPeaks), 0.0);
  for (int x = 1; x <= n1; ++x) {
    // A column that cannot be fitted has no flux (0), not the flux of the column before.
    float f1 = 0, f2 = 0;
    fitPeaktoAperture(s_.NumberOfPeaks, params, x, s_.ActiveOrder, f1, f2, false);
    s1[static_cast<std::size_t>(x - 1)] = f1;
    s2[static_cast<std::size_t>(x - 1)] = f2;
    // Percent of the columns done: column 1024 of 2048 reports 50.
    if (c_.progress) c_.progress->report(static_cast<int>(std::lround(100.0 * x / n1)));
    if (c_.process_events) c_.process_events();
  }
  const std::string mode = c_.workbench_mode ? c_.workbench_mode() : std::string();
  // The curve table is touched only after all columns are fitted, so the old curves remain during
  // the long loop.
  make_room_for_columns(*c_.curves, n1);
  (void)orders::AddGraphCurve(*c_.curves, s1, 1, n1, mode);
  // The second flux has a meaning only for two beams; for a single beam s2 is not plotted.
  if (two_beam) (void)orders::AddGraphCurve(*c_.curves, s2, 1, n1, mode);
  if (c_.progress) c_.progress->end();
  c_.graph_view->ViewXFrom = 1;
  c_.graph_view->ViewXTo = c_.curves->last_x;
  show_graph(c_.graph_view->HighlightLastTwo);
}

void MaskEditor::fitPeaktoAperture(int peaks, std::vector<double>& params, int column, int order, float& flux1,
                                   float& flux2, bool show) {
  const PeakFit f = FitPeaksToAperture(*c_.image, *c_.table, peaks, column, order);
  // Leaves both fluxes and params untouched, so the caller must set starting values;
  // menu_extract_gauss() sets the fluxes to 0 for each column.
  if (f.status == PeakFitStatus::too_narrow) return;
  if (f.status == PeakFitStatus::wrong_peaks) {
    flux1 = f.flux1;
    flux2 = f.flux2;
    canvas_.set_fore_colour(platform::Rgb{0, 0, 0});
    // Drawn in plot coordinates at the middle of the present x and y ranges, and regardless of
    // show.
    canvas_.draw_text(s_.PlotFrom + (s_.PlotTo - s_.PlotFrom) / 2, s_.PlotYTop - (s_.PlotYTop - s_.PlotYBottom) / 2,
                      "Number of peaks must be 2 or 4");
    return;
  }
  // Copied before the failure test, so params are replaced even when the fit failed and the fluxes
  // are set to 0.
  params = f.params;
  if (f.status == PeakFitStatus::failed) {
    flux1 = 0;
    flux2 = 0;
    ui_.caption = "Mask Edit";
    return;
  }
  // The first point exists only if there are rows, hence the test. The extraction loop passes show
  // as false and draws no model.
  if (show && !f.rows.empty()) {
    const platform::Rgb grey{192, 192, 192};
    canvas_.move_to(f.rows[0], f.model[0]);
    for (std::size_t i = 0; i < f.rows.size(); ++i) canvas_.line_to(f.rows[i], f.model[i], grey);
  }
  flux1 = f.flux1;
  flux2 = f.flux2;
  ui_.caption = "Mask Edit";
}

void MaskEditor::menu_spatial_profile() {
  if (c_.curves == nullptr || c_.image == nullptr) return;
  const int cc = c_.cut->column;
  const int order = s_.ActiveOrder;
  // The order is divided into sections of columns limited by CleanChunkSizeLimit; only the section
  // holding the cross-cut is plotted, but the text written below comes from the whole table.
  const ChunkTable t = SpatialProfileChunks(*c_.table, order, cc, c_.extraction->CleanChunkSizeLimit);
  if (t.chunks.empty()) return;
  // The chunk table beside the image: its name cut at the file name's last ".".
  const std::string path = replace_extension(c_.image_path.string(), "chunks");
  // A failed write is reported and the plot goes on, because the chunks are already in memory.
  if (Result r = write_file_atomically(path, t.text); !r) dialogs_.message("Cannot write " + path + ": " + r.message());
  // The first section is the default in case none contains the cross-cut column.
  int xa = t.chunks.front().x1, xb = t.chunks.front().x2;
  for (const ProfileChunk& ch : t.chunks)
    if (ch.x1 <= cc && cc <= ch.x2) xa = ch.x1, xb = ch.x2;
  orders::GraphCurves& curves = *c_.curves;
  // Profile curves run over rows, not columns, so any extraction curves are removed first. This
  // happens before it is known whether a profile can be drawn.
  curves.reset();
  curves.last_x = 1;
  const std::string mode = c_.workbench_mode ? c_.workbench_mode() : std::string();
  int lo = 0, hi = 0;
  bool any = false;
  for (int x = xa; x <= xb; ++x) {
    // The window follows the order's centre in each column. With a centre at 80.6 and distances of
    // 20 on both sides it covers rows 60 to 101: 60.6 is cut to 60, 100.6 to 100, and one row is
    // added at the top.
    const float c = limit(x, order, 4);
    const int l = static_cast<int>(text::truncate_toward_zero(c - static_cast<float>(t.d_low)));
    const int h = static_cast<int>(text::truncate_toward_zero(static_cast<float>(t.d_high) + c)) + 1;
    const std::vector<float> p = NormalisedProfileColumn(*c_.image, x, l, h);
    // A column without a usable profile is skipped and does not stop the others.
    if (p.empty()) continue;
    if (orders::AddGraphCurve(curves, p, l, h, mode)) {
      // As the centre drifts, the rows differ from column to column; lo and hi end with the range
      // of the last column that was accepted.
      lo = l;
      hi = h;
      any = true;
    }
  }
  if (!any) {
    dialogs_.message("No column of the section " + text::integer_text(xa) + "-" + text::integer_text(xb) +
                     " has its spatial profile inside the image.");
    return;
  }
  const double sigma = c_.extraction->Extraction_Clean_Sigma;
  platform::ChoiceRequest q;
  q.text = "For Xcut=" + text::integer_text(cc) + " The range is: " + text::integer_text(xa) + " : " +
           text::integer_text(xb) + " Length=" + text::integer_text(xb - xa + 1);
  q.caption = "Select k*Sigma-type plot";
  q.icon = platform::MessageIcon::Question;
  q.default_button = 1;
  q.buttons = {"2.5xSigma", "3xSigma", "4xSigma",
               "System Value(Extraction params): " + text::general_text(sigma) + "Sigma"};
  // Buttons count from 1 in the order listed above; the fourth uses the sigma factor from the
  // extraction settings, the same number its label shows.
  const int button = dialogs_.choose(q).button;
  const double k = button == 1 ? 2.5 : button == 2 ? 3.0 : button == 3 ? 4.0 : button == 4 ? sigma : 0.0;
  orders::CurveSet set;
  // The count is fixed here, so the envelope and the mean added further down are not part of the
  // average.
  set.count = curves.count;
  set.value = [&curves](int x, int curve) { return curves.value(x, curve); };
  std::vector<float> mean, sig;
  const ResultOf<int> passes = orders::AverageCurvesWithClipping(k, set, lo, hi, mean, sig);
  // If the averaging fails, the command stops without changing the view or drawing.
  if (!passes) return;
  std::vector<float> env(mean.size());
  // The envelope lies k sigma above the mean: a mean of 0.10 with sigma 0.01 and k = 3 gives 0.13.
  for (std::size_t i = 0; i < mean.size(); ++i) env[i] = static_cast<float>(mean[i] + k * sig[i]);
  (void)orders::AddGraphCurve(curves, env, lo, hi, mode);
  (void)orders::AddGraphCurve(curves, mean, lo, hi, mode);
  // The range is in rows here, so the view takes both ends from the curves instead of starting at
  // 1.
  c_.graph_view->ViewXFrom = curves.first_x;
  c_.graph_view->ViewXTo = curves.last_x;
  c_.graph_view->GraphTitle = "Spatial Profile: section " + text::integer_text(xa) + "-" + text::integer_text(xb) +
                              " " + text::general_text(k) + "*Sigma" + "  Iters=" + text::integer_text(*passes);
  // The emphasis falls on the last two curves, which is why the envelope and the mean must be the
  // last ones added.
  show_graph(true);
}

void MaskEditor::menu_save_profile_coeffs() {
  platform::FileRequest r;
  r.title = "Save Profile Coeffs";
  r.filter = "All Files (*.*)|*.*|TXT files(*.txt)|*.txt";
  // Filters count from 1, so 2 preselects the TXT entry.
  r.filter_index = 2;
  r.confirm_overwrite = true;
  const platform::FileAnswer a = dialogs_.save_file(r);
  // Cancelling, an empty name or a missing image ends the command without a message.
  if (a.cancelled() || a.path.empty() || c_.image == nullptr) return;
  const std::string body = ProfileCoefficientsText(*c_.image, *c_.table, s_.ActiveOrder);
  // The name is the user's: over an existing spectrum the coefficients go through the pair's write path, and an FDS
  // file that spectrum named beside it is kept aside.
  if (Result w = write_output(PairRewrite(a.path), a.path, body, ReplacedFds::kept_aside); !w) {
    // On failure the text names the reason, and the return keeps the "created" message for files
    // that were really written.
    dialogs_.message("Cannot write " + a.path.string() + ": " + w.message());
    return;
  }
  dialogs_.message("File " + a.path.string() + " created.");
}

}  // namespace telk::maskedit
