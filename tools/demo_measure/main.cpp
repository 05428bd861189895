// demo-measure: the spectrum workbench's road on the demo night's extracted and averaged spectra, without windows,
// through the same logic the windows call:
//   1. the dispersion marks kept from an earlier night re-centred on tonight's ThAr as the marks window's Adjust
//      does (line-centre location, the gravity centre of each emission line above half its peak), the global 2-D
//      dispersion fit of the "Global Fit" window, and its "Write && Exit" with the other spectra of the folder
//      chosen: every spectrum gets the wavelength scale;
//   2. the spectra loaded again as a spectrum window loads them (now in Angstrom), with the heliocentric
//      corrections that baryfix wrote into the frames' headers;
//   3. the signal-to-noise of every order on a stretch without lines near the order's middle (the window's S/N
//      tool: mean over scatter), beside the Poisson limit of the averaged counts;
//   4. the radial velocity of each star against the other: the other's order set as REFSPEC, "CCF with REFSPEC"
//      (absorption lines), the CCF fit window as it opens and its "Auto", order by order;
//   5. the equivalent widths of a few isolated lines of the first star against a straight continuum drawn on
//      both sides of the line (the EW mode's drawn-continuum method), as a user measures an order that is not
//      divided by its continuum;
//   6. a closing table: everything measured against the truth the generator wrote, with the targets.
// A developer tool for tools/run-demo and its test, not part of the suite.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/checked_integer.hpp"
#include "common/fits_header.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/ew_measurement.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/global_fit.hpp"
#include "specbench/processing/line_centre_hooks.hpp"
#include "specbench/processing/line_list_marks.hpp"
#include "specbench/velocity/ccf_fit_window.hpp"
#include "specbench/window/spectrum_overlays.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"

