// Command-line dispatch of telk-fits, with scripted dialogs and a recording program starter.
#include "specbench/shell/command_dispatch.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::header;
using telk::testing::value_card;
using telk::testing::write_file;

class Dispatch : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots spectrum_slots;
  platform::ScriptedDialogs dialogs;
  std::vector<std::vector<std::string>> started;
  std::vector<int16_t> windows;
  bool window_factory = false;
  platform::ScriptedProgress progress;
  CommandDispatcher dispatcher{
      state, settings, spectrum_slots, dialogs,
      DispatchServices{.start_program =
                           [this](const std::string& program, const std::vector<std::string>& args) {
                             std::vector<std::string> call{program};
                             call.insert(call.end(), args.begin(), args.end());
                             started.push_back(call);
                             return std::error_code();
                           },
                       .open_spectrum_window =
                           [this](int16_t slot) {
                             if (window_factory) windows.push_back(slot);
                             return window_factory;
                           },
                       .yield = [] {},
                       .open_200_in_dialog = {},
                       .open_common_window = {},
                       .place_project_window = {},
                       .progress = &progress}};

  void SetUp() override {
    settings.AutoRVshift = true;
    dialogs.set_default_answer(platform::Answer::OK);
  }

  std::filesystem::path spectrum(const std::string& name, int orders, int pixels = 4) {
    std::string bytes = header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                value_card("NAXIS1", std::to_string(pixels)),
                                value_card("NAXIS2", std::to_string(orders)), value_card("CTYPE1", "'PIXEL'")});
    bytes.resize(bytes.size() + static_cast<size_t>(orders * pixels * 4), '\0');
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    write_file(dir / name, bytes);
    return dir / name;
  }
};

TEST_F(Dispatch, SpectraWithoutAWindowAreReadAndTheirSlotsFreed) {
  spectrum("a.fits", 31);
  spectrum("b.FITS", 2);
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"a.fits", "b.FITS", "missing.fits"}));
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{
                (dir / "a.fits").string() + ": read, 31 orders; no spectrum window could be opened for it",
                (dir / "b.FITS").string() + ": read, 2 orders; no spectrum window could be opened for it",
                "File " + (dir / "missing.fits").string() + " not found"}));
  EXPECT_EQ(spectrum_slots.open_count(), 0);
  EXPECT_EQ(settings.Default100Dir, dir.path().string() + "/");

  // With a window factory the slots stay taken: 1, 2, 3.
  dialogs.clear();
  window_factory = true;
  spectrum("c.fits", 3);
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"*.fits"}));
  EXPECT_EQ(windows, (std::vector<int16_t>{3, 4, 5}));  // after the two freed slots; the command line appends
  EXPECT_EQ(spectrum_slots.open_count(), 3);
  EXPECT_EQ(state.OpenWindowCount, 0);  // a window counts itself when it loads; this factory makes none
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
}

// A pattern with a folder part opens the files of that folder (quoted on a shell line, or handed over by a
// launcher); before, the names it found were looked for in the working folder and reported missing.
TEST_F(Dispatch, PatternsWithAFolderPartOpenTheFilesOfThatFolder) {
  std::filesystem::create_directories(dir / "raw");
  spectrum("raw/a.fits", 2);
  spectrum("raw/B.FITS", 2);
  spectrum("top.fits", 2);
  window_factory = true;
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"raw/*.fits"}));
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  ASSERT_EQ(spectrum_slots.open_count(), 2);
  EXPECT_EQ(spectrum_slots.record(1).FilePath, (dir / "raw/a.fits").string());
  EXPECT_EQ(spectrum_slots.record(2).FilePath, (dir / "raw/B.FITS").string());

  // An absolute pattern, and two patterns in one token: each name comes from its own pattern's folder.
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {(dir / "raw").string() + "/a*.fits;*.fits"}));
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  ASSERT_EQ(spectrum_slots.open_count(), 4);
  EXPECT_EQ(spectrum_slots.record(3).FilePath, (dir / "raw/a.fits").string());
  EXPECT_EQ(spectrum_slots.record(4).FilePath, (dir / "top.fits").string());
  EXPECT_EQ(CommandDispatcher::ExpandFilePatterns(dir.path(), "raw/*.FITS, nothing/*.fits"),
            (std::vector<std::string>{"raw/a.fits", "raw/B.FITS"}));
}

