// IRAF as the judge of the batch extraction: IRAF makes an echelle frame (mkechelle) and traces it (apall), our
// engine extracts the frame through IRAF's own aperture database, and apall extracts it too. The simple sums must
// agree order by order; the optimal extraction is reported beside IRAF's variance-weighted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/order_sums.hpp"
#include "imagebench/extraction/scattered_light_removal.hpp"
#include "imagebench/extraction/tests/iraf_frame_extraction.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "imagebench/orders/tests/finder_on_frame.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::run_iraf;
using telk::testing::ScratchDir;

// IRAF's frame transposed so that the orders run along the rows, as the workbench holds images; apall traces it
// with apertures reaching far into the wings (the mask reader takes the database's low and high as the aperture's
// edges, so both programs sum the same parts of rows; tools/testsupport/iraf_echelle_frames and the main-road
// test check that on apertures that cut through the orders).
const char* kMakeAndTrace =
    "noao\nartdata\n"
    "mkechelle (\"ech\", ncols=120, nlines=256, norders=6, make=yes, list=no, comments=no)\n"
    "imtranspose (\"ech\", \"echt\")\n"
    "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
    "imred\nechelle\n"
    "apall (\"echt\", output=\"\", apertures=\"\", references=\"\", interactive=no, find=yes, recenter=yes, "
    "resize=no, edit=no, trace=yes, fittrace=no, extract=no, review=no, nfind=5, lower=-7., upper=7., "
    "t_function=\"chebyshev\", t_order=4, b_sample=\"-10:-8,8:10\")\n";

std::string apall_extract(const char* output, const char* weights) {
  return std::string("apall (\"echt\", output=\"") + output +
         "\", apertures=\"\", format=\"echelle\", references=\"\", profiles=\"\", interactive=no, find=no, "
         "recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, extras=no, review=no, "
         "background=\"none\", weights=\"" + weights + "\", pfit=\"fit1d\", clean=no, readnoise=0., gain=1., "
         "nsubaps=1)\n";
}

