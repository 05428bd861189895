// Continuum-marks tools: REFSPEC marks, the order picker, guide curves, synthetic marks through the memory.
#include "specbench/processing/continuum_marks_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/clipboard.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;

// One order of 100 pixels, 6000.0 + 0.5 (p - 1) A.
SpectrumRecord order_record(int orders = 1) {
  SpectrumRecord r;
  r.OrderCount = static_cast<int16_t>(orders);
  r.PixelCount = 100;
  r.CurrentOrder = 1;
  r.Wavelength.resize(100, static_cast<std::size_t>(orders), 0);
  r.Flux.resize(100, static_cast<std::size_t>(orders), 1.0f);
  // Wavelengths are whole units of 0.0001 A, so the step of 5000 is 0.5 A. Each further order
  // starts 100 A higher: order 1 covers 6000 .. 6049.5 and order 2 covers 6100 .. 6149.5, with a
  // gap between them that the REFSPEC tests rely on.
  for (int o = 1; o <= orders; ++o)
    for (int p = 1; p <= 100; ++p) r.Wavelength(p, o) = 60000000 + 5000 * (p - 1) + 1000000 * (o - 1);
  return r;
}

// A set reference spectrum of the points (A, flux), 1-based as the program keeps it.
RefspecRecord reference(const std::vector<double>& wavelengths, const std::vector<double>& fluxes) {
  RefspecRecord ref;
  // -1 marks the record as set; a default-constructed one is refused with "REFSPEC is not
  // created".
  ref.SetFlag = -1;
  ref.PointCount = static_cast<int32_t>(wavelengths.size());
  // The leading 0.0 fills index 0, so that point i sits at index i; PointCount leaves this filler
  // out.
  ref.Wavelengths.assign(1, 0.0);
  ref.Wavelengths.insert(ref.Wavelengths.end(), wavelengths.begin(), wavelengths.end());
  ref.Flux.assign(1, 0.0);
  ref.Flux.insert(ref.Flux.end(), fluxes.begin(), fluxes.end());
  return ref;
}

TEST(ContinuumTools, RefspecMarksOfAnOrder) {
  SpectrumRecord r = order_record();
  std::vector<double> w, f;
  // Points every 5 A from 5990 to 6060: the order (6000 .. 6049.5) holds 6000 .. 6045.
  for (int i = 0; i <= 14; ++i) {
    w.push_back(5990.0 + 5.0 * i);
    // The flux encodes the point's index: index k holds 99 + k. A mark's y therefore tells which
    // point it was taken from, as 103 for index 4 and 112 for index 13.
    f.push_back(100.0 + i);
  }
  const RefspecRecord ref = reference(w, f);
  const MarksList m = RefspecContinuumMarks(r, 1, ref);
  // b = 12 (6045 A), c = 4 (6005 A, the first above 6000), n = 12, u = 9: indices 4 + trunc(9 j / 12) =
  // 4 5 6 7 7 8 9 10 10 11 12 13; the repeated ones fall on one pixel and go.
  ASSERT_EQ(m.count, 10);
  EXPECT_EQ(m.x[1], 11.0f);  // 6005 A is pixel 11; pixel 12 is the first beyond it
  EXPECT_EQ(m.y[1], 103.0f);
  EXPECT_EQ(m.x[m.count], 100.0f) << "index 13 (6050 A) lies past the order: its last pixel";
  EXPECT_EQ(m.y[m.count], 112.0f);
  // Only two reference points inside: no marks.
  const RefspecRecord two = reference({5000, 6010, 6020, 7000}, {1, 2, 3, 4});
  EXPECT_EQ(RefspecContinuumMarks(r, 1, two).count, 0);
  // An order past REFSPEC's end: the last sample is clamped to REFSPEC's last point.
  w.clear();
  f.clear();
  // Six points from 6010 to 6035 A with fluxes 0 .. 5, while the order runs on to 6049.5 A. The
  // last mark must therefore repeat the final flux, 5, and not read beyond the arrays.
  for (int i = 0; i < 6; ++i) {
    w.push_back(6010.0 + 5.0 * i);
    f.push_back(i);
  }
  const RefspecRecord shortRef = reference(w, f);
  const MarksList s = RefspecContinuumMarks(r, 1, shortRef);
  ASSERT_GT(s.count, 0);
  EXPECT_EQ(s.y[s.count], 5.0f);
}

