// Every fitter that reports a line, on spectra that IRAF made (artdata.mk1dspec, then mknoise at S/N 50, 100 and
// 300 with four seeds each), beside IRAF splot's 'k' (with 'g') over the same pixels: the F key's Gaussian fit of a
// marked range on an order divided by its continuum and on one that is not, PeakFit's one peak on the wavelength
// and on the velocity scale, and its deblending of two peaks. The cases: weak lines of 2, 10 and 50 mA, a stretch
// without a line, a narrow range (two half widths each side of the line) and a blend. Whatever a fitter stores (a
// line drawn and its velocity shown, a peak table applied) meets the rule of line fits, checked here from the
// spectrum's own pixels: centre inside the window, half width from a pixel to the window's length, depth at least
// three times the rms of the window's pixels about the stored profile; whatever it refuses it names with its
// reason and stores nothing. Every case of every seed is reported in a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "specbench/backend/rv_support.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/lines/gauss_profile_fit.hpp"
#include "specbench/lines/tests/peak_fit_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace line_fit_rule_iraf {

using namespace peak_fit_fixtures;

// 4000 pixels of 0.02 A from 6000 A: pixel p lies at 6000 + 0.02 (p - 1) A.
constexpr double kStart = 6000.0, kStep = 0.02;
constexpr double kLn2 = 0.693147180559945;
constexpr int kSeeds = 4;
const double kSignalToNoise[] = {50.0, 100.0, 300.0};
// The undivided orders: 1000 counts at the first pixel, rising by 0.05 count per pixel.
constexpr double kRawLevel = 1000.0, kRawSlope = 0.05;

double pixel_of(double wavelength_A) { return 1.0 + (wavelength_A - kStart) / kStep; }
double wavelength_of(double pixel) { return kStart + kStep * (pixel - 1.0); }