TEST(IrafExtraction, SimpleSumsAgreeWithApallOrderByOrder) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  ScratchDir dir;
  auto traced = run_iraf(kMakeAndTrace, dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  auto extracted = run_iraf(
      std::string("noao\ntwodspec\napextract\n") + apall_extract("iraf_simple", "none") +
          apall_extract("iraf_variance", "variance"),
      dir.path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;

  ExtractionSettings settings;
  settings.SubstBack = "NO";
  settings.ExtractionMaskType = "CENTRAL";
  ExtractImageEngine engine(&settings);
  testing::RecordingRunView view;
  ExtractionJob job;
  job.object = "mkechelle";
  job.image_path = (dir / "echt.fits").string();
  job.mask_path = (dir / "database" / "apecht").string();
  job.settings = &settings;

  settings.Method = "SIMPLE";
  ExtractionOutcome out = engine.extract(job, view);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message << "\n" << engine.run_notes();
  ASSERT_TRUE(std::filesystem::copy_file(out.output_path, dir / "ours_simple.fits"));
  settings.Method = "OPTIMAL";
  out = engine.extract(job, view);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;

  const std::vector<double> ours_simple = orders::testing::row_sums(dir / "ours_simple.fits");
  const std::vector<double> ours_optimal = orders::testing::row_sums(out.output_path);
  const std::vector<double> iraf_simple = orders::testing::row_sums(dir / "iraf_simple.fits");
  const std::vector<double> iraf_variance = orders::testing::row_sums(dir / "iraf_variance.fits");
  ASSERT_EQ(ours_simple.size(), 5u);
  ASSERT_EQ(iraf_simple.size(), 5u);
  ASSERT_EQ(iraf_variance.size(), 5u);
  std::ostringstream report;
  for (std::size_t o = 0; o < 5; ++o) {
    SCOPED_TRACE(o + 1);
    EXPECT_NEAR(ours_simple[o] / iraf_simple[o], 1.0, 0.005)
        << "ours " << ours_simple[o] << ", IRAF " << iraf_simple[o];
    report << "order " << o + 1 << ": simple/apsum " << ours_simple[o] / iraf_simple[o] << ", optimal/variance "
           << ours_optimal[o] / iraf_variance[o] << "; ";
  }
  RecordProperty("ratios", report.str());
  std::printf("%s\n", report.str().c_str());
}

// The per-order sums of our batch extraction with `method` of an IRAF frame loaded with the rotate flag, no
// background taken off; empty when the run failed (the test is told why).
std::vector<double> edge_row_family_sums(const std::filesystem::path& image, const std::filesystem::path& mask,
                                         const std::filesystem::path& keep, const char* method) {
  if (!testing::extract_rotated_frame(image, mask, keep, false, method)) return {};
  return orders::testing::row_sums(keep);
}

// SIMPLE's partial edge rows on IRAF frames whose aperture edges cut through the orders' profiles: undersampled
// orders (FWHM 2 px, apall's apertures +-2 px) and FWHM 5 px orders cut at +-4 px, where the light of an edge row
// falls steeply across it. Each order's sum over the noiseless frame lies within `tolerance` of the flux its
// Gaussian profiles put between the aperture's edges (each line's flux, centre and width measured on the frame;
// the covered fraction of the edge rows took 1.5 % and 0.5 % too little), and on the FWHM 5 px orders, whose
// Gaussian model departs from mkechelle's profile by up to 0.5 %, within 0.2 % of apsum's sum (apsum integrates its
// interpolant over the edge rows' covered parts). The shift hits of 30000 counts in the rows just beyond both edge
// rows make is printed (AHitBesideAnApertureEdgeMovesItsColumnWithinTheNoise judges it). The weighted
// extraction (Gaussian fits, no background term) of the same frames, which stand on no pedestal, holds each
// order's whole flux within 1 %.
struct EdgeRowFamily {
  const char* stem;
  double fwhm;       // mkechelle's profile width [px]
  double half;       // apall's aperture edges -half..half [px]
  double tolerance;  // SIMPLE / analytic
  double to_apsum;   // SIMPLE / apsum; 0: not compared (apsum itself lies 0.2 % below the analytic flux there)
};
const EdgeRowFamily kEdgeRowFamilies[] = {{"eu", 2.0, 2.0, 0.01, 0.0}, {"ec", 5.0, 4.0, 0.01, 0.002}};
constexpr int kEdgeRowOrders = 8;
constexpr int kEdgeRowSize = 512;
constexpr int kEdgeRowSeeds = 2;
constexpr float kEdgeRowPedestal = 500.0f;

// The families' noiseless frames, apall's apertures and apsum of them, and hit-free noisy copies "<stem>n<seed>"
// (Poisson noise, read noise 5 e-, gain 1).
std::string edge_row_script() {
  std::string script = "noao\nartdata\n";
  for (const EdgeRowFamily& f : kEdgeRowFamilies)
    script += std::string("mkechelle (\"") + f.stem + "\", ncols=512, nlines=512, norders=8, width=" +
              std::to_string(f.fwhm) + ", continuum=5000., f=250., make=yes, list=no, comments=no)\n";
  for (const EdgeRowFamily& f : kEdgeRowFamilies)
    for (int seed = 1; seed <= kEdgeRowSeeds; ++seed)
      script += std::string("mknoise (\"") + f.stem + "\", output=\"" + f.stem + "n" + std::to_string(seed) +
                "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seed) +
                ", cosrays=\"\", ncosrays=0, comments=no)\n";
  script += "bye\nbye\n";
  for (const EdgeRowFamily& f : kEdgeRowFamilies)
    script += telk::testing::apall_trace_and_extract(f.stem, kEdgeRowOrders, f.half, std::string(f.stem) + "_ap");
  return script;
}

// The edge-row families' frames, made by IRAF in a scratch folder of their own, with apall's databases.
void make_edge_row_frames(std::unique_ptr<ScratchDir>& dir) {
  dir = telk::testing::iraf_scratch_dir();
  ASSERT_TRUE(dir);
  const telk::testing::RunResult made = telk::testing::run_iraf_once(edge_row_script(), dir->path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
}

TEST(IrafExtraction, EdgeRowsTakeTheLightTheProfileHoldsThere) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir;
  ASSERT_NO_FATAL_FAILURE(make_edge_row_frames(dir));

  for (const EdgeRowFamily& f : kEdgeRowFamilies) {
    SCOPED_TRACE(f.stem);
    const std::string stem = f.stem;
    const orders::ApertureTable table =
        orders::testing::read_rotated_database(dir->path() / "database" / ("ap" + stem), kEdgeRowSize);
    ASSERT_EQ(table.order_count(), kEdgeRowOrders);
    const Matrix<float> model = testing::load_rotated_frame(dir->path() / (stem + ".fits"));
    ASSERT_EQ(model.size1(), static_cast<std::size_t>(kEdgeRowSize));
    const Matrix<float> apsum = orders::testing::read_image(dir->path() / (stem + "_ap.fits"));
    ASSERT_EQ(apsum.size2(), static_cast<std::size_t>(kEdgeRowOrders));
    const long reach = std::lround(3.0 * f.fwhm);
    const std::vector<double> weighted = edge_row_family_sums(dir->path() / (stem + ".fits"),
                                                              dir->path() / "database" / ("ap" + stem),
                                                              dir->path() / (stem + "_w.fits"), "WEIGHTED");
    ASSERT_EQ(weighted.size(), static_cast<std::size_t>(kEdgeRowOrders));

    // The hits: 30000 counts in the row below the lower edge row and above the upper one, every fifth line.
    Matrix<float> hit = model;
    for (int o = 1; o <= kEdgeRowOrders; ++o)
      for (int x = 5; x <= kEdgeRowSize; x += 5) {
        const long below = static_cast<long>(std::trunc(table.at(x, o, 3))) - 1;
        const long above = static_cast<long>(std::trunc(table.at(x, o, 5))) + 2;
        for (long r : {below, above})
          if (r >= 1 && r <= kEdgeRowSize) hit(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) += 30000.0f;
      }

    for (int o = 1; o <= kEdgeRowOrders; ++o) {
      SCOPED_TRACE("order " + std::to_string(o));
      double analytic = 0.0, iraf = 0.0, whole = 0.0;
      for (int x = 1; x <= kEdgeRowSize; ++x) {
        const double low = table.at(x, o, 3) - 0.5, high = table.at(x, o, 5) + 0.5;
        const long c = std::lround(0.5 * (low + high));
        double w = 0.0, m1 = 0.0, m2 = 0.0;
        for (long y = std::max(1L, c - reach); y <= std::min<long>(kEdgeRowSize, c + reach); ++y) {
          const double v = model(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
          w += v;
          m1 += v * static_cast<double>(y);
          m2 += v * static_cast<double>(y) * static_cast<double>(y);
        }
        iraf += apsum(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
        if (!(w > 0.0)) continue;
        whole += w;
        const double mu = m1 / w;
        // A Gaussian integrated over pixels has the Gaussian's variance plus a pixel's 1/12.
        const double sigma = std::sqrt(std::max(m2 / w - mu * mu - 1.0 / 12.0, 0.01)) * std::sqrt(2.0);
        analytic += w * 0.5 * (std::erf((high - mu) / sigma) - std::erf((low - mu) / sigma));
      }
      const std::vector<float> clean = ExtractOrderSimple(model, table, o);
      const std::vector<float> with_hits = ExtractOrderSimple(hit, table, o);
      double simple = 0.0;
      int moved = 0;
      double worst = 0.0;
      for (std::size_t k = 0; k < clean.size(); ++k) {
        simple += clean[k];
        moved += with_hits[k] != clean[k];
        if (clean[k] > 0.0f) worst = std::max(worst, std::fabs(static_cast<double>(with_hits[k] - clean[k]) / clean[k]));
      }
      const double fitted = weighted[static_cast<std::size_t>(o - 1)];
      std::printf("[%s] order %d: SIMPLE / analytic %.4f, apsum / analytic %.4f; lines moved by the hits beyond "
                  "the edge rows %d (at most by %.2e of the line); WEIGHTED / whole flux %.4f\n",
                  stem.c_str(), o, simple / analytic, iraf / analytic, moved, worst,
                  fitted / whole);
      EXPECT_NEAR(fitted / whole, 1.0, 0.01);
      EXPECT_NEAR(simple / analytic, 1.0, f.tolerance) << "apsum / analytic " << iraf / analytic;
      if (f.to_apsum > 0.0) {
        EXPECT_NEAR(simple / iraf, 1.0, f.to_apsum);
      }
    }
  }
}

// A cosmic-ray hit in the row just beyond an aperture's edge row, outside the aperture, on the same IRAF frames
// (noiseless, the noiseless frame on a bias of 500, and hit-free noisy copies): each column with a hit sums within
// its own noise (photons and every summed pixel's read noise of 5 e-) of the same column without it, whichever edge
// the hit lies beside, hits of 30000 and 3000 e- in turn. (Before, the edge row's parabola through the hit took
// about a sixteenth of the hit off the column: up to 1900 e- where the noise is 100.)
TEST(IrafExtraction, AHitBesideAnApertureEdgeMovesItsColumnWithinTheNoise) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir;
  ASSERT_NO_FATAL_FAILURE(make_edge_row_frames(dir));
  const double rn = telk::testing::kIrafReadNoise_e;
  for (const EdgeRowFamily& f : kEdgeRowFamilies) {
    const std::string stem = f.stem;
    const orders::ApertureTable table =
        orders::testing::read_rotated_database(dir->path() / "database" / ("ap" + stem), kEdgeRowSize);
    ASSERT_EQ(table.order_count(), kEdgeRowOrders);
    // The frames and the pedestal (a bias, no light) put under them.
    std::vector<std::pair<std::string, float>> frames{{stem, 0.0f}, {stem, kEdgeRowPedestal}};
    for (int seed = 1; seed <= kEdgeRowSeeds; ++seed) frames.push_back({stem + "n" + std::to_string(seed), 0.0f});
    for (const auto& [file, pedestal] : frames) {
      const std::string name = file + (pedestal > 0.0f ? " on a pedestal" : "");
      SCOPED_TRACE(name);
      Matrix<float> frame = testing::load_rotated_frame(dir->path() / (file + ".fits"));
      ASSERT_EQ(frame.size1(), static_cast<std::size_t>(kEdgeRowSize));
      for (std::size_t r = 1; r <= frame.size2(); ++r)
        for (std::size_t x = 1; x <= frame.size1(); ++x) frame(x, r) += pedestal;
      int hits = 0, beyond = 0;
      double worst = 0.0;  // the largest shift in units of the column's noise
      for (int o = 1; o <= kEdgeRowOrders; ++o) {
        // One hit a column on every fifth column: below the lower edge row, then above the upper one, 30000 e-
        // twice and 3000 e- twice in turn.
        Matrix<float> hit = frame;
        for (int x = 5, k = 0; x <= kEdgeRowSize; x += 5, ++k) {
          const long row = k % 2 == 0 ? static_cast<long>(std::trunc(table.at(x, o, 3))) - 1
                                      : static_cast<long>(std::trunc(table.at(x, o, 5))) + 2;
          if (row >= 1 && row <= kEdgeRowSize)
            hit(static_cast<std::size_t>(x), static_cast<std::size_t>(row)) += k % 4 < 2 ? 30000.0f : 3000.0f;
        }
        const std::vector<float> clean = ExtractOrderSimple(frame, table, o);
        const std::vector<float> with_hit = ExtractOrderSimple(hit, table, o);
        for (int x = 5; x <= kEdgeRowSize; x += 5) {
          const auto k = static_cast<std::size_t>(x - 1);
          const double rows = table.at(x, o, 5) - table.at(x, o, 3) + 1.0;
          const double light = static_cast<double>(clean[k]) - static_cast<double>(pedestal) * rows;
          const double noise = std::sqrt(std::max(light, 0.0) + rows * rn * rn);
          const double shift = std::fabs(static_cast<double>(with_hit[k]) - clean[k]) / noise;
          ++hits;
          beyond += shift > 1.0;
          worst = std::max(worst, shift);
          EXPECT_LE(shift, 1.0) << "order " << o << ", column " << x << ": " << clean[k] << " without the hit, "
                                << with_hit[k] << " with it";
        }
      }
      std::printf("[%s] %d columns with a hit beside an aperture edge: %d moved beyond their noise, the largest "
                  "shift %.3f of the noise\n",
                  name.c_str(), hits, beyond, worst);
    }
  }
}

// Pixels that are no number in a frame a pipeline masked (astropy writes NaN and an infinite pixel into IRAF's FWHM 5
// px frame): a dead detector column along the dispersion through order 4's centre, a NaN at order 2's peak, an infinite
// pixel at order 6's peak, and a dead line across every order. Each method's extraction through apall's database equals
// that of the untouched frame wherever no such pixel lies in the column's window (WEIGHTED within 1e-3: it smooths its
// fits' centres and widths along the order), lies within 2.5 % of it where one does (3 % WEIGHTED's fits; the pixel
// takes the mean of the pixels above and below it: a Gaussian's peak row stands 10.5 % above that, and holds a fifth of
// the column's light), and has no value (the floor, 0.0001) on the dead line, where no pixel across the order is left,
// which the run's note for the log counts. The noisy twin, masked alike, gives values wherever a pixel is left, also
// with the scattered light taken off. (Before, every column of order 4 the dead column crossed was written as 0.0001,
// and so were the columns of the two single pixels.)
TEST(IrafExtraction, PixelsThatAreNoNumberLeaveTheSumsOfTheirOrders) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir;
  ASSERT_NO_FATAL_FAILURE(make_edge_row_frames(dir));
  const auto database = dir->path() / "database" / "apec";
  const orders::ApertureTable table = orders::testing::read_rotated_database(database, kEdgeRowSize);
  ASSERT_EQ(table.order_count(), kEdgeRowOrders);
  // Held rows run across the orders (IRAF's columns), held columns along them (IRAF's lines).
  const int middle = kEdgeRowSize / 2;
  const long dead_row = std::lround(table.at(middle, 4, 4));
  const long nan_row = std::lround(table.at(100, 2, 4)), inf_row = std::lround(table.at(400, 6, 4));
  const int dead_column = 300;
  const telk::testing::RunResult masked = telk::testing::run_python(
      "import sys\n"
      "import numpy as np\n"
      "from astropy.io import fits\n"
      "src, dst, dead, nan_col, nan_line, inf_col, inf_line, dead_line = sys.argv[1:]\n"
      "with fits.open(src) as h:\n"
      "    d = h[0].data.astype(np.float32)\n"
      "    hdr = h[0].header.copy()\n"
      "d[:, int(dead) - 1] = np.nan\n"
      "d[int(nan_line) - 1, int(nan_col) - 1] = np.nan\n"
      "d[int(inf_line) - 1, int(inf_col) - 1] = np.inf\n"
      "d[int(dead_line) - 1, :] = np.nan\n"
      "fits.PrimaryHDU(d, hdr).writeto(dst, overwrite=True)\n",
      {(dir->path() / "ec.fits").string(), (dir->path() / "ec_nan.fits").string(), std::to_string(dead_row),
       std::to_string(nan_row), "100", std::to_string(inf_row), "400", std::to_string(dead_column)});
  ASSERT_EQ(masked.exit_code, 0) << masked.out << masked.err;
  const telk::testing::RunResult masked_twin = telk::testing::run_python(
      "import sys\n"
      "import numpy as np\n"
      "from astropy.io import fits\n"
      "with fits.open(sys.argv[1]) as h, fits.open(sys.argv[2]) as n:\n"
      "    d = n[0].data.astype(np.float32)\n"
      "    d[~np.isfinite(h[0].data)] = h[0].data[~np.isfinite(h[0].data)]\n"
      "    fits.PrimaryHDU(d, n[0].header.copy()).writeto(sys.argv[3], overwrite=True)\n",
      {(dir->path() / "ec_nan.fits").string(), (dir->path() / "ecn1.fits").string(),
       (dir->path() / "ecn1_nan.fits").string()});
  ASSERT_EQ(masked_twin.exit_code, 0) << masked_twin.out << masked_twin.err;
  const Matrix<float> frame = testing::load_rotated_frame(dir->path() / "ec_nan.fits");
  ASSERT_EQ(frame.size1(), static_cast<std::size_t>(kEdgeRowSize));
  ASSERT_FALSE(std::isfinite(frame(static_cast<std::size_t>(middle), static_cast<std::size_t>(dead_row))));

  for (const char* method : {"SIMPLE", "WEIGHTED", "OPTIMAL"}) {
    SCOPED_TRACE(method);
    const std::string m = method;
    ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "ec.fits", database,
                                               dir->path() / ("whole_" + m + ".fits"), false, method));
    std::string note;
    ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "ec_nan.fits", database,
                                               dir->path() / ("masked_" + m + ".fits"), false, method, false, &note));
    // The floor on the dead line is named in the run's log, a column of each order (WEIGHTED's fits fail there).
    EXPECT_EQ(note, m == "WEIGHTED" ? "Gauss fit: 8 columns without a fit were set to 0.0001"
                                    : "Pixels that are no number: 8 columns without a value were set to 0.0001");
    const Matrix<float> whole = orders::testing::read_image(dir->path() / ("whole_" + m + ".fits"));
    const Matrix<float> masked_sums = orders::testing::read_image(dir->path() / ("masked_" + m + ".fits"));
    ASSERT_EQ(whole.size2(), static_cast<std::size_t>(kEdgeRowOrders));
    ASSERT_EQ(masked_sums.size2(), static_cast<std::size_t>(kEdgeRowOrders));
    int touched = 0, beside = 0;
    double worst = 0.0;
    for (int o = 1; o <= kEdgeRowOrders; ++o)
      for (int x = 1; x <= kEdgeRowSize; ++x) {
        const auto cx = static_cast<std::size_t>(x), co = static_cast<std::size_t>(o);
        const float w = whole(cx, co), v = masked_sums(cx, co);
        if (x == dead_column) {
          EXPECT_EQ(v, 0.0001f) << "order " << o;
          continue;
        }
        // The extraction window of the column: a row beyond the limits, and the parabola's neighbour of an edge row.
        bool inside = false;
        for (long r = std::lround(table.at(x, o, 3)) - 2; r <= std::lround(table.at(x, o, 5)) + 2; ++r)
          inside = inside || (r >= 1 && r <= kEdgeRowSize && !std::isfinite(frame(cx, static_cast<std::size_t>(r))));
        if (!inside) {
          if (m == "WEIGHTED")
            EXPECT_NEAR(v / w, 1.0, 1e-3) << "order " << o << ", column " << x;
          else
            EXPECT_EQ(v, w) << "order " << o << ", column " << x;
          continue;
        }
        ++touched;
        const double off = std::fabs(static_cast<double>(v) / w - 1.0);
        worst = std::max(worst, off);
        const double bound = m == "WEIGHTED" ? 0.03 : 0.025;
        beside += off > bound;
        EXPECT_NEAR(v / w, 1.0, bound) << "order " << o << ", column " << x;
      }
    std::printf("[%s] %d order columns with a pixel that is no number in their window: %d beyond the bound, %.4f "
                "off at worst\n",
                method, touched, beside, worst);
    EXPECT_GT(touched, 20);

    // The noisy twin: a value wherever a pixel across the order is left, within the noise of the untouched twin's.
    ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "ecn1.fits", database,
                                               dir->path() / ("whole_twin_" + m + ".fits"), false, method));
    ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "ecn1_nan.fits", database,
                                               dir->path() / ("masked_twin_" + m + ".fits"), false, method));
    const Matrix<float> twin = orders::testing::read_image(dir->path() / ("whole_twin_" + m + ".fits"));
    const Matrix<float> masked_twin_sums = orders::testing::read_image(dir->path() / ("masked_twin_" + m + ".fits"));
    ASSERT_EQ(masked_twin_sums.size2(), static_cast<std::size_t>(kEdgeRowOrders));
    for (int o = 1; o <= kEdgeRowOrders; ++o)
      for (int x = 1; x <= kEdgeRowSize; ++x) {
        if (x == dead_column) continue;
        const auto cx = static_cast<std::size_t>(x), co = static_cast<std::size_t>(o);
        EXPECT_NEAR(masked_twin_sums(cx, co) / twin(cx, co), 1.0, 0.1) << "order " << o << ", column " << x;
      }
  }

  // With the scattered light fitted and taken off, as the settings start, the masked twin is extracted too (the dead
  // column's NaN made a background point no number, the Y cut's parabola singular and the whole run refused), each
  // order within 1 % of the untouched twin's.
  ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "ecn1.fits", database, dir->path() / "whole_twin_back.fits",
                                             false, "SIMPLE", true));
  ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "ecn1_nan.fits", database,
                                             dir->path() / "masked_twin_back.fits", false, "SIMPLE", true));
  const Matrix<float> twin_back = orders::testing::read_image(dir->path() / "whole_twin_back.fits");
  const Matrix<float> masked_back = orders::testing::read_image(dir->path() / "masked_twin_back.fits");
  ASSERT_EQ(masked_back.size2(), static_cast<std::size_t>(kEdgeRowOrders));
  for (int o = 1; o <= kEdgeRowOrders; ++o) {
    double whole_sum = 0.0, masked_sum = 0.0;
    for (int x = 1; x <= kEdgeRowSize; ++x) {
      if (x == dead_column) continue;
      whole_sum += twin_back(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
      masked_sum += masked_back(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
    }
    EXPECT_NEAR(masked_sum / whole_sum, 1.0, 0.01) << "order " << o;
  }
}

// A raw 16-bit frame (BZERO 32768) whose pipeline flags a dead detector column with BLANK, made by astropy from IRAF's
// noisy FWHM 5 px frame on a bias of 1000: the column runs along the dispersion through order 4's centre, and one more
// BLANK pixel sits at order 2's peak. The main road with a user's defaults (the order finder, Accept, the extraction
// with the scattered light fitted and taken off): every order is found and traced within 0.15 px of the same frame
// without the flags, its aperture as wide within a row (the cut's filled peak can widen it by one, as the noise does
// among the orders), and no column of the extraction left at the floor; through the same apertures every order's sum
// lies within 1 % of the frame's without the flags, also with the cleaning of hits. (Before, the finder offered order 4
// twice, split by the dead column's zeros in its median cut, and the extraction refused the frame: the background's Y
// cut took a point that was no number.)
TEST(IrafExtraction, AFrameWithBlankDeadPixelsGoesTheMainRoad) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir;
  ASSERT_NO_FATAL_FAILURE(make_edge_row_frames(dir));
  const orders::ApertureTable truth =
      orders::testing::read_rotated_database(dir->path() / "database" / "apec", kEdgeRowSize);
  ASSERT_EQ(truth.order_count(), kEdgeRowOrders);
  const long dead_row = std::lround(truth.at(kEdgeRowSize / 2, 4, 4));
  const long blank_row = std::lround(truth.at(100, 2, 4));
  const telk::testing::RunResult made = telk::testing::run_python(
      "import sys\n"
      "import numpy as np\n"
      "from astropy.io import fits\n"
      "src, plain, flagged, dead, blank_col, blank_line = sys.argv[1:]\n"
      "d = np.clip(np.round(fits.getdata(src).astype(np.float64) + 1000.), 0, 65535).astype(np.uint16)\n"
      "fits.PrimaryHDU(d).writeto(plain, overwrite=True)\n"
      "d[:, int(dead) - 1] = 0\n"
      "d[int(blank_line) - 1, int(blank_col) - 1] = 0\n"
      "h = fits.PrimaryHDU(d)\n"
      "h.header['BLANK'] = -32768\n"
      "h.writeto(flagged, overwrite=True)\n",
      {(dir->path() / "ecn1.fits").string(), (dir->path() / "raw.fits").string(),
       (dir->path() / "rawdead.fits").string(), std::to_string(dead_row), std::to_string(blank_row), "100"});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  ASSERT_EQ(telk::testing::read_file(dir->path() / "rawdead.fits").find("BLANK   =               -32768"), 640u)
      << "BLANK after SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2, EXTEND, BSCALE and BZERO";

  std::vector<orders::ApertureTable> traces;
  for (const char* name : {"raw", "rawdead"}) {
    SCOPED_TRACE(name);
    const std::unique_ptr<orders::testing::FinderOnFrame> on =
        orders::testing::finder_on(dir->path() / (std::string(name) + ".fits"));
    ASSERT_TRUE(on);
    on->finder.find();
    ASSERT_EQ(on->finder.candidates().size(), static_cast<std::size_t>(kEdgeRowOrders)) << on->finder.listing;
    on->dialogs.answer(platform::Answer::OK);
    ASSERT_TRUE(on->finder.accept().ok()) << on->dialogs.transcript();
    traces.push_back(orders::testing::read_rotated_database(dir->path() / "database" / ("ap" + std::string(name)),
                                                           kEdgeRowSize));
    ASSERT_EQ(traces.back().order_count(), kEdgeRowOrders);
  }
  // The flagged frame through its own apertures, and both frames through the plain frame's.
  const auto plain_database = dir->path() / "database" / "apraw";
  const auto own = dir->path() / "own.fits", plain = dir->path() / "plain.fits", flagged = dir->path() / "flagged.fits";
  ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "rawdead.fits", dir->path() / "database" / "aprawdead", own,
                                             false, "SIMPLE", true));
  ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "raw.fits", plain_database, plain, false, "SIMPLE", true));
  ASSERT_TRUE(
      testing::extract_rotated_frame(dir->path() / "rawdead.fits", plain_database, flagged, false, "SIMPLE", true));
  const auto plain_clean = dir->path() / "plain_clean.fits", flagged_clean = dir->path() / "flagged_clean.fits";
  ASSERT_TRUE(
      testing::extract_rotated_frame(dir->path() / "raw.fits", plain_database, plain_clean, true, "SIMPLE", true));
  ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / "rawdead.fits", plain_database, flagged_clean, true,
                                             "SIMPLE", true));
  const Matrix<float> own_sums = orders::testing::read_image(own), plain_sums = orders::testing::read_image(plain),
                      flagged_sums = orders::testing::read_image(flagged);
  ASSERT_EQ(own_sums.size2(), static_cast<std::size_t>(kEdgeRowOrders));
  ASSERT_EQ(flagged_sums.size2(), static_cast<std::size_t>(kEdgeRowOrders));
  const Matrix<float> plain_cleaned = orders::testing::read_image(plain_clean),
                      flagged_cleaned = orders::testing::read_image(flagged_clean);
  ASSERT_EQ(flagged_cleaned.size2(), static_cast<std::size_t>(kEdgeRowOrders));
  for (int o = 1; o <= kEdgeRowOrders; ++o) {
    SCOPED_TRACE("order " + std::to_string(o));
    double off = 0.0, wider = 0.0, without = 0.0, with = 0.0, cleaned_without = 0.0, cleaned_with = 0.0;
    int floors = 0;
    for (int x = 1; x <= kEdgeRowSize; ++x) {
      const auto cx = static_cast<std::size_t>(x), co = static_cast<std::size_t>(o);
      off = std::max(off, static_cast<double>(std::fabs(traces[1].at(x, o, 4) - traces[0].at(x, o, 4))));
      const auto width = [&](const orders::ApertureTable& t) { return t.at(x, o, 5) - t.at(x, o, 3); };
      wider = std::max(wider, static_cast<double>(std::fabs(width(traces[1]) - width(traces[0]))));
      floors += own_sums(cx, co) == 0.0001f;
      without += plain_sums(cx, co);
      with += flagged_sums(cx, co);
      cleaned_without += plain_cleaned(cx, co);
      cleaned_with += flagged_cleaned(cx, co);
    }
    std::printf("[dead column] order %d: traces %.3f px apart at worst, widths %.2f px; through the same apertures "
                "the sum with the flags / without %.5f, cleaned of hits %.5f\n",
                o, off, wider, with / without, cleaned_with / cleaned_without);
    EXPECT_LE(off, 0.15);
    EXPECT_LE(wider, 1.0 + 1e-3);
    EXPECT_EQ(floors, 0);
    EXPECT_NEAR(with / without, 1.0, 0.01);
    EXPECT_NEAR(cleaned_with / cleaned_without, 1.0, 0.01);
  }
}


