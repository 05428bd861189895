// The one decision whether axis 1 of a FITS header is a spectral axis, on files astropy writes (astropy.wcs's own
// celestial, time and frequency headers): what the scale reader makes of each, whether a file is taken for spectra
// (Lumisift's sorting), and whether two images may meet pixel by pixel (Pixcalc).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "common/spectrum_header.hpp"
#include "common/wavelength_grid.hpp"
#include "common/wavelength_keywords.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

TEST(AxisTypes, OnlySpectralAxesGiveWavelengths) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  tt::ScratchDir dir;
  const tt::RunResult made = tt::make_axis_types(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  struct Case {
    const char* file;
    const char* not_spectral;  // WavelengthKeywords::not_spectral
    const char* refusal;       // WavelengthKeywords::refusal
    fits::LineScale line1;     // what LineWavelengths gives line 1
    bool spectra;              // FileDescribesSpectra
  } const cases[] = {
      {"sky.fits", "CTYPE1 'RA---TAN' is not a spectral axis", "", fits::LineScale::pixel_numbers, false},
      {"skybare.fits", "CTYPE1 'RA---TAN' is not a spectral axis", "", fits::LineScale::pixel_numbers, false},
      {"galactic.fits", "CTYPE1 'GLON-CAR' is not a spectral axis", "", fits::LineScale::pixel_numbers, false},
      {"ecliptic.fits", "CTYPE1 'ELON-SIN' is not a spectral axis", "", fits::LineScale::pixel_numbers, false},
      {"time.fits", "CTYPE1 'TIME' is not a spectral axis", "", fits::LineScale::pixel_numbers, true},
      {"lineardeg.fits", "CTYPE1 'LINEAR' in CUNIT1 'deg' is not a spectral axis", "",
       fits::LineScale::pixel_numbers, true},
      {"wavenm.fits", "", "", fits::LineScale::wavelengths, true},
      {"awavA.fits", "", "", fits::LineScale::wavelengths, true},
      {"freq.fits", "", "its spectral axis CTYPE1 = 'FREQ' is no wavelength axis", fits::LineScale::refused, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir / c.file;
    const fits::HeaderCards h = fits::read_header(file);
    ASSERT_TRUE(h.ok());
    const fits::WavelengthKeywords k = fits::ReadWavelengthKeywords(h);
    EXPECT_EQ(k.not_spectral, c.not_spectral);
    EXPECT_EQ(k.refusal, c.refusal);
    std::vector<double> lambda(60, -1.0);
    int16_t function_order = 0;
    EXPECT_EQ(fits::LineWavelengths(lambda, k, 1, 60, 0, function_order).scale, c.line1);
    if (c.line1 == fits::LineScale::wavelengths) {
      const std::vector<double> astropy = tt::astropy_angstrom_of(file);
      ASSERT_GE(astropy.size(), lambda.size());
      for (size_t p = 0; p < lambda.size(); ++p) ASSERT_NEAR(lambda[p], astropy[p], 1e-9 * astropy[p]) << p;
    }
    EXPECT_EQ(fits::FileDescribesSpectra(file), c.spectra);
  }
  // Two sky images at different places, or in different coordinates, meet pixel by pixel as images do: neither
  // holds a wavelength scale to disagree on.
  const fits::HeaderCards sky = fits::read_header(dir / "skybare.fits");
  const fits::HeaderCards galactic = fits::read_header(dir / "galactic.fits");
  EXPECT_EQ(ScaledLinesProblem(sky, "sky", galactic, "galactic", 60, 40), "");
  EXPECT_EQ(ScaledLinesProblem(galactic, "galactic", sky, "sky", 60, 40), "");
}

// The rule itself on the types the FITS papers name, the older names of a wavelength axis and IRAF's.
TEST(AxisTypes, SpectralTypesAndTheirAlgorithmCodes) {
  struct Case {
    const char* ctype;
    const char* cunit;
    const char* why;
  } const cases[] = {
      {"WAVE", "", ""},          {"AWAV-LOG", "Angstrom", ""}, {"WAVE-F2W", "m", ""},   {"FREQ", "Hz", ""},
      {"ENER", "eV", ""},        {"WAVN", "cm-1", ""},         {"VRAD", "km/s", ""},    {"VOPT-F2W", "m/s", ""},
      {"ZOPT", "", ""},          {"VELO-F2V", "m/s", ""},      {"BETA", "", ""},        {"WAVE-TAB", "nm", ""},
      {"MULTISPE", "", ""},      {"PIXEL", "", ""},            {"LINEAR", "", ""},      {"LINEAR", "nm", ""},
      {"LINEAR", "GHz", ""},     {"", "", ""},                 {"", "um", ""},          {"LAMBDA", "", ""},
      {"RA---TAN", "deg", "CTYPE1 'RA---TAN' is not a spectral axis"},
      {"DEC--TAN", "", "CTYPE1 'DEC--TAN' is not a spectral axis"},
      {"GLAT-AIT", "deg", "CTYPE1 'GLAT-AIT' is not a spectral axis"},
      {"ELON", "", "CTYPE1 'ELON' is not a spectral axis"},
      {"SLON-ZEA", "", "CTYPE1 'SLON-ZEA' is not a spectral axis"},
      {"HPLN-TAN", "arcsec", "CTYPE1 'HPLN-TAN' is not a spectral axis"},
      {"RA", "", "CTYPE1 'RA' is not a spectral axis"},
      {"UTC", "s", "CTYPE1 'UTC' is not a spectral axis"},
      {"STOKES", "", "CTYPE1 'STOKES' is not a spectral axis"},
      {"LINEAR", "deg", "CTYPE1 'LINEAR' in CUNIT1 'deg' is not a spectral axis"},
      {"LINEAR", "s", "CTYPE1 'LINEAR' in CUNIT1 's' is not a spectral axis"},
      {"", "deg", "axis 1 (no CTYPE1) in CUNIT1 'deg' is not a spectral axis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ctype) + " " + c.cunit);
    EXPECT_EQ(fits::NonSpectralAxis(c.ctype, c.cunit), c.why);
  }
}

}  // namespace
}  // namespace telk
