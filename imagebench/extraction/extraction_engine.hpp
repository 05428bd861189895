// The seam between the batch driver (Integration) and the extraction engine: one job per image, one outcome per
// image. The engine extracts all orders of the image through the mask with the ExtractionSettings and writes the
// extracted-orders file; it shows its progress only through the ExtractionRunView.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imagebench/extraction/extraction_run_view.hpp"
#include "imagebench/extraction/extraction_settings.hpp"
#include "imagebench/extraction/tilt_solution.hpp"

namespace telk::extraction {

struct ExtractionJob {
  std::string object;                 // OBJECT written into the output
  std::string image_path;
  std::string mask_path;              // .msk file or IRAF aperture database
  std::int32_t header_length = 0;     // bytes before the data unit
  std::int16_t naxis1 = 0;            // sizes as the header gives them
  std::int16_t naxis2 = 0;
  bool gapless = false;               // the gapless background method
  std::int32_t ycut_spline_order = 3;     // chunks of the spline along each Y cut
  std::int32_t ycut_clip_iterations = 3;  // 3-sigma passes of that spline
  const ExtractionSettings* settings = nullptr;       // never null while the engine runs
  std::shared_ptr<const TiltSolution> tilt;           // null: a vertical slit
};

struct ExtractionOutcome {
  enum class Kind { Written, ScatteredLightOnly, Failed };
  Kind kind = Kind::Failed;
  std::string output_path;  // the file written (extracted orders, or the background-subtracted image)
  std::string message;      // why it failed
  std::string log_note;     // a line for the batch log when the image was written but something was mended
                            // (columns without a fit, apertures without a background zone); empty otherwise

  static ExtractionOutcome failed(std::string why) {
    ExtractionOutcome o;
    o.message = std::move(why);
    return o;
  }
};

class ExtractionEngine {
 public:
  virtual ~ExtractionEngine() = default;
  virtual ExtractionOutcome extract(const ExtractionJob& job, ExtractionRunView& view) = 0;
};

}  // namespace telk::extraction
