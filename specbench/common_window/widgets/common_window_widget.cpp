/*
 * Shows datasets as plots in MDI child windows, each with its own menu bar, and creates, finds and
 * closes those windows through one host object. Mouse and key events are turned into plain input
 * structures and given to CommonInteraction, which returns a CommonEffects that apply() passes on
 * to the status panels, the report window and the menus. Menu commands instead change the slot's
 * record, and replot() then redraws the canvas from it. Painting only copies that canvas to the
 * screen. A slot number ties together the record, the sub-window and the widget, and the host must
 * have made the record before the widget is constructed.
 */
#include "specbench/common_window/widgets/common_window_widget.hpp"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMoveEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "platform/gui/widgets/msg_box_widget.hpp"
#include "platform/gui/widgets/screen_fit.hpp"
#include "platform/process.hpp"
#include "specbench/common_window/common_popup.hpp"
#include "specbench/common_window/dataset_fits_export.hpp"
#include "specbench/common_window/dataset_commands.hpp"
#include "specbench/common_window/dataset_processing.hpp"
#include "specbench/common_window/widgets/dataset_processing_menu.hpp"
#include "specbench/common_window/fits_concatenation.hpp"
#include "specbench/shell/activity_log.hpp"
#include "specbench/shell/project_save_as.hpp"
#include "specbench/common_window/common_window_settings.hpp"
#include "specbench/shell/widgets/tool_windows.hpp"
#include "specbench/common_window/widgets/common_print_window.hpp"
#include "specbench/shell/help_file.hpp"
#include "specbench/shell/main_window.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

// Lays the children that are not minimised out as equal rows or columns of the viewport. Minimised
// ones are left out of the count, so they take up no share of the room.
void TileSubWindows(QMdiArea& area, bool rows) {
  QList<QMdiSubWindow*> shown;
  for (QMdiSubWindow* sub : area.subWindowList()) {
    if (!sub->isMinimized()) shown.push_back(sub);
  }
  // With no child to tile n is 0 and the loop body never runs, so the divisions by n below are
  // never reached with zero.
  const int n = static_cast<int>(shown.size());
  const QRect room = area.viewport()->rect();
  for (int k = 0; k < n; ++k) {
    // A maximised child has to return to its normal state first, or the geometry set next would
    // not be the one shown.
    shown[k]->showNormal();
    if (rows) {
      // Multiplying before dividing keeps the rounding of the positions below one pixel. With a
      // height of 100 and three windows the tops are 0, 33 and 66, each window is 33 high, and one
      // pixel stays free at the bottom.
      shown[k]->setGeometry(0, room.height() * k / n, room.width(), room.height() / n);
    } else {
      shown[k]->setGeometry(room.width() * k / n, 0, room.width() / n, room.height());
    }
  }
}

