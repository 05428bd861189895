/*
 * Runs the workbench as one process with a main window whose MDI area holds spectrum and Common
 * windows. run_telk_fits hands its arguments to a running instance if there is one; otherwise
 * start_telk_fits reads the settings, builds the window, attaches the services, connects the
 * command dispatcher and queues the command line for the event loop. Windows, dialogs and
 * dispatcher share ProgramState, whose ModalBusyFlag marks an open dialog and makes the instance
 * refuse hand-overs. attach must run before a spectrum window can open. The end goes through
 * finish_program, which sets ending_ so that closeEvent lets the window close.
 */
#include "specbench/app/processing_services.hpp"
#include "specbench/app/telk_fits_app.hpp"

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
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QMouseEvent>
#include <QStatusBar>
#include <QEventLoop>
#include <QTimer>
#include <QToolBar>

#include "common/big_array.hpp"
#include "common/local_time.hpp"
#include "common/number_text.hpp"
#include "platform/decimal_separator.hpp"
#include "platform/files.hpp"
#include "platform/gui/header_edit_prompts.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/gui/widgets/header_edit_widget.hpp"
#include "platform/gui/widgets/menu_help_contexts.hpp"
#include "platform/gui/widgets/msg_box_widget.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"
#include "platform/gui/widgets/screen_fit.hpp"
#include "platform/process.hpp"
#include "specbench/common_window/common_window_settings.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/app/common_window_tools.hpp"
#include "specbench/app/dataset_table_services.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/app/continuum_smoothing_services.hpp"
#include "specbench/app/dispersion_services.hpp"
#include "specbench/app/line_list_chooser_services.hpp"
#include "specbench/app/echelle_continuum_services.hpp"
#include "specbench/app/velocity_list_services.hpp"
#include "specbench/shell/activity_log.hpp"
#include "specbench/shell/fits_edit.hpp"
#include "specbench/shell/help_file.hpp"
#include "specbench/shell/main_window.hpp"
#include "specbench/shell/options_dialog.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "specbench/lines/widgets/line_tool_windows.hpp"
#include "specbench/window/widgets/order_export_dialogs.hpp"
#include "specbench/backend/view_helpers.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/velocity/chunk_window.hpp"
#include "specbench/velocity/widgets/chunk_window_widget.hpp"
#include "specbench/app/common_window_velocity_menus.hpp"
#include "specbench/velocity/widgets/helio_window_widget.hpp"
#include "specbench/app/classic_windows.hpp"
#include "specbench/common_window/common_captions.hpp"

