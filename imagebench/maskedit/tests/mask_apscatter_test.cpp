// IRAF as the judge of the editor's background across the orders: on a noiseless frame with a known smooth
// scattered-light surface, apscatter (a cubic Legendre across the dispersion, no clipping, no smoothing along it,
// through our saved aperture database) and our "Gapless Fit Image && Save" with "Plnm3or2" agree to 1 % between
// the outermost zones.
#include <cmath>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

// Quadratic in r, so a cubic across the orders can follow it exactly; surface(80, 120) = 40 + 18 +
// 5.76 + 0.8 + 0.192 = 64.752. The `truth` expression in the last Python script repeats this
// formula, so change both together.
double surface(int x, int r) { return 40.0 + 0.15 * r + 4e-4 * r * r + 0.01 * x + 2e-5 * x * r; }

// The mask has to be saved before IRAF runs: finding, recentring, resizing and tracing are all
// switched off there, so apscatter depends on the apertures in the saved database.
TEST(MaskEditorIraf, ApscatterAgreesWithTheGaplessBackground) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  EditorFixture f(160, 230, {40, 80, 120, 160, 200}, 0.02);
  // The fixture fills the image with 10, so adding surface - 10 leaves the orders standing on the
  // surface itself.
  for (int x = 1; x <= 160; ++x)
    for (int r = 1; r <= 230; ++r)
      f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) += static_cast<float>(surface(x, r) - 10.0);
  // The bytes go out in memory order with x running fastest, which is what reshape(230, 160)
  // expects.
  std::string raw(f.image.size() * sizeof(float), '\0');
  std::memcpy(raw.data(), f.image.data(), raw.size());
  telk::testing::write_file(f.dir / "frame.raw", raw);
  auto made = telk::testing::run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "d = np.fromfile(sys.argv[1], dtype='<f4').reshape(230, 160)\n"
      "h = fits.Header(); h['DISPAXIS'] = 1\n"
      "fits.PrimaryHDU(d.astype('>f4'), header=h).writeto(sys.argv[2], overwrite=True)\n"
      "print(len(fits.getheader(sys.argv[2]).tostring()))\n",
      {(f.dir / "frame.raw").string(), (f.dir / "star.fits").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Must be set before open(), which calls it while building the context. The number is the header
  // length printed by the script above.
  f.adjust = [&](MaskEditorContext& c) { c.header_length = std::stoi(made.out); };
  MaskEditor& e = f.open();
  // The mask saved as the frame's database.
  e.menu_save_iraf();
  e.fit_dialog_fit("3", "1");
  // Answers are queued before the click that raises the dialog; an unanswered dialog fails the
  // test.
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(6);
  ASSERT_FALSE(e.state().Modified) << f.dialogs.texts()[0];
  // Our background.
  e.menu_fit_background();
  e.click_option(9);
  e.click_option(5);
  f.dialogs.answer_path(f.dir / "star_sub.fits");
  e.background_gapless_save("3", "1");
  // The background's name comes from the answered path: star_sub.fits gives star_sub_bckg.fits.
  ASSERT_TRUE(std::filesystem::exists(f.dir / "star_sub_bckg.fits"));
  // IRAF's.
  auto run = telk::testing::run_iraf(
      "noao\ntwodspec\napextract\n"
      "apscat1.function = \"legendre\"\napscat1.order = 4\napscat1.niterate = 0\napscat1.sample = \"*\"\n"
      "apscat1.naverage = 1\napscat1.grow = 0.\n"
      "apscatter (\"star\", \"star_ir\", apertures=\"\", scatter=\"star_sc\", references=\"\", interactive=no, "
      "find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, subtract=yes, smooth=no, fitscatter=no, "
      "fitsmooth=no, line=INDEF, nsum=1, buffer=1.)\n",
      f.dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  ASSERT_TRUE(std::filesystem::exists(f.dir / "star_sc.fits")) << run.out << run.err;
  // The band keeps rows that lie between the outermost limits at every column. The lowest limit
  // climbs from 31 to 40 + 0.02 * 159 - 9 = 34.18, so the slice starts at index 34, row 35; the
  // highest is lowest at column 1, 200 + 9 = 209, the last row taken.
  auto cmp = telk::testing::run_python(
      "import sys, warnings, numpy as np\nfrom astropy.io import fits\nwarnings.simplefilter('ignore')\n"
      "ours = fits.getdata(sys.argv[1]).astype(float); iraf = fits.getdata(sys.argv[2]).astype(float)\n"
      "band = slice(40 - 9 + 4 - 1, 200 + 9)\n"
      "r = np.arange(1, 231)[:, None]; x = np.arange(1, 161)[None, :]\n"
      "truth = 40.0 + 0.15 * r + 4e-4 * r * r + 0.01 * x + 2e-5 * x * r\n"
      "print(np.max(np.abs(ours[band] / iraf[band] - 1)), np.max(np.abs(iraf[band] / truth[band] - 1)))\n",
      {(f.dir / "star_sub_bckg.fits").string(), (f.dir / "star_sc.fits").string()});
  ASSERT_EQ(cmp.exit_code, 0) << cmp.err;
  std::istringstream in(cmp.out);
  double ours_vs_iraf = 1, iraf_vs_truth = 1;
  in >> ours_vs_iraf >> iraf_vs_truth;
  EXPECT_LT(ours_vs_iraf, 0.01);
  // Checking IRAF against the known surface rules out both fits agreeing on a wrong background.
  EXPECT_LT(iraf_vs_truth, 0.01);
  RecordProperty("ours_vs_apscatter", std::to_string(ours_vs_iraf));
}

}  // namespace
}  // namespace telk::maskedit
