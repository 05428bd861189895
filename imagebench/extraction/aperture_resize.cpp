// Aperture resize at the cross-cut: see aperture_resize.hpp.
#include "imagebench/extraction/aperture_resize.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "imagebench/image/missing_pixels.hpp"

namespace telk::extraction {

Result ResizeAperturesAtCrossCut(orders::ApertureTable& table, int order_count, int column, float fraction,
                                 std::span<const float> profile, std::span<const float> background) {
  const int naxis1 = table.width();
  const int naxis2 = static_cast<int>(profile.size());
  if (column < 1 || column > naxis1)
    return Result::failure("resize: column " + std::to_string(column) + " outside the image");
  if (order_count < 0 || order_count > table.order_count())
    return Result::failure("resize: " + std::to_string(order_count) + " orders, the mask has " +
                           std::to_string(table.order_count()));
  if (background.size() < profile.size())
    return Result::failure("resize: the background is shorter than the profile");

  // A pixel that is no number (dead, or saturated and flagged infinite) is read from the rows beside it: an
  // infinite one would be the peak and make every sum beside it infinite. A row whose net value is still no number
  // is passed over as row 1 is.
  const std::vector<float> filled = imagebench::CutAcrossTheOrder(profile);
  auto net = [&](int y) {
    return filled[static_cast<std::size_t>(y - 1)] - background[static_cast<std::size_t>(y - 1)];
  };
  auto usable = [&](int y) { return y >= 2 && y <= naxis2 && std::isfinite(net(y)); };
  auto rounded = [](float v) { return static_cast<int>(text::round_half_even(v)); };

  for (int i = 1; i <= order_count; ++i) {
    int l3 = rounded(table.at(column, i, 3));
    int l5 = rounded(table.at(column, i, 5));
    int peak = 0;
    float highest = -1e30f;
    for (int y = l3; y <= l5; ++y) {
      if (!usable(y)) continue;
      if (net(y) > highest) {
        highest = net(y);
        peak = y;
      }
    }
    if (peak != 0) {
      l3 = peak - 1;
      l5 = peak + 1;
    }
    double core = 0.0;
    for (int y = l3; y <= l5; ++y)
      if (usable(y)) core += net(y);

    // Downward from the core's low row to the limit 5 of the order below (already moved).
    const int low_bound = i == 1 ? 1 : rounded(table.at(column, i - 1, 5));
    int lo = l3;
    if (low_bound <= l3) {
      lo = low_bound - 1;
      double sum = core;
      for (int y = l3; y >= low_bound; --y) {
        if (!usable(y)) continue;
        if (static_cast<double>(fraction) * sum >= net(y)) {
          lo = y;
          break;
        }
        sum += net(y);
      }
    }
    // Upward from the core's high row to the limit 3 of the order above (not yet moved).
    const int high_bound = i == order_count ? naxis2 : rounded(table.at(column, i + 1, 3));
    int hi = l5;
    if (high_bound >= l5) {
      hi = high_bound + 1;
      double sum = core;
      for (int y = l5; y <= high_bound; ++y) {
        if (!usable(y)) continue;
        if (static_cast<double>(fraction) * sum >= net(y)) {
          hi = y;
          break;
        }
        sum += net(y);
      }
    }

    const float d3 = table.at(column, i, 3) - static_cast<float>(lo);
    for (int x = 1; x <= naxis1; ++x) table.at(x, i, 3) -= d3;
    const float d5 = table.at(column, i, 5) - static_cast<float>(hi);
    for (int x = 1; x <= naxis1; ++x) table.at(x, i, 5) -= d5;
  }
  return Result::success();
}

}  // namespace telk::extraction