namespace telk::specbench {

namespace {

// Answers every dialog with its default and writes what it showed to a file (see the header).
class LoggingDialogs : public platform::ScriptedDialogs {
 public:
  // OK is set as the default answer, and the on_unanswered handler does nothing with the record it
  // gets.
  explicit LoggingDialogs(std::string file) : file_(std::move(file)) {
    set_default_answer(platform::Answer::OK);
    on_unanswered([](const platform::DialogRecord&) {});
  }
  platform::Answer message(const platform::MessageRequest& r) override {
    // Logged before the hold and the answer, so the entry is already in the file while the message
    // still stands.
    log(r.caption, r.text);
    // Tests hold the message open for a while, as a user reading it would; the event loop goes on meanwhile.
    if (const char* hold = std::getenv("TELK_FITS_TEST_MESSAGE_MS"); hold != nullptr && std::atoi(hold) > 0) {
      // With 250 in the variable the timer quits this nested loop after 250 ms. A message that
      // came through ModalGuardDialogs keeps ModalBusyFlag set for that time, so a hand-over
      // arriving meanwhile is refused.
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
  // Writes one line per dialog: caption, tab, text. A carriage return becomes "|" and a line feed
  // is dropped, so "a\r\nb" is logged as "a|b", while a line feed alone joins its neighbours
  // without a mark. The file is opened for appending at each call and closed again, so earlier
  // entries stay and a reader sees the line at once.
  void log(const std::string& caption, std::string text) {
    for (char& c : text) {
      if (c == '\r') c = '|';
    }
    std::string flat;
    for (char c : text) {
      if (c != '\n') flat += c;
    }
    std::ofstream out(file_, std::ios::app);
    out << caption << "\t" << flat << "\n";
  }
  std::string file_;
};

// Lets a command-line word be compared without regard to ASCII case or outer blanks and tabs: "
// /force" gives "/FORCE".
std::string upper_trimmed(const std::string& s) { return text::upper_ascii(text::trim_blanks_tabs(s)); }

// A status-bar panel that reports clicks.
class PanelLabel : public QLabel {
 public:
  PanelLabel(int number, QWidget* parent) : QLabel(parent), number_(number) {}
  std::function<void(int)> clicked;

 protected:
  // The callback runs on the release of whichever mouse button, before the label's own handling;
  // without a callback the click has no effect.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (clicked) clicked(number_);
    QLabel::mouseReleaseEvent(e);
  }

 private:
  int number_;
};

}  // namespace

// Runs f with ModalBusyFlag set and then puts back the value found before, rather than clearing
// it. open_spectra, for example, sets the flag itself; a message shown from its dialog finds true
// here and leaves true, so the outer dialog still counts as busy. The return type is deduced, so
// this definition must stand above the overrides that call it, and f must return a value.
template <typename F>
auto ModalGuardDialogs::guarded(F f) {
  const bool was = state_.ModalBusyFlag;
  state_.ModalBusyFlag = true;
  auto result = f();
  state_.ModalBusyFlag = was;
  return result;
}

// Like the overrides below, passes the request to the wrapped dialogs and hands the answer back
// unchanged; the flag is all that is added.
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

// Builds the frame without a ProgramState or spectrum records: state_ and records_ arrive with
// attach. The callbacks set here capture this and look at the members when they run, so they may
// be registered before those exist. dialogs and settings are kept by reference and must outlive
// the window.
TelkFitsMainWindow::TelkFitsMainWindow(platform::Dialogs& dialogs, SpectrumSettings& settings,
                                       std::filesystem::path ini, Edition edition)
    : dialogs_(dialogs), settings_(settings), ini_(std::move(ini)), edition_(edition) {
  setObjectName("MDIForm1");
  setWindowTitle(QString::fromStdString(MainWindowCaption(edition_)));
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  commons_ = std::make_unique<CommonWindowHost>(mdi_, dialogs_, settings_);
  // end_program may ask the user first; finish_program, behind end_program_at_once, goes without
  // "Are you sure?" but still lets the EW database ask about its changes.
  commons_->end_program = [this] { end_program(); };
  commons_->end_program_at_once = [this] { finish_program(); };
  // Without an attached EW database service nothing stands against the end, so the answer is true.
  // The service is looked up at the call because it is attached after this constructor.
  commons_->may_end_program = [this] { return !services_.ew_database_at_end || services_.ew_database_at_end(); };
  commons_->edition = edition_;
  AttachCommonWindowTools(*commons_);
  // F1 on a Common window's "F&REE" or "Grid" opens the help page at its topic.
  commons_->tool_menus.push_back([this](CommonWindowWidget& w, CommonWindowHost&) {
    platform::JoinHelpContexts(w, {{"menuFree", kFreeHelpContext}, {"menuOptionsGrid", kGridHelpContext}},
                     [this](int context) { open_help(context); });
  });
  // The spectrum windows' export menus follow the Common windows as they are made, renamed and closed.
  commons_->records().on_caption_change([this](const CaptionEvent& e) {
    for (SpectrumWindowWidget* w : spectrum_windows()) w->common_caption_changed(e);
  });
  // One progress window serves the dataset export, the open dialog, the spectrum windows and the
  // dispatcher. They get its bare pointer, so it is made here, before attach and before a window
  // opens.
  export_progress_ = std::make_unique<platform::QtProgress>(this);
  commons_->ini = ini_;

  QToolBar* toolbar = addToolBar("Toolbar1");
  toolbar->setObjectName("Toolbar1");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Runs parallel to kToolbarButtons: the loop pairs label i with key i. A button added or moved
  // there needs the same change here, or labels and commands no longer match, and a missing label
  // would be read past the end of the array.
  const char* labels[] = {"New Common", "Load FITS", "Smooth 3", "Smooth 7", "Restore Order", "CCF Chunks", "End"};
  for (size_t i = 0; i < kToolbarButtons.size(); ++i) {
    QAction* a = toolbar->addAction(labels[i]);
    a->setObjectName(kToolbarButtons[i].key);
    a->setToolTip(kToolbarButtons[i].tooltip);
    // Buttons of windows that are not in this build stay visible but cannot be pressed.
    a->setEnabled(ToolbarButtonAvailable(kToolbarButtons[i].key));
    // Held as a std::string so that the comparisons below go by content and not by pointer. A key
    // that matches none of them gives a button without a command.
    const std::string key = kToolbarButtons[i].key;
    if (key == "EndProgram") connect(a, &QAction::triggered, this, [this] { end_program(); });
    if (key == "LoadFits") connect(a, &QAction::triggered, this, [this] { open_spectra(""); });
    if (key == "CCFchunks") connect(a, &QAction::triggered, this, [this] { pick_chunk_group(); });
    if (key == "NewCommon") connect(a, &QAction::triggered, this, [this] { commons_->create(true); });
    if (key == "Smooth3") connect(a, &QAction::triggered, this, [this] { toolbar_smooth(3); });
    if (key == "Smooth7") connect(a, &QAction::triggered, this, [this] { toolbar_smooth(7); });
    if (key == "ReadCurOrder") connect(a, &QAction::triggered, this, [this] { toolbar_restore(); });
    // update_toolbar looks up "Smooth3", "Smooth7" and "ReadCurOrder" with operator[] and uses the
    // result unchecked, so those three keys must exist in kToolbarButtons; a renamed one would
    // yield a null action.
    toolbar_[key] = a;
  }
  // Also emitted when no child is active any more, which is how the buttons that need a spectrum
  // window get disabled after the last one closes.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { update_toolbar(); });

  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  // Panels count from 1 as their callers do, while panels_ and the tooltips count from 0. Panel 7
  // starts at 300 pixels and takes the spare width through its stretch of 1; the others start at
  // 90 and do not stretch.
  for (int n = 1; n <= 7; ++n) {
    auto* panel = new PanelLabel(n, bar);
    panel->setObjectName(QString("Panel%1").arg(n));
    panel->setToolTip(kStatusPanelTooltips[static_cast<size_t>(n - 1)]);
    panel->setMinimumWidth(n == 7 ? 300 : 90);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Panel 6 acts on the active spectrum or Common window; with none open there is nothing to zoom.
    panel->clicked = [this](int number) {
      if (number == 6) zoom_panel_clicked();
    };
    panels_.push_back(panel);
    // The stored zoom may be negative; the panel shows its size without the sign, so -150 reads
    // 150.
    if (n == 6) panel->setText(QString::fromStdString(text::general_text(std::fabs(settings_.ZoomPercent))));
    bar->addWidget(panel, n == 7 ? 1 : 0);
  }
  commons_->set_panel = [this](int k, const std::string& t) { set_panel_text(k, t); };
  window_menu_ = menuBar()->addMenu("Window");
  window_menu_->setObjectName("Window");
  connect(window_menu_, &QMenu::aboutToShow, this, [this] { fill_window_menu(); });
  // Filled once here as well, so the menu already holds its "Nothing" entry before it is first
  // opened.
  fill_window_menu();
}

// context picks the topic in the help file of this edition. The spectrum windows' Help command
// passes 0, the options dialog and the Common menus pass their own context numbers.
void TelkFitsMainWindow::open_help(int context) {
  OpenHelp(HelpFilePath(platform::program_dir(), edition_), context, dialogs_, help_starter);
}

// Runs anew whenever the menu is about to show. Clearing first removes the actions of the last
// showing, whose captured sub-window pointers may belong to windows closed since then.
void TelkFitsMainWindow::fill_window_menu() {
  // The open children by caption, the active one checked; "Nothing" while there are none.
  window_menu_->clear();
  const QList<QMdiSubWindow*> children = mdi_->subWindowList();
  if (children.isEmpty()) {
    window_menu_->addAction("Nothing")->setEnabled(false);
    return;
  }
  int n = 0;
  for (QMdiSubWindow* sub : children) {
    // The number supplies the mnemonic: the first child reads "&1" and its caption. From the tenth
    // on the mnemonic is the first digit again. The caption is put in last, so a "%1" in a file
    // name is not mistaken for a place marker.
    QAction* a = window_menu_->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle()));
    a->setCheckable(true);
    a->setChecked(sub == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [sub] { platform::bring_into_view(*sub); });
  }
}