// Apertures that leave the frame: IRAF frames of 12 orders (FWHM 5 px, tilted about 0.13 px per line near the side)
// whose last order lies 7 px from the frame's side on the middle line and runs off it ("pa"), the same turned over
// so that the first order runs off through the first row ("pf"), and hit-free noisy copies of both (seeds 1..3,
// every one kept); apall traces the noiseless frames with apertures of +-8 px and sums every frame through them
// (apsum). Each method extracts through apall's apertures: a line with less than half of its aperture on the frame
// is written as no data (the floor, 0.0001) and the run's note for the log counts them; on the other lines SIMPLE,
// OPTIMAL and WEIGHTED lie within 1 % of apsum, order by order over the lines partly on the frame and over all the
// covered lines, and line by line on the noiseless frames wherever apsum holds 100 or more. (Before, WEIGHTED's
// Gaussian fits of the profiles the frame's side cuts wrote up to twice apsum's line and 6 to 11 % more than its sum
// over the lines partly on the frame, and every method wrote the wing of an order whose centre had left the frame as
// its flux, without a word.)
constexpr int kSideSize = 512;
constexpr int kSideOrders = 12;
constexpr int kSideSeeds = 3;

std::string partial_aperture_script() {
  std::string s = "noao\nartdata\n"
                  "mkechelle (\"pa\", ncols=512, nlines=512, norders=12, width=5., f=250., cf=800., continuum=5000., "
                  "xc=338.3, make=yes, list=no, comments=no)\n"
                  "imcopy (\"pa[-*,*]\", \"pf\", verbose=no)\n";
  for (const char* stem : {"pa", "pf"})
    for (int seed = 1; seed <= kSideSeeds; ++seed)
      s += std::string("mknoise (\"") + stem + "\", output=\"" + stem + "n" + std::to_string(seed) +
           "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seed) +
           ", cosrays=\"\", ncosrays=0, comments=no)\n";
  s += "bye\nbye\n";
  for (const char* stem : {"pa", "pf"}) {
    s += telk::testing::apall_trace_and_extract(stem, kSideOrders, 8.0, std::string(stem) + "_ap") + "bye\nbye\nbye\n";
    for (int seed = 1; seed <= kSideSeeds; ++seed) {
      const std::string noisy = std::string(stem) + "n" + std::to_string(seed);
      s += telk::testing::apall_extract_only(noisy, noisy + "_ap", stem) + "bye\nbye\nbye\n";
    }
  }
  return s;
}

