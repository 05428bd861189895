// Frames IRAF makes with two fibres to an order: an object's orders and a sky's 9.5 px beside them (mkechelle run
// once a fibre, the sky's blaze column moved, and the frames summed). Shared by the finder's tests of their traces
// and the extraction's tests of their light.
#pragma once

#include <string>

namespace telk::orders::testing {

inline constexpr int kFibrePairSize = 512;
inline constexpr int kFibrePairOrders = 12;  // a fibre's
// mkechelle's blaze column for the sky fibre: its orders lie 9.50 px beside the object's (whose blaze column is
// mkechelle's own, 256.463).
inline constexpr const char* kFibrePairSkyBlazeColumn = "264.963";

struct FibrePair {
  const char* stem;           // the summed frame; "<stem>s" is its sky alone, "ob" the object alone
  const char* sky_continuum;  // the object's is 5000
  int most_refused;           // orders refused by order on any one frame of the family
};
// A sky a quarter of the object loses one or two of its faint orders a frame to the neighbour rule (their traces
// pass farther from their candidates than a fifth of the gap); a brighter sky none. (With the rule's bound at half
// the gap, 4 to 6 sky orders a frame were refused.)
inline constexpr FibrePair kFibrePairs[] = {{"tq", "1250.", 2}, {"th", "2500.", 0}, {"te", "5000.", 0}};

// The CL line of mkechelle that makes `name`: 12 orders (FWHM 5 px) on `columns` x 512, with `more` parameters.
inline std::string fibre_pair_echelle(const std::string& name, int columns, const std::string& more) {
  return "mkechelle (\"" + name + "\", ncols=" + std::to_string(columns) +
         ", nlines=512, norders=12, width=5., f=250., cf=800., " + more + ", make=yes, list=no, comments=no)\n";
}

// The CL lines (with the packages they load) that make "ob" (the object alone), and of each pair "<stem>s" (its sky
// alone) and "<stem>" (the two summed).
inline std::string fibre_pair_frames_script() {
  std::string s = "noao\nartdata\n" + fibre_pair_echelle("ob", kFibrePairSize, "continuum=5000.");
  for (const FibrePair& p : kFibrePairs) {
    s += fibre_pair_echelle(std::string(p.stem) + "s", kFibrePairSize,
                            std::string("continuum=") + p.sky_continuum + ", xc=" + kFibrePairSkyBlazeColumn);
    s += "imarith (\"ob\", \"+\", \"" + std::string(p.stem) + "s\", \"" + p.stem + "\", verbose=no)\n";
  }
  return s;
}

}  // namespace telk::orders::testing
