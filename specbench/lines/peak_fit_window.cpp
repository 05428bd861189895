#include "specbench/lines/peak_fit_window.hpp"

#include <algorithm>
#include <cmath>

#include "common/atomic_file.hpp"
#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/lines/report_text.hpp"
#include "specbench/shell/activity_log.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {
namespace {

constexpr const char* kDeblendTitle = "TELK30: deblending";

std::string patterned(double v, const char* pattern) { return text::format_pattern(v, pattern); }
std::string patterned_in(double v, const char* pattern, std::size_t width) {
  return text::right_align(text::format_pattern(v, pattern), width);
}
std::string gen(double v) { return text::general_text(v); }

// Grid cells compare as numbers when both read as numbers, else as texts.
bool CellLess(const std::string& a, const std::string& b) {
  const bool na = text::has_leading_number(a), nb = text::has_leading_number(b);
  if (na && nb) return text::leading_number(a) < text::leading_number(b);
  return a < b;
}

}  // namespace

PeakFitWindow::PeakFitWindow(PeakFitShared& shared, PeakFitServices services) : shared_(shared), s_(services) {
  grid_.assign(1, PeakGridRow{});
  set_titles();
}

SpectrumRecord& PeakFitWindow::record() { return s_.records->record(shared_.handover.slot); }

void PeakFitWindow::load() {
  PeakFitHandover& h = shared_.handover;
  model_ = PeakFitModel{};
  SpectrumRecord& r = record();
  if (h.resolution > 0.0f) {
    text1_ = text::general_text(h.resolution, text::FloatWidth::Single);
  } else if (r.ResVel > 0.0) {
    text1_ = gen(r.ResVel);
  } else {
    text1_ = "0.0";
  }
  h.resolution = static_cast<float>(text::leading_number(text1_));
  text2_ = std::to_string(h.virtual_pixels);
  text1_enabled_ = false;
  set_f_enabled_ = false;
  shared_.data = PrepareDataToPeakFit(r, h, model_);
  grid_.assign(1, PeakGridRow{});
  set_titles();
  status1_.clear();
  status2_.clear();
  drag_curve_.clear();
  drag_down_ = drag_drawn_ = false;
}

void PeakFitWindow::set_titles() {
  const bool vel = shared_.handover.velocity_scale();
  const std::string& w = model_.model_word;
  const bool coldens = w == "COLDENS";
  PeakGridRow& t = grid_[0];
  t = {"N:", "Amplitude", "+/-", "vary", vel ? "Center (km/s)" : "Center (A)", "+/-", "vary",
       vel ? "fwhm (km/s)" : "fwhm (A)", "+/-", "vary", "width_2", "+/-", "vary", "", "", vel ? "E.W.(mA)" : "R"};
  if (coldens) t[1] = "tau0";
  if (vel) {
    t[13] = coldens ? "f" : "L0";
    t[14] = coldens ? "c.d.(1/cm^2)" : "dRV";
  } else {
    t[13] = w == "GAUSS_PARABOLA" ? "E.W.(A)" : "E.W.(mA)";
    t[14] = "+/-";
  }
}

void PeakFitWindow::fill_row(int row, int k) {
  PeakGridRow cells = FillPeaksInfo(model_, shared_.data, shared_.handover, k);
  if (row < 1) return;
  if (static_cast<std::size_t>(row) >= grid_.size()) grid_.resize(static_cast<std::size_t>(row) + 1);
  PeakGridRow& g = grid_[static_cast<std::size_t>(row)];
  const std::string kept = g[15];
  g = cells;
  if (g[15].empty()) g[15] = kept;  // the row keeps what column 15 showed
}

void PeakFitWindow::refill_grid() {
  grid_.resize(static_cast<std::size_t>(model_.count()) + 1);
  for (int k = 1; k <= model_.count(); ++k) fill_row(k, k);
}

int PeakFitWindow::peak_of_row(int row) const {
  if (row < 1 || static_cast<std::size_t>(row) >= grid_.size()) return 0;
  const auto k = text::checked_integer(text::leading_number(grid_[static_cast<std::size_t>(row)][0]), 1, model_.count(),
                                       text::ToInteger::TowardZero);
  return k ? static_cast<int>(*k) : 0;
}

