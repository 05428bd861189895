/*
 * Combines the spectra of a window record into one new dataset: a mean or its standard error on a
 * regular grid, a linear cross-fade of two overlapping datasets, or a mean of equally sampled
 * datasets after pairwise clipping. The command functions check the mode and the number of
 * datasets, then pass control to a worker that asks for its settings, computes and appends. A
 * worker appends first and names the new entry by its index afterwards; marking it active and
 * recomputing the common limits come last. In the chained merge those last two steps wait until
 * the final result stands. FivePointResample feeds the merge, while RunningMedian and the two side
 * thresholds feed CleanPairByRatio.
 */
#include "specbench/common_window/dataset_averaging.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/number_text.hpp"
#include "common/wavelength_grid.hpp"
#include "numlib/gap_halving.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/dataset_splines.hpp"

namespace telk::specbench {

namespace {

// Grids larger than this are refused rather than allocated.
constexpr double kMaxGridPoints = 5.0e7;



// Starts a result dataset with the column layout of the ASCII settings and no points; the caller
// still has to set PointCount, XData and YData. Saved is false because the result exists only in
// memory so far.
CommonDataset computed(const AsciiColumns& c) {
  CommonDataset d;
  d.HeaderRows = c.header_rows;
  d.XColumn = c.x_column;
  d.YColumn = c.y_column;
  d.ShiftX = 0.0;
  d.Saved = false;
  return d;
}

// The file name is built from d.Header and not from the parameter, which has already been moved
// from at that point.
void name_dataset(CommonDataset& d, std::string header) {
  d.Header = std::move(header);
  d.FileName = d.Header + ".txt";
}

// The header question of the averages; an empty answer (also Cancel) takes the default.
std::string ask_header(const CommonWindowRecord& w, const std::string& def, bool with_active, platform::Dialogs& dialogs) {
  std::string prompt = "Enter Header:";
  // The range test comes before the lookup, so a window without a valid active dataset just gets
  // the shorter prompt.
  if (with_active && w.ActiveDataset >= 1 && w.ActiveDataset <= static_cast<int>(w.Datasets.size()))
    prompt += "\r\nActive DataSet: " + w.dataset(w.ActiveDataset).Header;
  const platform::InputAnswer a = dialogs.input(prompt, "Create Average Curve", def);
  return a.text.empty() ? def : a.text;
}

// Truncates to tenths of a percent instead of rounding, so the display does not run ahead of the
// work: 1 of 3 gives 333.33, cut to 333, shown as 33.3, and 100 appears only once everything is
// done.
std::string percent_text(double done, double all) {
  return text::signed_text(static_cast<double>(text::truncate_toward_zero(done / all * 1000.0)) / 10.0,
                           text::FloatWidth::Double);
}

// Slides a window of five nodes along x and evaluates the fourth-degree Lagrange polynomial in it.
// The template lets the merge work in float while the double overload uses the same formula.
template <typename T>
std::vector<T> five_point(std::span<const T> x, std::span<const T> y, std::span<const T> targets) {
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 5) return {};
  std::vector<T> out;
  out.reserve(targets.size());
  // The window index is kept from one target to the next, which makes the whole run linear in time
  // but requires ascending targets: the window cannot go back for a smaller one.
  std::size_t w = 0;
  for (const T t : targets) {
    while (t > x[w + 3] && w + 5 < n) ++w;
    // Mean node spacing in the window. With nodes 0, 1, 2, 3, 4, 5 and t = 3.5 the window has
    // moved to w = 1, so h = (5 - 1) / 4 = 1 and u = 3.5 - 3 = 0.5.
    const T h = (x[w + 4] - x[w]) / T(4);
    const T u = (t - x[w + 2]) / h;
    const T u2 = u * u;
    // The nodes sit at u = -2, -1, 0, 1, 2, and each weight is 1 at its own node and 0 at the
    // other four. At u = 0 the middle weight is (-1)(-4) / 4 = 1, so the result is y[w + 2]
    // exactly.
    out.push_back(y[w] * u * (u2 - 1) * (u - 2) / 24 - y[w + 1] * u * (u - 1) * (u2 - 4) / 6 +
                  y[w + 2] * (u2 - 1) * (u2 - 4) / 4 - y[w + 3] * u * (u + 1) * (u2 - 4) / 6 +
                  y[w + 4] * u * (u2 - 1) * (u + 2) / 24);
  }
  return out;
}

}  // namespace

