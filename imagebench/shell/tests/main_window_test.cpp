/*
 * Drives the main window's logic by menu name, with scripted dialogs, a fake display and a scratch
 * folder in place of a real desktop. The settings object is shared: tests change it after the
 * window is built, and the window's commands read it and write it back through the INI file. Most
 * tests call load_window first, because that turns the designed menu into the running one. An
 * item's own enabled flag and the window's answer to enabled() are separate things, and the tests
 * check both. The last test covers the file names derived from an image path.
 */
#include "imagebench/shell/main_window.hpp"

#include <gtest/gtest.h>

#include "imagebench/shell/tests/shell_fakes.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;
using testing::CannedHeaders;
using testing::FakeDisplay;

// The menu tree as the window shows it: parent, name, caption, shortcut, visible, designed enabled state.
struct Row { const char* parent; const char* name; const char* caption; const char* shortcut; bool visible; bool enabled; };
// Order is part of the expectation, because row i is compared with item i of the real tree; a new
// menu item needs its row at the same position. The last column is the state before load_window or
// an image changes it, which is why menuMask is off while its children are on.
const Row kTree[] = {
    {"", "menuFile", "&File", "", true, true},
    {"menuFile", "menuFileOpen", "&Load Image", "", true, true},
    {"menuFile", "menuFileReRead", "reRead", "", true, true},
    {"menuFile", "sepA", "-", "", true, true},
    {"menuFile", "menuFileSaveAsBMP", "Save as *.BMP", "", true, true},
    {"menuFile", "menuSaveAs", "Save Image as...", "", true, true},
    {"menuFile", "sepbb", "-", "", true, true},
    {"menuFile", "menuSaveConfig", "Save Config", "", true, true},
    {"menuFile", "menuLoadConfig", "Load Config", "", true, true},
    {"menuFile", "sepC", "-", "", true, true},
    {"menuFile", "menuFileExit", "&Exit", "", true, true},
    {"", "menuReplot", "&Replot", "", true, false},
    {"", "menuMask", "&Mask", "", true, false},
    {"menuMask", "menuMaskCreate", "Create", "", true, true},
    {"menuMask", "menuMaskEdit", "Edit", "", true, true},
    {"menuMask", "sep2", "-", "", true, true},
    {"menuMask", "menuApNormalize", "Normalize Apertures (Apnormalize)", "", true, true},
    {"menuMask", "sepD", "-", "", true, true},
    {"menuMask", "menuMaskTiltMap", "make Tilt Map", "", true, true},
    {"menuMask", "menuMaskSolveTiltSurface", "solve Tilt surface", "", true, true},
    {"menuMask", "sepE", "-", "", true, true},
    {"menuMask", "menuMaskLook", "Look through", "", true, true},
    {"", "menuExtract", "&Extraction", "", true, false},
    {"menuExtract", "menuExtractProfile", "&Profile", "", true, true},
    {"menuExtract", "menuExtractProfile9", "Profile of 9 lines", "", true, true},
    {"menuExtract", "sep30", "-", "", true, true},
    {"menuExtract", "menuExtractUsingMask", "Using Mask...", "", true, true},
    {"", "menuTools", "&Tools", "", true, true},
    {"menuTools", "menuToolsImageClean", "Clean - Remove Cosmic Rays Hits", "", true, true},
    {"menuTools", "menuBINTABLE2FITS", "BINTABLE to FITS", "", true, true},
    {"menuTools", "menuESPADONS", "ESPADONS to Regular Fits", "", true, true},
    {"menuTools", "menuKeckTBL", "KECK TBL to FITS", "", true, true},
    {"menuTools", "sep10", "-", "", true, true},
    {"menuTools", "menuToolsStatInImageGroup", "Statistic info in Image(s)", "", true, true},
    {"menuTools", "sep11", "-", "", true, true},
    {"menuTools", "menuToolsAverageVectors", "Average(clean) vectors...", "", true, true},
    {"menuTools", "menuToolsAverageVectors2022", "Average(clean) vectors 2022", "", false, false},
    {"menuTools", "menuToolsCreateList", "Make List", "", true, true},
    {"menuTools", "menuToolsAverageByList", "Average(clean) vectors by list", "", true, true},
    {"menuTools", "sep13", "-", "", true, true},
    {"menuTools", "menuToolsFITSedit", "Edit Fits Header", "", true, true},
    {"menuTools", "sep33", "-", "", true, true},
    {"menuTools", "menuEditArith", "Arithmetics", "Ctrl+A", true, true},
    {"menuTools", "menuEditMoveSection", "Move a section", "", true, true},
    {"menuTools", "menuEditEraseRectangle", "Erase in Rectangle", "", true, true},
    {"menuTools", "menuEditCreateTable", "Export ASCII Table", "", true, true},
    {"menuTools", "menuEditStat", "Statistical data", "Ctrl+S", true, true},
    {"menuTools", "menuToolsFindGain", "Compute GAIN and RON", "", true, true},
    {"menuTools", "menu3D", "&3D plot", "", true, true},
    {"menuTools", "menuShowScatter", "Show Scattered light", "", true, true},
    {"menuTools", "sep14", "-", "", true, true},
    {"menuTools", "menuMaskAperturesWorkShop", "Apertures Workshop", "", true, true},
    {"", "menuPalette", "&View", "", true, true},
    {"menuPalette", "menuPaletteShowDetailsOfMask", "Show details of Mask", "", true, true},
    {"menuPalette", "sep0", "-", "", true, true},
    {"menuPalette", "menuPaletteGray256", "Palette &Gray (256 colors)", "", true, true},
    {"menuPalette", "menuPaletteInverseGray", "Palette &Inverse Gray (256 colors)", "", true, true},
    {"menuPalette", "menuPaletteLog", "Palette Log2 (16 colors)", "", true, true},
    {"", "menuWindow", "&Window", "", true, true},
    {"menuWindow", "menuWindowSetStep", "Set Step", "", true, true},
    {"menuWindow", "menuWindowReame", "Rename", "", true, true},
    {"menuWindow", "sep1", "-", "", true, true},
    {"menuWindow", "menuFabit", "&Magnifier", "", true, true},
    {"", "menuEnd", "&EndProcedure", "", false, true},
    {"", "menuAbout", "&About", "", true, true},
};

