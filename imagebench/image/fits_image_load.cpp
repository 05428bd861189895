/*
 * Loads a FITS image in two passes over the path: the module's header reader supplies the layout,
 * then the image reader uses it to find and convert the pixels. LoadFitsImage prepares a fresh
 * image and hands it to LoadFitsImageInto, which fills in the object name and summary only after
 * the pixels have been read.
 */
#include "imagebench/image/fits_image_load.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace telk::imagebench {

Result LoadFitsImageInto(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                         LoadedImage& image) {
  std::int16_t ok = 0;
  std::int32_t header_length = 0;
  std::int32_t naxis1 = 0;
  std::int32_t naxis2 = 0;
  std::string object;
  std::string date;
  std::string time;
  std::int16_t bitpix = 0;
  double bscale = 1.0;
  double bzero = 0.0;
  double exposure = 0.0;
  double jd = 0.0;
  double crval1 = 0.0;
  double cdelt1 = 0.0;
  std::error_code error;
  // With the error code argument a failing file system query does not throw; it counts as not
  // found.
  if (!std::filesystem::exists(path, error)) return Result::failure(path.string() + " not found");
  fits.ReadFitsHeaderInfo(ok, path, header_length, naxis1, naxis2, object, date, bitpix, bscale, bzero, exposure,
                          time, jd, crval1, cdelt1);
  if (ok != 1 || header_length < 1) return Result::failure(path.string() + ": no FITS image header");

  const Result r =
      LoadFitsImageInto(reader, path, FitsDataLayout{header_length, naxis1, naxis2, bitpix, bscale, bzero}, image);
  if (!r) return r;
  image.object = object;
  image.summary = ImageHeaderSummary{};
  image.summary.object = object;
  // Taken from the image, not from the header values, because transposing exchanges them: a 1000 x
  // 600 file is summarised as 600 x 1000.
  image.summary.naxis1 = image.naxis1;
  image.summary.naxis2 = image.naxis2;
  image.summary.exptime_s = static_cast<float>(exposure);
  image.summary.date_obs = date;
  image.summary.ut = time;
  image.summary.jd = jd;
  image.summary.crval1 = crval1;
  image.summary.cdelt1 = cdelt1;
  return r;
}

ResultOf<LoadedImage> LoadFitsImage(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                                    bool swap_bytes, bool transpose) {
  LoadedImage image;
  // Both flags must be set before the load, which takes them from the image.
  image.swap_bytes = swap_bytes;
  image.transpose = transpose;
  const Result r = LoadFitsImageInto(fits, reader, path, image);
  if (!r) return r;
  return image;
}

}  // namespace telk::imagebench
