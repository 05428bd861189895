// Exact bytes of our BMP writers, their round trip through Qt's reader, and the picture formats.
#include "platform/gui/bitmap8.hpp"

#include <stdexcept>

#include <QImage>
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
    ASSERT_TRUE(back.has_value());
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
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), QSize(37, 23));
  // Lossy, but a flat area keeps its colour closely.
  const QRgb p = back->pixel(0, 0);
  EXPECT_NEAR(qRed(p), 255, 8);
  EXPECT_NEAR(qGreen(p), 255, 8);
}

TEST(PictureFile, RefusedRequestsCreateNoFile) {
  const Canvas c = sample_drawing();
  ScratchDir dir;
  struct Case {
    const char* name;
    PictureFormat format;
    int quality;
  };
  for (const Case& k : {Case{"a.jpg", PictureFormat::Jpeg, 0}, Case{"b.jpg", PictureFormat::Jpeg, 101},
                        Case{"c.gif", PictureFormat::Gif, 0}, Case{"f.bmp", PictureFormat::Bmp, 0},
                        Case{"g.png", PictureFormat::Png, 101},
                        Case{"h.bmp", static_cast<PictureFormat>(4), 75}}) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(save_canvas(c, dir / k.name, k.format, k.quality).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / k.name));
  }
  EXPECT_FALSE(save_canvas(c, dir / "d.xyz").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "d.xyz"));
  EXPECT_FALSE(save_canvas(Canvas(0, 0), dir / "e.png").ok());
  EXPECT_FALSE(load_picture(dir / "none.png").has_value());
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
