#include "imagebench/shell/image_session.hpp"

#include <gtest/gtest.h>

#include "imagebench/shell/tests/shell_fakes.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;
using testing::CannedHeaders;
using testing::FakeDisplay;
using testing::header_block;

class ImageSessionTest : public ::testing::Test {
 protected:
  ImageSessionTest() : session(dialogs, headers, display, settings) {
    settings.ini_path = dir / "telk.ini";
    settings.DefaultPath = dir.path().string() + "/";
    // Plain OK boxes need no answer; every question does.
    dialogs.on_unanswered([](const platform::DialogRecord& r) {
      if (r.kind != platform::DialogKind::Message || r.buttons != platform::MessageButtons::OK)
        ADD_FAILURE() << "unanswered: " << r.text;
    });
    session.on_caption = [this](const std::string& c) { captions.push_back(c); };
  }

  // A 16-bit FITS file of 3 x 2 pixels with the given extra cards.
  std::string add_fits(const std::string& name, const std::string& object, int n1 = 3, int n2 = 2,
                       const std::vector<std::string>& extra = {}) {
    const std::string path = (dir / name).string();
    std::vector<std::string> cards{"SIMPLE  =                    T", "BITPIX  =                   16",
                                   "NAXIS   =                    2",
                                   "NAXIS1  = " + std::string(20 - std::to_string(n1).size(), ' ') + std::to_string(n1),
                                   "NAXIS2  = " + std::string(20 - std::to_string(n2).size(), ' ') + std::to_string(n2)};
    if (!object.empty()) cards.push_back("OBJECT  = '" + object + "'");
    cards.insert(cards.end(), extra.begin(), extra.end());
    std::string bytes = header_block(cards);
    bytes.append(static_cast<std::size_t>(n1 * n2 * 2), '\0');
    write_file(path, bytes);
    HeaderFacts f;
    f.accepted = true;
    f.header_length = 2880;
    f.naxis1 = n1;
    f.naxis2 = n2;
    f.object = object.empty() ? "NoName" : object;
    f.bitpix = 16;
    headers.facts[path] = f;
    return path;
  }

  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  CannedHeaders headers;
  FakeDisplay display;
  WorkbenchSettings settings;
  ImageSession session;
  std::vector<std::string> captions;
};

// A frame whose header says its dispersion runs along its second axis (IRAF's DISPAXIS = 2) presets "Rotate";
// DISPAXIS = 1 clears it; a frame without the keyword leaves the box as it was; the user's own tick after the
// click is what the load uses.
TEST_F(ImageSessionTest, DispaxisOfTheClickedFramePresetsRotate) {
  add_fits("a2.fits", "", 3, 2, {"DISPAXIS=                    2"});
  add_fits("b1.fits", "", 3, 2, {"DISPAXIS=                    1"});
  add_fits("c.fits", "");
  session.run_load_dialog = [&](LoadDialog& d) {
    ASSERT_EQ(d.files(), (std::vector<std::string>{"a2.fits", "b1.fits", "c.fits"}));
    EXPECT_FALSE(d.rotate());
    d.click(2);
    EXPECT_FALSE(d.rotate());
    d.click(0);
    EXPECT_TRUE(d.rotate());
    d.click(2);
    EXPECT_TRUE(d.rotate());
    d.click(1);
    EXPECT_FALSE(d.rotate());
    d.click(0);
    EXPECT_TRUE(d.rotate());
    d.set_rotate(false);  // the user unticks it
    EXPECT_TRUE(d.load());
  };
  session.load_image();
  ASSERT_EQ(display.requests.size(), 1u);
  EXPECT_FALSE(display.requests[0].transpose);
  EXPECT_FALSE(settings.TranImage);
}

