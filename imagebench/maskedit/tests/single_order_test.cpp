// Single-order numerics and commands of the mask editor, against known parameters and numpy/scipy.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "common/number_text.hpp"
#include "imagebench/maskedit/single_order.hpp"
#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

// With ln 2 in the exponent the third parameter of a peak is its half width at half maximum: one
// width away from the centre the term is exp(-ln 2) = 0.5 of the amplitude.
constexpr double kLn2 = 0.69314718055994530942;

// A table of one order per centre with the aperture edges at +-half rows, zones beyond.
orders::ApertureTable one_column_table(int n1, float l3, float l4, float l5, const char* type = "CENTRAL") {
  // Every column gets the same seven limits for the single order 1, so a test may fit any column
  // and expect the same rows.
  orders::ApertureTable t;
  t.limits.resize(static_cast<std::size_t>(n1), 1, 7);
  for (int x = 1; x <= n1; ++x) {
    // The leading 0 is only padding, so that v[j] is limit j. The low zone runs from 6 to 2 rows
    // below the aperture and the high zone from 2 to 6 rows above it; L3 = 100.6 gives L1 = 94.6
    // and L2 = 98.6.
    const float v[8] = {0, l3 - 6, l3 - 2, l3, l4, l5, l5 + 2, l5 + 6};
    for (int j = 1; j <= 7; ++j) t.at(x, 1, j) = v[j];
  }
  // The mask type decides how many beams the fit expects in the aperture; TwoBeamMask passes
  // "ANALIZATOR" to get two.
  t.mask_type = type;
  return t;
}

// p is a flat list of triples: amplitude, centre row, half width. Peaks add up where they overlap.
// There is no noise and no background, so a fit can be held to tight tolerances and a sum over the
// image's rows can stand for a sum over the model.
Matrix<float> peaks_image(int n1, int n2, const std::vector<double>& p) {
  Matrix<float> m(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2), 0.0F);
  for (int x = 1; x <= n1; ++x)
    for (int r = 1; r <= n2; ++r) {
      double v = 0;
      // Testing i + 2 against the size, instead of i against size - 2, keeps the unsigned
      // arithmetic from wrapping on an empty list; an incomplete triple at the end is ignored.
      for (std::size_t i = 0; i + 2 < p.size(); i += 3) v += p[i] * std::exp(-kLn2 * std::pow((r - p[i + 1]) / p[i + 2], 2));
      m(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) = static_cast<float>(v);
    }
  return m;
}

// The third argument of the fit is the number of peaks and the fourth the image column: here one
// peak at column 2.
TEST(FitPeaksToAperture, NarrowAperturesAreNotFitted) {
  const Matrix<float> img = peaks_image(3, 200, {500, 102.5, 2});
  // 104 - 100 = 4 whole rows: no fit, nothing written.
  PeakFit f = FitPeaksToAperture(img, one_column_table(3, 100.6F, 102.5F, 104.9F), 1, 2, 1);
  EXPECT_EQ(f.status, PeakFitStatus::too_narrow);
  // A refused fit leaves the row list empty, so callers must look at the status before they use
  // the rows.
  EXPECT_TRUE(f.rows.empty());
  // With L5 = 105.0 the five rows 101..105 are fitted.
  f = FitPeaksToAperture(img, one_column_table(3, 100.6F, 102.5F, 105.0F), 1, 2, 1);
  // Both edges are cut to whole rows and the low one is itself left out: Fix(100.6) = 100 and
  // Fix(105.0) = 105 give 105 - 100 = 5 rows, starting at 101. A high edge of 104.9 loses row 105
  // and with it the fit.
  EXPECT_EQ(f.status, PeakFitStatus::fitted);
  EXPECT_EQ(f.rows, (std::vector<double>{101, 102, 103, 104, 105}));
}