TEST(MenuTree, CaptionsShortcutsAndDesignStates) {
  const auto tree = workbench_menu_tree();
  // A size mismatch has to stop the test here, since the loop indexes kTree by the tree's length.
  ASSERT_EQ(tree.size(), std::size(kTree));
  for (std::size_t i = 0; i < tree.size(); ++i) {
    SCOPED_TRACE(kTree[i].name);
    EXPECT_EQ(tree[i].parent, kTree[i].parent);
    EXPECT_EQ(tree[i].name, kTree[i].name);
    EXPECT_EQ(tree[i].caption, kTree[i].caption);
    EXPECT_EQ(tree[i].shortcut, kTree[i].shortcut);
    EXPECT_EQ(tree[i].visible, kTree[i].visible);
    EXPECT_EQ(tree[i].enabled, kTree[i].enabled);
    EXPECT_FALSE(tree[i].checked);
  }
}

// Gives each test a fresh window wired to fakes. Members are built in declaration order, so the
// dialogs, headers, display and settings must stay above the session, and the session above the
// window that receives it. The scratch folder comes first and is therefore destroyed last.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : session(dialogs, headers, display, settings), window(dialogs, settings, session, display) {
    settings.ini_path = dir / "telk.ini";
    // A fixed clock makes the backup file name predictable. tm counts years from 1900 and months
    // from 0, so 126 and 11 mean December 2026, and the whole value is 11 December 2026, 19:37:08.
    window.now = [] {
      std::tm t{};
      t.tm_year = 126;
      t.tm_mon = 11;
      t.tm_mday = 11;
      t.tm_hour = 19;
      t.tm_min = 37;
      t.tm_sec = 8;
      return t;
    };
  }
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  CannedHeaders headers;
  FakeDisplay display;
  WorkbenchSettings settings;
  ImageSession session;
  MainWindowLogic window;
};

TEST_F(MainWindowTest, CaptionPanelsAndPaletteMarks) {
  for (int palette : {1, 2, 3}) {
    SCOPED_TRACE(palette);
    settings.palette = static_cast<std::int16_t>(palette);
    // A new window per palette, because the check marks are set from settings.palette when
    // load_window runs.
    MainWindowLogic w(dialogs, settings, session, display);
    w.load_window();
    EXPECT_EQ(w.caption(), "TELK95 " + std::to_string(TELK95_VERSION_MAJOR) + "." +
                               std::to_string(TELK95_VERSION_MINOR) + "." + std::to_string(TELK95_VERSION_PATCH));
    EXPECT_EQ(w.checked("menuPaletteGray256"), palette == 1);
    EXPECT_EQ(w.checked("menuPaletteInverseGray"), palette == 2);
    EXPECT_EQ(w.checked("menuPaletteLog"), palette == 3);
    // This reads the item's own flag, which is off by design and switched on by loading with
    // palette 3. The window's enabled() would also depend on whether the display carries the
    // command.
    EXPECT_EQ(w.find("menuReplot")->enabled, palette == 3);
  }
  // The version is spelled out here and in the About test, so a version change needs both literals
  // updated; the loop above follows the macros by itself.
  EXPECT_EQ(program_caption(), "TELK95 0.1.0");
  // With no text from the display, each panel shows its own title.
  EXPECT_EQ(window.status_panels(), (std::array<std::string, 5>{"Current XY position", "Data Value",
                                                                "Current Frame (X1:X2,Y1:Y2)", "Time", "MinMaxStep"}));
}

