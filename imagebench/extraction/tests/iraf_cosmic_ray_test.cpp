// The cosmic-ray cleaner on frames IRAF made: mkechelle's steep 8-order frame (about 0.08 px per px, so that a
// chunk of the cleaner is about 12 columns), mknoise's Poisson and read noise (seeds 1 to 8, every one of them),
// then 100 of mknoise's own hits added alone, so that the hits are known pixel by pixel (the frame with hits less
// the frame without). The apertures are apall's traces of the noiseless frame. Per frame the test prints the hits' pixels inside the
// apertures, how many of them the cleaner marks and its false marks; and, for the extraction with cleaning on
// and off, the columns whose sum departs from the hit-free frame's by more than 5 sigma.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::ScratchDir;

constexpr int kSize = 512, kOrders = 8, kHits = 100;
constexpr int kFirstSeed = 1, kLastSeed = 8;

class IrafCosmicRays : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (telk::testing::find_program("irafcl").empty()) return;
    dir_ = std::make_unique<ScratchDir>();
    // Made once for the test program's cases (each runs in a program of its own) and copied.
    made_ = telk::testing::make_iraf_steep_copies(dir_->path(), kFirstSeed, kLastSeed, kHits,
                                                  telk::testing::apall_trace_and_extract("sk", kOrders, 6.0, "sk_ap"));
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
    ASSERT_EQ(made_.exit_code, 0) << made_.out << made_.err;
  }
  static std::filesystem::path at(const std::string& name) { return dir_->path() / name; }
  static Matrix<float> load(const std::string& name) {
    imagebench::FitsModule fits([](std::string_view) {});
    imagebench::FitsImageReader reader;
    ResultOf<imagebench::LoadedImage> loaded = imagebench::LoadFitsImage(fits, reader, at(name), true, true);
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    return loaded.ok() ? loaded->pixels : Matrix<float>();
  }

  static std::unique_ptr<ScratchDir> dir_;
  static telk::testing::RunResult made_;
};
std::unique_ptr<ScratchDir> IrafCosmicRays::dir_;
telk::testing::RunResult IrafCosmicRays::made_;

struct Marks {
  long aperture_pixels = 0;  // pixels whose centre lies between an order's limits 3 and 5
  long hit_pixels = 0;       // of them, pixels a hit raised by more than 5 sigma of their noise
  long hits_marked = 0;      // of those, marked
  long false_marks = 0;      // marked pixels inside the apertures that a hit raised by less than 1 sigma
  long marks = 0;            // all marks
};

Marks clean_and_count(Matrix<float> pixels, const Matrix<float>& hits, const Matrix<float>& model,
                      const orders::ApertureTable& table) {
  std::int16_t chunk_limit = ExtractionSettings{}.CleanChunkSizeLimit;
  CleanRequest rq;
  rq.pixels = &pixels;
  rq.table = &table;
  rq.chunk_limit = &chunk_limit;
  rq.sigma = ExtractionSettings{}.Extraction_Clean_Sigma;
  testing::RecordingRunView view;
  rq.view = &view;
  ResultOf<CleanOutcome> out = CleanCosmicRayHits(rq);
  EXPECT_TRUE(out.ok()) << out.message();
  Marks m;
  if (!out.ok()) return m;
  for (std::size_t x = 1; x <= out->bad.size1(); ++x)
    for (std::size_t y = 1; y <= out->bad.size2(); ++y) m.marks += out->bad(x, y) != 0;
  for (int o = 1; o <= table.order_count(); ++o)
    for (int x = 1; x <= kSize; ++x)
      for (int y = 1; y <= kSize; ++y) {
        if (y < table.at(x, o, 3) || y > table.at(x, o, 5)) continue;
        const auto cx = static_cast<std::size_t>(x), cy = static_cast<std::size_t>(y);
        ++m.aperture_pixels;
        const double noise = std::sqrt(static_cast<double>(model(cx, cy)) + 
                                       telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
        const bool marked = out->bad(cx, cy) != 0;
        if (hits(cx, cy) > 5.0 * noise) {
          ++m.hit_pixels;
          m.hits_marked += marked;
        } else if (marked && hits(cx, cy) < noise) {
          ++m.false_marks;
        }
      }
  return m;
}

// A noiseless frame has nothing to mark.
TEST_F(IrafCosmicRays, MarksNothingOnTheNoiselessFrame) {
  const orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / "apsk", kSize);
  ASSERT_EQ(table.order_count(), kOrders);
  const Matrix<float> model = load("sk.fits");
  const Marks m = clean_and_count(model, Matrix<float>(model.size1(), model.size2(), 0.0f), model, table);
  std::printf("[sk] marks %ld over %ld aperture pixels\n", m.marks, m.aperture_pixels);
  EXPECT_EQ(m.marks, 0);
}

