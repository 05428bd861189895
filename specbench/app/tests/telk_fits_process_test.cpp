// telk-fits as processes: a second start hands its files to the first and ends; during a modal window it is told
// "busy"; a "/FORCE" start runs apart and leaves the mailbox to the first instance. And the main window offscreen.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/single_instance/single_instance.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

extern char** environ;

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

class TelkFitsProcesses : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  std::filesystem::path bin, run, data, other, log;
  std::vector<pid_t> started;
  std::string message_ms;  // how long the first instance holds each message open

  void SetUp() override {
    bin = dir / "bin";
    run = dir / "run";
    data = dir / "data";
    other = dir / "other";
    log = dir / "dialogs.log";
    for (const auto& d : {bin, run, data, other}) std::filesystem::create_directories(d);
    ::chmod(run.c_str(), 0700);
    // A copy beside which the program keeps its settings, away from the build folder.
    std::filesystem::copy_file(telk::testing::built_program("telk-fits"), bin / "telk-fits");
    for (const char* name : {"a.fits", "b.fits"}) spectrum(data / name, 31);
    spectrum(other / "c.fits", 2);
  }
  void TearDown() override {
    for (pid_t pid : started) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }

  // A spectrum header without its data: the instance that reads it names the file in a message, which the dialog
  // log shows (a whole spectrum opens a window, which shows no message).
  static void spectrum(const std::filesystem::path& path, int orders) {
    write_file(path, telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                            value_card("NAXIS", "2"), value_card("NAXIS1", "8"),
                                            value_card("NAXIS2", std::to_string(orders))}));
  }

  std::vector<std::string> env(const std::string& modal_ms = "") const {
    std::vector<std::string> e = {"XDG_RUNTIME_DIR=" + run.string(), "TELK_FITS_DIALOG_LOG=" + log.string(),
                                  "QT_QPA_PLATFORM=offscreen", "LC_ALL=C"};
    if (!modal_ms.empty()) e.push_back("TELK_FITS_TEST_MODAL_MS=" + modal_ms);
    if (!message_ms.empty()) e.push_back("TELK_FITS_TEST_MESSAGE_MS=" + message_ms);
    return e;
  }

  // Starts telk-fits without waiting (the instance keeps running).
  pid_t start(const std::vector<std::string>& args, const std::filesystem::path& cwd, const std::string& modal_ms = "") {
    std::vector<std::string> argv = {(bin / "telk-fits").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    for (const std::string& e : env(modal_ms)) envs.push_back(e);
    std::vector<char*> a, v;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) v.push_back(s.data());
    v.push_back(nullptr);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), v.data());
    std::filesystem::current_path(old);
    EXPECT_EQ(rc, 0);
    started.push_back(pid);
    return pid;
  }

  // Waits for the first instance's mailbox (at most two minutes, against a hang: a loaded machine may take many
  // seconds to start the program).
  bool wait_for_mailbox() {
    const std::filesystem::path socket = run / ("telk-fits." + std::to_string(::getuid()) + ".instance");
    for (int i = 0; i < 2400; ++i) {
      if (std::filesystem::exists(socket)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // A further start, run to its end. Stopped after two minutes (exit code 124), a start that waits for the first
  // instance's open message (held far longer) among them.
  telk::testing::RunResult second(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    std::vector<std::string> argv = {"timeout", "120", (bin / "telk-fits").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return telk::testing::run(argv, cwd, {}, env());
  }

  // The dialog log once it holds `want` (the instance opens handed-over files from its event loop, after the
  // sender has had its answer); what it holds after two minutes otherwise.
  std::string log_when(const std::string& want) {
    for (int i = 0; i < 2400 && read_file_or_empty(log) != want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file_or_empty(log);
  }
  static std::string read_file_or_empty(const std::filesystem::path& path) {
    return std::filesystem::exists(path) ? read_file(path) : std::string();
  }

  std::string line_for(const std::filesystem::path& file, int orders) {
    return "\t" + file.string() + ": the file is shorter than its NAXIS1 = 8 and NAXIS2 = " + std::to_string(orders) +
           " say; it was not loaded\n";
  }
};

TEST_F(TelkFitsProcesses, SecondStartHandsItsFilesOver) {
  start({}, dir.path());
  ASSERT_TRUE(wait_for_mailbox());
  const auto r = second({"a.fits", "b.fits"}, data);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(log_when(line_for(data / "a.fits", 31) + line_for(data / "b.fits", 31)),
            line_for(data / "a.fits", 31) + line_for(data / "b.fits", 31));
  EXPECT_TRUE(std::filesystem::exists(bin / "telk-fits.ini"));  // the first start wrote its settings

  // "/FORCE" runs on its own; a further start still reaches the first instance.
  const pid_t forced = start({"/FORCE"}, dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  EXPECT_EQ(::waitpid(forced, &status, WNOHANG), 0);  // still running
  const auto third = second({"c.fits"}, other);
  EXPECT_EQ(third.exit_code, 0) << third.err;
  const std::string all = line_for(data / "a.fits", 31) + line_for(data / "b.fits", 31) + line_for(other / "c.fits", 2);
  EXPECT_EQ(log_when(all), all);
}

TEST_F(TelkFitsProcesses, SecondStartEndsWhileTheFirstShowsItsMessage) {
  // Every message of the first instance stays open for ten minutes, as if its user had not yet read it.
  message_ms = "600000";
  start({}, dir.path());
  ASSERT_TRUE(wait_for_mailbox());
  // The hand-over ends (a start that waited for the message would be stopped by second()'s two minutes, 124).
  const auto r = second({"a.fits"}, data);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The first instance shows the message for the handed-over file on its own.
  EXPECT_EQ(log_when(line_for(data / "a.fits", 31)), line_for(data / "a.fits", 31));
  // That message is still open after the hand-over ended: a further start is told "busy" and ends.
  const auto busy = second({"b.fits"}, data);
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
}

TEST_F(TelkFitsProcesses, DuringAModalTheSenderIsToldBusy) {
  // "In a modal window" for ten minutes: the whole test, however long a start takes here.
  start({}, dir.path(), "600000");
  ASSERT_TRUE(wait_for_mailbox());
  const auto r = second({"a.fits"}, data);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("busy"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(log));  // nothing was opened
}

// The real program started on a FITS file that holds a table, not a spectrum: the message names the file and what
// it holds (the refused file opens no window: see the foreign files test of the program window).
TEST_F(TelkFitsProcesses, ATableNamedOnTheCommandLineIsRefusedByName) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const auto made = telk::testing::make_foreign_fits(data);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  start({"table.fits"}, data);
  const std::string want = "\t" + (data / "table.fits").string() +
                           ": no data in the primary header (NAXIS = 0); the data are in extensions, which are not "
                           "read: 1 BINTABLE 'BTAB' (a table)\n";
  EXPECT_EQ(log_when(want), want);
}

// The main window offscreen: captions, the seven toolbar buttons with their tooltips, the seven panels, and the
// close box that does not close it.
TEST(TelkFitsWindow, ToolbarStatusBarAndCloseBox) {
  int argc = 1;
  char arg0[] = "telk-fits";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  settings.ZoomPercent = 5;
  TelkFitsMainWindow window(dialogs, settings, dir / "telk-fits.ini");
  window.resize(1000, 600);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle().toStdString(), "Telk30 3.0.12");
  auto* toolbar = window.findChild<QToolBar*>("Toolbar1");
  ASSERT_NE(toolbar, nullptr);
  ASSERT_EQ(toolbar->actions().size(), 7);
  EXPECT_EQ(toolbar->actions()[0]->toolTip().toStdString(), "New  Common Windows");
  EXPECT_EQ(toolbar->actions()[5]->toolTip().toStdString(), "Cross-correlate files in Chunks");
  EXPECT_TRUE(toolbar->actions()[0]->isEnabled());  // NewCommon: a Common window
  EXPECT_TRUE(toolbar->actions()[1]->isEnabled());   // LoadFits: the open dialog
  EXPECT_TRUE(toolbar->actions()[5]->isEnabled());   // CCFchunks: the file-group picker
  EXPECT_TRUE(toolbar->actions()[6]->isEnabled());
  EXPECT_EQ(window.findChild<QLabel*>("Panel6")->toolTip().toStdString(), "Zoom width (%), 1-50");
  EXPECT_EQ(window.findChild<QLabel*>("Panel7")->toolTip().toStdString(), "File Name");
  EXPECT_EQ(window.menuBar()->actions()[0]->text().toStdString(), "Window");
  toolbar->actions()[0]->trigger();
  ASSERT_EQ(window.mdi()->subWindowList().size(), 1);
  EXPECT_EQ(window.mdi()->subWindowList()[0]->property("Tag").toString().toStdString(), "C1");
  EXPECT_EQ(window.mdi()->subWindowList()[0]->windowTitle().toStdString(), "01 Comm_1[]");
  window.grab().save((dir / "main.png").c_str());
  if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOT")) window.grab().save(keep);

  // Closing it (the close box, Alt+F4) is refused; EndProgram answered No leaves it open, Yes ends and saves.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  dialogs.answer(platform::Answer::No);
  toolbar->actions()[6]->trigger();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(std::filesystem::exists(dir / "telk-fits.ini"));
  dialogs.answer(platform::Answer::Yes);
  toolbar->actions()[6]->trigger();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(std::filesystem::exists(dir / "telk-fits.ini"));
}

}  // namespace
}  // namespace telk::specbench
