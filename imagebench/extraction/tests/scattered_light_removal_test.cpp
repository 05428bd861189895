// The background stage of the batch extraction: the model from Y cuts (gapless or cross-cuts fitted along X),
// its subtraction, and what the stage tells the run. Backgrounds are checked against the surfaces the fixtures
// are made of (the synthetic frame's bias, added smooth surfaces, splines with known knots).
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imagebench/extraction/background_files.hpp"
#include "imagebench/extraction/scattered_light_removal.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "numlib/include/spline_lsq.h"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/pair_held_elsewhere.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using extraction::testing::RecordingRunView;

// One order along the middle of a short image, zones 10..14 rows off its centre; the background depends on the
// column only (so every Y cut's straight line is that value) unless `per_row` adds a row term.
struct StripImage {
  Matrix<float> image;
  orders::ApertureTable table;
  StripImage(int naxis1, int naxis2, double (*along_x)(double)) : image(naxis1, naxis2) {
    const int c = naxis2 / 2;
    for (int y = 1; y <= naxis2; ++y)
      for (int x = 1; x <= naxis1; ++x) {
        const int d = y - c;
        const double light = std::abs(d) <= 6 ? 800.0 * std::exp(-0.5 * d * d / 4.0) : 0.0;
        image(x, y) = static_cast<float>(along_x(x) + light);
      }
    table.limits.resize(naxis1, 1, 7);
    const float offsets[7] = {-14, -10, -5, 0, 5, 10, 14};
    for (int x = 1; x <= naxis1; ++x)
      for (int l = 1; l <= 7; ++l) table.at(x, 1, l) = static_cast<float>(c) + offsets[l - 1];
  }
};

// A cubic spline along X with inner knots exactly at 407, 813 and 1219 (truncated powers).
double KnottedSpline(double x) {
  auto cube = [](double t) { return t > 0 ? t * t * t : 0.0; };
  return 100.0 + 0.01 * x + 1e-7 * (cube(x - 407) - 2.0 * cube(x - 813) + cube(x - 1219));
}
double Flat(double) { return 250.0; }

std::vector<int> CutColumns(const std::string& notes) {
  std::vector<int> columns;
  const std::string mark = " DONE: Crossfit over x=";
  for (std::size_t at = notes.find(mark); at != std::string::npos; at = notes.find(mark, at + 1))
    columns.push_back(std::stoi(notes.substr(at + mark.size())));
  return columns;
}

TEST(BuildScatteredLightModel, CrossCutColumnsAndSplineKnotsAlongX) {
  // 2048 columns, offsets 1 and 1, every 10th: 205 cuts at 2, 12, ..., 2042.
  StripImage strip(2048, 40, KnottedSpline);
  ExtractionSettings s;
  s.MethodOfyFit = "POLY3";
  s.MethodOfxFit = "SPLINE3";
  s.VertX1 = 1;
  s.VertX2 = 1;
  s.DistBetweenYCuts = 10;
  ScatteredLightJob job;
  job.settings = &s;
  job.object = "Vega";
  RecordingRunView view;
  Matrix<float> model;
  std::string notes;
  ScatteredLightOutcome outcome;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  std::vector<int> columns = CutColumns(notes);
  ASSERT_EQ(columns.size(), 205u);
  EXPECT_EQ(outcome.cuts, 205);
  for (std::size_t k = 0; k < columns.size(); ++k) EXPECT_EQ(columns[k], 2 + 10 * static_cast<int>(k));
  EXPECT_NE(notes.find(" DONE: yFit=POLY3 xFit=SPLINE3\r\n"), std::string::npos);
  EXPECT_EQ(view.captions, (std::vector<std::string>{"Vega Remove Scattered Light: Crosscuts",
                                                     "Scattered light removal. Progress..."}));

  // Cuts 11..2041 and 5 knots: 1, 407, 813, 1219, 2048, so the knotted spline comes back whole, also beyond the
  // cuts; knots a fifth of the span apart anywhere else could not follow its kinks.
  s.VertX1 = 10;
  s.VertX2 = 7;
  notes.clear();
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  columns = CutColumns(notes);
  ASSERT_EQ(columns.size(), 204u);
  EXPECT_EQ(columns.front(), 11);
  EXPECT_EQ(columns.back(), 2041);
  double worst = 0;
  for (int y = 1; y <= 40; y += 13)
    for (int x = 1; x <= 2048; ++x) worst = std::max(worst, std::abs(model(x, y) - KnottedSpline(x)));
  EXPECT_LT(worst, 2e-3);
}