// A panel number out of range is ignored. The destructor relies on this: it empties panels_, after
// which late calls from closing windows end here.
void TelkFitsMainWindow::set_panel_text(int panel, const std::string& text) {
  if (panel >= 1 && panel <= static_cast<int>(panels_.size()))
    panels_[static_cast<size_t>(panel - 1)]->setText(QString::fromStdString(text));
}

// The counterpart of set_panel_text; a number outside the panels gives an empty string.
std::string TelkFitsMainWindow::panel_text(int panel) const {
  if (panel < 1 || panel > static_cast<int>(panels_.size())) return {};
  return panels_[static_cast<size_t>(panel - 1)]->text().toStdString();
}

// Derived from the MDI area at each call, so there is no second list to keep in step with windows
// that close themselves. The cast drops Common windows and sub-windows without a widget.
std::vector<SpectrumWindowWidget*> TelkFitsMainWindow::spectrum_windows() const {
  std::vector<SpectrumWindowWidget*> windows;
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (auto* w = dynamic_cast<SpectrumWindowWidget*>(sub->widget())) windows.push_back(w);
  }
  return windows;
}

// Null when no open window shows this slot, which callers must check.
SpectrumWindowWidget* TelkFitsMainWindow::spectrum_window(int16_t slot) const {
  for (SpectrumWindowWidget* w : spectrum_windows()) {
    if (w->logic().my100() == slot) return w;
  }
  return nullptr;
}

// Null when no child is active and also when the active one is not a spectrum window.
SpectrumWindowWidget* TelkFitsMainWindow::active_spectrum_window() const {
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  return sub ? dynamic_cast<SpectrumWindowWidget*>(sub->widget()) : nullptr;
}

// Sets the three buttons that act on the active spectrum window. The smoothing ones also need
// their service; restoring goes through the window's own action and needs the window alone.
void TelkFitsMainWindow::update_toolbar() {
  SpectrumWindowWidget* w = active_spectrum_window();
  const bool ours = w != nullptr;
  toolbar_["Smooth3"]->setEnabled(ours && bool(services_.smooth_three));
  toolbar_["Smooth7"]->setEnabled(ours && bool(services_.smooth_seven));
  toolbar_["ReadCurOrder"]->setEnabled(ours);
}

// The toolbar is reachable while a Common window is active, so the window is checked again here.
// Focus goes to the spectrum window first, so that the keys pressed next reach it.
void TelkFitsMainWindow::toolbar_smooth(int points) {
  SpectrumWindowWidget* w = active_spectrum_window();
  if (!w) return;
  w->setFocus();
  w->logic().toolbar_smooth(points);
}

// "Restore Current Order": the window's own "Restore current Order from disk" (its question before a stored velocity
// shift is applied again, the redraw).
void TelkFitsMainWindow::toolbar_restore() {
  SpectrumWindowWidget* w = active_spectrum_window();
  if (!w) return;
  // Triggering the menu action keeps one path for both ways in, and a disabled QAction ignores
  // trigger, so the button cannot restore when the menu item could not.
  if (QAction* restore = w->action("RestoreOrder")) restore->trigger();
}

// Panel 6 serves two kinds of zoom. For a spectrum window the answer goes to
// settings_.ZoomPercent, shared by the spectrum windows; for a Common window it goes to ZoomSize
// in that window's own record. With neither active nothing is asked.
void TelkFitsMainWindow::zoom_panel_clicked() {
  SpectrumWindowWidget* w = active_spectrum_window();
  if (!w) {
    CommonWindowWidget* c = commons_->active();
    if (!c) return;
    CommonWindowRecord& r = commons_->records().record(c->slot());
    // An empty result leaves both the record and the panel as they were.
    if (std::optional<double> z = AskCommonZoom(dialogs_, c->slot(), r.ZoomSize)) {
      r.ZoomSize = *z;
      set_panel_text(6, text::general_text(*z));
    }
    return;
  }
  const SpectrumRecord& r = w->logic().record();
  // The visible pixel range and the pixel count go along so that the question can be put for what
  // the window shows now.
  if (auto zoom = AskSpectrumZoom(dialogs_, w->logic().my100(), r.ViewFirstPixel, r.ViewLastPixel, r.PixelCount,
                                  settings_.ZoomPercent)) {
    settings_.ZoomPercent = *zoom;
    set_panel_text(6, text::general_text(std::fabs(settings_.ZoomPercent)));
  }
}

