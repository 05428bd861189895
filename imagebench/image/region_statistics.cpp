// Statistics of a region: see region_statistics.hpp.
#include "imagebench/image/region_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/number_text.hpp"
#include "common/parallel.hpp"
#include "numlib/vector_clones.hpp"

namespace telk::imagebench {

// What the first pass takes from one row: its sums and its first extremes (kept only when beyond the starting
// values of RegionStatistics, as a scan of the whole region keeps them).
struct RegionMeasure::FirstPass {
  double total = 0, px = 0;
  double max = RegionStatistics{}.max, min = RegionStatistics{}.min;
  int max_x = 0, min_x = 0;
};

namespace {

using FirstPassRow = RegionMeasure::FirstPass;

// Four running sums taken over the pixels of a row in turn (lane k gets pixels k, k + 4, ...): the rows of a big
// frame then go through the pipeline without one long chain of dependent additions. The lanes are added when
// the row ends, so the result differs from a single chain only in the rounding of non-integer data. The four
// lanes are one vector (one AVX2 register, two SSE2 ones), each lane with its own IEEE arithmetic.
typedef double Double4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));
typedef std::uint64_t Bits4 __attribute__((vector_size(32)));

double lanes_total(const Double4& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// A pixel as the statistics take it, one or four at a time: an infinite one, like NaN, has no level and gives NaN
// (x - x is 0 for every finite x and NaN for an infinity; written so, the vector loops stay vector code).
template <typename T>
inline T level(const T& v) {
  return (v - v) + v;
}

// Pixels k .. k + 3 of a row as doubles, infinities as NaN (the vectors go by reference: passed by value they would
// change the ABI between the builds of the clones).
inline void four_pixels(const float* row, int k, Double4& into) {
  Float4 f;
  std::memcpy(&f, row + k, sizeof f);
  into = __builtin_convertvector(level(f), Double4);
}

}  // namespace

namespace {

// The first place of `value` (a pixel of the row) in row[0..width-1], blocks of pixels compared at once.
TELK_VECTOR_CLONES int first_place(const float* row, int width, float value) {
  constexpr int kBlock = 32;
  int k = 0;
  for (; k + kBlock <= width; k += kBlock) {
    int seen = 0;
    for (int l = 0; l < kBlock; ++l) seen += row[k + l] == value ? 1 : 0;
    if (seen > 0) break;
  }
  while (row[k] != value) ++k;
  return k;
}

// Built for AVX2 as well, where the four lanes are one register.
TELK_VECTOR_CLONES FirstPassRow first_pass_row(const float* row, int x1, int width) {
  FirstPassRow r;
  Double4 p{}, px{};
  // The columns as doubles, counted up by whole numbers: exactly x1 + k + l.
  Double4 x = Double4{0.0, 1.0, 2.0, 3.0} + x1;
  int k = 0;
  for (; k + 4 <= width; k += 4) {
    Double4 v;
    four_pixels(row, k, v);
    p += v;
    px += v * x;
    x += 4.0;
  }
  for (; k < width; ++k) {
    p[0] += level(row[k]);
    px[0] += static_cast<double>(level(row[k])) * (x1 + k);
  }
  // Extremes: a strictly larger (smaller) pixel replaces the one kept, so ties keep the first and NaN never
  // enters. The row's largest and smallest pixels are taken in lanes (NaN passed over), then the first place
  // of each; they count when beyond the starting values.
  constexpr int kWidth = 16;
  float hi[kWidth], lo[kWidth];
  for (int l = 0; l < kWidth; ++l) {
    hi[l] = -std::numeric_limits<float>::infinity();
    lo[l] = std::numeric_limits<float>::infinity();
  }
  for (k = 0; k + kWidth <= width; k += kWidth)
    for (int l = 0; l < kWidth; ++l) {
      const float v = level(row[k + l]);
      hi[l] = hi[l] < v ? v : hi[l];
      lo[l] = v < lo[l] ? v : lo[l];
    }
  for (; k < width; ++k) {
    const float v = level(row[k]);
    hi[0] = hi[0] < v ? v : hi[0];
    lo[0] = v < lo[0] ? v : lo[0];
  }
  float largest = hi[0], smallest = lo[0];
  for (int l = 1; l < kWidth; ++l) {
    largest = largest < hi[l] ? hi[l] : largest;
    smallest = lo[l] < smallest ? lo[l] : smallest;
  }
  if (static_cast<double>(largest) > r.max) {
    const int at = first_place(row, width, largest);
    r.max = row[at];  // of equal values (+0 and -0), the first one's
    r.max_x = x1 + at;
  }
  if (static_cast<double>(smallest) < r.min) {
    const int at = first_place(row, width, smallest);
    r.min = row[at];
    r.min_x = x1 + at;
  }
  r.total = lanes_total(p);
  r.px = lanes_total(px);
  return r;
}

// The central moments of one row.
struct SecondPassRow {
  double abs = 0, d2 = 0, d3 = 0, d4 = 0;
};

// The running central moments of one row in four lanes (vectors by reference, as four_pixels takes them).
struct RowMoments {
  Double4 a{}, d2{}, d3{}, d4{};

