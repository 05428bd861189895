// The cosmic-ray cleaner on frames IRAF made: mkechelle's 8-order frames of 512 x 512 in three families, mknoise's
// Poisson and read noise (every seed of each family kept), then 100 of mknoise's own hits added alone, so that the
// hits are known pixel by pixel (the frame with hits less the frame without, its hit-free twin):
//   "sk"  the suite's geometry, orders as steep as a common echelle's (about 0.083 px per px), seeds 1 to 8;
//   "sv"  steeper still (about 0.125 px per px: a chunk is about 8 columns), seeds 1 to 4;
//   "sf"  the suite's geometry a tenth as bright (peaks of about 100 e-, near the read noise), seeds 1 to 4;
//   "wd"  wide orders (FWHM 8 px) on strong scattered light, apall's apertures +-7.4 px, seeds 1 to 4;
//   "tg"  30 faint orders 13.5 px apart, tilted -0.10 px per px, with deep absorption lines, seeds 1 to 4.
// The apertures are apall's traces of each noiseless frame, and the database and mask the order finder's Accept
// writes for it. Per family the tests print the hits' pixels inside the apertures, how many of them the cleaner
// marks, its false marks, the part of the hits' flux left in the apertures, and on the hit-free twins cleaned alone
// the marks and the change of the apertures' flux.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/iraf_frame_suite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::IrafNoisyFamily;

constexpr int kSize = 512, kHits = 100;

const std::vector<IrafNoisyFamily>& families() {
  static const std::vector<IrafNoisyFamily> all = {
      {"sk", 250.0, 5000.0, 1, 8},
      {"sv", 166.0, 5000.0, 1, 4},
      {"sf", 250.0, 500.0, 1, 4},
      {"wd", 250.0, 5000.0, 1, 4, telk::testing::kIrafWideFwhm, telk::testing::kIrafWideScattered},
      {"tg", 0.0, 0.0, 1, 4, 5.0, 0.0, true}};
  return all;
}

// The orders on a family's frames and the half-width of apall's apertures about their traces: the wide orders'
// reach +-7.4 px, so that their outermost rows are fractional pixels.
int orders_of(const std::string& stem) { return stem == "tg" ? telk::testing::kIrafTight.orders : 8; }
double half_of(const std::string& stem) { return stem == "wd" ? 7.4 : stem == "tg" ? 5.0 : 6.0; }

std::string apall_lines() {
  std::string lines;
  for (const IrafNoisyFamily& f : families())
    lines += telk::testing::apall_trace_and_extract(f.stem, orders_of(f.stem), half_of(f.stem), f.stem + "_ap");
  return lines;
}

class IrafCosmicRays : public telk::testing::IrafFrameSuite<IrafCosmicRays> {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    // Made once for the test program's cases (each runs in a program of its own) and copied.
    made_ = telk::testing::make_iraf_noisy_copies(dir_->path(), families(), kHits, apall_lines());
  }
  static Matrix<float> load(const std::string& name) { return testing::load_rotated_frame(at(name)); }
  static orders::ApertureTable apall_table(const std::string& stem) {
    orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / ("ap" + stem), kSize);
    EXPECT_EQ(table.order_count(), orders_of(stem)) << stem;
    return table;
  }
};

struct Marks {
  long aperture_pixels = 0;  // pixels the extraction sums, the fractional ones at the aperture's edges included
  long hit_pixels = 0;       // of them, pixels a hit raised by more than 5 sigma of their noise
  long hits_marked = 0;      // of those, marked
  long false_marks = 0;      // marked pixels inside the apertures that a hit raised by less than 1 sigma
  long marks = 0;            // all marks
  double flux = 0.0;         // the apertures' flux before cleaning
  double change = 0.0;       // ... cleaned less before
  double hit_flux = 0.0;     // the hits' flux in the apertures
  Marks& operator+=(const Marks& m) {
    aperture_pixels += m.aperture_pixels;
    hit_pixels += m.hit_pixels;
    hits_marked += m.hits_marked;
    false_marks += m.false_marks;
    marks += m.marks;
    flux += m.flux;
    change += m.change;
    hit_flux += m.hit_flux;
    return *this;
  }
  double found() const { return hit_pixels ? static_cast<double>(hits_marked) / static_cast<double>(hit_pixels) : 0.0; }
  // The part of the hits' flux the cleaning left in the apertures (on a frame with hits).
  double hit_flux_left() const { return hit_flux > 0.0 ? (hit_flux + change) / hit_flux : 0.0; }
};

