// Reading one frame of a group: see group_frame_reader.hpp.
#include "imagebench/image/group_frame_reader.hpp"

#include <utility>

#include "common/number_text.hpp"

namespace telk::imagebench {

GroupFrame ReadGroupFrame(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                          bool swap_bytes, bool transpose, Matrix<float>& frame) {
  GroupFrame out;
  std::int16_t ok = 0, bitpix = 0;
  std::int32_t header_length = 0, naxis1 = 0, naxis2 = 0;
  std::string object, date, time;
  double bscale = 1, bzero = 0, exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
  fits.ReadFitsHeaderInfo(ok, path, header_length, naxis1, naxis2, object, date, bitpix, bscale, bzero, exposure,
                          time, jd, crval1, cdelt1);
  if (ok != 1) {
    out.reason = "its FITS header could not be read";
    return out;
  }
  if (bitpix != 16 && bitpix != 32 && bitpix != -32) {
    out.status = GroupFrameStatus::BitpixUnread;
    out.reason = "BITPIX=" + text::integer_text(bitpix) + " is not read (16, 32 and -32 only)";
    return out;
  }
  // The reader fills an array of the file's sizes in place; a rotated read sizes the array itself.
  Matrix<float> fresh;
  const bool reuse = transpose || (frame.size1() == static_cast<std::size_t>(naxis1) &&
                                   frame.size2() == static_cast<std::size_t>(naxis2));
  if (!reuse && naxis1 > 0 && naxis2 > 0 && naxis1 <= kMaxImageSide && naxis2 <= kMaxImageSide)
    fresh.resize(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2));
  Matrix<float>& target = reuse ? frame : fresh;
  std::int32_t n1 = naxis1, n2 = naxis2;
  if (Result r = reader.ReadFitsImageData(path, header_length, target, n1, n2, bitpix, bscale, bzero, swap_bytes,
                                          transpose);
      !r) {
    out.status = GroupFrameStatus::DataFailed;
    out.reason = r.message();
    return out;
  }
  if (!reuse) frame = std::move(fresh);
  out.status = GroupFrameStatus::Read;
  out.naxis1 = n1;
  out.naxis2 = n2;
  return out;
}

}  // namespace telk::imagebench
