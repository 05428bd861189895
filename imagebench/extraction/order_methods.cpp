// The per-order steps of the batch extraction: see order_methods.hpp.
#include "imagebench/extraction/order_methods.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/parallel.hpp"
#include "imagebench/image/missing_pixels.hpp"
#include "numlib/include/peak_fits.h"
#include "numlib/vector_clones.hpp"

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

namespace {

// The fits of WeightedExtraction over cuts stored as `layout` says (rows r1 .. r2 of a band, or the windows').
int weighted_fits(const OrderWindow& window, bool no_rows, const double* img, int r1, int r2, telk95::CutLayout layout,
                  int naxis1, double adu, bool two_beams, std::span<double> flux, std::span<double> flux_b,
                  std::vector<std::int16_t>& split) {
  std::vector<telk95::FitStatus> status(static_cast<std::size_t>(naxis1), telk95::FitStatus::ok);
  if (no_rows) {
    // No row of the order lies on the image: nothing to fit in any column.
    std::fill(flux.begin(), flux.end(), telk95::kMissing);
    if (two_beams) std::fill(flux_b.begin(), flux_b.end(), telk95::kMissing);
    split.assign(static_cast<std::size_t>(naxis1), 0);
    return naxis1;
  }
  if (two_beams) {
    split.assign(static_cast<std::size_t>(naxis1), 0);
    telk95::ext_two_peaks(naxis1, window.longest, window.low.data(), window.high.data(), img, r1, r2, flux.data(),
                          flux_b.data(), split.data(), adu, status.data(), layout);
  } else {
    telk95::ext_one_peak_smooth(naxis1, window.longest, window.low.data(), window.high.data(), img, r1, r2,
                                flux.data(), adu, 3.0f, status.data(), layout);
  }
  return finish_fits(status, naxis1, two_beams, flux, flux_b);
}

}  // namespace

int WeightedExtraction(const OrderWindow& window, const OrderBand& band, int naxis1, double adu, bool two_beams,
                       std::span<double> flux, std::span<double> flux_b, std::vector<std::int16_t>& split) {
  return weighted_fits(window, band.rows() < 1, band.data(), band.first_row, band.last_row, telk95::CutLayout::band,
                       naxis1, adu, two_beams, flux, flux_b, split);
}

void FillOrderCuts(std::vector<double>& cuts, const OrderWindow& window, const Matrix<float>& pixels, int naxis1) {
  const auto ncol = static_cast<std::size_t>(std::max(0, naxis1));
  const auto rows = static_cast<std::size_t>(std::max(0, window.longest));
  cuts.resize(rows * ncol);
  const std::size_t columns = std::min({ncol, pixels.size1(), window.low.size(), window.high.size()});
  const auto naxis2 = static_cast<int>(pixels.size2());
  for (std::size_t k = 0; k < rows; ++k) {
    double* out = cuts.data() + k * ncol;
    for (std::size_t c = 0; c < ncol; ++c) {
      double v = 0.0;
      if (c < columns) {
        const int r = window.low[c] + static_cast<int>(k);
        if (r <= window.high[c] && r >= 1 && r <= naxis2) {
          const float p = pixels.line(static_cast<std::size_t>(r))[c];
          v = std::isfinite(p) ? static_cast<double>(p)
                               : imagebench::PixelAcrossTheOrder(pixels, c + 1, static_cast<std::size_t>(r));
        }
      }
      out[c] = v;
    }
  }
}

int WeightedExtraction(const OrderWindow& window, std::span<const double> cuts, int naxis1, double adu,
                       bool two_beams, std::span<double> flux, std::span<double> flux_b,
                       std::vector<std::int16_t>& split) {
  // The band of these windows would hold no row when none of them has one (ComputeOrderWindow's band limits).
  return weighted_fits(window, window.band_first > window.band_last, cuts.data(), 1, 0, telk95::CutLayout::windows,
                       naxis1, adu, two_beams, flux, flux_b, split);
}

namespace {

// OptimalExtraction of column i over any source of values value(column, row) of its window's rows lo..hi.
template <class Value>
double optimal_column(int i, int lo, int hi, double adu, double noise, const Value& value,
                      std::vector<double>& profile) {
  double f0 = 0.0;
  for (int r = lo; r <= hi; ++r) f0 += value(i, r);
  profile.resize(static_cast<std::size_t>(std::max(0, hi - lo + 1)));
  double s = 0.0;
  for (int r = lo; r <= hi; ++r) {
    double p = f0 != 0.0 ? value(i, r) / f0 : 0.0;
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
    a += adu * p * value(i, r) / v;
    b += p * p / v;
  }
  return b != 0.0 ? a / b : 0.0;
}

// Four columns in the four lanes of a vector (one AVX2 register, two SSE2 ones).
typedef double Double4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));
typedef std::int64_t Mask4 __attribute__((vector_size(32)));
typedef std::uint64_t Bits4 __attribute__((vector_size(32)));

