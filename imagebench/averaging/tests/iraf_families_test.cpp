// The order finder, its traces and SIMPLE extraction with a user's defaults on echelle families IRAF makes where a
// frame is far from the small square one: orders bowed by about 29 px along 4096 lines, orders packed ever closer
// (18 rows apart down to 9), a 1024 x 4096 frame whose outer orders leave it, and faint orders (peaks of 7 to 37
// e- over read noise 5 e-). mknoise makes noisy copies of each (Poisson noise, read noise 5 e-, 20 cosmic rays,
// seeds 1..3, every one kept). apall finds and traces each noiseless frame, which is the truth the traces are
// judged against, and traces each noisy copy from those apertures, which is the error a user of apall gets.
// Per family the test prints the orders found, the traces beyond 0.3 px (ours, apall's), SIMPLE against apsum
// through the same database, and the flux through our traces and apall's against the true traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imagebench/extraction/order_sums.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::averaging {
namespace families {  // a unity build joins this file to the main road's

using telk::testing::ScratchDir;

constexpr int kSeeds = 3;
constexpr int kHits = 20;
constexpr double kApsumInterpolation = 0.01;

struct Family {
  const char* stem;
  int columns;        // across the orders
  int lines;          // along the dispersion
  const char* make;   // mkechelle's parameters beyond the size
  int orders;         // orders crossing the middle line (apall's nfind)
  double half;        // apall's aperture edges -half..half
  double flux_bound;  // our flux through our traces against the true traces: within the noise or this part of it
};
// "bw": the steep echelle's orders (about 0.08 px per px) drawn along 4096 lines, bowed by 29 to 31 px from the
// chord of their ends; "sp": 40 orders 18 rows apart at one side of the frame and 9 at the other; "ol": 34
// orders of the same echelle on 1024 x 4096, of which the outer four run out of the frame's first and last
// columns; "fa": 9 faint orders, peaks of 27 to 37 e- at the middle line and 7 to 12 at its ends.
// On 4096 lines an order's light falls with the echelle's blaze to a few e- far from its middle, where our cubic
// follows it within 1 to 5 px (apall loses it there and its curve runs off by up to 375 px); the flux through
// our traces there lies within 0.6 % of the flux through the true traces, whose own cubic departs from the
// bowed orders' centroids by up to 0.27 px. On "sp" the first order's trace lies up to 0.23 px off the truth
// and takes 0.2 % more flux.
const Family kFamilies[] = {
    {"bw", 560, 4096, "norders=8, xc=300., width=5., continuum=5000., f=250.", 8, 6.0, 0.006},
    {"sp", 768, 512, "norders=40, width=5., continuum=5000., cf=320.", 40, 3.5, 0.0025},
    {"ol", 1024, 4096, "norders=34, width=5., continuum=5000., f=250.", 34, 6.0, 0.006},
    {"fa", 512, 512, "norders=9, width=5., continuum=175., f=250.", 9, 6.0, 0.0},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.stem; }

std::string families_script() {
  std::string s = "noao\nartdata\n";
  for (const Family& f : kFamilies) {
    s += "mkechelle (\"" + std::string(f.stem) + "\", ncols=" + std::to_string(f.columns) +
         ", nlines=" + std::to_string(f.lines) + ", " + f.make + ", make=yes, list=no, comments=no)\n";
  }
  s += "bye\nbye\n";
  for (const Family& f : kFamilies) s += telk::testing::iraf_noisy_copies_script(f.stem, 1, kSeeds, kHits) + "bye\nbye\n";
  // apall on copies ("<name>i"), so that its database and ours stand side by side; the noisy copies start from
  // the noiseless frame's apertures (apall's own find takes the highest peaks of the middle line, a hit among
  // them).
  for (const Family& f : kFamilies) {
    const std::string stem = f.stem;
    s += "imcopy (\"" + stem + "\", \"" + stem + "i\", verbose=no)\n" +
         telk::testing::apall_trace_and_extract(stem + "i", f.orders, f.half, stem + "i_ap");
    for (int seed = 1; seed <= kSeeds; ++seed) {
      const std::string name = stem + std::to_string(seed);
      s += "imcopy (\"" + name + "\", \"" + name + "i\", verbose=no)\n" +
           telk::testing::apall_trace_and_extract(name + "i", f.orders, f.half, name + "i_ap", stem + "i");
    }
  }
  return s;
}

class IrafFamilies : public ::testing::TestWithParam<Family> {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(families_script(), dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { TELK_REQUIRE_IRAF_RUN(made_); }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFamilies::dir_;
telk::testing::RunResult IrafFamilies::made_;

// A frame as made, loaded with the rotate flag, and the order finder on it with a user's defaults, loaded.
using orders::testing::finder_on;
using orders::testing::FinderOnFrame;

// The worst distance of `trace` (order o of a table) from the truth's order i over the lines apall fitted where
// the order stands above the read noise on the noiseless frame `model` (its pixel nearest the true centre: on
// 4096 lines an order's light falls with the echelle's blaze to under 1 e- far from its middle, where neither
// apall nor we can follow it) and lies 3 px or more inside the frame (where an order has left the frame,
// apall's curve of the noiseless frame is an extrapolation, no truth).
double worst_off(const orders::ApertureTable& trace, int o, const orders::ApertureTable& truth, int i,
                 std::pair<int, int> lines, const Matrix<float>& model) {
  const int columns = static_cast<int>(model.size1());
  double worst = 0.0;
  for (int x = lines.first; x <= lines.second; ++x) {
    const double centre = truth.at(x, i, 4);
    if (centre < 4.0 || centre > columns - 3.0) continue;
    if (model(static_cast<std::size_t>(std::lround(centre)), static_cast<std::size_t>(x)) <
        telk::testing::kIrafReadNoise_e)
      continue;
    worst = std::max(worst, std::fabs(static_cast<double>(trace.at(x, o, 4)) - centre));
  }
  return worst;
}

// On every noisy frame of a family, with a user's defaults and no edit: the finder offers each order apall finds
// on the noiseless frame at the middle line and nothing else; Accept traces the orders as closely as apall traces
// them from the noiseless frame's apertures (none farther off than apall's worst, or 0.35 px, and no more orders
// beyond 0.3 px than apall's); SIMPLE and apsum through the database Accept wrote lie within the noise (or the
// per cent by which their interpolation of the partial edge pixels departs from it) of the exact sum through its
// apertures; and the flux of each order through our
// traces lies within its noise of the flux through the true traces with the same apertures.
TEST_P(IrafFamilies, FoundTracedAndSummedAsByApall) {
  const Family& f = GetParam();
  const std::string stem = f.stem;
  const auto truth_database = at("database") / ("ap" + stem + "i");
  ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
  const orders::ApertureTable truth = orders::testing::read_rotated_database(truth_database, f.lines, f.columns);
  ASSERT_EQ(truth.order_count(), f.orders);
  const std::pair<int, int> lines = telk::testing::apall_fitted_lines(truth_database);
  ASSERT_LT(lines.first, lines.second);
  const int xc = f.lines / 2;
  const Matrix<float> model = orders::testing::read_image(at(stem + ".fits"));
  ASSERT_EQ(model.size1(), static_cast<std::size_t>(f.columns));
  int found = 0, invented = 0, ours_over = 0, apall_over = 0, sums = 0, sums_within = 0;
  double ours_worst_all = 0.0, apall_worst_all = 0.0;
  double worst_ratio = 1.0, worst_to_apall = 1.0, worst_placed = 1.0, worst_apall_placed = 1.0;
  auto keep_worst = [](double& worst, double ratio) {
    if (std::fabs(ratio - 1.0) > std::fabs(worst - 1.0)) worst = ratio;
  };
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const std::string name = stem + std::to_string(seed);
    SCOPED_TRACE(name);
    const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
    ASSERT_TRUE(on);
    ASSERT_EQ(on->pixels.size1(), static_cast<std::size_t>(f.lines));
    on->finder.find();
    const auto& candidates = on->finder.candidates();
    for (int i = 1; i <= f.orders; ++i)
      found += std::any_of(candidates.begin(), candidates.end(),
                           [&](const auto& c) { return std::fabs(c.gc - truth.at(xc, i, 4)) < 1.5; });
    for (const auto& c : candidates) {
      bool on_an_order = false;
      for (int i = 1; i <= f.orders; ++i) on_an_order |= std::fabs(c.gc - truth.at(xc, i, 4)) < 1.5;
      invented += !on_an_order;
      EXPECT_TRUE(on_an_order) << "a candidate at row " << c.gc << "\n" << on->finder.listing;
    }
    EXPECT_EQ(candidates.size(), static_cast<std::size_t>(f.orders)) << on->finder.listing;
    on->dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
    EXPECT_EQ(on->dialogs.transcript().find("Left out"), std::string::npos) << on->dialogs.transcript();
    const auto our_database = at("database") / ("ap" + name);
    const orders::ApertureTable ours = orders::testing::read_rotated_database(our_database, f.lines, f.columns);
    const orders::ApertureTable by_apall =
        orders::testing::read_rotated_database(at("database") / ("ap" + name + "i"), f.lines, f.columns);
    ASSERT_EQ(by_apall.order_count(), f.orders);

    // Traces.
    std::vector<int> partner(static_cast<std::size_t>(f.orders) + 1, 0);  // our order on apall's aperture i
    for (int i = 1; i <= f.orders; ++i) {
      SCOPED_TRACE("order " + std::to_string(i));
      int o = 0;
      for (int k = 1; k <= ours.order_count(); ++k)
        if (std::fabs(ours.at(xc, k, 4) - truth.at(xc, i, 4)) < 1.5) o = k;
      EXPECT_NE(o, 0) << "no order of ours at " << truth.at(xc, i, 4);
      if (o == 0) continue;
      partner[static_cast<std::size_t>(i)] = o;
      const double ours_worst = worst_off(ours, o, truth, i, lines, model);
      const double apall_worst = worst_off(by_apall, i, truth, i, lines, model);
      ours_over += ours_worst > 0.3;
      apall_over += apall_worst > 0.3;
      ours_worst_all = std::max(ours_worst_all, ours_worst);
      apall_worst_all = std::max(apall_worst_all, apall_worst);
      std::printf("[%s] order %2d: worst error ours %.3f px, apall %.3f px\n", name.c_str(), i, ours_worst,
                  apall_worst);
    }

    // The sums, on the frame's hit-free twin (the same noise without the hits, whose partial edge pixels SIMPLE
    // and apsum take from the profile through them). SIMPLE through the database Accept wrote lies as near the
    // exact fractional-pixel sum through its apertures (a line's sum not above 0 written as 0.0001, as every
    // extraction writes it) as apsum does. apsum through the same database lies within the sum's noise (its photons and every pixel's read
    // noise) of the exact sum (not floored: apsum writes a line's sum as it is), or, where that noise is less,
    // within the per cent by which apsum's interpolation of the partial edge pixels of a peaked profile departs
    // from it. Our traces are judged by the flux they take: the exact sum through our apertures moved onto the
    // true traces (apall's of the noiseless frame, each aperture's edges kept about its centre) as SIMPLE sums them,
    // against which SIMPLE through ours lies within the noise; apall's own traces with the same apertures beside it. apall's own
    // extraction through its traces with its edges (-half..half) is printed too.
    const std::string twin = stem + "n" + std::to_string(seed);
    const std::vector<double> simple = [&] {
      if (!extraction::testing::extract_rotated_frame(at(twin + ".fits"), our_database, at(twin + "_ours.fits")))
        return std::vector<double>{};
      return orders::testing::row_sums(at(twin + "_ours.fits"));
    }();
    const telk::testing::RunResult extracted = telk::testing::run_iraf(
        telk::testing::apall_extract_only(twin, twin + "_ap", name) + "bye\nbye\nbye\n" +
            telk::testing::apall_extract_only(twin, twin + "_apdb", name + "i"),
        dir_->path());
    ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
    const std::vector<double> apsum = orders::testing::row_sums(at(twin + "_ap.fits"));
    const std::vector<double> apall_own = orders::testing::row_sums(at(twin + "_apdb.fits"));
    ASSERT_EQ(simple.size(), static_cast<std::size_t>(ours.order_count()));
    ASSERT_EQ(apsum.size(), simple.size());
    ASSERT_EQ(apall_own.size(), static_cast<std::size_t>(f.orders));
    orders::ApertureTable on_truth = ours, on_apall = ours;
    for (int i = 1; i <= f.orders; ++i) {
      const int o = partner[static_cast<std::size_t>(i)];
      for (int x = 1; x <= f.lines && o != 0; ++x) {
        const float centre = ours.at(x, o, 4);
        for (int limit : {3, 4, 5}) {
          on_truth.at(x, o, limit) = ours.at(x, o, limit) - centre + truth.at(x, i, 4);
          on_apall.at(x, o, limit) = ours.at(x, o, limit) - centre + by_apall.at(x, i, 4);
        }
      }
    }
    const Matrix<float> frame = orders::testing::read_image(at(twin + ".fits"));
    const std::vector<double> exact = orders::testing::exact_aperture_sums(frame, ours);
    const std::vector<double> exact_floored = orders::testing::exact_aperture_sums(frame, ours, true);
    // SIMPLE's own sums through the true traces and apall's (the frame as the workbench holds it: dispersion along
    // its columns), each line's sum not above 0 counted 0.0001 as the extraction writes it.
    Matrix<float> held(frame.size2(), frame.size1());
    for (std::size_t r = 1; r <= frame.size1(); ++r)
      for (std::size_t p = 1; p <= frame.size2(); ++p) held(p, r) = frame(r, p);
    auto simple_sums = [&](const orders::ApertureTable& table) {
      std::vector<double> sums;
      for (int o = 1; o <= table.order_count(); ++o) {
        double total = 0.0;
        for (const float line : extraction::ExtractOrderSimple(held, table, o))
          total += line > 0.0f ? static_cast<double>(line) : 0.0001;
        sums.push_back(total);
      }
      return sums;
    };
    const std::vector<double> placed = simple_sums(on_truth);
    const std::vector<double> apall_placed = simple_sums(on_apall);
    for (int i = 1; i <= f.orders; ++i) {
      SCOPED_TRACE("order " + std::to_string(i));
      const int o = partner[static_cast<std::size_t>(i)];
      if (o == 0) continue;
      const auto k = static_cast<std::size_t>(o - 1);
      double pixels = 0.0;
      for (int x = 1; x <= f.lines; ++x) pixels += ours.at(x, o, 5) - ours.at(x, o, 3) + 1.0;
      const double rn = telk::testing::kIrafReadNoise_e;
      const double noise = std::sqrt(std::max(exact[k], 0.0) + pixels * rn * rn) / std::fabs(exact[k]);
      const double ratio = simple[k] / apsum[k];
      const double to_apall = simple[k] / apall_own[static_cast<std::size_t>(i - 1)];
      ++sums;
      sums_within += std::fabs(ratio - 1.0) <= noise;
      keep_worst(worst_ratio, ratio);
      keep_worst(worst_to_apall, to_apall);
      keep_worst(worst_placed, simple[k] / placed[k]);
      keep_worst(worst_apall_placed, apall_placed[k] / placed[k]);
      // SIMPLE takes the partial edge pixels' light from the profile through them, as apsum does, not their
      // covered fraction of it.
      EXPECT_NEAR(simple[k] / exact_floored[k], 1.0, std::max(noise, kApsumInterpolation)) << "exact " << exact[k];
      EXPECT_NEAR(apsum[k] / exact[k], 1.0, std::max(noise, kApsumInterpolation)) << "apsum " << apsum[k];
      EXPECT_NEAR(simple[k] / placed[k], 1.0, std::max(noise, f.flux_bound)) << "through the true traces " << placed[k];
      std::printf("[%s] order %2d: SIMPLE / apsum %.5f; flux through the true traces: ours %.5f, apall's traces "
                  "%.5f; SIMPLE / apall's own extraction %.5f (noise %.5f)\n",
                  name.c_str(), i, ratio, simple[k] / placed[k], apall_placed[k] / placed[k], to_apall, noise);
    }
  }
  std::printf("[%s] orders found %d of apall's %d, %d invented; traces beyond 0.3 px: ours %d, apall %d of %d (worst "
              "%.3f, %.3f px); SIMPLE within the noise of apsum on %d of %d orders, %.4f at worst; flux through the "
              "true traces: ours %.4f, apall's traces %.4f at worst; SIMPLE / apall's own extraction %.4f at worst\n",
              stem.c_str(), found, f.orders * kSeeds, invented, ours_over, apall_over, f.orders * kSeeds,
              ours_worst_all, apall_worst_all, sums_within, sums, worst_ratio, worst_placed, worst_apall_placed,
              worst_to_apall);
  EXPECT_LE(ours_over, apall_over);
  EXPECT_LE(ours_worst_all, std::max(0.35, apall_worst_all));
}

INSTANTIATE_TEST_SUITE_P(Families, IrafFamilies, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.stem); });

}  // namespace families
}  // namespace telk::imagebench::averaging
