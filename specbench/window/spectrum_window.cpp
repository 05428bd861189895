/*
 * Runs one spectrum window from load to close, working on a record it finds through its slot
 * number. Form_Load takes the slot the creator left pending and fills the record and menu state;
 * setNames then derives captions and side files from the record's path. Painting gathers switches,
 * mode work state and decorations into one options object for SpectrumPlot and passes the returned
 * texts to the view. Exports look up a common window by caption and add datasets to it.
 * Form_QueryUnload ends the modes, frees the slot and writes the placement and line list to the
 * settings file, where the next load finds them.
 */
#include "specbench/window/spectrum_window.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "common/checked_integer.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "platform/screen_measure.hpp"
#include "specbench/backend/common_export.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/common_window/common_window_target.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

namespace {

// The position is the column index: Form_Load stores key k in EwClipboardColumns[k]. Moving a key
// therefore moves its flag to another column, and the tenth position is also the last one wanted
// by default.
constexpr const char* kEwClipboardKeys[11] = {"EW",  "EWerr",    "FWHMkms", "FWHMangstroms", "CenterOfMass", "SNR",
                                              "StarName", "LineID", "FileName", "HJD",     "EffWidth"};

bool file_exists(const std::string& path) { return !path.empty() && platform::file_exists(path); }

// The flux standing for continuum 1.0: telk20t keeps its .200 intensities as integers scaled by ContLevel.
double ContinuumLevelOf(const SpectrumSettings* settings) {
  // Missing settings and every edition but Classic give 1.0. In Classic a ContLevel of 10000 gives
  // 10000.0, so the continuum is measured in the same units as the scaled intensities.
  return settings && settings->edition == Edition::Classic ? static_cast<double>(settings->ContLevel) : 1.0;
}

}  // namespace

SideFileNames SideFilesOf(const std::string& path) {
  SideFileNames s;
  s.dcm = replace_extension(path, "dcm");
  s.con = replace_extension(path, "con");
  s.dis = replace_extension(path, "dis");
  s.pol = replace_extension(path, "pol");
  s.tkm = replace_extension(path, "tkm");
  s.obs = replace_extension(path, "obs");
  s.sel = replace_extension(path, "sel");
  s.ccfm = replace_extension(path, "ccfm");
  return s;
}

WindowPlacement ProjectWindowPlacement(const WindowPlacement& stored, bool has_size, const WindowPlacement& current,
                                       int32_t screen_width_twips, int32_t screen_height_twips) {
  // Starting from the current placement keeps whatever the stored one does not supply. A stored
  // state of 0, for instance, leaves the current state as it is.
  WindowPlacement p = current;
  p.WinLeft = stored.WinLeft;
  p.WinTop = stored.WinTop;
  if (has_size) {
    p.WinWidth = stored.WinWidth;
    p.WinHeight = stored.WinHeight;
  } else {
    // Integer halves of the screen: 19200 by 15360 twips gives a window of 9600 by 7680.
    p.WinWidth = screen_width_twips / 2;
    p.WinHeight = screen_height_twips / 2;
  }
  if (stored.WinState == 1 || stored.WinState == 2) p.WinState = stored.WinState;
  return p;
}

