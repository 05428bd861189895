#include "specbench/backend/continuum_normalization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {
namespace {

struct Chord {
  double intercept = 0.0, slope = 0.0;
  double at(double x) const { return intercept + slope * x; }
};

Chord chord(double x1, double y1, double x2, double y2) {
  Chord c;
  LineThroughTwoPoints(x1, y1, x2, y2, c.intercept, c.slope);
  return c;
}

// The merge of the refinement: position 1 stays; a later entry stays when its position lies more than W beyond
// the entry just before it in the list (whether that one stayed or not; a freed place reads 0). When only the
// first stays, the first two entries are kept. Returns the new length; freed places up to `used` read 0.
int32_t merge_knots(std::vector<double>& k, std::vector<double>& v, int32_t used, int32_t w) {
  std::vector<double> nk(1, 0.0), nv(1, 0.0);
  nk.push_back(k[1]);
  nv.push_back(v[1]);
  for (int32_t p = 2; p <= used; ++p) {
    if (k[as_index(p)] - k[as_index(p - 1)] > w) {
      nk.push_back(k[as_index(p)]);
      nv.push_back(v[as_index(p)]);
    }
  }
  auto kept = static_cast<int32_t>(nk.size()) - 1;
  if (kept == 1 && used >= 2) {
    nk.push_back(k[2]);
    nv.push_back(v[2]);
    kept = 2;
  }
  for (int32_t p = 1; p < static_cast<int32_t>(k.size()); ++p) {
    k[as_index(p)] = p <= kept ? nk[as_index(p)] : 0.0;
    v[as_index(p)] = p <= kept ? nv[as_index(p)] : 0.0;
  }
  return kept;
}

// The NaN points of S(1..n) on the straight line between the nearest points with a value on either side (the
// nearest one's value beyond the last such point); all 1 when no point has a value.
void bridge_gaps(std::vector<double>& S, int32_t n) {
  int32_t before = 0;  // the last point with a value so far
  for (int32_t i = 1; i <= n; ++i) {
    if (!std::isfinite(S[as_index(i)])) continue;
    if (i - before > 1) {
      for (int32_t k = before + 1; k < i; ++k)
        S[as_index(k)] = before == 0 ? S[as_index(i)]
                                     : S[as_index(before)] + (S[as_index(i)] - S[as_index(before)]) * (k - before) /
                                                                 static_cast<double>(i - before);
    }
    before = i;
  }
  for (int32_t k = before + 1; k <= n; ++k) S[as_index(k)] = before == 0 ? 1.0 : S[as_index(before)];
}

}  // namespace

