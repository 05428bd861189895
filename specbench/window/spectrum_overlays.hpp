// What a spectrum window can show over its spectrum besides the spectrum itself: an identification list with its
// label filter and automatic drawing, line marks to step through, a synthetic spectrum, another plane ("band") of
// a multi-plane file, the borrowed continuum curves, and the reference spectrum REFSPEC, which a window sets from
// its shown part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specbench/backend/refspec_record.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

struct ProgramState;
struct SpectrumSettings;

// The overlay state a window keeps of its own.
struct OverlayState {
  std::string vald_list, takeda_list;  // the last VALD (.vld) and Takeda (.tki) lists loaded
  std::string synth_idn;               // the identification file of the synthetic spectrum
  int16_t synth_loaded = 0;            // -1 once a synthetic spectrum was drawn (its report is then not shown)
};

// What the overlay commands need of the window and the program.
struct OverlayContext {
  SpectrumSlots* records = nullptr;
  int16_t slot = 0;
  platform::Dialogs* dialogs = nullptr;
  ProgramState* state = nullptr;            // DefaultLinFile, ModalBusyFlag
  SpectrumSettings* settings = nullptr;     // the [Path] folders kept in memory
  std::filesystem::path ini;                // telk-fits.ini
  OverlayState* overlay = nullptr;
  platform::Canvas* canvas = nullptr;       // the window's picture (drawing commands)
  std::function<void()> repaint;
  // The chooser of identification lists over the main window: it writes the chosen file into LineListFile on OK
  // and leaves the record as it was on Cancel.
  std::function<void(SpectrumRecord&, int16_t slot)> choose_line_list;
  std::function<void(int panel, const std::string&)> set_panel;
  std::function<void(double lambda_A)> go_to_wavelength;  // gotoLINEMARK
};

// The [Path] keys of the list folders in the settings file.
enum class ListFolder { Lin, Vald, Takeda };
// The kind of a list file by its name's end (any case): "VLD" VALD, "TKI" Takeda, anything else a plain LIN list.
ListFolder ListFolderOf(const std::string& path);

// "Load Identification (*.LIN file)": `from_popup` first asks for a plain list (kind 2). After the chooser, a named
// list is loaded, its folder stored by its kind, "AutoReplot Identification" checked and TELK-AUTOREPLOT-LIN =
// 'TRUE' written into the window's file; the list becomes DefaultLinFile. Returns the new check of AutoReplot
// (unchanged `autoreplot` when no list is named).
bool LoadIdentificationList(const OverlayContext& context, bool from_popup, bool autoreplot);

// "AutoReplot Identification": the inverted check, written as TELK-AUTOREPLOT-LIN 'TRUE' / 'FALSE'.
bool ToggleAutoReplot(const OverlayContext& context, bool autoreplot);

// The caption of the filter item for a filter text: "Filter Identification list (<filter>)".
std::string FilterCaption(const std::string& filter);
// "Filter Identification list": the trimmed answer (Cancel: empty) becomes ListFilter; returns the new caption.
std::string AskListFilter(const OverlayContext& context);

// "Load LineMarks": the marks file chosen, read and shown (panel 2, the view moved to the first mark). Cancel
// forgets the marks. Returns true when marks are loaded afterwards.
bool LoadLineMarks(const OverlayContext& context);

// "Load *.SYN(*.GAU)": the synthetic spectrum chosen and drawn with its identifications. False when cancelled or
// when its identification file was bad (the record then forgets the synthetic file).
bool LoadSyntheticSpectrum(const OverlayContext& context, double y_shift = 0.0);
// F7: the synthetic spectrum shown before (synth_loaded -1) drawn again with its identifications over the shown
// range and up to the plot's top. False, drawing nothing, when none is shown.
bool ReplotSyntheticSpectrum(const OverlayContext& context, double y_shift = 0.0);

// "Set As REFSPEC": the shown pixels of the current order become the reference spectrum.
void SetAsRefspec(const SpectrumRecord& record, int16_t slot, RefspecRecord& refspec,
                  platform::Progress* progress = nullptr);

// The polyline "Show REFSPEC" draws: reference points from the one nearest the first shown wavelength to the one
// nearest the last, at their pixel positions in the current order and their unscaled flux, up to the first point
// beyond the last shown pixel. Empty without a reference, on an order without wavelength scale (first stored
// wavelength 1) or when an end is not found.
struct RefspecPolyline {
  std::vector<double> x, y;
};
RefspecPolyline RefspecInView(const SpectrumRecord& record, const RefspecRecord& refspec);
// "Show REFSPEC( F6)": the polyline drawn in light green (a dot for the first point).
RefspecPolyline ShowRefspec(const SpectrumRecord& record, const RefspecRecord& refspec, platform::Canvas& canvas);

// "Show \"Band\"": asks for the plane (2 .. NAXIS3; "2" offered) and draws the current order of it, which becomes
// the window's borrowed curve 1 (`curve1`, element p for pixel p, element 0 unused), so that "rePlot Curve 1" and
// F2 draw it again; a number outside refuses with "Wrong band number entered" CR LF "Select band from 2 to <n>",
// `curve1` unchanged. True when drawn.
bool ShowBand(const OverlayContext& context, std::vector<float>& curve1);

}  // namespace telk::specbench