void PeakFitWindow::click_cell(int row, int col) {
  if (col < 0 || col > 15) return;
  if (row == 0) {
    // The display order only: peaks keep their numbers, which stand in column 0.
    std::stable_sort(grid_.begin() + 1, grid_.end(),
                     [col](const PeakGridRow& a, const PeakGridRow& b) { return CellLess(a[col], b[col]); });
    return;
  }
  const int k = peak_of_row(row);
  if (k == 0) return;
  Peak& p = model_.peaks[static_cast<std::size_t>(k - 1)];
  std::string& cell = grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  if (col == 3 || col == 6 || col == 9 || col == 12) {
    cell = cell == "0" ? "1" : "0";
    const uint8_t v = cell == "1" ? 1 : 0;
    (col == 3 ? p.vary_amplitude : col == 6 ? p.vary_centre : col == 9 ? p.vary_half_width : p.vary_width2) = v;
    return;
  }
  if (col == 0 || col == 2 || col == 5 || col == 8 || col == 11) return;
  const platform::InputAnswer a = s_.dialogs->input(
      "Change the value of peak" + std::to_string(row) + " col=" + std::to_string(col), "Telk30: Peak Fit", cell);
  if (a.cancelled) return;
  const double v = text::leading_number(a.text);
  if (v == 0.0) return;
  cell = std::string(text::trim_blanks(a.text));
  switch (col) {
    case 1: p.amplitude = v; break;
    case 4: p.centre = v; break;
    case 7: p.half_width = v / 2.0; break;
    case 10: p.width2 = v; break;
    case 13:
      if (model_.model_word == "COLDENS") p.oscillator_strength = v;
      break;
    default: break;
  }
}

void PeakFitWindow::key_up_cell(int row, int col, int key) {
  (void)col;
  if (model_.peaks.empty() || row < 1) return;
  if (key != 0x2E && key != 'D') return;
  const int k = peak_of_row(row);
  if (k == 0) return;
  platform::MessageRequest q{"Remove Dataset" + grid_[static_cast<std::size_t>(row)][0], " Set as active",
                             platform::MessageButtons::YesNo, platform::MessageIcon::None, 2};
  if (s_.dialogs->message(q) != platform::Answer::Yes) return;
  DelPeak(model_, k);
  refill_grid();
}

void PeakFitWindow::choose_model(const std::string& word) {
  const std::string old = model_.model_word;
  if (word == "GAUSS_PARABOLA" && old == word) return;
  text1_enabled_ = word == "COLDENS" && shared_.handover.velocity_scale();
  set_f_enabled_ = word == "COLDENS";
  model_.model_word = word;
  if (old == "GAUSS_PARABOLA" && !model_.peaks.empty()) DelPeak(model_, 1);
  set_titles();
  if (word == "GAUSS_PARABOLA") {
    model_.drag_amplitude = model_.y_max + (model_.y_max - model_.y_min) / 2.0;
    model_.drag_centre = 1e-30;
    model_.drag_half_width = 1e-30;
    model_.drag_ew = 0.0;
    model_.drag_width2 = 0.0;
    if (AddPeak(model_, shared_.handover)) std::swap(model_.peaks.front(), model_.peaks.back());
  }
  refill_grid();
}

PeakFitOutcome PeakFitWindow::fit(bool from_popup) {
  if (model_.peaks.empty() || model_.busy) return {};
  if (from_popup) model_.first_fit_done = true;
  PeakFitOutcome out = FitPeaks(model_, shared_.data, shared_.handover);
  status1_ = out.status_text;
  if (out.applied) refill_grid();
  // A fit whose peaks are no lines stored nothing: the user is told which peak and why, not only in the status bar.
  else if (out.ran && s_.dialogs) s_.dialogs->message(out.status_text, "Telk30: PeakFit");
  return out;
}

void PeakFitWindow::clear_all() {
  ClearAllPeaks(model_);
  refill_grid();
}

void PeakFitWindow::mouse_move(int buttons, double x, double y) {
  cursor_x_ = x;
  cursor_y_ = y;
  status2_ = gen(x) + " : " + gen(y);
  if (model_.model_word == "COLDENS") {
    double tau;
    if (y <= 1.0) {
      double a = std::fabs(y - 1.0);
      if (a >= 1.0) a = 1.0 - 1e-15;
      tau = std::log(1.0 / (1.0 - a));
    } else {
      tau = std::log(1.0 + std::fabs(y - 1.0));
    }
    status2_ += " tau=" + patterned(tau, "0.000");
  }
  if ((buttons & 1) == 0) return;
  if (!drag_down_) {
    drag_start_x_ = x;
    drag_start_y_ = y;
    drag_down_ = true;
    return;
  }
  if (auto prof = CalcGaussPr(model_, shared_.data, shared_.handover, x, y, drag_start_x_)) {
    drag_curve_ = std::move(prof->curve);
    status1_ = prof->status;
    drag_end_x_ = x;
    drag_end_y_ = y;
    drag_drawn_ = true;
  }
}

