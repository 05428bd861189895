// ReadMaskFile: fills the ApertureTable from a mask file of the suite's own (".msk") or an IRAF aperture database.
//
// The .msk file is read item by item (blanks, commas and line ends separate items):
//   mask type ("CENTRAL" or "ANALIZATOR", exact case), order count n, then per order its mark count m and a label
//   (read, not used) followed by m pairs X Y (column and row of points on the order's centre line). The trace is
//   fitted through all m marks; the table keeps the first NAXIS1 \ 10 of them (its places per order).
// Any other first item makes the file an IRAF aperture database (records as WriteIrafApertureDatabase writes
// them), read through the numerical library.
//
// A file is checked whole before the table is touched: a file that cannot be read, ends early, holds a non-numeric
// item where a number is due, a count that is not a whole number, an order count below 1 or above NAXIS2, a mark
// count below 4, fewer than four marks of distinct columns in an order, apertures beyond the float range, or a
// database the library cannot read, one with a record that gives no finite aperture (a trace of no known
// curve type) or whose record count exceeds NAXIS2, is refused with a message and leaves the
// table exactly as it was. That includes the mask type and the
// database flag, also for "Unknown file-type": setting them alone would label the limits of the previous mask
// (perhaps a two-beam one) as a one-beam database mask, and the extraction would then sum them wrongly.
#pragma once

#include <string>

#include "imagebench/orders/aperture_database_reader.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/order_tracing_view.hpp"

namespace telk::orders {

// What the reader needs of the loaded image and the extraction settings.
struct MaskReadSettings {
  int image_width = 0;      // NAXIS1 as held (after a rotation at load)
  int image_height = 0;     // NAXIS2 as held
  int aperture = 1;         // [Extraction] "Aperture": the aperture's full width [rows]
  int search_min_by_y = 1;  // [Extraction] "SearchMinByY": the background zone's half-width w [rows]
  bool rotated = false;     // the image was rotated by 90 degrees at load
};

struct MaskReadOutcome {
  int order_count = 0;  // orders read; for a rejected database the library's count (0)
  bool ok = false;      // the table was replaced
};

// ReadMaskFile - reads `path` into `table`
// Given:    show          draw the marks of a .msk file, say "Orders sequence rearranged!", show the wait window
//                         and the overlay after a database
//           tilt_overlay  after a database with `show` set, draw the slit-tilt overlay instead of the mask details
//           view          where messages and drawings go
//           reader        the database reader (the library's by default)
// Returned: table         replaced whole on success (its `loaded` the file's version before the read); unchanged
//                         on any refusal
// Messages: "Unknown file-type" for a file that is neither a .msk file nor a database; for other refusals a
//           line naming the file and the fault (see mask_file_reader.cpp).
MaskReadOutcome ReadMaskFile(const std::string& path, ApertureTable& table, const MaskReadSettings& settings,
                             bool show, bool tilt_overlay, OrderTracingView& view,
                             ApertureDatabaseReader& reader = library_database_reader());

// The background zones of a table read from a .msk file, from the centres (limit 4) and w: each zone is 2w wide and
// centred half-way to the neighbouring order's centre (order 2 for order 1, order o - 1 for the others). A table
// of one order has no neighbour: its zones then lie just outside the aperture, limits 2 and 6 on the aperture's
// edges (half-distance A / 2 + w). Such masks are read rather than refused because the mask creation writes one as
// soon as a single order is stored.
void PlaceZonesFromCentres(Array3<float>& limits, int aperture, int w);

}  // namespace telk::orders