double Wavy(double x) { return 300.0 + 40.0 * std::sin(x / 37.0) + 0.02 * x; }

TEST(BuildScatteredLightModel, SplineAlongXIsTheLeastSquaresSplineThroughTheCuts) {
  // The cut values are the background itself (each Y cut is the line through two equal zone values); the row
  // of the model must be VB05BD's spline through them on the knots 1, 1 + s, ..., 300 evaluated by TG01BD, with
  // s the cuts' span over the knot count: the seven knots set, or the more the fit took for the wave (noted).
  StripImage strip(300, 40, Wavy);
  ExtractionSettings s;
  s.SplineDegX = 7;
  s.DistBetweenYCuts = 7;
  ScatteredLightJob job;
  job.settings = &s;
  RecordingRunView view;
  Matrix<float> model;
  std::string notes;
  ScatteredLightOutcome outcome;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  std::vector<double> u, v;
  for (int x : CutColumns(notes)) {
    u.push_back(x);
    v.push_back(static_cast<float>(Wavy(x)));
  }
  ASSERT_GE(outcome.xfit_knots, 7);
  EXPECT_EQ(notes.find(" Fit along X: ") != std::string::npos, outcome.xfit_knots > 7) << notes;
  std::int32_t m = static_cast<std::int32_t>(u.size()), k = outcome.xfit_knots, iprint = 0;
  const auto kk = static_cast<std::size_t>(k);
  std::vector<double> w(u.size(), 1.0), r(u.size()), sv(kk), dv(kk), work(6 * u.size() + 2 * kk + 13);
  const double step = (u.back() - u.front()) / k;
  std::vector<double> t(kk, 300.0);
  for (std::size_t j = 0; j + 1 < kk; ++j) t[j] = 1 + static_cast<double>(j) * step;
  VB05BD(&m, &k, u.data(), v.data(), w.data(), r.data(), t.data(), sv.data(), dv.data(), &iprint, work.data());
  double worst = 0;
  for (int x = 1; x <= 300; ++x) {
    const std::int32_t flag = -1;
    const double xd = x;
    const double expected = TG01BD(&flag, &k, t.data(), sv.data(), dv.data(), &xd);
    for (int y : {1, 20, 40}) worst = std::max(worst, std::abs(model(x, y) - expected));
  }
  EXPECT_LT(worst, 1e-4);
}

// Scattered light peaked along the rows (a Gaussian of sigma a quarter of the frame) and a flat one under noise.
double Peaked(double x) { return 100.0 + 400.0 * std::exp(-0.5 * (x - 300.0) * (x - 300.0) / (120.0 * 120.0)); }

