// Reading a workshop record's limits: see workshop_records.hpp.
#include "imagebench/apertures/workshop_records.hpp"

#include "imagebench/orders/aperture_database_reader.hpp"

namespace telk::apertures {

// Loads the seven limits of an image's orders from an aperture database into its record. The old
// orders are cleared first and the new count is set last, so a failure on the way leaves the
// record without orders.
Result ReadWorkshopLimitsFrom(const std::string& path, WorkshopImageRecord& record, bool rotated) {
  record.order_count = 0;
  record.limits.clear();
  auto& reader = orders::library_database_reader();
  const int n = reader.count_records(path);
  // A count of zero or below is a success without orders, not an error.
  if (n <= 0) return Result::success();
  if (record.columns < 1) return Result::failure(path + ": the image has no columns");
  const auto w = static_cast<std::size_t>(record.columns);
  const auto orders = static_cast<std::size_t>(n);
  std::vector<float> buffer(w * orders * 7, 0.0f);  // (column, order, limit), column fastest
  if (Result r = reader.read(path, rotated, record.columns, n, buffer.data()); !r) return r;
  record.limits.resize(orders, 7, w);
  // With 100 columns and 2 orders, column 3 of order 2, limit 4, comes from 2 + 100 * (1 + 2 * 3)
  // = 702.
  for (std::size_t c = 1; c <= w; ++c)
    for (std::size_t o = 1; o <= orders; ++o)
      for (std::size_t k = 1; k <= 7; ++k) record.limits(o, k, c) = buffer[(c - 1) + w * ((o - 1) + orders * (k - 1))];
  record.order_count = n;
  return Result::success();
}

Result ReadWorkshopLimits(WorkshopImageRecord& record, bool rotated) {
  return ReadWorkshopLimitsFrom(record.database_path, record, rotated);
}

}  // namespace telk::apertures
