// Exact bytes of our BMP writers, their round trip through Qt's reader, and the picture formats.
#include "platform/gui/bitmap8.hpp"

#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

#include "platform/gui/canvas.hpp"
#include "platform/gui/picture_file.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A 3 x 2 bitmap: palette entry 0 = (1, 2, 3), 255 = (255, 0, 128), the rest black; memory row 0 (the
// bottom row) holds 10, 20, 30 and row 1 holds 40, 50, 255.
Bitmap8 small_bitmap() {
  Bitmap8 b(3, 2);
  b.palette()[0] = Rgb{1, 2, 3};
  b.palette()[255] = Rgb{255, 0, 128};
  b.at(0, 0) = 10;
  b.at(1, 0) = 20;
  b.at(2, 0) = 30;
  b.at(0, 1) = 40;
  b.at(1, 1) = 50;
  b.at(2, 1) = 255;
  return b;
}

TEST(Bitmap8, GeometryAndTopDownAccess) {
  const Bitmap8 b = small_bitmap();
  EXPECT_EQ(b.stride(), 4);
  EXPECT_EQ(b.bytes().size(), 8u);
  EXPECT_EQ(b.at_top_down(2, 0), 255);  // the last memory row is the top row
  EXPECT_EQ(b.at_top_down(0, 1), 10);
  EXPECT_EQ(Bitmap8::stride_for(1000), 1000);
  EXPECT_EQ(Bitmap8::stride_for(1001), 1004);
  EXPECT_THROW(Bitmap8(-1, 3), std::invalid_argument);
  EXPECT_THROW(Bitmap8(3, Bitmap8::kMaxSide + 1), std::invalid_argument);
}

TEST(Bitmap8, WritesTheBmpBytesOfA3x2Image) {
  std::string expected;
  // BITMAPFILEHEADER: "BM", file size 14 + 40 + 1024 + 8 = 1086 = 0x43E, reserved, offset 1078 = 0x436.
  expected += bytes({'B', 'M', 0x3E, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0});
  // BITMAPINFOHEADER: 40, width 3, height 2, 1 plane, 8 bits, BI_RGB, image size 8, resolutions 0,
  // 256 colours used, 0 important.
  expected += bytes({40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  // Palette: entry 0 as blue, green, red, 0; entries 1..254 zero; entry 255.
  expected += bytes({3, 2, 1, 0});
  expected += std::string(254 * 4, '\0');
  expected += bytes({128, 0, 255, 0});
  // Rows as in memory, each padded to 4 bytes.
  expected += bytes({10, 20, 30, 0, 40, 50, 255, 0});
  ASSERT_EQ(expected.size(), 1086u);

  ScratchDir dir;
  const auto path = dir / "small.bmp";
  write_file(path, std::string(5000, 'x'));  // a longer old file must not leave a tail
  EXPECT_TRUE(small_bitmap().write_bmp(path).ok());
  EXPECT_EQ(read_file(path), expected);
  // Nothing else is left in the folder (the temporary file was renamed).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(Bitmap8, QtReadsOurBmpAsWeMeantIt) {
  ScratchDir dir;
  const auto path = dir / "small.bmp";
  ASSERT_TRUE(small_bitmap().write_bmp(path).ok());
  QImage image(QString::fromStdString(path.string()));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(3, 2));
  // Top row = memory row 1: entries 40, 50 (black) and 255.
  EXPECT_EQ(image.pixel(2, 0), qRgb(255, 0, 128));
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 0));
}

