// The slit's tilt as the cosmic-ray cleaner follows it. A tilted slit images a spectral line as a streak that runs
// t columns along the dispersion per row across the order; within a chunk of an order the columns of such a line
// then hold different parts of its profile at different rows, and a plain line stands out of the chunk's typical
// profile as a hit would. The cleaner therefore judges a frame sheared along its rows so that the slit's images
// run along the columns, and carries its marks and repairs back.
//
// The tilt comes from the slit-tilt solution where one is given for the frame, else it is measured on the frame
// itself: per order, the rows 2 and 3 either side of the centre (the trace followed) are each compared with the
// centre's row along the dispersion (their structure, the order's continuum taken off by a running median), and the
// shift at the best correlation, divided by the rows between them, is the tilt. An order without lines has no
// structure the rows share and no tilt measured.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// MeasureSlitTilt - the slit's tilt of every order, measured on the frame
// Given:    pixels  the frame (column, row)
//           table   the orders' apertures (limit 4, the centre, is followed)
// Returns:  element o - 1 for order o: the tilt [columns per row], positive where a line lies at larger columns
//           on larger rows; no value where the order shows no structure that its rows share (no lines, too few
//           columns inside the frame).
std::vector<std::optional<double>> MeasureSlitTilt(const Matrix<float>& pixels, const orders::ApertureTable& table);

// A frame sheared along its rows: sample (x, r) of the sheared frame lies at column x - pad + shift(x - pad, r) of
// the frame, so that a line tilted as the tilt field says runs along a column. The sheared frame is `pad` columns
// wider on either side (the shift reaches that far), its samples off the frame take the row's end value, and its
// apertures follow the orders to where they lie in it.
class SlitShear {
 public:
  // tilt(x, o) [columns per row] of every column x = 1..naxis1 and order o (x fastest). Between two orders' centres
  // the tilt changes linearly with the row, beyond the outermost orders it stays.
  SlitShear(const orders::ApertureTable& table, int naxis1, int naxis2, std::vector<double> tilt);

  int pad() const { return pad_; }
  int width() const { return naxis1_ + 2 * pad_; }
  // The frame's column position of the sheared frame's sample (x, r), x = 1..width().
  double source(int x, int r) const;

  Matrix<float> shear(const Matrix<float>& pixels) const;
  // 1 at the sheared frame's samples that lie beyond the frame's ends (they show nothing of it).
  Matrix<std::uint8_t> off_frame() const;
  orders::ApertureTable shear(const orders::ApertureTable& table) const;

  // The frame's marks and repaired values from the sheared frame's: pixel (x, r) takes the mark of the sample
  // nearest to it, and a marked pixel the repaired sample's value less what its other source pixel (unmarked) put
  // into it; a marked pixel that stands above that value by less than twice its own noise (its level over `gain`
  // [e- per count] plus `read_variance` [counts^2]) keeps its value and loses its mark (a hit only adds light, and
  // the sample that takes the rest of a hit's light is nearest to its neighbour). Returns the pixels marked.
  long carry_back(const Matrix<float>& sheared_cleaned, const Matrix<std::uint8_t>& sheared_bad, double gain,
                  double read_variance, Matrix<float>& pixels, Matrix<std::uint8_t>& bad) const;

 private:
  double shift(int x, int r) const;  // x clamped to the frame's columns

  int naxis1_, naxis2_, pad_ = 0;
  Matrix<double> shift_;  // (column 1..naxis1, row 1..naxis2) [columns]
};

// The tilt field of a frame: the solution's where it is given for these columns and orders (tilt_e4(x, o) / 10000,
// x fastest), else one tilt for the whole frame, the median of the orders' measured tilts when at least half of the
// orders have one; empty when there is none or no tilt reaches `least` [columns per row] (the frame is judged as
// it is).
std::vector<double> SlitTiltField(const Matrix<float>& pixels, const orders::ApertureTable& table,
                                  std::span<const std::int32_t> tilt_e4, double least);

}  // namespace telk::extraction
