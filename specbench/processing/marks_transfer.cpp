/*
 * Carries dispersion marks from a template spectrum to the current one by finding the pixel shift
 * S at which their fluxes correlate best. start loads the template for one order, the keys and
 * menus then change S or the view through command, and escapeKey ends the waiting, places the
 * marks, writes them and may repeat the work for all orders. S means that template pixel i lies on
 * spectrum pixel i + S. The final marks come from a finer shift for each segment, followed by a
 * search for the nearby peak or dip. Pixel, order and mark indices count from 1.
 */
#include "specbench/processing/marks_transfer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/number_text.hpp"
#include "numlib/include/fits_io.h"
#include "numlib/include/natural_splines.h"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"

namespace telk::specbench {

namespace {

// Command codes share one number with pixel shifts. The steps of arrowKey are 0 or powers of two
// up to 256, so none of them equals 99 or 6500.
constexpr int32_t kSearch = 6500, kRescale = 99;

float flux_at(const SpectrumRecord& r, int16_t order, int32_t k) {
  return r.Flux(static_cast<std::size_t>(k), static_cast<std::size_t>(order));
}

void sort_marks_by_x(MarksList& m) {
  if (m.count > 1) QuickSortPairsSingle(m.count, m.x, m.y);
}

// Fills the gap with the last mark, which breaks the sorting: the caller must look at index i
// again and sort if order matters.
void drop_mark(MarksList& m, int32_t i) {
  m.x[static_cast<std::size_t>(i)] = m.x[static_cast<std::size_t>(m.count)];
  m.y[static_cast<std::size_t>(i)] = m.y[static_cast<std::size_t>(m.count)];
  --m.count;
}

}  // namespace

// Pearson's coefficient from running sums, over the shorter of the two lengths. For g = 1, 2, 3
// and f = 2, 4, 6 the spreads are a = 6 and b = 24, the numerator is 84 - 72 = 12 and the result
// 12 / 12 = 1. Flat or empty data gives 0. With `absolute`, a spread that rounding has made
// slightly negative still counts.
double CorrelationCoefficient(std::span<const double> g, std::span<const double> f, bool absolute) {
  const double c = static_cast<double>(std::min(g.size(), f.size()));
  double sg = 0, sf = 0, sgf = 0, sgg = 0, sff = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(c); ++i) {
    sg += g[i];
    sf += f[i];
    sgf += g[i] * f[i];
    sgg += g[i] * g[i];
    sff += f[i] * f[i];
  }
  double a = c * sgg - sg * sg, b = c * sff - sf * sf;
  if (absolute) {
    a = std::fabs(a);
    b = std::fabs(b);
  }
  if (!(a > 0.0) || !(b > 0.0)) return 0.0;
  // Two separate roots keep the product a * b from overflowing.
  const double den = std::sqrt(a) * std::sqrt(b);
  return den == 0.0 ? 0.0 : (c * sgf - sg * sf) / den;
}

double CorrelateShiftedOrder(const SpectrumRecord& r, int16_t order, std::span<const float> tmpl, int32_t S,
                             double previous) {
  const auto np = static_cast<int32_t>(tmpl.size()) - 1;
  // Both i and i - S must lie inside their arrays. With 100 template pixels, S = 3 uses i = 4..100
  // against template 1..97, and S = -3 uses i = 1..97 against template 4..100.
  const int32_t first = std::max(1, S + 1);
  const int32_t last = std::min(S < 0 ? np + S : np, r.PixelCount);
  // One pixel cannot be correlated, so the caller's last value is handed back unchanged.
  if (last - first + 1 < 2) return previous;
  std::vector<double> g, f;
  for (int32_t i = first; i <= last; ++i) {
    g.push_back(flux_at(r, order, i));
    f.push_back(tmpl[static_cast<std::size_t>(i - S)]);
  }
  return CorrelationCoefficient(g, f, false);
}

