// The numbers of one line of a peer's printed output.
#pragma once

#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace telk::testing {

// The blank-separated numbers of the next line of `in` (none at its end).
inline std::vector<double> read_number_line(std::istream& in) {
  std::string line;
  std::getline(in, line);
  std::istringstream values(line);
  std::vector<double> out;
  for (double v; values >> v;) out.push_back(v);
  return out;
}

}  // namespace telk::testing
