// The modes of the main window: the mode commands of the "&Mask", "&Extraction" and "&Tools" menus, the
// mask-file dialog they share, the margin bands of mask creation, "Profile9.pos", EndProcedure with the mask file
// it writes, and the way back from the mask editor and the gain form.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/input_items.hpp"
#include "common/number_text.hpp"
#include "imagebench/image/image_view.hpp"
#include "imagebench/image/missing_pixels.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/profile9_positions.hpp"
#include "imagebench/shell/workbench_tracing_view.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench {

namespace {

// The two filters differ only in the blank before "(*.msk)". choose_mask_file picks one by its
// flag, and mode_look is the caller that asks for the second.
constexpr const char* kMaskFilter = "All Files (*.*)|*.*|Mask Files(*.msk)|*.msk";
constexpr const char* kLookMaskFilter = "All Files (*.*)|*.*|Mask Files (*.msk)|*.msk";

bool ends_with_slash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// The margins a key of [MaskCreate] gives: the value rounded halves to even and held at 16 bits; a negative value
// and one above NAXIS2 / 4 become 0.
std::int16_t margin_from_text(const std::string& text, int naxis2) {
  // A value that is not finite counts as 0. Both clamps come before the cast, because converting a
  // double outside the 16-bit range is undefined.
  const double v = text::leading_number(text);
  double r = std::isfinite(v) ? static_cast<double>(text::round_half_even(v)) : 0.0;
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  // The limit is tested against the rounded value and is not itself rounded: with NAXIS2 = 1030 it
  // is 257.5, so 257 is kept while 258 becomes 0, which means no margin and not the largest one
  // allowed.
  if (r < 0 || r > naxis2 / 4.0) return 0;
  return static_cast<std::int16_t>(r);
}

}  // namespace

// Modes hide set A or B when they begin. C holds every name of both, so showing C undoes either
// one without knowing which was hidden. "menuEnd" is in none of the sets and goes through
// set_end_visible instead. A name that find_mutable does not find is skipped.
void MainWindowLogic::set_menu_set_visible(MenuSet set, bool visible) {
  std::vector<std::string> names;
  switch (set) {
    case MenuSet::None: return;
    case MenuSet::A: names = {"menuFile", "menuMask", "menuExtract", "menuTools"}; break;
    case MenuSet::B: names = {"menuFile", "menuMask", "menuExtract", "menuTools", "menuWindow", "menuAbout"}; break;
    case MenuSet::C: names = top_level_menu_names(); break;
  }
  for (const std::string& n : names)
    if (MenuItem* m = find_mutable(n)) m->visible = visible;
}

void MainWindowLogic::set_end_visible(bool visible) {
  if (MenuItem* m = find_mutable("menuEnd")) m->visible = visible;
}

// previous_mode_ has to be taken before mode_ is overwritten. Only one step is remembered: going
// from "" to "PROFILE" stores "", and end_procedure puts that back. The menus are set before
// changed() is called, so whoever reacts to it finds the new state complete.
void MainWindowLogic::enter_mode(const std::string& mode, MenuSet hidden, bool show_end) {
  previous_mode_ = mode_;
  mode_ = mode;
  set_menu_set_visible(hidden, false);
  if (show_end) set_end_visible(true);
  sync_overlays();
  changed();
}

// Only mode_ is emptied; previous_mode_, the hidden menus and the End item keep their state.
void MainWindowLogic::clear_mode() {
  mode_.clear();
  sync_overlays();
  changed();
}

// The path is held twice, by the session and by the loaded image, and mask_path() reads the
// session's copy. Setting it here keeps the two equal. A path ending in "/" stands for a folder
// with no file chosen; write_mask_of_creation then writes nothing.
void MainWindowLogic::set_mask_path(const std::string& path) {
  session_.image().companions.mask = path;
  if (LoadedImage* img = display_.loaded_image()) img->mask_path = path;
}

std::string MainWindowLogic::mask_path() const { return session_.image().companions.mask; }

