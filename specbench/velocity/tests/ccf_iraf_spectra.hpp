// What the correlation tests on spectra made by IRAF share: the fixed line lists they give mk1dspec, the whole order
// put in view as a user leaves it, and the CCF window's report cut into lines.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench::testing {

// A fixed pseudo-random sequence in [0, 1) (a simple LCG), so that a line list is the same on every machine.
class FixedRandom {
 public:
  explicit FixedRandom(uint32_t seed) : state_(seed) {}
  double next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / 16777216.0;
  }

 private:
  uint32_t state_;
};

// mk1dspec's list of `count` Gaussian absorption lines, line k in the k-th of `count` equal parts of
// [start, start + span] A, 0.2 to 0.7 deep and 0.2 to 0.35 A wide, drawn from FixedRandom(seed).
inline std::string AbsorptionLineList(int count, double start, double span, uint32_t seed) {
  FixedRandom random(seed);
  std::ostringstream lines;
  lines.precision(10);
  for (int k = 0; k < count; ++k) {
    const double w = start + span * (k + random.next()) / count;
    const double depth = -(0.2 + 0.5 * random.next());
    lines << w << ' ' << depth << " gaussian " << 0.2 + 0.15 * random.next() << '\n';
  }
  return lines.str();
}

// Order 1 shown whole, as a user correlates a one-order spectrum.
inline void WholeOrderInView(SpectrumRecord& r) {
  r.CurrentOrder = 1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = r.PixelCount;
}

// A report's lines without their line ends.
inline std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace telk::specbench::testing
