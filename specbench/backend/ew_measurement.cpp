/*
 * Measures equivalent widths on one order of a spectrum, in two steps. A Begin function checks the
 * window, integrates the flux or a hand-drawn profile against a continuum, finds centroid and
 * half-depth width, and returns an EwPending with the prompt texts. FinishMeasureEw takes that
 * pending result with the answer and the possibly edited width, adds errors, label and clipboard
 * texts, and on "YES" writes the side files. Both steps share the SpectrumRecord, so a pending
 * result must be finished on the record it was begun on. The Gaussian estimate is complete in one
 * call and writes no file.
 */
#include "specbench/backend/ew_measurement.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <utility>

#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/ew_database_grid.hpp"
#include "specbench/backend/ew_list_files.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rv_support.hpp"

namespace telk::specbench {
namespace {

using text::format_pattern;
using text::right_align;
using text::trim_blanks;

std::string right_aligned_number(double value, const char* pattern, std::size_t width,
                                 text::FloatWidth fw = text::FloatWidth::Double) {
  return right_align(trim_blanks(format_pattern(value, pattern, fw)), width);
}

// A view of one order that the measuring code reads instead of the raw arrays. It keeps a
// reference, so the record must outlive it. Pixel and order numbers count from 1 and are used
// directly as array indices.
struct Order {
  Order(const SpectrumRecord& record, int16_t order, int32_t pixels) : r(record), o(order), n(pixels) {}
  const SpectrumRecord& r;
  int16_t o;
  int32_t n;
  // The flux of pixels bridged_first.. with its NaN pixels bridged (bridge_nan_pixels), read in place of the stored
  // flux there.
  std::vector<double> bridged;
  int32_t bridged_first = 0;
  // Wavelengths are stored as integers in units of 0.0001 A, so 50001234 is 5000.1234 A. Sums
  // below take differences of these integers and divide by 10000 at the end.
  int32_t L(int32_t i) const { return r.Wavelength(static_cast<std::size_t>(i), static_cast<std::size_t>(o)); }
  // An empty buffer matches no pixel, so the stored flux is read until bridge_nan_pixels has
  // filled it. Pixels outside the bridged window also come from the record and may still be NaN.
  double F(int32_t i) const {
    if (i >= bridged_first && i - bridged_first < static_cast<int32_t>(bridged.size()))
      return bridged[static_cast<std::size_t>(i - bridged_first)];
    return r.Flux(static_cast<std::size_t>(i), static_cast<std::size_t>(o));
  }
  double lambda(int32_t i) const { return L(i) / 10000.0; }
  // Wavelength at a fractional pixel, the next pixel's step taken from the last one at the order's end.
  double lambda_at(double x) const {
    // Below pixel 1 the first step is extrapolated; from pixel n on the result stays at the last
    // pixel's wavelength. Example: with L(10)=50000000 and L(11)=50000500, x=10.4 gives 50000200,
    // which is 5000.02 A.
    auto i = static_cast<int32_t>(std::floor(x));
    if (i < 1) i = 1;
    if (i >= n) return lambda(n);
    return (L(i) + (L(i + 1) - L(i)) * (x - i)) / 10000.0;
  }
};

// NaN pixels (gaps a reduction left) carry no measurement. Each NaN pixel of x1..x2 is bridged by the straight
// line between the nearest pixels of the window with a value on either side (at an end of the window, the nearest
// one's value), so a sum over the window goes on over the gap as over its edges: the trapezoid sum then equals
// the trapezoid sum over the pixels with a value. Returns the number of NaN pixels, or -1 when fewer than two
// pixels of the window hold a value (nothing is bridged then).
int32_t bridge_nan_pixels(Order& ord, int32_t x1, int32_t x2) {
  // The buffer must be emptied before the copy below, since F would otherwise return values
  // bridged for an earlier window.
  ord.bridged.clear();
  ord.bridged_first = 0;
  std::vector<double> f;
  f.reserve(static_cast<std::size_t>(x2 - x1 + 1));
  int32_t nan_pixels = 0;
  for (int32_t i = x1; i <= x2; ++i) {
    f.push_back(ord.F(i));
    // The test is for finite values, so infinite flux is treated as a gap as well.
    if (!std::isfinite(f.back())) ++nan_pixels;
  }
  // Without gaps the buffer stays empty and F goes on reading the record.
  if (nan_pixels == 0) return 0;
  if (static_cast<int32_t>(f.size()) - nan_pixels < 2) return -1;
  const auto m = static_cast<std::ptrdiff_t>(f.size());
  // Index of the last pixel that held a value of its own. Filled pixels do not move it, so a whole
  // gap is drawn from the same two ends: 1.0, NaN, NaN, 0.4 becomes 1.0, 0.8, 0.6, 0.4.
  std::ptrdiff_t before = -1;
  for (std::ptrdiff_t k = 0; k < m; ++k) {
    if (std::isfinite(f[static_cast<std::size_t>(k)])) {
      before = k;
      continue;
    }
    std::ptrdiff_t after = k + 1;
    while (after < m && !std::isfinite(f[static_cast<std::size_t>(after)])) ++after;
    double& v = f[static_cast<std::size_t>(k)];
    // No value lies to the left, so one must lie to the right: the count above ensured at least
    // two in the window. The index after is therefore inside the array here.
    if (before < 0) v = f[static_cast<std::size_t>(after)];
    else if (after >= m) v = f[static_cast<std::size_t>(before)];
    else
      v = f[static_cast<std::size_t>(before)] + (f[static_cast<std::size_t>(after)] - f[static_cast<std::size_t>(before)]) *
                                                    static_cast<double>(k - before) / static_cast<double>(after - before);
  }
  // The buffer holds the whole window, real values included, so its element 0 is pixel x1.
  ord.bridged = std::move(f);
  ord.bridged_first = x1;
  return nan_pixels;
}

std::string no_width_over_nan(int32_t x1, int32_t x2, int32_t values) {
  return std::to_string(x2 - x1 + 1 - values) + " of the " + std::to_string(x2 - x1 + 1) + " pixels " +
         std::to_string(x1) + ".." + std::to_string(x2) +
         " are NaN: no equivalent width can be measured over fewer than 2 pixels with a value.";
}

// Reads the stored flux of the current order and not an Order, so bridging cannot change the
// count.
int32_t count_values(const SpectrumRecord& r, int32_t x1, int32_t x2) {
  int32_t values = 0;
  for (int32_t i = x1; i <= x2; ++i)
    values += std::isfinite(r.Flux(static_cast<std::size_t>(i), static_cast<std::size_t>(r.CurrentOrder))) ? 1 : 0;
  return values;
}

// Trapezoid integral of (C - v(i)) / C over x1..x2, added to w as its magnitude, with the deepest pixel (as a
// Single). The sum is signed so that noise about the continuum cancels as it does in the light: summing |C - v|
// would count every wiggle of the wings as absorption. An absorption and an emission line both give a positive W.
void integrate_against_level(const Order& ord, const std::function<double(int32_t)>& v, double c, int32_t x1,
                             int32_t x2, float& depth_max, double& w, int32_t& k, platform::Canvas* canvas) {
  // The caller sets the starting state: w is added to, depth_max must start at 0 and k at a pixel
  // of the window, because both change only when a deeper pixel turns up.
  double signed_w = 0.0;
  for (int32_t i = x1; i <= x2 - 1; ++i) {
    // Example: with c=1, neighbours 0.6 and 0.8 and a step of 500 units (0.05 A), the term is (0.4
    // + 0.2) / 2 * 0.05 = 0.015 A. The absolute step keeps the sign independent of the direction
    // in which wavelengths run. A level of 0 must be ruled out by the caller.
    signed_w += ((c - v(i)) + (c - v(i + 1))) / (2.0 * c) * std::abs(ord.L(i) - ord.L(i + 1)) / 10000.0;
    if (canvas) canvas->line(i, v(i), i, c, standard_rgb(10));
    const auto depth = static_cast<float>(std::fabs(c - v(i)));
    // The strict comparison keeps the first of several equally deep pixels. The depth is a
    // magnitude, so an emission peak is found the same way.
    if (depth > depth_max) {
      depth_max = depth;
      k = i;
    }
  }
  w += std::fabs(signed_w);
}

// The zeros stand as the result when a caller finds no depth and skips the half-depth search.
struct HalfWidth {
  bool found = false;
  double lambda_left = 0.0, lambda_right = 0.0, x_left = 0.0, x_right = 0.0;
  double fwhm_a = 0.0, fwhm_kms = 0.0, centre = 0.0;
};

// The crossings of r = 0.5 on both sides of k, interpolated towards the outer neighbour; at the order's edge (no
// outer neighbour) or on a flat pair the crossing pixel itself.
HalfWidth half_depth_width(const Order& ord, const std::function<double(int32_t)>& r, int32_t x1, int32_t x2,
                           int32_t k) {
  // Here r is the distance from the continuum divided by its largest value, so it is about 1 at k.
  // The search runs inwards from each end of the window, which takes the outermost crossings when
  // a blend has several dips, and it stops at k at the latest.
  HalfWidth h;
  int32_t i = x1;
  while (i <= k && r(i) < 0.5) ++i;
  if (i > k) i = k;
  double u = 0.0;
  // The fraction u is how far the crossing lies from pixel i towards its outer neighbour: r(i)=0.7
  // and r(i-1)=0.3 give 0.2 / 0.4 = 0.5, so x_left is i - 0.5. The neighbour may lie outside the
  // window, which is why it is tested for NaN and against the order's edge.
  if (r(i) != 0.5 && i - 1 >= 1 && std::isfinite(r(i - 1)) && r(i) != r(i - 1)) u = std::fabs(r(i) - 0.5) / std::fabs(r(i) - r(i - 1));
  if (u != 0.0) {
    // The interpolation starts at the outer pixel i-1, so the weight is 1 - u; the right side
    // starts at pixel j and uses u itself.
    h.lambda_left = (ord.L(i - 1) + (ord.L(i) - ord.L(i - 1)) * (1.0 - u)) / 10000.0;
  } else {
    h.lambda_left = ord.lambda(i);
  }
  h.x_left = i - u;
  int32_t j = x2;
  while (j >= k && r(j) < 0.5) --j;
  if (j < k) j = k;
  u = 0.0;
  if (r(j) != 0.5 && j + 1 <= ord.n && std::isfinite(r(j + 1)) && r(j) != r(j + 1)) u = std::fabs(r(j) - 0.5) / std::fabs(r(j) - r(j + 1));
  if (u != 0.0) {
    h.lambda_right = (ord.L(j) + (ord.L(j + 1) - ord.L(j)) * u) / 10000.0;
  } else {
    h.lambda_right = ord.lambda(j);
  }
  h.x_right = j + u;
  h.fwhm_a = h.lambda_right - h.lambda_left;
  h.centre = h.lambda_left + h.fwhm_a / 2.0;
  // Doppler width, speed of light times width over centre: 0.1 A at 6000 A is about 5.0 km/s.
  h.fwhm_kms = h.centre != 0.0 ? kSpeedOfLightKms * h.fwhm_a / h.centre : 0.0;
  h.found = true;
  return h;
}

// Halves go to the even offset: 10..15 gives 10 + 2 = 12, and 10..13 also gives 10 + 2 = 12.
int32_t middle_pixel(int32_t x1, int32_t x2) {
  return x1 + static_cast<int32_t>(text::round_half_even((x2 - x1) / 2.0));
}

std::string depth_text(double v) { return format_pattern(v, "#0.00000", text::FloatWidth::Single); }

// Steps shared by every method after the computation: the quality, the prompt texts and the line selection.
void prepare_prompt(SpectrumRecord& r, EwPending& p, bool clear_label, bool round_w, bool prev_next_any_list,
                    bool label2_always, const char* label2_pattern) {
  // The flags carry the differences between the methods. The computation must be done before this
  // point, because p.lambda_c goes in as the measured middle wavelength and may come out as the
  // wavelength of a list line.
  p.frame_left = r.ViewFirstPixel;
  // The default is stored in the record as well, where FinishMeasureEw reads the quality word
  // again.
  if (r.QualityWord.empty()) r.QualityWord = "BEST!";
  p.quality = r.QualityWord;
  if (clear_label) p.label2.clear();
  // This text is the editable width. FinishMeasureEw reads its number back, so the six decimals
  // here limit the precision of what is recorded.
  p.text1 = right_aligned_number(round_w ? round_to_step(p.w, 1e-6) : p.w, "###0.000000", 11);
  const std::string& type = r.LineListType;
  p.prev_next_visible = prev_next_any_list
                            ? !r.LineListFile.empty()
                            : (!r.LineListFile.empty() && (type == "WIDTH" || type == "WIDTHNEW" || type == "ERMAK1"));
  if (!r.LineListFile.empty()) {
    double lambda = p.lambda_c;
    // The line search works on a local copy. With a list loaded, the wavelength is taken from the
    // record's CurrentListWavelength afterwards, whether or not a line was selected.
    const ListLineShown shown = SelectListLineNearWavelength(r, lambda);
    if (shown.selected) p.label2 = shown.label;
    p.record.cent_l = format_pattern(r.CurrentListWavelength, "#0.0000", text::FloatWidth::Single);
    p.lambda_c = r.CurrentListWavelength;
    // Replaces the list label set above with the plain wavelength for the methods that ask for it.
    if (label2_always) p.label2 = right_aligned_number(p.lambda_c, "####0.000", 9);
  } else {
    p.lambda_c = round_to_step(p.lambda_c, 0.001);
    p.record.cent_l = format_pattern(p.lambda_c, "#0.0000");
    p.label2 = right_aligned_number(p.lambda_c, label2_pattern, 9);
  }
}

// Guards the later array reads: the order and pixel count must fit the flux array, and the
// wavelength array must be at least as large in both directions. Two pixels are the minimum for
// one integration step.
bool ew_order_usable(const SpectrumRecord& r) {
  const int16_t o = r.CurrentOrder;
  return o >= 1 && static_cast<std::size_t>(o) <= r.Flux.size2() && r.PixelCount >= 2 &&
         static_cast<std::size_t>(r.PixelCount) <= r.Flux.size1() && r.Wavelength.size2() >= r.Flux.size2() &&
         r.Wavelength.size1() >= r.Flux.size1();
}

const char* kZeroContinuum = "The continuum level is 0: no equivalent width can be measured against it.";

// DIRECT and BY_HAND share their frame; `hand` selects the hand profile's differences.
EwBegin begin_level_method(SpectrumRecord& r, platform::Canvas* canvas, double& x1d, double& x2d, double y_min,
                           double y_max, const std::vector<float>* hand) {
  EwBegin out;
  // The marks are drawn at the unrounded positions and before the checks, so they also appear for
  // a window that is then refused.
  if (canvas) {
    canvas->line(x1d, y_min, x1d, y_max, standard_rgb(10));
    canvas->line(x2d, y_min, x2d, y_max, standard_rgb(10));
  }
  // Rounding and ordering act on the caller's variables, so the caller gets back the window that
  // was measured.
  x1d = static_cast<double>(text::round_half_even(x1d));
  x2d = static_cast<double>(text::round_half_even(x2d));
  if (x1d == x2d || !ew_order_usable(r)) return out;
  if (x1d > x2d) std::swap(x1d, x2d);
  if (x1d < 1 || x2d > r.PixelCount) return out;
  const auto x1 = static_cast<int32_t>(x1d), x2 = static_cast<int32_t>(x2d);
  // The profile is indexed by pixel number, so it needs an element x2, that is at least x2 + 1
  // elements.
  if (hand && hand->size() <= static_cast<std::size_t>(x2)) return out;
  const double c = r.ContinuumLevel;
  // The integral and the depth are both divided by the level.
  if (c == 0.0) {
    out.message = kZeroContinuum;
    return out;
  }
  Order ord{r, r.CurrentOrder, r.PixelCount};
  // Bridging concerns the stored flux; a hand profile replaces that flux and is used as drawn.
  if (!hand && bridge_nan_pixels(ord, x1, x2) < 0) {
    out.message = no_width_over_nan(x1, x2, count_values(r, x1, x2));
    return out;
  }
  EwPending p;
  p.method = hand ? EwMethod::ByHand : EwMethod::Direct;
  p.order = r.CurrentOrder;
  p.x1 = x1;
  p.x2 = x2;
  // Both methods run through the same integration by way of v. The lambdas refer to the profile
  // and to ord, so v must not outlive this call.
  const std::function<double(int32_t)> v = hand ? std::function<double(int32_t)>([hand](int32_t i) {
    return static_cast<double>((*hand)[static_cast<std::size_t>(i)]);
  })
                                                : std::function<double(int32_t)>([&ord](int32_t i) { return ord.F(i); });
  // The centroid builds its own view of the order, so NaN pixels are left out there instead of
  // being bridged. The hand profile gets its centroid from the loop below.
  if (!hand) ComputeLineCentroid(r, x1, x2, p.grav_x, p.grav_l);
  float depth_max = 0.0f;
  int32_t k = x1;
  integrate_against_level(ord, v, c, x1, x2, depth_max, p.w, k, canvas);
  if (hand) {
    double a = 0.0, b = 0.0, g = 0.0;
    for (int32_t i = x1; i <= x2; ++i) {
      const double wt = std::fabs(c - v(i));
      a += wt;
      b += wt * i;
      g += wt * ord.L(i) / 10000.0;
    }
    // A profile lying on the continuum has no weight. Its sums are 0 too, so the division by 1
    // gives a centroid of 0 and not NaN.
    if (a == 0.0) a = 1.0;
    p.grav_x = b / a;
    p.grav_l = g / a;
  }
  p.record.grav_x = format_pattern(p.grav_x, "#0.00");
  p.record.grav_w = format_pattern(p.grav_l, "#0.0000");
  HalfWidth h;
  // Without any depth the normalised profile would be a division by 0; the widths then stay 0.
  if (depth_max > 0.0f) {
    h = half_depth_width(ord, [&](int32_t i) { return std::fabs(c - v(i)) / depth_max; }, x1, x2, k);
    // Half level on the side where the line lies: for c=1 and a deepest value of 0.4 the depth is
    // 0.6 and the level 0.7, while an emission peak of 1.6 gives 1.3.
    const double y = v(k) > c ? c + depth_max / 2.0 : c - depth_max / 2.0;
    if (hand) {
      r.HandFwhmLeftPixel = h.x_left;
      r.HandFwhmRightPixel = h.x_right;
      r.HandFwhmLevel = y;
    }
    if (canvas) canvas->line(h.x_left, y, h.x_right, y, standard_rgb(10));
  }
  p.fwhm_a = h.fwhm_a;
  p.fwhm_kms = h.fwhm_kms;
  p.fwhm_centre = h.centre;
  // The flux at pixel k, which is the peak for an emission line. The floor keeps it above 0, since
  // the error formula in FinishMeasureEw may divide by it.
  p.fmin = v(k) < 1e-5 ? 1e-5 : v(k);
  // The two methods differ in sign: with c=1 and an emission peak of 1.3, DIRECT gives 0.3 and
  // BY_HAND gives -0.3.
  p.depth = hand ? static_cast<float>(1.0 - p.fmin / c) : static_cast<float>(depth_max / c);
  p.record.intensity = depth_text(static_cast<float>(std::fabs(p.fmin - 1.0)));
  p.record.fwhm = format_pattern(p.fwhm_kms, "#0.000");
  if (canvas) {
    canvas->line(x1, v(x1), x1, c, standard_rgb(10));
    canvas->line(x2, v(x2), x2, c, standard_rgb(10));
  }
  p.middle_pixel = middle_pixel(x1, x2);
  p.lambda_c = ord.lambda(p.middle_pixel);
  const double s = r.SignalToNoise;
  // Draws the noise band c ± c/S, for example 0.99..1.01 at a level of 1 and a ratio of 100. A
  // ratio of 0 means none is set. The solid style is restored for later drawing.
  if (!hand && s != 0.0 && canvas) {
    canvas->set_line_style(platform::LineStyle::Dot);
    canvas->box(x1, c - c / s, x2, c + c / s, standard_rgb(14));
    canvas->set_line_style(platform::LineStyle::Solid);
  }
  prepare_prompt(r, p, !hand, hand != nullptr, !hand, hand != nullptr, hand ? "####0.000" : "####0.0000");
  out.pending = std::move(p);
  return out;
}

// The record (from 1) of a binary list file, or nothing when the file has no such whole record.
std::optional<std::string> read_list_record(const std::string& path, const LinLayout& layout, int32_t k) {
  // Record k starts at byte (k - 1) * record_length: with 122-byte records, record 3 starts at
  // 244. The product is formed as a stream offset, so it does not overflow 32 bits in a large
  // file.
  if (k < 1) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(layout.record_length), '\0');
  in.seekg(static_cast<std::streamoff>(k - 1) * layout.record_length);
  if (!in.read(bytes.data(), layout.record_length)) return std::nullopt;
  return bytes;
}

// The loaded list's writer with the recorded EW (Takeda: the measured one).
template <class Note>
void write_list_files(SpectrumRecord& r, const EwPending& p, double w, const EwFinishFiles& files, EwFinished& out,
                      const Note& note) {
  const std::string& type = r.LineListType;
  if (r.LineListFile.empty()) return;
  if (type == "TAKEDA") {
    // The Takeda function rounds its window in place, so it gets copies and the pending result
    // stays unchanged.
    double x1 = p.x1, x2 = p.x2;
    TakedaWrite t = AppendEwToTakedaLists(r, x1, x2, files.tkm_path, files.obs_path, p.w, files.text_window_shows_obs);
    note(t.written);
    out.text_window_text = std::move(t.text);
    return;
  }
  if (type != "WIDTH" && type != "ERMAK1" && type != "WIDTHNEW") return;
  // The list files use their own six-letter words. A width against a drawn continuum is entered as
  // DIRECT, too.
  const char* word = p.method == EwMethod::ByHand ? "BY_HND" : "DIRECT";
  note(AppendEwToLoadedList(r, w, p.depth, p.order, word, p.quality, files.date, files.time));
}

}  // namespace

