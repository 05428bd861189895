// The order finder's traces where an order's light fades: IRAF's mkechelle draws a steep echelle's orders along
// 4096 lines (the family "bw" of the averaging tests, "fe", and the same five times fainter, "ff"), whose blaze
// falls from thousands of e- at the middle line to a few e- and then under one towards the ends; mknoise makes noisy
// copies (Poisson noise, read noise 5 e-, 20
// cosmic rays; seeds 1..3, every one kept). The truth is the noiseless frame's own light: at each line the centroid
// of the order's profile on the noiseless frame (rows within 6 of the centre, found again about itself until it
// settles), which no fit of ours or apall's enters. apall traces each frame too (the noisy ones from the noiseless
// frame's apertures), as a user of apall gets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace faint_ends {  // a unity build joins this file to the other finder tests

using telk::testing::ScratchDir;

// "fe": continuum 5000 (the family "bw" of the averaging tests); "ff": the same orders five times fainter.
struct FaintFamily {
  const char* stem;
  const char* continuum;
};
constexpr FaintFamily kFamilies[] = {{"fe", "5000."}, {"ff", "1000."}};
constexpr int kOrders = 8;
constexpr int kAcross = 560;   // columns of IRAF's frame, across the orders
constexpr int kLines = 4096;   // its lines, along the dispersion
constexpr int kSeeds = 3;
constexpr double kHalf = 6.0;  // apall's aperture edges
// The lines judged: the order's noiseless light at its true centre at least this [e-].
constexpr double kJudgedLight_e = 5.0;

std::string faint_ends_script() {
  std::string s = "noao\nartdata\n";
  for (const FaintFamily& f : kFamilies)
    s += "mkechelle (\"" + std::string(f.stem) + "\", ncols=" + std::to_string(kAcross) + ", nlines=" +
         std::to_string(kLines) + ", norders=8, xc=300., width=5., continuum=" + f.continuum +
         ", f=250., make=yes, list=no, comments=no)\n";
  s += "bye\nbye\n";
  for (const FaintFamily& f : kFamilies) s += telk::testing::iraf_noisy_copies_script(f.stem, 1, kSeeds, 20) + "bye\nbye\n";
  for (const FaintFamily& f : kFamilies) {
    const std::string stem = f.stem;
    s += "imcopy (\"" + stem + "\", \"" + stem + "i\", verbose=no)\n" +
         telk::testing::apall_trace_and_extract(stem + "i", kOrders, kHalf, stem + "i_ap");
    for (int seed = 1; seed <= kSeeds; ++seed) {
      const std::string name = stem + std::to_string(seed);
      s += "imcopy (\"" + name + "\", \"" + name + "i\", verbose=no)\n" +
           telk::testing::apall_trace_and_extract(name + "i", kOrders, kHalf, name + "i_ap", stem + "i");
    }
  }
  return s;
}

