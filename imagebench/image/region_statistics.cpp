// Statistics of a region: see region_statistics.hpp.
#include "imagebench/image/region_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/number_text.hpp"
#include "common/parallel.hpp"

namespace telk::imagebench {

namespace {

// Four running sums taken over the pixels of a row in turn (lane k gets pixels k, k + 4, ...): the rows of a big
// frame then go through the pipeline without one long chain of dependent additions. The lanes are added when
// the row ends, so the result differs from a single chain only in the rounding of non-integer data.
struct Lanes {
  double v[4] = {0, 0, 0, 0};
  double total() const { return (v[0] + v[1]) + (v[2] + v[3]); }
};

}  // namespace

namespace {

// What the first pass takes from one row: its sums and its first extremes (kept only when beyond the starting
// values of RegionStatistics, as a scan of the whole region keeps them).
struct FirstPassRow {
  double total = 0, px = 0;
  double max = RegionStatistics{}.max, min = RegionStatistics{}.min;
  int max_x = 0, min_x = 0;
};

FirstPassRow first_pass_row(const float* row, int x1, int width) {
  FirstPassRow r;
  Lanes p, px;
  int k = 0;
  for (; k + 4 <= width; k += 4)
    for (int l = 0; l < 4; ++l) {
      const double v = row[k + l];
      p.v[l] += v;
      px.v[l] += v * (x1 + k + l);
    }
  for (; k < width; ++k) {
    p.v[0] += row[k];
    px.v[0] += static_cast<double>(row[k]) * (x1 + k);
  }
  // Extremes: a strictly larger (smaller) pixel replaces the one kept, so ties keep the first.
  for (k = 0; k < width; ++k) {
    const double v = row[k];
    if (v > r.max) {
      r.max = v;
      r.max_x = x1 + k;
    }
    if (v < r.min) {
      r.min = v;
      r.min_x = x1 + k;
    }
  }
  r.total = p.total();
  r.px = px.total();
  return r;
}

// The central moments of one row.
struct SecondPassRow {
  double abs = 0, d2 = 0, d3 = 0, d4 = 0;
};

SecondPassRow second_pass_row(const float* row, int width, double mean) {
  Lanes a, d2, d3, d4;
  int k = 0;
  for (; k + 4 <= width; k += 4)
    for (int l = 0; l < 4; ++l) {
      const double d = row[k + l] - mean;
      const double dd = d * d;
      a.v[l] += std::fabs(d);
      d2.v[l] += dd;
      d3.v[l] += dd * d;
      d4.v[l] += dd * dd;
    }
  for (; k < width; ++k) {
    const double d = row[k] - mean;
    a.v[0] += std::fabs(d);
    d2.v[0] += d * d;
    d3.v[0] += d * d * d;
    d4.v[0] += d * d * d * d;
  }
  return {a.total(), d2.total(), d3.total(), d4.total()};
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

RegionStatistics MeasureRegion(const Matrix<float>& frame, int x1, int x2, int y1, int y2, std::size_t threads) {
  RegionStatistics s;
  const int width = x2 - x1 + 1;
  s.count = static_cast<std::int64_t>(y2 - y1 + 1) * width;
  // Each row is summed on its own (on any thread); the rows are then added in order, so the numbers do not
  // depend on the number of threads.
  const std::size_t rows = static_cast<std::size_t>(y2 - y1 + 1);

  // First pass: total, extremes (first in scan order), and the moments of the centre of mass.
  std::vector<FirstPassRow> first(rows);
  for_each_row(y1, y2, threads, [&](int y) {
    first[static_cast<std::size_t>(y - y1)] =
        first_pass_row(frame.line(static_cast<std::size_t>(y)) + (x1 - 1), x1, width);
  });
  double sum_px = 0, sum_py = 0;
  for (int y = y1; y <= y2; ++y) {
    const FirstPassRow& r = first[static_cast<std::size_t>(y - y1)];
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
  for_each_row(y1, y2, threads, [&](int y) {
    second[static_cast<std::size_t>(y - y1)] =
        second_pass_row(frame.line(static_cast<std::size_t>(y)) + (x1 - 1), width, mean);
  });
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
