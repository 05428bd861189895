// The options dialog: change rules while typing, OK clamps, and the file associations in scratch XDG folders.
#include "specbench/shell/options_dialog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/file_associations.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::write_file;

using Box = OptionsLogic::Box;

// Typing passes each text through the rule of its box, which returns the text the box then holds
// and sets the value at once. Other limits come only with OK, so the order of the calls below
// matters.
TEST(Options, BoxesWhileTypingAndAtOk) {
  SpectrumSettings s;
  s.HeaderRows = 2;
  s.LSQsigmas = 3;
  s.LineWidth = 7;
  s.ZoomPercent = -12.5;
  s.REFSPECcontmarks = 5;
  s.GenerateContmarks = 5;
  s.LineMaskWidthKMS = 10;
  std::string title;
  OptionsLogic o(s, title, "/opt/telk/telk", "/opt/telk/telk-fits");
  o.load();
  // The title is shared by reference: an empty one is given its default by load(), and OK writes
  // the box back into it.
  EXPECT_EQ(title, "Wavelength (A)");
  // Loading drops the minus sign in the setting itself and not only in the box.
  EXPECT_EQ(s.ZoomPercent, 12.5);
  EXPECT_EQ(o.box(Box::Zoom), "12.5");
  // A value above the limit is replaced while typing, so the box and the setting agree on 51.
  EXPECT_EQ(o.type(Box::LineWidth, "75"), "51");
  EXPECT_EQ(s.LineWidth, 51);
  EXPECT_EQ(o.type(Box::FitSigmas, "0"), "1");
  // An unfinished number stays as typed; its value counts at once.
  EXPECT_EQ(o.type(Box::FitSigmas, "2"), "2");
  // If the box were rewritten to 2 here, the point would vanish and 2.5 could never be typed.
  EXPECT_EQ(o.type(Box::FitSigmas, "2."), "2.");
  EXPECT_EQ(s.LSQsigmas, 2.0f);
  EXPECT_EQ(o.type(Box::FitSigmas, "2.5"), "2.5");
  EXPECT_EQ(s.LSQsigmas, 2.5f);
  EXPECT_EQ(o.type(Box::FitSigmas, "25"), "10");
  EXPECT_EQ(o.type(Box::FitSigmas, "7."), "7.");
  // finish() takes off the open end that typing had to allow, so 7. becomes 7.
  EXPECT_EQ(o.finish(Box::FitSigmas), "7");
  EXPECT_EQ(o.type(Box::Zoom, "3."), "3.");
  EXPECT_EQ(o.finish(Box::Zoom), "3");
  // The number at the front counts and the rest is dropped.
  EXPECT_EQ(o.type(Box::HeaderRows, "12abc"), "12");
  EXPECT_EQ(s.HeaderRows, 12);
  // The mask width is held between 2 and 10000 while typing; 300 passes unchanged.
  EXPECT_EQ(o.type(Box::MaskWidth, "20000"), "10000");
  EXPECT_EQ(s.LineMaskWidthKMS, 10000);
  EXPECT_EQ(o.type(Box::MaskWidth, "300"), "300");
  EXPECT_EQ(s.LineMaskWidthKMS, 300);
  EXPECT_EQ(o.type(Box::MaskWidth, "1"), "2");
  EXPECT_EQ(s.LineMaskWidthKMS, 2);
  // Unfinished means that more typing could still make it a number: 1e- can become 1e-3, whereas
  // x. can become nothing.
  EXPECT_TRUE(IsUnfinishedNumber("1e-"));
  EXPECT_FALSE(IsUnfinishedNumber("1e-3"));
  EXPECT_FALSE(IsUnfinishedNumber("x."));
  // Blanks in front are allowed, and a text without any digit counts as well.
  for (const char* t : {"", "  ", "-", "+.", " \t-12.", "3.e", "3.5E+", ".e-", "e"})
    EXPECT_TRUE(IsUnfinishedNumber(t)) << t;
  // These are either complete already or beyond repair. A blank at the end also closes a number.
  for (const char* t : {"12", "1.5", "1e5", "--1", "1..", "1e-3-", "1 ", "1e5e"})
    EXPECT_FALSE(IsUnfinishedNumber(t)) << t;
  // The form decides and not the value: 40000 nines are far beyond a double, yet they are a
  // finished number, and one more e opens it again.
  EXPECT_FALSE(IsUnfinishedNumber(std::string(40000, '9')));
  EXPECT_TRUE(IsUnfinishedNumber(std::string(40000, '9') + "e"));

  o.type(Box::Zoom, "0");
  // The mark counts are set as plain fields without type(), so their limits come with OK: 1 is
  // raised to 2 and 250 is lowered to 100.
  o.ref_marks = "1";
  o.gen_marks = "250";
  o.each_order_maximum = true;
  o.x_title_box = "Velocity";
  o.ok();
  EXPECT_TRUE(o.accepted());
  EXPECT_EQ(s.ZoomPercent, 1.0);
  EXPECT_EQ(s.REFSPECcontmarks, 2);
  EXPECT_EQ(s.GenerateContmarks, 100);
  EXPECT_EQ(s.NormalizationMethod, "ORDER");
  EXPECT_EQ(title, "Velocity");
  // The upper limit of the zoom is applied here: 80 becomes 50, as 0 became 1 above.
  o.type(Box::Zoom, "80");
  o.ok();
  EXPECT_EQ(s.ZoomPercent, 50.0);

  // Cancel keeps what the change rules already set.
  OptionsLogic c(s, title, "/l", "/p");
  c.load();
  c.type(Box::HeaderRows, "4");
  c.cancel();
  EXPECT_FALSE(c.accepted());
  EXPECT_EQ(s.HeaderRows, 4);
}

