/*
 * Fits the peak of a cross-correlation between spectra and one reference spectrum, and turns it
 * into report text, plots, a mouse readout and clipboard text. Each step works on the shared ccf_
 * record: prepare_for cuts both spectra to the viewed range and correlates them into it,
 * FitCcfPeak fits the result, and the report functions read it before another spectrum overwrites
 * it. fit_selected drives this sequence, either for the correlation already in the record (mode 0)
 * or for the grid rows marked "x". Clicks and half-width entries change FitFirst and FitLast,
 * which limit_window puts in order and in range. Sample arrays count from 1, with index 0 as an
 * unused filler.
 */
#include "specbench/velocity/ccf_fit_window.hpp"

#include <algorithm>
#include <cmath>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/lines/report_text.hpp"

namespace telk::specbench {
namespace {

// The window number of a grid row's first cell; 0 (no window) for a number beyond 16 bits.
int16_t window_number(const std::string& cell) {
  // The fraction is cut off, so "3.7" gives 3. No slot has number 0, so callers can treat it as a
  // row to leave out.
  return text::checked_integer<int16_t>(text::leading_number(cell), text::ToInteger::TowardZero).value_or(0);
}

using platform::kStandardPalette;

// Five decimals with at least one digit before the point: 0.5 becomes "0.50000".
std::string num5(double v) { return text::format_pattern(v, "#0.00000"); }
std::string field(double v, std::size_t width) { return text::right_align(num5(v), width); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Drawing and the polynomial fit
// ---------------------------------------------------------------------------------------------------------------

void CcfPlotFree(platform::Canvas& target, const CcfResult& ccf, bool ccf_view, const std::vector<double>& x,
                 const std::vector<double>& y1, const std::vector<double>& y2, int array_count,
                 const std::string& x_title) {
  // Index 0 is filler, so n is the number of real samples; an empty x or one holding just the
  // filler gives 0 and draws nothing.
  const std::size_t n = x.size() < 2 ? 0 : x.size() - 1;
  if (n < 1 || y1.size() < n + 1) return;
  // The second curve needs a completed fit as well as enough values. Without one y2 is ignored, in
  // the range search as in the drawing.
  const bool with_fit = array_count == 2 && ccf.FitPointCount > 0 && y2.size() >= n + 1;
  // Absorption spectra are plotted with their sign flipped. A correlation curve keeps its sign
  // whatever the spectrum type, so its peak stays upward.
  const double s = (ccf_view || ccf.IsEmission != 0) ? 1.0 : -1.0;
  double xmin = x[1], xmax = x[n];
  double ymin = y1[1] * s, ymax = ymin;
  std::size_t first_max = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    const double v = y1[i] * s;
    // The strict comparison keeps the earliest of equal maxima. first_max starts at 1 to match the
    // starting ymax, so a flat curve reports sample 1.
    if (v > ymax) {
      ymax = v;
      first_max = i;
    }
    ymin = std::min(ymin, v);
    // The limits must cover both curves, since the axes are set up once, before either is drawn.
    if (with_fit) {
      ymin = std::min(ymin, y2[i] * s);
      ymax = std::max(ymax, y2[i] * s);
    }
  }
  // A single point or a flat curve: a range of 1, as the axes take equal limits.
  BeginCurvePlot(target, xmin, xmax, ymin, ymax);
  // The colour depends on the number of arrays: two give palette entry 9, one gives entry 10. The
  // clamp keeps any other count inside the 16 entries.
  const platform::Rgb curve = kStandardPalette[static_cast<std::size_t>(std::clamp(11 - array_count, 0, 15))];
  target.move_to(x[1], y1[1] * s);
  for (std::size_t i = 2; i <= n; ++i) target.line_to(x[i], y1[i] * s, curve);
  const platform::Rgb red = kStandardPalette[12];
  if (with_fit) {
    target.move_to(x[1], y2[1] * s);
    for (std::size_t i = 2; i <= n; ++i) target.line_to(x[i], y2[i] * s, red);
    if (ccf_view) {
      target.set_line_style(platform::LineStyle::Dot);
      // The horizontal dotted line marks the full width at half height: with a peak at 100 and a
      // width of 20 steps it runs from 90 to 110. The vertical one marks the peak position.
      target.line(ccf.PeakPosition - ccf.FwhmSteps / 2, ccf.PeakHeight / 2, ccf.PeakPosition + ccf.FwhmSteps / 2,
                  ccf.PeakHeight / 2, red);
      target.line(ccf.PeakPosition, ymin, ccf.PeakPosition, ccf.PeakHeight, red);
    }
  } else if (array_count == 1 && ccf_view && ccf.FitPointCount > 0) {
    target.set_line_style(platform::LineStyle::Dot);
    target.line(ccf.PeakPosition, ymin, ccf.PeakPosition, ymax, red);
  }
  // The dotted style set above stays on the canvas, so it is put back before the range limits and
  // axes are drawn.
  target.set_line_style(platform::LineStyle::Solid);
  target.line(ccf.FitFirst, ymin, ccf.FitFirst, ymax, kStandardPalette[2]);
  target.line(ccf.FitLast, ymin, ccf.FitLast, ymax, kStandardPalette[2]);
  target.set_fore_colour(kStandardPalette[0]);
  const double max_x = array_count == 2 ? static_cast<double>(first_max) : ccf.PeakPosition;
  DrawPlotAxes(target, xmin, xmax, ymin, ymax, "X", x_title + " maxX=" + text::general_text(max_x));
  DrawPlotAxes(target, xmin, xmax, ymin, ymax, "Y", "");
}

// Fits a cubic, as four Chebyshev terms, to the intensities between FitFirst and FitLast, then
// evaluates it at every point from 1 to point_count. On too few points or a failed fit it returns
// with ccf and fitted unchanged.
void CcfPolyFit3(CcfResult& ccf, int32_t point_count, const std::vector<double>& intensity,
                 std::vector<double>& fitted) {
  if (point_count < 5 || intensity.size() < static_cast<std::size_t>(point_count) + 1) return;
  const int32_t first = std::max(1, ccf.FitFirst), last = std::min(point_count, ccf.FitLast);
  const int32_t count = last - first + 1;
  // Four coefficients need at least four points.
  if (count < 4 || last < 2) return;
  std::vector<double> x, y;
  for (int32_t i = first; i <= last; ++i) {
    x.push_back(i);
    y.push_back(intensity[static_cast<std::size_t>(i)]);
  }
  // These map bin 1 to -1 and bin last to +1, the natural interval of the Chebyshev terms. With
  // last = 9 the centre is 5 and the half width 4, so bin 9 gives (9 - 5) / 4 = 1. The evaluation
  // below must use the same two numbers as the fit.
  const double centre = (last + 1) / 2.0, half = (last - 1) / 2.0;
  double c[4] = {0, 0, 0, 0};
  if (FitChebyshevLsq(x, y, 4, c, centre, half) != 0) return;
  fitted.assign(static_cast<std::size_t>(point_count) + 1, 0.0);
  double best = -1e300;
  for (int32_t i = 1; i <= point_count; ++i) {
    const double t = (i - centre) / half;
    double t0 = 1, t1 = t, v = c[0] + c[1] * t;
    for (int k = 2; k < 4; ++k) {
      // Each term follows from the two before it, T(k) = 2t T(k-1) - T(k-2), so t0 and t1 must
      // move on after each use.
      const double t2 = 2 * t * t1 - t0;
      v += c[k] * t2;
      t0 = t1;
      t1 = t2;
    }
    fitted[static_cast<std::size_t>(i)] = v;
    best = std::max(best, v);
  }
  ccf.FitPointCount = count;
  // Residuals cover just the fitted range, stored from index 1. With first = 40, FitX[1] is 40 and
  // FitX[count] is last, so they plot at their original bins.
  ccf.FitX.assign(static_cast<std::size_t>(count) + 1, 0.0);
  ccf.FitResidual.assign(static_cast<std::size_t>(count) + 1, 0.0);
  for (int32_t k = 1; k <= count; ++k) {
    ccf.FitX[k] = first + k - 1;
    ccf.FitResidual[k] = intensity[first + k - 1] - fitted[first + k - 1];
  }
  ccf.PeakHeight = best;
}

// ---------------------------------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------------------------------

namespace {
// Reading and storing share these keys; changing one loses the positions users already have
// stored.
constexpr PlacementKeys kCcfFitKeys{"CCFTop", "CCFHeight", "CCFLeft", "CCFWidth"};
}  // namespace

StoredPlacement ReadCcfFitPlacement(const platform::Profile& ini, double height, double width, double screen_width) {
  StoredPlacement p = ReadStoredPlacement(ini, kCcfFitKeys);
  // The defaults only serve the checks below. A height or width that was not stored stays absent
  // in the returned placement.
  const double h = p.height.value_or(height), w = p.width.value_or(width);
  if (p.top && (*p.top + h < 0.0 || *p.top > h)) p.top = 0.0;
  // A left edge that would put the whole window off the screen goes back to 0. With a width of
  // 800, a stored -900 is reset because -900 + 800 is below 0, while -100 is kept.
  if (p.left && (*p.left + w < 0.0 || *p.left > screen_width)) p.left = 0.0;
  return p;
}

void StoreCcfFitPlacement(platform::Profile& ini, double top, double height, double left, double width) {
  WriteStoredPlacement(ini, kCcfFitKeys, top, height, left, width, PlacementNumbers::Single);
}

CcfFitWindow::CcfFitWindow(CcfResult& ccf, SpectrumSlots& spectra, const RefspecRecord& reference,
                           platform::Dialogs& dialogs, double& last_ccf_velocity, TextMeasure grid_measure)
    : ccf_(ccf),
      spectra_(spectra),
      reference_(reference),
      dialogs_(dialogs),
      last_velocity_(last_ccf_velocity),
      measure_(std::move(grid_measure)) {}

// Mode 0 shows the correlation already in ccf_, without the grid. Any other mode lists the spectra
// in use, marks one and correlates it with the reference. Both end in a fit, so ccf_ and the
// reference must be filled before the call.
void CcfFitWindow::load(int32_t dialog_result_value, int16_t opener_window) {
  mode_value_ = dialog_result_value;
  if (mode_value_ == 0) {
    grid_visible_ = false;
    prev_next_visible_ = false;
  } else {
    opener_ = opener_window;
    report_.clear();
    ccf_.FitPointCount = 0;
    caption_ = reference_.Description;
    std::vector<int16_t> windows;
    // The window the reference came from is left out, as correlating a spectrum with itself would
    // tell nothing.
    for (int16_t s = 1; s <= spectra_.slot_count(); ++s) {
      if (spectra_.in_use(s) && s != reference_.SourceWindow) windows.push_back(s);
    }
    grid_.resize(static_cast<int32_t>(windows.size()) + 1, 3);
    grid_.cells[0] = {"n", "FileName & Object", "Do fit"};
    bool opener_listed = false;
    for (std::size_t k = 0; k < windows.size(); ++k) {
      auto& row = grid_.cells[k + 1];
      row[0] = text::integer_text(windows[k]);
      row[1] = spectra_.record(windows[k]).FilePath;
      if (windows[k] == opener_) {
        row[2] = "x";
        opener_listed = true;
      }
    }
    // The opener may be missing from the list, for instance when it is the source of the
    // reference. The first listed window then takes its place, also as the row that a click on the
    // heading returns to.
    if (!opener_listed && !windows.empty()) {
      grid_.cells[1][2] = "x";
      opener_ = windows.front();
    }
    AutoFitGridColumns(grid_, measure_, true, true, 0, -1, 8);
    prev_next_visible_ = windows.size() > 1;
  }
  fit_selected();
}

std::vector<int32_t> CcfFitWindow::marked_rows() const {
  std::vector<int32_t> rows;
  for (int32_t r = 1; r < grid_.rows(); ++r) {
    if (grid_.cells[r][2] == "x") rows.push_back(r);
  }
  return rows;
}

void CcfFitWindow::update_prev_next() {
  prev_next_visible_ = marked_rows().size() == 1 && listed_count() > 1;
}

// A click on a row in the "Do fit" column marks that row alone. A click on the heading switches
// between all rows and the opener's row. Only the marks change here; no fit is run.
void CcfFitWindow::click_grid(int32_t row, int32_t col) {
  if (!grid_visible_ || listed_count() <= 1 || col != 2 || row < 0 || row >= grid_.rows()) return;
  if (row >= 1) {
    // Visible step buttons mean exactly one row is marked, so the heading click now marks all.
    // update_prev_next then hides the buttons, which sends the next heading click to the branch
    // below.
    for (int32_t r = 1; r < grid_.rows(); ++r) grid_.cells[r][2] = r == row ? "x" : "";
  } else if (prev_next_visible_) {
    for (int32_t r = 1; r < grid_.rows(); ++r) grid_.cells[r][2] = "x";
  } else {
    for (int32_t r = 1; r < grid_.rows(); ++r) {
      grid_.cells[r][2] = grid_.cells[r][0] == text::integer_text(opener_) ? "x" : "";
    }
  }
  update_prev_next();
}

// Moves the mark down one row and wraps at the end: with three rows listed, row 3 is followed by
// row 1. The fit is not repeated here.
void CcfFitWindow::next() {
  const std::vector<int32_t> marked = marked_rows();
  if (marked.empty()) return;
  const int32_t from = marked.front();
  grid_.cells[from][2] = "";
  grid_.cells[from == listed_count() ? 1 : from + 1][2] = "x";
}

void CcfFitWindow::prev() {
  const std::vector<int32_t> marked = marked_rows();
  if (marked.empty()) return;
  const int32_t from = marked.front();
  grid_.cells[from][2] = "";
  // Row 0 is the heading, so stepping back from row 1 wraps to the last row.
  grid_.cells[from == 1 ? listed_count() : from - 1][2] = "x";
}

// Collects the reference points between lambda1 and lambda2 and the spectrum's pixels first to
// last, then correlates them into ccf_. False means there is no usable correlation for this
// window, and the caller must not fit.
bool CcfFitWindow::PrepareArrays(int16_t window, double lambda1, double lambda2, int16_t order, int32_t first,
                                 int32_t last) {
  if (window < 1 || window > spectra_.slot_count() || !spectra_.in_use(window)) return false;
  const SpectrumRecord& r = spectra_.record(window);
  if (order < 1 || order > r.OrderCount) return false;
  std::vector<double> rx(1, 0.0), ry(1, 0.0);
  const std::size_t upper = std::min(reference_.Wavelengths.size(), reference_.Flux.size());
  for (std::size_t i = 1; i < upper; ++i) {
    const double w = reference_.Wavelengths[i];
    if (w < lambda1) continue;
    // Stopping here relies on the reference wavelengths rising. If lambda1 is greater than lambda2
    // nothing is collected, and the check below refuses the data.
    if (w > lambda2) break;
    rx.push_back(w);
    ry.push_back(reference_.Flux[i]);
  }
  // The filler at index 0 is not counted; at least three reference points are required.
  if (rx.size() - 1 <= 2) {
    dialogs_.message("Data do not match!");
    return false;
  }
  first = std::max(first, 1);
  last = std::min(last, r.PixelCount);
  std::vector<double> sx(1, 0.0), sy(1, 0.0);
  for (int32_t p = first; p <= last; ++p) {
    // The division brings the spectrum's wavelengths to the scale of the reference and the lambda
    // limits. prepare_for divides its limits by the same factor, and the two must stay equal.
    sx.push_back(r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(order)) / 10000.0);
    sy.push_back(r.Flux(static_cast<std::size_t>(p), static_cast<std::size_t>(order)));
  }
  // Halves go to the even number: 250 gives 2 and 350 gives 4.
  const auto mode = static_cast<int16_t>(text::round_half_even(mode_value_ / 100.0));
  return CrossCorrelateSpectra(ccf_, r.FilePath, sx, 0.0, sy, reference_.Description, rx, 0.0, ry, lambda1, lambda2, mode);
}

// Correlates what the user sees of the window: its current order, between the first and last pixel
// in view.
bool CcfFitWindow::prepare_for(int16_t window) {
  if (window < 1 || window > spectra_.slot_count() || !spectra_.in_use(window)) return false;
  const SpectrumRecord& r = spectra_.record(window);
  const int16_t order = r.CurrentOrder;
  if (order < 1 || order > r.OrderCount || r.PixelCount < 1) return false;
  // View limits can be fractional or lie outside the data. They are rounded and clamped to
  // 1..PixelCount before they index a wavelength, which is why PixelCount must be at least 1
  // above.
  const auto first =
      static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewFirstPixel), 1, r.PixelCount));
  const auto last = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewLastPixel), 1, r.PixelCount));
  const double l1 = r.Wavelength(static_cast<std::size_t>(first), static_cast<std::size_t>(order)) / 10000.0;
  const double l2 = r.Wavelength(static_cast<std::size_t>(last), static_cast<std::size_t>(order)) / 10000.0;
  return PrepareArrays(window, l1, l2, order, first, last);
}

