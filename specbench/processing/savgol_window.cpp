/*
 * Smooths the flux of a spectrum's orders with one of four filters and cuts noisy order edges,
 * driven by numbers typed as text. The constructor copies the shown pixels of the current order;
 * preview filters that copy into a second buffer, while apply runs the chosen filter over whole
 * orders in the record itself. Both read the same text boxes and share the weight, kernel and
 * convolution functions, but each checks its arguments against its own length. Filtering always
 * reads from a copy, since each output needs neighbours that are still unsmoothed. Settings are
 * read on opening and written after apply or cut_noisy_edges has passed its checks.
 */
#include "specbench/processing/savgol_window.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "numlib/include/savgol.h"
#include "numlib/vector_clones.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

// out[j] = (sum over t of in[j + t] taps[t], t = 0..count - 1, added in that order) / sw for j = 0..outputs - 1
// (the middle input, in[j + count / 2], when sw is not above 0, as GaussianConvolve keeps it), in blocks of
// outputs whose sums stay in the cache while every tap passes over them, several outputs to a vector: each
// output's additions are the same, in the same order.
TELK_VECTOR_CLONES
void ConvolveInner(const float* __restrict in, float* __restrict out, int32_t outputs, const double* __restrict taps,
                   int32_t count, double sw) {
  // Outputs are handled 256 at a time: 600 outputs run as blocks of 256, 256 and 88. The last
  // block is shorter, so the loops below run to m and not to kBlock.
  constexpr int32_t kBlock = 256;
  double sums[kBlock];
  for (int32_t j0 = 0; j0 < outputs; j0 += kBlock) {
    const int32_t m = std::min(kBlock, outputs - j0);
    for (int32_t b = 0; b < m; ++b) sums[b] = 0.0;
    for (int32_t t = 0; t < count; ++t) {
      const double w = taps[t];
      // Tap t of output j0 + b reads in[j0 + t + b], so the input must hold outputs + count - 1
      // values. Because of __restrict, in and out must not overlap.
      const float* src = in + j0 + t;
      for (int32_t b = 0; b < m; ++b) sums[b] += static_cast<double>(src[b]) * w;
    }
    if (sw > 0.0) {
      for (int32_t b = 0; b < m; ++b) out[j0 + b] = static_cast<float>(sums[b] / sw);
    } else {
      for (int32_t b = 0; b < m; ++b) out[j0 + b] = in[j0 + b + count / 2];
    }
  }
}

// A typed number beyond the integer range counts as 0, which every box refuses.
int32_t rounded_number(const std::string& t) {
  return text::checked_integer<int32_t>(text::leading_number(t)).value_or(0);
}

// Longest pixel count handed to the Fourier filter; preview and apply refuse more before any work
// array is allocated.
constexpr int32_t kLongestFourier = 1048576;

// Ties a key of the [Smoothing] section to the text box it fills, through a pointer to member.
struct SavGolKey {
  const char* name;
  std::string SavGolTexts::*text;
};
// Used for both reading in the constructor and writing in save_settings, so a box added here is
// restored and stored without further code.
constexpr SavGolKey kSavGolKeys[] = {{"Savitzky_Golay_NL", &SavGolTexts::nl},  {"Savitzky_Golay_NR", &SavGolTexts::nr},
                         {"Savitzky_Golay_M", &SavGolTexts::m},    {"Median_WW", &SavGolTexts::median},
                         {"Gauss_R", &SavGolTexts::gauss},         {"Fourie_WW", &SavGolTexts::fourier},
                         {"Sigma_Clip", &SavGolTexts::sigma_clip}, {"Sigma_Segments", &SavGolTexts::segments},
                         {"Ord_1", &SavGolTexts::ord1},            {"Ord_2", &SavGolTexts::ord2}};

// The window of nl + nr + 1 pixels must fit into n, and a polynomial of degree m needs at least m
// + 1 points, hence nl + nr >= m. The default boxes 6, 6 and 5 give a window of 13 pixels, so n
// must be 13 or more. The limits on nl, nr and m are those of SavGolWeights, which lets callers
// use its result without testing it.
bool savgol_args(int32_t n, int32_t nl, int32_t nr, int32_t m) {
  return n >= nl + nr + 1 && nl >= 0 && nr >= 0 && m >= 0 && m <= 12 && nl + nr >= m;
}

}  // namespace

