// The batch extraction engine on synthetic echelle frames with known truth: simple sums against the true counts,
// the optimal extraction's identity, the weighted extraction's residuals, each image's own pixel type, the tilt
// question, two-beam masks and the ".error" notes; astropy and fitsverify judge the written files.
#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/integration.hpp"
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "platform/gui/scripted_dialogs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/fits_header.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// A ".msk" mask through the true traces: 30 marks per order (fractional rows; the reader fits a cubic, which the
// traces are), apertures `aperture` rows wide.
std::string truth_mask(const synth::Frame& f, const char* type = "CENTRAL") {
  std::ostringstream t;
  t.precision(9);
  const int n = static_cast<int>(f.geometry.orders.size());
  t << type << "\r\n" << n << "\r\n";
  for (int k = 1; k <= n; ++k) {
    t << " 30  " << 100 + k << "\r\n";
    for (int m = 0; m < 30; ++m) {
      const double x = 1 + m * (f.options.width_px - 1) / 29.0;
      t << x << " " << f.geometry.centre_y(k, x) << " ";
    }
    t << "\r\n";
  }
  return t.str();
}

// The full aperture width [rows] that covers +-4 sigma of every order.
int four_sigma_aperture(const synth::Frame& f) {
  double s = 0;
  for (int k = 1; k <= static_cast<int>(f.geometry.orders.size()); ++k)
    for (int x = 1; x <= f.options.width_px; ++x) s = std::max(s, f.geometry.sigma(k, x));
  return static_cast<int>(std::ceil(8 * s));
}

// Orders whose +-5 sigma lie on the frame at every column.
bool wholly_on_frame(const synth::Frame& f, int k) {
  for (int x = 1; x <= f.options.width_px; ++x) {
    const double y = f.geometry.centre_y(k, x);
    const double s = 5 * f.geometry.sigma(k, x);
    if (y - s < 1 || y + s > f.options.height_px) return false;
  }
  return true;
}

struct Rows {
  int naxis1 = 0, naxis2 = 0;
  std::vector<float> v;  // row-major
  std::vector<std::string> cards;
  float at(int x, int o) const { return v[static_cast<std::size_t>((o - 1) * naxis1 + (x - 1))]; }
  std::string card(const std::string& key) const {
    for (const auto& c : cards)
      if (c.compare(0, key.size(), key) == 0) return c;
    return {};
  }
};

Rows read_rows(const std::filesystem::path& path) {
  Rows r;
  const fits::HeaderCards h = fits::read_header(path);
  EXPECT_TRUE(h.ok()) << path;
  if (!h.ok()) return r;
  r.naxis1 = static_cast<int>(*h.number("NAXIS1"));
  r.naxis2 = static_cast<int>(*h.number("NAXIS2"));
  const std::string bytes = read_file(path);
  for (int k = 0; k < r.naxis1 * r.naxis2; ++k)
    r.v.push_back(telk::testing::get_float(bytes, static_cast<std::size_t>(h.header_length()) + 4u * k));
  r.cards = telk::testing::cards_until_end(bytes);
  return r;
}

class EngineOnFrames : public ::testing::Test {
 protected:
  ScratchDir dir;
  ExtractionSettings settings;
  ExtractImageEngine engine{&settings};
  testing::RecordingRunView view;

  EngineOnFrames() {
    engine.now = telk::testing::fixed_clock(2026, 3, 14, 21);
    settings.Method = "SIMPLE";
    settings.SubstBack = "NO";
    settings.ExtractionMaskType = "CENTRAL";
  }

  // Writes the frame and its true mask; returns the image path.
  std::string put_frame(const synth::Frame& f, const std::string& stem, const char* mask_type = "CENTRAL") {
    std::string error;
    const auto paths = synth::write_frame(f, dir.path(), stem, &error);
    EXPECT_FALSE(paths.empty()) << error;
    write_file(dir / (stem + ".msk"), truth_mask(f, mask_type));
    return paths.front().string();
  }

  ExtractionOutcome run(const std::string& image, const std::string& object = "SynStar") {
    ExtractionJob job;
    job.object = object;
    job.image_path = image;
    job.mask_path = image.substr(0, image.size() - 5) + ".msk";
    job.settings = &settings;
    return engine.extract(job, view);
  }
};

synth::FrameOptions noiseless(int bitpix, double bias) {
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Star;
  o.width_px = 300;
  o.height_px = 220;
  o.order_count = 6;
  o.bitpix = bitpix;
  o.noise = false;
  o.bias_adu = bias;
  return o;
}

