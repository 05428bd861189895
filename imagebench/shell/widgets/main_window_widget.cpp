/*
 * Carries Qt input on the picture to CanvasInput and brings the results back as repaints,
 * scroll-bar positions, menu states and panel texts. A mouse or key event is translated to picture
 * coordinates or key codes, handed on, and followed by flush(), which asks Qt to repaint the part
 * that changed. The main window builds its menus from the logic's menu tree, and each action calls
 * the logic by the item's name. In the other direction the logic reaches the window through
 * callbacks set in the constructor; they use the canvas, bars and panels, so those are created
 * first. Scroll bars are both an input and an output, and applying_ keeps the two directions
 * apart.
 */
#include "imagebench/shell/widgets/main_window_widget.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>

#include "imagebench/image/image_view.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"

namespace telk::imagebench {

namespace {

constexpr int kBar = 17;  // the scroll bars' thickness [pixels]

// The bits add up: left and middle held together give 1 | 4 = 5. Other buttons leave the mask at
// 0.
int buttons_of(Qt::MouseButtons b) {
  int m = 0;
  if (b & Qt::LeftButton) m |= 1;
  if (b & Qt::RightButton) m |= 2;
  if (b & Qt::MiddleButton) m |= 4;
  return m;
}

// The key code the canvas logic knows: letters by their upper-case codes, digits, the arrows; 0 for others.
int key_code(int qt_key) {
  // Relies on Qt numbering its letter keys without gaps: Qt::Key_C gives 'A' + 2 = 'C'. Shift
  // plays no part, as Qt reports the same key for both cases.
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return '0' + (qt_key - Qt::Key_0);
  switch (qt_key) {
    case Qt::Key_Left: return keys::kLeft;
    case Qt::Key_Up: return keys::kUp;
    case Qt::Key_Right: return keys::kRight;
    case Qt::Key_Down: return keys::kDown;
    default: return 0;
  }
}

}  // namespace

PictureCanvas::PictureCanvas(ImageDisplay& display, CanvasInput& input, QWidget* parent)
    : QWidget(parent), display_(display), input_(input) {
  setObjectName("PicPreviewSource");
  setCursor(Qt::CrossCursor);
  // Without tracking, Qt sends move events just while a button is held; the input logic gets plain
  // hovering too.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background before a paint, so paintEvent() must fill the whole exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Nothing is painted here: update() queues the area and paintEvent() runs later from the event
// loop. Without a view the call does nothing, even with `all`.
void PictureCanvas::flush(bool all) {
  ImageView* view = display_.image_view();
  if (view == nullptr) return;
  const platform::PixelRect r = view->picture().take_dirty();
  // The margin bands lie over the picture, not in it: when they change, the whole canvas is painted again.
  std::string bands = view->shapes_visible() ? "" : "hidden;";
  // Both bands are written into one text, so a change in any field or in their visibility shows as
  // a different text. Hidden shapes without bands give "hidden;-;-;".
  for (const auto* band : {&view->shapes().top_band, &view->shapes().bottom_band})
    if (band->has_value())
      bands += std::to_string((*band)->left) + "," + std::to_string((*band)->top) + "," +
               std::to_string((*band)->width) + "," + std::to_string((*band)->height) + "," +
               std::to_string((*band)->fill_colour) + ";";
    else
      bands += "-;";
  // The text is never empty, while shown_bands_ starts empty, so the first flush with a view
  // repaints the whole canvas.
  if (bands != shown_bands_) {
    shown_bands_ = bands;
    all = true;
  }
  if (all) {
    // Counts requested pixels, not painted ones: areas that overlap or that Qt merges into one
    // paint are added each time.
    repainted_ += width() * height();
    update();
    return;
  }
  if (r.width <= 0 || r.height <= 0) return;
  // The dirty rectangle is in picture coordinates. With x = 10, width 50 and the picture's left at
  // -30 it covers canvas columns -20 to 29; clipping leaves 0 to 29, so 30 columns are counted.
  const QRect rect(r.x + view->picture_left(), r.y + view->picture_top(), r.width, r.height);
  const QRect shown = rect.intersected(this->rect());
  if (shown.isEmpty()) return;
  repainted_ += shown.width() * shown.height();
  update(shown);
}

void PictureCanvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect area = event->rect();
  // Also covers the canvas beside a picture that is smaller than it, and the whole canvas when no
  // image is loaded.
  p.fillRect(area, palette().window());
  ImageView* view = display_.image_view();
  const LoadedImage* img = display_.loaded_image();
  if (view == nullptr || img == nullptr || !img->loaded()) return;
  // The picture is drawn from the view's own image, never copied: a copy would make the next drawing on the
  // picture duplicate the whole image.
  const QImage& picture = view->picture().image();
  const QPoint at(view->picture_left(), view->picture_top());
  const QRect target = area.intersected(QRect(at, picture.size()));
  // Moving the target back by the picture's offset gives the source rectangle: with the picture's
  // left at -30, canvas column 0 shows picture column 30.
  if (!target.isEmpty()) p.drawImage(target, picture, target.translated(-at));
  const OverlayShapes& shapes = view->shapes();
  for (const auto* band : {&shapes.top_band, &shapes.bottom_band}) {
    if (!band->has_value() || !view->shapes_visible()) continue;
    const MarginBand& b = **band;
    // The mask keeps the index within 0 to 15 whatever the colour number is; 17 gives entry 1.
    const platform::Rgb c = platform::kStandardPalette[static_cast<std::size_t>(b.fill_colour & 15)];
    const QRect r(static_cast<int>(b.left) + at.x(), static_cast<int>(b.top) + at.y(), static_cast<int>(b.width),
                  static_cast<int>(b.height));
    // XOR inverts against what lies below, so drawing twice over the same pixels would erase the
    // band. That cannot build up here: the exposed area was painted afresh above, and Qt clips the
    // painter to it.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(QColor(c.r, c.g, c.b), 1, Qt::DotLine));
    p.setBrush(QBrush(QColor(c.r, c.g, c.b), Qt::DiagCrossPattern));
    p.drawRect(r);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

// Shifts the position by the picture's offset: canvas x = 25 with the picture's left at -30
// becomes 55. The result can lie outside the picture and is not clipped. The caller supplies the
// button mask, because a release needs a different one.
CanvasMouse PictureCanvas::mouse(QMouseEvent* event, int buttons) const {
  const ImageView* view = display_.image_view();
  const QPointF pos = event->position();
  const float left = view != nullptr ? static_cast<float>(view->picture_left()) : 0.0F;
  const float top = view != nullptr ? static_cast<float>(view->picture_top()) : 0.0F;
  return CanvasMouse{buttons, (event->modifiers() & Qt::ShiftModifier) != 0, static_cast<float>(pos.x()) - left,
                     static_cast<float>(pos.y()) - top};
}

void PictureCanvas::mousePressEvent(QMouseEvent* event) {
  // Passes all buttons held, not just the new one: left pressed while right is down gives 3.
  input_.mouse_press(mouse(event, buttons_of(event->buttons())));
  flush();
}

void PictureCanvas::mouseMoveEvent(QMouseEvent* event) {
  input_.mouse_move(mouse(event, buttons_of(event->buttons())));
  flush();
}

void PictureCanvas::mouseReleaseEvent(QMouseEvent* event) {
  // The released button is no longer in buttons(), so a release passes button(), the one that went
  // up.
  input_.mouse_release(mouse(event, buttons_of(event->button())));
  flush();
}

void PictureCanvas::keyPressEvent(QKeyEvent* event) {
  const int code = key_code(event->key());
  // Keys without a code go to the base class, which leaves them unaccepted so that the parent can
  // still handle them.
  if (code == 0) return QWidget::keyPressEvent(event);
  if (!event->isAutoRepeat()) presses_.pressed(event->key());
  // The keypad flag goes along because key_code() gives the same code for a digit of the keypad
  // and of the main row.
  input_.key_press(CanvasKey{code, event->isAutoRepeat(), (event->modifiers() & Qt::KeypadModifier) != 0});
  flush();
}

void PictureCanvas::keyReleaseEvent(QKeyEvent* event) {
  const int code = key_code(event->key());
  if (code == 0) return QWidget::keyReleaseEvent(event);
  // A release whose press went to a dialog (Escape or Enter that closed it) is not a key of the picture.
  if (!event->isAutoRepeat() && !presses_.released(event->key())) return;
  input_.key_release(CanvasKey{code, event->isAutoRepeat(), (event->modifiers() & Qt::KeypadModifier) != 0});
  flush();
}

void PictureCanvas::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  input_.focus(true);
}

void PictureCanvas::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // A key held while the focus leaves may be released elsewhere. Its press is dropped, so that it
  // cannot vouch for a later release here.
  presses_.forget();
  input_.focus(false);
}

// input_ takes clipboard_ by its place in the class: clipboard_ is declared before input_ and is
// therefore constructed first. Keep that order.
MainWindowWidget::MainWindowWidget(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display)
    : logic_(logic), settings_(settings), display_(display), input_(logic, clipboard_) {
  setObjectName("TELK95");
  std::map<std::string, QMenu*> menus;
  for (const MenuItem& m : logic_.menu()) {
    const QString caption = QString::fromStdString(m.caption);
    if (m.parent.empty()) {
      bool has_children = false;
      // A top-level item becomes a menu when some other item names it as parent; otherwise it is
      // an action directly on the bar.
      for (const MenuItem& c : logic_.menu()) has_children = has_children || c.parent == m.name;
      if (has_children) {
        QMenu* menu = menuBar()->addMenu(caption);
        menu->setObjectName(QString::fromStdString(m.name));
        menus[m.name] = menu;
        // The menu's own action is stored under its name, so refresh() can disable or hide a whole
        // menu like a single item.
        actions_[m.name] = menu->menuAction();
        if (m.name == "menuTools") connect(menu, &QMenu::aboutToShow, this, [this] { logic_.tools_menu_opening(); });
        continue;
      }
      QAction* a = menuBar()->addAction(caption);
      a->setObjectName(QString::fromStdString(m.name));
      actions_[m.name] = a;
      connect(a, &QAction::triggered, this, [this, name = m.name] { logic_.run(name); });
      continue;
    }
    // A parent has to come before its children in the logic's list and be a top-level item with a
    // menu; at() throws for a name not yet in the map.
    QMenu* menu = menus.at(m.parent);
    if (m.separator()) {
      QAction* s = menu->addSeparator();
      s->setObjectName(QString::fromStdString(m.name));
      actions_[m.name] = s;
      continue;
    }
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromStdString(m.name));
    if (!m.shortcut.empty()) a->setShortcut(QKeySequence(QString::fromStdString(m.shortcut)));
    a->setCheckable(m.checkable);
    actions_[m.name] = a;
    // The name is captured by value, since the loop's reference is gone when the action fires.
    connect(a, &QAction::triggered, this, [this, name = m.name] { logic_.run(name); });
  }

