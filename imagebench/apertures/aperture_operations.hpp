// The aperture operations of the Apertures WorkShop on one workshop image: the quick sum of an order across the
// cross-cut, keyboard edits of limits, re-centring, resizing and the placement of background zones.
//
// Conventions: c is the workshop's cross-cut column; rows are positions along the cross-cut (1..H, H its length);
// "rounded" means to the nearest whole number, halves to even. A zone median is the entry at place e \ 2 + 1 of
// the zone's entries sorted by value (ShellSortPair, so among equal values the order of collection decides), e
// being the zone's size from its rounded edges; when a zone reaching beyond the profile collected fewer entries
// than that place, the entry at place m \ 2 + 1 of the m entries collected serves.
#pragma once

#include <optional>

#include "imagebench/apertures/workshop_records.hpp"

namespace telk::apertures {

// The median point of the zone from row `from` to row `to` (rounded edges) of a profile: rows below 1 are passed
// over, the walk stops at the first row beyond the profile. Empty when no row of the zone lies in the profile.
struct ZonePoint {
  float position = 0.0f;
  float value = 0.0f;
};
std::optional<ZonePoint> ZoneMedian(const std::vector<float>& profile, int from, int to);

// The straight line through two points (slope, offset); two points at one position give a level line at the mean
// of their values.
struct Line {
  double slope = 0.0;
  double offset = 0.0;
  double at(double x) const { return offset + slope * x; }
};
Line LineThrough(double x1, double y1, double x2, double y2);

// Sum1_ME - the sum of the cross-cut across the aperture of `order` at column c: row trunc(L3) weighs
// 1 - (L3 - trunc(L3)), the rows up to trunc(L5) fully, row trunc(L5) + 1 weighs L5 - trunc(L5); edge rows at
// or beyond the ends of the profile weigh 0. With `remove_background` the line through the two zones' medians is
// subtracted; a lower zone without rows subtracts nothing, an upper zone without rows runs the line to (0, 0).
// Background zone edges given in the wrong order are exchanged in the record.
double Sum1_ME(WorkshopImageRecord& record, int order, int c, bool remove_background);

// The scope of a keyboard edit: the active order alone, or every order of the image ("ALL").
enum class LimitScope { ActiveOrder, AllOrders };

// SetApertureLimit - the keyboard edit. k = 1, 2, 3, 5, 6, 7: limit k of the orders in scope at distance d from
// their own centre at every column; k = 4: every limit of the orders in scope moves by d; k = 8: the order takes
// over the zone of its upper (d > 0) or lower (d < 0) neighbour at every column. `sum_change` (the relative
// change of the active order's quick sum) becomes S1 / S0 - 1 for edits of limits 3, 4, 5 of the active order
// alone, 0 for the other edits of limits 1..7 (also when S0 is 0), and keeps its value for k = 8.
// Marks the record changed when it edits anything.
void SetApertureLimit(WorkshopImageRecord& record, int active_order, int c, LimitScope scope, int k, float d,
                      bool remove_background, double& sum_change);

// RecenterApertures - puts the centre (limit 4 at column c) of every order on the vertex of the parabola through
// the highest net pixel between the inner zone edges and its neighbours, the net value taken above the line
// through the zone medians. An order is left as it is when a zone has no rows in the profile, when no row
// qualifies as peak or the peak is the last row, or when the three points lie on a line.
void RecenterApertures(WorkshopImageRecord& record, int c);

// ResizeApertures - new low and high edges (limits 3 and 5 at column c) for the orders first..last: the core is
// the peak pixel and its two neighbours, and each side grows pixel by pixel while the next pixel adds more than
// y_frac times the net flux enclosed. With `readjust` (and more than five orders, all of them resized) the new
// edges are then smoothed across the orders by SmoothOneOftheMaskLimits. Marks the record changed.
void ResizeApertures(WorkshopImageRecord& record, int c, float y_frac, int first, int last, bool remove_background,
                     bool readjust);

// SmoothOneOftheMaskLimits - limit `limit` of every order at column c becomes its centre minus a parabola in the
// order number, fitted to the centre - limit distances after rejecting the orders more than 3 sigma off a first
// fit. When that rejection keeps fewer than three orders (sigma 0 among them) the first fit is used. Fewer than
// three orders: nothing changes.
void SmoothOneOftheMaskLimits(WorkshopImageRecord& record, int limit, int c);

// The background zones at every column. MoveMinimaToCenter: width w centred in each gap between orders (shared by
// the neighbours); MoveMinimaToEdges: width w touching the aperture edges; MoveMinimaTelkMode: the whole gaps,
// the outer zones of the first and last orders as wide as the neighbouring gap at column c (an image of fewer
// than two orders keeps its zones). Each marks the record changed.
void MoveMinimaToCenter(WorkshopImageRecord& record, float w);
void MoveMinimaToEdges(WorkshopImageRecord& record, float w);
void MoveMinimaTelkMode(WorkshopImageRecord& record, int c);

}  // namespace telk::apertures
