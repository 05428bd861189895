// The order finder on IRAF frames where one order is overexposed: its light held at the detector's full well and
// the charge beyond it bled along the detector's columns (along the dispersion, the frames' lines), so that the
// order is a plateau with straight trails where the other orders tilt. mkechelle draws 12 orders (FWHM 5 px,
// tilted about 0.083 px per px); order 6's light is raised to 6, 8, 10 and 15 times the full well at its peak;
// mknoise adds Poisson noise and read noise (seeds 1..2, every one kept); the full well then clips every pixel and
// the excess of each run of clipped pixels is shared out along its column. apall's traces of the frame before the
// overexposure are the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "imagebench/orders/tests/traces_against_truth.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace saturated {  // a unity build joins this file to the other finder tests

using telk::testing::ScratchDir;

#if TELK_ORDERS_HAVE_LIBRARY_READER

constexpr int kSize = 512;
constexpr int kOrders = 12;
constexpr int kBright = 6;            // the overexposed order, counted from the frame's first column
constexpr double kFullWell = 2000.0;  // e-; the other orders peak near 1100
const int kOverexposures[] = {6, 8, 10, 15};
constexpr int kSeeds = 2;

// mkechelle's frame and apall's traces of it (the truth).
std::string base_script() {
  return "noao\nartdata\n"
         "mkechelle (\"sa\", ncols=512, nlines=512, norders=12, width=5., f=250., cf=800., continuum=5000., "
         "make=yes, list=no, comments=no)\n"
         "bye\nbye\n" +
         telk::testing::apall_trace_and_extract("sa", kOrders, 3.5, "sa_ap");
}

// Order kBright of "sa" raised to `k` times the full well at its peak: "sb<k>". Each line's order is followed from
// its peak on the middle line to the nearest peak on the next line; its light runs out to the troughs either side.
const char* kRaise =
    "import sys\nimport numpy as np\nfrom astropy.io import fits\n"
    "src, order, well = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])\n"
    "with fits.open(src) as h:\n"
    "    d = h[0].data.astype(np.float64)\n"
    "    hdr = h[0].header.copy()\n"
    "n, m = d.shape\n"
    "def peaks(row):\n"
    "    return [x for x in range(1, m - 1) if row[x] >= row[x - 1] and row[x] > row[x + 1] and row[x] > 0.05 * row.max()]\n"
    "band = np.zeros_like(d, dtype=bool)\n"
    "mid = n // 2\n"
    "centre = peaks(d[mid])[order - 1]\n"
    "for lines in (range(mid, n), range(mid - 1, -1, -1)):\n"
    "    c = centre\n"
    "    for y in lines:\n"
    "        row = d[y]\n"
    "        p = [x for x in peaks(row) if abs(x - c) <= 3]\n"
    "        if p:\n"
    "            c = min(p, key=lambda x: abs(x - c))\n"
    "        lo = c\n"
    "        while lo > 0 and row[lo - 1] < row[lo] and row[lo - 1] > 0:\n"
    "            lo -= 1\n"
    "        hi = c\n"
    "        while hi < m - 1 and row[hi + 1] < row[hi] and row[hi + 1] > 0:\n"
    "            hi += 1\n"
    "        band[y, lo:hi + 1] = True\n"
    "top = d[band].max()\n"
    "for k in sys.argv[4:]:\n"
    "    e = d.copy()\n"
    "    e[band] *= float(k) * well / top\n"
    "    fits.PrimaryHDU(e.astype(np.float32), hdr).writeto('sb' + k + '.fits', overwrite=True)\n";

// Every pixel held at the full well; the excess of each run of full pixels along a column shared out to the pixels
// beyond both ends of the run, each filled up to the full well before the next takes any. "sb*" -> "ss*".
const char* kSaturate =
    "import sys\nimport numpy as np\nfrom astropy.io import fits\n"
    "well = float(sys.argv[1])\n"
    "for name in sys.argv[2:]:\n"
    "    with fits.open(name + '.fits') as h:\n"
    "        d = h[0].data.astype(np.float64)\n"
    "        hdr = h[0].header.copy()\n"
    "    n, m = d.shape\n"
    "    for x in range(m):\n"
    "        col = d[:, x]\n"
    "        y = 0\n"
    "        while y < n:\n"
    "            if col[y] <= well:\n"
    "                y += 1\n"
    "                continue\n"
    "            end = y\n"
    "            while end + 1 < n and col[end + 1] > well:\n"
    "                end += 1\n"
    "            excess = float(np.sum(col[y:end + 1] - well))\n"
    "            col[y:end + 1] = well\n"
    "            lo, hi = y - 1, end + 1\n"
    "            while excess > 1e-6 and (lo >= 0 or hi < n):\n"
    "                sides = [p for p in (lo, hi) if 0 <= p < n]\n"
    "                share = excess / len(sides)\n"
    "                for p in sides:\n"
    "                    take = min(max(well - col[p], 0.0), share)\n"
    "                    col[p] += take\n"
    "                    excess -= take\n"
    "                lo -= 1\n"
    "                hi += 1\n"
    "            y = end + 1\n"
    "        d[:, x] = col\n"
    "    fits.PrimaryHDU(np.minimum(d, well).astype(np.float32), hdr).writeto('ss' + name[2:] + '.fits', overwrite=True)\n";

