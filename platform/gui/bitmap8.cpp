/*
 * Allocates the padded pixel rows of a palette bitmap and serialises headers, palette and rows
 * into one in-memory BMP image, which is complete before the file is written.
 */
#include "platform/gui/bitmap8.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/gui/bmp_bytes.hpp"
#include "common/atomic_file.hpp"

namespace telk::platform {

Bitmap8::Bitmap8(int width, int height) : Bitmap8(width, height, ForOverwrite{}) {
  // Clears row padding as well as pixels, which the delegated constructor leaves unfilled.
  std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0});
}

Bitmap8::Bitmap8(int width, int height, ForOverwrite) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
    throw std::invalid_argument("Bitmap8: size out of range");
  width_ = width;
  height_ = height;
  stride_ = stride_for(width);
  // Widened before multiplying: the largest size, 65536 x 65535 bytes, would overflow int.
  bytes_.resize(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_));
}

void Bitmap8::set_grey_palette() {
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    palette_[static_cast<std::size_t>(i)] = Rgb{v, v, v};
  }
}

std::string Bitmap8::bmp_bytes() const {
  constexpr std::uint32_t kPaletteBytes = 256 * 4;
  const std::uint32_t offset = bmp::kFileHeaderSize + bmp::kInfoHeaderSize + kPaletteBytes;
  // Fits 32 bits only thanks to kMaxSide: at most 4294901760 bytes, and still below 2^32 with the
  // 1078 bytes in front.
  const auto image_size = static_cast<std::uint32_t>(bytes_.size());
  std::string out;
  out.reserve(offset + image_size);
  bmp::append_file_header(out, offset + image_size, offset);
  bmp::append_info_header(out, width_, height_, 8, image_size, 256);
  for (const Rgb& c : palette_) {
    out.push_back(static_cast<char>(c.b));
    out.push_back(static_cast<char>(c.g));
    out.push_back(static_cast<char>(c.r));
    out.push_back('\0');
  }
  // Rows are already bottom-up and padded, matching the positive height in the header, so no
  // reordering is needed.
  out.append(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  return out;
}

Result Bitmap8::write_bmp(const std::filesystem::path& path) const {
  return write_file_atomically(path, bmp_bytes());
}

}  // namespace telk::platform
