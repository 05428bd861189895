#include "specbench/backend/continuum_normalization.hpp"

#include <algorithm>
#include <cmath>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/files/marks_files.hpp"

namespace telk::specbench {
namespace {

std::size_t sz(int32_t i) { return static_cast<std::size_t>(i); }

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
    if (k[sz(p)] - k[sz(p - 1)] > w) {
      nk.push_back(k[sz(p)]);
      nv.push_back(v[sz(p)]);
    }
  }
  auto kept = static_cast<int32_t>(nk.size()) - 1;
  if (kept == 1 && used >= 2) {
    nk.push_back(k[2]);
    nv.push_back(v[2]);
    kept = 2;
  }
  for (int32_t p = 1; p < static_cast<int32_t>(k.size()); ++p) {
    k[sz(p)] = p <= kept ? nk[sz(p)] : 0.0;
    v[sz(p)] = p <= kept ? nv[sz(p)] : 0.0;
  }
  return kept;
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
  auto F = [&](int32_t i) { return static_cast<double>(flux[sz(std::clamp(i, 1, n) - 1)]); };
  std::vector<double> S(sz(n) + 1, 0.0);
  double M = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (int32_t t = i - h; t <= i + h; ++t) sum += F(t);
    S[sz(i)] = sum / (2 * h + 1);
    if (S[sz(i)] == 0.0) S[sz(i)] = 1.0;
    M = i == 1 ? S[1] : std::max(M, S[sz(i)]);
  }
  if (M == 0.0) M = 1.0;
  // Phase 1: envelope points from the right end, halving the window from the left until a point lies within a
  // segment of the right end.
  std::vector<double> kk(1, 0.0), kv(1, 0.0);
  int32_t a = 1, b = n;
  for (long guard = 0; guard < 64L * n + 64; ++guard) {
    const Chord c = chord(a, S[sz(a)], b, S[sz(b)]);
    std::vector<double> excess(sz(b) + 1, 0.0);
    for (int32_t j = a; j <= b; ++j) excess[sz(j)] = S[sz(j)] - c.at(j);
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
      kv.push_back(S[sz(m)]);
      b = m;
      a = 1;
      if (b == 1) break;
    } else {
      a = a + static_cast<int32_t>(text::round_half_even((b - a) / 2.0));
    }
  }
  fit.ratio.assign(sz(n) + 1, 0.0);
  if (kk.size() - 1 < 2) {
    for (int32_t i = 1; i <= n; ++i) fit.ratio[sz(i)] = F(i) / M;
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
  kv.push_back(S[sz(n)]);
  count = static_cast<int32_t>(kk.size()) - 1;
  QuickSortPairsDouble(count, kk, kv);
  const int32_t capacity = std::max(n, count);
  kk.resize(sz(capacity) + 1, 0.0);
  kv.resize(sz(capacity) + 1, 0.0);
  // Refinement: each pass adds the highest point above every chord; points closer than W to the one before
  // are merged away.
  int32_t c = count, written = count;
  for (int pass = 1; pass <= 3; ++pass) {
    for (int32_t j = 1; j <= c - 1; ++j) {
      const auto p0 = static_cast<int32_t>(kk[sz(j)]), p1 = static_cast<int32_t>(kk[sz(j + 1)]);
      if (p0 < 1 || p0 > n) continue;
      const Chord ch = chord(kk[sz(j)], kv[sz(j)], kk[sz(j + 1)], kv[sz(j + 1)]);
      int32_t best_px = p0;
      double best = S[sz(p0)] - ch.at(p0);
      for (int32_t p = p0 + 1; p <= std::min(p1, n); ++p) {
        const double e = S[sz(p)] - ch.at(p);
        if (e > best) {
          best = e;
          best_px = p;
        }
      }
      // The list holds at most n knots: beyond that a point is not added.
      if (best > 0.0 && written < capacity) {
        ++written;
        kk[sz(written)] = best_px;
        kv[sz(written)] = S[sz(best_px)];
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
  fit.continuum.assign(sz(n) + 1, 0.0);
  // Segment j covers K(j)..K(j + 1); a shared knot pixel takes the later segment; the first segment starts at
  // pixel 1 and the last runs on to n.
  for (int32_t j = 1; j <= c - 1; ++j) {
    const Chord ch = chord(kk[sz(j)], kv[sz(j)], kk[sz(j + 1)], kv[sz(j + 1)]);
    const auto from = j == 1 ? 1 : static_cast<int32_t>(kk[sz(j)]);
    const auto to = j == c - 1 ? n : static_cast<int32_t>(kk[sz(j + 1)]);
    for (int32_t k = std::max(from, 1); k <= std::min(to, n); ++k) fit.continuum[sz(k)] = ch.at(k);
  }
  for (int32_t k = 1; k <= n; ++k)
    fit.ratio[sz(k)] = fit.continuum[sz(k)] == 0.0 ? 0.0 : F(k) / fit.continuum[sz(k)];
  return fit;
}

std::string ContinuumMarksPath(const std::string& spectrum_path) { return replace_extension(spectrum_path, "ccm"); }

Result NormalizeOrderByPolyLine(SpectrumSlots& records, int16_t slot, int32_t& segment_length, int32_t& line_width,
                                int32_t smoothing, bool make_marks, int32_t first, int32_t last) {
  SpectrumRecord& r = records.record(slot);
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  if (r.CurrentOrder < 1 || order > r.Flux.size2() || first < 1 || first > last || last > r.PixelCount ||
      sz(last) > r.Flux.size1())
    return Result::failure("Range outside the order");
  float* flux = r.Flux.line(order);
  const PolyLineFit fit =
      PolyLineContinuum(std::span<const float>(flux + first - 1, sz(last - first + 1)), segment_length, line_width, smoothing);
  Result marks;
  if (!fit.continuum.empty()) {
    if (r.WorkFlux.size2() >= order && r.WorkFlux.size1() >= sz(last))
      for (int32_t k = 1; k <= last - first + 1; ++k) r.WorkFlux(sz(first + k - 1), order) = static_cast<float>(fit.continuum[sz(k)]);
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
  for (int32_t k = 1; k <= last - first + 1; ++k) flux[first + k - 2] = static_cast<float>(fit.ratio[sz(k)]);
  return marks;
}

Result NormalizeArrayByPolyLine(Matrix<float>& array, int32_t row, int32_t& segment_length, int32_t& line_width,
                                int32_t smoothing, int32_t first, int32_t last) {
  if (row < 1 || sz(row) > array.size2() || first < 1 || first > last || sz(last) > array.size1())
    return Result::failure("Range outside the array");
  float* values = array.line(sz(row));
  const PolyLineFit fit =
      PolyLineContinuum(std::span<const float>(values + first - 1, sz(last - first + 1)), segment_length, line_width, smoothing);
  for (int32_t k = 1; k <= last - first + 1; ++k) values[first + k - 2] = static_cast<float>(fit.ratio[sz(k)]);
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
  if (curve.size() < sz(last)) curve.resize(sz(last), 0.0f);
  SPLINES(&count, x.data(), y.data(), curve.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  return m.count;
}

}  // namespace telk::specbench
