// telk20t's "Continuum - auto" of the spectrum window's Curve menu, reached through the main window's services.
#pragma once

#include <filesystem>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class TelkFitsMainWindow;
class SpectrumSlots;
struct ProgramState;

// Sets WindowServices::echelle_continuum in telk20t (Edition::Classic); telk-fits leaves it absent, which leaves
// the spectrum window without the item.
void AttachEchelleContinuumServices(TelkFitsMainWindow& main, SpectrumSlots& spectra, ProgramState& state,
                                    platform::Dialogs& dialogs, const std::filesystem::path& ini);

}  // namespace telk::specbench
