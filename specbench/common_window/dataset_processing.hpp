// Single-dataset commands of the Common window: swapping two datasets, noise of a given signal-to-noise ratio,
// three-point smoothing, the normalisations over the shown range, and the synthetic spectrum loader.
//
// Commands that "do nothing in FREE mode" check the window's Mode themselves; every command leaves the drawing
// to its caller (the window redraws after it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "specbench/backend/common_records.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// SwapDatasets - "Swap datasets": asks for the two datasets (1..ListCount) and exchanges their FileName, Header,
// points, ShiftX, MultCoeff and Saved; the rest stays with the positions. Returns true when two were swapped.
bool SwapDatasets(CommonWindowRecord& w, platform::Dialogs& dialogs);

// GenerateNoise - "generate Noise": asks for the signal-to-noise ratio R (2 or less: 100) and adds to every Y of
// the active dataset e * |Y|, e uniform in [-1/(2R), 1/(2R)] from RAN3 started afresh with seed -1.
bool GenerateNoise(CommonWindowRecord& w, platform::Dialogs& dialogs);

// SmoothThreePoints - "Smooth 3 pts": a new active dataset "<Header>_Sm3" with the three-point running mean (the
// ends on the straight line fitted through the three end points); HeaderRows and columns from the ASCII-file
// settings. A dataset of fewer than three points is refused with a message. Returns the new dataset, 0 when none.
int16_t SmoothThreePoints(CommonWindowRecord& w, int16_t header_rows, int16_t x_column, int16_t y_column,
                          platform::Dialogs& dialogs);

// NormalizeToOne - dataset k scaled so that the least and greatest Y of its points with stored X in the shown
// range become 0 and 1 (messages unless `silent`: "Spectrum is Out of window.", "Ups... Min = Max. This dataset
// can not be normalized.  "). NormalizeMaxToOne - the greatest Y of those points becomes 1. True when scaled.
bool NormalizeToOne(CommonWindowRecord& w, int16_t k, bool silent, platform::Dialogs& dialogs);
bool NormalizeMaxToOne(CommonWindowRecord& w, int16_t k, bool silent, platform::Dialogs& dialogs);

// The three menu commands: the active dataset with messages, every dataset silently, every dataset's maximum.
// Nothing in FREE mode or in an empty window; the limits are recomputed afterwards.
void NormalizeActiveCommand(CommonWindowRecord& w, platform::Dialogs& dialogs);
void NormalizeAllCommand(CommonWindowRecord& w, platform::Dialogs& dialogs);
void NormalizeAllMaxCommand(CommonWindowRecord& w, platform::Dialogs& dialogs);

// The description of a synthetic spectrum (".idn"): temperature, log g and the wavelength grid [Angstrom].
struct SynthDescription {
  float temperature = 0.0f;
  float log_g = 0.0f;
  float lambda1 = 0.0f, dlambda = 0.0f, lambda2 = 0.0f;
};

// ReadSynthDescription - false (with `error` naming the file) for a missing or short file or a grid that is not
// ascending.
bool ReadSynthDescription(const std::filesystem::path& idn, SynthDescription& out, std::string& error);

// AddSynthSpectrumToCommon - appends the part of the synthetic spectrum `syn` (records of two little-endian 16-bit
// integers, the second the flux x 1000) inside the shown range (an empty window takes the spectrum's range),
// asks for its Header ("Syn_<T>_<log g>") and shows the window's full range. `idn` is cleared when the
// description file is missing. Returns the new dataset, 0 when refused (message shown).
int16_t AddSynthSpectrumToCommon(CommonWindowRecord& w, const std::filesystem::path& syn, std::string& idn,
                                 platform::Dialogs& dialogs);

// "Load *.SYN (*.GAU)": the open dialog (folder `syn_folder`, which becomes the chosen file's folder), then
// AddSynthSpectrumToCommon with "<file up to its last period>.idn". `synth_file` and `synth_idn_file` are the
// window's remembered names.
int16_t LoadSynthSpectrumCommand(CommonWindowRecord& w, std::string& syn_folder, std::string& synth_file,
                                 std::string& synth_idn_file, platform::Dialogs& dialogs);

}  // namespace telk::specbench