// The mode machine is first built on an empty context and replaced at the end of the body, once
// the callbacks exist. They capture this window's address, so the object must stay where it was
// constructed.
SpectrumWindow::SpectrumWindow(SpectrumWindowContext context, SpectrumWindowView view)
    : c_(std::move(context)), view_(std::move(view)), modes_(ModeContext{}) {
  static const WindowServices kNone;
  // The static object outlives each window, so the pointer stays valid. This has to come before
  // m.services is copied below, or the mode machine would get the null pointer.
  if (!c_.services) c_.services = &kNone;  // every procedure absent
  ModeContext m;
  m.spectra = c_.spectra;
  m.state = c_.state;
  m.settings = c_.settings;
  m.dialogs = c_.dialogs;
  m.ini = c_.ini;
  m.services = c_.services;
  // The view's callback is tested when called, not here, so a view without one turns a repaint
  // into a no-op.
  m.repaint = [this] {
    if (view_.repaint) view_.repaint();
  };
  m.replot = m.repaint;
  m.rebuild_caption = [this] {
    set_caption(caption_for_mode());
    set_panel(7, panel7());
  };
  m.take_focus = [this] {
    if (view_.take_focus) view_.take_focus();
  };
  m.set_caption = [this](const std::string& text) { set_caption(text); };
  // Built from the record's path at the time of the call, so it does not depend on the names
  // cached by the last setNames.
  m.side_file = [this](const std::string& ext) { return replace_extension(record().FilePath, ext); };
  if (view_.close_window) m.close_window = view_.close_window;
  modes_ = ModeMachine(std::move(m));
}

// Valid only between Form_Load, which sets the slot, and the release in Form_QueryUnload. The slot
// is looked up again on each call.
SpectrumRecord& SpectrumWindow::record() { return c_.spectra->record(my100_); }
const SpectrumRecord& SpectrumWindow::record() const { return c_.spectra->record(my100_); }

// The text is kept even when the view has no caption callback, because Form_QueryUnload uses it as
// the title of its question.
void SpectrumWindow::set_caption(const std::string& text) {
  caption_ = text;
  if (view_.set_caption) view_.set_caption(text);
}

void SpectrumWindow::set_panel(int n, const std::string& text) {
  if (view_.set_panel) view_.set_panel(n, text);
}

