// Transfer of dispersion marks: shift search, segment shifts, the matching window's keys and the stored marks.
#include "specbench/processing/marks_transfer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "specbench/processing/tests/transfer_template.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;

constexpr int kTemplatePixels = 1000;
// Irregularly spaced lamp lines (pixel centres of the template) with their wavelengths.
const double kTemplateLines[] = {37, 81, 150, 171, 240, 333, 402, 455, 531, 577, 640, 702, 790, 845, 901, 960};

// A background of 20 plus a Gaussian of sigma 1.6 pixels at each line. Heights differ by line and
// by order: the line at 37 in order 1 rises 1000 + 37 + 111 = 1148 above the background. x may lie
// outside the template, where the background remains.
double template_lamp(double x, int order) {
  double v = 20.0;
  for (double c : kTemplateLines) v += (1000.0 + 37.0 * order + 3.0 * c) * std::exp(-0.5 * std::pow((x - c) / 1.6, 2));
  return v;
}

// The template files are written into dir, so dir must live as long as t is used. The slot is
// taken from spectra, which is therefore declared before it.
struct TransferFixture {
  ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = spectra.append_slot();
  platform::ScriptedDialogs dialogs;
  AutoLoadTemplate t;

  // Current spectrum: the template's lamp moved right by `shift` pixels, two orders.
  explicit TransferFixture(int shift) {
    SpectrumRecord& r = spectra.record(slot);
    r.OrderCount = 2;
    r.PixelCount = kTemplatePixels;
    r.CurrentOrder = 1;
    r.Flux.resize(kTemplatePixels, 2, 0.0f);
    r.DividedFlags.assign(3, 0);
    for (int o = 1; o <= 2; ++o)
      for (int k = 1; k <= kTemplatePixels; ++k) r.Flux(k, o) = static_cast<float>(template_lamp(k - shift, o));
    // The template: a FITS float image of two orders and its marks file.
    std::vector<float> x, y;
    for (double c : kTemplateLines) {
      x.push_back(static_cast<float>(c));
      // The wavelength grows by 0.1 per pixel from 5000, so the line at pixel 37 has 5003.7. This
      // lets a test tell which template line a moved mark came from.
      y.push_back(static_cast<float>(5000.0 + c / 10.0));
    }
    t = WriteTransferTemplate(
        dir.path(), kTemplatePixels, 2, [](int k, int o) { return static_cast<float>(template_lamp(k, o)); }, x, y);
  }
  // The constructor does not create this file, so the current spectrum starts without stored
  // marks.
  std::string dcm() const { return (dir / "cur.dcm").string(); }
};

TEST(MarksTransfer, OverlapRanges) {
  struct Case { int32_t n, S, first, last; };
  // Pixel k of the spectrum is paired with template pixel k - S, so S = 7 leaves 8..100 and S =
  // -10 leaves 1..90. At S = 99 or -99 a single pixel would be left, and the answer is the empty
  // range 0, 0.
  for (const Case c : {Case{100, -10, 1, 90}, Case{100, 0, 1, 100}, Case{100, 7, 8, 100}, Case{100, 99, 0, 0},
                       Case{100, -99, 0, 0}}) {
    SCOPED_TRACE(c.S);
    EXPECT_EQ(OverlapRange(c.n, c.S), std::make_pair(c.first, c.last));
  }
}

TEST(MarksTransfer, IdenticalTemplateCorrelatesOne) {
  TransferFixture f(0);
  // One place more than there are pixels, because the template flux is indexed from 1.
  std::vector<float> tmpl(kTemplatePixels + 1);
  for (int k = 1; k <= kTemplatePixels; ++k) tmpl[k] = static_cast<float>(template_lamp(k, 1));
  EXPECT_NEAR(CorrelateShiftedOrder(f.spectra.record(f.slot), 1, tmpl, 0, 0.0), 1.0, 1e-12);
  EXPECT_EQ(SearchShift(f.spectra.record(f.slot), 1, tmpl, -250, 250, 0), 0);
}

