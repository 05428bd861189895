// "Set Step" and the magnifier: the dialog's options, the picture stretched again at the new steps with the
// yellow crosses of the marks and nothing else, and the magnifier's source block, caption and cross-hair pixels.
#include "imagebench/image/display_steps.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace telk::imagebench {
namespace {

using platform::Rgb;

using platform::colour::kYellow;

LoadedImage ramp_image(int n1, int n2) {
  LoadedImage image;
  image.path = "/data/frame.fits";
  image.naxis1 = static_cast<std::int16_t>(n1);
  image.naxis2 = static_cast<std::int16_t>(n2);
  image.pixels = Matrix<float>(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
  for (int y = 1; y <= n2; ++y)
    for (int x = 1; x <= n1; ++x)
      image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = static_cast<float>((x + 3 * y) % 200);
  return image;
}

TEST(SetImageStepDialog, OptionsFollowTheStepsAndOkTakesTheChecked) {
  SetImageStepDialog d(3.0, 2.4);
  EXPECT_EQ(d.checked_x(), 3);
  EXPECT_EQ(d.checked_y(), 2);
  d.check_x(7);
  d.check_y(11);  // no such option
  EXPECT_EQ(d.ok(3.0, 2.4), (std::array<double, 2>{7.0, 2.0}));
  SetImageStepDialog none(12.0, 0.2);
  EXPECT_FALSE(none.checked_x());
  EXPECT_FALSE(none.checked_y());
  EXPECT_EQ(none.ok(12.0, 0.2), (std::array<double, 2>{12.0, 0.2})) << "a frame without a checked option keeps its step";
}

struct StepCase {
  const char* name;
  int naxis1, naxis2;
  double from_x, from_y, to_x, to_y;
  int width, height, padding;
};

TEST(SetStep, PictureStretchedAgainAtTheNewSteps) {
  const StepCase cases[] = {
      {"1000 x 800 at steps 3 and 2", 1000, 800, 1, 1, 3, 2, 336, 400, 3},
      {"600 x 400 from steps 1, 2 to 2, 1", 600, 400, 1, 2, 2, 1, 304, 400, 4},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadedImage image = ramp_image(c.naxis1, c.naxis2);
    ImageView view;
    view.state().step_x = c.from_x;
    view.state().step_y = c.from_y;
    ASSERT_TRUE(view.RenderImage(image, 1, c.naxis1, 1, c.naxis2, OverlayInputs{}).ok());
    const bool stretched = SetStep(view, image, OverlayInputs{}, [&](double x, double y) {
      EXPECT_EQ(x, c.from_x);
      EXPECT_EQ(y, c.from_y);
      return std::optional<std::array<double, 2>>({c.to_x, c.to_y});
    });
    EXPECT_TRUE(stretched);
    EXPECT_FALSE(view.state().box_shown) << "the rendering's box frame is gone with the old picture";
    EXPECT_EQ(view.picture().width(), c.width);
    EXPECT_EQ(view.picture().height(), c.height);
    EXPECT_EQ(view.state().view_width_padding, c.padding);
    // The whole bitmap (its row width and row count) is stretched onto the whole picture, padding included:
    // view pixel (i, j) shows bitmap column floor(i * row width / w) and row floor(j * rows / h) from the top.
    const platform::Bitmap8& bmp = view.state().bitmap;
    for (auto [i, j] : {std::pair{0, 0}, std::pair{17, 23}, std::pair{c.width - 1, c.height - 1}}) {
      const int col = i * bmp.width() / c.width;
      const int row = j * bmp.height() / c.height;
      const std::uint8_t v = bmp.at_top_down(col, row);
      EXPECT_EQ(view.picture().pixel(i, j), (Rgb{v, v, v})) << i << "," << j;
    }
  }
}

TEST(SetStep, NoChangeCancelAndNoImage) {
  const LoadedImage image = ramp_image(40, 30);
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image, 1, 40, 1, 30, OverlayInputs{}).ok());
  view.picture().set_pixel(3, 3, kYellow);  // a mark of the old picture shows whether it was stretched again
  EXPECT_FALSE(SetStep(view, image, {}, [](double x, double y) { return std::optional<std::array<double, 2>>({x, y}); }));
  EXPECT_FALSE(SetStep(view, image, {}, [](double, double) { return std::optional<std::array<double, 2>>(); }));
  EXPECT_EQ(view.picture().pixel(3, 3), kYellow);

  LoadedImage none;
  ImageView empty;
  EXPECT_FALSE(SetStep(empty, none, {}, [](double, double) { return std::optional<std::array<double, 2>>({4, 5}); }));
  EXPECT_EQ(empty.state().step_x, 4.0) << "without an image the steps are only stored";
  EXPECT_EQ(empty.state().step_y, 5.0);
}

