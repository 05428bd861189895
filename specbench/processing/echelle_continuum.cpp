/*
 * Normalises the orders of an echelle spectrum by estimating each order's continuum from its own
 * upper envelope. EchelleContinuumWindow turns its text boxes into settings, checks that the
 * record can be filtered, applies a flat field if asked, and hands flux and wavelengths to
 * ComputeEchelleContinuum. That function works on its own matrices and returns the result of every
 * stage, so the record changes only when start copies the flux back. TraceUpperEnvelope serves
 * twice, first on the median-filtered flux and later on the ratio of that flux to the continuum.
 * The resulting continuum is then sampled at regular pixels and saved as marks, where the count
 * box sets the spacing.
 */
#include "specbench/processing/echelle_continuum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/number_text.hpp"
#include "numlib/include/continuum.h"
#include "numlib/include/running_filters.h"
#include "numlib/include/telk95.h"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kEchelleContinuumSection = "AutoContinuum";
// Half-widths in pixels. With kContinuumRadius at 141, start refuses orders of 282 pixels or fewer
// whatever the boxes say.
constexpr int16_t kNoiseRadius = 21, kRefineNoiseRadius = 11, kContinuumRadius = 141;
// The progress text spells out "of 5" for the passes across orders, so it has to change together
// with kAcrossPasses.
constexpr int kAcrossPasses = 5, kFitPasses = 4, kRefinePasses = 10;
constexpr int32_t kRefineWidth = 700, kRefineStep = 200;
// The scale serves both the wavelengths (0.0001 Angstrom units) and the stored flux. Floor times
// scale is 1, which keeps the stored flux from being zero where it is later a divisor.
constexpr double kScale = 10000.0, kFloor = 0.0001;

// The library's filters on row `o` of matrices of N pixels.
void smoo(const Matrix<double>& src, Matrix<double>& dst, int32_t n, int16_t orders, int32_t o, int16_t h) {
  SMOO(src.data(), dst.data(), &n, &orders, &o, &h);
}
void sigmap(const Matrix<double>& src, Matrix<double>& dst, int32_t n, int16_t orders, int32_t o, int16_t h) {
  SIGMAP(src.data(), dst.data(), &n, &orders, &o, &h);
}

// A view, not a copy: pixel x of the 1-based matrix is at index x - 1 of the span.
std::span<const double> row(const Matrix<double>& m, int32_t o) { return {m.line(as_index(o)), m.size1()}; }
// Expects exactly one value per pixel; TraceUpperEnvelope meets this on its early return too.
void set_row(Matrix<double>& m, int32_t o, const std::vector<double>& v) {
  std::copy(v.begin(), v.end(), m.line(as_index(o)));
}

// A box read as a number rounded halves to even, raised to `minimum` and lowered to `maximum`; a corrected value
// is written back into the box.
int32_t box_value(std::string& box, int32_t minimum, int32_t maximum = 2000000000) {
  const double v = text::leading_number(text::trim_blanks(box));
  // A value that is not finite counts as 0 and then meets the limits like any other. Clamping to
  // 2e9 before rounding keeps the result within 32 bits.
  const double r = std::isfinite(v) ? static_cast<double>(text::round_half_even(std::clamp(v, -2.0e9, 2.0e9))) : 0.0;
  // A box within its limits keeps its text: "15.4" gives 15 but still reads "15.4", while "7" with
  // a minimum of 11 is rewritten as "11".
  if (r >= minimum && r <= maximum) return static_cast<int32_t>(r);
  const int32_t corrected = r < minimum ? minimum : maximum;
  box = std::to_string(corrected);
  return corrected;
}

