// Weighted least-squares cubic splines (VB05BD, VB06AD) and Hermite evaluation (TG01BD).

#include "numlib/include/spline_lsq.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"

namespace telk95 {

double fd05ad(int32_t index) {
  if (index <= 1) return 2.2204460492504e-16;
  if (index == 2) return 1.1102230246253e-16;
  if (index == 3) return 2.2250738585073e-308 / 4503599627370496.0;  // / 2^52
  if (index == 4) return 2.2250738585073e-308;
  return 1.7976931348622e+308;
}

}  // namespace telk95

namespace {

// Numbers in diagnostic lines: C locale, shortest text that reads back the same value.
std::string number(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string padded(const std::string& s, size_t width) {
  return s.size() >= width ? " " + s : std::string(width - s.size(), ' ') + s;
}

// Hermite cubic of one interval at x (extended beyond the interval when x lies outside it).
double hermite(double u0, double u1, double s0, double s1, double d0, double d1, double x) {
  const double h = u1 - u0;
  // A repeated knot bounds an interval of length 0, which has no cubic: its end values, never 0/0.
  if (!(h > 0)) return x <= u0 ? s0 : s1;
  const double delta = s1 - s0;
  const double c2 = 3 * delta - 2 * h * d0 - h * d1;
  const double c3 = h * d0 + h * d1 - 2 * delta;
  const double t = (x - u0) / h;
  return ((c3 * t + c2) * t + h * d0) * t + s0;
}

// Residuals Y(i) - s(X(i)) with the knot index walking upwards from 2 (1-based), never back.
void hermite_residuals(int32_t m, int32_t n, const double* x, const double* y, const double* u, const double* s,
                       const double* d, double* r) {
  int32_t j = 1;  // 0-based index of the interval's right knot
  for (int32_t i = 0; i < m; ++i) {
    while (x[i] > u[j] && j < n - 1) ++j;
    r[i] = y[i] - hermite(u[j - 1], u[j], s[j - 1], s[j], d[j - 1], d[j], x[i]);
  }
}

// Cubic B-splines over kept knots U(1..L), extended by three knots at each end by continuing the end spacing,
// plus three more for evaluating beyond the extension. Coefficient c runs 0 .. L+1; B_c lives on [t(c), t(c+4)].
class CubicBasis {
 public:
  explicit CubicBasis(const std::vector<double>& knots) : count_(static_cast<int32_t>(knots.size())) {
    const int32_t l = count_;
    t_.assign(static_cast<size_t>(l + 12), 0.0);
    for (int32_t i = 0; i < l; ++i) t_[static_cast<size_t>(i + 6)] = knots[static_cast<size_t>(i)];
    for (int32_t i = 5; i >= 0; --i) t_[static_cast<size_t>(i)] = 2 * t_[static_cast<size_t>(i + 1)] - t_[static_cast<size_t>(i + 2)];
    for (int32_t i = l + 6; i < l + 12; ++i)
      t_[static_cast<size_t>(i)] = 2 * t_[static_cast<size_t>(i - 1)] - t_[static_cast<size_t>(i - 2)];
  }

  int32_t coefficients() const { return count_ + 2; }
  // Knot t(k) of the extension (k = 0 .. L+5; t(3) = U(1)).
  double t(int32_t k) const { return t_[static_cast<size_t>(k + 3)]; }

  // Interval index k with t(k) <= x < t(k+1) among the kept knots' intervals 3 .. L+1 (clamped to them).
  int32_t inner_interval(double x) const {
    const int32_t lo = 3, hi = count_ + 1;
    int32_t k = static_cast<int32_t>(std::upper_bound(t_.begin() + 6, t_.begin() + 6 + count_, x) - t_.begin()) - 3 - 1;
    return std::clamp(k, lo, hi);
  }

  // True B-spline values at x: first coefficient index and four values (those outside 0 .. L+1 are 0).
  int32_t values(double x, double out[4]) const {
    // Interval in the padded array; beyond the padded knots every coefficient's B-spline is 0.
    if (x < t_.front() || x >= t_.back()) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return 0;
    }
    const int32_t k = static_cast<int32_t>(std::upper_bound(t_.begin(), t_.end(), x) - t_.begin()) - 1 - 3;
    // Left of t(0) or right of t(L+5) no coefficient's B-spline reaches.
    if (k < 0 || k > count_ + 4) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return 0;
    }
    evaluate(k, x, out, nullptr, nullptr);
    const int32_t first = k - 3;
    for (int32_t m = 0; m < 4; ++m) {
      const int32_t c = first + m;
      if (c < 0 || c > count_ + 1) out[m] = 0;
      if (std::fabs(out[m]) <= 1e-37) out[m] = 0;
    }
    return first;
  }