// The columns are name, caption, parent name, shortcut, enabled and checkable; an empty parent
// puts the entry on the bar itself. A parent must stand above its children, because
// build_menu_bar() looks its menu up while walking down the table. Names must be unique, as they
// key actions_, and the handlers and sync_menus() find their entries by these exact strings. A
// shortcut used twice would be ambiguous to Qt and trigger neither command.
const std::vector<CommonMenuEntry> kCommonWindowMenu = {
    {"menuFile", "&File", "", "", true, false},
    {"menuNewCW", "&New Common Window", "menuFile", "", true, false},
    {"nameDataInfo", "Dataset Info...", "menuFile", "", false, false},
    {"menuFileLoad", "&Load File(s) (ASCII-1set)", "menuFile", "", true, false},
    {"menuFileLoadINF", "Load *.&INF", "menuFile", "", true, false},
    {"menuFileMakeINF", "Make *.INF", "menuFile", "", true, false},
    {"menuFileLoadDAT", "Load *.TAB", "menuFile", "", true, false},
    {"menuFileMakeTAB", "Make *.TAB", "menuFile", "", true, false},
    {"menuFileMakeDAT", "Rebinned (WIII)", "menuFileMakeTAB", "", true, false},
    {"menuMakeDATasIs", "Natural Wavelength (WIWI)", "menuFileMakeTAB", "", true, false},
    {"menuLoad100Project", "Load Project", "menuFile", "", true, false},
    {"menuFileLoad100", "Load *.fits", "menuFile", "F12", true, false},
    {"menuFile200Normalize", "Divide group of FITS files by FITS file", "menuFile", "", true, false},
    {"menuFileSingleOrdersToMulti", "Re-arrange Single-Order FITS file(s) to Multi-Orders ", "menuFile", "", true,
     false},
    {"menuFileDatabase", "Spectra Info Database...", "menuFile", "", true, false},
    {"menuFileDeleteADSet", "Delete Active dataset", "menuFile", "Ctrl+D", true, false},
    {"mnuFilePrint", "Print...", "menuFile", "", true, false},
    {"menuSaveAsBMP", "&Save as BMP", "menuFile", "", true, false},
    {"menuSave100Project", "Save Project", "menuFile", "", true, false},
    {"menuFileLoAcDa100W", "Save active dataset as FITS and load it", "menuFile", "", true, false},
    {"menuFileConcatenateFiles", "Concatenate FITS files", "menuFile", "", true, false},
    {"menuFileSwap", "Swap datasets", "menuFile", "Ctrl+S", true, false},
    {"menuFileArith", "Arithmetics...", "menuFile", "Ctrl+M", true, false},
    {"menuFileRemoveAll", "Empty this window (Delete all Datasets)", "menuFile", "", true, false},
    {"menuLoadSyn", "Load *.SYN (*.GAU)", "menuFile", "", true, false},
    {"menuPrepareLinear", "prepare Project (Linear Polarization)", "menuFile", "", false, false},
    {"menuPrepareCircular", "prepare Project (Circular Polarization)", "menuFile", "", false, false},
    {"menuFileExit", "&Exit", "menuFile", "", true, false},
    {"menuFull", "FUL&L", "", "", true, false},
    {"menuFree", "F&REE", "", "", true, false},
    {"menuShiftX", "shift&X", "", "", true, false},
    {"menuShiftYmain", "shiftY", "", "", true, false},
    {"menuShiftY", "Equidistant", "menuShiftYmain", "Ctrl+Y", true, false},
    {"menuShiftYmultiply", "By multiply (real Shift)", "menuShiftYmain", "F3", true, false},
    {"menuShiftYmultiplyAroundContinuum", "By multiply (fixed continuum =1)", "menuShiftYmain", "F7", true, false},
    {"menuProcessing", "Processing", "", "", true, false},
    {"menuRotate", "Rotate", "menuProcessing", "F6", true, false},
    {"menuCreateCurve", "Create Curve", "menuProcessing", "", true, false},
    {"menuCalculateSN", "Calculate S/N ", "menuProcessing", "Ctrl+N", true, false},
    {"menuGenerateNoise", "generate Noise", "menuProcessing", "", true, false},
    {"menuProcessingSm3", "Smooth 3 pts", "menuProcessing", "Ctrl+P", true, false},
    {"menuNormalizeTo1", "Normalize to 1 (On basis of Cur.Window)", "menuProcessing", "", true, false},
    {"menuNormalizeAllAuto", "Normalize All", "menuProcessing", "", true, false},
    {"menuNormalizeMaxTo1", "Normalize All  Max -> 1 (On basis of Cur.Window)", "menuProcessing", "", true, false},
    {"menuFileGenerateProfile", "Generate Profile", "menuProcessing", "", true, false},
    // Averages, merges, polarization, rebinning, alignment, information (dataset_processing_menu.cpp).
    {"menuFileMakeAverageCurve", "&Average Curves", "menuProcessing", "", true, false},
    {"menuProcessingRMSspectrum", "RMS spectrum", "menuProcessing", "", true, false},
    {"menuFileMakeWeAver", "make Weighted Ave. Curve (2 datasets)", "menuProcessing", "", true, false},
    {"menuFileMakeWeAverALL", "make Weighted Ave. Curve", "menuProcessing", "", true, false},
    {"menuFileMakeAverageCleanCurve", "Average&&Clean Curves with Equal Length, Lambda1 and deltaLambda",
     "menuProcessing", "", true, false},
    {"menuProcCircPol", "Circular Polarization", "menuProcessing", "", true, false},
    {"menuFileLinPol", "Linear Polarization", "menuProcessing", "", true, false},
    {"menuFileRebinAD", "Rebin the Active Dataset", "menuProcessing", "", true, false},
    {"menuProcalign", "Align All Datasets (ABS center of mass, current limits)", "menuProcessing", "", true, false},
    {"menuInfoThis", "Some Info about this Stuff...", "menuProcessing", "Ctrl+F", true, false},
    {"menuProcessingDeleteADAndImages", "Delete Active dataset && Mark the corresponding Image", "menuProcessing",
     "Ctrl+X", true, false},
    {"menuProcessingCCF", "Cross Correlation (2 datasets required)", "menuProcessing", "", true, false},
    {"menuProcessingCalculateCCF1", "Normalized Absorption Lines", "menuProcessingCCF", "Ctrl+L", true, false},
    {"menuProcessingCalculateCCF2", "Normalized Emission lines", "menuProcessingCCF", "Ctrl+E", true, false},
    {"menuProcessingCalculateCCF3", "Calculate AS IS", "menuProcessingCCF", "Ctrl+Z", true, false},
    {"menuProcessingCalculateCCF", "Calculate RV (CCF method)", "menuProcessing", "", true, false},  // telk20t
    {"menuMakeRVtemplate", "Make RV Template", "menuProcessing", "", true, false},  // common_rv_template_menu.cpp
    {"menuOptions", "Options", "", "", true, false},
    {"menuOptionsGrid", "Grid", "menuOptions", "Ctrl+G", true, true},
    {"menuOptionsLargeCross", "Large Cross", "menuOptions", "", true, true},
    {"menuOptionsDefault", "Default Settings", "menuOptions", "", false, false},
    {"menuApproach", "Approach", "", "", false, false},
    {"menuEndProcedure", "End_Procedure", "", "", true, false},
    {"menuWindow", "Window", "", "", true, false},
    {"menuShowWinTable", "Windows...", "menuWindow", "", false, false},
    {"menuAllWTotheSameRange", "All Windows To the Same Coordinates", "menuWindow", "Ctrl+A", true, false},
    {"menuRenameWindow", "&Rename", "menuWindow", "", true, false},
    {"menuCascade", "&Cascade", "menuWindow", "", true, false},
    {"menuTileHorizontal", "Tile &Horizontal", "menuWindow", "", true, false},
    {"menuTileVertical", "Tile &Vertical", "menuWindow", "", true, false},
    {"menuArrangeIcons", "&Arrange Icons", "menuWindow", "", true, false},
    {"menuHelp", "Help", "", "", true, false},
    {"menuCallHelp", "Help...", "menuHelp", "", true, false},
    {"menuAbout", "About...", "menuHelp", "", true, false},
    {"menuAutoReplotLIN", "AutoReplot Identification", "menuHelp", "Ctrl+I", true, true},
    {"menuLoadLIN", "Load Identification", "menuHelp", "", true, false},
    {"menuFilterLIN", "Filter Identification list ()", "menuHelp", "", true, false},
};

namespace {

// Translates Qt key codes into the codes the interaction logic works with. A key with no
// counterpart gives 0.
int virtual_key(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Escape: return common_keys::Escape;
    case Qt::Key_Space: return common_keys::Space;
    case Qt::Key_PageUp: return common_keys::PageUp;
    case Qt::Key_PageDown: return common_keys::PageDown;
    case Qt::Key_Left: return common_keys::Left;
    case Qt::Key_Right: return common_keys::Right;
    case Qt::Key_Up: return common_keys::Up;
    case Qt::Key_Down: return common_keys::Down;
    default: break;
  }
  // F1 to F12 are consecutive in both numberings, so an offset is enough: F5 lies 4 after F1 and
  // gives 116.
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) return 112 + (qt_key - Qt::Key_F1);
  // Qt numbers letters and digits by their upper-case ASCII codes, so they pass unchanged: the A
  // key gives 65 whether or not Shift is held.
  if ((qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) || (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9)) return qt_key;
  return 0;
}

// Auto-repeat is carried along so that the logic can tell a held key from a fresh press.
KeyInput key_input(QKeyEvent* e) {
  KeyInput k;
  k.key = virtual_key(e->key());
  k.shift = e->modifiers() & Qt::ShiftModifier;
  k.ctrl = e->modifiers() & Qt::ControlModifier;
  k.alt = e->modifiers() & Qt::AltModifier;
  k.auto_repeat = e->isAutoRepeat();
  return k;
}

}  // namespace

// The order matters: logic_ must exist before build_menus(), because the menu handlers bind to it
// and the Large Cross item reads its state. The canvas starts at 1 x 1 and gets its real size in
// fit_canvas() at the first replot().
CommonWindowWidget::CommonWindowWidget(CommonWindowHost& host, int16_t slot, QWidget* parent)
    : QWidget(parent), host_(host), slot_(slot), canvas_(1, 1) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt reports mouse moves only while a button is held, and the logic would not
  // see the pointer moving freely over the plot.
  setMouseTracking(true);
  setCursor(Qt::SizeAllCursor);
  CommonInteractionOptions o;
  o.large_cross = host_.settings().CommonLargeCross;
  o.draw.half_max_line = host_.settings().HMline;
  logic_ = std::make_unique<CommonInteraction>(host_.records().record(slot), canvas_, host_.dialogs(), &host_.report(), o);
  build_menus();
  sync_menus();
}

// Returns null for a name not in actions_. Callers that use the result directly therefore rely on
// the name being in the menu table.
QAction* CommonWindowWidget::action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// The plot starts below the menu bar. paintEvent() adds this offset and mouse_input() subtracts
// it, so both must keep using the same value.
int CommonWindowWidget::plot_top() const { return menu_bar_ ? menu_bar_->sizeHint().height() : 0; }

