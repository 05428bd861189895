// Float images written by Realfy and Pixcalc from integer images with a BLANK value and from files with more than
// two axes: checked against astropy's reading of the input and against fitsverify.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "consoletools/tests/fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using namespace telk::consoletools::testing;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::write_file;

// A 16-bit image of 3 x 2 pixels, BSCALE 2, BZERO 10, whose first pixel holds the BLANK value -32768.
std::string blank_image() {
  std::string f = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                          "NAXIS   =                    2", "NAXIS1  =                    3",
                          "NAXIS2  =                    2", "BLANK   =               -32768",
                          "BSCALE  =                  2.0", "BZERO   =                 10.0"});
  for (int v : {-32768, 5, 7, 1, 2, 3}) put16(f, static_cast<std::int16_t>(v));
  f.resize(5760, '\0');
  return f;
}

TEST(FloatOutput, BlankPixelsBecomeNanAndTheBlankCardIsRemoved) {
  ScratchDir dir;
  write_file(dir / "b.fits", blank_image());
  auto r = run({built_program("Realfy").string(), "b.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = run({built_program("Pixcalc").string(), "b.fits", "+", "1", "p.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::vector<float> realfy = {NAN, 20.0f, 24.0f, 12.0f, 14.0f, 16.0f};
  for (const char* name : {"b_r4.fits", "p.fits"}) {
    SCOPED_TRACE(name);
    const std::string out = read_file(dir / name);
    ASSERT_EQ(out.size(), 5760u);
    EXPECT_EQ(out.substr(5 * 80, 80), std::string(80, ' '));  // the BLANK card, now a blank card
    EXPECT_TRUE(std::isnan(get_float(out, 2880)));
    const float add = std::string(name) == "p.fits" ? 1.0f : 0.0f;
    for (int i = 1; i < 6; ++i) EXPECT_EQ(get_float(out, 2880 + 4 * static_cast<size_t>(i)), realfy[i] + add) << i;
  }
}

TEST(FloatOutput, BlankImagesAgreeWithAstropyAndPassFitsverify) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  write_file(dir / "b.fits", blank_image());
  ASSERT_EQ(run({built_program("Realfy").string(), "b.fits"}, dir.path()).exit_code, 0);
  ASSERT_EQ(run({built_program("Pixcalc").string(), "b.fits", "*", "3", "p.fits"}, dir.path()).exit_code, 0);
  auto r = telk::testing::run_python(R"(
import sys, warnings, numpy as np
from astropy.io import fits
d = sys.argv[1]
want = fits.getdata(d + "/b.fits").astype(np.float64)
with warnings.catch_warnings():
    warnings.simplefilter("error")
    r4 = fits.getdata(d + "/b_r4.fits")
    p = fits.getdata(d + "/p.fits")
print(bool(np.array_equal(r4, want, equal_nan=True)),
      bool(np.array_equal(p, (want.astype(np.float32) * np.float32(3)), equal_nan=True)),
      "BLANK" in fits.getheader(d + "/b_r4.fits"), "BLANK" in fits.getheader(d + "/p.fits"))
)", {dir.path().string()});
  EXPECT_EQ(r.out, "True True False False\n") << r.err;
  for (const char* name : {"b_r4.fits", "p.fits"}) {
    auto v = run({"fitsverify", "-q", (dir / name).string()});
    EXPECT_EQ(v.exit_code, 0) << name << v.out << v.err;
  }
}

// A cube of two planes: an output of one plane behind a header that still announces two would lose the second.
TEST(FloatOutput, FilesWithAxesBeyondTheSecondAreSkipped) {
  ScratchDir dir;
  std::string cube = header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                             "NAXIS   =                    3", "NAXIS1  =                    2",
                             "NAXIS2  =                    1", "NAXIS3  =                    2"});
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) put_float(cube, v);
  cube.resize(5760, '\0');
  write_file(dir / "cube.fits", cube);
  // A third axis of length 1 is one image and is converted.
  std::string flat = header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                             "NAXIS   =                    3", "NAXIS1  =                    2",
                             "NAXIS2  =                    1", "NAXIS3  =                    1"});
  for (float v : {5.0f, 6.0f}) put_float(flat, v);
  flat.resize(5760, '\0');
  write_file(dir / "flat.fits", flat);

  auto r = run({built_program("Realfy").string(), "cube.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" >> cube.fits has axes beyond the second. Skipped\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "cube_r4.fits"));
  r = run({built_program("Pixcalc").string(), "cube.fits", "+", "1", "p.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" >> cube.fits has axes beyond the second. Skipped\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "p.fits"));
  // As the operand, a cube would meet the inputs with its first plane only.
  r = run({built_program("Pixcalc").string(), "flat.fits", "+", "cube.fits", "p.fits"}, dir.path());
  EXPECT_EQ(r.err, " >> cube.fits has axes beyond the second\nERROR!\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.fits"));
  // Nullav combines two-axis frames only: a cube in the list ends the run without output.
  write_file(dir / "list", "flat.fits\ncube.fits\nflat.fits\n");
  r = run({built_program("Nullav").string(), "@list", "3"}, dir.path());
  EXPECT_EQ(r.err, " >> cube.fits has axes beyond the second\nERROR!\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "Zero.fits"));

  ASSERT_EQ(run({built_program("Realfy").string(), "flat.fits"}, dir.path()).exit_code, 0);
  EXPECT_EQ(get_float(read_file(dir / "flat_r4.fits"), 2884), 6.0f);
  ASSERT_EQ(run({built_program("Pixcalc").string(), "flat.fits", "+", "1", "q.fits"}, dir.path()).exit_code, 0);
  EXPECT_EQ(get_float(read_file(dir / "q.fits"), 2884), 7.0f);
}

}  // namespace

