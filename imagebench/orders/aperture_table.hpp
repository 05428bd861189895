// ApertureTable: where every echelle order lies on the loaded image.
//
// For each column c = 1..NAXIS1 and order o = 1..n seven row positions (image pixels, fractional, rows counting
// upward from 1), the column index fastest, then the order, then the limit:
//   1 outer and 2 inner edge of the lower background zone, 3 low edge, 4 centre (the order's trace) and 5 high
//   edge of the aperture, 6 inner and 7 outer edge of the upper background zone.
// In a well-formed table limit 1 <= 2 <= ... <= 7 at every column. For a two-beam ("ANALIZATOR") mask the first
// beam runs from limit 3 to limit 4, the second from limit 4 to limit 5.
//
// The layout of `limits` is the one the numerical library's database reader fills (plane by plane: limit, order,
// column), so the reader writes straight into it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::orders {

inline constexpr const char* kMaskTypeCentral = "CENTRAL";
inline constexpr const char* kMaskTypeAnalizator = "ANALIZATOR";

struct ApertureTable {
  Array3<float> limits;                 // (column, order, limit 1..7) [row]
  std::vector<int> order_mark_count;    // per order (element o - 1); 0 for every order read from a database
  Matrix<float> order_mark_x;           // (mark 1..NAXIS1 \ 10, order) [column]; places beyond the count hold 0
  Matrix<float> order_mark_y;           // (mark, order) [row]
  std::string mask_type;                // "CENTRAL" or "ANALIZATOR"
  bool from_database = false;           // read from an IRAF aperture database rather than a .msk file
  FileVersion loaded;                   // the file read (ReadMaskFile), as it was before the read: a write of the
                                        // table back over that file replaces only this version (empty: none read)

  int order_count() const { return static_cast<int>(limits.size2()); }
  int width() const { return static_cast<int>(limits.size1()); }
  bool empty() const { return limits.empty(); }

  float& at(int column, int order, int limit) {
    return limits(static_cast<std::size_t>(column), static_cast<std::size_t>(order), static_cast<std::size_t>(limit));
  }
  float at(int column, int order, int limit) const {
    return limits(static_cast<std::size_t>(column), static_cast<std::size_t>(order), static_cast<std::size_t>(limit));
  }
};

}  // namespace telk::orders
