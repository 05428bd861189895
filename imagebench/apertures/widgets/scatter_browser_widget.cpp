// The "Scattered Light Browser": see scatter_browser_widget.hpp.
#include "imagebench/apertures/widgets/scatter_browser_widget.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>

#include "imagebench/apertures/widgets/workshop_window_widget.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"

namespace telk::apertures {

// Shows the image drawn by ScatterBrowser in a modal dialog and passes the user's input to it. The
// inner picture widget converts mouse positions from pixels to the picture's own coordinates,
// calls the logic and asks the dialog to refresh; painting only copies the finished image. The
// state lives in the logic object, and refresh() carries it to the label, the status panel and the
// menus, so it has to follow each change. A caller must have open() return true before showing the
// dialog.
class ScatterBrowserWidget::Picture : public QWidget {
 public:
  Picture(ScatterBrowserWidget& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background first, so the drawn image has to cover the widget;
    // resizeEvent keeps the two sizes equal.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, owner_.logic().picture().image());
  }
  void resizeEvent(QResizeEvent*) override {
    owner_.logic().resize_picture(width(), height(), height() + 4);
    owner_.refresh();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    auto& c = owner_.logic().picture();
    if (owner_.logic().mouse_move(c.from_px_x(e->position().x()), c.from_px_y(e->position().y()))) owner_.refresh();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    auto& c = owner_.logic().picture();
    // Every button but the left is passed as 2, the middle one included.
    const int button = e->button() == Qt::LeftButton ? 1 : 2;
    owner_.logic().mouse_up(button, WorkshopShiftMask(e->modifiers()), c.from_px_x(e->position().x()),
                            c.from_px_y(e->position().y()));
    owner_.refresh();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Auto-repeats still reach key_down, so a held key keeps acting, but only the first press is
    // remembered for pairing with its release.
    if (!e->isAutoRepeat()) presses_.pressed(e->key());
    if (owner_.logic().key_down(WorkshopKeyCode(*e), WorkshopShiftMask(e->modifiers()))) owner_.refresh();
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    // Auto-repeats, and a release whose press closed a dialog (Escape, Enter), are no keys of the picture.
    if (e->isAutoRepeat() || !presses_.released(e->key())) return;
    if (owner_.logic().key_up(WorkshopKeyCode(*e), WorkshopShiftMask(e->modifiers()))) owner_.refresh();
  }
  // A key still held when the focus goes is released elsewhere, so its press is forgotten here and
  // cannot pair with a later release.
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    presses_.forget();
  }

 private:
  ScatterBrowserWidget& owner_;
  platform::KeyPressMemory presses_;
};

namespace {

// QLabel has no click signal, so the release of the left button calls the function, if one was
// given.
class ClickableLabel : public QLabel {
 public:
  ClickableLabel(QWidget* parent, std::function<void()> click) : QLabel(parent), click_(std::move(click)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && click_) click_();
  }

 private:
  std::function<void()> click_;
};

}  // namespace

ScatterBrowserWidget::ScatterBrowserWidget(ScatterBrowserContext context, QWidget* parent)
    : QDialog(parent), logic_(std::make_unique<ScatterBrowser>(std::move(context))) {
  setWindowTitle("Scattered Light Browser");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  // Stores the action under its name and sends that name to the logic as the command. "Finish"
  // goes through close() instead, so the menu and the window's close button share closeEvent,
  // where the logic is told.
  auto add = [this](QAction* a, const std::string& name) {
    actions_.emplace_back(name, a);
    connect(a, &QAction::triggered, this, [this, name] {
      if (name == "Finish") {
        close();
        return;
      }
      logic_->menu(name);
      refresh();
    });
  };
  add(bar->addAction("FULL"), "FULL");
  add(bar->addAction("FREE"), "FREE");
  QMenu* menu = bar->addMenu("Menu");
  QAction* y = menu->addAction("Y-cut");
  y->setCheckable(true);
  add(y, "Y-cut");
  QAction* x = menu->addAction("X-cut");
  x->setCheckable(true);
  add(x, "X-cut");
  menu->addSeparator();
  add(menu->addAction("Finish"), "Finish");
  // Stored without a command, so that refresh() can disable the whole menu by name.
  actions_.emplace_back("Menu", menu->menuAction());

  picture_ = new Picture(*this, this);
  picture_->setMinimumSize(300, 200);
  layout->addWidget(picture_, 1);
  label1_ = new ClickableLabel(picture_, [this] {
    logic_->label1_click();
    refresh();
  });
  label1_->setStyleSheet("color: white; background: black;");
  auto* status = new QStatusBar(this);
  panel_ = new QLabel(status);
  status->addWidget(panel_, 1);
  layout->addWidget(status);
  resize(800, 500);
}

ScatterBrowserWidget::~ScatterBrowserWidget() = default;

QWidget* ScatterBrowserWidget::picture_box() const { return picture_; }

// Null for an unknown name. refresh() uses the result unchecked, so the names it asks for must be
// registered in the constructor.
QAction* ScatterBrowserWidget::action(const std::string& name) const {
  for (const auto& [n, a] : actions_)
    if (n == name) return a;
  return nullptr;
}

bool ScatterBrowserWidget::open(const std::string& sky_path) {
  if (!logic_->open(sky_path)) return false;
  // Sizes the picture by hand, since no resize event need have come before the dialog is shown;
  // the lower bound of 1 avoids an empty image.
  logic_->resize_picture(std::max(picture_->width(), 1), std::max(picture_->height(), 1), picture_->height() + 4);
  refresh();
  return true;
}

void ScatterBrowserWidget::refresh() {
  const auto& s = logic_->state();
  label1_->setText(QString::fromStdString(s.Label1));
  label1_->adjustSize();
  label1_->move(std::max(0, s.Label1LeftPx), 0);
  panel_->setText(QString::fromStdString(s.Panel1));
  for (const char* n : {"FULL", "FREE", "Menu"}) action(n)->setEnabled(s.MenusEnabled);
  // A click flips a checkable action by itself, so both ticks are set again from the one flag
  // YCut. setChecked() does not emit triggered, so this does not call the menu command again.
  action("Y-cut")->setChecked(s.YCut);
  action("X-cut")->setChecked(!s.YCut);
  picture_->update();
}

void ScatterBrowserWidget::closeEvent(QCloseEvent* event) {
  logic_->menu("Finish");
  event->accept();
}

void ShowScatterBrowser(const ScatterBrowserContext& context, const std::string& sky_path, QWidget* parent) {
  ScatterBrowserWidget w(context, parent);
  if (!w.open(sky_path)) return;
  // Subtracting the window's own centre gives its top left corner: a parent at (100, 100) of 1000
  // by 700 has its centre at (599, 449), and the 800 by 500 window has (399, 249), so it moves to
  // (200, 200).
  if (parent != nullptr) w.move(parent->geometry().center() - w.rect().center());
  w.exec();
}

}  // namespace telk::apertures
