// The cosmic-ray cleaner where an order is darkest or cut: hits in the cores of deep absorption lines and hits in
// the part of an aperture that a frame's edge cuts, on frames IRAF made (256 columns across the orders, 512 lines
// along them, dispersion along the lines, loaded with the rotate flag):
//   "w10", "w30"  6 orders about 32 rows apart, "t10", "t30" 12 orders about 13.5 rows apart (FWHM 5 px, peaks of
//                 60 to 400 e-), each crossed every 5 A by absorption lines 0.3 A wide whose cores fall to 10 % or
//                 30 % of the continuum (mkechelle with a line list); "n10" 16 orders 9 to 11 rows apart with 10 %
//                 cores;
//   "ex"          8 orders of a steep echelle (about 0.08 px per px, peaks of 150 to 1000 e-) cut out of a wider
//                 frame so that order 1 leaves the frame over its first ninety lines (apall's trace of it is lost
//                 there and extrapolated; its aperture reaches past the frame's first column).
// mknoise makes a hit-free twin of each (Poisson noise, read noise 5 e-; of the line families seeds 1 to 4, of "ex"
// seed 1) and then adds hits of its own at places the test chooses from the noiseless frame and apall's traces: on
// the line families one in every deep core at the order's centre and as many in the continuum beside them, of 600
// and 1200 e- in turn, alike on every seed's twin; on "ex" five of 2000 to 4000 e- in order 1's rows inside the
// frame where its aperture is cut. The frame with hits less its twin is the hits alone. The cleaning runs with the
// extraction's settings as they start (NOISE not given).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/iraf_frame_suite.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace cleaner_edges {  // a unity build joins this file to the cleaner's other tests
namespace {

constexpr int kLines = 512;    // along the dispersion: the image's columns as held
constexpr int kColumns = 256;  // across the orders: its rows as held
constexpr int kSeeds = 4;      // mknoise's seeds of the line families' twins (seed 1's frames with apall's cleaning)

struct Family {
  std::string stem;
  int orders;
  double half;   // apall's aperture edges -half..half
  double depth;  // the line cores' level in parts of the continuum; 0: no lines (the cut frame)
  int lines_beyond = 0;      // at most: lines whose core took a hit beyond 5 sigma of the twin once cleaned
  long noiseless_marks = 3;  // at most, on the noiseless frame
  long beside_lines = 2;     // at most, on the noiseless frame and the twin together
};
const std::vector<Family>& line_families() {
  static const std::vector<Family> all = {
      {"w10", 6, 6.0, 0.1, 0}, {"w30", 6, 6.0, 0.3, 0}, {"t10", 12, 5.0, 0.1, 0}, {"t30", 12, 5.0, 0.3, 0},
      // Orders 9 to 11 rows apart, whose judged windows reach the neighbours' peaks: on the noiseless frame the
      // neighbours' light at a dark column's edge rows gave 514 marks (412 beside the cores, 9 on the twin) when
      // such a column was divided by no less than half its chunk's typical mean, 887 (782, 36) divided by its own
      // mean alone; now 394 (275, 0), held there.
      {"n10", 16, 4.0, 0.1, 0, 400, 300}};
  return all;
}
const Family kCut{"ex", 8, 6.0, 0.0};

// mkechelle's line of a line family (the line list "core<depth>.txt" made beforehand).
std::string mkechelle_line(const Family& f) {
  const char* cross = f.stem[0] == 'w' ? "830., xc=140." : f.stem[0] == 't' ? "350." : "260.";
  char line[400];
  std::snprintf(line, sizeof line,
                "mkechelle (\"%s\", ncols=%d, nlines=%d, norders=%d, width=5., continuum=2000., f=250., cf=%s, "
                "lines=\"core%.0f.txt\", make=yes, list=no, comments=no)\n",
                f.stem.c_str(), kColumns, kLines, f.orders, cross, f.depth * 100.0);
  return line;
}

// apall's trace of the noiseless frame, and its extraction of the hit-free twin through those apertures as they
// stand.
std::string apall_lines(const Family& f) {
  return telk::testing::apall_trace_and_extract(f.stem, f.orders, f.half, f.stem + "_ap") +
         "apall (\"" + f.stem + "n1\", output=\"" + f.stem + "n1_ap\", apertures=\"\", references=\"" + f.stem +
         "\", format=\"echelle\", profiles=\"\", interactive=no, extras=no, review=no, background=\"none\", "
         "weights=\"none\", clean=no, nsubaps=1, find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, "
         "extract=yes)\n";
}

std::string frames_script() {
  std::string s = "noao\nartdata\n";
  for (const char* depth : {"10", "30"})
    s += std::string("for (i = 0; i < 800; i += 1) print (4000. + 5. * i, \" -0.") + (depth[0] == '1' ? "9" : "7") +
         " 0.3\", >> \"core" + depth + ".txt\")\n";
  for (const Family& f : line_families()) s += mkechelle_line(f);
  s += "mkechelle (\"exf\", ncols=512, nlines=512, norders=8, width=5., continuum=5000., f=250., make=yes, "
       "list=no, comments=no)\n"
       "bye\nbye\nimages\nimutil\n"
       "imcopy (\"exf[150:405,*]\", \"ex\", verbose=no)\n"
       "imdelete (\"exf\", verify=no)\n"
       "bye\nimcoords\nwcsreset (\"ex\", \"physical\", verbose=no)\n"
       "bye\nbye\nnoao\nartdata\n";
  std::vector<Family> all = line_families();
  all.push_back(kCut);
  for (const Family& f : all)
    s += "mknoise (\"" + f.stem + "\", output=\"" + f.stem +
         "n1\", background=0., gain=1., rdnoise=5., poisson=yes, seed=1, cosrays=\"\", ncosrays=0, comments=no)\n";
  for (const Family& f : line_families())
    for (int seed = 2; seed <= kSeeds; ++seed)
      s += "mknoise (\"" + f.stem + "\", output=\"" + f.stem + "n" + std::to_string(seed) +
           "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seed) +
           ", cosrays=\"\", ncosrays=0, comments=no)\n";
  s += "bye\nbye\n";
  for (const Family& f : all) s += apall_lines(f);
  return s;
}

// A hit mknoise adds: the image's column (along the dispersion) and row (across) as held, and its energy [e-].
struct Hit {
  double x, y, energy;
  bool core;  // in a deep line's core (else in the continuum or, on "ex", in the cut aperture)
};

class IrafCleanerEdges : public telk::testing::IrafFrameSuite<IrafCleanerEdges> {
 protected:
  static void SetUpTestSuite() {
    dir_ = telk::testing::iraf_scratch_dir();
    if (!dir_) return;
    made_ = telk::testing::run_iraf_once(frames_script(), dir_->path());
    if (made_.exit_code != 0) return;
    // The hits, placed from the noiseless frames and apall's traces, added to the twins by mknoise.
    std::string script = "noao\nartdata\n";
    hits_.clear();
    std::vector<Family> all = line_families();
    all.push_back(kCut);
    for (const Family& f : all) {
      const std::vector<Hit> hits = f.depth > 0.0 ? place_line_hits(f) : place_cut_hits(f);
      hits_.push_back(hits);
      const char* redirect = ">";
      for (const Hit& h : hits) {
        char line[160];
        // IRAF's column is the row as held, its line the column.
        std::snprintf(line, sizeof line, "print (\"%.2f %.2f %.0f.\", %s \"%sh1.cr\")\n", h.y, h.x, h.energy,
                      redirect, f.stem.c_str());
        script += line;
        redirect = ">>";
      }
      for (int seed = 1; seed <= (f.depth > 0.0 ? kSeeds : 1); ++seed)
        script += "mknoise (\"" + f.stem + "n" + std::to_string(seed) + "\", output=\"" + f.stem + "h" +
                  std::to_string(seed) + "\", background=0., gain=1., rdnoise=0., poisson=no, seed=1, cosrays=\"" +
                  f.stem + "h1.cr\", ncosrays=0, energy=30000., radius=0.7, ar=1., pa=0., comments=no)\n";
    }
    // apall's own cleaning (variance weights, the detector's read noise and gain, its rejection limits as they
    // start) of each line family's frame with hits and of its twin, through the noiseless frame's apertures.
    script += "bye\nbye\nnoao\ntwodspec\napextract\n";
    for (const Family& f : line_families())
      for (const char* which : {"h1", "n1"})
        script += "apall (\"" + f.stem + which + "\", output=\"" + f.stem + which + "_apc\", apertures=\"\", references=\"" +
                  f.stem + "\", format=\"echelle\", profiles=\"\", interactive=no, extras=no, review=no, "
                  "background=\"none\", weights=\"variance\", clean=yes, readnoise=\"5.\", gain=\"1.\", nsubaps=1, "
                  "find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes)\n";
    made_ = telk::testing::run_iraf(script, dir_->path());
  }
  static Matrix<float> load(const std::string& name) { return testing::load_rotated_frame(at(name)); }
  static orders::ApertureTable table_of(const Family& f) {
    orders::MaskReadSettings s;
    s.image_width = kLines;
    s.image_height = kColumns;
    s.rotated = true;
    orders::ApertureTable table;
    orders::testing::RecordingView view;
    EXPECT_TRUE(orders::ReadMaskFile((at("database") / ("ap" + f.stem)).string(), table, s, false, false, view).ok);
    EXPECT_EQ(table.order_count(), f.orders) << f.stem;
    return table;
  }

