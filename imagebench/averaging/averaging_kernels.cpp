#include "imagebench/averaging/averaging_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <tuple>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "common/wavelength_grid.hpp"
#include "imagebench/averaging/iraf_wave.hpp"
#include "imagebench/averaging/mid_exposure.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/sorting.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "numlib/include/natural_splines.h"
#include "numlib/include/telk95.h"
#include "platform/files.hpp"

namespace telk::imagebench::averaging {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEol = "\r\n";
constexpr std::int32_t kMaxOrders = 32767;
constexpr std::int32_t kMaxPixels = 1 << 24;

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// The path of a file cut before the last "." of its name, then "_cl.fits".
std::string cleaned_copy_name(const std::string& input) { return stem(input) + "_cl.fits"; }

void log_line(AveragingHost& host, const std::string& line) { host.append_log(line + kEol); }

// Refuses outputs that would replace one of the inputs.
bool output_replaces_input(AveragingHost& host, const std::vector<std::string>& outputs,
                           const std::vector<std::string>& inputs) {
  for (const std::string& o : outputs) {
    for (const std::string& i : inputs) {
      if (same_file(o, i)) {
        log_line(host, " ERROR: " + o + " would replace an input. Skipped");
        return true;
      }
    }
  }
  return false;
}

bool check_inputs(AveragingHost& host, std::initializer_list<const SpectrumFileInfo*> infos) {
  for (const SpectrumFileInfo* info : infos) {
    std::string problem = KernelInputProblem(*info);
    if (!problem.empty()) {
      log_line(host, " ERROR: " + problem + ". Skipped");
      return false;
    }
  }
  return true;
}

// The wavelengths of order k of every FITS input are compared with the first input's before their pixels are
// paired: equal sizes leave a linear and a log-linear scale with the same ends pixels apart. differences[k - 1]
// is "" where every input's order k lies on the first one's grid, else why not (both files and the order named).
// False (logged) when a scale cannot be read. Spectra of the integer kinds carry no scale in their headers and are
// paired as they are.
bool order_grids(AveragingHost& host, const std::vector<const SpectrumFileInfo*>& infos, int orders,
                 std::vector<std::string>& differences) {
  differences.assign(static_cast<std::size_t>(std::max(orders, 0)), std::string());
  const SpectrumFileInfo& first = *infos[0];
  if (first.kind != SpectrumKind::Fits) return true;
  const auto n = static_cast<std::size_t>(first.naxis1);
  std::vector<OrderScales> scales;
  for (const SpectrumFileInfo* info : infos) scales.emplace_back(info->header);
  std::vector<double> a(n), b(n);
  fits::LineReading data_a, data_b;
  auto order_grid = [&](std::size_t i, int k, std::vector<double>& wl, fits::LineReading& data) {
    bool unchanged = false;
    std::string why = scales[i].wavelengths(wl, k, unchanged, &data);
    if (!why.empty()) {
      log_line(host, " ERROR: " + infos[i]->path.string() + ": " + why + ". Skipped");
      return false;
    }
    if (unchanged) {
      for (std::size_t p = 0; p < n; ++p) wl[p] = static_cast<double>(p + 1);
    }
    return true;
  };
  for (int k = 1; k <= orders; ++k) {
    if (!order_grid(0, k, a, data_a)) return false;
    for (std::size_t i = 1; i < infos.size(); ++i) {
      if (infos[i]->kind != SpectrumKind::Fits || static_cast<std::size_t>(infos[i]->naxis1) != n) continue;
      if (!order_grid(i, k, b, data_b)) return false;
      // Only the pixels holding data in both are compared (an aperture shorter than the image, IRAF's nw).
      const long from = std::max(data_a.first, data_b.first), to = std::min(data_a.last, data_b.last);
      if (to < from) continue;
      const auto common = [&](const std::vector<double>& w) {
        return std::span<const double>(w).subspan(static_cast<std::size_t>(from - 1),
                                                  static_cast<std::size_t>(to - from + 1));
      };
      if (GridComparison c = CompareGrids(common(a), common(b)); !c) {
        c.pixel += static_cast<std::size_t>(from - 1);
        const std::string order = " order " + std::to_string(k);
        differences[static_cast<std::size_t>(k - 1)] =
            GridDifferenceText(c, first.path.string() + order, infos[i]->path.string() + order);
        break;
      }
    }
  }
  return true;
}

template <class T>
std::pair<double, double> range_of(std::span<const T> a, std::span<const T> b, double top, double bottom) {
  for (T v : a) top = std::max(top, static_cast<double>(v)), bottom = std::min(bottom, static_cast<double>(v));
  for (T v : b) top = std::max(top, static_cast<double>(v)), bottom = std::min(bottom, static_cast<double>(v));
  return {top, bottom};
}

template <class T>
std::vector<double> widened(std::span<const T> v, double shift = 0) {
  std::vector<double> d(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) d[i] = static_cast<double>(v[i]) + shift;
  return d;
}

// A curve scaled to 0..1 by its own range (a flat curve is drawn at 0.5).
template <class T>
std::vector<double> normalised(std::span<const T> v, double low, double high) {
  for (T x : v) low = std::min(low, static_cast<double>(x)), high = std::max(high, static_cast<double>(x));
  std::vector<double> d(v.size(), 0.5);
  if (high > low) {
    for (std::size_t i = 0; i < v.size(); ++i) d[i] = (static_cast<double>(v[i]) - low) / (high - low);
  }
  return d;
}

// The pixels of order `order` of a header that hold data, 0-based and inclusive (the whole line, or the aperture's
// own length where a multispec entry gives it one: IRAF's nw).
std::pair<std::size_t, std::size_t> data_pixels(const OrderScales& scales, int order, std::size_t n) {
  std::vector<double> wl(n);
  bool unchanged = false;
  fits::LineReading data;
  if (!scales.wavelengths(wl, order, unchanged, &data).empty() || data.last < data.first) return {0, n ? n - 1 : 0};
  return {static_cast<std::size_t>(data.first - 1), static_cast<std::size_t>(data.last - 1)};
}

// Reads the wavelengths of one order and resamples `row` (n1 values) onto `target_wl` (n2 values). Only the
// pixels of each order that hold data take part: `no_data[i]` is set for the pixels of `out` that lie past the
// target's own data or, for a row shorter than its line (IRAF's nw), outside the row's data; they are NaN.
Result resample_onto(const fs::path& file1, int order1, std::span<const float> row, const fs::path& file2,
                     int order2, std::span<float> out, std::vector<bool>& no_data) {
  const auto n2 = static_cast<std::int32_t>(out.size());
  std::vector<double> l1(row.size()), l2(out.size());
  fits::LineReading d1, d2;
  // Both scales in Angstrom, whatever units their headers write them in; one that is no wavelength scale stops
  // the pair with its reason.
  for (const auto& [wl, file, order, data] : {std::tuple{std::span<double>(l1), &file1, order1, &d1},
                                              std::tuple{std::span<double>(l2), &file2, order2, &d2}}) {
    bool unchanged = false;
    if (std::string why = OrderScales(HeaderOf(*file)).wavelengths(wl, order, unchanged, data); !why.empty()) {
      return Result::failure(file->string() + ": " + why);
    }
    if (unchanged) std::fill(wl.begin(), wl.end(), 0.0);
    if (data->last < data->first) {
      return Result::failure("order " + std::to_string(order) + " of " + file->string() + " holds no data");
    }
  }
  const auto from1 = static_cast<std::size_t>(d1.first - 1);
  const auto count1 = static_cast<std::size_t>(d1.last - d1.first + 1);
  for (std::size_t i = from1 + 1; i < from1 + count1; ++i) {
    if (!(l1[i] > l1[i - 1])) {
      return Result::failure("the wavelengths of order " + std::to_string(order1) + " of " + file1.string() +
                             " do not increase");
    }
  }
  // The spline works in 32 bits: the wavelengths go in as distances from the target's first one, since 32-bit
  // wavelengths themselves round by up to 0.0002 A at 5000 A (a 200th of a 0.05 A pixel), which on the flank of
  // a narrow line moves the resampled value by some tenths of a percent.
  const double origin = l2.empty() ? 0.0 : l2[static_cast<std::size_t>(d2.first - 1)];
  std::vector<float> w1(count1), w2(out.size(), 0.0f), y(row.begin() + static_cast<std::ptrdiff_t>(from1),
                                                         row.begin() + static_cast<std::ptrdiff_t>(from1 + count1));
  for (std::size_t i = 0; i < count1; ++i) w1[i] = static_cast<float>(l1[from1 + i] - origin);
  for (std::size_t i = 0; i < l2.size(); ++i)
    if (std::isfinite(l2[i])) w2[i] = static_cast<float>(l2[i] - origin);
  std::vector<float> a(count1 + 1, 0.0f), b(count1 + 1, 0.0f), c(count1 + 1, 0.0f), d(count1 + 1, 0.0f);
  std::int32_t n = static_cast<std::int32_t>(count1), first = static_cast<std::int32_t>(d2.first),
               last = static_cast<std::int32_t>(d2.last);
  telk95_clear_failure();
  // The target's pixels first..last: element 1 of the abscissae and the result is pixel `first`.
  SPLINE_NEWX(&n, w1.data(), y.data(), w2.data() + (first - 1), out.data() + (first - 1), &first, &last, a.data(),
              b.data(), c.data(), d.data());
  if (telk95_failed()) return Result::failure(telk95_failure_text());
  // Past the target's data, and beyond the wavelengths of a row that its file shortened, there is no data.
  no_data.assign(out.size(), false);
  const bool row_shortened = count1 < row.size();
  const double low = std::min(l1[from1], l1[from1 + count1 - 1]), high = std::max(l1[from1], l1[from1 + count1 - 1]);
  for (std::int32_t i = 1; i <= n2; ++i) {
    const auto at = static_cast<std::size_t>(i - 1);
    if (i < first || i > last || (row_shortened && !(l2[at] >= low && l2[at] <= high))) {
      no_data[at] = true;
      out[at] = std::numeric_limits<float>::quiet_NaN();
    }
  }
  return Result::success();
}

struct Levels {
  double above = 0;
  double below = 0;
};

}  // namespace

