// Loading a FITS image by its path alone: the header reader of the FITS module gives the header facts, the
// image reader reads the data unit.
#pragma once

#include <filesystem>

#include "common/result.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/loaded_image.hpp"

namespace telk::imagebench {

// Reads the header of `path` (ReadFitsHeaderInfo) and then its data unit.
// Given:    path; swap_bytes (big-endian data, the standard); transpose (exchange the axes)
// Returned: a fresh LoadedImage: path, file name, OBJECT, header length and sizes, BITPIX, BSCALE, BZERO, the
//           flags, the pixels, the header copy and the header summary (OBJECT, sizes after reading, EXPTIME,
//           DATE-OBS, UT, JD, CRVAL1, CDELT1). The companion paths are the load dialog's to set.
// Returns:  the failure to show when the file has no FITS image header ("<path>: no FITS image header") or the
//           image reader refuses it (see FitsImageReader::ReadFitsImage). Messages of the header reader itself
//           go through the module's own message function.
ResultOf<LoadedImage> LoadFitsImage(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                                    bool swap_bytes, bool transpose);

// The same into an image of the caller's (its flags swap_bytes and transpose as set), keeping its pixel storage when
// the sizes agree. On a failure of the data read `image` is unchanged.
Result LoadFitsImageInto(FitsModule& fits, FitsImageReader& reader, const std::filesystem::path& path,
                         LoadedImage& image);

}  // namespace telk::imagebench
