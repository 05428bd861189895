// The background stage of the batch extraction: see scattered_light_removal.hpp.
#include "imagebench/extraction/scattered_light_removal.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/line_end.hpp"
#include "common/number_text.hpp"
#include "imagebench/extraction/background_files.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/sorting.hpp"
#include "numlib/include/natural_splines.h"
#include "numlib/include/spline_lsq.h"

namespace telk::extraction {
namespace {

using text::kCrLf;

std::size_t AsIndex(long i) { return static_cast<std::size_t>(i); }

YCutOptions YCutOptionsOf(const ExtractionSettings& s, const ScatteredLightJob& job, int half_width) {
  YCutOptions o;
  o.min_method = s.SearchMinMethod;
  o.smooth7 = s.Smoo7BeforeFindingMinOrMed;
  o.fit_method = s.MethodOfyFit;
  o.spline_order = job.ycut_spline_order;
  o.clip_iterations = job.ycut_clip_iterations;
  o.clip_low = s.ClpX1;
  o.clip_high = s.ClpX2;
  o.half_width = half_width;
  return o;
}

// The fit of one row along X through the cut values; fills `row` (NAXIS1 values).
class RowFitter {
 public:
  // The knot count's choice: the mean square residual may be up to twice the cuts' noise (more knots only where
  // what the fewer miss is as large as the noise), on a floor of a two-thousandth of the background's level.
  static constexpr double kResidualOverNoise = 2.0;
  static constexpr double kResidualOverLevel = 5e-4;

  RowFitter(const ExtractionSettings& s, std::span<const float> xc, int naxis1)
      : s_(s), xc_(xc), naxis1_(naxis1), degree_(static_cast<int>(text::round_half_even(s.SplineDegX))) {}

  int knot_count() const { return degree_; }

  // ChooseKnotCount - the knots of the spline fit (SPLINE3) for the whole frame, from the cuts' values
  // Given:    cuts   (row, cut) values of every row, all cuts accepted
  //           most   the largest count to try
  // Returns:  the settings' count, or more when the spline on it leaves more than the cuts' own scatter: the
  //           smallest count from the settings' up to `most` whose mean square residual over the rows (every
  //           `stride`-th row) is at most kResidualOverNoise times the cuts' noise plus (kResidualOverLevel times
  //           the mean level) squared. The noise is read from the fourth differences of neighbouring cuts along each
  //           row, which a smooth background hardly moves (for white noise their mean square is 70 sigma^2).
  //           Noisy frames whose background the settings' knots hold keep that count; a background peaked along
  //           the rows, which a few knots cannot follow, gets as many as it needs.
  int ChooseKnotCount(const Matrix<float>& cuts, int most) {
    const int n = static_cast<int>(xc_.size());
    const int rows = static_cast<int>(cuts.size1());
    const int asked = degree_;
    if (s_.MethodOfxFit != kXFitSpline3 || n < 8 || asked < 2 || most <= asked || rows < 1) return asked;
    const int stride = std::max(1, rows / 256);
    double d4 = 0.0, level = 0.0;
    long d4_count = 0, level_count = 0;
    for (int y = 1; y <= rows; y += stride) {
      for (int j = 1; j <= n; ++j) {
        level += std::fabs(cuts(AsIndex(y), AsIndex(j)));
        ++level_count;
      }
      for (int j = 3; j <= n - 2; ++j) {
        const double d = cuts(AsIndex(y), AsIndex(j - 2)) - 4.0 * cuts(AsIndex(y), AsIndex(j - 1)) +
                         6.0 * cuts(AsIndex(y), AsIndex(j)) - 4.0 * cuts(AsIndex(y), AsIndex(j + 1)) +
                         cuts(AsIndex(y), AsIndex(j + 2));
        d4 += d * d;
        ++d4_count;
      }
    }
    const double noise = d4 / (70.0 * static_cast<double>(d4_count));
    const double floor = kResidualOverLevel * level / static_cast<double>(level_count);
    const double allowed = kResidualOverNoise * noise + std::max(floor * floor, 1e-12);
    std::vector<double> u(xc_.begin(), xc_.end()), v(AsIndex(n));
    for (int knots = asked; knots <= most; ++knots) {
      std::vector<double> t = AlongXKnots(u.front(), u.back(), naxis1_, knots);
      std::vector<double> sv(AsIndex(knots)), dv(AsIndex(knots));
      double square = 0.0;
      long count = 0;
      for (int y = 1; y <= rows; y += stride) {
        for (int j = 1; j <= n; ++j) v[AsIndex(j - 1)] = cuts(AsIndex(y), AsIndex(j));
        FitSpline(u, v, t, sv, dv);
        for (double r : residuals_) square += r * r;
        count += n - knots - 2;  // a cubic spline on K knots has K + 2 coefficients
      }
      if (count <= 0) break;
      if (square / static_cast<double>(count) <= allowed) return knots;
    }
    return most;
  }

