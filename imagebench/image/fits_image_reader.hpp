// Reading the data unit of a FITS image into the workbench's float image.
//
// The header itself is read by the header reader (ReadFitsHeaderInfo of the FITS module), which reports the
// header length, the sizes, BITPIX, BSCALE and BZERO; these readers take those facts and read the data unit at
// byte offset header length. Only BLANK is taken from the header copy that ReadFitsImage reads anyway.
//
// Pixel types (multi-byte pixels big-endian when `swap_bytes` is set, little-endian when it is clear):
//   8    unsigned byte, 0..255            16   signed 16-bit integer       32   signed 32-bit integer
//   -32  IEEE single, bits kept as stored -64  IEEE double rounded to single; a value beyond +-1e30 (or beyond
//        the float range) becomes 0, exactly +-1e30 stays, NaN stays NaN.
// An integer pixel equal to the header's BLANK becomes NaN (ReadFitsImage, which reads the header; the values of
// the other pixels are as without BLANK). Then value := raw x BSCALE + BZERO (no pass at all when BSCALE = 1
// and BZERO = 0), with the library's guard that keeps results inside the float range (BZRBSC). 32-bit integers are scaled from their exact value (the
// unsigned convention BZERO = 2^31 gives small values exactly), and infinite singles take no part in the guard
// (they stay infinite instead of turning the rest of the frame into 0). With `transpose` the image is reflected about its
// diagonal: the file's pixel (column c, row r) lands at (r, c) and NAXIS1 and NAXIS2 are exchanged.
//
// Checks before anything is allocated or changed: BITPIX one of the five types, NAXIS1 and NAXIS2 in 1..32767,
// header length not negative, and the file holding the whole data unit after the header. A refused file leaves
// the target exactly as it was and comes back with a message naming the file.
//
// Speed: one read for the header; then the data unit is streamed in chunks of whole rows (about 128 KiB, kept
// in cache) through a small buffer the reader keeps, each chunk converted straight into the pixels (big-endian
// 16-bit frames are swapped, converted and scaled in a single pass), any other scaling being one pass at the end.
// Transposed images and scaled 32-bit integers are read whole into that buffer first and converted after.
// The pixels are written into a spare array the reader keeps; on success it takes the place of the target's,
// whose storage becomes the next spare when it has the same size: re-reading a frame touches no fresh memory,
// clears nothing, and a read that fails half-way leaves the target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/big_array.hpp"
#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/image/loaded_image.hpp"

namespace telk::imagebench {

// Layout of a data unit as the header reader reports it.
struct FitsDataLayout {
  std::int32_t header_length = 0;  // byte offset of the data unit (0: data from the first byte)
  std::int32_t naxis1 = 0;         // columns of the data unit (along a FITS row)
  std::int32_t naxis2 = 0;         // rows of the data unit
  std::int16_t bitpix = 0;
  double bscale = 1.0;
  double bzero = 0.0;
};

// The message for a BITPIX the reader cannot convert: path + ": BITPIX = <n> cannot be read; images of BITPIX 8,
// 16, 32, -32 and -64 are read".
std::string unsupported_bitpix_message(const std::filesystem::path& path, std::int16_t bitpix);

// Largest NAXIS1 or NAXIS2 the workbench handles [pixels] (the library's extents are 16-bit).
inline constexpr std::int32_t kMaxImageSide = 32767;

class FitsImageReader {
 public:
  // ReadFitsImage for the loaded image.
  // Given:    path; layout (from the header reader); image.swap_bytes and image.transpose
  // Returned: image.pixels (1..naxis1, 1..naxis2 after any transposition), image.naxis1, image.naxis2,
  //           image.bitpix, image.bscale, image.bzero, image.header_copy (the first header_length bytes)
  // Returns:  success; or a failure whose message is shown to the user, naming the file
  //           (unsupported_bitpix_message for a BITPIX other than 8, 16, 32, -32, -64). On failure `image` is
  //           unchanged. The path, names and other fields are the caller's, and so is enabling the "&View",
  //           "&Mask" and "&Extraction" menus after a read.
  Result ReadFitsImage(const std::filesystem::path& path, const FitsDataLayout& layout, LoadedImage& image);

