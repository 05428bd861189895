// Telluric removal on spectra that IRAF made (artdata.mk1dspec), against IRAF onedspec.telluric on the same pair:
// a hot standard holding only the telluric lines (continuum 1) and a star whose spectrum holds its own lines and the
// same telluric lines moved by a fraction of a pixel and deepened by a factor (another airmass), with the star
// without telluric lines as the truth. The division runs as the window starts it (the divisor's shift found by
// correlation, R = 1) and, where the lines are deeper, with R set to the factor as the user tunes it; IRAF runs
// with the defaults a user gets (xcorr and tweakrms on, its shift and scale fitted). The two scale the divisor's
// lines differently (ours the depth, IRAF the optical depth as a power), which agree on shallow lines; mk1dspec makes
// the deeper lines by scaling their depth, which our R meets exactly and IRAF's fitted power (1.337 for 1.3) within
// 2e-3 on these lines 6-19 % deep. The figures compared are the depth left at each telluric line after removal,
// relative to the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kTelluricPixels = 1000;
constexpr double kTelluricStart = 5000.0, kTelluricStep = 0.04;  // A, A per pixel

// Telluric lines: centre [A] and depth in the standard; FWHM 0.2 A (5 pixels).
struct TelluricLine {
  double centre, depth;
};
const TelluricLine kTelluric[] = {{5008.0, 0.12}, {5014.5, 0.08}, {5019.2, 0.15}, {5026.4, 0.10}, {5033.1, 0.06}};
const char* const kStellar = "5011.3 -0.4 gaussian 0.4\n5023.0 -0.3 gaussian 0.5\n5030.0 -0.25 gaussian 0.35\n";

std::string mk1dspec(const std::string& name, double continuum, const std::string& lines) {
  return "mk1dspec " + name + " output=\"\" ap=1 rv=0 z=no title=\"" + name +
         "\" ncols=" + std::to_string(kTelluricPixels) +
         " naps=1 header=\"\" wstart=5000 wend=5039.96 continuum=" + std::to_string(continuum) +
         " slope=0 temperature=0 fnu=no lines=\"" + lines +
         "\" nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n";
}

// The depth left at each telluric line: out is first brought to the truth's level by the median of out / truth over
// the whole order (values 1-based); then, on a noiseless spectrum, the largest |out / truth - 1| within 6 pixels of
// the line; on a noisy one, |the mean of out / truth - 1| over the line's core (5 pixels, its FWHM).
std::vector<double> residual_depths(const std::vector<double>& out, const SpectrumRecord& truth, bool noisy) {
  std::vector<double> ratio;
  for (int p = 20; p <= kTelluricPixels - 20; ++p) ratio.push_back(out[static_cast<std::size_t>(p)] / truth.Flux(p, 1));
  std::nth_element(ratio.begin(), ratio.begin() + static_cast<long>(ratio.size() / 2), ratio.end());
  const double level = ratio[ratio.size() / 2];
  const int half = noisy ? 2 : 6;
  std::vector<double> depths;
  for (const TelluricLine& l : kTelluric) {
    const int c = static_cast<int>(std::lround((l.centre - kTelluricStart) / kTelluricStep)) + 1;
    double worst = 0.0, sum = 0.0;
    for (int p = c - half; p <= c + half; ++p) {
      const double left = out[static_cast<std::size_t>(p)] / level / truth.Flux(p, 1) - 1.0;
      worst = std::max(worst, std::fabs(left));
      sum += left;
    }
    depths.push_back(noisy ? std::fabs(sum / (2 * half + 1)) : worst);
  }
  return depths;
}

std::string figures(const std::vector<double>& v) {
  std::string t;
  for (double d : v) t += (t.empty() ? "" : " ") + std::to_string(d);
  return t;
}

struct PairCase {
  const char* name;
  double shift_px;  // of the star's telluric lines against the standard's
  double factor;    // on their depth
  double noise_gain;  // mknoise's gain on the star (Poisson noise, S/N 316 at gain 100); 0: noiseless
  double iraf_scale;  // the power that IRAF's fit of a depth scaled by `factor` reaches (1.337 measured)
  double ours_tolerance, iraf_tolerance;  // the largest depth left, relative to the continuum
  double beyond_iraf;  // how much more than IRAF's our depth left may be
};

