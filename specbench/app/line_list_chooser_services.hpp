// The identification list chooser (frmLoadLin) as the spectrum windows reach it through the main window's
// WindowServices: "Load Identification (*.LIN file)" and the mask modes that need a VALD or Takeda list.
#pragma once

#include <filesystem>

namespace telk::specbench {

class TelkFitsMainWindow;

// Fills `choose_line_list` of the main window's services: the modal chooser over the main window, its folders,
// pattern and recent files from `ini` (telk-fits.ini).
void AttachLineListChooserServices(TelkFitsMainWindow& main, const std::filesystem::path& ini);

}  // namespace telk::specbench
