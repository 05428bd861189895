/*
 * Puts the graph window's logic on screen and carries user input to it. The nested drawing area
 * paints the logic's canvas and forwards the mouse, while keys go through the outer widget, which
 * pairs each release with its press. Menu actions are registered by name, so that the logic's
 * state can later enable or hide them. The logic is attached after construction; until then input
 * is ignored. Closing hands the logic the window's place first and then unloads it.
 */
#include "imagebench/orders/widgets/graph_window_widget.hpp"

#include <map>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/gui/canvas.hpp"

namespace telk::orders {

// The drawing area: shows the canvas and hands its mouse events to the logic in canvas pixels.
class GraphWindowWidget::Area : public QWidget {
 public:
  explicit Area(GraphWindowWidget& owner) : QWidget(&owner), owner_(owner) {
    // Without tracking, Qt reports moves only while a button is held, and the logic would not see
    // the free cursor.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (GraphWindow* logic = owner_.logic()) p.drawImage(0, 0, logic->graph_canvas().image());
  }
  void resizeEvent(QResizeEvent*) override {
    // A minimized window's size is not passed on, so the canvas keeps its last real size.
    if (GraphWindow* logic = owner_.logic(); logic && !owner_.isMinimized()) logic->resize(width(), height());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (GraphWindow* logic = owner_.logic()) logic->mouse_move(e->position().x(), e->position().y());
  }
  void mousePressEvent(QMouseEvent* e) override {
    GraphWindow* logic = owner_.logic();
    if (logic == nullptr) return;
    // Buttons other than the right one count as the left.
    const int buttons = (e->button() == Qt::RightButton) ? kRightButton : kLeftButton;
    logic->mouse_down(buttons, e->position().x(), e->position().y());
    // popup() returns at once, and the logic has already taken the press when a menu item runs.
    if (buttons == kRightButton) owner_.frame_menu()->popup(e->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    GraphWindow* logic = owner_.logic();
    if (logic == nullptr) return;
    const int buttons = (e->button() == Qt::RightButton) ? kRightButton : kLeftButton;
    // True for Shift by itself; Shift together with Ctrl or Alt gives false.
    const bool shift_alone = (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
                             Qt::ShiftModifier;
    logic->mouse_up(buttons, shift_alone, e->position().x(), e->position().y());
  }
  // The area takes the focus, so its keys are passed to the owner, where the memory of presses is
  // kept.
  void keyPressEvent(QKeyEvent* e) override { owner_.keyPressEvent(e); }
  void keyReleaseEvent(QKeyEvent* e) override { owner_.keyReleaseEvent(e); }

 private:
  GraphWindowWidget& owner_;
};

GraphWindowWidget::GraphWindowWidget(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle("Vector");
  bar_ = new QMenuBar(this);
  add(nullptr, "menuFull", "FULL", &GraphWindow::menu_full);
  add(nullptr, "menuFREE", "FREE", &GraphWindow::menu_free);
  add(nullptr, "menuOver", "Over_Last_Vector", &GraphWindow::menu_over_last_vector);
  QMenu* save = bar_->addMenu("Save");
  add(save, "menuSaveAsFits", "*.fits", &GraphWindow::menu_save_fits);
  add(save, "menuSaveAsTXT", "*.txt", &GraphWindow::menu_save_txt);
  save->addSeparator();
  add(save, "menuSaveToClipboard", "to Clipboard (the last curve only)", &GraphWindow::menu_to_clipboard);
  add(nullptr, "menuEmpty", "Empty", &GraphWindow::menu_empty);
  add(nullptr, "menuClose", "Close", &GraphWindow::menu_close);

  frame_menu_ = new QMenu("Set Active Frame", this);
  static const char* kRows[] = {"Upper Row", "Central Row", "Bottom Row"};
  static const char* kItems[] = {"Set Active LEFT", "Set Active CENTRAL", "Set Active RIGHT"};
  for (int r = 0; r < 3; ++r) {
    QMenu* row = frame_menu_->addMenu(kRows[r]);
    // The action of the submenu is what hides the whole row in menus_changed().
    actions_["menuRow" + std::to_string(r + 1)] = row->menuAction();
    for (int c = 0; c < 3; ++c) {
      // Frames count from 1 to 9 row by row: the right item of the central row has r = 1 and c =
      // 2, which gives 6.
      const int k = 3 * r + c + 1;
      QAction* a = row->addAction(kItems[c]);
      actions_["menuSetActive" + std::to_string(k)] = a;
      connect(a, &QAction::triggered, this, [this, k] {
        if (logic_) logic_->menu_set_active(k);
      });
    }
  }
  add(frame_menu_, "menuSaveBorders", "Save Borders", &GraphWindow::menu_save_borders);
  add(frame_menu_, "menuLoadBorders", "Load Borders", &GraphWindow::menu_load_borders);
  // The separator is kept by name too, so that it disappears together with the items around it.
  actions_["sep"] = frame_menu_->addSeparator();
  add(frame_menu_, "menuSetZoomWidth", "Zoom Width (pixels)", &GraphWindow::menu_zoom_width);

  area_ = new Area(*this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(bar_);
  layout->addWidget(area_);
  resize(640, 480);
  menus_changed();
}

GraphWindowWidget::~GraphWindowWidget() = default;

// A null menu puts the action straight on the bar. The lambda reads logic_ when the action is
// triggered, not when it is connected, which is why the menus can be built before attach().
QAction* GraphWindowWidget::add(QMenu* menu, const std::string& name, const char* caption,
                                void (GraphWindow::*command)()) {
  QAction* a = menu ? menu->addAction(caption) : bar_->addAction(caption);
  actions_[name] = a;
  connect(a, &QAction::triggered, this, [this, command] {
    if (logic_) (logic_->*command)();
  });
  return a;
}

// Gives null for an unknown name. menus_changed() uses the result unchecked, so the names there
// must match those registered in the constructor.
QAction* GraphWindowWidget::action(const std::string& name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void GraphWindowWidget::show_window() {
  // Centring is skipped once the window has been shown or place_window() has given it a place, so
  // a window opened again stays where it was.
  if (!placed_ && parentWidget() != nullptr) {
    // First shown centred on its owner.
    const QRect owner = parentWidget()->frameGeometry();
    move(owner.center() - rect().center());
  }
  placed_ = true;
  open_ = true;
  show();
  raise();
}

void GraphWindowWidget::restore_window() {
  if (isMinimized()) showNormal();
}

// Positions and sizes come in twips and are cut to whole pixels; a value left out keeps the
// present one. Moving the top or left edge of the rectangle keeps its size, so the order of the
// four steps does not matter.
void GraphWindowWidget::place_window(std::optional<double> top, std::optional<double> height,
                                     std::optional<double> width, std::optional<double> left) {
  const auto px = [](double twips) { return static_cast<int>(twips / platform::kTwipsPerPixel); };
  QRect g = geometry();
  if (top) g.moveTop(px(*top));
  if (height) g.setHeight(px(*height));
  if (width) g.setWidth(px(*width));
  if (left) g.moveLeft(px(*left));
  setGeometry(g);
  placed_ = true;
}

void GraphWindowWidget::set_caption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void GraphWindowWidget::refresh() { area_->update(); }

void GraphWindowWidget::menus_changed() {
  if (logic_ == nullptr) return;
  action("menuFREE")->setEnabled(logic_->free_and_full_enabled());
  action("menuFull")->setEnabled(logic_->free_and_full_enabled());
  action("menuOver")->setVisible(logic_->over_last_vector_visible());
  const bool nine = logic_->nine_frame_items_visible();
  for (const char* name : {"menuRow1", "menuRow2", "menuRow3", "menuLoadBorders", "menuSaveBorders", "sep"})
    action(name)->setVisible(nine);
}

// Waiting events are handled inside the caller's command, so other handlers, a close among them,
// can run before this returns.
void GraphWindowWidget::yield() { QApplication::processEvents(); }

void GraphWindowWidget::closeEvent(QCloseEvent* event) {
  // open_ makes the unload happen once per showing: closing a window that is not open tells the
  // logic nothing.
  if (logic_ && open_) {
    std::optional<GraphWindowPlace> place;
    // The frame of a minimized or maximized window is not its normal place, so the logic then gets
    // no place at all.
    if (!isMinimized() && !isMaximized()) {
      const QRect g = frameGeometry();
      const double t = platform::kTwipsPerPixel;
      place = GraphWindowPlace{g.top() * t, g.left() * t, g.width() * t, g.height() * t};
    }
    logic_->query_unload(place);
    logic_->unload();
  }
  open_ = false;
  event->accept();
}

void GraphWindowWidget::keyPressEvent(QKeyEvent* event) {
  // Repeats of a held key are left out here and on release, so holding a key counts as one press.
  if (!event->isAutoRepeat()) presses_.pressed(event->key());
  QWidget::keyPressEvent(event);
}

void GraphWindowWidget::changeEvent(QEvent* event) {
  // A window that loses the keyboard (to a dialog over it) forgets the presses it saw.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) presses_.forget();
  QWidget::changeEvent(event);
}

void GraphWindowWidget::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat() || logic_ == nullptr) return;
  // A release whose press closed a dialog over the window (Escape, Enter) is not a key of the window.
  if (!presses_.released(event->key())) return;
  const bool shift_alone =
      (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::ShiftModifier;
  int code = event->key();
  // Letters reach the logic as capitals: 97 ('a') becomes 65 ('A').
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  logic_->key_up(code, shift_alone);
}

}  // namespace telk::orders

namespace telk::orders {
// Defined here because Area is complete only in this file, and the conversion to QWidget needs the
// full type.
QWidget* GraphWindowWidget::drawing_area() const { return area_; }
}  // namespace telk::orders
