// The order finder on frames IRAF makes with three fibres to an order, 11 px apart: the object's orders in the
// middle, a sky's 11 px above them and a calibration's 11 px below, both fainter than the object (mkechelle run
// once a fibre, the blaze column moved by 11 px, and the frames summed; the orders 44 to 51 px apart, so each
// order's three fibres stand apart from the next order's). Noisy copies (Poisson noise, read noise 5 e-, 20 cosmic
// rays; seeds 1..3, every one kept) beside each noiseless frame. The truth of each fibre is apall's trace of that
// fibre's frame alone, where no neighbour's light lies under its window; apall's traces of the summed noiseless
// frame are shown beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace three_fibres {  // a unity build joins this file to the other finder tests

using telk::testing::ScratchDir;

#if TELK_ORDERS_HAVE_LIBRARY_READER

constexpr int kSize = 512;
constexpr int kSeeds = 3;
constexpr int kHits = 20;
constexpr int kOrders = 10;  // a fibre's
// mkechelle's blaze columns: the object's puts its first order 15 px above mkechelle's own (so that the
// calibration's first order and the sky's last stay whole on the frame); a column more moves the orders a row up.
constexpr const char* kObjectBlazeColumn = "270.463";
constexpr const char* kSkyBlazeColumn = "281.463";
constexpr const char* kCalibrationBlazeColumn = "259.463";

struct Fibre {
  const char* kind;
  const char* stem;  // its frame alone
};
const Fibre kObject{"object", "fo"};
const Fibre kSkyQuarter{"sky", "fs"};            // a quarter of the object's light
const Fibre kCalibrationHalf{"calibration", "fc"};  // half of it
const Fibre kCalibrationQuarter{"calibration", "fd"};

struct Family {
  const char* stem;
  Fibre fibres[3];   // from the lowest rows up: the calibration, the object, the sky
  int most_refused;  // traces left out (each named) on any one frame of the family
};
// With both outer fibres a quarter of the object, one calibration order a noisy frame at most is left out, its
// trace running into the object's where the blaze leaves it faint at the frame's end. (Before, 43 traces of the
// eight frames were left out and 76 written more than 0.3 px off, up to 36 px: the flank of the object taken away
// from the faint fibres was mirrored from the third fibre's light, and a trace set out level from the cut lagged
// behind its tilted order onto the object's flank.)
const Family kFamilies[] = {{"ta", {kCalibrationHalf, kObject, kSkyQuarter}, 0},
                            {"tb", {kCalibrationQuarter, kObject, kSkyQuarter}, 1}};

std::string echelle(const std::string& name, const std::string& continuum, const char* blaze_column) {
  return "mkechelle (\"" + name + "\", ncols=" + std::to_string(kSize) + ", nlines=" + std::to_string(kSize) +
         ", norders=" + std::to_string(kOrders) + ", width=5., cf=1200., continuum=" + continuum +
         ", xc=" + blaze_column + ", make=yes, list=no, comments=no)\n";
}

std::string three_fibres_script() {
  std::string s = "noao\nartdata\n" + echelle("fo", "5000.", kObjectBlazeColumn) +
                  echelle("fs", "1250.", kSkyBlazeColumn) + echelle("fc", "2500.", kCalibrationBlazeColumn) +
                  echelle("fd", "1250.", kCalibrationBlazeColumn);
  for (const Family& f : kFamilies) {
    s += "imarith (\"" + std::string(f.fibres[0].stem) + "\", \"+\", \"" + f.fibres[1].stem + "\", \"" + f.stem +
         "x\", verbose=no)\n";
    s += "imarith (\"" + std::string(f.stem) + "x\", \"+\", \"" + f.fibres[2].stem + "\", \"" + f.stem +
         "\", verbose=no)\n";
  }
  s += "bye\nbye\n";
  for (const Family& f : kFamilies) s += telk::testing::iraf_noisy_copies_script(f.stem, 1, kSeeds, kHits) + "bye\nbye\n";
  bool first = true;
  auto apall = [&](const std::string& stem, int orders) {
    s += (first ? "" : "bye\nbye\nbye\n") + std::string("imcopy (\"") + stem + "\", \"" + stem + "i\", verbose=no)\n" +
         telk::testing::apall_trace_and_extract(stem + "i", orders, 3.5, stem + "i_ap");
    first = false;
  };
  for (const Fibre& f : {kObject, kSkyQuarter, kCalibrationHalf, kCalibrationQuarter}) apall(f.stem, kOrders);
  for (const Family& f : kFamilies) apall(f.stem, 3 * kOrders);
  return s;
}