TEST(Bitmap8, WriteFailureNamesTheFileAndLeavesNothing) {
  ScratchDir dir;
  const auto path = dir / "missing-folder" / "x.bmp";
  const Result r = small_bitmap().write_bmp(path);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("x.bmp"), std::string::npos) << r.message();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PictureFile, Bmp24BytesOfA2x2Canvas) {
  Canvas c(2, 2);
  c.set_pixel(0, 0, Rgb{1, 2, 3});
  c.set_pixel(1, 0, Rgb{4, 5, 6});
  c.set_pixel(0, 1, Rgb{7, 8, 9});
  c.set_pixel(1, 1, Rgb{10, 11, 12});
  std::string expected;
  // Rows of 6 bytes padded to 8: image size 16, file size 54 + 16 = 70, offset 54.
  expected += bytes({'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0});
  expected += bytes({40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expected += bytes({9, 8, 7, 12, 11, 10, 0, 0});  // bottom row first, blue-green-red
  expected += bytes({3, 2, 1, 6, 5, 4, 0, 0});
  EXPECT_EQ(bmp24_bytes(c.image()), expected);

  ScratchDir dir;
  // The "Save as BMP" commands add no extension: the format decides, not the name.
  const auto path = dir / "picture";
  EXPECT_TRUE(save_canvas(c, path, PictureFormat::Bmp).ok());
  EXPECT_EQ(read_file(path), expected);
}

Canvas sample_drawing() {
  Canvas c(37, 23);
  c.set_scale(0.0, 1.0, 1.0, 0.0);
  c.set_line_width(3);
  c.line(0.1, 0.1, 0.9, 0.8, kStandardPalette[12]);
  c.box(0.2, 0.9, 0.5, 0.5, kStandardPalette[9], true);
  c.set_pixel(36, 22, kStandardPalette[14]);
  return c;
}

TEST(PictureFile, PngAndBmpRoundTripExactly) {
  const Canvas c = sample_drawing();
  ScratchDir dir;
  for (const char* name : {"plot.png", "plot.PNG", "plot.bmp"}) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    ASSERT_TRUE(save_canvas(c, path).ok());
    const auto back = load_picture(path);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, c.image());
  }
}

TEST(PictureFile, JpegWithQualityIsReadable) {
  const Canvas c = sample_drawing();
  ScratchDir dir;
  const auto path = dir / "plot.jpg";
  ASSERT_TRUE(save_canvas(c, path, PictureFormat::Jpeg, 70).ok());
  EXPECT_EQ(read_file(path).substr(0, 3), bytes({0xFF, 0xD8, 0xFF}));
  const auto back = load_picture(path);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->size(), QSize(37, 23));
  // Lossy, but a flat area keeps its colour closely.
  const QRgb p = back->pixel(0, 0);
  EXPECT_NEAR(qRed(p), 255, 8);
  EXPECT_NEAR(qGreen(p), 255, 8);
}

TEST(PictureFile, JpegAndPngBytesAreQtsEncodingOfTheCanvasAt24Bits) {
  // Every red, green and blue value over a picture big enough that Qt converts it in pieces: the file holds exactly
  // what Qt's writer makes of Qt's own 24-bit conversion of the canvas at 96 dots per inch.
  Canvas c(640, 300);
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      c.set_pixel(x, y, Rgb{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3 + x / 5),
                            static_cast<uint8_t>(x ^ y)});
  ScratchDir dir;
  for (const auto& [name, format, kind] : {std::tuple{"p.jpg", PictureFormat::Jpeg, "jpeg"},
                                           std::tuple{"p.png", PictureFormat::Png, "png"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(save_canvas(c, dir / name, format, 70).ok());
    QImage pixels = c.image().convertToFormat(QImage::Format_RGB888);
    pixels.setDotsPerMeterX(3780);
    pixels.setDotsPerMeterY(3780);
    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, kind);
    if (format == PictureFormat::Jpeg) writer.setQuality(70);
    ASSERT_TRUE(writer.write(pixels));
    EXPECT_EQ(read_file(dir / name), std::string(expected.constData(), static_cast<std::size_t>(expected.size())));
  }
}

// The canvases' JPEG files are encoded from their rows by the JPEG library itself: over sizes the library cuts in
// blocks differently (1 pixel, widths that are not a multiple of 8 or 16, a height of one block row and more) and
// over the qualities' range, the bytes are those of Qt's JPEG writer of the 24-bit picture; a picture carrying a
// colour profile (which Qt's writer puts in the file) still gets Qt's file.
TEST(PictureFile, JpegBytesAreQtsOverSizesAndQualities) {
  auto qt_jpeg = [](const QImage& image, int quality) {
    QImage pixels = image.convertToFormat(QImage::Format_RGB888);
    pixels.setDotsPerMeterX(3780);
    pixels.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(pixels));
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  };
  ScratchDir dir;
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{17, 9}, std::pair{333, 64}, std::pair{1200, 801}})
    for (int quality : {1, 37, 70, 100}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " quality " + std::to_string(quality));
      Canvas c(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          c.set_pixel(x, y, Rgb{static_cast<uint8_t>(x * 13 + y * 7), static_cast<uint8_t>((x * y) >> 3),
                                static_cast<uint8_t>(255 - x % 256)});
      ASSERT_TRUE(save_canvas(c, dir / "p.jpg", PictureFormat::Jpeg, quality).ok());
      EXPECT_EQ(read_file(dir / "p.jpg"), qt_jpeg(c.image(), quality));
    }
  const Canvas c = sample_drawing();
  QImage profiled = c.image();
  profiled.setColorSpace(QColorSpace(QColorSpace::SRgb));
  ASSERT_TRUE(save_picture(profiled, dir / "s.jpg", PictureFormat::Jpeg, 70).ok());
  ASSERT_TRUE(save_picture(c.image(), dir / "u.jpg", PictureFormat::Jpeg, 70).ok());
  EXPECT_EQ(read_file(dir / "s.jpg"), qt_jpeg(profiled, 70));
  EXPECT_NE(read_file(dir / "s.jpg"), read_file(dir / "u.jpg"));  // the profile is in the file
}

