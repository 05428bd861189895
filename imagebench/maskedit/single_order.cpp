/*
 * Computes results for one order from the image and the aperture table: a peak fit across one
 * column, a table of column chunks, parabola coefficients per column and a normalised profile. The
 * functions keep no state between calls and show no messages; unusable arguments come back as an
 * empty or default result, which the caller has to test. Limits 3, 4 and 5 of the table are the
 * low edge, centre and high edge. The peak fit and the chunk rows cut them to whole rows, while
 * the coefficient text rounds them, so the same order can cover slightly different rows in each.
 */
#include "imagebench/maskedit/single_order.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/maskedit/pixel_rounding.hpp"
#include "numlib/include/peak_fits.h"
#include "numlib/include/regression.h"

namespace telk::maskedit {

namespace {

// Drops the fraction instead of rounding: 112.9 gives 112, and -0.5 gives 0.
int fix(double v) { return static_cast<int>(text::truncate_toward_zero(v)); }

// The brightest of rows first..last (the first of equal maxima), as (value, row).
std::pair<double, double> brightest(const Matrix<float>& image, int column, int first, int last) {
  // The start value lies far below usual pixel values so that the first readable row takes over.
  // If no row of the range lies in the image, the result is -1e21 with the row first.
  double m = -1e21, r = first;
  const int n2 = static_cast<int>(image.size2());
  for (int row = first; row <= last; ++row) {
    if (row < 1 || row > n2) continue;
    const double v = image(static_cast<std::size_t>(column), static_cast<std::size_t>(row));
    if (v > m) {
      m = v;
      r = row;
    }
  }
  return {m, r};
}

}  // namespace

// Checks the ranges, derives start values from the brightest rows, fits, and sums the fitted model
// into fluxes. The status must be read before the rest, since the early returns leave the vectors
// partly or wholly empty.
PeakFit FitPeaksToAperture(const Matrix<float>& image, const orders::ApertureTable& table, int peaks, int column,
                           int order) {
  PeakFit f;
  const int n1 = static_cast<int>(image.size1());
  const int n2 = static_cast<int>(image.size2());
  if (column < 1 || column > n1 || column > table.width() || order < 1 || order > table.order_count()) return f;
  const float l3 = table.at(column, order, 3), l4 = table.at(column, order, 4), l5 = table.at(column, order, 5);
  // The row holding the low edge is left out and the one holding the high edge is included. Limits
  // 100.7 and 112.2 give rows 101 to 112, so n is 12, which equals last - first + 1.
  const int first = fix(l3) + 1, last = fix(l5);
  const int n = fix(l5) - fix(l3);
  if (n < 5) return f;
  if (first < 1 || last > n2) return f;  // the rows must lie in the image to be read
  const bool two_beam = table.mask_type == orders::kMaskTypeAnalizator;
  // Number of sample rows in the first beam: with limit 4 at 106.4 and limit 3 at 100.7 it is 6,
  // rows 101 to 106, and the second beam starts at row 107.
  const int w1 = fix(l4) - fix(l3);
  const double nd = n;
  std::vector<double>& a0 = f.start;
  if (!two_beam) {
    const auto [m, r] = brightest(image, column, first, last);
    // Several peaks start half a row or more apart because identical start values would give the
    // fit identical derivatives and a singular system. The widths shrink as peaks are added: for
    // 12 rows they start at 4, 3, 2 and 1.5.
    switch (peaks) {
      case 1: a0 = {m, r, nd / 3}; break;
      case 2: a0 = {0.7 * m, r - 0.5, nd / 4, 0.7 * m, r + 0.5, nd / 4}; break;
      case 3: a0 = {0.5 * m, r - 0.5, nd / 6, 0.5 * m, r, nd / 6, 0.5 * m, r + 0.5, nd / 6}; break;
      case 4:
        a0 = {0.3 * m, r - 1, nd / 8, 0.3 * m, r - 0.5, nd / 8, 0.3 * m, r + 0.5, nd / 8, 0.3 * m, r + 1, nd / 8};
        break;
      default: return f;
    }
  } else {
    const auto [m1, r1] = brightest(image, column, first, fix(l4));
    const auto [m2, r2] = brightest(image, column, fix(l4) + 1, last);
    switch (peaks) {
      case 1: a0 = {m1, r1, nd / 3}; break;
      case 2: a0 = {m1, r1, nd / 6, m2, r2, nd / 6}; break;
      // Each beam gets two peaks, one row below and one row above its own brightest row, with half
      // its maximum each.
      case 4:
        a0 = {0.5 * m1, r1 - 1, nd / 8, 0.5 * m1, r1 + 1, nd / 8, 0.5 * m2, r2 - 1, nd / 8, 0.5 * m2, r2 + 1, nd / 8};
        break;
      default:
        f.status = PeakFitStatus::wrong_peaks;
        f.flux1 = -100;
        f.flux2 = -100;
        return f;
    }
  }
  f.rows.resize(static_cast<std::size_t>(n));
  std::vector<double> y(static_cast<std::size_t>(n)), sig(static_cast<std::size_t>(n), 1.0);
  for (int i = 1; i <= n; ++i) {
    f.rows[static_cast<std::size_t>(i - 1)] = fix(l3) + i;
    y[static_cast<std::size_t>(i - 1)] = image(static_cast<std::size_t>(column), static_cast<std::size_t>(fix(l3) + i));
  }
  // Three parameters per peak. The buffers below are sized from n, ma and peaks because the
  // routine gets bare pointers and cannot check their lengths.
  const int ma = 3 * peaks;
  std::vector<std::int32_t> ia(static_cast<std::size_t>(ma), 1);
  f.params.assign(static_cast<std::size_t>(ma), 0.0);
  f.model.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> area(static_cast<std::size_t>(peaks)), w1v(static_cast<std::size_t>(n)),
      w2v(static_cast<std::size_t>(n));
  std::int32_t iter = 0;
  const telk95::FitStatus st = telk95::telkfit(n, ma, f.rows.data(), y.data(), sig.data(), a0.data(), ia.data(),
                                               f.params.data(), f.model.data(), iter, area.data(), w1v.data(),
                                               w2v.data());
  // A status of ok is not enough: one NaN or infinity in the model would spread into the flux
  // sums, so it is treated as a failed fit.
  bool finite = true;
  for (double v : f.model) finite = finite && std::isfinite(v);
  if (st != telk95::FitStatus::ok || !finite) {
    // A fit that stopped gives no flux, not the copy of the data that the routine leaves in the model.
    f.status = PeakFitStatus::failed;
    f.flux1 = 0;
    f.flux2 = 0;
    return f;
  }
  f.status = PeakFitStatus::fitted;
  float s1 = 0, s2 = 0;
  if (two_beam && (peaks == 2 || peaks == 4)) {
    // The first w1 samples go to the first beam and the others to the second; with n = 12 and w1 =
    // 6 that is samples 1 to 6 and 7 to 12. For a single peak the branch below puts the whole sum
    // in flux1 and flux2 stays 0.
    for (int i = 1; i <= n; ++i) (i <= w1 ? s1 : s2) += static_cast<float>(f.model[static_cast<std::size_t>(i - 1)]);
    f.flux1 = s1;
    f.flux2 = s2;
  } else {
    for (double v : f.model) s1 += static_cast<float>(v);
    f.flux1 = s1;
  }
  return f;
}

ChunkTable SpatialProfileChunks(const orders::ApertureTable& table, int order, int cc, std::int16_t chunk_limit) {
  ChunkTable t;
  if (order < 1 || order > table.order_count() || cc < 1 || cc > table.width()) return t;
  const float l3 = table.at(cc, order, 3), l4 = table.at(cc, order, 4), l5 = table.at(cc, order, 5);
  // The offsets are measured once, at column cc. Limits 100.7, 106.4 and 112.2 give 106 - 100.7 =
  // 5.3, so d_low is 5, and 112 - 106.4 + 1 = 6.6, so d_high is 7.
  t.d_low = round_even(static_cast<float>(fix(l4)) - l3);
  t.d_high = round_even(static_cast<float>(fix(l5)) - l4 + 1.0F);
  // The width in the heading is taken at column 1, not at cc, so it need not equal d_low + d_high.
  const int width = fix(table.at(1, order, 5)) + 1 - fix(table.at(1, order, 3));
  t.text = "Aperture=" + text::print_text(order) + "Width=" + text::print_text(width) + "\r\n";
  t.text += "N   X1   X2  length, Y1   Y2\r\n";
  std::int16_t limit = chunk_limit;
  const auto pieces = extraction::SplitOrderIntoChunks(table, order, limit);
  int j = 0;
  for (const auto& [x1, x2] : pieces) {
    ProfileChunk ch;
    ch.x1 = x1;
    ch.x2 = x2;
    // The centre at the chunk's first column stands for the whole chunk. With offsets 5 and 7 and
    // a centre of 108.2 the rows are 103 to 115.
    const float c = table.at(x1, order, 4);
    ch.y1 = fix(c - static_cast<float>(t.d_low));
    ch.y2 = fix(static_cast<float>(t.d_high) + c);
    t.chunks.push_back(ch);
    ++j;
    t.text += text::integer_text(j) + "," + text::integer_text(x1) + "," + text::integer_text(x2) + "," +
              text::integer_text(x2 - x1 + 1) + "," + text::integer_text(ch.y1) + "," + text::integer_text(ch.y2) +
              "\r\n";
  }
  return t;
}

std::string ProfileCoefficientLine(int column, double a, double b, double c) {
  std::string col = text::integer_text(column);
  std::string line = text::right_align(col, 4);
  for (double v : {a, b, c}) line += " " + text::right_align(text::format_pattern(v, "#0.000000E+000"), 14);
  return line;
}

// Columns that cannot be fitted are left out without a placeholder, so the lines may skip numbers
// and a reader must go by the column printed on each.
std::string ProfileCoefficientsText(const Matrix<float>& image, const orders::ApertureTable& table, int order) {
  std::string out;
  const int n1 = std::min(static_cast<int>(image.size1()), table.width());
  const int n2 = static_cast<int>(image.size2());
  if (order < 1 || order > table.order_count()) return out;
  for (int x = 1; x <= n1; ++x) {
    const int lo = round_even(table.at(x, order, 3));
    const int hi = round_even(table.at(x, order, 5));
    if (lo <= 0 || hi > n2) continue;
    const int n = hi - lo + 1;
    if (n < 3) continue;  // a parabola needs three rows
    std::vector<float> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
      // Counting from 1 at the low edge makes the coefficients relative to the aperture: to
      // evaluate the parabola at image row r, use i = r - lo + 1.
      xs[static_cast<std::size_t>(i - 1)] = static_cast<float>(i);
      ys[static_cast<std::size_t>(i - 1)] = image(static_cast<std::size_t>(x), static_cast<std::size_t>(lo + i - 1));
    }
    double a = 0, b = 0, c = 0;
    if (telk95::regr_parabolic(n, xs.data(), ys.data(), a, b, c) != telk95::RegressionStatus::ok) continue;
    out += ProfileCoefficientLine(x, a, b, c) + "\r\n";
  }
  return out;
}

// Rows 4, 6 and 8 become 0, 2 and 4 after the minimum is taken off, and 0, 1 and 2 after division
// by their mean of 2.
std::vector<float> NormalisedProfileColumn(const Matrix<float>& image, int x, int lo, int hi) {
  const int n2 = static_cast<int>(image.size2());
  if (lo <= 0 || hi <= 0 || lo >= n2 || hi >= n2 || hi < lo || x < 1 || x > static_cast<int>(image.size1()))
    return {};
  std::vector<float> p(static_cast<std::size_t>(hi - lo + 1));
  float m = 1e30F;
  for (int r = lo; r <= hi; ++r) {
    p[static_cast<std::size_t>(r - lo)] = image(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
    m = std::min(m, p[static_cast<std::size_t>(r - lo)]);
  }
  float sum = 0;
  for (float& v : p) {
    v -= m;
    sum += v;
  }
  float mean = sum / static_cast<float>(p.size());
  // A flat profile is all zeros by now; dividing by 1 keeps it so, where 0 / 0 would give NaN.
  if (mean == 0) mean = 1;
  for (float& v : p) v /= mean;
  return p;
}

}  // namespace telk::maskedit
