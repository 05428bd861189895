// The X title of Common window 1 between runs: "cw(1).xtitle", and the older "cw(ff).xtitle" when that is missing.
#include <gtest/gtest.h>

#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

TEST(CommonWindowSettings, XTitleKeys) {
  struct Case {
    const char* misc;
    const char* title;
  };
  const Case cases[] = {
      {"cw(ff).xtitle=Velocity (km/s)\r\n", "Velocity (km/s)"},
      {"cw(ff).xtitle=Velocity (km/s)\r\ncw(1).xtitle=Channel\r\n", "Channel"},
      {"", "Wavelength (A)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    telk::testing::ScratchDir dir;
    const auto ini = dir / kSettingsFileName;
    telk::testing::write_file(ini, std::string("[Misc]\r\n") + c.misc);
    SpectrumSettings s;
    ASSERT_TRUE(ReadSettings(s, ini));
    EXPECT_EQ(s.CommonXTitle, c.title);
  }
}

}  // namespace
}  // namespace telk::specbench
