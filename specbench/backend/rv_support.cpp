/*
 * Turns a cursor position on the current order into a wavelength and velocities, leaves them in
 * the record, and writes them from there as a line of the ".rv" list, so the readout must have
 * succeeded before a line is appended. It also builds Gaussian curves, correlates the shown pixels
 * with one of them, and averages velocities. Wavelengths are stored as 10000 times their value in
 * Angstrom and are divided by 10000 before use. Point arrays are 1-based with element 0 unused,
 * except the curve of the line model.
 */
#include "specbench/backend/rv_support.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "specbench/backend/record_chores.hpp"

namespace telk::specbench {
namespace {

double round_6_decimals(double v) { return text::round_to_decimals_half_even(v, 6); }

// A numeric field: the pattern's text without blanks, right-aligned in `width` (never cut).
std::string trimmed_field(double value, std::string_view pattern, std::size_t width) {
  return text::right_align(text::trim_blanks(text::format_pattern(value, pattern)), width);
}

std::string first_chars(std::string_view text, std::size_t n) {
  const std::string_view t = text::trim_blanks(text);
  return std::string(t.substr(0, std::min(n, t.size())));
}

}  // namespace

bool OrderHasWavelengthScale(const SpectrumRecord& r, int16_t order) {
  const auto k = static_cast<std::size_t>(order);
  if (order < 1 || k > r.Wavelength.size2() || r.PixelCount < 1 || as_index(r.PixelCount) > r.Wavelength.size1())
    return false;
  // One pixel that differs from its own number settles the answer. Without a scale, pixel 3 holds
  // 30000, so an order that matches at every pixel is reported as having none.
  for (int32_t j = 1; j <= r.PixelCount; ++j)
    if (r.Wavelength(as_index(j), k) != int64_t{j} * 10000) return true;
  return false;
}

std::string NoWavelengthScaleMessage(const std::string& name) {
  return name + " has no wavelength scale: its wavelengths are pixel numbers, and no velocity is measured on them";
}

std::string OrderNameForMessage(const SpectrumRecord& r, int16_t order) {
  return r.FilePath + " (order " + std::to_string(order) + ")";
}

// `lab` is both input and output: the velocities use the value as given, and only afterwards is it
// rounded for the caller. Each early return leaves `lab` and the record's previous readout as they
// were.
std::optional<RvReadout> ShowRadialVelocityReadout(SpectrumRecord& r, double& lab, double x, double sign) {
  if (lab == 0.0) return std::nullopt;
  const int32_t n = r.PixelCount;
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  if (order < 1 || order > r.Wavelength.size2() || n < 1 || as_index(n) > r.Wavelength.size1()) return std::nullopt;
  const auto k = static_cast<int32_t>(std::trunc(x));
  // The interpolation needs pixel k + 1, so the last pixel is accepted only when x is exactly n.
  // With n = 2048, x = 2048 is read and x = 2048.5 is refused; x = 0.5 truncates to 0 and is
  // refused too.
  if (k < 1 || k > n || (k == n && x != k)) return std::nullopt;
  auto W = [&](int32_t p) { return r.Wavelength(as_index(p), order) / 10000.0; };
  // Linear between neighbours: x = 10.25 gives W(10) plus a quarter of the step to W(11).
  const double lambda = k == n ? W(n) : W(k) + (W(k + 1) - W(k)) * (x - k);
  // For lab 5000, lambda 5001 and sign 1 this is 299792.458 / 5000, about 59.958 km/s. The two
  // corrections are added afterwards, so `sign` does not turn them.
  const double rv_instr = sign * kSpeedOfLightKms * (lambda - lab) / lab;
  const double rv_helio = rv_instr + r.HelioCorrection;
  const double rv_lsr = rv_instr + r.LsrCorrection;
  RvReadout out;
  out.label1 = " RV_helio=" + text::format_pattern(rv_helio, "#0.000") + " km/s " + " RV_instr=" +
               text::format_pattern(rv_instr, "#0.000") + " km/s " + " RV_LSR=" + text::format_pattern(rv_lsr, "#0.000") +
               " km/s " + " X=" + text::general_text(text::round_to_decimals_half_even(x, 2)) +
               " with  RVshiftWhole=" + text::general_text(r.StoredRvShift) + " km/s ";
  // Rounding comes after the velocities so that it costs them no precision. The dL shown is the
  // difference of the two rounded wavelengths and therefore agrees with the L and L0 printed
  // beside it.
  const double l = text::round_to_decimals_half_even(lambda, 3);
  lab = text::round_to_decimals_half_even(lab, 3);
  out.status = "L=" + text::right_align(text::format_pattern(l, "#0.000"), 9) + " (L0=" +
               text::right_align(text::format_pattern(lab, "#0.000"), 9) +
               ") dL=" + text::general_text(text::round_to_decimals_half_even(l - lab, 3)) +
               " Va=" + text::general_text(text::round_to_decimals_half_even(r.HelioCorrection, 4)) + " ";
  out.wavelength_text = text::general_text(l);
  // RvMeasurementLine reads these fields later; the velocities are kept unrounded, the wavelength
  // to 3 decimals.
  r.RvPixel = x;
  r.RvHelio = rv_helio;
  r.RvInstrumental = rv_instr;
  r.RvWavelength = l;
  return out;
}

std::filesystem::path RvListPath(const std::string& spectrum_path) { return replace_extension(spectrum_path, "rv"); }

// The field widths and gaps follow the title line in AppendRvMeasurement, so a change to one needs
// the same change in the other. A value wider than its field is not cut and pushes the rest of the
// line to the right.
std::string RvMeasurementLine(const SpectrumRecord& r, double lab, float intensity) {
  std::string line =
      trimmed_field(r.RvPixel, "####0.000", 9) + " " + trimmed_field(r.RvWavelength, "####0.000", 9) + " " +
      trimmed_field(lab, "####0.000", 9) + " " + trimmed_field(r.RvWavelength - lab, "####0.000", 9) + " " +
      trimmed_field(r.RvHelio, "####0.00", 8) + " " + trimmed_field(intensity, "####0.0000", 10) + " " +
      trimmed_field(r.HelioCorrection, "#####0.0000", 11) + "  " + trimmed_field(r.StoredRvShift, "#####0.000", 10) +
      "  " + text::right_align(first_chars(r.RefRvShift, 10), 10) + "  " +
      text::right_align(first_chars(r.ObjectName, 10), 10) + "  " +
      text::right_align(text::integer_text(r.CurrentOrder), 2) + " " + trimmed_field(r.RvLineWidth, "####0.0000", 10);
  if (r.LineListType == "RV" || r.LineListType == "MAGNIT") {
    line += " " + trimmed_field(r.CurrentListPlo, "###0.000", 8) + "   " +
            trimmed_field(r.CurrentListLande, "###0.000", 8) + "    " +
            text::fixed_width(text::trim_blanks(r.CurrentListName8), 5) + " " +
            std::string(text::trim_blanks(r.QualityWord));
  } else {
    // The 30 blanks stand for the list columns of the other branch (1 + 8 + 3 + 8 + 4 + 5 + 1),
    // which keeps the quality word in the same column.
    line += std::string(30, ' ') + r.QualityWord;
  }
  return line;
}

Result AppendRvMeasurement(const SpectrumRecord& record, double lab, float intensity) {
  const auto path = RvListPath(record.FilePath);
  std::error_code ec;
  // This must be tested before the file is opened, because opening for append creates a missing
  // file.
  const bool fresh = !std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0;
  // Binary mode keeps the explicit CR LF from being translated a second time on platforms that
  // convert line ends.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return Result::failure("Cannot write " + path.string());
  if (fresh) {
    out << "  X(pix)  Lambda(A)  Lambda0   dLambda  Rv(km/s)   Intens"
        << "    Va(km/s)  RVScaleShift RVSS-REF Obj./Name   NO  LineWidth(A) PLo(Mlt)  Mlt(Lande) Elem. Quality\r\n"
        << std::string(157, '-') << "\r\n";
  }
  out << RvMeasurementLine(record, lab, intensity) << "\r\n";
  // Flushing brings a failed buffered write into the stream's state before success is reported.
  out.flush();
  if (!out) return Result::failure("Cannot write " + path.string());
  return Result::success();
}

bool BuildGaussianTemplate(double start, double end, int32_t count, std::vector<double>& x, std::vector<double>& y,
                           float depth, double fwhm, double centre, bool emission) {
  // A single point would make the step a division by zero.
  if (count < 2) return false;
  const double step = (end - start) / (count - 1);
  // The factor is 1 / (2 sqrt(ln 2)): at fwhm / 2 from the centre the exponent is -ln 2, so the
  // profile has half its depth there.
  const double b = 0.60056120439322 * fwhm;
  x.assign(as_index(count) + 1, 0.0);
  y.assign(as_index(count) + 1, 0.0);
  for (int32_t i = 1; i <= count; ++i) {
    x[as_index(i)] = start + step * (i - 1);
    const double g = depth * std::exp(-std::pow((x[as_index(i)] - centre) / b, 2));
    y[as_index(i)] = emission ? 1.0 + g : 1.0 - g;
  }
  return true;
}

bool BuildGaussianLineModel(const SpectrumRecord& r, double x1, double x2, double y, std::vector<float>& curve,
                            int32_t count) {
  const double t = 0.607 * std::abs(x2 - x1);
  const double cl = r.ContinuumLevel;
  if (t < 0.1 || x1 == x2 || y == cl || count < 1) return false;
  // The side x1 is mirrored about the centre: x1 = 10 and x2 = 14 give 18, hence R = 10 and Q =
  // 18. The whole symmetric range must lie on the order, even though only one side was marked.
  const double mirror = 2.0 * x2 - x1;
  const auto R = static_cast<int32_t>(std::trunc(std::min(x1, mirror)));
  const auto Q = static_cast<int32_t>(text::round_half_even(std::max(x1, mirror)));
  if (R < 1 || Q > r.PixelCount || Q == R) return false;
  // A Gaussian of height 1 with this sigma has the area t.
  const double sigma = t / std::sqrt(2.0 * M_PI);
  // The halving is an integer division: a range of 7 pixels starts the curve 3 pixels before x2.
  const double from = x2 - (Q - R) / 2;
  curve.assign(as_index(count), 0.0f);
  for (int32_t i = 1; i <= count; ++i) {
    const double X = from + 0.5 * (i - 1);
    curve[as_index(i - 1)] = static_cast<float>(cl + (y - cl) * std::exp(-(X - x2) * (X - x2) / (2.0 * sigma * sigma)));
  }
  return true;
}

// `weighted` is a request on entry and the method actually used on return. It is only ever cleared
// here, so the caller sets it before each call.
bool ComputeWeightedMean(const std::vector<double>& v, const std::vector<double>& e, int32_t n, double& mean,
                         double& error, bool& weighted) {
  if (n < 1 || v.size() < as_index(n) + 1 || e.size() < as_index(n) + 1) return false;
  double sum = 0.0, emin = e[1];
  for (int32_t i = 1; i <= n; ++i) {
    sum += v[as_index(i)];
    emin = std::min(emin, e[as_index(i)]);
    // A zero error would make its weight a division by zero, so one such value switches the whole
    // set to the plain mean.
    if (e[as_index(i)] == 0.0) weighted = false;
  }
  const double m = round_6_decimals(sum / n);
  double ss = 0.0;
  // The scatter is taken about the mean already rounded to 6 decimals, and the weighted branch
  // does the same with its own mean.
  for (int32_t i = 1; i <= n; ++i) ss += (v[as_index(i)] - m) * (v[as_index(i)] - m);
  const double s = n < 2 ? 0.0 : round_6_decimals(std::sqrt(ss / (n - 1)));
  if (!weighted) {
    mean = m;
    error = round_6_decimals(s / std::sqrt(static_cast<double>(n)));
    return true;
  }
  double W = 0.0, swv = 0.0;
  std::vector<double> w(as_index(n) + 1, 0.0);
  for (int32_t i = 1; i <= n; ++i) {
    // The smallest error gets weight 1. Values 10 and 20 with errors 1 and 2 get weights 1 and
    // 0.25 and the mean 15 / 1.25 = 12. The common factor emin squared cancels in both the mean
    // and its error.
    w[as_index(i)] = emin * emin / (e[as_index(i)] * e[as_index(i)]);
    W += w[as_index(i)];
    swv += w[as_index(i)] * v[as_index(i)];
  }
  const double wm = round_6_decimals(swv / W);
  double sw = 0.0;
  for (int32_t i = 1; i <= n; ++i) sw += w[as_index(i)] * (v[as_index(i)] - wm) * (v[as_index(i)] - wm);
  mean = wm;
  error = n < 3 ? 0.0 : round_6_decimals(std::sqrt(sw / (n - 1)) / std::sqrt(W));
  return true;
}

// The range can come out empty, with last below first, when the view lies outside the order;
// callers test the width before using it.
ShownPixels ShownPixelRange(const SpectrumRecord& record) {
  ShownPixels shown;
  shown.first = static_cast<int32_t>(std::max<int64_t>(1, text::round_half_even(record.ViewFirstPixel)));
  shown.last = static_cast<int32_t>(std::min<int64_t>(record.PixelCount, text::round_half_even(record.ViewLastPixel)));
  return shown;
}

bool CorrelateWithGaussianTemplate(const SpectrumRecord& record, const std::string& refspec_name,
                                   CcfResult& result) {
  const int16_t order = record.CurrentOrder;
  if (order < 1 || order > record.OrderCount) return false;
  const ShownPixels shown = ShownPixelRange(record);
  if (shown.last - shown.first + 1 < 2) return false;
  if (record.TemplatePixel < 1 || record.TemplatePixel > record.PixelCount) return false;
  const auto o = static_cast<std::size_t>(order);
  const bool divided = o < record.DividedFlags.size() && record.DividedFlags[o] != 0;
  const float deepest = record.Flux(as_index(record.TemplatePixel), o);
  // The line counts as emission when its flux lies above the reference level. An order with any
  // nonzero division flag uses the continuum level, any other the first shown pixel.
  const bool emission = divided ? deepest > record.ContinuumLevel : deepest > record.Flux(as_index(shown.first), o);
  const int32_t m = shown.last - shown.first + 1;
  // The shown part is copied into arrays of its own, so pixel shown.first becomes point 1 and
  // pixel shown.last point m.
  std::vector<double> x(as_index(m) + 1, 0.0), y(as_index(m) + 1, 0.0);
  for (int32_t k = 1; k <= m; ++k) {
    x[as_index(k)] = record.Wavelength(as_index(shown.first + k - 1), o) / 10000.0;
    y[as_index(k)] = record.Flux(as_index(shown.first + k - 1), o);
  }
  std::vector<double> tx, ty;
  // The template spans the same wavelengths as the data, from x[1] to x[m], with evenly spaced
  // points.
  if (!BuildGaussianTemplate(x[1], x[as_index(m)], 5 * m, tx, ty, record.TemplateDepth, record.TemplateFwhm,
                             record.TemplateCentre, emission)) {
    return false;
  }
  if (!CrossCorrelateSpectra(result, record.FilePath, x, 0.0, y, refspec_name, tx, 0.0, ty, x[1], x[as_index(m)],
                             emission ? 2 : 1)) {
    return false;
  }
  // The middle third of the correlation becomes the fit range: 100 points give 33 to 67.
  // PointCount is read only after the correlation has succeeded.
  result.FitFirst = static_cast<int32_t>(text::round_half_even(result.PointCount / 3.0));
  result.FitLast = static_cast<int32_t>(text::round_half_even(2.0 * result.PointCount / 3.0));
  return true;
}

}  // namespace telk::specbench
