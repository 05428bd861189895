// The main road on echelle frames made by IRAF (tools/testsupport/iraf_echelle_frames): the frames loaded as made
// with the rotate flag, the order finder with a user's defaults (its own window, FindingStep 100, Ycut_pm 5) and
// the candidate edits a user makes with its keys (D on the weakest candidates, F on a peak of the cut that has
// none), Accept, SIMPLE extraction through our database and through IRAF's, and the "Quick" average of three
// spectra. IRAF's apall traces and extracts every frame (no background, no weights) and scombine averages three
// noisy spectra. The noisy frames are the steep family (about 0.08 px per px) with seeds 1..8, every one of them.
// Sums are judged against an exact fractional-pixel sum of the same frame through the same limits, with IRAF's
// apsum beside it; per-order figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imagebench/averaging/averaging_window.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"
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
#include "platform/profile.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::averaging {
namespace {

using telk::testing::run_iraf;
using telk::testing::ScratchDir;

constexpr double kIrafHalfWidth = 6.0;  // apall's edges -6..6 around each trace

struct Frame {
  const char* name;          // the frame as made
  int orders;                // orders on it
  int size;                  // lines = columns
  double trace_tolerance;    // px against apall's trace, at worst
  double offset_tolerance;   // px, the mean of (ours - apall's) over the lines
};
// The noiseless frames trace within a tenth of a pixel of apall; on the wide frame, whose scattered light lies
// under every aperture, within 0.06 px at every line. The noisy frames, within 0.3 px.
const Frame kFrames[] = {
    {"st", 8, 512, 0.1, 0.05},   {"sk", 8, 512, 0.1, 0.08},   {"cv", 20, 1024, 0.1, 0.05},
    {"rs", 8, 512, 0.1, 0.05},   {"rl", 8, 512, 0.1, 0.05},
    {"sk1", 8, 512, 0.3, 0.15},  {"sk2", 8, 512, 0.3, 0.15},  {"sk3", 8, 512, 0.3, 0.15},
    {"sk4", 8, 512, 0.3, 0.15},  {"sk5", 8, 512, 0.3, 0.15},  {"sk6", 8, 512, 0.3, 0.15},
    {"sk7", 8, 512, 0.3, 0.15},  {"sk8", 8, 512, 0.3, 0.15},
    // A bright cosmic-ray hit on the middle line, in a gap between two orders (the cut crosses it).
    {"hc1", 8, 512, 0.3, 0.15},  {"hc2", 8, 512, 0.3, 0.15},  {"hc3", 8, 512, 0.3, 0.15},
    {"hc4", 8, 512, 0.3, 0.15},
    // 30 faint orders 13.5 px apart tilted -0.10 px per px with deep absorption lines (0.130 px at worst, 0.062 px
    // on average); 8 wide orders (FWHM 8 px) on strong scattered light, whose centroids lie 0.06-0.08 px off
    // apall's centres (the light's slope under them; 0.102 px at worst).
    {"tg", 30, 512, 0.14, 0.07}, {"wd", 8, 512, 0.11, 0.09},
    // An emission-line lamp: the continuum a tenth of the lines, the middle line crossing order 8 in a cluster of
    // them (its trace from there ended after three marks and the order was left out). Its geometry is "sk"'s.
    {"lm", 8, 512, 0.1, 0.08},
};
constexpr int kSeeds = 8, kHitsPerFrame = 20;

// The noiseless frame a frame was made from: the hit frames are noisy copies of the steep family.
std::string family_of(const std::string& name) {
  return name.rfind("hc", 0) == 0 || name.rfind("hb", 0) == 0 ? "sk" : name.substr(0, 2);
}

// The frames, made once for all tests of the suite; IRAF's traces and spectra as each test needs them.
class IrafMainRoad : public ::testing::TestWithParam<Frame> {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    // The frames and apall's traces of the noiseless ones, made once for all the program's cases (CTest runs
    // each in a program of its own) and copied into each case's folder.
    std::string script = telk::testing::iraf_echelle_frames_script() +
                         telk::testing::iraf_steep_copies_script(1, kSeeds, kHitsPerFrame) +
                         telk::testing::iraf_hits_on_the_cut_script() +
                         telk::testing::iraf_noisy_families_script() + "bye\nbye\n" +
                         telk::testing::iraf_rotated_family_script() +
                         telk::testing::iraf_tight_and_wide_families_script() +
                         telk::testing::iraf_lamp_family_script();
    for (const char* name : {"st", "sk", "cv"}) script += apall_lines(name);
    made_ = telk::testing::run_iraf_once(script, dir_->path());
  }
  // The CL lines of apall that trace and extract a copy "<name>i" of a frame; a noisy copy of a family takes the
  // noiseless frame's apertures as its reference.
  static std::string apall_lines(const std::string& name) {
    const std::string family = family_of(name);
    const int orders = family == "cv" ? 20 : family == "tt" ? 9 : family == "tf" ? 14 : family == "tg" ? 30 : 8;
    const std::string reference = name.size() > 2 ? family_of(name) + "i" : "";
    return "imcopy (\"" + name + "\", \"" + name + "i\", verbose=no)\n" +
           telk::testing::apall_trace_and_extract(name + "i", orders, kIrafHalfWidth, name + "i_ap", reference);
  }
  // apall's traces and extractions of the noisy frames named, made in the case's own folder: each traces only
  // the frames it needs. apall works on copies ("<name>i"), so that its
  // database and ours stand side by side. The noisy copies take the noiseless frame's apertures (traced first),
  // which apall recentres and traces on each copy: its own find takes the highest peaks of the middle line, a
  // cosmic-ray hit among them.
  static telk::testing::RunResult trace_with_apall(const std::vector<std::string>& names) {
    std::string script;
    std::set<std::string> added;
    auto add = [&](const std::string& name) {
      if (std::filesystem::exists(at("database") / ("ap" + name + "i")) || !added.insert(name).second) return;
      script += apall_lines(name);
    };
    for (const std::string& name : names) {
      if (name.size() > 2) add(family_of(name));
      add(name);
    }
    if (script.empty()) {
      telk::testing::RunResult nothing_to_do;
      nothing_to_do.exit_code = 0;
      return nothing_to_do;
    }
    return run_iraf(script, dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    TELK_REQUIRE_IRAF_RUN(made_);
  }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }

  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafMainRoad::dir_;
telk::testing::RunResult IrafMainRoad::made_;

orders::ApertureTable read_database(const std::filesystem::path& database, int size) {
  return orders::testing::read_rotated_database(database, size);
}

// A frame as made, loaded with the rotate flag (rows of the image in memory run across the orders), and the order
// finder on it with a user's defaults and its own window, loaded (its cut at the middle column). Null when the frame
// could not be loaded (`why` says why).
using orders::testing::finder_on;
using orders::testing::FinderOnFrame;

// The edits a user makes with the finder's keys, seeing the cut and the candidates on it: F on each of the orders'
// peaks of the cut (the frame's `orders` highest local maxima) that has no candidate within a row, then D on every
// candidate that lies on none of those peaks, weakest (least equivalent width) first. Returns {F, D} pressed.
std::pair<int, int> edit_like_a_user(orders::OrderFinder& finder, int orders) {
  constexpr double kOnPeak = 1.0;  // rows
  auto press = [&](double row, int key) {
    finder.mouse_move(0, static_cast<float>(row));
    finder.key_up(key);
  };
  // The orders a user sees on the cut (as the eye sees it, a running mean of 3 rows): its highest maxima over 2
  // rows either side that are as broad as an order (the rows 2 away still hold 40 % of the peak; a cosmic-ray
  // hit's spike falls to a few per cent there).
  std::vector<std::pair<double, int>> peaks;  // (height, row)
  std::vector<double> cut(finder.prof().size(), 0.0);
  for (std::size_t r = 1; r + 1 < cut.size(); ++r)
    cut[r] = (finder.prof()[r - 1] + finder.prof()[r] + finder.prof()[r + 1]) / 3.0;
  for (std::size_t r = 2; r + 2 < cut.size(); ++r)
    if (cut[r] > cut[r - 1] && cut[r] > cut[r - 2] && cut[r] >= cut[r + 1] && cut[r] >= cut[r + 2] &&
        std::min(cut[r - 2], cut[r + 2]) >= 0.4 * cut[r])
      peaks.push_back({cut[r], static_cast<int>(r) + 1});
  std::sort(peaks.rbegin(), peaks.rend());
  peaks.resize(std::min(peaks.size(), static_cast<std::size_t>(orders)));
  int deleted = 0, inserted = 0;
  for (const auto& peak : peaks) {
    const int row = peak.second;
    const auto& c = finder.candidates();
    if (std::any_of(c.begin(), c.end(), [&](const auto& k) { return std::fabs(k.gc - row) < kOnPeak; })) continue;
    press(row, 'F');
    // Where F refuses ("Insert Aperture in Sp>Smoo area") the user inserts the order as it is.
    const auto& after = finder.candidates();
    if (std::none_of(after.begin(), after.end(), [&](const auto& k) { return std::fabs(k.gc - row) < 1.5; }))
      press(row, 'I');
    ++inserted;
  }
  auto on_a_peak = [&](double row) {
    return std::any_of(peaks.begin(), peaks.end(), [&](const auto& p) { return std::fabs(row - p.second) < kOnPeak; });
  };
  for (bool again = true; again;) {
    again = false;
    const auto& c = finder.candidates();
    auto weakest = c.end();
    for (auto k = c.begin(); k != c.end(); ++k)
      if (!on_a_peak(k->gc) && (weakest == c.end() || k->ew < weakest->ew)) weakest = k;
    if (weakest != c.end()) {
      press(weakest->gc, 'D');
      ++deleted;
      again = true;
    }
  }
  return {inserted, deleted};
}

// The edits of a user who knows where the orders cross the cut (on a faint frame the eye's peaks of the cut are
// noise as often as orders): F at each of `rows` without a candidate within 1.5 rows, then D on every candidate
// within 1.5 rows of none of them, weakest first. Returns {F, D} pressed.
std::pair<int, int> edit_at_rows(orders::OrderFinder& finder, const std::vector<double>& rows) {
  constexpr double kNear = 1.5;
  auto press = [&](double row, int key) {
    finder.mouse_move(0, static_cast<float>(row));
    finder.key_up(key);
  };
  auto near_row = [&](double gc) { return std::any_of(rows.begin(), rows.end(), [&](double r) { return std::fabs(gc - r) < kNear; }); };
  int inserted = 0, deleted = 0;
  for (double row : rows) {
    const auto& c = finder.candidates();
    if (std::none_of(c.begin(), c.end(), [&](const auto& k) { return std::fabs(k.gc - row) < kNear; })) {
      press(std::round(row), 'F');
      // Where the order stands no higher than the smoothed cut, F refuses ("Insert Aperture in Sp>Smoo area"):
      // the user inserts it as it is.
      const auto& after = finder.candidates();
      if (std::none_of(after.begin(), after.end(), [&](const auto& k) { return std::fabs(k.gc - row) < kNear; }))
        press(std::round(row), 'I');
      ++inserted;
    }
  }
  for (bool again = true; again;) {
    again = false;
    const auto& c = finder.candidates();
    auto weakest = c.end();
    for (auto k = c.begin(); k != c.end(); ++k)
      if (!near_row(k->gc) && (weakest == c.end() || k->ew < weakest->ew)) weakest = k;
    if (weakest != c.end()) {
      press(weakest->gc, 'D');
      ++deleted;
      again = true;
    }
  }
  return {inserted, deleted};
}

// Our SIMPLE extraction of a frame loaded with the rotate flag through `mask`, copied to `keep`: its row sums.
std::vector<double> our_simple(const std::filesystem::path& image, const std::filesystem::path& mask,
                               const std::filesystem::path& keep) {
  if (!extraction::testing::extract_rotated_frame(image, mask, keep)) return {};
  return orders::testing::row_sums(keep);
}

std::string card_value(const std::filesystem::path& fits, const std::string& keyword) {
  auto r = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\nh = fits.getheader(sys.argv[1])\n"
      "print(h[sys.argv[2]] if sys.argv[2] in h else 'absent')\n",
      {fits.string(), keyword});
  std::string v = r.out;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

TEST_P(IrafMainRoad, FindTraceExtractAgainstApall) {
  const Frame f = GetParam();
  const std::string name = f.name, copy = name + "i";
  const auto iraf_database = at("database") / ("ap" + copy);
  const telk::testing::RunResult traced = trace_with_apall({name});
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  ASSERT_TRUE(std::filesystem::exists(iraf_database)) << traced.out;
  const orders::ApertureTable iraf = read_database(iraf_database, f.size);
  ASSERT_EQ(iraf.order_count(), f.orders);
  const int xc = f.size / 2;

  // The finder with a user's defaults and its own window; then the edits a user makes with its keys.
  std::string why;
  const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"), why);
  ASSERT_TRUE(on) << why;
  Matrix<float>& pixels = on->pixels;
  ASSERT_EQ(pixels.size1(), static_cast<std::size_t>(f.size));
  orders::OrderFinder& finder = on->finder;
  platform::ScriptedDialogs& dialogs = on->dialogs;
  finder.find();
  const std::size_t found = finder.candidates().size();
  const auto [inserted, deleted] = edit_like_a_user(finder, f.orders);
  ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(f.orders)) << finder.listing;
  // The finder offers the frame's orders and little else: no order to insert, at most two candidates to delete
  // (the noise of the cut, which it offered by the dozen, is no candidate; nor is a hit on the cut, which is
  // listed as a narrow peak at its row).
  EXPECT_EQ(inserted, 0) << finder.listing;
  EXPECT_LE(deleted, 2) << finder.listing;
  for (const telk::testing::IrafHit& hit : telk::testing::kIrafHitsOnTheCut) {
    if (name != hit.frame) continue;
    const auto& narrow = finder.narrow_peaks;
    const bool listed = std::any_of(narrow.begin(), narrow.end(), [&](double r) { return std::fabs(r - hit.column) < 1.5; });
    EXPECT_TRUE(listed) << finder.listing;
    std::printf("[%s] the hit at row %.1f is %s\n", name.c_str(), hit.column,
                listed ? "listed as a narrow peak, no candidate" : "NOT listed");
  }
  // The lamp's lines at the cut's column are no cosmic-ray hits.
  if (family_of(name) == "lm") {
    EXPECT_TRUE(finder.narrow_peaks.empty()) << finder.listing;
  }
  dialogs.answer(platform::Answer::OK);  // "<n> orders found and saved to ..."
  ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
  EXPECT_EQ(dialogs.transcript().find("Left out"), std::string::npos) << dialogs.transcript();
  EXPECT_EQ(dialogs.transcript().find("ended early"), std::string::npos) << dialogs.transcript();
  if (name.rfind("hc", 0) == 0) {
    // Accept on the finder's own candidates: the tilt is measured on an order, not on the hit (which has none and
    // left FindingStep at 100 columns, too long for these orders), so the step is shortened.
    EXPECT_EQ(deleted, 0);
    EXPECT_NE(dialogs.transcript().find("the orders were traced every"), std::string::npos) << dialogs.transcript();
  }
  const auto our_database = at("database") / ("ap" + name);
  const orders::ApertureTable ours = read_database(our_database, f.size);
  ASSERT_EQ(ours.order_count(), f.orders);

