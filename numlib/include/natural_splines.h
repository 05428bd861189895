/* natural_splines.h - natural cubic spline through n points, evaluated on an output grid
 *
 * Six members share one scheme: the second derivatives M(1..n) of the natural spline (M(1) = M(n) = 0) by a
 * tridiagonal elimination in four caller-supplied work arrays A, B, C, D of at least n elements, then one value
 * per output abscissa t:
 *     t > x(n):            straight line y(n) + (t - x(n)) S'(x(n))   (continuous in value and slope)
 *     t <= x(1):           straight line y(1) + (t - x(1)) S'(x(1))
 *     otherwise:           the cubic of the interval x(j-1) < t <= x(j)
 * They differ in integer widths, precision and output grid:
 *     SPLN, SPLINES, SPLINE_NEWX   32-bit reals, every intermediate rounded to 32 bits
 *     SPLINE2                      32-bit arrays, 64-bit scalar intermediates, result guarded (NaN -> 1,
 *                                  clamped to +-1e20)
 *     SPLINE4, SPLINE_NEWX_R8      64-bit reals throughout
 * Output grid: element k - first + 1 of the result holds the value for grid index k, k = first .. last
 * (SPLN: k = 1 .. count). last < first (count <= 0) evaluates nothing; B still receives M.
 *
 * Common notes for every member:
 *  1. x must be strictly increasing and n >= 2. With n < 2 nothing is computed or written and a failure is
 *     recorded (telk95_failed()). Two equal neighbouring abscissae (a zero width) are recorded as a failure
 *     too; the values are computed all the same and are not finite (only SPLINE2 turns them into 1 or a
 *     clamped value). An abscissa below the one before it is recorded as "<routine>: abscissae do not
 *     increase"; the values are computed all the same and are not those of a spline through the points.
 *  2. Element 1 of A and of D is where the elimination starts and must be 0: SPLN clears element 1 of all four
 *     work arrays itself, the other members expect the caller's arrays to start zero-filled. The routines
 *     leave these elements 0, so work arrays may be reused from call to call. On return B(1..n) holds the
 *     second derivatives.
 *  3. The interval of an abscissa is found afresh for every output point, so the output abscissae need not be
 *     ordered.
 */
#ifndef TELK_NUMLIB_NATURAL_SPLINES_H
#define TELK_NUMLIB_NATURAL_SPLINES_H

#include <cstdint>

extern "C" {

/* SPLN - natural spline evaluated at the pixels 1 .. count (9 words)
 * Given:    n           int16        number of points
 *           x, y        float[n]     the points
 *           count       int16        number of pixels
 *           a, b, c, d  float[n]     work; element 1 of all four is set to 0 here
 * Returned: result      float[count] value at pixel k in element k
 *           b           float[n]     second derivatives */
void SPLN(int16_t* n, float* x, float* y, float* result, int16_t* count, float* a, float* b, float* c, float* d);

/* SPLINES - natural spline evaluated at the whole numbers first .. last (10 words)
 * Given:    n           int32        number of points
 *           x, y        float[n]     the points
 *           first, last int32        grid indices; the abscissa of index k is k
 *           a, b, c, d  float[n]     work
 * Returned: result      float[last - first + 1]
 *           b           float[n]     second derivatives */
void SPLINES(int32_t* n, float* x, float* y, float* result, int32_t* first, int32_t* last, float* a, float* b,
             float* c, float* d);

/* SPLINE2 - natural spline resampled on a regular grid, 64-bit scalars (12 words)
 * Given:    n, x, y, first, last, a .. d   as SPLINES
 *           start, step   double   the abscissa of grid index k is start + (k - 1) step (counted from 1, not
 *                                  from first: first = 11 begins at start + 10 step in result element 1)
 * Returned: result      float[last - first + 1]  NaN stored as 1, values beyond +-1e20 as +-1e20
 *           b           float[n]     second derivatives */
void SPLINE2(int32_t* n, float* x, float* y, float* result, int32_t* first, int32_t* last, float* a, float* b,
             float* c, float* d, double* start, double* step);

/* SPLINE4 - as SPLINE2 in 64-bit reals, without the guard of the result (12 words) */
void SPLINE4(int32_t* n, double* x, double* y, double* result, int32_t* first, int32_t* last, double* a,
             double* b, double* c, double* d, double* start, double* step);

/* SPLINE_NEWX - natural spline evaluated at given abscissae (11 words)
 * Given:    n, x, y, first, last, a .. d   as SPLINES
 *           newx        float[last - first + 1]  abscissa of grid index k in element k - first + 1, any order
 * Returned: result      float[last - first + 1]
 *           b           float[n]     second derivatives */
void SPLINE_NEWX(int32_t* n, float* x, float* y, float* newx, float* result, int32_t* first, int32_t* last,
                 float* a, float* b, float* c, float* d);

/* SPLINE_NEWX_R8 - SPLINE_NEWX in 64-bit reals (11 words) */
void SPLINE_NEWX_R8(int32_t* n, double* x, double* y, double* newx, double* result, int32_t* first,
                    int32_t* last, double* a, double* b, double* c, double* d);

}  /* extern "C" */

#endif
