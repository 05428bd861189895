// What a spectrum's header says of its wavelengths besides their scale: the medium they are measured in (air or
// vacuum), the rest frame they are given in (SPECSYS and the velocity cards of the FITS spectral coordinates), and,
// for a header whose scale no reader of the suite takes, the keywords that look like one. Every program reads them
// here, so that the loader, the windows, the writers and the console tools agree.
//
// The medium:
//   CTYPE1 'AWAV' (or 'AWAV-LOG')   air      (the FITS spectral types; astropy.wcs reads them so)
//   CTYPE1 'WAVE' (or 'WAVE-LOG')   vacuum
//   AIRORVAC = 'air' / 'vac'        the common keyword of pipelines, and the card the suite's writers keep the
//                                   medium in once CTYPE1 is 'MULTISPE' (IRAF and astropy read it as a text)
//   VACUUM = 'yes' / 'no' (or T/F)  the keyword of IRAF-era spectra and of the suite's own exports
// CTYPE1 comes first (it is the standard's own word), then AIRORVAC, then VACUUM. A keyword that says otherwise
// than the one taken is named in `conflict`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/fits_header.hpp"

namespace telk::fits {

enum class Medium { unknown, air, vacuum };

struct SpectralFrame {
  Medium medium = Medium::unknown;
  std::string medium_source;  // the card the medium was read from, as "CTYPE1 = 'AWAV'"; empty when unknown
  bool medium_from_ctype = false;  // read from CTYPE1 (which a multispec scale replaces)
  std::string conflict;       // a further card that says the other medium ("VACUUM = 'yes'"); empty when none
  std::string specsys;        // SPECSYS trimmed and upper-cased; empty when absent
  std::string ssysobs;        // SSYSOBS, the same
  std::optional<double> velosys_ms;  // VELOSYS [m/s]: the velocity of the observer in the SPECSYS frame
};

// ReadSpectralFrame - the medium and rest frame of a header as read by read_header (nothing known when not ok).
SpectralFrame ReadSpectralFrame(const HeaderCards& header);

// "air", "vacuum" or "unknown".
const char* MediumName(Medium medium);

// AlreadyCorrectedFrame - true when SPECSYS names a rest frame other than the observer's (TOPOCENT) or the
// Earth's centre (GEOCENTR): the wavelengths already carry a correction for the Earth's motion (BARYCENT,
// HELIOCEN, LSRK, LSRD, GALACTOC, LOCALGRP, CMBDIPOL, SOURCE), and applying one again counts it twice.
bool AlreadyCorrectedFrame(const SpectralFrame& frame);

// CorrectedFrameText - what such a frame says, for a message: "SPECSYS = 'BARYCENT' (VELOSYS = 19220 m/s): its
// wavelengths are already in that rest frame"; empty when AlreadyCorrectedFrame is false.
std::string CorrectedFrameText(const SpectralFrame& frame);

// FileCorrectedFrameText - CorrectedFrameText of the primary header of a spectrum file: what every path that would
// apply a velocity correction to the file's wavelengths (baryfix, the heliocentric correction window, the exports
// in a velocity scale) tells the user before it asks. Empty for a file that says no such frame, or that cannot be
// read.
std::string FileCorrectedFrameText(const std::filesystem::path& file);

// MediumCardValue - the AIRORVAC text of a medium ("air" or "vac"); empty for unknown.
std::string MediumCardValue(Medium medium);

// SetMediumCards - makes a header image (80-column cards through END, in whole 2880-byte blocks) say `medium` of its
// wavelengths in every card that says one: CTYPE1 'AWAV' / 'WAVE' (its -LOG kept) where it names a medium, VACUUM
// where present (in its own form: 'yes' / 'no' as a text, T / F as a logical), AIRORVAC where present or where no
// other card says the medium. Medium::unknown (orders of different media) removes AIRORVAC and VACUUM; a CTYPE1
// that names a medium cannot go and stays.
// Returns false, the image possibly changed in part, when a card cannot be written (an image without END).
bool SetMediumCards(std::string& header_image, Medium medium);

// ScaleLookalikeKeywords - the keywords of a header that look like a wavelength scale (their names hold WAVE, WLEN,
// LAMBDA, COEF, CRVAL, CDELT, CD1_1, DISP other than DISPAXIS, or a WAT card), in the order they stand. A family that
// differs only in trailing digits (HIERARCH ESO DRS CAL TH COEFF LL0, LL1, ...) is one entry, its name ending in "*"
// and followed by its count: "HIERARCH ESO DRS CAL TH COEFF LL* (288 cards)". HIERARCH names are given whole.
std::vector<std::string> ScaleLookalikeKeywords(const HeaderCards& header);

}  // namespace telk::fits