TEST(BuildScatteredLightModel, TheKnotsAlongXFollowWhatTheCutsAskFor) {
  // The settings' five knots cannot follow the peak (1.1 % off over the first and last ten columns, 0.7 % between):
  // the fit takes more (10), says so, and holds the ends as the middle (0.18 % and 0.15 % measured).
  StripImage peaked(512, 40, Peaked);
  ExtractionSettings s;
  s.DistBetweenYCuts = 10;
  ScatteredLightJob job;
  job.settings = &s;
  RecordingRunView view;
  Matrix<float> model;
  std::string notes;
  ScatteredLightOutcome outcome;
  ASSERT_TRUE(BuildScatteredLightModel(peaked.image, peaked.table, job, model, notes, outcome, view).ok());
  EXPECT_GT(outcome.xfit_knots, 5);
  EXPECT_LE(outcome.xfit_knots, 10);
  EXPECT_NE(notes.find(" Fit along X: " + std::to_string(outcome.xfit_knots) +
                       " knots instead of the 5 set, which could not follow the background along the rows\r\n"),
            std::string::npos)
      << notes;
  double worst_end = 0.0, worst_middle = 0.0;
  for (int x = 1; x <= 512; ++x) {
    const double off = std::abs(model(x, 20) / Peaked(x) - 1.0);
    (x <= 10 || x > 502 ? worst_end : worst_middle) = std::max(x <= 10 || x > 502 ? worst_end : worst_middle, off);
  }
  std::printf("peaked light: %d knots, the model within %.4f of it over the first and last 10 columns, %.4f between\n",
              outcome.xfit_knots, worst_end, worst_middle);
  EXPECT_LT(worst_end, 0.004);
  EXPECT_LT(worst_middle, 0.004);

  // A flat background under noise: the five knots hold it, and more would only follow the noise.
  StripImage flat(512, 40, Flat);
  std::uint32_t state = 12345;
  for (int y = 1; y <= 40; ++y)
    for (int x = 1; x <= 512; ++x) {
      state = state * 1664525u + 1013904223u;
      flat.image(x, y) += static_cast<float>((state >> 8) % 2001) / 100.0F - 10.0F;  // uniform +-10
    }
  notes.clear();
  ASSERT_TRUE(BuildScatteredLightModel(flat.image, flat.table, job, model, notes, outcome, view).ok());
  EXPECT_EQ(outcome.xfit_knots, 5);
  EXPECT_EQ(notes.find(" Fit along X:"), std::string::npos) << notes;
  // Other fits along X have no knots.
  s.MethodOfxFit = "POLY3";
  ASSERT_TRUE(BuildScatteredLightModel(peaked.image, peaked.table, job, model, notes, outcome, view).ok());
  EXPECT_EQ(outcome.xfit_knots, 0);
}

TEST(BuildScatteredLightModel, GaplessFitsEveryColumnAndNotesNothing) {
  StripImage strip(64, 40, KnottedSpline);
  ExtractionSettings s;
  s.GraphicOutput = true;
  ScatteredLightJob job;
  job.settings = &s;
  job.gapless = true;
  RecordingRunView view;
  Matrix<float> model;
  std::string notes;
  ScatteredLightOutcome outcome;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  EXPECT_EQ(notes, "");
  EXPECT_EQ(view.pictures_drawn, 0);
  EXPECT_EQ(outcome.cuts, 64);
  EXPECT_EQ(view.captions, std::vector<std::string>{"Remove Scattered Light: GAPLESS"});
  EXPECT_EQ(view.ranges, std::vector<int>{64});
  for (int x = 1; x <= 64; ++x)
    for (int y = 1; y <= 40; ++y) EXPECT_NEAR(model(x, y), KnottedSpline(x), 1e-4);
}

// A background with one bright cut column (a cosmic streak in the zones of that column only).
double WithStreak(double x) { return (x == 52.0 || x == 12.0) ? 400.0 : 250.0; }
double WithOneStreak(double x) { return x == 52.0 ? 400.0 : 250.0; }

TEST(BuildScatteredLightModel, SmoothingAlongXKeepsTheEndCutsAndClippingDropsOutliers) {
  StripImage strip(120, 40, WithStreak);
  ExtractionSettings s;
  s.MethodOfxFit = "SPLINEINTERPOL";
  s.VertX1 = 1;
  s.VertX2 = 0;
  s.DistBetweenYCuts = 10;  // cuts at 2, 12, 22, ..., 112: the streaks lie on cuts 2 and 6
  ScatteredLightJob job;
  job.settings = &s;
  RecordingRunView view;
  Matrix<float> model;
  std::string notes;
  ScatteredLightOutcome outcome;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  EXPECT_FLOAT_EQ(model(52, 5), 400.0F) << "the interpolating spline passes through every cut";
  s.Smoo7alongXbckg = true;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  EXPECT_FLOAT_EQ(model(52, 5), 250.0F) << "cut 6 becomes the median of cuts 3..9";
  EXPECT_FLOAT_EQ(model(12, 5), 400.0F) << "cut 2 keeps its own value";

  // A cubic along X through the cuts of one streak: with one fit the streak pulls the row, with three it is
  // rejected and the row refitted on the other cuts.
  StripImage one(120, 40, WithOneStreak);
  strip.image = one.image;
  s.Smoo7alongXbckg = false;
  s.MethodOfxFit = "POLY3";
  s.SplineDegXMaxIter = 1;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  EXPECT_GT(std::abs(model(80, 5) - 250.0F), 1.0F);
  s.SplineDegXMaxIter = 3;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  EXPECT_NEAR(model(80, 5), 250.0F, 1e-3);
  EXPECT_NEAR(model(52, 5), 250.0F, 1e-3);
}

