// Statistics of a region: see region_statistics.hpp.
#include "imagebench/image/region_statistics.hpp"

#include <cmath>
#include <cstddef>

#include "common/number_text.hpp"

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

RegionStatistics MeasureRegion(const Matrix<float>& frame, int x1, int x2, int y1, int y2) {
  RegionStatistics s;
  const int width = x2 - x1 + 1;
  s.count = static_cast<std::int64_t>(y2 - y1 + 1) * width;

  // First pass: total, extremes (first in scan order), and the moments of the centre of mass.
  double sum_px = 0, sum_py = 0;
  for (int y = y1; y <= y2; ++y) {
    const float* row = frame.line(static_cast<std::size_t>(y)) + (x1 - 1);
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
      if (v > s.max) {
        s.max = v;
        s.max_x = x1 + k;
        s.max_y = y;
      }
      if (v < s.min) {
        s.min = v;
        s.min_x = x1 + k;
        s.min_y = y;
      }
    }
    const double row_total = p.total();
    s.total += row_total;
    sum_px += px.total();
    sum_py += row_total * y;
  }
  const double n = static_cast<double>(s.count);
  s.mean = s.total / n;

  // Second pass: the central moments.
  double sum_abs = 0, sum2 = 0, sum3 = 0, sum4 = 0;
  for (int y = y1; y <= y2; ++y) {
    const float* row = frame.line(static_cast<std::size_t>(y)) + (x1 - 1);
    Lanes a, d2, d3, d4;
    int k = 0;
    for (; k + 4 <= width; k += 4)
      for (int l = 0; l < 4; ++l) {
        const double d = row[k + l] - s.mean;
        const double dd = d * d;
        a.v[l] += std::fabs(d);
        d2.v[l] += dd;
        d3.v[l] += dd * d;
        d4.v[l] += dd * dd;
      }
    for (; k < width; ++k) {
      const double d = row[k] - s.mean;
      a.v[0] += std::fabs(d);
      d2.v[0] += d * d;
      d3.v[0] += d * d * d;
      d4.v[0] += d * d * d * d;
    }
    sum_abs += a.total();
    sum2 += d2.total();
    sum3 += d3.total();
    sum4 += d4.total();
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

void ComputeRegionStatistics(int x1, int x2, int y1, int y2, const Matrix<float>& frame, std::string& text) {
  text += RegionStatisticsLine(MeasureRegion(frame, x1, x2, y1, y2));
  text += "\r\n";
}

}  // namespace telk::imagebench