TEST_F(MainWindowTest, CommandsOfMissingToolsAreDisabledAndDoNothing) {
  window.load_window();
  // The shell's own commands, and "Look through", which needs no tool window.
  const std::set<std::string> shell{"menuFileOpen",    "menuFileReRead", "menuSaveAs",  "menuSaveConfig",
                                    "menuLoadConfig",  "menuFileExit",   "menuWindowReame", "menuAbout",
                                    "menuMaskLook"};
  for (const MenuItem& m : window.menu()) {
    // Top-level entries and separators are skipped; menuReplot, a top-level entry without
    // children, is checked by itself after the loop.
    if (m.parent.empty() || m.separator()) continue;
    SCOPED_TRACE(m.name);
    // "Look through" counts as enabled although its parent menuMask is still off at this point, so
    // the answer for a child does not take the parent's state into account.
    EXPECT_EQ(window.enabled(m.name), shell.count(m.name) == 1);
  }
  EXPECT_FALSE(window.enabled("menuReplot"));  // the image view does not carry it here
  // A command nobody carries returns false and opens no dialog, not even a message.
  EXPECT_FALSE(window.run("menuEditArith"));
  EXPECT_TRUE(dialogs.records().empty());
  // A command the image display carries is enabled and passed on.
  display.commands = {"menuPaletteGray256", "menuReplot"};
  EXPECT_TRUE(window.enabled("menuPaletteGray256"));
  EXPECT_TRUE(window.enabled("menuReplot"));
  EXPECT_TRUE(window.run("menuPaletteGray256"));
  EXPECT_EQ(display.ran, std::vector<std::string>{"menuPaletteGray256"});
  // Its check marks and panel texts come from the display.
  display.checks["menuPaletteGray256"] = true;
  EXPECT_TRUE(window.checked("menuPaletteGray256"));
  EXPECT_FALSE(window.checked("menuPaletteInverseGray"));
  // Only the third panel gets a text, to show that the fallback to the title is decided panel by
  // panel.
  display.panels[2] = "1:100,1:50";
  EXPECT_EQ(window.status_panels()[2], "1:100,1:50");
  EXPECT_EQ(window.status_panels()[1], "Data Value");
}

TEST_F(MainWindowTest, ReadingAnImageEnablesTheImageMenus) {
  window.load_window();
  EXPECT_FALSE(window.enabled("menuMask"));
  EXPECT_FALSE(window.enabled("menuExtract"));
  // Stands for a finished image load: it lifts the designed disabled state of the Mask and
  // Extraction menus, while the View menu was enabled from the start.
  window.image_read();
  EXPECT_TRUE(window.enabled("menuMask"));
  EXPECT_TRUE(window.enabled("menuExtract"));
  EXPECT_TRUE(window.enabled("menuPalette"));
}

