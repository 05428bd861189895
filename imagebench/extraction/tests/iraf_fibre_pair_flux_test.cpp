// The light of two fibres 9.5 px apart (an object's orders and a sky's beside them, the sky at 0.25, 0.5 and 1 of
// the object; IRAF's mkechelle frames, see iraf_fibre_pairs.hpp) through the apertures the order finder's Accept
// writes on their summed frame with a user's defaults (the noiseless frame and noisy copies, seeds 1..3, every one
// kept): our extraction of each fibre's frame alone (only that fibre lit) through the database Accept wrote, against
// apall's extraction of the same frame through its own traces, and our extraction of the summed frame against it
// (the other fibre's light in each aperture).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/tests/iraf_fibre_pairs.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/traces_against_truth.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace fibre_pair_flux {  // a unity build joins this file to the other extraction tests

using orders::ApertureTable;
using orders::testing::FibrePair;
using orders::testing::kFibrePairOrders;
using orders::testing::kFibrePairs;
using orders::testing::kFibrePairSize;
using telk::testing::ScratchDir;

constexpr int kSeeds = 3;
constexpr int kHits = 20;
// apall's apertures about its traces of each fibre's frame alone: -3.55..3.55 px (where mkechelle's profile falls to
// a quarter of its peak: its FWHM along the frame's lines is 5.01 px by its second moment, and FWHM / sqrt(2) =
// 3.55), -4.5..4.5 px (a row wider on each side: the window the optimal extraction sums) and -10..10 px (the whole
// profile: the weighted extraction's Gaussian fits give its area).
struct TrueEdges {
  const char* suffix;
  double half;
};
constexpr TrueEdges kAperture{"a", 3.55}, kWindow{"b", 4.5}, kWhole{"w", 10.0};

std::string flux_script() {
  std::string s = orders::testing::fibre_pair_frames_script() + "bye\nbye\n";
  for (const FibrePair& p : kFibrePairs)
    s += telk::testing::iraf_noisy_copies_script(p.stem, 1, kSeeds, kHits) + "bye\nbye\n";
  std::vector<std::string> alone{"ob"};
  for (const FibrePair& p : kFibrePairs) alone.push_back(std::string(p.stem) + "s");
  bool first = true;
  for (const std::string& f : alone)
    for (const TrueEdges& e : {kAperture, kWindow, kWhole}) {
      const std::string copy = f + e.suffix;
      s += (first ? "" : "bye\nbye\nbye\n") + std::string("imcopy (\"") + f + "\", \"" + copy + "\", verbose=no)\n" +
           telk::testing::apall_trace_and_extract(copy, kFibrePairOrders, e.half, copy + "_ap");
      first = false;
    }
  return s;
}

