/*
 * Runs the modes of one spectrum window: which can start, what the menus then offer, how a
 * procedure waits for an answer and how it ends. `enter` checks the request, writes the mode word
 * into the record and calls the mode's service; menuClose_Click leads back out. A procedure that
 * needs an answer leaves a continuation, which `resume` runs when a button handler delivers the
 * answer; there is one such place, so waits never overlap. RMTELLUR and SMOOTHING are instead fed
 * words through `poll`. The mode word lives in the record, while waits, menus and frames live
 * here.
 */
#include "specbench/window/mode_machine.hpp"

#include <algorithm>
#include <utility>

#include "common/checked_integer.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

// The empty word stands for plain viewing: it passes IsModeWord, but mode_available refuses it, so
// plain viewing is reached by ending a mode and not through `enter`.
const std::vector<std::string> kModeWords = {
    "",           "FREE",         "CALCEW",          "CALCEWGAUSS",    "CALCEWHANDINIT", "CALCEWHAND",
    "CALCBISECTOR", "CALCRV",     "CALCRVEXACT",     "MAKECONTINUUM",  "MAKEDISHAND",    "MAKEDISHANDEXACT",
    "MAKEPOLARMASK", "MAKETAKEDAMASK", "MAKESIMPLEMASK", "MAKECCFMASK", "CUTBAD",         "RMTELLUR",
    "SMOOTHING",  "CLEAN",        "CONTI",           "LOADDIVISOR",    "ADDTO_IN_RV"};

bool IsModeWord(const std::string& word) {
  return std::find(kModeWords.begin(), kModeWords.end(), word) != kModeWords.end();
}

const char* verdict_name(InputVerdict v) {
  switch (v) {
    case InputVerdict::Live: return "live";
    case InputVerdict::Ignored: return "ignored";
    case InputVerdict::Polled: return "polled";
    case InputVerdict::Refused: return "refused";
  }
  return "?";
}

namespace {

bool is_one_of(const std::string& w, std::initializer_list<const char*> words) {
  for (const char* x : words) {
    if (w == x) return true;
  }
  return false;
}

// Shared by the menus and by menuClose_Click, which asks before leaving these modes. Sub-modes are
// not listed, because they close to their parent without that question.
bool is_measuring_group(const std::string& w) {
  return is_one_of(w, {"MAKECONTINUUM", "CALCEW", "CALCRV", "MAKEDISHAND", "CALCBISECTOR"});
}
// CUTBAD shares the menus and the closing of the masks, but `enter` opens no mask text for it.
bool is_mask_group(const std::string& w) {
  return is_one_of(w, {"CUTBAD", "MAKEPOLARMASK", "MAKETAKEDAMASK", "MAKESIMPLEMASK", "MAKECCFMASK"});
}

}  // namespace

ModeMachine::ModeMachine(ModeContext context) : c_(std::move(context)) {
  // An empty set stands in for a missing one, so the pointer is never null and a test of a service
  // simply finds it absent.
  static const WindowServices kNone;
  if (!c_.services) c_.services = &kNone;  // every procedure absent
}

SpectrumRecord& ModeMachine::record() { return c_.spectra->record(c_.slot); }

// A missing state or an unset reference counts as 0 points, which rules out the REFSPEC method.
int32_t ModeMachine::refspec_points() const {
  return c_.state && c_.state->Refspec.is_set() ? c_.state->Refspec.PointCount : 0;
}

const std::string& ModeMachine::mode() const { return c_.spectra->record(c_.slot).Mode; }

void ModeMachine::caption() {
  if (c_.rebuild_caption) c_.rebuild_caption();
}
void ModeMachine::repaint() {
  if (c_.repaint) c_.repaint();
}

