// Order marks and traces: see order_marks.hpp.
#include "imagebench/orders/order_marks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <system_error>
#include <utility>


#include "common/number_text.hpp"
#include "imagebench/image/missing_pixels.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"
#include "imagebench/orders/mark_geometry.hpp"
#include "numerics/peak_centroid.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/sorting.hpp"

namespace telk::orders {

namespace {

int round_even(double v) { return static_cast<int>(text::round_half_even(v)); }

// The least departure from the predicted course that counts as a jump once the course is known: the centroids of
// faint or wide orders scatter about the course by a quarter of a row (0.2-0.25 rows on tight faint and on wide
// orders, 0.44 on the faintest), and by up to 1.4 rows in a few hundred steps; a hit left in the cut pulls the
// centroid by two rows and more, a neighbour by the half-width.
constexpr double kLeastJump_rows = 1.5;

// The rows either side of a cut's row whose lowest median of the columns about them is the level under the order
// there: the orders' spacing is 9 to 45 rows on the frames met, so the floor lies in a gap between them.
constexpr std::size_t kSpikeFloorReach = 15;

// Steps in a row whose net flux is at most the exit criterion's part of the first mark's that end a pass.
constexpr int kDarkStepsToEnd = 3;

// The marks the course of a pass is drawn through (a line through the last of them).
constexpr std::size_t kCourseMarks = 4;

struct RowRange {
  int lo = 1;
  int hi = 1;
};

RowRange allowed_rows(int height, const TracingMargins& m) {
  return {m.top > 0 ? m.top : 1, m.bottom > 0 ? height - m.bottom : height};
}

float pixel(const Matrix<float>& image, int column, int row) {
  return image(static_cast<std::size_t>(column), static_cast<std::size_t>(row));
}

// The window of rows p - h .. p + h + 1, kept within the allowed rows (and, whatever the margins say, within the
// image).
void place_window(PeakWindow& w, int p, int h, const RowRange& rows, int height) {
  w.first = p - h;
  if (w.first < rows.lo) {
    w.first = rows.lo;
    w.clamped = true;
  }
  w.last = w.first + 2 * h + 1;
  if (w.last > rows.hi) {
    w.clamped = true;
    w.last = rows.hi;
    w.first = rows.hi - 2 * h - 1;
  }
  w.first = std::clamp(w.first, 1, height);
  w.last = std::clamp(w.last, w.first, height);
}

// The median of the fifteen columns about `column` (those on the image) at one row: the level a spike in that
// column is judged against.
float median_beside(const Matrix<float>& image, int c1, int c2, int row) {
  float around[15];
  int n = 0;
  for (int c = c1; c <= c2; ++c) around[n++] = pixel(image, c, row);
  return numerics::UpperMedianInPlace(std::span<float>(around, static_cast<std::size_t>(n)));
}

// The same at rows[0..n-1], into out: fifteen columns four rows at a time (numerics::UpperMediansOf15, the same
// bits), fewer (at the frame's sides) row by row.
void medians_beside(const Matrix<float>& image, int c1, int c2, const int* rows, std::size_t n, float* out) {
  if (c2 - c1 + 1 != 15) {
    for (std::size_t i = 0; i < n; ++i) out[i] = median_beside(image, c1, c2, rows[i]);
    return;
  }
  thread_local std::vector<const float*> starts;
  starts.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    starts[i] = &image(static_cast<std::size_t>(c1), static_cast<std::size_t>(rows[i]));
  numerics::UpperMediansOf15(starts.data(), n, out);
}

// The medians beside one column that a trace has taken, row by row: a trace asks for the rows of each step's
// column twice (the window placed on the peak, then the window about it), which overlap but for a row or two.
// Asked for another column, it forgets the last one's.
class BesideMedians {
 public:
  explicit BesideMedians(int height) : medians_(static_cast<std::size_t>(std::max(height, 0)) + 1),
                                       taken_(medians_.size(), 0) {}
  // The medians beside `column` at rows first..last into out[0..last - first], those not yet taken taken together.
  void fill(const Matrix<float>& image, int column, int c1, int c2, int first, int last, float* out) {
    if (column != column_) {
      column_ = column;
      ++stamp_;
    }
    missing_.clear();
    for (int r = first; r <= last; ++r)
      if (taken_[static_cast<std::size_t>(r)] != stamp_) missing_.push_back(r);
    found_.resize(missing_.size());
    medians_beside(image, c1, c2, missing_.data(), missing_.size(), found_.data());
    for (std::size_t i = 0; i < missing_.size(); ++i) {
      medians_[static_cast<std::size_t>(missing_[i])] = found_[i];
      taken_[static_cast<std::size_t>(missing_[i])] = stamp_;
    }
    std::copy(medians_.begin() + first, medians_.begin() + last + 1, out);
  }