  // The noiseless order's level at its centre's row, column by column, over the highest level within 15 columns:
  // an absorption line's core is a local minimum of it.
  static std::vector<double> relative_level(const Matrix<float>& model, const orders::ApertureTable& table, int o) {
    std::vector<double> level(kLines + 1, 0.0), relative(kLines + 1, 0.0);
    for (int x = 1; x <= kLines; ++x) {
      const long row = std::lround(table.at(x, o, 4));
      if (row >= 1 && row <= kColumns)
        level[static_cast<std::size_t>(x)] = model(static_cast<std::size_t>(x), static_cast<std::size_t>(row));
    }
    for (int x = 1; x <= kLines; ++x) {
      double top = 0.0;
      for (int t = std::max(1, x - 15); t <= std::min(kLines, x + 15); ++t)
        top = std::max(top, level[static_cast<std::size_t>(t)]);
      relative[static_cast<std::size_t>(x)] = top > 0.0 ? level[static_cast<std::size_t>(x)] / top : 1.0;
    }
    return relative;
  }

  // A hit in every deep core (its level within 0.05 of the family's depth) at the order's centre, and as many in the
  // continuum (at least 0.85 of the highest level nearby over 9 columns: the blaze slopes), 8 columns or more from a
  // core and 20 from each other; 600 and 1200 e- in turn.
  static std::vector<Hit> place_line_hits(const Family& f) {
    const Matrix<float> model = load(f.stem + ".fits");
    const orders::ApertureTable table = table_of(f);
    std::vector<Hit> hits;
    for (int o = 1; o <= table.order_count(); ++o) {
      const std::vector<double> r = relative_level(model, table, o);
      std::vector<int> cores, plain;
      for (int x = 8; x <= kLines - 8; ++x)
        if (r[static_cast<std::size_t>(x)] < r[static_cast<std::size_t>(x - 1)] &&
            r[static_cast<std::size_t>(x)] <= r[static_cast<std::size_t>(x + 1)] &&
            r[static_cast<std::size_t>(x)] <= f.depth + 0.05)
          cores.push_back(x);
      for (int x = 8; x <= kLines - 8 && plain.size() < cores.size(); ++x) {
        bool flat = true;
        for (int t = x - 4; t <= x + 4; ++t) flat = flat && r[static_cast<std::size_t>(t)] >= 0.85;
        for (int c : cores) flat = flat && std::abs(c - x) >= 8;
        if (flat && (plain.empty() || x - plain.back() >= 20)) plain.push_back(x);
      }
      for (std::size_t k = 0; k < cores.size(); ++k)
        hits.push_back({static_cast<double>(cores[k]), table.at(cores[k], o, 4), k % 2 ? 1200.0 : 600.0, true});
      for (std::size_t k = 0; k < plain.size(); ++k)
        hits.push_back({static_cast<double>(plain[k]), table.at(plain[k], o, 4), k % 2 ? 1200.0 : 600.0, false});
    }
    return hits;
  }

