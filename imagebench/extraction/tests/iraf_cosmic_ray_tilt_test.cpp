// The cosmic-ray cleaner on IRAF-made frames whose slit images are tilted: mkechelle's 8 orders of the suite's
// geometry (FWHM 5 px, about 0.083 px per px) with 150 random emission lines up to 15 times the continuum (sigma
// 0.15 A, about 2 px), drawn on 700 lines and sheared by imlintran (the frame's x axis turned, magnified so that
// the orders keep their columns) so that every line runs 0.1, 0.2 or 0.3 px along the dispersion per row across
// the order; the middle 512 lines are kept. mknoise's Poisson and read noise (seeds 1 to 3, every seed kept) make
// the hit-free twins, and 100 of its hits added alone the frames with hits. The apertures are apall's traces of
// each noiseless frame (+-6 px).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/extraction_settings.hpp"
#include "imagebench/extraction/slit_tilt.hpp"
#include "imagebench/extraction/tilt_solution.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/iraf_frame_suite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction::tilted_slit {
namespace {

constexpr int kSize = 512, kOrders = 8, kSeeds = 3, kHits = 100;
constexpr double kHalf = 6.0;

struct TiltedFamily {
  const char* stem;
  double tilt;  // columns per row across the order, as sheared
};
constexpr TiltedFamily kFamilies[] = {{"ta", 0.1}, {"tb", 0.2}, {"tc", 0.3}};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7f", v);
  return text;
}

std::string tilted_frames_script() {
  std::string script = "noao\nartdata\n";
  for (const TiltedFamily& f : kFamilies)
    script += std::string("mkechelle (\"") + f.stem + "0\", ncols=512, nlines=700, norders=8, width=5., "
              "continuum=300., f=250., nrandom=150, peak=15., sigma=0.15, seed=1, make=yes, list=no, comments=no)\n";
  script += "bye\nbye\nimages\nimgeom\n";
  // The x axis turned by atan(t) and stretched by 1/cos: a point (x, y) goes to (x, y + t x), which tilts the
  // slit's images along the dispersion (the frame's lines) and leaves the orders in their columns.
  for (const TiltedFamily& f : kFamilies)
    script += std::string("imlintran (\"") + f.stem + "0\", \"" + f.stem + "1\", " +
              number(std::atan(f.tilt) * 180.0 / M_PI) + ", 0., " + number(std::sqrt(1.0 + f.tilt * f.tilt)) +
              ", 1., interpolant=\"spline3\", boundary=\"constant\", constant=0., fluxconserve=yes, verbose=no)\n";
  script += "bye\nimutil\n";
  for (const TiltedFamily& f : kFamilies)
    script += std::string("imcopy (\"") + f.stem + "1[*,95:606]\", \"" + f.stem + "\", verbose=no)\n" +
              "imdelete (\"" + f.stem + "0," + f.stem + "1\", verify=no)\n";
  script += "bye\nimcoords\n";
  for (const TiltedFamily& f : kFamilies) script += std::string("wcsreset (\"") + f.stem + "\", \"physical\", verbose=no)\n";
  script += "bye\nbye\n";
  for (const TiltedFamily& f : kFamilies) script += telk::testing::iraf_noisy_copies_script(f.stem, 1, kSeeds, kHits);
  script += "bye\nbye\n";
  for (const TiltedFamily& f : kFamilies)
    script += telk::testing::apall_trace_and_extract(f.stem, kOrders, kHalf, std::string(f.stem) + "_ap");
  return script;
}

class IrafTiltedSlit : public telk::testing::IrafFrameSuite<IrafTiltedSlit>,
                       public ::testing::WithParamInterface<std::size_t> {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(tilted_frames_script(), dir_->path());
  }
  static Matrix<float> load(const std::string& name) { return extraction::testing::load_rotated_frame(at(name)); }
  static orders::ApertureTable apall_table(const std::string& stem) {
    orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / ("ap" + stem), kSize);
    EXPECT_EQ(table.order_count(), kOrders) << stem;
    return table;
  }
  const TiltedFamily& family() const { return kFamilies[GetParam()]; }
};
INSTANTIATE_TEST_SUITE_P(Tilts, IrafTiltedSlit, ::testing::Range<std::size_t>(0, std::size(kFamilies)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kFamilies[info.param].stem);
                         });

