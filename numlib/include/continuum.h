/* continuum.h - least-squares polynomial of one order of an echelle spectrum, for the automatic continuum
 *
 * LCD fits a polynomial in the pixel number to the pixels x1 .. x2 of one row of a spectrum matrix and writes
 * the polynomial along the whole row. The caller's automatic continuum calls it repeatedly, raising its working
 * copy to the curve between calls, so that the curve climbs to the upper envelope of the order.
 * Matrices are stored pixel fastest: element (j, r) lies at (r - 1) L + (j - 1).
 */
#ifndef TELK_NUMLIB_CONTINUUM_H
#define TELK_NUMLIB_CONTINUUM_H

#include <cstdint>

extern "C" {

/* LCD - polynomial fit of row r over pixels x1 .. x2, evaluated at every pixel of the row (9 words)
 * Given:    x       int32[L, *]   abscissae; the caller fills x(j, r) = j
 *           y       double[L, *]  ordinates
 *           l       int32         pixels per row (leading dimension)
 *           unused  int16         read by no one (the caller passes the number of orders)
 *           k       int32         number of terms + 1: the degree is k - 2, so k >= 2
 *           r       int32         the row, from 1
 *           x1, x2  int32         first and last pixel of the fit, 1 <= x1 <= x2 <= l
 * Returned: c       double[L, *]  row r: sum of coef(m) j^m at every pixel j = 1 .. l; other rows untouched
 * Note 1: powers are formed in 64-bit reals, so pixels beyond 1290 enter a cubic exactly.
 * Note 2: the normal equations are inverted by Gauss-Jordan sweeps without pivot search. When a sweep meets a
 *         pivot that is not positive or not finite (fewer distinct pixels than terms), or k, x1, x2 or r are
 *         out of range, row r of c is left unchanged and a failure is recorded (telk95_failed()). */
void LCD(int32_t* x, double* y, double* c, int32_t* l, int16_t* unused, int32_t* k, int32_t* r, int32_t* x1,
         int32_t* x2);

}  /* extern "C" */

#endif
