// Rendering into the 8-bit bitmap (exact bytes for each palette and step), the picture, the view layout with
// the scroll bars as numbers, redraw, replot, the palette commands and "Save as *.BMP".
#include "imagebench/image/image_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using platform::Rgb;

LoadedImage image_of(int n1, int n2, const std::vector<float>& values) {
  LoadedImage image;
  image.path = "/data/frame.fits";
  image.naxis1 = static_cast<std::int16_t>(n1);
  image.naxis2 = static_cast<std::int16_t>(n2);
  image.pixels = Matrix<float>(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
  std::copy(values.begin(), values.end(), image.pixels.begin());
  return image;
}

// A 4 x 3 frame: its middle column is 2 and its middle row 1; the 300 and -50 lie off both lines.
const std::vector<float> kViewFrame = {0, 256, 10,  20,   //
                                       5, 100, 300, -50,  //
                                       7, 128, 1,   2};

std::vector<std::uint8_t> bitmap_bytes(const ImageView& view) {
  const auto& bytes = view.state().bitmap.bytes();
  return {bytes.begin(), bytes.end()};
}

Rgb grey(int v) { return Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)}; }

TEST(RenderImage, WholeFrameGreyRangeFromTheMiddleLines) {
  ImageView view;
  const LoadedImage image = image_of(4, 3, kViewFrame);
  ASSERT_TRUE(view.RenderImage(image, 1, 4, 1, 3, OverlayInputs{}).ok());
  // min 0, max 256 (the hot 300 is not seen), step 1; rows stored bottom-up, 8 bytes each.
  EXPECT_EQ(bitmap_bytes(view), (std::vector<std::uint8_t>{7, 128, 1, 2, 0, 0, 0, 0,  //
                                                           5, 100, 255, 0, 0, 0, 0, 0,  //
                                                           0, 255, 10, 20, 0, 0, 0, 0}));
  EXPECT_EQ(view.state().row_width(), 8);
  EXPECT_EQ(view.state().row_count(), 3);
  EXPECT_EQ(view.range_panel().text, "0 ; 256 ; 1");
  EXPECT_EQ(view.range_panel().tooltip, "MinMaxStep");
  EXPECT_EQ(view.state().bitmap.palette()[200], grey(200));
  // The picture: 4 columns padded to 8 view pixels; inside the box frame the bitmap's grey shows.
  EXPECT_EQ(view.picture().width(), 8);
  EXPECT_EQ(view.picture().height(), 3);
  EXPECT_EQ(view.state().view_width_padding, 4);
  EXPECT_EQ(view.picture().pixel(2, 2), grey(1));
  EXPECT_EQ(view.picture().pixel(0, 0), grey(0));
  EXPECT_EQ(view.picture().pixel(1, 0), grey(255));
  EXPECT_EQ(view.picture().pixel(6, 0), grey(0));
  EXPECT_TRUE(view.state().box_shown);
}

TEST(RenderImage, FrameAboveThe16BitRangeGetsItsOwnStretch) {
  // Every value above 32767: the range still comes from the frame itself (40000 .. 40256, step 1).
  std::vector<float> high;
  for (float v : kViewFrame) high.push_back(v + 40000.0F);
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image_of(4, 3, high), 1, 4, 1, 3, OverlayInputs{}).ok());
  EXPECT_EQ(bitmap_bytes(view), (std::vector<std::uint8_t>{7, 128, 1, 2, 0, 0, 0, 0,  //
                                                           5, 100, 255, 0, 0, 0, 0, 0,  //
                                                           0, 255, 10, 20, 0, 0, 0, 0}));
  EXPECT_EQ(view.range_panel().text, "40000 ; 40256 ; 1");
}

TEST(RenderImage, PixelsThatAreNotFiniteTakeNoPartInTheGreyRange) {
  // Single-precision frames may hold NaN and infinities (the reader keeps them). On the middle lines here: +inf
  // at (2, 2), NaN at (3, 1), -inf at (4, 1); the range still comes from the finite values (0 .. 256, step 1),
  // and the infinities are shown as NaN is, with byte 0. A constant frame at the bottom of the float range keeps a
  // finite step too.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = kViewFrame;
  values[5] = inf;
  values[2] = std::numeric_limits<float>::quiet_NaN();
  values[3] = -inf;
  for (bool box : {false, true}) {
    SCOPED_TRACE(box ? "box" : "whole frame");
    ImageView view;
    const LoadedImage image = image_of(4, 3, values);
    // The box leaves out column 3 of row 2 (the 300) and column 1 (the 5 and the 7).
    ASSERT_TRUE((box ? view.RenderImage(image, 2, 4, 1, 3, OverlayInputs{})
                     : view.RenderImage(image, 1, 4, 1, 3, OverlayInputs{}))
                    .ok());
    if (box) {
      EXPECT_EQ(view.range_panel().text, "-50 ; 300 ; 1.3671875");
      continue;
    }
    EXPECT_EQ(view.range_panel().text, "0 ; 256 ; 1");
    EXPECT_EQ(bitmap_bytes(view), (std::vector<std::uint8_t>{7, 128, 1, 2, 0, 0, 0, 0,  //
                                                             5, 0, 255, 0, 0, 0, 0, 0,  //
                                                             0, 255, 0, 0, 0, 0, 0, 0}));
  }
  const GreyRange bottom =
      ComputeGreyRange(image_of(2, 2, std::vector<float>(4, -std::numeric_limits<float>::max())), 1, 2, 1, 2);
  EXPECT_EQ(bottom.min, -std::numeric_limits<float>::max());
  EXPECT_GT(bottom.max, bottom.min);
  EXPECT_TRUE(std::isfinite(bottom.step));
  EXPECT_GT(bottom.step, 0.0);
}

