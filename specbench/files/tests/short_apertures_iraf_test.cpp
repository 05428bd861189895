// Multispec images whose apertures are shorter than the image (IRAF's scopy and dispcor write each aperture's own
// length nw): the loader reads each aperture over its own pixels as IRAF's listpixels does, leaves the rest as no
// data and says so once; both wavelength writers leave each aperture its length, as IRAF's slist reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/spectral_frame.hpp"
#include "common/wavelength_keywords.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/loading_kit.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/processing/dispersion_workshop.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

// The lengths scopy gave apertures 1, 2 and 3 (the image is 1200 pixels wide).
constexpr const int* kLength = ShortApertureKit::kLength;
constexpr int kWidth = ShortApertureKit::kWidth;

std::tm short_apertures_clock() { return telk::testing::calendar_time(2026, 12, 17); }

// The length nw of every aperture of `image` as IRAF's slist gives it (its eighth column).
std::vector<int> slist_lengths(const fs::path& folder, const std::string& image) {
  return tt::aperture_lengths_view(folder, image).lengths;
}

using ShortApertures = ShortApertureLoading;

// The pixels 1..nw of each aperture agree with IRAF's listpixels; the pixels past nw (scopy's zeros, dispcor's
// fill) are no data: NaN wavelengths from the reader, NaN flux in the loaded record, and one note at load.
TEST_F(ShortApertures, EachApertureIsReadOverItsOwnLength) {
  for (const char* name : {"lin.fits", "log.fits", "leg.fits"}) {
    SCOPED_TRACE(name);
    const fs::path file = copy(name);
    const std::vector<double> iraf = tt::listpixels_world(dir.path(), name);
    ASSERT_EQ(iraf.size(), 3u * kWidth);

    // The reader itself.
    const fits::HeaderCards header = fits::read_header(file);
    const fits::WavelengthKeywords keywords = fits::ReadWavelengthKeywords(header);
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE(k);
      std::vector<double> lambda(kWidth, -1.0);
      int16_t function_order = 0;
      const fits::LineReading reading = fits::LineWavelengths(lambda, keywords, k, kWidth, 0, function_order);
      ASSERT_EQ(reading.scale, fits::LineScale::wavelengths);
      EXPECT_EQ(reading.first, 1);
      EXPECT_EQ(reading.last, kLength[k - 1]);
      EXPECT_EQ(reading.aperture, k);
      for (int p = 1; p <= kWidth; ++p) {
        const double v = lambda[static_cast<size_t>(p - 1)];
        if (p <= kLength[k - 1])
          ASSERT_NEAR(v, iraf[static_cast<size_t>((k - 1) * kWidth + p - 1)], 1e-6) << p;
        else
          ASSERT_TRUE(std::isnan(v)) << p << " " << v;
      }
    }

    // The loader: wavelengths kept to 1e-4 A, the padding's flux no data, one note naming the short apertures.
    messages.clear();
    const int16_t slot = load(file);
    ASSERT_NE(slot, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], file.string() +
                               ": apertures shorter than the image; their other pixels are no data: "
                               "aperture 1: 800 of 1200 pixels, aperture 2: 1000 of 1200 pixels");
    const SpectrumRecord& r = slots.record(slot);
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE(k);
      const SpectrumRecord::PixelRange range = OrderDataPixels(r, k);
      EXPECT_EQ(range.first, 1);
      EXPECT_EQ(range.last, kLength[k - 1]);
      double worst = 0;
      for (int p = 1; p <= kWidth; ++p) {
        const float flux = r.Flux(static_cast<size_t>(p), static_cast<size_t>(k));
        if (p > kLength[k - 1]) {
          ASSERT_TRUE(std::isnan(flux)) << p;
          // The wavelengths there go on rising, so that the order stays ordered.
          ASSERT_GT(r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)),
                    r.Wavelength(static_cast<size_t>(p - 1), static_cast<size_t>(k)));
          continue;
        }
        ASSERT_TRUE(std::isfinite(flux)) << p;
        const double ours = r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(k)) / 10000.0;
        worst = std::max(worst, std::fabs(ours - iraf[static_cast<size_t>((k - 1) * kWidth + p - 1)]));
      }
      EXPECT_LT(worst, 1e-4);
    }
  }
}