 private:
  std::vector<float> medians_;
  std::vector<std::uint32_t> taken_;  // the stamp of the column whose median a row holds
  int column_ = 0;
  std::uint32_t stamp_ = 0;
  std::vector<int> missing_;
  std::vector<float> found_;
};

std::vector<float> despiked_cut(const Matrix<float>& image, int column, int first, int last, int* spikes,
                                BesideMedians* beside);
// The rows of one column a window search took out of its spikes (despiked_cut's values of rows first..last).
struct SearchedRows {
  int column = 0;
  int first = 0;
  int last = -1;
  std::vector<float> values;
};

PeakWindow centre_window_on_peak(const Matrix<float>& image, int column, int row, int half_width,
                                 const TracingMargins& margins, BesideMedians* beside,
                                 SearchedRows* searched = nullptr);

// The cross-cut of a window with its extremes and its gravity centre.
struct CrossCut {
  std::vector<float> values;
  float max_value = -1e30f;
  int max_row = 0;
  float min_value = 1e30f;
  numerics::PeakCentroid centroid;
};

// `searched`, when given: the rows the window's search took out of their spikes, used again where they are the
// window's own (despiked_cut gives the same values for the same rows of a column).
CrossCut cross_cut(const Matrix<float>& image, const PeakWindow& w, BesideMedians* beside,
                   SearchedRows* searched = nullptr) {
  CrossCut cut;
  // A hit on the cut would pull the centre by rows and, on the first cut, set a flux that no later step reaches.
  std::vector<float> despiked;
  const bool again = searched != nullptr && searched->column == w.column && searched->first == w.first &&
                     searched->last == w.last;
  if (!again) despiked = despiked_cut(image, w.column, w.first, w.last, nullptr, beside);
  const std::vector<float>& values = again ? searched->values : despiked;
  for (int r = w.first; r <= w.last; ++r) {
    const float v = values[static_cast<std::size_t>(r - w.first)];
    cut.values.push_back(v);
    if (v > cut.max_value) {
      cut.max_value = v;
      cut.max_row = r;
    }
    cut.min_value = std::min(cut.min_value, v);
  }
  float start = static_cast<float>(cut.max_row);
  cut.centroid = numerics::ProfilePeakCentroid(numerics::RowProfile{w.first, cut.values}, w.first, w.last,
                                                 cut.min_value, start, static_cast<int>(image.size2()));
  return cut;
}

std::string marks_label(const MaskMarks& marks) { return "Marks: " + text::integer_text(marks.mark_count); }

void show_mark(OrderTracingView& view, const MaskMarks& marks, MarkCross cross) {
  view.draw_cross(cross);
  view.marks_label(marks_label(marks));
  view.yield();
}

// The lowest and the highest of a set of values, and whether none is a NaN (which leaves no order among them): the
// median of ordered values lies between their ends, and each rounded difference from it is no farther from zero
// than the rounded difference from the farther end (rounding keeps the order of the exact values).
struct ValueRange {
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
  bool ordered = true;
  void add(double v) {
    ordered = ordered && !std::isnan(v);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
};

// One clipping pass of a weighted trace fit over columns 1..width: the samples whose departure from `fit` (times
// the square root of its weight when `weighted`) lies farther from the departures' median than bound(their scaled
// MAD) get no weight, and the curve is fitted again once when enough samples are left.
// `least` is the least value bound() gives: where all departures lie within it of one another (none a NaN), none
// lies farther than that from their median, and their median and MAD are not computed.
// `columns`, when given: xs are whole columns, evaluated through their kept t.
template <class Bound>
void RefitWithoutOutliers(const std::vector<double>& xs, const std::vector<double>& ys, std::vector<double>& weights,
                          int width, int degree, bool weighted, Bound bound, double least, ChebyshevSeries& fit,
                          const ColumnTs* columns = nullptr) {
  const auto terms = static_cast<std::size_t>(degree) + 1;
  if (xs.size() <= terms + 2) return;
  std::vector<double> departures(xs.size()), work;
  for (std::size_t i = 0; i < xs.size(); ++i)
    departures[i] = (ys[i] - (columns != nullptr ? columns->at(fit, static_cast<int>(xs[i])) : fit.value(xs[i]))) *
                    (weighted ? std::sqrt(weights[i]) : 1.0);
  {
    // No departure lies farther than the two ends' difference from the median (see ValueRange).
    ValueRange range;
    for (double d : departures) range.add(d);
    if (range.ordered && range.highest - range.lowest <= least) return;
  }
  const numerics::RobustLocation r = numerics::MedianAndScaledMad(departures, work);
  const double limit = bound(r.sigma);
  std::size_t left_out = 0;
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (std::fabs(departures[i] - r.median) > limit) {
      weights[i] = 0.0;
      ++left_out;
    }
  if (left_out > 0 && xs.size() - left_out > terms) {
    auto again = columns != nullptr ? ChebyshevFitOnColumns(xs, ys, weights, *columns, degree)
                                    : ChebyshevFit(xs, ys, weights, 1.0, width, degree);
    if (again) fit = std::move(*again);
  }
}

std::vector<float> despiked_cut(const Matrix<float>& image, int column, int first, int last, int* spikes,
                                BesideMedians* beside) {
  if (spikes != nullptr) *spikes = 0;
  const int width = static_cast<int>(image.size1());
  const int height = static_cast<int>(image.size2());
  first = std::max(first, 1);
  last = std::min(last, height);
  if (width < 1 || first > last) return {};
  column = std::clamp(column, 1, width);
  const int c1 = std::max(1, column - 7), c2 = std::min(width, column + 7);
  const auto count = static_cast<std::size_t>(last - first + 1);
  std::vector<float> values(count);
  // Scratch kept by each thread from call to call: a trace cuts a few thousand windows.
  thread_local std::vector<float> medians, floors;
  thread_local std::vector<double> departures, work;
  medians.resize(count);
  if (beside != nullptr) {
    beside->fill(image, column, c1, c2, first, last, medians.data());
  } else {
    thread_local std::vector<int> rows;
    rows.resize(count);
    for (std::size_t k = 0; k < count; ++k) rows[k] = first + static_cast<int>(k);
    medians_beside(image, c1, c2, rows.data(), count, medians.data());
  }
  float lo = 1e30f, hi = -1e30f;
  for (int r = first; r <= last; ++r) {
    const auto k = static_cast<std::size_t>(r - first);
    values[k] = pixel(image, column, r);
    lo = std::min(lo, values[k]);
    hi = std::max(hi, values[k]);
  }
  if (c2 - c1 < 6) return values;  // too few columns to tell a spike from the order
  departures.resize(count);
  for (std::size_t k = 0; k < count; ++k) departures[k] = static_cast<double>(values[k]) - medians[k];
  const double sigma = numerics::MedianAndScaledMad(departures, work).sigma;
  const double noise = std::max(6.0 * sigma, 1e-3 * (static_cast<double>(hi) - lo));
  // The level a spike is weighed against is the median's rise above the local floor (the lowest median within
  // kSpikeFloorReach rows): an order's own light, not the level under the whole frame. (Half the median itself
  // grew with a bias or scattered light, and a hit on a frame with a pedestal was left in the cut as an order.)
  floors.resize(count);
  if (count <= kSpikeFloorReach + 1) {
    // Every row's reach then holds all the rows (a trace step's window): one floor for them all.
    std::fill(floors.begin(), floors.begin() + static_cast<std::ptrdiff_t>(count),
              *std::min_element(medians.begin(), medians.begin() + static_cast<std::ptrdiff_t>(count)));
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t a = k > kSpikeFloorReach ? k - kSpikeFloorReach : 0;
      const std::size_t b = std::min(count, k + kSpikeFloorReach + 1);
      floors[k] = *std::min_element(medians.begin() + static_cast<std::ptrdiff_t>(a),
                                    medians.begin() + static_cast<std::ptrdiff_t>(b));
    }
  }
  for (std::size_t k = 0; k < count; ++k)
    if (departures[k] > 0.5 * (static_cast<double>(medians[k]) - floors[k]) + noise) {
      values[k] = medians[k];
      if (spikes != nullptr) ++*spikes;
    }
  return values;
}

PeakWindow centre_window_on_peak(const Matrix<float>& image, int column, int row, int half_width,
                                 const TracingMargins& margins, BesideMedians* beside, SearchedRows* searched) {
  const int width = static_cast<int>(image.size1());
  const int height = static_cast<int>(image.size2());
  const RowRange rows = allowed_rows(height, margins);
  PeakWindow w;
  w.column = std::clamp(column, 1, std::max(1, width));
  w.row = row;
  if (w.row < rows.lo) {
    w.row = rows.lo;
    w.clamped = true;
  } else if (w.row > rows.hi) {
    w.row = rows.hi;
    w.clamped = true;
  }
  place_window(w, w.row, half_width, rows, height);
  float best = -1e30f;
  int best_row = w.first;
  // A hit is no order's peak.
  std::vector<float> values = despiked_cut(image, w.column, w.first, w.last, nullptr, beside);
  for (int r = w.first; r <= w.last; ++r) {
    const float v = values[static_cast<std::size_t>(r - w.first)];
    if (v > best) {
      best = v;
      best_row = r;
    }
  }
  if (searched != nullptr) {
    searched->column = w.column;
    searched->first = w.first;
    searched->last = w.last;
    searched->values = std::move(values);
  }
  // A maximum on the window's edge is the slope of a neighbour or of this order: stay in the middle.
  if (best_row == w.first || best_row == w.last) best_row = round_even((w.last - w.first) * 0.5 + w.first);
  place_window(w, best_row, half_width, rows, height);
  return w;
}

}  // namespace

std::vector<float> DespikedCut(const Matrix<float>& image, int column, int first, int last, int* spikes) {
  return despiked_cut(image, column, first, last, spikes, nullptr);
}

PeakWindow CentreWindowOnPeak(const Matrix<float>& image, int column, int row, int half_width,
                              const TracingMargins& margins) {
  return centre_window_on_peak(image, column, row, half_width, margins, nullptr);
}

Result AddOrderMark(const Matrix<float>& image, MaskMarks& marks, int column, int start_row,
                    const TracingSettings& settings, bool quiet, OrderTracingView& view, std::vector<int>* lost_at) {
  const int width = static_cast<int>(image.size1());
  const int height = static_cast<int>(image.size2());
  const int h = settings.half_width;
  const RowRange rows = allowed_rows(height, settings.margins);
  if (width < 1 || h < 0 || settings.step < 1 || rows.hi - rows.lo + 1 < 2 * h + 2)
    return Result::failure("The order cannot be traced: " + std::to_string(2 * h + 2) +
                           " rows are needed between the margins");

  BesideMedians medians(height);
  SearchedRows searched;
  PeakWindow w = centre_window_on_peak(image, column, start_row, h, settings.margins, &medians, &searched);
  column = w.column;
  start_row = w.row;
  const CrossCut first = cross_cut(image, w, &medians, &searched);
  // The flux the steps are judged against: the median of the window's net flux over the fifteen columns about the
  // first (an emission line or a deep absorption line on the first column alone made every other step dark, or
  // none).
  // The order's slope there [rows per column], from its centres in the same window over those columns: the median
  // of the slopes between every two of them that hold net flux (0 with fewer than five such columns).
  float first_flux = first.centroid.sum;
  double slope = 0.0;
  {
    std::vector<double> fluxes, work;
    std::vector<std::pair<int, double>> centres;
    PeakWindow beside = w;
    for (int x = std::max(1, column - 7); x <= std::min(width, column + 7); ++x) {
      beside.column = x;
      const CrossCut cut = x == column ? first : cross_cut(image, beside, nullptr);
      fluxes.push_back(cut.centroid.sum);
      if (cut.centroid.sum > 0.0f && std::isfinite(cut.centroid.centre)) centres.emplace_back(x, cut.centroid.centre);
    }
    const double typical = fluxes.size() >= 3 ? numerics::MedianAndScaledMad(fluxes, work).median : 0.0;
    if (first_flux > 0.0f && typical > 0.0) first_flux = static_cast<float>(typical);
    if (centres.size() >= 5) {
      std::vector<double> slopes;
      for (std::size_t a = 0; a < centres.size(); ++a)
        for (std::size_t b = a + 1; b < centres.size(); ++b)
          slopes.push_back((centres[b].second - centres[a].second) / (centres[b].first - centres[a].first));
      slope = numerics::MedianAndScaledMad(slopes, work).median;
    }
  }
  marks.append(static_cast<float>(column), first.centroid.centre);
  if (!quiet)
    show_mark(view, marks, MarkCross{static_cast<float>(column), first.centroid.centre, MarkColour::Yellow, 5, 5, 4, 5});

  // Without net flux in the first cut there is nothing to compare later steps with: the first mark stays alone.
  if (first_flux > 0.0f) {
    std::vector<double> residuals, work;
    for (int direction : {-1, +1}) {
      double base = start_row;
      double shift = 0.0;
      residuals.clear();
      ValueRange residual_range;
      int missed = 0, first_missed = 0, dark = 0;
      // The course the marks of this pass show, unrounded: the line through the last kCourseMarks of them (the
      // first mark included). (The line through the last two alone doubled the centroids' scatter in its
      // prediction: on faint or wide orders a step then "jumped" by a row where the order ran on its course, two
      // such steps ended the pass, and the trace was extrapolated from there.)
      std::vector<std::pair<double, double>> course{{static_cast<double>(column), first.centroid.centre}};
      auto course_at = [&](int x) {
        const std::size_t n = course.size(), k = std::min(n, kCourseMarks);
        if (k < 2) return course.back().second;
        double mx = 0, my = 0;
        for (std::size_t j = n - k; j < n; ++j) {
          mx += course[j].first;
          my += course[j].second;
        }
        mx /= static_cast<double>(k);
        my /= static_cast<double>(k);
        double sxx = 0, sxy = 0;
        for (std::size_t j = n - k; j < n; ++j) {
          sxx += (course[j].first - mx) * (course[j].first - mx);
          sxy += (course[j].first - mx) * (course[j].second - my);
        }
        return my + (sxx > 0 ? sxy / sxx : 0.0) * (x - mx);
      };
      // Each pass sets out along the order's slope about the first column, not level: a tilted order moves by its
      // slope times the step before the pass has a mark of its own, and a window set level lagged behind it by that
      // much (2.4 rows on orders tilted 0.08 row per column, traced every 30 columns), onto the flank of a brighter
      // order 11 rows beside it, whose light then led the trace away.
      shift = slope * direction * settings.step;
      for (int x = column + direction * settings.step; x >= 1 && x <= width; x += direction * settings.step) {
        const double predicted = base + shift;
        const PeakWindow step =
            centre_window_on_peak(image, x, round_even(predicted), h, settings.margins, &medians, &searched);
        if (step.clamped) break;  // a margin or an edge of the image
        const CrossCut cut = cross_cut(image, step, &medians, &searched);
        const float c = cut.centroid.centre;
        const int c_row = static_cast<int>(std::trunc(c));
        if (c_row == step.first || c_row == step.last) continue;
        // A step where the order is dark (a deep absorption line, a bad column) gets no mark, and the pass goes on
        // along the course from the prediction: the order comes back beyond it. Only kDarkStepsToEnd such steps in
        // a row end the pass (the order has faded).
        if (cut.centroid.sum / first_flux <= settings.exit_criterion) {
          if (++dark >= kDarkStepsToEnd) break;
          base = predicted;
          continue;
        }
        dark = 0;
        // A centre that jumps off the order's course belongs to another order, or a spot (a cosmic-ray hit
        // beside the order) pulled it: it gets no mark, and the pass goes on from the prediction, so that one
        // spot cannot lead the trace away. Off the course is farther than the half-width from where the marks
        // lead, or, once three steps have shown how closely the order follows that course, farther than five
        // robust sigmas of those departures (at least kLeastJump_rows) from their median. Two such steps in a
        // row: the order is lost at the first of them, and the pass ends.
        const double departure = static_cast<double>(c) - course_at(x);
        double tolerance = h;
        double typical = 0.0;
        // The departures' median lies between their lowest and highest, and the tolerance is at least
        // min(h, kLeastJump_rows): a departure within that of both ends is on the course whatever the median and
        // sigma are (the rounded differences keep the order of the exact ones), and they are not computed.
        const double least = std::min<double>(h, kLeastJump_rows);
        const bool on_course = residuals.size() >= 3 && residual_range.ordered &&
                               departure - residual_range.highest >= -least &&
                               departure - residual_range.lowest <= least;
        if (residuals.size() >= 3 && !on_course) {
          const numerics::RobustLocation r = numerics::MedianAndScaledMad(residuals, work);
          typical = r.median;
          tolerance = std::min<double>(h, std::max(kLeastJump_rows, 5.0 * r.sigma));
        }
        if (!on_course && std::fabs(departure - typical) > tolerance) {
          if (missed++ == 0) first_missed = x;
          if (missed == 2) {
            if (lost_at != nullptr) lost_at->push_back(first_missed);
            break;
          }
          base = predicted;
          continue;
        }
        missed = 0;
        // The first step's departure is the order's slope, which no step before it showed.
        if (course.size() >= 2) {
          residuals.push_back(departure);
          residual_range.add(departure);
        }
        course.emplace_back(static_cast<double>(x), static_cast<double>(c));
        shift = c - base;
        marks.append(static_cast<float>(x), c);
        if (!quiet) show_mark(view, marks, MarkCross{static_cast<float>(x), c, MarkColour::Yellow, 5, 5, 5, 5});
        base = round_even(c);
      }
    }
  }

  if (marks.mark_count < 3) return Result::success();
  const auto sorted = static_cast<std::size_t>(marks.mark_count);
  numerics::QuickSortPair(std::span<float>(marks.mark_x.data(), sorted),
                            std::span<float>(marks.mark_y.data(), sorted));
  // The image view's keys may add or delete marks while events run after each cross (the lists may then be
  // reallocated), so the marks are read afresh after every yield and the fit takes the marks as they stand.
  if (!quiet)
    for (std::size_t k = 0; k < sorted && k < static_cast<std::size_t>(marks.mark_count); ++k)
      show_mark(view, marks, MarkCross{marks.mark_x[k], marks.mark_y[k], MarkColour::LightMagenta, 3, 3, 3, 3});
  const auto n = static_cast<std::size_t>(marks.mark_count);
  const std::span<const float> xs(marks.mark_x.data(), n);
  const std::span<const float> ys(marks.mark_y.data(), n);
  auto parabola = numerics::FitPolynomialCoefficients(2, xs, ys);
  if (!parabola) return Result::success();  // marks in fewer than three columns: nothing to clean against
  std::vector<float> residuals;
  auto spread = PolynomialResidualSpread(xs, ys, residuals, *parabola);
  if (!spread) return Result::success();
  const float limit = 3.0f * static_cast<float>(*spread);
  std::vector<float> kept_x, kept_y;
  for (std::size_t k = 0; k < n; ++k)
    if (residuals[k] <= limit) {
      kept_x.push_back(xs[k]);
      kept_y.push_back(ys[k]);
    }
  // The kept marks keep the rows they were measured at. (Rounding them to whole pixels once a mark was dropped
  // moved the traces of a noiseless frame by up to half a row: there the parabola's residuals are hundredths of a
  // row, so their spread is too, and a mark 0.015 row off already counts as stray.)
  if (kept_x.size() < n) {
    std::copy(kept_x.begin(), kept_x.end(), marks.mark_x.begin());
    std::copy(kept_y.begin(), kept_y.end(), marks.mark_y.begin());
    marks.mark_count = static_cast<int>(kept_x.size());
  }
  if (!quiet) {
    for (int x = 1; x <= width; x += 50) {
      view.draw_point(static_cast<float>(x), static_cast<float>(numerics::EvaluatePolynomial(*parabola, x)),
                      MarkColour::Yellow);
      view.yield();
    }
    for (int k = 0; k < marks.mark_count; ++k)
      show_mark(view, marks,
                MarkCross{marks.mark_x[static_cast<std::size_t>(k)], marks.mark_y[static_cast<std::size_t>(k)],
                          MarkColour::Yellow, 5, 5, 5, 5});
  }
  return Result::success();
}

int StepForOrderTilt(const Matrix<float>& image, int column, int start_row, const TracingSettings& settings,
                     OrderTracingView& view, double& tilt_rows_per_column) {
  tilt_rows_per_column = 0.0;
  TracingSettings fine = settings;
  fine.step = 10;
  MaskMarks marks;
  if (!AddOrderMark(image, marks, column, start_row, fine, true, view) || marks.mark_count < 3) return settings.step;
  const auto n = static_cast<std::size_t>(marks.mark_count);
  const std::span<const float> xs(marks.mark_x.data(), n), ys(marks.mark_y.data(), n);
  auto parabola = numerics::FitPolynomialCoefficients(2, xs, ys);
  if (!parabola || parabola->size() < 3) return settings.step;
  const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
  const double b = (*parabola)[1], c = (*parabola)[2];
  tilt_rows_per_column = std::max(std::fabs(b + 2.0 * c * *lo), std::fabs(b + 2.0 * c * *hi));
  if (!(tilt_rows_per_column > 0.0)) return settings.step;
  const double longest = 0.5 * settings.half_width / tilt_rows_per_column;
  const int step = std::max(5, static_cast<int>(std::floor(longest / 5.0)) * 5);
  return std::min(step, settings.step);
}

ColumnFloors::ColumnFloors(const Matrix<float>& image, int first, int stride)
    : image_(&image), first_(std::max(first, 1)), stride_(std::max(stride, 1)),
      height_(static_cast<int>(image.size2())), count_(0) {
  const int width = static_cast<int>(image.size1());
  if (first_ <= width) count_ = static_cast<std::size_t>((width - first_) / stride_ + 1);
  // Reserved as a whole huge page (a 2048 x 2048 frame's floors are 1 MB): one page fault then maps it, where the
  // 256 small pages of a smaller block each faulted on its first write, which on a virtual machine took longer than
  // the pass over the image. (Floors of a small frame, a few dozen pages, keep their own size.)
  const std::size_t kept = count_ * static_cast<std::size_t>(height_ / kRowsPerFloor);
  ReserveWholeHugePage(floors_, kept);
  floors_.resize(kept);
  std::vector<float> running(count_, 1e30f);
  // Each column's pixels times zero, summed: 0 while all are finite, NaN from the first NaN or infinity on.
  std::vector<float> probe(count_, 0.0f);
  for (int r = 1; r <= height_; ++r) {
    if (stride_ == 1) {
      const float* line = &image(static_cast<std::size_t>(first_), static_cast<std::size_t>(r));
      for (std::size_t k = 0; k < count_; ++k) {
        running[k] = std::min(running[k], line[k]);
        probe[k] += line[k] * 0.0f;
      }
    } else {
      for (std::size_t k = 0; k < count_; ++k) {
        const float v = pixel(image, first_ + static_cast<int>(k) * stride_, r);
        running[k] = std::min(running[k], v);
        probe[k] += v * 0.0f;
      }
    }
    if (r % kRowsPerFloor == 0) {
      const auto kept = static_cast<std::size_t>(r / kRowsPerFloor - 1) * count_;
      std::copy(running.begin(), running.end(), floors_.begin() + static_cast<std::ptrdiff_t>(kept));
    }
  }
  for (float p : probe) all_finite_ = all_finite_ && p == 0.0f;
}

float ColumnFloors::at(int column, int row) const {
  // The minimum kept at the last multiple of kRowsPerFloor up to `row`, then the rows after it in the same order,
  // as the running minimum took them (so the value is the same to the bit, a blank pixel passed over alike).
  const int kept = row / kRowsPerFloor;
  float floor = kept > 0 ? floors_[static_cast<std::size_t>(kept - 1) * count_ +
                                   static_cast<std::size_t>((column - first_) / stride_)]
                         : 1e30f;
  for (int r = kept * kRowsPerFloor + 1; r <= row; ++r) floor = std::min(floor, pixel(*image_, column, r));
  return floor;
}

float ColumnFloors::at(int column, int row, ColumnFloorHint& hint) const {
  float floor = 0.0f;
  if (hint.top > 0 && hint.top <= row) {
    // The running minimum from row 1 goes on from the kept one over the rows since, in the same order.
    floor = hint.floor;
    for (int r = hint.top + 1; r <= row; ++r) floor = std::min(floor, pixel(*image_, column, r));
  } else {
    floor = at(column, row);
  }
  hint = {row, floor};
  return floor;
}

double FindApertureCentroid(const Matrix<float>& image, const ApertureTable& table, int column, int order,
                            const ColumnFloors* floors, ColumnFloorHint* hint) {
  const int height = static_cast<int>(image.size2());
  double a = table.at(column, order, 3);
  double b = table.at(column, order, 5);
  if (a == b) return a;
  // The same whole part toward zero (taken without the library's trunc where it is exact, as at every row).
  constexpr double kExact = 4503599627370496.0;  // 2^52
  if (std::fabs(a) < kExact && std::fabs(b) < kExact
          ? static_cast<std::int64_t>(a) == static_cast<std::int64_t>(b)
          : std::trunc(a) == std::trunc(b))
    return a + (b - a) / 2.0;
  a = std::clamp(a, 1.0, static_cast<double>(height));
  b = std::clamp(b, 1.0, static_cast<double>(height));
  double level = 1e30;
  // b lies within 1..height here: the inline rounding gives round_half_even's integer.
  const int top = text::round_half_even_int32(b);
  if (floors && floors->covers(column, height)) {
    const float floor = hint != nullptr ? floors->at(column, top, *hint) : floors->at(column, top);
    level = std::min(level, static_cast<double>(floor));
  } else
    for (int r = 1; r <= top; ++r) level = std::min(level, static_cast<double>(pixel(image, column, r)));
  // Row r covers r - 0.5 .. r + 0.5; each row counts at its own position with the part of it inside a..b, so a
  // level under the whole aperture (sky, scattered light) leaves the centre where the light puts it.
  double s = 0, m = 0;
  // a and b lie within 1..height here, so the whole part of a + 0.5 is its floor.
  const int first = std::max(static_cast<int>(a + 0.5), 1);
  const int last = std::min(static_cast<int>(b + 0.5), height);
  // A pixel that is no number takes the mean of the finite pixels above and below it in the column; with neither (a
  // dead column) the column has no centroid. The minimum above passed over it.
  auto value = [&](int r) {
    return imagebench::PixelAcrossTheOrder(image, static_cast<std::size_t>(column), static_cast<std::size_t>(r));
  };
  auto add_part = [&](int r) {
    const double covered = std::min(b, r + 0.5) - std::max(a, r - 0.5);
    if (covered <= 0) return;
    const double w = (value(r) - level) * covered;
    s += w;
    m += w * r;
  };
  // The rows wholly inside a..b count with their whole light (covered is 1 there to the bit); the rows before and
  // after them with their parts.
  int r = first;
  for (; r <= last && !(a <= r - 0.5 && r + 0.5 <= b); ++r) add_part(r);
  // r + 0.5 <= b up to the whole part of b - 0.5 (exact: b is a float's value within 1..height).
  const int inner_last = std::min(last, static_cast<int>(b - 0.5));
  if (r <= inner_last) {
    // Down the column by its pixels' address, the row number counted as a double (exact).
    const std::size_t stride = image.size1();
    const float* p = &image(static_cast<std::size_t>(column), static_cast<std::size_t>(r));
    for (double row = r; r <= inner_last; ++r, p += stride, row += 1.0) {
      const double w = (std::isfinite(*p) ? static_cast<double>(*p) : value(r)) - level;
      s += w;
      m += w * row;
    }
  }
  for (; r <= last; ++r) add_part(r);
  if (!std::isfinite(s) || !std::isfinite(m)) return std::numeric_limits<double>::quiet_NaN();
  if (a == b) return a;
  if (static_cast<float>(m * s) != 0.0f) return m / s;
  return a + (b - a) / 2.0;
}

Result FitOrderTrace(int order, int degree, const Matrix<float>& image, Matrix<double>& coefficients,
                     std::vector<float>& reference_centres, const ApertureTable& table,
                     Matrix<double>& trace_samples, const std::string& mask_type, const ColumnFloors* floors,
                     int first_column, int last_column, int column_step,
                     std::vector<ColumnFloorHint>* floor_hints) {
  const int width = table.width();
  const int n = table.order_count();
  const int height = static_cast<int>(image.size2());
  if (order < 1 || order > n || degree < 0 || width < 2 || image.size1() != static_cast<std::size_t>(width) ||
      coefficients.size1() < static_cast<std::size_t>(degree) + 3 ||
      coefficients.size2() < static_cast<std::size_t>(n) || reference_centres.size() < static_cast<std::size_t>(n) ||
      trace_samples.size1() < static_cast<std::size_t>(width) || trace_samples.size2() < static_cast<std::size_t>(n))
    return Result::failure("order trace: the tables do not match the image and the orders");
  const auto o = static_cast<std::size_t>(order);
  const float reference = table.at(width / 2 < 1 ? 1 : width / 2, order, 4);

  std::vector<double> xs, ys;
  std::vector<double> samples(static_cast<std::size_t>(width) + 1);
  for (int c = 1; c <= width; ++c) samples[static_cast<std::size_t>(c)] = trace_samples(static_cast<std::size_t>(c), o);
  if (mask_type == kMaskTypeAnalizator) {
    // Two beams: the trace follows the dark gap between them. Where no row of the five is below 1e30 (blank
    // pixels), the row found at the last column searched stands; before any row was found the sample keeps its
    // value.
    int found = 0;
    for (int c = 1; c <= width; ++c) {
      // A centre far off the image (a mask traced from marks at absurd rows) is no row at all: it is compared
      // as a float before it is taken as a whole number.
      const float centre = table.at(c, order, 4);
      const int m = centre >= 3.0f && centre < static_cast<float>(height) - 1.0f ? static_cast<int>(centre) : 0;
      if (m - 2 >= 1 && m + 2 <= height) {
        float darkest = 1e30f;
        for (int r = m - 2; r <= m + 2; ++r)
          if (pixel(image, c, r) < darkest) {
            darkest = pixel(image, c, r);
            found = r;
          }
        if (found != 0) samples[static_cast<std::size_t>(c)] = found;
      }
      xs.push_back(c);
      ys.push_back(samples[static_cast<std::size_t>(c)] - reference);
    }
  } else {
    // One beam: the trace follows the light, the aperture centroid at every tenth column. (Fitting the table's
    // own centres instead would only give back the curve they already follow.)
    const int last = last_column > 0 ? std::min(last_column, width) : width;
    xs.resize(static_cast<std::size_t>(width));
    ys.resize(static_cast<std::size_t>(width));
    std::size_t count = 0;
    for (int c = 1; c <= width; c += std::max(1, column_step)) {
      if (c < first_column || c > last) continue;
      ColumnFloorHint* hint = floors != nullptr && floor_hints != nullptr && floor_hints->size() > static_cast<std::size_t>(c)
                                  ? &(*floor_hints)[static_cast<std::size_t>(c)]
                                  : nullptr;
      samples[static_cast<std::size_t>(c)] = FindApertureCentroid(image, table, c, order, floors, hint);
      // A column without a centroid (a pixel that is no number in the aperture) gives no sample.
      if (!std::isfinite(samples[static_cast<std::size_t>(c)])) continue;
      xs[count] = c;
      ys[count++] = samples[static_cast<std::size_t>(c)] - reference;
    }
    xs.resize(count);
    ys.resize(count);
  }
  const auto terms = static_cast<std::size_t>(degree) + 1;
  // Equal weights on the Chebyshev basis over [1, NAXIS1]; the samples lie at whole columns, whose t are kept by
  // each thread for the frame's width.
  std::vector<double> weights(xs.size(), 1.0);
  thread_local ColumnTs columns(0);
  if (columns.width() != width) columns = ColumnTs(width);
  auto fit = ChebyshevFitOnColumns(xs, ys, weights, columns, degree);
  if (!fit) return Result::failure("order trace: " + fit.message());
  // A sample that a spot in the aperture pulled off the order (a cosmic-ray hit beside the centre moves the
  // centroid by rows, and near an end of the trace one such sample bends the whole curve) gets no weight: samples
  // farther from the fit than five robust sigmas of all departures (at least half a row) are left out, once.
  if (mask_type != kMaskTypeAnalizator) {
    RefitWithoutOutliers(xs, ys, weights, width, degree, false, [](double sigma) { return std::max(0.5, 5.0 * sigma); },
                         0.5, *fit, &columns);
  }
  const auto& c = fit->coefficients;
  for (std::size_t j = 0; j < terms; ++j) coefficients(j + 1, o) = c[j];
  coefficients(terms + 1, o) = 1.0;
  coefficients(terms + 2, o) = width;
  reference_centres[o - 1] = reference;
  for (int col = 1; col <= width; ++col)
    trace_samples(static_cast<std::size_t>(col), o) = samples[static_cast<std::size_t>(col)];
  return Result::success();
}

namespace {

// The measure of an order's offset from its course in a bin of columns.
constexpr int kBinWindow_rows = 6;        // rows either side of the course
constexpr double kBinKernel_rows = 2.1;   // sigma of the Gaussian weight (an order of FWHM 5)
constexpr int kWidestBin_columns = 64;
constexpr double kBinTarget_rows = 0.15;  // a bin closes once its offset is known so well
constexpr double kBinLimit_rows = 0.5;    // a bin known less well gives no sample
constexpr double kFaintColumn_rows = 0.2;  // an order is faint where most columns alone know it less well

// The table of the Gaussian weight of bin_kernel at steps of 1/256 row.
constexpr int kBinKernelSteps = 256;
const std::vector<double>& bin_kernel_table() {
  constexpr int kSize = (kBinWindow_rows + 2) * kBinKernelSteps + 1;
  static const std::vector<double> table = [] {
    std::vector<double> t(kSize);
    for (int i = 0; i < kSize; ++i) {
      const double x = static_cast<double>(i) / kBinKernelSteps;
      t[static_cast<std::size_t>(i)] = std::exp(-0.5 * x * x / (kBinKernel_rows * kBinKernel_rows));
    }
    return t;
  }();
  return table;
}

// The Gaussian weight of a row u rows from the course, from a table of 1/256-row steps (an exponential for every
// pixel of every column twice cost as much as the rest of the trace), the table held by the caller.
inline double bin_kernel(const std::vector<double>& table, double u) {
  // std::lround of a value >= 0 (halves away from zero), without the library call: the whole part and the fraction
  // are exact below 2^52.
  const double x = std::fabs(u) * kBinKernelSteps;
  if (!(x < static_cast<double>(table.size()))) return 0.0;
  auto i = static_cast<std::size_t>(x);
  if (x - static_cast<double>(i) >= 0.5) ++i;
  return i < table.size() ? table[i] : 0.0;
}

struct BinMoments {
  double first = 0;   // sum of u w (v - b)
  double zeroth = 0;  // sum of w (v - b)
  int columns = 0;
};

}  // namespace

Result FitOrderTraceInBins(int order, int degree, const Matrix<float>& image, std::span<const double> course_rows,
                           float reference, double pixel_noise, Matrix<double>& coefficients,
                           std::vector<float>& reference_centres, int& first_column, int& last_column,
                           bool finite_image) {
  const int width = static_cast<int>(image.size1());
  const int height = static_cast<int>(image.size2());
  if (order < 1 || degree < 0 || width < 2 || course_rows.size() != static_cast<std::size_t>(width) ||
      coefficients.size1() < static_cast<std::size_t>(degree) + 3 ||
      coefficients.size2() < static_cast<std::size_t>(order) ||
      reference_centres.size() < static_cast<std::size_t>(order))
    return Result::failure("order trace: the tables do not match the image and the orders");
  const double noise = pixel_noise > 0 ? pixel_noise : 1.0;
  constexpr int h = kBinWindow_rows;
  auto course = [&](int c) { return course_rows[static_cast<std::size_t>(c - 1)]; };
  auto inside = [&](int c) {
    const double y = course(c);
    return std::isfinite(y) && y - h - 2 >= 1 && y + h + 2 <= height;
  };
  // The level under the order in a bin: the median of the rows 5 and 6 away from the course on both sides.
  std::vector<float> edge;
  auto level = [&](int a, int b) {
    edge.clear();
    for (int c = a; c <= b; ++c) {
      if (!inside(c)) continue;
      const int r = round_even(course(c));
      for (int k : {-h, -h + 1, h - 1, h}) edge.push_back(pixel(image, c, r + k));
    }
    return static_cast<double>(numerics::UpperMedianInPlace(edge));
  };
  const std::vector<double>& kernel = bin_kernel_table();
  auto weight = [&](double u) { return bin_kernel(kernel, u); };
  // Each column's light about its course (its zeroth moment above the median of its rows 5 and 6 away) and the
  // order's typical light there, the median of the 33 columns about it: a column far above it holds a cosmic-ray
  // hit (or an emission line) and is left out; the bins are formed, and their samples weighted, by the typical
  // light, which no hit inflates.
  std::vector<double> light(static_cast<std::size_t>(width) + 1, 0.0), typical(light.size(), 0.0);
  std::vector<char> usable(light.size(), 0);
  double column_spread = 0, weight_squares = 0;
  for (int k = -h; k <= h; ++k) {
    column_spread += k * k * weight(k) * weight(k);
    weight_squares += weight(k) * weight(k);
  }
  // Most orders are bright in most columns: that is told first, on the columns' own light, and the running
  // medians below (33 values for every column) are built only for an order that is not clearly bright. The bar of
  // that first test is half the one below, so that the test on the medians would stop every order it stops. The
  // order is bright where the median of the columns' light passes the bar; the bar passes every light above one
  // that passes it (a quotient of the same dividend by a greater divisor is no greater), so on finite lights the
  // median passes once as many columns pass as lie from the median up, and the rest of the columns need not be
  // measured. (Where a NaN may be among them, all are measured and the median taken.)
  const double bright_bar = 2.0 * noise * std::sqrt(column_spread);
  auto bright = [&](double typical_light) { return typical_light > 0 && bright_bar / typical_light <= 0.5 * kFaintColumn_rows; };
  std::size_t shown = 0;
  for (int c = 1; c <= width; ++c) shown += inside(c) ? 1 : 0;
  if (shown == 0) return Result::failure("order trace: no column shows the order");
  const std::size_t from_median_up = shown - shown / 2;
  std::size_t bright_columns = 0;
  for (int c = 1; c <= width; ++c) {
    if (!inside(c)) continue;
    const double y = course(c);
    const int r0 = round_even(y);
    float e[4] = {pixel(image, c, r0 - h), pixel(image, c, r0 - h + 1), pixel(image, c, r0 + h - 1),
                  pixel(image, c, r0 + h)};
    std::sort(e, e + 4);
    const double b = 0.5 * (static_cast<double>(e[1]) + e[2]);
    double z = 0;
    for (int r = static_cast<int>(std::ceil(y - h)); r <= static_cast<int>(std::floor(y + h)); ++r)
      z += weight(r - y) * (pixel(image, c, r) - b);
    light[static_cast<std::size_t>(c)] = z;
    usable[static_cast<std::size_t>(c)] = 1;
    if (finite_image && bright(z) && ++bright_columns >= from_median_up)
      return Result::failure("order trace: most columns show the order alone");
  }
  if (!finite_image) {
    std::vector<double> alone;
    for (int c = 1; c <= width; ++c)
      if (usable[static_cast<std::size_t>(c)]) alone.push_back(light[static_cast<std::size_t>(c)]);
    const auto mid = alone.begin() + static_cast<std::ptrdiff_t>(alone.size() / 2);
    std::nth_element(alone.begin(), mid, alone.end());
    if (bright(*mid)) return Result::failure("order trace: most columns show the order alone");
  }
  {
    // The typical light of column c: the value of rank n / 2 (from 0) of the n usable columns' light within 16
    // columns of it.
    bool ordered = true;  // no light is a NaN: the values have one order, and a sorted window holds it
    for (int c = 1; c <= width; ++c)
      ordered = ordered && !(usable[static_cast<std::size_t>(c)] && std::isnan(light[static_cast<std::size_t>(c)]));
    if (ordered) {
      // The window kept sorted as c moves on: the column 16 ahead enters it and the one 17 behind leaves it, where
      // a selection among all 33 for every column took a sixth of the final fit of a trace. The value at rank n / 2
      // of the sorted window is the one a selection gives.
      std::vector<double> window;
      window.reserve(33);
      auto enter = [&](int x) {
        if (x < 1 || x > width || !usable[static_cast<std::size_t>(x)]) return;
        const double v = light[static_cast<std::size_t>(x)];
        window.insert(std::upper_bound(window.begin(), window.end(), v), v);
      };
      auto leave = [&](int x) {
        if (x < 1 || x > width || !usable[static_cast<std::size_t>(x)]) return;
        window.erase(std::lower_bound(window.begin(), window.end(), light[static_cast<std::size_t>(x)]));
      };
      for (int x = 1; x <= 16; ++x) enter(x);
      for (int c = 1; c <= width; ++c) {
        enter(c + 16);
        leave(c - 17);
        if (usable[static_cast<std::size_t>(c)]) typical[static_cast<std::size_t>(c)] = window[window.size() / 2];
      }
    } else {
      std::vector<double> around;
      for (int c = 1; c <= width; ++c) {
        if (!usable[static_cast<std::size_t>(c)]) continue;
        around.clear();
        for (int x = std::max(1, c - 16); x <= std::min(width, c + 16); ++x)
          if (usable[static_cast<std::size_t>(x)]) around.push_back(light[static_cast<std::size_t>(x)]);
        const auto mid = around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2);
        std::nth_element(around.begin(), mid, around.end());
        typical[static_cast<std::size_t>(c)] = *mid;
      }
    }
    const double light_noise = noise * std::sqrt(weight_squares);
    for (int c = 1; c <= width; ++c) {
      const auto k = static_cast<std::size_t>(c);
      if (usable[k] && light[k] > typical[k] + 6.0 * light_noise + 0.5 * std::fabs(typical[k])) usable[k] = 0;
    }
  }
  // The moments of a bin about its course moved by `offset`, and the first moments about it moved by `up` and by
  // `down` (the slope of Newton's step), in one sweep over the bin's columns: each sum takes its terms in the same
  // order as a sweep of its own would.
  auto moments = [&](int a, int b, double offset, double up, double down, double b_level, double& first_up,
                     double& first_down) {
    BinMoments m;
    first_up = first_down = 0.0;
    auto first_moment = [&](int c, double y, double& sum) {
      for (int r = static_cast<int>(std::ceil(y - h)); r <= static_cast<int>(std::floor(y + h)); ++r) {
        const double u = r - y;
        sum += u * weight(u) * (pixel(image, c, r) - b_level);
      }
    };
    for (int c = a; c <= b; ++c) {
      if (!usable[static_cast<std::size_t>(c)]) continue;
      const double y = course(c) + offset;
      ++m.columns;
      for (int r = static_cast<int>(std::ceil(y - h)); r <= static_cast<int>(std::floor(y + h)); ++r) {
        const double u = r - y;
        const double w = weight(u);
        const double v = pixel(image, c, r) - b_level;
        m.first += u * w * v;
        m.zeroth += w * v;
      }
      first_moment(c, course(c) + up, first_up);
      first_moment(c, course(c) + down, first_down);
    }
    return m;
  };
  // The offset's sigma in a bin from the order's typical light: the first moment's noise over its slope, about
  // twice the zeroth moment for a kernel as wide as the order.
  auto sigma_of = [&](double typical_light, int columns) {
    return typical_light > 0 ? 2.0 * noise * std::sqrt(column_spread * columns) / typical_light : 1e30;
  };
  // Where most columns alone know the order's offset to kFaintColumn_rows, the order is bright but for its ends,
  // and the caller's fit of the columns' centroids stands (the bins gained nothing there, and on orders fading
  // towards a frame's ends they moved the traces' ends by a few hundredths of a row).
  {
    std::vector<double> alone;
    for (int c = 1; c <= width; ++c)
      if (usable[static_cast<std::size_t>(c)]) alone.push_back(sigma_of(typical[static_cast<std::size_t>(c)], 1));
    if (alone.empty()) return Result::failure("order trace: no column shows the order");
    const auto mid = alone.begin() + static_cast<std::ptrdiff_t>(alone.size() / 2);
    std::nth_element(alone.begin(), mid, alone.end());
    if (*mid <= kFaintColumn_rows) return Result::failure("order trace: most columns show the order alone");
  }
  // Bins from the middle column outwards.
  struct Bin {
    int a, b;
    double light;
    int columns;
  };
  std::vector<Bin> bins;
  const int middle = std::max(1, width / 2);
  for (int direction : {-1, +1}) {
    int start = direction < 0 ? middle : middle + 1;
    while (start >= 1 && start <= width) {
      Bin bin{start, start, 0.0, 0};
      for (int c = start;; c += direction) {
        if (usable[static_cast<std::size_t>(c)]) {
          bin.light += typical[static_cast<std::size_t>(c)];
          ++bin.columns;
        }
        bin.a = std::min(bin.a, c);
        bin.b = std::max(bin.b, c);
        const int next = c + direction;
        if ((bin.columns > 0 && sigma_of(bin.light, bin.columns) <= kBinTarget_rows) ||
            bin.b - bin.a + 1 >= kWidestBin_columns || next < 1 || next > width)
          break;
      }
      bins.push_back(bin);
      start = (direction < 0 ? bin.a : bin.b) + direction;
    }
  }
  std::vector<double> xs, ys, weights;
  std::vector<std::pair<int, int>> spans;
  for (const Bin& bin : bins) {
    if (bin.columns == 0) continue;
    const double sigma = sigma_of(bin.light, bin.columns);
    if (!(sigma <= kBinLimit_rows)) continue;
    const double b_level = level(bin.a, bin.b);
    double offset = 0.0;
    bool settled = false;
    for (int pass = 0; pass < 30; ++pass) {
      // Newton's step on the first moment, its slope taken over a tenth of a row (a step scaled by the zeroth
      // moment alone ran away on wide orders, where the rows 5 and 6 away still hold light).
      double first_up = 0, first_down = 0;
      const BinMoments m = moments(bin.a, bin.b, offset, offset + 0.05, offset - 0.05, b_level, first_up, first_down);
      const double slope = (first_up - first_down) / 0.1;
      if (!(m.zeroth > 0) || !(slope < 0)) break;
      const double step = std::clamp(-m.first / slope, -1.0, 1.0);
      offset += step;
      if (std::fabs(offset) > h / 2.0) break;
      if (std::fabs(step) < 1e-3) {
        settled = true;
        break;
      }
    }
    if (!settled) continue;
    double column_sum = 0, centre_sum = 0;
    int count = 0, lo = bin.b, hi = bin.a;
    for (int c = bin.a; c <= bin.b; ++c)
      if (usable[static_cast<std::size_t>(c)]) {
        column_sum += c;
        centre_sum += course(c);
        ++count;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
    xs.push_back(column_sum / count);
    ys.push_back(centre_sum / count + offset - reference);
    weights.push_back(1.0 / (sigma * sigma));
    spans.emplace_back(lo, hi);
  }
  const auto terms = static_cast<std::size_t>(degree) + 1;
  if (xs.size() < terms) return Result::failure("order trace: too few columns show the order");
  auto fit = ChebyshevFit(xs, ys, weights, 1.0, width, degree);
  if (!fit) return Result::failure("order trace: " + fit.message());
  RefitWithoutOutliers(xs, ys, weights, width, degree, true, [](double sigma) { return 5.0 * std::max(1.0, sigma); },
                       5.0, *fit);
  // The curve is the whole order's where it can be centred: no bin counts for more than a sample known to
  // kBinTarget_rows would, however bright its columns. A bin of n columns whose offset has the sigma s weighs
  // n / (n s^2 + target^2): a sample of variance s^2 + target^2 / n, so that a bright column counts as one known to
  // the target and a faint end's bin of many columns about as much. (Weighted by its precision alone, a bright
  // middle column outweighed a faint end's bin a hundredfold: the cubic then fitted the middle to a hundredth of a
  // row and its ends were the middle's extrapolation, up to 0.74 px off an order bowed along 4096 lines where
  // apall's cubic of the whole order lay within 0.3 px.) The precision weights above still tell which bins are kept.
  {
    std::vector<double> spread(weights.size(), 0.0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (!(weights[i] > 0)) continue;
      const double sigma = 1.0 / std::sqrt(weights[i]);
      const double n = spans[i].second - spans[i].first + 1;
      spread[i] = n / (n * sigma * sigma + kBinTarget_rows * kBinTarget_rows);
      ++kept;
    }
    if (kept >= terms)
      if (auto whole = ChebyshevFit(xs, ys, spread, 1.0, width, degree)) fit = std::move(whole);
  }
  first_column = width;
  last_column = 1;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (weights[i] > 0) {
      first_column = std::min(first_column, spans[i].first);
      last_column = std::max(last_column, spans[i].second);
    }
  const auto o = static_cast<std::size_t>(order);
  for (std::size_t j = 0; j < terms; ++j) coefficients(j + 1, o) = fit->coefficients[j];
  coefficients(terms + 1, o) = 1.0;
  coefficients(terms + 2, o) = width;
  reference_centres[o - 1] = reference;
  return Result::success();
}

ResultOf<int> AverageCurvesWithClipping(double k, const CurveSet& curves, int first, int last,
                                        std::vector<float>& means, std::vector<float>& sigmas) {
  if (curves.count < 1 || !curves.value || first > last)
    return Result::failure("no curves to average");
  means.assign(static_cast<std::size_t>(last - first + 1), 0.0f);
  sigmas.assign(means.size(), 0.0f);
  int passes = 0;
  std::vector<double> values(static_cast<std::size_t>(curves.count));
  for (int x = first; x <= last; ++x) {
    for (int j = 1; j <= curves.count; ++j) values[static_cast<std::size_t>(j - 1)] = curves.value(x, j);
    const auto r = numerics::SigmaClippedMeanR4(k, values);
    means[static_cast<std::size_t>(x - first)] = static_cast<float>(r.mean);
    sigmas[static_cast<std::size_t>(x - first)] = static_cast<float>(r.sigma);
    passes = std::max(passes, r.passes);
  }
  return passes;
}

void LoadMaskForViewing(const std::string& path, bool tilt_map, ApertureTable& table,
                        const MaskReadSettings& settings, OrderTracingView& view, MaskViewingWindow& window,
                        ApertureDatabaseReader& reader) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    view.message("File " + path + " not found.");
    return;
  }
  if (size == 0) {
    std::filesystem::remove(path, ec);
    view.message("File is empty");
    return;
  }
  window.enter_viewing_mode();
  const MaskReadOutcome r = ReadMaskFile(path, table, settings, true, tilt_map, view, reader);
  if (tilt_map) return;
  view.message(text::signed_text(static_cast<std::int64_t>(r.order_count)) + " order(s)");
}

}  // namespace telk::orders