// Turns the wrap-around order that SAVGOL delivers into plain left-to-right order, so that
// SavGolFilter can run straight over the pixels.
std::optional<std::vector<double>> SavGolWeights(int32_t nl, int32_t nr, int32_t m) {
  if (!(nl >= 0 && nr >= 0 && m >= 0 && m <= 12 && nl + nr >= m)) return std::nullopt;
  int32_t np = nl + nr + 1, ld = 0;
  std::vector<double> c(as_index(np), 0.0);
  SAVGOL(c.data(), &np, &nl, &nr, &ld, &m);
  // Wrap-around order: c(1) offset 0, c(1 + k) offset -k, c(np + 1 - k) offset +k.
  std::vector<double> w(as_index(np), 0.0);
  // With nl = 2 and nr = 1, np is 4: c[0] goes to w[2], c[1] and c[2] go to w[1] and w[0], and
  // c[3] goes to w[3], one pixel to the right of the centre.
  w[as_index(nl)] = c[0];
  for (int32_t k = 1; k <= nl; ++k) w[as_index(nl - k)] = c[as_index(k)];
  for (int32_t k = 1; k <= nr; ++k) w[as_index(nl + k)] = c[as_index(np - k)];
  return w;
}

// The range from..to keeps the window inside the array: from must be at least nl + 1 and to at
// most the length minus nr. An empty range, from above to, changes nothing. in and out must be
// different buffers, or later sums would use pixels already smoothed.
void SavGolFilter(std::span<const float> in, std::span<float> out, const std::vector<double>& weights, int32_t nl,
                  int32_t from, int32_t to) {
  const auto np = static_cast<int32_t>(weights.size());
  for (int32_t j = from; j <= to; ++j) {
    double s = 0.0;
    for (int32_t k = 0; k < np; ++k) s += weights[as_index(k)] * in[as_index(j - 1 - nl + k)];
    out[as_index(j - 1)] = static_cast<float>(s);
  }
}

// Only the centre and one side are stored, as the kernel is symmetric. For an fwhm of two steps
// the exponent is ln 2 (k - 1)^2, giving 1, 0.5, 0.0625 and so on; it is 17.3 for k = 6 and 25 for
// k = 7, so six weights remain.
std::vector<double> GaussianKernel(double fwhm, double delta, int32_t n) {
  std::vector<double> w;
  const double c = 4.0 * std::numbers::ln2;
  for (int32_t k = 1; k <= n; ++k) {
    const double u = (k - 1) * delta / fwhm;
    const double e = c * u * u;
    // Written as a negation so that a NaN exponent, as from 0 / 0, also stops the loop. The kernel
    // is then empty and GaussianConvolve returns its input.
    if (!(e <= 20.0)) break;
    w.push_back(std::exp(-e));
  }
  return w;
}

