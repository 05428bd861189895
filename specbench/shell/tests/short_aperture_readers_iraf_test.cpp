// The readers of a wavelength scale beside the loader, on multispec images whose apertures are shorter than the
// image (IRAF's scopy and dispcor: apertures of 800, 1000 and 1200 pixels in an image 1200 wide): the pixels past an
// aperture's own length are no data for each of them. The telluric division divides nothing there (NaN), the chunk
// run finds no chunk there, the .200 transformation writes 0 there and names the short apertures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/image_transform.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/loading_kit.hpp"
#include "specbench/velocity/chunk_run.hpp"
#include "specbench/velocity/tests/chunk_group_files.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

constexpr int kReaderWidth = ShortApertureKit::kWidth, kReaderApertures = ShortApertureKit::kApertures;
constexpr const int* kReaderLength = ShortApertureKit::kLength;

using ShortApertureReaders = ShortApertureLoading;

// A spectrum in pixels (a flat 500 a pixel, CTYPE1 'PIXEL') divided by the short apertures pixel by pixel: each
// pixel of an aperture's own length is 500 / divisor x the divisor's largest value; past it the quotient is NaN,
// not the flux scaled by the padding.
TEST_F(ShortApertureReaders, TelluricDivisionDividesNothingPastAnAperturesLength) {
  const fs::path divisor = copy("lin.fits", "divisor.fits");
  const int16_t own = load(divisor);
  ASSERT_NE(own, 0);
  // The divisor's flux as the loader reads it (taken before another slot is added).
  const Matrix<float> d = slots.record(own).Flux;
  double largest = 0;
  for (int k = 1; k <= kReaderApertures; ++k)
    for (int p = 1; p <= kReaderLength[k - 1]; ++p)
      largest = std::max(largest, static_cast<double>(d(static_cast<size_t>(p), static_cast<size_t>(k))));
  ASSERT_GT(largest, 0.0);

  const fs::path flat = dir.path() / "flat.fits";
  fixtures::WriteFloatFits(flat, kReaderWidth, kReaderApertures,
                           std::vector<float>(kReaderWidth * kReaderApertures, 500.0f), -32,
                           fixtures::Card("CTYPE1", "'PIXEL   '"));
  messages.clear();
  const int16_t slot = load(flat);
  ASSERT_NE(slot, 0);
  EXPECT_TRUE(messages.empty()) << messages[0];
  SpectrumRecord& r = slots.record(slot);
  r.DivisorPath = divisor.string();
  const Result divided = DivideWholeSpectrum(r, "WHOLE", false);
  ASSERT_TRUE(divided) << divided.message();
  for (int k = 1; k <= kReaderApertures; ++k) {
    SCOPED_TRACE(k);
    for (int p = 1; p <= kReaderWidth; ++p) {
      const float q = r.Flux(static_cast<size_t>(p), static_cast<size_t>(k));
      if (p > kReaderLength[k - 1]) {
        ASSERT_TRUE(std::isnan(q)) << p << " " << q;
        continue;
      }
      double v = d(static_cast<size_t>(p), static_cast<size_t>(k));
      if (v == 0.0) v = 1.0;
      ASSERT_NEAR(q, 500.0 / v * largest, 1e-4 * std::fabs(500.0 / v * largest)) << p;
    }
  }
}

// A chunk whose wavelengths lie only past aperture 1's own length (5450-5550 A: the aperture holds 5000-5400 A,
// its scale's function runs on to 5600 A over the padding) lies in no order: the run ends naming it, rather than
// measuring the padding.
TEST_F(ShortApertureReaders, ChunkRunFindsNoChunkPastAnAperturesLength) {
  ChunkRunInput in;
  for (const char* name : {"p1.fits", "p1_ThAr.fits", "p2.fits", "p2_ThAr.fits"})
    in.files.push_back(chunk_test::group_row(copy("lin.fits", name)));
  in.reference_pair = 1;
  in.spectra_mask_path = dir.path() / "night.ccfm";
  in.spectra_mask.lambda1 = {5450.0};
  in.spectra_mask.lambda2 = {5550.0};
  ChunkRun run(in);
  const Result r = run.run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), (dir.path() / "p1.fits").string() + " Bad chunck No.1 5450 - 5550");
}

// The .200 transformation of the short apertures: the pixels of each aperture's own length are its flux, those
// past it 0 (scopy's zeros, dispcor's fill are no spectrum), and the log names the short apertures.
TEST_F(ShortApertureReaders, TransformationTo200WritesZeroPastAnAperturesLength) {
  for (const char* name : {"lin.fits", "leg.fits"}) {
    SCOPED_TRACE(name);
    const fs::path file = copy(name, name);
    const int16_t slot = load(file);
    ASSERT_NE(slot, 0);
    const Matrix<float> flux = slots.record(slot).Flux;
    GroupFileTable files;
    files.append(chunk_test::group_row(file));
    ImageTransformOptions o;
    o.create_fds = true;
    platform::ScriptedDialogs dialogs;
    std::vector<std::string> log;
    ASSERT_EQ(TransformImagesTo200(files, o, dialogs, [&](const std::string& t) { log.push_back(t); }), 0);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        file.string() +
                            ": apertures shorter than the image; their other pixels are written as 0: order 1: 800 "
                            "of 1200 pixels, order 2: 1000 of 1200 pixels"),
              log.end());
    const std::string out = tt::read_file(file.string() + ".200");
    const size_t header = out.size() - 4u * kReaderWidth * kReaderApertures;
    ASSERT_EQ(header % 2880, 0u);
    for (int k = 1; k <= kReaderApertures; ++k) {
      SCOPED_TRACE(k);
      for (int p = 1; p <= kReaderWidth; ++p) {
        const int32_t v = le_int32_at(out.data() + header + 4u * static_cast<size_t>((k - 1) * kReaderWidth + p - 1));
        if (p > kReaderLength[k - 1]) {
          ASSERT_EQ(v, 0) << p;
          continue;
        }
        ASSERT_NEAR(v, flux(static_cast<size_t>(p), static_cast<size_t>(k)), 0.5) << p;
      }
    }
  }
}

}  // namespace
}  // namespace telk::specbench