// The order of steps matters. The slot comes first because record() depends on it, and the mode
// word is cleared before setNames because the caption is made from the record and its mode.
void SpectrumWindow::Form_Load(const WindowPlacement& given, int32_t screen_width_twips, int32_t screen_height_twips) {
  ProgramState& state = *c_.state;
  const SpectrumSettings& settings = *c_.settings;
  // 1. The slot the creator prepared.
  my100_ = c_.spectra->PendingSpectrumIndex;
  modes_.set_slot(my100_);
  SpectrumRecord& r = record();
  r.SlotIndex = my100_;
  // 2. Working state and check marks.
  modes_.work() = ModeWorkState{};
  input_.reset();
  large_cross = settings.BlackLargeCross;
  line_connect = settings.Plot_Line_Connect_100;
  autoreplot_identification = r.AutoReplotLin != 0;
  export_in_pixels = false;
  if (c_.export_state) c_.export_state->ExportInPixels = false;
  grid = from_zero = fixed_y_range = same_range_auto = false;
  // 3. Placement from [Windowing]; each present key replaces what the main window gave.
  const platform::Profile ini = platform::Profile::load(c_.ini);
  placement_ = given;
  auto apply = [&](const char* key, int32_t& target) {
    // An absent key leaves the target alone, so the four values can come partly from the settings
    // file and partly from the given placement.
    if (const std::optional<int> v = platform::stored_screen_measure(ini, "Windowing", key)) target = *v;
  };
  apply("100Top", placement_.WinTop);
  apply("100Height", placement_.WinHeight);
  apply("100Left", placement_.WinLeft);
  apply("100Width", placement_.WinWidth);
  // 4. Virtual pixels of the deblending tool.
  const std::string virtual_pix = ini.get("Misc", "VirtualPix");
  // A stored count beyond 16 bits is no count: the default 0 holds.
  state.VirtualPix = text::checked_integer<int16_t>(text::leading_number(virtual_pix)).value_or(0);
  // 5. Columns of the equivalent-width clipboard line: the first ten default to wanted, "EffWidth" to not.
  for (int k = 0; k < 11; ++k) {
    // Three cases: a key holding "1" gives 1, a key holding anything else gives 0, and a missing
    // key falls back on its position, so k = 9 gives 1 and k = 10 gives 0.
    const auto v = ini.find("EWclipboard", kEwClipboardKeys[k]);
    state.EwClipboardColumns[static_cast<size_t>(k)] = v ? (*v == "1" ? 1 : 0) : (k < 10 ? 1 : 0);
  }
  state.EwClipboardMilliAngstrom = ini.get("EWclipboard", "EWcliboard_milliAngstrom") == "1" ? -1 : 0;
  // 6. The default identification list, forgotten when its file has gone.
  if (!state.DefaultLinFile.empty()) {
    // A list already held by the program wins over the stored one. If its file has gone, this load
    // ends without a list, since the settings file is consulted only when the name was empty from
    // the start.
    if (!file_exists(state.DefaultLinFile)) state.DefaultLinFile.clear();
  } else if (auto v = ini.find("Path", "DefaultLinFile"); v && file_exists(*v)) {
    state.DefaultLinFile = *v;
  }
  if (!state.DefaultLinFile.empty()) {
    r.LineListFile = state.DefaultLinFile;
    // An empty text from the loader means its message is over, and the normal caption returns.
    LoadLineList(r, *c_.dialogs, [this](const std::string& text) {
      set_caption(text.empty() ? caption_for_mode() : text);
    });
  }
  // 7. A window as large as the screen at its top left corner is maximised.
  if (placement_.WinTop == 0 && placement_.WinLeft == 0 && placement_.WinWidth == screen_width_twips &&
      placement_.WinHeight == screen_height_twips) {
    // The match must be exact to the twip. While the state stays 2, closing writes no placement,
    // so the stored one is kept.
    placement_.WinState = 2;
  }
  // 8.
  filter_caption = "Filter Identification list (" + r.ListFilter + ")";
  // 9. The window counts itself among the open windows.
  ++state.OpenWindowCount;
  // 10. - 11.
  r.Mode.clear();
  setNames();
  // 12.
  r.ViewFirstPixel = 1.0;
  // Pixels count from 1 and the last is included: an order of 2048 pixels is shown from 1.0 to
  // 2048.0.
  r.ViewLastPixel = static_cast<double>(r.PixelCount);
  r.CurrentListLine = -1;
  r.LineMarkIndex = -1;
  r.ContinuumLevel = ContinuumLevelOf(c_.settings);
  // 13. - 14.
  quality_box.assign(kQualityWords.begin(), kQualityWords.end());
  continuum_curve.assign(1, 0.0f);
  borrowed_curve1.assign(1, 0.0f);
  borrowed_curve2.assign(1, 0.0f);
  curve_tuning = {};
  // 15. Continuum-mark places.
  ModeWorkState& work = modes_.work();
  // A single order gets 100 places, a spectrum of several orders 30 each time. The arrays are one
  // longer, 101 or 31, so that the capacity itself is a valid index.
  work.cont_capacity = r.OrderCount == 1 ? 100 : 30;
  r.MarkCount = 0;
  work.cont_x.assign(static_cast<size_t>(work.cont_capacity) + 1, 0.0f);
  work.cont_y.assign(static_cast<size_t>(work.cont_capacity) + 1, 0.0f);
  // 16. One item per open common window in each export menu.
  export_items = c_.common_window_captions ? c_.common_window_captions() : std::vector<std::string>{};
  // 17. - 18.
  show_band_enabled = r.Naxis3 > 1;
  r.MaskEntryCount = 0;
  r.MaskLambda1.assign(11, 1e15f);
  r.MaskLambda2.assign(11, 1e15f);
  // 19. Every order as in the file (the loader sets them; a record filled otherwise gets them here).
  if (r.SavedFlags.size() != static_cast<size_t>(r.OrderCount) + 1) {
    r.SavedFlags.assign(static_cast<size_t>(r.OrderCount) + 1, -1);
  }
}

std::string SpectrumWindow::caption_for_mode() const {
  return SpectrumPlotCaption(record(), plot_options(), false).first;
}

