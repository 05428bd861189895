#include "numlib/include/fits_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/temporary_files.hpp"
#include "numlib/include/telk95.h"
#include "numlib/tests/big_endian.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using telk::testing::be32;
using telk::testing::be64;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Calls UNIXFITSBODYIO_R4 the way the programs do: every argument by address, texts with their lengths.
void r4(const std::string& path, int32_t H, std::vector<float>& data, int32_t n1, int16_t n2, double bscale,
        double bzero, const std::string& mode) {
  UNIXFITSBODYIO_R4(&H, data.data(), &n1, &n2, &bscale, &bzero, mode.data(), static_cast<int32_t>(mode.size()),
                    path.data(), static_cast<int32_t>(path.size()));
}

void r8(const std::string& path, int32_t H, std::vector<double>& data, int32_t n1, int16_t n2, double bscale,
        double bzero, const std::string& mode) {
  UNIXFITSBODYIO_R8(&H, data.data(), &n1, &n2, &bscale, &bzero, mode.data(), static_cast<int32_t>(mode.size()),
                    path.data(), static_cast<int32_t>(path.size()));
}

class FitsIo : public ::testing::Test {
 protected:
  void SetUp() override { telk95_clear_failure(); }
  void TearDown() override { telk95_clear_failure(); }
  ScratchDir dir;
};

TEST_F(FitsIo, WritesBigEndianAfterTheHeaderAndKeepsTheRestOfTheFile) {
  const std::string path = (dir / "a.fits").string();
  // An existing file longer than what is written: its header bytes and its tail must survive.
  const std::string header(2880, 'H'), tail(100, 'T');
  write_file(path, header + std::string(24, 'D') + tail);
  std::vector<float> data = {1.0f, -2.5f, 3.0e-3f, 4.0f, 1e30f, -0.0f};
  r4(path, 2880, data, 3, 2, 1.0, 0.0, "W");
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  std::string expected = header;
  for (float v : data) expected += be32(v);
  expected += tail;
  EXPECT_EQ(read_file(path), expected);

  std::vector<float> back(6, 0.0f);
  r4(path, 2880, back, 3, 2, 1.0, 0.0, "R");
  EXPECT_EQ(back, data);
}

TEST_F(FitsIo, CreatesAMissingFileOnWrite) {
  const std::string path = (dir / "new.fits").string();
  std::vector<float> data = {7.0f, 8.0f};
  r4(path, 8, data, 2, 1, 1.0, 0.0, "W  ");  // trailing blanks of the mode do not count
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  EXPECT_EQ(read_file(path), std::string(8, '\0') + be32(7.0f) + be32(8.0f));
}

TEST_F(FitsIo, RowOffsetsReachOneRowOfTheDataUnit) {
  const std::string path = (dir / "rows.fits").string();
  std::string file(2880, ' ');
  for (int k = 1; k <= 9; ++k) file += be32(float(k));  // 3 x 3 data unit
  write_file(path, file);

  std::vector<float> row(3, 0.0f);
  r4(path, 2880 + 3 * 4, row, 3, 1, 1.0, 0.0, "R");
  EXPECT_EQ(row, (std::vector<float>{4, 5, 6}));

  std::vector<float> new_row = {-4, -5, -6};
  r4(path, 2880 + 3 * 4, new_row, 3, 1, 1.0, 0.0, "W");
  std::string expected(2880, ' ');
  for (float v : {1.0f, 2.0f, 3.0f, -4.0f, -5.0f, -6.0f, 7.0f, 8.0f, 9.0f}) expected += be32(v);
  EXPECT_EQ(read_file(path), expected);
}