// The bitmap bytes of a 61 x 47 frame against numpy's own computation: the grey range of the whole frame from its
// middle column and middle row, of a box from all of its pixels, the levels truncated and clipped to 0..255, the
// Log2 entries rounded halves away from zero after the zero level, rows bottom-up with the padding left 0.
TEST(RenderImage, BytesAgreeWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  constexpr int kW = 61, kH = 47;
  std::vector<float> values(kW * kH);
  std::uint32_t seed = 12345;
  for (float& v : values) {
    seed = seed * 1664525U + 1013904223U;
    v = static_cast<float>(static_cast<int>(seed >> 8) % 200000) / 64.0F - 900.0F;
  }
  values[7 * kW + 40] = 5000.5F;  // a hot pixel off the middle lines, inside the box
  const LoadedImage image = image_of(kW, kH, values);
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "frame.f32",
                            std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
  const char* script = R"PY(
import sys, numpy as np
d = sys.argv[1]; W, H = 61, 47
img = np.fromfile(d + '/frame.f32', dtype='<f4').reshape(H, W)
def grey(lo, hi):
    if hi == lo: lo = np.float32(hi - 1)
    step = (np.float64(hi) - np.float64(lo)) / 256.0
    x = (img.astype(np.float64) - np.float64(lo)) / step
    return np.trunc(np.clip(x, 0, 255)).astype(np.uint8)
def bitmap(levels):
    out = np.zeros((H, 64), dtype=np.uint8)
    out[:, :W] = levels[::-1, :]
    return out.tobytes()
lines = np.concatenate([img[:, W // 2 - 1], img[H // 2 - 1, :]])
open(d + '/whole.bin', 'wb').write(bitmap(grey(lines.min(), lines.max())))
box = img[2:30, 4:40]   # rows 3..30, columns 5..40
open(d + '/box.bin', 'wb').write(bitmap(grey(box.min(), box.max())))
k = np.arange(1, 32768)
table = ((k * 7) % 16 + 256 * (k % 3)).astype('<i2')
x = np.clip(-37.0 + img.astype(np.float64), 1, 32767)
entry = np.floor(x + 0.5).astype(np.int64)   # halves away from zero (all positive here)
open(d + '/log2.bin', 'wb').write(bitmap((table[entry - 1] & 0xFF).astype(np.uint8)))
)PY";
  const auto run = telk::testing::run_python(script, {dir.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto bytes_of = [&](const char* name) {
    const std::string b = telk::testing::read_file(dir / name);
    return std::vector<std::uint8_t>(b.begin(), b.end());
  };
  ASSERT_NE(bytes_of("whole.bin"), bytes_of("box.bin"));  // the hot pixel in the box changes its stretch
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image, 1, kW, 1, kH, OverlayInputs{}).ok());
  EXPECT_EQ(bitmap_bytes(view), bytes_of("whole.bin"));
  ASSERT_TRUE(view.RenderImage(image, 5, 40, 3, 30, OverlayInputs{}).ok());
  EXPECT_EQ(bitmap_bytes(view), bytes_of("box.bin"));
  ImageView log2;
  log2.set_palette(PaletteNumber::Log2);
  log2.state().zero_level = -37;
  for (int k = 1; k <= kLog2TableEntries; ++k)
    log2.state().log2_table[static_cast<std::size_t>(k - 1)] = static_cast<std::int16_t>((k * 7) % 16 + 256 * (k % 3));
  ASSERT_TRUE(log2.RenderImage(image, 1, kW, 1, kH, OverlayInputs{}).ok());
  EXPECT_EQ(bitmap_bytes(log2), bytes_of("log2.bin"));
}

TEST(RenderImage, BoxIsScannedWholeAndKeepsTheColourEntries) {
  ImageView view;
  view.state().colour_entries[3] = Rgb{1, 2, 3};
  ASSERT_TRUE(view.RenderImage(image_of(4, 3, kViewFrame), 1, 4, 2, 3, OverlayInputs{}).ok());
  // min -50, max 300 over rows 2..3; step 350 / 256 = 1.3671875.
  EXPECT_EQ(view.range_panel().text, "-50 ; 300 ; 1.3671875");
  EXPECT_EQ(bitmap_bytes(view), (std::vector<std::uint8_t>{41, 130, 37, 38, 0, 0, 0, 0,  //
                                                           40, 109, 255, 0, 0, 0, 0, 0,  //
                                                           36, 223, 43, 51, 0, 0, 0, 0}));
  EXPECT_EQ(view.state().bitmap.palette()[3], (Rgb{1, 2, 3}));
}

TEST(RenderImage, ConstantFrameMapsToTheTopLevel) {
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image_of(2, 2, {500, 500, 500, 500}), 1, 2, 1, 2, OverlayInputs{}).ok());
  EXPECT_EQ(view.range_panel().text, "499 ; 500 ; .00390625");
  EXPECT_EQ(bitmap_bytes(view), (std::vector<std::uint8_t>{255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST(RenderImage, OddWidthIsPaddedWithZeroBytes) {
  std::vector<float> values(1001 * 2);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k % 7 + 1);
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image_of(1001, 2, values), 1, 1001, 1, 2, OverlayInputs{}).ok());
  EXPECT_EQ(view.state().row_width(), 1008);
  for (int row = 0; row < 2; ++row)
    for (int x = 1001; x < 1008; ++x) EXPECT_EQ(view.state().bitmap.at(x, row), 0);
  EXPECT_EQ(view.picture().width(), 1008);
  EXPECT_EQ(view.state().view_width_padding, 7);
}

// A narrower frame of the same row width reuses the bitmap: the columns the wider one filled must not stay
// behind in its padding.
TEST(RenderImage, NarrowerFrameOfTheSameRowWidthLeavesNoStaleColumns) {
  for (bool log2 : {false, true}) {
    SCOPED_TRACE(log2 ? "Log2" : "grey");
    ImageView view;
    if (log2) {
      view.set_palette(PaletteNumber::Log2);
      view.state().log2_table.assign(kLog2TableEntries, 9);
    }
    std::vector<float> wide(13 * 2);
    for (std::size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<float>(100 + 10 * (k % 13));
    ASSERT_TRUE(view.RenderImage(image_of(13, 2, wide), 1, 13, 1, 2, OverlayInputs{}).ok());
    ASSERT_NE(view.state().bitmap.at(11, 0), 0);
    const std::vector<float> narrow(9 * 2, 50.0F);
    ASSERT_TRUE(view.RenderImage(image_of(9, 2, narrow), 1, 9, 1, 2, OverlayInputs{}).ok());
    ASSERT_EQ(view.state().row_width(), 16);
    for (int row = 0; row < 2; ++row)
      for (int x = 9; x < 16; ++x) EXPECT_EQ(view.state().bitmap.at(x, row), 0) << "column " << x << " row " << row;
  }
}

TEST(RenderImage, Log2PaletteThroughTheTable) {
  ImageView view;
  for (int k = 1; k <= kLog2TableEntries; ++k) view.state().log2_table[k - 1] = static_cast<std::int16_t>(0x100 + k % 16);
  view.state().zero_level = -1000;
  view.set_palette(PaletteNumber::Log2);
  // 1500.2 - 1000 -> entry 500 (4); -5000 -> entry 1; 40000 -> entry 32767 (15); 1001.5 -> 1.5 -> entry 2.
  ASSERT_TRUE(view.RenderImage(image_of(2, 2, {1500.2F, -5000, 40000, 1001.5F}), 1, 2, 1, 2, OverlayInputs{}).ok());
  EXPECT_EQ(bitmap_bytes(view), (std::vector<std::uint8_t>{15, 2, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(view.range_panel().text, "-1000");
  EXPECT_EQ(view.range_panel().tooltip, "ZeroPoint");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(view.state().bitmap.palette()[static_cast<std::size_t>(i)], kLog2Colours[static_cast<std::size_t>(i)]);
  EXPECT_EQ(view.state().bitmap.palette()[100], grey(100));  // entries 16..255 keep what they held
  EXPECT_EQ(view.picture().pixel(0, 0), (Rgb{0, 0, 168}));
  EXPECT_EQ(view.picture().pixel(1, 0), (Rgb{84, 84, 84}));
}

TEST(RenderImage, StepsDropPixelsAndInverseGreyInverts) {
  // 16 x 4 at step 2: the picture is 8 x 2 and shows image pixels (2i + 1, 2j + 1).
  std::vector<float> values(64);
  for (int k = 0; k < 64; ++k) values[static_cast<std::size_t>(k)] = static_cast<float>(k * 4);
  values[0] = 0;
  ImageView view;
  view.state().step_x = 2;
  view.state().step_y = 2;
  const LoadedImage image = image_of(16, 4, values);
  // Grey range from column 8 (28, 92, 156, 220) and row 2 (64 .. 124): min 28, max 220, step 0.75.
  ASSERT_TRUE(view.RenderImage(image, 1, 16, 1, 4, OverlayInputs{}).ok());
  EXPECT_EQ(view.picture().width(), 8);
  EXPECT_EQ(view.picture().height(), 2);
  auto level = [](float v) {
    const double x = (v - 28.0) / 0.75;
    return x < 0 ? 0 : x > 255 ? 255 : static_cast<int>(x);
  };
  // Pixels away from the dotted box frame (x 0 and x >= 6 of row 0 are not on it: the frame starts at (0.5, 0.5)
  // rounded to (1, 1)).
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{7, 0}})
    EXPECT_EQ(view.picture().pixel(x, y), grey(level(values[static_cast<std::size_t>(2 * y * 16 + 2 * x)]))) << x << "," << y;

  ImageView inverse;
  inverse.state().step_x = 2;
  inverse.state().step_y = 2;
  inverse.set_palette(PaletteNumber::InverseGrey);
  ASSERT_TRUE(inverse.RenderImage(image, 1, 16, 1, 4, OverlayInputs{}).ok());
  EXPECT_EQ(inverse.picture().pixel(0, 1), grey(255 - level(values[32])));
}

TEST(RenderImage, PictureSizeForTheSteps) {
  const PictureSize one = RenderedPictureSize(1000, 800, 1, 1);
  EXPECT_EQ(one.width, 1000);
  EXPECT_EQ(one.height, 800);
  EXPECT_EQ(one.padding, 0);
  const PictureSize three = RenderedPictureSize(1000, 800, 3, 2);
  EXPECT_EQ(three.width, 336);
  EXPECT_EQ(three.padding, 3);
  EXPECT_EQ(three.height, 400);
  // Rounding halves to even: 1005 / 2 = 502.5 -> 502 (+ 2), 9 / 2 = 4.5 -> 4.
  const PictureSize half = RenderedPictureSize(1005, 9, 2, 2);
  EXPECT_EQ(half.width, 504);
  EXPECT_EQ(half.height, 4);
}

TEST(RenderImage, PictureSizeForExtremeSteps) {
  // Steps from the settings file may be tiny or huge: the picture size saturates (a multiple of 8 wide, never
  // negative) instead of overflowing when the padding is added (the old sum wrapped to -2^31).
  struct Case {
    double step_x;
    double step_y;
  };
  for (const Case& c : {Case{1e-6, 1e-6}, Case{1e-300, 1e-300}, Case{1e300, 1e300}, Case{-2.0, -2.0}}) {
    SCOPED_TRACE(c.step_x);
    const PictureSize s = RenderedPictureSize(32767, 32767, c.step_x, c.step_y);
    EXPECT_GE(s.width, 0);
    EXPECT_GE(s.height, 0);
    EXPECT_EQ(s.width % 8, 0);
    EXPECT_GE(s.padding, 0);
    EXPECT_LT(s.padding, 8);
  }
}

TEST(RenderImage, NothingWithoutAnImageOrBeyond32760Columns) {
  ImageView view;
  EXPECT_FALSE(view.RenderImage(LoadedImage{}, 1, 1, 1, 1, OverlayInputs{}).ok());
  LoadedImage wide;
  wide.naxis1 = 32761;
  wide.naxis2 = 1;
  wide.pixels = Matrix<float>(32761, 1);
  EXPECT_FALSE(view.RenderImage(wide, 1, 32761, 1, 1, OverlayInputs{}).ok());
  EXPECT_EQ(view.state().row_width(), 0);
}

TEST(ViewLayout, ScrollBarsAsNumbers) {
  ImageView view;
  const LoadedImage image = image_of(1000, 800, std::vector<float>(800000, 1.0F));
  ASSERT_TRUE(view.RenderImage(image, 1, 1000, 1, 800, OverlayInputs{}).ok());
  // A client area of 767 x 637 with 17-pixel scroll bars and a 20-pixel status bar leaves a 750 x 600 viewport.
  view.LayoutImageView(image, WindowMetrics{767, 637, 17, 17, 20});
  const ViewLayout& l = view.layout();
  EXPECT_EQ(l.viewport_width, 750);
  EXPECT_EQ(l.viewport_height, 600);
  EXPECT_TRUE(l.horizontal.visible);
  EXPECT_TRUE(l.vertical.visible);
  EXPECT_EQ(l.horizontal.maximum, 250);
  EXPECT_EQ(l.vertical.maximum, 200);
  EXPECT_EQ(l.horizontal.large_change, 250);
  EXPECT_EQ(l.vertical.large_change, 200);
  EXPECT_EQ(l.horizontal.top, 600);
  EXPECT_EQ(l.vertical.left, 750);
  EXPECT_EQ(view.frame_panel_text(), "0:750,0:600");
  view.set_horizontal_scroll(image, 120);
  view.set_vertical_scroll(image, 40);
  EXPECT_EQ(view.frame_panel_text(), "120:870,40:640");
  EXPECT_EQ(view.picture_left(), -120);
  EXPECT_EQ(view.picture_top(), -40);

  // 600 view pixels wide in a 400-pixel viewport: maximum 200, large change 133; no vertical bar.
  ImageView narrow;
  const LoadedImage wide = image_of(600, 100, std::vector<float>(60000, 1.0F));
  ASSERT_TRUE(narrow.RenderImage(wide, 1, 600, 1, 100, OverlayInputs{}).ok());
  narrow.LayoutImageView(wide, WindowMetrics{400, 300, 17, 17, 0});
  EXPECT_EQ(narrow.layout().horizontal.maximum, 200);
  EXPECT_EQ(narrow.layout().horizontal.large_change, 133);
  EXPECT_FALSE(narrow.layout().vertical.visible);
  EXPECT_EQ(narrow.layout().viewport_height, 283);
  EXPECT_EQ(narrow.frame_panel_text(), "0:400,1:100");

  // A picture smaller than the viewport: both bars hidden (negative maxima), the frame shows the image sizes.
  ImageView small;
  const LoadedImage little = image_of(100, 50, std::vector<float>(5000, 1.0F));
  ASSERT_TRUE(small.RenderImage(little, 1, 100, 1, 50, OverlayInputs{}).ok());
  small.LayoutImageView(little, WindowMetrics{800, 600, 17, 17, 20});
  EXPECT_FALSE(small.layout().horizontal.visible);
  EXPECT_FALSE(small.layout().vertical.visible);
  EXPECT_LT(small.layout().horizontal.maximum, 0);
  EXPECT_EQ(small.frame_panel_text(), "1:100,1:50");
}

// The horizontal bar walked from end to end in large changes, for a few widths and steps: the bar's value, the
// picture's place and the frame panel agree at every position, and nothing beyond the image's last column is
// ever shown (a 2000-column frame once showed 576..2017 after one step).
TEST(ViewLayout, WalkingTheBarNeverPassesTheLastColumn) {
  for (int n1 : {2000, 2001, 1001}) {
    for (double step : {1.0, 2.0, 3.0}) {
      SCOPED_TRACE(std::to_string(n1) + " columns, step " + std::to_string(step));
      ImageView view;
      view.state().step_x = step;
      view.state().step_y = 1.0;
      const LoadedImage image = image_of(n1, 30, std::vector<float>(static_cast<std::size_t>(n1) * 30, 1.0F));
      ASSERT_TRUE(view.RenderImage(image, 1, n1, 1, 30, OverlayInputs{}).ok());
      view.LayoutImageView(image, WindowMetrics{300, 200, 17, 17, 0});
      const ScrollBarLayout& h = view.layout().horizontal;
      const int viewport = view.layout().viewport_width;
      const int content = RenderedPictureSize(n1, 30, step, 1.0).width - RenderedPictureSize(n1, 30, step, 1.0).padding;
      ASSERT_TRUE(h.visible);
      EXPECT_EQ(h.maximum, view.picture().width() - viewport);
      EXPECT_EQ(h.large_change, 100);
      // Asking for more than the bar holds (a click past the end) keeps the last position.
      int asked = 0;
      int positions = 0;
      for (;;) {
        view.set_horizontal_scroll(image, asked);
        const int value = h.value;
        ASSERT_GE(value, 0);
        ASSERT_LE(value, h.maximum);
        EXPECT_EQ(view.picture_left(), -value);
        const std::string panel = view.frame_panel_text();
        const std::string expect_h = std::to_string(value) + ":" + std::to_string(std::min(value + viewport, content));
        EXPECT_EQ(panel.substr(0, panel.find(',')), expect_h);
        // The last image column shown: the view column at the right edge of the viewport, in image columns.
        EXPECT_LE(std::min(value + viewport, content) * step, n1 + step);
        ++positions;
        if (value == h.maximum) break;
        asked = value + h.large_change;
      }
      EXPECT_GE(positions, 2);
      view.set_horizontal_scroll(image, h.maximum + 500);
      EXPECT_EQ(h.value, h.maximum);
      view.set_horizontal_scroll(image, -5);
      EXPECT_EQ(h.value, 0);
      EXPECT_EQ(view.picture_left(), 0);
    }
  }
}

TEST(RedrawImageView, RepaintsFromTheKeptBitmapAtTheSteps) {
  ImageView view;
  const LoadedImage image = image_of(1000, 6, std::vector<float>(6000, 3.0F));
  ASSERT_TRUE(view.RenderImage(image, 1, 1000, 1, 6, OverlayInputs{}).ok());
  const std::vector<std::uint8_t> kept = bitmap_bytes(view);
  view.state().step_x = 3;
  OverlayInputs in;
  in.mode = "CREATE MASK";
  in.current_marks = {MarkPoint{30.0F, 3.0F}};
  view.RedrawImageView(image, in);
  // round(333.33 + 7) = 340, lowest three bits cleared: 336; the bitmap is not rendered again.
  EXPECT_EQ(view.picture().width(), 336);
  EXPECT_EQ(view.picture().height(), 6);
  EXPECT_EQ(bitmap_bytes(view), kept);
  EXPECT_EQ(view.state().view_width_padding, 0);
  // The current mark's cross is drawn again: horizontal arm on row 3 - 1 = 2 from x 10 - 5 = 5.
  EXPECT_EQ(view.picture().pixel(5, 2), (Rgb{255, 0, 255}));
  EXPECT_EQ(view.picture().pixel(200, 0), grey(255));  // no box frame any more
}

TEST(Replot, BoxFromTheSelection) {
  struct Case {
    SelectionBox sel;
    double sx, sy;
    bool log2;
    std::optional<ImageBox> want;
  };
  const Case cases[] = {
      {{1, 1000, 1, 800}, 2, 2, false, ImageBox{2, 1000, 2, 800}},  // palette command box at step 2
      {{30, 10, 50, 20}, 1, 1, false, ImageBox{10, 30, 20, 50}},     // drawn backwards
      {{0, 20, -4, 30}, 1, 1, false, ImageBox{1, 20, 1, 30}},
      {{10, 14, 10, 40}, 1, 1, false, std::nullopt},  // 4 view pixels wide: nothing in grey
      {{10, 14, 10, 40}, 1, 1, true, ImageBox{10, 14, 10, 40}},  // ... but Log2 renders it
      {{5, 15, 5, 15}, 1.25, 1.5, false, ImageBox{6, 19, 8, 22}},  // 6.25 -> 6, 18.75 -> 19, 7.5 -> 8, 22.5 -> 22
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sel.x1 << "," << c.sel.x2 << "," << c.sel.y1 << "," << c.sel.y2);
    const std::optional<ImageBox> got = ReplotBox(c.sel, c.sx, c.sy, 1000, 800, c.log2);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->x1, c.want->x1);
      EXPECT_EQ(got->x2, c.want->x2);
      EXPECT_EQ(got->y1, c.want->y1);
      EXPECT_EQ(got->y2, c.want->y2);
    }
  }
}

