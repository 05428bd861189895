// Nearest-index searches checked against Python's bisect on IRAF's thorium-argon list, the fractional pixel of a
// wavelength, and the write/skip block of list lines between two marks.
#include "specbench/backend/list_lookups.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "specbench/backend/line_lists.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

const char* const kTharList = "/usr/lib/iraf/noao/lib/linelists/thar.dat";

// The nearest list line (numbered from 1; the later one on a tie) of 1000 random wavelengths, of every
// midpoint between neighbours, of every line itself and of values beyond both ends, by bisect.
const char* const kBisect = R"PY(
import bisect, random, sys
w = [0.0] + [float(l) for l in open(sys.argv[1]).read().split('\n')[1:] if l.strip()]
assert all(a < b for a, b in zip(w, w[1:]))
rng = random.Random(34)
xs = [rng.uniform(-10.0, w[-1] + 10.0) for _ in range(1000)]
xs += [(a + b) / 2 for a, b in zip(w, w[1:])] + w + [-5.0, 1e6]
for x in xs:
    i = bisect.bisect_left(w, x)
    if i == len(w): k = len(w) - 1
    elif w[i] == x or i == 0: k = i
    else: k = i if w[i] - x <= x - w[i - 1] else i - 1
    print(repr(x), k + 1)
)PY";

TEST(ListLookups, NearestListLineMatchesPythonBisectOnIrafList) {
  if (!std::filesystem::exists(kTharList)) {
    if (telk::testing::peers_required()) FAIL() << "IRAF line list missing: " << kTharList;
    GTEST_SKIP() << "IRAF line list missing";
  }
  platform::ScriptedDialogs dialogs;
  SpectrumRecord r;
  r.LineListFile = kTharList;
  LoadLineList(r, dialogs);
  ASSERT_EQ(r.ListWavelengths.size(), 3057u);
  auto py = telk::testing::run_python(kBisect, {kTharList});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  std::string x;
  int32_t expected = 0;
  int checked = 0;
  while (in >> x >> expected) {
    ASSERT_EQ(FindNearestListIndex(r, std::strtod(x.c_str(), nullptr)), expected) << x;
    ++checked;
  }
  EXPECT_EQ(checked, 1000 + 3056 + 3057 + 2);
}

TEST(ListLookups, NearestIndexBothDirectionsAndEmptyList) {
  struct Case {
    std::vector<double> scale;
    double value;
    int32_t index;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, 15, 2},  // halfway: the later one
      {{10, 20, 30, 40}, 14.9, 1},
      {{10, 20, 30, 40}, 30, 3},
      {{10, 20, 30, 40}, 5, 1},
      {{10, 20, 30, 40}, 99, 4},
      {{40, 30, 20, 10}, 15, 4},  // descending: halfway between lines 3 and 4 gives 4
      {{40, 30, 20, 10}, 26, 2},
      {{40, 30, 20, 10}, 99, 1},
      {{40, 30, 20, 10}, -1, 4},
      {{7}, 3, 1},
  };
  for (const Case& c : cases) {
    SpectrumRecord r;
    r.ListWavelengths = c.scale;
    EXPECT_EQ(FindNearestListIndex(r, c.value), c.index) << c.value << " in " << c.scale.front() << "..";
  }
  EXPECT_EQ(FindNearestListIndex(SpectrumRecord{}, 5000.0), 0);  // an empty list selects nothing
}

// One order of five pixels at 5000.0, 5000.1, ... 5000.4 A.
SpectrumRecord five_pixels() {
  SpectrumRecord r;
  r.PixelCount = 5;
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.Wavelength = Matrix<int32_t>(5, 1);
  for (int p = 1; p <= 5; ++p) r.Wavelength(p, 1) = 50000000 + 1000 * (p - 1);
  r.PlotYMin = 0;
  r.PlotYMax = 1;
  return r;
}

TEST(ListLookups, PixelOfWavelengthAndFractionalPixel) {
  const SpectrumRecord r = five_pixels();
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 49990000), 1);
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 50000500), 2);  // halfway: the later pixel
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 50002400), 3);
  EXPECT_EQ(FindPixelOfWavelength(r, 1, 50009999), 5);
  struct Case {
    double start, lambda, pixel;
  };
  const Case cases[] = {
      {1.0, 5000.05, 1.5},   {5.0, 5000.15, 2.5},   {3.7, 5000.2, 3.0},   {2.0, 5000.375, 4.75},
      {2.0, 5001.0, 5.0},    {4.0, 4999.0, 1.0},    {0.5, 5000.2, 0.5},   {5.5, 5000.2, 5.5},
  };
  for (const Case& c : cases) {
    double pixel = c.start;
    WavelengthToPixel(r, 1, c.lambda, pixel);
    EXPECT_NEAR(pixel, c.pixel, 1e-9) << c.start << " " << c.lambda;
  }
}

SpectrumRecord vald_list_on_five_pixels() {
  SpectrumRecord r = five_pixels();
  r.LineListType = "VALD";
  r.ListWavelengths = {4999.5, 5000.12, 5000.2, 5000.35};
  r.ListNames = {"'Ca 1'    ", "'Fe 1'    ", "'Ti 2'    ", "'Cr 1'    "};
  r.ListLabels = std::vector<std::string>(4);
  r.ListColumnA = {0.1f, 0.523f, 0.25f, 0.75f};
  r.ListColumnB = {1.0f, 1.5f, 0.0f, 2.125f};
  return r;
}

TEST(ListLookups, PickListLinesInRangeWritesTheWholeRunToTheListEnd) {
  SpectrumRecord r = vald_list_on_five_pixels();
  double x1 = 1.4, x2 = 4.6;  // pixels 1 and 5: 5000.0 .. 5000.4 A, the list's last line inside
  std::optional<PickRangePending> p = BeginPickListLinesInRange(r, nullptr, x1, x2);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(x1, 1.0);
  EXPECT_EQ(x2, 5.0);
  EXPECT_EQ(p->first_line, 2);
  EXPECT_EQ(p->last_line, 4);
  EXPECT_EQ(FinishPickListLinesInRange(r, *p, "YES"),
            "  3   1  5000.000  5000.400         1         5\r\n"
            " 5000.120  1.500  0.523 'Fe 1'\r\n"
            " 5000.200  0.000  0.250 'Ti 2'\r\n"
            " 5000.350  2.125  0.750 'Cr 1'\r\n");
  EXPECT_EQ(r.ListLabels, (std::vector<std::string>{"", "@", "@", "@"}));

  // A run inside the list, "skip", another list type, one pixel, no line in the range.
  r = vald_list_on_five_pixels();
  x1 = 1;
  x2 = 3;
  p = BeginPickListLinesInRange(r, nullptr, x1, x2);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->first_line, 2);
  EXPECT_EQ(p->last_line, 3);
  EXPECT_EQ(FinishPickListLinesInRange(r, *p, "NO"), "");
  r.LineListType = "WIDTH";
  EXPECT_EQ(FinishPickListLinesInRange(r, *p, "YES"), "");
  EXPECT_EQ(r.ListLabels, std::vector<std::string>(4));
  x1 = 2.4;
  x2 = 2.2;
  EXPECT_FALSE(BeginPickListLinesInRange(r, nullptr, x1, x2).has_value());
  x1 = 3;
  x2 = 4;  // 5000.2 .. 5000.3: the line at 5000.2 is not above the first mark
  EXPECT_FALSE(BeginPickListLinesInRange(r, nullptr, x1, x2).has_value());
}

}  // namespace
}  // namespace telk::specbench