TEST(BuildScatteredLightModel, VisualisedCrossCutsDrawEveryCutAndThreeRows) {
  StripImage strip(200, 60, KnottedSpline);
  ExtractionSettings s;
  s.GraphicOutput = true;
  s.DistBetweenYCuts = 20;
  ScatteredLightJob job;
  job.settings = &s;
  RecordingRunView view;
  Matrix<float> model;
  std::string notes;
  ScatteredLightOutcome outcome;
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  EXPECT_EQ(view.pictures_drawn, outcome.cuts + 3);
  int yellow = 0, white = 0;
  for (int x = 0; x < view.canvas.width(); ++x)
    for (int y = 0; y < view.canvas.height(); ++y) {
      const platform::Rgb p = view.canvas.pixel(x, y);
      yellow += p == platform::Rgb{255, 255, 0};
      white += p == platform::Rgb{255, 255, 255};
    }
  EXPECT_GT(yellow, 30) << "cut values as circles";
  EXPECT_GT(white, 300) << "three fitted rows";
  if (const char* out = std::getenv("TELK_TEST_PICTURES")) view.canvas.image().save(QString::fromUtf8(out) + "/xfit.png");
}

TEST(BuildScatteredLightModel, TooFewCutsOrZonesFailTheImage) {
  StripImage strip(40, 40, Flat);
  ExtractionSettings s;
  s.DistBetweenYCuts = 15;  // cuts at 2, 17, 32: three, fewer than a cubic along X needs
  ScatteredLightJob job;
  job.settings = &s;
  RecordingRunView view;
  Matrix<float> model;
  std::string notes;
  ScatteredLightOutcome outcome;
  for (const char* method : {"POLY3", "SPLINE3"}) {
    s.MethodOfxFit = method;
    Result r = BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), std::string("the fit along X (") + method + ") needs 4 Y cuts, the image gives 3");
  }
  s.MethodOfxFit = "SPLINEINTERPOL";
  EXPECT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  // An unknown method along X leaves the model 0 and still names itself.
  s.MethodOfxFit = "SPLINE";
  notes.clear();
  ASSERT_TRUE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
  EXPECT_TRUE(std::all_of(model.begin(), model.end(), [](float v) { return v == 0.0F; }));
  EXPECT_NE(notes.find(" DONE: yFit=POLY3 xFit=SPLINE\r\n"), std::string::npos);
  // The fit region leaves no zone: the Y cut fails and names its column.
  s.MethodOfxFit = "SPLINE3";
  s.ClpX1 = 30;
  Result r = BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("column 2"), std::string::npos) << r.message();
  // Offsets that leave no room for a cut.
  s.ClpX1 = 0;
  s.VertX1 = 30;
  s.VertX2 = 20;
  EXPECT_FALSE(BuildScatteredLightModel(strip.image, strip.table, job, model, notes, outcome, view).ok());
}

// The synthetic star frame (noiseless, bias 500) plus a smooth scattered-light surface, masked from its true
// traces with apertures of +-4 sigma and zones just outside them.
struct SynthCase {
  synth::Frame frame;
  imagebench::LoadedImage image;
  orders::ApertureTable table;
  double surface(int x, int y) const {
    const double u = (x - 512.0) / 512.0, v = (y - 200.0) / 200.0;
    return with_surface ? 40.0 + 30.0 * u + 20.0 * v * v : 0.0;
  }
  bool with_surface;

