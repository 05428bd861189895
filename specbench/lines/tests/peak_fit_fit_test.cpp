// PeakFit fits of blended lines made through the window's own gestures (dragged peaks, popup "Fit"), checked against
// scipy.optimize.curve_fit on the very points the window fitted (after its spline resampling), with the same model,
// the same weights and absolute sigma; equivalent widths against scipy.integrate.quad of astropy's profiles, column
// densities against numpy's trapezoid integral of the optical depth and astropy's physical constants.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/lines/tests/peak_fit_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using namespace peak_fit_fixtures;

std::string JsonArray(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  s << '[';
  for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str() + ']';
}

// scipy's fit of the same points from the same start, its errors, and the areas x 1000 by quad of astropy's
// Gaussian1D / Lorentz1D (pseudo-Voigt: quad of the profile formula).
const char* kScipy = R"(
import sys, json, numpy as np
from scipy.optimize import curve_fit
from scipy.integrate import quad
from astropy.modeling.models import Gaussian1D, Lorentz1D
LN2 = np.log(2.0)
c = json.load(open(sys.argv[1]))
word, x, y, sig, a0 = c['word'], np.array(c['x']), np.array(c['y']), np.array(c['sig']), np.array(c['a0'])
per = 4 if word == 'VOIGT' else 3
def depth(xx, *a):
    d = np.zeros_like(xx)
    for i in range(0, len(a), per):
        A, x0, w = a[i], a[i+1], a[i+2]
        u = (xx - x0) / w
        if word == 'GAUSS': d = d + A * np.exp(-LN2 * u * u)
        elif word == 'LORENTZ': d = d + A / (1 + u * u)
        else: d = d + A * (a[i+3] / (1 + u * u) + (1 - a[i+3]) * np.exp(-LN2 * u * u))
    return d
p, cov = curve_fit(depth, x, 1 - y, p0=a0, sigma=sig, absolute_sigma=True, xtol=1e-15, ftol=1e-15, gtol=1e-15,
                   maxfev=100000)
err = np.sqrt(np.diag(cov))
ews = []
for i in range(0, len(p), per):
    A, x0, w = p[i], p[i+1], abs(p[i+2])
    if word == 'GAUSS':
        g = Gaussian1D(amplitude=A, mean=x0, stddev=w / np.sqrt(2 * LN2))
        f = lambda t: g(t)
    elif word == 'LORENTZ':
        l = Lorentz1D(amplitude=A, x_0=x0, fwhm=2 * w)
        f = lambda t: l(t)
    else:
        eta = p[i+3]
        f = lambda t: A * (eta / (1 + ((t - x0) / w)**2) + (1 - eta) * np.exp(-LN2 * ((t - x0) / w)**2))
    ews.append(1000 * (quad(f, -np.inf, x0, limit=500)[0] + quad(f, x0, np.inf, limit=500)[0]))
print(' '.join(repr(float(v)) for v in list(p) + list(err) + ews))
)";

struct BlendCase {
  const char* name;
  const char* word;
  std::vector<PeakLine> truth;
  std::vector<PeakLine> start;  // what the mouse drags
  double sn;
  unsigned seed;
  int16_t virtual_pixels;  // the fit then runs on the spline-resampled points
};

class PeakFitAgainstScipy : public ::testing::TestWithParam<BlendCase> {};