// A folder named on the command line is said to be one (before: "File ... not found", though it exists).
TEST_F(Dispatch, AFolderIsNamedForWhatItIs) {
  spectrum("a.fits", 2);
  std::filesystem::create_directories(dir / "night");
  std::filesystem::create_directories(dir / "old.fits");
  window_factory = true;
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"night", "a.fits", "old.fits"}));
  EXPECT_EQ(spectrum_slots.open_count(), 1);
  auto folder = [&](const char* name) {
    return (dir / name).string() + " is a folder, not a file: name the files in it (for example " +
           (dir / name / "*.fits").string() + ")";
  };
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{folder("night"), folder("old.fits")}));
}

// A shell-expanded list longer than the 249 names taken at a time: the first 249 open, and the user is told how
// many were left (before, they were dropped without a word).
TEST_F(Dispatch, NamesBeyondTheLimitAreReported) {
  std::vector<std::string> names;
  for (int k = 1; k <= 252; ++k) {
    const std::string name = "s" + std::to_string(1000 + k) + ".fits";
    spectrum(name, 2);
    names.push_back(name);
  }
  window_factory = true;
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), names));
  EXPECT_EQ(spectrum_slots.open_count(), 249);
  EXPECT_EQ(spectrum_slots.record(249).FilePath, (dir / "s1249.fits").string());
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"3 more file name(s) on the command line were not opened: "
                                                       "249 names are taken at a time."}));
  // Exactly 249 names: all open, nothing said.
  dialogs.clear();
  names.resize(249);
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), names));
  EXPECT_EQ(spectrum_slots.open_count(), 498);
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
}

TEST_F(Dispatch, TallFilesGoToTheImageWorkbench) {
  spectrum("tall.fits", 201);
  spectrum("200.fits", 200);
  window_factory = true;
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"tall.fits", "200.fits"}));
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"telk95", (dir / "tall.fits").string()}}));
  EXPECT_EQ(windows.size(), 1u);
  // A failed start is reported and the rest still opens.
  DispatchServices failing{.start_program = [](const std::string&, const std::vector<std::string>&) {
                             return std::make_error_code(std::errc::no_such_file_or_directory);
                           },
                           .open_spectrum_window = [](int16_t) { return true; },
                           .yield = [] {},
                           .open_200_in_dialog = {},
                           .open_common_window = {},
                           .place_project_window = {}};
  CommandDispatcher other(state, settings, spectrum_slots, dialogs, failing);
  dialogs.clear();
  ASSERT_TRUE(other.DispatchCommandLine(dir.path(), {"tall.fits", "200.fits"}));
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0].rfind("telk95 could not be started for " + (dir / "tall.fits").string(), 0), 0u);
  EXPECT_EQ(spectrum_slots.open_count(), 2);
}

// The usage texts: each program names itself as it is typed; telk20t's examples are its .200 commands, and it
// says where a FITS spectrum goes.
TEST(CommandLineHelp, EachProgramNamesItself) {
  EXPECT_EQ(CommandDispatcher::command_line_help(),
            "telk-fits [options] file1 file2... \r\nOptions:\r\nHELP /HELP /H /? - call this window\r\nexamples: \r\n"
            "telk-fits file.fits - load binary spectrum \r\n"
            "telk-fits file1.fits file2.fits file3.fits - load group of spectra \r\n"
            "telk-fits file1.fits file2.fits file.txt - load group of spectra \r\n"
            "telk-fits file.txt - load ASCII file \r\n\r\nSpecial feature: \r\n"
            "/FORCE - start new session of the program");
  EXPECT_EQ(CommandDispatcher::command_line_help(Edition::Telk30), CommandDispatcher::command_line_help());
  EXPECT_EQ(CommandDispatcher::command_line_help(Edition::Classic),
            "telk20t [options] file1 file2... \r\nOptions:\r\nHELP /HELP /H /? - call this window\r\nexamples: \r\n"
            "telk20t file.200 file.fds - load .200 spectrum with its FDS file \r\n"
            "telk20t file1.200 file2.200 file.fds - load group of spectra \r\n"
            "telk20t file1.200 file.txt - load group of spectra \r\n"
            "telk20t file.txt - load ASCII file \r\n\r\nSpecial feature: \r\n"
            "/FORCE - start new session of the program\r\n\r\n"
            "telk20t opens .200 spectra only. A FITS spectrum opens in telk-fits (telk-fits file.fits), or becomes a "
            ".200 file through \"Transform FITS files to 200...\" in the File menu of the Common window.\r\n\r\n"
            "Beside the program: telk20t.ini (settings), telk20t.html (help)");
}

