// The deblending model: the data handed over by a spectrum window's B key, the peak table, the profile models, the
// simultaneous fit of all peaks by numlib's CURVEFIT and the derived quantities (equivalent widths, radial
// velocities, column densities) shown in the PeakFit grid.
//
// X is the wavelength in Angstrom, or on the velocity scale (caller mode "CALCRVEXACT") the velocity in km/s; Y is
// the flux divided by the reference level, so the continuum lies near 1. Peaks are numbered from 1 as the grid shows
// them; `PeakFitModel::peaks[k - 1]` is peak k.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telk::specbench {

struct SpectrumRecord;

inline constexpr int kMaxPeaks = 100;
// m c^2 / (pi e^2 1e-8) in CGS units: turns the optical-depth integral [A] into a column density [1/cm^2]. PeakFit
// keeps its own rounding of it (the column-density calculator has kColumnDensityFactor, from older constants).
inline constexpr double kPeakFitColumnDensityFactor = 1.1295657246797795e20;

// The values a spectrum window hands over (kept for the life of the program: resolution, virtual pixels, L0 on the
// velocity scale and the last oscillator strength carry over from one opening to the next).
struct PeakFitHandover {
  int16_t slot = 0;                     // the spectrum window whose current order is fitted
  int32_t first_pixel = 0, last_pixel = 0;
  std::string caller_mode;              // "CALCRVEXACT" selects the velocity scale
  double l0 = 0.0;                      // laboratory wavelength of the velocity scale [A]; 0 = none
  double velocity_correction = 0.0;     // added to the velocities [km/s]
  double signal_to_noise = 100.0;       // weights and errors
  float resolution = 0.0f;              // FWHM of the instrumental profile [km/s]; 0 = none
  int16_t virtual_pixels = 0;           // extra points per pixel of the resampled data, 0..20
  double last_oscillator_strength = 0.0;
  bool whole_rv_shift_applied = false;  // the "Apply It" box of the corrections dialog
  std::string velocity_correction_kind; // "HELIO", "LSR" or empty

  bool velocity_scale() const { return caller_mode == "CALCRVEXACT"; }
};

// The points fitted (0-based here; the count is x.size()).
struct PeakFitData {
  std::vector<double> x, y;
  std::size_t size() const { return x.size(); }
};

struct Peak {
  double amplitude = 0.0;   // depth below the continuum (emission negative); COLDENS: central optical depth
  double factor = 1.0;      // level the peak's own curve hangs from
  double half_width = 0.0;  // HWHM [X units]; COLDENS: b of exp(-((x - x0)/b)^2)
  double centre = 0.0;      // [X units]
  double width2 = 0.0;      // VOIGT: Lorentzian fraction
  uint8_t vary_amplitude = 1, vary_centre = 1, vary_half_width = 1, vary_width2 = 1;
  double ew = 0.0;          // [X units] x 1000 (GAUSS_PARABOLA: plain integral)
  double ew_error = 0.0;
  double column_density = 0.0, column_density_error = 0.0;
  double oscillator_strength = 0.0;
  double amplitude_error = 0.0, centre_error = 0.0, half_width_error = 0.0, width2_error = 0.0;
};

// Peaks copied by "Copy Peaks" (survives the window).
struct PeakCopy {
  double amplitude = 0.0, centre = 0.0, half_width = 0.0, width2 = 0.0, oscillator_strength = 0.0;
};
struct PeakClipboard {
  std::string model_word;
  std::vector<PeakCopy> peaks;
};

// The model code CURVEFIT takes for a model word (GAUSS 1, LORENTZ 2, VOIGT 3, COLDENS 4, GAUSS_PARABOLA 5);
// 0 for another word.
int16_t PeakModelCode(const std::string& model_word);

struct PeakFitModel {
  std::vector<Peak> peaks;               // peak k is peaks[k - 1]
  std::string model_word = "GAUSS";
  bool busy = false;
  bool first_fit_done = false;           // false from the opening until the first fit (or the popup "Fit")
  std::vector<double> model_curve{0.0};  // the fitted model at every X; one element = none yet
  std::vector<std::vector<double>> peak_curves;  // row 0 the X values, row i the drawn curve of peak i
  double y_max = 0.0, y_min = 0.0, y_span = 0.0, x_first = 0.0, x_last = 0.0;
  double drag_amplitude = 0.0, drag_centre = 0.0, drag_half_width = 0.0, drag_width2 = 1.0, drag_ew = 0.0;
  int16_t selected_peak = 0;

  int16_t count() const { return static_cast<int16_t>(peaks.size()); }
  bool has_model_curve(std::size_t n) const { return n > 0 && model_curve.size() == n; }
};

// PrepareDataToPeakFit - the data of the hand-over's pixel range of the record's current order: X in A (or km/s on
// the velocity scale, where L0, the velocity correction and, unless the whole shift was applied, the stored RV
// shift enter), Y the flux over the reference level (ContinuumLevel for a divided order, else PlotYMax); resampled
// by LinearPF; the plot ranges of `model` set. On the wavelength scale l0 := 0 and the velocity correction := the
// spectrum's HelioCorrection.
PeakFitData PrepareDataToPeakFit(const SpectrumRecord& record, PeakFitHandover& handover, PeakFitModel& model);

