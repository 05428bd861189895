/*
 * Turns a pixel range of a spectrum's current order into X/Y points, keeps a table of line
 * profiles over them, fits the whole table at once through numlib and derives the numbers and
 * texts to show. PrepareDataToPeakFit has to run first, since it settles the scale, the points and
 * the plot ranges that the rest works on. A drag through CalcGaussPr leaves its values in the
 * model, and AddPeak turns them into a table row. FitPeaks packs the table into flat parameter
 * arrays and writes results back only after its checks pass. Amplitudes are positive for a dip
 * below the level 1 and negative for emission, except in the parabola's row.
 */
#include "specbench/backend/peak_fit_model.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "numlib/include/profile_fit.h"
#include "numlib/include/profile_functions.h"
#include "specbench/backend/line_fit_rule.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/spline_resampling.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {
namespace {

constexpr double kModelPi = 3.14159265359;
constexpr double kModelLn2 = 0.693147180559945;
// Square root of ln 2: scaling the Gaussian's argument by it makes the profile fall to exactly
// half at one half_width from the centre.
constexpr double kModelSqrtLn2 = 0.832554611157698;

std::string pattern_text(double v, const char* pattern) { return text::format_pattern(v, pattern); }

// Depth of one GAUSS / LORENTZ / VOIGT profile at x (VOIGT's u enters as u^2 ln 2 in the Gaussian part).
double ProfileDepth(const std::string& word, const Peak& p, double x) {
  // At a distance w from the centre every branch gives half the amplitude, so half_width means the
  // same for each shape and for any Voigt mixture: amplitude 0.6 gives 0.3 there. w must not be
  // zero, as the distance is divided by it.
  const double w = p.half_width;
  if (word == "LORENTZ") return p.amplitude * w * w / ((x - p.centre) * (x - p.centre) + w * w);
  const double u = (x - p.centre) / w;
  if (word == "VOIGT")
    return p.amplitude * (p.width2 / (1.0 + u * u) + (1.0 - p.width2) * std::exp(-u * u * kModelLn2));
  const double g = kModelSqrtLn2 * u;
  return p.amplitude * std::exp(-g * g);
}

// The Gaussian here is an optical depth, not a flux depth, so the line saturates: an amplitude of
// 3 leaves exp(-3) = 0.05 at the centre instead of going below zero. A negative amplitude gives
// emission above 1.
double ColdensIntensity(const Peak& p, double x) {
  const double t = (x - p.centre) / p.half_width;
  return std::exp(-p.amplitude * std::exp(-t * t));
}

// Instrumental FWHM in points for COLDENS, -1 when there is none.
double InstrumentalWidth(const PeakFitModel& model, const PeakFitData& data, const PeakFitHandover& handover) {
  // The width is wanted in points because the convolution works on point indices. The spacing of
  // the first two points stands for all of them, which holds on the even grid LinearPF makes: a
  // resolution of 6 on a step of 2 gives 3 points.
  if (model.model_word != "COLDENS" || handover.resolution <= 0.0f || data.size() < 2) return -1.0;
  const double dx = std::fabs(data.x[1] - data.x[0]);
  return dx > 0.0 ? handover.resolution / dx : -1.0;
}

// Keeps 1 - a above zero for the logarithm of a COLDENS depth: a depth of 1 or more becomes an
// optical depth of about 34.5 instead of infinity.
double Clamped(double a) { return a >= 1.0 ? 1.0 - 1e-15 : a; }

// The judgement of the fitted peaks (parameters `a` by `ia`, per peak 3 or 4 of them as FitPeaks lays them out;
// `model` the fitted curve of Y, as the window draws it) by the rule of line fits: the text that names
// the first peak that is no line and its reason, or empty when every peak is a line. The window is the X range of
// the data, the sampling one pixel of the spectrum in X (the data may be resampled finer), the noise the rms of the
// data about the fitted curve. A peak's depth is its amplitude (COLDENS: 1 - exp(-tau0)), its half width the
// profile's (COLDENS: half the full width at half depth); the parabola of GAUSS_PARABOLA is no line and is not
// judged.
std::string PeakFitRefusal(const PeakFitModel& m, const PeakFitData& data, const PeakFitHandover& h,
                           const std::vector<double>& a, const std::vector<int32_t>& ia,
                           const std::vector<double>& model, telk95::FitStatus status) {
  const std::size_t n = data.size();
  // Number of parameters per peak; it must agree with the packing in FitPeaks, because the loop
  // below finds peak k at a[per * k].
  const int per = m.model_word == "VOIGT" ? 4 : 3;
  const bool parabola = m.model_word == "GAUSS_PARABOLA", coldens = m.model_word == "COLDENS";
  double squares = 0.0;
  for (std::size_t k = 0; k < n; ++k) squares += (data.y[k] - model[k]) * (data.y[k] - model[k]);
  // Only parameters left free cost a degree of freedom; with as many free ones as points, or more,
  // the divisor is held at 1.
  std::size_t free = 0;
  for (int32_t v : ia) free += v != 0 ? 1 : 0;
  const double dof = n > free ? static_cast<double>(n - free) : 1.0;
  LineFitCandidate c;
  c.converged = status == telk95::FitStatus::ok;
  c.noise = std::sqrt(squares / dof);
  // X may run in either direction, so the window is taken by size and not by position.
  c.window_first = std::min(data.x.front(), data.x.back());
  c.window_last = std::max(data.x.front(), data.x.back());
  // Counting pixels and not points keeps the sampling independent of the virtual pixels: pixels
  // 100..140 with 3 virtual ones give 161 points, yet the window is divided by 40. The point count
  // serves only when the hand-over has no pixel range.
  const int32_t pixels = std::abs(h.last_pixel - h.first_pixel);
  c.sampling = (c.window_last - c.window_first) / std::max<double>(1.0, pixels > 0 ? pixels : static_cast<double>(n - 1));
  const bool velocity = h.velocity_scale();
  const LineFitUnit unit{velocity ? "km/s" : "A", velocity ? 2 : 4};
  // Starts past the parabola, but k still counts table rows, so the number in the message (k + 1)
  // is the one the grid shows.
  for (std::size_t k = parabola ? 1 : 0; k < m.peaks.size(); ++k) {
    const std::size_t i = static_cast<std::size_t>(per) * k;
    c.centre = a[i + 1];
    // The fitted COLDENS parameters are an optical depth and a b width, so both are converted to
    // what the rule compares: an optical depth of 1 is a depth of 0.632 with a half width of about
    // 0.984 b.
    if (coldens) {
      c.depth = 1.0 - std::exp(-a[i]);
      c.half_width = ColdensFwhm(a[i], a[i + 2]) / 2.0;
    } else {
      c.depth = a[i];
      c.half_width = a[i + 2];
    }
    const LineFitVerdict verdict = JudgeLineFit(c);
    if (verdict == LineFitVerdict::line) continue;
    const std::string unit_name = unit.name;
    return "Peak " + std::to_string(k + 1) + " of the " + m.model_word + " fit over " +
           text::general_text_leading_zero(text::round_to_decimals_half_even(c.window_first, unit.decimals)) + ".." +
           text::general_text_leading_zero(text::round_to_decimals_half_even(c.window_last, unit.decimals)) + " " +
           unit_name + " " + LineFitReason(c, verdict, unit) + ": the peaks keep their values";
  }
  return {};
}

}  // namespace

