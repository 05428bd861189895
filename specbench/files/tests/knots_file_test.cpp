// The dispersion knots file: one name for writing and showing it, and its lines from a marks file.
#include "specbench/files/knots_file.hpp"

#include <gtest/gtest.h>

#include "specbench/files/byte_order.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

TEST(KnotsFile, NameAndLines) {
  EXPECT_EQ(KnotsFileName("/d/star.200").string(), "/d/star.txt");
  EXPECT_EQ(KnotsFileName("/d/star.fits").string(), "/d/star.txt");  // never "star.txts"
  EXPECT_EQ(KnotsFileName("/d.x/star").string(), "/d.x/star.txt");

  // Three orders: order 1 two marks, order 2 none, order 3 one mark.
  const int n = 3;
  std::string bytes;
  append_le_int32(bytes, n);
  const float counts[] = {2, 0, 1};
  for (float c : counts) append_le_int32(bytes, std::bit_cast<int32_t>(c));
  bytes.resize(4 + 4 * n + 8 * n * 2, '\0');
  auto put = [&](int order, int mark, float x, float y) {
    const size_t at = 4 + 4 * n + 8 * n * (mark - 1) + 8 * (order - 1);
    std::string v;
    append_le_int32(v, std::bit_cast<int32_t>(x));
    append_le_int32(v, std::bit_cast<int32_t>(y));
    bytes.replace(at, 8, v);
  };
  put(1, 1, 100.5f, 5000.25f);
  put(1, 2, 1800.0f, 5050.125f);
  put(3, 1, 7.0f, 4800.5f);
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "star.dcm", bytes);
  const ResultOf<int32_t> lines = WriteKnotsFile(dir / "star.dcm", dir / "star.txt", 3);
  ASSERT_TRUE(lines.ok()) << lines.message();
  EXPECT_EQ(*lines, 3);
  EXPECT_EQ(telk::testing::read_file(dir / "star.txt"),
            "1,\"100.5\",\"5000.25\"\r\n1,\"1800\",\"5050.125\"\r\n3,\"7\",\"4800.5\"\r\n");
  EXPECT_FALSE(WriteKnotsFile(dir / "none.dcm", dir / "none.txt", 3).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));
}

}  // namespace
}  // namespace telk::specbench