Result AppendEwToLoadedList(SpectrumRecord& r, double w, double depth, int16_t order, std::string_view method_word,
                            std::string_view quality, std::string_view date, std::string_view time) {
  const std::string& type = r.LineListType;
  // Nothing to write is a success, so callers can call this whatever list is loaded.
  if (r.LineListFile.empty() || (type != "WIDTH" && type != "ERMAK1" && type != "WIDTHNEW")) return Result::success();
  const std::optional<LinLayout> layout = LinLayoutOfType(type);
  if (!layout) return Result::success();
  const int32_t k = r.CurrentListLine;
  // The record is read before the label is touched, so an unreadable record leaves the list
  // display as it was. A successful read also proves k >= 1, which makes k - 1 a valid index
  // below.
  const std::optional<std::string> rec = read_list_record(r.LineListFile, *layout, k);
  if (!rec) return Result::failure("cannot read record " + std::to_string(k) + " of " + r.LineListFile);
  const auto label_at = static_cast<std::size_t>(k - 1);
  if (r.ListLabels.size() <= label_at) r.ListLabels.resize(label_at + 1);
  // The label is set before the append and stays if the write fails. A width of 0.123 A shows as
  // "@ 0.123 @", set to 12 characters.
  r.ListLabels[label_at] = text::fixed_width("@ " + format_pattern(w, "#0.000") + " @", 12);
  if (type == "WIDTHNEW") return AppendVldLine(EwSideFilePath(r.FilePath, "vld"), VldLine(*rec, w));
  return append_to_file(EwSideFilePath(r.FilePath, "d20"),
                        D20Block(*rec, w, depth, r.FilePath, order, method_word, quality, date, time));
}

