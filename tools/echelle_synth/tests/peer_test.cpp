// The generator's files as the peers read them: fitsverify judges the FITS files, astropy reads the pixels, and an
// independent model computed with scipy from the truth files must reproduce the noiseless frames.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::synth {
namespace {

using telk::testing::run;
using telk::testing::run_python;
using telk::testing::ScratchDir;

// Puts generated frames in front of independent readers. Each test takes the options built here,
// makes frames, has write store them in its own ScratchDir, and passes the resulting paths to
// fitsverify or a Python script, whose exit code and printed text it then checks. The scripts
// answer in the order of their arguments, so the loops reading the output must walk the same lists
// in the same order. Width and height differ, 160 by 100, so a swap of the axes shows up in the
// shape.
FrameOptions small_peer_frame(FrameKind kind) {
  FrameOptions o;
  o.kind = kind;
  o.width_px = 160;
  o.height_px = 100;
  o.order_count = 3;
  o.seed = 11;
  o.velocity_kms = 21.5;
  o.cosmic_count = 3;
  return o;
}

// Returns the path without an extension, because one stem names several files: callers append
// .fits, and the model script also opens .traces.txt and .spectra.txt. A failed write is recorded
// by EXPECT only, so the path comes back even then and the caller carries on.
std::string write(const Frame& frame, const ScratchDir& dir, const std::string& stem) {
  std::string error;
  std::vector<std::filesystem::path> files = write_frame(frame, dir.path(), stem, &error);
  EXPECT_FALSE(files.empty()) << error;
  return (dir / stem).string();
}

TEST(SynthPeers, FitsverifyFindsNoErrorsAndNoWarnings) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  std::vector<std::string> argv = {"fitsverify"};
  for (FrameKind kind : {FrameKind::Bias, FrameKind::Flat, FrameKind::Lamp, FrameKind::Star}) {
    for (int bitpix : {16, -32}) {
      FrameOptions o = small_peer_frame(kind);
      o.bitpix = bitpix;
      // A quote inside a FITS string value has to be doubled, so this name puts that rule before
      // fitsverify.
      o.object = "O'Brien's star";
      // Kind and bitpix both go into the stem, which keeps the eight files apart in the one
      // folder.
      argv.push_back(write(make_frame(o), dir, std::string(kind_name(kind)) + std::to_string(bitpix)) + ".fits");
    }
  }
  auto result = run(argv);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::size_t verdicts = 0;
  for (std::size_t at = result.out.find("**** Verification found"); at != std::string::npos;
       at = result.out.find("**** Verification found", at + 1)) {
    ++verdicts;
    const std::string clean = "**** Verification found 0 warning(s) and 0 error(s). ****";
    EXPECT_EQ(result.out.substr(at, clean.size()), clean) << result.out;
  }
  // argv holds the program name and eight files, so eight verdicts must appear; without this
  // count, output with no verdict line would pass the loop unnoticed.
  EXPECT_EQ(verdicts, argv.size() - 1) << result.out;
}

