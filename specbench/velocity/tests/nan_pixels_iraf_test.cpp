// A spectrum with NaN pixels, as a reduction leaves them in a gap: IRAF's mk1dspec and mknoise make a star (25 km/s)
// and its template, and NaN is written into three pixels of a line-free stretch, three of a line's wing and a run of
// 25 pixels among the lines. The S/N tool leaves the NaN pixels out (numpy's nanmean / nanstd of the same pixels),
// the equivalent width goes on over them (splot's 'e' on the star without them, numpy's trapezoid over the pixels
// with a value), and the correlation with the template as REFSPEC stays within 0.15 km/s of the velocity rv.fxcor
// gives on the star before the NaN pixels and of the truth, nearer the truth than fxcor on the same files. Where a
// measurement cannot do without the NaN pixels it says that they are the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/backend/ew_measurement.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/lines/gauss_profile_fit.hpp"
#include "specbench/velocity/ccf_fit_window.hpp"
#include "specbench/velocity/tests/ccf_iraf_spectra.hpp"
#include "specbench/velocity/tests/fxcor_results.hpp"
#include "specbench/window/spectrum_overlays.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// 4096 pixels from 5000 to 5150 A. Lines over 5008..5068 A and 5082..5142 A at rest, and one alone at 5076 A (at
// 5076.42 A and pixel 2087.3 in the star); the S/N stretch 1900..2000 (5069.5..5073.2 A) holds no line, the EW
// window 2060..2114 (5075.4..5077.4 A) only that one.
constexpr double kVelocityKms = 25.0;
constexpr int32_t kSnFirst = 1900, kSnLast = 2000, kEwFirst = 2060, kEwLast = 2114;
const int32_t kNanPixels[] = {1950, 1951, 1952,                                  // in the S/N stretch
                              2096, 2097, 2098};                                 // the line's red wing
constexpr int32_t kRunFirst = 1000, kRunLast = 1024;                             // among the lines, 5036.6 A

// Writes NaN into pixels of a one-row IRAF image of 32-bit floats (mk1dspec's pixel type), in place.
void WriteNan(const std::filesystem::path& path, const std::vector<int32_t>& pixels) {
  std::string bytes = telk::testing::read_file(path);
  std::size_t end = 0;
  while (end + 80 <= bytes.size() && bytes.compare(end, 80, "END" + std::string(77, ' ')) != 0) end += 80;
  ASSERT_LT(end, bytes.size()) << path;
  ASSERT_NE(bytes.find("BITPIX  =                  -32"), std::string::npos) << path;
  const std::size_t data = (end / 2880 + 1) * 2880;
  const unsigned char nan[4] = {0x7f, 0xc0, 0x00, 0x00};  // a quiet NaN, big-endian
  for (int32_t p : pixels) {
    const std::size_t at = data + 4 * static_cast<std::size_t>(p - 1);
    ASSERT_LE(at + 4, bytes.size());
    std::memcpy(bytes.data() + at, nan, 4);
  }
  telk::testing::write_file(path, bytes);
}

