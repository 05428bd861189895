/* fits_io - moving FITS data units (and the data of headed binary files) between a file and the caller's arrays
 *
 * A file holds H header bytes (normally whole 2880-byte blocks) followed by NAXIS1 x NAXIS2 big-endian values,
 * NAXIS1 fastest. The header is never built or read here: callers write it first, or read it to learn the sizes,
 * and pass its length. H is a general byte offset: row r of a 2-D float data unit alone is reached with
 * H = header length + (r-1) x NAXIS1 x 4 and NAXIS2 = 1. The routines write no padding after the data; the writer
 * of a whole file pads it to a multiple of 2880 bytes.
 *
 *   UNIXFITSBODYIO_R4   32-bit float data unit, read or write, optional BSCALE/BZERO
 *   UNIXFITSBODYIO_R8   the same for 64-bit float data
 *   UNIXIOR4            header block plus float matrix in one pass, converting to and from a 32-bit integer matrix
 *
 * Mode texts (trailing blanks ignored, case-sensitive): "W" writes (scaling first), "R" reads (scaling after), any
 * other text reads without scaling ("w" and "X" read raw).
 *
 * Spectra and FDS files: a write ("W") never changes a file that is a spectrum or an FDS file (a FITS or .200
 * file, or an FDS file by its name or by the TELK-FDS-FILE of a spectrum beside it): those change only through
 * their pair's transaction, and fits_body_write below is the writers' way under one. Such a file is refused, named
 * as the suite's plain writers name it ("cannot write <file>: it is a spectrum, replaced only by the save of its
 * pair ..."), and keeps every byte; a scaled write leaves the array scaled as after any other failure. A file
 * this process builds beside its target (a temporary of temporary_path_beside, common/temporary_files.hpp) is the
 * writer's own and is written: it is judged when it is put in place.
 *
 * Trouble: no routine ends the process. A file that cannot be opened, read or written, a file that ends before the
 * values asked for, a negative offset or a BSCALE (scale) of 0 for a scaled write: the routine records a failure
 * naming the file (telk95_failed(), telk95_failure_text()) and returns. A read that fails this way leaves the
 * caller's arrays unchanged (sizes are checked before anything is transferred).
 *
 * Speed: a read transfers the data unit in large pieces straight into the caller's array and swaps and scales
 * each piece while it is in cache; a write converts through one reused buffer.
 */
#ifndef TELK_NUMLIB_FITS_IO_H
#define TELK_NUMLIB_FITS_IO_H

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