TEST_P(PeakFitAgainstScipy, ParametersErrorsAndEquivalentWidths) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const BlendCase& c = GetParam();
  Bench b(Blend(c.word, c.truth, c.sn, c.seed), c.virtual_pixels);
  b.window->load();
  ASSERT_EQ(b.window->data().size(), static_cast<std::size_t>(119 * (c.virtual_pixels + 1) + 1));
  if (std::string(c.word) != "GAUSS") b.window->choose_model(c.word);
  for (const PeakLine& l : c.start) b.drag(l.centre, l.depth, l.hwhm);
  PeakFitModel& m = b.window->model();
  ASSERT_EQ(m.count(), static_cast<int16_t>(c.start.size()));
  const bool voigt = std::string(c.word) == "VOIGT";
  std::vector<double> a0;
  for (const Peak& p : m.peaks) {
    a0.insert(a0.end(), {p.amplitude, p.centre, p.half_width});
    if (voigt) a0.push_back(p.width2);
  }
  const PeakFitOutcome out = b.window->fit(true);
  ASSERT_TRUE(out.applied) << out.status_text;
  EXPECT_EQ(out.status, 0) << out.status_text;
  EXPECT_EQ(b.window->status1().rfind("Iters: ", 0), 0u);

  const PeakFitData& d = b.window->data();
  telk::testing::ScratchDir dir;
  std::vector<double> sig(d.size(), 1.0 / c.sn);
  telk::testing::write_file(dir / "case.json", std::string("{\"word\":\"") + c.word + "\",\"x\":" + JsonArray(d.x) +
                                                   ",\"y\":" + JsonArray(d.y) + ",\"sig\":" + JsonArray(sig) +
                                                   ",\"a0\":" + JsonArray(a0) + "}");
  const telk::testing::RunResult py = telk::testing::run_python(kScipy, {(dir / "case.json").string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> ref = fixtures::Numbers(py.out);
  const std::size_t per = voigt ? 4 : 3, ma = per * c.start.size();
  ASSERT_EQ(ref.size(), 2 * ma + c.start.size());
  for (std::size_t k = 0; k < c.start.size(); ++k) {
    SCOPED_TRACE("peak " + std::to_string(k + 1));
    const Peak& p = m.peaks[k];
    const double ours[4] = {p.amplitude, p.centre, std::fabs(p.half_width), p.width2};
    const double errs[4] = {p.amplitude_error, p.centre_error, p.half_width_error, p.width2_error};
    for (std::size_t j = 0; j < per; ++j) {
      SCOPED_TRACE("parameter " + std::to_string(j));
      const double theirs = j == 2 ? std::fabs(ref[per * k + j]) : ref[per * k + j];
      const double sigma = ref[ma + per * k + j];
      EXPECT_LE(std::fabs(ours[j] - theirs), 1e-3 * sigma) << ours[j] << " vs " << theirs;
      EXPECT_NEAR(errs[j], sigma, 0.01 * sigma);
    }
    const double ew = ref[2 * ma + k];
    EXPECT_NEAR(p.ew, ew, 1e-4 * std::fabs(ew));
    // The grid shows |EW| in mA and its error 1000 x 4 w / S/N.
    const PeakGridRow& row = b.window->grid()[k + 1];
    EXPECT_EQ(row[0], std::to_string(k + 1));
    EXPECT_NEAR(std::stod(row[13]), std::fabs(ew), 0.006);
    EXPECT_NEAR(std::stod(row[14]), 4000.0 * std::fabs(p.half_width) / c.sn, 1e-3 * 4000.0 * std::fabs(p.half_width) / c.sn);
  }
  // The model curve is the data's model: 1 minus the sum of the fitted depths at every point.
  ASSERT_EQ(m.model_curve.size(), d.size());
  double worst = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    double depth = 0;
    for (const Peak& p : m.peaks) depth += Depth(c.word, {p.amplitude, p.centre, p.half_width, p.width2}, d.x[i]);
    worst = std::max(worst, std::fabs(m.model_curve[i] - (1.0 - depth)));
  }
  EXPECT_LT(worst, 1e-12);
}