TEST(PictureFile, RefusedRequestsCreateNoFileAndNameTheirErrorNumber) {
  const Canvas c = sample_drawing();
  ScratchDir dir;
  struct Case {
    const char* name;
    PictureFormat format;
    int quality;
    const char* message;
  };
  for (const Case& k : {
           Case{"a.jpg", PictureFormat::Jpeg, 0, "Invalid argument (error 5): JPEG quality 0 is not within 1..100"},
           Case{"b.jpg", PictureFormat::Jpeg, 101, "Invalid argument (error 5): JPEG quality 101 is not within 1..100"},
           Case{"c.gif", PictureFormat::Gif, 0, "Invalid argument (error 5): JPEG quality 0 is not within 1..100"},
           Case{"f.bmp", PictureFormat::Bmp, 0, "Invalid argument (error 5): JPEG quality 0 is not within 1..100"},
           Case{"g.png", PictureFormat::Png, 101, "Invalid argument (error 5): JPEG quality 101 is not within 1..100"},
           Case{"h.bmp", static_cast<PictureFormat>(4), 75,
                "Invalid argument (error 5): picture format 4 is not 0 (BMP), 1 (GIF), 2 (JPEG) or 3 (PNG)"},
           Case{"i.png", static_cast<PictureFormat>(-1), 75,
                "Invalid argument (error 5): picture format -1 is not 0 (BMP), 1 (GIF), 2 (JPEG) or 3 (PNG)"}}) {
    SCOPED_TRACE(k.name);
    const Result r = save_canvas(c, dir / k.name, k.format, k.quality);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), k.message);
    EXPECT_FALSE(std::filesystem::exists(dir / k.name));
  }
  EXPECT_FALSE(save_canvas(c, dir / "d.xyz").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "d.xyz"));
  EXPECT_EQ(save_canvas(Canvas(0, 0), dir / "e.png").message(), "Invalid argument (error 5): there is no picture to save");

  // A folder that does not exist: the file cannot be created.
  const Result unwritable = save_canvas(c, dir / "no" / "such" / "p.png");
  EXPECT_EQ(unwritable.message().rfind("Cannot create the picture file (0x80044900): ", 0), 0u) << unwritable.message();
}

TEST(PictureFile, LoadFailuresNameTheirErrorNumber) {
  ScratchDir dir;
  const auto missing = load_picture(dir / "none.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message().rfind("Cannot open the picture file " + (dir / "none.png").string() + " (0x80044810): ", 0), 0u)
      << missing.message();
  // A file that is there but is no picture, and a PNG cut short.
  write_file(dir / "text.png", "this is not a picture\n");
  const Canvas c = sample_drawing();
  ASSERT_TRUE(save_canvas(c, dir / "whole.png").ok());
  write_file(dir / "cut.png", read_file(dir / "whole.png").substr(0, 40));
  for (const char* name : {"text.png", "cut.png"}) {
    SCOPED_TRACE(name);
    const auto bad = load_picture(dir / name);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message().rfind("Cannot decode the picture file " + (dir / name).string() + " (0x80044A00): ", 0), 0u)
        << bad.message();
  }
}

