// Attaches the windows table ("Windows..." of the spectrum and Common windows), the program's REFSPEC and the
// datasets table's chain node file to the main window and its Common windows.
#pragma once

namespace telk::specbench {

class TelkFitsMainWindow;
struct ProgramState;
class SpectrumSlots;

void AttachDatasetTableServices(TelkFitsMainWindow& window, ProgramState& state, SpectrumSlots& spectra);

}  // namespace telk::specbench