TEST_F(FitsIo, ScalingOnWriteChangesTheCallersArrayAndReadingUndoesIt) {
  const std::string path = (dir / "s.fits").string();
  std::vector<float> data = {10.0f, 12.0f};
  r4(path, 0, data, 2, 1, 2.0, 10.0, "W");
  EXPECT_EQ(data, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(read_file(path), be32(0.0f) + be32(1.0f));
  std::vector<float> back(2);
  r4(path, 0, back, 2, 1, 2.0, 10.0, "R");
  EXPECT_EQ(back, (std::vector<float>{10.0f, 12.0f}));
}

TEST_F(FitsIo, ReadScalingReplacesNaNAndClampsAndOtherModesReadRaw) {
  const std::string path = (dir / "n.fits").string();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  write_file(path, be32(1e-5f) + be32(nan) + be32(-1e-5f) + be32(2.0f));
  struct Case { const char* mode; double bscale, bzero; std::vector<float> out; bool nan_stays; };
  const Case cases[] = {
      {"R", 1e30, 0.0, {1e20f, 1.0f, -1e20f, 1e20f}, false},
      {"R", 1.0, 0.0, {1e-5f, nan, -1e-5f, 2.0f}, true},
      {"X", 1e30, 0.0, {1e-5f, nan, -1e-5f, 2.0f}, true},
      {"w", 2.0, 1.0, {1e-5f, nan, -1e-5f, 2.0f}, true},
      {"R ", 2.0, 1.0, {static_cast<float>(1e-5f * 2.0 + 1.0), 1.0f, static_cast<float>(-1e-5f * 2.0 + 1.0), 5.0f},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode '") + c.mode + "' bscale " + std::to_string(c.bscale));
    std::vector<float> v(4, -3.0f);
    r4(path, 0, v, 4, 1, c.bscale, c.bzero, c.mode);
    for (int k = 0; k < 4; ++k) {
      if (k == 1 && c.nan_stays) {
        EXPECT_TRUE(std::isnan(v[k]));
      } else {
        EXPECT_EQ(v[k], c.out[k]) << k;
      }
    }
  }
  // The "w" write mode does not exist: it must not have written anything.
  EXPECT_EQ(read_file(path).size(), 16u);
}

TEST_F(FitsIo, FileErrorsAreRecordedAndLeaveTheArray) {
  const std::string missing = (dir / "missing.fits").string();
  std::vector<float> v(4, -3.0f);
  r4(missing, 0, v, 4, 1, 1.0, 0.0, "R");
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_NE(std::string(telk95_failure_text()).find("missing.fits"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing));  // reading never creates a file
  EXPECT_EQ(v, std::vector<float>(4, -3.0f));

  telk95_clear_failure();
  const std::string shorter = (dir / "short.fits").string();
  write_file(shorter, std::string(2880, ' ') + be32(1.0f) + be32(2.0f) + be32(3.0f));
  r4(shorter, 2880, v, 2, 2, 1.0, 0.0, "R");
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_NE(std::string(telk95_failure_text()).find("short.fits"), std::string::npos);
  EXPECT_EQ(v, std::vector<float>(4, -3.0f));

  telk95_clear_failure();
  std::vector<float> w = {1.0f};
  r4(shorter, 0, w, 1, 1, 0.0, 0.0, "W");  // BSCALE 0 cannot be divided by
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_EQ(w[0], 1.0f);
  EXPECT_EQ(read_file(shorter).substr(0, 4), std::string(4, ' '));

  telk95_clear_failure();
  r4((dir / "no" / "such" / "folder.fits").string(), 0, w, 1, 1, 1.0, 0.0, "W");
  EXPECT_EQ(telk95_failed(), 1);
}

TEST_F(FitsIo, AFailedScaledWriteLeavesTheWholeArrayScaled) {
  // A device that takes no data fails the first piece of a data unit larger than one transfer piece; the caller
  // then still finds every value in its stored form, as after a write that succeeded, and can scale it back.
  TELK_REQUIRE(std::filesystem::exists("/dev/full"), "missing here: /dev/full");
  const int32_t n1 = 1000;
  const int16_t n2 = 700;  // 2.8 MB of floats: several pieces
  std::vector<float> v(static_cast<size_t>(n1) * n2, 12.0f);
  r4("/dev/full", 0, v, n1, n2, 2.0, 10.0, "W");
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_NE(std::string(telk95_failure_text()).find("/dev/full"), std::string::npos);
  EXPECT_EQ(v, std::vector<float>(v.size(), 1.0f));  // (12 - 10) / 2 everywhere
}

TEST_F(FitsIo, AScaledWriteThatCannotStartLeavesTheArrayScaledToo) {
  // The caller scales back after every scaled write; a refusal before the first byte must leave the stored form
  // just as a write that failed half-way does, or the scaling back would corrupt the physical values. BSCALE 0
  // alone has no stored form and leaves the array as it was.
  struct Case {
    std::string path;
    int32_t H;
    double bscale;
    float expected;
  };
  const std::vector<Case> cases = {
      {(dir / "no" / "such" / "folder.fits").string(), 0, 2.0, 1.0f},  // cannot be opened
      {(dir / "negative.fits").string(), -4, 2.0, 1.0f},              // negative offset
      {"", 0, 2.0, 1.0f},                                            // no file name
      {(dir / "zero.fits").string(), 0, 0.0, 12.0f},                  // BSCALE 0: refused, array as given
  };
  for (const auto& c : cases) {
    telk95_clear_failure();
    std::vector<float> v(6, 12.0f);
    r4(c.path, c.H, v, 3, 2, c.bscale, 10.0, "W");
    EXPECT_EQ(telk95_failed(), 1) << c.path;
    EXPECT_EQ(v, std::vector<float>(6, c.expected)) << c.path << " H " << c.H;
    std::vector<double> d(6, 12.0);
    r8(c.path, c.H, d, 3, 2, c.bscale, 10.0, "W");
    EXPECT_EQ(d, std::vector<double>(6, static_cast<double>(c.expected))) << c.path << " H " << c.H;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "zero.fits"));
}

TEST_F(FitsIo, OffsetsOffTheWordGridAreTakenExactly) {
  // An offset that is no multiple of the value width is used as given: the bytes before it are never touched
  // (moving the transfer back to a word boundary would overwrite the end of the header).
  const std::string path = (dir / "odd.fits").string();
  write_file(path, std::string(2883, 'H'));
  std::vector<float> v = {1.0f, -2.0f};
  r4(path, 2883, v, 2, 1, 1.0, 0.0, "W");
  EXPECT_EQ(read_file(path), std::string(2883, 'H') + be32(1.0f) + be32(-2.0f));
  std::vector<float> back(1);
  r4(path, 2887, back, 1, 1, 1.0, 0.0, "R");
  EXPECT_EQ(back[0], -2.0f);

  write_file(path, std::string(2884, 'H'));
  std::vector<double> d = {0.25};
  r8(path, 2884, d, 1, 1, 1.0, 0.0, "W");
  EXPECT_EQ(read_file(path), std::string(2884, 'H') + be64(0.25));
  EXPECT_EQ(telk95_failed(), 0);
}

TEST_F(FitsIo, NegativeExtentsTransferNothing) {
  const std::string path = (dir / "z.fits").string();
  write_file(path, "abcd");
  std::vector<float> v = {5.0f};
  r4(path, 0, v, -3, 1, 1.0, 0.0, "W");
  r4(path, 0, v, 1, -1, 1.0, 0.0, "R");
  EXPECT_EQ(telk95_failed(), 0);
  EXPECT_EQ(read_file(path), "abcd");
  EXPECT_EQ(v[0], 5.0f);
}

TEST_F(FitsIo, DoubleDataUnitsUseEightBytesAndScaleWithoutClamp) {
  const std::string path = (dir / "d.fits").string();
  write_file(path, std::string(2880, 'H'));
  std::vector<double> data = {1.0 / 3.0, -2.0, 1e300};
  r8(path, 2880, data, 3, 1, 1.0, 0.0, "W");
  EXPECT_EQ(read_file(path), std::string(2880, 'H') + be64(1.0 / 3.0) + be64(-2.0) + be64(1e300));

  std::vector<double> row(1);
  r8(path, 2880 + 8, row, 1, 1, 1e30, 5.0, "R");  // a 64-bit row offset, and no clamp at 1e20
  EXPECT_EQ(row[0], -2.0 * 1e30 + 5.0);

  // The 64-bit read scaling keeps a stored NaN (only the 32-bit reader turns it into 1).
  write_file(path, be64(std::numeric_limits<double>::quiet_NaN()) + be64(3.0));
  std::vector<double> nan_row(2, -1.0);
  r8(path, 0, nan_row, 2, 1, 2.0, 1.0, "R");
  EXPECT_TRUE(std::isnan(nan_row[0]));
  EXPECT_EQ(nan_row[1], 7.0);

  std::vector<double> scaled = {10.0, 12.0};
  r8(path, 0, scaled, 2, 1, 2.0, 10.0, "W");
  EXPECT_EQ(scaled, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(read_file(path).substr(0, 16), be64(0.0) + be64(1.0));
}

void ior4(const std::string& path, std::vector<uint8_t>& header, int32_t H, std::vector<float>& f,
          std::vector<int32_t>& i, const std::vector<uint8_t>& flags, int32_t n1, int16_t n2, double scale,
          const std::string& mode) {
  UNIXIOR4(header.data(), &H, f.data(), i.data(), flags.data(), &n1, &n2, &scale, mode.data(),
           static_cast<int32_t>(mode.size()), path.data(), static_cast<int32_t>(path.size()));
}

TEST_F(FitsIo, Unixior4ReadsHeaderAndRoundsHalvesAwayFromZero) {
  const std::string path = (dir / "spec.fits").string();
  const std::string header = "SIMPLE  HEADER..";
  write_file(path, header + be32(2.5f) + be32(-2.5f) + be32(1.49f) + be32(-0.5f) + be32(3e9f) + be32(NAN));
  std::vector<uint8_t> head(16, 0);
  std::vector<float> f(6, 0);
  std::vector<int32_t> i(6, 0);
  ior4(path, head, 16, f, i, {0, 0}, 3, 2, 1.0, "R");
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  EXPECT_EQ(std::string(head.begin(), head.end()), header);
  EXPECT_EQ(f[0], 2.5f);
  EXPECT_EQ(f[1], -2.5f);
  EXPECT_EQ(i, (std::vector<int32_t>{3, -3, 1, -1, 2147483647, 0}));
}

TEST_F(FitsIo, Unixior4WritesFlaggedRowsDividedByTheScale) {
  const std::string path = (dir / "conv.fits").string();
  write_file(path, std::string(8, 'h'));  // the caller wrote its header first
  std::vector<uint8_t> head(8, 0);
  std::vector<float> f(4, 0);
  std::vector<int32_t> i = {10, -3, 10, 16777217};
  ior4(path, head, 8, f, i, {1, 0}, 2, 2, 4.0, "W");
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  EXPECT_EQ(f, (std::vector<float>{2.5f, -0.75f, 10.0f, 16777216.0f}));
  EXPECT_EQ(std::string(head.begin(), head.end()), std::string(8, 'h'));
  EXPECT_EQ(read_file(path), std::string(8, 'h') + be32(2.5f) + be32(-0.75f) + be32(10.0f) + be32(16777216.0f));

  // Writing needs the header in place: a missing file is an error and is not created.
  const std::string missing = (dir / "none.fits").string();
  ior4(missing, head, 8, f, i, {1, 0}, 2, 2, 4.0, "W");
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_FALSE(std::filesystem::exists(missing));

  telk95_clear_failure();
  ior4(path, head, 8, f, i, {1, 0}, 2, 2, 0.0, "W");  // scale 0 on a flagged row
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_EQ(read_file(path).substr(8, 4), be32(2.5f));
}

TEST_F(FitsIo, Unixior4DividesInSinglePrecision) {
  // Flagged rows divide the float of the integer by the float of the scale, in single precision. With scale 2.2
  // (2.20000005 as a float) these differ from the quotient formed in double and then rounded (0.45454547,
  // 11539430, -3.1818182); the expected values were worked out with numpy's float32.
  const std::string path = (dir / "single.fits").string();
  write_file(path, std::string(4, 'h'));
  std::vector<uint8_t> head(4, 0);
  std::vector<float> f(3, 0);
  std::vector<int32_t> i = {1, 25386745, -7};
  ior4(path, head, 4, f, i, {1}, 3, 1, 2.2, "W");
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  EXPECT_EQ(f, (std::vector<float>{0.45454544f, 11539429.0f, -3.181818f}));
  EXPECT_EQ(read_file(path), std::string(4, 'h') + be32(0.45454544f) + be32(11539429.0f) + be32(-3.181818f));
}

// A minimal FITS header of 80-column cards, padded with blanks to 2880 bytes.
std::string fits_header(const std::vector<std::string>& cards) {
  std::string h;
  for (const auto& c : cards) h += c + std::string(80 - c.size(), ' ');
  h += "END" + std::string(77, ' ');
  h += std::string((2880 - h.size() % 2880) % 2880, ' ');
  return h;
}

TEST_F(FitsIo, AstropyReadsWhatWeWriteWithItsScaling) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  const std::string path = (dir / "astro.fits").string();
  // Built as the suite's writers build a spectrum: in the writer's own file beside the name, which is then put in
  // place (a spectrum already in place is changed only through its pair's transaction).
  const std::string part = telk::temporary_path_beside(path, "part").string();
  write_file(part, fits_header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                "NAXIS   =                    2", "NAXIS1  =                    5",
                                "NAXIS2  =                    3", "BSCALE  =                  2.0",
                                "BZERO   =                 10.0"}));
  std::vector<float> data(15);
  for (int k = 0; k < 15; ++k) data[k] = 10.0f + 0.5f * k - (k == 7 ? 1000.0f : 0.0f);
  const std::vector<float> physical = data;
  r4(part, 2880, data, 5, 3, 2.0, 10.0, "W");
  ASSERT_EQ(telk95_failed(), 0) << telk95_failure_text();
  // The whole-file writer pads the data unit; the data-unit routine does not.
  std::string bytes = read_file(part);
  ASSERT_EQ(bytes.size(), 2880u + 60u);
  write_file(path, bytes + std::string(2880 - 60, '\0'));
  std::filesystem::remove(part);
  auto v = telk::testing::run({"fitsverify", "-q", path});
  EXPECT_EQ(v.exit_code, 0) << v.out << v.err;

  auto r = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\n"
      "d = fits.getdata(sys.argv[1])\n"
      "print(d.shape[0], d.shape[1])\n"
      "print(' '.join(repr(float(v)) for v in d.ravel()))\n",
      {path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  int rows = 0, cols = 0;
  in >> rows >> cols;
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 5);
  for (int k = 0; k < 15; ++k) {
    double v = 0;
    in >> v;
    EXPECT_EQ(v, physical[k]) << k;
  }
}

