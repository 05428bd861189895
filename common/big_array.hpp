// Allocation of big pixel arrays: frames of many megabytes are allocated straight from the system in 2 MB pages
// when the kernel offers them (fewer page faults on first touch, which is slow on virtual machines), and their
// elements are left uninitialised on resize, because every caller fills them right away. Arrays of the middle
// sizes (a spectrum of 60 orders of 4096 pixels is 1 MB) are kept for a while when freed and handed to the next
// array of the same size (see MiddleBlockPool); so are the last big ones (MappingPool). Under AddressSanitizer
// every array comes from malloc and none is kept, so that the sanitizer sees a use after free of any of them.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace telk {

namespace detail {

// The last few freed blocks, kept in the process for the next request of exactly their size and shared by all
// threads: at most Blocks of them and MaxBytes in all, the oldest given back (by Release) first; a block larger
// than MaxBytes is given back at once.
template <std::size_t Blocks, std::size_t MaxBytes, void (*Release)(void*, std::size_t)>
class KeptBlocks {
 public:
  static constexpr std::size_t kBlocks = Blocks;
  static constexpr std::size_t kBytes = MaxBytes;

  // A kept block of exactly `bytes`, the newest first, or null.
  void* take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = count_; k-- > 0;) {
      if (blocks_[k].bytes != bytes) continue;
      void* p = blocks_[k].p;
      for (std::size_t m = k + 1; m < count_; ++m) blocks_[m - 1] = blocks_[m];
      --count_;
      return p;
    }
    return nullptr;
  }

  // Keeps a freed block of `bytes`, giving back the oldest ones while the pool is over its limits.
  void keep(void* p, std::size_t bytes) {
    if (bytes > MaxBytes) {
      Release(p, bytes);
      return;
    }
    Block given[Blocks];
    std::size_t n_given = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t total = bytes;
      for (std::size_t k = 0; k < count_; ++k) total += blocks_[k].bytes;
      while (count_ > 0 && (count_ == Blocks || total > MaxBytes)) {
        given[n_given++] = blocks_[0];
        total -= blocks_[0].bytes;
        for (std::size_t m = 1; m < count_; ++m) blocks_[m - 1] = blocks_[m];
        --count_;
      }
      blocks_[count_++] = {p, bytes};
    }
    for (std::size_t k = 0; k < n_given; ++k) Release(given[k].p, given[k].bytes);
  }

 private:
  struct Block {
    void* p = nullptr;
    std::size_t bytes = 0;
  };
  std::mutex mutex_;
  Block blocks_[Blocks];
  std::size_t count_ = 0;
};

inline void free_block(void* p, std::size_t) { std::free(p); }
inline void unmap_block(void* p, std::size_t bytes) { munmap(p, bytes); }

// The last few freed arrays of 128 kB up to 2 MB (allocated with malloc), kept for the next array of the same
// size. With the C library's default settings such blocks are mapped afresh on every allocation, or handed back
// to the system when the heap's top is trimmed, so that closing one spectrum and loading the next (or loading one
// file again) faulted in every page of the new arrays; KeepWorkBlocksMapped avoided that in the programs that call
// it only. At most 8 blocks (under 16 MB) are kept (none under AddressSanitizer: see kKeepFreedArrays).
class MiddleBlockPool : public KeptBlocks<8, std::size_t{16} << 20, free_block> {
 public:
  static constexpr std::size_t kSmallest = std::size_t{128} << 10;

  static MiddleBlockPool& instance() {
    static MiddleBlockPool* pool = new MiddleBlockPool;  // never destroyed: arrays outlive static destructors
    return *pool;
  }
};

// The last freed mappings of big arrays (frames), kept for the next array of the same mapped length: a batch that
// reads frame after frame of one size (extraction of a night's frames, group statistics) then reuses the pages of
// the frame before instead of having the kernel clear fresh ones for every frame. At most two mappings and 256 MB
// in all are kept, so a run of frames of another size does not hold the old ones for long.
class MappingPool : public KeptBlocks<2, std::size_t{256} << 20, unmap_block> {
 public:
  static constexpr std::size_t kMappings = kBlocks;

  static MappingPool& instance() {
    static MappingPool* pool = new MappingPool;  // never destroyed: arrays outlive static destructors
    return *pool;
  }
};