// The centre lies between two rows on purpose: the start can only name the whole row 150, so
// reaching 150.37 shows that the fit really moved.
TEST(FitPeaksToAperture, OnePeakRecoversItsParameters) {
  const std::vector<double> truth{1234.5, 150.37, 2.3};
  const Matrix<float> img = peaks_image(4, 300, truth);
  const PeakFit f = FitPeaksToAperture(img, one_column_table(4, 140.2F, 150.0F, 161.7F), 1, 3, 1);
  ASSERT_EQ(f.status, PeakFitStatus::fitted);
  // Start: the brightest row and its value, width n/3 (n = 161 - 140 = 21).
  EXPECT_EQ(f.start, (std::vector<double>{img(3, 150), 150, 7}));
  EXPECT_NEAR(f.params[0], truth[0], 1e-3);
  EXPECT_NEAR(f.params[1], truth[1], 1e-5);
  // The model squares the distance divided by the width, so -2.3 and 2.3 describe the same curve
  // and the fit may end on either sign. Only the magnitude is compared.
  EXPECT_NEAR(std::fabs(f.params[2]), truth[2], 1e-5);
  // The flux is the model's sum over the fitted rows (32-bit sums).
  double sum = 0;
  // Fix(140.2) + 1 = 141 to Fix(161.7) = 161 are the fitted rows. Summing pixels instead of the
  // model works because the image is noiseless.
  for (int r = 141; r <= 161; ++r) sum += img(3, static_cast<std::size_t>(r));
  EXPECT_NEAR(f.flux1, sum, sum * 1e-5);
}

TEST(FitPeaksToAperture, TwoPeaksAgainstTruthAndScipy) {
  // The centres are 2.4 rows apart with half widths of 1.5 and 1.7, so the peaks blend. Their sum
  // is highest at row 100, between the two true centres, which is why the start is built around
  // that row.
  const std::vector<double> truth{800, 99.4, 1.5, 600, 101.8, 1.7};
  const Matrix<float> img = peaks_image(2, 200, truth);
  // Rows 96..105 (n = 10).
  const PeakFit f = FitPeaksToAperture(img, one_column_table(2, 95.5F, 100.0F, 105.2F), 2, 1, 1);
  ASSERT_EQ(f.status, PeakFitStatus::fitted);
  // Two-peak start on a single-beam mask: half a row either side of the brightest row, 0.7 of its value, n/4.
  const double m = img(1, 100);
  EXPECT_EQ(f.start, (std::vector<double>{0.7 * m, 99.5, 2.5, 0.7 * m, 100.5, 2.5}));
  std::vector<std::array<double, 3>> got{{f.params[0], f.params[1], std::fabs(f.params[2])},
                                         {f.params[3], f.params[4], std::fabs(f.params[5])}};
  // The two peaks are interchangeable in the model, so the fit may return them in either order.
  // Sorting by centre puts the one near 99.4 first, to match truth and the script's output.
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a[1] < b[1]; });
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(got[p][0], truth[3 * p], 0.05);
    EXPECT_NEAR(got[p][1], truth[3 * p + 1], 1e-4);
    EXPECT_NEAR(got[p][2], truth[3 * p + 2], 1e-4);
  }
  // scipy's curve_fit from the same start reaches the same parameters (a cross-check of the start, not a judge).
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  // Seventeen significant digits carry a double through text unchanged, so scipy begins from
  // exactly the same data and start values.
  std::ostringstream ys, start;
  ys.precision(17);
  start.precision(17);
  for (int r = 96; r <= 105; ++r) ys << img(1, static_cast<std::size_t>(r)) << " ";
  for (double v : f.start) start << v << " ";
  // The script uses the same ln 2 form of the peak, and also takes the width's magnitude and sorts
  // by centre; without these steps its six numbers could not be compared one by one with got.
  const auto out = telk::testing::run_python(R"(
import sys, numpy as np
from scipy.optimize import curve_fit
y = np.array([float(v) for v in sys.argv[1].split()]); x = np.arange(96, 106, dtype=float)
p0 = [float(v) for v in sys.argv[2].split()]
def g(x, *p):
    return sum(p[i] * np.exp(-np.log(2) * ((x - p[i + 1]) / p[i + 2]) ** 2) for i in range(0, len(p), 3))
p, _ = curve_fit(g, x, y, p0=p0, maxfev=20000)
q = sorted([(p[i], p[i + 1], abs(p[i + 2])) for i in range(0, 6, 3)], key=lambda t: t[1])
print(" ".join("%.10f" % v for t in q for v in t))
)",
                                             {ys.str(), start.str()});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  std::istringstream in(out.out);
  for (int p = 0; p < 2; ++p)
    for (int j = 0; j < 3; ++j) {
      // If the script prints too few numbers, v stays 0 and the comparison fails, since none of
      // the fitted values is near 0.
      double v = 0;
      in >> v;
      EXPECT_NEAR(got[p][j], v, j == 0 ? 0.05 : 1e-4) << p << " " << j;
    }
}

