// IRAF's listings of a spectrum read back as numbers, for the tests that hold the suite's wavelengths against
// IRAF's own reading of the same file.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testsupport/test_support.hpp"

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

// IRAF's world coordinate of every pixel of `image` (an image name in `folder`, with a section, if any), line
// after line, in the units of the file (listpixels' first column). IRAF's failure fails the test.
inline std::vector<double> listpixels_world(const std::filesystem::path& folder, const std::string& image) {
  std::filesystem::remove(folder / "world.txt");  // IRAF does not overwrite a file with ">"
  const RunResult r =
      run_iraf("noao\nonedspec\nlistpixels " + image + " wcs=world formats=\"%.12g\" > world.txt\n", folder);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return first_numbers(read_file(folder / "world.txt"));
}

}  // namespace telk::testing
