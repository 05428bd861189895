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
    return Result::success();
#else
    (void)swap, (void)width, (void)orders, (void)limits;
    return Result::failure(path + ": this build cannot read IRAF aperture databases");
#endif
  }
};

}  // namespace

ApertureDatabaseReader& library_database_reader() {
  static LibraryReader reader;
  return reader;
}

}  // namespace telk::orders
