// The order finder and its traces on frames IRAF makes where neighbouring light can lead a trace or an aperture
// astray: two fibres (an object's orders and a sky's 9.5 px beside them, the sky at 0.25, 0.5 and 1 of the object;
// mkechelle run twice and the frames summed), a deep absorption line crossing one order on the finder's cut, and an
// order 3 px from the frame's side. Noisy copies (Poisson noise, read noise 5 e-, 20 cosmic rays; seeds 1..3, every
// one kept) beside each noiseless frame; apall's traces of the noiseless frames are the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/number_text.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/tests/iraf_fibre_pairs.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "imagebench/orders/tests/traces_against_truth.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace fibres {  // a unity build joins this file to the other finder tests

using telk::testing::ScratchDir;

#if TELK_ORDERS_HAVE_LIBRARY_READER

constexpr int kSize = testing::kFibrePairSize;
constexpr int kSeeds = 3;
constexpr int kHits = 20;
constexpr int kPairOrders = 2 * testing::kFibrePairOrders;  // 12 object orders and 12 sky orders
constexpr int kOrders = testing::kFibrePairOrders;
// The line on the cut: 95 % deep, sigma 0.15 A (about 1.8 px), at line 256 of the third order.
constexpr const char* kLineOnTheCut = "4834.735 -0.95 0.15";
constexpr int kLinedOrder = 3;
// The side: the blaze column that puts the twelfth order's centre at 508.84 on the middle line; "sdw" is the same
// echelle on 560 columns, where the order lies whole and apall's trace of it is the truth.
constexpr const char* kSideBlazeColumn = "342.145";
constexpr double kSideOrderRow = 508.84;
constexpr int kSideColumns = 560;
// The first row: "sd" turned over across the orders ("fl", the twelfth order's centre at 513 - 508.84 = 4.16, the
// frame's first row cutting its profile 3.7 px from its centre, the mirror of the side case), and the same with
// the blaze column a column further ("fm": the centre near 3.2, cut 2.7 px from it). "flw" and "fmw" are the
// frames of 560 columns turned over, where the order lies whole 48 columns further in: apall's traces of them, 48
// columns back, are the truth.
constexpr const char* kFirstRowBlazeColumn = "343.145";
constexpr int kFirstRowShift = kSideColumns - kSize;

using Pair = testing::FibrePair;
const auto& kPairs = testing::kFibrePairs;
using testing::fibre_pair_echelle;

std::string fibres_script() {
  std::string s = testing::fibre_pair_frames_script();
  s += "print (\"" + std::string(kLineOnTheCut) + "\", > \"dl.lines\")\n" +
       fibre_pair_echelle("dl", kSize, "continuum=5000., lines=\"dl.lines\"") +
       fibre_pair_echelle("sd", kSize, std::string("continuum=5000., xc=") + kSideBlazeColumn) +
       fibre_pair_echelle("sdw", kSideColumns, std::string("continuum=5000., xc=") + kSideBlazeColumn) +
       fibre_pair_echelle("sv", kSize, std::string("continuum=5000., xc=") + kFirstRowBlazeColumn) +
       fibre_pair_echelle("svw", kSideColumns, std::string("continuum=5000., xc=") + kFirstRowBlazeColumn) +
       "imcopy (\"sd[-*,*]\", \"fl\", verbose=no)\nimcopy (\"sdw[-*,*]\", \"flw\", verbose=no)\n"
       "imcopy (\"sv[-*,*]\", \"fm\", verbose=no)\nimcopy (\"svw[-*,*]\", \"fmw\", verbose=no)\n"
       "bye\nbye\n";
  for (const char* stem : {"tq", "th", "te", "dl", "sd", "fl", "fm"})
    s += telk::testing::iraf_noisy_copies_script(stem, 1, kSeeds, kHits) + "bye\nbye\n";
  s += "imcopy (\"sdw\", \"sdwi\", verbose=no)\n" + telk::testing::apall_trace_and_extract("sdwi", kOrders, 3.5, "sdwi_ap");
  for (const char* stem : {"flw", "fmw"})
    s += "bye\nbye\nbye\nimcopy (\"" + std::string(stem) + "\", \"" + stem + "i\", verbose=no)\n" +
         telk::testing::apall_trace_and_extract(std::string(stem) + "i", kOrders, 3.5, std::string(stem) + "i_ap");
  s += "bye\nbye\nbye\nimcopy (\"dl\", \"dli\", verbose=no)\n" +
       telk::testing::apall_trace_and_extract("dli", kOrders, 3.5, "dli_ap");
  for (const Pair& p : kPairs)
    s += "bye\nbye\nbye\nimcopy (\"" + std::string(p.stem) + "\", \"" + p.stem + "i\", verbose=no)\n" +
         telk::testing::apall_trace_and_extract(std::string(p.stem) + "i", kPairOrders, 3.5,
                                                std::string(p.stem) + "i_ap");
  return s;
}