// Opens a window on a slot that is already loaded; false before attach or when the slot is not in
// use. It gathers the context for the logic and the host callbacks for the widget, puts the widget
// into the MDI area, then loads and shows it. The context points into this main window, which must
// therefore outlive the widget.
bool TelkFitsMainWindow::open_spectrum_window(int16_t slot) {
  if (!state_ || !records_ || !records_->in_use(slot)) return false;
  SpectrumWindowContext context;
  context.state = state_;
  context.settings = &settings_;
  context.spectra = records_;
  context.dialogs = &dialogs_;
  context.ini = ini_;
  context.services = &services_;
  // Asked anew at each call, so Common windows made after this spectrum window are included.
  context.common_window_captions = [this] { return CommonCaptionsInSlotOrder(commons_->records()); };
  context.common_windows = &commons_->records();
  context.export_state = &export_state_;
  // Null for a slot without a Common window widget; the receiver has to check it.
  context.common_menus = [this](int16_t slot) -> CommonMenus* {
    CommonWindowWidget* w = commons_->widget(slot);
    return w ? &w->logic().menus() : nullptr;
  };
  context.common_changed = [this](int16_t slot) {
    if (CommonWindowWidget* w = commons_->widget(slot)) w->replot();
  };
  // The dialog lives on the stack and exec blocks, so what the user chose is read from logic after
  // it returns.
  context.ask_export_orders = [this](AddToAllordersLogic& logic) {
    AddToAllordersDialog dialog(logic, this);
    dialog.exec();
  };
  context.progress = export_progress_.get();
  SpectrumWindowHost host;
  host.set_panel = [this](int n, const std::string& text) { set_panel_text(n, text); };
  // Copied now, unlike context.services, which is a pointer. A service attached after this window
  // opened would not reach its "Windows..." command.
  host.show_windows_table = services_.show_windows_table;
  // Captured by value in the callbacks below, because they are kept by the widget and run long
  // after this function has returned.
  auto refresh_all = [this] {
    for (SpectrumWindowWidget* w : spectrum_windows()) w->repaint_plot();
  };
  host.cascade = [this, refresh_all] {
    mdi_->cascadeSubWindows();
    refresh_all();
  };
  // Horizontal tiling stacks the children in rows, vertical tiling sets them side by side.
  auto tile = [this, refresh_all](bool rows) {
    TileSubWindows(*mdi_, rows);
    refresh_all();
  };
  host.tile_horizontal = [tile] { tile(true); };
  host.tile_vertical = [tile] { tile(false); };
  host.arrange_icons = [this] {
    // Minimised children in a row along the bottom edge.
    int x = 0;
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
      // Windows that are not minimised are passed over and take no room. Three minimised ones 160
      // pixels wide land at x = 0, 160 and 320, each with its lower edge on the viewport's.
      if (!sub->isMinimized()) continue;
      sub->move(x, mdi_->viewport()->height() - sub->height());
      x += sub->width();
    }
  };
  host.program_ending = [this] { return ending_; };
  host.open_spectrum = [this](const std::filesystem::path& path) {
    if (open_spectrum_file) open_spectrum_file(path);
  };
  host.same_range = [this, refresh_all](int16_t from) {
    // A minimised or maximised window is first put in its normal state; every open window is then redrawn.
    if (SpectrumWindowWidget* w = spectrum_window(from); w && w->sub_window()) w->sub_window()->showNormal();
    // Tested after showNormal, so a lone window also returns to its normal state although there is
    // no other window to follow it.
    if (records_->open_count() < 2) return;
    SetTheSameRange(*records_, from);
    refresh_all();
  };
  auto* widget = new SpectrumWindowWidget(context, host);
  QMdiSubWindow* sub = mdi_->addSubWindow(widget);
  // Closing deletes the sub-window together with its widget. That is why the main window stores no
  // widget pointers and finds its spectrum windows through the MDI area.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  widget->set_sub_window(sub);
  // The captured widget is the one that receives these callbacks, so the pointer is not kept by
  // another window.
  widget->set_menu_actions([this, widget] { edit_header(widget); }, [this, widget] { default_settings(widget); },
                           [this] { open_help(0); },
                           [this] { about(); });
  const QSize area = mdi_->viewport()->size();
  // Half the area in each direction, but at least 400 by 300: an area of 1600 x 900 gives 800 x
  // 450, one of 700 x 500 gives 400 x 300. It is a starting size, which the placement applied in
  // load may replace.
  sub->resize(std::max(400, area.width() / 2), std::max(300, area.height() / 2));
  // load takes no slot number and the context holds none; the slot is handed over here, so this
  // must come before load.
  records_->PendingSpectrumIndex = slot;
  // The fixed size stands in when Qt reports no primary screen.
  const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1920, 1080);
  widget->load(screen.width(), screen.height());
  sub->show();
  update_toolbar();
  return true;
}

// Puts an opened window where a project file had it. Placements are in twips, so the screen size
// is converted before ProjectWindowPlacement weighs the stored values against the current ones;
// has_size says whether the project gave a size. A slot without a window is ignored.
void TelkFitsMainWindow::place_project_window(int16_t slot, const WindowPlacement& stored, bool has_size) {
  SpectrumWindowWidget* w = spectrum_window(slot);
  if (!w) return;
  const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1920, 1080);
  w->apply_placement(ProjectWindowPlacement(stored, has_size, w->logic().placement(),
                                            screen.width() * platform::kTwipsPerPixel,
                                            screen.height() * platform::kTwipsPerPixel));
}

// Edits the FITS header of the window's spectrum on a separate model. If the model cannot be made,
// its message is shown and the record stays untouched by this method.
void TelkFitsMainWindow::edit_header(SpectrumWindowWidget* w) {
  const int16_t slot = w->logic().my100();
  w->logic().begin_header_edit();
  auto model = OpenSpectrumHeaderEditor(*records_, slot, settings_.SilentMode);
  if (!model) {
    dialogs_.message(model.message());
    return;
  }
  platform::DialogHeaderEditPrompts prompts(dialogs_);
  platform::HeaderEditWidget editor(*model, prompts, this);
  // The editor is run directly and not through ModalGuardDialogs, so the flag must be set by hand
  // or a hand-over could open files behind it.
  state_->ModalBusyFlag = true;
  editor.exec();
  state_->ModalBusyFlag = false;
  // The result of exec is not looked at: the model is handed over after the editor closes either
  // way, so it is the model that must tell what is to be taken.
  TakeEditedHeader(*model, *records_, slot);
}

