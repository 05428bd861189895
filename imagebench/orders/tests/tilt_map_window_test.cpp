// The tilt map window's logic: load, the boxes' handlers, Save map and Find&&Save on a frame of slanted lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"

#include "imagebench/orders/tilt_map_window.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/in_place_rewrite.hpp"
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


using telk::testing::rewrite_in_place_keeping_the_time;

// Save map and Find&&Save write the window's knots back over the map it loaded: after another writer changed the
// map since the load (another window's save, another process, a direct write of another size, the same size and
// time with other bytes, the map removed, a map made where none was), each is refused by name and the map keeps
// the other writer's bytes; with nothing changed each writes the window's knots.
TEST(TiltMapWindow, SavesOnlyOverTheMapItLoaded) {
  const std::string loaded_map = " 2             100 \r\n 1            20.0000       0.0100\r\n";
  const std::string other_map = " 2             100 \r\n 2            40.0000       0.0200\r\n";  // same size
  struct Change {
    const char* name;
    bool map_at_load;
    std::function<void(const std::string& map, const ApertureTable& table, const Matrix<float>& image)> make;
    bool refused;
  };
  const std::vector<Change> changes = {
      {"nothing", true, {}, false},
      {"nothing, and no map at the load", false, {}, false},
      {"another window's save",
       true,
       [](const std::string& map, const ApertureTable& table, const Matrix<float>& image) {
         TiltMapKnots theirs;
         std::int16_t xcut = 5, up = 5, down = 5, stp = 100;
         double lo = 1000, hi = 40000;
         platform::ScriptedDialogs quiet;
         TiltMapWindow other({image, table, theirs, {xcut, up, down, lo, hi, stp}, map, "", {}, {}}, quiet);
         other.load();
         theirs.append({2, 60, 0.03});
         other.save_map();
         ASSERT_TRUE(quiet.texts().empty()) << quiet.texts().front();
       },
       true},
      {"another process",
       true,
       [](const std::string& map, const ApertureTable&, const Matrix<float>&) {
         const auto r = telk::testing::run({"/bin/sh", "-c", "printf ' 2 100 \\r\\n 2 70.0 .05\\r\\n' > \"$0\"", map});
         ASSERT_EQ(r.exit_code, 0) << r.err;
       },
       true},
      {"a direct write of another size",
       true,
       [&](const std::string& map, const ApertureTable&, const Matrix<float>&) {
         telk::testing::write_file(map, other_map + " 2            50.0000       0.0200\r\n");
       },
       true},
      {"other bytes of the same size, in place, at the same time",
       true,
       [&](const std::string& map, const ApertureTable&, const Matrix<float>&) {
         rewrite_in_place_keeping_the_time(map, other_map);
       },
       true},
      {"the map removed", true,
       [](const std::string& map, const ApertureTable&, const Matrix<float>&) { std::filesystem::remove(map); }, true},
      {"a map made where none was at the load", false,
       [&](const std::string& map, const ApertureTable&, const Matrix<float>&) {
         ASSERT_TRUE(write_file_atomically(map, other_map));
       },
       true},
  };
  Matrix<float> image(100, 60, 100.0f);
  ApertureTable table;
  table.limits.resize(100, 2, 7, 0.0f);
  for (int x = 1; x <= 100; ++x) table.at(x, 1, 4) = 20, table.at(x, 2, 4) = 40;
  for (const bool find : {false, true}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(find ? "Find&&Save" : "Save map") + " after " + c.name);
      telk::testing::ScratchDir dir;
      const std::string map = (dir / "a.tilt-map").string();
      if (c.map_at_load) telk::testing::write_file(map, loaded_map);
      TiltMapKnots knots;
      std::int16_t xcut = 5, up = 5, down = 5, stp = 50;
      double lo = 1000, hi = 40000;
      platform::ScriptedDialogs dialogs;
      TiltMapWindow w({image, table, knots, {xcut, up, down, lo, hi, stp}, map, "", {}, {}}, dialogs);
      w.load();
      ASSERT_TRUE(dialogs.texts().empty());
      ASSERT_EQ(knots.count(), c.map_at_load ? 1 : 0);
      if (c.make) c.make(map, table, image);
      if (::testing::Test::HasFatalFailure()) return;
      const bool there = std::filesystem::exists(map);
      const std::string before = there ? telk::testing::read_file(map) : std::string();
      // A knot of the window's own: added by the keys, or (on a flat frame, where the search finds none) before
      // the search.
      knots.append({1, 80, 0.04});
      w.knot_added();
      if (find)
        w.find_and_save();
      else
        w.save_map();
      if (c.refused) {
        ASSERT_EQ(dialogs.texts().size(), 1u);
        EXPECT_EQ(dialogs.texts().back(), changed_on_disk_text(map));
        EXPECT_EQ(std::filesystem::exists(map), there);
        if (there) {
          EXPECT_EQ(telk::testing::read_file(map), before);
        }
      } else {
        EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front();
        EXPECT_EQ(telk::testing::read_file(map),
                  c.map_at_load ? " 2             100 \r\n"
                                  " 1            20.0000       0.0100\r\n"
                                  " 1            80.0000       0.0400\r\n"
                                : " 2             100 \r\n"
                                  " 1            80.0000       0.0400\r\n");
        // The version is now what the save left: a second save goes through.
        knots.append({2, 30, 0.02});
        w.save_map();
        EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front();
        EXPECT_NE(telk::testing::read_file(map).find(" 2            30.0000"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace telk::orders
