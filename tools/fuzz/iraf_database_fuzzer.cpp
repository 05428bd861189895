// IRAF aperture databases: GETIRAFMASK_NORDERS and READIRAFMASK_APERTURES on any file. A refused file leaves the
// caller's array as it was.
// Input: an axis-flag byte, a pixel-count byte, an order-count byte, then the file.
#include <cstdint>
#include <string>
#include <vector>

#include "numlib/include/iraf_database.h"
#include "numlib/include/telk95.h"
#include "tools/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telk::fuzz::Input in(data, size);
  const int16_t axis = static_cast<int16_t>(in.byte() % 3) - 1;
  const int16_t pixels = static_cast<int16_t>(in.byte() % 65);  // 0 (nothing to do) .. 64
  const uint8_t asked = in.byte();
  const std::string path = telk::fuzz::scratch_file("apframe", in.rest()).string();
  const auto length = static_cast<int32_t>(path.size());

  telk95_clear_failure();
  const int16_t count = GETIRAFMASK_NORDERS(path.data(), length);
  TELK_FUZZ_CHECK(count >= 0);
  // The caller sizes the table from the count; the asked byte also tries more records than the file holds.
  const int16_t orders = static_cast<int16_t>(count > 0 && asked < 128 ? std::min<int>(count, 16) : 1 + asked % 16);
  std::vector<float> out(static_cast<size_t>(std::max<int16_t>(pixels, 1)) * orders * 7, -7.5f);
  const std::vector<float> untouched = out;
  telk95_clear_failure();
  READIRAFMASK_APERTURES(&axis, &pixels, &orders, out.data(), path.data(), length);
  if (telk95_failed() != 0) TELK_FUZZ_CHECK(out == untouched);
  telk95_clear_failure();
  return 0;
}
