// The synthetic frames: determinism, header cards, and the pixels against the truth the generator writes.
#include "tools/echelle_synth/echelle_synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::synth {
namespace {

using telk::testing::card;

// Speed of light in km/s, for the Doppler factor 1 + v/c that the line tests expect.
constexpr double kC_kms = 299792.458;

// Base options shared by the tests, which then change single fields. The header test spells out
// this size, seed and order count in its expected cards, and the night plan test expects the width
// and order count, so a change here must be carried over to them.
FrameOptions small(FrameKind kind) {
  FrameOptions o;
  o.kind = kind;
  o.width_px = 200;
  o.height_px = 120;
  o.order_count = 4;
  o.seed = 42;
  return o;
}

// 64-bit FNV-1a: each byte is mixed in by XOR before the multiplication, and swapping the two
// steps would give another hash. The loop variable is unsigned because a signed char of 0x80 or
// more would be sign-extended and flip the upper 56 bits too, making the checksum depend on the
// platform's char type.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

TEST(EchelleSynth, SameSeedSameBytesOtherSeedOtherNoise) {
  for (FrameKind kind : {FrameKind::Bias, FrameKind::Flat, FrameKind::Lamp, FrameKind::Star}) {
    SCOPED_TRACE(std::string(kind_name(kind)));
    FrameOptions o = small(kind);
    Frame a = make_frame(o);
    Frame b = make_frame(o);
    // Two separate calls with equal options must agree byte for byte, so make_frame may not carry
    // random state from one call to the next.
    EXPECT_EQ(fits_bytes(a), fits_bytes(b));
    EXPECT_EQ(spectra_text(a), spectra_text(b));
    EXPECT_EQ(cosmics_text(a), cosmics_text(b));
    o.seed = 43;
    Frame c = make_frame(o);
    EXPECT_NE(fits_bytes(a), fits_bytes(c));
    // The seed moves the noise only: the noiseless truth stays.
    EXPECT_EQ(a.counts_adu, c.counts_adu);
    EXPECT_EQ(a.model_adu, c.model_adu);
    EXPECT_EQ(lines_text(a), lines_text(c));
  }
}

TEST(EchelleSynth, FramesHaveTheSameBitsInEveryBuild) {
  // Checksums of frames recorded when the generator was written (optimised build, g++ 12, x86-64). The debug and
  // sanitizer builds must give the same bytes; a change here means frames differ from earlier builds' frames,
  // which only a deliberate change of the model may do.
  FrameOptions star = small(FrameKind::Star);
  star.width_px = 96;
  star.height_px = 64;
  star.order_count = 2;
  star.seed = 7;
  star.velocity_kms = 10.0;
  star.cosmic_count = 3;
  // Copied after the star's fields are set, so size, order count and seed are shared. Between them
  // the two frames cover noisy 16-bit output and noiseless float output.
  FrameOptions lamp = star;
  lamp.kind = FrameKind::Lamp;
  lamp.bitpix = -32;
  lamp.noise = false;
  EXPECT_EQ(fnv1a(fits_bytes(make_frame(star))), 14386720199214945983ULL);
  EXPECT_EQ(fnv1a(fits_bytes(make_frame(lamp))), 17356060068384335218ULL);
}

TEST(EchelleSynth, HeaderCardsAreExact) {
  FrameOptions o = small(FrameKind::Star);
  o.velocity_kms = -12.5;
  o.exposure_s = 600;
  o.object = "HD 1'2";
  o.ut = "23:59:30";
  Frame f = make_frame(o);
  // The order of the cards counts as well as their text. The quote in the object name is doubled,
  // and the string is padded to eight characters inside its quotes. 23:59:30 is 86370 s of 86400,
  // hence the fraction .99965277778 in MJD-OBS.
  const char* expected[] = {
      "SIMPLE  =                    T / file conforms to FITS standard",
      "BITPIX  =                   16 / number of bits per data pixel",
      "NAXIS   =                    2 / number of data axes",
      "NAXIS1  =                  200 / columns (dispersion direction)",
      "NAXIS2  =                  120 / rows (orders stacked)",
      "BZERO   =                32768 / physical value = stored value + BZERO",
      "BSCALE  =                    1 / physical value scale",
      "OBJECT  = 'HD 1''2 '           / object name",
      "IMAGETYP= 'object  '           / type of exposure",
      "DATE-OBS= '2026-03-14'         / UT date of the start of the exposure",
      "UT      = '23:59:30'           / UT of the start of the exposure",
      "MJD-OBS =    61113.99965277778 / MJD of the start of the exposure",
      "EXPTIME =                600.0 / exposure time [s]",
      "GAIN    =                  1.0 / [e-/ADU]",
      "RDNOISE =                  4.0 / read noise [e-]",
      "ORIGIN  = 'echelle-synth'      / synthetic echelle frame",
      "SYNKIND = 'star    '           / kind of synthetic frame",
      "SYNSEED =                   42 / seed of noise and cosmic-ray hits",
      "SYNNOISE=                    T / noise and cosmic-ray hits added",
      "SYNORDS =                    4 / number of orders",
      "SYNBIAS =                500.0 / bias level [ADU]",
      "SYNVELO =                -12.5 / radial velocity [km/s]",
  };
  // Must stop the test on a mismatch, because the loop below uses the card count to index
  // expected.
  ASSERT_EQ(f.cards.size(), std::size(expected));
  for (std::size_t i = 0; i < f.cards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.cards[i], card(expected[i]));
  }
  std::string bytes = fits_bytes(f);
  EXPECT_EQ(bytes.substr(f.cards.size() * 80, 80), card("END"));
  // Header and data each fill whole blocks of 2880 bytes. The 22 cards and END take 23 of the 36
  // card places in one block; the 48000 data bytes round up to 17 blocks, 48960 bytes, so the file
  // has 51840.
  EXPECT_EQ(bytes.size(), 2880u + (200u * 120u * 2u + 2879u) / 2880u * 2880u);