  // The traces over the lines apall fitted, paired by their centres at the middle line.
  const auto [first_line, last_line] = telk::testing::apall_fitted_lines(iraf_database);
  ASSERT_LT(first_line, last_line);
  std::printf("[%s] candidates found %zu, F %d, D %d; orders traced %d of %d\n", name.c_str(), found, inserted,
              deleted, ours.order_count(), f.orders);
  const std::string transcript = dialogs.transcript();
  if (const auto at_step = transcript.find("FindingStep"); at_step != std::string::npos)
    std::printf("[%s] %s\n", name.c_str(), transcript.substr(at_step, transcript.find('\n', at_step) - at_step).c_str());
  const orders::ApertureTable noiseless =
      read_database(at("database") / ("ap" + family_of(name) + "i"), f.size);  // the family's noiseless frame
  std::vector<int> partner(static_cast<std::size_t>(f.orders) + 1, 0);
  for (int i = 1; i <= f.orders; ++i) {
    SCOPED_TRACE("IRAF aperture " + std::to_string(i));
    for (int o = 1; o <= f.orders; ++o)
      if (std::fabs(ours.at(xc, o, 4) - iraf.at(xc, i, 4)) < 1.0) partner[static_cast<std::size_t>(i)] = o;
    const int o = partner[static_cast<std::size_t>(i)];
    ASSERT_NE(o, 0) << "no order of ours at IRAF's centre " << iraf.at(xc, i, 4);
    double worst = 0, mean = 0;
    int worst_line = first_line;
    for (int x = first_line; x <= last_line; ++x) {
      const double d = static_cast<double>(ours.at(x, o, 4) - iraf.at(x, i, 4));
      mean += d;
      if (std::fabs(d) > worst) {
        worst = std::fabs(d);
        worst_line = x;
      }
    }
    mean /= last_line - first_line + 1;
    // Known failure of the judge: on a noisy frame apall's own trace can be pulled at its ends (sk2's order 3 by
    // 0.43 px at line 506, where ours lies 0.07 px from apall's trace of the noiseless frame). Where ours is
    // farther than the bound from apall's trace of the same frame, the whole of ours must lie within the bound of
    // the noiseless frame's trace, and at that line nearer to it than apall's.
    double ours_worst_off_truth = 0.0;
    for (int x = first_line; x <= last_line; ++x)
      ours_worst_off_truth =
          std::max(ours_worst_off_truth, std::fabs(static_cast<double>(ours.at(x, o, 4) - noiseless.at(x, i, 4))));
    const double ours_off_truth = std::fabs(ours.at(worst_line, o, 4) - noiseless.at(worst_line, i, 4));
    const double apall_off_truth = std::fabs(iraf.at(worst_line, i, 4) - noiseless.at(worst_line, i, 4));
    if (worst > f.trace_tolerance) {
      std::printf("[%s] order %2d: apall's trace departs from the noiseless frame's by %.3f px at line %d, ours by "
                  "%.3f px there and by at most %.3f px along the order\n", name.c_str(), i, apall_off_truth,
                  worst_line, ours_off_truth, ours_worst_off_truth);
      EXPECT_LE(ours_worst_off_truth, f.trace_tolerance);
      EXPECT_LT(ours_off_truth, apall_off_truth);
    }
    EXPECT_LE(std::fabs(mean), f.offset_tolerance);  // no order lies off apall's as a whole
    std::printf("[%s] order %2d: centre %8.3f, mean trace offset %+.3f px, worst error %.3f px at line %d of %d..%d "
                "(ours %.3f, apall %.3f, apall on the noiseless frame %.3f)\n",
                name.c_str(), i, iraf.at(xc, i, 4), mean, worst, worst_line, first_line, last_line,
                ours.at(worst_line, o, 4), iraf.at(worst_line, i, 4), noiseless.at(worst_line, i, 4));
  }

