/*
 * Moves windows into a given area and shrinks them where they are too large for it. fit_into and
 * fit_with_minimum only compute rectangles; bring_into_view applies them to a child of a
 * multiple-document area, keep_on_screen to the frame of a top-level window. An event filter on
 * the application calls keep_on_screen whenever such a window is shown, asking the supplied
 * function for the area each time.
 */
#include "platform/gui/widgets/screen_fit.hpp"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

namespace telk::platform {

QRect fit_into(const QRect& frame, const QRect& available) {
  // Without a valid area, as when no screen was found, the frame stays as it is.
  if (!available.isValid()) return frame;
  const int width = std::min(frame.width(), available.width());
  const int height = std::min(frame.height(), available.height());
  // The width is cut first, so the upper limit never falls below the lower one. A frame 1000 wide
  // at 900, in an area 1280 wide from 0, moves to 280.
  const int left = std::clamp(frame.left(), available.left(), available.left() + available.width() - width);
  const int top = std::clamp(frame.top(), available.top(), available.top() + available.height() - height);
  return QRect(left, top, width, height);
}

QRect fit_with_minimum(const QRect& frame, const QRect& available, const QSize& minimum) {
  QRect grown = frame;
  grown.setWidth(std::max(frame.width(), minimum.width()));
  grown.setHeight(std::max(frame.height(), minimum.height()));
  return fit_into(grown, available);
}

void bring_into_view(QMdiSubWindow& child) {
  if (child.isMinimized()) child.showNormal();
  QMdiArea* area = child.mdiArea();
  if (area != nullptr && !child.isMaximized()) {
    // A child's geometry is relative to the viewport, so the two rectangles can be compared
    // directly.
    const QRect visible = area->viewport()->rect();
    const QRect fitted = fit_with_minimum(child.geometry(), visible, child.minimumSize());
    if (fitted != child.geometry()) child.setGeometry(fitted);
  }
  child.show();
  child.raise();
  if (area != nullptr) area->setActiveSubWindow(&child);
}

QRect available_geometry_for(const QWidget& window) {
  QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center());
  if (screen == nullptr) screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void keep_on_screen(QWidget& window, const QRect& available) {
  if (!window.isWindow() || window.isMaximized() || window.isFullScreen()) return;
  const QRect frame = window.frameGeometry();
  const QRect fitted = fit_into(frame, available);
  if (fitted == frame) return;
  // The frame's edges (title bar, borders) stay as they are; the client area takes what is left.
  const QRect client = window.geometry();
  // With a frame 1300 wide around a client area of 1284, the borders take 16; fitted to 1280, the
  // client area gets 1264.
  const QRect inner(fitted.left() + (client.left() - frame.left()), fitted.top() + (client.top() - frame.top()),
                    fitted.width() - (frame.width() - client.width()),
                    fitted.height() - (frame.height() - client.height()));
  window.setGeometry(inner);
}

namespace {

class OnScreenFilter : public QObject {
 public:
  OnScreenFilter(std::function<QRect(const QWidget&)> available, QObject* parent)
      : QObject(parent), available_(std::move(available)) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(object);
      const Qt::WindowType type = widget->windowType();
      if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
        keep_on_screen(*widget, available_(*widget));
    }
    // The event is only watched; returning true would keep it from the window.
    return false;
  }

 private:
  std::function<QRect(const QWidget&)> available_;
};

}  // namespace

QObject* keep_windows_on_screen(QApplication& application, std::function<QRect(const QWidget&)> available) {
  auto* filter = new OnScreenFilter(std::move(available), &application);
  application.installEventFilter(filter);
  return filter;
}

}  // namespace telk::platform
