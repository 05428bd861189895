// The smoothing-filters window: Savitzky-Golay weights and smoothing against scipy's savgol_coeffs, the Gaussian
// kernel against scipy's gaussian_filter1d and a fitted line width, the median preview, the argument checks, and
// the settings written only by an apply.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/processing/savgol_window.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::Numbers;
using fixtures::OneOrder;

// A repeatable test order of n pixels: a slow sine on a level of 1000, an absorption dip centred
// on index n/2, and a jitter below 7 taken from the fraction of i * 7.31, so that neighbouring
// pixels differ without a random generator.
std::vector<double> Wavy(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i)
    v.push_back(1000.0 + 80.0 * std::sin(i / 6.0) - 300.0 * std::exp(-0.5 * std::pow((i - n / 2.0) / 3.0, 2)) +
                7.0 * std::fmod(i * 7.31, 1.0));
  return v;
}

// Each test calls open() once to put one order into a slot and build the window on it. The window
// is declared last and therefore destroyed first, before the spectra and the dialogs it was given.
class SavGol : public ::testing::Test {
 protected:
  void open(const std::vector<double>& flux, bool linear = true) {
    slot = spectra.append_slot();
    spectra.record(slot) = OneOrder(flux);
    SpectrumRecord& r = spectra.record(slot);
    // Order 1 is at index 1 and index 0 is a spare, hence two entries. The flag starts at -1 so
    // that a test can see whether apply() resets it to 0.
    r.SavedFlags.assign(2, -1);
    r.LinearizedFlags[1] = linear ? -1 : 0;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = static_cast<double>(flux.size());
    // A dialog that no test queued an answer for fails the test, so each expected refusal needs
    // its own dialogs.answer() beforehand.
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
    // Built only after the flux, flags and view range are set, since tests read the window's y
    // range straight after open(). The settings file lies in the scratch folder, where its absence
    // can be checked.
    window = std::make_unique<SavGolWindow>(spectra, slot, dialogs, dir / "telk-fits.ini");
  }
  SpectrumRecord& r() { return spectra.record(slot); }
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
  std::unique_ptr<SavGolWindow> window;
};

TEST(SavGolWeights, EqualScipyWithinWhatTheNormalEquationsKeep) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  struct Case {
    int nl, nr, m;
    double tolerance;
  } cases[] = {{2, 2, 2, 1e-12}, {6, 6, 5, 1e-12}, {3, 5, 4, 1e-11}, {0, 4, 2, 1e-11}, {10, 10, 8, 4e-9}};
  // The tolerance loosens with the degree, from 1e-12 for the small symmetric windows to 4e-9 at
  // degree 8, because solving the normal equations loses digits as the powers grow.
  for (const Case& c : cases) {
    // With use='dot' scipy gives the weights in sample order, not reversed for a convolution, so
    // element k belongs to offset k - nl in both lists.
    auto py = telk::testing::run_python(
        "import sys\nfrom scipy.signal import savgol_coeffs\nnl, nr, m = map(int, sys.argv[1:4])\n"
        "print(' '.join(repr(float(t)) for t in savgol_coeffs(nl + nr + 1, m, pos=nl, use='dot')))\n",
        {std::to_string(c.nl), std::to_string(c.nr), std::to_string(c.m)});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    const auto want = Numbers(py.out);
    const auto w = SavGolWeights(c.nl, c.nr, c.m);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR((*w)[k], want[k], c.tolerance) << c.nl << " " << c.nr << " " << c.m << " offset " << int(k) - c.nl;
  }
  // A window of nl + nr + 1 points fixes a polynomial of degree nl + nr at most: 6 + 6 = 12 is
  // below 13, and 2 + 1 = 3 is below 4. The third call has a negative reach to the left.
  EXPECT_FALSE(SavGolWeights(6, 6, 13));
  EXPECT_FALSE(SavGolWeights(2, 1, 4));
  EXPECT_FALSE(SavGolWeights(-1, 3, 2));
}

