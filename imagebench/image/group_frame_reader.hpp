// Reading one frame of a group (statistics over images, the gain finder): its header through the FITS module,
// then its data unit with the byte order and rotation of the loaded image.
#pragma once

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

// ReadGroupFrame - the header of `path`, then its data into `frame` (resized when its sizes differ; an array of
// the right sizes is overwritten in place). `frame` is left as it was unless the status is Read.
GroupFrame ReadGroupFrame(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                          bool swap_bytes, bool transpose, Matrix<float>& frame);

}  // namespace telk::imagebench