const BlendCase kBlends[] = {
    {"ThreeGaussians", "GAUSS",
     {{0.45, 5002.2, 0.12, 0}, {0.3, 5002.55, 0.1, 0}, {0.6, 5003.1, 0.15, 0}},
     {{0.4, 5002.25, 0.1, 0}, {0.25, 5002.5, 0.12, 0}, {0.55, 5003.05, 0.13, 0}}, 150.0, 7, 0},
    {"TwoLorentzians", "LORENTZ",
     {{0.5, 5002.4, 0.08, 0}, {0.35, 5002.75, 0.1, 0}},
     {{0.45, 5002.45, 0.1, 0}, {0.3, 5002.7, 0.12, 0}}, 200.0, 8, 2},
    {"TwoPseudoVoigts", "VOIGT",
     {{0.5, 5002.3, 0.12, 0.4}, {0.4, 5002.8, 0.1, 0.6}},
     {{0.45, 5002.35, 0.13, 0}, {0.35, 5002.75, 0.11, 0}}, 300.0, 9, 0},
};
INSTANTIATE_TEST_SUITE_P(Blends, PeakFitAgainstScipy, ::testing::ValuesIn(kBlends),
                         [](const auto& info) { return std::string(info.param.name); });

// On the velocity scale a COLDENS line's column density is K / (L0^2 f) times L0/c times the integral of tau over
// the velocity (numpy's trapezoid rule over the points the window holds), K from astropy's CGS constants.
TEST(PeakFitColumnDensity, EqualsTheTrapezoidIntegralOfTauTimesK) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  SpectrumRecord r = Blend("GAUSS", {{0.5, 5003.0, 0.1, 0}}, 1e9, 1);
  Bench b(std::move(r), 2, "CALCRVEXACT");
  b.shared.handover.l0 = 5003.0;
  b.window->load();
  b.window->choose_model("COLDENS");
  b.dialogs.answer_text("0.25");
  b.window->set_oscillator_strength();
  b.drag(0.0, 0.5, 6.0);
  ASSERT_EQ(b.window->model().count(), 1);
  const Peak p = b.window->model().peaks[0];
  const PeakFitData& d = b.window->data();
  const std::string script = R"(
import sys, numpy as np
from astropy.constants import m_e, c, e
x = np.array([float(v) for v in sys.argv[1].split()])
tau0, x0, b, f, l0 = (float(v) for v in sys.argv[2].split())
tau = tau0 * np.exp(-((x - x0) / b)**2)
K = (m_e.cgs * c.cgs**2 / (np.pi * e.gauss**2)).value * 1e8
integral = np.trapz(tau, x)
print(repr(K), repr(K * integral * l0 / 299792.458 / (l0 * l0 * f)))
)";
  const telk::testing::RunResult py = telk::testing::run_python(
      script, {fixtures::Join(d.x), fixtures::Join({p.amplitude, p.centre, p.half_width, 0.25, 5003.0})});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> ref = fixtures::Numbers(py.out);
  ASSERT_EQ(ref.size(), 2u);
  EXPECT_NEAR(ref[0] / kPeakFitColumnDensityFactor, 1.0 + 1.6e-5, 2e-6);  // CODATA 2018 lies 1.6e-5 above our K
  EXPECT_NEAR(p.column_density, ref[1], 2e-5 * ref[1]);
  // The grid's column 14 shows N and its error; column 13 the oscillator strength.
  const PeakGridRow& row = b.window->grid()[1];
  EXPECT_EQ(row[13], "0.2500");
  EXPECT_NEAR(std::stod(row[14].substr(0, row[14].find("+/-"))), ref[1], 1e-3 * ref[1]);
  EXPECT_EQ(b.window->grid()[0][14], "c.d.(1/cm^2)");
}