TEST_F(SavGol, AppliedInteriorEqualsScipyAndTheEndsKeepTheirFlux) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  const std::vector<double> v = Wavy(90);
  open(v);
  window->texts.nl = "3";
  window->texts.nr = "5";
  window->texts.m = "4";
  // The samples pass through float32 first because the record holds its flux as float. Each dot
  // product covers the nine samples from j - 3 to j + 5.
  auto py = telk::testing::run_python(
      "import sys, numpy as np\nfrom scipy.signal import savgol_coeffs\n"
      "x = np.array([float(t) for t in sys.argv[1].split()], dtype=np.float32).astype(float)\n"
      "c = savgol_coeffs(9, 4, pos=3, use='dot')\n"
      "print(' '.join(repr(float(np.dot(c, x[j - 3:j + 6]))) for j in range(3, len(x) - 5)))\n",
      {Join(v)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const auto want = Numbers(py.out);
  // Only pixels with a whole window are compared: 3 are lost on the left and 5 on the right, which
  // leaves 82 of 90.
  ASSERT_EQ(want.size(), 90u - 8u);
  int told = 0;
  // One call with 1 and 1 adds 1 * 10 + 1 = 11; a second such call would make it 22.
  ASSERT_TRUE(window->apply(false, [&](int16_t o, int16_t n) { told += o * 10 + n; }));
  EXPECT_EQ(told, 11);
  for (int p = 1; p <= 90; ++p) {
    if (p <= 3 || p > 85) {
      EXPECT_EQ(r().Flux(p, 1), static_cast<float>(v[p - 1])) << p;
    } else {
      // Pixel 4 is the first with a full window and pairs with want[0]; pixel 85, the last, pairs
      // with want[81].
      EXPECT_NEAR(r().Flux(p, 1), want[p - 4], 2e-4) << p;
    }
  }
  EXPECT_EQ(r().SavedFlags[1], 0);
  const auto ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_EQ(ini.get("Smoothing", "Savitzky_Golay_NL"), "3");
  EXPECT_EQ(ini.get("Smoothing", "Savitzky_Golay_M"), "4");
  // The Gaussian width is stored too, although this apply used Savitzky-Golay and the test never
  // set that text.
  EXPECT_EQ(ini.get("Smoothing", "Gauss_R"), "-2");
  EXPECT_EQ(ini.get("Smoothing", "Ord_2"), "1");
}

TEST_F(SavGol, ClassicalFivePointQuadraticPreviewAndBadArguments) {
  const std::vector<double> v = Wavy(40);
  open(v);
  EXPECT_EQ(window->title(), "Savitzky-Golay (not applied yet)");
  window->texts.nl = window->texts.nr = window->texts.m = "2";
  ASSERT_TRUE(window->preview());
  EXPECT_EQ(window->title(), "Savitzky-Golay  NL= 2 NR=2 M=2");
  const auto& s = window->smoothed();
  for (int j = 3; j <= 38; ++j) {
    // The textbook weights -3, 12, 17, 12, -3 over 35. Pixel j is v[j - 1], so the five samples
    // run from v[j - 3] to v[j + 1], and j stops at 38 of 40.
    const double want = (-3 * v[j - 3] + 12 * v[j - 2] + 17 * v[j - 1] + 12 * v[j] - 3 * v[j + 1]) / 35.0;
    EXPECT_NEAR(s[j - 1], want, 1e-3) << j;
  }
  EXPECT_EQ(s[0], static_cast<float>(v[0]));
  EXPECT_EQ(s[39], static_cast<float>(v[39]));
  // The first two ask for a degree above nl + nr (13 against 12, 3 against 2); the third needs 41
  // points where the order has 40.
  for (auto [nl, nr, m] : {std::tuple{"6", "6", "13"}, std::tuple{"1", "1", "3"}, std::tuple{"20", "20", "2"}}) {
    window->texts.nl = nl;
    window->texts.nr = nr;
    window->texts.m = m;
    dialogs.answer(platform::Answer::OK);
    EXPECT_FALSE(window->preview());
    EXPECT_EQ(dialogs.texts().back(), "Bad Arguments");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "telk-fits.ini")) << "previews write no settings";
}

