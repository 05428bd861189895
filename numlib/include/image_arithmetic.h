/* image_arithmetic - whole-image arithmetic, column statistics and two-column text tables
 *
 * Images are columns x rows arrays of 32-bit floats, column index fastest (element (i, j) at (j-1) x columns +
 * (i-1)); boxes x1..x2, y1..y2 are inclusive and 1-based.
 *
 *   FINDGAIN1     sums and difference images of two frame pairs, for the CCD gain and read-out noise
 *   SUBTIMAGE     image - subtrahend
 *   DIVIMAGE      image x constant / flat, zero flat values taken as 1, results clamped to +-1e38
 *   MEDIANFILT    per-column median over the rows (the rows can be frames of a stack: columns = pixels/frame)
 *   AVEOFIMG      per-column mean of the lower 90 % of the rows
 *   COUNTFILEROWS number of lines of a text file that hold at least one item
 *   READASC2FILE  two numeric columns of a text table into arrays
 *
 * Text tables: items are separated by blanks, tabs or commas; a row is read as `columns per line` items and may
 * continue on the next line when its line holds fewer; the rest of a line after the last item needed is ignored;
 * blank lines are passed over. A row whose first item begins with "#" or "!" is a comment and is dropped whole.
 * Numbers are read from the start of an item up to the first character that cannot continue them ("D" exponents
 * of Fortran programs are read as "E").
 *
 * Trouble: no routine ends the process. A text file that cannot be opened, that ends before the rows its counts
 * promise or whose data item holds no number: the routine records a failure naming the file and line
 * (telk95_failed(), telk95_failure_text()) and sets its count to 0 without touching the arrays. MEDIANFILT with no
 * row and AVEOFIMG with fewer than 2 rows (no value to average) record a failure and leave the result unchanged.
 */
#ifndef TELK_NUMLIB_IMAGE_ARITHMETIC_H
#define TELK_NUMLIB_IMAGE_ARITHMETIC_H

#include <cstdint>

extern "C" {

/* FINDGAIN1 - sums and differences of two frame pairs over a box
 * Given:    x1, x2, y1, y2  int16                  box, inclusive, 1 <= x1 <= x2 <= columns, 1 <= y1 <= y2
 *           columns         int16                  image width
 *           rows            int16                  not used
 *           A, B, C, D      float[columns,*]       frames (a pair of one kind as A, B; of the other as C, D)
 * Given and returned: S1..S6  double               S1 += A, S2 += B, S3 += C, S4 += D, S5 += A-B, S6 += C-D
 *                                                  over the box (callers set them to 0 first)
 * Returned: D1, D2          double[x2-x1+1,y2-y1+1]  A-B and C-D over the box, box column fastest
 * Note: the differences are formed in 64 bits; a box outside 1..columns or empty changes nothing. */
void FINDGAIN1(const int16_t* x1, const int16_t* x2, const int16_t* y1, const int16_t* y2, double* S1, double* S2,
               double* S3, double* S4, double* S5, double* S6, const int16_t* columns, const int16_t* rows,
               const float* A, const float* B, const float* C, const float* D, double* D1, double* D2);

/* SUBTIMAGE - image(k) := image(k) - subtrahend(k), k = 1..n
 * Given:    n           int32     pixel count
 *           subtrahend  float[n]
 * Given and returned: image  float[n] */
void SUBTIMAGE(const int32_t* n, float* image, const float* subtrahend);

/* DIVIMAGE - flat-field division
 * Given:    n         int32      pixel count
 *           constant  double     factor
 * Given and returned: image  float[n]   image := float(clamp(image x constant / flat, -1e38, 1e38)), in 64 bits
 *                     flat   float[n]   values 0 become 1 (the caller's flat is changed)
 * Note: 1e38 is the float constant (9.99999968e37). */
void DIVIMAGE(const int32_t* n, const double* constant, float* image, float* flat);

/* MEDIANFILT - median of every column over all rows
 * Given:    columns  int32               width (any size up to 2^31-1; rows of a stack may be whole frames)
 *           rows     int16               rows, >= 1
 *           work     float[rows]         work
 *           image    float[columns,rows]
 * Returned: result   float[columns]      the (rows/2 + 1)-th smallest value of each column: the middle value, the
 *                                        upper of the two middle ones for even rows */
void MEDIANFILT(const int32_t* columns, const int16_t* rows, float* work, const float* image, float* result);

/* AVEOFIMG - mean of the lower values of every column
 * Given:    columns, rows, work, image  as MEDIANFILT; rows >= 2
 * Returned: result   float[columns]      mean of the m smallest values of each column, m = rows - rows/10 - 1
 *                                        (integer division; 20 rows -> 17 values), summed in 64 bits */
void AVEOFIMG(const int32_t* columns, const int16_t* rows, float* work, const float* image, float* result);

/* COUNTFILEROWS - number of lines holding at least one item
 * Given:    file   text, length
 * Returned: count  int32     blank lines are not counted; 0 (and a failure recorded) when the file cannot be read */
void COUNTFILEROWS(int32_t* count, const char* file, int32_t file_length);

/* READASC2FILE - two numeric columns of a text table
 * Given:    line_count  int32    COUNTFILEROWS of the file minus the header lines
 *           header      int16    lines to skip first
 *           x_column    int16    item holding x (1-based); 0: x is the row number k
 *           y_column    int16    item holding y (1-based)
 *           columns     int16    items per row
 *           file        text, length
 * Returned: X, Y        double[line_count]  kept rows
 *           line        text, length   the table's title, cut or blank-padded to its length: the last header line,
 *                                      or without header lines the first line that is no column title; unchanged
 *                                      when the table is refused
 *           kept        int32    number of kept rows
 * Note: 1. After the header, up to line_count further lines whose first character is "W", "!" or "#"
 *          are extra header lines (column titles); line_count - extra rows follow, counted k = 1, 2, ... with
 *          dropped rows included.
 *       2. A comment row is dropped. A row whose x equals the x of the row kept just before it is dropped (the
 *          first row is compared with -1e20); equal x values that are not neighbours are both kept. */
void READASC2FILE(double* X, double* Y, const int32_t* line_count, int32_t* kept, const int16_t* header,
                  const int16_t* x_column, const int16_t* y_column, const int16_t* columns, const char* file,
                  int32_t file_length, char* line, int32_t line_length);

}  /* extern "C" */

#endif