  // ReadFitsImage into an array of its own (tools that read a further image with the loaded image's flags):
  // as above, but the pixels go to `pixels`, the sizes after any transposition to naxis1/naxis2 and the header
  // bytes to `header_copy` (callers pass the loaded image's header copy, which every read replaces).
  Result ReadFitsImage(const std::filesystem::path& path, const FitsDataLayout& layout, bool swap_bytes,
                       bool transpose, Matrix<float>& pixels, std::int16_t& naxis1, std::int16_t& naxis2,
                       std::string& header_copy);

  // Rows of a read handed over as soon as their values are final: `rows` points at the first pixel of row
  // `first_row` (0-based, as the array is in memory), `count` rows one after the other, each as long as a row of
  // the array after any transposition.
  using RowsReady = std::function<void(const float* rows, std::size_t first_row, std::size_t count)>;

  // ReadFitsImageData: the data unit only, for BITPIX 16, 32 and -32.
  // Given:    path; data_offset [bytes]; naxis1, naxis2 (the file's sizes); bitpix; bscale; bzero; the flags;
  //           threads: how many threads may read and convert the chunks of a streamed data unit at once (the
  //           pixels are the same for any number); ready: when set, given every row of the array once (from
  //           any of those threads, disjoint rows at once), so that a caller can take them while in cache
  // Returned: pixels; with transpose the reader dimensions `pixels` (naxis2 x naxis1) and exchanges naxis1 and
  //           naxis2; without it `pixels` must already be naxis1 x naxis2 (else a failure, nothing changed).
  // Returns:  success, also for BITPIX 8 and -64, which are left alone (pixels unchanged, no message, no row
  //           handed over); a failure naming the file when the sizes are bad or the data unit is short (pixels
  //           unchanged; rows handed over before it mean nothing).
  Result ReadFitsImageData(const std::filesystem::path& path, std::int32_t data_offset, Matrix<float>& pixels,
                           std::int32_t& naxis1, std::int32_t& naxis2, std::int16_t bitpix, double bscale,
                           double bzero, bool swap_bytes, bool transpose, std::size_t threads = 1,
                           const RowsReady& ready = nullptr);

  // Frees the kept read buffer and spare array (they are allocated again by the next read).
  void release_buffer();

 private:
  void adopt_spare(Matrix<float>& pixels);

  BigArray<unsigned char> buffer_;  // raw chunk (or, for reads that cannot stream, data unit) kept for the next read
  std::vector<BigArray<unsigned char>> helper_buffers_;  // the raw chunks of the further threads of a read
  Matrix<float> spare_;             // pixels being read; swapped with the target's on success
};

// Loads an image whose header facts the header reader has given: a fresh LoadedImage with the path, the file
// name, the header length and sizes, the flags (header-read set when the file has a header) and everything
// ReadFitsImage fills. OBJECT, the header summary and the companion paths are the load dialog's to set.
// On failure the message to show (see ReadFitsImage).
ResultOf<LoadedImage> LoadFitsImage(FitsImageReader& reader, const std::filesystem::path& path,
                                    const FitsDataLayout& layout, bool swap_bytes, bool transpose);
// The same into an image of the caller's: its flags (swap_bytes, transpose) as set; its pixel storage is kept when
// the sizes agree, so a batch of images of one size allocates it once. On failure `image` is unchanged.
Result LoadFitsImageInto(FitsImageReader& reader, const std::filesystem::path& path, const FitsDataLayout& layout,
                         LoadedImage& image);

// Pixels per BITPIX: |BITPIX| / 8 for the five supported types, 0 for any other value.
int bytes_per_pixel(std::int16_t bitpix);

}  // namespace telk::imagebench
