/*
 * Turns the key presses, mouse events and menu items of a spectrum window into changes of its
 * record, its view and its canvas. Keys are first translated by KeyCommands from the key, mode,
 * phase and edition, and the command found then acts at the cursor place that mouse_move stored
 * last. Mouse clicks act on release: two_click and curve_tuning pair a first click with a second
 * through the click count in the mode machine's work state, which other commands reset. Larger
 * jobs such as measurements and fits go out through the optional hooks in actions, tested before
 * use because a hook may be unset. Direct drawing on the canvas ends with refresh(), while a
 * changed record or view ends with redraw().
 */
#include "specbench/window/spectrum_input.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/mark_placing.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/backend/view_helpers.hpp"
#include "specbench/files/cut_edges.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/hand_marks.hpp"
#include "specbench/processing/hand_marks.hpp"
#include "specbench/processing/line_mask_commands.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/borrowed_curves.hpp"
#include "specbench/window/spectrum_window.hpp"

namespace telk::specbench {

namespace {

// An equivalent-width record prompt is waiting: plot gestures are ignored until it is answered.
bool ew_prompt_waits(const SpectrumRecord& r, const ModeMachine& modes) {
  static const char* const kEwModes[] = {"", "CALCEW", "CALCEWGAUSS", "CALCEWHANDINIT", "CALCEWHAND", "CALCBISECTOR",
                                         "MAKETAKEDAMASK"};
  // All three must hold: the write frame is up, the sub-state is WAITING and the mode is one of
  // the listed ones. WAITING alone is not enough, since the DeleteTunedMark key also works in that
  // sub-state in order to delete a mark.
  return modes.frames().write && r.SubState == "WAITING" &&
         std::any_of(std::begin(kEwModes), std::end(kEwModes), [&](const char* m) { return r.Mode == m; });
}

// The error number a failed key command reports: 9 an index outside its array, 7 memory, 6 an overflow, 5 any
// other failure of the command.
int error_number(const std::exception& e) {
  // The three tested classes do not derive from one another, so the order of the tests does not
  // matter. A vector's at() beyond its end gives 9, while std::length_error or a plain
  // std::runtime_error falls through to 5.
  if (dynamic_cast<const std::out_of_range*>(&e)) return 9;
  if (dynamic_cast<const std::bad_alloc*>(&e)) return 7;
  if (dynamic_cast<const std::overflow_error*>(&e)) return 6;
  return 5;
}

}  // namespace

// Replaces the whole input state at once, so a half-made pair of clicks, the moving cut, the spike
// copy and the stored cursor all go together. The canvas is not touched, and the click counts
// stay, because they live in the mode machine.
void SpectrumInput::reset() {
  s_ = InputState{};
  view_ = ViewState{};
  last_message_.clear();
}

// Gives null when the window has no canvas hook. Drawing code here therefore tests the pointer or
// hands it to a helper that takes a pointer, and the change of the record goes on without the
// picture.
platform::Canvas* SpectrumInput::canvas() { return w_.view_.canvas ? w_.view_.canvas() : nullptr; }

// The sign carries the zoom state and the size carries the percentage: a setting of 50 gives 50
// when not zoomed and -50 when zoomed. The sign of the setting itself is dropped first, so it
// cannot be mistaken for the state.
double SpectrumInput::zoom_shown() const {
  const double z = std::fabs(w_.c_.settings->ZoomPercent);
  return view_.zoomed ? -z : z;
}

// The text is stored before the dialog opens, so last_message_ already holds it while the dialog
// is up. Questions put straight to the dialogs object, as in divide_by_constant, are not
// remembered.
void SpectrumInput::message(const std::string& text, const std::string& caption) {
  last_message_ = text;
  w_.c_.dialogs->message(text, caption);
}

// Asks for the picture to be built again from the record. Marks drawn straight on the canvas must
// therefore come after this call, as cut_edge does with its level line.
void SpectrumInput::redraw() {
  if (w_.view_.repaint) w_.view_.repaint();
}

// Follows drawing done directly on the canvas, where a full redraw is not wanted.
void SpectrumInput::refresh() {
  if (w_.view_.refresh) w_.view_.refresh();
}

// The line spans the whole shown flux range at position x. With invert set, a second call with the
// same arguments takes the line away again. Draw mode and line style are put back to CopyPen and
// Solid at the end, because later drawing on the same canvas relies on them.
void SpectrumInput::vertical_line(double x, int c, bool dotted, bool invert) {
  platform::Canvas* cv = canvas();
  if (!cv) return;
  const SpectrumRecord& r = w_.record();
  cv->set_draw_mode(invert ? platform::DrawMode::Invert : platform::DrawMode::CopyPen);
  cv->set_line_style(dotted ? platform::LineStyle::Dot : platform::LineStyle::Solid);
  cv->line(x, r.PlotYMax, x, r.PlotYMin, palette_rgb(c));
  cv->set_draw_mode(platform::DrawMode::CopyPen);
  cv->set_line_style(platform::LineStyle::Solid);
  refresh();
}

// The picture is rebuilt before the same_range hook runs. The hook needs three things: the
// caller's wish, the window's same_range_auto switch and the hook itself being set.
void SpectrumInput::after_view_change(bool same_range) {
  redraw();
  if (same_range && w_.same_range_auto && actions.same_range) actions.same_range();
}

// --- Navigation -------------------------------------------------------------------------------------------------

void SpectrumInput::step_order(int direction) {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  // The counts go in by address so that StepOrder can change a pending click or range key along
  // with the order. When it reports no step, the panel, the hand profile and the picture stay as
  // they are.
  if (!StepOrder(r, view_, {&work.click_count, &work.range_key_count}, direction)) return;
  w_.set_panel(3, OrderPanelText(r));
  s_.hand_profile.assign(1, 0.0f);
  after_view_change(true);
}

void SpectrumInput::zoom_item(int k) {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  // telk20t's five items keep no title: the telluric caption is not put back after their redraw.
  const bool classic = edition() == Edition::Classic;
  // The caption is kept before the view changes, and in RMTELLUR it is put back after the redraw.
  if (!classic) s_.saved_title = w_.caption();
  ApplyZoomItem(r, view_, {&work.click_count, &work.range_key_count}, k, edition());
  redraw();
  if (!classic && r.Mode == "RMTELLUR") w_.set_caption(s_.saved_title);
  if (w_.same_range_auto && actions.same_range) actions.same_range();
}

void SpectrumInput::full() {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  s_.saved_title = w_.caption();
  ShowWholeOrder(r, view_, {&work.click_count, &work.range_key_count});
  // Setting the bottom or top by key turns this switch on; showing the whole order turns it off,
  // and it must be off before the redraw below.
  w_.fixed_y_range = false;
  redraw();
  if (w_.same_range_auto && actions.same_range) actions.same_range();
  if (r.Mode == "RMTELLUR") w_.set_caption(s_.saved_title);
}

void SpectrumInput::free() {
  SpectrumRecord& r = w_.record();
  // Entering FREE a second time would store FREE itself as the mode to return to, and end_free
  // could then not leave it.
  if (r.Mode == "FREE") return;
  const std::string from = r.Mode;
  const ModeMenus menus = w_.modes().menus();
  w_.modes().work().click_count = 0;
  s_.saved_title = w_.caption();
  // Mode and menus were copied beforehand because enter() changes them. They go into the saved
  // state only after the entry succeeds, so a refused entry keeps what was saved earlier; the
  // pending click is dropped either way.
  if (!w_.modes().enter("FREE")) return;
  s_.free_saved_mode = from;
  s_.free_saved_menus = menus;
  w_.set_caption(w_.caption_for_mode());
  w_.set_panel(7, w_.panel7());
  view_.zoomed = false;
}

void SpectrumInput::end_free(double first, double second) {
  SpectrumRecord& r = w_.record();
  // The range must be wider than 2 pixels: clicks at 100 and 102 leave the view as it was, clicks
  // at 100 and 103 show that range. The earlier mode comes back in both cases. The caller passes
  // the two ends already in rising order.
  if (second - first > 2.0) {
    r.ViewFirstPixel = first;
    r.ViewLastPixel = second;
  }
  view_.plain_captions();
  // The mode is written directly instead of through enter(), so the interrupted mode goes on where
  // it stood and is not begun anew. Its menus are restored from the copy made by free().
  r.Mode = s_.free_saved_mode;
  w_.modes().set_menus(s_.free_saved_menus);
  if (r.Mode != "CALCRVEXACT" && r.Mode != "MAKEDISHANDEXACT") {
    w_.set_caption(w_.caption_for_mode());
    w_.set_panel(7, w_.panel7());
  }
  // Here the hook takes the place of the redraw, whereas after_view_change does both.
  if (w_.same_range_auto && actions.same_range) {
    actions.same_range();
  } else {
    redraw();
  }
}

void SpectrumInput::go_to_line_mark(double& lambda) {
  if (GoToWavelength(w_.record(), view_, w_.c_.settings->ZoomPercent, lambda, s_.cursor_x)) redraw();
}

void SpectrumInput::large_cross_toggled(bool on) {
  w_.large_cross = on;
  w_.c_.settings->BlackLargeCross = on;
  // A cross still on the canvas is drawn once more at its stored place and then counted as gone,
  // so its coordinates must not be changed before this call.
  if (!on && s_.cross.shown) {
    if (platform::Canvas* cv = canvas()) DrawLargeCross(w_.record(), *cv, s_.cross.x, s_.cross.y);
    s_.cross.shown = false;
    refresh();
  }
}

void SpectrumInput::line_connect_toggled() {
  w_.line_connect = !w_.line_connect;
  w_.c_.settings->Plot_Line_Connect_100 = w_.line_connect;
  redraw();
}

// --- Keys -------------------------------------------------------------------------------------------------------

void SpectrumInput::key_down(int key, int modifiers) {
  // A window without a slot number above 0 has no record to work on, so this test comes before
  // record() is called.
  if (w_.c_.spectra == nullptr || w_.my100() <= 0) return;
  SpectrumRecord& r = w_.record();
  const KeyAction a = KeyCommands(key, modifiers, r.Mode, KeyPhase::Down, w_.modes().frames().write, edition());
  switch (a.command) {
    case KeyCommand::CentreOfGravity:
    case KeyCommand::ZapPixel: run_trapped(a, modifiers); break;  // telk20t's X and Z act when pressed
    case KeyCommand::NextOrder: step_order(1); break;
    case KeyCommand::PreviousOrder: step_order(-1); break;
    case KeyCommand::Pan: {
      view_.zoomed = false;
      PanSpectrumView(r, a.argument, modifiers);
      after_view_change(true);
      break;
    }
    case KeyCommand::MovePointer:
      if (w_.view_.move_pointer) {
        // Steps count in screen directions, with y growing downwards: Left gives (-1, 0) and Up
        // gives (0, -1). Any key that is not an arrow gives (0, 0).
        w_.view_.move_pointer(key == vk::Left ? -1 : key == vk::Right ? 1 : 0,
                              key == vk::Up ? -1 : key == vk::Down ? 1 : 0);
      }
      break;
    case KeyCommand::TelluricTune: {
      // TuneTelluric changes the record first; the removal service then receives the record with
      // its new TuningState. A message is shown before the service runs.
      const TelluricStep step = TuneTelluric(r, a.argument);
      w_.set_caption(step.caption);
      if (!step.message.empty()) message(step.message);
      if (w_.c_.services->telluric_removal) w_.c_.services->telluric_removal(r, w_.my100(), r.TuningState);
      break;
    }
    case KeyCommand::MoveCut: move_cut(a.argument); break;
    case KeyCommand::ProfileDepth:
      if (!s_.cut.active) break;
      // The first draw erases the cut and so must use the old depth; the second shows the new one.
      // Changing the mirror profile before the first draw would leave the old curve on the canvas.
      draw_cut();
      ChangeProfileDepth(s_.cut.e.Mirror, a.argument);
      draw_cut();
      show_cut_readout();
      break;
    default: break;
  }
}

void SpectrumInput::key_up(int key, int modifiers) {
  if (w_.c_.spectra == nullptr || w_.my100() <= 0) return;
  const KeyAction a =
      KeyCommands(key, modifiers, w_.record().Mode, KeyPhase::Up, w_.modes().frames().write, edition());
  if (a.command == KeyCommand::None) return;
  run_trapped(a, modifiers);
}

// A standard exception from a command ends here as a message, such as "Form.KeyUp Error = 9" for
// std::out_of_range, and the window goes on working. Changes made to the record before the
// exception are not undone.
void SpectrumInput::run_trapped(const KeyAction& a, int modifiers) {
  try {
    run_key_up(a, modifiers);
  } catch (const std::exception& e) {
    message("Form.KeyUp Error = " + std::to_string(error_number(e)));
  }
}

// Falls back to Telk30 when there are no settings, so keys can be translated without them.
Edition SpectrumInput::edition() const {
  return w_.c_.settings ? w_.c_.settings->edition : Edition::Telk30;
}

void SpectrumInput::range_key() {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  // The first press stores the start pixel, held within 1 to PixelCount, and marks it with a line.
  // Nothing else happens until the second press, which finds the count at 1 and resets it before
  // doing any work, so an early return cannot leave a press pending.
  if (work.range_key_count == 0) {
    work.range_key_count = 1;
    s_.range_key_start = std::clamp(rounded_even(s_.cursor_x), 1, r.PixelCount);
    vertical_line(s_.range_key_start, 12);
    return;
  }
  work.range_key_count = 0;
  int32_t start = s_.range_key_start;
  int32_t end = rounded_even(std::clamp(s_.cursor_x, 1.0, static_cast<double>(r.PixelCount)));
  // The presses may come in either order; the helpers below receive the lower pixel first. In
  // CALCRV the range starts a velocity measurement, in other modes the flux between the ends is
  // bridged.
  if (start > end) std::swap(start, end);
  if (r.Mode == "CALCRV") {
    rv_range(start, end);
    return;
  }
  if (!BridgeRange(r, start, end)) return;
  if (platform::Canvas* cv = canvas()) {
    // Draws the bridged stretch over the old picture without a full redraw. Each segment joins j
    // to j + 1, so the loop stops before end: a range of 10 to 13 gives the segments 10-11, 11-12
    // and 12-13.
    for (int32_t j = start; j < end; ++j)
      cv->line(j, r.Flux(j, r.CurrentOrder), j + 1, r.Flux(j + 1, r.CurrentOrder), palette_rgb(15));
    refresh();
  }
}

// The knots are copied into a MarksList, changed there and copied back, so count, x and y must be
// written back together to stay in step. Callers that place a batch pass sort as false;
// mirror_knots then sorts once at its end.
void SpectrumInput::place_knot(double x, double y, bool sort) {
  ModeWorkState& work = w_.modes().work();
  MarksList marks;
  marks.count = work.cont_count;
  marks.x = work.cont_x;
  marks.y = work.cont_y;
  MarkPlacing placing;
  placing.mode = w_.record().Mode;
  placing.large_cross = w_.large_cross;
  CrossState cross{s_.cross.shown, static_cast<float>(s_.cross.x), static_cast<float>(s_.cross.y)};
  auto fx = static_cast<float>(x), fy = static_cast<float>(y);
  PlaceMarkAtCursor(w_.record(), canvas(), *w_.c_.dialogs, placing, cross, fx, fy, marks, sort);
  work.cont_count = marks.count;
  work.cont_x = marks.x;
  work.cont_y = marks.y;
}

void SpectrumInput::deblending() {
  SpectrumRecord& r = w_.record();
  if (!actions.deblending) return;
  DeblendingRequest q;
  q.calling_mode = r.Mode;
  // In this mode the request needs a non-zero laboratory wavelength, which comes from the moving
  // cut. Without it the user is told and no request goes out.
  if (r.Mode == "CALCRVEXACT") {
    q.lab_wavelength = s_.cut.lab_wavelength;
    if (q.lab_wavelength == 0.0) {
      message("Provide L0 at first");
      return;
    }
  }
  q.slot = w_.my100();
  q.signal_to_noise = r.SignalToNoise;
  if (r.SignalToNoise <= 0.0f) {
    if (!w_.c_.settings->SilentMode) message("No S/N ratio estimation was made. The value of 100 is applied");
    q.signal_to_noise = 100.0;
  }
  q.first_pixel = rounded_even(r.ViewFirstPixel);
  q.last_pixel = rounded_even(r.ViewLastPixel);
  // Outside this mode the shown view is the range to deblend; here the range marked for the
  // velocity measurement replaces it. An unanswered velocity correction counts as 0.
  if (r.Mode == "CALCRVEXACT") {
    q.first_pixel = s_.marked_first;
    q.last_pixel = s_.marked_last;
    if (actions.ask_velocity_correction) q.velocity_correction = actions.ask_velocity_correction().value_or(0.0);
  }
  // The flag stays up for as long as the deblending action runs and is lowered before the focus
  // returns to the window.
  w_.c_.state->ModalBusyFlag = true;
  actions.deblending(q);
  w_.c_.state->ModalBusyFlag = false;
  if (w_.view_.take_focus) w_.view_.take_focus();
}

void SpectrumInput::exact_dispersion_mode() {
  SpectrumRecord& r = w_.record();
  if (r.MarkCount < 1 || !actions.calc_rv) return;
  // The mark nearest the cursor is tuned.
  const int16_t best = NearestMark(r, s_.cursor_x);
  // A result of 0 means no mark was found. The tuned mark is stored after the mode has been
  // entered, so a refusal leaves the earlier one in place.
  if (best == 0 || !w_.modes().enter("MAKEDISHANDEXACT")) return;
  s_.tuned_mark = best;
  const int32_t w = w_.c_.settings->LineWidth;
  // w / 2 is a whole-number division: with a width of 21 and the cursor at 100 the range is 90 to
  // 111. Near an edge the range is moved inwards instead of being cut short: with the cursor at 5
  // it becomes 1 to 21, and with 2000 pixels and the cursor at 1995 it becomes 1979 to 2000.
  double start = s_.cursor_x - w / 2, end = start + w;
  if (start < 1.0) {
    start = 1.0;
    end = w;
  }
  if (end > r.PixelCount) {
    end = r.PixelCount;
    start = r.PixelCount - w;
  }
  // The absolute value keeps the width positive when wavelengths fall with rising pixel number.
  r.RvLineWidth = std::fabs(WavelengthAtPosition(r, end) - WavelengthAtPosition(r, start));
  vertical_line(end, 12);
  actions.calc_rv(start, end);
}

// Reached through run_trapped, from key releases and from the two commands that act on key down. A
// command without a case here does nothing. The modifiers are not used, since KeyCommands has
// already worked what matters of them into the command and its argument.
void SpectrumInput::run_key_up(const KeyAction& a, int modifiers) {
  // One line a command: the longer ones are the named steps below.
  SpectrumRecord& r = w_.record();
  ModeMachine& modes = w_.modes();
  switch (a.command) {
    case KeyCommand::Escape: modes.escape(); break;
    case KeyCommand::ZoomToggle: toggle_zoom(); break;
    case KeyCommand::Help:
      last_message_ = KeyHelpText(r.Mode);
      w_.c_.dialogs->message(last_message_);
      break;
    case KeyCommand::RemoveSpikes: remove_spikes(); break;
    case KeyCommand::CentreOfGravity: centre_of_gravity(); break;
    case KeyCommand::ZapPixel:
      ZapPixel(r, s_.cursor_x);
      redraw();
      break;
    case KeyCommand::PreviousLineMark:
    case KeyCommand::NextLineMark: step_line_mark(a.argument); break;
    case KeyCommand::SetBottom:
    case KeyCommand::SetTop:
      (a.command == KeyCommand::SetBottom ? r.PlotYMin : r.PlotYMax) = s_.cursor_y;
      // Marks the flux limits as chosen by hand, for the redraw below and later ones; full()
      // removes the mark.
      w_.fixed_y_range = true;
      redraw();
      break;
    case KeyCommand::Deblending: deblending(); break;
    case KeyCommand::ExactDispersionMode: exact_dispersion_mode(); break;
    case KeyCommand::FillContinuum:
      if (r.Mode == "CALCRVEXACT" || r.Mode == "MAKEDISHANDEXACT") break;
      FillShownRangeWithContinuum(r);
      redraw();
      break;
    case KeyCommand::SmoothThree:
    case KeyCommand::SmoothSeven: smooth_at_cursor(a.command == KeyCommand::SmoothThree); break;
    case KeyCommand::ShowBorrowedCurve1:
    case KeyCommand::ShowBorrowedCurve2:
      if (platform::Canvas* cv = canvas()) {
        DrawBorrowedCurve(w_, *cv, a.command == KeyCommand::ShowBorrowedCurve1 ? 1 : 2, palette_rgb(10));
        refresh();
      }
      break;
    case KeyCommand::ShowRefspec:
      if (actions.show_refspec) actions.show_refspec();
      break;
    case KeyCommand::ReplotSynthetic:
      if (actions.replot_synthetic) actions.replot_synthetic();
      break;
    case KeyCommand::ReplotIdentifications:
      // An empty list draws nothing.
      PlotLineIdentifications(r, canvas(), r.ViewFirstPixel, r.ViewLastPixel, r.PlotYMin, r.PlotYMax, false,
                              w_.c_.state->IdentificationDrawing);
      refresh();
      break;
    case KeyCommand::ShowPreSpikeCopy: show_pre_spike_copy(); break;
    case KeyCommand::DivideByConstant: divide_by_constant(); break;
    case KeyCommand::StartCleaning:
      // Without the cleaning tool the mode is not entered at all. The slot number is in
      // ToolArgument before CLEAN is entered.
      if (!w_.c_.services->show_clean_tool) break;
      w_.c_.state->ToolArgument = w_.my100();
      modes.enter("CLEAN");
      w_.c_.state->ToolCaller = w_.my100();
      break;
    case KeyCommand::GoTo: go_to(); break;
    case KeyCommand::RangeKey: range_key(); break;
    case KeyCommand::CutLeft:
    case KeyCommand::CutRight: cut_edge(a.command == KeyCommand::CutLeft, a.argument); break;
    case KeyCommand::MoveSpeed: s_.cut.e.StepFactor = static_cast<int16_t>(MoveSpeedOfDigit(a.argument)); break;
    case KeyCommand::PlaceKnot:
      place_knot(s_.cursor_x, s_.cursor_y, true);
      redraw();
      break;
    case KeyCommand::KnotOnSpectrum: {
      // The cursor is cut down to a whole pixel, not rounded, so 100.7 takes pixel 100. The knot's
      // height is then that pixel's flux and not the height of the cursor.
      const int32_t x = std::clamp(static_cast<int32_t>(s_.cursor_x), 1, r.PixelCount);
      place_knot(x, r.Flux(x, r.CurrentOrder), true);
      redraw();
      break;
    }
    case KeyCommand::DeleteKnot:
    case KeyCommand::MoveKnot: delete_knot(a.command == KeyCommand::MoveKnot); break;
    case KeyCommand::NewKnots: new_knots(a.argument); break;
    case KeyCommand::Approach:
      if (actions.approach) actions.approach();
      break;
    case KeyCommand::MirrorKnots: mirror_knots(); break;
    case KeyCommand::MirrorProfile: mirror_profile(); break;
    case KeyCommand::PlaceDispersionMark:
      if (actions.place_dispersion_mark) actions.place_dispersion_mark(s_.cursor_x, s_.cursor_y);
      break;
    case KeyCommand::WeightedDispersionMark: weighted_dispersion_mark(); break;
    case KeyCommand::DeleteDispersionMark:
      if (DeleteNearestMark(r, s_.cursor_x)) redraw();
      break;
    case KeyCommand::DeleteTunedMark:
      // Works while the sub-state is WAITING. The mark is deleted first and the mode is then left
      // in the same way as by a click on Esc.
      if (r.SubState == "WAITING" && actions.delete_tuned_mark) {
        actions.delete_tuned_mark();
        modes.esc_clicked();
      }
      break;
    case KeyCommand::LoadLineMarks: load_line_marks(); break;
    case KeyCommand::FitGauss:
      if (actions.fit_gauss_profile) actions.fit_gauss_profile(s_.marked_first, s_.marked_last);
      break;
    case KeyCommand::AutoMoveCut: auto_move_cut(); break;
    case KeyCommand::GaussianEwMode:
      if (platform::Canvas* cv = canvas()) cv->clear();
      modes.work().persistent_picture = false;
      modes.enter("CALCEWGAUSS");
      redraw();
      break;
    case KeyCommand::HandEwMode: hand_ew_mode(); break;
    case KeyCommand::SimpleMaskFit: simple_mask_fit(); break;
    case KeyCommand::SimpleMaskRecord: {
      if (r.ListWavelengths.empty() || !actions.simple_mask_record) break;
      const int32_t p = std::clamp(rounded_even(s_.cursor_x), 1, r.PixelCount);
      // Stored wavelengths are in units of 1/10000 Angstrom, so a stored 50000000 is passed on as
      // 5000 Angstroms.
      actions.simple_mask_record(r.Wavelength(p, r.CurrentOrder) / 10000.0);
      break;
    }
    case KeyCommand::DeleteChunk:
    case KeyCommand::ZoomChunk: chunk_key(a.command == KeyCommand::DeleteChunk); break;
    default: break;
  }
  (void)modifiers;
}

void SpectrumInput::toggle_zoom() {
  SpectrumRecord& r = w_.record();
  ToggleZoom(r, view_, w_.c_.settings->ZoomPercent, s_.cursor_x);
  // In these two modes the cross is counted as gone before the redraw, so the next mouse move does
  // not treat it as still being on the canvas.
  if (r.Mode == "RMTELLUR" || r.Mode == "SMOOTHING") s_.cross.shown = false;
  redraw();
  if (r.Mode != "RMTELLUR" && r.Mode != "SMOOTHING" && r.Mode != "CLEAN" && w_.same_range_auto && actions.same_range) {
    actions.same_range();
  }
}

void SpectrumInput::remove_spikes() {
  SpectrumRecord& r = w_.record();
  const int16_t o = r.CurrentOrder;
  // The whole order is copied before any pixel changes, with pixel p at index p - 1, though spikes
  // are removed in the shown range alone. show_pre_spike_copy draws this copy later; each new call
  // replaces it.
  s_.pre_spike_copy.assign(static_cast<size_t>(r.PixelCount), 0.0);
  for (int32_t p = 1; p <= r.PixelCount; ++p) s_.pre_spike_copy[static_cast<size_t>(p - 1)] = r.Flux(p, o);
  int32_t removed = 0;
  RemoveSpikesFromOrder(r, o, rounded_even(r.ViewFirstPixel), rounded_even(r.ViewLastPixel), 3.0, 0.35, 50, removed,
                        true, false, false);
  redraw();
}

void SpectrumInput::centre_of_gravity() {
  const CentreOfGravity c = ComputeCentreOfGravity(w_.record());
  vertical_line(c.x, 3);
  w_.modes().work().result_label = c.label;
  if (w_.view_.label_changed) w_.view_.label_changed();
}

void SpectrumInput::step_line_mark(int direction) {
  std::string panel;
  if (auto lambda = StepLineMark(w_.record(), direction, panel)) {
    w_.set_panel(2, panel);
    go_to_line_mark(*lambda);
  }
}

void SpectrumInput::smooth_at_cursor(bool three) {
  SpectrumRecord& r = w_.record();
  if (r.Mode == "CALCEWHAND" || r.Mode == "MAKECONTINUUM") return;
  const int32_t half = three ? 1 : 3;
  // An order shorter than the filter is left alone. The test also keeps the clamp below valid,
  // whose lower limit 1 + half must not exceed PixelCount - half.
  if (r.PixelCount < 2 * half + 1) return;
  // The centre is moved inwards so that the whole stretch lies in the order: the seven-point
  // filter with the cursor at pixel 2 is centred on pixel 4 and covers pixels 1 to 7.
  const int32_t x = std::clamp(rounded_even(s_.cursor_x), 1 + half, r.PixelCount - half);
  const auto nan_count = [&] {
    int32_t k = 0;
    for (int32_t i = x - half; i <= x + half; ++i) k += std::isfinite(current_order_flux(r, i)) ? 0 : 1;
    return k;
  };
  // Must be counted before the smoothing, which spreads the gaps over their neighbours. Infinite
  // values are counted too, as the test is for finite flux.
  const int32_t nan_before = nan_count();
  (three ? SmoothOrderThreePoints : SmoothOrderSevenPoints)(r, x - half, x + half);
  r.SavedFlags[static_cast<size_t>(r.CurrentOrder)] = 0;
  redraw();
  // Every smoothed pixel is a sum over all the pixels about the cursor: a NaN among them (a gap the reduction
  // left) makes each of them NaN, which the user is told, as the smoothing of the whole order tells it.
  if (nan_before > 0)
    message(NanPixelsText(nan_before, x - half, x + half) + ": " + std::to_string(nan_count()) + " of them are NaN " +
            "after the " + (three ? "3" : "7") + "-point smoothing");
}

void SpectrumInput::show_pre_spike_copy() {
  if (s_.pre_spike_copy.size() <= 1) return;
  platform::Canvas* cv = canvas();
  if (!cv) return;
  // The copy holds pixel p at p - 1; the drawing reads pixel p at p.
  std::vector<double> by_pixel(1, 0.0);
  by_pixel.insert(by_pixel.end(), s_.pre_spike_copy.begin(), s_.pre_spike_copy.end());
  PlotDoubleCurveInView(w_.record(), *cv, by_pixel);
  refresh();
}

void SpectrumInput::divide_by_constant() {
  const std::string y = text::general_text_leading_zero(s_.cursor_y);
  // Zero, NaN and infinity are refused before the question is asked, because dividing by any of
  // them would destroy the flux of the order.
  if (s_.cursor_y == 0.0 || !std::isfinite(s_.cursor_y)) {
    message("Cannot divide by " + y + ": place the cursor at a non-zero level");
    return;
  }
  if (w_.c_.dialogs->message("Divide by a constant? [" + y + "]", {}, platform::MessageButtons::YesNo) ==
      platform::Answer::Yes) {
    DivideOrderByConstant(w_.record(), s_.cursor_y);
    redraw();
  }
}

void SpectrumInput::go_to() {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  const platform::InputAnswer answer = w_.c_.dialogs->input(
      "Enter OrderNumber OR negative Wavelength to Go ", "Go To Order/Wavelength in Angstroms",
      std::to_string(r.CurrentOrder));
  // Cancelling counts as 0. For a typed number the sign tells the two uses apart: by the prompt, a
  // positive one is an order and a negative one a wavelength.
  const double v = answer.cancelled ? 0.0 : text::leading_number(answer.text);
  const GoToResult g = GoToOrderOrWavelength(r, view_, {&work.click_count, &work.range_key_count},
                                             w_.c_.settings->ZoomPercent, v, s_.cursor_x);
  if (g == GoToResult::Nothing) return;
  // A change of order also renews the order panel and drops the hand profile, just as step_order
  // does. The other results that get this far need the redraw alone.
  if (g == GoToResult::OrderShown) {
    w_.set_panel(3, OrderPanelText(r));
    s_.hand_profile.assign(1, 0.0f);
  }
  redraw();
}

void SpectrumInput::cut_edge(bool left, int mods) {
  // No modifier cuts the current order and Shift cuts all orders; any other combination is
  // ignored.
  if (mods != 0 && mods != kShiftMask) return;
  SpectrumRecord& r = w_.record();
  const SpectrumSettings& settings = *w_.c_.settings;
  const int16_t o = r.CurrentOrder;
  const bool all = mods == kShiftMask;
  std::optional<int32_t> x;
  if (all) {
    w_.c_.state->ModalBusyFlag = true;
    if (w_.c_.progress) w_.c_.progress->begin("Processing...");
    x = CutAtCursor(r, s_.cursor_x, left, true, [this, &r](int order) {
      // Reports whole percent, rounded down: order 5 of 40 gives 12. The lower limit of 1 avoids a
      // division by zero.
      if (w_.c_.progress) w_.c_.progress->report(order * 100 / std::max<int>(1, r.OrderCount));
    });
    if (w_.c_.progress) w_.c_.progress->end();
    w_.c_.state->ModalBusyFlag = false;
    if (w_.view_.take_focus) w_.view_.take_focus();
    if (x && left) redraw();
  } else {
    x = CutAtCursor(r, s_.cursor_x, left, false);
  }
  // telk20t records each cut of "CUTBAD" beside the program while "Write Cutted edges info" is on, one record
  // per order cut, so that "Cut edges..." replays them.
  if (x && settings.edition == Edition::Classic && settings.SaveCuttedEdges && r.Mode == "CUTBAD") {
    // The sign of the pixel tells the side: a left cut at pixel 120 of order 3 is recorded as {3,
    // -120}, a right cut as {3, 120}. With Shift each order gets its own entry, all with the same
    // pixel.
    std::vector<EdgeCut> cuts;
    for (int16_t k = all ? 1 : o; k <= (all ? r.OrderCount : o); ++k) cuts.push_back({k, left ? -*x : *x});
    if (Result w = RecordCutEdges(cuts, r.FilePath); !w) w_.c_.dialogs->message(w.message());
  }
  if (x) {
    if (platform::Canvas* cv = canvas()) {
      // The cut stretch is shown as a flat line at the flux of the cut pixel, from pixel 1 up to
      // it or from it to the last pixel. It comes after the possible redraw above, which would
      // otherwise wipe it out.
      const double level = r.Flux(*x, o);
      cv->line(left ? 1.0 : *x, level, left ? *x : r.PixelCount, level, palette_rgb(15));
      refresh();
    }
  }
}

void SpectrumInput::delete_knot(bool move) {
  ModeWorkState& work = w_.modes().work();
  const auto removed = DeleteNearestKnot(KnotList{&work.cont_count, &work.cont_x, &work.cont_y}, s_.cursor_x);
  if (!removed) return;
  if (platform::Canvas* cv = canvas()) {
    // Four screen pixels are turned into plot units: a scale 1000 wide on a canvas of 800 pixels
    // gives a radius of 5. The absolute value covers a scale that runs backwards, and the lower
    // limit of 1 covers a canvas of no width. Drawn in the background colour, the circle hides the
    // old knot.
    const double radius = std::fabs(4.0 * cv->scale_width() / std::max(1, cv->width()));
    cv->circle(removed->first, removed->second, radius, cv->back_colour());
    refresh();
  }
  // A move is a deletion followed by a new knot at the cursor, so where no knot was removed none
  // is placed either.
  if (move) place_knot(s_.cursor_x, s_.cursor_y, true);
}

void SpectrumInput::new_knots(int count) {
  ModeWorkState& work = w_.modes().work();
  const auto places = NewKnotPositions(KnotList{&work.cont_count, &work.cont_x, &work.cont_y}, count,
                                       static_cast<float>(s_.cursor_x), static_cast<float>(s_.cursor_y));
  for (const auto& [x, y] : places) place_knot(x, y, false);
  if (!places.empty()) redraw();
}

void SpectrumInput::mirror_knots() {
  ModeWorkState& work = w_.modes().work();
  const auto m = MirrorKnots(w_.record(), KnotList{&work.cont_count, &work.cont_x, &work.cont_y}, work.hand_first,
                             work.hand_last, s_.hand_profile);
  if (!m) {
    message("Too few marks", "Approach Profile");
    return;
  }
  vertical_line(m->peak, 7);
  for (const auto& [x, y] : m->knots) {
    // The stored cursor follows each mirrored knot and stays at the last one until the mouse moves
    // again.
    s_.cursor_x = x;
    s_.cursor_y = y;
    place_knot(x, y, false);
  }
  // The knots were added unsorted, so they are put in order of x once here, before the redraw.
  QuickSortPairsSingle(work.cont_count, work.cont_x, work.cont_y);
  redraw();
}

void SpectrumInput::mirror_profile() {
  ModeWorkState& work = w_.modes().work();
  if (!MirrorHandProfile(w_.record(), KnotList{&work.cont_count, &work.cont_x, &work.cont_y}, work.hand_first,
                         work.hand_last, s_.hand_profile)) {
    return;
  }
  redraw();
  // From now on mouse_down passes this flag to the choice of the popup menu; hand_ew_mode clears
  // it when a new measurement begins.
  s_.hand_profile_present = true;
  if (actions.measure_ew_by_hand) actions.measure_ew_by_hand(work.hand_first, work.hand_last);
}

void SpectrumInput::weighted_dispersion_mark() {
  if (!actions.place_weighted_dispersion_mark) return;
  const SpectrumRecord& r = w_.record();
  const int32_t w = w_.c_.settings->LineWidth;
  // The cursor is cut down to a whole pixel and the range is even on both sides: a width of 21 at
  // 100.7 gives 90 to 110. At the edges the range is moved inwards, and at the right edge its
  // start is kept at 1 or above.
  int32_t start = static_cast<int32_t>(s_.cursor_x) - w / 2, end = static_cast<int32_t>(s_.cursor_x) + w / 2;
  if (start < 1) {
    start = 1;
    end = 1 + w;
  }
  if (end > r.PixelCount) {
    end = r.PixelCount;
    start = std::max(1, r.PixelCount - w);
  }
  actions.place_weighted_dispersion_mark(s_.cursor_x, s_.cursor_y, start, end);
}

void SpectrumInput::load_line_marks() {
  if (w_.record().ListWavelengths.empty() || !actions.load_line_marks) return;
  // The whole order is shown before the marks are loaded, and the picture is built again once they
  // are there.
  full();
  w_.c_.state->ToolArgument = w_.my100();
  w_.c_.state->ToolCaller = w_.my100();
  w_.c_.state->ModalBusyFlag = true;
  actions.load_line_marks();
  w_.c_.state->ModalBusyFlag = false;
  redraw();
}

void SpectrumInput::hand_ew_mode() {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  work.cont_count = 0;
  work.cont_x.assign(static_cast<size_t>(work.cont_capacity) + 1, 0.0f);
  work.cont_y.assign(static_cast<size_t>(work.cont_capacity) + 1, 0.0f);
  // The next click must count as the first of the two that mark the line's range, so a pending
  // click is dropped before the mode is entered.
  work.click_count = 0;
  w_.modes().enter("CALCEWHANDINIT");
  s_.hand_profile_present = false;
  w_.set_caption(text::left_align(CaptionObjectName(r), 10) + " :" + r.Mode);
}

void SpectrumInput::simple_mask_fit() {
  SpectrumRecord& r = w_.record();
  if (!current_order_flagged(r)) {
    message("Spectrum must be continuum normalized");
    return;
  }
  const int16_t o = r.CurrentOrder;
  const int32_t p = std::clamp(rounded_even(s_.cursor_x), 1, r.PixelCount);
  const double lambda = r.Wavelength(p, o) / 10000.0;
  // Turns half the mask width from km/s into Angstroms at this wavelength: 30 km/s at 5000
  // Angstroms gives 15 * 5000 / 299792.458, about 0.25. The ends are then looked up as 49997498
  // and 50002502 in stored units.
  const double delta = std::fabs(w_.c_.settings->LineMaskWidthKMS * 0.5 * lambda / 299792.458);
  s_.marked_first = FindPixelOfWavelength(r, o, rounded_even((lambda - delta) * 10000.0));
  s_.marked_last = FindPixelOfWavelength(r, o, rounded_even((lambda + delta) * 10000.0));
  if (actions.fit_gauss_profile) actions.fit_gauss_profile(s_.marked_first, s_.marked_last);
}

void SpectrumInput::chunk_key(bool remove) {
  SpectrumRecord& r = w_.record();
  const int16_t o = r.CurrentOrder;
  const double lambda = WavelengthAtPosition(r, std::clamp(rounded_even(s_.cursor_x), 1, r.PixelCount));
  const int16_t k = NearestChunk(r, lambda);
  if (k == 0) return;
  if (remove) {
    RemoveChunk(r, k);
    if (actions.show_chunks_text) actions.show_chunks_text(CcfChunksText(r));
    // A first click still waiting for its partner is dropped, so the next click begins a new
    // chunk.
    w_.modes().work().click_count = 0;
  } else {
    // Chunk limits are kept in Angstroms and multiplied by 10000 for the search in stored units.
    // The two ends are held within the pixels of the order, so a chunk that reaches beyond it
    // shows the part inside.
    r.ViewFirstPixel =
        std::max(1, FindPixelOfWavelength(r, o, rounded_even(r.MaskLambda1[static_cast<size_t>(k)] * 10000.0)));
    r.ViewLastPixel = std::min(
        r.PixelCount, FindPixelOfWavelength(r, o, rounded_even(r.MaskLambda2[static_cast<size_t>(k)] * 10000.0)));
  }
  redraw();
}

// --- The moving cut -----------------------------------------------------------------------------------------------

void SpectrumInput::draw_cut() {
  // Drawing the same cut twice removes it, so callers draw once before changing it and once after.
  // Plotcut2 also works out the correlation of the profiles, which auto_move_cut uses by calling
  // it without a canvas.
  Plotcut2(w_.record(), canvas(), s_.cut, w_.modes().work().rv_method);
  refresh();
}

void SpectrumInput::show_cut_readout() {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  // The sign of the velocity is turned round for method 2.
  const double sign = work.rv_method == 2 ? -1.0 : 1.0;
  const auto readout = ShowRadialVelocityReadout(r, s_.cut.lab_wavelength, s_.cut.e.Centre, sign);
  double corr = s_.cut.e.Correlation;
  // A correlation beyond 300000 in size is shown as 300000.000, which keeps the label short. The
  // stored value is not changed.
  if (std::fabs(corr) > 300000.0) corr = 300000.0;
  work.result_label = (readout ? readout->label1 : std::string()) + " R=" + text::format_pattern(corr, "#0.000");
  if (readout) w_.set_panel(7, readout->status);
  if (w_.view_.label_changed) w_.view_.label_changed();
}

void SpectrumInput::begin_cut(float first, float last, std::vector<float> profile, std::vector<float> comparison,
                              double key_step, double lab_wavelength, float reference_offset) {
  CutState& c = s_.cut;
  ExactState& e = c.e;
  e.SubSteps = 3;
  e.GridMode = 2;
  // Origin keeps the place where the cut began and is not changed by later moves; auto_move_cut
  // searches around it.
  e.Origin = e.Start = first;
  e.End = last;
  e.Span = static_cast<double>(last) - first;
  e.Profile = std::move(profile);
  e.Mirror = std::move(comparison);
  // The size is taken from e.Profile, because the parameter has been moved from by now.
  e.Work.assign(e.Profile.size(), 0.0f);
  e.AutoFlag.clear();
  e.KeyStep = key_step;
  e.StepFactor = 1;
  c.lab_wavelength = lab_wavelength;
  c.reference_offset = reference_offset;
  // Both curves need at least two points and equal length. Otherwise the cut stays inactive, and
  // the move, depth and search commands do nothing.
  c.active = e.Profile.size() >= 2 && e.Mirror.size() == e.Profile.size();
  if (c.active) draw_cut();
}

void SpectrumInput::move_cut(int direction) {
  if (!s_.cut.active) return;
  draw_cut();  // erases it
  ExactState& e = s_.cut.e;
  // A step is the direction times KeyStep times StepFactor: with 0.1, 5 and -1 a start of 200
  // becomes 199.5. End is worked out anew from Start and Span, so rounding cannot change the width
  // of the cut over many moves.
  e.Start += static_cast<float>(direction * e.KeyStep * e.StepFactor);
  e.End = static_cast<float>(e.Start + e.Span);
  draw_cut();
  show_cut_readout();
}

// Tries the cut at steps of 0.1 pixel within a third of its span on either side of Origin and
// keeps the place of highest correlation. With an origin of 200 and a span of 30 that is 190 to
// 210, or 201 places. The cut is erased first, and the trials are computed without a canvas, so
// the screen does not flicker.
void SpectrumInput::auto_move_cut() {
  if (!s_.cut.active) return;
  ExactState& e = s_.cut.e;
  draw_cut();
  e.AutoFlag = "A";
  const double from = e.Origin - e.Span / 3.0, to = e.Origin + e.Span / 3.0;
  double best = -9.9999e201;
  float best_start = e.Start;
  const int method = w_.modes().work().rv_method;
  for (int k = 0;; ++k) {
    // Worked out from k and not by adding 0.1 again and again, which would pile up rounding
    // errors. The margin of 1e-9 in the next test keeps the last place in the search.
    const double start = from + 0.1 * k;
    if (start > to + 1e-9) break;
    e.Start = static_cast<float>(start);
    e.End = static_cast<float>(start + e.Span);
    Plotcut2(w_.record(), nullptr, s_.cut, method);
    // Of equal correlations the first place wins. A NaN fails the comparison and is passed over;
    // if no place wins, the cut goes back to where it stood.
    if (e.Correlation > best) {
      best = e.Correlation;
      best_start = e.Start;
    }
  }
  show_cut_readout();
  e.Start = best_start;
  e.End = static_cast<float>(best_start + e.Span);
  e.AutoFlag.clear();
  draw_cut();
  show_cut_readout();
}

// --- Mouse --------------------------------------------------------------------------------------------------------

PopupChoice SpectrumInput::mouse_down(int buttons, int, double, double) {
  // Bit 2 is the right button, which asks for the popup menu. Presses of the other buttons give an
  // empty choice, as clicks are handled on release.
  if ((buttons & 2) == 0 || w_.my100() <= 0) return {};
  const SpectrumRecord& r = w_.record();
  return PopupFor(r.Mode, w_.borrowed_curve1.size(), w_.borrowed_curve2.size(), r.GaussEstimateCurve.size(),
                  s_.hand_profile_present, w_.modes().refspec_points());
}

void SpectrumInput::mouse_move(int buttons, int modifiers, double x, double y) {
  if (w_.my100() <= 0) return;
  SpectrumRecord& r = w_.record();
  // Stored before anything else, since key commands take their place from here. The cursor and the
  // panels follow the mouse even while a prompt stops the drawing further down.
  s_.cursor_x = x;
  s_.cursor_y = y;
  const CursorStatus st = CursorStatusTexts(r, x, y, zoom_shown(), w_.c_.settings->StarNameInCaption);
  s_.cursor_lambda = st.lambda;
  w_.set_panel(1, st.panel1);
  w_.set_panel(3, st.panel3);
  w_.set_panel(6, st.panel6);
  // Panel 2 is left alone when there is no new text, so the line mark shown there by
  // step_line_mark can stay.
  if (!st.panel2.empty()) w_.set_panel(2, st.panel2);
  if (st.panel7) w_.set_panel(7, *st.panel7);
  w_.set_panel(5, st.panel5);
  w_.set_panel(4, st.panel4);
  platform::Canvas* cv = canvas();
  if (!cv || ew_prompt_waits(r, w_.modes())) return;
  const bool inside = x > r.ViewFirstPixel && x < r.ViewLastPixel && y > r.PlotYMin && y < r.PlotYMax;
  bool drawn = false;
  if (inside && w_.large_cross && !w_.c_.state->IdentificationDrawing) {
    MoveLargeCross(r, *cv, s_.cross, x, y);
    drawn = true;
  }
  // The band needs the left button alone, the continuum keys and a cursor strictly inside the
  // plot. It is kept in s_.band, where two_click finds it on release.
  if ((r.Mode.empty() || r.Mode == "MAKETAKEDAMASK") && buttons == 1 && DrawsContinuumLine(modifiers) && inside &&
      y != r.ContinuumLevel) {
    MoveRubberBand(*cv, s_.band, x, y);
    drawn = true;
  }
  if (r.Mode == "CALCEWGAUSS" && (buttons & 1) != 0 && actions.gaussian_band) actions.gaussian_band(x, y, buttons);
  if (drawn) refresh();
}

void SpectrumInput::mouse_up(int button, int modifiers, double x, double y) {
  if (w_.my100() <= 0) return;
  SpectrumRecord& r = w_.record();
  // Set on any release, before the tests that may ignore the click.
  r.StopLabelDrawing = -1;
  if (w_.modes().frames().question || ew_prompt_waits(r, w_.modes())) return;
  const std::string& mode = r.Mode;
  static const char* const kTwoClick[] = {"",         "FREE",           "CALCEW",         "CALCBISECTOR",
                                          "CALCRV",   "CALCEWHANDINIT", "MAKEPOLARMASK",  "MAKETAKEDAMASK",
                                          "MAKESIMPLEMASK", "MAKECCFMASK", "RMTELLUR"};
  if (std::any_of(std::begin(kTwoClick), std::end(kTwoClick), [&](const char* m) { return mode == m; })) {
    // The right button is left out because its press belongs to the popup menu.
    if (button != 2) two_click(button, modifiers, x, y);
  } else if (mode == "MAKECONTINUUM" || mode == "CALCEWHAND") {
    if (w_.modes().frames().tuning) {
      curve_tuning(x, y);
    } else if (button == 1) {
      place_knot(x, y, true);
      refresh();
    }
  } else if (mode == "CALCEWGAUSS") {
    if (button != 2 && actions.gaussian_release) actions.gaussian_release(button, x, y);
  }
}

void SpectrumInput::two_click(int, int modifiers, double x, double y) {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  ++work.click_count;
  const double n = r.PixelCount;
  // 1. The drag of a continuum line (Alt or Ctrl+Shift held).
  if (DrawsContinuumLine(modifiers) && s_.band.drawn) {
    // The band is copied and cleared before any return, so the next click cannot take it for a
    // drag still going on. A drag that ends on the pixel where it began has no width and measures
    // nothing.
    const RubberBand band = s_.band;
    s_.band = RubberBand{};
    if (rounded_even(x) == rounded_even(band.x0)) return;
    vertical_line(band.x0, 9);
    vertical_line(x, 12);
    if (actions.measure_ew_drawn_continuum) actions.measure_ew_drawn_continuum(band.x0, band.y0, x, y);
    return;
  }
  // 2. The first click.
  if (work.click_count == 1) {
    // The click is held within the order and rounded to a whole pixel: a click at 0.2 gives pixel
    // 1.
    s_.first_click_x = rounded_even(std::clamp(x, 1.0, n));
    s_.first_click_y = y;
    if (!r.Mode.empty() || (modifiers & (kShiftMask | kCtrlMask | kAltMask)) != 0) {
      vertical_line(s_.first_click_x, 9);
      return;
    }
  }
  // 3., 4.
  if (work.click_count > 1) work.click_count = 0;
  double first = s_.first_click_x;
  double second = std::clamp(x, 1.0, n);
  // 5.
  if (r.Mode == "RMTELLUR") {
    if (w_.modes().menus().shift_caption != "SPLINE3") {
      // The shift changes by the distance between the clicks and is rounded to three decimals: 0.5
      // with clicks at 100 and 102.25 becomes -1.75. This step comes before the second place is
      // rounded and the ends are swapped, because both the fraction and the direction count here.
      r.DivisorShift = std::round((r.DivisorShift - (second - first)) * 1000.0) / 1000.0;
      r.TuningState = "SHIFT";
      w_.set_caption(s_.saved_title);
      if (w_.c_.services->telluric_removal) w_.c_.services->telluric_removal(r, w_.my100(), r.TuningState);
    }
    return;
  }
  // 6.
  second = rounded_even(second);
  // From here on the clicks may have come in either order; the steps below rely on first not being
  // greater than second.
  if (first > second) std::swap(first, second);
  platform::Canvas* cv = canvas();
  if ((modifiers & kShiftMask) != 0) {
    const SnEstimate sn = EstimateSignalToNoise(r, cv, first, second, r.PlotYMin, r.PlotYMax);
    if (!sn.message.empty()) message(sn.message);
    if (!sn.label.empty()) work.result_label = sn.label;
    if (w_.view_.label_changed) w_.view_.label_changed();
    refresh();
    return;
  }
  if ((modifiers & kCtrlMask) != 0) {
    // The smoothing range is asked only for a stretch long enough to be estimated; the answer is remembered
    // whatever follows.
    int32_t range = 0;
    // At least 25 pixels are needed for the question: 100 to 124 asks, 100 to 123 does not and
    // passes a range of 0.
    if (second - first + 1 > 24) range = ask_fourier_range();
    const SnEstimate sn = EstimateSignalToNoiseFourier(r, cv, first, second, r.PlotYMin, r.PlotYMax, range);
    if (!sn.message.empty()) message(sn.message);
    if (!sn.label.empty()) work.result_label = sn.label;
    if (w_.view_.label_changed) w_.view_.label_changed();
    refresh();
    return;
  }
  const std::string& mode = r.Mode;
  if (mode == "CALCEWHANDINIT") {
    // The ends are stored before the mode is entered. The two knots placed below give the new
    // continuum its ends at the present continuum level.
    work.hand_first = static_cast<int32_t>(first);
    work.hand_last = static_cast<int32_t>(second);
    w_.modes().enter("CALCEWHAND");
    w_.set_caption(CaptionObjectName(r) + " :" + r.Mode);
    vertical_line(second, 12);
    place_knot(first, r.ContinuumLevel, true);
    place_knot(second, r.ContinuumLevel, true);
    refresh();
  } else if (mode == "CALCBISECTOR") {
    if (actions.bisector) actions.bisector(first, second);
  } else if (mode == "CALCEW" || mode == "MAKETAKEDAMASK" || mode.empty()) {
    // The order must be flagged as normalized to the continuum, the same condition that
    // simple_mask_fit reports to the user; here an unflagged order is passed over without a
    // message.
    if (current_order_flagged(r) && actions.measure_ew_direct) actions.measure_ew_direct(first, second);
  } else if (mode == "MAKEPOLARMASK") {
    if (actions.pick_list_lines) actions.pick_list_lines(first, second);
  } else if (mode == "MAKESIMPLEMASK") {
    s_.marked_first = static_cast<int32_t>(first);
    s_.marked_last = static_cast<int32_t>(second);
    if (actions.fit_gauss_profile) actions.fit_gauss_profile(s_.marked_first, s_.marked_last);
  } else if (mode == "MAKECCFMASK") {
    ccf_chunk(first, second);
  } else if (mode == "CALCRV") {
    rv_range(first, second);
  } else if (mode == "FREE") {
    end_free(first, second);
  }
}

int32_t SpectrumInput::ask_fourier_range() {
  ProgramState* state = w_.c_.state;
  const int32_t remembered = state ? state->FourierSnRange : 0;
  // A remembered 0 means there is no earlier answer, or that it was cancelled or 0, so the prompt
  // offers 20 instead.
  const platform::InputAnswer a = w_.c_.dialogs->input("Enter the smoothing-range (SR) in pixels (>2)",
                                                       "Telk30: Use Fourier Smoothing for S/N estimation",
                                                       std::to_string(remembered == 0 ? 20 : remembered));
  // Cancel and an empty answer give 0; a number is rounded to a whole one, halves to even.
  const double typed = a.cancelled ? 0.0 : std::clamp(text::leading_number(a.text), -2.0e9, 2.0e9);
  // The answer was limited to 2.0e9 in size above, so it fits into 32 bits; converting a larger
  // number would be undefined. Halves go to the even number, so 2.5 gives 2.
  const auto range = static_cast<int32_t>(text::round_half_even(typed));
  if (state) state->FourierSnRange = range;
  return range;
}

void SpectrumInput::rv_range(double first, double second) {
  SpectrumRecord& r = w_.record();
  // The range must be wider than 5 pixels: 100 to 105 is refused and clears the marked range, 100
  // to 106 is measured.
  if (second - first <= 5.0) {
    s_.marked_first = s_.marked_last = 0;
    return;
  }
  // Without the velocity measurement in this build the range does nothing.
  if (!actions.calc_rv || !w_.modes().enter("CALCRVEXACT")) return;
  // Kept for the commands of the new mode: deblending and the Gauss fit both take their range from
  // these two fields.
  s_.marked_first = static_cast<int32_t>(first);
  s_.marked_last = static_cast<int32_t>(second);
  r.RvLineWidth = std::fabs(WavelengthAtPosition(r, second) - WavelengthAtPosition(r, first));
  s_.rv_line_depth = RangeLineDepth(r, s_.marked_first, s_.marked_last);
  vertical_line(second, 12);
  actions.calc_rv(first, second);
}

void SpectrumInput::ccf_chunk(double first, double second) {
  SpectrumRecord& r = w_.record();
  s_.marked_first = static_cast<int32_t>(first);
  s_.marked_last = static_cast<int32_t>(second);
  vertical_line(second, 12);
  // The limits are stored as wavelengths, not pixels, which is why chunk_key has to look up the
  // pixels again. The list text is renewed after the chunk is added.
  AddCcfChunk(r, static_cast<float>(WavelengthAtPosition(r, first)), static_cast<float>(WavelengthAtPosition(r, second)));
  if (actions.show_chunks_text) actions.show_chunks_text(CcfChunksText(r));
  if (w_.view_.take_focus) w_.view_.take_focus();
  redraw();
}

void SpectrumInput::curve_tuning(double x, double y) {
  SpectrumRecord& r = w_.record();
  ModeWorkState& work = w_.modes().work();
  platform::Canvas* cv = canvas();
  auto cross = [&](double cx, double cy) {
    if (!cv) return;
    // Inverted drawing lets the same cross be removed by drawing it a second time, without
    // rebuilding the picture.
    cv->set_draw_mode(platform::DrawMode::Invert);
    cv->set_line_style(platform::LineStyle::Dot);
    cv->line(r.ViewFirstPixel, cy, r.ViewLastPixel, cy, palette_rgb(12));
    cv->line(cx, r.PlotYMax, cx, r.PlotYMin, palette_rgb(12));
    cv->set_draw_mode(platform::DrawMode::CopyPen);
    cv->set_line_style(platform::LineStyle::Solid);
  };
  ++work.click_count;
  if (work.click_count == 1) {
    s_.first_click_x = rounded_even(std::clamp(x, 1.0, static_cast<double>(r.PixelCount)));
    s_.first_click_y = y;
    cross(s_.first_click_x, y);
    refresh();
    return;
  }
  work.click_count = 0;
  // Removes the cross of the first click, using the place stored then. This comes before the test
  // below, so a refused tuning leaves no cross behind.
  cross(s_.first_click_x, s_.first_click_y);
  const int tuned = s_.tuned_curve == kBorrowedCurve1 ? 1 : 2;
  std::vector<float>& curve = tuned == 1 ? w_.borrowed_curve1 : w_.borrowed_curve2;
  if (s_.first_click_y == 0.0 || curve.size() < 2) {
    refresh();
    return;
  }
  // The old curve is painted over in the background colour while its values are still unchanged;
  // after the tuning its old course would be lost.
  if (cv) DrawBorrowedCurve(w_, *cv, tuned, cv->back_colour());
  // Element 0 of the curve is not used, so pixel p stands at index p and the span begins at 1. A
  // curve of 2049 elements on an order of 2000 pixels gives 2001 here and passes on the 2000
  // values that belong to pixels.
  const size_t last = std::min(curve.size(), static_cast<size_t>(r.PixelCount) + 1);
  const double fx = std::clamp<double>(rounded_even(s_.first_click_x), 1.0, r.PixelCount);
  TuneGuideCurve(std::span<float>(curve).subspan(1, last - 1), !s_.tune_multiply, static_cast<float>(fx),
                 static_cast<float>(s_.first_click_y), static_cast<float>(y), r.ViewFirstPixel, r.ViewLastPixel);
  if (cv) DrawBorrowedCurve(w_, *cv, tuned, palette_rgb(10));
  refresh();
}

}  // namespace telk::specbench
