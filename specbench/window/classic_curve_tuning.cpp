/*
 * Keeps a factor for each of the two curves and one step common to both; factor() picks the one
 * that up and down change.
 */
#include "specbench/window/classic_curve_tuning.hpp"

#include <algorithm>

#include "common/number_text.hpp"

namespace telk::specbench {

double* ClassicCurveTuning::factor() {
  if (mode == 2) return &factor1;
  if (mode == 3) return &factor2;
  return nullptr;
}

bool ClassicCurveTuning::up() {
  double* f = factor();
  if (!f) return false;
  *f += step;
  return true;
}

bool ClassicCurveTuning::down() {
  double* f = factor();
  if (!f) return false;
  *f -= step;
  // Keeps the factor positive: 0.05 less a step of 0.1 becomes 0.001, not -0.05.
  if (*f <= 0.0) *f = 0.001;
  return true;
}

void ClassicCurveTuning::raise_step() { step = std::min(step * 10.0, 1000.0); }

void ClassicCurveTuning::lower_step() { step = std::max(step / 10.0, 0.001); }

std::string ClassicCurveTuning::step_text() const { return text::general_text_leading_zero(step); }

}  // namespace telk::specbench