  // The apertures Accept wrote: every order's width at the middle line holds at least its profile's FWHM of
  // 5 px, and no aperture reaches into its neighbour's.
  for (int o = 1; o <= f.orders; ++o) {
    SCOPED_TRACE("our order " + std::to_string(o));
    const double width = ours.at(xc, o, 5) - ours.at(xc, o, 3) + 1.0;
    std::printf("[%s] our order %2d: aperture %8.3f .. %8.3f (width %.3f px)\n", name.c_str(), o,
                ours.at(xc, o, 3) - 0.5, ours.at(xc, o, 5) + 0.5, width);
    EXPECT_GE(width, 5.0);
    if (o > 1) {
      EXPECT_LE(ours.at(xc, o - 1, 5), ours.at(xc, o, 3));
    }
  }

  // The sums, against the exact fractional-pixel sums of the frame through the same limits: ours through IRAF's
  // database and through Accept's; apall's apsum through both beside them (both take the partial edge pixels' light
  // from the profile through them, which on a narrow aperture through a peaked profile differs from the exact
  // fractional sum by about half a per cent).
  const Matrix<float> frame = orders::testing::read_image(at(name + ".fits"));
  const std::vector<double> exact_iraf = orders::testing::exact_aperture_sums(frame, iraf);
  const std::vector<double> exact_ours = orders::testing::exact_aperture_sums(frame, ours);
  const std::vector<double> apsum = orders::testing::row_sums(at(copy + "_ap.fits"));
  const std::vector<double> through_iraf = our_simple(at(copy + ".fits"), iraf_database, at(copy + "_ours.fits"));
  ASSERT_EQ(apsum.size(), static_cast<std::size_t>(f.orders));
  ASSERT_EQ(through_iraf.size(), static_cast<std::size_t>(f.orders));
  EXPECT_EQ(card_value(at(copy + "_ours.fits"), "DISPAXIS"), "1");
  auto extracted = run_iraf(telk::testing::apall_extract_only(name, name + "_ap"), dir_->path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  const std::vector<double> apsum_ours = orders::testing::row_sums(at(name + "_ap.fits"));
  const std::vector<double> through_ours = our_simple(at(name + ".fits"), our_database, at(name + "_ours.fits"));
  ASSERT_EQ(apsum_ours.size(), static_cast<std::size_t>(f.orders));
  ASSERT_EQ(through_ours.size(), static_cast<std::size_t>(f.orders));
  for (int i = 1; i <= f.orders; ++i) {
    SCOPED_TRACE("IRAF aperture " + std::to_string(i));
    const auto k = static_cast<std::size_t>(i - 1);
    const auto o = static_cast<std::size_t>(partner[static_cast<std::size_t>(i)] - 1);
    const double ours_iraf_db = through_iraf[k] / exact_iraf[k], apsum_iraf_db = apsum[k] / exact_iraf[k];
    const double ours_our_db = through_ours[o] / exact_ours[o], apsum_our_db = apsum_ours[o] / exact_ours[o];
    // SIMPLE takes the light of the partial edge pixels from the profile through them, as apsum does: it lies
    // with apsum (within 5e-4 on these frames; the exact fractional sum departs from both by up to 0.5 %).
    EXPECT_NEAR(ours_iraf_db / apsum_iraf_db, 1.0, 1e-3);
    EXPECT_NEAR(ours_our_db / apsum_our_db, 1.0, 1e-3);
    EXPECT_NEAR(apsum_iraf_db, 1.0, 0.01);
    EXPECT_NEAR(apsum_our_db, 1.0, 0.01);
    std::printf("[%s] order %2d: / exact sum: IRAF db: SIMPLE %.5f, apsum %.5f; our db: SIMPLE %.5f, apsum %.5f\n",
                name.c_str(), i, ours_iraf_db, apsum_iraf_db, ours_our_db, apsum_our_db);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, IrafMainRoad, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<Frame>& info) { return std::string(info.param.name); });

// A cut typed into "Ycut=" away from the middle column (a user moves it off a hit or a flaw): every trace starts at
// the column the candidates were found at, so each order lies on apall's trace as with the middle cut (the traces
// started at the middle column with the typed column's rows lay 72-93 px off without a word).
class IrafTypedCut : public IrafMainRoad {};
// The noiseless "tt" lies 0.12-0.15 px off apall's traces wherever the cut is (its orders fade towards both ends);
// "tg" and "wd" as from the middle column (0.131 and 0.101 px at worst).
const Frame kNoiselessFrames[] = {kFrames[0], kFrames[1], kFrames[2], {"tt", 9, 512, 0.16, 0.1},
                                   {"tf", 14, 512, 0.1, 0.05}, {"tg", 30, 512, 0.14, 0.07}, {"wd", 8, 512, 0.11, 0.09}};

TEST_P(IrafTypedCut, TracesStartAtTheTypedColumn) {
  const Frame f = GetParam();
  const std::string name = f.name;
  const auto iraf_database = at("database") / ("ap" + name + "i");
  const telk::testing::RunResult traced = trace_with_apall({name});
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const orders::ApertureTable iraf = read_database(iraf_database, f.size);
  ASSERT_EQ(iraf.order_count(), f.orders);

  // Columns across the frame (those of a frame of 512 columns, in proportion on a wider one).
  for (const int typed : {60, 150, 300, 380, 450}) {
    const int column = typed * f.size / 512;
    SCOPED_TRACE("cut at column " + std::to_string(column));
    std::string why;
    const auto database = at("database") / ("ap" + name + "_cut" + std::to_string(column));
    const std::unique_ptr<FinderOnFrame> on =
        finder_on(at(name + ".fits"), why, at(name + "_cut" + std::to_string(column) + ".msk"), database);
    ASSERT_TRUE(on) << why;
    orders::OrderFinder& finder = on->finder;
    platform::ScriptedDialogs& dialogs = on->dialogs;
    dialogs.answer_text(std::to_string(column));
    finder.click_ycut_label();
    ASSERT_EQ(finder.ycut_x, column);
    finder.find();
    // The user knows where the orders cross the cut (at the frame's edge the eye's rule misses an order of "tf").
    std::vector<double> rows;
    for (int i = 1; i <= f.orders; ++i) rows.push_back(iraf.at(column, i, 4));
    edit_at_rows(finder, rows);
    ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(f.orders)) << finder.listing;
    dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
    EXPECT_EQ(dialogs.transcript().find("Left out"), std::string::npos) << dialogs.transcript();
    const orders::ApertureTable ours = read_database(database, f.size);
    ASSERT_EQ(ours.order_count(), f.orders);

    const auto [first_line, last_line] = telk::testing::apall_fitted_lines(iraf_database);
    ASSERT_LT(first_line, last_line);
    const int xc = f.size / 2;
    for (int i = 1; i <= f.orders; ++i) {
      SCOPED_TRACE("IRAF aperture " + std::to_string(i));
      int o = 0;
      for (int k = 1; k <= f.orders; ++k)
        if (std::fabs(ours.at(xc, k, 4) - iraf.at(xc, i, 4)) < 1.0) o = k;
      ASSERT_NE(o, 0) << "no order of ours at IRAF's centre " << iraf.at(xc, i, 4);
      double worst = 0;
      for (int x = first_line; x <= last_line; ++x)
        worst = std::max(worst, std::fabs(static_cast<double>(ours.at(x, o, 4) - iraf.at(x, i, 4))));
      std::printf("[%s, cut at %d] order %2d: worst trace error %.3f px\n", name.c_str(), column, i, worst);
      EXPECT_LE(worst, f.trace_tolerance);
      // The aperture at the middle column stands on the order there, as wide as the candidate found on the cut.
      const double middle = 0.5 * (ours.at(xc, o, 3) + ours.at(xc, o, 5));
      EXPECT_NEAR(middle, iraf.at(xc, i, 4), 0.5);
      EXPECT_GE(ours.at(xc, o, 5) - ours.at(xc, o, 3) + 1.0, 5.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, IrafTypedCut, ::testing::ValuesIn(kNoiselessFrames),
                         [](const ::testing::TestParamInfo<Frame>& info) { return std::string(info.param.name); });

// Typed cut columns on noisy frames: at each column a user types across the frame (and on the frames with hits
// beside four orders on the middle line, with FindingStep 50 as well), the user who knows where the orders cross
// the cut (apall's traces of the noiseless frame) keeps the candidates on them, and Accept writes every one of
// them, none "Left out (fewer than four marks)" (before: 2 of 749 at columns 60 and 300 of "tf1"), each on its
// order: within 0.3 px of apall's trace of the noiseless frame where Accept says it followed the order, as from
// the middle column (before: traces strayed 63 to 130 px into neighbours from columns 60 and 450 of "tg1" and 60 of
// "wd1"; then, where a trace from the typed column ended early and its cubic was extrapolated, they lay up to
// 1.23 px off, "wd1" at 60, 0.93 at 300, "tg1" at 300 0.66). Every order of "tg1" and "wd1" is followed over the
// whole frame from every column.
struct TypedCutFrame {
  const char* name;
  int orders;
  int finding_step;  // 0: the user's default
};
class IrafTypedCutNoisy : public IrafMainRoad {};
const TypedCutFrame kTypedCutFrames[] = {{"sk1", 8, 0},  {"sk2", 8, 0},   {"tt1", 9, 0},   {"tf1", 14, 0},
                                         {"tf2", 14, 0}, {"tg1", 30, 0},  {"wd1", 8, 0},   {"hb1", 8, 50},
                                         {"hb2", 8, 50}};

TEST_F(IrafTypedCutNoisy, EveryFoundOrderIsWrittenFromAnyColumn) {
  const int size = 512;
  int written = 0, asked = 0;
  for (const TypedCutFrame& f : kTypedCutFrames) {
    const std::string name = f.name, family = family_of(name);
    SCOPED_TRACE(name);
    const telk::testing::RunResult traced = trace_with_apall({family});
    ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
    const auto truth_database = at("database") / ("ap" + family + "i");
    const orders::ApertureTable truth = read_database(truth_database, size);
    ASSERT_EQ(truth.order_count(), f.orders);
    const auto [first_line, last_line] = telk::testing::apall_fitted_lines(truth_database);
    for (const int column : {60, 100, 150, 256, 300, 380, 450}) {
      SCOPED_TRACE("cut at column " + std::to_string(column));
      std::string why;
      const std::string stem = name + "_typed" + std::to_string(column);
      const auto database = at("database") / ("ap" + stem);
      const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"), why, at(stem + ".msk"), database);
      ASSERT_TRUE(on) << why;
      if (f.finding_step > 0) on->create.FindingStep = static_cast<std::int16_t>(f.finding_step);
      orders::OrderFinder& finder = on->finder;
      platform::ScriptedDialogs& dialogs = on->dialogs;
      dialogs.answer_text(std::to_string(column));
      finder.click_ycut_label();
      ASSERT_EQ(finder.ycut_x, column);
      finder.find();
      std::vector<double> rows;
      for (int i = 1; i <= f.orders; ++i) rows.push_back(truth.at(column, i, 4));
      edit_at_rows(finder, rows);
      ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(f.orders)) << finder.listing;
      dialogs.answer(platform::Answer::OK);
      ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
      const std::string transcript = dialogs.transcript();
      EXPECT_EQ(transcript.find("Left out"), std::string::npos) << transcript;
      const orders::ApertureTable ours = read_database(database, size);
      asked += f.orders;
      written += ours.order_count();
      EXPECT_EQ(ours.order_count(), f.orders);
      double worst = 0;
      int worst_order = 0;
      for (int i = 1; i <= f.orders; ++i) {
        int o = 0;
        for (int k = 1; k <= ours.order_count(); ++k)
          if (std::fabs(ours.at(column, k, 4) - truth.at(column, i, 4)) < 1.0) o = k;
        EXPECT_NE(o, 0) << "no order of ours at apall's centre " << truth.at(column, i, 4);
        if (o == 0) continue;
        // Where Accept says it followed the order (its row on the cut within 2 rows).
        int from = first_line, to = last_line;
        for (std::size_t at_text = transcript.find("): followed over columns "); at_text != std::string::npos;
             at_text = transcript.find("): followed over columns ", at_text + 1)) {
          const std::size_t row_at = transcript.rfind("(row ", at_text);
          if (std::abs(std::atoi(transcript.c_str() + row_at + 5) - truth.at(column, i, 4)) > 2) continue;
          from = std::max(from, std::atoi(transcript.c_str() + at_text + 25));
          to = std::min(to, std::atoi(transcript.c_str() + transcript.find("..", at_text) + 2));
        }
        if (family == "tg" || family == "wd") {  // followed over the whole frame
          EXPECT_EQ(from, first_line) << "order " << i;
          EXPECT_EQ(to, last_line) << "order " << i;
        }
        for (int x = from; x <= to; ++x) {
          const double d = std::fabs(static_cast<double>(ours.at(x, o, 4) - truth.at(x, i, 4)));
          if (d > worst) {
            worst = d;
            worst_order = i;
          }
        }
      }
      EXPECT_LE(worst, 0.3) << "order " << worst_order;
      std::printf("[%s, cut at %d%s] orders written %d of %d; worst trace error %.3f px (order %d)\n", name.c_str(),
                  column, f.finding_step > 0 ? ", FindingStep 50" : "", ours.order_count(), f.orders, worst,
                  worst_order);
    }
  }
  std::printf("[typed cuts] orders written %d of %d\n", written, asked);
}

// F beside a hit: on frames with a cosmic-ray hit 4.5 to 6.5 px beside four of their orders on the middle line, the
// user clears the candidates and presses F on each order's peak. F takes the order's own excess (not the
// hit's, which it put the candidate on, or refused as "Insert Aperture in Sp>Smoo area"), the trace starts on the
// order and steps past the hit, and every order is written within 0.3 px of apall's trace of the noiseless frame
// (before: 1 of these 8 orders was written).
TEST_F(IrafMainRoad, FBesideAHitFindsTheOrderAndItsTrace) {
  const int size = telk::testing::kIrafSteep.size, orders = telk::testing::kIrafSteep.orders;
  const telk::testing::RunResult traced = trace_with_apall({"sk"});
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const orders::ApertureTable truth = read_database(at("database") / "apski", size);
  ASSERT_EQ(truth.order_count(), orders);
  const auto [first_line, last_line] = telk::testing::apall_fitted_lines(at("database") / "apski");
  const int xc = size / 2;
  int written_beside_hits = 0, beside_hits = 0;
  for (const char* name : {"hb1", "hb2"}) {
    SCOPED_TRACE(name);
    std::string why;
    const std::unique_ptr<FinderOnFrame> on = finder_on(at(std::string(name) + ".fits"), why);
    ASSERT_TRUE(on) << why;
    orders::OrderFinder& finder = on->finder;
    platform::ScriptedDialogs& dialogs = on->dialogs;
    finder.find();
    std::vector<double> hits;
    for (const telk::testing::IrafHit& hit : telk::testing::kIrafHitsOnTheCut)
      if (std::string(hit.frame) == name) hits.push_back(hit.column);
    // The user clears the list (D on every candidate) and presses F on each order's peak.
    while (!finder.candidates().empty()) {
      finder.mouse_move(0, static_cast<float>(finder.candidates().front().gc));
      finder.key_up('D');
    }
    for (int o = 1; o <= orders; ++o) {
      finder.mouse_move(0, static_cast<float>(std::lround(truth.at(xc, o, 4))));
      finder.key_up('F');
    }
    EXPECT_EQ(dialogs.transcript().find("Sp>Smoo"), std::string::npos) << dialogs.transcript();
    for (const auto& c : finder.candidates()) std::printf("[%s] F: candidate at %.2f\n", name, c.gc);
    ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(orders)) << finder.listing;
    dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
    EXPECT_EQ(dialogs.transcript().find("Left out"), std::string::npos) << dialogs.transcript();
    const orders::ApertureTable ours = read_database(at("database") / ("ap" + std::string(name)), size);
    std::vector<double> widths_beside, widths_clear;  // the apertures' widths at the middle column
    for (int i = 1; i <= orders; ++i) {
      SCOPED_TRACE("IRAF aperture " + std::to_string(i));
      const double centre = truth.at(xc, i, 4);
      const bool hit_beside =
          std::any_of(hits.begin(), hits.end(), [&](double h) { return std::fabs(h - centre) < 7; });
      int o = 0;
      for (int k = 1; k <= ours.order_count(); ++k)
        if (std::fabs(ours.at(xc, k, 4) - centre) < 1.0) o = k;
      EXPECT_NE(o, 0) << "no order written at " << centre;
      if (o == 0) continue;
      double worst = 0;
      for (int x = first_line; x <= last_line; ++x)
        worst = std::max(worst, std::fabs(static_cast<double>(ours.at(x, o, 4) - truth.at(x, i, 4))));
      EXPECT_LE(worst, 0.3);
      beside_hits += hit_beside;
      written_beside_hits += hit_beside && worst <= 0.3;
      (hit_beside ? widths_beside : widths_clear).push_back(ours.at(xc, o, 5) - ours.at(xc, o, 3) + 1.0);
      std::printf("[%s] order %d at %.2f%s: written at %.2f; worst trace error %.3f px against apall's of the "
                  "noiseless frame\n", name, i, centre, hit_beside ? " (hit beside it)" : "", ours.at(xc, o, 4), worst);
    }
    // An order beside a hit gets its aperture as its neighbours get theirs: no narrower than the narrowest of the
    // orders without a hit beside them (before: 6-9 rows against their 10-11).
    ASSERT_FALSE(widths_clear.empty());
    const double narrowest = *std::min_element(widths_clear.begin(), widths_clear.end());
    for (double w : widths_beside) {
      std::printf("[%s] aperture beside a hit %.2f rows; the others' %.2f..%.2f\n", name, w, narrowest,
                  *std::max_element(widths_clear.begin(), widths_clear.end()));
      EXPECT_GE(w, narrowest - 0.01);
    }
  }
  std::printf("[hb] orders with a hit beside them written on their trace: %d of %d\n", written_beside_hits,
              beside_hits);
  EXPECT_EQ(beside_hits, 8);
}

// F beside a hit among the finder's own candidates: the user deletes the candidate of each order with a hit
// beside it and inserts it again with F; Accept gives it an aperture as wide as the other orders' (before: F's
// excess, cut short by the hit's side, gave it a narrower one, and nothing was said).
TEST_F(IrafMainRoad, FBesideAHitGetsItsNeighboursAperture) {
  const int size = telk::testing::kIrafSteep.size, orders = telk::testing::kIrafSteep.orders;
  const telk::testing::RunResult traced = trace_with_apall({"sk"});
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const orders::ApertureTable truth = read_database(at("database") / "apski", size);
  const int xc = size / 2;
  for (const char* name : {"hb1", "hb2"}) {
    SCOPED_TRACE(name);
    std::string why;
    const std::unique_ptr<FinderOnFrame> on =
        finder_on(at(std::string(name) + ".fits"), why, at(std::string(name) + "_f.msk"),
                  at("database") / ("ap" + std::string(name) + "_f"));
    ASSERT_TRUE(on) << why;
    orders::OrderFinder& finder = on->finder;
    platform::ScriptedDialogs& dialogs = on->dialogs;
    finder.find();
    std::vector<double> rows;
    for (int i = 1; i <= orders; ++i) rows.push_back(truth.at(xc, i, 4));
    edit_at_rows(finder, rows);
    std::vector<double> beside;
    for (const telk::testing::IrafHit& hit : telk::testing::kIrafHitsOnTheCut)
      if (std::string(hit.frame) == name)
        for (double r : rows)
          if (std::fabs(hit.column - r) < 7) beside.push_back(r);
    for (double r : beside) {
      finder.mouse_move(0, static_cast<float>(r));
      finder.key_up('D');
      finder.mouse_move(0, static_cast<float>(std::lround(r)));
      finder.key_up('F');
    }
    ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(orders)) << finder.listing;
    dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
    const orders::ApertureTable ours = read_database(at("database") / ("ap" + std::string(name) + "_f"), size);
    ASSERT_EQ(ours.order_count(), orders);
    std::vector<double> clear_widths, beside_widths;
    for (int o = 1; o <= orders; ++o) {
      const double w = ours.at(xc, o, 5) - ours.at(xc, o, 3) + 1.0;
      const bool hit = std::any_of(beside.begin(), beside.end(), [&](double r) { return std::fabs(ours.at(xc, o, 4) - r) < 1.5; });
      (hit ? beside_widths : clear_widths).push_back(w);
      std::printf("[%s, F beside hits] order %d at %.2f: aperture %.2f rows%s\n", name, o, ours.at(xc, o, 4), w,
                  hit ? " (F beside a hit)" : "");
    }
    ASSERT_FALSE(clear_widths.empty());
    ASSERT_FALSE(beside_widths.empty());
    const double narrowest = *std::min_element(clear_widths.begin(), clear_widths.end());
    for (double w : beside_widths) EXPECT_GE(w, narrowest - 0.01);
  }
}