class IrafFibrePairFlux : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(flux_script(), dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { TELK_REQUIRE_IRAF_RUN(made_); }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFibrePairFlux::dir_;
telk::testing::RunResult IrafFibrePairFlux::made_;

// One fibre's frame alone: apall's traces of it and its light through its true apertures, order by order.
struct AloneFibre {
  std::string kind;   // "object" or "sky"
  std::string frame;  // its frame alone
  ApertureTable table;
  std::vector<double> aperture, window, whole;
  bool read = false;  // its traces and sums of every order
};

struct Worst {
  double simple = 0.0, optimal = 0.0, weighted = 0.0;  // the worst |ours / apall's - 1| of a fibre's own frame
  double sky_in_object = 0.0, object_in_sky = 0.0;      // the most of the other fibre's light, SIMPLE
  double sky_in_object_optimal = 0.0, object_in_sky_optimal = 0.0;
  double weighted_summed = 0.0;  // the worst |WEIGHTED of the summed frame / the fibre's whole light - 1|
};

// Two fibres 9.5 px apart with a user's defaults: each fibre's light through Accept's own apertures (their edges
// FWHM / sqrt(2) about the trace, where the profile falls to a quarter of its peak), our extraction of its frame
// alone, lies within 1 % of apall's sum of that frame between -3.55 and 3.55 px about its own traces (SIMPLE;
// 0.08 to 0.56 % above it here, the finder taking the profiles' FWHM as 4.98 to 5.09 px), and within 1 % of its
// sum between -4.5 and 4.5 px (OPTIMAL, which sums a row beyond each edge), order by order; the Gaussian fits
// (WEIGHTED) give the order's whole light within 1 %. The other fibre's light in each aperture (our extraction of
// the other fibre's frame alone, against the fibre's own): the sky's in the object's under 0.4 % of the object's
// own (0.26 % with the sky as bright as the object), the object's in the sky's under 1.5 % of the sky's own
// (0.94 % with the sky a quarter of it); OPTIMAL's window, a row wider, under 1.5 % and 6 % (1.18 % and 4.5 %);
// WEIGHTED of the summed frame holds the object's whole light within 2 % (1.42 %) and the sky's within 8 % (5.8 %:
// its fit takes in the object's wing). On the noiseless frames the profile width the edges are set from is the same
// whatever the sky's brightness. (Before, the faint sky's profile, widened by the object's wing beside it, made the
// frame's width 5.12 px with the sky a quarter of the object, 5.10 with it as bright, and SIMPLE kept up to 0.78 %
// too much light, 1.31 % against apall's -3.5..3.5 px. With the edges a whole FWHM from the trace, held at the
// midpoints, SIMPLE kept 7 to 8 % too much light and the sky's light in the object's apertures rose to 1.2 %; not
// held there, 8.8 % and 2.0 %.) Every order refused is named (the finder's tests judge that) and left out here.
TEST_F(IrafFibrePairFlux, EachFibresLightThroughItsOwnAperture) {
  std::vector<AloneFibre> object_and_skies;
  auto alone = [&](const std::string& kind, const std::string& frame) {
    AloneFibre f{kind, frame, {}, {}, {}, {}, false};
    const auto database = at("database") / ("ap" + frame + kAperture.suffix);
    EXPECT_TRUE(std::filesystem::exists(database)) << made_.out;
    f.table = orders::testing::read_rotated_database(database, kFibrePairSize);
    EXPECT_EQ(f.table.order_count(), kFibrePairOrders) << frame;
    f.aperture = orders::testing::row_sums(at(frame + kAperture.suffix + "_ap.fits"));
    f.window = orders::testing::row_sums(at(frame + kWindow.suffix + "_ap.fits"));
    f.whole = orders::testing::row_sums(at(frame + kWhole.suffix + "_ap.fits"));
    EXPECT_EQ(f.aperture.size(), static_cast<std::size_t>(kFibrePairOrders)) << frame;
    EXPECT_EQ(f.window.size(), static_cast<std::size_t>(kFibrePairOrders)) << frame;
    EXPECT_EQ(f.whole.size(), static_cast<std::size_t>(kFibrePairOrders)) << frame;
    f.read = f.table.order_count() == kFibrePairOrders && f.aperture.size() == f.table.order_count() + 0u &&
             f.window.size() == f.aperture.size() && f.whole.size() == f.aperture.size();
    return f;
  };
  const AloneFibre object = alone("object", "ob");
  ASSERT_TRUE(object.read);
  Worst all;
  int judged_all = 0;
  double noiseless_low = 1e30, noiseless_high = 0.0;
  for (const FibrePair& pair : kFibrePairs) {
    const AloneFibre sky = alone("sky", std::string(pair.stem) + "s");
    ASSERT_TRUE(sky.read);
    for (int s = 0; s <= kSeeds; ++s) {
      const std::string name = pair.stem + (s == 0 ? std::string() : std::to_string(s));
      SCOPED_TRACE(name);
      const std::unique_ptr<orders::testing::FinderOnFrame> on = orders::testing::finder_on(at(name + ".fits"));
      ASSERT_TRUE(on);
      on->finder.find();
      on->dialogs.answer(platform::Answer::OK);
      ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
      const auto database = at("database") / ("ap" + name);
      const ApertureTable ours = orders::testing::read_rotated_database(database, kFibrePairSize);
      if (s == 0) {
        // The profile width the apertures' edges were set from (FWHM / sqrt(2) from the trace, the first and last
        // rows of the sum half a row inside them).
        const int middle = kFibrePairSize / 2;
        const double width = (ours.at(middle, 1, 5) - ours.at(middle, 1, 3) + 1.0) / std::sqrt(2.0);
        noiseless_low = std::min(noiseless_low, width);
        noiseless_high = std::max(noiseless_high, width);
        std::printf("[%s] the apertures' edges set from a profile FWHM of %.4f px\n", name.c_str(), width);
      }
      ASSERT_GE(ours.order_count(), 2 * kFibrePairOrders - pair.most_refused) << on->dialogs.transcript();
      // Our extraction of the object's frame alone, the sky's alone and the two summed, with each method.
      struct Sums {
        std::vector<double> object, sky, summed;
        bool ran = true;  // every extraction written, with a sum of each order
      };
      auto extract = [&](const char* method) {
        Sums sums;
        for (auto [frame, into] : {std::pair{object.frame, &sums.object}, std::pair{sky.frame, &sums.sky},
                                   std::pair{std::string(pair.stem), &sums.summed}}) {
          const auto kept = at(frame + "_through_" + name + "_" + method + ".fits");
          sums.ran = sums.ran && testing::extract_rotated_frame(at(frame + ".fits"), database, kept, false, method);
          *into = orders::testing::row_sums(kept);
          EXPECT_EQ(into->size(), static_cast<std::size_t>(ours.order_count())) << frame << " " << method;
          sums.ran = sums.ran && into->size() == static_cast<std::size_t>(ours.order_count());
        }
        return sums;
      };
      const Sums simple = extract("SIMPLE"), optimal = extract("OPTIMAL"), weighted = extract("WEIGHTED");
      ASSERT_TRUE(simple.ran && optimal.ran && weighted.ran);
      Worst frame;
      int judged = 0;
      for (const AloneFibre* f : {&object, &sky}) {
        const bool is_object = f == &object;
        for (int i = 1; i <= kFibrePairOrders; ++i) {
          const int o = orders::testing::partner(ours, f->table, i, kFibrePairSize / 2);
          if (o == 0) continue;  // refused and named (the finder's tests judge that)
          SCOPED_TRACE(f->kind + " order " + std::to_string(i) + " (ours " + std::to_string(o) + ")");
          const auto k = static_cast<std::size_t>(i - 1), m = static_cast<std::size_t>(o - 1);
          const std::vector<double>& own_simple = is_object ? simple.object : simple.sky;
          const std::vector<double>& other_simple = is_object ? simple.sky : simple.object;
          const std::vector<double>& own_optimal = is_object ? optimal.object : optimal.sky;
          const std::vector<double>& other_optimal = is_object ? optimal.sky : optimal.object;
          const std::vector<double>& own_weighted = is_object ? weighted.object : weighted.sky;
          const double r_simple = own_simple[m] / f->aperture[k], r_optimal = own_optimal[m] / f->window[k],
                       r_weighted = own_weighted[m] / f->whole[k];
          const double cross = other_simple[m] / own_simple[m], cross_optimal = other_optimal[m] / own_optimal[m];
          const double summed_weighted = weighted.summed[m] / f->whole[k];
          EXPECT_NEAR(r_simple, 1.0, 0.01);
          EXPECT_NEAR(r_optimal, 1.0, 0.01);
          EXPECT_NEAR(r_weighted, 1.0, 0.01);
          EXPECT_LT(cross, is_object ? 0.004 : 0.015);
          EXPECT_LT(cross_optimal, is_object ? 0.015 : 0.06);
          EXPECT_NEAR(summed_weighted, 1.0, is_object ? 0.02 : 0.08);
          frame.simple = std::max(frame.simple, std::fabs(r_simple - 1.0));
          frame.optimal = std::max(frame.optimal, std::fabs(r_optimal - 1.0));
          frame.weighted = std::max(frame.weighted, std::fabs(r_weighted - 1.0));
          frame.weighted_summed = std::max(frame.weighted_summed, std::fabs(summed_weighted - 1.0));
          (is_object ? frame.sky_in_object : frame.object_in_sky) =
              std::max(is_object ? frame.sky_in_object : frame.object_in_sky, cross);
          (is_object ? frame.sky_in_object_optimal : frame.object_in_sky_optimal) =
              std::max(is_object ? frame.sky_in_object_optimal : frame.object_in_sky_optimal, cross_optimal);
          std::printf("[%s] %-6s order %2d: SIMPLE %.4f, OPTIMAL %.4f, WEIGHTED %.4f of apall's; other fibre's "
                      "light %.5f (SIMPLE) %.5f (OPTIMAL); WEIGHTED of the summed frame %.4f\n",
                      name.c_str(), f->kind.c_str(), i, r_simple, r_optimal, r_weighted, cross, cross_optimal,
                      summed_weighted);
          ++judged;
        }
      }
      EXPECT_GE(judged, 2 * kFibrePairOrders - pair.most_refused);
      std::printf("[%s] %d fibre orders: SIMPLE within %.4f of apall's -3.55..3.55, OPTIMAL within %.4f of its "
                  "-4.5..4.5, WEIGHTED within %.4f of the whole light (%.4f on the summed frame); the sky's light in "
                  "the object's apertures at most %.5f (OPTIMAL %.5f), the object's in the sky's %.5f (OPTIMAL "
                  "%.5f)\n",
                  name.c_str(), judged, frame.simple, frame.optimal, frame.weighted, frame.weighted_summed,
                  frame.sky_in_object, frame.sky_in_object_optimal, frame.object_in_sky, frame.object_in_sky_optimal);
      all.simple = std::max(all.simple, frame.simple);
      all.optimal = std::max(all.optimal, frame.optimal);
      all.weighted = std::max(all.weighted, frame.weighted);
      all.weighted_summed = std::max(all.weighted_summed, frame.weighted_summed);
      all.sky_in_object = std::max(all.sky_in_object, frame.sky_in_object);
      all.object_in_sky = std::max(all.object_in_sky, frame.object_in_sky);
      all.sky_in_object_optimal = std::max(all.sky_in_object_optimal, frame.sky_in_object_optimal);
      all.object_in_sky_optimal = std::max(all.object_in_sky_optimal, frame.object_in_sky_optimal);
      judged_all += judged;
    }
  }
  // The object's orders are the same on the three noiseless frames, and so is every order's profile: the width
  // taken for the edges does not follow the sky's brightness beside them.
  EXPECT_LE(noiseless_high - noiseless_low, 0.005);
  std::printf("two fibres: the noiseless frames' profile FWHM %.4f to %.4f px\n", noiseless_low, noiseless_high);
  std::printf("two fibres: %d fibre orders, SIMPLE within %.4f, OPTIMAL within %.4f, WEIGHTED within %.4f (%.4f "
              "summed); the sky in the object's apertures at most %.5f (OPTIMAL %.5f), the object in the sky's %.5f "
              "(OPTIMAL %.5f)\n",
              judged_all, all.simple, all.optimal, all.weighted, all.weighted_summed, all.sky_in_object,
              all.sky_in_object_optimal, all.object_in_sky, all.object_in_sky_optimal);
}

}  // namespace fibre_pair_flux
}  // namespace telk::extraction
