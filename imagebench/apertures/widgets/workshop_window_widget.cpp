// The Apertures WorkShop window: see workshop_window_widget.hpp.
#include "imagebench/apertures/widgets/workshop_window_widget.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

#include "platform/gui/canvas.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"

namespace telk::apertures {

namespace {

// Puts a Qt window around the logic object: events call WorkshopWindow, most answers come back as
// a WorkshopEffects value, and show_effects turns that value into a repaint, a grid refill and a
// control update. What is displayed comes from logic_->state() through sync_grid and
// sync_controls, while a few input controls write their value straight into that state. The
// constructor creates the logic first, then the menus and controls, and calls load() after them,
// because the callbacks need the logic and yield touches the controls. Design rectangles are kept
// so that a resize can rescale the layout.
constexpr int kTwips = platform::kTwipsPerPixel;

// Integer division drops fractions of a pixel. Position and size are converted separately, so a
// right edge can land one pixel short of the converted sum.
QRect twips(int left, int top, int width, int height) {
  return QRect(left / kTwips, top / kTwips, width / kTwips, height / kTwips);
}

// A label that reports clicks.
class ClickLabel : public QLabel {
 public:
  ClickLabel(const QString& text, QWidget* parent, std::function<void()> click)
      : QLabel(text, parent), click_(std::move(click)) {}

 protected:
  // The callback runs on release, not on press, and an empty function is skipped. The base class
  // still gets the event afterwards.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && click_) click_();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> click_;
};

}  // namespace

// The bits add up, so Shift and Ctrl held together give 1 + 2 = 3.
int WorkshopShiftMask(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? kShiftMask : 0) | ((m & Qt::ControlModifier) ? kCtrlMask : 0) |
         ((m & Qt::AltModifier) ? kAltMask : 0);
}

// Digits are tested before letters and named keys, because the same Qt key value stands for a
// main-keyboard and a keypad digit and just the keypad modifier tells them apart. Keypad 5 gives
// 96 + 5 = 101, the main 5 gives 53.
int WorkshopKeyCode(const QKeyEvent& event) {
  const int k = event.key();
  const bool keypad = (event.modifiers() & Qt::KeypadModifier) != 0;
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return (keypad ? 96 : 48) + (k - Qt::Key_0);
  // With Shift a main-keyboard digit arrives as its symbol; the US layout's symbols give the digit back.
  static const int shifted[] = {Qt::Key_ParenRight, Qt::Key_Exclam,  Qt::Key_At,        Qt::Key_NumberSign,
                                Qt::Key_Dollar,     Qt::Key_Percent, Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                Qt::Key_Asterisk,   Qt::Key_ParenLeft};
  // The index in the table is the digit: '%' sits at index 5 and gives 48 + 5 = 53. The keypad
  // test keeps the keypad's own '*' from being read as Shift+8.
  for (int d = 0; d < 10; ++d)
    if (k == shifted[d] && !keypad) return 48 + d;
  // Qt reports the same key value for a small and a capital letter, so the result is a capital
  // with or without Shift.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
  switch (k) {
    case Qt::Key_F4: return workshop_keys::kF4;
    case Qt::Key_Space: return workshop_keys::kSpace;
    case Qt::Key_Left: return workshop_keys::kLeft;
    case Qt::Key_Up: return workshop_keys::kUp;
    case Qt::Key_Right: return workshop_keys::kRight;
    case Qt::Key_Down: return workshop_keys::kDown;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    default: return 0;
  }
}