void PeakFitWindow::mouse_up(double, double) {
  drag_down_ = false;
  if (!drag_drawn_) return;
  drag_drawn_ = false;
  drag_curve_.clear();
  if (!AddPeak(model_, shared_.handover)) {
    s_.dialogs->message("Peaks limit is 100. Sorry");
    return;
  }
  fill_row(model_.count(), model_.count());
}

void PeakFitWindow::edit_resolution() {
  PeakFitHandover& h = shared_.handover;
  const platform::InputAnswer a =
      s_.dialogs->input("Enter new FWHM of intrumental profile (RESVEL) in km/s", kDeblendTitle,
                        text::general_text(h.resolution, text::FloatWidth::Single));
  if (a.cancelled || !text::has_leading_number(a.text)) return;
  const double v = text::leading_number(a.text);
  if (v < 0.0) return;
  h.resolution = static_cast<float>(v);
  text1_ = text::general_text(h.resolution, text::FloatWidth::Single);
  uint8_t status = 1;
  // The value typed, set on the file as it stands.
  SetRecordFitsKeyword(status, *s_.records, h.slot, "RESVEL", gen(v), 0,
                       [this](std::string_view m) { s_.dialogs->message(std::string(m)); });
  record().ResVel = v;
  refill_grid();
}

void PeakFitWindow::apply_virtual_pixels(const std::string& t2) {
  text2_ = t2;
  // A count typed beyond the integer range is no count: nothing changes, as for 0.
  const int v = text::checked_integer<int>(text::leading_number(t2), text::ToInteger::TowardZero).value_or(0);
  if (v <= 0) return;
  PeakFitHandover& h = shared_.handover;
  h.virtual_pixels = static_cast<int16_t>(std::min(v, 20));
  if (s_.program_virtual_pix) *s_.program_virtual_pix = h.virtual_pixels;
  if (!s_.ini.empty()) platform::write_profile_string(s_.ini, "Misc", "VirtualPix", std::to_string(v));
  LinearPF(shared_.data, h);
  refill_grid();
}

void PeakFitWindow::set_l0() {
  PeakFitHandover& h = shared_.handover;
  const platform::InputAnswer a = s_.dialogs->input("Enter L0 (A)", kDeblendTitle, gen(h.l0));
  if (a.cancelled) return;
  const double v = text::leading_number(a.text);
  if (v > 0.0) h.l0 = v;
  refill_grid();
}

void PeakFitWindow::set_oscillator_strength() {
  PeakFitHandover& h = shared_.handover;
  const platform::InputAnswer a = s_.dialogs->input("Enter oscillator strength", kDeblendTitle,
                                                    gen(h.last_oscillator_strength));
  if (a.cancelled) return;
  const double v = text::leading_number(a.text);
  if (v == 0.0) return;
  h.last_oscillator_strength = v;
  for (Peak& p : model_.peaks) p.oscillator_strength = v;
  refill_grid();
}

void PeakFitWindow::delete_peak_near_cursor() {
  const bool parabola = model_.model_word == "GAUSS_PARABOLA";
  const int first = parabola ? 2 : 1;
  if (model_.count() < first) return;
  int best = first;
  for (int k = first + 1; k <= model_.count(); ++k)
    if (std::fabs(model_.peaks[static_cast<std::size_t>(k - 1)].centre - cursor_x_) <
        std::fabs(model_.peaks[static_cast<std::size_t>(best - 1)].centre - cursor_x_))
      best = k;
  DelPeak(model_, best);
  refill_grid();
}

void PeakFitWindow::residual_to_spectrum() {
  PeakFitData& d = shared_.data;
  if (!model_.has_model_curve(d.size())) return;
  for (std::size_t k = 0; k < d.size(); ++k) d.y[k] = 1.0 + d.y[k] - model_.model_curve[k];
  SetPlotRanges(model_, d);
  clear_all();
}