// Noisy traces: on noisy copies of the kit's families (the straight one, the one tilted 0.125 px per px, whose orders
// fade into the noise towards both ends, the tight and faint one, the curved one with scattered light and the
// straight one turned 3 degrees, its slit images off the columns and its orders tilted the other way, without and
// with emission lines), Accept
// on the finder's candidates (the edits of a user who knows the orders' rows: at most two deletions) follows every
// order within 0.3 px of apall's trace of the noiseless frame over the lines apall fitted, or says over which
// columns it followed the order (beyond them it is too faint to follow): before, 14 of 27 orders of "tt1".."tt3" lay beyond 0.3 px (1.05 px at
// worst, where the orders fade), 22 of 41 of "tf1".."tf3" (2.4 px, and 45 px on an order traced into its
// neighbour, with nothing said; another was not written), and the finder offered 64 to 143 candidates too many.
class IrafNoisyTraces : public IrafMainRoad {};
const Frame kNoisyFrames[] = {
    {"st1", 8, 512, 0.3, 0.15},  {"st2", 8, 512, 0.3, 0.15},  {"st3", 8, 512, 0.3, 0.15},
    {"tt1", 9, 512, 0.3, 0.15},  {"tt2", 9, 512, 0.3, 0.15},  {"tt3", 9, 512, 0.3, 0.15},
    {"tf1", 14, 512, 0.3, 0.15}, {"tf2", 14, 512, 0.3, 0.15}, {"tf3", 14, 512, 0.3, 0.15},
    {"cv1", 20, 1024, 0.3, 0.15}, {"cv2", 20, 1024, 0.3, 0.15},
    {"rs1", 8, 512, 0.3, 0.15},  {"rs2", 8, 512, 0.3, 0.15},  {"rs3", 8, 512, 0.3, 0.15},
    {"rl1", 8, 512, 0.3, 0.15},  {"rl2", 8, 512, 0.3, 0.15},  {"rl3", 8, 512, 0.3, 0.15},
    // The faint orders of "tg1".."tg3" at the middle column (3 to 5 of them were missed there, and the user
    // inserted them, while the level beside a candidate was the median of rows on its neighbours' flanks) are
    // found: the user inserts none. Every order of these is followed over the whole frame (before, 4 of 90 ended
    // 10 to 20 lines short of it and were extrapolated there), within 0.145 px.
    {"tg1", 30, 512, 0.2, 0.15}, {"tg2", 30, 512, 0.2, 0.15}, {"tg3", 30, 512, 0.2, 0.15},
    // The wide orders' traces carry the 0.06-0.08 px of the noiseless frame's centroids: 0.22 px at worst (before,
    // 0.337).
    {"wd1", 8, 512, 0.25, 0.15}, {"wd2", 8, 512, 0.25, 0.15}, {"wd3", 8, 512, 0.25, 0.15},
};

