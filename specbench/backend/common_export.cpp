/*
 * Copies spectrum orders and flux-calibration curves into common windows as new datasets. Each
 * route builds 1-based X and Y arrays, lets ResolutionExponent compare their spacing with the
 * window's XResolution, stores the resulting power of ten back in the window, and only then
 * appends the dataset. Spectrum orders get their descriptive fields from FillCommonDatasetEntry,
 * calibration curves from add_curve. Marking, limits and drawing follow the append, because they
 * work on the datasets the window already holds.
 */
#include "specbench/backend/common_export.hpp"

#include <algorithm>
#include <cmath>

#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/common_records.hpp"

namespace telk::specbench {

void FillCommonDatasetEntry(CommonWindowTarget& target, CommonDatasetEntry& d, double exponent, int32_t points,
                            const std::string& caption, int16_t order, int16_t header_rows, int16_t x_column,
                            int16_t y_column, const std::string& extension, const std::string& file_path,
                            const std::string& suffix) {
  // ResolutionExponent may just have lowered the window's value to a raw step; this makes it a
  // power of ten again, so exponent -2 stores 0.01.
  target.SetXResolution(std::pow(10.0, exponent));
  d.PointCount = points;
  d.Caption = caption;
  d.XShift = 0.0;
  d.FileName = file_path + suffix + "_" + text::integer_text(order) + extension;
  d.HeaderRows = header_rows;
  d.XColumn = x_column;
  d.YColumn = y_column;
  d.YFactor = 1.0;
  d.SavedToFile = 0;
  // The medium of the spectrum's wavelengths goes with its points, so that a FITS export of the dataset says it.
  d.Medium = fits::ReadSpectralFrame(fits::read_header(file_path)).medium;
}

// A smallest step of 0.02 gives log10(0.01), so -2, and the caller then stores 0.01. A stored
// power of ten maps to itself (0.01 gives log10(0.005) = -2.3, again -2), so coarser datasets
// added later leave it alone. With fewer than two points the loop does not run and the window's
// own resolution decides.
double ResolutionExponent(CommonWindowTarget& target, const std::vector<double>& x, int32_t count) {
  double smallest = 1e300;
  for (int32_t j = 2; j <= count; ++j)
    smallest = std::min(smallest, std::abs(x[static_cast<std::size_t>(j)] - x[static_cast<std::size_t>(j - 1)]));
  // Equal neighbours give a step of 0, which has no finite logarithm; 0.001 leads to exponent -3
  // unless the window is already finer.
  if (smallest == 0.0) smallest = 0.001;
  if (smallest < target.XResolution()) target.SetXResolution(smallest);
  return static_cast<double>(XStepExponent(target.XResolution()));
}

bool AddOrderToCommonWindow(const SpectrumRecord& r, CommonWindowTarget& target, platform::Dialogs& dialogs,
                            bool ask_header, bool wavelength_x, bool replot) {
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  const auto first = static_cast<int32_t>(text::round_half_even(r.ViewFirstPixel));
  const auto last = static_cast<int32_t>(text::round_half_even(r.ViewLastPixel));
  // The copy loop below relies on these bounds for both arrays. The signed tests on first and last
  // come before last is cast to unsigned, so a negative edge is refused rather than read as a huge
  // index.
  if (order < 1 || order > r.Flux.size2() || first < 1 || last < first ||
      static_cast<std::size_t>(last) > r.Flux.size1() || static_cast<std::size_t>(last) > r.Wavelength.size1())
    return false;
  std::string caption = std::string(text::trim_blanks(r.ObjectName)) + "." + text::integer_text(r.CurrentOrder);
  // The question comes before the window is touched, so Cancel leaves its resolution and datasets
  // as they were.
  if (ask_header) {
    const auto answer = dialogs.input("Enter Header:", "Add Dataset To Common Graph", caption);
    if (answer.cancelled || answer.text.empty()) return false;
    caption = answer.text;
  }
  CommonDatasetEntry d;
  // Both edges count: pixels 101 to 300 give 200 points, held in elements 1 to 200 of arrays with
  // 201 elements.
  const int32_t n = last - first + 1;
  d.XValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  d.YValues.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int32_t k = 1; k <= n; ++k) {
    const auto p = static_cast<std::size_t>(first + k - 1);
    d.YValues[static_cast<std::size_t>(k)] = r.Flux(p, order);
    // The record's wavelengths are divided by 10000 to give A, so 50000000 becomes 5000.
    d.XValues[static_cast<std::size_t>(k)] = wavelength_x ? r.Wavelength(p, order) / 10000.0 : static_cast<double>(p);
  }
  // Must run before the fields are filled, since that call overwrites the window's resolution with
  // 10^e.
  const double e = ResolutionExponent(target, d.XValues, n);
  FillCommonDatasetEntry(target, d, e, n, caption, r.CurrentOrder, 1, 1, 2, ".txt", r.FilePath, "");
  // An order converted to air or vacuum in the window goes in its new medium.
  if (order < r.OrderMedium.size()) d.Medium = r.OrderMedium[order];
  target.AppendCommonDataset(d);
  target.ShowShiftMenus();
  if (replot) {
    target.MarkAndRecompute();
    target.ShowFull();
  }
  return true;
}

