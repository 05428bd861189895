/*
 * Runs the start-up sequence with scripted dialogs, canned headers and a fake display, on real
 * files in a scratch folder. A fixture test fills env, the files and the dialog answers first,
 * then calls start(), which hands the shared members to run_startup. Results are read back from
 * the settings, the table load, the session, the window and the recorded dialogs and read
 * requests. These members keep their state when a test starts twice, so the second run begins with
 * what the first left behind. The decimal separator lookup is tested without the fixture.
 */
#include "imagebench/shell/startup.hpp"

#include <gtest/gtest.h>

#include "imagebench/shell/command_line.hpp"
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

TEST(DecimalSeparator, UserLocaleIsAskedButNumbersStayInTheCLocale) {
  EXPECT_EQ(user_decimal_separator("C"), '.');
  // Only a probe: newlocale returns null when the system lacks this locale. The handle is freed at
  // once because the function under test takes the locale by name.
  locale_t de = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  TELK_REQUIRE(de != static_cast<locale_t>(nullptr), "missing here: the locale de_DE.UTF-8");
  freelocale(de);
  EXPECT_EQ(user_decimal_separator("de_DE.UTF-8"), ',');
}

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : session(dialogs, headers, display, settings), window(dialogs, settings, session, display) {
    env.current_folder = dir.path();
    env.program_folder = dir / "bin";
    env.beside_program_folder = dir / "bin";
    std::filesystem::create_directories(dir / "bin");
    write_file(dir / "bin" / "TELK.LGD", log2_table_bytes(make_log2_table()));
    // No start-up path may open the load dialog, so in every test a call to it counts as a
    // failure.
    session.run_load_dialog = [](LoadDialog&) { ADD_FAILURE() << "the load dialog is not shown at start-up"; };
  }

  // Writes the file and declares matching facts under the same path string, since the canned
  // headers look facts up by path and do not parse the file. With five or six cards plus END the
  // header takes at most 560 bytes, which padding brings to the 2880 given as header_length. The 4
  // x 3 floats need 48 bytes and sit in one zero-filled block of 2880. An empty object leaves out
  // the card and gives "NoName".
  std::string add_fits(const std::string& name, const std::string& object) {
    const std::string path = (dir / name).string();
    std::vector<std::string> cards{"SIMPLE  =                    T", "BITPIX  =                  -32",
                                   "NAXIS   =                    2", "NAXIS1  =                    4",
                                   "NAXIS2  =                    3"};
    if (!object.empty()) cards.push_back("OBJECT  = '" + object + "'");
    write_file(path, header_block(cards) + std::string(2880, '\0'));
    HeaderFacts f;
    f.accepted = true;
    f.header_length = 2880;
    f.naxis1 = 4;
    f.naxis2 = 3;
    f.bitpix = -32;
    f.object = object.empty() ? "NoName" : object;
    headers.facts[path] = f;
    return path;
  }

  StartupOutcome start() {
    return run_startup(env, dialogs, settings, lgd, window, session, [this] { shown = true; });
  }

  ScratchDir dir;
  StartupEnvironment env;
  // Members are constructed in declaration order, and session and window take references to those
  // above them, so dialogs, headers, display and settings must stay declared first, and session
  // before window.
  platform::ScriptedDialogs dialogs;
  CannedHeaders headers;
  FakeDisplay display;
  WorkbenchSettings settings;
  Log2TableLoad lgd;
  ImageSession session;
  MainWindowLogic window;
  bool shown = false;
};

TEST_F(StartupTest, CommaSeparatorWarnsFirstAndNoQuits) {
  env.decimal_separator = ',';
  dialogs.answer(platform::Answer::No);
  EXPECT_EQ(start(), StartupOutcome::quit);
  EXPECT_FALSE(shown);
  ASSERT_EQ(dialogs.records().size(), 1u);
  const auto& r = dialogs.records()[0];
  EXPECT_EQ(r.caption, "TELK30: Warning");
  EXPECT_EQ(r.buttons, platform::MessageButtons::YesNo);
  EXPECT_EQ(r.icon, platform::MessageIcon::None);
  EXPECT_EQ(r.text,
            "The Decimal delimiter in the current Windows settings\r\nis not <.> (a period)\r\n"
            "You need to execute <Start|Control Panel> and replace the decimal delimiter \r\n"
            "in <International> or <Regional and Language> section\r\n"
            "Ignore this and continue (not recommended)? ");

  // The separator is still a comma, so the second start asks again; this time Yes lets it go on to
  // show the window.
  dialogs.answer(platform::Answer::Yes);
  EXPECT_EQ(start(), StartupOutcome::run);
  EXPECT_TRUE(shown);
}

