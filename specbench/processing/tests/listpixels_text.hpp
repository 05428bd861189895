// Reading IRAF listpixels output in the dispersion tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace telk::testing {

// The first number of every line that begins with one (listpixels' first column: the world coordinate).
inline std::vector<double> first_numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    double v = 0;
    if (words >> v) out.push_back(v);
  }
  return out;
}

}  // namespace telk::testing
