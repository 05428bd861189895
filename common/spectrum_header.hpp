// Whether a FITS file holds spectra or a picture of the detector. Both are images of 32-bit floats: an echelle
// spectrum holds an order a line, a frame (raw, bias-subtracted, a flat) the detector's rows, and nothing in the
// sizes tells them apart. What does is what the extraction and the dispersion solution write on the way: the
// apertures of the lines, a wavelength scale, an FDS file of the wavelengths.
#pragma once

#include <filesystem>

#include "common/fits_header.hpp"

namespace telk::fits {

// DescribesSpectra - whether a primary header describes spectra
// Given:    header  as read_header read it
// Returns:  true for data of one axis (a spectrum); for data of more axes when the lines carry an aperture number
//           (APNUMn, as the suite's extraction and IRAF write them), an FDS file of their wavelengths
//           (TELK-FDS-FILE) or a wavelength scale that gives line 1 wavelengths (linear FITS keywords, the
//           onedspec and polynomial keywords, IRAF's equispec and multispec systems). False for a header that
//           could not be read, no data, or lines with none of these (a frame of the detector).
bool DescribesSpectra(const HeaderCards& header);

// The same for the primary header of a file (read as the spectrum workbench reads it: "end" in any case ends it).
bool FileDescribesSpectra(const std::filesystem::path& path);

}  // namespace telk::fits
