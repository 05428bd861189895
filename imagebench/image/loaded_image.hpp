// LoadedImage: the one image the workbench holds in memory, with the header facts that belong to it.
//
// The pixel array is a 1-based matrix, column (along a FITS row, NAXIS1) fastest: pixels(c, r) with
// c = 1..naxis1 and r = 1..naxis2 as the image is in memory, that is after any transposition. Row 1 is the first
// row of the data unit. Every tool of the workbench reads `pixels` directly.
//
// Who writes what: the FITS image reader (fits_image_reader.hpp) writes the sizes in memory, the pixels and the
// header copy; the load dialog writes the path, the names, the header sizes, the flags, the summary and the
// companion paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/matrix.hpp"

namespace telk::imagebench {

// Header values the load dialog takes from the header reader; the writer of extracted orders reads them.
struct ImageHeaderSummary {
  std::string object;
  std::int16_t naxis1 = 0;  // sizes after reading (after any transposition)
  std::int16_t naxis2 = 0;
  float exptime_s = 0.0F;
  std::string date_obs;
  std::string ut;
  double jd = 0.0;
  double crval1 = 0.0;
  double cdelt1 = 0.0;
};

// What Load Image keeps of the previous image so that Cancel of the load dialog can restore it.
struct PreviousImage {
  std::filesystem::path path;
  std::int32_t header_length = 0;
  std::int16_t naxis1 = 0;
  std::int16_t naxis2 = 0;
  std::int32_t header_naxis1 = 0;
  std::int32_t header_naxis2 = 0;
};

struct LoadedImage {
  std::filesystem::path path;  // full path of the image file; empty while no image is loaded
  std::string file_name;       // the part of the path after its last "/"
  std::string object;          // OBJECT, shown in the main window's caption

  std::int32_t header_length = 0;  // bytes before the data unit; 0 for a file loaded without a FITS header
  std::int32_t header_naxis1 = 0;  // NAXIS1 and NAXIS2 as the header (or the user) gave them, before transposing
  std::int32_t header_naxis2 = 0;

  std::int16_t naxis1 = 0;  // columns of `pixels` as it is in memory [pixels]
  std::int16_t naxis2 = 0;  // rows of `pixels` [pixels]
  std::int16_t bitpix = 0;  // 8, 16, 32, -32 or -64
  double bscale = 1.0;      // physical value = raw x BSCALE + BZERO
  double bzero = 0.0;

  // Set: the data unit is big-endian (standard FITS) and is swapped on reading. Standard FITS is the default;
  // only an explicit request (SWAP/NOSWAP, the "Native FITS" box) clears it.
  bool swap_bytes = true;
  // Set: the image is transposed on reading, so that FITS rows become columns (ROT/NOROT, "Rotate").
  bool transpose = false;
  // Set by the load dialog when a file with a FITS header was accepted.
  bool header_read = false;

  Matrix<float> pixels;  // (1..naxis1, 1..naxis2)

  // The file's first header_length bytes exactly as stored; two zero bytes when header_length is below 1.
  std::string header_copy = std::string(2, '\0');

  ImageHeaderSummary summary;
  PreviousImage previous;

  // Companion files, set by Load Image: mask ("msk"), log ("log"), tilt map ("tilt-map"), tilt solution
  // ("tilt-rez") and the IRAF aperture database ("database/ap" + stem).
  std::filesystem::path mask_path;
  std::filesystem::path log_path;
  std::filesystem::path tilt_map_path;
  std::filesystem::path tilt_solution_path;
  std::filesystem::path aperture_database_path;

  bool loaded() const { return !path.empty(); }
};

}  // namespace telk::imagebench