  // A float frame has no scaling cards; a lamp gets its own type and no velocity.
  o.kind = FrameKind::Lamp;
  o.bitpix = -32;
  // With the object name empty, the lamp's own default name must appear in OBJECT.
  o.object.clear();
  Frame lamp = make_frame(o);
  EXPECT_EQ(lamp.cards[1], card("BITPIX  =                  -32 / number of bits per data pixel"));
  // OBJECT stands at index 5 here and at 7 in the star frame, because BZERO and BSCALE are left
  // out.
  EXPECT_EQ(lamp.cards[5], card("OBJECT  = 'ThAr    '           / object name"));
  EXPECT_EQ(lamp.cards[6], card("IMAGETYP= 'comp    '           / type of exposure"));
  EXPECT_EQ(lamp.cards.back(), card("SYNBIAS =                500.0 / bias level [ADU]"));
}

// Moments of the noiseless model's column profile of one order, rows within `half` of the true centre.
struct Moments {
  double sum = 0, mean = 0, variance = 0;
};
// Sums the profile weighted by 1, y and y^2, then derives centroid and variance from the three
// sums. Rows are numbered from 1, as in the geometry. There must be signal in the column: with s0
// == 0 the divisions give NaN.
Moments column_moments(const Frame& f, int order, int x, double half) {
  double yc = f.geometry.centre_y(order, x);
  double s0 = 0, s1 = 0, s2 = 0;
  for (int y = 1; y <= f.options.height_px; ++y) {
    if (std::fabs(y - yc) > half) continue;
    // The bias has to go first: a constant level under the profile would pull the centroid towards
    // the middle of the window and widen the variance.
    double v = f.model(x, y) - f.options.bias_adu;
    s0 += v;
    s1 += v * y;
    s2 += v * y * y;
  }
  Moments m;
  m.sum = s0;
  m.mean = s1 / s0;
  m.variance = s2 / s0 - m.mean * m.mean;
  return m;
}

