#include "numlib/include/profile_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"
#include "tools/testsupport/test_support.hpp"

namespace {

using telk::testing::run_python;
using telk::testing::ScratchDir;

// The profiles written out independently of the library's model routines.
double profile(int code, const std::vector<double>& a, double x) {
  auto gauss = [](double amp, double c, double w, double x) {
    return amp * std::exp(-std::numbers::ln2 * (x - c) * (x - c) / (w * w));
  };
  double y = 0;
  switch (code) {
    case 1: case 6:
      for (size_t i = 0; i < a.size(); i += 3) y += gauss(a[i], a[i + 1], a[i + 2], x);
      return y;
    case 2: case 7:
      for (size_t i = 0; i < a.size(); i += 3) y += a[i] * a[i + 2] * a[i + 2] / (a[i + 2] * a[i + 2] + (x - a[i + 1]) * (x - a[i + 1]));
      return y;
    case 3: case 8:
      for (size_t i = 0; i < a.size(); i += 4) {
        const double u = (x - a[i + 1]) / a[i + 2];
        y += a[i] * ((1 - a[i + 3]) * std::exp(-std::numbers::ln2 * u * u) + a[i + 3] / (1 + u * u));
      }
      return y;
    case 4:
      y = 1;
      for (size_t i = 0; i < a.size(); i += 3) {
        const double u = (x - a[i + 1]) / a[i + 2];
        y *= std::exp(-a[i] * std::exp(-u * u));
      }
      return y;
    case 5:
      y = a[0] + a[1] * x + a[2] * x * x;
      for (size_t i = 3; i < a.size(); i += 3) y += gauss(a[i], a[i + 1], a[i + 2], x);
      return y;
  }
  return 0;
}

// Deterministic Gaussian noise (the sine-cosine transform of two uniforms from a 64-bit LCG), the same on every
// platform.
struct Noise {
  uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform()); }
};

struct Fit {
  int16_t code;
  std::vector<double> x, y, sig, a0;
  std::vector<int32_t> ia;
  double fwhm = -1;
  // results
  std::vector<double> a, covar, yfit, area, work1, work2;
  int32_t iter = 0;
  double chisq = 0;
  bool failed = false;
  std::string failure;

  void run() {
    const int32_t n = static_cast<int32_t>(x.size());
    int32_t ma = static_cast<int32_t>(a0.size());
    a.assign(a0.size(), 0);
    covar.assign(a0.size() * a0.size(), 0);
    yfit.assign(x.size(), 0);
    area.assign(a0.size() + 1, 7.0);  // 7: "not written"
    work1.assign(x.size(), 0);
    work2.assign(x.size(), 0);
    const int16_t npeak = 1;
    telk95_clear_failure();
    CURVEFIT(&n, &ma, x.data(), y.data(), sig.data(), a0.data(), ia.data(), a.data(), covar.data(), yfit.data(),
             &code, &iter, &chisq, area.data(), &npeak, work1.data(), work2.data(), &fwhm);
    EXPECT_EQ(ma, static_cast<int32_t>(a0.size()));
    failed = telk95_failed() != 0;
    failure = telk95_failure_text();
    telk95_clear_failure();
  }
  double cov(size_t i, size_t j) const { return covar[j * a0.size() + i]; }
};

Fit make_fit(int16_t code, const std::vector<double>& truth, const std::vector<double>& start, double x0, double x1,
             int n, double sigma, uint64_t seed) {
  Fit f;
  f.code = code;
  Noise noise{seed};
  for (int i = 0; i < n; ++i) {
    const double x = x0 + (x1 - x0) * i / (n - 1);
    f.x.push_back(x);
    f.y.push_back(profile(code, truth, x) + (seed ? sigma * noise.normal() : 0.0));
    f.sig.push_back(sigma);
  }
  f.a0 = start;
  f.ia.assign(start.size(), 1);
  return f;
}

