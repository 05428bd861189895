// The order finder on frames IRAF makes with three fibres to an order, 11 px apart: the object's orders in the
// middle, a sky's 11 px above them and a calibration's 11 px below, both fainter than the object (mkechelle run
// once a fibre, the blaze column moved by 11 px, and the frames summed; the orders 44 to 51 px apart, so each
// order's three fibres stand apart from the next order's). Noisy copies (Poisson noise, read noise 5 e-, 20 cosmic
// rays; seeds 1..3, every one kept) beside each noiseless frame. The truth of each fibre is apall's trace of that
// fibre's frame alone, where no neighbour's light lies under its window; apall's traces of the summed noiseless
// frame are shown beside it. Each fibre's light through our traces is judged by apall's extraction of its frame
// alone. Control families put the outer fibres 14 px from the object.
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
#include "imagebench/orders/tests/traces_against_truth.hpp"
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
// The edges of the true apertures: apall's extraction of each fibre's frame alone runs from -3.5 to 3.5 px about
// its trace.
constexpr double kTrueHalf = 3.5;
// mkechelle's blaze columns: the object's puts its first order 15 px above mkechelle's own (so that the
// calibration's first order and the sky's last stay whole on the frame); a column more moves the orders a row up.
// The sky's and the calibration's lie 11 px beside the object's, or 14 px in the control families.
constexpr const char* kObjectBlazeColumn = "270.463";
constexpr const char* kSkyBlazeColumn = "281.463";
constexpr const char* kCalibrationBlazeColumn = "259.463";
constexpr const char* kFarSkyBlazeColumn = "284.463";
constexpr const char* kFarCalibrationBlazeColumn = "256.463";

struct Fibre {
  const char* kind;
  const char* stem;          // its frame alone
  const char* continuum;     // mkechelle's (the object's 5000)
  const char* blaze_column;
};
const Fibre kObject{"object", "fo", "5000.", kObjectBlazeColumn};
const Fibre kSkyQuarter{"sky", "fs", "1250.", kSkyBlazeColumn};                      // a quarter of the object's light
const Fibre kCalibrationHalf{"calibration", "fc", "2500.", kCalibrationBlazeColumn};  // half of it
const Fibre kCalibrationQuarter{"calibration", "fd", "1250.", kCalibrationBlazeColumn};
const Fibre kFarSkyQuarter{"sky", "gs", "1250.", kFarSkyBlazeColumn};
const Fibre kFarCalibrationHalf{"calibration", "gc", "2500.", kFarCalibrationBlazeColumn};
const Fibre kFarCalibrationQuarter{"calibration", "gd", "1250.", kFarCalibrationBlazeColumn};
const Fibre* const kAllFibres[] = {&kObject,       &kSkyQuarter,         &kCalibrationHalf,      &kCalibrationQuarter,
                                   &kFarSkyQuarter, &kFarCalibrationHalf, &kFarCalibrationQuarter};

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
// The same fibres 14 px apart: every order written.
const Family kControls[] = {{"ua", {kFarCalibrationHalf, kObject, kFarSkyQuarter}, 0},
                            {"ub", {kFarCalibrationQuarter, kObject, kFarSkyQuarter}, 0}};

std::string echelle(const Fibre& f) {
  return "mkechelle (\"" + std::string(f.stem) + "\", ncols=" + std::to_string(kSize) +
         ", nlines=" + std::to_string(kSize) + ", norders=" + std::to_string(kOrders) +
         ", width=5., cf=1200., continuum=" + f.continuum + ", xc=" + f.blaze_column +
         ", make=yes, list=no, comments=no)\n";
}