// The numbers themselves matter to FitPeaks: codes up to 3 are fitted as depth below 1, the higher
// ones as flux, and 4 has its area left out.
int16_t PeakModelCode(const std::string& w) {
  if (w == "GAUSS") return 1;
  if (w == "LORENTZ") return 2;
  if (w == "VOIGT") return 3;
  if (w == "COLDENS") return 4;
  if (w == "GAUSS_PARABOLA") return 5;
  return 0;
}

void SetPlotRanges(PeakFitModel& model, const PeakFitData& data) {
  if (data.size() == 0) return;
  double hi = *std::max_element(data.y.begin(), data.y.end());
  double lo = *std::min_element(data.y.begin(), data.y.end());
  // The continuum level 1 stays in view even when the data lie wholly below it. With Y from 0.4 to
  // 0.95 the top is taken as 1, the margin is 0.06 and the plot runs from 0.34 to 1.06.
  hi = std::max(hi, 1.0);
  const double margin = (hi - lo) / 10.0;
  model.y_max = hi + margin;
  model.y_min = lo - margin;
  model.y_span = std::fabs(model.y_max - model.y_min);
  model.x_first = data.x.front();
  model.x_last = data.x.back();
}

PeakFitData PrepareDataToPeakFit(const SpectrumRecord& r, PeakFitHandover& h, PeakFitModel& model) {
  PeakFitData d;
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  // A flag of -1 means true here. The bounds test comes first because the flag list may be shorter
  // than the order number.
  const bool divided = order < r.DividedFlags.size() && r.DividedFlags[order] == -1;
  const double level = divided ? r.ContinuumLevel : r.PlotYMax;
  double shift = 0.0;
  if (h.velocity_scale()) {
    // Adds the stored shift only when the whole shift has not been applied already, so that it is
    // not counted twice.
    shift = h.whole_rv_shift_applied ? 0.0 : r.StoredRvShift;
  } else {
    h.l0 = 0.0;
    h.velocity_correction = r.HelioCorrection;
  }
  const int32_t first = std::max<int32_t>(h.first_pixel, 1);
  const int32_t last = std::min<int32_t>(h.last_pixel, static_cast<int32_t>(r.Flux.size1()));
  // A negative CurrentOrder has become a huge unsigned number by now, so the upper bound catches
  // it too. The empty result is returned before LinearPF and SetPlotRanges, leaving the model's
  // plot ranges as they were.
  if (order < 1 || order > r.Flux.size2() || r.Wavelength.size1() < r.Flux.size1()) return d;
  for (int32_t p = first; p <= last; ++p) {
    // Wavelengths are stored as integers in units of 0.0001 A: 50010000 is 5001 A. On the velocity
    // scale with l0 = 5000 that lies about 59.96 km/s from rest, before the correction and shift.
    // l0 must be non-zero there, since it is the divisor.
    const double lambda = r.Wavelength(static_cast<std::size_t>(p), order) / 10000.0;
    const double x = h.velocity_scale() ? kSpeedOfLightKms * (lambda - h.l0) / h.l0 + h.velocity_correction + shift
                                        : lambda;
    d.x.push_back(x);
    d.y.push_back(r.Flux(static_cast<std::size_t>(p), order) / level);
  }
  LinearPF(d, h);
  SetPlotRanges(model, d);
  return d;
}