extern "C" {

/* UNIXFITSBODYIO_R4 - read or write a 32-bit float data unit
 * Given:    H        int32               byte offset of the first value (header length) [bytes], >= 0
 *           naxis1   int32               values per row (negative counts as 0)
 *           naxis2   int16               rows (negative counts as 0)
 *           bscale   double              physical = stored x BSCALE + BZERO; (1, 0) means no scaling
 *           bzero    double
 *           mode     text, length        "W" write, "R" read and scale, anything else read without scaling
 *           file     text, length        file name (trailing blanks ignored)
 * Given and returned: data  float[naxis1,naxis2]
 * Note: 1. "W": when scaling, every value first becomes float((v - BZERO) / BSCALE) IN PLACE and stays so after
 *          the call; then naxis1 x naxis2 x 4 bytes go to bytes H+1.. of the file, big-endian. The file is created
 *          when missing and never shortened: bytes outside the written range keep their contents.
 *       2. "R": d = v x BSCALE + BZERO in 64 bits; NaN becomes 1; d is clamped to +-1e20 (the float 1e20);
 *          the value becomes float(d). Without scaling ("R" with (1, 0), or another mode) values are raw.
 *       3. Failure (see the family note): nothing is written for a scaled write with BSCALE 0 (the array stays
 *          as given). Any other failure of a scaled write still leaves the whole array in stored form, as note 1
 *          says, so the caller's scaling back is right whatever became of the file. */
void UNIXFITSBODYIO_R4(const int32_t* H, float* data, const int32_t* naxis1, const int16_t* naxis2,
                       const double* bscale, const double* bzero, const char* mode, int32_t mode_length,
                       const char* file, int32_t file_length);

/* UNIXFITSBODYIO_R8 - read or write a 64-bit float data unit
 * Given/Returned: as UNIXFITSBODYIO_R4 with data double[naxis1,naxis2] and 8 bytes per value.
 * Note: the read scaling is v x BSCALE + BZERO without the NaN replacement and without the clamp. */
void UNIXFITSBODYIO_R8(const int32_t* H, double* data, const int32_t* naxis1, const int16_t* naxis2,
                       const double* bscale, const double* bzero, const char* mode, int32_t mode_length,
                       const char* file, int32_t file_length);

/* UNIXIOR4 - header block and float matrix in one pass, with a 32-bit integer matrix beside it
 * Given:    H          int32                  header length [bytes]
 *           flags      uint8[naxis2]          per row: 1 = the row's integers are scaled (write only)
 *           naxis1     int32                  values per row
 *           naxis2     int16                  rows
 *           scale      double                 divisor of flagged rows (write only)
 *           mode       text, length           "W" write, anything else read
 *           file       text, length           file name
 * Returned: header     uint8[H]               the file's first H bytes (both modes)
 * Given and returned: fmat  float[naxis1,naxis2], imat  int32[naxis1,naxis2]
 * Note: 1. "W": the file must already hold its H header bytes. Row j: flag 1 -> fmat = float(imat) / float(scale)
 *          (in 32-bit floats); other flags -> fmat = float(imat). Then fmat goes big-endian to bytes H+1.. .
 *          Nothing after the written range is cut off.
 *       2. Read: fmat := the values after the header; imat := fmat rounded to the nearest integer, halves away
 *          from zero (2.5 -> 3, -2.5 -> -3); NaN becomes 0 and values beyond the 32-bit range the nearest limit.
 *       3. Failure: a missing file or one shorter than its header, a short read, or scale 0 with a flagged row
 *          when writing, or a write into a spectrum or an FDS file (nothing is written then). */
void UNIXIOR4(uint8_t* header, const int32_t* H, float* fmat, int32_t* imat, const uint8_t* flags,
              const int32_t* naxis1, const int16_t* naxis2, const double* scale, const char* mode,
              int32_t mode_length, const char* file, int32_t file_length);

}  /* extern "C" */

namespace telk {
class PairRewrite;
}

namespace telk95 {

/* Outcome of a file transfer: ok, or the message naming the file and what went wrong. */
struct IoResult {
  bool ok = true;
  std::string message;
  explicit operator bool() const { return ok; }
};

/* The three meanings of a mode text. */
enum class DataMode { Write, ReadScaled, ReadRaw };
DataMode data_mode(std::string_view mode);

/* The typed forms of UNIXFITSBODYIO_R4 / _R8 (same rules; offset in bytes, data.size() values). */
IoResult fits_body_io(const std::filesystem::path& file, int64_t offset, std::span<float> data, double bscale,
                      double bzero, DataMode mode);
IoResult fits_body_io(const std::filesystem::path& file, int64_t offset, std::span<double> data, double bscale,
                      double bzero, DataMode mode);

/* A write of a float data unit (as fits_body_io with DataMode::Write) into a file of a pair, or into the writer's
 * own file of one under construction (a temporary beside it), under `held`, the caller's transaction of that pair,
 * taken before it read what it changes: the file is written only when `held` holds it (PairRewrite::holds), else
 * the failure is its refusal, naming the file, and nothing is written. */
IoResult fits_body_write(const telk::PairRewrite& held, const std::filesystem::path& file, int64_t offset,
                         std::span<float> data, double bscale, double bzero);

/* Reads out.size() big-endian 16-bit integers at `offset` and converts them to floats with BZERO and BSCALE
 * applied as BZRBSC applies them (pixel_conversion.h), in one pass through a reused buffer. The image reader's
 * path for BITPIX 16. A missing or short file leaves `out` unchanged. */
IoResult read_be_int16_as_float(const std::filesystem::path& file, int64_t offset, std::span<float> out,
                                double bscale, double bzero);

}  // namespace telk95

#endif
