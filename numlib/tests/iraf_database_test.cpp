#include "numlib/include/iraf_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"
#include "tools/testsupport/test_support.hpp"

namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

// One record as IRAF's aperture tools write it (tab-indented, optional background block).
std::string record(const std::string& centre, const std::string& low, const std::string& high,
                   const std::string& sample, const std::vector<std::string>& curve) {
  std::string r = "begin\taperture frame 1 " + centre + "\n\timage\tframe\n\taperture\t1\n\tbeam\t1\n";
  r += "\tcenter\t" + centre + "\n\tlow\t" + low + "\n\thigh\t" + high + "\n";
  if (!sample.empty()) {
    r += "\tbackground\n\t\txmin -22.\n\t\txmax 22.\n\t\tfunction chebyshev\n\t\torder 1\n";
    r += "\t\tsample " + sample + "\n\t\tnaverage -3\n\t\tniterate 0\n\t\tlow_reject 3.\n\t\thigh_reject 3.\n";
    r += "\t\tgrow 0.\n";
  }
  r += "\taxis\t1\n\tcurve\t" + std::to_string(curve.size()) + "\n";
  for (const auto& v : curve) r += "\t\t" + v + "\n";
  return r + "\n";
}

const std::string kComment = "# Sun 07:49:12 13-Dec-2026\n";

int16_t count(const std::string& path) { return GETIRAFMASK_NORDERS(path.data(), static_cast<int32_t>(path.size())); }

// Reads `orders` records at `pixels` pixels; the output starts filled with -1.
std::vector<float> read(const std::string& path, int16_t flag, int16_t pixels, int16_t orders) {
  std::vector<float> out(static_cast<size_t>(pixels) * orders * 7, -1.0f);
  READIRAFMASK_APERTURES(&flag, &pixels, &orders, out.data(), path.data(), static_cast<int32_t>(path.size()));
  return out;
}

// Limit l (1..7) of pixel x (1-based) of order m (1-based).
float limit(const std::vector<float>& out, int pixels, int orders, int x, int m, int l) {
  return out[static_cast<size_t>(l - 1) * pixels * orders + static_cast<size_t>(m - 1) * pixels + (x - 1)];
}

class IrafDatabase : public ::testing::Test {
 protected:
  void SetUp() override { telk95_clear_failure(); }
  void TearDown() override { telk95_clear_failure(); }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    write_file(path, text);
    return path;
  }
  ScratchDir dir;
};

const std::vector<std::string> kFlat = {"1.", "1.", "1.", "2048.", "0."};

TEST_F(IrafDatabase, CountsRecordsOfADatabaseOnly) {
  const std::string r = record("512. 300.", "-5. -6.", "5. 6.", "-22:-15,15:22", kFlat);
  EXPECT_EQ(count(file("apthree", kComment + r + kComment + r + kComment + r)), 3);
  EXPECT_EQ(count(file("nocomment", r + kComment + r)), 0);
  EXPECT_EQ(count(file("crlf", "# x\r\nbegin\r\n\r\nbegin\r\n")), 2);
  EXPECT_EQ(count(file("hashonly", "#x\nbegin\n")), 0);
  EXPECT_EQ(count(file("empty", "")), 0);
  EXPECT_EQ(telk95_failed(), 0);
  EXPECT_EQ(count((dir / "missing").string()), 0);
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_NE(std::string(telk95_failure_text()).find("missing"), std::string::npos);
}

TEST_F(IrafDatabase, AxisFlagChoosesTheCoordinateOfCentreAndLimits) {
  const std::string path =
      file("apflat", kComment + record("512. 300.", "-5. -6.", "5. 6.", "-22:-15,15:22", kFlat));
  struct Case { int16_t flag; std::vector<float> limits; };
  for (const auto& c : {Case{0, {278, 285, 294, 300, 306, 315, 322}}, Case{1, {490, 497, 507, 512, 517, 527, 534}},
                        Case{-3, {490, 497, 507, 512, 517, 527, 534}}}) {
    SCOPED_TRACE(c.flag);
    auto out = read(path, c.flag, 5, 1);
    ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
    for (int x = 1; x <= 5; ++x)
      for (int l = 1; l <= 7; ++l) EXPECT_EQ(limit(out, 5, 1, x, 1, l), c.limits[l - 1]) << x << " " << l;
  }
}