void LinearPF(PeakFitData& data, PeakFitHandover& h) {
  const int16_t v = std::clamp<int16_t>(h.virtual_pixels, 0, 20);
  h.virtual_pixels = v;
  // Widened to 64 bits before multiplying. Pixels 10..14 with one virtual pixel give 4 * 2 = 8
  // intervals, hence 9 points; the added one is the closing end point.
  const int64_t intervals = static_cast<int64_t>(h.last_pixel - h.first_pixel) * (v + 1);
  if (data.size() < 2 || intervals < 1) return;
  const double step = (data.x.back() - data.x.front()) / static_cast<double>(intervals);
  const auto m = static_cast<int32_t>(intervals + 1);
  const std::vector<float> y = RunSpline2(data.x, data.y, data.x.front(), step, m, NanPoints::Bridge);
  if (y.size() != static_cast<std::size_t>(m)) return;  // the data stay as they are
  const double x1 = data.x.front();
  data.x.resize(y.size());
  data.y.resize(y.size());
  for (std::size_t k = 0; k < y.size(); ++k) {
    // Each X is computed from its index rather than by adding the step repeatedly, so rounding
    // does not build up along the grid.
    data.x[k] = x1 + step * static_cast<double>(k);
    data.y[k] = y[k];
  }
}

// Solves exp(-tau0 exp(-t^2)) = (1 + exp(-tau0)) / 2, the level halfway between continuum and
// core, for t, and returns 2 b t. With tau0 = 1 the width is about 1.968 b; for a weak line it
// tends to the Gaussian 1.665 b. tau0 must not be zero, as it is a divisor.
double ColdensFwhm(double tau0, double b) {
  return 2.0 * b * std::sqrt(-std::log((kModelLn2 - std::log(std::exp(tau0) + 1.0) + tau0) / tau0));
}

double ShownEw(const PeakFitHandover& h, double ew) {
  return h.velocity_scale() ? ew * h.l0 / kSpeedOfLightKms : ew;
}