void PeakFitWindow::load_line_list() {
  SpectrumRecord& r = record();
  platform::FileRequest q;
  q.folder = s_.settings ? std::filesystem::path(s_.settings->DefaultLINDir) : std::filesystem::path();
  q.default_name = std::filesystem::path(r.LineListFile).filename().string();
  q.filter = "All Files (*.*)|*.*|LIN Files(*.lin)|*.lin";
  q.filter_index = 2;
  q.must_exist = true;
  const platform::FileAnswer a = s_.dialogs->open_file(q);
  if (a.cancelled()) return;  // Cancel keeps the spectrum's list as it is
  if (s_.settings) {
    s_.settings->DefaultLINDir = a.path.parent_path().string() + "/";
    if (!s_.ini.empty()) platform::write_profile_string(s_.ini, "Path", "DefaultLINDir", s_.settings->DefaultLINDir);
  }
  r.ListSearchStart = -1;
  r.LineListFile = a.path.string();
  LoadLineList(r, *s_.dialogs);
}

void PeakFitWindow::ew_to_clipboard(bool with_doppler_width) {
  const PeakFitHandover& h = shared_.handover;
  const bool coldens = model_.model_word == "COLDENS";
  std::string out;
  for (int k = 1; k <= model_.count(); ++k) {
    FillPeaksInfo(model_, shared_.data, h, k);
    const Peak& p = model_.peaks[static_cast<std::size_t>(k - 1)];
    if (with_doppler_width && coldens)
      out += patterned_in(ColdensFwhm(p.amplitude, p.half_width) / 1.6651092223154, "###0.000", 8) + " ";
    out += patterned_in(std::fabs(ShownEw(h, p.ew)), "####0.00", 8) + "$\\pm$" +
           patterned(ShownEw(h, p.ew_error), "0.000E+00");
    if (coldens)
      out += " " + patterned(std::fabs(p.column_density), "0.000E+00") + "$\\pm$" +
             patterned(std::fabs(p.column_density_error), "0.000E+00");
    out += kReportLineEnd;
  }
  out += kReportLineEnd;
  s_.clipboard->set_text(out);
}

std::string PeakFitWindow::peaks_info_report() {
  const PeakFitHandover& h = shared_.handover;
  const SpectrumRecord& r = record();
  const std::string& w = model_.model_word;
  const bool vel = h.velocity_scale(), coldens = w == "COLDENS", voigt = w == "VOIGT";
  std::string s;
  auto line = [&s](const std::string& t) { s += t + kReportLineEnd; };
  line(r.FilePath);
  line(text::fixed_width(r.ObjectName, 10));
  line(w);
  line("           L0 applied: " + gen(h.l0));
  line("   Shift for RV scale: " + gen(r.RvShiftInUse));
  line("              comment: " + r.RefRvShift);
  line("                  S/N: " + text::general_text(r.SignalToNoise, text::FloatWidth::Single));
  line("Whole RV Shift applied for 100 spectrum before correction: " +
       (h.whole_rv_shift_applied ? gen(r.StoredRvShift) : std::string("0")));
  line("HelioCentric Correction: " + gen(r.HelioCorrection));
  line("         LSR Correction: " + gen(r.LsrCorrection));
  line("Currently applied RV correction: " + gen(h.velocity_correction));
  if (!vel) {
    if (coldens) {
      line("      tau0                   Center(A)                 FWHM(A)               f        "
           "         EW(mA)                  col.dens.");
    } else {
      line(std::string("      Amplitude              Center(A)                 FWHM(A)       ") +
           (voigt ? "         width2     " : "") + "         EW(mA)                  RV(km/s)");
    }
  } else if (coldens) {
    line(" RESVEL=" + text::general_text(h.resolution, text::FloatWidth::Single) + " km/s ");
    line("      tau0                  Center(km/s)              FWHM(km/s)             f      col.dens.(1/cm^2)"
         "           EW(mA)");
  } else {
    line(std::string("     Amplitude              Center(km/s)              FWHM(km/s)       ") +
         (voigt ? "              width2    " : "") + "     L0             dRV                 EW(mA)");
  }
  for (int k = 1; k <= model_.count(); ++k) {
    FillPeaksInfo(model_, shared_.data, h, k);
    const Peak& p = model_.peaks[static_cast<std::size_t>(k - 1)];
    const double fwhm = coldens ? ColdensFwhm(p.amplitude, p.half_width) : 2.0 * p.half_width;
    std::string t =
        patterned_in(p.amplitude, "##0.000", 7) + " +/- " + patterned(std::fabs(p.amplitude_error), "0.000E+00") +
        "  " + patterned_in(p.centre, "###0.0000", 9) + " +/- " + patterned(std::fabs(p.centre_error), "0.000E+00") +
        "  " + patterned_in(std::fabs(fwhm), "###0.0000", 9) + " +/- " +
        patterned(std::fabs(2.0 * p.half_width_error), "0.000E+00") + "  ";
    const double ew = ShownEw(h, p.ew), ew_err = ShownEw(h, p.ew_error);
    if (coldens) {
      t += patterned(std::fabs(p.oscillator_strength), "####0.0000") + "  " +
           patterned(std::fabs(p.column_density), "0.000E+00") + "+/-" +
           patterned(std::fabs(p.column_density_error), "0.000E+00") + "    " +
           patterned_in(std::fabs(ew), "####0.00", 8) + "+/-" + patterned(std::fabs(ew_err), "0.000E+00");
    } else {
      if (voigt)
        t += patterned_in(std::fabs(p.width2), "###0.0000", 9) + " +/- " +
             patterned(std::fabs(p.width2_error), "0.000E+00") + "  ";
      if (!vel) {
        t += patterned_in(std::fabs(ew), "####0.00", 8) + " +/- " + patterned(std::fabs(ew_err), "0.000E+00") + "   ";
        if (h.l0 != 0.0)
          t += patterned_in(kSpeedOfLightKms * (p.centre - h.l0) / h.l0 + h.velocity_correction, "###0.0000", 9) +
               "+/-" + patterned(kSpeedOfLightKms * std::fabs(p.centre_error) / h.l0, "0.000E+00");
      } else {
        t += patterned_in(h.l0, "####0.0000", 10) + "   " + patterned_in(h.velocity_correction, "####0.000", 9) + "  " +
             patterned_in(std::fabs(ew), "####0.00", 8) + "+/-" + patterned(ew_err, "0.000E+00");
      }
    }
    line(t);
  }
  s += kReportLineEnd;
  return s;
}

