/*
 * Encodes a picture as a GIF in memory. One pass over the pixels collects the distinct colours and
 * decides between an exact palette and the colour cube; a second pass turns each pixel into a
 * palette number and hands the rows to giflib. giflib passes its output to append_bytes, which
 * adds it to the caller's string. The first failing step sets the result, and the steps after it
 * are skipped except for the clean-up.
 */
#include "platform/gui/gif_bytes.hpp"

#include <cstdint>
#include <map>
#include <vector>

#include <gif_lib.h>

namespace telk::platform {
namespace {

// The write callback given to EGifOpen; UserData is the string passed there. Returning the full
// length tells giflib that everything was written.
int append_bytes(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::string*>(gif->UserData);
  out->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  return length;
}

Result gif_failure(const char* step, int code) {
  const char* text = GifErrorString(code);
  return Result::failure(std::string("GIF encoding failed (0x80044858): ") + step + ": " +
                         (text != nullptr ? text : "unknown error"));
}

// The cube's channel level nearest a channel value: 0..5 for 0, 51, ..., 255.
int cube_level(int v) { return (v + 25) / 51; }

}  // namespace

Result GifBytes(const QImage& source, std::string& out) {
  out.clear();
  if (source.isNull() || source.width() < 1 || source.height() < 1) return Result::failure("There is no picture to save");
  // RGB32 stores one 32-bit value per pixel, which is what allows the rows to be read as QRgb.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  const int width = image.width(), height = image.height();

  // The palette: every colour of the picture while there are at most 256, else the colour cube.
  std::map<QRgb, int> index;
  bool exact = true;
  for (int y = 0; y < height && exact; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      // The top byte is forced to 0xff so that a colour has a single key. The writing pass must do
      // the same, or index.at would throw.
      const QRgb c = row[x] | 0xff000000u;
      if (index.count(c) == 0) {
        // A 257th distinct colour ends the scan, since a pixel number has only 8 bits.
        if (index.size() == 256) {
          exact = false;
          break;
        }
        index.emplace(c, static_cast<int>(index.size()));
      }
    }
  }
  std::vector<GifColorType> colours;
  if (exact) {
    colours.resize(index.size());
    for (const auto& [c, i] : index) colours[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(qRed(c)),
                                                                             static_cast<GifByteType>(qGreen(c)),
                                                                             static_cast<GifByteType>(qBlue(c))};
  } else {
    // This nesting puts colour (r, g, b) at r * 36 + g * 6 + b, the formula used for the pixels
    // below.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) {
          colours.push_back({static_cast<GifByteType>(r * 51), static_cast<GifByteType>(g * 51),
                             static_cast<GifByteType>(b * 51)});
        }
  }
  // giflib's colour maps hold a power of two of entries (at least 2).
  const int bits = GifBitSize(static_cast<int>(colours.size()));
  // Five colours need 3 bits and are padded with black to 8 entries; the cube's 216 grow to 256.
  colours.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});

  int error = 0;
  GifFileType* gif = EGifOpen(&out, append_bytes, &error);
  if (gif == nullptr) return gif_failure("EGifOpen", error);
  // Must come before EGifPutScreenDesc, which writes the version into the header.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  Result result;
  if (map == nullptr) {
    result = gif_failure("GifMakeMapObject", E_GIF_ERR_NOT_ENOUGH_MEM);
  } else if (EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_ERROR) {
    result = gif_failure("EGifPutScreenDesc", gif->Error);
  } else if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) {
    result = gif_failure("EGifPutImageDesc", gif->Error);
  } else {
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height && result.ok(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        const QRgb c = row[x] | 0xff000000u;
        // In the cube, (100, 200, 30) has levels 2, 4 and 1, so it becomes number 97, drawn as
        // (102, 204, 51).
        line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(
            exact ? index.at(c) : cube_level(qRed(c)) * 36 + cube_level(qGreen(c)) * 6 + cube_level(qBlue(c)));
      }
      if (EGifPutLine(gif, line.data(), width) == GIF_ERROR) result = gif_failure("EGifPutLine", gif->Error);
    }
  }
  // giflib made its own copy of the map, so this one is freed on success and failure alike.
  if (map != nullptr) GifFreeMapObject(map);
  // Closing also releases gif, so it runs after a failure too; its own error counts only if no
  // earlier step failed.
  if (EGifCloseFile(gif, &error) == GIF_ERROR && result.ok()) result = gif_failure("EGifCloseFile", error);
  if (!result.ok()) out.clear();
  return result;
}

}  // namespace telk::platform
