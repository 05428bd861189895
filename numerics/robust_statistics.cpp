// Clipped means, running medians and ratio cleaning: see robust_statistics.hpp.
#include "numerics/robust_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numlib/gap_halving.hpp"

namespace telk::numerics {

namespace {

// The clipping passes shared by both clipped means; `kept` (n flags) holds the last flagging on return.
ClippedMean clip(double k, std::span<const double> values, std::vector<char>& kept) {
  ClippedMean out;
  const std::size_t n = values.size();
  kept.assign(n, 1);
  std::size_t m = n;
  out.passes = 1;
  for (;;) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (kept[i]) sum += values[i];
    const double mean = sum / static_cast<double>(m);
    double sq = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (kept[i]) sq += (values[i] - mean) * (values[i] - mean);
    const double var = sq / static_cast<double>(m - 1);
    out.mean = mean;
    out.sigma = std::sqrt(var);
    if (var == 0.0) {
      out.kept = static_cast<int>(m);
      return out;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      kept[i] = std::fabs(values[i] - mean) < k * out.sigma;
      if (kept[i]) ++count;
    }
    if (count < 2) {
      out.sigma = 0.0;
      out.kept = static_cast<int>(count);
      return out;
    }
    if (count < m) {
      ++out.passes;
      m = count;
      continue;
    }
    out.kept = static_cast<int>(count);
    return out;
  }
}

}  // namespace

double MedianInPlace(std::vector<double>& v) {
  const std::size_t n = v.size();
  if (n == 0) return 0.0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(v.begin(), mid, v.end());
  const double upper = *mid;
  if (n % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(v.begin(), mid));
}

RobustLocation MedianAndScaledMad(std::span<const double> values, std::vector<double>& work) {
  RobustLocation out;
  if (values.empty()) return out;
  work.assign(values.begin(), values.end());
  out.median = MedianInPlace(work);
  for (std::size_t i = 0; i < values.size(); ++i) work[i] = std::fabs(values[i] - out.median);
  // 1.4826 = 1 / the 75th percentile of a standard normal distribution.
  out.sigma = 1.4826 * MedianInPlace(work);
  return out;
}

ClippedMean SigmaClippedMeanR4(double k, std::span<const double> values) {
  ClippedMean out;
  if (values.empty()) return out;
  if (values.size() == 1) {
    out.mean = values[0];
    out.kept = 1;
    return out;
  }
  std::vector<char> kept;
  return clip(k, values, kept);
}

double SigmaClippedMeanMarked(double k, std::span<const double> values, std::span<std::int16_t> flags) {
  if (values.empty()) return 0.0;
  if (values.size() == 1) return values[0];
  std::vector<char> kept;
  const ClippedMean r = clip(k, values, kept);
  for (std::size_t i = 0; i < std::min(values.size(), flags.size()); ++i)
    flags[i] = kept[i] ? std::int16_t{-1} : std::int16_t{0};
  return r.mean;
}

Result RunningMedianWithHalfWidth(std::span<const float> input, std::span<float> output, int h, int c, int w) {
  const auto n = static_cast<long>(input.size());
  if (w < 1 || h < 0 || 2 * h + 1 != w || c < 1 || c > w)
    return Result::failure("running median: window " + std::to_string(w) + " with half-width " +
                           std::to_string(h) + " and centre " + std::to_string(c) + " do not fit together");
  if (n < w)
    return Result::failure("running median: " + std::to_string(n) + " values are fewer than the window of " +
                           std::to_string(w));
  if (output.size() < input.size()) return Result::failure("running median: output shorter than the input");
  std::vector<float> window(static_cast<std::size_t>(w));
  telk95::RunningMedianOfRun(input.data(), output.data(), n, h, c, window.data());
  return Result::success();
}

Result RunningMedian(std::span<const float> input, std::span<float> output, int& window) {
  if (window < 3) window = 3;
  if (window % 2 == 0) ++window;
  const int h = window / 2;
  return RunningMedianWithHalfWidth(input, output, h, h + 1, window);
}

