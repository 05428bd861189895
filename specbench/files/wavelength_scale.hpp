// Reading the wavelength scale of one order from a FITS header, in the spectrum workbench's units (Angstrom x
// 10000, whole numbers) and under the rules of its edition; the keywords themselves are read and evaluated by
// common/wavelength_keywords (linear FITS keywords, the old onedspec keywords, the suite's HISTORY polynomial, and
// IRAF's equispec and multispec systems, sections of images included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "common/wavelength_keywords.hpp"
#include "specbench/files/edition.hpp"

namespace telk::specbench {

using fits::EvaluateDispersionPolynomial;

// ReadFitsWavelengthScale - the wavelengths of one order from the header of `path`
// Given:    pixelCount, order (from 1), wavenumber (1: the polynomial scale is in 1/cm)
// Returned: result  pixelCount values, Angstrom x 10000 rounded (halves to even); the pixel numbers x 10000 when
//                   the header has no scale, names an unknown function type, or gives a value that is not finite
//           functionOrder  the order of a nonlinear multispec function; unchanged otherwise
// telk20t (Edition::Classic) knows neither the equispec system nor CD1_1 and takes the physical system only from
// "system=physical " with its trailing blank. A log-linear scale (DC-FLAG 1), which it cannot read, gives the pixel
// numbers rather than a linear reading of logarithms.
// Returns: as FitsOrderWavelengths (the pixels holding data); a file without a readable header gives the pixel
//          numbers over the whole line.
[[nodiscard]] fits::LineReading ReadFitsWavelengthScale(std::span<int32_t> result, const std::filesystem::path& path,
                                                        int32_t pixelCount, int16_t order, uint8_t wavenumber,
                                                        int16_t& functionOrder, Edition edition = Edition::Telk30);

// The scale cards of one header, taken once for the wavelengths of all its orders (a spectrum of many orders is
// then read and parsed once, not once per order).
using FitsScaleCards = fits::WavelengthKeywords;

// ReadFitsScaleCards - the scale cards of a header as read by fits::read_header (nothing usable when it is not ok)
FitsScaleCards ReadFitsScaleCards(const fits::HeaderCards& header, Edition edition = Edition::Telk30);

// FitsOrderWavelengths - ReadFitsWavelengthScale of one order from cards taken by ReadFitsScaleCards: the same
// values as ReadFitsWavelengthScale on the file those cards came from.
// Returns:  the reader's account of the order: with a multispec aperture shorter than the line (IRAF's nw), the
//           pixels first..last that hold data; the others keep the values of the scale's function there (their
//           flux is no data).
[[nodiscard]] fits::LineReading FitsOrderWavelengths(std::span<int32_t> result, const FitsScaleCards& cards,
                                                     int32_t pixelCount, int16_t order, uint8_t wavenumber,
                                                     int16_t& functionOrder);

// The pixels of an order that hold data, from 1: IRAF's multispec apertures may be shorter than the image (their
// own length nw), and the pixels past it hold no spectrum (scopy's zeros, dispcor's fill), though the scale's
// function gives them wavelengths. Both readers above are [[nodiscard]]: every caller takes the range with the
// wavelengths and measures, divides and writes over it alone.
struct DataPixelRange {
  int32_t first = 1, last = 0;
  bool holds(int32_t pixel) const { return pixel >= first && pixel <= last; }
  int32_t count() const { return last >= first ? last - first + 1 : 0; }
};

// DataPixels - the pixels of the order that `reading` gave that hold data (first..last, within 1..pixels).
DataPixelRange DataPixels(const fits::LineReading& reading, int32_t pixels);

// BlankNoData - NaN in every value (pixel 1 first) outside `range`: what a reader of the flux of a short aperture
// makes of its padding, so that nothing draws, measures or writes it as data.
void BlankNoData(std::span<float> values, DataPixelRange range);

}  // namespace telk::specbench