TEST(Replot, ZeroLevelAnswers) {
  EXPECT_EQ(ZeroLevelFromAnswer("40000", -1), 32767);
  EXPECT_EQ(ZeroLevelFromAnswer("-40000", -1), -32768);
  EXPECT_EQ(ZeroLevelFromAnswer("-12.5", -1), -12);
  EXPECT_EQ(ZeroLevelFromAnswer("-13.5", -1), -14);
  EXPECT_EQ(ZeroLevelFromAnswer("", -7), -7);
  EXPECT_EQ(ZeroLevelFromAnswer("abc", -7), 0);
  EXPECT_EQ(ZeroLevelFromAnswer(" -300xyz", -7), -300);
  EXPECT_EQ(ZeroLevelFromAnswer("nan", -7), 0);
  EXPECT_EQ(ZeroLevelFromAnswer("inf", -7), 0);
  EXPECT_EQ(ZeroLevelFromAnswer("1e999", -7), 32767);
}

TEST(Replot, KeepsTheScrollPositionAndAsksTheLog2ZeroLevel) {
  std::vector<float> values(1000 * 800);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k % 1000);
  const LoadedImage image = image_of(1000, 800, values);
  ImageView view;
  int waits = 0, events = 0;
  view.hooks().show_wait = [&](bool on) { waits += on ? 1 : 10; };
  view.hooks().process_events = [&] { ++events; };
  ASSERT_TRUE(view.RenderImage(image, 1, 1000, 1, 800, OverlayInputs{}).ok());
  view.LayoutImageView(image, WindowMetrics{767, 637, 17, 17, 20});
  view.set_horizontal_scroll(image, 120);
  view.set_vertical_scroll(image, 40);

  view.state().selection = SelectionBox{100, 300, 50, 200};
  platform::ScriptedDialogs dialogs;
  view.Replot(image, dialogs, OverlayInputs{});
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_FALSE(view.state().replot_marker);
  EXPECT_EQ(view.layout().horizontal.value, 120);
  EXPECT_EQ(view.layout().vertical.value, 40);
  EXPECT_EQ(view.picture_left(), -120);
  EXPECT_EQ(view.frame_panel_text(), "120:870,40:640");
  // Columns 100..300 hold 99..299: that is the grey range now.
  EXPECT_EQ(view.range_panel().text, "99 ; 299 ; .78125");
  EXPECT_EQ(waits, 11);
  EXPECT_EQ(events, 2);

  // Log2: "&Replot" asks for the zero level first, and the palette number becomes 3.
  dialogs.answer_cancel();
  view.PaletteLog2(image, dialogs, OverlayInputs{});
  EXPECT_TRUE(view.menu().replot_enabled);
  ASSERT_EQ(dialogs.records().size(), 1U);
  EXPECT_EQ(dialogs.records()[0].text, "Enter Zero level (negative) to plot in Log2 scale ");
  EXPECT_EQ(dialogs.records()[0].caption, "LOG2 plot");
  EXPECT_EQ(dialogs.records()[0].default_text, "-1");
  EXPECT_EQ(view.state().palette, PaletteNumber::Log2);
  dialogs.answer_text("-250");
  view.Replot(image, dialogs, OverlayInputs{});
  EXPECT_EQ(view.state().zero_level, -250);
  EXPECT_EQ(view.range_panel().text, "-250");

  // Too small a grey box does nothing at all.
  ImageView grey_view;
  ASSERT_TRUE(grey_view.RenderImage(image, 1, 1000, 1, 800, OverlayInputs{}).ok());
  const std::string before = grey_view.range_panel().text;
  grey_view.state().selection = SelectionBox{10, 14, 10, 400};
  grey_view.Replot(image, dialogs, OverlayInputs{});
  EXPECT_EQ(grey_view.range_panel().text, before);
}