TEST_F(EngineOnFrames, SimpleSumsMeetTheTrueCountsWithinATenthOfAPercent) {
  const synth::Frame f = synth::make_frame(noiseless(-32, 0.0));
  const std::string image = put_frame(f, "star");
  settings.Aperture = static_cast<std::int16_t>(four_sigma_aperture(f));
  const ExtractionOutcome out = run(image);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
  EXPECT_EQ(out.output_path, (dir / "star_v.fits").string());
  const Rows rows = read_rows(out.output_path);
  ASSERT_EQ(rows.naxis1, 300);
  ASSERT_EQ(rows.naxis2, 6);
  int checked = 0;
  double worst = 0;
  for (int k = 1; k <= 6; ++k) {
    if (!wholly_on_frame(f, k)) continue;
    for (int x = 1; x <= 300; ++x) {
      const double truth = f.counts(k, x);
      const double rel = std::abs(rows.at(x, k) - truth) / std::max(truth, 1.0);
      worst = std::max(worst, rel);
      EXPECT_LE(rel, 0.001) << "order " << k << " column " << x << ": " << rows.at(x, k) << " vs " << truth;
      ++checked;
    }
  }
  EXPECT_GE(checked, 4 * 300);
  RecordProperty("worst_relative_error", std::to_string(worst));
  EXPECT_EQ(rows.card("TELK-EXTRACT-MODE"), telk::testing::card("TELK-EXTRACT-MODE= 'SIMPLE'"));
  EXPECT_TRUE(rows.card("TELK-TILT").empty());
  EXPECT_FALSE(std::filesystem::exists(image + ".error"));
  // The engine keeps the last image and its mask; the re-centring was off, so the mask is as read.
  EXPECT_EQ(engine.last_image().naxis1, 300);
  EXPECT_EQ(engine.last_apertures().order_count(), 6);
}

TEST_F(EngineOnFrames, SimpleSumsAfterTheBackgroundMeetTheTrueCounts) {
  // A bias of 500 taken off by the cross-cut background (POLY3 across the orders, splines along them).
  const synth::Frame f = synth::make_frame(noiseless(-32, 500.0));
  const std::string image = put_frame(f, "star");
  settings.Aperture = static_cast<std::int16_t>(four_sigma_aperture(f));
  settings.SubstBack = "YES";
  settings.MethodOfyFit = "POLY3";
  const ExtractionOutcome out = run(image);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message << "\n" << engine.run_notes();
  const Rows rows = read_rows(out.output_path);
  int checked = 0;
  double worst = 0;
  for (int k = 1; k <= 6; ++k) {
    if (!wholly_on_frame(f, k)) continue;
    for (int x = 1; x <= 300; ++x) {
      const double truth = f.counts(k, x);
      const double rel = std::abs(rows.at(x, k) - truth) / std::max(truth, 1.0);
      worst = std::max(worst, rel);
      EXPECT_LE(rel, 0.001) << "order " << k << " column " << x << ": " << rows.at(x, k) << " vs " << truth;
      ++checked;
    }
  }
  EXPECT_GE(checked, 4 * 300);
  RecordProperty("worst_relative_error", std::to_string(worst));
  EXPECT_EQ(rows.card("TELK-REMOVEBACKGR"), telk::testing::card("TELK-REMOVEBACKGR= 'YES'"));
}

// The rms of (extracted - truth) over the columns of the orders wholly on the frame, and the rms of the noise
// expected there (photon noise of the counts and read noise of the aperture's rows).
struct Residuals {
  double rms = 0;
  double expected = 0;
};

Residuals residuals(const synth::Frame& f, const Rows& rows, const orders::ApertureTable& t, double scale = 1.0) {
  double sum2 = 0, var = 0;
  int n = 0;
  for (int k = 1; k <= static_cast<int>(f.geometry.orders.size()); ++k) {
    if (!wholly_on_frame(f, k)) continue;
    for (int x = 1; x <= f.options.width_px; ++x) {
      const double d = rows.at(x, k) / scale - f.counts(k, x);
      sum2 += d * d;
      var += std::max(f.counts(k, x), 0.0) +
             (t.at(x, k, 5) - t.at(x, k, 3) + 1) * f.options.read_noise_adu * f.options.read_noise_adu;
      ++n;
    }
  }
  return {std::sqrt(sum2 / n), std::sqrt(var / n)};
}

