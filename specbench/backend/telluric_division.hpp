// Division of a spectrum by the spectrum of a hot, featureless star taken through the same atmosphere (the
// divisor): the whole spectrum at once, or one order tuned by hand (shift S of the divisor in pixels, ratio R on
// the depth of its lines), with the record of each order's R, S and divisor in the spectrum's ".div" file, the
// table of the tuning view, and the division of an order by the reference spectrum.
//
// Arrays called 1-based have element 0 unused and element i for pixel i.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

// ShiftArrayByPixels - values(1..n) resampled at i + shift (32-bit position) by three-point interpolation on the
// node j >= 2 (j <= n - 1) with i + shift <= j; positions outside 1..n give 0. Shift 0, or n below 3, changes
// nothing.
void ShiftArrayByPixels(float shift, int32_t n, std::vector<double>& values);

// CorrelationAtShift - Pearson correlation of a(i) with b(i - shift) over the pixels both hold (1..n + shift for
// a negative shift, 1 + shift..n for a positive one), pairs with a NaN (or infinite) value left out; 0 when a
// variance is 0.
// Returns:  nothing, with shift raised by 1, when that leaves one pixel or none.
std::optional<double> CorrelationAtShift(float& shift, int32_t n, const std::vector<double>& a,
                                         const std::vector<double>& b);

// FitParabolaLsq - least-squares y = a0 + a1 x + a2 x^2 through points 1..n (1-based) by the normal equations;
// with three points the parabola through them. A singular system (fewer than three distinct x) gives 0, 0, 0.
void FitParabolaLsq(int32_t n, const std::vector<double>& x, const std::vector<double>& y, double& a0, double& a1,
                    double& a2);

// FirstDivisorShift - the shift S of the divisor that best matches the spectrum: the integer lag k (-5..5) of the
// largest CorrelationAtShift of spectrum against divisor (the first on ties), refined by the parabola through
// k - 1, k, k + 1 sampled in steps of 0.1; S = -(its peak), rounded to 0.001. A best lag of +-5 gives 0.
double FirstDivisorShift(int32_t n, const std::vector<double>& spectrum, const std::vector<double>& divisor);

// DivideByScaledDivisor - the quotient of the tuning view
// Given:    ratio       R; with keep_ratio false it becomes 1
//           spectrum, shifted  1-based, n values
// Returned: quotient    1-based: spectrum / D' where shifted > 0 and D' = Dm (1 - R (Dm - shifted) / Dm), Dm the
//                       largest shifted value (not below 0); NaN where shifted is NaN; 0 elsewhere and where D'
//                       is 0
void DivideByScaledDivisor(double& ratio, bool keep_ratio, int32_t n, const std::vector<double>& spectrum,
                           std::vector<double>& quotient, const std::vector<double>& shifted);

// ResampleToLinearGrid - values(first..last) at wavelengths(first..last) (0.0001 A) put onto n points evenly
// spaced from start to end (same unit) by the 32-bit natural spline: values(1..n) the resampled values and
// wavelengths(1..n) the grid, rounded. Both arrays grow when short.
// Returns:  failure, nothing changed, for fewer than two points, a scale that does not rise or n < 2.
Result ResampleToLinearGrid(int32_t first, int32_t last, std::vector<double>& values, std::vector<int32_t>& wavelengths,
                            double start, double end, int32_t n);

// The ".div" file of a spectrum: its path with everything after the last "." of the file name replaced by
// "div" (".div" appended when the name has no point).
std::filesystem::path DivisorRecordPath(const std::filesystem::path& spectrum);

// The divisor as the record stores it: the bare file name when the divisor lies in the spectrum's own folder
// (both made absolute, the folders compared exactly), else the full path.
std::string DivisorRecordName(const std::filesystem::path& spectrum, const std::filesystem::path& divisor);

// One record of the ".div" file (272 bytes little-endian: R, S, the divisor blank-padded to 256 characters).
struct DivisorRecord {
  double ratio = 0.0;  // negative when the division ran on the even wavelength grid; 0 = never divided
  double shift_px = 0.0;
  std::string divisor;  // blanks trimmed
};

