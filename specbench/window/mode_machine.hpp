// The mode machine of a spectrum window: which interactive procedure owns the window (the record's mode word),
// how a mode is entered and left, the menus and frames each mode shows, and the waits of a running procedure.
//
// A wait is a state, not a nested event loop: a procedure that needs an answer shows a frame, clears the answer
// word and hands the machine what to do with the answer (its continuation); the button or key that fills the word
// resumes it. While a wait is pending no second wait or procedure starts. While the write frame is shown every key
// but Esc is ignored; while the question frame is shown clicks in the plot are ignored. The telluric removal and
// the smoothing macro are polled procedures: their menus "Ratio", "Shift", "S&ave", Shift+arrows and Space stay live
// and are the very inputs the procedure reads (the telluric state word), so they are passed on, not refused.
//
// Closing the window ends everything bound to its slot first (end_for_close): a pending wait is dropped without
// running the rest of its procedure, a polled procedure ends as on "EXIT", tool windows are unloaded, the copy of
// the flux taken before cleaning is released and ToolArgument is reset. Nothing is asked and nothing written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"
#include "specbench/window/window_services.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The refusal of the equivalent-width mode on an order not divided by its continuum: "Continuum not used", then
// the menu items that make the order divided (with "Curve > Continuum - auto" where the window has it, telk20t) and
// the measurement against a continuum line drawn with the mouse, which needs no divided order.
std::string ContinuumNotUsedText(bool automatic_continuum);

struct ProgramState;
struct SpectrumSettings;

// The 23 mode words ("" is plain viewing); nothing else is ever stored in the record's Mode.
extern const std::vector<std::string> kModeWords;
bool IsModeWord(const std::string& word);

// The enabled, visible and caption states of the window's menus that the modes change.
struct ModeMenus {
  std::string close_caption = "Close";            // "Exit", "Finish"
  bool prev = true, next = true;                  // "<", ">"
  bool mode = true, add_to = true, curve = true, calc = true, options = true;
  bool mode_units_only = false;                   // in "Mode" only "Pixels" and "Angstroms"
  bool navigation = true;                         // "FREE", "FULL", "1".."5" enabled
  bool navigation_visible = true;                 // and shown
  bool approach_visible = false;
  bool ratio_visible = false, shift_visible = false, save_visible = false;
  std::string ratio_caption = "Ratio", shift_caption = "Shift";
  bool toolbar = true;
  bool operator==(const ModeMenus&) const = default;
};

// The four frames of the window.
struct ModeFrames {
  bool question = false;                          // FrameYN
  std::string question_left, question_right;      // Command1, Command2
  bool write = false;                             // FrameWriteYN
  std::string write_button = "write";             // "ok" when a value is confirmed
  bool write_value_box = true;                    // Text1 with "<" and ">"
  std::string quality_box;                        // Combo1
  bool bisector = false;                          // FrameBisec
  bool tuning = false;                            // frmAlienContTune
  bool operator==(const ModeFrames&) const = default;
};

// Inputs of the window, as far as a wait decides about them.
enum class WindowInput {
  Esc, OtherKey, ShiftArrow, Space, PlotClick, MenuRatio, MenuShift, MenuSave, MenuClose, OtherMenu, Paint,
  StartProcedure
};
// Ignored: dropped while the wait lasts; Polled: the waiting procedure reads it; Live: acts as without a wait;
// Refused: would start a second procedure.
enum class InputVerdict { Live, Ignored, Polled, Refused };
const char* verdict_name(InputVerdict v);

// The window's working values the modes clear (gestures, counters, hand knots).
struct ModeWorkState {
  int16_t click_count = 0;       // clicks of a two-click range
  int16_t range_key_count = 0;   // F2 presses
  bool rubber_band = false;
  int16_t cont_capacity = 30;    // continuum-mark places: 100 for a spectrum of one order
  int16_t cont_count = 0;        // continuum marks (or hand knots) in use
  std::vector<float> cont_x{0.0f}, cont_y{0.0f};  // continuum marks or hand knots (index 0 unused)
  int32_t hand_first = 0, hand_last = 0;          // the hand measurement's range (pixels)
  int32_t bisector_count = 0;
  std::string result_label;      // Label1
  int16_t rv_method = 1;         // checked velocity method: 1 mirror, 2 REFSPEC, 3 Gaussian, 0 none
  bool refspec_method_enabled = true;
  bool persistent_picture = false;
};