TEST_F(ImageSessionTest, ClickShowsTheHeaderAndLoadReadsTheImage) {
  const std::string a = add_fits("a.fits", "");
  write_file(dir / "notes.txt", "hello");
  session.file_pattern() = "*.fits;*.txt";
  session.run_load_dialog = [&](LoadDialog& d) {
    EXPECT_EQ(d.folder(), dir.path().string() + "/");
    EXPECT_EQ(d.pattern(), "*.fits;*.txt");
    ASSERT_EQ(d.files(), (std::vector<std::string>{"a.fits", "notes.txt"}));
    EXPECT_TRUE(d.native_fits());
    EXPECT_FALSE(d.rotate());
    d.click(1);
    EXPECT_EQ(d.header_text(), "File is not FITS type");
    EXPECT_EQ(d.bitpix_text(), "");
    EXPECT_EQ(d.bscale_text(), "");
    d.click(0);
    EXPECT_EQ(d.object_label(), "NoName");
    EXPECT_EQ(d.bitpix_text(), "16");
    EXPECT_EQ(d.bscale_text(), "1");
    EXPECT_EQ(d.bzero_text(), "0");
    EXPECT_EQ(d.header_length_text(), "2880");
    const std::string header = read_file(a).substr(0, 2880);
    ASSERT_EQ(d.header_text().size(), 36u * 82u);
    EXPECT_EQ(d.header_text().substr(0, 82), header.substr(0, 80) + "\r\n");
    d.set_rotate(true);
    EXPECT_TRUE(d.load());
  };
  session.load_image();
  ASSERT_EQ(display.requests.size(), 1u);
  const ImageReadRequest& r = display.requests[0];
  EXPECT_EQ(r.path, a);
  EXPECT_EQ(r.header_length, 2880);
  EXPECT_EQ(r.naxis1, 3);
  EXPECT_EQ(r.naxis2, 2);
  EXPECT_EQ(r.bitpix, 16);
  EXPECT_EQ(r.bscale, 1);
  EXPECT_EQ(r.bzero, 0);
  EXPECT_TRUE(r.swap_bytes);
  EXPECT_TRUE(r.transpose);
  EXPECT_TRUE(settings.TranImage);
  EXPECT_EQ(display.renders, 1);
  EXPECT_EQ(session.image().naxis1, 2);  // transposed in memory
  EXPECT_EQ(session.image().naxis2, 3);
  EXPECT_EQ(captions, std::vector<std::string>{a + " [NoName]"});
  EXPECT_EQ(session.image().companions.mask, (dir / "a.msk").string());
  EXPECT_EQ(session.image().companions.aperture_database, (dir / "database/apa").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "database"));
  EXPECT_EQ(session.file_pattern(), "*.fits;*.txt");
  // The data folder is in the INI file at once.
  EXPECT_EQ(platform::read_profile_string(settings.ini_path, "Misc", "DefaultPath"), dir.path().string() + "/");
}

TEST_F(ImageSessionTest, CancelRestoresThePreviousImage) {
  const std::string a = add_fits("a.fits", "Vega", 4, 5);
  add_fits("b.fits", "Deneb", 7, 8);
  session.run_load_dialog = [&](LoadDialog& d) {
    d.click(0);
    EXPECT_TRUE(d.load());
  };
  session.load_image();
  ASSERT_EQ(session.image().path, a);
  const LoadedImageFile before = session.image();
  session.run_load_dialog = [&](LoadDialog& d) {
    d.click(1);
    d.click(0);
    d.click(1);
    d.cancel();
  };
  session.load_image();
  EXPECT_EQ(session.image().path, before.path);
  EXPECT_EQ(session.image().header_length, before.header_length);
  EXPECT_EQ(session.image().header_naxis1, 4);
  EXPECT_EQ(session.image().header_naxis2, 5);
  EXPECT_EQ(session.image().naxis1, 4);
  EXPECT_EQ(session.image().naxis2, 5);
  EXPECT_EQ(display.requests.size(), 1u);
  EXPECT_EQ(display.renders, 1);
  EXPECT_EQ(session.caption(), a + " [Vega]");
}

TEST_F(ImageSessionTest, LoadStepRefusals) {
  session.run_load_dialog = [&](LoadDialog& d) {
    EXPECT_FALSE(d.load_path(""));
    EXPECT_FALSE(d.load_path((dir / "gone.fits").string()));
    d.cancel();
  };
  session.load_image();
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"No file selected", "File " + (dir / "gone.fits").string() + " not found"}));
  EXPECT_TRUE(display.requests.empty());
  EXPECT_FALSE(session.loaded());
}

