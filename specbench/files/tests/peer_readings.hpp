// What IRAF and astropy read of a spectrum file, for the tests that hold the suite's reading against theirs
// (IRAF's listpixels: tools/testsupport/iraf_listings.hpp).
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::testing {

// The words of every line that has any.
inline std::vector<std::vector<std::string>> word_lines(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// IRAF's view of the apertures of a spectrum: every aperture's length nw (slist's eighth column) and every
// pixel's world coordinate and value, line after line (listpixels).
struct ApertureLengthsView {
  std::vector<int> lengths;
  std::vector<double> world, flux;
};

inline ApertureLengthsView aperture_lengths_view(const std::filesystem::path& folder, const std::string& image) {
  std::filesystem::remove(folder / "slist.txt");
  std::filesystem::remove(folder / "world.txt");
  const RunResult r = run_iraf("noao\nonedspec\nslist " + image +
                                   " apertures=\"\" long_header=no > slist.txt\nlistpixels " + image +
                                   " wcs=world formats=\"%.12g\" > world.txt\n",
                               folder);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ApertureLengthsView v;
  for (const auto& w : word_lines(read_file(folder / "slist.txt")))
    if (w.size() >= 8) v.lengths.push_back(std::stoi(w[7]));
  for (const auto& w : word_lines(read_file(folder / "world.txt"))) {
    v.world.push_back(std::stod(w[0]));
    v.flux.push_back(std::stod(w.back()));
  }
  return v;
}

// astropy.wcs's wavelengths of the pixels of a one-axis file, in Angstrom.
inline std::vector<double> astropy_angstrom(const std::filesystem::path& file) {
  const RunResult r = run_python(R"PY(
import sys
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
from astropy import units as u
h = fits.getheader(sys.argv[1])
w = WCS(h)
values = w.all_pix2world(np.arange(h['NAXIS1']), 0)[0] * w.wcs.cunit[0].to(u.AA)
for v in values: print(repr(float(v)))
)PY",
                                 {file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return first_numbers(r.out);
}

}  // namespace telk::testing
