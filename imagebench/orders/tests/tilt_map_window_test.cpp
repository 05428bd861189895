// The tilt map window's logic: load, the boxes' handlers, Save map and Find&&Save on a frame of slanted lines.
#include <gtest/gtest.h>

#include <cmath>

#include "imagebench/orders/tilt_map_window.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

TEST(TiltMapWindow, LoadHandlersSaveAndFind) {
  // Two orders at rows 100 and 200 of a 400-column frame, with lines tilted by 0.04 columns per row every 80
  // columns.
  Matrix<float> image(400, 300, 100.0f);
  for (int x = 1; x <= 400; ++x)
    for (int y = 1; y <= 300; ++y)
      for (const double row : {100.0, 200.0})
        for (int line = 1; line <= 4; ++line) {
          const double lx = 80.5 * line + 0.04 * (y - row);
          if (std::abs(y - row) <= 12) image(x, y) += static_cast<float>(6000 * std::exp(-0.5 * std::pow((x - lx) / 1.3, 2)));
        }
  ApertureTable table;
  table.limits.resize(400, 2, 7, 0.0f);
  for (int x = 1; x <= 400; ++x) table.at(x, 1, 4) = 100, table.at(x, 2, 4) = 200;
  TiltMapKnots knots;
  std::int16_t xcut = 5, up = 5, down = 5, stp = 100;
  double lo = 1000, hi = 40000;
  telk::testing::ScratchDir dir;
  const std::string map = (dir / "a.tilt-map").string();
  telk::testing::write_file(map, " 2             400 \r\n 1            80.5000       0.0400\r\n");
  platform::ScriptedDialogs dialogs;
  int refreshed = 0;
  TiltMapWindow w({image, table, knots, {xcut, up, down, lo, hi, stp}, map, (dir / "a.tilt-rez").string(),
                   [&] { ++refreshed; }, {}},
                  dialogs);
  w.load();
  EXPECT_EQ(knots.count(), 1);
  EXPECT_EQ(w.knots_label, "Tilt Map: 1 knots");
  EXPECT_EQ(w.texts.min_limit, "1000");
  EXPECT_FALSE(w.save_enabled);
  w.change_x_width("-7");
  EXPECT_EQ(xcut, 7);
  w.change_x_width("2");
  EXPECT_EQ(xcut, 3);
  w.change_x_width("5");
  w.initialize();
  EXPECT_EQ(knots.count(), 0);
  EXPECT_EQ(w.knots_label, " Tilt Map: 0 knots");
  w.texts.span_up = "10";
  w.texts.span_down = "10";
  w.find_and_save();
  // Four blocks per order (1-100, 101-200, 201-300, 301-400), each holding one line.
  ASSERT_EQ(knots.count(), 8) << (dialogs.texts().empty() ? "" : dialogs.texts().back());
  for (int i = 1; i <= 8; ++i) {
    EXPECT_NEAR(knots.knot(i).tilt, 0.04, 0.004) << i;
    EXPECT_NEAR(knots.knot(i).column, 80.5 * ((i - 1) % 4 + 1), 0.1) << i;
  }
  EXPECT_EQ(knots.knot(5).order, 2);
  EXPECT_EQ(w.knots_label, "Tilt Map: 8 knots");
  EXPECT_EQ(refreshed, 2);
  auto read = ReadTiltMap(map);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->knots.size(), 8u);
}

TEST(TiltMapWindow, NoMaskRefusesSaveAndSearch) {
  Matrix<float> image(100, 100, 1.0f);
  ApertureTable none;
  TiltMapKnots knots;
  knots.append({1, 50, 0.1});
  std::int16_t xcut = 5, up = 5, down = 5, stp = 100;
  double lo = 1000, hi = 40000;
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  TiltMapWindow w({image, none, knots, {xcut, up, down, lo, hi, stp}, (dir / "a.tilt-map").string(), "", {}, {}},
                  dialogs);
  w.save_map();
  w.find_and_save();
  EXPECT_EQ(dialogs.texts().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.tilt-map"));
  w.texts.block = "0";
  EXPECT_EQ(knots.count(), 1);
}

}  // namespace
}  // namespace telk::orders
