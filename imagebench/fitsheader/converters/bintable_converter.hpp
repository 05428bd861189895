// The BINTABLE converter: FITS files whose first extension is a binary table with one row per echelle order (a
// wavelength column and an intensity column of N values each) become the suite's 2-D spectra (BITPIX -32, one
// image row per order, wavelengths growing along rows and from row to row) with IRAF multispec wavelength cards
// or an FDS file, optionally split into odd and even rows and optionally with a text table of all orders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/fitsheader/converters/converter_support.hpp"
#include "imagebench/fitsheader/fits_module.hpp"

namespace telk::imagebench::converters {

struct BintableRequest {
  std::filesystem::path input;
  int32_t data_start = 0;   // bytes before the table data (primary and extension headers)
  int32_t row_width = 0;    // NAXIS1 of the extension [bytes]
  int32_t row_count = 0;    // NAXIS2 of the extension: the orders
  std::string prefix = "a";
  int wave_column = 1;      // 1-based
  int intensity_column = 2;
  std::string object;       // as ReadFitsHeaderInfo returned it
  std::string date;
  bool make_table = false;
  bool odd_even = false;    // in/out: cleared when the row count is odd
  double factor = 1.0;      // wavelengths are multiplied by it (nm -> A: 10)
};

struct BintableOutcome {
  bool converted = false;
  std::string skipped;                         // the report line when the file was not converted, or in part
  std::filesystem::path output;                // the last spectrum written
  std::vector<std::filesystem::path> spectra;  // every spectrum written
};

// ConvertBintableFile - one file, read through `layout` (as the header reader filled it for this file) and
// `primary_header_length`. Messages (the odd row count warning, the fit's own) go through module.show. The input
// is never written; outputs are built beside their names and appear only when complete.
// A file whose columns do not fit its rows or whose rows do not fit the file (a TFORM repeat of 1 read as the
// row count, a truncated file), with fewer than 2 pixels or no rows, is not converted: `skipped` says why.
// With SEPARATE ODD/EVEN, an even pass that fails after the odd one was written leaves `skipped` naming the
// spectrum written and the one not written, and why.
BintableOutcome ConvertBintableFile(FitsModule& module, BintableRequest& request, const BintableLayoutInfo& layout,
                                    int32_t primary_header_length);

// The wavelengths of a pass as they reach its spectrum: the multispec text of every order's fit, or (when an order
// has no fit) the FDS file of every order.
struct WavelengthSolution {
  std::string wat2;       // "wtype=multispec spec1 = ..." when every order was fitted, else empty
  int32_t pixels = 0;     // N and n of the fitted scale
  int16_t orders = 0;
  FdsName fds;            // the FDS file and its TELK-FDS-FILE name when an order was not fitted (path empty else)
  std::string fds_bytes;  // its bytes
  bool fitted() const { return fds.path.empty(); }
};

// FitWavelengthSolution - per order a Chebyshev fit within 1e-6 relative (degrees 1..10, usable pixels only: a
// wavelength that rounds to 0 marks a pixel without one), the misses of each attempt in "<spectrum>.log"; when an
// order has none, the FDS file of every order (ChooseFdsName of `spectrum`). Decided before the spectrum's work
// file is made, so that its transaction names that FDS file from its start.
WavelengthSolution FitWavelengthSolution(FitsModule& module, const Matrix<double>& wavelengths,
                                         const std::filesystem::path& spectrum);

// AttachWavelengthSolution - the solution into the spectrum `work` holds: a fitted one by WriteMultispecWcs and
// WriteWat2Cards in one replacement of the work file (`header_length` follows); an FDS solution needs nothing
// more here, since its TELK-FDS-FILE card is set with the converter's other cards and its file goes in place with
// the spectrum when `work` (made with that FDS file) is committed. Returns false when the file could not be
// completed.
bool AttachWavelengthSolution(FitsModule& module, const WavelengthSolution& solution, WorkFile& work,
                              int32_t& header_length);

// WriteConvertedTable - the text table of all orders ("WIWI y1 WIWI y2 ... " then one line per pixel).
Result WriteConvertedTable(const std::filesystem::path& path, const Matrix<double>& wavelengths,
                           const Matrix<float>& intensities);

}  // namespace telk::imagebench::converters