TEST(Replot, RefusedRenderingLeavesNoScrollPositionForTheNextOne) {
  // "&Replot" on a frame too wide to show saves the scroll position, but nothing renders; the next rendering (a
  // new load) must start at the top left, not at the position saved for the refused replot.
  const LoadedImage image = image_of(1000, 800, std::vector<float>(1000 * 800, 1.0F));
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image, 1, 1000, 1, 800, OverlayInputs{}).ok());
  view.LayoutImageView(image, WindowMetrics{767, 637, 17, 17, 20});
  view.set_horizontal_scroll(image, 120);
  view.set_vertical_scroll(image, 40);

  LoadedImage wide = image_of(32761, 8, {});
  view.state().selection = SelectionBox{1, 100, 1, 8};
  platform::ScriptedDialogs dialogs;
  view.Replot(wide, dialogs, OverlayInputs{});
  EXPECT_FALSE(view.state().replot_marker);

  ASSERT_TRUE(view.RenderImage(image, 1, 1000, 1, 800, OverlayInputs{}).ok());
  EXPECT_EQ(view.layout().horizontal.value, 0);
  EXPECT_EQ(view.layout().vertical.value, 0);
  EXPECT_EQ(view.picture_left(), 0);
  EXPECT_EQ(view.picture_top(), 0);
}

