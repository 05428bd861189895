/* surface.h - polynomial surface in two variables: least-squares solution, evaluation, residual
 *
 * A surface of degrees dX and dY has (dX + 1)(dY + 1) coefficients c, X power major and Y power minor:
 *     value(X, Y) = sum over i = 0..dX, j = 0..dY of c(i (dY + 1) + j + 1) X^i Y^j
 * with every power formed by repeated multiplication in 64-bit reals (X^0 = 1). Callers normalise X and Y
 * (order number and pixel) before the call. Arrays are indexed from 1 in these notes.
 *
 * OVERLSQ solves an overdetermined linear system by normal equations and a Cholesky factorisation; the caller
 * fills the design matrix with its own basis (surface powers, Chebyshev polynomials).
 */
#ifndef TELK_NUMLIB_SURFACE_H
#define TELK_NUMLIB_SURFACE_H

#include <cstdint>

extern "C" {

/* OVERLSQ - least-squares solution of A c = y (6 words)
 * Given:    a       double[n, m]  design matrix, column by column (leading dimension n); overwritten: the lower
 *                                 triangle of its leading m x m block receives the normal matrix, the upper one
 *                                 its Cholesky factor
 *           y       double[n]     data
 *           m       int16         number of terms (columns)
 *           n       int32         number of points (rows), n >= m
 * Returned: c       double[m]     coefficients; on failure the right-hand sums A^T y as far as formed
 *           status  int16         0 done; -1 no solution: m < 1, n < m, or a pivot of the factorisation that is
 *                                 not finite or not above 1e-12 of its column's sum of squares (the columns are
 *                                 linearly dependent, up to rounding)
 * Note: every pivot is tested, so a singular system never returns non-finite coefficients as a result. */
void OVERLSQ(double* a, double* y, double* c, int16_t* m, int32_t* n, int16_t* status);

/* GETW - value of the surface at point k of a list (8 words)
 * Given:    coef              double[]   (dX + 1)(dY + 1) coefficients
 *           x, y              double[]   the points
 *           k                 int32      index of the point, from 1
 *           dx, dy            int16      degrees
 *           unused1, unused2  int16      read by no one
 * Returns:  the surface value at (x(k), y(k)) */
double GETW(double* coef, double* x, double* y, int32_t* k, int16_t* dx, int16_t* dy, int16_t* unused1,
            int16_t* unused2);

/* SYCLEW - surface along one order in units of 1/10000, rounded (8 words)
 * Given:    coef     double[]        coefficients
 *           y        double[count]   the points along the order
 *           x        double          one X for all of them
 *           count    int16           number of points
 *           unused   int16           read by no one
 *           dx, dy   int16           degrees
 * Returned: result   int32[count]    nearest whole number to 10000 x value, halves away from zero
 * Note: a value whose scaled form is not finite or lies outside the 32-bit range is stored as the nearest
 *       32-bit limit (0 for NaN) and recorded as a failure (telk95_failed()). */
void SYCLEW(double* coef, double* y, double* x, int16_t* count, int16_t* unused, int16_t* dx, int16_t* dy,
            int32_t* result);

/* CALCERROR - mean absolute residual of the surface over a list of points (9 words)
 * Given:    coef     double[]   coefficients
 *           x, y     double[n]  the points
 *           data     double[n]  values at the points
 *           n        int16      number of points, >= 2
 *           dx, dy   int16      degrees
 *           unused   int16      read by no one
 * Returned: result   double     (sum of |value(k) - data(k)|) / (n - 1); -1e30 when n < 2, recorded as a
 *                               failure (telk95_failed()) */
void CALCERROR(double* coef, double* x, double* y, double* data, int16_t* n, double* result, int16_t* dx,
               int16_t* dy, int16_t* unused);

}  /* extern "C" */

namespace telk95 {

/* The surface value at (x, y); the common kernel of GETW, SYCLEW and CALCERROR. */
double surface_value(const double* coef, double x, double y, int dx, int dy);

}  // namespace telk95

#endif