void PeakFitWindow::peaks_info_to_clipboard() { s_.clipboard->set_text(peaks_info_report()); }

void PeakFitWindow::copy_peaks() { CopyPeaks(model_, shared_.clipboard); }

void PeakFitWindow::paste_peaks() {
  const PeakClipboard& c = shared_.clipboard;
  if (c.peaks.empty()) return;
  if (!model_.peaks.empty()) {
    if (s_.dialogs->message("All existing peaks will be lost. Continue anyway?", "Telk30: PeakFit",
                            platform::MessageButtons::YesNo) != platform::Answer::Yes)
      return;
    model_.peaks.clear();
    model_.model_curve.assign(1, 0.0);
  }
  // The copied model is chosen as by its menu. A copied Gauss+Parabola brings its own parabola as peak 1, which
  // takes the place of the window's.
  const PeakClipboard copy = c;
  choose_model(copy.model_word);
  if (copy.model_word == "GAUSS_PARABOLA") model_.peaks.clear();
  AppendPastedPeaks(model_, copy);
  refill_grid();
}

void PeakFitWindow::save_curves_table() {
  if (model_.peaks.empty()) return;
  platform::FileRequest q;
  q.title = "Save results in table";
  q.folder = s_.settings ? std::filesystem::path(s_.settings->DefaultBlendDir) : std::filesystem::path();
  q.default_name = shared_.last_table_name;
  q.filter = "All Files (*.*)|*.*|TAB Files(*.tab)|*.tab";
  q.filter_index = 2;
  q.confirm_overwrite = true;
  const platform::FileAnswer a = s_.dialogs->save_file(q);
  if (a.cancelled()) return;
  shared_.last_table_name = a.path.string();
  if (s_.settings) s_.settings->DefaultBlendDir = a.path.parent_path().string();
  // The name is the user's: over an existing spectrum the table goes through the pair's write path, and an FDS
  // file that spectrum named beside it is kept aside.
  const std::string table = CurvesTableText(model_, shared_.data, shared_.handover);
  const Result written = write_output(PairRewrite(a.path), a.path, table, ReplacedFds::kept_aside);
  if (!written) {
    s_.dialogs->message("The table " + a.path.string() + " was not written: " + written.message(), "Telk30: PeakFit");
    return;
  }
  if (!s_.log.empty()) AppendToLog(s_.log, a.path.string(), "WRITE");
}

