// The dispersion curve of one order fitted from its reference-line marks, and the report and plots of a fit that
// the dispersion graph window ("Dispersion curve approach") shows: the fit's departure from a straight line with
// its sigma band, and the residuals of the marks.
//
// The curve is the Chebyshev series W(x) = c1 T0(t) + ... + cm Td(t), t = (x - (N + 1) / 2) / ((N - 1) / 2), x the
// pixel (1-based) and N the pixel count: the multispec Chebyshev form with pmin = 1 and pmax = N.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/fits_header_info.hpp"
#include "common/multispec_wcs.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

class SpectrumSlots;

// What the graph window shows of one fit.
struct DispersionGraph {
  std::string report;           // the text box, lines ended by CR LF
  int32_t pixelCount = 0;       // N: the plots run from 0 to N + 1
  int16_t degree = 1;
  bool marks = true;            // marks (circles, numbered, flagged) rather than one point per pixel (dots)
  std::vector<double> x, y;     // the points: pixel [px] and wavelength [A]
  std::vector<double> residual; // of each point [A]
  std::vector<bool> flagged;    // drawn light red (marks only)
  std::vector<double> curve;    // W(p) for p = 1 .. N (index 0 = pixel 1) [A]
  double sigma = 0.0;           // rms residual [A]
};

// Where the interactive fits show their graph window: `show` returns when the user has closed it; `set_busy`
// holds the busy flag of the modal window (true while shown).
struct DispersionGraphHost {
  std::function<void(const DispersionGraph&)> show;
  std::function<void(bool busy)> set_busy;
  // The LineWidth setting [px]: each knot of a fit from marks is compared with the centre of the line found in a
  // window this wide around it (the F key's centring); 0: not compared.
  int line_width = 0;
};

// A knot at least this far from the centre of its line is flagged in the report's knot list [px].
inline constexpr double kKnotOffLinePx = 2.0;

// FitOrderDispersionCurve - fits order `order` of the record from n marks and rewrites its wavelengths
// Given:    X, Y      the marks: pixel [px] and laboratory wavelength [A], at least n of each
//           quiet     no report, no plots, DispersionSigma unchanged
//           lsqSigmas the k of the k-sigma rule that flags marks in the plots
// Given/Returned: degree  lowered to n - 1 when the marks cannot carry it
// Effects:  Wavelength(order, 1..N) = 10000 W(p) rounded half to even; for a single-order spectrum the multispec
//           cards and the WAT2 text of the curve are written into its FITS file. Unless quiet, DispersionSigma
//           (order) takes the rms residual and the graph is shown.
// Returns:  false (nothing changed) for fewer than two marks, an order outside the record, or a singular system
//           (LsqErrorFlag -1, "OverLSQ3: ERROR  Deg= " shown); also false when the file's cards could not be
//           written (the wavelengths are then already set).
bool FitOrderDispersionCurve(SpectrumSlots& records, int16_t slot, int16_t order, int32_t n,
                             std::span<const float> X, std::span<const float> Y, int16_t& degree, bool quiet,
                             float lsqSigmas, const fits::MessageSink& show, const DispersionGraphHost& host,
                             const fits::LocalTimeSource& now = {});

// The report of a fit. meanDispersion [A/pix] and the wavelength at the middle pixel [A] as the callers take them;
// knots (X, Y, r) only for a fit from marks. offLine: each knot's X minus the centre of its line [px]; a knot at
// least kKnotOffLinePx from it gets "  <- d px from the line centre" at the end of its line.
std::string DispersionReport(int16_t degree, int32_t n, double sigma, double meanDispersion, double middleWavelength,
                             std::span<const double> coefficients, const std::vector<double>* knotX,
                             const std::vector<double>* knotY, const std::vector<double>* residual,
                             const std::vector<double>* offLine = nullptr);

// The two plots of the graph window, each on a black picture scaled from 0 to N + 1 pixels.
void DrawDispersionDeparturePlot(platform::Canvas& canvas, const DispersionGraph& graph);
void DrawDispersionResidualPlot(platform::Canvas& canvas, const DispersionGraph& graph);

// The caption of the graph window while the mouse is at (x, y) of a plot: " X=" x " Y=" y.
std::string DispersionGraphCaption(double x, double y);

}  // namespace telk::specbench
