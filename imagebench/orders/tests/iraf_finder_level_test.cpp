// The order finder and its traces on frames IRAF makes, where a user's frames differ from a clean, bright one: a
// level under the whole frame (a raw frame's bias, with an overscan strip beside the light) with cosmic-ray hits
// on the finder's cut, and faint orders near the read noise, whose traces apall's serve as the yardstick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::testing::ScratchDir;

#if TELK_ORDERS_HAVE_LIBRARY_READER

// "lv": 8 orders of 512 lines (FWHM 5 px, about 0.083 px per px) with Poisson noise and read noise 5 e- and no
// hit ("lvn"); "lv0" the same with three hits of 1000 e- on the middle line (256), the finder's cut: one in the
// gap between orders 3 and 4, one 5 px beside order 6; "lv300" and "lv1000" that frame with 300 and 1000 ADU
// added. "lvo": the frame as a raw frame is read out, a bias of 1000 ADU and 32 columns of overscan beyond the
// light (columns 513..544, read noise alone), the same hits and a third one in the strip.
// "fa": 9 faint orders (about 0.083 px per px; peaks of 27 to 37 e- at the middle line, 7 to 12 at line 21) with Poisson noise, read noise 5 e-
// and 20 cosmic rays of up to 30000 e- ("fa1".."fa3", seeds 1..3); apall traces the noiseless frame ("fai"), and
// each noisy frame with the noiseless frame's apertures as its start ("fa<s>i").
constexpr int kLevelOrders = 8;
constexpr int kFaintOrders = 9;
constexpr int kFaintSeeds = 3;
constexpr double kHitEnergy_e = 1000.0;
const double kHitColumns[] = {222.0, 285.5};
constexpr double kStripHitColumn = 530.0;

std::string level_and_faint_script() {
  char hits[256];
  std::snprintf(hits, sizeof hits,
                "print (\"%.1f 256.0 %.0f.\", > \"lv.cr\")\nprint (\"%.1f 256.0 %.0f.\", >> \"lv.cr\")\n"
                "print (\"%.1f 256.0 %.0f.\", > \"lvo.cr\")\n",
                kHitColumns[0], kHitEnergy_e, kHitColumns[1], kHitEnergy_e, kStripHitColumn, kHitEnergy_e);
  const std::string add_hits = "background=0., gain=1., rdnoise=0., poisson=no, seed=1, ncosrays=0, energy=30000., "
                               "radius=0.7, ar=1., pa=0., comments=no)\n";
  std::string script =
      "noao\nartdata\n"
      "mkechelle (\"lv\", ncols=512, nlines=512, norders=8, width=5., continuum=5000., f=250., make=yes, list=no, "
      "comments=no)\n"
      "mknoise (\"lv\", output=\"lvn\", background=0., gain=1., rdnoise=5., poisson=yes, seed=21, cosrays=\"\", "
      "ncosrays=0, comments=no)\n" +
      std::string(hits) + "mknoise (\"lvn\", output=\"lv0\", cosrays=\"lv.cr\", " + add_hits +
      "mkpattern (\"lvo0\", output=\"\", pattern=\"constant\", option=\"replace\", v1=0., ncols=544, nlines=512, "
      "header=\"\")\n"
      "imcopy (\"lv\", \"lvo0[1:512,1:512]\", verbose=no)\n"
      "mknoise (\"lvo0\", output=\"lvo1\", background=0., gain=1., rdnoise=5., poisson=yes, seed=21, cosrays=\"\", "
      "ncosrays=0, comments=no)\n"
      "concatenate (\"lv.cr\", \"lvo.cr\", append=yes)\n"
      "mknoise (\"lvo1\", output=\"lvo2\", cosrays=\"lvo.cr\", " + add_hits +
      "imarith (\"lv0\", \"+\", 300., \"lv300\", verbose=no)\n"
      "imarith (\"lv0\", \"+\", 1000., \"lv1000\", verbose=no)\n"
      "imarith (\"lvo2\", \"+\", 1000., \"lvo\", verbose=no)\n"
      "imdelete (\"lvo0,lvo1,lvo2\", verify=no)\n"
      "mkechelle (\"fa\", ncols=512, nlines=512, norders=9, width=5., continuum=175., f=250., make=yes, list=no, "
      "comments=no)\n";
  for (int s = 1; s <= kFaintSeeds; ++s)
    script += "mknoise (\"fa\", output=\"fa" + std::to_string(s) + "\", background=0., gain=1., rdnoise=5., "
              "poisson=yes, seed=" + std::to_string(s) + ", cosrays=\"\", ncosrays=20, energy=30000., radius=0.7, "
              "ar=1., pa=0., comments=no)\n";
  script += "bye\nbye\n";
  script += "imcopy (\"fa\", \"fai\", verbose=no)\n" +
            telk::testing::apall_trace_and_extract("fai", kFaintOrders, 6.0, "fai_ap");
  for (int s = 1; s <= kFaintSeeds; ++s) {
    const std::string n = "fa" + std::to_string(s);
    script += "imcopy (\"" + n + "\", \"" + n + "i\", verbose=no)\n" +
              telk::testing::apall_trace_and_extract(n + "i", kFaintOrders, 6.0, n + "i_ap", "fai");
  }
  return script;
}

