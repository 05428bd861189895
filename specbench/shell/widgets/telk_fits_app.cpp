/*
 * Runs the program from its arguments to the event loop and supplies the main window.
 * run_telk_fits first offers its command line to an instance already running; without one, or when
 * forced, it builds settings, records, window and dispatcher itself. ModalBusyFlag in the shared
 * ProgramState ties these together: dialogs raise it, and the server that receives command lines
 * refuses them while it is up. The window needs attach before it can open spectra, and it accepts
 * a close only after end_program has written the settings.
 */
#include "specbench/shell/widgets/telk_fits_app.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QEventLoop>
#include <QTimer>
#include <QToolBar>

#include "common/number_text.hpp"
#include "platform/decimal_separator.hpp"
#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"
#include "platform/gui/widgets/screen_fit.hpp"
#include "platform/process.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/activity_log.hpp"
#include "specbench/shell/main_window.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kProgram = "telk-fits";

// Answers every dialog with its default and writes what it showed to a file (see the header).
class LoggingDialogs : public platform::ScriptedDialogs {
 public:
  explicit LoggingDialogs(std::string file) : file_(std::move(file)) {
    set_default_answer(platform::Answer::OK);
    // An empty handler: a dialog without a prepared answer simply gets the default set above.
    on_unanswered([](const platform::DialogRecord&) {});
  }
  platform::Answer message(const platform::MessageRequest& r) override {
    // Logged before the wait below, so a test can find the line in the file while the message
    // still counts as open.
    log(r.caption, r.text);
    // Tests hold the message open for a while, as a user reading it would; the event loop goes on meanwhile.
    if (const char* hold = std::getenv("TELK_FITS_TEST_MESSAGE_MS"); hold != nullptr && std::atoi(hold) > 0) {
      QEventLoop wait;
      QTimer::singleShot(std::atoi(hold), &wait, &QEventLoop::quit);
      wait.exec();
    }
    return ScriptedDialogs::message(r);
  }
  platform::ChoiceAnswer choose(const platform::ChoiceRequest& r) override {
    log(r.caption, r.text);
    return ScriptedDialogs::choose(r);
  }
  platform::InputAnswer input(const platform::InputRequest& r) override {
    log(r.title, r.prompt);
    return ScriptedDialogs::input(r);
  }
  using ScriptedDialogs::input;
  using ScriptedDialogs::message;

 private:
  // One line per dialog: caption, tab, text. Line ends are flattened so that a text of several
  // lines stays one record: "a\r\nb" is written as "a|b", the CR becoming the bar and the LF
  // dropped.
  void log(const std::string& caption, std::string text) {
    for (char& c : text) {
      if (c == '\r') c = '|';
    }
    std::string flat;
    for (char c : text) {
      if (c != '\n') flat += c;
    }
    // Opened in append mode and closed again for each record, so the line has reached the file
    // when log returns and earlier ones are kept.
    std::ofstream out(file_, std::ios::app);
    out << caption << "\t" << flat << "\n";
  }
  std::string file_;
};

std::string upper_trimmed(const std::string& s) { return text::upper_ascii(text::trim_blanks_tabs(s)); }

// A status-bar panel that reports clicks.
class PanelLabel : public QLabel {
 public:
  PanelLabel(int number, QWidget* parent) : QLabel(parent), number_(number) {}
  std::function<void(int)> clicked;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The callback may be unset, and calling an empty std::function would throw.
    if (clicked) clicked(number_);
    QLabel::mouseReleaseEvent(e);
  }

 private:
  int number_;
};

}  // namespace

// Runs f with ModalBusyFlag raised, then puts back the earlier value instead of clearing it. A
// message shown from inside the Load FITS dialog finds the flag true and leaves it true, so the
// outer dialog still counts as busy after the inner one has closed.
template <typename F>
auto ModalGuardDialogs::guarded(F f) {
  const bool was = state_.ModalBusyFlag;
  state_.ModalBusyFlag = true;
  auto result = f();
  state_.ModalBusyFlag = was;
  return result;
}

platform::Answer ModalGuardDialogs::message(const platform::MessageRequest& r) {
  return guarded([&] { return inner_.message(r); });
}
platform::ChoiceAnswer ModalGuardDialogs::choose(const platform::ChoiceRequest& r) {
  return guarded([&] { return inner_.choose(r); });
}
platform::InputAnswer ModalGuardDialogs::input(const platform::InputRequest& r) {
  return guarded([&] { return inner_.input(r); });
}
platform::FileAnswer ModalGuardDialogs::open_file(const platform::FileRequest& r) {
  return guarded([&] { return inner_.open_file(r); });
}
platform::FileAnswer ModalGuardDialogs::save_file(const platform::FileRequest& r) {
  return guarded([&] { return inner_.save_file(r); });
}
std::filesystem::path ModalGuardDialogs::choose_folder(const platform::FolderRequest& r) {
  return guarded([&] { return inner_.choose_folder(r); });
}