// Cleans `pixels` through `table` with the extraction's settings (the read-out noise not given, as they start, or
// `read_noise` in e-; the frames' gain is 1 e- per count, as the settings start) and counts against the known hits
// (zero on a hit-free frame) and the noiseless model.
Marks clean_and_count(Matrix<float> pixels, const Matrix<float>& hits, const Matrix<float>& model,
                      const orders::ApertureTable& table, double read_noise = ExtractionSettings{}.NOISE) {
  const Matrix<float> before = pixels;
  std::int16_t chunk_limit = 0;
  CleanRequest rq = testing::cleaning_as_settings_start(pixels, table, chunk_limit);
  rq.read_noise = read_noise;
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
        // The SIMPLE sum takes rows Int(limit 3) (in part) .. Int(limit 5) + 1 (in part, when limit 5 is no
        // whole row).
        const double l3 = table.at(x, o, 3), l5 = table.at(x, o, 5);
        const double last = std::trunc(l5) + (l5 > std::trunc(l5) ? 1.0 : 0.0);
        if (y < std::trunc(l3) || y > last) continue;
        const auto cx = static_cast<std::size_t>(x), cy = static_cast<std::size_t>(y);
        // mknoise left two pixels of skn5 infinite (line 258, columns 297 and 298): no sum holds them, and the hits
        // alone there (the frame with hits less that twin) are no number.
        if (!std::isfinite(before(cx, cy)) || !std::isfinite(hits(cx, cy))) continue;
        ++m.aperture_pixels;
        m.flux += before(cx, cy);
        m.change += static_cast<double>(pixels(cx, cy)) - before(cx, cy);
        m.hit_flux += hits(cx, cy);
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

// The hits alone: the frame with hits less its hit-free twin.
Matrix<float> difference(const Matrix<float>& with_hits, const Matrix<float>& without) {
  Matrix<float> hits(with_hits.size1(), with_hits.size2(), 0.0f);
  for (std::size_t i = 0; i < hits.size(); ++i) hits.data()[i] = with_hits.data()[i] - without.data()[i];
  return hits;
}

// The cases below take one family each (all three in one case took 35 s under the sanitizers).
class IrafCosmicRayFamily : public IrafCosmicRays, public ::testing::WithParamInterface<std::size_t> {
 protected:
  const IrafNoisyFamily& this_family() const { return families()[GetParam()]; }
};
INSTANTIATE_TEST_SUITE_P(Families, IrafCosmicRayFamily, ::testing::Range<std::size_t>(0, families().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return families()[info.param].stem; });

// A noiseless frame has nothing to mark, through apall's apertures.
TEST_P(IrafCosmicRayFamily, MarksNothingOnTheNoiselessFrames) {
  const IrafNoisyFamily& f = this_family();
  const orders::ApertureTable table = apall_table(f.stem);
  const Matrix<float> model = load(f.stem + ".fits");
  const Marks m = clean_and_count(model, Matrix<float>(model.size1(), model.size2(), 0.0f), model, table);
  std::printf("[%s] noiseless: marks %ld over %ld aperture pixels\n", f.stem.c_str(), m.marks, m.aperture_pixels);
  // Known: 3 pixels of the tight frame, in the troughs between orders at the judged windows' edges, stand a few
  // tenths of a count above their rows' profiles (0 on the other families). Where a column of an order in a deep
  // absorption line is judged by its chunk's profile alone, the neighbours' light at its edge rows, divided by the
  // line's small mean, stands out as 11 hits; it stands no higher than in the columns beside it.
  EXPECT_LE(m.marks, f.tight ? 3 : 0);
}

// The hit-free twins cleaned alone: noise is no hit. At most 10 marks on a frame (where the chunk's spread alone
// at 3 sigma made 143 to 358) and the apertures' flux changed by less than 1e-4 (4e-4 to 3.1e-3 before).
TEST_P(IrafCosmicRayFamily, LeavesTheNoiseOfTheHitFreeFrames) {
  const IrafNoisyFamily& f = this_family();
  const orders::ApertureTable table = apall_table(f.stem);
  const Matrix<float> model = load(f.stem + ".fits");
  // The read-out noise as the settings start (not given) and as the frames have it.
  for (const double read_noise : {0.0, telk::testing::kIrafReadNoise_e}) {
    SCOPED_TRACE(read_noise);
    Marks family;
    for (int s = f.first_seed; s <= f.last_seed; ++s) {
      SCOPED_TRACE(s);
      const Matrix<float> frame = load(f.stem + "n" + std::to_string(s) + ".fits");
      ASSERT_EQ(frame.size1(), static_cast<std::size_t>(kSize));
      const Marks m =
          clean_and_count(frame, Matrix<float>(frame.size1(), frame.size2(), 0.0f), model, table, read_noise);
      std::printf("[%sn%d] hit-free, NOISE=%g: marks %ld (%ld inside the apertures); aperture flux changed by "
                  "%.2e\n", f.stem.c_str(), s, read_noise, m.marks, m.false_marks, m.change / m.flux);
      EXPECT_LE(m.marks, 10);
      EXPECT_LT(std::fabs(m.change / m.flux), 1e-4);
      family += m;
    }
    std::printf("[%s] hit-free, %d frames, NOISE=%g: marks %ld; aperture flux changed by %.2e\n", f.stem.c_str(),
                f.last_seed - f.first_seed + 1, read_noise, family.marks, family.change / family.flux);
  }
}

// The frames with hits: nine in ten of the hits' pixels inside the apertures marked on every frame, with few false
// marks, at the default k = 3 (before the chunks were judged with their neighbours' columns and against the
// pixels' own noise: 88-98 % on "sk" with about as many false marks as hits found, 48-69 % on "sv", 76-92 % on
// "sf").
TEST_P(IrafCosmicRayFamily, MarksTheHits) {
  const IrafNoisyFamily& f = this_family();
  const orders::ApertureTable table = apall_table(f.stem);
  const Matrix<float> model = load(f.stem + ".fits");
  Marks family;
  for (int s = f.first_seed; s <= f.last_seed; ++s) {
    SCOPED_TRACE(s);
    const std::string seed = std::to_string(s);
    const Matrix<float> with_hits = load(f.stem + seed + ".fits");
    const Matrix<float> without = load(f.stem + "n" + seed + ".fits");
    ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kSize));
    const Marks m = clean_and_count(with_hits, difference(with_hits, without), model, table);
    std::printf("[%s%d] hit pixels inside the apertures %ld, marked %ld (%.1f %%); false marks %ld; all marks "
                "%ld; hits' flux left %.1f %%\n",
                f.stem.c_str(), s, m.hit_pixels, m.hits_marked, 100.0 * m.found(), m.false_marks, m.marks,
                100.0 * m.hit_flux_left());
    EXPECT_GT(m.hit_pixels, 50);  // 100 hits of up to 30000 e- leave many such pixels in the apertures
    EXPECT_GE(m.found(), 0.90);
    EXPECT_LE(m.false_marks, 20);
    // What the cleaning leaves of the hits' flux in the apertures, its repairs' errors with it: a few per cent at
    // most either way (0.3 to 2.1 %; -1979 % on one frame where orders lie 13 rows apart while a blob fitted to a
    // hit's marks could put millions of counts of its light beside them, repaired to millions below nothing).
    EXPECT_LT(std::fabs(m.hit_flux_left()), 0.05);
    family += m;
  }
  std::printf("[%s] %d frames: hit pixels %ld, marked %.1f %%; false marks %ld; hits' flux left %.1f %%\n",
              f.stem.c_str(), f.last_seed - f.first_seed + 1, family.hit_pixels, 100.0 * family.found(),
              family.false_marks, 100.0 * family.hit_flux_left());
  EXPECT_GE(family.found(), 0.95);
  EXPECT_LE(family.false_marks * 10, family.hits_marked);  // fewer than one false mark in ten
}

