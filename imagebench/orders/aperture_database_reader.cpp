// The numerical library's database reader behind ApertureDatabaseReader.
#include "imagebench/orders/aperture_database_reader.hpp"

#include <cstdint>
#include <exception>
#include <limits>

#if TELK_ORDERS_HAVE_LIBRARY_READER
#include "numlib/include/iraf_database.h"
#include "numlib/include/telk95.h"
#endif

namespace telk::orders {

namespace {

class LibraryReader : public ApertureDatabaseReader {
 public:
  int count_records(const std::string& path) override {
#if TELK_ORDERS_HAVE_LIBRARY_READER
    if (path.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return 0;
    telk95_clear_failure();
    int16_t n = 0;
    try {
      n = GETIRAFMASK_NORDERS(path.data(), static_cast<int32_t>(path.size()));
    } catch (const std::exception&) {
      n = 0;
    }
    telk95_clear_failure();
    return n;
#else
    (void)path;
    return 0;
#endif
  }

  Result read(const std::string& path, bool swap, int width, int orders, float* limits) override {
#if TELK_ORDERS_HAVE_LIBRARY_READER
    if (width < 1 || width > std::numeric_limits<int16_t>::max() || orders < 1 ||
        orders > std::numeric_limits<int16_t>::max())
      return Result::failure(path + ": image width or record count out of range");
    const int16_t axis = swap ? 1 : 0;
    const auto pixels = static_cast<int16_t>(width);
    const auto count = static_cast<int16_t>(orders);
    telk95_clear_failure();
    // A malformed record must not end the program: whatever the library throws on it is a refusal of the file.
    try {
      READIRAFMASK_APERTURES(&axis, &pixels, &count, limits, path.data(), static_cast<int32_t>(path.size()));
    } catch (const std::exception& e) {
      telk95_clear_failure();
      return Result::failure(path + ": the aperture records cannot be read (" + e.what() + ")");
    }
    if (telk95_failed()) {
      Result r = Result::failure(telk95_failure_text());
      telk95_clear_failure();
      return r;
    }
    DatabaseEdgesToLimits(limits, width, orders);
    return Result::success();
#else
    (void)swap, (void)width, (void)orders, (void)limits;
    return Result::failure(path + ": this build cannot read IRAF aperture databases");
#endif
  }
};

}  // namespace

void DatabaseEdgesToLimits(float* limits, int width, int orders) {
  const auto w = static_cast<std::size_t>(width);
  const auto n = static_cast<std::size_t>(orders);
  for (std::size_t k = 0; k < w * n; ++k) {
    float& l3 = limits[k + 2 * w * n];
    float& l5 = limits[k + 4 * w * n];
    float low = l3 + kDatabaseEdgeOutside;
    float high = l5 - kDatabaseEdgeOutside;
    // NaN (a record of no known curve type) stays NaN; edges given high before low are left to the mask reader's
    // repair, which swaps them.
    if (l5 >= l3 && low > high) low = high = 0.5f * (l3 + l5);
    if (l5 < l3) {
      low = l3 - kDatabaseEdgeOutside;
      high = l5 + kDatabaseEdgeOutside;
      if (low < high) low = high = 0.5f * (l3 + l5);
    }
    l3 = low;
    l5 = high;
  }
}

ApertureDatabaseReader& library_database_reader() {
  static LibraryReader reader;
  return reader;
}

}  // namespace telk::orders