// Measures the surrounding sub-window with its frame; without a parent it falls back to the
// widget's own height plus a fixed allowance.
int CommonWindowWidget::outer_height() const {
  const QWidget* frame = parentWidget();
  return frame ? frame->frameGeometry().height() : height() + 84;
}

int CommonWindowWidget::outer_width() const {
  const QWidget* frame = parentWidget();
  return frame ? frame->frameGeometry().width() : width();
}

// The items need the project callback as well as at least one open spectrum window; a missing
// callback counts as no window open.
void CommonWindowWidget::enable_polarimetry_items() {
  const bool on = host_.prepare_polarimetry_project && host_.open_spectrum_windows && host_.open_spectrum_windows() > 0;
  action("menuPrepareCircular")->setEnabled(on);
  action("menuPrepareLinear")->setEnabled(on);
}

// The bar must be built first, since every later step finds its items by name through action(),
// and the program's extra File items are placed relative to "&Exit".
void CommonWindowWidget::build_menus() {
  std::map<std::string, QMenu*> menus = build_menu_bar();
  add_program_file_items(menus);
  // setChecked() does not emit triggered, so setting the initial tick runs no command handler.
  action("menuAutoReplotLIN")->setChecked(true);
  // The other tool rooms' items first (the program's wiring joins them), then the window's own, menu by menu.
  ConnectDatasetProcessingMenu(*this, host_);
  for (const auto& connect_tool_menu : host_.tool_menus) connect_tool_menu(*this, host_);
  connect_file_items();
  connect_processing_items();
  connect_mode_items();
  connect_options_items();
  connect_window_items();
}

// Wires a menu item so that the command is followed by a menu update and a repaint. The repaint
// only copies the existing canvas; a command that changes what is plotted must call replot()
// itself.
void CommonWindowWidget::on(const char* name, std::function<void()> f) {
  connect(action(name), &QAction::triggered, this, [this, f = std::move(f)] {
    f();
    sync_menus();
    update();
  });
}

// The menu tree of kCommonWindowMenu: an entry with children is a menu, any other an item.
std::map<std::string, QMenu*> CommonWindowWidget::build_menu_bar() {
  menu_bar_ = new QMenuBar(this);
  std::map<std::string, QMenu*> menus;
  for (const CommonMenuEntry& m : kCommonWindowMenu) {
    const bool top = std::string(m.parent).empty();
    QAction* a = nullptr;
    // The whole table is searched for entries naming this one as parent. So menuProcessingCCF,
    // with three children, becomes a submenu of Processing, while menuFull has none and becomes a
    // plain item on the bar.
    const bool has_children = std::any_of(kCommonWindowMenu.begin(), kCommonWindowMenu.end(),
                                          [&](const CommonMenuEntry& c) { return std::string(c.parent) == m.name; });
    if (has_children) {
      // menus[] would insert a null pointer for a parent not yet met, which is why the table lists
      // parents first.
      QMenu* menu = top ? menu_bar_->addMenu(m.caption) : menus[m.parent]->addMenu(m.caption);
      menus[m.name] = menu;
      // A menu is represented by its menuAction(), so hiding or disabling that one action in
      // sync_menus() affects the whole menu.
      a = menu->menuAction();
    } else {
      a = top ? menu_bar_->addAction(m.caption) : menus[m.parent]->addAction(m.caption);
    }
    a->setObjectName(m.name);
    a->setEnabled(m.enabled);
    a->setCheckable(m.checkable);
    if (*m.shortcut) {
      a->setShortcut(QKeySequence(m.shortcut));
      // The key works while the focus is in this window: Qt looks for the focus inside the widgets an action is
      // added to, and the menus' own widgets (the bar, the popups) never hold it.
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      addAction(a);
    }
    // Menus and items share this one map, so action() finds both kinds alike.
    actions_[m.name] = a;
  }
  return menus;
}

// The program's own File items before "&Exit" (telk20t's .200 jobs), the polarimetry items' state, and the options
// the settings and the program give.
void CommonWindowWidget::add_program_file_items(std::map<std::string, QMenu*>& menus) {
  for (const auto& [name, caption] : host_.extra_file_items) {
    auto* a = new QAction(QString::fromStdString(caption), menus["menuFile"]);
    a->setObjectName(QString::fromStdString(name));
    // Each item goes directly before "&Exit", so several extra items keep the order they have in
    // host_.extra_file_items.
    menus["menuFile"]->insertAction(actions_["menuFileExit"], a);
    actions_[name] = a;
    connect(a, &QAction::triggered, this, [this, n = name] {
      // The callback is tested at the click, not here at building time, so it may be set after the
      // window exists.
      if (host_.main_window_command) host_.main_window_command(n);
    });
  }
  // The polarimetry project items serve only while a spectrum window is open, as the File menu opens.
  connect(menus["menuFile"], &QMenu::aboutToShow, this, [this] { enable_polarimetry_items(); });
  action("menuOptionsLargeCross")->setChecked(logic_->large_cross());
  // Unlike the callbacks tested at the click, this one decides the enabled state once, so it has
  // to be set before the window is created.
  action("menuOptionsDefault")->setEnabled(bool(host_.default_settings));
}

