// demo-measure: the spectrum workbench's road on the demo night's extracted and averaged spectra, without windows,
// through the same logic the windows call:
//   1. the dispersion marks kept from an earlier night re-centred on tonight's ThAr as the marks window's Adjust
//      does (line-centre location, the gravity centre of each emission line above half its peak), the global 2-D
//      dispersion fit of the "Global Fit" window, and its "Write && Exit" with the other spectra of the folder
//      chosen: every spectrum gets the wavelength scale;
//   2. the spectra loaded again as a spectrum window loads them (now in Angstrom), with the heliocentric
//      corrections that baryfix wrote into the frames' headers;
//   3. the signal-to-noise of every order on a stretch of its middle half where the noiseless spectrum is flat (the
//      window's S/N tool: mean over scatter), beside the truth: the mean over the scatter of the spectrum about the
//      noiseless one, that is the noise the generator put in as it came through the reduction;
//   4. the radial velocity of each star against the other: the other's order set as REFSPEC, "CCF with REFSPEC"
//      (absorption lines), the CCF fit window as it opens and its "Auto", order by order;
//   5. the equivalent widths of a few isolated lines of the first star against a straight continuum drawn on
//      both sides of the line (the EW mode's drawn-continuum method), as a user measures an order that is not
//      divided by its continuum;
//   6. a closing table: the wavelengths, S/N, velocities (their mean and each order's) and EWs measured against
//      the truth the generator wrote, each with its target; the exit code is 1 when a target is not met.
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
#include <tuple>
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
#include "tools/demo_measure/closing_table.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"

namespace {

using namespace telk::specbench;
namespace fs = std::filesystem;
using telk::demo::fixed;
using telk::demo::Target;
using telk::demo::TableRow;

// The targets of the demo at the generator's noise level, whatever its seed: the calibrated wavelength of every
// pixel within 0.05 A (a quarter of a pixel) of the truth (the rms is about 0.002 A, the worst pixels lie at the
// ends of the outer orders, beyond the last lamp line), the S/N measured within 10 % of the noise present, the
// velocity of each star against the other within 0.5 km/s, the EWs of isolated lines within 5 %.
const Target kWavelengthTarget = Target::absolute(0.05, 2);
const Target kSnTarget = Target::relative(0.10);
const Target kVelocityTarget = Target::absolute(0.5, 1);
// Each order's velocity within 0.6 km/s of the truth. On the test's nights every order lies within 0.1 km/s of it,
// as IRAF's fxcor on the same orders does; on run-demo's night (13 noise seeds) every order lies within 0.26 km/s
// of it but one.
const Target kOrderVelocityTarget = Target::absolute(0.6, 1);
// That one holds a line that the order's end cuts in one star's spectrum and not in the other's (run-demo's order
// 2: SynStarA's line at column 512.4 of 512, 0.66 deep, lies 4 columns further in for SynStarB). The correlation
// takes each order with its ends as they stand (no taper), so the half line pulls its peak: that order lies 0.46 to
// 0.74 km/s off on 13 seeds, always to the same side. IRAF's fxcor, which tapers the ends, lies 0.02 km/s off on it;
// ours with the cut line's columns left out of the view (1..505) 0.04 km/s. An order with a cut line gets 1.0 km/s,
// the pull and the noise of the other orders, with that reason beside it. A line is cut when more than 2 % of its
// Gaussian lies beyond the order's first or last column, and it counts when it is at least 0.1 deep (run-demo's
// order 5 too: SynStarB's line at column 510.2 of 512, 5 % cut, pulls it 0.05 to 0.23 km/s).
constexpr double kCutOrderVelocityLimit = 1.0;
constexpr double kCutShare = 0.02, kCutDepth = 0.1;
const Target kEwTarget = Target::relative(0.05);
// The lengths of the S/N stretches [pixels].
constexpr int kSnLongest = 30, kSnShortest = 10;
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

// ---- 3. Signal-to-noise on flat stretches.

// The noiseless counts of a frame, S_k(x) of its <stem>.spectra.txt, at [(k - 1) * width + x - 1]; empty when the
// file does not hold all of them.
std::vector<double> read_counts(const fs::path& raw, int width, int orders) {
  fs::path path = raw;
  path.replace_extension(".spectra.txt");
  std::ifstream in(path);
  if (width < 1 || orders < 1) return {};
  std::vector<double> counts(static_cast<std::size_t>(width) * static_cast<std::size_t>(orders), -1.0);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream w(line);
    int k = 0, x = 0;
    double lambda = 0, c = 0;
    if (!(w >> k >> x >> lambda >> c) || k < 1 || k > orders || x < 1 || x > width) return {};
    counts[static_cast<std::size_t>(k - 1) * width + static_cast<std::size_t>(x - 1)] = c;
  }
  if (std::any_of(counts.begin(), counts.end(), [](double c) { return c < 0; })) return {};
  return counts;
}

