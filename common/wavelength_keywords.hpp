// The wavelengths of one line of a FITS spectrum from the keywords IRAF and the suite write: linear FITS keywords
// (CRVAL1, CRPIX1, CDELT1, CD1_1), the old onedspec keywords (W0, WPC, DC-FLAG), the suite's own polynomial
// coefficients in HISTORY cards, and the IRAF world-coordinate attributes (WAT0_001, WAT1_001, WAT2_nnn) of the
// equispec and multispec systems. Both workbenches read scales with it.
//
// Multispec entries are evaluated as IRAF evaluates them: w = sum(weight x (zero point + f(p))) / (1 + z) for the
// nonlinear types (Chebyshev, Legendre, cubic and linear spline), w1 + dw x (p - 1) and 10^(w1 + dw x (p - 1)),
// both divided by 1 + z, for the linear and log-linear types, with p the physical pixel (l - LTV1) / LTM1_1.
// Line r of a file that is a section of a multi-line image takes the entry of its physical line
// (r - LTV2) / LTM2_2, as IRAF does; LTV1, LTM1_1, LTV2 and LTM2_2 are taken from their first cards.
//
// The wavelengths are given in Angstrom whatever unit the header writes them in: IRAF's "units" of WAT1 (angstroms,
// nanometers, millimicrons, microns, millimeters, centimeters, meters, their abbreviations, "inverse ..." for
// wavenumbers and the label "Log Wavelength" for decimal logarithms) for its systems, CUNIT1 (Angstrom, pm, nm, um,
// mm, cm, m) for the linear FITS keywords; without either the numbers are Angstrom. A logarithmic FITS axis
// (CTYPE1 'WAVE-LOG' or 'AWAV-LOG') is lambda = CRVAL1 x exp(CDELT1 x (p - CRPIX1) / CRVAL1). A scale in other
// units (frequency, velocity, energy) or of another FITS spectral type is not read as wavelengths: its refusal
// names what the header says. An axis that is no spectral axis at all (a sky image's 'RA---TAN', a time axis;
// NonSpectralAxis) gives the pixel numbers, whatever its CRVAL1 and CDELT1 say; `not_spectral` names it.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fits_header.hpp"