// The first order (1-based) holding a wavelength >= lambda (Angstrom); 0 when none does.
int32_t first_order_reaching(const Matrix<int32_t>& wavelengths, double lambda) {
  // When lambda falls in a gap between orders, the next order that reaches it is returned,
  // provided wavelengths grow with the order index.
  for (std::size_t o = 1; o <= wavelengths.size2(); ++o) {
    const int32_t* w = wavelengths.line(o);
    for (std::size_t x = 0; x < wavelengths.size1(); ++x)
      if (w[x] / kScale >= lambda) return static_cast<int32_t>(o);
  }
  return 0;
}

}  // namespace

std::vector<double> TraceUpperEnvelope(std::span<const double> s, std::span<const double> sm,
                                       std::span<const double> sigma, int32_t width, int32_t step) {
  const int32_t n = static_cast<int32_t>(s.size());
  // The row needs at least 11 pixels because its last ten are seeded from pixel n - 10, which must
  // exist.
  if (n < 11 || width < 1 || step < 1) return std::vector<double>(s.begin(), s.end());
  // 1-based views.
  std::vector<double> e(as_index(n) + 2, 0.0);
  auto S = [&](int32_t x) { return s[as_index(x - 1)]; };
  auto Sm = [&](int32_t x) { return sm[as_index(x - 1)]; };
  auto Sg = [&](int32_t x) { return sigma[as_index(x - 1)]; };
  for (int32_t x = 1; x <= n - 10; ++x) e[as_index(x)] = S(x);
  // The last ten source values are not used, so a noisy edge cannot become a peak. For n = 100,
  // pixels 91 to 100 all take S(90).
  for (int32_t x = n - 9; x <= n; ++x) e[as_index(x)] = S(n - 10);
  double a = 0.0;
  for (int32_t x = 1; x <= 10; ++x) a += S(x);
  a /= 10.0;
  e[1] = a;
  // A window covers q + 1 to q + w. The pair d and anchor is the start of the next line segment, p
  // the highest pixel found, and f the peak of the first window.
  int32_t d = 1, q = 1, p = 1, f = 1, w = width;
  double anchor = a;
  // Each window before the last moves q forward by at least one pixel, and the cap bounds the work
  // when peaks lie close to the window start.
  for (int window = 1; window <= 1000; ++window) {
    int spikes = 0;
    bool last = false;
    double best = 0.0;
    for (;;) {
      best = -2.0e9;
      // The sum is taken in 64 bits because the width box may hold up to 2000000000. With n =
      // 4000, q = 3500 and w = 600, the window is cut to 500 pixels and becomes the last.
      if (int64_t{q} + w > n) {
        w = n - q;
        last = true;
      }
      // The window's first pixel unless a higher one is found (values that are not numbers never are), so that
      // the trace always moves forward.
      if (w > 0) p = q + 1;
      for (int32_t x = q + 1; x <= q + w; ++x) {
        if (e[as_index(x)] > best) {
          best = e[as_index(x)];
          p = x;
        }
      }
      // Example: a peak of 130 over a smoothed value of 100 with sigma 20 stands out by 30, so it
      // becomes the mean of its neighbours, say 106, and the search repeats. After nine
      // replacements the next peak is accepted as it is, which ends the loop.
      if (spikes < 9 && e[as_index(p)] - Sm(p) >= Sg(p)) {
        // A spike: replaced by the mean of its neighbours (the point past the last pixel counts as the last).
        e[as_index(p)] = (e[as_index(p - 1)] + e[as_index(std::min(p + 1, n))]) / 2.0;
        ++spikes;
        continue;
      }
      break;
    }
    // The peak is lowered so that the line runs nearer the middle of the noise than its top.
    best -= 2.0 * Sg(p);
    // q equals 1 in the first window only, so f stays at that window's peak for the flattening at
    // the end.
    if (q == 1) f = p;
    // An empty last window leaves p at d, and the test then avoids a division by zero. Example:
    // from anchor 100 at d = 201 to 160 at p = 501, pixel 301 gets 100 + 100 * 60 / 300 = 120.
    if (p > d) {
      for (int32_t x = q + 1; x <= std::min(q + w, p); ++x)
        e[as_index(x)] = anchor + (x - d) * (best - anchor) / (p - d);
    }
    // Outside the first and last peaks there is nothing to interpolate between, so the envelope is
    // held constant there.
    if (last) {
      for (int32_t x = 1; x <= f; ++x) e[as_index(x)] = e[as_index(f)];
      for (int32_t x = p + 1; x <= n; ++x) e[as_index(x)] = e[as_index(p)];
      break;
    }
    // The step stops at the peak, so the new anchor lies on the line just drawn and not on a
    // source pixel beyond it. With step 200 and q = 1, a peak at 451 moves q to 201, but a peak at
    // 121 moves it to 121.
    q += std::min(step, p - q);
    d = q;
    anchor = e[as_index(q)];
  }
  return std::vector<double>(e.begin() + 1, e.begin() + 1 + n);
}