// WriteDivisorRecord - writes the record of `order` in place; an empty file is first filled with order_count
// records of two zeros and 256 blanks, shown on `progress` (when given) captioned "Initialize *.div..." with the
// share of records written after each (halves to even), the caption "Processing..." again before it is hidden.
// Returns:  failure naming the file when it cannot be written or the divisor's name exceeds 256 characters; a
//           `div_file` that is a spectrum or an FDS file is refused by name (pair_file_refusal), every byte kept.
Result WriteDivisorRecord(const std::filesystem::path& div_file, int16_t order_count, int16_t order,
                          const DivisorRecord& record, platform::Progress* progress = nullptr);

// ReadDivisorRecord - the record of `order`; nothing when the file does not hold it.
std::optional<DivisorRecord> ReadDivisorRecord(const std::filesystem::path& div_file, int16_t order);

// What the divisor file holds for one spectrum.
struct DivisorFile {
  int32_t header_length = 0;
  double bscale = 1.0, bzero = 0.0;
  std::string fds_path;  // the divisor's own FDS file, beside it; empty: wavelengths from its header
  bool rows200 = false;  // a .200 divisor: its rows are little-endian 32-bit integers after the header
};

// OpenDivisor - checks the record's DivisorPath against the spectrum: a readable FITS file of BITPIX -32, or a .200
// file (BITPIX 32, a name ending in "200"), with NAXIS1 = PixelCount and NAXIS2 = OrderCount.
// Returns:  the divisor, or failure with the message to show: "Not valid Divisor (Xsize not equal)",
//           "Not valid Divisor (Orders number not equal)" (both titled "ERROR"), "<divisor>: Cannot read Bitpix=<n> data (...)", or
//           one naming an unreadable file.
ResultOf<DivisorFile> OpenDivisor(const SpectrumRecord& record);

// DivideWholeSpectrum - every order divided by its divisor order without tuning (values 0 of the divisor count
// as 1). Method "WHOLE" (also an empty one): flux / divisor x m, m the divisor's largest value over all orders;
// with multiply, flux x divisor / m. Method "ORDER": m x flux / divisor with m the order's own largest value.
// Any other method divides nothing.
// Returns:  failure, nothing changed, for a divisor OpenDivisor refuses, a row that cannot be read, an order of
//           the divisor with no value above 0 ("Divisor order <r> has no value above 0"), or an order whose
//           wavelengths are not the spectrum's (CompareGrids; the spectrum's without the velocity shift in use):
//           "<divisor> order <r> lies on another grid than <spectrum> order <r>: ...: nothing was divided". A divisor
//           or spectrum without a wavelength scale (the pixel numbers) meets each pixel as it stands.
Result DivideWholeSpectrum(SpectrumRecord& record, const std::string& method, bool multiply);

// How a tuning run starts.
struct TelluricStart {
  bool pixel_mode = true;     // false: spectrum and divisor are first put onto the order's even wavelength grid
  double preset_ratio = 0.0;  // the quick command's stored R and S; 0: tuning by hand
  double preset_shift = 0.0;
};

