// The template width window of the spectrum window's "CCF with gaussian": it shows the shown part of the spectrum
// and the Gaussian template as resampled on the correlation grid, and each new width rebuilds the template and
// repeats the correlation. The correlation itself is handed in (`CorrelateTemplate`): it rebuilds the template
// from the record's depth, width, centre and deepest pixel and correlates again, and `CcfArrays` gives the
// arrays of the last correlation (grid wavelengths, spectrum, template, emission flag).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telk::platform {
class Canvas;
class Dialogs;
class Profile;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;

// The curves the window draws, on the correlation grid.
struct CcfPlotArrays {
  std::vector<double> x;   // grid wavelengths [A]
  std::vector<double> y1;  // the spectrum
  std::vector<double> y2;  // the template
  bool emission = false;   // the line is an emission line: the curves are drawn as they are
};

// One printed axis label: its text and the anchor (user units) of its top left.
struct CcfPlotLabel {
  std::string text;
  double x = 0, y = 0;
};

// DrawCcfCurves - two curves over one abscissa on `target` (the window's public plot routine)
// The curves are multiplied by 1 for an emission line and by -1 otherwise, so that lines point downwards. The Y
// range is that of the first curve; the scale leaves d/50 left, d/10 right, b/20 above and b/5 below the frame
// (d, b the X and Y ranges). `arrays` 2 draws the second curve as well, in light red; the first is drawn in
// colour 11 - arrays of the standard palette. Returns the labels printed (ticks, then the title).
std::vector<CcfPlotLabel> DrawCcfCurves(platform::Canvas& target, const std::vector<double>& x,
                                        const std::vector<double>& y1, const std::vector<double>& y2, int arrays,
                                        const std::string& label, bool emission);

// A window position and size [twips].
struct WindowPlace {
  double top = 0, width = 0, left = 0, height = 0;
};
// The saved place of the window, taken key by key in the order top, width, left, height: a top at which the window
// would lie wholly above the screen, or one beyond the window's own height, becomes 0; a left at which it would lie
// wholly left of the screen, or one beyond the screen's width, becomes 0. Keys that are missing keep `current`.
WindowPlace PlaceCcfFwhmWindow(const platform::Profile& settings, WindowPlace current, double screen_width);

class CcfFwhmWindow {
 public:
  using CorrelateTemplate = std::function<void(SpectrumSlots&, int16_t slot)>;
  using CcfArrays = std::function<CcfPlotArrays()>;

  CcfFwhmWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, platform::Profile& settings,
                CorrelateTemplate correlate, CcfArrays arrays);

  // Loading: the width box from the record; the width and depth kept for "Restore".
  void load();
  // The "Width" box.
  std::string width;

  // "Modify Profile": false (nothing changes) when the box holds no width above 0.
  bool modify_profile();
  // "Restore": the width of the load, correlated again.
  void restore();
  // Paint: the curves of the last correlation.
  std::vector<CcfPlotLabel> paint(platform::Canvas& target) const;
  // The close box: the place is kept when the window is in its normal state.
  void close_box(bool normal_state, const WindowPlace& place);

  double loaded_fwhm() const { return loaded_fwhm_; }

 private:
  SpectrumSlots& records_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  platform::Profile& settings_;
  CorrelateTemplate correlate_;
  CcfArrays arrays_;
  double loaded_fwhm_ = 0;
  float loaded_depth_ = 0;
};

}  // namespace telk::specbench