TEST_P(IrafNoisyTraces, EveryOrderWithinAThirdOfAPixelWhereItIsFollowed) {
  const Frame f = GetParam();
  const std::string name = f.name, family = family_of(name);
  const telk::testing::RunResult traced = trace_with_apall({family});
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const auto truth_database = at("database") / ("ap" + family + "i");
  ASSERT_TRUE(std::filesystem::exists(truth_database)) << traced.out;

  std::string why;
  const std::unique_ptr<FinderOnFrame> on = finder_on(at(name + ".fits"), why);
  ASSERT_TRUE(on) << why;
  Matrix<float>& pixels = on->pixels;
  orders::MaskReadSettings s;
  s.image_width = static_cast<int>(pixels.size1());
  s.image_height = static_cast<int>(pixels.size2());
  s.rotated = true;
  auto read_table = [&](const std::filesystem::path& database) {
    orders::ApertureTable table;
    orders::testing::RecordingView v;
    EXPECT_TRUE(orders::ReadMaskFile(database.string(), table, s, false, false, v).ok) << database;
    return table;
  };
  const orders::ApertureTable truth = read_table(truth_database);
  ASSERT_EQ(truth.order_count(), f.orders);

  orders::OrderFinder& finder = on->finder;
  platform::ScriptedDialogs& dialogs = on->dialogs;
  finder.find();
  const std::size_t found = finder.candidates().size();
  std::vector<double> rows;
  for (int i = 1; i <= f.orders; ++i) rows.push_back(truth.at(s.image_width / 2, i, 4));
  const auto [inserted, deleted] = edit_at_rows(finder, rows);
  EXPECT_EQ(inserted, 0) << finder.listing;
  EXPECT_EQ(deleted, 0) << finder.listing;  // exactly the frame's orders, none to insert or delete
  ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(f.orders)) << finder.listing;
  dialogs.answer(platform::Answer::OK);
  ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();
  const std::string transcript = dialogs.transcript();
  EXPECT_EQ(transcript.find("Left out"), std::string::npos) << transcript;
  const orders::ApertureTable ours = read_table(at("database") / ("ap" + name));
  ASSERT_EQ(ours.order_count(), f.orders);
  std::printf("[%s] candidates found %zu, F %d, D %d\n", name.c_str(), found, inserted, deleted);
  // SIMPLE through Accept's database, and apall's extraction of the same frame along its own traces.
  const telk::testing::RunResult by_apall = trace_with_apall({name});
  ASSERT_EQ(by_apall.exit_code, 0) << by_apall.out << by_apall.err;
  ASSERT_TRUE(extraction::testing::extract_rotated_frame(at(name + ".fits"), at("database") / ("ap" + name),
                                                         at(name + "_ours.fits")));
  const Matrix<float> simple = orders::testing::read_image(at(name + "_ours.fits"));
  const Matrix<float> apsum = orders::testing::read_image(at(name + "i_ap.fits"));
  ASSERT_EQ(simple.size2(), static_cast<std::size_t>(f.orders));
  ASSERT_EQ(apsum.size2(), static_cast<std::size_t>(f.orders));

  // The columns Accept says it followed each order over, by the order's row on the cut.
  struct Span {
    int row, first, last;
  };
  std::vector<Span> spans;
  for (std::size_t at_text = transcript.find("): followed over columns "); at_text != std::string::npos;
       at_text = transcript.find("): followed over columns ", at_text + 1)) {
    const std::size_t row_at = transcript.rfind("(row ", at_text);
    const std::size_t dots = transcript.find("..", at_text);
    spans.push_back({std::atoi(transcript.c_str() + row_at + 5), std::atoi(transcript.c_str() + at_text + 25),
                     std::atoi(transcript.c_str() + dots + 2)});
  }
  const auto [first_line, last_line] = telk::testing::apall_fitted_lines(truth_database);
  ASSERT_LT(first_line, last_line);
  const int xc = s.image_width / 2;
  int over = 0, named = 0;
  double worst_block = 0.0;
  for (int i = 1; i <= f.orders; ++i) {
    SCOPED_TRACE("IRAF aperture " + std::to_string(i));
    const double centre = truth.at(xc, i, 4);
    int o = 0;
    for (int k = 1; k <= f.orders; ++k)
      if (std::fabs(ours.at(xc, k, 4) - centre) < 1.0) o = k;
    ASSERT_NE(o, 0) << "no order of ours at IRAF's centre " << centre;
    int from = first_line, to = last_line;
    for (const Span& span : spans)
      if (std::abs(span.row - centre) <= 2) {
        from = std::max(from, span.first);
        to = std::min(to, span.last);
        ++named;
      }
    // An order is followed over most of the frame: naming its ends is no way out of tracing it.
    EXPECT_GE(to - from, (last_line - first_line) * 2 / 3);
    if (family == "tg" || family == "wd") {  // followed over the whole frame
      EXPECT_EQ(from, first_line);
      EXPECT_EQ(to, last_line);
    }
    double worst = 0;
    int worst_line = from;
    for (int x = from; x <= to; ++x) {
      const double d = std::fabs(static_cast<double>(ours.at(x, o, 4) - truth.at(x, i, 4)));
      if (d > worst) {
        worst = d;
        worst_line = x;
      }
    }
    over += worst > f.trace_tolerance;
    EXPECT_LE(worst, f.trace_tolerance);
    std::printf("[%s] order %2d: centre %8.3f, followed over lines %d..%d of %d..%d, worst error %.3f px at line %d\n",
                name.c_str(), i, centre, from, to, first_line, last_line, worst, worst_line);
    // No stretch of the order is lost: SIMPLE through Accept's database against apall's sum, in blocks of 20 lines
    // over the lines apall fitted, each within 5 % of the block about the middle line, beyond the sums' noise. That
    // noise is taken as one sigma of the two ratios' difference with each sum's variance its light and the read
    // noise of 13 rows, the two sums independent; they share most of their pixels, so the blocks' departures
    // scatter by 0.26-0.47 of it (8415 blocks of all the noisy families), and one of it is 2-4 sigmas of their own
    // scatter. On the faint ends of "tt" and "tf" it reaches 5-22 %: 13 blocks there depart by more than 5 % (at
    // most 0.117 where it is 0.115, 0.58 of it beyond 5 %), and one of "tg" (0.051 where it is 0.035).
    // A block's figure is the median of its lines' ratios: a cosmic-ray hit inside one aperture and not the
    // other moves a few lines only.
    std::vector<double> ratios;
    struct Block {
      double ratio, noise;
    };
    auto block = [&](int start) {
      ratios.clear();
      double light = 0, variance = 0;
      for (int x = start; x < start + 20; ++x) {
        const double a = apsum(static_cast<std::size_t>(x), static_cast<std::size_t>(i));
        ratios.push_back(simple(static_cast<std::size_t>(x), static_cast<std::size_t>(o)) / a);
        light += a;
        variance += 2.0 * (std::max(a, 0.0) + 13.0 * telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
      }
      std::nth_element(ratios.begin(), ratios.begin() + 10, ratios.end());
      return Block{ratios[10], light > 0 ? std::sqrt(variance) / light : 1e30};
    };
    const Block middle = block(xc - 10);
    double farthest = 0.0, beyond = 0.0;
    int farthest_block = first_line;
    for (int start = first_line; start + 19 <= last_line; start += 20) {
      const Block b = block(start);
      const double d = b.ratio / middle.ratio - 1.0;
      const double allowed = 0.05 + std::hypot(b.noise, middle.noise);
      if (std::fabs(d) - allowed > beyond - 1e-12 || std::fabs(farthest) == 0.0) {
        beyond = std::fabs(d) - allowed;
        farthest = d;
        farthest_block = start;
      }
      EXPECT_LE(std::fabs(d), allowed) << "lines " << start << ".." << start + 19;
    }
    worst_block = std::max(worst_block, std::fabs(farthest));
    std::printf("[%s] order %2d: SIMPLE / apsum by blocks of 20 lines: middle %.4f, nearest the bound %+.4f at lines "
                "%d..%d (bound %+.4f)\n", name.c_str(), i, middle.ratio, farthest, farthest_block, farthest_block + 19,
                std::fabs(farthest) - beyond);
  }
  std::printf("[%s] block of 20 lines nearest its bound, farthest from its order's middle (SIMPLE / apsum): %.4f\n",
              name.c_str(), worst_block);
  std::printf("[%s] orders beyond %.1f px: %d of %d; orders followed over part of the frame: %d\n", name.c_str(),
              f.trace_tolerance, over, f.orders, named);
}