TEST(NanPixelsOnIraf, SnEwAndCorrelationDoWithoutThemAsNumpySplotAndFxcorDo) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "lines.dat", testing::AbsorptionLineList(20, 5008, 60, 777) +
                                                   testing::AbsorptionLineList(20, 5082, 60, 778) +
                                                   "5076.0 -0.5 gaussian 0.3\n");
  telk::testing::write_file(dir / "cur.txt", "5075.4 1.0 1 e\n5077.4 1.0 1 e\n0 0 1 q\n");
  const std::string shape = " ap=1 z=no ncols=4096 naps=1 header=\"\" wstart=5000 wend=5150 continuum=1 slope=0"
                            " temperature=0 fnu=no lines=\"lines.dat\" nlines=0 profile=\"gaussian\" peak=-0.5"
                            " gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n";
  std::string script = "artdata\nmk1dspec tmpl output=\"\" rv=0 title=\"tmpl\"" + shape +
                       "mk1dspec star output=\"\" rv=" + std::to_string(kVelocityKms) + " title=\"star\"" + shape +
                       "mknoise star output=\"\" background=0 gain=1 rdnoise=0.01 poisson=no seed=3 cosrays=\"\""
                       " ncosrays=0 comments=no\n"
                       "imcopy star clean verbose=no\n"
                       "bye\nonedspec\nsplot.graphics=\"stdvdm\"\nsplot.options=\"auto\"\nsplot.save_file=\"e.log\"\n"
                       "bplot clean apertures=\"\" band=1 cursor=\"cur.txt\" next_image=\"\" new_image=\"\""
                       " overwrite=no spec2=\"\" constant=0 wavelength=0 linelist=\"\" wstart=0 wend=0 dw=0"
                       " boxsize=2\n";
  const auto made = telk::testing::run_iraf(script, dir.path());
  ASSERT_TRUE(std::filesystem::exists(dir / "star.fits")) << made.out << made.err;
  std::vector<int32_t> nan(std::begin(kNanPixels), std::end(kNanPixels));
  for (int32_t p = kRunFirst; p <= kRunLast; ++p) nan.push_back(p);
  WriteNan(dir / "star.fits", nan);
  const auto fx = telk::testing::run_iraf(
      "noao\nrv\nfxcor star tmpl apertures=\"*\" cursor=\"\" output=\"fx\" verbose=\"long\" imupdate=no"
      " graphics=\"stdgraph\" interactive=no autowrite=yes autodraw=yes ccftype=\"image\" observatory=\"kpno\"\n"
      "fxcor clean tmpl apertures=\"*\" cursor=\"\" output=\"fxclean\" verbose=\"long\" imupdate=no"
      " graphics=\"stdgraph\" interactive=no autowrite=yes autodraw=yes ccftype=\"image\" observatory=\"kpno\"\n"
      "listpix star[1000:1000] > nan.txt\n",
      dir.path());
  const std::vector<double> vrel = testing::FxcorRelativeVelocities(dir / "fx.txt");
  ASSERT_EQ(vrel.size(), 1u) << fx.out << fx.err;
  ASSERT_TRUE(std::isfinite(vrel[0])) << fx.out << fx.err;
  const std::vector<double> vrel_clean = testing::FxcorRelativeVelocities(dir / "fxclean.txt");
  ASSERT_EQ(vrel_clean.size(), 1u) << fx.out << fx.err;
  // IRAF reads the NaN pixels as 0.
  EXPECT_EQ(fixtures::Numbers(telk::testing::read_file(dir / "nan.txt")).back(), 0.0);
  // splot's 'e' on the star before the NaN pixels: center cont flux eqw.
  std::vector<double> e;
  {
    std::istringstream log(telk::testing::read_file(dir / "e.log"));
    for (std::string line; std::getline(log, line);) {
      std::istringstream words(line);
      std::vector<double> v;
      for (double x; words >> x;) v.push_back(x);
      if (v.size() == 4) e = v;
    }
  }
  ASSERT_EQ(e.size(), 4u) << telk::testing::read_file(dir / "e.log");
  // numpy on the pixels as astropy reads them: the S/N of the stretch and the trapezoid EW of the window, each over
  // the pixels with a value.
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
with fits.open(sys.argv[1]) as h:
    f = h[0].data.astype(float); hd = h[0].header
