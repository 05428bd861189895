// MaskMarks: the marks and stored orders of mask creation.
//
// A mark is a point (column, row) on an order's centre line. The current marks are those of the order being
// marked; the mask tool stores them as an order (rounded to whole pixels) and starts the next one.
#pragma once

#include <cstdint>
#include <vector>

namespace telk::orders {

struct StoredOrder {
  std::vector<std::int16_t> xs;  // columns, whole pixels
  std::vector<std::int16_t> ys;  // rows, whole pixels (nearest, halves to even)
};

struct MaskMarks {
  static constexpr std::size_t kInitialCapacity = 30;
  static constexpr std::size_t kGrowth = 10;

  // Element k - 1 holds mark k; only marks 1..mark_count are meaningful. Both lists always have the same length
  // (the capacity): at least 30, grown by 10 whenever a mark would not fit.
  std::vector<float> mark_x = std::vector<float>(kInitialCapacity, 0.0f);
  std::vector<float> mark_y = std::vector<float>(kInitialCapacity, 0.0f);
  int mark_count = 0;
  int order_count = 0;                     // orders stored for the mask being created
  std::vector<StoredOrder> stored_orders;  // element o - 1 is order o
  std::vector<float> trace_curve;          // the fitted trace of the current marks, element c - 1 for column c

  // Appends a mark, growing both lists by 10 places when full.
  void append(float x, float y) {
    if (static_cast<std::size_t>(mark_count) >= mark_x.size()) {
      mark_x.resize(mark_x.size() + kGrowth, 0.0f);
      mark_y.resize(mark_y.size() + kGrowth, 0.0f);
    }
    mark_x[static_cast<std::size_t>(mark_count)] = x;
    mark_y[static_cast<std::size_t>(mark_count)] = y;
    ++mark_count;
  }
};

}  // namespace telk::orders