int PairKernelWindow(double SSd) {
  auto w = static_cast<int>(std::clamp<std::int64_t>(text::round_half_even(SSd), -1000000, 1000000));
  if (w < 3) w = 3;
  if (w % 2 == 0) ++w;
  return w;
}

SpectrumKind KindOfSpectrumFile(const std::string& path) {
  if (path.size() >= 3) {
    std::string_view end = std::string_view(path).substr(path.size() - 3);
    if (end == "200") return SpectrumKind::Int200;
    if (end == "100") return SpectrumKind::Int100;
  }
  return SpectrumKind::Fits;
}

SpectrumFileInfo ReadSpectrumFileInfo(FitsModule& fits, const fs::path& path) {
  SpectrumFileInfo info;
  info.path = path;
  info.kind = KindOfSpectrumFile(path.string());
  std::int16_t ok = 1;
  std::string object;
  double exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
  fits.ChosenFilesJob = "Select Extracted Spectra to Average";
  if (info.kind == SpectrumKind::Int100) {
    std::error_code ec;
    ok = fs::is_regular_file(path, ec) ? 1 : 0;
  }
  fits.ReadFitsHeaderInfo(ok, path, info.header_length, info.naxis1, info.naxis2, object, info.date_text,
                          info.bitpix, info.bscale, info.bzero, exposure, info.time_text, jd, crval1, cdelt1);
  info.readable = ok == 1 && info.header_length > 0;
  info.exposure_s = static_cast<float>(exposure);
  if (!info.readable) return info;
  if (info.kind != SpectrumKind::Int100) {
    std::int16_t found = 0;
    ReadFitsKeywordValue(found, path, "MJD-OBS", info.mjd_obs);
    // A file combined here holds its mid-exposure in TELK-MJD-OBS-MID (and, after several inputs, that same instant
    // in MJD-OBS, with EXPTIME their sum): its start is taken as that mid-exposure less half the exposure, so that
    // combining it again dates it at its own mid-exposure and not half its exposure later.
    std::int16_t has_mid = 0;
    double mid = 0;
    ReadFitsKeywordValue(has_mid, path, "TELK-MJD-OBS-MID", mid);
    if (has_mid != 0 && mid > 0) info.mjd_obs = mid - exposure * 0.5 / 86400.0;
  }
  std::ifstream f(path, std::ios::binary);
  info.header.resize(static_cast<std::size_t>(info.header_length));
  if (!f.read(info.header.data(), info.header_length)) info.readable = false;
  return info;
}

std::string KernelInputProblem(const SpectrumFileInfo& info) {
  const std::string name = info.path.string();
  if (!info.readable) return name + " is not a readable spectrum";
  if (info.kind == SpectrumKind::Fits && (info.bitpix != -32 || info.bscale != 1.0 || info.bzero != 0.0)) {
    return name + " is not a BITPIX -32 spectrum with BSCALE 1 and BZERO 0";
  }
  if (info.naxis1 < 1 || info.naxis1 > kMaxPixels || info.naxis2 < 1 || info.naxis2 > kMaxOrders) {
    return name + " has sizes out of range (NAXIS1=" + std::to_string(info.naxis1) +
           ", NAXIS2=" + std::to_string(info.naxis2) + ")";
  }
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(fs::file_size(info.path, ec));
  const std::int64_t needed = SpectrumRowOffset(info.kind, info.header_length, info.naxis2 + 1, info.naxis1);
  if (ec || size < needed) return name + " is shorter than its rows";
  return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Running medians

void Sort(std::span<std::int32_t> b) {
  numerics::detail::GapHalvingSort(
      static_cast<long>(b.size()), [&](long i) { return b[static_cast<std::size_t>(i - 1)]; },
      [&](long i, long j) { std::swap(b[static_cast<std::size_t>(i - 1)], b[static_cast<std::size_t>(j - 1)]); });
}

void Median(std::span<const std::int32_t> in, std::span<std::int32_t> out, int& ss) {
  if (ss < 3) ss = 3;
  if (ss % 2 == 0) ++ss;
  const std::size_t n = in.size();
  const auto w = static_cast<std::size_t>(ss);
  if (n < w) {
    std::copy(in.begin(), in.end(), out.begin());
    return;
  }
  const std::size_t h = w / 2;
  std::vector<std::int32_t> work(w);
  for (std::size_t i = h; i + h < n; ++i) {
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(i - h), in.begin() + static_cast<std::ptrdiff_t>(i + h + 1),
              work.begin());
    Sort(work);
    out[i] = work[h];
  }
  for (std::size_t i = 0; i < h; ++i) out[i] = out[h];
  for (std::size_t i = n - h; i < n; ++i) out[i] = out[n - h - 1];
}

void Qsort1D(std::span<double> v) {
  numerics::detail::QuickSortRange(
      1, static_cast<long>(v.size()), [&](long i) { return v[static_cast<std::size_t>(i - 1)]; },
      [&](long i, long j) { std::swap(v[static_cast<std::size_t>(i - 1)], v[static_cast<std::size_t>(j - 1)]); });
}