// The depth left comes from the resampling of the shifted divisor: ours interpolates on three points, IRAF on its
// own rule; both leave about 1e-3 of lines 6-19 % deep. In noise (1/316 of the continuum a pixel, 1.4e-3 on the
// mean of a core) both stay within three times that of the truth, apart from each other by up to 2e-3.
const PairCase kPairs[] = {
    {"SameAirmass", 0.4, 1.0, 0.0, 1.0, 0.0015, 0.0012, 5e-4},
    {"DeeperByThirtyPercent", 0.4, 1.3, 0.0, 1.337, 0.002, 0.002, 5e-4},
    {"DeeperInNoise", 0.4, 1.3, 100.0, 1.337, 0.0045, 0.0045, 0.003},
};

// "shift = -0.40, scale = 1.337" of IRAF's "Tweak:" line; NaN when missing.
double logged(const std::string& log, const std::string& name) {
  const std::size_t at = log.find(name + " = ", log.find("Tweak:"));
  return at == std::string::npos ? std::nan("") : std::atof(log.c_str() + at + name.size() + 3);
}

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class TelluricOnIrafSpectra : public ::testing::TestWithParam<PairCase> {};

TEST_P(TelluricOnIrafSpectra, TelluricLinesLeaveNoMoreDepthThanIrafTelluric) {
  TELK_REQUIRE_PEER("irafcl");
  const PairCase& c = GetParam();
  const bool noisy = c.noise_gain > 0.0;
  telk::testing::ScratchDir dir;
  std::string standard_lines, star_lines = kStellar;
  for (const TelluricLine& l : kTelluric) {
    standard_lines += std::to_string(l.centre) + " " + std::to_string(-l.depth) + " gaussian 0.2\n";
    star_lines += std::to_string(l.centre + c.shift_px * kTelluricStep) + " " + std::to_string(-l.depth * c.factor) +
                  " gaussian 0.2\n";
  }
  telk::testing::write_file(dir / "standard.dat", standard_lines);
  telk::testing::write_file(dir / "star.dat", star_lines);
  telk::testing::write_file(dir / "truth.dat", kStellar);
  const std::string script = "artdata\n" + mk1dspec("cal", 1.0, "standard.dat") + mk1dspec("star", 1000.0, "star.dat") +
                             mk1dspec("truth", 1000.0, "truth.dat") +
                             (c.noise_gain > 0.0 ? "mknoise star output=\"\" background=0 gain=" +
                                                       std::to_string(c.noise_gain) +
                                                       " rdnoise=0 poisson=yes seed=5 cosrays=\"\" ncosrays=0 "
                                                       "comments=no\n"
                                                 : std::string()) +
                             "bye\nimages\nimutil\nhedit cal,star AIRMASS 1. add+ addonly- delete- verify- show- "
                             "update+\nbye\nbye\nnoao\nonedspec\ntelluric star out cal interactive=no\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());

  SpectrumRecord star = fixtures::LoadedSpectrum(dir / "star.fits");
  const SpectrumRecord truth = fixtures::LoadedSpectrum(dir / "truth.fits");
  const SpectrumRecord theirs = fixtures::LoadedSpectrum(dir / "out.fits");
  ASSERT_EQ(star.PixelCount, kTelluricPixels) << iraf.out << iraf.err;
  ASSERT_EQ(truth.PixelCount, kTelluricPixels) << iraf.out << iraf.err;
  ASSERT_EQ(theirs.PixelCount, kTelluricPixels) << iraf.out << iraf.err;

  // As the window starts: the divisor's shift found, R = 1; then R set to the factor, as the user's arrows do.
  star.DivisorPath = (dir / "cal.fits").string();
  TelluricTuning tuning;
  ASSERT_TRUE(tuning.begin(star, TelluricStart{}));
  const std::vector<double> ours_default = residual_depths(tuning.quotient(), truth, noisy);
  star.DivisorRatio = c.factor;
  platform::ScriptedDialogs dialogs;
  ASSERT_TRUE(tuning.command(star, "RATIO", dialogs));
  const std::vector<double> ours = residual_depths(tuning.quotient(), truth, noisy);
  // Quick R.T.L. with that R and the shift found: the same quotient.
  SpectrumRecord again = fixtures::LoadedSpectrum(dir / "star.fits");
  again.DivisorPath = star.DivisorPath;
  TelluricTuning quick;
  ASSERT_TRUE(quick.begin(again, TelluricStart{true, c.factor, tuning.first_shift()}));
  const std::vector<double> ours_quick = residual_depths(quick.quotient(), truth, noisy);
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours_quick[i], ours[i], 1e-9);
  const std::vector<double> before = residual_depths(fixtures::FirstOrderFlux(star), truth, noisy);
  const std::vector<double> iraf_left = residual_depths(fixtures::FirstOrderFlux(theirs), truth, noisy);

  RecordProperty("before", figures(before));
  RecordProperty("ours_R1", figures(ours_default));
  RecordProperty("ours", figures(ours));
  RecordProperty("iraf", figures(iraf_left));
  RecordProperty("our_shift", std::to_string(tuning.first_shift()));
  RecordProperty("iraf_shift", std::to_string(logged(iraf.out, "shift")));
  RecordProperty("iraf_scale", std::to_string(logged(iraf.out, "scale")));
  // The shift of the divisor that puts its lines on the star's (its value at i + S read at i): -0.4 pixels for
  // lines 0.4 pixels further on; IRAF's shift has the same sense.
  EXPECT_NEAR(tuning.first_shift(), -c.shift_px, 0.05);
  EXPECT_NEAR(logged(iraf.out, "shift"), -c.shift_px, 0.05) << iraf.out;
  EXPECT_NEAR(logged(iraf.out, "scale"), c.iraf_scale, noisy ? 0.03 : 0.02) << iraf.out;
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "telluric line at " << kTelluric[i].centre << " A");
    EXPECT_GT(before[i], 0.5 * kTelluric[i].depth * c.factor);
    EXPECT_LE(ours[i], c.ours_tolerance);
    EXPECT_LE(iraf_left[i], c.iraf_tolerance) << iraf.out;
    EXPECT_LE(ours[i], iraf_left[i] + c.beyond_iraf);
    // R = 1 leaves what the deeper lines hold beyond the standard's: the user tunes it away.
    if (c.factor > 1.0) {
      EXPECT_GT(ours_default[i], 0.1 * kTelluric[i].depth * (c.factor - 1.0));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, TelluricOnIrafSpectra, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairCase>& i) { return std::string(i.param.name); });