TEST(EchelleSynth, NoiselessProfilesMatchTheTraceWidthAndSignal) {
  for (FrameKind kind : {FrameKind::Flat, FrameKind::Star}) {
    SCOPED_TRACE(std::string(kind_name(kind)));
    FrameOptions o = small(kind);
    o.noise = false;
    o.bitpix = -32;
    Frame f = make_frame(o);
    // The worst deviation over all orders and columns is kept and judged once after the loops,
    // which gives one message per quantity instead of one per column.
    double worst_centre = 0, worst_variance = 0, worst_sum = 0;
    for (int k = 1; k <= o.order_count; ++k) {
      for (int x = 1; x <= o.width_px; ++x) {
        double sigma = f.geometry.sigma(k, x);
        // Within 6 sigma: the neighbouring orders are more than 6 of their sigmas away.
        Moments m = column_moments(f, k, x, 6.0 * sigma);
        // A Gaussian integrated over pixels has the true centre as centroid and sigma^2 + 1/12 as variance
        // (Sheppard's correction); sampling it at pixel centres would give sigma^2.
        worst_centre = std::max(worst_centre, std::fabs(m.mean - f.geometry.centre_y(k, x)));
        worst_variance = std::max(worst_variance, std::fabs(m.variance - (sigma * sigma + 1.0 / 12.0)));
        // Relative to the true counts, so that bright and faint columns are held to the same
        // limit; it needs counts above zero in each column.
        worst_sum = std::max(worst_sum, std::fabs(m.sum / f.counts(k, x) - 1.0));
      }
    }
    EXPECT_LT(worst_centre, 1e-6);
    EXPECT_LT(worst_variance, 1e-5);
    EXPECT_LT(worst_sum, 1e-7);  // the tails beyond 6 sigma
    // Without noise and in float format a pixel is the model itself, apart from the rounding to
    // float.
    EXPECT_FLOAT_EQ(f.pixel(17, 33), static_cast<float>(f.model(17, 33)));
  }
}

// Turns each order's sum in each column into a deviation z in units of its expected noise. If
// signal, noise and the stated truth agree, the z values have mean 0 and standard deviation 1; a
// wrong signal shifts the mean, a wrong noise level changes the spread.
TEST(EchelleSynth, NoisySumsAcrossOrdersMatchTheTruthWithinNoise) {
  for (FrameKind kind : {FrameKind::Flat, FrameKind::Lamp, FrameKind::Star}) {
    SCOPED_TRACE(std::string(kind_name(kind)));
    FrameOptions o = small(kind);
    o.cosmic_count = 4;
    Frame f = make_frame(o);
    // Pixels struck by cosmic rays, which carry charge that the counts do not include. A column
    // whose window touches one is left out whole.
    std::set<std::pair<int, int>> hit;
    for (const CosmicHit& c : f.cosmics) hit.insert({c.x_px, c.y_px});
    double sz = 0, sz2 = 0;
    int n = 0;
    for (int k = 1; k <= o.order_count; ++k) {
      for (int x = 1; x <= o.width_px; ++x) {
        double yc = f.geometry.centre_y(k, x);
        double half = 5.0 * f.geometry.sigma(k, x);
        double sum = 0;
        int pixels = 0;
        bool clean = true;
        // Whole rows inside centre ± 5 sigma, cut to the frame so that the pixel access stays in
        // range.
        int y0 = std::max(1, static_cast<int>(std::ceil(yc - half)));
        int y1 = std::min(o.height_px, static_cast<int>(std::floor(yc + half)));
        for (int y = y0; y <= y1; ++y) {
          sum += f.pixel(x, y) - o.bias_adu;
          ++pixels;
          clean = clean && !hit.count({x, y});
        }
        if (!clean) continue;
        // Poisson of the signal, read noise and the rounding to whole ADU of every pixel.
        double variance = f.counts(k, x) + pixels * (o.read_noise_adu * o.read_noise_adu + 1.0 / 12.0);
        // For 1000 counts over 11 pixels with a read noise of 4 ADU the variance is 1000 + 11 *
        // (16 + 1/12), about 1177, so z = 1 means a sum off by about 34 ADU. The counts serve
        // directly as Poisson variance because the gain is 1 e-/ADU.
        double z = (sum - f.counts(k, x)) / std::sqrt(variance);
        sz += z;
        sz2 += z * z;
        ++n;
      }
    }
    // There are 4 * 200 = 800 sums at most, and the few pixels of four hits can spoil only a small
    // part of them. The floor keeps the statistics below from resting on too few samples.
    ASSERT_GT(n, 700);
    double mean = sz / n;
    double rms = std::sqrt(sz2 / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.15);  // 4 standard errors of 800 samples
    EXPECT_NEAR(rms, 1.0, 0.1);
  }
}

