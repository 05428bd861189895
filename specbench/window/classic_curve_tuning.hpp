// telk20t's tuning bar for the continuum curves borrowed from other orders: "Up" and "Dn" move the factor by which
// the curve being tuned is drawn (mode 2: curve 1, mode 3: curve 2) by the step; "O" and "o" multiply or divide
// the step by 10, kept within 0.001..1000, and the bar shows the step.
#pragma once

#include <cstdint>
#include <string>

namespace telk::specbench {

struct ClassicCurveTuning {
  int16_t mode = 2;  // 2 tunes curve 1, 3 curve 2; any other mode leaves the factors alone
  double factor1 = 1.0, factor2 = 1.0;
  double step = 0.1;

  // The factor of the curve being tuned; nullptr outside modes 2 and 3.
  double* factor();
  // "Up": the factor grows by the step. False (nothing changes) outside modes 2 and 3.
  bool up();
  // "Dn": the factor falls by the step; a factor of 0 or below becomes 0.001.
  bool down();
  // "O": step times 10, at most 1000. "o": step over 10, at least 0.001.
  void raise_step();
  void lower_step();
  // The step as the bar shows it ("0.1" at first).
  std::string step_text() const;
};

}  // namespace telk::specbench