double area_of(int code, const std::vector<double>& a, size_t k) {
  const double g = std::sqrt(std::numbers::pi / std::numbers::ln2);
  switch (code) {
    case 1: return 1000 * a[3 * k] * a[3 * k + 2] * g;
    case 6: return a[3 * k] * a[3 * k + 2] * g;
    case 2: return 1000 * std::numbers::pi * a[3 * k] * a[3 * k + 2];
    case 7: return std::numbers::pi * a[3 * k] * a[3 * k + 2];
    case 3: return 1000 * a[4 * k] * a[4 * k + 2] * ((1 - a[4 * k + 3]) * g + a[4 * k + 3] * std::numbers::pi);
    case 8: return a[4 * k] * a[4 * k + 2] * ((1 - a[4 * k + 3]) * g + a[4 * k + 3] * std::numbers::pi);
    case 5: return k == 0 ? 0.0 : a[3 * k] * a[3 * k + 2] * g;
  }
  return 0;
}

struct NoiselessCase {
  const char* name;
  int16_t code;
  std::vector<double> truth, start;
};

void PrintTo(const NoiselessCase& c, std::ostream* os) { *os << c.name; }

class NoiselessProfiles : public ::testing::TestWithParam<NoiselessCase> {};

TEST_P(NoiselessProfiles, RecoverParametersAreasAndCurve) {
  const NoiselessCase& c = GetParam();
  Fit f = make_fit(c.code, c.truth, c.start, 5000.0, 5010.0, 81, 0.001, 0);
  f.run();
  EXPECT_FALSE(f.failed) << f.failure;
  EXPECT_GE(f.iter, 13);
  for (size_t j = 0; j < c.truth.size(); ++j) EXPECT_NEAR(f.a[j], c.truth[j], 1e-7 * (1 + std::fabs(c.truth[j]))) << j;
  EXPECT_LT(f.chisq, 1e-6);
  const bool absorption = c.code >= 1 && c.code <= 3;
  for (size_t i = 0; i < f.x.size(); ++i) {
    const double model = profile(c.code, c.truth, f.x[i]);
    EXPECT_NEAR(f.yfit[i], absorption ? 1 - model : model, 1e-8) << i;
  }
  if (c.code == 4) {
    for (double v : f.area) EXPECT_EQ(v, 7.0);  // optical depths get no area
  } else {
    const size_t per = (c.code == 3 || c.code == 8) ? 4 : 3;
    const size_t areas = c.code == 5 ? (c.truth.size() - 3) / 3 + 1 : c.truth.size() / per;
    for (size_t k = 0; k < areas; ++k) EXPECT_NEAR(f.area[k], area_of(c.code, c.truth, k), 1e-6 * (1 + std::fabs(area_of(c.code, c.truth, k)))) << k;
    EXPECT_EQ(f.area[areas], 7.0);
  }
}

const NoiselessCase kNoiseless[] = {
    {"GaussAbsorption", 1, {0.4, 5004.3, 0.35, 0.2, 5006.1, 0.5}, {0.35, 5004.25, 0.4, 0.22, 5006.0, 0.45}},
    {"Lorentz", 2, {0.6, 5005.0, 0.3}, {0.5, 5005.1, 0.35}},
    {"Voigt", 3, {0.5, 5004.8, 0.4, 0.3}, {0.45, 5004.85, 0.45, 0.2}},
    {"OpticalDepth", 4, {1.2, 5005.2, 0.5, 0.4, 5007.0, 0.3}, {1.0, 5005.25, 0.45, 0.35, 5007.05, 0.35}},
    {"GaussOnParabola", 5, {3.0, 0.0, 0.0, 0.8, 5005.0, 0.6}, {3.0, 0.0, 0.0, 0.7, 5005.1, 0.5}},
    {"GaussEmission", 6, {2.5, 5003.0, 0.8}, {2.2, 5003.2, 0.7}},
    {"LorentzEmission", 7, {1.5, 5005.5, 0.25}, {1.3, 5005.45, 0.3}},
    {"VoigtEmission", 8, {1.0, 5005.0, 0.5, 0.6}, {0.9, 5005.05, 0.45, 0.5}},
};
INSTANTIATE_TEST_SUITE_P(AllCodes, NoiselessProfiles, ::testing::ValuesIn(kNoiseless),
                         [](const auto& info) { return std::string(info.param.name); });

