// PolyLine normalisation on known continua and the continuum through marks against scipy's natural spline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/marks_files.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

std::vector<float> Floats(std::initializer_list<double> v) { return std::vector<float>(v.begin(), v.end()); }

TEST(PolyLine, ParametersAreClampedAndReturned) {
  const std::vector<float> one = {42.0f};
  int32_t segment = 4, width = 20;
  PolyLineFit fit = PolyLineContinuum(one, segment, width, 1);
  // Both parameters are passed by reference and come back as used. A segment has to be longer than
  // the line width, so 4 with width 20 becomes 21, and a width below 5 is raised to 5.
  EXPECT_EQ(segment, 21);
  EXPECT_EQ(width, 20);
  // The results are indexed by pixel number from 1, so one pixel needs two elements and element 0
  // is only padding.
  ASSERT_EQ(fit.ratio.size(), 2u);
  EXPECT_DOUBLE_EQ(fit.ratio[1], 1.0) << "one pixel is divided by its own smoothed value";
  segment = 300;
  width = 3;
  fit = PolyLineContinuum(one, segment, width, 0);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(segment, 300);
}

TEST(PolyLine, ConstantRangeGivesOnesAndARampItsLargestSmoothedValue) {
  std::vector<float> flat(200, 7.5f);
  int32_t segment = 40, width = 10;
  PolyLineFit fit = PolyLineContinuum(flat, segment, width, 5);
  for (int k = 1; k <= 200; ++k) ASSERT_DOUBLE_EQ(fit.ratio[k], 1.0) << k;
  ASSERT_GE(fit.knot_px.size(), 2u);
  EXPECT_EQ(fit.knot_px.front(), 1.0);
  // A rising ramp of 30 pixels with W 20 and L 300: phase 1 finds one knot only, so the ramp is divided by its
  // largest smoothed value, the mean of pixels 29, 30 and 30 (h = 1).
  std::vector<float> ramp(30);
  for (int i = 0; i < 30; ++i) ramp[i] = static_cast<float>(10 + i);
  segment = 300;
  width = 20;
  fit = PolyLineContinuum(ramp, segment, width, 3);
  // Empty knots and an empty continuum mark the fallback to a single divisor, so callers have to
  // check for them before indexing the continuum by pixel.
  EXPECT_TRUE(fit.knot_px.empty());
  EXPECT_TRUE(fit.continuum.empty());
  const double m = (38.0 + 39.0 + 39.0) / 3.0;
  // Pixel k holds 9 + k and the divisor is about 38.67. The ratio therefore climbs from 0.26 to
  // 1.009, slightly above 1 at the last pixel, because smoothing lowers the peak.
  for (int k = 1; k <= 30; ++k) EXPECT_DOUBLE_EQ(fit.ratio[k], (9.0 + k) / m) << k;
}

TEST(PolyLine, FollowsTheBlazeOfASyntheticStarWithinTwoPercent) {
  synth::FrameOptions options;
  options.kind = synth::FrameKind::Star;
  options.width_px = 2048;
  options.height_px = 512;
  options.order_count = 10;
  // The fit follows the highest smoothed points, so noise would lift it above the true continuum
  // and blur the two percent comparison.
  options.noise = false;
  const synth::Frame frame = synth::make_frame(options);
  const int order = 5, n = 2048;
  std::vector<float> flux(n);
  for (int x = 1; x <= n; ++x) flux[x - 1] = static_cast<float>(frame.counts(order, x));
  // L = 150 <= 0.2 x_half (x_half = 1023.5); W = 15; smoothing 5.
  int32_t segment = 150, width = 15;
  const PolyLineFit fit = PolyLineContinuum(flux, segment, width, 5);
  ASSERT_FALSE(fit.continuum.empty());
  std::vector<bool> near_line(n + 1, false);
  for (const auto& line : frame.lines) {
    if (line.order != order) continue;
    // Pixels within five sigmas plus three of a line centre are left out. A line at 1000 with a
    // sigma of 2 masks 987 to 1013.
    for (int x = static_cast<int>(line.centre_px - 5 * line.sigma_px - 3); x <= line.centre_px + 5 * line.sigma_px + 3; ++x)
      if (x >= 1 && x <= n) near_line[x] = true;
  }
  int checked = 0;
  for (int x = 513; x <= 1536; ++x) {
    if (near_line[x]) continue;
    // The true continuum is stored order after order with n pixels each, counted from 0, so order
    // 5 at pixel 513 is element 4 * 2048 + 512 = 8704.
    const double truth = frame.continuum_adu[static_cast<std::size_t>(order - 1) * n + (x - 1)];
    ASSERT_NEAR(fit.continuum[x] / truth, 1.0, 0.02) << x;
    ++checked;
  }
  // Of the 1024 pixels in the middle half of the order, enough must escape the line mask, or the
  // loop could pass having compared almost nothing.
  EXPECT_GT(checked, 200);
}