  // Values and first derivatives of B_{k-3..k} at x, using interval k's polynomial pieces; optional third
  // derivatives (constant on the interval).
  void evaluate(int32_t k, double x, double value[4], double first[4], double third[4]) const {
    // The B-spline recurrence from order 1 up to 4; keep order 3 (quadratics) for the derivative.
    double nb[4] = {1, 0, 0, 0}, quad[3] = {0, 0, 0};
    double left[4], right[4];
    for (int32_t j = 1; j <= 3; ++j) {
      left[j] = x - t(k + 1 - j);
      right[j] = t(k + j) - x;
      double saved = 0;
      for (int32_t r = 0; r < j; ++r) {
        const double temp = nb[r] / (right[r + 1] + left[j - r]);
        nb[r] = saved + right[r + 1] * temp;
        saved = left[j - r] * temp;
      }
      nb[j] = saved;
      if (j == 2) std::copy(nb, nb + 3, quad);
    }
    std::copy(nb, nb + 4, value);
    if (first) {
      for (int32_t m = 0; m < 4; ++m) {
        const int32_t i = k - 3 + m;
        const double a = m >= 1 ? quad[m - 1] / (t(i + 3) - t(i)) : 0.0;
        const double b = m <= 2 ? quad[m] / (t(i + 4) - t(i + 1)) : 0.0;
        first[m] = 3 * (a - b);
      }
    }
    if (third) {
      for (int32_t m = 0; m < 4; ++m) third[m] = third_derivative(k - 3 + m, 3, k);
    }
  }

 private:
  // q-th derivative (q = p) of B_{i,p} on interval k: p (B_{i,p-1}/(t_{i+p}-t_i) - B_{i+1,p-1}/(t_{i+p+1}-t_{i+1})).
  double third_derivative(int32_t i, int32_t p, int32_t k) const {
    if (p == 0) return i == k ? 1.0 : 0.0;
    const double d1 = t(i + p) - t(i), d2 = t(i + p + 1) - t(i + 1);
    const double a = d1 != 0 ? third_derivative(i, p - 1, k) / d1 : 0.0;
    const double b = d2 != 0 ? third_derivative(i + 1, p - 1, k) / d2 : 0.0;
    return p * (a - b);
  }

  int32_t count_;
  std::vector<double> t_;  // t(k) at t_[k + 3]
};

// Least squares on a band of width 5 by Givens rotations: rows are folded in one by one.
class BandLeastSquares {
 public:
  static constexpr int32_t kWidth = 5;
  // rank_tolerance: |R(i, i)| at or below this part of the root of column i's sum of squares counts as 0 (it is
  // the sine of the angle between the column and the span of the ones before it). Rounding leaves about 1e-16 of
  // a dependent column; a B-spline column that the data do determine stands far above 1e-10.
  explicit BandLeastSquares(int32_t columns, double rank_tolerance = 1e-10)
      : n_(columns), rank_tolerance_(rank_tolerance), r_(static_cast<size_t>(columns) * kWidth, 0.0),
        z_(static_cast<size_t>(columns), 0.0), column_squares_(static_cast<size_t>(columns), 0.0) {}

  // Adds the row (values at columns start .. start+len-1) = rhs.
  void add(int32_t start, const double* values, int32_t len, double rhs) {
    for (int32_t m = 0; m < len && m < kWidth; ++m)
      if (start + m >= 0 && start + m < n_) column_squares_[static_cast<size_t>(start + m)] += values[m] * values[m];
    fold(start, values, len, rhs);
  }