// The caller must already have ruled out rows too short for the filters and pixels without a
// finite value; neither is checked here.
EchelleContinuumStages ComputeEchelleContinuum(const Matrix<float>& flux, const Matrix<int32_t>& wavelengths,
                                               const EchelleContinuumSettings& settings,
                                               const std::function<void(const std::string&)>& log) {
  auto say = [&log](const std::string& t) {
    if (log) log(t);
  };
  EchelleContinuumStages st;
  const int32_t n = static_cast<int32_t>(flux.size1());
  const int32_t m = static_cast<int32_t>(flux.size2());
  // The row filters and the polynomial fit take the order count as a 16-bit number.
  const auto orders = static_cast<int16_t>(std::min<int32_t>(m, 32767));
  const std::size_t N = as_index(n), M = as_index(m);

  say("\n Spectrum buffering ... ");
  Matrix<double> raw(N, M), med(N, M), sm(N, M), res(N, M), sigma(N, M), env(N, M), cont(N, M), tmp(N, M),
      fit(N, M), q(N, M), nrm(N, M);
  Matrix<int32_t> pix(N, M);
  for (std::size_t o = 1; o <= M; ++o)
    for (std::size_t x = 1; x <= N; ++x) {
      raw(x, o) = flux(x, o);
      // Every order gets the pixel numbers 1 to N as the abscissae of the polynomial fit.
      pix(x, o) = static_cast<int32_t>(x);
    }
  say(" Done \n");

  say(" Median filtering... \n");
  {
    const auto h = static_cast<int16_t>(std::min(settings.median_radius, 32767));
    // Scratch space for the median filter, one place per pixel of its window: radius 15 needs 31.
    std::vector<double> window(as_index(2 * h + 1));
    const int32_t size = 2 * h + 1;
    for (int32_t o = 1; o <= m; ++o) {
      MEDIANFILTER(raw.data(), med.data(), &n, &orders, &o, &h, window.data(), &size);
      say(std::to_string(o) + ",");
    }
  }
  say("\n Done \n");
  st.median = med;

  say(" The first attempt... \n");
  const auto along = static_cast<int16_t>(std::min(settings.along_radius, 32767));
  for (int32_t o = 1; o <= m; ++o) {
    smoo(med, sm, n, orders, o, along);
    // What the smoothing removed is taken as noise, and its local spread becomes the threshold of
    // the envelope's spike test.
    for (std::size_t x = 1; x <= N; ++x) res(x, as_index(o)) = med(x, as_index(o)) - sm(x, as_index(o));
    sigmap(res, sigma, n, orders, o, kNoiseRadius);
    set_row(env, o, TraceUpperEnvelope(row(med, o), row(sm, o), row(sigma, o), settings.envelope_width,
                                       settings.envelope_step));
    // The envelope is a chain of straight segments; this wide smoothing rounds its corners.
    smoo(env, cont, n, orders, o, kContinuumRadius);
    say(std::to_string(o) + ",");
  }
  say("\n Done \n");
  st.first = cont;

  // The first continuum is kept unchanged as a separate input of SMOO2 while cont is raised in
  // place by the passes.
  const Matrix<double> cont1 = cont;
  say(" Smoothing in cross-dispersion direction... \n");
  for (int pass = 1; pass <= kAcrossPasses; ++pass) {
    const int16_t one = 1;
    for (int32_t x = 1; x <= n; ++x) {
      SMOO2(cont.data(), tmp.data(), &x, &n, &m, &one, cont1.data());
      // The continuum can only rise here: 950 beside a smoothed 1000 becomes 1000, while 1050
      // stays. An order pulled down by a broad absorption is thus lifted towards its neighbours.
      for (std::size_t o = 1; o <= M; ++o) cont(as_index(x), o) = std::max(cont(as_index(x), o), tmp(as_index(x), o));
    }
    say(std::to_string(pass) + " of 5\n");
  }
  say(" Done \n");
  st.across = cont;

  say(" The second attempt... \n");
  {
    int32_t k = settings.power + 2, x1 = settings.x1, x2 = settings.x2;
    for (int32_t o = 1; o <= m; ++o) {
      // Each pass fits the continuum already raised by the one before, so dips below the
      // polynomial are filled step by step while higher parts stay.
      for (int pass = 1; pass <= kFitPasses; ++pass) {
        // The failure state outlives a call, so it is cleared first; otherwise an earlier failure
        // would be taken for one of this fit.
        telk95_clear_failure();
        LCD(pix.data(), cont.data(), fit.data(), const_cast<int32_t*>(&n), const_cast<int16_t*>(&orders), &k, &o, &x1,
            &x2);
        // A range the polynomial cannot be fitted to leaves the continuum as it is.
        if (telk95_failed()) break;
        for (std::size_t x = 1; x <= N; ++x)
          cont(x, as_index(o)) = std::max(cont(x, as_index(o)), fit(x, as_index(o)));
      }
      telk95_clear_failure();
      for (std::size_t x = 1; x <= N; ++x) {
        const double c = cont(x, as_index(o));
        // The ratio uses the median-filtered flux, so that refinement sees less noise, while the
        // normalised flux uses the original pixels. A zero continuum gives 0, which the floor
        // lifts at the end.
        q(x, as_index(o)) = c != 0.0 ? med(x, as_index(o)) / c : 0.0;
        nrm(x, as_index(o)) = c != 0.0 ? flux(x, as_index(o)) / c : 0.0;
      }
      say(std::to_string(o) + ",");
    }
  }
  say("\n Done \n");
  st.second = cont;
  st.ratio = q;

  if (settings.improve) {
    std::vector<bool> refined(M + 1, false);
    // These reuse the storage of two matrices whose contents are no longer needed after the second
    // attempt.
    Matrix<double>& u = tmp;
    Matrix<double>& v = fit;
    for (std::size_t k = 0; k < kRefinementRanges.size(); ++k) {
      say(" Improving... Attempt " + std::to_string(k + 1) + " of 6 \n");
      RefinedRange& range = st.ranges[k];
      range.first = first_order_reaching(wavelengths, kRefinementRanges[k][0]);
      if (range.first == 0) continue;  // no order reaches the range
      // Both ends use the same search. If order 12 is the first to reach 4180 and order 15 the
      // first to reach 4290, orders 12 to 15 are refined.
      range.last = first_order_reaching(wavelengths, kRefinementRanges[k][1]);
      if (range.last == 0) range.last = m;  // the range runs past the last order
      for (int32_t o = range.first; o <= range.last; ++o) {
        if (refined[as_index(o)]) continue;
        smoo(q, sm, n, orders, o, 1);
        for (std::size_t x = 1; x <= N; ++x) res(x, as_index(o)) = q(x, as_index(o)) - sm(x, as_index(o));
        sigmap(res, sigma, n, orders, o, kRefineNoiseRadius);
        // The ratio lies near 1 where the continuum already fits, so its envelope shows the error
        // that remains.
        set_row(env, o, TraceUpperEnvelope(row(q, o), row(sm, o), row(sigma, o), kRefineWidth, kRefineStep));
        smoo(q, u, n, orders, o, 1);
        smoo(env, v, n, orders, o, kContinuumRadius);
      }
      for (int32_t o = range.first; o <= range.last; ++o) {
        if (refined[as_index(o)]) continue;
        // Neighbouring ranges can share an order. Dividing it a second time would apply the same
        // correction twice.
        refined[as_index(o)] = true;
        for (int pass = 1; pass <= kRefinePasses; ++pass) {
          // Raising the ratio to its smoothed envelope and smoothing again lets v climb over
          // absorption lines, which would otherwise pull it down.
          for (std::size_t x = 1; x <= N; ++x) u(x, as_index(o)) = std::max(u(x, as_index(o)), v(x, as_index(o)));
          smoo(u, v, n, orders, o, kContinuumRadius);
        }
        // Only the normalised flux takes the correction; the second and ratio stages keep their
        // values from before the refinement.
        for (std::size_t x = 1; x <= N; ++x) nrm(x, as_index(o)) /= v(x, as_index(o));
      }
    }
  }
  st.normalized = nrm;

  st.final_continuum.resize(N, M);
  st.flux.resize(N, M);
  for (std::size_t o = 1; o <= M; ++o)
    for (std::size_t x = 1; x <= N; ++x) {
      double value = nrm(x, o);
      // Written as a negated comparison so that NaN also falls to the floor.
      if (!(value > kFloor)) value = kFloor;
      const double stored = static_cast<double>(text::round_half_even(std::min(kScale * value, 2.0e9)));
      // Computed from the rounded flux, so continuum times stored flux over 10000 gives the input
      // back. Example: flux 5000 with nrm 0.8 is stored as 8000 and yields a continuum of 6250.
      st.final_continuum(x, o) = flux(x, o) * kScale / stored;
      st.flux(x, o) = static_cast<float>(stored);
    }
  say("\n Spectrum is normalized. \n");
  return st;
}