TEST_F(FitsIo, SixteenBitFramesWrittenByAstropyReadAsItReadsThem) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const std::string path = (dir / "u16.fits").string();
  // Unsigned 16-bit data (BZERO 32768) and a signed frame with a fractional BSCALE.
  auto r = telk::testing::run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "a = (np.arange(6*4, dtype=np.int64) * 2731 % 65536).astype(np.uint16).reshape(4, 6)\n"
      "a[0, 0] = 0; a[0, 1] = 65535\n"
      "fits.PrimaryHDU(a).writeto(sys.argv[1], overwrite=True)\n"
      "h = fits.open(sys.argv[1])\n"
      "print(h[0]._data_offset if hasattr(h[0], '_data_offset') else h[0].fileinfo()['datLoc'])\n"
      "print(' '.join(repr(float(v)) for v in h[0].data.astype(np.float32).ravel()))\n",
      {path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  int64_t offset = 0;
  in >> offset;
  std::vector<float> expected(24);
  for (auto& v : expected) in >> v;
  std::vector<float> out(24, -1.0f);
  auto result = telk95::read_be_int16_as_float(path, offset, out, 1.0, 32768.0);
  ASSERT_TRUE(result) << result.message;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 65535.0f);

  auto missing = telk95::read_be_int16_as_float(dir / "none.fits", 0, out, 1.0, 0.0);
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.message.find("none.fits"), std::string::npos);
}

}  // namespace
