// Profile values, Gaussian smoothing in sample space and the RAN3 generator.

#include "numlib/include/profile_functions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kFwhmOverHalfWidth = 1.6651092223153954;  // 2 sqrt(ln 2)
constexpr double kSqrtPi = 1.7724538509055152;

// RAN3's state lives as long as the library: it is what makes a sequence continue from call to call.
constexpr int32_t kModulus = 1000000000;
constexpr int32_t kSeed = 161803398;
int32_t g_ran3_started = 0;
int32_t g_ran3_table[56];  // 1-based, element 0 unused
int32_t g_ran3_next = 0;
int32_t g_ran3_nextp = 0;

}  // namespace

namespace telk95 {

double gauss_c(double gx, double gw, double gp) {
  const double s = gw * gp;
  const double q = gx / s;
  return std::exp(-q * q) / (s * kSqrtPi);
}

double lorentz_c(double la, double lx, double lw) { return la * lw * lw / (lw * lw + lx * lx); }

void gauss_conv_pixspace(const double* cin, int32_t cn, double* cout, double fwhm) {
  if (!(fwhm > 0)) {
    // No Gaussian of width 0: the sample alone lies within half the width, so the curve stays as it is.
    for (int32_t j = 0; j < cn; ++j) cout[j] = cin[j];
    return;
  }
  const double s = fwhm / kFwhmOverHalfWidth;
  const double h = fwhm / 2;
  // The weights depend only on the distance; the reach is the whole number of samples within h, but never more
  // than the curve spans: a width from a near-zero sample spacing (1e9 samples and more) would otherwise ask
  // for gigabytes of weights or overflow the conversion to an integer.
  const double within = std::floor(h);
  const int32_t reach = within < static_cast<double>(cn) ? static_cast<int32_t>(within) : (cn > 0 ? cn - 1 : 0);
  double wbuf[64];
  double* w = wbuf;
  double* heap = nullptr;
  if (reach + 1 > 64) w = heap = new double[static_cast<size_t>(reach) + 1];
  for (int32_t d = 0; d <= reach; ++d) w[d] = gauss_c(static_cast<double>(d), s, 1.0);
  for (int32_t j = 0; j < cn; ++j) {
    double sum = 0, wsum = 0;
    // Upwards from the sample itself, then downwards from its left neighbour, as the weights are summed.
    for (int32_t d = 0; d <= reach && j + d < cn; ++d) {
      sum += w[d] * cin[j + d];
      wsum += w[d];
    }
    for (int32_t d = 1; d <= reach && j - d >= 0; ++d) {
      sum += w[d] * cin[j - d];
      wsum += w[d];
    }
    cout[j] = sum / wsum;
  }
  delete[] heap;
}

}  // namespace telk95

extern "C" {

double GAUSS_C(const double* gx, const double* gw, const double* gp) { return telk95::gauss_c(*gx, *gw, *gp); }

double LORENTZ_C(const double* la, const double* lx, const double* lw) { return telk95::lorentz_c(*la, *lx, *lw); }

void GAUSSCONV_PIXSPACE(const double* cin, const int32_t* cn, double* cout, const double* fwhm) {
  telk95::gauss_conv_pixspace(cin, *cn, cout, *fwhm);
}

float RAN3(int32_t* idum) {
  int32_t* t = g_ran3_table;
  if (*idum < 0 || g_ran3_started == 0) {
    g_ran3_started = 1;
    // 64-bit so that |INT32_MIN| exists; reduced into 0 .. modulus-1 so that large seeds cannot leave negative
    // entries in the table (they would give values below 0).
    int64_t mj64 = static_cast<int64_t>(kSeed) - std::llabs(static_cast<int64_t>(*idum));
    mj64 %= kModulus;
    if (mj64 < 0) mj64 += kModulus;
    int32_t mj = static_cast<int32_t>(mj64);
    t[55] = mj;
    int32_t mk = 1;
    for (int32_t i = 1; i <= 54; ++i) {
      const int32_t ii = (21 * i) % 55;
      t[ii] = mk;
      mk = mj - mk;
      if (mk < 0) mk += kModulus;
      mj = t[ii];
    }
    for (int32_t round = 1; round <= 4; ++round)
      for (int32_t i = 1; i <= 55; ++i) {
        t[i] -= t[1 + (i + 30) % 55];
        if (t[i] < 0) t[i] += kModulus;
      }
    g_ran3_next = 0;
    g_ran3_nextp = 31;
    *idum = 1;
  }
  if (++g_ran3_next == 56) g_ran3_next = 1;
  if (++g_ran3_nextp == 56) g_ran3_nextp = 1;
  int32_t mj = t[g_ran3_next] - t[g_ran3_nextp];
  if (mj < 0) mj += kModulus;
  t[g_ran3_next] = mj;
  // One rounding of the exact product: converting mj to a float first would turn the top 32 values into 1.
  constexpr float kScale = 1.0e-9f;
  return static_cast<float>(static_cast<double>(mj) * static_cast<double>(kScale));
}

}  // extern "C"
