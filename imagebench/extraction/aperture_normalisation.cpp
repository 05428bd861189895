// The aperture normalisation: see aperture_normalisation.hpp.
#include "imagebench/extraction/aperture_normalisation.hpp"

#include <cmath>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "imagebench/image/image_copy_writer.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "platform/files.hpp"

namespace telk::extraction {

// Works on a copy in two passes: first the rows outside the apertures become 1, then each aperture
// is divided by its mean. The fills include the limit rows, so those count as 1 in the mean. With
// one column, one order, limits 4 and 6 and a value of 10 in row 5, the mean is (1 + 10 + 1) / 3 =
// 4, and rows 4 to 6 become 0.25, 2.5 and 0.25. Swapping the passes would change the means.
ResultOf<Matrix<float>> NormalizeApertures(const Matrix<float>& pixels, const orders::ApertureTable& table) {
  const int cols = static_cast<int>(pixels.size1());
  const int rows = static_cast<int>(pixels.size2());
  const int n = table.order_count();
  if (n < 1) return Result::failure("the mask has no order");
  // A wider table is accepted and its extra columns are ignored; a narrower one would be read past
  // its last column below.
  if (table.width() < cols) return Result::failure("the mask is narrower than the image");
  Matrix<float> out = pixels;
  // Halves go to the even row, so 12.5 gives 12 and 13.5 gives 14. The result is not clipped to
  // the image; each user of it does that.
  auto limit = [&](int c, int o, int k) { return static_cast<long>(text::round_half_even(table.at(c, o, k))); };
  // Rows are counted from 1 and both ends are included. When from lies above to, as between
  // overlapping apertures, nothing is written.
  auto set_one = [&](int c, long from, long to) {
    for (long r = std::max(from, 1L); r <= std::min(to, static_cast<long>(rows)); ++r)
      out(static_cast<std::size_t>(c), static_cast<std::size_t>(r)) = 1.0f;
  };
  for (int c = 1; c <= cols; ++c) set_one(c, 1, limit(c, 1, 3));
  for (int c = 1; c <= cols; ++c) set_one(c, limit(c, n, 5), rows);
  for (int k = 1; k < n; ++k)
    for (int c = 1; c <= cols; ++c) set_one(c, limit(c, k, 5), limit(c, k + 1, 3));

  for (int k = 1; k <= n; ++k) {
    // Sum and count run over all columns, giving one mean per order, so differences along the
    // order survive the division.
    double sum = 0.0;
    long count = 0;
    for (int c = 1; c <= cols; ++c)
      for (long r = std::max(limit(c, k, 3), 1L); r <= std::min(limit(c, k, 5), static_cast<long>(rows)); ++r) {
        sum += out(static_cast<std::size_t>(c), static_cast<std::size_t>(r));
        ++count;
      }
    // Tested before the division, which would otherwise be 0 / 0. It happens when the limits lie
    // wholly outside the rows or cross at every column.
    if (count == 0) return Result::failure("order " + std::to_string(k) + ": its aperture holds no pixel of the image");
    const double mean = sum / static_cast<double>(count);
    // A single NaN or infinite pixel inside the aperture makes the mean non-finite and fails the
    // whole call. A negative mean is accepted.
    if (mean == 0.0 || !std::isfinite(mean))
      return Result::failure("order " + std::to_string(k) + ": the mean of its aperture is " +
                             text::general_text(mean, text::FloatWidth::Double));
    for (int c = 1; c <= cols; ++c)
      for (long r = std::max(limit(c, k, 3), 1L); r <= std::min(limit(c, k, 5), static_cast<long>(rows)); ++r) {
        float& v = out(static_cast<std::size_t>(c), static_cast<std::size_t>(r));
        v = static_cast<float>(v / mean);
      }
  }
  return out;
}

// For example, /data/a.fits gives /data/na.fits.
std::filesystem::path NormalizedImagePath(const std::filesystem::path& image_path) {
  return join_path(folder_of(image_path.string()), "n" + file_name(image_path.string()));
}

Result WriteNormalizedImage(const imagebench::LoadedImage& image, const Matrix<float>& pixels,
                            const std::filesystem::path& target) {
  if (image.header_length <= 0 || image.header_copy.size() != static_cast<std::size_t>(image.header_length))
    return Result::failure(image.path.string() + " was loaded without a FITS header");
  // The pixels are written as 32-bit floats, so BITPIX has to say so. BZERO and BSCALE stay in the
  // header, which is why the encoder gets the same two values.
  auto header = imagebench::CopyHeaderFor(image.header_copy, {{"BITPIX", "-32"}});
  if (!header) return Result::failure(image.path.string() + ": " + header.message());
  const std::string data =
      imagebench::EncodeFloatPixels(pixels, image.transpose, image.bzero, image.bscale, image.swap_bytes);
  return imagebench::WriteImageFile(PairRewrite(target), target, *header, data);
}

// Needs dialogs, image, table and settings; the view and the three callbacks may be empty.
Result RunApNormalize(const ApNormalizeContext& ctx) {
  imagebench::LoadedImage& image = *ctx.image;
  // Common ending for Cancel, failure and success. The message comes last, when the wait window is
  // closed and the replot requested, and only for a failure.
  auto finish = [&](Result r) {
    if (ctx.view) ctx.view->show_wait_window(false);
    if (ctx.view) ctx.view->yield();
    if (ctx.clear_mode) ctx.clear_mode();
    if (ctx.replot) ctx.replot();
    if (!r && ctx.dialogs) ctx.dialogs->message(r.message(), "Normalize Apertures");
    return r;
  };
  platform::FileRequest request;
  const std::string folder = folder_of(image.path.string());
  const std::string database = join_path(folder, "database");
  request.folder = platform::folder_exists(database) ? database : folder;
  request.filter = "All Files (*.*)|*.*|Mask Files(*.msk)|*.msk";
  request.filter_index = 1;
  request.must_exist = true;
  const platform::FileAnswer answer = ctx.dialogs->open_file(request);
  // Cancel counts as success, so no message appears, but the mode is still cleared and the image
  // replotted.
  if (answer.cancelled()) return finish(Result::success());

  if (ctx.enter_mode) ctx.enter_mode("APNORMALIZE");
  image.mask_path = answer.path;
  orders::MaskReadSettings read;
  read.image_width = image.naxis1;
  read.image_height = image.naxis2;
  read.aperture = ctx.settings->Aperture;
  read.search_min_by_y = ctx.settings->SearchMinByY;
  read.rotated = image.transpose;
  // Stands in when the caller gave no view, so the mask reader always has one to call.
  orders::OrderTracingView quiet;
  orders::OrderTracingView& view = ctx.view ? *ctx.view : quiet;
  const orders::MaskReadOutcome mask = orders::ReadMaskFile(answer.path.string(), *ctx.table, read, true, false, view);
  view.show_wait_window(true);
  // Repeats the clean-up by hand instead of calling finish, which would show a second message
  // after the reader's own.
  if (!mask.ok || mask.order_count < 1) {
    view.show_wait_window(false);
    if (ctx.clear_mode) ctx.clear_mode();
    if (ctx.replot) ctx.replot();
    return Result::failure("the mask has no order");  // the reader has said why
  }
  // The image is only read here, so a failure in any order leaves its pixels as they were.
  auto normalised = NormalizeApertures(image.pixels, *ctx.table);
  if (!normalised) return finish(Result::failure(normalised.message() + "; the image was not changed"));
  const std::filesystem::path target = NormalizedImagePath(image.path);
  // The image in memory takes the normalised values whether or not the file can be written: the user sees what
  // the command computed, and the message names the file that is missing.
  image.pixels = std::move(*normalised);
  // Reads image.pixels because normalised has just been moved from.
  if (auto w = WriteNormalizedImage(image, image.pixels, target); !w) return finish(w);
  return finish(Result::success());
}

}  // namespace telk::extraction
