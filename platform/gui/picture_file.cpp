#include "platform/gui/picture_file.hpp"

#include <algorithm>
#include <cctype>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "platform/gui/bmp_bytes.hpp"
#include "platform/gui/gif_bytes.hpp"
#include "common/atomic_file.hpp"

namespace telk::platform {

std::optional<PictureFormat> picture_format_from_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".bmp") return PictureFormat::Bmp;
  if (ext == ".gif") return PictureFormat::Gif;
  if (ext == ".jpg" || ext == ".jpeg") return PictureFormat::Jpeg;
  if (ext == ".png") return PictureFormat::Png;
  return std::nullopt;
}

std::string bmp24_bytes(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  const int width = image.width();
  const int height = image.height();
  const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  const std::uint32_t image_size = row_bytes * static_cast<std::uint32_t>(height);
  const std::uint32_t offset = bmp::kFileHeaderSize + bmp::kInfoHeaderSize;
  std::string out;
  out.reserve(offset + image_size);
  bmp::append_file_header(out, offset + image_size, offset);
  bmp::append_info_header(out, width, height, 24, image_size, 0);
  // Bottom-up: the picture's last row comes first in the file.
  for (int y = height - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<char>(qBlue(row[x])));
      out.push_back(static_cast<char>(qGreen(row[x])));
      out.push_back(static_cast<char>(qRed(row[x])));
    }
    out.resize(start + row_bytes, '\0');
  }
  return out;
}

Result save_picture(const QImage& image, const std::filesystem::path& path, PictureFormat format,
                         int jpeg_quality) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return Result::failure("There is no picture to save");
  // A bad format number or quality is the caller's error whatever the format: refused before anything is encoded
  // or written, as the picture-saving service always refused it.
  const int format_number = static_cast<int>(format);
  if (format_number < 0 || format_number > 3) return Result::failure("Invalid picture format");
  if (jpeg_quality < 1 || jpeg_quality > 100) return Result::failure("JPEG quality must lie between 1 and 100");
  switch (format) {
    case PictureFormat::Bmp:
      return write_file_atomically(path, bmp24_bytes(image));
    case PictureFormat::Gif: {
      std::string bytes;
      const Result encoded = GifBytes(image, bytes);
      if (!encoded.ok()) return encoded;
      return write_file_atomically(path, bytes);
    }
    case PictureFormat::Jpeg:
    case PictureFormat::Png: {
      QByteArray encoded;
      QBuffer buffer(&encoded);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, format == PictureFormat::Jpeg ? "jpeg" : "png");
      if (format == PictureFormat::Jpeg) writer.setQuality(jpeg_quality);
      // 24-bit pixels, as the picture files of the suite have always been.
      if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return Result::failure("Cannot encode " + path.string() + ": " + writer.errorString().toStdString());
      return write_file_atomically(path, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
    }
  }
  return Result::failure("Unknown picture format");
}

Result save_canvas(const Canvas& canvas, const std::filesystem::path& path, PictureFormat format,
                        int jpeg_quality) {
  return save_picture(canvas.image(), path, format, jpeg_quality);
}

Result save_canvas(const Canvas& canvas, const std::filesystem::path& path) {
  const auto format = picture_format_from_extension(path);
  if (!format) return Result::failure("Unknown picture type of " + path.string() + " (use .bmp, .png or .jpg)");
  return save_canvas(canvas, path, *format);
}

std::optional<QImage> load_picture(const std::filesystem::path& path, Rgb background) {
  QImageReader reader(QString::fromStdString(path.string()));
  QImage decoded = reader.read();
  if (decoded.isNull()) return std::nullopt;
  QImage out(decoded.size(), QImage::Format_RGB32);
  out.fill(QColor(background.r, background.g, background.b));
  QPainter painter(&out);
  painter.drawImage(0, 0, decoded);
  painter.end();
  return out;
}

}  // namespace telk::platform