TEST(PaletteCommands, GreyAndInverseGreyInvertInPlaceOverlaysIncluded) {
  const LoadedImage image = image_of(4, 3, kViewFrame);
  OverlayInputs in;
  in.mode = "CREATE MASK";
  in.current_marks = {MarkPoint{3.0F, 2.0F}};
  platform::ScriptedDialogs dialogs;
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image, 1, 4, 1, 3, in).ok());
  const QImage grey_picture = view.picture().image();

  view.PaletteInverseGray(image, dialogs, in);
  EXPECT_EQ(view.menu().checked, PaletteNumber::InverseGrey);
  EXPECT_EQ(view.state().palette, PaletteNumber::InverseGrey);
  // Every pixel, the magenta cross and the box frame included, is the inverse of what it was.
  for (int y = 0; y < view.picture().height(); ++y)
    for (int x = 0; x < view.picture().width(); ++x) {
      const QRgb was = grey_picture.pixel(x, y);
      EXPECT_EQ(view.picture().pixel(x, y), (Rgb{static_cast<std::uint8_t>(255 - qRed(was)),
                                                 static_cast<std::uint8_t>(255 - qGreen(was)),
                                                 static_cast<std::uint8_t>(255 - qBlue(was))}));
    }
  EXPECT_EQ(view.picture().pixel(6, 1), (Rgb{0, 255, 0}));  // the magenta cross, inverted

  view.PaletteGray(image, dialogs, in);
  EXPECT_EQ(view.menu().checked, PaletteNumber::Grey);
  EXPECT_EQ(view.picture().image(), grey_picture);
  EXPECT_TRUE(dialogs.records().empty());

  // The current palette again: nothing at all.
  view.PaletteGray(image, dialogs, in);
  EXPECT_EQ(view.picture().image(), grey_picture);

  // Without an image only the check mark moves.
  ImageView empty;
  empty.PaletteInverseGray(LoadedImage{}, dialogs, in);
  EXPECT_EQ(empty.menu().checked, PaletteNumber::InverseGrey);
  EXPECT_EQ(empty.picture().width(), 0);
}

