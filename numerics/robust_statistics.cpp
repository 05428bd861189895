// Clipped means, running medians and ratio cleaning: see robust_statistics.hpp.
#include "numerics/robust_statistics.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {
namespace median_roads {

// The medians take one of three roads, each giving the bits the selection by partitioning gives (the median's
// definition): up to 16 values a sorting network, with no branch on the data where a partitioning mispredicts
// most of its branches (a trace takes one for every row of every window it cuts); from kFewestToSelectByDigits
// values a selection digit by digit of the values' bits; between them, and wherever a NaN or a negative zero is
// among the values, the partitioning itself. Without a NaN and a negative zero equal values have equal bits, so
// that every road's median is fixed by the values alone; with them the partitioning's result depends on the
// values' order, and only the partitioning gives it.

// The comparators of Batcher's odd-even merge sort of the next power of two of `wires` slots, less those that
// reach a slot from `wires` on (slots that would hold +inf, where such a comparator changes nothing), into `out`
// when given; returns their count.
constexpr std::size_t merge_sort_comparators(int wires, std::pair<int, int>* out) {
  std::size_t n = 0;
  for (int p = 1; p < wires; p *= 2)
    for (int k = p; k >= 1; k /= 2)
      for (int j = k % p; j + k < wires; j += 2 * k)
        for (int i = 0; i < k && i + j + k < wires; ++i)
          if ((i + j) / (p * 2) == (i + j + k) / (p * 2)) {
            if (out != nullptr) out[n] = {i + j, i + j + k};
            ++n;
          }
  return n;
}

template <int Wires>
constexpr auto kNetwork = [] {
  std::array<std::pair<int, int>, merge_sort_comparators(Wires, nullptr)> pairs{};
  merge_sort_comparators(Wires, pairs.data());
  return pairs;
}();

// A comparator's two outputs; on four runs side by side (see UpperMediansOf15) lane by lane.
template <class T>
T lower(T a, T b) {
  return std::min(a, b);
}
template <class T>
T upper(T a, T b) {
  return std::max(a, b);
}
#if defined(__SSE2__)
inline __m128 lower(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
inline __m128 upper(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
#endif

template <int Wires, std::size_t K, class T>
void exchange(T* v) {
  constexpr int a = kNetwork<Wires>[K].first, b = kNetwork<Wires>[K].second;
  const T lo = lower(v[a], v[b]), hi = upper(v[a], v[b]);
  v[a] = lo;
  v[b] = hi;
}

// Every comparator with its slots fixed at compile time, on a copy of the values that can live in registers.
template <int Wires, class T, std::size_t... K, std::size_t... I>
void sort_wires(T* v, std::index_sequence<K...>, std::index_sequence<I...>) {
  T x[Wires] = {v[I]...};
  (exchange<Wires, K>(x), ...);
  ((v[I] = x[I]), ...);
}

template <int Wires, class T>
void sort_wires(T* v) {
  sort_wires<Wires>(v, std::make_index_sequence<kNetwork<Wires>.size()>(), std::make_index_sequence<Wires>());
}

// The network of each count from 1 to 16.
template <class T, int... Wires>
void sort_by_network(T* v, std::size_t n, std::integer_sequence<int, Wires...>) {
  using Sort = void (*)(T*);
  static constexpr Sort kSorts[] = {&sort_wires<Wires + 1, T>...};
  kSorts[n - 1](v);
}

// Whether the value leaves the median fixed by the values alone: no NaN, no negative zero. The tests are or-ed as
// whole numbers, both evaluated, so that the loop over the values has no branch on the data.
template <class T>
bool plain(T v) {
  return !(int{std::isnan(v)} | (int{v == T(0)} & int{std::signbit(v)}));
}

// `values` sorted into sorted[0 .. n-1] by the network of n values; false, and nothing sorted, for none or more
// than 16 values, or a NaN or a negative zero among them.
template <class T>
bool network_sorted(std::span<const T> values, T (&sorted)[16]) {
  const std::size_t n = values.size();
  if (n < 1 || n > 16) return false;
  bool unplain = false;
  for (std::size_t i = 0; i < n; ++i) {
    sorted[i] = values[i];
    unplain |= !plain(sorted[i]);
  }
  if (unplain) return false;
  sort_by_network(sorted, n, std::make_integer_sequence<int, 16>());
  return true;
}

// The k-th smallest (from 0) of n > 0 keys, the keys reordered; `any` and `all` the keys' bits or-ed and and-ed
// together. Each pass counts the keys by the 8 highest bits in which they still differ and keeps those that share
// the k-th's, so that bits every key holds alike (a sign, an exponent, equal values) cost no pass.
std::uint64_t select_key(std::uint64_t* keys, std::size_t n, std::size_t k, std::uint64_t any, std::uint64_t all) {
  constexpr int kBits = 8;
  constexpr std::uint64_t kMask = (1u << kBits) - 1;
  std::size_t counts[1 << kBits];
  while (any != all) {
    const int shift = std::max(63 - std::countl_zero(any ^ all) - (kBits - 1), 0);
    std::fill(std::begin(counts), std::end(counts), std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) ++counts[(keys[i] >> shift) & kMask];
    std::uint64_t digit = 0;
    while (k >= counts[digit]) k -= counts[digit++];
    // The keys with that digit, which hold the k-th, kept in front.
    std::size_t kept = 0;
    any = 0;
    all = ~std::uint64_t{0};
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t key = keys[i];
      const bool keep = ((key >> shift) & kMask) == digit;
      keys[kept] = key;
      kept += keep;
      any |= keep ? key : 0;
      all &= keep ? key : ~std::uint64_t{0};
    }
    n = kept;
  }
  return keys[0];
}

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// The key of a value (no NaN): unsigned, in the values' order (the bits of a negative value all flipped, the sign
// bit of any other set).
std::uint64_t key_of(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return bits ^ ((std::uint64_t{0} - (bits >> 63)) | kSignBit);
}
double value_of(std::uint64_t key) { return std::bit_cast<double>(key ^ (((key >> 63) - 1) | kSignBit)); }

// Below this many values a selection by partitioning costs less than the passes over the digits.
constexpr std::size_t kFewestToSelectByDigits = 512;

// The median of `values` (left as they are) by the network or the digits, into `median`; false, with nothing
// computed, where neither road is taken.
bool median_without_partitioning(std::span<const double> values, double& median) {
  const std::size_t n = values.size();
  if (n <= 16) {
    double v[16];
    if (!network_sorted(values, v)) return false;
    median = n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2] + v[n / 2 - 1]);
    return true;
  }
  if (n < kFewestToSelectByDigits) return false;
  thread_local std::vector<std::uint64_t> keys;
  keys.resize(n);
  // Without a branch on the data: a NaN's bits less the sign lie above an infinity's; a negative zero's bits are
  // the sign bit alone.
  constexpr std::uint64_t kInfinityBits = 0x7ff0000000000000;
  std::uint64_t any = 0, all = ~std::uint64_t{0};
  bool unplain = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(values[i]);
    unplain |= ((bits & ~kSignBit) > kInfinityBits) | (bits == kSignBit);
    keys[i] = key_of(values[i]);
    any |= keys[i];
    all &= keys[i];
  }
  if (unplain) return false;
  const std::uint64_t upper = select_key(keys.data(), n, n / 2, any, all);
  if (n % 2 == 1) {
    median = value_of(upper);
    return true;
  }
  // The largest value below the middle one: the middle one again where it is there twice (or all are equal).
  std::uint64_t lower = upper;
  if (any != all) {
    std::size_t below = 0;
    std::uint64_t largest_below = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t key = key_of(values[i]);
      below += key < upper;
      largest_below = std::max(largest_below, key < upper ? key : 0);
    }
    if (below == n / 2) lower = largest_below;
  }
  median = 0.5 * (value_of(upper) + value_of(lower));
  return true;
}

