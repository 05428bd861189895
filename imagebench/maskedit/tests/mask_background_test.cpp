// The background fit across the orders at the cross cut (Frame2): settings, INI writes and the fitted curve
// against a known smooth background.
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "common/fits_card.hpp"
#include "imagebench/fitsheader/tests/peer_checks.hpp"
#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "platform/profile.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

double sky(int x, int r) { return 40.0 + 0.15 * r + 4e-4 * r * r + 0.01 * x; }

TEST(MaskEditorBackground, FitCurrentFollowsAKnownBackground) {
  struct Case {
    int option;
    const char* method;
    const char* chunks;
    const char* iters;
    const char* chunks_shown;
    const char* iters_shown;
  } cases[] = {{9, "POLY3", "3", "0", "3", "1"}, {1, "SPLINEAPPROACH", "1", "2", "2", "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EditorFixture f(200, 230, {40, 80, 120, 160, 200}, 0.0);
    for (int x = 1; x <= 200; ++x)
      for (int r = 1; r <= 230; ++r) f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) += static_cast<float>(sky(x, r) - 10.0);
    for (int r = 1; r <= 230; ++r) f.cut.image_column[static_cast<std::size_t>(r - 1)] = f.image(100, static_cast<std::size_t>(r));
    MaskEditor& e = f.open();
    e.menu_fit_background();
    EXPECT_EQ(e.state().ToolMode, kModeFitBackground);
    EXPECT_TRUE(e.ui().frame2_visible);
    EXPECT_FALSE(e.ui().menu_enabled);
    e.click_option(c.option);
    e.click_option(5);  // median
    e.background_fit_current(c.chunks, c.iters);
    EXPECT_TRUE(f.dialogs.records().empty());
    EXPECT_EQ(e.state().ToolMode, kModeEdit);
    EXPECT_FALSE(e.ui().frame2_visible);
    EXPECT_TRUE(e.ui().menu_enabled);
    EXPECT_EQ(e.ui().text3, c.chunks_shown);
    EXPECT_EQ(e.ui().text4, c.iters_shown);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "Extraction", "MethodOfyFit", ""), c.method);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "SplineDeg_L", ""), c.chunks_shown);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "MaxIt", ""), c.iters_shown);
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "SearchMinMethod", ""), "MEDIAN");
    EXPECT_EQ(e.state().YCutKnotCount, 10);  // two zones of five orders
    // Between the outermost zones the background is the known one to 1 %.
    for (int r = 40 - 9; r <= 200 + 9; ++r)
      EXPECT_NEAR(f.cut.work[static_cast<std::size_t>(r - 1)], sky(100, r), 0.01 * sky(100, r)) << r;
  }
}

TEST(MaskEditorBackground, QuitAndReopen) {
  EditorFixture f(100, 120, {30, 60, 90});
  MaskEditor& e = f.open();
  e.menu_fit_background();
  e.background_quit();
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
  EXPECT_FALSE(e.ui().frame2_visible);
  EXPECT_TRUE(e.ui().menu_enabled);
  EXPECT_TRUE(f.cut.work.empty() || f.cut.work[50] == 0.0F);
  // Too few points for the fit: a message, the background stays zero.
  e.menu_fit_background();
  for (int x = 1; x <= 100; ++x)
    for (int k = 1; k <= 3; ++k)
      for (int j : {1, 2, 6, 7}) f.table.at(x, k, j) = -50.0F;
  e.click_option(1);
  f.dialogs.answer(platform::Answer::OK);
  e.background_fit_current("5", "1");
  ASSERT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_NE(f.dialogs.texts()[0].find("could not be fitted"), std::string::npos);
  EXPECT_EQ(f.cut.work[50], 0.0F);
}

}  // namespace
}  // namespace telk::maskedit

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

