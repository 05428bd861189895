// The spectrum open dialog: FDS preselection, recent files, openings with and without a spectrum window, the
// .200 second stage, the divisor request and the renaming of OBJECT.
#include "specbench/shell/open_dialog.hpp"

#include <gtest/gtest.h>

#include "common/fits_header.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::Answer;
using telk::testing::header;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// Every dialog of a test works on the same settings, slots and ini file, so a later dialog sees
// what an earlier one stored. Tests rely on this for the recent list and for the remembered
// folder.
class OpenDialog : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  SpectrumSlots spectrum_slots;
  std::vector<int16_t> shown;
  // When false, the show callback reports failure and records nothing, which stands for a spectrum
  // that was read but got no window.
  bool has_window = true;

  void SetUp() override {
    std::filesystem::create_directories(dir / "data");
    settings.Default100Dir = (dir / "data").string();
  }
  // The result holds pointers to the fixture's members and a callback that captures the fixture,
  // so a dialog built from it must not outlive the test. The home folder is only named here; a
  // test that wants it to exist creates it.
  OpenDialogServices services() {
    OpenDialogServices s;
    s.dialogs = &dialogs;
    s.settings = &settings;
    s.ini_path = dir / "telk-fits.ini";
    s.records = &spectrum_slots;
    s.log_path = dir / "telk-fits.log";
    s.current_folder = dir.path();
    s.home = dir / "home";
    s.show_spectrum_window = [this](int16_t slot) {
      if (has_window) shown.push_back(slot);
      return has_window;
    };
    return s;
  }
  // Writes a 4 x 2 spectrum of zeros. Its 8 values of 4 bytes need 32 bytes, and the data is
  // filled up to one whole FITS block of 2880. OBJECT is written as a raw card because its value
  // needs the quotes.
  std::filesystem::path fits(const std::string& name, const std::string& object = "VEGA") {
    std::string b = header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                            value_card("NAXIS1", "4"), value_card("NAXIS2", "2"), "OBJECT  = '" + object + "'",
                            value_card("CTYPE1", "'PIXEL'")});
    b += std::string(2880, '\0');
    write_file(dir / "data" / name, b);
    return dir / "data" / name;
  }
};

TEST_F(OpenDialog, FdsOfTheSameStemAndTheOnlyFds) {
  fits("a.fits");
  // The name is in capitals on purpose: clicking a.fits must find it by its stem whatever the
  // case.
  write_file(dir / "data" / "A.FDS", "x");
  OpenDialogLogic d("", 0, services());
  d.load();
  EXPECT_EQ(d.title(), "Select a spectrum to load");
  EXPECT_EQ(d.folder(), dir / "data");
  EXPECT_EQ(d.chosen_fds(), "A.FDS");  // the only one, before any click
  // With two FDS files in the folder there is no single candidate any more, so reading the folder
  // again leaves the choice empty until a click supplies a stem.
  write_file(dir / "data" / "b.fds", "x");
  d.set_folder(dir / "data");
  EXPECT_EQ(d.chosen_fds(), "");
  d.click_spectrum("a.fits");
  EXPECT_EQ(d.chosen_fds(), "A.FDS");
  EXPECT_EQ(d.info(), "VEGA\n4 x 2");
  EXPECT_EQ(d.title(), (dir / "data" / "a.fits").string());
  // A name that is no spectrum in the folder must also clear the text left by the previous click.
  d.click_spectrum("notes.txt");
  EXPECT_EQ(d.info(), "");
}

TEST_F(OpenDialog, StartsWhereSpectraWereLastOpened) {
  // Started with a file on the command line (from a file manager or Lumisift): the folder spectra were last opened
  // from still wins; the start folder serves only when that folder is gone.
  std::filesystem::create_directories(dir / "start");
  OpenDialogServices s = services();
  s.started_with_command_line = true;
  s.current_folder = dir / "start";
  {
    OpenDialogLogic d("", 0, s);
    d.load();
    EXPECT_EQ(d.folder(), dir / "data");
  }
  // This folder is never created, so the dialog has to fall back.
  settings.Default100Dir = (dir / "gone").string();
  {
    OpenDialogLogic d("", 0, s);
    d.load();
    EXPECT_EQ(d.folder(), dir / "start");
  }
  // Without a command line a lost folder gives home, which is remembered.
  s.started_with_command_line = false;
  std::filesystem::create_directories(dir / "home");
  // The start folder still exists at this point, so arriving in home shows that the command line
  // flag decides and not whether the folder is there.
  OpenDialogLogic d("", 0, s);
  d.load();
  EXPECT_EQ(d.folder(), dir / "home");
  EXPECT_EQ(settings.Default100Dir, (dir / "home").string());
}

