// telk20t's radial velocity of a spectrum against a template by cross-correlation in velocity space ("Calculate
// RV (CCF method)" of a Common window, window "CCF"). Dataset 1 of the Common window is the template, dataset 2 the
// spectrum. "Start" aligns the template's ends on the spectrum's (cut, or padded with flux 1.0), turns both into
// velocities relative to the template's first wavelength, rebins both onto one velocity step P with
// RebinBySpline4, correlates with the library's PARCORR at every lag of the velocity window, plots the curve and
// shifts the spectrum dataset onto the template. Both datasets are changed in place.
//
// Lag i (velocity (i - 1) P) correlates the first n points of the rebinned template T' with C(j) = S'(j + i - 1)
// (0 while j + i - 1 < 1), n = min(nmin - |i| + 1, nmin), nmin = min(nT, nS): the count never exceeds either
// series. A lag with n < 2 lies beyond the data; it is skipped and named in the log.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "specbench/backend/common_records.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The six bin widths of the "Precision" options [km/s] and their texts in the settings file.
inline constexpr std::array<double, 6> kCcfPrecisions{100.0, 10.0, 1.0, 0.1, 0.05, 0.01};
// The farthest a window end may lie from 0, in bins (10000 km/s at the finest bin).
inline constexpr double kCcfMaxLags = 1e6;
inline constexpr std::array<const char*, 6> kCcfPrecisionTexts{"100", "10", "1", "0.1", "0.05", "0.01"};
inline constexpr int kCcfHelpContext = 1063;
inline constexpr const char* kCcfVelocityTitle = "Radial Velocity (km/s)";

// The option (0..5) a stored "Precision" text selects: the exact text of one of the six, else the 1 km/s option.
int CcfPrecisionOption(const std::string& stored);

// "Calculate RV (CCF method)" of Common window `w`: nothing in mode "FREE"; exactly two datasets; the question
// whether the template is first; the warning when either dataset is unsaved. True when the window is to open.
bool CalculateCcfCommand(const CommonWindowRecord& w, platform::Dialogs& dialogs);

// AlignCcfEnds - the template `t` cut or padded (flux 1.0, step `step`) at both ends so that it spans the
// spectrum `s`, whose first and last X then become the template's. False (nothing usable) when a cut would leave
// the template fewer than two points.
bool AlignCcfEnds(CommonDataset& t, CommonDataset& s, double step);

// One lag of the correlation.
struct CcfLag {
  int32_t index = 0;    // i
  double velocity = 0;  // (i - 1) P [km/s]
  int32_t count = 0;    // n
  double r = 0;         // PARCORR of T'(1..n) and C(1..n); 0 for a skipped lag
  bool skipped = false; // n < 2
};

struct CcfLags {
  std::vector<CcfLag> lags;  // lo..hi in order, skipped ones included
  int32_t peak = -1;         // element of `lags` with the largest r (the lowest lag on ties); -1 when none computed
  double rmax = -1e300, rmin = 1e300;  // rmax = rmin + 1 for a flat curve
};

// The lag indices of a velocity window: lo = Fix(from / P) + 1 (from >= 0) or Fix(from / P) - 1, hi = Fix(to / P) + 1.
int32_t CcfLowestLag(double from, double step);
int32_t CcfHighestLag(double to, double step);

// CorrelateCcfLags - r(i) for i = lo..hi of the rebinned template `t` and spectrum `s` (element 0 is bin 1).
CcfLags CorrelateCcfLags(std::span<const double> t, std::span<const double> s, int32_t lo, int32_t hi, double step);

// The tick positions of DrawCcfAxis over [a, b]: a step of 10^e or 10^e / 2 (e = log10 of the span rounded),
// halved until the span holds about five steps; the first tick is lo when lo is a whole number of steps, else
// step (Fix(lo / step) + 1).
std::vector<double> CcfAxisTicks(double a, double b);

// The frame of a drawn correlation curve, in the picture's user coordinates.
struct CcfFrame {
  double v_lo = 0, v_hi = 0, rmin = 0, rmax = 0;
  double dx = 0, dy = 0;  // |v_hi - v_lo|, |rmax - rmin|
};

// DrawCcfAxis - ticks and labels of the X axis (`x_axis`) over [a, b] or of the Y axis, and the title under the
// frame. Labels are "Arial" 6 points; the picture's own font face is kept.
void DrawCcfAxis(platform::Canvas& picture, bool x_axis, double a, double b, const CcfFrame& frame);

// PlotCcf - the frame, the curve (light red line, light green dots) and both axes.
void PlotCcf(platform::Canvas& picture, const CcfLags& lags, const CcfFrame& frame);

// The window "CCF" (frmCCF) over Common window `w`.
class ClassicCcfWindow {
 public:
  // `ini` is the settings file (section "CCF"); `last_shift` (may be null) receives the best shift of a run.
  ClassicCcfWindow(CommonWindowRecord& w, std::filesystem::path ini, platform::Dialogs& dialogs,
                   double* last_shift);

  // Loading: the option, "from" and "to" from the settings file, the position label cleared.
  void load();

  // The controls.
  int option = 2;                  // 0..5, kCcfPrecisions
  std::string from_text = "-100";  // Text2
  std::string to_text = "100";     // Text3
  bool emission = false;           // Check1 "Spectra are of Emission-type"
  bool start_enabled() const { return start_enabled_; }
  const std::string& log() const { return log_; }
  const std::string& caption() const { return caption_; }
  const std::string& position_label() const { return position_label_; }

  // "Start": false when nothing was measured (a refused window, data that cannot be rebinned); the Common window
  // is redrawn by the caller when `datasets_changed()`.
  bool start();
  bool datasets_changed() const { return datasets_changed_; }
  const CcfLags& lags() const { return lags_; }
  // The rebinned template and spectrum (element 0 is bin 1) of the last run.
  const std::vector<double>& template_bins() const { return t_bins_; }
  const std::vector<double>& spectrum_bins() const { return s_bins_; }
  // The curve of the last run drawn on `picture` (nothing before a run).
  void plot(platform::Canvas& picture) const;
  // The mouse over the picture at user coordinates (x, y): "x : y".
  void mouse_move(double x, double y);

 private:
  // The steps of start: the window's ends checked and saved, the datasets aligned on the template's step,
  // converted to velocity and rebinned, correlated over the window's lags, and the peak taken.
  bool window_accepted(double from, double to, double step);
  void save_window(double from, double to, double step);
  bool align_datasets();
  bool rebin_to_velocity(double step);
  bool correlate(double from, double to, double step);
  void take_peak();
  void line(const std::string& text);
  void report();

  CommonWindowRecord& w_;
  std::filesystem::path ini_;
  platform::Dialogs& dialogs_;
  double* last_shift_;
  bool start_enabled_ = true;
  bool datasets_changed_ = false;
  std::string log_, caption_ = "CCF", position_label_;
  std::vector<double> t_bins_, s_bins_;
  CcfLags lags_;
  CcfFrame frame_;
  double lambda_mid_ = 0;
  double step_ = 1;
};

}  // namespace telk::specbench
