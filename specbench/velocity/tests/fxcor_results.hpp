// Reading the result text of IRAF's rv.fxcor, for the tests that take it as the judge of our velocities.
#pragma once

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"

namespace telk::specbench::testing {

// VREL (c z, km/s), the 12th column of every result line of an fxcor ".txt" file, in the file's order ('#' lines
// are comments); a result line of fewer than 14 columns gives NaN.
inline std::vector<double> FxcorRelativeVelocities(const std::filesystem::path& txt) {
  std::vector<double> vrel;
  std::istringstream text(telk::testing::read_file(txt));
  for (std::string line; std::getline(text, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    vrel.push_back(w.size() >= 14 ? std::stod(w[11]) : std::nan(""));
  }
  return vrel;
}

}  // namespace telk::specbench::testing