TEST_F(Dispatch, ClassicTellsWhereAFitsSpectrumGoes) {
  dispatcher.set_classic([] {});
  spectrum("a.fits", 3, 100);
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"a.fits"}));
  ASSERT_EQ(dialogs.texts().size(), 1u) << dialogs.transcript();
  EXPECT_EQ(dialogs.texts()[0], (dir / "a.fits").string() + ":\r\n" + ClassicFitsAdvice());
  EXPECT_EQ(spectrum_slots.open_count(), 0);
}

TEST_F(Dispatch, ClassicHelpBoxShowsTheClassicText) {
  dispatcher.set_classic([] {});
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"/H"}));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].caption, "Command line options");
  EXPECT_EQ(dialogs.texts()[0], CommandDispatcher::command_line_help(Edition::Classic));
}

TEST_F(Dispatch, HelpForceBusyAndBadFiles) {
  for (const char* word : {"/h", "HELP", "--help", "-h"}) {
    SCOPED_TRACE(word);
    ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {word, "a.fits"}));
    ASSERT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].caption, "Command line options");
    EXPECT_EQ(dialogs.texts()[0], CommandDispatcher::command_line_help());
    EXPECT_EQ(spectrum_slots.open_count(), 0);
    dialogs.clear();
  }
  spectrum("a.fits", 2);
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"/force", "a.fits"}));
  EXPECT_TRUE(dialogs.records().empty());
  state.ModalBusyFlag = true;
  EXPECT_FALSE(dispatcher.DispatchCommandLine(dir.path(), {"a.fits"}));
  EXPECT_TRUE(dialogs.records().empty());
  state.ModalBusyFlag = false;

  // "help" later on the line is a file name; a one-pixel spectrum and a broken one are skipped, each said, freeing
  // nothing.
  spectrum("one.fits", 2, 1);
  write_file(dir / "bad.fits", "SIMPLE  = T");
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"one.fits", "bad.fits", "help"}));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{(dir / "one.fits").string() +
                                                           ": NAXIS1 = 1: a spectrum needs at least 2 pixels",
                                                       (dir / "bad.fits").string() + " END keyword ? 1",
                                                       "File " + (dir / "help").string() + " not found"}));
  EXPECT_EQ(spectrum_slots.open_count(), 0);

  // A spectrum whose data are missing fails after the acceptance test: its slot is freed.
  dialogs.clear();
  std::string bytes = header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                              value_card("NAXIS1", "100"), value_card("NAXIS2", "5")});
  write_file(dir / "short.fits", bytes);
  window_factory = true;
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"short.fits"}));
  EXPECT_EQ(spectrum_slots.open_count(), 0);
  EXPECT_TRUE(windows.empty());
  ASSERT_EQ(dialogs.texts().size(), 1u);
}

TEST_F(Dispatch, ProjectsAndCommonWindowFiles) {
  spectrum("p.fits", 3);
  write_file(dir / "a.p20", "[100_files_Project]\r\nItems=1\r\nCommon_Windows=1\r\n[Item1]\r\nFile=" +
                                (dir / "p.fits").string() + "\r\nCurrentOrder=2\r\nFF=div.fits\r\n[CommonWin1]\r\n");
  write_file(dir / "t.TAB", "WII\n");
  write_file(dir / "x.txt", "1 2\n");
  write_file(dir / "p.fds", "");
  window_factory = true;
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"a.p20", "t.TAB", "x.txt", "p.fds"}));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(spectrum_slots.record(windows[0]).CurrentOrder, 2);
  EXPECT_EQ(spectrum_slots.record(windows[0]).DivisorPath, "div.fits");
  EXPECT_FALSE(state.ModalBusyFlag);
  EXPECT_EQ(settings.Default100PrgDir, dir.path().string());
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{
                (dir / "a.p20").string() +
                    ": 1 common window(s) of the project were not opened",
                (dir / "t.TAB").string() + ": TAB files open in a common window, and none could be opened",
                (dir / "x.txt").string() + ": ASCII tables open in a common window, and none could be opened"}));
}

