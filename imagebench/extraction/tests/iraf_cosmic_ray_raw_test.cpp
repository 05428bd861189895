// The cosmic-ray cleaner on raw 16-bit frames IRAF wrote (BITPIX 16, BZERO 32768, as a detector's controller writes
// them) with a bad detector column through the orders: mkechelle's 8 orders of the suite's geometry (FWHM 5 px,
// peaks of some 1000 e-), mknoise's Poisson and read noise (5 e-, seeds 1 to 6, every seed kept) as the hit-free
// twins, and hits mknoise adds alone 1.7 to 2.7 px beside the column where it runs within 3 px of an order's centre
// (400 to 1150 e-). Then, on the frame and its twin alike, a bias of 1000 counts (imarith), the column (the frame's
// row as loaded with the rotate flag) replaced by imreplace: zeros on seeds 1, 2, 4 and 6, a column stuck at 300
// counts (below the bias) on seeds 3 and 5, and chpixtype writes both as unsigned 16-bit integers. The apertures are
// apall's traces of the noiseless frame (+-6 px).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/iraf_frame_suite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction::raw_frames {  // a unity build joins this file to the cleaner's other tests
namespace {

constexpr int kSize = 512, kSeeds = 6;
// The bad column of each seed (IRAF's column, the loaded frame's row) and the counts imreplace puts there.
constexpr int kBadRow[kSeeds + 1] = {0, 200, 330, 300, 170, 250, 280};
constexpr int kBadValue[kSeeds + 1] = {0, 0, 0, 300, 0, 300, 0};
constexpr int kBias = 1000;

struct Placed {
  double x, y;  // the loaded frame's column (along the dispersion) and row
  bool inside;  // its brightest pixel inside an aperture
};

class IrafRawFrames : public telk::testing::IrafFrameSuite<IrafRawFrames> {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::make_iraf_noisy_copies(dir_->path(), {{"rw", 250.0, 5000.0, 1, kSeeds}}, 0,
                                                  telk::testing::apall_trace_and_extract("rw", 8, 6.0, "rw_ap"));
    if (made_.exit_code != 0) return;
    const orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / "aprw", kSize);
    std::string hits = "noao\nartdata\n", raw = "images\nimutil\n";
    for (int s = 1; s <= kSeeds; ++s) {
      const std::string n = std::to_string(s);
      std::vector<Placed>& placed = placed_[s];
      placed.clear();
      const char* redirect = ">";
      for (int o = 1; o <= table.order_count(); ++o)
        for (int x = 6; x <= kSize - 6; ++x) {
          if (std::fabs(table.at(x, o, 4) - kBadRow[s]) > 3.0f) continue;
          if (!placed.empty() && std::fabs(x - placed.back().x) < 10.0) continue;
          const double side = placed.size() % 2 ? -1.0 : 1.0;
          const double y = kBadRow[s] + side * (1.7 + 0.5 * static_cast<double>(placed.size() % 3));
          placed.push_back({static_cast<double>(x), y, table.at(x, o, 3) <= y && y <= table.at(x, o, 5)});
          char line[160];
          std::snprintf(line, sizeof line, "print (\"%.2f %d %.0f.\", %s \"rwh%s.cr\")\n", y, x,
                        400.0 + 150.0 * static_cast<double>(placed.size() % 6), redirect, n.c_str());
          hits += line;
          redirect = ">>";
        }
      hits += "mknoise (\"rwn" + n + "\", output=\"rwh" + n +
              "\", background=0., gain=1., rdnoise=0., poisson=no, seed=1, cosrays=\"rwh" + n +
              ".cr\", ncosrays=0, energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
      for (const std::string which : {"rwh", "rwn"}) {
        const std::string name = which + n;
        raw += "imarith (\"" + name + "\", \"+\", " + std::to_string(kBias) + ".,  \"" + name + "b\", verbose=no)\n";
        raw += "imreplace (\"" + name + "b[" + std::to_string(kBadRow[s]) + ",*]\", " + std::to_string(kBadValue[s]) +
               ".)\n";
        raw += "chpixtype (\"" + name + "b\", \"" + name + "u\", \"ushort\", verbose=no)\n";
      }
    }
    made_ = telk::testing::run_iraf(hits + "bye\nbye\n" + raw + "bye\nbye\n", dir_->path());
  }
  static Matrix<float> load(const std::string& name) { return testing::load_rotated_frame(at(name)); }
  static std::vector<Placed> placed_[kSeeds + 1];
};
std::vector<Placed> IrafRawFrames::placed_[kSeeds + 1];

// The header of a frame as written: its first block.
std::string first_block(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string block(2880, ' ');
  in.read(block.data(), 2880);
  return block;
}

struct Verdict {
  int hits = 0;          // placed hits whose brightest pixel a hit raised by more than 5 sigma of its noise
  int hits_marked = 0;   // of those, with that pixel marked
  long hit_pixels = 0;   // pixels within 1.5 px of a placed hit (off the bad row) it raised by more than 5 sigma
  long pixels_marked = 0;
  long marks = 0;        // all marks
};