TelkFitsMainWindow::TelkFitsMainWindow(platform::Dialogs& dialogs, SpectrumSettings& settings,
                                       std::filesystem::path ini)
    : dialogs_(dialogs), settings_(settings), ini_(std::move(ini)) {
  setObjectName("MDIForm1");
  setWindowTitle(QString::fromStdString(MainWindowCaption()));
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  commons_ = std::make_unique<CommonWindowHost>(mdi_, dialogs_, settings_);
  // A Common window's exit takes the same path as the toolbar's End, so both ask and both save the
  // settings.
  commons_->end_program = [this] { end_program(); };

  QToolBar* toolbar = addToolBar("Toolbar1");
  toolbar->setObjectName("Toolbar1");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Read with the same index as kToolbarButtons, and the loop runs to that array's size: a button
  // added or moved there needs its label at the same place here.
  const char* labels[] = {"New Common", "Load FITS", "Smooth 3", "Smooth 7", "Restore Order", "CCF Chunks", "End"};
  for (size_t i = 0; i < kToolbarButtons.size(); ++i) {
    QAction* a = toolbar->addAction(labels[i]);
    a->setObjectName(kToolbarButtons[i].key);
    a->setToolTip(kToolbarButtons[i].tooltip);
    // Buttons of windows that are not in this build stay visible but cannot be pressed.
    a->setEnabled(ToolbarButtonAvailable(kToolbarButtons[i].key));
    // The key, not the position, selects the action; a key that none of these lines names gets a
    // button with no handler.
    const std::string key = kToolbarButtons[i].key;
    if (key == "EndProgram") connect(a, &QAction::triggered, this, [this] { end_program(); });
    if (key == "LoadFits") connect(a, &QAction::triggered, this, [this] { open_spectra(""); });
    if (key == "CCFchunks") connect(a, &QAction::triggered, this, [this] { pick_chunk_group(); });
    if (key == "NewCommon") connect(a, &QAction::triggered, this, [this] { commons_->create(true); });
  }

  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  // Panels count from 1 and the tooltip array from 0, so Panel7 takes tooltip 6. Panel 7 also has
  // the only stretch factor and so receives the spare width of the bar.
  for (int n = 1; n <= 7; ++n) {
    auto* panel = new PanelLabel(n, bar);
    panel->setObjectName(QString("Panel%1").arg(n));
    panel->setToolTip(kStatusPanelTooltips[static_cast<size_t>(n - 1)]);
    panel->setMinimumWidth(n == 7 ? 300 : 90);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Panel 6 acts on the active spectrum or common window; with none open there is nothing to zoom.
    panel->clicked = [](int) {};
    if (n == 6) {
      panel->clicked = [this, panel](int) {
        CommonWindowWidget* w = commons_->active();
        if (!w) return;
        CommonWindowRecord& r = commons_->records().record(w->slot());
        // No value back means no new zoom: the record and the panel text then both stay as they
        // were.
        if (std::optional<double> z = AskCommonZoom(dialogs_, w->slot(), r.ZoomSize)) {
          r.ZoomSize = *z;
          panel->setText(QString::fromStdString(text::general_text(*z)));
        }
      };
    }
    // Only the magnitude is shown; the stored setting keeps its sign.
    if (n == 6) panel->setText(QString::fromStdString(text::general_text(std::fabs(settings_.ZoomPercent))));
    bar->addWidget(panel, n == 7 ? 1 : 0);
  }
  // Finds the panel by the object name given above, so those names must stay "Panel" plus the
  // number; a number outside 1 to 7 finds no label and is ignored.
  commons_->set_panel = [bar](int k, const std::string& t) {
    if (auto* label = bar->findChild<QLabel*>(QString("Panel%1").arg(k))) label->setText(QString::fromStdString(t));
  };
  QMenu* window_menu = menuBar()->addMenu("Window");
  QAction* nothing = window_menu->addAction("Nothing");
  nothing->setEnabled(false);
}

TelkFitsMainWindow::~TelkFitsMainWindow() = default;

// Keeps pointers, not copies: state and records must outlive their use by this window and its
// Common windows, which share the window count and the busy flag through them.
void TelkFitsMainWindow::attach(ProgramState& state, SpectrumSlots& records) {
  state_ = &state;
  records_ = &records;
  commons_->open_window_count = &state.OpenWindowCount;
  commons_->modal_busy = &state.ModalBusyFlag;
}

void TelkFitsMainWindow::open_first_common_window() {
  if (commons_->records().open_count() == 0) commons_->create(true);
}

