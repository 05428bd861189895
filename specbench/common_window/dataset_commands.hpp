// Commands of the Common window on its active dataset or on all datasets: rebinning onto whole steps, the curve
// through the marks ("Approach"), the alignment on the absorption centre of mass, the information box, REFSPEC
// from a dataset, deleting a dataset together with moving its files into "bad/", and emptying the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "specbench/backend/common_records.hpp"
#include "specbench/common_window/dataset_splines.hpp"
#include "specbench/backend/refspec_record.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct CcfResult;

// "Rebin the Active Dataset": the spline through the stored points on the grid of whole steps (asked, preset
// XStep), appended as "<Header>ReBin<step>" with the source's ShiftX; the active dataset stays. A dataset under
// two points is refused with a message. Returns the new dataset, 0 when none.
int16_t RebinActiveDataset(CommonWindowRecord& w, platform::Dialogs& dialogs);

// "Approach": the spline through the marks (sorted by X) over the shown range on an asked step, handed to `draw`
// (grid start, step, values) and offered with "Are you satisfied with curve fit?". Yes appends it (grid start
// ViewXMin, ShiftX 0) as the new active dataset and returns true; the caller then ends the curve procedure.
bool ApproachCommand(CommonWindowRecord& w, platform::Dialogs& dialogs,
                     const std::function<void(const SplineRebin&, double step)>& draw);

// GravCenterABScurrentView - the centre of mass of the depths below the greatest Y, over the points of dataset k
// whose stored X lies in the shown range (a zero weight sum counts as 1).
double GravCenterABScurrentView(const CommonWindowRecord& w, int16_t k);

// "Align All Datasets (ABS center of mass, current limits)": ShiftX(i) := centre(1) - centre(i), i >= 2.
bool AlignAllDatasets(CommonWindowRecord& w, platform::Dialogs& dialogs);

// The text of "Some Info about this Stuff..." for the active dataset (CR LF between lines); empty without one.
std::string ActiveDatasetInfoText(const CommonWindowRecord& w);

// "Set Active Dataset as REFSPEC": the stored X (no shift) and Y of the active dataset. False without one.
bool SetActiveDatasetAsRefspec(const CommonWindowRecord& w, RefspecRecord& refspec);

// "Delete Active Dataset && Mark Image as Bad": moves the parent image into "bad/" beside it and the dataset's
// file into "bad/txt/" (both made when missing), then deletes the dataset. A move that fails (a target already
// there counts) is reported naming the file; nothing further is moved and the dataset stays. True when deleted.
bool DeleteActiveAndMarkBad(CommonWindowRecord& w, platform::Dialogs& dialogs);

// "Delete Active dataset && Mark the corresponding Image": finds the parent image (ThisTXTparentImage); when found,
// DeleteActiveAndMarkBad. True when the dataset was deleted.
bool DeleteActiveAndImages(CommonWindowRecord& w, platform::Dialogs& dialogs);

// "Empty this window (Delete all Datasets)": unless `silent`, "Empty this window? Are you sure?" must be answered
// Yes. Nothing in mode "FREE" or in an empty window. True when emptied.
bool EmptyCommonWindow(CommonWindowRecord& w, bool silent, platform::Dialogs& dialogs);

// "Cross Correlation (2 datasets required)" (mode 1 absorption, 2 emission, 3 as is): dataset 2 against dataset 1
// over the shown range, the fit window the middle third of the grid. Messages: "REFSPEC is not created" without a
// reference spectrum, and a refusal under two datasets or when the correlation cannot be made. Nothing in mode
// "FREE". True when `ccf` holds the new correlation.
bool CommonCrossCorrelation(const CommonWindowRecord& w, const RefspecRecord& refspec, int16_t mode, CcfResult& ccf,
                            platform::Dialogs& dialogs);

}  // namespace telk::specbench
