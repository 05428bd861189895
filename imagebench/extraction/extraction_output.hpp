// The files of the batch extraction of one image: the names of the extracted-orders files, which of them the
// output options ask for and which rows go into each, and the strip writer of "save each strip". Every file is
// written through the FITS module's extracted-orders writer (imagebench/fitsheader/fits_module.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/extraction/order_methods.hpp"
#include "imagebench/fitsheader/fits_module.hpp"

namespace telk::extraction {

// The extracted-orders file of an image: the trimmed path cut at the last "." of its file name, then "_v" (no tilt
// solution in use) or "_i" (in use), "_clv"/"_cli" when the image was cleaned of cosmic-ray hits, "_ThAr" when
// marked as a lamp, and ".fits" ("/obs/star7.fits" -> "/obs/star7_v.fits").
std::string ExtractionOutputName(std::string_view image_path, bool tilt_in_use, bool cleaned, bool thar);
// The output name without its ".fits" ("/obs/star7_v").
std::string ExtractionOutputStem(std::string_view output_name);

// What the files of one image are made of.
struct ExtractionFiles {
  std::string output_name;         // ExtractionOutputName
  std::string object;              // OBJECT of the image
  std::string mask_type;           // trimmed; "ANALIZATOR" gives the "_a" and "_b" files
  std::string mask_path;           // TELK-MASK
  std::string subst_back;          // TELK-REMOVEBACKGR
  std::string method;              // TELK-EXTRACT-MODE
  bool flip_orders = false;        // FlipOrders
  std::int16_t aperture = 1;       // TELK-APERTURE
  bool save_one_order = false;     // only order `only_saved` (the writer takes its row)
  bool merge_all_orders = false;
  bool odd_even = false;           // SeparateOddEvenOrders
  int orders = 0;                  // n
};

// WriteExtractionFiles - the files of an image after its order loop (not for "save each strip")
// Given:    rows, rows_b  ExtractedRows and ExtractedRowsB (NAXIS1 x n); merge  MergeRows
// The first rule that applies: one order (ANALIZATOR: stem + "_a.fits" and "_b.fits", else the output name, one
// row each); merge (one row, the column sums of `merge` in 64 bits); ANALIZATOR (stem + "_a.fits" with `rows`,
// stem + "_b.fits" with `rows_b`, objects + "_a" and "_b"); odd/even (stem + "_odd1.fits" with rows 1, 3, ..,
// stem + "_even2.fits" with rows 2, 4, .., objects + "_odd1" and "_even2"); else the output name with all rows.
// Returns:  the paths written; a failure naming the file that could not be written (files before it stay).
ResultOf<std::vector<std::string>> WriteExtractionFiles(imagebench::FitsModule& fits, const ExtractionFiles& files,
                                                        const Matrix<float>& rows, const Matrix<float>& rows_b,
                                                        const Matrix<float>& merge);

// StripHeight - the rows of one order's strip ("save each strip") for the dialog's Aperture
// A column's window runs from round(limit 3 - 1) to round(limit 5 + 1); an aperture of Aperture rows (limit 5 -
// limit 3 + 1 = Aperture, as in a .msk mask) therefore spans Aperture + 1 rows between the unrounded ends, and its
// rounded window holds Aperture + 2 rows, Aperture + 3 when both ends round outwards. The strip holds the
// tallest such window; shorter windows leave their last strip rows zero.
inline int StripHeight(int aperture) { return aperture + 3; }

// BuildStrip - the strip of one order: for every column the rows of its window, the k-th in strip row k, each
// value x adu; then the clips and the reversal of the finishing (no floor).
// Returns:  a failure when a window holds more rows than `height` (or `height` is below 1).
Result BuildStrip(const OrderWindow& window, const OrderBand& band, int naxis1, int height, double adu,
                  const FinishSettings& finish, Matrix<float>& strip);

// WriteStrip - the strip of one order ("save each strip"): the rows of its window, each value x adu, written as
// the index-th block of strip-height rows of the output name (index 1 writes the header, declaring NAXIS2 =
// total_rows, and a zeroed data unit). TELK-APERTURE records the strip height, the rows per order of the file.
// Given:    held   the PairRewrite of the file the strips file replaces when complete, held by the caller from
//                  the first strip to that rename
//           strip  NAXIS1 x strip height, already clipped and reversed as the rows are
// Returns:  a failure naming the file when it cannot be written.
Result WriteStrip(imagebench::FitsModule& fits, const PairRewrite& held, const ExtractionFiles& files,
                  const Matrix<float>& strip, int index, int total_rows);

}  // namespace telk::extraction