// Returns the message to show when the order or the reference has no wavelength scale, or an empty
// text when there is no objection. An invalid window also gives an empty text; prepare_for turns
// it down afterwards.
std::string CcfFitWindow::scale_refusal(int16_t window) const {
  if (window < 1 || window > spectra_.slot_count() || !spectra_.in_use(window)) return {};
  const SpectrumRecord& r = spectra_.record(window);
  if (r.CurrentOrder >= 1 && r.CurrentOrder <= r.OrderCount && !OrderHasWavelengthScale(r, r.CurrentOrder))
    return NoWavelengthScaleMessage(OrderNameForMessage(r, r.CurrentOrder));
  if (reference_.PixelNumbers)
    return NoWavelengthScaleMessage("REFSPEC " + reference_.Description);
  return {};
}

std::string CcfFitWindow::single_report() const {
  std::string t;
  t += "Template  : " + ccf_.Name2 + kReportLineEnd;
  t += "Spectrum  : " + ccf_.Name1 + kReportLineEnd;
  // Both ends count, so a range of 40 to 60 is 21 bins.
  t += "FitRange dx = " + text::integer_text(ccf_.FitLast - ccf_.FitFirst + 1) + " (" +
       text::integer_text(ccf_.FitFirst) + ":" + text::integer_text(ccf_.FitLast) + ")" + kReportLineEnd;
  t += kReportLineEnd;
  t += "Amplitude = " + num5(ccf_.PeakHeight) + kReportLineEnd;
  t += "      X0  = " + num5(ccf_.PeakPosition) + " bin" + kReportLineEnd;
  t += "    FWHM  = " + num5(ccf_.FwhmKms) + " (km/s)" + kReportLineEnd;
  // Returning here keeps the velocity and error of an invalid fit out of the report.
  if (!ccf_.FitValid) {
    t += "   Shift  ~ no valid fit" + kReportLineEnd;
    t += "   Shift  = no valid fit" + kReportLineEnd;
    if (!ccf_.FitNote.empty()) t += "   Why    : " + ccf_.FitNote + kReportLineEnd;
    return t;
  }
  // Converts km/s to a wavelength shift by the Doppler relation. At a centre of 5000, 30 km/s
  // gives about 0.5, in the units of the centre wavelength.
  const double k = ccf_.CentreWavelength / kCcfSpeedOfLightKms;
  t += "   Shift  ~ " + num5(ccf_.Velocity * k) + " +/- " + num5(ccf_.VelocityError * k) + " units" + kReportLineEnd;
  t += "   Shift  = " + num5(ccf_.Velocity) + " +/- " + num5(ccf_.VelocityError) + " km/s" +
       (ccf_.LesserPeak ? " (lesser peak)" : "") + kReportLineEnd;
  if (ccf_.LesserPeak) t += "   Note   : " + ccf_.FitNote + kReportLineEnd;
  return t;
}

