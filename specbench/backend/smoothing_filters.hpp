// Smoothing and cleaning of spectrum orders: the fixed least-squares kernels, the running median, the
// least-squares cubic spline, the Gaussian instrumental profile, the clipped mean and the removal of one-pixel
// spikes with the cutting of weak order edges, and the interactive smoothing run of the spectrum window.
//
// Arrays called 1-based have element 0 unused and element i for pixel i. Every kernel reads an unsmoothed copy
// of its range; only the spike removal works in place, on the values as it has already changed them.
// Refusals come back as a failed Result with its message and nothing changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// SmoothOrderThreePoints - pixels first..last of the current order: the inner ones the mean of three, the two
// ends the least-squares line through their three points evaluated at the end.
// Returns:  failure "At least 3 pixels are needed for this smoothing" for a shorter range; failure for a range
//           outside the order.
Result SmoothOrderThreePoints(SpectrumRecord& record, int32_t first, int32_t last);

// SmoothOrderSevenPoints - the least-squares cubic through seven points: (-2, 3, 6, 7, 6, 3, -2) / 21 inside,
// the cubic through the first (last) seven points evaluated at the three end pixels. A cubic comes back as it
// was. Results stored as 32-bit floats.
// Returns:  failure "At least 7 pixels are needed for this smoothing" for a shorter range.
Result SmoothOrderSevenPoints(SpectrumRecord& record, int32_t first, int32_t last);


// MedianFilterDouble - running median of data(1..n) into out(1..n) (1-based, out resized when short)
// width: an even value is raised by one and returned so; h = width / 2. out(i) for i = h + 1..n - h is the
// middle of the sorted data(i - h..i + h); the first h outputs copy out(h + 1), the last h out(n - h). NaN (and
// infinite) values are left out of their windows: the median is then that of the others (the mean of the middle
// two for an even count), NaN for a window of NaN values only.
// Returns:  false, out unchanged, when n is below the width or data holds fewer than n values.
bool MedianFilterDouble(const std::vector<double>& data, std::vector<double>& out, int32_t n, int32_t& width);

// SplineKnots - the knots of the least-squares spline over first..last: first, then first + (i - 1)(last -
// first) / K for i = 2..K - 1, then last (the last interval twice as long as the others).
std::vector<double> SplineKnots(int32_t first, int32_t last, int32_t knot_count);

// AskSplineKnotCount - the question "Spline Degree: (>2)" titled "Smoothing by cubic spline" with `remembered`
// as its default, repeated until the rounded answer K lies in 1 < K <= 0.75 (last - first + 1). The accepted K
// becomes `remembered` (the default of the next question in this run). Cancel ends the question: 0 comes back and
// `remembered` stays.
int32_t AskSplineKnotCount(platform::Dialogs& dialogs, int32_t first, int32_t last, int32_t& remembered);

// SmoothBySplineFit - weighted (all 1) least-squares cubic spline of data(first..last) against the pixel numbers
// on SplineKnots (VB05BD), evaluated at every pixel (TG01BD)
// Given:    data (1-based) the values; fit (1-based) at least last + 1 long
//           fit_only   true: fit(i) = spline(i) and data unchanged; false: also data(i) = data(i) / spline(i) x
//                      ContinuumLevel
//           NaN (or infinite) values enter with weight 0: the spline is that of the others (the quotient stays
//           NaN there).
// Returns:  failure "The spline is 0 at pixel <i>" (nothing changed) when dividing by a spline that is 0 at a
//           pixel; failure "<k> of the <n> pixels <first>..<last> are NaN: fewer than 4 pixels with a value
//           remain for a spline" (nothing changed); failure for a knot count outside 2..0.75 (last - first + 1) or a range outside the arrays.
Result SmoothBySplineFit(const SpectrumRecord& record, std::vector<double>& data, int32_t first, int32_t last,
                         std::vector<double>& fit, bool fit_only, int32_t knot_count);

// SmoothByMedianFilter - running median of data(1..PixelCount) (width below 3 becomes 3, even widths one more;
// returned as used) into work and back into data; with spline_knots > 0 the median is replaced by its
// least-squares spline over 1..PixelCount (no command of the workbench asks for that).
Result SmoothByMedianFilter(const SpectrumRecord& record, std::vector<double>& data, std::vector<double>& work,
                            int32_t spline_knots, int32_t& width);

