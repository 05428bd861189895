/*
 * Puts the menus, plot, prompt frames and event handlers of one spectrum window around `logic_`,
 * which holds the state and takes the decisions. Menu, mouse and key events are turned into calls
 * on `logic_`, and `sync()` then copies the resulting state back into the menus, frames and
 * labels. Drawing goes the other way round: `repaint_plot()` has `logic_` draw into `canvas_`, and
 * the plot view shows that picture. The constructor builds the widgets, `set_sub_window()` ties
 * them to the frame, and `load()` starts the logic; until `load()` has set `loaded_`, input,
 * `sync()` and `repaint_plot()` have no effect.
 */
#include "specbench/app/spectrum_window_widget.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QCursor>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/gui/widgets/screen_fit.hpp"
#include "specbench/lines/widgets/spectrum_lines_menu.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/processing/widgets/dispersion_workshop_menu.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/lines/widgets/peak_fit_window_widget.hpp"
#include "specbench/app/dispersion_joins.hpp"
#include "specbench/velocity/widgets/spectrum_velocity_menu.hpp"

namespace telk::specbench {

// The plot area: shows the canvas and reports its size.
class SpectrumPlotView : public QWidget {
 public:
  // The opaque-paint attribute tells Qt not to erase the background, so the picture must cover the
  // whole view; `plot_resized()` keeps the canvas at the view's size for that. Mouse tracking
  // delivers moves without a pressed button too, which reach `mouse_event()` with button bits 0.
  explicit SpectrumPlotView(SpectrumWindowWidget* owner) : QWidget(owner), owner_(owner) {
    setObjectName("Plot");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setMinimumSize(50, 30);
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The picture is drawn unscaled from the top left corner, so a canvas pixel is a view pixel.
    // The mouse conversion and the placing of labels and frames by `canvas_.pixel_x` rely on this.
    p.drawImage(0, 0, owner_->canvas_.image());
  }
  void resizeEvent(QResizeEvent*) override { owner_->plot_resized(); }
  void mousePressEvent(QMouseEvent* e) override { owner_->mouse_event(e); }
  void mouseMoveEvent(QMouseEvent* e) override { owner_->mouse_event(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { owner_->mouse_event(e); }

 private:
  SpectrumWindowWidget* owner_;
};

namespace {

// The text colour is set together with the background, so the caption stays readable whatever
// palette the desktop uses.
QPushButton* coloured_button(const QString& text, const char* colour, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setStyleSheet(QString("background-color: %1; color: black;").arg(colour));
  return b;
}

}  // namespace

// The order of construction matters. `context_` is taken first, then the velocity and lines menus
// add their procedures to `context`, and only then is it moved into `logic_`; building `logic_`
// earlier would leave it without those modes. The canvas starts at 1 by 1 pixel and gets its real
// size from the first resize or show.
SpectrumWindowWidget::SpectrumWindowWidget(SpectrumWindowContext context, SpectrumWindowHost host, QWidget* parent)
    : QWidget(parent), host_(std::move(host)), canvas_(1, 1, {0, 0, 0}) {
  setObjectName("form100");  // the sub-window that holds it is deleted on close, and it with it
  setFocusPolicy(Qt::StrongFocus);
  // These callbacks are how `logic_` reaches the widgets. Some use members set further down, such
  // as `view_` in `refresh`, so they must not be called before the constructor has got that far.
  SpectrumWindowView view;
  view.set_caption = [this](const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
    if (sub_) sub_->setWindowTitle(QString::fromStdString(text));
  };
  view.set_panel = [this](int n, const std::string& text) {
    if (host_.set_panel) host_.set_panel(n, text);
  };
  view.repaint = [this] { repaint_plot(); };
  view.take_focus = [this] { setFocus(); };
  context_ = context;
  view.canvas = [this] { return &canvas_; };
  view.refresh = [this] { view_->update(); };
  view.label_changed = [this] { sync(); };
  view.move_pointer = [](int dx, int dy) { QCursor::setPos(QCursor::pos() + QPoint(dx, dy)); };
  // The close is put off to the event loop: the request comes from inside `logic_`, and closing
  // the sub-window deletes this widget and `logic_` with it, so the running call has to return
  // first.
  view.close_window = [this] { close_later(); };
  velocity_ = std::make_unique<SpectrumVelocityMenu>(context);  // adds the "CALCRV" procedure
  lines_ = std::make_unique<SpectrumLinesMenu>(context);        // adds the "CALCEW" and "CALCBISECTOR" procedures
  logic_ = std::make_unique<SpectrumWindow>(std::move(context), std::move(view));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menu_bar_ = new QMenuBar(this);
  layout->setMenuBar(menu_bar_);
  view_ = new SpectrumPlotView(this);
  layout->addWidget(view_, 1);
  // A child of the plot view and not part of the layout: the label floats over the picture, and
  // its position is in plot pixels.
  status_label_ = new QLabel(view_);
  status_label_->setObjectName("Label1");
  status_label_->setStyleSheet("color: white; background: black; font-family: 'DejaVu Sans Mono'; font-size: 9pt;");
  status_label_->move(0, 0);
  // The builders depend on each other. `build_view_menus()` looks up "Options" with `at()`, which
  // throws unless `build_menus()` has made it, and the two `attach` calls hand on `value_box_` and
  // `quality_`, which `build_frames()` creates. `install_shortcuts()` comes last because it walks
  // the finished menu bar; an item added after it keeps Qt's default shortcut context.
  build_menus();
  build_continuum_tools();
  build_window_list();
  build_view_menus();
  build_frames();
  build_popup_actions();
  join_window_actions();
  velocity_->attach(*logic_, this, menus_["Calc"], value_box_, host_.set_panel, [this] { sync(); });
  lines_->attach(*logic_, this, menus_["Calc"], canvas_, clipboard_, value_box_, quality_, [this] { sync(); },
                 [this] { view_->update(); }, host_.set_panel);
  lines_->build_bisector_frame(view_, [this] { RestoreCurrentOrder(saving_context()); });
  install_shortcuts();
}

// Defined here because deleting the objects behind the `unique_ptr` members needs their complete
// types.
SpectrumWindowWidget::~SpectrumWindowWidget() = default;

// Gives null for an unknown name. Use it where an item may be absent: `actions_[name]` would
// insert a null entry and the call on it would crash.
QAction* SpectrumWindowWidget::action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QWidget* SpectrumWindowWidget::plot_view() const { return view_; }

// Translates a Qt key event into the key code and modifier mask that the window's key tables work
// with. Shift counts 1, Ctrl 2 and Alt 4, so Ctrl+Shift gives 3. Letters and digits keep their Qt
// value, which is their ASCII code, and F5 becomes 112 + 4 = 116. A key not handled here gives
// code 0, which the key handlers pass on to `QWidget`.
std::pair<int, int> VirtualKeyOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers m = event.modifiers();
  const int mask = (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
  const int k = event.key();
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return {k, mask};
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return {112 + (k - Qt::Key_F1), mask};
  // Qt reports the shifted symbol, not the key under it, so the symbols are folded back by the US
  // layout: Shift+1 arrives as `Key_Exclam` and leaves as '1' with mask 1. Likewise Shift+Tab
  // arrives as `Key_Backtab` and leaves as Tab with mask 1.
  static const std::pair<int, int> kKeys[] = {
      {Qt::Key_Tab, vk::Tab},        {Qt::Key_Backtab, vk::Tab},   {Qt::Key_Escape, vk::Esc},
      {Qt::Key_Space, vk::Space},    {Qt::Key_PageUp, vk::PgUp},   {Qt::Key_PageDown, vk::PgDn},
      {Qt::Key_Left, vk::Left},      {Qt::Key_Up, vk::Up},         {Qt::Key_Right, vk::Right},
      {Qt::Key_Down, vk::Down},      {Qt::Key_Comma, vk::Comma},   {Qt::Key_Less, vk::Comma},
      {Qt::Key_Period, vk::Period},  {Qt::Key_Greater, vk::Period}, {Qt::Key_Exclam, '1'},
      {Qt::Key_At, '2'},             {Qt::Key_NumberSign, '3'},    {Qt::Key_Dollar, '4'},
      {Qt::Key_Percent, '5'},        {Qt::Key_AsciiCircum, '6'},   {Qt::Key_Ampersand, '7'},
      {Qt::Key_Asterisk, '8'},       {Qt::Key_ParenLeft, '9'}};
  for (const auto& [qt, code] : kKeys) {
    if (k == qt) return {code, mask};
  }
  return {0, mask};
}

// Items made by the local `item` helper run their command and then `sync()`, so a command here
// need not do it; items made by `add()` get no such call. The second half fills `in.actions`, the
// commands the input logic can start by itself, such as from a key.
void SpectrumWindowWidget::build_view_menus() {
  // The navigation items of the menu bar and the view options; they act on the window's input commands.
  auto item = [this](QMenu* menu, const std::string& name, const char* text, std::function<void()> run) {
    QAction* a = menu ? menu->addAction(text) : menu_bar_->addAction(text);
    a->setObjectName(QString::fromStdString(name));
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
      run();
      sync();
    });
    actions_[name] = a;
    return a;
  };
  // The item lambdas keep this reference after the function returns, so `input()` has to give the
  // same object for the life of `logic_`.
  SpectrumInput& in = logic_->input();
  item(nullptr, "Prev", "<", [&in] { in.previous_order(); });
  item(nullptr, "Next", ">", [&in] { in.next_order(); });
  // The digits are only first captions: `sync()` replaces them from `zoom_captions`, where "Zoom1"
  // takes entry 0. The temporary string lives until `item` returns, long enough for the menu to
  // take its text.
  for (int k = 1; k <= 5; ++k) item(nullptr, "Zoom" + std::to_string(k), std::to_string(k).c_str(), [&in, k] { in.zoom_item(k); });
  item(nullptr, "Full", "FULL", [&in] { in.full(); });
  item(nullptr, "Free", "FREE", [&in] { in.free(); });
  QMenu* mode = menu_bar_->addMenu("Mode");
  mode->setObjectName("Mode");
  menus_["Mode"] = mode;
  QAction* auto_max = item(mode, "AutoMax", "AutoMax", [this] {
    logic_->from_zero = false;
    repaint_plot();
  });
  QAction* from0 = item(mode, "From0", "From 0", [this] {
    logic_->from_zero = true;
    repaint_plot();
  });
  QAction* connect_lines = item(mode, "LineConnect", "Line Connect (Histogram if not)", [&in] { in.line_connect_toggled(); });
  QAction* pixels = item(mode, "Pixels", "Pixels", [this] { logic_->units_angstroms = false; });
  QAction* angstroms = item(mode, "Angstroms", "Angstroms", [this] { logic_->units_angstroms = true; });
  connect_lines->setShortcut(QKeySequence("Ctrl+H"));
  QMenu* options = menus_.at("Options");
  QAction* cross = item(options, "LargeCross", "Large Cross", [this, &in] { in.large_cross_toggled(!logic_->large_cross); });
  cross->setShortcut(QKeySequence("Ctrl+X"));
  QAction* same = item(options, "SameRange", "All windows to the same range", [this] {
    if (host_.same_range) host_.same_range(logic_->my100());
  });
  same->setShortcut(QKeySequence("Ctrl+A"));
  QAction* same_auto = item(options, "SameRangeAuto", "Auto - All windows to the same range",
                            [this] { logic_->same_range_auto = !logic_->same_range_auto; });
  // Qt flips the mark of a checkable item on each click, and the `sync()` after the command sets
  // it again from `logic_`. Clicking "From 0" a second time therefore leaves it checked: Qt clears
  // the mark, `from_zero` stays true, and `sync()` restores it.
  for (QAction* a : {auto_max, from0, connect_lines, pixels, angstroms, cross, same_auto}) a->setCheckable(true);
  in.actions.same_range = [this] {
    if (host_.same_range) host_.same_range(logic_->my100());
  };
  // Without the service the action stays unset, which is why the "Approach" item of the bar tests
  // it before the call.
  if (const WindowServices* s = logic_->context().services; s && s->approach) {
    in.actions.approach = [this, s] {
      s->approach(logic_->my100());
      sync();
    };
  }
  // The target is put together anew on each request, so the keys work on the window's present
  // slot, dispersion file and cross setting and not on those at construction. The returned
  // function fills the dispersion popup and may be empty; `mouse_event()` tests it. The values are
  // given by position, so their order must match the fields of `DispersionKeysTarget`.
  dispersion_popup_ = JoinDispersionKeys(in.actions, [this] {
    const SpectrumWindowContext& c = logic_->context();
    DispersionKeysTarget t{c.spectra, logic_->my100(), c.dialogs, c.settings, &canvas_, logic_->large_cross,
                           c.ini, logic_->side_files().dcm, [this] { repaint_plot(); }, this,
                           logic_.get(), write_frame_, [this] { show_mode_state(); }, host_.set_panel};
    return t;
  });
  // State and export state may both be absent: the pointers are then null, the log path and
  // correction text are empty, and the whole-order shift is off.
  JoinPeakFitKey(in.actions, [this] {
    const SpectrumWindowContext& c = logic_->context();
    PeakFitServices s{c.dialogs, nullptr, c.spectra, c.settings, c.ini, c.state ? c.state->LogPath : std::filesystem::path(),
                      c.state ? &c.state->VirtualPix : nullptr};
    const OrderExportState* e = c.export_state;
    return PeakFitKeyTarget{c.state ? &c.state->PeakFit : nullptr, s, e && e->ApplyWholeRvShift,
                            e ? e->ATRV_UseCorrection : std::string(), this};
  });
}

// Handles press, move and release for the plot view. The pixel position is converted to plot
// coordinates by the canvas, and the modifier mask has the same bits as in `VirtualKeyOf()`. A
// press may also return a request for a popup menu, which is opened here at the pointer.
void SpectrumWindowWidget::mouse_event(QMouseEvent* event) {
  if (!loaded_) return;
  const double x = canvas_.from_px_x(event->position().x());
  const double y = canvas_.from_px_y(event->position().y());
  const Qt::KeyboardModifiers m = event->modifiers();
  const int mask = (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
  auto button_bits = [](Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
  };
  SpectrumInput& in = logic_->input();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // `buttons()` holds all the buttons now down, so pressing the right one while the left is
      // held gives 1 + 2 = 3. The answer is kept in `last_popup_` and decides which of the menus
      // below opens.
      last_popup_ = in.mouse_down(button_bits(event->buttons()), mask, x, y);
      if (last_popup_.menu == PopupMenu::Main || last_popup_.menu == PopupMenu::Continuum) {
        auto* popup = new QMenu(this);
        popup->setObjectName(last_popup_.menu == PopupMenu::Main ? "mnuPopup" : "mnuPopupCont");
        // `popup()` returns at once while the menu is still open, so the menu cannot be a local
        // object; it deletes itself when it closes.
        popup->setAttribute(Qt::WA_DeleteOnClose);
        if (last_popup_.menu == PopupMenu::Main) {
          connect(popup->addAction("<"), &QAction::triggered, this, [this] {
            logic_->input().previous_order();
            sync();
          });
          connect(popup->addAction(">"), &QAction::triggered, this, [this] {
            logic_->input().next_order();
            sync();
          });
        }
        fill_popup(popup, last_popup_);
        popup->popup(event->globalPosition().toPoint());
      }
      // Called on each press, whatever menu was asked for; the lines module gets the request
      // itself to judge by.
      lines_->popup(event->globalPosition().toPoint(), last_popup_);
      if (last_popup_.menu == PopupMenu::Velocity) {
        velocity_->popup(event->globalPosition().toPoint(), last_popup_.refspec_items_enabled);
      }
      if (last_popup_.menu == PopupMenu::Dispersion && dispersion_popup_) {
        auto* popup = new QMenu(this);
        popup->setObjectName("menuPopupDis");
        popup->setAttribute(Qt::WA_DeleteOnClose);
        dispersion_popup_(popup);
        popup->popup(event->globalPosition().toPoint());
      }
      break;
    case QEvent::MouseMove: in.mouse_move(button_bits(event->buttons()), mask, x, y); break;
    // A release is reported with `button()`, the one let go: `buttons()` no longer contains it at
    // this point and would give 0 after a plain left click.
    case QEvent::MouseButtonRelease: in.mouse_up(button_bits(event->button()), mask, x, y); break;
    default: return;
  }
  // A move does not refresh the menus by itself; if something they show changes during a move,
  // `logic_` has to ask for it through `label_changed`.
  if (event->type() != QEvent::MouseMove) sync();
}

// `build_curve_menu()` hands back the dispersion submenu through its argument, because
// `build_classic_items()` needs it later. The bar shows the menus in the order of these calls, so
// moving a call moves its menu.
void SpectrumWindowWidget::build_menus() {
  // The menu bar, left to right.
  build_calc_menu();
  QMenu* dispersion = nullptr;
  QMenu* curve = build_curve_menu(dispersion);
  build_bar_commands();
  QMenu* window = menu("Window", "&Window");
  add(window, "Windows", "Windows...", host_.show_windows_table);
  add(window, "Cascade", "&Cascade", host_.cascade);
  add(window, "TileHorizontal", "Tile &Horizontal", host_.tile_horizontal);
  add(window, "TileVertical", "Tile &Vertical", host_.tile_vertical);
  add(window, "ArrangeIcons", "&Arrange Icons", host_.arrange_icons);
  QMenu* options = menu("Options", "Options");
  QAction* grid = add(options, "Grid", "Grid", [this] {
    logic_->grid = !logic_->grid;
    // `sync()` does not cover the "Grid" mark, so it is set here after a click and in `load()` for
    // the stored setting.
    actions_["Grid"]->setChecked(logic_->grid);
    repaint_plot();
  });
  grid->setCheckable(true);
  add(options, "DefaultSettings", "Default Settings", host_.default_settings);
  add(options, "EditHeader", "Edit FITS header", host_.edit_header);
  QMenu* help = menu("Help", "Help");
  QAction* help_call = add(help, "HelpCall", "Help...", host_.help);
  help_call->setVisible(false);
  add(help, "About", "&About...", host_.about);
  build_order_commands(curve, help);
  if (context_.settings && context_.settings->edition == Edition::Classic) build_classic_items(dispersion, window);
  // The caption of this item follows the mode (see `close_caption` in `sync()`), and the mode
  // machine decides what the click does. If it refuses the input, nothing changes and no refresh
  // is needed.
  add(nullptr, "Close", "Close", [this] {
    if (logic_->modes().verdict(WindowInput::MenuClose) == InputVerdict::Refused) return;
    logic_->modes().menuClose_Click();
    sync();
  });
}

// Makes a menu item, or a bar item when `menu` is null, and registers it under `name` for
// `sync()`, `action()` and the shortcut table. An empty `run` gives a disabled item. Nothing is
// refreshed after `run`, so a command that changes the state must call `sync()` itself. Names must
// be unique: a second item with the same name takes over the entry, and the first can no longer be
// found.
QAction* SpectrumWindowWidget::add(QMenu* menu, const std::string& name, const char* text, std::function<void()> run) {
  QAction* a = menu ? menu->addAction(text) : menu_bar_->addAction(text);
  a->setObjectName(QString::fromStdString(name));
  if (run) {
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  } else {
    a->setEnabled(false);  // its window or procedure is not part of this build
  }
  actions_[name] = a;
  return a;
}

// Registers a top-level menu so that `sync()` can enable it by name. Submenus made directly with
// `addMenu` are not registered and follow the menu above them.
QMenu* SpectrumWindowWidget::menu(const std::string& name, const char* text) {
  QMenu* m = menu_bar_->addMenu(text);
  m->setObjectName(QString::fromStdString(name));
  menus_[name] = m;
  return m;
}

// The "mode:" prefix is part of the contract: `sync()` enables the item, and the shortcut table
// finds it, under "mode:" plus the word.
void SpectrumWindowWidget::mode_item(QMenu* m, const std::string& word, const char* text) {
  add(m, "mode:" + word, text, [this, word] { enter(word); });
}

// Makes an item that runs a procedure of the window services on this window's slot. `key` is both
// the item's name and the argument that tells the procedure which command was chosen, so changing
// it changes what runs. If the services or the procedure are absent, `run` stays empty and `add()`
// disables the item. An empty `keys` means no shortcut; it must not be null.
void SpectrumWindowWidget::service_item(SlotItemProcedure procedure, QMenu* m, const char* key, const char* text,
                                        const char* keys) {
  const WindowServices* s = logic_->context().services;
  std::function<void()> run;
  if (s && s->*procedure) {
    // The key is copied into a string and the services pointer is kept, as the lambda runs long
    // after this call. The services object therefore has to outlive the window.
    run = [this, s, procedure, key = std::string(key)] {
      (s->*procedure)(logic_->my100(), key);
      sync();
    };
  }
  QAction* a = add(m, key, text, std::move(run));
  if (*keys) {
    a->setShortcut(QKeySequence(keys));
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
}

void SpectrumWindowWidget::build_calc_menu() {
  QMenu* calc = menu("Calc", "Calc");
  mode_item(calc, "CALCEW", "Equivalent Width");
  mode_item(calc, "CALCRV", "Radial Velocity");
  mode_item(calc, "CALCBISECTOR", "Bisector");
  // The line tools' windows; an absent procedure leaves its item disabled.
  using Tool = std::function<void(int16_t)> WindowServices::*;
  auto tool = [&, this](const std::string& name, const char* text, Tool f) {
    const WindowServices* s = context_.services;
    // Both branches are spelled out as `std::function` because a lambda and an empty function have
    // no common type here. `s` and `f` are captured by value, since they are locals of a call that
    // is over when the item is clicked.
    return add(calc, name, text, s && s->*f ? std::function<void()>([this, s, f] { (s->*f)(logic_->my100()); })
                                     : std::function<void()>{});
  };
  tool("menuEWdatabase", "EW database", &WindowServices::show_ew_database)->setShortcut(QKeySequence("Ctrl+F12"));
  tool("menuEWclipboardOptions", "EW clipboard Options", &WindowServices::ew_clipboard_options);
  tool("menuCalcSpectroscopicParallax", "Spectroscopic parallax", &WindowServices::spectroscopic_parallax);
  tool("menuCalcColumnDensity", "Calc. Column Density", &WindowServices::column_density);
  tool("menuAddTotalFlux", "Flux Calibrate", &WindowServices::flux_calibration);
  tool("menuCalcMeanProfile", "Mean Profile", &WindowServices::mean_profile);
}

// Builds the "Curve" menu and returns it, with the dispersion submenu in `dispersion`. Three kinds
// of item are mixed here: `mode_item` enters a mode, `curve_item` and `command` call a service
// procedure with the item's key, and an item added with an empty function stays disabled.
QMenu* SpectrumWindowWidget::build_curve_menu(QMenu*& dispersion) {
  QMenu* curve = menu("Curve", "Curve");
  mode_item(curve, "MAKECONTINUUM", "Continuum Make");
  dispersion = curve->addMenu("Dispersion Curve Workshop");
  mode_item(dispersion, "MAKEDISHAND", "Create It");
  build_dispersion_workshop_items(dispersion);
  QMenu* masks = curve->addMenu("Masks && etc");
  mode_item(masks, "MAKEPOLARMASK", "Make Mask (polarimetric)");
  mode_item(masks, "MAKETAKEDAMASK", "Make Mask (Takeda)");
  // The Takeda mode on the spectrum's ".obs" list: the window then collects .obs records, the .tkm file the mask.
  add(masks, "menuCurveTakedaEWlist", "Make EW list (Takeda)", [this] { enter("MAKETAKEDAMASK", "obs"); })
      ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F7));
  mode_item(masks, "MAKESIMPLEMASK", "Make Simple Line Mask ");
  mode_item(masks, "MAKECCFMASK", "Make CCF-chunks mask");
  QMenu* bad = curve->addMenu("Bad pixels");
  mode_item(bad, "CUTBAD", "Cut bad pixels");
  mode_item(curve, "RMTELLUR", "Remove Telluric Lines");
  QMenu* smoothing = curve->addMenu("Smoothing...");
  // The continuum and smoothing commands of processing, reached through the services' curve_item; the Lorentz
  // item (it would run the Gaussian) and the two unfinished macros stay disabled.
  auto curve_item = [this](QMenu* m, const char* key, const char* text, const char* keys = "") {
    service_item(&WindowServices::curve_item, m, key, text, keys);
  };
  curve_item(smoothing, "ConvGauss", "Convolution with Gauss profile", "Ctrl+G");
  add(smoothing, "ConvLorentz", "Convolution with Lorentz profile", {});
  curve_item(smoothing, "Smooth3", "Smooth by 3 points");
  curve_item(smoothing, "Smooth7", "Smooth by 7 points");
  curve_item(smoothing, "SmoothFourier", "Using Fourier Filter", "F12");
  curve_item(smoothing, "SmoothMedian", "Median Filter");
  curve_item(smoothing, "SmoothSavGol", "Interactively", "Ctrl+N");
  mode_item(smoothing, "SMOOTHING", "MACRO: interactively");
  curve_item(smoothing, "SmoothSpline", "MACRO: Spline approach");
  add(smoothing, "SmoothMedianAll", "MACRO: Median Filter (ALL ORDERS)", {});
  add(smoothing, "SmoothMedianSpline", "MACRO: Median and Spline", {});
  mode_item(curve, "CONTI", "PolyLine Fit");
  // Unlike the other service items, this one is left out of the menu when its procedure is absent,
  // not shown disabled.
  if (const WindowServices* s = logic_->context().services; s && s->echelle_continuum) {
    add(curve, "menuCurveContAuto", "Continuum - auto", [this, s] {
      s->echelle_continuum(logic_->my100());
      sync();
    });
  }
  QMenu* use = curve->addMenu("Use Continuum ");
  curve_item(use, "UseContinuum", "Current Order", "Ctrl+C");
  curve_item(use, "UseContinuumAll", "All Orders");
  curve_item(use, "UseContinuumAllWindows", "All Windows");
  QMenu* set_divided = curve->addMenu("Set Divided");
  curve_item(set_divided, "SetDivided", "Current Order", "Ctrl+D");
  curve_item(set_divided, "SetDividedAll", "All Orders");
  // The single-step processing commands, run by the main window's procedure for them.
  auto command = [this](QMenu* m, const char* item, const char* text) {
    service_item(&WindowServices::processing_command, m, item, text);
  };
  command(curve, "menuCurveRemoveTeLinQUICK", "Quick R.T.L.");
  command(curve, "menuInitQuickRTL", "initialize QuickRTL data");
  command(curve, "menuCurveDivisorInfo", "Divisor Info...");
  QMenu* divide = curve->addMenu("Divide whole Spectrum");
  command(divide, "menuDivideWholeSpectrum", "by another spectrum");
  command(divide, "menuDivideWholeUsingREFSPEC", "by REFSPEC");
  QMenu* merge = curve->addMenu("Merge with overlapping orders");
  command(merge, "menuCurveMergeOrdersActual", "Current Order (Actual)");
  command(merge, "menuCurveMergeOrdersALLActual", "Process all orders (Actual)");
  command(merge, "menuCurveMergeOrders", "Current Order (From Disc)");
  command(merge, "menuCurveMergeOrdersALL", "Process all orders (From Disc)");
  QMenu* linearize = curve->addMenu("Linearize");
  command(linearize, "menuLinearizeCurrent", "Current Order");
  command(linearize, "menuLinearizeAllOrders", "All orders");
  command(bad, "MenuCurveCutEdges", "Cut edges...");
  command(curve, "menuCurveOverAll", "Flip All Orders");
  command(curve, "MenuCurveMultConstant", "Multiply by a Constant");
  command(curve, "MenuCurveAddConstant", "Add a Constant (Whole Spectrum)");
  command(masks, "menuCurvePolarMeasure", "Calculate");
  command(masks, "popupLinesMaskLineWidth", "Set LinesMask Line Width (km/s)");
  return curve;
}