  for (int i = 0; i < 5; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panels_[i]->setObjectName(QString("StatusBar1_%1").arg(i + 1));
    // The third panel has stretch 2 and the others 1, so it receives two sixths of the stretched
    // width.
    statusBar()->addWidget(panels_[i], i == 2 ? 2 : 1);
  }

  // This area has no Qt layout: apply_layout() sets the geometry of the canvas and bars by hand.
  area_ = new QWidget(this);
  area_->setObjectName("PicPreview");
  canvas_ = new PictureCanvas(display_, input_, area_);
  hbar_ = new QScrollBar(Qt::Horizontal, area_);
  hbar_->setObjectName("PicPreviewHScroll");
  vbar_ = new QScrollBar(Qt::Vertical, area_);
  vbar_->setObjectName("PicPreviewVScroll");
  // The bars never keep the focus: the canvas's keys keep working after a scroll.
  hbar_->setFocusPolicy(Qt::NoFocus);
  vbar_->setFocusPolicy(Qt::NoFocus);
  hbar_->hide();
  vbar_->hide();
  setCentralWidget(area_);
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
    // apply_layout() changes range and value, which emits this signal as well. Without the guard,
    // placing a bar would be taken for a scroll by the user.
    if (applying_) return;
    input_.horizontal_scroll(v);
    canvas_->flush(true);
  });
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
    if (applying_) return;
    input_.vertical_scroll(v);
    canvas_->flush(true);
  });

  input_.move_screen_cursor = [this](int dx, int dy) {
    const QPoint from = QCursor::pos();
    const QPoint to = from + QPoint(dx, dy);
    QCursor::setPos(to);
    return QCursor::pos() == to;  // refused (Wayland, no display): the canvas moves a virtual cursor
  };
  input_.set_cross_cursor = [this](bool cross) { setCursor(cross ? Qt::CrossCursor : Qt::ArrowCursor); };

  logic_.on_menu_changed = [this] { refresh(); };
  logic_.on_caption = [this](const std::string& c) { setWindowTitle(QString::fromStdString(c)); };
  logic_.on_exit = [this] { close(); };
  logic_.window_normal = [this] { return !isMinimized() && !isMaximized(); };
  // Pixels become twips here and place_from_settings() divides by the same factor, so a stored
  // place comes back unchanged. The order is top, left, height, width.
  logic_.window_place = [this] {
    const int k = platform::kTwipsPerPixel;
    const QRect g = geometry();
    return WindowPlace{g.top() * k, g.left() * k, g.height() * k, g.width() * k};
  };
  // The layout goes first because flush() clips the dirty area against the canvas's current size.
  logic_.picture_changed = [this] {
    apply_layout();
    refresh_panels();
    canvas_->flush();
  };
  logic_.focus_canvas = [this] { canvas_->setFocus(); };
  // Runs pending Qt events in the middle of the logic's work, so handlers of this window can be
  // entered before the caller has finished.
  logic_.process_events = [] { QApplication::processEvents(); };
  refresh();
}