// ConvolveOrderWithGaussian - the current order (on an even wavelength grid) convolved with a Gaussian whose
// FWHM at each pixel is its wavelength / resolving_power. Grid points run from the wavelength of pixel first in
// steps of (lambda(last) - lambda(first)) / (last - first) up to lambda(last); each takes the GAUSS_C-weighted mean
// of the pixels first..last within 1.5 FWHM of it that hold a value (NaN pixels are bridged by their neighbours;
// a grid point with none but NaN pixels in reach gives NaN). The outputs replace pixels first..last of the order (pixels
// outside stay as they are, so a part of the order is convolved as if it were the whole); pixels of the range
// beyond the last grid point become 0.
// Returns:  failure for a resolving power not above 0, a range of fewer than two pixels or outside the order, or a
//           scale that does not rise.
Result ConvolveOrderWithGaussian(SpectrumRecord& record, int32_t first, int32_t last, double resolving_power);

// SigmaClippedMean - the k-sigma-clipped mean of values(1..count) (numerics::SigmaClippedMeanR4)
// Returned: count the values kept at the end, iterations the means computed, sigma the last scatter (0 for fewer
//           than two values).
double SigmaClippedMean(double k, const std::vector<double>& values, int32_t& count, int16_t& iterations,
                        double& sigma);

// RemoveSpikes - one-pixel spikes of values(first..last) (values[0] is pixel 1): the jumps min(|x(i) - x(i-1)|,
// |x(i) - x(i+1)|) of the local maxima (emission) and minima (absorption) give sigma by SigmaClippedMean(3);
// then, on the values as changed so far, every such extremum whose jump exceeds k sigma becomes the mean of its
// neighbours. Returns the number replaced; nothing changes when there is no extremum.
int32_t RemoveSpikes(std::span<float> values, int32_t first, int32_t last, double k, bool emission, bool absorption);

// RemoveSpikesFromArray - RemoveSpikes on columns first..last of row `row` of array(column, row).
Result RemoveSpikesFromArray(Matrix<float>& array, int32_t row, int32_t first, int32_t last, double k,
                             int32_t& removed, bool emission, bool absorption);

// RemoveSpikesFromOrder - RemoveSpikes on pixels first..last of `order`; with cut_edges the weak ends of the
// order are then flattened: the flux over its Fourier-smoothed self (range smoothing_range) is measured in
// windows of smoothing_range pixels from the end of the leading flat run on; its mean over rms, smoothed alike,
// falls below edge_fraction of its largest value at the windows whose centres become the new ends, and the pixels
// beyond take the flux of the centre.
// Returns:  failure "Too long spectrum" (spikes removed, no edges cut) for orders of more than 1048576 pixels;
//           failure "Order <o>: <k> of the <n> pixels 1..<n> are NaN: the edges are cut only where every pixel
//           has a value" (spikes removed, no edges cut);
//           failure "The smoothed flux is 0 at pixel <i>" (spikes removed, no edges cut) where the ratio cannot
//           be formed.
Result RemoveSpikesFromOrder(SpectrumRecord& record, int16_t order, int32_t first, int32_t last, double k,
                             double edge_fraction, int32_t smoothing_range, int32_t& removed, bool emission,
                             bool absorption, bool cut_edges);

// The interactive smoothing run of the spectrum window (mode "SMOOTHING"): begin, then one call per command
// word. The window draws the three panel arrays (spectrum with curve, quotient) after every call.
class SmoothingMacro {
 public:
  // Starts on the current order: spectrum = flux, quotient = flux rounded to whole numbers, curve = 0; the shown
  // range becomes 1..PixelCount.
  Result begin(SpectrumRecord& record);
  // "RATIO": running median of the rounded flux with width DivisorRatio (rounded); "SHIFT": least-squares spline
  // of it (the knot count is asked); either gives curve and quotient = spectrum / curve (0 where the curve is not
  // above 0) and sets DivisorRatio to 1. "EXIT": after at least one step every flux value becomes |quotient x
  // fmax|, scaled down so that the largest is 2.14e9 when it exceeds that; without a step the flux stays as it
  // was. TuningState is emptied after each step.
  // Returns:  failure for a word the run does not know, a call before begin or after EXIT, or a failed step
  //           (its message; the panels stay as they were).
  Result command(SpectrumRecord& record, const std::string& word, platform::Dialogs& dialogs);
  bool running() const { return running_; }
  // "R=" DivisorRatio " S=" DivisorShift, the window's caption while it waits.
  static std::string caption(const SpectrumRecord& record);
  const std::vector<double>& spectrum() const { return spectrum_; }
  const std::vector<double>& quotient() const { return quotient_; }
  const std::vector<double>& curve() const { return curve_; }
  // The knot count asked last; the default of the next question in this run.
  int32_t remembered_knots = 0;

 private:
  bool running_ = false;
  bool stepped_ = false;
  double fmax_ = 0.0;
  std::vector<double> spectrum_, quotient_, curve_, rounded_;
};

}  // namespace telk::specbench