// "Gapless Fit Image && Save" on a noiseless frame with a known smooth background: the background image agrees
// with it to 1 % between the outermost zones, sub + bckg = image (astropy), fitsverify accepts both files, and the
// files carry the record of the fit.
TEST(MaskEditorBackground, GaplessFitWritesTheTwoImages) {
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  TELK_REQUIRE_PEER("fitsverify");
  struct Case {
    int option;
    const char* record;
  } cases[] = {{9, "POLY3 X1=0 X2=0"}, {1, "SPLINEAPPROACH ORD=3 ITER=1 X1=0 X2=0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EditorFixture f(120, 230, {40, 80, 120, 160, 200}, 0.02);
    for (int x = 1; x <= 120; ++x)
      for (int r = 1; r <= 230; ++r)
        f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) += static_cast<float>(sky(x, r) - 10.0);
    // The image on disk (astropy writes it, rows of the file = rows here).
    std::string raw(f.image.size() * sizeof(float), '\0');
    std::memcpy(raw.data(), f.image.data(), raw.size());
    telk::testing::write_file(f.dir / "star.raw", raw);
    auto made = telk::testing::run_python(
        "import sys, numpy as np\nfrom astropy.io import fits\n"
        "d = np.fromfile(sys.argv[1], dtype='<f4').reshape(230, 120)\n"
        "h = fits.Header(); h['OBJECT'] = 'HD 1234'\n"
        "fits.PrimaryHDU(d.astype('>f4'), header=h).writeto(sys.argv[2], overwrite=True)\n"
        "print(len(fits.getheader(sys.argv[2]).tostring()))\n",
        {(f.dir / "star.raw").string(), (f.dir / "star.fits").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The header length and OBJECT the load gives.
    f.adjust = [&](MaskEditorContext& ctx) {
      ctx.header_length = std::stoi(made.out);
      ctx.object = "HD_1234";
    };
    MaskEditor& ed = f.open();
    ed.menu_fit_background();
    ed.click_option(c.option);
    ed.click_option(5);
    f.dialogs.answer_path(f.dir / "star_sub.fits");
    ed.background_gapless_save("3", "1");
    ASSERT_EQ(f.dialogs.records().size(), 1u) << f.dialogs.texts().back();
    const platform::DialogRecord& d = f.dialogs.records()[0];
    EXPECT_EQ(d.default_text, (f.dir / "star_sub.fits").string());
    EXPECT_EQ(d.filter, "All Files (*.*)|*.*| real*4 FITS file (*.fits)|*.fits");
    EXPECT_EQ(d.filter_index, 2);
    EXPECT_EQ(ed.state().ToolMode, kModeFitBackground);
    auto check = telk::testing::run_python(
        "import sys, warnings, numpy as np\nfrom astropy.io import fits\nwarnings.simplefilter('ignore')\n"
        "img = fits.getdata(sys.argv[1]).astype(np.float64)\n"
        "sub = fits.getdata(sys.argv[2]).astype(np.float64); bck = fits.getdata(sys.argv[3]).astype(np.float64)\n"
        "hb = fits.getheader(sys.argv[3]); hs = fits.getheader(sys.argv[2])\n"
        "r = np.arange(1, 231)[:, None]; x = np.arange(1, 121)[None, :]\n"
        "sky = 40.0 + 0.15 * r + 4e-4 * r * r + 0.01 * x\n"
        "band = slice(40 - 9 - 1 + 3, 200 + 9 + 3)\n"
        "print(np.max(np.abs(sub + bck - img)), np.max(np.abs(bck[band] / sky[band] - 1)))\n"
        "print(hb['OBJECT'], hs['OBJECT'], img.shape == bck.shape == sub.shape)\n",
        {(f.dir / "star.fits").string(), (f.dir / "star_sub.fits").string(), (f.dir / "star_sub_bckg.fits").string()});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    std::istringstream out(check.out);
    double sum_error = 1, rel_error = 1;
    out >> sum_error >> rel_error;
    EXPECT_LT(sum_error, 1e-3);  // float rounding of values near 100
    EXPECT_LT(rel_error, 0.01);
    std::string rest;
    std::getline(out, rest);
    std::getline(out, rest);
    EXPECT_EQ(rest, "     BCKGR    HD_1234 True");  // the writer's OBJECT cards, as astropy reads them
    for (const char* name : {"star_sub.fits", "star_sub_bckg.fits"}) {
      const std::string bytes = telk::testing::read_file(f.dir / name);
      EXPECT_NE(bytes.find(std::string("TELK-REMOVEBACKGR= '") + c.record + "'"), std::string::npos) << name;
      EXPECT_NE(bytes.find("TELK-EXTRACT-MODE= 'BCKGR-RMV-ONLY'"), std::string::npos) << name;
      // Nothing but the suite's long keywords and the writer's partial WCS cards.
      imagebench::testing::expect_fitsverify_clean(f.dir / name, {imagebench::testing::missing_wcs_warning("CRPIX", 2),
                                                                  imagebench::testing::missing_wcs_warning("CRVAL", 2)});
    }
  }
}

// The two frames replace spectra that named FDS files beside them: a frame is no spectrum, so each FDS file is kept
// aside under ".old" (as the extraction keeps it beside its background images), never left for a reader to pair
// with the frame, never deleted.
TEST(MaskEditorBackground, GaplessSaveOverSpectraKeepsTheirFdsFilesAside) {
  EditorFixture f(60, 120, {30, 60, 90});
  std::map<std::string, std::string> spectra;
  for (const char* stem : {"star_sub", "star_sub_bckg"}) {
    const std::string name(stem);
    spectra[name] = telk::testing::float_image(8, 2, [](int p, int o) { return static_cast<float>(p + o); },
                                               {"TELK-FDS-FILE= '" + name + ".fds'"});
    telk::testing::write_file(f.dir / (name + ".fits"), spectra[name]);
    telk::testing::write_file(f.dir / (name + ".fds"), name + " wavelengths");
  }
  MaskEditor& e = f.open();
  e.menu_fit_background();
  e.click_option(9);
  f.dialogs.answer_path(f.dir / "star_sub.fits");
  e.background_gapless_save("3", "1");
  ASSERT_EQ(f.dialogs.records().size(), 1u) << f.dialogs.transcript();
  for (const char* stem : {"star_sub", "star_sub_bckg"}) {
    SCOPED_TRACE(stem);
    const std::string name(stem);
    const std::string frame = telk::testing::read_file(f.dir / (name + ".fits"));
    EXPECT_NE(frame, spectra[name]);
    EXPECT_NE(frame.find(fits::pad_card("NAXIS1  =                   60          / # pixels/axis")), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(f.dir / (name + ".fds")));
    EXPECT_EQ(telk::testing::read_file(f.dir / (name + ".fds.old")), name + " wavelengths");
  }
}

// The background is written before the subtracted image: when the subtracted image cannot be written (its name
// taken by a folder), the message names the background as written and the image as not; when the background cannot
// be, nothing is written and the message names it alone.
TEST(MaskEditorBackground, GaplessSaveWrittenInPartNamesWhatWasWritten) {
  struct Case {
    const char* blocked;  // a folder under the name of this output
    const char* written;  // the output written, or ""
  };
  for (const Case& c : {Case{"star_sub.fits", "star_sub_bckg.fits"}, Case{"star_sub_bckg.fits", ""}}) {
    SCOPED_TRACE(c.blocked);
    EditorFixture f(60, 120, {30, 60, 90});
    std::filesystem::create_directory(f.dir / c.blocked);
    MaskEditor& e = f.open();
    e.menu_fit_background();
    e.click_option(9);
    f.dialogs.answer_path(f.dir / "star_sub.fits");
    f.dialogs.answer(platform::Answer::OK);
    e.background_gapless_save("3", "1");
    const std::string blocked = (f.dir / c.blocked).string();
    const std::string expected =
        std::string(c.written).empty()
            ? "The file " + blocked + " could not be written."
            : "The file " + (f.dir / c.written).string() + " was written; the file " + blocked + " could not be written.";
    EXPECT_EQ(f.dialogs.texts().back(), expected) << f.dialogs.transcript();
    for (const char* name : {"star_sub.fits", "star_sub_bckg.fits"})
      EXPECT_EQ(std::filesystem::is_regular_file(f.dir / name), std::string(name) == c.written) << name;
  }
}

// Cancelled: nothing written; a folder that does not exist: a message naming the file.
TEST(MaskEditorBackground, GaplessCancelAndWriteFailure) {
  EditorFixture f(60, 120, {30, 60, 90});
  MaskEditor& e = f.open();
  e.menu_fit_background();
  f.dialogs.answer_cancel();
  e.background_gapless_save("3", "1");
  EXPECT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.path()) || !std::filesystem::exists(f.dir / "star_sub.fits"));
  f.dialogs.answer_path(f.dir / "missing" / "out.fits");
  f.dialogs.answer(platform::Answer::OK);
  e.background_gapless_save("3", "1");
  ASSERT_EQ(f.dialogs.records().size(), 3u);
  EXPECT_EQ(f.dialogs.records()[2].text, "The file " + (f.dir / "missing" / "out_bckg.fits").string() + " could not be written.");
}

