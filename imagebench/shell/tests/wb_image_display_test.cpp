// The shell on the real header layer, FITS reader and image view: a frame written by astropy is loaded, shown,
// transposed, saved and read back by astropy.
#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
#include "imagebench/shell/wb_image_display.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/fitsheader_access.hpp"
#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/log2_table.hpp"
#include "imagebench/shell/main_window.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::run_python;
using telk::testing::ScratchDir;

TEST(WbImageDisplay, LoadShowTransposeAndSaveRoundTrip) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  const std::string source = (dir / "frame.fits").string();
  // 5 columns x 4 rows of unsigned 16-bit values stored with BZERO 32768.
  auto made = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "d = (np.arange(20, dtype=np.int64).reshape(4, 5) * 1500 + 7).astype(np.uint16)\n"
      "h = fits.PrimaryHDU(d)\nh.header['OBJECT'] = 'Vega'\nh.writeto(sys.argv[1])\n",
      {source});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  platform::ScriptedDialogs dialogs;
  FitsModule module([&](std::string_view text) { dialogs.message(std::string(text)); });
  FitsHeaderAccess headers(module);
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  WbImageDisplay display(dialogs, settings);
  display.configure(make_log2_table());
  ImageSession session(dialogs, headers, display, settings);

  for (bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotated" : "as is");
    session.run_load_dialog = [&](LoadDialog& d) {
      d.set_rotate(rotate);
      ASSERT_TRUE(d.load_path(source));
    };
    session.load_image();
    ASSERT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
    const LoadedImage& img = display.image();
    EXPECT_EQ(img.object, "Vega");
    EXPECT_EQ(img.mask_path, (dir / "frame.msk"));
    EXPECT_EQ(img.naxis1, rotate ? 4 : 5);
    EXPECT_EQ(img.naxis2, rotate ? 5 : 4);
    // Column 2, row 3 of the file: (3 - 1) * 5 + (2 - 1) = 11 -> 11 * 1500 + 7.
    EXPECT_EQ(rotate ? display.pixel(3, 2) : display.pixel(2, 3), 16507.0F);
    const QImage pic = display.picture();
    ASSERT_FALSE(pic.isNull());
    EXPECT_NE(pic.pixel(0, 0), pic.pixel(pic.width() / 2, pic.height() / 2));

    const auto out = dir / (rotate ? "rot.fits" : "plain.fits");
    dialogs.answer_path(out);
    session.save_as();
    ASSERT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
    const auto py = run_python(
        "import sys, numpy as np\nfrom astropy.io import fits\n"
        "a = fits.getdata(sys.argv[1]).astype(np.float64)\nb = fits.getdata(sys.argv[2]).astype(np.float64)\n"
        "h = fits.getheader(sys.argv[2])\n"
        "print(h['BITPIX'], h['NAXIS1'], h['NAXIS2'], h['BZERO'], a.shape == b.shape and bool((a == b).all()))\n",
        {source, out.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    EXPECT_EQ(py.out, "-32 5 4 32768 True\n");
  }

  // The palette commands of the view reach the settings that are written at the end.
  display.run("menuPaletteGray256");
  EXPECT_EQ(settings.palette, 1);
  EXPECT_EQ(display.checked("menuPaletteGray256"), true);
  EXPECT_EQ(display.enabled("menuReplot"), false);
}

// Steps the view cannot draw with (a hand-edited "Step-ByX=abc" reads as 0) take the default 1; a step of .5,
// which the settings can hold, is kept.
TEST(WbImageDisplay, UnusableStepsFromTheSettingsTakeTheDefault) {
  platform::ScriptedDialogs dialogs;
  WorkbenchSettings settings;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The picture: 16 / step rounded and padded up to a multiple of 8 wide, 6 / step rounded high.
  const struct {
    double given;
    double taken;
    int width;
    int height;
  } cases[] = {{0.0, 1.0, 16, 6}, {-2.0, 1.0, 16, 6}, {nan, 1.0, 16, 6},
               {inf, 1.0, 16, 6}, {0.5, 0.5, 32, 12}, {3.0, 3.0, 8, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    settings.step_x = c.given;
    settings.step_y = c.given;
    WbImageDisplay display(dialogs, settings);
    display.configure(make_log2_table());
    EXPECT_EQ(display.view().state().step_x, c.taken);
    EXPECT_EQ(display.view().state().step_y, c.taken);
    LoadedImage& image = display.image();
    image.path = "/data/frame.fits";
    image.naxis1 = 16;
    image.naxis2 = 6;
    image.pixels = Matrix<float>(16, 6);
    for (std::size_t k = 0; k < image.pixels.size(); ++k) image.pixels.data()[k] = static_cast<float>(k);
    display.render_whole();
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
    EXPECT_EQ(display.picture().width(), c.width);
    EXPECT_EQ(display.picture().height(), c.height);
  }
}

// After a new image is shown the box-shown flag is clear, so the next box the user starts does not first "remove"
// (draw in invert mode) a box that the new rendering has already wiped off the picture.
TEST(WbImageDisplay, RenderingANewImageLeavesNoBoxMarkedShown) {
  platform::ScriptedDialogs dialogs;
  WorkbenchSettings settings;
  WbImageDisplay display(dialogs, settings);
  display.configure(make_log2_table());
  LoadedImage& image = display.image();
  image.path = "/data/frame.fits";
  image.naxis1 = 16;
  image.naxis2 = 6;
  image.pixels = Matrix<float>(16, 6);
  for (std::size_t k = 0; k < image.pixels.size(); ++k) image.pixels.data()[k] = static_cast<float>(k);
  display.view().state().drawn_box = DrawnBox{2, 1, 9, 4};
  display.view().state().box_shown = true;
  display.render_whole();
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  EXPECT_FALSE(display.view().state().box_shown);
}

// "Load Config" gives the view the steps, the Log2 zero level and the palette number of the loaded file (its
// check marks and the picture stay); the view's next command does not write the old values back.
TEST(WbImageDisplay, LoadConfigReachesTheView) {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  FitsModule module([&](std::string_view text) { dialogs.message(std::string(text)); });
  FitsHeaderAccess headers(module);
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  WbImageDisplay display(dialogs, settings);
  display.configure(make_log2_table());
  ImageSession session(dialogs, headers, display, settings);
  MainWindowLogic window(dialogs, settings, session, display);
  window.load_window();
  telk::testing::write_file(settings.ini_path, "[Misc]\r\nStep-ByX=1\r\n");
  telk::testing::write_file(dir / "b.dcf",
                            "[Misc]\r\nStep-ByX=2\r\nStep-ByY=4\r\nShift-DZ=-7\r\n"
                            "Palette(1-BW;2-IBW;3-LOG)=1\r\n");
  dialogs.answer_path(dir / "b.dcf");
  ASSERT_TRUE(window.run("menuLoadConfig"));
  EXPECT_EQ(settings.step_x, 2);
  const ImageViewState& state = display.view().state();
  EXPECT_EQ(state.step_x, 2);
  EXPECT_EQ(state.step_y, 4);
  EXPECT_EQ(state.zero_level, -7);
  EXPECT_EQ(state.palette, PaletteNumber::Grey);
  EXPECT_EQ(display.checked("menuPaletteLog"), true);
  ASSERT_TRUE(window.run("menuReplot"));
  EXPECT_EQ(settings.step_x, 2);
  EXPECT_EQ(settings.step_y, 4);
  EXPECT_EQ(settings.shift_dz, -7);
  EXPECT_EQ(settings.palette, 1);
}

// Saved over its own file and read again: the real reader takes the file as it now is (32-bit floats behind the
// same header length, BZERO kept) and gives the values that were in memory.
TEST(WbImageDisplay, SavedOverItsOwnFileReadsBackUnchanged) {
  ScratchDir dir;
  const std::string path = (dir / "own.fits").string();
  std::string bytes;
  for (const char* c : {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
                        "NAXIS1  =                    3", "NAXIS2  =                    2",
                        "BZERO   =                32768", "END"}) {
    std::string card = c;
    card.resize(80, ' ');
    bytes += card;
  }
  bytes.resize(2880, ' ');
  // Stored 16-bit values 0, 1000, ..., 5000, big-endian; in memory 32768 more.
  for (int k = 0; k < 6; ++k) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(k * 1000));
    bytes.push_back(static_cast<char>(u >> 8));
    bytes.push_back(static_cast<char>(u & 0xFF));
  }
  bytes.resize(5760, '\0');
  telk::testing::write_file(path, bytes);

  platform::ScriptedDialogs dialogs;
  FitsModule module([&](std::string_view text) { dialogs.message(std::string(text)); });
  FitsHeaderAccess headers(module);
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  WbImageDisplay display(dialogs, settings);
  display.configure(make_log2_table());
  ImageSession session(dialogs, headers, display, settings);
  session.run_load_dialog = [&](LoadDialog& d) { ASSERT_TRUE(d.load_path(path)); };
  session.load_image();
  ASSERT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  EXPECT_EQ(display.pixel(3, 2), 37768.0F);
  dialogs.answer_path(path);
  session.save_as();
  session.reread();
  ASSERT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(display.pixel(c, r), 32768.0F + 1000.0F * static_cast<float>((r - 1) * 3 + c - 1));
}