// IRAF splot (through bplot, graphics to stdvdm, keys from a cursor file) on an IRAF-made linear spectrum of one
// Gaussian line: 'k' at the first continuum point and 'g' at the second fit a Gaussian between them. The PeakFit of
// the same pixels (a dragged peak, the first menu Fit that moves only the centre, then a second Fit) gives the same
// FWHM and equivalent width within 0.5 %. splot's centre is not the least-squares centre of the samples: on this
// spectrum it lies 0.04 pixel from it (0.03 pixel on a point-sampled Gaussian written by astropy, whose true centre
// the least-squares fit finds exactly), so the centre is held to scipy's curve_fit of the same pixels within 0.001
// pixel and to splot's within 0.05 pixel.
TEST(PeakFitAgainstIraf, OneGaussianEqualsSplotKWithG) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "lines.dat", "5010.13 -0.35 gaussian 1.0\n");
  telk::testing::write_file(dir / "cur.txt", "5007.0 1.0 1 k\n5013.2 1.0 1 g\n");
  const telk::testing::RunResult iraf = telk::testing::run_iraf(
      "noao\nartdata\n"
      "mk1dspec input=\"spec.fits\" output=\"\" ap=1 rv=0. z=no title=\"\" ncols=200 naps=1 header=\"\" "
      "wstart=5000. wend=5019.9 continuum=1. slope=0. temperature=0. fnu=no lines=\"lines.dat\" nlines=0 "
      "profile=\"gaussian\" peak=-0.35 gfwhm=1.0 lfwhm=1.0 seed=1 comments=no\n"
      "onedspec\nsplot.save_file=\"splot.log\"\nsplot.options=\"auto\"\n"
      "bplot images=\"spec.fits\" apertures=\"\" band=1 graphics=\"stdvdm\" cursor=\"cur.txt\"\n"
      "listpix spec.fits wcs=world formats=\"%.12g\" > world.txt\n",
      dir.path());
  ASSERT_TRUE(std::filesystem::exists(dir / "splot.log")) << iraf.out << iraf.err;
  // splot's record: center cont flux eqw core gfwhm lfwhm.
  std::vector<double> k;
  {
    std::istringstream log(telk::testing::read_file(dir / "splot.log"));
    for (std::string line; std::getline(log, line) && k.size() != 7;) {
      if (line.find("center") != std::string::npos) continue;
      k = fixtures::Numbers(line);
      if (k.size() != 7) k.clear();
    }
  }
  ASSERT_EQ(k.size(), 7u) << telk::testing::read_file(dir / "splot.log");
  std::vector<double> wave, flux;
  {
    std::istringstream listed(telk::testing::read_file(dir / "world.txt"));
    for (double w, f; listed >> w >> f;) {
      wave.push_back(w);
      flux.push_back(f);
    }
  }
  ASSERT_EQ(wave.size(), 200u);
  const double step = wave[1] - wave[0];
  SpectrumRecord r = fixtures::OneOrder(flux, wave[0], step);
  r.DividedFlags[1] = -1;  // normalised: the continuum lies at 1
  Bench b(std::move(r));
  b.shared.handover.signal_to_noise = 100;  // what the B key hands over for a spectrum without S/N
  // The pixels between splot's two continuum marks.
  b.shared.handover.first_pixel = static_cast<int32_t>(std::lround((5007.0 - wave[0]) / step)) + 1;
  b.shared.handover.last_pixel = static_cast<int32_t>(std::lround((5013.2 - wave[0]) / step)) + 1;
  b.window->load();
  b.drag(5010.1, 0.3, 0.4);
  ASSERT_TRUE(b.window->fit(false).applied) << b.window->status1();
  ASSERT_TRUE(b.window->fit(false).applied) << b.window->status1();
  const Peak& p = b.window->model().peaks[0];
  EXPECT_NEAR(p.centre, k[0], 0.05 * step);
  const telk::testing::RunResult py =
      telk::testing::run_python(R"(
import sys, numpy as np
from scipy.optimize import curve_fit
x = np.array([float(v) for v in sys.argv[1].split()])
y = np.array([float(v) for v in sys.argv[2].split()])
f = lambda t, a, c, w: a * np.exp(-np.log(2) * ((t - c) / w)**2)
p, _ = curve_fit(f, x, 1 - y, p0=[0.3, 5010.1, 0.4], xtol=1e-15, ftol=1e-15, gtol=1e-15)
print(repr(p[1]), repr(abs(p[2])))
)",
                                {fixtures::Join(b.window->data().x), fixtures::Join(b.window->data().y)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> lsq = fixtures::Numbers(py.out);
  ASSERT_EQ(lsq.size(), 2u);
  EXPECT_NEAR(p.centre, lsq[0], 0.001 * step);
  EXPECT_NEAR(std::fabs(p.half_width), lsq[1], 1e-4 * lsq[1]);
  EXPECT_NEAR(2 * std::fabs(p.half_width), k[5], 0.005 * k[5]);
  EXPECT_NEAR(p.ew / 1000.0, k[3], 0.005 * k[3]);  // absorption: positive in both
}

