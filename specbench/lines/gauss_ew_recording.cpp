/*
 * Turns a mouse drag over a spectral line into a Gaussian equivalent width and records it.
 * GaussBandMove anchors the band at its first point and redraws it at each later one,
 * BeginGaussRecording measures the final band again and packs the values for the prompt, and
 * FinishGaussRecording turns the answered prompt into texts, errors and file entries. The first
 * two share the GaussBand; the last works from the GaussPending alone, together with the record.
 * Files and database are written only on the answer "YES", while the result texts are built for
 * any answer.
 */
#include "specbench/lines/gauss_ew_recording.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/clipboard.hpp"
#include "specbench/backend/ew_database_grid.hpp"
#include "specbench/backend/ew_list_files.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rv_support.hpp"

namespace telk::specbench {
namespace {

using text::FloatWidth;
using text::format_pattern;
using text::right_align;

// The guides of the drag meet the flux 10000, far above any normalised plot: they run off its top.
constexpr double kGuideTop = 10000.0;

// Blanks from the pattern are stripped first, so that the alignment alone decides the column.
std::string trimmed_field(double value, const char* pattern, std::size_t width) {
  return right_align(text::trim_blanks(format_pattern(value, pattern)), width);
}

void dotted(platform::Canvas& canvas, double x1, double y1, double x2, double y2) {
  // The canvas gets its previous line style back, so the dots do not spread to later drawing.
  const platform::LineStyle style = canvas.line_style();
  canvas.set_line_style(platform::LineStyle::Dot);
  canvas.line(x1, y1, x2, y2);
  canvas.set_line_style(style);
}

// The estimate of the band for the end point (x, y) with the drag's two guides.
EwGaussEstimate draw_band(SpectrumRecord& r, platform::Canvas* canvas, const GaussBand& band, double x, double y) {
  // The estimate call needs these four as arguments; their values are dropped here, and only the
  // returned estimate is used.
  double d = 0.0, lambda = 0.0, w = 0.0, h = 0.0;
  EwGaussEstimate shown = MeasureEwGaussianEstimate(r, canvas, x, y, band.start_x, d, lambda, w, h);
  if (canvas) {
    dotted(*canvas, band.start_x, y, band.start_x, kGuideTop);
    // This is the height midway between y and kGuideTop: y = 0.4 gives 10000 - 9999.6 / 2 =
    // 5000.2.
    const double half = kGuideTop - (kGuideTop - y) / 2.0;
    dotted(*canvas, band.start_x, half, x, half);
  }
  return shown;
}

int32_t nearest_pixel(const SpectrumRecord& r, double x) {
  // Halves go to the even pixel (2.5 becomes 2), and 0.3 rounds to 0 and is raised to 1. The inner
  // max keeps the upper bound from falling below the lower one on a record without pixels, which
  // std::clamp does not allow.
  return static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(x), 1, std::max<int32_t>(1, r.PixelCount)));
}

}  // namespace

EwGaussEstimate GaussBandMove(SpectrumRecord& r, platform::Canvas* canvas, GaussBand& band, double x, double y) {
  EwGaussEstimate shown;
  // The limits themselves count as outside, and so does a point exactly on the continuum, where
  // the line would have no depth. Such a move returns an empty estimate and leaves the band at its
  // last valid end point.
  const bool inside = x > r.ViewFirstPixel && x < r.ViewLastPixel && y > r.PlotYMin && y < r.PlotYMax &&
                      y != r.ContinuumLevel;
  if (!inside) return shown;
  // The first valid point only sets the anchor; there is nothing to measure until a second one
  // arrives.
  if (!band.started) {
    band.started = true;
    band.start_x = x;
    band.start_y = y;
    return shown;
  }
  if (canvas) canvas->set_draw_mode(platform::DrawMode::Invert);
  // Drawing the same lines twice in Invert mode removes them, so the old band is repeated at its
  // stored end point before the new one is drawn. The end point may therefore be updated only
  // afterwards.
  if (band.drawn) draw_band(r, canvas, band, band.end_x, band.end_y);
  shown = draw_band(r, canvas, band, x, y);
  band.end_x = x;
  band.end_y = y;
  band.drawn = true;
  band.dragged_once = true;
  if (canvas) canvas->set_draw_mode(platform::DrawMode::CopyPen);
  return shown;
}

