// The slit-tilt files: the .tilt-glb layout byte by byte, the .tilt-fds values against numpy, the .tilt-rez
// sample lines, and the readers' refusals of files whose counts do not fit their length.

#include "imagebench/orders/tilt_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "common/text_file.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::ScratchDir;
using telk::testing::read_file;
using telk::testing::write_file;

// Checks the tilt file writers and readers against exact bytes, an independent numpy calculation
// and deliberately damaged input. This helper builds the polynomial surface that the tests write,
// spoil or evaluate. Evaluation turns a surface into a table of integers, 10000 times the tilt,
// which is then written as a binary and a text file and read back. Each test works in its own
// scratch directory, so no files pass between them.
TiltSurface sample_surface(int degree_by_order, int degree_by_x) {
  TiltSurface s;
  s.error = 0.0123;
  s.clip = 3;
  s.degree_by_order = static_cast<std::int16_t>(degree_by_order);
  s.degree_by_x = static_cast<std::int16_t>(degree_by_x);
  s.order_centre = 20.5;
  s.order_half_range = 19.5;
  s.x_centre = 1024.5;
  s.x_half_range = 1003.5;
  // The coefficient count follows from the two degrees, so they must be set first; degrees 13 and
  // 7 give 14 x 8 = 112 coefficients.
  s.coefficients.resize(s.coefficient_count());
  // Values vary with the index, so coefficients stored in another order would show up in the
  // comparisons.
  for (std::size_t k = 0; k < s.coefficients.size(); ++k)
    s.coefficients[k] = 0.1 * std::sin(1.0 + 0.7 * static_cast<double>(k)) / (1.0 + static_cast<double>(k) / 8);
  return s;
}

// Copies the bytes out because a field may sit at an offset unsuitable for its type, such as the
// double at byte 4. Nothing checks the bounds here, so the caller must verify the buffer size
// first.
template <class T>
T field(const std::string& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

TEST(TiltGlbFile, LayoutOfAThirteenBySevenSurfaceAndReadBack) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-glb").string();
  const TiltSurface s = sample_surface(13, 7);
  ASSERT_TRUE(WriteTiltGlb(path, s));
  const std::string b = read_file(path);
  // The header takes 4 + 2 x 8 + 2 x 2 + 4 x 8 = 56 bytes and the 112 coefficients take 896, which
  // makes 952. The last coefficient therefore starts at 56 + 111 x 8 = 944.
  ASSERT_EQ(b.size(), 952u);
  EXPECT_EQ(b.substr(0, 4), "GLB1");
  EXPECT_EQ(field<double>(b, 4), 0.0123);
  EXPECT_EQ(field<double>(b, 12), 3.0);
  EXPECT_EQ(field<std::int16_t>(b, 20), 13);
  EXPECT_EQ(field<std::int16_t>(b, 22), 7);
  EXPECT_EQ(field<double>(b, 24), 20.5);
  EXPECT_EQ(field<double>(b, 32), 19.5);
  EXPECT_EQ(field<double>(b, 40), 1024.5);
  EXPECT_EQ(field<double>(b, 48), 1003.5);
  EXPECT_EQ(field<double>(b, 56), s.coefficients[0]);
  EXPECT_EQ(field<double>(b, 944), s.coefficients[111]);

  const TiltGlbRead r = ReadTiltGlb(path);
  ASSERT_EQ(r.status, TiltGlbStatus::Ok) << r.message;
  EXPECT_EQ(r.surface.coefficients, s.coefficients);
  EXPECT_EQ(r.surface.degree_by_order, 13);
  EXPECT_EQ(r.surface.x_half_range, 1003.5);
}