std::string CcfFitWindow::table_head() const {
  const std::string rule(140, '-');
  return "Template  : " + ccf_.Name2 + kReportLineEnd + rule + kReportLineEnd +
         " Amplitude    X0(bin)      FWHM(km/s)     HJD       HelioCorr(km/s)    ShiftCCF(units)    ShiftCCF(km/s)"
         "   ShiftCCF+Helio(km/s)      n/File" +
         kReportLineEnd + rule + kReportLineEnd;
}

// Formats the fit now in ccf_, so it must be called before the next spectrum is correlated. The
// window number is not checked here; fit_selected calls it only after prepare_for has accepted the
// window.
std::string CcfFitWindow::table_line(int16_t window) const {
  const SpectrumRecord& r = spectra_.record(window);
  std::string t = field(ccf_.PeakHeight, 8) + " " + field(ccf_.PeakPosition, 13) + " " + field(ccf_.FwhmKms, 13) +
                  " " + field(r.HjdObs, 13) + field(r.HelioCorrection, 13) + " ";
  if (ccf_.FitValid) {
    const double k = ccf_.CentreWavelength / kCcfSpeedOfLightKms;
    // The heliocentric correction is added to the velocity and leaves the error as it is.
    t += field(ccf_.Velocity * k, 13) + "+/-" + num5(ccf_.VelocityError * k) + " " + field(ccf_.Velocity, 13) +
         " " + field(ccf_.Velocity + r.HelioCorrection, 13) + "+/-" + num5(ccf_.VelocityError);
    if (ccf_.LesserPeak) t += " (lesser peak)";
  } else {
    t += "no valid fit";
  }
  return t + "  " + text::integer_text(window) + "/" + r.FilePath;
}