std::optional<DragProfile> CalcGaussPr(PeakFitModel& m, const PeakFitData& data, const PeakFitHandover& h, double x,
                                       double y, double x0) {
  const double centre = x0;
  const double w = std::fabs(x0 - x);
  // Leaves before the model is touched, so the values of the previous drag stay in force after a
  // click without real movement.
  if (w < 0.01 || y == 1.0) return std::nullopt;
  const double s = y > 1.0 ? 1.0 : -1.0;
  const double a = std::fabs(y - 1.0);
  DragProfile out;
  out.curve.resize(data.size());
  double ew = 0.0, fwhm = 2.0 * w;
  const std::string& word = m.model_word;
  if (word == "COLDENS") {
    // Chooses the optical depth that puts the curve's core at the cursor's height: y = 0.4 gives a
    // = 0.6 and d = ln 2.5 = 0.916, and exp(-0.916) is 0.4 again. For emission at y = 1.5, d is ln
    // 1.5 and s turns the sign.
    const double d = s < 0 ? std::log(1.0 / (1.0 - Clamped(a))) : std::log(1.0 + a);
    for (std::size_t k = 0; k < data.size(); ++k) {
      const double t = (data.x[k] - x0) / w;
      out.curve[k] = std::exp(s * d * std::exp(-t * t));
      // Sums the departure from the continuum over the data's own points; the first point has no
      // left neighbour and adds nothing.
      if (k > 0) ew += std::fabs(1.0 - out.curve[k]) * std::fabs(data.x[k] - data.x[k - 1]);
    }
    fwhm = 2.0 * w * std::sqrt(-std::log(-(std::log(0.5 * std::exp(d) + 0.5) - d) / d));
  } else {
    Peak p;
    p.amplitude = a;
    p.centre = x0;
    p.half_width = w;
    p.width2 = m.drag_width2;
    // The parabola cannot be dragged: in that model a drag shapes one of the Gaussians on top of
    // it.
    const std::string shape = word == "GAUSS_PARABOLA" ? "GAUSS" : word;
    for (std::size_t k = 0; k < data.size(); ++k) out.curve[k] = 1.0 + s * ProfileDepth(shape, p, data.x[k]);
    // Closed integrals over all X, not sums over the window. With a = 0.5 and w = 0.2 a Lorentzian
    // gives 0.314 and a Gaussian 0.213; the Voigt blend weights the two by width2.
    if (shape == "VOIGT")
      ew = a * w * (p.width2 * kModelPi + (1.0 - p.width2) * std::sqrt(kModelPi / kModelLn2));
    else if (shape == "LORENTZ")
      ew = a * w * kModelPi;
    else
      ew = a * w * std::sqrt(kModelPi / kModelLn2);
  }
  // Turns the sign from the curve's sense to the table's, where a dip is positive. For COLDENS
  // this is still the flux depth; AddPeak converts it to an optical depth.
  m.drag_amplitude = s > 0 ? -a : a;
  m.drag_centre = centre;
  m.drag_half_width = w;
  m.drag_ew = ew;
  out.status = "A= " + pattern_text(m.drag_amplitude, "0.000") + "  x0= " + pattern_text(centre, "0000.000") +
               " FWHM=  " + pattern_text(fwhm, "0.000") + "  EW= " + pattern_text(1000.0 * ShownEw(h, ew), "#0.00") +
               " mA";
  return out;
}

bool AddPeak(PeakFitModel& m, const PeakFitHandover& h) {
  if (m.count() >= kMaxPeaks) return false;
  Peak p;
  p.oscillator_strength = h.last_oscillator_strength;
  double a = m.drag_amplitude;
  // Keeps a new row's amplitude away from zero while preserving its sign; 1e-15 is still large
  // enough to register in 1 - a.
  if (std::fabs(a) < 1e-15) a = a < 0 ? -1e-15 : 1e-15;
  p.amplitude = a;
  // A drag below zero flux would ask for the logarithm of a negative number: the depth is held just under 1, as
  // the drag's own drawing holds it.
  if (m.model_word == "COLDENS") p.amplitude = a > 0 ? std::log(1.0 / (1.0 - Clamped(a))) : -std::log(1.0 - a);
  p.factor = 1.0;
  // The profiles divide by the half width, so a row never starts with zero.
  p.half_width = std::max(std::fabs(m.drag_half_width), 0.001);
  p.centre = m.drag_centre;
  p.width2 = m.drag_width2;
  p.ew = m.drag_ew;
  m.peaks.push_back(p);
  m.selected_peak = m.count();
  return true;
}

void QsortPeaks(PeakFitModel& m) {
  // Centres are compared as 32-bit floats, so peaks closer than float resolution keep no defined order.
  std::sort(m.peaks.begin(), m.peaks.end(), [](const Peak& a, const Peak& b) {
    return static_cast<float>(a.centre) < static_cast<float>(b.centre);
  });
}

// The sort of the fit and of a deletion: in GAUSS_PARABOLA the parabola (whose "centre" is its linear term) is held
// in slot 1.
void SortPeaksKeepingParabola(PeakFitModel& m) {
  if (m.model_word != "GAUSS_PARABOLA" || m.peaks.empty()) {
    QsortPeaks(m);
    return;
  }
  const double c1 = m.peaks[0].centre;
  m.peaks[0].centre = -1e300;
  QsortPeaks(m);
  m.peaks[0].centre = c1;
}