std::string SpectrumWindow::panel7() const { return SpectrumPlotCaption(record(), plot_options(), false).second; }

// Has to run again when the path, the current order or the order count changes, since the names
// and panel texts are computed here once. file_name_ is set before the captions because
// plot_options hands it to them.
void SpectrumWindow::setNames() {
  SpectrumRecord& r = record();
  file_name_ = telk::file_name(r.FilePath);
  side_ = SideFilesOf(r.FilePath);
  r.CcmPath = replace_extension(r.FilePath, "ccm");
  set_panel(3, "Order: " + std::to_string(r.CurrentOrder) + " (" + std::to_string(r.OrderCount) + ")");
  set_caption(caption_for_mode());
  set_panel(7, panel7());
}

bool SpectrumWindow::Form_QueryUnload(int unload_mode) {
  ProgramState& state = *c_.state;
  // The flag belongs to the whole program, so a list being drawn holds off the close for every
  // unload mode, even those that never ask.
  if (state.IdentificationDrawing) return false;
  if ((unload_mode == 0 || unload_mode == 1) && !c_.settings->SilentMode &&
      c_.dialogs->message("CLOSE THIS WINDOW: Are you sure ?", caption_, platform::MessageButtons::YesNo) !=
          platform::Answer::Yes) {
    return false;
  }
  // Whatever still works on this slot ends before the slot is freed.
  modes_.end_for_close();
  // The release resets the whole record: the list to remember is read first.
  const std::string list = std::string(text::trim_blanks(record().LineListFile));
  // Balances the increment in Form_Load. The test keeps the count from going below zero.
  if (state.OpenWindowCount > 0) --state.OpenWindowCount;
  c_.spectra->release(my100_);
  // A window closed without a list leaves the remembered one in place. The last window closed with
  // a list decides the default.
  if (!list.empty()) platform::write_profile_string(c_.ini, "Path", "DefaultLinFile", list);
  // Only a normal window writes its placement. One closed minimised or maximised leaves the
  // earlier stored values untouched.
  if (placement_.WinState == 0) {
    platform::write_profile_string(c_.ini, "Windowing", "100Top", std::to_string(placement_.WinTop));
    platform::write_profile_string(c_.ini, "Windowing", "100Height", std::to_string(placement_.WinHeight));
    platform::write_profile_string(c_.ini, "Windowing", "100Left", std::to_string(placement_.WinLeft));
    platform::write_profile_string(c_.ini, "Windowing", "100Width", std::to_string(placement_.WinWidth));
  }
  return true;
}

void SpectrumWindow::Form_Resize(const WindowPlacement& now) {
  placement_.WinState = now.WinState;
  // While minimised or maximised only the state changes, so placement_ still holds the last normal
  // position and size.
  if (now.WinState == 0) placement_ = now;
  // A resize may arrive before Form_Load has taken a slot or after the slot was released. The
  // placement is still tracked, but no record is touched.
  if (my100_ <= 0 || !c_.spectra->in_use(my100_)) return;
  SpectrumRecord& r = record();
  r.WinState = now.WinState;
  if (now.WinState == 0) {
    r.WinLeft = now.WinLeft;
    r.WinTop = now.WinTop;
    r.WinWidth = now.WinWidth;
    r.WinHeight = now.WinHeight;
  }
  // In this mode the picture belongs to the velocity cut, so a resize neither repaints it nor
  // drops the rubber band. Otherwise the band goes even when minimised, where there is nothing to
  // repaint.
  if (r.Mode != "CALCRVEXACT") {
    modes_.work().rubber_band = false;
    if (now.WinState != 1 && view_.repaint) view_.repaint();
  }
}