TEST_F(ImageSessionTest, FileWithoutHeaderTakesTypedSizesAndThePreviousPixelType) {
  const std::string a = add_fits("a.fits", "Vega");
  write_file(dir / "raw", std::string(512 * 4, '\0'));
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  ASSERT_EQ(display.requests.size(), 1u);

  // No keeps the dialog open; Yes shows the size window.
  dialogs.answer(platform::Answer::No);
  dialogs.answer(platform::Answer::Yes);
  std::string label;
  session.run_manual_size = [&](ManualSizeDialog& m) {
    label = m.label();
    EXPECT_TRUE(m.ok("32", "16"));
    EXPECT_EQ(m.refusal(), "");
  };
  session.run_load_dialog = [&](LoadDialog& d) {
    EXPECT_FALSE(d.load_path((dir / "raw").string()));
    EXPECT_TRUE(d.load_path((dir / "raw").string()));
  };
  session.load_image();
  EXPECT_EQ(label, "File has 2048 bytes");
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[0].text, "Warning: File has no FITS header !\r\nLoad anyway?");
  EXPECT_EQ(dialogs.records()[0].buttons, platform::MessageButtons::YesNo);
  EXPECT_EQ(dialogs.records()[0].icon, platform::MessageIcon::Critical);
  ASSERT_EQ(display.requests.size(), 2u);
  const ImageReadRequest& r = display.requests[1];
  EXPECT_EQ(r.path, (dir / "raw").string());
  EXPECT_EQ(r.header_length, 0);
  EXPECT_EQ(r.naxis1, 32);
  EXPECT_EQ(r.naxis2, 16);
  EXPECT_EQ(r.bitpix, 16);  // the previous load's pixel type
  EXPECT_EQ(session.caption(), (dir / "raw").string() + " [NoName]");
  EXPECT_EQ(session.image().companions.mask, (dir / "raw.msk").string());
  EXPECT_EQ(session.image().companions.aperture_database, (dir / "database/apraw").string());
}

TEST(ManualSizeDialog, SizesOutsideTwoTo32766AreRefusedWithTheRange) {
  struct Case { const char* x; const char* y; bool closes; const char* refusal; int n1; int n2; };
  const char* kX = "X must be in range 2-32766";
  const char* kY = "Y must be in range 2-32766";
  const Case cases[] = {
      {"", "7", false, "", -1, -1},     // an empty X does nothing
      {"1", "7", false, kX, 0, -1},
      {"32767", "7", false, kX, 0, -1},
      {"99999999", "99999999", false, kX, 0, -1},
      {"512", "", false, "", 512, -1},  // X taken, the window stays for Y
      {"512", "1", false, kY, 512, 0},
      {"512", "99999999", false, kY, 512, 0},
      {"2.5", "32766", true, "", 2, 32766},  // halves to even
      {"abc", "5", false, kX, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + "/" + c.y);
    std::int32_t n1 = -1, n2 = -1;
    platform::ScriptedDialogs dialogs;
    if (*c.refusal) dialogs.answer(platform::Answer::OK);
    ManualSizeDialog m(100, n1, n2, &dialogs);
    EXPECT_EQ(m.ok(c.x, c.y), c.closes);
    EXPECT_EQ(m.refusal(), c.refusal);
    EXPECT_EQ(dialogs.texts(), *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
    EXPECT_EQ(n1, c.n1);
    EXPECT_EQ(n2, c.n2);
  }
  std::int32_t n1 = 5, n2 = 6;
  ManualSizeDialog m(100, n1, n2);
  m.cancel();
  EXPECT_EQ(n1, 0);
  EXPECT_EQ(n2, 0);
}

TEST_F(ImageSessionTest, ReReadKeepsTheScrollPositionAndRefusesWithoutImage) {
  session.reread();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"ERROR: No Image loaded!"});
  const std::string a = add_fits("a.fits", "Vega", 4, 5);
  settings.TranImage = true;
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  session.reread();
  ASSERT_EQ(display.requests.size(), 2u);
  EXPECT_EQ(display.requests[1].naxis1, 4);  // the file's own order again
  EXPECT_EQ(display.requests[1].naxis2, 5);
  EXPECT_TRUE(display.requests[1].transpose);
  EXPECT_EQ(display.kept_scrolls, 1);
  EXPECT_EQ(display.renders, 2);
  EXPECT_EQ(captions.size(), 1u);  // the caption stays
}

TEST_F(ImageSessionTest, RenameChangesObjectAndCaptionOnly) {
  session.rename();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"ERROR: No Image loaded!"});
  const std::string a = add_fits("a.fits", "");
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  const std::string bytes = read_file(a);
  dialogs.answer_cancel();
  session.rename();
  EXPECT_EQ(session.caption(), a + " [NoName]");
  dialogs.answer_text("Vega");
  session.rename();
  EXPECT_EQ(captions.back(), a + " [Vega]");
  const auto& rec = dialogs.records().back();
  EXPECT_EQ(rec.text, "Enter Object Name of the image");
  EXPECT_EQ(rec.caption, "TELK95");
  EXPECT_EQ(rec.default_text, "NoName");
  EXPECT_EQ(read_file(a), bytes);
}

TEST_F(ImageSessionTest, FailedReadKeepsThePreviousImage) {
  const std::string a = add_fits("a.fits", "Vega");
  const std::string b = add_fits("b.fits", "Deneb");
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  display.fail_with = "Unsupported BITPIX";
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(b)); };
  session.load_image();
  EXPECT_EQ(dialogs.texts().back(), "Unsupported BITPIX");
  EXPECT_EQ(session.image().path, a);
}

