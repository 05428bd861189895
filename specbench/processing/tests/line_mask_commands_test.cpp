// Line masks: the five text layouts byte by byte, the CCF-chunks file read at the mode's start, the simple mask
// with a stand-in profile fit, and the line width of the shown range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/line_mask_commands.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// One order of n pixels from `start` (0.0001 A) in steps of `step`.
SpectrumRecord SteppedOrder(int n, int32_t start, int32_t step) {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = n;
  r.CurrentOrder = 1;
  r.Flux.resize(n, 1);
  r.Wavelength.resize(n, 1);
  for (int i = 1; i <= n; ++i) r.Wavelength(i, 1) = start + step * (i - 1);
  r.MaskLambda1.assign(1, 1e15f);
  r.MaskLambda2.assign(1, 1e15f);
  return r;
}

TEST(LineMasks, PolarimetricBlockBytes) {
  SpectrumRecord r = SteppedOrder(100, 8120000, 500);
  r.LineListType = "VALD";
  r.ListWavelengths = {812.5, 813.0, 813.4};
  r.ListColumnB = {1.2f, 99.0f, 0.5f};
  r.ListColumnA = {0.5f, 0.25f, 0.125f};
  r.ListNames = {"Fe 1      ", "Ti 2      ", "Ca 1      "};
  r.ListLabels.assign(3, "");
  PickRangePending p;
  p.order = 1;
  p.x1 = 9;
  p.x2 = 28;
  p.lambda1 = 812.4;
  p.lambda2 = 813.5;
  p.first_line = 1;
  p.last_line = 3;
  EXPECT_EQ(FinishPickListLinesInRange(r, p, "YES"),
            "  3   1  0812.400  0813.500         9        28\r\n"
            " 0812.500  1.200  0.500 Fe 1\r\n"
            " 0813.000 99.000  0.250 Ti 2\r\n"
            " 0813.400  0.500  0.125 Ca 1\r\n");
  EXPECT_EQ(r.ListLabels, (std::vector<std::string>{"@", "@", "@"}));
  r.ListLabels.assign(3, "");
  EXPECT_EQ(FinishPickListLinesInRange(r, p, "NO"), "");
  EXPECT_EQ(r.ListLabels[0], "");
}

TEST(LineMasks, CcfChunksFileIsReadSortedOrRefused) {
  const telk::testing::ScratchDir scratch;
  platform::ScriptedDialogs dialogs;
  SpectrumRecord r = SteppedOrder(100, 50000000, 1000);
  // A missing file: no chunks, nothing for the text window.
  CcfMaskStart s = LoadCcfMask(r, scratch / "none.ccfm", dialogs);
  EXPECT_TRUE(s.proceed);
  EXPECT_FALSE(s.has_text);
  EXPECT_EQ(r.MaskEntryCount, 0);
  // Only the title: an empty text window.
  telk::testing::write_file(scratch / "t.ccfm", "TELK CCF CHUNKS\r\n\r\n");
  s = LoadCcfMask(r, scratch / "t.ccfm", dialogs);
  EXPECT_TRUE(s.has_text);
  EXPECT_EQ(s.text, "");
  EXPECT_EQ(r.MaskEntryCount, 0);
  // Chunks in any order come out by Lambda_1, each with its own Lambda_2.
  telk::testing::write_file(scratch / "c.ccfm",
                      "TELK CCF CHUNKS\r\n5010.5 5011.25\r\n\r\n5001 5002.5\n  5005.125\t5006\r\n");
  s = LoadCcfMask(r, scratch / "c.ccfm", dialogs);
  ASSERT_TRUE(s.has_text);
  EXPECT_EQ(s.text, "TELK CCF CHUNKS\r\n5001 5002.5\r\n5005.125 5006\r\n5010.5 5011.25\r\n");
  EXPECT_EQ(r.MaskEntryCount, 3);
  EXPECT_EQ(r.MaskLambda2[3], 5011.25f);
  // A wrong title: the question; No ends, Yes starts with no chunks.
  telk::testing::write_file(scratch / "w.ccfm", "CHUNKS\r\n5001 5002\r\n");
  dialogs.answer(platform::Answer::No);
  s = LoadCcfMask(r, scratch / "w.ccfm", dialogs);
  EXPECT_FALSE(s.proceed);
  dialogs.answer(platform::Answer::Yes);
  s = LoadCcfMask(r, scratch / "w.ccfm", dialogs);
  EXPECT_TRUE(s.proceed);
  EXPECT_FALSE(s.has_text);
  EXPECT_EQ(r.MaskEntryCount, 0);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>(2, "MASK file found. Unfortunately, it is incorrect. Create new mask?")));
  EXPECT_EQ(dialogs.unanswered_count(), 0u);
}