// The target holds functions instead of values, so each workshop command asks for the slot, file
// and settings when it runs. A record or file changed since the menu was built is then picked up.
void SpectrumWindowWidget::build_dispersion_workshop_items(QMenu* dispersion) {
  // The workshop's other entries act on this window's record.
  DispersionWorkshopTarget target;
  target.spectra = [this] { return logic_->context().spectra; };
  target.slot = [this] { return logic_->my100(); };
  target.dcm_file = [this] { return std::filesystem::path(logic_->side_files().dcm); };
  target.workshop = [this] {
    const SpectrumWindowContext& c = logic_->context();
    DispersionWorkshop ws;
    ws.dialogs = c.dialogs;
    ws.progress = c.progress;
    // The state pointer is captured by itself because the workshop is returned and used after the
    // local `c` is gone. Without a state the busy flag is simply not set.
    ws.set_busy = [state = c.state](bool busy) {
      if (state) state->ModalBusyFlag = busy;
    };
    ws.repaint = [this] { repaint_plot(); };
    ws.set_order_status = [this](const std::string& text) {
      if (host_.set_panel) host_.set_panel(3, text);
    };
    if (c.settings) {
      ws.silentMode = c.settings->SilentMode;
      ws.default100Dir = c.settings->Default100Dir;
    }
    // The tools are given references, so both the spectra and the settings must exist before they
    // are dereferenced.
    if (c.spectra && c.settings)
      JoinDispersionWorkshopTools(ws, *c.spectra, *c.settings, logic_->side_files().dcm, this);
    if (c.services && c.services->show_wave_info) ws.show_wave_info = c.services->show_wave_info;
    return ws;
  };
  const AddMenuItem add_item = [this](QMenu* m, const std::string& name, const char* text, std::function<void()> run) {
    return add(m, name, text, std::move(run));
  };
  AddDispersionWorkshopItems(dispersion, add_item, std::move(target));
}

