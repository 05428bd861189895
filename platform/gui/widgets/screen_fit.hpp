// Windows kept on the screen: a placement stored for a larger screen (or a default made for one) is moved and, when
// it must be, shrunk into the screen's available geometry (the screen without panels and docks). A placement that
// fits is kept exactly.
#pragma once

#include <functional>

#include <QRect>

class QApplication;
class QObject;
class QWidget;

namespace telk::platform {

// `frame` moved into `available`, its width and height first cut to those of `available`.
QRect fit_into(const QRect& frame, const QRect& available);

// The available geometry a window is kept in: that of the screen under the window's centre (its own screen, else
// the primary one, when no screen is there).
QRect available_geometry_for(const QWidget& window);

// Fits the top-level `window` (its frame, as far as the frame is known) into `available`.
void keep_on_screen(QWidget& window, const QRect& available);

// From now on every top-level window of the application (main windows, tool windows, dialogs; not menus and
// other pop-ups) is fitted when it is shown. `available` gives the geometry for a window (tests give a small
// screen); by default available_geometry_for. Returns the watcher, a child of the application; deleting it ends
// the fitting.
QObject* keep_windows_on_screen(QApplication& application,
                                std::function<QRect(const QWidget&)> available = available_geometry_for);

}  // namespace telk::platform
