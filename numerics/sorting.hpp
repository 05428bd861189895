// Sorting of short numeric lists: marks of an order by column, candidate peaks, tilt-map
// knots, windows of running medians, background samples.
//
// Two families, both ascending and in place, moving companions with their keys:
// - quicksorts with an explicit stack of ranges and the middle element's value as pivot (QuickSortPair,
//   QuickSortColumnPair, SortTiltMapKnots); elements equal to the pivot are exchanged, so equal keys end in no
//   defined order among themselves;
// - gap-halving exchange sorts (ShellSortPair, ShellSortValues, ShellSortDoublePair); equal keys are never
//   exchanged.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "numlib/gap_halving.hpp"

namespace telk::numerics {

namespace detail {

// The quicksort of the family over the 1-based positions first..last: key(i) gives the key of position i as a
// floating value, exchange(i, j) swaps positions i and j (keys and companions).
template <class Key, class Exchange>
void QuickSortRange(long first, long last, Key key, Exchange exchange) {
  if (last <= first) return;
  std::vector<std::pair<long, long>> stack;
  stack.reserve(static_cast<std::size_t>(last - first + 1));
  stack.emplace_back(first, last);
  while (!stack.empty()) {
    auto [left, right] = stack.back();
    stack.pop_back();
    while (left < right) {
      long i = left;
      long j = right;
      const auto pivot = key((left + right) / 2);  // the value, not the position
      while (i <= j) {
        while (key(i) < pivot) ++i;
        while (pivot < key(j)) --j;
        if (i <= j) {
          exchange(i, j);
          ++i;
          --j;
        }
      }
      if (i < right) stack.emplace_back(i, right);
      right = j;  // the left part at once; the right part waits on the stack
    }
  }
}

// The gap-halving exchange sort is the library's (numlib/gap_halving.hpp), so that MEDIANFILTER and these sorts
// order alike.
using telk95::GapHalvingSort;

}  // namespace detail

// QuickSortPair - sorts `keys` ascending in place and moves `companion` alike
// `companion` must be at least as long as `keys`; an empty list is left as it is.
void QuickSortPair(std::span<float> keys, std::span<float> companion);

// QuickSortColumnPair - QuickSortPair on elements (1..n, column) of two matrices
// Given:    n        number of elements sorted, 0 <= n <= keys.size1()
//           column   1 <= column <= keys.size2()
// Returned: elements (1..n, column) of `keys` ascending, `companion` moved alike.
// Returns:  a failure, with nothing changed, when n or the column lies outside either matrix.
Result QuickSortColumnPair(int n, Matrix<float>& keys, Matrix<float>& companion, int column);

// SortTiltMapKnots - sorts the knots of a slit-tilt map by order number, then the knots of each order
// 1..order_count by column; orders above order_count stay sorted by order number only.
// Knot: any record with a whole-number `order` and a floating `column` (the tilt map's TiltKnot); whole knots move.
template <class Knot>
void SortTiltMapKnots(std::vector<Knot>& knots, int order_count) {
  auto at = [&](long i) -> Knot& { return knots[static_cast<std::size_t>(i - 1)]; };
  auto exchange = [&](long i, long j) { std::swap(at(i), at(j)); };
  const long count = static_cast<long>(knots.size());
  detail::QuickSortRange(1, count, [&](long i) { return static_cast<double>(at(i).order); }, exchange);
  for (int order = 1; order <= order_count; ++order) {
    // After the sort by order the knots of one order are contiguous.
    long first = 0;
    long last = 0;
    for (long i = 1; i <= count; ++i) {
      if (at(i).order != order) continue;
      if (first == 0) first = i;
      last = i;
    }
    if (first == 0) continue;
    detail::QuickSortRange(
        first, last, [&](long i) { return static_cast<double>(at(i).column); }, exchange);
  }
}

// ShellSortPair - gap-halving exchange sort of `keys`, moving `companion` alike (at least as long as `keys`)
void ShellSortPair(std::span<float> keys, std::span<float> companion);

// ShellSortValues - the same sort of the keys alone
void ShellSortValues(std::span<float> keys);

// ShellSortDoublePair - the same sort with 64-bit keys and companion
void ShellSortDoublePair(std::span<double> keys, std::span<double> companion);

}  // namespace telk::numerics
