// 1-based arrays: layout with the first index fastest, as the numerical library and FITS rows expect.
#include "common/matrix.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace telk {
namespace {

TEST(Matrix, FirstIndexFastestOneBased) {
  Matrix<float> m(3, 2, -1.0f);
  EXPECT_EQ(m.size1(), 3u);
  EXPECT_EQ(m.size2(), 2u);
  EXPECT_EQ(m.cols(), 3u);
  EXPECT_EQ(m.rows(), 2u);
  for (std::size_t j = 1; j <= 2; ++j)
    for (std::size_t i = 1; i <= 3; ++i) m(i, j) = static_cast<float>(10 * j + i);
  // Storage: (1,1) (2,1) (3,1) (1,2) (2,2) (3,2)
  const float expected[] = {11, 12, 13, 21, 22, 23};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(m.data()[k], expected[k]) << k;
  EXPECT_EQ(m.line(2)[0], 21.0f);
  EXPECT_EQ(m.line(2)[2], 23.0f);
}

TEST(Matrix, ResizeFillsAndContainsChecksBounds) {
  Matrix<int> m;
  EXPECT_TRUE(m.empty());
  m.resize(4, 5, 7);
  EXPECT_EQ(m.size(), 20u);
  EXPECT_EQ(m(4, 5), 7);
  m(4, 5) = 1;
  m.resize(2, 2);
  EXPECT_EQ(m(2, 2), 0);
  EXPECT_TRUE(m.contains(1, 1));
  EXPECT_TRUE(m.contains(2, 2));
  EXPECT_FALSE(m.contains(0, 1));
  EXPECT_FALSE(m.contains(3, 1));
  EXPECT_FALSE(m.contains(1, -1));
  m.fill(9);
  EXPECT_EQ(m(1, 2), 9);
  m.clear();
  EXPECT_EQ(m.size1(), 0u);
}

TEST(Array3, ColumnOrderLimitLayout) {
  // The aperture table: (column, order, limit) with the column fastest.
  Array3<float> a(4, 3, 7, 0.0f);
  a(2, 1, 1) = 1.0f;
  a(1, 2, 1) = 2.0f;
  a(1, 1, 2) = 3.0f;
  a(4, 3, 7) = 4.0f;
  EXPECT_EQ(a.data()[1], 1.0f);        // i + 1
  EXPECT_EQ(a.data()[4], 2.0f);        // j + 1: one column run of 4 further
  EXPECT_EQ(a.data()[12], 3.0f);       // k + 1: 4 x 3 further
  EXPECT_EQ(a.data()[4 * 3 * 7 - 1], 4.0f);
  EXPECT_TRUE(a.contains(4, 3, 7));
  EXPECT_FALSE(a.contains(4, 3, 8));
  EXPECT_FALSE(a.contains(5, 1, 1));
  a.resize(1, 1, 1, 5.0f);
  EXPECT_EQ(a(1, 1, 1), 5.0f);
  EXPECT_EQ(a.size(), 1u);
}

// Extents whose product does not fit in a size_t must be refused, not wrapped round to a small (or empty) block
// that contains() and the element access would then address far outside of.
TEST(Matrix, ExtentsWhoseProductOverflowsAreRefused) {
  const std::size_t big = std::size_t{1} << 40;
  EXPECT_THROW((Matrix<float>(big, big)), std::length_error);              // 2^80 wraps to 0
  EXPECT_THROW((Array3<float>(std::size_t{1} << 22, std::size_t{1} << 22, std::size_t{1} << 21)),
               std::length_error);                                         // 2^65 wraps to 0
  EXPECT_THROW((Array3<float>(3, std::numeric_limits<std::size_t>::max() / 2 + 1, 2)), std::length_error);
  Matrix<int> m(2, 3, 5);
  EXPECT_THROW(m.resize(big, big + 1), std::length_error);
  // A refused resize leaves the matrix as it was.
  EXPECT_EQ(m.size1(), 2u);
  EXPECT_EQ(m.size2(), 3u);
  EXPECT_EQ(m(2, 3), 5);
  Array3<int> a(2, 2, 2, 4);
  EXPECT_THROW(a.resize(big, big, 2), std::length_error);
  EXPECT_EQ(a.size1(), 2u);
  EXPECT_EQ(a(2, 2, 2), 4);
  // Empty extents stay allowed.
  EXPECT_TRUE((Matrix<float>(0, big)).empty());
  EXPECT_TRUE((Array3<float>(big, 0, big)).empty());
}

#ifndef NDEBUG
TEST(MatrixDeathTest, IndexOutsideAsserts) {
  Matrix<int> m(2, 2);
  EXPECT_DEATH(m(3, 1), "");
  EXPECT_DEATH(m(1, 0), "");
  Array3<int> a(2, 2, 2);
  EXPECT_DEATH(a(1, 1, 3), "");
}
#endif

}  // namespace
}  // namespace telk