class IrafFinderFibres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(fibres_script(), dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { TELK_REQUIRE_IRAF_RUN(made_); }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFinderFibres::dir_;
telk::testing::RunResult IrafFinderFibres::made_;

using testing::FinderOnFrame;
using testing::finder_on;
using testing::worst_off;

// The frames of a pair family: the noiseless one and its noisy copies.
std::vector<std::string> frames_of(const std::string& stem) {
  std::vector<std::string> names{stem};
  for (int s = 1; s <= kSeeds; ++s) names.push_back(stem + std::to_string(s));
  return names;
}

// Two fibres 9.5 px apart with a user's defaults: no trace Accept writes leaves its order for the other fibre's.
// Every order Accept writes lies within 0.3 px of apall's trace of the noiseless frame, within 0.2 px on the
// noiseless frames themselves, the sky a quarter of the object included, and an order it does not write is named in
// its closing message with the reason ("Left out, ..."), by its row; no trace lies on no order; no more orders a
// frame are refused than kPairs allows its family. (Before, with the cut at the middle column, 5 to
// 6 sky orders ran 0.9 to 10.6 px off, onto the object's orders, and the messages only said "aperture moved ... onto
// the order's centre"; then, with the sky a quarter of the object, the object's flank left in the sky's centroids put
// its traces 0.24 px off on the noiseless frame and 0.31 to 0.40 px on 6 traces of the noisy ones.)
TEST_F(IrafFinderFibres, TracesKeepToTheirOwnFibre) {
  int over_all = 0, refused_all = 0, missed_all = 0, traced_all = 0;
  for (const Pair& pair : kPairs) {
    const std::string stem = pair.stem;
    const auto truth_database = at("database") / ("ap" + stem + "i");
    ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
    const std::vector<testing::TrueOrders> truths{{"order", testing::read_rotated_database(truth_database, kSize),
                                                   telk::testing::apall_fitted_lines(truth_database), {}}};
    ASSERT_EQ(truths.front().table.order_count(), kPairOrders);
    for (const std::string& name : frames_of(stem)) {
      SCOPED_TRACE(name);
      const bool noisy = name != stem;
      const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
      ASSERT_TRUE(on);
      on->finder.find();
      on->dialogs.answer(platform::Answer::OK);
      ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
      const std::string said = on->dialogs.transcript();
      const ApertureTable ours = testing::read_rotated_database(at("database") / ("ap" + name), kSize);
      // An order not written is refused by order (its candidate's row named with a reason), never lost unnamed.
      const testing::TraceVerdicts verdicts =
          testing::judge_traces(ours, truths, on->finder.candidates(), said, kSize / 2, kSize);
      testing::expect_traces_keep_to_truth(verdicts, noisy ? 0.3 : 0.2, said, on->finder.listing);
      // Every order is a candidate, the sky's a quarter of the object's on the noisy frames too. (Before, one or two
      // such sky orders a noisy frame, their excess over the smoothed cut broken up by the noise, were not found.)
      EXPECT_EQ(verdicts.missed(), 0) << on->finder.listing;
      EXPECT_LE(verdicts.refused(), pair.most_refused) << said;
      std::printf("[%s] %d orders written, worst %.3f px, %d beyond 0.3 px, %d refused by order, %d not found, "
                  "%zu written off every order\n",
                  name.c_str(), ours.order_count(), verdicts.worst(), verdicts.over(0.3), verdicts.refused(),
                  verdicts.missed(), verdicts.astray.size());
      over_all += verdicts.over(0.3);
      refused_all += verdicts.refused();
      missed_all += verdicts.missed();
      traced_all += ours.order_count();
    }
  }
  std::printf("two fibres: %d traces written, %d beyond 0.3 px, %d refused by order, %d not found\n", traced_all,
              over_all, refused_all, missed_all);
}

// A deep line crossing the third order on the finder's cut (its light there a tenth of its light beside the line):
// that order's aperture is as wide as its neighbours' (within a row of each), on the noiseless frame and every
// noisy copy, and every trace lies within 0.3 px of apall's. (Before, the order's excess over the smoothed cut was
// a few rows wide in the line's core, and its aperture 6 rows where its neighbours got 9.)
TEST_F(IrafFinderFibres, AnOrderCutInALineIsAsWideAsItsNeighbours) {
  const auto truth_database = at("database/apdli");
  ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
  const ApertureTable truth = testing::read_rotated_database(truth_database, kSize);
  ASSERT_EQ(truth.order_count(), kOrders);
  const std::pair<int, int> lines = telk::testing::apall_fitted_lines(truth_database);
  for (const std::string& name : frames_of("dl")) {
    SCOPED_TRACE(name);
    const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
    ASSERT_TRUE(on);
    on->finder.find();
    on->dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
    const ApertureTable ours = testing::read_rotated_database(at("database") / ("ap" + name), kSize);
    ASSERT_EQ(ours.order_count(), kOrders) << on->dialogs.transcript();
    auto width = [&](int o) { return ours.at(kSize / 2, o, 5) - ours.at(kSize / 2, o, 3); };
    const double lined = width(kLinedOrder);
    EXPECT_LE(std::fabs(lined - width(kLinedOrder - 1)), 1.0) << on->finder.listing;
    EXPECT_LE(std::fabs(lined - width(kLinedOrder + 1)), 1.0) << on->finder.listing;
    double worst_all = 0.0;
    for (int i = 1; i <= kOrders; ++i) {
      const int o = testing::partner(ours, truth, i, kSize / 2);
      ASSERT_NE(o, 0) << "order " << i;
      const double worst = worst_off(ours, o, truth, i, lines, kSize);
      EXPECT_LE(worst, 0.3) << "order " << i;
      worst_all = std::max(worst_all, worst);
    }
    std::printf("[%s] aperture of the order in the line %.2f rows, its neighbours %.2f and %.2f; traces within %.3f px\n",
                name.c_str(), lined, width(kLinedOrder - 1), width(kLinedOrder + 1), worst_all);
  }
}

// An order whose centre lies at 508.84 on a 512-column frame (the frame's side cuts its profile 3.7 px from its
// centre): its excess runs on to the last row, so the finder makes no candidate of it, but names it below its
// candidates at its centre (within 0.3 px of apall's) as cut by the side. (Before, nothing said it was there.)
// Given as a candidate beside the finder's own, Accept traces it within 0.3 px of apall's trace of the same order
// on the frame 560 columns wide, where it lies whole, on the noiseless frame and every noisy copy. (Before, the rows
// beyond the side were missing from one side of its centroid, and its trace lay 0.6 px inward.)
TEST_F(IrafFinderFibres, AnOrderAtTheFramesSideIsTracedOnItsCentre) {
  const auto truth_database = at("database/apsdwi");
  ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
  const ApertureTable truth = testing::read_rotated_database(truth_database, kSize, kSideColumns);
  ASSERT_EQ(truth.order_count(), kOrders);
  ASSERT_NEAR(truth.at(kSize / 2, kOrders, 4), kSideOrderRow, 0.05);
  const std::pair<int, int> lines = telk::testing::apall_fitted_lines(truth_database);
  for (const std::string& name : frames_of("sd")) {
    SCOPED_TRACE(name);
    const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
    ASSERT_TRUE(on);
    on->finder.find();
    const auto& found = on->finder.candidates();
    // The order's excess runs on to the frame's last row: no candidate, and no key inserts one past row
    // NAXIS2 - 5; the finder names it below its candidates, at its centre.
    EXPECT_TRUE(std::none_of(found.begin(), found.end(), [](const auto& c) { return std::fabs(c.gc - kSideOrderRow) < 1.5; }))
        << on->finder.listing;
    ASSERT_EQ(on->finder.side_cut_orders.size(), 1u) << on->finder.listing;
    const double named = on->finder.side_cut_orders.front();
    EXPECT_NEAR(named, truth.at(kSize / 2, kOrders, 4), 0.3) << on->finder.listing;
    EXPECT_NE(on->finder.listing.find("Not taken, cut by the frame's side (beyond row 507 no aperture is inserted):\r\n"
                                      "  row " + text::format_pattern(named, "#0.0") + "\r\n"),
              std::string::npos)
        << on->finder.listing;
    {
      // The candidate is given as the finder gives its neighbours', at the order's centre.
      OrderFinder::Candidate side = found.back();
      side.gc = std::round(kSideOrderRow * 10.0) / 10.0;
      on->finder.candidates().push_back(side);
      on->finder.sort_apertures();
    }
    on->dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
    const ApertureTable ours = testing::read_rotated_database(at("database") / ("ap" + name), kSize);
    double worst_all = 0.0, side = -1.0;
    for (int i = 1; i <= kOrders; ++i) {
      const int o = testing::partner(ours, truth, i, kSize / 2);
      ASSERT_NE(o, 0) << "order " << i << "\n" << on->dialogs.transcript() << on->finder.listing;
      const double worst = worst_off(ours, o, truth, i, lines, kSize);
      EXPECT_LE(worst, 0.3) << "order " << i << "\n" << on->dialogs.transcript();
      worst_all = std::max(worst_all, worst);
      if (i == kOrders) side = worst;
    }
    std::printf("[%s] the order at the side named at row %.1f (apall %.2f), traced within %.3f px, every order "
                "within %.3f px\n", name.c_str(), named, truth.at(kSize / 2, kOrders, 4), side, worst_all);
  }
}

// The mirror of the side case: an order the frame's first row cuts, its centre at 4.16 ("fl") or near 3.2 ("fm")
// on the middle line. With a user's defaults the finder either names it as cut by the frame's side, at its centre
// (within 0.3 px of apall's trace of the frame where it lies whole), or offers it as a candidate on its centre;
// either way, given as a candidate, Accept traces it within 0.3 px of apall's, and every other order too, on the
// noiseless frame and every noisy copy. No candidate lies off the true orders.
TEST_F(IrafFinderFibres, AnOrderAtTheFramesFirstRowIsTracedOnItsCentre) {
  for (const char* stem : {"fl", "fm"}) {
    const auto truth_database = at("database") / ("ap" + std::string(stem) + "wi");
    ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
    ApertureTable truth = testing::read_rotated_database(truth_database, kSize, kSideColumns);
    ASSERT_EQ(truth.order_count(), kOrders);
    for (int x = 1; x <= kSize; ++x)
      for (int o = 1; o <= kOrders; ++o)
        for (int limit = 1; limit <= 7; ++limit) truth.at(x, o, limit) -= static_cast<float>(kFirstRowShift);
    const double centre = truth.at(kSize / 2, 1, 4);
    ASSERT_GT(centre, 2.5);
    ASSERT_LT(centre, 4.5);
    const std::pair<int, int> lines = telk::testing::apall_fitted_lines(truth_database);
    for (const std::string& name : frames_of(stem)) {
      SCOPED_TRACE(name);
      const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
      ASSERT_TRUE(on);
      on->finder.find();
      auto& found = on->finder.candidates();
      for (const auto& c : found) {
        bool on_an_order = false;
        for (int i = 1; i <= kOrders; ++i) on_an_order |= std::fabs(c.gc - truth.at(kSize / 2, i, 4)) < 1.5;
        EXPECT_TRUE(on_an_order) << "a candidate at row " << c.gc << "\n" << on->finder.listing;
      }
      const auto offered = std::find_if(found.begin(), found.end(),
                                        [&](const auto& c) { return std::fabs(c.gc - centre) < 1.5; });
      double named = 0.0;
      const bool is_candidate = offered != found.end();
      if (is_candidate) {
        named = offered->gc;
        EXPECT_NEAR(named, centre, 0.3) << on->finder.listing;
      } else {
        ASSERT_EQ(on->finder.side_cut_orders.size(), 1u) << on->finder.listing;
        named = on->finder.side_cut_orders.front();
        EXPECT_NEAR(named, centre, 0.3) << on->finder.listing;
        EXPECT_NE(on->finder.listing.find("  row " + text::format_pattern(named, "#0.0") + "\r\n"), std::string::npos)
            << on->finder.listing;
        // The candidate is given as the finder gives its neighbours', at the order's centre.
        OrderFinder::Candidate side = found.front();
        side.gc = std::round(centre * 10.0) / 10.0;
        found.push_back(side);
        on->finder.sort_apertures();
      }
      on->dialogs.answer(platform::Answer::OK);
      ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
      const ApertureTable ours = testing::read_rotated_database(at("database") / ("ap" + name), kSize);
      double worst_all = 0.0, first = -1.0;
      int first_lines = 0;
      for (int i = 1; i <= kOrders; ++i) {
        const int o = testing::partner(ours, truth, i, kSize / 2);
        ASSERT_NE(o, 0) << "order " << i << "\n" << on->dialogs.transcript() << on->finder.listing;
        double worst = worst_off(ours, o, truth, i, lines, kSize);
        if (i == 1) {
          // The cut order over every line where its centre lies 2 rows or more inside the frame (the truth is no
          // extrapolation there: the order lies whole on the wider frame).
          worst = 0.0;
          for (int x = lines.first; x <= lines.second; ++x) {
            if (truth.at(x, 1, 4) < 2.5) continue;
            ++first_lines;
            worst = std::max(worst, std::fabs(static_cast<double>(ours.at(x, o, 4) - truth.at(x, 1, 4))));
          }
          EXPECT_GT(first_lines, (lines.second - lines.first) / 2);
          first = worst;
        }
        EXPECT_LE(worst, 0.3) << "order " << i << "\n" << on->dialogs.transcript();
        worst_all = std::max(worst_all, worst);
      }
      std::printf("[%s] the order at the first row %s at row %.1f (apall %.2f), traced within %.3f px on %d lines, "
                  "every order within %.3f px\n",
                  name.c_str(), is_candidate ? "a candidate" : "named", named, centre, first, first_lines, worst_all);
    }
  }
}

#endif

}  // namespace fibres
}  // namespace telk::orders