// Under AddressSanitizer (gcc defines __SANITIZE_ADDRESS__, clang answers __has_feature) a freed array must go
// back to the sanitizer's allocator, which holds it in quarantine and reports any later use: neither pool keeps
// one, and the big arrays are taken from malloc rather than mapped by us, since the sanitizer does not watch our
// own mappings (a use after munmap reads whatever the next mapping put there, or faults without saying why).
#if defined(__SANITIZE_ADDRESS__)
#define TELK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TELK_ADDRESS_SANITIZER)
inline constexpr bool kKeepFreedArrays = false;
#else
inline constexpr bool kKeepFreedArrays = true;
#endif

}  // namespace detail

template <class T>
class BigArrayAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  BigArrayAllocator() noexcept = default;
  template <class U>
  BigArrayAllocator(const BigArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage || !detail::kKeepFreedArrays) {
      if (detail::kKeepFreedArrays && bytes >= detail::MiddleBlockPool::kSmallest) {
        if (void* p = detail::MiddleBlockPool::instance().take(bytes)) return static_cast<T*>(p);
      }
      if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    // Mapped one huge page longer than needed and trimmed to a huge-page boundary, so that every whole 2 MB of the
    // array can be one huge page. The part after the last whole 2 MB stays on small pages: as a huge page it would
    // be resident whole on its first write (a table of 2.3 MB then held 4 MB).
    const std::size_t length = round_up(bytes);
    if (void* p = detail::MappingPool::instance().take(length)) {
      advise_huge_pages(p, bytes);
      return static_cast<T*>(p);
    }
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t head = aligned - start;
    if (head > 0) munmap(raw, head);
    if (kHugePage - head > 0) munmap(reinterpret_cast<void*>(aligned + length), kHugePage - head);
    void* p = reinterpret_cast<void*>(aligned);
    advise_huge_pages(p, bytes);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (!detail::kKeepFreedArrays || bytes < detail::MiddleBlockPool::kSmallest)
      std::free(p);
    else if (bytes < kHugePage)
      detail::MiddleBlockPool::instance().keep(p, bytes);
    else
      detail::MappingPool::instance().keep(p, round_up(bytes));
  }

  // Default-initialise: a resized array of floats is not zeroed first.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const BigArrayAllocator&, const BigArrayAllocator&) { return true; }

 private:
  static std::size_t round_up(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
  // Huge pages for the whole 2 MB of an array of `bytes` at the huge-page boundary `p`, small ones after them
  // (a kept mapping may come from an array whose last huge page was whole).
  static void advise_huge_pages(void* p, std::size_t bytes) {
    const std::size_t whole = bytes / kHugePage * kHugePage;
    madvise(p, whole, MADV_HUGEPAGE);
    if (whole < round_up(bytes)) madvise(static_cast<char*>(p) + whole, round_up(bytes) - whole, MADV_NOHUGEPAGE);
  }
};

// Keeps freed work blocks of up to 32 MB in the process for the next allocation. Left alone, the C library maps
// every block above 128 kB afresh and unmaps it on release, so a routine that allocates scratch arrays on every
// call (ALGLIB's least squares, over a few hundred points, per order) pays a page fault per 4 kB page and a TLB
// flush per call, which on virtual machines costs more than its arithmetic. Programs call this once at start;
// the arrays of this header do not depend on it (the big ones are mapped by themselves, and the middle ones that are
// freed are kept by MiddleBlockPool).
inline void KeepWorkBlocksMapped() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// A big array of pixels; resize() leaves new elements uninitialised (use assign() to fill).
template <class T>
using BigArray = std::vector<T, BigArrayAllocator<T>>;

// For an array about to be given `n` elements: when they take an eighth of a huge page or more but less than a
// whole one (a frame of 512 x 512 floats is 1 MB), the array's storage is reserved as one whole huge page, which one
// page fault maps, where the 256 small pages of a 1 MB block each faulted on their first write (on a virtual
// machine, some 20 to 40 us each: longer than the pass that wrote them). Such an array is resident as 2 MB. Smaller
// arrays, and those of a huge page or more (mapped in huge pages as they are), are left alone.
template <class T>
void ReserveWholeHugePage(BigArray<T>& array, std::size_t n) {
  constexpr std::size_t kPage = BigArrayAllocator<T>::kHugePage / sizeof(T);
  if (n >= kPage / 8 && n < kPage && array.capacity() < kPage) array.reserve(kPage);
}

}  // namespace telk
