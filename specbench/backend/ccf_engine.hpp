// The cross-correlation engine of the spectrum workbench: the Doppler shift between two one-dimensional spectra.
//
// Both spectra are resampled by a natural cubic spline onto one grid uniform in ln(wavelength), so a velocity
// shift is a constant lag; the grid has 2^k points and the correlation is one FFT product (the suite's one
// transform, numerics/smooth_fft.hpp). The correlation peak is fitted with a Gaussian (numlib CURVEFIT),
// the fit window is narrowed by RefineCcfPeak, and the fit is turned into a velocity, a width and the Tonry and
// Davis error. Everything lands in one CcfResult value that the callers keep, read and plot.
//
// Conventions: arrays of CcfResult are 1-based (element 0 unused, size PointCount + 1); wavelengths in Angstrom,
// velocities and widths in km/s; c = 299792.458 km/s. Spectrum 1 is the one measured, spectrum 2 the reference:
// a positive Velocity means spectrum 1 is redshifted against spectrum 2. Velocity is c * (ln-lag), so it differs
// from c*z by c(e^(v/c) - 1) - v (0.02 km/s at 100 km/s).
//
// Validity of a fit (FitValid): a fit is not valid when nothing was fitted (a window or grid under 3 points),
// when the Gaussian fit failed or gave a non-finite value, when the antisymmetric noise is 0, or when 1 + r <= 0
// (r the Tonry-Davis value), or when the error comes out 0; nor when the fit is no line by the rule every line fit
// obeys (line_fit_rule.hpp, in km/s: a half width above a grid step and no wider than the range FitFirst..FitLast, an
// amplitude at least 3 times the rms of the residuals); nor when the fitted Gaussian is not the peak the data
// have: an amplitude that is not positive, a centre outside FitFirst..FitLast, a range without a maximum inside it
// (its highest correlation at one of its ends: a flank), or a centre off the middle of the range's highest narrow
// peak by more than its own half width, or by more than a grid step and a tenth of its width (a Gaussian that
// follows a pedestal). Peaks are measured against their own feet, not against the range's minimum, and the highest
// is the one that stands highest above them: orders not divided by their continuum correlate into a narrow peak on
// a broad pedestal, a Gaussian fitted over the whole correlation follows the pedestal, far from the lines' peak,
// and the correlation's maximum may be a bump on the pedestal, far from it too. A range that leaves out the
// correlation's highest narrow peak and holds a lesser one (the secondary of a double-lined binary), fitted on it,
// is valid and marked LesserPeak, its FitNote naming the highest peak. FitNote says why a fit is not valid;
// reports print "no valid fit" in place of the velocity and its error, and mark a lesser peak's; callers must not
// store the velocity of an invalid fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telk::specbench {