TEST(PolyLine, OrderVariantKeepsTheContinuumAndWritesTheKnotsAsMarks) {
  telk::testing::ScratchDir dir;
  SpectrumSlots slots;
  const int16_t slot = slots.append_slot();
  SpectrumRecord& r = slots.record(slot);
  std::vector<double> flux(400);
  // Every 40th pixel, starting at pixel 21, dips by 300 below a ramp that rises by 1 per pixel.
  // The envelope has to pass over these dips.
  for (int i = 0; i < 400; ++i) flux[i] = 1000.0 + i - (i % 40 == 20 ? 300.0 : 0.0);
  // This assignment replaces the whole record, so the work flux and the file path have to be set
  // after it. The path must be in place before the fit, which derives the marks file's name from
  // it.
  r = fixtures::OneOrder(flux);
  r.WorkFlux.resize(400, 1, 0.0f);
  r.FilePath = (dir / "Star.v1.fits").string();
  int32_t segment = 60, width = 10;
  ASSERT_TRUE(NormalizeOrderByPolyLine(slots, slot, segment, width, 3, true, 101, 400));
  EXPECT_EQ(r.CcmPath, (dir / "Star.v1.ccm").string());
  const auto marks = ReadOrderMarksFile(r.CcmPath, 1);
  ASSERT_TRUE(marks) << marks.status().message();
  ASSERT_GE(marks.value().count, 2.0f);
  EXPECT_EQ(marks.value().x.front(), 101.0f) << "range position 1 is pixel 101";
  // The last knot may lie up to W before the range's end (the merge keeps the earlier of two close knots).
  EXPECT_GE(marks.value().x.back(), 400.0f - 10.0f);
  EXPECT_LE(marks.value().x.back(), 400.0f);
  EXPECT_EQ(r.Flux(100, 1), 1099.0f) << "outside the range nothing changes";
  for (int k = 101; k <= 400; ++k) {
    ASSERT_GT(r.WorkFlux(k, 1), 0.0f);
    // After the call WorkFlux holds the continuum and Flux the divided spectrum. The local copy of
    // the input is needed here because the original flux has been overwritten.
    ASSERT_FLOAT_EQ(r.Flux(k, 1), static_cast<float>(flux[k - 1] / r.WorkFlux(k, 1))) << k;
  }
  // The continuum lies on the upper envelope: the unabsorbed ramp divides to 1 within the smoothing's reach.
  EXPECT_NEAR(r.Flux(250, 1), 1.0f, 0.01f);
  // Only a dot in the file name counts as the start of an extension. The one in the folder
  // "night.d" is left alone, and ".ccm" is appended.
  EXPECT_EQ(ContinuumMarksPath("/data/night.d/star"), "/data/night.d/star.ccm");
}