// A view from 5000 to 5100.5 with count 3 gives "5000.000-5100.500_Ave3".
std::string DefaultAverageName(const CommonWindowRecord& w, int count) {
  return text::format_pattern(w.ViewXMin, "#0.000") + "-" + text::format_pattern(w.ViewXMax, "#0.000") + "_Ave" +
         std::to_string(count);
}

std::vector<double> FivePointResample(std::span<const double> x, std::span<const double> y,
                                      std::span<const double> targets) {
  return five_point<double>(x, y, targets);
}

std::vector<float> FivePointResample(std::span<const float> x, std::span<const float> y,
                                     std::span<const float> targets) {
  return five_point<float>(x, y, targets);
}

// ---------------------------------------------------------------------------------------------------------------
// &Average Curves, RMS spectrum
// ---------------------------------------------------------------------------------------------------------------

int16_t AverageCurves(CommonWindowRecord& w, bool rms, const AsciiColumns& columns, platform::Dialogs& dialogs,
                      const AveragingFeedback& feedback) {
  const platform::InputAnswer a = dialogs.input("Enter Wavelength (Radial Velocity) Step in Angstroms (km/s)", "Telk30",
                                                text::general_text(w.XStep));
  // An empty answer ends the command before anything in the window has changed.
  if (a.text.empty()) return 0;
  const double asked = text::leading_number(a.text);
  // A step that is not positive leaves the previous one in force. An accepted step is stored in
  // the record, so it remains the proposal for the next call even if this one is refused below.
  if (asked > 0.0) w.XStep = asked;
  const double s = w.XStep;
  // The multiples of the step in the shown range, its ends included: a left edge on the grid is its first point.
  const StepGrid grid = GridInRange(w.ViewXMin, w.ViewXMax, s);
  const double x0 = grid.first;
  // The count is still a double here, so it is checked before the cast to an integer. The negated
  // comparison also refuses a NaN count.
  if (!(grid.count >= 1.0) || grid.count > kMaxGridPoints) {
    dialogs.message("No grid point of step " + text::general_text(s) +
                    " lies in the shown range: nothing is averaged.");
    return 0;
  }
  const auto m = static_cast<std::size_t>(grid.count);
  // Taken before the append, so the loops below run over the source datasets only and the new
  // average never enters its own mean.
  const int count = w.DatasetCount;
  const std::string old_caption = w.window_caption();
  auto caption = [&](const std::string& c) {
    if (feedback.caption) feedback.caption(c);
  };
  caption(" Averaging spectra. Stage 1 of 2. Made: 0%");

  // Stage 1: every dataset on the grid, as 32-bit floats.
  std::vector<float> matrix(static_cast<std::size_t>(count) * m, 0.0f);
  // The matrix holds one row of m grid values per dataset. A row counts only where its used flag
  // is set, and lo and hi then hold the effective X range of that dataset, outside which stage 2
  // ignores the row.
  std::vector<char> used(static_cast<std::size_t>(count), 0);
  std::vector<double> lo(static_cast<std::size_t>(count), 0.0), hi(static_cast<std::size_t>(count), 0.0);
  const float vmin = static_cast<float>(w.ViewXMin), vmax = static_cast<float>(w.ViewXMax);
  for (int i = 1; i <= count; ++i) {
    const CommonDataset& d = w.dataset(i);
    const std::size_t n = DatasetPoints(d);
    caption(" Averaging spectra. Stage 1 of 2. Made: " + percent_text(i, count) + "%");
    if (n == 0) continue;
    // Falls back to the last point when no point reaches the left edge; last then equals first and
    // the dataset is skipped.
    std::size_t first = n - 1;
    for (std::size_t j = 0; j < n; ++j)
      if (static_cast<float>(d.XData[j] + d.ShiftX) >= vmin) {
        first = j;
        break;
      }
    // Takes the first point beyond the right edge into the slice as well, so that the spline has a
    // node past the last grid points where the dataset goes on that far.
    std::size_t last = n - 1;
    for (std::size_t j = first + 1; j < n; ++j)
      if (static_cast<float>(d.XData[j] + d.ShiftX) > vmax) {
        last = j;
        break;
      }
    // A spline needs two points: a dataset with fewer from `first` onward counts at no grid point.
    if (last <= first) continue;
    std::vector<double> xs, ys;
    for (std::size_t j = first; j <= last; ++j) {
      xs.push_back(d.XData[j] + d.ShiftX);
      ys.push_back(d.YData[j]);
    }
    const std::vector<double> v = RunSpline4(xs, ys, 1, static_cast<int32_t>(m), x0, s);
    // A result of any other length leaves the used flag at 0, so the zero-filled row is not
    // mistaken for data.
    if (v.size() != m) continue;
    float* row = matrix.data() + static_cast<std::size_t>(i - 1) * m;
    for (std::size_t k = 0; k < m; ++k) row[k] = static_cast<float>(v[k]);
    used[static_cast<std::size_t>(i - 1)] = 1;
    // These are the ends of the whole dataset, not of the slice given to the spline.
    lo[static_cast<std::size_t>(i - 1)] = d.XData.front() + d.ShiftX;
    hi[static_cast<std::size_t>(i - 1)] = d.XData[n - 1] + d.ShiftX;
  }
  caption(" Averaging spectra. Stage 1 of 2. Made: 100 %");
  if (std::none_of(used.begin(), used.end(), [](char u) { return u != 0; })) {
    caption(old_caption);
    dialogs.message("No dataset has two points in the shown range: nothing is averaged.");
    return 0;
  }

  CommonDataset out = computed(columns);
  out.PointCount = static_cast<int32_t>(m);
  out.XData.resize(m);
  out.YData.resize(m);
  // Asked before the append, so the prompt names the dataset that was active until now and the
  // default name counts the datasets without the new one.
  const std::string header = ask_header(w, DefaultAverageName(w, w.ListCount), true, dialogs);
  AppendDataset(w, std::move(out), true);
  const int16_t k_new = w.ListCount;
  name_dataset(w.dataset(k_new), header);
  caption(" Averaging spectra. Stage 2 of 2. Made: 0 %");

  // The local object was moved into the window, so the result is filled through a reference
  // fetched by its index.
  CommonDataset& r = w.dataset(k_new);
  for (std::size_t k = 0; k < m; ++k) {
    const double x = x0 + s * static_cast<double>(k);
    r.XData[k] = x;
    double sum = 0.0;
    int c = 0;
    bool gap = false;
    for (int i = 0; i < count; ++i) {
      if (!used[static_cast<std::size_t>(i)] || x < lo[static_cast<std::size_t>(i)] || x > hi[static_cast<std::size_t>(i)])
        continue;
      // A dataset with a NaN gap here (left by the reduction) holds no value at this point: the mean is that of
      // the others, NaN only where every dataset has a gap.
      const float v = matrix[static_cast<std::size_t>(i) * m + k];
      if (!std::isfinite(v)) {
        gap = true;
        continue;
      }
      sum += v;
      ++c;
    }
    // Three cases: values 2, 4 and NaN give (2 + 4) / 2 = 3; gaps alone give NaN; a point that no
    // dataset covers gives 0.
    r.YData[k] = c > 0 ? sum / c : gap ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    caption(" Averaging spectra. Stage 2 of 2. Made: " + percent_text(static_cast<double>(k + 1), static_cast<double>(m)) + "%");
  }
  caption(" Averaging spectra. Stage 2 of 2. Made: 100 %");

  if (rms) {
    caption(" Calculating RMS-spectrum. Made: 0 %");
    // Repeats the selection of stage 2 and overwrites the mean in place. Each point reads its mean
    // before replacing it, so the second pass needs no extra array.
    for (std::size_t k = 0; k < m; ++k) {
      const double x = r.XData[k];
      double sum = 0.0;
      int c = 0;
      for (int i = 0; i < count; ++i) {
        if (!used[static_cast<std::size_t>(i)] || x < lo[static_cast<std::size_t>(i)] || x > hi[static_cast<std::size_t>(i)])
          continue;
        const float v = matrix[static_cast<std::size_t>(i) * m + k];
        if (!std::isfinite(v)) continue;
        const double dv = v - r.YData[k];
        sum += dv * dv;
        ++c;
      }
      // Standard error of the mean: values 2 and 4 around the mean 3 give a sum of 2, and sqrt(2 /
      // (2 * 1)) = 1. A single value has no scatter to measure, so fewer than two values give 0,
      // also where the mean was NaN.
      r.YData[k] = c >= 2 ? std::sqrt(sum / (static_cast<double>(c) * (c - 1))) : 0.0;
      caption(" Calculating RMS-spectrum. Made: " + percent_text(static_cast<double>(k + 1), static_cast<double>(m)) + "%");
    }
    caption(" Calculating RMS-spectrum. Made: 100 %");
  }
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  caption(old_caption);
  return k_new;
}

