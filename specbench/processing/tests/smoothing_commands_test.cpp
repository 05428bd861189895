// The smoothing menu's commands: the answers of the convolution question, the resulting line width against
// scipy's curve_fit, the median against scipy's medfilt with the width kept as entered, the Fourier width
// question, the spline approach's range, and the macro that marks an order changed only when it changed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/processing/smoothing_commands.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::Numbers;
using fixtures::OneOrder;

// A Gaussian absorption line of FWHM f0 [A] at 5010 A on a level of 1000, on a grid of 0.05 A from 5000 A.
std::vector<double> GaussianLine(int n, double f0) {
  std::vector<double> v(n);
  // FWHM = 2 sqrt(2 ln 2) sigma, about 2.3548 sigma, so a line of f0 = 0.3 A gets s of about 0.127
  // A.
  const double s = f0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  for (int i = 0; i < n; ++i) {
    const double l = 5000.0 + 0.05 * i;
    // The line takes away 60 % of the level, so its centre falls to 400. 5010 A is reached at i =
    // 200, which is pixel 201 of the order, the middle of a grid of 401 points.
    v[i] = 1000.0 * (1.0 - 0.6 * std::exp(-0.5 * std::pow((l - 5010.0) / s, 2)));
  }
  return v;
}

// The FWHM [A] of a Gaussian line fitted by scipy to pixels of the order (0.05 A steps from 5000 A).
double FittedFwhm(const SpectrumRecord& r) {
  std::vector<double> y;
  for (int i = 1; i <= r.PixelCount; ++i) y.push_back(r.Flux(i, 1));
  // The start values lie close to the generated line so that the fit settles on it. The width
  // enters the model squared and may come back negative, hence the abs before it is turned into a
  // FWHM.
  auto py = telk::testing::run_python(
      "import sys, numpy as np\n"
      "from scipy.optimize import curve_fit\n"
      "y = np.array([float(t) for t in sys.argv[1].split()]); l = 5000 + 0.05 * np.arange(len(y))\n"
      "f = lambda l, a, c, s, b: b - a * np.exp(-0.5 * ((l - c) / s) ** 2)\n"
      "p, _ = curve_fit(f, l, y, p0=(500, 5010, 0.2, 1000))\n"
      "print(repr(abs(p[2]) * 2 * np.sqrt(2 * np.log(2))))\n",
      {Join(y)});
  // A failed script is reported here without leaving the function, as gtest's ASSERT macros need a
  // void return. Without a number in the output the result is 0.0, which also fails the caller's
  // comparison of widths.
  EXPECT_EQ(py.exit_code, 0) << py.err;
  const auto v = Numbers(py.out);
  return v.empty() ? 0.0 : v[0];
}

TEST(ConvolutionAnswer, ResolvingPowerPixelsAndRefusals) {
  // With these values R20000 gives 5000 / 20000 = 0.25 A, and -3 stands for three pixels, 3 * 0.05
  // = 0.15 A. A positive number without R is taken as a width in A.
  const double delta = 0.05, lh = 5000.0;
  struct Case {
    const char* text;
    double fwhm;
    bool pixels;
  } cases[] = {{"R20000", 0.25, false}, {"r 20000", 0.25, false}, {"-3", 0.15, true}, {"0.4", 0.4, false},
               {"R", 0, false},         {"R-5", 0, false},        {"R0", 0, false},   {"Rabc", 0, false},
               {"0", 0, false},         {"", 0, false},           {"x", 0, false}};
  for (const Case& c : cases) {
    const ConvolutionWidth w = ParseConvolutionWidth(c.text, delta, lh);
    EXPECT_NEAR(w.fwhm, c.fwhm, 1e-12) << c.text;
    // Refused entries are recognized by a width of 0, so the unit flag is compared only for
    // accepted ones.
    if (c.fwhm > 0) {
      EXPECT_EQ(w.in_pixels, c.pixels) << c.text;
    }
  }
  // The confirmation shows the width in the unit that was not entered: 0.25 A becomes 0.25 / 0.05
  // = 5 pixels, while an entry in pixels is shown in A. R is rounded to a whole number, and a
  // fraction below 1 is written without its leading zero.
  EXPECT_EQ(ConvolutionConfirmation({0.25, false}, 0.05, 20000.4), "Convolute with Gauss profile (FWHM= 5 pixels)? \r\nR= 20000");
  EXPECT_EQ(ConvolutionConfirmation({0.15, true}, 0.05, 33333.3), "Convolute with Gauss profile (FWHM= .15 A)? \r\nR= 33333");
}