TEST_F(OpenDialog, RecentListAndWindowsThatCannotBeShown) {
  // Ten files fill the recent list exactly; new.fits is the eleventh that has to push one out.
  for (int k = 1; k <= 10; ++k) fits("s" + std::to_string(k) + ".fits");
  fits("new.fits");
  {
    OpenDialogLogic d("", 0, services());
    d.load();
    std::vector<std::string> all;
    for (int k = 1; k <= 10; ++k) all.push_back("s" + std::to_string(k) + ".fits");
    d.ok(all);
    EXPECT_EQ(shown.size(), 10u);
    EXPECT_EQ(d.stage(), OpenDialogLogic::Stage::Closed);
  }
  platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  // The list runs from the oldest in Item1 to the newest in Item10, so the last file opened stands
  // at the end.
  EXPECT_EQ(ini.get("LastFITS", "Item10"), (dir / "data" / "s10.fits").string());
  // From here on files are still read, but showing them fails.
  has_window = false;
  OpenDialogLogic d("", 0, services());
  d.load();
  EXPECT_EQ(d.recent().size(), 10u);
  d.ok({"S3.FITS", "missing.fits", "new.fits"});  // S3 in another case: the list stays; the missing one is passed
  ini = platform::Profile::load(dir / "telk-fits.ini");
  // new.fits went in at the end although no window showed it. That pushed s1.fits out and moved
  // s2.fits up to Item1.
  EXPECT_EQ(ini.get("LastFITS", "Item1"), (dir / "data" / "s2.fits").string());
  EXPECT_EQ(ini.get("LastFITS", "Item10"), (dir / "data" / "new.fits").string());
  ASSERT_EQ(d.not_shown().size(), 1u);  // S3.FITS does not exist under that name on Linux
  EXPECT_EQ(d.not_shown()[0], (dir / "data" / "new.fits").string());
  EXPECT_EQ(dialogs.texts().back(), "No spectrum window could be opened: these files were read but cannot be "
                                    "shown:\r\n" + (dir / "data" / "new.fits").string());
  // The ten are the spectra of the first dialog, which stay open in the shared slots. An eleventh
  // would mean that a failed showing leaks its slot.
  EXPECT_EQ(spectrum_slots.open_count(), 10);  // the slot of the unshown file is free again
  EXPECT_NE(read_file(dir / "telk-fits.log").find("new.fits"), std::string::npos);
}

// A chosen FITS file that holds no spectrum is named with what it holds instead of "You have to select FITS or 200
// file"; the next chosen file still opens.
TEST_F(OpenDialog, AFitsFileWithoutASpectrumIsNamedWithWhatItHolds) {
  // EXTEND = T only announces that extensions may follow. The file ends after this header, so the
  // message must go by what is really there.
  write_file(dir / "data" / "empty.fits", header({value_card("SIMPLE", "T"), value_card("BITPIX", "8"),
                                                  value_card("NAXIS", "0"), value_card("EXTEND", "T")}));
  write_file(dir / "data" / "flat.fits", header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                                 value_card("NAXIS", "2"), value_card("NAXIS1", "4"),
                                                 value_card("NAXIS2", "0")}));
  fits("a.fits");
  OpenDialogLogic d("", 0, services());
  d.load();
  // The two files without a spectrum come first, so a loop that stopped at a failure would never
  // reach a.fits.
  d.ok({"empty.fits", "flat.fits", "a.fits"});
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{(dir / "data" / "empty.fits").string() +
                                          ": a header without data (NAXIS = 0) and without extensions: there is "
                                          "nothing to show",
                                      (dir / "data" / "flat.fits").string() + ": NAXIS2 = 0: no pixels"}));
  EXPECT_EQ(shown.size(), 1u);
  // The two refused files must not keep a slot.
  EXPECT_EQ(spectrum_slots.open_count(), 1);
}

TEST_F(OpenDialog, NothingChosenAndTheDivisorRequest) {
  fits("a.fits");
  fits("b.fits");
  OpenDialogLogic d("", 0, services());
  d.load();
  // An empty choice is answered with a message and the dialog stays in its picking stage, so the
  // user can choose again.
  d.ok({});
  EXPECT_EQ(dialogs.texts().back(), "You have to select a *.fits or *.200 file");
  EXPECT_EQ(d.stage(), OpenDialogLogic::Stage::Picking);

  // This request turns the dialog into a plain file picker: OK only keeps a path for the caller,
  // shows no window and leaves the recent list alone.
  OpenDialogLogic v("LOADDIVISOR", 0, services());
  v.load();
  EXPECT_EQ(v.title(), "set DIVISOR spectrum");
  v.set_folder(dir / "data");
  // Of several names the first in the given order counts, here b.fits, and not the first by
  // alphabet.
  v.ok({"b.fits", "a.fits"});
  EXPECT_EQ(v.chosen_divisor_path(), (dir / "data" / "b.fits").string());
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(platform::Profile::load(dir / "telk-fits.ini").find("LastFITS", "Item1").has_value());

  settings.Default100Dir = (dir / "nowhere").string();
  std::filesystem::create_directories(dir / "home");
  OpenDialogLogic h("", 0, services());
  h.load();
  EXPECT_EQ(h.folder(), dir / "home");
  EXPECT_EQ(settings.Default100Dir, (dir / "home").string());
}

