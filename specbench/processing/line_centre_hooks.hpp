// The line-centre routines in the shapes that the marking tools take them: the hand marks and the marks from a line
// list centre a mark in a window (LineCentreFn), the marks from a line list tune their candidates
// (TuneCandidatesFn), and the transfer of marks centres each moved mark on its extreme pixel (TuneMarkFn). The
// tools work on the record's current order, which is the order they pass.
#pragma once

#include "specbench/processing/hand_marks.hpp"
#include "specbench/processing/line_list_marks.hpp"
#include "specbench/processing/marks_transfer.hpp"

namespace telk::specbench {

// LocateEmissionLineCentre or, for an absorption line, LocateAbsorptionLineCentre over the window at the level.
LineCentreFn LineCentreLocator();

// TuneCandidateMarks with the tuning's separation, threshold, radius, kind, kept marks and method; the gravity
// centre works over `lineWidth` pixels.
TuneCandidatesFn CandidateMarksTuner(int lineWidth);

// TuneMarkPosition by the gravity centre over `lineWidth` pixels around the pixel.
TuneMarkFn TransferredMarkTuner(int lineWidth);

}  // namespace telk::specbench