// The tuning run of one order (the window's mode RMTELLUR): begin finds the first shift, forms the first
// quotient and waits; each command word ("RATIO", "SHIFT", "SAVE", "EXIT") is one call. R and S are the record's
// DivisorRatio and DivisorShift; KeptDivisorRatio carries R from one run to the next.
class TelluricTuning {
 public:
  // Reads the current order's divisor row and forms the first quotient; with presets the quick steps run at once
  // (QuickStep 1 with S, QuickStep 2 with R). On pixels the divisor's order must lie on the spectrum's grid, as
  // DivideWholeSpectrum asks; on wavelengths both are resampled onto one.
  // Returns:  failure (message to show, title "ERROR" for the two size messages) with nothing changed.
  Result begin(SpectrumRecord& record, const TelluricStart& start);
  // "RATIO": the quotient again with the record's DivisorRatio; "SHIFT": the divisor shifted anew by
  // DivisorShift; "SAVE": the view's table through SaveDivisionTable; "EXIT": the order's flux becomes quotient
  // x M and its ".div" record is written (R negated on the wavelength grid).
  // Returns:  failure for a word the run does not know or a call outside a run. A ".div" record that cannot be
  //           written gives a failure naming the file after the quotient was stored (the run has ended).
  //           `progress` shows the first filling of a new ".div" file (WriteDivisorRecord).
  Result command(SpectrumRecord& record, const std::string& word, platform::Dialogs& dialogs,
                 platform::Progress* progress = nullptr);
  bool running() const { return running_; }
  // The window's caption after each redraw, in order ("R=1 S=-1.25 i=0 /data/hot.fits").
  const std::vector<std::string>& captions() const { return captions_; }
  double first_shift() const { return first_shift_; }
  double spectrum_max() const { return m_; }
  const std::vector<double>& spectrum() const { return spectrum_; }
  const std::vector<double>& quotient() const { return quotient_; }
  const std::vector<double>& shifted_divisor() const { return shifted_; }
  // The last table name of this run, the default of the next "Create TAB file".
  std::string table_name = "telk30.tab";

 private:
  void shift_step(SpectrumRecord& record);
  void ratio_step(SpectrumRecord& record, bool keep);
  bool running_ = false;
  bool angstrom_ = false;
  int32_t n_ = 0;
  double f_ = 1.0, m_ = 0.0, first_shift_ = 0.0;
  std::vector<double> spectrum_, quotient_, shifted_, unscaled_;
  std::vector<int32_t> grid_;  // the even wavelength grid of a run on wavelengths (1-based)
  std::vector<std::string> captions_;
};

// The shown range of the division panels: x1 <= 0 -> 1, x2 < 3 -> 3, x1 > n - 2 -> n - 2, x2 > n -> n, x1 = x2
// -> x2 = x1 + 1, then ordered.
void ClampDivisionView(int32_t n, int32_t& x1, int32_t& x2);

// PlotDivisionPanels - the tuning view on `canvas` (when given): the quotient in the upper half, the spectrum
// and the shifted divisor (scaled so that its maximum meets the spectrum's) in the lower half, over the clamped
// x1..x2. Sets PlotYMax and PlotYMin to the lower panel's scale. With auto_replot (the window's Auto Replot item),
// a loaded list and an order with a wavelength scale, the list's lines are labelled over the view.
void PlotDivisionPanels(SpectrumRecord& record, platform::Canvas* canvas, int32_t n, int32_t& x1, int32_t& x2,
                        const std::vector<double>& spectrum, const std::vector<double>& quotient,
                        const std::vector<double>& shifted, bool auto_replot = false);

// SaveDivisionTable - the three curves of the view as a TAB file: asked by "Create TAB file" (proposing
// `table_name`, which the chosen name replaces), written whole; lines "WII\t rez \t div \t orig " then per pixel
// the wavelength ("#####0.0000" in 11 characters), quotient, spectrum and shifted divisor, tab-separated, CR LF.
// Returns:  success when written or cancelled (nothing written); failure naming the file when the write failed.
Result SaveDivisionTable(const SpectrumRecord& record, platform::Dialogs& dialogs, std::string& table_name,
                         int32_t n, int32_t& x1, int32_t& x2, const std::vector<double>& spectrum,
                         const std::vector<double>& quotient, const std::vector<double>& shifted);

// DivideOrderByRefspec - the order divided by the reference spectrum on the order's even wavelength grid
// Given:    ref_wavelengths_A, ref_fluxes  the reference (1-based, wavelengths rising)
// Returned: ok -1 when the order was divided (flux 10000 x spectrum / reference, limited to +-2.147e9, wavelengths
//           the grid); 0 when fewer than 30 reference points lie in the order (nothing changed); unchanged when
//           the two do not overlap (nothing changed).
void DivideOrderByRefspec(SpectrumRecord& record, int16_t order, const std::vector<double>& ref_wavelengths_A,
                          const std::vector<double>& ref_fluxes, int16_t& ok);

}  // namespace telk::specbench
