// The continuum and smoothing commands of processing joined to the spectrum windows through the main window's
// WindowServices: Approach, the Curve menu's continuum and smoothing items, the marks read on entering
// "MAKECONTINUUM", the toolbar's 3- and 7-point smoothing, the PolyLine window of "CONTI" and the smoothing
// macro of "SMOOTHING".
#pragma once

#include <filesystem>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;
class TelkFitsMainWindow;
struct ProgramState;
struct SpectrumSettings;

void AttachContinuumSmoothingServices(TelkFitsMainWindow& main, SpectrumSlots& records, ProgramState& state,
                                      SpectrumSettings& settings, platform::Dialogs& dialogs,
                                      std::filesystem::path ini);

}  // namespace telk::specbench