// OptimalExtraction of columns i .. i + 3 at once, column i + l in lane l: each lane does the arithmetic of
// optimal_column, in its order, over the rows of all four windows; a row outside a lane's window adds +0 to
// that lane's sums, which leaves them as they are (a sum that starts at +0 never becomes -0). `top` points at
// column i of row 1, the rows `stride` pixels apart; every row of the four windows is in the image.
TELK_VECTOR_CLONES void optimal_four_columns(const float* top, std::size_t stride, const std::int16_t* low,
                                             const std::int16_t* high, double adu, double noise, double* flux,
                                             std::vector<double>& profile) {
  const int first = std::min({low[0], low[1], low[2], low[3]});
  const int last = std::max({high[0], high[1], high[2], high[3]});
  const Mask4 lo = {low[0], low[1], low[2], low[3]}, hi = {high[0], high[1], high[2], high[3]};
  const Double4 zero{}, one = zero + 1.0;
  const Bits4 magnitude = Bits4{} + 0x7fffffffffffffffULL;  // |x| as std::abs takes it: the sign bit cleared
  // (The vectors go by reference: returned by value they would change the ABI between the builds of the clones.)
  auto load = [&](int r, Double4& into) {
    Float4 f;
    std::memcpy(&f, top + static_cast<std::size_t>(r - 1) * stride, sizeof f);
    into = __builtin_convertvector(f, Double4);
  };
  auto inside = [&](int r, Mask4& in) { in = (lo <= r) & (hi >= r); };
  Double4 d;
  Mask4 in;
  Double4 f0{};
  for (int r = first; r <= last; ++r) {
    load(r, d);
    inside(r, in);
    f0 += in ? d : zero;
  }
  profile.resize(4 * static_cast<std::size_t>(std::max(0, last - first + 1)));
  Double4 s{};
  for (int r = first; r <= last; ++r) {
    load(r, d);
    inside(r, in);
    Double4 p = f0 != 0.0 ? d / f0 : zero;
    p = p < 0.0 ? zero : p;
    p = in ? p : zero;
    std::memcpy(profile.data() + 4 * static_cast<std::size_t>(r - first), &p, sizeof p);
    s += p;
  }
  const Mask4 normalise = s != 0.0;
  Double4 a{}, b{};
  for (int r = first; r <= last; ++r) {
    Double4 p;
    std::memcpy(&p, profile.data() + 4 * static_cast<std::size_t>(r - first), sizeof p);
    p = normalise ? p / s : p;
    const Double4 fp = reinterpret_cast<Double4>(reinterpret_cast<Bits4>(f0 * p) & magnitude);
    Double4 v = noise + fp / adu;
    v = v == 0.0 ? one : v;
    load(r, d);
    inside(r, in);
    a += in ? adu * p * d / v : zero;
    b += in ? p * p / v : zero;
  }
  const Double4 out = b != 0.0 ? a / b : zero;
  std::memcpy(flux, &out, sizeof out);
}

}  // namespace

void OptimalExtraction(const OrderWindow& window, const OrderBand& band, int naxis1, double adu, double noise,
                       std::span<double> flux) {
  std::vector<double> profile;
  const auto value = [&band](int i, int r) { return band.at(i, r); };
  for (int i = 1; i <= naxis1; ++i)
    flux[static_cast<std::size_t>(i - 1)] = optimal_column(i, window.low[static_cast<std::size_t>(i - 1)],
                                                           window.high[static_cast<std::size_t>(i - 1)], adu, noise,
                                                           value, profile);
}