TEST(MarksTransfer, ShiftOfSevenIsFoundAndMarksMoveBySeven) {
  TransferFixture f(7);
  AutoLoadDispersion a(f.spectra, f.slot, f.dialogs, f.dcm());
  ASSERT_TRUE(a.start(f.t, 1)) << f.dialogs.transcript();
  // rfind with position 0 tests for a prefix, which leaves the printed value of R open.
  EXPECT_EQ(a.Caption.rfind("Auto Load Dispersion Curve Marks: S=0 R=", 0), 0u);
  a.searchKey();
  EXPECT_EQ(a.shift(), 7);
  EXPECT_EQ(a.state(), "");
  EXPECT_NEAR(a.correlation(), 1.0, 1e-6);
  EXPECT_EQ(a.Caption.rfind("1 Auto Load Dispersion Curve Marks: S=7 R=", 0), 0u) << a.Caption;

  // Before centring every mark lies 7 pixels right of its template place.
  MarksList m;
  // The marks are built by hand here so that the shift can be checked apart from the centring done
  // when S is accepted.
  m.count = 16;
  m.x.assign(17, 0.0f);
  m.y.assign(17, 0.0f);
  for (int i = 0; i < 16; ++i) m.x[i + 1] = static_cast<float>(kTemplateLines[i]);
  ShiftMarksBySegments(f.spectra.record(f.slot), 1, m, a.templateFlux(), 7, kTemplatePixels);
  ASSERT_EQ(m.count, 16);
  // The line at 37 must land on 44 and the one at 960 on 967. Both are far enough from the ends
  // for all 16 marks to survive.
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(m.x[i], static_cast<float>(kTemplateLines[i - 1] + 7)) << i;

  // Escape accepts S; emission lines; then all orders: order 1 has marks now and is skipped with its warning.
  f.dialogs.answer(platform::Answer::Yes);
  // Both answers are queued before escapeKey(), which asks its questions while it runs: first the
  // emission type, then whether to go on with all orders.
  f.dialogs.answer(platform::Answer::Yes);
  a.escapeKey();
  EXPECT_FALSE(a.waiting());
  EXPECT_FALSE(a.WindowShown);
  EXPECT_EQ(f.dialogs.texts(), (std::vector<std::string>{"Is the spectrum of Emission type?", "Continue for all orders?",
                                                          "WARNING: Skip this order because there are marks in DCM."}));
  for (int16_t o = 1; o <= 2; ++o) {
    SCOPED_TRACE(o);
    // Order 1 was stored when S was accepted, order 2 in the run over all orders that followed.
    const MarksList stored = ReadOrderMarks(f.dcm(), 2, o);
    ASSERT_EQ(stored.count, 16);
    for (int i = 1; i <= 16; ++i) {
      // The lamp lines are symmetric about whole pixels, so centring must leave the shifted places
      // exactly as they are.
      EXPECT_EQ(stored.x[i], static_cast<float>(kTemplateLines[i - 1] + 7));
      EXPECT_EQ(stored.y[i], static_cast<float>(5000.0 + kTemplateLines[i - 1] / 10.0));
    }
  }
  EXPECT_EQ(f.spectra.record(f.slot).CurrentOrder, 1) << "the remembered order is current again";
}

TEST(MarksTransfer, MarksNearTheEndsAreDroppedAndShortOverlapsKeepPlaces) {
  TransferFixture f(0);
  std::vector<float> tmpl(kTemplatePixels + 1);
  for (int k = 1; k <= kTemplatePixels; ++k) tmpl[k] = static_cast<float>(template_lamp(k, 1));
  MarksList m;
  m.count = 4;
  // With no shift, 3 is too close to the left end and 996 and 999 are too close to the right end
  // of 1000 pixels; 500 alone remains.
  m.x = {0, 3.0f, 500.0f, 996.0f, 999.0f};
  m.y = {0, 1, 2, 3, 4};
  ShiftMarksBySegments(f.spectra.record(f.slot), 1, m, tmpl, 0, kTemplatePixels);
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(m.x[1], 500.0f);
  // S = 960: 40 pixels of overlap, fewer than 50: nothing moves, nothing is dropped.
  m.count = 4;
  m.x = {0, 3.0f, 500.0f, 996.0f, 999.0f};
  ShiftMarksBySegments(f.spectra.record(f.slot), 1, m, tmpl, 960, kTemplatePixels);
  EXPECT_EQ(m.count, 4);
  EXPECT_EQ(m.x[1], 3.0f);
}

TEST(MarksTransfer, MatchingWindowKeysAndClose) {
  TransferFixture f(0);
  AutoLoadDispersion a(f.spectra, f.slot, f.dialogs, f.dcm());
  ASSERT_TRUE(a.start(f.t, 1));
  a.digitKey(3);
  // Digit 3 selects a step of 4 pixels, so the arrows below take S from 0 to 4, back to 0 and on
  // to -4.
  EXPECT_EQ(a.step(), 4);
  a.arrowKey(+1);
  EXPECT_EQ(a.shift(), 4);
  a.arrowKey(-1);
  a.arrowKey(-1);
  EXPECT_EQ(a.shift(), -4);
  a.freeMenu();
  EXPECT_EQ(a.Caption, "FREE mode: point the limits to plot");
  a.arrowKey(+1);
  EXPECT_EQ(a.shift(), -4) << "keys are ignored while the range is picked";
  // Closing is refused while the range is being picked, and the window says why.
  EXPECT_FALSE(a.closeMenu());
  EXPECT_EQ(f.dialogs.texts().back(), "Procedure is running... Can't be terminated");
  a.leftClick(700);
  a.leftClick(701);  // closer than 2 pixels: ignored
  a.leftClick(200);
  // The limits are put in ascending order although the right one was clicked first. The second
  // accepted click also ends the picking, so state() is empty again.
  EXPECT_EQ(a.viewFirst(), 200);
  EXPECT_EQ(a.viewLast(), 700);
  EXPECT_EQ(a.state(), "");
  a.fullMenu();
  EXPECT_EQ(a.viewLast(), kTemplatePixels);
}

TEST(MarksTransfer, MissingTemplateMarksAndOccupiedOrders) {
  TransferFixture f(0);
  // A copy is changed, so f.t still names the valid marks file for the second start below.
  AutoLoadTemplate t = f.t;
  t.marksPath = (f.dir / "none.dcm").string();
  AutoLoadDispersion a(f.spectra, f.slot, f.dialogs, f.dcm());
  EXPECT_FALSE(a.start(t, 1));
  EXPECT_EQ(f.dialogs.texts().back(), "File is empty: " + t.marksPath);
  // The current order already has marks: it is never overwritten.
  const float x[] = {10}, y[] = {5000};
  ASSERT_TRUE(WriteOrderMarksFile(f.dcm(), f.spectra, f.slot, 1, 1, x, y));
  // The template is complete this time, so the stored mark of order 1 is what stops the start.
  EXPECT_FALSE(a.start(f.t, 1));
  EXPECT_EQ(f.dialogs.texts().back(), "WARNING: Skip this order because there are marks in DCM.");
}

}  // namespace
}  // namespace telk::specbench
