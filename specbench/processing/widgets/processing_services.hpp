// The processing procedures the spectrum windows reach through the main window's WindowServices: the cleaning
// tool, the telluric tuning of "RMTELLUR", the mask modes' text window and lists, and the single-step Curve
// commands (merging, linearizing, flipping, constants, telluric records, polarimetric measurements, line width).
#pragma once

#include <filesystem>

#include "specbench/processing/line_mask_commands.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class TelkFitsMainWindow;
class SpectrumSlots;
struct ProgramState;
struct SpectrumSettings;

// Fills the main window's services. `simple_mask_fit` is the Gaussian profile fit the simple line mask records
// (F and two clicks in "MAKESIMPLEMASK"); without it those gestures say that no fit is available.
void AttachProcessingServices(TelkFitsMainWindow& main, SpectrumSlots& spectra, ProgramState& state,
                              SpectrumSettings& settings, platform::Dialogs& dialogs, const std::filesystem::path& ini,
                              ProfileFitter simple_mask_fit = {});

}  // namespace telk::specbench