// The share of the aperture L3 - 0.5 .. L5 + 0.5 on a frame of `size` rows.
double share_on_frame(double l3, double l5, int size) {
  const double on = std::min(l5 + 0.5, size + 0.5) - std::max(l3 - 0.5, 0.5);
  return std::max(0.0, on) / (l5 - l3 + 1.0);
}

// Extracts the frame `image` (transposed on reading, as the IRAF frames here are) through the apertures of
// `database` with `settings` into `out`; a run that writes no spectrum fails with its message and the run's notes.
void extract_transposed(ExtractionSettings& settings, const std::filesystem::path& image,
                        const std::filesystem::path& database, ExtractionOutcome& out) {
  ExtractImageEngine engine(&settings);
  engine.read_flags.transpose = true;
  testing::RecordingRunView view;
  ExtractionJob job;
  job.object = "mkechelle";
  job.image_path = image.string();
  job.mask_path = database.string();
  job.settings = &settings;
  out = engine.extract(job, view);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message << "\n" << engine.run_notes();
}

TEST(IrafExtraction, AperturesLeavingTheFrameGiveTheCoveredPartOrNoData) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir = telk::testing::iraf_scratch_dir();
  ASSERT_TRUE(dir);
  const telk::testing::RunResult made = telk::testing::run_iraf_once(partial_aperture_script(), dir->path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  for (const char* stem : {"pa", "pf"}) {
    const auto database = dir->path() / "database" / ("ap" + std::string(stem));
    const orders::ApertureTable table = orders::testing::read_rotated_database(database, kSideSize);
    ASSERT_EQ(table.order_count(), kSideOrders) << made.out;
    // The lines without data, by the share of their aperture on the frame; the family needs some, and lines partly
    // on the frame with data.
    int without_data = 0, partial_lines = 0;
    for (int o = 1; o <= kSideOrders; ++o)
      for (int x = 1; x <= kSideSize; ++x) {
        const double share = share_on_frame(table.at(x, o, 3), table.at(x, o, 5), kSideSize);
        without_data += share < 0.5;
        partial_lines += share >= 0.5 && share < 1.0;
      }
    ASSERT_GT(without_data, 50);
    ASSERT_GT(partial_lines, 50);
    std::vector<std::string> frames{stem};
    for (int seed = 1; seed <= kSideSeeds; ++seed) frames.push_back(std::string(stem) + "n" + std::to_string(seed));
    for (const std::string& name : frames) {
      const bool noiseless = name == stem;
      const Matrix<float> apsum = orders::testing::read_image(dir->path() / (name + "_ap.fits"));
      ASSERT_EQ(apsum.size2(), static_cast<std::size_t>(kSideOrders)) << name;
      for (const char* method : {"SIMPLE", "OPTIMAL", "WEIGHTED"}) {
        SCOPED_TRACE(name + " " + method);
        std::string note;
        const auto keep = dir->path() / (name + "_" + method + ".fits");
        ASSERT_TRUE(testing::extract_rotated_frame(dir->path() / (name + ".fits"), database, keep, false, method,
                                                   false, &note));
        EXPECT_NE(note.find("Apertures off the frame: " + std::to_string(without_data) + " order lines with less "
                            "than half of their aperture on the frame have no data (set to 0.0001)"),
                  std::string::npos)
            << note;
        const Matrix<float> ours = orders::testing::read_image(keep);
        ASSERT_EQ(ours.size2(), static_cast<std::size_t>(kSideOrders));
        double worst_line = 0.0, worst_partial = 0.0, worst_covered = 0.0, largest_partial_line = 0.0;
        for (int o = 1; o <= kSideOrders; ++o) {
          double ours_partial = 0.0, iraf_partial = 0.0, ours_covered = 0.0, iraf_covered = 0.0;
          for (int x = 1; x <= kSideSize; ++x) {
            const auto cx = static_cast<std::size_t>(x), co = static_cast<std::size_t>(o);
            const double share = share_on_frame(table.at(x, o, 3), table.at(x, o, 5), kSideSize);
            const double v = ours(cx, co), a = apsum(cx, co);
            if (share < 0.5) {
              EXPECT_EQ(ours(cx, co), 0.0001f) << "order " << o << ", line " << x;
              continue;
            }
            ours_covered += v;
            iraf_covered += a;
            if (share < 1.0) {
              ours_partial += v;
              iraf_partial += a;
              if (a > 100.0) largest_partial_line = std::max(largest_partial_line, v / a);
            }
            if (noiseless && a >= 100.0) {
              worst_line = std::max(worst_line, std::fabs(v / a - 1.0));
              EXPECT_NEAR(v / a, 1.0, 0.01) << "order " << o << ", line " << x << ", share " << share;
            }
          }
          worst_covered = std::max(worst_covered, std::fabs(ours_covered / iraf_covered - 1.0));
          EXPECT_NEAR(ours_covered / iraf_covered, 1.0, 0.01) << "order " << o;
          if (iraf_partial > 0.0) {
            worst_partial = std::max(worst_partial, std::fabs(ours_partial / iraf_partial - 1.0));
            EXPECT_NEAR(ours_partial / iraf_partial, 1.0, 0.01) << "order " << o;
          }
        }
        std::printf("[%s %s] %d lines without data, %d partly on the frame: order sums over them within %.4f of "
                    "apsum, over all covered lines within %.4f, lines within %.4f (noiseless), largest line / apsum "
                    "partly on the frame %.3f\n",
                    name.c_str(), method, without_data, partial_lines, worst_partial, worst_covered, worst_line,
                    largest_partial_line);
      }
    }
  }
}


