// The background fit across the orders at the cross cut (Frame2): settings, INI writes and the fitted curve
// against a known smooth background.
#include <cmath>

#include <gtest/gtest.h>

#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "platform/profile.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

double sky(int x, int r) { return 40.0 + 0.15 * r + 4e-4 * r * r + 0.01 * x; }

TEST(MaskEditorBackground, FitCurrentFollowsAKnownBackground) {
  struct Case {
    int option;
    const char* method;
    const char* chunks;
    const char* iters;
    const char* chunks_shown;
    const char* iters_shown;
  } cases[] = {{9, "POLY3", "3", "0", "3", "1"}, {1, "SPLINEAPPROACH", "1", "2", "2", "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EditorFixture f(200, 230, {40, 80, 120, 160, 200}, 0.0);
    for (int x = 1; x <= 200; ++x)
      for (int r = 1; r <= 230; ++r) f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) += static_cast<float>(sky(x, r) - 10.0);
    for (int r = 1; r <= 230; ++r) f.cut.image_column[static_cast<std::size_t>(r - 1)] = f.image(100, static_cast<std::size_t>(r));
    MaskEditor& e = f.open();
    e.menu_fit_background();
    EXPECT_EQ(e.state().ToolMode, kModeFitBackground);
    EXPECT_TRUE(e.ui().frame2_visible);
    EXPECT_FALSE(e.ui().menu_enabled);
    e.click_option(c.option);
    e.click_option(5);  // median
    e.background_fit_current(c.chunks, c.iters);
    EXPECT_TRUE(f.dialogs.records().empty());
    EXPECT_EQ(e.state().ToolMode, kModeEdit);
    EXPECT_FALSE(e.ui().frame2_visible);
    EXPECT_TRUE(e.ui().menu_enabled);
    EXPECT_EQ(e.ui().text3, c.chunks_shown);
    EXPECT_EQ(e.ui().text4, c.iters_shown);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "Extraction", "MethodOfyFit", ""), c.method);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "SplineDeg_L", ""), c.chunks_shown);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "MaxIt", ""), c.iters_shown);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "SearchMinMethod", ""), "MEDIAN");
    EXPECT_EQ(e.state().YCutKnotCount, 10);  // two zones of five orders
    // Between the outermost zones the background is the known one to 1 %.
    for (int r = 40 - 9; r <= 200 + 9; ++r)
      EXPECT_NEAR(f.cut.work[static_cast<std::size_t>(r - 1)], sky(100, r), 0.01 * sky(100, r)) << r;
  }
}

TEST(MaskEditorBackground, QuitAndReopen) {
  EditorFixture f(100, 120, {30, 60, 90});
  MaskEditor& e = f.open();
  e.menu_fit_background();
  e.background_quit();
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
  EXPECT_FALSE(e.ui().frame2_visible);
  EXPECT_TRUE(e.ui().menu_enabled);
  EXPECT_TRUE(f.cut.work.empty() || f.cut.work[50] == 0.0F);
  // Too few points for the fit: a message, the background stays zero.
  e.menu_fit_background();
  for (int x = 1; x <= 100; ++x)
    for (int k = 1; k <= 3; ++k)
      for (int j : {1, 2, 6, 7}) f.table.at(x, k, j) = -50.0F;
  e.click_option(1);
  f.dialogs.answer(platform::Answer::OK);
  e.background_fit_current("5", "1");
  ASSERT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_NE(f.dialogs.texts()[0].find("could not be fitted"), std::string::npos);
  EXPECT_EQ(f.cut.work[50], 0.0F);
}

}  // namespace
}  // namespace telk::maskedit