TEST_F(EngineOnFrames, WeightedBesideSimpleAndOptimalOnAFaintStar) {
  synth::FrameOptions o = noiseless(-32, 500.0);
  o.noise = true;
  o.cosmic_count = 0;
  o.flux_scale = 0.05;
  const synth::Frame f = synth::make_frame(o);
  const std::string image = put_frame(f, "faint");
  settings.Aperture = static_cast<std::int16_t>(four_sigma_aperture(f));
  settings.SubstBack = "YES";
  settings.MethodOfyFit = "POLY3";
  settings.SearchMinMethod = "MEDIAN";
  std::ostringstream report;
  for (const char* method : {"SIMPLE", "WEIGHTED", "OPTIMAL"}) {
    SCOPED_TRACE(method);
    settings.Method = method;
    const ExtractionOutcome out = run(image);
    ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
    const Residuals r = residuals(f, read_rows(out.output_path), engine.last_apertures());
    report << method << " rms " << r.rms << " (noise " << r.expected << "); ";
    EXPECT_TRUE(std::isfinite(r.rms));
    // Every method stays near the noise: a lost order, a wrong gain or a shifted window would be far off.
    EXPECT_LT(r.rms, 3 * r.expected) << out.log_note;
  }
  RecordProperty("residuals", report.str());
  std::printf("faint star, truth residuals: %s\n", report.str().c_str());
}

// Hits inside the cleaner's rows. The cleaner compares each column's normalised profile with the k-sigma-clipped
// mean profile of its chunk, row by row. That finds the hits it is made for: one hit pixel in its column's rows
// (several hits in one column raise the mean the column is normalised by, which hides the weaker ones), no other
// hit beside it in its row (a short row of hits drags the chunk's clipped mean along), a chunk of at least 12
// columns (a single value among n can never be more than (n - 1) / sqrt(n) sample sigmas off their mean, which is
// below 3 for 11 values or fewer; chunks end where the centre crosses a whole row, so steep stretches of an order
// give short ones) and a hit above its row's spread across the chunk (5 noise sigma plus half the pixel's net
// signal: near the peak the normalised profile varies across a chunk as the centre moves within its whole row).
// For those hits: with cleaning no column stays more than 5 noise sigma off the truth, without it such columns
// are (when the hit lies in the sum's rows). The other hits are counted and reported. The bias stays in the image
// (no background model): every row of a sum adds it, so the truth of a column is its counts plus the bias times the
// sum's rows (L5 - L3 + 1).
TEST_F(EngineOnFrames, CleaningRemovesTheCosmicRayHitsInsideTheApertures) {
  synth::FrameOptions o = noiseless(-32, 500.0);
  o.noise = true;
  o.flux_scale = 0.05;
  o.cosmic_count = 400;
  const synth::Frame f = synth::make_frame(o);
  const std::string image = put_frame(f, "hits");
  settings.Aperture = static_cast<std::int16_t>(four_sigma_aperture(f));
  settings.SubstBack = "NO";
  struct Count {
    int hits = 0, far = 0, cleanable = 0, cleanable_far = 0;
  } without, with;
  for (bool clean : {false, true}) {
    SCOPED_TRACE(clean);
    settings.CleanCosmRaysHits = clean;
    const ExtractionOutcome out = run(image);
    ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
    EXPECT_EQ(out.output_path, (dir / (clean ? "hits_clv.fits" : "hits_v.fits")).string());
    const Rows rows = read_rows(out.output_path);
    const orders::ApertureTable& t = engine.last_apertures();
    Count& c = clean ? with : without;
    for (int k = 1; k <= 6; ++k) {
      if (!wholly_on_frame(f, k)) continue;
      // The cleaner's rows of a column (offsets taken at column 1) and its chunks.
      const int d_low = static_cast<int>(t.at(1, k, 4) - t.at(1, k, 3));
      const int d_high = static_cast<int>(t.at(1, k, 5) - t.at(1, k, 4)) + 1;
      auto y1_of = [&](int x) { return static_cast<int>(t.at(x, k, 4) - static_cast<float>(d_low)); };
      auto y2_of = [&](int x) { return static_cast<int>(static_cast<float>(d_high) + t.at(x, k, 4)); };
      std::int16_t limit = settings.CleanChunkSizeLimit;
      const auto chunks = SplitOrderIntoChunks(t, k, limit);
      for (int x = 1; x <= f.options.width_px; ++x) {
        std::vector<const synth::CosmicHit*> in_rows;
        for (const synth::CosmicHit& hit : f.cosmics)
          if (hit.x_px == x && hit.y_px >= y1_of(x) && hit.y_px <= y2_of(x)) in_rows.push_back(&hit);
        if (in_rows.empty()) continue;
        const double rows_summed = t.at(x, k, 5) - t.at(x, k, 3) + 1;
        const double truth = f.counts(k, x) + o.bias_adu * rows_summed;
        const double sigma =
            std::sqrt(std::max(f.counts(k, x), 0.0) + rows_summed * o.read_noise_adu * o.read_noise_adu);
        const bool far = std::abs(rows.at(x, k) - truth) > 5 * sigma;
        ++c.hits;
        c.far += far;
        if (in_rows.size() != 1) continue;
        const synth::CosmicHit& hit = *in_rows.front();
        int near = 0;  // hits within 2 pixels, this one included
        for (const synth::CosmicHit& other : f.cosmics)
          near += std::abs(other.x_px - hit.x_px) <= 2 && std::abs(other.y_px - hit.y_px) <= 2;
        int chunk_columns = 0;
        for (const auto& [x1, x2] : chunks)
          if (x >= x1 && x <= x2) chunk_columns = x2 - x1 + 1;
        const double net = f.model(x, hit.y_px) - o.bias_adu;
        const double pixel_noise = std::sqrt(std::max(net, 0.0) + o.read_noise_adu * o.read_noise_adu);
        // A hit in the cleaner's rows but outside the sum's rows cannot put the column off.
        const bool summed = hit.y_px >= t.at(x, k, 3) && hit.y_px <= t.at(x, k, 5);
        if (!summed || near != 1 || chunk_columns < 12 || hit.adu < 5 * pixel_noise + 0.5 * net) continue;
        ++c.cleanable;
        c.cleanable_far += far;
        if (clean) {
          EXPECT_FALSE(far) << "column " << x << " order " << k << ": hit at row " << hit.y_px << " of " << hit.adu
                            << " ADU; " << rows.at(x, k) << " vs " << truth << " (sigma " << sigma << ")";
        }
      }
    }
  }
  // The proof for the hits the cleaner is made for, and that the other hits are there and counted.
  ASSERT_GT(without.cleanable, 20);
  EXPECT_EQ(without.cleanable_far, without.cleanable);
  EXPECT_EQ(with.cleanable_far, 0);
  EXPECT_EQ(with.cleanable, without.cleanable);
  EXPECT_GT(without.far, without.hits / 2);
  EXPECT_LT(with.far * 3, without.far);
  RecordProperty("hit_columns", without.hits);
  RecordProperty("cleanable_hit_columns", without.cleanable);
  RecordProperty("far_without_cleaning", without.far);
  RecordProperty("far_with_cleaning", with.far);
  std::printf("columns with hits in the cleaner's rows %d (made for the cleaner %d): > 5 sigma off without cleaning "
              "%d (%d), with %d (%d)\n",
              without.hits, without.cleanable, without.far, without.cleanable_far, with.far, with.cleanable_far);
}

