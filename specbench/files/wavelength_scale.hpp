// Reading the wavelength scale of one order from a FITS header: linear FITS keywords (CRVAL1, CRPIX1, CDELT1,
// CD1_1), the old IRAF onedspec keywords (W0, WPC, DC-FLAG), the suite's own polynomial coefficients in HISTORY
// cards, and the IRAF world-coordinate attributes (WAT0_001, WAT1_001, WAT2_nnn) of the equispec and multispec
// systems.
//
// Multispec entries are evaluated as IRAF evaluates them: w = sum(weight x (zero point + f(p))) / (1 + z) for the
// nonlinear types (Chebyshev, Legendre, cubic and linear spline), w1 + dw x (p - 1) and 10^(w1 + dw x (p - 1)),
// both divided by 1 + z, for the linear and log-linear types, with p the physical pixel (l - LTV1) / LTM1_1.
// Line r of a file that is a section of a multi-line image takes the entry of its physical line
// (r - LTV2) / LTM2_2, as IRAF does; LTV1, LTM1_1, LTV2 and LTM2_2 are taken from their first cards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "specbench/files/edition.hpp"

namespace telk::specbench {

// EvaluateDispersionPolynomial - c1 + c2 x + ... + c6 x^5 at pixel offset x (pixel number - 1)
// Given:    coefficients  at least 6, index 0 = c1
// Returns:  the value [Angstrom]; 10^8 / value when wavenumber is 1; the pixel number x + 1 when c1 or c2 is 0.
double EvaluateDispersionPolynomial(double x, std::span<const double> coefficients, uint8_t wavenumber);

// ReadFitsWavelengthScale - the wavelengths of one order from the header of `path`
// Given:    pixelCount, order (from 1), wavenumber (1: the polynomial scale is in 1/cm)
// Returned: result  pixelCount values, Angstrom x 10000 rounded (halves to even); the pixel numbers x 10000 when
//                   the header has no scale, names an unknown function type, or gives a value that is not finite
//           functionOrder  the order of a nonlinear multispec function; unchanged otherwise
// telk20t (Edition::Classic) knows neither the equispec system nor CD1_1 and takes the physical system only from
// "system=physical " with its trailing blank. A log-linear scale (DC-FLAG 1), which it cannot read, gives the pixel
// numbers rather than a linear reading of logarithms.
void ReadFitsWavelengthScale(std::span<int32_t> result, const std::filesystem::path& path, int32_t pixelCount,
                             int16_t order, uint8_t wavenumber, int16_t& functionOrder,
                             Edition edition = Edition::Telk30);

// The scale cards of one header, taken once for the wavelengths of all its orders (a spectrum of many orders is
// then read and parsed once, not once per order).
struct FitsScaleCards {
  enum class System { none, physical, equispec, multispec };
  bool ok = false;                                       // the header was read (false: pixel numbers everywhere)
  bool classic = false;                                  // read under telk20t's rules
  std::vector<double> coef = std::vector<double>(90, 0.0);  // c1 .. c90, index 0 = c1 (W0, WPC, HISTORY D1,2,3:)
  int dc_flag = 0;
  double crval1 = 0, crpix1 = 0, cd1_1 = 0, cdelt1 = 0;
  double ltv1 = 0, ltm1_1 = 1, ltv2 = 0, ltm2_2 = 1;  // the first card of each, as IRAF takes them
  bool apnum1 = false;
  bool onedspec = false;
  System system = System::none;
  bool multispec = false;      // WAT1_001 says wtype=multispec
  std::string wat2;            // WAT2 cards joined
  std::vector<size_t> quotes;  // positions of the double quotes in wat2, in order
  std::map<long, int> entry_places;  // entry number N of "specN = " -> its place among the entries (first kept)
};

// ReadFitsScaleCards - the scale cards of a header as read by fits::read_header (nothing usable when it is not ok)
FitsScaleCards ReadFitsScaleCards(const fits::HeaderCards& header, Edition edition = Edition::Telk30);

// FitsOrderWavelengths - ReadFitsWavelengthScale of one order from cards taken by ReadFitsScaleCards: the same
// values as ReadFitsWavelengthScale on the file those cards came from.
void FitsOrderWavelengths(std::span<int32_t> result, const FitsScaleCards& cards, int32_t pixelCount, int16_t order,
                          uint8_t wavenumber, int16_t& functionOrder);

}  // namespace telk::specbench