TEST_F(IrafDatabase, EvaluatesTheFourCurveTypes) {
  struct Case {
    const char* name;
    std::vector<std::string> curve;
    int pixels;
    std::vector<std::pair<int, double>> at;  // pixel, offset from the centre
    double tolerance;
  };
  const Case cases[] = {
      // Chebyshev of 2 terms over 1..2048: -10 at pixel 1, +10 at 2048, about 0 in the middle.
      {"chebyshev", {"1.", "2.", "1.", "2048.", "0.", "10."}, 2048, {{1, -10}, {2048, 10}, {1024, -10.0 / 2047}}, 1e-5},
      // Chebyshev of 3 terms: T2(n) = 2n^2 - 1; n = 0 in the middle of 1..3.
      {"chebyshev3", {"1.", "3.", "1.", "3.", "1.", "2.", "3."}, 3, {{1, 1 - 2 + 3}, {2, 1 - 3}, {3, 1 + 2 + 3}}, 1e-6},
      // Legendre of 3 terms: P2(n) = (3n^2 - 1) / 2.
      {"legendre", {"2.", "3.", "1.", "3.", "1.", "2.", "4."}, 3, {{1, 1 - 2 + 4}, {2, 1 - 2}, {3, 1 + 2 + 4}}, 1e-6},
      // Legendre of 4 terms at n = 0.5 (pixel 4 of 1..5): P3(n) = (5n^3 - 3n) / 2 = -0.4375, P2 = -0.125.
      {"legendre4", {"2.", "4.", "1.", "5.", "0.", "0.", "2.", "8."}, 5, {{4, 2 * -0.125 + 8 * -0.4375}}, 1e-6},
      // Cubic spline, 1 piece: equal coefficients sum to 6 times their value; at the middle (a = b = 1/2) the
      // weights are 1/8, 23/8, 23/8, 1/8.
      {"spline3", {"3.", "1.", "1.", "3.", "2.", "2.", "2.", "2."}, 3, {{1, 12}, {3, 12}}, 1e-5},
      {"spline3mid", {"3.", "1.", "1.", "3.", "8.", "0.", "0.", "0."}, 3, {{2, 1}, {1, 8}, {3, 0}}, 1e-5},
      // Linear spline of 1 piece over 1..1001: 0, 50 and 100 at pixels 1, 501 and 1001 (the last pixel uses the
      // last piece, not a coefficient beyond the curve).
      {"spline1", {"4.", "1.", "1.", "1001.", "0.", "100."}, 1001, {{1, 0}, {501, 50}, {1001, 100}}, 1e-4},
      // Two pieces; pixels beyond xmax continue the last piece.
      {"spline1x", {"4.", "2.", "1.", "3.", "0.", "10.", "30."}, 5, {{2, 10}, {3, 30}, {4, 50}, {5, 70}}, 1e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(std::string("ap") + c.name, kComment + record("7. 100.", "-5. -6.", "5. 6.", "", c.curve));
    const auto pixels = static_cast<int16_t>(c.pixels);
    auto out = read(path, 0, pixels, 1);
    ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
    for (auto [x, offset] : c.at) {
      SCOPED_TRACE(x);
      const float t = limit(out, pixels, 1, x, 1, 4);
      EXPECT_NEAR(t - 100.0, offset, c.tolerance);
      EXPECT_EQ(limit(out, pixels, 1, x, 1, 3), t - 6.0f);
      EXPECT_EQ(limit(out, pixels, 1, x, 1, 5), t + 6.0f);
      // No background block: the background limits sit on the trace.
      for (int l : {1, 2, 6, 7}) EXPECT_EQ(limit(out, pixels, 1, x, 1, l), t);
    }
  }
}

TEST_F(IrafDatabase, ReadsTheWorkbenchsOwnRecordLayout) {
  // The workbench writes "begin" and three blanks, integer items with blanks around them, real items without a
  // digit before the point (" -.5 "), the two sample zones separated by a blank instead of a comma, and the curve
  // numbers as "1." and "0.500000". Unrotated: the centre and the limits are the second values (flag 0); rotated:
  // the first (flag 1). Chebyshev 0 + 2 n + 0.5 (2 n^2 - 1) over 1..2048 is -1.5 at pixel 1 and 2.5 at 2048.
  auto write = [&](const std::string& name, bool rotated) {
    const std::string centre = rotated ? "512.3456 1024." : "1024. 512.3456";
    const std::string low = rotated ? "-.5  -1023." : "-1023. -.5 ";
    const std::string high = rotated ? " 6.25  1024." : "1024.  6.25 ";
    std::string r = "# 09:30 13.12.2026\n";
    r += "begin   aperture star  3  " + centre + "\n\timage   star\n\taperture\t 3 \n\tbeam     3 \n";
    r += "\tcenter  " + centre + "\n\tlow     " + low + "\n\thigh    " + high + "\n\tbackground\n";
    r += "\t\txmin -22 \n\t\txmax  22 \n\t\tfunction chebyshev\n\t\torder  1 \n";
    r += "\t\tsample -22.00000:-15.00000 15.00000:22.00000\n\t\tnaverage -3\n\t\tniterate 0\n";
    r += "\t\tlow_reject 3.\n\t\thigh_reject 3.\n\t\tgrow 0.\n";
    r += std::string("\taxis\t") + (rotated ? "1" : "2") + "\n\tcurve\t7\n";
    r += "\t\t1.\n\t\t3.\n\t\t1.\n\t\t2048.\n\t\t0.000000\n\t\t2.000000\n\t\t0.500000\n\n";
    return file(name, r);
  };
  struct Case { const char* name; bool rotated; int16_t flag; };
  for (const auto& c : {Case{"apstar", false, 0}, Case{"apstar_rot", true, 1}}) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.rotated);
    ASSERT_EQ(count(path), 1);
    auto out = read(path, c.flag, 2048, 1);
    ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
    const std::vector<double> at1 = {488.8456, 495.8456, 510.3456, 510.8456, 517.0956, 525.8456, 532.8456};
    const std::vector<double> at2048 = {492.8456, 499.8456, 514.3456, 514.8456, 521.0956, 529.8456, 536.8456};
    for (int l = 1; l <= 7; ++l) {
      EXPECT_NEAR(limit(out, 2048, 1, 1, 1, l), at1[l - 1], 1e-3) << l;
      EXPECT_NEAR(limit(out, 2048, 1, 2048, 1, l), at2048[l - 1], 1e-3) << l;
    }
  }
}

