// The spectrum window's clipboard copies of the current order and the copy/paste array, on small orders whose
// texts are written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/gui/clipboard.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/shell/order_clipboard.hpp"

namespace telk::specbench {
namespace {

using fixtures::OneOrder;

SpectrumRecord Shown(std::vector<double> flux, double first, double last, double lambda0 = 5000.0) {
  SpectrumRecord r = OneOrder(flux, lambda0, 0.05);
  r.ObjectName = "HD 12345  ";
  r.ViewFirstPixel = first;
  r.ViewLastPixel = last;
  r.SavedFlags.assign(2, -1);
  return r;
}

TEST(OrderClipboard, SeenPartTextsWithAndWithoutHeader) {
  const SpectrumRecord r = Shown({1.5, 2.25, -0.001, 1e6, 7}, 2, 4);
  const std::string lines = "5000.05000\t  2.2500000E+00\r\n"
                            "5000.10000\t -1.0000000E-03\r\n"
                            "5000.15000\t  1.0000000E+06\r\n";
  EXPECT_EQ(SeenPartText(r, "a.fits", false), lines);
  EXPECT_EQ(SeenPartText(r, "a.fits", true), "a.fits\tHD 12345  \r\nA \t y \r\nwave \to1x2x4\r\n" + lines);
  platform::MemoryClipboard clipboard;
  CopyOrderToClipboard(OrderCopy::SeenPart, r, "a.fits", false, clipboard);
  EXPECT_EQ(clipboard.text(), lines);
}

TEST(OrderClipboard, PixelCopyOfPixelsTenToTwelve) {
  std::vector<double> flux(20, 1.0);
  flux[9] = 0.5;
  flux[10] = 2.25;
  flux[11] = 1234567;
  const SpectrumRecord r = Shown(flux, 10, 12);
  EXPECT_EQ(SeenPartPixelsText(r, "b.fits", false), "10\t.5\r\n11\t2.25\r\n12\t1234567\r\n");
  // The header still says "wave " and carries the shown range as stored.
  SpectrumRecord half = r;
  half.ViewFirstPixel = 9.5;
  // (pixel round(9.5) = 10, halves to even)
  EXPECT_EQ(SeenPartPixelsText(half, "b.fits", true),
            "b.fits\tHD 12345  \r\nA \t y \r\nwave \to1x9.5x12\r\n10\t.5\r\n11\t2.25\r\n12\t1234567\r\n");
}

TEST(OrderClipboard, WholeOrderLeavesOutTheFlatPaddingButItsInnermostPixel) {
  const SpectrumRecord r = Shown({0, 0, 0, 5, 6, 2.5, 0, 0}, 1, 8);
  EXPECT_EQ(WholeOrderText(r, "c.fits", true),
            "c.fits\tHD 12345  \r\nA \t y \r\nwave \to1x3x7\r\n"
            "5000.10000\t0\r\n5000.15000\t5\r\n5000.20000\t6\r\n5000.25000\t2.5\r\n5000.30000\t0\r\n");
  // A constant order has no edges: all of it is copied.
  const SpectrumRecord flat = Shown({3, 3, 3}, 1, 3);
  EXPECT_EQ(WholeOrderText(flat, "c.fits", false), "5000.00000\t3\r\n5000.05000\t3\r\n5000.10000\t3\r\n");
}

struct PasteCase {
  const char* name;
  double target_lambda0;
  int target_pixels;
  PasteOutcome outcome;
  std::vector<float> flux_after;  // the target's flux afterwards
};

TEST(OrderClipboard, PasteArrayByTheOverlapRules) {
  // The copied rows: pixels 3..5 of a window at 5000.00 + 0.05 (p - 1), i.e. 5000.10, 5000.15, 5000.20 A.
  const SpectrumRecord source = Shown({1, 2, 30, 40, 50, 6}, 3, 5);
  OrderArrayClipboard array;
  CopyOrderArray(source, array);
  ASSERT_EQ(array.rows(), 3u);
  EXPECT_EQ(array.wavelength[0], 50001000.0f);
  EXPECT_EQ(array.flux[2], 50.0f);
  const std::vector<PasteCase> cases = {
      // The same grid: pixels 3..5 take the rows.
      {"same grid", 5000.0, 6, PasteOutcome::Pasted, {0, 0, 30, 40, 50, 0}},
      // An order ending at 5000.15: only rows strictly below its last wavelength are used (row 1 into pixel 4).
      {"order ends inside", 4999.95, 5, PasteOutcome::Pasted, {0, 0, 0, 30, 0}},
      // An order starting at 5000.15: rows from the first above its first wavelength (row 3 at 5000.20), pasted
      // from the last pixel not above it (pixel 2) up to the pixel before the first one beyond the last row.
      {"order starts inside", 5000.15, 6, PasteOutcome::Pasted, {0, 50, 0, 0, 0, 0}},
      {"disjoint", 6000.0, 6, PasteOutcome::OutOfRange, {0, 0, 0, 0, 0, 0}},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpectrumRecord target = Shown(std::vector<double>(static_cast<std::size_t>(c.target_pixels), 0.0), 1,
                                  c.target_pixels, c.target_lambda0);
    const SpectrumRecord before = target;
    EXPECT_EQ(PasteOrderArray(target, array), c.outcome);
    bool changed = false;
    for (int p = 1; p <= c.target_pixels; ++p) {
      EXPECT_EQ(target.Flux(p, 1), c.flux_after[static_cast<std::size_t>(p - 1)]) << "pixel " << p;
      changed = changed || target.Flux(p, 1) != before.Flux(p, 1);
    }
    // A changed pixel makes the order differ from its file.
    EXPECT_EQ(target.SavedFlags[1], changed ? 0 : -1);
  }
}

}  // namespace
}  // namespace telk::specbench
