// The files of the batch extraction: see extraction_output.hpp.
#include "imagebench/extraction/extraction_output.hpp"

#include <algorithm>
#include <span>

#include "common/file_names.hpp"
#include "common/fits_card.hpp"

namespace telk::extraction {

// Names the output files of one image and writes them by one of two routes. In the first,
// WriteExtractionFiles receives finished row matrices, picks one layout from the options and sends
// each file through write_rows, which holds that file's pair for the single write. In the second,
// the caller goes order by order: BuildStrip cuts and finishes one order's window rows, and
// WriteStrip puts them at their place in one shared file under a hold the caller keeps. Nothing is
// remembered between calls, so a strip's place follows from its index alone, and index 1 has to
// come first because it creates the header.
std::string ExtractionOutputName(std::string_view image_path, bool tilt_in_use, bool cleaned, bool thar) {
  const std::string path = fits::trim_blanks(std::string(image_path));
  std::string name = stem(path);
  // The lamp mark follows this suffix: a cleaned lamp image with tilt in use ends in
  // "_cli_ThAr.fits".
  name += cleaned ? (tilt_in_use ? "_cli" : "_clv") : (tilt_in_use ? "_i" : "_v");
  if (thar) name += "_ThAr";
  return name + ".fits";
}

std::string ExtractionOutputStem(std::string_view output_name) { return stem(output_name); }

namespace {

// `data` may hold more rows than `row_count`, as when one order is saved from the whole matrix.
// `row_count` goes in twice, as the rows of this write and as the rows of the whole file, and must
// fit in 16 bits.
Result write_rows(imagebench::FitsModule& fits, const ExtractionFiles& f, const std::string& path,
                  const std::string& object, std::span<const float> data, int naxis1, int row_count) {
  // Each file is written under its pair: a program that holds the spectrum makes the write wait for it (or refuse
  // naming the file) instead of putting its own spectrum over this one afterwards.
  const PairRewrite held(path);
  if (!held) return Result::failure(held.problem());
  // The same offset WriteStrip computes for index 1: the data begin right after one 2880-byte FITS
  // header block.
  std::int32_t header_bytes = 2880;
  const bool ok = fits.WriteExtractedOrdersFits(held, path, header_bytes, naxis1, static_cast<std::int16_t>(row_count),
                                                f.aperture, data, object, f.mask_type, f.subst_back, f.method,
                                                f.flip_orders, f.mask_path, static_cast<std::int16_t>(row_count));
  if (!ok) return Result::failure("Cannot write " + path);
  return Result::success();
}

// Every other row of `rows` from `first` on, as a matrix of its own.
Matrix<float> every_other_row(const Matrix<float>& rows, int first) {
  const std::size_t n1 = rows.size1();
  const int n = static_cast<int>(rows.size2());
  // With 5 rows, first = 1 gives 3 (rows 1, 3, 5) and first = 2 gives 2 (rows 2, 4). The test for
  // first > n is needed because integer division truncates towards zero: n = 1, first = 2 would
  // otherwise give 1 and copy a row 2 that does not exist.
  const int count = first > n ? 0 : (n - first) / 2 + 1;
  Matrix<float> out(n1, static_cast<std::size_t>(std::max(count, 0)));
  for (int k = 0; k < count; ++k)
    std::copy_n(rows.line(static_cast<std::size_t>(first + 2 * k)), n1, out.line(static_cast<std::size_t>(k + 1)));
  return out;
}

}  // namespace

ResultOf<std::vector<std::string>> WriteExtractionFiles(imagebench::FitsModule& fits, const ExtractionFiles& f,
                                                        const Matrix<float>& rows, const Matrix<float>& rows_b,
                                                        const Matrix<float>& merge) {
  std::vector<std::string> written;
  // The width of `rows` serves for `rows_b` and `merge` too, so all the matrices used must share
  // it.
  const int naxis1 = static_cast<int>(rows.size1());
  const std::string out_stem = ExtractionOutputStem(f.output_name);
  const bool two_beams = f.mask_type == orders::kMaskTypeAnalizator;
  // A path is recorded only after its write succeeded, so `written` can serve both as the result
  // and as the list in the failure text.
  auto put = [&](const std::string& path, const std::string& object, const Matrix<float>& m, int count) -> Result {
    Result r = write_rows(fits, f, path, object, std::span<const float>(m.data(), m.size()), naxis1, count);
    if (r.ok()) written.push_back(path);
    return r;
  };
  Result r = Result::success();
  if (f.save_one_order) {
    // The writer takes the row of the order to save from the whole matrix.
    if (two_beams) {
      r = put(out_stem + "_a.fits", f.object + "_a", rows, 1);
      if (r.ok()) r = put(out_stem + "_b.fits", f.object + "_b", rows_b, 1);
    } else {
      r = put(f.output_name, f.object, rows, 1);
    }
  } else if (f.merge_all_orders) {
    // Merging is tested before the two beams, so a merged ANALIZATOR image gives one file, and
    // `rows_b` is not used.
    Matrix<float> merged(static_cast<std::size_t>(naxis1), 1, 0.0f);
    for (int i = 1; i <= naxis1; ++i) {
      // Summing in double rounds to float once, at the end: 16777216 + 1 + 1 gives 16777218, where
      // a float sum would stay at 16777216.
      double s = 0.0;
      for (int o = 1; o <= f.orders; ++o) s += merge(static_cast<std::size_t>(i), static_cast<std::size_t>(o));
      merged(static_cast<std::size_t>(i), 1) = static_cast<float>(s);
    }
    r = put(f.output_name, f.object, merged, 1);
  } else if (two_beams) {
    r = put(out_stem + "_a.fits", f.object + "_a", rows, f.orders);
    if (r.ok()) r = put(out_stem + "_b.fits", f.object + "_b", rows_b, f.orders);
  } else if (f.odd_even) {
    const Matrix<float> odd = every_other_row(rows, 1);
    const Matrix<float> even = every_other_row(rows, 2);
    r = put(out_stem + "_odd1.fits", f.object + "_odd1", odd, static_cast<int>(odd.size2()));
    // One order has no even order: there is no second file to write.
    if (r.ok() && even.size2() > 0) r = put(out_stem + "_even2.fits", f.object + "_even2", even, static_cast<int>(even.size2()));
  } else {
    // The row count comes from `f.orders`, not from the matrix, so the two must agree.
    r = put(f.output_name, f.object, rows, f.orders);
  }
  // A second file (the b beam, the even orders) that fails after the first was written: the failure names the
  // file written before it, so that the image's report never takes it for unwritten.
  if (!r.ok()) {
    // For example "star7_v_a.fits was written; Cannot write star7_v_b.fits".
    std::string text;
    for (const std::string& path : written) text += path + " was written; ";
    return ResultOf<std::vector<std::string>>::failure(text + r.message());
  }
  return written;
}

Result BuildStrip(const OrderWindow& window, const OrderBand& band, int naxis1, int height, double adu,
                  const FinishSettings& finish, Matrix<float>& strip) {
  if (height < 1) return Result::failure("The strip height is below 1 row");
  // From here on the caller's strip is replaced, so a failure on a window below leaves it all
  // zeros.
  strip = Matrix<float>(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(height), 0.0f);
  // One vector per strip row, because the clips and the reversal work along X on a complete row.
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(height),
                                        std::vector<double>(static_cast<std::size_t>(naxis1), 0.0));
  for (int x = 1; x <= naxis1; ++x) {
    const int lo = window.low[static_cast<std::size_t>(x - 1)];
    const int hi = window.high[static_cast<std::size_t>(x - 1)];
    // Both ends are inclusive: a window 10..14 holds 5 rows. Checking before the copy keeps `k`
    // inside `rows`.
    if (hi - lo + 1 > height)
      return Result::failure("The window of column " + std::to_string(x) + " holds " + std::to_string(hi - lo + 1) +
                             " rows, more than the strip height of " + std::to_string(height) + " rows");
    // Restarting in every column packs each window from strip row 1: lows of 10 and 11 in
    // neighbouring columns both land there, which straightens a curved order.
    int k = 0;
    for (int r = lo; r <= hi; ++r) rows[static_cast<std::size_t>(k++)][static_cast<std::size_t>(x - 1)] = adu * band.at(x, r);
  }
  for (int k = 1; k <= height; ++k) {
    std::vector<double>& row = rows[static_cast<std::size_t>(k - 1)];
    // Clipping comes before the reversal, so left and right refer to the columns as extracted;
    // swapped, the clips would act on the opposite ends.
    ApplyClips(row, finish.left_clip, finish.right_clip);
    if (finish.reverse) std::reverse(row.begin(), row.end());
    float* out = strip.line(static_cast<std::size_t>(k));
    for (int x = 0; x < naxis1; ++x) out[x] = static_cast<float>(row[static_cast<std::size_t>(x)]);
  }
  return Result::success();
}