void CcfFitWindow::after_fit(const std::string& text) {
  // A velocity that is not a valid fit is never offered to the wavelength corrections.
  if (ccf_.FitValid) last_velocity_ = ccf_.Velocity;
  report_ = text + kReportLineEnd;
  fit_buttons_visible_ = true;
}

std::string CcfFitWindow::path_of(int16_t window) const {
  // The range check matters because this is also called for windows that prepare_for has just
  // refused.
  return window >= 1 && window <= spectra_.slot_count() ? spectra_.record(window).FilePath : std::string();
}

// One marked row gives the detailed report, any other number gives the table; with no row marked
// that is the heading alone. Scale refusals are checked before prepare_for, so that pixel numbers
// are never correlated as wavelengths.
void CcfFitWindow::fit_selected() {
  const bool spectrum_mode = mode_value_ != 0;
  // In mode 0 the single 0 is a placeholder that selects the single report; the grid is not read.
  const std::vector<int32_t> marked = spectrum_mode ? marked_rows() : std::vector<int32_t>{0};
  std::string text;
  if (marked.size() == 1) {
    if (spectrum_mode) {
      const int16_t window = window_number(grid_.cells[marked[0]][0]);
      const std::string refusal = scale_refusal(window);
      if (!refusal.empty()) {
        // Pixel numbers are no wavelengths: a lag between them is no velocity.
        dialogs_.message(refusal);
        report_ = refusal + kReportLineEnd + kReportLineEnd;
        fit_buttons_visible_ = false;
        return;
      }
      if (!prepare_for(window)) {
        // The previous correlation would be fitted under this spectrum's name: say so and fit nothing.
        text = "Data do not match! " + path_of(window) + kReportLineEnd;
        report_ = text + kReportLineEnd;
        fit_buttons_visible_ = true;
        return;
      }
    }
    // The next click on the plot starts a new range instead of completing an old one.
    clicks_ = 0;
    FitCcfPeak(ccf_);
    text = single_report();
  } else {
    text = table_head();
    for (int32_t row : marked) {
      const int16_t window = window_number(grid_.cells[row][0]);
      if (window <= 0) continue;
      const std::string refusal = scale_refusal(window);
      if (!refusal.empty()) {
        text += refusal + kReportLineEnd;
        // A refused or unmatched spectrum gets its own line in the table and the remaining rows
        // still run, without a message box for the missing scale.
        continue;
      }
      if (!prepare_for(window)) {
        text += "Data do not match!  " + text::integer_text(window) + "/" + path_of(window) + kReportLineEnd;
        continue;
      }
      FitCcfPeak(ccf_);
      text += table_line(window) + kReportLineEnd;
    }
  }
  after_fit(text);
}

