// Quick extraction of one order of a workshop image: the image read into the workshop's own pixel buffer (kept for
// the image it holds), and the simple sums of the order between its aperture edges, straight across the
// dispersion or along a slit-tilt solution.
#pragma once

#include <cstdint>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/apertures/workshop_records.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"

namespace telk::apertures {

// The workshop's pixels: the whole image of one record, after the record's rotation, read with the record's own
// reading flags. The workbench's loaded image and its header are never touched.
class WorkshopPixels {
 public:
  // ReadWholeImage - reads the image of record `image_index` (entry `image_index` of `chosen`) unless the buffer
  // already holds it. On failure the buffer holds no image and the message names the file.
  Result ReadWholeImage(const WorkshopGroup& group, const imagebench::ChosenFiles& chosen, int image_index);

  int pixels_image() const { return pixels_image_; }  // 0: none
  const Matrix<float>& pixels() const { return pixels_; }  // (column 1..xs, row 1..ys)
  int xs() const { return static_cast<int>(pixels_.size1()); }
  int ys() const { return static_cast<int>(pixels_.size2()); }
  void clear();

 private:
  imagebench::FitsImageReader reader_;
  Matrix<float> pixels_;
  int pixels_image_ = 0;
};

// calcSimpleSum1local - for every column x the sum over the rows of order `order` between L3 and L5 at x: row
// trunc(L3) weighs 1 - (L3 - trunc(L3)), the rows to trunc(L5) fully, row trunc(L5) + 1 weighs L5 - trunc(L5);
// edge rows at or beyond the image's first or last row weigh 0. One value per column (xs values).
// Fails when the record's columns or the order do not match the image.
ResultOf<std::vector<float>> calcSimpleSum1local(const WorkshopImageRecord& record, int order,
                                                 const Matrix<float>& image);

// calcSimpleSum1dlocal_tilted - the same along the slit tilt: row r is taken at column x + (r - R) t, R the
// rounded centre and t = tilt(x, order) / 10000, interpolated between the neighbouring columns (held to 1..xs-1);
// rows trunc(L3)..trunc(L5) count fully, the rows just outside by the fractional parts (the low one only when it
// lies strictly inside the image). Fails, computing nothing, when the tilt table has fewer columns than the image
// or does not hold the order.
ResultOf<std::vector<float>> calcSimpleSum1dlocal_tilted(const WorkshopImageRecord& record, int order,
                                                         const Matrix<float>& image,
                                                         const Matrix<std::int32_t>& tilt);

}  // namespace telk::apertures