// Runs the options dialog and tells whether it was accepted. x_title is a reference into the
// caller's data: the program-wide title for a spectrum window, the record's own XTitle for a
// Common window. state_ is used unchecked, so attach must have run.
bool TelkFitsMainWindow::run_options(std::string& x_title) {
  OptionsLogic logic(settings_, x_title, platform::program_dir() / "telk",
                     platform::program_dir() / NamesOf(edition_).program, edition_);
  logic.load();
  OptionsWidget dialog(
      logic, [this] { open_help(kOptionsHelpContext); },
      this);
  state_->ModalBusyFlag = true;
  dialog.exec();
  state_->ModalBusyFlag = false;
  return logic.accepted();
}

void TelkFitsMainWindow::default_settings(SpectrumWindowWidget* w) {
  // The dialog runs first, as the argument; the window then learns whether the options were
  // accepted.
  w->logic().settings_closed(run_options(settings_.CommonXTitle));
}

void TelkFitsMainWindow::about() {
  // The About box is not modal; the busy flag only covers its showing.
  state_->ModalBusyFlag = true;
  auto* box = new platform::AboutBox("About... ", ProgramTitle(edition_),
                                     std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                                         std::to_string(kVersionRevision),
                                     "Spectra processing program...", this);
  // show returns at once and the box outlives this method, so it deletes itself when the user
  // closes it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
  state_->ModalBusyFlag = false;
}

TelkFitsMainWindow::~TelkFitsMainWindow() {
  // Windows still open are hidden as the base class goes: the toolbar they would update is gone by then.
  QObject::disconnect(mdi_, nullptr, this, nullptr);
  // A spectrum window repainted while it is hidden would write to status panels that are already gone.
  panels_.clear();
}

// Connects the window to the program's state and records and fills in the Common host's callbacks
// that need them. Addresses of single fields of state are handed on, so state and records must
// stay in place as long as the window. Until this has run, opening a spectrum does nothing.
void TelkFitsMainWindow::attach(ProgramState& state, SpectrumSlots& records) {
  state_ = &state;
  records_ = &records;
  commons_->open_window_count = &state.OpenWindowCount;
  commons_->modal_busy = &state.ModalBusyFlag;
  commons_->open_spectrum_windows = [this] { return records_->open_count(); };
  commons_->working_folder = &state.working_folder;
  commons_->tab_folder = &state.TabFolder;
  // The File items of a Common window come back as names, which common_file_command turns into
  // actions.
  commons_->main_window_command = [this](const std::string& name) { common_file_command(name); };
  // Edits the X title of that Common window and not the one in the settings; finish_program later
  // copies window 1's title back to the settings.
  commons_->default_settings = [this](int16_t n) { run_options(commons_->records().record(n).XTitle); };
  // These keys return through main_window_command, so each must also be known to
  // common_file_command, which passes them on to classic_file_command.
  if (edition_ == Edition::Classic)
    commons_->extra_file_items = {{kClassicAsciiItem, "Transform ASCII to 200 or FITS"},
                                  {kClassicMergeItem, "Merge two 200 files"},
                                  {kClassicTransformItem, "Transform FITS files to 200..."}};
  commons_->save_project = [this](const std::filesystem::path& path) {
    return SaveProject(path, *records_, CommonProjectEntries(commons_->records()), "", local_time_now());
  };
  // The dataset export: the log, its progress window.
  commons_->log_path = state.LogPath;
  commons_->progress = export_progress_.get();
  // The exported dataset opens as a spectrum file opened from the command line would.
  commons_->open_spectrum_file = [this](const std::filesystem::path& path) {
    return open_spectrum_file && open_spectrum_file(path);
  };
}

// Does nothing when a Common window is already open, so a repeated call adds none.
void TelkFitsMainWindow::open_first_common_window() {
  if (commons_->records().open_count() == 0) commons_->create(true);
}

// Shows the open dialog and returns the divisor path chosen in it, or an empty string before
// attach. An empty request is the plain dialog; the dispatcher passes "200file" followed by a path
// to open one such file.
std::string TelkFitsMainWindow::open_spectra(const std::string& request) {
  if (!state_ || !records_) return {};
  OpenDialogServices services;
  services.dialogs = &dialogs_;
  services.settings = &settings_;
  services.ini_path = ini_;
  services.records = records_;
  services.log_path = state_->LogPath;
  // With the error code an unreadable current folder gives an empty path instead of an exception.
  std::error_code ec;
  services.current_folder = std::filesystem::current_path(ec);
  services.started_with_command_line = state_->LoadingFromCommandLine;
  services.home = QDir::homePath().toStdString();
  // The dialog's logic opens the spectrum windows itself through this callback, so they appear
  // before exec returns.
  services.show_spectrum_window = [this](int16_t slot) { return open_spectrum_window(slot); };
  services.set_busy = [this](bool busy) { state_->ModalBusyFlag = busy; };
  services.edition = edition_;
  services.progress = export_progress_.get();
  // The request is visible in the state while the dialog is up and cleared afterwards, so that a
  // later opening does not find the old one.
  state_->OpenRequest = request;
  OpenDialogLogic logic(request, records_->PendingSpectrumIndex, services);
  logic.load();
  OpenDialogWidget dialog(logic, this);
  state_->ModalBusyFlag = true;
  dialog.exec();
  state_->ModalBusyFlag = false;
  state_->OpenRequest.clear();
  return logic.chosen_divisor_path();
}

// Picks a group of files and runs the chunk window on it. group_ and picker_memory_ are members,
// so they outlast the picker and are shared with the other file commands. state_ is tested
// throughout, so this also works before attach.
void TelkFitsMainWindow::pick_chunk_group() {
  std::error_code ec;
  GroupPickerLogic logic(kPickForChunks, group_, picker_memory_, dialogs_, ini_, std::filesystem::current_path(ec),
                         settings_.DefaultDir);
  logic.edition = edition_;
  logic.load();
  GroupPickerWidget dialog(logic, nullptr);
  if (state_) state_->ModalBusyFlag = true;
  dialog.exec();
  if (state_) state_->ModalBusyFlag = false;
  if (group_.count() == 0) return;  // the picker was cancelled
  // A group that was picked may still have an unsuitable count; the message then explains it and
  // no window opens.
  if (const auto refusal = ChunkGroupCountMessage(group_.count())) {
    dialogs_.message(*refusal);
    return;
  }
  ChunkWindow chunks(group_, dialogs_, ini_);
  chunks.load();
  ChunkWindowWidget window(chunks, this);
  if (state_) {
    // Values an earlier tool call left behind are cleared before the chunk window runs.
    state_->ToolCaller = 0;
    state_->ToolArgument = 0;
    state_->ModalBusyFlag = true;
  }
  window.exec();
  if (state_) state_->ModalBusyFlag = false;
}

