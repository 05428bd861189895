// Dispersion marks by hand: windows of F and B, delete, fine tuning, the menu commands.
#include "specbench/processing/hand_marks.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Slot 0 of MarkX and MarkY is a filler, so marks run from 1 to MarkCount. Mark i gets the
// wavelength 5000 + i - 1, which shows which mark a slot holds after a move: 5002 can only be the
// third.
SpectrumRecord marked(std::vector<float> x) {
  SpectrumRecord r;
  r.PixelCount = 1000;
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.MarkCount = static_cast<int16_t>(x.size());
  r.MarkX = {0.0f};
  r.MarkY = {0.0f};
  for (std::size_t i = 0; i < x.size(); ++i) {
    r.MarkX.push_back(x[i]);
    r.MarkY.push_back(5000.0f + static_cast<float>(i));
  }
  return r;
}

TEST(HandMarks, CentringWindowsAreClampedAtBothEnds) {
  // The expected pairs a, b and k1, k2 agree in mid-order and at the right end, but not at the
  // left. For x = 3 the plain window 3 - 5 .. 3 + 5 starts below pixel 1, and the first function
  // gives 1 .. 11 where the second gives 1 .. 10.
  struct Case { double x; double a, b, k1, k2; };
  // LineWidth 10 over 1000 pixels.
  for (const Case c : {Case{500, 495, 505, 495, 505}, Case{3, 1, 11, 1, 10}, Case{998, 990, 1000, 990, 1000}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(LineCentringWindow(c.x, 1000, 10), std::make_pair(c.a, c.b));
    EXPECT_EQ(ExactCentringWindow(c.x, 1000, 10), std::make_pair(c.k1, c.k2));
  }
}

TEST(HandMarks, DeleteMovesTheLastMarkIntoTheGap) {
  SpectrumRecord r = marked({10, 20, 30, 40, 50});
  // Position 11 is nearest to mark 1 at x = 10. The last mark, x = 50 with wavelength 5004, takes
  // its slot, so marks are not kept in order of x and an index held across a deletion may point to
  // another mark.
  ASSERT_TRUE(DeleteNearestMark(r, 11));
  ASSERT_EQ(r.MarkCount, 4);
  EXPECT_EQ(std::vector<float>(r.MarkX.begin() + 1, r.MarkX.begin() + 5), (std::vector<float>{50, 20, 30, 40}));
  EXPECT_EQ(r.MarkY[1], 5004.0f);
  SpectrumRecord none = marked({});
  EXPECT_FALSE(DeleteNearestMark(none, 5));
  // Equal distances: the first mark.
  EXPECT_EQ(NearestMark(marked({10, 20}), 15), 1);
}

TEST(HandMarks, FineTuningRejectsTheSecondOfThree) {
  SpectrumRecord r = marked({100, 200, 300});
  // The full view set before the start must hold again once the last mark is done, although each
  // step shows only the mark's x plus and minus LineWidth, here 90 .. 110.
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 1000;
  FineTuneSession s;
  ASSERT_TRUE(s.start(r, 10, "panel"));
  EXPECT_EQ(r.SubState, "WAITING");
  EXPECT_EQ(s.step().panel, "Fine Tune DIS knots: Mark 1 of 3");
  EXPECT_EQ(s.step().viewFirst, 90);
  EXPECT_EQ(s.step().viewLast, 110);
  s.endMark(r, 101.5, false);
  EXPECT_EQ(s.step().index, 2);
  // With true as the last argument the mark is dropped and the position 0 is not stored. The mark
  // count shrinks, so the next endMark call works on slot 2 again, which now holds the old third
  // mark.
  s.endMark(r, 0, true);
  s.endMark(r, 299.5, false);
  // Ending the last mark also ends the session; no separate closing call is needed.
  EXPECT_FALSE(s.running());
  ASSERT_EQ(r.MarkCount, 2);
  EXPECT_EQ(r.MarkX[1], 101.5f);
  EXPECT_EQ(r.MarkX[2], 299.5f) << "the third mark now in slot 2";
  EXPECT_EQ(r.MarkY[2], 5002.0f);
  EXPECT_EQ(r.SubState, "");
  EXPECT_EQ(r.Mode, "MAKEDISHAND");
  EXPECT_EQ(r.ViewLastPixel, 1000);
  SpectrumRecord none = marked({});
  EXPECT_FALSE(FineTuneSession().start(none, 10, ""));
  // A mark near the left end shows 1 .. 2 LineWidth.
  SpectrumRecord left = marked({4});
  FineTuneSession e;
  ASSERT_TRUE(e.start(left, 10, ""));
  EXPECT_EQ(e.step().viewFirst, 1);
  EXPECT_EQ(e.step().viewLast, 20);
}

TEST(HandMarks, FCentresTheNewMarkInItsWindow) {
  SpectrumRecord r = marked({100});
  r.Wavelength.resize(1000, 1, 0);
  // The flags are indexed by order with a filler at 0, so -1 marks order 1 as divided, and this
  // makes the locator receive absorption = true.
  r.DividedFlags = {0, -1};
  platform::ScriptedDialogs dialogs;
  // The wavelength answer has to be queued before the call, because AddHandMark asks for it while
  // it runs.
  dialogs.answer_text("5100.5");
  CrossState cross;
  MarkPlacing placing;
  placing.mode = "MAKEDISHAND";
  double seenA = 0, seenB = 0;
  bool absorption = false;
  // This locator replaces the centring routine with a fixed result. The click at 997 gives the
  // window 990 .. 1000, shifted back inside the order, and the mark must be stored at the returned
  // 995.25, not at the click.
  const auto pending = AddHandMark(r, nullptr, dialogs, placing, cross, 997.0f, 10.0f, true, 10,
                                   [&](const SpectrumRecord&, int16_t, double a, double b, double level, bool abs) {
                                     seenA = a;
                                     seenB = b;
                                     absorption = abs;
                                     EXPECT_EQ(level, 0.7);
                                     return 995.25;
                                   });
  EXPECT_FALSE(pending);
  ASSERT_EQ(r.MarkCount, 2);
  EXPECT_EQ(r.MarkX[2], 995.25f);
  EXPECT_EQ(r.MarkY[2], 5100.5f);
  EXPECT_EQ(seenA, 990);
  EXPECT_EQ(seenB, 1000);
  EXPECT_TRUE(absorption) << "a continuum-divided order has absorption lines";
}

TEST(HandMarks, MenuCommands) {
  SpectrumRecord r = marked({100});
  r.Wavelength.resize(1000, 1, 0);
  // Wavelengths are stored as integers in units of 0.0001 A, so pixel 5 holds 50000005, that is
  // 5000.0005 A. Each pixel differs, which lets the paste check below notice a misplaced value.
  for (int p = 1; p <= 1000; ++p) r.Wavelength(p, 1) = 50000000 + p;
  r.SavedFlags = {0, -1};
  std::vector<int32_t> clip;
  EXPECT_FALSE(PasteWavelength(r, clip)) << "nothing copied yet";
  // A refused paste must leave the saved flag alone; only a successful one sets it to 0.
  EXPECT_EQ(r.SavedFlags[1], -1);
  CopyWavelength(r, clip);
  ASSERT_EQ(clip.size(), 1000u);
  r.Wavelength(5, 1) = 0;
  EXPECT_TRUE(PasteWavelength(r, clip));
  EXPECT_EQ(r.Wavelength(5, 1), 50000005);
  EXPECT_EQ(r.SavedFlags[1], 0);
  clip.resize(999);
  EXPECT_FALSE(PasteWavelength(r, clip)) << "copied from an order with fewer pixels";
  InitializeHandMarks(r);
  EXPECT_EQ(r.MarkCount, 0);

  platform::ScriptedDialogs dialogs;
  uint8_t width = 10;
  // Too small, too large, empty and non-numeric answers are all refused, and the width keeps its
  // old value of 10.
  for (const char* bad : {"5", "200", "", "x"}) {
    dialogs.answer_text(bad);
    EXPECT_FALSE(SetFineTuneLineWidth(dialogs, width, 1000)) << bad;
  }
  EXPECT_EQ(width, 10);
  // A fractional answer is rounded to the nearest integer, not cut: 12.6 gives 13.
  dialogs.answer_text("12.6");
  EXPECT_TRUE(SetFineTuneLineWidth(dialogs, width, 1000));
  EXPECT_EQ(width, 13);
  EXPECT_EQ(dialogs.texts()[1], "Incorrect LienWidth. Try again");
}

TEST(HandMarks, AutoLoadRefusesAMissingSpectrumAndAWrongOrder) {
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  spectra.record(slot).CurrentOrder = 1;
  platform::ScriptedDialogs dialogs;
  dialogs.answer_path(dir / "other.dcm");
  EXPECT_FALSE(StartAutoLoadFromAnotherDcm(spectra, slot, dialogs, dir.path().string(), (dir / "own.dcm").string()));
  EXPECT_EQ(dialogs.texts().back(), "Spectrum of DCM file not exists. Procedure can not be continued ");
  // The spectrum is looked for under the stem of the chosen DCM file, so writing other.fits is
  // enough to pass the first check. Each card is 30 characters plus 50 blanks, the header is
  // padded to 2880 bytes, and one zero block holds the 100 x 3 floats (1200 bytes).
  telk::testing::write_file(dir / "other.fits",
                            std::string("SIMPLE  =                    T") + std::string(50, ' ') +
                                "BITPIX  =                  -32" + std::string(50, ' ') +
                                "NAXIS   =                    2" + std::string(50, ' ') +
                                "NAXIS1  =                  100" + std::string(50, ' ') +
                                "NAXIS2  =                    3" + std::string(50, ' ') + "END" +
                                std::string(2880 - 5 * 80 - 3, ' ') + std::string(2880, '\0'));
  dialogs.answer_path(dir / "other.dcm");
  // NAXIS2 is 3, so order 4 is the first one out of range.
  dialogs.answer_text("4");
  EXPECT_FALSE(StartAutoLoadFromAnotherDcm(spectra, slot, dialogs, dir.path().string(), (dir / "own.dcm").string()));
  EXPECT_EQ(dialogs.texts().back(), "Wrong Order number");
  const auto& rec = dialogs.records();
  // The prompt is the last record but one, since the refusal message follows it.
  EXPECT_EQ(rec[rec.size() - 2].text, "You have selected " + (dir / "other.dcm").string() + "\r\nEnter the Order Number to be Used");
}

}  // namespace
}  // namespace telk::specbench