// Points both XDG folders into a scratch folder, so that the tests never change the file
// associations of the user who runs them.
class OptionsAssociations : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(name);
      // A variable that was not set is kept apart from an empty one, because TearDown must remove
      // the first and restore the second.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    }
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  fs::path mimeapps() const { return dir / "config" / "mimeapps.list"; }
  telk::testing::ScratchDir dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  SpectrumSettings s;
  std::string title;
};

TEST_F(OptionsAssociations, NothingChangesBeforeAClickAndOthersAreNeverTouched) {
  // Another program owns ".fits".
  const std::string other = "[Default Applications]\nimage/fits=ds9.desktop;\n";
  fs::create_directories(dir / "config");
  write_file(mimeapps(), other);
  {
    OptionsLogic o(s, title, "/opt/telk/telk", "/opt/telk/telk-fits");
    o.load();
    EXPECT_FALSE(o.fits_box);
    EXPECT_FALSE(o.tab_box);
    o.ok();
  }
  EXPECT_EQ(read_file(mimeapps()), other);
  // Loading and OK without a click must not even create the folder for desktop entries.
  EXPECT_FALSE(fs::exists(dir / "data"));

  // A click makes it ours; unchecking gives it back.
  OptionsLogic o(s, title, "/opt/telk/telk", "/opt/telk/telk-fits");
  o.load();
  o.click_fits_box(true);
  EXPECT_TRUE(o.association_error().empty()) << o.association_error();
  EXPECT_TRUE(platform::is_associated(".fits", kFitsTypeKey));
  o.click_fits_box(false);
  // The earlier owner comes back byte for byte, so taking over the type must not lose who had it
  // before.
  EXPECT_EQ(read_file(mimeapps()), other);
  EXPECT_FALSE(fs::exists(dir / "data" / "applications" / "TELK.desktop"));
}

TEST_F(OptionsAssociations, LoadingRefreshesOurOwnWithThisProgramsFolder) {
  // Sets up an association of our own that still names the program's former folder.
  ASSERT_TRUE(platform::associate(".fits", kFitsTypeKey, kAssociationDescription, "/old/place/telk").ok());
  OptionsLogic o(s, title, "/new/place/telk", "/new/place/telk-fits");
  // No click follows: loading alone rewrites an entry that is already ours.
  o.load();
  EXPECT_TRUE(o.fits_box);
  const std::string entry = read_file(dir / "data" / "applications" / "TELK.desktop");
  // For this edition the entry starts the launcher, the first of the two paths, and not telk-fits.
  EXPECT_NE(entry.find("Exec=\"/new/place/telk\" %f"), std::string::npos) << entry;
  EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\nimage/fits=TELK.desktop;\n");
}