SpectrumPlotDecorations PlotDecorationsOf(const ModeWorkState& work, float lsq_sigmas) {
  SpectrumPlotDecorations d;
  d.continuum_count = work.cont_count;
  d.continuum_x = work.cont_x;
  d.continuum_y = work.cont_y;
  d.hand_first = work.hand_first;
  d.hand_last = work.hand_last;
  d.lsq_sigmas = lsq_sigmas;
  return d;
}

// Needs no canvas, so the caption functions use it as well as the redraws. redraw_options adds
// what only a drawing needs.
SpectrumPlotOptions SpectrumWindow::plot_options() const {
  SpectrumPlotOptions o;
  o.line_connected = line_connect;
  o.continuum_always_shown = c_.settings->ContinuumAlwaysShown;
  o.from_zero = from_zero;
  o.fixed_y_range = fixed_y_range;
  o.continuum_mode_frame = record().Mode == "MAKECONTINUUM";
  o.axes.grid = grid;
  o.star_name_in_caption = c_.settings->StarNameInCaption;
  o.file_name = file_name_;
  // The program's flag, so that a close or the large cross waits while a list is drawn.
  o.identification_drawing = c_.state ? &c_.state->IdentificationDrawing : nullptr;
  return o;
}

SpectrumPlotOptions SpectrumWindow::redraw_options(int outer_width_px) {
  SpectrumPlotOptions o = plot_options();
  // The options carry a pointer to this member, so it must outlive the call; a local would be gone
  // before the plot reads it. Each redraw refills it from the current work state.
  decorations_ = PlotDecorationsOf(modes_.work(), c_.settings->LSQsigmas);
  decorations_.continuum_curve = continuum_curve;  // views: nothing is copied
  o.decorations = &decorations_;
  o.outer_width_px = outer_width_px;
  // Caption steps during the drawing go through set_caption, which keeps caption_ equal to what
  // the window shows.
  o.show_caption = [this](const std::string& text) { set_caption(text); };
  return o;
}

// An empty panel text means the plot has nothing to report, and panel 7 keeps its contents.
SpectrumPlotResult SpectrumWindow::redrawn(const SpectrumPlotResult& result) {
  if (!result.panel7.empty()) set_panel(7, result.panel7);
  return result;
}

SpectrumPlotResult SpectrumWindow::Form_Paint(platform::Canvas& canvas, int outer_height_px, int outer_width_px) {
  // "CALCRVEXACT": the picture belongs to the velocity cut. "RMTELLUR", "SMOOTHING": the division view is
  // drawn by the running procedure.
  const auto drawn = SpectrumPlot::paint(record(), canvas, outer_height_px, redraw_options(outer_width_px));
  return drawn ? redrawn(*drawn) : SpectrumPlotResult{};
}

SpectrumPlotResult SpectrumWindow::plotFREE100(platform::Canvas& canvas, int outer_height_px, int outer_width_px) {
  return redrawn(SpectrumPlot::plot(record(), canvas, outer_height_px, redraw_options(outer_width_px)));
}

SpectrumPlotResult SpectrumWindow::plotFREE100_Clean(platform::Canvas& canvas, int outer_height_px) {
  return redrawn(SpectrumPlot::plot_clean(record(), canvas, outer_height_px, redraw_options(0)));
}

bool SpectrumWindow::toolbar_smooth(int points) {
  // Three selects the three-point procedure, any other number the seven-point one. An absent
  // procedure returns before the record or the panels are touched.
  const auto& procedure = points == 3 ? c_.services->smooth_three : c_.services->smooth_seven;
  if (!procedure) return false;
  SpectrumRecord& r = record();
  procedure(r, 1, r.PixelCount);
  if (view_.repaint) view_.repaint();
  // The button is pressed again and again: the result goes to the status bar, not to a box that takes the next
  // clicks.
  set_panel(7, points == 3 ? "Smoothing done (3 points)" : "Smoothing done (7 points)");
  show_saved_state();
  return true;
}

void SpectrumWindow::show_saved_state() { set_panel(4, SavedStateText(record())); }

