// Export of spectrum orders and flux-calibration curves into the common windows (multi-dataset plots).
//
// The common window itself (its record, limits, drawing, saving) lives elsewhere; these exports reach it through
// CommonWindowTarget, the few operations they need, which the common window implements.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/spectral_frame.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The dataset an export adds: points and the descriptive fields of the common window's dataset.
struct CommonDatasetEntry {
  std::vector<double> XValues;  // 1-based, element 0 unused
  std::vector<double> YValues;
  int32_t PointCount = 0;
  std::string Caption;
  std::string FileName;
  int16_t HeaderRows = 1, XColumn = 1, YColumn = 2;
  double XShift = 0.0;
  double YFactor = 1.0;
  int16_t SavedToFile = 0;  // 0: made in memory
  fits::Medium Medium = fits::Medium::unknown;  // of the wavelengths, as the source spectrum's header says
};

// What the exports do to a common window.
class CommonWindowTarget {
 public:
  virtual ~CommonWindowTarget() = default;
  // A power of ten near half the smallest X step of the window's data; 1e300 = not set.
  virtual double XResolution() const = 0;
  virtual void SetXResolution(double resolution) = 0;
  // Adds the dataset (both counts raised by one) and makes it the active one.
  virtual void AppendCommonDataset(const CommonDatasetEntry& dataset) = 0;
  virtual void SetXAxisTitle(const std::string& title) = 0;
  // The menus FULL, FREE, shiftX and shiftY become visible.
  virtual void ShowShiftMenus() = 0;
  // MarkActiveDataset, then RecomputeCommonLimits.
  virtual void MarkAndRecompute() = 0;
  // ShowCommonFull.
  virtual void ShowFull() = 0;
};

// FillCommonDatasetEntry - the descriptive fields: XResolution of the window = 10^exponent, PointCount,
// Caption, FileName = file_path + suffix + "_" + order + extension, the columns, XShift 0, YFactor 1, SavedToFile 0.
void FillCommonDatasetEntry(CommonWindowTarget& target, CommonDatasetEntry& dataset, double exponent, int32_t points,
                            const std::string& caption, int16_t order, int16_t header_rows, int16_t x_column,
                            int16_t y_column, const std::string& extension, const std::string& file_path,
                            const std::string& suffix);

// The exponent an export passes on: the smallest |X(j) - X(j - 1)| (1-based X, count points) lowers the window's
// XResolution when smaller (a step of 0 counts as 0.001); the result is log10(XResolution / 2) rounded (halves to
// even).
double ResolutionExponent(CommonWindowTarget& target, const std::vector<double>& x, int32_t count);

// AddOrderToCommonWindow - the shown pixels of the current order as a new dataset: X in A (wavelength_x) or pixel
// numbers, caption "<object>.<order>" (asked with "Enter Header:" / "Add Dataset To Common Graph" when
// ask_header; an empty answer or Cancel adds nothing), the shift menus shown; with replot the window is marked,
// its limits recomputed and shown full.
// Returns:  false when nothing was added.
bool AddOrderToCommonWindow(const SpectrumRecord& record, CommonWindowTarget& target, platform::Dialogs& dialogs,
                            bool ask_header, bool wavelength_x, bool replot);

// AddAllWindowsToCommon - every open spectrum window in slot order, without question or redraw; then the X-axis
// title "Wavelength (A)" and one redraw.
void AddAllWindowsToCommon(const SpectrumSlots& records, CommonWindowTarget& target, platform::Dialogs& dialogs,
                           bool wavelength_x);

// The last flux calibration, as the calibration fills it.
struct FluxCalibrationResult {
  std::string StarName;
  std::string StandardName;
  int32_t PointCount = 0;
  std::vector<double> Wavelengths;        // A, 1-based
  std::vector<double> Ratio;              // star / standard [%]
  std::vector<double> RatioNoExtinction;  // the same without the extinction correction
  bool HasRatioNoExtinction = false;
  std::vector<double> StandardPhotons;    // photons per 1 A, per 1 m^2, per 1 s
  std::vector<double> StarPhotons;
};

// The ASCII-file settings a flux-calibration dataset takes its columns from.
struct AsciiColumns {
  int16_t header_rows = 1, x_column = 1, y_column = 2;
};

// AddFluxCalibrationToCommon - two new common windows (made by `create`): the ratio (and the ratio without
// extinction) in the first, the standard's and the star's photon fluxes in the second.
void AddFluxCalibrationToCommon(const FluxCalibrationResult& result, const AsciiColumns& columns,
                                const std::function<CommonWindowTarget&()>& create);

}  // namespace telk::specbench