// telk20t's dialog has no mask-width, LSQ-sigma or clipboard boxes: loading, typing and OK leave those settings
// as they were, while the zoom unit (ZoomInPercent) is stored at OK.
TEST(Options, ClassicDialogLeavesTheMissingBoxesSettingsAlone) {
  for (const Edition e : {Edition::Telk30, Edition::Classic}) {
    SCOPED_TRACE(e == Edition::Classic ? "telk20t" : "telk-fits");
    SpectrumSettings s;
    s.edition = e;
    s.LSQsigmas = 0.5f;  // out of the box's range: a shown box would raise it to 1
    // Below the lower limit of 2 that a shown box would enforce.
    s.LineMaskWidthKMS = 1;
    s.ExtendedClipboard = true;
    s.ZoomInPercent = true;
    std::string title;
    OptionsLogic o(s, title, "/opt/telk/telk", "/opt/telk/telk20t", e);
    o.load();
    const bool classic = e == Edition::Classic;
    EXPECT_EQ(o.has_box(Box::FitSigmas), !classic);
    EXPECT_EQ(o.has_box(Box::MaskWidth), !classic);
    EXPECT_TRUE(o.has_box(Box::LineWidth));
    EXPECT_EQ(o.has_extended_clipboard(), !classic);
    // Loading alone already raises the value where the box exists.
    EXPECT_EQ(s.LSQsigmas, classic ? 0.5f : 1.0f);
    // Typing into a box the dialog does not have returns an empty text and changes no setting.
    EXPECT_EQ(o.type(Box::FitSigmas, "4"), classic ? "" : "4");
    EXPECT_EQ(o.type(Box::MaskWidth, "300"), classic ? "" : "300");
    // Both editions get the same change, but only the one that has this box may store it.
    o.extended_clipboard = false;
    EXPECT_TRUE(o.zoom_in_percent);
    o.zoom_in_percent = false;
    o.ok();
    EXPECT_EQ(s.LSQsigmas, classic ? 0.5f : 4.0f);
    EXPECT_EQ(s.LineMaskWidthKMS, classic ? 1 : 300);
    EXPECT_EQ(s.ExtendedClipboard, classic);
    EXPECT_EQ(s.ZoomInPercent, !classic);  // telk-fits has no unit choice
  }
}

// telk20t: "*.200" and "*.tab" both open telk20t itself under the type key "TELK20t"; the launcher is not named.
TEST_F(OptionsAssociations, ClassicBoxesNameTheClassicProgram) {
  OptionsLogic o(s, title, "/opt/telk/telk", "/opt/telk/telk20t", Edition::Classic);
  o.load();
  EXPECT_FALSE(o.fits_box);
  // In this edition the box named for FITS stands for *.200.
  o.click_fits_box(true);
  o.click_tab_box(true);
  EXPECT_TRUE(o.association_error().empty()) << o.association_error();
  EXPECT_TRUE(platform::is_associated(".200", "TELK20t"));
  EXPECT_TRUE(platform::is_associated(".tab", "TELK20t"));
  EXPECT_FALSE(platform::is_associated(".fits", kFitsTypeKey));
  const std::string entry = read_file(dir / "data" / "applications" / "TELK20t.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/telk/telk20t\" %f"), std::string::npos) << entry;
  // A fresh dialog must read both ticks back from the stored associations.
  OptionsLogic again(s, title, "/opt/telk/telk", "/opt/telk/telk20t", Edition::Classic);
  again.load();
  EXPECT_TRUE(again.fits_box);
  EXPECT_TRUE(again.tab_box);
  again.click_fits_box(false);
  EXPECT_FALSE(platform::is_associated(".200", "TELK20t"));
  // Both types share one desktop entry, so giving up *.200 must not take *.tab with it.
  EXPECT_TRUE(platform::is_associated(".tab", "TELK20t"));
}

}  // namespace
}  // namespace telk::specbench