TEST_F(SavGol, GaussianKernelEqualsScipyGaussianFilterAndGivesTheEnteredWidth) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  // An absorption line of FWHM 0.3 A at 7.5 A from the start, sampled every 0.05 A; dividing by
  // 2.3548 turns the FWHM into a sigma.
  std::vector<double> v(301);
  for (int i = 0; i < 301; ++i)
    v[i] = 1000.0 * (1.0 - 0.6 * std::exp(-0.5 * std::pow((0.05 * i - 7.5) / (0.3 / 2.3548200450309493), 2)));
  open(v);
  ASSERT_TRUE(window->choose(SmoothingFilter::Gaussian));
  window->two_pixels_width();
  EXPECT_EQ(window->texts.gauss, ".1");
  window->texts.gauss = "-4";  // four pixel steps: 0.2 A
  ASSERT_TRUE(window->preview());
  // R is wavelength over FWHM: 25038 times .2 A is about 5007.6 A.
  EXPECT_EQ(window->title(), "Gaussian convolution  FWHM=.2 A (R=25038)");
  std::vector<double> preview(window->smoothed().begin(), window->smoothed().end());
  // The script prints the 301 filtered samples and then the FWHM of a Gaussian fitted to the
  // window's own preview, 302 numbers in all. Here sigma is 4 / 2.3548 = 1.70 pixels, and
  // truncate=6.3 lets scipy's kernel reach 11 pixels to each side.
  auto py = telk::testing::run_python(
      "import sys, numpy as np\nfrom scipy.ndimage import gaussian_filter1d\nfrom scipy.optimize import curve_fit\n"
      "x = np.array([float(t) for t in sys.argv[1].split()], dtype=np.float32).astype(float)\n"
      "s = 4.0 / (2 * np.sqrt(2 * np.log(2)))\n"
      "print(' '.join(repr(float(t)) for t in gaussian_filter1d(x, s, truncate=6.3)))\n"
      "y = np.array([float(t) for t in sys.argv[2].split()]); l = 0.05 * np.arange(len(y))\n"
      "f = lambda l, a, c, w, b: b - a * np.exp(-0.5 * ((l - c) / w) ** 2)\n"
      "p, _ = curve_fit(f, l, y, p0=(500, 7.5, 0.2, 1000))\n"
      "print(repr(abs(p[2]) * 2 * np.sqrt(2 * np.log(2))))\n",
      {Join(v), Join(preview)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const auto want = Numbers(py.out);
  ASSERT_EQ(want.size(), 302u);
  // Pixels near the ends are left out, well beyond the kernel's reach of 11, so the treatment of
  // the borders does not enter the comparison.
  for (int j = 20; j <= 281; ++j) EXPECT_NEAR(preview[j - 1], want[j - 1], 1e-4 * 1000.0) << j;
  // Widths of convolved Gaussians add in quadrature: the square root of 0.3² + 0.2² is 0.361 A,
  // met here within 1%.
  EXPECT_NEAR(want[301], std::hypot(0.3, 0.2), 0.01 * std::hypot(0.3, 0.2)) << "the entered FWHM is the kernel's";
  window->texts.gauss = "0";
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(window->preview());
  EXPECT_EQ(dialogs.texts().back(), "Wrong FWHM value");
}

TEST_F(SavGol, GaussianNeedsALinearizedOrder) {
  open(Wavy(50), false);
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(window->choose(SmoothingFilter::Gaussian));
  EXPECT_EQ(dialogs.texts().back(), "This order must be linearized at first");
  // The refused choice leaves the former filter selected. The median filter below is accepted on
  // the same order, which is not linearized.
  EXPECT_EQ(window->filter(), SmoothingFilter::SavitzkyGolay);
  ASSERT_TRUE(window->choose(SmoothingFilter::Median));
  // An even width is raised to the next odd one, 4 to 5, as the title shows; 2 is refused further
  // down, not raised to 3.
  window->texts.median = "4";
  ASSERT_TRUE(window->preview());
  EXPECT_EQ(window->title(), "Median  W=5");
  window->texts.median = "2";
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(window->preview());
  EXPECT_EQ(dialogs.texts().back(), "Wrong window width");
}

TEST_F(SavGol, FourierWidthLimitsAndCloseWritesNothing) {
  open(Wavy(64));
  ASSERT_TRUE(window->choose(SmoothingFilter::Fourier));
  // The order has 64 pixels, so 33 is one more than half of it.
  const std::pair<const char*, const char*> refused[] = {{"1", "Too small window width"}, {"33", "Too large window width"}};
  for (const auto& [w, text] : refused) {
    window->texts.fourier = w;
    dialogs.answer(platform::Answer::OK);
    EXPECT_FALSE(window->preview());
    EXPECT_EQ(dialogs.texts().back(), text);
    // The refused preview used up the first answer, and apply() shows the same message again, so
    // it needs another.
    dialogs.answer(platform::Answer::OK);
    EXPECT_FALSE(window->apply(false));
    EXPECT_EQ(dialogs.texts().back(), text);
  }
  window->texts.fourier = "8";
  EXPECT_TRUE(window->preview());
  EXPECT_EQ(window->title(), "Fourier  W=8");
  // Neither the refused applies nor the accepted preview wrote settings or touched the flag that
  // open() set to -1.
  EXPECT_FALSE(std::filesystem::exists(dir / "telk-fits.ini"));
  EXPECT_EQ(r().SavedFlags[1], -1);
}

TEST_F(SavGol, ZoomAndTheYRangeOfAFlatCopy) {
  open(std::vector<double>(20, 32767.0));
  // A flat order has no height of its own, so the lower limit goes one below the flux to keep the
  // range from being empty.
  EXPECT_EQ(window->y_min, 32766.0);
  EXPECT_EQ(window->y_max, 32767.0);
  window->arm_zoom();
  EXPECT_FALSE(window->zoom_click(3.2, 100.0));
  // 3.25 is only 0.05 from 3.2, so the pair is dropped and the zoom stays armed; 12.6 then counts
  // as a first click.
  EXPECT_FALSE(window->zoom_click(3.25, 200.0)) << "closer than 0.1: the count restarts";
  EXPECT_TRUE(window->zoom_armed());
  EXPECT_FALSE(window->zoom_click(12.6, 300.0));
  // The second click completes the zoom. It may lie left of the first: 4.4 and 12.6 become pixels
  // 4 and 13, and the heights 300 and 100 are put in order as well.
  EXPECT_TRUE(window->zoom_click(4.4, 100.0));
  EXPECT_EQ(window->plot_first, 4);
  EXPECT_EQ(window->plot_last, 13);
  EXPECT_EQ(window->y_min, 100.0);
  EXPECT_EQ(window->y_max, 300.0);
  window->full();
  EXPECT_EQ(window->plot_last, 20);
}

}  // namespace
}  // namespace telk::specbench