// Ties a mode to the service its start relies on, which lets `enter` call that service without
// testing it again. A new mode needs its line here, or it falls through to true.
bool ModeMachine::mode_available(const std::string& w) const {
  const WindowServices& s = *c_.services;
  if (w.empty() || !IsModeWord(w)) return false;
  // telk20t has neither the cleaning and polyline tools nor the simple and CCF-chunk masks.
  if (classic() && is_one_of(w, {"CLEAN", "CONTI", "MAKESIMPLEMASK", "MAKECCFMASK"})) return false;
  if (is_one_of(w, {"CALCEW", "CALCEWGAUSS", "CALCEWHANDINIT", "CALCEWHAND"})) return bool(s.equivalent_width);
  if (is_one_of(w, {"CALCRV", "CALCRVEXACT"})) return bool(s.radial_velocity);
  if (w == "CALCBISECTOR") return bool(s.bisector);
  if (w == "MAKECONTINUUM") return bool(s.read_continuum_marks);
  if (is_one_of(w, {"MAKEDISHAND", "MAKEDISHANDEXACT"})) return bool(s.read_dispersion_marks);
  // Tested before the mask group, to which CUTBAD also belongs, because it depends on a different
  // service.
  if (w == "CUTBAD") return bool(s.cut_bad_pixels);
  if (is_mask_group(w)) return bool(s.open_mask_text);
  if (w == "RMTELLUR") return bool(s.telluric_removal);
  if (w == "SMOOTHING") return bool(s.smoothing_macro);
  if (w == "CLEAN") return bool(s.show_clean_tool);
  if (w == "CONTI") return bool(s.show_conti_tool);
  return true;  // FREE, LOADDIVISOR, ADDTO_IN_RV: the window's own steps
}

void ModeMachine::set_menus_for(const std::string& w) {
  // Starts from the defaults and replaces the whole set at the end, so nothing switched off by an
  // earlier mode lingers.
  ModeMenus m;
  if (is_measuring_group(w)) {
    m.close_caption = "Exit";
    m.prev = m.next = m.mode = m.add_to = m.curve = m.calc = m.options = false;
    m.approach_visible = w == "MAKECONTINUUM" || w == "MAKEDISHAND";
  } else if (is_mask_group(w)) {
    m.close_caption = "Exit";
    m.mode = m.add_to = m.curve = m.calc = m.options = false;
  } else if (w == "RMTELLUR") {
    m.close_caption = "Finish";
    m.prev = m.next = m.add_to = m.curve = m.calc = m.options = false;
    m.mode_units_only = true;
    m.ratio_visible = m.shift_visible = m.save_visible = true;
    m.toolbar = false;
  } else if (w == "SMOOTHING") {
    m.close_caption = "Finish";
    m.prev = m.next = m.mode = m.add_to = m.curve = m.calc = m.options = false;
    m.ratio_visible = m.shift_visible = true;
    m.ratio_caption = "MEDIAN";
    m.shift_caption = "SPLINE3";
  } else if (w == "CLEAN" || w == "CONTI") {
    m.curve = m.calc = false;
  } else if (w == "FREE") {
    m.prev = m.next = m.navigation = false;
  } else if (w == "LOADDIVISOR") {
    m.toolbar = false;
  } else {
    return;  // the sub-modes of CALCEW, CALCRV and MAKEDISHAND keep their parent's menus, changed below
  }
  menus_ = m;
}

void ModeMachine::restore_menus() { menus_ = ModeMenus{}; }

void ModeMachine::ask_method_from_settings() {
  // 1 "Mirror profile", 2 "From REFSPEC (manual)", 3 "Gaussian"; REFSPEC needs a reference of 2 points or more.
  const std::string text = platform::read_profile_string(c_.ini, "Misc", "RVmeasurementMethod");
  // A stored number beyond the integer range is none: the default method holds.
  int method = text.empty() ? 1 : text::checked_integer<int>(text::leading_number(text)).value_or(1);
  // A stored 0 becomes 1 and a stored 7 becomes 3. Method 2 then falls back to 1 if the reference
  // has fewer than two points.
  method = std::clamp(method, 1, 3);
  work_.refspec_method_enabled = refspec_points() >= 2;
  if (method == 2 && !work_.refspec_method_enabled) method = 1;
  work_.rv_method = static_cast<int16_t>(method);
}

