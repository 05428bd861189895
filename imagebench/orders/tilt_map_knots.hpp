// TiltMapKnots: the knots of the slit-tilt map as the tilt mode's keys build them: per knot the order, the
// column where the tilt was measured and the tilt itself [columns per row].
//
// The keys append a knot after a measurement or a pair of points on a line, remove the knot of an order nearest
// to the cursor (later knots move down one place) and compare one with the image. The overlay of the tilt map
// draws them; the tilt window saves them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace telk::orders {

struct TiltMapKnot {
  std::int16_t order = 0;
  double column = 0.0;
  double tilt = 0.0;  // columns per row
};

class TiltMapKnots {
 public:
  static constexpr std::size_t kGrowth = 100;

  int count() const { return static_cast<int>(knots_.size()); }
  const std::vector<TiltMapKnot>& knots() const { return knots_; }
  // Knot i, 1-based.
  const TiltMapKnot& knot(int i) const { return knots_.at(static_cast<std::size_t>(i - 1)); }

  // Appends a knot (room grows by 100 knots at a time).
  void append(const TiltMapKnot& knot);
  // The knot of `order` whose column is nearest to `column` (the first among equals), 1-based; 0 when the order
  // has no knot.
  int nearest_in_order(int order, double column) const;
  // Removes knot i (1-based); the later knots move down one place. An index outside 1..count does nothing.
  void remove(int i);
  void clear() { knots_.clear(); }
  // Replaces all knots (the tilt window's load and initialisation).
  void assign(std::vector<TiltMapKnot> knots) { knots_ = std::move(knots); }

 private:
  std::vector<TiltMapKnot> knots_;
};

// The knot that two points picked on the image of a line give (the tilt keys' pair): with dx = x2 - x1 and
// dy = y2 - y1 (image pixels), nothing when dy = 0; a vertical line (dx = 0) gives column x1 and tilt 0;
// otherwise the tilt is dx / dy and the column is the one of x2 towards x1 (both included, each limited to
// 1..naxis1) where the order's centre line `centre(column)` comes nearest to the line through the points
// (the first of equals, walking from x2).
struct PairKnot {
  bool recorded = false;
  double column = 0.0;
  double tilt = 0.0;
};
PairKnot KnotFromPair(int x1, int y1, int x2, int y2, int naxis1, const std::function<double(int column)>& centre);

}  // namespace telk::orders