double CorrelateSegment(const SpectrumRecord& r, int16_t order, int32_t a, int32_t b, std::span<const float> tmpl,
                        double t) {
  const auto np = static_cast<int64_t>(tmpl.size()) - 1;
  std::vector<double> g, f;
  for (int32_t k = std::max(a, 1); k <= std::min(b, r.PixelCount); ++k) {
    const auto j = static_cast<int64_t>(std::nearbyint(k - t));
    // Pixels without a template partner are left out one by one, so different shifts may compare
    // different numbers of pixels.
    if (j < 1 || j > np) continue;
    g.push_back(flux_at(r, order, k));
    f.push_back(tmpl[static_cast<std::size_t>(j)]);
  }
  return CorrelationCoefficient(g, f, true);
}

std::pair<int32_t, int32_t> OverlapRange(int32_t n, int32_t S) {
  int32_t first = 1, last = n;
  if (S < 0) last = n + S;
  else if (S > 0) first = S + 1;
  // An overlap of fewer than two pixels is reported as {0, 0}; callers test first for 0.
  if (first >= last) return {0, 0};
  return {first, last};
}

// Cuts the overlap into segments, finds the best shift of each within 8 pixels of S, and moves
// every mark by its segment's shift. The list comes back sorted by x and may be shorter. An
// overlap that is too short returns before anything is changed.
void ShiftMarksBySegments(const SpectrumRecord& r, int16_t order, MarksList& marks, std::span<const float> tmpl,
                          int32_t S, int32_t n) {
  const int32_t nn = std::min(n, r.PixelCount);
  const auto [first, last] = OverlapRange(nn, S);
  if (first == 0 || last - first < 50) return;
  int32_t m = 10, g = 0;
  // Takes the largest number of segments, up to 10, that are at least 50 pixels wide. A span of
  // 120 gives 40 for three and 60 for two, so m = 2. The check above ensures that m = 1 passes at
  // the latest.
  for (; m >= 1; --m) {
    g = static_cast<int32_t>(std::nearbyint(static_cast<double>(last - first) / m));
    if (g >= 50) break;
  }
  std::vector<int32_t> t(static_cast<std::size_t>(m) + 1, S);
  for (int32_t j = 1; j <= m; ++j) {
    // The 8 pixel margin keeps partners available at the extreme trial shifts. With S = 5 the
    // overlap starts at 6 and the segment at 14; trial shift 13 then pairs pixel 14 with template
    // pixel 1.
    const int32_t a = std::max(first + g * (j - 1), first + 8);
    const int32_t b = std::min(first + g * j, last - 8);
    double best = -3e300;
    for (int32_t s = S - 8; s <= S + 8; ++s) {
      const double c = CorrelateSegment(r, order, a, b, tmpl, s);
      if (c > best) {
        best = c;
        t[static_cast<std::size_t>(j)] = s;
      }
    }
  }
  sort_marks_by_x(marks);
  for (int32_t i = 1; i <= marks.count;) {
    const float x = marks.x[static_cast<std::size_t>(i)];
    // Finds the segment from the mark's place after the coarse shift. With S = 5, first = 6 and g
    // = 200, a mark at 401 gives 400 / 200 + 1 = 3. A segment number outside 1..m drops the mark.
    const auto k = static_cast<int32_t>(std::nearbyint(x + S - first)) / g + 1;
    if (k >= 1 && k <= m) {
      marks.x[static_cast<std::size_t>(i)] = x + static_cast<float>(t[static_cast<std::size_t>(k)]);
      ++i;
    } else {
      // i stays, because another mark now sits in this slot.
      drop_mark(marks, i);
    }
  }
  sort_marks_by_x(marks);
  for (int32_t i = 1; i <= marks.count; ++i) {
    // The list is sorted here, so the first mark too near the right end takes all later ones with
    // it.
    if (marks.x[static_cast<std::size_t>(i)] > static_cast<float>(r.PixelCount - 5)) {
      marks.count = static_cast<int16_t>(i - 1);
      break;
    }
  }
  for (int32_t i = 1; i <= marks.count;) {
    if (marks.x[static_cast<std::size_t>(i)] < 5.0f) {
      drop_mark(marks, i);
      // Dropping puts the largest mark in the gap, so the list is sorted again and the scan
      // restarts at the front.
      sort_marks_by_x(marks);
      i = 1;
    } else {
      ++i;
    }
  }
}