// An image rotated at load: both files lie like the file on disk (NAXIS1 = the rows in memory), and the cuts use the
// column alone.
TEST(MaskEditorBackground, GaplessRotatedImageKeepsTheFileLayout) {
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  EditorFixture f(50, 120, {30, 60, 90}, 0.0);
  for (int x = 1; x <= 50; ++x)
    for (int r = 1; r <= 120; ++r) f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) += static_cast<float>(x);
  f.adjust = [](MaskEditorContext& c) { c.rotated = true; };
  MaskEditor& e = f.open();
  e.menu_fit_background();
  e.click_option(9);
  f.dialogs.answer_path(f.dir / "star_sub.fits");
  e.background_gapless_save("3", "1");
  std::string raw(f.image.size() * sizeof(float), '\0');
  std::memcpy(raw.data(), f.image.data(), raw.size());
  telk::testing::write_file(f.dir / "mem.raw", raw);
  auto check = telk::testing::run_python(
      "import sys, warnings, numpy as np\nfrom astropy.io import fits\nwarnings.simplefilter('ignore')\n"
      "mem = np.fromfile(sys.argv[1], dtype='<f4').reshape(120, 50)\n"
      "sub = fits.getdata(sys.argv[2]).astype(float); bck = fits.getdata(sys.argv[3]).astype(float)\n"
      "print(sub.shape, bck.shape, np.max(np.abs(sub + bck - mem.T)))\n",
      {(f.dir / "mem.raw").string(), (f.dir / "star_sub.fits").string(), (f.dir / "star_sub_bckg.fits").string()});
  ASSERT_EQ(check.exit_code, 0) << check.err;
  std::istringstream out(check.out);
  std::string a, b, c, d;
  double err = 1;
  out >> a >> b >> c >> d >> err;
  EXPECT_EQ(a + b, "(50,120)");
  EXPECT_EQ(c + d, "(50,120)");
  EXPECT_LT(err, 1e-3);
}

}  // namespace
}  // namespace telk::maskedit