TEST_F(OpenDialog, A200FileOnTheCommandLineGoesThroughTheSecondStage) {
  std::string b = header({value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "2"),
                          value_card("NAXIS1", "4"), value_card("NAXIS2", "2"), "OBJECT  = 'DENEB'"});
  // Eight values, 100 to 107, fill the 4 x 2 pixels that the header promises.
  for (int i = 0; i < 8; ++i) telk::testing::put32(b, static_cast<uint32_t>(100 + i), false);
  write_file(dir / "data" / "star.200", b);
  // A second FDS file rules out a choice by being the only one, so star.fds below can only be
  // found through the stem of star.200.
  write_file(dir / "data" / "other.fds", "x");
  // Five bytes cannot hold the wavelengths: 4 x 2 pixels at four bytes each need 32. This is what
  // makes the second stage ask its question.
  write_file(dir / "data" / "star.fds", "short");
  has_window = false;
  // The path follows the word 200file directly, with nothing between them.
  OpenDialogLogic d("200file" + (dir / "data" / "star.200").string(), 0, services());
  d.load();
  d.activate();
  ASSERT_EQ(d.stage(), OpenDialogLogic::Stage::SecondStage);
  EXPECT_EQ(d.stage_label(), "NOW, SELECT A FDS FILE");
  EXPECT_EQ(d.chosen_fds(), "star.fds");
  // The question comes up inside second_stage_ok(), so its answer has to be queued before the
  // call.
  dialogs.answer_choice(1);  // "Try another FDS file"
  d.second_stage_ok();
  EXPECT_EQ(d.stage(), OpenDialogLogic::Stage::SecondStage);
  // Nothing may be converted while the user is still looking for an FDS file.
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "star.fits"));
  d.cancel();  // no FDS: converted without wavelengths
  EXPECT_EQ(d.stage(), OpenDialogLogic::Stage::Closed);
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "star.fits"));  // the converted file stays
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "star.200"));
  ASSERT_EQ(d.not_shown().size(), 1u);
  EXPECT_EQ(d.not_shown()[0], (dir / "data" / "star.fits").string());
  // Unlike new.fits in the recent list test, the converted file that could not be shown is not
  // remembered.
  EXPECT_FALSE(platform::Profile::load(dir / "telk-fits.ini").find("LastFITS", "Item1").has_value());
  // A result of 0 means that the header has no such card, so no wavelengths were written into it.
  EXPECT_EQ(fits::read_header(dir / "data" / "star.fits").find("WAT2_001"), 0);
}

TEST_F(OpenDialog, ChangeStarNameWritesOnlyARealChange) {
  const auto path = fits("a.fits", "OLD NAME");
  // The whole file is kept so that the cancelled changes can be compared byte for byte.
  const std::string before = read_file(path);
  OpenDialogLogic d("", 0, services());
  d.load();
  d.click_spectrum("a.fits");
  // A change takes two answers in this order: Yes to the warning, then the new name. Cancelling
  // the name must leave the file alone.
  dialogs.answer(Answer::Yes);
  dialogs.answer_cancel();
  d.change_star_name();
  dialogs.answer(Answer::Yes);
  // A name of blanks only counts as no name and is not written either.
  dialogs.answer_text("  ");
  d.change_star_name();
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(dialogs.records()[0].caption, "Attention! Unrecoverable operation!");
  EXPECT_EQ(dialogs.records()[0].default_button, 2);
  EXPECT_EQ(dialogs.records()[1].default_text, "OLD NAME");
  dialogs.answer(Answer::Yes);
  dialogs.answer_text("A VERY LONG STAR NAME THAT GOES ON");
  d.change_star_name();
  const fits::HeaderCards h = fits::read_header(path);
  // The name is cut to 20 characters, which drops the final E of NAME and all that follows.
  EXPECT_EQ(h.quoted("OBJECT"), "A VERY LONG STAR NAM");
  // The card is replaced in place, so the file neither grows nor shrinks.
  EXPECT_EQ(read_file(path).size(), before.size());
  // The shown text follows the new name without another click.
  EXPECT_EQ(d.info(), "A VERY LONG STAR NAM\n4 x 2");
  dialogs.answer(Answer::No);
  d.change_star_name();
  // Each scripted answer was used, so no expected question was left out.
  EXPECT_EQ(dialogs.pending_answers(), 0u);
}