// Handlers that can be cancelled, or that may find nothing to do, replot only when the command
// reports a change. Optional host callbacks are tested before use, so a program that leaves one
// unset gets an item without effect.
void CommonWindowWidget::connect_file_items() {
  on("menuNewCW", [this] { host_.create(true); });
  // The loops in this method capture the name as a pointer by value; that holds because it points
  // to a string literal, which lives as long as the program.
  for (const char* name : {"menuPrepareCircular", "menuPrepareLinear"})
    on(name, [this, name] {
      if (!host_.prepare_polarimetry_project) return;
      // One callback serves both items; the flag is true for linear and false for circular
      // polarization.
      host_.prepare_polarimetry_project(std::string(name) == "menuPrepareLinear");
      setFocus();
    });
  on("menuFileExit", [this] {
    if (host_.end_program) host_.end_program();
  });
  on("menuFileDeleteADSet", [this] {
    // The deletion itself draws nothing, so the redraw has to follow here.
    delete_active_dataset();
    replot();
  });
  on("mnuFilePrint", [this] { ShowCommonPrintWindow(host_, slot_, this); });
  // A failed write ends the command without a message, as a cancelled dialog does.
  on("menuSaveAsBMP", [this] { (void)SaveCommonWindowAsBmp(logic_->record(), canvas_, host_.dialogs()); });
  on("menuSave100Project", [this] { save_project_as(); });
  on("menuFileLoAcDa100W", [this] { export_active_dataset(); });
  on("menuFileSwap", [this] {
    if (SwapDatasets(logic_->record(), host_.dialogs())) replot();
  });
  on("menuLoadSyn", [this] {
    // synth_file_ and synth_idn_file_ are members of the window, so their values persist from one
    // use of the command to the next. A result of 0 means there is nothing to redraw.
    if (LoadSynthSpectrumCommand(logic_->record(), host_.settings().DefaultSYNDir, synth_file_, synth_idn_file_,
                                 host_.dialogs()) != 0)
      replot();
  });
  on("menuFileGenerateProfile", [this] {
    if (host_.show_line_generator) host_.show_line_generator(slot_, this);
  });
  on("menuGenerateNoise", [this] {
    if (GenerateNoise(logic_->record(), host_.dialogs())) replot();
  });
  on("menuFileConcatenateFiles", [this] {
    std::error_code ec;
    // The flag tells the rest of the program that a modal command is running. It must be cleared
    // again afterwards, and the pointer may be null.
    if (host_.modal_busy) *host_.modal_busy = true;
    // The error_code form of current_path() does not throw; if the directory can't be determined,
    // the command gets an empty path.
    ConcatenateFitsFilesCommand(host_.dialogs(), host_.progress, std::filesystem::current_path(ec));
    if (host_.modal_busy) *host_.modal_busy = false;
  });
  for (const char* name : {"menuFileLoad", "menuFileLoadINF", "menuFileMakeINF", "menuFileLoadDAT", "menuFileMakeDAT",
                           "menuMakeDATasIs", "menuLoad100Project"})
    on(name, [this, name] {
      // For the other six commands the replot follows even when nothing changed; only
      // menuFileMakeDAT without a change skips it.
      const bool changed = RunDatasetFileCommand(host_, slot_, name, dataset_files_, this);
      // The rebinned curves drawn over the picture stay until the window is next redrawn.
      if (changed || std::string(name) != "menuFileMakeDAT") replot();
    });
  // These jobs belong to the main window: the item's name is handed over as the command, and the
  // widget adds no redraw of its own data.
  for (const char* name : {"menuFileLoad100", "menuFile200Normalize", "menuFileSingleOrdersToMulti", "menuFileDatabase"})
    on(name, [this, name] {
      if (host_.main_window_command) host_.main_window_command(name);
    });
}

// Wires only the smoothing and normalising items. The modes come from connect_mode_items(), and
// others in the Processing menu from ConnectDatasetProcessingMenu() or the host's tool menus.
void CommonWindowWidget::connect_processing_items() {
  on("menuProcessingSm3", [this] {
    // The settings are read at each click, so a changed header row count or column choice applies
    // at once to open windows.
    const SpectrumSettings& st = host_.settings();
    if (SmoothThreePoints(logic_->record(), st.HeaderRows, st.Column_X_No, st.Column_Y_No, host_.dialogs()) != 0) replot();
  });
  on("menuNormalizeTo1", [this] {
    // The normalising commands give no result that is looked at here, so the picture is redrawn
    // even after a cancelled dialog.
    NormalizeActiveCommand(logic_->record(), host_.dialogs());
    replot();
  });
  on("menuNormalizeAllAuto", [this] {
    NormalizeAllCommand(logic_->record(), host_.dialogs());
    replot();
  });
  on("menuNormalizeMaxTo1", [this] {
    NormalizeAllMaxCommand(logic_->record(), host_.dialogs());
    replot();
  });
}

// The window's modes (Full, Free, the shifts, rotation, a curve, S/N) and their end.
void CommonWindowWidget::connect_mode_items() {
  // The handlers keep this reference, so logic_ must not be replaced once the menus are built.
  CommonInteraction& L = *logic_;
  on("menuFull", [&L] { L.menu_full(); });
  // The argument is false here and true for the popup's "FREE (Box mode!)", which is the only
  // difference between the two ways in.
  on("menuFree", [&L] { L.menu_free(false); });
  on("menuShiftX", [&L] { L.menu_enter("SHIFTX"); });
  on("menuShiftY", [&L] { L.menu_equidistant(); });
  on("menuShiftYmultiply", [&L] { L.menu_enter("SHIFTYREAL"); });
  on("menuShiftYmultiplyAroundContinuum", [&L] { L.menu_enter("SHIFTYREAL2"); });
  on("menuRotate", [&L] { L.menu_enter("ROTATE"); });
  on("menuCreateCurve", [&L] { L.menu_create_curve(); });
  on("menuCalculateSN", [&L] { L.menu_calculate_sn(); });
  on("menuEndProcedure", [this, &L] {
    L.menu_end_procedure();
    // Leaving a procedure needs a full redraw; the plain repaint done by on() would show the
    // canvas as it was.
    replot();
  });
}

void CommonWindowWidget::connect_options_items() {
  CommonInteraction& L = *logic_;
  on("menuOptionsDefault", [this] {
    if (!host_.default_settings) return;
    host_.default_settings(slot_);
    replot();
  });
  on("menuOptionsGrid", [this, &L] {
    // Qt flips a checkable action before it emits triggered, so isChecked() is already the new
    // state. The option must be stored before replot(), which reads it.
    L.draw_options().grid = action("menuOptionsGrid")->isChecked();
    replot();
  });
  on("menuOptionsLargeCross", [this, &L] {
    L.toggle_large_cross();
    // The choice also goes to the shared settings, where the constructor of the next Common window
    // picks it up. Windows already open keep their own state.
    host_.settings().CommonLargeCross = L.large_cross();
  });
  on("menuAutoReplotLIN", [this, &L] {
    L.draw_options().auto_replot_labels = action("menuAutoReplotLIN")->isChecked();
    replot();
  });
  on("menuLoadLIN", [this] {
    CommonWindowRecord& w = logic_->record();
    platform::FileRequest r;
    r.title = "Open Identification File";
    r.filter = "All Files (*.*)|*.*|LIN Files(*.lin)|*.lin";
    r.filter_index = 2;
    r.must_exist = true;
    r.folder = host_.settings().DefaultLINDir;
    r.default_name = w.LabelFile;
    const platform::FileAnswer a = host_.dialogs().open_file(r);
    if (a.cancelled()) {
      // Cancelling the dialog is how identification labels are taken away: the file name is
      // emptied and the replot below runs in both cases.
      w.LabelFile.clear();
    } else {
      // The folder is kept with a trailing slash, so choosing "lists/a.lin" stores "lists/" as the
      // starting point of the next dialog.
      host_.settings().DefaultLINDir = a.path.parent_path().string() + "/";
      w.RefreshLabels = -1;
      w.LabelFile = a.path.string();
    }
    replot();
  });
  on("menuFilterLIN", [this] {
    CommonWindowRecord& w = logic_->record();
    const platform::InputAnswer a =
        host_.dialogs().input("Enter Filtering text", "Telk30: Identification list", w.LabelFilter);
    w.LabelFilter = std::string(text::trim_blanks(a.text));
    // The item's caption shows the filter in force: entering " Fe " stores "Fe" and the item reads
    // "Filter Identification list (Fe)". An empty filter brings back the "()" of the menu table.
    action("menuFilterLIN")->setText(QString::fromStdString("Filter Identification list (" + w.LabelFilter + ")"));
    replot();
  });
}