// Puts the limits in ascending order and inside the data. With 200 points, 300 and 150 become 150
// and 200, while two equal limits of 50 select the whole range 1 to 200.
void CcfFitWindow::limit_window() {
  const int32_t n = ccf_.PointCount;
  if (ccf_.FitLast < ccf_.FitFirst) std::swap(ccf_.FitFirst, ccf_.FitLast);
  if (ccf_.FitFirst <= 0) ccf_.FitFirst = 1;
  if (ccf_.FitFirst > n - 5) ccf_.FitFirst = n - 5;
  if (ccf_.FitLast < 5) ccf_.FitLast = 5;
  if (ccf_.FitLast > n) ccf_.FitLast = n;
  if (ccf_.FitFirst == ccf_.FitLast) {
    ccf_.FitFirst = 1;
    ccf_.FitLast = n;
  }
}

// Refits in a window of the given half width around the highest bin. With 200 points the half
// width may be 1 to 67; 10 around bin 101 gives 91 to 111. A refused entry leaves the range and
// the fit unchanged.
void CcfFitWindow::plus_minus_x0(const std::string& half_width_text) {
  const int64_t bound = text::round_half_even(ccf_.PointCount / 3.0);
  // The sign is dropped and the value rounded before the check, so "-10" counts as 10, and "0.4"
  // becomes 0 and is refused.
  const int64_t h = text::round_half_even(std::abs(text::leading_number(half_width_text)));
  if (h < 1 || h > bound) {
    dialogs_.message("Must be Integer positive value between 1 and " + text::integer_text(bound));
    return;
  }
  ccf_.PeakPosition = ccf_.MaxIndex;
  const int64_t centre = text::round_half_even(ccf_.MaxIndex);
  ccf_.FitFirst = static_cast<int32_t>(centre - h);
  ccf_.FitLast = static_cast<int32_t>(centre + h);
  // Near the edge of the data the centred range can run past the ends, so it must be limited
  // before the fit.
  limit_window();
  clicks_ = 0;
  FitCcfPeak(ccf_);
  after_fit(single_report());
}