TEST(FitPeaksToAperture, TwoBeamMask) {
  const Matrix<float> img = peaks_image(2, 200, {700, 95.3, 1.7, 500, 104.6, 1.9});
  const orders::ApertureTable t = one_column_table(2, 88.2F, 100.0F, 111.8F, "ANALIZATOR");
  // A two-beam mask cannot take three peaks. The call is refused, and both fluxes are set to -100,
  // a value that a sum of positive peaks cannot give.
  PeakFit f = FitPeaksToAperture(img, t, 3, 1, 1);
  EXPECT_EQ(f.status, PeakFitStatus::wrong_peaks);
  EXPECT_EQ(f.flux1, -100);
  EXPECT_EQ(f.flux2, -100);
  f = FitPeaksToAperture(img, t, 2, 1, 1);
  ASSERT_EQ(f.status, PeakFitStatus::fitted);
  // One start per beam: the beams split at Fix(L4) = 100.
  EXPECT_EQ(f.start[1], 95);
  // The brightest whole row nearest to 104.6 is 105, as the lower beam's 95.3 gives 95.
  EXPECT_EQ(f.start[4], 105);
  // Beam fluxes: the model summed over rows 89..100 and 101..111.
  double s1 = 0, s2 = 0;
  // The conditional yields the variable itself, so += adds to the sum it selects. Row 100, the
  // split, counts for the lower beam; the outer rows come from Fix(88.2) + 1 = 89 and Fix(111.8) =
  // 111.
  for (int r = 89; r <= 111; ++r) (r <= 100 ? s1 : s2) += img(1, static_cast<std::size_t>(r));
  EXPECT_NEAR(f.flux1, s1, s1 * 1e-4);
  EXPECT_NEAR(f.flux2, s2, s2 * 1e-4);
}

TEST(ProfileCoefficients, LineFormat) {
  // The column number takes four places, then each value takes a space and fourteen places. The
  // exponent has three digits at least, where printf's %E would write E+03, so the text can't come
  // from a plain %E.
  EXPECT_EQ(ProfileCoefficientLine(7, 1234.5678, -0.000123456789, 0),
            "   7  1.234568E+003 -1.234568E-004  0.000000E+000");
  // The widest cases: a four-digit column fills its field, and an exponent of -300 needs all three
  // digits.
  EXPECT_EQ(ProfileCoefficientLine(2048, -5e10, 1, 2.5e-300),
            "2048 -5.000000E+010  1.000000E+000  2.500000E-300");
}