// The POLY3 background of a frame with a bias of 500 and no scattered light, with and without cosmic-ray hits
// (the noise is the same: hits and noise have their own random streams). The background of an order is read from
// two extractions, without and with the background stage: (sum without - bias x rows - sum with) / rows is the
// background's error per row. Each cut's zones are held to the frame: where limit 7 of the top order passes the
// last row, the zone above it keeps 2 rows (219..220), the others 3, and with a band of one column (SearchMinByX
// 0) the median of 2 values is their mean, which one hit raises by half its charge. The parabola follows its end
// point most, and the fit along X spreads that cut over its neighbours: the top order's background comes out
// several ADU per row too high (fluxes too low). It is not the parabola running past its last zone: every order
// has zones on both sides. Taking the hits of rows 219..220 out of the frame takes the error away; a band of 3
// columns (6 or 9 values per zone) outvotes the hits.
TEST_F(EngineOnFrames, HitsInTheEdgeClippedZoneRaiseTheTopOrdersBackground) {
  struct Case {
    int hits;
    bool top_rows_without_hits;
    std::int16_t band_half_width;
    std::vector<double> mean_error, worst_error;  // per order [ADU per row]
  };
  std::vector<Case> cases = {
      {0, false, 0, {}, {}}, {400, false, 0, {}, {}}, {400, false, 1, {}, {}}, {400, true, 0, {}, {}}};
  for (Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hits << " hits, band half-width " << c.band_half_width
                                      << (c.top_rows_without_hits ? ", none in rows 219..220" : ""));
    synth::FrameOptions o = noiseless(-32, 500.0);
    o.noise = true;
    o.flux_scale = 0.05;
    o.cosmic_count = c.hits;
    synth::Frame f = synth::make_frame(o);
    if (c.top_rows_without_hits)
      for (const synth::CosmicHit& h : f.cosmics)
        if (h.y_px >= 219)
          f.pixels[static_cast<std::size_t>((h.y_px - 1) * o.width_px + h.x_px - 1)] -= static_cast<float>(h.adu);
    const std::string image = put_frame(f, "edge");
    settings.Aperture = static_cast<std::int16_t>(four_sigma_aperture(f));
    settings.MethodOfyFit = "POLY3";
    settings.SearchMinMethod = "MEDIAN";
    settings.SearchMinByX = c.band_half_width;
    settings.SubstBack = "NO";
    ExtractionOutcome out = run(image);
    ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
    const Rows with_bias = read_rows(out.output_path);
    settings.SubstBack = "YES";
    out = run(image);
    ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
    const Rows without_background = read_rows(out.output_path);
    const orders::ApertureTable& t = engine.last_apertures();
    // The top order has its zone above it, clipped by the frame's last row.
    EXPECT_LE(t.at(150, 6, 6), 220.0f);
    EXPECT_GT(t.at(150, 6, 7), 220.0f);
    for (int k = 1; k <= 6; ++k) {
      ASSERT_TRUE(wholly_on_frame(f, k));
      double sum = 0, rows = 0, worst = 0;
      for (int x = 1; x <= 300; ++x) {
        const double n = t.at(x, k, 5) - t.at(x, k, 3) + 1;
        const double d = with_bias.at(x, k) - o.bias_adu * n - without_background.at(x, k);
        sum += d;
        rows += n;
        worst = std::max(worst, std::abs(d / n));
      }
      c.mean_error.push_back(sum / rows);
      c.worst_error.push_back(worst);
    }
  }
  std::ostringstream report;
  for (const Case& c : cases) {
    report << c.hits << " hits" << (c.top_rows_without_hits ? " (none in rows 219..220)" : "") << ", band "
           << 2 * c.band_half_width + 1 << ":";
    for (int k = 0; k < 6; ++k) report << " " << c.mean_error[k] << " (worst " << c.worst_error[k] << ")";
    report << "; ";
  }
  RecordProperty("background_error_per_row", report.str());
  std::printf("background error per row, orders 1..6: %s\n", report.str().c_str());
  // Without hits, without those of the two top rows and with the wider band every order's background is the bias
  // within 1 ADU per row.
  for (int i : {0, 2, 3})
    for (int k = 0; k < 6; ++k) {
      EXPECT_LT(std::abs(cases[i].mean_error[k]), 1.0) << "case " << i << " order " << k + 1;
      EXPECT_LT(cases[i].worst_error[k], 3.0) << "case " << i << " order " << k + 1;
    }
  // With hits and a one-column band the top order's background is several ADU per row too high, and more so than
  // any other order's.
  EXPECT_GT(cases[1].mean_error[5], 5.0);
  EXPECT_GT(cases[1].worst_error[5], 20.0);
  for (int k = 0; k < 5; ++k) EXPECT_LT(std::abs(cases[1].mean_error[k]), cases[1].mean_error[5]) << "order " << k + 1;
}

