// The program window offscreen, files written by astropy named on its command line: one that holds no spectrum it
// reads is refused with one message naming the file and what it holds, and opens no spectrum window; a spectrum
// beside them opens its window.
#include <gtest/gtest.h>

#include "specbench/app/tests/program_window.hpp"
#include "tools/testsupport/foreign_fits.hpp"

namespace telk::specbench {
namespace {

class ForeignFilesWindow : public testing::ProgramWindow {};

TEST_F(ForeignFilesWindow, RefusedFilesOpenNoSpectrumWindow) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const auto made = telk::testing::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  start(Edition::Telk30);
  EXPECT_EQ(open({dir / "table.fits", dir / "zero_axis.fits", dir / "scaled16.fits"}), nullptr);
  EXPECT_TRUE(spectrum_windows().empty());
  EXPECT_EQ(records.open_count(), 0);
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{
                (dir / "table.fits").string() +
                    ": no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 "
                    "BINTABLE 'BTAB' (a table)",
                (dir / "zero_axis.fits").string() + ": NAXIS1 = 0: no pixels",
                (dir / "scaled16.fits").string() +
                    ": BITPIX = 16: spectra are read from 32-bit float arrays (BITPIX -32, or 32, which is converted "
                    "to it); it was not opened"}));

  dialogs.clear();
  ASSERT_NE(open({dir / "spectrum1d.fits"}), nullptr);
  EXPECT_EQ(spectrum_windows().size(), 1u);
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
}

}  // namespace
}  // namespace telk::specbench