TEST(ProfileCoefficients, LinesMatchNumpyPolyfit) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  EditorFixture f(12, 80, {40}, 0.37);
  // A skewed profile so that the parabola is not symmetric; some columns reach outside the image.
  for (int x = 1; x <= 12; ++x)
    for (int r = 1; r <= 80; ++r)
      f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) +=
          static_cast<float>(3.0 * r + 0.01 * x * r * r / 7.0);
  // Columns 10, 11 and 12 each break a different condition for a usable column, so they must
  // vanish from the text without disturbing the lines of columns 1 to 9.
  f.table.at(11, 1, 3) = -0.4F;  // rounded low edge 0: skipped
  f.table.at(12, 1, 5) = 80.6F;  // rounded high edge 81 > NAXIS2: skipped
  f.table.at(10, 1, 3) = 43.4F;  // the aperture at column 10 is 43..44: under 3 rows, skipped
  f.table.at(10, 1, 5) = 44.4F;
  const std::string text = ProfileCoefficientsText(f.image, f.table, 1);
  std::ostringstream args;
  // Nine significant digits are enough to bring a 32-bit float back exactly, so numpy fits the
  // same pixels.
  args.precision(9);
  for (int x = 1; x <= 12; ++x) {
    const long lo = text::round_half_even(f.table.at(x, 1, 3)), hi = text::round_half_even(f.table.at(x, 1, 5));
    args << x << ":" << lo << ":" << hi << ":";
    // The rows are clamped only for reading pixels: column 11 starts at rounded row 0 and column
    // 12 ends at 81, both outside the image. The edges sent along stay unclamped, so that the
    // script can reject these columns by itself.
    for (long r = std::max(1L, lo); r <= std::min(80L, hi); ++r) args << f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) << ",";
    args << ";";
  }
  // The abscissa starts at 1 on the aperture's first row, not at the image row. polyfit returns
  // the highest power first, hence c, b, a, while the line lists the constant, the linear and then
  // the quadratic term.
  const auto out = telk::testing::run_python(R"(
import sys, numpy as np
def fmt(v):
    m, e = ("%.6E" % v).split("E")
    return ("%sE%s%03d" % (m, e[0], abs(int(e)))).rjust(14)
lines = []
for item in sys.argv[1].split(";"):
    if not item: continue
    x, lo, hi, vals = item.split(":")
    x, lo, hi = int(x), int(lo), int(hi)
    if lo <= 0 or hi > 80 or hi - lo + 1 < 3: continue
    y = np.array([float(v) for v in vals.split(",") if v], dtype=np.float32).astype(float)
    i = np.arange(1, len(y) + 1, dtype=float)
    c, b, a = np.polyfit(i, y, 2)
    lines.append("%4d %s %s %s" % (x, fmt(a), fmt(b), fmt(c)))
sys.stdout.write("".join(l + "\r\n" for l in lines))
)",
                                             {args.str()});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  // The texts must agree to the last printed digit and in their CR LF line ends; there is no
  // numeric tolerance here.
  EXPECT_EQ(text, out.out);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}