void SpectrumWindow::settings_closed(bool ok) {
  // Takes the level from the settings again: ContLevel in the Classic edition, 1.0 otherwise.
  // Cancel leaves the record's level alone.
  if (ok) record().ContinuumLevel = ContinuumLevelOf(c_.settings);
}

void SpectrumWindow::begin_header_edit() { c_.state->ToolArgument = my100_; }

void SpectrumWindow::common_caption_changed(const CaptionEvent& e) {
  switch (e.change) {
    case CaptionChange::Created:
      export_items.push_back(e.caption);
      break;
    case CaptionChange::Renamed:
      for (std::string& item : export_items) {
        if (item == e.old_caption) item = e.caption;
      }
      break;
    case CaptionChange::Closed:
      // One item per window: the first with the caption leaves (two windows never share a caption).
      if (auto it = std::find(export_items.begin(), export_items.end(), e.caption); it != export_items.end()) {
        export_items.erase(it);
      }
      break;
  }
}

bool SpectrumWindow::export_to(ExportMenu menu, std::size_t item) {
  if (!c_.common_windows || item >= export_items.size()) return false;
  CommonWindowRecords& commons = *c_.common_windows;
  // The caption leads to the slot because a menu position does not: with common windows in slots 1
  // and 3, item 1 is slot 3. A result of 0 means no window has that caption.
  const int16_t slot = commons.find_by_caption(export_items[item]);
  if (slot == 0) return false;
  CommonWindowRecord& target = commons.record(slot);
  CommonMenus* menus = c_.common_menus ? c_.common_menus(slot) : nullptr;
  CommonWindowRecordTarget window(target, menus);
  const SpectrumRecord& r = record();
  // Compared with the count at the end, so an all-windows export, whose call reports nothing here,
  // still returns false if no dataset arrived.
  const int16_t before = target.DatasetCount;
  switch (menu) {
    case ExportMenu::WholeOrder:
      if (ExportWholeOrder(r, target, *c_.dialogs, c_.settings && c_.settings->SilentMode, false) == 0) return false;
      // The export above was given the bare record, not this wrapper, so the menus are updated
      // separately here, and only after something was added.
      window.ShowShiftMenus();
      break;
    case ExportMenu::SeenPart:
    case ExportMenu::SeenPartPixels:
      if (!AddOrderToCommonWindow(r, window, *c_.dialogs, true, menu == ExportMenu::SeenPart, true)) return false;
      break;
    case ExportMenu::SelectedOrders: {
      if (!c_.export_state) return false;
      // Form_Load takes its slot from this same field. Here it is pointed at the exporting window
      // before the dialog opens.
      if (c_.spectra) c_.spectra->PendingSpectrumIndex = my100_;
      // The dialog and the batch run with command lines held off.
      const bool was_busy = c_.state && c_.state->ModalBusyFlag;
      if (c_.state) c_.state->ModalBusyFlag = true;
      const int added = ExportSelectedOrders(r, target, *c_.export_state, c_.ask_export_orders, c_.progress);
      // Puts back the earlier value rather than false, so a hold set by a caller survives. It
      // comes before the zero check so that an export that added nothing also lifts the hold.
      if (c_.state) c_.state->ModalBusyFlag = was_busy;
      if (added == 0) return false;
      window.ShowShiftMenus();
      break;
    }
    case ExportMenu::AllWindows:
    case ExportMenu::AllWindowsPixels:
      if (!c_.spectra) return false;
      AddAllWindowsToCommon(*c_.spectra, window, *c_.dialogs, menu == ExportMenu::AllWindows);
      break;
  }
  // Reached only when the chosen case did not return early, so a refused or empty export causes no
  // redraw. The all-windows cases get here even if the count stayed the same.
  if (c_.common_changed) c_.common_changed(slot);
  return target.DatasetCount > before;
}

}  // namespace telk::specbench