// Joins the chosen columns in a fixed order, whatever order the options were picked in. The
// closing_blanks flag affects the line wavelength and signal-to-noise columns; the other columns
// have their blanks fixed.
std::string BuildEwClipboardLine(const EwClipboardOptions& opt, const EwClipboardValues& v, bool closing_blanks) {
  const auto& on = opt.items;
  std::string line;
  // Both units fill the same 13 columns, so the choice of unit does not shift the columns that
  // follow.
  auto ew_text = [&](double value) {
    return opt.milli_angstrom ? right_align(format_pattern(value * 1000.0, "#####0.00"), 13)
                              : right_align(format_pattern(value, "#####0.000000"), 13);
  };
  const std::string close = closing_blanks ? " " : "";
  if (on[kClipStarName]) line += right_align(v.star_name, 10);
  if (on[kClipHjd]) line += " " + right_align(format_pattern(v.hjd, "#0.000000"), 14) + " ";
  if (on[kClipLineId]) line += " " + right_align(format_pattern(v.line_id, "####0.000"), 9) + close;
  if (on[kClipEw]) line += " " + ew_text(v.ew) + " ";
  if (on[kClipEwErr]) line += " " + ew_text(v.ew_error) + " ";
  if (on[kClipFwhmKms]) line += " " + right_align(format_pattern(v.fwhm_kms, "#####0.000"), 13) + " ";
  if (on[kClipFwhmA]) line += " " + right_align(format_pattern(v.fwhm_a, "#####0.000"), 13) + " ";
  if (on[kClipEffWidth]) {
    // Width over depth as a velocity: 0.06 A at 6000 A with depth 0.5 gives about 6.0 km/s. The
    // small addend avoids a division by 0 for a line without depth.
    const double eff = v.line_id != 0.0 ? kSpeedOfLightKms / v.line_id * v.ew / (v.depth + 1e-9) : 0.0;
    line += " " + right_align(format_pattern(eff, "#####0.000"), 13) + " ";
  }
  if (on[kClipCentreOfMass]) line += " " + right_align(format_pattern(v.centre_of_mass, "#####0.000"), 13) + " ";
  if (on[kClipSnr]) line += " " + right_align(format_pattern(v.snr, "###0.0", text::FloatWidth::Single), 6) + close;
  if (on[kClipFileName]) line += " " + v.file_name;
  return line;
}