  explicit SynthCase(bool surface_on) : with_surface(surface_on) {
    synth::FrameOptions o;
    o.kind = synth::FrameKind::Star;
    o.width_px = 1024;
    o.height_px = 400;
    o.order_count = 8;
    o.bitpix = -32;
    o.noise = false;
    o.bias_adu = 500.0;
    frame = synth::make_frame(o);
    image.pixels.resize(1024, 400);
    image.naxis1 = 1024;
    image.naxis2 = 400;
    for (int x = 1; x <= 1024; ++x)
      for (int y = 1; y <= 400; ++y) image.pixels(x, y) = static_cast<float>(frame.pixel(x, y) + surface(x, y));
    table.limits.resize(1024, 8, 7);
    for (int k = 1; k <= 8; ++k)
      for (int x = 1; x <= 1024; ++x) {
        const float c = static_cast<float>(frame.geometry.centre_y(k, x));
        const float w = static_cast<float>(4.0 * frame.geometry.sigma(k, x));
        const float limits[7] = {c - w - 4, c - w - 1, c - w, c, c + w, c + w + 1, c + w + 4};
        for (int l = 1; l <= 7; ++l) table.at(x, k, l) = limits[l - 1];
      }
  }

  // The frame's FITS header as the image's own (a loaded image keeps it to write its outputs).
  void take_frames_header() {
    const std::string file = synth::fits_bytes(frame);
    std::size_t end = 0;
    while (file.compare(end, 4, "END ") != 0) end += 80;
    image.header_copy = file.substr(0, (end / 2880 + 1) * 2880);
  }
};

TEST(RemoveScatteredLight, TakesBiasAndSurfaceOffASyntheticFrame) {
  for (bool surface : {false, true}) {
    for (bool gapless : {false, true}) {
      SCOPED_TRACE(std::string(surface ? "bias and surface" : "bias 500") + (gapless ? ", gapless" : ", cross-cuts"));
      SynthCase c(surface);
      const Matrix<float> before = c.image.pixels;
      ExtractionSettings s;  // POLY3 across the orders, SPLINE3 of order 5 along X, cuts every 10 columns
      s.SearchMinMethod = "MEDIAN";
      ScatteredLightJob job;
      job.settings = &s;
      job.gapless = gapless;
      RecordingRunView view;
      std::string notes;
      auto outcome = RemoveScatteredLight(c.image, c.table, job, notes, view);
      ASSERT_TRUE(outcome.ok()) << outcome.message();
      EXPECT_TRUE(outcome->subtracted);
      EXPECT_FALSE(outcome->image_finished);
      EXPECT_EQ(outcome->log_note, "");
      // What was taken off is the bias plus the surface, to a small fraction of an ADU (the zones see the far
      // wings of the orders).
      double worst = 0;
      for (int x = 1; x <= 1024; ++x)
        for (int y = 1; y <= 400; ++y) {
          const double removed = before(x, y) - c.image.pixels(x, y);
          worst = std::max(worst, std::abs(removed - 500.0 - c.surface(x, y)));
        }
      // The zones see the orders' far wings: a few 1e-5 of the brightest pixel, far below 0.1 % of any order's
      // flux summed over its aperture.
      const double peak = *std::max_element(before.begin(), before.end()) - 500.0;
      EXPECT_LT(worst, 4e-5 * peak);
      double worst_ratio = 0;
      for (int k = 1; k <= 8; ++k)
        for (int x = 1; x <= 1024; ++x) {
          double off = 0;
          for (int y = static_cast<int>(c.table.at(x, k, 3)); y <= static_cast<int>(c.table.at(x, k, 5)) + 1; ++y)
            off += std::abs(before(x, y) - c.image.pixels(x, y) - 500.0 - c.surface(x, y));
          worst_ratio = std::max(worst_ratio, off / c.frame.counts(k, x));
        }
      EXPECT_LT(worst_ratio, 1e-3);  // about 2.6e-4 at the faint ends of the blaze
      EXPECT_EQ(view.captions.back(), "Scattered Light - Removal in progress...");
      EXPECT_EQ(view.ranges.back(), 400);
    }
  }
}