// The apertures of the order finder: Accept on each noiseless frame writes the database and the mask; the noiseless
// frame through either has nothing to mark (1 to 4 marks through the database before), and the hits of the noisy
// frames are found through both, the mask's apertures a row wide (the extraction's default Aperture) among them
// (none was marked through them before: two rows after the minimum is taken off are 0 and 2 whatever they hold).
TEST_P(IrafCosmicRayFamily, WorksThroughTheOrderFindersApertures) {
  const IrafNoisyFamily& f = this_family();
  Matrix<float> pixels = load(f.stem + ".fits");
  const Matrix<float> model = pixels;
  orders::MaskMarks marks;
  orders::MaskCreateSettings create;
  orders::OrderFinderContext ctx{pixels, marks, create, 5, {}, {}, {}};
  ctx.files.image_path = at(f.stem + ".fits");
  ctx.files.image_name = f.stem + ".fits";
  ctx.files.rotated = true;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  orders::testing::RecordingView view;
  orders::OrderFinderHost host;
  orders::OrderFinder finder(ctx, dialogs, progress, view, host);
  finder.load();
  finder.find();
  // The user's D on the weakest candidates (the faint orders' wings and the gaps between the orders).
  while (finder.candidates().size() > static_cast<std::size_t>(orders_of(f.stem))) {
    const auto& c = finder.candidates();
    const auto weakest = std::min_element(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.ew < b.ew; });
    finder.mouse_move(0, static_cast<float>(weakest->gc));
    finder.key_up('D');
  }
  ASSERT_EQ(finder.candidates().size(), static_cast<std::size_t>(orders_of(f.stem))) << finder.listing;
  dialogs.answer(platform::Answer::OK);  // "<n> orders found and saved to ..."
  ASSERT_TRUE(finder.accept().ok()) << dialogs.transcript();

  const orders::ApertureTable database =
      orders::testing::read_rotated_database(at("database") / ("ap" + f.stem), kSize);
  ASSERT_EQ(database.order_count(), orders_of(f.stem));
  orders::MaskReadSettings s;
  s.image_width = s.image_height = kSize;
  s.rotated = true;
  s.aperture = ExtractionSettings{}.Aperture;
  s.search_min_by_y = ExtractionSettings{}.SearchMinByY;
  orders::ApertureTable mask;
  orders::testing::RecordingView mask_view;
  ASSERT_TRUE(orders::ReadMaskFile(at(f.stem + ".msk").string(), mask, s, false, false, mask_view).ok);
  ASSERT_EQ(mask.order_count(), orders_of(f.stem));
  std::printf("[%s] Accept's apertures at the middle column: database %.2f .. %.2f, mask %.2f .. %.2f\n",
              f.stem.c_str(), database.at(kSize / 2, 4, 3), database.at(kSize / 2, 4, 5),
              mask.at(kSize / 2, 4, 3), mask.at(kSize / 2, 4, 5));

  const Matrix<float> none(model.size1(), model.size2(), 0.0f);
  const Marks through_database = clean_and_count(model, none, model, database);
  const Marks through_mask = clean_and_count(model, none, model, mask);
  std::printf("[%s] noiseless: marks %ld through Accept's database, %ld through its mask\n", f.stem.c_str(),
              through_database.marks, through_mask.marks);
  // The tight frame: 1 mark through the finder's database and 1 through its mask (12 where the columns in deep
  // lines are judged by their chunk's profile alone), held at apall's 3.
  EXPECT_LE(through_database.marks, f.tight ? 3 : 0);
  EXPECT_LE(through_mask.marks, f.tight ? 3 : 0);

  Marks family_database, family_mask, free_mask;
  for (int seed = f.first_seed; seed <= f.last_seed; ++seed) {
    SCOPED_TRACE(seed);
    const Matrix<float> with_hits = load(f.stem + std::to_string(seed) + ".fits");
    const Matrix<float> without = load(f.stem + "n" + std::to_string(seed) + ".fits");
    const Matrix<float> hits = difference(with_hits, without);
    family_database += clean_and_count(with_hits, hits, model, database);
    const Marks m = clean_and_count(with_hits, hits, model, mask);
    const Marks free = clean_and_count(without, none, model, mask);
    EXPECT_LE(free.marks, 10);
    std::printf("[%s%d] through the mask: hit pixels %ld, marked %.1f %%, false marks %ld; hit-free twin: marks %ld\n",
                f.stem.c_str(), seed, m.hit_pixels, 100.0 * m.found(), m.false_marks, free.marks);
    family_mask += m;
    free_mask += free;
  }
  std::printf("[%s] through Accept's database: hit pixels %ld, marked %.1f %%, false marks %ld; through its mask: "
              "hit pixels %ld, marked %.1f %%, false marks %ld, marks on the hit-free twins %ld\n",
              f.stem.c_str(), family_database.hit_pixels, 100.0 * family_database.found(),
              family_database.false_marks, family_mask.hit_pixels, 100.0 * family_mask.found(),
              family_mask.false_marks, free_mask.marks);
  EXPECT_GE(family_database.found(), 0.90);
  EXPECT_GE(family_mask.found(), 0.85);
}