TEST_P(IrafCosmicRays, MarksTheHitsInsideTheApertures) {
  const std::string seed = std::to_string(GetParam());
  const orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / "apsk", kSize);
  ASSERT_EQ(table.order_count(), kOrders);
  const Matrix<float> model = load("sk.fits");
  const Matrix<float> with_hits = load("sk" + seed + ".fits");
  const Matrix<float> without = load("skn" + seed + ".fits");
  ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kSize));
  Matrix<float> hits(with_hits.size1(), with_hits.size2(), 0.0f);
  for (std::size_t i = 0; i < hits.size(); ++i) hits.data()[i] = with_hits.data()[i] - without.data()[i];

  const Marks m = clean_and_count(with_hits, hits, model, table);
  const double found = m.hit_pixels ? static_cast<double>(m.hits_marked) / static_cast<double>(m.hit_pixels) : 0.0;
  const double wrong = static_cast<double>(m.false_marks) / static_cast<double>(m.aperture_pixels);
  std::printf("[sk%s] hit pixels inside the apertures %ld, marked %ld (%.1f %%); false marks %ld of %ld aperture "
              "pixels (%.3f %%); all marks %ld\n",
              seed.c_str(), m.hit_pixels, m.hits_marked, 100.0 * found, m.false_marks, m.aperture_pixels,
              100.0 * wrong, m.marks);
  ASSERT_GT(m.hit_pixels, 50);  // 100 hits of up to 30000 e- leave many such pixels in the apertures
  // Four in five of these pixels marked, with under 1 % false marks, at the default k = 3 (before the rows were
  // judged along the order's drift across a chunk, 69-75 % were found with about 1 % false marks; before the
  // figures were robust, 1-3 %).
  EXPECT_GE(found, 0.80);
  EXPECT_LT(wrong, 0.01);

  // The extraction with cleaning off and on, column by column against the frame without hits: a column departs
  // when the difference exceeds 5 sigma of the column's sum (Poisson and read noise of its 13 rows).
  const auto database = at("database") / "apsk";
  ASSERT_TRUE(testing::extract_rotated_frame(at("skn" + seed + ".fits"), database, at("truth" + seed + ".fits")));
  ASSERT_TRUE(testing::extract_rotated_frame(at("sk" + seed + ".fits"), database, at("raw" + seed + ".fits")));
  ASSERT_TRUE(testing::extract_rotated_frame(at("sk" + seed + ".fits"), database, at("clean" + seed + ".fits"), true));
  const Matrix<float> truth = orders::testing::read_image(at("truth" + seed + ".fits"));
  const Matrix<float> raw = orders::testing::read_image(at("raw" + seed + ".fits"));
  const Matrix<float> clean = orders::testing::read_image(at("clean" + seed + ".fits"));
  ASSERT_EQ(truth.size2(), static_cast<std::size_t>(kOrders));
  long off_raw = 0, off_clean = 0;
  for (std::size_t o = 1; o <= truth.size2(); ++o) {
    int order_raw = 0, order_clean = 0;
    for (std::size_t x = 1; x <= truth.size1(); ++x) {
      const double t = truth(x, o);
      const double sigma = std::sqrt(std::max(t, 0.0) + 13.0 * telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
      order_raw += std::fabs(raw(x, o) - t) > 5.0 * sigma;
      order_clean += std::fabs(clean(x, o) - t) > 5.0 * sigma;
    }
    std::printf("[sk%s] order %zu: columns > 5 sigma from the hit-free sum: %d without cleaning, %d cleaned\n",
                seed.c_str(), o, order_raw, order_clean);
    off_raw += order_raw;
    off_clean += order_clean;
  }
  std::printf("[sk%s] columns > 5 sigma: %ld without cleaning, %ld cleaned\n", seed.c_str(), off_raw, off_clean);
  EXPECT_LE(off_clean * 3, off_raw);  // cleaning takes out at least two in three of the hits' marks on the sums
}

INSTANTIATE_TEST_SUITE_P(Seeds, IrafCosmicRays, ::testing::Range(kFirstSeed, kLastSeed + 1),
                         [](const ::testing::TestParamInfo<int>& info) { return "seed" + std::to_string(info.param); });

}  // namespace
}  // namespace telk::extraction