// The four formats read back by another decoder (Pillow): BMP, PNG and GIF pixel for pixel, JPEG at quality 70
// (the chunk correlation's pictures) within a tolerance; Pillow's reading of the file is compared with the canvas'
// pixels written out raw by the test.
TEST(PictureFile, PillowReadsEveryFormat) {
  TELK_REQUIRE_PYTHON_MODULE("PIL");
  const Canvas c = sample_drawing();
  ScratchDir dir;
  const auto rgb_bytes = [](const QImage& image) {
    std::string raw;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        raw.push_back(static_cast<char>(qRed(p)));
        raw.push_back(static_cast<char>(qGreen(p)));
        raw.push_back(static_cast<char>(qBlue(p)));
      }
    }
    return raw;
  };
  write_file(dir / "truth.rgb", rgb_bytes(c.image()));
  ASSERT_TRUE(save_canvas(c, dir / "p.bmp", PictureFormat::Bmp).ok());
  ASSERT_TRUE(save_canvas(c, dir / "p.png", PictureFormat::Png).ok());
  ASSERT_TRUE(save_canvas(c, dir / "p.gif", PictureFormat::Gif).ok());
  ASSERT_TRUE(save_canvas(c, dir / "p.jpg", PictureFormat::Jpeg, 70).ok());
  // Our own reading of the JPEG, which Pillow's decoder must match closely.
  const auto own_jpeg = load_picture(dir / "p.jpg");
  ASSERT_TRUE(own_jpeg.ok()) << own_jpeg.message();
  write_file(dir / "jpeg.rgb", rgb_bytes(*own_jpeg));
  const auto run = telk::testing::run_python(R"(
import sys
from PIL import Image
folder = sys.argv[1]
truth = open(folder + '/truth.rgb', 'rb').read()
for name in ('p.bmp', 'p.png', 'p.gif', 'p.jpg'):
    im = Image.open(folder + '/' + name)
    fmt = im.format
    px = im.convert('RGB').tobytes()
    worst = max(abs(a - b) for a, b in zip(px, truth)) if len(px) == len(truth) else -1
    mean = sum(abs(a - b) for a, b in zip(px, truth)) / len(truth) if len(px) == len(truth) else -1
    print(name, fmt, im.size[0], im.size[1], worst, '%.2f' % mean)
own = open(folder + '/jpeg.rgb', 'rb').read()
px = Image.open(folder + '/p.jpg').convert('RGB').tobytes()
print('decoders', 'JPEG', 0, 0, max(abs(a - b) for a, b in zip(px, own)), '0')
)",
                                             {dir.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(run.out);
  std::map<std::string, std::tuple<std::string, int, int, int, double>> seen;
  std::string name, format;
  int width = 0, height = 0, worst = 0;
  double mean = 0;
  while (lines >> name >> format >> width >> height >> worst >> mean) seen[name] = {format, width, height, worst, mean};
  ASSERT_EQ(seen.size(), 5u) << run.out;
  // The two decoders agree on the JPEG up to rounding in their inverse transforms.
  EXPECT_LE(std::get<3>(seen["decoders"]), 3) << run.out;
  const std::map<std::string, std::string> formats = {{"p.bmp", "BMP"}, {"p.png", "PNG"}, {"p.gif", "GIF"}, {"p.jpg", "JPEG"}};
  for (const auto& [file, expected_format] : formats) {
    SCOPED_TRACE(file);
    const auto& [got_format, w, h, worst_diff, mean_diff] = seen[file];
    EXPECT_EQ(got_format, expected_format);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 23);
    if (file == "p.jpg") {
      // Lossy, and a 37 x 23 drawing of sharp coloured lines on white is the hardest case for it: the colours
      // bleed into their neighbours, but the picture stays far from noise (a mean error near 100).
      EXPECT_GT(worst_diff, 0);
      EXPECT_LT(mean_diff, 20.0);
    } else {
      EXPECT_EQ(worst_diff, 0);
    }
  }
}

// The files do not depend on the density the image happens to carry (it follows the screen, or its absence).
TEST(PictureFile, JpegAndPngBytesDoNotDependOnTheImageDensity) {
  const Canvas c = sample_drawing();
  QImage dense = c.image();
  dense.setDotsPerMeterX(3937);
  dense.setDotsPerMeterY(3937);
  ScratchDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  for (const auto& [format, name] : {std::pair{PictureFormat::Jpeg, "p.jpg"}, std::pair{PictureFormat::Png, "p.png"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(save_picture(c.image(), dir / "a" / name, format, 70).ok());
    ASSERT_TRUE(save_picture(dense, dir / "b" / name, format, 70).ok());
    EXPECT_EQ(read_file(dir / "a" / name), read_file(dir / "b" / name));
  }
}

TEST(PictureFile, FormatFromExtension) {
  EXPECT_EQ(picture_format_from_extension("a/b.BMP"), PictureFormat::Bmp);
  EXPECT_EQ(picture_format_from_extension("x.Jpeg"), PictureFormat::Jpeg);
  EXPECT_EQ(picture_format_from_extension("x.jpg"), PictureFormat::Jpeg);
  EXPECT_EQ(picture_format_from_extension("x.gif"), PictureFormat::Gif);
  EXPECT_EQ(picture_format_from_extension("x.png"), PictureFormat::Png);
  EXPECT_FALSE(picture_format_from_extension("dir.png/x").has_value());
  EXPECT_FALSE(picture_format_from_extension("x").has_value());
}

}  // namespace
}  // namespace telk::platform