class IrafFinderLevels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(level_and_faint_script(), dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    TELK_REQUIRE_IRAF_RUN(made_);
  }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFinderLevels::dir_;
telk::testing::RunResult IrafFinderLevels::made_;

using testing::FinderOnFrame;
using testing::finder_on;

std::vector<double> candidate_rows(const OrderFinder& finder) {
  std::vector<double> rows;
  for (const OrderFinder::Candidate& c : finder.candidates()) rows.push_back(c.gc);
  return rows;
}

// A level added to the whole frame changes nothing the finder offers: the hit-free frame's orders, numbered as
// there, at every level, with the hits on the cut in a gap and beside an order, and on a raw frame's bias with an
// overscan strip (a hit in it too); Accept writes them all. (Before, a hit was judged against half the median
// level of the columns about it, which a level raises: at 1000 ADU the hit in the gap became order 4.)
TEST_F(IrafFinderLevels, TheSameOrdersAtEveryLevel) {
  const std::unique_ptr<FinderOnFrame> clean = finder_on(at("lvn.fits"));
  ASSERT_TRUE(clean);
  clean->finder.find();
  const std::vector<double> expected = candidate_rows(clean->finder);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kLevelOrders)) << clean->finder.listing;
  ApertureTable at_zero;  // the traces Accept writes for the frame with hits and no level added
  for (const char* name : {"lv0", "lv300", "lv1000", "lvo"}) {
    SCOPED_TRACE(name);
    const std::unique_ptr<FinderOnFrame> on = finder_on(at(std::string(name) + ".fits"));
    ASSERT_TRUE(on);
    on->finder.find();
    const std::vector<double> rows = candidate_rows(on->finder);
    EXPECT_EQ(rows.size(), expected.size()) << on->finder.listing;
    if (rows.size() != expected.size()) continue;
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_NEAR(rows[k], expected[k], 0.15) << "order " << k + 1;
    on->dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
    EXPECT_EQ(on->finder.marks_written, kLevelOrders) << on->dialogs.transcript();
    // The traces too: the same pixels with a level added give the same traces; the raw frame (its own noise)
    // within a few hundredths of a row.
    MaskReadSettings settings;
    settings.image_width = static_cast<int>(on->pixels.size1());
    settings.image_height = static_cast<int>(on->pixels.size2());
    settings.rotated = true;
    ApertureTable traces;
    testing::RecordingView view;
    ASSERT_TRUE(ReadMaskFile((at("database") / ("ap" + std::string(name))).string(), traces, settings, false, false,
                             view).ok);
    ASSERT_EQ(traces.order_count(), kLevelOrders);
    if (std::string(name) == "lv0") {
      at_zero = traces;
      continue;
    }
    const double bound = std::string(name) == "lvo" ? 0.05 : 0.005;
    double worst = 0;
    for (int o = 1; o <= kLevelOrders; ++o)
      for (int x = 1; x <= settings.image_width; ++x)
        worst = std::max(worst, std::fabs(static_cast<double>(traces.at(x, o, 4) - at_zero.at(x, o, 4))));
    EXPECT_LE(worst, bound);
    std::printf("[%s] traces against the frame without a level: %.4f px at worst\n", name, worst);
  }
}

