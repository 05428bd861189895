// See batch_files.hpp.
#include "imagebench/shell/batch_files.hpp"

namespace telk::imagebench {

// Fills one batch entry from `path` and the header facts; the row count is narrowed to 16 bits,
// which hold up to 32767.
extraction::BatchFile BatchFileFromHeader(const std::string& path, const HeaderFacts& h) {
  extraction::BatchFile b;
  b.path = path;
  b.object = h.object;
  b.header_length = h.header_length;
  b.naxis1 = h.naxis1;
  b.naxis2 = static_cast<std::int16_t>(h.naxis2);
  b.bzero = h.bzero;
  b.bscale = h.bscale;
  b.bitpix = h.bitpix;
  return b;
}

}  // namespace telk::imagebench