class IrafFinderThreeFibres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(three_fibres_script(), dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { TELK_REQUIRE_IRAF_RUN(made_); }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFinderThreeFibres::dir_;
telk::testing::RunResult IrafFinderThreeFibres::made_;

using testing::FinderOnFrame;
using testing::finder_on;

// The worst distance of our order o's trace from the truth's order i over the lines apall fitted, where the true
// centre lies 3 px or more inside the frame (beyond, apall's curve is an extrapolation, no truth).
double worst_off(const ApertureTable& ours, int o, const ApertureTable& truth, int i, std::pair<int, int> lines) {
  double worst = 0.0;
  for (int x = lines.first; x <= lines.second; ++x) {
    const double centre = truth.at(x, i, 4);
    if (centre < 4.0 || centre > kSize - 3.0) continue;
    worst = std::max(worst, std::fabs(static_cast<double>(ours.at(x, o, 4)) - centre));
  }
  return worst;
}

// Our order at the truth's order i on the middle line (0 when none lies within 1.5 rows).
int partner(const ApertureTable& ours, const ApertureTable& truth, int i) {
  int o = 0;
  for (int k = 1; k <= ours.order_count(); ++k)
    if (std::fabs(ours.at(kSize / 2, k, 4) - truth.at(kSize / 2, i, 4)) < 1.5) o = k;
  return o;
}

// The truth of one fibre: apall's trace of its frame alone.
struct Truth {
  const Fibre* fibre;
  ApertureTable table;
  std::pair<int, int> lines;
};

// Three fibres 11 px apart with a user's defaults: every trace Accept writes lies within 0.3 px of the truth of
// its own fibre (0.2 px on the noiseless frames), none lies on no fibre's light, and a trace it does not write is
// named in its closing message with the reason, by its row ("(row N): its trace ..."); no more traces a frame are
// left out than the family allows, and every order of every fibre is a candidate.
TEST_F(IrafFinderThreeFibres, TracesKeepToTheirOwnFibre) {
  int traced_all = 0, over_all = 0, refused_all = 0;
  for (const Family& family : kFamilies) {
    std::vector<Truth> truths;
    for (const Fibre& f : family.fibres) {
      const auto database = at("database") / ("ap" + std::string(f.stem) + "i");
      ASSERT_TRUE(std::filesystem::exists(database)) << made_.out;
      truths.push_back({&f, testing::read_rotated_database(database, kSize), telk::testing::apall_fitted_lines(database)});
      ASSERT_EQ(truths.back().table.order_count(), kOrders) << f.stem;
    }
    const auto summed_database = at("database") / ("ap" + std::string(family.stem) + "i");
    ASSERT_TRUE(std::filesystem::exists(summed_database)) << made_.out;
    const ApertureTable summed = testing::read_rotated_database(summed_database, kSize);
    const std::pair<int, int> summed_lines = telk::testing::apall_fitted_lines(summed_database);
    for (int s = 0; s <= kSeeds; ++s) {
      const std::string name = family.stem + (s == 0 ? std::string() : std::to_string(s));
      SCOPED_TRACE(name);
      const bool noisy = s != 0;
      const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
      ASSERT_TRUE(on);
      on->finder.find();
      on->dialogs.answer(platform::Answer::OK);
      ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
      const std::string said = on->dialogs.transcript();
      const ApertureTable ours = testing::read_rotated_database(at("database") / ("ap" + name), kSize);
      std::vector<char> matched(static_cast<std::size_t>(ours.order_count()) + 1, 0);
      int over = 0, refused = 0, missed = 0;
      double worst_kind[3] = {0.0, 0.0, 0.0};
      for (std::size_t k = 0; k < truths.size(); ++k) {
        const Truth& t = truths[k];
        for (int i = 1; i <= kOrders; ++i) {
          SCOPED_TRACE(std::string(t.fibre->kind) + " order " + std::to_string(i));
          const double row = t.table.at(kSize / 2, i, 4);
          const int o = partner(ours, t.table, i);
          if (o == 0) {
            bool candidate = false, named = false;
            for (const auto& c : on->finder.candidates()) {
              if (std::fabs(c.gc - row) >= 2.0) continue;
              candidate = true;
              named |= said.find("(row " + std::to_string(std::lround(c.gc)) + "): its trace") != std::string::npos;
            }
            missed += !candidate;
            refused += named;
            EXPECT_TRUE(candidate) << "no candidate at row " << row << "\n" << on->finder.listing;
            EXPECT_TRUE(!candidate || named) << "the order at row " << row << " neither written nor named\n" << said;
            std::printf("[%s] %-11s order %2d (row %5.1f): left out%s\n", name.c_str(), t.fibre->kind, i, row,
                        named ? ", named" : "");
            continue;
          }
          matched[static_cast<std::size_t>(o)] = 1;
          const double worst = worst_off(ours, o, t.table, i, t.lines);
          // apall's trace of the summed frame at the same order, for the record.
          int a = 0;
          for (int j = 1; j <= summed.order_count(); ++j)
            if (std::fabs(summed.at(kSize / 2, j, 4) - row) < 1.5) a = j;
          const double from_apall = a == 0 ? -1.0 : worst_off(ours, o, summed, a, summed_lines);
          worst_kind[k] = std::max(worst_kind[k], worst);
          over += worst > 0.3;
          EXPECT_LE(worst, noisy ? 0.3 : 0.2) << said;
          if (worst > 0.1)
            std::printf("[%s] %-11s order %2d (row %5.1f): %.3f px from its fibre's truth, %.3f from apall's\n",
                        name.c_str(), t.fibre->kind, i, row, worst, from_apall);
        }
      }
      // No written trace lies on no fibre's light.
      int astray = 0;
      for (int o = 1; o <= ours.order_count(); ++o) {
        if (matched[static_cast<std::size_t>(o)]) continue;
        ++astray;
        ADD_FAILURE() << "a trace at row " << ours.at(kSize / 2, o, 4) << " on no fibre's order\n" << said;
      }
      EXPECT_EQ(missed, 0);
      EXPECT_LE(refused, family.most_refused) << said;
      std::printf("[%s] %d traces written, worst %.3f (calibration) %.3f (object) %.3f (sky) px, %d beyond 0.3 px, "
                  "%d left out, %d not found, %d off every fibre\n",
                  name.c_str(), ours.order_count(), worst_kind[0], worst_kind[1], worst_kind[2], over, refused, missed,
                  astray);
      traced_all += ours.order_count();
      over_all += over;
      refused_all += refused;
    }
  }
  std::printf("three fibres: %d traces written, %d beyond 0.3 px, %d left out\n", traced_all, over_all, refused_all);
}

#endif

}  // namespace three_fibres
}  // namespace telk::orders