void AddAllWindowsToCommon(const SpectrumSlots& records, CommonWindowTarget& target, platform::Dialogs& dialogs,
                           bool wavelength_x) {
  // An order that is refused returns false and is simply passed over; the remaining windows are
  // still added.
  for (int16_t s = 1; s <= records.slot_count(); ++s)
    if (records.in_use(s)) AddOrderToCommonWindow(records.record(s), target, dialogs, false, wavelength_x, false);
  target.SetXAxisTitle("Wavelength (A)");
  target.MarkAndRecompute();
  target.ShowFull();
}

namespace {

void add_curve(CommonWindowTarget& target, const FluxCalibrationResult& r, const std::vector<double>& y,
               const std::string& caption, const std::string& file_name, const AsciiColumns& columns) {
  CommonDatasetEntry d;
  // Element 0 is unused, so an array of 101 elements holds 100 points. The shorter array limits
  // the count, and an empty one gives -1, which adds no dataset.
  const int32_t n = std::min<int32_t>(r.PointCount, static_cast<int32_t>(std::min(r.Wavelengths.size(), y.size())) - 1);
  if (n < 1) return;
  d.XValues.assign(r.Wavelengths.begin(), r.Wavelengths.begin() + n + 1);
  d.YValues.assign(y.begin(), y.begin() + n + 1);
  const double e = ResolutionExponent(target, d.XValues, n);
  target.SetXResolution(std::pow(10.0, e));
  d.PointCount = n;
  d.Caption = caption;
  d.FileName = file_name;
  d.HeaderRows = columns.header_rows;
  d.XColumn = columns.x_column;
  d.YColumn = columns.y_column;
  target.AppendCommonDataset(d);
}

}  // namespace

void AddFluxCalibrationToCommon(const FluxCalibrationResult& r, const AsciiColumns& columns,
                                const std::function<CommonWindowTarget&()>& create) {
  CommonWindowTarget& ratio = create();
  add_curve(ratio, r, r.Ratio, r.StarName + "/Std.Star (%)", r.StarName + "_flx_ratio" + ".txt", columns);
  if (r.HasRatioNoExtinction)
    add_curve(ratio, r, r.RatioNoExtinction, r.StarName + "_NoExt/Std.Star (%)",
              r.StarName + "_flx_NoExt_ratio" + ".txt", columns);
  ratio.ShowShiftMenus();
  ratio.SetXAxisTitle("Wavelength (A)");
  ratio.MarkAndRecompute();
  ratio.ShowFull();
  // The ratio window is finished before create() runs again, so its reference is not used once the
  // second window exists.
  CommonWindowTarget& photons = create();
  add_curve(photons, r, r.StandardPhotons, "Std.Star (photons per 1A, per 1 m^2, per 1sec)",
            r.StandardName + "_Std_p" + ".txt", columns);
  photons.MarkAndRecompute();
  add_curve(photons, r, r.StarPhotons, "Star (photons per 1A, per 1 m^2, per 1sec)", r.StarName + "_p" + ".txt",
            columns);
  photons.MarkAndRecompute();
  photons.ShowShiftMenus();
  photons.SetXAxisTitle("Wavelength (A)");
  photons.ShowFull();
}

}  // namespace telk::specbench
