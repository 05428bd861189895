/* running_filters - running means, scatter and medians along the rows of a spectrum matrix; vector medians
 *
 * A spectrum of many echelle orders is a matrix M(i, r) of 64-bit reals, i = 1..L the pixel (fastest, L is the
 * leading dimension) and r the order. The row filters SMOO, SIGMAP and MEDIANFILTER replace row r of the
 * destination by a statistic of the window i-h..i+h (2h+1 values) for i = h+1..L-h; pixels 1..h copy the value at
 * h+1 and pixels L-h+1..L the value at L-h. SMOO2 smooths across orders at one pixel column, with fixed rules for
 * the first four and last ten orders (made for frames of about 75 orders). Only row r (column p for SMOO2) of the
 * destination is written. All sums of the matrix filters are 64-bit.
 *
 * MEDIANVALUE works on a 32-bit vector with a non-recursive quicksort whose stack of pending segments is the
 * caller's; the vector is left sorted ascending. (The column statistics of image_arithmetic.h select their values
 * with the standard library; the values they take are the same.)
 *
 * Trouble: arguments a window cannot work with (L <= 2h, h < 0, SIGMAP's h < 2 whose divisor 2h-2 is 0, an empty
 * vector) leave the output as it was and record a failure (telk95_failed(), text in telk95_failure_text()); no
 * routine produces NaN or infinity from such arguments. Nothing is written to standard output.
 */
#ifndef TELK_NUMLIB_RUNNING_FILTERS_H
#define TELK_NUMLIB_RUNNING_FILTERS_H

#include <cstdint>

extern "C" {

/* SMOO - running mean along one row
 * Given:    src     double[L,*]  source matrix, pixel fastest
 *           L       int32        row length and leading dimension, > 2h
 *           unused  int16        read, not used (callers pass the row count)
 *           r       int32        row (1-based)
 *           h       int16        half width of the window, >= 0
 * Returned: dst     double[L,*]  row r: dst(i) = sum(src(i-h..i+h)) / (2h+1), edges copied
 * Note: L <= 2h or h < 0: dst unchanged, failure recorded. */
void SMOO(const double* src, double* dst, const int32_t* L, const int16_t* unused, const int32_t* r,
          const int16_t* h);

/* SIGMAP - running root-mean-square about zero along one row
 * Given/Returned: as SMOO; dst(i) = sqrt(sum(src(j)^2, j = i-h..i+h) / (2h-2)), edges copied.
 * Note: 1. The divisor is 2h-2 (not 2h+1): callers pass differences from a smoothed curve.
 *       2. h < 2 (divisor 0 or negative) or L <= 2h: dst unchanged, failure recorded. */
void SIGMAP(const double* src, double* dst, const int32_t* L, const int16_t* unused, const int32_t* r,
            const int16_t* h);

/* MEDIANFILTER - running median along one row
 * Given:    src, L, unused, r, h  as SMOO
 *           window  double[2h+1]  work
 *           unused2 int32         not used
 * Returned: dst     double[L,*]   row r: the (h+1)-th smallest of the window, edges copied
 * Note: L <= 2h or h < 0: dst unchanged, failure recorded. */
void MEDIANFILTER(const double* src, double* dst, const int32_t* L, const int16_t* unused, const int32_t* r,
                  const int16_t* h, double* window, const int32_t* unused2);

/* SMOO2 - running mean across rows (orders) at one column
 * Given:    src  double[L,n]  source
 *           p    int32        column (1-based)
 *           L    int32        leading dimension
 *           n    int32        number of rows
 *           h    int16        half width (callers use 1)
 *           ref  double[L,n]  reference for the end of the last-rows line
 * Returned: dst  double[L,n]  column p only
 * Note: 1. Rows h+1..n-h: mean of src(p, k-h..k+h); rows 1..h copy row h+1.
 *       2. n >= 66: rows n-9..n lie on the line from a = mean of dst rows 64, 65 (at row 64.5) to
 *          b = mean of ref rows n-1, n (at row n-0.5); rows 1..4 on the line through the means of dst rows
 *          5, 6 (at 5.5) and 7, 8 (at 7.5).
 *       3. n < 66 (the rows of note 2 do not exist): rows n-h+1..n copy row n-h and rows 1..h keep row h+1, so
 *          no row is left stale. With n >= 66 but h > min(10, n-65) (rows 64, 65 not smoothed, or last rows
 *          outside the last ten), the last rows copy row n-h instead of the line; the first-rows line holds.
 *       4. n <= 2h or h < 0 or p outside 1..L: dst unchanged, failure recorded. */
void SMOO2(const double* src, double* dst, const int32_t* p, const int32_t* L, const int32_t* n, const int16_t* h,
           const double* ref);

/* MEDIANVALUE - median of a vector, which is left sorted
 * Given:    n       int16       length, >= 1
 *           v       float[n]    values (returned sorted ascending)
 *           left    int16[n]    work: stack of pending segment ends
 *           right   int16[n]    work
 * Returned: median  float       v(n/2 + 1) after sorting: the middle value, the upper middle one for even n
 * Note: n < 1: median unchanged, failure recorded. */
void MEDIANVALUE(const int16_t* n, float* v, float* median, int16_t* left, int16_t* right);

}  /* extern "C" */

#endif
