// Least-squares polynomial of one spectrum row for the automatic continuum: LCD.

#include "numlib/include/continuum.h"

#include "numlib/include/telk95.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {

void LCD(int32_t* x, double* y, double* c, int32_t* l_arg, int16_t*, int32_t* k_arg, int32_t* r_arg,
         int32_t* x1_arg, int32_t* x2_arg) {
  const int64_t L = *l_arg;
  const int terms = *k_arg - 1;  // polynomial terms: powers 0 .. terms - 1
  const int64_t r = *r_arg;
  const int32_t x1 = *x1_arg, x2 = *x2_arg;
  if (terms < 1 || L < 1 || r < 1 || x1 < 1 || x2 < x1 || x2 > L) {
    telk95::fail("LCD: arguments out of range");
    return;
  }
  const int64_t row = (r - 1) * L;  // offset of pixel 1 of row r

  // Fewer distinct pixels than terms leave the normal matrix singular. The sweeps below would meet a zero pivot
  // only in exact arithmetic: with powers of pixels in the thousands the sums are rounded, and about one such
  // row in five leaves a small positive residue that passes for a pivot and gives a wild curve. The pixels are
  // whole numbers, so they are counted instead.
  std::vector<int32_t> distinct;
  for (int32_t j = x1; j <= x2 && static_cast<int>(distinct.size()) < terms; ++j) {
    const int32_t xv = x[row + j - 1];
    bool seen = false;
    for (int32_t d : distinct) seen = seen || d == xv;
    if (!seen) distinct.push_back(xv);
  }
  if (static_cast<int>(distinct.size()) < terms) {
    telk95::fail("LCD: singular normal matrix (fewer distinct pixels than terms)");
    return;
  }

  // The polynomial is formed in the abscissa centred on the fitted range and scaled to -1 .. 1: the same
  // least-squares polynomial, but raw powers of pixels in the thousands make normal equations whose rounding
  // swamps the fit from degree 6 or 7 on (a degree-7 fit over pixels 2048 .. 4096 missed the least-squares curve
  // by about 90 on data with noise of 5).
  int32_t low = x[row + x1 - 1], high = low;
  for (int32_t j = x1; j <= x2; ++j) {
    low = std::min(low, x[row + j - 1]);
    high = std::max(high, x[row + j - 1]);
  }
  const double centre = 0.5 * (static_cast<double>(low) + static_cast<double>(high));
  const double half = high > low ? 0.5 * (static_cast<double>(high) - static_cast<double>(low)) : 1.0;

  // Normal matrix N(a, b), a, b = 0 .. terms - 1, and the sums of y t^a.
  std::vector<double> n(static_cast<size_t>(terms) * terms, 0.0), rhs(static_cast<size_t>(terms), 0.0);
  auto N = [&](int a, int b) -> double& { return n[static_cast<size_t>(a) * terms + b]; };
  std::vector<double> p(static_cast<size_t>(terms));
  for (int32_t j = x1; j <= x2; ++j) {
    const double xv = (static_cast<double>(x[row + j - 1]) - centre) / half;
    const double yv = y[row + j - 1];
    double power = 1;
    for (int a = 0; a < terms; ++a) {
      p[a] = power;
      power *= xv;
    }
    for (int a = 0; a < terms; ++a) {
      for (int b = a; b < terms; ++b) N(a, b) += p[a] * p[b];
      rhs[a] += p[a] * yv;
    }
  }

  // In-place inversion by sweeps: each sweep eliminates the leading variable, shifts the remaining block one
  // place up and left and appends the eliminated variable's column last; after `terms` sweeps the upper
  // triangle holds minus the inverse. No pivot search, so every pivot is checked instead.
  std::vector<double> mult(static_cast<size_t>(terms)), lead(static_cast<size_t>(terms));
  for (int sweep = 0; sweep < terms; ++sweep) {
    const double pivot = N(0, 0);
    if (!(pivot > 0) || !std::isfinite(pivot)) {
      telk95::fail("LCD: singular normal matrix (fewer distinct pixels than terms)");
      return;
    }
    const double t = 1.0 / pivot;
    for (int i = 0; i < terms; ++i) lead[i] = N(0, i);
    for (int m = 0; m < terms - 1; ++m) mult[m] = -t * lead[m + 1];
    for (int m = 0; m < terms - 1; ++m)
      for (int i = m; i < terms - 1; ++i) N(m, i) = mult[m] * lead[i + 1] + N(m + 1, i + 1);
    for (int m = 0; m < terms - 1; ++m) N(m, terms - 1) = mult[m];
    N(terms - 1, terms - 1) = -t;
  }
  for (int a = 0; a < terms; ++a)
    for (int b = a; b < terms; ++b) N(b, a) = N(a, b) = -N(a, b);

  std::vector<double> coef(static_cast<size_t>(terms), 0.0);
  for (int m = 0; m < terms; ++m) {
    double sum = 0;
    for (int k = 0; k < terms; ++k) sum += N(m, k) * rhs[k];
    coef[m] = sum;
  }
  for (int m = 0; m < terms; ++m) {
    if (!std::isfinite(coef[m])) {
      telk95::fail("LCD: the fit gave no finite polynomial");
      return;
    }
  }

  for (int64_t j = 1; j <= L; ++j) {
    const double pixel = (static_cast<double>(j) - centre) / half;
    double power = 1, value = 0;
    for (int m = 0; m < terms; ++m) {
      value += coef[m] * power;
      power *= pixel;
    }
    c[row + j - 1] = value;
  }
}

}  // extern "C"