TEST_F(EngineOnFrames, EveryImageIsReadWithItsOwnPixelType) {
  // A 16-bit frame (BZERO 32768) after a 32-bit float one: each is decoded by its own header.
  synth::FrameOptions a = noiseless(-32, 0.0);
  synth::FrameOptions b = noiseless(16, 300.0);
  b.flux_scale = 0.5;
  const synth::Frame fa = synth::make_frame(a);
  const synth::Frame fb = synth::make_frame(b);
  const std::string ia = put_frame(fa, "float");
  const std::string ib = put_frame(fb, "short");
  settings.Aperture = 9;
  ASSERT_EQ(run(ia).kind, ExtractionOutcome::Kind::Written);
  const ExtractionOutcome out = run(ib);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
  // The sums of the file's own values (BZERO applied) through the mask the engine used.
  Matrix<float> pixels(300, 220);
  for (int y = 1; y <= 220; ++y)
    for (int x = 1; x <= 300; ++x) pixels(x, y) = fb.pixel(x, y);
  const Rows rows = read_rows(out.output_path);
  for (int k = 1; k <= 6; ++k) {
    const std::vector<float> expected = ExtractOrderSimple(pixels, engine.last_apertures(), k);
    for (int x = 1; x <= 300; x += 37) EXPECT_FLOAT_EQ(rows.at(x, k), expected[static_cast<std::size_t>(x - 1)]);
  }
  EXPECT_GT(rows.at(150, 3), 300.0f * 9);  // the bias of 300 per row is in the sums: the scaling was applied
}