// Each output is divided by the sum of the weights actually used, so a constant flux stays
// constant up to the ends of the order. in and out must not overlap.
void GaussianConvolve(std::span<const float> in, std::span<float> out, const std::vector<double>& kernel) {
  const auto n = static_cast<int32_t>(in.size());
  const auto K = static_cast<int32_t>(kernel.size());
  // Output j (1-based) as the sums over i = j - K + 1 .. j + K - 1 within the order, in that order.
  // A NaN input (a gap the reduction left) holds no flux: it is left out of the sums, so its neighbours bridge it
  // instead of it spreading over the kernel; an output whose kernel reaches only NaN inputs stays NaN.
  auto one = [&](int32_t j) {
    double s = 0.0, sw = 0.0;
    // Near an end the kernel is cut to pixels 1..n: with K = 6, output 2 uses pixels 1 to 7 only.
    for (int32_t i = std::max(1, j - K + 1); i <= std::min(n, j + K - 1); ++i) {
      const float v = in[as_index(i - 1)];
      if (!std::isfinite(v)) continue;
      const double w = kernel[as_index(std::abs(i - j))];
      s += v * w;
      sw += w;
    }
    // With no usable weight the input value is passed through, which also avoids a division by 0.
    out[as_index(j - 1)] = static_cast<float>(sw > 0.0 ? s / sw : in[as_index(j - 1)]);
  };
  // The outputs whose whole kernel lies inside the order, K..n - K + 1, share their sum of weights, and their
  // sums of products go through the vector units several outputs at a time; the ends one by one. With NaN inputs
  // the sums of weights differ from output to output: every output is then formed alone.
  const int32_t inner_first = std::max(K, 1), inner_last = n - K + 1;
  const bool gaps = std::any_of(in.begin(), in.end(), [](float v) { return !std::isfinite(v); });
  // The block path needs a non-empty kernel and at least one output whose whole kernel fits, that
  // is n >= 2K - 1. Short orders take the slow path throughout.
  if (K < 1 || inner_first > inner_last || gaps) {
    for (int32_t j = 1; j <= n; ++j) one(j);
    return;
  }
  for (int32_t j = 1; j < inner_first; ++j) one(j);
  // The half kernel is mirrored into 2K - 1 taps; for K = 3 these are kernel elements 2, 1, 0, 1,
  // 2.
  std::vector<double> taps(as_index(2 * K - 1));  // taps[t]: the weight of in(j - K + 1 + t)
  double sw = 0.0;
  for (int32_t t = 0; t < 2 * K - 1; ++t) {
    taps[as_index(t)] = kernel[as_index(std::abs(t - (K - 1)))];
    sw += taps[as_index(t)];
  }
  // With n = 100 and K = 6 this forms outputs 6 to 95, 90 of them with 11 taps, and the last one
  // reads up to pixel 100. Outputs 1 to 5 and 96 to 100 are left to the loops around it.
  ConvolveInner(in.data() + (inner_first - K), out.data() + (inner_first - 1), inner_last - inner_first + 1, taps.data(),
                2 * K - 1, sw);
  for (int32_t j = inner_last + 1; j <= n; ++j) one(j);
}

// Binds the window to the order that is current now: later calls use order_ and the copied pixels,
// even if the record's current order or view changes.
SavGolWindow::SavGolWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs, std::filesystem::path ini)
    : records_(records), slot_(slot), dialogs_(dialogs), ini_(std::move(ini)) {
  SpectrumRecord& r = record();
  order_ = r.CurrentOrder;
  view_first_ = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewFirstPixel), 1, r.PixelCount));
  const auto last = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewLastPixel), 1, r.PixelCount));
  // At least one pixel is kept, since prepare_range needs a non-empty range to find its extremes.
  n_ = std::max(1, last - view_first_ + 1);
  // The copy takes n_ consecutive floats from this address, so it relies on the pixels of an order
  // lying next to each other.
  const float* f = &r.Flux(as_index(view_first_), as_index(order_));
  unsmoothed_.assign(f, f + n_);
  // Gives preview_ its size as well as its first content; the filters write into it without
  // resizing.
  preview_ = unsmoothed_;
  // Set before the settings are read, so a stored Ord_2 replaces the record's order count and a
  // missing key leaves it.
  texts.ord2 = std::to_string(r.OrderCount);
  const platform::Profile p = platform::Profile::load(ini_);
  for (const SavGolKey& k : kSavGolKeys) {
    if (auto v = p.find("Smoothing", k.name)) texts.*k.text = *v;
  }
  plot_first = 1;
  plot_last = n_;
  prepare_range(1, n_);
}

SpectrumRecord& SavGolWindow::record() { return records_.record(slot_); }

// The pixel is held at 2 or above because the step is taken to the pixel before it. Stored
// wavelengths are divided by 1e4 to give angstroms.
double SavGolWindow::step(int32_t pixel, int16_t order) const {
  const SpectrumRecord& r = records_.record(slot_);
  pixel = std::clamp(pixel, 2, std::max(2, r.PixelCount));
  return (static_cast<double>(r.Wavelength(as_index(pixel), as_index(order))) -
          r.Wavelength(as_index(pixel - 1), as_index(order))) /
         1e4;
}