TEST(ContinuumTools, RefspecCommandMessages) {
  ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  spectra.record(slot) = order_record(2);
  spectra.record(slot).FilePath = (dir / "s.fits").string();
  platform::ScriptedDialogs dialogs;
  ContinuumFromRefspec(spectra, slot, dialogs, RefspecRecord{}, false);
  EXPECT_EQ(dialogs.texts().back(), "REFSPEC is not created");
  std::vector<double> w, f;
  // The reference ends at 5990 + 0.5 * 200 = 6090 A: it covers all of order 1 and stops short of
  // order 2, which starts at 6100 A.
  for (int i = 0; i <= 200; ++i) {
    w.push_back(5990.0 + 0.5 * i);
    f.push_back(i);
  }
  const RefspecRecord ref = reference(w, f);
  // The answer is queued before the call, because the question about losing the existing continuum
  // comes up while the command runs.
  dialogs.answer(platform::Answer::Yes);
  ContinuumFromRefspec(spectra, slot, dialogs, ref, true);
  // The marks are read back from s.ccm, which shares the spectrum's path apart from the extension,
  // so this checks what reached the disk.
  const auto o1 = ReadOrderMarks((dir / "s.ccm").string(), 2, 1);
  const auto o2 = ReadOrderMarks((dir / "s.ccm").string(), 2, 2);
  EXPECT_GT(o1.count, 50);
  EXPECT_EQ(o2.count, 0) << "order 2 lies beyond REFSPEC";
  EXPECT_EQ(dialogs.texts().back(), "Existing continuum will be lost. Continue anyway?");
}

TEST(ContinuumTools, PickerRowsAndCaption) {
  ScratchDir dir;
  // Ten orders still fill one row of the picker; the eleventh opens a second.
  for (int orders : {10, 11}) {
    SpectrumRecord r = order_record(orders);
    r.FilePath = (dir / "p.fits").string();
    const ContInfo info = MakeContInfo(r, false);
    EXPECT_EQ(info.rows(), orders == 10 ? 1 : 2);
  }
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  spectra.record(slot) = order_record(11);
  const float x[] = {1, 2, 3}, y[] = {4, 5, 6};
  // Only order 5 gets marks, and only in p.dcm. The arrays passed here start at index 0, unlike
  // the lists in MarksList, whose first mark is at index 1.
  ASSERT_TRUE(WriteOrderMarksFile(dir / "p.dcm", spectra, slot, 5, 3, x, y));
  SpectrumRecord r = order_record(11);
  r.FilePath = (dir / "p.fits").string();
  const ContInfo dis = MakeContInfo(r, true);
  EXPECT_EQ(dis.caption(5), "DIS Order: 05   Knot(s): 3");
  EXPECT_EQ(dis.caption(11), "DIS Order: 11   Knot(s): 0");
  // Order 40 of 11 is clamped to the last order. Asking for 11 again then returns nothing.
  EXPECT_EQ(GoToChosenOrder(r, 40), std::optional<std::string>("Order: 11 (11)"));
  EXPECT_EQ(r.ListSearchStart, -1);
  EXPECT_FALSE(GoToChosenOrder(r, 11));
  platform::ScriptedDialogs dialogs;
  // The check looks for p.ccm; the marks written to p.dcm above do not count.
  EXPECT_FALSE(ContinuumMarksAvailable(r, dialogs));
  EXPECT_EQ(dialogs.texts().back(), "Continuum file is empty: " + (dir / "p.ccm").string());
}

TEST(ContinuumTools, GuideCurvesAndTheirTuning) {
  ScratchDir dir;
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  spectra.record(slot) = order_record(2);
  SpectrumRecord& r = spectra.record(slot);
  r.FilePath = (dir / "g.fits").string();
  // One raised pixel in order 1, the current order, gives the guide curve a height to be scaled
  // to.
  r.Flux(50, 1) = 8.0f;
  const float x2[] = {10, 90}, y2[] = {1, 1};
  ASSERT_TRUE(WriteOrderMarksFile(dir / "g.ccm", spectra, slot, 2, 2, x2, y2));
  platform::ScriptedDialogs dialogs;
  dialogs.answer_text("3");
  EXPECT_FALSE(AskGuideCurveOrder(r, dialogs)) << "order 3 of 2";
  dialogs.answer_text("2");
  EXPECT_EQ(AskGuideCurveOrder(r, dialogs), std::optional<int16_t>(2));
  EXPECT_EQ(dialogs.records()[0].text, "Get marks from Order #");
  // Two marks are refused and three are accepted below, so the file is written again with a third
  // mark before the next try.
  EXPECT_FALSE(MakeGuideCurve(r, 2, dialogs));
  EXPECT_EQ(dialogs.texts().back(), "There is not enough marks in Order 2");
  const float x3[] = {10, 50, 90}, y3[] = {2, 2, 2};
  ASSERT_TRUE(WriteOrderMarksFile(dir / "g.ccm", spectra, slot, 2, 3, x3, y3));
  const auto g = MakeGuideCurve(r, 2, dialogs);
  ASSERT_TRUE(g);
  // The marks of order 2 lie flat at 2 and the flux of order 1 reaches 8, so the factor is 8 / 2 =
  // 4 and the curve at pixel 50 (index 49) is 2 * 4 = 8.
  EXPECT_EQ(g->factor, 4.0);
  EXPECT_EQ(g->values[49], 8.0f);
  std::vector<float> c(100, 3.0f);
  // The clicks go from height 2 to 4, a ratio of 2, which lifts the flat 3 to 6 even at pixel 1,
  // far from the click at pixel 40.
  TuneGuideCurve(c, false, 40, 2.0f, 4.0f, 1, 100);
  EXPECT_EQ(c[0], 6.0f) << "mult at twice the height doubles the curve";
  std::vector<float> ramp(100, 1.0f);
  // Here the ratio is 3 / 2 = 1.5. It applies in full at the clicked pixel and fades to no change
  // at the opposite edge.
  TuneGuideCurve(ramp, true, 20, 2.0f, 3.0f, 1, 100);
  // The first click is nearer the left edge: the ramp is 1 at pixel 100 and 1.5 at pixel 20.
  EXPECT_NEAR(ramp[99], 1.0f, 1e-6);
  EXPECT_NEAR(ramp[19], 1.5f, 1e-6);
}