TEST(RemoveScatteredLight, SubstBackNoChangesNothingAndPolylineGapsReachTheLog) {
  SynthCase c(false);
  const Matrix<float> before = c.image.pixels;
  telk::testing::ScratchDir dir;
  ExtractionSettings s;
  s.SubstBack = "NO";
  s.SaveBackgroundImage = true;
  s.ScatteredLightOnly = true;
  ScatteredLightJob job;
  job.settings = &s;
  job.image_path = (dir / "star.fits").string();
  RecordingRunView view;
  std::string notes;
  auto outcome = RemoveScatteredLight(c.image, c.table, job, notes, view);
  ASSERT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome->subtracted);
  EXPECT_FALSE(outcome->image_finished);
  EXPECT_TRUE(c.image.pixels == before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(notes, "");

  // POLYLINE with the fit region cutting off the lowest order's lower zone: its aperture keeps its flux, and the
  // count of such cuts reaches the log.
  s.SubstBack = "YES";
  s.ScatteredLightOnly = false;
  s.SaveBackgroundImage = false;
  s.MethodOfyFit = "POLYLINE";
  s.MethodOfxFit = "SPLINEINTERPOL";
  float highest = 0;
  for (int x = 1; x <= 1024; ++x) highest = std::max(highest, c.table.at(x, 1, 2));
  s.ClpX1 = static_cast<std::int16_t>(std::ceil(highest));
  auto gaps = RemoveScatteredLight(c.image, c.table, job, notes, view);
  ASSERT_TRUE(gaps.ok()) << gaps.message();
  EXPECT_EQ(gaps->polyline_gaps, gaps->cuts);
  EXPECT_EQ(gaps->log_note, "POLYLINE: " + std::to_string(gaps->cuts) +
                                " order cuts lacked a background zone; their apertures got background 0");
  EXPECT_NE(notes.find(" " + gaps->log_note + "\r\n"), std::string::npos);
  const int x = 502;  // a cut column
  const int centre = static_cast<int>(std::lround(c.table.at(x, 1, 4)));
  EXPECT_NEAR(c.image.pixels(x, centre), before(x, centre), 1e-3) << "order 1's aperture keeps its light";
  const int centre2 = static_cast<int>(std::lround(c.table.at(x, 2, 4)));
  EXPECT_LT(c.image.pixels(x, centre2), before(x, centre2) - 400.0F) << "order 2 lies on its line of background";
}

TEST(RemoveScatteredLight, ScatteredLightOnlyWritesBothFilesAndFinishesTheImage) {
  SynthCase c(true);
  c.take_frames_header();
  telk::testing::ScratchDir dir;
  ExtractionSettings s;
  s.ScatteredLightOnly = true;
  s.SaveBackgroundImage = true;
  ScatteredLightJob job;
  job.settings = &s;
  job.object = "SynStarA";
  job.image_path = (dir / "star.fits").string();
  RecordingRunView view;
  std::string notes;
  auto outcome = RemoveScatteredLight(c.image, c.table, job, notes, view);
  ASSERT_TRUE(outcome.ok()) << outcome.message();
  EXPECT_TRUE(outcome->image_finished);
  EXPECT_EQ(outcome->background_path, (dir / "star_sky.fits").string());
  EXPECT_EQ(outcome->subtracted_path, (dir / "sstar.fits").string());
  const std::string sky = telk::testing::read_file(outcome->background_path);
  const std::string sub = telk::testing::read_file(outcome->subtracted_path);
  ASSERT_EQ(sky.size(), sub.size());
  ASSERT_EQ(sky.size() % 2880, 0u);
  // Model plus subtracted image give the image back; the model is the bias and the surface.
  const std::size_t data = sky.size() - (1024u * 400u * 4u + 2879u) / 2880u * 2880u;
  for (int y : {1, 137, 400})
    for (int x : {1, 500, 1024}) {
      const std::size_t at = data + 4u * (static_cast<std::size_t>(y - 1) * 1024u + static_cast<std::size_t>(x - 1));
      const float background = telk::testing::get_float(sky, at);
      EXPECT_NEAR(background, 500.0 + c.surface(x, y), 0.5) << x << "," << y;
      EXPECT_NEAR(background + telk::testing::get_float(sub, at), c.frame.pixel(x, y) + c.surface(x, y), 1e-3);
    }
}