void MedianR(std::span<const double> in, std::span<double> out, int& ss) {
  if (ss % 2 == 0) ++ss;
  const std::size_t n = in.size();
  if (ss < 1 || n < static_cast<std::size_t>(ss)) {
    std::copy(in.begin(), in.end(), out.begin());
    return;
  }
  const auto w = static_cast<std::size_t>(ss);
  const std::size_t h = w / 2;
  std::vector<double> work(w);
  for (std::size_t i = h; i + h < n; ++i) {
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(i - h), in.begin() + static_cast<std::ptrdiff_t>(i + h + 1),
              work.begin());
    Qsort1D(work);
    out[i] = work[h];
  }
  for (std::size_t i = 0; i < h; ++i) out[i] = out[h];
  for (std::size_t i = n - h; i < n; ++i) out[i] = out[n - h - 1];
}

// ---------------------------------------------------------------------------------------------------------------
// Pair kernels of FITS spectra

namespace {

// The cleaning of the current window: ratio against its running median, clip levels above and below one, the
// outlying spectrum takes the other one scaled by the local median ratio.
Result clean_by_ratio(AveragingHost& host, std::span<float> s1, std::span<float> s2, int window, double k,
                      Levels& levels) {
  const std::size_t n = s1.size();
  PlotSink* plot = host.plot();
  for (std::size_t i = 0; i < n; ++i) {
    if (!(s1[i] > 0)) s1[i] = 1.0f;
    if (!(s2[i] > 0)) s2[i] = 1.0f;
  }
  std::vector<float> R(n), M(n), Q(n);
  for (std::size_t i = 0; i < n; ++i) {
    double r = static_cast<double>(s1[i]) / static_cast<double>(s2[i]);
    if (r > 1e25) r = 1e25;
    if (!(r >= 1e-7)) r = 1e-7;
    R[i] = static_cast<float>(r * 10000);
  }
  int w = window;
  if (Result r = numerics::RunningMedian(R, M, w); !r) return r;
  for (std::size_t i = 0; i < n; ++i) {
    if (M[i] == 0) M[i] = 1.0f;
    Q[i] = R[i] / M[i];
  }
  if (plot) {
    plot->clear(1, 1, 1, static_cast<double>(n), 0);
    plot->polyline(1, 2, normalised<float>(R, 100000, -100000));
    plot->polyline(1, 14, normalised<float>(M, 100000, -100000));
  }
  const auto last = static_cast<int>(n);
  numerics::RatioClipLevelAboveOne(1, last, Q, levels.above, k);
  numerics::RatioClipLevelBelowOne(1, last, Q, levels.below, k);
  if (levels.above == 0 && levels.below == 0) return Result::success();
  std::vector<double> qn;
  if (plot) {
    qn = normalised<float>(Q, 1e30, -1e30);
    plot->clear(1, 1, 1, static_cast<double>(n), 0);
    plot->polyline(1, 2, qn);
    plot->points(1, 14, qn);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double dev = static_cast<double>(Q[i]) - 1.0;
    const double level = dev >= 0 ? levels.above : levels.below;
    if (std::fabs(dev) < level) continue;
    if (plot) plot->circle(1, 14, static_cast<double>(i + 1), qn[i], 5);
    if (dev > 0) {
      s1[i] = s2[i] * M[i] / 10000;
    } else {
      s2[i] = s1[i] / (M[i] / 10000);
    }
  }
  return Result::success();
}

// The cleaning of the 2022 window: both spectra normalised to their smoothed range, ratios of the normalised
// spectra against their running medians, runs of high ratios repaired as a whole by the other spectrum (Replace)
// or a straight line (Cut).
void clean_by_normalised_ratio(AveragingHost& host, std::span<float> s1, std::span<float> s2, double SSd,
                               double SigCoe, bool cut, float f) {
  const std::size_t n = s1.size();
  if (n < 3) return;
  std::vector<double> z1 = widened<float>(s1), z2 = widened<float>(s2);
  std::vector<double> W1 = z1, W2 = z2, m(n);
  auto extremes = [&](const std::vector<double>& z, double& mx, double& mn) {
    int three = 3;
    MedianR(z, m, three);
    mx = -1e300;
    mn = 1e300;
    for (std::size_t i = 1; i + 1 < n; ++i) mx = std::max(mx, m[i]), mn = std::min(mn, m[i]);
  };
  double max1, min1, max2, min2;
  extremes(z1, max1, min1);
  extremes(z2, max2, min2);
  // A flat order cannot be normalised: it is left as read.
  if (!(max1 > min1) || !(max2 > min2)) return;
  for (std::size_t i = 0; i < n; ++i) {
    z1[i] = (z1[i] - min1) / (max1 - min1);
    z2[i] = (z2[i] - min2) / (max2 - min2);
  }
  double mx = -1e300, mn = 1e300;
  for (std::size_t i = 0; i < n; ++i) {
    mx = std::max({mx, z1[i], z2[i]});
    mn = std::min({mn, z1[i], z2[i]});
  }
  const double g = mx - mn, top = mx + g, bottom = mn - g;
  if (PlotSink* plot = host.plot()) {
    plot->clear(0, 1, top, static_cast<double>(n), bottom);
    std::vector<double> up(z1);
    for (double& v : up) v += g;
    plot->polyline(0, 1, up);
    plot->polyline(0, 4, z2);
  }
  std::vector<double> r12(n), r21(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = top + z1[i], b = top + z2[i];
    if (a == 0 || b == 0) return;  // no ratio can be formed: the order is left as read
    r12[i] = a / b;
    r21[i] = b / a;
  }
  const int window = static_cast<int>(std::clamp<std::int64_t>(text::round_half_even(SSd), 1, 1000001));
  for (std::vector<double>* r : {&r12, &r21}) {
    int w = window;
    MedianR(*r, m, w);
    for (std::size_t i = 0; i < n; ++i) {
      if (m[i] != 0) (*r)[i] /= m[i];
    }
  }
  double F1 = 0, F2 = 0;
  auto pass = [&](std::vector<double>& r, std::vector<double>& W, const std::vector<double>& other,
                  bool first_high, double& F) {
    numerics::ClippedMean cm = numerics::SigmaClippedMeanR4(SigCoe, r);
    const double E = cm.mean;
    F = SigCoe * cm.sigma;
    // Without any scatter no value stands out.
    if (!(F > 0)) return;
    auto flagged = [&](std::size_t i) { return r[i - 1] - E >= F; };  // 1-based
    auto Wat = [&](std::size_t i) -> double& { return W[i - 1]; };
    std::size_t s = 2, e = n - 1;
    if (flagged(1)) {
      std::size_t a = 2;
      while (a < n && flagged(a)) ++a;
      for (std::size_t j = 1; j < a; ++j) Wat(j) = Wat(a), r[j - 1] = E * 0.5;
      s = a;
    }
    if (flagged(n)) {
      std::size_t b = n - 1;
      while (b > 1 && flagged(b)) --b;
      const double wb = Wat(b);
      for (std::size_t j = b; j <= n; ++j) Wat(j) = wb, r[j - 1] = E * 0.5;
      e = b;
    }
    for (std::size_t i = s; i < e;) {
      if (!flagged(i)) {
        ++i;
        continue;
      }
      const std::size_t L = i - 1;
      std::size_t R = i + 1;
      while (R < e && flagged(R)) ++R;
      const bool anchors_inside = L >= 2 && R + 1 <= n;
      const bool replace = !cut && anchors_inside && W[L - 2] != 0 && other[L - 2] != 0 && W[R] != 0 &&
                           other[R] != 0;
      if (replace) {
        // f is the exposure ratio t2 / t1: the first spectrum is the second divided by it, the second the
        // first times it.
        for (std::size_t j = L; j <= R; ++j) Wat(j) = first_high ? other[j - 1] / f : other[j - 1] * f;
      } else {
        const double wl = Wat(L), wr = Wat(R);
        for (std::size_t j = L; j <= R; ++j) {
          Wat(j) = wl + static_cast<double>(j - L) / static_cast<double>(R - L) * (wr - wl);
        }
      }
      i = R + 1;
    }
  };
  pass(r12, W1, W2, true, F1);
  pass(r21, W2, W1, false, F2);
  if (PlotSink* plot = host.plot()) {
    plot->clear(1, 1, 1 + 2 * F1, static_cast<double>(n), 1 - 2 * F2);
    plot->polyline(1, 1, r12);
    plot->polyline(1, 4, r21);
    plot->line(1, 7, 1, 1 + F1, static_cast<double>(n), 1 + F1);
    plot->line(1, 7, 1, 1 - F2, static_cast<double>(n), 1 - F2);
  }
  for (std::size_t i = 0; i < n; ++i) {
    s1[i] = static_cast<float>(W1[i]);
    s2[i] = static_cast<float>(W2[i]);
  }
}

// Copies an input into the sub-folder "Orig" of its folder; true when the copy exists with the input's size. The
// copy is a spectrum of its own: it is made under the pairs of the input and of the copy, held together, and put
// in place whole (an earlier copy is replaced only by a complete one).
bool keep_original(const std::string& input) {
  std::error_code ec;
  fs::path in(input);
  fs::path folder = in.parent_path() / "Orig";
  fs::create_directories(folder, ec);
  if (ec && !fs::is_directory(folder)) return false;
  fs::path target = folder / in.filename();
  const PairRewrite held({in, target}, PairRewrite::Together{});
  if (!held) return false;
  if (platform::copy_file_to(held, in, target, platform::IfExists::replace)) return false;
  const auto a = fs::file_size(in, ec);
  if (ec) return false;
  const auto b = fs::file_size(target, ec);
  return !ec && a == b;
}

}  // namespace

