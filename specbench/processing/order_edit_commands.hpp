// The Curve commands of a spectrum window that edit the whole spectrum or its orders in memory: merging the
// overlapping ends of neighbouring orders (from memory or afresh from the file), linearizing, cutting the noisy
// ends of all orders, multiplying or adding a constant, and flipping every order end for end. The arithmetic is
// the back end's (MergeOverlappingOrders, LinearizeOrder, RemoveSpikesFromOrder); these are the order loops,
// flags, questions and messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/matrix.hpp"
#include "common/multispec_wcs.hpp"
#include "common/result.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

struct SpectrumRecord;
class SpectrumSlots;

// MergeEdgesInMemory - every order (all) or the current one merged with its neighbours, downwards until a lower
// order does not merge, then upwards likewise, on `flux` and `wavelengths` (the record's arrays or fresh copies);
// after each processed order `after_order(order)` is called when given. For a single order the message "Orders
// from <L+1> to <U-1> are merged" is returned (L = 0 when no lower order stopped the run); else empty.
std::string MergeEdgesInMemory(SpectrumRecord& record, platform::Dialogs& dialogs, bool all, Matrix<float>& flux,
                               Matrix<int32_t>& wavelengths, platform::Progress* progress = nullptr,
                               const std::function<void(int16_t order)>& after_order = {});

// "Current Order (Actual)" / "Process all orders (Actual)": the merge on the spectrum in memory; the message (if
// any) has been shown.
void MergeOrdersActual(SpectrumRecord& record, platform::Dialogs& dialogs, bool all,
                       platform::Progress* progress = nullptr);

// "Current Order (From Disc)" / "Process all orders (From Disc)": flux and wavelengths reread from the files by
// `reread(order)` into fresh arrays (the spectrum in memory is left as it was), merged there; each processed
// order then replaces the one in memory with its divided and linearized flags cleared. Orders outside the range
// keep their edits.
// Returns:  failure naming the order that could not be reread (nothing changed).
Result MergeOrdersFromFile(SpectrumRecord& record, platform::Dialogs& dialogs, bool all,
                           const std::function<bool(int16_t order)>& reread, platform::Progress* progress = nullptr);

// "Linearize > Current Order": asks first when the order is linearized already (No ends); then the order is
// resampled and marked linearized and changed. With `seen_part_only` (telk20t's "Allow Linearization of "Seen
// Part" only") and part of the order shown, "Linearize seen fragment only?" Yes resamples the shown pixels alone.
void LinearizeCurrentOrder(SpectrumRecord& record, platform::Dialogs& dialogs, bool seen_part_only = false);
// "Linearize > All orders": every order not yet linearized; refused with "Too large spectrum" when the shown range
// exceeds 32000 pixels.
void LinearizeAllOrders(SpectrumRecord& record, platform::Dialogs& dialogs, platform::Progress* progress = nullptr);

// "Cut edges...": spikes and weak ends of every order (factor 3, fraction 0.35, window 50, all switched on).
// Returns the messages of the cleaning (one per kind).
std::string CutEdgesOfAllOrders(SpectrumRecord& record, platform::Progress* progress = nullptr);

// "Multiply by a Constant" (multiply) / "Add a Constant (Whole Spectrum)": asks the constant; 0, empty or no
// number does nothing. A constant that would take a pixel beyond the largest 32-bit float (an infinity once
// stored), or that is no finite number, is refused with a message naming how many pixels and the first, before
// any pixel changes. Every order changed is marked changed, so the edit can be written.
// Returns:  true when the spectrum was changed.
bool ApplyConstant(SpectrumRecord& record, platform::Dialogs& dialogs, bool multiply,
                   platform::Progress* progress = nullptr);

// "Flip All Orders": every order reversed in memory and marked changed. With NAXIS3 < 2 the question "Save Result
// to Disk? " decides whether the file is written (with NAXIS3 >= 2 it is). Only BITPIX -32 data are written:
// plane 1 from memory and planes 2..NAXIS3 reversed; any other BITPIX writes nothing and says so. Then "Swap(&
// save!) Wavelength scale too ? " reverses the wavelengths on Yes, and stores them (SaveWavelengthScale: the FDS
// file, or the multispec scale fitted at `now`). What is written is one change: a copy of the file that replaces
// it when complete, with the new FDS file as one change of the pair (replace_spectrum_and_fds), under the pair
// held from before the file is read; a folder that stays busy writes nothing and says so, naming the file.
// Returns:  failure with the message shown when the file was not written.
Result FlipAllOrders(SpectrumSlots& slots, int16_t slot, platform::Dialogs& dialogs,
                     const fits::LocalTimeSource& now = {});

}  // namespace telk::specbench
