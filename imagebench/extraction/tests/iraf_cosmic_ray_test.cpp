// The cosmic-ray cleaner on frames IRAF made: mkechelle's 8 orders on 512 x 512 pixels (FWHM 5), apall's traced
// apertures as the mask, and mknoise copies with Poisson and read noise and cosmic rays of up to 30000 electrons
// (radius 0.7). The cosmic rays alone are known: mknoise puts the same list of events onto a noiseless copy. The
// frames are loaded as made, with the rotate flag (dispersion along the file's second axis).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::run_iraf;
using telk::testing::ScratchDir;

constexpr int kCopies = 3;

std::string make_frames() {
  std::string s =
      "noao\nartdata\n"
      "mkechelle (\"ech\", ncols=512, nlines=512, norders=8, width=5., make=yes, list=no, comments=no)\n";
  for (int i = 1; i <= kCopies; ++i) {
    const std::string n = std::to_string(i);
    s += "imcopy (\"ech\", \"c" + n + "\", verbose=no)\n"
         "mknoise (\"c" + n + "\", background=100., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(10 + i) +
         ", ncosrays=100, energy=30000., radius=0.7, comments=no, cosrays=\"c" + n + ".cr\")\n"
         "imcopy (\"ech\", \"r" + n + "\", verbose=no)\n"
         "mknoise (\"r" + n + "\", background=0., gain=1., rdnoise=0., poisson=no, ncosrays=0, comments=no, "
         "cosrays=\"c" + n + ".cr\")\n";
  }
  s += "imred\nechelle\n"
       "apall (\"ech\", output=\"\", apertures=\"\", references=\"\", interactive=no, find=yes, recenter=yes, "
       "resize=no, edit=no, trace=yes, fittrace=no, extract=no, review=no, nfind=8, lower=-5., upper=5., "
       "t_function=\"chebyshev\", t_order=4, b_sample=\"-10:-6,6:10\")\n";
  return s;
}

Matrix<float> load(const std::filesystem::path& path) {
  imagebench::FitsModule fits([](std::string_view) {});
  imagebench::FitsImageReader reader;
  ResultOf<imagebench::LoadedImage> loaded = imagebench::LoadFitsImage(fits, reader, path, true, true);
  EXPECT_TRUE(loaded.ok()) << loaded.message();
  return loaded.ok() ? loaded->pixels : Matrix<float>();
}

struct Counts {
  long cosmic = 0;  // pixels of the orders' windows that a cosmic ray raised by more than 50 electrons
  long found = 0;   // of them, marked
  long false_marks = 0;  // marked pixels no cosmic ray touched
  long marks = 0;
  long edge_marks = 0;   // marks on the first or last row of an order's window
};

// The cleaner's rows y1..y2 of order i at column x, as it takes them from the mask.
std::pair<int, int> window_rows(const orders::ApertureTable& t, int i, int x) {
  const int d_low = static_cast<int>(std::trunc(t.at(1, i, 4) - t.at(1, i, 3)));
  const int d_high = static_cast<int>(std::trunc(t.at(1, i, 5) - t.at(1, i, 4))) + 1;
  return {static_cast<int>(std::trunc(t.at(x, i, 4) - static_cast<float>(d_low))),
          static_cast<int>(std::trunc(static_cast<float>(d_high) + t.at(x, i, 4)))};
}

bool in_window(const orders::ApertureTable& t, int x, int y) {
  for (int i = 1; i <= t.order_count(); ++i) {
    const auto [y1, y2] = window_rows(t, i, x);
    if (y >= y1 && y <= y2) return true;
  }
  return false;
}

// On the first or last of those rows: there the minimum subtracted from every column leaves 0 in each column
// whose minimum lies on that row.
bool on_window_edge(const orders::ApertureTable& t, int x, int y) {
  for (int i = 1; i <= t.order_count(); ++i) {
    const auto [y1, y2] = window_rows(t, i, x);
    if (y == y1 || y == y2) return true;
  }
  return false;
}

