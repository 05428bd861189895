// The writer behind the ASCII converter: orders read from ASCII files, one order per file, become one multi-order
// spectrum, either a .200 file with its FDS file or a FITS spectrum with IRAF multispec wavelength cards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "common/multispec_wcs.hpp"
#include "common/result.hpp"

namespace telk::specbench {

// One ASCII file as the converter read it.
struct AsciiOrderFile {
  std::string path;
  int16_t header_rows = 0, column_x = 1, column_y = 2;
  double multiplier = 1.0;  // 1 when it was given as 0
  std::vector<double> x;    // wavelengths [Angstrom], point 1 first
  std::vector<double> y;    // intensities
};

// The name the save dialog proposes: the first file's path without a trailing ".TXT", then ".TAB", then ".DAT"
// (each compared without case, each removed when present, in that order).
std::string ProposedBinaryName(const std::string& firstAsciiPath);

// What a chosen name writes. ".fits", ".fit" and ".fts" (any case) give a FITS spectrum under that name; a name
// whose last three characters are "200" is a .200 file as it is; any other name gets ".200" appended, so that the
// classic loaders (which know a .200 file by its name) and every FITS reader take the file for what it is.
struct BinaryOutput {
  std::filesystem::path path;
  bool fits = false;
  std::filesystem::path fds;  // .200 output: its FDS file (empty for FITS)
};
BinaryOutput BinaryOutputFor(const std::filesystem::path& chosen);

// WriteFitsOr200 - writes `orders` under `out`
// Given: orders (at least one, each with at least one point), object (the OBJECT value), now (the HISTORY time).
// Rows are sorted by the first wavelength of each order (as a 32-bit float); NAXIS1 is the longest order.
// .200 output: intensity x multiplier rounded half to even as LE int32 (shorter rows padded with 0), and the FDS
// file of the fitted wavelengths x 10000 (a degree-7 Chebyshev fit per order, lowered for orders of few points,
// continued over the pixels beyond an order's end). FITS output: the intensities as floats, the multispec cards
// of the same fits. Every file is made whole in a temporary file and renamed into place when complete.
// Returns a failure naming the cause when a value (intensity or wavelength) does not fit a 32-bit integer, when a
// fit fails or when a file cannot be written, or when `held` (the caller's PairRewrite of out.path, with out.fds)
// is false or does not hold those files; then nothing new is in place (the .200 file and its FDS file are one change of the pair).
// A FITS output names no FDS file: an FDS file that a spectrum it replaces named beside it is kept aside
// ("<name>.fds.old", see write_output), and `kept_fds`, when given, receives its new name (empty when none was).
Result WriteFitsOr200(const PairRewrite& held, const std::vector<AsciiOrderFile>& orders, const std::string& object,
                      const BinaryOutput& out, const fits::LocalTimeSource& now = {},
                      std::filesystem::path* kept_fds = nullptr);

}  // namespace telk::specbench