TEST(EchelleSynth, BiasFramesHoldLevelAndReadNoise) {
  FrameOptions o = small(FrameKind::Bias);
  o.cosmic_count = 0;
  o.read_noise_adu = 6.0;
  Frame f = make_frame(o);
  double s = 0, s2 = 0;
  for (float v : f.pixels) {
    s += v;
    // The product is formed in double, since the square of a large pixel value needs more than a
    // float's 24 significant bits.
    s2 += static_cast<double>(v) * v;
  }
  double n = static_cast<double>(f.pixels.size());
  double mean = s / n;
  // Five standard errors of the mean: for 24000 pixels that is 5 * 6 / 155, about 0.19 ADU.
  EXPECT_NEAR(mean, 500.0, 5 * 6.0 / std::sqrt(n));
  // Rounding to whole ADU adds a variance of 1/12 to the read noise, so about 6.007 is expected
  // instead of 6.
  EXPECT_NEAR(std::sqrt(s2 / n - mean * mean), std::sqrt(36.0 + 1.0 / 12.0), 0.1);
  EXPECT_TRUE(f.cosmics.empty());
  EXPECT_TRUE(f.lines.empty());
  for (double c : f.counts_adu) ASSERT_EQ(c, 0.0);
}

TEST(EchelleSynth, CosmicHitsAreWhereTheTruthSaysAndAsStrong) {
  FrameOptions o = small(FrameKind::Star);
  o.cosmic_count = 6;
  Frame f = make_frame(o);
  ASSERT_GE(f.cosmics.size(), 1u);
  ASSERT_LE(f.cosmics.size(), 18u);  // one to three pixels each
  // Collected per pixel because two hits may fall on the same one; its expected value then needs
  // the sum of both, not the strength of either.
  std::vector<double> added(f.pixels.size(), 0.0);
  for (const CosmicHit& c : f.cosmics) {
    ASSERT_GE(c.x_px, 1);
    ASSERT_LE(c.x_px, o.width_px);
    ASSERT_GE(c.y_px, 1);
    ASSERT_LE(c.y_px, o.height_px);
    EXPECT_GE(c.adu, 400.0);
    EXPECT_LE(c.adu, 4000.0);
    // Pixels are stored row by row while the truth counts x and y from 1. In a frame 200 wide, x =
    // 3 and y = 2 give index 1 * 200 + 2 = 202.
    added[static_cast<std::size_t>(c.y_px - 1) * o.width_px + (c.x_px - 1)] += c.adu;
  }
  for (const CosmicHit& c : f.cosmics) {
    SCOPED_TRACE(std::to_string(c.x_px) + "," + std::to_string(c.y_px));
    std::size_t i = static_cast<std::size_t>(c.y_px - 1) * o.width_px + (c.x_px - 1);
    double expected = f.model_adu[i] + added[i];
    // Photon noise, read noise and 1 ADU^2 of room for rounding. On a pixel without signal and a
    // read noise of 4 this is about 4.1 ADU, so the tolerance of 6 sd, about 25 ADU, stays far
    // below the weakest hit of 400.
    double sd = std::sqrt(f.model_adu[i] - o.bias_adu + o.read_noise_adu * o.read_noise_adu + 1.0);
    // The expected value is capped at 65535, the highest value that the 16-bit format with BZERO
    // 32768 can hold.
    EXPECT_NEAR(f.pixels[i], std::min(expected, 65535.0), 6 * sd);
  }
}

// True when no other line of the same order lies within 6 sigma (of both) of line `l`.
bool isolated(const std::vector<SpectralLine>& lines, const SpectralLine& l) {
  // The line is told from its neighbours by address, so l must be an element of lines itself. A
  // copy would meet its original at distance 0 and never count as isolated. For two lines of sigma
  // 1.06 px the required distance is 6 * 2.12, about 12.7 px.
  for (const SpectralLine& m : lines)
    if (&m != &l && m.order == l.order && std::fabs(m.centre_px - l.centre_px) < 6.0 * (l.sigma_px + m.sigma_px))
      return false;
  return true;
}

