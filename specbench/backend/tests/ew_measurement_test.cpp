// Equivalent widths of sampled Gaussian lines against their analytic values, the drawn-continuum method against the
// direct one on the order divided by the same continuum, the refusals, the result record and the clipboard line, the
// Gaussian estimate, and the .d20 and .vld side files judged by Python.
#include "specbench/backend/ew_measurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::LittleEndianBytes;
using telk::testing::read_file;
using telk::testing::ScratchDir;

// The 401 pixels run from 4990 A to 5010 A in 400 steps of 0.05 A, so the line centre falls
// exactly on pixel 201 and the sampled line is symmetric about it.
constexpr int kLinePixels = 401;
constexpr double kLineCentre = 5000.0;  // at pixel 201
constexpr double kLineStep = 0.05;      // A per pixel
constexpr double kLineFwhm = 0.5;       // A
constexpr double kLineDepth = 0.5;

// Pixels count from 1: pixel 201 gives 4990 + 0.05 x 200 = 5000 A.
double lambda_of(int i) { return 4990.0 + kLineStep * (i - 1); }
// Height 1 at the centre and one half at half the FWHM: for x = 0.25 A the exponent is -4 ln 2 x
// 0.0625 / 0.25 = -ln 2. That point is 5 pixels out, so the half-depth points lie on pixels 196
// and 206.
double gauss(int i) {
  const double x = lambda_of(i) - kLineCentre;
  return std::exp(-4.0 * std::log(2.0) * x * x / (kLineFwhm * kLineFwhm));
}

// One order of kLinePixels with the Gaussian line (sign -1 absorption, +1 emission) on continuum(i).
SpectrumRecord gaussian_order(double sign, double (*continuum)(int)) {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = kLinePixels;
  r.CurrentOrder = 1;
  r.Flux = Matrix<float>(kLinePixels, 1);
  r.Wavelength = Matrix<int32_t>(kLinePixels, 1);
  // Orders count from 1, so index 0 is filler and the -1 at index 1 belongs to the single order
  // here. The error estimate checked further down depends on this flag.
  r.DividedFlags = {0, -1};
  r.ContinuumLevel = 1.0;
  r.ObjectName = "HD 12345  ";
  r.HjdObs = 2450000.5;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = kLinePixels;
  for (int i = 1; i <= kLinePixels; ++i) {
    // Wavelengths are stored as integers in units of 0.0001 A. Pixel 201 holds 49900000 + 500 x
    // 200 = 50000000, which is 5000.0000 A and agrees with lambda_of.
    r.Wavelength(i, 1) = 49900000 + 500 * (i - 1);
    // The line scales with the continuum, so dividing by the continuum gives back the same
    // profile. On a continuum of 1 the centre is 0.5 in absorption and 1.5 in emission.
    r.Flux(i, 1) = static_cast<float>(continuum(i) * (1.0 + sign * kLineDepth * gauss(i)));
  }
  return r;
}

double flat(int) { return 1.0; }
double sloped(int i) { return 2.0 + (i - 161) * (1.0 / 80.0); }

