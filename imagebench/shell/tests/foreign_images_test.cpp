// FITS files written by astropy opened as telk95 opens a file named on its command line, on the real header layer,
// FITS reader and image view: each is either shown with the values astropy reads (BSCALE, BZERO and BLANK applied,
// NaN and +-inf kept; to the last bits of astropy's single-precision scaling), or refused with one message that names the file and says what it holds, and then no image is shown.
#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/fitsheader_access.hpp"
#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/log2_table.hpp"
#include "imagebench/shell/wb_image_display.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

struct ForeignImage {
  const char* file;
  // The message after "<path>: " when the file is refused; nullptr when it is shown.
  const char* refusal;
  int naxis1 = 0;
  int naxis2 = 0;
};

const ForeignImage kForeignImages[] = {
    {"scaled16.fits", nullptr, 40, 30},
    {"scaled8.fits", nullptr, 40, 30},
    {"scaled32.fits", nullptr, 40, 30},
    {"uint16.fits", nullptr, 40, 30},
    {"nan32.fits", nullptr, 40, 30},
    {"nan64.fits", nullptr, 40, 30},
    {"blank16.fits", nullptr, 40, 30},
    {"checksum16.fits", nullptr, 40, 30},
    {"checksum32f.fits", nullptr, 40, 30},
    {"commentary.fits", nullptr, 40, 30},
    {"extensions.fits",
     "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 IMAGE 'SCI' 20 x "
     "10, 2 IMAGE 'UNS' 20 x 10, 3 IMAGE 'NONE' without data, 4 BINTABLE 'BTAB' (a table), 5 TABLE 'ATAB' (a "
     "table), 6 tile-compressed image 'COMP' 20 x 10, 7 IMAGE 'FLT' 20 x 10"},
    {"table.fits",
     "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 BINTABLE 'BTAB' "
     "(a table)"},
    {"compressed.fits",
     "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 tile-compressed "
     "image 'COMPRESSED_IMAGE' 20 x 10"},
    {"groups.fits", "random groups (GROUPS = T, NAXIS1 = 0), not an image"},
    {"header_only.fits", "a header without data (NAXIS = 0) and without extensions: there is nothing to show"},
    {"one_pixel.fits", nullptr, 1, 1},
    {"zero_axis.fits", "NAXIS1 = 0: no pixels"},
    {"spectrum1d.fits", nullptr, 200, 1},
    {"image_wcs.fits", nullptr, 60, 40},
    {"edge36.fits", nullptr, 40, 30},
    {"edge37.fits", nullptr, 40, 30},
    {"edge72.fits", nullptr, 40, 30},
    {"edge73.fits", nullptr, 40, 30},
    {"continue.fits", nullptr, 40, 30},
    {"sci_err.fits", nullptr, 40, 30},
    {"inf32.fits", nullptr, 40, 30},
    {"inf64.fits", nullptr, 40, 30},
};

TEST(ForeignImages, ShownAsAstropyReadsThemOrRefusedWithFileAndReason) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const telk::testing::RunResult made = telk::testing::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const telk::testing::RunResult values = telk::testing::write_astropy_primary_values(dir.path());
  ASSERT_EQ(values.exit_code, 0) << values.err;

  for (const ForeignImage& row : kForeignImages) {
    SCOPED_TRACE(row.file);
    const std::filesystem::path path = dir / row.file;
    platform::ScriptedDialogs dialogs;
    // A question left unanswered (the offer to load a file without a header) is answered No.
    dialogs.set_default_answer(platform::Answer::No);
    FitsModule module([&](std::string_view text) { dialogs.message(std::string(text)); });
    FitsHeaderAccess headers(module);
    WorkbenchSettings settings;
    settings.ini_path = dir / "telk.ini";
    WbImageDisplay display(dialogs, settings);
    display.configure(make_log2_table());
    ImageSession session(dialogs, headers, display, settings);
    int shown = 0;
    session.on_image_read = [&] { ++shown; };
    session.load_from_command_line(path.string());
    if (row.refusal != nullptr) {
      EXPECT_EQ(dialogs.texts(), std::vector<std::string>{path.string() + ": " + row.refusal});
      EXPECT_EQ(shown, 0);
      EXPECT_FALSE(session.loaded());
      EXPECT_EQ(display.naxis1(), 0);
      continue;
    }
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
    ASSERT_EQ(shown, 1);
    ASSERT_EQ(display.naxis1(), row.naxis1);
    ASSERT_EQ(display.naxis2(), row.naxis2);
    const std::vector<float> want = telk::testing::astropy_primary_values(path);
    ASSERT_EQ(want.size(), static_cast<size_t>(row.naxis1) * static_cast<size_t>(row.naxis2));
    for (int r = 1; r <= row.naxis2; ++r)
      for (int c = 1; c <= row.naxis1; ++c) {
        const float w = want[static_cast<size_t>((r - 1) * row.naxis1 + c - 1)];
        const float got = display.pixel(c, r);
        if (std::isnan(w)) {
          ASSERT_TRUE(std::isnan(got)) << "column " << c << ", row " << r << ": " << got;
          continue;
        }
        if (std::isinf(w)) {  // +-inf of a -32 or -64 frame kept as it is
          ASSERT_EQ(got, w) << "column " << c << ", row " << r;
          continue;
        }
        // astropy scales 8- and 16-bit integers in single precision (two roundings), the reader in double
        // precision (one): they may differ by the last bit or two of astropy's value.
        const float ulp = std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
        ASSERT_LE(std::fabs(got - w), 2 * ulp) << "column " << c << ", row " << r << ": " << got << " for " << w;
      }
  }
}

// File > Load Image on a file of random groups: a click shows in the header box what the file holds (no message
// box while browsing); Load says it once and the dialog stays open; Cancel leaves no image.
TEST(ForeignImages, LoadDialogSaysWhatAFileWithoutAnImageHolds) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const telk::testing::RunResult made = telk::testing::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string refusal =
      (dir / "groups.fits").string() + ": random groups (GROUPS = T, NAXIS1 = 0), not an image";
  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::No);
  FitsModule module([&](std::string_view text) { dialogs.message(std::string(text)); });
  FitsHeaderAccess headers(module);
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  settings.DefaultPath = dir.path().string() + "/";
  WbImageDisplay display(dialogs, settings);
  display.configure(make_log2_table());
  ImageSession session(dialogs, headers, display, settings);
  int shown = 0;
  session.on_image_read = [&] { ++shown; };
  session.run_load_dialog = [&](LoadDialog& d) {
    d.set_pattern("groups.fits");
    ASSERT_EQ(d.files(), std::vector<std::string>{"groups.fits"});
    d.click(0);
    EXPECT_EQ(d.header_text(), refusal);
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_FALSE(d.load());
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{refusal});
    d.cancel();
  };
  session.load_image();
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(session.loaded());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{refusal});
}

}  // namespace
}  // namespace telk::imagebench
#endif