void CcfFitWindow::auto_fit() {
  const std::string table = RefineCcfPeak(ccf_, true);
  report_ = table;
}

void CcfFitWindow::mouse_up(double x) {
  if (!ccf_view_ || ccf_.PointCount < 1) return;
  // The clamp keeps the conversion to 32 bits defined for positions far outside the plot;
  // limit_window then brings the value into the data.
  const auto at = static_cast<int32_t>(std::clamp<double>(static_cast<double>(text::round_half_even(x)), -1e9, 1e9));
  // Clicks alternate between the first and the last limit. They only set the range and run no fit.
  if (clicks_ == 0) {
    ccf_.FitFirst = at;
    clicks_ = 1;
  } else {
    ccf_.FitLast = at;
    clicks_ = 0;
  }
  limit_window();
}

CcfMouseReadout CcfFitWindow::readout(double x, double y, bool picture1) const {
  CcfMouseReadout r;
  r.x = text::format_pattern(x, "#0.0000");
  r.y = text::format_pattern(y, "#0.0000");
  // Zero shift lies at bin PointCount / 2 + 1, and each bin is one step in ln(wavelength). With
  // 256 points and a step of 0.00001, bin 129 gives 0 and bin 130 about 3 km/s.
  const double v = ccf_.CentreWavelength == 0 ? 0.0 : kCcfSpeedOfLightKms * (x - ccf_.PointCount / 2 - 1) * ccf_.LnStep;
  r.velocity = text::format_pattern(v, "#0.0000") + ((picture1 && !ccf_view_) ? " A" : " km/s");
  return r;
}