// The request is empty from the toolbar and "200file" plus a path from the dispatcher. It stays in
// state_->OpenRequest while the dialog runs and is cleared afterwards. Before attach the call does
// nothing.
void TelkFitsMainWindow::open_spectra(const std::string& request) {
  if (!state_ || !records_) return;
  OpenDialogServices services;
  services.dialogs = &dialogs_;
  services.settings = &settings_;
  services.ini_path = ini_;
  services.records = records_;
  services.log_path = state_->LogPath;
  // The error_code overload does not throw; if the current folder cannot be read, the path is
  // empty.
  std::error_code ec;
  services.current_folder = std::filesystem::current_path(ec);
  services.started_with_command_line = state_->LoadingFromCommandLine;
  services.home = QDir::homePath().toStdString();
  // The spectrum window is not part of this build: the dialog names the files it read instead.
  services.show_spectrum_window = [](int16_t) { return false; };
  services.set_busy = [this](bool busy) { state_->ModalBusyFlag = busy; };
  state_->OpenRequest = request;
  OpenDialogLogic logic(request, records_->PendingSpectrumIndex, services);
  logic.load();
  OpenDialogWidget dialog(logic, this);
  // This dialog is run directly and not through dialogs_, so ModalGuardDialogs does not see it and
  // the flag has to be raised here. Without it a second start could hand over files while the
  // dialog is open.
  state_->ModalBusyFlag = true;
  dialog.exec();
  state_->ModalBusyFlag = false;
  state_->OpenRequest.clear();
}

// The logic works on group_ and picker_memory_, which are members and so keep their contents from
// one call to the next. Unlike open_spectra this also runs before attach, just without a flag to
// raise.
void TelkFitsMainWindow::pick_chunk_group() {
  std::error_code ec;
  GroupPickerLogic logic(kPickForChunks, group_, picker_memory_, dialogs_, ini_, std::filesystem::current_path(ec),
                         settings_.DefaultDir);
  logic.load();
  GroupPickerWidget dialog(logic, nullptr);
  if (state_) state_->ModalBusyFlag = true;
  dialog.exec();
  if (state_) state_->ModalBusyFlag = false;
  // An empty group ends here without a message.
  if (group_.count() == 0) return;
  std::vector<std::string> files;
  // Group rows count from 1, hence the inclusive bound.
  for (int k = 1; k <= group_.count(); ++k) files.push_back(group_.row(k).path);
  dialogs_.message(ChunkWindowAbsentMessage(files));
}

// The order matters: ask, collect the X title, write the settings, and only then close. Any answer
// that ConfirmEndProgram does not take as consent leaves everything untouched.
void TelkFitsMainWindow::end_program() {
  // Silent mode ends without the question (the toolbar's End and a Common window's "&Exit" alike).
  if (!settings_.SilentMode && !ConfirmEndProgram(dialogs_)) return;
  // Common window 1 gives its X title back to the settings.
  if (commons_->records().in_use(1)) settings_.CommonXTitle = commons_->records().record(1).XTitle;
  // A failed write is reported but does not stop the program from ending.
  if (Result r = WriteSettings(settings_, ini_); !r) dialogs_.message(r.message());
  // Must be set before close(), because closeEvent ignores the event while it is false.
  ending_ = true;
  close();
  QApplication::quit();
}

void TelkFitsMainWindow::closeEvent(QCloseEvent* event) {
  // The close box, the window menu and Alt+F4 are refused: the program ends through EndProgram, which saves the
  // settings first. When the session ends, the application quits without asking the window.
  if (!ending_) {
    event->ignore();
    return;
  }
  event->accept();
}