void PeakFitWindow::draw(platform::Canvas& c, int window_height_px) {
  using platform::kStandardPalette;
  c.set_back_colour(kStandardPalette[15]);
  c.clear();
  const PeakFitData& d = shared_.data;
  const int g = window_height_px - 84;
  if (g < 24 || d.size() < 2) return;
  const PeakFitModel& m = model_;
  const double xspan = std::fabs(m.x_last - m.x_first);
  const double u = m.y_max + m.y_span / 20.0 - m.y_min + m.y_span / 10.0;
  c.set_scale(m.x_first - xspan / 50.0, m.y_max + m.y_span / 10.0, m.x_last + xspan / 10.0,
              m.y_min - m.y_span / 6.0 - u * 24.0 / g);
  c.set_line_style(platform::LineStyle::Solid);
  c.box(m.x_first, m.y_min, m.x_last, m.y_max, kStandardPalette[7]);
  auto polyline = [&](const std::vector<double>& y, int colour) {
    c.move_to(d.x[0], y[0]);
    for (std::size_t k = 1; k < d.size(); ++k) c.line_to(d.x[k], y[k], kStandardPalette[static_cast<std::size_t>(colour)]);
  };
  polyline(d.y, 12);
  if (m.has_model_curve(d.size()) && !m.peaks.empty()) {
    if (show_residual) {
      std::vector<double> res(d.size());
      for (std::size_t k = 0; k < d.size(); ++k) res[k] = 1.0 + d.y[k] - m.model_curve[k];
      polyline(res, 2);
    }
    polyline(m.model_curve, 9);
  }
  model_.peak_curves.assign(1, d.x);
  c.set_line_style(platform::LineStyle::Dot);
  for (int k = 1; k <= m.count(); ++k) {
    std::vector<double> raw;
    std::vector<double> curve = PeakCurve(m, d, shared_.handover, k, show_unconvolved ? &raw : nullptr);
    const bool parabola = m.model_word == "GAUSS_PARABOLA" && k == 1;
    polyline(curve, parabola ? 5 : 7);
    if (!raw.empty()) polyline(raw, 5);
    model_.peak_curves.push_back(std::move(curve));
  }
  if (!drag_curve_.empty() && drag_curve_.size() == d.size()) {
    // The profile being dragged, with its guides: down the centre to the continuum, and across at half depth.
    polyline(drag_curve_, 0);
    c.line(drag_start_x_, drag_end_y_, drag_start_x_, 1.0, kStandardPalette[0]);
    const double half = 1.0 - (1.0 - drag_end_y_) / 2.0;
    c.line(drag_start_x_, half, drag_end_x_, half, kStandardPalette[0]);
  }
  c.set_line_style(platform::LineStyle::Solid);
  const platform::CanvasFont font{"Arial", 8};
  const platform::CanvasFont kept = c.font();
  c.set_font(font);
  c.set_fore_colour(kStandardPalette[7]);
  double label_height = 0.0;
  for (double t : AxisTicks(m.x_first, m.x_last)) {
    c.line(t, m.y_min, t, m.y_min + m.y_span / 70.0, kStandardPalette[7]);
    const std::string label = AxisTickText(t);
    label_height = std::fabs(c.text_height(label));
    c.draw_text(t - c.text_width(label) / 2.0, m.y_min, label);
  }
  for (double t : AxisTicks(m.y_min, m.y_max)) {
    c.line(m.x_first, t, m.x_first + xspan / 150.0, t, kStandardPalette[7]);
    c.line(m.x_last - xspan / 150.0, t, m.x_last, t, kStandardPalette[7]);
    const std::string label = AxisTickText(t);
    c.draw_text(m.x_last + c.text_width("-"), t + std::fabs(c.text_height(label)) / 2.0, label);
  }
  const std::string title = plot_x_title();
  c.draw_text((m.x_first + m.x_last) / 2.0 - c.text_width(title) / 2.0, m.y_min - label_height, title);
  c.set_font(kept);
}

std::string PeakFitWindow::plot_x_title() const {
  const PeakFitHandover& h = shared_.handover;
  std::string t = "Wavelength (A)";
  if (h.velocity_scale()) {
    t = "Radial velocity (km/s), L0 = ";
    if (h.velocity_correction != 0.0 && h.velocity_correction_kind == "HELIO") t = "Heliocentric RV (km/s), L0 = ";
    if (h.velocity_correction != 0.0 && h.velocity_correction_kind == "LSR") t = "LSR RV (km/s), L0 = ";
    t += gen(h.l0);
    if (model_.model_word == "COLDENS") t += " RESVEL=" + text::general_text(h.resolution, text::FloatWidth::Single) + " km/s";
  }
  return t + " S/N= " + std::to_string(text::round_half_even(h.signal_to_noise));
}

}  // namespace telk::specbench
