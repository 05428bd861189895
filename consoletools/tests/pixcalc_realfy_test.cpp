#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "consoletools/tests/fixtures.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using namespace telk::consoletools::testing;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::write_file;

std::string card_at(const std::string& file, int k) { return file.substr(static_cast<size_t>(k - 1) * 80, 80); }

TEST(Pixcalc, DividesByAFlatWithZerosAndRewritesTheScalingCards) {
  ScratchDir dir;
  write_file(dir / "obj.fits", image16(2, 2, {100, 200, 300, 65535}, true, {"OBJECT  = 'HD 1234 '"}));
  write_file(dir / "flat.fits", image_float(2, 2, {2.0f, 0.0f, 4.0f, 0.5f}));
  auto r = run({built_program("Pixcalc").string(), "obj.fits", "/", "flat.fits", "out.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            " 1 files found for input\n"
            "obj.fits   2880    16     2     2   1.0  32768.0\n"
            "/\n"
            "flat.fits   2880   -32     2     2   1.0      0.0\n"
            "out.fits\n\n");
  std::string out = read_file(dir / "out.fits");
  ASSERT_EQ(out.size(), 5760u);
  EXPECT_EQ(card_at(out, 2), card("BITPIX  =                  -32 /"));
  EXPECT_EQ(card_at(out, 6), card("BZERO   =                 0.00 / real = tape*bscale + bzero"));
  EXPECT_EQ(card_at(out, 7), card("BSCALE  =             1.000000 / real = tape*bscale + bzero"));
  EXPECT_EQ(card_at(out, 8), card("OBJECT  = 'HD 1234 '"));  // other cards reach the output unchanged
  EXPECT_EQ(get_float(out, 2880), 50.0f);
  EXPECT_EQ(get_float(out, 2884), 0.0f);  // a zero in the flat gives 0, never an infinity
  EXPECT_EQ(get_float(out, 2888), 75.0f);
  EXPECT_EQ(get_float(out, 2892), 131070.0f);
}

TEST(Pixcalc, ConstantsListsAndRefusals) {
  ScratchDir dir;
  write_file(dir / "a.fits", image16(2, 1, {10, 20}));
  write_file(dir / "b.fits", image16(2, 1, {30, 40}));
  const std::string pixcalc = built_program("Pixcalc").string();

  auto r = run({pixcalc, "*.fits", "+", "1000", "x.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(" 2 files found for input\n"), std::string::npos);
  EXPECT_EQ(r.err, " Output list is not found. Output name ignored. \"n.fits\" added\n");
  EXPECT_NE(r.out.find(" Const=1000\n"), std::string::npos) << r.out;
  EXPECT_EQ(get_float(read_file(dir / "a.fitsn.fits"), 2880), 1010.0f);
  EXPECT_EQ(get_float(read_file(dir / "b.fitsn.fits"), 2884), 1040.0f);

  write_file(dir / "in.lst", "a.fits\nb.fits\n");
  write_file(dir / "out.lst", "a2.fits\n");
  r = run({pixcalc, "@in.lst", "-", "5", "@out.lst"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "number of names in Input and Output lists are not equal \n");
  EXPECT_FALSE(std::filesystem::exists(dir / "a2.fits"));
  // An output list that cannot be read is named as such, not taken for a list of another length.
  r = run({pixcalc, "@in.lst", "-", "5", "@missing.lst"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, " >> Cannot read the list file missing.lst\n");
  EXPECT_EQ(r.exit_code, 1);

  r = run({pixcalc, "a.fits", "*", "0", "z.fits"}, dir.path());
  EXPECT_EQ(r.out, " 1 files found for input\n");
  EXPECT_EQ(r.err, " >> Cannot find file 0\nERROR!\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "z.fits"));

  r = run({pixcalc, "a.fits", "x", "2", "z.fits"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: permitted operations are + , -, /, * \n");

  r = run({pixcalc, "a.fits", "+"}, dir.path());
  EXPECT_NE(r.out.find(" Usage: Pixcalc @Iimageslist|*.fits (+,-,/,*) Image|Const @Oimageslist|*.fits [DOS]\n"),
            std::string::npos);
}

TEST(Pixcalc, DosReadsAndWritesLittleEndian) {
  ScratchDir dir;
  write_file(dir / "a.fits", image_float(2, 1, {1.5f, -2.0f}, false));
  auto r = run({built_program("Pixcalc").string(), "a.fits", "*", "2", "b.fits", "DOS"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string out = read_file(dir / "b.fits");
  EXPECT_EQ(out.size(), 2880u + 8u);
  EXPECT_EQ(get_float(out, 2880, false), 3.0f);
  EXPECT_EQ(get_float(out, 2884, false), -4.0f);
}

TEST(Pixcalc, AgreesWithNumpyArithmeticAndPassesFitsverify) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  std::vector<int> a;
  std::vector<float> b;
  for (int i = 0; i < 20; ++i) {
    a.push_back(1000 + 37 * i);
    b.push_back(i % 4 == 0 ? 0.0f : 0.37f * static_cast<float>(i));  // 0 in every fourth pixel of the divisor
  }
  write_file(dir / "a.fits", image16(5, 4, a));
  write_file(dir / "b.fits", image_float(5, 4, b));
  const std::string pixcalc = built_program("Pixcalc").string();
  for (const char* op : {"+", "-", "*", "/"}) {
    SCOPED_TRACE(op);
    ASSERT_EQ(run({pixcalc, "a.fits", op, "b.fits", std::string("r") + (op[0] == '/' ? "d" : op[0] == '*' ? "m" : op[0] == '+' ? "p" : "s") + ".fits"}, dir.path()).exit_code, 0);
  }
  auto r = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
d = sys.argv[1]
a = fits.getdata(d + "/a.fits").astype(np.float32)
b = fits.getdata(d + "/b.fits").astype(np.float32)
with np.errstate(divide="ignore", invalid="ignore"):
    want = {"p": a + b, "s": a - b, "m": a * b, "d": np.where(b == 0, np.float32(0), a / b)}
print(all(np.array_equal(fits.getdata(d + "/r" + k + ".fits"), v) for k, v in want.items()))
)", {dir.path().string()});
  EXPECT_EQ(r.out, "True\n") << r.err;
  for (const char* name : {"rp.fits", "rd.fits"}) {
    auto v = run({"fitsverify", "-q", (dir / name).string()});
    EXPECT_EQ(v.exit_code, 0) << v.out;
  }
}

// Inputs that cannot be combined are noted and counted; the others are still written, and the run ends with
// the count of failures instead of looking like a full success.
TEST(Pixcalc, InputsThatCannotBeCombinedAreNotedAndCounted) {
  ScratchDir dir;
  write_file(dir / "flat.fits", image_float(2, 1, {2.0f, 4.0f}));
  write_file(dir / "a.fits", image16(2, 1, {10, 20}));
  write_file(dir / "b.fits", image16(3, 1, {1, 2, 3}));  // another size than the flat
  // A spectrum without NAXIS2: nothing to combine it with row by row, and no header-only output for it.
  std::string line = header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                             "NAXIS   =                    1", "NAXIS1  =                    2"});
  put_float(line, 1.0f);
  put_float(line, 2.0f);
  write_file(dir / "c.fits", line);
  // A BITPIX beyond 16 bits is no BITPIX of the tools, not a 16 in disguise.
  std::string odd = header({"SIMPLE  =                    T", "BITPIX  =                65552",
                            "NAXIS   =                    2", "NAXIS1  =                    2",
                            "NAXIS2  =                    1"});
  put16(odd, 1);
  put16(odd, 2);
  write_file(dir / "d.fits", odd);
  write_file(dir / "in.lst", "a.fits\nb.fits\nc.fits\nd.fits\n");
  write_file(dir / "out.lst", "ra.fits\nrb.fits\nrc.fits\nrd.fits\n");
  auto r = run({built_program("Pixcalc").string(), "@in.lst", "/", "flat.fits", "@out.lst"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "a.fits   2880    16     2     1   1.0  32768.0\n/\n"
            "flat.fits   2880   -32     2     1   1.0      0.0\n"
            "ra.fits\n\n"
            "b.fits   2880    16     3     1   1.0  32768.0\n/\n"
            "c.fits   2880   -32     2     0   1.0      0.0\n/\n"
            "d.fits   2880 32767     2     1   1.0      0.0\n/\n");
  EXPECT_EQ(r.err,
            " >> b.fits has another size than flat.fits. Skipped\n"
            " >> c.fits has another size than flat.fits. Skipped\n"
            "ERROR: BITPIX ALLOWED 16 or 32 or -32 d.fits\n"
            "ERROR! 3 file(s) failed\n");
  EXPECT_EQ(get_float(read_file(dir / "ra.fits"), 2884), 5.0f);
  for (const char* name : {"rb.fits", "rc.fits", "rd.fits"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;

  // With a constant there is no size to compare: the spectrum without NAXIS2 is refused on its own terms.
  r = run({built_program("Pixcalc").string(), "c.fits", "*", "3", "rc.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" >> NAXIS1 or NAXIS2 missing or not positive in c.fits\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "rc.fits"));
}

// The constant line shows the constant as typed; the pixels are combined with it rounded to 32 bits.
TEST(Pixcalc, ConstantLineShowsTheTypedConstant) {
  ScratchDir dir;
  write_file(dir / "a.fits", image_float(2, 1, {10.0f, 3.0f}));
  auto r = run({built_program("Pixcalc").string(), "a.fits", "*", "0.1", "b.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\n Const=0.1\n"), std::string::npos) << r.out;
  std::string out = read_file(dir / "b.fits");
  EXPECT_EQ(get_float(out, 2880), 10.0f * 0.1f);
  EXPECT_EQ(get_float(out, 2884), 3.0f * 0.1f);
}

// An operand that is neither an image nor wholly a number is refused before any input is touched; the leading
// digit of a missing "1flat.fits" is no constant 1.
TEST(Pixcalc, OperandThatIsNoImageMustBeWhollyANumber) {
  ScratchDir dir;
  write_file(dir / "a.fits", image_float(2, 1, {10.0f, 3.0f}));
  const std::string pixcalc = built_program("Pixcalc").string();
  for (const char* operand : {"1flat.fits", "2x", "0"}) {
    SCOPED_TRACE(operand);
    auto r = run({pixcalc, "a.fits", "/", operand, "b.fits"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, " 1 files found for input\n");
    EXPECT_EQ(r.err, std::string(" >> Cannot find file ") + operand + "\nERROR!\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "b.fits"));
  }
  auto r = run({pixcalc, "a.fits", "/", " 2.5e0 ", "b.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(get_float(read_file(dir / "b.fits"), 2880), 4.0f);
}

TEST(Realfy, ConvertsToFloatWithScalingApplied) {
  ScratchDir dir;
  write_file(dir / "spec.fit", image16(3, 1, {0, 40000, 65535}));
  auto r = run({built_program("Realfy").string(), "*.fit", "txt"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            " 1 files found\n"
            "spec.fit   2880      16       3       1   1.0  32768.0 no DOS-UNIX conversion\n");
  std::string out = read_file(dir / "spec_r4.fits");
  ASSERT_EQ(out.size(), 5760u);
  EXPECT_EQ(card_at(out, 2), card("BITPIX  =                  -32 /"));
  EXPECT_EQ(card_at(out, 6), card("BZERO   =                 0.00 / real = tape*bscale + bzero"));
  EXPECT_EQ(card_at(out, 7), card("BSCALE  =             1.000000 / real = tape*bscale + bzero"));
  EXPECT_EQ(get_float(out, 2880), 0.0f);
  EXPECT_EQ(get_float(out, 2884), 40000.0f);
  EXPECT_EQ(get_float(out, 2888), 65535.0f);
  // The dump keeps the integer in 16 bits, as the dumps always did.
  EXPECT_EQ(read_file(dir / "spec.txt"), "1 1 0\r\n1 2 -25536\r\n1 3 -1\r\n");
}

// A NaN pixel has no data and stays NaN in the float output (a 0 there would pass for a measured value).
TEST(Realfy, KeepsNanAndRefusesOtherBitpix) {
  ScratchDir dir;
  write_file(dir / "a.b.fits", image_float(2, 1, {std::numeric_limits<float>::quiet_NaN(), 7.0f}));
  std::string eight = header({"SIMPLE  =                    T", "BITPIX  =                    8",
                              "NAXIS   =                    1", "NAXIS1  =                    4"}) + "abcd";
  write_file(dir / "eight.fits", eight);
  auto r = run({built_program("Realfy").string(), "*.fits"}, dir.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("BITPIX= 8 NOT SUPPORTED. SUPPORTED BITPIX ARE 16, 32, -32, -64 eight.fits\n"),
            std::string::npos) << r.err;
  std::string out = read_file(dir / "a.b_r4.fits");
  EXPECT_TRUE(std::isnan(get_float(out, 2880)));
  EXPECT_EQ(get_float(out, 2884), 7.0f);
  EXPECT_EQ(out.find("BZERO"), std::string::npos);  // no scaling cards are added
  EXPECT_FALSE(std::filesystem::exists(dir / "eight_r4.fits"));
}

// A second axis of length 0 holds no pixels: the image extension behind such a header never becomes its data,
// while a header of one axis is still one row.
TEST(Realfy, SecondAxisOfLengthZeroIsRefused) {
  ScratchDir dir;
  std::string empty = header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                              "NAXIS   =                    2", "NAXIS1  =                    2",
                              "NAXIS2  =                    0", "EXTEND  =                    T"});
  std::string extension = header({"XTENSION= 'IMAGE   '", "BITPIX  =                  -32",
                                  "NAXIS   =                    1", "NAXIS1  =                    2",
                                  "PCOUNT  =                    0", "GCOUNT  =                    1"});
  put_float(extension, 0.5f);
  put_float(extension, -7.0f);
  extension.resize(5760, '\0');
  write_file(dir / "e.fits", empty + extension);
  std::string spectrum = header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                 "NAXIS   =                    1", "NAXIS1  =                    2"});
  put_float(spectrum, 1.5f);
  put_float(spectrum, 2.5f);
  write_file(dir / "s.fits", spectrum);
  auto r = run({built_program("Realfy").string(), "*.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, " >> e.fits has no pixels (NAXIS2 = 0). Skipped\n 1 file(s) failed\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "e_r4.fits"));
  const std::string row = read_file(dir / "s_r4.fits");
  ASSERT_EQ(row.size(), 5760u);
  EXPECT_EQ(get_float(row, 2880), 1.5f);
  EXPECT_EQ(get_float(row, 2884), 2.5f);
}

TEST(Realfy, OutputMatchesAstropyScaledValuesAndPassesFitsverify) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  std::vector<int> values;
  for (int i = 0; i < 24; ++i) values.push_back(i * 2731 % 65536);
  write_file(dir / "img.fits", image16(6, 4, values));
  ASSERT_EQ(run({built_program("Realfy").string(), "img.fits"}, dir.path()).exit_code, 0);
  auto r = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
want = fits.getdata(sys.argv[1] + "/img.fits").astype(np.float64)
got = fits.getdata(sys.argv[1] + "/img_r4.fits")
print(got.dtype.name, got.shape, bool(np.array_equal(got.astype(np.float64), want)))
)", {dir.path().string()});
  EXPECT_EQ(r.out, "float32 (4, 6) True\n") << r.err;
  auto v = run({"fitsverify", "-q", (dir / "img_r4.fits").string()});
  EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
}

// Sizes whose product of pixels times eight bytes passes 2^64 must not slip past the length check: this header
// announces 2^61 + 8 doubles, which wraps to 64 bytes.
TEST(Realfy, SizesThatOverflowTheLengthCheckAreRefused) {
  ScratchDir dir;
  std::string bad = header({"SIMPLE  =                    T", "BITPIX  =                  -64",
                            "NAXIS   =                    2", "NAXIS1  =           1073807362",
                            "NAXIS2  =           2147352580"});
  bad.append(64, '\0');
  write_file(dir / "a.fits", bad);
  write_file(dir / "b.fits", image_float(2, 1, {1.5f, 2.5f}));
  auto r = run({built_program("Realfy").string(), "*.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(" >> File a.fits is shorter than its header announces. Skipped\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "a_r4.fits"));
  std::string out = read_file(dir / "b_r4.fits");
  ASSERT_EQ(out.size(), 5760u);
  EXPECT_EQ(get_float(out, 2884), 2.5f);
}

// Every file the run could not convert leaves a line naming it, and the run ends with their count.
TEST(Realfy, FilesThatAreNoImagesAreNotedAndCounted) {
  ScratchDir dir;
  write_file(dir / "notes.fits", "not a FITS file\n");
  write_file(dir / "b.fits", image_float(2, 1, {1.5f, 2.5f}));
  write_file(dir / "list", "notes.fits\nmissing.fits\nb.fits\n");
  auto r = run({built_program("Realfy").string(), "@list"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            " >> notes.fits is not a FITS file (no SIMPLE card). Skipped\n"
            " >> Cannot find file missing.fits\n 2 file(s) failed\n");
  EXPECT_EQ(r.out,
            "b.fits   2880     -32       2       1   1.0      0.0 no DOS-UNIX conversion\n"
            "         no dump\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "b_r4.fits"));
  EXPECT_FALSE(std::filesystem::exists(dir / "notes_r4.fits"));
}

// A header without NAXIS1 gives no output that would announce data it does not hold; the next file is converted.
TEST(Realfy, HeaderWithoutNaxis1IsSkipped) {
  ScratchDir dir;
  std::string bad = header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                            "NAXIS   =                    2", "NAXIS2  =                    1"});
  put_float(bad, 1.0f);
  write_file(dir / "a.fits", bad);
  write_file(dir / "b.fits", image_float(2, 1, {1.5f, 2.5f}));
  auto r = run({built_program("Realfy").string(), "*.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("a.fits   2880     -32       0       1   1.0      0.0 no DOS-UNIX conversion\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.err.find(" >> NAXIS1 missing or not positive in a.fits. Skipped\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "a_r4.fits"));
  std::string out = read_file(dir / "b_r4.fits");
  ASSERT_EQ(out.size(), 5760u);
  EXPECT_EQ(get_float(out, 2880), 1.5f);
}

// Two inputs of one stem ("a.fit" and "a.fits") give one output name: the first conversion stays, the second
// input is skipped and counted instead of silently replacing it.
TEST(Realfy, TwoInputsOfOneStemNeverShareAnOutput) {
  ScratchDir dir;
  write_file(dir / "a.fit", image_float(2, 1, {1.0f, 2.0f}));
  write_file(dir / "a.fits", image_float(2, 1, {3.0f, 4.0f}));
  write_file(dir / "b.fits", image_float(2, 1, {5.0f, 6.0f}));
  auto r = run({built_program("Realfy").string(), "*", "TXT"}, dir.path());
  EXPECT_EQ(r.err, " >> a.fits would replace a_r4.fits, written for a.fit. Skipped\n 1 file(s) failed\n");
  EXPECT_EQ(r.exit_code, 1);
  std::string out = read_file(dir / "a_r4.fits");
  ASSERT_EQ(out.size(), 5760u);
  EXPECT_EQ(get_float(out, 2880), 1.0f);
  EXPECT_EQ(get_float(out, 2884), 2.0f);
  EXPECT_EQ(read_file(dir / "a.txt"), "1 1 1\r\n1 2 2\r\n");
  EXPECT_EQ(get_float(read_file(dir / "b_r4.fits"), 2880), 5.0f);
}


// Two spectra meet pixel by pixel only on one wavelength grid. A linear and a log-linear scale over 5000..5100 A in
// 2001 pixels agree in length and ends but lie 4.95 pixels apart at pixel 998: the pair is refused by name and no
// output is written. An operand on the same scale, or one in pixels (a flat), is applied.
TEST(Pixcalc, SpectraOnOtherWavelengthGridsAreRefusedByName) {
  ScratchDir dir;
  const std::vector<float> ones(2001, 2.0f);
  const std::vector<std::string> linear = {"CTYPE1  = 'LINEAR  '", "CRVAL1  =                5000.", "CRPIX1  =                   1.",
                                           "CDELT1  =                 0.05", "CD1_1   =                 0.05", "DC-FLAG =                    0",
                                           "WAT0_001= 'system=equispec'",
                                           "WAT1_001= 'wtype=linear label=Wavelength units=angstroms'"};
  std::vector<std::string> log = linear;
  log[1] = "CRVAL1  =   3.6989700043360187";
  log[3] = "CDELT1  = 4.300085880958784E-06";
  log[4] = "CD1_1   = 4.300085880958784E-06";
  log[5] = "DC-FLAG =                    1";
  write_file(dir / "lin.fits", image_float(2001, 1, ones, true, linear));
  write_file(dir / "lin2.fits", image_float(2001, 1, ones, true, linear));
  write_file(dir / "log.fits", image_float(2001, 1, ones, true, log));
  write_file(dir / "flat.fits", image_float(2001, 1, ones));
  const std::string pixcalc = built_program("Pixcalc").string();
  struct Case {
    const char* operand;
    bool written;
  };
  for (const Case c : {Case{"log.fits", false}, Case{"lin2.fits", true}, Case{"flat.fits", true}}) {
    SCOPED_TRACE(c.operand);
    std::filesystem::remove(dir / "out.fits");
    auto r = run({pixcalc, "lin.fits", "/", c.operand, "out.fits"}, dir.path());
    EXPECT_EQ(std::filesystem::exists(dir / "out.fits"), c.written) << r.out << r.err;
    if (c.written) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(get_float(read_file(dir / "out.fits"), 2880 + 4 * 997), 1.0f);
    } else {
      EXPECT_NE(r.exit_code, 0);
      EXPECT_NE(r.err.find(" >> lin.fits line 1 lies on another grid than log.fits line 1: 5049.8500 against 5049.6025 "
                           "at pixel 998 (4.95 pixels apart; one grid agrees within 0.01 pixel). Skipped\n"),
                std::string::npos)
          << r.err;
    }
  }
}

// Sky images (astropy.wcs's 'RA---TAN' in degrees and without units, a galactic 'GLON-CAR') hold no wavelength
// scale: they meet pixel by pixel as images do, neither refused for units that are no wavelengths nor for CRVAL1s
// that differ.
TEST(Pixcalc, SkyImagesMeetPixelByPixel) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  const auto made = telk::testing::make_axis_types(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string pixcalc = built_program("Pixcalc").string();
  for (const char* operand : {"galactic.fits", "skybare.fits"}) {
    SCOPED_TRACE(operand);
    std::filesystem::remove(dir / "out.fits");
    auto r = run({pixcalc, "sky.fits", "/", operand, "out.fits"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir / "out.fits")) << r.out << r.err;
    // The same pixel values (1000 + x + 100 y) in both: every quotient is 1.
    const std::string out = read_file(dir / "out.fits");
    for (const size_t pixel : {0, 61, 2399}) EXPECT_EQ(get_float(out, 2880 + 4 * pixel), 1.0f) << pixel;
  }
}

}  // namespace