// The spectral lines: their wavelengths, their Doppler shift and where they show in the extracted counts.
TEST(EchelleSynth, StarLinesSitAtTheirShiftedWavelengths) {
  FrameOptions o = small(FrameKind::Star);
  o.width_px = 400;
  o.noise = false;
  o.velocity_kms = 35.0;
  Frame f = make_frame(o);
  ASSERT_GT(f.lines.size(), 20u);
  int checked = 0;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    const SpectralLine& l = f.lines[i];
    SCOPED_TRACE(l.lambda_rest_A);
    // A positive velocity moves lines to the red: at 5000 A, 35 km/s adds about 0.58 A.
    EXPECT_NEAR(l.lambda_obs_A, l.lambda_rest_A * (1.0 + 35.0 / kC_kms), 1e-9);
    // Ties the two truths together: the stated centre, put through the wavelength scale, must give
    // the shifted wavelength back.
    EXPECT_NEAR(f.geometry.wavelength(l.order, l.centre_px), l.lambda_obs_A, 1e-9);
    // Deep, isolated lines away from the ends: the normalised counts are lowest at the stated centre.
    if (!isolated(f.lines, l) || l.strength < 0.3 || l.centre_px < 10 || l.centre_px > o.width_px - 10) continue;
    // The column whose pixel holds the centre, as pixel x covers x - 0.5 to x + 0.5: a centre of
    // 41.7 gives 42.
    int x0 = static_cast<int>(std::floor(l.centre_px + 0.5));
    // Divides by the continuum, so that its slope along the order does not move the minimum.
    auto norm = [&](int x) { return f.counts(l.order, x) / f.continuum_adu[(l.order - 1) * o.width_px + (x - 1)]; };
    double a = norm(x0 - 1), b = norm(x0), c = norm(x0 + 1);
    EXPECT_LE(b, a);
    EXPECT_LE(b, c);
    // Vertex of the parabola through the three points. With a = 0.8, b = 0.5 and c = 0.7 it lies
    // 0.5 * 0.1 / 0.5 = 0.1 px right of x0, towards the lower neighbour. A pixel-averaged Gaussian
    // is not a parabola, hence the tolerance of 0.1 px.
    double vertex = x0 + 0.5 * (a - c) / (a - 2 * b + c);
    EXPECT_NEAR(vertex, l.centre_px, 0.1);
    // The pixel-averaged depth: depth * mean of the unit Gaussian over the pixel, below the depth itself.
    EXPECT_LT(1.0 - b, l.strength);
    EXPECT_GT(1.0 - b, 0.5 * l.strength);
    ++checked;
  }
  // Without a lower limit the test would pass even if the filter above skipped all lines.
  EXPECT_GE(checked, 3);

  // Another velocity moves every line by lambda * dv / c.
  o.velocity_kms = -20.0;
  Frame g = make_frame(o);
  ASSERT_FALSE(g.lines.empty());
  // Lines are paired by order and rest wavelength, because neighbouring orders overlap and may
  // both show the same line. A line found in only one of the frames is passed over.
  int matched = 0;
  for (const SpectralLine& l : g.lines)
    for (const SpectralLine& m : f.lines)
      if (m.order == l.order && m.lambda_rest_A == l.lambda_rest_A) {
        // The velocities differ by 35 - (-20) = 55 km/s.
        EXPECT_NEAR(m.lambda_obs_A - l.lambda_obs_A, l.lambda_rest_A * 55.0 / kC_kms, 1e-9);
        ++matched;
      }
  EXPECT_GT(matched, 10);
}