void SpectrumWindowWidget::build_bar_commands() {
  QMenu* add_to = menu("AddTo", "AddTo");
  // Position k in `export_menus_` belongs to caption k of `kExportMenus`, and
  // `fill_export_menus()` casts the same k to `ExportMenu`. Reordering the captions without the
  // enum would send an export to the wrong procedure.
  for (const char* caption : kExportMenus) {
    QMenu* m = add_to->addMenu(caption);
    m->setObjectName(caption);
    export_menus_.push_back(m);
  }
  // No `sync()` here: the action set in `build_view_menus()` does it after the approach.
  add(nullptr, "Approach", "Approach", [this] {
    if (logic_->input().actions.approach) logic_->input().actions.approach();
  });
  add(nullptr, "Ratio", "Ratio", [this] {
    logic_->modes().menu_ratio();
    sync();
  });
  add(nullptr, "Shift", "Shift", [this] {
    logic_->modes().menu_shift();
    sync();
  });
  add(nullptr, "Save", "S&ave", [this] {
    logic_->modes().menu_save();
    sync();
  });
}

// Finds the submenu by its exact caption and gives null for a caption not in `kExportMenus`.
QMenu* SpectrumWindowWidget::export_menu(const std::string& caption) const {
  for (std::size_t k = 0; k < kExportMenus.size(); ++k) {
    if (caption == kExportMenus[k]) return export_menus_[k];
  }
  return nullptr;
}

