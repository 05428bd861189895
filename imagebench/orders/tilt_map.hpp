// The slit-tilt map window's logic without its window: saving the knots to the image's .tilt-map file (sorted,
// duplicates left out, read back), the automatic search of every order in blocks of columns, and the checks
// that keep a save from overwriting a map when no mask is loaded.
//
// .tilt-map (CR LF line ends, print zones of 14 columns): a header line with the mask's order count and NAXIS1,
// then one line per knot: the order, X and the tilt, X and tilt in "#0.0000".
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/orders/tilt_map_knots.hpp"

namespace telk::orders {

// The bytes of a map of already sorted knots; a knot whose order equals the one before it and whose X rounds
// (halves to even) to the same column as the one before it is left out and counted in `duplicates`.
std::string TiltMapText(int order_count, int naxis1, const std::vector<TiltMapKnot>& sorted, int& duplicates);

// SaveTiltMap - "Save map": sorts the knots by order and X (knots of orders outside 1..order_count are kept,
// sorted by X too, so that saving the same knots again gives the same bytes), writes the map whole and reads it
// back into `knots` (so X and the tilt keep 4 decimals and duplicates are gone).
// The knots are the window's, loaded from the map `loaded` names (LoadTiltMapKnots), and go back only over the
// version they were loaded from: the map's folder is held (PairRewrite of the version) from the comparison to the
// read-back, and a map that another window, a console tool or an editor changed since (or made, or removed) is
// refused by name ("<map> changed on disk since it was opened: ...") and left as it is. `loaded` becomes the
// version the save left.
// Returns:  the number of knots now in the table; a failure, with nothing written, when no mask is loaded
//           (order_count < 1), the image width is not positive or the map changed since its load; a failure naming
//           the file when it cannot be written or read back.
ResultOf<int> SaveTiltMap(FileVersion& loaded, int order_count, int naxis1, TiltMapKnots& knots);

// LoadTiltMapKnots - the window's load: the knots of an existing map (a header-only map is an empty one); an
// absent file gives an empty table. A map the reader refuses is reported and leaves the table empty. `loaded`,
// when given, receives the map's version, taken before the read (what SaveTiltMap compares with).
Result LoadTiltMapKnots(const std::string& path, TiltMapKnots& knots, FileVersion* loaded = nullptr);

// The column blocks of the automatic search: x1 = 1, 1 + stp, ... while x1 <= naxis1, each stp columns wide; a
// block running past the last column becomes naxis1 - stp .. naxis1 (stp + 1 wide). Empty for stp < 1.
std::vector<std::pair<int, int>> TiltSearchBlocks(int naxis1, int stp);

// Measures one block of one order and appends a knot on success (MeasureLineTiltInBlock in the workbench).
using TiltBlockMeasure = std::function<void(int x1, int x2, int order)>;

// FindAndSaveTiltMap - "Find&&Save": every block of every order 1..order_count through `measure`, then the save.
// Returns:  the number of knots after the save; a failure with nothing measured or written when no mask is
//           loaded or the block width is below 1.
ResultOf<int> FindAndSaveTiltMap(FileVersion& loaded, int order_count, int naxis1, int stp,
                                 const TiltBlockMeasure& measure, TiltMapKnots& knots);

}  // namespace telk::orders