PolyLineFit PolyLineContinuum(std::span<const float> flux, int32_t& segment_length, int32_t& line_width,
                              int32_t smoothing) {
  PolyLineFit fit;
  const auto n = static_cast<int32_t>(flux.size());
  const int32_t h = std::max(smoothing / 2, 1);
  if (line_width < 5) line_width = 5;
  if (segment_length < line_width) segment_length = line_width + 1;
  const int32_t W = line_width, L = segment_length;
  if (n < 1) return fit;
  auto F = [&](int32_t i) { return static_cast<double>(flux[as_index(std::clamp(i, 1, n) - 1)]); };
  std::vector<double> S(as_index(n) + 1, 0.0);
  // NaN pixels (gaps a reduction left) hold no flux: each running mean is that of the window's pixels with a
  // value, and a point whose window holds none lies on the straight line between the nearest points that have
  // one. The envelope and its knots are so found on numbers only; the ratio stays NaN at the NaN pixels alone.
  bool holes = false;
  for (int32_t i = 1; i <= n; ++i) {
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t t = i - h; t <= i + h; ++t) {
      if (!std::isfinite(F(t))) continue;
      sum += F(t);
      ++count;
    }
    if (count == 0) {
      S[as_index(i)] = std::numeric_limits<double>::quiet_NaN();
      holes = true;
      continue;
    }
    S[as_index(i)] = sum / count;
    if (S[as_index(i)] == 0.0) S[as_index(i)] = 1.0;
  }
  if (holes) bridge_gaps(S, n);
  double M = 0.0;
  for (int32_t i = 1; i <= n; ++i) M = i == 1 ? S[1] : std::max(M, S[as_index(i)]);
  if (M == 0.0) M = 1.0;
  // Phase 1: envelope points from the right end, halving the window from the left until a point lies within a
  // segment of the right end.
  std::vector<double> kk(1, 0.0), kv(1, 0.0);
  int32_t a = 1, b = n;
  for (long guard = 0; guard < 64L * n + 64; ++guard) {
    const Chord c = chord(a, S[as_index(a)], b, S[as_index(b)]);
    std::vector<double> excess(as_index(b) + 1, 0.0);
    for (int32_t j = a; j <= b; ++j) excess[as_index(j)] = S[as_index(j)] - c.at(j);
    int32_t m = a;
    MaxOfDoubleRange(excess, a, b, m);
    if (b <= W) break;
    if (m == b) m = a;
    if (b - m < W) {
      if (b == 1) break;
      b = m;
      a = 1;
    } else if (b - m < L) {
      kk.push_back(m);
      kv.push_back(S[as_index(m)]);
      b = m;
      a = 1;
      if (b == 1) break;
    } else {
      a = a + static_cast<int32_t>(text::round_half_even((b - a) / 2.0));
    }
  }
  fit.ratio.assign(as_index(n) + 1, 0.0);
  if (kk.size() - 1 < 2) {
    for (int32_t i = 1; i <= n; ++i) fit.ratio[as_index(i)] = F(i) / M;
    return fit;
  }
  // The knot list, capacity n (at least the entries it starts with), ascending, from pixel 1 to pixel n.
  auto count = static_cast<int32_t>(kk.size()) - 1;
  QuickSortPairsDouble(count, kk, kv);
  if (kk[1] != 1.0) {
    kk.push_back(1.0);
    kv.push_back(S[1]);
  }
  kk.push_back(n);
  kv.push_back(S[as_index(n)]);
  count = static_cast<int32_t>(kk.size()) - 1;
  QuickSortPairsDouble(count, kk, kv);
  const int32_t capacity = std::max(n, count);
  kk.resize(as_index(capacity) + 1, 0.0);
  kv.resize(as_index(capacity) + 1, 0.0);
  // Refinement: each pass adds the highest point above every chord; points closer than W to the one before
  // are merged away.
  int32_t c = count, written = count;
  for (int pass = 1; pass <= 3; ++pass) {
    for (int32_t j = 1; j <= c - 1; ++j) {
      const auto p0 = static_cast<int32_t>(kk[as_index(j)]), p1 = static_cast<int32_t>(kk[as_index(j + 1)]);
      if (p0 < 1 || p0 > n) continue;
      const Chord ch = chord(kk[as_index(j)], kv[as_index(j)], kk[as_index(j + 1)], kv[as_index(j + 1)]);
      int32_t best_px = p0;
      double best = S[as_index(p0)] - ch.at(p0);
      for (int32_t p = p0 + 1; p <= std::min(p1, n); ++p) {
        const double e = S[as_index(p)] - ch.at(p);
        if (e > best) {
          best = e;
          best_px = p;
        }
      }
      // The list holds at most n knots: beyond that a point is not added.
      if (best > 0.0 && written < capacity) {
        ++written;
        kk[as_index(written)] = best_px;
        kv[as_index(written)] = S[as_index(best_px)];
      }
    }
    const int32_t merged = merge_knots(kk, kv, written, W);
    if (merged > c && pass < 3) {
      c = merged;
      continue;
    }
    QuickSortPairsDouble(merged, kk, kv);
    c = merge_knots(kk, kv, merged, W);
    break;
  }
  fit.knot_px.assign(kk.begin() + 1, kk.begin() + 1 + c);
  fit.knot_value.assign(kv.begin() + 1, kv.begin() + 1 + c);
  fit.continuum.assign(as_index(n) + 1, 0.0);
  // Segment j covers K(j)..K(j + 1); a shared knot pixel takes the later segment; the first segment starts at
  // pixel 1 and the last runs on to n.
  for (int32_t j = 1; j <= c - 1; ++j) {
    const Chord ch = chord(kk[as_index(j)], kv[as_index(j)], kk[as_index(j + 1)], kv[as_index(j + 1)]);
    const auto from = j == 1 ? 1 : static_cast<int32_t>(kk[as_index(j)]);
    const auto to = j == c - 1 ? n : static_cast<int32_t>(kk[as_index(j + 1)]);
    for (int32_t k = std::max(from, 1); k <= std::min(to, n); ++k) fit.continuum[as_index(k)] = ch.at(k);
  }
  for (int32_t k = 1; k <= n; ++k)
    fit.ratio[as_index(k)] = fit.continuum[as_index(k)] == 0.0 ? 0.0 : F(k) / fit.continuum[as_index(k)];
  return fit;
}