// With the Common window in the build, INF, TAB and other tables go to it by their extension (letter case
// ignored), and the folders of INF, TAB and ASCII files are remembered as before.
TEST_F(Dispatch, DatasetFilesGoToTheCommonWindow) {
  write_file(dir / "s.Inf", "x\n");
  write_file(dir / "t.TAB", "WII\n");
  write_file(dir / "x.txt", "1 2\n");
  std::vector<std::pair<std::string, char>> opened;
  dispatcher.set_dataset_file_opener(
      [&](const std::filesystem::path& p, char kind) { opened.emplace_back(p.filename().string(), kind); });
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"s.Inf", "t.TAB", "x.txt"}));
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, char>>{{"s.Inf", 'I'}, {"t.TAB", 'T'}, {"x.txt", 'A'}}));
  EXPECT_TRUE(dialogs.texts().empty());
  EXPECT_EQ(settings.DefaultINFDir, dir.path().string());
  EXPECT_EQ(state.TabFolder, dir.path().string());
  EXPECT_EQ(settings.DefaultDir, dir.path().string());
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// `count` orders of `points` points for a .200 file: order k (from 0) starts at 6000 - 100 k A in steps of
// 0.04 A, its intensity at point j is 10 j + k.
std::vector<AsciiOrderFile> ramp_orders(size_t count, int points) {
  std::vector<AsciiOrderFile> orders(count);
  for (size_t k = 0; k < count; ++k) {
    orders[k].path = "o" + std::to_string(k);
    for (int j = 1; j <= points; ++j) {
      orders[k].x.push_back(6000 - 100.0 * static_cast<double>(k) + 0.04 * j);
      orders[k].y.push_back(j * 10 + static_cast<double>(k));
    }
  }
  return orders;
}

// telk20t's projects: a .200 item opens with the item's FDS file, and the item's velocity shift (applied to the
// wavelengths instead of the file's) and heliocentric correction are taken.
TEST_F(Dispatch, ClassicProjectReadsFdsAndVelocitiesBack) {
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(dir / "Star.200"), ramp_orders(2, 50), "HD 5", BinaryOutputFor(dir / "Star.200")).ok());
  std::filesystem::rename(dir / "Star.fds", dir / "Kept.fds");
  auto project = [&](const std::string& name, const std::string& fds, const std::string& velocity) {
    write_file(dir / name, "[100_files_Project]\r\nItems=1\r\n[Item1]\r\nFile=" + (dir / "Star.200").string() +
                               "\r\nFDS=" + fds + "\r\nCurrentOrder=2\r\n" + velocity);
  };
  project("v.p20", (dir / "Kept.fds").string(), "ShiftWave(RVscale)=29.9792458\r\nHelioCorrection=-12.5\r\n");
  project("n.p20", "", "");
  dispatcher.set_classic([] {});
  window_factory = true;
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"v.p20"}));
  ASSERT_EQ(windows.size(), 1u) << dialogs.transcript();
  const SpectrumRecord& r = spectrum_slots.record(windows[0]);
  EXPECT_EQ(r.FdsPath, (dir / "Kept.fds").string());
  EXPECT_EQ(r.CurrentOrder, 2);
  EXPECT_EQ(r.RvShiftInUse, 29.9792458);
  EXPECT_EQ(r.HelioCorrection, -12.5);
  // w - v w / c with v / c = 1e-4; row 1 is the 5900 A order: 5900.04 A (59000400) becomes 58994500.
  EXPECT_NEAR(r.Wavelength(1, 1), 58994500, 3);
  EXPECT_NEAR(r.Wavelength(50, 2), 6002.0 * (1 - 1e-4) * 1e4, 3);
  // The stored shift is applied under the progress window "Shift WaveScale...", one step per order.
  ASSERT_EQ(progress.events().size(), 4u);
  EXPECT_EQ(progress.events()[0].kind, platform::ScriptedProgress::Event::Kind::Begin);
  EXPECT_EQ(progress.events()[0].text, "Shift WaveScale...");
  EXPECT_EQ(progress.percents(), (std::vector<int>{50, 100}));
  EXPECT_FALSE(progress.shown());
  // Without an FDS file the wavelengths are pixel numbers, and nothing is shifted.
  windows.clear();
  ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {"n.p20"}));
  EXPECT_EQ(progress.events().size(), 4u);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(spectrum_slots.record(windows[0]).Wavelength(7, 1), 70000);
  EXPECT_EQ(spectrum_slots.record(windows[0]).RvShiftInUse, 0.0);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
}