// The last cross-correlation. PointCount 0: no correlation yet (readers test it before drawing).
struct CcfResult {
  int16_t IsEmission = 0;                 // 0 after mode 1 (absorption), -1 after mode 2 (emission)
  std::string Name1;                      // spectrum 1, the measured one (a path or a dataset's file name)
  std::string Name2;                      // spectrum 2, the reference or template
  std::vector<double> GridWavelength;     // [A] exp(lo + (i - 1) LnStep), i = 1..N
  std::vector<double> Flux1;              // spectrum 1 on the grid, mean 0 and rms 1
  std::vector<double> Flux2;              // spectrum 2 likewise
  int32_t PointCount = 0;                 // N, a power of two
  double LnStep = 0;                      // grid step in ln(wavelength)
  double CentreWavelength = 0;            // [A] exp of the middle of the grid's ln range
  std::vector<double> Lag;                // i - N/2 - 1 (zero lag at N/2 + 1)
  std::vector<double> PointIndex;         // i
  std::vector<double> Ccf;                // the correlation, negative lags first, scaled to 0..1
  std::vector<double> FittedCurve;        // the fitted Gaussian at every grid point (zeros before a fit)
  std::vector<double> Antisymmetric;      // Ccf(x0 + i) - Ccf(x0 - i) (0 where either leaves 1..N)
  double PeakHeight = 0;                  // fitted amplitude
  double FwhmKms = 0;                     // [km/s] fitted full width at half maximum
  double FwhmSteps = 0;                   // the same in grid steps
  double PeakPosition = 0;                // fitted centre as a fractional grid index (MaxIndex after a correlation)
  double MaxIndex = 0;                    // grid index of the first maximum of Ccf
  double Velocity = 0;                    // [km/s] c (x0 - N/2 - 1) LnStep
  double TonryDavisR = 0;                 // PeakHeight / (sqrt 2 sigma_a); -2 when sigma_a is 0
  double VelocityError = 0;               // [km/s] the error of Velocity (= ErrorUnscaled, see ccf_engine.cpp)
  double ErrorUnscaled = 0;               // [km/s] 3 FwhmKms / 8 / (1 + TonryDavisR)
  int32_t FitFirst = 0;                   // first grid index of the peak-fit window
  int32_t FitLast = 0;                    // last grid index of the peak-fit window
  double CcfMin = 0;                      // 0 after a correlation
  double CcfMax = 0;                      // 1 after a correlation
  int32_t FitPointCount = 0;              // points of the last Gaussian fit
  std::vector<double> FitX;               // 1..FitPointCount: grid indices of those points
  std::vector<double> FitResidual;        // 1..FitPointCount: Ccf minus the fitted Gaussian
  bool FitValid = false;                  // the last FitCcfPeak gave a usable velocity and error
  bool LesserPeak = false;                // ... of a lesser peak than the correlation's highest narrow one
  std::string FitNote;                    // why the last fit is not valid; after a valid one, where its lesser
                                          // peak lies against the highest ("" on the highest)
};

inline constexpr double kCcfSpeedOfLightKms = 299792.458;

// The largest grid CrossCorrelateSpectra builds (2^22 points, 7 arrays of 32 MB); a finer grid is refused.
inline constexpr int32_t kCcfMaxPointCount = 4194304;

// CrossCorrelateSpectra - correlates spectrum 1 against spectrum 2 on a ln-wavelength grid
// Given:    name1, name2        names kept in Name1, Name2
//           x1, x2              [A] 1-based wavelengths (element 0 unused), ascending
//           shift1, shift2      [A] added to every wavelength of its spectrum
//           y1, y2              1-based fluxes, as long as their wavelengths; a NaN flux is left out (the
//                               spline through the other points bridges it)
//           l1, l2              [A] the window: points with l1 <= x + shift (the walk stops at the first above l2)
//           mode                1 absorption (1 - F), 2 emission (F - 1), anything else the fluxes as they are
// Returned: result              replaced grid, both spectra, Lag, PointIndex, Ccf (scaled to 0..1), FittedCurve
//                               and Antisymmetric zeroed, MaxIndex = PeakPosition, CcfMin 0, CcfMax 1. The fit
//                               window and the fit results keep their values.
// Returns:  false, result unchanged, when either spectrum keeps fewer than 2 points with a value in the window,
//           when its kept wavelengths are not strictly increasing and positive, or when the grid would exceed
//           kCcfMaxPointCount.
// A grid of 32768 points or more has the two spectra prepared on two threads when the process may use two cores
// (the results are the same).
bool CrossCorrelateSpectra(CcfResult& result, const std::string& name1, const std::vector<double>& x1,
                           double shift1, const std::vector<double>& y1, const std::string& name2,
                           const std::vector<double>& x2, double shift2, const std::vector<double>& y2, double l1,
                           double l2, int16_t mode);

// StandardizeSeries - y(1..size - 1) to mean 0 and rms 1 (divided by 1 when the rms is 0).
void StandardizeSeries(std::vector<double>& y);

// TransformTwoRealSeries - the transforms of the real series a(1..n) and b(1..n) through one complex FFT of
// a + i b (kernel exp(+2 pi i j k / n)); f1, f2 receive 2n values after element 0, real and imaginary parts of
// frequency j - 1 in elements 2j - 1 and 2j.
// Returns:  false for n not a power of two of at least 2 or arrays shorter than n + 1.
bool TransformTwoRealSeries(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& f1,
                            std::vector<double>& f2, int32_t n);