TEST_F(IrafDatabase, UnknownCurveTypeLeavesTheCallersLimits) {
  const std::string path = file("apmixed", kComment + record("1. 10.", "-1. -1.", "1. 1.", "-3:-2,2:3", {"7.", "1.", "1.", "5.", "0."}) +
                                               kComment + record("1. 20.", "-1. -1.", "1. 1.", "-3:-2,2:3", kFlat));
  auto out = read(path, 0, 4, 2);
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  for (int x = 1; x <= 4; ++x) {
    for (int l = 1; l <= 7; ++l) EXPECT_EQ(limit(out, 4, 2, x, 1, l), -1.0f);
    EXPECT_EQ(limit(out, 4, 2, x, 2, 4), 20.0f);
    EXPECT_EQ(limit(out, 4, 2, x, 2, 1), 17.0f);
    EXPECT_EQ(limit(out, 4, 2, x, 2, 7), 23.0f);
  }
}

TEST_F(IrafDatabase, MalformedRecordsAreRefusedAndChangeNothing) {
  const std::string good = record("1. 10.", "-1. -1.", "1. 1.", "-3:-2,2:3", kFlat);
  struct Case { const char* name; std::string text; const char* says; };
  std::string truncated = good.substr(0, good.find("2048."));
  std::string no_number = good;
  no_number.replace(no_number.find("-1. -1."), 7, "-1. x");
  std::string nan_count = good;
  nan_count.replace(nan_count.find("\tcurve\t") + 7, std::to_string(kFlat.size()).size(), "nan");
  std::string one_range = good;
  one_range.replace(one_range.find("-3:-2,2:3"), 9, "-3:-2");
  const Case cases[] = {
      {"truncated", kComment + good + kComment + truncated, "record 2"},
      {"fewer", kComment + good, "record 2"},
      {"nonumber", kComment + good + kComment + no_number, "not a number"},
      {"onerange", kComment + good + kComment + one_range, "sample"},
      {"fewcoef", kComment + good + kComment + record("1. 10.", "-1. -1.", "1. 1.", "", {"1.", "5.", "1.", "9.", "1."}),
       "coefficients"},
      {"fewspline", kComment + good + kComment + record("1. 10.", "-1. -1.", "1. 1.", "", {"3.", "2.", "1.", "9.", "1.", "1.", "1.", "1."}),
       "coefficients"},
      {"hugecount", kComment + good + kComment + record("1. 10.", "-1. -1.", "1. 1.", "", std::vector<std::string>(1001, "1.")),
       "curve count"},
      {"nancount", kComment + good + kComment + nan_count, "curve count"},
      {"zerorange", kComment + good + kComment + record("1. 10.", "-1. -1.", "1. 1.", "", {"1.", "1.", "5.", "5.", "1."}),
       "xmax"},
      {"zeroorder", kComment + good + kComment + record("1. 10.", "-1. -1.", "1. 1.", "", {"4.", "0.", "1.", "5.", "1."}),
       "order"},
      {"hugeorder", kComment + good + kComment + record("1. 10.", "-1. -1.", "1. 1.", "", {"1.", "1e30", "1.", "5.", "1."}),
       "order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    telk95_clear_failure();
    const std::string path = file(std::string("ap") + c.name, c.text);
    auto out = read(path, 0, 4, 2);
    EXPECT_EQ(telk95_failed(), 1);
    const std::string text = telk95_failure_text();
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(out, std::vector<float>(out.size(), -1.0f));  // the first, good record was not written either
  }
}

// Lines that IRAF adds to some records ("title" after "begin" when apall names its apertures from a table) and
// lines of other versions are passed over: the records are read by their words, not their places. Each variant
// must give exactly the limits of the plain database.
TEST_F(IrafDatabase, ExtraLinesAreSkippedAndRecordLinesFoundByTheirWords) {
  const std::vector<std::string> curve = {"1.", "3.", "1.", "9.", "0.5", "2.", "-0.25"};
  const std::string r1 = record("3. 40.", "-2. -4.5", "2. 5.25", "-12:-8,7:11", curve);
  const std::string r2 = record("3. 80.", "-2. -3.", "2. 3.", "", kFlat);
  const std::string plain = kComment + r1 + kComment + r2;
  auto after = [](std::string text, const std::string& anchor, const std::string& insert) {
    const std::size_t at = text.find(anchor);
    EXPECT_NE(at, std::string::npos) << anchor;
    return text.insert(text.find('\n', at) + 1, insert);
  };
  auto swap_lines = [](std::string text, const std::string& a, const std::string& b) {
    const std::size_t pa = text.find(a), pb = text.find(b);
    EXPECT_TRUE(pa != std::string::npos && pb != std::string::npos && pa < pb);
    const std::string la = text.substr(pa, text.find('\n', pa) + 1 - pa);
    const std::string lb = text.substr(pb, text.find('\n', pb) + 1 - pb);
    text.replace(pb, lb.size(), la);
    return text.replace(pa, la.size(), lb);
  };
  // A title longer than 80 characters holding the words of other lines (and "begin" past its first column).
  const std::string long_title = "\ttitle\tcenter 1 2 low 3 4 high background sample 1:2,3:4 curve 9 begin " +
                                 std::string(90, 'x') + "\n";
  struct Case { const char* name; std::string text; };
  const Case cases[] = {
      {"titles", after(after(plain, "begin\taperture frame 1 3. 40.", "\ttitle\tH alpha, order 1\n"),
                       "begin\taperture frame 1 3. 80.", "\ttitle\tOrder 2\n")},
      {"longtitle", after(plain, "begin\taperture frame 1 3. 40.", long_title)},
      {"unknown", after(after(after(plain, "\tbeam\t1", "\tnewkey\t7 8 9\n\n"), "\t\tgrow 0.", "\t\textra 1\n"),
                        "\taxis\t1", "\tcomment\tlow 1 2\n")},
      // Within the block, "low_reject" before "sample" and before "low" of the next record must not be "low".
      {"reordered", swap_lines(swap_lines(plain, "\tlow\t-2. -4.5", "\thigh\t2. 5.25"), "\t\tsample", "\t\tlow_reject")},
      {"crlf", [&] {
         std::string t;
         for (char c : after(plain, "begin\taperture frame 1 3. 40.", "\ttitle\tcr lf\n")) {
           if (c == '\n') t += '\r';
           t += c;
         }
         return t;
       }()},
  };
  const auto expected = read(file("applain", plain), 0, 9, 2);
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  // Independent check of the plain reading: pixel 5 is the middle of 1..9 (n = 0: T0 - T2 = 0.5 + 0.25).
  EXPECT_NEAR(limit(expected, 9, 2, 5, 1, 4), 40.75, 1e-6);
  EXPECT_NEAR(limit(expected, 9, 2, 5, 1, 1), 28.75, 1e-5);
  EXPECT_NEAR(limit(expected, 9, 2, 5, 1, 5), 46.0, 1e-5);
  EXPECT_EQ(limit(expected, 9, 2, 5, 2, 7), 80.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(std::string("ap") + c.name, c.text);
    EXPECT_EQ(count(path), 2);
    const auto out = read(path, 0, 9, 2);
    ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
    EXPECT_EQ(out, expected);
  }
}

TEST_F(IrafDatabase, RecordsWithoutTheirLinesAreRefused) {
  const std::string good = record("1. 10.", "-1. -1.", "1. 1.", "-3:-2,2:3", kFlat);
  auto without = [&](const std::string& line) {
    std::string r = good;
    const std::size_t at = r.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    return r.erase(at, r.find('\n', at) + 1 - at);
  };
  struct Case { const char* name; std::string text; const char* says; };
  const Case cases[] = {
      // The next record's "begin" ends a record that has no high and no curve yet.
      {"nohigh", kComment + good.substr(0, good.find("\thigh")) + kComment + good,
       "record 1 (line 8) ends within the record"},
      {"nosample", kComment + good + kComment + without("\t\tsample"), "record 2 (line 47) has no two background"},
      {"nocurve", kComment + good + kComment + good.substr(0, good.find("\tcurve")),
       "record 2 (line 47) ends before its curve"},
      {"curvefirst", kComment + good + kComment + without("\tcenter\t") + "\tcenter\t1. 2.\n", "has its curve before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    telk95_clear_failure();
    const std::string path = file(std::string("ap") + c.name, c.text);
    auto out = read(path, 0, 4, 2);
    EXPECT_EQ(telk95_failed(), 1);
    const std::string text = telk95_failure_text();
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(out, std::vector<float>(out.size(), -1.0f));
  }
}

// The independent evaluation of IRAF databases: limits 1..7 at pixels 1..argv[1], in double precision, for each
// database path and axis flag that follow; records and their lines found by their first words.
const char* const kIndependentEvaluation = R"PY(
import sys, numpy as np
from numpy.polynomial import chebyshev, legendre
from scipy.interpolate import BSpline
npix = int(sys.argv[1])
x = np.arange(1, npix + 1, dtype=float)
for path, first in zip(sys.argv[2::2], sys.argv[3::2]):
  first = first == '1'
  lines = open(path).read().split('\n')
  k = 0
  while k < len(lines):
      if not lines[k].startswith('begin'):
          k += 1; continue
      rec = {}
      k += 1
      while k < len(lines) and not lines[k].startswith('begin'):
          w = lines[k].split()
          if w and w[0] in ('center', 'low', 'high'):
              rec[w[0]] = float(w[1] if first else w[2])
          elif w and w[0] == 'sample':
              rec['sample'] = [float(v) for v in w[1].replace(':', ',').split(',')]
          elif w and w[0] == 'curve':
              n = int(w[1]); vals = [float(lines[k + 1 + j]) for j in range(n)]; k += n
              rec['curve'] = vals
          k += 1
      vals = rec['curve']
      ftype, order, xmin, xmax = int(vals[0]), int(vals[1]), vals[2], vals[3]
      c = np.array(rec['curve'][4:])
      if ftype in (1, 2):
          nx = (2 * x - (xmax + xmin)) / (xmax - xmin)
          terms = (chebyshev.chebval if ftype == 1 else legendre.legval)(nx, c[:order])
      else:
          deg = 3 if ftype == 3 else 1
          h = (xmax - xmin) / order
          knots = xmin + h * np.arange(-deg, order + deg + 1)
          # The database's cubic basis functions are six times the uniform cubic B-splines.
          terms = BSpline(knots, c[:order + deg] * (6.0 if deg == 3 else 1.0), deg, extrapolate=True)(x)
      t = rec['center'] + terms
      s = rec.get('sample', [0, 0, 0, 0])
      limits = [t + s[0], t + s[1], t + rec['low'], t, t + rec['high'], t + s[2], t + s[3]]
      for l in limits:
          print(' '.join(repr(float(v)) for v in l))
)PY";

// apall names the apertures from an aperture identification table and writes a "title" line into each record;
// such a database must give what IRAF's database of the same frame without the table gives, and what the
// independent evaluation gives.
TEST_F(IrafDatabase, ReadsApallDatabasesWithTitles) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  write_file(dir / "apid.txt",
             "1 1 H alpha\n2 2 Order two\n3 3 A title longer than the eighty characters that IRAF keeps of it, "
             "cut by IRAF itself\n4 4 Na D\n5 5 Five\n6 6 Six\n");
  std::string script = "noao\nartdata\n"
                       "mkechelle (\"ech\", ncols=120, nlines=256, norders=6, make=yes, list=no, comments=no)\n"
                       "imcopy (\"ech\", \"plain\", verbose=no)\n"
                       "imred\nechelle\n";
  for (const std::string image : {"ech", "plain"})
    script += "apall (\"" + image + "\", output=\"\", apertures=\"\", references=\"\", interactive=no, find=yes, "
              "recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=no, review=no, nfind=5, "
              "lower=-4., upper=4., t_function=\"chebyshev\", t_order=4, b_sample=\"-10:-6,6:10\", apidtable=\"" +
              (image == "ech" ? "apid.txt" : "") + "\")\n";
  auto iraf = telk::testing::run_iraf(script, dir.path());
  ASSERT_EQ(iraf.exit_code, 0) << iraf.out << iraf.err;
  const std::string titled = (dir / "database" / "apech").string(), plain = (dir / "database" / "applain").string();
  const std::string text = telk::testing::read_file(titled);
  for (const char* title : {"\ttitle\tH alpha\n", "\ttitle\tOrder two\n", "\ttitle\tNa D\n", "\ttitle\tFive\n"})
    EXPECT_NE(text.find(title), std::string::npos) << title << " in\n" << text;
  EXPECT_EQ(telk::testing::read_file(plain).find("\ttitle"), std::string::npos);

  auto py = telk::testing::run_python(kIndependentEvaluation, {"256", titled, "1"});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  ASSERT_EQ(count(titled), 5);
  ASSERT_EQ(count(plain), 5);
  const auto ours = read(titled, 1, 256, 5);
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  const auto without_table = read(plain, 1, 256, 5);
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  for (int m = 1; m <= 5; ++m)
    for (int l = 1; l <= 7; ++l)
      for (int x = 1; x <= 256; ++x) {
        double expected = NAN;
        ASSERT_TRUE(in >> expected) << "order " << m << " limit " << l;
        ASSERT_NEAR(limit(ours, 256, 5, x, m, l), expected, 1e-3) << "order " << m << " limit " << l << " pixel " << x;
        ASSERT_NEAR(limit(ours, 256, 5, x, m, l), limit(without_table, 256, 5, x, m, l), 1e-3)
            << "order " << m << " limit " << l << " pixel " << x;
      }
}