// Empties and rebuilds the submenus each time, so it can be called again whenever the list of
// windows changes.
void SpectrumWindowWidget::fill_export_menus() {
  // One item per Common window, in the order of the logic's list; the exports of other modules (velocity scale,
  // fitted profiles) show their items disabled.
  for (std::size_t k = 0; k < export_menus_.size(); ++k) {
    QMenu* m = export_menus_[k];
    m->clear();
    // The velocity module fills this submenu alone; the `continue` also skips the clipboard item
    // that the other submenus get at their end.
    if (std::string(kExportMenus[k]) == "seen Part in Radial Velocity scale") {
      velocity_->fill_rv_scale_menu(m);
      continue;
    }
    if (std::string(kExportMenus[k]) == "Gaussian curve" || std::string(kExportMenus[k]) == "hand profile") {
      // The lines module's exports of the Gaussian estimate and the hand profile.
      if (std::string(kExportMenus[k]) == "Gaussian curve") {
        lines_->fill_gauss_export(m);
      } else {
        lines_->fill_hand_export(m);
      }
      add_clipboard_item(k, m);
      continue;
    }
    for (std::size_t i = 0; i < logic_->export_items.size(); ++i) {
      QAction* a = m->addAction(QString::fromStdString(logic_->export_items[i]));
      // Submenus from this index on have no window export behind them. The test also guards the
      // cast below, which is meant for the smaller indexes only.
      if (k >= kWindowExportMenus) {
        a->setEnabled(false);
        continue;
      }
      const auto which = static_cast<ExportMenu>(k);
      // The item remembers a position in `export_items`, not a window. After a change of that list
      // the menus must be rebuilt before the next click, or the position could mean another
      // window.
      connect(a, &QAction::triggered, this, [this, which, i] { logic_->export_to(which, i); });
    }
    add_clipboard_item(k, m);
  }
}