// The median by partitioning: the value of rank n/2 (from 0), for an even count its mean with the largest value
// below it; v (not empty) reordered.
double median_by_partitioning(std::vector<double>& v) {
  const std::size_t n = v.size();
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(v.begin(), mid, v.end());
  const double upper = *mid;
  if (n % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(v.begin(), mid));
}

}  // namespace median_roads
}  // namespace

double MedianInPlace(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  double median = 0.0;
  if (median_roads::median_without_partitioning(v, median)) return median;
  return median_roads::median_by_partitioning(v);
}

float UpperMedianInPlace(std::span<float> v) {
  const std::size_t n = v.size();
  if (n == 0) return 0.0f;
  float sorted[16];
  if (median_roads::network_sorted(std::span<const float>(v), sorted)) return sorted[n / 2];
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end());
  return v[n / 2];
}

void UpperMediansOf15(const float* const* rows, std::size_t count, float* medians) {
  constexpr int kWires = 15;
  auto one = [&](std::size_t k) {
    float v[kWires];
    std::copy(rows[k], rows[k] + kWires, v);
    medians[k] = UpperMedianInPlace(std::span<float>(v, kWires));
  };
  std::size_t k = 0;
#if defined(__SSE2__)
  // Four runs side by side, one in each lane, through the network of fifteen: on values without a NaN and a
  // negative zero (median_roads::plain, here lane by lane on the bits) min and max give the same bits whichever of
  // two equal values they take, so each lane's middle slot holds the sorted middle value.
  for (; k + 4 <= count; k += 4) {
    __m128 x[kWires];
    __m128i unplain = _mm_setzero_si128();
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff), infinity = _mm_set1_epi32(0x7f800000),
                  negative_zero = _mm_set1_epi32(static_cast<int>(0x80000000u));
    for (int j = 0; j < kWires; ++j) {
      x[j] = _mm_set_ps(rows[k + 3][j], rows[k + 2][j], rows[k + 1][j], rows[k][j]);
      const __m128i bits = _mm_castps_si128(x[j]);
      unplain = _mm_or_si128(unplain, _mm_cmpgt_epi32(_mm_and_si128(bits, magnitude), infinity));
      unplain = _mm_or_si128(unplain, _mm_cmpeq_epi32(bits, negative_zero));
    }
    if (_mm_movemask_epi8(unplain) != 0) {
      for (std::size_t i = k; i < k + 4; ++i) one(i);
      continue;
    }
    median_roads::sort_wires<kWires>(x);
    _mm_storeu_ps(medians + k, x[kWires / 2]);
  }
#endif
  for (; k < count; ++k) one(k);
}

RobustLocation MedianAndScaledMad(std::span<const double> values, std::vector<double>& work) {
  RobustLocation out;
  if (values.empty()) return out;
  if (!median_roads::median_without_partitioning(values, out.median)) {
    work.assign(values.begin(), values.end());
    out.median = median_roads::median_by_partitioning(work);
  }
  work.resize(values.size());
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
