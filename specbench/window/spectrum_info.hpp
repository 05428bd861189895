// "Some info about this stuff...": a read-only text summary of a spectrum window's spectrum, from its record and
// from its file's header read at the moment of the command.
#pragma once

#include <string>

#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// The caption of the info window and of its one button.
inline constexpr const char* kSpectrumInfoCaption = "Spectrum info...";

// SpectrumInfoText - the summary (CR LF line ends, no line end after the last line "FITS Header length = ...").
// Read from the header of record.FilePath: TELK-INS-SHIFT, HIERARCH ESO OBS PROG ID, DATE-OBS, TIME-OBS and
// EXPTIME; an absent keyword (or an unreadable file) gives an empty text. The current order's lines: the pixel
// count alone on a pixel scale (last - first wavelength = pixel count - 1 [A]); else the span, the wave range,
// the mean dispersion in A/pixel and in km/s at the middle pixel (round(N / 2), halves to even) and the
// resolving-power limit lambda(middle) / (2 x mean step). After the LSR line, where the header says them: the
// medium ("Wavelengths in air (CTYPE1 = 'AWAV')", a card saying the other medium named) and a rest frame already
// corrected for the Earth's motion (fits::CorrectedFrameText + "; no velocity correction is to be applied again").
std::string SpectrumInfoText(const SpectrumRecord& record);

}  // namespace telk::specbench
