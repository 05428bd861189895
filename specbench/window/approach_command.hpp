// "Approach" of a spectrum window: the marks of the marking mode turned into a curve and applied. In
// "MAKECONTINUUM" the natural spline through the continuum marks, offered for saving and for dividing the order
// (which ends the mode); in "MAKEDISHAND" a dispersion polynomial fitted to the reference-line marks; in
// "CALCEWHAND" the spline line profile between the hand limits, handed to the hand measurement. In any other mode
// the window returns to plain viewing at once.
//
// The questions are the window's yes/no frame: `ask` shows it and resumes the command with the answer ("YES" or
// "NO"), so the command runs as a chain of continuations and the window stays responsive while it waits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/window/mode_machine.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

inline constexpr const char* kApproachError = "Unexpected approaching error. Check Marks";

// ParseDispersionDegree - the answer to "Enter Polynomial Degree [1-9] ": its leading number d, accepted when
// 1 <= d < 10, rounded to the nearest whole number with halves to even (9.5 gives 10); 0 when refused (text that
// is not a number counts as 0).
int16_t ParseDispersionDegree(const std::string& text);
// AskDispersionDegree - the question (title "Creating DIS by hand", no default) asked until ParseDispersionDegree
// accepts the answer; Cancel counts as 0 and asks again.
int16_t AskDispersionDegree(platform::Dialogs& dialogs);

// What Approach reaches of its window.
struct ApproachHost {
  SpectrumSlots* records = nullptr;
  int16_t slot = 0;
  platform::Dialogs* dialogs = nullptr;
  ModeWorkState* work = nullptr;               // the continuum marks or hand knots and the hand limits
  std::vector<float>* continuum_curve = nullptr;  // the window's ContinuumCurve
  MarksMemory* memory = nullptr;               // the marks memory all windows share
  std::filesystem::path dcm_file;              // the window's dispersion marks file
  // The yes/no frame with two captions; the command resumes with the answer. False while the window cannot ask.
  std::function<bool(const std::string& left, const std::string& right,
                     std::function<void(const std::string& answer)> resume)> ask;
  // The closing steps: the mode ends (plain viewing, menus enabled, Approach hidden) and the window repaints.
  std::function<void()> close_mode;
  std::function<void()> replot;            // the window redrawn (marks and curve kept)
  std::function<void()> show_curve;        // ContinuumCurve drawn over the shown pixels
  std::function<void()> automatic_y_scale; // the manual Y scale switched back to automatic before dividing
  // The dispersion fit of the marks (FitOrderDispersionCurve with its report); false when it failed.
  std::function<bool(int16_t order, int32_t n, std::span<const float> x, std::span<const float> y,
                     int16_t& degree)> fit_dispersion;
  // The hand measurement of the profile in ContinuumCurve between the hand limits (after "apply").
  std::function<void(int32_t first, int32_t last)> measure_by_hand;
};

// RunApproach - the command on the window's record, dispatched by its mode word. A marks file that cannot be
// written is reported at once with the writer's message, which names the file; the continuum branch's closing
// steps then end with kApproachError. A continuum that cannot divide the order (0 or not finite at a pixel)
// leaves the order as it was.
void RunApproach(ApproachHost& host);

}  // namespace telk::specbench
