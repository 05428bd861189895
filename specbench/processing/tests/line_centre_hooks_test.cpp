// The marking tools joined to the line-centre routines: a weighted hand mark, the candidates of a line list and the
// marks of a transfer land on the centres that the routines find, which lie on the true line centres.
#include "specbench/processing/line_centre_hooks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/line_centre.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "specbench/processing/tests/transfer_template.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kLampPixels = 600;
const double kLampLines[] = {61, 140, 222, 301, 380, 466, 530};

// Emission lamp lines of width sigma 1.6 px at kLampLines + shift over a base of 20.
double shifted_lamp(double x, double shift) {
  double v = 20.0;
  for (double c : kLampLines) v += (1000.0 + 3.0 * c) * std::exp(-0.5 * std::pow((x - c - shift) / 1.6, 2));
  return v;
}

void fill(SpectrumRecord& r, double shift) {
  r.OrderCount = 1;
  r.PixelCount = kLampPixels;
  r.CurrentOrder = 1;
  r.Flux.resize(kLampPixels, 1, 0.0f);
  r.DividedFlags.assign(2, 0);
  r.Wavelength.resize(kLampPixels, 1, 0);
  for (int k = 1; k <= kLampPixels; ++k) r.Flux(k, 1) = static_cast<float>(shifted_lamp(k, shift));
  r.PlotYMin = 20.0;
  r.PlotYMax = 3000.0;
  r.MarkX = {0.0f};
  r.MarkY = {0.0f};
}

TEST(LineCentreHooks, WeightedHandMarkLandsOnTheLineCentre) {
  SpectrumRecord r;
  fill(r, 0.37);
  platform::ScriptedDialogs dialogs;
  dialogs.answer_text("5222.5");
  CrossState cross;
  MarkPlacing placing;
  placing.mode = "MAKEDISHAND";
  const auto pending = AddHandMark(r, nullptr, dialogs, placing, cross, 220.0f, 500.0f, true, 11, LineCentreLocator());
  EXPECT_FALSE(pending);
  ASSERT_EQ(r.MarkCount, 1) << dialogs.transcript();
  EXPECT_EQ(r.MarkY[1], 5222.5f);
  // The same centre as the routine over F's window, and that is the true centre.
  const auto [a, b] = LineCentringWindow(220.0, kLampPixels, 11);
  float x1 = static_cast<float>(a), x2 = static_cast<float>(b);
  double level = 0.7;
  EXPECT_EQ(r.MarkX[1], static_cast<float>(LocateEmissionLineCentre(r, x1, x2, level)));
  EXPECT_NEAR(r.MarkX[1], 222.37, 0.1);
}

TEST(LineCentreHooks, CandidatesAreTunedOntoTheirLines) {
  SpectrumRecord r;
  fill(r, -0.28);
  // Candidates a pixel or two off the lines, as a line list puts them.
  r.MarkCount = 3;
  r.MarkX = {0.0f, 139.0f, 302.0f, 467.0f};
  r.MarkY = {0.0f, 5140.0f, 5301.0f, 5466.0f};
  CandidateTuning t;
  t.existing = 0;
  t.keepExisting = false;
  CandidateMarksTuner(11)(r, t);
  ASSERT_EQ(r.MarkCount, 3);
  const double centre[] = {140, 301, 466};
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(r.MarkX[i], centre[i - 1] - 0.28, 0.1);
    EXPECT_EQ(r.MarkY[i], static_cast<float>(5000.0 + centre[i - 1])) << "wavelengths stay";
  }
}

TEST(LineCentreHooks, TransferredMarksAreCentredOnTheirLines) {
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  fill(spectra.record(slot), 7.4);
  // The template: its lamp unshifted as a FITS float image, and its marks.
  std::vector<float> x, y;
  for (double c : kLampLines) {
    x.push_back(static_cast<float>(c));
    y.push_back(static_cast<float>(5000.0 + c));
  }
  const AutoLoadTemplate t = WriteTransferTemplate(
      dir.path(), kLampPixels, 1, [](int k, int) { return static_cast<float>(shifted_lamp(k, 0.0)); }, x, y);

  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::No);
  const std::string dcm = (dir / "cur.dcm").string();
  AutoLoadDispersion a(spectra, slot, dialogs, dcm, TransferredMarkTuner(11));
  ASSERT_TRUE(a.start(t, 1)) << dialogs.transcript();
  a.searchKey();
  ASSERT_EQ(a.shift(), 7);
  dialogs.answer(platform::Answer::Yes);  // emission lines
  a.escapeKey();
  const MarksList stored = ReadOrderMarks(dcm, 1, 1);
  ASSERT_EQ(stored.count, 7) << dialogs.transcript();
  for (int i = 1; i <= 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(stored.x[i], kLampLines[i - 1] + 7.4, 0.1) << "centred, not left on the extreme pixel";
    EXPECT_NE(stored.x[i], std::nearbyint(stored.x[i]));
    EXPECT_EQ(stored.y[i], static_cast<float>(5000.0 + kLampLines[i - 1]));
  }
}

}  // namespace
}  // namespace telk::specbench
