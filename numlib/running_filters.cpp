// Running filters along spectrum rows and across orders; the library's sorts and the vector median.

#include "numlib/include/running_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "numlib/gap_halving.hpp"
#include "numlib/include/telk95.h"

namespace {

// Element (i, r) of a matrix with leading dimension L, both 1-based.
inline std::size_t at(int64_t i, int64_t r, int64_t L) { return static_cast<std::size_t>((r - 1) * L + (i - 1)); }

// Checks shared by the row filters; records the failure and returns false when the window does not fit the row.
bool row_window_fits(const char* routine, int32_t L, int32_t r, int16_t h) {
  if (h < 0 || L <= 2 * static_cast<int32_t>(h) || r < 1) {
    telk95::fail(std::string(routine) + ": row length " + std::to_string(L) + " too short for half width " +
                 std::to_string(h) + " (or row " + std::to_string(r) + " invalid)");
    return false;
  }
  return true;
}

// Positions 1..h take the value at h+1 and L-h+1..L the value at L-h: the windows there would leave the row.
void copy_row_edges(double* row, int32_t L, int16_t h) {
  for (int32_t i = 0; i < h; ++i) row[i] = row[h];
  for (int32_t i = L - h; i < L; ++i) row[i] = row[L - h - 1];
}

// Non-recursive quicksort on 1-based segments with the caller's stacks (each of n entries: the pending segments
// are disjoint and at least two long, so at most n/2 are ever pending).
template <typename Index>
void quicksort(float* v1, int32_t n, Index* left, Index* right) {
  float* v = v1 - 1;  // 1-based view
  int32_t top = 0;
  left[0] = 1;
  right[0] = static_cast<Index>(n);
  top = 1;
  while (top > 0) {
    --top;
    int32_t l = left[top];
    int32_t r = right[top];
    while (l < r) {
      const float pivot = v[(l + r) / 2];
      int32_t i = l;
      int32_t j = r;
      do {
        while (i < r && v[i] < pivot) ++i;
        while (j > l && pivot < v[j]) --j;
        if (i <= j) {
          std::swap(v[i], v[j]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (i < r) {
        left[top] = static_cast<Index>(i);
        right[top] = static_cast<Index>(r);
        ++top;
      }
      r = j;
    }
  }
}

}  // namespace

extern "C" {

void SMOO(const double* src, double* dst, const int32_t* L, const int16_t* /*unused*/, const int32_t* r,
          const int16_t* h) {
  if (!row_window_fits("SMOO", *L, *r, *h)) return;
  const int32_t len = *L, half = *h;
  const double* s = src + at(1, *r, len);
  double* d = dst + at(1, *r, len);
  const double width = 2.0 * half + 1.0;
  for (int32_t i = half; i < len - half; ++i) {
    double sum = 0.0;
    for (int32_t j = i - half; j <= i + half; ++j) sum += s[j];
    d[i] = sum / width;
  }
  copy_row_edges(d, len, half);
}

void SIGMAP(const double* src, double* dst, const int32_t* L, const int16_t* /*unused*/, const int32_t* r,
            const int16_t* h) {
  if (*h < 2) {
    // The divisor 2h-2 would be zero (h = 1) or negative: no finite scatter exists.
    telk95::fail("SIGMAP: half width " + std::to_string(*h) + " gives the divisor 2h-2 <= 0; row left unchanged");
    return;
  }
  if (!row_window_fits("SIGMAP", *L, *r, *h)) return;
  const int32_t len = *L, half = *h;
  const double* s = src + at(1, *r, len);
  double* d = dst + at(1, *r, len);
  const double divisor = 2.0 * half - 2.0;
  for (int32_t i = half; i < len - half; ++i) {
    double sum = 0.0;
    for (int32_t j = i - half; j <= i + half; ++j) sum += s[j] * s[j];
    d[i] = std::sqrt(sum / divisor);
  }
  copy_row_edges(d, len, half);
}

void MEDIANFILTER(const double* src, double* dst, const int32_t* L, const int16_t* /*unused*/, const int32_t* r,
                  const int16_t* h, double* window, const int32_t* /*unused2*/) {
  if (!row_window_fits("MEDIANFILTER", *L, *r, *h)) return;
  const int32_t len = *L, half = *h;
  // The window is sorted by the suite's gap-halving sort; the edges copy the nearest median.
  telk95::RunningMedianOfRun(src + at(1, *r, len), dst + at(1, *r, len), len, half, half + 1, window);
}

void SMOO2(const double* src, double* dst, const int32_t* p, const int32_t* L, const int32_t* n, const int16_t* h,
           const double* ref) {
  const int32_t col = *p, lead = *L, rows = *n, half = *h;
  if (half < 0 || rows <= 2 * half || col < 1 || col > lead) {
    telk95::fail("SMOO2: " + std::to_string(rows) + " rows, half width " + std::to_string(half) + ", column " +
                 std::to_string(col) + " of " + std::to_string(lead) + ": no full window; column left unchanged");
    return;
  }
  auto S = [&](int32_t k) { return src[at(col, k, lead)]; };
  auto D = [&](int32_t k) -> double& { return dst[at(col, k, lead)]; };
  auto R = [&](int32_t k) { return ref[at(col, k, lead)]; };
  const double width = 2.0 * half + 1.0;
  for (int32_t k = half + 1; k <= rows - half; ++k) {
    double sum = 0.0;
    for (int32_t j = k - half; j <= k + half; ++j) sum += S(j);
    D(k) = sum / width;
  }
  for (int32_t k = 1; k <= half; ++k) D(k) = D(half + 1);

  // The last-rows rule needs rows 64 and 65 smoothed and the last h rows inside the last ten; the first-rows
  // rule needs rows 5..8, which steps 1 and 2 have set whenever there are 66 rows or more (rows > 2h).
  const bool last_rule = rows >= 66 && half <= 10 && half <= rows - 65;
  if (last_rule) {
    const double a = (D(64) + D(65)) / 2.0;
    const double b = (R(rows - 1) + R(rows)) / 2.0;
    for (int32_t k = rows - 9; k <= rows; ++k) D(k) = a + (k - 64.5) * (b - a) / (rows - 65);
  } else {
    for (int32_t k = rows - half + 1; k <= rows; ++k) D(k) = D(rows - half);
  }
  if (rows >= 66) {
    const double c = (D(5) + D(6)) / 2.0;
    const double d = (D(7) + D(8)) / 2.0;
    for (int32_t k = 1; k <= 4; ++k) D(k) = c + (k - 5.5) * (d - c) / 2.0;
  }
}

void MEDIANVALUE(const int16_t* n, float* v, float* median, int16_t* left, int16_t* right) {
  if (*n < 1) {
    telk95::fail("MEDIANVALUE: empty vector (n = " + std::to_string(*n) + "); median left unchanged");
    return;
  }
  quicksort(v, *n, left, right);
  *median = v[*n / 2];
}

}  // extern "C"