Verdict clean_and_judge(Matrix<float> pixels, const Matrix<float>& hits, const std::vector<Placed>& placed,
                        const Matrix<float>& model, const orders::ApertureTable& table, int bad_row) {
  std::int16_t chunk_limit = 0;
  CleanRequest rq = testing::cleaning_as_settings_start(pixels, table, chunk_limit);
  testing::RecordingRunView view;
  rq.view = &view;
  ResultOf<CleanOutcome> out = CleanCosmicRayHits(rq);
  EXPECT_TRUE(out.ok()) << out.message();
  Verdict v;
  if (!out.ok()) return v;
  const Matrix<std::uint8_t>& bad = out->bad;
  for (std::size_t i = 0; i < bad.size(); ++i) v.marks += bad.data()[i] != 0;
  auto noise = [&](long x, long y) {
    return std::sqrt(static_cast<double>(model(static_cast<std::size_t>(x), static_cast<std::size_t>(y))) +
                     telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
  };
  for (const Placed& p : placed) {
    long top_x = 0, top_y = 0;
    float top = 0.0f;
    for (long x = std::lround(p.x) - 1; x <= std::lround(p.x) + 1; ++x)
      for (long y = std::lround(p.y) - 2; y <= std::lround(p.y) + 2; ++y) {
        if (y == bad_row || std::fabs(static_cast<double>(y) - p.y) > 1.5) continue;
        const float h = hits(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
        const bool marked = bad(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) != 0;
        if (h > 5.0 * noise(x, y)) {
          ++v.hit_pixels;
          v.pixels_marked += marked;
        }
        if (h > top) {
          top = h;
          top_x = x;
          top_y = y;
        }
      }
    if (!p.inside || top_x == 0 || !(top > 5.0 * noise(top_x, top_y))) continue;
    ++v.hits;
    v.hits_marked += bad(static_cast<std::size_t>(top_x), static_cast<std::size_t>(top_y)) != 0;
  }
  return v;
}

// A bad column is no data: the hits beside it are marked as hits elsewhere, and the hit-free twin keeps as few marks as
// any hit-free frame. (Seed 3's column at row 300 crosses order 8's window over its first twenty lines only, where the
// order's centre moves by a row: taken there for no detector line, its 300 counts were the window's minimum, and the
// twin took 14 marks beside it, and 0, 0, 1, 1 and 0 on the other seeds; now 0, 0, 2, 1, 1 and 1 on seeds 1 to 6. The
// hits beside the columns: 14 of 14, 6 of 7, 12 of 13, 14 of 14, 14 of 14 and 10 of 10 marked, before and now; the two
// left are hits of some 190 counts on an order's peak of some 1000 e- over the bias, left alike where the column is not
// bad. Their pixels: 48 of 50, 16 of 17, 42 of 44, 53 of 56, 52 of 53 and 34 of 34 marked, 49 of 50 on seed 1 before.)
TEST_F(IrafRawFrames, MarksTheHitsBesideABadColumnOfARawFrame) {
  const orders::ApertureTable table = orders::testing::read_rotated_database(at("database") / "aprw", kSize);
  ASSERT_EQ(table.order_count(), 8);
  const Matrix<float> model = load("rw.fits");
  int hits = 0, hits_marked = 0;
  for (int s = 1; s <= kSeeds; ++s) {
    SCOPED_TRACE(s);
    const std::string n = std::to_string(s);
    const std::string header = first_block(at("rwh" + n + "u.fits"));
    ASSERT_NE(header.find("BITPIX  =                   16"), std::string::npos) << header;
    ASSERT_NE(header.find("BZERO   =           3.276800E4"), std::string::npos) << header;  // as IRAF writes 32768
    const Matrix<float> with_hits = load("rwh" + n + "u.fits");
    const Matrix<float> without = load("rwn" + n + "u.fits");
    ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kSize));
    ASSERT_EQ(without.size1(), static_cast<std::size_t>(kSize));
    // The frame as written: the bias on the order's faint edges, the bad column's counts.
    EXPECT_EQ(with_hits(256, static_cast<std::size_t>(kBadRow[s])), static_cast<float>(kBadValue[s]));
    Matrix<float> alone(with_hits.size1(), with_hits.size2(), 0.0f);
    for (std::size_t i = 0; i < alone.size(); ++i) alone.data()[i] = with_hits.data()[i] - without.data()[i];
    const Verdict v = clean_and_judge(with_hits, alone, placed_[s], model, table, kBadRow[s]);
    const Verdict twin = clean_and_judge(without, Matrix<float>(model.size1(), model.size2(), 0.0f), {}, model, table,
                                         kBadRow[s]);
    std::printf("[rw%d] column %d at %d counts: %zu hits placed beside it, %d inside the apertures: %d marked; hit "
                "pixels %ld, marked %ld; all marks %ld; hit-free twin: marks %ld\n",
                s, kBadRow[s], kBadValue[s], placed_[s].size(), v.hits, v.hits_marked, v.hit_pixels, v.pixels_marked,
                v.marks, twin.marks);
    EXPECT_GE(v.hits, 4);
    EXPECT_GE(v.hits_marked, v.hits - 1);
    EXPECT_GE(v.pixels_marked * 10, v.hit_pixels * 9);
    EXPECT_LE(twin.marks, 10);
    hits += v.hits;
    hits_marked += v.hits_marked;
  }
  std::printf("[rw] hits beside the bad columns: %d, marked %d\n", hits, hits_marked);
  EXPECT_GE(hits_marked * 20, hits * 19);
}

}  // namespace
}  // namespace telk::extraction::raw_frames