// Faint orders (peaks of 7 to 37 e- over read noise 5 e-) with a user's defaults: every order of every seed is traced
// as closely as apall traces it on the same frame (from the noiseless frame's apertures), both judged against
// apall's trace of the noiseless frame at every line apall fitted (a trace extrapolated beyond where it was followed
// counts there too): within 0.35 px or within apall's own worst error of that order, and no more orders beyond
// 0.3 px than apall's. (Before, each column's centroid above the column's minimum stayed at its window's middle
// where the order was faint, and 24 of 27 orders lay beyond 0.3 px, 2.58 px at worst; apall's: 13, 1.25 px.)
constexpr double kFaintBound_px = 0.35;
TEST_F(IrafFinderLevels, FaintOrdersTracedAsCloselyAsApall) {
  const auto truth_database = at("database/apfai");
  ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
  const ApertureTable truth = testing::read_rotated_database(truth_database, 512);
  ASSERT_EQ(truth.order_count(), kFaintOrders);
  const auto [first_line, last_line] = telk::testing::apall_fitted_lines(truth_database);
  ASSERT_LT(first_line, last_line);
  const int xc = 256;
  int ours_over = 0, apall_over = 0;
  for (int s = 1; s <= kFaintSeeds; ++s) {
    const std::string name = "fa" + std::to_string(s);
    SCOPED_TRACE(name);
    const ApertureTable by_apall = testing::read_rotated_database(at("database/ap" + name + "i"), 512);
    ASSERT_EQ(by_apall.order_count(), kFaintOrders);
    const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
    ASSERT_TRUE(on);
    on->finder.find();
    const std::vector<double> rows = candidate_rows(on->finder);
    std::string found;
    for (double r : rows) found += " " + std::to_string(r);
    on->dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
    const ApertureTable ours = testing::read_rotated_database(at("database/ap" + name), 512);
    for (int i = 1; i <= kFaintOrders; ++i) {
      SCOPED_TRACE("order " + std::to_string(i));
      int o = 0;
      for (int k = 1; k <= ours.order_count(); ++k)
        if (std::fabs(ours.at(xc, k, 4) - truth.at(xc, i, 4)) < 1.5) o = k;
      EXPECT_NE(o, 0) << "no order of ours at " << truth.at(xc, i, 4) << "; candidates" << found;
      double ours_worst = 0, apall_worst = 0;
      for (int x = first_line; x <= last_line; ++x) {
        if (o != 0) ours_worst = std::max(ours_worst, std::fabs(static_cast<double>(ours.at(x, o, 4) - truth.at(x, i, 4))));
        apall_worst = std::max(apall_worst, std::fabs(static_cast<double>(by_apall.at(x, i, 4) - truth.at(x, i, 4))));
      }
      ours_over += ours_worst > 0.3;
      apall_over += apall_worst > 0.3;
      EXPECT_LE(ours_worst, std::max(kFaintBound_px, apall_worst)) << "apall " << apall_worst;
      std::printf("[%s] order %d: worst error ours %.3f px, apall %.3f px\n", name.c_str(), i, ours_worst, apall_worst);
    }
    std::printf("[%s] %s\n", name.c_str(), on->dialogs.transcript().c_str());
  }
  std::printf("orders beyond 0.3 px: ours %d, apall %d of %d\n", ours_over, apall_over, kFaintOrders * kFaintSeeds);
  EXPECT_LE(ours_over, apall_over);
}

#endif

}  // namespace
}  // namespace telk::orders
