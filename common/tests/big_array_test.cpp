// Arrays of the middle sizes and big ones: a freed one is kept and handed to the next array of its size, whatever
// the C library's allocator settings (these tests run with its defaults).
#include "common/big_array.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/matrix.hpp"

// Present only when the program runs with AddressSanitizer's runtime (a weak reference is null otherwise); the
// test asks the runtime rather than the compiler's macros, which are what it checks.
extern "C" int __asan_address_is_poisoned(void const volatile* address) __attribute__((weak));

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
  if (!detail::kKeepFreedArrays) GTEST_SKIP() << "AddressSanitizer build: freed arrays are not kept";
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

// A frame read after a frame of its size takes the mapping of the one before: the kernel clears no fresh pages
// (a 16 MB frame faults in 4096 small pages or 8 huge ones when mapped afresh).
TEST(MappingPool, AFreedFrameIsReusedWithoutPageFaults) {
  if (!detail::kKeepFreedArrays) GTEST_SKIP() << "AddressSanitizer build: freed arrays are not kept";
  constexpr size_t pixels = 2048 * 2048;
  {
    BigArray<float> old(pixels);
    for (size_t k = 0; k < pixels; ++k) old[k] = 1.0f;
  }
  const long before = minor_faults();
  BigArray<float> frame(pixels);
  for (size_t k = 0; k < pixels; ++k) frame[k] = static_cast<float>(k % 7);
  const long faults = minor_faults() - before;
  EXPECT_LT(faults, 4) << "a 16 MB frame that faulted in " << faults << " pages";
  EXPECT_EQ(frame[pixels - 1], static_cast<float>((pixels - 1) % 7));
}

// The kernel's flags (VmFlags of /proc/self/smaps) of the mapping that holds `address`; empty when none does.
std::string mapping_flags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return {};
  char line[512];
  bool inside = false;
  std::string flags;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = at >= from && at < to;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
      break;
    }
  }
  std::fclose(f);
  return flags.empty() ? std::string("(none)") : flags;
}

// A big array's whole 2 MB are asked to be huge pages, the part after them is not: a table of 2.3 MB (a
// 2048-column frame's aperture limits of 40 orders) holds 2 MB and 0.3 MB resident once written, not two huge
// pages (4 MB). The same for a kept mapping handed to an array of another length that rounds to it.
TEST(BigArrayAllocator, OnlyWholeHugePagesAreAskedFor) {
  if (!detail::kKeepFreedArrays) GTEST_SKIP() << "AddressSanitizer build: arrays come from malloc";
  constexpr size_t floats = 2048 * 40 * 7;  // 2.19 MB
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a fresh mapping" : "a kept mapping, last used by an array of 4 MB");
    if (round == 1) {
      BigArray<float> whole(std::size_t{4} << 20 >> 2);
      whole.assign(whole.size(), 1.0f);
    }
    BigArray<float> table(floats);
    table.assign(table.size(), 2.0f);
    const std::string head = mapping_flags(table.data());
    const std::string tail = mapping_flags(table.data() + floats - 1);
    EXPECT_NE(head.find(" hg"), std::string::npos) << "the first 2 MB: " << head;
    EXPECT_EQ(tail.find(" hg"), std::string::npos) << "the last 0.19 MB: " << tail;
    EXPECT_EQ(table[floats - 1], 2.0f);
  }
}

// A frame of an eighth of a huge page up to a whole one (512 x 512 floats: 1 MB) is stored in one whole huge page,
// which one page fault maps, not 256 small ones; a smaller one (a few dozen pages) and any other matrix keep their
// own size.
TEST(BigArrayAllocator, MiddleSizedFramesTakeOneWholeHugePage) {
  if (!detail::kKeepFreedArrays) GTEST_SKIP() << "AddressSanitizer build: arrays come from malloc";
  constexpr std::size_t kHuge = BigArrayAllocator<float>::kHugePage;
  struct Case {
    std::size_t n1, n2;
    bool frame;      // resize_frame_for_overwrite, else resize_for_overwrite
    bool one_page;   // stored at a huge-page boundary, asked to be a huge page
  };
  const Case cases[] = {{512, 512, true, true},    {256, 256, true, true},   {724, 724, true, true},
                        {200, 200, true, false},   {512, 512, false, false}, {1024, 1024, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n1) + " x " + std::to_string(c.n2) + (c.frame ? ", frame" : ", matrix"));
    Matrix<float> m;
    if (c.frame)
      m.resize_frame_for_overwrite(c.n1, c.n2);
    else
      m.resize_for_overwrite(c.n1, c.n2);
    ASSERT_EQ(m.size(), c.n1 * c.n2);
    std::fill(m.begin(), m.end(), 3.0f);
    const bool aligned = reinterpret_cast<std::uintptr_t>(m.data()) % kHuge == 0;
    const std::string flags = mapping_flags(m.data());
    EXPECT_EQ(aligned && flags.find(" hg") != std::string::npos, c.one_page) << flags;
    EXPECT_EQ(m(c.n1, c.n2), 3.0f);
  }
}

// The pool's own rules: a mapping goes only to a request of exactly its length; at most kMappings and kBytes are
// kept, the oldest given back first; a mapping beyond kBytes is given back at once.
TEST(MappingPool, ExactLengthsOldestGivenBackWithinItsLimits) {
  detail::MappingPool pool;
  auto map = [](size_t length) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    return p;
  };
  const size_t length = std::size_t{4} << 20;
  std::vector<void*> kept;
  for (size_t k = 0; k < detail::MappingPool::kMappings + 1; ++k) {
    kept.push_back(map(length));
    pool.keep(kept.back(), length);
  }
  EXPECT_EQ(pool.take(length + 4096), nullptr);
  // The newest come back first; the oldest was given back when the pool was full.
  for (size_t k = kept.size(); k-- > 1;) EXPECT_EQ(pool.take(length), kept[k]) << "mapping " << k;
  EXPECT_EQ(pool.take(length), nullptr);
  for (size_t k = 1; k < kept.size(); ++k) munmap(kept[k], length);
  // Over the byte limit: a mapping larger than the pool holds is not kept.
  const size_t huge = detail::MappingPool::kBytes + (std::size_t{2} << 20);
  pool.keep(map(huge), huge);
  EXPECT_EQ(pool.take(huge), nullptr);
}

// Under AddressSanitizer a freed array is not kept for the next one of its size: reading a freed spectrum-sized
// (1 MB) or frame-sized (64 MB) array is reported, even after an array of the same size was allocated since (which
// a kept block would have become).
TEST(BigArrayUnderAddressSanitizer, AUseAfterFreeIsReported) {
  if (__asan_address_is_poisoned == nullptr) GTEST_SKIP() << "not an AddressSanitizer build";
  for (const size_t bytes : {std::size_t{1} << 20, std::size_t{64} << 20}) {
    SCOPED_TRACE(bytes);
    EXPECT_DEATH(
        {
          const volatile float* freed = nullptr;
          {
            BigArray<float> old(bytes / sizeof(float));
            old.assign(old.size(), 1.0f);
            freed = old.data() + old.size() / 2;
          }
          BigArray<float> next(bytes / sizeof(float));
          next.assign(next.size(), 2.0f);
          std::fprintf(stderr, "read %g\n", static_cast<double>(*freed));
        },
        "heap-use-after-free");
  }
}

}  // namespace
}  // namespace telk