// Runs the three methods over the same absorption and emission line, so that they have to agree
// with the analytic area and with one another, whatever the sign of the line.
TEST(EwMeasurement, GaussianLinesGiveTheirAnalyticWidth) {
  // Depth x FWHM x sqrt(pi / (4 ln 2)) = 0.5 x 0.5 x 1.0645 = 0.266125 A. The rounded constant is
  // off by less than 1e-5 A, well inside the tolerance of 1e-4.
  const double expected = kLineDepth * kLineFwhm * 1.0645;
  for (double sign : {-1.0, 1.0}) {
    for (EwMethod method : {EwMethod::Direct, EwMethod::ByHand, EwMethod::AgainstDrawnContinuum}) {
      SCOPED_TRACE(::testing::Message() << "sign " << sign << " method " << static_cast<int>(method));
      SpectrumRecord r = gaussian_order(sign, flat);
      double x1 = 161.3, x2 = 240.8;  // 2 A on each side: the line has vanished there (depth below 1e-9)
      EwBegin begun;
      std::vector<float> profile;
      if (method == EwMethod::Direct) {
        begun = BeginMeasureEwDirect(r, nullptr, x1, x2, 0.0, 2.0);
      } else if (method == EwMethod::ByHand) {
        // One element more than there are pixels, because the hand profile is indexed by pixel
        // number from 1 and element 0 stays unused.
        profile.assign(kLinePixels + 1, 0.0f);
        for (int i = 1; i <= kLinePixels; ++i) profile[i] = r.Flux(i, 1);
        begun = BeginMeasureEwByHand(r, nullptr, x1, x2, 0.0, 2.0, profile);
      } else {
        // The last two arguments are the heights of the drawn line at x1 and x2. Drawn at 1 on a
        // continuum of 1, it must give the same width as the other two methods.
        begun = BeginMeasureEwAgainstDrawnContinuum(r, nullptr, x1, x2, 1.0, 1.0);
      }
      ASSERT_TRUE(begun.pending.has_value()) << begun.message;
      const EwPending& p = *begun.pending;
      // The window ends are rounded to the nearest pixel: 161.3 becomes 161 and 240.8 becomes 241.
      EXPECT_EQ(p.x1, 161);
      EXPECT_EQ(p.x2, 241);
      EXPECT_NEAR(p.w, expected, 1e-4);
      EXPECT_NEAR(p.fwhm_a, kLineFwhm, 0.005);
      EXPECT_NEAR(p.fwhm_centre, kLineCentre, 1e-6);
      EXPECT_NEAR(p.grav_l, kLineCentre, 1e-6);
      EXPECT_NEAR(p.grav_x, 201.0, 1e-6);
      EXPECT_NEAR(p.fwhm_kms, 299792.458 * p.fwhm_a / kLineCentre, 1e-9);
      // The intensity is the size of the departure from the continuum, without a sign: 0.5 both
      // for the absorption core at 0.5 and for the emission peak at 1.5.
      EXPECT_EQ(p.record.intensity, "0.50000");
      // Middle of the rounded window, (161 + 241) / 2 = 201.
      EXPECT_EQ(p.middle_pixel, 201);
      EXPECT_DOUBLE_EQ(p.lambda_c, 5000.0);
      EXPECT_EQ(p.quality, "BEST!");
      EXPECT_EQ(r.QualityWord, "BEST!");
      // No line list is attached to this record, so there is no neighbouring line to step to. The
      // test with a WIDTH list expects the opposite.
      EXPECT_FALSE(p.prev_next_visible);
    }
  }
}

// The same line is measured once on its sloping continuum against a drawn line, and once directly
// with that slope already divided out. Both have to see the same normalised profile.
TEST(EwMeasurement, DrawnContinuumEqualsDirectOnTheDividedOrder) {
  SpectrumRecord raw = gaussian_order(-1.0, sloped);
  double xa = 241.0, xb = 161.0;  // given in either order
  // The heights travel with their ends: 3 belongs to pixel 241 and 2 to pixel 161. If the ends
  // were put in ascending order without their heights, the slope would be reversed and the widths
  // would differ.
  EwBegin f = BeginMeasureEwAgainstDrawnContinuum(raw, nullptr, xa, xb, sloped(241), sloped(161));
  ASSERT_TRUE(f.pending.has_value());
  SpectrumRecord divided = gaussian_order(-1.0, flat);
  double x1 = 161.0, x2 = 241.0;
  EwBegin d = BeginMeasureEwDirect(divided, nullptr, x1, x2, 0.0, 2.0);
  ASSERT_TRUE(d.pending.has_value());
  EXPECT_NEAR(f.pending->w, d.pending->w, 1e-6);
  EXPECT_NEAR(f.pending->fwhm_a, d.pending->fwhm_a, 1e-6);
  EXPECT_NEAR(f.pending->grav_l, d.pending->grav_l, 1e-6);
  // The depth is relative to the drawn line: at pixel 201 the flux is 1.25 under a continuum of
  // 2.5, so 1 - 1.25 / 2.5 = 0.5.
  EXPECT_NEAR(f.pending->depth, 0.5, 1e-6);
}

