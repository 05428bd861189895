// The reader of IRAF aperture databases that ReadMaskFile uses: the numerical library's GETIRAFMASK_NORDERS and
// READIRAFMASK_APERTURES behind a small interface, so that the repairs of the mask reader can be tested apart
// from the file format.
#pragma once

#include <string>

#include "common/result.hpp"

namespace telk::orders {

class ApertureDatabaseReader {
 public:
  virtual ~ApertureDatabaseReader() = default;
  // The number of records: 0 when the file is not an aperture database (its first line does not begin "# " or
  // its second not "begin") or cannot be read.
  virtual int count_records(const std::string& path) = 0;
  // Evaluates `orders` records at the columns 1..width into `limits` (width x orders x 7 floats, column fastest,
  // then order, then limit). `swap` set takes the first values of "center", "low" and "high" (an image rotated at
  // load), clear the second. On failure the message names the file and the record.
  virtual Result read(const std::string& path, bool swap, int width, int orders, float* limits) = 0;
};

// The numerical library's reader.
ApertureDatabaseReader& library_database_reader();

}  // namespace telk::orders