// A fit whose peak is no line stores nothing and says which peak and why, one row for each rule: the window is the
// hand-over's range (pixels of 0.05 A from 5000 A), a peak dragged near the line; each row is refused by its own
// rule alone. The peaks, the model curve and the grid stay as dragged, and the status text comes in a message too.
TEST(PeakFitRun, APeakThatIsNoLineIsRefusedByNameAndNothingIsStored) {
  const struct {
    const char* what;
    std::vector<PeakLine> lines;  // GAUSS: depth, centre [A], HWHM [A]
    double sn;
    int32_t first, last;          // the window [pixels]
    double drag_centre, drag_depth, drag_hwhm;
    const char* refusal;
  } cases[] = {
      // The window holds the blue wing of a line centred 0.35 A past its end.
      {"the window holds only a wing", {{0.5, 5004.3, 0.3, 0}}, 1e6, 1, 80, 5003.8, 0.3, 0.2,
       "Peak 1 of the GAUSS fit over 5000..5003.95 A put the line's centre at 5004.3001 A, outside the range: the peaks "
       "keep their values"},
      // Six Angstrom across the core of a line of 10 A half width.
      {"a line broader than the window", {{0.3, 5003.0, 10.0, 0}}, 1e6, 1, 120, 5003.0, 0.3, 1.0,
       "Peak 1 of the GAUSS fit over 5000..5005.95 A found no line of a width inside the range (half width 9.9998 A): "
       "the peaks keep their values"},
      // A dip of 0.03 A half width between pixels of 0.05 A.
      {"a dip narrower than a pixel", {{0.5, 5003.01, 0.03, 0}}, 1e6, 1, 120, 5003.0, 0.4, 0.05,
       "Peak 1 of the GAUSS fit over 5000..5005.95 A found a profile narrower than the spectrum's sampling (half "
       "width 0.03 A, below 0.05 A): the peaks keep their values"},
      // A dip of 0.006 in noise of 0.005.
      {"a dip the noise hides", {{0.006, 5003.0, 0.15, 0}}, 200, 1, 120, 5003.0, 0.01, 0.15,
       "Peak 1 of the GAUSS fit over 5000..5005.95 A found a profile only 1.5 times the range's noise deep (a line "
       "stands 3 times above it): the peaks keep their values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(Blend("GAUSS", c.lines, c.sn, 11));
    b.shared.handover.first_pixel = c.first;
    b.shared.handover.last_pixel = c.last;
    b.window->load();
    b.drag(c.drag_centre, c.drag_depth, c.drag_hwhm);
    const std::vector<Peak> peaks = b.window->model().peaks;
    const std::vector<PeakGridRow> grid = b.window->grid();
    const PeakFitOutcome out = b.window->fit(true);
    EXPECT_TRUE(out.ran);
    EXPECT_FALSE(out.applied);
    EXPECT_EQ(out.status_text, c.refusal);
    EXPECT_EQ(b.window->status1(), c.refusal);
    ASSERT_EQ(b.dialogs.texts().size(), 1u);
    EXPECT_EQ(b.dialogs.texts()[0], c.refusal);
    const PeakFitModel& m = b.window->model();
    ASSERT_EQ(m.peaks.size(), 1u);
    EXPECT_EQ(m.peaks[0].centre, peaks[0].centre);
    EXPECT_EQ(m.peaks[0].amplitude, peaks[0].amplitude);
    EXPECT_EQ(m.peaks[0].half_width, peaks[0].half_width);
    EXPECT_EQ(m.peaks[0].ew, peaks[0].ew);
    EXPECT_EQ(m.model_curve.size(), 1u);
    EXPECT_EQ(b.window->grid(), grid);
  }
}

}  // namespace
}  // namespace telk::specbench