TEST(SpatialProfile, ChunkTableOfACurvedOrderMatchesNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Flat;
  o.width_px = 400;
  o.height_px = 200;
  o.order_count = 4;
  o.noise = false;
  const synth::Frame fr = synth::make_frame(o);
  orders::ApertureTable t;
  t.limits.resize(400, 4, 7);
  for (int k = 1; k <= 4; ++k)
    for (int x = 1; x <= 400; ++x) {
      const float c = static_cast<float>(fr.geometry.centre_y(k, x));
      // The aperture follows the true centre at 3.5 sigma to either side, so its edges are
      // fractional and differ from column to column, which exercises the cutting and rounding of
      // the limits.
      const float s = static_cast<float>(3.5 * fr.geometry.sigma(k, x));
      const float v[8] = {0, c - s - 3, c - s - 1, c - s, c, c + s, c + s + 1, c + s + 3};
      for (int j = 1; j <= 7; ++j) t.at(x, k, j) = v[j];
    }
  // cc is the column at which the distances from the centre to both edges are taken; these hold
  // for the whole order. It lies off the middle, so a mix-up with the middle column could show.
  const int order = 3, cc = 217;
  const ChunkTable ct = SpatialProfileChunks(t, order, cc, 60);
  std::ostringstream l3, l4, l5;
  l3.precision(9);
  l4.precision(9);
  l5.precision(9);
  for (int x = 1; x <= 400; ++x) {
    l3 << t.at(x, order, 3) << " ";
    l4 << t.at(x, order, 4) << " ";
    l5 << t.at(x, order, 5) << " ";
  }
  // A chunk ends when Fix(L4) changes or the run counter passes the limit. The counter is tested
  // before it is raised and restarts at 0 on a chunk's first column, so with a limit of 60 the
  // first chunk can hold 61 columns and later ones 62. Each chunk's rows come from the centre at
  // its first column, with the fixed distances of column cc.
  const auto out = telk::testing::run_python(R"(
import sys, numpy as np
l3 = np.array(sys.argv[1].split(), dtype=np.float32)
l4 = np.array(sys.argv[2].split(), dtype=np.float32)
l5 = np.array(sys.argv[3].split(), dtype=np.float32)
cc, k, limit = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
fix = lambda v: int(np.trunc(v))
dlow = int(np.round(np.float32(fix(l4[cc - 1])) - l3[cc - 1]))
dhigh = int(np.round(np.float32(fix(l5[cc - 1])) - l4[cc - 1] + np.float32(1)))
whole = np.trunc(l4).astype(int)
chunks, start, run, base = [], 1, 0, whole[0]
for x in range(1, len(l4) + 1):
    d = whole[x - 1]
    if d == base and run <= limit:
        run += 1
    else:
        chunks.append((start, x - 1)); base, run, start = d, 0, x
chunks.append((start, len(l4)))
out = "Aperture= %d Width= %d \r\n" % (k, fix(l5[0]) + 1 - fix(l3[0]))
out += "N   X1   X2  length, Y1   Y2\r\n"
for j, (a, b) in enumerate(chunks, 1):
    y1 = fix(l4[a - 1] - np.float32(dlow)); y2 = fix(np.float32(dhigh) + l4[a - 1])
    out += "%d,%d,%d,%d,%d,%d\r\n" % (j, a, b, b - a + 1, y1, y2)
sys.stdout.write(out)
)",
                                             {l3.str(), l4.str(), l5.str(), std::to_string(cc),
                                              std::to_string(order), "60"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(ct.text, out.out);
  EXPECT_GT(ct.chunks.size(), 3U);  // the order is curved: Fix(L4) changes along it
}

TEST(SpatialProfile, CommandWritesTableBesideTheImageAndPlots) {
  EditorFixture f(120, 300, {100, 200}, 0.05);
  MaskEditor& e = f.open();
  f.ex.CleanChunkSizeLimit = 30;
  f.curves.reset();
  f.dialogs.answer_choice(0);  // the box closed: k = 0, the envelope is the mean
  e.menu_spatial_profile();
  const auto& rec = f.dialogs.records();
  ASSERT_EQ(rec.size(), 1U);
  EXPECT_EQ(rec[0].caption, "Select k*Sigma-type plot");
  EXPECT_EQ(rec[0].button_texts,
            (std::vector<std::string>{"2.5xSigma", "3xSigma", "4xSigma", "System Value(Extraction params): 3Sigma"}));
  // Column 60 is the middle of the 120 columns and 30 is the limit set above. Calling the function
  // with them must reproduce the file that the command wrote.
  const ChunkTable ct = SpatialProfileChunks(f.table, 1, 60, 30);
  EXPECT_EQ(telk::testing::read_file(f.dir / "star.chunks"), ct.text);
  int xa = 0, xb = 0;
  for (const ProfileChunk& c : ct.chunks)
    if (c.x1 <= 60 && 60 <= c.x2) xa = c.x1, xb = c.x2;
  EXPECT_EQ(rec[0].text, "For Xcut=60 The range is: " + std::to_string(xa) + " : " + std::to_string(xb) +
                             " Length=" + std::to_string(xb - xa + 1));
  // One curve per column of the chunk, plus two at the end: the mean and the envelope, k sigma
  // away from it.
  EXPECT_EQ(f.curves.count, xb - xa + 1 + 2);
  // With k = 0 the envelope adds nothing to the mean, so the last two curves coincide at every
  // row.
  for (int r = f.curves.first_x; r <= f.curves.last_x; ++r)
    EXPECT_EQ(f.curves.value(r, f.curves.count), f.curves.value(r, f.curves.count - 1));
  EXPECT_TRUE(f.view.HighlightLastTwo);
  // rfind with position 0 can only match at the start, so this tests a prefix and leaves the
  // iteration count after "Iters=" open.
  EXPECT_EQ(f.view.GraphTitle.rfind("Spatial Profile: section " + std::to_string(xa) + "-" + std::to_string(xb) +
                                        " 0*Sigma  Iters=", 0),
            0U);
  EXPECT_EQ(f.host.shows, 1);  // the closed graph window opened for the profile, once
  // A simple extraction afterwards empties the table of rows first and plots columns 1..NAXIS1.
  e.menu_extract_simple();
  // The count falls to 1 because the profile's curves run over rows and a spectrum runs over
  // columns; both can't share one table.
  EXPECT_EQ(f.curves.count, 1);
  EXPECT_EQ(f.curves.first_x, 1);
  EXPECT_EQ(f.curves.last_x, 120);
}

TEST(SpatialProfile, ChunkTableIsNamedAtTheFileNamesLastDot) {
  // The directory has a dot of its own. For "d.x/star" a search over the whole path would cut at
  // "d" and put the table in the wrong place.
  const std::pair<const char*, const char*> cases[] = {
      {"d.x/star.fits", "d.x/star.chunks"}, {"d.x/star", "d.x/star.chunks"}, {"d.x/a.b.fit", "d.x/a.b.chunks"}};
  for (const auto& [image, table] : cases) {
    SCOPED_TRACE(image);
    EditorFixture f(40, 100, {50}, 0.0);
    std::filesystem::create_directories(f.dir / "d.x");
    f.open();
    // A second editor is built over the fixture's data, so that each case can set its own image
    // path.
    MaskEditorContext ctx;
    ctx.image = &f.image;
    ctx.image_path = f.dir / image;
    ctx.table = &f.table;
    ctx.cut = &f.cut;
    ctx.shared = &f.shared;
    ctx.extraction = &f.ex;
    ctx.curves = &f.curves;
    ctx.graph_view = &f.view;
    ctx.graph_host = &f.host;
    MaskEditor e(std::move(ctx), f.dialogs);
    e.load(200, 150, 260);
    f.dialogs.answer_choice(2);
    e.menu_spatial_profile();
    EXPECT_TRUE(std::filesystem::exists(f.dir / table));
  }
}

TEST(SpatialProfile, OrderWithoutUsableColumnSaysSo) {
  EditorFixture f(60, 300, {150}, 0.0);
  for (int x = 1; x <= 60; ++x) f.table.at(x, 1, 5) = 400;  // the profile would pass the last row
  MaskEditor& e = f.open();
  f.dialogs.answer(platform::Answer::OK);
  e.menu_spatial_profile();
  // Exactly one dialog text: the command stops at the message and does not go on to ask for the
  // sigma factor.
  ASSERT_EQ(f.dialogs.texts().size(), 1U);
  EXPECT_NE(f.dialogs.texts()[0].find("inside the image"), std::string::npos);
}

TEST(SaveProfileCoeffs, WritesTheChosenFile) {
  EditorFixture f(20, 100, {50}, 0.0);
  MaskEditor& e = f.open();
  f.dialogs.answer_cancel();
  e.menu_save_profile_coeffs();  // Cancel: nothing, silently
  ASSERT_EQ(f.dialogs.records().size(), 1U);
  EXPECT_EQ(f.dialogs.records()[0].filter, "All Files (*.*)|*.*|TXT files(*.txt)|*.txt");
  // The index counts from 1, so 2 selects the TXT entry, the second of the two.
  EXPECT_EQ(f.dialogs.records()[0].filter_index, 2);
  const auto path = f.dir / "coeffs.txt";
  f.dialogs.answer_path(path);
  f.dialogs.answer(platform::Answer::OK);
  e.menu_save_profile_coeffs();
  EXPECT_EQ(f.dialogs.texts().back(), "File " + path.string() + " created.");
  EXPECT_EQ(telk::testing::read_file(path), ProfileCoefficientsText(f.image, f.table, 1));
}

// The coefficients named over an existing spectrum: they replace the spectrum through the pair's write path, and an
// FDS file the spectrum names beside it is kept aside whole (other.fds.old), not left beside a text file; a spectrum
// naming no FDS file, or an FDS file that is not there, keeps nothing aside.
TEST(SaveProfileCoeffs, OverASpectrumKeepsItsFdsFileAside) {
  for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
    EditorFixture f(20, 100, {50}, 0.0);
    MaskEditor& e = f.open();
    // The spectrum has to be on disk before the command runs, because what it names decides
    // whether a file is kept aside.
    const telk::testing::SpectrumNamingFds other(f.dir.path(), c, "other");
    f.dialogs.answer_path(other.spectrum());
    f.dialogs.answer(platform::Answer::OK);
    e.menu_save_profile_coeffs();
    EXPECT_EQ(f.dialogs.texts().back(), "File " + other.spectrum().string() + " created.");
    EXPECT_EQ(telk::testing::read_file(other.spectrum()), ProfileCoefficientsText(f.image, f.table, 1));
    other.expect_kept_aside("text file");
  }
}