// The scattered light of apertures that leave the frame: the frames above ("pa", "pf") with a smooth sloped
// background added by imexpr (150 + 0.2 I + 0.1 J in IRAF's pixels, about 150 to 300), the background alone kept as
// the truth, and hit-free noisy copies of the frames with it (seeds 1..3, every one kept), traced by apall as above
// (the noiseless frames). Every Y-cut method fits the background from the background zones beside the
// orders: a zone with less than half of it on the frame gives no sample, as a line with less than half of its
// aperture there has no data; a zone partly on the frame is sampled over its part on it. Near the frame's side, over
// the aperture rows on the frame of every line partly on the frame, the background fitted lies within 1 % of the
// truth line by line, and SIMPLE with the background taken off lies within 1 % of apsum of the frame without it,
// order by order over those lines. On the noisy copies the background's own noise (a sample is the median of a few
// pixels of one column, about 4 % of the background, smoothed along the lines) holds each order's background over
// those lines within 3 % of the truth (0.03 % to 2.8 % measured) and SIMPLE less it within 1.5 % of apsum (up to
// 1.2 %).
// (The curves through all zones hold a plane exactly, and so does POLYLINE's line for an order of one zone, drawn
// through that zone and the next one away from the side. Before, POLYLINE gave an order whose outer zone lay off the
// frame a background of 0 on its rows: over its lines partly on the frame the background was 85 to 91 % short of the
// truth and SIMPLE 27 to 45 % above apsum; then that zone's level, 0.9 % short of the plane.)
std::string partial_background_script() {
  std::string s = "noao\nartdata\n"
                  "mkechelle (\"pa\", ncols=512, nlines=512, norders=12, width=5., f=250., cf=800., continuum=5000., "
                  "xc=338.3, make=yes, list=no, comments=no)\n"
                  "imcopy (\"pa[-*,*]\", \"pf\", verbose=no)\n"
                  "bye\nbye\nimages\nimutil\n";
  for (const char* stem : {"pa", "pf"}) {
    s += std::string("imexpr (\"a * 0. + 150. + 0.2 * I + 0.1 * J\", \"") + stem + "_sky\", \"" + stem +
         "\", verbose=no)\n";
    s += std::string("imarith (\"") + stem + "\", \"+\", \"" + stem + "_sky\", \"" + stem + "b\")\n";
  }
  s += "bye\nbye\nnoao\nartdata\n";
  for (const char* stem : {"pa", "pf"})
    for (int seed = 1; seed <= kSideSeeds; ++seed)
      s += std::string("mknoise (\"") + stem + "b\", output=\"" + stem + "b" + std::to_string(seed) +
           "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seed) +
           ", cosrays=\"\", ncosrays=0, comments=no)\n";
  s += "bye\nbye\n";
  for (const char* stem : {"pa", "pf"})
    s += telk::testing::apall_trace_and_extract(stem, kSideOrders, 8.0, std::string(stem) + "_ap") + "bye\nbye\nbye\n";
  return s;
}