TEST(PaletteCommands, FromLog2BackToGreyRendersTheWholeFrame) {
  std::vector<float> values(80);
  for (int k = 0; k < 80; ++k) values[static_cast<std::size_t>(k)] = static_cast<float>(k);
  values[0] = 1000;  // off the middle lines
  const LoadedImage image = image_of(10, 8, values);
  platform::ScriptedDialogs dialogs;
  ImageView view;
  view.set_palette(PaletteNumber::Log2);
  ASSERT_TRUE(view.RenderImage(image, 1, 10, 1, 8, OverlayInputs{}).ok());
  view.PaletteGray(image, dialogs, OverlayInputs{});
  EXPECT_FALSE(view.menu().replot_enabled);
  EXPECT_EQ(view.menu().checked, PaletteNumber::Grey);
  EXPECT_EQ(view.state().palette, PaletteNumber::Grey);
  // The selection box holds the image's sizes; at step 1 that is the whole frame: column 5 and row 4 give the
  // range 4 .. 74.
  EXPECT_EQ(view.range_panel().text, "4 ; 74 ; .2734375");
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_EQ(view.state().bitmap.palette()[5], grey(5));
}

TEST(ShowDetailsOfMask, TogglesAndReplotsOnlyInTheMaskModes) {
  const LoadedImage image = image_of(8, 8, std::vector<float>(64, 1.0F));
  Array3<float> limits(8, 1, 7, 4.0F);
  OverlayInputs in;
  in.aperture_limits = &limits;
  in.mode = "LOOK MASK";
  platform::ScriptedDialogs dialogs;
  ImageView view;
  view.state().selection = SelectionBox{1, 8, 1, 8};
  ASSERT_TRUE(view.RenderImage(image, 1, 8, 1, 8, in).ok());
  // All seven limits lie on row 4 - 1 = 3; without details only the centre line (yellow) is drawn.
  EXPECT_EQ(view.picture().pixel(4, 3), (Rgb{255, 255, 0}));
  view.ShowDetailsOfMask(image, dialogs, in);
  EXPECT_TRUE(view.menu().show_mask_details);
  // With details every limit is drawn; the last one drawn (7) is light red.
  EXPECT_EQ(view.picture().pixel(4, 3), (Rgb{255, 0, 0}));
  in.mode = "";
  view.ShowDetailsOfMask(image, dialogs, in);
  EXPECT_FALSE(view.menu().show_mask_details);
  EXPECT_EQ(view.picture().pixel(4, 3), (Rgb{255, 0, 0}));  // not rendered again outside the mask modes
}

