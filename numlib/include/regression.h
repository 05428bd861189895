/* regression - least-squares polynomials and linear correlation
 *
 * POLYFIT fits a polynomial of NT terms by normal equations (used by the cut fits of peak_fits.h for their
 * cubic smoothing); REGRPARABOLIC and REGRPARABOLICR8 fit a parabola to 32-bit or 64-bit data; PARCORR and
 * RANGCORR give Pearson's correlation coefficient of two series; ARRR shifts a spectrum by a fractional number
 * of pixels and correlates it with a reference. All arguments by reference; sums are formed in doubles and
 * cleared at every call (except POLYFIT's work sums, which the caller clears).
 *
 * Trouble: a fit whose normal equations are singular (fewer distinct abscissae than terms, no points) does not
 * return non-finite numbers. The extern "C" entries then zero their coefficients and record the failure
 * (telk95_failed(), text naming the routine); the typed forms return RegressionStatus::singular.
 */
#ifndef TELK_NUMLIB_REGRESSION_H
#define TELK_NUMLIB_REGRESSION_H

#include <cstdint>

extern "C" {

/* POLYFIT - least-squares polynomial by normal equations
 * Given:    NT  int32           number of terms (degree + 1), >= 1
 *           LD  int32           leading dimension of A, >= NT
 *           N   int32           number of points
 *           X, Y float[N]       the points
 *           B   double[NT]      zero-filled by the caller (sums are added to it)
 *           P   double[2NT-1]   zero-filled by the caller
 * Returned: C   double[NT]      C(k) multiplies x^(k-1); all 0 when the equations are singular (failure recorded)
 *           A   double[LD,NT]   work: the eliminated normal matrix
 *           B, P, T             work
 * Note:     Gaussian elimination without pivoting (the normal matrix is symmetric positive definite when the
 *           fit is defined); a zero or non-finite pivot or coefficient counts as singular. */
void POLYFIT(const int32_t* NT, const int32_t* LD, const int32_t* N, const float* X, const float* Y, double* C,
             double* A, double* B, double* P, double* T);

/* REGRPARABOLIC - least-squares parabola y = a + b x + c x^2 of 32-bit data
 * Given:    n     int16      number of points (>= 3 distinct abscissae for a defined parabola)
 *           x, y  float[n]
 * Returned: a, b, c double   coefficients; 0, 0, 0 with the failure recorded when the system is singular
 * Note:     the sums are formed about the mean abscissa, so points far from x = 0 (rows in the thousands) keep
 *           their digits; the coefficients returned are those of x itself. */
void REGRPARABOLIC(const int16_t* n, const float* x, const float* y, double* a, double* b, double* c);

/* REGRPARABOLICR8 - as REGRPARABOLIC for 64-bit data */
void REGRPARABOLICR8(const int16_t* n, const double* x, const double* y, double* a, double* b, double* c);

/* PARCORR - Pearson correlation coefficient of two 64-bit series
 * Given:    n     int32       number of points
 *           x, y  double[n]
 * Returned: r     double      in [-1, 1]; 0 when either series is constant, holds a NaN or infinity, or n < 1
 * Note:     the products are summed about the means (two passes), so series far from zero keep their digits. */
void PARCORR(const int32_t* n, const double* x, const double* y, double* r);

/* RANGCORR - as PARCORR for two 32-bit series */
void RANGCORR(const int32_t* n, const float* x, const float* y, double* r);

/* ARRR - correlation of a spectrum shifted by a fractional number of pixels with a reference
 * Given:    spectrum   float[]    read at positions j+1 .. j+n+1, j = trunc((a - b)/step)
 *           reference  float[n]
 *           a, b       float      positions whose difference is the shift [x units]
 *           n          int32      number of points correlated
 *           step       float      x units per pixel
 * Returned: work       float[n]   spectrum(k + j) + (spectrum(k + j + 1) - spectrum(k + j)) f, f = s - j
 *           r          double     RANGCORR(n, work, reference)
 * Note:     For a negative shift f is negative and the pair at k + j, k + j + 1 is extended to position k + s. */
void ARRR(const float* spectrum, const float* reference, float* work, const float* a, const float* b,
          const int32_t* n, const float* step, double* r);

}  /* extern "C" */

namespace telk95 {

enum class RegressionStatus : int32_t { ok = 0, singular = 1 };

/* Typed forms of the fits: same arithmetic, status instead of the failure record; coefficients 0 when singular. */
RegressionStatus polyfit(int32_t nt, int32_t ld, int32_t n, const float* x, const float* y, double* c, double* a,
                         double* b, double* p, double* t);
RegressionStatus regr_parabolic(int32_t n, const float* x, const float* y, double& a, double& b, double& c);
RegressionStatus regr_parabolic(int32_t n, const double* x, const double* y, double& a, double& b, double& c);
double pearson(int32_t n, const double* x, const double* y);
double pearson(int32_t n, const float* x, const float* y);

}  // namespace telk95

#endif