  // Back-substitution. A column that the rows do not determine gets 0 and makes the result "not unique": one
  // that no row reached, and one whose diagonal is only a rounding residue of its sum of squares (the data put
  // no weight on it that the columns before it do not already carry). Dividing by such a residue gave
  // coefficients of 1e19 for data of order 1, when the knots kept outnumber the data over a stretch.
  bool solve(std::vector<double>& c) {
    bool unique = true;
    std::vector<bool> dropped(static_cast<size_t>(n_), false);
    for (int32_t i = 0; i < n_; ++i) {
      double* row = &r_[static_cast<size_t>(i) * kWidth];
      const double scale = std::sqrt(column_squares_[static_cast<size_t>(i)]);
      if (std::fabs(row[0]) > rank_tolerance_ * scale) continue;
      // Column i leaves the fit (its coefficient is 0); what is left of its row still constrains the columns
      // after it and is folded into their rows.
      unique = false;
      dropped[static_cast<size_t>(i)] = true;
      double rest[kWidth - 1];
      for (int32_t k = 1; k < kWidth; ++k) rest[k - 1] = row[k];
      const double rhs = z_[static_cast<size_t>(i)];
      std::fill(row, row + kWidth, 0.0);
      z_[static_cast<size_t>(i)] = 0;
      fold(i + 1, rest, kWidth - 1, rhs);
    }
    c.assign(static_cast<size_t>(n_), 0.0);
    for (int32_t i = n_ - 1; i >= 0; --i) {
      if (dropped[static_cast<size_t>(i)]) continue;
      const double* row = &r_[static_cast<size_t>(i) * kWidth];
      double s = z_[static_cast<size_t>(i)];
      for (int32_t k = 1; k < kWidth && i + k < n_; ++k) s -= row[k] * c[static_cast<size_t>(i + k)];
      c[static_cast<size_t>(i)] = s / row[0];
    }
    return unique;
  }

 private:
  void fold(int32_t start, const double* values, int32_t len, double rhs) {
    double h[kWidth] = {0, 0, 0, 0, 0};
    for (int32_t m = 0; m < len && m < kWidth; ++m) h[m] = values[m];
    for (int32_t col = start; col < n_; ++col) {
      if (col >= 0 && h[0] != 0) {
        double* row = &r_[static_cast<size_t>(col) * kWidth];
        const double ww = std::hypot(row[0], h[0]);
        const double cs = row[0] / ww, sn = h[0] / ww;
        row[0] = ww;
        for (int32_t k = 1; k < kWidth; ++k) {
          const double rk = row[k];
          row[k] = cs * rk + sn * h[k];
          h[k] = -sn * rk + cs * h[k];
        }
        const double z = z_[static_cast<size_t>(col)];
        z_[static_cast<size_t>(col)] = cs * z + sn * rhs;
        rhs = -sn * z + cs * rhs;
      }
      bool rest = false;
      for (int32_t k = 0; k < kWidth - 1; ++k) {
        h[k] = h[k + 1];
        rest = rest || h[k] != 0;
      }
      h[kWidth - 1] = 0;
      if (!rest) break;
    }
  }

  int32_t n_;
  double rank_tolerance_;
  std::vector<double> r_, z_, column_squares_;
};

// Adds the row theta x (jump of the third derivative at inner knot q, 0-based, of the kept knots) = 0.
void add_jump_row(const CubicBasis& basis, int32_t q, double theta, BandLeastSquares& lsq) {
  const int32_t k = 3 + q;  // the knot t(k) between intervals k-1 and k
  double dummy[4], left[4], right[4];
  basis.evaluate(k - 1, basis.t(k), dummy, nullptr, left);
  basis.evaluate(k, basis.t(k), dummy, nullptr, right);
  double row[5];
  for (int32_t p = 0; p < 5; ++p) {
    const double r = p >= 1 ? right[p - 1] : 0.0;
    const double l = p <= 3 ? left[p] : 0.0;
    row[p] = theta * (r - l);
  }
  lsq.add(k - 4, row, 5, 0.0);
}

