// Merging, linearizing, bisectors and the restore of an order, against scipy's interpolations where they apply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::Numbers;

using fixtures::OneOrder;



// Two orders of n pixels: A from 4000 A in steps of step_a (0.0001 A), B from start_b in steps of step_b.
SpectrumRecord TwoOrders(int n, int32_t step_a, int32_t start_b, int32_t step_b) {
  SpectrumRecord r;
  r.OrderCount = 2;
  r.PixelCount = n;
  r.CurrentOrder = 1;
  r.Flux.resize(n, 2);
  r.Wavelength.resize(n, 2);
  for (int i = 1; i <= n; ++i) {
    r.Wavelength(i, 1) = 40000000 + step_a * (i - 1);
    r.Wavelength(i, 2) = start_b + step_b * (i - 1);
    // The levels of the two orders are far apart, about 1000 against 300, so a wrong weight or a
    // swapped order shows clearly in a blended point.
    r.Flux(i, 1) = static_cast<float>(1000.0 + 50.0 * std::sin(i / 7.0));
    r.Flux(i, 2) = static_cast<float>(300.0 + 0.5 * i);
  }
  return r;
}

TEST(MergeOrders, OverlapOfSixtyGridPointsFadesFromBlueToRed) {
  // B starts at 40070000, which is A's pixel 141 (40000000 + 140 x 500), and A ends at 40099500.
  // With equal steps the grid points fall on pixels of both orders, so the expected blend needs no
  // interpolation.
  SpectrumRecord r = TwoOrders(200, 500, 40070000, 500);
  // The merged order is written to these copies, in the column of the first order given. The
  // record keeps the input, which the checks below compare against.
  Matrix<float> flux = r.Flux;
  Matrix<int32_t> wl = r.Wavelength;
  platform::ScriptedDialogs dialogs;
  ASSERT_EQ(MergeOverlappingOrders(r, dialogs, 1, 2, flux, wl), -1);
  EXPECT_TRUE(dialogs.records().empty());
  // Grid points 1..140 are A's own pixels; 141..200 the overlap, W = 60.
  for (int p = 1; p <= 140; ++p) ASSERT_NEAR(flux(p, 1), r.Flux(p, 1), 2e-3) << p;
  // The weight of the blue order falls from 59/60 at q = 1 to 0 at q = 60, where the result is B's
  // pixel 60 alone.
  for (int q = 1; q <= 60; ++q) {
    const double blue = r.Flux(140 + q, 1), red = r.Flux(q, 2);
    EXPECT_NEAR(flux(140 + q, 1), blue * (60 - q) / 60.0 + red * q / 60.0, 2e-3) << q;
    EXPECT_EQ(wl(140 + q, 1), 40000000 + 500 * (139 + q));
  }
  EXPECT_NEAR(flux(141, 1), 59.0 / 60 * r.Flux(141, 1) + 1.0 / 60 * r.Flux(1, 2), 2e-3);
  EXPECT_NEAR(flux(200, 1), r.Flux(60, 2), 2e-3);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(flux(i, 2), r.Flux(i, 2)) << "order B is never changed";
}