std::vector<int32_t> ContinuumMarkPositions(int32_t pixel_count, int32_t count) {
  int32_t nm = std::max(count, 3);
  float e = static_cast<float>(pixel_count - 20) / static_cast<float>(nm);
  // For 80 pixels and 30 marks the spacing is 2, so the count drops to 15 and the spacing becomes
  // 4.
  while (e < 3.0f && nm > 1) {
    nm /= 2;
    e = static_cast<float>(pixel_count - 20) / static_cast<float>(nm);
  }
  // A step of at least 1 makes the loop below end. For 4096 pixels and 30 marks, e is 135.87 and s
  // is 136, giving 30 marks from 10 to 3954; rows under 20 pixels give none.
  const auto s = std::max<int64_t>(text::round_half_even(e), 1);
  std::vector<int32_t> xs;
  for (int64_t x = 10; x <= pixel_count - 10; x += s) xs.push_back(static_cast<int32_t>(x));
  return xs;
}

EchelleContinuumWindow::EchelleContinuumWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs,
                                               std::filesystem::path ini)
    : records_(records), slot_(slot), dialogs_(dialogs), ini_(std::move(ini)) {
  const platform::Profile p = platform::Profile::load(ini_);
  if (const auto stored = p.find(kEchelleContinuumSection, "Marks"); stored && !stored->empty()) marks = *stored;
}