// A read refused after the Load step accepted another file: everything the shell keeps of the image (and the
// two flags it was read with) still describes the image in memory, so reRead and Save work on it unchanged.
TEST_F(ImageSessionTest, FailedReadKeepsTheFactsOfThePreviousImage) {
  const std::string a = add_fits("a.fits", "Vega", 3, 2);
  const std::string b = add_fits("b.fits", "Deneb", 4, 5);
  headers.facts[a].bzero = 32768;
  headers.facts[b].bitpix = 64;
  headers.facts[b].bscale = 2;
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  ASSERT_EQ(display.requests.size(), 1U);
  const LoadedImageFile before = session.image();

  display.fail_with = "BITPIX=16, 32, -32 may be processed only";
  session.run_load_dialog = [&](LoadDialog& d) {
    d.set_native_fits(false);
    d.set_rotate(true);
    EXPECT_TRUE(d.load_path(b));
  };
  session.load_image();
  EXPECT_EQ(dialogs.texts().back(), "BITPIX=16, 32, -32 may be processed only");
  const LoadedImageFile& now = session.image();
  EXPECT_EQ(now.path, a);
  EXPECT_EQ(now.object, "Vega");
  EXPECT_EQ(now.header_naxis1, 3);
  EXPECT_EQ(now.header_naxis2, 2);
  EXPECT_EQ(now.bitpix, 16);
  EXPECT_EQ(now.bscale, 1.0);
  EXPECT_EQ(now.bzero, 32768.0);
  EXPECT_EQ(now.summary.object, "Vega");
  EXPECT_EQ(now.companions.mask, before.companions.mask);
  EXPECT_TRUE(settings.SwapByte);
  EXPECT_FALSE(settings.TranImage);
  EXPECT_EQ(session.caption(), a + " [Vega]");

  display.fail_with.clear();
  session.reread();
  ASSERT_EQ(display.requests.size(), 3U);
  const ImageReadRequest& again = display.requests.back();
  const ImageReadRequest& first = display.requests.front();
  EXPECT_EQ(again.path, first.path);
  EXPECT_EQ(again.naxis1, 3);
  EXPECT_EQ(again.naxis2, 2);
  EXPECT_EQ(again.bitpix, 16);
  EXPECT_EQ(again.bzero, 32768.0);
  EXPECT_EQ(again.bscale, 1.0);
  EXPECT_TRUE(again.swap_bytes);
  EXPECT_FALSE(again.transpose);
}

// A Load step refused after the header summary was cleared (a file without header, answered No) and then
// "Cancel": the image still shown keeps its header summary, which Rename passes on to the tools.
TEST_F(ImageSessionTest, CancelAfterARefusedLoadKeepsTheHeaderSummary) {
  const std::string a = add_fits("a.fits", "Vega");
  headers.facts[a].exptime_s = 300;
  headers.facts[a].date_obs = "2026-12-11";
  write_file(dir / "notes.txt", "hello");
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  dialogs.answer(platform::Answer::No);
  session.run_load_dialog = [&](LoadDialog& d) {
    EXPECT_FALSE(d.load_path((dir / "notes.txt").string()));
    d.cancel();
  };
  session.load_image();
  const HeaderSummary& s = session.image().summary;
  EXPECT_EQ(session.image().path, a);
  EXPECT_EQ(s.object, "Vega");
  EXPECT_EQ(s.exptime_s, 300);
  EXPECT_EQ(s.date_obs, "2026-12-11");
  EXPECT_EQ(s.naxis1, 3);
  EXPECT_EQ(s.naxis2, 2);
}

// A FITS header with NAXIS1 or NAXIS2 0 (the primary header of a file of extensions) is accepted by the Load step
// but nothing is read: the image still shown keeps its path, object, header facts and read flags, so reRead
// reads it again and Rename does not title it with the other file.
TEST_F(ImageSessionTest, HeaderWithoutPixelsLeavesTheShownImageAsItWas) {
  const std::string a = add_fits("a.fits", "Vega", 3, 2);
  const std::string z = add_fits("z.fits", "Empty", 0, 0);
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  session.run_load_dialog = [&](LoadDialog& d) {
    d.set_rotate(true);
    EXPECT_TRUE(d.load_path(z));
  };
  session.load_image();
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  EXPECT_EQ(display.requests.size(), 1U);
  EXPECT_EQ(session.image().path, a);
  EXPECT_EQ(session.image().object, "Vega");
  EXPECT_EQ(session.image().header_naxis1, 3);
  EXPECT_EQ(session.image().header_naxis2, 2);
  EXPECT_FALSE(settings.TranImage);
  session.reread();
  ASSERT_EQ(display.requests.size(), 2U);
  EXPECT_EQ(display.requests.back().path, a);
  EXPECT_EQ(display.requests.back().naxis1, 3);
  dialogs.answer_text("Altair");
  session.rename();
  EXPECT_EQ(captions.back(), a + " [Altair]");
}