// The logic takes the event first because the menus are rebuilt from its `export_items`.
void SpectrumWindowWidget::common_caption_changed(const CaptionEvent& e) {
  logic_->common_caption_changed(e);
  fill_export_menus();
}

// Creates the question, write and tuning frames as children of the plot view, so that they float
// over the picture. They start hidden; `sync()` shows the one the mode asks for and sets the
// captions. The buttons report to the mode machine and then refresh.
void SpectrumWindowWidget::build_frames() {
  question_frame_ = new QFrame(view_);
  question_frame_->setObjectName("FrameYN");
  question_frame_->setStyleSheet("background: black;");
  auto* q = new QHBoxLayout(question_frame_);
  command1_ = coloured_button("", "#80ff80", question_frame_);
  command1_->setObjectName("Command1");
  command2_ = coloured_button("", "#ff8080", question_frame_);
  command2_->setObjectName("Command2");
  q->addWidget(command1_);
  q->addWidget(command2_);
  connect(command1_, &QPushButton::clicked, this, [this] {
    logic_->modes().command1_clicked();
    sync();
  });
  connect(command2_, &QPushButton::clicked, this, [this] {
    logic_->modes().command2_clicked();
    sync();
  });

  write_frame_ = new QFrame(view_);
  write_frame_->setObjectName("FrameWriteYN");
  // Black behind the buttons, but not inside the quality and value boxes: their texts must stay readable.
  write_frame_->setStyleSheet("#FrameWriteYN { background: black; }");
  auto* w = new QHBoxLayout(write_frame_);
  write_button_ = coloured_button("write", "#80ff80", write_frame_);
  write_button_->setObjectName("cmdWriteEW");
  esc_button_ = coloured_button("esc", "#ff8080", write_frame_);
  esc_button_->setDefault(true);
  quality_ = new QComboBox(write_frame_);
  quality_->setEditable(true);
  quality_->setObjectName("Combo1");
  value_box_ = new QLineEdit(write_frame_);
  value_box_->setObjectName("Text1");
  w->addWidget(write_button_);
  w->addWidget(esc_button_);
  w->addWidget(quality_);
  w->addWidget(value_box_);
  connect(write_button_, &QPushButton::clicked, this, [this] {
    logic_->modes().write_clicked(quality_->currentText().toStdString());
    sync();
  });
  connect(esc_button_, &QPushButton::clicked, this, [this] {
    logic_->modes().esc_clicked();
    sync();
  });

  // The first function answers the frame's "ok", the second its choice between rotating and
  // multiplying: `rotate` true sets `tune_multiply` to false.
  tuning_frame_ = new AlienContTuneFrame(
      [this] {
        logic_->modes().tuning_ok_clicked();
        sync();
      },
      view_, [this](bool rotate) { logic_->input().state().tune_multiply = !rotate; });
  tuning_frame_->setObjectName("frmAlienContTune");
  // An opaque frame over the plot, so that its option captions stay readable on the black picture.
  tuning_frame_->setBackgroundRole(QPalette::Button);
  tuning_frame_->setAutoFillBackground(true);
  question_frame_->hide();
  write_frame_->hide();
  tuning_frame_->hide();
}