TEST(EchelleSynth, LampLinesPeakAtTheirCentres) {
  FrameOptions o = small(FrameKind::Lamp);
  o.width_px = 400;
  o.noise = false;
  Frame f = make_frame(o);
  ASSERT_GT(f.lines.size(), 20u);
  int checked = 0;
  for (const SpectralLine& l : f.lines) {
    // Exact equality is meant: a lamp line is at rest, so no Doppler factor may touch its
    // wavelength.
    EXPECT_EQ(l.lambda_obs_A, l.lambda_rest_A);
    // The divisor is 2 * sqrt(2 ln 2), the ratio of a Gaussian's FWHM to its sigma, which gives
    // about 1.06 px.
    EXPECT_NEAR(l.sigma_px, 2.5 / 2.3548200450309493, 1e-12);  // unresolved: FWHM 2.5 px
    if (!isolated(f.lines, l) || l.strength < 2000 || l.centre_px < 10 || l.centre_px > o.width_px - 10) continue;
    int x0 = static_cast<int>(std::floor(l.centre_px + 0.5));
    // Raw counts, not divided by the blaze as the star's are by their continuum; the limit on the
    // vertex below is a little wider.
    double a = f.counts(l.order, x0 - 1), b = f.counts(l.order, x0), c = f.counts(l.order, x0 + 1);
    EXPECT_GE(b, a);
    EXPECT_GE(b, c);
    // The same parabola serves for a peak. With a = 700, b = 1000 and c = 800 it gives 0.5 *
    // (-100) / (-500) = 0.1 px, towards the higher neighbour.
    EXPECT_NEAR(x0 + 0.5 * (a - c) / (a - 2 * b + c), l.centre_px, 0.15);
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

// The marks kept from an earlier night: each names a bright, isolated lamp line of its order by its laboratory
// wavelength, 0.3 to 0.9 column right of tonight's centre; other kinds of frame have none.
TEST(EchelleSynth, DispersionMarksNameBrightIsolatedLampLines) {
  FrameOptions o = small(FrameKind::Lamp);
  o.width_px = 400;
  const Frame f = make_frame(o);
  std::istringstream text(dispersion_marks_text(f));
  int marks = 0;
  for (std::string line; std::getline(text, line);) {
    SCOPED_TRACE(line);
    int order = 0;
    double x = 0, lambda = 0;
    // A mark reads order,"column","wavelength", with quotes around the two decimal numbers. All
    // three must be read before they are used.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,\"%lf\",\"%lf\"", &order, &x, &lambda), 3);
    const SpectralLine* found = nullptr;
    // Found again by wavelength, with a tolerance because the text holds a limited number of
    // decimals. The pointer refers into f.lines and lets the neighbour loop below skip the line
    // itself.
    for (const SpectralLine& l : f.lines)
      if (l.order == order && std::fabs(l.lambda_rest_A - lambda) < 1e-4) found = &l;
    ASSERT_NE(found, nullptr);
    // The extra 1e-3 on both limits allows for the rounding of the printed column.
    EXPECT_GE(x - found->centre_px, 0.3 - 1e-3);
    EXPECT_LE(x - found->centre_px, 0.9 + 1e-3);
    // Judged by the strength after the blaze at the line's own column, so a strong line at the dim
    // end of an order does not pass as bright.
    EXPECT_GE(found->strength * f.geometry.blaze(order, found->centre_px), 1000.0);
    for (const SpectralLine& l : f.lines) {
      if (&l != found && l.order == order) {
        EXPECT_GE(std::fabs(l.centre_px - found->centre_px), 8.0);
      }
    }
    ++marks;
  }
  EXPECT_GE(marks, 10);
  // A star frame has lines too, but must yield an empty text and not an error.
  EXPECT_EQ(dispersion_marks_text(make_frame(small(FrameKind::Star))), "");
}

TEST(EchelleSynth, OrdersAreCurvedUnevenlySpacedAndInsideTheFrame) {
  Geometry g = make_geometry(512, 512, 10);
  ASSERT_EQ(g.orders.size(), 10u);
  double previous_gap = 0;
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    // Lowest and highest reach of the order, 5 sigma to either side, over all columns. The limits
    // 0.5 and 512.5 below are the outer edges of the first and last rows.
    double low = 1e9, high = -1e9;
    for (int x = 1; x <= 512; ++x) {
      low = std::min(low, g.centre_y(k, x) - 5 * g.sigma(k, x));
      high = std::max(high, g.centre_y(k, x) + 5 * g.sigma(k, x));
    }
    EXPECT_GT(low, 0.5);
    EXPECT_LT(high, 512.5);
    // Bowed: the middle stands above the straight line between the ends by several pixels.
    double chord = 0.5 * (g.centre_y(k, 1) + g.centre_y(k, 512));
    EXPECT_GT(g.centre_y(k, 256.5) - chord, 5.0);
    // Echelle order numbers fall as k rises: k = 1 is order 59 and k = 10 is order 50.
    EXPECT_EQ(g.orders[k - 1].echelle_order, 60 - k);
    EXPECT_LT(g.wavelength(k, 1), g.wavelength(k, 512));
    if (k > 1) {
      double gap = g.centre_y(k, 256.5) - g.centre_y(k - 1, 256.5);
      EXPECT_GT(gap, 10 * g.sigma(k, 256.5));  // room for background between orders
      // The first gap exists at k = 2, so there are two gaps to compare only from k = 3 on.
      if (k > 2) {
        EXPECT_GT(gap, previous_gap);
      }
      previous_gap = gap;
      // Neighbouring orders overlap in wavelength, as echelle orders do.
      EXPECT_LT(g.wavelength(k, 1), g.wavelength(k - 1, 512));
    }
  }
  // 20 orders in 64 rows would leave about 3 rows for each.
  EXPECT_THROW(make_geometry(512, 64, 20), std::invalid_argument);
}

TEST(EchelleSynth, ModifiedJulianDates) {
  struct Case {
    const char* date;
    const char* time;
    // A negative value can mark refusal because no accepted case lies before day 0. Zero itself is
    // a valid answer, for midnight of 1858-11-17.
    double mjd;  // < 0: refused
  };
  // 01:02:03 is 3723 s, and 3723 / 86400 gives the fraction .04309027778. The refused rows cover a
  // leap day in a common year, a month 13, missing leading zeros, missing seconds, hour 24 and a
  // decimal point without digits.
  const Case cases[] = {
      {"2004-05-06", "01:02:03", 53131.04309027778},
      {"1858-11-17", "00:00:00", 0.0},
      {"2000-01-01", "12:00:00", 51544.5},
      {"2024-02-29", "18:00:00.5", 60369.75000578704},
      {"2023-02-29", "00:00:00", -1},
      {"2004-13-01", "00:00:00", -1},
      {"2004-5-6", "00:00:00", -1},
      {"2004-05-06", "01:02", -1},
      {"2004-05-06", "24:00:00", -1},
      {"2004-05-06", "01:02:03.", -1},
      {"2004-05-06", "1:02:03", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    std::optional<double> mjd = mjd_of(c.date, c.time);
    if (c.mjd < 0) {
      EXPECT_FALSE(mjd.has_value());
    } else {
      ASSERT_TRUE(mjd.has_value());
      // 1e-9 day is just under 0.1 ms.
      EXPECT_NEAR(*mjd, c.mjd, 1e-9);
    }
  }
}

TEST(EchelleSynth, OptionFaultsAreNamed) {
  struct Case {
    const char* name;
    // A plain function pointer; the lambdas below convert to it only as long as they capture
    // nothing.
    void (*change)(FrameOptions&);
    const char* fault;  // a piece of the message
  };
  const Case cases[] = {
      {"fine", [](FrameOptions&) {}, ""},
      {"narrow", [](FrameOptions& o) { o.width_px = 8; }, "frame size"},
      {"orders", [](FrameOptions& o) { o.order_count = 0; }, "order count"},
      {"crowded", [](FrameOptions& o) { o.order_count = 30; }, "too low for 30 orders"},
      {"bitpix", [](FrameOptions& o) { o.bitpix = 32; }, "BITPIX"},
      {"velocity", [](FrameOptions& o) { o.velocity_kms = NAN; }, "velocity"},
      {"date", [](FrameOptions& o) { o.date_obs = "14/03/2026"; }, "DATE-OBS"},
      {"ut", [](FrameOptions& o) { o.ut = "25:00:00"; }, "UT"},
      {"object", [](FrameOptions& o) { o.object = "a\nb"; }, "OBJECT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameOptions o = small(FrameKind::Star);
    c.change(o);
    std::string fault = check_options(o);
    // An empty piece marks the case that must pass. It needs its own branch because find("")
    // succeeds in any message.
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
      // make_frame must refuse the same options itself, for callers that did not ask check_options
      // first.
      EXPECT_THROW(make_frame(o), std::invalid_argument);
    }
  }
}

TEST(EchelleSynth, NightPlanIsAPlausibleNight) {
  FrameOptions base = small(FrameKind::Star);
  // A late start, so that the plan runs past midnight and the date has to change with it.
  base.ut = "23:30:00";
  std::vector<NightFrame> plan = night_plan(base);
  ASSERT_EQ(plan.size(), 11u);
  std::vector<std::string> stems;
  std::set<std::uint64_t> seeds;
  std::set<double> velocities;
  int counts[4] = {};
  double last_mjd = 0;
  for (const NightFrame& f : plan) {
    SCOPED_TRACE(f.stem);
    stems.push_back(f.stem);
    seeds.insert(f.options.seed);
    // Uses the kind's numeric value as index: 0 bias, 1 flat, 2 lamp, 3 star. Reordering the
    // enumeration would break the counts expected below.
    ++counts[static_cast<int>(f.options.kind)];
    EXPECT_EQ(f.options.width_px, 200);
    EXPECT_EQ(f.options.order_count, 4);
    double mjd = *mjd_of(f.options.date_obs, f.options.ut);
    EXPECT_GT(mjd, last_mjd);  // in time order, also across midnight
    last_mjd = mjd;
    if (f.options.kind == FrameKind::Star) velocities.insert(f.options.velocity_kms);
  }
  EXPECT_EQ(stems, (std::vector<std::string>{"bias01", "bias02", "bias03", "flat01", "flat02", "flat03", "thar01",
                                             "star01", "star02", "star03", "thar02"}));
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[2], 2);
  EXPECT_EQ(counts[3], 3);
  // A set keeps equal values once, so 11 entries mean that no two frames share a seed and with it
  // their noise.
  EXPECT_EQ(seeds.size(), 11u);
  // Three star frames, three different velocities.
  EXPECT_EQ(velocities.size(), 3u);
  EXPECT_EQ(plan[0].options.date_obs, "2026-03-14");
  EXPECT_EQ(plan[10].options.date_obs, "2026-03-15");
  EXPECT_EQ(plan[10].options.ut, "00:50:00");
  EXPECT_EQ(plan[7].options.object, "SynStarA");
  EXPECT_EQ(plan[9].options.object, "SynStarB");
}

TEST(EchelleSynth, WritesTheFrameAndItsTruthFiles) {
  telk::testing::ScratchDir dir;
  FrameOptions o = small(FrameKind::Star);
  o.cosmic_count = 2;
  Frame f = make_frame(o);
  std::string error;
  // A longer file of the same name is replaced whole, with no stale tail.
  telk::testing::write_file(dir / "s1.fits", std::string(3 * fits_bytes(f).size(), 'x'));
  std::vector<std::filesystem::path> written = write_frame(f, dir.path(), "s1", &error);
  // An empty list stands for failure, with the reason in error; success lists the files with the
  // FITS file first.
  ASSERT_EQ(written.size(), 5u) << error;
  EXPECT_EQ(written[0], dir / "s1.fits");
  EXPECT_EQ(telk::testing::read_file(written[0]), fits_bytes(f));
  for (const char* suffix : {".traces.txt", ".spectra.txt", ".lines.txt", ".cosmics.txt"}) {
    SCOPED_TRACE(suffix);
    std::string text = telk::testing::read_file(dir / (std::string("s1") + suffix));
    // Must stop here on an empty text, as the next line looks at its first character.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '#');
  }
  std::set<std::string> names;  // the five files and nothing else: no temporary file left behind
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"s1.cosmics.txt", "s1.fits", "s1.lines.txt", "s1.spectra.txt",
                                          "s1.traces.txt"}));

  // The traces file: one data line per column, x then the centre of every order then every sigma.
  std::istringstream traces(telk::testing::read_file(dir / "s1.traces.txt"));
  std::string line;
  int rows = 0;
  while (std::getline(traces, line)) {
    if (line[0] == '#') continue;
    std::istringstream fields(line);
    int x = 0;
    fields >> x;
    ++rows;
    // Columns must start at 1 and follow without gap or repeat, since x is held against the
    // running count of data lines.
    ASSERT_EQ(x, rows);
    for (int k = 1; k <= 4; ++k) {
      double y = 0;
      fields >> y;
      ASSERT_NEAR(y, f.geometry.centre_y(k, x), 1e-6);
    }
    for (int k = 1; k <= 4; ++k) {
      double s = 0;
      fields >> s;
      ASSERT_NEAR(s, f.geometry.sigma(k, x), 1e-6);
    }
    // Nothing may follow the last sigma but blanks, so an extra column in the file would be
    // noticed.
    EXPECT_TRUE(fields.eof() || (fields >> std::ws).eof());
  }
  EXPECT_EQ(rows, 200);

  // A folder that does not exist: the message names the file.
  EXPECT_TRUE(write_frame(f, dir / "missing", "s2", &error).empty());
  EXPECT_NE(error.find("missing/s2.fits"), std::string::npos) << error;

  // The folder exists, so only the name can be the cause: empty, the parent folder, or containing
  // a separator.
  for (const char* bad : {"", "..", "a/b", "../up"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(write_frame(f, dir.path(), bad, &error).empty());
    EXPECT_NE(error.find("plain file name"), std::string::npos);
  }
}

}  // namespace
}  // namespace telk::synth