PairOutcome AddRmvv_R4(AveragingHost& host, FitsModule& fits, const KernelOptions& options, std::string& a1,
                       std::string& a2, const std::string& a3, const std::string& a4, double SSd, double SigCoe) {
  PairOutcome outcome;
  const bool newer = options.variant == AveragingVariant::Window2022;
  const bool two_outputs = a4 != "NONE";
  std::vector<std::string> grid_differences;  // per order: why a1's grid is not a2's ("" where it is)
  SpectrumFileInfo i1 = ReadSpectrumFileInfo(fits, a1);
  SpectrumFileInfo i2 = ReadSpectrumFileInfo(fits, a2);
  if (i2.naxis2 < i1.naxis2) {
    std::swap(a1, a2);
    std::swap(i1, i2);
    outcome.exchanged = true;
  }
  if (!check_inputs(host, {&i1, &i2})) return outcome;
  const float exposure_sum = i1.exposure_s + i2.exposure_s;
  const double m1 = MidExposureMjd({i1.mjd_obs, i1.exposure_s, i1.date_text, i1.time_text});
  const double m2 = MidExposureMjd({i2.mjd_obs, i2.exposure_s, i2.date_text, i2.time_text});
  const double mid = (m1 > 0 && m2 > 0) ? (m1 + m2) / 2 : 0;
  const float f = i1.exposure_s > 0 ? i2.exposure_s / i1.exposure_s : 1.0f;
  if (!options.odd_even_mode) {
    if (i1.naxis1 != i2.naxis1 || i1.naxis2 != i2.naxis2) {
      host.append_log(std::string(" ERROR: Sizes of files not equal. Skipped") + kEol);
      outcome.status = KernelStatus::Skipped;
      return outcome;
    }
    if (!order_grids(host, {&i1, &i2}, i1.naxis2, grid_differences)) {
      outcome.status = KernelStatus::Skipped;
      return outcome;
    }
    const auto differing = std::count_if(grid_differences.begin(), grid_differences.end(),
                                         [](const std::string& d) { return !d.empty(); });
    if (differing > 0) {
      const std::string& shown = *std::find_if(grid_differences.begin(), grid_differences.end(),
                                               [](const std::string& d) { return !d.empty(); });
      // Cleaned copies keep their own input's header: a copy resampled onto the other grid would contradict it.
      if (two_outputs) {
        log_line(host, " ERROR: " + shown + ". Skipped");
        outcome.status = KernelStatus::Skipped;
        return outcome;
      }
      log_line(host, " WARNING: " + shown + ": " + std::to_string(differing) + (differing == 1 ? " order" : " orders") +
                         " of " + a1 + " resampled onto the wavelengths of " + a2);
    }
  } else if (!newer) {
    host.append_log(std::string(" WARNING: In ODDplusEVEN mode the Normalization is not supported!") + kEol);
  }
  std::vector<std::string> outputs = {a3};
  if (two_outputs) outputs.push_back(a4);
  if (options.keep_cleaned) {
    outputs.push_back(cleaned_copy_name(a1));
    outputs.push_back(cleaned_copy_name(a2));
  }
  if (output_replaces_input(host, outputs, {a1, a2})) return outcome;
  if (options.ave_coe != 1 && options.ave_coe != 2 && !two_outputs) {
    host.message("Error of AveCoe!!!");
    return outcome;
  }
  const int window = PairKernelWindow(SSd);
  if (newer && options.keep_cleaned) {
    outcome.original_kept[0] = keep_original(a1);
    outcome.original_kept[1] = keep_original(a2);
  }
  // Rows follow the second input's wavelengths, so every output holds its NAXIS1.
  const std::int32_t n1 = i1.naxis1, n = i2.naxis1;
  SpectrumFileBuilder out1, out2, clean1, clean2;
  auto fail = [&](const Result& r) {
    log_line(host, " ERROR: " + r.message());
    host.progress(2, 0, 0, false);
    outcome.status = KernelStatus::Failed;
    return outcome;
  };
  // Only the orders both inputs hold are paired (a1 has the fewer); files with a2's header are cut to them, so
  // that no order is written that was never computed.
  const int orders = i1.naxis2;
  const bool cut = i2.naxis2 > orders;
  if (cut) {
    const std::string first = std::to_string(orders + 1), last = std::to_string(i2.naxis2);
    host.append_log(" WARNING: " + std::string(orders + 1 == i2.naxis2 ? "order " + first : "orders " + first +
                                                                          ".." + last) +
                    " of " + a2 + " not in " + a1 + " - not written" + kEol);
  }
  auto cut_to_orders = [&](SpectrumFileBuilder& b) {
    return cut ? b.set_keyword("NAXIS2", std::to_string(orders), false) : Result::success();
  };
  if (two_outputs) {
    if (Result r = out1.begin(a3, i1.header, SpectrumKind::Fits, n, i1.naxis2); !r) return fail(r);
    if (n != n1) {
      if (Result r = out1.set_keyword("NAXIS1", std::to_string(n), false); !r) return fail(r);
    }
    if (Result r = out2.begin(a4, i2.header, SpectrumKind::Fits, n, orders); !r) return fail(r);
    if (Result r = cut_to_orders(out2); !r) return fail(r);
  } else {
    // The combined spectrum is dated at the pair's mid-exposure, not at the start of the second input.
    if (Result r = out1.begin(a3, HeaderAtMidExposure(i2.header, mid), SpectrumKind::Fits, n, orders); !r) {
      return fail(r);
    }
    if (Result r = cut_to_orders(out1); !r) return fail(r);
    if (Result r = out1.set_keyword("EXPTIME", ExposureSumText(exposure_sum), false); !r) return fail(r);
    if (Result r = SetMidExposureKeywords(out1, mid); !r) return fail(r);
  }
  if (options.keep_cleaned) {
    if (Result r = clean1.begin(cleaned_copy_name(a1), i1.header, SpectrumKind::Fits, n, i1.naxis2); !r) {
      return fail(r);
    }
    if (n != n1) {
      if (Result r = clean1.set_keyword("NAXIS1", std::to_string(n), false); !r) return fail(r);
    }
    if (Result r = clean2.begin(cleaned_copy_name(a2), i2.header, SpectrumKind::Fits, n, orders); !r) {
      return fail(r);
    }
    if (Result r = cut_to_orders(clean2); !r) return fail(r);
  }
  host.progress(2, orders, 0, true);
  host.yield();
  Levels levels;
  std::vector<float> row1(static_cast<std::size_t>(n1)), s1(static_cast<std::size_t>(n)),
      s2(static_cast<std::size_t>(n));
  const int p1 = options.odd_offset, p2 = options.even_offset;
  // The pixels of each order that hold data (an aperture shorter than the image, IRAF's nw): only where both
  // inputs hold data is there an average; elsewhere the outputs hold NaN (no data).
  const OrderScales scales1(i1.header), scales2(i2.header);
  std::vector<bool> no_data1(static_cast<std::size_t>(n)), no_data2(static_cast<std::size_t>(n));
  auto mark_outside = [](std::vector<bool>& no_data, std::pair<std::size_t, std::size_t> data) {
    for (std::size_t i = 0; i < no_data.size(); ++i) no_data[i] = i < data.first || i > data.second;
  };
  // The last pixel of each order holding data in the first input, the second and both (0: none), for the lengths
  // the outputs' multispec entries keep.
  std::vector<long> last1(static_cast<std::size_t>(orders)), last2(last1.size()), last_both(last1.size());
  for (int k = 1; k <= orders; ++k) {
    if (Result r = FileIO_R4(a2, i2.header_length, 'R', s2, k); !r) return fail(r);
    mark_outside(no_data2, data_pixels(scales2, k, static_cast<std::size_t>(n)));
    if (p2 > p1 && k <= p1) {
      s1 = s2;
      no_data1 = no_data2;
    } else {
      const int r1 = p2 > p1 ? k - p1 : k;
      if (Result r = FileIO_R4(a1, i1.header_length, 'R', row1, r1); !r) return fail(r);
      const bool other_grid =
          static_cast<std::size_t>(k) <= grid_differences.size() && !grid_differences[static_cast<std::size_t>(k - 1)].empty();
      if (options.odd_even_mode || other_grid) {
        if (Result r = resample_onto(a1, r1, row1, a2, k, s1, no_data1); !r) return fail(r);
      } else {
        s1 = row1;
        mark_outside(no_data1, data_pixels(scales1, r1, static_cast<std::size_t>(n)));
      }
    }
    for (std::size_t i = 0; i < s1.size(); ++i) {
      const auto at = static_cast<std::size_t>(k - 1);
      if (!no_data1[i]) last1[at] = static_cast<long>(i + 1);
      if (!no_data2[i]) last2[at] = static_cast<long>(i + 1);
      if (!no_data1[i] && !no_data2[i]) last_both[at] = static_cast<long>(i + 1);
    }
    // The cleaning compares the two inputs pixel by pixel: where one holds no data it meets the other's value (a
    // ratio of one), and where neither does, a level of one; the outputs hold NaN there again afterwards.
    for (std::size_t i = 0; i < s1.size(); ++i) {
      if (no_data1[i] && no_data2[i]) s1[i] = s2[i] = 1.0f;
      else if (no_data1[i]) s1[i] = s2[i];
      else if (no_data2[i]) s2[i] = s1[i];
    }
    constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> o1 = s1, o2 = s2;
    auto [top, bottom] = range_of<float>(s1, s2, -200000, 200000);
    const double d = top - bottom;
    PlotSink* plot = host.plot();
    if (plot && !newer) {
      plot->clear(0, 1, top + d, static_cast<double>(n), bottom - d);
      plot->polyline(0, 1, widened<float>(o1, d));
      plot->polyline(0, 4, widened<float>(o2));
    }
    if (newer) {
      clean_by_normalised_ratio(host, s1, s2, SSd, SigCoe, options.clean_by_cut, f);
    } else if (Result r = clean_by_ratio(host, s1, s2, window, SigCoe, levels); !r) {
      return fail(r);
    }
    for (std::size_t i = 0; i < s1.size(); ++i) {
      if (no_data1[i]) s1[i] = kNoData;
      if (no_data2[i]) s2[i] = kNoData;
    }
    if (options.keep_cleaned) {
      if (Result r = clean1.write_row(k, s1); !r) return fail(r);
      if (Result r = clean2.write_row(k, s2); !r) return fail(r);
    }
    if (two_outputs) {
      if (plot && !newer) {
        plot->polyline(0, 1, widened<float>(o1, d));
        plot->polyline(0, 4, widened<float>(o2));
        plot->polyline(0, 14, widened<float>(s1, -d / 2));
        plot->polyline(0, 15, widened<float>(s2, -d));
      }
      if (Result r = out1.write_row(k, s1); !r) return fail(r);
      if (Result r = out2.write_row(k, s2); !r) return fail(r);
    } else {
      // NaN where either input holds no data: the average covers their common data alone.
      for (std::size_t i = 0; i < s1.size(); ++i) {
        s1[i] = options.ave_coe == 1 ? s1[i] + s2[i] : (s1[i] + s2[i]) / 2;
      }
      if (plot && !newer) {
        plot->polyline(0, 1, widened<float>(o1, d));
        plot->polyline(0, 4, widened<float>(o2));
        plot->polyline(0, 15, widened<float>(s1, -d / 2));
      }
      if (Result r = out1.write_row(k, s1); !r) return fail(r);
    }
    host.progress(2, orders, k, true);
    host.yield();
  }
  host.progress(2, orders, 0, false);
  // Each output's entries keep the lengths of the data it holds: the average only where both inputs hold data.
  const std::pair<SpectrumFileBuilder*, const std::vector<long>*> lengths[] = {
      {&clean1, &last1}, {&clean2, &last2}, {&out1, two_outputs ? &last1 : &last_both}, {&out2, &last2}};
  for (const auto& [b, last] : lengths) {
    if (!b->active()) continue;
    if (Result r = b->limit_aperture_lengths(*last); !r) return fail(r);
    if (Result r = b->commit(); !r) return fail(r);
  }
  host.yield();
  outcome.status = KernelStatus::Done;
  return outcome;
}

