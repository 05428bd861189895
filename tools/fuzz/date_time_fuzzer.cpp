// Dates and times of header texts: DateTimeToMjd on any date text (up to "\n") and time text (the rest).
#include <cmath>
#include <cstdint>
#include <string>

#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "tools/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telk::fuzz::Input in(data, size);
  const std::string date(in.until('\n'));
  const std::string time(in.rest());
  double mjd = -1;
  telk::imagebench::DateTimeToMjd(mjd, date, time);
  TELK_FUZZ_CHECK(std::isfinite(mjd));
  return 0;
}