TEST(EwMeasurement, RefusalsAndWindowsTooSmall) {
  // A drawn line that touches or goes below 0 at either end is refused with a message. The last
  // case stays above 0 and is measured, although it lies below the whole spectrum, whose lowest
  // flux is 0.5.
  struct Case {
    const char* what;
    double ya, yb;
    bool message;
  } cases[] = {{"end at 0", 1.0, 0.0, true}, {"end below 0", -0.5, 1.0, true}, {"above 0", 0.1, 0.2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpectrumRecord r = gaussian_order(-1.0, flat);
    double xa = 161, xb = 241;
    const EwBegin b = BeginMeasureEwAgainstDrawnContinuum(r, nullptr, xa, xb, c.ya, c.yb);
    EXPECT_EQ(!b.message.empty(), c.message);
    // A refusal leaves pending empty, so in these cases exactly one of message and pending is
    // filled.
    EXPECT_EQ(b.pending.has_value(), !c.message);
  }
  SpectrumRecord r = gaussian_order(-1.0, flat);
  double xa = 200.4, xb = 202.6;  // 200 and 203 after rounding: 3 apart still measures, 2 apart does not
  EXPECT_TRUE(BeginMeasureEwAgainstDrawnContinuum(r, nullptr, xa, xb, 1, 1).pending.has_value());
  // These round to 201 and 202. Ends this close are dropped silently: neither a pending result nor
  // a message comes back, so a caller cannot rely on the message to detect a refusal.
  xa = 200.6, xb = 202.4;
  const EwBegin close = BeginMeasureEwAgainstDrawnContinuum(r, nullptr, xa, xb, 1, 1);
  EXPECT_FALSE(close.pending.has_value());
  EXPECT_TRUE(close.message.empty());
  double x1 = 200.6, x2 = 201.4;  // one pixel after rounding
  const EwBegin same = BeginMeasureEwDirect(r, nullptr, x1, x2, 0, 2);
  EXPECT_FALSE(same.pending.has_value());
  EXPECT_TRUE(same.message.empty());
  // The rounded end is written back to the caller's variable even though nothing was measured.
  EXPECT_EQ(x1, 201.0);
  // A window without any depth has no width at half depth.
  SpectrumRecord flat_order = gaussian_order(0.0, flat);
  x1 = 161, x2 = 241;
  const EwBegin none = BeginMeasureEwDirect(flat_order, nullptr, x1, x2, 0, 2);
  // A line of zero depth is a valid measurement and not a refusal. Its widths come back as exact
  // zeros, with no NaN from a missing half-depth crossing.
  ASSERT_TRUE(none.pending.has_value());
  EXPECT_EQ(none.pending->w, 0.0);
  EXPECT_EQ(none.pending->fwhm_a, 0.0);
  EXPECT_EQ(none.pending->fwhm_kms, 0.0);
  // A continuum level of 0 cannot normalise the flux, so the direct method refuses it, and this
  // time with a message.
  r.ContinuumLevel = 0.0;
  x1 = 161, x2 = 241;
  const EwBegin zero = BeginMeasureEwDirect(r, nullptr, x1, x2, 0, 2);
  EXPECT_FALSE(zero.pending.has_value());
  EXPECT_FALSE(zero.message.empty());
}

TEST(EwMeasurement, DirectFinishWritesTheRecordTextsAndErrors) {
  ScratchDir dir;
  SpectrumRecord r = gaussian_order(-1.0, flat);
  r.FilePath = (dir / "star.fits").string();
  // Deliberately not a multiple of 0.1: it shows that the errors use the value as given, while the
  // record afterwards holds it rounded to 100.0.
  r.SignalToNoise = 100.04f;
  double x1 = 161, x2 = 241;
  EwBegin b = BeginMeasureEwDirect(r, nullptr, x1, x2, 0, 2);
  ASSERT_TRUE(b.pending.has_value());
  const EwPending& p = *b.pending;
  EXPECT_EQ(p.text1, "   0.266117");
  EXPECT_EQ(p.label2, "5000.0000");
  EXPECT_EQ(p.record.cent_l, "5000.0000");
  // The user edits the value: the edited EW is the one recorded.
  const EwFinished f = FinishMeasureEw(r, nullptr, p, "YES", "0.2500xyz", EwClipboardOptions{});
  EXPECT_TRUE(f.message.empty()) << f.message;
  EXPECT_DOUBLE_EQ(f.w, 0.25);
  // Errors: window 4 A, S = 100.04, b = 1 + C / Fmin = 3 (order divided by -1), both rounded to 6 decimals.
  const double er = std::round(0.5 * 4.0 / 100.04 * 1e6) / 1e6;
  const double ev = std::round(std::sqrt(3.0) * (4.0 - 0.25) / 100.04 * 1e6) / 1e6;
  EXPECT_DOUBLE_EQ(f.er, er);
  EXPECT_DOUBLE_EQ(f.ev, ev);
  EXPECT_FLOAT_EQ(r.SignalToNoise, 100.0f);
  // The second number in the brackets is the mean of the two errors: (0.064926 + 0.019992) / 2 =
  // 0.042459.
  EXPECT_EQ(f.result_text, "E.W.( 5000.000)=   0.250000 A +/-      0.064926 (     0.019992, 0.042459) A   with S/N= 100.0");
  const std::string bytes = read_file((dir / "star.ewR").string());
  // A new result file is a header of 109 bytes followed by one record of 110 bytes, made of eleven
  // columns of ten characters.
  ASSERT_EQ(bytes.size(), 219u);
  const std::string rec = bytes.substr(109);
  // Widths and errors are stored in mA, here 0.25 A x 1000, and padded with blanks on the right.
  EXPECT_EQ(rec.substr(0, 10), "250.00    ");
  EXPECT_EQ(rec.substr(10, 10), "64.93     ");
  EXPECT_EQ(rec.substr(20, 10), "19.99     ");
  EXPECT_EQ(rec.substr(30, 10), "100.0     ");
  EXPECT_EQ(rec.substr(40, 10), "0.50000   ");
  EXPECT_EQ(rec.substr(60, 10), "201.00    ");
  EXPECT_EQ(rec.substr(70, 10), "5000.0000 ");
  EXPECT_EQ(rec.substr(90, 10), "DIRECT    ");
  // The last column carries the line end inside its ten characters: five for the quality word, two
  // for CR LF and three blanks. A quality word of another length would shift the line end.
  EXPECT_EQ(rec.substr(100, 10), "BEST!\r\n   ");
  EXPECT_EQ(f.label1.substr(0, f.result_text.size()), f.result_text);
  EXPECT_NE(f.label1.find("  FWHM= "), std::string::npos);
  // An answer other than YES writes nothing more.
  const EwFinished g = FinishMeasureEw(r, nullptr, p, "NO", p.text1, EwClipboardOptions{});
  EXPECT_EQ(read_file((dir / "star.ewR").string()).size(), 219u);
  EXPECT_FALSE(g.clipboard.empty());
}

TEST(EwMeasurement, ConfirmedDirectWithWidthListWritesListReportAndResultFiles) {
  ScratchDir dir;
  // WIDTH list: records 2.. at 4999.00, 5000.00, 5001.00 A.
  std::string list = "ABUNDANCE" + std::string(59, ' ');
  const std::string text58 = std::string(57, 't') + "x";
  // Each record is 58 characters of text, a 4-byte wavelength in 0.01 A, a 2-byte integer and a
  // 4-character element: 68 bytes. The middle one holds 500000, which is 5000.00 A.
  for (int k = 0; k < 3; ++k)
    list += text58 + LittleEndianBytes<int32_t>(499900 + 100 * k) +
            LittleEndianBytes<int16_t>(static_cast<int16_t>(10 + k)) + "Fe " + std::to_string(k);
  telk::testing::write_file(dir / "w.lin", list);
  SpectrumRecord r = gaussian_order(-1.0, flat);
  r.FilePath = (dir / "star.fits").string();
  r.LineListFile = (dir / "w.lin").string();
  r.LineListType = "WIDTH";
  double x1 = 161, x2 = 241;
  EwBegin b = BeginMeasureEwDirect(r, nullptr, x1, x2, 0, 2);
  ASSERT_TRUE(b.pending.has_value());
  // The line nearest the measured centre is chosen. Records count from 1 with the header as the
  // first, so 5000.00 A is record 3.
  EXPECT_EQ(r.CurrentListLine, 3);
  EXPECT_EQ(b.pending->label2, "5000: Fe 1");
  EXPECT_EQ(b.pending->record.cent_l, "5000.0000");
  EXPECT_TRUE(b.pending->prev_next_visible);
  EwFinishFiles files;
  // Date and time are handed in, which makes the .d20 block reproducible byte for byte.
  files.date = "12-13-2026";
  files.time = "23:01";
  const EwFinished f = FinishMeasureEw(r, nullptr, *b.pending, "YES", b.pending->text1, EwClipboardOptions{}, files);
  EXPECT_TRUE(f.message.empty()) << f.message;
  // The block gives the width in mA (0.266117 A as 266.12) and the wavelength in nm (5000.00 A as
  // 500.000). The closing 11 is the 2-byte integer of the list record.
  EXPECT_EQ(read_file((dir / "star.d20").string()),
            "LINE  266.12    500.000 i= 0.500       star.fits-1 Fe 1 DIRECT BEST! 12-13-2026 23:01\r\n" + text58 +
                "\r\n500.000     11\r\n");
  const std::string rule(78, '-');
  EXPECT_EQ(read_file((dir / "star.ew").string()),
            rule + "\r\n  Intensity  Lambda(A)    E.W.(A)  Pixel  Method  Quality  FileName/order\r\n" + rule +
                "\r\n     0.500   5000.000      0.2661    201.000   DIRECT  BEST! " + r.FilePath + "- 1 \r\n");
  EXPECT_EQ(read_file((dir / "star.ewR").string()).size(), 219u);
  ASSERT_GE(r.ListLabels.size(), 3u);
  // Labels are indexed from 0 while list records count from 1, so record 3 has label 2. The
  // measured width is written there between the marks.
  EXPECT_EQ(r.ListLabels[2], "@ 0.266 @   ");
}

TEST(EwMeasurement, HandFinishKeepsSignalToNoiseAndDropsClosingBlanks) {
  ScratchDir dir;
  SpectrumRecord r = gaussian_order(-1.0, flat);
  r.FilePath = (dir / "star.fits").string();
  r.SignalToNoise = 100.04f;
  r.QualityWord = "GOOD ";
  std::vector<float> profile(kLinePixels + 1, 0.0f);
  for (int i = 1; i <= kLinePixels; ++i) profile[i] = r.Flux(i, 1);
  double x1 = 161, x2 = 241;
  const EwBegin b = BeginMeasureEwByHand(r, nullptr, x1, x2, 0, 2, profile);
  ASSERT_TRUE(b.pending.has_value());
  EXPECT_EQ(b.pending->label2, " 5000.000");
  EXPECT_EQ(b.pending->quality, "GOOD ");
  // The hand method leaves its half-depth points in the record: 0.5 A / 0.05 A per pixel = 10
  // pixels apart, at the level midway between continuum and core, 1 - 0.5 / 2 = 0.75.
  EXPECT_NEAR(r.HandFwhmRightPixel - r.HandFwhmLeftPixel, kLineFwhm / kLineStep, 0.1);
  EXPECT_DOUBLE_EQ(r.HandFwhmLevel, 0.75);
  EwClipboardOptions only;
  only.items.fill(false);
  only.items[kClipLineId] = true;
  only.items[kClipSnr] = true;
  const EwFinished f = FinishMeasureEw(r, nullptr, *b.pending, "YES", b.pending->text1, only);
  // Unlike the direct method, the hand method leaves the record's S/N unrounded; the clipboard
  // text shows one decimal all the same.
  EXPECT_FLOAT_EQ(r.SignalToNoise, 100.04f);
  EXPECT_EQ(f.clipboard, "  5000.000  100.0");
  EXPECT_EQ(f.record.method, "BY_HAND");
  const std::string report = read_file((dir / "star.ew").string());
  EXPECT_NE(report.find("   BY_HAND GOOD  "), std::string::npos) << report;
  // Skips the 109-byte header and the first nine columns of the record, to reach the method and
  // quality columns.
  EXPECT_EQ(read_file((dir / "star.ewR").string()).substr(109 + 90, 20), "BY_HAND   GOOD \r\n   ");
}

TEST(EwMeasurement, ClipboardLineLayout) {
  EwClipboardValues v;
  v.star_name = "HD 12345  ";
  v.hjd = 2450000.5;
  v.line_id = 5000.0;
  v.ew = 0.1234;
  v.ew_error = 0.0056;
  v.fwhm_kms = 29.979;
  v.fwhm_a = 0.5;
  v.depth = 0.5;
  v.centre_of_mass = 5000.001;
  v.snr = 100.0f;
  v.file_name = "/data/star.fits";
  EwClipboardOptions all;
  all.items.fill(true);
  all.milli_angstrom = true;
  // Weff = 299792.458 / 5000 * 0.1234 / (0.5 + 1e-9) = 14.79775...
  EXPECT_EQ(BuildEwClipboardLine(all, v, true),
            "HD 12345   2450000.500000   5000.000         123.40           5.60         29.979          0.500 "
            "        14.798       5000.001   100.0  /data/star.fits");
  // The last argument changes the spacing alone: with false the width column is one character
  // narrower and one blank, not two, stands before the file name.
  EXPECT_EQ(BuildEwClipboardLine(all, v, false),
            "HD 12345   2450000.500000   5000.000        123.40           5.60         29.979          0.500 "
            "        14.798       5000.001   100.0 /data/star.fits");
  EwClipboardOptions none;
  none.items.fill(false);
  EXPECT_EQ(BuildEwClipboardLine(none, v, true), "");
  EwClipboardOptions defaults;  // A, no effective width
  EXPECT_EQ(BuildEwClipboardLine(defaults, v, true),
            "HD 12345   2450000.500000   5000.000       0.123400       0.005600         29.979          0.500 "
            "      5000.001   100.0  /data/star.fits");
  // Without a wavelength the effective width would divide by zero, so it is given as 0. The
  // builder keeps the blank after its last column.
  v.line_id = 0.0;
  EwClipboardOptions eff;
  eff.items.fill(false);
  eff.items[kClipEffWidth] = true;
  EXPECT_EQ(BuildEwClipboardLine(eff, v, true), "         0.000 ");
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// The Gaussian through the core of the sampled line (depth 0.5 at pixel 201) and its half width (5 pixels, 0.25 A)
// is the line itself; its EW is depth x half width x sqrt(pi / ln 2) = 0.266117 A.
TEST(EwMeasurement, GaussianEstimateThroughCoreAndHalfWidth) {
  SpectrumRecord r = gaussian_order(-1.0, flat);
  // The view limits round to pixels 101 and 301. The curve therefore has 301 - 101 + 1 = 201
  // elements, with element 0 at the first pixel of the view.
  r.ViewFirstPixel = 101.2;
  r.ViewLastPixel = 300.6;
  // The outputs start at -7, a value no measurement here gives, so that an untouched output can be
  // told from a written one.
  double d = -7, lambda_c = -7, w = -7, h = 0;
  const EwGaussEstimate g = MeasureEwGaussianEstimate(r, nullptr, 206.0, 0.5, 201.0, d, lambda_c, w, h);
  ASSERT_TRUE(g.measured);
  EXPECT_DOUBLE_EQ(d, 0.5);
  EXPECT_DOUBLE_EQ(lambda_c, 5000.0);
  EXPECT_NEAR(h, 0.25, 1e-9);
  // The tolerance of 1e-12 holds because the width comes back rounded to six decimals; the
  // unrounded product is about 0.2661168.
  EXPECT_NEAR(w, 0.266117, 1e-12);
  EXPECT_EQ(g.label1, "E.W.( 5000.000)=   0.266117 A");
  EXPECT_EQ(g.text1, "   0.266117");
  // Element n holds g(101 + n), n = 1 .. 200: the sampled line.
  ASSERT_EQ(r.GaussEstimateCurve.size(), 201u);
  double worst = 0;
  for (int n = 1; n <= 200; ++n) worst = std::max(worst, double(std::fabs(r.GaussEstimateCurve[n] - r.Flux(101 + n, 1))));
  EXPECT_LT(worst, 1e-6);
  EXPECT_FLOAT_EQ(r.GaussEstimateCurve[100], 0.5f);
  // An emission line the same way up: d < 0, the same EW.
  const EwGaussEstimate e = MeasureEwGaussianEstimate(r, nullptr, 196.0, 1.5, 201.0, d, lambda_c, w, h);
  ASSERT_TRUE(e.measured);
  EXPECT_DOUBLE_EQ(d, -0.5);
  EXPECT_NEAR(w, 0.266117, 1e-12);
  // A half width under 0.1 pixel, or a continuum level of 0: only the pixel distance comes back.
  d = lambda_c = w = -7;
  EXPECT_FALSE(MeasureEwGaussianEstimate(r, nullptr, 201.05, 0.5, 201.0, d, lambda_c, w, h).measured);
  EXPECT_NEAR(h, 0.05, 1e-12);
  r.ContinuumLevel = 0.0;
  EXPECT_FALSE(MeasureEwGaussianEstimate(r, nullptr, 206.0, 0.5, 201.0, d, lambda_c, w, h).measured);
  // After a refusal h is still the distance in pixels, 206 - 201 = 5. It becomes A (0.25 above)
  // when the measurement goes through, so a caller has to look at measured before using h.
  EXPECT_EQ(h, 5.0);
  EXPECT_EQ(d, -7);
  EXPECT_EQ(lambda_c, -7);
  EXPECT_EQ(w, -7);
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// The .d20 block (a WIDTH list, a long spectrum file name) and the .vld line (a WIDTHNEW list, an EW below 1 mA) of
// confirmed measurements, judged by Python: it writes the two lists with struct from the record layouts, and after
// the measurements rebuilds the expected side files from its own records and compares them byte for byte.
const char* const kWriteLists = R"PY(
import struct, sys, os
d = sys.argv[1]
def pad(t, n): return t.ljust(n)[:n].encode('latin-1')
# WIDTH: 68-byte records, record 1 the header; 58 characters of text, Int32 wavelength x 100, Int16, element.
w = pad('ABUNDANCE', 68)
for k, w100 in enumerate((499900, 500000, 500100)):
    w += pad('width line %d of the list' % k, 58) + struct.pack('<ih', w100, 40 + k) + pad('Fe %d' % k, 4)
open(os.path.join(d, 'w.lin'), 'wb').write(w)
# WIDTHNEW: 122 bytes; 106 characters of VALD text, Double wavelength, Single depth, species.
v = pad('WIDTHNEW', 122)
for k, lam in enumerate((4999.0, 5000.0, 5001.0)):
    text = ("'Fe 1',   %9.4f, 2.1760, 1.5, -1.234, 7.950,-6.200,-7.820, 0.5%02d, 'some ref %d'" % (lam, k, k))
    v += pad(text, 106) + struct.pack('<df', lam, 0.5) + pad('Fe 1', 4)
open(os.path.join(d, 'v.lin'), 'wb').write(v)
)PY";

// Rebuilds both files from record 3 of each list, at byte 68 x 2 or 122 x 2. A spectrum name over
// 15 characters becomes "~" and its last 14. In the .vld line a blank and a 7-character width
// replace characters 68 to 73 of the VALD text, so 0.0004 A appears as .40 mA.
const char* const kJudge = R"PY(
import struct, sys, os
d = sys.argv[1]
w = open(os.path.join(d, 'w.lin'), 'rb').read()
rec = w[68 * 2: 68 * 3]                       # record 3: the line at 5000.00 A
text58 = rec[:58].decode('latin-1')
w100, value = struct.unpack_from('<ih', rec, 58)
element = rec[64:68].decode('latin-1')
nm = round(w100 / 100, 2) / 10
name = 'a_very_long_spectrum_name.fits'
shown = name.rjust(15) if len(name) <= 15 else '~' + name[-14:]
d20 = ('LINE  ' + ('%.2f' % 266.1).rjust(6) + '    ' + ('%.3f' % nm).rjust(7) + ' i=' + ('%.3f' % 0.5).rjust(6) +
       ' ' + shown + '-1 ' + element + ' DIRECT BEST! 12-13-2026 23:01\r\n' + text58 + '\r\n' +
       ('%.3f' % nm).rjust(7) + '    ' + str(value).rjust(3) + '\r\n')
got = open(os.path.join(d, 'a_very_long_spectrum_name.d20'), 'rb').read().decode('latin-1')
print('d20', 'same' if got == d20 else 'differs:\n%r\n%r' % (got, d20))
v = open(os.path.join(d, 'v.lin'), 'rb').read()
rec = v[122 * 2: 122 * 3]
text106 = rec[:106].decode('latin-1')
lam, = struct.unpack_from('<d', rec, 106)
ew = '%.2f' % (0.0004 * 1000)
if ew.startswith('0.'): ew = ew[1:]          # "####.00": no zero before the point
vld = ("  0,  0,  1 \r\n      !! replace '1' by number of measured lines\r\n"
       "Elm Ion  WL(A)    Excit(eV) Vmic log(gf) Rad.   Stark  Waals factor  depth  Reference\r\n" +
       text106[:68] + ' ' + ew.rjust(7) + text106[-32:] + '\r\n')
got = open(os.path.join(d, 'star.vld'), 'rb').read().decode('latin-1')
print('vld', 'same' if got == vld else 'differs:\n%r\n%r' % (got, vld), lam)
)PY";

// The order matters: Python writes the lists, the measurements read them and write the side files,
// and Python then compares. The scratch directory has to outlive all three steps.
TEST(EwSideFiles, D20AndVldReadBackByPythonStruct) {
  ScratchDir dir;
  const auto made = telk::testing::run_python(kWriteLists, {dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EwFinishFiles files;
  files.date = "12-13-2026";
  files.time = "23:01";
  struct Measurement {
    const char* spectrum;
    const char* list;
    const char* type;
    const char* ew;  // the value box when the user answers
  } runs[] = {{"a_very_long_spectrum_name.fits", "w.lin", "WIDTH", "0.2661"},
              {"star.fits", "v.lin", "WIDTHNEW", "0.0004"}};
  for (const Measurement& m : runs) {
    SCOPED_TRACE(m.type);
    // A fresh record for each run, so that no list, label or S/N carries over from the run before.
    SpectrumRecord r = gaussian_order(-1.0, flat);
    r.FilePath = (dir / m.spectrum).string();
    r.LineListFile = (dir / m.list).string();
    r.LineListType = m.type;
    double x1 = 161, x2 = 241;
    const EwBegin b = BeginMeasureEwDirect(r, nullptr, x1, x2, 0, 2);
    ASSERT_TRUE(b.pending.has_value());
    EXPECT_EQ(r.CurrentListLine, 3);
    const EwFinished f = FinishMeasureEw(r, nullptr, *b.pending, "YES", m.ew, EwClipboardOptions{}, files);
    EXPECT_TRUE(f.message.empty()) << f.message;
  }
  const auto judged = telk::testing::run_python(kJudge, {dir.path().string()});
  ASSERT_EQ(judged.exit_code, 0) << judged.err;
  // The exit code tells only that the script ran; the verdict is in its output. The trailing
  // 5000.0 is the wavelength Python read from the WIDTHNEW record, proof that it compared the
  // intended line.
  EXPECT_EQ(judged.out, "d20 same\nvld same 5000.0\n");
}

}  // namespace
}  // namespace telk::specbench
