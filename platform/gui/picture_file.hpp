// Saving a canvas as a picture file (BMP by our own writer, GIF through giflib, PNG and JPEG through Qt's image
// writers) and loading a picture file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QImage>

#include "common/atomic_file.hpp"
#include "common/result.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"

namespace telk::platform {

// Picture formats by the numbers the picture-saving service uses: 0 BMP, 1 GIF, 2 JPEG, 3 PNG.
enum class PictureFormat : int { Bmp = 0, Gif = 1, Jpeg = 2, Png = 3 };

// The format a file name asks for by its extension (compared without regard to case): .bmp, .gif,
// .jpg/.jpeg, .png; nothing for any other or no extension.
std::optional<PictureFormat> picture_format_from_extension(const std::filesystem::path& path);

// The bytes of a 24-bit uncompressed BMP of `image`: BITMAPFILEHEADER, BITMAPINFOHEADER (40 bytes, 24 bits,
// positive height, image size given, resolutions 0, no palette), rows bottom-up in blue, green, red order,
// each padded with zeros to a multiple of 4 bytes.
std::string bmp24_bytes(const QImage& image);

// Writes `canvas` as a picture file in `format` (the name's extension does not matter: a name without
// ".bmp" given for a BMP still gets a BMP). `jpeg_quality` 1..100 is used for JPEG only, but a quality outside
// 1..100 or a format number outside 0..3 is refused for every format. The file is replaced
// as a whole (temporary file renamed over it). GIF is written by giflib (gif_bytes.hpp).
// On failure (with its message) no file is created or changed. Failure texts carry the picture service's error
// numbers: "(error 5)" for a bad format, picture or quality, "(0x80044900)" when the file cannot be written,
// "(0x80044858)" when encoding fails.
// `folder_sync`: as for write_file_atomically.
Result save_canvas(const Canvas& canvas, const std::filesystem::path& path, PictureFormat format,
                        int jpeg_quality = 75, FolderSync folder_sync = FolderSync::now);
// The same, the format taken from the extension; a name without a known extension is refused.
Result save_canvas(const Canvas& canvas, const std::filesystem::path& path);
// The same for any QImage.
Result save_picture(const QImage& image, const std::filesystem::path& path, PictureFormat format,
                         int jpeg_quality = 75, FolderSync folder_sync = FolderSync::now);

// Reads a picture file (BMP, GIF, JPEG, PNG) into a Format_RGB32 image; transparent parts are laid over
// `background`. Failures: "(0x80044810)" when the file cannot be opened, "(0x80044A00)" when it cannot be decoded.
ResultOf<QImage> load_picture(const std::filesystem::path& path, Rgb background = {255, 255, 255});

}  // namespace telk::platform
