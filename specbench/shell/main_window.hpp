// The main window of telk-fits, as logic: its captions, the toolbar of seven shortcuts, the status bar of seven
// panels and the zoom rules of panel 6, the end of the program and the refused close box.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "specbench/files/edition.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;

inline constexpr int kVersionMajor = 3, kVersionMinor = 0, kVersionRevision = 12;

// "Telk30 spectra processing V.3.0.12" ("Telk20T spectra processing V.3.0.12" in telk20t): the program title.
std::string ProgramTitle(Edition edition = Edition::Telk30);
// "Telk30 3.0.12" ("Telk20T 3.0.12"): the main window's caption.
std::string MainWindowCaption(Edition edition = Edition::Telk30);

struct ToolbarButton {
  const char* key;
  const char* tooltip;
};
inline constexpr std::array<ToolbarButton, 7> kToolbarButtons = {{
    {"NewCommon", "New  Common Windows"},
    {"LoadFits", "Load FITS"},
    {"Smooth3", "Smooth by 3 points"},
    {"Smooth7", "Smooth by 7 points"},
    {"ReadCurOrder", "Restore Current Order"},
    {"CCFchunks", "Cross-correlate files in Chunks"},
    {"EndProgram", "End Program"},
}};

// Tooltips of the status-bar panels 1 to 7 (empty: none).
inline constexpr std::array<const char*, 7> kStatusPanelTooltips = {
    "", "", "", "", "S/N ratio (the last estimation)", "Zoom width (%), 1-50", "File Name"};

// Whether the window a button opens or acts on is part of this build: EndProgram, LoadFits (the open dialog) and
// CCFchunks (the file-group picker and the chunk cross-correlation window). The common
// window comes with a later part of the workbench; Smooth3, Smooth7 and ReadCurOrder are enabled by the main
// window while a spectrum window is active and their procedures are present.
bool ToolbarButtonAvailable(const std::string& key);

// The zoom panel of a spectrum window: the current zoom is 100 x (last - first + 1) / pixel count rounded to one
// decimal, or |ZoomPercent| when that exceeds 50; the user is asked for a new width. Returns the new ZoomPercent,
// nothing when the answer rounds to 0 or is refused ("ZoomSize must be in the 1-50% range").
std::optional<double> AskSpectrumZoom(platform::Dialogs& dialogs, int window, double firstShown, double lastShown,
                                      int32_t pixelCount, double zoomPercent);

// EndProgram: "Are you sure?" titled "Exit Telk30 ?", Yes and No, No the default, whatever SilentMode says.
bool ConfirmEndProgram(platform::Dialogs& dialogs);

// The spectra whose orders differ from their files, one line each: the file and its unsaved orders
// ("/d/a.fits: orders 2, 5"); empty when every order of every open spectrum is saved.
std::string UnsavedSpectraText(const SpectrumSlots& spectra);

// EndProgram with unsaved orders: the list and "End the program and lose these changes?", Yes and No, No the
// default. True when the program may end.
bool ConfirmDropUnsavedWork(platform::Dialogs& dialogs, const std::string& unsaved);

// EndProgram's question: ConfirmDropUnsavedWork when an open spectrum has unsaved orders; else nothing when the EW
// database asks next about changes its file does not hold (`ew_database_asks`: its Save, Discard and Cancel stand
// for the question), else ConfirmEndProgram.
bool ConfirmEndWithUnsavedWork(platform::Dialogs& dialogs, const SpectrumSlots* spectra, bool ew_database_asks = false);

}  // namespace telk::specbench
