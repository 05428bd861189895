// The continuum commands of a spectrum window: the division of an order by a continuum curve, the curve splined
// through the window's continuum marks, the marks handed to the marks memory in Angstroms, "Use Continuum" (the
// current order, all orders, the current order of every open window) from the saved marks, and "Set Divided".
//
// A continuum curve is checked before an order is divided by it: a curve with a value of 0 or one that is not
// finite at any pixel leaves the order as it was, so no order is ever left divided half way.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/backend/mark_placing.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;

// The message of a continuum that cannot divide an order.
inline constexpr const char* kContinuumProblem = "Continuum normalization problem. Check marks.";
// The largest magnitude a divided flux value is stored with.
inline constexpr double kDividedFluxLimit = 2.147e9;

// ContinuumUsable - the curve holds at least PixelCount values (curve[k - 1] for pixel k), each finite and not 0.
bool ContinuumUsable(const SpectrumRecord& record, std::span<const float> curve);

// DivideOrderByContinuum - Flux(i, order) = ContinuumLevel x Flux(i, order) / curve[i - 1] for i = 1..PixelCount,
// each quotient limited to +-kDividedFluxLimit; DividedFlags(order) -1, SavedFlags(order) 0.
// Returns:  failure `failure_message` with nothing changed for an order outside the record or a curve that is not
//           ContinuumUsable.
Result DivideOrderByContinuum(SpectrumRecord& record, int16_t order, std::span<const float> curve,
                              const std::string& failure_message = kContinuumProblem);

// ContinuumThroughMarks - the natural cubic spline through marks 1..count (sorted by X), evaluated at the pixels
// 1..PixelCount (element k - 1 for pixel k), straight on beyond the outer marks; two marks give a straight line.
// Empty for fewer than two marks.
std::vector<float> ContinuumThroughMarks(const SpectrumRecord& record, const MarksList& marks);

// MarksToMemory - sorts the marks by X and copies them into the memory: Y as they are, X as the wavelength [A] of
// the current order at the mark (linear between the two pixels around it; the last pixel its own).
void MarksToMemory(const SpectrumRecord& record, MarksList& marks, MarksMemory& memory);

// What "Use Continuum" reaches besides the record.
struct ContinuumUse {
  platform::Dialogs* dialogs = nullptr;
  platform::Progress* progress = nullptr;  // All Orders
  bool silent = false;                     // SilentMode
  // Current Order: the curve of the order drawn before the question (form100.plotcont).
  std::function<void(const std::vector<float>& curve)> show_curve;
};

// UseContinuum - "Use Continuum", Current Order or (all_orders, the scope "MULTI") All Orders: the record's
// CcmPath (made from its file path when empty; built from an old marks file when missing) gives each order that
// is not yet divided its continuum; Current Order shows the curve and asks "Divide on continuum ?" (SilentMode:
// yes); All Orders divides without asking and warns of no order without marks. `curve` is the window's continuum
// array: it ends with one element.
// Returns:  failure "File <path> not found" (shown, titled "ERROR") without a marks file; failure
//           kContinuumProblem (shown) at the first order whose curve cannot divide it: that order stays as it was,
//           the orders before it stay divided and the run ends there.
Result UseContinuum(SpectrumRecord& record, bool all_orders, const ContinuumUse& use, std::vector<float>& curve);

// UseContinuumAllWindows - "Use Continuum", All Windows: the current order of every open spectrum with a marks
// file, not yet divided and with two marks or more, divided without asking ("order <n> not prepared" for one
// with fewer marks unless silent). `divided` receives the slots whose order was divided. A failure (shown) ends
// the run as UseContinuum does.
Result UseContinuumAllWindows(SpectrumSlots& records, platform::Dialogs& dialogs, bool silent,
                              std::vector<int16_t>& divided);

// SetDivided - "Set Divided": the current order or every order flagged divided (-1); the flux stays.
void SetDivided(SpectrumRecord& record, bool all_orders, platform::Progress* progress = nullptr);

}  // namespace telk::specbench
