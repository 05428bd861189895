// Quicksort with an explicit range stack: see sorting.hpp.
#include "imagebench/extraction/sorting.hpp"

#include <cassert>
#include <utility>
#include <vector>

namespace telk::extraction {

void QuickSortPair(std::span<float> keys, std::span<float> companion) {
  assert(companion.size() >= keys.size());
  if (keys.empty()) return;
  // 1-based bounds as in the ranges pushed; element i lives at keys[i - 1].
  std::vector<std::pair<long, long>> stack;
  stack.reserve(keys.size());
  stack.emplace_back(1, static_cast<long>(keys.size()));
  auto key = [&](long i) -> float& { return keys[static_cast<std::size_t>(i - 1)]; };
  auto comp = [&](long i) -> float& { return companion[static_cast<std::size_t>(i - 1)]; };
  while (!stack.empty()) {
    auto [left, right] = stack.back();
    stack.pop_back();
    while (left < right) {
      long i = left;
      long j = right;
      // The pivot is a copy because the swaps below may move its element. Being in the range, it
      // also stops both scans on the first pass.
      const float pivot = key((left + right) / 2);
      while (i <= j) {
        while (key(i) < pivot) ++i;
        while (pivot < key(j)) --j;
        // Keys equal to the pivot are swapped too, so both indices advance and the loop ends even
        // on a list of equal keys.
        if (i <= j) {
          std::swap(key(i), key(j));
          std::swap(comp(i), comp(j));
          ++i;
          --j;
        }
      }
      // No key in left..j is above the pivot and none in i..right below it. The right part waits
      // on the stack while this loop goes on with the left.
      if (i < right) stack.emplace_back(i, right);
      right = j;
    }
  }
}

}  // namespace telk::extraction