std::string ContinuumMarksPath(const std::string& spectrum_path) { return replace_extension(spectrum_path, "ccm"); }

Result NormalizeOrderByPolyLine(SpectrumSlots& records, int16_t slot, int32_t& segment_length, int32_t& line_width,
                                int32_t smoothing, bool make_marks, int32_t first, int32_t last) {
  SpectrumRecord& r = records.record(slot);
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  if (r.CurrentOrder < 1 || order > r.Flux.size2() || first < 1 || first > last || last > r.PixelCount ||
      as_index(last) > r.Flux.size1())
    return Result::failure("Range outside the order");
  float* flux = r.Flux.line(order);
  const PolyLineFit fit = PolyLineContinuum(std::span<const float>(flux + first - 1, as_index(last - first + 1)),
                                            segment_length, line_width, smoothing);
  Result marks;
  if (!fit.continuum.empty()) {
    if (r.WorkFlux.size2() >= order && r.WorkFlux.size1() >= as_index(last))
      for (int32_t k = 1; k <= last - first + 1; ++k)
        r.WorkFlux(as_index(first + k - 1), order) = static_cast<float>(fit.continuum[as_index(k)]);
    if (make_marks) {
      r.CcmPath = ContinuumMarksPath(r.FilePath);
      std::vector<float> x, y;
      for (std::size_t j = 0; j < fit.knot_px.size(); ++j) {
        x.push_back(static_cast<float>(fit.knot_px[j] + first - 1));
        y.push_back(static_cast<float>(fit.knot_value[j]));
      }
      marks = WriteOrderMarksFile(r.CcmPath, records, slot, r.CurrentOrder, static_cast<float>(x.size()), x, y);
    }
  }
  for (int32_t k = 1; k <= last - first + 1; ++k) flux[first + k - 2] = static_cast<float>(fit.ratio[as_index(k)]);
  return marks;
}

Result NormalizeArrayByPolyLine(Matrix<float>& array, int32_t row, int32_t& segment_length, int32_t& line_width,
                                int32_t smoothing, int32_t first, int32_t last) {
  if (row < 1 || as_index(row) > array.size2() || first < 1 || first > last || as_index(last) > array.size1())
    return Result::failure("Range outside the array");
  float* values = array.line(as_index(row));
  const PolyLineFit fit = PolyLineContinuum(std::span<const float>(values + first - 1, as_index(last - first + 1)),
                                            segment_length, line_width, smoothing);
  for (int32_t k = 1; k <= last - first + 1; ++k) values[first + k - 2] = static_cast<float>(fit.ratio[as_index(k)]);
  return Result::success();
}

float ComputeContinuumFromMarks(const std::filesystem::path& marks_path, const SpectrumRecord& record,
                                std::vector<float>& curve, int16_t order, const std::string& scope, bool silent,
                                platform::Dialogs& dialogs) {
  const auto marks = ReadOrderMarksFile(marks_path, order);
  if (!marks) {
    dialogs.message(marks.status().message());
    return -1.0f;
  }
  const OrderMarks& m = marks.value();
  if (m.count < 2.0f) {
    if (scope != "MULTI" && !silent)
      dialogs.message("order " + std::to_string(order) + " not prepared", "WARNING");
    return m.count;
  }
  auto count = static_cast<int32_t>(m.x.size());
  std::vector<float> x = m.x, y = m.y, a(x.size(), 0.0f), b(x.size(), 0.0f), c(x.size(), 0.0f), d(x.size(), 0.0f);
  int32_t first = 1, last = record.PixelCount;
  if (curve.size() < as_index(last)) curve.resize(as_index(last), 0.0f);
  SPLINES(&count, x.data(), y.data(), curve.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  return m.count;
}

}  // namespace telk::specbench