// Files that promise more pixels than they hold: a FITS header over a short data unit, and a file without header
// whose typed sizes are larger than the file. Each is refused with a message; the image shown before stays in
// memory with all its facts, and saving it afterwards writes that image.
TEST(WbImageDisplay, TruncatedFilesAreRefusedAndTheShownImageStays) {
  ScratchDir dir;
  auto fits_bytes = [](int n1, int n2, int data_bytes) {
    std::string bytes;
    for (const std::string& c : {std::string("SIMPLE  =                    T"),
                                 std::string("BITPIX  =                   16"),
                                 std::string("NAXIS   =                    2"),
                                 "NAXIS1  = " + std::string(20 - std::to_string(n1).size(), ' ') + std::to_string(n1),
                                 "NAXIS2  = " + std::string(20 - std::to_string(n2).size(), ' ') + std::to_string(n2),
                                 std::string("OBJECT  = 'Vega'"), std::string("END")}) {
      std::string card = c;
      card.resize(80, ' ');
      bytes += card;
    }
    bytes.resize(2880, ' ');
    for (int k = 0; k < data_bytes / 2; ++k) {
      bytes.push_back(0);
      bytes.push_back(static_cast<char>(k + 1));
    }
    return bytes;
  };
  const std::string good = (dir / "good.fits").string();
  const std::string short_one = (dir / "short.fits").string();
  const std::string raw = (dir / "raw.dat").string();
  telk::testing::write_file(good, fits_bytes(3, 2, 12));
  telk::testing::write_file(short_one, fits_bytes(30000, 30000, 100));
  telk::testing::write_file(raw, std::string(64, '\x01'));

  platform::ScriptedDialogs dialogs;
  FitsModule module([&](std::string_view text) { dialogs.message(std::string(text)); });
  FitsHeaderAccess headers(module);
  WorkbenchSettings settings;
  settings.ini_path = dir / "telk.ini";
  WbImageDisplay display(dialogs, settings);
  display.configure(make_log2_table());
  ImageSession session(dialogs, headers, display, settings);
  session.run_load_dialog = [&](LoadDialog& d) { ASSERT_TRUE(d.load_path(good)); };
  session.load_image();
  ASSERT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  ASSERT_EQ(display.pixel(3, 2), 6.0F);

  auto expect_good_image_kept = [&] {
    EXPECT_EQ(session.image().path, good);
    EXPECT_EQ(session.image().object, "Vega");
    EXPECT_EQ(session.image().header_naxis1, 3);
    EXPECT_EQ(session.image().header_naxis2, 2);
    EXPECT_EQ(display.naxis1(), 3);
    EXPECT_EQ(display.naxis2(), 2);
    EXPECT_EQ(display.pixel(3, 2), 6.0F);
    EXPECT_EQ(display.image().path, good);
  };

  session.run_load_dialog = [&](LoadDialog& d) { ASSERT_TRUE(d.load_path(short_one)); };
  session.load_image();
  EXPECT_EQ(dialogs.texts().size(), 1U) << dialogs.transcript();
  expect_good_image_kept();

  dialogs.clear();
  dialogs.answer(platform::Answer::Yes);
  session.run_manual_size = [](ManualSizeDialog& m) {
    EXPECT_TRUE(m.ok("32000", "32000"));
  };
  session.run_load_dialog = [&](LoadDialog& d) { ASSERT_TRUE(d.load_path(raw)); };
  session.load_image();
  EXPECT_EQ(dialogs.texts().size(), 2U) << dialogs.transcript();  // the question and the refusal
  expect_good_image_kept();

  dialogs.clear();
  const auto out = dir / "copy.fits";
  dialogs.answer_path(out);
  session.save_as();
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  const std::string saved = telk::testing::read_file(out);
  ASSERT_EQ(saved.size(), 5760U);
  // Pixel (3, 2), the sixth value, is 6.0f big-endian: 40 C0 00 00.
  EXPECT_EQ(saved.substr(2880 + 20, 4), std::string("\x40\xC0\x00\x00", 4));
}

}  // namespace
}  // namespace telk::imagebench
#endif