// The way into a mode from the menus. When the mode machine refuses a start now, the call ends
// without any change. `mask_ext` selects a variant of a mode, as "obs" does for the Takeda list,
// which shares its mode word with the Takeda mask.
void SpectrumWindowWidget::enter(const std::string& word, const std::string& mask_ext) {
  if (logic_->modes().verdict(WindowInput::StartProcedure) == InputVerdict::Refused) return;
  logic_->modes().enter(word, mask_ext);
  sync();
}

// Copies the state of `logic_` into the widgets, never back, so it may be called as often as
// needed. Setting a check mark here does not emit `triggered`, so no command starts from it. Call
// it after anything that can change the mode, the frames or the view; before `load()` it returns
// at once.
void SpectrumWindowWidget::sync() {
  if (!loaded_) return;
  const ModeMachine& m = logic_->modes();
  const ModeMenus& menus = m.menus();
  auto enable = [this](const char* name, bool on) {
    // Looks the menu up with `find`, so a name that is not registered is skipped and no null entry
    // is created.
    if (auto it = menus_.find(name); it != menus_.end()) it->second->setEnabled(on);
  };
  enable("Curve", menus.curve);
  enable("Calc", menus.calc);
  enable("Options", menus.options);
  // From here on items are fetched with `actions_[...]`, without a null test: these names must
  // have been registered by the builders, and renaming one there needs the same change here.
  actions_["Close"]->setText(QString::fromStdString(menus.close_caption));
  actions_["Approach"]->setVisible(menus.approach_visible);
  actions_["Ratio"]->setVisible(menus.ratio_visible);
  actions_["Ratio"]->setText(QString::fromStdString(menus.ratio_caption));
  actions_["Shift"]->setVisible(menus.shift_visible);
  actions_["Shift"]->setText(QString::fromStdString(menus.shift_caption));
  actions_["Save"]->setVisible(menus.save_visible);
  for (const std::string& word : kModeWords) {
    // A mode word without a menu item is skipped.
    if (QAction* a = action("mode:" + word)) a->setEnabled(m.mode_available(word));
  }
  if (QAction* a = action("menuCurveTakedaEWlist")) a->setEnabled(m.mode_available("MAKETAKEDAMASK"));
  const ModeFrames& f = m.frames();
  question_frame_->setVisible(f.question);
  command1_->setText(QString::fromStdString(f.question_left));
  command2_->setText(QString::fromStdString(f.question_right));
  write_frame_->setVisible(f.write);
  write_button_->setText(QString::fromStdString(f.write_button));
  value_box_->setVisible(f.write_value_box);
  // In an editable box this puts the text in even if it is not among the listed qualities.
  if (f.write) quality_->setCurrentText(QString::fromStdString(f.quality_box));
  tuning_frame_->setVisible(f.tuning);
  // While a borrowed curve is tuned, Approach and Close wait for the frame's "ok"; the frame stands at the left
  // end of the shown range.
  actions_["Approach"]->setEnabled(!f.tuning);
  actions_["Close"]->setEnabled(!f.tuning);
  if (f.tuning) {
    // The first shown pixel can lie left of the plot, where its x is negative; the frame then
    // stands at 0. For x = -12 it is placed at 0, for x = 40 at 40.
    tuning_frame_->move(std::max(0, canvas_.pixel_x(logic_->record().ViewFirstPixel)), 0);
    tuning_frame_->adjustSize();
  }
  lines_->show_bisector_frame(f.bisector, canvas_.pixel_x(logic_->record().ViewFirstPixel));
  const ViewState& view = logic_->input().view();
  for (int k = 1; k <= 5; ++k) {
    QAction* a = actions_["Zoom" + std::to_string(k)];
    a->setText(QString::fromStdString(view.zoom_captions[static_cast<size_t>(k - 1)]));
    a->setEnabled(menus.navigation);
  }
  actions_["Prev"]->setEnabled(menus.prev);
  actions_["Next"]->setEnabled(menus.next);
  actions_["Full"]->setEnabled(menus.navigation);
  actions_["Free"]->setEnabled(menus.navigation);
  enable("Mode", menus.mode);
  actions_["AutoMax"]->setChecked(!logic_->from_zero);
  actions_["From0"]->setChecked(logic_->from_zero);
  actions_["LineConnect"]->setChecked(logic_->line_connect);
  // In "RMTELLUR" the menu "Mode" holds only the units of the telluric shift.
  const bool units = menus.mode_units_only;
  for (const char* name : {"AutoMax", "From0", "LineConnect"}) actions_[name]->setVisible(!units);
  actions_["Pixels"]->setVisible(units);
  actions_["Angstroms"]->setVisible(units);
  actions_["Pixels"]->setChecked(!logic_->units_angstroms);
  actions_["Angstroms"]->setChecked(logic_->units_angstroms);
  actions_["LargeCross"]->setChecked(logic_->large_cross);
  actions_["SameRangeAuto"]->setChecked(logic_->same_range_auto);
  // The label gets its text and size before the prompt frames are placed, because their height on
  // the plot is taken from it.
  status_label_->setText(QString::fromStdString(m.work().result_label));
  status_label_->adjustSize();
  place_prompt_frames();
}