// The extraction with cleaning off and on, column by column against the frame without hits: a column departs
// when the difference exceeds 5 sigma of the column's sum (Poisson and read noise of its 13 rows).
class IrafCleanedExtraction : public IrafCosmicRays, public ::testing::WithParamInterface<int> {};

TEST_P(IrafCleanedExtraction, TakesTheHitsOutOfTheSums) {
  const std::string seed = std::to_string(GetParam());
  const auto database = at("database") / "apsk";
  ASSERT_TRUE(testing::extract_rotated_frame(at("skn" + seed + ".fits"), database, at("truth" + seed + ".fits")));
  ASSERT_TRUE(testing::extract_rotated_frame(at("sk" + seed + ".fits"), database, at("raw" + seed + ".fits")));
  ASSERT_TRUE(testing::extract_rotated_frame(at("sk" + seed + ".fits"), database, at("clean" + seed + ".fits"), true));
  const Matrix<float> truth = orders::testing::read_image(at("truth" + seed + ".fits"));
  const Matrix<float> raw = orders::testing::read_image(at("raw" + seed + ".fits"));
  const Matrix<float> clean = orders::testing::read_image(at("clean" + seed + ".fits"));
  ASSERT_EQ(truth.size2(), static_cast<std::size_t>(8));
  long off_raw = 0, off_clean = 0;
  for (std::size_t o = 1; o <= truth.size2(); ++o) {
    int order_raw = 0, order_clean = 0;
    for (std::size_t x = 1; x <= truth.size1(); ++x) {
      const double t = truth(x, o);
      const double sigma =
          std::sqrt(std::max(t, 0.0) + 13.0 * telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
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

INSTANTIATE_TEST_SUITE_P(Seeds, IrafCleanedExtraction, ::testing::Range(1, 9),
                         [](const ::testing::TestParamInfo<int>& info) { return "seed" + std::to_string(info.param); });


// Frames where the cleaner's neighbours are unlike the order's: a dead or a hot detector column through the orders'
// apertures with hits beside it ("dc", the suite's geometry, 8 orders FWHM 5 px), undersampled orders ("f2",
// FWHM 2 px, apall's apertures +-2 px) and narrow orders packed tightly ("tn", 30 orders FWHM 3 px 10 to 18 rows
// apart, the cross-disperser's focal length 337 mm, apall's apertures +-3 px), each with three seeds of mknoise's
// Poisson and read noise, 100 of its hits added alone (40 on "dc"), and the hit-free twins. On "dc" mknoise also puts hits of 400 to 1150 e- (some 15 to 30 sigma of their pixels' noise) 1.7 to
// 2.7 px beside the column (IRAF's column is the frame's row as loaded) where it runs within 3 px of an order's
// centre; the column itself is set after the hits to 0 (seeds 1 and 2) or raised by 3000 e- (seed 3) on the frame
// and its twin alike, both on a bias of 1000 counts.
constexpr int kDefectSeeds = 3;
const std::vector<IrafNoisyFamily>& defect_families() {
  static const std::vector<IrafNoisyFamily> all = {
      {"dc", 250.0, 5000.0, 1, kDefectSeeds},
      {"f2", 250.0, 5000.0, 1, kDefectSeeds, 2.0},
      {"tn", 250.0, 5000.0, 1, kDefectSeeds, 3.0, 0.0, false, 30, 337.0}};
  return all;
}
int defect_orders(const std::string& stem) { return stem == "tn" ? 30 : 8; }
double defect_half(const std::string& stem) { return stem == "f2" ? 2.0 : stem == "tn" ? 3.0 : 6.0; }
// The detector column (the loaded frame's row) of each seed's defect, and whether it is dead (else hot).
constexpr int kDefectRow[kDefectSeeds + 1] = {0, 200, 330, 265};
constexpr bool kDefectDead[kDefectSeeds + 1] = {false, true, true, false};
constexpr float kHotExcess = 3000.0f;
constexpr float kBias = 1000.0f;

class IrafCleanerDefects : public telk::testing::IrafFrameSuite<IrafCleanerDefects> {
 protected:
  struct Placed {
    double x, y;  // the loaded frame's column (along the dispersion) and row
  };
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    std::string apall;
    for (const IrafNoisyFamily& f : defect_families())
      apall += telk::testing::apall_trace_and_extract(f.stem, defect_orders(f.stem), defect_half(f.stem),
                                                      f.stem + "_ap");
    made_ = telk::testing::make_iraf_noisy_copies(dir_->path(), defect_families(), kHits, apall);
    if (made_.exit_code != 0) return;
    // The hits beside each seed's defect column, placed through apall's traces of the noiseless frame.
    const orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / "apdc", kSize);
    std::string script = "noao\nartdata\n";
    for (int s = 1; s <= kDefectSeeds; ++s) {
      const std::string n = std::to_string(s);
      std::vector<Placed>& placed = placed_[s];
      placed.clear();
      const char* redirect = ">";
      for (int o = 1; o <= table.order_count(); ++o)
        for (int x = 6; x <= kSize - 6; ++x) {
          if (std::fabs(table.at(x, o, 4) - kDefectRow[s]) > 3.0f) continue;
          if (!placed.empty() && std::fabs(x - placed.back().x) < 10.0) continue;
          const double side = placed.size() % 2 ? -1.0 : 1.0;
          const double y = kDefectRow[s] + side * (1.7 + 0.5 * static_cast<double>(placed.size() % 3));
          placed.push_back({static_cast<double>(x), y});
          char line[160];
          std::snprintf(line, sizeof line, "print (\"%.2f %d %.0f.\", %s \"dch%s.cr\")\n", y, x,
                        400.0 + 150.0 * static_cast<double>(placed.size() % 6), redirect, n.c_str());
          script += line;
          redirect = ">>";
        }
      script += "mknoise (\"dc" + n + "\", output=\"dch" + n +
                "\", background=0., gain=1., rdnoise=0., poisson=no, seed=1, cosrays=\"dch" + n +
                ".cr\", ncosrays=0, energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
    }
    made_ = telk::testing::run_iraf(script, dir_->path());
  }
  static Matrix<float> load(const std::string& name) { return testing::load_rotated_frame(at(name)); }
  // A raw frame's bias and the defect of seed s on a loaded frame: its row set to 0 (dead) or raised by kHotExcess
  // (hot).
  static void spoil(Matrix<float>& frame, int s) {
    for (std::size_t i = 0; i < frame.size(); ++i) frame.data()[i] += kBias;
    const auto y = static_cast<std::size_t>(kDefectRow[s]);
    for (std::size_t x = 1; x <= frame.size1(); ++x) frame(x, y) = kDefectDead[s] ? 0.0f : frame(x, y) + kHotExcess;
  }
  static orders::ApertureTable apall_table(const std::string& stem) {
    orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / ("ap" + stem), kSize);
    EXPECT_EQ(table.order_count(), defect_orders(stem)) << stem;
    return table;
  }

  static std::vector<Placed> placed_[kDefectSeeds + 1];
};
std::vector<IrafCleanerDefects::Placed> IrafCleanerDefects::placed_[kDefectSeeds + 1];

// A dead or hot column is no reference for the pixels beside it: the hits there are marked as elsewhere, the
// twins keep few marks, and SIMPLE of the cleaned frame at the hits' lines comes within 5 sigma of the twin's.
TEST_F(IrafCleanerDefects, MarksTheHitsBesideADeadOrHotColumn) {
  const orders::ApertureTable table = apall_table("dc");
  const Matrix<float> model = load("dc.fits");
  Marks beside_all, everywhere;
  for (int s = 1; s <= kDefectSeeds; ++s) {
    SCOPED_TRACE(s);
    const std::string n = std::to_string(s);
    Matrix<float> with_hits = load("dch" + n + ".fits");
    Matrix<float> without = load("dcn" + n + ".fits");
    ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kSize));
    spoil(with_hits, s);
    spoil(without, s);
    const Matrix<float> hits = difference(with_hits, without);
    // The pixels a placed hit raised by more than 5 sigma, within 1.5 px of it, and how many were marked.
    Matrix<float> beside(hits.size1(), hits.size2(), 0.0f);
    for (const Placed& p : placed_[s])
      for (long x = std::lround(p.x) - 1; x <= std::lround(p.x) + 1; ++x)
        for (long y = std::lround(p.y) - 2; y <= std::lround(p.y) + 2; ++y)
          if (std::fabs(static_cast<double>(y) - p.y) <= 1.5 && y != kDefectRow[s])
            beside(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = hits(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
    const Marks near = clean_and_count(with_hits, beside, model, table);
    const Marks all = clean_and_count(with_hits, hits, model, table);
    const Marks twin = clean_and_count(without, Matrix<float>(hits.size1(), hits.size2(), 0.0f), model, table);
    std::printf("[dc%d] %s column at row %d, %zu hits beside it: hit pixels %ld, marked %ld (%.1f %%); all hits: %ld, "
                "marked %.1f %%, false marks %ld; hit-free twin: marks %ld\n",
                s, kDefectDead[s] ? "dead" : "hot", kDefectRow[s], placed_[s].size(), near.hit_pixels,
                near.hits_marked, 100.0 * near.found(), all.hit_pixels, 100.0 * all.found(), all.false_marks,
                twin.marks);
    EXPECT_GE(placed_[s].size(), 6u);
    EXPECT_GE(near.hit_pixels, static_cast<long>(placed_[s].size()));
    // Marked as the hits elsewhere: at least nine in ten on every frame. (49 % and 65 % on the dead columns when
    // the dead pixel was its window's minimum; a hot column made 308 marks on its twin. 85.7 %, 88.2 % and 91.8 %
    // when a hit's brightest pixel was judged in its column divided by a level its own light had raised, and the row
    // beside a dead line, above the dead one, was taken for a hot line and never judged.)
    EXPECT_GE(near.found(), 0.9);
    EXPECT_GE(all.found(), 0.9);
    EXPECT_LE(twin.marks, 10);
    beside_all += near;
    everywhere += all;
  }
  std::printf("[dc] hits beside the columns: %ld pixels, marked %.1f %%; all hits: %ld pixels, marked %.1f %%\n",
              beside_all.hit_pixels, 100.0 * beside_all.found(), everywhere.hit_pixels, 100.0 * everywhere.found());
  // As the families' frames together (92.2 % before).
  EXPECT_GE(beside_all.found(), 0.95);
  EXPECT_GE(everywhere.found(), 0.95);
}

// Undersampled orders and narrow orders packed tightly: the hits are found as on the other families, and noise is no
// hit on the hit-free twins.
class IrafCleanerDefectFamily : public IrafCleanerDefects, public ::testing::WithParamInterface<std::size_t> {};
INSTANTIATE_TEST_SUITE_P(Families, IrafCleanerDefectFamily, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return defect_families()[info.param].stem;
                         });

