#include "imagebench/shell/widgets/main_window_widget.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

MainWindowWidget::MainWindowWidget(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display)
    : logic_(logic), settings_(settings), display_(display) {
  setObjectName("TELK95");
  std::map<std::string, QMenu*> menus;
  for (const MenuItem& m : logic_.menu()) {
    const QString caption = QString::fromStdString(m.caption);
    if (m.parent.empty()) {
      bool has_children = false;
      for (const MenuItem& c : logic_.menu()) has_children = has_children || c.parent == m.name;
      if (has_children) {
        QMenu* menu = menuBar()->addMenu(caption);
        menu->setObjectName(QString::fromStdString(m.name));
        menus[m.name] = menu;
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
    connect(a, &QAction::triggered, this, [this, name = m.name] { logic_.run(name); });
  }

  for (int i = 0; i < 5; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panels_[i]->setObjectName(QString("StatusBar1_%1").arg(i + 1));
    statusBar()->addWidget(panels_[i], i == 2 ? 2 : 1);
  }

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("PicPreview");
  picture_ = new QLabel;
  picture_->setObjectName("PicPreviewSource");
  picture_->setCursor(Qt::CrossCursor);
  picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidget(picture_);
  scroll_->setWidgetResizable(false);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setCentralWidget(scroll_);
  connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { view_moved(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { view_moved(); });

  logic_.on_menu_changed = [this] { refresh(); };
  logic_.on_caption = [this](const std::string& c) { setWindowTitle(QString::fromStdString(c)); };
  logic_.on_exit = [this] { close(); };
  logic_.window_normal = [this] { return !isMinimized() && !isMaximized(); };
  logic_.window_place = [this] {
    const int k = platform::kTwipsPerPixel;
    const QRect g = geometry();
    return WindowPlace{g.top() * k, g.left() * k, g.height() * k, g.width() * k};
  };
  refresh();
}

QAction* MainWindowWidget::action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindowWidget::refresh() {
  for (const MenuItem& m : logic_.menu()) {
    QAction* a = action(m.name);
    if (a == nullptr || m.separator()) continue;
    a->setEnabled(logic_.enabled(m.name));
    a->setVisible(logic_.visible(m.name));
    if (m.checkable) a->setChecked(logic_.checked(m.name));
  }
  setWindowTitle(QString::fromStdString(logic_.caption()));
  for (int i = 0; i < 5; ++i) panels_[i]->setText(QString::fromStdString(logic_.status_panels()[static_cast<std::size_t>(i)]));
  refresh_picture();
}

void MainWindowWidget::refresh_picture() {
  const QImage img = display_.picture();
  if (img.isNull()) {
    picture_->clear();
    picture_->resize(0, 0);
    return;
  }
  picture_->setPixmap(QPixmap::fromImage(img));
  picture_->resize(img.size());
  // A new rendering lays the view out for the window as it is, so the frame panel names what is visible.
  display_.layout(scroll_->viewport()->width(), scroll_->viewport()->height());
  view_moved();
}

void MainWindowWidget::view_moved() {
  display_.scrolled(scroll_->horizontalScrollBar()->value(), scroll_->verticalScrollBar()->value());
  panels_[2]->setText(QString::fromStdString(logic_.status_panels()[2]));
}

void MainWindowWidget::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isMinimized()) return;
  display_.layout(scroll_->viewport()->width(), scroll_->viewport()->height());
  view_moved();
}

void MainWindowWidget::place_from_settings() {
  const WindowPlace& p = settings_.main_window;
  const int k = platform::kTwipsPerPixel;
  setGeometry(p.left / k, p.top / k, p.width / k, p.height / k);
}

void MainWindowWidget::closeEvent(QCloseEvent* event) {
  (void)logic_.close();  // takes the window's place while it is normal; a failure has been shown to the user
  event->accept();
}

}  // namespace telk::imagebench