TEST_F(StartupTest, NoWordOpensWithoutImageInTheCurrentFolder) {
  // The INI names another folder to show that the current folder replaces it when no word is
  // given.
  write_file(dir / "bin" / "telk.ini", "[Misc]\r\nDefaultPath=/elsewhere\r\n");
  EXPECT_EQ(start(), StartupOutcome::run);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_EQ(settings.ini_path, dir / "bin" / "telk.ini");
  EXPECT_EQ(settings.DefaultPath, dir.path().string() + "/");
  EXPECT_TRUE(lgd.complete);
  EXPECT_EQ(lgd.table, make_log2_table());
  EXPECT_FALSE(session.loaded());
}

TEST_F(StartupTest, HelpWordShowsTheUsageAndKeepsTheDataFolder) {
  write_file(dir / "bin" / "telk.ini", "[Misc]\r\nDefaultPath=/elsewhere\r\n");
  env.words = {"/?"};
  start();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{command_line_usage()});
  // The INI folder survives here, unlike in a start without words, and gains the closing slash.
  EXPECT_EQ(settings.DefaultPath, "/elsewhere/");
  EXPECT_FALSE(session.loaded());
}

TEST_F(StartupTest, ImageOnTheCommandLineIsReadWithItsOptions) {
  const std::string a = add_fits("a.fits", "");
  // The relative name is resolved against the current folder, lower-case option words are
  // accepted, and the unknown last word raises no message. "swap" has to override the False of the
  // INI file below.
  env.words = {"a.fits", "swap", "rot", "ignored"};
  write_file(dir / "bin" / "telk.ini", "[Misc]\r\nSwapByte=False\r\n");
  std::string caption;
  // Must be set before start(), because the caption is announced while the image is loaded.
  window.on_caption = [&](const std::string& c) { caption = c; };
  start();
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  ASSERT_EQ(display.requests.size(), 1u);
  EXPECT_EQ(display.requests[0].path, a);
  EXPECT_TRUE(display.requests[0].swap_bytes);
  EXPECT_TRUE(display.requests[0].transpose);
  EXPECT_EQ(caption, a + " [NoName]");
  EXPECT_TRUE(window.enabled("menuMask"));
  // The options end up in the INI file when the window closes.
  ASSERT_TRUE(window.close());
  EXPECT_EQ(platform::read_profile_string(settings.ini_path, "Misc", "SwapByte"), "True");
  EXPECT_EQ(platform::read_profile_string(settings.ini_path, "Misc", "TranImage"), "True");
  EXPECT_EQ(platform::read_profile_string(settings.ini_path, "Misc", "DefaultPath"), dir.path().string() + "/");
}

TEST_F(StartupTest, MissingFileLeavesTheWindowWithoutImage) {
  // NOSWAP stands before SWAP, so its winning is not a matter of the last word counting.
  env.words = {"gone.fits", "NOSWAP", "SWAP"};
  start();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"File " + (dir / "gone.fits").string() + " not found"});
  EXPECT_FALSE(session.loaded());
  EXPECT_FALSE(settings.SwapByte);  // NOSWAP wins
  EXPECT_TRUE(display.requests.empty());
}

TEST_F(StartupTest, MissingLookUpTableIsReportedOnce) {
  std::filesystem::remove(dir / "bin" / "TELK.LGD");
  start();
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, log2_table_warning(lgd));
  EXPECT_NE(dialogs.records()[0].text.find((dir / "bin" / "TELK.LGD").string() + " not found"), std::string::npos);

  // TELKLGD names the folder.
  dialogs.clear();
  // The table in bin stays deleted, so a start without a message can only have found this copy.
  std::filesystem::create_directories(dir / "lgd");
  write_file(dir / "lgd" / "TELK.LGD", log2_table_bytes(make_log2_table()));
  env.telklgd = (dir / "lgd").string();
  start();
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_EQ(lgd.path, dir / "lgd" / "TELK.LGD");
}

// A FITS header whose NAXIS1 or NAXIS2 is 0 (the primary header of a file of extensions): nothing is read or shown,
// and the header facts are those of that header.
TEST_F(StartupTest, HeaderWithoutPixelsIsNotRead) {
  const std::string z = add_fits("z.fits", "Empty");
  // Changes the declared facts only; the file on disk still says 4. NAXIS2 stays 3, so a single
  // zero axis is enough to stop the read.
  headers.facts[z].naxis1 = 0;
  env.words = {"z.fits", "rot"};
  std::string caption;
  window.on_caption = [&](const std::string& c) { caption = c; };
  start();
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_TRUE(display.requests.empty());
  EXPECT_EQ(display.renders, 0);
  EXPECT_EQ(session.image().path, z);
  EXPECT_EQ(session.image().header_length, 2880);
  EXPECT_EQ(session.image().header_naxis1, 0);
  EXPECT_EQ(session.image().header_naxis2, 3);
  EXPECT_EQ(caption, program_caption());
  // The option and the folder are taken over even though no pixels were read.
  EXPECT_TRUE(settings.TranImage);
  EXPECT_EQ(settings.DefaultPath, dir.path().string() + "/");
}

}  // namespace
}  // namespace telk::imagebench