// ---------------------------------------------------------------------------------------------------------------
// Pair kernel of integer spectra

namespace {
std::int32_t clamped_int32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

PairOutcome AddRmvv(AveragingHost& host, FitsModule& fits, const KernelOptions& options, const std::string& a1,
                    const std::string& a2, const std::string& a3, const std::string& a4, double SSd,
                    double SigCoe) {
  PairOutcome outcome;
  const bool two_outputs = a4 != "NONE";
  SpectrumFileInfo i1 = ReadSpectrumFileInfo(fits, a1);
  SpectrumFileInfo i2 = ReadSpectrumFileInfo(fits, a2);
  if (!check_inputs(host, {&i1, &i2})) return outcome;
  if (i1.naxis1 != i2.naxis1 || i1.naxis2 != i2.naxis2 || i1.kind != i2.kind) {
    host.append_log(std::string(" ERROR: Sizes of files not equal. Skipped") + kEol);
    outcome.status = KernelStatus::Skipped;
    return outcome;
  }
  std::vector<std::string> outputs = {a3};
  if (two_outputs) outputs.push_back(a4);
  if (output_replaces_input(host, outputs, {a1, a2})) return outcome;
  if (options.ave_coe != 1 && options.ave_coe != 2 && !two_outputs) {
    host.message("Error of AveCoe!!!");
    return outcome;
  }
  const int window = PairKernelWindow(SSd);
  const SpectrumKind kind = i1.kind;
  const std::int32_t n = i1.naxis1;
  SpectrumFileBuilder out1, out2;
  auto fail = [&](const Result& r) {
    log_line(host, " ERROR: " + r.message());
    outcome.status = KernelStatus::Failed;
    return outcome;
  };
  if (Result r = out1.begin(a3, two_outputs ? i1.header : i2.header, kind, n, i1.naxis2); !r) return fail(r);
  if (two_outputs) {
    if (Result r = out2.begin(a4, i2.header, kind, n, i2.naxis2); !r) return fail(r);
  }
  auto row_io = [&](const std::string& file, std::int32_t h, std::span<std::int32_t> row, int k) {
    return kind == SpectrumKind::Int100 ? FileIO2(file, h, 'R', row, k) : FileIO4(file, h, 'R', row, k);
  };
  const auto un = static_cast<std::size_t>(n);
  std::vector<std::int32_t> V1(un), V2(un), R(un), Mr(un);
  std::vector<float> Q(un);
  Levels levels;
  for (int k = 1; k <= i1.naxis2; ++k) {
    if (Result r = row_io(a1, i1.header_length, V1, k); !r) return fail(r);
    if (Result r = row_io(a2, i2.header_length, V2, k); !r) return fail(r);
    std::vector<std::int32_t> O1 = V1, O2 = V2;
    auto [T, B] = range_of<std::int32_t>(V1, V2, -100000, 100000);
    const double G = T - B;
    PlotSink* plot = host.plot();
    if (plot) {
      plot->clear(0, 1, T + G, n, B - G);
      plot->polyline(0, 1, widened<std::int32_t>(O1, G));
      plot->polyline(0, 4, widened<std::int32_t>(O2));
    }
    for (std::size_t x = 0; x < un; ++x) {
      if (V1[x] <= 0) V1[x] = 1;
      if (V2[x] <= 0) V2[x] = 1;
      double r = static_cast<double>(V1[x]) / V2[x];
      if (r > 210000) r = 210000;
      R[x] = static_cast<std::int32_t>(text::round_half_even(r * 10000));
    }
    int w = window;
    Median(R, Mr, w);
    if (plot) {
      plot->clear(1, 1, 1, n, 0);
      plot->polyline(1, 2, normalised<std::int32_t>(R, 100000, -100000));
      plot->polyline(1, 14, normalised<std::int32_t>(Mr, 100000, -100000));
    }
    for (std::size_t x = 0; x < un; ++x) {
      if (Mr[x] == 0) Mr[x] = 1;
      Q[x] = static_cast<float>(R[x]) / static_cast<float>(Mr[x]);
    }
    numerics::RatioClipLevelAboveOne(1, n, Q, levels.above, SigCoe);
    numerics::RatioClipLevelBelowOne(1, n, Q, levels.below, SigCoe);
    if (levels.above != 0 || levels.below != 0) {
      std::vector<double> qn;
      if (plot) {
        qn = normalised<float>(Q, 1e300, -1e300);
        plot->clear(1, 1, 1, n, 0);
        plot->polyline(1, 2, qn);
        plot->points(1, 14, qn);
      }
      for (std::size_t x = 0; x < un; ++x) {
        const double d = static_cast<double>(Q[x]) - 1.0;
        const double level = d >= 0 ? levels.above : levels.below;
        if (std::fabs(d) < level) continue;
        if (plot) plot->circle(1, 14, static_cast<double>(x + 1), qn[x], 5);
        if (d > 0) {
          V1[x] = clamped_int32(text::round_half_even(static_cast<double>(V2[x]) * Mr[x] / 10000));
        } else {
          V2[x] = clamped_int32(text::round_half_even(V1[x] / (Mr[x] / 10000.0)));
        }
      }
    }
    host.set_caption(std::to_string(options.run_number) + " Order=" + std::to_string(k));
    if (two_outputs) {
      if (Result r = out1.write_row(k, V1); !r) return fail(r);
      if (Result r = out2.write_row(k, V2); !r) return fail(r);
    } else {
      for (std::size_t x = 0; x < un; ++x) {
        // Summed in 64 bits: a sum beyond the 32-bit range is clamped to it.
        V1[x] = options.ave_coe == 1
                    ? clamped_int32(static_cast<std::int64_t>(V1[x]) + V2[x])
                    : clamped_int32(text::round_half_even((static_cast<double>(V1[x]) + V2[x]) / 2));
      }
      if (Result r = out1.write_row(k, V1); !r) return fail(r);
    }
    host.yield();
  }
  for (SpectrumFileBuilder* b : {&out1, &out2}) {
    if (!b->active()) continue;
    if (Result r = b->commit(); !r) return fail(r);
  }
  outcome.status = KernelStatus::Done;
  return outcome;
}

// ---------------------------------------------------------------------------------------------------------------
// Many-file average

namespace {

// The inputs' info and the sums for the result's exposure keywords: total exposure E and the sum S of the
// mid-exposure MJDs (0 once one input has no usable time).
struct ManyInputs {
  std::vector<SpectrumFileInfo> info;
  double S = 0;
  float E = 0;
};

// The mid-exposure MJD of input `in` added to S: from MJD-OBS when both have one, else from its date and time;
// S becomes 0 (no mid-exposure) once one input lacks a time.
void AddMidExposure(double& S, const SpectrumFileInfo& in) {
  const double half = static_cast<double>(in.exposure_s) * 0.5 / 86400;
  if (in.mjd_obs > 0 && S > 0) {
    S = S + in.mjd_obs + half;
  } else if (S <= 0) {
    S = 0;
  } else {
    double m = 0;
    DateTimeToMjd(m, in.date_text, in.time_text);
    S = m > 0 ? S + m + half : 0;
  }
}

// Reads every input's info in turn, with the exposure sums; false (said) at the first unreadable input or the
// first whose NAXIS1 or NAXIS2 differs from the first input's.
bool ReadManyInputs(AveragingHost& host, FitsModule& fits, const std::vector<std::string>& FileNameS, ManyInputs& in) {
  const std::size_t n = FileNameS.size();
  std::vector<SpectrumFileInfo>& info = in.info;
  info.assign(n, SpectrumFileInfo{});
  info[0] = ReadSpectrumFileInfo(fits, FileNameS[0]);
  if (!info[0].readable) {
    host.message(" File " + FileNameS[0] + " is not valid FITS file");
    return false;
  }
  in.S = MidExposureMjd({info[0].mjd_obs, info[0].exposure_s, info[0].date_text, info[0].time_text}, true);
  in.E = info[0].exposure_s;
  for (std::size_t i = 1; i < n; ++i) {
    info[i] = ReadSpectrumFileInfo(fits, FileNameS[i]);
    const SpectrumFileInfo& f = info[i];
    if (!f.readable) {
      host.message(" File " + FileNameS[i] + " is not valid FITS file");
      return false;
    }
    in.E += f.exposure_s;
    AddMidExposure(in.S, f);
    const char* which = nullptr;
    std::int32_t found = 0, expected = 0;
    if (f.naxis1 != info[0].naxis1) {
      which = " for NAXIS1= ";
      found = f.naxis1;
      expected = info[0].naxis1;
    } else if (f.naxis2 != info[0].naxis2) {
      which = " for NAXIS2= ";
      found = f.naxis2;
      expected = info[0].naxis2;
    }
    if (which) {
      host.message(" Check file " + FileNameS[i] + which + std::to_string(found) + " vs expected " +
                   std::to_string(expected));
      return false;
    }
  }
  return true;
}

// Every input passes the common checks and is of the first one's kind; false (logged) otherwise.
bool ManyInputsAgree(AveragingHost& host, const std::vector<SpectrumFileInfo>& info) {
  for (const SpectrumFileInfo& in : info) {
    if (!check_inputs(host, {&in})) return false;
    if (in.kind != info[0].kind) {
      log_line(host, " ERROR: " + in.path.string() + " is of another kind. Skipped");
      return false;
    }
  }
  return true;
}

// The result file begun with the last input's header (for FITS: its time of observation moved to the mean
// mid-exposure M and EXPTIME the sum when several, the mid-exposure keywords of M), and the cleaned copies, one
// per input, when asked.
Result BeginManyOutputs(const std::vector<std::string>& FileNameS, const std::string& FileSave, const ManyInputs& in,
                        double M, bool cleaned_copies, SpectrumFileBuilder& result,
                        std::vector<std::unique_ptr<SpectrumFileBuilder>>& copies) {
  const std::size_t n = FileNameS.size();
  const SpectrumKind kind = in.info[0].kind;
  const std::int32_t naxis1 = in.info[0].naxis1;
  // A FITS average of several exposures is dated at their mean mid-exposure, not at the start of the last one.
  const std::string& last = in.info[n - 1].header;
  const std::string header = kind == SpectrumKind::Fits && n > 1 ? HeaderAtMidExposure(last, M) : last;
  if (Result r = result.begin(FileSave, header, kind, naxis1, in.info[n - 1].naxis2); !r) return r;
  if (kind == SpectrumKind::Fits) {
    if (n > 1) {
      if (Result r = result.set_keyword("EXPTIME", ExposureSumText(in.E), false); !r) return r;
    }
    if (Result r = SetMidExposureKeywords(result, M); !r) return r;
  }
  if (!cleaned_copies) return Result::success();
  for (std::size_t i = 0; i < n; ++i) {
    copies.push_back(std::make_unique<SpectrumFileBuilder>());
    if (Result r = copies.back()->begin(cleaned_copy_name(FileNameS[i]), in.info[i].header, kind, naxis1,
                                        in.info[0].naxis2);
        !r)
      return r;
  }
  return Result::success();
}

// One order of every input side by side: column i (0-based) holds input i, column n the average. FITS inputs are
// held as floats, the integer kinds as 32-bit integers.
struct OrderColumns {
  bool is_fits;
  std::size_t un;  // pixels of a column
  std::size_t n;   // inputs
  std::vector<float> f;
  std::vector<std::int32_t> i;