namespace {

// A FITS file named "<stem>.txt" is converted, and its dump, which would bear its own name, is not written over it.
TEST(FloatOutput, RealfyDumpNeverReplacesItsInput) {
  ScratchDir dir;
  const std::string image = image16(2, 1, {7, 70000 - 65536});
  write_file(dir / "spec.txt", image);
  auto r = run({built_program("Realfy").string(), "spec.txt", "txt"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" >> The dump spec.txt would replace its input. No dump written\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "spec.txt"), image);
  EXPECT_EQ(get_float(read_file(dir / "spec_r4.fits"), 2880), 7.0f);
}

}  // namespace

namespace {

void put64(std::string& out, double v, bool big) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(u >> (big ? 56 - 8 * i : 8 * i)));
}

// 32-bit integers with the unsigned convention and doubles with BSCALE/BZERO, NaN and infinities, in both byte
// orders: the big-endian outputs agree with astropy's physical values (Realfy's cleaning of infinities and huge
// magnitudes aside; NaN stays NaN), the DOS outputs are the same bytes.
TEST(FloatOutput, RealfyInt32AndDoubleAgreeWithAstropyInBothByteOrders) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  const std::vector<std::int64_t> ints = {-2147483648LL, -1, 0, 1, 2147483647LL, 123456789};
  const std::vector<double> doubles = {1.1, -2.75, NAN, INFINITY, -INFINITY, 1e30};
  for (bool big : {true, false}) {
    std::string i32 = header({"SIMPLE  =                    T", "BITPIX  =                   32",
                              "NAXIS   =                    2", "NAXIS1  =                    3",
                              "NAXIS2  =                    2", "BZERO   =           2147483648",
                              "BSCALE  =                    1"});
    for (auto v : ints) put32(i32, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), big);
    std::string f64 = header({"SIMPLE  =                    T", "BITPIX  =                  -64",
                              "NAXIS   =                    2", "NAXIS1  =                    3",
                              "NAXIS2  =                    2", "BSCALE  =                  2.0",
                              "BZERO   =                  0.5"});
    for (double v : doubles) put64(f64, v, big);
    if (big) {
      i32.resize(5760, '\0');
      f64.resize(5760, '\0');
    }
    write_file(dir / (big ? "i.fits" : "i.dos"), i32);
    write_file(dir / (big ? "d.fits" : "d.dos"), f64);
  }
  auto r = run({built_program("Realfy").string(), "?.dos", "txt", "dosx"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("i.dos   2880      32       3       2   1.0 ********  DOS->UNIX\n"), std::string::npos) << r.out;
  const std::string i_dos = read_file(dir / "i_r4.fits"), d_dos = read_file(dir / "d_r4.fits");
  r = run({built_program("Realfy").string(), "?.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Cleaned doubles (infinities and 1e30, a magnitude beyond 2^53, as 0; NaN is no number) times 2 plus 0.5 span
  // -5 to 2.7, well below the limit: no warning about the span.
  EXPECT_EQ(r.out.find("max-min"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "i_r4.fits"), i_dos);
  EXPECT_EQ(read_file(dir / "d_r4.fits"), d_dos);
  auto py = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
d = sys.argv[1]
for stem in ("i", "d"):
    raw = fits.getdata(d + "/" + stem + ".fits").astype(np.float64)
    got = fits.getdata(d + "/" + stem + "_r4.fits")
    want = raw.copy()
    want[np.isinf(want) | (np.abs(want) >= 2.0**54)] = 0.5  # Realfy's cleaning leaves BZERO there
    print(stem, got.dtype.name, bool(np.array_equal(got, want.astype(np.float32), equal_nan=True)))
)", {dir.path().string()});
  EXPECT_EQ(py.out, "i float32 True\nd float32 True\n") << py.err;
}

// The span of a -64 image's values must stay below about 4.7e9: only a wider span gets the warning, on standard
// error, with the extremes found; the conversion is written either way.
TEST(FloatOutput, RealfyWarnsOfTheSpanOnlyWhenItIsTooWide) {
  ScratchDir dir;
  struct Case {
    double low, high;
    const char* err;
  } const cases[] = {
      {-2.0e9, 2.6e9, ""},
      {-2.0e9, 2.7e9, "(max-min must less than some 4.7e+9)! min & max found are -2000000000 2700000000\n"},
      {1.0, 6.0e9, "(max-min must less than some 4.7e+9)! min & max found are 1 6000000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.high);
    std::string f64 = header({"SIMPLE  =                    T", "BITPIX  =                  -64",
                              "NAXIS   =                    2", "NAXIS1  =                    2",
                              "NAXIS2  =                    1"});
    put64(f64, c.low, true);
    put64(f64, c.high, true);
    f64.resize(5760, '\0');
    write_file(dir / "w.fits", f64);
    auto r = run({built_program("Realfy").string(), "w.fits"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("max-min"), std::string::npos) << r.out;
    EXPECT_EQ(get_float(read_file(dir / "w_r4.fits"), 2880 + 4), static_cast<float>(c.high));
  }
}

}  // namespace