// telk20t's command line: a .200 file opens as it is with the first FDS argument (else the folder's single FDS
// file), "/FORCE" counts only as the whole command, and a lone FDS file ends the program.
TEST_F(Dispatch, ClassicCommandLine) {
  const std::vector<AsciiOrderFile> orders = ramp_orders(3, 300);
  const std::filesystem::path sub = dir / "Night";
  std::filesystem::create_directories(sub);
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(sub / "Star.200"), orders, "HD 5", BinaryOutputFor(sub / "Star.200")).ok());
  std::filesystem::rename(sub / "Star.fds", sub / "Wave.FDS");
  const std::string before = telk::testing::read_file(sub / "Star.200");
  int ended = 0;
  dispatcher.set_classic([&ended] { ++ended; });
  window_factory = true;
  const struct {
    std::vector<std::string> args;
    bool fds;  // wavelengths from Wave.FDS (else pixel numbers)
  } rows[] = {
      {{"Star.200", (sub / "Wave.FDS").string()}, true},  // the FDS argument, given after the spectrum
      {{"Star.200"}, true},                               // the folder's only FDS file
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.size());
    windows.clear();
    ASSERT_TRUE(dispatcher.DispatchCommandLine(sub, row.args));
    ASSERT_EQ(windows.size(), 1u) << dialogs.transcript();
    const SpectrumRecord& r = spectrum_slots.record(windows[0]);
    EXPECT_EQ(r.OrderCount, 3);
    EXPECT_EQ(r.Flux(1, 1), 12.0f);  // stored integers as flux
    if (row.fds) {
      EXPECT_NEAR(r.Wavelength(1, 1), 58000400, 3);
      EXPECT_NEAR(r.Wavelength(300, 3), 60120000, 3);
    }
  }
  // Two FDS files in the folder and none named: pixel numbers (the stem has no FDS file of its own).
  telk::testing::write_file(sub / "Other.fds", "x");
  windows.clear();
  ASSERT_TRUE(dispatcher.DispatchCommandLine(sub, {"Star.200"}));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(spectrum_slots.record(windows[0]).Wavelength(1, 1), 10000);
  EXPECT_EQ(telk::testing::read_file(sub / "Star.200"), before);  // never converted
  EXPECT_FALSE(std::filesystem::exists(sub / "Star.200.old"));
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();

  // "/FORCE" alone opens nothing; followed by a file it is a (missing) file name itself.
  windows.clear();
  EXPECT_TRUE(dispatcher.DispatchCommandLine(sub, {"/force"}));
  EXPECT_TRUE(windows.empty());
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_TRUE(dispatcher.DispatchCommandLine(sub, {"Star.200", "/FORCE"}));
  EXPECT_EQ(windows.size(), 1u);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "File /FORCE not found");

  // A lone FDS file: the message, then the program ends.
  EXPECT_TRUE(dispatcher.DispatchCommandLine(sub, {"wave.fds"}));  // no such file (case kept): opens nothing
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(dispatcher.DispatchCommandLine(sub, {"Wave.FDS"}));
  ASSERT_EQ(dialogs.records().size(), 3u) << dialogs.transcript();
  EXPECT_EQ(dialogs.records()[1].text, "File " + (sub / "wave.fds").string() + " not found");
  EXPECT_EQ(dialogs.records()[2].text, "No spectrum exists.");
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace telk::specbench