void CommonWindowWidget::connect_window_items() {
  on("menuRenameWindow", [this] {
    RenameCommonWindow(host_.records(), slot_, "", host_.dialogs());
    if (parentWidget()) parentWidget()->setWindowTitle(QString::fromStdString(logic_->record().Caption));
  });
  on("menuAllWTotheSameRange", [this] {
    // The callback redraws another window after its range was changed. widget() returns null for a
    // slot without a window, so such slots are skipped.
    SetTheSameRangeWhite(host_.records(), slot_, [this](int16_t s) {
      if (CommonWindowWidget* w = host_.widget(s)) w->replot();
    });
  });
  on("menuCallHelp", [this] {
    OpenHelp(HelpFilePath(platform::program_dir(), host_.edition), 0, host_.dialogs(), platform::start_program);
  });
  on("menuAbout", [this] {
    const std::string version = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                                std::to_string(kVersionRevision);
    platform::AboutBox box("About... ", "telk-fits", version, ProgramTitle(), this);
    // Marks the program as busy for as long as the box is open, since exec() returns only when the
    // user closes it.
    if (host_.modal_busy) *host_.modal_busy = true;
    box.exec();
    if (host_.modal_busy) *host_.modal_busy = false;
  });
  on("menuCascade", [this] { host_.mdi()->cascadeSubWindows(); });
  on("menuTileHorizontal", [this] { TileSubWindows(*host_.mdi(), true); });
  on("menuTileVertical", [this] { TileSubWindows(*host_.mdi(), false); });
  on("menuArrangeIcons", [this] {
    // Minimised children in a row along the bottom edge; the others stay where they are.
    QMdiArea* mdi = host_.mdi();
    int x = 0;
    for (QMdiSubWindow* sub : mdi->subWindowList()) {
      if (!sub->isMinimized()) continue;
      // The x position is the sum of the widths placed so far, so three icons 160 wide go to 0,
      // 160 and 320. Subtracting the child's own height puts its lower edge on the viewport's.
      sub->move(x, mdi->viewport()->height() - sub->height());
      x += sub->width();
    }
  });
}

// Gathers what SaveProjectAs() needs from the host, so that the saving code works without knowing
// this widget. project_name_ is a member and so carries over to the next save.
void CommonWindowWidget::save_project_as() {
  ProjectSaveServices s;
  s.dialogs = &host_.dialogs();
  s.project_folder = &host_.settings().Default100PrgDir;
  s.save = host_.save_project;
  s.log = [this](const std::filesystem::path& p, const std::string& action) { AppendToLog(host_.log_path, p.string(), action); };
  std::unique_ptr<platform::WaitWindow> wait;
  // The callback refers to the local variable above, so it may only be called while this method
  // runs. If it is never called with false, the wait window still goes away when the method
  // returns.
  s.wait = [this, &wait](bool shown) {
    if (shown) {
      wait = std::make_unique<platform::WaitWindow>(this);
      wait->show();
    } else {
      wait.reset();
    }
    // No event loop runs during the save, so pending events are handled here; otherwise the wait
    // window would not be painted before the work starts.
    QCoreApplication::processEvents();
  };
  SaveProjectAs(project_name_, s);
}

// Hands the host's dialogs, folder setting, log and spectrum opener to the export through a
// service structure, as save_project_as() does for projects.
void CommonWindowWidget::export_active_dataset() {
  DatasetExportServices s;
  s.dialogs = &host_.dialogs();
  s.default_dir = &host_.settings().DefaultDir;
  s.log = [this](const std::filesystem::path& p, const std::string& action) { AppendToLog(host_.log_path, p.string(), action); };
  s.open_spectrum = host_.open_spectrum_file;
  s.fit_report = [this](const std::string& text) {
    // The text is appended before the window is shown, because show_report() brings the display up
    // to date with the report's content.
    host_.report().append(text);
    host_.show_report();
  };
  ExportActiveDatasetAsFits(logic_->record(), s);
}

// Brings menu visibility and the window title in line with the logic's flags and the record. It is
// called after every command and every event passed to apply(), so a mode only needs to change its
// flags.
void CommonWindowWidget::sync_menus() {
  const CommonMenus& m = logic_->menus();
  auto show = [this](const char* name, bool visible) {
    if (QAction* a = action(name)) a->setVisible(visible);
  };
  // Menus that act on data need their flag and at least one dataset: with ListCount 0, menuFull
  // stays hidden although m.Full is true. File, Options, Window and Help follow their flags alone,
  // so an empty window can still load something.
  const bool has = logic_->record().ListCount > 0;
  show("menuFile", m.File);
  show("menuProcessing", m.Processing && has);
  show("menuFree", m.Free && has);
  show("menuFull", m.Full && has);
  show("menuShiftX", m.ShiftX && has);
  show("menuShiftYmain", m.ShiftYmain && has);
  show("menuOptions", m.Options);
  show("menuWindow", m.Window);
  show("menuHelp", m.Help);
  show("menuApproach", m.Approach);
  show("menuEndProcedure", m.EndProcedure);
  if (parentWidget()) parentWidget()->setWindowTitle(QString::fromStdString(logic_->caption()));
}

// Must run before a redraw, because the logic draws into this canvas and uses the outer sizes set
// here.
void CommonWindowWidget::fit_canvas() {
  // The canvas is never smaller than 1 x 1, even when the widget is lower than its menu bar. A
  // widget 574 wide and 362 high with a 22 pixel bar gets a canvas of 574 x 340.
  const int w = std::max(1, width()), h = std::max(1, height() - plot_top());
  if (canvas_.width() != w || canvas_.height() != h) canvas_.resize(w, h);
  logic_->draw_options().outer_height_px = outer_height();
  logic_->draw_options().outer_width_px = outer_width();
}

// The one full redraw: size the canvas, let the logic draw, pass on its effects, then repaint. The
// picture for an empty window is drawn last, so it replaces whatever redraw() left there.
void CommonWindowWidget::replot() {
  fit_canvas();
  apply(logic_->redraw());
  if (logic_->record().ListCount == 0) DrawEmptyCommonWindow(canvas_, outer_height());
  sync_menus();
  update();
}

// Carries out what the logic asks of its surroundings. Everything the logic reports has to come
// through here, as the logic has no access to the status panels or the report window.
void CommonWindowWidget::apply(const CommonEffects& fx) {
  if (host_.set_panel) {
    // Panels count from 1 to 7, so element 0 is not read. A panel without a value keeps its
    // present text, while an empty string clears it.
    for (int k = 1; k <= 7; ++k)
      if (fx.status.panel[static_cast<std::size_t>(k)]) host_.set_panel(k, *fx.status.panel[static_cast<std::size_t>(k)]);
  }
  if (fx.show_report) host_.show_report();
  sync_menus();
  update();
}

// Draws nothing of its own, so a change of the canvas becomes visible only after update() has been
// called.
void CommonWindowWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, plot_top(), canvas_.image());
}

