// Reading one frame of a group: see group_frame_reader.hpp.
#include "imagebench/image/group_frame_reader.hpp"

#include <utility>

#include "common/number_text.hpp"

namespace telk::imagebench {

// Reads one frame in two steps joined by a GroupFrameHeader: the header step fills it with sizes,
// BITPIX and scaling, and the data step uses those values to fetch the pixels. Each step answers
// with a GroupFrame, which starts as HeaderFailed, so an unreadable header needs only a reason.
// The data step does not check BITPIX itself, so it must follow a header step that gave Read;
// ReadGroupFrame keeps that order.
GroupFrame ReadGroupFrameHeader(FitsModule& fits, const std::filesystem::path& path, GroupFrameHeader& header) {
  GroupFrame out;
  std::int16_t ok = 0;
  std::string object, date, time;
  double exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
  fits.ReadFitsHeaderInfo(ok, path, header.header_length, header.naxis1, header.naxis2, object, date, header.bitpix,
                          header.bscale, header.bzero, exposure, time, jd, crval1, cdelt1);
  if (ok != 1) {
    out.reason = "its FITS header could not be read";
    return out;
  }
  if (header.bitpix != 16 && header.bitpix != 32 && header.bitpix != -32) {
    out.status = GroupFrameStatus::BitpixUnread;
    out.reason = "BITPIX=" + text::integer_text(header.bitpix) + " is not read (16, 32 and -32 only)";
    return out;
  }
  out.status = GroupFrameStatus::Read;
  return out;
}

GroupFrame ReadGroupFrameData(FitsImageReader& reader, const std::filesystem::path& path,
                              const GroupFrameHeader& header, bool swap_bytes, bool transpose, Matrix<float>& frame,
                              std::size_t threads, const FitsImageReader::RowsReady& ready) {
  GroupFrame out;
  const std::int32_t naxis1 = header.naxis1, naxis2 = header.naxis2;
  // The reader fills an array of the file's sizes in place; a rotated read sizes the array itself. The reader
  // writes into its spare array and hands over the caller's, so a fresh one is not filled.
  Matrix<float> fresh;
  // With a 1024 x 512 file, a 1024 x 512 frame is the target itself, while a 512 x 512 frame makes
  // `fresh` the target.
  const bool reuse = transpose || (frame.size1() == static_cast<std::size_t>(naxis1) &&
                                   frame.size2() == static_cast<std::size_t>(naxis2));
  // The sizes come from the file: a negative one cast to std::size_t would ask for a huge array.
  // Outside the limits `fresh` stays empty and the reader is still called.
  if (!reuse && naxis1 > 0 && naxis2 > 0 && naxis1 <= kMaxImageSide && naxis2 <= kMaxImageSide)
    fresh.resize_for_overwrite(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2));
  Matrix<float>& target = reuse ? frame : fresh;
  std::int32_t n1 = naxis1, n2 = naxis2;
  if (Result r = reader.ReadFitsImageData(path, header.header_length, target, n1, n2, header.bitpix, header.bscale,
                                          header.bzero, swap_bytes, transpose, threads, ready);
      !r) {
    out.status = GroupFrameStatus::DataFailed;
    out.reason = r.message();
    return out;
  }
  // Moved only after a successful read, so a failure with a fresh array leaves the caller's frame
  // untouched.
  if (!reuse) frame = std::move(fresh);
  out.status = GroupFrameStatus::Read;
  out.naxis1 = n1;
  out.naxis2 = n2;
  return out;
}

GroupFrame ReadGroupFrame(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                          bool swap_bytes, bool transpose, Matrix<float>& frame) {
  GroupFrameHeader header;
  const GroupFrame head = ReadGroupFrameHeader(fits, path, header);
  if (head.status != GroupFrameStatus::Read) return head;
  return ReadGroupFrameData(reader, path, header, swap_bytes, transpose, frame);
}

}  // namespace telk::imagebench