TEST(TiltGlbFile, RefusesToStoreWhatCannotBeEvaluated) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-glb").string();
  // Existing content lets the loop show that a refused write leaves the earlier file untouched.
  write_file(path, "old");
  struct Case {
    const char* what;
    void (*spoil)(TiltSurface&);
  };
  const Case cases[] = {
      {"NaN coefficient", [](TiltSurface& s) { s.coefficients[3] = std::nan(""); }},
      {"infinite error", [](TiltSurface& s) { s.error = INFINITY; }},
      {"zero order half-range", [](TiltSurface& s) { s.order_half_range = 0; }},
      {"zero X half-range", [](TiltSurface& s) { s.x_half_range = 0; }},
      {"count off the degrees", [](TiltSurface& s) { s.coefficients.pop_back(); }},
      {"degree 16", [](TiltSurface& s) { s.degree_by_x = 16; }},
  };
  for (const Case& c : cases) {
    // A fresh surface for each case keeps one case's damage out of the next.
    TiltSurface s = sample_surface(2, 3);
    c.spoil(s);
    EXPECT_FALSE(WriteTiltGlb(path, s)) << c.what;
    EXPECT_EQ(read_file(path), "old") << c.what;
  }
}

// An absent or empty file counts as missing, a wrong or cut-off tag as foreign, and a correct tag
// followed by an unusable length or value as malformed.
TEST(TiltGlbFile, ReaderTellsMissingForeignAndMalformedFiles) {
  ScratchDir dir;
  const std::string path = (dir / "a.tilt-glb").string();
  EXPECT_EQ(ReadTiltGlb(path).status, TiltGlbStatus::Missing);
  EXPECT_FALSE(std::filesystem::exists(path)) << "a look at a missing file must not create it";
  write_file(path, "");
  EXPECT_EQ(ReadTiltGlb(path).status, TiltGlbStatus::Missing);
  write_file(path, "GLB2xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  EXPECT_EQ(ReadTiltGlb(path).status, TiltGlbStatus::NotGlb1);
  write_file(path, "GL");
  EXPECT_EQ(ReadTiltGlb(path).status, TiltGlbStatus::NotGlb1);

  const std::string good = TiltGlbBytes(sample_surface(3, 4));
  // Degrees 3 and 4 need 56 + 4 x 5 x 8 = 216 bytes, so dropping one coefficient leaves 208. The
  // length must match exactly: eight extra bytes are refused below as well.
  write_file(path, good.substr(0, good.size() - 8));
  TiltGlbRead r = ReadTiltGlb(path);
  EXPECT_EQ(r.status, TiltGlbStatus::Malformed);
  EXPECT_NE(r.message.find("need 216"), std::string::npos) << r.message;
  write_file(path, good + std::string(8, '\0'));
  EXPECT_EQ(ReadTiltGlb(path).status, TiltGlbStatus::Malformed);
  std::string bad_degree = good;
  const std::int16_t minus = -1;
  // Byte 22 holds the X degree, the second of the two 16-bit fields.
  std::memcpy(bad_degree.data() + 22, &minus, 2);
  write_file(path, bad_degree);
  EXPECT_EQ(ReadTiltGlb(path).status, TiltGlbStatus::Malformed);
  std::string nan_coef = good;
  const double nan = std::nan("");
  // Byte 64 is the second coefficient, since the first starts at 56.
  std::memcpy(nan_coef.data() + 64, &nan, 8);
  write_file(path, nan_coef);
  EXPECT_EQ(ReadTiltGlb(path).status, TiltGlbStatus::Malformed);
}

TEST(TiltFdsFile, FortyOrdersOf2048PixelsEqualNumpysSurface) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  ScratchDir dir;
  const TiltSurface s = sample_surface(5, 4);
  auto table = EvaluateTiltSurface(s, 40, 2048);
  ASSERT_TRUE(table) << table.message();
  const std::string fds = (dir / "a.tilt-fds").string();
  const std::string rez = (dir / "a.tilt-rez").string();
  // An older, longer solution of the same name must not keep its tail.
  write_file(fds, std::string(400000, 'x'));
  ASSERT_TRUE(WriteTiltSolution(fds, rez, *table));
  const std::string b = read_file(fds);
  // An 80-byte header plus 40 x 2048 four-byte integers is 327760 bytes, less than the 400000
  // written beforehand, so the size also proves the old tail is gone.
  ASSERT_EQ(b.size(), 327760u);
  EXPECT_EQ(b.substr(0, 80), "40" + std::string(38, ' ') + "2048" + std::string(36, ' '));

  std::ostringstream coef;
  // Seventeen significant digits carry a double through text unchanged, so numpy starts from
  // identical coefficients.
  for (double c : s.coefficients) coef << std::setprecision(17) << c << ' ';
  // Orders and pixels count from 1 and are scaled by centre and half-range before the powers are
  // taken. Degrees 5 and 4 give a 6 x 5 coefficient grid in which the X power varies fastest.
  // Rounding is spelled out as sign times floor because numpy's own rounding sends halves to the
  // even neighbour.
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
d = np.fromfile(sys.argv[1], dtype='<i4', offset=80).reshape(40, 2048)
c = np.array([float(v) for v in sys.argv[2].split()]).reshape(6, 5)
y = (np.arange(1, 41) - 20.5) / 19.5
x = (np.arange(1, 2049) - 1024.5) / 1003.5
v = np.zeros((40, 2048))
for i in range(6):
    for j in range(5):
        v += c[i, j] * np.outer(y ** i, x ** j)
s = v * 10000
r = np.sign(s) * np.floor(np.abs(s) + 0.5)
diff = np.abs(r - d)
print(int((diff > 0).sum()), int(diff.max()), float(np.abs(s - d).max()))
)",
                                           {fds, coef.str()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream out(py.out);
  // If the script prints nothing, the -1 stays in place and the mismatch check fails instead of
  // passing on a zero.
  long mismatches = -1, worst = -1;
  double off = -1;
  out >> mismatches >> worst >> off;
  EXPECT_EQ(mismatches, 0) << py.out;
  EXPECT_LE(off, 0.5) << py.out;

  const auto lines = read_text_lines(rez);
  ASSERT_TRUE(lines);
  // One header line plus three samples for each of the 40 orders.
  EXPECT_EQ(lines->size(), 121u);
  EXPECT_EQ(read_file(rez).substr(0, 19), " 40" + std::string(12, ' ') + "3 \r\n");
  auto back = ReadTiltRez(rez);
  ASSERT_TRUE(back) << back.message();
  ASSERT_EQ(back->entries.size(), 120u);
  const int samples[] = {205, 1024, 1843};
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(back->entries[k].pixel, samples[k]);
  // Exact equality holds because four decimals read from text and the integer divided by 10000.0
  // both give the double nearest to the same decimal value.
  for (const TiltRezEntry& e : back->entries) EXPECT_EQ(e.tilt, table->at(e.order, e.pixel) / 10000.0);
  auto fds_back = ReadTiltFds(fds);
  ASSERT_TRUE(fds_back) << fds_back.message();
  EXPECT_EQ(fds_back->values, table->values);
}