  void set_knot_count(int knots) {
    if (knots == degree_) return;
    degree_ = knots;
    spline_values_.clear();
    spline_slopes_.clear();
  }

  // The least number of cuts the method needs; 0 for a method that fits nothing.
  int needed() const {
    if (s_.MethodOfxFit == kXFitSplineInterpol) return 2;
    if (s_.MethodOfxFit == kXFitPoly3 || s_.MethodOfxFit == kXFitSpline3) return 4;
    return 0;
  }

  Result fit(std::span<const float> values, float* row) {
    const int n = static_cast<int>(xc_.size());
    const std::string& method = s_.MethodOfxFit;
    if (method == kXFitSplineInterpol) {
      std::vector<float> x(xc_.begin(), xc_.end()), y(values.begin(), values.end());
      std::vector<float> a(AsIndex(n)), b(AsIndex(n)), c(AsIndex(n)), d(AsIndex(n));
      std::int32_t count = n, first = 1, last = naxis1_;
      SPLINES(&count, x.data(), y.data(), row, &first, &last, a.data(), b.data(), c.data(), d.data());
      return Result::success();
    }
    if (method != kXFitPoly3 && method != kXFitSpline3) return Result::success();  // the row stays 0

    flags_.assign(AsIndex(n), -1);
    std::vector<std::int16_t> used;
    const int max_fits = std::max(1, static_cast<int>(std::ceil(s_.SplineDegXMaxIter)));
    for (int fits = 1;; ++fits) {
      BackgroundModel model;
      if (Result r = fit_accepted(values, row, model); !r) return r;
      used = flags_;
      if (fits >= max_fits) break;
      flags_.assign(AsIndex(n), -1);
      const int m = EvaluateBackgroundModel(xc_, values, flags_, kBackgroundClipSigma, model);
      // Refit on the accepted cuts while more than the spline order and than 3 remain; the same cuts would give
      // the same fit again.
      if (!(m > s_.SplineDegX && m > 3) || flags_ == used) break;
    }
    return Result::success();
  }

