// The "CCF fit" window's logic: it shows the cross-correlation held in a CcfResult, lets the user choose the window
// of grid points over which the peak is fitted (two clicks, "+/-x0" or "Auto"), fits it and reports amplitude,
// centre, FWHM and the velocity with its error.
//
// Two ways, chosen by the opener's value: 100 or 200 (spectrum mode: the open spectrum windows are listed, each
// marked one is correlated, shown part of its current order, against the reference spectrum, absorption lines for
// 100 and emission lines for 200), 0 (display mode: the correlation already in the CcfResult is fitted).
// The widget only shows what this logic holds and draws, and forwards clicks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "specbench/shell/text_grid.hpp"
#include "specbench/backend/refspec_record.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/stored_placement.hpp"
#include "specbench/backend/ccf_engine.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The mouse readout of the status bar's three panels.
struct CcfMouseReadout {
  std::string x, y, velocity;
};

// ccfPlotFREE - x, y1 (and y2 with two arrays and a fit) drawn in the fit window's layout: a black box around the
// data, y1 in palette colour 11 - array_count, y2 in light red with the peak's half-maximum and centre dotted (CCF
// view), green lines at FitFirst and FitLast, axes titled x_title + " maxX=" and the first maximum's index (two
// arrays) or PeakPosition (one). Values are drawn times -1 in the spectra view of an absorption correlation.
// x, y1, y2 are 1-based; the upper bound of x gives the point count.
void CcfPlotFree(platform::Canvas& target, const CcfResult& ccf, bool ccf_view, const std::vector<double>& x,
                 const std::vector<double>& y1, const std::vector<double>& y2, int array_count,
                 const std::string& x_title);

// ccfPolyFit3 - a 4-term Chebyshev fit of intensity(FitFirst..FitLast) (t = (x - (FitLast + 1)/2) /
// ((FitLast - 1)/2)), evaluated at 1..point_count into `fitted` (1-based); sets FitPointCount, FitX, FitResidual
// and PeakHeight (the largest fitted value). Nothing for a point count below 5, a window of fewer than 4 points
// or a singular fit.
void CcfPolyFit3(CcfResult& ccf, int32_t point_count, const std::vector<double>& intensity,
                 std::vector<double>& fitted);

// The window's placement in [Windowing] CCFTop, CCFHeight, CCFLeft, CCFWidth (twips). Reading, with the window's
// own height and width and the screen's width: a top at which the window would lie wholly above the screen, or
// greater than the window's own height, becomes 0; a left at which it would lie wholly left of the screen, or
// beyond the screen's width, becomes 0. Writing (closing in the normal state): 32-bit float texts.
StoredPlacement ReadCcfFitPlacement(const platform::Profile& ini, double height, double width, double screen_width);
void StoreCcfFitPlacement(platform::Profile& ini, double top, double height, double left, double width);

class CcfFitWindow {
 public:
  // ccf: the correlation shown and fitted; spectra: the spectrum windows; last_ccf_velocity: the global that the
  // wavelength corrections window offers. All must outlive the window.
  CcfFitWindow(CcfResult& ccf, SpectrumSlots& spectra, const RefspecRecord& reference, platform::Dialogs& dialogs,
               double& last_ccf_velocity, TextMeasure grid_measure);

  // Load: the list (spectrum mode) or none (display mode), then "Fit Selected".
  void load(int32_t dialog_result_value, int16_t opener_window);

  // "Do fit" clicks in the list (row 0 the header row), and the "<" and ">" buttons.
  void click_grid(int32_t row, int32_t col);
  void next();
  void prev();
  // "Fit Selected".
  void fit_selected();
  // "+/-x0" with the text of its box.
  void plus_minus_x0(const std::string& half_width_text);
  // "Auto": RefineCcfPeak with its table into the report.
  void auto_fit();
  // A mouse release over either picture at x (grid index); only the CCF view takes it.
  void mouse_up(double x);
  // What the status bar shows at (x, y) over picture 1 (true) or picture 2.
  CcfMouseReadout readout(double x, double y, bool picture1) const;
  // "Copy To Clipboard": the text put on the clipboard.
  std::string clipboard_text() const;
  // Paint: picture 1 (the CCF with its fit, or the two spectra) and picture 2 (the fit residuals).
  void paint(platform::Canvas& picture1, platform::Canvas& picture2) const;
  // "Close" and unloading: PeakPosition back to 0.
  void close();

  // "CCF" (true) or "normalized spectra" (false).
  void set_ccf_view(bool ccf_view) { ccf_view_ = ccf_view; }
  bool ccf_view() const { return ccf_view_; }

  const TextGrid& grid() const { return grid_; }
  bool grid_visible() const { return grid_visible_; }
  bool prev_next_visible() const { return prev_next_visible_; }
  bool fit_buttons_visible() const { return fit_buttons_visible_; }  // "Copy To Clipboard", box, "+/-x0", "Auto"
  const std::string& report() const { return report_; }              // Text1
  const std::string& caption() const { return caption_; }
  int16_t opener() const { return opener_; }
  int32_t click_count() const { return clicks_; }

  // The single report of the last fit (lines ended by CR LF); after a fit that is not valid, a last line
  // "   Why    : " with the reason (CcfResult::FitNote).
  std::string single_report() const;
  // The table's head and one table line for spectrum window n.
  std::string table_head() const;
  std::string table_line(int16_t window) const;

 private:
  int32_t listed_count() const { return grid_.rows() - 1; }
  std::vector<int32_t> marked_rows() const;
  void update_prev_next();
  void limit_window();
  // PrepareArrays for the listed spectrum window: false after "Data do not match!" (or an unusable window).
  bool prepare_for(int16_t window);
  // Why the window's current order or the reference cannot give a velocity (no wavelength scale), or "".
  std::string scale_refusal(int16_t window) const;
  bool PrepareArrays(int16_t window, double lambda1, double lambda2, int16_t order, int32_t first, int32_t last);
  void after_fit(const std::string& text);
  std::string path_of(int16_t window) const;  // "" for a number outside the slots

  CcfResult& ccf_;
  SpectrumSlots& spectra_;
  const RefspecRecord& reference_;
  platform::Dialogs& dialogs_;
  double& last_velocity_;
  TextMeasure measure_;
  TextGrid grid_;
  int32_t mode_value_ = 0;
  int16_t opener_ = 0;
  int32_t clicks_ = 0;
  bool ccf_view_ = true;
  bool grid_visible_ = true;
  bool prev_next_visible_ = false;
  bool fit_buttons_visible_ = false;
  std::string report_ = "Text1";
  std::string caption_ = "CCF fit";
};

}  // namespace telk::specbench
