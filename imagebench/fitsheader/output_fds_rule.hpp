// What an output of the image workbench does to the FDS file beside the file it replaces: the one rule of every
// writer of the workbench that puts a file in place of another (commit_output, write_output), so that the
// extraction and the mask editor, which both write a background image and an image with its background removed,
// cannot treat that file differently.
#pragma once

#include <string_view>

#include "common/spectrum_pair.hpp"

namespace telk::imagebench {

// What a written file holds.
enum class ImageOutput {
  extracted_orders,  // spectra made from another file (a frame): an FDS file beside the old file stays
  frame,             // pixels of the detector (a background image, an image with its background removed)
};

// The extraction mode that WriteExtractedOrdersFits records in TELK-EXTRACT-MODE for a frame with its background
// removed (and for the background itself): rows of the frame, not orders.
inline constexpr std::string_view kBackgroundOnlyMode = "BCKGR-RMV-ONLY";

// ReplacedFdsOf - what becomes of the FDS file that the replaced file named beside it
// Returns: ReplacedFds::kept_aside for a frame (no FDS file describes it, and a reader pairing the two by name
//          would take the old spectrum's wavelengths for its rows: the FDS file is kept under ".old", never
//          deleted); ReplacedFds::stays for extracted orders.
ReplacedFds ReplacedFdsOf(ImageOutput output);

// The kind of a file WriteExtractedOrdersFits writes with the extraction mode `extract_mode` (TELK-EXTRACT-MODE):
// a frame in kBackgroundOnlyMode, extracted orders otherwise.
ImageOutput ExtractedOrdersOutput(std::string_view extract_mode);

}  // namespace telk::imagebench