// CorrelateByFft - circular correlation r(1 + lag) = (1/n) sum over k of a(k + lag) b(k), lag 0..n-1 (negative
// lags from element n downwards); r receives n + 1 elements, the correlation in r(1..n).
// Returns:  false as TransformTwoRealSeries.
bool CorrelateByFft(const std::vector<double>& a, const std::vector<double>& b, int32_t n, std::vector<double>& r);

// FitGaussianToCcf - Gaussian A exp(-ln 2 ((x - x0) / hw)^2) through Ccf(FitFirst..FitLast) of the result
// (exchanged when reversed, clipped to 1..N; sigma 0.001 per point); start: A the largest value (at least 0),
// x0 the middle point, hw a quarter of the point count. Sets FitPointCount, FitX, FitResidual and FittedCurve.
// Returned: params  (A, x0, hw); (0, 0, 0) when nothing was fitted (N < 3, FitFirst > N, window under 3
//                   points), the fit fields then keep their values.
// Returns:  true when the library fit ran and reported success with finite parameters.
bool FitGaussianToCcf(CcfResult& result, double params[3]);

// FitCcfPeak - fits the peak in FitFirst..FitLast and sets PeakHeight, PeakPosition, FwhmSteps, FwhmKms,
// Antisymmetric, TonryDavisR, ErrorUnscaled, Velocity, VelocityError and FitValid (see the file's head).
void FitCcfPeak(CcfResult& result);

// ComputeCcfError - Antisymmetric about PeakPosition (linear interpolation at fractional indices), TonryDavisR
// and ErrorUnscaled from it, PeakHeight and FwhmKms.
void ComputeCcfError(CcfResult& result);

// RefineCcfPeak - the "Auto" fit: RefineCcfPeakWindow on the peak above its base, started from the correlation's
// highest narrow peak (the one that stands highest above its own feet, which a valid fit must lie on; MaxIndex when
// the correlation has no maximum inside the grid), not from its maximum, which may be a bump on a pedestal. The
// base is the straight line fitted by least squares to Ccf at the peak -+ d for h <= d <= 4h (as far on both sides,
// within the grid), h the distance to the nearer foot of the peak (where the fall of the flank, as a mean over two
// steps, drops below a fifth of its steepest, or the correlation rises); it is subtracted from Ccf for the fits
// and added back to Ccf and FittedCurve afterwards, so that a broad pedestal under the peak (orders not divided by
// their continuum) is neither taken into the window nor fitted. PeakHeight is the height above the base. No base when h < 2 or when either foot lies below 0.5 (a peak on the
// correlation's floor, as of continuum-divided spectra).
// Returns:  the iteration table (lines ended by CR LF) when with_report is true, else "".
std::string RefineCcfPeak(CcfResult& result, bool with_report);

// RefineCcfPeakWindow - chooses the fit window by thresholds of 1..70 % of the running sum around the grid index
// `start` (clipped to 1..N), fits, and narrows the window to PeakPosition -+ FwhmKms/5 steps while the width
// shrinks (at most 20 iterations), never below PeakPosition -+ (FwhmSteps/4 + 0.5) (a range as long as the half
// width, which a valid fit needs); a fit that is not valid ends the narrowing like a width that no longer shrinks
// (the previous window is fitted again).
// Returns:  the iteration table as RefineCcfPeak.
std::string RefineCcfPeakWindow(CcfResult& result, bool with_report, int64_t start);

// One line of the iteration table without its line end: prefix ("%  5" or "   3"), then the window, the fit and
// the velocity; "no valid fit" in place of the shift, the velocity and its error for a fit that is not valid.
std::string CcfReportLine(const CcfResult& result, const std::string& prefix);

// The table's header line, with CR LF.
std::string CcfReportHeader();

// ScaleByRms - y(1..count) divided by the rms of 1 - y (mode 1), y - 1 (mode 2) or y (mode 3) when that rms is
// not 0.
void ScaleByRms(std::vector<double>& y, int32_t count, int16_t mode);

}  // namespace telk::specbench
