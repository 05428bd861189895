// telk20t's settings file: the keys it lacks, ContLevel and ZoomInPercent, SilentMode on by default.
#include <gtest/gtest.h>

#include "platform/profile.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Starts from a folder with no ini, so the first ReadSettings creates the file and its defaults
// can be read back through Profile. The same file is then edited and reread into a fresh
// SpectrumSettings for each row, and a read with the edition left at its default gives the
// contrast.
TEST(ClassicSettings, KeysOfTelk20tIni) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path ini = dir / "telk20t.ini";
  SpectrumSettings first;
  // Set before ReadSettings, because the edition decides which keys are written and read.
  first.edition = Edition::Classic;
  ASSERT_TRUE(ReadSettings(first, ini).ok());  // the first start writes the file
  EXPECT_TRUE(first.SilentMode);
  const platform::Profile written = platform::Profile::load(ini);
  EXPECT_EQ(written.get("Misc", "ContLevel"), "10000");
  EXPECT_EQ(written.get("Misc", "ZoomInPercent"), "True");
  for (const char* key : {"LSQsigmas", "LineMaskWidthKMS", "ExtendedClipboard"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(written.find("Misc", key).has_value());
  }
  struct Row {
    const char* stored;
    int32_t level;
  };
  // ContLevel is held between 10 and 1000000: a stored 5 reads as 10, 2000000 as 1000000, and
  // 25000 passes unchanged.
  for (const Row& r : {Row{"5", 10}, Row{"2000000", 1000000}, Row{"25000", 25000}}) {
    SCOPED_TRACE(r.stored);
    platform::Profile p = platform::Profile::load(ini);
    p.set("Misc", "ContLevel", r.stored);
    p.set("Misc", "ZoomInPercent", "False");
    // This key and DefaultLineMaskDir are planted by hand; a Classic read must ignore both even
    // when the file holds them.
    p.set("Misc", "ExtendedClipboard", "True");
    p.set("Path", "DefaultLineMaskDir", "/masks");
    ASSERT_TRUE(p.save().ok());
    SpectrumSettings s;
    s.edition = Edition::Classic;
    ASSERT_TRUE(ReadSettings(s, ini).ok());
    EXPECT_EQ(s.ContLevel, r.level);
    EXPECT_FALSE(s.ZoomInPercent);
    EXPECT_FALSE(s.ExtendedClipboard);
    EXPECT_EQ(s.DefaultLineMaskDir, "");
  }
  // telk-fits's file keeps its own keys and knows neither of telk20t's.
  SpectrumSettings t;
  ASSERT_TRUE(ReadSettings(t, dir / "telk-fits.ini").ok());
  const platform::Profile fits = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_TRUE(fits.find("Misc", "LSQsigmas").has_value());
  EXPECT_FALSE(fits.find("Misc", "ContLevel").has_value());
  EXPECT_FALSE(t.SilentMode);
}

}  // namespace
}  // namespace telk::specbench