std::string three_fibres_script() {
  std::string s = "noao\nartdata\n";
  for (const Fibre* f : kAllFibres) s += echelle(*f);
  for (const auto* families : {&kFamilies, &kControls})
    for (const Family& f : *families) {
      s += "imarith (\"" + std::string(f.fibres[0].stem) + "\", \"+\", \"" + f.fibres[1].stem + "\", \"" + f.stem +
           "x\", verbose=no)\n";
      s += "imarith (\"" + std::string(f.stem) + "x\", \"+\", \"" + f.fibres[2].stem + "\", \"" + f.stem +
           "\", verbose=no)\n";
    }
  s += "bye\nbye\n";
  for (const auto* families : {&kFamilies, &kControls})
    for (const Family& f : *families)
      s += telk::testing::iraf_noisy_copies_script(f.stem, 1, kSeeds, kHits) + "bye\nbye\n";
  bool first = true;
  auto apall = [&](const std::string& stem, int orders) {
    s += (first ? "" : "bye\nbye\nbye\n") + std::string("imcopy (\"") + stem + "\", \"" + stem + "i\", verbose=no)\n" +
         telk::testing::apall_trace_and_extract(stem + "i", orders, kTrueHalf, stem + "i_ap");
    first = false;
  };
  for (const Fibre* f : kAllFibres) apall(f->stem, kOrders);
  for (const Family& f : kFamilies) apall(f.stem, 3 * kOrders);
  return s;
}

// Each fibre's light through our apertures, against its light through its true apertures: apall's extraction of the
// fibre's frame alone (noiseless) through the traces of the database Accept wrote, (1) each with the true
// apertures' edges (-3.5..3.5 px about the trace: the light our traces keep) and (2) with its own edges as Accept
// wrote them (the light our apertures keep), each against apall's extraction through its trace of that frame,
// summed over the lines the order is covered on: apall fitted its trace there and the true aperture and both of
// ours lie wholly on the frame. A trace 0.3 px off keeps 0.996 of the light with the true edges; a trace on the
// next fibre nearly none of it.
struct FluxRatios {
  double traced_low = 1.0, traced_high = 1.0;  // (1)
  double own_low = 1.0, own_high = 1.0;        // (2)
  double neighbours = 0.0;  // the most of the neighbouring fibres' light through (2), against the fibre's own
  int orders = 0;
};

struct Tally {
  int traced = 0, over = 0, refused = 0;
  double flux_worst = 0.0;  // the worst |ratio - 1| with the true edges
};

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
  void judge_family(const Family& family, Tally& tally);
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFinderThreeFibres::dir_;
telk::testing::RunResult IrafFinderThreeFibres::made_;

using testing::FinderOnFrame;
using testing::finder_on;
using testing::TrueOrders;

