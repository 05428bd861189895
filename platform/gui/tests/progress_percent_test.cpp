// The percentage picture of the progress window.
#include "platform/gui/progress_percent.hpp"

#include <gtest/gtest.h>

#include "platform/gui/canvas.hpp"

namespace telk::platform {
namespace {

TEST(ProgressPercent, PercentAndBar) {
  struct Case { int value; const char* text; int bar_end_px; };
  // 201 pixels wide, scale 200 steps: step k ends at pixel k (rounded), both corners of the box included.
  const Case cases[] = {{0, "0%", 0}, {50, "25%", 50}, {200, "100%", 200}, {250, "100%", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Canvas pic(201, 30);
    pic.set_scale(0, 0, 200, 30);
    pic.set_fore_colour({0, 0, 128});
    EXPECT_EQ(DrawProgressPercent(pic, c.value), c.text);
    // The bar covers the done part in the fore colour (white background, not-xor pen), the rest stays white.
    EXPECT_EQ(pic.pixel(c.bar_end_px, 29), (Rgb{0, 0, 128}));
    if (c.bar_end_px < 200) {
      EXPECT_EQ(pic.pixel(c.bar_end_px + 1, 29), (Rgb{255, 255, 255}));
    }
  }
}

}  // namespace
}  // namespace telk::platform
