#include "specbench/backend/fourier_transforms.hpp"

#include <span>

#include "numerics/smooth_fft.hpp"

namespace telk::specbench {
namespace {

// The shared transforms take 0-based spans; a count of 1 and a short array are refused here, before they
// reach the core (which would pass a single value through unchanged).
bool usable(const std::vector<double>& data, int32_t n, int32_t isign) {
  if (n < 2 || (isign != 1 && isign != -1)) return false;
  return data.size() >= 2 * static_cast<std::size_t>(n) + 1;
}

}  // namespace

bool ComputeComplexFft(std::vector<double>& data, int32_t nn, int32_t isign) {
  if (!usable(data, nn, isign)) return false;
  return numerics::ComplexFft(std::span<double>(data.data() + 1, 2 * static_cast<std::size_t>(nn)), nn, isign).ok();
}

bool ComputeRealFft(std::vector<double>& data, int32_t n, int32_t isign) {
  if (!usable(data, n, isign)) return false;
  return numerics::RealFft(std::span<double>(data.data() + 1, 2 * static_cast<std::size_t>(n)), n, isign).ok();
}

}  // namespace telk::specbench