int16_t AverageCurvesCommand(CommonWindowRecord& w, bool rms, const AsciiColumns& columns,
                             platform::Dialogs& dialogs, const AveragingFeedback& feedback) {
  if (w.ListCount == 0) {
    dialogs.message("Nothing produces nothing... :)");
    return 0;
  }
  if (w.Mode == "FREE") return 0;
  return AverageCurves(w, rms, columns, dialogs, feedback);
}

// ---------------------------------------------------------------------------------------------------------------
// Weighted merges
// ---------------------------------------------------------------------------------------------------------------

MergeOutcome WeightedAverageCurve(CommonWindowRecord& w, int16_t a, int16_t b, bool all_mode, std::string header,
                                  const AsciiColumns& columns, platform::Dialogs& dialogs) {
  const CommonDataset& da = w.dataset(a);
  const CommonDataset& db = w.dataset(b);
  const std::size_t na = DatasetPoints(da), nb = DatasetPoints(db);
  if (na < 5 || nb < 5) {
    // The five-point rule needs five points of each dataset.
    if (!all_mode)
      dialogs.message("ERROR: dataset " + std::to_string(na < 5 ? a : b) +
                      " has fewer than 5 points. No merger!");
    return MergeOutcome::TooFewPoints;
  }
  // Mean steps from first to last point; ShiftX would cancel in the difference and is left out.
  const double sa = (da.XData[na - 1] - da.XData[0]) / static_cast<double>(na - 1);
  const double sb = (db.XData[nb - 1] - db.XData[0]) / static_cast<double>(nb - 1);
  const double h = sa < sb ? sa : sb;
  // Orders the pair by its right end: p ends first, or at the same place, and q continues after
  // it. The merged curve therefore begins as p and ends as q whatever order the caller gave.
  const bool a_ends_later = da.XData[na - 1] + da.ShiftX > db.XData[nb - 1] + db.ShiftX;
  const CommonDataset& p = a_ends_later ? db : da;
  const CommonDataset& q = a_ends_later ? da : db;
  const std::size_t np_ = a_ends_later ? nb : na, nq_ = a_ends_later ? na : nb;
  auto effective = [](const CommonDataset& d, std::size_t n) {
    std::vector<float> x(n), y(n);
    for (std::size_t j = 0; j < n; ++j) {
      x[j] = static_cast<float>(d.XData[j] + d.ShiftX);
      y[j] = static_cast<float>(d.YData[j]);
    }
    return std::make_pair(x, y);
  };
  const auto [px, py] = effective(p, np_);
  const auto [qx, qy] = effective(q, nq_);
  const float hf = static_cast<float>(h);
  // Without a positive step the grid loops below would not advance towards their end. The negated
  // form also stops a NaN step.
  if (!(hf > 0.0f)) return MergeOutcome::TooFewPoints;
  std::vector<float> g;
  for (std::size_t k = 0;; ++k) {
    // Multiplying the index by the step, instead of adding the step repeatedly, keeps rounding
    // errors from piling up along the grid.
    const float x = px.front() + static_cast<float>(k) * hf;
    if (x > px.back() || g.size() > static_cast<std::size_t>(kMaxGridPoints)) break;
    g.push_back(x);
  }
  const std::vector<float> pv = FivePointResample(std::span<const float>(px), std::span<const float>(py),
                                                  std::span<const float>(g));
  // Finds the first grid point at or after the start of q. Here j equal to the grid size means
  // that p ends before q begins.
  std::size_t j = g.size();
  for (std::size_t k = 0; k < g.size(); ++k)
    if (g[k] >= qx.front()) {
      j = k;
      break;
    }
  if (j == g.size()) {
    if (!all_mode) dialogs.message("ERROR: Arrays do not overlap. No merger!");
    return MergeOutcome::NoOverlap;
  }
  std::vector<float> qg;
  for (std::size_t l = 0;; ++l) {
    // Continues from g[j] with the same step, so qg[l] corresponds to g[j + l] and the overlap can
    // be blended index by index.
    const float x = g[j] + static_cast<float>(l) * hf;
    if (x > qx.back() || qg.size() > static_cast<std::size_t>(kMaxGridPoints)) break;
    qg.push_back(x);
  }
  const std::vector<float> qv = FivePointResample(std::span<const float>(qx), std::span<const float>(qy),
                                                  std::span<const float>(qg));
  const std::size_t v = g.size() - j;  // overlap points
  std::vector<float> rx, ry;
  for (std::size_t k = 0; k < j; ++k) {
    rx.push_back(g[k]);
    ry.push_back(pv[k]);
  }
  // Runs 1-based through the overlap with weight bb / v for q. With v = 4 the weights of q are
  // 1/4, 2/4, 3/4 and 1, so the curve has passed over fully to q at the last shared point. The
  // second bound is needed because q may supply fewer points than v.
  for (std::size_t bb = 1; bb <= v && bb <= qg.size(); ++bb) {
    const std::size_t k = j + bb - 1;
    rx.push_back(g[k]);
    const float vf = static_cast<float>(v);
    // Where one dataset has a NaN gap (left by the reduction) the other one alone gives the value.
    const float a_v = pv[k], b_v = qv[bb - 1];
    ry.push_back(!std::isfinite(a_v)   ? b_v
                 : !std::isfinite(b_v) ? a_v
                                       : a_v * static_cast<float>(v - bb) / vf + b_v * static_cast<float>(bb) / vf);
  }
  // Past the overlap q stands alone; the loop does nothing when q has no points beyond it.
  for (std::size_t bb = v + 1; bb <= qg.size(); ++bb) {
    rx.push_back(qg[bb - 1]);
    ry.push_back(qv[bb - 1]);
  }
  CommonDataset out = computed(columns);
  out.PointCount = static_cast<int32_t>(rx.size());
  out.XData.assign(rx.begin(), rx.end());
  out.YData.assign(ry.begin(), ry.end());
  // Made before the append, so the count in the name does not include the result itself.
  const std::string def = DefaultAverageName(w, w.ListCount);
  AppendDataset(w, std::move(out), true);
  if (!all_mode) {
    const platform::InputAnswer ans = dialogs.input("Enter Header:", "Create Average Curve", def);
    header = ans.text.empty() ? def : ans.text;
  }
  name_dataset(w.dataset(w.ListCount), header);
  // In all_mode the caller does this once after the last merge, since the intermediate results are
  // deleted again.
  if (!all_mode) {
    MarkActiveDataset(w);
    RecomputeCommonLimits(w);
  }
  return MergeOutcome::Created;
}

