// The median and Savitzky-Golay smoothing of an order of an echelle spectrum that IRAF made and extracted: the
// running median against IRAF's images.imfilter.median (a window of 5 x 1), the Savitzky-Golay interior against
// scipy's weights on the data as astropy reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/processing/savgol_window.hpp"
#include "specbench/processing/smoothing_commands.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Each test works on its own scratch copy of one IRAF-made spectrum, loaded into a slot with order
// 25 current and the full pixel range in view. The peer tool first computes its reference from the
// file on disk; then the command under test smooths the loaded record in memory, and the two are
// compared pixel by pixel. Flux counts pixels from 1 and the reference vectors from 0, hence the
// index shifts in the loops.
constexpr int16_t kOrder = 25;

class IrafOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    const auto& made = telk::testing::iraf_echelle_spectrum();
    ASSERT_FALSE(made.path.empty()) << made.run.out << made.run.err;
    std::filesystem::copy_file(made.path, dir / "ech.ec.fits");
    slot = spectra.append_slot();
    SpectrumLoadContext context;
    ASSERT_TRUE(LoadFitsSpectrum(spectra, slot, dir / "ech.ec.fits", context));
    SpectrumRecord& r = spectra.record(slot);
    // Neither smoothing call is passed an order, so the record must already name the one the tests
    // read back.
    r.CurrentOrder = kOrder;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = r.PixelCount;
    r.ContinuumLevel = 1.0;
  }
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
};

TEST_F(IrafOrder, MedianEqualsIrafMedianFilterInside) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  auto run = telk::testing::run_iraf("images\nimfilter\nmedian ech.ec med xwindow=5 ywindow=1 boundary=nearest",
                                     dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // IRAF's output read whole by astropy (listpixels would print the values to a few digits only).
  auto py = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\n"
      "print(' '.join('%.9g' % v for v in fits.getdata(sys.argv[1])[int(sys.argv[2]) - 1]))\n",
      {(dir / "med.fits").string(), std::to_string(kOrder)});
  ASSERT_EQ(py.exit_code, 0) << py.err << run.out;
  const std::vector<double> iraf = fixtures::Numbers(py.out);
  SpectrumRecord& r = spectra.record(slot);
  ASSERT_EQ(iraf.size(), static_cast<std::size_t>(r.PixelCount)) << run.out;
  // The typed 4 has to give the same result as IRAF's window of 5 pixels, i - 2 to i + 2.
  dialogs.answer_text("4");
  std::vector<double> curve;
  ASSERT_TRUE(MedianSmoothingCommand(r, dialogs, dir / "telk-fits.ini", curve));
  int compared = 0;
  // Pixel 3 is the first whose window (1 to 5) lies inside the order and PixelCount - 2 the last,
  // so IRAF's boundary setting plays no part. Exact equality holds because the median of five
  // values is one of them, and nine digits restore a float.
  for (int i = 3; i <= r.PixelCount - 2; ++i, ++compared)
    ASSERT_EQ(r.Flux(i, kOrder), static_cast<float>(iraf[i - 1])) << i;
  EXPECT_EQ(compared, r.PixelCount - 4);
}

TEST_F(IrafOrder, SavitzkyGolayEqualsScipyOnTheIrafOrder) {
  TELK_REQUIRE_PYTHON_MODULE("scipy, astropy");
  auto py = telk::testing::run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\nfrom scipy.signal import savgol_coeffs\n"
      "x = fits.getdata(sys.argv[1])[int(sys.argv[2]) - 1].astype(float)\n"
      "c = savgol_coeffs(13, 5, pos=6, use='dot')\n"
      "print(' '.join(repr(float(np.dot(c, x[j - 6:j + 7]))) for j in range(6, len(x) - 6)))\n",
      {(dir / "ech.ec.fits").string(), std::to_string(kOrder)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> want = fixtures::Numbers(py.out);
  SpectrumRecord& r = spectra.record(slot);
  // The script's j runs from 6 to len - 7, which drops six pixels at each end.
  ASSERT_EQ(want.size(), static_cast<std::size_t>(r.PixelCount - 12));
  // Copied before apply, which overwrites the flux in place; the pointer range needs an order's
  // pixels to be contiguous.
  const std::vector<float> before(&r.Flux(1, kOrder), &r.Flux(1, kOrder) + r.PixelCount);
  const std::vector<float> next(&r.Flux(1, kOrder + 1), &r.Flux(1, kOrder + 1) + r.PixelCount);
  // Six pixels left, six right and degree 5 match savgol_coeffs(13, 5, pos=6), since 6 + 1 + 6 =
  // 13.
  SavGolWindow window(spectra, slot, dialogs, dir / "telk-fits.ini");  // the defaults 6, 6, 5
  ASSERT_TRUE(window.apply(false));
  for (int p = 1; p <= r.PixelCount; ++p) {
    // The outer six pixels lack a full window and must keep their input values exactly.
    if (p <= 6 || p > r.PixelCount - 6) {
      ASSERT_EQ(r.Flux(p, kOrder), before[p - 1]) << p;
    } else {
      // want[0] belongs to pixel 7 (j = 6 in the script). The tolerance is relative plus a small
      // absolute part: 0.021 for a value of 20000.
      ASSERT_NEAR(r.Flux(p, kOrder), want[p - 7], 1e-6 * std::abs(want[p - 7]) + 1e-3) << p;
    }
  }
  EXPECT_TRUE(std::equal(next.begin(), next.end(), &r.Flux(1, kOrder + 1))) << "the next order is untouched";
}

}  // namespace
}  // namespace telk::specbench
