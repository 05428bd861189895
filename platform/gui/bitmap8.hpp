// Bitmap8: an 8-bit palette bitmap laid out as a bottom-up Windows DIB, and our writer of it as a BMP file.
//
// Layout (what a 40-byte BITMAPINFOHEADER with 8 bits per pixel and 256 colour entries describes):
//   - `width` x `height` pixels, one byte each: an index into the 256-entry palette;
//   - rows are stored bottom-up: row 0 in memory is the bottom row of the picture, the last row in memory is
//     the top row;
//   - every row occupies `stride()` bytes, the width rounded up to a multiple of 4; pad bytes are 0.
// The image workbench renders its float images into such a bitmap and stretches it onto its pictures
// (Canvas::stretch_bitmap).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/big_array.hpp"
#include "common/result.hpp"
#include "platform/gui/colours.hpp"

namespace telk::platform {

class Bitmap8 {
 public:
  // Largest accepted width or height [pixels]; keeps stride x height far inside the address space.
  static constexpr int kMaxSide = 65535;

  // An empty bitmap (0 x 0).
  Bitmap8() = default;
  // A bitmap of width x height pixels, all bytes 0, palette all black. Sizes outside 0..kMaxSide throw
  // std::invalid_argument (callers validate sizes read from files first).
  Bitmap8(int width, int height);
  // The same for a caller that writes every byte next (a frame's rendering): the bytes are left unfilled, and a
  // big bitmap comes in huge pages. The palette is all black.
  struct ForOverwrite {};
  Bitmap8(int width, int height, ForOverwrite);

  int width() const { return width_; }
  int height() const { return height_; }
  // Bytes per row in memory: the width rounded up to a multiple of 4.
  int stride() const { return stride_; }
  static int stride_for(int width) { return (width + 3) / 4 * 4; }

  // All pixel bytes, rows bottom-up, `stride()` bytes per row.
  BigArray<std::uint8_t>& bytes() { return bytes_; }
  const BigArray<std::uint8_t>& bytes() const { return bytes_; }

  // Byte of column x (0-based from the left) of memory row r (0 = bottom row of the picture). No checks.
  std::uint8_t& at(int x, int memory_row) { return bytes_[index(x, memory_row)]; }
  std::uint8_t at(int x, int memory_row) const { return bytes_[index(x, memory_row)]; }
  // Byte of column x of picture row y counted from the top (0 = top row), as a display shows it. No checks.
  std::uint8_t& at_top_down(int x, int y) { return at(x, height_ - 1 - y); }
  std::uint8_t at_top_down(int x, int y) const { return at(x, height_ - 1 - y); }

  // The 256 colour entries.
  std::array<Rgb, 256>& palette() { return palette_; }
  const std::array<Rgb, 256>& palette() const { return palette_; }
  // Entries i := (i, i, i) for i = 0..255.
  void set_grey_palette();

  // Writes the bitmap as an uncompressed 8-bit BMP file: BITMAPFILEHEADER (14 bytes: "BM", file size, two
  // reserved words 0, pixel offset 1078), BITMAPINFOHEADER (40 bytes: size 40, width, positive height
  // (bottom-up), 1 plane, 8 bits, compression 0, image size stride x height, resolutions 0, 256 colours used,
  // 0 important), 256 palette entries (blue, green, red, 0) and the rows as held in memory.
  // The file is replaced as a whole (temporary file renamed over it); a failure names the file.
  Result write_bmp(const std::filesystem::path& path) const;
  // The bytes write_bmp writes.
  std::string bmp_bytes() const;

 private:
  std::size_t index(int x, int memory_row) const {
    return static_cast<std::size_t>(memory_row) * static_cast<std::size_t>(stride_) + static_cast<std::size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  BigArray<std::uint8_t> bytes_;
  std::array<Rgb, 256> palette_{};
};

}  // namespace telk::platform