void CommonWindowWidget::resizeEvent(QResizeEvent*) {
  // In EXACTPOS mode the size of the window must not disturb the picture, so neither the menu bar
  // nor the canvas is adapted.
  if (logic_->record().Mode == "EXACTPOS") return;
  // The bar isn't held by a layout, so its width has to be set by hand at every resize.
  menu_bar_->setGeometry(0, 0, width(), plot_top());
  replot();
}

// Converts a Qt event to canvas coordinates. The menu bar's height is taken off first: with a 22
// pixel bar, a click at widget height 122 is pixel 100 of the canvas, and a point over the bar
// becomes negative.
MouseInput CommonWindowWidget::mouse_input(QMouseEvent* e, int button) const {
  MouseInput m;
  m.button = button;
  m.shift = e->modifiers() & Qt::ShiftModifier;
  m.ctrl = e->modifiers() & Qt::ControlModifier;
  m.alt = e->modifiers() & Qt::AltModifier;
  m.x = canvas_.from_px_x(e->position().x());
  m.y = canvas_.from_px_y(e->position().y() - plot_top());
  return m;
}

namespace {
// Buttons other than left, right and middle give 0.
int button_of(Qt::MouseButton b) {
  return b == Qt::LeftButton ? kLeftButton : b == Qt::RightButton ? kRightButton : b == Qt::MiddleButton ? kMiddleButton : 0;
}
}  // namespace

// The press goes to the logic first, and the popup opens only if the logic asks for it, so the
// active dataset is already settled when the popup's entries are built.
void CommonWindowWidget::mousePressEvent(QMouseEvent* e) {
  const CommonEffects fx = logic_->mouse_down(mouse_input(e, button_of(e->button())));
  apply(fx);
  if (fx.popup) {
    // The popup's commands on the active dataset; the file commands join it with their menus.
    QMenu popup(this);
    // Adds a command to the given submenu, or to the popup itself when the menu is null, and
    // redraws after the command. The action is returned so that the caller can disable it. Entries
    // that must not cause a full redraw go around this helper.
    auto item = [this, &popup](QMenu* menu, const char* caption, std::function<void()> f) {
      QAction* a = (menu ? menu : &popup)->addAction(caption);
      connect(a, &QAction::triggered, this, [this, f] {
        f();
        replot();
      });
      return a;
    };
    QMenu* copy = popup.addMenu("Copy Active Dataset to ...");
    item(copy, "ClipBoard", [this] {
      QGuiApplication::clipboard()->setText(QString::fromStdString(ActiveDatasetClipboardText(logic_->record())));
    });
    for (const std::string& caption : host_.records().captions()) {
      // The comparison is by caption, which is also how CopyActiveDatasetTo() is told its target.
      if (caption == logic_->record().Caption) continue;
      QAction* a = copy->addAction(QString::fromStdString(caption));
      connect(a, &QAction::triggered, this, [this, caption] {
        const int16_t t =
            CopyActiveDatasetTo(host_.records(), slot_, caption, logic_->shift_held(), host_.dialogs());
        // A returned slot of 0 means there is no target window to redraw. Otherwise the receiving
        // window is redrawn as well as this one, since each has its own canvas.
        if (CommonWindowWidget* target = t ? host_.widget(t) : nullptr) target->replot();
        replot();
      });
    }
    item(nullptr, "Delete Active Dataset", [this] { delete_active_dataset(); });
    {
      CommonWindowRecord& r = logic_->record();
      // Datasets are numbered from 1, so both an empty window and an active number of 0 give null,
      // which the lines below test before use.
      CommonDataset* a = r.ListCount > 0 && r.ActiveDataset >= 1 ? &r.dataset(r.ActiveDataset) : nullptr;
      // The image belonging to the dataset is looked up anew each time the popup opens; an empty
      // result disables the entry that marks it.
      if (a) a->ParentImage = ThisTXTparentImage(a->FileName);
      item(nullptr, "Delete Active Dataset && Mark Image as Bad", [this] {
        DeleteActiveAndMarkBad(logic_->record(), host_.dialogs());
      })->setEnabled(a && !a->ParentImage.empty());
      item(nullptr, "Set Active Dataset as REFSPEC", [this] {
        if (host_.refspec) SetActiveDatasetAsRefspec(logic_->record(), *host_.refspec);
      })->setEnabled(host_.refspec != nullptr);
    }
    item(nullptr, "Set Active's shiftX=0 ", [this] { ResetActiveShiftX(logic_->record()); });
    item(nullptr, "Edit Header", [this] { EditActiveHeader(logic_->record(), host_.dialogs()); });
    // Saving goes through the same dispatcher as the File menu's commands and shares
    // dataset_files_ with them.
    item(nullptr, "Save Active dataset as ASCII file",
         [this] { RunDatasetFileCommand(host_, slot_, "mnuPopupSave", dataset_files_, this); });
    // Offered only while a curve is being created and the logic allows generated marks.
    if (logic_->record().Mode == "CREATECURVE" && logic_->menus().GenerateMarks) {
      popup.addAction("Generate Marks", this, [this] {
        CommonWindowRecord& r = logic_->record();
        // The old marks are cleared before the new ones are computed and added; otherwise the
        // generated marks would be appended to those already set.
        r.MarkCount = 0;
        r.MarkX.assign(100, 0.0);
        r.MarkY.assign(100, 0.0);
        for (const auto& [x, y] : GeneratedMarks(r)) logic_->add_mark(x, y);
        update();
      });
    }
    popup.addSeparator();
    item(nullptr, "FULL", [this] { logic_->menu_full(); });
    // Bypasses item(), whose replot() would follow the command; here only the menus are brought in
    // line with the new mode.
    popup.addAction("FREE (Box mode!)", this, [this] {
      logic_->menu_free(true);
      sync_menus();
    });
    // exec() returns only after a choice or a dismissal, so the popup and its entries can live on
    // the stack.
    popup.exec(e->globalPosition().toPoint());
  }
}

// Changes the record and the status panels but draws nothing; every caller has to replot
// afterwards. If nothing was deleted, the panels are left alone as well.
void CommonWindowWidget::delete_active_dataset() {
  if (!DeleteActiveDataset(logic_->record())) return;
  // Once the last dataset is gone, the panels describing it are emptied and panel 3 shows the
  // program's name, as focusInEvent() does for an empty window.
  if (logic_->record().ListCount == 0 && host_.set_panel) {
    host_.set_panel(2, "");
    host_.set_panel(4, "");
    host_.set_panel(5, "");
    host_.set_panel(3, "Telk30");
  }
}

void CommonWindowWidget::mouseMoveEvent(QMouseEvent* e) {
  // A move reports the set of held buttons instead of a single one: left and right together give
  // both bits. The middle button is not passed on during moves.
  int held = 0;
  if (e->buttons() & Qt::LeftButton) held |= kLeftButton;
  if (e->buttons() & Qt::RightButton) held |= kRightButton;
  apply(logic_->mouse_move(mouse_input(e, held)));
}

void CommonWindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  apply(logic_->mouse_up(mouse_input(e, button_of(e->button()))));
}

// The status panels are shared by all windows, so the window gaining the focus writes its own
// dataset's details into them.
void CommonWindowWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  const CommonWindowRecord& w = logic_->record();
  // During EXACTPOS the panels are left untouched, as is the stored placement in note_placement().
  if (!host_.set_panel || w.Mode == "EXACTPOS") return;
  if (w.ListCount == 0) {
    host_.set_panel(2, "");
    host_.set_panel(4, "");
    host_.set_panel(5, "");
    host_.set_panel(3, "Telk30");
    return;
  }
  // Relies on ActiveDataset being a valid number, counted from 1, whenever ListCount is above 0.
  const CommonDataset& d = w.dataset(w.ActiveDataset);
  host_.set_panel(3, d.Header);
  host_.set_panel(7, d.FileName);
  host_.set_panel(4, text::integer_text(w.ActiveDataset));
  host_.set_panel(5, "");
}

void CommonWindowWidget::keyPressEvent(QKeyEvent* e) {
  // Noted before the logic acts, because a key may open a dialog that swallows its release or
  // sends a foreign one here.
  presses_.pressed(e->key());
  apply(logic_->key_down(key_input(e)));
}

void CommonWindowWidget::keyReleaseEvent(QKeyEvent* e) {
  // The release of a key pressed in a dialog that has just closed is not this window's.
  if (!presses_.released(e->key())) return;
  apply(logic_->key_up(key_input(e)));
}

// --- Host -------------------------------------------------------------------------------------------------------

namespace {

// The smallest Common window whose menu bar and plot can still be used.
const QSize kUsableCommonSize(320, 240);

// The MDI child of a Common window: its close box asks the host.
class CommonSubWindow : public QMdiSubWindow {
 public:
  CommonSubWindow(CommonWindowHost& host, int16_t slot) : host_(host), slot_(slot) {}
  bool closing_by_host = false;
  bool detached = false;  // the host is gone: the window only closes

 protected:
  // The host decides whether the window may go; a refusal ignores the event and leaves the window
  // open. The flags are tested first, so a detached window never calls the host, which may no
  // longer exist.
  void closeEvent(QCloseEvent* e) override {
    // At the program's end every window still runs its close (no question; the last one closes too).
    if (closing_by_host || detached || host_.close(slot_, true)) {
      QMdiSubWindow::closeEvent(e);
    } else {
      e->ignore();
    }
  }
  // Moves, resizes and state changes all report to the host, so the record holds the current
  // placement at any time and not just at the close.
  void moveEvent(QMoveEvent* e) override {
    QMdiSubWindow::moveEvent(e);
    if (!detached) host_.note_placement(slot_);
  }
  void resizeEvent(QResizeEvent* e) override {
    QMdiSubWindow::resizeEvent(e);
    if (!detached) host_.note_placement(slot_);
  }
  // Minimising or maximising arrives as a state change, which is noted separately from a move or
  // resize.
  void changeEvent(QEvent* e) override {
    QMdiSubWindow::changeEvent(e);
    if (!detached && e->type() == QEvent::WindowStateChange) host_.note_placement(slot_);
  }

 private:
  CommonWindowHost& host_;
  int16_t slot_;
};

}  // namespace

CommonWindowHost::CommonWindowHost(QMdiArea* mdi, platform::Dialogs& dialogs, SpectrumSettings& settings)
    : mdi_(mdi), dialogs_(dialogs), settings_(settings), report_(dialogs, nullptr, 0) {}

// The sub-windows belong to the MDI area and can outlive the host. Marking them detached keeps
// their later events from using a dead reference. The cast holds because create() is the only
// place that fills windows_.
CommonWindowHost::~CommonWindowHost() {
  for (auto& [slot, sub] : windows_) static_cast<CommonSubWindow*>(sub)->detached = true;
}

// The window is built at the first call and then reused. Its stored settings are loaded only then,
// with the edition set beforehand, as load() works on the same report object.
void CommonWindowHost::show_report() {
  if (!report_window_) {
    if (!ini.empty()) report_ini_ = platform::Profile::load(ini);
    report_.edition = settings_.edition;
    const TextPlacement place = report_.load(report_ini_);
    report_window_ = std::make_unique<TextWindowWidget>(report_, report_ini_);
    // Stored positions are in twips. Each value missing from the settings keeps what the new
    // window already has, so a partly filled placement still works.
    auto px = [](std::optional<double> twips, int fallback) {
      return twips ? static_cast<int>(*twips / platform::kTwipsPerPixel) : fallback;
    };
    const QRect g = report_window_->geometry();
    report_window_->setGeometry(px(place.left, g.x()), px(place.top, g.y()), px(place.width, g.width()),
                                px(place.height, g.height()));
  }
  report_window_->show_logic();
  // Changing a window flag hides the window in Qt, so show() has to come after it.
  report_window_->setWindowFlag(Qt::WindowStaysOnTopHint, report_.always_on_top);
  report_window_->show();
  report_window_->raise();
}

// Makes the record first, then the sub-window and the widget that depend on it, and returns the
// slot that identifies all three.
int16_t CommonWindowHost::create(bool show) {
  // The count is shared with the rest of the program when it supplies one; otherwise the host
  // keeps its own. close() must choose in the same way.
  uint8_t& count = open_window_count ? *open_window_count : own_count_;
  const int16_t n = CreateCommonWindow(records_, count);
  CommonWindowRecord& w = records_.record(n);
  // 135, 720 twips and 8610 x 5430 twips as designed; the first window takes the placement of the last close.
  int32_t left = 135, top = 720, width = 8610, height = 5430;
  // The new record is already counted, so 1 means that this is the only window. Later windows
  // start with the designed placement. Values absent from the settings keep their defaults one by
  // one.
  if (records_.open_count() == 1 && !ini.empty()) {
    const CommonPlacementKeys k = LoadFirstCommonWindowSettings(settings_, ini);
    top = k.top.value_or(top);
    height = k.height.value_or(height);
    left = k.left.value_or(left);
    width = k.width.value_or(width);
  }
  // The sign of the percentage is dropped and zero is replaced, so -10 gives 10 and 0 gives 5.
  w.ZoomSize = std::fabs(settings_.ZoomPercent) > 0 ? std::fabs(settings_.ZoomPercent) : 5;
  // A title already in the record is kept. The stored title applies to slot 1 only; every other
  // case gets the wavelength title.
  if (w.XTitle.empty()) w.XTitle = (n == 1 && !settings_.CommonXTitle.empty()) ? settings_.CommonXTitle : "Wavelength (A)";
  auto* sub = new CommonSubWindow(*this, n);
  // The sub-window deletes itself once its close is accepted, so the host must never delete it and
  // has to drop its pointer in close().
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // active() recognises a Common window by the leading "C" of this tag; slot 3 gets "C3".
  sub->setProperty("Tag", QString("C%1").arg(n));
  sub->setObjectName(QString("Form1_C%1").arg(n));
  auto* widget = new CommonWindowWidget(*this, n);
  sub->setWidget(widget);
  // Entered before the geometry is set, so that the resulting move and resize events find the slot
  // in note_placement().
  windows_[n] = sub;
  mdi_->addSubWindow(sub);
  // A placement stored on a larger screen comes back inside the visible area, never below a usable size.
  sub->setMinimumSize(kUsableCommonSize);
  sub->setGeometry(platform::fit_with_minimum(QRect(left / platform::kTwipsPerPixel, top / platform::kTwipsPerPixel,
                                                    width / platform::kTwipsPerPixel, height / platform::kTwipsPerPixel),
                                              mdi_->viewport()->rect(), kUsableCommonSize));
  sub->setWindowTitle(QString::fromStdString(w.window_caption()));
  if (show) {
    if (modal_busy) *modal_busy = true;
    sub->show();
    if (modal_busy) *modal_busy = false;
  }
  // Comes last, when the widget has its final size, so that the canvas fits the window.
  widget->replot();
  return n;
}