Result WriteStrip(imagebench::FitsModule& fits, const PairRewrite& held, const ExtractionFiles& f,
                  const Matrix<float>& strip, int index, int total_rows) {
  const int naxis1 = static_cast<int>(strip.size1());
  const auto height = static_cast<std::int16_t>(strip.size2());
  // Four bytes per float. With 2000 columns and 13 rows a strip takes 104000 bytes, so index 3
  // starts at 2880 + 208000 = 210880. The 64-bit product keeps the size test below from
  // overflowing first.
  const std::int64_t step = static_cast<std::int64_t>(naxis1) * 4 * height;
  const std::int64_t offset = 2880 + step * (index - 1);
  // The writer takes the offset as a 32-bit integer, so the start of each strip has to fit in one.
  if (offset > 2147483647) return Result::failure("Cannot write " + f.output_name + ": the strips exceed 2 GB");
  std::int32_t header_bytes = static_cast<std::int32_t>(offset);
  // The second `height` fills the aperture argument. `total_rows` covers all the strips, 39 for
  // three orders of 13 rows, and must be the same at every index.
  const bool ok = fits.WriteExtractedOrdersFits(held, f.output_name, header_bytes, naxis1, height, height,
                                                std::span<const float>(strip.data(), strip.size()), f.object,
                                                f.mask_type, f.subst_back, f.method, f.flip_orders, f.mask_path,
                                                static_cast<std::int16_t>(total_rows));
  if (!ok) return Result::failure("Cannot write " + f.output_name);
  return Result::success();
}

}  // namespace telk::extraction