TEST(Extraction, SimpleSumsOfANoiselessFrameMatchTheTrueCounts) {
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Star;
  o.width_px = 300;
  o.height_px = 240;
  o.order_count = 5;
  o.noise = false;
  // Simple extraction is compared directly with the true counts, so a bias would add its value
  // once per summed row and spoil the match.
  o.bias_adu = 0;
  const synth::Frame fr = synth::make_frame(o);
  EditorFixture f(300, 240, {100});
  for (int x = 1; x <= 300; ++x)
    for (int y = 1; y <= 240; ++y) f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = fr.pixel(x, y);
  // The fixture was built with one order. The limits and the mark arrays must all grow to five
  // before the editor opens, or orders 2 to 5 would index past their ends.
  f.table.limits.resize(300, 5, 7);
  f.table.order_mark_count.assign(5, 0);
  f.table.order_mark_x.resize(30, 5, 0.0F);
  f.table.order_mark_y.resize(30, 5, 0.0F);
  for (int k = 1; k <= 5; ++k)
    for (int x = 1; x <= 300; ++x) {
      const float c = static_cast<float>(fr.geometry.centre_y(k, x));
      // Beyond 4 sigma a Gaussian holds less than 0.01 percent of its flux, far below the 0.5
      // percent allowed further down.
      const float s = static_cast<float>(4.0 * fr.geometry.sigma(k, x));
      const float v[8] = {0, c - s - 3, c - s - 1, c - s, c, c + s, c + s + 1, c + s + 3};
      for (int j = 1; j <= 7; ++j) f.table.at(x, k, j) = v[j];
    }
  MaskEditor& e = f.open();
  for (int k : {1, 3, 5}) {
    SCOPED_TRACE(k);
    // Clearing the curves makes each order's spectrum curve 1; without it the extractions would
    // pile up.
    f.curves.reset();
    e.state().ActiveOrder = static_cast<std::int16_t>(k);
    e.menu_extract_simple();
    ASSERT_EQ(f.curves.count, 1);
    for (int x = 1; x <= 300; x += 7) {
      const double truth = fr.counts(k, x);
      EXPECT_NEAR(f.curves.value(x, 1), truth, 0.005 * truth) << "column " << x;
    }
  }
  // A second extraction adds a second curve.
  e.menu_extract_simple();
  EXPECT_EQ(f.curves.count, 2);
  // Gauss-fit extraction of a two-beam mask with 1 peak: the message, nothing added.
  f.table.mask_type = "ANALIZATOR";
  // The mask type changes while the editor is open, and the command still sees it, so it is read
  // from the table at the time of the call.
  f.dialogs.answer(platform::Answer::OK);
  e.menu_extract_gauss();
  EXPECT_EQ(f.dialogs.texts().back(), "Change peaks number!");
  // A refused extraction must leave the two earlier curves in place.
  EXPECT_EQ(f.curves.count, 2);
  // Gauss-fit extraction of one order: close to the simple sums of a Gaussian order.
  f.table.mask_type = "CENTRAL";
  f.curves.reset();
  e.state().ActiveOrder = 2;
  e.menu_extract_gauss();
  ASSERT_EQ(f.curves.count, 1);
  for (int x = 20; x <= 280; x += 37) EXPECT_NEAR(f.curves.value(x, 1), fr.counts(2, x), 0.01 * fr.counts(2, x)) << x;
}

TEST(Extraction, GaussColumnsWithoutFitHaveNoFlux) {
  EditorFixture f(30, 120, {60}, 0.0);
  // The edges are 2 rows apart, while the fit needs 5, so these three columns end as too_narrow.
  for (int x = 10; x <= 12; ++x) f.table.at(x, 1, 5) = f.table.at(x, 1, 3) + 2;  // too narrow to fit
  MaskEditor& e = f.open();
  e.menu_extract_gauss();
  ASSERT_EQ(f.curves.count, 1);
  EXPECT_GT(f.curves.value(9, 1), 1000);
  // A column without a fit is plotted as 0, not as its neighbour's flux. Columns 9 and 13, on
  // either side, show that the gap neither spreads nor stops the extraction.
  for (int x = 10; x <= 12; ++x) EXPECT_EQ(f.curves.value(x, 1), 0) << x;
  EXPECT_GT(f.curves.value(13, 1), 1000);
}

}  // namespace
}  // namespace telk::maskedit
