// The bytes of a GIF89a picture, written by giflib (the reference LZW coder): one image, no interlace, the
// exact palette of a picture of up to 256 colours, else a fixed 6 x 6 x 6 colour cube (each channel to the nearest
// of 0, 51, ..., 255).
#pragma once

#include <string>

#include <QImage>

#include "common/result.hpp"

namespace telk::platform {

// GifBytes - the whole GIF file of `image` in `out`.
// Returns:  failure "GIF encoding failed (0x80044858): <giflib's text>" when giflib refuses a step (out is then
//           incomplete and must not be written); failure for an empty picture.
Result GifBytes(const QImage& image, std::string& out);

}  // namespace telk::platform