// A standard on another grid than the star: the star and the standard made linear (mk1dspec, 5000..5100 A in 2001
// pixels), and the standard put by dispcor onto a log-linear grid with the same ends and length, 0.25 A (5 pixels)
// off the linear one in the middle, which the pixel count and the ends do not show. The division pixel by pixel
// (the whole spectrum, or a tuning on pixels) refuses that standard by name and leaves the star as it was; on the
// wavelength scale the tuning resamples both and removes the lines as with the linear standard; the linear standard
// divides pixel by pixel as before.
TEST(TelluricOnIrafGrids, AStandardOnAnotherGridIsRefusedPixelByPixelAndResampledOnWavelengths) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  std::string standard_lines, star_lines = "5011.3 -0.4 gaussian 0.8\n5046.0 -0.3 gaussian 1.0\n5081.0 -0.35 gaussian 0.7\n";
  const double telluric[] = {5020.0, 5043.1, 5050.4, 5068.8, 5090.2};
  for (double w : telluric) {
    standard_lines += std::to_string(w) + " -0.15 gaussian 0.4\n";
    star_lines += std::to_string(w) + " -0.15 gaussian 0.4\n";
  }
  telk::testing::write_file(dir / "standard.dat", standard_lines);
  telk::testing::write_file(dir / "star.dat", star_lines);
  const std::string shape = " ap=1 rv=0 z=no ncols=2001 naps=1 header=\"\" wstart=5000 wend=5100 slope=0"
                            " temperature=0 fnu=no nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1"
                            " comments=no";
  const std::string script =
      "artdata\nmk1dspec cal output=\"\" title=\"cal\" continuum=1 lines=\"standard.dat\"" + shape +
      "\nmk1dspec star output=\"\" title=\"star\" continuum=1000 lines=\"star.dat\"" + shape +
      "\nbye\nnoao\nonedspec\ndispcor cal callog linearize=yes database=database table=\"\" w1=5000. w2=5100."
      " dw=INDEF nw=2001 log+ flux- samedisp- global- ignoreaps+ confirm- listonly- verbose-\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());
  const SpectrumRecord loaded = fixtures::LoadedSpectrum(dir / "star.fits");
  ASSERT_EQ(loaded.PixelCount, 2001) << iraf.out << iraf.err;
  ASSERT_EQ(fixtures::LoadedSpectrum(dir / "callog.fits").PixelCount, 2001) << iraf.out << iraf.err;
  const std::string star_path = (dir / "star.fits").string(), log_path = (dir / "callog.fits").string();
  const std::string refusal = log_path + " order 1 lies on another grid than " + star_path + " order 1: ";
  // The telluric lines left at their cores, relative to the continuum (1000).
  auto left = [&](const std::vector<double>& flux_1based, double scale) {
    double worst = 0;
    for (double w : telluric) {
      const auto c = static_cast<std::size_t>(std::lround((w - 5000.0) / 0.05)) + 1;
      worst = std::max(worst, std::fabs(flux_1based[c] * scale / 1000.0 - 1.0));
    }
    return worst;
  };

  // The whole spectrum, pixel by pixel: refused, the star untouched.
  {
    SpectrumRecord star = loaded;
    star.DivisorPath = log_path;
    const Result divided = DivideWholeSpectrum(star, "WHOLE", false);
    EXPECT_FALSE(divided);
    EXPECT_EQ(divided.message().rfind(refusal, 0), 0u) << divided.message();
    EXPECT_NE(divided.message().find("pixels apart"), std::string::npos) << divided.message();
    EXPECT_TRUE(divided.message().ends_with(": nothing was divided")) << divided.message();
    EXPECT_EQ(fixtures::FirstOrderFlux(star), fixtures::FirstOrderFlux(loaded));
  }
  // The linear standard on the star's own grid divides pixel by pixel: the telluric lines go.
  {
    SpectrumRecord star = loaded;
    star.DivisorPath = (dir / "cal.fits").string();
    ASSERT_TRUE(DivideWholeSpectrum(star, "WHOLE", false));
    const double gone = left(fixtures::FirstOrderFlux(star), 1.0);
    RecordProperty("linear_standard_left", std::to_string(gone));
    EXPECT_LT(gone, 2e-3);
  }
  // A tuning on pixels: refused alike, nothing running.
  {
    SpectrumRecord star = loaded;
    star.DivisorPath = log_path;
    TelluricTuning tuning;
    const Result begun = tuning.begin(star, TelluricStart{});
    EXPECT_FALSE(begun);
    EXPECT_EQ(begun.message().rfind(refusal, 0), 0u) << begun.message();
    EXPECT_FALSE(tuning.running());
  }
  // A tuning on wavelengths resamples both onto one grid: the log-linear standard removes the lines.
  {
    SpectrumRecord star = loaded;
    star.DivisorPath = log_path;
    TelluricTuning tuning;
    ASSERT_TRUE(tuning.begin(star, TelluricStart{false, 0.0, 0.0}));
    const double gone = left(tuning.quotient(), tuning.spectrum_max());
    RecordProperty("log_standard_on_wavelengths_left", std::to_string(gone));
    EXPECT_LT(gone, 0.01);
  }
}

}  // namespace
}  // namespace telk::specbench