TEST(LineMasks, SimpleMaskRecordsFromTheFit) {
  SpectrumRecord r = SteppedOrder(50, 50000000, 1000);  // 0.1 A per pixel from 5000 A
  const auto add = [&r](double centre, double hwhm, int32_t first, int32_t last) -> std::optional<std::string> {
    std::optional<SimpleMaskEntry> e = AddSimpleMaskEntry(r, centre, hwhm, first, last);
    if (!e) return std::nullopt;
    return e->record;
  };
  EXPECT_EQ(add(20.25, 1.5, 15, 26), std::optional<std::string>("5001.925 1.5 15 26\r\n"));
  EXPECT_EQ(add(10.5, 0.75, 5, 16), std::optional<std::string>("5000.95 .75 5 16\r\n"));
  // The mask lines stay sorted.
  ASSERT_EQ(r.MaskEntryCount, 2);
  EXPECT_EQ(r.MaskLambda1[1], 5000.95f);
  EXPECT_EQ(r.MaskLambda1[2], 5001.925f);
  // A centre in the last pixel takes its wavelength; beyond the order, or not finite, records nothing.
  EXPECT_EQ(add(50.0, 1.0, 45, 50), std::optional<std::string>("5004.9 1 45 50\r\n"));
  EXPECT_EQ(add(50.5, 1.0, 45, 50), std::nullopt);
  EXPECT_EQ(add(0.5, 1.0, 1, 5), std::nullopt);
  EXPECT_EQ(add(std::nan(""), 1.0, 1, 5), std::nullopt);
  EXPECT_EQ(r.MaskEntryCount, 3);
  // A chosen list line.
  r.ListLabels.assign(4, "");
  r.CurrentListLine = 2;
  r.CurrentListName8 = "Fe 1    ";
  EXPECT_EQ(SimpleMaskListRecord(r, "5001.2"), "5001.2 Fe 1    \r\n");
  EXPECT_EQ(r.ListLabels[1], "@ 5001.2 @  ");
}

TEST(LineMasks, LineWidthOfTheShownRange) {
  struct Case {
    double first, last;
    int32_t step;  // 0.0001 A per pixel
    const char* message;
  };
  // w = |round(599584.916 (W(a) - W(m)) / W(m))| with a the first shown pixel and m the middle one.
  const Case cases[] = {
      {1, 201, 1000, "Total Line width set to 1197 km/s "},        // 5000 vs 5010 A
      {1, 3, 10, "The Width must be in range 2-10000 km/s, not 0"},
      {1, 1001, 20000, "The Width must be in range 2-10000 km/s, not 99931"},
      {1, 2, 1000, "Total Line width set to 12 km/s "},            // middle pixel rounds to 2 (1.5, half even)
  };
  for (const Case& c : cases) {
    SpectrumRecord r = SteppedOrder(1001, 50000000, c.step);
    r.ViewFirstPixel = c.first;
    r.ViewLastPixel = c.last;
    const MaskWidthAnswer a = LineMaskWidthFromView(r);
    EXPECT_EQ(a.message, c.message) << c.last;
    const double wa = 5000.0, wm = (50000000 + c.step * (std::nearbyint(c.first + (c.last - c.first) / 2) - 1)) / 1e4;
    EXPECT_EQ(a.accepted ? a.width_kms : -1,
              a.accepted ? std::llabs(std::llrint(599584.916 * (wa - wm) / wm)) : -1);
  }
}

}  // namespace
}  // namespace telk::specbench