// The picture `Picture1`: shows the logic's canvas and hands it the mouse and the keys.
class WorkshopPictureBox : public QWidget {
 public:
  WorkshopPictureBox(WorkshopWindowWidget& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    // Without tracking, Qt sends move events just while a button is held, and the logic would miss
    // plain pointer movement.
    setMouseTracking(true);
    // Strong focus lets the picture take the keyboard by click or Tab. Its key handlers depend on
    // having focus.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // Tells Qt not to erase the background before a paint, which avoids flicker. In return
    // paintEvent has to cover the widget, which it does with the canvas image.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  // Nothing is plotted here. The logic draws into its own canvas beforehand, and a paint copies
  // that image, so a change on the canvas shows up after show_effects has called update().
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, owner_.logic().picture().image());
  }
  // The logic gets the new inner size and, as a separate outer height, 4 pixels more than the
  // inner one.
  void resizeEvent(QResizeEvent*) override {
    owner_.show_effects(owner_.logic().resize_picture(width(), height(), height() + 4));
  }
  // Pixel positions are converted with the canvas's current scale before the logic sees them, so
  // it works in plot coordinates.
  void mouseMoveEvent(QMouseEvent* e) override {
    auto& c = owner_.logic().picture();
    const WorkshopEffects fx = owner_.logic().mouse_move(c.from_px_x(e->position().x()), c.from_px_y(e->position().y()));
    // When the move changed the picture, the picture takes the focus so that the following keys
    // arrive here and not at the grid.
    if (fx.picture) setFocus();
    owner_.show_effects(fx);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    auto& c = owner_.logic().picture();
    // Left gives 1, right 2, and whatever other button was released counts as 4.
    const int button = e->button() == Qt::LeftButton ? 1 : e->button() == Qt::RightButton ? 2 : 4;
    owner_.show_effects(owner_.logic().mouse_up(button, c.from_px_x(e->position().x()), c.from_px_y(e->position().y())));
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Auto-repeats are not recorded, so one held key counts as one press. They still go on to the
    // logic, marked as repeats.
    if (!e->isAutoRepeat()) presses_.pressed(e->key());
    owner_.show_effects(
        owner_.logic().key_down({WorkshopKeyCode(*e), WorkshopShiftMask(e->modifiers()), e->isAutoRepeat()}));
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    // A release whose press closed a dialog (Escape, Enter) belongs to that dialog.
    if (!e->isAutoRepeat() && !presses_.released(e->key())) return;
    owner_.show_effects(
        owner_.logic().key_up({WorkshopKeyCode(*e), WorkshopShiftMask(e->modifiers()), e->isAutoRepeat()}));
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    // A key held while the focus leaves is released elsewhere. Dropping it here keeps a later
    // release of that key from being matched with the old press.
    presses_.forget();
  }

 private:
  WorkshopWindowWidget& owner_;
  platform::KeyPressMemory presses_;
};

