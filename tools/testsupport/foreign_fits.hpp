// FITS files written by other software for the tests that check how the suite meets them: astropy writes them (in
// the test run, never by the suite's own code), so that scaling, extensions, NaN and BLANK pixels, checksums and
// commentary cards are exactly as a peer lays them out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"

namespace telk::testing {

// The files astropy writes into the folder (all big-endian, standard FITS; values are the physical ones, after
// BSCALE and BZERO, unless said otherwise):
//   scaled16.fits    BITPIX 16, 40 x 30, BSCALE 0.0457778, BZERO 1500 (a smooth pattern 1200..2700)
//   scaled8.fits     BITPIX 8, 40 x 30, BSCALE 0.5, BZERO -20
//   scaled32.fits    BITPIX 32, 40 x 30, BSCALE 0.001, BZERO 5
//   uint16.fits      unsigned 16-bit data: BITPIX 16, BZERO 32768 (values 30000..40000)
//   nan32.fits       BITPIX -32, 40 x 30, NaN at 7 pixels
//   nan64.fits       BITPIX -64, 40 x 30, NaN at 7 pixels
//   blank16.fits     BITPIX 16, 40 x 30, BLANK -32768 at 5 pixels (no scaling)
//   checksum16.fits  BITPIX 16, 40 x 30, with CHECKSUM and DATASUM
//   checksum32f.fits BITPIX -32, 40 x 30, with CHECKSUM and DATASUM
//   commentary.fits  BITPIX 16, 40 x 30, with cards whose keyword field is blank (text from column 9), COMMENT and
//                    HISTORY cards
//   extensions.fits  an empty primary (BITPIX 16, BZERO 32768, BSCALE 1, as the WFPC2 files carry), then:
//                    1 IMAGE "SCI" BITPIX 16, 20 x 10, no scaling cards (values 290..336)
//                    2 IMAGE "UNS" unsigned 16-bit (its own BZERO 32768)
//                    3 IMAGE "NONE" empty (NAXIS 0)
//                    4 BINTABLE "BTAB", 5 TABLE "ATAB", 6 compressed image "COMP" (a BINTABLE with ZIMAGE)
//                    7 IMAGE "FLT" BITPIX -32, 20 x 10
//   table.fits       an empty primary and one BINTABLE
//   compressed.fits  an empty primary and one tile-compressed image
//   groups.fits      random groups (NAXIS1 = 0, GROUPS = T)
//   header_only.fits a primary header with NAXIS 0 and nothing after it
//   one_pixel.fits   BITPIX -32, 1 x 1
//   zero_axis.fits   BITPIX -32, NAXIS 2, NAXIS1 = 0, NAXIS2 = 5
//   spectrum1d.fits  BITPIX -32, 200 pixels, CRVAL1 5000, CDELT1 0.977, CRPIX1 1, CTYPE1 'LINEAR', LTV1 0
//   image_wcs.fits   BITPIX -32, 60 x 40, CRPIX1/2 30.5/20.5, CD matrix, RA---TAN/DEC--TAN, LTV1/2 -10/-5, LTM
//   edge36.fits, edge37.fits, edge72.fits, edge73.fits
//                    BITPIX 16, 40 x 30, BSCALE 0.0457778, BZERO 1500 (as scaled16), an empty card (card 7) and
//                    CHECKSUM and DATASUM, with filler cards FILLnnn so that END is card 36, 37, 72 or 73
//   continue.fits    BITPIX -32, 40 x 30, LONGSTRN, an OBJECT of 110 characters and an OBSERVER of 74 (with an
//                    apostrophe and an "&" inside) that go on over CONTINUE cards
//   sci_err.fits     a primary image (BITPIX 16, 40 x 30), then IMAGE "SCI" (BITPIX 16, 20 x 10) and IMAGE "ERR"
//                    (BITPIX -32, 20 x 10)
//   inf32.fits       BITPIX -32, 40 x 30, NaN at 3 pixels, +inf at 2 and -inf at 2
//   inf64.fits       the same with BITPIX -64
//   tiles.fz         an empty primary and one tile-compressed image (BITPIX -32 values), as fpack names its files
// Returns the python run (check exit_code); the files are made once per call.
RunResult make_foreign_fits(const std::filesystem::path& dir);

// Spectra in other units and forms, made by IRAF (once for the whole build, run_iraf_once) and astropy:
//   one.fits      mk1dspec: 400 pixels from 5000 to 5400 A, 20 absorption lines (equispec, units=Angstroms)
//   nm.fits       disptrans of one.fits to units=nm (CRVAL1 500, WAT1 units=nanometers over two cards)
//   um.fits       disptrans to units=microns
//   wn.fits       disptrans to units="inverse centimeters": a multispec Chebyshev scale of wavenumbers
//   hz.fits       disptrans to units=hertz: a frequency axis, which no reader of wavelengths may take
//   ms.fits       scopy of three mk1dspec spectra (5000, 6000 and 7000 A on) into a multispec image of 3 lines
//   msnm.fits     disptrans of ms.fits to units=nm (nonlinear multispec entries in nanometres)
//   band.fits     apall's four bands (spectrum, raw, background, sigma) of 3 orders of a small mkechelle frame
//                 (256 pixels), given linear scales by sapertures (w1 4500, 4850, 5200 A, dw 0.35 A): NAXIS3 = 4,
//                 WCSDIM = 3 with the third axis' CTYPE3, CD3_3, LTM3_3 and WAT3_001
//   (astropy)
//   mssig.fits    ms.fits followed by an image extension 'SIGMA' of its size (values 1 + column / 1000 + line)
//   cunitnm.fits  one.fits's pixels with the FITS keywords CTYPE1 'WAVE', CUNIT1 'nm', CRVAL1 500,
//                 CDELT1 0.100250626566416, CRPIX1 1
//   wavelog.fits  1000 pixels with CTYPE1 'WAVE-LOG', CUNIT1 'Angstrom', CRVAL1 5000, CDELT1 0.1, CRPIX1 1
//   cube.fits     BITPIX -32, 60 x 40 x 3, plane k holding 1000 k + x + 100 y (x, y from 0)
//   badcont.fits  BITPIX -32, 40 x 30, OBJECT = 'abc&' followed by the card "CONTINUE  / it's a comment 'x'"
//                 (no string: the value ends; astropy refuses the header) and EXPTIME = 300
//   quoted.fits   BITPIX -32, 40 x 30, OBJECT = 'HD 1234 ''A''' (astropy reads HD 1234 'A')
// Returns the last run (check exit_code; its out and err say what failed).
RunResult make_foreign_spectra(const std::filesystem::path& dir);

// Multispec images whose apertures are shorter than the image, made by IRAF (once for the whole build): three
// mk1dspec spectra of 800 pixels (5000..5400 A), 1000 (6000..6250 A) and 1200 (7000..7300 A), joined by scopy
// into apertures 1, 2 and 3 of an image of 1200 x 3 whose entries give each its own length nw:
//   lin.fits  linear entries (scopy; the pixels past nw hold 0)
//   log.fits  dispcor of lin.fits to log-linear entries (dispcor fills the pixels past nw)
//   leg.fits  Legendre entries of order 3 over pmin 1 .. pmax nw: dispcor (linearize=no) of each spectrum by an
//             identify database written by the script (c1 = w1 + (w2 - w1) / 2 + 3 k, c2 = (w2 - w1) / 2,
//             c3 = 2 + k for spectrum k), then scopy
// Returns the IRAF run (check exit_code).
RunResult make_short_apertures(const std::filesystem::path& dir);

// Files whose axis 1 is of one FITS type or another, written by astropy (astropy.wcs's to_header where it writes the
// cards itself):
//   sky.fits       BITPIX -32, 60 x 40, astropy.wcs's celestial header: CTYPE1/2 'RA---TAN'/'DEC--TAN', CUNIT1/2
//                  'deg', CRVAL1/2 150/2.2, CDELT1/2 -0.0002/0.0002, CRPIX1/2 30.5/20.5
//   skybare.fits   sky.fits without CUNIT1 and CUNIT2 (as many imagers write it)
//   galactic.fits  the same with 'GLON-CAR'/'GLAT-CAR' at 120/-5
//   ecliptic.fits  the same with 'ELON-SIN'/'ELAT-SIN' at 200/10
//   time.fits      BITPIX -32, 1000 pixels, astropy.wcs's CTYPE1 'TIME', CUNIT1 's', CRVAL1 100, CDELT1 2
//   freq.fits      the same with CTYPE1 'FREQ', CUNIT1 'Hz', CRVAL1 5e14, CDELT1 1e10
//   lineardeg.fits 1000 pixels, CTYPE1 'LINEAR', CUNIT1 'deg', CRVAL1 150, CDELT1 0.01, CRPIX1 1
//   wavenm.fits    1000 pixels, CTYPE1 'WAVE', CUNIT1 'nm', CRVAL1 500, CDELT1 0.01, CRPIX1 1
//   awavA.fits     1000 pixels, CTYPE1 'AWAV', CUNIT1 'Angstrom', CRVAL1 6000, CDELT1 0.05, CRPIX1 1
// and, beside wavenm.fits and awavA.fits, "<name>.angstrom": astropy.wcs's wavelengths of their pixels in Angstrom.
RunResult make_axis_types(const std::filesystem::path& dir);

// The wavelengths of make_axis_types's "<fits_file>.angstrom" (empty when there is none).
std::vector<double> astropy_angstrom_of(const std::filesystem::path& fits_file);

// The python code that makes the files of make_foreign_fits (for a test that wants to add its own file on the same
// footing).
const std::string& foreign_fits_script();

// Writes, beside every "*.fits" file of `dir` whose primary array holds pixels (random groups excepted),
// "<name>.astropy.f32": astropy's values of that array (BSCALE, BZERO and BLANK applied, NaN kept) as
// little-endian 32-bit floats, FITS row after row. Returns the python run.
RunResult write_astropy_primary_values(const std::filesystem::path& dir);

// The values of such a file for `fits_file` ("<fits_file>.astropy.f32"); empty when there is none.
std::vector<float> astropy_primary_values(const std::filesystem::path& fits_file);

}  // namespace telk::testing
