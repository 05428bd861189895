/* pixel_conversion - FITS pixels read raw into memory turned into the workbench image of 32-bit floats
 *
 * Images are columns x rows arrays with the column index (along a FITS row, NAXIS1) fastest: element (i, j) at
 * position (j-1) x columns + (i-1), the order of a FITS data unit.
 *
 *   copy        CPI2TOR4I, CPI4TOR4I, CPR4TOR4I   same layout; ROWS first, then columns
 *   transpose   TRAN16, TRAN32I, TRAN32           destination is rows x columns; COLUMNS first, then rows
 *   byte order  SWAP16BIT, SWAP32BIT, SWAP64BIT   row length in bytes (32-bit), row count (32-bit), buffer
 *   scaling     BZRBSC                            value x BSCALE + BZERO, with a guard for the float range
 *
 * Mind the order of the two extents: the copy routines take the row count first, the transposition and scaling
 * routines the column count first. Extents of the copy, transposition and scaling routines are 16-bit (at most
 * 32767); positions are computed in full width. A count of 0 or less leaves the destination untouched.
 * Integers become the nearest 32-bit float (32-bit integers beyond 2^24 lose their lowest bits); 32-bit floats
 * are copied as their four bytes, NaN and infinity patterns included. No routine fails or reports.
 *
 * The C++ layer (namespace telk95) adds the fused path the image reader uses for big frames: big-endian 16-bit
 * pixels swapped, converted and scaled in one pass with the results BZRBSC would give.
 */
#ifndef TELK_NUMLIB_PIXEL_CONVERSION_H
#define TELK_NUMLIB_PIXEL_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" {

/* CPI2TOR4I - copy 16-bit integer pixels into floats
 * Given:    rows, columns  int16                 extents (note the order: rows first)
 *           src            int16[columns,rows]   pixels in machine byte order
 * Returned: dst            float[columns,rows]   dst(i,j) = src(i,j) */
void CPI2TOR4I(const int16_t* rows, const int16_t* columns, float* dst, const int16_t* src);

/* CPI4TOR4I - copy 32-bit integer pixels into floats (nearest float: 2^24 + 1 becomes 2^24)
 * Given/Returned: as CPI2TOR4I with src int32[columns,rows]. */
void CPI4TOR4I(const int16_t* rows, const int16_t* columns, float* dst, const int32_t* src);

/* CPR4TOR4I - copy float pixels word for word (bit patterns kept)
 * Given/Returned: as CPI2TOR4I with src float[columns,rows]. */
void CPR4TOR4I(const int16_t* rows, const int16_t* columns, float* dst, const float* src);

/* TRAN16 - transpose 16-bit integer pixels into floats
 * Given:    columns, rows  int16                 extents of the source (note the order: columns first)
 *           src            int16[columns,rows]
 * Returned: dst            float[rows,columns]   dst(j,i) = src(i,j): reflection about the diagonal
 * Note: the caller exchanges its NAXIS1 and NAXIS2 afterwards. */
void TRAN16(const int16_t* columns, const int16_t* rows, float* dst, const int16_t* src);

/* TRAN32I - as TRAN16 for 32-bit integer pixels. */
void TRAN32I(const int16_t* columns, const int16_t* rows, float* dst, const int32_t* src);

/* TRAN32 - as TRAN16 for float pixels, each 4-byte word copied unchanged. */
void TRAN32(const int16_t* columns, const int16_t* rows, float* dst, const float* src);

/* SWAP16BIT, SWAP32BIT, SWAP64BIT - reverse the bytes of every 2-, 4- or 8-byte group, in place
 * Given:    row_bytes  int32   length of a row in bytes (columns x pixel width), a multiple of the width
 *           rows       int32   number of rows
 * Given and returned: buffer  bytes[row_bytes x rows]
 * Note: group g of row r starts at (r-1) x row_bytes + (g-1) x width; bytes of a row beyond the last whole group
 *       are left as they are. Applying a swap twice restores the buffer. */
void SWAP16BIT(const int32_t* row_bytes, const int32_t* rows, uint8_t* buffer);
void SWAP32BIT(const int32_t* row_bytes, const int32_t* rows, uint8_t* buffer);
void SWAP64BIT(const int32_t* row_bytes, const int32_t* rows, uint8_t* buffer);

/* BZRBSC - apply BZERO and BSCALE in place, keeping the result inside the float range
 * Given:    columns, rows  int16                 extents (columns first)
 *           bzero, bscale  double                physical value = stored x BSCALE + BZERO
 * Given and returned: image  float[columns,rows]
 * Note: 1. s = value x BSCALE + BZERO in 64 bits. f = max(|min s|, |max s|) / 1e38 (the float constant 1e38,
 *          9.99999968e37), NaN values ignored. f > 1: every pixel := float(s / f); else pixel := float(s).
 *       2. f is not reported: an image scaled down by it keeps its shape, not its physical scale.
 *       3. Callers call it only when BSCALE != 1 or BZERO != 0. */
void BZRBSC(const int16_t* columns, const int16_t* rows, float* image, const double* bzero, const double* bscale);

}  /* extern "C" */

namespace telk95 {

/* The float limit of BZRBSC's range guard: the 32-bit float 1e38 as a double. */
inline constexpr double kFloatGuard = static_cast<double>(1e38f);

/* Big-endian 16-bit pixels (as stored in a FITS data unit) to scaled floats in one pass:
 * out[k] = float(int16(big-endian src[2k..2k+1]) x bscale + bzero), with the range guard of BZRBSC when the
 * scaled values can leave +-1e38 (then in two passes). Pass bscale 1 and bzero 0 for the plain conversion.
 * Given: src  2 x out.size() bytes. */
void convert_be_int16(const uint8_t* src, std::span<float> out, double bscale, double bzero);

/* The same for a data unit delivered in pieces: converts piece k of a whole whose scaled range is known to stay
 * within the guard (see int16_range_needs_guard). */
void convert_be_int16_unguarded(const uint8_t* src, std::span<float> out, double bscale, double bzero);

/* True when some 16-bit value scaled by bscale, bzero can leave +-1e38, so that BZRBSC's guard may act. */
bool int16_range_needs_guard(double bscale, double bzero);

/* BZRBSC on a span of any length (the 16-bit extents of the exported routine do not apply). */
void apply_bzero_bscale(std::span<float> image, double bzero, double bscale);

}  // namespace telk95

#endif