void EchelleContinuumWindow::append(const std::string& text) {
  log_ += text;
  // The callback runs in the middle of a computation, each time a piece of log text arrives.
  if (yield_) yield_();
}

EchelleContinuumSettings EchelleContinuumWindow::correct_boxes() {
  EchelleContinuumSettings s;
  const int32_t n = records_.record(slot_).PixelCount;
  // The library's running filters take their half-widths as 16-bit numbers.
  s.median_radius = box_value(median, 11, 32767);
  s.along_radius = box_value(along, 1, 32767);
  s.envelope_width = box_value(width, 100);
  s.envelope_step = box_value(step, 50);
  s.power = box_value(power, 2);
  s.x1 = box_value(x1, 1);
  // There is no practical lower limit here; only the upper end is tied to the order length below.
  s.x2 = box_value(x2, std::numeric_limits<int32_t>::min());
  if (s.x2 > n) {
    s.x2 = n;
    x2 = std::to_string(n);
  }
  // Called for its correction of the box text alone; save_marks reads the number from the box
  // again.
  box_value(marks, 3);
  s.improve = improve;
  return s;
}

bool EchelleContinuumWindow::flat_field() {
  SpectrumRecord& r = records_.record(slot_);
  platform::FileRequest request;
  request.title = " Choose Flat Field spectrum";
  request.filter = "All Files (*.*)|*.*|200 Files (*.200)|*.200";
  request.filter_index = 2;
  request.must_exist = true;
  request.folder = std::filesystem::path(r.FilePath).parent_path();
  request.default_name = r.DivisorPath;
  const platform::FileAnswer chosen = dialogs_.open_file(request);
  if (chosen.cancelled()) {
    dialogs_.message("Flat fielding is not performed");
    return false;
  }
  // Set before the division, which receives the record and not a path. The choice is also offered
  // as the default name next time, even if the division fails.
  r.DivisorPath = chosen.path.string();
  const std::string mode = max_whole ? "WHOLE" : "ORDER";
  append(max_whole ? "\n Flat fielding (general MAX method)... \n" : "\n Flat fielding (single orders MAX method)... \n");
  if (const Result done = DivideWholeSpectrum(r, mode, false); !done) {
    // A flat field that does not fit the spectrum ends the run with the spectrum as it was.
    dialogs_.message(done.message(), "ERROR");
    return false;
  }
  // The classic spectrum holds whole numbers.
  for (std::size_t o = 1; o <= r.Flux.size2(); ++o)
    for (std::size_t x = 1; x <= r.Flux.size1(); ++x)
      r.Flux(x, o) = static_cast<float>(text::round_half_even(r.Flux(x, o)));
  return true;
}