class IrafFaintEnds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(faint_ends_script(), dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { TELK_REQUIRE_IRAF_RUN(made_); }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFaintEnds::dir_;
telk::testing::RunResult IrafFaintEnds::made_;

// The frames of a family judged: the noiseless one and its noisy copies.
std::vector<std::string> frames(const std::string& stem) {
  std::vector<std::string> names{stem};
  for (int seed = 1; seed <= kSeeds; ++seed) names.push_back(stem + std::to_string(seed));
  return names;
}

// The true centre of every order at every line: the centroid of the noiseless profile over the rows within 6 of
// it (each row at its own place, its light counted whole), found again about itself until it moves by less than
// 1e-6 row, starting from apall's trace of the noiseless frame; NaN where the profile holds no light there or its
// rows leave the frame. By order (element o - 1), line (element x - 1).
std::vector<std::vector<double>> true_centres(const Matrix<float>& model, const ApertureTable& start) {
  std::vector<std::vector<double>> truth(kOrders, std::vector<double>(kLines, std::nan("")));
  for (int o = 1; o <= kOrders; ++o)
    for (int x = 1; x <= kLines; ++x) {
      double c = start.at(x, o, 4);
      bool settled = false;
      for (int pass = 0; pass < 50 && !settled; ++pass) {
        const int r0 = static_cast<int>(std::lround(c));
        if (r0 - 6 < 1 || r0 + 6 > kAcross) break;
        double sum = 0.0, moment = 0.0;
        for (int r = r0 - 6; r <= r0 + 6; ++r) {
          const double v = model(static_cast<std::size_t>(r), static_cast<std::size_t>(x));
          sum += v;
          moment += v * r;
        }
        if (!(sum > 0.0)) break;
        const double next = moment / sum;
        settled = std::fabs(next - c) < 1e-6;
        c = next;
      }
      if (settled) truth[static_cast<std::size_t>(o - 1)][static_cast<std::size_t>(x - 1)] = c;
    }
  return truth;
}

// Our order nearest the true order o at the middle line (0: none within 1.5 rows).
int partner_of(const ApertureTable& ours, const std::vector<std::vector<double>>& truth, int o) {
  const double centre = truth[static_cast<std::size_t>(o - 1)][kLines / 2 - 1];
  for (int k = 1; k <= ours.order_count(); ++k)
    if (std::fabs(ours.at(kLines / 2, k, 4) - centre) < 1.5) return k;
  return 0;
}

// Whether line x of true order o is judged: its noiseless light at the true centre is at least kJudgedLight_e and
// the centre lies 4 rows or more inside the frame.
bool judged(const Matrix<float>& model, const std::vector<std::vector<double>>& truth, int o, int x) {
  const double c = truth[static_cast<std::size_t>(o - 1)][static_cast<std::size_t>(x - 1)];
  if (!std::isfinite(c) || c < 5.0 || c > kAcross - 4.0) return false;
  return model(static_cast<std::size_t>(std::lround(c)), static_cast<std::size_t>(x)) >= kJudgedLight_e;
}

// The finder on `frame` with a user's defaults and `settled_rows`, its database written to `database`; the
// table read back (empty when Accept failed, with a failed expectation).
ApertureTable traced(const std::filesystem::path& frame, const std::filesystem::path& database, double settled_rows) {
  std::string why;
  const std::filesystem::path mask = database.string() + ".msk";
  const std::unique_ptr<testing::FinderOnFrame> on = testing::finder_on(frame, why, mask, database);
  EXPECT_TRUE(on) << why;
  if (!on) return {};
  on->finder.settled_rows = settled_rows;
  on->finder.find();
  on->dialogs.answer(platform::Answer::OK);
  const Result accepted = on->finder.accept();
  EXPECT_TRUE(accepted.ok()) << on->dialogs.transcript();
  if (!accepted.ok()) return {};
  return testing::read_rotated_database(database, kLines, kAcross);
}

// On the noiseless frame and every noisy copy, where apall's trace lies within 0.3 px of the truth: ours does too.
// (Before, the binned refinement weighed each bin by its precision alone: the bright middle outweighed the faint
// ends a hundredfold, the cubic fitted the middle and its ends were the middle's extrapolation. On "fe" 748 of
// 17142 lines lay beyond 0.3 px on the noiseless frame (0.47 px at worst, apall 0.15), and 44, 190 and 209 lines on
// the noisy copies (0.41 to 0.74 px); now none, 0.13 px at worst on the noiseless frame and 0.05 to 0.14 on the
// noisy copies.)
TEST_F(IrafFaintEnds, TracesFollowTheTruthWhereApallDoes) {
  for (const FaintFamily& f : kFamilies) {
  const std::string stem = f.stem;
  const Matrix<float> model = testing::read_image(at(stem + ".fits"));
  ASSERT_EQ(model.size1(), static_cast<std::size_t>(kAcross));
  const ApertureTable start = testing::read_rotated_database(at("database") / ("ap" + stem + "i"), kLines, kAcross);
  ASSERT_EQ(start.order_count(), kOrders);
  const std::vector<std::vector<double>> truth = true_centres(model, start);
  for (const std::string& name : frames(stem)) {
    SCOPED_TRACE(name);
    const ApertureTable ours = traced(at(name + ".fits"), at("ours_" + name), kFinalFitSettled_rows);
    const ApertureTable apall = testing::read_rotated_database(at("database") / ("ap" + name + "i"), kLines, kAcross);
    ASSERT_EQ(apall.order_count(), kOrders);
    int lines = 0, ours_over = 0, apall_over = 0;
    double ours_worst = 0.0, apall_worst = 0.0;
    for (int o = 1; o <= kOrders; ++o) {
      const int k = partner_of(ours, truth, o);
      EXPECT_NE(k, 0) << "order " << o;
      if (k == 0) continue;
      int order_over = 0;
      double order_worst = 0.0;
      for (int x = 1; x <= kLines; ++x) {
        if (!judged(model, truth, o, x)) continue;
        const double c = truth[static_cast<std::size_t>(o - 1)][static_cast<std::size_t>(x - 1)];
        const double by_apall = std::fabs(apall.at(x, o, 4) - c);
        apall_over += by_apall > 0.3;
        apall_worst = std::max(apall_worst, by_apall);
        if (by_apall > 0.3) continue;
        ++lines;
        const double off = std::fabs(ours.at(x, k, 4) - c);
        order_over += off > 0.3;
        order_worst = std::max(order_worst, off);
      }
      ours_over += order_over;
      ours_worst = std::max(ours_worst, order_worst);
      std::printf("[%s] order %d: %d lines beyond 0.3 px, worst %.3f px\n", name.c_str(), o, order_over, order_worst);
    }
    std::printf("[%s] judged lines where apall is within 0.3 px: %d; ours beyond 0.3 px: %d (worst %.3f px); "
                "apall beyond 0.3 px on %d lines (worst %.3f px)\n",
                name.c_str(), lines, ours_over, ours_worst, apall_over, apall_worst);
    EXPECT_EQ(ours_over, 0);
    EXPECT_LE(ours_worst, 0.3);
  }
  }
}

// The final fit's settling limit moved from 0.01 to 0.02 row moves no written trace by more than 0.05 row at any
// line judged (the order's light at least 5 e- there), on the noiseless frame and every noisy copy. (On these
// frames it moves none by as much as 0.0001 row, before and after the refinement's weights changed.)
TEST_F(IrafFaintEnds, SettlingLimitMovesNoTrace) {
  for (const FaintFamily& f : kFamilies) {
  const std::string stem = f.stem;
  const Matrix<float> model = testing::read_image(at(stem + ".fits"));
  ASSERT_EQ(model.size1(), static_cast<std::size_t>(kAcross));
  const ApertureTable start = testing::read_rotated_database(at("database") / ("ap" + stem + "i"), kLines, kAcross);
  ASSERT_EQ(start.order_count(), kOrders);
  const std::vector<std::vector<double>> truth = true_centres(model, start);
  for (const std::string& name : frames(stem)) {
    SCOPED_TRACE(name);
    const ApertureTable tight = traced(at(name + ".fits"), at("tight_" + name), 0.01);
    const ApertureTable loose = traced(at(name + ".fits"), at("loose_" + name), 0.02);
    ASSERT_EQ(tight.order_count(), loose.order_count());
    double worst = 0.0;
    for (int o = 1; o <= kOrders; ++o) {
      const int k = partner_of(tight, truth, o);
      if (k == 0) continue;
      double order_worst = 0.0;
      for (int x = 1; x <= kLines; ++x)
        if (judged(model, truth, o, x)) order_worst = std::max(order_worst, static_cast<double>(std::fabs(tight.at(x, k, 4) - loose.at(x, k, 4))));
      worst = std::max(worst, order_worst);
      std::printf("[%s] order %d: settling 0.01 against 0.02: %.4f rows at worst\n", name.c_str(), o, order_worst);
    }
    EXPECT_LE(worst, 0.05);
  }
  }
}

}  // namespace faint_ends
}  // namespace telk::orders