TEST(RemoveScatteredLight, TheBackgroundFileNamesTheKnotsTheFitTook) {
  // Light peaked along the rows: the fit along X takes more knots than the settings' five, and the background
  // file's card says how many it took, not what was set.
  SynthCase c(false);
  for (int y = 1; y <= 400; ++y)
    for (int x = 1; x <= 1024; ++x)
      c.image.pixels(x, y) += static_cast<float>(400.0 * std::exp(-0.5 * (x - 300.0) * (x - 300.0) / (120.0 * 120.0)));
  c.take_frames_header();
  telk::testing::ScratchDir dir;
  ExtractionSettings s;
  s.ScatteredLightOnly = true;
  s.SaveBackgroundImage = true;
  s.MethodOfxFit = "SPLINE3";
  ScatteredLightJob job;
  job.settings = &s;
  job.image_path = (dir / "star.fits").string();
  RecordingRunView view;
  std::string notes;
  auto outcome = RemoveScatteredLight(c.image, c.table, job, notes, view);
  ASSERT_TRUE(outcome.ok()) << outcome.message();
  ASSERT_GT(outcome->xfit_knots, 5) << notes;
  const std::string sky = telk::testing::read_file(outcome->background_path);
  const std::string card = "TELK-XFIT-SPLINE3-ORDER= '" + std::to_string(outcome->xfit_knots) + "'";
  EXPECT_NE(sky.find(card), std::string::npos) << sky.substr(0, 2880);
  EXPECT_EQ(sky.find("TELK-XFIT-SPLINE3-ORDER= '5'"), std::string::npos);
}

// The background image is written before the subtracted one: a subtracted image that cannot be written (a folder
// under its name) fails naming the background image as written; a background image that cannot be written fails
// alone, before the subtracted one is tried.
TEST(RemoveScatteredLight, ScatteredLightOnlyWrittenInPartNamesTheFileWritten) {
  for (const char* blocked : {"sstar.fits", "star_sky.fits"}) {
    SCOPED_TRACE(blocked);
    SynthCase c(true);
    c.take_frames_header();
    telk::testing::ScratchDir dir;
    std::filesystem::create_directory(dir / blocked);
    ExtractionSettings s;
    s.ScatteredLightOnly = true;
    s.SaveBackgroundImage = true;
    ScatteredLightJob job;
    job.settings = &s;
    job.object = "SynStarA";
    job.image_path = (dir / "star.fits").string();
    RecordingRunView view;
    std::string notes;
    auto outcome = RemoveScatteredLight(c.image, c.table, job, notes, view);
    ASSERT_FALSE(outcome.ok());
    const bool sky_written = std::string(blocked) == "sstar.fits";
    const std::string prefix = sky_written ? (dir / "star_sky.fits").string() + " was written; " : "";
    EXPECT_EQ(outcome.message().substr(0, prefix.size()), prefix) << outcome.message();
    EXPECT_NE(outcome.message().find((dir / blocked).string()), std::string::npos) << outcome.message();
    EXPECT_EQ(std::filesystem::is_regular_file(dir / "star_sky.fits"), sky_written);
    EXPECT_FALSE(std::filesystem::is_regular_file(dir / "sstar.fits"));
  }
}

