// Little-endian pieces of a Windows BMP file, shared by the 8-bit and the 24-bit writers.
#pragma once

#include <cstdint>
#include <string>

namespace telk::platform::bmp {

inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kInfoHeaderSize = 40;

inline void append_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline void append_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// BITMAPFILEHEADER: "BM", file size, two reserved words, offset of the pixel bytes.
inline void append_file_header(std::string& out, std::uint32_t file_size, std::uint32_t pixel_offset) {
  out += "BM";
  append_u32(out, file_size);
  append_u16(out, 0);
  append_u16(out, 0);
  append_u32(out, pixel_offset);
}

// BITMAPINFOHEADER of an uncompressed bottom-up bitmap; resolutions are left 0 (no physical size).
inline void append_info_header(std::string& out, int width, int height, std::uint16_t bits_per_pixel,
                               std::uint32_t image_size, std::uint32_t colours_used) {
  append_u32(out, kInfoHeaderSize);
  append_u32(out, static_cast<std::uint32_t>(width));
  append_u32(out, static_cast<std::uint32_t>(height));
  append_u16(out, 1);
  append_u16(out, bits_per_pixel);
  append_u32(out, 0);  // BI_RGB
  append_u32(out, image_size);
  append_u32(out, 0);
  append_u32(out, 0);
  append_u32(out, colours_used);
  append_u32(out, 0);
}

}  // namespace telk::platform::bmp
