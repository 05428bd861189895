// Writing a spectrum window's orders back to its file, saving copies in other formats, reading orders back from
// the file, and repairing non-finite flux values.
//
// Save As chooses the format by the last four characters of the chosen path (any case): "INPV" a VAPID input,
// "TFIT" a TELFIT input, "FITS" a FITS copy, anything else the "WIWI" ASCII table. The text formats hold the shown
// pixels of the current order; the FITS copy holds every order. Every written file is logged "WRITE".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/spectrum_pair.hpp"
#include "common/result.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

struct ProgramState;
struct SpectrumSettings;

// What the saving commands need of the window and the program.
struct OrderSavingContext {
  SpectrumSlots* records = nullptr;
  int16_t slot = 0;
  platform::Dialogs* dialogs = nullptr;
  platform::Progress* progress = nullptr;      // optional
  ProgramState* state = nullptr;               // ModalBusyFlag, LogPath
  const SpectrumSettings* settings = nullptr;  // Default100Dir, SilentMode
  std::string file_name;                       // the window's file name without folder
  std::function<void(const std::filesystem::path&)> open_spectrum;  // a FITS copy in a new window
  std::function<void()> repaint;
};

// The lines of the VAPID input (CR LF ends): wavelength [nm] "0.00000", flux "0.0000", "1", flux / S/N
// "0.0000E+000", blank-separated, one line per shown pixel of the current order.
std::string VapidText(const SpectrumRecord& record, double signal_to_noise);
// The ASCII table: "WIWI <object>_<order>(<first A>:<last A>)" and "<A>" TAB "<flux>" per shown pixel, all
// numbers "0.0000", CR LF ends. Blanks and NULs of the object name are written as "_" (the record keeps its name).
std::string AsciiTableText(const SpectrumRecord& record);

enum class SaveFormat { Vapid, Telfit, Fits, AsciiTable };
SaveFormat SaveFormatOf(const std::filesystem::path& path);

// Whether `target` is the file of the window: the same file by identity (a second path or link to it counts; a
// name that differs only in case is another file).
bool IsSameFile(const std::filesystem::path& target, const std::filesystem::path& own);

// WriteFitsCopy - the whole FITS copy: the window file's header (BITPIX set to -32), every order of the record
// as big-endian floats stored with the record's BSCALE and BZERO, planes 2.. of a multi-plane file copied byte for
// byte from the window's file, zero padding to 2880 bytes; written to a temporary file and renamed over `target`.
// Refused before anything is written for a BITPIX other than -32 ("Cannot write Bitpix=<n> data"), or when `held`
// (the caller's PairRewrite of `target`, taken before the window's file is read) is false.
Result WriteFitsCopy(const PairRewrite& held, SpectrumRecord& record, const std::filesystem::path& target);

// "Save As ...": the dialog, then SaveOrdersAsPath. False when nothing was written (cancelled or refused).
bool SaveOrdersAs(const OrderSavingContext& context);
// The same for a chosen path (trimmed; empty writes nothing).
bool SaveOrdersAsPath(const OrderSavingContext& context, const std::string& path);

// "Write current Order": after the question for a linearized order; the saved flag becomes -1 only after the
// order was written. False when nothing was written.
bool WriteCurrentOrder(const OrderSavingContext& context);
// "Write Whole Spectrum": refused while any order is linearized; "Are you sure?" unless SilentMode; nothing when
// every order is saved; else every order written. False when nothing was written or a write failed (that order
// stays not saved, the message names the file).
bool WriteWholeSpectrum(const OrderSavingContext& context);
// "Restore current Order from disk" and "Restore Whole Spectrum". False when a read failed.
bool RestoreCurrentOrder(const OrderSavingContext& context);
bool RestoreWholeSpectrum(const OrderSavingContext& context);

// "Fix the  NaN error": non-finite flux values of the current order take the value of the pixel before (pixel 1
// becomes 1); "Corrupted data found and fixed." when any was; the order is then not saved. Returns the number of
// pixels repaired.
int32_t FixNanErrors(const OrderSavingContext& context);

}  // namespace telk::specbench
