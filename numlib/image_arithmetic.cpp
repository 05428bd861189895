// Image arithmetic and per-column statistics.

#include "numlib/include/image_arithmetic.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "numlib/include/pixel_conversion.h"
#include "numlib/include/telk95.h"
#include "numlib/vector_clones.hpp"

namespace {

// Batcher's odd-even merge sort network for n values (comparators put the smaller value at the lower index, so
// dropping those that reach beyond n sorts any n, as if the missing values were +infinity).
std::vector<std::pair<int, int>> merge_network(int n) {
  std::vector<std::pair<int, int>> net;
  for (int p = 1; p < n; p += p)
    for (int k = p; k > 0; k /= 2)
      for (int j = k % p; j < n - k; j += 2 * k)
        for (int i = 0; i < std::min(k, n - j - k); ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) net.emplace_back(i + j, i + j + k);
  return net;
}

// The comparators of the sorting network that the middle value depends on: walking back from the end, a
// comparator is kept when one of its outputs is still needed, and then both its inputs are needed.
std::vector<std::pair<int, int>> median_network(int n) {
  const auto full = merge_network(n);
  std::vector<bool> needed(static_cast<std::size_t>(n), false);
  needed[static_cast<std::size_t>(n / 2)] = true;
  std::vector<std::pair<int, int>> kept;
  for (auto it = full.rbegin(); it != full.rend(); ++it) {
    if (!needed[it->first] && !needed[it->second]) continue;
    needed[it->first] = needed[it->second] = true;
    kept.push_back(*it);
  }
  return {kept.rbegin(), kept.rend()};
}

// Column medians of few rows (frames of a stack): a block of columns sorted lane by lane with the network, which
// the compiler turns into vector minimum/maximum instructions. Gives the same value as sorting each column.
constexpr int kNetworkRows = 32;
constexpr std::size_t kLanes = 256;

// One comparator of the network across all lanes: minimum to `lo`, maximum to `hi` (the two rows never overlap).
// Built for AVX2 as well where the processor has it; the plain x86-64 form uses SSE.
TELK_VECTOR_CLONES void compare_lanes(float* __restrict lo, float* __restrict hi) {
  for (std::size_t l = 0; l < kLanes; ++l) {
    const float x = lo[l], y = hi[l];
    lo[l] = std::min(x, y);
    hi[l] = std::max(x, y);
  }
}

void medians_by_network(std::size_t columns, int rows, const float* image, float* result) {
  static std::vector<std::pair<int, int>> net;
  static int net_rows = -1;
  if (net_rows != rows) {
    net = median_network(rows);
    net_rows = rows;
  }
  alignas(64) static float block[kNetworkRows * kLanes];
  const int middle = rows / 2;
  for (std::size_t c0 = 0; c0 < columns; c0 += kLanes) {
    const std::size_t lanes = std::min(kLanes, columns - c0);
    for (int r = 0; r < rows; ++r) {
      const float* src = image + static_cast<std::size_t>(r) * columns + c0;
      std::copy(src, src + lanes, block + r * kLanes);
    }
    for (auto [a, b] : net) compare_lanes(block + a * kLanes, block + b * kLanes);
    std::copy(block + middle * kLanes, block + middle * kLanes + lanes, result + c0);
  }
}

}  // namespace

extern "C" {

void FINDGAIN1(const int16_t* x1, const int16_t* x2, const int16_t* y1, const int16_t* y2, double* S1, double* S2,
               double* S3, double* S4, double* S5, double* S6, const int16_t* columns, const int16_t* /*rows*/,
               const float* A, const float* B, const float* C, const float* D, double* D1, double* D2) {
  const int32_t ix1 = *x1, ix2 = *x2, iy1 = *y1, iy2 = *y2, nc = *columns;
  if (ix1 < 1 || iy1 < 1 || ix2 < ix1 || iy2 < iy1 || ix2 > nc) return;
  const std::size_t box_width = static_cast<std::size_t>(ix2 - ix1 + 1);
  for (int32_t j = iy1; j <= iy2; ++j) {
    for (int32_t i = ix1; i <= ix2; ++i) {
      const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nc) + (i - 1);
      const std::size_t d = static_cast<std::size_t>(j - iy1) * box_width + static_cast<std::size_t>(i - ix1);
      *S1 += A[k];
      *S2 += B[k];
      *S3 += C[k];
      *S4 += D[k];
      D1[d] = static_cast<double>(A[k]) - B[k];
      *S5 += D1[d];
      D2[d] = static_cast<double>(C[k]) - D[k];
      *S6 += D2[d];
    }
  }
}

void SUBTIMAGE(const int32_t* n, float* image, const float* subtrahend) {
  for (int32_t k = 0; k < *n; ++k) image[k] -= subtrahend[k];
}

void DIVIMAGE(const int32_t* n, const double* constant, float* image, float* flat) {
  const double limit = telk95::kFloatGuard;
  for (int32_t k = 0; k < *n; ++k) {
    if (flat[k] == 0.0f) flat[k] = 1.0f;
    const double v = static_cast<double>(image[k]) * *constant / flat[k];
    image[k] = static_cast<float>(std::clamp(v, -limit, limit));
  }
}

void MEDIANFILT(const int32_t* columns, const int16_t* rows, float* work, const float* image, float* result) {
  const int32_t nr = *rows;
  if (*columns <= 0) return;
  if (nr < 1) {
    telk95::fail("MEDIANFILT: no rows (" + std::to_string(nr) + "); result left unchanged");
    return;
  }
  const std::size_t nc = static_cast<std::size_t>(*columns);
  if (nr <= kNetworkRows) {
    medians_by_network(nc, nr, image, result);
    return;
  }
  for (std::size_t c = 0; c < nc; ++c) {
    for (int32_t r = 0; r < nr; ++r) work[r] = image[static_cast<std::size_t>(r) * nc + c];
    std::nth_element(work, work + nr / 2, work + nr);
    result[c] = work[nr / 2];
  }
}

void AVEOFIMG(const int32_t* columns, const int16_t* rows, float* work, const float* image, float* result) {
  const int32_t nr = *rows;
  if (*columns <= 0) return;
  const int32_t m = nr - nr / 10 - 1;
  if (m < 1) {
    telk95::fail("AVEOFIMG: " + std::to_string(nr) + " rows leave no value to average; result left unchanged");
    return;
  }
  const std::size_t nc = static_cast<std::size_t>(*columns);
  for (std::size_t c = 0; c < nc; ++c) {
    for (int32_t r = 0; r < nr; ++r) work[r] = image[static_cast<std::size_t>(r) * nc + c];
    std::sort(work, work + nr);
    double sum = 0.0;
    for (int32_t r = 0; r < m; ++r) sum += work[r];
    result[c] = static_cast<float>(sum / m);
  }
}

}  // extern "C"
