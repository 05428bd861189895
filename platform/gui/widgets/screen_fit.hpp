// Windows kept on the screen: a placement stored for a larger screen (or a default made for one) is moved and, when
// it must be, shrunk into the screen's available geometry (the screen without panels and docks). A placement that
// fits is kept exactly.
#pragma once

#include <functional>

#include <QRect>

class QApplication;
class QMdiSubWindow;
class QObject;
class QSize;
class QWidget;

namespace telk::platform {

// `frame` moved into `available`, its width and height first cut to those of `available`.
QRect fit_into(const QRect& frame, const QRect& available);

// `frame` grown to at least `minimum` (as far as `available` allows), then moved into `available` as fit_into does.
QRect fit_with_minimum(const QRect& frame, const QRect& available, const QSize& minimum);

// A child window of a multiple-document area put where the user can see and use it: restored when minimised,
// fitted into the area's visible part at least at its minimum size, raised and made the active child.
void bring_into_view(QMdiSubWindow& child);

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
