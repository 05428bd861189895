// The refusal of a typed number outside its field's range: the ends are inside, the text names the range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/number_range.hpp"

namespace telk::text {
namespace {

TEST(OutOfRange, EndsAreInsideAndTheTextNamesTheRange) {
  struct Case {
    double value, low, high;
    const char* want;
  };
  const Case cases[] = {
      {0, 0, 999, ""},
      {999, 0, 999, ""},
      {1000, 0, 999, "Aperture must be in range 0-999"},
      {-1, 0, 999, "Aperture must be in range 0-999"},
      {99999999, 0, 999, "Aperture must be in range 0-999"},
      {1e300, 2, 32766, "Aperture must be in range 2-32766"},
      {2.4999, 2.5, 100, "Aperture must be in range 2.5-100"},
      {std::numeric_limits<double>::quiet_NaN(), 0, 999, "Aperture must be in range 0-999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(OutOfRange("Aperture", c.value, c.low, c.high), c.want);
  }
}

}  // namespace
}  // namespace telk::text