double SavGolWindow::lambda(int32_t pixel, int16_t order) const {
  const SpectrumRecord& r = records_.record(slot_);
  pixel = std::clamp(pixel, 1, std::max(1, r.PixelCount));
  return r.Wavelength(as_index(pixel), as_index(order)) / 1e4;
}

// Rounds half to even: a view from 1 to 100 has its middle at 50.5, which gives pixel 50. The
// result is not clamped here, as step and lambda do that themselves.
int32_t SavGolWindow::middle_pixel() const {
  const SpectrumRecord& r = records_.record(slot_);
  return static_cast<int32_t>(text::round_half_even(r.ViewFirstPixel + (r.ViewLastPixel - r.ViewFirstPixel) / 2.0));
}

// The limits are clamped to 1..n_ but not swapped, so a must not exceed b.
void SavGolWindow::prepare_range(int32_t a, int32_t b) {
  a = std::clamp(a, 1, n_);
  b = std::clamp(b, 1, n_);
  const auto [lo, hi] = std::minmax_element(unsmoothed_.begin() + (a - 1), unsmoothed_.begin() + b);
  y_min = *lo;
  y_max = *hi;
  // A flat range would leave the picture without height, so it is widened by 1: a constant 5 gives
  // 5..6. At 32767 the lower end moves instead, giving 32766..32767.
  if (y_min == y_max) {
    if (y_min == -32768.0) {
      y_max = -32767.0;
    } else if (y_min == 32767.0) {
      y_min = 32766.0;
    } else {
      y_max = y_min + 1.0;
    }
  }
}

// A refusal leaves the former filter and title in place. An order beyond the end of
// LinearizedFlags counts as not linearised. Choosing does not recompute the preview; only the
// title's result text is reset.
bool SavGolWindow::choose(SmoothingFilter filter) {
  const SpectrumRecord& r = record();
  if (filter == SmoothingFilter::Gaussian &&
      !(as_index(order_) < r.LinearizedFlags.size() && r.LinearizedFlags[as_index(order_)] == -1)) {
    dialogs_.message("This order must be linearized at first");
    return false;
  }
  filter_ = filter;
  // Indexed by the enum value minus 1, so the names must stay in the order of SmoothingFilter.
  static const char* const kNames[] = {"Savitzky-Golay ", "Median ", "Gaussian convolution ", "Fourier "};
  filter_name_ = kNames[static_cast<int>(filter) - 1];
  result_text_ = "(not applied yet)";
  return true;
}

void SavGolWindow::two_pixels_width() {
  const int32_t p = middle_pixel();
  texts.gauss = text::general_text(2.0 * step(p, order_));
}

// A positive entry is a width in angstroms, a negative one a width in pixels: -2 with a step of
// 0.05 A gives 0.1 A. Zero is refused because the kernel divides by the width.
std::optional<double> SavGolWindow::fwhm_for(double delta) {
  const double g = text::leading_number(texts.gauss);
  if (g == 0.0) {
    dialogs_.message("Wrong FWHM value");
    return std::nullopt;
  }
  return g < 0.0 ? -g * delta : g;
}