namespace {

// The twins differ only in which side of 1 they measure.
template <class Side>
void ratio_clip_level(int first, int last, std::span<const float> ratio, double& level, double k, Side side) {
  auto value = [&](int i) { return static_cast<double>(ratio[static_cast<std::size_t>(i - 1)]); };
  double sum = 0.0;
  long count = 0;
  for (int i = first; i <= last; ++i) {
    if (!side(value(i))) continue;
    sum += value(i);
    ++count;
  }
  if (count == 0) return;
  double b = sum / static_cast<double>(count);
  double sq = 0.0;
  for (int i = first; i <= last; ++i)
    if (side(value(i))) sq += (value(i) - b) * (value(i) - b);
  level = k * std::sqrt(sq / static_cast<double>(count));  // population form
  long count0 = 0;
  for (;;) {
    long l = 0;
    sum = 0.0;
    for (int i = first; i <= last; ++i) {
      const double v = value(i);
      if (side(v) && v - b < level) {
        ++l;
        sum += v;
      }
    }
    b = (sum * static_cast<double>(l) != 0.0) ? sum / static_cast<double>(l) : 1.0;
    double g = 0.0;
    for (int i = first; i <= last; ++i) {
      const double v = value(i);
      if (side(v) && v - b < level) g += (v - b) * (v - b);
    }
    level = (static_cast<double>(l) * g != 0.0) ? k * std::sqrt(g / static_cast<double>(l)) : 3.0;
    if (count0 >= l) return;
    count0 = l;
  }
}

}  // namespace

void RatioClipLevelAboveOne(int first, int last, std::span<const float> ratio, double& level, double k) {
  ratio_clip_level(first, last, ratio, level, k, [](double v) { return v > 1.0; });
}

void RatioClipLevelBelowOne(int first, int last, std::span<const float> ratio, double& level, double k) {
  ratio_clip_level(first, last, ratio, level, k, [](double v) { return v < 1.0; });
}

void FillWithOnes(std::span<float> values) { std::fill(values.begin(), values.end(), 1.0f); }

Result CleanSpectrumPairByRatio(std::span<float> a, std::span<float> b, int window, double k) {
  if (a.size() != b.size()) return Result::failure("ratio cleaning: the two spectra differ in length");
  int w = window < 3 ? 3 : window;
  if (w % 2 == 0) ++w;
  const int h = w / 2;
  const std::size_t n = a.size();
  if (n < static_cast<std::size_t>(w))
    return Result::failure("ratio cleaning: " + std::to_string(n) + " pixels are fewer than the window of " +
                           std::to_string(w));
  // Work on copies so that a failure leaves the caller's spectra as they were.
  std::vector<float> sa(a.begin(), a.end()), sb(b.begin(), b.end());
  std::vector<float> ratio(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(sa[i] > 0.0f)) sa[i] = 1.0f;
    if (!(sb[i] > 0.0f)) sb[i] = 1.0f;
    const double r = std::min(static_cast<double>(sa[i]) / static_cast<double>(sb[i]), 1e38) * 10000.0;
    if (r > static_cast<double>(std::numeric_limits<float>::max()))
      return Result::failure("ratio cleaning: the ratio at pixel " + std::to_string(i + 1) +
                             " exceeds the float range");
    ratio[i] = static_cast<float>(r);
  }
  std::vector<float> med(n);
  if (auto r = RunningMedianWithHalfWidth(ratio, med, h, h + 1, w); !r) return r;
  std::vector<float> q(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (med[i] == 0.0f) med[i] = 1.0f;
    q[i] = ratio[i] / med[i];
  }
  double high = 0.0, low = 0.0;
  RatioClipLevelAboveOne(1, static_cast<int>(n), q, high, k);
  RatioClipLevelBelowOne(1, static_cast<int>(n), q, low, k);
  if (high != 0.0 || low != 0.0) {
    for (std::size_t i = 0; i < n; ++i) {
      const double d = static_cast<double>(q[i]) - 1.0;
      const double level = d >= 0.0 ? high : low;
      if (std::fabs(d) < level) continue;
      if (d > 0.0)
        sa[i] = static_cast<float>(static_cast<double>(sb[i]) * static_cast<double>(med[i]) / 10000.0);
      else
        sb[i] = static_cast<float>(static_cast<double>(sa[i]) / (static_cast<double>(med[i]) / 10000.0));
    }
  }
  std::copy(sa.begin(), sa.end(), a.begin());
  std::copy(sb.begin(), sb.end(), b.begin());
  return Result::success();
}

}  // namespace telk::numerics