// "save each strip" through a .msk mask of 20 orders: every window round(limit 3 - 1) .. round(limit 5 + 1) holds
// Aperture + 2 or + 3 rows, and the strips are as tall as the tallest window of the run and at least
// StripHeight(Aperture) (10 rows for Aperture 7, 6 for Aperture 3). The file holds 20 strips; order o fills rows
// (o - 1) x h + 1 .. o x h with the window's pixels times ADU, then zeros.
TEST_F(EngineOnFrames, StripsOfAMskMaskHoldTheirWholeWindows) {
  synth::FrameOptions o = noiseless(-32, 0.0);
  o.height_px = 600;
  o.order_count = 20;
  const synth::Frame f = synth::make_frame(o);
  const std::string image = put_frame(f, "star7");
  settings.ADU = 2.0f;
  settings.SaveEachStrip = true;
  for (const std::int16_t aperture : {7, 3}) {
    SCOPED_TRACE("Aperture " + std::to_string(aperture));
    settings.Aperture = aperture;
    const ExtractionOutcome out = run(image);
    ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
    const orders::ApertureTable& t = engine.last_apertures();
    int tallest = 0;
    for (int k = 1; k <= 20; ++k)
      for (int x = 1; x <= 300; ++x) {
        const int lo = std::max(1, static_cast<int>(std::nearbyint(t.at(x, k, 3) - 1.0)));
        const int hi = std::min(600, static_cast<int>(std::nearbyint(t.at(x, k, 5) + 1.0)));
        tallest = std::max(tallest, hi - lo + 1);
      }
    if (aperture == 7) {
      EXPECT_GT(tallest, 7);
      EXPECT_LE(tallest, 10);
    }
    const int h = std::max(aperture + 3, tallest);
    const Rows rows = read_rows(dir / "star7_v.fits");
    ASSERT_EQ(rows.naxis1, 300);
    ASSERT_EQ(rows.naxis2, 20 * h);
    EXPECT_EQ(rows.card("TELK-APERTURE"), telk::testing::card("TELK-APERTURE= " + std::to_string(h)));
    for (int k = 1; k <= 20; ++k) {
      for (int x = 1; x <= 300; x += 23) {
        SCOPED_TRACE(std::to_string(k) + " " + std::to_string(x));
        const int lo = std::max(1, static_cast<int>(std::nearbyint(t.at(x, k, 3) - 1.0)));
        const int hi = std::min(600, static_cast<int>(std::nearbyint(t.at(x, k, 5) + 1.0)));
        for (int r = 1; r <= h; ++r) {
          const float expected = lo + r - 1 <= hi ? 2.0f * f.pixel(x, lo + r - 1) : 0.0f;
          EXPECT_FLOAT_EQ(rows.at(x, (k - 1) * h + r), expected) << r;
        }
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "star7_v.fits.part"));
  }
}

// A strips run that fails leaves no part-written file and an older output as it was. The strips are written
// beside the output first; a folder standing in that place makes the first strip's write fail.
TEST_F(EngineOnFrames, AFailedStripsRunLeavesNoFileBehind) {
  const synth::Frame f = synth::make_frame(noiseless(-32, 0.0));
  const std::string image = put_frame(f, "star");
  settings.SaveEachStrip = true;
  settings.Aperture = 9;
  write_file(dir / "star_v.fits", "an older output");
  std::filesystem::create_directory(dir / "star_v.fits.part");
  const ExtractionOutcome out = run(image);
  EXPECT_EQ(out.kind, ExtractionOutcome::Kind::Failed);
  EXPECT_NE(out.message.find("star_v.fits.part"), std::string::npos) << out.message;
  EXPECT_EQ(read_file(dir / "star_v.fits"), "an older output");
  EXPECT_FALSE(std::filesystem::exists(dir / "star_v.fits.part"));
}

TEST_F(EngineOnFrames, OptimalGivesTheGainTimesThePositivePixelsOfEachWindow) {
  synth::FrameOptions o = noiseless(-32, 0.0);
  o.noise = true;
  o.bias_adu = 0.0;  // pixels near 0 scatter to both signs... and are clipped at 0 by the frame maker
  o.flux_scale = 0.05;
  const synth::Frame f = synth::make_frame(o);
  const std::string image = put_frame(f, "faint");
  settings.Method = "OPTIMAL";
  settings.ADU = 2.0f;
  settings.NOISE = 25.0f;
  settings.Aperture = 9;
  const ExtractionOutcome out = run(image);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
  const Rows rows = read_rows(out.output_path);
  const orders::ApertureTable& t = engine.last_apertures();
  for (int k = 1; k <= 6; ++k) {
    for (int x = 1; x <= 300; x += 13) {
      const int lo = std::max(1, static_cast<int>(std::nearbyint(t.at(x, k, 3) - 1.0)));
      const int hi = std::min(220, static_cast<int>(std::nearbyint(t.at(x, k, 5) + 1.0)));
      double positive = 0, total = 0;
      for (int y = lo; y <= hi; ++y) {
        total += f.pixel(x, y);
        if (f.pixel(x, y) > 0) positive += f.pixel(x, y);
      }
      const double expected = total > 0 ? 2.0 * positive : 0.0001;
      EXPECT_NEAR(rows.at(x, k), expected, 1e-5 * std::max(1.0, expected)) << k << " " << x;
    }
  }
  EXPECT_EQ(rows.card("TELK-EXTRACT-MODE"), telk::testing::card("TELK-EXTRACT-MODE= 'OPTIMAL'"));
}

