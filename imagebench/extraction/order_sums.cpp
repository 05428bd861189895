// Simple sums of echelle orders: see order_sums.hpp.
#include "imagebench/extraction/order_sums.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "imagebench/image/missing_pixels.hpp"

namespace telk::extraction {

namespace {

// Int(x): the integer part, truncated toward zero; far-off limits are held where they cannot overflow (they then
// only ever hit the edge rules).
long int_part(double x) { return static_cast<long>(std::trunc(std::clamp(x, -1.0e6, 1.0e6))); }

// Round(x): the nearest integer, halves to the even neighbour (the default rounding mode).
long round_even(double x) { return static_cast<long>(std::nearbyint(std::clamp(x, -1.0e6, 1.0e6))); }

// The part of row r's light between u1 and u2 (-0.5 <= u1 <= u2 <= 0.5, about the row's centre). The light of an
// undersampled order falls steeply across its edge row, so the row's share is not its covered fraction: the
// parabola whose integrals over rows r - 1, r and r + 1 are their values is integrated over the covered part
// (exact for any quadratic profile, the covered fraction for a flat one).
// Without both neighbours inside the frame the covered fraction is taken.
//
// The neighbour beyond the edge (`outward` -1: row r - 1, +1: row r + 1) lies outside the aperture, and a
// cosmic-ray hit there bent the parabola so far that the share fell by about a sixteenth of the hit (on a faint
// order several times the column's whole sum). Beyond the edge an order's profile falls, or rises no faster than
// it rises into the edge row, so the neighbour is read as no higher than the edge row extrapolated by its step
// from the row inside, max(v, 2v - inside), plus twice the edge row's height above the floor beyond the edge (the
// lower of the neighbour and the row beyond it): a hit moves the share by no more than a few per cent of the edge
// row's light, on a pedestal as on none (an allowance of twice the edge row's value let a hit beside an order on
// a bias of 500 move the column by 2.4 times its noise). The allowance keeps the bound off the noise of an
// order's faint wings, where the rows are noise alike (on simulated wings of pure read noise the extrapolation
// alone as the bound raised a column's sum by 0.04 of a pixel's noise, this bound by 0.007), and a profile that
// falls across the edge row, or a flat one, is never touched. The share is otherwise left as the parabola gives
// it, linear in the pixels: held within nothing and the row's whole light, the noise of an order's faint wings
// raised the sums of FWHM 5 px orders by 0.5 %.
template <class Value>
double edge_share(long r, double u1, double u2, long naxis2, int outward, const Value& value) {
  const double v = value(r);
  if (!(u2 > u1)) return 0.0;
  if (r <= 1 || r >= naxis2) return (u2 - u1) * v;
  const double inside = value(r - outward), next = value(r + outward);
  const long far = r + 2 * outward;
  const double base = far >= 1 && far <= naxis2 ? std::min(next, value(far)) : next;
  const double beyond = std::min(next, std::max(v, 2.0 * v - inside) + 2.0 * std::fabs(v - base));
  const double below = outward < 0 ? beyond : inside, above = outward < 0 ? inside : beyond;
  const double slope = 0.5 * (above - below);
  const double bend = 0.5 * (above + below - 2.0 * v);
  const double level = v - bend / 12.0;
  const double share = level * (u2 - u1) + slope * 0.5 * (u2 * u2 - u1 * u1) +
                       bend / 3.0 * (u2 * u2 * u2 - u1 * u1 * u1);
  return std::isfinite(share) ? share : (u2 - u1) * v;
}

// The lower edge: row a and its weighted part P.
struct Edge {
  long row = 1;
  double part = 0.0;
};

template <class Value>
Edge lower_edge(double l3, long naxis2, const Value& value) {
  Edge e;
  e.row = int_part(l3);
  if (l3 < 1.0) {
    // The aperture reaches below the frame: row 1 is summed whole, as the last row is at the top. (Holding the
    // edge at row 1 with no part dropped row 1 from every order that leaves the frame at the bottom.)
    e.row = 0;
  } else if (e.row >= naxis2) {
    e.row = naxis2;
  } else {
    e.part = edge_share(e.row, l3 - static_cast<double>(e.row) - 0.5, 0.5, naxis2, -1, value);
  }
  return e;
}

// The upper edge: row b and the weighted part Q of row b + 1.
template <class Value>
Edge upper_edge(double l5, long naxis2, const Value& value) {
  Edge e;
  e.row = int_part(l5);
  if (l5 < 1.0) {
    // The whole aperture lies below the frame: no row.
    e.row = 0;
  } else if (e.row >= naxis2) {
    e.row = naxis2;
  } else {
    e.part = edge_share(e.row + 1, -0.5, l5 - static_cast<double>(e.row) - 0.5, naxis2, +1, value);
  }
  return e;
}

template <class Value>
double run_sum(long from, long to, const Value& value) {
  double s = 0.0;
  for (long r = from; r <= to; ++r) s += value(r);
  return s;
}

constexpr double kNoData = std::numeric_limits<double>::quiet_NaN();

template <class Value>
double vertical_sum(double l3, double l5, long naxis2, const Value& value) {
  if (!std::isfinite(l3) || !std::isfinite(l5) || naxis2 < 1) return 0.0;
  if (ApertureCoverOf(l3, l5, naxis2) < kLeastApertureCover) return kNoData;
  const Edge a = lower_edge(l3, naxis2, value);
  const Edge b = upper_edge(l5, naxis2, value);
  return a.part + run_sum(a.row + 1, b.row, value) + b.part;
}

template <class Value>
void two_beam_sum(double l3, double l4, double l5, long naxis2, const Value& value, double& first, double& second) {
  first = 0.0;
  second = 0.0;
  if (!std::isfinite(l3) || !std::isfinite(l4) || !std::isfinite(l5) || naxis2 < 1) return;
  if (ApertureCoverOf(l3, l5, naxis2) < kLeastApertureCover) {
    first = second = kNoData;
    return;
  }
  const Edge a = lower_edge(l3, naxis2, value);
  // The split: the darkest of the three rows around the centre, the first of equal values from Round(L4) on.
  const long m0 = round_even(l4);
  long m = m0;
  double darkest = 1e30;
  for (long r = m0 - 1; r <= m0 + 1; ++r) {
    if (r < 1 || r > naxis2) continue;
    const double v = value(r);
    if (v < darkest) {
      darkest = v;
      m = r;
    }
  }
  m = std::clamp<long>(m, 1, naxis2);
  const double half = value(m) / 2.0;
  first = a.part + run_sum(a.row + 1, m - 1, value) + half;
  const Edge b = upper_edge(l5, naxis2, value);
  second = half + run_sum(m + 1, b.row, value) + b.part;
}

// The value of row r along a slit through column i, tilted by t columns per row about row m0, interpolated
// between whole columns and held within 1..naxis1.
template <class Pixel>
double along_slit(int i, long r, long m0, double t, int naxis1, const Pixel& pixel) {
  if (t == 0.0) return pixel(i, r);
  const double x = std::clamp(static_cast<double>(i) + t * static_cast<double>(r - m0), 1.0, static_cast<double>(naxis1));
  const int e = static_cast<int>(x);
  const double w = x - e;
  if (e >= naxis1 || w == 0.0) return pixel(e, r);
  return pixel(e, r) * (1.0 - w) + pixel(e + 1, r) * w;
}

template <class Pixel>
double tilted_sum(int i, double l3, double l4, double l5, double t, int naxis1, long naxis2, const Pixel& pixel) {
  if (!std::isfinite(l4) || !std::isfinite(t)) return 0.0;
  const long m0 = round_even(l4);
  return vertical_sum(l3, l5, naxis2, [&](long r) { return along_slit(i, r, m0, t, naxis1, pixel); });
}

bool table_has(const orders::ApertureTable& table, int column, int order) {
  return !table.empty() && column >= 1 && column <= table.width() && order >= 1 && order <= table.order_count();
}

}  // namespace

double ApertureCoverOf(double l3, double l5, long naxis2) {
  if (!std::isfinite(l3) || !std::isfinite(l5) || naxis2 < 1) return 0.0;
  const double low = std::min(l3, l5) - 0.5, high = std::max(l3, l5) + 0.5;
  const double on = std::min(high, static_cast<double>(naxis2) + 0.5) - std::max(low, 0.5);
  if (on <= 0.0) return 0.0;
  return std::min(1.0, on / (high - low));
}

LineCover LineCoverOf(const orders::ApertureTable& table, int column, int order, long naxis2) {
  if (!table_has(table, column, order)) return LineCover::Whole;
  const double l3 = table.at(column, order, 3), l5 = table.at(column, order, 5);
  if (!std::isfinite(l3) || !std::isfinite(l5)) return LineCover::Whole;
  return RowsCoverOf(l3, l5, naxis2);
}
LineCover RowsCoverOf(double low, double high, long naxis2) {
  const double cover = ApertureCoverOf(low, high, naxis2);
  if (cover < kLeastApertureCover) return LineCover::NoData;
  return cover < 1.0 ? LineCover::Partial : LineCover::Whole;
}

int LinesWithoutData(const orders::ApertureTable& table, int order, int naxis1, long naxis2) {
  int count = 0;
  for (int i = 1; i <= naxis1; ++i) count += LineCoverOf(table, i, order, naxis2) == LineCover::NoData;
  return count;
}

void FillOrderBand(OrderBand& band, const Matrix<float>& pixels, int first_row, int last_row) {
  const int naxis1 = static_cast<int>(pixels.size1());
  const int naxis2 = static_cast<int>(pixels.size2());
  band.columns = naxis1;
  band.first_row = std::max(first_row, 1);
  band.last_row = std::min(last_row, naxis2);
  const std::size_t count = static_cast<std::size_t>(band.rows()) * static_cast<std::size_t>(naxis1);
  // The old values are all overwritten: a band that must grow is emptied first, so that nothing is copied over.
  if (band.values.capacity() < count) band.values.clear();
  band.values.resize(count);
  for (int r = band.first_row; r <= band.last_row; ++r) {
    const float* line = pixels.line(static_cast<std::size_t>(r));
    double* out = band.values.data() + static_cast<std::size_t>(r - band.first_row) * static_cast<std::size_t>(naxis1);
    for (int i = 0; i < naxis1; ++i)
      out[i] = std::isfinite(line[i]) ? static_cast<double>(line[i])
                                      : imagebench::PixelAcrossTheOrder(pixels, static_cast<std::size_t>(i + 1),
                                                                        static_cast<std::size_t>(r));
  }
}

namespace {

// The three kernels over any source of values pixel(column, row), rows within 1..naxis2.
template <class Pixel>
void vertical_kernel(std::span<double> flux, int order, int naxis1, long naxis2, const orders::ApertureTable& table,
                     const Pixel& pixel) {
  for (int i = 1; i <= naxis1 && static_cast<std::size_t>(i) <= flux.size(); ++i) {
    double v = 0.0;
    if (table_has(table, i, order))
      v = vertical_sum(table.at(i, order, 3), table.at(i, order, 5), naxis2, [&](long r) { return pixel(i, r); });
    flux[static_cast<std::size_t>(i - 1)] = v;
  }
}

template <class Pixel>
void tilted_kernel(std::span<double> flux, int order, int naxis1, long naxis2, const orders::ApertureTable& table,
                   std::span<const std::int32_t> tilt_e4, const Pixel& pixel) {
  for (int i = 1; i <= naxis1 && static_cast<std::size_t>(i) <= flux.size(); ++i) {
    double v = 0.0;
    if (table_has(table, i, order)) {
      const double t = static_cast<std::size_t>(i) <= tilt_e4.size()
                           ? static_cast<double>(tilt_e4[static_cast<std::size_t>(i - 1)]) / 10000.0
                           : 0.0;
      v = tilted_sum(i, table.at(i, order, 3), table.at(i, order, 4), table.at(i, order, 5), t, naxis1, naxis2, pixel);
    }
    flux[static_cast<std::size_t>(i - 1)] = v;
  }
}

template <class Pixel>
void two_beam_kernel(std::span<double> first, std::span<double> second, int order, int naxis1, long naxis2,
                     const orders::ApertureTable& table, const Pixel& pixel) {
  for (int i = 1; i <= naxis1 && static_cast<std::size_t>(i) <= first.size() &&
                  static_cast<std::size_t>(i) <= second.size();
       ++i) {
    double a = 0.0, b = 0.0;
    if (table_has(table, i, order)) {
      two_beam_sum(table.at(i, order, 3), table.at(i, order, 4), table.at(i, order, 5), naxis2,
                   [&](long r) { return pixel(i, r); }, a, b);
    }
    first[static_cast<std::size_t>(i - 1)] = a;
    second[static_cast<std::size_t>(i - 1)] = b;
  }
}

auto band_pixel(const OrderBand& band) {
  return [&band](int c, long r) { return band.at(c, static_cast<int>(r)); };
}

auto image_pixel(const Matrix<float>& pixels) {
  return [&pixels](int c, long r) {
    return imagebench::PixelAcrossTheOrder(pixels, static_cast<std::size_t>(c), static_cast<std::size_t>(r));
  };
}

}  // namespace

void SumBandVertical(std::span<double> flux, int order, int naxis1, int naxis2, const OrderBand& band,
                     const orders::ApertureTable& table) {
  vertical_kernel(flux, order, naxis1, naxis2, table, band_pixel(band));
}

void SumBandTilted(std::span<double> flux, int order, int naxis1, int naxis2, const OrderBand& band,
                   const orders::ApertureTable& table, std::span<const std::int32_t> tilt_e4) {
  tilted_kernel(flux, order, naxis1, naxis2, table, tilt_e4, band_pixel(band));
}

void SumBandTwoBeams(std::span<double> first, std::span<double> second, int order, int naxis1, int naxis2,
                     const OrderBand& band, const orders::ApertureTable& table) {
  two_beam_kernel(first, second, order, naxis1, naxis2, table, band_pixel(band));
}

void SumImageVertical(std::span<double> flux, int order, const Matrix<float>& pixels,
                      const orders::ApertureTable& table) {
  vertical_kernel(flux, order, static_cast<int>(pixels.size1()), static_cast<long>(pixels.size2()), table,
                  image_pixel(pixels));
}

void SumImageTilted(std::span<double> flux, int order, const Matrix<float>& pixels, const orders::ApertureTable& table,
                    std::span<const std::int32_t> tilt_e4) {
  tilted_kernel(flux, order, static_cast<int>(pixels.size1()), static_cast<long>(pixels.size2()), table, tilt_e4,
                image_pixel(pixels));
}

void SumImageTwoBeams(std::span<double> first, std::span<double> second, int order, const Matrix<float>& pixels,
                      const orders::ApertureTable& table) {
  two_beam_kernel(first, second, order, static_cast<int>(pixels.size1()), static_cast<long>(pixels.size2()), table,
                  image_pixel(pixels));
}

namespace {

// The interactive callers draw their sums: a line without data is drawn at 0.
void zero_lines_without_data(std::span<double> sums, const orders::ApertureTable& table, int order, long naxis2) {
  for (std::size_t k = 0; k < sums.size(); ++k)
    if (LineCoverOf(table, static_cast<int>(k + 1), order, naxis2) == LineCover::NoData) sums[k] = 0.0;
}

}  // namespace

std::vector<float> ExtractOrderSimple(const Matrix<float>& pixels, const orders::ApertureTable& table, int order) {
  std::vector<double> sums(pixels.size1(), 0.0);
  SumImageVertical(sums, order, pixels, table);
  zero_lines_without_data(sums, table, order, static_cast<long>(pixels.size2()));
  return std::vector<float>(sums.begin(), sums.end());
}

TwoBeamSums ExtractOrderSimpleTwoBeams(const Matrix<float>& pixels, const orders::ApertureTable& table, int order) {
  std::vector<double> a(pixels.size1(), 0.0), b(pixels.size1(), 0.0);
  SumImageTwoBeams(a, b, order, pixels, table);
  zero_lines_without_data(a, table, order, static_cast<long>(pixels.size2()));
  zero_lines_without_data(b, table, order, static_cast<long>(pixels.size2()));
  TwoBeamSums sums;
  sums.first.assign(a.begin(), a.end());
  sums.second.assign(b.begin(), b.end());
  return sums;
}

namespace {

std::vector<float> slit_sums(int x1, int x2, int order, const Matrix<float>& pixels,
                             const orders::ApertureTable& table, int span_up, int span_down, double tilt) {
  const int naxis1 = static_cast<int>(pixels.size1());
  const long naxis2 = static_cast<long>(pixels.size2());
  std::vector<float> result(x2 >= x1 ? static_cast<std::size_t>(x2 - x1 + 1) : 0, 0.0f);
  const auto pixel = image_pixel(pixels);
  for (int i = x1; i <= x2; ++i) {
    if (i < 1 || i > naxis1 || !table_has(table, i, order)) continue;
    const double l4 = table.at(i, order, 4);
    const double l3 = l4 - span_up;
    const double l5 = l4 + span_down;
    const double sum = tilted_sum(i, l3, l4, l5, tilt, naxis1, naxis2, pixel);
    result[static_cast<std::size_t>(i - x1)] = std::isnan(sum) && ApertureCoverOf(l3, l5, naxis2) < kLeastApertureCover
                                                   ? 0.0f
                                                   : static_cast<float>(sum);
  }
  return result;
}

}  // namespace

std::vector<float> SumOrderVerticalSlit(int x1, int x2, int order, const Matrix<float>& pixels,
                                        const orders::ApertureTable& table, int span_up, int span_down) {
  return slit_sums(x1, x2, order, pixels, table, span_up, span_down, 0.0);
}

std::vector<float> SumOrderTiltedSlit(int x1, int x2, int order, const Matrix<float>& pixels,
                                      const orders::ApertureTable& table, int span_up, int span_down, double tilt) {
  return slit_sums(x1, x2, order, pixels, table, span_up, span_down, tilt);
}

}  // namespace telk::extraction
