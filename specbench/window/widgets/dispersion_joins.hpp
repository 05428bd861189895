// The dispersion tools a spectrum window opens: the workshop's marks converter, order picker and global fit
// window, and the hand-marking keys of its plot.
#pragma once

#include <cstdint>
#include <filesystem>

#include "specbench/processing/dispersion_workshop.hpp"

class QWidget;

namespace telk::specbench {

struct SpectrumSettings;

// Fills the workshop's tool entries for the spectra `records`: the old marks file converted into `dcmFile`, the
// marks information window (frmContInfo) as the order picker, and the global fit window (Form1lsq), modal over
// `parent`, whose degrees are the settings' ByX and ByOrder (the program's global degrees, written back with the
// settings). The wavelength table of "All orders Wave Info..." is not part of this build and stays refused.
void JoinDispersionWorkshopTools(DispersionWorkshop& ws, SpectrumSlots& records, SpectrumSettings& settings,
                                 std::filesystem::path dcmFile, QWidget* parent);

}  // namespace telk::specbench