  // Four pixels less the mean.
  inline void take(const Double4& d) {
    const Bits4 magnitude = Bits4{} + 0x7fffffffffffffffULL;  // |d| as std::fabs takes it: the sign bit cleared
    const Double4 dd = d * d;
    a += reinterpret_cast<Double4>(reinterpret_cast<Bits4>(d) & magnitude);
    d2 += dd;
    d3 += dd * d;
    d4 += dd * dd;
  }
  // One pixel of the row's tail less the mean, into lane 0.
  inline void take_one(double d) {
    a[0] += std::fabs(d);
    d2[0] += d * d;
    d3[0] += d * d * d;
    d4[0] += d * d * d * d;
  }
  SecondPassRow sums() const { return {lanes_total(a), lanes_total(d2), lanes_total(d3), lanes_total(d4)}; }
};

TELK_VECTOR_CLONES SecondPassRow second_pass_row(const float* row, int width, double mean) {
  RowMoments m;
  int k = 0;
  for (; k + 4 <= width; k += 4) {
    Double4 d;
    four_pixels(row, k, d);
    d -= mean;
    m.take(d);
  }
  for (; k < width; ++k) m.take_one(level(row[k]) - mean);
  return m.sums();
}

// The central moments of two rows at once, each exactly as second_pass_row takes it: the two rows' sums are
// independent chains, which the processor runs side by side (one row's additions wait on each other).
TELK_VECTOR_CLONES void second_pass_two_rows(const float* row0, const float* row1, int width, double mean,
                                             SecondPassRow& r0, SecondPassRow& r1) {
  RowMoments m0, m1;
  int k = 0;
  for (; k + 4 <= width; k += 4) {
    Double4 d, e;
    four_pixels(row0, k, d);
    four_pixels(row1, k, e);
    d -= mean;
    e -= mean;
    m0.take(d);
    m1.take(e);
  }
  for (; k < width; ++k) {
    m0.take_one(level(row0[k]) - mean);
    m1.take_one(level(row1[k]) - mean);
  }
  r0 = m0.sums();
  r1 = m1.sums();
}

// Calls row_work(y) for every row y1..y2, blocks of rows shared out among `threads` threads.
template <class RowWork>
void for_each_row(int y1, int y2, std::size_t threads, RowWork row_work) {
  constexpr int kBlockRows = 16;
  const std::size_t blocks = static_cast<std::size_t>((y2 - y1 + kBlockRows) / kBlockRows);
  for_each_in_parallel(
      blocks,
      [&](std::size_t b) {
        const int from = y1 + static_cast<int>(b) * kBlockRows;
        for (int y = from; y <= std::min(y2, from + kBlockRows - 1); ++y) row_work(y);
      },
      std::max<std::size_t>(threads, 1));
}

}  // namespace

RegionMeasure::RegionMeasure(int x1, int x2, int y1, int y2)
    : x1_(x1), x2_(x2), y1_(y1), y2_(y2), first_(static_cast<std::size_t>(std::max(0, y2 - y1 + 1))) {}

RegionMeasure::~RegionMeasure() = default;

void RegionMeasure::take_rows(const float* rows, std::size_t stride, int y, int count) {
  const int from = std::max(y, y1_), to = std::min(y + count - 1, y2_);
  for (int r = from; r <= to; ++r)
    first_[static_cast<std::size_t>(r - y1_)] = first_pass_row(rows + static_cast<std::size_t>(r - y) * stride + (x1_ - 1), x1_, x2_ - x1_ + 1);
}