TEST_F(MainWindowTest, AboutAndExit) {
  window.load_window();
  bool exit_asked = false;
  window.on_exit = [&] { exit_asked = true; };
  window.run("menuAbout");
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "TELK95 0.1.0\r\n\r\nSpectra extraction utility");
  // With the About window attached, the command shows it instead of the message box.
  int about_shown = 0;
  window.tools().about = [&] { ++about_shown; };
  window.run("menuAbout");
  EXPECT_EQ(about_shown, 1);
  // The count is still 1, left over from the first About, so the attached window replaced the
  // message box and did not just add to it.
  EXPECT_EQ(dialogs.records().size(), 1u);
  window.run("menuFileExit");
  EXPECT_TRUE(exit_asked);
  // Closing writes the settings; a maximized window keeps the stored place.
  write_file(settings.ini_path, "[Windowing]\r\nTop=1\r\nHeight=2\r\nLeft=3\r\nWidth=4\r\n");
  // These numbers differ from those in the file, so the comparison below would fail if the place
  // were written while the window is not normal.
  settings.main_window = {10, 20, 30, 40};
  window.window_normal = [] { return false; };
  ASSERT_TRUE(window.close());
  const std::string ini = read_file(settings.ini_path);
  // The 47 characters are exactly the five lines written above, line ends included. The SwapByte
  // check that follows proves that the other settings were still saved.
  EXPECT_EQ(ini.substr(0, 47), "[Windowing]\r\nTop=1\r\nHeight=2\r\nLeft=3\r\nWidth=4\r\n");
  EXPECT_NE(ini.find("SwapByte=True\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, SettingsThatCannotBeWrittenAreReported) {
  window.load_window();
  // The parent folder does not exist, so the write fails; close() then returns false after telling
  // the user.
  settings.ini_path = dir / "no folder" / "telk.ini";
  EXPECT_FALSE(window.close());
  ASSERT_EQ(dialogs.records().size(), 1u);
  // rfind with position 0 is a starts-with test; what follows the prefix is left open.
  EXPECT_EQ(dialogs.records()[0].text.rfind("The settings were not saved: ", 0), 0u) << dialogs.records()[0].text;
}

TEST_F(MainWindowTest, SaveConfigCopiesTheWholeIniUnderTheTypedName) {
  window.load_window();
  // A section that the settings written here do not replace. Finding it in the copy shows that
  // saving updates the INI file in place and then copies all of it, instead of writing a new file
  // from the settings alone.
  write_file(settings.ini_path, "[MaskCreate]\r\nAuto=1\r\n");
  settings.step_x = 0.5;
  dialogs.answer_path(dir / "night1");
  window.run("menuSaveConfig");
  // This refers into the dialog log, so it is read before the next command adds a record. That the
  // last record is the file dialog also shows that no error message followed.
  const auto& rec = dialogs.records().back();
  EXPECT_EQ(rec.kind, platform::DialogKind::SaveFile);
  EXPECT_EQ(rec.filter, "All Files (*.*)|*.*|dcf Files(*.dcf)|*.dcf");
  EXPECT_EQ(rec.filter_index, 2);
  EXPECT_EQ(rec.folder, dir.path());
  // The name is used as typed: no .dcf is added to night1, even though the dcf filter was
  // preselected.
  const std::string saved = read_file(dir / "night1");
  EXPECT_EQ(saved, read_file(settings.ini_path));
  EXPECT_EQ(saved.substr(0, 22), "[MaskCreate]\r\nAuto=1\r\n");
  // Fractions are written without a leading zero, so 0.5 becomes .5.
  EXPECT_NE(saved.find("Step-ByX=.5\r\n"), std::string::npos);

  dialogs.answer_path(dir / "no folder" / "x.dcf");
  window.run("menuSaveConfig");
  EXPECT_EQ(dialogs.records().back().kind, platform::DialogKind::Message);
  EXPECT_NE(dialogs.records().back().text.find("The configuration was not saved"), std::string::npos);
}

// A named configuration holds the main window's place as it is when it is saved, not the place it started at.
TEST_F(MainWindowTest, SaveConfigTakesTheWindowsPlaceNow) {
  window.load_window();
  settings.main_window = WindowPlace{1, 2, 3, 4};
  // The fields run top, left, height, width, while the INI lists Top, Height, Left, Width; that is
  // why 4500 comes before 300 in the expected text. The stored 1, 2, 3, 4 must not appear.
  window.window_place = [] { return WindowPlace{150, 300, 4500, 6000}; };
  dialogs.answer_path(dir / "night2.dcf");
  window.run("menuSaveConfig");
  const std::string saved = read_file(dir / "night2.dcf");
  EXPECT_NE(saved.find("[Windowing]\r\nTop=150\r\nHeight=4500\r\nLeft=300\r\nWidth=6000\r\n"), std::string::npos)
      << saved;
  // Maximized: the stored place stays as it was.
  window.window_normal = [] { return false; };
  window.window_place = [] { return WindowPlace{9, 9, 9, 9}; };
  // If the maximized window's place were taken, the file would hold Top=9 instead of the 150
  // stored by the previous save.
  dialogs.answer_path(dir / "night3.dcf");
  window.run("menuSaveConfig");
  EXPECT_NE(read_file(dir / "night3.dcf").find("Top=150\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, LoadConfigKeepsADatedBackupAndReadsTheNewSettings) {
  window.load_window();
  // The suffix is month-day-year, then the time, with underscores in place of colons; here 12 is
  // the month and 11 the day.
  EXPECT_EQ(config_backup_name("/telk/telk.ini", window.now()), "/telk/telk.ini.12-11-2026_19_37_08");
  // Before any INI file exists nothing is loaded, and the user is told.
  write_file(dir / "a.dcf", "[Misc]\r\nStep-ByX=3\r\nPalette(1-BW;2-IBW;3-LOG)=2\r\n");
  dialogs.answer_path(dir / "a.dcf");
  window.run("menuLoadConfig");
  EXPECT_NE(dialogs.records().back().text.find("The configuration was not loaded"), std::string::npos);
  // The refused load leaves no trace: no INI file is created and step_x keeps its starting value
  // of 1, not the 3 from a.dcf.
  EXPECT_FALSE(std::filesystem::exists(settings.ini_path));
  EXPECT_EQ(settings.step_x, 1);

  write_file(settings.ini_path, "[Misc]\r\nStep-ByX=2\r\n");
  dialogs.answer_path(dir / "a.dcf");
  window.run("menuLoadConfig");
  EXPECT_EQ(dialogs.records().back().kind, platform::DialogKind::OpenFile);
  // The backup holds the old content with step 2, so it has to be made before the chosen file
  // overwrites the INI. After that the settings are read again, which gives step 3 and palette 2.
  EXPECT_EQ(read_file(dir / "telk.ini.12-11-2026_19_37_08"), "[Misc]\r\nStep-ByX=2\r\n");
  EXPECT_EQ(read_file(settings.ini_path), read_file(dir / "a.dcf"));
  EXPECT_EQ(settings.step_x, 3);
  EXPECT_EQ(settings.palette, 2);
  // The palette marks are not redone by this command.
  EXPECT_TRUE(window.checked("menuPaletteLog"));
}

TEST_F(MainWindowTest, ToolsMenuFollowsTheScatteredLightImage) {
  window.load_window();
  window.tools_menu_opening();
  // The item is on by design; opening the menu without an image path turns it off, since there is
  // no companion file to show.
  EXPECT_FALSE(window.find("menuShowScatter")->enabled);
  session.image().path = (dir / "a.fits").string();
  // One byte is enough, because the file's presence decides and not its content. The name follows
  // the sky_image_name rule: a.fits leads to a_sky.fits.
  write_file(dir / "a_sky.fits", "x");
  // The state is worked out again at each opening of the menu, so a file that appears later is
  // noticed only after this call.
  window.tools_menu_opening();
  EXPECT_TRUE(window.find("menuShowScatter")->enabled);
  // Its browser is not part of this build, so the item stays unusable.
  EXPECT_FALSE(window.enabled("menuShowScatter"));
}

TEST(CompanionPaths, NamesCutAtTheLastDotOfTheFileName) {
  const CompanionPaths a = companion_paths("/obs/a.b.fits");
  EXPECT_EQ(a.file_name, "a.b.fits");
  EXPECT_EQ(a.mask, "/obs/a.b.msk");
  EXPECT_EQ(a.log, "/obs/a.b.log");
  EXPECT_EQ(a.tilt_map, "/obs/a.b.tilt-map");
  EXPECT_EQ(a.tilt_solution, "/obs/a.b.tilt-rez");
  EXPECT_EQ(a.tilt_global, "/obs/a.b.tilt-glb");
  EXPECT_EQ(a.tilt_fds, "/obs/a.b.tilt-fds");
  // The aperture file lives in a database folder beside the image and is named "ap" plus the image
  // name without its last extension. Inner dots stay, so a.b.fits gives apa.b.
  EXPECT_EQ(a.aperture_database, "/obs/database/apa.b");
  // The dot in the folder name must not be taken for an extension; a cut there would turn
  // /obs.d/raw into /obs.msk.
  const CompanionPaths raw = companion_paths("/obs.d/raw");
  EXPECT_EQ(raw.mask, "/obs.d/raw.msk");
  EXPECT_EQ(raw.aperture_database, "/obs.d/database/apraw");
  // Blank, brackets, colon, comma and star each become one underscore, so the final ",*]" yields
  // three. Runs are not merged.
  EXPECT_EQ(companion_paths("/obs/HD 1234[1:2,*].fits").aperture_database, "/obs/database/apHD_1234_1_2___");
  // Surrounding blanks are trimmed before the name is cut.
  EXPECT_EQ(sky_image_name(" /obs/a.b.fits "), "/obs/a.b_sky.fits");
  // Without an extension there is nothing to cut, and _sky.fits is simply appended.
  EXPECT_EQ(sky_image_name("/obs.d/raw"), "/obs.d/raw_sky.fits");
}

}  // namespace
}  // namespace telk::imagebench