INSTANTIATE_TEST_SUITE_P(Frames, IrafNoisyTraces, ::testing::ValuesIn(kNoisyFrames),
                         [](const ::testing::TestParamInfo<Frame>& info) { return std::string(info.param.name); });

// The emission-line lamp and its noisy copies with a user's defaults and no edit: the finder offers the 8 orders
// and nothing else (no line at the cut's column taken for a hit), and Accept writes every one of them, each on
// apall's order of the noiseless frame at the middle line (before: the order whose middle line lies in a cluster
// of bright lines was "Left out (fewer than four marks)" on all four frames).
TEST_F(IrafMainRoad, EveryOrderOfTheLampFramesIsWritten) {
  const int size = telk::testing::kIrafLamp.size, orders = telk::testing::kIrafLamp.orders;
  const telk::testing::RunResult traced = trace_with_apall({"lm"});
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const orders::ApertureTable truth = read_database(at("database") / "aplmi", size);
  ASSERT_EQ(truth.order_count(), orders);
  const Matrix<float> lamp = orders::testing::read_image(at("lm.fits"));
  for (const char* name : {"lm", "lm1", "lm2", "lm3"}) {
    SCOPED_TRACE(name);
    std::string why;
    const std::unique_ptr<FinderOnFrame> on = finder_on(at(std::string(name) + ".fits"), why);
    ASSERT_TRUE(on) << why;
    orders::OrderFinder& finder = on->finder;
    finder.find();
    EXPECT_EQ(finder.candidates().size(), static_cast<std::size_t>(orders)) << finder.listing;
    // A narrow peak is one of mknoise's hits on the middle line (the frame less the noiseless lamp over 500 e-
    // within a row of it), none of the lamp's lines.
    const Matrix<float> frame = orders::testing::read_image(at(std::string(name) + ".fits"));
    for (const double row : finder.narrow_peaks) {
      double hit = 0.0;
      for (int r = static_cast<int>(std::lround(row)) - 1; r <= static_cast<int>(std::lround(row)) + 1; ++r)
        hit = std::max(hit, static_cast<double>(frame(static_cast<std::size_t>(r), size / 2) -
                                                lamp(static_cast<std::size_t>(r), size / 2)));
      EXPECT_GT(hit, 500.0) << "narrow peak at row " << row << "\n" << finder.listing;
      std::printf("[%s] narrow peak at row %.1f: a hit of %.0f e- on the middle line\n", name, row, hit);
    }
    on->dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(finder.accept().ok()) << on->dialogs.transcript();
    EXPECT_EQ(on->dialogs.transcript().find("Left out"), std::string::npos) << on->dialogs.transcript();
    const orders::ApertureTable ours = read_database(at("database") / ("ap" + std::string(name)), size);
    ASSERT_EQ(ours.order_count(), orders);
    double farthest = 0.0;
    for (int i = 1; i <= orders; ++i) {
      double nearest = 1e30;
      for (int o = 1; o <= orders; ++o)
        nearest = std::min(nearest, std::fabs(static_cast<double>(ours.at(size / 2, o, 4) - truth.at(size / 2, i, 4))));
      EXPECT_LT(nearest, 0.5) << "apall's order " << i;
      farthest = std::max(farthest, nearest);
    }
    std::printf("[%s] orders written %d of %d; farthest from apall's centre at the middle line %.3f px\n", name,
                ours.order_count(), orders, farthest);
  }
}