TEST(ConvolutionCommand, RefusesAnOrderNotLinearizedAndWidensALineAsTheProfileSays) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  SpectrumRecord r = OneOrder(GaussianLine(401, 0.3));
  // Flags are indexed by order number from 1, so a single order needs two elements. -1 stands for
  // saved, and a command that changes the order sets 0.
  r.SavedFlags.assign(2, -1);
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(ConvolveWithGaussCommand(r, dialogs, false));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"This order must be linearized at first"}));
  r.LinearizedFlags[1] = -1;
  // The refusal's record is dropped so that the indices below count from the width prompt of the
  // second call.
  dialogs.clear();
  dialogs.answer_text("R20000");
  dialogs.answer(platform::Answer::Yes);
  ASSERT_TRUE(ConvolveWithGaussCommand(r, dialogs, false));
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[0].caption, "Convolution with gauss profile");
  EXPECT_EQ(dialogs.records()[0].default_text, ".1");
  // Only the beginning is compared, since the width is derived from a wavelength near the line and
  // not from exactly 5000 A: about 5009.95 / 20000 = 0.2505 A, a little over 5 pixels.
  EXPECT_EQ(dialogs.records()[1].text.rfind("Convolute with Gauss profile (FWHM= 5", 0), 0u) << dialogs.records()[1].text;
  EXPECT_EQ(r.SavedFlags[1], 0);
  // lambda / R = 0.25 A at the middle: the line of 0.3 A becomes sqrt(0.3^2 + 0.25^2) wide.
  EXPECT_NEAR(FittedFwhm(r), std::hypot(0.3, 5010.0 / 20000.0), 0.01 * std::hypot(0.3, 0.25));
}

TEST(ConvolutionCommand, NoAsksAgainWithTheWidthAndZeroEnds) {
  SpectrumRecord r = OneOrder(GaussianLine(101, 0.3));
  r.LinearizedFlags[1] = -1;
  r.SavedFlags.assign(2, -1);
  platform::ScriptedDialogs dialogs;
  // The answers are queued in the order of the dialogs: three pixels, No to the confirmation, then
  // 0 at the repeated prompt. That prompt proposes the width already converted to A, .15, and not
  // the -3 that was typed.
  dialogs.answer_text("-3");
  dialogs.answer(platform::Answer::No);
  dialogs.answer_text("0");
  const Matrix<float> before = r.Flux;
  EXPECT_FALSE(ConvolveWithGaussCommand(r, dialogs, false));
  ASSERT_EQ(dialogs.records().size(), 3u);
  EXPECT_EQ(dialogs.records()[1].text.rfind("Convolute with Gauss profile (FWHM= .15 A)? ", 0), 0u);
  EXPECT_EQ(dialogs.records()[2].default_text, ".15");
  EXPECT_EQ(r.SavedFlags[1], -1);
  EXPECT_TRUE(std::equal(before.data(), before.data() + 101, r.Flux.data()));
}

