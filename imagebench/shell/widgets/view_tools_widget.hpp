// Attaches the display-step dialog, the magnifier, the box statistics, the table export and the surface plot to
// the main window's tool registry, on the workbench's image and view. `picture_replaced` repaints the whole picture
// area (a step change can leave the picture smaller than what the window showed).
#pragma once

#include <functional>

#include <QMainWindow>

#include "imagebench/shell/workbench_tools.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

class WbImageDisplay;

void AttachViewTools(WorkbenchTools& tools, WbImageDisplay& display, QMainWindow* main_window,
                     platform::Dialogs& dialogs, std::function<void()> picture_replaced);

}  // namespace telk::imagebench