TEST_F(EngineOnFrames, FailuresGoToTheErrorFileAndTheOutcome) {
  const synth::Frame f = synth::make_frame(noiseless(-32, 0.0));
  const std::string image = put_frame(f, "star");
  settings.OnlySavedFlag = true;
  settings.OnlySaved = 9;
  ExtractionOutcome out = run(image);
  EXPECT_EQ(out.kind, ExtractionOutcome::Kind::Failed);
  EXPECT_EQ(out.message, "The order to save, 9, is not one of the mask's 6 orders");
  EXPECT_EQ(read_file(image + ".error"),
            " Mask read is done. NAXIS2=6\r\nThe order to save, 9, is not one of the mask's 6 orders\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "star_v.fits"));

  // "save each strip" writes the simple extraction's pixels only: with the Gauss fit the image fails.
  settings.OnlySavedFlag = false;
  settings.SaveEachStrip = true;
  settings.Method = "WEIGHTED";
  out = run(image);
  EXPECT_EQ(out.kind, ExtractionOutcome::Kind::Failed);
  EXPECT_EQ(out.message,
            "\"save each strip\" writes the pixels of the simple extraction only; the method WEIGHTED writes no strips");
  // The second failure's notes follow the first's.
  EXPECT_EQ(read_file(image + ".error"),
            " Mask read is done. NAXIS2=6\r\nThe order to save, 9, is not one of the mask's 6 orders\r\n\r\n"
            " Mask read is done. NAXIS2=6\r\n\"save each strip\" writes the pixels of the simple extraction only; "
            "the method WEIGHTED writes no strips\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "star_v.fits"));

  // An image that is not there.
  out = run((dir / "absent.fits").string());
  EXPECT_EQ(out.kind, ExtractionOutcome::Kind::Failed);
  EXPECT_TRUE(std::filesystem::exists(dir / "absent.fits.error"));

  // A mask that cannot be read: the reader's reason is in the notes.
  write_file(dir / "star.msk", "CENTRAL\r\n3\r\n");
  settings.SaveEachStrip = false;
  out = run(image);
  EXPECT_EQ(out.kind, ExtractionOutcome::Kind::Failed);
  EXPECT_EQ(out.message, "The mask " + (dir / "star.msk").string() + " could not be read");
}

TEST_F(EngineOnFrames, TheTiltQuestionIsAskedUntilTheUserSaysNo) {
  const synth::Frame f = synth::make_frame(noiseless(-32, 0.0));
  const std::string image = put_frame(f, "star");
  settings.Aperture = 9;
  settings.TiltSolutionPath = (dir / "star.tilt-fds").string();
  auto wrong = std::make_shared<TiltSolution>();
  wrong->order_count = 6;
  wrong->pixel_count = 299;
  wrong->table.assign(299 * 6, 0);
  ExtractionJob job;
  job.object = "SynStar";
  job.image_path = image;
  job.mask_path = (dir / "star.msk").string();
  job.settings = &settings;
  job.tilt = wrong;
  view.answers = {true, false};
  ASSERT_EQ(engine.extract(job, view).kind, ExtractionOutcome::Kind::Written);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0],
            "| Inapplicable Tilt solution\r\n Xs =299 must be 300\r\n Nord = 6 must be 6\r\n"
            "Want to control this for other images in the running set?");
  EXPECT_FALSE(engine.tilt_question_off());
  engine.extract(job, view);  // asked again, answered No
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_TRUE(engine.tilt_question_off());
  const ExtractionOutcome third = engine.extract(job, view);
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(third.output_path, (dir / "star_v.fits").string());

  // A solution that fits: the tilted sums, the "_i" name and the TELK-TILT card. A zero tilt gives the vertical sums.
  auto fits = std::make_shared<TiltSolution>();
  fits->order_count = 6;
  fits->pixel_count = 300;
  fits->table.assign(300 * 6, 0);
  job.tilt = fits;
  const ExtractionOutcome tilted = engine.extract(job, view);
  ASSERT_EQ(tilted.kind, ExtractionOutcome::Kind::Written) << tilted.message;
  EXPECT_EQ(tilted.output_path, (dir / "star_i.fits").string());
  EXPECT_TRUE(engine.tilt_in_use());
  const Rows vertical = read_rows(dir / "star_v.fits");
  const Rows along = read_rows(dir / "star_i.fits");
  EXPECT_EQ(vertical.v, along.v);
  EXPECT_NE(along.card("TELK-TILT").find("star.tilt-fds"), std::string::npos);
}

