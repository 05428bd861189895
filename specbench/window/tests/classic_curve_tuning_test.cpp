// The factor and step arithmetic of telk20t's tuning bar.
#include "specbench/window/classic_curve_tuning.hpp"

#include <gtest/gtest.h>

namespace telk::specbench {
namespace {

TEST(ClassicCurveTuning, FactorsAndSteps) {
  ClassicCurveTuning t;
  EXPECT_EQ(t.step_text(), "0.1");
  // Mode 2 moves curve 1's factor, mode 3 curve 2's; any other mode neither.
  EXPECT_TRUE(t.up());
  EXPECT_DOUBLE_EQ(t.factor1, 1.1);
  EXPECT_DOUBLE_EQ(t.factor2, 1.0);
  t.mode = 3;
  EXPECT_TRUE(t.down());
  EXPECT_DOUBLE_EQ(t.factor2, 0.9);
  t.mode = 0;
  EXPECT_FALSE(t.up());
  EXPECT_FALSE(t.down());
  EXPECT_DOUBLE_EQ(t.factor1, 1.1);
  EXPECT_DOUBLE_EQ(t.factor2, 0.9);
  // "Dn" on 0.005 with a step of 0.01 gives 0.001; on 0.02 it gives 0.01.
  t.mode = 2;
  t.step = 0.01;
  t.factor1 = 0.005;
  t.down();
  EXPECT_DOUBLE_EQ(t.factor1, 0.001);
  t.factor1 = 0.02;
  t.down();
  EXPECT_DOUBLE_EQ(t.factor1, 0.01);
  // The step stays within 0.001..1000 and the bar shows it.
  struct Case {
    double from;
    bool raise;
    const char* shown;
  };
  for (const Case& c : {Case{1000.0, true, "1000"}, Case{100.0, true, "1000"}, Case{0.001, false, "0.001"},
                        Case{0.01, false, "0.001"}, Case{0.1, true, "1"}, Case{0.1, false, "0.01"},
                        Case{600.0, true, "1000"}, Case{0.005, false, "0.001"}}) {
    SCOPED_TRACE(c.from);
    t.step = c.from;
    c.raise ? t.raise_step() : t.lower_step();
    EXPECT_EQ(t.step_text(), c.shown);
  }
}

}  // namespace
}  // namespace telk::specbench
