// Savitzky-Golay filter weights: SAVGOL with its LU decomposition and substitution.

#include "numlib/include/savgol.h"

#include "numlib/include/telk95.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kMax = 13;  // the normal matrix is at most 13 x 13 (degree 12)

// a(i, j), 1-based, leading dimension kMax.
struct Matrix {
  double v[kMax * kMax] = {};
  double& operator()(int i, int j) { return v[(j - 1) * kMax + (i - 1)]; }
};

void report(const char* line) {
  telk95::diagnostic(line);
  telk95::fail(line);
}

// LU decomposition of the nn x nn block by Crout's method with implicit partial pivoting. indx(j) records the
// row exchanged with row j; d is +1 or -1 for an even or odd number of exchanges. False for a zero row.
bool ludcmp(Matrix& a, int nn, int* indx, double* d) {
  constexpr double kTiny = 1e-20;
  double scale[kMax + 1];
  *d = 1;
  for (int i = 1; i <= nn; ++i) {
    double big = 0;
    for (int j = 1; j <= nn; ++j) big = std::fmax(big, std::fabs(a(i, j)));
    if (big == 0) {
      report("singular matrix in ludcmp");
      return false;
    }
    scale[i] = 1 / big;
  }
  for (int j = 1; j <= nn; ++j) {
    for (int i = 1; i < j; ++i) {
      double sum = a(i, j);
      for (int k = 1; k < i; ++k) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
    }
    double big = 0;
    int imax = j;
    for (int i = j; i <= nn; ++i) {
      double sum = a(i, j);
      for (int k = 1; k < j; ++k) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
      const double merit = scale[i] * std::fabs(sum);
      if (merit >= big) {  // a later row of equal merit takes the place
        big = merit;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= nn; ++k) {
        const double t = a(imax, k);
        a(imax, k) = a(j, k);
        a(j, k) = t;
      }
      *d = -*d;
      scale[imax] = scale[j];
    }
    indx[j] = imax;
    if (a(j, j) == 0) a(j, j) = kTiny;
    if (j < nn) {
      const double t = 1 / a(j, j);
      for (int i = j + 1; i <= nn; ++i) a(i, j) *= t;
    }
  }
  return true;
}

// Solves the system left by ludcmp for the right-hand side b (1-based, replaced by the solution).
void lubksb(Matrix& a, int nn, const int* indx, double* b) {
  int first_nonzero = 0;
  for (int i = 1; i <= nn; ++i) {
    const int ip = indx[i];
    double sum = b[ip];
    b[ip] = b[i];
    if (first_nonzero) {
      for (int j = first_nonzero; j < i; ++j) sum -= a(i, j) * b[j];
    } else if (sum != 0) {
      first_nonzero = i;
    }
    b[i] = sum;
  }
  for (int i = nn; i >= 1; --i) {
    double sum = b[i];
    for (int j = i + 1; j <= nn; ++j) sum -= a(i, j) * b[j];
    b[i] = sum / a(i, i);
  }
}

}  // namespace

extern "C" {

void SAVGOL(double* c, int32_t* np_arg, int32_t* nl_arg, int32_t* nr_arg, int32_t* ld_arg, int32_t* m_arg) {
  const int64_t np = *np_arg, nl = *nl_arg, nr = *nr_arg, ld = *ld_arg, m = *m_arg;
  // ld < 0 or m < 0 would index the right-hand side before its start; they are refused with the rest.
  if (np < nl + nr + 1 || nl < 0 || nr < 0 || ld > m || nl + nr < m || m > kMax - 1 || ld < 0 || m < 0) {
    report("bad args in savgol");
    return;
  }
  const int deg = static_cast<int>(m);

  // Entry (i, j) holds the sum of k^(i + j - 2) over the offsets k = -nl .. nr.
  Matrix a;
  for (int p = 0; p <= 2 * deg; ++p) {
    double s = p == 0 ? 1 : 0;
    for (int64_t k = 1; k <= nr; ++k) s += std::pow(static_cast<double>(k), p);
    for (int64_t k = 1; k <= nl; ++k) s += std::pow(static_cast<double>(-k), p);
    const int q = p < 2 * deg - p ? p : 2 * deg - p;
    for (int r = -q; r <= q; r += 2) a(1 + (p + r) / 2, 1 + (p - r) / 2) = s;
  }
  int indx[kMax + 1] = {};
  double d = 0;
  if (!ludcmp(a, deg + 1, indx, &d)) return;
  double b[kMax + 1] = {};
  b[ld + 1] = 1;
  lubksb(a, deg + 1, indx, b);

  for (int64_t i = 0; i < np; ++i) c[i] = 0;
  for (int64_t k = -nl; k <= nr; ++k) {
    double sum = b[1], power = 1;
    for (int mm = 1; mm <= deg; ++mm) {
      power *= static_cast<double>(k);
      sum += b[mm + 1] * power;
    }
    c[(np - k) % np] = sum;
  }
}

}  // extern "C"
