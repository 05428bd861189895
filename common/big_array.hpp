// Allocation of big pixel arrays: frames of many megabytes are allocated straight from the system in 2 MB pages
// when the kernel offers them (fewer page faults on first touch, which is slow on virtual machines), and their
// elements are left uninitialised on resize, because every caller fills them right away.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace telk {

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
    if (bytes < kHugePage) {
      if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    // Mapped one huge page longer than needed and trimmed to a huge-page boundary, so that every 2 MB of the
    // array can be one huge page.
    const std::size_t length = round_up(bytes);
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t head = aligned - start;
    if (head > 0) munmap(raw, head);
    if (kHugePage - head > 0) munmap(reinterpret_cast<void*>(aligned + length), kHugePage - head);
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, length, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage)
      std::free(p);
    else
      munmap(p, round_up(bytes));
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
};

// Keeps freed work blocks of up to 32 MB in the process for the next allocation. Left alone, the C library maps
// every block above 128 kB afresh and unmaps it on release, so a routine that allocates scratch arrays on every
// call (ALGLIB's least squares, over a few hundred points, per order) pays a page fault per 4 kB page and a TLB
// flush per call, which on virtual machines costs more than its arithmetic. Programs call this once at start;
// the big arrays of this header are mapped by themselves and are not affected.
inline void KeepWorkBlocksMapped() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// A big array of pixels; resize() leaves new elements uninitialised (use assign() to fill).
template <class T>
using BigArray = std::vector<T, BigArrayAllocator<T>>;

}  // namespace telk