// Carries out a File command of a Common window by its item name; a name that matches no branch is
// ignored. The picker and job commands run modally, while the journal window stays open beside the
// others.
void TelkFitsMainWindow::common_file_command(const std::string& name) {
  if (name == "menuFileLoad100") {
    open_spectra("");
  } else if (name == "menuFile200Normalize" || name == "menuFileSingleOrdersToMulti") {
    // One flag chooses both the picker's purpose and the job, so the group is always picked for
    // the work that follows.
    const bool divide = name == "menuFile200Normalize";
    std::error_code ec;
    GroupPickerLogic picker(divide ? kPickForDivide : kPickForMultiOrders, group_, picker_memory_, dialogs_, ini_,
                            std::filesystem::current_path(ec), settings_.DefaultDir);
    picker.edition = edition_;
    picker.load();
    GroupPickerWidget pick(picker, nullptr);
    if (state_) state_->ModalBusyFlag = true;
    pick.exec();
    // An empty group means the picker was cancelled. The job is skipped without returning early,
    // because the busy flag still has to be cleared below.
    if (group_.count() > 0) {
      // Lets the closed picker vanish from the screen before the job's window appears.
      // ModalBusyFlag is still set here, so a hand-over processed in this call is refused.
      QCoreApplication::processEvents();
      DivideDialogLogic job(divide ? kDivideJob : kSingleToMultiJob, group_, dialogs_, picker_memory_.last_group_folder,
                            edition_);
      DivideDialogWidget run(job, nullptr);
      run.exec();
    }
    if (state_) state_->ModalBusyFlag = false;
  } else if (name == kClassicAsciiItem || name == kClassicMergeItem || name == kClassicTransformItem) {
    classic_file_command(name);
  } else if (name == "menuFileDatabase") {
    // There is one journal window at a time: a visible one is raised, while one the user has
    // closed is built anew with the settings file read again.
    if (journal_window_ && journal_window_->isVisible()) {
      journal_window_->raise();
      return;
    }
    // The window was built on *journal_, so it must go before the lines below replace that object.
    journal_window_.reset();
    journal_ini_ = std::make_unique<platform::Profile>(platform::Profile::load(ini_));
    journal_ = std::make_unique<JournalLogic>(*journal_ini_, dialogs_, ini_.parent_path());
    journal_->edition = edition_;
    // Without a loaded journal there is no window to show; the next call starts over.
    if (!journal_->load()) return;
    auto journal_window = std::make_unique<JournalWidget>(*journal_, dialogs_, nullptr);
    // Opens the correction window and tells the journal whether there is one. A row is handed over
    // if it was given; without a row the window still opens.
    journal_window->hand_to_correction_window = [](const std::optional<VelocityHandOver>& row) {
      HelioWindowWidget* helio = OpenHelioWindowWidget();
      if (helio && row) helio->take_journal(*row);
      return helio != nullptr;
    };
    // The window has no parent, so this member owns it and keeps it alive after show returns.
    journal_window_ = std::move(journal_window);
    journal_window_->show();
  }
}

// Runs the three tools that the Classic edition adds to the File menu. The last branch takes
// whatever is not the first two, which holds because common_file_command lets just these three
// names through.
void TelkFitsMainWindow::classic_file_command(const std::string& name) {
  const auto modal = [this](QDialog& d) {
    if (state_) state_->ModalBusyFlag = true;
    d.exec();
    if (state_) state_->ModalBusyFlag = false;
  };
  if (name == kClassicAsciiItem) {
    // The converter reports a written file through this callback, which opens it as a spectrum.
    AsciiConverterLogic logic(settings_, dialogs_, [this](const BinaryOutput& out) { open_written_spectrum(out); });
    std::filesystem::path folder = settings_.DefaultDir;
    // The converter needs an existing folder to start in; an empty or vanished default folder is
    // replaced by the user's home.
    if (folder.empty() || !std::filesystem::is_directory(folder)) folder = QDir::homePath().toStdString();
    AsciiConverterWidget window(logic, dialogs_, folder, commons_->ascii_patterns, this);
    modal(window);
  } else if (name == kClassicMergeItem) {
    Merge200Widget window(dialogs_, this);
    modal(window);
  } else {
    std::error_code ec;
    GroupPickerLogic picker(kPickForTransform, group_, picker_memory_, dialogs_, ini_, std::filesystem::current_path(ec),
                            settings_.DefaultDir);
    picker.edition = edition_;
    picker.load();
    GroupPickerWidget pick(picker, nullptr);
    modal(pick);
    // No files were picked, so there is nothing to transform.
    if (group_.count() == 0) return;
    ImageTransformWidget window(group_, dialogs_, this);
    modal(window);
  }
}

// Opens a file a converter has just written: takes a slot, loads by the format the converter
// reports, then opens a window on it. A .200 file is loaded together with its FDS file.
void TelkFitsMainWindow::open_written_spectrum(const BinaryOutput& out) {
  if (!records_) return;
  const int16_t slot = records_->take_slot_for_dialog();
  // The loader works on a copy, so slot keeps the number needed to open the window or give the
  // slot back.
  int16_t target = slot;
  SpectrumLoadContext context;
  context.show = [this](std::string_view t) { dialogs_.message(std::string(t)); };
  context.progress = export_progress_.get();
  const bool loaded = out.fits ? LoadFitsSpectrum(*records_, target, out.path, context)
                               : Load200Spectrum(*records_, target, out.path, out.fds, context);
  // The window is tried after a successful load only. If either step fails the slot is released,
  // or it would stay taken without a window; on success the window uses it from here on.
  if (!loaded || !open_spectrum_window(slot)) records_->release(slot);
}