void DelPeak(PeakFitModel& m, int k) {
  if (k == 0) {
    m.peaks.clear();
    m.selected_peak = 0;
    return;
  }
  if (k < 1 || k > m.count()) return;
  // Filling the gap with the last row breaks the order, which the sort then mends: deleting peak 2
  // from centres 10, 20, 30, 40 gives 10, 40, 30 and then 10, 30, 40.
  m.peaks[static_cast<std::size_t>(k - 1)] = m.peaks.back();
  m.peaks.pop_back();
  SortPeaksKeepingParabola(m);
  m.selected_peak = m.count();
}

void ClearAllPeaks(PeakFitModel& m) {
  if (m.model_word == "GAUSS_PARABOLA" && !m.peaks.empty()) {
    m.peaks.resize(1);
  } else {
    m.peaks.clear();
  }
  // A single element fails has_model_curve for data of two or more points, which marks the curve
  // as not yet computed.
  m.model_curve.assign(1, 0.0);
}

void CopyPeaks(const PeakFitModel& m, PeakClipboard& c) {
  // Copying an empty table keeps what was copied earlier.
  if (m.peaks.empty()) return;
  c.model_word = m.model_word;
  c.peaks.clear();
  for (const Peak& p : m.peaks) c.peaks.push_back({p.amplitude, p.centre, p.half_width, p.width2, p.oscillator_strength});
}

void AppendPastedPeaks(PeakFitModel& m, const PeakClipboard& c) {
  for (const PeakCopy& q : c.peaks) {
    Peak p;
    p.amplitude = q.amplitude;
    p.half_width = q.half_width;
    p.centre = q.centre;
    p.width2 = q.width2;
    p.oscillator_strength = q.oscillator_strength;
    // Only the centre is held; the other parameters keep the default of being free, and errors and
    // derived values start at zero.
    p.vary_centre = 0;
    m.peaks.push_back(p);
  }
  m.selected_peak = m.count();
}

