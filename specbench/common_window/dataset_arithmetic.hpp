// Dataset arithmetic ("Arithmetics...": +, -, /, * between the active dataset and a constant, or between two
// datasets on a common grid over their overlap) and the polarization ratios of a polarimetric series of beams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "specbench/common_window/dataset_averaging.hpp"

namespace telk::specbench {

// The word of an operation in the names of results: "+", "-", "div", "mul".
std::string OperationWord(const std::string& op);

// DatasetArithmetic - a op b (1-based datasets) point by point: unresampled when b's effective X lie on a's grid
// (CompareGrids: every point within its tolerance; the result then lies at a's effective X), else both resampled by
// the five-point rule on the finer mean step over the overlap. Appends the result "<a>_<word>_<b>" and the operands on its grid
// ("<a>sm", "<b>sm"); the last becomes active. An operand under five points or no overlap: a message, nothing
// appended. A divisor of exactly 0 gives 0. Returns true when the three were appended.
bool DatasetArithmetic(CommonWindowRecord& w, int16_t a, int16_t b, const std::string& op,
                       const AsciiColumns& columns, platform::Dialogs& dialogs);

// The state of the "Arithmetics..." dialog, as its controls hold it.
struct ArithDialogState {
  std::vector<std::string> operations{"+", "-", "/", "*"};
  int operation = -1;                   // selected item of the operation list; -1 none
  std::vector<std::string> operands;    // "constant", then "Dataset_<k>" of every dataset but the active one
  int operand = -1;                     // selected operand; -1 none
  std::string constant = "0";           // the constant's text
  bool on_x = false;                    // the constant acts on X ("X" chosen) rather than Y
  bool active_first = false;            // Active (+-/*) "Dataset"
  bool process_all = false;             // "Process all datasets"
  bool order_enabled = true;            // the order options and "Process all datasets" can be changed
};

// The dialog's state at load for window w.
ArithDialogState LoadArithDialog(const CommonWindowRecord& w);

// "Do It!": false when the dialog stays open ("+,-,/,* operations are valid only"), else the operation (repeated
// over the datasets with "Process all datasets") has run and the dialog closes.
bool ArithDoIt(CommonWindowRecord& w, ArithDialogState& s, const AsciiColumns& columns, platform::Dialogs& dialogs);

// The results of the polarization commands: the datasets of the new window and its step.
struct PolarizationResult {
  std::vector<CommonDataset> datasets;  // V/I; or U/I, Q/I, Linear Polarization, tan_Theta
  double step = 0.0;
  int16_t active = 1;
};

// ComputePolarization - the Stokes ratios of the first k (4: V/I; 8: U/I, Q/I, degree, tan_Theta) datasets, beams
// paired by position, resampled by the 32-bit spline at their effective X and unstacked Y onto the grid of whole
// steps inside the range common to their effective X. The step question repeats until a usable step is given.
// The source's XStep ends as it was before the last question. False (message shown) when the beams do not overlap.
bool ComputePolarization(CommonWindowRecord& w, int k, const AsciiColumns& columns, platform::Dialogs& dialogs,
                         PolarizationResult& out);

// Fills a freshly created Common window with the polarization results.
void FillPolarizationWindow(CommonWindowRecord& target, PolarizationResult result);

}  // namespace telk::specbench