// Gives depth, deepest pixel and half-depth width without drawing or changing the record. It does
// no checks of its own: the caller must supply a usable order, a window x1 <= x2 inside it and a
// continuum level other than 0. With fewer than two finite pixels the result keeps its initial
// values.
LineAgainstLevel MeasureLineAgainstLevel(const SpectrumRecord& r, int32_t x1, int32_t x2) {
  Order ord{r, r.CurrentOrder, r.PixelCount};
  const double c = r.ContinuumLevel;
  const auto v = [&ord](int32_t i) { return ord.F(i); };
  LineAgainstLevel out;
  if (bridge_nan_pixels(ord, x1, x2) < 0) return out;
  double w = 0.0;
  int32_t k = x1;
  integrate_against_level(ord, v, c, x1, x2, out.depth, w, k, nullptr);
  out.pixel = k;
  if (out.depth > 0.0f) {
    const float depth = out.depth;
    const HalfWidth h = half_depth_width(ord, [&](int32_t i) { return std::fabs(c - v(i)) / depth; }, x1, x2, k);
    out.fwhm_a = h.fwhm_a;
    out.fwhm_kms = h.fwhm_kms;
    out.centre = h.centre;
  }
  return out;
}

void ComputeLineCentroid(const SpectrumRecord& r, int32_t x1, int32_t x2, double& grav_x, double& grav_l) {
  // On an unusable order both outputs keep the caller's values.
  if (!ew_order_usable(r)) return;
  const Order ord{r, r.CurrentOrder, r.PixelCount};
  const auto o = static_cast<std::size_t>(r.CurrentOrder);
  // In an order flagged as divided, pixels weigh by their distance from the continuum; otherwise
  // the reference is 0 and they weigh by the flux itself.
  const double t = o < r.DividedFlags.size() && r.DividedFlags[o] != 0 ? r.ContinuumLevel : 0.0;
  double a = 0.0, b = 0.0, g = 0.0;
  for (int32_t i = std::max(x1, 1); i <= std::min(x2, ord.n); ++i) {
    const double w = std::fabs(t - ord.F(i));
    if (!std::isfinite(w)) continue;  // a NaN pixel weighs nothing
    a += w;
    // Example: weights 0.1, 0.3 and 0.2 at pixels 10, 11 and 12 give 6.7 / 0.6, so the centroid is
    // pixel 11.17.
    b += w * i;
    g += w * ord.L(i) / 10000.0;
  }
  if (a == 0.0) a = 1.0;
  grav_x = b / a;
  grav_l = g / a;
}

