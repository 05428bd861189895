// The gap-halving exchange sort and the running median's loop, shared by the library's MEDIANFILTER (double
// matrix rows) and the suite's numerics (numerics/sorting.hpp, RunningMedianWithHalfWidth on float spectra), so
// that all of them order and take medians alike.
#pragma once

#include <algorithm>
#include <utility>

namespace telk95 {

// The gap-halving exchange sort over 1-based positions 1..n: each gap is swept until a sweep exchanges nothing,
// the sweep shortened to the last exchange; only strictly greater keys move up.
template <class Key, class Exchange>
void GapHalvingSort(long n, Key key, Exchange exchange) {
  for (long gap = n / 2; gap > 0; gap /= 2) {
    long limit = n - gap;
    long last = 0;
    do {
      last = 0;
      for (long i = 1; i <= limit; ++i) {
        if (key(i) > key(i + gap)) {
          exchange(i, i + gap);
          last = i;
        }
      }
      limit = last - gap;
    } while (last != 0);
  }
}

// RunningMedianOfRun - running median of n values with half-width h
// Given:    input   T[n]
//           h, c    half-width and the rank (1-based) taken from each sorted window; the caller has checked
//                   h >= 0, 1 <= c <= 2h + 1 <= n
//           window  T[2h + 1] work
// Returned: output  T[n]: positions h+1..n-h (1-based) the c-th smallest of input[i-h..i+h], sorted by
//                   GapHalvingSort; positions 1..h copy the first median, n-h+1..n the last one (that of n-h).
template <class T>
void RunningMedianOfRun(const T* input, T* output, long n, long h, long c, T* window) {
  const long w = 2 * h + 1;
  for (long i = h + 1; i <= n - h; ++i) {
    std::copy(input + (i - h - 1), input + (i + h), window);
    GapHalvingSort(
        w, [&](long k) { return window[k - 1]; }, [&](long a, long b) { std::swap(window[a - 1], window[b - 1]); });
    output[i - 1] = window[c - 1];
  }
  for (long i = 1; i <= h; ++i) output[i - 1] = output[h];
  for (long i = n - h + 1; i <= n; ++i) output[i - 1] = output[n - h - 1];
}

}  // namespace telk95
