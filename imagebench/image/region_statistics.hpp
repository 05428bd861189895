// ComputeRegionStatistics: the statistics of one rectangle of a frame (total, extremes with their places, mean,
// deviations, variance, skewness, kurtosis and the intensity-weighted centre) and their fixed-width table line,
// as the group statistics window "Statistic info in Image(s)..." tabulates them for every frame of a group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/matrix.hpp"

namespace telk::imagebench {

// The numbers of one region. Positions are image pixels (column x, row y), 1-based.
struct RegionStatistics {
  double total = 0;          // S, the sum of the pixels
  double max = -1e38;        // the first largest pixel in scan order (rows from y1, within a row columns from x1)
  int max_x = 0, max_y = 0;
  double min = 1e38;         // the first smallest pixel
  int min_x = 0, min_y = 0;
  std::int64_t count = 0;    // N
  double mean = 0;
  double std_dev = 0;        // sqrt(V)
  double aver_dev = 0;       // sum |p - mean| / N
  double variance = 0;       // V = sum (p - mean)^2 / (N - 1); 0 for a single pixel
  double skewness = -1000;   // sum (p - mean)^3 / (N s^3); -1000 when V = 0
  double kurtosis = -1000;   // sum (p - mean)^4 / (N V^2) - 3; -1000 when V = 0
  bool has_centre = false;   // false when S = 0: the centre of mass has no value
  double centre_x = 0, centre_y = 0;  // sum p x / S, sum p y / S
};

// The statistics of columns x1..x2 and rows y1..y2 (inclusive, 1-based, x1 <= x2, y1 <= y2, inside the frame).
// Every pixel counts, blank pixels (1e30) too. Sums are taken in double precision, row by row, the rows added in
// order: the numbers are the same whatever the number of `threads` the rows are shared out among.
RegionStatistics MeasureRegion(const Matrix<float>& frame, int x1, int x2, int y1, int y2, std::size_t threads = 1);

// The table line of a region (without line end): the fields right-aligned in their widths, 178 characters when
// none overflows:
//   TotalSum (signed general form, 14) " " Max ("########.000", 12) " " x ("######", 6) ":" y (6) " "
//   MEAN ("##########.0000", 15) " " Min (12) " " x (6) ":" y (6) " " St.Deviation ("#######.0000", 12) " "
//   AverDev (12) "  " Variance (15) " " Skewness (12) " " Kurtosis (15) " " CenterMass x ("#######.00", 10) ":"
//   CenterMass y (10).
// A region whose total is 0 has no centre of mass: both of its fields read "n/a".
std::string RegionStatisticsLine(const RegionStatistics& s);

// The statistics of one region taken in two steps, for a reader that hands the rows over as it converts them:
// the first pass of each row (sums, extremes) while the row is fresh in cache, the second (the moments about the
// mean) once the whole frame is there. The numbers are those of MeasureRegion, whatever the order and the threads
// the rows come in.
class RegionMeasure {
 public:
  struct FirstPass;  // what the first pass takes from one row

  // Columns x1..x2 and rows y1..y2 (inclusive, 1-based, x1 <= x2, y1 <= y2).
  RegionMeasure(int x1, int x2, int y1, int y2);
  ~RegionMeasure();
  RegionMeasure(const RegionMeasure&) = delete;
  RegionMeasure& operator=(const RegionMeasure&) = delete;

  // The first pass over rows y .. y + count - 1 of the frame: `rows` points at column 1 of row y, the rows
  // `stride` pixels apart. Rows outside y1..y2 are passed over. Several threads may hand over disjoint rows at
  // once.
  void take_rows(const float* rows, std::size_t stride, int y, int count);

  // The numbers, once every row of y1..y2 has been taken: the second pass over `frame` on `threads` threads.
  RegionStatistics finish(const Matrix<float>& frame, std::size_t threads = 1) const;

 private:
  int x1_, x2_, y1_, y2_;
  std::vector<FirstPass> first_;  // row y at y - y1
};

// ComputeRegionStatistics - appends the statistics line of the region and CR LF to `text`.
void ComputeRegionStatistics(int x1, int x2, int y1, int y2, const Matrix<float>& frame, std::string& text,
                             std::size_t threads = 1);

// The heading line of the statistics table (without line end).
inline constexpr const char* kRegionStatisticsHeading =
    "       TotalSum       Max       at[x:y]            MEAN          Min      at[x:y]      St.Deviation    AverDev"
    "         Variance       Skewness       Kurtosis    CenterMass[x:y]";

}  // namespace telk::imagebench
