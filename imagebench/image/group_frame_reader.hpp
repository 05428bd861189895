// Reading one frame of a group (statistics over images, the gain finder): its header through the FITS module,
// then its data unit with the byte order and rotation of the loaded image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/matrix.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_reader.hpp"

namespace telk::imagebench {

enum class GroupFrameStatus {
  Read,           // the frame is in the array
  HeaderFailed,   // ReadFitsHeaderInfo found no image header
  BitpixUnread,   // BITPIX 8 or -64: the data reader leaves such frames alone
  DataFailed,     // the data unit is short or its sizes are bad
};

struct GroupFrame {
  GroupFrameStatus status = GroupFrameStatus::HeaderFailed;
  std::int32_t naxis1 = 0;  // sizes of the frame as read (after a rotation)
  std::int32_t naxis2 = 0;
  std::string reason;       // why it was not read, for a report line: "its header could not be read", ...
};

// The header values the data read needs.
struct GroupFrameHeader {
  std::int16_t bitpix = 0;
  std::int32_t header_length = 0, naxis1 = 0, naxis2 = 0;
  double bscale = 1, bzero = 0;
};

// ReadGroupFrameHeader - the first step of ReadGroupFrame: the header of `path` (status Read when the data can be
// read next, else the status and reason ReadGroupFrame gives).
GroupFrame ReadGroupFrameHeader(FitsModule& fits, const std::filesystem::path& path, GroupFrameHeader& header);
// ReadGroupFrameData - the second step: the data of a file whose header step gave Read, as ReadGroupFrame reads
// them. Several threads may read at once, each with its own reader and frame; or one read may use `threads`
// threads, handing the rows to `ready` as they come (see FitsImageReader::ReadFitsImageData).
GroupFrame ReadGroupFrameData(FitsImageReader& reader, const std::filesystem::path& path,
                              const GroupFrameHeader& header, bool swap_bytes, bool transpose, Matrix<float>& frame,
                              std::size_t threads = 1, const FitsImageReader::RowsReady& ready = nullptr);

// ReadGroupFrame - the header of `path`, then its data into `frame` (resized when its sizes differ; an array of
// the right sizes is overwritten in place). `frame` is left as it was unless the status is Read.
GroupFrame ReadGroupFrame(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                          bool swap_bytes, bool transpose, Matrix<float>& frame);

}  // namespace telk::imagebench