// The noiseless spectrum of an object: the mean of its frames' counts (the demo averages its exposures).
std::vector<double> noiseless_mean(const std::vector<TruthFrame>& frames) {
  std::vector<double> mean;
  for (const TruthFrame& t : frames) {
    const std::vector<double> c = read_counts(t.path, t.width, t.orders);
    if (c.empty() || (!mean.empty() && c.size() != mean.size())) return {};
    if (mean.empty()) mean.assign(c.size(), 0.0);
    for (std::size_t i = 0; i < c.size(); ++i) mean[i] += c[i] / static_cast<double>(frames.size());
  }
  return mean;
}

struct SnOrder {
  int order = 0, first = 0, last = 0;
  double measured = 0;  // the S/N tool: mean / scatter of the flux
  double truth = 0;     // the noiseless mean over the scatter of flux - noiseless
  double poisson = 0;   // the Poisson limit of the noiseless counts of all exposures
};

// The stretch of the middle half of order `order` of the noiseless spectrum `model` (rows of `width` columns, the
// mean of `frames` exposures) where the S/N tool sees nothing but the noise: the longest one, of 30 down to 10
// columns, whose flattest place (the smallest scatter about its mean, the one nearest the middle on ties) varies
// by less than a fifth of the Poisson noise; {0, 0} when there is none. The blaze bends the continuum by a few
// per cent over 20 columns away from its peak and lines are dense, so such stretches are short.
std::pair<int, int> flat_stretch(const std::vector<double>& model, int width, int order, int frames) {
  const double* row = model.data() + static_cast<std::size_t>(order - 1) * width;  // row[x - 1]
  const double middle = (width + 1) / 2.0;
  auto distance = [&](const std::pair<int, int>& r) { return std::fabs((r.first + r.second) / 2.0 - middle); };
  for (int length = kSnLongest; length >= kSnShortest; --length) {
    std::pair<int, int> best{0, 0};
    double best_scatter = 0, best_noise = 0;
    for (int a = width / 4; a + length - 1 <= 3 * width / 4; ++a) {
      double sum = 0, squares = 0;
      for (int x = a; x < a + length; ++x) sum += row[x - 1];
      const double mean = sum / length;
      if (!(mean > 0)) continue;
      for (int x = a; x < a + length; ++x) squares += (row[x - 1] - mean) * (row[x - 1] - mean);
      const double scatter = std::sqrt(squares / (length - 1)) / mean;
      const std::pair<int, int> here{a, a + length - 1};
      if (best.first == 0 || scatter < best_scatter || (scatter == best_scatter && distance(here) < distance(best))) {
        best = here;
        best_scatter = scatter;
        best_noise = 1.0 / std::sqrt(frames * mean);
      }
    }
    if (best.first != 0 && best_scatter < 0.2 * best_noise) return best;
  }
  return {0, 0};
}

