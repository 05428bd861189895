// Simple sums of echelle orders: for every column the image rows between the aperture limits 3 (L3) and 5 (L5),
// the two edge rows weighted by the part of them the aperture covers.
//
// Row r is taken to cover r - 0.5 .. r + 0.5 and the aperture to reach half a row beyond each limit, so a column
// sums L5 - L3 + 1 rows: with a = Int(L3) and b = Int(L5) (truncated), row a counts its part above L3 - 0.5 (the
// fraction 1 - frac(L3) of it), rows a + 1 .. b fully and row b + 1 its part below L5 + 0.5 (the fraction
// frac(L5)). An edge row's part is the light the parabola through it and its two neighbours (the one whose
// integrals over the three rows are their values) puts there: on a flat or sloped profile that is the light the
// row holds there exactly (the covered fraction of a flat row), and on an undersampled order (FWHM 2 px) the edge
// row's light lies mostly on the order's side, where the covered fraction took 1.5 % too little of it. The
// neighbour beyond the edge lies outside the aperture and enters the parabola only as high as an order's profile
// can rise there (see edge_share in order_sums.cpp), so that a cosmic-ray hit in it moves the sum by a few per
// cent of the edge row at most. An edge row without both neighbours in the frame counts its covered fraction. An
// edge at or below row 1, or at or above NAXIS2, contributes no fractional row (row 1 never enters a sum; the sum
// runs to NAXIS2 at full weight). Limits that are not finite give 0; a line with too little of its aperture on
// the frame has no data (see "apertures that leave the frame" below).
//
// The batch run sums the band copy of one order (`OrderBand`, 64-bit); the interactive callers (the mask editor,
// the tilt-map check) sum the loaded image's pixels and get 32-bit results. Every routine sums in 64 bits. Results
// are plain sums in the image's data units (no gain factor).
//
// The tilted sum takes each row's value along the slit: at column i + t (r - Round(L4)), interpolated linearly
// between the neighbouring columns and held within 1..NAXIS1, with the same rows and weights as the vertical sum,
// so a tilt of 0 gives exactly the vertical sum.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/big_array.hpp"
#include "common/matrix.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// A 64-bit copy of image rows first_row..last_row over all columns of one order, column fastest: the element
// (column i, row r) is values[(r - first_row) * columns + (i - 1)], the layout the library's cut fits read.
// The storage is kept between orders so that the batch run allocates it once per image; every element is written
// by FillOrderBand, so a band grown for a wider order is neither cleared nor copied first.
struct OrderBand {
  int columns = 0;
  int first_row = 1;
  int last_row = 0;
  BigArray<double> values;

  int rows() const { return last_row >= first_row ? last_row - first_row + 1 : 0; }
  bool holds(int column, int row) const {
    return column >= 1 && column <= columns && row >= first_row && row <= last_row;
  }
  // The value at (column, row); 0 outside the band.
  double at(int column, int row) const {
    return holds(column, row) ? values[static_cast<std::size_t>(row - first_row) * static_cast<std::size_t>(columns) +
                                       static_cast<std::size_t>(column - 1)]
                              : 0.0;
  }
  const double* data() const { return values.data(); }
};

// Copies rows first_row..last_row (within 1..NAXIS2) of `pixels` into `band`, reusing its storage.
void FillOrderBand(OrderBand& band, const Matrix<float>& pixels, int first_row, int last_row);

// --- apertures that leave the frame --------------------------------------------------------------------------
//
// One rule serves every method (the simple sums here, the weighted and optimal extractions of order_methods.hpp):
// a line (column i) whose aperture lies wholly on the frame is extracted by its method; a line whose aperture
// leaves the frame gives what the frame holds on the covered part (the simple sum of its rows on the frame, the
// weighted and optimal methods taking that sum times the gain: a profile fit or a profile from a cut that ends at
// the frame's edge invents the part beyond it); a line with less than kLeastApertureCover of its aperture on the
// frame has no data (the kernels write NaN there; the batch run floors and counts it).

// The share of an aperture on the frame that a line needs to have data: its centre on the frame. Less of it is a
// wing of the order's profile, whose sum says nothing of the order's flux at that line.
inline constexpr double kLeastApertureCover = 0.5;

// ApertureCoverOf - the fraction of the aperture L3 - 0.5 .. L5 + 0.5 that lies on the frame 0.5 .. NAXIS2 + 0.5
// Returns:  1 when the aperture lies wholly on the frame, 0 when none of it does or the limits are not finite
//           (an aperture of no length on the frame counts as whole, one off it as none).
double ApertureCoverOf(double l3, double l5, long naxis2);