// "Load Config" may bring other byte-swap and transpose flags into the settings; reRead still reads the image as
// it was read (the new flags apply to the next "Load Image").
TEST_F(ImageSessionTest, ReReadUsesTheFlagsTheImageWasReadWith) {
  const std::string a = add_fits("a.fits", "Vega", 4, 5);
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  settings.SwapByte = false;
  settings.TranImage = true;
  session.reread();
  ASSERT_EQ(display.requests.size(), 2U);
  EXPECT_TRUE(display.requests.back().swap_bytes);
  EXPECT_FALSE(display.requests.back().transpose);
  EXPECT_EQ(session.image().naxis1, 4);
  EXPECT_EQ(session.image().naxis2, 5);
}

// The pattern box takes several patterns, separated by ";" or "," and padded with blanks, compared without regard
// to case: the files of each pattern are listed in the order of the patterns, and folders never appear.
// Clicking a file that is not FITS after a FITS file empties the four number boxes again.
TEST_F(ImageSessionTest, ListingFollowsThePatternsAndAClickOnANonFitsFileEmptiesTheBoxes) {
  add_fits("b.fits", "Vega");
  add_fits("a.fits", "Deneb");
  write_file(dir / "c.fit", "not a FITS file");
  write_file(dir / "d.txt", "x");
  std::filesystem::create_directories(dir / "sub.fits");
  session.run_load_dialog = [&](LoadDialog& d) {
    d.set_pattern("*.FITS , *.fit");
    ASSERT_EQ(d.files(), (std::vector<std::string>{"a.fits", "b.fits", "c.fit"}));
    d.click(1);
    EXPECT_EQ(d.object_label(), "Vega");
    EXPECT_EQ(d.header_length_text(), "2880");
    d.click(2);
    EXPECT_EQ(d.header_text(), "File is not FITS type");
    EXPECT_EQ(d.bitpix_text(), "");
    EXPECT_EQ(d.bscale_text(), "");
    EXPECT_EQ(d.bzero_text(), "");
    EXPECT_EQ(d.header_length_text(), "");
    EXPECT_EQ(session.image().header_length, 0);
    EXPECT_EQ(session.image().header_naxis1, 0);
    d.click(7);  // no such entry: nothing happens
    EXPECT_EQ(session.image().path, (dir / "c.fit").string());
    d.cancel();
  };
  session.load_image();
  EXPECT_FALSE(session.loaded());
  EXPECT_TRUE(display.requests.empty());
}

// The wait window lets pending window events run while an image is read. A menu command that arrives then
// ("&Load Image", "reRead", "Save Image as...", "Rename") is refused: it would otherwise act on the facts of the
// file being read while the previous image is still in memory (Save would write that image behind the new
// header), or start a second reading inside the first.
TEST_F(ImageSessionTest, ImageCommandsArrivingDuringAReadAreRefused) {
  const std::string a = add_fits("a.fits", "Vega", 4, 5);
  const std::string b = add_fits("b.fits", "Deneb", 4, 5);
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(a)); };
  session.load_image();
  ASSERT_EQ(display.requests.size(), 1U);

  int reentries = 0;
  session.show_wait = [&](bool) {
    ++reentries;
    session.run_load_dialog = [&](LoadDialog& d) { ADD_FAILURE() << "a second load dialog"; d.cancel(); };
    session.load_image();
    session.reread();
    session.save_as();
    session.rename();
  };
  session.run_load_dialog = [&](LoadDialog& d) { EXPECT_TRUE(d.load_path(b)); };
  session.load_image();
  EXPECT_EQ(reentries, 2);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  ASSERT_EQ(display.requests.size(), 2U);
  EXPECT_EQ(display.requests[1].path, b);
  EXPECT_EQ(session.caption(), b + " [Deneb]");

  session.reread();
  EXPECT_EQ(reentries, 4);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_EQ(display.requests.size(), 3U);

  // Once the reading is over the commands work again.
  session.show_wait = nullptr;
  dialogs.answer_text("Altair");
  session.rename();
  EXPECT_EQ(session.caption(), b + " [Altair]");
}

}  // namespace
}  // namespace telk::imagebench