std::string ContinuumNotUsedText(bool automatic_continuum) {
  return std::string(
             "Continuum not used\r\n\r\nEquivalent widths are measured on an order divided by its continuum. Make "
             "the continuum with Curve > Continuum Make (Ctrl+M): click knots along it, then Approach (F10)") +
         (automatic_continuum ? "; or with Curve > Continuum - auto, for every order at once" : "") +
         ". Divide the order by it with Curve > Use Continuum > Current Order (Ctrl+C), or mark an order that is "
         "already normalised as divided with Curve > Set Divided > Current Order (Ctrl+D). Then choose Calc > "
         "Equivalent Width (Ctrl+W).\r\n\r\nWithout a divided order, measure a line against a continuum you draw: "
         "with no procedure running, hold Ctrl+Shift (or Alt) and drag with the left button from the continuum on "
         "one side of the line to the continuum on the other side.";
}

// Until PreviousMode is noted, a refusal leaves the record and menus as they were. The one later
// refusal, a mask line list that cannot be loaded, closes the mode again. A pending answer or a
// polled procedure blocks every start.
bool ModeMachine::enter(const std::string& w, const std::string& mask_ext) {
  if (waiting() || polling_) return false;
  if (!mode_available(w)) return false;
  SpectrumRecord& r = record();
  const std::string from = r.Mode;
  const int16_t order = r.CurrentOrder;
  // Sub-modes come only from their parent.
  if ((is_one_of(w, {"CALCEWGAUSS", "CALCEWHANDINIT"}) && from != "CALCEW") ||
      (w == "CALCEWHAND" && from != "CALCEWHANDINIT") || (w == "CALCRVEXACT" && from != "CALCRV") ||
      (w == "MAKEDISHANDEXACT" && from != "MAKEDISHAND")) {
    return false;
  }
  // These two start from plain viewing alone. The return from CALCRVEXACT to CALCRV therefore sets
  // the mode directly.
  if ((w == "CALCRV" || w == "CLEAN") && !from.empty()) return false;
  if (w == "CALCEW") {
    // Flags are indexed by order from 1, and -1 means divided. An order outside the flags counts
    // as not divided.
    const bool divided = order >= 1 && static_cast<size_t>(order) < r.DividedFlags.size() &&
                         r.DividedFlags[static_cast<size_t>(order)] == -1;
    if (!divided) {
      c_.dialogs->message(ContinuumNotUsedText(c_.services && c_.services->echelle_continuum));
      return false;
    }
  }
  if (w == "MAKESIMPLEMASK" || w == "MAKECCFMASK") {
    // 1.0000 A at pixel 1 is what an order without a wavelength scale carries.
    const bool scaled = r.Wavelength.size1() >= 1 && order >= 1 && static_cast<size_t>(order) <= r.Wavelength.size2() &&
                        r.Wavelength(1, static_cast<size_t>(order)) != 10000;
    if (!scaled) {
      c_.dialogs->message("ERROR: No WAVELENGTH data found");
      return false;
    }
  }
  // Sub-modes and the window's helper steps leave PreviousMode alone, so it still names the mode
  // that came before their parent.
  if (!is_one_of(w, {"SMOOTHING", "LOADDIVISOR", "ADDTO_IN_RV", "CALCEWGAUSS", "CALCEWHANDINIT", "CALCEWHAND",
                     "CALCRVEXACT", "MAKEDISHANDEXACT"})) {
    r.PreviousMode = r.Mode;
  }
  r.Mode = w;
  if (w == "CALCEW" || w == "CALCRV") work_.click_count = 0;
  // Must come before the adjustments below, since for most modes it replaces the whole menu set.
  // For CALCEWHAND it changes nothing, and Approach is switched on in the menus already there.
  set_menus_for(w);
  if (w == "CALCEWHAND") menus_.approach_visible = true;
  if (w == "CALCRVEXACT" || w == "MAKEDISHANDEXACT") menus_.navigation_visible = false;
  if (w == "MAKEDISHANDEXACT") work_.persistent_picture = true;
  if (w == "CALCBISECTOR") frames_.bisector = true;
  if (w == "CALCRV") ask_method_from_settings();

  const WindowServices& s = *c_.services;
  if (w == "CLEAN" || w == "CONTI") {
    // The slot is noted before the tool window is shown, so it is already in the shared state when
    // the tool starts. Closing the mode resets ToolArgument.
    c_.state->ToolArgument = c_.slot;
    c_.state->ToolCaller = c_.slot;
    (w == "CLEAN" ? s.show_clean_tool : s.show_conti_tool)(c_.slot);
  }
  if (w == "MAKECONTINUUM") {
    const int found = s.read_continuum_marks(r, c_.slot);
    // One mark alone brings no question. In SilentMode the old marks are kept, as if the answer
    // were Yes.
    if (found > 1 && !c_.settings->SilentMode &&
        c_.dialogs->message("Edit Old Continuum Marks? ", "WARNING: Continuum Marks detected!",
                            platform::MessageButtons::YesNo) == platform::Answer::No) {
      work_.cont_count = 0;
      // A single unused element is the empty state, because marks start at index 1.
      work_.cont_x.assign(1, 0.0f);
      work_.cont_y.assign(1, 0.0f);
    }
    repaint();
  }
  if (w == "MAKEDISHAND") {
    // One place more than the capacity, for the unused index 0. The arrays are sized before the
    // reader is called.
    const auto places = static_cast<size_t>(work_.cont_capacity) + 1;
    r.MarkX.assign(places, 0.0f);
    r.MarkY.assign(places, 0.0f);
    const int found = s.read_dispersion_marks(r, c_.slot);
    // This question is asked in SilentMode too: the marks of a finished curve are worth a look.
    if (found > 1 && c_.dialogs->message("Edit Old Dispersion Curve Marks? ", "WARNING: Dispersion Curve Marks detected!",
                                         platform::MessageButtons::YesNo) == platform::Answer::No) {
      // Setting the count to 0 is enough to drop the marks, and the arrays keep their room for new
      // ones.
      r.MarkCount = 0;
    }
    repaint();
  }
  if (w == "MAKEPOLARMASK" || w == "MAKETAKEDAMASK") {
    const bool polar = w == "MAKEPOLARMASK";
    // Judged by the ending of the list's file name. It is tested again after loading, because a
    // load that reports success may still have brought a list of the other kind.
    auto loaded = [&] { return ends_with_ignore_case(r.LineListFile, polar ? "VLD" : "TKI"); };
    if (!loaded()) {
      r.ListKindWanted = polar ? 3 : 4;
      if (!s.load_mask_list || !s.load_mask_list(r, c_.slot, r.ListKindWanted) || !loaded()) {
        // The mode word and menus are already set here, so the mode is closed in the normal way
        // before the refusal is returned.
        menuClose_Click();
        return false;
      }
    }
  }
  if (is_mask_group(w) && w != "CUTBAD") {
    const std::string ext = !mask_ext.empty()           ? mask_ext
                            : w == "MAKEPOLARMASK"      ? "pol"
                            : w == "MAKETAKEDAMASK"     ? "tkm"
                            : w == "MAKESIMPLEMASK"     ? "sel"
                                                        : "ccfm";
    // An extension given by the caller wins over the mode's own. Without side_file, the mask lies
    // beside the spectrum: its path with the extension replaced.
    s.open_mask_text(c_.slot, c_.side_file ? c_.side_file(ext) : replace_extension(r.FilePath, ext));
  }
  if (w != "CONTI") caption();
  if (w == "RMTELLUR" || w == "SMOOTHING") {
    // Set before the first call, so the window already counts as polling while the procedure
    // starts. The empty word is that start.
    polling_ = true;
    r.TuningState.clear();
    poll("");
  }
  return true;
}