// The same fits solved independently by scipy.optimize.curve_fit; results printed one line per case.
const char* kScipyFits = R"(
import sys, json, numpy as np
from scipy.optimize import curve_fit
LN2 = np.log(2.0)
def gauss(x, a):
    return sum(a[i] * np.exp(-LN2 * ((x - a[i+1]) / a[i+2])**2) for i in range(0, len(a), 3))
def model(code, x, a):
    if code in (1, 6): return gauss(x, a)
    if code in (2, 7): return sum(a[i] * a[i+2]**2 / (a[i+2]**2 + (x - a[i+1])**2) for i in range(0, len(a), 3))
    if code in (3, 8):
        y = 0
        for i in range(0, len(a), 4):
            u = (x - a[i+1]) / a[i+2]
            y = y + a[i] * ((1 - a[i+3]) * np.exp(-LN2 * u * u) + a[i+3] / (1 + u * u))
        return y
    if code == 4:
        y = np.ones_like(x)
        for i in range(0, len(a), 3):
            y = y * np.exp(-a[i] * np.exp(-((x - a[i+1]) / a[i+2])**2))
        return y
    if code == 5: return a[0] + a[1] * x + a[2] * x * x + gauss(x, a[3:])
def convolve(m, fwhm):
    if fwhm <= 0: return m
    s = fwhm / (2 * np.sqrt(LN2)); h = fwhm / 2; n = len(m); out = np.empty(n)
    for j in range(n):
        k = np.arange(n); d = np.abs(k - j); sel = d <= h
        w = np.exp(-(d[sel] / s)**2)
        out[j] = np.sum(w * m[sel]) / np.sum(w)
    return out
for case in json.load(open(sys.argv[1])):
    x, y, sig = (np.array(case[k]) for k in ('x', 'y', 'sig'))
    a0, ia, code, fwhm = np.array(case['a0']), np.array(case['ia']), case['code'], case['fwhm']
    free = ia != 0
    def f(xx, *p):
        a = a0.copy(); a[free] = p
        return convolve(model(code, xx, a), fwhm)
    p, cov = curve_fit(f, x, y, p0=a0[free], sigma=sig, absolute_sigma=True, xtol=1e-15, ftol=1e-15, gtol=1e-15,
                       maxfev=200000)
    a = a0.copy(); a[free] = p
    full = np.zeros((len(a0), len(a0)))
    idx = np.flatnonzero(free)
    full[np.ix_(idx, idx)] = cov
    chi = float(np.sum(((y - f(x, *p)) / sig)**2))
    print(' '.join(repr(float(v)) for v in list(a) + list(full.flatten()) + [chi]))
)";

std::string json_array(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  s << '[';
  for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  s << ']';
  return s.str();
}