void IntegrateOrderFlux(const SpectrumRecord& r, int32_t first, int32_t last, double& integral) {
  // Every early return leaves the caller's integral unchanged. The ends are cut to the order but
  // not swapped, so first must lie below last.
  if (first == last || !ew_order_usable(r)) return;
  Order ord{r, r.CurrentOrder, r.PixelCount};
  if (bridge_nan_pixels(ord, std::max(first, 1), std::min(last, ord.n)) < 0) return;
  double sum = 0.0;
  for (int32_t i = std::max(first, 1); i <= std::min(last, ord.n) - 1; ++i)
    sum += (ord.F(i) + ord.F(i + 1)) / 2.0 * std::abs(ord.L(i) - ord.L(i + 1)) / 10000.0;
  integral = sum;
}

EwBegin BeginMeasureEwDirect(SpectrumRecord& r, platform::Canvas* canvas, double& x1, double& x2, double y_min,
                             double y_max) {
  return begin_level_method(r, canvas, x1, x2, y_min, y_max, nullptr);
}

// The same path as DIRECT with the profile in place of the flux. Its elements are read by pixel
// number, starting at x1 and not at 0.
EwBegin BeginMeasureEwByHand(SpectrumRecord& r, platform::Canvas* canvas, double& x1, double& x2, double y_min,
                             double y_max, const std::vector<float>& profile) {
  return begin_level_method(r, canvas, x1, x2, y_min, y_max, &profile);
}

