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
  // then order, then limit), as the workbench holds them: limits 3 and 5 are the first and last rows of the sum
  // (DatabaseEdgesToLimits). `swap` set takes the first values of "center", "low" and "high" (an image rotated at
  // load), clear the second. On failure the message names the file and the record.
  virtual Result read(const std::string& path, bool swap, int width, int orders, float* limits) = 0;
};

// A database's "low" and "high" are the aperture's edges: a row r covers r - 0.5 .. r + 0.5, and the aperture
// takes the part of each row that lies between the edges. The workbench's limits 3 and 5 are the rows the sum
// starts and ends at, each counted in part (L5 - L3 + 1 rows in all), so an edge lies half a row outside its
// limit. An aperture narrower than a row becomes a sum of one row at its middle.
constexpr float kDatabaseEdgeOutside = 0.5f;
// The limits 3 and 5 of `limits` (width x orders x 7, as read) from the database's edges, in place.
void DatabaseEdgesToLimits(float* limits, int width, int orders);
// The database's "low" and "high" offsets from the centre of an aperture whose limits 3, 4 and 5 are given.
inline float DatabaseLowEdge(float l3, float l4) { return l3 - l4 - kDatabaseEdgeOutside; }
inline float DatabaseHighEdge(float l5, float l4) { return l5 - l4 + kDatabaseEdgeOutside; }
// The same for limits in any order, so that DatabaseEdgesToLimits gives them back: limits 3 above 5 (edges that
// the reader takes high before low) have their edges written that way round, half a row inside.
inline void DatabaseEdges(float l3, float l4, float l5, float& low, float& high) {
  if (l3 <= l5) {
    low = DatabaseLowEdge(l3, l4);
    high = DatabaseHighEdge(l5, l4);
  } else {
    low = l3 - l4 + kDatabaseEdgeOutside;
    high = l5 - l4 - kDatabaseEdgeOutside;
  }
}

// The numerical library's reader.
ApertureDatabaseReader& library_database_reader();

}  // namespace telk::orders