std::string CcfFitWindow::clipboard_text() const {
  std::string t;
  const int32_t n = ccf_.PointCount;
  if (ccf_view_) {
    t = "Shift(km/s) Correlation FitGauss  BinN" + kReportLineEnd;
    for (int32_t i = 1; i <= n; ++i) {
      // Uses the same zero bin as the mouse readout, so copied shifts agree with those shown on
      // the plot.
      t += text::format_pattern(kCcfSpeedOfLightKms * (ccf_.PointIndex[i] - n / 2 - 1) * ccf_.LnStep, "0.0000") + " " +
           text::format_pattern(ccf_.Ccf[i], "0.0000") + " " + text::format_pattern(ccf_.FittedCurve[i], "0.0000") +
           " " + text::general_text(ccf_.PointIndex[i]) + kReportLineEnd;
    }
  } else {
    // The sign follows the plot, so absorption spectra are copied flipped, as they are drawn.
    const double s = ccf_.IsEmission != 0 ? 1.0 : -1.0;
    for (int32_t i = 1; i <= n; ++i) {
      t += text::format_pattern(ccf_.GridWavelength[i], "0.0000") + "\t" +
           text::format_pattern(ccf_.Flux1[i] * s, "0.0000") + "\t" +
           text::format_pattern(ccf_.Flux2[i] * s, "0.0000") + kReportLineEnd;
    }
  }
  return t;
}

void CcfFitWindow::paint(platform::Canvas& picture1, platform::Canvas& picture2) const {
  if (ccf_.PointCount == 0) return;
  if (ccf_view_) {
    CcfPlotFree(picture1, ccf_, true, ccf_.PointIndex, ccf_.Ccf, ccf_.FittedCurve, 2, "bin");
    // The residuals exist only after a fit and go to the second picture as a single curve, over
    // the fitted bins alone.
    if (ccf_.FitPointCount > 0) CcfPlotFree(picture2, ccf_, true, ccf_.FitX, ccf_.FitResidual, {}, 1, "bin");
  } else {
    CcfPlotFree(picture1, ccf_, false, ccf_.GridWavelength, ccf_.Flux1, ccf_.Flux2, 2, "Wavelength");
  }
}

void CcfFitWindow::close() { ccf_.PeakPosition = 0; }

}  // namespace telk::specbench
