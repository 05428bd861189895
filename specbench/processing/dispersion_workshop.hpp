// The Curve menu's dispersion-curve workshop of a spectrum window: every order fitted from its stored marks, the
// per-pixel wavelengths saved to or loaded from an FDS file, saved as a WAVE file, the marks and wavelength
// information windows, the start of the global fit with its marks list file, and the vacuum/air conversion of the
// current order.
//
// WAVE file: a FITS image (BITPIX -32, NAXIS1 = pixels, NAXIS2 = orders, OBJECT 'completeFDSinfo_R4') whose row k
// holds the wavelengths [A] of order k, with the multispec cards and the WAT2 text of the spectrum's own file.
// Marks list file (the spectrum's path with the extension "txt"): one line per mark of every order, orders
// ascending: order, "X", "Y" (comma-separated, X and Y in the general form of a 32-bit float), CR LF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/multispec_wcs.hpp"
#include "specbench/processing/dispersion_curve.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;
struct SpectrumRecord;

// What the workshop commands need of their window and of the tools that live elsewhere. Tools left empty are
// refused with a message naming them.
struct DispersionWorkshop {
  platform::Dialogs* dialogs = nullptr;
  platform::Progress* progress = nullptr;     // "Approaching DIS..."
  std::function<void(bool busy)> set_busy;    // ModalBusyFlag around modal windows and the approach run
  std::function<void()> repaint;              // the spectrum window
  std::function<void(const std::string&)> set_order_status;  // status-bar panel 3
  bool silentMode = false;                    // no confirmations and notices
  std::string default100Dir;                  // where the WAVE save dialog starts
  fits::LocalTimeSource now;                  // the HISTORY stamps (tests pass a fixed one)
  // Converts the old marks file of the window into its marks file; true when a marks file exists afterwards.
  std::function<bool(int16_t slot)> convert_old_marks;
  // The marks information window for the dispersion marks, shown modally; returns the order picked (the current
  // order when none is).
  std::function<int16_t(int16_t slot)> pick_order_by_marks;
  // The table "Dispersion Curve info..." of every order's wavelength range, shown modally.
  std::function<void(int16_t slot)> show_wave_info;
  // The global fit window, shown modally; `canFit` enables "Global Fit " and "Write && Exit"; glbPath is the
  // global-fit file beside the spectrum.
  std::function<void(int16_t slot, bool canFit, const std::filesystem::path& glbPath)> open_global_fit;
};

// The side file of a spectrum: its path cut after the last "." of the file name, followed by `extension`.
std::filesystem::path SpectrumSidePath(const std::string& filePath, const std::string& extension);

// "Approach all Orders": asks the degree (1 upward), reads every order's marks from `dcmFile` and fits the orders
// that have at least degree + 1 marks (sorted by X) quietly. The record's mark arrays are re-created with
// `markCapacity` places and are left holding the marks of the last order read. Cancel ends the command.
void ApproachAllOrders(SpectrumSlots& records, int16_t slot, const std::filesystem::path& dcmFile,
                       int32_t markCapacity, DispersionWorkshop& ws);

// "Save current Wavelengths in FDS": writes "<stem>.fds", then offers to make it the spectrum's wavelength source
// (TELK-RVSHIFT 0, TELK-REFRVSHIFT '0', the multispec cards, TELK-FDS-FILE, in one replacement of the file; the
// record's shift is zeroed once they are written). Returns false when the FDS file could not be written, or the
// header (then said, and the file left as it was).
bool SaveWavelengthsInFds(SpectrumSlots& records, int16_t slot, DispersionWorkshop& ws);

// "Load FDS": reads a chosen FDS file of exactly PixelCount x 4 x OrderCount bytes into the wavelengths, then
// offers to make it permanent, which needs the FDS file in the spectrum's own folder (compared exactly).
void LoadFds(SpectrumSlots& records, int16_t slot, DispersionWorkshop& ws);

// "Save current Wavelengths in WAVE": writes the WAVE file of the record's wavelengths, with the WAT2 text of the
// spectrum's file (refused without one). Returns the path written, empty when nothing was.
std::filesystem::path SaveWavelengthsInWave(SpectrumSlots& records, int16_t slot, const std::string& fileTitle,
                                            DispersionWorkshop& ws);

// The WAVE file itself at `path` (replaced whole through a temporary file), under `held`: the PairRewrite of
// `path`, held by the caller to the rename (one not held, or one that does not hold `path`, writes nothing). False
// with a message on failure.
bool WriteWaveFile(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& records,
                   int16_t slot, const std::string& wat2Text, const fits::MessageSink& show,
                   const fits::LocalTimeSource& now);

// "*.DCM info...": the marks information window, then the order picked becomes the current one.
void ShowDispersionMarksInfo(SpectrumSlots& records, int16_t slot, const std::filesystem::path& dcmFile,
                             DispersionWorkshop& ws);

// "All orders Wave Info...": the wavelength table of every order.
void ShowAllOrdersWaveInfo(int16_t slot, DispersionWorkshop& ws);

// WriteMarksListFile - the marks list file of all orders of the marks file `marksFile`. False on a write failure.
bool WriteMarksListFile(const std::filesystem::path& listPath, const std::filesystem::path& marksFile,
                        int16_t orderCount, const fits::MessageSink& show);

// "Global Fit && Create FDS file": writes the marks list file and opens the global fit window.
void StartGlobalDispersionFit(SpectrumSlots& records, int16_t slot, const std::filesystem::path& dcmFile,
                              DispersionWorkshop& ws);

// "Vacuum To Air" (toAir) and "Air to Vacuum" of the current order's wavelengths, in memory only.
void ConvertCurrentOrderVacuumAir(SpectrumRecord& record, bool toAir);
// One wavelength [0.0001 A] converted as above, rounded half to even.
int32_t VacuumAirWavelength(int32_t wavelength, bool toAir);

}  // namespace telk::specbench
