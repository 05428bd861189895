// The cosmic-ray cleaner on IRAF-made frames of steep, strongly curved orders: mkechelle's 8 orders of 512 x 512
// drawn with a short camera, so that the orders bend strongly along the frame and run up to half a row per column
// and more at their ends:
//   "sq"  f = 42 mm, up to 0.64 rows per column, peaks of about 1000 e-;
//   "sr"  f = 50 mm, up to 0.53 rows per column, ten times as bright (peaks of about 10000 e-).
// mknoise's Poisson and read noise (seeds 1 to 4, every seed kept) make the hit-free twins, and 100 of its hits
// added alone the frames with hits (the hits known pixel by pixel: the frame with hits less its twin). The
// apertures are apall's traces of each noiseless frame (+-6 px).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/iraf_frame_suite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction::steep_orders {
namespace {

using telk::testing::IrafNoisyFamily;

constexpr int kSize = 512, kOrders = 8, kHits = 100;
constexpr double kHalf = 6.0;

const std::vector<IrafNoisyFamily>& families() {
  static const std::vector<IrafNoisyFamily> all = {{"sq", 42.0, 5000.0, 1, 4}, {"sr", 50.0, 50000.0, 1, 4}};
  return all;
}

class IrafSteepOrders : public telk::testing::IrafFrameSuite<IrafSteepOrders> {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    std::string apall;
    for (const IrafNoisyFamily& f : families())
      apall += telk::testing::apall_trace_and_extract(f.stem, kOrders, kHalf, f.stem + "_ap");
    made_ = telk::testing::make_iraf_noisy_copies(dir_->path(), families(), kHits, apall);
  }
  static Matrix<float> load(const std::string& name) { return testing::load_rotated_frame(at(name)); }
  static orders::ApertureTable apall_table(const std::string& stem) {
    orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / ("ap" + stem), kSize);
    EXPECT_EQ(table.order_count(), kOrders) << stem;
    return table;
  }
};

struct Count {
  long hit_pixels = 0;   // pixels inside the apertures a hit raised by more than 5 sigma of their noise
  long found = 0;        // of them, marked
  long false_marks = 0;  // marked pixels inside the apertures a hit raised by less than 1 sigma
  long marks = 0;        // all marks
  double steepest = 0.0; // the orders' largest change of centre from one column to the next [rows]
};

// Cleans `pixels` through `table` with the extraction's settings as they start and counts against the known hits
// (`hits`, zero on a hit-free frame) and the noiseless `model`.
Count clean_and_count(Matrix<float> pixels, const Matrix<float>& hits, const Matrix<float>& model,
                      const orders::ApertureTable& table) {
  std::int16_t chunk_limit = 0;
  CleanRequest rq = testing::cleaning_as_settings_start(pixels, table, chunk_limit);
  testing::RecordingRunView view;
  rq.view = &view;
  ResultOf<CleanOutcome> out = CleanCosmicRayHits(rq);
  EXPECT_TRUE(out.ok()) << out.message();
  Count c;
  if (!out.ok()) return c;
  for (std::size_t i = 0; i < out->bad.size(); ++i) c.marks += out->bad.data()[i] != 0;
  for (int o = 1; o <= table.order_count(); ++o)
    for (int x = 1; x <= kSize; ++x) {
      if (x > 1)
        c.steepest = std::max(c.steepest, std::fabs(static_cast<double>(table.at(x, o, 4)) - table.at(x - 1, o, 4)));
      // The rows the SIMPLE sum takes: Int(limit 3) (in part) .. Int(limit 5) + 1 (in part).
      const double l3 = table.at(x, o, 3), l5 = table.at(x, o, 5);
      const double last = std::trunc(l5) + (l5 > std::trunc(l5) ? 1.0 : 0.0);
      for (int y = std::max(1, static_cast<int>(std::trunc(l3))); y <= std::min(kSize, static_cast<int>(last)); ++y) {
        const auto cx = static_cast<std::size_t>(x), cy = static_cast<std::size_t>(y);
        if (!std::isfinite(pixels(cx, cy)) || !std::isfinite(hits(cx, cy))) continue;
        const double noise = std::sqrt(std::max(0.0, static_cast<double>(model(cx, cy))) +
                                       telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
        const bool marked = out->bad(cx, cy) != 0;
        if (hits(cx, cy) > 5.0 * noise) {
          ++c.hit_pixels;
          c.found += marked;
        } else if (marked && hits(cx, cy) < noise) {
          ++c.false_marks;
        }
      }
    }
  return c;
}

// The hit-free twins: at most 10 marks on a frame, as on the gentler families; the frames with hits: 95 % of the
// hits' pixels inside the apertures found over each family and nine in ten on every frame, with few false marks.
// (When a short chunk was judged with the next chunk's columns alone, a chunk of one column with none, and a hit
// over the columns in which the order crosses two whole rows was taken for a detector line: 30.6 to 49.7 % found
// on "sq", 40.0 % over the family, 75.6 to 87.6 % on "sr", 83.5 % over it; 0 to 2 marks on the twins.)
TEST_F(IrafSteepOrders, CleansTheSteepOrdersAsTheGentleOnes) {
  for (const IrafNoisyFamily& f : families()) {
    const orders::ApertureTable table = apall_table(f.stem);
    const Matrix<float> model = load(f.stem + ".fits");
    ASSERT_EQ(model.size1(), static_cast<std::size_t>(kSize));
    long hit_pixels = 0, found = 0;
    for (int s = f.first_seed; s <= f.last_seed; ++s) {
      SCOPED_TRACE(s);
      const std::string seed = std::to_string(s);
      const Matrix<float> without = load(f.stem + "n" + seed + ".fits");
      const Matrix<float> with_hits = load(f.stem + seed + ".fits");
      Matrix<float> hits(with_hits.size1(), with_hits.size2(), 0.0f);
      for (std::size_t i = 0; i < hits.size(); ++i) hits.data()[i] = with_hits.data()[i] - without.data()[i];
      const Count free = clean_and_count(without, Matrix<float>(kSize, kSize, 0.0f), model, table);
      const Count hit = clean_and_count(with_hits, hits, model, table);
      std::printf("[%s%d] steepest %.2f rows per column; hit-free: marks %ld; with hits: hit pixels %ld, marked %ld "
                  "(%.1f %%), false marks %ld, all marks %ld\n",
                  f.stem.c_str(), s, hit.steepest, free.marks, hit.hit_pixels, hit.found,
                  100.0 * hit.found / std::max(1L, hit.hit_pixels), hit.false_marks, hit.marks);
      EXPECT_GE(hit.steepest, 0.4);  // the family is as steep as meant
      EXPECT_LE(free.marks, 10);
      EXPECT_GT(hit.hit_pixels, 50);
      EXPECT_GE(hit.found, 0.9 * hit.hit_pixels);
      EXPECT_LE(hit.false_marks, 20);
      hit_pixels += hit.hit_pixels;
      found += hit.found;
    }
    std::printf("[%s] hit pixels %ld, marked %.1f %%\n", f.stem.c_str(), hit_pixels,
                100.0 * found / std::max(1L, hit_pixels));
    EXPECT_GE(found, 0.95 * hit_pixels);
  }
}

}  // namespace
}  // namespace telk::extraction::steep_orders