 private:
  Result fit_accepted(std::span<const float> values, float* row, BackgroundModel& model) {
    const int n = static_cast<int>(xc_.size());
    if (s_.MethodOfxFit == kXFitPoly3) {
      std::vector<float> u, v;
      for (int k = 0; k < n; ++k)
        if (flags_[AsIndex(k)] == -1) {
          u.push_back(xc_[AsIndex(k)]);
          v.push_back(values[AsIndex(k)]);
        }
      numerics::ShellSortPair(u, v);
      auto c = numerics::FitPolynomialCoefficients(3, u, v);
      if (!c) return Result::failure(c.message());
      model.kind = BackgroundModel::Kind::Poly3;
      model.c = {(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
      for (int x = 1; x <= naxis1_; ++x) {
        const double xd = x;
        const double b = model.c[0] + model.c[1] * xd + model.c[2] * xd * xd + model.c[3] * xd * xd * xd;
        row[x - 1] = static_cast<float>(std::clamp(b, -1e38, 1e38));
      }
      return Result::success();
    }
    std::vector<double> u, v;
    for (int k = 0; k < n; ++k)
      if (flags_[AsIndex(k)] == -1) {
        u.push_back(xc_[AsIndex(k)]);
        v.push_back(values[AsIndex(k)]);
      }
    numerics::ShellSortDoublePair(u, v);
    const std::int32_t m = static_cast<std::int32_t>(u.size());
    std::int32_t knots = degree_;
    if (knots < 2) return Result::failure("the spline along X needs at least 2 knots");
    std::vector<double> t = AlongXKnots(u.front(), u.back(), naxis1_, knots);
    std::vector<double> sv(AsIndex(knots)), dv(AsIndex(knots));
    if (m == n) {
      // All cuts: the fit is the same linear map of the cut values for every row (same abscissae, weights and
      // knots), so it is worked out once, cut by cut, and applied as a product.
      if (spline_values_.empty()) BuildSplineOperator(u, t);
      for (int k = 0; k < knots; ++k) {
        double sk = 0.0, dk = 0.0;
        const double* sr = &spline_values_[AsIndex(k) * AsIndex(n)];
        const double* dr = &spline_slopes_[AsIndex(k) * AsIndex(n)];
        for (int j = 0; j < n; ++j) {
          sk += sr[j] * v[AsIndex(j)];
          dk += dr[j] * v[AsIndex(j)];
        }
        sv[AsIndex(k)] = sk;
        dv[AsIndex(k)] = dk;
      }
    } else {
      FitSpline(u, v, t, sv, dv);
    }
    for (int x = 1; x <= naxis1_; ++x) {
      const std::int32_t flag = x == 1 ? -1 : 1;
      const double xd = x;
      row[x - 1] = static_cast<float>(TG01BD(&flag, &knots, t.data(), sv.data(), dv.data(), &xd));
    }
    model.kind = BackgroundModel::Kind::Spline;
    model.knots = std::move(t);
    model.values = std::move(sv);
    model.derivatives = std::move(dv);
    return Result::success();
  }

  // The weighted least-squares spline (weights 1) through (u, v) on the knots t: values and slopes at the knots.
  void FitSpline(const std::vector<double>& u, const std::vector<double>& v, std::vector<double>& t,
                 std::vector<double>& sv, std::vector<double>& dv) {
    const std::int32_t m = static_cast<std::int32_t>(u.size());
    const std::int32_t knots = static_cast<std::int32_t>(t.size());
    weights_.assign(AsIndex(m), 1.0);
    residuals_.resize(AsIndex(m));
    work_.resize(AsIndex(6 * m + 2 * knots + 13));
    const std::int32_t iprint = 0;
    VB05BD(&m, &knots, u.data(), v.data(), weights_.data(), residuals_.data(), t.data(), sv.data(), dv.data(), &iprint,
           work_.data());
  }

  // The fit of every unit vector of the cut values: column j of the two K x n maps.
  void BuildSplineOperator(const std::vector<double>& u, std::vector<double>& t) {
    const std::size_t n = u.size(), k = t.size();
    spline_values_.assign(k * n, 0.0);
    spline_slopes_.assign(k * n, 0.0);
    std::vector<double> unit(n, 0.0), sv(k), dv(k);
    for (std::size_t j = 0; j < n; ++j) {
      unit[j] = 1.0;
      FitSpline(u, unit, t, sv, dv);
      unit[j] = 0.0;
      for (std::size_t i = 0; i < k; ++i) {
        spline_values_[i * n + j] = sv[i];
        spline_slopes_[i * n + j] = dv[i];
      }
    }
  }

  const ExtractionSettings& s_;
  std::span<const float> xc_;
  int naxis1_;
  int degree_;
  std::vector<std::int16_t> flags_;
  std::vector<double> weights_, residuals_, work_;
  std::vector<double> spline_values_, spline_slopes_;  // (knot, cut) maps of the all-cuts fit, knot-major
};

}  // namespace

Result BuildScatteredLightModel(const Matrix<float>& image, const orders::ApertureTable& apertures,
                                const ScatteredLightJob& job, Matrix<float>& model, std::string& run_notes,
                                ScatteredLightOutcome& outcome, ExtractionRunView& view) {
  const ExtractionSettings& s = *job.settings;
  const int naxis1 = static_cast<int>(image.size1());
  const int naxis2 = static_cast<int>(image.size2());
  model.resize(AsIndex(naxis1), AsIndex(naxis2), 0.0F);
  outcome.ycut_spline_order = job.ycut_spline_order;
  YCutPoints points;
  std::vector<float> curve;

  if (job.gapless) {
    // A cut at every column, each its own column of the model; nothing drawn, nothing noted.
    view.set_caption("Remove Scattered Light: GAPLESS");
    view.set_progress_range(naxis1);
    YCutOptions options = YCutOptionsOf(s, job, 0);
    for (int x = 1; x <= naxis1; ++x) {
      auto report = FitScatteredLightYCuts(image, apertures, x, options, points, curve);
      if (!report) return Result::failure(report.message());
      outcome.polyline_gaps += report->orders_without_zone;
    outcome.polyline_one_zone += report->orders_one_zone;
    outcome.zones_off_frame += report->zones_off_frame;
      ++outcome.cuts;
      for (int y = 1; y <= naxis2; ++y) model(AsIndex(x), AsIndex(y)) = curve[AsIndex(y - 1)];
      view.set_progress(x);
      view.yield();
    }
    outcome.ycut_spline_order = options.spline_order;
    return Result::success();
  }

  // Cross-cuts: cuts DistBetweenYCuts columns apart.
  const int distance = std::max<int>(s.DistBetweenYCuts, 1);
  const double span = static_cast<double>(naxis1) - s.VertX2 - s.VertX1 - 1;
  const long capacity = static_cast<long>(std::floor(span / distance)) + 1;
  if (span < 0 || capacity < 1)
    return Result::failure("no Y cut fits between the offsets X1 " + std::to_string(s.VertX1) + " and X2 " +
                           std::to_string(s.VertX2) + " of an image " + std::to_string(naxis1) + " wide");
  std::vector<float> xc(AsIndex(capacity));
  Matrix<float> cuts(AsIndex(naxis2), AsIndex(capacity));  // (row, cut)
  view.set_progress(0);
  view.set_progress_range(naxis1);
  view.set_caption(job.object + " Remove Scattered Light: Crosscuts");
  YCutOptions options = YCutOptionsOf(s, job, s.SearchMinByX);
  std::vector<float> column(AsIndex(naxis2));
  long k = 1;
  for (float x_cut = static_cast<float>(s.VertX1 + 1); x_cut <= static_cast<float>(naxis1 - s.VertX2);
       x_cut += static_cast<float>(distance)) {
    const int x = static_cast<int>(text::round_half_even(x_cut));
    if (x < 1 || x > naxis1) break;
    for (int y = 1; y <= naxis2; ++y) column[AsIndex(y - 1)] = image(AsIndex(x), AsIndex(y));
    auto report = FitScatteredLightYCuts(image, apertures, x, options, points, curve);
    if (!report) return Result::failure(report.message());
    outcome.polyline_gaps += report->orders_without_zone;
    outcome.polyline_one_zone += report->orders_one_zone;
    outcome.zones_off_frame += report->zones_off_frame;
    ++outcome.cuts;
    run_notes += " DONE: Crossfit over x=" + std::to_string(x) + kCrLf;
    if (s.GraphicOutput)
      view.show_background_cut(column, std::span<const float>(points.positions.data(), AsIndex(points.count)),
                               std::span<const float>(points.values.data(), AsIndex(points.count)), curve);
    for (int y = 1; y <= naxis2; ++y) cuts(AsIndex(y), AsIndex(k)) = curve[AsIndex(y - 1)];
    view.yield();
    xc[AsIndex(k - 1)] = static_cast<float>(x);
    ++k;
    view.set_progress(static_cast<int>(x_cut));
    if (k > capacity) break;
  }
  outcome.ycut_spline_order = options.spline_order;
  const int n = static_cast<int>(k - 1);
  xc.resize(AsIndex(n));

  // The fit along X, row by row.
  RowFitter fitter(s, xc, naxis1);
  if (n < fitter.needed())
    return Result::failure("the fit along X (" + s.MethodOfxFit + ") needs " + std::to_string(fitter.needed()) +
                           " Y cuts, the image gives " + std::to_string(n));
  // The knots along X: the settings' count, more when the cuts' values ask for them (at most twice as many, each
  // interval keeping four cuts or more).
  {
    const int asked = fitter.knot_count();
    const int most = std::min(2 * asked, std::max(asked, n / 4));
    const int knots = fitter.ChooseKnotCount(cuts, most);
    fitter.set_knot_count(knots);
    outcome.xfit_knots = s.MethodOfxFit == kXFitSpline3 ? knots : 0;
    if (knots != asked)
      run_notes += " Fit along X: " + std::to_string(knots) + " knots instead of the " + std::to_string(asked) +
                   " set, which could not follow the background along the rows" + kCrLf;
  }
  const bool smooth = s.Smoo7alongXbckg && n >= 7;
  if (s.Smoo7alongXbckg && !smooth)
    run_notes += " Smoothing along X left out: " + std::to_string(n) + " Y cuts, 7 needed" + kCrLf;
  view.set_caption("Scattered light removal. Progress...");
  view.set_progress_range(naxis2);
  view.set_progress(0);
  const int shown[3] = {static_cast<int>(text::round_half_even(naxis2 * 0.1)),
                        static_cast<int>(text::round_half_even(naxis2 * 0.5)),
                        static_cast<int>(text::round_half_even(naxis2 * 0.9))};
  std::vector<float> values(AsIndex(n)), smoothed(AsIndex(n)), row(AsIndex(naxis1));
  for (int y = 1; y <= naxis2; ++y) {
    for (int j = 1; j <= n; ++j) values[AsIndex(j - 1)] = cuts(AsIndex(y), AsIndex(j));
    if (smooth) {
      int window = 7;
      if (numerics::RunningMedian(values, smoothed, window)) {
        // The two cuts at either end keep their values.
        for (int j = 3; j <= n - 2; ++j) values[AsIndex(j - 1)] = smoothed[AsIndex(j - 1)];
        for (int j = 1; j <= n; ++j) cuts(AsIndex(y), AsIndex(j)) = values[AsIndex(j - 1)];
      }
    }
    std::fill(row.begin(), row.end(), 0.0F);
    if (Result r = fitter.fit(values, row.data()); !r)
      return Result::failure("the fit along X at row " + std::to_string(y) + ": " + r.message());
    for (int x = 1; x <= naxis1; ++x) model(AsIndex(x), AsIndex(y)) = row[AsIndex(x - 1)];
    if (s.GraphicOutput)
      for (int which = 0; which < 3; ++which)
        if (y == shown[which]) view.show_background_row(which, y, xc, values, row);
    view.set_progress(y);
  }
  run_notes += " DONE: yFit=" + s.MethodOfyFit + " xFit=" + s.MethodOfxFit + kCrLf;
  return Result::success();
}

ResultOf<ScatteredLightOutcome> RemoveScatteredLight(imagebench::LoadedImage& image,
                                                     const orders::ApertureTable& apertures,
                                                     const ScatteredLightJob& job, std::string& run_notes,
                                                     ExtractionRunView& view) {
  const ExtractionSettings& s = *job.settings;
  ScatteredLightOutcome outcome;
  outcome.ycut_spline_order = job.ycut_spline_order;
  if (s.SubstBack != "YES") return outcome;
  // The run notes the reason of a failure itself (with the image's notes in its ".error" file).
  auto fail = [&](const std::string& why) { return ResultOf<ScatteredLightOutcome>::failure(why); };
  if (s.ScatteredLightOnly && image.header_copy.size() < 2880)
    return fail("Remove scattered light only: the image has no FITS header, so no background-subtracted image "
                "can be written; nothing done");

  Matrix<float> model;
  if (Result r = BuildScatteredLightModel(image.pixels, apertures, job, model, run_notes, outcome, view); !r)
    return fail("Scattered light not removed: " + r.message());
  // Each mended kind is one note of the run and one part of the log's line.
  auto note = [&](const std::string& text) {
    outcome.log_note += (outcome.log_note.empty() ? "" : "; ") + text;
    run_notes += " " + text + kCrLf;
  };
  if (outcome.polyline_gaps > 0)
    note("POLYLINE: " + std::to_string(outcome.polyline_gaps) +
         " order cuts lacked a background zone; their apertures got background 0");
  if (outcome.polyline_one_zone > 0)
    note("POLYLINE: " + std::to_string(outcome.polyline_one_zone) +
         " order cuts had one background zone on the frame; their apertures got the line through it and the "
         "next zone away from the side");
  if (outcome.zones_off_frame > 0)
    note("Background zones off the frame: " + std::to_string(outcome.zones_off_frame) +
         " zone cuts with less than half of their rows on the frame gave no sample");

  BackgroundFileInfo info;
  info.object = job.object;
  info.ycut_method = s.MethodOfyFit;
  info.ycut_spline_order = outcome.ycut_spline_order;
  info.ycut_clip_iterations = job.ycut_clip_iterations;
  info.xfit_method = s.MethodOfxFit;
  // The count the fit took, which may be more than the settings' (see BuildScatteredLightModel).
  info.spline_deg_x = outcome.xfit_knots > 0 ? outcome.xfit_knots : s.SplineDegX;
  info.spline_deg_x_max_iter = s.SplineDegXMaxIter;
  info.clean_cosmics = s.CleanCosmRaysHits;
  info.clean_chunk_size = s.CleanChunkSizeLimit;
  info.clean_sigma = s.Extraction_Clean_Sigma;
  info.now = job.now;
  if (s.SaveBackgroundImage) {
    const std::string path = BackgroundImagePath(job.image_path);
    // Either file may replace a spectrum: written under its pair, as the mask editor writes the same kinds.
    if (Result r = WriteBackgroundImage(PairRewrite(path), path, model, image.header_copy, image.transpose, info); !r)
      return fail(r.message());
    outcome.background_path = path;
  }

  view.set_caption("Scattered Light - Removal in progress...");
  view.set_progress(0);
  view.set_progress_range(static_cast<int>(model.size2()));
  for (std::size_t y = 1; y <= model.size2(); ++y) {
    float* pixels = image.pixels.line(y);
    const float* background = model.line(y);
    for (std::size_t x = 0; x < model.size1(); ++x) pixels[x] -= background[x];
    view.set_progress(static_cast<int>(y));
  }
  outcome.subtracted = true;

  if (s.ScatteredLightOnly) {
    if (image.transpose) view.set_caption("Rotate");
    const std::string path = SubtractedImagePath(job.image_path);
    // The background image written before it is named: the failure is of the subtracted image alone.
    if (Result r = WriteSubtractedImage(PairRewrite(path), path, image.pixels, image.header_copy, image.transpose,
                                        info);
        !r)
      return fail(outcome.background_path.empty() ? r.message()
                                                  : outcome.background_path + " was written; " + r.message());
    outcome.subtracted_path = path;
    outcome.image_finished = true;
  }
  return outcome;
}

}  // namespace telk::extraction