PeakFitOutcome FitPeaks(PeakFitModel& m, const PeakFitData& data, const PeakFitHandover& h) {
  PeakFitOutcome out;
  if (m.peaks.empty() || m.busy || data.size() == 0) return out;
  out.ran = true;
  // Taken before the sort, so a rejected fit also gives back the order of the rows.
  const std::vector<Peak> before = m.peaks;
  const std::vector<double> curve_before = m.model_curve;
  const std::string& word = m.model_word;
  const int16_t code = PeakModelCode(word);
  const bool parabola = word == "GAUSS_PARABOLA";
  SortPeaksKeepingParabola(m);
  const int per = word == "VOIGT" ? 4 : 3;
  const auto np = static_cast<int32_t>(m.peaks.size());
  const int32_t ma = per * np;
  std::vector<double> a0(static_cast<std::size_t>(ma)), a(a0.size());
  std::vector<int32_t> ia(a0.size());
  std::vector<float> saved_centres;
  for (int32_t k = 0; k < np; ++k) {
    const Peak& p = m.peaks[static_cast<std::size_t>(k)];
    const std::size_t i = static_cast<std::size_t>(per * k);
    // The parabola model is fitted to the flux itself, where a dip is a negative Gaussian: a table
    // amplitude of 0.3 enters as -0.3. The sign is turned back when the results are stored, for
    // the area as well.
    a0[i] = (parabola && k > 0) ? -p.amplitude : p.amplitude;
    a0[i + 1] = p.centre;
    a0[i + 2] = p.half_width;
    if (per == 4) a0[i + 3] = p.width2;
    if (m.first_fit_done) {
      ia[i] = p.vary_amplitude;
      ia[i + 1] = p.vary_centre;
      ia[i + 2] = p.vary_half_width;
      if (per == 4) ia[i + 3] = p.vary_width2;
    } else {
      // The first fit only moves the centres to test the start, then puts them back.
      ia[i + 1] = 1;
      // Held in single precision, so the centres return rounded to it: near 6000 A that is a step
      // of about 0.0005 A.
      saved_centres.push_back(static_cast<float>(p.centre));
    }
  }
  const std::size_t n = data.size();
  // Every point gets the same sigma (0.01 for a signal-to-noise of 100), so no point weighs more
  // than another.
  std::vector<double> y(n), sig(n, 1.0 / h.signal_to_noise), yfit(n), work1(n), work2(n);
  // The pure profiles are fitted as depth below the continuum, so they fall to zero away from the
  // line; COLDENS and the parabola model describe the flux directly.
  for (std::size_t k = 0; k < n; ++k) y[k] = code <= 3 ? 1.0 - data.y[k] : data.y[k];
  std::vector<double> covar(static_cast<std::size_t>(ma) * ma, 0.0), area(static_cast<std::size_t>(np) + 1, 0.0);
  const double fwhm = InstrumentalWidth(m, data, h);
  // A fit requested while this one runs is turned away by the test at the top.
  m.busy = true;
  const telk95::FitStatus status =
      telk95::curve_fit(static_cast<int32_t>(n), ma, data.x.data(), y.data(), sig.data(), a0.data(), ia.data(),
                        a.data(), covar.data(), yfit.data(), code, out.iterations, out.chisq, area.data(),
                        work1.data(), work2.data(), fwhm);
  m.busy = false;
  out.status = static_cast<int32_t>(status);
  bool finite = std::isfinite(out.chisq);
  for (double v : a) finite = finite && std::isfinite(v);
  // The covariance is checked as well, since the errors shown come from its diagonal.
  for (double v : covar) finite = finite && std::isfinite(v) && v != telk95::kMissing;
  // COLDENS is left out because its area is not used: FillPeaksInfo integrates the equivalent
  // width itself.
  if (code != 4)
    for (int32_t k = 0; k < np; ++k) finite = finite && std::isfinite(area[static_cast<std::size_t>(k)]) &&
                                              area[static_cast<std::size_t>(k)] != telk95::kMissing;
  // A fit without convergence passes this test, so that PeakFitRefusal can name the peak and the
  // window instead of a bare status text.
  const bool usable = status == telk95::FitStatus::ok || status == telk95::FitStatus::no_convergence;
  if (!usable || !finite) {
    // Nothing of this fit may pass for a result: the table is put back as it stood before the fit.
    m.peaks = before;
    m.model_curve = curve_before;
    // numlib counts non-finite values as a singular system.
    out.status_text = telk95::fit_status_text(usable ? telk95::FitStatus::singular : status);
    return out;
  }
  // Every peak the fit reports must be a line by the rule every line fit goes through; one that is not (a fit that
  // ran off its line, grew wider than the window, narrower than a pixel, or no deeper than the noise, or one that
  // did not converge) stores nothing: the table stays as it stood, and the user is told which peak and why.
  if (const std::string refusal = PeakFitRefusal(m, data, h, a, ia, fwhm > 0.0 ? work2 : yfit, status);
      !refusal.empty()) {
    m.peaks = before;
    m.model_curve = curve_before;
    out.status_text = refusal;
    return out;
  }
  out.applied = true;
  // With an instrumental width the curve comes from the second work array; the same choice was
  // made for the noise in PeakFitRefusal.
  m.model_curve = fwhm > 0.0 ? work2 : yfit;
  // The first fit of an opening puts its centres back and holds the rest, so its peaks never move; a later fit
  // may also end where it began. Either way the user is told, since the grid then shows the start values.
  const bool first_fit = !m.first_fit_done;
  if (!first_fit)
    for (std::size_t i = 0; i < a.size(); ++i) out.moved = out.moved || (ia[i] != 0 && a[i] != a0[i]);
  out.status_text = "Iters: " + text::general_text(out.iterations) + " Chisq: " + text::general_text(out.chisq);
  if (first_fit)
    out.status_text += "  The first Fit only tests the centres: the peaks keep their start values; Fit again to fit them";
  else if (!out.moved)
    out.status_text += "  No parameter moved from its start value";
  else
    out.status_text += "  Right click: save the curves in a table, or the peaks info to the clipboard";
  std::size_t centre_index = 0;
  for (int32_t k = 0; k < np; ++k) {
    Peak& p = m.peaks[static_cast<std::size_t>(k)];
    const auto i = static_cast<std::size_t>(per * k);
    // The standard error is the root of the diagonal element: with 6 parameters, parameter 4 sits
    // at index 4 * 6 + 4 = 28.
    auto err = [&](std::size_t j) { return std::sqrt(std::fabs(covar[j * static_cast<std::size_t>(ma) + j])); };
    p.amplitude = (parabola && k > 0) ? -a[i] : a[i];
    p.centre = m.first_fit_done ? a[i + 1] : static_cast<double>(saved_centres[centre_index++]);
    p.half_width = a[i + 2];
    if (per == 4) p.width2 = a[i + 3];
    p.amplitude_error = err(i);
    p.centre_error = err(i + 1);
    p.half_width_error = err(i + 2);
    if (per == 4) p.width2_error = err(i + 3);
    if (code != 4) {
      const double ar = area[static_cast<std::size_t>(k)];
      p.ew = (parabola && k > 0) ? -ar : ar;
    }
    p.factor = 1.0;
  }
  // Set last because the loop above reads it to decide which centres to restore. A rejected first
  // fit returns earlier, so the next one is again a first fit.
  m.first_fit_done = true;
  return out;
}