// Hands a word to the procedure that the mode names. On EXIT the procedure is called first, with
// its mode still set, and only then are the mode and menus cleared.
void ModeMachine::poll(const std::string& word) {
  SpectrumRecord& r = record();
  const std::string m = r.Mode;
  const WindowServices& s = *c_.services;
  if (m == "RMTELLUR" && s.telluric_removal) s.telluric_removal(r, c_.slot, word);
  if (m == "SMOOTHING" && s.smoothing_macro) s.smoothing_macro(r, c_.slot, word);
  if (word == "EXIT") {
    // The procedure has ended itself; the window returns to plain viewing.
    polling_ = false;
    r.TuningState.clear();
    r.Mode.clear();
    restore_menus();
    repaint();
  } else if (!word.empty()) {
    r.TuningState.clear();  // taken by the running procedure
  }
}

bool ModeMachine::start_wait(Wait kind, Resume resume) {
  // A second wait is refused and its continuation dropped; the first stays pending.
  if (wait_ != Wait::None) return false;
  wait_ = kind;
  resume_ = std::move(resume);
  return true;
}

bool ModeMachine::wait_write(Resume resume, bool confirm_value, bool show_frame) {
  if (!start_wait(Wait::Write, std::move(resume))) return false;
  SpectrumRecord& r = record();
  r.WriteEwAnswer.clear();
  // This word, not the visible frame, is how `escape` recognises a write wait, so Esc works even
  // when show_frame is false.
  r.SubState = "WAITING";
  frames_.write = show_frame;
  frames_.write_button = confirm_value ? "ok" : "write";
  return true;
}