// IRAF makes an echelle frame, traces it with apall (four trace functions, dispersion along either axis), and
// our reader must give the traces and limits that an independent evaluation of IRAF's database coefficients
// (numpy's Chebyshev and Legendre series, scipy's B-splines) gives.
TEST_F(IrafDatabase, AgreesWithIrafTracesOfAllFourFunctions) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  const std::vector<std::string> functions = {"chebyshev", "legendre", "spline3", "spline1"};
  std::string script = "noao\nartdata\n"
           "mkechelle (\"ech\", ncols=200, nlines=256, norders=10, make=yes, list=no, comments=no)\n"
           "imtranspose (\"ech\", \"echt\")\n"
           "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
           "imred\nechelle\n"
           "apall.interactive = no\napall.find = yes\napall.recenter = yes\napall.resize = no\n"
           "apall.edit = no\napall.trace = yes\napall.fittrace = no\napall.extract = no\n"
           "apall.b_sample = \"-22:-15,15:22\"\n";
  for (const auto& f : functions) {
    const std::string order = f.rfind("spline", 0) == 0 ? "3" : "4";
    for (const std::string prefix : {"e_", "t_"}) {
      const std::string image = prefix + f;
      script += "imcopy (\"" + std::string(prefix == "e_" ? "ech" : "echt") + "\", \"" + image + "\", verbose=no)\n";
      script += "apall (\"" + image + "\", nfind=6, t_function=\"" + f + "\", t_order=" + order + ")\n";
    }
  }
  auto iraf = telk::testing::run_iraf(script, dir.path());
  ASSERT_EQ(iraf.exit_code, 0) << iraf.out << iraf.err;


  // "e_": dispersion along the file's second axis, so the workbench holds the transposed image (flag 1).
  std::vector<std::string> args = {"256"};
  for (const auto& f : functions)
    for (const std::string prefix : {"e_", "t_"}) {
      args.push_back((dir / "database" / ("ap" + prefix + f)).string());
      args.push_back(prefix == "e_" ? "1" : "0");
    }
  auto py = telk::testing::run_python(kIndependentEvaluation, args);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  for (size_t a = 1; a < args.size(); a += 2) {
    const std::string& path = args[a];
    const int16_t flag = args[a + 1] == "1" ? 1 : 0;
    SCOPED_TRACE(path);
    const int16_t orders = count(path);
    ASSERT_EQ(orders, 6);
    const int16_t pixels = 256;
    auto out = read(path, flag, pixels, orders);
    ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
    double worst = 0;
    for (int m = 1; m <= orders; ++m)
      for (int l = 1; l <= 7; ++l)
        for (int x = 1; x <= pixels; ++x) {
          double expected = NAN;
          ASSERT_TRUE(in >> expected) << "order " << m << " limit " << l;
          worst = std::max(worst, std::fabs(limit(out, pixels, orders, x, m, l) - expected));
          ASSERT_NEAR(limit(out, pixels, orders, x, m, l), expected, 1e-3)
              << "order " << m << " limit " << l << " pixel " << x;
        }
    RecordProperty(std::filesystem::path(path).filename().string() + "_worst", std::to_string(worst));
  }
}

}  // namespace
