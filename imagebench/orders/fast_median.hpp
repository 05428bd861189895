// FastMedian - medians and robust sigmas to the bit of numerics::MedianInPlace and MedianAndScaledMad, in less
// time where the values allow it: up to 16 values by a sorting network (Batcher's odd-even merge sort of 16
// slots, the slots beyond the values holding +inf), with no branch on the data where a selection by partitioning
// mispredicts most of its branches (the tracer takes one for every row of every window it cuts); more values by
// selecting the middle one digit by digit of the values' bits, as unsigned keys in the values' order (the trace
// fits take the robust sigma of 2048 departures at every pass); between them MedianInPlace itself.
//
// Each result is fixed by the values alone wherever there is no NaN and no negative zero among them (equal values
// then have equal bits), and is then the same: otherwise MedianInPlace itself is taken.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "numerics/robust_statistics.hpp"

namespace telk::orders {

namespace small_median_detail {

// The 63 comparators of Batcher's odd-even merge sort of 16 slots.
constexpr auto kNetwork = [] {
  std::array<std::pair<int, int>, 63> pairs{};
  std::size_t n = 0;
  for (int p = 1; p < 16; p *= 2)
    for (int k = p; k >= 1; k /= 2)
      for (int j = k % p; j + k < 16; j += 2 * k)
        for (int i = 0; i < k && i + j + k < 16; ++i)
          if ((i + j) / (p * 2) == (i + j + k) / (p * 2)) pairs[n++] = {i + j, i + j + k};
  return pairs;
}();

template <std::size_t K, class T>
void exchange(T* v) {
  constexpr int a = kNetwork[K].first, b = kNetwork[K].second;
  const T lo = std::min(v[a], v[b]), hi = std::max(v[a], v[b]);
  v[a] = lo;
  v[b] = hi;
}

// Every comparator with its slots fixed at compile time, so that the slots can live in registers.
template <class T, std::size_t... K>
void sort16(T* v, std::index_sequence<K...>) {
  (exchange<K>(v), ...);
}

template <class T>
void sort16(T* v) {
  sort16(v, std::make_index_sequence<kNetwork.size()>());
}

// Whether the network's median is fixed by the values alone: no NaN, no negative zero.
template <class T>
bool plain(T v) {
  return !std::isnan(v) && !(v == T(0) && std::signbit(v));
}

}  // namespace small_median_detail

// SmallSorted - `values` sorted into sorted[0 .. n-1] (sorted[n ..] +inf) by the network; false (and nothing
// sorted) for none or more than 16 values, or a NaN or a negative zero among them.
template <class T>
bool SmallSorted(std::span<const T> values, T (&sorted)[16]) {
  using namespace small_median_detail;
  const std::size_t n = values.size();
  if (n < 1 || n > 16) return false;
  bool network = true;
  for (std::size_t i = 0; i < 16; ++i) {
    sorted[i] = i < n ? values[i] : std::numeric_limits<T>::infinity();
    if (i < n) network = network && plain(sorted[i]);
  }
  if (!network) return false;
  sort16(sorted);
  return true;
}

// SmallMedian - the median of `values` (MedianInPlace's, without reordering them).
template <class T>
double SmallMedian(std::span<const T> values) {
  const std::size_t n = values.size();
  T v[16];
  if (!SmallSorted(values, v)) {
    std::vector<double> work(values.begin(), values.end());
    return numerics::MedianInPlace(work);
  }
  const double upper = v[n / 2];
  if (n % 2 == 1) return upper;
  return 0.5 * (upper + static_cast<double>(v[n / 2 - 1]));
}

namespace small_median_detail {

// The k-th smallest (from 0) of n > 0 keys, the keys reordered; `counts` scratch.
inline std::uint64_t select_key(std::uint64_t* keys, std::size_t n, std::size_t k) {
  constexpr int kBits = 8;
  std::size_t counts[1 << kBits];
  for (int shift = 64 - kBits; n > 1; shift -= kBits) {
    std::fill(std::begin(counts), std::end(counts), std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) ++counts[(keys[i] >> shift) & ((1u << kBits) - 1)];
    std::size_t digit = 0;
    while (k >= counts[digit]) k -= counts[digit++];
    // The keys with that digit, which hold the k-th, kept in front.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (((keys[i] >> shift) & ((1u << kBits) - 1)) == digit) keys[kept++] = keys[i];
    n = kept;
    if (shift == 0) break;  // every digit taken: the keys left are equal
  }
  return keys[0];
}

// The key of a value (no NaN): unsigned, in the values' order.
inline std::uint64_t key_of(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}
inline double value_of(std::uint64_t key) {
  const std::uint64_t bits = key >> 63 ? key & ~(std::uint64_t{1} << 63) : ~key;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace small_median_detail

// Below this many values a selection by partitioning costs less than the passes over the digits.
constexpr std::size_t kFewestToSelectByDigits = 512;

// FastMedian - MedianInPlace's median of `values`, which are left as they are; `keys` scratch.
inline double FastMedian(std::span<const double> values, std::vector<std::uint64_t>& keys) {
  using namespace small_median_detail;
  const std::size_t n = values.size();
  if (n <= 16) return SmallMedian(values);
  if (n < kFewestToSelectByDigits) {
    std::vector<double> work(values.begin(), values.end());
    return numerics::MedianInPlace(work);
  }
  keys.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!plain(values[i])) {
      std::vector<double> work(values.begin(), values.end());
      return numerics::MedianInPlace(work);
    }
    keys[i] = key_of(values[i]);
  }
  const std::uint64_t upper = select_key(keys.data(), n, n / 2);
  if (n % 2 == 1) return value_of(upper);
  // The largest value below the middle one: the middle one again where it is there twice.
  std::size_t below = 0;
  std::uint64_t lower = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t key = key_of(values[i]);
    if (key < upper) {
      ++below;
      lower = std::max(lower, key);
    }
  }
  if (below < n / 2) lower = upper;
  return 0.5 * (value_of(upper) + value_of(lower));
}

// FastMedianAndScaledMad - numerics::MedianAndScaledMad of `values`; `work` scratch.
inline numerics::RobustLocation FastMedianAndScaledMad(std::span<const double> values, std::vector<double>& work) {
  numerics::RobustLocation out;
  if (values.empty()) return out;
  thread_local std::vector<std::uint64_t> keys;
  out.median = FastMedian(values, keys);
  work.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) work[i] = std::fabs(values[i] - out.median);
  // 1.4826 = 1 / the 75th percentile of a standard normal distribution.
  out.sigma = 1.4826 * FastMedian(work, keys);
  return out;
}

}  // namespace telk::orders