EwBegin BeginMeasureEwAgainstDrawnContinuum(SpectrumRecord& r, platform::Canvas* canvas, double& xa, double& xb,
                                            double ya, double yb) {
  EwBegin out;
  if (!ew_order_usable(r)) return out;
  Order ord{r, r.CurrentOrder, r.PixelCount};
  // Ends outside the order are pulled to its first or last pixel, where the level methods refuse
  // such a window.
  auto clamp_round = [&](double x) {
    double v = static_cast<double>(text::round_half_even(x));
    return v < 1 ? 1.0 : (v > ord.n ? static_cast<double>(ord.n) : v);
  };
  xa = clamp_round(xa);
  xb = clamp_round(xb);
  if (std::fabs(xa - xb) < 3) return out;
  // The heights move with their ends, so the drawn line keeps its slope.
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  // The continuum is the straight line between the two ends: above 0 over the window exactly when both are.
  if (!(ya > 0.0) || !(yb > 0.0)) {
    out.message = "The drawn continuum must lie above 0 at both ends.";
    return out;
  }
  const auto x1 = static_cast<int32_t>(xa), x2 = static_cast<int32_t>(xb);
  if (bridge_nan_pixels(ord, x1, x2) < 0) {
    out.message = no_width_over_nan(x1, x2, count_values(r, x1, x2));
    return out;
  }
  // The line through both ends, also valid just outside them, where the half-depth search may
  // look: (100, 1.0) and (110, 1.2) give 1.1 at pixel 105.
  auto cont = [&](double x) { return (x - xa) * (yb - ya) / (xb - xa) + ya; };
  EwPending p;
  p.method = EwMethod::AgainstDrawnContinuum;
  p.order = r.CurrentOrder;
  p.x1 = x1;
  p.x2 = x2;
  // The width is the magnitude of the signed sum (noise about the drawn line cancels); the centre of gravity
  // weighs each pixel by its distance from the line.
  double sw = 0.0, swi = 0.0, signed_w = 0.0;
  for (int32_t i = x1; i <= x2 - 1; ++i) {
    // Flux at or below 0 counts as 1e-5, so a single pixel cannot remove more than the whole
    // continuum from the sum.
    const double f = ord.F(i) < 1e-5 ? 1e-5 : ord.F(i);
    const double rel = (cont(i) - f) / cont(i);
    const double w = std::fabs(rel);
    // Each pixel is multiplied by the step to its right neighbour, so pixel x2 supplies only a
    // wavelength. A flux of 0.88 under a continuum of 1.1 adds 0.2 times that step.
    signed_w += rel * std::abs(ord.L(i) - ord.L(i + 1)) / 10000.0;
    sw += w;
    swi += w * i;
    if (canvas && f != cont(i)) canvas->line(i, f, i, cont(i), standard_rgb(10));
  }
  p.w = std::fabs(signed_w);
  if (p.w != 0.0 && sw != 0.0) {
    p.grav_x = swi / sw;
    // The centroid is a fraction of a pixel, so its wavelength is interpolated; the flux for the
    // mark is read at the nearest pixel, held inside the order.
    p.grav_l = ord.lambda_at(p.grav_x);
    const auto q = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(p.grav_x), 1, ord.n));
    if (canvas) canvas->line(p.grav_x, cont(p.grav_x), p.grav_x, ord.F(q), standard_rgb(15));
  }
  p.record.grav_x = format_pattern(p.grav_x, "#0.00");
  p.record.grav_w = format_pattern(p.grav_l, "#0.0000");
  float d = 0.0f;
  int32_t k = x1;
  for (int32_t i = x1; i <= x2 - 1; ++i) {
    const auto rel = static_cast<float>(std::fabs(cont(i) - ord.F(i)) / cont(i));
    if (rel > d) {
      d = rel;
      k = i;
    }
  }
  // Depth in flux units for the drawn half level, taken before the floor below changes d.
  const double amp = d * cont(k);
  // The search divides by d, and the floor keeps a spectrum lying on the drawn line from dividing
  // by 0.
  if (d < 1e-5f) d = 1e-5f;
  const HalfWidth h = half_depth_width(
      ord, [&](int32_t i) { return (std::fabs(cont(i) - ord.F(i)) / cont(i)) / d; }, x1, x2, k);
  if (canvas) {
    const double sign = ord.F(k) > cont(k) ? 1.0 : -1.0;
    canvas->line(h.x_left, cont(h.x_left) + sign * amp / 2.0, h.x_right, cont(h.x_right) + sign * amp / 2.0,
                 standard_rgb(15));
  }
  p.fwhm_a = h.fwhm_a;
  p.fwhm_kms = h.fwhm_kms;
  p.fwhm_centre = h.centre;
  p.depth = d;
  p.record.intensity = depth_text(d);
  p.record.fwhm = format_pattern(p.fwhm_kms, "#0.000");
  p.middle_pixel = middle_pixel(x1, x2);
  p.lambda_c = ord.lambda(p.middle_pixel);
  prepare_prompt(r, p, false, false, true, true, "####0.000");
  out.pending = std::move(p);
  return out;
}