// The two callbacks are placed in the context before it is moved into the logic. The menus and
// controls exist before load() runs, and both sync calls come last so that the window starts from
// the loaded state.
WorkshopWindowWidget::WorkshopWindowWidget(WorkshopContext context, QWidget* parent) : QMainWindow(parent) {
  // Closing just hides the window. The object stays alive and its owner has to destroy it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle("Apertures WorkShop");
  // Lets the window repaint during long work. User input is held back, so no click or key can
  // start another operation inside the running one.
  context.yield = [this] {
    sync_controls();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  // Qt keeps override cursors on a stack, so each call with true needs one matching call with
  // false, or the wait cursor stays.
  context.show_wait = [](bool on) {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  };
  logic_ = std::make_unique<WorkshopWindow>(std::move(context));
  build_menus();
  build_controls();
  resize(12060 / kTwips, 8310 / kTwips);
  move(165 / kTwips, 810 / kTwips);
  // Each stored value replaces just its own part of the default geometry set above. With a stored
  // top and nothing else, the window moves vertically and keeps its left edge and size.
  const WorkshopPlace place = logic_->load();
  QRect g = geometry();
  if (place.top) g.moveTop(static_cast<int>(*place.top / kTwips));
  if (place.left) g.moveLeft(static_cast<int>(*place.left / kTwips));
  if (place.width) g.setWidth(static_cast<int>(*place.width / kTwips));
  if (place.height) g.setHeight(static_cast<int>(*place.height / kTwips));
  setGeometry(g);
  sync_grid();
  sync_controls();
}

WorkshopWindowWidget::~WorkshopWindowWidget() = default;

QWidget* WorkshopWindowWidget::picture_box() const { return picture_; }

// Searches linearly by name and gives a null pointer for an unknown one. sync_controls uses the
// result without a test, so the names it asks for must match those registered in build_menus,
// spelling included.
QAction* WorkshopWindowWidget::action(const std::string& name) const {
  for (const auto& [n, a] : actions_)
    if (n == name) return a;
  return nullptr;
}

void WorkshopWindowWidget::build_menus() {
  QMenuBar* bar = menuBar();
  // Creates one menu entry, registers it under its name and connects it. The name is also what the
  // logic's menu() receives, so it serves as an identifier and must not be changed in one place
  // alone.
  auto add = [this](QWidget* menu, const std::string& name, const char* caption, const QKeySequence& key = {}) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    if (!key.isEmpty()) a->setShortcut(key);
    menu->addAction(a);
    actions_.emplace_back(name, a);
    // Qt flips a checkable entry before this runs. That does not matter, because sync_controls
    // sets the check marks again from the state, and setChecked does not emit triggered, so no
    // loop arises.
    connect(a, &QAction::triggered, this, [this, name, a] {
      // A shortcut's press never reaches the picture; its release must not act there as a key of its own.
      if (!a->shortcut().isEmpty() && (QApplication::keyboardModifiers() & Qt::ControlModifier))
        logic_->note_shortcut_press(a->shortcut()[0].key());
      // Close goes through the window's own close path, so closeEvent can store the place and ask
      // the logic whether closing is allowed.
      if (name == "menuClose") {
        close();
        return;
      }
      run(logic_->menu(name));
    });
    return a;
  };
  // FULL and FREE sit directly on the menu bar as actions without a drop-down, and carry no
  // shortcut.
  auto top = [this, bar](const std::string& name, const char* caption) {
    auto* a = bar->addAction(QString::fromUtf8(caption));
    actions_.emplace_back(name, a);
    connect(a, &QAction::triggered, this, [this, name] { run(logic_->menu(name)); });
  };
  top("menuFull", "FULL");
  top("menuFree", "FREE");
  QMenu* mode = bar->addMenu("Mode");
  add(mode, "menuMinMax", "Min Max")->setCheckable(true);
  add(mode, "menu0max", "0 -  Max")->setCheckable(true);
  mode->addSeparator();
  add(mode, "menuBlock4key", "Do not move aperture (block \"4\" key)")->setCheckable(true);
  QMenu* act = bar->addMenu("Action");
  add(act, "menuSelectAll", "Select All Files");
  add(act, "menuUnselectAll", "Unselect All Files");
  act->addSeparator();
  add(act, "menuAllOrders", "All orders", QKeySequence(Qt::CTRL | Qt::Key_A))->setCheckable(true);
  act->addSeparator();
  add(act, "menuRecenter", "Recenter", QKeySequence(Qt::CTRL | Qt::Key_C));
  add(act, "menuResenterSelected", "Recenter Selected Files");
  act->addSeparator();
  add(act, "menuResize", "Resize", QKeySequence(Qt::CTRL | Qt::Key_R));
  add(act, "menuResizeSelected", "Resize Selected Files");
  act->addSeparator();
  add(act, "menuMinimaToCenter", "Move Backgr Zones to the Middle", QKeySequence(Qt::CTRL | Qt::Key_M));
  add(act, "menuMinimaToCenterAll", "Move Backgr Zones to the Middle for Selected Files");
  add(act, "menuMinimaToEdges", "Move Backgr Zones to the Edges", QKeySequence(Qt::CTRL | Qt::Key_N));
  add(act, "menuMinimaToEdgesAll", "Move Backgr Zones to the Edges for Selected Files");
  add(act, "menuSetZonesTELK", "Set Backgr Zones in TELK mode", QKeySequence(Qt::CTRL | Qt::Key_D));
  add(act, "menuSetZonesTELKselected", "Set Backgr Zones in TELK mode for Selected Files");
  act->addSeparator();
  add(act, "menuSimpleExtraction", "Simple Extraction ", QKeySequence(Qt::CTRL | Qt::Key_S));
  add(act, "menuExtractionWithTilt", "Extraction with Tilt Solution", QKeySequence(Qt::CTRL | Qt::Key_Z));
  act->addSeparator();
  add(act, "menuWriteSelected", "Write Apertures of Selected Files", QKeySequence(Qt::CTRL | Qt::Key_W));
  act->addSeparator();
  add(act, "menuClose", "Close");
}

