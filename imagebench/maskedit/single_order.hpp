// Single-order numerics of the mask editor: the Gaussian fit across an aperture at one column, the chunk table of
// the spatial profile and the lines of the profile-coefficient file. The window (mask_editor.hpp) draws and asks;
// these functions only compute, so that tests can compare them with independent results.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::maskedit {

enum class PeakFitStatus {
  fitted,         // params, model and fluxes hold the fit
  too_narrow,     // fewer than 5 whole rows between limits 3 and 5: nothing fitted, nothing written
  wrong_peaks,    // two-beam mask with 3 peaks: fluxes -100 (the window prints "Number of peaks must be 2 or 4")
  failed,         // the fit did not converge or its system was singular: fluxes 0
};

struct PeakFit {
  PeakFitStatus status = PeakFitStatus::too_narrow;
  std::vector<double> start;   // start values: amplitude, centre [row], half width at half maximum [rows] per peak
  std::vector<double> params;  // fitted values, same layout
  std::vector<double> rows;    // the sample rows Fix(L3) + 1 .. Fix(L5)
  std::vector<double> model;   // the fitted model at those rows
  float flux1 = 0, flux2 = 0;  // sums of the model (first and second beam for a two-beam mask with 2 or 4 peaks)
};

// FitPeaksToAperture - one to four Gaussian peaks A exp(-ln 2 ((r - c) / w)^2) across the aperture of `order`
// at `column` (limits 3..5, whole rows Fix(L3) + 1 .. Fix(L5)), started from the brightest row(s) as the mask type
// prescribes ("CENTRAL": one group of peaks about the brightest row; "ANALIZATOR": one per beam, the beams
// split at Fix(L4)); every parameter free, every point of weight 1.
PeakFit FitPeaksToAperture(const Matrix<float>& image, const orders::ApertureTable& table, int peaks, int column,
                           int order);

// One chunk of the spatial-profile table.
struct ProfileChunk {
  int x1 = 0, x2 = 0;  // columns
  int y1 = 0, y2 = 0;  // rows Fix(L4(x1) - dLow), Fix(dHigh + L4(x1))
};

struct ChunkTable {
  int d_low = 0, d_high = 0;        // offsets of the aperture edges from the centre at the cross cut
  std::vector<ProfileChunk> chunks;
  std::string text;                 // the file's bytes (CR LF)
};

// SpatialProfileChunks - the chunks of `order` (cut where Fix(L4) changes and at chunk_limit columns) and the
// table written beside the image: "Aperture= k Width= w", the column header, then "j,X1,X2,length,Y1,Y2" lines.
ChunkTable SpatialProfileChunks(const orders::ApertureTable& table, int order, int cross_cut_column,
                                std::int16_t chunk_limit);

// ProfileCoefficientLine - "%4d" column, then a, b and c as "#0.000000E+000" right-aligned in 14, blank-separated.
std::string ProfileCoefficientLine(int column, double a, double b, double c);

// ProfileCoefficientsText - the parabola y = a + b i + c i^2 (i = 1 at the rounded low edge) fitted across the
// aperture of `order` at every column whose rounded aperture lies in the image and spans at least 3 rows; one
// line per such column, CR LF.
std::string ProfileCoefficientsText(const Matrix<float>& image, const orders::ApertureTable& table, int order);

// NormalisedProfileColumn - the profile of column x over rows lo..hi, its minimum subtracted and divided by its
// mean (1 when the mean is 0). Empty when lo or hi is not inside 1..NAXIS2 - 1.
std::vector<float> NormalisedProfileColumn(const Matrix<float>& image, int x, int lo, int hi);

}  // namespace telk::maskedit