TEST(MergeOrders, BlueGridEqualsScipyLagrangeOnTheFiveNodes) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  // B's finer step (400) sets the grid, which falls between A's nodes (500 apart).
  SpectrumRecord r = TwoOrders(200, 500, 40070000, 400);
  std::vector<double> fa;
  for (int i = 1; i <= 200; ++i) fa.push_back(r.Flux(i, 1));
  // The script slides a window of five nodes along A and evaluates the polynomial through them, in
  // units of one pixel from the middle node. The window moves on when the grid point passes its
  // fourth node, and stops when its last node is index 199, so it never leaves the data.
  auto py = telk::testing::run_python(
      "import sys, numpy as np\n"
      "from scipy.interpolate import lagrange\n"
      "f = np.array(sys.argv[1].split(), dtype=float); x = 40000000.0 + 500.0 * np.arange(200)\n"
      "out = []; i = 0; g = x[0]\n"
      "while g <= x[-1]:\n"
      "  while g > x[i + 3] and i + 4 != 199: i += 1\n"
      "  p = lagrange((x[i:i + 5] - x[i + 2]) / 500.0, f[i:i + 5])\n"
      "  out.append(p((g - x[i + 2]) / 500.0)); g += 400.0\n"
      "print(' '.join(repr(float(v)) for v in out))\n",
      {Join(fa)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> expected = Numbers(py.out);
  // A spans 99500 units, and 99500 / 400 = 248.75, so 249 grid points fit, counting the first.
  ASSERT_EQ(expected.size(), 249u);
  Matrix<float> flux = r.Flux;
  Matrix<int32_t> wl = r.Wavelength;
  platform::ScriptedDialogs dialogs;
  ASSERT_EQ(MergeOverlappingOrders(r, dialogs, 1, 2, flux, wl), -1);
  // The overlap begins at grid point 176 (40070000); before it the run is A's grid alone.
  for (int p = 1; p <= 175; ++p) {
    EXPECT_NEAR(flux(p, 1), expected[p - 1], 2e-3) << p;
    EXPECT_EQ(wl(p, 1), 40000000 + 400 * (p - 1));
  }
}

TEST(MergeOrders, NoOverlapConstantOrderAndRedderA) {
  platform::ScriptedDialogs dialogs;
  SpectrumRecord apart = TwoOrders(100, 500, 41000000, 500);
  Matrix<float> flux = apart.Flux;
  Matrix<int32_t> wl = apart.Wavelength;
  // A ends at 40049500, well below B's start at 41000000. The next call names order 3, which a
  // record of two orders does not have. Both give 0.
  EXPECT_EQ(MergeOverlappingOrders(apart, dialogs, 1, 2, flux, wl), 0);
  EXPECT_EQ(MergeOverlappingOrders(apart, dialogs, 1, 3, flux, wl), 0);
  // These orders do overlap, from 40030000 on, but B is constant. The merge is refused and the
  // output must stay as it was, compared over all 200 values (100 pixels of 2 orders).
  SpectrumRecord flat = TwoOrders(100, 500, 40030000, 500);
  for (int i = 1; i <= 100; ++i) flat.Flux(i, 2) = 7.0f;
  flux = flat.Flux;
  EXPECT_EQ(MergeOverlappingOrders(flat, dialogs, 1, 2, flux, wl), 0);
  EXPECT_TRUE(std::equal(flux.data(), flux.data() + 200, flat.Flux.data()));
  EXPECT_TRUE(dialogs.records().empty());
  // A is the redder order: only the run from A's first wavelength on is kept.
  SpectrumRecord red = TwoOrders(100, 500, 39980000, 500);
  flux = red.Flux;
  wl = red.Wavelength;
  ASSERT_EQ(MergeOverlappingOrders(red, dialogs, 1, 2, flux, wl), -1);
  EXPECT_EQ(wl(1, 1), 40000000);
  EXPECT_NEAR(flux(1, 1), 59.0 / 60 * red.Flux(41, 2) + 1.0 / 60 * red.Flux(1, 1), 2e-3);
}

TEST(Linearize, EqualsScipyNaturalCubicSpline) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  std::vector<double> flux(100), x(100);
  // The values are rounded to 32 bits first, as the record stores them, so that scipy interpolates
  // the same numbers.
  for (int i = 0; i < 100; ++i) flux[i] = static_cast<float>(1000.0 + 100.0 * std::sin(i / 5.0));
  SpectrumRecord r = OneOrder(flux);
  for (int i = 1; i <= 100; ++i) {
    // The spacing grows from 509 units at the blue end to 1097 at the red end, so putting the
    // order on an even grid really moves the points.
    r.Wavelength(i, 1) = 50000000 + 500 * i + 3 * i * i;
    x[i - 1] = r.Wavelength(i, 1);
  }
  auto py = telk::testing::run_python(
      "import sys, numpy as np\n"
      "from scipy.interpolate import CubicSpline\n"
      "x = np.array(sys.argv[1].split(), dtype=float); y = np.array(sys.argv[2].split(), dtype=float)\n"
      "g = x[0] + (x[-1] - x[0]) / (len(x) - 1) * np.arange(len(x))\n"
      "print(' '.join(repr(float(v)) for v in CubicSpline(x, y, bc_type='natural')(g)))\n",
      {Join(x), Join(flux)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> expected = Numbers(py.out);
  ASSERT_EQ(expected.size(), 100u);
  ASSERT_TRUE(LinearizeOrder(r, 1));
  // The even grid keeps both end wavelengths and the number of pixels: (50080000 - 50000503) / 99
  // = 803 units per pixel.
  const double step = (x.back() - x.front()) / 99.0;
  for (int k = 1; k <= 100; ++k) {
    EXPECT_NEAR(r.Flux(k, 1), expected[k - 1], 2e-3) << k;
    EXPECT_EQ(r.Wavelength(k, 1), static_cast<int32_t>(std::nearbyint(x.front() + step * (k - 1)))) << k;
  }
  EXPECT_EQ(r.LinearizedFlags[1], 0) << "the callers set the flag";
}

// The line is a Gaussian of depth 0.5 centred on pixel 50. Since its sides mirror each other, the
// midpoint at each level must fall on the core, whichever method finds the crossings.
TEST(Bisector, SymmetricLineAndStartingLevels) {
  std::vector<double> flux(100);
  for (int i = 1; i <= 100; ++i) flux[i - 1] = 1.0 - 0.5 * std::exp(-std::pow((i - 50) / 3.0, 2));
  SpectrumRecord r = OneOrder(flux);
  r.DividedFlags[1] = -1;
  r.ContinuumLevel = 1.0;
  // f is the flux counted from 1, with element 0 unused, as the function indexes it by pixel.
  std::vector<double> f(101, 0.0);
  for (int i = 1; i <= 100; ++i) f[i] = flux[i - 1];
  const double core = r.Wavelength(50, 1) / 10000.0;
  for (bool new_method : {true, false}) {
    SCOPED_TRACE(new_method);
    // The marks are rounded to whole pixels in the caller's variables, 34.6 to 35 and 65.2 to 65.
    double x1 = 34.6, x2 = 65.2;
    const Bisector b = ComputeLineBisector(r, nullptr, x1, x2, f, new_method);
    EXPECT_EQ(x1, 35.0);
    EXPECT_EQ(x2, 65.0);
    ASSERT_GE(b.wavelength_A.size(), 10u);
    for (std::size_t k = 0; k < b.wavelength_A.size(); ++k) {
      EXPECT_NEAR(b.wavelength_A[k], core, 1e-9) << k;
      EXPECT_NEAR(b.position_px[k], 50.0, 1e-9) << k;
    }
    // The core itself closes the list, after the levels found by crossing both sides.
    EXPECT_EQ(b.level.back(), f[50]);
    if (new_method) {
      // Levels 0 % .. 85 % and the core: pixel 49 lies at 89.5 % of the depth, so no blue pixel reaches 90 %.
      ASSERT_EQ(b.level.size(), 19u);
      EXPECT_NEAR(b.level.front(), 1.0, 1e-12);
      EXPECT_NEAR(b.level[17], 1.0 - 0.5 * 0.85, 1e-12);
    }
  }
  // The first level follows from the shallower reach of the marks: pixel 47 is already 36.8 %
  // deep, so the steps begin at 35 %, the multiple of 5 % below it.
  double x1 = 47, x2 = 60;  // the left mark at 36.8 % depth
  Bisector b = ComputeLineBisector(r, nullptr, x1, x2, f, true);
  EXPECT_NEAR(b.level.front(), 1.0 - 0.5 * 0.35, 1e-12);
  // With the left mark on the core there is no blue side to cross.
  x1 = 50;
  x2 = 60;
  b = ComputeLineBisector(r, nullptr, x1, x2, f, false);
  ASSERT_EQ(b.wavelength_A.size(), 1u) << "the core alone";
  EXPECT_EQ(b.position_px[0], 50.0);
  // The range variant sets everything outside x1 - 1..x2 + 1 to the continuum.
  x1 = 40;
  x2 = 60;
  // Pixel 30 is now deeper than the line's own core at 0.5. It lies outside 39 to 61, so it must
  // not be taken for the core.
  r.Flux(30, 1) = 0.2f;
  b = ComputeBisectorOfRange(r, nullptr, x1, x2, true);
  EXPECT_NEAR(b.position_px.back(), 50.0, 0.0);
}

TEST(Restore, ClearsTheFlagsOfTheOrderReadAndAsksForTheShift) {
  telk::testing::ScratchDir dir;
  std::vector<float> values(2 * 50);
  // Order 2 holds the second half of the file's values, 150 to 199, which is what the restore must
  // bring back.
  for (int i = 0; i < 100; ++i) values[i] = 100.0f + i;
  const auto path = dir / "star.fits";
  fixtures::WriteFloatFits(path, 50, 2, values);
  SpectrumSlots spectrum_slots;
  int16_t slot = spectrum_slots.append_slot();
  std::vector<std::string> shown;
  SpectrumLoadContext context;
  context.show = [&](std::string_view t) { shown.emplace_back(t); };
  ASSERT_TRUE(LoadFitsSpectrum(spectrum_slots, slot, path, context)) << (shown.empty() ? "" : shown[0]);
  // r refers to the record inside the slots, so the checks below see what RestoreOrderFromDisk
  // changes there.
  SpectrumRecord& r = spectrum_slots.record(slot);
  r.CurrentOrder = 1;
  // Flags are indexed by order from 1, so two orders need three elements.
  r.DividedFlags.assign(3, -1);
  r.LinearizedFlags.assign(3, -1);
  // Order 2 is overwritten in memory so that only values read again from disk can pass the checks.
  for (int i = 1; i <= 50; ++i) {
    r.Flux(i, 2) = 1.0f;
    r.Wavelength(i, 2) = 7;
  }
  platform::ScriptedDialogs dialogs;
  // With no stored shift there is nothing to ask, and the shift in use falls from 3 back to 0.
  r.StoredRvShift = 0.0;
  r.RvShiftInUse = 3.0;
  ASSERT_TRUE(RestoreOrderFromDisk(spectrum_slots, slot, 2, true, dialogs));
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_EQ(r.RvShiftInUse, 0.0);
  EXPECT_EQ(r.DividedFlags[2], 0);
  EXPECT_EQ(r.LinearizedFlags[2], 0);
  EXPECT_EQ(r.DividedFlags[1], -1) << "the shown order keeps its flags";
  EXPECT_EQ(r.LinearizedFlags[1], -1);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(r.Flux(i, 2), 150.0f + (i - 1)) << i;
  // The restored scale holds the pixel number times 10000, so pixel 10 has 100000.
  EXPECT_EQ(r.Wavelength(10, 2), 100000);
  // This velocity is 1e-4 of the speed of light in km/s, so the shift takes 10 units from 100000.
  r.StoredRvShift = 29.9792458;
  dialogs.answer(platform::Answer::Yes);
  ASSERT_TRUE(RestoreOrderFromDisk(spectrum_slots, slot, 2, true, dialogs));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Spectrum was Shifted for RV=29.9792458\r\nShift it anew?");
  EXPECT_EQ(dialogs.records()[0].caption, "Telk30");
  EXPECT_EQ(r.RvShiftInUse, 29.9792458);
  EXPECT_EQ(r.Wavelength(10, 2), 99990) << "w - v w / c with v / c = 1e-4";
  r.RvShiftInUse = 5.0;
  // After No the wavelengths stay as read from disk and the shift in use keeps its 5.0, unlike the
  // case without a stored shift, which sets it to 0.
  dialogs.answer(platform::Answer::No);
  ASSERT_TRUE(RestoreOrderFromDisk(spectrum_slots, slot, 2, true, dialogs));
  EXPECT_EQ(r.RvShiftInUse, 5.0);
  EXPECT_EQ(r.Wavelength(10, 2), 100000);
}

TEST(OrderUtilities, FlatEdgesLinesAndSorts) {
  const std::vector<float> row = {0, 0, 0, 5, 6, 2, 2};
  EXPECT_EQ(FindLeadingFlatEdge(row), 3);
  EXPECT_EQ(FindTrailingFlatEdge(row), 6);
  // A row that is flat throughout has no edge, and both searches report 0.
  const std::vector<float> flat = {4, 4, 4};
  EXPECT_EQ(FindLeadingFlatEdge(flat), 0);
  EXPECT_EQ(FindTrailingFlatEdge(flat), 0);
  double a, b;
  // a is the intercept and b the slope: (7 - 3) / (3 - 1) = 2, and 3 - 2 x 1 = 1.
  LineThroughTwoPoints(1, 3, 3, 7, a, b);
  EXPECT_DOUBLE_EQ(b, 2.0);
  EXPECT_DOUBLE_EQ(a, 1.0);
  // Two points at the same x would divide by zero; the slope is then set to 1. The 32-bit variant
  // below keeps the same rule.
  LineThroughTwoPoints(2, 3, 2, 7, a, b);
  EXPECT_EQ(b, 1.0);
  // The 32-bit line through points at pixel positions in the thousands, a few pixels apart (a knot and the
  // cursor): slope (1.02 - 0.95) / 3.25 and a line that meets both points. The 32-bit least-squares sums gave a
  // slope 36 % too steep at pixel 4000 and missed the second point by 0.0125.
  struct Row { float x1, dx; };
  for (const Row row : {Row{100.25f, 20.5f}, Row{4000.25f, 3.25f}, Row{20000.5f, 30.25f}, Row{60000.25f, 50.5f}}) {
    SCOPED_TRACE(row.x1);
    float fa = 0, fb = 0;
    const float x2 = row.x1 + row.dx;
    LineThroughTwoPointsSingle(row.x1, 0.95f, x2, 1.02f, fa, fb);
    // The rise is taken from the 32-bit constants the function receives. Their rounding, up to
    // 6e-8 on a rise of 0.07, comes close to the relative 1e-6 allowed below.
    const double rise = static_cast<double>(1.02f) - static_cast<double>(0.95f);
    EXPECT_NEAR(fb, rise / row.dx, 1e-6 * rise / row.dx);
    // The intercept carries the rounding of slope x position (a few 1e-4 at pixel 60000 in 32 bits).
    EXPECT_NEAR(fa + fb * row.x1, 0.95, 5e-4);
    EXPECT_NEAR(fa + fb * x2, 1.02, 5e-4);
  }
  float fa = 0, fb = 0;
  LineThroughTwoPointsSingle(2, 3, 2, 7, fa, fb);
  EXPECT_EQ(fb, 1.0f);
  std::vector<double> keys = {0, 5, 1, 4, 2}, carried = {0, 50, 10, 40, 20};
  // The count 4 covers elements 1 to 4, leaving element 0 out. Each carried value must follow its
  // key.
  QuickSortPairsDouble(4, keys, carried);
  EXPECT_EQ(keys, (std::vector<double>{0, 1, 2, 4, 5}));
  EXPECT_EQ(carried, (std::vector<double>{0, 10, 20, 40, 50}));
  std::vector<double> v = {0, 2, 4, 8};
  // Between elements 2 and 3 this is 4 + 0.25 x (8 - 4) = 5. An index below 1 gives element 1, not
  // a mix with element 0, and the last index gives the last element without needing one beyond it.
  EXPECT_DOUBLE_EQ(InterpolateAtFractionalIndex(v, 2.25), 5.0);
  EXPECT_DOUBLE_EQ(InterpolateAtFractionalIndex(v, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(InterpolateAtFractionalIndex(v, 3.0), 8.0);
  int32_t at = 0;
  // The maximum 9 stands at indices 2 and 3, and the first of them is reported.
  EXPECT_DOUBLE_EQ(MaxOfDoubleRange(std::vector<double>{0, 1, 9, 9, 3}, 1, 4, at), 9.0);
  EXPECT_EQ(at, 2);
  EXPECT_DOUBLE_EQ(MaxOfDoubleArray(std::vector<double>{0, -3, -1}), 0.0);
}

}  // namespace
}  // namespace telk::specbench