std::optional<GaussPending> BeginGaussRecording(SpectrumRecord& r, platform::Canvas* canvas, GaussBand& band) {
  // Both flags are cleared even when the recording is refused below: the next move sets a new
  // anchor and does not try to erase a band from the finished drag. dragged_once is kept.
  band.started = false;
  band.drawn = false;
  // Before any drag there are no points to measure; afterwards a bare release measures the last drag again.
  if (!current_order_flagged(r) || !band.dragged_once) return std::nullopt;
  GaussPending p;
  p.order = r.CurrentOrder;
  p.start_x = band.start_x;
  p.end_x = band.end_x;
  double centre = 0.0, w = 0.0;
  const EwGaussEstimate shown =
      MeasureEwGaussianEstimate(r, canvas, band.end_x, band.end_y, band.start_x, p.depth, centre, w, p.half_width);
  if (!shown.measured) return std::nullopt;
  p.centre = centre;
  if (canvas) {
    dotted(*canvas, band.end_x, band.end_y, band.end_x, r.ContinuumLevel);
    dotted(*canvas, band.start_x, band.end_y, band.end_x, band.end_y);
  }
  p.text1 = shown.text1;
  p.frame_left = r.ViewFirstPixel;
  if (r.QualityWord.empty()) r.QualityWord = "BEST!";
  p.quality = r.QualityWord;
  p.prev_next_visible = !r.LineListFile.empty();
  if (!r.LineListFile.empty()) {
    // The lookup gets a copy, so p.centre keeps the measured centre whatever the list says.
    double lambda = centre;
    const ListLineShown line = SelectListLineNearWavelength(r, lambda);
    const std::string& type = r.LineListType;
    if (type == "WIDTH" || type == "WIDTHNEW" || type == "ERMAK1") {
      if (line.selected) p.label2 = line.label;
    } else {
      p.label2 = text::general_text(round_to_step(r.CurrentListWavelength, 0.001)) + " ";
    }
    // With a line list loaded, the wavelength comes from the list instead of from the drag.
    p.lambda = r.CurrentListWavelength;
  } else {
    // Without a list the centre itself serves: 6562.8174 is rounded to 6562.817 and shown as
    // "6562.8170", which fills the nine characters exactly.
    p.lambda = round_to_step(centre, 0.001);
    p.label2 = trimmed_field(p.lambda, "####0.0000", 9);
  }
  const std::string centre_text = format_pattern(p.lambda, "#0.0000");
  p.fwhm_a = 2.0 * p.half_width;
  // The wavelength is read back from its text, so the velocity width agrees with the four decimals
  // that are recorded. A width of 0.5 A at 5000 A gives about 30 km/s; a wavelength of 0 gives 0
  // instead of a division by zero.
  const double lambda_read = text::leading_number(centre_text);
  p.fwhm_kms = lambda_read != 0.0 ? kSpeedOfLightKms * p.fwhm_a / lambda_read : 0.0;
  p.record.cent_l = centre_text;
  p.record.grav_w = centre_text;
  p.record.grav_x = format_pattern(band.start_x, "#0.00");
  p.record.fwhm = format_pattern(p.fwhm_kms, "#0.000");
  return p;
}

