/*
 * Draws a synthetic spectrum and its line labels over the shown part of an order, and returns the
 * pixel positions it computed. The .IDN header is read first because its start, step and end
 * wavelengths place every point of the headerless flux file. Those wavelengths are turned into
 * pixels by a straight line between the two shown end pixels, for the curve and the labels alike.
 * A null canvas skips the drawing but still fills the returned lists.
 */
#include "specbench/backend/synth_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {

namespace {

constexpr std::size_t kIdnHeader = 324;
constexpr std::size_t kIdnRecords = 384;
constexpr std::size_t kIdnRecord = 17;

// Does no bounds check: the caller must make sure that at + sizeof(T) lies within bytes. The copy
// goes through memcpy because the 17-byte records leave fields at unaligned offsets.
template <class T>
T little(const std::string& bytes, std::size_t at) {
  T v{};
  std::memcpy(&v, bytes.data() + at, sizeof(T));  // the suite runs on little-endian machines only
  return v;
}

bool read_whole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string trimmed_single(double v, const char* pattern) {
  return std::string(text::trim_blanks(text::format_pattern(v, pattern, text::FloatWidth::Single)));
}

}  // namespace

SynthOverlay LoadSynthSpectrumFile(const std::string& synth_path, std::string& idn_path, const SpectrumRecord& r,
                                   platform::Canvas* canvas, double x1d, double x2d, double y_label, int16_t& reported,
                                   double y_shift, bool show_identification, platform::Dialogs& dialogs) {
  SynthOverlay out;
  std::string idn;
  // The length test must precede the header reads below, which reach up to byte 323.
  const bool readable = !idn_path.empty() && read_whole(idn_path, idn) && idn.size() >= kIdnHeader;
  const float teff = readable ? little<float>(idn, 0) : 0.0f;
  const float lg = readable ? little<float>(idn, 4) : 0.0f;
  const float bracket = readable ? little<float>(idn, 8) : 0.0f;
  const float lambda1 = readable ? little<float>(idn, 308) : 0.0f;
  const float step = readable ? little<float>(idn, 312) : 0.0f;
  const float lambda2 = readable ? little<float>(idn, 316) : 0.0f;
  const float vturb = readable ? little<float>(idn, 320) : 0.0f;
  // The scale must be usable: the point numbers below divide by the step.
  if (!readable || !std::isfinite(lambda1) || !std::isfinite(lambda2) || !std::isfinite(step) || !(step > 0.0f)) {
    idn_path.clear();
    dialogs.message("Bad *.IDN file");
    return out;
  }
  if (reported == 0) {
    const std::string report =
        "Teff=" + text::general_text(static_cast<double>(text::round_half_even(teff))) +
        " lg(g)=" + trimmed_single(lg, "#0.00") + " [" + trimmed_single(bracket, "##0.0") +
        "] Vturb=" + trimmed_single(vturb, "#0.0") + "\n Lambda1=" + trimmed_single(lambda1, "#####0.000") +
        " Lambda2=" + trimmed_single(lambda2, "#####0.000") + "\n DeltaLambda=" + trimmed_single(step, "#0.000");
    dialogs.message(report, " SYN file report");
  }
  const int16_t o = r.CurrentOrder;
  if (o < 1 || static_cast<std::size_t>(o) > r.Wavelength.size2() || r.PixelCount < 1 ||
      static_cast<std::size_t>(r.PixelCount) > r.Wavelength.size1())
    return out;
  auto whole = [&](double x) {
    return static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(x), 1, r.PixelCount));
  };
  const int32_t x1 = whole(x1d), x2 = whole(x2d);
  const auto W = [&](int32_t i) {
    return static_cast<double>(r.Wavelength(static_cast<std::size_t>(i), static_cast<std::size_t>(o)));
  };
  // The wavelength table holds units of 0.0001 A, while the .IDN values are in A.
  const double l1v = W(x1) / 10000.0, l2v = W(x2) / 10000.0;
  if (l1v > lambda2 || lambda1 > l2v) {
    dialogs.message("Bad wavelengths (out of range)...");
    return out;
  }
  // Set once the ranges overlap, so the header box is not shown again on the next call. After the
  // range message above, it keeps its value.
  reported = -1;
  if (x2 == x1) return out;
  const double dispersion = (W(x2) - W(x1)) / (x2 - x1) / 10000.0;
  if (dispersion == 0.0) return out;
  std::string synth;
  // An unreadable flux file counts as one without points: no curve is drawn, but the labels below
  // still can be.
  if (!read_whole(synth_path, synth)) synth.clear();
  const auto n = static_cast<int64_t>(synth.size() / 4);
  // With lambda1 = 5000, a step of 0.01 and a shown start of 5000.5 this gives point 50, which
  // lies at 5000.49, just before the left edge.
  const int64_t first =
      lambda1 >= l1v ? 1 : std::max<int64_t>(text::round_half_even((l1v - lambda1) / step), 1);
  // Counts back from the end, taking lambda2 as the wavelength of point n. With n = 1001, lambda2
  // = 5010, a step of 0.01 and a shown end of 5008, the last point is 801.
  int64_t last = l2v < lambda2 ? n - text::round_half_even((lambda2 - l2v) / step) : n;
  last = std::min(last, n);
  // With 5000 A at x1 and a dispersion of 0.02 A per pixel, 5000.1 A falls at x1 + 5.
  auto pixel_of = [&](double lambda) { return x1 + (lambda - W(x1) / 10000.0) / dispersion; };
  if (last >= first) {
    for (int64_t k = first; k <= last; ++k) {
      const double x = pixel_of(lambda1 + static_cast<double>(k - 1) * step);
      const double y = r.ContinuumLevel / 1000.0 * little<int16_t>(synth, static_cast<std::size_t>(k - 1) * 4 + 2) +
                       y_shift;
      if (canvas) {
        if (k == first)
          canvas->move_to(x, y);
        else
          canvas->line_to(x, y, standard_rgb(10));
      }
      out.x.push_back(x);
      out.y.push_back(y);
    }
    out.drawn = true;
  }
  if (show_identification && idn.size() >= kIdnRecords) {
    // The loop changes the fore colour for each label, so the caller's colour is kept here and put
    // back at the end.
    const platform::Rgb text_colour = canvas ? canvas->fore_colour() : platform::Rgb{};
    if (canvas) canvas->set_line_style(platform::LineStyle::Dot);
    // Integer division drops a partial record: 40 bytes after the header area give 2 records.
    const std::size_t records = (idn.size() - kIdnRecords) / kIdnRecord;
    for (std::size_t i = 0; i < records; ++i) {
      const std::size_t at = kIdnRecords + i * kIdnRecord;
      const float wl = little<float>(idn, at);
      // Stopping here relies on the records being in ascending wavelength order.
      if (wl > l2v) break;
      if (!(wl > l1v && wl < l2v)) continue;
      const double x = pixel_of(wl);
      out.label_x.push_back(x);
      if (!canvas) continue;
      canvas->line(x, y_label, x, r.ContinuumLevel + y_shift, standard_rgb(10));
      canvas->move_to(x, y_label);
      canvas->set_fore_colour(standard_rgb(14));
      PrintRotatedText(90, *canvas, "Times", 8,
                       idn.substr(at + 4, 2) + idn.substr(at + 6, 3) + " " +
                           text::general_text(wl, text::FloatWidth::Single) + "  L=" +
                           std::to_string(little<int16_t>(idn, at + 11)));
    }
    if (canvas) {
      canvas->set_line_style(platform::LineStyle::Solid);
      canvas->set_fore_colour(text_colour);
    }
  }
  return out;
}

}  // namespace telk::specbench