// Coefficients of the least-squares spline whose rows add_rows folds into a band. When the knots outnumber the
// data over a stretch, many splines fit the data about equally well, and the plain solution swings by 1e16 and
// more between the points, leaving residuals far above the data. Of those splines the smoothest is taken: the
// fit again with a faint penalty on the jumps of the third derivative at the inner knots (1e-12 of the data's
// weight, scaled by h^3 to the size of a B-spline's jump). That moves a spline which the data determine with a
// condition number k by about 1e-24 k^2, below the rounding of the plain solution (1e-16 k) up to k = 1e8; the
// plain solution is replaced only when the two differ by more than 1e-6 of the data's size, that is when the
// data leave the spline undetermined to that degree. False when it was replaced (the caller says so).
template <class AddRows>
bool determined_fit(const CubicBasis& basis, const std::vector<double>& knots, double weight, double size,
                    AddRows add_rows, std::vector<double>& coef) {
  BandLeastSquares lsq(basis.coefficients());
  add_rows(lsq);
  const bool unique = lsq.solve(coef);
  BandLeastSquares smooth(basis.coefficients(), 1e-14);
  add_rows(smooth);
  for (size_t q = 1; q + 1 < knots.size(); ++q) {
    const double h = std::min(knots[q] - knots[q - 1], knots[q + 1] - knots[q]);
    add_jump_row(basis, static_cast<int32_t>(q), 1e-12 * weight * h * h * h, smooth);
  }
  std::vector<double> smooth_coef;
  smooth.solve(smooth_coef);
  double change = 0;
  for (size_t i = 0; i < coef.size(); ++i) change = std::max(change, std::fabs(coef[i] - smooth_coef[i]));
  if (unique && change <= 1e-6 * size) return true;
  coef.swap(smooth_coef);
  return false;
}

// Values and derivatives of the spline with coefficients c at the kept knots.
void knot_values(const CubicBasis& basis, const std::vector<double>& c, int32_t l, std::vector<double>& s,
                 std::vector<double>& d) {
  s.assign(static_cast<size_t>(l), 0.0);
  d.assign(static_cast<size_t>(l), 0.0);
  for (int32_t i = 0; i < l; ++i) {
    const int32_t k = std::min(3 + i, l + 1);
    double v[4], dv[4];
    basis.evaluate(k, basis.t(3 + i), v, dv, nullptr);
    for (int32_t m = 0; m < 4; ++m) {
      s[static_cast<size_t>(i)] += c[static_cast<size_t>(k - 3 + m)] * v[m];
      d[static_cast<size_t>(i)] += c[static_cast<size_t>(k - 3 + m)] * dv[m];
    }
  }
}

void print_tables(const char* routine, int32_t n, const double* u, const double* s, const double* d,
                  const double* t, const double* theta, int32_t m, const double* x, const double* y,
                  const double* w, const double* r) {
  telk95::diagnostic(std::string("SPLINE APPROXIMATION OBTAINED BY ") + routine);
  std::string head = padded("I", 6) + padded("XN(I)", 24) + padded("FN(I)", 24) + padded("GN(I)", 24);
  if (t) head += padded("3RD DERIV CHANGE", 24) + padded("THETA(I)", 24);
  telk95::diagnostic(head);
  for (int32_t i = 0; i < n; ++i) {
    std::string line = padded(std::to_string(i + 1), 6) + padded(number(u[i]), 24) + padded(number(s[i]), 24) +
                       padded(number(d[i]), 24);
    if (t) line += padded(number(t[i]), 24) + padded(number(theta[i]), 24);
    telk95::diagnostic(line);
  }
  telk95::diagnostic(padded("I", 6) + padded("XD(I)", 24) + padded("YD(I)", 24) + padded("WD(I)", 24) +
                     padded("RESIDUAL", 24));
  for (int32_t i = 0; i < m; ++i)
    telk95::diagnostic(padded(std::to_string(i + 1), 6) + padded(number(x[i]), 24) + padded(number(y[i]), 24) +
                       padded(number(w[i]), 24) + padded(number(r[i]), 24));
}

struct Record {
  double x, w, wy;  // abscissa, weight, weighted ordinate
};

}  // namespace

