// WorkshopSharedValues: the plot values that the Apertures WorkShop and the mask editor share for the whole run
// of the workbench, and the question both ask before they drop edited apertures.
//
// The workbench owns one instance and hands it to both windows; each window reads it when it loads and changes
// it while it is open, so what one window leaves the other finds.
#pragma once

#include <cstdint>
#include <string_view>

namespace telk::imagebench {

struct WorkshopSharedValues {
  // Width of the Space-bar zoom window in percent of the cut length; negative while such a zoom is on. Each window
  // loads its own [.. Zoom] setting over it.
  double Zoom = 5.0;
  // The user fixed the value range of the plot (Shift+T / Shift+B): the plot keeps it instead of scaling to the
  // data. "FULL" and the loading of a plot window clear it.
  bool FixedYScale = false;
  // "Do not move aperture (block "4" key)": whole apertures may not be moved.
  bool Block4key = true;
  // Rows left out at the low end (the first marginY1 rows) and at the high end (the last marginY2 rows) of the
  // cross-cut; 0 = none ([MaskCreate] marginY1, marginY2).
  std::int16_t marginY1 = 0;
  std::int16_t marginY2 = 0;
  // A cross-hair drawn in invert mode is on a plot and must be drawn again (erased) before the next one; every
  // full redraw clears it.
  bool CrossHairShown = false;
};

// Asked (Yes/No) before a window drops apertures that were edited but not written.
inline constexpr std::string_view kMaskModifiedQuestion = "The mask is modified but not saved. Are you sure?";
inline constexpr std::string_view kMaskModifiedTitle = "Exit Procedure";

}  // namespace telk::imagebench