// Builds the controls at their design positions. Signals are connected here, so the logic must
// already exist. Texts and visibility set here are starting values that sync_controls replaces.
void WorkshopWindowWidget::build_controls() {
  central_ = new QWidget(this);
  // The controls' design sizes are those of an 8-point face.
  QFont small = central_->font();
  small.setPointSize(8);
  central_->setFont(small);
  setCentralWidget(central_);
  // Sets the design position and records it for scale_controls. The rectangle is relative to the
  // widget's parent, so children of frame1_ use the frame's own coordinates.
  auto place = [this](QWidget* w, const QRect& r) {
    w->setGeometry(r);
    layout_.emplace_back(w, r);
  };
  picture_ = new WorkshopPictureBox(*this, central_);
  place(picture_, twips(90, 0, 11895, 4395));
  QFont arial9("Arial", 9);
  picture_->setFont(arial9);

  text2_ = new QPlainTextEdit(central_);
  text2_->setReadOnly(true);
  text2_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text2_->hide();
  // Report and grid share one area: both start at 30 twips and end at 4460 + 3475 = 4860 + 3075 =
  // 7935. Which of them shows is decided in sync_controls.
  place(text2_, twips(30, 4460, 8055, 3475));

  grid_ = new QTableWidget(central_);
  grid_->setColumnCount(kGridColumns);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The logic orders the rows itself. Qt's sorting would move table rows away from the logic's row
  // numbers.
  grid_->setSortingEnabled(false);
  grid_->verticalHeader()->hide();
  grid_->setFocusPolicy(Qt::StrongFocus);
  grid_->setStyleSheet("QTableWidget::item:focus { outline: none; }");
  place(grid_, twips(30, 4860, 8055, 3075));
  // Keys arrive at the table itself, but mouse presses arrive at the viewports of the table and
  // its header. The filter needs each of the three to catch whatever input ends a waiting fit.
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
  grid_->horizontalHeader()->viewport()->installEventFilter(this);
  // Row 0 of the logic's grid is the header, so a click on a heading is passed as row 0 with its
  // column.
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int c) { run(logic_->grid_mouse_up(0, c)); });
  connect(grid_, &QTableWidget::cellPressed, this, [this](int, int) { logic_->grid_mouse_down(); });
  // Table rows start at 0 and the logic's data rows at 1, hence r + 1.
  connect(grid_, &QTableWidget::cellClicked, this, [this](int r, int c) {
    if (!syncing_) run(logic_->grid_click(r + 1, c));
  });
  // Reports cursor-key moves as well as clicks. Changes made by sync_grid are masked by syncing_,
  // and r is -1 when the table has no current cell.
  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
    if (!syncing_ && r >= 0) run(logic_->grid_selection_changed(r + 1));
  });

  label1_ = new ClickLabel("Ref:", central_, [this] { run(logic_->label1_click()); });
  label1_->setStyleSheet("color: red;");
  place(label1_, twips(8190, 4500, 3500, 195));
  label3_ = new ClickLabel("Tilt Solution:", central_, [this] { run(logic_->label3_click()); });
  label3_->setStyleSheet("color: red;");
  place(label3_, twips(8190, 4770, 3500, 195));
  command10_ = new QPushButton("Copy Aprts to Selected Imgs", central_);
  command10_->setToolTip("Copy the Reference's Apertures to Selected Images");
  command10_->setEnabled(false);
  place(command10_, twips(9090, 5040, 2355, 285));
  connect(command10_, &QPushButton::clicked, this, [this] { run(logic_->command10_click()); });
  progress_ = new QProgressBar(central_);
  progress_->hide();
  place(progress_, twips(8160, 5400, 3825, 255));

  frame1_ = new QGroupBox("Resize Parameters", central_);
  place(frame1_, twips(8190, 5580, 3795, 2445));
  check1_ = new QCheckBox("Re-adjust (parabolic)", frame1_);
  check1_->setToolTip("Resize readjust by sigma-clip");
  place(check1_, twips(1080, 270, 2400, 255));
  connect(check1_, &QCheckBox::toggled, this, [this](bool on) { logic_->state().Readjust = on; });
  text1_ = new QLineEdit(frame1_);
  place(text1_, twips(2340, 630, 555, 285));
  // textEdited fires for typing but not for setText, so the update in sync_controls does not write
  // back into the state.
  connect(text1_, &QLineEdit::textEdited, this, [this](const QString& t) { logic_->state().Text1 = t.toStdString(); });
  label2_ = new QLabel("EW adjustment step", frame1_);
  place(label2_, twips(630, 660, 1680, 195));
  check_background_ = new QCheckBox("--background", frame1_);
  // Set before the signal is connected, so this starting value does not reach the state.
  // sync_controls later takes the value from there.
  check_background_->setChecked(true);
  check_background_->setToolTip("with Background removal");
  place(check_background_, twips(1530, 990, 1700, 255));
  connect(check_background_, &QCheckBox::toggled, this, [this](bool on) { logic_->state().RemoveBackground = on; });
  command1_ = new QPushButton("run", frame1_);
  place(command1_, twips(3150, 450, 465, 555));
  connect(command1_, &QPushButton::clicked, this, [this] { run(logic_->menu("menuResize")); });

  // The button lies inside the area of frame1_. They never show together, because sync_controls
  // makes one visible when it hides the other.
  command6_ = new QPushButton("OK", central_);
  command6_->hide();
  place(command6_, twips(9720, 6120, 825, 645));
  connect(command6_, &QPushButton::clicked, this, [this] { run(logic_->command6_click()); });

  const char* design[5] = {"x : y", "SINGLE/ALL Orders", "Active Aperture", "Space Bar Zoom(%)", ""};
  for (int i = 0; i < 5; ++i) {
    // The logic numbers the panels from 1, so the panel at index 0 reports 1.
    auto* l = new ClickLabel(design[i], this, [this, i] { run(logic_->panel_click(i + 1)); });
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(110);
    panels_[static_cast<std::size_t>(i)] = l;
    // The last panel has stretch 1 and takes the width left over by the other four.
    statusBar()->addWidget(l, i == 4 ? 1 : 0);
  }
  panels_[2]->setToolTip("Active Order");
  statusBar()->setFixedHeight(375 / kTwips);
  // Set at the very end: until then the size is empty and scale_controls returns at once, so a
  // half-built layout is not scaled.
  design_size_ = QSize(12060 / kTwips - 8, twips(0, 0, 0, 8025).height());
}