// Moves the question and write frames to their place and fits their size. Called after a refresh
// and after a redraw, since either can change the result line or the x of the first shown pixel.
void SpectrumWindowWidget::place_prompt_frames() {
  const ModeFrames& f = logic_->modes().frames();
  if (!f.question && !f.write) return;
  // Both frames stand at the left end of the shown range, under the result line: the prompt asks about the value
  // that line shows and must not hide it.
  const SpectrumRecord& r = logic_->record();
  const int x = std::max(0, canvas_.pixel_x(r.ViewFirstPixel));
  // With the label at y 0 and 16 pixels high the frames start at y 16; with an empty label they
  // start at the top.
  const int y = status_label_->text().isEmpty() ? 0 : status_label_->y() + status_label_->height();
  question_frame_->move(x, y);
  write_frame_->move(x, y);
  question_frame_->adjustSize();
  write_frame_->adjustSize();
}

// Gives four items built earlier their final commands, replacing those from `host_`. An empty
// function disables its item, as in `add()`.
void SpectrumWindowWidget::set_menu_actions(std::function<void()> edit_header,
                                            std::function<void()> default_settings, std::function<void()> help,
                                            std::function<void()> about) {
  const std::pair<const char*, std::function<void()>> items[] = {
      {"EditHeader", std::move(edit_header)}, {"DefaultSettings", std::move(default_settings)},
      {"HelpCall", std::move(help)}, {"About", std::move(about)}};
  for (const auto& [name, run] : items) {
    QAction* a = actions_.at(name);
    // Drops the command connected by `add()`; otherwise one click would run both the old and the
    // new one.
    a->disconnect();
    a->setEnabled(bool(run));
    if (run) connect(a, &QAction::triggered, this, run);
  }
}

// Ties the widget to its frame, which must not be null. `sub_` is set first because
// `usable_size()` and `drop_frame_shortcuts()` read it. Call this before `load()`, so that the
// stored placement is applied to the frame and not to the widget inside it.
void SpectrumWindowWidget::set_sub_window(QMdiSubWindow* sub) {
  sub_ = sub;
  sub_->installEventFilter(this);
  sub_->setMinimumSize(usable_size());
  drop_frame_shortcuts();
}

QSize SpectrumWindowWidget::usable_size() const {
  // The whole menu bar on one line (no overflow button) above a plot that shows a line's profile.
  const int frame = sub_ ? sub_->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub_) : 0;
  const int title = sub_ ? sub_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub_) : 0;
  // With a menu bar of 900 by 24 pixels, a frame of 4 and a title of 25, this gives 900 + 8 + 8 =
  // 916 by 25 + 24 + 280 = 329. The menu bar must already be built, as its size hint decides the
  // width.
  return {menu_bar_->sizeHint().width() + 2 * frame + 8, title + menu_bar_->sizeHint().height() + 280};
}

// Reads the place of the sub-window, or of the widget itself when it has none, converted from
// pixels to twips. The state is 1 for minimized, 2 for maximized and 0 otherwise, the codes
// `apply_placement()` reads.
WindowPlacement SpectrumWindowWidget::current_placement() const {
  WindowPlacement p;
  const QWidget* w = sub_ ? static_cast<const QWidget*>(sub_) : this;
  p.WinState = w->isMinimized() ? 1 : w->isMaximized() ? 2 : 0;
  const QRect g = w->geometry();
  p.WinLeft = g.x() * platform::kTwipsPerPixel;
  p.WinTop = g.y() * platform::kTwipsPerPixel;
  p.WinWidth = g.width() * platform::kTwipsPerPixel;
  p.WinHeight = g.height() * platform::kTwipsPerPixel;
  return p;
}

