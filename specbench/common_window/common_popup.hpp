// Dataset commands of a Common window's right-button popup and File menu that work on the active dataset alone:
// delete it, reset its X shift, edit its header, and its points as clipboard text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "specbench/backend/common_records.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// "Delete Active dataset" (File menu, Ctrl+D, and the popup's "Delete Active Dataset"): nothing in mode "FREE"
// or in an empty window; else DeleteCommonDataset of the active dataset, MarkActiveDataset, and
// RecomputeCommonLimits when the window became empty. Returns true when a dataset was deleted; the caller lays
// the window out again and redraws it (and, for an emptied window, sets its panels and hides its mode menus).
bool DeleteActiveDataset(CommonWindowRecord& w);

// "Set Active's shiftX=0 ": the active dataset's ShiftX becomes 0 (the caller redraws). False when empty.
bool ResetActiveShiftX(CommonWindowRecord& w);

// "Edit Header": the input box "New Header:" titled "Edit Header", preset with the active dataset's Header; a
// non-empty answer becomes the Header and clears Saved. Returns true when the header changed.
bool EditActiveHeader(CommonWindowRecord& w, platform::Dialogs& dialogs);

// "ClipBoard" under "Copy Active Dataset to ...": one line per point, X + ShiftX and the Y as drawn
// (Y + ShiftY * (ActiveDataset - 1)), each formatted "0.0000", TAB between, CR LF after each.
std::string ActiveDatasetClipboardText(const CommonWindowRecord& w);

// "Generate Marks" (mode "CREATECURVE"): per dataset, among its points round(0.2 n) to round(0.8 n) (1-based,
// halves to even), the first point of the largest Y compared at single precision, only Y above -1 counting,
// gives one mark at (X + ShiftX, Y). The caller clears the marks and places these through AddMark_Common.
std::vector<std::pair<double, double>> GeneratedMarks(const CommonWindowRecord& w);

// Copy of the active dataset of window `source` to the open window captioned `target_caption` ("Copy Active
// Dataset to ..."). With `shift_held` the user may convert the X scale (to velocities or to Angstroms about an
// asked laboratory wavelength) and the copy is a move (the dataset leaves the source as by "Delete Active
// dataset"). The target takes the source's XStep and XTitle; its limits are recomputed only when the copy is its
// first dataset. Returns the target slot, 0 when nothing was copied (no such window, an empty source, a
// refused conversion).
int16_t CopyActiveDatasetTo(CommonWindowRecords& windows, int16_t source, const std::string& target_caption,
                            bool shift_held, platform::Dialogs& dialogs);

}  // namespace telk::specbench