// The rows the SIMPLE sum takes at column x of order o: Int(limit 3) (in part) .. Int(limit 5) + 1 (in part).
std::pair<int, int> summed_rows(const orders::ApertureTable& table, int x, int o) {
  const double l3 = table.at(x, o, 3), l5 = table.at(x, o, 5);
  const double last = std::trunc(l5) + (l5 > std::trunc(l5) ? 1.0 : 0.0);
  return {std::max(1, static_cast<int>(std::trunc(l3))), std::min(kSize, static_cast<int>(last))};
}

// Every order's column sums (x fastest, then the order).
std::vector<double> column_sums(const Matrix<float>& pixels, const orders::ApertureTable& table) {
  std::vector<double> sums(static_cast<std::size_t>(kSize * kOrders), 0.0);
  for (int o = 1; o <= kOrders; ++o)
    for (int x = 1; x <= kSize; ++x) {
      const auto [a, b] = summed_rows(table, x, o);
      double s = 0.0;
      for (int y = a; y <= b; ++y) s += pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
      sums[static_cast<std::size_t>((o - 1) * kSize + x - 1)] = s;
    }
  return sums;
}

// An emission line of the noiseless frame: its order, peak column and the columns its flux is taken over, with the
// noise of that flux on a noisy copy (Poisson of the model's counts and read noise of every summed pixel).
struct Line {
  int order, x, first, last;
  double flux, noise;
};

constexpr int kLineHalf = 4;  // columns either side of a line's peak its flux is taken over

std::vector<Line> lines_of(const Matrix<float>& model, const orders::ApertureTable& table) {
  const std::vector<double> sums = column_sums(model, table);
  std::vector<Line> lines;
  for (int o = 1; o <= kOrders; ++o) {
    auto s = [&](int x) { return sums[static_cast<std::size_t>((o - 1) * kSize + x - 1)]; };
    for (int x = 1 + 3 * kLineHalf; x <= kSize - 3 * kLineHalf; ++x) {
      // The continuum: the median of the 25 columns about the line.
      std::vector<double> around;
      for (int i = x - 12; i <= x + 12; ++i) around.push_back(s(i));
      std::nth_element(around.begin(), around.begin() + 12, around.end());
      const double continuum = around[12];
      if (!(continuum > 0.0) || s(x) < 2.0 * continuum || s(x) < s(x - 1) || s(x) < s(x + 1)) continue;
      Line line{o, x, x - kLineHalf, x + kLineHalf, 0.0, 0.0};
      double variance = 0.0;
      for (int i = line.first; i <= line.last; ++i) {
        line.flux += s(i);
        const auto [a, b] = summed_rows(table, i, o);
        variance += s(i) + (b - a + 1) * telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e;
      }
      line.noise = std::sqrt(variance);
      lines.push_back(line);
    }
  }
  return lines;
}

struct Cleaned {
  Matrix<float> pixels;
  Matrix<std::uint8_t> bad;
  long marks = 0;
};

// The frame cleaned through `table` with the extraction's settings as they start (and the slit-tilt solution
// `tilt` when given).
Cleaned clean(Matrix<float> pixels, const orders::ApertureTable& table, const TiltSolution* tilt = nullptr) {
  std::int16_t chunk_limit = 0;
  CleanRequest rq = extraction::testing::cleaning_as_settings_start(pixels, table, chunk_limit);
  extraction::testing::RecordingRunView view;
  rq.view = &view;
  rq.tilt = tilt;
  ResultOf<CleanOutcome> out = CleanCosmicRayHits(rq);
  EXPECT_TRUE(out.ok()) << out.message();
  Cleaned c;
  if (!out.ok()) return c;
  for (std::size_t i = 0; i < out->bad.size(); ++i) c.marks += out->bad.data()[i] != 0;
  c.bad = out->bad;
  c.pixels = std::move(pixels);
  return c;
}

struct LineChanges {
  int beyond_noise = 0;      // lines whose flux changed by more than its noise
  int lost_1pc = 0;          // lines that lost more than 1 % of their flux
  double worst_sigma = 0.0;  // the largest change in sigma of the line's flux
  double worst_part = 0.0;   // the largest loss in parts of the line's flux (negative)
};