// Each run starts from unsmoothed_, which is never altered here, so trying filters one after
// another does not add up their smoothing.
bool SavGolWindow::preview() {
  const int32_t n = n_;
  switch (filter_) {
    case SmoothingFilter::SavitzkyGolay: {
      const int32_t nl = rounded_number(texts.nl), nr = rounded_number(texts.nr), m = rounded_number(texts.m);
      if (!savgol_args(n, nl, nr, m)) {
        dialogs_.message("Bad Arguments");
        return false;
      }
      // Dereferenced below without a test, as savgol_args has already enforced the conditions
      // under which weights are returned.
      const auto w = SavGolWeights(nl, nr, m);
      const int32_t W = std::max(nl, nr);
      // Taking the larger of nl and nr at both ends keeps every window inside the copy; with 6 and
      // 2 the outputs run from 7 to n - 6.
      SavGolFilter(unsmoothed_, preview_, *w, nl, W + 1, n - W);
      result_text_ = " NL= " + std::to_string(nl) + " NR=" + std::to_string(nr) + " M=" + std::to_string(m);
      break;
    }
    case SmoothingFilter::Median: {
      int32_t width = rounded_number(texts.median);
      // The median and Fourier filters work on 1-based arrays of doubles, so element 0 is a filler
      // and pixel i sits at index i.
      std::vector<double> data(as_index(n) + 1, 0.0), out;
      for (int32_t i = 1; i <= n; ++i) data[as_index(i)] = unsmoothed_[as_index(i - 1)];
      if (width <= 2 || !MedianFilterDouble(data, out, n, width)) {
        dialogs_.message("Wrong window width");
        return false;
      }
      for (int32_t i = 1; i <= n; ++i) preview_[as_index(i - 1)] = static_cast<float>(out[as_index(i)]);
      result_text_ = " W=" + std::to_string(width);
      break;
    }
    case SmoothingFilter::Gaussian: {
      const int32_t p = middle_pixel();
      const double delta = step(p, order_);
      const auto fwhm = fwhm_for(delta);
      if (!fwhm) return false;
      GaussianConvolve(unsmoothed_, preview_, GaussianKernel(*fwhm, delta, n));
      // R is the wavelength over the width at the middle pixel: 5000 A with an FWHM of 0.1 A shows
      // R=50000.
      result_text_ = " FWHM=" + text::general_text(*fwhm) + " A (R=" +
                     text::format_pattern(lambda(p, order_) / *fwhm, "#0") + ")";
      break;
    }
    case SmoothingFilter::Fourier: {
      const int32_t width = rounded_number(texts.fourier);
      if (width <= 1) {
        dialogs_.message("Too small window width");
        return false;
      }
      // The limit comes from the whole order, as in apply, and not from the shown part, so a width
      // accepted here is not refused for its size there.
      if (width > record().PixelCount / 2) {
        dialogs_.message("Too large window width");
        return false;
      }
      if (n > kLongestFourier) {
        dialogs_.message("Too long spectrum");
        return false;
      }
      std::vector<double> work(as_index(n) + 1, 0.0);
      for (int32_t i = 1; i <= n; ++i) work[as_index(i)] = unsmoothed_[as_index(i - 1)];
      std::string message;
      if (!SmoothByFourierFilter(work, n, width, &message)) {
        if (!message.empty()) dialogs_.message(message);
        return false;
      }
      for (int32_t i = 1; i <= n; ++i) preview_[as_index(i - 1)] = static_cast<float>(work[as_index(i)]);
      result_text_ = " W=" + std::to_string(width);
      break;
    }
  }
  return true;
}

