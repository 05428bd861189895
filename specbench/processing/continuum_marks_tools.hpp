// Tools around continuum marks (.ccm): marks taken from the reference spectrum REFSPEC, the order picker that shows
// which orders have marks (continuum or dispersion), guide curves splined from another order's marks and tuned by two
// clicks, evenly spaced marks on the continuum level, marks carried from a synthetic spectrum through the marks
// memory, and the continuum as clipboard text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "specbench/backend/mark_placing.hpp"
#include "specbench/backend/refspec_record.hpp"

namespace telk::platform {
class Clipboard;
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;

// Marks carried between spectra: X in A (pixels after PutMarksFromMemory), Y flux.
struct MarksMemory {
  int32_t count = 0;
  std::vector<double> x, y;  // index 0 = entry 1
};

// The marks "Continuum from REFSPEC" makes for one order (X pixels, Y REFSPEC fluxes), sorted by X without two on
// one pixel; empty for an order outside REFSPEC or covered by fewer than three reference points. A sample index
// past REFSPEC's end is taken as its last point; a sample whose REFSPEC flux is NaN gives no mark.
MarksList RefspecContinuumMarks(const SpectrumRecord& r, int16_t order, const RefspecRecord& ref);

// "Continuum from REFSPEC" for the current order or, with allOrders, every order: the marks into the record's
// CcmPath. Messages "REFSPEC is not created", the question "Existing continuum will be lost. Continue anyway?",
// " Done... " after the current order.
void ContinuumFromRefspec(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, const RefspecRecord& ref,
                          bool allOrders, platform::Progress* progress = nullptr);

// Logic of frmContInfo: one button per order, ten to a row; counts of the marks file (".ccm", or ".dcm" for
// dispersion marks).
struct ContInfo {
  bool dispersion = false;
  std::vector<int16_t> counts;  // per order, index 0 = order 1
  int rows() const { return static_cast<int>((counts.size() + 9) / 10); }
  // The caption while the mouse is over button k: "CON Order: 05   Knot(s): 3".
  std::string caption(int16_t k) const;
};
ContInfo MakeContInfo(const SpectrumRecord& r, bool dispersion);
// "Contnuum Info..." after the picker answered `chosen`: the order limited to 1..OrderCount becomes current (whole
// order shown, ListSearchStart -1); returns the status panel 3 text "Order: k (N)" when the order changed.
std::optional<std::string> GoToChosenOrder(SpectrumRecord& r, int32_t chosen);
// The check before the picker: false with "Continuum file is empty: " + path when the .ccm is missing and cannot
// be converted.
bool ContinuumMarksAvailable(SpectrumRecord& r, platform::Dialogs& dialogs);

// Guide curves ("Get Another Cont. Marks"): the natural spline through an order's continuum marks over pixels
// 1..PixelCount, scaled so that its maximum equals the current order's largest flux. Returns the curve (element k-1
// for pixel k) and the factor; nullopt after "There is not enough marks in Order " (fewer than three marks) or for
// an order outside the spectrum.
struct GuideCurve {
  std::vector<float> values;
  std::vector<float> spline;  // the same before scaling
  double factor = 1.0;
};
// The order whose marks make the guide curve: input box "Get marks from Order #" (default the current order);
// nullopt for Cancel or a number outside 1..OrderCount.
std::optional<int16_t> AskGuideCurveOrder(const SpectrumRecord& r, platform::Dialogs& dialogs);
std::optional<GuideCurve> MakeGuideCurve(const SpectrumRecord& r, int16_t fromOrder, platform::Dialogs& dialogs);
// The two-click tuning of a curve over pixels 1.. (element k-1 for pixel k): "mult" multiplies by y2 / y1; "rot" by
// the ramp that is 1 at the view edge farther from the first click and y2 / y1 at x1. Nothing for y1 = 0.
void TuneGuideCurve(std::span<float> curve, bool rotate, float x1, float y1, float y2, double viewFirst,
                    double viewLast);

// "Generate ContLevel marks": N = max(GenerateContmarks, 2) marks at PixelCount / (N + 1) i on the continuum
// level, after the question when marks exist. Returns false when the user kept the marks.
bool GenerateContLevelMarks(const SpectrumRecord& r, platform::Dialogs& dialogs, int16_t generateContmarks,
                            MarksList& marks);

// "Generate marks (SYNTH -> Memory)": a mark in the middle of every run of pixels on the continuum level that ends
// inside the order; memory X the wavelength [A]. The marks are placed (sorted) into `marks`; the message is the
// count and " marks generated" (nothing when there is no run).
void GenerateSynthMarksToMemory(SpectrumRecord& r, platform::Dialogs& dialogs, MarksMemory& memory, MarksList& marks);
// "Put Marks from Memory": each memory entry matched to the pixel nearest its wavelength (within 3 mean steps;
// an entry whose pixel is NaN is not matched); with two matches or more the memory keeps the matched entries (X in pixels, Y the flux there) and they are placed.
void PutMarksFromMemory(SpectrumRecord& r, platform::Dialogs& dialogs, MarksMemory& memory, MarksList& marks);

// "Copy Continuum to ClipBoard": the shown pixels' wavelength and continuum, TAB-separated, CR LF; with
// extendedClipboard three header lines first. "Continuum is not calculated yet!" without a continuum.
bool CopyContinuumToClipboard(const SpectrumRecord& r, const std::vector<float>& continuum, bool extendedClipboard,
                              platform::Clipboard& clipboard, platform::Dialogs& dialogs);

}  // namespace telk::specbench