void OptimalExtraction(const OrderWindow& window, const Matrix<float>& pixels, int naxis1, double adu,
                       double noise, std::span<double> flux) {
  // The window's rows start at row 1 or below (ComputeOrderWindow holds them there); like the band, the image
  // gives 0 beyond its last column or row.
  const int columns = static_cast<int>(pixels.size1()), rows = static_cast<int>(pixels.size2());
  const auto value = [&pixels, columns, rows](int i, int r) {
    return i <= columns && r <= rows
               ? imagebench::PixelAcrossTheOrder(pixels, static_cast<std::size_t>(i), static_cast<std::size_t>(r))
               : 0.0;
  };
  std::vector<double> profile;
  int i = 1;
  for (; i + 3 <= std::min(naxis1, columns); i += 4) {
    const std::int16_t* low = window.low.data() + (i - 1);
    const std::int16_t* high = window.high.data() + (i - 1);
    if (std::max({high[0], high[1], high[2], high[3]}) > rows || std::min({low[0], low[1], low[2], low[3]}) < 1) {
      for (int l = 0; l < 4; ++l)
        flux[static_cast<std::size_t>(i - 1 + l)] = optimal_column(i + l, low[l], high[l], adu, noise, value, profile);
      continue;
    }
    optimal_four_columns(pixels.line(1) + (i - 1), pixels.size1(), low, high, adu, noise,
                         flux.data() + (i - 1), profile);
    // A window holding a pixel that is no number gives no number; such a column is taken again pixel by pixel.
    for (int l = 0; l < 4; ++l)
      if (!std::isfinite(flux[static_cast<std::size_t>(i - 1 + l)]))
        flux[static_cast<std::size_t>(i - 1 + l)] = optimal_column(i + l, low[l], high[l], adu, noise, value, profile);
  }
  for (; i <= naxis1; ++i)
    flux[static_cast<std::size_t>(i - 1)] = optimal_column(i, window.low[static_cast<std::size_t>(i - 1)],
                                                           window.high[static_cast<std::size_t>(i - 1)], adu, noise,
                                                           value, profile);
}

void ExtractOrdersAtOnce(std::vector<ExtractedOrder>& orders, ExtractionMethod method, const Matrix<float>& pixels,
                         const orders::ApertureTable& table, int first_order, int last_order, int naxis1, int naxis2,
                         double adu, double noise, bool two_beams) {
  orders.clear();
  orders.resize(static_cast<std::size_t>(std::max(0, last_order - first_order + 1)));
  // Each thread keeps its window and cuts from order to order (their storage sized to the longest window and the
  // line, not the rows the order crosses); the optimal extraction reads the image itself, the values the cuts
  // would hold.
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    OrderWindow window;
    std::vector<double> cuts;
    for (std::size_t k = next++; k < orders.size(); k = next++) {
      ExtractedOrder& e = orders[k];
      const int order = first_order + static_cast<int>(k);
      ComputeOrderWindow(window, table, order, naxis1, naxis2);
      e.flux.assign(static_cast<std::size_t>(naxis1), 0.0);
      e.flux_b.assign(static_cast<std::size_t>(naxis1), 0.0);
      if (method == ExtractionMethod::Optimal) {
        OptimalExtraction(window, pixels, naxis1, adu, noise, e.flux);
        TakeCoveredLines(e.flux, e.flux_b, order, pixels, table, adu, two_beams);
      } else {
        // A line partly off the frame is no cut of the order's whole profile: its window is emptied, so that it
        // neither enters the fits nor counts as a column without a fit, and takes its covered sum below.
        int emptied = 0;
        for (int i = 1; i <= naxis1; ++i) {
          const auto c = static_cast<std::size_t>(i - 1);
          if (LineCoverOf(table, i, order, naxis2) == LineCover::Whole) continue;
          window.low[c] = static_cast<std::int16_t>(naxis2 + 1);
          window.high[c] = static_cast<std::int16_t>(naxis2);
          ++emptied;
        }
        FillOrderCuts(cuts, window, pixels, naxis1);
        e.failed = WeightedExtraction(window, cuts, naxis1, adu, two_beams, e.flux, e.flux_b, e.split) - emptied;
        TakeCoveredLines(e.flux, e.flux_b, order, pixels, table, adu, two_beams);
      }
    }
  };
  run_on_threads(std::min(core_count(), orders.size()), worker);
}

int TakeCoveredLines(std::span<double> flux, std::span<double> flux_b, int order, const Matrix<float>& pixels,
                     const orders::ApertureTable& table, double adu, bool two_beams) {
  const int naxis1 = static_cast<int>(std::min(flux.size(), pixels.size1()));
  const long naxis2 = static_cast<long>(pixels.size2());
  std::vector<double> a, b;
  int taken = 0;
  for (int i = 1; i <= naxis1; ++i) {
    if (LineCoverOf(table, i, order, naxis2) == LineCover::Whole) continue;
    if (a.empty()) {
      // The simple sums of the whole order, taken once at its first line that leaves the frame.
      a.assign(pixels.size1(), 0.0);
      b.assign(pixels.size1(), 0.0);
      if (two_beams)
        SumImageTwoBeams(a, b, order, pixels, table);
      else
        SumImageVertical(a, order, pixels, table);
    }
    const auto c = static_cast<std::size_t>(i - 1);
    flux[c] = adu * a[c];
    if (two_beams && c < flux_b.size()) flux_b[c] = adu * b[c];
    ++taken;
  }
  return taken;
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

}  // namespace telk::extraction