int run_telk_fits(int argc, char** argv) {
  // "--help" and "-h" in a terminal: the usage on standard output, and no window, no settings, no hand-over.
  if (platform::asks_for_help(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
    std::string usage = CommandDispatcher::command_line_help();
    // The help text may carry CRs, which a terminal does not need; the LFs stay as line ends.
    std::erase(usage, '\r');
    std::cout << usage << '\n';
    return 0;
  }
  QApplication app(argc, argv);
  // Qt takes the user's locale for the C library; number input and output stay in the C locale.
  std::setlocale(LC_NUMERIC, "C");
  app.setApplicationName("telk-fits");
  platform::keep_windows_on_screen(app);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);

  std::unique_ptr<platform::Dialogs> base;
  // Set and not empty, the variable names the log file and replaces the real dialogs with the
  // self-answering ones.
  if (const char* log = std::getenv("TELK_FITS_DIALOG_LOG"); log != nullptr && *log != '\0') {
    base = std::make_unique<LoggingDialogs>(log);
  } else {
    base = std::make_unique<platform::QtDialogs>();
  }
  ProgramState state;
  // From here on messages go through this wrapper, so each one raises the busy flag. It holds
  // references to base and state, which are declared earlier and therefore destroyed later.
  ModalGuardDialogs dialogs(*base, state);

  if (platform::user_decimal_separator("") != '.') {
    // Anything but Yes ends the start, with exit code 0 since it is the user's choice.
    if (dialogs.message(platform::decimal_separator_warning(), platform::kDecimalWarningTitle,
                        platform::MessageButtons::YesNo, platform::MessageIcon::None) != platform::Answer::Yes) {
      return 0;
    }
  }
  // Counts only as the sole argument, in upper or lower case: "/force" is accepted, but "/force
  // a.fits" goes to the running instance like any other command line.
  const bool force = arguments.size() == 1 && upper_trimmed(arguments[0]) == "/FORCE";
  if (!force) {
    // The folder travels with the arguments because the receiver has a current folder of its own.
    // Done exits with 0, Busy and Lost with 1, and only NoInstance goes on to build a window here.
    switch (platform::send_to_running_instance(kProgram, {folder.string(), arguments})) {
      case platform::SendOutcome::Done:
        return 0;
      case platform::SendOutcome::Busy:
        std::cerr << "telk-fits: the running telk-fits is busy with a dialog; nothing was opened. Try again when it "
                     "is closed.\n";
        return 1;
      case platform::SendOutcome::Lost:
        std::cerr << "telk-fits: the running telk-fits did not answer; the files may not have been opened.\n";
        return 1;
      case platform::SendOutcome::NoInstance:
        break;
    }
  }

  const std::filesystem::path beside = platform::beside_program_dir();
  const std::filesystem::path ini = beside / kSettingsFileName;
  state.SettingsPath = ini;
  state.LogPath = beside / kLogFileName;
  state.EwDatabasePath = beside / "telk-fits.ewd";
  state.DatasetTablePath = beside / "telk-fits.cxy";
  SpectrumSettings settings;
  // A failed read is reported and the start goes on with what settings then holds.
  if (Result r = ReadSettings(settings, ini); !r) dialogs.message(r.message());
  SpectrumSlots records;
  TelkFitsMainWindow window(dialogs, settings, ini);
  // Attached before the first Common window is created, so that window already finds the shared
  // count and busy flag.
  window.attach(state, records);
  window.open_first_common_window();
  // The dialogs were made before the window existed, so the parent is set afterwards. Only
  // QtDialogs takes one; with LoggingDialogs the cast gives null and the step is skipped.
  if (QWidget* parent = &window; dynamic_cast<platform::QtDialogs*>(base.get())) {
    static_cast<platform::QtDialogs*>(base.get())->set_parent(parent);
  }
  CommandDispatcher dispatcher(state, settings, records, dialogs,
                               DispatchServices{.start_program = platform::start_program,
                                                .open_spectrum_window = [](int16_t) { return false; },
                                                .yield = [] { QCoreApplication::processEvents(); },
                                                .open_200_in_dialog =
                                                    [&window](const std::filesystem::path& p) {
                                                      // The prefix marks the request kind: for /d/a.fits
                                                      // the dialog receives "200file/d/a.fits".
                                                      window.open_spectra("200file" + p.string());
                                                    },
                                                .open_common_window =
                                                    [&window](const ProjectCommonWindow& c) {
                                                      window.common_windows().open_project_window(
                                                          c.InfFile, c.LinFile, c.placement.WinState,
                                                          c.placement.WinLeft, c.placement.WinTop,
                                                          c.placement.WinWidth, c.placement.WinHeight, c.has_size);
                                                    }});
  // Returning false refuses the command line, and true accepts it before any file has been opened.
  platform::SingleInstanceServer server([&](const platform::HandOver& m) {
    if (state.ModalBusyFlag || dispatcher.dispatching()) return false;
    if (window.isMinimized()) window.showNormal();
    window.raise();
    window.activateWindow();
    // The sender is answered at once and its terminal is free again; the files are opened from the event loop,
    // and what that shows (a message about a missing file) waits for the user here, not in the second start.
    QTimer::singleShot(0, &window, [&dispatcher, m] { dispatcher.DispatchCommandLine(m.folder, m.arguments); });
    return true;
  });
  // A "/FORCE" start while another instance runs finds the mailbox taken and runs on its own.
  server.listen(kProgram);
  window.showMaximized();

  // Lets a test play a busy instance: the flag is raised for the given number of milliseconds with
  // no dialog on screen.
  if (const char* modal = std::getenv("TELK_FITS_TEST_MODAL_MS"); modal != nullptr && std::atoi(modal) > 0) {
    state.ModalBusyFlag = true;
    QTimer::singleShot(std::atoi(modal), &window, [&state] { state.ModalBusyFlag = false; });
  }
  // The first instance dispatches its own command line as it would dispatch a handed-over one.
  QTimer::singleShot(0, &window, [&] { dispatcher.DispatchCommandLine(folder, arguments); });
  return app.exec();
}

}  // namespace telk::specbench
