// The overlay of a synthetic spectrum (.syn, .gau, .rot) and its identifications (.IDN) over a spectrum window.
//
// Synthetic spectrum file: headerless, 4 bytes a point; bytes 2-3 of point k are a little-endian Int16, the flux in
// thousandths of the continuum (bytes 0-1 are not read). Point k lies at Lambda1 + (k - 1) DeltaLambda.
// .IDN file, little-endian: Single Teff (byte 0), lg(g) (4), the value reported in brackets (8), 296 bytes not read,
// Single Lambda1 (308), DeltaLambda (312), Lambda2 (316), Vturb (320) [A], 60 bytes not read, then from byte 384
// identification records of 17 bytes, ascending in wavelength: Single wavelength [A], element (2 characters),
// ionisation (3), 2 bytes not read, Int16 shown after "  L=", 4 bytes not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

// What the overlay drew, in the window's user scale: the synthetic points and the pixels of the labelled lines.
struct SynthOverlay {
  bool drawn = false;
  std::vector<double> x, y;
  std::vector<double> label_x;
};

// LoadSynthSpectrumFile - draws the synthetic spectrum over the shown pixels x1..x2 of the current order in light
// green (y = ContinuumLevel / 1000 x value + y_shift) and, with `show_identification`, its identifications: a dotted
// light-green line from y_label to ContinuumLevel + y_shift and the element, ionisation, wavelength and L value
// printed upwards in yellow. While `reported` is 0 the .IDN header is first shown in the box " SYN file report";
// `reported` becomes -1 once the overlay is drawn.
// Messages (OK box): "Bad *.IDN file" when the .IDN file is missing, shorter than its 324-byte header or holds a
// wavelength scale that is not finite and ascending (idn_path is then emptied, so that the caller forgets the
// synthetic file); "Bad wavelengths (out of range)..." when it does not overlap the shown range. A shown range of one
// pixel, or one shorter than a step of the synthetic spectrum, draws nothing and says nothing. Point and record
// counts are whole ones: a partial point or record at the end of a file is not read.
SynthOverlay LoadSynthSpectrumFile(const std::string& synth_path, std::string& idn_path, const SpectrumRecord& record,
                                   platform::Canvas* canvas, double x1, double x2, double y_label, int16_t& reported,
                                   double y_shift, bool show_identification, platform::Dialogs& dialogs);

}  // namespace telk::specbench