TEST_P(IrafCleanerDefectFamily, LeavesTheTwinsAndMarksTheHits) {
  const IrafNoisyFamily& f = defect_families()[GetParam()];
  const orders::ApertureTable table = apall_table(f.stem);
  const Matrix<float> model = load(f.stem + ".fits");
  Marks family;
  for (int s = f.first_seed; s <= f.last_seed; ++s) {
    SCOPED_TRACE(s);
    const std::string n = std::to_string(s);
    const Matrix<float> with_hits = load(f.stem + n + ".fits");
    const Matrix<float> without = load(f.stem + "n" + n + ".fits");
    ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kSize));
    const Marks m = clean_and_count(with_hits, difference(with_hits, without), model, table);
    const Marks twin = clean_and_count(without, Matrix<float>(model.size1(), model.size2(), 0.0f), model, table);
    std::printf("[%s%d] hit pixels %ld, marked %ld (%.1f %%), false marks %ld; hit-free twin: marks %ld (%ld inside "
                "the apertures), flux changed by %.2e\n",
                f.stem.c_str(), s, m.hit_pixels, m.hits_marked, 100.0 * m.found(), m.false_marks, twin.marks,
                twin.false_marks, twin.change / twin.flux);
    EXPECT_GT(m.hit_pixels, 20);
    EXPECT_GE(m.found(), 0.9);
    // At most 10 marks on a hit-free twin, as on the other families (8 to 18 on "f2" and 45 to 55 on "tn" when a
    // column was scaled against the chunk's median profile without moving it to the column's centre: a narrow
    // order's flanks change by tens of per cent over a chunk, and the column's peak then stood out).
    EXPECT_LE(twin.marks, 10);
    EXPECT_LT(std::fabs(twin.change / twin.flux), 1e-4);
    // Few false marks on the frames with hits (25 to 47 on "f2", 82 to 107 on "tn" before).
    EXPECT_LE(m.false_marks, 20);
    family += m;
  }
  std::printf("[%s] %d frames: hit pixels %ld, marked %.1f %%; false marks %ld\n", f.stem.c_str(),
              f.last_seed - f.first_seed + 1, family.hit_pixels, 100.0 * family.found(), family.false_marks);
  EXPECT_GE(family.found(), 0.95);
  EXPECT_LE(family.false_marks * 10, family.hits_marked);  // fewer than one false mark in ten
}