// What the machine needs of its window and the program.
struct ModeContext {
  SpectrumSlots* spectra = nullptr;
  int16_t slot = 0;
  ProgramState* state = nullptr;
  SpectrumSettings* settings = nullptr;
  platform::Dialogs* dialogs = nullptr;
  std::filesystem::path ini;           // telk-fits.ini ("RVmeasurementMethod")
  const WindowServices* services = nullptr;
  std::function<void()> repaint;       // Form_Paint
  std::function<void()> replot;        // plotFREE100
  std::function<void()> rebuild_caption;  // caption and panel 7 with the mode word
  std::function<void()> take_focus;
  std::function<void(const std::string&)> set_caption;   // the telluric values in the caption
  std::function<std::string(const std::string& ext)> side_file;  // the window's side-file name of an extension
  // telk20t: "Close" outside a procedure closes the window (later, once the command has returned).
  std::function<void()> close_window;
};

inline constexpr int32_t kToolArgumentNotSet = 123456789;

class ModeMachine {
 public:
  explicit ModeMachine(ModeContext context);
  // The window's slot, known once it loads.
  void set_slot(int16_t slot) { c_.slot = slot; }

  const std::string& mode() const;
  const ModeMenus& menus() const { return menus_; }
  // The menus as a mode left them, put back when the window's zoom by mouse ("FREE") ends.
  void set_menus(const ModeMenus& menus) { menus_ = menus; }
  // The points of the program's reference spectrum (0 while none is set).
  int32_t refspec_points() const;
  const ModeFrames& frames() const { return frames_; }
  ModeWorkState& work() { return work_; }
  const ModeWorkState& work() const { return work_; }

  // Whether the procedure behind a mode is present (its menu item is enabled).
  bool mode_available(const std::string& word) const;
  // Enters a mode by its entry command: entry checks, saved word, menus. False when refused (message shown,
  // mode unchanged), when its procedure is absent, or while a wait or another procedure is running.
  // `mask_ext` names the side file the mask modes' text window opens in place of the mode's own: "Make EW list
  // (Takeda)" enters "MAKETAKEDAMASK" on the ".obs" list ("obs") rather than the ".tkm" mask.
  bool enter(const std::string& word, const std::string& mask_ext = {});
  // The end of "CLEAN" or "CONTI" from the tool's "End" button.
  void end_tool(const std::string& word);
  // The end of a marking mode by its own procedure (Approach after dividing): plain viewing, the menus enabled,
  // Approach hidden, caption and repaint; nothing asked.
  void finish_procedure();

  // --- Waits of a running procedure. Each returns false (and shows nothing) while another wait is pending.
  using Resume = std::function<void(const std::string& answer)>;
  // The write frame: WriteEwAnswer cleared, SubState "WAITING"; `confirm_value` captions the button "ok". Without
  // `show_frame` the frame stays hidden and only Esc (its cancel button's "NO") ends the wait (the fine tune's marks).
  bool wait_write(Resume resume, bool confirm_value = false, bool show_frame = true);
  // The quality word the write frame's box shows (the EW prompts show QualityWord).
  void set_quality_box(const std::string& quality) { frames_.quality_box = quality; }
  // The question frame with the two captions; in SilentMode the answer is "YES" at once, without the frame.
  bool wait_question(const std::string& left, const std::string& right, Resume resume);
  // The tuning frame; its "ok" answers "OK".
  bool wait_tuning(Resume resume);
  bool waiting() const { return wait_ != Wait::None; }

  // --- Answers.
  void write_clicked(const std::string& quality);  // "write": the quality word and "YES"
  void esc_clicked();                              // "esc": "NO"
  void command1_clicked();                         // Command1_Click: "YES"
  void command2_clicked();                         // Command2_Click: "NO"
  void tuning_ok_clicked();                        // "OK"

  // --- The polled procedures' menus (shown only in "RMTELLUR" and "SMOOTHING").
  void menu_ratio();
  void menu_shift();
  void menu_save();

  // What a pending wait or polled procedure does with an input.
  InputVerdict verdict(WindowInput input) const;
  // Esc (key release): answers a wait, else leaves the mode through menuClose_Click.
  void escape();
  // menuClose_Click: "Close", "Exit", "Finish".
  void menuClose_Click();
  // The end of mode `word` that a command running in it put off until it returned: menuClose_Click while the
  // window is still in `word`; nothing once that mode has ended or another has begun (telk20t's "Close" with no
  // procedure would otherwise close the window).
  void close_mode(const std::string& word);

  // Before the window closes: ends everything bound to the slot (see the file comment).
  void end_for_close();

 private:
  enum class Wait { None, Write, Question, Tuning };
  SpectrumRecord& record();
  void set_menus_for(const std::string& word);
  void restore_menus();
  void poll(const std::string& word);
  bool start_wait(Wait kind, Resume resume);
  void resume(const std::string& answer);
  void leave_exact_rv(const std::string& answer);
  void ask_method_from_settings();
  void caption();
  void repaint();
  bool classic() const;

  ModeContext c_;
  ModeMenus menus_;
  ModeFrames frames_;
  ModeWorkState work_;
  Wait wait_ = Wait::None;
  Resume resume_;
  bool polling_ = false;   // a telluric removal or smoothing macro is running
};

}  // namespace telk::specbench
