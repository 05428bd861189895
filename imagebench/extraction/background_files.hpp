// The two FITS images of the background removal: the scattered-light model "<stem>_sky.fits" and the
// background-subtracted image, the input file name with "s" in front, both BITPIX -32 in the layout of the file
// that was read, with the keywords that record how the background was made.
//
// Both files are written whole (a temporary file renamed over the target) with the data unit padded to whole
// 2880-byte blocks, under the PairRewrite of the target (either may replace a spectrum: the one output path,
// telk::write_output; these frames are no spectra, so the FDS file of a spectrum they replace is kept aside); the keywords are then set card by card as the header-keyword writer does (HISTORY always a
// new card; a full header grows by one block).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::extraction {

// What the keywords of both files record.
struct BackgroundFileInfo {
  std::string object;                   // OBJECT (background image only)
  std::string ycut_method;              // MethodOfyFit
  std::int32_t ycut_spline_order = 3;
  std::int32_t ycut_clip_iterations = 3;
  std::string xfit_method;              // MethodOfxFit
  double spline_deg_x = 5;              // SplineDegX
  double spline_deg_x_max_iter = 1;     // SplineDegXMaxIter
  bool clean_cosmics = false;           // CleanCosmRaysHits
  std::int16_t clean_chunk_size = 200;  // CleanChunkSizeLimit
  double clean_sigma = 3;               // Extraction_Clean_Sigma
  std::tm now{};                        // local time of the HISTORY card
};

// The background image's name: the path cut at the last "." of its file name, then "_sky.fits"
// ("/obs/img.fits" -> "/obs/img_sky.fits"; "/obs/raw" -> "/obs/raw_sky.fits"). Blanks around the path are removed.
std::string BackgroundImagePath(std::string_view image_path);
// The background-subtracted image's name: "s" put in front of the file name ("/obs/img.fits" -> "/obs/simg.fits").
std::string SubtractedImagePath(std::string_view image_path);

// WriteBackgroundImage - the scattered-light model as "_sky.fits"
// Given:    model        (column, row) as in memory
//           header_copy  the image's header as read; below 2880 bytes a fresh header is made
//           transposed   the image was turned on reading: the model is turned back, and a fresh header gives
//                        NAXIS1 = the rows in memory
//           held         the caller's PairRewrite of `path`, held to this call's end (false: nothing written)
// Returns:  a failure naming the file when it cannot be written (an object name that a header cannot hold
//           included); an older file stays then.
Result WriteBackgroundImage(const PairRewrite& held, const std::string& path, const Matrix<float>& model,
                            std::string_view header_copy, bool transposed, const BackgroundFileInfo& info);

// WriteSubtractedImage - the background-subtracted image as "s" + name
// Given:    image        (column, row) as in memory; header_copy the image's header as read (at least 2880 bytes)
// Returns:  a failure for a header copy shorter than 2880 bytes (nothing written) or a file that cannot be
//           written; an existing file of that name is replaced only by a complete new one.
Result WriteSubtractedImage(const PairRewrite& held, const std::string& path, const Matrix<float>& image,
                            std::string_view header_copy, bool transposed, const BackgroundFileInfo& info);

}  // namespace telk::extraction