bool ModeMachine::wait_question(const std::string& left, const std::string& right, Resume resume) {
  if (wait_ != Wait::None) return false;
  // Checked after the pending wait, so a question during another wait is refused in SilentMode
  // too. Here the continuation runs before this call returns, so a caller must have its state
  // ready before asking.
  if (c_.settings->SilentMode) {
    record().AnswerWord = "YES";
    resume("YES");
    return true;
  }
  start_wait(Wait::Question, std::move(resume));
  record().AnswerWord.clear();
  frames_.question = true;
  frames_.question_left = left;
  frames_.question_right = right;
  return true;
}

bool ModeMachine::wait_tuning(Resume resume) {
  if (!start_wait(Wait::Tuning, std::move(resume))) return false;
  record().AnswerWord.clear();
  frames_.tuning = true;
  return true;
}

void ModeMachine::resume(const std::string& answer) {
  // The continuation is moved out and the wait cleared before it is called. Otherwise a next
  // question asked from inside it would be refused, and the clearing would wipe out the new wait.
  Resume next = std::move(resume_);
  resume_ = nullptr;
  const Wait was = wait_;
  wait_ = Wait::None;
  if (was == Wait::Write) {
    record().SubState.clear();
    frames_.write = false;
    frames_.write_button = "write";
  }
  if (was == Wait::Question) frames_.question = false;
  if (was == Wait::Tuning) frames_.tuning = false;
  if (c_.take_focus) c_.take_focus();
  if (next) next(answer);  // may start the procedure's next wait
}

void ModeMachine::write_clicked(const std::string& quality) {
  if (wait_ != Wait::Write) return;
  // The record gets the words before resuming, because the continuation may read them there.
  record().QualityWord = quality;
  record().WriteEwAnswer = "YES";
  resume("YES");
}

void ModeMachine::esc_clicked() {
  if (wait_ != Wait::Write) return;
  record().WriteEwAnswer = "NO";
  resume("NO");
}

void ModeMachine::command1_clicked() {
  if (wait_ != Wait::Question) return;
  record().AnswerWord = "YES";
  resume("YES");
}

void ModeMachine::command2_clicked() {
  if (wait_ != Wait::Question) return;
  record().AnswerWord = "NO";
  resume("NO");
}

void ModeMachine::tuning_ok_clicked() {
  if (wait_ != Wait::Tuning) return;
  record().AnswerWord = "OK";
  resume("OK");
}

void ModeMachine::menu_ratio() {
  // The menu captions tell the two procedures apart: MEDIAN is set for SMOOTHING, and the other
  // branch serves RMTELLUR.
  if (!polling_ || !menus_.ratio_visible) return;
  SpectrumRecord& r = record();
  if (menus_.ratio_caption == "MEDIAN") {
    // Asked again until the width exceeds 2; Cancel leaves the width as it was.
    for (;;) {
      const platform::InputAnswer a = c_.dialogs->input("Median filter window width: (>2)", "SMOOTH BY MEDIAN");
      if (a.cancelled) return;
      const double width = text::leading_number(a.text);
      // Exactly 2 is refused and asked again, as is text without a number, which counts as 0.
      if (width > 2) {
        r.DivisorRatio = width;
        break;
      }
    }
  } else {
    const platform::InputAnswer a = c_.dialogs->input("Enter Ratio", "Remove Telluric Lines");
    // A blank answer is treated like Cancel, so the ratio does not become 0 by accident.
    if (a.cancelled || text::trim_blanks(a.text).empty()) return;
    // Kept to three decimals: 1.23456 becomes 1.235.
    r.DivisorRatio = text::round_to_decimals_half_even(text::leading_number(a.text), 3);
    if (c_.set_caption)
      c_.set_caption("R=" + text::general_text(r.DivisorRatio) + " S=" + text::general_text(r.DivisorShift));
  }
  r.TuningState = "RATIO";
  poll("RATIO");
}