// SIMPLE of the undersampled orders against the flux the orders' Gaussian profiles put between the aperture's edges
// (each line's flux, centre and width measured on the noiseless frame), beside apsum's.
TEST_F(IrafCleanerDefects, SumsUndersampledOrdersAsTheirProfilesHoldThem) {
  for (const std::string stem : {"f2", "dc"}) {
  SCOPED_TRACE(stem);
  const orders::ApertureTable table = apall_table(stem);
  const Matrix<float> model = load(stem + ".fits");
  // The analytic flux of each order between its aperture's edges.
  std::vector<double> analytic(9, 0.0);
  for (int o = 1; o <= 8; ++o)
    for (int x = 1; x <= kSize; ++x) {
      const double low = table.at(x, o, 3) - 0.5, high = table.at(x, o, 5) + 0.5;
      const long c = std::lround(0.5 * (low + high));
      double w = 0.0, m1 = 0.0, m2 = 0.0;
      for (long y = std::max(1L, c - 6); y <= std::min<long>(kSize, c + 6); ++y) {
        const double v = model(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
        w += v;
        m1 += v * static_cast<double>(y);
        m2 += v * static_cast<double>(y) * static_cast<double>(y);
      }
      if (!(w > 0.0)) continue;
      const double mu = m1 / w;
      // A Gaussian integrated over pixels has the Gaussian's variance plus a pixel's 1/12.
      const double sigma = std::sqrt(std::max(m2 / w - mu * mu - 1.0 / 12.0, 0.01)) * std::sqrt(2.0);
      analytic[static_cast<std::size_t>(o)] += w * 0.5 * (std::erf((high - mu) / sigma) - std::erf((low - mu) / sigma));
    }
  const Matrix<float> apsum = orders::testing::read_image(at(stem + "_ap.fits"));
  ASSERT_EQ(apsum.size2(), 8u);
  for (int s = 0; s <= kDefectSeeds; ++s) {
    SCOPED_TRACE(s);
    const std::string frame = s == 0 ? stem : stem + "n" + std::to_string(s);
    ASSERT_TRUE(testing::extract_rotated_frame(at(frame + ".fits"), at("database") / ("ap" + stem), at(frame + "_s.fits")));
    const Matrix<float> ours = orders::testing::read_image(at(frame + "_s.fits"));
    ASSERT_EQ(ours.size2(), 8u);
    for (int o = 1; o <= 8; ++o) {
      double simple = 0.0, iraf = 0.0;
      for (int x = 1; x <= kSize; ++x) {
        simple += ours(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
        iraf += apsum(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
      }
      const double a = analytic[static_cast<std::size_t>(o)];
      std::printf("[%s] order %d: SIMPLE over the analytic flux between the aperture's edges %.4f (apsum of the "
                  "noiseless frame %.4f)\n", frame.c_str(), o, simple / a, iraf / a);
      if (s == 0) {
        EXPECT_NEAR(iraf / a, 1.0, 0.01);  // the judge itself
      }
      EXPECT_NEAR(simple / a, 1.0, 0.01);
    }
  }
}
}

}  // namespace
}  // namespace telk::extraction