// Plateaus that are not one number: "sr*" is "ss*" with read noise of 5 e- and a flat field of 0.5 % (each seeded)
// on every pixel, as a frame bias-subtracted and flat-fielded after its exposure holds its full well; "sh*" is "ss*"
// with one hot pixel on the plateau, 1/0.98 of the full well, on line 255 (beside the cut's line 256), so that the
// plateau lies at 0.98 of the highest pixel about the cut.
const char* kUneven =
    "import sys\nimport numpy as np\nfrom astropy.io import fits\n"
    "well = float(sys.argv[1])\n"
    "for i, name in enumerate(sys.argv[2:]):\n"
    "    with fits.open(name + '.fits') as h:\n"
    "        d = h[0].data.astype(np.float64)\n"
    "        hdr = h[0].header.copy()\n"
    "    rng = np.random.default_rng(1000 + i)\n"
    "    noisy = d * (1.0 + rng.normal(0.0, 0.005, d.shape)) + rng.normal(0.0, 5.0, d.shape)\n"
    "    fits.PrimaryHDU(noisy.astype(np.float32), hdr).writeto('sr' + name[2:] + '.fits', overwrite=True)\n"
    "    full = np.flatnonzero(d[254] >= well)\n"
    "    hot = d.copy()\n"
    "    if full.size:\n"
    "        hot[254, full[full.size // 2]] = well / 0.98\n"
    "    fits.PrimaryHDU(hot.astype(np.float32), hdr).writeto('sh' + name[2:] + '.fits', overwrite=True)\n";