TEST(ContinuumMarks, SplineThroughTheMarksEqualsScipysNaturalSpline) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  telk::testing::ScratchDir dir;
  SpectrumSlots slots;
  const int16_t slot = slots.append_slot();
  SpectrumRecord& r = slots.record(slot);
  r.OrderCount = 3;
  r.PixelCount = 120;
  const auto path = dir / "star.ccm";
  const std::vector<float> x = Floats({5, 30, 52, 80, 111}), y = Floats({10, 14, 13, 17, 12});
  ASSERT_TRUE(WriteOrderMarksFile(path, slots, slot, 2, 5.0f, x, y));
  // Writing order 3 into the same file must preserve order 2, which is read back below with its
  // five marks. A single mark is too few for a curve, which the second half of the test relies on.
  ASSERT_TRUE(WriteOrderMarksFile(path, slots, slot, 3, 1.0f, Floats({9}), Floats({3})));
  auto py = telk::testing::run_python(
      "from scipy.interpolate import CubicSpline\n"
      "import numpy as np\n"
      "s = CubicSpline([5, 30, 52, 80, 111], [10, 14, 13, 17, 12], bc_type='natural')\n"
      "print(' '.join(repr(float(v)) for v in s(np.arange(5, 112))))\n");
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  platform::ScriptedDialogs dialogs;
  std::vector<float> curve(120, -1.0f);
  EXPECT_EQ(ComputeContinuumFromMarks(path, r, curve, 2, "SINGLE", false, dialogs), 5.0f);
  // The script prints one value for each pixel from 5 to 111, since arange leaves out its end,
  // 112. The loop has to cover the same range to stay in step with the stream.
  for (int k = 5; k <= 111; ++k) {
    double want;
    ASSERT_TRUE(in >> want);
    EXPECT_NEAR(curve[k - 1], want, 2e-5 * std::abs(want)) << k;
  }
  // Straight on beyond the end marks.
  EXPECT_NEAR(curve[0] - curve[1], curve[1] - curve[2], 1e-4);
  EXPECT_TRUE(dialogs.records().empty());
  std::vector<float> untouched(120, -1.0f);
  // The return value is the number of marks found, even when no curve is made. In that case the
  // curve passed in keeps its -1 values.
  EXPECT_EQ(ComputeContinuumFromMarks(path, r, untouched, 3, "SINGLE", false, dialogs), 1.0f);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "order 3 not prepared");
  EXPECT_EQ(dialogs.records()[0].caption, "WARNING");
  EXPECT_EQ(ComputeContinuumFromMarks(path, r, untouched, 3, "MULTI", false, dialogs), 1.0f);
  EXPECT_EQ(ComputeContinuumFromMarks(path, r, untouched, 1, "SINGLE", true, dialogs), 0.0f);
  // The count is still 1, so neither the "MULTI" call nor the one for order 1, which has no marks,
  // opened another dialog.
  EXPECT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(untouched, std::vector<float>(120, -1.0f));
}

TEST(ContinuumMarks, ReaderChecksTheCountsAgainstTheFile) {
  telk::testing::ScratchDir dir;
  SpectrumSlots slots;
  const int16_t slot = slots.append_slot();
  slots.record(slot).OrderCount = 2;
  const auto path = dir / "a.ccm";
  ASSERT_TRUE(WriteOrderMarksFile(path, slots, slot, 1, 3.0f, Floats({1, 2, 3}), Floats({4, 5, 6})));
  auto ok = ReadOrderMarksFile(path, 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value().x, Floats({1, 2, 3}));
  EXPECT_EQ(ok.value().y, Floats({4, 5, 6}));
  EXPECT_FALSE(ReadOrderMarksFile(path, 3)) << "the file holds two orders";
  // A count far beyond the file's marks is refused before anything is sized.
  std::string bytes = telk::testing::read_file(path);
  const float huge = 1e9f;
  // The four bytes at offset 8 are order 2's mark count, stored as a float. Order 2 has no marks
  // in this file, so any positive count promises more than the file holds.
  std::memcpy(bytes.data() + 8, &huge, 4);
  telk::testing::write_file(path, bytes);
  auto refused = ReadOrderMarksFile(path, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.status().message(), path.string() + ": fewer marks than the mark count of order 2");
  const float half = 1.5f;
  std::memcpy(bytes.data() + 8, &half, 4);
  telk::testing::write_file(path, bytes);
  // A mark count that is not a whole number is refused as well, and a file that does not exist
  // gives a failed result in the same way.
  EXPECT_FALSE(ReadOrderMarksFile(path, 2));
  EXPECT_FALSE(ReadOrderMarksFile(dir / "none.ccm", 1));
}

}  // namespace
}  // namespace telk::specbench
