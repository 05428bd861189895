// The load dialog and "Save Image as..." on the workbench's real header layer, with files written and read back
// by astropy.
#ifdef TELK_HAVE_FITSHEADER
#include "imagebench/shell/fitsheader_access.hpp"

#include <gtest/gtest.h>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/tests/shell_fakes.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::run_python;
using telk::testing::ScratchDir;
using testing::FakeDisplay;

// Takes an image along the whole path: astropy writes it, the load dialog reads its header, the
// display gets a request, save_as() writes a new file and astropy reads that one.
TEST(FitsHeaderAccess, LoadAndSaveThroughTheHeaderLayer) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  const std::string source = (dir / "star.fits").string();
  // 4 columns x 3 rows of 16-bit integers, BSCALE 1.5, BZERO 100, OBJECT Vega.
  auto made = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "h = fits.PrimaryHDU(np.arange(12, dtype='>i2').reshape(3, 4))\n"
      "h.header['BSCALE'] = 1.5\nh.header['BZERO'] = 100.0\nh.header['OBJECT'] = 'Vega'\n"
      "h.writeto(sys.argv[1], output_verify='ignore')\n",
      {source});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  platform::ScriptedDialogs dialogs;
  // The module's messages land in the same record as the session's, so the empty texts() after
  // saving covers both.
  FitsModule module([&](std::string_view text) { dialogs.message(std::string(text)); });
  FitsHeaderAccess headers(module);
  FakeDisplay display;
  // Values in memory: stored integer k at (column c, row r) is k = 4 (r - 1) + c - 1, scaled by the header.
  display.file_pixel = [](int c, int r) { return static_cast<float>((4 * (r - 1) + c - 1) * 1.5 + 100.0); };
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  settings.DefaultPath = dir.path().string() + "/";
  ImageSession session(dialogs, headers, display, settings);
  // Runs inside load_image(). A failed ASSERT here leaves only the lambda, so the size check on
  // display.requests after the call is what stops the test.
  session.run_load_dialog = [&](LoadDialog& d) {
    ASSERT_EQ(d.files(), std::vector<std::string>{"star.fits"});
    d.click(0);
    EXPECT_EQ(d.object_label(), "Vega");
    EXPECT_EQ(d.bitpix_text(), "16");
    EXPECT_EQ(d.bscale_text(), "1.5");
    EXPECT_EQ(d.bzero_text(), "100");
    EXPECT_EQ(d.header_length_text(), "2880");
    EXPECT_EQ(d.header_text().substr(0, 82),
              "SIMPLE  =                    T / conforms to FITS standard                      \r\n");
    EXPECT_TRUE(d.load());
  };
  session.load_image();
  ASSERT_EQ(display.requests.size(), 1u);
  EXPECT_EQ(display.requests[0].naxis1, 4);
  EXPECT_EQ(display.requests[0].naxis2, 3);
  EXPECT_EQ(display.requests[0].bscale, 1.5);
  EXPECT_EQ(display.requests[0].bzero, 100);
  EXPECT_EQ(session.caption(), source + " [Vega]");

  const auto out = dir / "saved.fits";
  // The path must be queued before save_as() asks for it.
  dialogs.answer_path(out);
  session.save_as();
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  // The header is printed before h.data is touched, because astropy removes BSCALE and BZERO from
  // the header once it has scaled the data.
  const auto py = run_python(
      "import sys\nfrom astropy.io import fits\nh = fits.open(sys.argv[1])[0]\n"
      "print(h.header['BITPIX'], h.header['BSCALE'], h.header['BZERO'], h.header['OBJECT'])\n"
      "print(' '.join('%g' % v for v in h.data.ravel()))\n",
      {out.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  // The file holds 32-bit floats with BSCALE and BZERO kept, so the stored numbers must be the
  // unscaled ones: the last pixel is 11, read as 11 * 1.5 + 100 = 116.5.
  EXPECT_EQ(py.out, "-32 1.5 100.0 Vega\n100 101.5 103 104.5 106 107.5 109 110.5 112 113.5 115 116.5\n");
  // One 2880-byte header block, then 12 floats of 4 bytes, 48 in all, filled up to a second block.
  EXPECT_EQ(read_file(out).size(), 5760u);
}

}  // namespace
}  // namespace telk::imagebench
#endif
