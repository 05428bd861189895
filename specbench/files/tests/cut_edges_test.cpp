// Replaying a cut-edges file on a spectrum in memory.
#include "specbench/files/cut_edges.hpp"

#include <gtest/gtest.h>

#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Replays cut records on an in-memory spectrum whose flux is 1000 x order + pixel, so an expected
// value shows which pixel a fill came from.
SpectrumRecord spectrum() {
  SpectrumRecord r;
  r.OrderCount = 3;
  r.PixelCount = 2048;
  r.Flux.resize(2048, 3, 0.0f);
  for (size_t k = 1; k <= 3; ++k)
    for (size_t j = 1; j <= 2048; ++j) r.Flux(j, k) = static_cast<float>(1000 * k + j);
  r.DividedFlags.assign(4, 0);
  r.SavedFlags.assign(4, -1);
  r.ContinuumLevel = 10000.4;
  return r;
}

TEST(CutEdges, CutsFromBothEndsAndOutOfRangeRecords) {
  telk::testing::ScratchDir dir;
  // A negative pixel cuts from the start through that pixel, a positive one from it to the end.
  // The records for pixel 2048, order 0 and order 4 are skipped and not counted.
  const std::string text = "3,-120,\"/data/star.200\"\r\n3, 1900,\"/data/star.200\"\n\n2,2048,\"x\"\n0,-5,\"x\"\n4,-5,\"x\"\n";
  telk::testing::write_file(dir / "a.cut", text);
  for (const bool divided : {false, true}) {
    SCOPED_TRACE(divided);
    SpectrumRecord r = spectrum();
    r.DividedFlags[3] = divided ? -1 : 0;
    EXPECT_EQ(ApplyCutEdgesFile(r, dir / "a.cut"), 2);
    // An undivided order is filled with the flux at the cut pixel, 3000 + 120 or 3000 + 1900; a
    // divided one takes ContinuumLevel as 10000.
    const float low = divided ? 10000.0f : 3120.0f, high = divided ? 10000.0f : 4900.0f;
    EXPECT_EQ(r.Flux(1, 3), low);
    EXPECT_EQ(r.Flux(120, 3), low);
    EXPECT_EQ(r.Flux(121, 3), 3121.0f);
    EXPECT_EQ(r.Flux(1899, 3), 4899.0f);
    EXPECT_EQ(r.Flux(1900, 3), high);
    EXPECT_EQ(r.Flux(2048, 3), high);
    EXPECT_EQ(r.Flux(2048, 2), 4048.0f);  // pixel 2048 of 2048 is passed over
    EXPECT_EQ(r.Flux(1, 1), 1001.0f);
    EXPECT_EQ(r.SavedFlags, (std::vector<int16_t>{-1, -1, -1, 0}));  // only order 3 was cut
  }
  telk::testing::write_file(dir / "empty.cut", "");
  // An empty file counts no cuts and is deleted by the call.
  SpectrumRecord r = spectrum();
  EXPECT_EQ(ApplyCutEdgesFile(r, dir / "empty.cut"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.cut"));
}

}  // namespace
}  // namespace telk::specbench
