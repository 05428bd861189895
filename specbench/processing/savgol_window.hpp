// The "Smoothing Filters" window of a spectrum window, without widgets: four filters (Savitzky-Golay, running
// median, Gaussian convolution, Fourier low-pass) tried on a copy of the shown part of the current order, drawn
// beside the unsmoothed copy, and applied with their parameters to the current order or to all orders.
//
// The parameters live in the window's text boxes (texts here) and in section [Smoothing] of the settings file,
// which only an apply writes. The Gaussian kernel has the entered FWHM as its full width at half maximum:
// w(k) = exp(-4 ln 2 ((k - 1) delta / FWHM)^2), cut where the exponent exceeds 20.
//
// telk20t opens the same window for "Bad pixels > Auto": its sigma, segment and order boxes then drive
// SigmaCutEdges (sigma_cut_edges.hpp), the cut of noisy order edges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/sigma_cut_edges.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;

enum class SmoothingFilter { SavitzkyGolay = 1, Median = 2, Gaussian = 3, Fourier = 4 };

// SavGolWeights - the weights of offsets -nl..nr (element k + nl for offset k) of the Savitzky-Golay smoothing
// (derivative 0, degree m) from numlib's SAVGOL; nullopt unless nl >= 0, nr >= 0, 0 <= m <= 12 and nl + nr >= m.
std::optional<std::vector<double>> SavGolWeights(int32_t nl, int32_t nr, int32_t m);
// SavGolFilter - out(j) = sum of weight(k) in(j + k), k = -nl..nr, for j = from..to (1-based: in[j - 1]); the
// other elements of out are left alone. The caller keeps j + k inside the array.
void SavGolFilter(std::span<const float> in, std::span<float> out, const std::vector<double>& weights, int32_t nl,
                  int32_t from, int32_t to);
// GaussianKernel - w(k), k = 1, 2, ... (element k - 1) while the exponent 4 ln 2 ((k - 1) delta / fwhm)^2 does not
// exceed 20 and k <= n.
std::vector<double> GaussianKernel(double fwhm, double delta, int32_t n);
// GaussianConvolve - out(j) = sum in(i) w(|i - j| + 1) / sum w(|i - j| + 1) over i = 1..n with |i - j| < K and
// in(i) not NaN (NaN inputs are bridged by their neighbours; an output that reaches none but NaN inputs is NaN).
void GaussianConvolve(std::span<const float> in, std::span<float> out, const std::vector<double>& kernel);

// The window's text boxes.
struct SavGolTexts {
  std::string nl = "6", nr = "6", m = "5", median = "5", gauss = "-2", fourier = "5";
  std::string sigma_clip = "3", segments = "10", ord1 = "1", ord2;  // the cut of noisy edges
};

class SavGolWindow {
 public:
  // Opening on the window of `slot`: the shown part of the current order copied, the settings read.
  SavGolWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, std::filesystem::path ini);

  SavGolTexts texts;

  // The Function menu: false ("This order must be linearized at first") for the Gaussian on an order that is not
  // linearised.
  bool choose(SmoothingFilter filter);
  SmoothingFilter filter() const { return filter_; }
  // "2 pixels width": the Gaussian box gets two pixel steps [A] at the middle of the shown range.
  void two_pixels_width();
  // "Apply": the preview by the chosen filter; false after a message (the preview unchanged).
  bool preview();
  // "Apply for current order" / "Apply for ALL orders": true when the spectrum was changed (the settings are then
  // written and the window closes); false after a message. `order_done` is told after each order. Orders with
  // NaN pixels are named in one message at the end: "Order <o> was not smoothed: <k> of the <n> pixels 1..<n> are
  // NaN: the Fourier smoothing needs a value in every pixel", or for Savitzky-Golay "Order <o>: <k> of the <n>
  // pixels 1..<n> are NaN: the pixels up to <NR> before and <NL> after them are NaN now too" (lines CR LF).
  bool apply(bool all_orders, const std::function<void(int16_t order, int16_t count)>& order_done = {});
  // The apply of the window opened for "Bad pixels > Auto" ("Cut noisy edges using Sigma-Clip"): the sigma box
  // (a number above 0), the segment box (2 .. NAXIS1 / 4) and the order boxes (inside 1..OrderCount, the first
  // not above the last; an empty last box means the last order) are checked first (a message and false when one
  // is wrong); then SigmaCutEdges cuts the noisy edges of those orders and the settings are written. The cuts
  // made are kept in last_cuts().
  bool cut_noisy_edges(const std::function<void(int16_t order, int16_t count)>& order_done = {});
  const std::vector<EdgeCut>& last_cuts() const { return cuts_; }
  // The title over the picture: the filter name and the result text.
  std::string title() const { return filter_name_ + result_text_; }

  // The picture.
  int32_t count() const { return n_; }
  const std::vector<float>& unsmoothed() const { return unsmoothed_; }
  const std::vector<float>& smoothed() const { return preview_; }
  int32_t plot_first = 1, plot_last = 1;
  double y_min = 0.0, y_max = 1.0;
  // PreparePlotVector2: the Y range of the unsmoothed copy over a..b.
  void prepare_range(int32_t a, int32_t b);
  // The zoom of the popup: "Full", "Free", and a left button release in the picture's user scale (true when the
  // view changed).
  void full();
  void arm_zoom() { zoom_armed_ = true; clicks_ = 0; }
  bool zoom_armed() const { return zoom_armed_; }
  bool zoom_click(double x, double y);
  // The settings written (SaveParam).
  void save_settings() const;

 private:
  SpectrumRecord& record();
  double lambda(int32_t pixel, int16_t order) const;
  double step(int32_t pixel, int16_t order) const;  // lambda(pixel) - lambda(pixel - 1) [A]
  int32_t middle_pixel() const;
  std::optional<double> fwhm_for(double delta);  // from the Gaussian box; nullopt after "Wrong FWHM value"

  SpectrumSlots& records_;
  int16_t slot_;
  platform::Dialogs& dialogs_;
  std::filesystem::path ini_;
  int16_t order_ = 1;
  int32_t n_ = 0, view_first_ = 1;
  std::vector<float> unsmoothed_, preview_;
  SmoothingFilter filter_ = SmoothingFilter::SavitzkyGolay;
  std::string filter_name_ = "Savitzky-Golay ", result_text_ = "(not applied yet)";
  bool zoom_armed_ = false;
  int clicks_ = 0;
  std::vector<EdgeCut> cuts_;
  double click_x_ = 0.0, click_y_ = 0.0;
};

}  // namespace telk::specbench