RegionStatistics RegionMeasure::finish(const Matrix<float>& frame, std::size_t threads) const {
  const int x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
  RegionStatistics s;
  const int width = x2 - x1 + 1;
  s.count = static_cast<std::int64_t>(y2 - y1 + 1) * width;
  // Each row is summed on its own (on any thread); the rows are then added in order, so the numbers do not
  // depend on the number of threads.
  const std::size_t rows = static_cast<std::size_t>(y2 - y1 + 1);

  // First pass (taken row by row): total, extremes (first in scan order), and the moments of the centre of mass.
  double sum_px = 0, sum_py = 0;
  for (int y = y1; y <= y2; ++y) {
    const FirstPassRow& r = first_[static_cast<std::size_t>(y - y1)];
    if (r.max > s.max) {
      s.max = r.max;
      s.max_x = r.max_x;
      s.max_y = y;
    }
    if (r.min < s.min) {
      s.min = r.min;
      s.min_x = r.min_x;
      s.min_y = y;
    }
    s.total += r.total;
    sum_px += r.px;
    sum_py += r.total * y;
  }
  const double n = static_cast<double>(s.count);
  s.mean = s.total / n;

  // Second pass: the central moments.
  std::vector<SecondPassRow> second(rows);
  const double mean = s.mean;
  // Rows in pairs (a block's rows stay on one thread), the last of an odd block alone.
  constexpr int kPairBlockRows = 16;
  const std::size_t blocks = static_cast<std::size_t>((y2 - y1 + kPairBlockRows) / kPairBlockRows);
  for_each_in_parallel(
      blocks,
      [&](std::size_t b) {
        const int from = y1 + static_cast<int>(b) * kPairBlockRows, to = std::min(y2, from + kPairBlockRows - 1);
        int y = from;
        for (; y + 1 <= to; y += 2)
          second_pass_two_rows(frame.line(static_cast<std::size_t>(y)) + (x1 - 1),
                               frame.line(static_cast<std::size_t>(y + 1)) + (x1 - 1), width, mean,
                               second[static_cast<std::size_t>(y - y1)], second[static_cast<std::size_t>(y + 1 - y1)]);
        if (y == to)
          second[static_cast<std::size_t>(y - y1)] =
              second_pass_row(frame.line(static_cast<std::size_t>(y)) + (x1 - 1), width, mean);
      },
      std::max<std::size_t>(threads, 1));
  double sum_abs = 0, sum2 = 0, sum3 = 0, sum4 = 0;
  for (const SecondPassRow& r : second) {
    sum_abs += r.abs;
    sum2 += r.d2;
    sum3 += r.d3;
    sum4 += r.d4;
  }
  s.aver_dev = sum_abs / n;
  s.variance = s.count > 1 ? sum2 / (n - 1) : 0.0;
  s.std_dev = std::sqrt(s.variance);
  if (s.variance != 0) {
    s.skewness = sum3 / (n * s.std_dev * s.std_dev * s.std_dev);
    s.kurtosis = sum4 / (n * s.variance * s.variance) - 3;
  }
  if (s.total != 0) {
    s.has_centre = true;
    s.centre_x = sum_px / s.total;
    s.centre_y = sum_py / s.total;
  }
  return s;
}

RegionStatistics MeasureRegion(const Matrix<float>& frame, int x1, int x2, int y1, int y2, std::size_t threads) {
  RegionMeasure measure(x1, x2, y1, y2);
  for_each_row(y1, y2, threads,
               [&](int y) { measure.take_rows(frame.line(static_cast<std::size_t>(y)), frame.size1(), y, 1); });
  return measure.finish(frame, threads);
}

std::string RegionStatisticsLine(const RegionStatistics& s) {
  using text::format_pattern;
  using text::right_align;
  std::string line;
  line += right_align(text::signed_text(s.total, text::FloatWidth::Double), 14) + " ";
  line += right_align(format_pattern(s.max, "########.000"), 12) + " ";
  line += right_align(format_pattern(s.max_x, "######"), 6) + ":";
  line += right_align(format_pattern(s.max_y, "######"), 6) + " ";
  line += right_align(format_pattern(s.mean, "##########.0000"), 15) + " ";
  line += right_align(format_pattern(s.min, "########.000"), 12) + " ";
  line += right_align(format_pattern(s.min_x, "######"), 6) + ":";
  line += right_align(format_pattern(s.min_y, "######"), 6) + " ";
  line += right_align(format_pattern(s.std_dev, "#######.0000"), 12) + " ";
  line += right_align(format_pattern(s.aver_dev, "#######.0000"), 12) + "  ";
  line += right_align(format_pattern(s.variance, "##########.0000"), 15) + " ";
  line += right_align(format_pattern(s.skewness, "#######.0000"), 12) + " ";
  line += right_align(format_pattern(s.kurtosis, "##########.0000"), 15) + " ";
  line += right_align(s.has_centre ? format_pattern(s.centre_x, "#######.00") : "n/a", 10) + ":";
  line += right_align(s.has_centre ? format_pattern(s.centre_y, "#######.00") : "n/a", 10);
  return line;
}

void ComputeRegionStatistics(int x1, int x2, int y1, int y2, const Matrix<float>& frame, std::string& text,
                             std::size_t threads) {
  text += RegionStatisticsLine(MeasureRegion(frame, x1, x2, y1, y2, threads));
  text += "\r\n";
}

}  // namespace telk::imagebench
