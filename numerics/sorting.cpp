// Quicksorts with an explicit range stack and gap-halving exchange sorts: see sorting.hpp.
#include "numerics/sorting.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

namespace telk::numerics {

// Sorts float or double lists ascending in place by handing the templates in sorting.hpp two
// lambdas, one reading a key and one swapping two positions. Those templates count from 1, hence
// the i - 1 in each lambda. Companions move only inside the swap, so pairs stay matched after
// every step. The column sort checks its bounds, then runs the pair quicksort on views into both
// matrices.
void QuickSortPair(std::span<float> keys, std::span<float> companion) {
  assert(companion.size() >= keys.size());
  // 1-based positions; element i lives at keys[i - 1].
  detail::QuickSortRange(
      1, static_cast<long>(keys.size()), [&](long i) { return keys[static_cast<std::size_t>(i - 1)]; },
      [&](long i, long j) {
        // Keys {3, 1, 2} take pivot 1 from position 2: swapping positions 1 and 2 gives {1, 3, 2},
        // then range 2..3 gives {1, 2, 3}.
        std::swap(keys[static_cast<std::size_t>(i - 1)], keys[static_cast<std::size_t>(j - 1)]);
        std::swap(companion[static_cast<std::size_t>(i - 1)], companion[static_cast<std::size_t>(j - 1)]);
      });
}

Result QuickSortColumnPair(int n, Matrix<float>& keys, Matrix<float>& companion, int column) {
  // The sign tests come first because a negative int cast to size_t turns into a huge value. A bad
  // column fails even when n is 0.
  if (n < 0 || static_cast<std::size_t>(n) > keys.size1() || static_cast<std::size_t>(n) > companion.size1() ||
      column < 1 || static_cast<std::size_t>(column) > keys.size2() ||
      static_cast<std::size_t>(column) > companion.size2()) {
    return Result::failure("sort: " + std::to_string(n) + " elements of column " + std::to_string(column) +
                           " lie outside the matrix");
  }
  if (n == 0) return Result::success();
  // A column of a matrix (first index fastest) is one contiguous run.
  const auto c = static_cast<std::size_t>(column);
  const auto count = static_cast<std::size_t>(n);
  QuickSortPair(std::span<float>(keys.line(c), count), std::span<float>(companion.line(c), count));
  return Result::success();
}

namespace {

// The gap-halving sort of `keys`, each swap carried over to `companion` (at least as long).
template <typename T>
void shell_sort_pair(std::span<T> keys, std::span<T> companion) {
  // Companion elements past the last key are never touched.
  assert(companion.size() >= keys.size());
  detail::GapHalvingSort(
      static_cast<long>(keys.size()), [&](long i) { return keys[static_cast<std::size_t>(i - 1)]; },
      [&](long i, long j) {
        std::swap(keys[static_cast<std::size_t>(i - 1)], keys[static_cast<std::size_t>(j - 1)]);
        std::swap(companion[static_cast<std::size_t>(i - 1)], companion[static_cast<std::size_t>(j - 1)]);
      });
}

}  // namespace

void ShellSortPair(std::span<float> keys, std::span<float> companion) { shell_sort_pair(keys, companion); }

// With no companion, the swap moves the keys alone.
void ShellSortValues(std::span<float> keys) {
  detail::GapHalvingSort(
      static_cast<long>(keys.size()), [&](long i) { return keys[static_cast<std::size_t>(i - 1)]; },
      [&](long i, long j) {
        std::swap(keys[static_cast<std::size_t>(i - 1)], keys[static_cast<std::size_t>(j - 1)]);
      });
}

void ShellSortDoublePair(std::span<double> keys, std::span<double> companion) {
  shell_sort_pair(keys, companion);
}

}  // namespace telk::numerics
