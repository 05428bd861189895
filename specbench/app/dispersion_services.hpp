// The dispersion-mark procedures the spectrum window reaches through the main window's services.
#pragma once

namespace telk::specbench {

class SpectrumSlots;
class TelkFitsMainWindow;

// Entry of the hand-marking mode ("Create It"): the current order's marks are read from the window's dispersion
// marks file (.dcm) into the spectrum's MarkCount, MarkX, MarkY; leaving the exact mode ("MAKEDISHANDEXACT") the
// tuned mark takes the centre of the window's mirror view; "AutoLoad from Another *.DCM" asks for the other marks
// file and its order and shows the matching window (frmAutoLoadDis) over the spectrum window, whose hand-marking
// mode is closed when the transfer ends.
void AttachDispersionServices(TelkFitsMainWindow& main, SpectrumSlots& records);

}  // namespace telk::specbench