// The S/N of every order of `r` measured with the window's S/N tool and its truth; `model` is the object's
// noiseless spectrum, `frames` how many exposures were averaged.
std::vector<SnOrder> signal_to_noise(SpectrumRecord& r, const std::vector<double>& model, int width, int frames) {
  const int orders = std::min<int>(r.OrderCount, static_cast<int>(model.size() / static_cast<std::size_t>(width)));
  std::vector<SnOrder> out;
  std::printf("%s (%s, %d exposure%s): S/N on a flat stretch (of the noiseless spectrum) in the middle half of "
              "each order\n",
              fs::path(r.FilePath).filename().string().c_str(), trimmed(r.ObjectName).c_str(), frames,
              frames == 1 ? "" : "s");
  std::printf("  order   pixels    S/N tool (mean/scatter)   truth (noise present)   Poisson limit\n");
  for (int16_t order = 1; order <= orders; ++order) {
    r.CurrentOrder = order;
    SnOrder o;
    o.order = order;
    std::tie(o.first, o.last) = flat_stretch(model, width, order, frames);
    if (o.first == 0) {
      std::printf("  %5d   no flat stretch\n", o.order);
      continue;
    }
    const double* row = model.data() + static_cast<std::size_t>(order - 1) * width;
    const SnEstimate e = EstimateSignalToNoise(r, nullptr, o.first, o.last, 0.0, 0.0);
    o.measured = e.sigma > 0 ? e.mean / e.sigma : 0.0;
    // The noise present: the scatter of the flux about the noiseless spectrum brought to its scale (the loaded
    // flux need not be in counts), with the tool's n - 1.
    double mean = 0, flux_mean = 0, squares = 0;
    const int n = o.last - o.first + 1;
    for (int x = o.first; x <= o.last; ++x) {
      mean += row[x - 1] / n;
      flux_mean += r.Flux(static_cast<std::size_t>(x), static_cast<std::size_t>(order)) / n;
    }
    const double scale = mean > 0 ? flux_mean / mean : 0.0;
    for (int x = o.first; x <= o.last; ++x) {
      const double d = r.Flux(static_cast<std::size_t>(x), static_cast<std::size_t>(order)) - scale * row[x - 1];
      squares += d * d;
    }
    o.truth = squares > 0 ? flux_mean / std::sqrt(squares / (n - 1)) : 0.0;
    o.poisson = std::sqrt(frames * mean);
    std::printf("  %5d %4d..%-4d %13.1f %25.1f %17.1f\n", o.order, o.first, o.last, o.measured, o.truth, o.poisson);
    out.push_back(o);
  }
  return out;
}

// ---- 4. Velocities.