bool WeightedAverageTwoCommand(CommonWindowRecord& w, const AsciiColumns& columns, platform::Dialogs& dialogs) {
  if (w.Mode == "FREE" || w.ListCount < 2) return false;
  int16_t a = 1, b = 2;
  if (w.ListCount != 2) {
    auto number = [&](const std::string& t) {
      // Held within 1 and the number of datasets before rounding, so the cast to 16 bits gets a
      // valid index: in a window of 4, an answer of 9 selects dataset 4.
      const double held = std::clamp(text::leading_number(t), 1.0, static_cast<double>(w.ListCount));
      return static_cast<int16_t>(text::round_half_even(held));
    };
    a = number(dialogs.input("TELK30", "Enter Dataset #1 to merge", std::to_string(w.ActiveDataset)).text);
    b = number(dialogs.input("TELK30", "Enter Dataset #2 to merge", std::to_string(a)).text);
    if (a == b) {
      dialogs.message("Datasets are equal. Nothing to do");
      return false;
    }
  }
  return WeightedAverageCurve(w, a, b, false, "", columns, dialogs) == MergeOutcome::Created;
}

bool WeightedAverageAllCommand(CommonWindowRecord& w, const AsciiColumns& columns, platform::Dialogs& dialogs,
                               platform::Progress* progress) {
  if (w.Mode == "FREE" || w.ListCount < 2) return false;
  const std::string def = DefaultAverageName(w, w.ListCount);
  const platform::InputAnswer ans = dialogs.input("Enter Header:", "Create Average Curve", def);
  // Asked once for the whole chain; every intermediate result carries the same header, so
  // whichever remains at the end is named correctly.
  const std::string header = ans.text.empty() ? def : ans.text;
  const MergeOutcome first = WeightedAverageCurve(w, 1, 2, true, header, columns, dialogs);
  if (first != MergeOutcome::Created) {
    // Without a first result there is no running result to merge the others into.
    dialogs.message(first == MergeOutcome::NoOverlap
                        ? "ERROR: Datasets 1 and 2 do not overlap. No merger!"
                        : "ERROR: Dataset 1 or 2 has fewer than 5 points. No merger!");
    return false;
  }
  // Index of the running result, just behind the source datasets. It stays valid through the loop:
  // with 4 sources r is 5, a merge appends number 6, and deleting number 5 moves the new result to
  // 5.
  const int16_t r = w.ListCount;
  if (w.ListCount > 3) {
    if (progress) progress->begin("Processing...");
    for (int16_t i = 3; i <= r - 1; ++i) {
      // A dataset that cannot be merged is passed over without a message, and the running result
      // remains as it was.
      if (WeightedAverageCurve(w, r, i, true, header, columns, dialogs) == MergeOutcome::Created) {
        int16_t previous = static_cast<int16_t>(w.ListCount - 1);
        DeleteCommonDataset(w, previous);
        w.ActiveDataset = w.ListCount;
      }
      if (progress) progress->report((i * 100) / std::max(1, r - 1));
    }
    if (progress) progress->end();
  }
  w.ActiveDataset = w.ListCount;
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Average&Clean
// ---------------------------------------------------------------------------------------------------------------

std::vector<double> RunningMedian(std::span<const double> v, int half) {
  const std::size_t n = v.size();
  std::vector<double> out(n, 0.0);
  if (n == 0) return out;
  const std::size_t h = static_cast<std::size_t>(std::max(0, half));
  const std::size_t width = 2 * h + 1;
  // At least width + 1 values are needed so that the index n - h - 2 below is not smaller than h,
  // the first position with a full window on its left.
  if (n < width + 1) {
    // Not one window with a position left of the right-edge fill: every point takes the median of all.
    std::vector<double> all(v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // For an even number of values this takes the lower of the two middle ones: with 4 values,
    // index 1.
    std::fill(out.begin(), out.end(), all[(n - 1) / 2]);
    return out;
  }
  std::vector<double> win(width);
  telk95::RunningMedianOfRun(v.data(), out.data(), static_cast<long>(n), static_cast<long>(h),
                             static_cast<long>(h) + 1, win.data());
  // 1-based n - half .. n take the median at n - half - 1.
  const double right = out[n - h - 2];
  // With n = 6 and h = 1 the value at index 3 is copied to indices 4 and 5.
  for (std::size_t p = n - h - 1; p < n; ++p) out[p] = right;
  return out;
}

namespace {

// Computes k times the scatter of the values on one side of 1, measured around their own mean, and
// then repeats the estimate with the outliers excluded. The selector is a parameter so that both
// sides share the same iteration.
template <typename Side>
void side_sigma(std::span<const double> v, double& t, double k, Side side) {
  double sum = 0.0;
  int j = 0;
  for (double x : v)
    if (side(x)) {
      sum += x;
      ++j;
    }
  if (j == 0) return;
  double a = sum / j;
  double s2 = 0.0;
  for (double x : v)
    if (side(x)) s2 += (x - a) * (x - a);
  // The first threshold uses every value of the side, outliers included, so it is only the
  // starting point of the loop.
  t = k * std::sqrt(s2 / j);
  int previous = 0;
  for (;;) {
    double ks = 0.0;
    int l = 0;
    for (double x : v)
      if (side(x) && x - a < t) {
        ks += x;
        ++l;
      }
    // With nothing kept, the centre falls back to 1, the value of an undisturbed normalised ratio.
    a = (l == 0 || ks == 0.0) ? 1.0 : ks / l;
    double s = 0.0;
    for (double x : v)
      if (side(x) && x - a < t) s += (x - a) * (x - a);
    // The scatter uses the new mean but still selects by the old threshold. When it comes out as
    // zero, 3.0 replaces it, since a zero threshold would flag every point. A side with the single
    // value 1.2 ends this way: t starts at 0, nothing is kept, and the result is 3.0.
    t = (s * l != 0.0) ? k * std::sqrt(s / l) : 3.0;
    // Goes on only while more values are kept than in the round before. As that number cannot
    // exceed the size of v, the loop is sure to end.
    if (l <= previous) break;
    previous = l;
  }
}

}  // namespace

void UpperSideSigma(std::span<const double> v, double& t, double nsigma) {
  // Values of exactly 1 belong to neither side, so points equal to the local median do not narrow
  // either threshold.
  side_sigma(v, t, nsigma, [](double x) { return x > 1.0; });
}

void LowerSideSigma(std::span<const double> v, double& t, double nsigma) {
  side_sigma(v, t, nsigma, [](double x) { return x < 1.0; });
}

void CleanPairByRatio(std::vector<double>& y1, std::vector<double>& y2, int window, double nsigma) {
  // The window is at least 3 and made odd so that it has a centre: 20 becomes 21, with half = 10.
  int w = std::max(3, window);
  if (w % 2 == 0) ++w;
  const int half = w / 2;
  const std::size_t n = std::min(y1.size(), y2.size());
  std::vector<double> r(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Positive values on both sides keep the division defined and the ratio positive. The change
    // is made in the caller's arrays and stays there even if no point is clipped.
    if (y1[i] <= 0.0) y1[i] = 1.0;
    if (y2[i] <= 0.0) y2[i] = 1.0;
    // The cap keeps a tiny divisor from producing an infinite ratio. The factor 10000 cancels in d
    // and is divided out again where a point is replaced.
    r[i] = std::min(y1[i] / y2[i], 1e30) * 10000.0;
  }
  const std::vector<double> m = RunningMedian(r, half);
  std::vector<double> d(n);
  // Dividing by the local median removes the slowly varying ratio between the two curves, so
  // undisturbed points lie near 1.
  for (std::size_t i = 0; i < n; ++i) d[i] = r[i] / (m[i] == 0.0 ? 1.0 : m[i]);
  double hi = 0.0, lo = 0.0;
  UpperSideSigma(d, hi, nsigma);
  LowerSideSigma(d, lo, nsigma);
  // Both thresholds are still 0 only if neither side held a value, which means there is no
  // deviation to clip.
  if (hi == 0.0 && lo == 0.0) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double c = d[i] - 1.0;
    const double t = c < 0.0 ? lo : hi;
    // The higher partner is the one replaced in both cases. With y1 = 30, y2 = 10 and a median
    // ratio of 1, c is 2 and y1 becomes 10; with the values swapped c is negative and y2 becomes
    // 10.
    if (std::fabs(c) >= t) {
      if (c > 0.0)
        y1[i] = y2[i] * m[i] / 10000.0;
      else
        y2[i] = y1[i] / (m[i] / 10000.0);
    }
  }
}

int16_t AverageCleanCurves(CommonWindowRecord& w, platform::Dialogs& dialogs, platform::Progress* progress) {
  const int count = w.DatasetCount;
  const CommonDataset& d1 = w.dataset(1);
  const std::size_t n = DatasetPoints(d1);
  // Equal lengths are established first, because the later checks index every dataset up to n - 1.
  for (int i = 1; i <= count; ++i)
    if (DatasetPoints(w.dataset(i)) != n || w.dataset(i).PointCount != d1.PointCount) {
      dialogs.message("Not all Datasets are equal (Xsize)");
      return 0;
    }
  if (n == 0) {
    dialogs.message("Not all Datasets are equal (Xsize)");
    return 0;
  }
  // The ends are compared exactly, without a tolerance, on positions that include each dataset's
  // shift.
  for (int i = 1; i <= count; ++i)
    if (w.dataset(i).XData.front() + w.dataset(i).ShiftX != d1.XData.front() + d1.ShiftX) {
      dialogs.message("Not all Datasets are equal (Lambda1)");
      return 0;
    }
  for (int i = 1; i <= count; ++i)
    if (w.dataset(i).XData[n - 1] + w.dataset(i).ShiftX != d1.XData[n - 1] + d1.ShiftX) {
      dialogs.message("Not all Datasets are equal (Lambda2)");
      return 0;
    }
  // Equal ends and lengths do not make one grid (a linear and a log-linear scale between the same ends lie pixels
  // apart in the middle): the points are paired one by one only where every point lies on dataset 1's.
  auto effective_x = [n](const CommonDataset& d) {
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = d.XData[j] + d.ShiftX;
    return x;
  };
  const std::vector<double> x1 = effective_x(d1);
  for (int i = 2; i <= count; ++i) {
    const GridComparison grids = CompareGrids(x1, effective_x(w.dataset(i)));
    if (!grids) {
      dialogs.message("Not all Datasets are equal (grid): " +
                      GridDifferenceText(grids, "dataset 1", "dataset " + std::to_string(i)));
      return 0;
    }
  }
  // The running median and the clipping thresholds of the pairs would take one NaN point (a gap the reduction
  // left) into every window and threshold, and the sum into the average: every point needs a value.
  for (int i = 1; i <= count; ++i) {
    const std::vector<double>& y = w.dataset(i).YData;
    const auto nan_points = std::count_if(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(std::min(n, y.size())),
                                          [](double v) { return !std::isfinite(v); });
    if (nan_points > 0) {
      dialogs.message("Dataset " + std::to_string(i) + ": " + std::to_string(nan_points) + " of its " +
                      std::to_string(n) + (nan_points == 1 ? " points is NaN" : " points are NaN") +
                      ": Average&Clean needs a value in every point");
      return 0;
    }
  }
  // The answer is limited before rounding so that the result fits an int; anything below 3 is
  // raised to 3.
  const double wv = text::leading_number(dialogs.input("Enter Median Windows Size", "Average&Clean datasets", "21").text);
  const int window = static_cast<int>(std::max<int64_t>(3, text::round_half_even(std::clamp(wv, -1e6, 1e6))));
  // Thresholds under 2 sigma are not accepted; a smaller answer is raised to 2.
  const double nsigma = std::max(2.0, text::leading_number(
                                          dialogs.input("Enter N for Sigma-clip (normally 3)", "Average&Clean datasets", "3").text));
  std::vector<double> sum(n, 0.0);
  if (progress) progress->begin("Processing...");
  // Takes the datasets in pairs: with 5 of them the pairs are 1 and 2, 3 and 4, then 5 with
  // dataset 1.
  for (int m = 1; m <= count; m += 2) {
    // The cleaning modifies both arrays, so it works on copies and leaves the source datasets in
    // the window unchanged.
    std::vector<double> y1(w.dataset(m).YData.begin(), w.dataset(m).YData.begin() + static_cast<std::ptrdiff_t>(n));
    const bool odd_last = m == count;
    const CommonDataset& partner = w.dataset(odd_last ? 1 : m + 1);
    std::vector<double> y2(partner.YData.begin(), partner.YData.begin() + static_cast<std::ptrdiff_t>(n));
    CleanPairByRatio(y1, y2, window, nsigma);
    // For the unpaired last dataset y2 is a second copy of dataset 1, already in the sum from the
    // first pair, so it is dropped here. The sum thus holds exactly count curves, as the division
    // after the loop expects.
    for (std::size_t i = 0; i < n; ++i) sum[i] += odd_last ? y1[i] : y1[i] + y2[i];
    if (progress) progress->report(m * 100 / count);
  }
  if (progress) progress->end();
  for (double& s : sum) s /= count;
  CommonDataset out = computed(AsciiColumns{});
  out.PointCount = static_cast<int32_t>(n);
  out.XData.assign(d1.XData.begin(), d1.XData.begin() + static_cast<std::ptrdiff_t>(n));
  out.YData = std::move(sum);
  const std::string header = ask_header(w, DefaultAverageName(w, w.ListCount), true, dialogs);
  AppendDataset(w, std::move(out), true);
  const int16_t k = w.ListCount;
  name_dataset(w.dataset(k), header);
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  return k;
}

int16_t AverageCleanCommand(CommonWindowRecord& w, platform::Dialogs& dialogs, platform::Progress* progress) {
  if (w.ListCount < 2) {
    dialogs.message("At least 2 datasets needed.");
    return 0;
  }
  if (w.Mode == "FREE") return 0;
  return AverageCleanCurves(w, dialogs, progress);
}

}  // namespace telk::specbench
