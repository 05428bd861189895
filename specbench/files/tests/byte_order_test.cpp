// The byte order of the spectrum files: FITS floats big-endian, FDS and .200 integers little-endian, whatever the
// host's own order.
#include "specbench/files/byte_order.hpp"

#include <gtest/gtest.h>

#include <string>

namespace telk::specbench {
namespace {

TEST(ByteOrder, BigEndianFloatsAndBothIntegerOrders) {
  std::string out;
  append_be_float(out, 1.0F);
  append_be_float(out, -2.5F);
  EXPECT_EQ(out, std::string("\x3F\x80\x00\x00\xC0\x20\x00\x00", 8));  // IEEE 754 single: 0x3F800000, 0xC0200000

  const std::string le("\x10\x27\x00\x00\xFE\xFF\xFF\xFF", 8);  // 10000 and -2
  EXPECT_EQ(le_int32_at(le.data()), 10000);
  EXPECT_EQ(le_int32_at(le.data() + 4), -2);

  const std::string be("\x00\x00\x27\x10\x80\x00\x00\x00", 8);  // 10000 and the most negative 32-bit value
  EXPECT_EQ(be_int32_at(be.data()), 10000);
  EXPECT_EQ(be_int32_at(be.data() + 4), -2147483647 - 1);
}

}  // namespace
}  // namespace telk::specbench