std::string number(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

struct Line {
  double centre_A, depth, fwhm_A;
};
// 2, 10 and 50 mA lines of 0.19 A FWHM, a blend of two lines 0.25 A apart, and nothing at 6050 A.
const Line kWeak2{6010.0, 0.01, 0.19}, kWeak10{6020.0, 0.05, 0.19}, kLine50{6030.0, 0.25, 0.19};
const Line kBlendA{6040.0, 0.3, 0.25}, kBlendB{6040.25, 0.15, 0.25};
constexpr double kLineFree_A = 6050.0;

// Lines for the narrow ranges at S/N 20 (their own spectrum): 0.5 deep with FWHM 0.3, 0.6 and 1 A, and 0.3 deep
// with 1 A, each fitted over two half widths each side of its centre.
const Line kNarrowLines[] = {{6010.0, 0.5, 0.3}, {6020.0, 0.5, 0.6}, {6030.0, 0.5, 1.0}, {6040.0, 0.3, 1.0}};
constexpr int kNarrowSeeds = 10;
int32_t narrow_first(const Line& l) { return static_cast<int32_t>(std::lround(pixel_of(l.centre_A - l.fwhm_A))); }
int32_t narrow_last(const Line& l) { return static_cast<int32_t>(std::lround(pixel_of(l.centre_A + l.fwhm_A))); }

// A window of the spectrum a fitter is given, and the lines inside it.
struct Window {
  const char* name;
  double from_A, to_A;
  std::vector<Line> lines;  // empty: a stretch without a line
};

// The F key's ranges: two FWHM each side of a line (the narrow one: two half widths), and the line-free stretch.
const std::vector<Window>& f_key_windows() {
  static const std::vector<Window> w = {
      {"2 mA", kWeak2.centre_A - 0.38, kWeak2.centre_A + 0.38, {kWeak2}},
      {"10 mA", kWeak10.centre_A - 0.38, kWeak10.centre_A + 0.38, {kWeak10}},
      {"50 mA", kLine50.centre_A - 0.38, kLine50.centre_A + 0.38, {kLine50}},
      {"50 mA, narrow range", kLine50.centre_A - 0.19, kLine50.centre_A + 0.19, {kLine50}},
      {"no line", kLineFree_A - 0.38, kLineFree_A + 0.38, {}},
  };
  return w;
}

// PeakFit's windows (the B key's range): a line and half an Angstrom each side; the blend; the line-free stretch.
const std::vector<Window>& peak_fit_windows() {
  static const std::vector<Window> w = {
      {"2 mA", kWeak2.centre_A - 0.5, kWeak2.centre_A + 0.5, {kWeak2}},
      {"10 mA", kWeak10.centre_A - 0.5, kWeak10.centre_A + 0.5, {kWeak10}},
      {"50 mA", kLine50.centre_A - 0.5, kLine50.centre_A + 0.5, {kLine50}},
      {"no line", kLineFree_A - 0.5, kLineFree_A + 0.5, {}},
      {"blend", kBlendA.centre_A - 0.5, kBlendB.centre_A + 0.5, {kBlendA, kBlendB}},
  };
  return w;
}

int32_t first_pixel(const Window& w) { return static_cast<int32_t>(std::lround(pixel_of(w.from_A))); }
int32_t last_pixel(const Window& w) { return static_cast<int32_t>(std::lround(pixel_of(w.to_A))); }

std::string image_name(bool divided, int sn_index, int seed) {
  return std::string(divided ? "div" : "raw") + std::to_string(sn_index) + "_" + std::to_string(seed);
}

double raw_continuum(int32_t pixel) { return kRawLevel + kRawSlope * (pixel - 1); }

// The rms of the window's pixels about a profile (level(p) - depth of the lines at p), as the rule wants it: over
// the pixels first..last, with `parameters` fitted values taken from the count.
double rms_about(const SpectrumRecord& r, int32_t first, int32_t last, int parameters,
                 const std::function<double(int32_t)>& model) {
  double squares = 0.0;
  for (int32_t p = first; p <= last; ++p) {
    const double d = r.Flux(static_cast<std::size_t>(p), 1) - model(p);
    squares += d * d;
  }
  return std::sqrt(squares / std::max(1, last - first + 1 - parameters));
}

// A refusal in a word or two for the report: the rule it names, and the peak a PeakFit refusal names.
std::string short_verdict(const std::string& refusal) {
  const std::pair<const char*, const char*> reasons[] = {
      {"did not converge", "not converged"},
      {"outside the range", "centre outside"},
      {"of a width inside the range", "wider than the window"},
      {"narrower than the spectrum's sampling", "narrower than a pixel"},
      {"times the range's noise deep", "below 3x noise"},
      {"singular system", "singular"}};
  std::string peak;
  if (refusal.rfind("Peak ", 0) == 0) peak = " (peak " + refusal.substr(5, refusal.find(' ', 5) - 5) + ")";
  for (const auto& [phrase, name] : reasons)
    if (refusal.find(phrase) != std::string::npos) return std::string("refused: ") + name + peak;
  return "refused: " + refusal;
}

// One row of the report.
struct Row {
  std::string fitter, image, window, verdict;
  double centre_A = NAN, splot_A = NAN;
};

std::string table_text(const std::vector<Row>& rows) {
  std::string t = "fitter                  image    window                 verdict"
                  "                             centre [A]  splot [A]\n";
  for (const Row& r : rows) {
    char line[400];
    std::snprintf(line, sizeof line, "%-23s %-8s %-22s %-36s %10.4f %10.4f\n", r.fitter.c_str(), r.image.c_str(),
                  r.window.c_str(), r.verdict.c_str(), r.centre_A, r.splot_A);
    t += line;
  }
  return t;
}

class LineFitRuleOnIraf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (telk::testing::find_program("irafcl").empty()) return;
    dir_ = new telk::testing::ScratchDir;
    std::string lines;
    for (const Line& l : {kWeak2, kWeak10, kLine50, kBlendA, kBlendB})
      lines += number(l.centre_A) + " " + number(-l.depth) + " gaussian " + number(l.fwhm_A) + "\n";
    telk::testing::write_file(*dir_ / "lines.dat", lines);
    const std::string mk = " output=\"\" ap=1 rv=0 z=no title=\"rule\" ncols=4000 naps=1 header=\"\" wstart=6000"
                           " wend=6079.98 temperature=0 fnu=no nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3"
                           " lfwhm=0.3 seed=1 comments=no lines=\"lines.dat\"";
    std::string script = "artdata\nmk1dspec div" + mk + " continuum=1 slope=0\nmk1dspec raw" + mk +
                         " continuum=" + number(kRawLevel) + " slope=" + number(kRawSlope) + "\n";
    for (bool divided : {true, false})
      for (int s = 0; s < 3; ++s)
        for (int seed = 1; seed <= kSeeds; ++seed) {
          const std::string image = image_name(divided, s, seed);
          const double noise = (divided ? 1.0 : kRawLevel) / kSignalToNoise[s];
          script += std::string("imcopy ") + (divided ? "div " : "raw ") + image + " verbose=no\nmknoise " + image +
                    " output=\"\" background=0 gain=1 rdnoise=" + number(noise) + " poisson=no seed=" +
                    std::to_string(100 * s + seed) + " cosrays=\"\" ncosrays=0 comments=no\n";
        }
    // The narrow ranges at S/N 20: lines of 0.3 to 1 A FWHM on an undivided order, ten seeds.
    std::string narrow;
    for (const Line& l : kNarrowLines)
      narrow += number(l.centre_A) + " " + number(-l.depth) + " gaussian " + number(l.fwhm_A) + "\n";
    telk::testing::write_file(*dir_ / "narrow.dat", narrow);
    script += "mk1dspec nar" + mk.substr(0, mk.find(" lines=")) + " lines=\"narrow.dat\" continuum=" +
              number(kRawLevel) + " slope=" + number(kRawSlope) + "\n";
    for (int seed = 1; seed <= kNarrowSeeds; ++seed)
      script += "imcopy nar nar" + std::to_string(seed) + " verbose=no\nmknoise nar" + std::to_string(seed) +
                " output=\"\" background=0 gain=1 rdnoise=" + number(kRawLevel / 20.0) + " poisson=no seed=" +
                std::to_string(1000 + seed) + " cosrays=\"\" ncosrays=0 comments=no\n";
    // splot's 'k' and 'g' over each F key range and each PeakFit window (the single lines and the line-free
    // stretch), its cursor on the true continuum at both ends.
    script += "bye\nonedspec\nsplot.graphics=\"stdvdm\"\nsplot.options=\"auto\"\n";
    for (bool divided : {true, false}) {
      std::string cursor;
      auto add = [&](const Window& w) {
        const int32_t f = first_pixel(w), l = last_pixel(w);
        cursor += number(wavelength_of(f)) + " " + number(divided ? 1.0 : raw_continuum(f)) + " 1 k\n" +
                  number(wavelength_of(l)) + " " + number(divided ? 1.0 : raw_continuum(l)) + " 1 g\n";
      };
      for (const Window& w : f_key_windows()) add(w);
      for (const Window& w : peak_fit_windows())
        if (w.lines.size() < 2) add(w);
      cursor += "0 0 1 q\n";
      const std::string file = divided ? "div_cur.txt" : "raw_cur.txt";
      telk::testing::write_file(*dir_ / file, cursor);
      for (int s = 0; s < 3; ++s)
        for (int seed = 1; seed <= kSeeds; ++seed) {
          const std::string image = image_name(divided, s, seed);
          script += "splot.save_file=\"" + image + ".log\"\nbplot " + image + " apertures=\"\" band=1 cursor=\"" +
                    file + "\" next_image=\"\" new_image=\"\" overwrite=no spec2=\"\" constant=0 wavelength=0"
                    " linelist=\"\" wstart=0 wend=0 dw=0 boxsize=2\n";
        }
    }
    {
      std::string cursor;
      for (const Line& l : kNarrowLines) {
        const int32_t f = narrow_first(l), e = narrow_last(l);
        cursor += number(wavelength_of(f)) + " " + number(raw_continuum(f)) + " 1 k\n" + number(wavelength_of(e)) +
                  " " + number(raw_continuum(e)) + " 1 g\n";
      }
      telk::testing::write_file(*dir_ / "nar_cur.txt", cursor + "0 0 1 q\n");
      for (int seed = 1; seed <= kNarrowSeeds; ++seed)
        script += "splot.save_file=\"nar" + std::to_string(seed) + ".log\"\nbplot nar" + std::to_string(seed) +
                  " apertures=\"\" band=1 cursor=\"nar_cur.txt\" next_image=\"\" new_image=\"\" overwrite=no"
                  " spec2=\"\" constant=0 wavelength=0 linelist=\"\" wstart=0 wend=0 dw=0 boxsize=2\n";
    }
    iraf_ = telk::testing::run_iraf(script, dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // splot's centres [A] of one image, in the order of its cursor file (NaN where it printed none).
  static std::vector<double> splot_centres(const std::string& image) {
    std::vector<double> c;
    std::istringstream log(telk::testing::read_file(*dir_ / (image + ".log")));
    for (std::string line; std::getline(log, line);) {
      const std::vector<double> v = fixtures::Numbers(line);
      if (v.size() == 7) c.push_back(v[0]);
    }
    return c;
  }

  static SpectrumRecord spectrum(const std::string& image, bool divided) {
    SpectrumSlots loaded;
    int16_t slot = loaded.append_slot();
    EXPECT_TRUE(LoadFitsSpectrum(loaded, slot, *dir_ / (image + ".fits"), {})) << image << "\n" << iraf_.out
                                                                                << iraf_.err;
    SpectrumRecord r = loaded.record(slot);
    r.CurrentOrder = 1;
    r.DividedFlags[1] = divided ? -1 : 0;
    r.ContinuumLevel = 1.0;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = r.PixelCount;
    r.PlotYMax = 1.2;
    return r;
  }

  static telk::testing::ScratchDir* dir_;
  static telk::testing::RunResult iraf_;
};

telk::testing::ScratchDir* LineFitRuleOnIraf::dir_ = nullptr;
telk::testing::RunResult LineFitRuleOnIraf::iraf_;

// The reasons the rule gives; a refusal names one of them.
bool names_a_reason(const std::string& text) {
  for (const char* reason : {"did not converge", "outside the range", "found no line of a width inside the range",
                             "narrower than the spectrum's sampling", "times the range's noise deep"})
    if (text.find(reason) != std::string::npos) return true;
  return false;
}

TEST_F(LineFitRuleOnIraf, TheFKeyStoresOnlyLinesAndNamesWhatItRefuses) {
  TELK_REQUIRE_PEER("irafcl");
  std::vector<Row> rows;
  int lines_seen = 0;
  for (bool divided : {true, false})
    for (int s = 0; s < 3; ++s)
      for (int seed = 1; seed <= kSeeds; ++seed) {
        const std::string image = image_name(divided, s, seed);
        const std::vector<double> splot = splot_centres(image);
        ASSERT_EQ(splot.size(), f_key_windows().size() + 4) << image << "\n" << iraf_.out << iraf_.err;
        for (std::size_t k = 0; k < f_key_windows().size(); ++k) {
          const Window& w = f_key_windows()[k];
          SCOPED_TRACE(image + ", " + w.name);
          SpectrumRecord r = spectrum(image, divided);
          r.Mode = "CALCRVEXACT";
          const int32_t first = first_pixel(w), last = last_pixel(w);
          double lab = w.lines.empty() ? kLineFree_A : w.lines[0].centre_A;
          const GaussProfileOutcome out = FitGaussProfile(r, nullptr, first, last, lab);
          ASSERT_TRUE(out.fit.has_value());
          Row row{divided ? "F key, divided" : "F key, undivided", image, w.name, "", NAN, splot[k]};
          if (out.fit->verdict != GaussFitVerdict::line) {
            // Refused: named with its reason, nothing shown.
            row.verdict = short_verdict(out.refusal);
            EXPECT_TRUE(names_a_reason(out.refusal)) << out.refusal;
            EXPECT_FALSE(out.readout.has_value());
            EXPECT_TRUE(out.fit->curve.empty());
            EXPECT_EQ(r.RvPixel, 0.0);
          } else {
            ++lines_seen;
            const GaussProfileFit& f = *out.fit;
            row.verdict = "line";
            row.centre_A = wavelength_of(f.centre);
            EXPECT_TRUE(out.refusal.empty());
            ASSERT_TRUE(out.readout.has_value());
            // The rule, from the spectrum's own pixels.
            EXPECT_GE(f.centre, first);
            EXPECT_LE(f.centre, last);
            EXPECT_GE(f.half_width, 1.0);
            EXPECT_LE(f.half_width, last - first);
            const double noise = rms_about(r, first, last, divided ? 3 : 5, [&](int32_t p) {
              const double u = (p - f.centre) / f.half_width;
              return f.level_first + f.level_slope * (p - first) - f.depth * std::exp(-kLn2 * u * u);
            });
            EXPECT_GE(std::fabs(f.depth), 3.0 * noise);
          }
          // A line of 50 mA stands 12 to 75 times above the noise and 10 mA lines 5 to 15 times (at S/N 100 and
          // 300): both are lines wherever splot finds them, within a tenth of the line's FWHM of splot's centre
          // (the narrow range too).
          const bool strong = !w.lines.empty() && (w.lines[0].depth >= 0.25 || (w.lines[0].depth >= 0.05 && s > 0));
          if (strong) {
            EXPECT_EQ(out.fit->verdict, GaussFitVerdict::line) << out.refusal;
            EXPECT_NEAR(row.centre_A, splot[k], 0.1 * w.lines[0].fwhm_A);
            EXPECT_NEAR(row.centre_A, w.lines[0].centre_A, 0.1 * w.lines[0].fwhm_A);
          }
          rows.push_back(row);
        }
      }
  EXPECT_GT(lines_seen, 0);
  std::printf("%s", table_text(rows).c_str());
  RecordProperty("f_key_cases", table_text(rows));
}

TEST_F(LineFitRuleOnIraf, PeakFitAndItsDeblendingApplyOnlyLinesAndNameWhatTheyRefuse) {
  TELK_REQUIRE_PEER("irafcl");
  std::vector<Row> rows;
  int applied = 0;
  for (int s = 0; s < 3; ++s)
    for (int seed = 1; seed <= kSeeds; ++seed) {
      const std::string image = image_name(true, s, seed);
      const std::vector<double> splot = splot_centres(image);
      ASSERT_EQ(splot.size(), f_key_windows().size() + 4) << image;
      std::size_t splot_row = f_key_windows().size();
      for (const Window& w : peak_fit_windows())
        for (bool velocity : {false, true}) {
          if (velocity && w.lines.size() > 1) continue;
          SCOPED_TRACE(image + ", " + w.name + (velocity ? ", velocity scale" : ""));
          const double splot_centre = w.lines.size() < 2 ? splot[splot_row] : NAN;
          const double l0 = w.lines.empty() ? kLineFree_A : w.lines[0].centre_A;
          // X of a wavelength on the window's scale.
          auto x_of = [&](double a) { return velocity ? kSpeedOfLightKms * (a - l0) / l0 : a; };
          Bench bench(spectrum(image, true), 0, velocity ? "CALCRVEXACT" : "");
          bench.dialogs.on_unanswered([](const platform::DialogRecord&) {});  // the refusal's message box
          PeakFitHandover& h = bench.shared.handover;
          h.signal_to_noise = 100;  // what the B key hands over for a spectrum without S/N
          h.first_pixel = first_pixel(w);
          h.last_pixel = last_pixel(w);
          h.l0 = velocity ? l0 : 0.0;
          bench.window->load();
          // Dragged as a user would: near each line, a little off in depth and width; on the line-free stretch a
          // dip of a hundredth in its middle.
          if (w.lines.empty()) {
            bench.drag(x_of(kLineFree_A), 0.01, x_of(kLineFree_A + 0.1) - x_of(kLineFree_A));
          } else {
            for (const Line& l : w.lines)
              bench.drag(x_of(l.centre_A + 0.01), 0.9 * l.depth, x_of(l.centre_A + 0.6 * l.fwhm_A) - x_of(l.centre_A));
          }
          const std::vector<Peak> dragged = bench.window->model().peaks;
          ASSERT_EQ(dragged.size(), std::max<std::size_t>(1, w.lines.size()));
          const std::vector<double> curve_before = bench.window->model().model_curve;
          const std::size_t messages_before = bench.dialogs.texts().size();
          const PeakFitOutcome out = bench.window->fit(true);
          ASSERT_TRUE(out.ran);
          const std::vector<Peak>& peaks = bench.window->model().peaks;
          const char* fitter = w.lines.size() > 1 ? "PeakFit, deblending" : velocity ? "PeakFit, velocity scale"
                                                                                      : "PeakFit";
          for (std::size_t i = 0; i < peaks.size(); ++i) {
            Row row{fitter, image, std::string(w.name) + (peaks.size() > 1 ? " #" + std::to_string(i + 1) : ""),
                    "", NAN, i == 0 ? splot_centre : NAN};
            if (!out.applied) {
              // Refused: named with the peak and its reason, said in a message, and nothing stored.
              row.verdict = short_verdict(out.status_text);
              // A singular system (a peak that moves nothing) stops the fit before the rule is asked.
              if (out.status_text != "singular system, fit stopped") {
                EXPECT_TRUE(names_a_reason(out.status_text)) << out.status_text;
                EXPECT_EQ(out.status_text.rfind("Peak ", 0), 0u) << out.status_text;
              }
              EXPECT_EQ(bench.dialogs.texts().size(), messages_before + 1);
              if (bench.dialogs.texts().size() > messages_before) {
                EXPECT_EQ(bench.dialogs.texts().back(), out.status_text);
              }
              EXPECT_EQ(peaks[i].centre, dragged[i].centre);
              EXPECT_EQ(peaks[i].amplitude, dragged[i].amplitude);
              EXPECT_EQ(peaks[i].half_width, dragged[i].half_width);
              EXPECT_EQ(peaks[i].ew, dragged[i].ew);
              EXPECT_EQ(bench.window->model().model_curve, curve_before);
            } else {
              ++applied;
              const Peak& p = peaks[i];
              row.verdict = "line";
              row.centre_A = velocity ? l0 * (1.0 + p.centre / kSpeedOfLightKms) : p.centre;
              // The rule, from the spectrum's own pixels: the window, a pixel, three times the rms of the window's
              // pixels about the stored peaks.
              const double from = x_of(wavelength_of(h.first_pixel)), to = x_of(wavelength_of(h.last_pixel));
              const double pixel = (to - from) / (h.last_pixel - h.first_pixel);
              EXPECT_GE(p.centre, from);
              EXPECT_LE(p.centre, to);
              EXPECT_GE(std::fabs(p.half_width), pixel);
              EXPECT_LE(std::fabs(p.half_width), to - from);
              const SpectrumRecord& r = bench.spectra.record(h.slot);
              const double noise = rms_about(r, h.first_pixel, h.last_pixel, 3 * static_cast<int>(peaks.size()),
                                             [&](int32_t px) {
                                               double level = 1.0;
                                               const double x = x_of(wavelength_of(px));
                                               for (const Peak& q : peaks) {
                                                 const double u = (x - q.centre) / q.half_width;
                                                 level -= q.amplitude * std::exp(-kLn2 * u * u);
                                               }
                                               return level;
                                             });
              EXPECT_GE(std::fabs(p.amplitude), 3.0 * noise);
            }
            // 50 mA, and 10 mA at S/N 100 and 300, and the blend's lines: lines on every seed, within a tenth of
            // their FWHM of the truth and of splot's centre.
            if (!w.lines.empty()) {
              const Line& l = w.lines[std::min(i, w.lines.size() - 1)];
              if (l.depth >= 0.25 || (l.depth >= 0.05 && s > 0) || w.lines.size() > 1) {
                EXPECT_TRUE(out.applied) << out.status_text;
                EXPECT_NEAR(row.centre_A, l.centre_A, 0.1 * l.fwhm_A);
                if (w.lines.size() < 2) {
                  EXPECT_NEAR(row.centre_A, splot_centre, 0.1 * l.fwhm_A);
                }
              }
            }
            rows.push_back(row);
          }
          if (w.lines.size() < 2 && velocity) ++splot_row;
        }
    }
  EXPECT_GT(applied, 0);
  std::printf("%s", table_text(rows).c_str());
  RecordProperty("peak_fit_cases", table_text(rows));
}

// The F key over two half widths each side of a line on an undivided order at S/N 20, ten noise seeds: where splot's
// centres scatter by 0.005 A (0.02 for the broad lines), ours lie within a tenth of the FWHM of the line and of
// splot's, on every seed. (A start level taken as the range's median lies halfway down such a line, and a noise
// spike at the range's end then stood further above it than the line's core below: the fit started there as an
// emission line and, on one seed in ten, settled on a broad profile 0.3 A off the line.)
TEST_F(LineFitRuleOnIraf, TheFKeyOnANarrowRangeOfAnUndividedOrderFindsTheLineOnEverySeed) {
  TELK_REQUIRE_PEER("irafcl");
  std::vector<Row> rows;
  for (int seed = 1; seed <= kNarrowSeeds; ++seed) {
    const std::string image = "nar" + std::to_string(seed);
    const std::vector<double> splot = splot_centres(image);
    ASSERT_EQ(splot.size(), std::size(kNarrowLines)) << image << "\n" << iraf_.out << iraf_.err;
    for (std::size_t k = 0; k < std::size(kNarrowLines); ++k) {
      const Line& l = kNarrowLines[k];
      SCOPED_TRACE(image + ", line at " + number(l.centre_A));
      SpectrumRecord r = spectrum(image, false);
      r.Mode = "CALCRVEXACT";
      double lab = l.centre_A;
      const GaussProfileOutcome out = FitGaussProfile(r, nullptr, narrow_first(l), narrow_last(l), lab);
      ASSERT_TRUE(out.fit.has_value());
      Row row{"F key, narrow, S/N 20", image, "FWHM " + number(l.fwhm_A) + " depth " + number(l.depth),
              out.fit->verdict == GaussFitVerdict::line ? "line" : short_verdict(out.refusal), NAN, splot[k]};
      if (out.fit->verdict == GaussFitVerdict::line) row.centre_A = wavelength_of(out.fit->centre);
      EXPECT_EQ(out.fit->verdict, GaussFitVerdict::line) << out.refusal;
      EXPECT_NEAR(row.centre_A, l.centre_A, 0.1 * l.fwhm_A);
      EXPECT_NEAR(row.centre_A, splot[k], 0.1 * l.fwhm_A);
      rows.push_back(row);
    }
  }
  std::printf("%s", table_text(rows).c_str());
  RecordProperty("f_key_narrow_cases", table_text(rows));
}

}  // namespace line_fit_rule_iraf
}  // namespace telk::specbench