QAction* MainWindowWidget::action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindowWidget::refresh_panels() {
  for (int i = 0; i < 5; ++i)
    panels_[i]->setText(QString::fromStdString(logic_.status_panels()[static_cast<std::size_t>(i)]));
}

void MainWindowWidget::refresh() {
  for (const MenuItem& m : logic_.menu()) {
    QAction* a = action(m.name);
    if (a == nullptr || m.separator()) continue;
    a->setEnabled(logic_.enabled(m.name));
    a->setVisible(logic_.visible(m.name));
    // setChecked() does not emit triggered, so showing a state never runs the command. It also
    // overrides the toggle Qt made on the click.
    if (m.checkable) a->setChecked(logic_.checked(m.name));
  }
  setWindowTitle(QString::fromStdString(logic_.caption()));
  apply_layout();
  refresh_panels();
  canvas_->flush();
}

void MainWindowWidget::refresh_picture() {
  const ImageView* view = display_.image_view();
  // A picture laid out before the window had its size gets the window's size now.
  if (view != nullptr && view->layout().viewport_width == 0 && area_->width() > 0) relayout();
  apply_layout();
  refresh_panels();
  canvas_->flush(true);
}

// Copies the view's computed layout to the widgets without computing a new one. With no loaded
// image the canvas fills the area and both bars are hidden.
void MainWindowWidget::apply_layout() {
  const ImageView* view = display_.image_view();
  const LoadedImage* img = display_.loaded_image();
  if (view == nullptr || img == nullptr || !img->loaded()) {
    canvas_->setGeometry(0, 0, area_->width(), area_->height());
    hbar_->hide();
    vbar_->hide();
    return;
  }
  applying_ = true;
  const ViewLayout& l = view->layout();
  canvas_->setGeometry(0, 0, std::max(0, l.viewport_width), std::max(0, l.viewport_height));
  auto place = [](QScrollBar* bar, const ScrollBarLayout& s, bool horizontal) {
    bar->setVisible(s.visible);
    if (!s.visible) return;
    if (horizontal) bar->setGeometry(s.left, s.top, s.length, kBar);
    else bar->setGeometry(s.left, s.top, kBar, s.length);
    // The range must be set before the value, because Qt cuts a value to the current range: with
    // an old maximum of 50, a new value of 80 would end at 50.
    bar->setRange(0, std::max(0, s.maximum));
    bar->setSingleStep(1);
    bar->setPageStep(std::max(1, s.large_change));
    bar->setValue(s.value);
  };
  place(hbar_, l.horizontal, true);
  place(vbar_, l.vertical, false);
  applying_ = false;
}

// Room for both bars is taken off whether or not they are shown: an area of 800 x 600 offers 783 x
// 583. A very small area gives a negative size, which apply_layout() raises to 0 for the canvas.
void MainWindowWidget::relayout() {
  display_.layout(area_->width() - kBar, area_->height() - kBar);
  apply_layout();
  canvas_->flush(true);
  refresh_panels();
}

void MainWindowWidget::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // A minimized window keeps its last layout instead of fitting the picture to a meaningless size.
  if (isMinimized()) return;
  relayout();
}

void MainWindowWidget::place_from_settings() {
  const WindowPlace& p = settings_.main_window;
  const int k = platform::kTwipsPerPixel;
  setGeometry(p.left / k, p.top / k, p.width / k, p.height / k);
}

void MainWindowWidget::closeEvent(QCloseEvent* event) {
  (void)logic_.close();  // takes the window's place while it is normal; a failure has been shown to the user
  // The window closes whatever close() returned; a failure does not hold it open.
  event->accept();
}

}  // namespace telk::imagebench