// Works from the recorded design rectangles and not from the current positions, so rounding does
// not build up over many resizes. With a factor of 1.5 a left edge of 5 becomes 7, and going back
// to factor 1 gives 5 again.
void WorkshopWindowWidget::scale_controls() {
  if (isMinimized() || design_size_.isEmpty()) return;
  const double sx = static_cast<double>(central_->width()) / design_size_.width();
  const double sy = static_cast<double>(central_->height()) / design_size_.height();
  for (auto& [w, r] : layout_)
    w->setGeometry(static_cast<int>(r.left() * sx), static_cast<int>(r.top() * sy), static_cast<int>(r.width() * sx),
                   static_cast<int>(r.height() * sy));
}

// Sees input for the grid before the grid does. While a fit is waiting, a press is used up here.
// Otherwise the logic is told and the event goes on to the table, which still does its own row
// navigation.
bool WorkshopWindowWidget::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress;
  if (press && logic_->fit_waiting()) {
    // The key or click that ends the margin fit's wait only applies the fit.
    run(event->type() == QEvent::KeyPress
            ? logic_->grid_key_down(WorkshopShiftMask(static_cast<QKeyEvent*>(event)->modifiers()))
            : logic_->grid_click(-1, -1));
    // Swallowing the press keeps the table from changing its row. The key is not recorded in
    // grid_presses_ either, so its release is not passed on as a key of its own.
    return true;
  }
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) grid_presses_.pressed(key->key());
    logic_->grid_key_down(WorkshopShiftMask(key->modifiers()));
  }
  if (watched == grid_ && event->type() == QEvent::KeyRelease) {
    // A release whose press closed a dialog (Escape, Enter) belongs to that dialog.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat() || grid_presses_.released(key->key()))
      logic_->grid_key_up(WorkshopShiftMask(key->modifiers()));
  }
  if (watched == grid_ && event->type() == QEvent::FocusOut) grid_presses_.forget();
  return QMainWindow::eventFilter(watched, event);
}

