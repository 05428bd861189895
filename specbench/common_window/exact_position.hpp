// The exact position of a line in a Common window: the active dataset drawn against its point numbers, its profile
// splined on a quarter-point grid, and a mirror image of that profile moved by hand or by a search until the two
// correlate best; the centre of symmetry is the line's position.
//
// Point numbers are 1-based, as the window shows them ("Channel").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "specbench/common_window/common_plot.hpp"

namespace telk::specbench {

// Score of a mirror whose overlap with the profile holds fewer than 3 samples.
inline constexpr double kNoCorrelation = -9.9999999e200;

struct ExactState {
  int16_t SubSteps = 3;       // ExactSubSteps
  int16_t GridMode = 2;       // 1: whole points; 2: sub-steps of 1/(SubSteps + 1)
  float Origin = 0.0f;        // first point number of the marked profile
  float Start = 0.0f;         // current first point number of the mirror
  float End = 0.0f;           // Start + Span
  double Span = 0.0;          // last - first point number of the profile
  float Centre = 0.0f;        // centre of symmetry, point numbers
  double Correlation = 0.0;
  std::string AutoFlag;       // "A" while the search runs (nothing is drawn)
  double KeyStep = 0.0;       // two screen pixels in point numbers
  int16_t StepFactor = 1;
  std::vector<float> Profile; // element k - 1 holds Profile(k), k = 1 .. 4n - 3
  std::vector<float> Mirror;
  std::vector<float> Work;
};

// PlotActiveByPointNumber - the active dataset against its point numbers first..last with a frame and the "YY" and
// "XX" axes; nothing when the window's inner height (outer - 84) is below 24. Returns false then.
bool PlotActiveByPointNumber(platform::Canvas& canvas, CommonWindowRecord& w, double first, double last,
                             int outer_height_px, std::vector<PlotText>* texts);

// CalcPOS - draws the stretch k1..k2 (swapped when reversed), splines its profile, draws it and its mirror, and
// scores the mirror. `outer_width_px` sets the key step.
void CalcPOS(platform::Canvas& canvas, CommonWindowRecord& w, ExactState& e, float& k1, float& k2,
             int outer_width_px, int outer_height_px);

// ScoreMirror - the correlation of the mirror at Start with the profile fixed at Origin (ARRR over the overlap,
// kNoCorrelation for fewer than 3 samples or an overlap reaching past the sampled arrays).
void ScoreMirror(ExactState& e);

// Plotcut2 - draws the mirror in invert mode (not while AutoFlag is "A") and computes Correlation and Centre.
void Plotcut2(platform::Canvas& canvas, const CommonWindowRecord& w, ExactState& e);

// RVP - the status read-out: panel 2 "R=", panel 3 "p=", panels 4 and 5 empty, panel 7 "<Wave|RV>=".
StatusPanels RVP(const CommonWindowRecord& w, const ExactState& e);

// Moves the mirror by `steps` key steps (negative: to the left), erasing and drawing it.
void MoveMirror(platform::Canvas& canvas, const CommonWindowRecord& w, ExactState& e, int direction);
// Key "A": the start with the best score between Origin - Span/2 and Origin + Span/2 in steps of 0.1.
void SearchMirror(platform::Canvas& canvas, const CommonWindowRecord& w, ExactState& e);

}  // namespace telk::specbench
