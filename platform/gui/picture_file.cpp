#include "platform/gui/picture_file.hpp"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <jpeglib.h>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSysInfo>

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

// JPEG of a 32-bit picture straight from its rows (blue, green, red, unused byte each, as a Format_RGB32 image keeps
// them on this machine's byte order), with what Qt's JPEG writer sets for such a picture at the files' density: the
// library's defaults, `quality` limited to baseline tables, 96 dots per inch. The bytes are those Qt writes.
// libjpeg reports a failure by a jump back here; nothing with a destructor lives between.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_failed(j_common_ptr c) {
  JpegFailure* failure = reinterpret_cast<JpegFailure*>(c->err);
  (*c->err->format_message)(c, failure->message);
  std::longjmp(failure->back, 1);
}

bool rgb32_jpeg(const QImage& image, int quality, unsigned char** bytes, unsigned long* size, char* message) {
  jpeg_compress_struct c;
  JpegFailure failure;
  c.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_failed;
  failure.message[0] = '\0';
  if (setjmp(failure.back) != 0) {
    jpeg_destroy_compress(&c);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", failure.message);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, bytes, size);
  c.image_width = static_cast<JDIMENSION>(image.width());
  c.image_height = static_cast<JDIMENSION>(image.height());
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  c.density_unit = 1;  // dots per inch, rounded as Qt rounds them
  c.X_density = c.Y_density = static_cast<UINT16>(qRound(kPictureDotsPerMeter * 2.54 / 100.0));
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// The JPEG bytes of a Format_RGB32 picture without texts or colour profile (what Qt's writer would add to such
// a file), into `out`. False for any other picture (`message` left empty) and on a failure (the library's message).
bool direct_jpeg(const QImage& image, int quality, std::string& out, std::string& message) {
  if (image.format() != QImage::Format_RGB32 || !image.textKeys().isEmpty() || image.colorSpace().isValid() ||
      QSysInfo::ByteOrder != QSysInfo::LittleEndian)
    return false;
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  char why[JMSG_LENGTH_MAX] = "";
  const bool done = rgb32_jpeg(image, quality, &bytes, &size, why);
  if (done) out.assign(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  if (!done) message = why;
  return done;
}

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
      if (format == PictureFormat::Jpeg) {
        // A 32-bit picture (every canvas's) goes to the JPEG library row by row as it is: the bytes of Qt's writer
        // below, without its 24-bit copy of each row.
        std::string bytes, message;
        if (direct_jpeg(image, jpeg_quality, bytes, message)) return written_or_failure(path, bytes, folder_sync);
        if (!message.empty())
          return Result::failure("Cannot encode " + path.string() + " (0x80044858): " + message);
      }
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
      pixels.setDotsPerMeterX(kPictureDotsPerMeter);  // no copy when the density is already that
      pixels.setDotsPerMeterY(kPictureDotsPerMeter);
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