// Copies the mode, marks, margins and settings into the inputs from which redraw_after_mode has
// the picture drawn. It draws nothing itself, so a change to any of these needs this call first
// and a redraw after it. The lists are rebuilt from empty, which makes repeated calls harmless.
// Without overlay inputs it does nothing.
void MainWindowLogic::sync_overlays() {
  OverlayInputs* o = display_.overlay_inputs();
  if (o == nullptr) return;
  o->mode = mode_;
  o->current_marks.clear();
  for (int i = 0; i < data_.marks.mark_count; ++i)
    o->current_marks.push_back(MarkPoint{data_.marks.mark_x[static_cast<std::size_t>(i)],
                                         data_.marks.mark_y[static_cast<std::size_t>(i)]});
  o->traced_orders.clear();
  // The count and the list are separate fields, so the loop stops at the smaller one; within an
  // order the shorter of the X and Y lists decides in the same way.
  for (int k = 0; k < data_.marks.order_count && k < static_cast<int>(data_.marks.stored_orders.size()); ++k) {
    const orders::StoredOrder& so = data_.marks.stored_orders[static_cast<std::size_t>(k)];
    std::vector<MarkPoint> pts;
    for (std::size_t i = 0; i < so.xs.size() && i < so.ys.size(); ++i)
      pts.push_back(MarkPoint{static_cast<float>(so.xs[i]), static_cast<float>(so.ys[i])});
    o->traced_orders.push_back(std::move(pts));
  }
  o->top_margin = data_.margin_top;
  o->bottom_margin = data_.margin_bottom;
  for (std::size_t g = 0; g < 3; ++g) {
    o->profile9_groups[g].clear();
    for (const auto& [x, y] : data_.profile9[g])
      o->profile9_groups[g].push_back(MarkPoint{static_cast<float>(x), static_cast<float>(y)});
  }
  // This is a pointer into data_.apertures and not a copy. It has to be set again when the
  // apertures go from empty to filled or back, which is why the mask-reading commands sync after
  // the read.
  o->aperture_limits = data_.apertures.empty() ? nullptr : &data_.apertures.limits;
  o->tilt_knots.clear();
  for (const orders::TiltMapKnot& k : data_.knots.knots()) o->tilt_knots.push_back(TiltKnot{k.order, k.column, k.tilt});
  o->span_up = settings_.vshiftUp;
  o->span_down = settings_.vshiftDn;
  o->measuring_half_width = settings_.Xcut_pm;
  o->show_mask_details = checked("menuPaletteShowDetailsOfMask");
  // The event hook is installed only where none is set yet; later calls leave it alone.
  if (!o->process_events && process_events) o->process_events = process_events;
}

// Converts the margins from image pixels to picture units by dividing by the view's steps. With
// NAXIS2 = 2048, step_y = 2 and a bottom margin of 100, the lower band starts at (2048 - 100) / 2
// = 974 and is 50 high, ending at 1024. The shapes start from a fresh OverlayShapes, so a margin
// of 0 leaves its band unset.
void MainWindowLogic::place_margin_bands(bool key_colour) {
  ImageView* v = display_.image_view();
  if (v == nullptr) return;
  const ImageViewState& s = v->state();
  const double n1 = display_.naxis1();
  const double n2 = display_.naxis2();
  OverlayShapes shapes;
  const int fill = key_colour ? 14 : 15;
  if (data_.margin_top > 0)
    shapes.top_band = MarginBand{0.0, 0.0, n1 / s.step_x, data_.margin_top / s.step_y, fill};
  if (data_.margin_bottom > 0)
    shapes.bottom_band = MarginBand{0.0, (n2 - data_.margin_bottom) / s.step_y, n1 / s.step_x,
                                    data_.margin_bottom / s.step_y, fill};
  v->set_shapes(shapes);
  if (picture_changed) picture_changed();
}