TEST(SaveAsBmp, WritesThePictureAsAWindowsBitmap) {
  const LoadedImage image = image_of(4, 3, kViewFrame);
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image, 1, 4, 1, 3, OverlayInputs{}).ok());
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  dialogs.answer_path(dir / "picture");
  view.SaveAsBmp(dialogs);
  ASSERT_EQ(dialogs.records().size(), 1U);
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|BMP Files(*.bmp)|*.bmp");
  EXPECT_EQ(dialogs.records()[0].filter_index, 2);

  // The bytes: file header, 40-byte info header (8 x 3, 24 bits), rows bottom-up in blue, green, red.
  std::string want;
  auto u16 = [&](unsigned v) { want += static_cast<char>(v & 0xFF); want += static_cast<char>(v >> 8); };
  auto u32 = [&](unsigned v) { for (int s = 0; s < 32; s += 8) want += static_cast<char>((v >> s) & 0xFF); };
  want += "BM";
  u32(14 + 40 + 72);
  u16(0);
  u16(0);
  u32(54);
  u32(40);
  u32(8);
  u32(3);
  u16(1);
  u16(24);
  u32(0);
  u32(72);
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  for (int y = 2; y >= 0; --y)
    for (int x = 0; x < 8; ++x) {
      const Rgb p = view.picture().pixel(x, y);
      want += static_cast<char>(p.b);
      want += static_cast<char>(p.g);
      want += static_cast<char>(p.r);
    }
  EXPECT_EQ(telk::testing::read_file(dir / "picture"), want);

  // Cancel writes nothing and says nothing; a name that cannot be written is reported.
  platform::ScriptedDialogs cancel;
  cancel.answer_cancel();
  view.SaveAsBmp(cancel);
  EXPECT_EQ(cancel.records().size(), 1U);
  platform::ScriptedDialogs bad;
  bad.answer_path(dir / "no-such-folder" / "x.bmp");
  bad.answer(platform::Answer::OK);
  view.SaveAsBmp(bad);
  ASSERT_EQ(bad.records().size(), 2U);
  EXPECT_EQ(bad.records()[1].kind, platform::DialogKind::Message);
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

}  // namespace
}  // namespace telk::imagebench