TEST(IrafExtraction, TheBackgroundOfAperturesLeavingTheFrameFollowsTheTruth) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir = telk::testing::iraf_scratch_dir();
  ASSERT_TRUE(dir);
  const telk::testing::RunResult made = telk::testing::run_iraf_once(partial_background_script(), dir->path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  for (const char* stem : {"pa", "pf"}) {
    const auto database = dir->path() / "database" / ("ap" + std::string(stem));
    const orders::ApertureTable table = orders::testing::read_rotated_database(database, kSideSize);
    ASSERT_EQ(table.order_count(), kSideOrders) << made.out;
    const Matrix<float> truth = testing::load_rotated_frame(dir->path() / (std::string(stem) + "_sky.fits"));
    const Matrix<float> apsum = orders::testing::read_image(dir->path() / (std::string(stem) + "_ap.fits"));
    ASSERT_EQ(truth.size2(), static_cast<std::size_t>(kSideSize));
    for (int seed = 0; seed <= kSideSeeds; ++seed) {
      const bool noiseless = seed == 0;
      const std::string name = std::string(stem) + "b" + (noiseless ? "" : std::to_string(seed));
      const Matrix<float> frame = testing::load_rotated_frame(dir->path() / (name + ".fits"));
      ASSERT_EQ(frame.size2(), static_cast<std::size_t>(kSideSize));
      for (const char* ycut :
           {"POLY3", "SPLINEINTERPOLATION", "SPLINEINTERPOLATIONTELKSTYLE", "SPLINEAPPROACH", "POLYLINE"}) {
        SCOPED_TRACE(name + " " + ycut);
        ExtractionSettings settings;
        settings.MethodOfyFit = ycut;
        ScatteredLightJob job;
        job.settings = &settings;
        Matrix<float> model;
        std::string notes;
        ScatteredLightOutcome outcome;
        testing::RecordingRunView view;
        const Result built = BuildScatteredLightModel(frame, table, job, model, notes, outcome, view);
        ASSERT_TRUE(built) << built.message();
        if (std::string(ycut) == kYFitPolyline) {
          EXPECT_GT(outcome.polyline_one_zone, 0);
        }
        // The background over the aperture rows on the frame of each line
        // partly on the frame, against the truth (line by line on the noiseless
        // frames, over each order's lines on the noisy ones).
        double worst = 0.0;
        int lines = 0;
        for (int o = 1; o <= kSideOrders; ++o) {
          double ours_order = 0.0, true_order = 0.0;
          for (int x = 1; x <= kSideSize; ++x) {
            const double l3 = table.at(x, o, 3), l5 = table.at(x, o, 5);
            const double share = share_on_frame(l3, l5, kSideSize);
            if (share < 0.5 || share >= 1.0) continue;
            double ours = 0.0, true_sum = 0.0;
            for (int r = std::max(1, static_cast<int>(std::ceil(l3))); r <= std::min(kSideSize, static_cast<int>(l5));
                 ++r) {
              ours += model(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
              true_sum += truth(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
            }
            ++lines;
            ours_order += ours;
            true_order += true_sum;
            if (!noiseless) continue;
            worst = std::max(worst, std::fabs(ours / true_sum - 1.0));
            EXPECT_NEAR(ours / true_sum, 1.0, 0.01) << "order " << o << ", line " << x << ", share " << share;
          }
          if (noiseless || true_order <= 0.0) continue;
          worst = std::max(worst, std::fabs(ours_order / true_order - 1.0));
          EXPECT_NEAR(ours_order / true_order, 1.0, 0.03) << "order " << o;
        }
        ASSERT_GT(lines, 50);
        // SIMPLE with the background taken off, against apsum of the frame
        // without it, over the lines partly on the frame.
        settings.SubstBack = "YES";
        ExtractionSettings run = settings;
        run.ExtractionMaskType = "CENTRAL";
        run.Method = "SIMPLE";
        ExtractionOutcome out;
        ASSERT_NO_FATAL_FAILURE(extract_transposed(run, dir->path() / (name + ".fits"), database, out));
        // The run's notes count what the rule left out, as the model's run did.
        if (outcome.polyline_one_zone > 0) {
          EXPECT_NE(out.log_note.find("POLYLINE: " + std::to_string(outcome.polyline_one_zone) +
                                      " order cuts had one background zone on the frame; their apertures got the line "
                                      "through it and the next zone away from the side"),
                    std::string::npos)
              << out.log_note;
        }
        EXPECT_NE(out.log_note.find("Background zones off the frame: " + std::to_string(outcome.zones_off_frame) +
                                    " zone cuts with less than half of their rows on the frame gave no sample"),
                  std::string::npos)
            << out.log_note;
        EXPECT_GT(outcome.zones_off_frame, 0);
        const Matrix<float> ours = orders::testing::read_image(out.output_path);
        double worst_partial = 0.0;
        for (int o = 1; o <= kSideOrders; ++o) {
          double ours_partial = 0.0, iraf_partial = 0.0;
          for (int x = 1; x <= kSideSize; ++x) {
            const double share = share_on_frame(table.at(x, o, 3), table.at(x, o, 5), kSideSize);
            if (share < 0.5 || share >= 1.0) continue;
            ours_partial += ours(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
            iraf_partial += apsum(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
          }
          if (iraf_partial <= 0.0) continue;
          worst_partial = std::max(worst_partial, std::fabs(ours_partial / iraf_partial - 1.0));
          EXPECT_NEAR(ours_partial / iraf_partial, 1.0, noiseless ? 0.01 : 0.015) << "order " << o;
        }
        std::printf("[%s %s] background over the aperture rows of %d lines partly on the frame within %.4f of the "
                    "truth; SIMPLE less the background over them within %.4f of apsum without it; %d zone cuts off "
                    "the frame, %d POLYLINE order cuts of one zone\n",
                    name.c_str(), ycut, lines, worst, worst_partial, outcome.zones_off_frame,
                    outcome.polyline_one_zone);
      }
    }
  }
}


// Curved scattered light strongest where the orders leave the frame: the frames above ("pa" and, turned over, "pf")
// with a field added by imexpr that is no plane (the truth kept alone as "<family>_sky"): "g", a 2-D Gaussian
// (100 + 400 at its peak, sigma 120 px) centred on the frame's side where the last order leaves it, and "q", a bowl
// (120 + 300 (I - 256)^2 / 256^2 + 50 (J - 256)^2 / 256^2) highest at both sides; noiseless and hit-free noisy
// copies (seeds 1..3, every one kept). apall's apertures and apsum are those of the frames without the light. Every
// Y-cut method's background over the aperture rows on the frame of each line, against the truth, and SIMPLE less
// the background against apsum, order by order, over the lines partly on the frame and those wholly on it. POLYLINE
// draws the line of an order whose outer zone lies off the frame through its inner zone and the next zone inward:
// within 0.7 % of the truth line by line on the noiseless frames (the worst at the last line, where the fit along X
// ends). (Before, that order took the level of its inner zone, short of the bowl rising to the side: 4.3 % line by
// line and SIMPLE 3.4 % above apsum over the lines partly on the frame.) A parabola across the frame and the few
// knots of SPLINEAPPROACH cannot follow the Gaussian anywhere (16 % and 7 % measured), nor the interpolating spline
// the noise of the points it passes through (3.4 %); their limits are set by that, and hold the bowl close.
// SPLINEINTERPOLATIONTELKSTYLE samples the orders at the frame's side beside them as the other curves do: within
// 1.2 % of the truth line by line (before, the gap between the last order on the frame and the next one gave no
// sample where the side cut it to less than half, and the spline ran on from the gap below: 3.6 % off at the last
// line of order 11).
struct CurvedLight {
  const char* family;
  const char* expression;  // on "pa"; "pf" gets it turned over as its frame is
};
constexpr CurvedLight kCurvedLights[] = {
    {"g", "a * 0. + 100. + 400. * exp (-((I - 512.) ** 2 + (J - 300.) ** 2) / 28800.)"},
    {"q", "a * 0. + 120. + 300. * ((I - 256.) / 256.) ** 2 + 50. * ((J - 256.) / 256.) ** 2"},
};

// How near each method must come to the truth: its background line by line on the noiseless frames and order by
// order on the noisy ones, and SIMPLE less it against apsum order by order (noiseless, noisy).
struct CurvedLimits {
  double line, order, simple, simple_noisy;
};
CurvedLimits curved_limits(const std::string& method, char family) {
  if (method == kYFitPolyline) return {0.015, 0.03, 0.01, 0.03};
  if (method == kYFitSplineInterpolation) return {0.015, 0.04, 0.01, 0.03};
  if (method == kYFitSplineInterpolationMsk) return {0.015, 0.03, 0.015, 0.03};
  // A parabola and a spline of a few knots across the frame hold the bowl; the Gaussian's peak is beyond them
  // everywhere, not only at the side. (The parabola's cuts miss it by up to 16 %; the fit along X, which takes the
  // knots it needs to follow the cuts along the lines, follows them that far.)
  if (method == kYFitPoly3)
    return family == 'q' ? CurvedLimits{0.01, 0.015, 0.01, 0.015} : CurvedLimits{0.17, 0.15, 0.18, 0.16};
  return family == 'q' ? CurvedLimits{0.01, 0.03, 0.01, 0.03} : CurvedLimits{0.08, 0.06, 0.05, 0.06};
}

std::string curved_background_script() {
  std::string s = "noao\nartdata\n"
                  "mkechelle (\"pa\", ncols=512, nlines=512, norders=12, width=5., f=250., cf=800., continuum=5000., "
                  "xc=338.3, make=yes, list=no, comments=no)\n"
                  "imcopy (\"pa[-*,*]\", \"pf\", verbose=no)\n"
                  "bye\nbye\nimages\nimutil\n";
  for (const CurvedLight& c : kCurvedLights) {
    const std::string a = std::string("pa") + c.family, f = std::string("pf") + c.family;
    s += "imexpr (\"" + std::string(c.expression) + "\", \"" + a + "_sky\", \"pa\", verbose=no)\n";
    s += "imcopy (\"" + a + "_sky[-*,*]\", \"" + f + "_sky\", verbose=no)\n";
    s += "imarith (\"pa\", \"+\", \"" + a + "_sky\", \"" + a + "\")\n";
    s += "imarith (\"pf\", \"+\", \"" + f + "_sky\", \"" + f + "\")\n";
  }
  s += "bye\nbye\nnoao\nartdata\n";
  for (const CurvedLight& c : kCurvedLights)
    for (const char* side : {"pa", "pf"})
      for (int seed = 1; seed <= kSideSeeds; ++seed) {
        const std::string stem = side + std::string(c.family);
        s += "mknoise (\"" + stem + "\", output=\"" + stem + std::to_string(seed) +
             "\", background=0., gain=1., rdnoise=5., poisson=yes, seed=" + std::to_string(seed) +
             ", cosrays=\"\", ncosrays=0, comments=no)\n";
      }
  s += "bye\nbye\n";
  for (const char* stem : {"pa", "pf"})
    s += telk::testing::apall_trace_and_extract(stem, kSideOrders, 8.0, std::string(stem) + "_ap") + "bye\nbye\nbye\n";
  return s;
}

TEST(IrafExtraction, CurvedScatteredLightAtTheFramesSideFollowsTheTruth) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir = telk::testing::iraf_scratch_dir();
  ASSERT_TRUE(dir);
  const telk::testing::RunResult made = telk::testing::run_iraf_once(curved_background_script(), dir->path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  for (const char* side : {"pa", "pf"}) {
    const auto database = dir->path() / "database" / ("ap" + std::string(side));
    const orders::ApertureTable table = orders::testing::read_rotated_database(database, kSideSize);
    ASSERT_EQ(table.order_count(), kSideOrders) << made.out;
    const Matrix<float> apsum = orders::testing::read_image(dir->path() / (std::string(side) + "_ap.fits"));
    for (const CurvedLight& light : kCurvedLights) {
      const std::string stem = side + std::string(light.family);
      const Matrix<float> truth = testing::load_rotated_frame(dir->path() / (stem + "_sky.fits"));
      ASSERT_EQ(truth.size2(), static_cast<std::size_t>(kSideSize));
      for (int seed = 0; seed <= kSideSeeds; ++seed) {
        const bool noiseless = seed == 0;
        const std::string name = stem + (noiseless ? "" : std::to_string(seed));
        const Matrix<float> frame = testing::load_rotated_frame(dir->path() / (name + ".fits"));
        ASSERT_EQ(frame.size2(), static_cast<std::size_t>(kSideSize));
        for (const char* ycut :
             {"POLY3", "SPLINEINTERPOLATION", "SPLINEINTERPOLATIONTELKSTYLE", "SPLINEAPPROACH", "POLYLINE"}) {
          SCOPED_TRACE(name + " " + ycut);
          ExtractionSettings settings;
          settings.MethodOfyFit = ycut;
          ScatteredLightJob job;
          job.settings = &settings;
          Matrix<float> model;
          std::string notes;
          ScatteredLightOutcome outcome;
          testing::RecordingRunView view;
          const Result built = BuildScatteredLightModel(frame, table, job, model, notes, outcome, view);
          ASSERT_TRUE(built) << built.message();
          // The background over each line's aperture rows on the frame against the truth: the lines partly on the
          // frame and those wholly on it, line by line (noiseless) or order by order (noisy).
          const CurvedLimits limits = curved_limits(ycut, light.family[0]);
          double worst_partial = 0.0, worst_whole = 0.0;
          int worst_order = 0, worst_x = 0;
          for (int o = 1; o <= kSideOrders; ++o) {
            double ours_p = 0.0, true_p = 0.0, ours_w = 0.0, true_w = 0.0;
            for (int x = 1; x <= kSideSize; ++x) {
              const double l3 = table.at(x, o, 3), l5 = table.at(x, o, 5);
              const double share = share_on_frame(l3, l5, kSideSize);
              if (share < 0.5) continue;
              double ours = 0.0, true_sum = 0.0;
              for (int r = std::max(1, static_cast<int>(std::ceil(l3)));
                   r <= std::min(kSideSize, static_cast<int>(l5)); ++r) {
                ours += model(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
                true_sum += truth(static_cast<std::size_t>(x), static_cast<std::size_t>(r));
              }
              const bool partial = share < 1.0;
              (partial ? ours_p : ours_w) += ours;
              (partial ? true_p : true_w) += true_sum;
              if (noiseless) {
                double& worst = partial ? worst_partial : worst_whole;
                const double off = std::fabs(ours / true_sum - 1.0);
                if (off > std::max(worst_partial, worst_whole)) {
                  worst_order = o;
                  worst_x = x;
                }
                worst = std::max(worst, off);
                EXPECT_NEAR(ours / true_sum, 1.0, limits.line)
                    << "order " << o << ", line " << x << ", share " << share;
              }
            }
            if (noiseless) continue;
            if (true_p > 0.0) {
              worst_partial = std::max(worst_partial, std::fabs(ours_p / true_p - 1.0));
              EXPECT_NEAR(ours_p / true_p, 1.0, limits.order) << "order " << o << ", lines partly on the frame";
            }
            if (true_w > 0.0) {
              worst_whole = std::max(worst_whole, std::fabs(ours_w / true_w - 1.0));
              EXPECT_NEAR(ours_w / true_w, 1.0, limits.order) << "order " << o << ", lines on the frame";
            }
          }
          // SIMPLE less the background against apsum of the frame without the light, order by order over the
          // lines partly on the frame and over those wholly on it.
          settings.SubstBack = "YES";
          ExtractionSettings run = settings;
          run.ExtractionMaskType = "CENTRAL";
          run.Method = "SIMPLE";
          ExtractionOutcome out;
          ASSERT_NO_FATAL_FAILURE(extract_transposed(run, dir->path() / (name + ".fits"), database, out));
          const Matrix<float> ours = orders::testing::read_image(out.output_path);
          double simple_partial = 0.0, simple_whole = 0.0;
          for (int o = 1; o <= kSideOrders; ++o) {
            double ours_p = 0.0, iraf_p = 0.0, ours_w = 0.0, iraf_w = 0.0;
            for (int x = 1; x <= kSideSize; ++x) {
              const double share = share_on_frame(table.at(x, o, 3), table.at(x, o, 5), kSideSize);
              if (share < 0.5) continue;
              const double v = ours(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
              const double a = apsum(static_cast<std::size_t>(x), static_cast<std::size_t>(o));
              (share < 1.0 ? ours_p : ours_w) += v;
              (share < 1.0 ? iraf_p : iraf_w) += a;
            }
            const double bound = noiseless ? limits.simple : limits.simple_noisy;
            if (iraf_p > 0.0) {
              simple_partial = std::max(simple_partial, std::fabs(ours_p / iraf_p - 1.0));
              EXPECT_NEAR(ours_p / iraf_p, 1.0, bound) << "order " << o << ", lines partly on the frame";
            }
            if (iraf_w > 0.0) {
              simple_whole = std::max(simple_whole, std::fabs(ours_w / iraf_w - 1.0));
              EXPECT_NEAR(ours_w / iraf_w, 1.0, bound) << "order " << o << ", lines on the frame";
            }
          }
          std::printf("[curved %s %s] background: partial lines %.4f, whole lines %.4f (worst at order %d, line "
                      "%d); SIMPLE less it / apsum: partial %.4f, whole %.4f\n",
                      name.c_str(), ycut, worst_partial, worst_whole, worst_order, worst_x, simple_partial,
                      simple_whole);
        }
      }
    }
  }
}


// The ends of an order, for every extraction method: the first line, the last line and the lines partly off the
// frame of the frames above ("pa", "pf", noiseless, apall's apertures of +-8 px), without scattered light and with
// the bowl ("q") or the Gaussian ("g") of scattered light that SPLINEINTERPOLATIONTELKSTYLE fits and takes off, each
// of SIMPLE, OPTIMAL and WEIGHTED against apsum of the frame without the light, line by line wherever apsum holds 100
// or more; a line with less than half of its aperture on the frame is written as no data (0.0001). Without the light
// and under the bowl every end lies within 1 % of apsum (0.7 % at worst under the bowl), and so does it under the
// Gaussian, which peaks at the frame's side and along the lines at line 300: the fit along X takes as many knots as it
// needs to follow it (0.2 % at the first line, 0.5 % at the last, 0.8 % over the lines partly off the frame).
// (Before, the fit along X kept the settings' five knots, the last two 205 columns apart, and ended 1.2 % above the
// truth at the last line: 2.4 % of the line there, 1.3 % at the first line and 1.2 % over the lines partly off the
// frame. Before that, the zone between the last order on the frame and the next one, mostly off the frame, gave no
// sample, and the cut's spline ran on from the gap below over that order's whole aperture and over the aperture rows
// of an order the side cuts: the last line 5.3 to 6.2 % above apsum under the bowl and 3.8 to 7.3 % under the
// Gaussian, the lines partly off the frame up to 1.0 % and 2.2 %.)
struct EndBounds {
  const char* light;  // "": the frame without scattered light
  double first, last, partly_off;
};
constexpr EndBounds kEndBounds[] = {{"", 0.01, 0.01, 0.01}, {"q", 0.01, 0.01, 0.01}, {"g", 0.01, 0.01, 0.01}};

TEST(IrafExtraction, TheEndsOfAnOrderGiveWhatTheFrameHoldsWithEveryMethod) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir = telk::testing::iraf_scratch_dir();
  ASSERT_TRUE(dir);
  const telk::testing::RunResult made = telk::testing::run_iraf_once(curved_background_script(), dir->path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  enum class End { First, Last, PartlyOff };
  const std::pair<End, const char*> ends[] = {
      {End::First, "first line"}, {End::Last, "last line"}, {End::PartlyOff, "lines partly off the frame"}};
  for (const char* side : {"pa", "pf"}) {
    const auto database = dir->path() / "database" / ("ap" + std::string(side));
    const orders::ApertureTable table = orders::testing::read_rotated_database(database, kSideSize);
    ASSERT_EQ(table.order_count(), kSideOrders) << made.out;
    const Matrix<float> apsum = orders::testing::read_image(dir->path() / (std::string(side) + "_ap.fits"));
    ASSERT_EQ(apsum.size2(), static_cast<std::size_t>(kSideOrders));
    for (const EndBounds& bounds : kEndBounds) {
      const char* light = bounds.light;
      const std::string name = side + std::string(light);
      for (const char* method : {"SIMPLE", "OPTIMAL", "WEIGHTED"}) {
        SCOPED_TRACE(name + " " + method);
        ExtractionSettings settings;
        settings.SubstBack = *light ? "YES" : "NO";
        settings.MethodOfyFit = kYFitSplineInterpolationMsk;
        settings.ExtractionMaskType = "CENTRAL";
        settings.Method = method;
        ExtractionOutcome out;
        ASSERT_NO_FATAL_FAILURE(extract_transposed(settings, dir->path() / (name + ".fits"), database, out));
        const Matrix<float> ours = orders::testing::read_image(out.output_path);
        ASSERT_EQ(ours.size2(), static_cast<std::size_t>(kSideOrders));
        for (const auto& [end, what] : ends) {
          int lines = 0, without_data = 0;
          double worst = 0.0;
          for (int o = 1; o <= kSideOrders; ++o)
            for (int x = 1; x <= kSideSize; ++x) {
              const double share = share_on_frame(table.at(x, o, 3), table.at(x, o, 5), kSideSize);
              const bool in = end == End::First       ? x == 1
                              : end == End::Last      ? x == kSideSize
                                                      : share < 1.0 && x > 1 && x < kSideSize;
              if (!in) continue;
              const auto cx = static_cast<std::size_t>(x), co = static_cast<std::size_t>(o);
              if (share < 0.5) {
                ++without_data;
                EXPECT_EQ(ours(cx, co), 0.0001f) << what << ", order " << o << ", line " << x;
                continue;
              }
              const double a = apsum(cx, co);
              if (a < 100.0) continue;
              ++lines;
              const double off = ours(cx, co) / a - 1.0;
              worst = std::max(worst, std::fabs(off));
              const double bound = end == End::First  ? bounds.first
                                   : end == End::Last ? bounds.last
                                                      : bounds.partly_off;
              EXPECT_NEAR(off, 0.0, bound) << what << ", order " << o << ", line " << x << ", share " << share;
            }
          EXPECT_GT(lines, end == End::PartlyOff ? 50 : 9) << what;
          std::printf("[ends %s %s %s] %d lines with data within %.4f of apsum, %d without data\n", name.c_str(),
                      method, what, lines, worst, without_data);
        }
      }
    }
  }
}


// The first and the last ten lines of every order under the Gaussian of scattered light ("g" above: 400 at its peak
// on the frame's side, sigma 120 px, so that along the lines it rises from the first line to line 300 and falls to
// the last; noiseless and the noisy copies of seeds 1..3, every one kept), with each Y-cut method that follows the
// Gaussian across the orders and the fit along X as the settings start (SPLINE3, five knots asked). SIMPLE less the
// background against apsum of the frame without the light: on the noiseless frames line by line within 1 % at the
// ends (0.06 % at worst over the first lines, 0.46 % over the last) and order by order within 1 % over the middle
// lines 11..502 (0.1 to 0.2 %, as before). The fit along X takes ten knots there: five left the background up to 2 %
// off at the last line, and SIMPLE less it 1.0 to 1.1 % off apsum at the first lines and 2.3 to 2.4 % at the last.
// On the noisy copies the cuts' own noise is larger than what five knots miss, so the fit keeps them (the results
// are those of before, every seed); the noise of the pixels and of the background over ten faint lines is several
// per cent of an order's sum there, so only the background's error over all orders' end lines is held, against
// apsum, within 2 % (up to 1.5 % measured).
TEST(IrafExtraction, TheFirstAndLastLinesOfAnOrderUnderPeakedLightAsTheMiddle) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  std::unique_ptr<ScratchDir> dir = telk::testing::iraf_scratch_dir();
  ASSERT_TRUE(dir);
  const telk::testing::RunResult made = telk::testing::run_iraf_once(curved_background_script(), dir->path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  constexpr int kEndLines = 10;
  enum Part { kFirst, kMiddle, kLast };
  const char* const part_names[] = {"first lines", "middle lines", "last lines"};
  auto part_of = [](int x) { return x <= kEndLines ? kFirst : x > kSideSize - kEndLines ? kLast : kMiddle; };
  for (const char* side : {"pa", "pf"}) {
    const auto database = dir->path() / "database" / ("ap" + std::string(side));
    const orders::ApertureTable table = orders::testing::read_rotated_database(database, kSideSize);
    ASSERT_EQ(table.order_count(), kSideOrders) << made.out;
    const Matrix<float> apsum = orders::testing::read_image(dir->path() / (std::string(side) + "_ap.fits"));
    ASSERT_EQ(apsum.size2(), static_cast<std::size_t>(kSideOrders));
    const Matrix<float> truth = testing::load_rotated_frame(dir->path() / (std::string(side) + "g_sky.fits"));
    ASSERT_EQ(truth.size2(), static_cast<std::size_t>(kSideSize));
    for (int seed = 0; seed <= kSideSeeds; ++seed) {
      const bool noiseless = seed == 0;
      const std::string name = side + std::string("g") + (noiseless ? "" : std::to_string(seed));
      const Matrix<float> frame = testing::load_rotated_frame(dir->path() / (name + ".fits"));
      ASSERT_EQ(frame.size2(), static_cast<std::size_t>(kSideSize));
      for (const char* ycut : {kYFitSplineInterpolationMsk, kYFitSplineInterpolation, kYFitPolyline}) {
        SCOPED_TRACE(name + " " + ycut);
        ExtractionSettings settings;
        settings.SubstBack = "YES";
        settings.MethodOfyFit = ycut;
        settings.ExtractionMaskType = "CENTRAL";
        settings.Method = "SIMPLE";
        ScatteredLightJob job;
        job.settings = &settings;
        Matrix<float> model;
        std::string notes;
        ScatteredLightOutcome outcome;
        testing::RecordingRunView view;
        const Result built = BuildScatteredLightModel(frame, table, job, model, notes, outcome, view);
        ASSERT_TRUE(built) << built.message();
        ExtractionOutcome out;
        ASSERT_NO_FATAL_FAILURE(extract_transposed(settings, dir->path() / (name + ".fits"), database, out));
        const Matrix<float> ours = orders::testing::read_image(out.output_path);
        ASSERT_EQ(ours.size2(), static_cast<std::size_t>(kSideOrders));
        // Per part: the worst line (noiseless) and the worst order of SIMPLE against apsum, and the worst order
        // of the background's error against apsum; SIMPLE over all orders of the part.
        double worst_line[3] = {}, worst_simple[3] = {}, worst_background[3] = {};
        double all_ours[3] = {}, all_iraf[3] = {}, all_off[3] = {};
        int lines[3] = {};
        for (int o = 1; o <= kSideOrders; ++o) {
          double sum_ours[3] = {}, sum_iraf[3] = {}, sum_off[3] = {};
          for (int x = 1; x <= kSideSize; ++x) {
            const double l3 = table.at(x, o, 3), l5 = table.at(x, o, 5);
            if (share_on_frame(l3, l5, kSideSize) < 0.5) continue;
            const auto cx = static_cast<std::size_t>(x), co = static_cast<std::size_t>(o);
            const double a = apsum(cx, co), v = ours(cx, co);
            if (a < 100.0) continue;
            const int p = part_of(x);
            ++lines[p];
            sum_ours[p] += v;
            sum_iraf[p] += a;
            for (int r = std::max(1, static_cast<int>(std::ceil(l3)));
                 r <= std::min(kSideSize, static_cast<int>(l5)); ++r)
              sum_off[p] += model(cx, static_cast<std::size_t>(r)) - truth(cx, static_cast<std::size_t>(r));
            if (noiseless && p != kMiddle) {
              worst_line[p] = std::max(worst_line[p], std::fabs(v / a - 1.0));
              EXPECT_NEAR(v / a, 1.0, 0.01) << part_names[p] << ", order " << o << ", line " << x;
            }
          }
          for (int p : {kFirst, kMiddle, kLast}) {
            if (sum_iraf[p] <= 0.0) continue;
            all_ours[p] += sum_ours[p];
            all_iraf[p] += sum_iraf[p];
            all_off[p] += sum_off[p];
            worst_simple[p] = std::max(worst_simple[p], std::fabs(sum_ours[p] / sum_iraf[p] - 1.0));
            worst_background[p] = std::max(worst_background[p], std::fabs(sum_off[p] / sum_iraf[p]));
            if (noiseless && p == kMiddle) {
              EXPECT_NEAR(sum_ours[p] / sum_iraf[p], 1.0, 0.01) << part_names[p] << ", order " << o;
            }
          }
        }
        EXPECT_GT(lines[kFirst] + lines[kLast], 2 * kEndLines * (kSideOrders - 2));
        if (!noiseless) {
          for (int p : {kFirst, kLast}) {
            EXPECT_NEAR(all_off[p] / all_iraf[p], 0.0, 0.02) << "background, " << part_names[p] << ", all orders";
          }
        }
        for (int p : {kFirst, kMiddle, kLast})
          std::printf("[end lines %s %s %s] %d knots along X; SIMPLE less the background / apsum: worst line %.4f, "
                      "worst order %.4f, all orders %+.4f; background less the truth / apsum: worst order %.4f, all "
                      "orders %+.4f\n",
                      name.c_str(), ycut, part_names[p], outcome.xfit_knots, worst_line[p], worst_simple[p],
                      all_ours[p] / all_iraf[p] - 1.0, worst_background[p], all_off[p] / all_iraf[p]);
      }
    }
  }
}

}  // namespace
}  // namespace telk::extraction