TEST(TiltFdsFile, HalvesRoundAwayFromZeroAndRezLinesUsePrintZones) {
  TiltSurface s = sample_surface(1, 1);
  // With only the constant term left, the surface has the same value at every order and pixel.
  for (double& c : s.coefficients) c = 0;
  s.coefficients[0] = 0.00025;  // 10000 x = 2.5 exactly in double arithmetic
  auto up = EvaluateTiltSurface(s, 1, 10);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->at(1, 1), 3);
  s.coefficients[0] = -0.00025;
  auto down = EvaluateTiltSurface(s, 2, 10);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->at(2, 10), -3);
  // Columns start every 14 characters with a place for the sign, and the fraction has no leading
  // zero: -3 / 10000 prints as -.0003.
  EXPECT_EQ(TiltRezText(*down), " 2             3 \r\n"
                                " 1             1            -.0003 \r\n"
                                " 1             5            -.0003 \r\n"
                                " 1             9            -.0003 \r\n"
                                " 2             1            -.0003 \r\n"
                                " 2             5            -.0003 \r\n"
                                " 2             9            -.0003 \r\n");
  // Samples lie near 10, 50 and 90 percent of the width: 204.8, 1024 and 1843.2 become 205, 1024
  // and 1843. A single pixel is sampled three times, so each order still has three lines.
  EXPECT_EQ(TiltRezPixels(2048), (std::vector<int>{205, 1024, 1843}));
  EXPECT_EQ(TiltRezPixels(1), (std::vector<int>{1, 1, 1}));
  // 10000 x tilt beyond the 32-bit range is refused rather than stored clipped.
  s.coefficients[0] = 1e6;
  EXPECT_FALSE(EvaluateTiltSurface(s, 1, 10));
  EXPECT_FALSE(EvaluateTiltSurface(sample_surface(1, 1), 0, 10));
}

