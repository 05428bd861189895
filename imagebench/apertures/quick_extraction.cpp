// Quick extraction of one order: see quick_extraction.hpp.
#include "imagebench/apertures/quick_extraction.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"

namespace telk::apertures {

// Pixels and image number go together: a number left standing over an empty matrix would make
// ReadWholeImage report success without reading.
void WorkshopPixels::clear() {
  pixels_ = Matrix<float>();
  pixels_image_ = 0;
}

Result WorkshopPixels::ReadWholeImage(const WorkshopGroup& group, const imagebench::ChosenFiles& chosen,
                                      int image_index) {
  // The buffer is recognised by the image number alone, so a caller that changes the file or the
  // reading flags behind that number has to call clear() first. Number 0 means an empty buffer and
  // never counts as a match.
  if (image_index == pixels_image_ && pixels_image_ != 0) return Result::success();
  if (image_index < 1 || image_index > group.count() || image_index > chosen.count())
    return Result::failure("no workshop image " + std::to_string(image_index));
  // Emptied before the read, and refilled only after the read has succeeded, so a failure cannot
  // leave the previous image's pixels under the new number.
  clear();
  const auto& record = group.image(image_index);
  const auto& file = chosen.entry(image_index);
  imagebench::FitsDataLayout layout;
  layout.header_length = file.header_length;
  layout.naxis1 = file.naxis1;
  layout.naxis2 = file.naxis2;
  layout.bitpix = static_cast<std::int16_t>(text::round_half_even(file.bitpix));
  layout.bscale = file.bscale;
  layout.bzero = file.bzero;
  std::int16_t n1 = 0, n2 = 0;
  std::string header;  // the workshop's own: the loaded image keeps its header
  Matrix<float> pixels;
  if (Result r = reader_.ReadFitsImage(file.path, layout, record.native_fits, record.rotated, pixels, n1, n2, header); !r)
    return r;
  pixels_ = std::move(pixels);
  pixels_image_ = image_index;
  return Result::success();
}

namespace {

// Guards both sums: the order must exist in the record, and the matrix must have as many columns
// as the record, because both are indexed with the same x.
Result check(const WorkshopImageRecord& record, int order, const Matrix<float>& image) {
  if (order < 1 || order > record.order_count) return Result::failure("the image has no order " + std::to_string(order));
  if (image.size1() == 0 || static_cast<int>(image.size1()) != record.columns)
    return Result::failure("the pixels held are not those of the active image");
  return Result::success();
}

}  // namespace

// With L3 = 10.25 and L5 = 14.5, row 10 counts 0.75, rows 11 to 14 count fully and row 15 counts
// 0.5.
ResultOf<std::vector<float>> calcSimpleSum1local(const WorkshopImageRecord& record, int order,
                                                 const Matrix<float>& image) {
  if (Result r = check(record, order, image); !r) return r;
  const int xs = static_cast<int>(image.size1());
  const double ys = static_cast<double>(image.size2());
  std::vector<float> out(static_cast<std::size_t>(xs));
  auto P = [&](int x, double r) { return static_cast<double>(image(static_cast<std::size_t>(x), static_cast<std::size_t>(r))); };
  for (int x = 1; x <= xs; ++x) {
    const double l3 = record.L(order, 3, x);
    const double l5 = record.L(order, 5, x);
    // A column whose limits are not finite keeps the 0 that the vector was filled with.
    if (!std::isfinite(l3) || !std::isfinite(l5)) continue;
    double j3 = std::trunc(l3), j5 = std::trunc(l5);
    double low = 0.0, high = 0.0;
    // The partial row is read only when it lies strictly inside the image. Otherwise j3 is held to
    // 1 or ys and the loop below starts one row later; held to ys it has nothing left to add.
    if (j3 > 1 && j3 < ys)
      low = P(x, j3) * (1.0 - (l3 - j3));
    else
      j3 = j3 > 1 ? ys : 1;
    // The test against ys also covers the row j5 + 1 read here: with j5 at most ys - 1 it is at
    // most the last row.
    if (j5 > 1 && j5 < ys)
      high = P(x, j5 + 1) * (l5 - j5);
    else
      j5 = j5 > 1 ? ys : 1;
    double sum = low + high;
    for (double r = j3 + 1; r <= j5; ++r) sum += P(x, r);
    out[static_cast<std::size_t>(x - 1)] = static_cast<float>(sum);
  }
  return out;
}

ResultOf<std::vector<float>> calcSimpleSum1dlocal_tilted(const WorkshopImageRecord& record, int order,
                                                         const Matrix<float>& image,
                                                         const Matrix<std::int32_t>& tilt) {
  if (Result r = check(record, order, image); !r) return r;
  const int xs = static_cast<int>(image.size1());
  const int ys = static_cast<int>(image.size2());
  if (static_cast<int>(tilt.size1()) < xs || static_cast<int>(tilt.size2()) < order)
    return Result::failure("the tilt solution covers " + std::to_string(tilt.size1()) + " columns and " +
                           std::to_string(tilt.size2()) + " orders, the image " + std::to_string(xs) +
                           " columns and order " + std::to_string(order));
  // The interpolation needs a column and its right neighbour; with one column the clamp to 1..xs -
  // 1 would have its bounds reversed.
  if (xs < 2) return Result::failure("the image is too narrow for a tilted sum");
  std::vector<float> out(static_cast<std::size_t>(xs));
  for (int x = 1; x <= xs; ++x) {
    const float l3 = record.L(order, 3, x), l4 = record.L(order, 4, x), l5 = record.L(order, 5, x);
    // The size limit of 1e6 keeps the conversions to int in range and the row loops short when a
    // limit is far off the image.
    if (!std::isfinite(l3) || !std::isfinite(l4) || !std::isfinite(l5) || std::fabs(l3) > 1e6f ||
        std::fabs(l4) > 1e6f || std::fabs(l5) > 1e6f)
      continue;
    const int R = static_cast<int>(text::round_half_even(l4));
    // The table holds the shift in ten-thousandths of a column per row: an entry of 500 gives t =
    // 0.05, so ten rows above R at x = 100 the value is taken at column 100.5, half from column
    // 100 and half from 101.
    const double t = tilt(static_cast<std::size_t>(x), static_cast<std::size_t>(order)) / 10000.0;
    const int e5 = static_cast<int>(std::trunc(l5));
    const int e3 = static_cast<int>(std::trunc(l3));
    auto value = [&](int r) {
      // Holding s to xs - 1 keeps the neighbour A + 1 inside the image.
      const double s = std::clamp(x + (r - R) * t, 1.0, static_cast<double>(xs - 1));
      const int A = static_cast<int>(s);
      const double w = s - A;
      return (1.0 - w) * image(static_cast<std::size_t>(A), static_cast<std::size_t>(r)) +
             w * image(static_cast<std::size_t>(A + 1), static_cast<std::size_t>(r));
    };
    double sum = 0.0;
    int r = R;
    // With L3 = 10.25, L4 = 12.4 and L5 = 14.5, R is 12: this loop adds rows 12 to 14 and leaves r
    // at 15, which then counts 0.5. The second loop adds rows 11 and 10 and leaves r at 9, which
    // counts 0.75.
    for (; r <= e5; ++r)
      if (r >= 1 && r <= ys) sum += value(r);
    if (r >= 1 && r <= ys) sum += value(r) * (l5 - e5);
    r = R - 1;
    for (; r >= e3; --r)
      if (r >= 1 && r <= ys) sum += value(r);
    if (r > 0 && r < ys) sum += value(r) * (1.0 - (l3 - e3));
    out[static_cast<std::size_t>(x - 1)] = static_cast<float>(sum);
  }
  return out;
}

}  // namespace telk::apertures
