// The equivalent-width, bisector and Gaussian-fit commands of a spectrum window, without widgets: the two-click
// direct measurement, the measurement against a drawn continuum and the hand profile run the back end's
// Begin... measurement, open the window's record prompt and finish with its answer; the bisector mode computes and
// keeps its bisector; the Gaussian fit of the velocity and mask modes; the record prompt's own buttons ("<", ">",
// the quality box, the line label); "Energy Integral"; the profile exports of the two right-click menus.
//
// The window's key and mouse table calls these through its actions (attach()); the modes are entered through the
// window's mode machine, which needs the procedures this adds to the window's services (add_services()).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specbench/backend/ew_measurement.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/lines/gauss_profile_fit.hpp"

namespace telk::platform {
class Canvas;
class Clipboard;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumWindow;
struct WindowServices;
class CommonWindowTarget;

// What the commands need of the window's widgets and the program.
struct EwPrompt;
struct EwCommandHooks {
  std::function<platform::Canvas*()> canvas;          // the window's canvas (null: nothing drawn)
  std::function<void()> refresh;                      // show what was drawn
  std::function<void()> label_changed;                // Label1 (the mode machine's result label) changed
  std::function<EwClipboardOptions()> clipboard_options;
  platform::Clipboard* clipboard = nullptr;
  std::function<EwFinishFiles()> finish_files;        // date, time, side files and the EW database of the moment
  std::function<void(const std::string&)> append_text;  // the text window: the mask line of a fit, Takeda records
  std::function<void(const std::string&)> show_status;  // main window status panel 7 (velocity readout)
  std::function<double()> rv_lab_wavelength;          // the exact velocity mode's laboratory wavelength [A]
  std::function<void(const EwPrompt&)> show_prompt;   // a record prompt opened: fill its boxes
};

// The record prompt's contents (FrameWriteYN): the left edge in user units, Text1, Label2, the quality box and
// whether "<" and ">" show.
struct EwPrompt {
  double frame_left = 0.0;
  std::string text1, label2, quality;
  bool prev_next_visible = false;
};

class EwModeCommands {
 public:
  EwModeCommands(SpectrumWindow& window, EwCommandHooks hooks);

  // The window's two-click and key actions: the direct EW, the EW against a drawn continuum, the hand profile's EW
  // (V), the bisector of a range, the Gaussian fit.
  void attach();
  // The procedures that let the window enter "CALCEW" (and its sub-modes) and "CALCBISECTOR".
  void add_services(WindowServices& services);

  // --- Measurements (also reached through attach()'s actions).
  void measure_direct(double first, double second);
  void measure_drawn_continuum(double xa, double ya, double xb, double yb);
  void measure_by_hand(int32_t first, int32_t last);
  // Approach's "apply" of a hand profile (pixel p at element p - 1): it becomes the window's hand profile, is
  // measured as V measures it and its bisector between the limits is kept and drawn.
  void apply_hand_profile(const std::vector<float>& profile, int32_t first, int32_t last);
  void bisector_range(double first, double second);
  GaussProfileOutcome fit_gauss_profile(int32_t first, int32_t last);

  // --- The record prompt. The prompt is answered through the window's mode machine ("write", "esc", Esc); the
  // value box's text is what the measurement records.
  const EwPrompt& prompt() const { return prompt_; }
  void set_text1(const std::string& text) { prompt_.text1 = text; }
  // Combo1 changed to `typed`: the text the box shows afterwards (QualityWord once one is set).
  std::string quality_changed(const std::string& typed) const;
  // "<" and ">": the previous (from line 2 on) or next list line; Label2 shows it.
  void previous_record();
  void next_record();
  // Label2 clicked: Text1 takes the last velocity readout's wavelength.
  void label2_clicked();
  const EwFinished& last_finished() const { return finished_; }

  // --- Bisector mode and tools.
  const Bisector& bisector() const { return bisector_; }
  // "Write Bisector in file": a failure is shown naming the file.
  void write_bisector();
  void copy_bisector();
  // "Energy Integral".
  void energy_integral();
  // The bisector frame: "5% step" (levels every 5 % of the depth instead of every pixel pair); "divide" (Use
  // Continuum on the current order, through the window's services); "apply" (the current order replaced by its
  // running median of the width in `width_text`, rounded halves to even; below 3 nothing; the median also stays
  // as the window's smoothed curve). False when nothing was done.
  void set_five_percent_steps(bool on) { five_percent_ = on; }
  bool five_percent_steps() const { return five_percent_; }
  bool bisector_frame_divide();
  bool bisector_frame_median(const std::string& width_text);

  // --- The Gaussian fit's readout wavelength (offered by Label2).
  const std::string& readout_wavelength_text() const { return readout_text_; }

 private:
  void open_prompt(EwPending pending);
  void finish(const std::string& answer);
  platform::Canvas* canvas() const;
  void message(const std::string& text) const;

  SpectrumWindow& w_;
  EwCommandHooks hooks_;
  std::optional<EwPending> pending_;
  EwPrompt prompt_;
  EwFinished finished_;
  Bisector bisector_;
  std::string readout_text_;
  bool five_percent_ = false;
};

}  // namespace telk::specbench
