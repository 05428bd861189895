/* savgol.h - Savitzky-Golay filter weights
 *
 * SAVGOL gives the weights that, applied to nl points left of a point, the point itself and nr points right of
 * it, give the value there (or a derivative coefficient) of the polynomial of degree m fitted to those points by
 * least squares. The weights do not depend on the data. The normal matrix (at most 13 x 13, so m <= 12) is
 * solved by an LU decomposition with implicit partial pivoting (Crout) and substitution.
 */
#ifndef TELK_NUMLIB_SAVGOL_H
#define TELK_NUMLIB_SAVGOL_H

#include <cstdint>

extern "C" {

/* SAVGOL - Savitzky-Golay weights in wrap-around order (6 words)
 * Given:    np      int32        number of weights, >= nl + nr + 1
 *           nl, nr  int32        points to the left and to the right, >= 0, nl + nr >= m
 *           ld      int32        0 for the smoothed value; ld > 0 for the coefficient of x^ld of the fitted
 *                                polynomial (the ld-th derivative divided by ld!), 0 <= ld <= m
 *           m       int32        degree of the polynomial, 0 <= m <= 12
 * Returned: c       double[np]   the weight of offset k (-nl .. nr) at position ((np - k) mod np) + 1: c(1) is the
 *                                point itself, c(1 + j) the j-th point to the left, c(np + 1 - j) the j-th to
 *                                the right; positions no offset reaches are 0
 * Note: arguments outside these limits write the diagnostic line "bad args in savgol", record it as a failure
 *       (telk95_failed()) and leave c unchanged. A singular normal matrix (which arguments within the limits
 *       cannot produce) writes "singular matrix in ludcmp" the same way. Nothing waits for the user. */
void SAVGOL(double* c, int32_t* np, int32_t* nl, int32_t* nr, int32_t* ld, int32_t* m);

}  /* extern "C" */

#endif
