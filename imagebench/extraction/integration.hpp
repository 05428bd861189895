// Integration: the batch extraction of the "Extraction options" window. It decides which images to extract (the
// loaded image, or a group picked in the file-group picker), asks the object name of every image that lacks one,
// reads the slit-tilt solution once, finds each image's mask, keeps the text "log" of the batch beside the images,
// hands every image with a mask to the ExtractionEngine, restores the workbench's loaded image and reports in one
// message box.
//
// The "log" (CR LF lines, numbers and zones as the print statement writes them):
//   the number of files; then per file its number and (next zone) its path;
//   then per file, appended before it is extracted: its number; its path; the object name; header bytes, an empty
//   zone, NAXIS1, NAXIS2; the mask's file name; "Mask not exists " and the mask path when there is no mask;
//   "Extraction failed: " and the engine's reason when the extraction of the image failed, or the engine's note
//   when it wrote the image but mended something on the way.
// The closing message names each file that was not extracted with the reason the log gives (the first ten; the
// count of the others), so that the user reads why without opening the log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagebench/extraction/extraction_engine.hpp"
#include "imagebench/extraction/extraction_settings.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::extraction {

// One image of the batch with the facts of its header.
struct BatchFile {
  std::string path;
  std::string object;              // "NoName" or empty when the header has none
  std::int32_t header_length = 0;  // bytes before the data unit
  std::int32_t naxis1 = 0;
  std::int16_t naxis2 = 0;
  double bzero = 0.0;
  double bscale = 1.0;  // 1 where the header gives 0 or nothing
  double bitpix = 0.0;
};

inline constexpr const char* kExtractionMessageTitle = "TELK: Extraction";

struct IntegrationRequest {
  const ExtractionSettings* settings = nullptr;  // ExtractionScope, UseFixedMask, referenceRule, TiltSolutionPath
  std::string loaded_image_path;                 // the image of scope "CURRENT"
  std::string current_mask_path;                 // the fixed mask of UseFixedMask
  bool gapless = false;
  std::int32_t ycut_spline_order = 3;
  std::int32_t ycut_clip_iterations = 3;
};

struct IntegrationHooks {
  // The file-group picker for the job "Select File(s) to Extract"; no file: the batch ends silently.
  std::function<std::vector<BatchFile>()> pick_group;
  // The header facts of the loaded image (scope "CURRENT"); nothing when it cannot be read.
  std::function<std::optional<BatchFile>(const std::string& path)> read_header;
  // Reads the loaded image back into memory, as "reRead" does (the engine replaced it with each image).
  std::function<void()> restore_loaded_image;
};

struct IntegrationReport {
  bool ran = false;          // false: no file, or the batch was refused before the first image
  int files = 0;
  int extracted = 0;         // outcomes "written" or "scattered light only"
  int failed = 0;            // skipped for want of a mask, or failed in the engine
  bool log_written = true;
  std::string message;       // the closing message (empty when none was shown)
  std::shared_ptr<const TiltSolution> tilt;  // the solution read for this batch
};

IntegrationReport Integration(const IntegrationRequest& request, ExtractionEngine& engine, ExtractionRunView& view,
                              platform::Dialogs& dialogs, const IntegrationHooks& hooks);

// The reference rule: "%find%replacement%" replaces, in the upper-cased stem, every occurrence of FIND (upper case)
// by REPLACEMENT (upper case), left to right and not overlapping; fewer than three "%" leave the stem unchanged.
// ApplyReferenceRule("star12ns", "%ns%%") == "STAR12".
std::string ApplyReferenceRule(const std::string& stem, const std::string& rule);

// The aperture database of an image in the batch folder: <folder>/database/ap<stem after the rule>. When no file
// of exactly that name exists, a unique file of that name in another letter case in "database" is taken.
std::string BatchMaskPath(const std::string& batch_folder, const std::string& image_path, const std::string& rule);

// The log line of header bytes, NAXIS1 and NAXIS2 (with the empty zone between the first two).
std::string LogSizesLine(std::int32_t header_length, std::int32_t naxis1, std::int32_t naxis2);

}  // namespace telk::extraction