std::array<std::string, 16> FillPeaksInfo(PeakFitModel& m, const PeakFitData& data, const PeakFitHandover& h, int k) {
  std::array<std::string, 16> c;
  if (k < 1 || k > m.count()) return c;
  Peak& p = m.peaks[static_cast<std::size_t>(k - 1)];
  const bool coldens = m.model_word == "COLDENS";
  const bool vel = h.velocity_scale();
  const double fwhm = coldens ? ColdensFwhm(p.amplitude, p.half_width) : 2.0 * p.half_width;
  if (coldens) {
    double ew = 0.0, cd = 0.0;
    // Trapezoid sums over the data points: ew integrates the departure from 1, cd the optical
    // depth, which is the absolute logarithm of the intensity. Both are rebuilt on each call, so
    // the conversion to a column density below is not applied twice.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
      const double i1 = ColdensIntensity(p, data.x[i]), i2 = ColdensIntensity(p, data.x[i + 1]);
      const double dx = std::fabs(data.x[i + 1] - data.x[i]);
      ew += (std::fabs(1.0 - i1) + std::fabs(1.0 - i2)) / 2.0 * dx;
      cd += (std::fabs(std::log(i1)) + std::fabs(std::log(i2))) / 2.0 * dx;
    }
    p.ew = std::isfinite(ew) ? 1000.0 * ew : 0.0;
    p.column_density = std::isfinite(cd) ? 1000.0 * cd : 0.0;
  }
  const double sn = h.signal_to_noise == 0.0 ? 100.0 : h.signal_to_noise;
  // With a half width of 0.1 and a signal-to-noise of 100 this gives 4, in the same thousandths of
  // an X unit as the width.
  p.ew_error = 1000.0 * 4.0 * p.half_width / sn;
  if (coldens) {
    // The column density takes over the relative error of the equivalent width: 5 on 50 makes 8 on
    // 80.
    p.column_density_error = p.ew != 0.0 ? p.ew_error * p.column_density / p.ew : 0.0;
    if (vel) {
      const double lf = h.l0 * h.l0 * p.oscillator_strength;
      // Undoes the factor 1000 and turns km/s into Angstrom by l0/c before applying the constant.
      // Without an oscillator strength the result is 0 rather than a division by zero.
      auto to_n = [&](double v) { return lf == 0.0 ? 0.0 : kPeakFitColumnDensityFactor * (v * h.l0 / kSpeedOfLightKms / 1000.0) / lf; };
      p.column_density = to_n(p.column_density);
      p.column_density_error = to_n(p.column_density_error);
    }
  }
  c[0] = std::to_string(k);
  c[1] = pattern_text(p.amplitude, "##0.000");
  c[2] = pattern_text(p.amplitude_error, "0.000E+00");
  c[3] = pattern_text(p.vary_amplitude, "0");
  c[4] = pattern_text(p.centre, "###0.0000");
  c[5] = pattern_text(std::fabs(p.centre_error), "0.000E+00");
  c[6] = pattern_text(p.vary_centre, "0");
  c[7] = pattern_text(std::fabs(fwhm), "###0.0000");
  c[8] = pattern_text(std::fabs(2.0 * p.half_width_error), "0.000E+00");
  c[9] = pattern_text(p.vary_half_width, "0");
  c[10] = pattern_text(std::fabs(p.width2), "###0.0000");
  c[11] = pattern_text(std::fabs(p.width2_error), "0.000E+00");
  c[12] = pattern_text(p.vary_width2, "0");
  if (!vel) {
    c[13] = pattern_text(std::fabs(p.ew), "####0.00");
    c[14] = pattern_text(std::fabs(p.ew_error), "0.000E+00");
    // PrepareDataToPeakFit zeroes l0 on this scale, so a velocity appears only once a laboratory
    // wavelength has been set since. Until then a Gaussian row shows centre over full width: 6000
    // A with a half width of 0.1 gives 30000.
    if (h.l0 == 0.0) {
      if (m.model_word == "GAUSS" && p.half_width > 0.0) c[15] = pattern_text(p.centre / (2.0 * p.half_width), "#0");
    } else {
      c[15] = pattern_text(kSpeedOfLightKms * (p.centre - h.l0) / h.l0 + h.velocity_correction, "###0.0000") + "+/-" +
              pattern_text(kSpeedOfLightKms * std::fabs(p.centre_error) / h.l0, "0.000E+00");
    }
  } else {
    c[13] = coldens ? pattern_text(p.oscillator_strength, "####0.0000") : pattern_text(h.l0, "####0.0000");
    c[14] = coldens ? pattern_text(std::fabs(p.column_density), "0.000E+00") + "+/-" +
                          pattern_text(std::fabs(p.column_density_error), "0.000E+00")
                    : pattern_text(h.velocity_correction, "####0.000");
    c[15] = pattern_text(std::fabs(ShownEw(h, p.ew)), "####0.00") + "+/-" +
            pattern_text(std::fabs(ShownEw(h, p.ew_error)), "0.000E+00");
  }
  return c;
}

