// The dispersion tools a spectrum window opens: the workshop's marks converter, order picker and global fit
// window, and the hand-marking keys of its plot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "specbench/processing/dispersion_workshop.hpp"

class QFrame;
class QMenu;
class QWidget;

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

struct SpectrumActions;
struct SpectrumSettings;
class SpectrumWindow;

// Fills the workshop's tool entries for the spectra `records`: the old marks file converted into `dcmFile`, the
// marks information window (frmContInfo) as the order picker, and the global fit window (Form1lsq), modal over
// `parent`, whose degrees are the settings' ByX and ByOrder (the program's global degrees, written back with the
// settings).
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
  SpectrumWindow* window = nullptr;    // its mode machine holds the record-writer frame's wait
  QFrame* write_frame = nullptr;       // FrameWriteYN: Text1, Combo1 and the list's "<", ">" and Label2
  std::function<void()> show_state;    // the frames and menus shown again after a wait starts or ends
  std::function<void(int panel, const std::string&)> set_panel;  // the main window's status panels
};

// Fills the keys of "MAKEDISHAND": I and F place a mark at the cursor (F on the line centre found by the line-centre
// routines over LineWidth pixels), L opens FormLoadLinMarks over the loaded line list. A mark whose wavelength the
// loaded list gives (a list of RV, MAGNIT, DISPERS!, ... type on an order with a wavelength scale) waits in the
// record-writer frame: its write button reads "ok", its combo box is hidden, "<" and ">" step through the list,
// Text1 holds the nearest list line's wavelength; whichever button ends the wait, the mark takes Text1's number.
//
// Returns the filler of the right-button menu of "MAKEDISHAND" (menuPopupDis): Initialize, Approach, Fine Tune for
// All Repers, Set Line Width (for Fine Tune), Copy Wavelength and Paste Wavelength. The fine tune centres one mark
// after another in "MAKEDISHANDEXACT" (panel 7 shows which); each waits until Esc keeps it at the mirror centre or
// D rejects it; the rejected marks are removed at the end.
std::function<void(QMenu*)> JoinDispersionKeys(SpectrumActions& actions, std::function<DispersionKeysTarget()> target);

}  // namespace telk::specbench
