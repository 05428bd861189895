#include "specbench/processing/dispersion_curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/canvas.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/processing/line_centre.hpp"

namespace telk::specbench {
namespace {

using text::FloatWidth;
using text::format_pattern;
using text::general_text;

platform::Rgb graph_colour(int index) { return *platform::standard_colour(index); }
constexpr int kBlackIndex = 0, kGreenIndex = 2, kLightCyanIndex = 11, kLightRedIndex = 12, kYellowIndex = 14,
              kBrightWhiteIndex = 15;

double chebyshev_value(std::span<const double> c, double t) {
  const size_t m = c.size();
  double t0 = 1.0, t1 = t, sum = c[0] + (m >= 2 ? c[1] * t : 0.0);
  for (size_t k = 2; k < m; ++k) {
    const double t2 = 2.0 * t * t1 - t0;
    sum += c[k] * t2;
    t0 = t1;
    t1 = t2;
  }
  return sum;
}


// The least-squares straight line through the points, whose departure the upper plot shows.
void straight_line(const DispersionGraph& g, double& a, double& b) {
  const double n = static_cast<double>(g.x.size());
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (size_t i = 0; i < g.x.size(); ++i) {
    sx += g.x[i];
    sy += g.y[i];
    sxy += g.x[i] * g.y[i];
    sxx += g.x[i] * g.x[i];
  }
  const double den = sx * sx - n * sxx;
  a = den != 0.0 ? (sx * sy - n * sxy) / den : 0.0;
  b = n > 0 ? (sy - a * sx) / n : 0.0;
}

void show_graph(const DispersionGraphHost& host, const DispersionGraph& graph) {
  if (!host.show) return;
  if (host.set_busy) host.set_busy(true);
  host.show(graph);
  if (host.set_busy) host.set_busy(false);
}

}  // namespace

std::string DispersionReport(int16_t degree, int32_t n, double sigma, double meanDispersion, double middleWavelength,
                             std::span<const double> coefficients, const std::vector<double>* knotX,
                             const std::vector<double>* knotY, const std::vector<double>* residual,
                             const std::vector<double>* offLine) {
  const double mean = meanDispersion == 0.0 ? 1.0 : meanDispersion;
  const auto R = text::round_half_even(middleWavelength / (2.0 * mean));
  std::string s = "Degree=" + std::to_string(degree) + "\r\n";
  s += "Repers: " + std::to_string(n) + "\r\n";
  s += "Sigma: " + format_pattern(sigma, "0.0000E+000") + "\r\n";
  s += "Mean: " + general_text(mean) + " A/pix \r\n";
  s += "R (Lcentral/2Mean): " + std::to_string(R) + "\r\n";
  s += "Polynomial Coefficients: \r\n";
  for (size_t k = 0; k < coefficients.size(); ++k) s += std::to_string(k + 1) + "   " + general_text(coefficients[k]) + "\r\n";
  if (knotX && knotY && residual) {
    s += "Knots: \r\n";
    auto fixed3 = [](double v) { return text::right_align(format_pattern(text::round_to_decimals_half_even(v, 3), "####0.000"), 9); };
    for (size_t i = 0; i < knotX->size(); ++i) {
      s += text::right_align(std::to_string(i + 1), 3) + " " + fixed3((*knotX)[i]) + " " + fixed3((*knotY)[i]) + " " +
           format_pattern((*residual)[i], "0.0000E+000");
      // A knot placed beside its line (I without centring, a shifted list line) pulls the curve off: say so.
      if (offLine && i < offLine->size() && std::fabs((*offLine)[i]) >= kKnotOffLinePx)
        s += "  <- " + format_pattern(std::fabs((*offLine)[i]), "#0.00") + " px from the line centre";
      s += "\r\n";
    }
  }
  return s;
}

bool FitOrderDispersionCurve(SpectrumSlots& records, int16_t slot, int16_t order, int32_t n,
                             std::span<const float> X, std::span<const float> Y, int16_t& degree, bool quiet,
                             float lsqSigmas, const fits::MessageSink& show, const DispersionGraphHost& host,
                             const fits::LocalTimeSource& now) {
  SpectrumRecord& r = records.record(slot);
  const int32_t N = r.PixelCount;
  if (n < 2 || X.size() < static_cast<size_t>(n) || Y.size() < static_cast<size_t>(n) || N < 2 || order < 1 ||
      order > r.OrderCount || r.Wavelength.size1() < static_cast<size_t>(N) ||
      r.Wavelength.size2() < static_cast<size_t>(order)) {
    return false;
  }
  if (n - 1 < degree) degree = static_cast<int16_t>(n - 1);
  if (degree < 1) degree = 1;
  const int m = degree + 1;
  // The curve is the order's over its own pixels 1 .. nw (an aperture its file gave a length of its own, IRAF's
  // nw, keeps that length; past it the curve goes on).
  const int32_t last_data = std::min(OrderDataPixels(r, order).last, N);
  const int32_t L = last_data >= 2 ? last_data : N;
  const double centre = (L + 1) * 0.5, half = (L - 1) * 0.5;
  std::vector<double> x(X.begin(), X.begin() + n), y(Y.begin(), Y.begin() + n), c(static_cast<size_t>(m));
  if (FitChebyshevLsq(x, y, m, c, centre, half, show) != 0) return false;

  // Wavelengths that do not fit the 0.0001 A integers are a failed fit too: nothing is written.
  std::vector<int32_t> wl(static_cast<size_t>(N) + 1);
  for (int32_t p = 1; p <= N; ++p) {
    const double v = 10000.0 * chebyshev_value(c, (p - centre) / half);
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<int32_t>::max()) {
      LsqErrorFlag = -1;
      if (show) show("OverLSQ3: ERROR  Deg= " + text::signed_text(static_cast<int64_t>(m)));
      return false;
    }
    wl[static_cast<size_t>(p)] = static_cast<int32_t>(text::round_half_even(v));
  }
  for (int32_t p = 1; p <= N; ++p) r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(order)) = wl[static_cast<size_t>(p)];

  bool written = true;
  if (r.OrderCount == 1) {
    int32_t pixels = r.PixelCount;
    int16_t orders = r.OrderCount;
    // The whole new header in one replacement of the file: a kill leaves the old scale or the new one.
    fits::ChebyshevEntry entry(fits::ApertureLength::OfData(L));
    entry.w1 = wl[1] / 10000.0;
    entry.dw = static_cast<double>(wl[static_cast<size_t>(L)] - wl[1]) / (L - 1) / 10000.0;
    entry.coefficients = c;
    // Under the spectrum's pair, from before its header is read to the rename, and only over the version the
    // window read (the header length it writes after is the one it read): a file changed since is named.
    const PairRewrite held(WriteBackVersion(r));
    if (!held && show) show(held.problem());
    written = held && fits::WriteMultispecScale(held, r.FilePath, r.HeaderBytes, pixels, orders,
                                                "wtype=multispec" + fits::MultispecChebyshevEntry(entry), show, now);
  }
  // Until the order is saved (which stores its scale) the new wavelengths live in memory only: the order counts
  // as not saved, so that ending the program asks before it drops them.
  if (!(r.OrderCount == 1 && written) && static_cast<size_t>(order) < r.SavedFlags.size())
    r.SavedFlags[static_cast<size_t>(order)] = 0;
  if (quiet) return written;

  DispersionGraph g;
  g.pixelCount = N;
  g.degree = degree;
  g.marks = true;
  g.x = x;
  g.y = y;
  g.residual.resize(static_cast<size_t>(n));
  double ss = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    // Linear interpolation of the stored wavelengths; a mark on the last pixel takes that pixel's wavelength.
    const auto f = std::clamp<int32_t>(static_cast<int32_t>(std::floor(x[static_cast<size_t>(i)])), 1, N);
    const double lo = wl[static_cast<size_t>(f)], hi = f < N ? wl[static_cast<size_t>(f + 1)] : lo;
    const double wi = (lo + (x[static_cast<size_t>(i)] - f) * (hi - lo)) / 10000.0;
    g.residual[static_cast<size_t>(i)] = y[static_cast<size_t>(i)] - wi;
    ss += g.residual[static_cast<size_t>(i)] * g.residual[static_cast<size_t>(i)];
  }
  g.sigma = std::sqrt(ss / n);
  if (r.DispersionSigma.size() <= static_cast<size_t>(order)) r.DispersionSigma.resize(static_cast<size_t>(order) + 1, 0.0f);
  r.DispersionSigma[static_cast<size_t>(order)] = static_cast<float>(g.sigma);
  const float stored = r.DispersionSigma[static_cast<size_t>(order)];
  g.flagged.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    g.flagged[static_cast<size_t>(i)] = stored > 0.0f && std::fabs(g.residual[static_cast<size_t>(i)]) > lsqSigmas * stored;
  g.curve.resize(static_cast<size_t>(N));
  for (int32_t p = 1; p <= N; ++p) g.curve[static_cast<size_t>(p - 1)] = chebyshev_value(c, (p - centre) / half);

  const double mean = static_cast<double>(text::truncate_toward_zero(static_cast<double>(wl[static_cast<size_t>(N)] - wl[1]) / N)) / 10000.0;
  const auto middle = std::clamp<int32_t>(static_cast<int32_t>(text::round_half_even(N / 2.0)), 1, N);
  // Each knot against the centre of the line around it, found as the F key finds it (absorption on a divided
  // order); only for the order the record shows, since the centring reads the current order.
  std::vector<double> off_line;
  if (host.line_width > 0 && r.CurrentOrder == order) {
    const auto o = static_cast<size_t>(order);
    const bool emission = !(o < r.DividedFlags.size() && r.DividedFlags[o] == -1);
    for (int32_t i = 0; i < n; ++i) {
      const double xi = x[static_cast<size_t>(i)];
      off_line.push_back(xi - TuneMarkPosition(r, xi, emission, CentreMethod::GravityCentre, host.line_width));
    }
  }
  g.report = DispersionReport(degree, n, g.sigma, mean, wl[static_cast<size_t>(middle)] / 10000.0, c, &x, &y, &g.residual,
                              off_line.empty() ? nullptr : &off_line);
  show_graph(host, g);
  return written;
}