std::vector<double> PeakCurve(const PeakFitModel& m, const PeakFitData& data, const PeakFitHandover& h, int k,
                              std::vector<double>* unconvolved) {
  std::vector<double> out(data.size());
  if (k < 1 || k > m.count()) return out;
  const Peak& p = m.peaks[static_cast<std::size_t>(k - 1)];
  const std::string& word = m.model_word;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const double x = data.x[i];
    // In the parabola's row the fields change meaning: amplitude is the constant term, centre the
    // linear and half_width the quadratic coefficient.
    if (word == "GAUSS_PARABOLA" && k == 1)
      out[i] = p.amplitude + p.centre * x + p.half_width * x * x;
    else if (word == "COLDENS")
      out[i] = ColdensIntensity(p, x);
    else
      out[i] = p.factor - ProfileDepth(word == "GAUSS_PARABOLA" ? "GAUSS" : word, p, x);
  }
  const double fwhm = InstrumentalWidth(m, data, h);
  if (word == "COLDENS" && fwhm > 0.0) {
    // Written only when a convolution takes place; otherwise the caller's vector stays as it was
    // passed in.
    if (unconvolved) *unconvolved = out;
    std::vector<double> conv(out.size());
    telk95::gauss_conv_pixspace(out.data(), static_cast<int32_t>(out.size()), conv.data(), fwhm);
    out = conv;
  }
  return out;
}

std::string CurvesTableText(const PeakFitModel& m, const PeakFitData& data, const PeakFitHandover& h) {
  std::string s = "#WIII   Sp     resid ";
  for (int i = 1; i <= m.count(); ++i) s += " " + m.model_word + "_" + std::to_string(i) + " ";
  s += "\r\n";
  std::vector<std::vector<double>> curves;
  for (int i = 1; i <= m.count(); ++i) {
    // Row 0 of the drawn curves holds X, so peak i needs more than i rows. A stored curve of
    // another length belongs to other data and is computed afresh.
    const bool stored = m.peak_curves.size() > static_cast<std::size_t>(i) &&
                        m.peak_curves[static_cast<std::size_t>(i)].size() == data.size();
    curves.push_back(stored ? m.peak_curves[static_cast<std::size_t>(i)] : PeakCurve(m, data, h, i));
  }
  // Before a fit the residual is taken against the sum of the peaks as they stand.
  std::vector<double> model = m.model_curve;
  if (!m.has_model_curve(data.size())) {
    const bool coldens = m.model_word == "COLDENS";
    model.assign(data.size(), coldens ? 1.0 : 0.0);
    for (std::size_t k = 0; k < data.size(); ++k)
      for (std::size_t i = 0; i < curves.size(); ++i) {
        const bool parabola = m.model_word == "GAUSS_PARABOLA" && i == 0;
        // Optical depths add, so intensities multiply: 0.5 and 0.8 blend to 0.4. The other
        // profiles add their depths: 0.7 and 0.8 sum to -0.5, and the 1 added afterwards gives
        // 0.5. A parabola is itself the continuum, so no 1 is added.
        if (coldens) model[k] *= curves[i][k];
        else model[k] += parabola ? curves[i][k] : curves[i][k] - 1.0;
      }
    if (m.model_word != "GAUSS_PARABOLA" && !coldens)
      for (double& v : model) v += 1.0;
  }
  for (std::size_t k = 0; k < data.size(); ++k) {
    auto cell = [&](double v) { s += pattern_text(v, "#0.0000") + "  "; };
    cell(data.x[k]);
    cell(data.y[k]);
    // The residual is lifted to the continuum level, so a perfect match reads 1 and not 0.
    cell(1.0 + data.y[k] - model[k]);
    for (const auto& c : curves) cell(c[k]);
    s += " \r\n";
  }
  return s;
}

}  // namespace telk::specbench
