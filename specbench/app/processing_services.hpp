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

// Fills the main window's services. (The simple mask's Gaussian fit is the lines module's, whose line reaches the
// mask's text window through `append_mask_text`.)
void AttachProcessingServices(TelkFitsMainWindow& main, SpectrumSlots& spectra, ProgramState& state,
                              SpectrumSettings& settings, platform::Dialogs& dialogs, const std::filesystem::path& ini);

}  // namespace telk::specbench