  OrderColumns(bool fits, std::size_t pixels, std::size_t inputs)
      : is_fits(fits), un(pixels), n(inputs), f(fits ? pixels * (inputs + 1) : 0),
        i(fits ? 0 : pixels * (inputs + 1)) {}
  double value(std::size_t x, std::size_t col) const { return is_fits ? f[col * un + x] : i[col * un + x]; }
  std::span<float> floats(std::size_t col) { return std::span<float>(f).subspan(col * un, un); }
  std::span<std::int32_t> integers(std::size_t col) { return std::span<std::int32_t>(i).subspan(col * un, un); }
};

// Order k of every input read into its column.
Result ReadOrderColumns(const std::vector<std::string>& FileNameS, const std::vector<SpectrumFileInfo>& info, int k,
                        OrderColumns& c) {
  const SpectrumKind kind = info[0].kind;
  for (std::size_t i = 0; i < c.n; ++i) {
    Result r = c.is_fits ? FileIO_R4(FileNameS[i], info[i].header_length, 'R', c.floats(i), k)
                         : (kind == SpectrumKind::Int200
                                ? FileIO4(FileNameS[i], info[i].header_length, 'R', c.integers(i), k)
                                : FileIO2(FileNameS[i], info[i].header_length, 'R', c.integers(i), k));
    if (!r) return r;
  }
  return Result::success();
}

// The average of each pixel over the inputs into column n: the 3-sigma clipped mean when asked and there are more
// than two inputs, else the plain mean (rounded half to even for the integer kinds).
void AverageColumns(const KernelOptions& options, std::vector<double>& pixel, OrderColumns& c) {
  const std::size_t n = c.n;
  for (std::size_t x = 0; x < c.un; ++x) {
    double a;
    if (options.three_sigma_clean && n > 2) {
      for (std::size_t i = 0; i < n; ++i) pixel[i] = c.value(x, i);
      a = numerics::SigmaClippedMeanR4(3.0, pixel).mean;
    } else {
      double sum = 0;
      for (std::size_t i = 0; i < n; ++i) sum += c.value(x, i);
      a = sum / static_cast<double>(n);
    }
    if (c.is_fits) {
      c.f[n * c.un + x] = static_cast<float>(a);
    } else {
      c.i[n * c.un + x] = static_cast<std::int32_t>(text::round_half_even(a));
    }
  }
}

// The cleaned copy of each input's order k: pixels whose ratio to the average (both lifted by the average's peak P)
// the sigma clipping rejects take the average scaled by the input's running-median level. Only the pixels
// data.first .. data.last (0-based), which hold data in every input, are judged: past them there is no average
// (an aperture shorter than the image, IRAF's nw), and each copy keeps its input's own data there as it is. The
// pixels outside input i's own data own[i] hold no data in its copy either: NaN, as in the pair kernel's copies.
Result WriteCleanedOrder(AveragingHost& host, const KernelOptions& options, int k, OrderColumns& c,
                         std::pair<std::size_t, std::size_t> data,
                         const std::vector<std::pair<std::size_t, std::size_t>>& own,
                         std::vector<std::unique_ptr<SpectrumFileBuilder>>& copies) {
  const std::size_t n = c.n;
  const bool any = data.second >= data.first && data.second < c.un;
  const std::size_t from = any ? data.first : 0, un = any ? data.second - data.first + 1 : 0;
  const std::span<float> A = c.floats(n).subspan(from, un);
  host.progress(1, static_cast<int>(n), 0, true);
  std::vector<float> cleaned(c.un);
  // Input i's order as it is, NaN outside its own data.
  const auto as_read = [&](std::size_t i) {
    const std::span<const float> whole = c.floats(i);
    for (std::size_t x = 0; x < c.un; ++x)
      cleaned[x] = x >= own[i].first && x <= own[i].second ? whole[x] : std::numeric_limits<float>::quiet_NaN();
  };
  if (!any) {
    // No pixel of the order holds data in every input: each copy is its input.
    for (std::size_t i = 0; i < n; ++i) {
      as_read(i);
      if (Result r = copies[i]->write_row(k, cleaned); !r) return r;
    }
    host.progress(1, static_cast<int>(n), static_cast<int>(n), true);
    return Result::success();
  }
  float P = 0;
  for (float v : A) P = std::max(P, v);
  int w = static_cast<int>(std::clamp<std::int64_t>(text::round_half_even(options.median_window_thar), -1, 1000001));
  std::vector<float> med(un);
  double s2 = 0;
  int wa = w;
  if (Result r = numerics::RunningMedian(A, med, wa); !r) return r;
  for (float v : med) s2 += std::fabs(v);
  if (s2 == 0) s2 = 1;
  std::vector<double> q(un);
  std::vector<std::int16_t> flags(un);
  for (std::size_t i = 0; i < n; ++i) {
    as_read(i);
    const std::span<float> Ri = c.floats(i).subspan(from, un);
    int wi = w;
    if (Result r = numerics::RunningMedian(Ri, med, wi); !r) return r;
    double s1 = 0;
    for (float v : med) s1 += std::fabs(v);
    const double cs = s1 / s2;
    for (std::size_t x = 0; x < un; ++x) {
      const float num = Ri[x] + P, den = A[x] + P;
      // Where the average is -P no ratio exists; such a pixel counts as agreeing with the average.
      q[x] = den != 0 ? static_cast<double>(num) / static_cast<double>(den) : 1.0;
    }
    std::fill(flags.begin(), flags.end(), static_cast<std::int16_t>(-1));
    numerics::SigmaClippedMeanMarked(options.n_sigma_thar, q, flags);
    for (std::size_t x = 0; x < un; ++x)
      if (flags[x] == 0) cleaned[from + x] = static_cast<float>(A[x] * cs);
    if (Result r = copies[i]->write_row(k, cleaned); !r) return r;
    host.progress(1, static_cast<int>(n), static_cast<int>(i + 1), true);
    host.yield();
  }
  return Result::success();
}

// The inputs' order as points and the average as a line, between the extremes top and bottom.
void PlotManyOrder(PlotSink& plot, const OrderColumns& c, std::int32_t naxis1, double top, double bottom) {
  const std::size_t n = c.n, un = c.un;
  plot.clear(0, 0, top, naxis1 + 1.0, bottom);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> row(un);
    for (std::size_t x = 0; x < un; ++x) row[x] = c.value(x, i);
    plot.points(0, i == 0 ? 0 : (i < 15 ? static_cast<int>(i) : 1), row);
  }
  std::vector<double> avg(un);
  for (std::size_t x = 0; x < un; ++x) avg[x] = c.value(x, n);
  plot.polyline(0, 15, avg);
}

}  // namespace