// For an image "/data/run/a.fit" the result is "/data/run/database/" if that folder exists,
// otherwise "/data/run/". The closing slash matters beyond the dialog: mode_clean and
// mode_tilt_map store this folder as the mask path, and the slash marks it as not being a file.
std::string MainWindowLogic::mask_dialog_folder() const {
  std::string folder;
  const std::string& image = session_.image().path;
  const auto slash = image.rfind('/');
  if (slash != std::string::npos) folder = image.substr(0, slash + 1);
  if (platform::folder_exists(std::filesystem::path(folder + "database"))) folder += "database";
  if (!ends_with_slash(folder)) folder += "/";
  return folder;
}

// Nothing is returned when the user cancels. The callers ask before they touch the mode or the
// menus, so a cancelled dialog leaves the window as it was.
std::optional<std::filesystem::path> MainWindowLogic::choose_mask_file(bool look_filter) {
  platform::FileRequest req;
  req.folder = mask_dialog_folder();
  req.filter = look_filter ? kLookMaskFilter : kMaskFilter;
  req.filter_index = 1;
  req.must_exist = true;
  const platform::FileAnswer a = dialogs_.open_file(req);
  if (a.cancelled()) return std::nullopt;
  return a.path;
}

// A key that is absent leaves its margin at the present value, while a key with a value out of
// range sets it to 0. The limit depends on NAXIS2, so the display must already hold the image's
// size.
void MainWindowLogic::read_margin_keys() {
  const platform::Profile ini = platform::Profile::load(settings_.ini_path);
  const int n2 = display_.naxis2();
  if (auto v = ini.find("MaskCreate", "marginY1")) data_.margin_top = margin_from_text(v->substr(0, 255), n2);
  if (auto v = ini.find("MaskCreate", "marginY2")) data_.margin_bottom = margin_from_text(v->substr(0, 255), n2);
}

// enter_mode syncs the overlays while the old marks are still there, hence the second sync once
// the orders and marks are emptied and the margins read. The bands are placed after
// read_margin_keys because they are built from those margins. Setting mark_count to 0 is enough to
// drop the marks; their coordinate arrays are left as they are.
void MainWindowLogic::mode_create() {
  enter_mode("CREATE MASK", MenuSet::A, true);
  data_.marks.order_count = 0;
  data_.marks.stored_orders.clear();
  data_.marks.mark_count = 0;
  read_margin_keys();
  sync_overlays();
  place_margin_bands(false);
  tools_.mask_tool->show("MakeMask: W-grav.center I-as is", true);
}

// Unlike mode_create, this keeps the marks already set and draws each one straight onto the
// picture as a cross.
void MainWindowLogic::mode_profile() {
  enter_mode("PROFILE", MenuSet::A, true);
  if (ImageView* v = display_.image_view()) {
    const ImageViewState& s = v->state();
    platform::Canvas& p = v->picture();
    // The strokes need plain overwriting, whatever draw mode the canvas was left in.
    p.set_draw_mode(platform::DrawMode::CopyPen);
    const platform::Rgb yellow = platform::kStandardPalette[14];
    for (int i = 0; i < data_.marks.mark_count; ++i) {
      // Image position to picture position: a mark at X = 300 with step_x = 2 gives u = 150, so
      // its vertical stroke stands at 149 and runs from w + 5 to w - 5.
      const double u = data_.marks.mark_x[static_cast<std::size_t>(i)] / s.step_x;
      const double w = data_.marks.mark_y[static_cast<std::size_t>(i)] / s.step_y;
      p.line(u - 1, w + 5, u - 1, w - 5, yellow);
      p.line(u - 5, w - 1, u + 5, w - 1, yellow);
    }
    if (picture_changed) picture_changed();
  }
  tools_.mask_tool->show("ExtProfile: W-grav.center I-as is", false);
}