void DrawDispersionDeparturePlot(platform::Canvas& cv, const DispersionGraph& g) {
  const int32_t N = g.pixelCount;
  double a = 0.0, b = 0.0;
  straight_line(g, a, b);
  double lo = 30000.0, hi = -30000.0;
  for (size_t i = 0; i < g.x.size(); ++i) {
    const double d = g.y[i] - (a * g.x[i] + b);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  lo -= std::fabs(lo) / 3.0;
  hi += std::fabs(hi) / 3.0;
  lo -= hi - lo;
  if (g.degree == 1 || hi - lo < 0.01) {
    lo = -2.0;
    hi = 1.0;
  }
  cv.set_back_colour(graph_colour(kBlackIndex));
  cv.set_fill(false, graph_colour(kBlackIndex));
  cv.set_scale(0.0, hi, N + 1.0, lo);
  cv.clear();
  const double radius = N / 150.0;
  for (size_t i = 0; i < g.x.size(); ++i) {
    const double d = g.y[i] - (a * g.x[i] + b);
    if (g.marks) {
      cv.circle(g.x[i], d, radius,
                graph_colour(i < g.flagged.size() && g.flagged[i] ? kLightRedIndex : kBrightWhiteIndex));
    } else {
      cv.point(g.x[i], d, graph_colour(kBrightWhiteIndex));
    }
  }
  auto inside = [&](double v) { return v >= lo && v <= hi; };
  for (int32_t p = 1; p <= N - 1 && static_cast<size_t>(p) <= g.curve.size(); ++p) {
    const double v = g.curve[static_cast<size_t>(p - 1)] - (a * p + b);
    if (!inside(v)) {
      // A black dot on the nearer bound breaks the yellow line there.
      cv.point(p, std::fabs(v - hi) < std::fabs(v - lo) ? hi : lo, graph_colour(kBlackIndex));
    } else if (p == 1) {
      cv.point(p, v, graph_colour(kYellowIndex));
    } else {
      cv.line_to(p, v, graph_colour(kYellowIndex));
    }
  }
  for (int32_t p = 1; p <= N && static_cast<size_t>(p) <= g.curve.size(); ++p) {
    const double base = g.curve[static_cast<size_t>(p - 1)] - (a * p + b);
    if (inside(base + g.sigma)) cv.point(p, base + g.sigma, graph_colour(kGreenIndex));
    if (inside(base - g.sigma)) cv.point(p, base - g.sigma, graph_colour(kGreenIndex));
  }
}

void DrawDispersionResidualPlot(platform::Canvas& cv, const DispersionGraph& g) {
  const int32_t N = g.pixelCount;
  double F = -8e99;
  for (double r : g.residual) F = std::max(F, std::fabs(r));
  if (g.residual.empty()) F = 0.0;
  F += F / 20.0;
  if (F == 0.0) F = 0.001;
  cv.set_back_colour(graph_colour(kBlackIndex));
  cv.set_fill(false, graph_colour(kBlackIndex));
  cv.set_scale(0.0, F, N + 1.0, -F);
  cv.clear();
  cv.line(0.0, g.sigma, N + 1.0, g.sigma, graph_colour(kGreenIndex));
  cv.line(0.0, -g.sigma, N + 1.0, -g.sigma, graph_colour(kGreenIndex));
  cv.line(0.0, 0.0, N + 1.0, 0.0, graph_colour(kYellowIndex));
  const double radius = N / 150.0;
  platform::CanvasFont font = cv.font();
  font.face = "Arial";
  font.size_pt = 5.0;
  for (size_t i = 0; i < g.x.size() && i < g.residual.size(); ++i) {
    if (g.marks) {
      const bool bad = i < g.flagged.size() && g.flagged[i];
      cv.set_fill(true, graph_colour(bad ? kLightRedIndex : kYellowIndex));
      cv.circle(g.x[i], g.residual[i], radius, graph_colour(bad ? kLightCyanIndex : kBrightWhiteIndex));
      cv.set_fore_colour(graph_colour(bad ? kLightCyanIndex : kBrightWhiteIndex));
      cv.draw_text(g.x[i], g.residual[i], std::to_string(i + 1), font);
    } else {
      const auto j = text::round_half_even(g.x[i]);
      if (j >= 1 && j <= N) cv.point(g.x[i], g.residual[i], graph_colour(kYellowIndex));
    }
  }
  cv.set_fill(false, graph_colour(kBlackIndex));
}

std::string DispersionGraphCaption(double x, double y) {
  return " X=" + std::string(text::trim_blanks(general_text(x))) + " Y=" + std::string(text::trim_blanks(general_text(y)));
}

}  // namespace telk::specbench