namespace telk::fits {

// EvaluateDispersionPolynomial - c1 + c2 x + ... + c6 x^5 at pixel offset x (pixel number - 1)
// Given:    coefficients  at least 6, index 0 = c1
// Returns:  the value [Angstrom]; 10^8 / value when wavenumber is 1; the pixel number x + 1 when c1 or c2 is 0.
double EvaluateDispersionPolynomial(double x, std::span<const double> coefficients, uint8_t wavenumber);

// The words of a multispec entry (blanks and TABs separate them), at most `maximum`; each "," inside a word becomes
// "." (decimal commas).
std::vector<std::string> MultispecWords(std::string_view text, int maximum);

// The scale cards of one header, taken once for the wavelengths of all its lines.
struct WavelengthKeywords {
  enum class System { none, physical, equispec, multispec };
  bool ok = false;       // the header was read (false: pixel numbers everywhere)
  bool classic = false;  // read under the older rules (ReadWavelengthKeywords)
  std::vector<double> coef = std::vector<double>(90, 0.0);  // c1 .. c90, index 0 = c1 (W0, WPC, HISTORY D1,2,3:)
  int dc_flag = 0;
  double crval1 = 0, crpix1 = 0, cd1_1 = 0, cdelt1 = 0;
  // The step of a linear FITS axis as the FITS rules give it: CD1_1 when the header has that card, else
  // PC1_1 x CDELT1 (PC1_1 1 and CDELT1 1 when absent), as astropy.wcs and IRAF read it.
  bool has_cd1_1 = false;
  double pc1_1 = 1;
  double naxis1 = 0;           // NAXIS1 of the header (for a scale that must cover the line)
  double ltv1 = 0, ltm1_1 = 1, ltv2 = 0, ltm2_2 = 1;  // the first card of each, as IRAF takes them
  bool apnum1 = false;
  bool onedspec = false;
  System system = System::none;
  bool multispec = false;      // WAT1_001 says wtype=multispec
  std::string wat2;            // WAT2 cards joined
  std::vector<size_t> quotes;  // positions of the double quotes in wat2, in order
  std::map<long, int> entry_places;  // entry number N of "specN = " -> its place among the entries (first kept)
  std::string wat1;            // WAT1 cards joined
  std::string ctype1, cunit1;  // CTYPE1 and CUNIT1 as written (trimmed; empty when absent)
  // How the numbers of the IRAF and linear FITS scales become Angstrom: lambda = unit_A x value (plain),
  // unit_A / value (inverse: a wavenumber), unit_A x 10^value (log10); value itself for a FITS -LOG axis is
  // CRVAL1 x exp(...) in its unit.
  enum class Form { plain, inverse, log10 };
  double unit_A = 1.0;
  Form form = Form::plain;
  bool log_axis = false;  // CTYPE1 '...-LOG'
  std::string refusal;    // why the scale cannot be read as wavelengths; empty when it can
  // Why axis 1 has no wavelengths at all (NonSpectralAxis: a sky image's "CTYPE1 'RA---TAN' is not a spectral
  // axis"); empty otherwise. Such a header reads as pixel numbers, whatever its CRVAL1 and CDELT1 say.
  std::string not_spectral;
};

// NonSpectralAxis - why an axis of the linear FITS keywords is no spectral axis, naming its cards ("CTYPE1
// 'RA---TAN' is not a spectral axis", "CTYPE1 'LINEAR' in CUNIT1 'deg' is not a spectral axis"); empty for one
// that may be. An axis may be spectral when its type begins with one of the FITS spectral types (WAVE, AWAV, FREQ,
// ENER, WAVN, VRAD, VOPT, ZOPT, VELO, BETA, alone or with an algorithm code: 'WAVE-LOG', 'FREQ-W2F', ...), is IRAF's
// 'MULTISPE', a pixel axis ('PIXEL'), the older names 'LAMBDA' and 'ANGSTROM', or IRAF's 'LINEAR' (or no CTYPE at
// all) without a unit or in a unit of length, frequency, energy, velocity or wavenumber. Everything else (celestial
// axes such as 'RA---TAN', 'GLON-CAR', 'ELAT', time, Stokes, a linear axis in degrees or seconds) is not. `ctype`
// and `cunit` as written (empty when absent); `axis` names the cards (1: CTYPE1, CUNIT1).
std::string NonSpectralAxis(std::string_view ctype, std::string_view cunit, int axis = 1);

// ReadWavelengthKeywords - the scale cards of a header as read by read_header (nothing usable when it is not ok)
// classic: the older reader's rules, which know neither the equispec system nor CD1_1, take the physical system
// only from "system=physical " with its trailing blank, and cannot read a log-linear scale (DC-FLAG 1).
WavelengthKeywords ReadWavelengthKeywords(const HeaderCards& header, bool classic = false);

// What LineWavelengths gave.
enum class LineScale {
  wavelengths,    // lambda holds them (a value may still be out of any range: the caller judges)
  pixel_numbers,  // no scale for the line (no cards, an unknown function, a missing entry): lambda is left alone
  unchanged,      // an equispec header whose DC-FLAG is neither 0 nor 1: lambda is left alone
  refused,        // the scale is in units that are no wavelengths (keywords.refusal says which), or the line's
                  // entry of it cannot be read (LineWavelengths' `problem` says why): lambda is left alone
};

// What LineWavelengths gave for one line: the kind of scale and the pixels that hold data. IRAF writes each
// multispec aperture's own length (nw, the sixth word of its entry) when the apertures of an image differ in
// length: the pixels past it (the image's padding, or dispcor's fill of the last flux) are no spectrum. They get
// NaN wavelengths, and the callers neither draw, measure, average nor export them as data.
struct LineReading {
  LineScale scale = LineScale::pixel_numbers;
  long first = 1;     // pixels first .. last (from 1) hold data; the whole line unless an entry says less
  long last = 0;
  long aperture = 0;  // the multispec aperture number (word 1 of the entry); 0 without an entry
  long length = 0;    // nw of the entry as written (0 without an entry, or one that does not give it)
  long pixels = 0;    // the pixels of the line (lambda.size())
  // Whether the entry leaves pixels of the line without data.
  bool shortened() const { return scale == LineScale::wavelengths && (first > 1 || last < pixels); }
  // How many pixels hold data.
  long data_pixels() const { return last >= first ? last - first + 1 : 0; }
};

// WavelengthScaleRefusal - why the wavelength scale of a header cannot be read (its units or axis type named, e.g.
// "its dispersion axis is in hertz (Frequency), not in units of wavelength"); empty when it can be.
std::string WavelengthScaleRefusal(const HeaderCards& header);

// LineWavelengths - the wavelengths of pixels 1 .. lambda.size() of line `line` (from 1; below 1: the first)
// Given:    pixelCount  the pixels of a line of the image; wavenumber 1: the polynomial scale is in 1/cm
// Returned: functionOrder  the order of a nonlinear multispec function; unchanged otherwise (a table too)
//           problem  (when given) why the line's multispec entry cannot be read, with LineScale::refused: a word
//                    that is no finite number, an unknown function type, fewer words than the function needs, a
//                    redshift of -1 or below
// Returns:  the kind of scale and the pixels holding data: with a multispec entry whose nw is shorter than the
//           line (in physical pixels (l - LTV1) / LTM1_1, a pixel holding data when its centre lies within
//           0.5 .. nw + 0.5), the pixels outside get NaN; an nw that is no positive whole number limits nothing.
// A table (function type 5, as IRAF's rspectext writes it: npts followed by the wavelengths of physical pixels
// 1 .. npts) is indexed by the physical pixel (l - LTV1) / LTM1_1 like every other function, whatever its
// length, and interpolated linearly between its entries; a pixel beyond the table takes the value half a pixel
// past its first or last entry (along its first or last two), as IRAF reads it.
// noDataAsNan false: the pixels outside first..last keep the function's own values (a reader that must hold a
// wavelength for every pixel, and marks the data by the range).
LineReading LineWavelengths(std::span<double> lambda, const WavelengthKeywords& keywords, long line, long pixelCount,
                            uint8_t wavenumber, int16_t& functionOrder, std::string* problem = nullptr,
                            bool noDataAsNan = true);

// The wavelengths IRAF holds over the pixels of a line before its data and past them (listpixels, dispcor's fill).
struct HeldWavelengths {
  double before = std::numeric_limits<double>::quiet_NaN();
  double after = std::numeric_limits<double>::quiet_NaN();
};

// LineHeldWavelengths - what IRAF holds over the pixels of line `line` outside reading.first .. reading.last
// Given:    reading  what LineWavelengths gave for that line from the same keywords
// Returns:  the scale at physical pixels 0.5 (before) and nw + 0.5 (after), taken in physical pixels whatever the
//           section or binning of the image (LTV1, LTM1_1; a reversed line swaps them); NaN without an nw, or when
//           the scale gives none there. Only a line that reading.shortened() needs them; LineWavelengths leaves
//           them to this call so that the lines that hold data throughout cost nothing more.
HeldWavelengths LineHeldWavelengths(const WavelengthKeywords& keywords, long line, const LineReading& reading,
                                    uint8_t wavenumber);

// The largest wavelength the spectrum workbench holds: it keeps 10000 x lambda [Angstrom] as a 32-bit integer.
inline constexpr double kLargestHeldWavelength_A = 2147483647.0 / 10000.0;

// WavelengthScaleRefusal - WavelengthScaleRefusal(header), then every line 1 .. lines of `pixels` pixels: why its
// scale cannot be read (the line's entry named: "the wavelength scale of line 3 cannot be read: ...") or cannot be
// held within +-largest_A ("the wavelengths of line 1 reach 300000 A (30 um); the spectrum workbench holds
// wavelengths up to 214748.3647 A (10000 x lambda in 32 bits)"); empty when every line can be.
std::string WavelengthScaleRefusal(const HeaderCards& header, long pixels, long lines, double largest_A);

}  // namespace telk::fits
