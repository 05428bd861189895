// Texts of the chunk cross-correlation results: report lines and blocks, summary rows, nightly means, the CCF
// table; and how a chunk without a valid fit is kept out of every list.
#include "specbench/velocity/chunk_outputs.hpp"

#include <gtest/gtest.h>

#include "specbench/velocity/chunk_run.hpp"

namespace telk::specbench {
namespace {

ChunkShift chunk(double shift, double error, bool valid, int16_t order = 1) {
  ChunkShift c;
  c.shift_kms = shift;
  c.error_kms = error;
  c.valid = valid;
  c.location = {order, 78, 231, 5000.0, 5010.0};
  return c;
}

TEST(ChunkReport, LinesAndBlocks) {
  EXPECT_EQ(ChunkReportLine(3, chunk(-1.5, 0.25, true, 7), 2),
            "  3      -1.50000 0.25000  007      78     231  5005.000");
  EXPECT_EQ(ChunkReportLine(12, chunk(7.849761, 0.0389, true, 10), 1),
            " 12       7.84976 0.03890 010      78     231  5005.000");
  EXPECT_EQ(ChunkReportLine(6, chunk(0, 0, false), 2), "  6  no valid fit   001      78     231  5005.000");
  ChunkStatistics s;
  s.count = 3;
  s.mean = 2.333333;
  s.sd = 1.527525;
  s.weighted_mean = 1.666667;
  s.weighted_error = 0.781736;
  EXPECT_EQ(ChunkStatisticsBlock(s),
            "N = 3\r\n... With X Only(no errors taken into account ...\r\n"
            "MeanErr of a Single meassurement = 1.5275E+000\r\n"
            "If it >> than given individual errors, it\r\n means that individual errors are too optimistic!\r\n\r\n"
            "   Simple Mean = 2.3333E+000 +/- 8.8192E-001\r\n" +
                std::string(44, '-') + "\r\n Weighted Mean = 1.6667E+000 +/- 7.8174E-001\r\n" +
                std::string(44, '-') + "\r\n\r\n");
  EXPECT_EQ(ThArStatisticsBlock(s),
            "  ThAr \r\nN = 3\r\nMeanErr of a Single meassurement = 1.5275E+000\r\n"
            "   Simple Mean = 2.3333E+000 +/- 8.8192E-001\r\n" +
                std::string(44, '-') + "\r\n Weighted Mean = 1.6667E+000 +/- 7.8174E-001\r\n" +
                std::string(44, '-') + "\r\n\r\n");
}

TEST(ChunkReport, AnInvalidFitIsInNoList) {
  // Five chunks near 1 km/s and one whose fit is not valid (the run stores it as 0 +- 0): the raw and the clean
  // statistics see only the five, and the invalid chunk is never clean.
  ExposureResult e;
  for (double v : {1.0, 1.1, 0.9, 1.05, 0.95}) e.chunks.push_back(chunk(v, 0.1, true));
  e.chunks.push_back(chunk(0.0, 0.0, false));
  ExposureRawStatistics(e);
  CleanExposure(e, 3.0);
  EXPECT_EQ(e.raw.count, 5);
  EXPECT_DOUBLE_EQ(e.raw.mean, 1.0);
  EXPECT_DOUBLE_EQ(e.raw.weighted_mean, 1.0);  // equal errors
  EXPECT_EQ(e.clean_chunks, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(e.clean.count, 5);
  EXPECT_EQ(e.clip_iterations, 1);
  // With the shift of a far chunk among six, the clip drops it in its first pass and recomputes.
  ExposureResult far;
  for (double v : {1.0, 1.1, 0.9, 1.05, 0.95, 1.02, 0.98, 1.01, 0.99, 1.03}) far.chunks.push_back(chunk(v, 0.1, true));
  far.chunks.push_back(chunk(25.0, 0.1, true));
  CleanExposure(far, 3.0);
  EXPECT_EQ(far.clip_iterations, 2);
  EXPECT_EQ(far.clean_chunks.size(), 10u);
  EXPECT_EQ(far.clean_chunks.back(), 10);
}

PairResult pair(const std::string& stem, double hjd, double rv, double err, bool clean = true) {
  PairResult p;
  p.stem = stem;
  p.object = "HD 1";
  p.exptime_s = 1200;
  p.table[15] = hjd;
  p.table[16] = 12.5;
  for (int c = 7; c <= 12; ++c) p.table[c] = 0.5 * c;
  p.table[13] = rv;
  p.table[14] = err;
  if (clean) {
    p.spectrum.clean.count = 4;
    p.thar.clean.count = 3;
  }
  return p;
}

TEST(ChunkSummaries, RowsMeansAndNights) {
  // Two spectra of one night and one of the next: two lines, N 2 and 1. Equal errors: the weighted mean is the
  // simple one; fewer than three values give the error 0.
  const std::vector<PairResult> pairs = {pair("a", 11000.3, 10, 1), pair("b", 11000.4, 12, 1),
                                         pair("c", 11001.2, 5, 1)};
  EXPECT_EQ(NightlyMeansText(pairs),
            "Mean_HJD       MeanRV    MeanRvErr   N\r\n11000.35000    11.00000    0.00000    2\r\n"
            "11001.20000     5.00000    0.00000    1\r\n");
  EXPECT_EQ(ChunkSummaryRow(1, pairs[0]),
            "   1 11000.30000   12.50000    3.50000    4.00000    4.50000    5.00000    5.50000   10.00000    "
            "1.00000         HD 1 1200 a");
  EXPECT_EQ(HelioListText(pairs), "11000.30000   10.00000    1.00000\r\n11000.40000   12.00000    1.00000\r\n"
                                  "11001.20000    5.00000    1.00000\r\n");
  // A pair without clean ThAr chunks shows "---" and stays out of the means.
  std::vector<PairResult> with_empty = pairs;
  with_empty.push_back(pair("d", 11001.3, 99, 1, false));
  const std::string summary = GroupSummaryText(with_empty, "/n/m.ccfm", "");
  EXPECT_EQ(summary.substr(0, 23), "Mask=/n/m.ccfm\r\nMask=\r\n");
  EXPECT_NE(summary.find("   4 11001.30000   12.50000        ---        ---"), std::string::npos);
  // 10, 12, 5 with equal errors: 9 +- sqrt((1 + 9 + 16) / 2) / sqrt(3) = 2.081666.
  EXPECT_NE(summary.find("\r\nMean: 11000.63333     9.00000    2.08167\r\n"), std::string::npos) << summary.substr(summary.rfind("Mean"));
}

TEST(ChunkCcfTable, HeaderAndPrintZones) {
  CcfResult r;
  r.PointCount = 2;
  r.Lag = {0, -1, 0};
  r.Ccf = {0, 0.5, 1};
  r.FittedCurve = {0, 0.4375, 0.96};
  r.Velocity = -0.123456;
  r.VelocityError = 0.01;
  r.FitValid = true;
  EXPECT_EQ(ChunkCcfTableText("s2.fits", r),
            "# WII s2.fits_-0.12346+/-0.01000 Fit\r\n"
            "-1             .5            .4375 \r\n"
            " 0             1             .96 \r\n");
  r.FitValid = false;
  EXPECT_EQ(ChunkCcfTableText("s2.fits", r).substr(0, 33), "# WII s2.fits_no valid fit Fit\r\n-");
  EXPECT_EQ(ChunkCcfTableName("s2", 7, 5001.25, 5010.5), "s2_007_5001.25_5010.5.tab");
}

}  // namespace
}  // namespace telk::specbench