// A text "1 100 200 0 0" gives one mark (100, 200) in the first group and two empty groups. Items
// left over after the third group are ignored. An empty text has no first count and gives nothing.
std::optional<std::array<std::vector<std::pair<std::int16_t, std::int16_t>>, 3>> ParseProfile9Positions(
    std::string_view text) {
  // Items are separated by blanks, commas and line ends. All three groups must be whole, with counts that are
  // whole numbers from 0 to 32767, before any group is taken.
  std::vector<std::string> items;
  std::string cur;
  for (char ch : text) {
    if (ch == ' ' || ch == ',' || ch == '\t' || ch == '\r' || ch == '\n') {
      // Runs of separators produce no empty items, so ", " counts as a single break.
      if (!cur.empty()) items.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) items.push_back(cur);
  std::array<std::vector<std::pair<std::int16_t, std::int16_t>>, 3> groups;
  std::size_t at = 0;
  // Takes the next item and moves on, failing at the end of the list. The number must fill the
  // whole item, so "12abc" is refused and not read as 12.
  auto number = [&](double& v) {
    if (at >= items.size()) return false;
    const std::string& item = items[at++];
    if (text::leading_number_length(item) != item.size()) return false;
    v = text::leading_number(item);
    return std::isfinite(v);
  };
  for (auto& g : groups) {
    double count = 0;
    // The range is checked before the count is converted to an unsigned size. Comparing with the
    // items still left (two per mark) refuses a cut-off group before any of its marks is read.
    if (!number(count) || count < 0 || count > 32767 || count != std::floor(count) ||
        items.size() - at < 2 * static_cast<std::size_t>(count))
      return std::nullopt;
    for (int i = 0; i < static_cast<int>(count); ++i) {
      double x = 0, y = 0;
      // The limit is tested before rounding; as 32767 is itself whole, rounding cannot carry an
      // accepted value out of the 16-bit range.
      if (!number(x) || !number(y) || std::fabs(x) > 32767 || std::fabs(y) > 32767) return std::nullopt;
      g.emplace_back(static_cast<std::int16_t>(text::round_half_even(x)),
                     static_cast<std::int16_t>(text::round_half_even(y)));
    }
  }
  return groups;
}

void MainWindowLogic::read_profile9_file() {
  const std::filesystem::path file = platform::beside_program_dir() / kProfile9FileName;
  // Taken before the read (or the finding that there is none): the tool's write replaces only this version.
  data_.profile9_loaded = read_file_version(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  // file_size reports a failure through ec, so the test for 0 counts only together with a clear
  // ec. An empty file is removed and the version taken again, so that profile9_loaded describes
  // the state after the removal.
  if (std::filesystem::file_size(file, ec) == 0 && !ec) {
    std::filesystem::remove(file, ec);
    data_.profile9_loaded = read_file_version(file);
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed without end of file, and that is the
  // case caught here.
  if (!in.good() && !in.eof()) {
    dialogs_.message("Cannot read " + file.string());
    return;
  }
  // The groups are replaced only after the whole text has parsed; on a refusal the marks held
  // before stay.
  auto groups = ParseProfile9Positions(text);
  if (!groups) {
    dialogs_.message(file.string() + " does not hold three whole groups of marks: no marks were loaded.");
    return;
  }
  data_.profile9 = std::move(*groups);
  sync_overlays();
  dialogs_.message("Existing marks have been loaded...");
}

// The file is read before the tool is shown, so the tool opens with the loaded marks already in
// data_.profile9.
void MainWindowLogic::mode_profile9() {
  enter_mode("PROFILE9", MenuSet::A, true);
  read_profile9_file();
  tools_.profile9_tool->show();
}

// The menus are not hidden here: EditMask does that once the mask has been read and holds at least
// one order.
void MainWindowLogic::mode_edit() {
  const auto file = choose_mask_file(false);
  if (!file) return;
  previous_mode_ = mode_;
  mode_ = "EDIT MASK";
  set_mask_path(file->string());
  sync_overlays();
  EditMask(file->string());
}

// The mask path is left untouched, in contrast to mode_edit. Hiding the menus is left to the
// window object that open_mask_for_viewing passes on.
void MainWindowLogic::mode_look() {
  const auto file = choose_mask_file(true);
  if (!file) return;
  previous_mode_ = mode_;
  mode_ = "LOOK MASK";
  sync_overlays();
  open_mask_for_viewing(file->string(), false);
}

// Runs in two stages: the mask is opened under "LOOK MASK", then the mode becomes "TILT MAP" with
// "LOOK MASK" as the previous one. As end_procedure goes back a single step, it returns to "LOOK
// MASK" and not to the mode before the command.
void MainWindowLogic::mode_tilt_map() {
  const auto file = choose_mask_file(false);
  if (!file) return;
  previous_mode_ = mode_;
  mode_ = "LOOK MASK";
  set_mask_path(mask_dialog_folder());
  sync_overlays();
  open_mask_for_viewing(file->string(), true);
  previous_mode_ = "LOOK MASK";
  mode_ = "TILT MAP";
  // The pairs of an earlier run are dropped before the tool appears.
  data_.input.pair_count = 0;
  sync_overlays();
  tools_.tilt_tool->show();
  if (focus_canvas) focus_canvas();
}

// The mode begins and ends within this one call, since end_procedure is called at the end whether
// or not the mask could be read. The checks for an image, a chosen file and an empty file come
// first, while the menus are still untouched.
void MainWindowLogic::mode_clean() {
  if (!session_.loaded()) {
    dialogs_.message("There is no image loaded.");
    return;
  }
  const auto file = choose_mask_file(false);
  if (!file) return;
  previous_mode_ = mode_;
  set_mask_path(mask_dialog_folder());
  std::error_code ec;
  if (std::filesystem::file_size(*file, ec) == 0 && !ec) {
    std::filesystem::remove(*file, ec);
    dialogs_.message("Mask File is empty");
    return;
  }
  set_menu_set_visible(MenuSet::B, false);
  set_end_visible(true);
  previous_mode_ = mode_;
  mode_ = "CLEAN";
  sync_overlays();
  changed();
  WorkbenchTracingView view = tracing_view();
  const orders::MaskReadOutcome read =
      orders::ReadMaskFile(file->string(), data_.apertures, mask_read_settings(), false, false, view);
  sync_overlays();
  LoadedImage* img = display_.loaded_image();
  // Cleaning needs at least one order from the mask and a loaded image; otherwise the command goes
  // straight on to end_procedure.
  if (read.ok && read.order_count > 0 && img != nullptr)
    tools_.clean_cosmic_ray_hits(img->path, img->pixels, data_.apertures, true, true, "1");
  if (focus_canvas) focus_canvas();
  end_procedure();
}

// The End item is not shown for this mode; the way back is gain_form_closed, which for the same
// reason does not hide it.
void MainWindowLogic::mode_gain() {
  if (!session_.loaded()) {
    dialogs_.message("Load any file of the group at first");
    return;
  }
  previous_mode_ = mode_;
  mode_ = "GAIN";
  set_menu_set_visible(MenuSet::A, false);
  sync_overlays();
  changed();
  tools_.gain_form->show();
}

void MainWindowLogic::gain_form_closed() {
  mode_ = previous_mode_;
  set_menu_set_visible(MenuSet::C, true);
  sync_overlays();
  redraw_after_mode();
  changed();
}

// Takes the same closing steps as end_procedure, but writes no mask, unloads no tool and leaves
// the shapes of the view alone.
void MainWindowLogic::mask_editor_finished() {
  mode_ = previous_mode_;
  set_menu_set_visible(MenuSet::C, true);
  set_end_visible(false);
  sync_overlays();
  redraw_after_mode();
  changed();
}

// Expects sync_overlays to have run, as the picture is drawn from the overlay inputs. The
// selection box is drawn after the image so that the redraw does not cover it.
void MainWindowLogic::redraw_after_mode() {
  ImageView* v = display_.image_view();
  LoadedImage* img = display_.loaded_image();
  OverlayInputs* o = display_.overlay_inputs();
  if (v == nullptr || img == nullptr || o == nullptr || !img->loaded()) return;
  v->RedrawImageView(*img, *o);
  const ImageViewState& s = v->state();
  if (s.box_shown) v->DrawSelectionBox(s.drawn_box.x1, s.drawn_box.y1, s.drawn_box.x2, s.drawn_box.y2);
  if (picture_changed) picture_changed();
}

// True means that the mode may end, which includes having nothing to write: another mode, no
// orders, or no file chosen. False is returned only when WriteMaskFile fails.
bool MainWindowLogic::write_mask_of_creation() {
  const std::string path = mask_path();
  if (mode_ != "CREATE MASK" || data_.marks.order_count <= 0 || path.empty() || ends_with_slash(path)) return true;
  // ReadMaskFile refuses an order of fewer than four marks at distinct columns (its trace cannot be fitted), and
  // with it the whole file; such orders are left out and named, so that the rest of the work is kept.
  std::vector<orders::StoredOrder> kept;
  std::string left_out;
  for (int k = 1; k <= data_.marks.order_count && k <= static_cast<int>(data_.marks.stored_orders.size()); ++k) {
    const orders::StoredOrder& o = data_.marks.stored_orders[static_cast<std::size_t>(k - 1)];
    // Sorting and removing repeats works on a copy, so the order keeps its marks in their own
    // sequence. Columns 100, 100, 200, 300, 300 leave 3 distinct ones and the order is left out;
    // 100, 200, 300, 400 is kept.
    std::vector<std::int16_t> columns(o.xs.begin(), o.xs.end());
    std::sort(columns.begin(), columns.end());
    const auto distinct = std::unique(columns.begin(), columns.end()) - columns.begin();
    if (distinct >= 4 && o.xs.size() == o.ys.size()) {
      kept.push_back(o);
    } else {
      left_out += (left_out.empty() ? "" : ", ") + text::integer_text(k);
    }
  }
  if (!left_out.empty())
    dialogs_.message("Order(s) " + left_out + " have fewer than 4 marks at distinct columns and are left out of " +
                     path + ".");
  // With every order left out no file is written, and the mode may still end after the message
  // above.
  if (kept.empty()) return true;
  if (Result r = orders::WriteMaskFile(path, "CENTRAL", kept); !r) {
    dialogs_.message("The mask was not saved: " + r.message());
    return false;
  }
  return true;
}

// False means that nothing was closed and the mode goes on. The mask is written before any tool is
// unloaded, so after a failed write the tool, the marks and the menus are still there for another
// try.
bool MainWindowLogic::end_procedure() {
  if (mode_ != "EDIT MASK" && !write_mask_of_creation()) return false;
  // An editor that keeps its unsaved edits stays open, and so does its mode.
  if (mode_ == "EDIT MASK" && tools_.mask_editor && tools_.mask_editor->is_open() &&
      !tools_.mask_editor->query_unload())
    return false;
  if (tools_.mask_tool && tools_.mask_tool->is_open()) tools_.mask_tool->unload();
  if (tools_.tilt_tool && tools_.tilt_tool->is_open()) tools_.tilt_tool->unload();
  if (tools_.profile9_tool && tools_.profile9_tool->is_open()) tools_.profile9_tool->unload();
  mode_ = previous_mode_;
  set_menu_set_visible(MenuSet::C, true);
  set_end_visible(false);
  // The margin bands have to go before the redraw, and the mode must already be restored so that
  // sync_overlays hands over the right one.
  if (ImageView* v = display_.image_view()) v->hide_shapes();
  sync_overlays();
  redraw_after_mode();
  changed();
  return true;
}

// Built afresh for each read, so that it carries the size of the image now displayed and the
// current extraction settings.
orders::MaskReadSettings MainWindowLogic::mask_read_settings() const {
  orders::MaskReadSettings m;
  m.image_width = display_.naxis1();
  m.image_height = display_.naxis2();
  m.aperture = settings_.extraction.Aperture;
  m.search_min_by_y = settings_.extraction.SearchMinByY;
  m.rotated = settings_.TranImage;
  return m;
}

// The label callback captures this, so the view must not outlive the window logic; the callers
// keep it as a local for one read. Label texts that arrive while the mask tool is closed are
// dropped.
WorkbenchTracingView MainWindowLogic::tracing_view() {
  WorkbenchTracingView v(dialogs_, display_.image_view(), display_.overlay_inputs(), display_.loaded_image(),
                         data_.apertures);
  v.marks_label_sink = [this](const std::string& text) {
    if (tools_.mask_tool && tools_.mask_tool->is_open()) tools_.mask_tool->set_marks_label(text);
  };
  v.wait_window = show_wait;
  v.events = process_events;
  v.refreshed = picture_changed;
  return v;
}

// The menus change only when LoadMaskForViewing calls enter_viewing_mode. The window object and
// the tracing view are locals, valid only during that call.
void MainWindowLogic::open_mask_for_viewing(const std::string& path, bool tilt_map) {
  struct Window : orders::MaskViewingWindow {
    MainWindowLogic* w;
    explicit Window(MainWindowLogic* logic) : w(logic) {}
    void enter_viewing_mode() override {
      w->set_menu_set_visible(MenuSet::B, false);
      w->set_end_visible(true);
      w->changed();
    }
  } window(this);
  WorkbenchTracingView view = tracing_view();
  orders::LoadMaskForViewing(path, tilt_map, data_.apertures, mask_read_settings(), view, window);
  sync_overlays();
  changed();
}

void MainWindowLogic::EditMask(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == 0 && !ec) {
    std::filesystem::remove(path, ec);
    dialogs_.message("File is empty");
    return;
  }
  WorkbenchTracingView view = tracing_view();
  const orders::MaskReadOutcome read = orders::ReadMaskFile(path, data_.apertures, mask_read_settings(), true, false,
                                                            view);
  sync_overlays();
  // A failed read or a mask without orders ends here, before the cross-cut is built and the menus
  // are hidden.
  if (!read.ok || read.order_count <= 0) return;
  const int n1 = display_.naxis1();
  const int n2 = display_.naxis2();
  MaskEditCrossCut& cut = data_.cross_cut;
  // The cut is taken at the middle column, 2048 for an image 4096 wide. For a width below 2 the
  // column is 0, no pixel is read and the cut starts from zeros.
  cut.column = static_cast<std::int16_t>(n1 / 2);
  cut.image_column.assign(static_cast<std::size_t>(n2 > 0 ? n2 : 0), 0.0F);
  cut.work.assign(cut.image_column.size(), 0.0F);
  if (cut.column >= 1)
    for (int r = 1; r <= n2; ++r) cut.image_column[static_cast<std::size_t>(r - 1)] = display_.pixel(cut.column, r);
  // The raw column is needed only as input; from here on image_column holds the result of
  // CutAcrossTheOrder.
  cut.image_column = imagebench::CutAcrossTheOrder(cut.image_column);
  set_menu_set_visible(MenuSet::B, false);
  set_end_visible(true);
  changed();
  if (tools_.mask_editor) tools_.mask_editor->show(data_.apertures, data_.cross_cut);
  if (process_events) process_events();
}

// The result tells whether the name belongs to a mode command, not whether the command succeeded:
// a cancelled dialog or a refused end_procedure also gives true. The names must match those in
// workbench_menu_tree.
bool MainWindowLogic::run_mode_command(std::string_view name) {
  if (name == "menuMaskCreate") mode_create();
  else if (name == "menuExtractProfile") mode_profile();
  else if (name == "menuExtractProfile9") mode_profile9();
  else if (name == "menuMaskEdit") mode_edit();
  else if (name == "menuMaskLook") mode_look();
  else if (name == "menuMaskTiltMap") mode_tilt_map();
  else if (name == "menuToolsImageClean") mode_clean();
  else if (name == "menuToolsFindGain") mode_gain();
  else if (name == "menuEnd") end_procedure();
  else return false;
  return true;
}

}  // namespace telk::imagebench