// Only a correlation above 0 can replace `start`, and of equal values the lowest shift wins. A
// shift with too little overlap repeats the previous c and so cannot win.
int32_t SearchShift(const SpectrumRecord& r, int16_t order, std::span<const float> tmpl, int32_t from, int32_t to,
                    int32_t start) {
  double best = 0.0, c = 0.0;
  int32_t S = start;
  for (int32_t s = from; s <= to; ++s) {
    c = CorrelateShiftedOrder(r, order, tmpl, s, c);
    if (c > best) {
      best = c;
      S = s;
    }
  }
  return S;
}

// ---------------------------------------------------------------------------------------------------------------

AutoLoadDispersion::AutoLoadDispersion(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs,
                                       std::string dcmPath, TuneMarkFn tune)
    : records_(records), slot_(slot), dialogs_(dialogs), dcmPath_(std::move(dcmPath)), tune_(std::move(tune)) {}

void AutoLoadDispersion::message(const std::string& text) {
  platform::MessageRequest q;
  q.text = text;
  dialogs_.message(q);
}

// Makes h the current order and loads its template. Next with an empty tmpl_ means the order is
// passed over, so callers clear tmpl_ before the call. capacity_ and d_ must be set by then.
AutoLoadDispersion::Outcome AutoLoadDispersion::prepareOrder(int16_t h, bool all) {
  SpectrumRecord& r = records_.record(slot_);
  r.CurrentOrder = h;
  const auto own = ReadAnyMarksFile(dcmPath_, capacity_, h);
  if (own && own->count > 0) {
    message("WARNING: Skip this order because there are marks in DCM.");
    return Outcome::Next;
  }
  // d_ is the fixed distance between template and spectrum orders: with d_ = 2, order 1 uses
  // template order 3. Since `to` grows with h, passing the last template order ends the whole run,
  // while a value below 1 only skips this order.
  const int32_t to = h + d_;
  if (to < 1) return Outcome::Next;
  if (to > t_.orders) return Outcome::GiveUp;
  const auto marks = ReadAnyMarksFile(t_.marksPath, capacity_, static_cast<int16_t>(to));
  if (!marks || marks->count <= 0) {
    message(" Order " + std::to_string(to) + " is empty");
    return all ? Outcome::Next : Outcome::Stop;
  }
  tmplMarks_ = *marks;
  const int32_t np = t_.pixels;
  tmpl_.assign(static_cast<std::size_t>(np) + 1, 0.0f);
  // Pixels take 4 bytes, so with np = 2048 order 3 starts 16384 bytes after the header. 4LL makes
  // the product 64 bits wide.
  const auto io = telk95::fits_body_io(t_.fitsPath, t_.headerBytes + 4LL * np * (to - 1),
                                       std::span<float>(tmpl_).subspan(1), t_.bscale, t_.bzero,
                                       telk95::DataMode::ReadScaled);
  if (!io) {
    message(io.message);
    return Outcome::Stop;
  }
  // When the flag for order h is -1, the template is divided by a spline through its continuum
  // marks before it is compared. Without a marks file, or with fewer than three marks, it stays
  // undivided.
  const bool divided = h < static_cast<int32_t>(r.DividedFlags.size()) && r.DividedFlags[static_cast<std::size_t>(h)] == -1;
  std::string cont = t_.contPath;
  std::error_code ec;
  if (divided && (std::filesystem::exists(cont, ec) || ConvertOldMarksFile(cont, t_.orders) == 1)) {
    const auto c = ReadAnyMarksFile(cont, capacity_, static_cast<int16_t>(to));
    if (c && c->count > 2) {
      int32_t count = c->count, first = 1, last = np;
      std::vector<float> x(c->x.begin() + 1, c->x.begin() + 1 + count), y(c->y.begin() + 1, c->y.begin() + 1 + count);
      std::vector<float> curve(static_cast<std::size_t>(np)), a(x.size()), b(x.size()), cc(x.size()), dd(x.size());
      SPLINES(&count, x.data(), y.data(), curve.data(), &first, &last, a.data(), b.data(), cc.data(), dd.data());
      // The curve counts from 0 and the template from 1.
      for (int32_t k = 1; k <= np; ++k) tmpl_[static_cast<std::size_t>(k)] /= curve[static_cast<std::size_t>(k - 1)];
    }
  }
  float gmax = 0.0f, tmax = 0.0f;
  for (int32_t k = 1; k <= std::min(np, r.PixelCount); ++k) gmax = std::max(gmax, flux_at(r, h, k));
  for (int32_t k = 1; k <= np; ++k) tmax = std::max(tmax, tmpl_[static_cast<std::size_t>(k)]);
  // Brings the template's highest value to that of the order for drawing; the correlation does not
  // depend on scale. A template without positive flux is divided by 1.
  scale_ = static_cast<double>(gmax) / (tmax == 0.0f ? 1.0 : static_cast<double>(tmax));
  return Outcome::Next;
}