// telk20t: " Load *.100(200)" opens one .200 file as it is, with the FDS file the list holds, after its questions.
TEST_F(OpenDialog, ClassicLoadsA200FileWithItsCheckedFds) {
  // Two orders of 50 points whose flux equals the pixel number. The first runs from 5000.1 to
  // 5005.0, the second from 5010.1 to 5015.0, so a mixed-up pixel or order shows in the values.
  std::vector<AsciiOrderFile> orders(2);
  for (size_t k = 0; k < 2; ++k) {
    orders[k].path = "o";
    for (int j = 1; j <= 50; ++j) {
      orders[k].x.push_back(5000 + 10.0 * static_cast<double>(k) + 0.1 * j);
      orders[k].y.push_back(j);
    }
  }
  // Writes star.200 and also star.fds beside it, which the dialogs below find and choose.
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(dir / "data" / "star.200"), orders, "Vega", BinaryOutputFor(dir / "data" / "star.200")).ok());
  fits("a.fits");
  const std::string stored = read_file(dir / "data" / "star.200");
  settings.AutoFDSload = true;
  OpenDialogServices s = services();
  s.edition = Edition::Classic;
  {
    OpenDialogLogic d("", 0, s);
    d.load();
    EXPECT_EQ(d.title(), " Load *.100(200)");
    // a.fits lies in the same folder, so its absence shows that this edition lists *.200 files
    // only.
    EXPECT_EQ(d.spectrum_files(), std::vector<std::string>{"star.200"});
    EXPECT_EQ(d.chosen_fds(), "star.fds");  // "AutoSelect FDS": the only FDS file
    // A FITS file is refused; the .200 file with its FDS file loads as YESFDS.
    d.ok({"a.fits"});
    EXPECT_EQ(dialogs.texts().back(), "You must select *.200 file");
    OpenDialogLogic e("", 0, s);
    e.load();
    e.click_spectrum("star.200");
    e.ok({"star.200"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(spectrum_slots.record(shown[0]).FdsPath, (dir / "data" / "star.fds").string());
    // Wavelengths are stored as ten-thousandths of an angstrom: pixel 1 of order 2 is 5000 + 10 +
    // 0.1 = 5010.1, hence 50101000. The tolerance of 5 is 0.0005 A.
    EXPECT_NEAR(spectrum_slots.record(shown[0]).Wavelength(1, 2), 50101000, 5);
    EXPECT_EQ(spectrum_slots.record(shown[0]).Flux(50, 2), 50.0f);
  }
  EXPECT_EQ(read_file(dir / "data" / "star.200"), stored);  // never converted or rewritten

  // An FDS file of the wrong length: No returns to the dialog, Yes loads without it.
  write_file(dir / "data" / "star.fds", std::string(12, 'x'));
  // Drops the records of the part above, so that index 0 is the next question asked.
  dialogs.clear();
  OpenDialogLogic f("", 0, s);
  f.load();
  f.click_spectrum("star.200");
  // Two orders of 50 pixels need 400 bytes of wavelengths and the file has 12, so OK asks before
  // it loads.
  dialogs.answer(Answer::No);
  f.ok({"star.200"});
  EXPECT_EQ(f.stage(), OpenDialogLogic::Stage::Picking);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Selected *.fds is not valid. Load without it?");
  EXPECT_EQ(dialogs.records()[0].caption, "WARNING: FDS file does not match!");
  dialogs.answer(Answer::Yes);
  f.ok({"star.200"});
  EXPECT_EQ(f.stage(), OpenDialogLogic::Stage::Closed);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(spectrum_slots.record(shown[1]).FdsPath, "");
  // Without an FDS file the pixel number takes the place of the wavelength, in the same unit:
  // pixel 50 gives 50 x 10000.
  EXPECT_EQ(spectrum_slots.record(shown[1]).Wavelength(50, 1), 500000);

  // No FDS file chosen: the question of its own.
  settings.AutoFDSload = false;
  dialogs.clear();
  OpenDialogLogic g("", 0, s);
  g.load();
  // star.fds is still the only FDS file, but with the setting off it is not chosen by itself.
  EXPECT_EQ(g.chosen_fds(), "");
  dialogs.answer(Answer::No);
  g.ok({"star.200"});
  EXPECT_EQ(dialogs.records()[0].text, "Do you want to load spectra anyway?");
  EXPECT_EQ(dialogs.records()[0].caption, "WARNING: FDS file not selected !");
  // Still the two windows from before: No opens nothing.
  EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
}  // namespace telk::specbench