// Works in two passes: the first switch checks the boxes and returns false with the record
// untouched, the second changes the orders one by one. Orders refused during the second pass do
// not stop the others, and the result is still true.
bool SavGolWindow::apply(bool all_orders, const std::function<void(int16_t, int16_t)>& order_done) {
  SpectrumRecord& r = record();
  const int32_t N = r.PixelCount;
  const int16_t first = all_orders ? int16_t{1} : order_;
  const int16_t last = all_orders ? r.OrderCount : order_;
  auto linearized = [&r](int16_t o) {
    return as_index(o) < r.LinearizedFlags.size() && r.LinearizedFlags[as_index(o)] == -1;
  };
  std::optional<std::vector<double>> weights;
  int32_t nl = 0, nr = 0, width = 0;
  // Every check before the first order is changed.
  switch (filter_) {
    case SmoothingFilter::Median:
      width = rounded_number(texts.median);
      if (width < 3 || width > N) {
        dialogs_.message("Wrong window width");
        return false;
      }
      break;
    case SmoothingFilter::SavitzkyGolay: {
      nl = rounded_number(texts.nl);
      nr = rounded_number(texts.nr);
      const int32_t m = rounded_number(texts.m);
      if (!savgol_args(N, nl, nr, m)) {
        dialogs_.message("Bad Arguments");
        return false;
      }
      weights = SavGolWeights(nl, nr, m);
      break;
    }
    case SmoothingFilter::Gaussian:
      // All orders are checked first, so one that is not linearised at the end of the range cannot
      // leave the earlier ones already smoothed.
      for (int16_t o = first; o <= last; ++o) {
        if (!linearized(o)) {
          dialogs_.message(all_orders ? "All orders should be linearized at first"
                                      : "This order should be linearized at first");
          return false;
        }
      }
      if (text::leading_number(texts.gauss) == 0.0) {
        dialogs_.message("Wrong FWHM value");
        return false;
      }
      break;
    case SmoothingFilter::Fourier:
      width = rounded_number(texts.fourier);
      if (width < 2) {
        dialogs_.message("Too small window width");
        return false;
      }
      if (width > N / 2) {
        dialogs_.message("Too large window width");
        return false;
      }
      if (N > kLongestFourier) {
        dialogs_.message("Sorry. Too long spectrum (>1048576)");
        return false;
      }
      break;
  }
  std::string refused;  // the orders a filter could not smooth, or where NaN pixels reached, and why
  for (int16_t o = first; o <= last; ++o) {
    std::span<float> flux(&r.Flux(1, as_index(o)), as_index(N));
    // Serves as the filters' unsmoothed input while flux is overwritten, and afterwards for
    // detecting whether the order changed.
    const std::vector<float> copy(flux.begin(), flux.end());
    switch (filter_) {
      case SmoothingFilter::Median: {
        std::vector<double> data(as_index(N) + 1, 0.0), work;
        for (int32_t i = 1; i <= N; ++i) data[as_index(i)] = copy[as_index(i - 1)];
        // Every order starts from the checked width through its own copy.
        int32_t w = width;
        if (!SmoothByMedianFilter(r, data, work, 0, w)) break;
        for (int32_t i = 1; i <= N; ++i) flux[as_index(i - 1)] = static_cast<float>(data[as_index(i)]);
        break;
      }
      case SmoothingFilter::SavitzkyGolay: {
        // The first nl and last nr pixels lack a full window and keep their values.
        SavGolFilter(copy, flux, *weights, nl, nl + 1, N - nr);
        // The fixed weights need a value in every pixel they reach: a NaN pixel (a gap the reduction left) makes
        // the outputs within NL and NR of it NaN, which is said.
        const auto nan_pixels =
            static_cast<int32_t>(std::count_if(copy.begin(), copy.end(), [](float v) { return !std::isfinite(v); }));
        if (nan_pixels > 0)
          refused += (refused.empty() ? "" : "\r\n") +
                     ("Order " + std::to_string(o) + ": " + NanPixelsText(nan_pixels, 1, N) + ": the pixels up to " +
                      std::to_string(nr) + " before and " + std::to_string(nl) + " after them are NaN now too");
        break;
      }
      case SmoothingFilter::Gaussian: {
        // The step is taken at the middle of each order, so a negative entry stays constant in
        // pixels while its width in angstroms follows the order's own dispersion.
        const double delta = step(N / 2, o);
        const double g = text::leading_number(texts.gauss);
        const double fwhm = g < 0.0 ? -g * delta : g;
        GaussianConvolve(copy, flux, GaussianKernel(fwhm, delta, N));
        break;
      }
      case SmoothingFilter::Fourier: {
        std::vector<double> work(as_index(N) + 1, 0.0);
        for (int32_t i = 1; i <= N; ++i) work[as_index(i)] = copy[as_index(i - 1)];
        std::string why;
        // Results are copied back only on success, so a refused order keeps its flux and its
        // reason joins the message shown at the end.
        if (!SmoothByFourierFilter(work, N, width, &why)) {
          if (!why.empty()) refused += (refused.empty() ? "" : "\r\n") + ("Order " + std::to_string(o) + " was not smoothed: " + why);
          break;
        }
        for (int32_t i = 1; i <= N; ++i) flux[as_index(i - 1)] = static_cast<float>(work[as_index(i)]);
        break;
      }
    }
    if (!std::equal(copy.begin(), copy.end(), flux.begin())) {
      // The flag array may be shorter than the order number, so it is grown with zeros before the
      // entry is cleared.
      if (r.SavedFlags.size() <= as_index(o)) r.SavedFlags.resize(as_index(o) + 1, 0);
      r.SavedFlags[as_index(o)] = 0;
    }
    if (order_done) order_done(o, r.OrderCount);
  }
  if (!refused.empty()) dialogs_.message(refused);
  save_settings();
  return true;
}

