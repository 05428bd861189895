/* bitmaps - rendering an image of 32-bit floats into the bytes of a bottom-up 8-bit bitmap
 *
 * One byte per image pixel: READDIB1 through a look-up table of 16-bit entries (the logarithmic 16-colour
 * palette), READDIB2 by a linear stretch between a low value and a step. The bitmap has height rows of stride
 * bytes each (stride >= width; the renderer rounds the width up to a multiple of 8) stored bottom-up: image row j
 * (1..height) fills bitmap row height-j counted from 0, so image row 1 is the last row in memory and is shown at
 * the top. Pixel (i, j) goes to byte (height-j) x stride + (i-1); bytes beyond the width are never written.
 * The two routines take their arguments in different orders. Neither fails nor reports.
 */
#ifndef TELK_NUMLIB_BITMAPS_H
#define TELK_NUMLIB_BITMAPS_H

#include <cstdint>

extern "C" {

/* READDIB1 - bitmap bytes through a look-up table
 * Given:    height, width  int16                image extents
 *           offset         int16                zero level added to every pixel value
 *           image          float[width,height]
 *           stride         int16                bytes per bitmap row, >= width
 *           bitmap_rows    int16                not used (callers pass the height)
 *           table          int16[32767]         entry k (1-based) at element k-1
 * Returned: bits           uint8[stride,height] bottom-up rows
 * Note: x = offset + v in double, clamped to 1..32767 and rounded to the nearest entry k, halves away from zero;
 *       the byte is the low-order byte of entry k (a palette index). A NaN pixel takes entry 1. */
void READDIB1(const int16_t* height, const int16_t* width, const int16_t* offset, const float* image,
              const int16_t* stride, const int16_t* bitmap_rows, uint8_t* bits, const int16_t* table);

/* READDIB2 - bitmap bytes by a linear stretch
 * Given:    height, width  int16                image extents
 *           stride         int16                bytes per bitmap row, >= width
 *           bitmap_rows    int16                not used (callers pass the height)
 *           image          float[width,height]
 *           low            double               value of byte 0
 *           step           double               value range of one byte level
 * Returned: bits           uint8[stride,height] bottom-up rows
 * Note: x = (v - low) / step in double, clamped to 0..255, truncated toward zero. A NaN pixel (or a zero step
 *       on a pixel equal to low) gives byte 0; a zero step saturates pixels above low at 255. */
void READDIB2(const int16_t* height, const int16_t* width, const int16_t* stride, const int16_t* bitmap_rows,
              uint8_t* bits, const float* image, const double* low, const double* step);

}  /* extern "C" */

#endif