void ModeMachine::menu_shift() {
  if (!polling_ || !menus_.shift_visible) return;
  SpectrumRecord& r = record();
  // For SMOOTHING there is no value to ask for, and the word SHIFT goes straight to the procedure.
  if (menus_.shift_caption != "SPLINE3") {
    const platform::InputAnswer a = c_.dialogs->input("Enter Shift", "Remove Telluric Lines");
    if (a.cancelled || text::trim_blanks(a.text).empty()) return;
    r.DivisorShift = text::round_to_decimals_half_even(text::leading_number(a.text), 3);
    if (c_.set_caption)
      c_.set_caption("R=" + text::general_text(r.DivisorRatio) + " S=" + text::general_text(r.DivisorShift));
  }
  r.TuningState = "SHIFT";
  poll("SHIFT");
}

void ModeMachine::menu_save() {
  if (!polling_ || !menus_.save_visible) return;
  record().TuningState = "SAVE";
  poll("SAVE");
}

// Classifies an input and changes nothing; acting on the verdict is up to the caller. A pending
// wait is looked at before polling, so its rules win when both hold.
InputVerdict ModeMachine::verdict(WindowInput input) const {
  if (input == WindowInput::Paint) return InputVerdict::Live;
  switch (wait_) {
    case Wait::Write:
      if (input == WindowInput::Esc) return InputVerdict::Live;
      // Arrows, space and other keys are dropped while a value awaits writing, but Esc stays live
      // because it is one of the answers.
      if (input == WindowInput::OtherKey || input == WindowInput::ShiftArrow || input == WindowInput::Space)
        return InputVerdict::Ignored;
      if (input == WindowInput::StartProcedure || input == WindowInput::MenuClose) return InputVerdict::Refused;
      return InputVerdict::Live;
    case Wait::Question:
      // During a question plot clicks are dropped, whereas a tuning wait leaves them live.
      if (input == WindowInput::PlotClick) return InputVerdict::Ignored;
      if (input == WindowInput::StartProcedure || input == WindowInput::MenuClose) return InputVerdict::Refused;
      return InputVerdict::Live;
    case Wait::Tuning:
      if (input == WindowInput::StartProcedure || input == WindowInput::MenuClose) return InputVerdict::Refused;
      return InputVerdict::Live;
    case Wait::None:
      break;
  }
  if (polling_) {
    switch (input) {
      case WindowInput::ShiftArrow:
      case WindowInput::Space:
      case WindowInput::MenuRatio:
      case WindowInput::MenuShift:
      case WindowInput::MenuSave:
      case WindowInput::MenuClose:
        return InputVerdict::Polled;
      case WindowInput::StartProcedure:
        return InputVerdict::Refused;
      default:
        return InputVerdict::Live;
    }
  }
  return InputVerdict::Live;
}

void ModeMachine::escape() {
  // Esc answers NO to a pending write or question before it closes anything, so one press never
  // does both.
  if (record().SubState == "WAITING") {
    esc_clicked();
    return;
  }
  if (frames_.question) {
    command2_clicked();
    return;
  }
  if (c_.take_focus) c_.take_focus();
  if (!record().Mode.empty()) menuClose_Click();
}

// Continuation of the write wait begun when CALCRVEXACT closes. Both answers lead back to CALCRV;
// YES first appends the measurement, while the record is still in its exact mode.
void ModeMachine::leave_exact_rv(const std::string& answer) {
  SpectrumRecord& r = record();
  if (answer == "YES" && c_.services->append_rv_measurement) c_.services->append_rv_measurement(r, c_.slot);
  frames_.write_value_box = true;
  frames_.write = false;
  menus_.navigation_visible = true;
  work_.persistent_picture = false;
  r.Mode = "CALCRV";
  set_menus_for("CALCRV");
  if (c_.replot) c_.replot();
  caption();
}