namespace {

using namespace telk::specbench;
namespace fs = std::filesystem;

constexpr double kC = 299792.458;
// The targets of the demo at the generator's noise level.
constexpr double kRmsTarget_A = 0.005;
constexpr double kVelocityTarget_kms = 0.5;
constexpr double kEwTarget = 0.05;
// The degrees of the global fit: the lamp's m lambda is quadratic along the order and goes with 1/m across.
constexpr const char* kByX = "3";
constexpr const char* kByOrder = "3";
// The gravity-centre window of the line-centre location [pixels], about twice the lamp lines' FWHM.
constexpr int kCentreWindow = 7;
// The level at which Adjust cuts a lamp line (the marks window's level box, 0.5 .. 0.9, 0.7 when first opened).
// The lamp lines span only 2.5 px (FWHM): cut at 70 % of the peak, the core holds one or two pixels and its
// gravity centre moves with the line's place within its pixel by up to 0.035 px (0.025 px rms, about 0.005 A
// here); cut at half the peak, by 0.006 px rms.
constexpr double kAdjustLevel = 0.5;

const char kUsage[] =
    "usage: demo-measure --thar THAR.fits --marks MARKS.txt --frame RAW.fits... SPECTRUM.fits...\n"
    "  THAR.fits    the extracted (averaged) lamp spectrum; its marks list THAR.txt and solution THAR.glb are\n"
    "               written beside it, and the wavelength scale into it and into every SPECTRUM\n"
    "  MARKS.txt    dispersion marks from an earlier night: order,\"x\",\"lambda\" a line\n"
    "  RAW.fits     the raw star frames the spectra came from (echelle-synth: OBJECT, SYNVELO and their\n"
    "               <stem>.lines.txt are the truth)\n"
    "  SPECTRUM     the averaged star spectra, one per object, in the folder of THAR.fits\n";

std::string fixed(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

bool load(SpectrumSlots& table, int16_t& slot, const fs::path& path) {
  std::vector<std::string> messages;
  SpectrumLoadContext context;
  context.show = [&](std::string_view text) { messages.emplace_back(text); };
  slot = table.append_slot();
  if (!LoadFitsSpectrum(table, slot, path, context)) {
    std::fprintf(stderr, "demo-measure: %s was not loaded%s%s\n", path.string().c_str(),
                 messages.empty() ? "" : ": ", messages.empty() ? "" : messages.front().c_str());
    return false;
  }
  SpectrumRecord& r = table.record(slot);
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = r.PixelCount;
  return true;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- Truth of the generator.

struct TruthFrame {
  fs::path path;
  std::string object;
  double velocity_kms = 0;
  int width = 0, height = 0, orders = 0;
  std::vector<telk::synth::SpectralLine> lines;
};

std::optional<TruthFrame> read_truth(const fs::path& raw) {
  const telk::fits::HeaderCards h = telk::fits::read_header(raw);
  if (!h.ok()) return std::nullopt;
  TruthFrame t;
  t.path = raw;
  t.object = trimmed(h.quoted("OBJECT").value_or(""));
  t.velocity_kms = h.number("SYNVELO").value_or(0);
  // A count no int holds (1E30) makes the file no frame of the generator.
  const auto count = [&h](const char* key) { return telk::text::checked_integer<int>(h.number(key).value_or(0)); };
  const auto width = count("NAXIS1"), height = count("NAXIS2"), orders = count("SYNORDS");
  if (!width || !height || !orders) return std::nullopt;
  t.width = *width;
  t.height = *height;
  t.orders = *orders;
  fs::path lines = raw;
  lines.replace_extension(".lines.txt");
  std::ifstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream w(line);
    telk::synth::SpectralLine l;
    if (w >> l.order >> l.centre_px >> l.lambda_obs_A >> l.lambda_rest_A >> l.strength >> l.sigma_px)
      t.lines.push_back(l);
  }
  if (t.object.empty() || t.orders < 1 || t.lines.empty()) return std::nullopt;
  return t;
}

// ---- 1. Dispersion.

struct Dispersion {
  int marks = 0, centred = 0, kept = 0;
  double rms_A = 0, err_A = 0;
  double shift_px = 0;  // mean move of the marks onto tonight's lines
  bool ok = false;
};

Dispersion fit_dispersion(const fs::path& thar, const fs::path& marks_path, const std::vector<fs::path>& spectra) {
  Dispersion d;
  SpectrumSlots table;
  int16_t slot = 0;
  if (!load(table, slot, thar)) return d;
  SpectrumRecord& r = table.record(slot);
  const std::vector<GlobalFitKnot> earlier = ReadGlobalFitKnots(marks_path);
  d.marks = static_cast<int>(earlier.size());
  // The gravity centre of an emission line is taken above the plot's lower edge: the lamp's weak continuum
  // lies near zero after the bias, so the view's floor is 0.
  r.PlotYMin = 0;
  std::string list;
  double moved = 0;
  const LineCentreFn locate = LineCentreLocator();
  for (const GlobalFitKnot& k : earlier) {
    if (k.order < 1 || k.order > r.OrderCount) continue;
    r.CurrentOrder = k.order;
    const double x = AdjustedMarkX(r, k.x_px, kCentreWindow, kAdjustLevel, locate);
    // A mark that found no line of its own (moved by more than two pixels) is left out.
    if (!(std::fabs(x - k.x_px) <= 2.0)) continue;
    ++d.centred;
    moved += x - k.x_px;
    list += std::to_string(k.order) + ",\"" + fixed(x, 4) + "\",\"" + fixed(k.lambda_A, 4) + "\"\r\n";
  }
  d.shift_px = d.centred > 0 ? moved / d.centred : 0;
  fs::path list_path = thar;
  list_path.replace_extension(".txt");
  if (const telk::Result w = telk::write_file_atomically(list_path, list); !w) {
    std::fprintf(stderr, "demo-measure: %s\n", w.message().c_str());
    return d;
  }
  std::printf("%s: %d marks from %s, %d re-centred on tonight's lines (Adjust, level %.1f; mean move %+.3f px) "
              "into %s\n",
              thar.filename().string().c_str(), d.marks, marks_path.filename().string().c_str(), d.centred,
              kAdjustLevel, d.shift_px, list_path.filename().string().c_str());

  telk::platform::ScriptedDialogs dialogs;
  int16_t by_x = 3, by_order = 3;
  GlobalFitWindow window(table, slot, dialogs, by_x, by_order);
  window.load();
  window.Text1 = kByX;
  window.Text2 = kByOrder;
  if (!window.globalFit()) {
    std::fprintf(stderr, "demo-measure: the global fit failed\n");
    for (const auto& m : dialogs.records()) std::fprintf(stderr, "  %s\n", m.text.c_str());
    return d;
  }
  double squares = 0;
  for (double v : window.residuals()) squares += v * v;
  d.kept = static_cast<int>(window.residuals().size());
  d.rms_A = d.kept > 0 ? std::sqrt(squares / d.kept) : 0;
  d.err_A = window.solution().err_A;
  std::printf("global fit ByX=%s ByOrder=%s on %d knots (%d clipped): rms %.5f A, mean |residual| %.5f A, "
              "absolute order of order 1: %d\n",
              kByX, kByOrder, d.kept, d.centred - d.kept, d.rms_A, d.err_A, static_cast<int>(window.solution().g));
  window.Check1 = true;
  std::vector<std::string> chosen;
  for (const fs::path& s : spectra) chosen.push_back(s.filename().string());
  const std::size_t before = dialogs.records().size();
  dialogs.answer(telk::platform::Answer::OK);  // the window's summary of the solution it writes
  window.writeAndExit(chosen);
  for (std::size_t i = before; i < dialogs.records().size(); ++i) {
    const std::string& t = dialogs.records()[i].text;
    if (t.rfind("ByX=", 0) == 0) continue;  // the window's summary of the solution it writes
    std::fprintf(stderr, "demo-measure: %s\n", t.c_str());
  }
  std::printf("wavelength scale written into %s", thar.filename().string().c_str());
  for (const fs::path& s : spectra) std::printf(" %s", s.filename().string().c_str());
  std::printf("\n");
  d.ok = true;
  return d;
}

// ---- 3. Signal-to-noise on line-free stretches.

// The stretch of the order the S/N is measured on: of the runs of at least 16 columns in the middle half of the
// order that no line of the truth deeper than 0.5 % comes nearer than four of its sigmas, the one nearest the
// order's middle (where the blaze is flattest), cut to at most 30 columns about its own middle.
std::optional<std::pair<int, int>> line_free_stretch(const TruthFrame& t, int order, int pixels) {
  std::vector<bool> touched(static_cast<std::size_t>(pixels) + 2, false);
  for (const auto& l : t.lines) {
    if (l.order != order || l.strength < 0.005) continue;
    const int a = static_cast<int>(std::floor(l.centre_px - 4 * l.sigma_px)),
              b = static_cast<int>(std::ceil(l.centre_px + 4 * l.sigma_px));
    for (int x = std::max(a, 1); x <= std::min(b, pixels); ++x) touched[static_cast<std::size_t>(x)] = true;
  }
  std::optional<std::pair<int, int>> best;
  const double middle = (pixels + 1) / 2.0;
  auto distance = [&](const std::pair<int, int>& r) { return std::fabs((r.first + r.second) / 2.0 - middle); };
  for (int x = pixels / 4, start = 0; x <= 3 * pixels / 4 + 1; ++x) {
    const bool free = x <= 3 * pixels / 4 && !touched[static_cast<std::size_t>(x)];
    if (free && start == 0) start = x;
    if (free || start == 0) continue;
    std::pair<int, int> run{start, x - 1};
    start = 0;
    if (run.second - run.first + 1 < 16) continue;
    const int excess = run.second - run.first + 1 - 30;
    if (excess > 0) run = {run.first + excess / 2, run.first + excess / 2 + 29};
    if (!best || distance(run) < distance(*best)) best = run;
  }
  return best;
}

// `frames`: how many exposures were averaged; the Poisson S/N of their mean is sqrt(frames x mean counts).
void signal_to_noise(SpectrumRecord& r, const TruthFrame& truth, int frames) {
  std::printf("%s (%s, %d exposure%s): S/N on a line-free stretch near the middle of each order\n",
              fs::path(r.FilePath).filename().string().c_str(), trimmed(r.ObjectName).c_str(), frames,
              frames == 1 ? "" : "s");
  std::printf("  order   pixels    S/N (mean/scatter, the S/N tool)   Poisson limit\n");
  for (int16_t order = 1; order <= r.OrderCount; ++order) {
    r.CurrentOrder = order;
    const auto stretch = line_free_stretch(truth, order, r.PixelCount);
    if (!stretch) {
      std::printf("  %5d   no line-free stretch\n", static_cast<int>(order));
      continue;
    }
    const SnEstimate e = EstimateSignalToNoise(r, nullptr, stretch->first, stretch->second, 0.0, 0.0);
    std::printf("  %5d %4d..%-4d %12.1f %30.1f\n", static_cast<int>(order), stretch->first, stretch->second,
                e.sigma > 0 ? e.mean / e.sigma : 0.0, std::sqrt(std::max(0.0, frames * e.mean)));
  }
}

// ---- 4. Velocities.

struct Velocity {
  int orders = 0;
  double mean_kms = 0, error_kms = 0;  // mean over the orders and its standard error
};

Velocity velocity_against(SpectrumSlots& table, int16_t measured, int16_t reference) {
  Velocity v;
  std::vector<double> values;
  SpectrumRecord& m = table.record(measured);
  SpectrumRecord& ref = table.record(reference);
  std::printf("%s against %s, order by order (CCF with REFSPEC, the CCF fit window's load and Auto)\n",
              trimmed(m.ObjectName).c_str(), trimmed(ref.ObjectName).c_str());
  std::printf("  order  velocity [km/s]    FWHM [km/s]\n");
  for (int16_t order = 1; order <= std::min(m.OrderCount, ref.OrderCount); ++order) {
    m.CurrentOrder = ref.CurrentOrder = order;
    RefspecRecord refspec;
    SetAsRefspec(ref, reference, refspec, nullptr);
    CcfResult ccf;
    telk::platform::ScriptedDialogs dialogs;
    double last_velocity = 0;
    CcfFitWindow window(ccf, table, refspec, dialogs, last_velocity,
                        [](std::string_view s) { return static_cast<int>(7 * s.size()); });
    window.load(100, measured);
    window.auto_fit();
    if (!ccf.FitValid || !dialogs.records().empty()) {
      std::printf("  %5d  no valid fit%s%s\n", static_cast<int>(order), dialogs.records().empty() ? "" : ": ",
                  dialogs.records().empty() ? "" : dialogs.records().front().text.c_str());
      continue;
    }
    std::printf("  %5d  %8.3f +- %5.3f  %8.2f\n", static_cast<int>(order), ccf.Velocity, ccf.VelocityError,
                ccf.FwhmKms);
    values.push_back(ccf.Velocity);
  }
  v.orders = static_cast<int>(values.size());
  if (values.empty()) return v;
  for (double x : values) v.mean_kms += x;
  v.mean_kms /= v.orders;
  double squares = 0;
  for (double x : values) squares += (x - v.mean_kms) * (x - v.mean_kms);
  v.error_kms = v.orders > 1 ? std::sqrt(squares / (v.orders - 1) / v.orders) : 0;
  return v;
}

// ---- 5. Equivalent widths.

struct EwRow {
  int order = 0;
  double lambda_A = 0, measured_mA = 0, truth_mA = 0;
  bool ok = false;
};

// Up to `count` lines of the truth, one an order from the middle orders out, that stand alone: depth 0.25..0.7,
// 40 columns from the order's ends, and no other line deeper than 0.5 % within eight sigmas of both.
std::vector<telk::synth::SpectralLine> isolated_lines(const TruthFrame& t, int pixels, int count) {
  std::vector<telk::synth::SpectralLine> chosen;
  std::vector<int> orders;
  for (int k = 1; k <= t.orders; ++k) orders.push_back(k);
  std::stable_sort(orders.begin(), orders.end(), [&](int a, int b) {
    return std::abs(2 * a - t.orders - 1) < std::abs(2 * b - t.orders - 1);
  });
  for (int order : orders) {
    if (static_cast<int>(chosen.size()) >= count) break;
    const telk::synth::SpectralLine* best = nullptr;
    for (const auto& l : t.lines) {
      if (l.order != order || l.strength < 0.25 || l.strength > 0.7 || l.centre_px < 40 ||
          l.centre_px > pixels - 40)
        continue;
      bool alone = true;
      for (const auto& o : t.lines)
        if (&o != &l && o.order == order && o.strength >= 0.005 &&
            std::fabs(o.centre_px - l.centre_px) < 8 * (o.sigma_px + l.sigma_px))
          alone = false;
      if (alone && (!best || l.strength > best->strength)) best = &l;
    }
    if (best) chosen.push_back(*best);
  }
  return chosen;
}

// The continuum a user draws under an isolated line: a straight line through the mean flux of nine pixels
// outside each end of the integration window, which reaches 3.5 sigmas of the line on each side (the line's
// visible extent; 99.95 % of its width lies inside).
std::optional<EwRow> measure_ew(SpectrumRecord& r, const telk::synth::SpectralLine& line,
                                const telk::synth::Geometry& g) {
  EwRow row;
  row.order = line.order;
  row.lambda_A = line.lambda_rest_A;
  // The truth: the integral of depth x Gaussian, in Angstrom through the order's dispersion at the line.
  row.truth_mA = 1000.0 * line.strength * line.sigma_px * std::sqrt(2 * M_PI) * g.dispersion(line.order, line.centre_px);
  r.CurrentOrder = static_cast<int16_t>(line.order);
  const double half = 3.5 * line.sigma_px;
  double xa = std::round(line.centre_px - half), xb = std::round(line.centre_px + half);
  auto mean_flux = [&](double from, double to) {
    double s = 0;
    int n = 0;
    for (int x = static_cast<int>(from); x <= static_cast<int>(to); ++x) {
      if (x < 1 || x > r.PixelCount) continue;
      s += r.Flux(static_cast<std::size_t>(x), static_cast<std::size_t>(line.order));
      ++n;
    }
    return n > 0 ? s / n : 0.0;
  };
  const double ya = mean_flux(xa - 8, xa), yb = mean_flux(xb, xb + 8);
  const EwBegin begin = BeginMeasureEwAgainstDrawnContinuum(r, nullptr, xa, xb, ya, yb);
  if (!begin.pending) {
    std::fprintf(stderr, "demo-measure: no EW at %.3f A: %s\n", line.lambda_rest_A, begin.message.c_str());
    return std::nullopt;
  }
  row.measured_mA = 1000.0 * begin.pending->w;
  row.ok = std::fabs(row.measured_mA / row.truth_mA - 1.0) < kEwTarget;
  return row;
}

// ---- 6. The closing table.

void table_row(const std::string& what, const std::string& measured, const std::string& truth,
               const std::string& difference, const std::string& target, bool ok) {
  std::printf("%-44s %16s %10s %10s %14s  %s\n", what.c_str(), measured.c_str(), truth.c_str(), difference.c_str(),
              target.c_str(), ok ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path thar, marks;
  std::vector<fs::path> frames, spectra;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((args[i] == "--thar" || args[i] == "--marks" || args[i] == "--frame") && i + 1 < args.size()) {
      const fs::path p = fs::absolute(args[i + 1]).lexically_normal();
      if (args[i] == "--thar") thar = p;
      else if (args[i] == "--marks") marks = p;
      else frames.push_back(p);
      ++i;
    } else if (!args[i].empty() && args[i][0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      spectra.push_back(fs::absolute(args[i]).lexically_normal());
    }
  }
  if (thar.empty() || marks.empty() || frames.empty() || spectra.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  for (const auto* group : {&frames, &spectra})
    for (const fs::path& f : *group)
      if (!fs::is_regular_file(f)) {
        std::fprintf(stderr, "demo-measure: no file %s\n", f.string().c_str());
        return 1;
      }
  for (const fs::path& f : {thar, marks})
    if (!fs::is_regular_file(f)) {
      std::fprintf(stderr, "demo-measure: no file %s\n", f.string().c_str());
      return 1;
    }
  for (const fs::path& s : spectra)
    if (s.parent_path() != thar.parent_path()) {
      std::fprintf(stderr, "demo-measure: the spectra must lie in the folder of %s (the global fit writes its "
                           "scale into the files of that folder)\n", thar.filename().string().c_str());
      return 2;
    }

  // The truth per object: the velocity averaged over its frames (equal exposures), its lines from its first frame.
  std::map<std::string, std::vector<TruthFrame>> truth;
  for (const fs::path& f : frames) {
    std::optional<TruthFrame> t = read_truth(f);
    if (!t) {
      std::fprintf(stderr, "demo-measure: %s is no echelle-synth star frame with its lines file\n", f.string().c_str());
      return 1;
    }
    truth[t->object].push_back(*t);
  }
  auto truth_velocity = [&](const std::string& object) {
    const auto& list = truth.at(object);
    double s = 0;
    for (const auto& t : list) s += t.velocity_kms;
    return s / static_cast<double>(list.size());
  };

  std::printf("-- Dispersion solution from the ThAr (line-centre location, Global Fit, Write && Exit)\n");
  const Dispersion dispersion = fit_dispersion(thar, marks, spectra);
  if (!dispersion.ok) return 1;

  std::printf("\n-- The spectra in Angstrom, with the heliocentric corrections of their headers\n");
  SpectrumSlots table;
  std::vector<int16_t> loaded;
  for (const fs::path& s : spectra) {
    int16_t slot = 0;
    if (!load(table, slot, s)) return 1;
    const SpectrumRecord& r = table.record(slot);
    const std::string object = trimmed(r.ObjectName);
    if (!truth.count(object)) {
      std::fprintf(stderr, "demo-measure: no raw frame of %s was given\n", object.c_str());
      return 1;
    }
    if (!OrderHasWavelengthScale(r, 1)) {
      std::fprintf(stderr, "demo-measure: %s\n", NoWavelengthScaleMessage(r.FilePath).c_str());
      return 1;
    }
    std::printf("%s (%s): order 1 %.3f..%.3f A, order %d %.3f..%.3f A; HJD %.5f, heliocentric correction "
                "%+.3f km/s\n",
                s.filename().string().c_str(), object.c_str(), r.Wavelength(1, 1) / 1e4,
                r.Wavelength(static_cast<std::size_t>(r.PixelCount), 1) / 1e4, static_cast<int>(r.OrderCount),
                r.Wavelength(1, static_cast<std::size_t>(r.OrderCount)) / 1e4,
                r.Wavelength(static_cast<std::size_t>(r.PixelCount), static_cast<std::size_t>(r.OrderCount)) / 1e4,
                r.HjdObs, r.HelioCorrection);
    loaded.push_back(slot);
  }

  std::printf("\n-- Signal-to-noise (the S/N tool on line-free stretches)\n");
  for (int16_t slot : loaded) {
    SpectrumRecord& r = table.record(slot);
    const auto& frames_of = truth.at(trimmed(r.ObjectName));
    signal_to_noise(r, frames_of.front(), static_cast<int>(frames_of.size()));
  }

  std::printf("\n-- Radial velocities by cross-correlation, each star against the other\n");
  const int16_t a = loaded[0], b = loaded[1];
  const std::string name_a = trimmed(table.record(a).ObjectName), name_b = trimmed(table.record(b).ObjectName);
  const Velocity ab = velocity_against(table, a, b);
  const Velocity ba = velocity_against(table, b, a);
  const double helio_ab = table.record(a).HelioCorrection - table.record(b).HelioCorrection;

  std::printf("\n-- Equivalent widths of isolated lines of %s (continuum drawn on both sides)\n", name_a.c_str());
  const TruthFrame& ta = truth.at(name_a).front();
  const telk::synth::Geometry geometry = telk::synth::make_geometry(ta.width, ta.height, ta.orders);
  std::vector<EwRow> ews;
  for (const auto& line : isolated_lines(ta, table.record(a).PixelCount, 4)) {
    const std::optional<EwRow> row = measure_ew(table.record(a), line, geometry);
    if (row) {
      std::printf("  order %d  %.3f A: %.2f mA (truth %.2f mA)\n", row->order, row->lambda_A, row->measured_mA,
                  row->truth_mA);
      ews.push_back(*row);
    }
  }

  std::printf("\n== Closing table: the demo night measured against the truth echelle-synth wrote\n");
  std::printf("%-44s %16s %10s %10s %14s\n", "quantity", "measured", "truth", "difference", "target");
  table_row("wavelength solution rms [A] (" + std::to_string(dispersion.kept) + " lamp lines)",
            fixed(dispersion.rms_A, 5), "0", fixed(dispersion.rms_A, 5), "< " + fixed(kRmsTarget_A, 3),
            dispersion.rms_A < kRmsTarget_A);
  for (const auto& [v, first, second, sign] :
       {std::tuple{ab, name_a, name_b, 1.0}, std::tuple{ba, name_b, name_a, -1.0}}) {
    const double t = truth_velocity(first) - truth_velocity(second);
    const bool ok = v.orders > 0 && std::fabs(v.mean_kms - t) < kVelocityTarget_kms;
    table_row("RV " + first + " - " + second + " [km/s] (" + std::to_string(v.orders) + " orders)",
              fixed(v.mean_kms, 3) + " +- " + fixed(v.error_kms, 3), fixed(t, 3), fixed(v.mean_kms - t, 3),
              "|d| < " + fixed(kVelocityTarget_kms, 1), ok);
    std::printf("%-44s %16s\n", ("  heliocentric, corrections " + fixed(sign * helio_ab, 3) + " km/s").c_str(),
                fixed(v.mean_kms + sign * helio_ab, 3).c_str());
  }
  for (const EwRow& e : ews)
    table_row("EW " + name_a + " order " + std::to_string(e.order) + " " + fixed(e.lambda_A, 3) + " A [mA]",
              fixed(e.measured_mA, 2), fixed(e.truth_mA, 2),
              (e.measured_mA >= e.truth_mA ? "+" : "") + fixed(100 * (e.measured_mA / e.truth_mA - 1), 1) + " %",
              "|d| < " + fixed(100 * kEwTarget, 0) + " %", e.ok);
  if (ews.empty()) table_row("EW " + name_a + " [mA]", "no isolated line", "", "", "", false);
  return 0;
}
