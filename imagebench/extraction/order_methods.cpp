// The per-order steps of the batch extraction: see order_methods.hpp.
#include "imagebench/extraction/order_methods.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/parallel.hpp"
#include "numlib/include/peak_fits.h"
#include "platform/gui/colours.hpp"

namespace telk::extraction {

ExtractionMethod MethodFromText(const std::string& text) {
  if (text == "WEIGHTED") return ExtractionMethod::Weighted;
  if (text == "OPTIMAL") return ExtractionMethod::Optimal;
  return ExtractionMethod::Simple;
}

const char* MethodText(ExtractionMethod method) {
  switch (method) {
    case ExtractionMethod::Weighted: return "WEIGHTED";
    case ExtractionMethod::Optimal: return "OPTIMAL";
    case ExtractionMethod::Simple: break;
  }
  return "SIMPLE";
}

void ComputeOrderWindow(OrderWindow& window, const orders::ApertureTable& table, int order, int naxis1, int naxis2) {
  window.low.assign(static_cast<std::size_t>(naxis1), static_cast<std::int16_t>(naxis2 + 1));
  window.high.assign(static_cast<std::size_t>(naxis1), static_cast<std::int16_t>(naxis2));
  int smallest = 32767;
  int largest = -32767;
  window.longest = 1;
  const bool in_table = order >= 1 && order <= table.order_count();
  for (int i = 1; i <= naxis1; ++i) {
    if (!in_table || i > table.width()) continue;
    const double l3 = table.at(i, order, 3);
    const double l5 = table.at(i, order, 5);
    if (!std::isfinite(l3) || !std::isfinite(l5)) continue;
    // Rounding halves to even (the default mode); held inside the image first so that no limit overflows.
    const int lo = std::max(1, static_cast<int>(std::nearbyint(std::clamp(l3 - 1.0, -1.0, naxis2 + 1.0))));
    const int hi = std::min(naxis2, static_cast<int>(std::nearbyint(std::clamp(l5 + 1.0, -1.0, naxis2 + 1.0))));
    window.low[static_cast<std::size_t>(i - 1)] = static_cast<std::int16_t>(lo);
    window.high[static_cast<std::size_t>(i - 1)] = static_cast<std::int16_t>(hi);
    smallest = std::min(smallest, lo);
    largest = std::max(largest, hi);
    window.longest = std::max(window.longest, hi - lo + 1);
  }
  window.band_first = std::max(1, smallest - 5);
  window.band_last = std::min(naxis2, largest + 5);
}

namespace {

// The fluxes of the columns the fits left: a column without a fit has no flux (the library marks it, the finishing
// floors it); a first-beam flux beyond +-2147483647 becomes 0. Returns the number of columns without a fit.
int finish_fits(const std::vector<telk95::FitStatus>& status, int naxis1, bool two_beams, std::span<double> flux,
                std::span<double> flux_b) {
  int failed = 0;
  for (int i = 0; i < naxis1; ++i) {
    if (status[static_cast<std::size_t>(i)] != telk95::FitStatus::ok) {
      ++failed;
      flux[static_cast<std::size_t>(i)] = telk95::kMissing;
      if (two_beams) flux_b[static_cast<std::size_t>(i)] = telk95::kMissing;
      continue;
    }
    if (std::abs(flux[static_cast<std::size_t>(i)]) > 2147483647.0) flux[static_cast<std::size_t>(i)] = 0.0;
  }
  return failed;
}

}  // namespace

int WeightedExtraction(const OrderWindow& window, const OrderBand& band, int naxis1, double adu, bool two_beams,
                       std::span<double> flux, std::span<double> flux_b, std::vector<std::int16_t>& split) {
  std::vector<telk95::FitStatus> status(static_cast<std::size_t>(naxis1), telk95::FitStatus::ok);
  if (band.rows() < 1) {
    // No row of the order lies on the image: nothing to fit in any column.
    std::fill(flux.begin(), flux.end(), telk95::kMissing);
    if (two_beams) std::fill(flux_b.begin(), flux_b.end(), telk95::kMissing);
    split.assign(static_cast<std::size_t>(naxis1), 0);
    return naxis1;
  }
  if (two_beams) {
    split.assign(static_cast<std::size_t>(naxis1), 0);
    telk95::ext_two_peaks(naxis1, window.longest, window.low.data(), window.high.data(), band.data(),
                          band.first_row, band.last_row, flux.data(), flux_b.data(), split.data(), adu,
                          status.data());
  } else {
    telk95::ext_one_peak_smooth(naxis1, window.longest, window.low.data(), window.high.data(), band.data(),
                                band.first_row, band.last_row, flux.data(), adu, 3.0f, status.data());
  }
  return finish_fits(status, naxis1, two_beams, flux, flux_b);
}

void OptimalExtraction(const OrderWindow& window, const OrderBand& band, int naxis1, double adu, double noise,
                       std::span<double> flux) {
  std::vector<double> profile;
  for (int i = 1; i <= naxis1; ++i) {
    const int lo = window.low[static_cast<std::size_t>(i - 1)];
    const int hi = window.high[static_cast<std::size_t>(i - 1)];
    double f0 = 0.0;
    for (int r = lo; r <= hi; ++r) f0 += band.at(i, r);
    profile.assign(static_cast<std::size_t>(std::max(0, hi - lo + 1)), 0.0);
    double s = 0.0;
    for (int r = lo; r <= hi; ++r) {
      double p = f0 != 0.0 ? band.at(i, r) / f0 : 0.0;
      if (p < 0.0) p = 0.0;
      profile[static_cast<std::size_t>(r - lo)] = p;
      s += p;
    }
    if (s != 0.0)
      for (double& p : profile) p /= s;
    double a = 0.0;
    double b = 0.0;
    for (int r = lo; r <= hi; ++r) {
      const double p = profile[static_cast<std::size_t>(r - lo)];
      double v = noise + std::abs(f0 * p) / adu;
      if (v == 0.0) v = 1.0;
      a += adu * p * band.at(i, r) / v;
      b += p * p / v;
    }
    flux[static_cast<std::size_t>(i - 1)] = b != 0.0 ? a / b : 0.0;
  }
}

void ExtractOrdersAtOnce(std::vector<ExtractedOrder>& orders, ExtractionMethod method, const Matrix<float>& pixels,
                         const orders::ApertureTable& table, int first_order, int last_order, int naxis1, int naxis2,
                         double adu, double noise, bool two_beams) {
  orders.clear();
  orders.resize(static_cast<std::size_t>(std::max(0, last_order - first_order + 1)));
  for_each_in_parallel(orders.size(), [&](std::size_t k) {
    ExtractedOrder& e = orders[k];
    OrderWindow window;
    OrderBand band;
    ComputeOrderWindow(window, table, first_order + static_cast<int>(k), naxis1, naxis2);
    FillOrderBand(band, pixels, window.band_first, window.band_last);
    e.flux.assign(static_cast<std::size_t>(naxis1), 0.0);
    e.flux_b.assign(static_cast<std::size_t>(naxis1), 0.0);
    if (method == ExtractionMethod::Optimal)
      OptimalExtraction(window, band, naxis1, adu, noise, e.flux);
    else
      e.failed = WeightedExtraction(window, band, naxis1, adu, two_beams, e.flux, e.flux_b, e.split);
  });
}

bool ClipsFit(int left_clip, int right_clip, int naxis1) {
  return left_clip >= 0 && right_clip >= 0 && left_clip < naxis1 && right_clip <= naxis1 - 2;
}

void ApplyClips(std::span<double> row, int left_clip, int right_clip) {
  const int n = static_cast<int>(row.size());
  if (left_clip > 0 && left_clip < n) {
    for (int i = 0; i < left_clip; ++i) row[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(left_clip)];
  }
  if (right_clip > 0 && right_clip <= n - 2) {
    // Columns NAXIS1 - R .. NAXIS1 (R + 1 of them) take column NAXIS1 - R - 1.
    const double keep = row[static_cast<std::size_t>(n - right_clip - 2)];
    for (int c = n - right_clip; c <= n; ++c) row[static_cast<std::size_t>(c - 1)] = keep;
  }
}

namespace {

void finish_row(std::span<double> row, const FinishSettings& s) {
  if (row.empty()) return;
  ApplyClips(row, s.left_clip, s.right_clip);
  for (double& v : row)
    if (!(v > 0.0)) v = 0.0001;
  if (s.reverse) std::reverse(row.begin(), row.end());
}

}  // namespace

void FinishOrderRows(std::span<double> flux, std::span<double> flux_b, const FinishSettings& settings) {
  finish_row(flux, settings);
  if (settings.two_beams) finish_row(flux_b, settings);
  for (double& v : flux)
    if (v > 1e30 || v < -1e30) v = 0.0;
}

void PlotExtractedRow(platform::Canvas& picture, std::span<const float> values) {
  const double n = static_cast<double>(values.size());
  double top = 0.0;
  for (float v : values) top = std::max(top, static_cast<double>(v));
  if (top == 0.0) top = 1.0;
  picture.set_scale(0.0, top + top / 15.0, n + 1.0, 0.0);
  picture.box(0.0, 0.0, n + 1.0, top, platform::kStandardPalette[10]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = static_cast<double>(i + 1);
    const double y = values[i];
    if (i == 0)
      picture.move_to(x, y);
    else
      picture.line_to(x, y, platform::kStandardPalette[15]);
  }
}

}  // namespace telk::extraction