bool EchelleContinuumWindow::start(const std::function<void()>& yield) {
  // A second run would normalise flux that is already normalised. A refused start leaves ran_
  // false and can be repeated.
  if (ran_) return false;
  yield_ = yield;
  // Each refusal below must show the buttons again before it returns, or the window would be left
  // without any.
  start_visible_ = advanced_visible_ = cancel_visible_ = false;
  const EchelleContinuumSettings settings = correct_boxes();
  // The running filters need more pixels than their windows: a row they cannot filter would stay empty and turn
  // the whole order into the floor value.
  const int32_t radius = std::max({settings.median_radius, settings.along_radius, int32_t{kContinuumRadius}});
  if (records_.record(slot_).PixelCount <= 2 * radius) {
    dialogs_.message("The orders are too short for the filters: they need more than " + std::to_string(2 * radius) +
                     " pixels. Nothing is changed.");
    start_visible_ = advanced_visible_ = cancel_visible_ = true;
    return false;
  }
  // The filters and fits of a run carry a NaN pixel (a gap the reduction left) into whole rows and orders, and the
  // stored flux would be made up there: the run needs a value in every pixel, and names the first order without.
  {
    const SpectrumRecord& r = records_.record(slot_);
    for (int16_t o = 1; o <= r.OrderCount; ++o) {
      const float* f = r.Flux.line(as_index(o));
      const auto nan_pixels = static_cast<int32_t>(
          std::count_if(f, f + r.PixelCount, [](float v) { return !std::isfinite(v); }));
      if (nan_pixels == 0) continue;
      dialogs_.message("Order " + std::to_string(o) + ": " + NanPixelsText(nan_pixels, 1, r.PixelCount) +
                       ": the automatic continuum needs a value in every pixel. Nothing is changed.");
      start_visible_ = advanced_visible_ = cancel_visible_ = true;
      return false;
    }
  }
  // Comes after the other checks because it alters the flux, so that a refusal by them leaves the
  // spectrum untouched.
  if (!flat_fielded && !flat_field()) {
    start_visible_ = advanced_visible_ = cancel_visible_ = true;
    return false;
  }
  SpectrumRecord& r = records_.record(slot_);
  stages_ = ComputeEchelleContinuum(r.Flux, r.Wavelength, settings, [this](const std::string& t) { append(t); });
  r.Flux = stages_.flux;
  append(" Saving continuum marks...\n");
  // The spectrum is normalised either way; a failed write of the marks is said, not followed by "Done.".
  append(save_marks(stages_.final_continuum) ? " Done. \n" : " The continuum marks could not all be saved. \n");
  // The flags are indexed by order number from 1, hence one place more than there are orders.
  if (r.DividedFlags.size() <= as_index(r.OrderCount)) r.DividedFlags.resize(as_index(r.OrderCount) + 1, 0);
  if (r.SavedFlags.size() <= as_index(r.OrderCount)) r.SavedFlags.resize(as_index(r.OrderCount) + 1, 0);
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    r.DividedFlags[as_index(o)] = -1;
    // The flux in memory is new, so each order is marked as not saved.
    r.SavedFlags[as_index(o)] = 0;
  }
  ran_ = true;
  cancel_visible_ = true;
  return true;
}