EwGaussEstimate MeasureEwGaussianEstimate(SpectrumRecord& r, platform::Canvas* canvas, double xe, double ye,
                                          double xc, double& d, double& lambda_c, double& w, double& h) {
  EwGaussEstimate out;
  // The distance between the two points is the half width at half depth. It is returned in pixels
  // if a check below fails and is replaced by Angstrom further down.
  h = std::fabs(xc - xe);
  const double c = r.ContinuumLevel;
  if (h < 0.1 || xc == xe || c == 0.0 || !ew_order_usable(r)) return out;
  const Order ord{r, r.CurrentOrder, r.PixelCount};
  const double a = ye - c;
  // The curve needs the half width in pixels, so it is kept apart from h.
  const double hp = h;
  auto g = [&](double x) {
    // At a distance hp from the centre z is 0.83255..., and exp(-z * z) is 0.5, so the curve
    // passes half way between c and ye there.
    const double z = (x - xc) * 0.832554611157698 / hp;
    return c + a * std::exp(-z * z);
  };
  const auto p = text::round_half_even(r.ViewFirstPixel);
  const auto q = text::round_half_even(r.ViewLastPixel);
  if (canvas) canvas->point(r.ViewFirstPixel, g(static_cast<double>(p)));
  // Element k - p belongs to pixel k. Element 0 keeps its 0, and a view without width leaves one
  // element.
  r.GaussEstimateCurve.assign(q > p ? static_cast<std::size_t>(q - p) + 1 : 1, 0.0f);
  for (int64_t k = p + 1; k <= q; ++k) {
    const double y = g(static_cast<double>(k));
    if (canvas) canvas->line_to(static_cast<double>(k), y);
    r.GaussEstimateCurve[static_cast<std::size_t>(k - p)] = static_cast<float>(y);
  }
  const double v = std::min(xe, xc), u = std::max(xe, xc);
  h = std::fabs(ord.lambda_at(u) - ord.lambda_at(v));
  // Area of the Gaussian over the level: relative depth times half width times about 2.129. Depth
  // 0.5 and a half width of 0.1 A give 0.106 A.
  const double ew = std::fabs(c - ye) / c * h * std::sqrt(3.14159265359 / 0.693147180559945);
  lambda_c = round_to_step(ord.lambda_at(xc), 0.001);
  out.label1 = "E.W.(" + right_align(format_pattern(lambda_c, "####0.000"), 9) + ")=" +
               right_align(format_pattern(ew, "###0.000000"), 11) + " A";
  out.text1 = right_align(format_pattern(ew, "###0.000000"), 11);
  // Signed, so an emission line has a negative d, while the width is a magnitude.
  d = (c - ye) / c;
  w = round_to_step(ew, 1e-6);
  out.measured = true;
  return out;
}