void WorkshopWindowWidget::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  scale_controls();
}

void WorkshopWindowWidget::keyPressEvent(QKeyEvent* event) {
  // Reached by keys that the focused control did not consume. The flag tells the logic that input
  // came.
  logic_->state().InputArrived = true;
  QMainWindow::keyPressEvent(event);
}

// The controls are synchronised whatever the flags say, as that is cheap compared with repainting
// or refilling. Closing comes last, because close() runs closeEvent, which asks the logic again.
void WorkshopWindowWidget::show_effects(const WorkshopEffects& effects) {
  if (effects.picture && picture_ != nullptr) picture_->update();
  if (effects.grid) sync_grid();
  sync_controls();
  if (effects.close) close();
}

// Copies the logic's grid into the table. Grid[0] holds the headings and the data start at index
// 1, so logic row r is table row r - 1. Each data row must hold kGridColumns strings.
void WorkshopWindowWidget::sync_grid() {
  const auto& s = logic_->state();
  // Changing rows and the current cell emits the same signals as a user's choice. The flag stops
  // them from reaching the logic as selections.
  syncing_ = true;
  // An empty grid gives -1, which is raised to 0 for the row count and leaves the loops below
  // without a pass.
  const int rows = static_cast<int>(s.Grid.size()) - 1;
  grid_->setRowCount(std::max(rows, 0));
  if (!s.Grid.empty()) {
    QStringList header;
    for (const auto& h : s.Grid[0]) header << QString::fromStdString(h);
    grid_->setHorizontalHeaderLabels(header);
  }
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < kGridColumns; ++c) {
      const QString t = QString::fromStdString(s.Grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
      // Existing items are reused and get new text just where it differs, which spares allocations
      // and repaints.
      QTableWidgetItem* item = grid_->item(r - 1, c);
      if (item == nullptr) grid_->setItem(r - 1, c, new QTableWidgetItem(t));
      else if (item->text() != t) item->setText(t);
    }
  // Column widths: "N", "Exists", "Sel" 400 twips, "Max" 800, "Object" 1500, "File" the widest path and "00".
  const QFontMetrics fm(grid_->font());
  int widest = fm.horizontalAdvance("00");
  for (int r = 1; r <= rows; ++r)
    widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(s.Grid[static_cast<std::size_t>(r)][kColFile])) +
                                  fm.horizontalAdvance("00"));
  const int widths[kGridColumns] = {400 / kTwips, widest, 400 / kTwips, 800 / kTwips, 400 / kTwips, 1500 / kTwips};
  for (int c = 0; c < kGridColumns; ++c) grid_->setColumnWidth(c, widths[c]);
  // A GridRow outside 1 to rows means no row to select, and the table's selection is left as it
  // is.
  if (s.GridRow >= 1 && s.GridRow <= rows) {
    grid_->setCurrentCell(s.GridRow - 1, 0);
    grid_->selectRow(s.GridRow - 1);
    grid_->scrollToItem(grid_->item(s.GridRow - 1, 0));
  }
  grid_->setVisible(s.GridShown);
  syncing_ = false;
}