Counts clean(Matrix<float> pixels, const Matrix<float>* rays, const Matrix<float>& plain,
             const orders::ApertureTable& table, double sigma) {
  std::int16_t limit = 200;
  CleanRequest rq;
  rq.pixels = &pixels;
  rq.table = &table;
  rq.chunk_limit = &limit;
  rq.sigma = sigma;
  auto out = CleanCosmicRayHits(rq);
  EXPECT_TRUE(out.ok()) << out.message();
  Counts c;
  if (!out.ok()) return c;
  for (std::size_t y = 1; y <= pixels.size2(); ++y)
    for (std::size_t x = 1; x <= pixels.size1(); ++x) {
      const bool marked = out->bad(x, y) != 0;
      const float ray = rays ? (*rays)(x, y) - plain(x, y) : 0.0f;
      c.marks += marked;
      if (marked && on_window_edge(table, static_cast<int>(x), static_cast<int>(y))) ++c.edge_marks;
      if (ray > 50 && in_window(table, static_cast<int>(x), static_cast<int>(y))) {
        ++c.cosmic;
        c.found += marked;
      }
      if (marked && ray <= 0) ++c.false_marks;
    }
  return c;
}

TEST(IrafCosmicRays, TheCleanerOnMkechelleFramesWithMknoiseCosmicRays) {
  TELK_REQUIRE_PEER("irafcl");
  ScratchDir dir;
  auto made = run_iraf(make_frames(), dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const Matrix<float> plain = load(dir / "ech.fits");
  ASSERT_EQ(plain.size1(), 512u);

  orders::MaskReadSettings s;
  s.image_width = 512;
  s.image_height = 512;
  s.rotated = true;
  orders::ApertureTable table;
  orders::testing::RecordingView view;
  ASSERT_TRUE(orders::ReadMaskFile((dir / "database" / "apech").string(), table, s, false, false, view).ok);
  ASSERT_EQ(table.order_count(), 8);

  std::ostringstream report;
  const Counts noiseless = clean(plain, nullptr, plain, table, 3.0);
  report << "noiseless: " << noiseless.marks << " marks, " << noiseless.edge_marks << " on a window's edge row";
  // A noiseless frame is marked only where the clipped statistics force it: on a window's edge row most columns
  // of a chunk hold 0 after their minimum is subtracted, the clipping peels off the few that do not until sigma
  // is 0, and then every value above 0 stands strictly above the threshold mean + k x 0.
  EXPECT_EQ(noiseless.marks, noiseless.edge_marks);
  EXPECT_LT(noiseless.marks, 20);
  long cosmic = 0, found = 0, false_marks = 0;
  for (int i = 1; i <= kCopies; ++i) {
    const std::string n = std::to_string(i);
    const Matrix<float> noisy = load(dir / ("c" + n + ".fits"));
    const Matrix<float> rays = load(dir / ("r" + n + ".fits"));
    const Counts c = clean(noisy, &rays, plain, table, 3.0);
    report << "; copy " << i << ": " << c.found << " of " << c.cosmic << " cosmic-ray pixels marked, "
           << c.false_marks << " false marks";
    cosmic += c.cosmic;
    found += c.found;
    false_marks += c.false_marks;
  }
  std::printf("%s\n", report.str().c_str());
  RecordProperty("counts", report.str());
  // Chunks are as short as the orders' tilt makes them (a new chunk starts where the centre crosses a whole
  // row), and in a chunk of n columns one outlier stands at most (n - 1) / sqrt(n) sigma above the mean: at
  // k = 3 a chunk needs 11 columns before any single hit can be marked. With apall's apertures read as
  // aperture edges (windows half a row inside low and high) about a third of the hits are found.
  ASSERT_GT(cosmic, 300);
  EXPECT_GE(found, cosmic / 4);
  // Noise alone passes the threshold in well under 1 % of the windows' pixels (8 orders x 512 columns x 12 rows).
  EXPECT_LT(false_marks, kCopies * 8 * 512 * 12 / 100);
}

}  // namespace
}  // namespace telk::extraction