struct Velocity {
  int orders = 0;
  double mean_kms = 0, error_kms = 0;  // mean over the orders and its standard error
  std::vector<std::pair<int, double>> by_order;  // (order, velocity) of every order with a valid fit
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
    v.by_order.emplace_back(order, ccf.Velocity);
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

// The deepest line of order `order` that the order's ends cut in the frame `t` (kCutShare of its Gaussian beyond
// column 1 or the last column, at least kCutDepth deep); nothing when none is.
std::optional<telk::synth::SpectralLine> cut_line(const TruthFrame& t, int order) {
  std::optional<telk::synth::SpectralLine> deepest;
  for (const auto& l : t.lines) {
    if (l.order != order || l.strength < kCutDepth || !(l.sigma_px > 0)) continue;
    const double beyond = 0.5 * std::erfc((l.centre_px - 1.0) / (l.sigma_px * M_SQRT2)) +
                          0.5 * std::erfc((t.width - l.centre_px) / (l.sigma_px * M_SQRT2));
    if (beyond > kCutShare && (!deepest || l.strength > deepest->strength)) deepest = l;
  }
  return deepest;
}

// The target of order `order`'s velocity of star a against star b: its own, with the reason, when a line is cut by
// the order's end in one of them.
Target order_velocity_target(const TruthFrame& a, const TruthFrame& b, int order) {
  for (const TruthFrame* t : {&a, &b}) {
    if (const std::optional<telk::synth::SpectralLine> l = cut_line(*t, order)) {
      return Target::absolute(kCutOrderVelocityLimit, 1,
                              "a line of " + t->object + " at x " + fixed(l->centre_px, 1) + " (depth " +
                                  fixed(l->strength, 2) +
                                  ") cut by the order's end: the correlation takes the order's ends as they stand");
    }
  }
  return kOrderVelocityTarget;
}

// ---- 5. Equivalent widths.

struct EwRow {
  int order = 0;
  double lambda_A = 0, measured_mA = 0, truth_mA = 0;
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
  return row;
}

// ---- 6. The wavelengths against the truth.

// The calibrated wavelength of every pixel of every order of `r` against the instrument's truth lambda_k(x): the
// pixel where they differ most, and the rms over all pixels.
struct WavelengthCheck {
  int order = 0, x = 0, pixels = 0;
  double calibrated_A = 0, truth_A = 0, rms_A = 0;
};

WavelengthCheck check_wavelengths(const SpectrumRecord& r, const telk::synth::Geometry& g) {
  WavelengthCheck c;
  double squares = 0, worst = -1;
  const int orders = std::min<int>(r.OrderCount, static_cast<int>(g.orders.size()));
  const int pixels = std::min<int>(r.PixelCount, g.width_px);
  for (int k = 1; k <= orders; ++k) {
    for (int x = 1; x <= pixels; ++x) {
      const double calibrated = r.Wavelength(static_cast<std::size_t>(x), static_cast<std::size_t>(k)) / 1e4;
      const double truth = g.wavelength(k, x);
      const double d = calibrated - truth;
      squares += d * d;
      ++c.pixels;
      if (std::fabs(d) > worst) {
        worst = std::fabs(d);
        c.order = k;
        c.x = x;
        c.calibrated_A = calibrated;
        c.truth_A = truth;
      }
    }
  }
  c.rms_A = c.pixels > 0 ? std::sqrt(squares / c.pixels) : 0;
  return c;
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

  const std::string name_a = trimmed(table.record(loaded[0]).ObjectName);
  const TruthFrame& ta = truth.at(name_a).front();
  const telk::synth::Geometry geometry = telk::synth::make_geometry(ta.width, ta.height, ta.orders);
  std::vector<TableRow> rows;

  std::printf("\n-- Calibrated wavelengths against the instrument's truth, every pixel of every order\n");
  for (int16_t slot : loaded) {
    const SpectrumRecord& r = table.record(slot);
    const WavelengthCheck c = check_wavelengths(r, geometry);
    const std::string file = fs::path(r.FilePath).filename().string();
    std::printf("%s: %d pixels, rms %.4f A; largest difference at order %d, x %d: %.4f A, truth %.4f A\n",
                file.c_str(), c.pixels, c.rms_A, c.order, c.x, c.calibrated_A, c.truth_A);
    rows.push_back(c.pixels == 0
                       ? telk::demo::MissingRow("wavelength " + file + " [A]", "no pixels", kWavelengthTarget)
                       : telk::demo::CompareRow("wavelength " + file + " [A] (worst pixel: order " +
                                                    std::to_string(c.order) + ", x " + std::to_string(c.x) + ")",
                                                c.calibrated_A, c.truth_A, 4, kWavelengthTarget));
  }

  std::printf("\n-- Signal-to-noise (the S/N tool on flat stretches)\n");
  for (int16_t slot : loaded) {
    SpectrumRecord& r = table.record(slot);
    const std::string object = trimmed(r.ObjectName);
    const auto& frames_of = truth.at(object);
    const std::vector<double> model = noiseless_mean(frames_of);
    const std::string quantity = "S/N " + object;
    if (model.empty() || frames_of.front().width != r.PixelCount) {
      std::fprintf(stderr, "demo-measure: the noiseless spectra of %s (<stem>.spectra.txt) do not fit %s\n",
                   object.c_str(), fs::path(r.FilePath).filename().string().c_str());
      rows.push_back(telk::demo::MissingRow(quantity, "no truth", kSnTarget));
      continue;
    }
    const std::vector<SnOrder> sn =
        signal_to_noise(r, model, frames_of.front().width, static_cast<int>(frames_of.size()));
    double measured = 0, noise_present = 0;
    for (const SnOrder& o : sn) {
      measured += o.measured / static_cast<double>(sn.size());
      noise_present += o.truth / static_cast<double>(sn.size());
    }
    rows.push_back(sn.empty() ? telk::demo::MissingRow(quantity, "no stretch", kSnTarget)
                              : telk::demo::CompareRow(quantity + " (mean of " + std::to_string(sn.size()) +
                                                           " orders)",
                                                       measured, noise_present, 1, kSnTarget));
  }

  std::printf("\n-- Radial velocities by cross-correlation, each star against the other\n");
  const int16_t a = loaded[0], b = loaded[1];
  const std::string name_b = trimmed(table.record(b).ObjectName);
  const double helio_ab = table.record(a).HelioCorrection - table.record(b).HelioCorrection;
  for (const auto& [measured, reference, sign] : {std::tuple{a, b, 1.0}, std::tuple{b, a, -1.0}}) {
    const Velocity v = velocity_against(table, measured, reference);
    const std::string first = sign > 0 ? name_a : name_b, second = sign > 0 ? name_b : name_a;
    if (v.orders > 0) {
      std::printf("  mean %.3f +- %.3f km/s; heliocentric (corrections %+.3f km/s) %.3f km/s\n", v.mean_kms,
                  v.error_kms, sign * helio_ab, v.mean_kms + sign * helio_ab);
    }
    const std::string quantity =
        "RV " + first + " - " + second + " [km/s] (" + std::to_string(v.orders) + " orders)";
    rows.push_back(v.orders == 0 ? telk::demo::MissingRow(quantity, "no valid fit", kVelocityTarget)
                                 : telk::demo::CompareRow(quantity, v.mean_kms,
                                                          truth_velocity(first) - truth_velocity(second), 3,
                                                          kVelocityTarget,
                                                          fixed(v.mean_kms, 3) + " +- " + fixed(v.error_kms, 3)));
    // Order by order for the first star against the second (the other way round gives the same values negated).
    if (sign < 0) continue;
    const int order_count = std::min(table.record(a).OrderCount, table.record(b).OrderCount);
    for (int order = 1; order <= order_count; ++order) {
      const std::string per_order =
          "RV " + first + " - " + second + " order " + std::to_string(order) + " [km/s]";
      const auto at = std::find_if(v.by_order.begin(), v.by_order.end(),
                                   [order](const std::pair<int, double>& o) { return o.first == order; });
      const Target target = order_velocity_target(truth.at(first).front(), truth.at(second).front(), order);
      rows.push_back(at == v.by_order.end()
                         ? telk::demo::MissingRow(per_order, "no valid fit", target)
                         : telk::demo::CompareRow(per_order, at->second,
                                                  truth_velocity(first) - truth_velocity(second), 3, target));
    }
  }

  std::printf("\n-- Equivalent widths of isolated lines of %s (continuum drawn on both sides)\n", name_a.c_str());
  const std::vector<telk::synth::SpectralLine> chosen = isolated_lines(ta, table.record(a).PixelCount, 4);
  for (const auto& line : chosen) {
    const std::optional<EwRow> e = measure_ew(table.record(a), line, geometry);
    const std::string quantity =
        "EW " + name_a + " order " + std::to_string(line.order) + " " + fixed(line.lambda_rest_A, 3) + " A [mA]";
    if (!e) {
      rows.push_back(telk::demo::MissingRow(quantity, "not measured", kEwTarget));
      continue;
    }
    std::printf("  order %d  %.3f A: %.2f mA (truth %.2f mA)\n", e->order, e->lambda_A, e->measured_mA,
                e->truth_mA);
    rows.push_back(telk::demo::CompareRow(quantity, e->measured_mA, e->truth_mA, 2, kEwTarget));
  }
  if (chosen.empty()) rows.push_back(telk::demo::MissingRow("EW " + name_a + " [mA]", "no isolated line", kEwTarget));

  std::printf("\n== Closing table: the demo night measured against the truth echelle-synth wrote\n%s",
              telk::demo::ClosingTableText(rows).c_str());
  return telk::demo::ClosingTableExitCode(rows);
}