class IrafFinderSaturated : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(base_script(), dir_->path());
    if (made_.exit_code != 0) return;
    std::vector<std::string> raise{(dir_->path() / "sa.fits").string(), std::to_string(kBright),
                                   std::to_string(kFullWell)};
    for (int k : kOverexposures) raise.push_back(std::to_string(k));
    telk::testing::RunResult step = run_in_dir(kRaise, raise);
    if (step.exit_code != 0) {
      made_ = step;
      return;
    }
    std::string noise = "noao\nartdata\n";
    std::vector<std::string> names;
    for (int k : kOverexposures) {
      const std::string stem = "sb" + std::to_string(k);
      names.push_back(stem);
      for (int seed = 1; seed <= kSeeds; ++seed) {
        noise += "mknoise (\"" + stem + "\", output=\"" + stem + "n" + std::to_string(seed) +
                 "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seed) +
                 ", cosrays=\"\", ncosrays=0, comments=no)\n";
        names.push_back(stem + "n" + std::to_string(seed));
      }
    }
    step = telk::testing::run_iraf(noise, dir_->path());
    if (step.exit_code != 0) {
      made_ = step;
      return;
    }
    std::vector<std::string> saturate{std::to_string(kFullWell)};
    saturate.insert(saturate.end(), names.begin(), names.end());
    step = run_in_dir(kSaturate, saturate);
    if (step.exit_code != 0) {
      made_ = step;
      return;
    }
    std::vector<std::string> uneven{std::to_string(kFullWell)};
    for (const std::string& name : names) uneven.push_back("ss" + name.substr(2));
    step = run_in_dir(kUneven, uneven);
    if (step.exit_code != 0) {
      made_ = step;
      return;
    }
    // apall's traces of the overexposed frames, from the truth's apertures: the judge of where a trace can be
    // measured at all.
    std::string traces;
    for (const std::string& name : names) {
      const std::string frame = "ss" + name.substr(2);
      // (A copy: the finder writes its own database of the frame under the frame's name.)
      traces += "imcopy (\"" + frame + "\", \"" + frame + "i\", verbose=no)\n" +
                telk::testing::apall_trace_and_extract(frame + "i", kOrders, 3.5, frame + "i_ap", "sa") +
                "bye\nbye\nbye\n";
    }
    step = telk::testing::run_iraf(traces, dir_->path());
    if (step.exit_code != 0) made_ = step;
  }
  static telk::testing::RunResult run_in_dir(const char* code, const std::vector<std::string>& args) {
    // The scripts write beside the frames: run from the scratch folder.
    const std::string in_dir = "import os\nos.chdir(" + std::string("'") + dir_->path().string() + "')\n" + code;
    return telk::testing::run_python(in_dir, args);
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { TELK_REQUIRE_IRAF_RUN(made_); }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafFinderSaturated::dir_;
telk::testing::RunResult IrafFinderSaturated::made_;

using testing::FinderOnFrame;
using testing::finder_on;

// The truth: apall's traces of the frame before the overexposure, every order judged but the bright one.
std::vector<testing::TrueOrders> every_order_but_the_bright(const std::filesystem::path& database) {
  testing::TrueOrders truth{"order", testing::read_rotated_database(database, kSize),
                            telk::testing::apall_fitted_lines(database), {}};
  for (int i = 1; i <= kOrders; ++i)
    if (i != kBright) truth.judged.push_back(i);
  return {truth};
}

// The lines judged: where apall's trace of the overexposed frame (`judge`) lies within 0.3 px of the truth.
testing::JudgedLine judged_where(const ApertureTable& judge) {
  return [&judge](const testing::TrueOrders& t, int i, int x) {
    return std::fabs(judge.at(x, i, 4) - t.table.at(x, i, 4)) <= 0.3;
  };
}

// One saturated, bled order with a user's defaults: Accept names the bright order as saturated (each candidate on it
// by its row; where its plateau fills the trough to its neighbours and the finder makes no candidate of it, by the
// rows of the plateau on the cut), writes no trace onto it, and traces the other 11 orders, the tracing step taken
// from the orders it can measure, their traces within 0.3 px of apall's trace of the frame before the overexposure
// (over the lines apall fitted) wherever apall's trace of the overexposed frame is (a bleed trail across an order
// draws apall's trace off it too, at 15 times the full well). On every overexposure and seed. (Before, the step came
// from the strongest candidate's tilt, the plateau's none: every frame here ended in "No order could be traced;
// nothing was written". Then, with the saturated order left out, the bleed trails across its two neighbours drew
// their traces 1.7 to 8.5 px off at 10 times the full well, and at 15 times one neighbour was not written.)
TEST_F(IrafFinderSaturated, ASaturatedOrderIsNamedAndTheOthersTraced) {
  const auto truth_database = at("database/apsa");
  ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
  const ApertureTable truth = testing::read_rotated_database(truth_database, kSize);
  ASSERT_EQ(truth.order_count(), kOrders);
  const std::vector<testing::TrueOrders> truths = every_order_but_the_bright(truth_database);
  int frames = 0;
  for (int k : kOverexposures) {
    std::vector<std::string> names{"ss" + std::to_string(k)};
    for (int seed = 1; seed <= kSeeds; ++seed) names.push_back(names.front() + "n" + std::to_string(seed));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      ++frames;
      const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
      ASSERT_TRUE(on);
      on->finder.find();
      // The bright order's candidates: one or two (the edges of a wide plateau), between its neighbours (more than 3
      // rows from their centres); the closing message names each by its row.
      const double below = truth.at(kSize / 2, kBright - 1, 4) + 3.0, above = truth.at(kSize / 2, kBright + 1, 4) - 3.0;
      std::vector<double> bright_rows;
      for (const auto& c : on->finder.candidates())
        if (c.gc > below && c.gc < above) bright_rows.push_back(c.gc);

      on->dialogs.answer(platform::Answer::OK);
      ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
      const std::string said = on->dialogs.transcript();
      EXPECT_EQ(said.find("No order could be traced"), std::string::npos) << said;
      EXPECT_NE(said.find("Left out, saturated (flat at the top of their profiles):"), std::string::npos) << said;
      if (bright_rows.empty()) {
        // No candidate: the plateau's rows on the cut hold the order's centre.
        const std::size_t at = said.find("no candidate (rows ");
        ASSERT_NE(at, std::string::npos) << said;
        int first = 0, last = 0;
        ASSERT_EQ(std::sscanf(said.c_str() + at, "no candidate (rows %d to %d)", &first, &last), 2) << said;
        EXPECT_LE(first, truth.at(kSize / 2, kBright, 4)) << said;
        EXPECT_GE(last, truth.at(kSize / 2, kBright, 4)) << said;
      }
      for (double row : bright_rows)
        EXPECT_NE(said.find("(row " + std::to_string(static_cast<long>(std::nearbyint(row))) + "): flat over "),
                  std::string::npos)
            << said;
      const ApertureTable ours = testing::read_rotated_database(at("database") / ("ap" + name), kSize);
      EXPECT_EQ(ours.order_count(), kOrders - 1) << said;
      const ApertureTable judge = testing::read_rotated_database(at("database") / ("ap" + name + "i"), kSize);
      ASSERT_EQ(judge.order_count(), kOrders);
      // Every order but the bright one is written; no trace lies on the bright one (nor anywhere off the others). A
      // bleed trail across an order draws apall's trace of this frame off it too: those lines are set aside.
      const testing::TraceVerdicts verdicts =
          testing::judge_traces(ours, truths, on->finder.candidates(), said, kSize / 2, kSize, judged_where(judge));
      testing::expect_traces_keep_to_truth(verdicts, 0.3, said, on->finder.listing);
      double worst_judged_off = 0.0;
      int judge_off = 0;
      for (const testing::OrderVerdict& v : verdicts.orders) {
        ASSERT_NE(v.ours, 0) << "order " << v.order << " not written\n" << said;
        judge_off += v.lines_aside;
        worst_judged_off = std::max(worst_judged_off, v.worst_aside);
      }
      const int written = verdicts.written();
      const double worst_all = verdicts.worst();
      std::printf("[%s] the bright order %s; %d of %d other orders written, worst %.3f px from the truth where apall's "
                  "trace of the frame is within 0.3 px of it; on the %d order lines where apall's is not, %.3f px\n",
                  name.c_str(), bright_rows.empty() ? "named by its plateau's rows" : "named as saturated", written,
                  kOrders - 1, worst_all, judge_off, worst_judged_off);
    }
  }
  EXPECT_EQ(frames, 4 * (1 + kSeeds));
}

