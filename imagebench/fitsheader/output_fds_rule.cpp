// The rule for the FDS file beside a replaced file: see output_fds_rule.hpp.
#include "imagebench/fitsheader/output_fds_rule.hpp"

#include "common/fits_card.hpp"

namespace telk::imagebench {

ReplacedFds ReplacedFdsOf(ImageOutput output) {
  return output == ImageOutput::frame ? ReplacedFds::kept_aside : ReplacedFds::stays;
}

ImageOutput ExtractedOrdersOutput(std::string_view extract_mode) {
  return fits::trim_blanks(extract_mode) == kBackgroundOnlyMode ? ImageOutput::frame : ImageOutput::extracted_orders;
}

}  // namespace telk::imagebench
