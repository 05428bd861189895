/*
 * Estimates the signal-to-noise ratio of a stretch of the current order as mean over scatter,
 * either of the flux itself or of the flux divided by a Fourier-smoothed copy. Both ways check the
 * stretch, mark its ends, measure, and store the ratio in the record only if it is finite.
 * Refusals return with `stored` not set here, some with a message and some without. A null canvas
 * skips the drawing and leaves the numbers the same.
 */
#include "specbench/backend/signal_to_noise.hpp"

#include <algorithm>

#include <cmath>

#include "common/number_text.hpp"
#include "numerics/smooth_fft.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/record_chores.hpp"

namespace telk::specbench {
namespace {

// The lower bound on x1, the order x1 <= x2 and the upper bounds on x2 together cover both ends,
// and x2 is known to be positive before its unsigned cast.
bool stretch_ok(const SpectrumRecord& r, int32_t x1, int32_t x2) {
  const int16_t o = r.CurrentOrder;
  return o >= 1 && static_cast<std::size_t>(o) <= r.Flux.size2() && x1 >= 1 && x1 <= x2 &&
         static_cast<std::size_t>(x2) <= r.Flux.size1() && x2 <= r.PixelCount;
}

double flux_at(const SpectrumRecord& r, int32_t i) {
  return r.Flux(static_cast<std::size_t>(i), static_cast<std::size_t>(r.CurrentOrder));
}

std::string sn_label(float sn) {
  // One decimal is kept: 87.26 becomes 872.6, then 873, and is shown as 87.3.
  return "S/N=" + text::general_text(static_cast<double>(text::round_half_even(sn * 10.0)) / 10.0);
}

void marks(platform::Canvas* canvas, int32_t x1, int32_t x2, double y_min, double y_max) {
  if (!canvas) return;
  canvas->line(x1, y_min, x1, y_max, standard_rgb(12));
  canvas->line(x2, y_min, x2, y_max, standard_rgb(12));
}

}  // namespace

// `work` is 1-based and changes only on success; the result overwrites points 1 to n. The message
// pointer may be null, and a wrong size is refused without a message.
bool SmoothByFourierFilter(std::vector<double>& work, int32_t n, int32_t sr, std::string* message) {
  if (n < 1 || work.size() < static_cast<std::size_t>(n) + 1) return false;
  // A transform carries one NaN into every value: the smoothing needs a value in every pixel.
  const auto nan_pixels = static_cast<int32_t>(
      std::count_if(work.begin() + 1, work.begin() + 1 + n, [](double v) { return !std::isfinite(v); }));
  if (nan_pixels > 0) {
    if (message) *message = NanPixelsText(nan_pixels, 1, n) + ": the Fourier smoothing needs a value in every pixel";
    return false;
  }
  const int m = numerics::SmoothFftLength(n, sr);
  if (m == 0) {
    if (message) *message = "Too long spectrum";
    return false;
  }
  // The smoothing works on a 0-based buffer of the length it asked for, so the points move down by
  // one on the way in and back up on the way out. The elements after the data start as zeros.
  std::vector<double> buffer(static_cast<std::size_t>(m), 0.0);
  std::copy(work.begin() + 1, work.begin() + 1 + n, buffer.begin());
  const Result smoothed = numerics::SmoothFft(buffer, n, sr);
  if (!smoothed) {
    if (message) *message = smoothed.message();
    return false;
  }
  std::copy(buffer.begin(), buffer.begin() + n, work.begin() + 1);
  return true;
}

SnEstimate EstimateSignalToNoise(SpectrumRecord& r, platform::Canvas* canvas, double x1d, double x2d, double y_min,
                                 double y_max) {
  SnEstimate out;
  const auto x1 = static_cast<int32_t>(x1d), x2 = static_cast<int32_t>(x2d);
  // A difference of 5 means 6 pixels, the same minimum that is asked again below once pixels
  // without a value are left out.
  if (x2 - x1 < 5 || !stretch_ok(r, x1, x2)) return out;
  marks(canvas, x1, x2, y_min, y_max);
  // NaN pixels hold no measurement: the mean and the scatter are taken over the others.
  double sum = 0.0;
  int32_t n = 0;
  for (int32_t i = x1; i <= x2; ++i) {
    if (!std::isfinite(flux_at(r, i))) continue;
    sum += flux_at(r, i);
    ++n;
  }
  if (n < 6) {
    out.message = NanPixelsText(x2 - x1 + 1 - n, x1, x2) + ": fewer than 6 pixels with a value remain for the S/N";
    return out;
  }
  const double mean = sum / n;
  double ss = 0.0;
  for (int32_t i = x1; i <= x2; ++i)
    if (std::isfinite(flux_at(r, i))) ss += (flux_at(r, i) - mean) * (flux_at(r, i) - mean);
  const double sigma = std::sqrt(ss / (n - 1));
  out.mean = mean;
  out.sigma = sigma;
  // A constant stretch has no scatter to divide by. Mean and sigma are still returned, but the
  // record keeps its earlier ratio.
  if (sigma == 0.0 || !std::isfinite(mean / sigma)) return out;
  r.SignalToNoise = static_cast<float>(mean / sigma);
  out.stored = true;
  if (canvas) {
    canvas->set_line_style(platform::LineStyle::Dot);
    // These levels run across the whole view, not just the measured stretch.
    for (double y : {mean + sigma, mean, mean - sigma})
      canvas->line(r.ViewFirstPixel, y, r.ViewLastPixel, y, standard_rgb(14));
    canvas->set_line_style(platform::LineStyle::Solid);
  }
  out.label = sn_label(r.SignalToNoise);
  return out;
}

std::string NanPixelsText(int32_t nan_pixels, int32_t x1, int32_t x2) {
  return std::to_string(nan_pixels) + " of the " + std::to_string(x2 - x1 + 1) + " pixels " + std::to_string(x1) +
         ".." + std::to_string(x2) + (nan_pixels == 1 ? " is NaN" : " are NaN");
}

SnEstimate EstimateSignalToNoiseFourier(SpectrumRecord& r, platform::Canvas* canvas, double x1d, double x2d,
                                        double y_min, double y_max, int32_t sr) {
  SnEstimate out;
  const auto x1 = static_cast<int32_t>(x1d), x2 = static_cast<int32_t>(x2d);
  // Widened to 64 bits before subtracting, so that extreme ends cannot overflow; narrowing to
  // `count` waits until the upper limit has been checked.
  const int64_t n = static_cast<int64_t>(x2) - x1 + 1;
  if (n <= 24) {
    out.message = "Too small fragment of spectrum";
    return out;
  }
  if (!stretch_ok(r, x1, x2)) return out;
  marks(canvas, x1, x2, y_min, y_max);
  if (sr <= 2) {
    out.message = "Too small SR (must be >2) ";
    return out;
  }
  // At least SR + 2 pixels are needed: 25 pixels accept an SR of 23 and refuse 24.
  if (n - 2 < sr) {
    out.message = "The selected fragment is too small for the given SR=" + std::to_string(sr);
    return out;
  }
  if (n > 1048576) {
    out.message = "Too long fragment";
    return out;
  }
  const auto count = static_cast<int32_t>(n);
  // The Fourier smoothing needs every pixel of the stretch.
  int32_t nan_pixels = 0;
  for (int32_t i = x1; i <= x2; ++i) nan_pixels += std::isfinite(flux_at(r, i)) ? 0 : 1;
  if (nan_pixels > 0) {
    out.message = NanPixelsText(nan_pixels, x1, x2) + ": the Fourier estimate needs a value in every pixel";
    return out;
  }
  std::vector<double> work(static_cast<std::size_t>(count) + 1, 0.0);
  double sum = 0.0;
  for (int32_t j = 1; j <= count; ++j) {
    work[static_cast<std::size_t>(j)] = flux_at(r, x1 + j - 1);
    sum += work[static_cast<std::size_t>(j)];
  }
  // The mean of the unsmoothed flux is taken here to scale the drawn band later; the ratio itself
  // does not use it.
  const double mean = sum / count;
  if (!SmoothByFourierFilter(work, count, sr, &out.message)) return out;
  // Draws the smoothed curve moved by `shift` in flux, joining neighbouring points. `work` already
  // holds the smoothed values whenever this runs.
  auto draw = [&](double shift) {
    if (!canvas) return;
    canvas->set_line_style(platform::LineStyle::Dot);
    for (int32_t j = 2; j <= count; ++j)
      canvas->line(x1 + j - 2, work[static_cast<std::size_t>(j - 1)] + shift, x1 + j - 1,
                   work[static_cast<std::size_t>(j)] + shift, standard_rgb(14));
  };
  draw(0.0);
  double m = 0.0;
  // Dividing by the smoothed curve removes the slow shape of the spectrum, so what remains
  // scatters about a mean near 1 when the curve follows the flux.
  for (int32_t j = 1; j <= count; ++j) m += flux_at(r, x1 + j - 1) / work[static_cast<std::size_t>(j)];
  m /= count;
  double ss = 0.0;
  for (int32_t j = 1; j <= count; ++j) {
    const double q = flux_at(r, x1 + j - 1) / work[static_cast<std::size_t>(j)] - m;
    ss += q * q;
  }
  // The divisor x2 - x1 is count - 1.
  const double sigma = std::sqrt(ss / (x2 - x1));
  out.smoothed.assign(work.begin() + 1, work.end());
  out.mean = m;
  out.sigma = sigma;
  // Sigma is relative here, so it is multiplied by the mean flux for drawing: 0.01 at a mean of
  // 500 puts the curves 5 above and below.
  draw(sigma * mean);
  draw(-sigma * mean);
  if (canvas) canvas->set_line_style(platform::LineStyle::Solid);
  // Written as a negated comparison so that a NaN sigma is caught too, as happens when a smoothed
  // value is zero and a ratio becomes infinite.
  if (!(sigma > 0.0) || !std::isfinite(m / sigma)) return out;
  r.SignalToNoise = static_cast<float>(m / sigma);
  out.stored = true;
  out.label = sn_label(r.SignalToNoise);
  return out;
}

}  // namespace telk::specbench