// The former cuts are dropped before the checks, so after a refusal last_cuts() is empty and does
// not show an earlier run.
bool SavGolWindow::cut_noisy_edges(const std::function<void(int16_t, int16_t)>& order_done) {
  SpectrumRecord& r = record();
  cuts_.clear();
  SigmaCutSettings s;
  s.sigma = text::leading_number(texts.sigma_clip);
  if (!text::has_leading_number(texts.sigma_clip) || !std::isfinite(s.sigma) || s.sigma <= 0.0) {
    dialogs_.message("Sigma must be a number above 0");
    return false;
  }
  // The largest number of segments that still leaves each one its shortest allowed length. Below 2
  // no entry could be valid, so that case gets its own message.
  const int32_t most = r.PixelCount / kSigmaCutShortestSegment;
  if (most < 2) {
    dialogs_.message("Orders of " + std::to_string(r.PixelCount) + " pixels are too short to be split into segments");
    return false;
  }
  // Kept in 64 bits until the range check has passed, so a huge entry is refused before it is
  // narrowed. An entry of 2.5 rounds to 2 and is accepted.
  const int64_t segments = text::round_half_even(text::leading_number(texts.segments));
  if (!text::has_leading_number(texts.segments) || segments < 2 || segments > most) {
    dialogs_.message("The number of segments must be from 2 to " + std::to_string(most));
    return false;
  }
  s.segments = static_cast<int32_t>(segments);
  const std::string last(text::trim_blanks(texts.ord2));
  const int64_t o1 = text::round_half_even(text::leading_number(texts.ord1));
  const int64_t o2 = last.empty() ? r.OrderCount : text::round_half_even(text::leading_number(last));
  // Together the three comparisons put both orders inside 1..OrderCount, so the narrowing casts
  // below keep their values.
  if (!text::has_leading_number(texts.ord1) || (!last.empty() && !text::has_leading_number(last)) || o1 < 1 ||
      o2 > r.OrderCount || o1 > o2) {
    dialogs_.message("Orders must be from 1 to " + std::to_string(r.OrderCount) + ", the first not above the last");
    return false;
  }
  s.first_order = static_cast<int16_t>(o1);
  s.last_order = static_cast<int16_t>(o2);
  cuts_ = SigmaCutEdges(r, s, [&](int16_t o) {
    if (order_done) order_done(o, r.OrderCount);
  });
  save_settings();
  return true;
}

void SavGolWindow::full() {
  plot_first = 1;
  plot_last = n_;
  prepare_range(1, n_);
  zoom_armed_ = false;
  clicks_ = 0;
}

// Two clicks mark opposite corners, in either order. The first is only stored; the second sets the
// view and disarms the zoom.
bool SavGolWindow::zoom_click(double x, double y) {
  if (!zoom_armed_) return false;
  if (++clicks_ == 1) {
    click_x_ = x;
    click_y_ = y;
    return false;
  }
  clicks_ = 0;
  // Corners too close in x or level in y give no usable frame. The zoom stays armed with the count
  // at 0, so the next click is a first corner again.
  if (std::fabs(x - click_x_) < 0.1 || y == click_y_) return false;
  // Clicks at x = 10.4 and 3.6 give pixels 4 to 10. Clicks at 5.1 and 5.3 both round to 5, and the
  // whole width is shown instead, with the clicked Y range.
  auto a = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(std::min(x, click_x_)), 1, n_));
  auto b = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(std::max(x, click_x_)), 1, n_));
  if (a == b) {
    a = 1;
    b = n_;
  }
  plot_first = a;
  plot_last = b;
  y_min = std::min(y, click_y_);
  y_max = std::max(y, click_y_);
  zoom_armed_ = false;
  return true;
}

// Loads the settings file again and sets only the keys of the table before saving. A failed save
// is reported but undoes nothing: the changed spectrum stays as it is.
void SavGolWindow::save_settings() const {
  platform::Profile p = platform::Profile::load(ini_);
  for (const SavGolKey& k : kSavGolKeys) p.set("Smoothing", k.name, text::trim_blanks(texts.*k.text));
  if (const Result saved = p.save(); !saved) dialogs_.message(saved.message());
}

}  // namespace telk::specbench
