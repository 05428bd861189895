// The telluric commands of a spectrum window without widgets: the start of a tuning from the current order's
// ".div" record (Quick R.T.L.), the reset of that record, the tuning run of the mode "RMTELLUR" as the window
// polls it, and the whole-spectrum divisions (by another spectrum, by REFSPEC). The division itself is the back
// end's (telluric_division.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "specbench/backend/telluric_division.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

struct SpectrumRecord;
struct RefspecRecord;

// Opens the ".div" file of the spectrum for reading its records: created when missing, and filled with one blank
// record per order when empty.
// Returns:  failure naming the file when it cannot be made.
Result PrepareDivisorFile(const SpectrumRecord& record, platform::Progress* progress = nullptr);

// What Quick R.T.L. starts.
struct QuickTelluricPlan {
  enum class Kind { Nothing, RemoveTelluricLines, Tune };
  Kind kind = Kind::Nothing;
  TelluricStart start;         // Tune: the stored R (positive) and S; pixel_mode false for a record saved on
                               // the wavelength grid ("Angstroms" checked)
  std::string divisor_path;    // Tune: the divisor (also stored in the record's DivisorPath)
};

// PlanQuickTelluric - reads the current order's ".div" record and decides: a record marked "initialized" asks
// "Divisor was set as NULL. Continue anyway?" (No: nothing) and then counts as blank; a named divisor is
// completed with the spectrum's folder when the name holds no "/", and must exist (a name ending in "200" falls
// back to the same name ending in "fits"; else "File <path> not found" and nothing); a divisor that cannot be
// opened asks "Wrong path <path>" CR LF "Do you want enter another path ?" and then for a path. With a divisor
// (named or already in DivisorPath) the tuning starts from the stored R and S; without one, Remove Telluric Lines.
QuickTelluricPlan PlanQuickTelluric(SpectrumRecord& record, platform::Dialogs& dialogs,
                                    platform::Progress* progress = nullptr);

// "initialize QuickRTL data": asks "Set Divisor name, Ratio and Shift as NULL?" (OK/Cancel); on OK the current
// order's record gets R = 0, S = 0 and "initialized" over the first 11 characters of its name.
// Returns:  failure naming the file when it could not be written (also shown).
Result InitializeQuickTelluric(SpectrumRecord& record, platform::Dialogs& dialogs,
                               platform::Progress* progress = nullptr);

// "Divide whole Spectrum > by REFSPEC": every order not linearized yet divided by the reference on its even
// wavelength grid and marked linearized. "REFSPEC is not created" when there is none.
// Returns:  the number of orders divided.
int32_t DivideWholeByRefspec(SpectrumRecord& record, const RefspecRecord& refspec, platform::Dialogs& dialogs,
                             platform::Progress* progress = nullptr);

// "Divisor Info...": the table of the records needs the divisor table window, which this build lacks; the
// command says so (or that the ".div" file is missing).
std::string DivisorInfoRefusal(const SpectrumRecord& record);

// The procedure behind the mode "RMTELLUR" of one spectrum window: called by the window with "" at the start and
// with each state word ("RATIO", "SHIFT", "SAVE", "EXIT") afterwards.
class TelluricSession {
 public:
  // The divisor chosen at the start (the open dialog's "LOADDIVISOR" request); empty when cancelled.
  std::function<std::string()> choose_divisor;
  // Leaves the mode (the window's Finish) once the current call has returned.
  std::function<void()> end_mode;
  // The checked unit of the window's Mode menu: true for "Angstroms"; set by a quick start.
  std::function<bool()> angstroms;
  std::function<void(bool)> set_angstroms;
  // The normalisation of the whole-spectrum division ("WHOLE" or "ORDER").
  std::string normalization = "WHOLE";
  platform::Dialogs* dialogs = nullptr;
  platform::Progress* progress = nullptr;

  // Quick R.T.L.: the next start takes this divisor, R and S instead of asking.
  void set_quick_start(const QuickTelluricPlan& plan);
  // "Divide whole Spectrum > by another spectrum": the next start divides every order at once.
  void request_whole_division() { whole_ = true; }

  void poll(SpectrumRecord& record, const std::string& word);
  const TelluricTuning& tuning() const { return tuning_; }

 private:
  void fail(const std::string& message);
  TelluricTuning tuning_;
  bool quick_ = false, whole_ = false;
  QuickTelluricPlan plan_;
};

}  // namespace telk::specbench
