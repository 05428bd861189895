// Images held as the workbench holds a loaded frame, made in the test: one value everywhere, then pixels set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagebench/image/loaded_image.hpp"

namespace telk::testing {

// An n1 x n2 frame of "/data/frame.fits" holding `fill` in every pixel.
inline imagebench::LoadedImage blank_image(int n1, int n2, float fill = 0.0F) {
  imagebench::LoadedImage image;
  image.path = "/data/frame.fits";
  image.naxis1 = static_cast<std::int16_t>(n1);
  image.naxis2 = static_cast<std::int16_t>(n2);
  image.pixels = Matrix<float>(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2), fill);
  return image;
}

// Pixel (x, y), 1-based, set to v.
inline void set_pixel(imagebench::LoadedImage& image, int x, int y, float v) {
  image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = v;
}

}  // namespace telk::testing
