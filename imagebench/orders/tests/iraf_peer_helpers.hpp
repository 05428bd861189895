// Helpers of the tests that take IRAF as the judge of extractions: images and extracted spectra read by astropy,
// and the flux between two rows of a column as an extraction integrates it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/matrix.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders::testing {

using telk::testing::read_file;
using telk::testing::run_python;

// The pixels of a FITS image as (column, row), read by astropy.
inline Matrix<float> read_image(const std::filesystem::path& fits) {
  const auto raw = fits.string() + ".raw";
  auto r = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "d = fits.getdata(sys.argv[1]).astype('<f4')\nprint(d.shape[1], d.shape[0])\nd.tofile(sys.argv[2])\n",
      {fits.string(), raw});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream size(r.out);
  int nx = 0, ny = 0;
  size >> nx >> ny;
  const std::string bytes = read_file(raw);
  Matrix<float> image(static_cast<std::size_t>(nx), static_cast<std::size_t>(ny));
  if (bytes.size() == image.size() * sizeof(float)) std::memcpy(image.data(), bytes.data(), bytes.size());
  return image;
}

// The rows of a 2-D FITS image summed along the first axis, one total per row.
inline std::vector<double> row_sums(const std::filesystem::path& fits) {
  auto r = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "d = np.atleast_2d(fits.getdata(sys.argv[1]).astype(float))\nprint(' '.join(repr(v) for v in d.sum(axis=1)))\n",
      {fits.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<double> sums;
  for (double v; in >> v;) sums.push_back(v);
  return sums;
}

// The flux between two rows of one column as an extraction integrates it: pixel r covers r - 0.5 .. r + 0.5;
// pixels wholly inside the limits count in full, the parts of the two edge pixels are integrated over a natural
// cubic spline through the column's pixels (as IRAF's apextract integrates its interpolant at the edges).
class ColumnSpline {
 public:
  ColumnSpline(const Matrix<float>& image, int column) : y_(image.size2() + 1), m_(image.size2() + 2, 0.0) {
    const int n = static_cast<int>(image.size2());
    for (int r = 1; r <= n; ++r) y_[r] = image(column, r);
    // Natural spline on unit knots: M(r-1) + 4 M(r) + M(r+1) = 6 (y(r-1) - 2 y(r) + y(r+1)), M(1) = M(n) = 0.
    std::vector<double> c(n + 1, 0.0), d(n + 1, 0.0);
    for (int r = 2; r <= n - 1; ++r) {
      const double rhs = 6.0 * (y_[r - 1] - 2.0 * y_[r] + y_[r + 1]);
      const double den = 4.0 - c[r - 1];
      c[r] = 1.0 / den;
      d[r] = (rhs - d[r - 1]) / den;
    }
    for (int r = n - 1; r >= 2; --r) m_[r] = d[r] - c[r] * m_[r + 1];
  }
  double at(double x) const {
    const int n = static_cast<int>(y_.size()) - 1;
    const int i = std::clamp(static_cast<int>(std::floor(x)), 1, n - 1);
    const double b = x - i, a = 1.0 - b;
    return a * y_[i] + b * y_[i + 1] + ((a * a * a - a) * m_[i] + (b * b * b - b) * m_[i + 1]) / 6.0;
  }
  // The integral from p to q (within the knots), by 3-point Gauss-Legendre on each knot interval (exact for
  // cubics).
  double integral(double p, double q) const {
    double sum = 0;
    for (double a = p; a < q;) {
      const double b = std::min(q, std::floor(a) + 1.0);
      const double mid = 0.5 * (a + b), half = 0.5 * (b - a), g = std::sqrt(0.6);
      sum += half * (5.0 * at(mid - g * half) + 8.0 * at(mid) + 5.0 * at(mid + g * half)) / 9.0;
      a = b;
    }
    return sum;
  }

 private:
  std::vector<double> y_;
  std::vector<double> m_;
};

inline double column_flux(const Matrix<float>& image, int column, double lower, double upper) {
  const ColumnSpline spline(image, column);
  double flux = 0;
  for (int r = 1; r <= static_cast<int>(image.size2()); ++r) {
    const double a = std::max(lower, r - 0.5), b = std::min(upper, r + 0.5);
    if (b <= a) continue;
    flux += (b - a >= 1.0) ? image(column, r) : spline.integral(a, b);
  }
  return flux;
}

// An IRAF aperture database of a frame of `columns` x `lines` pixels (IRAF's frames run their dispersion along
// their lines) read as the workbench reads it for the frame loaded with the rotate flag.
inline ApertureTable read_rotated_database(const std::filesystem::path& database, int lines, int columns) {
  MaskReadSettings s;
  s.image_width = lines;
  s.image_height = columns;
  s.rotated = true;
  ApertureTable table;
  RecordingView view;
  EXPECT_TRUE(ReadMaskFile(database.string(), table, s, false, false, view).ok) << database;
  return table;
}

// The same of a square frame of `size` pixels.
inline ApertureTable read_rotated_database(const std::filesystem::path& database, int size) {
  return read_rotated_database(database, size, size);
}

// The exact sum of every order of a frame through a mask's apertures: each pixel (r - 0.5 .. r + 0.5 across the
// order) counted with the part of it that lies in the aperture, over every dispersion pixel; `frame` as astropy
// reads the file (first index across the orders, second along the dispersion). Limits 3 and 5 are the centres of
// the aperture's first and last rows, so the aperture runs from limit 3 - 0.5 to limit 5 + 0.5 (an IRAF record's
// low and high). With `floored`, a dispersion pixel's sum not above 0 counts 0.0001, as the extraction writes it.
inline std::vector<double> exact_aperture_sums(const Matrix<float>& frame, const ApertureTable& table,
                                               bool floored = false) {
  std::vector<double> sums;
  for (int o = 1; o <= table.order_count(); ++o) {
    double total = 0;
    for (int p = 1; p <= static_cast<int>(frame.size2()); ++p) {
      double line = 0;
      const double lo = table.at(p, o, 3) - 0.5, hi = table.at(p, o, 5) + 0.5;
      for (int r = std::max(1, static_cast<int>(std::floor(lo))); r <= std::min(static_cast<int>(frame.size1()),
                                                                             static_cast<int>(std::ceil(hi)));
           ++r) {
        const double part = std::min(hi, r + 0.5) - std::max(lo, r - 0.5);
        if (part > 0) line += part * frame(static_cast<std::size_t>(r), static_cast<std::size_t>(p));
      }
      total += floored && !(line > 0.0) ? 0.0001 : line;
    }
    sums.push_back(total);
  }
  return sums;
}

}  // namespace telk::orders::testing
