// GIF pictures written through giflib and read back by Qt's own GIF decoder: exact pixels for a 16-colour plot,
// the colour cube for a picture of more than 256 colours, the GIF89a signature and the whole-file replacement.
#include "platform/gui/gif_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/picture_file.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

TEST(GifPicture, SixteenColourPlotReadsBackExactly) {
  // Every colour of the standard palette in a band, plus lines over it: 16 colours in a 203 x 61 picture (an odd
  // width, so no row happens to align).
  Canvas c(203, 61);
  for (int k = 0; k < 16; ++k) c.box(k * 12, 0, k * 12 + 11, 60, kStandardPalette[static_cast<std::size_t>(k)], true);
  c.line(0, 0, 202, 60, kStandardPalette[12]);
  c.line(0, 60, 202, 0, kStandardPalette[9]);
  telk::testing::ScratchDir dir;
  const auto path = dir / "plot.gif";
  telk::testing::write_file(path, std::string(100000, 'x'));  // an older, longer file is replaced whole
  ASSERT_TRUE(save_canvas(c, path, PictureFormat::Gif, 75).ok());
  const std::string bytes = telk::testing::read_file(path);
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  EXPECT_EQ(bytes.back(), ';');  // the trailer
  const auto back = load_picture(path);
  ASSERT_TRUE(back.ok()) << back.message();
  ASSERT_EQ(back->width(), 203);
  ASSERT_EQ(back->height(), 61);
  int differing = 0;
  for (int y = 0; y < 61; ++y) {
    for (int x = 0; x < 203; ++x) {
      if ((back->pixel(x, y) & 0xffffffu) != (c.image().pixel(x, y) & 0xffffffu)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(GifPicture, ManyColoursGoThroughTheColourCube) {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
  std::string bytes;
  ASSERT_TRUE(GifBytes(image, bytes).ok());
  const QImage back = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "GIF")
                          .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(back.size(), image.size());
  for (int y = 0; y < 64; y += 7) {
    for (int x = 0; x < 64; x += 5) {
      const QRgb a = image.pixel(x, y), b = back.pixel(x, y);
      EXPECT_LE(std::abs(qRed(a) - qRed(b)), 25);
      EXPECT_LE(std::abs(qGreen(a) - qGreen(b)), 25);
      EXPECT_LE(std::abs(qBlue(a) - qBlue(b)), 25);
      EXPECT_EQ(qRed(b) % 51, 0);
    }
  }
  std::string none;
  EXPECT_FALSE(GifBytes(QImage(), none).ok());
}

}  // namespace
}  // namespace telk::platform
