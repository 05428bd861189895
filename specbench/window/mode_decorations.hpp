// What the modes add to the spectrum plot (drawn after the axes): the continuum marks and the hand measurement's
// range and half-maximum line, and the dispersion marks with their residuals against the order's scale.
#pragma once

#include "specbench/files/spectrum_record.hpp"
#include "specbench/window/mode_machine.hpp"
#include "specbench/window/spectrum_plot.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// DrawModeDecorations - the decorations of the record's mode on `canvas`, which holds the plot's user scale.
// Given:    geometry      of the plot just drawn (nothing is drawn when it drew nothing)
//           work          the window's continuum marks (cont_count, cont_x/cont_y), hand range
//           outer_width_px  the window's outer width: continuum marks have a radius of 4 of its screen pixels
//           lsq_sigmas    LSQsigmas: a dispersion mark whose residual exceeds lsq_sigmas x the order's fit RMS
//                         (DispersionSigma, once above 0) is drawn light magenta with light red texts
// "MAKECONTINUUM", "CALCEWHAND": marks as light yellow filled circles, kept inside the frame; in "CALCEWHAND"
//   light red lines at the range's ends and the light green half-maximum line (HandFwhm*).
// "MAKEDISHAND", "MAKEDISHANDEXACT": per mark a vertical line, its number at the top and its wavelength at the
//   bottom (Arial 9, rotated by 90 degrees).
void DrawModeDecorations(platform::Canvas& canvas, const SpectrumRecord& record, const SpectrumPlotGeometry& geometry,
                         const ModeWorkState& work, int outer_width_px, double lsq_sigmas);

}  // namespace telk::specbench
