// Number texts checked against an independent peer: Python's "%.15G" / "%.7G" (C printf rules, correctly rounded)
// for the general form, numpy's float32 for the 32-bit conversion, and Python's decimal module with ROUND_HALF_UP
// on the 15-digit text of the value for the format patterns. Thousands of values over many magnitudes.
#include <gtest/gtest.h>

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::text {
namespace {

// For each value one line: hex of the value, its repr, %.15G, %.7G of float32, "#0.000", "0.0000E+000".
const char* kPeerScript = R"PY(
import random, sys
import numpy as np
from decimal import Decimal, ROUND_HALF_UP, localcontext

rng = random.Random(20261213)
values = [0.0, 0.5, -0.25, 1e-5, 1e-4, 9.99995, 2.675, 1.005, 0.125, -0.125, 1e15, 1e14, 123456789.0]
for _ in range(3000):
    kind = rng.random()
    if kind < 0.6:
        v = 10.0 ** rng.uniform(-12, 22)
    elif kind < 0.8:
        v = rng.randint(-100000, 100000) / 8.0
    else:
        v = float(rng.randint(-10**9, 10**9)) + 0.5
    if rng.random() < 0.5:
        v = -v
    values.append(v)

def half_up_fixed(v):
    d = Decimal('%.14e' % v)
    q = d.quantize(Decimal('0.001'), rounding=ROUND_HALF_UP)
    if q == 0:
        q = abs(q)
    return '{:f}'.format(q)

def half_up_exp(v):
    if v == 0:
        return '0.0000E+000'
    d = Decimal('%.14e' % v)
    with localcontext() as c:
        c.rounding = ROUND_HALF_UP
        s = '{:.4E}'.format(d)
    mant, exp = s.split('E')
    e = int(exp)
    return '%sE%s%03d' % (mant, '-' if e < 0 else '+', abs(e))

for v in values:
    f32 = float(np.float32(v)) if abs(v) < 1e30 else None
    g7 = ('%.7G' % f32) if f32 is not None else '-'
    print(v.hex(), repr(v), '%.15G' % v, g7, half_up_fixed(v), half_up_exp(v), sep='\t')
)PY";

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The peer's %G form with the zero before the point, which general_text_leading_zero must equal.
TEST(NumberTextPeer, AgreesWithPythonOnThousandsOfValues) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  auto r = telk::testing::run_python(kPeerScript);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    auto f = split_tabs(line);
    ASSERT_EQ(f.size(), 6u) << line;
    double v = 0;
    std::string_view hex = f[0];
    bool negative = hex.front() == '-';
    if (negative) hex.remove_prefix(1);
    hex.remove_prefix(2);  // "0x"
    auto res = std::from_chars(hex.data(), hex.data() + hex.size(), v, std::chars_format::hex);
    ASSERT_EQ(res.ec, std::errc()) << line;
    if (negative) v = -v;
    SCOPED_TRACE(f[1]);
    EXPECT_EQ(leading_number(f[1]), v);
    EXPECT_EQ(general_text_leading_zero(v, FloatWidth::Double), f[2]);
    if (f[3] != "-") {
      EXPECT_EQ(general_text_leading_zero(v, FloatWidth::Single), f[3]);
    }
    EXPECT_EQ(format_pattern(v, "#0.000"), f[4]);
    EXPECT_EQ(format_pattern(v, "0.0000E+000"), f[5]);
    // The form without the zero differs only in that zero.
    std::string g = general_text(v, FloatWidth::Double);
    std::string expected = f[2];
    if (expected.rfind("0.", 0) == 0) expected.erase(0, 1);
    if (expected.rfind("-0.", 0) == 0) expected.erase(1, 1);
    EXPECT_EQ(g, expected);
    ++checked;
    if (::testing::Test::HasFailure()) break;  // one clear failure rather than thousands
  }
  EXPECT_GT(checked, 3000);
}

}  // namespace
}  // namespace telk::text