// Pushes the whole state into the controls and is called after every effect and from yield, so it
// must stay cheap and must not start an action in the logic.
void WorkshopWindowWidget::sync_controls() {
  const auto& s = logic_->state();
  const auto& sh = logic_->shared();
  setWindowTitle(QString::fromStdString(s.Caption.empty() ? std::string("Apertures WorkShop") : s.Caption));
  for (int i = 0; i < 5; ++i) panels_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(s.Panels[static_cast<std::size_t>(i)]));
  label1_->setText(QString::fromStdString(s.Label1));
  label3_->setText(QString::fromStdString(s.Label3));
  command10_->setEnabled(s.Command10Enabled);
  command10_->setVisible(s.Command10Visible);
  // Writing the same text again would throw the text cursor to the end while the user types.
  if (text1_->text().toStdString() != s.Text1) text1_->setText(QString::fromStdString(s.Text1));
  // If the box does change, its toggled handler writes the same value back to the state, which has
  // no further effect.
  if (check1_->isChecked() != s.Readjust) check1_->setChecked(s.Readjust);
  if (check_background_->isChecked() != s.RemoveBackground) check_background_->setChecked(s.RemoveBackground);
  text2_->setVisible(s.ReportShown);
  command6_->setVisible(s.ReportShown);
  frame1_->setVisible(!s.ReportShown);
  grid_->setVisible(s.GridShown);
  if (s.ReportShown && text2_->toPlainText().toStdString() != s.Text2) {
    // The report's lines end in CR LF; the box shows one line per line.
    QString t = QString::fromStdString(s.Text2);
    t.replace("\r\n", "\n");
    text2_->setPlainText(t);
  }
  progress_->setVisible(s.ProgressShown);
  // The upper end is at least 1, because Qt shows a range of 0 to 0 as an endless busy bar.
  progress_->setRange(0, std::max(1, s.ProgressMax));
  progress_->setValue(std::clamp(s.ProgressValue, 0, std::max(1, s.ProgressMax)));
  // The two mode entries mirror one flag, so exactly one of them is checked.
  action("menuMinMax")->setChecked(s.MinMaxChecked);
  action("menu0max")->setChecked(!s.MinMaxChecked);
  action("menuBlock4key")->setChecked(sh.Block4key);
  // With the aperture blocked against moving, both recentring entries are greyed out.
  action("menuRecenter")->setEnabled(!sh.Block4key);
  action("menuResenterSelected")->setEnabled(!sh.Block4key);
  action("menuAllOrders")->setChecked(s.AllOrdersChecked);
  action("menuFull")->setEnabled(s.FullFreeEnabled);
  action("menuFree")->setEnabled(s.FullFreeEnabled);
  action("menuExtractionWithTilt")->setEnabled(s.ExtractionWithTiltEnabled);
}

// Runs for the title bar, the menu and close() alike. The logic may refuse, and then the window
// stays open.
void WorkshopWindowWidget::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // Left empty for a minimised or maximised window, whose geometry is not the normal place to come
  // back to.
  std::optional<WorkshopPlace> place;
  if (!isMinimized() && !isMaximized()) {
    const QRect g = geometry();
    // The order is top, left, width, height in twips. The constructor's division by kTwips gives
    // back the same pixels.
    place = WorkshopPlace{double(g.top() * kTwips), double(g.left() * kTwips), double(g.width() * kTwips),
                          double(g.height() * kTwips)};
  }
  if (!logic_->query_unload(place)) {
    event->ignore();
    return;
  }
  // Set before the callback, so a further close request from on_closed is accepted at once without
  // asking the logic a second time.
  closed_ = true;
  event->accept();
  if (on_closed) on_closed();
}

}  // namespace telk::apertures
