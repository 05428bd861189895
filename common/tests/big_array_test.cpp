// Arrays of the middle sizes: a freed one is kept and handed to the next array of its size, whatever the C
// library's allocator settings (these tests run with its defaults).
#include "common/big_array.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <vector>

#include "common/matrix.hpp"

namespace telk {
namespace {

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// A spectrum of 60 orders of 4096 pixels closed and the next one loaded: the new flux array takes the pages of the
// old one instead of faulting in 240 fresh ones (the C library's defaults map such a block afresh, or take it from
// a heap whose top it has just given back).
TEST(MiddleBlockPool, AFreedSpectrumArrayIsReusedWithoutPageFaults) {
  if (!detail::kKeepMiddleBlocks) GTEST_SKIP() << "AddressSanitizer build: freed arrays are not kept";
  constexpr size_t pixels = 4096, orders = 60;
  {
    Matrix<float> old;
    old.resize_for_overwrite(pixels, orders);
    for (size_t j = 1; j <= orders; ++j)
      for (size_t i = 1; i <= pixels; ++i) old(i, j) = 1.0f;
  }
  const long before = minor_faults();
  Matrix<float> flux;
  flux.resize_for_overwrite(pixels, orders);
  for (size_t j = 1; j <= orders; ++j)
    for (size_t i = 1; i <= pixels; ++i) flux(i, j) = static_cast<float>(i + j);
  const long faults = minor_faults() - before;
  EXPECT_LT(faults, 24) << "a 960 kB array that faulted in " << faults << " pages";
  EXPECT_EQ(flux(4096, 60), 4156.0f);
}

// The pool's own rules: a block goes only to a request of exactly its size, the newest first, and no more than
// kBlocks are kept (the oldest is freed to make room).
TEST(MiddleBlockPool, ExactSizesNewestFirstAtMostKBlocks) {
  detail::MiddleBlockPool pool;
  const size_t size = std::size_t{200} << 10;
  std::vector<void*> blocks;
  for (size_t k = 0; k < detail::MiddleBlockPool::kBlocks + 2; ++k) {
    blocks.push_back(std::malloc(size));
    pool.keep(blocks.back(), size);
  }
  EXPECT_EQ(pool.take(size + 1), nullptr);
  EXPECT_EQ(pool.take(size - 8), nullptr);
  // The newest come back first; the two oldest were freed when the pool was full.
  for (size_t k = blocks.size(); k-- > 2;) EXPECT_EQ(pool.take(size), blocks[k]) << "block " << k;
  EXPECT_EQ(pool.take(size), nullptr);
  for (size_t k = 2; k < blocks.size(); ++k) std::free(blocks[k]);
  // A block of another size waits for its own size.
  void* other = std::malloc(2 * size);
  pool.keep(other, 2 * size);
  EXPECT_EQ(pool.take(size), nullptr);
  EXPECT_EQ(pool.take(2 * size), other);
  std::free(other);
}

}  // namespace
}  // namespace telk
