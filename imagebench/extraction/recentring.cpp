// Re-centring of apertures: see recentring.hpp.
#include "imagebench/extraction/recentring.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "imagebench/image/missing_pixels.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
#include "numerics/sorting.hpp"
#include "numlib/include/regression.h"

namespace telk::extraction {
namespace {

// Rows from the mask, held to a range that converts to int (a damaged mask may hold anything).
int RoundInt(double v) { return static_cast<int>(text::round_half_even(std::clamp(v, -1e9, 1e9))); }

// The median point of a background zone's rows lo..hi inside the image that hold a number: its value and its row.
// False when no such row is left.
bool ZoneMedian(std::span<const float> profile, int lo, int hi, float& value, float& row) {
  const int naxis2 = static_cast<int>(profile.size());
  std::vector<float> values, rows;
  for (int y = std::max(lo, 1); y <= hi; ++y) {
    if (y > naxis2) break;
    if (std::isnan(profile[static_cast<std::size_t>(y - 1)])) continue;
    values.push_back(profile[static_cast<std::size_t>(y - 1)]);
    rows.push_back(static_cast<float>(y));
  }
  if (values.empty()) return false;
  numerics::ShellSortPair(values, rows);
  const std::size_t m = values.size() / 2;
  value = values[m];
  row = rows[m];
  return true;
}

}  // namespace

float RecenterOrderAtCrossCut(const orders::ApertureTable& apertures, int column, int order,
                              std::span<const float> cut) {
  constexpr float kNone = -1.0F;
  if (column < 1 || column > apertures.width() || order < 1 || order > apertures.order_count()) return kNone;
  // A pixel that is no number (dead, or saturated and flagged infinite) is read from the rows beside it: an
  // infinite one would be the peak, and its parabola's vertex no number.
  const std::vector<float> filled = imagebench::CutAcrossTheOrder(cut);
  const std::span<const float> profile(filled);
  const int naxis2 = static_cast<int>(profile.size());
  int l[8];
  for (int k = 1; k <= 7; ++k) l[k] = RoundInt(apertures.at(column, order, k));

  float b1 = 0, y1 = 0, b2 = 0, y2 = 0;
  if (!ZoneMedian(profile, l[1], l[2], b1, y1) || !ZoneMedian(profile, l[6], l[7], b2, y2)) return kNone;
  if (y1 == y2) return kNone;  // no line through one row
  const double slope = (static_cast<double>(b2) - b1) / (static_cast<double>(y2) - y1);
  const double level = (static_cast<double>(b1) + b2 - slope * (static_cast<double>(y1) + y2)) / 2.0;
  auto corrected = [&](int y) { return profile[static_cast<std::size_t>(y - 1)] - level - slope * y; };

  int peak = 0;
  double best = -1e30;
  for (int y = std::max(l[2], 2); y <= std::min(l[6], naxis2); ++y) {
    const double c = corrected(y);
    if (c > best) {  // a row without a number never is
      best = c;
      peak = y;
    }
  }
  if (peak < 2 || peak > naxis2 - 1) return kNone;
  const float xs[3] = {static_cast<float>(peak - 1), static_cast<float>(peak), static_cast<float>(peak + 1)};
  const float ys[3] = {static_cast<float>(corrected(peak - 1)), static_cast<float>(corrected(peak)),
                       static_cast<float>(corrected(peak + 1))};
  // Three points on one line have no vertex (their second difference is exactly 0).
  if (!std::isfinite(static_cast<double>(ys[0]) - 2.0 * ys[1] + ys[2])) return kNone;
  if (static_cast<double>(ys[0]) - 2.0 * ys[1] + ys[2] == 0.0) return kNone;
  double a = 0, b = 0, c2 = 0;
  if (telk95::regr_parabolic(3, xs, ys, a, b, c2) != telk95::RegressionStatus::ok || c2 == 0.0) return kNone;
  return static_cast<float>(-b / (2.0 * c2));
}

std::string RecenteredMaskPath(std::string_view image_path) {
  return stem(text::trim_blanks(image_path)) + "art.msk";
}

ResultOf<std::string> RecenterAperturesForBatch(const Matrix<float>& image, orders::ApertureTable& apertures,
                                                const BatchRecentringOptions& options, std::string& run_notes) {
  const int naxis1 = static_cast<int>(image.size1());
  const int naxis2 = static_cast<int>(image.size2());
  const int n = apertures.order_count();
  if (options.first_order < 1 || options.last_order > n || options.first_order > options.last_order)
    return ResultOf<std::string>::failure("re-centring: order " + std::to_string(options.last_order) +
                                          " of a mask with " + std::to_string(n) + " orders");
  if (apertures.width() != naxis1)
    return ResultOf<std::string>::failure("re-centring: the mask is " + std::to_string(apertures.width()) +
                                          " columns wide, the image " + std::to_string(naxis1));
  const bool dark = text::trim_blanks(options.mask_type) == orders::kMaskTypeAnalizator;
  const int half = RoundInt(options.centering_aperture);

  // Work on a copy, so that a failure leaves the mask as it was.
  Array3<float> limits = apertures.limits;
  auto at = [&](int x, int o, int k) -> float& {
    return limits(static_cast<std::size_t>(x), static_cast<std::size_t>(o), static_cast<std::size_t>(k));
  };
  std::vector<orders::StoredOrder> traces;
  std::vector<float> xs(static_cast<std::size_t>(naxis1)), centres(static_cast<std::size_t>(naxis1));
  for (int o = options.first_order; o <= options.last_order; ++o) {
    // The brightest row (for two beams the darkest, the gap between them) near the centre; the lowest row on ties.
    // A pixel that is no number is read from the rows beside it (an infinite one would be the brightest).
    for (int x = 1; x <= naxis1; ++x) {
      const float z = at(x, o, 4);
      int best_row = RoundInt(z);
      double threshold = dark ? 1e38 : -1e38;
      for (int d = -half; d <= half; ++d) {
        const int row = RoundInt(std::clamp<double>(static_cast<double>(z) + d, 1.0, naxis2));
        const double v = imagebench::PixelAcrossTheOrder(image, static_cast<std::size_t>(x),
                                                         static_cast<std::size_t>(row));
        if (dark ? v < threshold : v > threshold) {
          threshold = v;
          best_row = row;
        }
      }
      xs[static_cast<std::size_t>(x - 1)] = static_cast<float>(x);
      centres[static_cast<std::size_t>(x - 1)] = static_cast<float>(best_row);
    }
    double a = 0, b = 0, c = 0;
    if (telk95::regr_parabolic(naxis1, xs.data(), centres.data(), a, b, c) != telk95::RegressionStatus::ok)
      return ResultOf<std::string>::failure("re-centring: no parabola fits the centres of order " + std::to_string(o));
    auto trace = [&](double x) { return a + b * x + c * x * x; };

    // 30 marks on the trace between the clipped ends.
    orders::StoredOrder marks;
    const float width = static_cast<float>(naxis1 - (options.right_clip + options.left_clip));
    const double step = static_cast<double>(width) / 29.0;
    for (int m = 1; m <= 30; ++m) {
      const int x = m < 30 ? RoundInt((m - 1) * step + options.left_clip) : naxis1 - options.right_clip;
      marks.xs.push_back(static_cast<std::int16_t>(x));
      marks.ys.push_back(static_cast<std::int16_t>(RoundInt(trace(x))));
    }
    traces.push_back(std::move(marks));

    // Every limit moves by the same whole number of rows, so the centre comes within half a row of the trace and
    // every limit keeps its fraction.
    for (int x = 1; x <= naxis1; ++x) {
      const int s = RoundInt(trace(x));
      const int shift = RoundInt(static_cast<double>(at(x, o, 4)) - s);
      for (int k = 1; k <= 7; ++k) at(x, o, k) -= static_cast<float>(shift);
    }
  }
  const std::string path = RecenteredMaskPath(options.image_path);
  if (Result r = orders::WriteMaskFile(path, options.mask_type, traces); !r) return ResultOf<std::string>::failure(r.message());
  apertures.limits = std::move(limits);
  run_notes += " Mask centerering done\r\n";
  return path;
}

}  // namespace telk::extraction