bool AutoLoadDispersion::start(const AutoLoadTemplate& t, int16_t templateOrder) {
  t_ = t;
  std::error_code ec;
  if (!std::filesystem::exists(t_.marksPath, ec) && ConvertOldMarksFile(t_.marksPath, t_.orders) == 0) {
    message("File is empty: " + t_.marksPath);
    return false;
  }
  SpectrumRecord& r = records_.record(slot_);
  capacity_ = OldMarksCapacity(t_.orders);
  // Must be set before prepareOrder, which derives the template order from it.
  d_ = static_cast<int16_t>(templateOrder - r.CurrentOrder);
  const int16_t h = r.CurrentOrder;
  // prepareOrder fills the template only for an order it goes on with.
  tmpl_.clear();
  if (prepareOrder(h, false) != Outcome::Next || tmpl_.empty()) return false;
  S_ = 0;
  step_ = 1;
  state_.clear();
  clicks_ = 0;
  WindowShown = true;
  CloseVisible = false;
  FullFreeVisible = true;
  viewFirst_ = 1;
  viewLast_ = t_.pixels;
  r_ = CorrelateShiftedOrder(r, h, tmpl_, S_, 0.0);
  Caption = "Auto Load Dispersion Curve Marks: S=" + std::to_string(S_) + " R=" +
            text::general_text(std::nearbyint(r_ * 1e4) / 1e4);
  // Set last, since the key and menu handlers ignore input until it is true.
  waiting_ = true;
  return true;
}

void AutoLoadDispersion::renew() {
  const SpectrumRecord& r = records_.record(slot_);
  // Passing the old r_ keeps the last value shown when the shift leaves no usable overlap.
  r_ = CorrelateShiftedOrder(r, r.CurrentOrder, tmpl_, S_, r_);
  Caption = std::to_string(r.CurrentOrder) + " Auto Load Dispersion Curve Marks: S=" + std::to_string(S_) + " R=" +
            text::general_text(r_);
}

void AutoLoadDispersion::command(int32_t c) {
  const SpectrumRecord& r = records_.record(slot_);
  if (c == kRescale) {
    viewFirst_ = std::max(viewFirst_, 1);
    viewLast_ = std::min(viewLast_, t_.pixels);
  } else if (c == kSearch) {
    const int32_t np = t_.pixels;
    // Tries shifts up to a quarter of the template's length each way, so -512..512 for 2048
    // pixels.
    S_ = SearchShift(r, r.CurrentOrder, tmpl_, -np / 4, np / 4, S_);
    state_.clear();
  } else if (c != 0) {
    S_ += c;
  }
  renew();
}

void AutoLoadDispersion::digitKey(int digit) {
  if (!waiting_ || !state_.empty() || digit < 0 || digit > 9) return;
  // Digit 1 gives a step of 1, digit 4 gives 8 and digit 9 gives 256; digit 0 stops the arrows
  // from moving the template.
  step_ = digit == 0 ? 0 : (1 << (digit - 1));
}

void AutoLoadDispersion::arrowKey(int direction) {
  if (!waiting_ || !state_.empty()) return;
  command(direction < 0 ? -step_ : step_);
}

void AutoLoadDispersion::searchKey() {
  if (!waiting_ || !state_.empty()) return;
  // A non-empty state_ blocks the other keys and closing; command clears it when the search is
  // done.
  state_ = "AUTOSEARCH";
  command(kSearch);
}