// `Form_Load` runs first, since the grid flag, the quality list and the export items read below
// come from it. The screen size is passed in pixels and handed on in twips, like the placement.
void SpectrumWindowWidget::load(int screen_width_px, int screen_height_px) {
  logic_->Form_Load(current_placement(), screen_width_px * platform::kTwipsPerPixel,
                    screen_height_px * platform::kTwipsPerPixel);
  actions_["Grid"]->setChecked(logic_->grid);
  quality_->clear();
  for (const std::string& q : logic_->quality_box) quality_->addItem(QString::fromStdString(q));
  fill_export_menus();
  // Set before the placement is applied: resizing the window calls `geometry_changed()`, which
  // would otherwise ignore it, and `sync()` would return without doing anything.
  loaded_ = true;
  apply_placement(logic_->placement());
  sync();
}

// The reverse of `current_placement()`. A placement without a positive width and height leaves the
// geometry as it is, but its state is still applied.
void SpectrumWindowWidget::apply_placement(const WindowPlacement& p) {
  QWidget* w = sub_ ? static_cast<QWidget*>(sub_) : this;
  if (p.WinWidth > 0 && p.WinHeight > 0) {
    // A placement stored on a larger screen (or shrunk by a cascade) comes back inside the visible area at a
    // usable size.
    const QRect stored(p.WinLeft / platform::kTwipsPerPixel, p.WinTop / platform::kTwipsPerPixel,
                       p.WinWidth / platform::kTwipsPerPixel, p.WinHeight / platform::kTwipsPerPixel);
    const QMdiArea* area = sub_ ? sub_->mdiArea() : nullptr;
    // Without an MDI area there is no visible rectangle to fit into, and the stored geometry is
    // used unchanged.
    w->setGeometry(area ? platform::fit_with_minimum(stored, area->viewport()->rect(), usable_size()) : stored);
  }
  // The geometry is set before the state, so that it is the size the window goes back to when the
  // user restores it.
  if (p.WinState == 2) w->showMaximized();
  if (p.WinState == 1) w->showMinimized();
}

int SpectrumWindowWidget::outer_height_px() const {
  return sub_ ? sub_->frameGeometry().height() : frameGeometry().height();
}

void SpectrumWindowWidget::repaint_plot() {
  // The canvas is the persistent picture: only this redraws it, paint events only show it.
  if (!loaded_) return;
  // The logic gets the outer size of the window, not that of the plot. The result is kept because
  // it tells whether anything was drawn and where the first pixel is.
  last_plot_ = logic_->Form_Paint(canvas_, outer_height_px(), sub_ ? sub_->frameGeometry().width() : width());
  // Every command that changes the flux redraws: the active window's "saved" panel follows at once.
  if (!sub_ || !sub_->mdiArea() || sub_->mdiArea()->activeSubWindow() == sub_) logic_->show_saved_state();
  // The label follows the first drawn pixel and stays where it was when nothing was drawn. It has
  // to move before the prompt frames are placed.
  if (last_plot_.geometry.drawn) status_label_->move(std::max(0, canvas_.pixel_x(last_plot_.geometry.first)), 0);
  place_prompt_frames();
  // Only queues a paint event; the new picture appears when control is back in the event loop.
  view_->update();
}

// Keeps the canvas as large as the view, with at least 1 pixel each way because a squeezed view
// can have size 0. Before `load()` only the canvas changes; afterwards the logic is told as well.
void SpectrumWindowWidget::plot_resized() {
  canvas_.resize(std::max(1, view_->width()), std::max(1, view_->height()));
  geometry_changed();
}

void SpectrumWindowWidget::geometry_changed() {
  if (!loaded_) return;
  logic_->Form_Resize(current_placement());
}

// Watches the frame without taking anything from it: the result comes from `QWidget::eventFilter`,
// so the sub-window still handles its own events. A move only notes the new placement, while
// minimizing, maximizing or restoring goes through the resize handling.
bool SpectrumWindowWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sub_) {
    switch (event->type()) {
      case QEvent::Move:
        if (loaded_) logic_->note_placement(current_placement());
        break;
      case QEvent::WindowStateChange:
        geometry_changed();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SpectrumWindowWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The canvas is brought to the view's size before drawing, so the first picture does not depend
  // on an earlier resize event. If the window is shown before `load()`, `repaint_plot()` draws
  // nothing.
  canvas_.resize(std::max(1, view_->width()), std::max(1, view_->height()));
  repaint_plot();
}

void SpectrumWindowWidget::focusOutEvent(QFocusEvent* event) {
  // LostFocus and Deactivate: a two-click gesture begun before does not go on afterwards.
  if (loaded_) logic_->modes().work().click_count = 0;
  // A key held while the focus leaves may be let go in another window. With the presses forgotten,
  // a release that arrives here later is ignored by `keyReleaseEvent()`.
  presses_.forget();
  QWidget::focusOutEvent(event);
}

// Qt asks this for Tab and Shift+Tab before the normal key handling. False means the focus did not
// move, so both keys go on to `keyPressEvent()`.
bool SpectrumWindowWidget::focusNextPrevChild(bool) {
  return false;  // Tab pages the orders
}

void SpectrumWindowWidget::keyPressEvent(QKeyEvent* event) {
  if (loaded_ && run_shortcut(*event)) return;  // the item takes the press and its release
  // Recorded only after the shortcut had its chance, so a press an item took stays unknown and its
  // release is dropped. It is recorded before the test below, so that presses and releases match
  // for keys without a code too.
  presses_.pressed(event->key());
  const auto [key, mask] = VirtualKeyOf(*event);
  // A key without a code, or one pressed before `load()`, is left to `QWidget`, which by default
  // lets it go on to the parent.
  if (!loaded_ || key == 0) return QWidget::keyPressEvent(event);
  logic_->input().key_down(key, mask);
  sync();
}

void SpectrumWindowWidget::keyReleaseEvent(QKeyEvent* event) {
  // A held key sends pairs of release and press; those releases are skipped, and the press stays
  // recorded until the real release. A release without a recorded press, such as that of a
  // shortcut, is dropped as well.
  if (event->isAutoRepeat() || !presses_.released(event->key())) return;
  const auto [key, mask] = VirtualKeyOf(*event);
  if (!loaded_ || key == 0) return QWidget::keyReleaseEvent(event);
  logic_->input().key_up(key, mask);
  sync();
}

// The placement is noted before the logic is asked, so it is up to date when `Form_QueryUnload`
// runs. The logic learns by 2 or 0 whether the whole program is ending, and its refusal keeps the
// window open. A window that was never loaded closes without being asked.
void SpectrumWindowWidget::closeEvent(QCloseEvent* event) {
  const bool ending = host_.program_ending && host_.program_ending();
  if (loaded_) logic_->note_placement(current_placement());
  if (!loaded_ || logic_->Form_QueryUnload(ending ? 2 : 0)) {
    event->accept();
    return;
  }
  event->ignore();
}

}  // namespace telk::specbench