std::string PrepareContinuumMarksFile(SpectrumSlots& records, int16_t slot) {
  SpectrumRecord& r = records.record(slot);
  std::string path = ContinuumMarksPath(r.FilePath);
  MarksFileWithContent(path, r.OrderCount);
  return path;
}

bool EchelleContinuumWindow::save_marks(const Matrix<double>& cfin) {
  const std::string path = PrepareContinuumMarksFile(records_, slot_);
  const SpectrumRecord& r = records_.record(slot_);
  const std::vector<int32_t> xs = ContinuumMarkPositions(r.PixelCount, box_value(marks, 3));
  const auto count = static_cast<int32_t>(xs.size());
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    if (skip_existing) {
      // An order whose marks cannot be read, or that has none, is written like a new one.
      const auto stored = ReadOrderMarksFile(path, o, r.OrderCount);
      if (stored && stored.value().count > 0.0f) continue;
    }
    // Place 0 is unused to suit the 1-based sort; subspan(1) drops it again for writing.
    std::vector<float> x(as_index(count) + 1, 0.0f), y(as_index(count) + 1, 0.0f);
    for (int32_t i = 1; i <= count; ++i) {
      x[as_index(i)] = static_cast<float>(xs[as_index(i - 1)]);
      y[as_index(i)] = static_cast<float>(cfin(as_index(xs[as_index(i - 1)]), as_index(o)));
    }
    QuickSortPairsSingle(count, x, y);
    const Result written = WriteOrderMarksFile(path, records_, slot_, o, static_cast<float>(count),
                                               std::span<const float>(x).subspan(1), std::span<const float>(y).subspan(1));
    // The first failure ends the saving: orders already written keep their new marks, and the
    // marks count is not stored.
    if (!written) {
      dialogs_.message(written.message());
      return false;
    }
  }
  // Loaded afresh so that only this key changes in the current contents. A failed save is reported
  // but does not count as a failure of the marks.
  platform::Profile ini = platform::Profile::load(ini_);
  ini.set(kEchelleContinuumSection, "Marks", std::string(text::trim_blanks(marks)));
  if (const Result saved = ini.save(); !saved) dialogs_.message(saved.message());
  return true;
}

void RunEchelleContinuumCommand(SpectrumSlots& records, int16_t slot, bool& modal_busy,
                                const std::function<void()>& show) {
  PrepareContinuumMarksFile(records, slot);
  // The flag covers the window's lifetime only if show returns after the window has closed.
  modal_busy = true;
  if (show) show();
  modal_busy = false;
}

}  // namespace telk::specbench