// Goes back one level at a time: CALCEWHAND closes to CALCEW, and closing again leads to plain
// viewing. Several branches end early with a return, because their caption is set later or not
// needed.
void ModeMachine::menuClose_Click() {
  if (waiting()) return;  // the pending answer comes first; a second wait never starts
  SpectrumRecord& r = record();
  const std::string w = r.Mode;
  const WindowServices& s = *c_.services;
  if (is_measuring_group(w)) {
    if (!c_.settings->SilentMode &&
        c_.dialogs->message("Leave procedure? Are you sure?", {}, platform::MessageButtons::YesNo) ==
            platform::Answer::No) {
      return;
    }
    work_.click_count = 0;
    frames_.bisector = false;
    if (w == "CALCRV") {
      // Stored on leaving CALCRV, so that ask_method_from_settings finds the choice at the next
      // start.
      platform::write_profile_string(c_.ini, "Misc", "RVmeasurementMethod", std::to_string(work_.rv_method));
    }
    if (w == "MAKEDISHAND") work_.result_label.clear();
    r.Mode.clear();
    restore_menus();
    frames_.write = false;
    if (c_.take_focus) c_.take_focus();
    r.MarkX.assign(1, 0.0f);
    r.MarkY.assign(1, 0.0f);
    repaint();
  } else if (w == "MAKEDISHANDEXACT") {
    // Called while the record is still in the exact mode, before the parent's mode and menus
    // return.
    if (s.take_cut_centre) s.take_cut_centre(r, c_.slot);
    r.Mode = "MAKEDISHAND";
    set_menus_for("MAKEDISHAND");
    r.SubState.clear();
    work_.persistent_picture = false;
    frames_.write_value_box = true;
    frames_.write = false;
    menus_.navigation_visible = true;
    if (c_.replot) c_.replot();
    if (c_.take_focus) c_.take_focus();
  } else if (w == "CALCEWHAND" || w == "CALCEWHANDINIT") {
    work_.click_count = 0;
    r.Mode = "CALCEW";
    menus_.approach_visible = false;
    // The hand knots share these vectors with the continuum marks, so they are emptied on the way
    // back to CALCEW.
    work_.cont_x.assign(1, 0.0f);
    work_.cont_y.assign(1, 0.0f);
    work_.bisector_count = 0;
    repaint();
  } else if (w == "CALCEWGAUSS") {
    work_.click_count = 0;
    r.Mode = "CALCEW";
    r.GaussEstimateCurve.assign(1, 0.0f);
  } else if (w == "CALCRVEXACT") {
    work_.click_count = 0;
    if (r.QualityWord.empty()) r.QualityWord = "BEST!";
    frames_.quality_box = r.QualityWord;
    frames_.write_value_box = false;
    // The mode remains CALCRVEXACT until the answer comes, and leave_exact_rv does the rest. The
    // lambda keeps `this`, so the machine must outlive the wait.
    wait_write([this](const std::string& answer) { leave_exact_rv(answer); });
    return;  // the caption follows the answer
  } else if (is_mask_group(w)) {
    work_.click_count = 0;
    work_.range_key_count = 0;
    if (s.unload_text_window) s.unload_text_window(c_.slot);
    r.Mode.clear();
    if (s.unload_polar_tool) s.unload_polar_tool(c_.slot);
    restore_menus();
  } else if (w == "RMTELLUR" || w == "SMOOTHING") {
    r.TuningState = "EXIT";
    // `poll` clears the mode and restores the menus after the procedure has seen EXIT, so nothing
    // more is undone here.
    poll("EXIT");
  } else if (w == "CLEAN") {
    r.WorkFlux.clear();
    r.Mode = r.PreviousMode;
    // Curve and Calc come back only with plain viewing; a mode returned to keeps them off.
    if (r.Mode.empty()) menus_.curve = menus_.calc = true;
    c_.state->ToolArgument = kToolArgumentNotSet;
    if (s.unload_clean_tool) s.unload_clean_tool(c_.slot);
  } else if (w == "CONTI") {
    r.WorkFlux.clear();
    menus_.curve = menus_.calc = true;
    r.Mode.clear();
    r.PreviousMode.clear();
    c_.state->ToolArgument = kToolArgumentNotSet;
    if (s.unload_conti_tool) s.unload_conti_tool(c_.slot);
  } else if (classic() && c_.close_window) {
    // telk20t's "Close" with no procedure to end closes the window (which asks first, as closing it always does).
    c_.close_window();
    return;
  }
  caption();
}