TEST(CurveFit, NoisyFitsAgreeWithScipy) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  std::vector<Fit> fits;
  // Two blended absorption lines in milliangstrom units of x = angstrom.
  fits.push_back(make_fit(1, {0.45, 6562.4, 0.30, 0.25, 6562.95, 0.25}, {0.4, 6562.45, 0.28, 0.2, 6562.9, 0.3},
                          6561.5, 6564.0, 61, 0.01, 11));
  fits.push_back(make_fit(2, {0.55, 100.0, 1.2}, {0.5, 100.3, 1.0}, 92.0, 108.0, 81, 0.02, 12));
  fits.push_back(make_fit(3, {0.5, 50.0, 1.5, 0.35}, {0.45, 50.2, 1.3, 0.25}, 42.0, 58.0, 65, 0.015, 13));
  fits.push_back(make_fit(4, {1.4, 20.0, 2.0, 0.5, 26.0, 1.5}, {1.2, 20.3, 1.8, 0.6, 25.8, 1.6}, 12.0, 32.0, 80,
                          0.02, 14));
  fits.push_back(make_fit(5, {10.0, 0.05, -0.002, 4.0, 30.0, 3.0}, {9.0, 0.0, 0.0, 3.5, 30.5, 2.5}, 0.0, 60.0, 90,
                          0.1, 15));
  fits.push_back(make_fit(8, {2.0, 10.0, 1.0, 0.5}, {1.8, 10.1, 1.1, 0.4}, 2.0, 18.0, 70, 0.05, 16));
  // A held width and a held centre: only the free parameters are fitted, the held ones stay exact.
  fits.push_back(make_fit(6, {3.0, 40.0, 2.2, 1.5, 46.0, 1.8}, {2.8, 40.0, 2.2, 1.4, 45.7, 1.8}, 30.0, 56.0, 53,
                          0.05, 17));
  fits.back().ia = {1, 0, 0, 1, 1, 0};
  fits.back().y.clear();
  for (double x : fits.back().x) fits.back().y.push_back(profile(6, {3.0, 40.0, 2.2, 1.5, 46.0, 1.8}, x));
  {
    Noise noise{18};
    for (double& y : fits.back().y) y += 0.05 * noise.normal();
  }
  // The model compared with the data after an instrumental Gaussian of 4.5 samples FWHM.
  fits.push_back(make_fit(4, {2.0, 30.0, 1.2}, {1.8, 30.2, 1.3}, 20.0, 40.0, 101, 0.01, 0));
  {
    Fit& c = fits.back();
    c.fwhm = 4.5;
    std::vector<double> model(c.x.size());
    for (size_t i = 0; i < c.x.size(); ++i) model[i] = profile(4, {2.0, 30.0, 1.2}, c.x[i]);
    Noise noise{19};
    c.y = model;
    // Convolve by the documented window directly (FWHM 4.5: distances 0, 1, 2).
    const double s = 4.5 / 1.6651092223153954;
    for (size_t j = 0; j < c.x.size(); ++j) {
      double sum = 0, wsum = 0;
      for (long k = static_cast<long>(j) - 2; k <= static_cast<long>(j) + 2; ++k) {
        if (k < 0 || k >= static_cast<long>(c.x.size())) continue;
        const double d = static_cast<double>(k) - static_cast<double>(j);
        const double w = std::exp(-(d / s) * (d / s));
        sum += w * model[static_cast<size_t>(k)];
        wsum += w;
      }
      c.y[j] = sum / wsum + 0.01 * noise.normal();
    }
  }

  ScratchDir dir;
  std::ostringstream json;
  json << '[';
  for (size_t k = 0; k < fits.size(); ++k) {
    const Fit& f = fits[k];
    std::vector<double> ia(f.ia.begin(), f.ia.end());
    json << (k ? "," : "") << "{\"code\":" << f.code << ",\"fwhm\":" << f.fwhm << ",\"x\":" << json_array(f.x)
         << ",\"y\":" << json_array(f.y) << ",\"sig\":" << json_array(f.sig) << ",\"a0\":" << json_array(f.a0)
         << ",\"ia\":" << json_array(ia) << '}';
  }
  json << ']';
  telk::testing::write_file(dir / "fits.json", json.str());
  auto result = run_python(kScipyFits, {(dir / "fits.json").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream lines(result.out);

  for (size_t k = 0; k < fits.size(); ++k) {
    Fit& f = fits[k];
    SCOPED_TRACE("case " + std::to_string(k) + ", code " + std::to_string(f.code));
    f.run();
    EXPECT_FALSE(f.failed) << f.failure;
    const size_t ma = f.a0.size();
    std::vector<double> ref(ma + ma * ma + 1);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream values(line);
    for (double& v : ref) values >> v;
    // Parameters: within 1e-3 of their standard error (the fits share the minimum of chi-square).
    for (size_t j = 0; j < ma; ++j) {
      SCOPED_TRACE("parameter " + std::to_string(j));
      if (f.ia[j] == 0) {
        EXPECT_EQ(f.a[j], f.a0[j]);
        for (size_t i = 0; i < ma; ++i) {
          EXPECT_EQ(f.cov(i, j), 0.0);
          EXPECT_EQ(f.cov(j, i), 0.0);
        }
        continue;
      }
      const double se = std::sqrt(ref[ma + j * ma + j]);
      EXPECT_NEAR(f.a[j], ref[j], 1e-3 * se);
    }
    EXPECT_NEAR(f.chisq, ref.back(), 1e-6 * ref.back());
    // Covariances: the inverse curvature matrix, within 1e-3 relative to the variances involved. With an
    // instrumental profile the curvature uses the unconvolved derivatives, so only the parameters are compared.
    if (f.fwhm <= 0) {
      for (size_t i = 0; i < ma; ++i)
        for (size_t j = 0; j < ma; ++j) {
          const double scale = std::sqrt(ref[ma + i * ma + i] * ref[ma + j * ma + j]);
          if (scale == 0) continue;
          EXPECT_NEAR(f.cov(i, j), ref[ma + i * ma + j], 1e-3 * scale) << i << "," << j;
        }
    } else {
      // work2 holds the convolved model of the returned parameters.
      for (size_t i = 0; i < f.x.size(); ++i) EXPECT_NEAR(f.work2[i] - f.y[i], 0.0, 6 * f.sig[i]);
    }
    // Areas (equivalent widths in milli-units for code 1) follow from the returned parameters and agree with
    // those of scipy's parameters.
    if (f.code != 4) {
      const std::vector<double> scipy_a(ref.begin(), ref.begin() + static_cast<long>(ma));
      for (size_t c = 0; c < (f.code == 5 ? 2u : ma / (f.code == 3 || f.code == 8 ? 4 : 3)); ++c) {
        EXPECT_NEAR(f.area[c], area_of(f.code, f.a, c), 1e-9 * (1 + std::fabs(f.area[c])));
        EXPECT_NEAR(f.area[c], area_of(f.code, scipy_a, c), 1e-5 * std::fabs(f.area[c])) << "area " << c;
      }
    }
  }
}

TEST(CurveFit, FailuresAreVisibleAndLeaveNoStaleResults) {
  // A component of amplitude 0 whose centre and width are free: the derivatives vanish, the system is singular.
  Fit singular = make_fit(6, {1.0, 5.0, 1.0}, {0.0, 5.0, 1.0}, 0.0, 10.0, 21, 0.1, 0);
  singular.y.assign(singular.x.size(), 0.0);
  singular.run();
  EXPECT_TRUE(singular.failed);
  EXPECT_EQ(singular.failure, "CURVEFIT: singular system, fit stopped");
  EXPECT_EQ(singular.area[0], -1e30);
  EXPECT_EQ(singular.covar[0], -1e30);
  EXPECT_EQ(singular.yfit, singular.y);  // the copy of the data, as documented
  EXPECT_EQ(singular.a, singular.a0);

  // No free parameter: stopped after the first evaluation, chi-square of the start.
  Fit held = make_fit(1, {0.5, 5.0, 1.0}, {0.4, 5.0, 1.0}, 0.0, 10.0, 11, 0.5, 0);
  held.ia = {0, 0, 0};
  held.run();
  EXPECT_TRUE(held.failed);
  EXPECT_EQ(held.iter, 1);
  EXPECT_EQ(held.a, held.a0);
  EXPECT_EQ(held.yfit, held.y);
  double chi = 0;
  for (size_t i = 0; i < held.x.size(); ++i) {
    const double d = (held.y[i] - profile(1, held.a0, held.x[i])) / 0.5;
    chi += d * d;
  }
  EXPECT_NEAR(held.chisq, chi, 1e-12);
  EXPECT_EQ(held.area[0], -1e30);

  // Unknown model code: nothing fitted, 13 steps counted, chi-square and areas not written.
  Fit unknown = make_fit(1, {0.5, 5.0, 1.0}, {0.4, 5.0, 1.0}, 0.0, 10.0, 11, 0.5, 0);
  unknown.code = 9;
  unknown.chisq = 123.0;
  unknown.run();
  EXPECT_TRUE(unknown.failed);
  EXPECT_EQ(unknown.failure, "CURVEFIT: unknown model code, nothing fitted");
  EXPECT_EQ(unknown.iter, 13);
  EXPECT_EQ(unknown.a, unknown.a0);
  EXPECT_EQ(unknown.yfit, unknown.y);
  EXPECT_EQ(unknown.chisq, 123.0);
  EXPECT_EQ(unknown.area[0], 7.0);

  // Whatever the caller's chi-square variable holds (here not a number), an unknown code counts 13 steps and
  // leaves the variable alone.
  Fit unknown_nan = make_fit(1, {0.5, 5.0, 1.0}, {0.4, 5.0, 1.0}, 0.0, 10.0, 11, 0.5, 0);
  unknown_nan.code = 0;
  unknown_nan.chisq = std::nan("");
  unknown_nan.run();
  EXPECT_EQ(unknown_nan.iter, 13);
  EXPECT_TRUE(std::isnan(unknown_nan.chisq));
  EXPECT_EQ(unknown_nan.failure, "CURVEFIT: unknown model code, nothing fitted");

  // More parameters than a fit may have (400): refused, a = a0 and yfit = y.
  Fit too_many = make_fit(6, {0.5, 5.0, 1.0}, {0.5, 5.0, 1.0}, 0.0, 10.0, 11, 0.5, 0);
  too_many.a0.clear();
  for (int k = 0; k < 134; ++k) too_many.a0.insert(too_many.a0.end(), {0.5, 5.0 + 0.01 * k, 1.0});
  too_many.ia.assign(too_many.a0.size(), 1);
  too_many.run();
  EXPECT_EQ(too_many.failure, "CURVEFIT: arguments do not describe a fit");
  EXPECT_EQ(too_many.iter, 0);
  EXPECT_EQ(too_many.a, too_many.a0);
  EXPECT_EQ(too_many.yfit, too_many.y);

  // A parameter count that does not fit the layout of the code is refused before any model is evaluated.
  Fit layout = make_fit(3, {0.5, 5.0, 1.0, 0.2}, {0.5, 5.0, 1.0, 0.2}, 0.0, 10.0, 11, 0.5, 0);
  layout.a0.pop_back();
  layout.ia.pop_back();
  layout.run();
  EXPECT_TRUE(layout.failed);
  EXPECT_EQ(layout.failure, "CURVEFIT: arguments do not describe a fit");
}

TEST(CurveFit, StepLimitIsReportedAsNoConvergence) {
  // Data of zero and a Gaussian whose centre alone is free: the chi-square falls without end as the peak moves
  // out of the data, by a large factor at every step when the errors are tiny.
  Fit slow = make_fit(6, {1.0, 7.0, 1.0}, {1.0, 7.0, 1.0}, 0.0, 10.0, 41, 1e-30, 0);
  slow.ia = {0, 1, 0};
  slow.y.assign(slow.x.size(), 0.0);
  slow.run();
  // Pass one runs into the limit (99) and takes its covariance step (100); pass two starts (101), takes the one
  // step its loop allows at the limit (102) and its covariance step (103).
  EXPECT_EQ(slow.iter, 103);
  EXPECT_TRUE(slow.failed);
  EXPECT_EQ(slow.failure, "CURVEFIT: no convergence within the step limit");
}

TEST(CurveFit, ExportedUnderBothNames) {
  EXPECT_NE(telk95_lookup("_CURVEFIT@72"), nullptr);
  EXPECT_EQ(telk95_lookup("_CURVEFIT@72"), telk95_lookup("CURVEFIT"));
}

// fgauss behind a pointer of its own: the step machinery then evaluates it point by point through the pointer,
// the general way, which the Gaussian paths (values kept between steps, derivatives of one peak in vectors, the
// sums in registers) must match bit for bit.
void gauss_by_pointer(double xi, const double* a, double& yv, double* dyda, int32_t na) {
  telk95::fgauss(xi, a, yv, dyda, na);
}

TEST(LevenbergMarquardtFit, GaussianPathsGiveTheBitsOfTheGeneralOne) {
  struct Case {
    const char* name;
    std::vector<double> a0;
    std::vector<int32_t> ia;
    int n;
    double sig;
  };
  const Case cases[] = {
      {"one peak, all free (the cut fits' first pass)", {900, 6.2, 2.5}, {1, 1, 1}, 11, 1.0},
      {"one peak, amplitude only (their second pass)", {900, 6.4, 1.9}, {1, 0, 0}, 9, 1.0},
      {"one peak, all free, errors not 1", {500, 4.1, 2.0}, {1, 1, 1}, 7, 3.5},
      {"one peak, centre and width only", {900, 6.0, 2.2}, {0, 1, 1}, 13, 1.0},
      {"two peaks, all free", {700, 4.0, 1.5, 400, 9.5, 1.8}, {1, 1, 1, 1, 1, 1}, 14, 1.0},
  };
  Noise noise{99};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.n), ma = c.a0.size();
    std::vector<double> x(n), y(n), sig(n, c.sig);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = static_cast<double>(i + 1);
      const double u = (x[i] - c.a0[1] - 0.3) / (c.a0[2] * 1.1);
      y[i] = 1.05 * c.a0[0] * std::exp(-std::numbers::ln2 * u * u) + 20.0 * noise.normal();
      if (ma == 6) {
        const double v = (x[i] - c.a0[4] + 0.2) / c.a0[5];
        y[i] += c.a0[3] * std::exp(-std::numbers::ln2 * v * v);
      }
    }
    struct Outcome {
      std::vector<double> a, covar, alpha, work1, work2;
      int32_t iter = 0;
      double chisq = 0;
      telk95::FitStatus status = telk95::FitStatus::ok;
    };
    auto run = [&](telk95::ProfileModel model) {
      Outcome o;
      o.a = c.a0;
      o.covar.assign(ma * ma, 0.0);
      o.alpha.assign(ma * ma, 0.0);
      o.work1.assign(n, 0.0);
      o.work2.assign(n, 0.0);
      o.status = telk95::levenberg_marquardt_fit(c.n, static_cast<int32_t>(ma), x.data(), y.data(), sig.data(),
                                                 o.a.data(), c.ia.data(), o.covar.data(), o.alpha.data(), model,
                                                 o.work1.data(), o.work2.data(), -1.0, o.iter, o.chisq);
      return o;
    };
    const Outcome fast = run(telk95::fgauss), general = run(gauss_by_pointer);
    EXPECT_EQ(fast.status, telk95::FitStatus::ok);
    EXPECT_EQ(fast.status, general.status);
    EXPECT_GT(fast.iter, 4);
    EXPECT_EQ(fast.iter, general.iter);
    auto bits = [](const std::vector<double>& v) {
      std::vector<uint64_t> b(v.size());
      for (std::size_t k = 0; k < v.size(); ++k) std::memcpy(&b[k], &v[k], sizeof b[k]);
      return b;
    };
    EXPECT_EQ(bits(fast.a), bits(general.a));
    EXPECT_EQ(bits(fast.covar), bits(general.covar));
    EXPECT_EQ(bits(fast.alpha), bits(general.alpha));
    EXPECT_EQ(bits(fast.work1), bits(general.work1));
    EXPECT_EQ(bits({fast.chisq}), bits({general.chisq}));
  }
}

}  // namespace