// Accept with a user's defaults on the noiseless frame of `family` and each noisy copy: its traces judged against
// each fibre's truth, then each fibre's light through them; the counts added to `tally`.
void IrafFinderThreeFibres::judge_family(const Family& family, Tally& tally) {
  std::vector<TrueOrders> truths;
  for (const Fibre& f : family.fibres) {
    const auto database = at("database") / ("ap" + std::string(f.stem) + "i");
    ASSERT_TRUE(std::filesystem::exists(database)) << made_.out;
    truths.push_back({f.kind, testing::read_rotated_database(database, kSize), telk::testing::apall_fitted_lines(database),
                      {}});
    ASSERT_EQ(truths.back().table.order_count(), kOrders) << f.stem;
  }
  // apall's traces of the summed noiseless frame, for the record (only of the families 11 px apart).
  const auto summed_database = at("database") / ("ap" + std::string(family.stem) + "i");
  const bool summed_traced = std::filesystem::exists(summed_database);
  const ApertureTable summed = summed_traced ? testing::read_rotated_database(summed_database, kSize) : ApertureTable{};
  const std::pair<int, int> summed_lines =
      summed_traced ? telk::testing::apall_fitted_lines(summed_database) : std::pair<int, int>{1, 0};
  std::vector<std::string> names;
  std::vector<ApertureTable> written;
  std::string extractions;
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
    const testing::TraceVerdicts verdicts =
        testing::judge_traces(ours, truths, on->finder.candidates(), said, kSize / 2, kSize);
    testing::expect_traces_keep_to_truth(verdicts, noisy ? 0.3 : 0.2, said, on->finder.listing);
    for (const testing::OrderVerdict& v : verdicts.orders) {
      if (v.ours == 0) {
        std::printf("[%s] %-11s order %2d (row %5.1f): left out%s\n", name.c_str(), v.truth->kind.c_str(), v.order,
                    v.row, v.named ? ", named" : "");
      } else if (v.worst > 0.1) {
        // apall's trace of the summed frame at the same order, for the record.
        int a = 0;
        for (int j = 1; j <= summed.order_count(); ++j)
          if (std::fabs(summed.at(kSize / 2, j, 4) - v.row) < 1.5) a = j;
        const double from_apall = a == 0 ? -1.0 : testing::worst_off(ours, v.ours, summed, a, summed_lines, kSize);
        std::printf("[%s] %-11s order %2d (row %5.1f): %.3f px from its fibre's truth, %.3f from apall's\n",
                    name.c_str(), v.truth->kind.c_str(), v.order, v.row, v.worst, from_apall);
      }
    }
    EXPECT_EQ(verdicts.missed(), 0);
    EXPECT_LE(verdicts.refused(), family.most_refused) << said;
    std::printf("[%s] %d traces written, worst %.3f (calibration) %.3f (object) %.3f (sky) px, %d beyond 0.3 px, "
                "%d left out, %d not found, %zu off every fibre\n",
                name.c_str(), ours.order_count(), verdicts.worst("calibration"), verdicts.worst("object"),
                verdicts.worst("sky"), verdicts.over(0.3), verdicts.refused(), verdicts.missed(),
                verdicts.astray.size());
    tally.traced += ours.order_count();
    tally.over += verdicts.over(0.3);
    tally.refused += verdicts.refused();
    // Each fibre's frame alone through our traces, with the true edges and with ours (a copy each: apall writes
    // the database of what it extracts under the image's name).
    for (const Fibre& f : family.fibres) {
      const std::string copy = std::string(f.stem) + "_" + name;
      extractions += "imcopy (\"" + std::string(f.stem) + "\", \"" + copy + "t\", verbose=no)\n" +
                     telk::testing::apall_extract_with_edges(copy + "t", copy + "t_ap", name, kTrueHalf) +
                     "bye\nbye\nbye\nimcopy (\"" + f.stem + "\", \"" + copy + "o\", verbose=no)\n" +
                     telk::testing::apall_extract_only(copy + "o", copy + "o_ap", name) + "bye\nbye\nbye\n";
    }
    // The three fibres' noiseless frame through our apertures: beyond each fibre's own light, its neighbours'.
    const std::string all = std::string(family.stem) + "_" + name + "n";
    extractions += "imcopy (\"" + std::string(family.stem) + "\", \"" + all + "\", verbose=no)\n" +
                   telk::testing::apall_extract_only(all, all + "_ap", name) + "bye\nbye\nbye\n";
    names.push_back(name);
    written.push_back(ours);
  }
  const telk::testing::RunResult extracted = telk::testing::run_iraf(extractions, dir_->path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    SCOPED_TRACE(name);
    const ApertureTable& ours = written[n];
    FluxRatios flux;
    const Matrix<float> summed_through_own = testing::read_image(at(family.stem + ("_" + name) + "n_ap.fits"));
    ASSERT_EQ(summed_through_own.size2(), static_cast<std::size_t>(ours.order_count()));
    for (std::size_t k = 0; k < truths.size(); ++k) {
      const Fibre& f = family.fibres[k];
      const TrueOrders& t = truths[k];
      const std::string copy = std::string(f.stem) + "_" + name;
      const Matrix<float> truly = testing::read_image(at(std::string(f.stem) + "i_ap.fits"));
      const Matrix<float> traced = testing::read_image(at(copy + "t_ap.fits"));
      const Matrix<float> own = testing::read_image(at(copy + "o_ap.fits"));
      ASSERT_EQ(truly.size2(), static_cast<std::size_t>(kOrders));
      ASSERT_EQ(traced.size2(), static_cast<std::size_t>(ours.order_count()));
      ASSERT_EQ(own.size2(), static_cast<std::size_t>(ours.order_count()));
      for (int i = 1; i <= kOrders; ++i) {
        const int o = testing::partner(ours, t.table, i, kSize / 2);
        if (o == 0) continue;  // left out and named (judged above)
        SCOPED_TRACE(std::string(f.kind) + " order " + std::to_string(i));
        auto inside = [](double low, double high) { return low >= 0.5 && high <= kSize + 0.5; };
        double through_truth = 0.0, through_traced = 0.0, through_own = 0.0, through_all = 0.0;
        int lines = 0;
        for (int x = t.lines.first; x <= t.lines.second; ++x) {
          const double centre = t.table.at(x, i, 4), mine = ours.at(x, o, 4);
          if (!inside(centre - kTrueHalf, centre + kTrueHalf) || !inside(mine - kTrueHalf, mine + kTrueHalf) ||
              !inside(ours.at(x, o, 3) - 0.5, ours.at(x, o, 5) + 0.5))
            continue;
          ++lines;
          through_truth += truly(static_cast<std::size_t>(x), static_cast<std::size_t>(i));
          through_traced += traced(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
          through_own += own(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
          through_all += summed_through_own(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
        }
        EXPECT_GT(lines, (t.lines.second - t.lines.first) / 2);
        ASSERT_GT(through_truth, 0.0);
        const double with_true_edges = through_traced / through_truth, with_own = through_own / through_truth;
        EXPECT_NEAR(with_true_edges, 1.0, 0.005);
        // Accept's own apertures about fibres within three profile widths of each other: edges where the profile
        // falls to a quarter of its peak, 7.1 rows apart about these profiles (FWHM 5 rows), which keep the light
        // of the true aperture (7 rows) within 1 %; an aperture reaching onto the neighbour's light or off its
        // fibre keeps more or less. (Before, as wide as the order's excess over the smoothed cut, 5 to 10 rows, they
        // kept 0.84 to 1.09 of it.)
        EXPECT_NEAR(with_own, 1.0, 0.01);
        // The neighbouring fibres' light our aperture takes in, against the fibre's own: the edges lie 7.5 rows from
        // the neighbours' centres, 3.5 sigmas of their profiles. (Before, apertures up to 10 rows wide about the
        // faint fibres took in up to 0.22 % of their own light from the object's flank.)
        const double neighbours = (through_all - through_own) / through_own;
        EXPECT_LT(neighbours, 0.0005);
        flux.neighbours = std::max(flux.neighbours, neighbours);
        flux.traced_low = std::min(flux.traced_low, with_true_edges);
        flux.traced_high = std::max(flux.traced_high, with_true_edges);
        flux.own_low = std::min(flux.own_low, with_own);
        flux.own_high = std::max(flux.own_high, with_own);
        ++flux.orders;
        tally.flux_worst = std::max(tally.flux_worst, std::fabs(with_true_edges - 1.0));
      }
    }
    std::printf("[%s] flux of %d fibre orders through our traces with the true edges %.5f to %.5f of the true "
                "aperture's, through our own apertures %.4f to %.4f, with at most %.6f of the neighbours' light\n",
                name.c_str(), flux.orders, flux.traced_low, flux.traced_high, flux.own_low, flux.own_high,
                flux.neighbours);
  }
}

// Three fibres 11 px apart with a user's defaults: every trace Accept writes lies within 0.3 px of the truth of
// its own fibre (0.2 px on the noiseless frames), none lies on no fibre's light, and a trace it does not write is
// named in its closing message with the reason, by its row ("(row N): its trace ..."); no more traces a frame are
// left out than the family allows, and every order of every fibre is a candidate. Each fibre's light through our
// traces with the true apertures' edges lies within 0.5 % of its light through the true apertures (within 0.01 %
// here), and through our own apertures (their edges where the frame's profile falls to a quarter of its peak)
// within 1 %, the neighbouring fibres' light in them under 0.05 % of the fibre's own. (Before the traces were set
// out along the order's slope, the fibres' traces with the true edges kept 0.46 to 1.00 of it, our own apertures
// 0.27 to 1.09; then, our apertures as wide as each order's excess over the smoothed cut, 0.84 to 1.09.)
TEST_F(IrafFinderThreeFibres, TracesKeepToTheirOwnFibre) {
  Tally tally;
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.stem);
    judge_family(family, tally);
  }
  std::printf("three fibres: %d traces written, %d beyond 0.3 px, %d left out; flux within %.5f of the true "
              "apertures'\n", tally.traced, tally.over, tally.refused, tally.flux_worst);
}

// The same fibres 14 px apart: the same checks, and no trace left out.
TEST_F(IrafFinderThreeFibres, FibresFourteenPixelsApartAsWell) {
  Tally tally;
  for (const Family& family : kControls) {
    SCOPED_TRACE(family.stem);
    judge_family(family, tally);
  }
  EXPECT_EQ(tally.refused, 0);
  EXPECT_EQ(tally.over, 0);
  std::printf("three fibres 14 px apart: %d traces written, %d beyond 0.3 px, %d left out; flux within %.5f of the "
              "true apertures'\n", tally.traced, tally.over, tally.refused, tally.flux_worst);
}

#endif

}  // namespace three_fibres
}  // namespace telk::orders
