// The polarimetry windows without widgets: the measurement window's Calculate (the longitudinal magnetic field
// B_l from four circular-polarisation beams and a ".pol" mask), and the beam assignments of the measurement,
// circular and linear project windows with their project writers.
//
// A ".pol" mask is a run of blocks: a header line "count order lambda1 lambda2 x1 x2" followed by `count` line
// records "lambda lande depth name".
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/shell/project_files.hpp"

namespace telk::specbench {

struct SpectrumRecord;
class SpectrumSlots;

// The caption of the measurement window's mask label while no mask is chosen.
inline constexpr const char* kNoMaskCaption = "Click here to set the Mask File";

// One usable block of the mask, as Calculate measured it.
struct FieldRow {
  std::string header;         // the block's header line as read
  double l_mean = 0.0;        // A
  double dl1 = 0.0, dl2 = 0.0;  // A
  double g_eff = 0.0;
  double b_l = 0.0;           // gauss
};

struct FieldReport {
  std::string message;        // a refusal or a remark to show; empty when none
  bool measured = false;      // the checks passed and the mask was read to its end
  std::string mask_path;      // the mask path that passed the checks (the program keeps it); empty otherwise
  std::vector<FieldRow> rows;
  int32_t blocks = 0;         // blocks counted ("of" in the total line)
  double mean = 0.0, sigma = 0.0;
  int32_t kept = 0;
  int16_t iterations = 0;
  std::string text;           // what Calculate appends to the box: file lines, title, rows, total line
};

// CalculateLongitudinalField - Calculate of the measurement window.
// Given:    beams       the spectra chosen for -45 a, -45 b, +45 a, +45 b (combo boxes 1..4)
//           mask_label  the label's caption: the mask path, or kNoMaskCaption
// Returns:  the report. The refusals, in this order: "ERROR: Mask File is not set"; "Files are not properly set
//           1=2" (and 1=3, 1=4, 2=3, 2=4, 3=4: the first pair of combos on the same file); "Mask file <path> not
//           found". A blank line in the mask ends the calculation without output (the message names the line).
//           A block gives no row and is not counted when its order lies outside any beam, when its pixel window
//           (after the search of three pixels either side) leaves the order or is empty, when no line carries a
//           Lande factor below 99 with a depth, or when a beam's weights sum to 0.
FieldReport CalculateLongitudinalField(const std::array<const SpectrumRecord*, 4>& beams,
                                       const std::string& mask_label);

// The combo boxes of a polarimetry window: the open spectra (slot numbers, in slot order) and, for each combo,
// the position it selects: combo j shows entry j, wrapping to the start when the list is shorter.
struct BeamChoices {
  std::vector<int16_t> spectra;      // slot of each list entry
  std::vector<std::string> files;  // FilePath of each list entry
  std::vector<int32_t> selected;   // per combo: list position
  // The slot each combo stands for (0 when the list is empty).
  std::vector<int16_t> chosen_slots() const;
};
BeamChoices LoadBeamChoices(const SpectrumSlots& spectra, int combos);

// "Calculate" of the spectrum window: the measurement window needs more than three spectrum spectra.
// Returns:  the refusal "ERROR: At least 4 spectra should be loaded", or empty when the window may open.
std::string MeasurementWindowRefusal(const SpectrumSlots& spectra);

// MakeProjectLinearPol - the linear polarisation project: sections [Item1]..[Item8] for the spectra of combos
// 0..7 (Items 8, or 0 with no spectrum window open), then the common windows; written whole (the old file is
// replaced only once the new one is complete).
Result MakeProjectLinearPol(const std::filesystem::path& path, const SpectrumSlots& spectra, const BeamChoices& choices,
                            const std::vector<CommonWindowEntry>& common, const std::tm& now);

}  // namespace telk::specbench
