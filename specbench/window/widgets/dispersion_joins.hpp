// The dispersion tools a spectrum window opens: the workshop's marks converter, order picker and global fit
// window, and the hand-marking keys of its plot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "specbench/processing/dispersion_workshop.hpp"

class QWidget;

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

struct SpectrumActions;
struct SpectrumSettings;

// Fills the workshop's tool entries for the spectra `records`: the old marks file converted into `dcmFile`, the
// marks information window (frmContInfo) as the order picker, and the global fit window (Form1lsq), modal over
// `parent`, whose degrees are the settings' ByX and ByOrder (the program's global degrees, written back with the
// settings). The wavelength table of "All orders Wave Info..." is not part of this build and stays refused.
void JoinDispersionWorkshopTools(DispersionWorkshop& ws, SpectrumSlots& records, SpectrumSettings& settings,
                                 std::filesystem::path dcmFile, QWidget* parent);

// What the hand-marking keys act on, asked at the time of the key (the window loads after its keys are set).
struct DispersionKeysTarget {
  SpectrumSlots* records = nullptr;
  int16_t slot = 0;
  platform::Dialogs* dialogs = nullptr;
  SpectrumSettings* settings = nullptr;
  platform::Canvas* canvas = nullptr;  // the plot the marks are drawn on
  bool large_cross = false;
  std::filesystem::path ini, dcm;      // telk-fits.ini and the window's dispersion marks file
  std::function<void()> repaint;
  QWidget* parent = nullptr;           // the owner of the modal FormLoadLinMarks
};

// Fills the keys of "MAKEDISHAND": I and F place a mark at the cursor (F on the line centre found by the line-centre
// routines over LineWidth pixels), L opens FormLoadLinMarks over the loaded line list. A mark whose wavelength the
// record-writer frame would give (a list of RV, MAGNIT, DISPERS!, ... type) asks it in an input box here, as this
// window has no such frame; Cancel withdraws the mark. D of the fine tune stays with the fine tune session.
void JoinDispersionKeys(SpectrumActions& actions, std::function<DispersionKeysTarget()> target);

}  // namespace telk::specbench