void AutoLoadDispersion::fullMenu() {
  if (!waiting_) return;
  state_.clear();
  viewFirst_ = 1;
  // Larger than the expected width on purpose; the rescale command cuts it to the template's pixel
  // count.
  viewLast_ = 1000000;
  command(kRescale);
}

void AutoLoadDispersion::freeMenu() {
  if (!waiting_) return;
  // Until two limits are clicked or fullMenu is called, this state also holds back the digit,
  // arrow, search and escape keys.
  state_ = "FREE";
  FullFreeVisible = false;
  clicks_ = 0;
  Caption = "FREE mode: point the limits to plot";
}

void AutoLoadDispersion::leftClick(double x) {
  if (!waiting_ || state_ != "FREE") return;
  if (clicks_ == 0) {
    firstClick_ = x;
    clicks_ = 1;
    return;
  }
  // A second click within 2 pixels of the first is ignored and the first limit stays, which avoids
  // an almost empty view.
  if (std::fabs(x - firstClick_) < 2.0) return;
  viewFirst_ = static_cast<int32_t>(std::nearbyint(std::min(x, firstClick_)));
  viewLast_ = static_cast<int32_t>(std::nearbyint(std::max(x, firstClick_)));
  clicks_ = 0;
  state_.clear();
  FullFreeVisible = true;
  command(kRescale);
}

bool AutoLoadDispersion::closeMenu() {
  if (!state_.empty()) {
    message("Procedure is running... Can't be terminated");
    return false;
  }
  // Closing does not cancel: it runs the same placing and writing of marks as the escape key.
  if (waiting_) escapeKey();
  WindowShown = false;
  return true;
}

// Works on a copy of the template marks, moves them by segments, then puts each on the highest or
// lowest pixel nearby, depending on emission_. The result replaces the record's marks and is
// written to the marks file, even when none is left.
void AutoLoadDispersion::finishOrder(int16_t h) {
  SpectrumRecord& r = records_.record(slot_);
  MarksList moved = tmplMarks_;
  ShiftMarksBySegments(r, h, moved, tmpl_, S_, t_.pixels);
  r.MarkCount = 0;
  r.MarkX.assign(static_cast<std::size_t>(moved.count) + 1, 0.0f);
  r.MarkY.assign(static_cast<std::size_t>(moved.count) + 1, 0.0f);
  for (int32_t i = 1; i <= moved.count; ++i) {
    const float X = moved.x[static_cast<std::size_t>(i)];
    if (!(X > 2.0f && X < static_cast<float>(t_.pixels - 2))) continue;
    // Looks two pixels to each side, so X = 100.4 searches 98..102. Of equal values the leftmost
    // wins.
    const int32_t a = std::max<int32_t>(1, static_cast<int32_t>(std::nearbyint(X - 2.0f)));
    const int32_t b = std::min<int32_t>(r.PixelCount, static_cast<int32_t>(std::nearbyint(X + 2.0f)));
    if (a > b) continue;
    int32_t peak = a;
    for (int32_t k = a + 1; k <= b; ++k) {
      const float v = flux_at(r, h, k), best = flux_at(r, h, peak);
      if (emission_ ? v > best : v < best) peak = k;
    }
    const double x = tune_ ? tune_(r, h, peak, emission_) : static_cast<double>(peak);
    // Grows only for accepted marks, so skipped ones leave no gaps; the arrays were sized for all
    // of them.
    ++r.MarkCount;
    r.MarkX[static_cast<std::size_t>(r.MarkCount)] = static_cast<float>(x);
    r.MarkY[static_cast<std::size_t>(r.MarkCount)] = moved.y[static_cast<std::size_t>(i)];
  }
  const auto written = WriteOrderMarksFile(dcmPath_, records_, slot_, h, r.MarkCount,
                                           std::span<const float>(r.MarkX).subspan(1),
                                           std::span<const float>(r.MarkY).subspan(1));
  if (!written) message(written.message());
}