w = hd['CRVAL1'] + (np.arange(f.size) + 1 - hd['CRPIX1']) * hd['CDELT1']
a, b, c, d = (int(v) for v in sys.argv[2:6])
s = f[a - 1:b]
print(repr(np.nanmean(s) / np.nanstd(s, ddof=1)), np.count_nonzero(np.isnan(s)))
x, y = w[c - 1:d], f[c - 1:d]
k = np.isfinite(y)
print(repr(np.trapz(1.0 - y[k], x[k])), np.count_nonzero(~k))
)",
                                            {(dir / "star.fits").string(), std::to_string(kSnFirst),
                                             std::to_string(kSnLast), std::to_string(kEwFirst), std::to_string(kEwLast)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  double numpy_sn = 0, numpy_ew = 0;
  int sn_nan = 0, ew_nan = 0;
  std::istringstream(py.out) >> numpy_sn >> sn_nan >> numpy_ew >> ew_nan;
  ASSERT_EQ(sn_nan, 3) << py.out;
  ASSERT_EQ(ew_nan, 3) << py.out;

  SpectrumSlots spectra;
  std::vector<std::string> messages;
  SpectrumLoadContext context;
  context.show = [&](std::string_view t) { messages.emplace_back(t); };
  int16_t tmpl = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, tmpl, dir / "tmpl.fits", context)) << ::testing::PrintToString(messages);
  int16_t star = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, star, dir / "star.fits", context)) << ::testing::PrintToString(messages);
  for (int16_t s : {tmpl, star}) testing::WholeOrderInView(spectra.record(s));
  SpectrumRecord& r = spectra.record(star);
  ASSERT_TRUE(std::isnan(r.Flux(1950, 1)));

  // S/N over the stretch with its three NaN pixels.
  const SnEstimate sn = EstimateSignalToNoise(r, nullptr, kSnFirst, kSnLast, 0.0, 1.2);
  EXPECT_TRUE(sn.stored) << sn.message;
  EXPECT_EQ(sn.message, "");
  EXPECT_NEAR(r.SignalToNoise / numpy_sn, 1.0, 1e-5) << numpy_sn;
  EXPECT_EQ(sn.label, "S/N=" + text::general_text(std::round(numpy_sn * 10.0) / 10.0));
  // The Fourier estimate smooths every pixel of the stretch: it names the NaN pixels as its reason.
  const float before = r.SignalToNoise;
  const SnEstimate fourier = EstimateSignalToNoiseFourier(r, nullptr, kSnFirst, kSnLast, 0.0, 1.2, 20);
  EXPECT_FALSE(fourier.stored);
  EXPECT_EQ(fourier.message, "3 of the 101 pixels 1900..2000 are NaN: the Fourier estimate needs a value in every pixel");
  EXPECT_EQ(r.SignalToNoise, before);

  // The EW of the line alone, three NaN pixels in its wing: within 1 % of splot's on the star before the NaN
  // pixels (its window ends at the cursor's wavelengths, ours at whole pixels), and numpy's trapezoid over the
  // pixels with a value (the record keeps wavelengths to 1e-4 A).
  r.DividedFlags[1] = -1;
  r.ContinuumLevel = 1.0;
  double x1 = kEwFirst, x2 = kEwLast;
  const EwBegin ew = BeginMeasureEwDirect(r, nullptr, x1, x2, 0.0, 1.2);
  ASSERT_TRUE(ew.pending.has_value()) << ew.message;
  EXPECT_NEAR(ew.pending->w / -(e[2] / e[1]), 1.0, 0.01) << ew.pending->w;
  EXPECT_NEAR(ew.pending->w / numpy_ew, 1.0, 1e-3) << numpy_ew;
  EXPECT_NEAR(ew.pending->depth, 0.5, 0.03);
  // The F key's Gaussian over the same window does without them too.
  const std::optional<GaussProfileFit> gauss = FitGaussianToRange(r, kEwFirst, kEwLast);
  ASSERT_TRUE(gauss.has_value());
  EXPECT_EQ(gauss->verdict, GaussFitVerdict::line);
  EXPECT_EQ(gauss->nan_pixels, 3);
  EXPECT_NEAR(gauss->depth, 0.5, 0.03);

  // The velocity: the template as REFSPEC, "CCF with REFSPEC" over the whole order, the fit window's Auto; once on
  // the star with its NaN pixels, once on the star before them. fxcor on the same files (c z, where ours is
  // c ln(1 + z): 0.001 km/s apart here) reads a NaN pixel as 0, a gap as deep as the continuum is high: the run of
  // them pulls its velocity, which ours, bridging the run, is not.
  RefspecRecord reference;
  SetAsRefspec(spectra.record(tmpl), tmpl, reference, nullptr);
  int16_t clean = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, clean, dir / "clean.fits", context)) << ::testing::PrintToString(messages);
  testing::WholeOrderInView(spectra.record(clean));
  double ours[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    CcfResult ccf;
    platform::ScriptedDialogs dialogs;
    double last_velocity = 0;
    CcfFitWindow w(ccf, spectra, reference, dialogs, last_velocity,
                   [](std::string_view s) { return static_cast<int>(7 * s.size()); });
    w.load(100, k == 0 ? star : clean);
    w.auto_fit();
    ASSERT_TRUE(ccf.FitValid) << w.report();
    ours[k] = ccf.Velocity;
  }
  const std::string velocities = "ours " + std::to_string(ours[0]) + " (before the NaN pixels " +
                                 std::to_string(ours[1]) + "), fxcor " + std::to_string(vrel[0]) + " (before " +
                                 std::to_string(vrel_clean[0]) + "), truth " + std::to_string(kVelocityKms);
  RecordProperty("velocities", velocities);
  SCOPED_TRACE(velocities);
  EXPECT_TRUE(std::isfinite(ours[0]));
  // Measured: ours before the NaN pixels 0.002 km/s from fxcor's; the run costs ours 0.10 km/s (its 25 pixels
  // held lines the template has) and fxcor 0.31.
  EXPECT_NEAR(ours[1], vrel_clean[0], 0.02);
  EXPECT_NEAR(ours[0], ours[1], 0.15);
  EXPECT_NEAR(ours[0], vrel_clean[0], 0.15);
  EXPECT_NEAR(ours[0], kVelocityKms, 0.15);
  EXPECT_LT(std::fabs(ours[0] - kVelocityKms), std::fabs(vrel[0] - kVelocityKms));
}