TEST(ContinuumTools, SynthMarksThroughTheMemory) {
  SpectrumRecord r = order_record();
  // The level equals the undisturbed flux, so only the four lowered pixels break the runs.
  r.ContinuumLevel = 1.0;
  // Lines (flux 0.5) at pixels 20..22 and 60: runs 1..19, 23..59 and 61..100 (reaching the end: no mark).
  for (int p : {20, 21, 22, 60}) r.Flux(p, 1) = 0.5f;
  platform::ScriptedDialogs dialogs;
  MarksMemory memory;
  MarksList marks;
  GenerateSynthMarksToMemory(r, dialogs, memory, marks);
  ASSERT_EQ(memory.count, 2);
  // The memory holds wavelengths from index 0, while MarksList holds pixels from index 1. Pixel 10
  // is 6000 + 0.5 * 9 = 6004.5 A.
  EXPECT_EQ(memory.x[0], 6004.5);  // pixel 20 - 10 = 10
  EXPECT_EQ(memory.x[1], 6020.0);  // pixel 60 - 19 = 41
  EXPECT_EQ(dialogs.texts().back(), "2 marks generated");
  ASSERT_EQ(marks.count, 2);
  EXPECT_EQ(marks.x[2], 41.0f);

  // Put into another spectrum whose scale starts 1 A later: pixels 8 and 39.
  SpectrumRecord other = order_record();
  for (int p = 1; p <= 100; ++p) other.Wavelength(p, 1) += 10000;
  MarksList placed;
  // Placing converts the memory itself from wavelengths to pixels: on the scale starting at 6001
  // A, 6004.5 A becomes 1 + 3.5 / 0.5 = 8 and 6020 A becomes 1 + 19 / 0.5 = 39.
  PutMarksFromMemory(other, dialogs, memory, placed);
  EXPECT_EQ(dialogs.texts().back(), "2 marks generated");
  ASSERT_EQ(memory.count, 2);
  EXPECT_EQ(memory.x[0], 8.0);
  EXPECT_EQ(memory.x[1], 39.0);
  EXPECT_EQ(placed.count, 2);
  // One match only: nothing is placed, the count is reported.
  MarksMemory one;
  one.count = 2;
  // 6030 A lies on the shifted scale, 6001 .. 6050.5 A, and 9000 A lies outside it. With a single
  // match the memory also keeps its count of 2.
  one.x = {6030.0, 9000.0};
  one.y = {1, 1};
  MarksList none;
  PutMarksFromMemory(other, dialogs, one, none);
  EXPECT_EQ(dialogs.texts().back(), "1 marks generated");
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(one.count, 2);
}

TEST(ContinuumTools, ContLevelMarksAndClipboardText) {
  SpectrumRecord r = order_record();
  r.ContinuumLevel = 2.5;
  r.FilePath = "/d/star.fits";
  r.ObjectName = "Vega";
  r.ViewFirstPixel = 2;
  r.ViewLastPixel = 3;
  platform::ScriptedDialogs dialogs;
  MarksList m;
  ASSERT_TRUE(GenerateContLevelMarks(r, dialogs, 0, m));
  ASSERT_EQ(m.count, 2);
  // The first mark stands at a third of the order's 100 pixels; the view of pixels 2 .. 3 plays no
  // part. Both marks take their height from ContinuumLevel.
  EXPECT_EQ(m.x[1], 100.0f / 3.0f);
  EXPECT_EQ(m.y[2], 2.5f);
  // With 0 as the third argument no answer was needed; with 5 the user is asked, and No leaves the
  // list as it was.
  dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(GenerateContLevelMarks(r, dialogs, 5, m));
  EXPECT_EQ(m.count, 2);
  platform::MemoryClipboard clip;
  EXPECT_FALSE(CopyContinuumToClipboard(r, {}, false, clip, dialogs));
  EXPECT_EQ(dialogs.texts().back(), "Continuum is not calculated yet!");
  std::vector<float> cont(100, 0.25f);
  ASSERT_TRUE(CopyContinuumToClipboard(r, cont, true, clip, dialogs));
  // Only the viewed pixels 2 and 3 are copied, at 6000.5 and 6001 A. The path is cut to the file
  // name, and the object name is padded to ten characters.
  EXPECT_EQ(clip.text(), "star.fits\tVega      \r\nA \t y \r\nwave \to1x2x3\r\n6000.5\t0.25\r\n6001\t0.25\r\n");
}

}  // namespace
}  // namespace telk::specbench