EwFinished FinishGaussRecording(SpectrumRecord& r, const GaussPending& p, const std::string& answer,
                                const std::string& text1, const EwClipboardOptions& clipboard_options,
                                platform::Clipboard* clipboard, const EwFinishFiles& files, Edition edition) {
  EwFinished out;
  out.record = p.record;
  const bool yes = answer == "YES";
  // The width is taken from the prompt's text, so a value edited there replaces the measured one
  // in everything below.
  const double w = text::leading_number(text1);
  // Keeps the first failure only; the later writes are still tried.
  auto note = [&out](const Result& written) {
    if (!written && out.message.empty()) out.message = written.message();
  };
  if (yes) {
    note(AppendEwToLoadedList(r, w, p.depth, p.order, "GAUSS ", r.QualityWord, files.date, files.time));
    note(AppendEwReportLine(EwSideFilePath(r.FilePath, "ew"),
                            EwReportLine(p.depth, p.lambda, w, p.start_x, "GAUSS  ", r.QualityWord, r.FilePath,
                                         p.order, "###0.0000"),
                            true));
  }
  // The Classic edition ends here, with no errors, clipboard text, database entry or .ewR record.
  // Its label names the measured centre, where the longer one below names the line wavelength.
  if (edition == Edition::Classic) {
    out.label1 = out.result_text = "E.W.(" + text::general_text(round_to_step(p.centre, 1e-4)) +
                                   ")=" + trimmed_field(w, "###0.000000", 11) + " A ";
    out.w = w;
    out.lambda_c = p.lambda;
    return out;
  }
  // Without an S/N estimate (0) there are no errors: they stay 0, the result line names none and the .ewR record
  // leaves err, errOld and SN empty; the record keeps its 0.
  const double s = r.SignalToNoise;
  const bool measured_sn = s != 0.0;
  const double ic = r.ContinuumLevel;
  // Residual flux at the line centre: continuum 1 and depth 0.4 give 0.6. The floor keeps ic / rc
  // finite for a line that reaches zero.
  const double rc = std::max(ic - ic * p.depth, 1e-5);
  const std::string intensity = format_pattern(1.0 - rc, "#0.00000");
  // Read back from five decimals, so Weff is computed from the same depth that is recorded.
  const double depth_read = text::leading_number(intensity);
  double er = 0.0, ev = 0.0;
  if (measured_sn) {
    // Half the full width over S/N: 0.5 A at S/N 100 gives 0.0025 A.
    er = p.fwhm_a * 0.5 / s;
    // The integration width of six half widths, from the pixels' own wavelengths.
    const auto o = static_cast<std::size_t>(p.order);
    // The drag's ends are fractional positions and are first brought to existing pixels, as
    // Wavelength is indexed by whole ones.
    const double band_a = std::fabs(r.Wavelength(static_cast<std::size_t>(nearest_pixel(r, p.end_x)), o) -
                                    r.Wavelength(static_cast<std::size_t>(nearest_pixel(r, p.start_x)), o)) /
                          10000.0;
    // For continuum 1 and residual flux 0.6 the root is sqrt(1 + 1 / 0.6), about 1.63.
    ev = std::sqrt(1.0 + ic / rc) * std::fabs(6.0 * band_a - w) / s;
  }
  const double em = (er + ev) / 2.0;
  const double per = p.lambda != 0.0 ? kSpeedOfLightKms / p.lambda : 0.0;
  // per converts A to km/s, about 60 at 5000 A, so w = 0.1 with depth 0.4 gives about 15 km/s. The
  // 1e-9 avoids a division by zero when the depth reads as 0.
  const double weff = per * w / (depth_read + 1e-9);
  const double eweff = round_to_step(per * ((w + er) / (depth_read + 1e-9) - w / (depth_read + 1e-9)), 0.1);
  std::string t =
      "E.W.(" + text::general_text(round_to_step(p.lambda, 1e-4)) + ")=" + trimmed_field(w, "###0.000000", 11) + " A ";
  // Copied before the errors and widths are appended, so result_text stays the short form of
  // label1.
  out.result_text = t;
  if (measured_sn) {
    t += " +/- " + right_align(format_pattern(ev, "#####0.000000"), 13) + " (" +
         right_align(format_pattern(er, "#####0.000000"), 13) + ", " + format_pattern(em, "#####0.000000") + ") " +
         "A   with S/N=" + right_align(format_pattern(r.SignalToNoise, "###0.0", FloatWidth::Single), 6);
  }
  t += " FWHM= " + format_pattern(p.fwhm_a, "#.000") + " A (" + format_pattern(p.fwhm_kms, "#.000") + " km/s )" +
       " int=" + text::fixed_width(intensity, 10) + " Weff=" + right_align(format_pattern(weff, "#####0.000000"), 13) +
       "+/-" + text::general_text(eweff);
  // The record holds thousandths of an A: 0.1 A is written as "100.00". The errors below use the
  // same unit.
  out.record.ew = format_pattern(w * 1000.0, "#0.00");
  out.record.intensity = intensity;
  out.record.method = "GAUSS";
  out.record.quality = r.QualityWord;
  if (measured_sn) {
    out.record.sn = format_pattern(r.SignalToNoise, "#0.0", FloatWidth::Single);
    out.record.err = format_pattern(ev * 1000.0, "#0.00");
    out.record.err_old = format_pattern(er * 1000.0, "#0.00");
  }

  // The line wavelength stands for the centre of mass: the Gaussian is symmetric about it.
  const EwClipboardValues cv{.star_name = r.ObjectName, .hjd = r.HjdObs, .line_id = p.lambda, .ew = w,
                             .ew_error = ev, .fwhm_kms = p.fwhm_kms, .fwhm_a = p.fwhm_a, .depth = depth_read,
                             .centre_of_mass = p.lambda, .snr = r.SignalToNoise, .file_name = r.FilePath};
  out.clipboard = BuildEwClipboardLine(clipboard_options, cv, true);
  // The clipboard is filled for any answer, not only for "YES".
  if (clipboard) clipboard->set_text(out.clipboard);
  if (yes && files.database)
    note(StoreEwInDatabaseGrid(*files.database, r, p.start_x, p.start_x, w, ev,
                                      EwStoreContext{nullptr, files.now, p.lambda}));
  out.label1 = t;
  out.label1_tip =
      " EWerr=Vollmann, rect, mean; int=line depth; Weff= EW/depth; gcW - grav.center; FWHMc - center of FWHM";
  // The record is appended last, after all its fields have been filled in above.
  if (yes) note(AppendEwResultRecord(EwSideFilePath(r.FilePath, "ewR"), out.record));
  out.w = w;
  out.ev = ev;
  out.er = er;
  out.lambda_c = p.lambda;
  return out;
}

}  // namespace telk::specbench
