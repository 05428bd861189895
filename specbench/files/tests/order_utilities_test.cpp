// The nearest-index search of a 1-based Double array, checked against Python's bisect.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "specbench/files/order_utilities.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::Numbers;

struct NearestCase {
  std::vector<double> scale;  // elements 1..n
  double value;
  std::optional<int32_t> upper;
};

// The peer: bisect on the (reversed, when descending) list cut at upper; the nearer neighbour, the later one
// (in index order) on a tie; 1 for an empty range. One output line per input line "upper value | a1 a2 ...".
constexpr const char* kBisectNearest = R"(
import sys
from bisect import bisect_left
for line in sys.stdin.read().splitlines():
    head, tail = line.split('|')
    u, v = head.split()
    a = [float(x) for x in tail.split()]
    u = len(a) if u == '-' else min(int(u), len(a))
    a = a[:u]
    if not a:
        print(1); continue
    desc = a[-1] < a[0]
    s = a[::-1] if desc else a
    v = float(v)
    i = bisect_left(s, v)
    if i == 0: k = 0
    elif i == len(s): k = len(s) - 1
    elif s[i] == v: k = i
    else:
        lo, hi = i - 1, i
        dlo, dhi = v - s[lo], s[hi] - v
        # a tie goes to the later index of the original order
        if dlo < dhi: k = lo
        elif dhi < dlo: k = hi
        else: k = lo if desc else hi
    print(len(a) - k if desc else k + 1)
)";

TEST(FindNearestIndexVariant, TableAgreesWithPythonBisect) {
  const std::vector<double> up = {1.0, 2.5, 4.0, 4.5, 7.25, 10.0, 10.5, 13.0, 20.0};
  const std::vector<double> down = {6563.0, 6562.75, 6561.0, 6560.5, 6558.0, 6550.0, 6549.875};
  const std::vector<NearestCase> cases = {
      {up, -3.0, {}},     // below the first
      {up, 1.0, {}},      // the first exactly
      {up, 3.25, {}},     // halfway between 2 and 3: the later
      {up, 3.2, {}},      // nearer 2
      {up, 4.2, {}},      // nearer 4
      {up, 4.25, {}},     // halfway between 3 and 4
      {up, 10.25, {}},    // halfway between 6 and 7
      {up, 16.4, {}},     // nearer 8
      {up, 16.5, {}},     // halfway between 8 and 9
      {up, 20.0, {}},     // the last exactly
      {up, 99.0, {}},     // above the last
      {up, 13.0, {}},     // an inner element exactly
      {up, 16.0, 8},      // beyond a smaller upper: the upper
      {up, 8.0, 6},       // inside a smaller upper
      {up, 2.0, 2},
      {up, 5.0, 40},      // an upper beyond the array counts as its end
      {down, 6570.0, {}},  // descending: beyond the first
      {down, 6540.0, {}},  // beyond the last
      {down, 6562.875, {}},  // halfway between 1 and 2: the later
      {down, 6561.75, {}},   // nearer 2
      {down, 6559.25, {}},   // halfway between 4 and 5
      {down, 6554.0, {}},    // halfway between 5 and 6
      {down, 6550.0, {}},    // exactly 6
      {down, 6553.9, 5},     // beyond the upper's end
      {{5.0}, 3.0, {}},      // one element
      {{}, 3.0, {}},         // empty
      {up, 3.0, 0},          // an empty range
  };
  std::string input;
  for (const auto& c : cases) {
    char head[64];
    if (c.upper)
      std::snprintf(head, sizeof head, "%d %.17g |", *c.upper, c.value);
    else
      std::snprintf(head, sizeof head, "- %.17g |", c.value);
    input += head + Join(c.scale) + "\n";
  }
  const auto py = telk::testing::run(
      {telk::testing::python_program(), "-c", kBisectNearest}, {}, input);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> expected = Numbers(py.out);
  ASSERT_EQ(expected.size(), cases.size()) << py.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<double> one_based = {0.0};
    one_based.insert(one_based.end(), cases[i].scale.begin(), cases[i].scale.end());
    EXPECT_EQ(FindNearestIndexVariant(one_based, cases[i].value, cases[i].upper), static_cast<int32_t>(expected[i]))
        << "case " << i << " value " << cases[i].value;
  }
  // The peer's table fixes the edge cases too: halfway gives the later index, the ends give 1 and the last.
  EXPECT_EQ(expected[0], 1);
  EXPECT_EQ(expected[2], 3);
  EXPECT_EQ(expected[10], 9);
  EXPECT_EQ(expected[18], 2);
}

}  // namespace
}  // namespace telk::specbench
