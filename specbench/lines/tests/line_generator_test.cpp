/*
 * Drives LineGenerator through its text boxes, with scripted dialogs in place of a user, and
 * checks the boxes, the line list and the spectrum that Calc builds. Each test opens a generator
 * on an ini file in a scratch directory before touching its boxes. The boxes and the list are the
 * working state: conversions rewrite box texts, AddLine appends to the list, and Calc turns list,
 * range and step into a dataset. An answer is queued before each call expected to raise a message,
 * and the message is then read from the dialog records.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/lines/line_generator.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::Answer;

class LineGeneratorTest : public ::testing::Test {
 protected:
  // A dialog with no queued answer fails the test, so calls without a preceding answer() also
  // prove that no message appeared.
  void SetUp() override {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  }
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
};

TEST_F(LineGeneratorTest, FirstOpeningConversions) {
  LineGenerator g(dir / "telk-fits.ini", dialogs);
  g.Open();
  EXPECT_EQ(g.x0_text, "6000.0000");
  EXPECT_EQ(g.step_text, "0.1");
  // Gaussian: A w sqrt(pi / ln 2) / 2 = 1.064467; Lorentzian: pi / 2.
  EXPECT_EQ(g.ew_text, "1.0645");
  g.SetProfile(true);
  EXPECT_EQ(g.ew_text, "1.5708");
  g.SetProfile(false);
  g.SetFwhmUnit(true);
  // 299792.458 x 1 / 6000 = 49.9654097, rounded to six decimals.
  EXPECT_EQ(g.fwhm_text, "49.965410");
  g.SetFwhmUnit(true);  // the unit in use: nothing changes
  EXPECT_EQ(g.fwhm_text, "49.965410");
  // Amplitude from EW 2.128934 and 1 A: 2.0000; the FWHM back from EW and amplitude, in A and in km/s.
  g.SetFwhmUnit(false);
  g.ew_text = "2.128934";
  g.CalcAmplitude();
  EXPECT_EQ(g.amplitude_text, "2.0000");
  g.CalcFwhm();
  EXPECT_EQ(g.fwhm_text, "1.000000");
  g.SetFwhmUnit(true);
  // CalcFwhm works from the rounded amplitude box, 2.0000 rather than 1.99999996, hence 0.99999998
  // A. The last digit tells this recalculation from a mere unit conversion of 1.000000, which
  // would give 49.965410.
  g.CalcFwhm();
  EXPECT_EQ(g.fwhm_text, "49.965409");  // 299792.458 x 0.99999998 / 6000
}

TEST_F(LineGeneratorTest, AddLineChecksAndNeverGluesToAnUnterminatedLine) {
  LineGenerator g(dir / "telk-fits.ini", dialogs);
  g.Open();
  g.amplitude_text = "1.5";
  dialogs.answer(Answer::OK);
  g.AddLine();
  EXPECT_EQ(dialogs.records().back().text, "Absorption Amplitude cannot be >1");
  EXPECT_EQ(g.list, "");
  // The same 1.5 that was refused as absorption is accepted as emission and keeps its positive
  // sign in the list.
  g.emission = true;
  g.list = "6005.000   0.5 0.5 l  !emiss Lorentz";  // no line end
  g.AddLine();
  EXPECT_EQ(g.list, "6005.000   0.5 0.5 l  !emiss Lorentz\r\n6000.0000 1.5000 1.0000 G\r\n");
  g.fwhm_text = "0";
  dialogs.answer(Answer::OK);
  g.AddLine();
  EXPECT_EQ(dialogs.records().back().text, "ERROR: FWHM is 0");
  // Both lines are used by Calc.
  g.l1_text = "5990";
  g.l2_text = "6010";
  g.step_text = "0.05";
  const auto d = g.Calc();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Caption, "Lines_2_spectrum");
}

TEST_F(LineGeneratorTest, ExampleSpectrumPointByPoint) {
  LineGenerator g(dir / "telk-fits.ini", dialogs);
  g.Open();
  g.Example();
  const auto d = g.Calc();
  ASSERT_TRUE(d);
  // (6010 - 5990) / 0.05 = 400 steps, so 401 points with both ends included; the arrays are read
  // from index 1.
  EXPECT_EQ(d->PointCount, 401);
  EXPECT_EQ(d->Caption, "Lines_2_spectrum");
  EXPECT_EQ(d->FileName, "Lines_2_spectrum.txt");
  EXPECT_DOUBLE_EQ(d->XValues[1], 5990.0);
  EXPECT_DOUBLE_EQ(d->XValues[401], 6010.0);
  // Independent: Gaussian depth 1 of FWHM 1 at 6000 (half depth at +-0.5 A), Lorentzian 0.5 of FWHM 0.5 at 6005.
  auto model = [](double x) {
    const double g = -std::exp(-std::log(2.0) * std::pow((x - 6000.0) / 0.5, 2));
    const double l = 0.5 / (1.0 + std::pow((x - 6005.0) / 0.25, 2));
    return std::max(0.0, 1.0 + g + l);
  };
  // The two ends, both line centres (201 is 6000 A, 301 is 6005 A) and points on the Gaussian's
  // flanks.
  for (int j : {1, 190, 200, 201, 210, 301, 401}) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(d->YValues[static_cast<std::size_t>(j)], model(5990.0 + 0.05 * (j - 1)), 1e-12);
  }
  // At 6000 A the Gaussian takes the continuum to 0 and the Lorentzian's wing adds 0.5 / 401.
  EXPECT_NEAR(d->YValues[201], 0.5 / 401.0, 1e-12);
}

TEST_F(LineGeneratorTest, RangeAndStepRefusals) {
  LineGenerator g(dir / "telk-fits.ini", dialogs);
  g.Open();
  // Written straight into the list, so AddLine's limit on absorption amplitude does not apply.
  g.list = "6000.2 -1.5 0.2 G\r\n";
  struct Case { const char* l1; const char* l2; const char* dl; const char* message; };
  // The first case has 0.4 / 0.05 = 8 steps, 9 points, and is refused, while the 11 points further
  // down pass. The last would need about 1e10 points.
  const Case cases[] = {
      {"6000", "6000.4", "0.05", "ERROR: Too short spectrum. Check L1, L2, dL"},
      {"6000", "6010", "-0.05", "ERROR: Too short spectrum. Check L1, L2, dL"},
      {"6010", "6000", "0.05", "ERROR: Incorrect Wavelength range"},
      {"6000", "6010", "0", "ERROR: Incorrect wavelength step dL (0): at most 10000000 points"},
      {"6000", "6010", "1e-9", "ERROR: Incorrect wavelength step dL (1e-9): at most 10000000 points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dl);
    g.l1_text = c.l1;
    g.l2_text = c.l2;
    g.step_text = c.dl;
    dialogs.answer(Answer::OK);
    EXPECT_FALSE(g.Calc());
    EXPECT_EQ(dialogs.records().back().text, c.message);
  }
  // An absorption deeper than the continuum gives 0 at its centre; one line names the dataset by the boxes.
  g.l1_text = "6000";
  g.l2_text = "6000.5";
  g.step_text = "0.05";
  const auto d = g.Calc();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->PointCount, 11);
  // Point 5 is 6000 + 4 x 0.05 = 6000.2 A, where 1 - 1.5 = -0.5 is raised to 0.
  EXPECT_EQ(d->YValues[5], 0.0);
  EXPECT_EQ(d->Caption, "Gau_6000_Ampl-1_fwhm-1");
}

TEST_F(LineGeneratorTest, CloseKeepsBoxesAndList) {
  {
    LineGenerator g(dir / "telk-fits.ini", dialogs);
    g.Open();
    // The surrounding blanks must be gone from the saved value.
    g.x0_text = " 6100.5 ";
    g.Example();
    g.Close();
  }
  const platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_EQ(ini.get("GenerateLine", "x0"), "6100.5");
  EXPECT_EQ(ini.get("GenerateLine", "dL"), "0.05");
  LineGenerator again(dir / "telk-fits.ini", dialogs);
  again.Open();
  EXPECT_EQ(again.list, "6000.000  -1.0 1.0 g  !abs gauss\r\n6005.000   0.5 0.5 l  !emiss Lorentz");
  EXPECT_EQ(again.x0_text, "6100.5");
}

}  // namespace
}  // namespace telk::specbench