// LinearPF - resamples `data` onto an even grid of (last - first)(v + 1) + 1 points by the natural spline in
// single precision, v = the hand-over's virtual pixels clamped to 0..20 (and stored back). A failure of the spline
// leaves the data as they were.
void LinearPF(PeakFitData& data, PeakFitHandover& handover);

// The plot ranges of the data: YMax the largest Y (at least 1), YMin the smallest, both moved outwards by 10 % of
// their distance; XFirst, XLast the first and last X.
void SetPlotRanges(PeakFitModel& model, const PeakFitData& data);

// The profile of a peak dragged from centre x0 to the cursor (x, y): the drag values of `model` and the dotted
// curve over every X. Nothing when |x0 - x| < 0.01 or y = 1.
struct DragProfile {
  std::vector<double> curve;  // intensity at every X of the data
  std::string status;         // status panel 1
};
std::optional<DragProfile> CalcGaussPr(PeakFitModel& model, const PeakFitData& data, const PeakFitHandover& handover,
                                       double x, double y, double x0);

// AddPeak - appends a peak from the drag values; false (nothing changed) at 100 peaks.
bool AddPeak(PeakFitModel& model, const PeakFitHandover& handover);
// DelPeak - k = 0 empties the table; else the last peak moves into slot k, the table shrinks by one and is sorted
// by centre (SortPeaksKeepingParabola); SelectedPeak := the count.
void DelPeak(PeakFitModel& model, int k);
// QsortPeaks - sorts the peaks by centre compared in single precision.
void QsortPeaks(PeakFitModel& model);
// The same, holding the parabola of GAUSS_PARABOLA in slot 1 (the fit and DelPeak sort this way).
void SortPeaksKeepingParabola(PeakFitModel& model);
// Clear_All: no peaks and no model curve, except that GAUSS_PARABOLA keeps its parabola as peak 1.
void ClearAllPeaks(PeakFitModel& model);
// Copy / paste of the peak table (paste appends with centres held; the caller asks before clearing existing peaks
// and switches the model word).
void CopyPeaks(const PeakFitModel& model, PeakClipboard& clipboard);
void AppendPastedPeaks(PeakFitModel& model, const PeakClipboard& clipboard);

// The fit of all peaks at once (the menu "Fit"; the popup "Fit" sets first_fit_done before). On a status of
// singular, unknown model or bad arguments, or any non-finite parameter, covariance element or area, the peaks,
// their errors and the model curve stay as they were and `applied` is false. So they do when a fitted peak is no
// line by the rule of line fits (line_fit_rule.hpp; a fit that did not converge is none): the status text then
// names the peak, the window and the reason ("Peak 1 of the GAUSS fit over 6000.02..6001.98 A put the line's
// centre at 5998.6 A, outside the range: the peaks keep their values"). The status text of an applied fit says
// when the peaks kept their start values (always on the first fit, which puts its centres back) and, after a fit
// that moved them, where the results can be written.
struct PeakFitOutcome {
  bool ran = false;      // false: no peaks or a fit already running
  bool applied = false;  // the results went into the peaks
  bool moved = false;    // a free parameter left its start value (never on the first fit of an opening)
  int32_t status = 0;    // telk95::FitStatus
  int32_t iterations = 0;
  double chisq = 0.0;
  std::string status_text;  // status panel 1
};
PeakFitOutcome FitPeaks(PeakFitModel& model, const PeakFitData& data, const PeakFitHandover& handover);

// FillPeaksInfo - computes the derived quantities of peak k (1-based; COLDENS: Ew and column density from the
// parameters, then on the velocity scale N; EwError from the width and S/N) and returns the 16 cells of its grid
// row. Cell 15 is empty where the row keeps its old text.
std::array<std::string, 16> FillPeaksInfo(PeakFitModel& model, const PeakFitData& data, const PeakFitHandover& handover,
                                          int k);

// Full width at half depth of a COLDENS line of optical depth tau0 and width b.
double ColdensFwhm(double tau0, double b);
// The EW (and its error) as shown: on the velocity scale times L0/c.
double ShownEw(const PeakFitHandover& handover, double ew);

// The drawn intensity curve of peak k at every X (Factor minus its depth; COLDENS the intensity, convolved with the
// instrumental profile when a resolution is set; GAUSS_PARABOLA slot 1 the parabola). `unconvolved` receives the
// COLDENS curve before the convolution when asked for.
std::vector<double> PeakCurve(const PeakFitModel& model, const PeakFitData& data, const PeakFitHandover& handover,
                              int k, std::vector<double>* unconvolved = nullptr);

// The curves table (".tab") text: a title line and one line per point (X, Y, residual 1 + Y - model and every
// peak's drawn curve); before a fit the model is the peaks' sum as they stand.
std::string CurvesTableText(const PeakFitModel& model, const PeakFitData& data, const PeakFitHandover& handover);

// What survives the window: the hand-over, the data fitted, the copied peaks and the name of the last table.
struct PeakFitShared {
  PeakFitHandover handover;
  PeakFitData data;
  PeakClipboard clipboard;
  std::string last_table_name;
};

}  // namespace telk::specbench