std::int16_t Am00(AveragingHost& host, FitsModule& fits, const KernelOptions& options,
                  const std::vector<std::string>& FileNameS, const std::string& FileSave) {
  const std::size_t n = FileNameS.size();
  if (n == 0) return 0;
  const bool current = options.variant == AveragingVariant::Current;

  // The inputs: readable, of one size and one kind; no output may replace one of them.
  ManyInputs in;
  if (!ReadManyInputs(host, fits, FileNameS, in)) return 0;
  if (!ManyInputsAgree(host, in.info)) return 0;
  // In the odd-plus-even mode the pair kernel has put each pair on one grid by wavelength already.
  if (!options.odd_even_mode) {
    std::vector<const SpectrumFileInfo*> all;
    for (const SpectrumFileInfo& i : in.info) all.push_back(&i);
    std::vector<std::string> differences;
    if (!order_grids(host, all, in.info[0].naxis2, differences)) return 0;
    for (const std::string& d : differences) {
      if (!d.empty()) {
        log_line(host, " ERROR: " + d + ". Skipped");
        return 0;
      }
    }
  }
  const std::vector<SpectrumFileInfo>& info = in.info;
  const SpectrumKind kind = info[0].kind;
  const bool is_fits = kind == SpectrumKind::Fits;
  const bool cleaned_copies = current && is_fits && options.quick && options.keep_cleaned;
  std::vector<std::string> outputs = {FileSave};
  if (cleaned_copies) {
    for (const std::string& f : FileNameS) outputs.push_back(cleaned_copy_name(f));
  }
  if (output_replaces_input(host, outputs, FileNameS)) return 0;

  // The result and the cleaned copies begun.
  const double M = in.S / static_cast<double>(n);
  const std::int32_t naxis1 = info[0].naxis1;
  const std::int32_t orders = info[0].naxis2;
  auto fail = [&](const Result& r) -> std::int16_t {
    log_line(host, " ERROR: " + r.message());
    host.progress(1, 0, 0, false);
    host.progress(2, 0, 0, false);
    return 0;
  };
  SpectrumFileBuilder result;
  std::vector<std::unique_ptr<SpectrumFileBuilder>> copies;
  if (Result r = BeginManyOutputs(FileNameS, FileSave, in, M, cleaned_copies, result, copies); !r) return fail(r);

  // Order by order: read, average, clean the copies, plot, write.
  OrderColumns columns(is_fits, static_cast<std::size_t>(naxis1), n);
  // The scales of the FITS inputs, for the pixels of each order that hold data in all of them.
  std::vector<OrderScales> scales;
  if (is_fits)
    for (const SpectrumFileInfo& i : info) scales.emplace_back(i.header);
  if (current) host.progress(2, orders, 0, true);
  std::vector<double> pixel(n);
  // The last pixel of each order holding data in every input (0: none), for the lengths the result's entries keep.
  std::vector<long> result_last(static_cast<std::size_t>(std::max(orders, 0)));
  // The pixels of the order holding data in each input (0-based, inclusive).
  std::vector<std::pair<std::size_t, std::size_t>> own;
  for (int k = 1; k <= orders; ++k) {
    if (Result r = ReadOrderColumns(FileNameS, info, k, columns); !r) return fail(r);
    double top = -32768, bottom = 32767;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t x = 0; x < columns.un; ++x)
        top = std::max(top, columns.value(x, i)), bottom = std::min(bottom, columns.value(x, i));
    }
    if (top == bottom) top += 1;
    PlotSink* plot = host.plot();
    if (plot) {
      host.set_caption("Order:" + std::to_string(k) + " of  (" + std::to_string(orders) + ")");
    }
    AverageColumns(options, pixel, columns);
    // An aperture shorter than the image (IRAF's nw) holds no data past its length: the average holds NaN
    // wherever an input has none.
    std::pair<std::size_t, std::size_t> common{0, columns.un - 1};
    own.assign(n, common);
    if (is_fits) {
      for (std::size_t i = 0; i < n; ++i) {
        own[i] = data_pixels(scales[i], k, columns.un);
        common = {std::max(common.first, own[i].first), std::min(common.second, own[i].second)};
      }
      if (static_cast<std::size_t>(k) <= result_last.size())
        result_last[static_cast<std::size_t>(k - 1)] = common.second >= common.first ? static_cast<long>(common.second + 1) : 0;
      std::span<float> average = columns.floats(n);
      for (std::size_t x = 0; x < columns.un; ++x)
        if (x < common.first || x > common.second) average[x] = std::numeric_limits<float>::quiet_NaN();
    }
    if (cleaned_copies) {
      if (Result r = WriteCleanedOrder(host, options, k, columns, common, own, copies); !r) return fail(r);
    }
    if (plot) PlotManyOrder(*plot, columns, naxis1, top, bottom);
    Result w = is_fits ? result.write_row(k, columns.floats(n)) : result.write_row(k, columns.integers(n));
    if (!w) return fail(w);
    if (current) {
      host.progress(2, orders, k, true);
      host.yield();
    }
  }

  // The copies and the result committed into place.
  for (auto& c : copies) {
    if (Result r = c->commit(); !r) return fail(r);
  }
  if (is_fits) {
    if (Result r = result.limit_aperture_lengths(result_last); !r) return fail(r);
  }
  if (Result r = result.commit(); !r) return fail(r);
  host.progress(1, 0, 0, false);
  host.progress(2, 0, 0, false);
  return 1;
}

}  // namespace telk::imagebench::averaging