void AutoLoadDispersion::escapeKey() {
  if (!waiting_ || !state_.empty()) return;
  // Cleared before the questions, so a repeated escape or a close does not place the marks twice.
  waiting_ = false;
  FullFreeVisible = false;
  platform::MessageRequest q;
  q.text = "Is the spectrum of Emission type?";
  q.caption = "Autoplacing the Marks of the Dispersion Curve";
  q.buttons = platform::MessageButtons::YesNo;
  q.default_button = 2;
  // The answer holds for the later orders too; it is not asked again.
  emission_ = dialogs_.message(q) == platform::Answer::Yes;
  SpectrumRecord& r = records_.record(slot_);
  finishOrder(r.CurrentOrder);
  finishTransfer();
}

void AutoLoadDispersion::finishTransfer() {
  SpectrumRecord& r = records_.record(slot_);
  if (t_.orders > 1) {
    platform::MessageRequest q;
    q.text = "Continue for all orders?";
    q.caption = "Autoplacing the Marks of the Dispersion Curve";
    q.buttons = platform::MessageButtons::YesNo;
    if (dialogs_.message(q) == platform::Answer::Yes) {
      // prepareOrder changes the current order on each pass, so it is put back after the loop.
      const int16_t remembered = r.CurrentOrder;
      bool firstSearch = true;
      for (int16_t h = 1; h <= r.OrderCount; ++h) {
        tmpl_.clear();
        const Outcome o = prepareOrder(h, true);
        if (o == Outcome::GiveUp) break;
        if (tmpl_.empty()) continue;  // an order passed over
        const int32_t np = t_.pixels;
        // The first order gets the wide search; later ones look only 10 pixels around the shift
        // just found, so 27..47 after 37. The order finished before the loop is passed over once
        // its marks are in the file.
        S_ = firstSearch ? SearchShift(r, h, tmpl_, -np / 4, np / 4, S_) : SearchShift(r, h, tmpl_, S_ - 10, S_ + 10, S_);
        firstSearch = false;
        renew();
        finishOrder(h);
      }
      r.CurrentOrder = remembered;
    }
  }
  WindowShown = false;
}

void DrawAutoLoadMatch(const AutoLoadDispersion& a, const SpectrumRecord& r, platform::Canvas& canvas) {
  const auto& tmpl = a.templateFlux();
  const int16_t o = r.CurrentOrder;
  if (tmpl.size() < 2 || o < 1 || r.PixelCount < 1) return;
  // Keeps the range at least one pixel wide, so the horizontal scale cannot collapse.
  const int32_t first = std::max(a.viewFirst(), 1), last = std::max(first + 1, a.viewLast());
  float top = 0.0f;
  // Taken over the whole order, not just the shown range, so the height stays the same when the
  // view is narrowed.
  for (int32_t k = 1; k <= r.PixelCount; ++k) top = std::max(top, flux_at(r, o, k));
  canvas.clear();
  canvas.set_scale(first, top > 0.0f ? top : 1.0, last, 0.0);
  const auto white = *platform::standard_colour(15), yellow = *platform::standard_colour(14);
  const int32_t end = std::min(last, r.PixelCount);
  for (int32_t k = first; k < end; ++k) canvas.line(k, flux_at(r, o, k), k + 1, flux_at(r, o, k + 1), white);
  const auto np = static_cast<int32_t>(tmpl.size()) - 1;
  for (int32_t i = 1; i < np; ++i) {
    // Template pixel i is drawn at i + S; x only grows, so drawing can stop at the right edge.
    const int32_t x = i + a.shift();
    if (x + 1 < first) continue;
    if (x > last) break;
    canvas.line(x, tmpl[static_cast<std::size_t>(i)] * a.scale(), x + 1, tmpl[static_cast<std::size_t>(i + 1)] * a.scale(),
                yellow);
  }
  const auto green = *platform::standard_colour(10);
  for (int32_t m = 1; m <= r.MarkCount && static_cast<std::size_t>(m) < r.MarkX.size(); ++m)
    canvas.line(r.MarkX[static_cast<std::size_t>(m)], 0.0, r.MarkX[static_cast<std::size_t>(m)], top, green);
}

}  // namespace telk::specbench