TEST(TiltFilesReaders, RefuseCountsTheFileCannotHold) {
  ScratchDir dir;
  const std::string p = (dir / "a.x").string();
  // Pads each count to 40 characters. Longer text would make the unsigned subtraction wrap around.
  auto fds_header = [](const std::string& n, const std::string& m) {
    std::string h = n + std::string(40 - n.size(), ' ') + m + std::string(40 - m.size(), ' ');
    return h;
  };
  // Two orders of three pixels need 2 x 3 x 4 = 24 bytes of values. Unlike the surface reader,
  // this one accepts extra bytes after them, but not a single byte fewer.
  write_file(p, fds_header("2", "3") + std::string(24, '\0'));
  ASSERT_TRUE(ReadTiltFds(p));
  write_file(p, fds_header("2", "3") + std::string(24, '\0') + "stale tail");
  ASSERT_TRUE(ReadTiltFds(p));
  write_file(p, fds_header("2", "3") + std::string(23, '\0'));
  EXPECT_FALSE(ReadTiltFds(p));
  // The 100 bytes of data would be enough for 2 x 3 values, so the refusals of "x", "2.5" and "-2"
  // come from the header text. A count of 40000 would need 480000 bytes.
  for (auto [n, m] : {std::pair{"0", "3"}, {"2", "x"}, {"2.5", "3"}, {"-2", "3"}, {"40000", "3"}}) {
    write_file(p, fds_header(n, m) + std::string(100, '\0'));
    EXPECT_FALSE(ReadTiltFds(p)) << n << " " << m;
  }
  write_file(p, "short");
  EXPECT_FALSE(ReadTiltFds(p));

  write_file(p, " 2            3 \r\n 1  1  .1\r\n 1 2 .2\r\n 1 3 .3\r\n 2 1 .1\r\n 2 2 .2\r\n");
  auto rez = ReadTiltRez(p);
  ASSERT_FALSE(rez);
  EXPECT_NE(rez.message().find("5 sample lines for 2 orders, which need 6"), std::string::npos) << rez.message();
  write_file(p, " 2            4 \r\n");
  EXPECT_FALSE(ReadTiltRez(p));
  // Commas, bare line feeds and exponents are accepted too, and the sample pixels need not be
  // those the writer would choose.
  write_file(p, " 1 3\n1,2,.5\n1,3,-.5\n1,4,1E-05\n");
  rez = ReadTiltRez(p);
  ASSERT_TRUE(rez) << rez.message();
  EXPECT_EQ(rez->entries[2].tilt, 1e-5);

  // The header gives orders and pixels, but the number of knots is independent of it: two knots
  // for three orders are fine, and the blank line is skipped.
  write_file(p, " 3  2048 \r\n 1  100.0000  .0125\r\n 2 , 200.5 , -0.01\r\n\r\n");
  auto map = ReadTiltMap(p);
  ASSERT_TRUE(map) << map.message();
  EXPECT_EQ(map->orders, 3);
  EXPECT_EQ(map->pixels, 2048);
  ASSERT_EQ(map->knots.size(), 2u);
  EXPECT_EQ(map->knots[1].column, 200.5);
  EXPECT_EQ(map->knots[1].tilt, -0.01);
  // In turn: no pixel count, zero orders, a knot without a tilt, a column that is not a number,
  // and an empty file.
  for (const char* bad : {" 3 \r\n", " 0  2048\r\n", " 3 2048\r\n 1 100\r\n", " 3 2048\r\n 1 abc .1\r\n", ""}) {
    write_file(p, bad);
    EXPECT_FALSE(ReadTiltMap(p)) << bad;
  }
  EXPECT_FALSE(ReadTiltMap((dir / "missing.tilt-map").string()));
  // Only the last extension of the file name is replaced, so "a.b" keeps its first dot. A dot in a
  // directory name does not count, and a name without an extension gains one.
  EXPECT_EQ(TiltFileName("/obs/n.1/a.b.tilt-map", "tilt-glb"), "/obs/n.1/a.b.tilt-glb");
  EXPECT_EQ(TiltFileName("/obs/n.1/a", "tilt-fds"), "/obs/n.1/a.tilt-fds");
}

}  // namespace
}  // namespace telk::orders