// How cleaning changed the lines' fluxes.
LineChanges line_changes(const Matrix<float>& before, const Matrix<float>& after, const orders::ApertureTable& table,
                         const std::vector<Line>& lines) {
  const std::vector<double> was = column_sums(before, table), is = column_sums(after, table);
  LineChanges c;
  for (const Line& line : lines) {
    double flux = 0.0, change = 0.0;
    for (int x = line.first; x <= line.last; ++x) {
      const auto i = static_cast<std::size_t>((line.order - 1) * kSize + x - 1);
      flux += was[i];
      change += is[i] - was[i];
    }
    c.beyond_noise += std::fabs(change) > line.noise;
    c.lost_1pc += change < -0.01 * flux;
    c.worst_sigma = std::max(c.worst_sigma, std::fabs(change) / line.noise);
    c.worst_part = std::min(c.worst_part, change / flux);
  }
  return c;
}

// The frames without hits: cleaning changes no emission line's flux beyond its noise, and marks as little as on the
// untilted families. (Before the cleaner's profile followed the tilt, lines changed beyond their noise on the twins
// of 0.1 px per row 0, 0 and 0, of 0.2 2, 3 and 2 (worst -9.2 %) and of 0.3 13, 15 and 20 (worst -21.8 %), each
// of them losing more than 1 %, with 11 to 135 marks; on the noiseless frames 6, 98 and 139 lines with 70, 1958
// and 3760 marks.)
TEST_P(IrafTiltedSlit, LeavesTheTiltedLinesOfTheHitFreeFrames) {
  const TiltedFamily& f = family();
  const orders::ApertureTable table = apall_table(f.stem);
  const Matrix<float> model = load(std::string(f.stem) + ".fits");
  ASSERT_EQ(model.size1(), static_cast<std::size_t>(kSize));
  const std::vector<Line> lines = lines_of(model, table);
  std::printf("[%s] tilt %.1f: %zu lines at least twice the continuum\n", f.stem, f.tilt, lines.size());
  ASSERT_GE(lines.size(), 60u);  // 150 lines drawn, a few blended or off the orders' ends
  for (int s = 0; s <= kSeeds; ++s) {
    SCOPED_TRACE(s);
    const std::string frame = s == 0 ? std::string(f.stem) : f.stem + std::string("n") + std::to_string(s);
    const Matrix<float> before = load(frame + ".fits");
    const Cleaned after = clean(before, table);
    const LineChanges c = line_changes(before, after.pixels, table, lines);
    const int beyond_noise = c.beyond_noise, lost_1pc = c.lost_1pc;
    const double worst_sigma = c.worst_sigma, worst_part = c.worst_part;
    std::printf("[%s] %s: marks %ld; lines changed beyond their noise %d, lost more than 1 %% %d of %zu; worst "
                "%.2f sigma, %+.2f %%\n",
                f.stem, frame.c_str(), after.marks, beyond_noise, lost_1pc, lines.size(), worst_sigma,
                100.0 * worst_part);
    EXPECT_EQ(beyond_noise, 0);
    EXPECT_EQ(lost_1pc, 0);
    EXPECT_LE(after.marks, s == 0 ? 0 : 10);  // as on the untilted families' twins
  }
}

// The tilt measured on the frames against the shear IRAF gave them, noiseless, hit-free and with hits alike: the
// median of the orders (the tilt the cleaner follows) within 0.02 px per row, every order within 0.06.
TEST_P(IrafTiltedSlit, MeasuresTheSlitTiltOnTheFrame) {
  const TiltedFamily& f = family();
  const orders::ApertureTable table = apall_table(f.stem);
  std::vector<std::string> frames = {f.stem};
  for (int s = 1; s <= kSeeds; ++s) {
    frames.push_back(f.stem + std::string("n") + std::to_string(s));
    frames.push_back(f.stem + std::to_string(s));
  }
  for (const std::string& frame : frames) {
    SCOPED_TRACE(frame);
    const std::vector<std::optional<double>> tilts = MeasureSlitTilt(load(frame + ".fits"), table);
    ASSERT_EQ(tilts.size(), static_cast<std::size_t>(kOrders));
    std::string listing;
    std::vector<double> measured;
    for (const std::optional<double>& t : tilts) {
      char text[32];
      std::snprintf(text, sizeof text, " %.3f", t ? *t : -9.0);
      listing += text;
      ASSERT_TRUE(t.has_value());
      EXPECT_NEAR(*t, f.tilt, 0.06);
      measured.push_back(*t);
    }
    std::nth_element(measured.begin(), measured.begin() + kOrders / 2, measured.end());
    const double upper = measured[kOrders / 2];
    const double lower = *std::max_element(measured.begin(), measured.begin() + kOrders / 2);
    const double median = 0.5 * (lower + upper);
    std::printf("[%s] tilt %.1f: measured%s, median %.3f\n", frame.c_str(), f.tilt, listing.c_str(), median);
    EXPECT_NEAR(median, f.tilt, 0.02);
  }
}

