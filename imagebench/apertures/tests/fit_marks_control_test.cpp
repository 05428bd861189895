// Tests of the fit-marks tool window's state: degree texts, commands observed by the editor, placement.
#include <gtest/gtest.h>

#include "imagebench/apertures/fit_marks_control.hpp"

namespace telk::apertures {
namespace {

TEST(FitMarksControl, DegreeTextsAndObservedCommands) {
  FitMarksControl control(3, false);
  int fits = 0, leaves = 0;
  std::vector<int> degrees;
  control.on_fit = [&] {
    ++fits;
    // Reading the degree inside the callback checks that the control has already stored the new
    // one when it calls on_fit.
    degrees.push_back(control.degree());
  };
  control.on_leave = [&] { ++leaves; };
  struct Case {
    const char* typed;
    const char* shown;
  };
  // One control runs all the cases, so their order matters: 2.5 gives 2 and 3.5 gives 4 (ties go
  // to the even number), then "abc" and "" keep that 4.
  for (const Case& c : {Case{"0", "1"}, Case{"-3", "1"}, Case{"2.5", "2"}, Case{"3.5", "4"}, Case{"abc", "4"},
                        Case{"", "4"}, Case{" 7x", "7"}})
    EXPECT_EQ(control.fit(c.typed), c.shown) << c.typed;
  EXPECT_EQ(fits, 7);
  EXPECT_EQ(degrees, (std::vector<int>{1, 1, 2, 4, 4, 4, 7}));
  EXPECT_EQ(control.last_command(), FitMarksCommand::Fit);
  EXPECT_EQ(leaves, 0);
  control.set_residual(true);
  EXPECT_TRUE(control.residual());
  control.leave();
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(control.last_command(), FitMarksCommand::Leave);
  EXPECT_EQ(static_cast<int>(FitMarksCommand::Fit), 6);
  EXPECT_EQ(FitMarksControl(0).degree(), 1);
}

TEST(FitMarksControl, PlacementOnTheEditorOrTheScreen) {
  const WindowBox centred = FitMarksWindowPlacement({100, 200, 800, 600}, 320, 52, 1920, 1080);
  EXPECT_EQ(centred.left, 100 + 400 - 160);
  EXPECT_EQ(centred.top, 200 + 300 - 26);
  // Each axis falls back on its own. The top would be -300 + 50 - 26 = -276, above the screen, so
  // it is centred on the screen at 514, while the left stays at 100 + 400 - 160 = 340.
  const WindowBox high = FitMarksWindowPlacement({100, -300, 800, 100}, 320, 52, 1920, 1080);
  EXPECT_EQ(high.top, (1080 - 52) / 2);
  EXPECT_EQ(high.left, 340);
  const WindowBox left = FitMarksWindowPlacement({-700, 200, 800, 600}, 320, 52, 1920, 1080);
  EXPECT_EQ(left.left, (1920 - 320) / 2);
}

}  // namespace
}  // namespace telk::apertures
