// The records of the Apertures WorkShop: one per prepared image, with its cross-cut profile and the seven limits of
// every order at every column, and the group of them that the workbench owns while the workshop is open.
//
// Limit numbers: 1 and 2 the outer and inner edges of the lower background zone, 3 the low edge of the aperture,
// 4 its centre, 5 its high edge, 6 and 7 the inner and outer edges of the upper background zone.
#pragma once

#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::apertures {

struct WorkshopImageRecord {
  std::vector<float> cross_cut;  // [row - 1], rows 1..profile length
  Array3<float> limits;          // (order, limit, column), all 1-based; empty while order_count is 0
  int columns = 0;               // columns along the dispersion
  int order_count = 0;
  std::string database_path;
  FileVersion loaded;            // database_path as the workshop found it before reading it: what a save replaces
  bool changed = false;
  bool rotated = false;
  bool native_fits = false;
  float cross_cut_max = 0.0f;

  float& L(int order, int limit, int column) {
    return limits(static_cast<std::size_t>(order), static_cast<std::size_t>(limit), static_cast<std::size_t>(column));
  }
  float L(int order, int limit, int column) const {
    return limits(static_cast<std::size_t>(order), static_cast<std::size_t>(limit), static_cast<std::size_t>(column));
  }
  int profile_length() const { return static_cast<int>(cross_cut.size()); }
};

// The workshop's shared state: its images (record i belongs to entry i of the chosen files), the cross-cut column
// common to all of them, the rotate choice and the largest cross-cut value.
struct WorkshopGroup {
  std::vector<WorkshopImageRecord> images;  // [i - 1]
  int cross_cut_column = 0;
  bool rotated = false;
  float cross_cut_max = 0.0f;

  WorkshopImageRecord& image(int index) { return images[static_cast<std::size_t>(index - 1)]; }
  const WorkshopImageRecord& image(int index) const { return images[static_cast<std::size_t>(index - 1)]; }
  int count() const { return static_cast<int>(images.size()); }
};

// Reads the apertures of `record.database_path` with the library reader into `record.limits` (order, limit, column)
// for `record.columns` columns: `order_count` from the file's record count. A file with no records leaves the record
// without orders. On failure the record keeps no orders and the message names the file.
Result ReadWorkshopLimits(WorkshopImageRecord& record, bool rotated);
// The same from another file (the "apns" alternative): the record's own path is not read.
Result ReadWorkshopLimitsFrom(const std::string& path, WorkshopImageRecord& record, bool rotated);

}  // namespace telk::apertures