// A slit-tilt solution given with the frame is what the cleaner follows: the sheared tilt in every column of every
// order cleans as the measured one does, a solution of no tilt judges the frame as it stands and takes the lines for
// hits as before.
TEST_P(IrafTiltedSlit, FollowsTheGivenTiltSolution) {
  const TiltedFamily& f = family();
  if (f.tilt < 0.25) GTEST_SKIP() << "the steepest tilt shows it";
  const orders::ApertureTable table = apall_table(f.stem);
  const std::vector<Line> lines = lines_of(load(std::string(f.stem) + ".fits"), table);
  TiltSolution solution;
  solution.order_count = kOrders;
  solution.pixel_count = kSize;
  for (const double t : {f.tilt, 0.0}) {
    SCOPED_TRACE(t);
    solution.table.assign(static_cast<std::size_t>(kSize * kOrders), static_cast<std::int32_t>(std::lround(t * 1e4)));
    int beyond_noise = 0;
    for (int s = 1; s <= kSeeds; ++s) {
      const Matrix<float> before = load(f.stem + std::string("n") + std::to_string(s) + ".fits");
      beyond_noise += line_changes(before, clean(before, table, &solution).pixels, table, lines).beyond_noise;
    }
    std::printf("[%s] the solution's tilt %.3f: lines changed beyond their noise on the twins %d\n", f.stem, t,
                beyond_noise);
    if (t > 0.0) {
      EXPECT_EQ(beyond_noise, 0);
    } else {
      EXPECT_GE(beyond_noise, 20);  // 48 when the cleaner took no tilt at all
    }
  }
}

// The frames with hits: the hits are still found where the lines are tilted, with few false marks (110 to 167 on
// the frames of 0.3 px per row, 23 to 36 on those of 0.2, when the lines were taken for hits).
TEST_P(IrafTiltedSlit, MarksTheHitsBesideTiltedLines) {
  const TiltedFamily& f = family();
  const orders::ApertureTable table = apall_table(f.stem);
  const Matrix<float> model = load(std::string(f.stem) + ".fits");
  long all_hit_pixels = 0, all_found = 0;
  for (int s = 1; s <= kSeeds; ++s) {
    SCOPED_TRACE(s);
    const std::string n = std::to_string(s);
    const Matrix<float> with_hits = load(f.stem + n + ".fits");
    const Matrix<float> without = load(f.stem + std::string("n") + n + ".fits");
    ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kSize));
    const Cleaned c = clean(with_hits, table);
    long hit_pixels = 0, found = 0, false_marks = 0;
    double hit_flux = 0.0, left = 0.0;
    for (int o = 1; o <= kOrders; ++o)
      for (int x = 1; x <= kSize; ++x) {
        const auto [a, b] = summed_rows(table, x, o);
        for (int y = a; y <= b; ++y) {
          const auto cx = static_cast<std::size_t>(x), cy = static_cast<std::size_t>(y);
          const double hit = static_cast<double>(with_hits(cx, cy)) - without(cx, cy);
          const double noise = std::sqrt(std::max(0.0, static_cast<double>(model(cx, cy))) +
                                         telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
          const bool marked = c.bad(cx, cy) != 0;
          hit_flux += hit;
          left += static_cast<double>(c.pixels(cx, cy)) - without(cx, cy);
          if (hit > 5.0 * noise) {
            ++hit_pixels;
            found += marked;
          } else if (marked && hit < noise) {
            ++false_marks;
          }
        }
      }
    std::printf("[%s%d] hit pixels inside the apertures %ld, marked %ld (%.1f %%); false marks %ld; all marks %ld; "
                "hits' flux left %.1f %%\n",
                f.stem, s, hit_pixels, found, 100.0 * found / std::max(1L, hit_pixels), false_marks, c.marks,
                100.0 * left / hit_flux);
    EXPECT_GT(hit_pixels, 50);
    EXPECT_GE(found, 0.9 * hit_pixels);
    EXPECT_LE(false_marks, 20);
    EXPECT_LT(std::fabs(left / hit_flux), 0.05);
    all_hit_pixels += hit_pixels;
    all_found += found;
  }
  EXPECT_GE(all_found, 0.95 * all_hit_pixels);
}

}  // namespace
}  // namespace telk::extraction::tilted_slit