// Where too few pixels with a value remain, each measurement names the NaN pixels as its reason and stores nothing.
TEST(NanPixels, TooFewValuesAreRefusedWithTheirReason) {
  std::vector<double> flux(60);
  for (std::size_t i = 0; i < flux.size(); ++i) flux[i] = 1.0 + 0.01 * std::sin(0.7 * static_cast<double>(i));
  for (std::size_t i = 19; i < 40; ++i) flux[i] = std::nan("");  // pixels 20..40
  SpectrumRecord r = fixtures::OneOrder(flux);
  r.DividedFlags[1] = -1;
  r.SignalToNoise = 0.0f;

  const SnEstimate sn = EstimateSignalToNoise(r, nullptr, 22, 38, 0.0, 1.2);
  EXPECT_FALSE(sn.stored);
  EXPECT_EQ(sn.message, "17 of the 17 pixels 22..38 are NaN: fewer than 6 pixels with a value remain for the S/N");
  EXPECT_EQ(r.SignalToNoise, 0.0f);
  const SnEstimate five = EstimateSignalToNoise(r, nullptr, 36, 45, 0.0, 1.2);  // 41..45 hold values
  EXPECT_EQ(five.message, "5 of the 10 pixels 36..45 are NaN: fewer than 6 pixels with a value remain for the S/N");
  const SnEstimate six = EstimateSignalToNoise(r, nullptr, 35, 46, 0.0, 1.2);
  EXPECT_TRUE(six.stored);
  EXPECT_TRUE(std::isfinite(r.SignalToNoise));

  double x1 = 19, x2 = 40;  // pixel 19 alone holds a value
  const EwBegin ew = BeginMeasureEwDirect(r, nullptr, x1, x2, 0.0, 1.2);
  EXPECT_FALSE(ew.pending.has_value());
  EXPECT_EQ(ew.message,
            "21 of the 22 pixels 19..40 are NaN: no equivalent width can be measured over fewer than 2 pixels with a "
            "value.");
  double xa = 20, xb = 40;
  const EwBegin drawn = BeginMeasureEwAgainstDrawnContinuum(r, nullptr, xa, xb, 1.0, 1.0);
  EXPECT_FALSE(drawn.pending.has_value());
  EXPECT_EQ(drawn.message, "21 of the 21 pixels 20..40 are NaN: no equivalent width can be "
                           "measured over fewer than 2 pixels with a value.");

  const std::optional<GaussProfileFit> fit = FitGaussianToRange(r, 18, 42);
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->verdict, GaussFitVerdict::too_few_values);
  EXPECT_EQ(GaussFitRefusal(*fit, 18, 42),
            "21 of the 25 pixels 18..42 are NaN: fewer than 5 pixels with a value remain for a Gaussian fit");
}

}  // namespace
}  // namespace telk::specbench