void ModeMachine::close_mode(const std::string& word) {
  // A request naming a mode that is no longer current does nothing, so a late call cannot end its
  // successor.
  if (word.empty() || record().Mode != word) return;
  menuClose_Click();
}

bool ModeMachine::classic() const { return c_.settings && c_.settings->edition == Edition::Classic; }

// Ends CLEAN or CONTI directly, without the check for a pending answer that menuClose_Click makes
// first.
void ModeMachine::end_tool(const std::string& w) {
  SpectrumRecord& r = record();
  if (r.Mode != w || (w != "CLEAN" && w != "CONTI")) return;
  r.WorkFlux.clear();
  menus_.curve = menus_.calc = true;
  // CONTI started again from CONTI notes itself as the previous mode. Returning to it would leave
  // the record in a mode whose tool is gone, so plain viewing is taken instead.
  r.Mode = r.PreviousMode == w ? std::string() : r.PreviousMode;
  if (w == "CONTI") r.PreviousMode.clear();
  c_.state->ToolArgument = kToolArgumentNotSet;
  const auto& unload = w == "CLEAN" ? c_.services->unload_clean_tool : c_.services->unload_conti_tool;
  // The mode has already changed here, so if unloading calls end_tool again, the check at the top
  // returns at once.
  if (unload) unload(c_.slot);
  caption();
}

// Ends the mode without asking, unlike menuClose_Click for the measuring modes.
void ModeMachine::finish_procedure() {
  record().Mode.clear();
  restore_menus();
  caption();
  repaint();
}

// Clears the slot for a closing window without asking, repainting or setting the caption. The mode
// word is cleared late, because the steps before it use it to choose which procedure or tool to
// end.
void ModeMachine::end_for_close() {
  SpectrumRecord& r = record();
  // A pending answer is dropped: the rest of its procedure never runs on this slot.
  resume_ = nullptr;
  wait_ = Wait::None;
  frames_.write = frames_.question = frames_.tuning = frames_.bisector = false;
  r.SubState.clear();
  if (polling_) {
    // As on "EXIT": the procedure keeps a result only when "SAVE" was already taken.
    r.TuningState = "EXIT";
    const WindowServices& s = *c_.services;
    // The services are called directly, since `poll` would also repaint the window that is
    // closing.
    if (r.Mode == "RMTELLUR" && s.telluric_removal) s.telluric_removal(r, c_.slot, "EXIT");
    if (r.Mode == "SMOOTHING" && s.smoothing_macro) s.smoothing_macro(r, c_.slot, "EXIT");
    polling_ = false;
  }
  if (r.Mode == "CLEAN" && c_.services->unload_clean_tool) c_.services->unload_clean_tool(c_.slot);
  if (r.Mode == "CONTI" && c_.services->unload_conti_tool) c_.services->unload_conti_tool(c_.slot);
  if (c_.services->unload_polar_tool && is_mask_group(r.Mode)) c_.services->unload_polar_tool(c_.slot);
  r.WorkFlux.clear();
  // A tool window left pointing at this slot would act on the next spectrum that reuses it.
  if (c_.state->ToolArgument == c_.slot) c_.state->ToolArgument = kToolArgumentNotSet;
  if (c_.state->ToolCaller == c_.slot) c_.state->ToolCaller = 0;
  r.Mode.clear();
  r.PreviousMode.clear();
  r.TuningState.clear();
  // A fresh state drops marks, click counts and hand limits together, so the next spectrum in this
  // slot inherits none of them.
  work_ = ModeWorkState{};
  restore_menus();
}

}  // namespace telk::specbench
