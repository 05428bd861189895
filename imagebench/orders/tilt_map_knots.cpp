/*
 * Keeps the knot list in the order of appending, turns the callers' 1-based positions into vector
 * offsets, and derives a knot from two picked points. The 0 that the nearest search gives for an
 * order without knots is also a position that removal ignores.
 */
#include "imagebench/orders/tilt_map_knots.hpp"

#include <cmath>

namespace telk::orders {

void TiltMapKnots::append(const TiltMapKnot& knot) {
  if (knots_.size() == knots_.capacity()) knots_.reserve(knots_.capacity() + kGrowth);
  knots_.push_back(knot);
}

int TiltMapKnots::nearest_in_order(int order, double column) const {
  int best = 0;
  double best_distance = 0.0;
  for (std::size_t i = 0; i < knots_.size(); ++i) {
    if (knots_[i].order != order) continue;
    const double d = std::fabs(knots_[i].column - column);
    if (best == 0 || d < best_distance) {
      best = static_cast<int>(i) + 1;
      best_distance = d;
    }
  }
  return best;
}

void TiltMapKnots::remove(int i) {
  if (i < 1 || i > count()) return;
  knots_.erase(knots_.begin() + (i - 1));
}

PairKnot KnotFromPair(int x1, int y1, int x2, int y2, int naxis1, const std::function<double(int column)>& centre) {
  PairKnot k;
  const int dx = x2 - x1;
  const int dy = y2 - y1;
  if (dy == 0) return k;
  k.recorded = true;
  if (dx == 0) {
    k.column = x1;
    k.tilt = 0.0;
    return k;
  }
  const double a = static_cast<double>(dy) / dx;
  const double b = y1 - x1 * a;
  // The walk goes from x2 back to x1: for x1 = 10 and x2 = 14 the step is -1.
  const int step = x1 > x2 ? 1 : -1;
  bool have = false;
  double best = 0.0;
  for (int j = x2;; j += step) {
    const int c = j < 1 ? 1 : (j > naxis1 ? naxis1 : j);
    const double e = std::fabs(centre(c) - a * c - b);
    if (!have || e < best) {
      have = true;
      best = e;
      k.column = c;
    }
    if (j == x1) break;
  }
  // The tilt is the inverse of the slope: points (10, 5) and (14, 7) give a = 0.5 and a tilt of 4
  // / 2 = 2.
  k.tilt = static_cast<double>(dx) / dy;
  return k;
}

}  // namespace telk::orders