// telk20t's seen-part switch: with it set and pixels 101..300 of 401 shown, "Process the seen fragment only?" Yes
// convolves those pixels alone (the rest unchanged), No the whole order; with the switch off (telk-fits) or the
// whole order shown nothing is asked and the whole order is convolved.
TEST(ConvolutionCommand, TheSeenFragmentOnlyWhenTheSwitchIsSetAndYesIsAnswered) {
  const std::string question = "Process the seen fragment only?";
  struct Case {
    bool seen_part_only;
    double view_first, view_last;
    platform::Answer answer;
    bool asked, fragment;
  } cases[] = {{true, 101, 300, platform::Answer::Yes, true, true},
               {true, 101, 300, platform::Answer::No, true, false},
               {false, 101, 300, platform::Answer::Yes, false, false},
               {true, 1, 401, platform::Answer::Yes, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seen_part_only) + " " + std::to_string(c.view_first) + ".." +
                 std::to_string(c.view_last));
    SpectrumRecord r = OneOrder(GaussianLine(401, 0.3));
    r.LinearizedFlags[1] = -1;
    r.SavedFlags.assign(2, -1);
    r.ViewFirstPixel = c.view_first;
    r.ViewLastPixel = c.view_last;
    const SpectrumRecord before = r;
    platform::ScriptedDialogs dialogs;
    dialogs.answer_text("R20000");
    dialogs.answer(platform::Answer::Yes);
    // The third answer is queued only where the question is due; the number of texts checked below
    // shows whether it really appeared.
    if (c.asked) dialogs.answer(c.answer);
    ASSERT_TRUE(ConvolveWithGaussCommand(r, dialogs, false, c.seen_part_only));
    const std::vector<std::string> texts = dialogs.texts();
    ASSERT_EQ(texts.size(), c.asked ? 3u : 2u);
    if (c.asked) {
      EXPECT_EQ(texts[2], question);
      EXPECT_EQ(dialogs.records()[2].buttons, platform::MessageButtons::YesNo);
    }
    EXPECT_EQ(r.SavedFlags[1], 0);
    // R = lambda(middle pixel 201) / FWHM, FWHM = lambda(pixel 200) / 20000.
    const double power = r.Wavelength(201, 1) / (before.Wavelength(200, 1) / 20000.0);
    SpectrumRecord expected = before;
    ASSERT_TRUE(ConvolveOrderWithGaussian(expected, c.fragment ? 101 : 1, c.fragment ? 300 : 401, power));
    for (int i = 1; i <= 401; ++i) EXPECT_EQ(r.Flux(i, 1), expected.Flux(i, 1)) << i;
    if (c.fragment) {
      // Pixels 100 and 301 are the nearest neighbours outside the fragment, where a range wrong by
      // one would show. Pixel 200 lies next to the line centre, where smoothing must alter the
      // flux.
      EXPECT_EQ(r.Flux(100, 1), before.Flux(100, 1));
      EXPECT_EQ(r.Flux(301, 1), before.Flux(301, 1));
      EXPECT_NE(r.Flux(200, 1), before.Flux(200, 1));
    }
  }
}