// A bled plateau whose pixels are not one number (read noise and a flat field on it; or a hot pixel on it, the
// plateau then 0.98 of the highest pixel about the cut), with a user's defaults: Accept still names the bright
// order as saturated, writes no trace onto it and traces the other 11 within 0.3 px of the truth wherever apall's
// trace of the frame without the unevenness is (the bleed trails' lines left out as there), but for one order of
// one frame refused by name (of 264). On every overexposure, seed and kind. (Before, a plateau was only one exact
// value, the highest about the cut: 18 of these 24 frames did not name the bright order, and traces were written
// onto it or drawn up to 8.4 px off by its bleed trails.)
TEST_F(IrafFinderSaturated, AnUnevenPlateauIsNamedToo) {
  const auto truth_database = at("database/apsa");
  ASSERT_TRUE(std::filesystem::exists(truth_database)) << made_.out;
  const ApertureTable truth = testing::read_rotated_database(truth_database, kSize);
  ASSERT_EQ(truth.order_count(), kOrders);
  const std::vector<testing::TrueOrders> truths = every_order_but_the_bright(truth_database);
  int frames = 0, named = 0, lost = 0;
  for (const char* kind : {"sr", "sh"})
    for (int k : kOverexposures)
      for (int seed = 0; seed <= kSeeds; ++seed) {
        const std::string rest = std::to_string(k) + (seed == 0 ? "" : "n" + std::to_string(seed));
        const std::string name = kind + rest;
        SCOPED_TRACE(name);
        ++frames;
        const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"));
        ASSERT_TRUE(on);
        on->finder.find();
        on->dialogs.answer(platform::Answer::OK);
        ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
        const std::string said = on->dialogs.transcript();
        const bool says = said.find("Left out, saturated (flat at the top of their profiles):") != std::string::npos;
        named += says;
        EXPECT_TRUE(says) << said;
        const ApertureTable ours = testing::read_rotated_database(at("database") / ("ap" + name), kSize);
        EXPECT_LE(ours.order_count(), kOrders - 1) << said;
        const ApertureTable judge = testing::read_rotated_database(at("database") / ("apss" + rest + "i"), kSize);
        ASSERT_EQ(judge.order_count(), kOrders);
        const testing::TraceVerdicts verdicts =
            testing::judge_traces(ours, truths, on->finder.candidates(), said, kSize / 2, kSize, judged_where(judge));
        testing::expect_traces_keep_to_truth(verdicts, 0.3, said, on->finder.listing);
        // An order not written is named among the refused, never written off its light.
        for (const testing::OrderVerdict& v : verdicts.orders) {
          if (v.ours != 0) continue;
          ++lost;
          EXPECT_NE(said.find("Left out, their traces not their own orders':"), std::string::npos) << said;
        }
        const double worst_all = verdicts.worst();
        std::printf("[%s] the bright order %s; %d orders written, worst %.3f px from the truth\n", name.c_str(),
                    says ? "named as saturated" : "NOT named", ours.order_count(), worst_all);
      }
  std::printf("uneven plateaus: %d of %d frames name the saturated order; %d other orders refused\n", named, frames,
              lost);
  EXPECT_EQ(frames, 2 * 4 * (1 + kSeeds));
  // On "sr10n1" the trace of order 5, beside the bled plateau, runs into order 7's and is refused by name.
  EXPECT_LE(lost, 1);
}

#endif

}  // namespace saturated
}  // namespace telk::orders
