/* iraf_database - reading IRAF aperture databases (the text file "ap<image stem>" in the folder "database")
 *
 * GETIRAFMASK_NORDERS tells whether a file is such a database and how many apertures (echelle orders) it holds;
 * READIRAFMASK_APERTURES evaluates every aperture's trace at every pixel along the dispersion and fills the seven
 * limits of the workbench's aperture table. Callers call the count first, show "Unknown file-type" when it is
 * below 1, size the table from the count and the image width, then call the reader with that count.
 *
 * Record layout, as IRAF's aperture tools and the workbench write it (items separated by blanks, tabs or commas):
 *
 *   begin  aperture <image> <n> <x> <y>      starts a record (lines before it are skipped)
 *   title, image, aperture, beam             not used
 *   center <first axis> <second axis>        trace centre
 *   low    <first> <second>                  lower aperture limits relative to the centre
 *   high   <first> <second>                  upper aperture limits
 *   background                               optional block: xmin, xmax, function, order, sample, naverage,
 *     ... sample a:b,c:d ...                 niterate, low_reject, high_reject, grow; only "sample" is used
 *   axis <n>                                 not used
 *   curve <N>                                N values follow, one per line: type, order, xmin, xmax, coefficients
 *
 * The lines up to "curve" are found by their first word, matched whole ("low" is never "low_reject"), in any
 * order; lines with other words (the "title" that apall writes when it names apertures from a table, or lines of
 * other IRAF versions) are passed over whole, however long. "sample" counts only after "background".
 *
 * Curve types (type and order truncated toward zero), evaluated at pixel x with
 * n = (2x - (xmax + xmin)) / (xmax - xmin) and, for splines, s = (x - xmin) / (xmax - xmin) x pieces:
 *   1 Chebyshev, `order` terms;  2 Legendre, `order` terms;
 *   3 cubic spline of `order` pieces (order + 3 coefficients);  4 linear spline of `order` pieces (order + 1).
 * Outside xmin..xmax the splines continue their first or last piece. Other types leave the record's part of the
 * output as the caller's array held it. All arithmetic is in 32-bit floats.
 *
 * Trouble: no routine ends the process. A file that cannot be opened, fewer records than asked for, a record
 * without "center", "low", "high" or "curve" before the next "begin" (or with its curve before the others), a
 * value that is not a number, a "sample" without two ranges, a curve whose count, order or
 * number of coefficients does not fit (N outside 4..1000, fewer coefficients than the type needs, order < 1,
 * xmax = xmin): READIRAFMASK_APERTURES records a failure naming the file and the record (telk95_failed(),
 * telk95_failure_text()) and leaves the output unchanged. GETIRAFMASK_NORDERS records the failure of a file that
 * cannot be read and returns 0.
 */
#ifndef TELK_NUMLIB_IRAF_DATABASE_H
#define TELK_NUMLIB_IRAF_DATABASE_H

#include <cstdint>

extern "C" {

/* GETIRAFMASK_NORDERS - number of apertures in an IRAF aperture database
 * Given:    file   text, length
 * Returns:  int16  the number of lines beginning with "begin"; 0 when line 1 does not begin with "# " or line 2
 *                  not with "begin" (not such a database), or when the file cannot be read (failure recorded) */
int16_t GETIRAFMASK_NORDERS(const char* file, int32_t file_length);

/* READIRAFMASK_APERTURES - evaluate the apertures of an IRAF database at every pixel
 * Given:    axis_flag  int16   0: dispersion along the file image's first axis (the second value of "center",
 *                              "low" and "high" is used); non-zero: the image in memory is the transposed file
 *                              image (the first values are used)
 *           pixels     int16   pixels along the dispersion, x = 1..pixels
 *           orders     int16   records to read
 *           file       text, length
 * Returned: out        float[pixels,orders,7]  pixel fastest, then order (record number), then limit 1..7:
 *                              with T = centre + curve(x): 1 T + sample1, 2 T + sample2, 3 T + low, 4 T,
 *                              5 T + high, 6 T + sample3, 7 T + sample4
 * Note: a record without a background block has limits 1, 2, 6 and 7 at the trace T. */
void READIRAFMASK_APERTURES(const int16_t* axis_flag, const int16_t* pixels, const int16_t* orders, float* out,
                            const char* file, int32_t file_length);

}  /* extern "C" */

#endif