// Switches on the menus that need data after a load. sync_menus() still hides them if the load
// left the window without datasets.
void CommonWindowWidget::datasets_loaded() {
  CommonMenus& m = logic_->menus();
  m.Full = m.Free = m.ShiftX = m.ShiftYmain = true;
  sync_menus();
  replot();
}

// Reopens a window from a saved project: first an ordinary new window, then the project's values
// in its record, its data, and finally its placement.
int16_t CommonWindowHost::open_project_window(const std::string& inf_file, const std::string& label_file,
                                              int16_t state, int32_t left, int32_t top, int32_t width,
                                              int32_t height, bool has_size) {
  const int16_t n = create(true);
  TakeProjectCommonWindow(records_.record(n), inf_file, label_file, state, left, top, width, height);
  if (!inf_file.empty()) LoadProjectInfFile(*this, n, inf_file);
  QMdiSubWindow* sub = windows_[n];
  // Without a stored size the window stays where create() put it.
  if (has_size) {
    sub->setGeometry(left / platform::kTwipsPerPixel, top / platform::kTwipsPerPixel, width / platform::kTwipsPerPixel,
                     height / platform::kTwipsPerPixel);
  }
  // The state codes match those of note_placement(): 1 is minimised, 2 is maximised and 0 normal.
  // The geometry is set before the state, so it is what the window returns to when restored.
  if (state == 1) sub->showMinimized();
  if (state == 2) sub->showMaximized();
  widget(n)->replot();
  return n;
}

// Returns null for a slot without a window, which callers must test, since a window may have
// closed in the meantime.
CommonWindowWidget* CommonWindowHost::widget(int16_t slot) const {
  auto it = windows_.find(slot);
  return it == windows_.end() ? nullptr : static_cast<CommonWindowWidget*>(it->second->widget());
}

CommonMenus* CommonWindowHost::menus(int16_t slot) {
  CommonWindowWidget* w = widget(slot);
  return w ? &w->logic().menus() : nullptr;
}

void CommonWindowHost::replot(int16_t slot) {
  if (CommonWindowWidget* w = widget(slot)) w->replot();
}

CommonWindowWidget* CommonWindowHost::active() const {
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  // The MDI area also holds other kinds of windows, so the tag is tested before the contents are
  // taken for a Common window.
  if (!sub || !sub->property("Tag").toString().startsWith("C")) return nullptr;
  return dynamic_cast<CommonWindowWidget*>(sub->widget());
}

void CommonWindowHost::note_placement(int16_t slot) {
  auto it = windows_.find(slot);
  // Events also arrive while a window is being set up or closed; a slot not yet entered or already
  // released is ignored.
  if (it == windows_.end() || !records_.in_use(slot)) return;
  CommonWindowRecord& w = records_.record(slot);
  if (w.Mode == "EXACTPOS") return;
  const QMdiSubWindow* sub = it->second;
  // Minimised is tested first, so a window that is both counts as minimised.
  const int16_t state = sub->isMinimized() ? 1 : sub->isMaximized() ? 2 : 0;
  const QRect g = sub->geometry();
  NoteCommonWindowPlacement(w, state, g.x(), g.y(), g.width(), g.height());
}

// Returns true when the sub-window may close and false to keep it. All the questions that can
// refuse come first, and from the clearing of the record onwards the close always goes through.
bool CommonWindowHost::close(int16_t slot, bool by_user) {
  // A slot released earlier has nothing left to ask or save, so its window may simply close.
  if (!records_.in_use(slot)) return true;
  // The last Common window is only minimised; the program's end closes every window without asking. In telk20t
  // it closes after the question like any other, and the program ends with it.
  const bool last_ends = edition == Edition::Classic && by_user && !program_ending && records_.open_count() == 1;
  // Outside the Classic edition a user can't close the only Common window; closing one of two is
  // allowed.
  if (by_user && !program_ending && records_.open_count() == 1 && !last_ends) return false;
  // Any answer but Yes keeps the window. Silent mode and the program's end skip the question.
  if (!program_ending && !settings_.SilentMode &&
      dialogs_.message("Are you sure?", "Close this Window ?", platform::MessageButtons::YesNo,
                       platform::MessageIcon::None, 2) != platform::Answer::Yes)
    return false;
  // The program's own check comes after the user's Yes but before anything is cleared, so a
  // refusal leaves the window and its datasets as they were.
  if (last_ends && may_end_program && !may_end_program()) return false;
  CommonWindowRecord& w = records_.record(slot);
  w.ListCount = w.DatasetCount = 0;
  w.Datasets.clear();
  // Listeners are told while the slot is still taken, before it can be given to a new window.
  records_.notify_closed(slot);
  uint8_t& count = open_window_count ? *open_window_count : own_count_;
  // The count is an unsigned byte, so decrementing it at 0 would wrap to 255.
  if (count > 0) {
    --count;
    records_.release_slot(slot);
  }
  if (ini.empty()) {
    // Without a settings file the title of slot 1 lives on in memory, where create() picks it up
    // for the next window in that slot.
    if (slot == 1) settings_.CommonXTitle = w.XTitle;
  } else {
    const int16_t spectra = open_spectrum_windows ? open_spectrum_windows() : 0;
    // A failure to store the settings is reported but does not stop the close.
    if (Result r = CloseCommonWindowSettings(settings_, ini, records_, w, spectra, save_project); !r)
      dialogs_.message(r.message());
  }
  // Detached first, because the sub-window is still handling its close event and may get further
  // events before Qt deletes it; after the erase the host no longer knows it.
  if (auto it = windows_.find(slot); it != windows_.end()) static_cast<CommonSubWindow*>(it->second)->detached = true;
  windows_.erase(slot);
  // Ended once this close has run its course (the window is still inside its close event here).
  if (last_ends && end_program_at_once) QMetaObject::invokeMethod(mdi_, end_program_at_once, Qt::QueuedConnection);
  return true;
}

}  // namespace telk::specbench
