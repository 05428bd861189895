#include "platform/gui/picture_file.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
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

namespace {

Result written_or_failure(const std::filesystem::path& path, std::string_view bytes, FolderSync folder_sync) {
  const Result written = write_file_atomically(path, bytes, folder_sync);
  if (written.ok()) return written;
  return Result::failure("Cannot create the picture file (0x80044900): " + written.message());
}

}  // namespace

Result save_picture(const QImage& image, const std::filesystem::path& path, PictureFormat format,
                         int jpeg_quality, FolderSync folder_sync) {
  // A missing picture, a bad format number or a bad quality is the caller's error whatever the format: refused
  // before anything is encoded or written, as the picture-saving service always refused it.
  if (image.isNull() || image.width() == 0 || image.height() == 0)
    return Result::failure("Invalid argument (error 5): there is no picture to save");
  const int format_number = static_cast<int>(format);
  if (format_number < 0 || format_number > 3)
    return Result::failure("Invalid argument (error 5): picture format " + std::to_string(format_number) +
                           " is not 0 (BMP), 1 (GIF), 2 (JPEG) or 3 (PNG)");
  if (jpeg_quality < 1 || jpeg_quality > 100)
    return Result::failure("Invalid argument (error 5): JPEG quality " + std::to_string(jpeg_quality) +
                           " is not within 1..100");
  switch (format) {
    case PictureFormat::Bmp:
      return written_or_failure(path, bmp24_bytes(image), folder_sync);
    case PictureFormat::Gif: {
      std::string bytes;
      const Result encoded = GifBytes(image, bytes);
      if (!encoded.ok()) return encoded;
      return written_or_failure(path, bytes, folder_sync);
    }
    case PictureFormat::Jpeg:
    case PictureFormat::Png: {
      QByteArray encoded;
      QBuffer buffer(&encoded);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, format == PictureFormat::Jpeg ? "jpeg" : "png");
      if (format == PictureFormat::Jpeg) writer.setQuality(jpeg_quality);
      // 24-bit pixels, as the picture files of the suite have always been, at a fixed 96 dots per inch: the
      // density a QImage carries depends on the screen (or on whether there is one), and the files must not.
      // A 32-bit picture goes to the encoder as it is: the encoder takes its red, green and blue row by row, the
      // bytes of a 24-bit copy, and a canvas's picture already has that density, so nothing is copied.
      QImage pixels = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB888);
      pixels.setDotsPerMeterX(3780);  // no copy when the density is already that
      pixels.setDotsPerMeterY(3780);
      if (!writer.write(pixels))
        return Result::failure("Cannot encode " + path.string() + " (0x80044858): " +
                               writer.errorString().toStdString());
      return written_or_failure(path, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())), folder_sync);
    }
  }
  return Result::failure("Invalid argument (error 5): unknown picture format");
}

Result save_canvas(const Canvas& canvas, const std::filesystem::path& path, PictureFormat format,
                        int jpeg_quality, FolderSync folder_sync) {
  return save_picture(canvas.image(), path, format, jpeg_quality, folder_sync);
}

Result save_canvas(const Canvas& canvas, const std::filesystem::path& path) {
  const auto format = picture_format_from_extension(path);
  if (!format) return Result::failure("Unknown picture type of " + path.string() + " (use .bmp, .png or .jpg)");
  return save_canvas(canvas, path, *format);
}

ResultOf<QImage> load_picture(const std::filesystem::path& path, Rgb background) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly))
    return Result::failure("Cannot open the picture file " + path.string() + " (0x80044810): " +
                           file.errorString().toStdString());
  QImageReader reader(&file);
  const QImage decoded = reader.read();
  if (decoded.isNull())
    return Result::failure("Cannot decode the picture file " + path.string() + " (0x80044A00): " +
                           reader.errorString().toStdString());
  QImage out(decoded.size(), QImage::Format_RGB32);
  out.fill(QColor(background.r, background.g, background.b));
  QPainter painter(&out);
  painter.drawImage(0, 0, decoded);
  painter.end();
  return out;
}

}  // namespace telk::platform