TEST_F(EngineOnFrames, TwoBeamMasksTurnOptimalIntoSimpleForTheRestOfTheRun) {
  const synth::Frame f = synth::make_frame(noiseless(-32, 0.0));
  const std::string image = put_frame(f, "pol", "ANALIZATOR");
  settings.Aperture = static_cast<std::int16_t>(four_sigma_aperture(f));
  settings.Method = "OPTIMAL";
  settings.MergeAllOrders = true;
  const ExtractionOutcome out = run(image);
  ASSERT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message;
  EXPECT_EQ(settings.Method, "SIMPLE");
  EXPECT_FALSE(settings.MergeAllOrders);
  EXPECT_FALSE(std::filesystem::exists(dir / "pol_v.fits"));
  const Rows a = read_rows(dir / "pol_v_a.fits");
  const Rows b = read_rows(dir / "pol_v_b.fits");
  EXPECT_EQ(a.card("TELK-EXTRACT-MODE"), telk::testing::card("TELK-EXTRACT-MODE= 'SIMPLE'"));
  // The two beams of an order together hold its whole flux.
  for (int x = 20; x <= 280; x += 40)
    EXPECT_NEAR(a.at(x, 3) + b.at(x, 3), f.counts(3, x), 1e-3 * f.counts(3, x)) << x;
}

// The batch driver with the engine: an image whose Gauss fits fail in every column (two-beam windows of five
// rows, six are needed) is written with the floor value and the count in the log; an image that cannot be read
// fails into its ".error" file and the log; the closing message counts it.
TEST_F(EngineOnFrames, TheBatchLogShowsMendedColumnsAndFailedImages) {
  const synth::Frame f = synth::make_frame(noiseless(-32, 0.0));
  const std::string good = put_frame(f, "pol", "ANALIZATOR");
  write_file(dir / "broken.fits", "SIMPLE  = nonsense");
  settings.ExtractionScope = kScopeGroup;
  settings.UseFixedMask = true;
  settings.Method = "WEIGHTED";
  settings.Aperture = 2;
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::OK);  // the closing message
  IntegrationRequest rq;
  rq.settings = &settings;
  rq.current_mask_path = (dir / "pol.msk").string();
  IntegrationHooks hooks;
  hooks.pick_group = [&] {
    std::vector<BatchFile> files(2);
    files[0].path = good;
    files[0].object = "Pol";
    files[1].path = (dir / "broken.fits").string();
    files[1].object = "Broken";
    return files;
  };
  const IntegrationReport report = Integration(rq, engine, view, dialogs, hooks);
  EXPECT_EQ(report.extracted, 1);
  EXPECT_EQ(report.failed, 1);
  const std::string head = "There are extraction problems. Check " + (dir / "log").string() +
                           "\r\n1 of 2 files were not extracted.\r\nbroken.fits: Extraction failed: ";
  EXPECT_EQ(report.message.substr(0, head.size()), head);
  const std::string log = read_file(dir / "log");
  EXPECT_NE(log.find("Gauss fit: 1800 columns without a fit were set to 0.0001\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Extraction failed: "), std::string::npos) << log;
  // The message gives the reason the log gives.
  EXPECT_NE(log.find(report.message.substr(head.size() - std::string("Extraction failed: ").size()) + "\r\n"),
            std::string::npos)
      << report.message;
  EXPECT_TRUE(std::filesystem::exists(dir / "broken.fits.error"));
  const Rows a = read_rows(dir / "pol_v_a.fits");
  EXPECT_EQ(a.at(100, 2), 0.0001f);
}

TEST_F(EngineOnFrames, PeersReadTheWrittenFilesAsHeld) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  const synth::Frame f = synth::make_frame(noiseless(-32, 0.0));
  const std::string image = put_frame(f, "star");
  settings.Aperture = 9;
  settings.SeparateOddEvenOrders = true;
  ASSERT_EQ(run(image).kind, ExtractionOutcome::Kind::Written);
  for (const char* name : {"star_v_odd1.fits", "star_v_even2.fits"}) {
    SCOPED_TRACE(name);
    const Rows ours = read_rows(dir / name);
    const auto py = telk::testing::run_python(
        "import sys\nfrom astropy.io import fits\nd = fits.getdata(sys.argv[1])\n"
        "print(d.shape[0], d.shape[1], d.dtype.kind)\nprint(' '.join(repr(float(v)) for v in d.ravel()))\n",
        {(dir / name).string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::istringstream in(py.out);
    int rows = 0, cols = 0;
    std::string kind;
    in >> rows >> cols >> kind;
    EXPECT_EQ(rows, ours.naxis2);
    EXPECT_EQ(cols, ours.naxis1);
    EXPECT_EQ(kind, "f");
    for (float v : ours.v) {
      double theirs = 0;
      in >> theirs;
      ASSERT_EQ(static_cast<float>(theirs), v);
    }
    const auto verify = telk::testing::run({"fitsverify", "-e", (dir / name).string()});
    // Only the suite's long keywords are out of the standard.
    std::istringstream report(verify.out);
    for (std::string line; std::getline(report, line);) {
      if (line.find("*** Error:") == std::string::npos) continue;
      EXPECT_NE(line.find("TELK-"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace telk::extraction