// "Quick": the three noisy spectra as apall extracted them, averaged as they are, equal scombine's average; the
// result says its spectra run along its first axis.
TEST_F(IrafMainRoad, QuickAverageOfApallSpectraEqualsScombine) {
  const int pixels = telk::testing::kIrafSteep.size, orders = telk::testing::kIrafSteep.orders;
  const telk::testing::RunResult traced = trace_with_apall({"sk1", "sk2", "sk3"});
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const telk::testing::RunResult combined = run_iraf(
      "noao\nonedspec\n"
      "scombine (\"sk1i_ap,sk2i_ap,sk3i_ap\", \"comb\", group=\"apertures\", combine=\"average\", "
      "reject=\"none\", first=yes, scale=\"none\", zero=\"none\", weight=\"none\")\n",
      dir_->path());
  ASSERT_TRUE(std::filesystem::exists(at("comb.fits"))) << combined.out << combined.err;
  FitsModule fits([](std::string_view) {});
  platform::ScriptedDialogs dialogs;
  telk::testing::write_file(at("telk.ini"), "");
  platform::Profile ini = platform::Profile::load(at("telk.ini"));
  ChosenFiles chosen;
  for (const char* n : {"sk1i_ap.fits", "sk2i_ap.fits", "sk3i_ap.fits"})
    chosen.files.push_back({at(n).string(), "Star", 0, pixels, orders, 0, 1, -32});
  AveragingWindow group(AveragingVariant::Current, chosen, ini, dialogs, fits);
  group.settings.quick = true;
  group.start();
  group.run_until_pause();
  ASSERT_EQ(group.state(), RunState::Done);
  const auto mean = at("Star_ave3.fits");
  ASSERT_TRUE(std::filesystem::exists(mean)) << group.log_text();
  const auto ours = testing::fits_rows(mean, pixels, orders);
  const auto iraf = testing::fits_rows(at("comb.fits"), pixels, orders);
  ASSERT_EQ(ours.size(), iraf.size());
  for (std::size_t k = 0; k < ours.size(); ++k) {
    double worst = 0;
    for (std::size_t i = 0; i < ours[k].size(); ++i) {
      ASSERT_NEAR(ours[k][i], iraf[k][i], 1e-6 * std::fabs(iraf[k][i]) + 1e-6) << "order " << k + 1 << " pixel " << i + 1;
      worst = std::max(worst, std::fabs(static_cast<double>(ours[k][i]) - iraf[k][i]));
    }
    std::printf("[Quick] order %zu: worst |ours - scombine| %.3g\n", k + 1, worst);
  }
  const std::string dispaxis = card_value(mean, "DISPAXIS");
  EXPECT_TRUE(dispaxis == "1" || dispaxis == "absent") << dispaxis;
}

}  // namespace
}  // namespace telk::imagebench::averaging