TEST(SynthPeers, AstropyReadsTheStoredValues) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  for (int bitpix : {16, -32}) {
    SCOPED_TRACE(bitpix);
    FrameOptions o = small_peer_frame(FrameKind::Star);
    o.bitpix = bitpix;
    Frame f = make_frame(o);
    std::string stem = write(f, dir, "star");
    // The first output line describes the whole image, then one line follows per requested pixel.
    // FITS positions count from 1 with x first, numpy's from 0 with the row first, hence d[y - 1,
    // x - 1]. Python's repr gives digits that parse back to the same double, which lets the values
    // be compared without a tolerance.
    const std::string code = R"(
import sys
import numpy as np
from astropy.io import fits
with fits.open(sys.argv[1]) as hdul:
    h = hdul[0].header
    d = hdul[0].data
    print(d.shape[0], d.shape[1], h['BITPIX'], h.get('BZERO', 0), h['OBJECT'], d.dtype.name,
          repr(float(d.astype(np.float64).sum())))
    for a in sys.argv[2:]:
        x, y = map(int, a.split(','))
        print(repr(float(d[y - 1, x - 1])))
)";
    // Pixels at an order's centre, in the background, at the corners and on a cosmic-ray hit.
    std::vector<std::pair<int, int>> where = {{80, static_cast<int>(f.geometry.centre_y(2, 80) + 0.5)},
                                              {1, 1}, {160, 100}, {160, 1}, {33, 50}};
    where.push_back({f.cosmics.at(0).x_px, f.cosmics.at(0).y_px});
    std::vector<std::string> args = {stem + ".fits"};
    for (auto [x, y] : where) args.push_back(std::to_string(x) + "," + std::to_string(y));
    auto result = run_python(code, args);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    double sum = 0;
    for (float v : f.pixels) sum += v;
    std::ostringstream expected;
    // For bitpix 16 the line must begin "100 160 16 32768 SynStarA uint16 ": the offset of 32768
    // makes astropy present signed 16-bit data as unsigned. The trailing blank makes the sum start
    // right after this prefix.
    expected << "100 160 " << bitpix << (bitpix == 16 ? " 32768" : " 0") << " SynStarA "
             << (bitpix == 16 ? "uint16" : "float32") << " ";
    std::istringstream lines(result.out);
    std::string first;
    std::getline(lines, first);
    // Must stop the test on a mismatch, since the substr below throws if the line is shorter than
    // the prefix.
    ASSERT_EQ(first.substr(0, expected.str().size()), expected.str()) << result.out;
    EXPECT_EQ(std::stod(first.substr(expected.str().size())), sum);
    for (auto [x, y] : where) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      std::string value;
      ASSERT_TRUE(std::getline(lines, value));
      EXPECT_EQ(std::stod(value), f.pixel(x, y));
    }
  }
}

TEST(SynthPeers, NoiselessFramesEqualAModelBuiltFromTheTruthFiles) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  ScratchDir dir;
  // Rebuilds every pixel from the traces, widths and spectra with scipy's erf: the Gaussian integrated over each
  // pixel. Sampling the Gaussian at pixel centres instead would differ by about 1 % at the order's peak.
  const std::string code = R"(
import sys
import numpy as np
from astropy.io import fits
from scipy.special import erf
for stem in sys.argv[1:]:
    with fits.open(stem + '.fits') as hdul:
        h = hdul[0].header
        d = hdul[0].data.astype(np.float64)
    n = h['SYNORDS']
    tr = np.loadtxt(stem + '.traces.txt', comments='#', ndmin=2)
    sp = np.loadtxt(stem + '.spectra.txt', comments='#', ndmin=2)
    rows = np.arange(1, d.shape[0] + 1)[:, None]
    model = np.full(d.shape, float(h['SYNBIAS']))
    for k in range(1, n + 1):
        yc = tr[:, k][None, :]
        s = np.sqrt(2.0) * tr[:, n + k][None, :]
        counts = sp[sp[:, 0] == k][:, 3][None, :]
        model += counts * 0.5 * (erf((rows + 0.5 - yc) / s) - erf((rows - 0.5 - yc) / s))
    print(repr(float(np.max(np.abs(d - model) / model))), repr(float(d.max() - h['SYNBIAS'])))
)";
  std::vector<std::string> stems;
  for (FrameKind kind : {FrameKind::Flat, FrameKind::Lamp, FrameKind::Star}) {
    FrameOptions o = small_peer_frame(kind);
    // Float pixels avoid rounding to whole counts, which the tight relative limit below could not
    // absorb.
    o.bitpix = -32;
    o.noise = false;
    stems.push_back(write(make_frame(o), dir, std::string(kind_name(kind))));
  }
  auto result = run_python(code, stems);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream out(result.out);
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    double worst = 1, peak = 0;
    ASSERT_TRUE(out >> worst >> peak) << result.out;
    // The error is relative to the model with its bias level included: where the model is 1000, a
    // pixel may be off by less than 0.01.
    EXPECT_LT(worst, 1e-5) << result.out;  // the truth files' 6 decimals and float32 pixels
    EXPECT_GT(peak, 100.0) << result.out;  // the frame holds a signal at all
  }
}

}  // namespace
}  // namespace telk::synth
