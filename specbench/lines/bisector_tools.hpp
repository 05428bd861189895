// The bisector, energy-integral and profile-export tools of a spectrum window: the bisector table (to a ".bi"
// file or the clipboard), the energy integral of the shown pixels, and the exports of the hand profile (clipboard,
// .tab file, Common window) and of the Gaussian estimate (Common window). The Gaussian fit over a range is
// gauss_profile_fit.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/backend/common_export.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Clipboard;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

struct DatasetFileContext;

// BisectorTable - the bisector as text (CR LF line ends): the nine-line header block when `header`, then the
// summary line (core wavelength, core relative intensity, point count) and one line of seven TAB-separated
// columns per point: RI, Depth(%), RV, X(pix), dX(pix), dX(A), X(A). The reference level B is ContinuumLevel on
// a divided order, else PlotYMax; the core (last point) gives L and P; Dmax is the largest |level - B|. A zero
// B or Dmax gives 0 in the columns it divides.
std::string BisectorTable(const SpectrumRecord& record, const Bisector& bisector, bool header);

// The ".bi" file of a spectrum: FilePath up to and including its last "." then "bi" ("bi" without a ".").
std::filesystem::path BisectorFilePath(const std::string& spectrum_path);

// WriteBisectorFile - appends the table (with the header only when the file is new or empty) and a CR LF.
// Returns:  success without writing for fewer than two points; failure naming the file when it cannot be written.
Result WriteBisectorFile(const SpectrumRecord& record, const Bisector& bisector);

// CopyBisectorToClipboard - the table with its header on the clipboard; false (nothing copied) for fewer than two
// points.
bool CopyBisectorToClipboard(const SpectrumRecord& record, const Bisector& bisector, platform::Clipboard& clipboard);

// EnergyIntegralText - "Energy Integral" of the shown pixels: the refusal for a normalised order, nothing for a
// zero integral, else "IntegralEnergy (first : last)" CR LF "E ADU units" with the unrounded view limits.
std::optional<std::string> EnergyIntegralText(const SpectrumRecord& record);
inline constexpr const char* kNormalisedRefusal = "This operation can't be performed with normalized spectrum";

// HandProfileClipboardText - the hand profile (profile[p - 1] for pixel p) over first..last: "wavelength TAB
// value" CR LF per pixel, preceded when `extended` by three lines naming the file and object, the columns and the
// order and range.
std::string HandProfileClipboardText(const SpectrumRecord& record, int32_t first, int32_t last,
                                     const std::vector<float>& profile, bool extended);

// SaveHandProfileTab - "Save to *.tab": the save dialog ("Create TAB file", in tab_folder, proposing
// last_tab_name or "telk30.tab"); Cancel ends silently. The folder and the file name are kept, the profile file
// is written with the write bar's text1 (WriteSpectrumProfileFile; a failure is reported by it) and only a written file is logged "WRITE".
// Returns:  true when the file was written.
bool SaveHandProfileTab(const SpectrumRecord& record, const std::string& text1, int32_t first, int32_t last,
                        std::vector<float>& profile,
                        std::string& tab_folder, std::string& last_tab_name, DatasetFileContext& ctx);

// AddHandProfileToCommon - the hand profile as a new dataset of a Common window (X the pixel wavelengths, Y the
// profile), header asked as "<object>.hand.<order>"; an empty answer adds nothing. True when added.
bool AddHandProfileToCommon(const SpectrumRecord& record, int32_t first, int32_t last, const std::vector<float>& profile,
                            CommonWindowTarget& target, platform::Dialogs& dialogs);

// AddGaussCurveToCommon - GaussEstimateCurve (element i for pixel drawn_first_pixel + i) as a new dataset, header
// "<object>.<order>"; nothing for fewer than two elements or an empty answer. True when added.
bool AddGaussCurveToCommon(const SpectrumRecord& record, int32_t drawn_first_pixel, CommonWindowTarget& target,
                           platform::Dialogs& dialogs);

}  // namespace telk::specbench