// SaveWavelengthScale and StoreWavelengthSolution write each aperture with its own length: IRAF's slist of the
// written file lists 800, 1000 and 1200 as it did for the input (not 1200 three times), IRAF reads the wavelengths
// of pixels 1..nw as before, and the suite reads the same lengths back.
TEST_F(ShortApertures, BothWritersKeepEachAperturesLength) {
  for (const char* name : {"lin.fits", "log.fits", "leg.fits"}) {
    const std::vector<double> before = tt::listpixels_world(kit_->path(), name);
    ASSERT_EQ(before.size(), 3u * kWidth);
    for (const bool store : {false, true}) {
      SCOPED_TRACE(std::string(name) + (store ? " StoreWavelengthSolution" : " SaveWavelengthScale"));
      const fs::path file = copy(name);
      const int16_t slot = load(file);
      ASSERT_NE(slot, 0);
      platform::ScriptedDialogs dialogs;
      if (store) {
        ASSERT_TRUE(StoreWavelengthSolution(slots, slot, {}, dialogs, short_apertures_clock));
      } else {
        const telk::PairRewrite held(file);
        ASSERT_TRUE(SaveWavelengthScale(held, slots, slot, sink, short_apertures_clock));
      }
      EXPECT_EQ(slist_lengths(dir.path(), name), (std::vector<int>{800, 1000, 1200}));
      const std::vector<double> after = tt::listpixels_world(dir.path(), name);
      ASSERT_EQ(after.size(), 3u * kWidth);
      // StoreWavelengthSolution fits every pixel to 0.001 A; SaveWavelengthScale keeps the file's function order
      // (a quadratic for the linear and log-linear entries, whose log-linear scale it misses by more).
      const double within = store || std::string(name) != "log.fits" ? 1.5e-3 : 0.05;
      for (int k = 1; k <= 3; ++k)
        for (int p = 1; p <= kLength[k - 1]; ++p) {
          const size_t at = static_cast<size_t>((k - 1) * kWidth + p - 1);
          ASSERT_NEAR(after[at], before[at], within) << k << " " << p;
        }
      messages.clear();
      const int16_t again = load(file);
      ASSERT_NE(again, 0);
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(OrderDataPixels(slots.record(again), k).last, kLength[k - 1]) << k;
    }
  }
}


// Orders of two media in one spectrum: the file's cards say vacuum, order 2 is converted to air in the window.
// Writing the scale says so, in these words, and leaves no card that names one medium for all; the file read back
// names none, and its apertures keep their own lengths.
TEST_F(ShortApertures, OrdersOfTwoMediaAreNamedWhenWritten) {
  const fs::path file = copy("lin.fits");
  {
    const telk::PairRewrite held(file);
    ASSERT_TRUE(fits::write_keyword(held, file, "AIRORVAC", "vac", true).ok());
  }
  const int16_t slot = load(file);
  ASSERT_NE(slot, 0);
  SpectrumRecord& r = slots.record(slot);
  ASSERT_EQ(r.FileMedium, fits::Medium::vacuum);
  r.CurrentOrder = 2;
  ConvertCurrentOrderVacuumAir(r, true);
  messages.clear();
  {
    const telk::PairRewrite held(file);
    ASSERT_TRUE(SaveWavelengthScale(held, slots, slot, sink, short_apertures_clock));
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            file.string() + ": order 2 is in air, the others in vacuum: no card of the file names the medium");
  const fits::HeaderCards h = fits::read_header(file);
  EXPECT_EQ(h.find("AIRORVAC"), 0);
  EXPECT_EQ(h.find("VACUUM"), 0);
  EXPECT_EQ(fits::ReadSpectralFrame(h).medium, fits::Medium::unknown);
  EXPECT_EQ(slist_lengths(dir.path(), "lin.fits"), (std::vector<int>{800, 1000, 1200}));
  const int16_t again = load(file);
  ASSERT_NE(again, 0);
  EXPECT_EQ(slots.record(again).FileMedium, fits::Medium::unknown);
}

}  // namespace
}  // namespace telk::specbench