TEST(RemoveScatteredLight, ScatteredLightOnlyOnAnImageWithoutHeaderIsRefusedWithANote) {
  SynthCase c(false);
  c.image.header_copy = std::string(2, '\0');
  const Matrix<float> before = c.image.pixels;
  telk::testing::ScratchDir dir;
  ExtractionSettings s;
  s.ScatteredLightOnly = true;
  s.SaveBackgroundImage = true;
  ScatteredLightJob job;
  job.settings = &s;
  job.image_path = (dir / "raw.fits").string();
  RecordingRunView view;
  std::string notes = " Mask read is done. NAXIS2=8\r\n";
  auto outcome = RemoveScatteredLight(c.image, c.table, job, notes, view);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.message(),
            "Remove scattered light only: the image has no FITS header, so no background-subtracted image can be "
            "written; nothing done");
  EXPECT_EQ(notes, " Mask read is done. NAXIS2=8\r\n") << "the run adds the reason with the image's failure";
  EXPECT_TRUE(c.image.pixels == before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace telk::extraction

namespace telk::extraction {
namespace background_over_spectra {

// The extraction's background and subtracted images over existing spectra (star_sky.fits, sstar.fits, each named
// with its FDS file beside it): written under their pairs as the mask editor writes the same kinds, so another
// program that holds the folder makes the run refuse, naming the file, with both spectra as they were; written, each
// replaced spectrum's FDS file is kept under ".old", never left beside an image that does not name it.
TEST(RemoveScatteredLight, ImagesOverSpectraTakeTheirPairs) {
  for (const bool held_elsewhere : {true, false}) {
    SCOPED_TRACE(held_elsewhere ? "held by another process" : "free");
    SynthCase c(true);
    c.take_frames_header();
    telk::testing::ScratchDir dir;
    std::vector<std::string> old_spectra;
    for (const char* stem : {"star_sky", "sstar"}) {
      old_spectra.push_back(telk::testing::float_image(
          4, 2, [](int k, int row) { return static_cast<float>(k * row); },
          {"TELK-FDS-FILE= '" + std::string(stem) + ".fds'"}));
      telk::testing::write_file(dir / (std::string(stem) + ".fits"), old_spectra.back());
      telk::testing::write_file(dir / (std::string(stem) + ".fds"), std::string(stem) + " wavelengths");
    }
    ExtractionSettings s;
    s.ScatteredLightOnly = true;
    s.SaveBackgroundImage = true;
    ScatteredLightJob job;
    job.settings = &s;
    job.object = "SynStarA";
    job.image_path = (dir / "star.fits").string();
    RecordingRunView view;
    std::string notes;
    std::optional<ResultOf<ScatteredLightOutcome>> outcome;
    {
      std::optional<telk::testing::PairHeldElsewhere> elsewhere;
      if (held_elsewhere) elsewhere.emplace(dir / "star_sky.fits");
      ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "200", 1);
      outcome.emplace(RemoveScatteredLight(c.image, c.table, job, notes, view));
      ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
    }
    if (held_elsewhere) {
      ASSERT_FALSE(outcome->ok());
      EXPECT_NE(outcome->message().find("star_sky.fits"), std::string::npos) << outcome->message();
      EXPECT_TRUE(telk::testing::read_file(dir / "star_sky.fits") == old_spectra[0]);
      EXPECT_TRUE(telk::testing::read_file(dir / "sstar.fits") == old_spectra[1]);
      EXPECT_EQ(telk::testing::read_file(dir / "star_sky.fds"), "star_sky wavelengths");
      EXPECT_EQ(telk::testing::read_file(dir / "sstar.fds"), "sstar wavelengths");
      continue;
    }
    ASSERT_TRUE(outcome->ok()) << outcome->message();
    for (const char* stem : {"star_sky", "sstar"}) {
      SCOPED_TRACE(stem);
      const std::string name(stem);
      EXPECT_GT(telk::testing::read_file(dir / (name + ".fits")).size(), 1024u * 400u * 4u);
      EXPECT_FALSE(std::filesystem::exists(dir / (name + ".fds")));
      EXPECT_EQ(telk::testing::read_file(dir / (name + ".fds.old")), name + " wavelengths");
    }
  }
}

}  // namespace background_over_spectra
}  // namespace telk::extraction
