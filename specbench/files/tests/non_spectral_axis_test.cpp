// Files whose axis 1 is no spectral axis (a sky image as astropy.wcs writes it, galactic and ecliptic projections, a
// time axis, a linear axis in degrees) load with the pixel numbers as their wavelengths and say why, naming the
// card; spectra in the FITS spectral types load at astropy.wcs's wavelengths without a word, and a frequency axis
// is refused by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/loading_kit.hpp"
#include "specbench/files/tests/spectrum_load_context.hpp"
#include "specbench/files/wavelength_scale.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

constexpr const char* kShownInPixels = "; the orders are shown in pixel numbers";

struct AxisCase {
  const char* file;
  // What the load says after "<path>: " (its only message); "" when it says nothing.
  std::string said;
  bool loaded;
  bool astropy_wavelengths;  // the wavelengths are astropy.wcs's; otherwise the pixel numbers (when loaded)
};

const AxisCase kCases[] = {
    {"sky.fits", std::string("no wavelength scale: CTYPE1 'RA---TAN' is not a spectral axis") + kShownInPixels, true,
     false},
    {"skybare.fits", std::string("no wavelength scale: CTYPE1 'RA---TAN' is not a spectral axis") + kShownInPixels,
     true, false},
    {"galactic.fits", std::string("no wavelength scale: CTYPE1 'GLON-CAR' is not a spectral axis") + kShownInPixels,
     true, false},
    {"ecliptic.fits", std::string("no wavelength scale: CTYPE1 'ELON-SIN' is not a spectral axis") + kShownInPixels,
     true, false},
    {"time.fits", std::string("no wavelength scale: CTYPE1 'TIME' is not a spectral axis") + kShownInPixels, true,
     false},
    {"lineardeg.fits",
     std::string("no wavelength scale: CTYPE1 'LINEAR' in CUNIT1 'deg' is not a spectral axis") + kShownInPixels, true,
     false},
    {"wavenm.fits", "", true, true},
    {"awavA.fits", "", true, true},
    {"freq.fits", "its spectral axis CTYPE1 = 'FREQ' is no wavelength axis; it was not opened", false, false},
};

// astropy's files of every axis type above (make_axis_types).
struct AxisTypesKit {
  static tt::RunResult make(const fs::path& folder) { return tt::make_axis_types(folder); }
  static void require() { TELK_REQUIRE_PYTHON_MODULE("astropy"); }
};
using NonSpectralAxis = LoadingKitTest<AxisTypesKit>;

// The loader: one note naming the card and the pixel numbers, or astropy's wavelengths and no word, or the refusal.
TEST_F(NonSpectralAxis, LoaderShowsPixelNumbersAndNamesTheAxis) {
  for (const AxisCase& c : kCases) {
    SCOPED_TRACE(c.file);
    const fs::path file = kit_->path() / c.file;
    std::vector<std::string> messages;
    SpectrumSlots slots;
    int16_t slot = slots.append_slot();
    const bool loaded = LoadFitsSpectrum(slots, slot, file, context_showing([&](std::string_view t) {
                                           messages.emplace_back(t);
                                         }));
    EXPECT_EQ(loaded, c.loaded);
    if (c.said.empty()) {
      EXPECT_TRUE(messages.empty()) << messages[0];
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{file.string() + ": " + c.said});
    }
    if (!loaded) continue;
    const SpectrumRecord& r = slots.record(slot);
    const std::vector<double> astropy = tt::astropy_angstrom_of(file);
    if (c.astropy_wavelengths) {
      ASSERT_EQ(astropy.size(), static_cast<size_t>(r.PixelCount));
    }
    // The first pixel whose wavelength is not the one expected (each file is judged on its own).
    std::string first_wrong;
    for (int32_t k = 1; k <= r.OrderCount && first_wrong.empty(); ++k) {
      for (int32_t j = 1; j <= r.PixelCount && first_wrong.empty(); ++j) {
        const double held = r.Wavelength(static_cast<size_t>(j), static_cast<size_t>(k)) / 10000.0;
        const double want = c.astropy_wavelengths ? astropy[static_cast<size_t>(j - 1)] : j;
        if (!(std::fabs(held - want) <= 1e-4))
          first_wrong = "order " + std::to_string(k) + " pixel " + std::to_string(j) + ": " + std::to_string(held) +
                        " A, not " + std::to_string(want);
      }
    }
    EXPECT_EQ(first_wrong, "");
  }
}

// The older edition's reader (telk20t) takes the same decision: the pixel numbers of a sky image, astropy's
// wavelengths of a spectrum.
TEST_F(NonSpectralAxis, ClassicEditionReadsTheSameAxes) {
  for (const AxisCase& c : kCases) {
    if (!c.loaded) continue;
    SCOPED_TRACE(c.file);
    const fs::path file = kit_->path() / c.file;
    const std::vector<double> astropy = tt::astropy_angstrom_of(file);
    std::vector<int32_t> scale(1000, 0);
    const int32_t pixels = c.astropy_wavelengths ? static_cast<int32_t>(astropy.size()) : 60;
    int16_t function_order = 0;
    const fits::LineReading reading =
        ReadFitsWavelengthScale(scale, file, pixels, 1, 0, function_order, Edition::Classic);
    EXPECT_EQ(reading.scale, c.astropy_wavelengths ? fits::LineScale::wavelengths : fits::LineScale::pixel_numbers);
    for (int32_t j = 1; j <= pixels; ++j) {
      const double want = c.astropy_wavelengths ? astropy[static_cast<size_t>(j - 1)] : j;
      ASSERT_NEAR(scale[static_cast<size_t>(j - 1)] / 10000.0, want, 1e-4) << j;
    }
  }
}

}  // namespace
}  // namespace telk::specbench