  // Hits of 2000 e- and more (500 more each) in order 1's rows inside the frame where its aperture reaches past the
  // first row, 16 columns apart, at rows 1.3 to 3.3 (or its centre's, when that is inside).
  static std::vector<Hit> place_cut_hits(const Family& f) {
    const orders::ApertureTable table = table_of(f);
    std::vector<Hit> hits;
    for (int x = 3; x <= kLines && hits.size() < 12; x += 16) {
      if (!(table.at(x, 1, 3) < 1.0f && table.at(x, 1, 5) >= 4.0f)) continue;
      const double row = std::max(1.3 + static_cast<double>(hits.size() % 3), static_cast<double>(table.at(x, 1, 4)));
      hits.push_back({static_cast<double>(x), std::min(row, table.at(x, 1, 5) - 0.5),
                      2000.0 + 500.0 * static_cast<double>(hits.size()), false});
    }
    return hits;
  }

  static std::vector<std::vector<Hit>> hits_;  // by family, line_families() then kCut
};
std::vector<std::vector<Hit>> IrafCleanerEdges::hits_;

struct Count {
  long hit_pixels = 0;   // pixels the extraction sums that a hit raised by more than 5 sigma of their noise
  long marked = 0;       // of those, marked
  long hits = 0;         // hits whose brightest pixel is such a pixel
  long hits_marked = 0;  // of those, with that pixel marked
  double found() const { return hit_pixels ? static_cast<double>(marked) / static_cast<double>(hit_pixels) : 0.0; }
  double hits_found() const { return hits ? static_cast<double>(hits_marked) / static_cast<double>(hits) : 0.0; }
};
struct Verdict {
  Count core, continuum;  // hit pixels by the hit that made them (within 2 px of it)
  long edges = 0;         // hit pixels (as Count's) marked or beside a marked pixel (the eight around it)
  long edges_marked = 0;  // of those, marked
  double edges_found() const { return edges ? static_cast<double>(edges_marked) / static_cast<double>(edges) : 0.0; }
  long false_marks = 0;   // marked pixels the extraction sums that a hit raised by less than 1 sigma
  long marks = 0;         // all marks
  long beside_lines = 0;  // marks within 3 columns of a deep core of an order and 8 rows of its centre
  Matrix<float> cleaned;
};

// Cleans `pixels` through `table` with the extraction's settings as they start and counts against the hits alone
// (`hits`, zero on a hit-free frame), their places and the noiseless model.
Verdict clean_and_judge(Matrix<float> pixels, const Matrix<float>& hits, const std::vector<Hit>& placed,
                        const Matrix<float>& model, const orders::ApertureTable& table,
                        const std::vector<Hit>& cores = {}) {
  std::int16_t chunk_limit = 0;
  CleanRequest rq = testing::cleaning_as_settings_start(pixels, table, chunk_limit);
  testing::RecordingRunView view;
  rq.view = &view;
  ResultOf<CleanOutcome> out = CleanCosmicRayHits(rq);
  EXPECT_TRUE(out.ok()) << out.message();
  Verdict v;
  if (!out.ok()) return v;
  const Matrix<std::uint8_t>& bad = out->bad;
  for (std::size_t x = 1; x <= bad.size1(); ++x)
    for (std::size_t y = 1; y <= bad.size2(); ++y) {
      if (!bad(x, y)) continue;
      ++v.marks;
      for (const Hit& c : cores)
        if (std::fabs(static_cast<double>(x) - c.x) <= 3.0 && std::fabs(static_cast<double>(y) - c.y) <= 8.0) {
          ++v.beside_lines;
          break;
        }
    }
  for (int o = 1; o <= table.order_count(); ++o)
    for (int x = 1; x <= kLines; ++x) {
      // The SIMPLE sum takes rows Int(limit 3) (in part) .. Int(limit 5) + 1 (in part), those inside the frame.
      const double l3 = table.at(x, o, 3), l5 = table.at(x, o, 5);
      const double last = std::trunc(l5) + (l5 > std::trunc(l5) ? 1.0 : 0.0);
      for (int y = std::max(1, static_cast<int>(std::trunc(l3))); y <= std::min<double>(kColumns, last); ++y) {
        const auto cx = static_cast<std::size_t>(x), cy = static_cast<std::size_t>(y);
        const double noise = std::sqrt(static_cast<double>(model(cx, cy)) +
                                       telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
        const bool marked = bad(cx, cy) != 0;
        if (hits(cx, cy) > 5.0 * noise) {
          const Hit* nearest = nullptr;
          for (const Hit& h : placed)
            if (std::fabs(h.x - x) <= 2.0 && std::fabs(h.y - y) <= 2.0) nearest = &h;
          Count& c = nearest && nearest->core ? v.core : v.continuum;
          ++c.hit_pixels;
          c.marked += marked;
          bool beside = marked;
          for (std::size_t nx = cx - 1; nx <= cx + 1; ++nx)
            for (std::size_t ny = cy - 1; ny <= cy + 1; ++ny)
              if (nx >= 1 && nx <= bad.size1() && ny >= 1 && ny <= bad.size2()) beside = beside || bad(nx, ny) != 0;
          v.edges += beside;
          v.edges_marked += marked;
        } else if (marked && hits(cx, cy) < noise) {
          ++v.false_marks;
        }
      }
    }
  for (const Hit& h : placed) {
    std::size_t px = 0, py = 0;
    float top = 0.0f;
    for (long x = std::lround(h.x) - 1; x <= std::lround(h.x) + 1; ++x)
      for (long y = std::lround(h.y) - 1; y <= std::lround(h.y) + 1; ++y)
        if (x >= 1 && x <= kLines && y >= 1 && y <= kColumns &&
            hits(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) > top) {
          top = hits(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
          px = static_cast<std::size_t>(x);
          py = static_cast<std::size_t>(y);
        }
    if (px == 0 || !(top > 5.0 * std::sqrt(static_cast<double>(model(px, py)) + 25.0))) continue;
    Count& c = h.core ? v.core : v.continuum;
    ++c.hits;
    c.hits_marked += bad(px, py) != 0;
  }
  v.cleaned = std::move(pixels);
  return v;
}

Matrix<float> difference(const Matrix<float>& with_hits, const Matrix<float>& without) {
  Matrix<float> hits(with_hits.size1(), with_hits.size2(), 0.0f);
  for (std::size_t i = 0; i < hits.size(); ++i) hits.data()[i] = with_hits.data()[i] - without.data()[i];
  return hits;
}

std::vector<Hit> cores_of(const std::vector<Hit>& hits) {
  std::vector<Hit> cores;
  for (const Hit& h : hits)
    if (h.core) cores.push_back(h);
  return cores;
}

class IrafLineCores : public IrafCleanerEdges, public ::testing::WithParamInterface<std::size_t> {};
INSTANTIATE_TEST_SUITE_P(Families, IrafLineCores, ::testing::Range<std::size_t>(0, line_families().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return line_families()[info.param].stem;
                         });

// A hit in a deep line's core is marked as one in the continuum: the core is darker, its noise smaller, and the
// hit stands out of it the more. Few marks on pixels the hits left alone.
TEST_P(IrafLineCores, MarksTheHitsInTheCoresAsInTheContinuum) {
  const Family& f = line_families()[GetParam()];
  const std::vector<Hit>& placed = hits_[GetParam()];
  const orders::ApertureTable table = table_of(f);
  const Matrix<float> model = load(f.stem + ".fits");
  const Matrix<float> with_hits = load(f.stem + "h1.fits");
  const Matrix<float> without = load(f.stem + "n1.fits");
  ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kLines));
  const std::size_t cores = cores_of(placed).size();
  ASSERT_GE(cores, static_cast<std::size_t>(4 * f.orders));  // a core every 5 A, some 17 along an order
  const Verdict v = clean_and_judge(with_hits, difference(with_hits, without), placed, model, table);
  std::printf("[%s] in cores: hits %ld, marked %ld (%.1f %%), hit pixels %ld, marked %.1f %%; in the continuum: hits "
              "%ld, marked %ld (%.1f %%), hit pixels %ld, marked %.1f %%; false marks %ld; all marks %ld\n",
              f.stem.c_str(), v.core.hits, v.core.hits_marked, 100.0 * v.core.hits_found(), v.core.hit_pixels,
              100.0 * v.core.found(), v.continuum.hits, v.continuum.hits_marked, 100.0 * v.continuum.hits_found(),
              v.continuum.hit_pixels, 100.0 * v.continuum.found(), v.false_marks, v.marks);
  std::printf("[%s] hit pixels marked or beside a marked one: %ld, marked %.1f %%\n", f.stem.c_str(), v.edges,
              100.0 * v.edges_found());
  // A hit's edge beside its marks is marked too, where it stands above its column's own level by k sigma (before:
  // 71.0 % on w10, 74.3 % on w30, 70.4 % on n10, where the hit's own light raised its column's mean and the edge
  // stood out of the profile by one or two sigma; 77.5 % on w10 and n10 where a dark column's level was taken over
  // its minimum, or from a neighbour's light, or put at the level of the valley between two orders).
  EXPECT_GE(v.edges_found(), 0.8);
  EXPECT_GE(v.core.hit_pixels, static_cast<long>(cores));
  EXPECT_GE(v.continuum.hit_pixels, static_cast<long>(cores) / 2);
  // Every hit's brightest pixel in a core marked, and as great a part of the hits' pixels as in the continuum
  // (before: 53.5 % against 60.6 % on w10, 55.4 % against 64.5 % on t10, where a dark column was divided by no
  // less than half its chunk's typical mean and a hit in it stood hardly above the chunk's profile).
  EXPECT_GE(v.core.hits_found(), 0.95);
  EXPECT_GE(v.core.found(), v.continuum.found());
  // A hit's pixels in a core (76.0 % on n10, 78.3 % on w10, 82.2 % on w30 while a dark column's hit edges were judged
  // against a level taken over its minimum, from the rows beside the hit or from a neighbour's light).
  EXPECT_GE(v.core.found(), 0.84);
  EXPECT_GE(v.continuum.hits_found(), 0.7);
  EXPECT_LE(v.false_marks * 20, v.core.marked + v.continuum.marked);

  // The extraction with cleaning (SIMPLE through apall's database) against apall's sums of the hit-free twin.
  ASSERT_TRUE(testing::extract_rotated_frame(at(f.stem + "h1.fits"), at("database") / ("ap" + f.stem),
                                             at(f.stem + "h1_clean.fits"), true));
  const Matrix<float> ours = orders::testing::read_image(at(f.stem + "h1_clean.fits"));
  const Matrix<float> apsum = orders::testing::read_image(at(f.stem + "n1_ap.fits"));
  ASSERT_EQ(ours.size2(), static_cast<std::size_t>(f.orders));
  ASSERT_EQ(apsum.size2(), static_cast<std::size_t>(f.orders));
  double sum_ours = 0.0, sum_apsum = 0.0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    sum_ours += ours.data()[i];
    sum_apsum += apsum.data()[i];
  }
  // The twin's own SIMPLE over its apsum (the extractions' edge rules) for comparison.
  ASSERT_TRUE(testing::extract_rotated_frame(at(f.stem + "n1.fits"), at("database") / ("ap" + f.stem),
                                             at(f.stem + "n1_simple.fits")));
  const Matrix<float> twin = orders::testing::read_image(at(f.stem + "n1_simple.fits"));
  double sum_twin = 0.0;
  for (std::size_t i = 0; i < twin.size(); ++i) sum_twin += twin.data()[i];
  std::printf("[%s] SIMPLE of the frame with hits, cleaned, over apsum of its twin: %.4f (the twin's own: %.4f)\n",
              f.stem.c_str(), sum_ours / sum_apsum, sum_twin / sum_apsum);
  // Each line whose core took a hit, cleaned, against the twin's sum there, in sigma of the sum's noise (its photons
  // and its rows' read noise): the repair takes the core's value from its own column's profile, not from the
  // line's wings beside it (every one of them 5 to 48 sigma high when the straight line along the row between the
  // nearest unmarked pixels filled the core).
  struct CoreLine {
    std::size_t x, order;
    double sigma;
  };
  std::vector<CoreLine> lines;
  int core_lines = 0, core_lines_off = 0;
  double worst = 0.0;
  for (const Hit& h : placed) {
    if (!h.core) continue;
    const auto x = static_cast<std::size_t>(std::lround(h.x));
    int o = 1;
    for (int i = 2; i <= table.order_count(); ++i)
      if (std::fabs(table.at(static_cast<int>(x), i, 4) - h.y) < std::fabs(table.at(static_cast<int>(x), o, 4) - h.y)) o = i;
    const double rows = table.at(static_cast<int>(x), o, 5) - table.at(static_cast<int>(x), o, 3) + 1.0;
    const double t = twin(x, static_cast<std::size_t>(o));
    const double sigma = std::sqrt(std::max(t, 0.0) + rows * telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
    const double off = (ours(x, static_cast<std::size_t>(o)) - t) / sigma;
    lines.push_back({x, static_cast<std::size_t>(o), sigma});
    ++core_lines;
    core_lines_off += std::fabs(off) > 5.0;
    if (std::fabs(off) > std::fabs(worst)) worst = off;
  }
  std::printf("[%s] lines with a hit in the core: %d, beyond 5 sigma of the twin once cleaned: %d (worst %+.1f sigma)\n",
              f.stem.c_str(), core_lines, core_lines_off, worst);
  // apall's own cleaning of the same frame, against its extraction of the twin alike, in the same sigma.
  const Matrix<float> apall_hits = orders::testing::read_image(at(f.stem + "h1_apc.fits"));
  const Matrix<float> apall_twin = orders::testing::read_image(at(f.stem + "n1_apc.fits"));
  ASSERT_EQ(apall_hits.size2(), static_cast<std::size_t>(f.orders));
  ASSERT_EQ(apall_twin.size2(), static_cast<std::size_t>(f.orders));
  int apall_off = 0;
  double apall_worst = 0.0;
  for (const CoreLine& c : lines) {
    const double off = (apall_hits(c.x, c.order) - apall_twin(c.x, c.order)) / c.sigma;
    apall_off += std::fabs(off) > 5.0;
    if (std::fabs(off) > std::fabs(apall_worst)) apall_worst = off;
  }
  std::printf("[%s] apall's cleaning (variance weights, read noise 5 e-): %d beyond 5 sigma of its twin (worst %+.1f sigma)\n",
              f.stem.c_str(), apall_off, apall_worst);
  // Every such line within 5 sigma: the repair from the column's own light, with a hit's edge beside its marks found by
  // the hit's fitted shape (a small hit's in a deep core by a stricter bound), a faint core's value read along the row
  // but never below its own, and a dark column's level taken over its neighbouring orders' modelled light, leaves none
  // of 97 to 262 beyond 5 sigma, and 5, 17, 8, 20 and 24 beyond 3 sigma (before: 0, 1, 0, 0 and 0, w30's line at +5.1
  // sigma, while a hit of three marks, too few for its shape, left an edge of 42 counts unmarked in the core's column,
  // which raised that column's level too; n10 1, -5.3 sigma, while the reading along the row could put a faint core
  // below its own value; 0, 1, 0, 0 and 7, and 5, 20, 8, 20 and 61 beyond 3 sigma, while a dark column's level was
  // taken over the light under the order as its valleys' level, falling inward by a guess, and the levels where orders
  // lie 10 rows apart came out 0.65 sigma low on average; with the hit's shape judged over the neighbours' light too, 2
  // there and 32 beyond 3 sigma; with every other dark column's value also held at or below its reading along the row,
  // 3 there and 24, or 2 and 20 with the shape judged as now; with the hit's shape alone 1, 1, 1, 0 and 4, and 7, 20,
  // 22, 21 and 62 beyond 3 sigma; before that: 2, 3, 1, 0 and 11, worst +8.7 sigma, while a hit's edge of 20 to 50
  // counts in a core's column beside the marks stayed within the noise of the column's level, was summed, and raised
  // that level, and a faint core's level, held at 0, put it at the light under the order; 15 there, worst +10.0 sigma,
  // while the light under a dark column's order was taken flat at its valleys' level where a neighbouring order's flank
  // rises beyond them; 2, 4, 1, 0 and 19 while a dark column's marked pixels kept the straight line where its own value
  // came within a sigma of the bridge's; 20 on the last while a dark column's level took its valley row toward a
  // neighbouring order, whose light the line leaves; 2, 3, 1, 0 and 23, worst +13.3 sigma, while the choice between the
  // straight line and the column's own value compared the column's level with its wings' levels, each over its own
  // pedestal; 2, 5, 6, 5 and 37 while a hit-raised core column was not dark by its mean and judged over its own
  // minimum, a dark column's core needed to stand above the line's wings along its row, its floor was the chunk's
  // valleys also where those are the order's own tails, and its rows of own light ended at a flat top's ripple; its
  // level taken over the column's minimum: 17, 10, 44, 21 and 124; the straight line: 66 to 248, every family). The
  // worst lines left lie at +4.9 sigma (n10, w10): a core column's level comes from its few faint rows.
  EXPECT_GT(core_lines, 0);
  EXPECT_LE(core_lines_off, f.lines_beyond);
  // Far fewer than apall's own cleaning leaves there (65, 75, 74, 79 and 116, worst 13 to 58 sigma; it leaves most
  // of the hits in the continuum beyond 5 sigma too).
  EXPECT_LT(core_lines_off * 3, apall_off);
  // The hits' faint edges and the faint hits in the continuum left (the hits are some 5 % of the frame's flux).
  EXPECT_NEAR(sum_ours / sum_apsum, 1.0, 0.04);
}

// The lines whose core took a hit, cleaned, against the hit-free twin of every seed: SIMPLE through apall's database of
// the frame with hits, cleaned, and of its twin, and the difference in sigma of the twin's sum (its photons and its
// rows' read noise).
struct CoreLines {
  int lines = 0, beyond = 0;  // lines whose core took a hit; of them, beyond 5 sigma of the twin once cleaned
  double worst = 0.0;         // the largest departure [sigma], signed
};
CoreLines core_lines_of_seed(const std::function<std::filesystem::path(const std::string&)>& at, const Family& f,
                             const std::vector<Hit>& placed, const orders::ApertureTable& table, int seed) {
  CoreLines c;
  const std::string n = std::to_string(seed);
  const auto database = at("database") / ("ap" + f.stem);
  const std::string cleaned = f.stem + "h" + n + "_cl.fits", twin_sums = f.stem + "n" + n + "_s.fits";
  if (!testing::extract_rotated_frame(at(f.stem + "h" + n + ".fits"), database, at(cleaned), true) ||
      !testing::extract_rotated_frame(at(f.stem + "n" + n + ".fits"), database, at(twin_sums)))
    return c;
  const Matrix<float> ours = orders::testing::read_image(at(cleaned));
  const Matrix<float> twin = orders::testing::read_image(at(twin_sums));
  for (const Hit& h : placed) {
    if (!h.core) continue;
    const auto x = static_cast<std::size_t>(std::lround(h.x));
    const int column = static_cast<int>(x);
    int o = 1;
    for (int i = 2; i <= table.order_count(); ++i)
      if (std::fabs(table.at(column, i, 4) - h.y) < std::fabs(table.at(column, o, 4) - h.y)) o = i;
    const double rows = table.at(column, o, 5) - table.at(column, o, 3) + 1.0;
    const double t = twin(x, static_cast<std::size_t>(o));
    const double sigma =
        std::sqrt(std::max(t, 0.0) + rows * telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
    const double off = (ours(x, static_cast<std::size_t>(o)) - t) / sigma;
    ++c.lines;
    c.beyond += std::fabs(off) > 5.0;
    if (std::fabs(off) > std::fabs(c.worst)) c.worst = off;
  }
  return c;
}

// The same hits on the twins of every seed: no line whose core took a hit is left far from its twin once cleaned.
// Lines beyond 5 sigma over seeds 1 to 4, by family (w10, w30, t10, t30, n10): 1, 3, 0, 4 and 9 of 388, 388, 784,
// 784 and 1048, the worst -5.1, -5.6, +4.7, +8.8 and +8.7 sigma. (1, 4, 0, 5 and 10, the worst +15.6 sigma on w30's
// seed 4 and +18.5 on n10's, while a hit in a deep core, which raised its faint column's mean to the chunk's, was
// judged only against the chunk's profile divided by that mean, stood out of it by 3.3 sigma and was left whole.)
TEST_P(IrafLineCores, RepairsTheCoresOnEverySeed) {
  const Family& f = line_families()[GetParam()];
  const std::vector<Hit>& placed = hits_[GetParam()];
  const orders::ApertureTable table = table_of(f);
  int lines = 0, beyond = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const CoreLines c = core_lines_of_seed([](const std::string& name) { return at(name); }, f, placed, table, seed);
    std::printf("[%s seed %d] lines with a hit in the core: %d, beyond 5 sigma of the twin once cleaned: %d (worst "
                "%+.1f sigma)\n", f.stem.c_str(), seed, c.lines, c.beyond, c.worst);
    EXPECT_GT(c.lines, 0);
    EXPECT_LT(std::fabs(c.worst), 12.0);
    lines += c.lines;
    beyond += c.beyond;
  }
  EXPECT_LE(beyond * 100, lines);  // at most one line in a hundred beyond 5 sigma
}

// Beside the deep lines the neighbours' light at a dark column's edge rows is no hit: on the noiseless frame and on
// the hit-free twin, few marks in all and hardly any beside the cores.
TEST_P(IrafLineCores, LeavesTheLinesOfTheHitFreeFrames) {
  const Family& f = line_families()[GetParam()];
  const std::vector<Hit> cores = cores_of(hits_[GetParam()]);
  const orders::ApertureTable table = table_of(f);
  const Matrix<float> model = load(f.stem + ".fits");
  const Matrix<float> none(model.size1(), model.size2(), 0.0f);
  const Verdict noiseless = clean_and_judge(model, none, {}, model, table, cores);
  const Verdict twin = clean_and_judge(load(f.stem + "n1.fits"), none, {}, model, table, cores);
  std::printf("[%s] noiseless: marks %ld (%ld beside the cores); hit-free twin: marks %ld (%ld beside the cores)\n",
              f.stem.c_str(), noiseless.marks, noiseless.beside_lines, twin.marks, twin.beside_lines);
  EXPECT_LE(noiseless.marks, f.noiseless_marks);
  EXPECT_LE(twin.marks, 10);
  EXPECT_LE(twin.beside_lines, 2);
  EXPECT_LE(noiseless.beside_lines + twin.beside_lines, f.beside_lines);
}

// Where order 1 leaves the frame its aperture reaches past the frame's first row, and the extraction sums the rows
// inside: the hits there are marked, and the cleaned sums come nearer the hit-free twin's. (Our SIMPLE leaves out
// the frame's first row where the aperture's lower edge is off the frame, which apall sums: that is the
// extraction's edge rule, not the cleaner's.)
TEST_F(IrafCleanerEdges, MarksTheHitsWhereAnApertureLeavesTheFrame) {
  const std::vector<Hit>& placed = hits_.back();
  const orders::ApertureTable table = table_of(kCut);
  ASSERT_LT(table.at(1, 1, 4), 0.0f);  // the order's centre is off the frame at its first lines
  ASSERT_GE(placed.size(), static_cast<std::size_t>(5));
  const Matrix<float> model = load("ex.fits");
  const Matrix<float> with_hits = load("exh1.fits");
  const Matrix<float> without = load("exn1.fits");
  ASSERT_EQ(with_hits.size1(), static_cast<std::size_t>(kLines));
  const Verdict v = clean_and_judge(with_hits, difference(with_hits, without), placed, model, table);
  std::printf("[ex] %zu hits where order 1's aperture leaves the frame: hit pixels %ld, marked %ld (%.1f %%); "
              "false marks %ld; all marks %ld\n",
              placed.size(), v.continuum.hit_pixels, v.continuum.marked, 100.0 * v.continuum.found(), v.false_marks,
              v.marks);
  const Matrix<float> none(model.size1(), model.size2(), 0.0f);
  const Verdict twin_marks = clean_and_judge(without, none, {}, model, table);
  std::printf("[ex] hit pixels marked or beside a marked one: %ld, marked %.1f %%; hit-free twin: marks %ld\n", v.edges,
              100.0 * v.edges_found(), twin_marks.marks);
  EXPECT_GE(v.continuum.hit_pixels, static_cast<long>(placed.size()));
  // 0 when a window crossing the frame's edge was passed over; 73 % when a hit's edge there was judged against its
  // column's mean, which the hit covering most of the window's few rows had made.
  EXPECT_GE(v.continuum.found(), 0.95);
  EXPECT_LE(v.false_marks, 10);
  // No more marks on the hit-free twin than the one the cores alone make there.
  EXPECT_LE(twin_marks.marks, 1);

  // SIMPLE through apall's database: order 1 cleaned against the twin's sums at every line, within 5 sigma of the
  // sum's noise (Poisson and read noise of its 13 rows); the hits' lines depart without cleaning.
  const auto database = at("database") / "apex";
  ASSERT_TRUE(testing::extract_rotated_frame(at("exn1.fits"), database, at("ex_twin.fits")));
  ASSERT_TRUE(testing::extract_rotated_frame(at("exh1.fits"), database, at("ex_raw.fits")));
  ASSERT_TRUE(testing::extract_rotated_frame(at("exh1.fits"), database, at("ex_clean.fits"), true));
  const Matrix<float> twin = orders::testing::read_image(at("ex_twin.fits"));
  const Matrix<float> raw = orders::testing::read_image(at("ex_raw.fits"));
  const Matrix<float> clean = orders::testing::read_image(at("ex_clean.fits"));
  const Matrix<float> apsum = orders::testing::read_image(at("exn1_ap.fits"));
  ASSERT_EQ(clean.size2(), static_cast<std::size_t>(kCut.orders));
  int off_raw = 0, off_clean = 0;
  double sum_clean = 0.0, sum_apsum = 0.0;
  for (const Hit& h : placed) {
    const auto x = static_cast<std::size_t>(h.x);
    const double t = twin(x, 1);
    const double sigma =
        std::sqrt(std::max(t, 0.0) + 13.0 * telk::testing::kIrafReadNoise_e * telk::testing::kIrafReadNoise_e);
    off_raw += std::fabs(raw(x, 1) - t) > 5.0 * sigma;
    off_clean += std::fabs(clean(x, 1) - t) > 5.0 * sigma;
    std::printf("[ex] order 1 line %zu: twin %.1f, with hits %.1f, cleaned %.1f, apsum of the twin %.1f\n", x, t,
                raw(x, 1), clean(x, 1), apsum(x, 1));
    sum_clean += clean(x, 1);
    sum_apsum += apsum(x, 1);
  }
  std::printf("[ex] order 1 at the hits' lines: %d of %zu sums beyond 5 sigma of the twin's without cleaning, %d "
              "cleaned; cleaned SIMPLE over the twin's apsum %.4f\n",
              off_raw, placed.size(), off_clean, sum_clean / sum_apsum);
  EXPECT_GE(off_raw, static_cast<int>(placed.size()) / 2);
  // Every hit's line within 5 sigma of the twin's once cleaned (3 of 5 beyond it, some 300 e- of the hit's edge
  // left, when the edge in a cut window was judged against the hit-raised column mean).
  EXPECT_EQ(off_clean, 0);
}

}  // namespace
}  // namespace cleaner_edges
}  // namespace telk::extraction