TEST(MedianCommand, WidthFourIsAppliedAsFiveAndStoredAsFourAndEqualsScipyMedfilt) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  telk::testing::ScratchDir dir;
  const auto ini = dir / "telk-fits.ini";
  std::vector<double> v;
  // The remainders scatter the values between 0 and 22, and every seventh one is raised by 40,
  // giving the median isolated spikes to remove.
  for (int i = 0; i < 60; ++i) v.push_back(std::fmod(i * 37.0, 23.0) + (i % 7 == 0 ? 40.0 : 0.0));
  SpectrumRecord r = OneOrder(v);
  r.SavedFlags.assign(2, -1);
  platform::ScriptedDialogs dialogs;
  dialogs.answer_text("4");
  std::vector<double> curve;
  ASSERT_TRUE(MedianSmoothingCommand(r, dialogs, ini, curve));
  EXPECT_EQ(dialogs.records()[0].default_text, "3") << "a missing width proposes 3";
  EXPECT_EQ(platform::Profile::load(ini).get("Misc", "MedianSmoothingWindow"), "4");
  auto py = telk::testing::run_python(
      "import sys, numpy as np\nfrom scipy.signal import medfilt\n"
      "print(' '.join(repr(float(t)) for t in medfilt(np.array([float(t) for t in sys.argv[1].split()]), 5)))\n",
      {Join(v)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const auto want = Numbers(py.out);
  // Two pixels at each end are left out: a window of five reaches past the order there, and
  // medfilt pads with zeros. Pixels count from 1, the scipy output from 0.
  for (int i = 3; i <= 58; ++i) EXPECT_EQ(r.Flux(i, 1), static_cast<float>(want[i - 1])) << i;
  EXPECT_EQ(r.SavedFlags[1], 0);
  dialogs.clear();
  dialogs.answer_text("2");
  EXPECT_FALSE(MedianSmoothingCommand(r, dialogs, ini, curve));
  // The proposal comes from the settings written by the first run, so it is the 4 that was typed
  // and not the 5 that was applied.
  EXPECT_EQ(dialogs.records()[0].default_text, "4");
  EXPECT_EQ(dialogs.records().size(), 1u) << "a width below 3 ends silently";
}

TEST(FourierCommand, WidthOneIsWrongAndAMissingSettingProposesFive) {
  telk::testing::ScratchDir dir;
  const auto ini = dir / "telk-fits.ini";
  SpectrumRecord r = OneOrder(GaussianLine(128, 0.3));
  r.SavedFlags.assign(2, -1);
  platform::ScriptedDialogs dialogs;
  dialogs.answer_text("1");
  dialogs.answer(platform::Answer::OK);
  std::vector<double> drawn;
  EXPECT_FALSE(FourierSmoothingCommand(r, dialogs, ini, drawn));
  EXPECT_EQ(dialogs.records()[0].default_text, "5");
  EXPECT_EQ(dialogs.records()[1].text, "Wrong window width");
  // The refused width must not reach the settings; the file appears only after the accepted 6.
  EXPECT_FALSE(std::filesystem::exists(ini));
  dialogs.clear();
  dialogs.answer_text("6");
  ASSERT_TRUE(FourierSmoothingCommand(r, dialogs, ini, drawn));
  EXPECT_EQ(platform::Profile::load(ini).get("Misc", "FourierSmoothingWindow"), "6");
  // One element more than the 128 pixels, which leaves room for indices 1 to 128.
  EXPECT_EQ(drawn.size(), 129u);
  EXPECT_EQ(r.SavedFlags[1], 0);
}

TEST(SplineApproach, ChangesOnlyTheShownPixels) {
  std::vector<double> v;
  for (int i = 0; i < 200; ++i) v.push_back(500.0 + 2.0 * i + 30.0 * std::sin(i / 15.0));
  SpectrumRecord r = OneOrder(v);
  r.SavedFlags.assign(2, -1);
  r.ViewFirstPixel = 41;
  r.ViewLastPixel = 160;
  platform::ScriptedDialogs dialogs;
  dialogs.answer_text("8");
  dialogs.answer(platform::Answer::OK);
  std::vector<double> curve;
  // Passed in as 5 and expected back as the 8 typed in the dialog.
  int32_t knots = 5;
  ASSERT_TRUE(SplineApproachCommand(r, dialogs, curve, knots));
  EXPECT_EQ(dialogs.texts().back(), "OK. Smoothing done (by Spline approach)");
  for (int i = 1; i <= 200; ++i) {
    if (i < 41 || i > 160) {
      EXPECT_EQ(r.Flux(i, 1), static_cast<float>(v[i - 1])) << i;
    } else {
      // The shown pixels are divided by the fitted curve, which is indexed by pixel number from 1,
      // while v starts at 0.
      EXPECT_NEAR(r.Flux(i, 1), v[i - 1] / curve[i], 1e-6) << i;
      // The sine wave is about 4 to 5 % of the level here, so a curve following only the slope
      // would miss this 2 % tolerance.
      EXPECT_NEAR(r.Flux(i, 1), 1.0, 0.02) << i;
    }
  }
  EXPECT_EQ(knots, 8);
}

TEST(Macro, FinishWithoutAStepMarksNothingChangedAndAStepDoes) {
  SpectrumRecord r = OneOrder(GaussianLine(400, 0.4));
  r.SavedFlags.assign(2, -1);
  platform::ScriptedDialogs dialogs;
  SmoothingMacroRun run;
  // An empty command starts the run and EXIT ends it. The same object is then started again for
  // the second half, where a RATIO step comes between the two and the order ends up marked as
  // changed.
  ASSERT_TRUE(run.poll(r, "", dialogs));
  EXPECT_TRUE(run.running());
  ASSERT_TRUE(run.poll(r, "EXIT", dialogs));
  EXPECT_EQ(r.SavedFlags[1], -1);
  EXPECT_FALSE(run.running());
  ASSERT_TRUE(run.poll(r, "", dialogs));
  r.DivisorRatio = 5;
  ASSERT_TRUE(run.poll(r, "RATIO", dialogs));
  ASSERT_TRUE(run.poll(r, "EXIT", dialogs));
  EXPECT_EQ(r.SavedFlags[1], 0);
}

}  // namespace
}  // namespace telk::specbench