EwFinished FinishMeasureEw(SpectrumRecord& r, platform::Canvas* canvas, const EwPending& p,
                           const std::string& answer, const std::string& text1,
                           const EwClipboardOptions& clipboard_options, const EwFinishFiles& files) {
  // The texts, record and clipboard line are built for any answer; the answer decides only whether
  // files and database are written.
  EwFinished out;
  out.record = p.record;
  const Order ord{r, p.order, r.PixelCount};
  const bool direct = p.method == EwMethod::Direct;
  const bool hand = p.method == EwMethod::ByHand;
  const char* method = direct ? "DIRECT" : (hand ? "BY_HAND" : "FDIRECT");
  double lambda_c = p.lambda_c;
  // The middle of the window stands in when the prompt left a wavelength of 0.
  if (direct && lambda_c == 0.0) lambda_c = (ord.L(p.x1) + (ord.L(p.x2) - ord.L(p.x1)) * 0.5) / 10000.0;
  lambda_c = round_to_step(lambda_c, 0.001);
  // The width comes from the prompt text, so a value the user typed replaces the measured one in
  // everything built below.
  const double w = text::leading_number(text1);
  std::string t = "E.W.(" + right_aligned_number(lambda_c, "####0.000", 9) +
                  ")=" + right_aligned_number(w, "###0.000000", 11) + " A";
  out.record.ew = format_pattern(w * 1000.0, "#0.00");
  out.record.method = method;
  out.record.quality = r.QualityWord;
  const double c = r.ContinuumLevel;
  double ev = 0.0, er = 0.0;
  // Without a signal-to-noise ratio both errors stay 0 and the text names none.
  if (r.SignalToNoise != 0.0f) {
    const double s = r.SignalToNoise;
    const double dl = std::fabs(ord.lambda(p.x2) - ord.lambda(p.x1));
    // Window length over twice the ratio: 2 A at 100 gives 0.01 A.
    er = 0.5 * dl / s;
    const auto o = static_cast<std::size_t>(p.order);
    const bool divided_minus = o < r.DividedFlags.size() && r.DividedFlags[o] == -1;
    const double b = p.method == EwMethod::AgainstDrawnContinuum ? 1.0 + p.depth
                                                                 : (divided_minus ? 1.0 + c / p.fmin : 2.0);
    // Example: b=2, a 2 A window, a width of 0.1 A and a ratio of 100 give 1.414 * 1.9 / 100 =
    // 0.0269 A. The floor on p.fmin keeps b finite.
    ev = std::sqrt(b) * std::fabs(dl - w) / s;
    if (direct) {
      ev = round_to_step(ev, 1e-6);
      er = round_to_step(er, 1e-6);
    }
    // Rounds the ratio in the record itself, so later measurements use the rounded value. The
    // errors above were formed from s, the ratio before rounding.
    if (!hand) r.SignalToNoise = static_cast<float>(round_to_step(r.SignalToNoise, 0.1));
    out.record.err = format_pattern(ev * 1000.0, "#0.00");
    out.record.err_old = format_pattern(er * 1000.0, "#0.00");
    out.record.sn = format_pattern(r.SignalToNoise, "#0.0", text::FloatWidth::Single);
    t += " +/- " + right_align(format_pattern(ev, "#####0.000000"), 13) + " (" +
         right_align(format_pattern(er, "#####0.000000"), 13) + ", " + format_pattern((er + ev) / 2.0, "#####0.000000") +
         ") " + "A   with S/N=" + right_align(format_pattern(r.SignalToNoise, "###0.0", text::FloatWidth::Single), 6);
  }
  // The depth is read back from its five-decimal text, so the effective widths agree with the
  // intensity shown.
  const double depth_read = text::leading_number(out.record.intensity);
  EwClipboardValues cv;
  cv.star_name = r.ObjectName;
  cv.hjd = r.HjdObs;
  cv.line_id = lambda_c;
  cv.ew = w;
  cv.ew_error = ev;
  cv.fwhm_kms = p.fwhm_kms;
  cv.fwhm_a = p.fwhm_a;
  cv.depth = depth_read;
  cv.centre_of_mass = p.grav_l;
  cv.snr = r.SignalToNoise;
  cv.file_name = r.FilePath;
  out.clipboard = BuildEwClipboardLine(clipboard_options, cv, direct);
  if (direct && canvas) {
    // A centroid of 0 from a window without weight would be an invalid index; the clamp makes it
    // pixel 1.
    const auto q = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(p.grav_x), 1, ord.n));
    canvas->line(p.grav_x, c, p.grav_x, ord.F(q), standard_rgb(15));
  }
  // Weff and its error as velocity widths per unit depth; 0 when the line wavelength is 0.
  const double per = lambda_c != 0.0 ? kSpeedOfLightKms / lambda_c : 0.0;
  const double weff = per * w / (depth_read + 1e-9);
  // The difference reduces to per * er / depth: the effective width's error comes from er alone
  // and not from ev.
  const double eweff = per * ((w + er) / (depth_read + 1e-9) - w / (depth_read + 1e-9));
  out.label1 = t + "  FWHM= " + format_pattern(p.fwhm_a, "#.000") + " A (" + format_pattern(p.fwhm_kms, "#.000") +
               " km/s )" + " int=" + text::fixed_width(out.record.intensity, 10) +
               " Weff=" + right_align(format_pattern(weff, "#####0.000000"), 13) + "+/-" +
               text::general_text(round_to_step(eweff, 0.1), text::FloatWidth::Double) +
               " gcW=" + right_align(format_pattern(p.grav_l, "#####0.000"), 13) +
               " FWHMc=" + right_align(format_pattern(p.fwhm_centre, "#####0.000"), 13);
  out.label1_tip = " EWerr=Vollmann, rect, mean; int=line depth; Weff= EW/depth; gcW - grav.center; FWHMc - center of FWHM";
  out.result_text = std::move(t);
  out.w = w;
  out.ev = ev;
  out.er = er;
  out.lambda_c = lambda_c;
  if (answer == "YES") {
    // Keeps the first failure message. Each later write is still tried, so one failing file does
    // not hold back the others.
    auto note = [&out](const Result& written) {
      if (!written && out.message.empty()) out.message = written.message();
    };
    write_list_files(r, p, w, files, out, note);
    // Each method has its own rounding: DIRECT rounds the depth, BY_HAND rounds the flux ratio
    // first (0.4 / 1.2 becomes 0.333, depth 0.667), and the drawn continuum's depth is passed on
    // as it is.
    double depth = p.depth;
    if (direct) depth = round_to_step(p.depth, 0.001);
    if (hand) depth = 1.0 - round_to_step(c != 0.0 ? p.fmin / c : 0.0, 0.001);
    // "DIRECT " carries a trailing blank to reach the seven letters of the other two names, which
    // keeps the report's columns in line.
    note(AppendEwReportLine(EwSideFilePath(r.FilePath, "ew"),
                            EwReportLine(depth, lambda_c, round_to_step(w, 0.0001), p.middle_pixel,
                                         direct ? "DIRECT " : method, r.QualityWord, r.FilePath, p.order)));
    if (files.database)
      note(StoreEwInDatabaseGrid(*files.database, r, p.x1, p.x2, w, ev, EwStoreContext{canvas, files.now, lambda_c}));
    note(AppendEwResultRecord(EwSideFilePath(r.FilePath, "ewR"), out.record));
  }
  return out;
}

}  // namespace telk::specbench