// How a line of an order stands against the frame (the rule above).
enum class LineCover { Whole, Partial, NoData };
LineCover LineCoverOf(const orders::ApertureTable& table, int column, int order, long naxis2);

// RowsCoverOf - the same rule for any rows low..high of a line (each reaching half a row beyond, as an aperture
// does): NoData with less than kLeastApertureCover of them on the frame (or limits that are not finite), Partial
// with less than all. The background takes its samples by it: a background zone with too little of it on the
// frame gives no sample, as an aperture's line with too little gives no data.
LineCover RowsCoverOf(double low, double high, long naxis2);

// LinesWithoutData - the lines 1..naxis1 of `order` with less than kLeastApertureCover of their aperture on the
// frame (lines beyond the table's width not counted).
int LinesWithoutData(const orders::ApertureTable& table, int order, int naxis1, long naxis2);

// --- the batch kernels (element i - 1 of a flux row is column i; each row holds NAXIS1 values) ---------------
// A line without data (see above) gets NaN.

// SumBandVertical - the vertical sum of `order` at every column 1..naxis1 (limits 3 and 5 of `table`)
void SumBandVertical(std::span<double> flux, int order, int naxis1, int naxis2, const OrderBand& band,
                     const orders::ApertureTable& table);

// SumBandTilted - the sum along the slit, tilt (column i, order) = tilt_table(i, order) / 10000 [columns per row]
// Given:    tilt_e4  the tilt solution of this order, element i - 1 for column i (at least naxis1 values)
void SumBandTilted(std::span<double> flux, int order, int naxis1, int naxis2, const OrderBand& band,
                   const orders::ApertureTable& table, std::span<const std::int32_t> tilt_e4);

// SumBandTwoBeams - the two beams of a two-beam order on either side of its centre (limit 4)
// The split row m is the lowest of the rows Round(L4) - 1, Round(L4), Round(L4) + 1 (the first of equal values,
// starting from Round(L4)); each beam takes half of it. The first beam runs from L3 to m, the second from m to L5.
void SumBandTwoBeams(std::span<double> first, std::span<double> second, int order, int naxis1, int naxis2,
                     const OrderBand& band, const orders::ApertureTable& table);

// The same three sums read straight from the image (the values a band copy would hold, so the results are the
// same); the batch run's simple method uses them, as it needs no band.
void SumImageVertical(std::span<double> flux, int order, const Matrix<float>& pixels,
                      const orders::ApertureTable& table);
void SumImageTilted(std::span<double> flux, int order, const Matrix<float>& pixels, const orders::ApertureTable& table,
                    std::span<const std::int32_t> tilt_e4);
void SumImageTwoBeams(std::span<double> first, std::span<double> second, int order, const Matrix<float>& pixels,
                      const orders::ApertureTable& table);

// --- the interactive sums on the image pixels (NAXIS1 = pixels.size1(), NAXIS2 = pixels.size2()) -----------

// ExtractOrderSimple - the vertical sum of `order` at every column; element i - 1 is column i (NAXIS1 values).
// Columns beyond the table's width and lines without data (see above) give 0.
std::vector<float> ExtractOrderSimple(const Matrix<float>& pixels, const orders::ApertureTable& table, int order);

struct TwoBeamSums {
  std::vector<float> first;   // the beam below the split (the "_a" file of the batch run)
  std::vector<float> second;  // the beam above it ("_b")
};
// ExtractOrderSimpleTwoBeams - the two-beam sums of `order` at every column (NAXIS1 values each); 0 as above.
TwoBeamSums ExtractOrderSimpleTwoBeams(const Matrix<float>& pixels, const orders::ApertureTable& table, int order);

// SumOrderVerticalSlit - the vertical sums of columns x1..x2 (element j - x1 is column j) over the slit from
// L4 - span_up to L4 + span_down, with the edge weights above. Columns outside the image or the table, and slits
// with less than kLeastApertureCover of them on the frame, give 0.
std::vector<float> SumOrderVerticalSlit(int x1, int x2, int order, const Matrix<float>& pixels,
                                        const orders::ApertureTable& table, int span_up, int span_down);

// SumOrderTiltedSlit - the same slit taken along the tilt [columns per row] (see the top of this file).
std::vector<float> SumOrderTiltedSlit(int x1, int x2, int order, const Matrix<float>& pixels,
                                      const orders::ApertureTable& table, int span_up, int span_down, double tilt);

}  // namespace telk::extraction