void TelkFitsMainWindow::end_program() {
  // Silent mode ends without the question (the toolbar's End and a Common window's "&Exit" alike). The EW
  // database's question about its unsaved changes (finish_program) stands for "Are you sure?": its Cancel keeps
  // the program.
  const bool ew_asks = services_.ew_database_changed && services_.ew_database_changed();
  if (!settings_.SilentMode && !ConfirmEndWithUnsavedWork(dialogs_, records_, ew_asks)) return;
  finish_program();
}

void TelkFitsMainWindow::finish_program() {
  // Closing the windows below may lead back here; the second call must not save and close again.
  // ending_ is set after the database question, so a Cancel there leaves the program able to end
  // later.
  if (ending_) return;
  // Widths recorded into the EW database (its window opened or not) and edits that its file does not hold yet
  // are saved or given up as the user answers, in silent mode too; Cancel keeps the program running.
  if (services_.ew_database_at_end && !services_.ew_database_at_end()) return;
  // Common window 1 gives its X title back to the settings.
  if (commons_->records().in_use(1)) settings_.CommonXTitle = commons_->records().record(1).XTitle;
  // Every window closes without its question; each ends what works on its slot and keeps its placement.
  ending_ = true;
  commons_->program_ending = true;
  // Both flags must be set by now: spectrum windows read ending_ through program_ending of their
  // host, Common windows read the copy in commons_. A window that saw neither would ask its
  // question.
  mdi_->closeAllSubWindows();
  // A failed write is reported but does not hold up the end.
  if (Result r = WriteSettings(settings_, ini_); !r) dialogs_.message(r.message());
  // closeEvent accepts this close because ending_ is set; quit then ends the event loop in
  // run_telk_fits.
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

// Must run before the first window opens. attach comes first, so state and records are in place
// for the services; they in turn must be there when a spectrum window copies its callbacks and the
// toolbar decides which buttons to enable.
void AttachProgramServices(TelkFitsMainWindow& window, ProgramState& state, SpectrumSlots& records,
                           SpectrumSettings& settings, platform::Dialogs& dialogs, const std::filesystem::path& ini) {
  window.attach(state, records);
  AttachContinuumSmoothingServices(window, records, state, settings, dialogs, ini);
  AttachLineToolServices(window, window.services(), window.common_windows(), window.edition(), state, records,
                         dialogs, ini);
  AttachProcessingServices(window, records, state, settings, dialogs, ini);
  AttachLineListChooserServices(window, ini);
  AttachDatasetTableServices(window, state, records);
  AttachDispersionServices(window, records);
  AttachClassicCcfServices(window.common_windows(), state);
  AttachEchelleContinuumServices(window, records, state, dialogs, ini);
  AttachVelocityListServices(window, dialogs);
}

// dialogs wraps base together with state, so what is shown through it marks the program as busy.
// The settings file has a name for each edition, while the log, the EW database and the dataset
// table have the same names in both and are shared by editions in the same folder.
TelkFitsProgram::TelkFitsProgram(platform::Dialogs& base, Edition edition, const std::filesystem::path& beside)
    : dialogs(base, state), ini(beside / NamesOf(edition).settings_file) {
  state.SettingsPath = ini;
  state.LogPath = beside / kLogFileName;
  state.EwDatabasePath = beside / "telk-fits.ewd";
  state.DatasetTablePath = beside / "telk-fits.cxy";
  settings.edition = edition;
}

// Builds the whole program and returns it before a file is opened. The caller must keep base alive
// as long as the result and must enter the event loop for the command line to be worked.
std::unique_ptr<TelkFitsProgram> start_telk_fits(platform::Dialogs& base, Edition edition,
                                                 const std::filesystem::path& beside,
                                                 const std::filesystem::path& folder,
                                                 const std::vector<std::string>& arguments) {
  auto program = std::make_unique<TelkFitsProgram>(base, edition, beside);
  TelkFitsProgram& p = *program;
  // Read before the window is made, because its constructor already shows the stored zoom. A
  // failed read is reported and the start goes on with what settings then holds.
  if (Result r = ReadSettings(p.settings, p.ini); !r) p.dialogs.message(r.message());
  p.window = std::make_unique<TelkFitsMainWindow>(p.dialogs, p.settings, p.ini, edition);
  TelkFitsMainWindow& window = *p.window;
  AttachProgramServices(window, p.state, p.records, p.settings, p.dialogs, p.ini);
  window.open_first_common_window();
  // Window and dispatcher need each other. The dispatcher gets the window in its callbacks here;
  // the window's callbacks that need the dispatcher are set below, once it exists.
  p.dispatcher = std::make_unique<CommandDispatcher>(
      p.state, p.settings, p.records, p.dialogs,
      DispatchServices{.start_program = platform::start_program,
                       .open_spectrum_window = [&window](int16_t slot) { return window.open_spectrum_window(slot); },
                       .yield = [] { QCoreApplication::processEvents(); },
                       .open_200_in_dialog =
                           [&window](const std::filesystem::path& path) {
                             // The prefix tells the open dialog what the request is: for
                             // /data/a.200 it becomes "200file/data/a.200".
                             window.open_spectra("200file" + path.string());
                           },
                       .open_common_window =
                           [&window](const ProjectCommonWindow& c) {
                             window.common_windows().open_project_window(
                                 c.InfFile, c.LinFile, c.placement.WinState, c.placement.WinLeft,
                                 c.placement.WinTop, c.placement.WinWidth, c.placement.WinHeight, c.has_size);
                           },
                       .place_project_window =
                           [&window](int16_t slot, const WindowPlacement& placement, bool has_size) {
                             window.place_project_window(slot, placement, has_size);
                           },
                       .progress = window.progress()});
  CommandDispatcher& dispatcher = *p.dispatcher;
  // The classic command path ends the program without "Are you sure?", though the EW database may
  // still ask about unsaved changes.
  if (edition == Edition::Classic) dispatcher.set_classic([&window] { window.finish_program(); });
  window.open_spectrum_file = [&dispatcher](const std::filesystem::path& path) {
    // A result of 0 counts as not opened.
    return dispatcher.OpenSpectrumFile(path) != 0;
  };
  dispatcher.set_dataset_file_opener([&window](const std::filesystem::path& path, char kind) {
    // 'I' and 'T' choose the Inf and Tab kinds; any other letter is read as Ascii.
    OpenDatasetFile(window.common_windows(), path,
                    kind == 'I' ? DatasetFileKind::Inf : kind == 'T' ? DatasetFileKind::Tab : DatasetFileKind::Ascii);
  });
  window.common_windows().open_project = [&dispatcher](const std::filesystem::path& path) {
    // A project opened from a Common window takes the same way as one named on the command line,
    // with the project's own folder as the base folder.
    dispatcher.DispatchCommandLine(path.parent_path(), {path.string()});
  };
  window.showMaximized();
  // The first instance dispatches its own command line as it would dispatch a handed-over one.
  QTimer::singleShot(0, &window, [&dispatcher, folder, arguments] { dispatcher.DispatchCommandLine(folder, arguments); });
  // The queued dispatch has not run yet, so the caller can still set the dialogs' parent and start
  // listening before files open.
  return program;
}

// Returns 0 for the usage text, a completed hand-over or a declined separator warning, and 1 when
// a running instance was busy or did not answer. Otherwise it runs the program here and returns
// the event loop's code.
int run_telk_fits(int argc, char** argv, Edition edition) {
  const EditionNames names = NamesOf(edition);
  const char* const kProgram = names.program;
  // "--help" and "-h" in a terminal: the usage on standard output, and no window, no settings, no hand-over.
  if (platform::asks_for_help(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
    // The help text has carriage returns, which are removed for the terminal.
    std::string usage = CommandDispatcher::command_line_help(edition);
    std::erase(usage, '\r');
    std::cout << usage << '\n';
    return 0;
  }
  // Freed work blocks stay in the process: the correlation, the spline resampling and the fits take and give back
  // blocks of a few MB at every measurement, which would otherwise come from fresh pages each time.
  KeepWorkBlocksMapped();
  QApplication app(argc, argv);
  // Qt takes the user's locale for the C library; number input and output stay in the C locale.
  std::setlocale(LC_NUMERIC, "C");
  app.setApplicationName(kProgram);
  platform::keep_windows_on_screen(app);
  std::vector<std::string> arguments;
  // Read after QApplication is built: it takes the options meant for Qt out of argc and argv, so
  // those do not reach the dispatcher as file names.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::error_code ec;
  // Sent along in a hand-over, since the running instance has a current folder of its own and
  // relative names must be resolved against this one.
  const std::filesystem::path folder = std::filesystem::current_path(ec);

  std::unique_ptr<platform::Dialogs> base;
  if (const char* log = std::getenv("TELK_FITS_DIALOG_LOG"); log != nullptr && *log != '\0') {
    base = std::make_unique<LoggingDialogs>(log);
  } else {
    base = std::make_unique<platform::QtDialogs>();
  }

  // Asked before a hand-over or a window, and directly on base because no ProgramState exists yet.
  // An answer other than Yes ends the start.
  if (platform::user_decimal_separator("") != '.') {
    if (base->message(platform::decimal_separator_warning(), names.warning_title, platform::MessageButtons::YesNo,
                      platform::MessageIcon::None) != platform::Answer::Yes) {
      return 0;
    }
  }
  // Counts as the sole argument, in upper or lower case. "/FORCE" followed by a file name does
  // not, and such a start still tries the running instance first.
  const bool force = arguments.size() == 1 && upper_trimmed(arguments[0]) == "/FORCE";
  if (!force) {
    // NoInstance alone leads on to a start here. After Lost the running instance may have taken
    // the files, so opening them here too could open them twice.
    switch (platform::send_to_running_instance(kProgram, {folder.string(), arguments})) {
      case platform::SendOutcome::Done:
        return 0;
      case platform::SendOutcome::Busy:
        std::cerr << kProgram << ": the running " << kProgram
                  << " is busy with a dialog; nothing was opened. Try again when it is closed.\n";
        return 1;
      case platform::SendOutcome::Lost:
        std::cerr << kProgram << ": the running " << kProgram
                  << " did not answer; the files may not have been opened.\n";
        return 1;
      case platform::SendOutcome::NoInstance:
        break;
    }
  }

  // Declared after app and base and therefore destroyed before them, as its windows need the first
  // and its dialogs refer to the second. The server below goes first of all, since its callback
  // refers to window, dispatcher and state.
  std::unique_ptr<TelkFitsProgram> program =
      start_telk_fits(*base, edition, platform::beside_program_dir(), folder, arguments);
  TelkFitsMainWindow& window = *program->window;
  CommandDispatcher& dispatcher = *program->dispatcher;
  ProgramState& state = program->state;
  // Until the window exists dialogs have no parent; from here on they belong to it. With
  // LoggingDialogs the cast gives null and nothing is set.
  if (auto* qt = dynamic_cast<platform::QtDialogs*>(base.get())) qt->set_parent(&window);
  platform::SingleInstanceServer server([&](const platform::HandOver& m) {
    // Open dialogs and a running dispatch both let events through, so a hand-over can arrive in
    // the middle of either. Refusing it keeps a second dispatch from starting inside the first.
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

  // Marks the program as busy for the given number of milliseconds without showing a dialog;
  // hand-overs are refused until the timer clears the flag. Text that is not a number counts as 0
  // and has no effect.
  if (const char* modal = std::getenv("TELK_FITS_TEST_MODAL_MS"); modal != nullptr && std::atoi(modal) > 0) {
    state.ModalBusyFlag = true;
    QTimer::singleShot(std::atoi(modal), &window, [&state] { state.ModalBusyFlag = false; });
  }
  return app.exec();
}

}  // namespace telk::specbench