extern "C" {

void VB05BD(const int32_t* M, const int32_t* N, const double* X, const double* Y, const double* W, double* R,
            const double* U, double* S, double* D, const int32_t* iprint, double* /*work*/) {
  const int32_t m = *M, n = *N;
  if (n < 1) return;
  bool increasing = false;
  for (int32_t j = 1; j < n; ++j) increasing = increasing || U[j] > U[0];
  if (!increasing) {
    // One knot (or knots all at one abscissa) bounds no interval: the weighted mean, flat.
    double sw = 0, swy = 0;
    for (int32_t i = 0; i < m; ++i) {
      sw += W[i] * W[i];
      swy += W[i] * W[i] * Y[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      S[j] = sw > 0 ? swy / sw : 0.0;
      D[j] = 0;
    }
    for (int32_t i = 0; i < m; ++i) R[i] = Y[i] - S[0];
    return;
  }

  // 1. Records: points of equal (or, out of order, smaller) abscissa are merged by a plane rotation. The record
  //    before the first is a sentinel of weight 0 at 2 U(1) - U(2).
  std::vector<Record> rec;
  rec.push_back({2 * U[0] - U[1], 0.0, 0.0});
  for (int32_t i = 0; i < m; ++i) {
    if (W[i] == 0) continue;
    Record& last = rec.back();
    if (X[i] > last.x) {
      rec.push_back({X[i], std::fabs(W[i]), std::fabs(W[i]) * Y[i]});
    } else {
      const double nw = std::hypot(last.w, W[i]);
      last.wy = (last.w * last.wy + W[i] * W[i] * Y[i]) / nw;
      last.w = nw;
    }
  }
  if (rec.front().w == 0) rec.erase(rec.begin());
  const int32_t k_records = static_cast<int32_t>(rec.size());

  std::vector<double> s_all(static_cast<size_t>(n)), d_all(static_cast<size_t>(n));
  if (k_records < 4) {
    telk95::diagnostic("VB05BD THERE ARE ONLY " + std::to_string(k_records) +
                       " INDEPENDENT DATA, SO A POLYNOMIAL OF DEGREE LESS THAN THREE WILL BE FITTED");
    auto mean = [&](int32_t i) { return rec[static_cast<size_t>(i)].wy / rec[static_cast<size_t>(i)].w; };
    for (int32_t i = 0; i < n; ++i) {
      double sv = 0, dv = 0;
      if (k_records == 1) {
        sv = mean(0);
      } else if (k_records == 2) {
        const double slope = (mean(1) - mean(0)) / (rec[1].x - rec[0].x);
        sv = mean(0) + slope * (U[i] - rec[0].x);
        dv = slope;
      } else if (k_records == 3) {
        const double x1 = rec[0].x, x2 = rec[1].x, x3 = rec[2].x;
        const double a1 = (mean(1) - mean(0)) / (x2 - x1), a2 = (mean(2) - mean(1)) / (x3 - x2);
        const double c = ((x3 - x2) * a1 + (x2 - x1) * a2) / (x3 - x1);
        const double q = (a2 - a1) / (x3 - x1);
        sv = ((U[i] - x2) * q + c) * (U[i] - x2) + mean(1);
        dv = 2 * q * (U[i] - x2) + c;
      }
      S[i] = sv;
      D[i] = dv;
    }
  } else {
    // 2. Knots: a knot not above the one before cannot bound an interval; then thin the knots so that every
    //    coefficient has data (c counts coefficients not yet matched by a record).
    std::vector<int32_t> usable;
    usable.push_back(0);
    for (int32_t j = 1; j < n; ++j)
      if (U[j] > U[usable.back()]) usable.push_back(j);
    std::vector<bool> kept(static_cast<size_t>(n), false);
    kept[static_cast<size_t>(usable.front())] = true;
    int32_t c = 3;
    size_t next_record = 0;
    int32_t candidate = usable.front();
    auto deleted = [&](int32_t j) {
      kept[static_cast<size_t>(j)] = false;
      telk95::diagnostic("VB05BD THERE ARE TOO MANY KNOTS SO THE ONE AT X = " + number(U[j]) + " HAS BEEN DELETED");
    };
    for (size_t q = 1; q < usable.size(); ++q) {
      const int32_t j = usable[q];
      if (c <= 3) {
        kept[static_cast<size_t>(candidate)] = true;
        ++c;
      } else {
        deleted(candidate);
      }
      while (next_record < rec.size() && rec[next_record].x < U[j]) {
        c = std::max(0, c - 1);
        ++next_record;
      }
      candidate = j;
    }
    const int32_t last = usable.back();
    kept[static_cast<size_t>(last)] = true;
    c = std::max(0, c - static_cast<int32_t>(rec.size() - next_record));
    while (c > 0) {
      int32_t p = -1;
      for (int32_t j = last - 1; j > usable.front(); --j)
        if (kept[static_cast<size_t>(j)]) {
          p = j;
          break;
        }
      if (p < 0) break;
      deleted(p);
      --c;
    }
    std::vector<double> knots;
    std::vector<int32_t> kept_index;
    for (int32_t j = 0; j < n; ++j)
      if (kept[static_cast<size_t>(j)]) {
        knots.push_back(U[j]);
        kept_index.push_back(j);
      }
    const int32_t l = static_cast<int32_t>(knots.size());

    // 3. Weighted rows of the records folded into the band; back-substitution.
    const CubicBasis basis(knots);
    auto add_records = [&](BandLeastSquares& lsq) {
      for (const Record& r : rec) {
        double b[4];
        const int32_t first = basis.values(r.x, b);
        for (double& v : b) v *= r.w;
        lsq.add(first, b, 4, r.wy);
      }
    };
    double sw2 = 0, size = 0;
    for (const Record& r : rec) {
      sw2 += r.w * r.w;
      size = std::max(size, std::fabs(r.wy / r.w));
    }
    std::vector<double> coef;
    if (!determined_fit(basis, knots, std::sqrt(sw2 / static_cast<double>(rec.size())), size, add_records, coef))
      telk95::diagnostic("VB05BD THE DATA DO NOT DEFINE THE SPLINE UNIQUELY");

    // 4. Values and derivatives at the kept knots; deleted knots take them from the Hermite cubic around them.
    std::vector<double> sk, dk;
    knot_values(basis, coef, l, sk, dk);
    for (int32_t q = 0; q < l; ++q) {
      S[kept_index[static_cast<size_t>(q)]] = sk[static_cast<size_t>(q)];
      D[kept_index[static_cast<size_t>(q)]] = dk[static_cast<size_t>(q)];
    }
    for (int32_t j = 0; j < n; ++j) {
      if (kept[static_cast<size_t>(j)]) continue;
      int32_t q = static_cast<int32_t>(std::upper_bound(knots.begin(), knots.end(), U[j]) - knots.begin());
      q = std::clamp(q, 1, l - 1);  // interval [knots(q-1), knots(q)]
      const size_t a = static_cast<size_t>(q - 1), b = static_cast<size_t>(q);
      const double h = knots[b] - knots[a];
      const double t = (U[j] - knots[a]) / h;
      const double delta = sk[b] - sk[a];
      const double c2 = 3 * delta - 2 * h * dk[a] - h * dk[b];
      const double c3 = h * dk[a] + h * dk[b] - 2 * delta;
      S[j] = ((c3 * t + c2) * t + h * dk[a]) * t + sk[a];
      D[j] = ((3 * c3 * t + 2 * c2) * t + h * dk[a]) / h;
    }
  }
  hermite_residuals(m, n, X, Y, U, S, D, R);
  if (*iprint > 0) print_tables("VB05BD", n, U, S, D, nullptr, nullptr, m, X, Y, W, R);
}

void VB06AD(int32_t* M, int32_t* N, double* X, double* Y, double* W, double* R, double* U, double* S, double* D,
            double* T, double* THETA, const int32_t* iprint, double* /*work*/) {
  // 1. Knots must increase; the ones that do not are dropped with their penalty factors.
  int32_t n = *N;
  if (n >= 1) {
    int32_t kept = 1;
    for (int32_t j = 1; j < n; ++j)
      if (U[j] > U[kept - 1]) {
        U[kept] = U[j];
        THETA[kept] = THETA[j];
        ++kept;
      }
    if (kept < n) {
      telk95::diagnostic("SOME KNOTS HAVE BEEN DELETED BY VB06AD");
      n = kept;
      *N = n;
    }
  }
  if (n < 2) {
    telk95::diagnostic("THE EXECUTION OF VB06AD HAS BEEN STOPPED BECAUSE THERE ARE TOO FEW KNOTS");
    for (int32_t j = 0; j < n; ++j) S[j] = D[j] = T[j] = 0;
    for (int32_t i = 0; i < *M; ++i) R[i] = Y[i];
    return;
  }

  // 2. Points: the first is clamped into [U(1), U(N)], each later one kept when not left of the last kept one
  //    and clamped to at most U(N).
  int32_t m = 0;
  for (int32_t i = 0; i < *M; ++i) {
    double x = X[i];
    if (m == 0) {
      x = std::clamp(x, U[0], U[n - 1]);
    } else {
      if (x < X[m - 1]) continue;
      x = std::min(x, U[n - 1]);
    }
    X[m] = x;
    Y[m] = Y[i];
    W[m] = W[i];
    ++m;
  }
  if (m < *M) {
    telk95::diagnostic("SOME DATA POINTS HAVE BEEN DELETED BY VB06AD");
    *M = m;
  }

  // 3. Rows of the points and of the third-derivative jumps at the inner knots.
  const std::vector<double> knots(U, U + n);
  const CubicBasis basis(knots);
  auto add_rows = [&](BandLeastSquares& lsq) {
    for (int32_t i = 0; i < m; ++i) {
      if (W[i] == 0) continue;
      const int32_t k = basis.inner_interval(X[i]);
      double b[4];
      basis.evaluate(k, X[i], b, nullptr, nullptr);
      for (double& v : b) {
        if (std::fabs(v) <= 1.3877787807814457e-17) v = 0;
        v *= W[i];
      }
      lsq.add(k - 3, b, 4, W[i] * Y[i]);
    }
    for (int32_t q = 1; q < n - 1; ++q)
      if (THETA[q] != 0) add_jump_row(basis, q, THETA[q], lsq);
  };
  double sw2 = 0, size = 0;
  int32_t weighted = 0;
  for (int32_t i = 0; i < m; ++i)
    if (W[i] != 0) {
      sw2 += W[i] * W[i];
      size = std::max(size, std::fabs(Y[i]));
      ++weighted;
    }
  std::vector<double> coef;
  if (!determined_fit(basis, knots, weighted > 0 ? std::sqrt(sw2 / weighted) : 1.0, size, add_rows, coef))
    telk95::diagnostic(
        "THE RESULTS FROM VB06AD ARE UNRELIABLE BECAUSE THERE IS INSUFFICIENT DATA TO DEFINE THE SPLINE UNIQUELY");

  // 4. Hermite form, third-derivative changes and residuals.
  std::vector<double> sk, dk;
  knot_values(basis, coef, n, sk, dk);
  for (int32_t j = 0; j < n; ++j) {
    S[j] = sk[static_cast<size_t>(j)];
    D[j] = dk[static_cast<size_t>(j)];
  }
  auto piece_third = [&](int32_t j) {
    const double h = U[j + 1] - U[j];
    return 6 * (h * D[j] + h * D[j + 1] + 2 * S[j] - 2 * S[j + 1]) / (h * h * h);
  };
  T[0] = piece_third(0);
  for (int32_t k = 1; k < n - 1; ++k) T[k] = piece_third(k) - piece_third(k - 1);
  T[n - 1] = piece_third(n - 2);
  hermite_residuals(m, n, X, Y, U, S, D, R);
  if (*iprint > 0) print_tables("VB06AD", n, U, S, D, T, THETA, m, X, Y, W, R);
}

namespace {
// TG01BD's memory between calls: whether the previous call found an interval.
bool g_tg01bd_found = false;
}  // namespace

double TG01BD(const int32_t* F, const int32_t* N, const double* U, const double* S, const double* D, const double* X) {
  const int32_t n = *N;
  const double x = *X;
  if (n < 1) return 0;
  const double tol = 4 * telk95::fd05ad(1) * std::max(std::fabs(U[0]), std::fabs(U[n - 1]));
  // Without an interval there is no cubic: only the knot itself has a value.
  if (n < 2 || !(U[n - 1] > U[0])) return std::fabs(x - U[0]) < tol || x == U[0] ? S[0] : 0.0;
  int32_t j = 0;  // 0-based interval [U(j), U(j+1)]
  if (x < U[0]) {
    if (x <= U[0] - tol) {
      g_tg01bd_found = false;
      return 0;
    }
    j = 0;
  } else if (x > U[n - 1]) {
    if (x >= U[n - 1] + tol) {
      g_tg01bd_found = false;
      return 0;
    }
    j = n - 2;
  } else if (g_tg01bd_found && *F >= 0) {
    j = 0;
    while (x > U[j + 1]) ++j;
  } else {
    j = static_cast<int32_t>((x - U[0]) / (U[n - 1] - U[0]) * (n - 1));
    j = std::clamp(j, 0, n - 2);
    g_tg01bd_found = true;
    while (j > 0 && x < U[j]) --j;
    while (j < n - 2 && x > U[j + 1]) ++j;
  }
  return hermite(U[j], U[j + 1], S[j], S[j + 1], D[j], D[j + 1], x);
}

}  // extern "C"