// A mark at image (100, 200) after a change to steps 2 and 2 in "CREATE MASK": yellow lines from (49, 105) to
// (49, 95) and from (45, 99) to (55, 99), each without its last pixel. No other overlay is drawn.
TEST(SetStep, MarksComeBackAsYellowCrosses) {
  const LoadedImage image = ramp_image(300, 300);
  OverlayInputs overlays;
  overlays.mode = "CREATE MASK";
  overlays.current_marks = {MarkPoint{100, 200}};
  overlays.traced_orders = {{MarkPoint{40, 40}}};  // traced marks are not part of a step change
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image, 1, 300, 1, 300, OverlayInputs{}).ok());
  ASSERT_TRUE(SetStep(view, image, overlays, [](double, double) { return std::optional<std::array<double, 2>>({2, 2}); }));
  const platform::Canvas& p = view.picture();
  for (int y = 96; y <= 105; ++y) EXPECT_EQ(p.pixel(49, y), kYellow) << y;
  for (int x = 45; x <= 54; ++x) EXPECT_EQ(p.pixel(x, 99), kYellow) << x;
  EXPECT_NE(p.pixel(49, 95), kYellow);
  EXPECT_NE(p.pixel(55, 99), kYellow);
  EXPECT_NE(p.pixel(48, 100), kYellow);
  int yellow = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) yellow += p.pixel(x, y) == kYellow ? 1 : 0;
  EXPECT_EQ(yellow, 19) << "only the one cross (10 + 10 pixels sharing (49, 99))";

  // "PROFILE9" draws the marks of all three groups; "TILT MAP" none.
  overlays.mode = "PROFILE9";
  overlays.profile9_groups = {std::vector<MarkPoint>{{20, 20}}, std::vector<MarkPoint>{{60, 60}},
                              std::vector<MarkPoint>{{80, 20}}};
  ASSERT_TRUE(SetStep(view, image, overlays, [](double, double) { return std::optional<std::array<double, 2>>({1, 1}); }));
  EXPECT_EQ(view.picture().pixel(19, 20), kYellow);
  EXPECT_EQ(view.picture().pixel(59, 60), kYellow);
  EXPECT_EQ(view.picture().pixel(79, 20), kYellow);
  EXPECT_NE(view.picture().pixel(99, 200), kYellow);
  overlays.mode = "TILT MAP";
  ASSERT_TRUE(SetStep(view, image, overlays, [](double, double) { return std::optional<std::array<double, 2>>({2, 1}); }));
  EXPECT_NE(view.picture().pixel(9, 20), kYellow);
}

TEST(SetStep, InverseGreyIsInvertedAgain) {
  const LoadedImage image = ramp_image(64, 32);
  ImageView view;
  view.set_palette(PaletteNumber::InverseGrey);
  ASSERT_TRUE(view.RenderImage(image, 1, 64, 1, 32, OverlayInputs{}).ok());
  ASSERT_TRUE(SetStep(view, image, {}, [](double, double) { return std::optional<std::array<double, 2>>({2, 2}); }));
  const std::uint8_t v = view.state().bitmap.at_top_down(10, 6);
  const auto inv = static_cast<std::uint8_t>(255 - v);
  EXPECT_EQ(view.picture().pixel(5, 3), (Rgb{inv, inv, inv}));
}

TEST(Magnifier, SourceBlockAndCaption) {
  // Client area 94 x 75: hw = 9, hh = 8 (7.5 rounds to 8), a block of 18 x 16.
  const platform::PixelRect r = MagnifierSource(94, 75, 400, 120, 300);
  EXPECT_EQ(r.x, 111);
  EXPECT_EQ(r.y, 400 - 300 - 8);
  EXPECT_EQ(r.width, 18);
  EXPECT_EQ(r.height, 16);
  EXPECT_EQ(MagnifierCaption(94, 75), "94x75");
  const MagnifierPlace p = MagnifierPlacement(100, 50, 800, 600, 22, 100, 100);
  EXPECT_EQ(p.left, 800);
  EXPECT_EQ(p.top, 528);
}

// A 100 x 100 magnifier shows a block of 20 x 20 pixels, each 5 x 5: the cursor pixel (X, Y) covers the picture's
// pixels 45..49 in both directions, where the cross-hair leaves its gap.
TEST(Magnifier, CursorPixelUnderTheGapOfTheCrossHair) {
  LoadedImage image = ramp_image(60, 50);
  for (int y = 1; y <= 50; ++y)
    for (int x = 1; x <= 60; ++x) image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = 0.0F;
  image.pixels(30, 20) = 1000.0F;
  image.pixels(31, 20) = 500.0F;
  ImageView view;
  ASSERT_TRUE(view.RenderImage(image, 1, 60, 1, 50, OverlayInputs{}).ok());
  platform::Canvas picture(100, 100, Rgb{255, 255, 255});
  picture.set_fore_colour(Rgb{0, 0, 0});
  RefreshMagnifier(picture, view.state(), image.naxis2, 30, 20);
  const std::uint8_t hot = view.state().bitmap.at_top_down(29, 19);
  const std::uint8_t warm = view.state().bitmap.at_top_down(30, 19);
  ASSERT_NE(hot, warm);
  EXPECT_EQ(picture.pixel(47, 47), (Rgb{hot, hot, hot}));
  EXPECT_EQ(picture.pixel(44, 44), (Rgb{0, 0, 0}));
  EXPECT_EQ(picture.pixel(52, 47), (Rgb{warm, warm, warm}));
  // The cross-hair: black centre lines on white bands 5 wide, with a gap around the centre.
  EXPECT_EQ(picture.pixel(47, 20), (Rgb{0, 0, 0}));
  EXPECT_EQ(picture.pixel(45, 20), (Rgb{255, 255, 255}));
  EXPECT_EQ(picture.pixel(49, 20), (Rgb{255, 255, 255}));
  EXPECT_EQ(picture.pixel(20, 47), (Rgb{0, 0, 0}));
  EXPECT_EQ(picture.pixel(20, 49), (Rgb{255, 255, 255}));
  EXPECT_EQ(picture.pixel(47, 80), (Rgb{0, 0, 0}));
  EXPECT_EQ(picture.pixel(80, 47), (Rgb{0, 0, 0}));

  // Near the corner of the image the block reaches beyond the bitmap: that part shows the picture's back colour.
  RefreshMagnifier(picture, view.state(), image.naxis2, 1, 1);
  EXPECT_EQ(picture.pixel(2, 2), (Rgb{255, 255, 255}));
  EXPECT_EQ(picture.pixel(60, 60), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace telk::imagebench
